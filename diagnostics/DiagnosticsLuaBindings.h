// The Lua bindings of the diagnostics layer's classes (the development
// overlay), an entry of the registration list the application hands the host.
#pragma once

namespace qel::lua {
class LuaEnv;
}

namespace qel {

void RegisterDiagnosticsLuaBindings(lua::LuaEnv& env);

}  // namespace qel
