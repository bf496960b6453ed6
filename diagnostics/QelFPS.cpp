/*
 * Marks the owning object, if any, to outlive scene loads.
 */
#include "diagnostics/QelFPS.h"

namespace qel {

void QelFPS::OnCreated() {
  if (auto obj = GetSceneObject()) obj->SetKeepAcrossScenes(true);
}

}  // namespace qel
