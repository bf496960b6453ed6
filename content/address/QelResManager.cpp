#include "content/address/QelResManager.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "core/QelUtils.h"
#include "platform/engine/Device.h"

namespace qel {

namespace {

std::string ProjectFolderPath() { return engine::Device::DataPath() + "/../"; }

// The same folder as the system names it, so the data folder need not exist:
// "<data folder>/.." with that ".." taken away.
std::string ProjectFolderOnDisk() {
  std::string folder = (std::filesystem::path(engine::Device::DataPath()) / "..").lexically_normal().string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

engine::Task<std::optional<QelResManager::Bytes>> QelResManager::LoadBytesAsync(std::string address) {
  engine::TaskCompletionSource<std::optional<Bytes>> result;
  // The text task never fails.
  LoadAssetAsync<engine::TextAsset>(std::move(address)).Then([result](const engine::Task<engine::Ref<engine::TextAsset>>& done) {
    const engine::Ref<engine::TextAsset> text = done.Result();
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

QelResManager::Bytes QelResManager::ReadContentFile(const std::string& root, std::string_view relative) {
  // The name comes from Lua code; the file it names must stay in `root`. The
  // check walks the name as the system will: ".." out of a real folder goes
  // back to where that folder was entered, but ".." out of a symbolic link
  // goes to the parent of the link's target, which can lie anywhere, so it is
  // refused; so is a ".." above `root`. Links themselves may point anywhere.
  namespace fs = std::filesystem;
  const std::string path = root + std::string(relative);
  auto refuse = [&path] { throw std::invalid_argument("Lua file path leaves its folder: " + path); };
  if (relative.find('\0') != std::string_view::npos) refuse();  // the system would cut the name there
  std::vector<std::string_view> entered;
  std::string_view rest = relative;
  while (!rest.empty()) {
    const std::size_t cut = rest.find('/');
    const std::string_view segment = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    if (segment.empty() || segment == ".") continue;
    if (segment != "..") {
      entered.push_back(segment);
      continue;
    }
    if (entered.empty()) refuse();
    std::string folder = root;
    for (std::string_view s : entered) (folder += s) += '/';
    folder.pop_back();
    std::error_code ec;
    if (fs::is_symlink(fs::path(folder), ec)) refuse();
    entered.pop_back();
  }
  // Opened as walked, so a ".." needs no folder to exist that it leaves again.
  std::string walked = root;
  for (std::size_t i = 0; i < entered.size(); ++i) (walked += entered[i]) += i + 1 < entered.size() ? "/" : "";
  std::ifstream in(fs::path(walked), std::ios::binary);
  if (!in) throw std::runtime_error("cannot open Lua file " + path);
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("cannot read Lua file " + path);
  return bytes;
}

std::optional<QelResManager::Bytes> QelResManager::GetLuaCode(std::string_view address) {
  if (!QelUtils::IsEditor()) {
    const auto it = preloadedAssetDict.find(address);
    if (it == preloadedAssetDict.end()) return std::nullopt;
    const auto text = it->second.As<engine::TextAsset>();
    if (!text) return std::nullopt;
    return Bytes(text->Bytes().begin(), text->Bytes().end());
  }
  if (const auto it = luaCodeDict.find(address); it != luaCodeDict.end()) return it->second;
  const std::string relative = std::string(address) + ".lua";
  engine::Log::Info("加载Lua代码: " + ProjectFolderPath() + relative);
  Bytes bytes = ReadContentFile(ProjectFolderOnDisk(), relative);
  luaCodeDict.emplace(std::string(address), bytes);
  return bytes;
}

std::optional<QelResManager::Bytes> QelResManager::LoadLuaCode(std::string_view path) {
  if (!QelUtils::IsEditor()) return std::nullopt;
  const std::string relative = std::string(path) + ".lua";
  engine::Log::Info("Editor Load Lua: " + ProjectFolderPath() + "LuaScripts/" + relative);
  return ReadContentFile(ProjectFolderOnDisk() + "LuaScripts/", relative);
}

void QelResManager::SetFailed(std::string_view address) {
  if (!failedAddressDict.count(address)) failedAddressDict.emplace(std::string(address), 0);
}

bool QelResManager::IsFailed(std::string_view address) const { return failedAddressDict.count(address) > 0; }

}  // namespace qel
