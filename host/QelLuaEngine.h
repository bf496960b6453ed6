// The Lua host: one Lua environment for the whole run, made when the scene
// "Starter" adopts this component. It installs the module loader ("a.b" loads
// the text asset "LuaScripts/a/b" through the bundle index), runs "Main", reads
// the full-collection period from "config.lua.gc_time" and calls the Lua hooks
// OnMonoUpdate and OnMonoLateUpdate every frame.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/QelSingleton.h"
#include "host/ComponentType.h"
#include "platform/engine/Ui.h"
#include "platform/lua/LuaEnv.h"

namespace qel {

class QelLuaEngine : public QelSingleton<QelLuaEngine> {
 public:
  // The period used when "config.lua.gc_time" cannot be read.
  static constexpr float kFallbackGcTime = 60.0f;

  // The component kind a ComponentType number names, or null.
  static const ComponentKind* kComponentTypes(int value) { return ComponentTypes::Find(value); }

  // Runs Lua source under `chunkName` in `env`; false after logging the error
  // (a null chunk counts as an error).
  bool DoStringWithException(const std::optional<std::vector<std::uint8_t>>& chunk, const std::string& chunkName,
                             const lua::LuaTable& env);
  // The module loader: "." becomes "/" in `filepath`, then the bundle index is asked.
  std::optional<std::vector<std::uint8_t>> CustomLuaLoader(std::string& filepath);

  template <class T>
  void GetLuaFunction(const std::string& name, T& func) {
    func = _lua ? _lua->GetGlobal<T>(name) : T{};
  }
  template <class T>
  T GetValue(const std::string& name) {
    return _lua ? _lua->GetGlobal<T>(name) : T{};
  }

  // The development memory line (figures refreshed every 60th frame).
  std::string GetLuaMemory();
  // True before any engine started and after its object was destroyed.
  static bool IsNull();
  void Release() {}

  lua::LuaEnv* Lua() const { return _lua.get(); }
  float GcTime() const { return _gcTime; }
  int FullCollections() const { return _fullCollections; }

  // "1,234.50": two decimals and digit grouping, the same on every device.
  static std::string FormatN2(float v);

 protected:
  void InitOnCreate() override;
  void OnFrame() override;
  void OnLateFrame() override;

 private:
  static inline engine::Ref<QelLuaEngine> _inst;
  std::unique_ptr<lua::LuaEnv> _lua;
  std::function<void()> onMonoUpdate;
  std::function<void()> onMonoLateUpdate;
  float _lastGCTime = 0;
  float _gcTime = 0;
  int _fullCollections = 0;
  float total = 0, used = 0, unused = 0, heap = 0, heap_used = 0, lua = 0;
};

// Shows the memory line in a text component, in development builds only.
class LuaMemoryDebuger : public engine::Component {
 public:
  engine::Ref<engine::Text> mText;

 protected:
  void OnCreated() override;
  void OnFrame() override;
};

}  // namespace qel
