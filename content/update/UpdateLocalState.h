// The update flow's local state: the bundle root under the persistent folder,
// the installed version file in it, and the packaged set shipped with the app.
// Unpacking copies every bundle before the version file that names them, so the
// installed record never lists a bundle that is not on disk; a file that cannot
// be read counts as absent, and every failure comes back as a result, logged.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "content/update/QelVersionInfo.h"
#include "platform/engine/Routine.h"

namespace qel {

// Where the flow shows what it is doing (the state text of the update screen).
using UpdateStateFn = std::function<void(const std::string& text)>;

class UpdateLocalState {
 public:
  void SetRoots(std::string persistentRoot, std::string packagedRoot);
  const std::string& PersistentRoot() const { return _persistentRoot; }
  const std::string& PackagedRoot() const { return _packagedRoot; }
  // "<persistent>/Bundles/", "<persistent>/Bundles/version.json", "<packaged>/Bundles/version.json".
  const std::string& BundleDir() const { return _bundleDir; }
  const std::string& VersionFilePath() const { return _versionFile; }
  const std::string& PackagedVersionFilePath() const { return _packagedVersionFile; }

  // The installed record, as last read from the version file.
  const std::optional<QelVersionInfo>& Installed() const { return _installed; }
  void ReloadInstalled() { _installed = LoadVersionInfo(_versionFile); }

  // Creates the bundle root when missing; false and the cause in `why` otherwise.
  bool CreateBundleDir(std::string& why);
  // Deletes the bundle root with everything in it, when present.
  bool DeleteBundleDir(std::string& why);
  // The record of a version file, or nothing when it is absent, empty or unreadable.
  std::optional<QelVersionInfo> LoadVersionInfo(const std::string& path);

  // Every platform but Android: replaces the installed set with the packaged
  // one when that is newer (or nothing is installed), then reads it back.
  void Unpack(const UpdateStateFn& state);
  // Android: the packaged files are fetched one at a time; `then` runs once
  // the unpack has ended, whatever its outcome.
  engine::Routine UnpackFetched(UpdateStateFn state, std::function<void()> then);

  // The MD5 of an installed bundle, or nothing when it is absent or unreadable.
  std::optional<std::string> LocalBundleMD5(const std::string& bundleName);
  // The local MD5 of each bundle, hashed on one worker per core. Once
  // `differs(i, md5)` holds for some i, entries after the first such one may be
  // left unhashed (nothing).
  std::vector<std::optional<std::string>> LocalBundleMD5s(
      const std::vector<VersionBundleInfo>& bundles,
      const std::function<bool(std::size_t, const std::optional<std::string>&)>& differs);
  // Every bundle of the installed record has its MD5 on disk; the first that
  // does not is logged.
  bool CheckBundleCorrect();

 private:
  // The unpack rule against the packaged record; logs its decision.
  std::optional<bool> PackagedIsNewer(const QelVersionInfo& packaged);
  void CopyPackagedSet();

  std::string _persistentRoot;
  std::string _packagedRoot;
  std::string _bundleDir;
  std::string _versionFile;
  std::string _packagedVersionFile;
  std::optional<QelVersionInfo> _installed;
};

}  // namespace qel
