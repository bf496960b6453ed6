// A loading spinner: turns its object steadily about its local z axis, its
// angle kept in [0, 360) so it turns at the same pace however long it runs. It
// runs on the game clock, so it stands still while time is stopped.
#pragma once

#include "platform/engine/SceneObject.h"

namespace qel {

class LoaderRotation : public engine::Component {
 public:
  // Degrees per second; negative turns the other way.
  float rotateSpeed = 0.0f;

 protected:
  void OnFrame() override;
};

}  // namespace qel
