// Test-scene script for the time stamps: every frame it logs the current
// time stamp in whole seconds and in whole milliseconds, "{seconds} - {ms}".
#pragma once

#include "platform/engine/SceneObject.h"

namespace qel {

class TimestampTest : public engine::Component {
 protected:
  void OnFrame() override;
};

}  // namespace qel
