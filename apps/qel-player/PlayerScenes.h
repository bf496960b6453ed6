// The player's three start-up scenes and the two stand-ins for a person in
// front of the phone: a mirror that logs what the update screen shows, and a
// presser that answers message boxes it can answer ("重试", "修复") and stops
// the run at one it cannot (the store page's "确定").
#pragma once

#include <string>

#include "content/update/UIVersionManager.h"
#include "platform/engine/SceneObject.h"

namespace qel::player {

struct RunState {
  bool reachedStarter = false;
  bool stoppedAtBox = false;
  std::string stopReason;
  int presses = 0;
  int maxPresses = 3;
};

// The name of the first scene, which holds the log writer and the anti-addiction gate.
inline constexpr const char* kBootScene = "Boot";

void RegisterScenes(RunState& state);

}  // namespace qel::player
