// The loader of content by address, as one persistent service: one asset at an
// address (at once or as a task), or every asset at an address with a callback
// for each. An address whose request raised an error is remembered for the run
// and answered with null from then on without asking the facility again. In
// the editor it also reads Lua source files from beside the project's data
// folder, never from outside that folder. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/QelSingleton.h"
#include "platform/address/AddressFacility.h"
#include "platform/engine/Assets.h"
#include "platform/engine/Log.h"
#include "platform/engine/Object.h"
#include "platform/engine/Task.h"

namespace qel {

// Addresses to load in advance; nothing reads it yet.
struct PreloadConfig {
  std::vector<std::string> preloadAddresses;
};

class QelResManager : public QelSingleton<QelResManager> {
 public:
  using Bytes = std::vector<std::uint8_t>;

  // Assets loaded in advance, by address; nothing fills it yet.
  std::map<std::string, engine::Ref<engine::Object>, std::less<>> preloadedAssetDict;
  // Lua source read in the editor, by address; never read again during the run.
  std::map<std::string, Bytes, std::less<>> luaCodeDict;
  // Addresses whose request raised an error; used as a set (the value is 0).
  std::map<std::string, std::int32_t, std::less<>> failedAddressDict;

  // The asset at the address, or null (nothing there, or the request failed).
  template <class T>
  engine::Ref<T> LoadAsset(std::string_view address);
  // The same as a task that completes on the main thread and never fails.
  template <class T>
  engine::Task<engine::Ref<T>> LoadAssetAsync(std::string address);
  // Every asset at the address, each handed to `callback` on the main thread
  // (in a later frame), null for one that cannot be loaded and once when
  // nothing is there; `callback` gets null at once for a failed address.
  template <class T>
  void LoadAssetAsync(std::string_view address, std::function<void(engine::Ref<T>)> callback);
  // The same request without the failed-address handling: a start error
  // reaches the caller.
  template <class T>
  void LoadAssetAsyncCallback(std::string_view address, std::function<void(engine::Ref<T>)> callback);
  // The raw bytes of the text asset at the address, or nothing.
  engine::Task<std::optional<Bytes>> LoadBytesAsync(std::string address);

  engine::Ref<engine::Object> GetAsset(std::string_view assetAddress) const;
  // Lua source by address: from the preloaded table outside the editor, from
  // "<data folder>/../<address>.lua" (cached) inside it. Throws when the
  // editor file is missing or unreadable, and std::invalid_argument when the
  // address leaves the project folder through "..".
  std::optional<Bytes> GetLuaCode(std::string_view address);
  // Lua source of a module in the editor, "<data folder>/../LuaScripts/<path>.lua",
  // read on every call; nothing outside the editor. Throws like GetLuaCode,
  // for a path that leaves the LuaScripts folder.
  std::optional<Bytes> LoadLuaCode(std::string_view path);

  void SetFailed(std::string_view address);
  bool IsFailed(std::string_view address) const;
  void Test() {}

 private:
  // Reads "<root><relative>" for a development-mode name, refusing a name
  // whose ".." segments leave `root` (symbolic links inside it stay usable).
  static Bytes ReadContentFile(const std::string& root, std::string_view relative);
};

template <class T>
engine::Ref<T> QelResManager::LoadAsset(std::string_view address) {
  if (IsFailed(address)) return {};
  try {
    auto op = address::AddressFacility::Instance().LoadAssetAsync<T>(address);
    return op.WaitForCompletion();
  } catch (...) {
    SetFailed(address);
    return {};
  }
}

template <class T>
engine::Task<engine::Ref<T>> QelResManager::LoadAssetAsync(std::string address) {
  if (IsFailed(address)) return engine::Task<engine::Ref<T>>::FromResult(engine::Ref<T>());
  engine::Task<engine::Ref<T>> load;
  try {
    load = address::AddressFacility::Instance().LoadAssetAsync<T>(address).GetTask();
  } catch (...) {
    SetFailed(address);
    return engine::Task<engine::Ref<T>>::FromResult(engine::Ref<T>());
  }
  engine::TaskCompletionSource<engine::Ref<T>> result;
  // The reference keeps the instance while the load runs, even past an engine reset.
  load.Then([result, self = engine::RefOf(this), address](const engine::Task<engine::Ref<T>>& done) {
    if (done.Error()) {
      self.GetRaw()->SetFailed(address);
      result.TrySetResult(engine::Ref<T>());
    } else {
      result.TrySetResult(done.Result());
    }
  });
  return result.GetTask();
}

template <class T>
void QelResManager::LoadAssetAsync(std::string_view address, std::function<void(engine::Ref<T>)> callback) {
  if (IsFailed(address)) {
    if (callback) callback(engine::Ref<T>());
    return;
  }
  try {
    address::AddressFacility::Instance().LoadAssetsAsync<T>(address, callback);
  } catch (...) {
    SetFailed(address);
    if (callback) callback(engine::Ref<T>());
  }
}

template <class T>
void QelResManager::LoadAssetAsyncCallback(std::string_view address, std::function<void(engine::Ref<T>)> callback) {
  const std::string description = callback ? "Action<" + ShortTypeName(typeid(T)) + ">" : "null";
  engine::Log::Info("异步加载资源: " + std::string(address) + ", " + description);
  address::AddressFacility::Instance().LoadAssetsAsync<T>(address, std::move(callback));
}

}  // namespace qel
