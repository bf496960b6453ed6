#include "ui/LoaderRotation.h"

#include "platform/engine/Engine.h"

namespace qel {

void LoaderRotation::OnFrame() {
  auto& angles = GetSceneObject()->GetTransform().localEulerAngles;
  angles.z += rotateSpeed * static_cast<float>(engine::TheEngine().DeltaTime());
}

}  // namespace qel
