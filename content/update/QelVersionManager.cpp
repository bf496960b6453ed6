/*
 * Runs the update as a chain of steps, where the result of each picks the next step or a message
 * box. A normal run unpacks, fetches the version file, downloads bundles and checks them; a repair
 * run starts with a forced fetch into an emptied folder and joins the same chain at the download.
 * The process type travels through every step and decides which box a broken set leads to.
 * InitOnCreate has to set the folders before OnStarted fills the step slots and starts the chain.
 */
#include "content/update/QelVersionManager.h"

#include <exception>

#include <stdexcept>

#include "content/update/QelUpdateFiles.h"
#include "content/update/UpdateText.h"
#include "core/QelHttpNetClient.h"
#include "core/QelSettings.h"
#include "core/QelUtils.h"
#include "platform/engine/Device.h"
#include "platform/engine/Log.h"

namespace qel {

using engine::Device;
using engine::Log;

// ---- Settings, names, helpers ----

const std::string& QelVersionManager::REMOTE_URL() { return QelSettings::RemoteUrl(); }
const std::string& QelVersionManager::GAME_IDENTIFER() { return QelSettings::GameIdentifier(); }
const std::string& QelVersionManager::STORE_PAGE_URL() { return QelSettings::StorePageUrl(); }

const char* QelVersionManager::ProcessTypeName(EnProcessType p) {
  switch (p) {
    case EnProcessType::Normal: return "Normal";
    case EnProcessType::Fix: return "Fix";
  }
  // Reached only by a value outside the enum, such as one cast from an integer.
  return "Unknown";
}

// The box parameter that stores this callback is static and can outlive the manager. A weak
// pointer avoids keeping the manager alive through it, and the locked `self` holds it for the
// length of the action, which uses a plain `this`.
std::function<void()> QelVersionManager::Guarded(std::function<void()> action) {
  std::weak_ptr<engine::Object> weak = weak_from_this();
  return [weak, action = std::move(action)] {
    auto self = weak.lock();
    if (!self || self->IsDestroyed()) return;
    action();
  };
}

// An empty slot is skipped silently and the chain ends there. Only what is thrown during the call
// itself is caught here.
void QelVersionManager::RunStep(const Step& slot, EnProcessType p) {
  if (!slot) return;
  // Steps end in their own failure paths; this only keeps a fault that
  // escaped one from unwinding into the caller's frame.
  try {
    slot(p);
  } catch (const std::exception& e) {
    Log::Error(std::string("update step failed: ") + e.what());
  } catch (...) {
    Log::Error("update step failed: unknown exception");
  }
}

// ---- Start-up ----

void QelVersionManager::InitOnCreate() {
  // The roots come first because the three paths below are derived from them.
  _local.SetRoots(Device::PersistentDataPath(), Device::PackagedDataPath());
  VERSION_FILE_DIR = _local.BundleDir();
  VERSION_FILE_PATH = _local.VersionFilePath();
  IN_VERSION_FILE_PATH = _local.PackagedVersionFilePath();
  Log::Info(VERSION_FILE_PATH);
  QelHttpNetClient::ApplyHttpDefaults();
}

// The slots must be filled before the start, since RunStep passes over an empty one without a
// word.
void QelVersionManager::OnStarted() {
  InitProcessChain();
  StartNormalProcess();
}

void QelVersionManager::InitProcessChain() {
  actionTryUnCompress = [this](EnProcessType p) { TryUnCompress(p); };
  actionUpdateVersionFile = [this](EnProcessType p) { UpdateVersionFile(p); };
  actionUpdateBundles = [this](EnProcessType p) { UpdateBundles(p); };
  actionCheckAssets = [this](EnProcessType p) { CheckAssets(p); };
  actionForceUpdateVersionFile = [this](EnProcessType p) { ForceUpdateVersionFile(p); };
}

// Leftovers are removed before the first step, while no write of this run is under way whose
// temporary file could be deleted with them.
void QelVersionManager::StartNormalProcess() {
  std::string why;
  // The steps after this one meet the missing folder and fail visibly.
  if (!_local.CreateBundleDir(why)) Log::Error(FormatUpdateText("cannot create the bundle folder: {0}", {why}));
  // What a killed run left half-written is never read; the save file's own
  // temporaries live outside the bundle root and are left to its loader.
  for (const auto& leftover : QelUpdateFiles::RemoveLeftoverTemps(VERSION_FILE_DIR))
    Log::Info(FormatUpdateText("removed a leftover temporary file: {0}", {leftover}));
  Log::Info(FormatUpdateText("Platform: {0}", {engine::RuntimePlatformName(Device::Platform())}));
  if (QelUtils::IsAndroid()) {
    Log::Info("开始Android流程");
    // Unpacking is a routine here, so the version step is handed over as its continuation; placed
    // on the next line it would not wait for the unpacking to finish.
    StartRoutine(_local.UnpackFetched(StateSink(), [this] { RunStep(actionUpdateVersionFile, EnProcessType::Normal); }));
  } else {
    Log::Info("开始非Android流程");
    // This unpacking is done when the call returns, so the next step simply follows. It follows
    // even after an exception, which RunStep has logged.
    RunStep(actionTryUnCompress, EnProcessType::Normal);
    RunStep(actionUpdateVersionFile, EnProcessType::Normal);
  }
}

// ---- Bundle root ----

void QelVersionManager::TryCreateBundleDir() {
  std::string why;
  if (!_local.CreateBundleDir(why)) throw std::runtime_error(why);
}

void QelVersionManager::TryDeleteBundleDir() {
  std::string why;
  if (!_local.DeleteBundleDir(why)) throw std::runtime_error(why);
}

bool QelVersionManager::CheckBundleCorrect() { return _local.CheckBundleCorrect(); }

// ---- Steps ----

void QelVersionManager::TryUnCompress(EnProcessType p) {
  // Does not start the next step itself; StartNormalProcess does that after the call.
  Log::Info(FormatUpdateText("Action>>> 解压: {0}", {ProcessTypeName(p)}));
  _local.Unpack(StateSink());
}

// The callback carries the process type and the unforced flag along, so that a retry repeats this
// same step.
void QelVersionManager::UpdateVersionFile(EnProcessType p) {
  Log::Info(FormatUpdateText("Action>>> 获取远程版本文件: {0}", {ProcessTypeName(p)}));
  StartRoutine(_remote.Run(
      false, [this, p](bool ok, bool full) { OnVersionResult(p, false, ok, full); }, StateSink()));
}

// The folder is emptied before the request. If that fails no request is started, and the result
// takes the path of a failed fetch, so the player gets the same retry box.
void QelVersionManager::ForceUpdateVersionFile(EnProcessType p) {
  Log::Info(FormatUpdateText("Action>>> 强制获取远程版本文件: {0}", {ProcessTypeName(p)}));
  std::string why;
  if (!_local.DeleteBundleDir(why) || !_local.CreateBundleDir(why)) {
    Log::Error(FormatUpdateText("cannot reset the bundle folder: {0}", {why}));
    OnVersionResult(p, true, false, false);
    return;
  }
  StartRoutine(_remote.Run(
      true, [this, p](bool ok, bool full) { OnVersionResult(p, true, ok, full); }, StateSink()));
}

// `needFullUpdate` is considered only after a successful fetch. `forced` selects the slot for the
// retry, so retrying a forced fetch empties the folder again. A full update ends the chain at the
// store page.
void QelVersionManager::OnVersionResult(EnProcessType p, bool forced, bool ok, bool needFullUpdate) {
  if (!ok) {
    OnMsgBox("版本信息获取失败，请检查网络连接！", "重试", Guarded([this, p, forced] {
               RunStep(forced ? actionForceUpdateVersionFile : actionUpdateVersionFile, p);
             }));
    return;
  }
  if (needFullUpdate) {
    OnMsgBox("新的大版本已更新，请下载最新安装包！", "确定", Guarded([this] { JumpToDownloadMarket(); }));
    return;
  }
  RunStep(actionUpdateBundles, p);
}

// Uses the remote record and the plan as the version step left them, so that step must have run
// before. A retry of the download comes back here with the same plan and fetches no new version
// file.
void QelVersionManager::UpdateBundles(EnProcessType p) {
  Log::Info(FormatUpdateText("Action>>> 更新Bundle: {0}", {ProcessTypeName(p)}));
  StartRoutine(_download.Run(
      _remote.Remote().has_value(), _remote.Planned(),
      [this, p](BundleDownload::Outcome outcome) { OnBundleResult(p, outcome); },
      [this](std::int64_t total, std::int64_t downloaded) { UpdateUIDownload(total, downloaded); }, StateSink()));
}

// A failed download repeats only the download step, whereas Repair leads to the repair box without
// offering a retry.
void QelVersionManager::OnBundleResult(EnProcessType p, BundleDownload::Outcome outcome) {
  using Outcome = BundleDownload::Outcome;
  switch (outcome) {
    case Outcome::Ok: RunStep(actionCheckAssets, p); return;
    case Outcome::Failed:
      OnMsgBox("资源下载失败，请检查网络连接！", "重试",
               Guarded([this, p] { RunStep(actionUpdateBundles, p); }));
      return;
    case Outcome::Repair: OfferRepair(p); return;
  }
}

// Checks the whole installed set, not just what was downloaded. This is the one place that sends
// the end event, so every successful run has to pass through it.
void QelVersionManager::CheckAssets(EnProcessType p) {
  Log::Info(FormatUpdateText("Action>>> 校对资源: {0}", {ProcessTypeName(p)}));
  if (_local.CheckBundleCorrect()) {
    UpdateUIState("正在进入游戏");
    QelEventManager::Inst()->SendEvent(EventID::Event_OnUpdateEnd);
    return;
  }
  Log::Info("更新完Bundle后，发现文件不对");
  OfferRepair(p);
}

// Keeps repairs from going round for ever: a normal run offers the repair, which runs the chain
// again as Fix, and a set that is still broken then leads to the store page.
void QelVersionManager::OfferRepair(EnProcessType p) {
  if (p == EnProcessType::Normal)
    OnMsgBox("资源有错误，请修复客户端！", "修复", Guarded([this] { StartFixProcess(); }));
  else
    OnMsgBox("客户端修复失败，请重新下载安装包！", "确定", Guarded([this] { JumpToDownloadMarket(); }));
}

void QelVersionManager::JumpToDownloadMarket() {
  // Without settings there is no store page (a deployment fault, thrown).
  try {
    engine::Device::OpenURL(STORE_PAGE_URL());
  } catch (const std::exception& e) {
    Log::Error(FormatUpdateText("cannot open the store page: {0}", {e.what()}));
  }
}

// From here on Fix is handed from step to step until OfferRepair reads it.
void QelVersionManager::StartFixProcess() { RunStep(actionForceUpdateVersionFile, EnProcessType::Fix); }

// ---- Events ----

void QelVersionManager::UpdateUIState(const std::string& msg) {
  // The same object is overwritten and sent each time, so a receiver that keeps the pointer sees
  // later texts; copy the value to keep it.
  versionStateParam->state = msg;
  QelEventManager::Inst()->SendEvent(EventID::Event_OnVersionState, versionStateParam);
}

void QelVersionManager::UpdateUIDownload(std::int64_t total, std::int64_t downloaded) {
  updateProgressParam->totalUpdateSize = total;
  updateProgressParam->nowUpdatedSize = downloaded;
  QelEventManager::Inst()->SendEvent(EventID::Event_OnUpdateProgress, updateProgressParam);
}

// Captures a plain `this`, so the sink must not be called after the manager is gone.
UpdateStateFn QelVersionManager::StateSink() {
  return [this](const std::string& text) { UpdateUIState(text); };
}

// A new box replaces the text and callback of the one before. Callbacks that use the manager must
// come wrapped by Guarded, because the parameter object outlives it.
void QelVersionManager::OnMsgBox(const std::string& msg, const std::string& btnText, std::function<void()> callback) {
  msgBoxParam->msg = msg;
  msgBoxParam->btnText = btnText;
  msgBoxParam->callback = std::move(callback);
  QelEventManager::Inst()->SendEvent(EventID::Event_OnVersionMsgBox, msgBoxParam);
}

}  // namespace qel
