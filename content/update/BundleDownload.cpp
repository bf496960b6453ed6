#include "content/update/BundleDownload.h"

#include <exception>
#include <numeric>

#include "content/bundles/QelBundleName.h"
#include "content/update/ContentRequest.h"
#include "content/update/QelUpdateFiles.h"
#include "content/update/UpdateCallback.h"
#include "content/update/UpdateText.h"
#include "core/QelHttpNetClient.h"
#include "platform/engine/Log.h"

namespace qel {

using engine::Log;

namespace {

const char* TrueFalse(bool b) { return b ? "True" : "False"; }

// Sizes are declared by the server; a sum past the 64-bit range wraps (only
// the bar is misdrawn) instead of being undefined.
std::int64_t AddSize(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

// A declared size below zero counts as nothing, for the bar and its text.
std::int64_t DeclaredSize(const VersionBundleInfo& b) { return b.size < 0 ? 0 : b.size; }

}  // namespace

engine::Routine BundleDownload::Run(bool haveRemote, std::shared_ptr<const VersionUpdateInfo> planned, Callback finished,
                                    ProgressFn progress, UpdateStateFn state) {
  using Outcome = BundleDownload::Outcome;
  UpdateCallback<Outcome> report(std::move(finished));
  if (!haveRemote || !planned) {
    Log::Info(FormatUpdateText("无需要更新，前置数据不足: remoteVersionInfo is Null: {0}, updateInfo is Null: {1}",
                               {TrueFalse(!haveRemote), TrueFalse(!planned)}));
    report(Outcome::Ok);
    co_return;
  }
  // Held here, so a retry works on the very list this run started with.
  const std::shared_ptr<const VersionUpdateInfo> info = std::move(planned);
  const auto& list = info->updateBundleList;
  const std::string remoteVersion = info->remoteVersionInfo.version.value_or("");
  const std::int64_t total =
      std::accumulate(list.begin(), list.end(), std::int64_t{0},
                      [](std::int64_t s, const VersionBundleInfo& b) { return AddSize(s, DeclaredSize(b)); });
  std::int64_t done = 0;
  progress(total, 0);
  // The frame the flow waits after each written bundle; it is spent while the
  // next bundle is already on its way, so it costs no time of its own.
  bool frameOwed = false;
  std::string why;

  for (const auto& entry : list) {
    const std::string name = entry.bundle_name.value_or("");
    const std::string md5 = entry.md5.value_or("");
    const auto local = _local.LocalBundleMD5(name);
    Log::Info(FormatUpdateText("Bundle信息 {0} | {1}", {local.value_or(""), md5}));
    if (local && entry.md5 && *local == *entry.md5) {
      Log::Info(FormatUpdateText("!!!!!!!!!!! 本地已存在需要更新的 {0}，跳过下载", {name}));
      done = AddSize(done, DeclaredSize(entry));
      progress(total, done);
      continue;
    }
    auto notSent = [&name](const std::string& reason) {
      Log::Error(FormatUpdateText("{0} 下载出错: {1}, {2}", {name, http::RequestStateName(http::RequestState::Error), ""}));
      Log::Error(reason);
    };
    const auto target = QelBundleName::LocalPathIfValid(_local.PersistentRoot(), name, &why);
    const auto address = target ? QelBundleName::RemoteBundleUrlIfValid(remoteVersion, name, &why) : std::nullopt;
    if (!target || !address) {
      notSent(why);
      report(Outcome::Failed);
      co_return;
    }
    Log::Info(FormatUpdateText("开始更新Bundle: {0}", {QelHttpNetClient::LoggedUrl(*address)}));
    auto file = std::make_shared<QelUpdateFiles::StreamWriter>();
    if (!file->Open(*target, why)) {
      Log::Error(FormatUpdateText("cannot install {0}: {1}", {name, why}));
      // Something in the bundle root's place: only repair removes it.
      report(QelUpdateFiles::DirectoryExists(_local.BundleDir()) ? Outcome::Failed : Outcome::Repair);
      co_return;
    }
    std::shared_ptr<http::Request> request;
    // The client refuses an address it cannot speak to by throwing.
    try {
      request = MakeContentRequest(*address);
      // The body goes to the temporary file as it arrives (under the body cap).
      request->SetBodySink([file](std::string_view chunk, std::string& error) { return file->Append(chunk, error); });
      request->Send();
    } catch (const std::exception& e) {
      notSent(e.what());
      report(Outcome::Failed);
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

    const char* requestState = http::RequestStateName(request->State());
    if (!request->IsSuccess()) {
      file->Abort();
      if (IsLocalWriteFailure(request->Error())) {
        // The network did its part: the log names the local cause and the path.
        Log::Error(FormatUpdateText("cannot install {0}: {1}", {name, FailureDetail(request->Error())}));
      } else {
        Log::Error(FormatUpdateText("{0} 下载出错: {1}, {2}", {name, requestState, request->HasResponse() ? "False" : ""}));
        Log::Error(FailureDetail(request->Error()));
      }
      request->ReleaseBody();
      report(Outcome::Failed);
      co_return;
    }
    // A body that is not the listed file never replaces anything, and no
    // retry of the same download mends it.
    const std::string bodyMd5 = file->Md5();
    if (!entry.md5 || bodyMd5 != *entry.md5) {
      file->Abort();
      Log::Error(FormatUpdateText("MD5 不匹配： {0}, FileMD5: {1}, bInfoMD5: {2}", {name, bodyMd5, md5}));
      request->ReleaseBody();
      report(Outcome::Repair);
      co_return;
    }
    done = AddSize(done, DeclaredSize(entry));
    if (!file->Commit(why)) {
      file->Abort();
      Log::Error(FormatUpdateText("cannot install {0}: {1}", {name, why}));
      request->ReleaseBody();
      report(Outcome::Failed);
      co_return;
    }
    Log::Info(FormatUpdateText("{0} 更新完成", {name}));
    progress(total, done);
    frameOwed = true;
    request->ReleaseBody();
  }
  if (frameOwed) co_await engine::NextFrame{};

  Log::Info("写入远程 Version 文件");
  // Every bundle is renamed into place and its folder flushed before this.
  if (!QelUpdateFiles::WriteAllBytes(_local.VersionFilePath(), info->remoteVersionInfo.ToJson(), why)) {
    Log::Error(FormatUpdateText("cannot write the version file: {0}", {why}));
    report(Outcome::Failed);
    co_return;
  }
  co_await engine::NextFrame{};
  _local.ReloadInstalled();
  state("更新完成");
  report(Outcome::Ok);
}

}  // namespace qel
