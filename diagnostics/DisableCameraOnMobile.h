// A switch for a scene's extra desktop camera: the object it sits on is
// deactivated when the component first starts, on every platform (the editor
// included), so the camera never renders a frame.
#pragma once

#include "platform/engine/SceneObject.h"

namespace qel {

class DisableCameraOnMobile : public engine::Component {
 protected:
  void OnStarted() override;
};

}  // namespace qel
