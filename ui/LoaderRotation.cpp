#include "ui/LoaderRotation.h"

#include <cmath>

#include "platform/engine/Engine.h"

namespace qel {

void LoaderRotation::OnFrame() {
  auto& angles = GetSceneObject()->GetTransform().localEulerAngles;
  // Kept in [0, 360): an angle that only grows loses the float's precision
  // until a frame's step no longer changes it and the spinner freezes.
  const double turned = static_cast<double>(angles.z) + static_cast<double>(rotateSpeed) * engine::TheEngine().DeltaTime();
  double wrapped = std::fmod(turned, 360.0);
  if (wrapped < 0) wrapped += 360.0;
  float z = static_cast<float>(wrapped);
  if (z >= 360.0f) z = 0.0f;  // a tiny negative angle rounds up to 360
  angles.z = z;
}

}  // namespace qel
