// Makes every component kind of the UI layer a template kind, with its
// serialisable fields, so that a panel shipped as content can hold any of
// them: the widgets and panels, the manager, the grid list (its cell template
// inline), the small controls, and the scroll view the list sits on.
// Idempotent; main thread. Linking this file in also registers them.
#pragma once

namespace qel {

void RegisterUiTemplateKinds();

}  // namespace qel
