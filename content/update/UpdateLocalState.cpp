/*
 * Keeps the bundle set under the persistent root in step with the one packaged with the app, and
 * checks it by MD5. SetRoots has to come first, since the other paths are built from it. Unpack
 * copies files directly, while UnpackFetched spreads fetches over frames; both reload the
 * installed record, let PackagedIsNewer decide when there is one, empty the bundle folder, write
 * the bundles and write the version file last. That last write marks a set as complete.
 * CheckBundleCorrect works from the record held in _installed, not from a fresh read of the
 * version file.
 */
#include "content/update/UpdateLocalState.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>

#include "content/bundles/QelBundleName.h"
#include "content/update/QelUpdateFiles.h"
#include "content/update/UpdateText.h"
#include "core/QelUtils.h"
#include "platform/engine/Log.h"
#include "platform/engine/PackagedFileFetch.h"

namespace qel {

using engine::Log;

// Only builds strings: a persistent root of "/data" gives "/data/Bundles/" and
// "/data/Bundles/version.json". _installed is left as it was, so a change of roots needs
// ReloadInstalled before the record matches them.
void UpdateLocalState::SetRoots(std::string persistentRoot, std::string packagedRoot) {
  _persistentRoot = std::move(persistentRoot);
  _packagedRoot = std::move(packagedRoot);
  _bundleDir = _persistentRoot + "/Bundles/";
  _versionFile = _persistentRoot + "/Bundles/version.json";
  _packagedVersionFile = _packagedRoot + "/Bundles/version.json";
}

// ---- Bundle root and version files ----

bool UpdateLocalState::CreateBundleDir(std::string& why) {
  if (QelUpdateFiles::DirectoryExists(_bundleDir)) {
    Log::Info("Persistent Bundle 目录已存在，不需要创建");
    return true;
  }
  Log::Info("创建 Persistent Bundle 目录");
  return QelUpdateFiles::CreateDirectories(_bundleDir, why);
}

bool UpdateLocalState::DeleteBundleDir(std::string& why) { return QelUpdateFiles::DeleteDirectory(_bundleDir, why); }

std::optional<QelVersionInfo> UpdateLocalState::LoadVersionInfo(const std::string& path) {
  Log::Info(FormatUpdateText("加载 Version 文件: {0}", {path}));
  if (!QelUpdateFiles::FileExists(path)) {
    Log::Info("Version 文件不存在");
    return std::nullopt;
  }
  std::string why;
  const auto text = QelUpdateFiles::ReadAllBytes(path, why);
  if (!text) {
    Log::Error(FormatUpdateText("读取Version文件出错: {0}", {why}));
    return std::nullopt;
  }
  if (text->empty()) {
    Log::Info("Version 文件内容为空");
    return std::nullopt;
  }
  // Failure is told by `why`, not by the missing record: a parse may give no record and no cause,
  // and that case returns nothing without an error line.
  auto record = QelVersionInfo::FromJson(*text, why);
  if (!why.empty()) {
    Log::Error(FormatUpdateText("读取Version文件出错: {0}", {why}));
    return std::nullopt;
  }
  if (record) Log::Info(FormatUpdateText("Version 信息加载成功: {0}", {record->version.value_or("")}));
  return record;
}

// ---- Unpack ----

std::optional<bool> UpdateLocalState::PackagedIsNewer(const QelVersionInfo& packaged) {
  // Needs a value in _installed, which is dereferenced unchecked. The result has three states:
  // true to unpack, false to keep the installed set, nothing when the two records could not be
  // compared.
  std::string why;
  const auto keep = QelVersionRules::KeepInstalledSetIfReadable(*_installed, packaged, &why);
  if (!keep) {
    Log::Error(FormatUpdateText("异常了: {0}", {why}));
    return std::nullopt;
  }
  if (*keep) {
    Log::Info("包里Bundle版本 <= Persistent Bundle版本，无需解压~");
    return false;
  }
  Log::Info("包里的Bundle版本 > Persistent Bundle 版本，重新解压");
  return true;
}

void UpdateLocalState::Unpack(const UpdateStateFn& state) {
  ReloadInstalled();
  // With no installed record there is nothing to compare, so the packaged set is copied straight
  // away.
  if (_installed) {
    const auto packaged = LoadVersionInfo(_packagedVersionFile);
    if (!packaged) {
      Log::Error("逻辑错误，从StreamingAssets 中加载VersionInfo文件失败");
      return;
    }
    // Comparing the optional with true stops on both false and nothing, so an unreadable version
    // never causes the installed set to be deleted.
    if (PackagedIsNewer(*packaged) != true) return;
  }
  state("正在解压资源");
  CopyPackagedSet();
  // Runs after a failed copy too. If the folder was emptied but the version file not reached, this
  // clears _installed, and the next Unpack copies everything again.
  ReloadInstalled();
}

void UpdateLocalState::CopyPackagedSet() {
  auto failed = [](const std::string& why) { Log::Error(FormatUpdateText("Bundle拷贝出错! {0}", {why})); };
  std::string why;
  // Deleting first removes bundles the new set no longer names, and takes the old version file
  // away before any bundle changes. The folder is created only if the delete succeeded.
  if (!DeleteBundleDir(why) || !CreateBundleDir(why)) return failed(why);
  Log::Info("尝试从 Steaming 拷贝Bundle 到 Persistent");
  if (!QelUpdateFiles::FileExists(_packagedVersionFile)) {
    Log::Error("解压失败，StreamingAssets 中没有 Version 文件");
    return;
  }
  const auto text = QelUpdateFiles::ReadAllBytes(_packagedVersionFile, why);
  if (!text) return failed(why);
  Log::Info(FormatUpdateText("Text: {0}", {*text}));
  const auto packaged = QelVersionInfo::FromJson(*text, why);
  if (!why.empty()) return failed(why);
  if (!packaged) return;
  for (const auto& b : packaged->BundleList()) {
    const std::string name = b.bundle_name.value_or("");
    const auto source = QelBundleName::LocalPathIfValid(_packagedRoot, name, &why);
    const auto target = QelBundleName::LocalPathIfValid(_persistentRoot, name, &why);
    // A name that gives no path under either root ends the copy. Bundles already copied stay, but
    // without a version file they do not count as installed.
    if (!source || !target) return failed(why);
    Log::Info(FormatUpdateText("拷贝Bundle， {0} -> {1}", {*source, *target}));
    if (!QelUpdateFiles::CopyFile(*source, *target, why)) return failed(why);
  }
  // Each copy is durable (renamed and its folder flushed) before the next
  // starts, so the version file never names a bundle that is not on disk.
  if (!QelUpdateFiles::CopyFile(_packagedVersionFile, _versionFile, why)) return failed(why);
}

// The callbacks are taken by value because they must live in the routine across frames. The
// routine also keeps using this object after each wait, so the object has to outlive it.
engine::Routine UpdateLocalState::UnpackFetched(UpdateStateFn state, std::function<void()> then) {
  using engine::FetchOutcomeName;
  using engine::PackagedFileFetch;

  ReloadInstalled();
  std::string packagedText;
  std::optional<QelVersionInfo> packaged;

  auto versionFetch = PackagedFileFetch::Start(_packagedVersionFile);
  // Polled frame by frame: an awaited value that owns a reference would be
  // destroyed twice by this compiler's coroutine lowering.
  while (!versionFetch->IsDone()) co_await engine::NextFrame{};
  Log::Info(FormatUpdateText("StreamingAssets Version 文件下载完成: {0}", {FetchOutcomeName(versionFetch->Outcome())}));

  bool unpack = false;
  std::string why;
  // When the fetch fails, `unpack` stays false and the installed set is left untouched.
  if (versionFetch->IsSuccess()) {
    packagedText = versionFetch->Text();
    packaged = QelVersionInfo::FromJson(packagedText, why);
    if (!why.empty()) {
      Log::Error(FormatUpdateText("异常了: {0}", {why}));
    } else if (_installed) {
      if (!packaged) {
        Log::Error("逻辑错误，从StreamingAssets 中加载VersionInfo文件失败");
      } else if (const auto newer = PackagedIsNewer(*packaged); newer == true) {
        state("正在解压资源");
        unpack = true;
      } else if (!newer) {
        packaged.reset();
      }
    } else {
      unpack = packaged.has_value();
    }
  }
  // The text was copied into packagedText, so the fetch can be released before the bundle fetches
  // begin.
  versionFetch.reset();

  if (unpack) {
    Log::Info("开始解压Bundle");
    bool copyFailed = !DeleteBundleDir(why) || !CreateBundleDir(why);
    if (copyFailed) Log::Error(FormatUpdateText("异常了: {0}", {why}));
    // `unpack` is set only where `packaged` holds a record, so the dereference is valid. After a
    // failed delete or create the list is empty and the loop does not run.
    const std::vector<VersionBundleInfo> entries = copyFailed ? std::vector<VersionBundleInfo>{} : packaged->BundleList();
    const std::string count = std::to_string(entries.size());
    for (std::size_t i = 0; i < entries.size() && !copyFailed; ++i) {
      const std::string name = entries[i].bundle_name.value_or("");
      const auto source = QelBundleName::LocalPathIfValid(_packagedRoot, name, &why);
      const auto target = QelBundleName::LocalPathIfValid(_persistentRoot, name, &why);
      if (!source || !target) {
        Log::Error(FormatUpdateText("异常了: {0}", {why}));
        copyFailed = true;
        break;
      }
      state(FormatUpdateText("正在解压资源 ({0}/{1})", {count, std::to_string(i + 1)}));
      auto fetch = PackagedFileFetch::Start(*source);
      while (!fetch->IsDone()) co_await engine::NextFrame{};
      if (!fetch->IsSuccess()) {
        Log::Error(FormatUpdateText("本地Bundle下载失败: {0}, {1}", {FetchOutcomeName(fetch->Outcome()), *source}));
        copyFailed = true;
        break;
      }
      if (QelUpdateFiles::WriteAllBytes(*target, fetch->Bytes(), why)) {
        Log::Info(FormatUpdateText("拷贝Bundle， {0} -> {1}", {*source, *target}));
      } else {
        Log::Error(FormatUpdateText("Bundle拷贝出错! {0}", {why}));
        copyFailed = true;
      }
    }
    if (!copyFailed) {
      // Writes the text fetched at the start, so the version file matches the list that was just
      // unpacked without a second fetch.
      if (QelUpdateFiles::WriteAllBytes(_versionFile, packagedText, why))
        ReloadInstalled();
      else
        Log::Error(FormatUpdateText("Bundle拷贝出错! {0}", {why}));
    }
  }
  // Failures above set flags or leave the loop instead of ending the routine, so the flow goes on
  // from here in those cases too.
  then();
}

// ---- Local MD5s and the check ----

std::optional<std::string> UpdateLocalState::LocalBundleMD5(const std::string& bundleName) {
  // A name without a valid path is treated like a missing file.
  const auto path = QelBundleName::LocalPathIfValid(_persistentRoot, bundleName);
  if (!path || !QelUpdateFiles::FileExists(*path)) return std::nullopt;
  // The hasher reports a file it cannot read by throwing; here it only means
  // the bundle is not usable as it is.
  try {
    return QelUtils::GetMD5HashFromFile(*path);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::vector<std::optional<std::string>> UpdateLocalState::LocalBundleMD5s(
    const std::vector<VersionBundleInfo>& bundles,
    const std::function<bool(std::size_t, const std::optional<std::string>&)>& differs) {
  // Sized up front and never resized, so threads can write their own slots without a lock.
  // `differs` is called from several threads at once and must allow that.
  std::vector<std::optional<std::string>> out(bundles.size());
  std::atomic<std::size_t> next{0};
  // The list size stands for "no difference yet", as no index is greater than it.
  std::atomic<std::size_t> firstDifference{bundles.size()};
  auto work = [&] {
    // fetch_add hands each index to exactly one thread.
    for (std::size_t i; (i = next.fetch_add(1)) < bundles.size();) {
      // Entries after a known difference are never looked at.
      if (i > firstDifference.load()) continue;
      out[i] = LocalBundleMD5(bundles[i].bundle_name.value_or(""));
      if (differs && differs(i, out[i])) {
        std::size_t seen = firstDifference.load();
        // Lowers the value to the smallest differing index. A failed exchange reloads `seen`, so
        // if threads find 7 and 3 the result is 3 in either order. As the value only falls,
        // entries before the first difference are always hashed.
        while (i < seen && !firstDifference.compare_exchange_weak(seen, i)) {
        }
      }
    }
  };
  // hardware_concurrency may return 0, hence the minimum of 1. With 8 cores and 3 bundles there
  // are 3 workers: two new threads and this one.
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t workers = std::min(cores, bundles.size());
  if (workers <= 1) {
    work();
    return out;
  }
  std::vector<std::thread> pool;
  pool.reserve(workers - 1);
  // Starting a thread reports a system without threads to spare only by
  // throwing; the ones started and this one then share the list.
  try {
    for (std::size_t k = 1; k < workers; ++k) pool.emplace_back(work);
  } catch (const std::system_error&) {
  }
  // The calling thread works too, so the list is finished even if no thread could be started.
  work();
  // The threads use this function's locals by reference, and destroying an unjoined thread would
  // terminate the program.
  for (auto& t : pool) t.join();
  return out;
}

bool UpdateLocalState::CheckBundleCorrect() {
  // No installed record counts as not correct, while a record with an empty bundle list passes.
  if (!_installed) return false;
  const auto list = _installed->BundleList();
  auto differs = [&list](std::size_t i, const std::optional<std::string>& local) {
    // An MD5 missing on either side is a difference; otherwise the strings must match exactly,
    // including letter case.
    return !local || !list[i].md5 || *local != *list[i].md5;
  };
  const auto locals = LocalBundleMD5s(list, differs);
  // In list order, so the first difference is the one logged, as one by one.
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Slots left unhashed lie after the first difference, and the loop returns before it reaches
    // them.
    if (differs(i, locals[i])) {
      Log::Error(FormatUpdateText("MD5 不匹配： {0}, FileMD5: {1}, bInfoMD5: {2}",
                                  {list[i].bundle_name.value_or(""), locals[i].value_or(""), list[i].md5.value_or("")}));
      return false;
    }
  }
  Log::Info("本地Bundle文件检完全正确");
  return true;
}

}  // namespace qel
