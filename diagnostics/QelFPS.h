// A frame-rate marker for development scenes: its object survives scene loads
// from the moment it is created, so the overlay it anchors stays for the run.
#pragma once

#include "platform/engine/SceneObject.h"

namespace qel {

class QelFPS : public engine::Component {
 protected:
  void OnCreated() override;
};

}  // namespace qel
