// The remote steps of QelVersionManager: version fetch (normal and forced),
// bundle download with its commit of the version file, MD5 check and the ways
// out (repair, store page).
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <numeric>
#include <thread>
#include <tuple>

#include "config/AppConfig.h"
#include "content/bundles/QelBundleName.h"
#include "content/update/QelUpdateFiles.h"
#include "content/update/QelVersionManager.h"
#include "core/QelHttpNetClient.h"
#include "core/QelSettings.h"
#include "core/QelUtils.h"
#include "platform/engine/Device.h"
#include "platform/engine/FailureText.h"
#include "platform/engine/Log.h"
#include "platform/http/HttpClient.h"

namespace qel {

using engine::Log;

namespace {

// The longest the flow takes to notice a request that has ended; it resumes
// in the frame the request completes, and looks again at least this often.
constexpr double kPollSeconds = 0.1;

const char* TrueFalse(bool b) { return b ? "True" : "False"; }

// Sizes are declared by the server; a sum past the 64-bit range wraps (only
// the bar is misdrawn) instead of being undefined.
std::int64_t AddSize(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

// A declared size below zero counts as nothing, for the bar and its text.
std::int64_t DeclaredSize(const VersionBundleInfo& b) { return b.size < 0 ? 0 : b.size; }

std::int64_t SettingNumber(const std::string& text, std::int64_t fallback) {
  try {
    return std::stoll(text);  // checked as at most 18 digits when read
  } catch (const std::exception&) {
    return fallback;
  }
}

// The content server's requests: they end when the transfer stays below a
// minimum rate for a while, or at a generous cap on the whole request, so a
// large version file on a slow link completes and a trickle does not hold
// the screen for ever.
std::shared_ptr<http::Request> MakeContentRequest(const std::string& address) {
  // The framework's request: the settings' trusted certificates and body cap apply.
  auto request = QelHttpNetClient::MakeRequest(address, http::Method::Get);
  request->SetKeepAlive(false);
  request->SetDisableCache(true);
  std::int64_t rate = 1024, window = 15, cap = 3600;
  if (QelSettings::IsLoaded()) {
    rate = SettingNumber(QelSettings::ContentLowSpeedBytes(), rate);
    window = SettingNumber(QelSettings::ContentLowSpeedSeconds(), window);
    cap = SettingNumber(QelSettings::ContentRequestCapSeconds(), cap);
  }
  request->SetTimeoutMode(http::TimeoutMode::WholeRequest);
  request->SetTimeout(static_cast<double>(cap));
  request->SetLowSpeedLimit(rate, static_cast<long>(std::min<std::int64_t>(window, 1 << 30)));
  return request;
}

// The failure's own text (the transport's words included), for its own log line.
std::string FailureDetail(const std::exception_ptr& e) {
  return engine::DescribeFailure(e).message.value_or("unknown failure");
}

bool IsLocalWriteFailure(const std::exception_ptr& e) {
  if (!e) return false;
  try {
    std::rethrow_exception(e);
  } catch (const http::HttpError& h) {
    return h.Kind() == http::HttpErrorKind::LocalWrite;
  } catch (...) {
    return false;
  }
}

// Resumes in the frame the request reaches a final state, or after the poll
// interval, whichever comes first.
engine::WaitUntil UntilDoneOrPoll(const std::shared_ptr<http::Request>& request) {
  const std::int64_t until = engine::detail::NowScaledMicros() + engine::detail::ToMicros(kPollSeconds);
  return engine::WaitUntil{[request, until] { return request->IsDone() || engine::detail::NowScaledMicros() >= until; }};
}

// Calls the wrapped callback at most once; a fault inside it is logged, not
// passed on into the routine that reports.
template <class... A>
class Once {
 public:
  explicit Once(std::function<void(A...)> fn) : _fn(std::move(fn)) {}
  void operator()(A... a) {
    if (_called) return;
    _called = true;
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

void QelVersionManager::ForceUpdateVersionFile(EnProcessType p) {
  Log::Info(Format("Action>>> 强制获取远程版本文件: {0}", {ProcessTypeName(p)}));
  try {
    TryDeleteBundleDir();
    TryCreateBundleDir();
  } catch (const std::exception& e) {
    Log::Error(Format("cannot reset the bundle folder: {0}", {e.what()}));
    OnVersionResult(p, true, false, false);
    return;
  }
  StartRoutine(TryUpdateVersion(
      [this, p](bool ok, bool full) { OnVersionResult(p, true, ok, full); }, true));
}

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

engine::Routine QelVersionManager::TryUpdateVersion(VersionCallback callback, bool force) {
  Once<bool, bool> report(std::move(callback));
  std::shared_ptr<http::Request> request;
  try {
    UpdateUIState("正在检查更新");
    remoteVersionInfo.reset();
    updateInfo.reset();
    const std::string address = QelBundleName::RemoteVersionFileUrl();
    Log::Info(Format("开始下载远程 Version 文件: {0}", {QelHttpNetClient::LoggedUrl(address)}));
    request = MakeContentRequest(address);
    request->Send();
  } catch (const std::exception& e) {
    Log::Error(Format("远程 Version 文件下载失败: {0}, {1}", {http::RequestStateName(http::RequestState::Error), ""}));
    Log::Error(e.what());
    report(false, false);
    co_return;
  }
  while (!request->IsDone()) {
    auto wait = UntilDoneOrPoll(request);
    co_await std::move(wait);
  }

  bool ok = false, full = false;
  if (!request->IsSuccess()) {
    Log::Error(Format("远程 Version 文件下载失败: {0}, {1}",
                      {http::RequestStateName(request->State()),
                       request->HasResponse() ? std::to_string(request->StatusCode()) : std::string()}));
    Log::Error(FailureDetail(request->Error()));
  } else {
    try {
      std::tie(ok, full) = JudgeRemoteVersion(request->Text(), force);
    } catch (const std::exception& e) {
      Log::Error(Format("version check failed: {0}", {e.what()}));
      remoteVersionInfo.reset();
      updateInfo.reset();
      ok = full = false;
    }
  }
  request->ReleaseBody();
  report(ok, full);
  // The box the callback queued is delivered before this text.
  if (ok && full) UpdateUIState("新的大版本已更新，请下载最新安装包！");
}

std::pair<bool, bool> QelVersionManager::JudgeRemoteVersion(const std::string& body, bool force) {
  if (body.empty()) {
    Log::Error("远程 Version 文件内容为空");
    return {false, false};
  }
  std::optional<QelVersionInfo> remote;
  try {
    remote = QelVersionInfo::FromJson(body);
    if (remote) {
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

  if (NeedsFullUpdate(*remote)) {
    Log::Info("发现强更版本，需要重新下包，进行大版本更新!");
    return {true, true};
  }
  if (force) {
    auto info = std::make_shared<UpdateInfo>();
    info->remoteVersionInfo = *remote;
    info->updateBundleList = remote->BundleList();
    remoteVersionInfo = std::move(remote);
    updateInfo = std::move(info);
    Log::Info("强制更新，有需要更新的Bundle");
    return {true, false};
  }
  if (IsNewerThanInstalled(*remote)) {
    Log::Info("这次需要热更新");
    auto info = std::make_shared<UpdateInfo>();
    info->remoteVersionInfo = *remote;
    const auto list = remote->BundleList();
    const auto locals = LocalBundleMD5s(list, nullptr);
    for (std::size_t i = 0; i < list.size(); ++i) {
      const auto& b = list[i];
      if (!locals[i] || !b.md5 || *locals[i] != *b.md5) info->updateBundleList.push_back(b);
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
  StartRoutine(TryUpdateBundle([this, p](BundleOutcome outcome) { OnBundleResult(p, outcome); }));
}

void QelVersionManager::OnBundleResult(EnProcessType p, BundleOutcome outcome) {
  switch (outcome) {
    case BundleOutcome::Ok: RunStep(actionCheckAssets, p); return;
    case BundleOutcome::Failed:
      OnMsgBox("资源下载失败，请检查网络连接！", "重试",
               Guarded([this, p] { RunStep(actionUpdateBundles, p); }));
      return;
    case BundleOutcome::Repair: OfferRepair(p); return;
  }
}

engine::Routine QelVersionManager::TryUpdateBundle(BundleCallback callback) {
  Once<BundleOutcome> report(std::move(callback));
  if (!remoteVersionInfo || !updateInfo) {
    Log::Info(Format("无需要更新，前置数据不足: remoteVersionInfo is Null: {0}, updateInfo is Null: {1}",
                     {TrueFalse(!remoteVersionInfo), TrueFalse(!updateInfo)}));
    report(BundleOutcome::Ok);
    co_return;
  }
  // Held here, so a retry works on the very list this run started with.
  const std::shared_ptr<const UpdateInfo> info = updateInfo;
  const auto& list = info->updateBundleList;
  const std::string remoteVersion = info->remoteVersionInfo.version.value_or("");
  const std::int64_t total =
      std::accumulate(list.begin(), list.end(), std::int64_t{0},
                      [](std::int64_t s, const VersionBundleInfo& b) { return AddSize(s, DeclaredSize(b)); });
  std::int64_t done = 0;
  UpdateUIDownload(total, 0);
  // The frame the flow waits after each written bundle; it is spent while the
  // next bundle is already on its way, so it costs no time of its own.
  bool frameOwed = false;

  for (const auto& entry : list) {
    const std::string name = entry.bundle_name.value_or("");
    const std::string md5 = entry.md5.value_or("");
    std::shared_ptr<http::Request> request;
    auto file = std::make_shared<QelUpdateFiles::StreamWriter>();
    try {
      const auto local = GetLocalBundleMD5(name);
      Log::Info(Format("Bundle信息 {0} | {1}", {local.value_or(""), md5}));
      if (local && entry.md5 && *local == *entry.md5) {
        Log::Info(Format("!!!!!!!!!!! 本地已存在需要更新的 {0}，跳过下载", {name}));
        done = AddSize(done, DeclaredSize(entry));
        UpdateUIDownload(total, done);
        continue;
      }
      const std::string target = QelBundleName::LocalPath(_persistentRoot, name);
      const std::string address = QelBundleName::RemoteBundleUrl(remoteVersion, name);
      Log::Info(Format("开始更新Bundle: {0}", {QelHttpNetClient::LoggedUrl(address)}));
      request = MakeContentRequest(address);
      try {
        file->Open(target);
      } catch (const std::exception& e) {
        Log::Error(Format("cannot install {0}: {1}", {name, e.what()}));
        // Something in the bundle root's place: only repair removes it.
        report(QelUpdateFiles::DirectoryExists(VERSION_FILE_DIR) ? BundleOutcome::Failed : BundleOutcome::Repair);
        co_return;
      }
      // The body goes to the temporary file as it arrives (under the body cap).
      request->SetBodySink([file](std::string_view chunk, std::string& error) { return file->Append(chunk, error); });
      request->Send();
    } catch (const std::exception& e) {
      Log::Error(Format("{0} 下载出错: {1}, {2}", {name, http::RequestStateName(http::RequestState::Error), ""}));
      Log::Error(e.what());
      report(BundleOutcome::Failed);
      co_return;
    }
    if (frameOwed) {
      co_await engine::NextFrame{};
      frameOwed = false;
    }
    while (!request->IsDone()) {
      auto wait = UntilDoneOrPoll(request);
      co_await std::move(wait);
    }

    const char* state = http::RequestStateName(request->State());
    if (!request->IsSuccess()) {
      file->Abort();
      if (IsLocalWriteFailure(request->Error())) {
        // The network did its part: the log names the local cause and the path.
        Log::Error(Format("cannot install {0}: {1}", {name, FailureDetail(request->Error())}));
      } else {
        Log::Error(Format("{0} 下载出错: {1}, {2}", {name, state, request->HasResponse() ? "False" : ""}));
        Log::Error(FailureDetail(request->Error()));
      }
      request->ReleaseBody();
      report(BundleOutcome::Failed);
      co_return;
    }
    try {
      // A body that is not the listed file never replaces anything, and no
      // retry of the same download mends it.
      const std::string bodyMd5 = file->Md5();
      if (!entry.md5 || bodyMd5 != *entry.md5) {
        file->Abort();
        Log::Error(Format("MD5 不匹配： {0}, FileMD5: {1}, bInfoMD5: {2}", {name, bodyMd5, md5}));
        request->ReleaseBody();
        report(BundleOutcome::Repair);
        co_return;
      }
      done = AddSize(done, DeclaredSize(entry));
      file->Commit();
      Log::Info(Format("{0} 更新完成", {name}));
      UpdateUIDownload(total, done);
    } catch (const std::exception& e) {
      file->Abort();
      Log::Error(Format("cannot install {0}: {1}", {name, e.what()}));
      request->ReleaseBody();
      report(BundleOutcome::Failed);
      co_return;
    }
    frameOwed = true;
    request->ReleaseBody();
  }
  if (frameOwed) co_await engine::NextFrame{};

  try {
    Log::Info("写入远程 Version 文件");
    // Every bundle is renamed into place and its folder flushed before this.
    QelUpdateFiles::WriteAllBytes(VERSION_FILE_PATH, info->remoteVersionInfo.ToJson());
  } catch (const std::exception& e) {
    Log::Error(Format("cannot write the version file: {0}", {e.what()}));
    report(BundleOutcome::Failed);
    co_return;
  }
  co_await engine::NextFrame{};
  currVersionInfo = LoadVersionInfo(VERSION_FILE_PATH);
  UpdateUIState("更新完成");
  report(BundleOutcome::Ok);
}

// ---- Check step and the ways out ----

void QelVersionManager::CheckAssets(EnProcessType p) {
  Log::Info(Format("Action>>> 校对资源: {0}", {ProcessTypeName(p)}));
  bool correct = false;
  try {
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
  OfferRepair(p);
}

void QelVersionManager::OfferRepair(EnProcessType p) {
  if (p == EnProcessType::Normal)
    OnMsgBox("资源有错误，请修复客户端！", "修复", Guarded([this] { StartFixProcess(); }));
  else
    OnMsgBox("客户端修复失败，请重新下载安装包！", "确定", Guarded([this] { JumpToDownloadMarket(); }));
}

bool QelVersionManager::CheckBundleCorrect() {
  if (!currVersionInfo) return false;
  const auto list = currVersionInfo->BundleList();
  auto differs = [&list](std::size_t i, const std::optional<std::string>& local) {
    return !local || !list[i].md5 || *local != *list[i].md5;
  };
  const auto locals = LocalBundleMD5s(list, differs);
  // In list order, so the first difference is the one logged, as one by one.
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (differs(i, locals[i])) {
      Log::Error(Format("MD5 不匹配： {0}, FileMD5: {1}, bInfoMD5: {2}",
                        {list[i].bundle_name.value_or(""), locals[i].value_or(""), list[i].md5.value_or("")}));
      return false;
    }
  }
  Log::Info("本地Bundle文件检完全正确");
  return true;
}

std::vector<std::optional<std::string>> QelVersionManager::LocalBundleMD5s(
    const std::vector<VersionBundleInfo>& bundles,
    const std::function<bool(std::size_t, const std::optional<std::string>&)>& differs) {
  std::vector<std::optional<std::string>> out(bundles.size());
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> firstDifference{bundles.size()};
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < bundles.size();) {
      // Entries after a known difference are never looked at.
      if (i > firstDifference.load()) continue;
      out[i] = GetLocalBundleMD5(bundles[i].bundle_name.value_or(""));
      if (differs && differs(i, out[i])) {
        std::size_t seen = firstDifference.load();
        while (i < seen && !firstDifference.compare_exchange_weak(seen, i)) {
        }
      }
    }
  };
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t workers = std::min(cores, bundles.size());
  if (workers <= 1) {
    work();
    return out;
  }
  std::vector<std::thread> pool;
  pool.reserve(workers - 1);
  try {
    for (std::size_t k = 1; k < workers; ++k) pool.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer threads than asked for: the ones started and this one share the list.
  }
  work();
  for (auto& t : pool) t.join();
  return out;
}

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

void QelVersionManager::StartFixProcess() { RunStep(actionForceUpdateVersionFile, EnProcessType::Fix); }

}  // namespace qel
