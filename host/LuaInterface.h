// The stateless helpers the Lua code calls: component lookup by ComponentType
// number, null tests that see destroyed objects, platform constants, strings in
// the save file, JSON requests with a callback, opening an address, one-shot
// sounds and the device id. RegisterLuaFacingHelpers makes them callable from
// Lua; a failure inside one is raised in the calling Lua code as a Lua error.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/QelHttpNetClient.h"
#include "host/ComponentType.h"
#include "platform/engine/Assets.h"
#include "platform/engine/Math.h"
#include "platform/engine/Object.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/Ui.h"
#include "platform/lua/LuaEnv.h"

namespace qel {

class LuaInterface {
 public:
  // Platform of the build: the headless player stands in for a phone through
  // the device's platform setting.
  static bool IsiOS();
  static bool IsAndroid();

  // `obj` is a scene object or a component (its scene object is searched).
  // A number without a kind gives null before `obj` is looked at; otherwise a
  // null, destroyed or other kind of object throws std::invalid_argument.
  static engine::Ref<engine::Component> GetComponent(const engine::Ref<engine::Object>& obj, ComponentType e_type);
  // The object, then its parents upward (active objects only).
  static engine::Ref<engine::Component> GetComponentInParent(const engine::Ref<engine::Object>& obj,
                                                             ComponentType e_type);
  // The object, then its descendants depth first (active objects only).
  static engine::Ref<engine::Component> GetComponentInChildren(const engine::Ref<engine::Object>& obj,
                                                               ComponentType e_type);
  // Every match in the object and its active descendants; nothing (null) for
  // a number without a kind, an empty list when the kind has no match.
  static std::optional<std::vector<engine::Ref<engine::Component>>> GetComponentsInChildren(
      const engine::Ref<engine::Object>& obj, ComponentType e_type);

  static bool IsNull(const engine::Ref<engine::Object>& obj) { return !obj; }
  static bool IsNotNull(const engine::Ref<engine::Object>& obj) { return !IsNull(obj); }

  // The integer of an enumeration value; 0 for any other value.
  template <class T>
  static int ToInt(const T& value) {
    if constexpr (std::is_enum_v<T>)
      return static_cast<int>(static_cast<std::int32_t>(value));
    else
      return 0;
  }
  // Without leading and trailing Unicode white space (ASCII, NBSP, the
  // ideographic space...). Malformed UTF-8 is left as it is.
  static std::string Trim(std::string_view text);

  // The answer of the app-tracking holder. The holder lives in a layer above
  // the host, so that layer installs its query; until then the answer is the
  // one the headless holder gives, false.
  static bool IsAllowAppTracking();
  static void SetAppTrackingQuery(std::function<bool()> query);

  static void SaveString(std::string_view key, const std::string& value);
  // Null when the key is absent or the read fails (both logged by the save file).
  static std::optional<std::string> LoadString(std::string_view key);
  static void RemoveString(std::string_view key);

  static void GetJsonAsync(std::optional<std::string> url, QelHttpNetClient::TextCallback callback);
  static void PostJsonAsync(std::optional<std::string> url, std::optional<std::string> jsonStr,
                            QelHttpNetClient::TextCallback callback);

  static void OpenURL(std::string_view url);
  // Loads the clip at `audioPath` through the bundle index and plays it once
  // at the world origin; nothing plays when no clip comes back.
  static void PlayAudio(std::string_view audioPath);
  static std::string GetUID();
};

// A sound played once: a root object "One shot audio" at the play position
// holding the clip, removed when the clip's length of real time has passed.
class OneShotAudio : public engine::AudioSource {
 public:
  static constexpr const char* kObjectName = "One shot audio";
  engine::Ref<engine::AudioClip> clip;

  static engine::Ref<OneShotAudio> PlayClipAtPoint(const engine::Ref<engine::AudioClip>& clip,
                                                   const engine::Vec3& position);

 protected:
  void OnCreated() override;
};

// An enumeration value as Lua sees it: a typed box, so Lua code (and ToInt)
// can tell it from a plain number. Each named value is one box.
struct LuaEnumValue {
  std::string enumName;
  std::string name;  // empty for a number converted without a name
  std::int64_t value = 0;
};

// A value of the registered enumeration `enumName` to hand to Lua as its box.
struct LuaEnumRef {
  std::string enumName;
  std::int64_t value = 0;
};

// Registers, under global `enumName`, a table of one box per value and
// `IntToEnum(n)`, which gives the named box or a new unnamed one. tostring of
// a box gives its name (its number when it has none).
void RegisterLuaEnum(lua::LuaEnv& env, const std::string& enumName,
                     const std::vector<std::pair<std::string, std::int64_t>>& values);

// Pushes the named box of `value` of the registered enumeration `enumName`,
// or a new unnamed box when the value has no name.
void PushLuaEnum(lua_State* L, std::string_view enumName, std::int64_t value);
// An enumeration argument: a number, or a box of `enumName` (any other box or
// value throws lua::ConversionError).
std::int64_t LuaEnumAt(lua_State* L, int idx, std::string_view enumName);
bool IsLuaEnumAt(lua_State* L, int idx, std::string_view enumName);

// The conversion of an enumeration E that Lua sees as boxes of the enumeration
// registered under `Name`: specialise lua::Stack<E> as deriving from this.
template <class E, const char* Name>
struct LuaEnumStack {
  static void Push(lua_State* L, E v) { PushLuaEnum(L, Name, static_cast<std::int64_t>(v)); }
  static E Get(lua_State* L, int idx) {
    const std::int64_t n = LuaEnumAt(L, idx, Name);
    using U = std::underlying_type_t<E>;
    if (!std::in_range<U>(n)) throw lua::ConversionError(std::string(Name) + " value out of range");
    return static_cast<E>(static_cast<U>(n));
  }
  static bool Is(lua_State* L, int idx) { return IsLuaEnumAt(L, idx, Name); }
};

// Makes LuaInterface, GameObjectLuaBridge, ComponentType and the engine kinds
// they hand out reachable from Lua in `env`. Called once when the host starts.
void RegisterLuaFacingHelpers(lua::LuaEnv& env);

}  // namespace qel

namespace qel::lua {

template <>
struct Stack<qel::LuaEnumRef> {
  static void Push(lua_State* L, const qel::LuaEnumRef& v) { qel::PushLuaEnum(L, v.enumName, v.value); }
  static bool Is(lua_State*, int) { return false; }
};

}  // namespace qel::lua
