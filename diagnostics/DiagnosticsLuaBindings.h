// The Lua bindings of the diagnostics layer's classes (the development
// overlay). RegisterDiagnosticsLuaBindings adds them to the host's
// registration list (idempotent); linking this file in also adds them.
#pragma once

namespace qel {

void RegisterDiagnosticsLuaBindings();

}  // namespace qel
