// Test-scene script for the bundle loader: in the frame the Space key goes
// down it copies the start panel template "UI/UIStartPanel" from the bundles
// into the scene. A missing template is reported by the loader; nothing is made.
#pragma once

#include "platform/engine/SceneObject.h"

namespace qel {

class AssetBundleTest : public engine::Component {
 public:
  static constexpr const char* kPanelPath = "UI/UIStartPanel";

 protected:
  void OnFrame() override;
};

}  // namespace qel
