// The Lua bindings of the services layer's classes (ads, analytics).
// RegisterServicesLuaBindings adds them to the host's registration list
// (idempotent); linking this file in also adds them before main runs.
#pragma once

namespace qel {

void RegisterServicesLuaBindings();

}  // namespace qel
