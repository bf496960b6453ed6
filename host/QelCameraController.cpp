#include "host/QelCameraController.h"

#include <algorithm>

#include "platform/engine/Device.h"
#include "platform/engine/Log.h"

namespace qel {

namespace {
constexpr float PixelsPerUnit = 100.0f;
}

void QelCameraController::OnCreated() {
  gameCamera = GetComponent<engine::Camera>();
  if (!gameCamera)
    engine::Log::Error("QelCameraController: no camera on \"" + GetSceneObject()->GetName() +
                       "\"; only the sizes are set");
  SetCameraSize();
}

void QelCameraController::SetCameraSize() {
  // The device never reports a zero side; the floor keeps the aspect finite
  // whatever stands in for the screen.
  const float height = static_cast<float>(std::max(1, engine::Device::ScreenHeight()));
  cameraHeightSize = height / PixelsPerUnit;
  if (gameCamera) gameCamera->orthographicSize = cameraHeightSize * 0.5f;
  // The screen is read again: a size change between the two reads shows here.
  const float h = static_cast<float>(std::max(1, engine::Device::ScreenHeight()));
  const float w = static_cast<float>(std::max(1, engine::Device::ScreenWidth()));
  cameraWidthSize = cameraHeightSize / (h / w);
}

void QelCameraController::EnableCamera() {
  if (gameCamera) gameCamera->SetEnabled(true);
}

void QelCameraController::DisableCamera() {
  if (gameCamera) gameCamera->SetEnabled(false);
}

}  // namespace qel
