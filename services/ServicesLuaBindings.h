// The Lua bindings of the services layer's classes (ads, analytics), an entry
// of the registration list the application hands the host. Ad kinds reach Lua
// as EnAdType boxes and are taken as boxes or numbers.
#pragma once

#include "host/LuaInterface.h"
#include "services/QelAD.h"

namespace qel {

void RegisterServicesLuaBindings(lua::LuaEnv& env);

inline constexpr char kEnAdTypeName[] = "EnAdType";

}  // namespace qel

namespace qel::lua {

template <>
struct Stack<qel::EnAdType> : qel::LuaEnumStack<qel::EnAdType, qel::kEnAdTypeName> {};

}  // namespace qel::lua
