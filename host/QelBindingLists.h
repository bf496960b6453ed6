// The Lua boundary: the types prepared for calls from Lua, the callback
// signatures a Lua function converts to, and the members that must stay out of
// reach; plus the registration of the system's classes with a Lua environment.
// Higher layers add their own registrations through AddLuaRegistration.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/SceneObject.h"
#include "platform/engine/Ui.h"
#include "platform/lua/LuaEnv.h"

namespace qel {

// The callable types the binding converts a Lua function into, in list order.
namespace luacb {
using Action = std::function<void()>;
using DoubleBinary = std::function<double(double, double)>;
using StringAction = std::function<void(const std::optional<std::string>&)>;
using DoubleAction = std::function<void(double)>;
using IntAction = std::function<void(std::int32_t)>;
using BoolAction = std::function<void(bool)>;
using FloatAction = std::function<void(float)>;
using IntSceneObjectAction = std::function<void(int, const engine::Ref<engine::SceneObject>&)>;
using UiEventAction = engine::Button::Listener;
using Iterator = lua::LuaIterator;
}  // namespace luacb

class QelBindingLists {
 public:
  // Type names as this host knows them (engine kinds carry our stand-in names).
  static const std::vector<std::string>& PreBoundTypes();
  // Readable signatures of the callback types above, in the same order.
  static const std::vector<std::string>& CallbackDelegates();
  // {type, member[, parameter types...]}; duplicates are kept as listed.
  static const std::vector<std::vector<std::string>>& BindingExclusions();
  // True when `member` of `type` is listed (any overload).
  static bool IsExcluded(std::string_view type, std::string_view member);
};

using LuaRegistration = std::function<void(lua::LuaEnv&)>;

// Adds a registration run by RegisterSystemBindings after the host's own; the
// same key twice replaces the earlier one, so repeated static set-up is harmless.
void AddLuaRegistration(std::string key, LuaRegistration registration);

// Registers the classes of the host and the layers below, then every added
// registration, then removes any listed member that a registration exposed.
void RegisterSystemBindings(lua::LuaEnv& env);

}  // namespace qel
