// The Lua bindings of the diagnostics layer's classes (the development
// overlay), an entry of the registration list the application hands the host.
#pragma once

#include "platform/lua/LuaEnv.h"

namespace qel {

void RegisterDiagnosticsLuaBindings(lua::LuaEnv& env);

}  // namespace qel
