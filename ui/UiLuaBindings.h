// The Lua bindings of the UI layer's classes. RegisterUiLuaBindings adds them
// to the host's registration list (idempotent); a Lua host made afterwards
// binds them. Linking this file in also adds them before main runs.
#pragma once

namespace qel {

void RegisterUiLuaBindings();

}  // namespace qel
