// Makes every component kind of the system and of the engine stand-in a
// template kind, with its serialisable fields, so that a panel or scene shipped
// as content can hold any of them: the widgets and panels, the manager, the
// grid list (its cell template inline), the small controls, the camera sizing,
// the update progress view, and the stand-in's UI, layout and animation kinds.
// Kinds registered before (by whoever) are left as they are.
// Idempotent; main thread. Linking this file in also registers them.
#pragma once

namespace qel {

void RegisterUiTemplateKinds();

}  // namespace qel
