// Download and repair: fetches each planned bundle into a temporary file and
// installs it only when its MD5 is the listed one; the remote version file is
// written last, once every bundle is in place. How a run ended says whether a
// retry can help, or only a repair (the whole set fetched again) can.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "content/update/RemoteVersionCheck.h"
#include "content/update/UpdateLocalState.h"
#include "platform/engine/Routine.h"

namespace qel {

class BundleDownload {
 public:
  // Every bundle in place; a transfer or a local write failed (worth a
  // retry); or no retry can mend it (the server's body is not the listed
  // file, or the bundle root is not a folder), so the way out is repair.
  enum class Outcome { Ok, Failed, Repair };
  using Callback = std::function<void(Outcome outcome)>;
  using ProgressFn = std::function<void(std::int64_t total, std::int64_t downloaded)>;

  explicit BundleDownload(UpdateLocalState& local) : _local(local) {}

  // Fetches what `planned` lists (nothing to do without a remote record or a
  // plan); `done` runs once, on the main thread.
  engine::Routine Run(bool haveRemote, std::shared_ptr<const VersionUpdateInfo> planned, Callback done,
                      ProgressFn progress, UpdateStateFn state);

 private:
  UpdateLocalState& _local;
};

}  // namespace qel
