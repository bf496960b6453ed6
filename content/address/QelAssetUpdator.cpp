/*
 * Runs an update as one coroutine in two passes: the first asks for sizes and builds the list of
 * keys with their total, the second downloads them in that order. The total must be complete
 * before the first download, or the progress fraction would shift. Sizes and counters are local to
 * a run, while onDoneCallback is shared by all runs. Progress and outcome go through the notify
 * methods, which look up the view afresh on each call.
 */
#include "content/address/QelAssetUpdator.h"

#include <map>
#include <string>
#include <vector>

#include "content/address/QelAssetUpdateUI.h"
#include "platform/address/AddressFacility.h"
#include "platform/engine/FailureText.h"
#include "platform/engine/Log.h"

namespace qel {

namespace {

using engine::Log;

// The progress view, only when one lives in a scene.
QelAssetUpdateUI* LiveView() { return QelSingleton<QelAssetUpdateUI>::GetInstance().Get(); }

}  // namespace

void QelAssetUpdator::UpdateAssets(std::function<void()> callback) {
  // Stored before the run starts. A run still in progress reads this member only on completion, so
  // it would call the new callback.
  onDoneCallback = std::move(callback);
  StartRoutine(UpdateProcess());
}

void QelAssetUpdator::TryUpdate() { StartRoutine(UpdateProcess()); }

engine::Routine QelAssetUpdator::UpdateProcess() {
  co_await engine::WaitSeconds{0.3};
  auto& facility = address::AddressFacility::Instance();

  {
    auto init = facility.InitializeAsync();
    engine::WaitUntil ready{[init] { return init.IsDone(); }};
    co_await std::move(ready);
    // With nothing to update from, a run must not report an update complete.
    if (const auto error = init.Error()) {
      Log::Error("content initialisation failed: " +
                 engine::DescribeFailure(error).message.value_or("unknown exception"));
      OnDownloadFaild();
      co_return;
    }
  }

  // Keeps the keys in the order found, which the sorted map beside it would lose.
  std::vector<std::string> keys;
  std::map<std::string, std::int64_t> assetSizeDict;
  std::int64_t totalDownloadedSize = 0;
  std::int64_t needUpdateSize = 0;
  bool downloadFaild = false;

  for (const address::ResourceLocator& locator : facility.ResourceLocators()) {
    for (const std::string& key : locator.keys) {
      auto query = facility.GetDownloadSizeAsync(key);
      engine::WaitUntil answered{[query] { return query.IsDone(); }};
      co_await std::move(answered);
      // A key whose size is unknown may still need its download: the content
      // cannot be called up to date, so the run fails before downloading.
      if (const auto error = query.Error()) {
        const auto why = engine::DescribeFailure(error).message;
        Log::Error("download size of \"" + key + "\" unknown" + (why ? ": " + *why : std::string()));
        OnDownloadFaild();
        co_return;
      }
      const std::int64_t size = query.Result();
      Log::Info("Key: " + key + "  downloadSize: " + std::to_string(size));
      // A key listed by a second locator is the same download: counted once.
      if (size > 0 && assetSizeDict.emplace(key, size).second) {
        keys.push_back(key);
        needUpdateSize += size;
      }
    }
  }

  for (const std::string& key : keys) {
    const std::int64_t itemSize = assetSizeDict[key];
    auto download = facility.DownloadDependenciesAsync(key);
    bool failed = false;
    while (!download.IsDone()) {
      // Finished keys plus the finished share of this one: with 100 bytes done, an item of 50 and
      // a fraction of 0.5, the view is told 125.
      const float partial =
          static_cast<float>(totalDownloadedSize) + download.PercentComplete() * static_cast<float>(itemSize);
      NotifyUpdateProgress(static_cast<std::int64_t>(partial), needUpdateSize);
      co_await engine::NextFrame{};
      if (download.Status() == address::DownloadStatus::Failed) {
        failed = true;
        break;
      }
    }
    // Status is asked again because a download already done at the first test never enters the
    // loop, and its failure would go unseen.
    if (failed || download.Status() == address::DownloadStatus::Failed) {
      downloadFaild = true;
      OnDownloadFaild();
      break;
    }
    // Adds the size from the first pass, not the last partial value, so a full run ends exactly at
    // needUpdateSize.
    totalDownloadedSize += itemSize;
    NotifyUpdateProgress(totalDownloadedSize, needUpdateSize);
  }

  // Also reached when no key needed a download, so the callback still runs.
  if (!downloadFaild) OnUpdateComplete();
}

void QelAssetUpdator::NotifyUpdateProgress(std::int64_t downloadedSize, std::int64_t needDownloadSize) {
  if (auto* view = LiveView()) view->UpdateProgress(downloadedSize, needDownloadSize);
}

void QelAssetUpdator::OnDownloadFaild() {
  Log::Info("Download Faild");
  if (auto* view = LiveView()) view->OnDownloadFaild();
}

void QelAssetUpdator::OnUpdateComplete() {
  Log::Info("Update Complete");
  if (onDoneCallback) onDoneCallback();
  // Looked up after the callback, which may have changed the scene and with it the view.
  if (auto* view = LiveView()) view->OnUpdateComplete();
}

}  // namespace qel
