// The progress view of the content-by-address updater: a fill image that the
// game's authors place in a scene. The updater only uses a live instance and
// never makes one; without an image every operation does nothing.
#pragma once

#include <cstdint>

#include "core/QelSingleton.h"
#include "platform/engine/Object.h"
#include "platform/engine/Ui.h"

namespace qel {

class QelAssetUpdateUI : public QelSingleton<QelAssetUpdateUI> {
 public:
  // Set in the scene; its fill amount (0 to 1) shows the progress.
  engine::Ref<engine::Image> mProgressImage;

  void UpdateProgress(std::int64_t downloadedSize, std::int64_t needDownloadSize);
  void OnDownloadFaild() {}
  void OnUpdateComplete();
};

}  // namespace qel
