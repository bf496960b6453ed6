/*
 * Deactivates the component's whole owning object at start, if present.
 */
#include "diagnostics/DisableCameraOnMobile.h"

namespace qel {

void DisableCameraOnMobile::OnStarted() {
  if (auto obj = GetSceneObject()) obj->SetActive(false);
}

}  // namespace qel
