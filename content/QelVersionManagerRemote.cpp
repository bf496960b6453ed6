// The remote steps of QelVersionManager: version fetch (normal and forced),
// bundle download with its commit of the version file, MD5 check and the ways
// out (repair, store page).
#include <cstdint>
#include <exception>
#include <numeric>
#include <tuple>

#include "config/AppConfig.h"
#include "content/QelBundleName.h"
#include "content/QelUpdateFiles.h"
#include "content/QelVersionManager.h"
#include "core/QelHttpNetClient.h"
#include "core/QelUtils.h"
#include "platform/engine/Device.h"
#include "platform/engine/Log.h"
#include "platform/http/HttpClient.h"

namespace qel {

using engine::Log;

namespace {

// Both routines sleep this long between looks at a pending request, so a finished one is noticed
// up to about a tenth of a second late.
constexpr double kPollSeconds = 0.1;

const char* TrueFalse(bool b) { return b ? "True" : "False"; }

// Sizes are declared by the server; a sum past the 64-bit range wraps (only
// the bar is misdrawn) instead of being undefined.
std::int64_t AddSize(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

// Builds and sends a GET for both routines. The caller's coroutine keeps the returned pointer
// across its waits, polls it until done and then reads or releases the body.
std::shared_ptr<http::Request> SendGet(const std::string& address, bool bundleDownload) {
  // The framework's request: the settings' trusted certificates and body cap apply.
  auto request = QelHttpNetClient::MakeRequest(address, http::Method::Get);
  request->SetKeepAlive(false);
  request->SetDisableCache(true);
  // A bundle on a slow link completes as long as bytes keep arriving; only
  // connecting and stalls are bounded.
  if (bundleDownload) request->SetTimeoutMode(http::TimeoutMode::Stall);
  request->Send();
  return request;
}

// Calls the wrapped callback at most once; a fault inside it is logged, not
// passed on into the routine that reports.
template <class... A>
class Once {
 public:
  explicit Once(std::function<void(A...)> fn) : _fn(std::move(fn)) {}
  void operator()(A... a) {
    if (_called) return;
    // Set before the call, so a callback that throws or comes back here still counts as called and
    // never runs twice.
    _called = true;
    // Calling an empty std::function would throw std::bad_function_call.
    if (!_fn) return;
    try {
      _fn(a...);
    } catch (const std::exception& e) {
      Log::Error(std::string("update step callback failed: ") + e.what());
    } catch (...) {
      Log::Error("update step callback failed: unknown exception");
    }
  }

 private:
  std::function<void(A...)> _fn;
  bool _called = false;
};

}  // namespace

// ---- Version steps ----

void QelVersionManager::UpdateVersionFile(EnProcessType p) {
  Log::Info(Format("Action>>> 获取远程版本文件: {0}", {ProcessTypeName(p)}));
  StartRoutine(TryUpdateVersion(
      [this, p](bool ok, bool full) { OnVersionResult(p, false, ok, full); }, false));
}

// The repair variant of the version step. It empties the bundle folder before fetching and passes
// force, so the version comparison cannot end the update early.
void QelVersionManager::ForceUpdateVersionFile(EnProcessType p) {
  Log::Info(Format("Action>>> 强制获取远程版本文件: {0}", {ProcessTypeName(p)}));
  try {
    TryDeleteBundleDir();
    TryCreateBundleDir();
  } catch (const std::exception& e) {
    Log::Error(Format("cannot reset the bundle folder: {0}", {e.what()}));
    // No routine has started yet, so the failure goes straight to the result handler. With forced
    // set, the retry button repeats the folder reset as well.
    OnVersionResult(p, true, false, false);
    return;
  }
  StartRoutine(TryUpdateVersion(
      [this, p](bool ok, bool full) { OnVersionResult(p, true, ok, full); }, true));
}

// Chooses the next step from the pair TryUpdateVersion reports. ok is tested first, because
// needFullUpdate means nothing after a failed fetch.
void QelVersionManager::OnVersionResult(EnProcessType p, bool forced, bool ok, bool needFullUpdate) {
  if (!ok) {
    OnMsgBox("版本信息获取失败，请检查网络连接！", "重试", Guarded([this, p, forced] {
               // The retry keeps both the process type and the kind of fetch, so a failed repair
               // does not turn into a normal check.
               RunStep(forced ? actionForceUpdateVersionFile : actionUpdateVersionFile, p);
             }));
    return;
  }
  if (needFullUpdate) {
    OnMsgBox("新的大版本已更新，请下载最新安装包！", "确定", Guarded([this] { JumpToDownloadMarket(); }));
    return;
  }
  // Reached even when nothing is newer. TryUpdateBundle then finds no update data, reports success
  // at once, and the installed files still go through CheckAssets.
  RunStep(actionUpdateBundles, p);
}

// Fetches the version file without blocking and reports (ok, full) once on each path. The callback
// is taken by value because the coroutine outlives the call that started it.
engine::Routine QelVersionManager::TryUpdateVersion(VersionCallback callback, bool force) {
  Once<bool, bool> report(std::move(callback));
  std::shared_ptr<http::Request> request;
  try {
    UpdateUIState("正在检查更新");
    // Results of an earlier run are dropped first. If this run fails or finds nothing newer, both
    // stay null, which TryUpdateBundle reads as nothing to download.
    remoteVersionInfo.reset();
    updateInfo.reset();
    const std::string address = QelBundleName::RemoteVersionFileUrl();
    Log::Info(Format("开始下载远程 Version 文件: {0}", {QelHttpNetClient::LoggedUrl(address)}));
    request = SendGet(address, false);
  } catch (const std::exception& e) {
    Log::Error(Format("远程 Version 文件下载失败: {0}, {1}", {e.what(), ""}));
    report(false, false);
    co_return;
  }
  while (!request->IsDone()) co_await engine::WaitSeconds{kPollSeconds};

  bool ok = false, full = false;
  if (!request->IsSuccess()) {
    Log::Error(Format("远程 Version 文件下载失败: {0}, {1}",
                      {http::RequestStateName(request->State()),
                       request->HasResponse() ? std::to_string(request->StatusCode()) : std::string()}));
  } else {
    try {
      std::tie(ok, full) = JudgeRemoteVersion(request->Text(), force);
    } catch (const std::exception& e) {
      Log::Error(Format("version check failed: {0}", {e.what()}));
      // An exception may come after one of the two fields was assigned. Clearing both keeps them
      // set or null together.
      remoteVersionInfo.reset();
      updateInfo.reset();
      ok = full = false;
    }
  }
  // Released only after judging, which reads the text. What later steps need has been copied into
  // the two fields.
  request->ReleaseBody();
  report(ok, full);
  // The box the callback queued is delivered before this text.
  if (ok && full) UpdateUIState("新的大版本已更新，请下载最新安装包！");
}

// Turns the downloaded text into (ok, full). (false, false) is an unusable file and (true, true)
// needs a new installer. (true, false) covers both a hot update, with remoteVersionInfo and
// updateInfo set, and an up-to-date client, with both left null.
std::pair<bool, bool> QelVersionManager::JudgeRemoteVersion(const std::string& body, bool force) {
  if (body.empty()) {
    Log::Error("远程 Version 文件内容为空");
    return {false, false};
  }
  std::optional<QelVersionInfo> remote;
  try {
    remote = QelVersionInfo::FromJson(body);
    if (remote) {
      // The results are dropped on purpose: an exception from either call rejects the file here.
      // Later, NeedsFullUpdate would catch the same exception and answer false.
      remote->GetVersionDigitArray();
      remote->GetMajorVersion();
    }
  } catch (const std::exception&) {
    remote.reset();
  }
  if (!remote) {
    Log::Error(Format("远程 Version 文件反序列化失败: {0}", {body}));
    return {false, false};
  }
  const std::string remoteVersion = remote->version.value_or("");
  Log::Info(Format("远程 Version 文件解析成功, Version: {0}", {remoteVersion}));

  // Tested before force, so a repair also ends at the store page when the remote version demands a
  // new installer, and no bundle list is prepared.
  if (NeedsFullUpdate(*remote)) {
    Log::Info("发现强更版本，需要重新下包，进行大版本更新!");
    return {true, true};
  }
  // A forced run takes the whole remote list without comparing versions or MD5s. TryUpdateBundle
  // still skips an entry whose local file already matches.
  if (force) {
    auto info = std::make_shared<UpdateInfo>();
    info->remoteVersionInfo = *remote;
    info->updateBundleList = remote->BundleList();
    // Moved last, since info is filled from remote above.
    remoteVersionInfo = std::move(remote);
    updateInfo = std::move(info);
    Log::Info("强制更新，有需要更新的Bundle");
    return {true, false};
  }
  if (IsNewerThanInstalled(*remote)) {
    Log::Info("这次需要热更新");
    auto info = std::make_shared<UpdateInfo>();
    info->remoteVersionInfo = *remote;
    // Keeps just the entries whose local file is absent or different. With A matching, B missing
    // and C changed, the list is B and C. The list may end up empty; TryUpdateBundle then
    // downloads nothing but still writes the new version file.
    for (const auto& b : remote->BundleList()) {
      const auto local = GetLocalBundleMD5(b.bundle_name.value_or(""));
      if (!local || !b.md5 || *local != *b.md5) info->updateBundleList.push_back(b);
    }
    remoteVersionInfo = std::move(remote);
    updateInfo = std::move(info);
    Log::Info("有需要更新的Bundle");
    return {true, false};
  }
  const std::string localVersion = currVersionInfo ? currVersionInfo->version.value_or("") : "";
  Log::Info(Format("远程版本号 {0} <= 本地版本号 {1}，无需更新!", {remoteVersion, localVersion}));
  return {true, false};
}

// True when the installed application is too old for hot updates by QelVersionRules. Any failure
// to decide gives false, so the flow goes on to the version comparison.
bool QelVersionManager::NeedsFullUpdate(const QelVersionInfo& remote) {
  // Without a readable application version the rule cannot be decided; the
  // hot update still brings the content up to date.
  try {
    const AppConfig* app = AppConfig::Inst();
    if (!app) {
      Log::Error("no application configuration: the full-update rule is not applied");
      return false;
    }
    return QelVersionRules::NeedsFullUpdate(*app, remote);
  } catch (const std::exception& e) {
    Log::Error(Format("application version unreadable, the full-update rule is not applied: {0}", {e.what()}));
    return false;
  }
}

bool QelVersionManager::IsNewerThanInstalled(const QelVersionInfo& remote) {
  // Points into currVersionInfo without copying. Null means there is no usable installed version,
  // either because none was loaded or because its digits cannot be read.
  const QelVersionInfo* local = currVersionInfo ? &*currVersionInfo : nullptr;
  if (local) {
    try {
      local->GetVersionDigitArray();
    } catch (const std::exception& e) {
      Log::Error(Format("installed version unreadable, counted as 0.0.0: {0}", {e.what()}));
      local = nullptr;
    }
  }
  return QelVersionRules::IsRemoteNewer(local, remote);
}

// ---- Bundle step ----

void QelVersionManager::UpdateBundles(EnProcessType p) {
  Log::Info(Format("Action>>> 更新Bundle: {0}", {ProcessTypeName(p)}));
  StartRoutine(TryUpdateBundle([this, p](bool ok) { OnBundleResult(p, ok); }));
}

void QelVersionManager::OnBundleResult(EnProcessType p, bool ok) {
  if (!ok) {
    // The retry repeats the bundle step alone. remoteVersionInfo and updateInfo are still set, so
    // the version file is not fetched again.
    OnMsgBox("资源下载失败，请检查网络连接！", "重试",
             Guarded([this, p] { RunStep(actionUpdateBundles, p); }));
    return;
  }
  RunStep(actionCheckAssets, p);
}

// Downloads the listed bundles one after another and writes the version file last. The first
// failure ends the run, leaving finished bundles in place and the old version file untouched.
engine::Routine QelVersionManager::TryUpdateBundle(BundleCallback callback) {
  Once<bool> report(std::move(callback));
  // Missing data counts as success: nothing is written, and the check step judges what is
  // installed.
  if (!remoteVersionInfo || !updateInfo) {
    Log::Info(Format("无需要更新，前置数据不足: remoteVersionInfo is Null: {0}, updateInfo is Null: {1}",
                     {TrueFalse(!remoteVersionInfo), TrueFalse(!updateInfo)}));
    report(true);
    co_return;
  }
  // Held here, so a retry works on the very list this run started with.
  const std::shared_ptr<const UpdateInfo> info = updateInfo;
  const auto& list = info->updateBundleList;
  const std::string remoteVersion = info->remoteVersionInfo.version.value_or("");
  const std::int64_t total =
      std::accumulate(list.begin(), list.end(), std::int64_t{0},
                      [](std::int64_t s, const VersionBundleInfo& b) { return AddSize(s, b.size); });
  std::int64_t done = 0;
  UpdateUIDownload(total, 0);

  for (const auto& entry : list) {
    const std::string name = entry.bundle_name.value_or("");
    const std::string md5 = entry.md5.value_or("");
    std::shared_ptr<http::Request> request;
    std::string target;
    try {
      const auto local = GetLocalBundleMD5(name);
      Log::Info(Format("Bundle信息 {0} | {1}", {local.value_or(""), md5}));
      // Lets a retry resume. With sizes 10, 20 and 30 and the first two already stored, the bar
      // moves to 10 and then 30 of 60, and only the third is requested. Both MD5s must be present,
      // so two missing values never count as a match.
      if (local && entry.md5 && *local == *entry.md5) {
        Log::Info(Format("!!!!!!!!!!! 本地已存在需要更新的 {0}，跳过下载", {name}));
        done = AddSize(done, entry.size);
        UpdateUIDownload(total, done);
        continue;
      }
      // Resolved before sending, so a name that raises an exception here ends the run without a
      // request.
      target = QelBundleName::LocalPath(_persistentRoot, name);
      const std::string address = QelBundleName::RemoteBundleUrl(remoteVersion, name);
      Log::Info(Format("开始更新Bundle: {0}", {QelHttpNetClient::LoggedUrl(address)}));
      request = SendGet(address, true);
    } catch (const std::exception& e) {
      Log::Error(Format("{0} 下载出错: {1}, {2}", {name, e.what(), ""}));
      report(false);
      co_return;
    }
    while (!request->IsDone()) co_await engine::WaitSeconds{kPollSeconds};

    const char* state = http::RequestStateName(request->State());
    if (!request->IsSuccess()) {
      Log::Error(Format("{0} 下载出错: {1}, {2}", {name, state, request->HasResponse() ? "False" : ""}));
      request->ReleaseBody();
      report(false);
      co_return;
    }
    try {
      // A body that is not the listed file never replaces anything.
      const std::string bodyMd5 = QelUpdateFiles::MD5OfBytes(request->Data());
      if (!entry.md5 || bodyMd5 != *entry.md5) {
        Log::Error(Format("MD5 不匹配： {0}, FileMD5: {1}, bInfoMD5: {2}", {name, bodyMd5, md5}));
        Log::Error(Format("{0} 下载出错: {1}, {2}", {name, state, "False"}));
        request->ReleaseBody();
        report(false);
        co_return;
      }
      done = AddSize(done, entry.size);
      QelUpdateFiles::WriteAllBytes(target, request->Data());
      Log::Info(Format("{0} 更新完成", {name}));
      UpdateUIDownload(total, done);
    } catch (const std::exception& e) {
      Log::Error(Format("{0} 下载出错: {1}, {2}", {name, e.what(), "False"}));
      request->ReleaseBody();
      report(false);
      co_return;
    }
    co_await engine::NextFrame{};
    // Freed before the next bundle is requested, so the run holds one body at a time.
    request->ReleaseBody();
  }

  try {
    Log::Info("写入远程 Version 文件");
    // Every bundle rename is durable before the version file that lists them.
    QelUpdateFiles::SyncDirectory(VERSION_FILE_DIR);
    // This write commits the update. If the run stops earlier, the old version stays on disk, the
    // next check again finds the remote one newer, and bundles already stored are skipped by MD5.
    QelUpdateFiles::WriteAllBytes(VERSION_FILE_PATH, info->remoteVersionInfo.ToJson());
    QelUpdateFiles::SyncDirectory(VERSION_FILE_DIR);
  } catch (const std::exception& e) {
    Log::Error(Format("cannot write the version file: {0}", {e.what()}));
    report(false);
    co_return;
  }
  co_await engine::NextFrame{};
  // Must come before report: the callback leads to CheckAssets, which compares the files with the
  // list in currVersionInfo.
  currVersionInfo = LoadVersionInfo(VERSION_FILE_PATH);
  UpdateUIState("更新完成");
  report(true);
}

// ---- Check step and the ways out ----

void QelVersionManager::CheckAssets(EnProcessType p) {
  Log::Info(Format("Action>>> 校对资源: {0}", {ProcessTypeName(p)}));
  bool correct = false;
  try {
    // An exception leaves correct false, so a check that could not finish is handled like a
    // mismatch.
    correct = CheckBundleCorrect();
  } catch (const std::exception& e) {
    Log::Error(Format("bundle check failed: {0}", {e.what()}));
  }
  if (correct) {
    UpdateUIState("正在进入游戏");
    QelEventManager::Inst()->SendEvent(EventID::Event_OnUpdateEnd);
    return;
  }
  Log::Info("更新完Bundle后，发现文件不对");
  // The repair is offered once. It restarts the chain with Fix, and a second mismatch then leads
  // to the store page instead of looping.
  if (p == EnProcessType::Normal)
    OnMsgBox("资源有错误，请修复客户端！", "修复", Guarded([this] { StartFixProcess(); }));
  else
    OnMsgBox("客户端修复失败，请重新下载安装包！", "确定", Guarded([this] { JumpToDownloadMarket(); }));
}

// Compares each bundle of the installed version with its file and stops at the first mismatch. No
// installed version fails the check; an empty list passes it.
bool QelVersionManager::CheckBundleCorrect() {
  if (!currVersionInfo) return false;
  for (const auto& b : currVersionInfo->BundleList()) {
    const std::string name = b.bundle_name.value_or("");
    const auto local = GetLocalBundleMD5(name);
    if (!local || !b.md5 || *local != *b.md5) {
      Log::Error(
          Format("MD5 不匹配： {0}, FileMD5: {1}, bInfoMD5: {2}", {name, local.value_or(""), b.md5.value_or("")}));
      return false;
    }
  }
  Log::Info("本地Bundle文件检完全正确");
  return true;
}

// A missing file and any error while hashing both give nullopt. Callers treat that as a mismatch,
// so an unreadable bundle is downloaded again or fails the check.
std::optional<std::string> QelVersionManager::GetLocalBundleMD5(const std::string& bundle_name) {
  try {
    const std::string path = QelBundleName::LocalPath(_persistentRoot, bundle_name);
    if (!QelUpdateFiles::FileExists(path)) return std::nullopt;
    return QelUtils::GetMD5HashFromFile(path);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void QelVersionManager::JumpToDownloadMarket() {
  try {
    engine::Device::OpenURL(STORE_PAGE_URL());
  } catch (const std::exception& e) {
    Log::Error(Format("cannot open the store page: {0}", {e.what()}));
  }
}

// Fix travels with each following step up to CheckAssets, where it selects the final way out.
void QelVersionManager::StartFixProcess() { RunStep(actionForceUpdateVersionFile, EnProcessType::Fix); }

}  // namespace qel
