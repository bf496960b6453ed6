// The engine kinds a game's Lua expects, registered with one Lua environment:
// value kinds (vectors, quaternion, colours), frame time, maths, transform,
// scene objects and components, log, text assets, preferences, resources, the
// integer list, the UI kinds, typewriter text, layout groups and animation.
// Value kinds travel as small userdata holding the value itself: copied in and
// out of C++, never aliasing engine state, and made without a C++ allocation.
// Include this header wherever a value kind crosses to Lua, so every such
// crossing uses the conversions below.
#pragma once

#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>

#include "platform/engine/Math.h"
#include "platform/lua/LuaEnv.h"

namespace qel {

// Registers every engine kind with `env`. Called by RegisterSystemBindings.
void RegisterEngineLuaBindings(lua::LuaEnv& env);

namespace luavalue {

// The tag of a value userdata: this magic with the kind's id in the low byte.
inline constexpr std::uint32_t kMagic = 0x51764c00u;

template <class V>
struct Kind;
template <>
struct Kind<engine::Vec2> {
  static constexpr std::uint32_t kId = 1;
  static constexpr const char* kName = "Vec2";
};
template <>
struct Kind<engine::Vec3> {
  static constexpr std::uint32_t kId = 2;
  static constexpr const char* kName = "Vec3";
};
template <>
struct Kind<engine::Vec4> {
  static constexpr std::uint32_t kId = 3;
  static constexpr const char* kName = "Vec4";
};
template <>
struct Kind<engine::Quat> {
  static constexpr std::uint32_t kId = 4;
  static constexpr const char* kName = "Quat";
};
template <>
struct Kind<engine::Color> {
  static constexpr std::uint32_t kId = 5;
  static constexpr const char* kName = "Color";
};
template <>
struct Kind<engine::Color8> {
  static constexpr std::uint32_t kId = 6;
  static constexpr const char* kName = "Color8";
};

// The userdata: a tag, then the value (kept small: Lua allocates one per value).
template <class V>
struct Cell {
  std::uint32_t tag;
  V value;
};

// The registry key of the kind's metatable (a light userdata).
template <class V>
inline const char kMetatableKey = 0;

template <class V>
[[gnu::always_inline]] inline V* At(lua_State* L, int idx) {
  auto* c = static_cast<Cell<V>*>(lua_touserdata(L, idx));
  if (c && lua_rawlen(L, idx) == sizeof(Cell<V>) && c->tag == (kMagic | Kind<V>::kId)) [[likely]]
    return &c->value;
  return nullptr;
}

template <class V>
[[gnu::always_inline]] inline void Push(lua_State* L, const V& v) {
  auto* c = static_cast<Cell<V>*>(lua_newuserdatauv(L, sizeof(Cell<V>), 0));
  c->tag = kMagic | Kind<V>::kId;
  new (&c->value) V(v);
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kMetatableKey<V>);
  lua_setmetatable(L, -2);
}

// The name of the value at `idx` for messages: a value kind's or Lua's.
std::string TypeName(lua_State* L, int idx);

template <class V>
[[noreturn]] void ThrowExpected(lua_State* L, int idx) {
  throw lua::ConversionError(std::string(Kind<V>::kName) + " expected, got " +
                             (lua_isnone(L, idx) ? std::string("no value") : TypeName(L, idx)));
}

// The value in place (for methods that change it), as a parameter type.
template <class V>
struct InPlace {
  V* p;
};

// Any value, ignored (the class table a constructor is called on).
struct Ignored {};

}  // namespace luavalue

}  // namespace qel

namespace qel::lua {

template <class V>
struct ValueStack {
  static void Push(lua_State* L, const V& v) { luavalue::Push(L, v); }
  static V Get(lua_State* L, int idx) {
    if (V* p = luavalue::At<V>(L, idx)) [[likely]]
      return *p;
    luavalue::ThrowExpected<V>(L, idx);
  }
  static bool Is(lua_State* L, int idx) { return luavalue::At<V>(L, idx) != nullptr; }
};

template <>
struct Stack<engine::Vec2> : ValueStack<engine::Vec2> {};
template <>
struct Stack<engine::Vec3> : ValueStack<engine::Vec3> {};
template <>
struct Stack<engine::Vec4> : ValueStack<engine::Vec4> {};
template <>
struct Stack<engine::Quat> : ValueStack<engine::Quat> {};
template <>
struct Stack<engine::Color> : ValueStack<engine::Color> {};
template <>
struct Stack<engine::Color8> : ValueStack<engine::Color8> {};

template <class V>
struct Stack<luavalue::InPlace<V>> {
  static luavalue::InPlace<V> Get(lua_State* L, int idx) {
    if (V* p = luavalue::At<V>(L, idx)) return {p};
    luavalue::ThrowExpected<V>(L, idx);
  }
  static bool Is(lua_State* L, int idx) { return luavalue::At<V>(L, idx) != nullptr; }
};

template <>
struct Stack<luavalue::Ignored> {
  static luavalue::Ignored Get(lua_State*, int) { return {}; }
  static bool Is(lua_State*, int) { return true; }
};

}  // namespace qel::lua
