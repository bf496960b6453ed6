#include "content/update/RemoteVersionCheck.h"

#include <exception>

#include "config/AppConfig.h"
#include "content/bundles/QelBundleName.h"
#include "content/update/ContentRequest.h"
#include "content/update/UpdateCallback.h"
#include "content/update/UpdateText.h"
#include "core/QelHttpNetClient.h"
#include "platform/engine/Log.h"

namespace qel {

using engine::Log;

engine::Routine RemoteVersionCheck::Run(bool force, Callback done, UpdateStateFn state) {
  UpdateCallback<bool, bool> report(std::move(done));
  state("正在检查更新");
  _remote.reset();
  _planned.reset();
  std::shared_ptr<http::Request> request;
  // Without settings there is no address to ask (a deployment fault), and the
  // client refuses an address it cannot speak to by throwing.
  try {
    const std::string address = QelBundleName::RemoteVersionFileUrl();
    Log::Info(FormatUpdateText("开始下载远程 Version 文件: {0}", {QelHttpNetClient::LoggedUrl(address)}));
    request = MakeContentRequest(address);
    request->Send();
  } catch (const std::exception& e) {
    Log::Error(FormatUpdateText("远程 Version 文件下载失败: {0}, {1}",
                                {http::RequestStateName(http::RequestState::Error), ""}));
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
    Log::Error(FormatUpdateText("远程 Version 文件下载失败: {0}, {1}",
                                {http::RequestStateName(request->State()),
                                 request->HasResponse() ? std::to_string(request->StatusCode()) : std::string()}));
    Log::Error(FailureDetail(request->Error()));
  } else {
    std::tie(ok, full) = Judge(request->Text(), force);
  }
  request->ReleaseBody();
  report(ok, full);
  // The box the callback queued is delivered before this text.
  if (ok && full) state("新的大版本已更新，请下载最新安装包！");
}

std::pair<bool, bool> RemoteVersionCheck::Judge(const std::string& body, bool force) {
  if (body.empty()) {
    Log::Error("远程 Version 文件内容为空");
    return {false, false};
  }
  std::string why;
  std::optional<QelVersionInfo> remote = QelVersionInfo::FromJson(body, why);
  if (remote && (!remote->VersionDigitsIfReadable() || !remote->MajorVersionIfReadable())) remote.reset();
  if (!remote) {
    Log::Error(FormatUpdateText("远程 Version 文件反序列化失败: {0}", {body}));
    return {false, false};
  }
  const std::string remoteVersion = remote->version.value_or("");
  Log::Info(FormatUpdateText("远程 Version 文件解析成功, Version: {0}", {remoteVersion}));

  if (NeedsFullUpdate(*remote)) {
    Log::Info("发现强更版本，需要重新下包，进行大版本更新!");
    return {true, true};
  }
  if (force) {
    auto info = std::make_shared<VersionUpdateInfo>();
    info->remoteVersionInfo = *remote;
    info->updateBundleList = remote->BundleList();
    _remote = std::move(remote);
    _planned = std::move(info);
    Log::Info("强制更新，有需要更新的Bundle");
    return {true, false};
  }
  if (IsNewerThanInstalled(*remote)) {
    Log::Info("这次需要热更新");
    auto info = std::make_shared<VersionUpdateInfo>();
    info->remoteVersionInfo = *remote;
    const auto list = remote->BundleList();
    const auto locals = _local.LocalBundleMD5s(list, nullptr);
    for (std::size_t i = 0; i < list.size(); ++i) {
      const auto& b = list[i];
      if (!locals[i] || !b.md5 || *locals[i] != *b.md5) info->updateBundleList.push_back(b);
    }
    _remote = std::move(remote);
    _planned = std::move(info);
    Log::Info("有需要更新的Bundle");
    return {true, false};
  }
  const auto& installed = _local.Installed();
  const std::string localVersion = installed ? installed->version.value_or("") : "";
  Log::Info(FormatUpdateText("远程版本号 {0} <= 本地版本号 {1}，无需更新!", {remoteVersion, localVersion}));
  return {true, false};
}

bool RemoteVersionCheck::NeedsFullUpdate(const QelVersionInfo& remote) {
  // Without a readable application version the rule cannot be decided; the
  // hot update still brings the content up to date.
  // The application configuration reports an unreadable version by throwing.
  try {
    const AppConfig* app = AppConfig::Inst();
    if (!app) {
      Log::Error("no application configuration: the full-update rule is not applied");
      return false;
    }
    return QelVersionRules::NeedsFullUpdate(*app, remote);
  } catch (const std::exception& e) {
    Log::Error(FormatUpdateText("application version unreadable, the full-update rule is not applied: {0}",
                                {e.what()}));
    return false;
  }
}

bool RemoteVersionCheck::IsNewerThanInstalled(const QelVersionInfo& remote) {
  const auto& installed = _local.Installed();
  const QelVersionInfo* local = installed ? &*installed : nullptr;
  std::string why;
  if (local && !local->VersionDigitsIfReadable(&why)) {
    Log::Error(FormatUpdateText("installed version unreadable, counted as 0.0.0: {0}", {why}));
    local = nullptr;
  }
  // The remote record was checked as readable before it got here.
  return QelVersionRules::IsRemoteNewerIfReadable(local, remote).value_or(false);
}

}  // namespace qel
