// The update flow run before the game starts: unpack newer packaged bundles, fetch
// the remote version file, download changed bundles and check all of them by MD5,
// reporting only through the queued events 1004 to 1007, ending with 1006. Nothing unverified is
// installed, the version file is written last and whole, and every failure ends in a box.
// This class is the step chain and its boxes; the steps' work lives in the local
// state, the remote check and the bundle download beside it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "content/update/BundleDownload.h"
#include "content/update/QelVersionInfo.h"
#include "content/update/RemoteVersionCheck.h"
#include "content/update/UpdateLocalState.h"
#include "core/QelEventManager.h"
#include "core/QelSingleton.h"
#include "platform/engine/Routine.h"

namespace qel {

class QelVersionManager : public QelSingleton<QelVersionManager> {
 public:
  enum class EnProcessType : std::int32_t { Normal = 0, Fix = 1 };
  static const char* ProcessTypeName(EnProcessType p);

  using UpdateInfo = VersionUpdateInfo;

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
  // Deletes the bundle root with everything in it, when present. File-system errors are thrown.
  void TryDeleteBundleDir();
  // Every bundle of the installed record has its MD5 on disk.
  bool CheckBundleCorrect();

  // What the flow holds (read-only views).
  const std::optional<QelVersionInfo>& CurrentVersionInfo() const { return _local.Installed(); }
  const std::optional<QelVersionInfo>& RemoteVersionInfo() const { return _remote.Remote(); }
  const std::shared_ptr<const UpdateInfo>& GetUpdateInfo() const { return _remote.Planned(); }

 protected:
  void InitOnCreate() override;
  void OnStarted() override;

 private:
  using Step = std::function<void(EnProcessType)>;

  void InitProcessChain();
  void StartNormalProcess();
  void RunStep(const Step& slot, EnProcessType p);
  // Wraps a button action so it does nothing once this manager is gone.
  std::function<void()> Guarded(std::function<void()> action);

  // The steps.
  void TryUnCompress(EnProcessType p);
  void UpdateVersionFile(EnProcessType p);
  void ForceUpdateVersionFile(EnProcessType p);
  void OnVersionResult(EnProcessType p, bool forced, bool ok, bool needFullUpdate);
  void UpdateBundles(EnProcessType p);
  void OnBundleResult(EnProcessType p, BundleDownload::Outcome outcome);
  void CheckAssets(EnProcessType p);
  // The way out of a set that does not match its version file: repair, and
  // after a repair that did not help, the store page.
  void OfferRepair(EnProcessType p);
  void JumpToDownloadMarket();
  void StartFixProcess();

  // Events.
  void UpdateUIState(const std::string& msg);
  void UpdateUIDownload(std::int64_t total, std::int64_t downloaded);
  void OnMsgBox(const std::string& msg, const std::string& btnText, std::function<void()> callback);
  UpdateStateFn StateSink();

  UpdateLocalState _local;
  RemoteVersionCheck _remote{_local};
  BundleDownload _download{_local};

  Step actionTryUnCompress;
  Step actionUpdateVersionFile;
  Step actionUpdateBundles;
  Step actionCheckAssets;
  Step actionForceUpdateVersionFile;
};

}  // namespace qel
