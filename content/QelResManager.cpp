/*
 * Serves assets and Lua source by address, from preloaded assets or, in the editor, straight from
 * project files. GetLuaCode picks between the two sources and caches what it reads from disk,
 * while LoadLuaCode works in the editor only and reads afresh on each call. Both disk routes pass
 * through ReadProjectFile, which keeps the path inside the project folder.
 */
#include "content/QelResManager.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "core/QelUtils.h"
#include "platform/engine/Device.h"

namespace qel {

namespace {

std::string ProjectFolderPath() { return engine::Device::DataPath() + "/../"; }

}  // namespace

engine::Task<std::optional<QelResManager::Bytes>> QelResManager::LoadBytesAsync(std::string address) {
  engine::TaskCompletionSource<std::optional<Bytes>> result;
  // The text task never fails.
  LoadAssetAsync<engine::TextAsset>(std::move(address)).Then([result](const engine::Task<engine::Ref<engine::TextAsset>>& done) {
    const engine::Ref<engine::TextAsset> text = done.Result();
    // A missing asset gives an empty optional, whereas an empty text asset gives a present but
    // empty byte list. Callers can tell the two apart.
    if (!text)
      result.TrySetResult(std::optional<Bytes>());
    else
      result.TrySetResult(std::optional<Bytes>(Bytes(text->Bytes().begin(), text->Bytes().end())));
  });
  return result.GetTask();
}

engine::Ref<engine::Object> QelResManager::GetAsset(std::string_view assetAddress) const {
  const auto it = preloadedAssetDict.find(assetAddress);
  return it == preloadedAssetDict.end() ? engine::Ref<engine::Object>() : it->second;
}

QelResManager::Bytes QelResManager::ReadProjectFile(const std::string& path) {
  // The name comes from Lua code; the path it makes must stay in the project.
  namespace fs = std::filesystem;
  fs::path root = fs::absolute(fs::path(ProjectFolderPath())).lexically_normal();
  if (!root.has_filename()) root = root.parent_path();  // "/p/" compares as "/p"
  const fs::path file = fs::absolute(fs::path(path)).lexically_normal();
  const fs::path rel = file.lexically_relative(root);
  // The test works on the normalized path. With root "/p", "/p/LuaScripts/../../x.lua" becomes
  // "/x.lua", whose relative form "../x.lua" starts with ".." and is refused.
  if (rel.empty() || *rel.begin() == ".." || rel.is_absolute())
    throw std::invalid_argument("Lua file path leaves the project folder: " + path);
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open Lua file " + path);
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("cannot read Lua file " + path);
  return bytes;
}

// Outside the editor an unknown address, or an asset that is not text, gives nullopt. In the
// editor a file that cannot be opened throws instead.
std::optional<QelResManager::Bytes> QelResManager::GetLuaCode(std::string_view address) {
  if (!QelUtils::IsEditor()) {
    const auto it = preloadedAssetDict.find(address);
    if (it == preloadedAssetDict.end()) return std::nullopt;
    const auto text = it->second.As<engine::TextAsset>();
    if (!text) return std::nullopt;
    return Bytes(text->Bytes().begin(), text->Bytes().end());
  }
  if (const auto it = luaCodeDict.find(address); it != luaCodeDict.end()) return it->second;
  const std::string path = ProjectFolderPath() + std::string(address) + ".lua";
  engine::Log::Info("加载Lua代码: " + path);
  Bytes bytes = ReadProjectFile(path);
  // Later calls get this copy, so an edit to the file is not seen through this method while the
  // entry remains.
  luaCodeDict.emplace(std::string(address), bytes);
  return bytes;
}

std::optional<QelResManager::Bytes> QelResManager::LoadLuaCode(std::string_view path) {
  if (!QelUtils::IsEditor()) return std::nullopt;
  const std::string file = ProjectFolderPath() + "LuaScripts/" + std::string(path) + ".lua";
  engine::Log::Info("Editor Load Lua: " + file);
  return ReadProjectFile(file);
}

// Presence of the key is the whole record; IsFailed never looks at the stored 0.
void QelResManager::SetFailed(std::string_view address) {
  if (!failedAddressDict.count(address)) failedAddressDict.emplace(std::string(address), 0);
}

bool QelResManager::IsFailed(std::string_view address) const { return failedAddressDict.count(address) > 0; }

}  // namespace qel
