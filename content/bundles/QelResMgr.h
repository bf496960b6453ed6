// The loader of assets and Lua code from the installed bundles, as one
// persistent service. Its first access builds the bundle agent, which reads the
// platform manifest and the bundle index before Inst() returns; every load
// after that is synchronous, and every failure is logged and answered with null.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/QelSingleton.h"
#include "platform/engine/Object.h"
#include "platform/engine/SceneObject.h"

namespace qel {

// A source of assets and Lua code.
class IQelResAgent {
 public:
  virtual ~IQelResAgent() = default;
  // Returns when the agent can serve loads.
  virtual void Init() = 0;
  // The asset at `path` whatever its kind, or null.
  virtual engine::Ref<engine::Object> LoadAsset(std::string_view path) = 0;
  // The asset at `path` as a T; null when absent, destroyed or of another kind.
  template <class T>
  engine::Ref<T> LoadAsset(std::string_view path) {
    return LoadAsset(path).template As<T>();
  }
  // The bytes of the Lua code of a module path, or nothing.
  virtual std::optional<std::vector<std::uint8_t>> LoadLuaCode(std::string_view path) = 0;
};

class QelResMgr : public QelSingleton<QelResMgr> {
 public:
  // The agent every load goes to; made by InitOnCreate and kept for the run.
  std::unique_ptr<IQelResAgent> resAgent;
  // Visible to the Lua code; nothing reads it.
  bool DEBUG_BUNDLE = false;

  template <class T>
  engine::Ref<T> LoadAsset(std::string_view path) {
    return resAgent ? resAgent->LoadAsset<T>(path) : engine::Ref<T>();
  }
  // LoadAsset, then the callback (when given) once with the result, null included.
  template <class T>
  void LoadAssetSyncCallback(std::string_view path, const std::function<void(engine::Ref<T>)>& callback) {
    auto asset = LoadAsset<T>(path);
    if (callback) callback(asset);
  }
  // A new copy of the template at `path`; null, with nothing copied, when it cannot be loaded.
  engine::Ref<engine::SceneObject> Instantiate(std::string_view path);
  std::optional<std::vector<std::uint8_t>> LoadLuaCode(std::string_view path);

 protected:
  void InitOnCreate() override;
};

}  // namespace qel
