// Brings the content-by-address facility up to date: initialises it, asks the
// download size of every key of every resource locator, downloads the keys
// that need it one at a time and reports (bytes done, bytes needed) to the
// progress view when one lives in a scene. A run ends either complete, calling
// the caller's callback, or at the first failed download, calling nothing.
#pragma once

#include <cstdint>
#include <functional>

#include "core/QelSingleton.h"
#include "platform/engine/Routine.h"

namespace qel {

class QelAssetUpdator : public QelSingleton<QelAssetUpdator> {
 public:
  // Called when a run completes; kept until the next UpdateAssets.
  std::function<void()> onDoneCallback;

  // Stores the callback and starts a run on the updater's object.
  void UpdateAssets(std::function<void()> callback);
  // Starts a run; onDoneCallback stays as it is.
  void TryUpdate();
  // One run of the update, for the engine to resume frame by frame.
  engine::Routine UpdateProcess();

  void NotifyUpdateProgress(std::int64_t downloadedSize, std::int64_t needDownloadSize);
  void OnDownloadFaild();
  void OnUpdateComplete();
};

}  // namespace qel
