// The remote check: fetches the content server's version file and decides,
// against the installed record, between nothing to do, a hot update (the
// bundles whose local MD5 differs from the listed one) and a full update. A
// reply that cannot be read is a failed check, never a fault, and a check that
// failed leaves no update planned.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "content/update/QelVersionInfo.h"
#include "content/update/UpdateLocalState.h"
#include "platform/engine/Routine.h"

namespace qel {

// The update a check planned: the remote record and the bundles to fetch.
struct VersionUpdateInfo {
  QelVersionInfo remoteVersionInfo;
  std::vector<VersionBundleInfo> updateBundleList;
};

class RemoteVersionCheck {
 public:
  explicit RemoteVersionCheck(UpdateLocalState& local) : _local(local) {}

  // `done(ok, needFullUpdate)` runs once, on the main thread. `force` plans
  // every listed bundle (the repair), whatever is on disk.
  using Callback = std::function<void(bool ok, bool needFullUpdate)>;
  engine::Routine Run(bool force, Callback done, UpdateStateFn state);

  const std::optional<QelVersionInfo>& Remote() const { return _remote; }
  const std::shared_ptr<const VersionUpdateInfo>& Planned() const { return _planned; }

 private:
  // (ok, needFullUpdate) of a reply body; plans the update when there is one.
  std::pair<bool, bool> Judge(const std::string& body, bool force);
  bool NeedsFullUpdate(const QelVersionInfo& remote);
  bool IsNewerThanInstalled(const QelVersionInfo& remote);

  UpdateLocalState& _local;
  std::optional<QelVersionInfo> _remote;
  std::shared_ptr<const VersionUpdateInfo> _planned;
};

}  // namespace qel
