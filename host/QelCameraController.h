// Sizes the game's orthographic camera so that 100 screen pixels make one world
// unit, and shares that camera and its visible size in world units with the
// whole process. The sizes are taken once, when the controller is created (or
// when SetCameraSize runs again); the last controller created owns them.
#pragma once

#include "platform/engine/Camera.h"
#include "platform/engine/SceneObject.h"

namespace qel {

class QelCameraController : public engine::Component {
 public:
  // Shared by the whole process and outliving any controller. gameCamera tests
  // as absent before a controller was created on an object with a camera, and
  // again once that camera is destroyed.
  static inline engine::Ref<engine::Camera> gameCamera;
  // Visible height and width of the game camera in world units.
  static inline float cameraHeightSize = 0.0f;
  static inline float cameraWidthSize = 0.0f;

  // Reads the screen size now; without a game camera only the sizes are set.
  void SetCameraSize();

  // Switch the game camera component on or off (its object stays as it is);
  // nothing happens while there is no game camera.
  static void EnableCamera();
  static void DisableCamera();

 protected:
  void OnCreated() override;
};

}  // namespace qel
