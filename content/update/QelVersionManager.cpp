#include "content/update/QelVersionManager.h"

#include <exception>

#include "content/bundles/QelBundleName.h"
#include "content/update/QelUpdateFiles.h"
#include "core/QelHttpNetClient.h"
#include "core/QelSettings.h"
#include "core/QelUtils.h"
#include "platform/engine/Device.h"
#include "platform/engine/FailureText.h"
#include "platform/engine/Log.h"
#include "platform/engine/PackagedFileFetch.h"

namespace qel {

using engine::Device;
using engine::Log;

namespace {
std::string WhatOf(const std::exception_ptr& e) {
  return engine::DescribeFailure(e).message.value_or("unknown exception");
}
}  // namespace

// ---- Settings, names, helpers ----

const std::string& QelVersionManager::REMOTE_URL() { return QelSettings::RemoteUrl(); }
const std::string& QelVersionManager::GAME_IDENTIFER() { return QelSettings::GameIdentifier(); }
const std::string& QelVersionManager::STORE_PAGE_URL() { return QelSettings::StorePageUrl(); }

const char* QelVersionManager::ProcessTypeName(EnProcessType p) {
  switch (p) {
    case EnProcessType::Normal: return "Normal";
    case EnProcessType::Fix: return "Fix";
  }
  return "Unknown";
}

std::string QelVersionManager::Format(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(pattern.size() + 64);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{') {
      const std::size_t close = pattern.find('}', i);
      if (close != std::string_view::npos && close > i + 1) {
        std::size_t index = 0;
        bool digits = true;
        for (std::size_t k = i + 1; k < close; ++k) {
          if (pattern[k] < '0' || pattern[k] > '9') {
            digits = false;
            break;
          }
          index = index * 10 + static_cast<std::size_t>(pattern[k] - '0');
        }
        if (digits && index < args.size()) {
          out += *(args.begin() + index);
          i = close;
          continue;
        }
      }
    }
    out += pattern[i];
  }
  return out;
}

std::function<void()> QelVersionManager::Guarded(std::function<void()> action) {
  std::weak_ptr<engine::Object> weak = weak_from_this();
  return [weak, action = std::move(action)] {
    auto self = weak.lock();
    if (!self || self->IsDestroyed()) return;
    action();
  };
}

void QelVersionManager::RunStep(const Step& slot, EnProcessType p) {
  if (!slot) return;
  try {
    slot(p);
  } catch (...) {
    // Steps end in their own failure paths; this only keeps a fault that
    // escaped one from unwinding into the caller's frame.
    Log::Error("update step failed: " + WhatOf(std::current_exception()));
  }
}

// ---- Start-up ----

void QelVersionManager::InitOnCreate() {
  _persistentRoot = Device::PersistentDataPath();
  _packagedRoot = Device::PackagedDataPath();
  VERSION_FILE_DIR = _persistentRoot + "/Bundles/";
  VERSION_FILE_PATH = _persistentRoot + "/Bundles/version.json";
  IN_VERSION_FILE_PATH = _packagedRoot + "/Bundles/version.json";
  Log::Info(VERSION_FILE_PATH);
  QelHttpNetClient::ApplyHttpDefaults();
}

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

void QelVersionManager::StartNormalProcess() {
  try {
    TryCreateBundleDir();
  } catch (const std::exception& e) {
    // The steps after this one meet the missing folder and fail visibly.
    Log::Error(Format("cannot create the bundle folder: {0}", {e.what()}));
  }
  // What a killed run left half-written is never read; the save file's own
  // temporaries live outside the bundle root and are left to its loader.
  for (const auto& leftover : QelUpdateFiles::RemoveLeftoverTemps(VERSION_FILE_DIR))
    Log::Info(Format("removed a leftover temporary file: {0}", {leftover}));
  Log::Info(Format("Platform: {0}", {engine::RuntimePlatformName(Device::Platform())}));
  if (QelUtils::IsAndroid()) {
    Log::Info("开始Android流程");
    StartRoutine(AndroidProcess());
  } else {
    Log::Info("开始非Android流程");
    RunStep(actionTryUnCompress, EnProcessType::Normal);
    RunStep(actionUpdateVersionFile, EnProcessType::Normal);
  }
}

// ---- Bundle root ----

void QelVersionManager::TryCreateBundleDir() {
  if (QelUpdateFiles::DirectoryExists(VERSION_FILE_DIR)) {
    Log::Info("Persistent Bundle 目录已存在，不需要创建");
    return;
  }
  Log::Info("创建 Persistent Bundle 目录");
  QelUpdateFiles::CreateDirectories(VERSION_FILE_DIR);
}

void QelVersionManager::TryDeleteBundleDir() { QelUpdateFiles::DeleteDirectory(VERSION_FILE_DIR); }

// ---- Version files ----

std::optional<QelVersionInfo> QelVersionManager::LoadVersionInfo(const std::string& path) {
  Log::Info(Format("加载 Version 文件: {0}", {path}));
  try {
    if (!QelUpdateFiles::FileExists(path)) {
      Log::Info("Version 文件不存在");
      return std::nullopt;
    }
    const std::string text = QelUpdateFiles::ReadAllBytes(path);
    if (text.empty()) {
      Log::Info("Version 文件内容为空");
      return std::nullopt;
    }
    auto record = QelVersionInfo::FromJson(text);
    if (record) Log::Info(Format("Version 信息加载成功: {0}", {record->version.value_or("")}));
    return record;
  } catch (const std::exception& e) {
    Log::Error(Format("读取Version文件出错: {0}", {e.what()}));
    return std::nullopt;
  }
}

// ---- Unpack, every platform but Android ----

void QelVersionManager::TryUnCompress(EnProcessType p) {
  Log::Info(Format("Action>>> 解压: {0}", {ProcessTypeName(p)}));
  try {
    currVersionInfo = LoadVersionInfo(VERSION_FILE_PATH);
    if (currVersionInfo) {
      const auto packaged = LoadVersionInfo(IN_VERSION_FILE_PATH);
      if (!packaged) {
        Log::Error("逻辑错误，从StreamingAssets 中加载VersionInfo文件失败");
        return;
      }
      if (QelVersionRules::KeepInstalledSet(*currVersionInfo, *packaged)) {
        Log::Info("包里Bundle版本 <= Persistent Bundle版本，无需解压~");
        return;
      }
      Log::Info("包里的Bundle版本 > Persistent Bundle 版本，重新解压");
    }
    UpdateUIState("正在解压资源");
    UnCompressBundle();
    currVersionInfo = LoadVersionInfo(VERSION_FILE_PATH);
  } catch (const std::exception& e) {
    Log::Error(Format("异常了: {0}", {e.what()}));
  }
}

void QelVersionManager::UnCompressBundle() {
  try {
    TryDeleteBundleDir();
    TryCreateBundleDir();
    Log::Info("尝试从 Steaming 拷贝Bundle 到 Persistent");
    if (!QelUpdateFiles::FileExists(IN_VERSION_FILE_PATH)) {
      Log::Error("解压失败，StreamingAssets 中没有 Version 文件");
      return;
    }
    const std::string text = QelUpdateFiles::ReadAllBytes(IN_VERSION_FILE_PATH);
    Log::Info(Format("Text: {0}", {text}));
    const auto packaged = QelVersionInfo::FromJson(text);
    if (!packaged) return;
    for (const auto& b : packaged->BundleList()) {
      const std::string name = b.bundle_name.value_or("");
      const std::string source = QelBundleName::LocalPath(_packagedRoot, name);
      const std::string target = QelBundleName::LocalPath(_persistentRoot, name);
      Log::Info(Format("拷贝Bundle， {0} -> {1}", {source, target}));
      QelUpdateFiles::CopyFile(source, target);
    }
    // Each copy is durable (renamed and its folder flushed) before the next
    // starts, so the version file never names a bundle that is not on disk.
    QelUpdateFiles::CopyFile(IN_VERSION_FILE_PATH, VERSION_FILE_PATH);
  } catch (const std::exception& e) {
    Log::Error(Format("Bundle拷贝出错! {0}", {e.what()}));
  }
}

// ---- Unpack on Android: packaged files are fetched, one at a time ----

bool QelVersionManager::DecideAndroidUnpack(const std::string& packagedText,
                                            std::optional<QelVersionInfo>& packaged) {
  try {
    packaged = QelVersionInfo::FromJson(packagedText);
    if (currVersionInfo) {
      if (!packaged) {
        Log::Error("逻辑错误，从StreamingAssets 中加载VersionInfo文件失败");
        return false;
      }
      if (QelVersionRules::KeepInstalledSet(*currVersionInfo, *packaged)) {
        Log::Info("包里Bundle版本 <= Persistent Bundle版本，无需解压~");
        return false;
      }
      Log::Info("包里的Bundle版本 > Persistent Bundle 版本，重新解压");
      UpdateUIState("正在解压资源");
    }
    return packaged.has_value();
  } catch (const std::exception& e) {
    Log::Error(Format("异常了: {0}", {e.what()}));
    packaged.reset();
    return false;
  }
}

engine::Routine QelVersionManager::AndroidProcess() {
  using engine::FetchOutcomeName;
  using engine::PackagedFileFetch;

  currVersionInfo = LoadVersionInfo(VERSION_FILE_PATH);
  std::string packagedText;
  std::optional<QelVersionInfo> packaged;

  auto versionFetch = PackagedFileFetch::Start(IN_VERSION_FILE_PATH);
  // Polled frame by frame: an awaited value that owns a reference would be
  // destroyed twice by this compiler's coroutine lowering.
  while (!versionFetch->IsDone()) co_await engine::NextFrame{};
  Log::Info(Format("StreamingAssets Version 文件下载完成: {0}", {FetchOutcomeName(versionFetch->Outcome())}));

  bool unpack = false;
  if (versionFetch->IsSuccess()) {
    packagedText = versionFetch->Text();
    unpack = DecideAndroidUnpack(packagedText, packaged);
  }
  versionFetch.reset();

  if (unpack) {
    bool copyFailed = false;
    std::vector<VersionBundleInfo> entries;
    try {
      Log::Info("开始解压Bundle");
      TryDeleteBundleDir();
      TryCreateBundleDir();
      entries = packaged->BundleList();
    } catch (const std::exception& e) {
      Log::Error(Format("异常了: {0}", {e.what()}));
      copyFailed = true;
    }
    const std::string count = std::to_string(entries.size());
    for (std::size_t i = 0; i < entries.size() && !copyFailed; ++i) {
      std::string source, target;
      try {
        const std::string name = entries[i].bundle_name.value_or("");
        source = QelBundleName::LocalPath(_packagedRoot, name);
        target = QelBundleName::LocalPath(_persistentRoot, name);
        UpdateUIState(Format("正在解压资源 ({0}/{1})", {count, std::to_string(i + 1)}));
      } catch (const std::exception& e) {
        Log::Error(Format("异常了: {0}", {e.what()}));
        copyFailed = true;
        break;
      }
      auto fetch = PackagedFileFetch::Start(source);
      while (!fetch->IsDone()) co_await engine::NextFrame{};
      if (!fetch->IsSuccess()) {
        Log::Error(Format("本地Bundle下载失败: {0}, {1}", {FetchOutcomeName(fetch->Outcome()), source}));
        copyFailed = true;
        break;
      }
      try {
        QelUpdateFiles::WriteAllBytes(target, fetch->Bytes());
        Log::Info(Format("拷贝Bundle， {0} -> {1}", {source, target}));
      } catch (const std::exception& e) {
        Log::Error(Format("Bundle拷贝出错! {0}", {e.what()}));
        copyFailed = true;
      }
    }
    if (!copyFailed) {
      try {
        QelUpdateFiles::WriteAllBytes(VERSION_FILE_PATH, packagedText);
        currVersionInfo = LoadVersionInfo(VERSION_FILE_PATH);
      } catch (const std::exception& e) {
        Log::Error(Format("Bundle拷贝出错! {0}", {e.what()}));
      }
    }
  }
  RunStep(actionUpdateVersionFile, EnProcessType::Normal);
}

// ---- Events ----

void QelVersionManager::UpdateUIState(const std::string& msg) {
  versionStateParam->state = msg;
  QelEventManager::Inst()->SendEvent(EventID::Event_OnVersionState, versionStateParam);
}

void QelVersionManager::UpdateUIDownload(std::int64_t total, std::int64_t downloaded) {
  updateProgressParam->totalUpdateSize = total;
  updateProgressParam->nowUpdatedSize = downloaded;
  QelEventManager::Inst()->SendEvent(EventID::Event_OnUpdateProgress, updateProgressParam);
}

void QelVersionManager::OnMsgBox(const std::string& msg, const std::string& btnText, std::function<void()> callback) {
  msgBoxParam->msg = msg;
  msgBoxParam->btnText = btnText;
  msgBoxParam->callback = std::move(callback);
  QelEventManager::Inst()->SendEvent(EventID::Event_OnVersionMsgBox, msgBoxParam);
}

}  // namespace qel
