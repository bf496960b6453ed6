// The update flow run before the game starts: unpack newer packaged bundles, fetch
// the remote version file, download changed bundles and check all of them by MD5,
// reporting only through the queued events 1004 to 1007, ending with 1006. Nothing unverified is
// installed, the version file is written last and whole, and every failure ends in a box.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content/update/QelVersionInfo.h"
#include "core/QelEventManager.h"
#include "core/QelSingleton.h"
#include "platform/engine/Routine.h"

namespace qel {

class QelVersionManager : public QelSingleton<QelVersionManager> {
 public:
  enum class EnProcessType : std::int32_t { Normal = 0, Fix = 1 };
  static const char* ProcessTypeName(EnProcessType p);

  struct UpdateInfo {
    QelVersionInfo remoteVersionInfo;
    std::vector<VersionBundleInfo> updateBundleList;
  };

  // Set by InitOnCreate from the engine's folders.
  static inline std::string VERSION_FILE_DIR;      // "<persistent>/Bundles/"
  static inline std::string VERSION_FILE_PATH;     // "<persistent>/Bundles/version.json"
  static inline std::string IN_VERSION_FILE_PATH;  // "<packaged>/Bundles/version.json"

  // Deployment settings (throw SettingsError while no settings file is loaded).
  static const std::string& REMOTE_URL();
  static const std::string& GAME_IDENTIFER();
  static const std::string& STORE_PAGE_URL();

  // The one parameter object of each event id this class sends.
  static inline const std::shared_ptr<OnVersionStateParam> versionStateParam = std::make_shared<OnVersionStateParam>();
  static inline const std::shared_ptr<OnUpdateProgressParam> updateProgressParam =
      std::make_shared<OnUpdateProgressParam>();
  static inline const std::shared_ptr<OnVersionMsgBoxParam> msgBoxParam = std::make_shared<OnVersionMsgBoxParam>();

  // Creates the bundle root when missing. File-system errors are thrown.
  void TryCreateBundleDir();
  // Deletes the bundle root with everything in it, when present.
  void TryDeleteBundleDir();
  // Every bundle of the installed record has its MD5 on disk.
  bool CheckBundleCorrect();

  // What the flow holds (read-only views).
  const std::optional<QelVersionInfo>& CurrentVersionInfo() const { return currVersionInfo; }
  const std::optional<QelVersionInfo>& RemoteVersionInfo() const { return remoteVersionInfo; }
  const std::shared_ptr<const UpdateInfo>& GetUpdateInfo() const { return updateInfo; }

 protected:
  void InitOnCreate() override;
  void OnStarted() override;

 private:
  using Step = std::function<void(EnProcessType)>;
  using VersionCallback = std::function<void(bool ok, bool needFullUpdate)>;
  // How a bundle step ended: every bundle in place; a transfer or a local
  // write failed (worth a retry); or no retry can mend it (the server's body
  // is not the listed file, or the bundle root is not a folder), so the way
  // out is repair.
  enum class BundleOutcome { Ok, Failed, Repair };
  using BundleCallback = std::function<void(BundleOutcome outcome)>;

  void InitProcessChain();
  void StartNormalProcess();
  void RunStep(const Step& slot, EnProcessType p);
  // Wraps a button action so it does nothing once this manager is gone.
  std::function<void()> Guarded(std::function<void()> action);

  std::optional<QelVersionInfo> LoadVersionInfo(const std::string& path);

  // Unpack.
  void TryUnCompress(EnProcessType p);
  void UnCompressBundle();
  engine::Routine AndroidProcess();
  bool DecideAndroidUnpack(const std::string& packagedText, std::optional<QelVersionInfo>& packaged);

  // Remote steps.
  void UpdateVersionFile(EnProcessType p);
  void ForceUpdateVersionFile(EnProcessType p);
  void OnVersionResult(EnProcessType p, bool forced, bool ok, bool needFullUpdate);
  engine::Routine TryUpdateVersion(VersionCallback callback, bool force);
  std::pair<bool, bool> JudgeRemoteVersion(const std::string& body, bool force);
  bool NeedsFullUpdate(const QelVersionInfo& remote);
  bool IsNewerThanInstalled(const QelVersionInfo& remote);
  void UpdateBundles(EnProcessType p);
  void OnBundleResult(EnProcessType p, BundleOutcome outcome);
  // The way out of a set that does not match its version file: repair, and
  // after a repair that did not help, the store page.
  void OfferRepair(EnProcessType p);
  // The local MD5 of each bundle, hashed on one worker per core. Once
  // `differs(i, md5)` holds for some i, entries after the first such one may be
  // left unhashed (nothing).
  std::vector<std::optional<std::string>> LocalBundleMD5s(
      const std::vector<VersionBundleInfo>& bundles,
      const std::function<bool(std::size_t, const std::optional<std::string>&)>& differs);
  engine::Routine TryUpdateBundle(BundleCallback callback);
  void CheckAssets(EnProcessType p);
  std::optional<std::string> GetLocalBundleMD5(const std::string& bundle_name);
  void JumpToDownloadMarket();
  void StartFixProcess();

  // Events.
  void UpdateUIState(const std::string& msg);
  void UpdateUIDownload(std::int64_t total, std::int64_t downloaded);
  void OnMsgBox(const std::string& msg, const std::string& btnText, std::function<void()> callback);

  // "{0}"-style placeholders filled in order.
  static std::string Format(std::string_view pattern, std::initializer_list<std::string_view> args);

  std::string _persistentRoot;
  std::string _packagedRoot;

  std::optional<QelVersionInfo> currVersionInfo;
  std::optional<QelVersionInfo> remoteVersionInfo;
  std::shared_ptr<const UpdateInfo> updateInfo;

  Step actionTryUnCompress;
  Step actionUpdateVersionFile;
  Step actionUpdateBundles;
  Step actionCheckAssets;
  Step actionForceUpdateVersionFile;
};

}  // namespace qel
