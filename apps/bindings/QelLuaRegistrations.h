// The one list of Lua registrations a game's host runs, in the order of the
// layers: the host's own (which covers the engine kinds and the layers below
// it), then the UI, services and diagnostics layers. It sits above every layer
// it names, so none of them reaches up or registers itself; the player hands
// it to the host before the scene "Starter" makes the Lua environment.
#pragma once

#include <vector>

#include "host/QelBindingLists.h"

namespace qel::apps {

std::vector<LuaRegistration> GameLuaRegistrations();

// Hands GameLuaRegistrations to the host.
void UseGameLuaRegistrations();

}  // namespace qel::apps
