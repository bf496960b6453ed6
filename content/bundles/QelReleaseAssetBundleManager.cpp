#include "content/bundles/QelReleaseAssetBundleManager.h"

#include <algorithm>

#include "content/bundles/QelBundleName.h"
#include "core/QelUtils.h"
#include "platform/engine/Device.h"
#include "platform/engine/Log.h"

namespace qel {

using engine::Log;

void QelReleaseAssetBundleManager::Init() {
  InitAndLoadManifestFile();
  InitAndLoadIndexFile();
}

void QelReleaseAssetBundleManager::InitAndLoadManifestFile() {
  const std::string platform = QelUtils::IsiOS() ? "iOS" : "Android";
  auto bundle = LoadBundleSync(platform);
  if (!bundle) return;  // LoadBundleSync has said why
  _manifest = bundle->LoadAsset<engine::BundleManifest>(MANIFEST_ASSET);
  if (!_manifest) Log::Error("平台Bundle " + platform + " 中没有依赖清单 " + std::string(MANIFEST_ASSET));
  // The manifest object outlives its bundle.
  bundle->Unload(false);
}

void QelReleaseAssetBundleManager::InitAndLoadIndexFile() {
  _bundles_index.clear();
  auto bundle = LoadBundleSync(INDEX_FILE);
  auto text = bundle ? bundle->LoadAsset<engine::TextAsset>(INDEX_FILE) : engine::Ref<engine::TextAsset>();
  if (!text) {
    Log::Error("Index 文件加载失败！");
    return;
  }
  ParseIndex(text->Text(), _bundles_index);
  if (!_bundles_index.empty())
    Log::Info("Bundle Index 初始化完成");
  else
    Log::Error("Index 文件数据为空");
  bundle->Unload(true);
}

void QelReleaseAssetBundleManager::ParseIndex(std::string_view text, IndexTable& index) {
  // One table size for the whole text: growing it line by line rehashes every entry many times.
  index.reserve(index.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // Only carriage returns and line feeds are trimmed; spaces and tabs belong to the line.
    while (!line.empty() && (line.front() == '\r' || line.front() == '\n')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.empty()) continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || line.find(':', colon + 1) != std::string_view::npos) {
      Log::Error("Index 行数据有问题: " + std::string(line));
      continue;
    }
    const std::string_view path = line.substr(0, colon);
    if (index.find(path) != index.end()) {
      Log::Error("Index 文件中存在相同的路径: " + std::string(path));
      continue;
    }
    index.emplace(std::string(path), std::string(line.substr(colon + 1)));
  }
}

engine::Ref<engine::Bundle> QelReleaseAssetBundleManager::LoadBundleSync(std::string_view bundleName) {
  if (auto it = _bundles.find(bundleName); it != _bundles.end()) return it->second;
  const std::string root = engine::Device::PersistentDataPath();
  const std::string relative = std::string(QelBundleName::Folder) + std::string(bundleName);
  if (!QelBundleName::IsValidBundleName(relative)) {
    // Never opened: a name that is no plain file name in the bundle root could
    // reach another file (or, when empty, the bundle root itself).
    Log::Error("Bundle 加载失败 " + std::string(bundleName) + ", LoadPath: " + root + "/" + relative);
    return {};
  }
  const std::string path = QelBundleName::LocalPath(root, relative);
  Log::Info(">>>> 加载Bundle: " + path);
  auto bundle = engine::Bundle::LoadFromFile(path);
  if (!bundle) {
    Log::Error("Bundle 加载失败 " + std::string(bundleName) + ", LoadPath: " + path);
    return {};
  }
  _bundles.emplace(std::string(bundleName), bundle);
  return bundle;
}

std::string QelReleaseAssetBundleManager::GetAssetOfBundleFileName(std::string_view assetPath) const {
  auto it = _bundles_index.find(assetPath);
  return it == _bundles_index.end() ? std::string() : it->second;
}

QelReleaseAssetBundleManager::AssetLoadInfo QelReleaseAssetBundleManager::GetAssetLoadInfo(
    std::string_view assetPath) const {
  AssetLoadInfo info;
  info.assetPath = std::string(assetPath);
  info.mainBundle = GetAssetOfBundleFileName(assetPath);
  if (_manifest) info.dependencies = _manifest->GetAllDependencies(info.mainBundle);
  return info;
}

engine::Ref<engine::Object> QelReleaseAssetBundleManager::Load(std::string_view assetPath) {
  if (assetPath.empty()) return {};
  if (auto it = _resources.find(assetPath); it != _resources.end()) {
    if (it->second) return it->second;
    _resources.erase(it);  // destroyed since: load it again
  }
  if (!_manifest) {
    Log::Error("没有Bundle依赖清单，无法加载资源：" + std::string(assetPath));
    return {};
  }
  const AssetLoadInfo info = GetAssetLoadInfo(assetPath);
  for (const auto& dep : info.dependencies) {
    if (!LoadBundleSync(dep)) {
      Log::Error("加载依赖Bundle出错，资源 " + info.assetPath + "， 主Bundle：" + info.mainBundle + "， 依赖：" + dep);
      return {};
    }
  }
  auto bundle = LoadBundleSync(info.mainBundle);
  if (!bundle) {
    Log::Error("加载主Bundle出错，资源：" + info.assetPath + "，主Bundle：" + info.mainBundle);
    return {};
  }
  engine::Ref<engine::Object> asset = bundle->LoadAsset(info.assetPath);
  if (!asset) {
    Log::Error("从Bundle加载资源失败，资源：" + info.assetPath + "，主Bundle：" + info.mainBundle);
    return {};
  }
  _resources.emplace(info.assetPath, asset);
  return asset;
}

engine::Ref<engine::Object> QelReleaseAssetBundleManager::LoadAsset(std::string_view path) { return Load(path); }

std::optional<std::vector<std::uint8_t>> QelReleaseAssetBundleManager::LoadLuaCode(std::string_view path) {
  auto text = LoadAsset<engine::TextAsset>("LuaScripts/" + std::string(path));
  if (!text) return std::nullopt;
  const auto bytes = text->Bytes();
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace qel
