/*
 * Builds the Lua face of the engine: small vector, quaternion and color values as raw userdata
 * with their own metatables, and boxed classes, enums and service tables for scene objects, UI,
 * layout and animation. For a value kind, control runs from the metatable's function to a Traits
 * specialization, which answers fields, computed properties and constants by name, and then to the
 * class table for methods. The hot metamethods try operands in place first and fall back to a
 * trampolined body that may throw. Component kinds come in as ComponentType values or numbers and
 * are resolved by Stack specializations before a bound function sees them. Registration runs once
 * per environment through RegisterEngineLuaBindings, and the direct component lookup is installed
 * only after the scene classes exist.
 */
#include "host/EngineLuaBindings.h"

#include <array>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <vector>

#include "host/ComponentType.h"
#include "host/LuaInterface.h"
#include "host/QelBindingLists.h"
#include "platform/engine/Assets.h"
#include "platform/engine/Device.h"
#include "platform/engine/Engine.h"
#include "platform/engine/IntList.h"
#include "platform/engine/Log.h"
#include "platform/engine/Ui.h"

namespace qel {

namespace e = qel::engine;
using luavalue::At;
using luavalue::Ignored;
using luavalue::InPlace;

namespace luavalue {

// Names the Lua value for error messages. A value kind is recognized by its header word: the upper
// 24 bits must equal kMagic and the low byte is the kind id. Everything else, including a tagged
// userdata with an id not listed here, falls through to the general type name. A new value kind
// needs its own case or messages will describe it generically.
std::string TypeName(lua_State* L, int idx) {
  if (lua_type(L, idx) == LUA_TUSERDATA) {
    auto* c = static_cast<const std::uint32_t*>(lua_touserdata(L, idx));
    // The length test has to come first: it stops the header from being read out of a userdata
    // block smaller than two 32-bit words.
    if (lua_rawlen(L, idx) >= 2 * sizeof(std::uint32_t) && (c[0] & ~0xffu) == kMagic) {
      switch (c[0] & 0xffu) {
        case Kind<e::Vec2>::kId: return Kind<e::Vec2>::kName;
        case Kind<e::Vec3>::kId: return Kind<e::Vec3>::kName;
        case Kind<e::Vec4>::kId: return Kind<e::Vec4>::kName;
        case Kind<e::Quat>::kId: return Kind<e::Quat>::kName;
        case Kind<e::Color>::kId: return Kind<e::Color>::kName;
        case Kind<e::Color8>::kId: return Kind<e::Color8>::kName;
        default: break;
      }
    }
  }
  return lua::TypeNameAt(L, idx);
}

}  // namespace luavalue

namespace {

// ---------------------------------------------------------------------------
// Value kinds: fields, computed properties and constants by name.

bool PushFloat(lua_State* L, float v) {
  // Returns true so that a Traits Get can push and report success in one return statement; the
  // caller then knows exactly one value was left on the stack.
  lua_pushnumber(L, static_cast<lua_Number>(v));
  return true;
}

// Reads a field value under Lua's own number coercion, so the text "1.5" is taken as 1.5 while a
// table or nil throws. The field name is passed in only for the message. The double is narrowed to
// float, so a script may read back a slightly different number than it wrote, such as 0.1.
float NumberAt(lua_State* L, int idx, std::string_view field) {
  int ok = 0;
  const lua_Number n = lua_tonumberx(L, idx, &ok);
  if (!ok) throw lua::ConversionError("field '" + std::string(field) + "' takes a number, got " + luavalue::TypeName(L, idx));
  return static_cast<float>(n);
}

// The per-kind knowledge behind the shared metamethods. Field or Channel returns a pointer to a
// named component or null; Get pushes one value and returns true, or pushes nothing and returns
// false; Constant fills `out` only on success; Format writes the text form. ValueIndex relies on
// that push rule when it goes on to the class table.
template <class V>
struct Traits;

// The field named by one letter of `names`, the letters in the order of `fields`.
template <std::size_t N>
float* LetterField(std::string_view k, std::string_view names, const std::array<float*, N>& fields) {
  // Names longer than one letter are never components, so "xy" or "normalized" leaves here at once
  // and the caller tries its computed properties.
  if (k.size() != 1) return nullptr;
  const std::size_t at = names.find(k[0]);
  // The letter's position is the index of the pointer: 'y' in "xyz" is at 1 and gives fields[1]. A
  // letter not found yields npos, the largest size_t, so the single comparison with N also covers
  // that case. The names text must hold N letters in the same order as the array.
  return at < N ? fields[at] : nullptr;
}

// "(a, b, ...)" with each value as %g.
void FormatFloats(char* buf, std::size_t n, std::initializer_list<float> values) {
  // Tracks the length the text would have, not only what fitted: snprintf returns the full length
  // even when it cuts the output. For {1, 2.5} the pieces are "(1", ", 2.5" and ")", which join to
  // "(1, 2.5)".
  std::size_t used = 0;
  const char* separator = "(";
  for (float f : values) {
    // After a cut, `used` may be past `n`, and `n - used` would then wrap around to a huge size.
    // Stopping here, and testing again before the closing bracket, keeps the writes inside the
    // buffer.
    if (used >= n) break;
    used += static_cast<std::size_t>(std::snprintf(buf + used, n - used, "%s%g", separator, f));
    separator = ", ";
  }
  if (used < n) std::snprintf(buf + used, n - used, ")");
}

template <>
struct Traits<e::Vec2> {
  static float* Field(e::Vec2& v, std::string_view k) { return LetterField(k, "xy", std::array{&v.x, &v.y}); }
  static bool Get(lua_State* L, const e::Vec2& v, std::string_view k) {
    // The const_cast lets reading share the lookup with writing. The pointer is only read here, so
    // the value passed as const stays unchanged.
    if (auto* f = Field(const_cast<e::Vec2&>(v), k)) return PushFloat(L, *f);
    if (k == "magnitude") return PushFloat(L, v.Length());
    if (k == "sqrMagnitude") return PushFloat(L, v.SqrLength());
    // The comma expression pushes the new vector and then yields true. The result is a separate
    // value, so reading `v.normalized` leaves `v` as it was; the Normalize method is the one that
    // changes it.
    if (k == "normalized") return luavalue::Push(L, v.Normalized()), true;
    return false;
  }
  // Serves reads such as Vec2.up, which gives (0, 1). `out` is a copy of the table entry, so the
  // static table itself never reaches a script.
  static bool Constant(std::string_view k, e::Vec2& out) {
    static const std::pair<std::string_view, e::Vec2> table[] = {
        {"zero", {0, 0}}, {"one", {1, 1}}, {"up", {0, 1}}, {"down", {0, -1}}, {"left", {-1, 0}}, {"right", {1, 0}}};
    for (auto& [name, v] : table)
      if (name == k) return out = v, true;
    return false;
  }
  static void Format(const e::Vec2& v, char* buf, std::size_t n) { FormatFloats(buf, n, {v.x, v.y}); }
};

template <>
struct Traits<e::Vec3> {
  // The same lookup is used by reads, writes and the fast index path, so a component added to the
  // letters here becomes readable and writable together.
  static float* Field(e::Vec3& v, std::string_view k) {
    return LetterField(k, "xyz", std::array{&v.x, &v.y, &v.z});
  }
  static bool Get(lua_State* L, const e::Vec3& v, std::string_view k) {
    if (auto* f = Field(const_cast<e::Vec3&>(v), k)) return PushFloat(L, *f);
    if (k == "magnitude") return PushFloat(L, v.Length());
    if (k == "sqrMagnitude") return PushFloat(L, v.SqrLength());
    if (k == "normalized") return luavalue::Push(L, v.Normalized()), true;
    return false;
  }
  // Fixes the axis convention scripts see: up is +y, right is +x and forward is +z. Scripts that
  // build directions from these names depend on the signs.
  static bool Constant(std::string_view k, e::Vec3& out) {
    static const std::pair<std::string_view, e::Vec3> table[] = {
        {"zero", {0, 0, 0}},  {"one", {1, 1, 1}},    {"up", {0, 1, 0}},      {"down", {0, -1, 0}},
        {"left", {-1, 0, 0}}, {"right", {1, 0, 0}},  {"forward", {0, 0, 1}}, {"back", {0, 0, -1}}};
    for (auto& [name, v] : table)
      if (name == k) return out = v, true;
    return false;
  }
  static void Format(const e::Vec3& v, char* buf, std::size_t n) { FormatFloats(buf, n, {v.x, v.y, v.z}); }
};

template <>
struct Traits<e::Vec4> {
  static float* Field(e::Vec4& v, std::string_view k) {
    return LetterField(k, "xyzw", std::array{&v.x, &v.y, &v.z, &v.w});
  }
  static bool Get(lua_State* L, const e::Vec4& v, std::string_view k) {
    if (auto* f = Field(const_cast<e::Vec4&>(v), k)) return PushFloat(L, *f);
    if (k == "magnitude") return PushFloat(L, v.Length());
    if (k == "normalized") return luavalue::Push(L, v.Normalized()), true;
    return false;
  }
  static bool Constant(std::string_view k, e::Vec4& out) {
    if (k == "zero") return out = {0, 0, 0, 0}, true;
    if (k == "one") return out = {1, 1, 1, 1}, true;
    return false;
  }
  static void Format(const e::Vec4& v, char* buf, std::size_t n) { FormatFloats(buf, n, {v.x, v.y, v.z, v.w}); }
};

// Components are raw quaternion parts, not angles. The angle view is the computed `eulerAngles`,
// which is a Vec3 in Get and has its own writable branch in SetField, because no stored float
// stands behind it.
template <>
struct Traits<e::Quat> {
  static float* Field(e::Quat& v, std::string_view k) {
    return LetterField(k, "xyzw", std::array{&v.x, &v.y, &v.z, &v.w});
  }
  static bool Get(lua_State* L, const e::Quat& v, std::string_view k) {
    if (auto* f = Field(const_cast<e::Quat&>(v), k)) return PushFloat(L, *f);
    if (k == "eulerAngles") return luavalue::Push(L, v.EulerAngles()), true;
    if (k == "normalized") return luavalue::Push(L, v.Normalized()), true;
    return false;
  }
  // The only named constant is the identity rotation, which is also what the constructor gives
  // when it is called without arguments.
  static bool Constant(std::string_view k, e::Quat& out) {
    if (k == "identity") return out = e::Quat::Identity(), true;
    return false;
  }
  static void Format(const e::Quat& v, char* buf, std::size_t n) { FormatFloats(buf, n, {v.x, v.y, v.z, v.w}); }
};

template <>
struct Traits<e::Color> {
  static float* Field(e::Color& v, std::string_view k) {
    return LetterField(k, "rgba", std::array{&v.r, &v.g, &v.b, &v.a});
  }
  // A color has no computed properties, so a key that is not one of r, g, b, a goes straight on to
  // the class table, where ToColor8 and Lerp are found.
  static bool Get(lua_State* L, const e::Color& v, std::string_view k) {
    if (auto* f = Field(const_cast<e::Color&>(v), k)) return PushFloat(L, *f);
    return false;
  }
  static bool Constant(std::string_view k, e::Color& out) {
    static const std::pair<std::string_view, e::Color> table[] = {
        {"white", {1, 1, 1, 1}},   {"black", {0, 0, 0, 1}}, {"red", {1, 0, 0, 1}},     {"green", {0, 1, 0, 1}},
        {"blue", {0, 0, 1, 1}},    {"clear", {0, 0, 0, 0}}, {"gray", {0.5f, 0.5f, 0.5f, 1}},
        {"yellow", {1, 1, 0, 1}},  {"cyan", {0, 1, 1, 1}},  {"magenta", {1, 0, 1, 1}}};
    for (auto& [name, v] : table)
      if (name == k) return out = v, true;
    return false;
  }
  static void Format(const e::Color& v, char* buf, std::size_t n) { FormatFloats(buf, n, {v.r, v.g, v.b, v.a}); }
};

template <>
struct Traits<e::Color8> {
  // Takes the place of Field in the other kinds, because the channels are bytes and a float
  // pointer could not refer to them. Code shared between kinds therefore has to branch on Color8
  // at compile time, as SetField and FastIndex do.
  static std::uint8_t* Channel(e::Color8& v, std::string_view k) {
    if (k.size() != 1) return nullptr;
    switch (k[0]) {
      case 'r': return &v.r;
      case 'g': return &v.g;
      case 'b': return &v.b;
      case 'a': return &v.a;
      default: return nullptr;
    }
  }
  static bool Get(lua_State* L, const e::Color8& v, std::string_view k) {
    if (auto* c = Channel(const_cast<e::Color8&>(v), k)) {
      // Pushes an integer rather than a float, so a script reads 255 and not 255.0.
      lua_pushinteger(L, *c);
      return true;
    }
    return false;
  }
  static bool Constant(std::string_view k, e::Color8& out) {
    if (k == "white") return out = {255, 255, 255, 255}, true;
    if (k == "black") return out = {0, 0, 0, 255}, true;
    if (k == "clear") return out = {0, 0, 0, 0}, true;
    return false;
  }
  static void Format(const e::Color8& v, char* buf, std::size_t n) {
    std::snprintf(buf, n, "(%d, %d, %d, %d)", v.r, v.g, v.b, v.a);
  }
};

// Writes one named component in place. It returns false when the kind has no such writable name
// and throws when the name is right but the value is not, so a script gets a different message for
// a misspelled field than for a wrong value. Computed properties such as `magnitude` return false
// here, as only stored components and a quaternion's `eulerAngles` can be set.
template <class V>
bool SetField(lua_State* L, V& v, std::string_view k, int idx) {
  if constexpr (std::is_same_v<V, e::Color8>) {
    auto* c = Traits<V>::Channel(v, k);
    if (!c) return false;
    int ok = 0;
    const lua_Integer n = lua_tointegerx(L, idx, &ok);
    // Out-of-range numbers are refused instead of wrapped: 256 would otherwise be stored as 0 and
    // -1 as 255. An integral float such as 12.0 converts and is accepted, while 12.5 does not and
    // throws. Nothing is stored until the check has passed.
    if (!ok || n < 0 || n > 255)
      throw lua::ConversionError("field '" + std::string(k) + "' takes an integer 0..255, got " + luavalue::TypeName(L, idx));
    *c = static_cast<std::uint8_t>(n);
    return true;
  } else {
    float* f = Traits<V>::Field(v, k);
    if (!f) {
      // Assigning `q.eulerAngles` replaces all four components with the rotation built from the
      // given Vec3. The conversion of the argument happens first, so a wrong type leaves the
      // quaternion as it was.
      if constexpr (std::is_same_v<V, e::Quat>) {
        if (k == "eulerAngles") {
          v = e::Quat::Euler(lua::Stack<e::Vec3>::Get(L, idx));
          return true;
        }
      }
      return false;
    }
    *f = NumberAt(L, idx, k);
    return true;
  }
}

std::string_view KeyAt(lua_State* L, int idx) {
  // Only real strings are accepted. lua_tolstring turns a number into a string in its stack slot,
  // which would change the key that ValueIndex later uses for its raw lookup. The view returned
  // points into Lua's own string and holds only while that string stays on the stack. An empty
  // view means either no text key or an empty one, and callers treat both as no field.
  if (lua_type(L, idx) != LUA_TSTRING) return {};
  std::size_t n = 0;
  const char* s = lua_tolstring(L, idx, &n);
  return {s, n};
}

// value.key: a field or computed property, else a member of the class table
// (upvalue 1), so value:Method(...) finds Class.Method.
template <class V>
int ValueIndex(lua_State* L) {
  // Field names win over class members of the same name, because the class table is consulted only
  // after Get has answered false.
  if (V* self = At<V>(L, 1)) {
    const std::string_view k = KeyAt(L, 2);
    if (!k.empty() && Traits<V>::Get(L, *self, k)) return 1;
  }
  // lua_rawget takes the key from the top of the stack, so the stack is cut back to the value and
  // its key first.
  lua_settop(L, 2);
  // The lookup is raw, so the class table's own __index is not run. A constant is therefore found
  // as Vec3.up but not through a value: `v.up` is nil.
  lua_rawget(L, lua_upvalueindex(1));
  return 1;
}

// Handles `v.x = n` by changing the userdata itself, so every variable holding the same value sees
// the change. A wrong receiver, a key that is not text and an unknown name share one error; for a
// key that is not text the message gives its type instead of its name.
template <class V>
int ValueNewIndex(lua_State* L) {
  V* self = At<V>(L, 1);
  const std::string_view k = KeyAt(L, 2);
  if (!self || k.empty() || !SetField(L, *self, k, 3))
    throw lua::BindingError(std::string(luavalue::Kind<V>::kName) + " has no field '" +
                            (k.empty() ? luavalue::TypeName(L, 2) : std::string(k)) + "' to set");
  return 0;
}

// Class.constant: a fresh value each time, so no script can change a constant.
template <class V>
int ValueConstant(lua_State* L) {
  // Runs as the __index of the class table's metatable, so Lua gets here only for names the class
  // table lacks; functions such as Clone are found before it. An unknown name gives nil, as a
  // plain table would.
  V v{};
  const std::string_view k = KeyAt(L, 2);
  if (!k.empty() && Traits<V>::Constant(k, v)) {
    luavalue::Push(L, v);
    return 1;
  }
  lua_pushnil(L);
  return 1;
}

template <class V>
int ValueToString(lua_State* L) {
  // The buffer is ample: %g writes at most about 12 characters for a float, as in -3.40282e+38, so
  // four of them with separators and brackets take 4 * 12 + 3 * 2 + 2 = 56. The longest Color8
  // text is 20.
  char buf[128];
  Traits<V>::Format(lua::Stack<V>::Get(L, 1), buf, sizeof buf);
  lua_pushstring(L, buf);
  return 1;
}

template <class V>
int ValueEq(lua_State* L) {
  // Compares by components, so two separate userdata holding the same numbers are equal in Lua.
  // Operands of different kinds compare as false and raise no error, because the one that is not a
  // V comes back null.
  const V* a = At<V>(L, 1);
  const V* b = At<V>(L, 2);
  lua_pushboolean(L, a && b && *a == *b);
  return 1;
}

// The checked form of the sum. Stack<V>::Get throws for an operand of another kind, and the
// trampoline turns that into a Lua error, so `v + 1` fails with a message instead of being read as
// a vector. FastAdd comes here only when one operand is not a V.
template <class V>
int ValueAdd(lua_State* L) {
  luavalue::Push(L, lua::Stack<V>::Get(L, 1) + lua::Stack<V>::Get(L, 2));
  return 1;
}
template <class V>
int ValueSub(lua_State* L) {
  luavalue::Push(L, lua::Stack<V>::Get(L, 1) - lua::Stack<V>::Get(L, 2));
  return 1;
}
// Lua passes the operand of a unary minus twice, so only the first argument is read.
template <class V>
int ValueUnm(lua_State* L) {
  luavalue::Push(L, -lua::Stack<V>::Get(L, 1));
  return 1;
}
// Division is by a number on the right only. Vector by vector, or a number divided by a vector,
// fails in one of the two conversions.
template <class V>
int ValueDiv(lua_State* L) {
  luavalue::Push(L, lua::Stack<V>::Get(L, 1) / lua::Stack<float>::Get(L, 2));
  return 1;
}

// Multiplies matching components: (1, 2) and (3, 4) give (3, 8). Only the four kinds named here
// have a branch that returns, so another kind must get its own branch before it is used with
// ValueMul or Scale.
template <class V>
V Componentwise(const V& a, const V& b) {
  if constexpr (std::is_same_v<V, e::Vec2>) return {a.x * b.x, a.y * b.y};
  if constexpr (std::is_same_v<V, e::Vec3>) return {a.x * b.x, a.y * b.y, a.z * b.z};
  if constexpr (std::is_same_v<V, e::Vec4>) return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w};
  if constexpr (std::is_same_v<V, e::Color>) return a * b;
}

// v * n, n * v, and v * v component by component.
template <class V>
int ValueMul(lua_State* L) {
  if (const V* a = At<V>(L, 1)) {
    // Tests the actual type, not whether the value converts, so a numeric text on the right is
    // handled as a wrong operand rather than as a scale.
    if (lua_type(L, 2) == LUA_TNUMBER) {
      luavalue::Push(L, *a * static_cast<float>(lua_tonumber(L, 2)));
      return 1;
    }
    luavalue::Push(L, Componentwise(*a, lua::Stack<V>::Get(L, 2)));
    return 1;
  }
  // The left operand is not a V, so Lua chose this metamethod because of the right one. Scaling
  // gives the same result in either order, which lets `2 * v` be computed as `v * 2`.
  const V b = lua::Stack<V>::Get(L, 2);
  luavalue::Push(L, b * lua::Stack<float>::Get(L, 1));
  return 1;
}

// q * q composes; q * v turns the vector.
int QuatMul(lua_State* L) {
  // The left operand must be a quaternion, so `v * q` and `2 * q` are errors. The right one is
  // tried as a vector first; if it is not, it must convert to a quaternion or the call throws. The
  // result is a Vec3 in the first case and a Quat in the second.
  const e::Quat a = lua::Stack<e::Quat>::Get(L, 1);
  if (const e::Vec3* v = At<e::Vec3>(L, 2)) {
    luavalue::Push(L, a * *v);
    return 1;
  }
  luavalue::Push(L, a * lua::Stack<e::Quat>::Get(L, 2));
  return 1;
}

// The hot metamethods take their common case without the trampoline: with
// both operands in place nothing can throw (pushing a small userdata never
// raises: the allocator aborts rather than fail one) and no C++ object lives
// in the frame; anything else goes through the trampolined body, which raises
// the Lua error.
template <class V>
int FastAdd(lua_State* L) {
  // Both pointers lead into userdata that stay on the stack for the whole call, so they remain
  // valid while the result is pushed. Any code added before the fallback must keep to the
  // conditions stated above, since an exception here would have no trampoline to catch it.
  const V* a = At<V>(L, 1);
  const V* b = At<V>(L, 2);
  if (a && b) [[likely]] {
    luavalue::Push(L, *a + *b);
    return 1;
  }
  return lua::Trampoline<&ValueAdd<V>>(L);
}
template <class V>
int FastSub(lua_State* L) {
  const V* a = At<V>(L, 1);
  const V* b = At<V>(L, 2);
  if (a && b) [[likely]] {
    luavalue::Push(L, *a - *b);
    return 1;
  }
  return lua::Trampoline<&ValueSub<V>>(L);
}
template <class V>
int FastMul(lua_State* L) {
  const V* a = At<V>(L, 1);
  // Only `v * n` is taken directly. `n * v` has a number first and `v * v` has no number second,
  // so both go to ValueMul, which tells them apart again.
  if (a && lua_type(L, 2) == LUA_TNUMBER) [[likely]] {
    luavalue::Push(L, *a * static_cast<float>(lua_tonumber(L, 2)));
    return 1;
  }
  return lua::Trampoline<&ValueMul<V>>(L);
}
// value.x and friends.
template <class V>
int FastIndex(lua_State* L) {
  if (V* self = At<V>(L, 1)) [[likely]] {
    if (lua_type(L, 2) == LUA_TSTRING) {
      std::size_t n = 0;
      const char* s = lua_tolstring(L, 2, &n);
      // The short path is for one-letter names only. Computed properties and method names are
      // longer and go through ValueIndex, as does a single letter that names no component.
      if (n == 1) {
        // Color8 has no Field member, so this block must be removed at compile time for it; its
        // channels are read by ValueIndex.
        if constexpr (!std::is_same_v<V, e::Color8>) {
          if (float* f = Traits<V>::Field(*self, std::string_view(s, 1))) {
            lua_pushnumber(L, static_cast<lua_Number>(*f));
            return 1;
          }
        }
      }
    }
  }
  // The trampoline is called as an ordinary function, not through Lua, so the running closure is
  // still this one. That is why ValueIndex can read the class table from upvalue 1, and why this
  // function must always be pushed with that upvalue.
  return lua::Trampoline<&ValueIndex<V>>(L);
}

void SetRaw(lua_State* L, int table, const char* name, lua_CFunction fn) {
  // The index is made absolute before anything is pushed. With -1, as the class metatable is
  // passed below, the name pushed next would otherwise be taken for the table.
  table = lua_absindex(L, table);
  lua_pushstring(L, name);
  lua_pushcfunction(L, fn);
  lua_rawset(L, table);
}

// The class table, the value metatable and the constructor of kind V.
template <class V, class Ctor>
void OpenValueKind(lua::LuaEnv& env, Ctor ctor) {
  // Works with raw stack positions: the class table and then the value metatable are held by
  // absolute index, while the class table's own metatable is reached relative to the top. Every
  // table pushed here is popped again by the call that stores it, so the stack ends at the height
  // it started with.
  lua_State* L = env.State();
  const char* name = luavalue::Kind<V>::kName;
  lua_newtable(L);  // class table
  const int cls = lua_gettop(L);

  // This metatable makes the class table callable, so Vec3(1, 2, 3) builds a value, and answers
  // constants. Lua passes the called table as the first argument, which is why the constructors
  // begin with an Ignored parameter.
  lua_newtable(L);  // its metatable
  lua_pushliteral(L, "__call");
  lua::PushFunction(L, std::move(ctor));
  lua_rawset(L, -3);
  SetRaw(L, -1, "__index", &lua::Trampoline<&ValueConstant<V>>);
  // With __metatable set to false, getmetatable returns false and setmetatable raises an error, so
  // a script cannot swap the metatable out. The value metatable gets the same entry.
  lua_pushliteral(L, "__metatable");
  lua_pushboolean(L, 0);
  lua_rawset(L, -3);
  lua_setmetatable(L, cls);

  // Shared by all values of kind V. The functions set on it check their operands themselves,
  // because Lua may call them with the value on either side of an operator.
  lua_newtable(L);  // the values' metatable
  const int mt = lua_gettop(L);
  lua_pushliteral(L, "__name");
  lua_pushstring(L, name);
  lua_rawset(L, mt);
  lua_pushliteral(L, "__metatable");
  lua_pushboolean(L, 0);
  lua_rawset(L, mt);
  lua_pushliteral(L, "__index");
  // The class table becomes upvalue 1 of the index function. Functions registered on the class
  // after this point are still found from values, since the closure holds the table itself and not
  // a copy.
  lua_pushvalue(L, cls);
  lua_pushcclosure(L, &FastIndex<V>, 1);
  lua_rawset(L, mt);
  SetRaw(L, mt, "__newindex", &lua::Trampoline<&ValueNewIndex<V>>);
  SetRaw(L, mt, "__tostring", &lua::Trampoline<&ValueToString<V>>);
  SetRaw(L, mt, "__eq", &lua::Trampoline<&ValueEq<V>>);
  // Quat and Color8 get no component arithmetic, so adding two of them is a Lua error. The
  // condition also keeps the templates below from being instantiated for kinds whose C++ types
  // they do not fit.
  if constexpr (!std::is_same_v<V, e::Quat> && !std::is_same_v<V, e::Color8>) {
    SetRaw(L, mt, "__add", &FastAdd<V>);
    SetRaw(L, mt, "__sub", &FastSub<V>);
    SetRaw(L, mt, "__mul", &FastMul<V>);
    SetRaw(L, mt, "__div", &lua::Trampoline<&ValueDiv<V>>);
  }
  // Color has sums and products but no unary minus, so it is excluded here in addition to the
  // kinds excluded above.
  if constexpr (!std::is_same_v<V, e::Quat> && !std::is_same_v<V, e::Color8> && !std::is_same_v<V, e::Color>)
    SetRaw(L, mt, "__unm", &lua::Trampoline<&ValueUnm<V>>);
  if constexpr (std::is_same_v<V, e::Quat>) SetRaw(L, mt, "__mul", &lua::Trampoline<&QuatMul>);
  // The key is the address of a per-kind object, so it cannot collide with text keys in the
  // registry or with the key of another kind.
  lua_rawsetp(L, LUA_REGISTRYINDEX, &luavalue::kMetatableKey<V>);  // pops the metatable

  // The table is stored under its global name before Clone is added, because Clone is registered
  // by a dotted path that leads through that name.
  lua::detail::SetGlobalPath(L, name);  // pops the class table
  const std::string prefix = std::string(name) + ".";
  // Assignment in Lua copies only the reference, so `b = a; b.x = 5` changes `a` as well. Clone
  // takes the value and returns it by copy, giving the script an independent one.
  env.Function(prefix + "Clone", [](const V& v) { return v; });
}

// Functions shared by the three vector kinds. They live on the class table, so both Vec3.Dot(a, b)
// and a:Dot(b) work, the receiver becoming the first argument. OpenValueKind must have run for V
// before, since the names lead into its table.
template <class V>
void VectorStatics(lua::LuaEnv& env) {
  const std::string p = std::string(luavalue::Kind<V>::kName) + ".";
  env.Function(p + "Dot", [](const V& a, const V& b) { return V::Dot(a, b); });
  env.Function(p + "Distance", [](const V& a, const V& b) { return V::Distance(a, b); });
  env.Function(p + "Lerp", [](const V& a, const V& b, float t) { return V::Lerp(a, b, t); });
  env.Function(p + "Scale", [](const V& a, const V& b) { return Componentwise(a, b); });
  // In place, as methods: v:Normalize(), v:Set(...).
  env.Function(p + "Normalize", [](InPlace<V> v) { *v.p = v.p->Normalized(); });
}

// Each kind is opened before functions are added under its name. In the constructors a missing
// component becomes 0, so Vec3(1) is (1, 0, 0); Quat and the two colors treat a call with no
// components as a case of its own.
void RegisterValueKinds(lua::LuaEnv& env) {
  using std::optional;
  OpenValueKind<e::Vec2>(env, [](Ignored, optional<float> x, optional<float> y) {
    return e::Vec2{x.value_or(0), y.value_or(0)};
  });
  VectorStatics<e::Vec2>(env);
  env.Function("Vec2.LerpUnclamped", [](const e::Vec2& a, const e::Vec2& b, float t) { return e::Vec2::LerpUnclamped(a, b, t); });
  env.Function("Vec2.Set", [](InPlace<e::Vec2> v, float x, float y) { *v.p = {x, y}; });

  OpenValueKind<e::Vec3>(env, [](Ignored, optional<float> x, optional<float> y, optional<float> z) {
    return e::Vec3{x.value_or(0), y.value_or(0), z.value_or(0)};
  });
  VectorStatics<e::Vec3>(env);
  env.Function("Vec3.Cross", [](const e::Vec3& a, const e::Vec3& b) { return e::Vec3::Cross(a, b); });
  env.Function("Vec3.LerpUnclamped", [](const e::Vec3& a, const e::Vec3& b, float t) { return e::Vec3::LerpUnclamped(a, b, t); });
  env.Function("Vec3.Angle", [](const e::Vec3& a, const e::Vec3& b) {
    // The product of the lengths is the divisor of the cosine below. Very short vectors have no
    // usable direction, so the angle is given as 0: two vectors of length 1e-7 make 1e-14, which
    // is under the limit.
    const float d = a.Length() * b.Length();
    if (d < 1e-12f) return 0.0f;
    // Rounding can push the quotient just past 1 for parallel vectors, and acos would then return
    // NaN, hence the clamp. For (1, 0, 0) and (0, 1, 0) the quotient is 0, acos gives about
    // 1.5708, and the result is 90 degrees.
    return std::acos(e::MathFunctions::Clamp(e::Vec3::Dot(a, b) / d, -1, 1)) * e::MathFunctions::Rad2Deg;
  });
  env.Function("Vec3.MoveTowards", [](const e::Vec3& from, const e::Vec3& to, float maxDelta) {
    const e::Vec3 d = to - from;
    const float len = d.Length();
    // Returning `to` itself when it is within reach avoids overshoot and rounding drift at the end
    // of the path. From (0, 0, 0) to (10, 0, 0) with a step of 3 the result is (3, 0, 0). The test
    // for zero length matters for a negative step, where the first test fails and the division
    // would be by 0.
    return (len <= maxDelta || len == 0) ? to : from + d / len * maxDelta;
  });
  env.Function("Vec3.Set", [](InPlace<e::Vec3> v, float x, float y, float z) { *v.p = {x, y, z}; });

  OpenValueKind<e::Vec4>(env, [](Ignored, optional<float> x, optional<float> y, optional<float> z, optional<float> w) {
    return e::Vec4{x.value_or(0), y.value_or(0), z.value_or(0), w.value_or(0)};
  });
  VectorStatics<e::Vec4>(env);
  env.Function("Vec4.Set", [](InPlace<e::Vec4> v, float x, float y, float z, float w) { *v.p = {x, y, z, w}; });

  OpenValueKind<e::Quat>(env, [](Ignored, optional<float> x, optional<float> y, optional<float> z, optional<float> w) {
    // Only a call with no components gives the identity. As soon as one is passed, the missing
    // ones are 0, including w, so Quat(1) is (1, 0, 0, 0).
    if (!x && !y && !z && !w) return e::Quat::Identity();
    return e::Quat{x.value_or(0), y.value_or(0), z.value_or(0), w.value_or(0)};
  });
  // Registered in two forms under one name, one for three numbers and one for a single Vec3, told
  // apart by their arguments.
  env.Function("Quat.Euler", [](float x, float y, float z) { return e::Quat::Euler(x, y, z); });
  env.Function("Quat.Euler", [](const e::Vec3& v) { return e::Quat::Euler(v); });
  env.Function("Quat.AngleAxis", [](float deg, const e::Vec3& axis) { return e::Quat::AngleAxis(deg, axis); });
  env.Function("Quat.Slerp", [](const e::Quat& a, const e::Quat& b, float t) { return e::Quat::Slerp(a, b, t); });
  env.Function("Quat.LookRotation", [](const e::Vec3& f, optional<e::Vec3> up) {
    // The default up direction is the same vector as Vec3.up, so a caller has to pass its own only
    // for another roll.
    return e::Quat::LookRotation(f, up.value_or(e::Vec3{0, 1, 0}));
  });
  env.Function("Quat.Angle", [](const e::Quat& a, const e::Quat& b) { return e::Quat::Angle(a, b); });
  env.Function("Quat.Dot", [](const e::Quat& a, const e::Quat& b) { return e::Quat::Dot(a, b); });
  env.Function("Quat.Inverse", [](const e::Quat& q) { return q.Inverse(); });
  env.Function("Quat.Set", [](InPlace<e::Quat> q, float x, float y, float z, float w) { *q.p = {x, y, z, w}; });

  OpenValueKind<e::Color>(env, [](Ignored, optional<float> r, optional<float> g, optional<float> b, optional<float> a) {
    if (!r && !g && !b && !a) return e::Color{};
    // A missing alpha becomes 1 while missing color channels become 0, so Color(1) is opaque red
    // and not transparent.
    return e::Color{r.value_or(0), g.value_or(0), b.value_or(0), a.value_or(1)};
  });
  env.Function("Color.Lerp", [](const e::Color& a, const e::Color& b, float t) { return e::Color::Lerp(a, b, t); });
  env.Function("Color.FromColor8", [](const e::Color8& c) { return c.ToColor(); });
  env.Function("Color.ToColor8", [](const e::Color& c) { return e::Color8::FromColor(c); });

  // The byte counterpart of the float color: a missing alpha is 255 instead of 1, and Color8(255)
  // is opaque red. The parameters are bytes, so the arguments are converted as std::uint8_t before
  // the constructor body runs.
  OpenValueKind<e::Color8>(env, [](Ignored, optional<std::uint8_t> r, optional<std::uint8_t> g,
                                   optional<std::uint8_t> b, optional<std::uint8_t> a) {
    if (!r && !g && !b && !a) return e::Color8{};
    return e::Color8{r.value_or(0), g.value_or(0), b.value_or(0), a.value_or(255)};
  });
  env.Function("Color8.Lerp", [](const e::Color8& a, const e::Color8& b, float t) { return e::Color8::Lerp(a, b, t); });
  env.Function("Color8.FromColor", [](const e::Color& c) { return e::Color8::FromColor(c); });
  env.Function("Color8.ToColor", [](const e::Color8& c) { return c.ToColor(); });
}

// ---------------------------------------------------------------------------
// Frame time, maths, log, preferences, resources, the integer list.

struct FrameTime {};
// Empty types like these exist so that a group of static functions has a C++ type of its own to be
// registered under. They carry no state, and the registrations below give them no constructor.
struct LogFacade {};
struct PreferenceStore {};
struct BuiltinResources {};

void RegisterServices(lua::LuaEnv& env) {
  // The getters ask the engine at each read, so Time.deltaTime is current whenever a script reads
  // it. A script that stores the number in a local keeps the old one. Only timeScale has a setter.
  env.Class<FrameTime>("Time")
      .StaticProperty("deltaTime", [] { return e::Engine::Instance().DeltaTime(); })
      .StaticProperty("unscaledDeltaTime", [] { return e::Engine::Instance().UnscaledDeltaTime(); })
      .StaticProperty("time", [] { return e::Engine::Instance().Time(); })
      .StaticProperty("realtimeSinceStartup", [] { return e::Engine::Instance().RealtimeSinceStartup(); })
      .StaticProperty("frameCount", [] { return static_cast<lua_Integer>(e::Engine::Instance().FrameCount()); })
      .StaticProperty("fixedDeltaTime", [] { return e::Engine::Instance().FixedDeltaTime(); })
      .StaticProperty(
          "timeScale", [] { return e::Engine::Instance().TimeScale(); },
          [](float s) {
            // Rejects NaN and both infinities before they reach the engine, leaving the old scale
            // in force. MathFunctions.Infinity is available to scripts, so such a value is easy to
            // produce.
            if (!std::isfinite(s)) throw std::invalid_argument("time scale must be a finite number");
            e::Engine::Instance().SetTimeScale(s);
          });

  using M = e::MathFunctions;
  // The functions are bound straight from their C++ signatures, so all parameters are required and
  // follow the C++ order. The constants are read once, at registration.
  env.Class<M>("MathFunctions")
      .Constant("PI", M::PI)
      .Constant("Deg2Rad", M::Deg2Rad)
      .Constant("Rad2Deg", M::Rad2Deg)
      .Constant("Infinity", M::Infinity)
      .Constant("NegativeInfinity", M::NegativeInfinity)
      .Constant("Epsilon", M::Epsilon)
      .StaticMethod("Clamp", &M::Clamp)
      .StaticMethod("Clamp01", &M::Clamp01)
      .StaticMethod("Lerp", &M::Lerp)
      .StaticMethod("LerpUnclamped", &M::LerpUnclamped)
      .StaticMethod("InverseLerp", &M::InverseLerp)
      .StaticMethod("MoveTowards", &M::MoveTowards)
      .StaticMethod("Repeat", &M::Repeat)
      .StaticMethod("PingPong", &M::PingPong)
      .StaticMethod("DeltaAngle", &M::DeltaAngle)
      .StaticMethod("Approximately", &M::Approximately)
      .StaticMethod("Sign", &M::Sign);

  env.Class<LogFacade>("Log")
      .StaticMethod("Info", [](std::string_view m) { e::Log::Info(m); })
      .StaticMethod("Warning", [](std::string_view m) { e::Log::Warning(m); })
      .StaticMethod("Error", [](std::string_view m) { e::Log::Error(m); });

  using P = e::Prefs;
  // The getters accept an optional fallback as second argument; without one, the value passed on
  // is 0 for numbers and an empty text for strings. Setting and saving are separate calls.
  env.Class<PreferenceStore>("PreferenceStore")
      .StaticMethod("GetInt", [](std::string_view k, std::optional<int> d) { return P::GetInt(k, d.value_or(0)); })
      .StaticMethod("SetInt", [](std::string_view k, int v) { P::SetInt(k, v); })
      .StaticMethod("GetFloat", [](std::string_view k, std::optional<float> d) { return P::GetFloat(k, d.value_or(0)); })
      .StaticMethod("SetFloat", [](std::string_view k, float v) { P::SetFloat(k, v); })
      .StaticMethod("GetString",
                    [](std::string_view k, std::optional<std::string> d) { return P::GetString(k, d.value_or("")); })
      .StaticMethod("SetString", [](std::string_view k, std::string_view v) { P::SetString(k, v); })
      .StaticMethod("HasKey", [](std::string_view k) { return P::HasKey(k); })
      .StaticMethod("DeleteKey", [](std::string_view k) { P::DeleteKey(k); })
      .StaticMethod("DeleteAll", [] { P::DeleteAll(); })
      .StaticMethod("Save", [] { P::Save(); });

  env.Class<e::TextAsset>("TextAsset")
      .Base<e::Object>()
      .Property("text", [](const e::TextAsset& t) { return t.Text(); })
      .Property("bytes", [](const e::TextAsset& t) {
        // Makes a vector of the asset's bytes at every read, so a script should keep the result in
        // a local instead of reading the property inside a loop.
        auto b = t.Bytes();
        return std::vector<std::uint8_t>(b.begin(), b.end());
      });
  env.Class<BuiltinResources>("BuiltinResources").StaticMethod("Load", [](std::string_view path) -> e::Ref<e::TextAsset> {
    auto text = e::Device::LoadTextResource(path);
    // A resource that cannot be loaded gives an empty reference, not an error, so scripts have to
    // test the result before using it.
    if (!text) return {};
    // The asset is named by the part after the last slash, extension included: "ui/help.txt" gives
    // "help.txt". Without a slash the whole path is the name.
    const std::string name(path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1));
    return e::Ref<e::TextAsset>(std::make_shared<e::TextAsset>(
        name, e::AssetBytes(std::vector<std::uint8_t>(text->begin(), text->end()))));
  });

  using IL = e::IntList;
  // A shared list object, unlike a Lua table: passing it on does not copy it. It can start empty
  // or from a table of integers. Positions go to the C++ methods unchanged, with no shift made
  // here for Lua's habit of counting from 1. ToTable gives the contents as a Lua value.
  env.Class<IL>("IntList")
      .Constructor<>()
      .Factory([](const std::vector<std::int32_t>& values) { return std::make_shared<IL>(values); })
      .Property("count", &IL::Count)
      .Method("Get", &IL::Get)
      .Method("Set", &IL::Set)
      .Method("Add", &IL::Add)
      .Method("Insert", &IL::Insert)
      .Method("Remove", &IL::Remove)
      .Method("RemoveAt", &IL::RemoveAt)
      .Method("Clear", &IL::Clear)
      .Method("Contains", &IL::Contains)
      .Method("IndexOf", &IL::IndexOf)
      .Method("ToTable", [](const IL& l) { return l.Values(); });
}

// ---------------------------------------------------------------------------
// Scene objects, components and the transform.

// A ComponentType value or number; kinds without an entry are errors here,
// since adding "nothing" has no meaning.
struct KindRef {
  // Null when the number has no entry. Conversion does not throw for that, so that each function
  // can choose: AddComponent raises an error through Known, while GetComponents answers nil.
  const ComponentKind* kind;
  int number;
};

}  // namespace

}  // namespace qel

namespace qel::lua {
template <>
struct Stack<qel::KindRef> {
  // Accepts a plain number or a boxed enum value. A number must have an integer value, so 3.0
  // passes and 3.5 throws.
  static qel::KindRef Get(lua_State* L, int idx) {
    lua_Integer n = 0;
    if (lua_type(L, idx) == LUA_TNUMBER) {
      int ok = 0;
      n = lua_tointegerx(L, idx, &ok);
      if (!ok) throw ConversionError("ComponentType expected, got a number without an integer value");
    } else {
      Box* b = ToBox(L, idx);
      // All three tests guard the cast below: the value must be a box, must still hold an object,
      // and must be of the class that enum values share.
      if (!b || !b->ptr || b->cls->id != ClassId<qel::LuaEnumValue>())
        ThrowExpected(L, idx, "ComponentType");
      const auto* v = static_cast<const qel::LuaEnumValue*>(b->ptr);
      // All bound enums use the one LuaEnumValue class, so the class id does not tell them apart.
      // Without this comparison a TextAlignment value would be taken as the component kind with
      // the same number.
      if (v->enumName != std::string_view("ComponentType"))
        throw ConversionError("ComponentType expected, got " + v->enumName);
      n = v->value;
    }
    // A number too large for int becomes -1 instead of being cut down to another number:
    // 4294967297 would otherwise turn into 1 and could name a real kind. The number is kept for
    // the message in Known.
    const int number = std::in_range<int>(n) ? static_cast<int>(n) : -1;
    return {qel::ComponentTypes::Find(number), number};
  }
  // A loose test of shape only: any number and any enum value pass. The precise check and its
  // message are left to Get.
  static bool Is(lua_State* L, int idx) {
    if (lua_type(L, idx) == LUA_TNUMBER) return true;
    Box* b = ToBox(L, idx);
    return b && b->ptr && b->cls->id == ClassId<qel::LuaEnumValue>();
  }
};
}  // namespace qel::lua

namespace qel {
namespace {

// The lookup kind as the Lua-facing helpers read it: any number (one without
// an integer value or an entry names no kind) or a ComponentType value.
struct LookupKind {
  // Null means the lookup finds nothing. The type differs from KindRef only in how numbers
  // convert, and so in which inputs are errors.
  const ComponentKind* kind;
};
// A scene object that may be null or destroyed (the lookup says which error).
struct AnySceneObject {
  e::SceneObject* p;
};

}  // namespace
}  // namespace qel

namespace qel::lua {
template <>
struct Stack<qel::LookupKind> {
  static qel::LookupKind Get(lua_State* L, int idx) {
    // Numbers are tested first and never throw: one with a fraction or outside int gives a null
    // kind, which the lookup answers with nil. Other values take the strict route through KindRef,
    // so an enum value of the wrong type or a text still raises an error.
    if (lua_type(L, idx) == LUA_TNUMBER) [[likely]] {
      int ok = 0;
      const lua_Integer n = lua_tointegerx(L, idx, &ok);
      return {ok && std::in_range<int>(n) ? qel::ComponentTypes::Find(static_cast<int>(n)) : nullptr};
    }
    return {Stack<qel::KindRef>::Get(L, idx).kind};
  }
  static bool Is(lua_State* L, int idx) { return Stack<qel::KindRef>::Is(L, idx); }
};
// Lets nil and destroyed objects reach the bound function instead of failing in argument
// conversion. GetComponent can then check the kind first and raise its own message about the
// object.
template <>
struct Stack<qel::AnySceneObject> {
  static qel::AnySceneObject Get(lua_State* L, int idx) { return {ToPointer<engine::SceneObject>(L, idx, true, true)}; }
  static bool Is(lua_State* L, int idx) { return lua_isnoneornil(L, idx) || IsBoxOf<engine::SceneObject>(L, idx); }
};
}  // namespace qel::lua

namespace qel {
namespace {

// obj:GetComponent(kind) on a scene object, as the Lua-facing helpers define
// it (the object itself; null for a kind without an entry), bound straight to
// the object so the lookup costs no more than the search itself.
void BindDirectLookup(lua::LuaEnv& env) {
  lua_State* L = env.State();
  auto* slot = lua::EnvOf(L)->Find<e::SceneObject>();
  // Does nothing when the SceneObject class has not been registered, so calling this too early
  // leaves scripts without GetComponent and gives no error.
  if (!slot) return;
  lua::PushFunction(L, [](AnySceneObject o, LookupKind k) -> e::Ref<e::Component> {
    // A number without a kind ends the lookup before the object is looked at.
    if (!k.kind) return {};
    // Reached only with a valid kind. The null test must stand first, because the destroyed state
    // is read through the pointer.
    if (!o.p || o.p->IsDestroyed()) throw std::invalid_argument("GetComponent: the object is null or destroyed");
    // An object that lacks the component is not an error: the search result is returned as it is.
    return k.kind->FindOn(*o.p);
  });
  // Stores the function pushed above as a member of the class found in `slot`. This is the only
  // place that gives scene objects GetComponent, which is why RegisterSceneKinds does not list it.
  lua::detail::SetMember(L, slot, "GetComponent");
}

// For functions that cannot go on without a kind. It turns the null entry into an error carrying
// the number the script passed, or -1 if that number did not fit an int.
const ComponentKind& Known(const KindRef& k) {
  if (!k.kind) throw std::invalid_argument("no component kind for ComponentType " + std::to_string(k.number));
  return *k.kind;
}

// Lets functions accept an object, its transform or one of its components alike. Transform has its
// own test because it is bound directly under Object and not as a Component. Anything else, such
// as a text asset, gives an empty reference, which the caller must handle: Live throws on it,
// while a parent argument is treated as no parent.
e::Ref<e::SceneObject> SceneObjectOf(const e::Ref<e::Object>& o) {
  if (auto so = o.As<e::SceneObject>()) return so;
  if (auto t = o.As<e::Transform>()) return t->GetSceneObject();
  if (auto c = o.As<e::Component>()) return c->GetSceneObject();
  return {};
}

e::Ref<e::SceneObject> Live(const e::Ref<e::SceneObject>& o) {
  if (!o) throw std::invalid_argument("the scene object is destroyed or missing");
  return o;
}

// The base classes are registered before the classes derived from them in this function: Object
// first, then Component, SwitchableComponent and ScriptComponent. Keep that order when adding
// kinds.
void RegisterSceneKinds(lua::LuaEnv& env) {
  env.Class<e::Object>("Object")
      .Property(
          "name", [](const e::Object& o) { return o.GetName(); }, [](e::Object& o, std::string n) { o.SetName(std::move(n)); })
      .Property("instanceId", [](const e::Object& o) { return static_cast<lua_Integer>(o.InstanceId()); })
      .StaticMethod("Destroy",
                    [](const e::Ref<e::Object>& o, std::optional<double> delay) {
                      // The immediate-call form and the delayed one are separate engine calls, so
                      // leaving out the delay is not the same request as passing 0.
                      if (delay)
                        e::Engine::Instance().Destroy(o, *delay);
                      else
                        e::Engine::Instance().Destroy(o);
                    })
      .StaticMethod("DestroyImmediate", [](const e::Ref<e::Object>& o) { e::Engine::Instance().DestroyImmediate(o); })
      .StaticMethod("Instantiate", [](const e::Ref<e::Object>& original, std::optional<e::Ref<e::Object>> parent,
                                      std::optional<bool> worldPositionStays) {
        // Copying a component or transform copies the scene object that owns it, and the script
        // gets the new scene object back, not the matching component. An original that belongs to
        // no scene object throws before anything is created. worldPositionStays is false unless
        // given, the opposite of the default in SetParent.
        auto source = Live(SceneObjectOf(original));
        return e::SceneObject::Copy(source, parent ? SceneObjectOf(*parent) : e::Ref<e::SceneObject>(),
                                    worldPositionStays.value_or(false));
      });

  env.Enum<e::Space>("Space", {{"Self", e::Space::Self}, {"World", e::Space::World}});

  using T = e::Transform;
  // Position, rotation and scale come back as copies. `t.localPosition.x = 5` changes only the
  // copy, so a script must edit it and assign it back. Assigning `parent` always keeps the world
  // placement, while SetParent lets the script say otherwise and keeps it by default. Translate
  // and Rotate work in the transform's own space unless World is passed. `name` can be read here
  // but is set through the scene object.
  env.Class<T>("Transform")
      .Base<e::Object>()
      .Property("name", [](const T& t) { return t.GetSceneObject() ? t.GetSceneObject()->GetName() : std::string(); })
      .Property("sceneObject", &T::GetSceneObject)
      .Property("gameObject", &T::GetSceneObject)
      .Property("transform", [](const e::Ref<T>& t) { return t; })
      .Property("position", &T::Position, &T::SetPosition)
      .Property("localPosition", [](const T& t) { return t.localPosition; }, [](T& t, const e::Vec3& v) { t.localPosition = v; })
      .Property("rotation", &T::Rotation, &T::SetRotation)
      .Property("localRotation", &T::LocalRotation, &T::SetLocalRotation)
      .Property("eulerAngles", &T::EulerAngles, &T::SetEulerAngles)
      .Property("localEulerAngles", [](const T& t) { return t.localEulerAngles; },
                [](T& t, const e::Vec3& v) { t.localEulerAngles = v; })
      .Property("localScale", [](const T& t) { return t.localScale; }, [](T& t, const e::Vec3& v) { t.localScale = v; })
      .Property("lossyScale", &T::LossyScale)
      .Property("forward", &T::Forward)
      .Property("right", &T::Right)
      .Property("up", &T::Up)
      .Property("parent", &T::Parent, [](T& t, const e::Ref<T>& p) { t.SetParent(p, true); })
      .Property("childCount", &T::ChildCount)
      .Method("SetParent", [](T& t, const e::Ref<T>& p, std::optional<bool> keep) { t.SetParent(p, keep.value_or(true)); })
      .Method("GetChild", &T::Child)
      .Method("Find", &T::Find)
      .Method("GetSiblingIndex", &T::SiblingIndex)
      .Method("SetSiblingIndex", &T::SetSiblingIndex)
      .Method("SetAsFirstSibling", &T::SetAsFirstSibling)
      .Method("SetAsLastSibling", &T::SetAsLastSibling)
      .Method("Translate", [](T& t, const e::Vec3& d, std::optional<e::Space> s) { t.Translate(d, s.value_or(e::Space::Self)); })
      .Method("Rotate", [](T& t, const e::Vec3& r, std::optional<e::Space> s) { t.Rotate(r, s.value_or(e::Space::Self)); })
      .Method("TransformPoint", &T::TransformPoint)
      .Method("InverseTransformPoint", &T::InverseTransformPoint)
      .Method("TransformDirection", &T::TransformDirection)
      .Method("InverseTransformDirection", &T::InverseTransformDirection);

  using S = e::SceneObject;
  env.Class<S>("SceneObject")
      .Base<e::Object>()
      .StaticMethod("Create", [](std::string name, std::optional<e::Ref<e::Object>> parent) {
        // The parent may be any object that SceneObjectOf understands. One that belongs to no
        // scene object counts as no parent, so the new object is then created without one.
        return S::Create(std::move(name), parent ? SceneObjectOf(*parent) : e::Ref<e::SceneObject>());
      })
      .Method("SetActive", &S::SetActive)
      .Property("activeSelf", &S::ActiveSelf)
      .Property("activeInHierarchy", &S::ActiveInHierarchy)
      .Property("tag", [](const S& o) { return o.Tag(); }, [](S& o, std::string t) { o.SetTag(std::move(t)); })
      .Method("CompareTag", [](const S& o, std::string_view t) { return o.CompareTag(t); })
      .Property("transform", &S::TransformRef)
      .Property("gameObject", [](const e::Ref<S>& o) { return o; })
      .Property("childCount", &S::ChildCount)
      .Method("GetChild", &S::Child)
      .Method("Find", [](const S& o, std::string_view path) { return o.Find(path); })
      .Method("AddComponent", [](S& o, KindRef k) {
        // Two different failures are told apart: Known throws for a number without an entry, and
        // the test below catches a listed kind that AddTo declines to add, so scripts never
        // receive nil from AddComponent.
        auto c = Known(k).AddTo(o);
        if (!c) throw std::invalid_argument("a " + Known(k).name + " cannot be added by itself");
        return c;
      })
      .Method("GetComponents",
              [](const S& o, KindRef k) -> std::optional<std::vector<e::Ref<e::Component>>> {
                // An unknown kind gives nil, while a known kind gives the list that was found.
                // Scripts that loop over the result must allow for the nil.
                if (!k.kind) return std::nullopt;
                return k.kind->FindAllOn(o);
              })
      .Method("AddScript", [](S& o) { return o.AddComponent<e::ScriptComponent>(); })
      // The kinds outside ComponentType, which templates carry: Lua finds them
      // on an object, or adds one, by these.
      .Method("GetScript", [](const S& o) { return o.GetComponent<e::ScriptComponent>(); })
      .Method("AddTypewriter", [](S& o) { return o.AddComponent<e::TypewriterText>(); })
      .Method("GetTypewriter", [](const S& o) { return o.GetComponent<e::TypewriterText>(); })
      .Method("AddLegacyAnimation", [](S& o) { return o.AddComponent<e::LegacyAnimation>(); })
      .Method("GetLegacyAnimation", [](const S& o) { return o.GetComponent<e::LegacyAnimation>(); });

  using C = e::Component;
  // Most properties here are passed through to the owning scene object, so renaming a component
  // renames its object and thereby all its siblings. Where the object is gone, `name` and `tag`
  // read as empty texts and `transform` as an empty reference, so these reads do not throw.
  env.Class<C>("Component")
      .Base<e::Object>()
      // A component is named by its object.
      .Property(
          "name", [](const C& c) { return c.GetSceneObject() ? c.GetSceneObject()->GetName() : std::string(); },
          [](C& c, std::string n) {
            // Without an owning object the assignment is dropped without an error.
            if (auto o = c.GetSceneObject()) o->SetName(std::move(n));
          })
      .Property("sceneObject", &C::GetSceneObject)
      .Property("gameObject", &C::GetSceneObject)
      .Property("transform",
                [](const C& c) { return c.GetSceneObject() ? c.GetSceneObject()->TransformRef() : e::Ref<e::Transform>(); })
      .Property("enabled", &C::Enabled, &C::SetEnabled)
      .Property("isActiveAndEnabled", &C::IsActiveAndEnabled)
      .Property("tag", [](const C& c) { return c.GetSceneObject() ? c.GetSceneObject()->Tag() : std::string(); })
      .Method("GetComponents",
              [](const C& c, KindRef k) -> std::optional<std::vector<e::Ref<e::Component>>> {
                if (!k.kind) return std::nullopt;
                auto o = c.GetSceneObject();
                // A component without an object yields an empty list, which keeps nil reserved for
                // an unknown kind.
                return o ? k.kind->FindAllOn(*o) : std::vector<e::Ref<e::Component>>{};
              });
  env.Class<e::SwitchableComponent>("SwitchableComponent").Base<C>();

  env.Class<e::RoutineHandle>("RoutineHandle").Property("done", &e::RoutineHandle::Done);
  // The kinds that take Lua functions are noted like the system's own types,
  // so the callback check covers them.
  SystemClass<e::ScriptComponent>(env, "ScriptComponent")
      .Base<e::SwitchableComponent>()
      // A coroutine or an iterator function, stepped once per wait: a number
      // it yields (or returns) waits that many seconds of scaled time, anything
      // else one frame; it ends when the coroutine finishes or the function
      // returns nil.
      .Method("StartRoutine",
              [](e::ScriptComponent& s, luacb::Iterator it) {
                // Checked at the call, so the script that passed the wrong thing gets the error
                // rather than a later frame.
                if (!it.Source()) throw std::invalid_argument("StartRoutine takes a coroutine or an iterator function");
                // The lambda owns the iterator, which keeps the Lua coroutine or function
                // referenced for as long as the routine holds the lambda. It is mutable because
                // each step advances the iterator. Returning nullopt ends the routine.
                return s.StartSteps([it = std::move(it)]() mutable -> std::optional<e::ScriptStep> {
                  if (!it.MoveNext()) return std::nullopt;
                  const lua::LuaRef& cur = it.Current();
                  // Only a real number sets a wait in seconds: yielding 0.5 waits half a second,
                  // while yielding the text "2", a table or nothing waits a single frame.
                  if (cur.Type() == LUA_TNUMBER) return e::ScriptStep{e::ScriptStep::Kind::Seconds, cur.As<double>()};
                  return e::ScriptStep{};
                });
              })
      .Method("StopRoutine", [](e::ScriptComponent& s, const e::RoutineHandle& h) { s.StopRoutine(h); })
      .Method("StopAllRoutines", &e::ScriptComponent::StopAllRoutines);
}

// ---------------------------------------------------------------------------
// UI kinds.

// An event of a component as Lua sees it: sharing the component's lifetime.
template <class Ev, class K, Ev K::*Member>
std::shared_ptr<Ev> EventOf(const e::Ref<K>& k) {
  if (!k) throw std::invalid_argument("attempt to use an event of a destroyed component");
  // Uses the aliasing form of shared_ptr: the pointer leads to the event member, but the count is
  // the component's. A script that keeps `button.onClick` in a variable therefore keeps the
  // component's memory alive, and the event never dangles.
  return std::shared_ptr<Ev>(k.Shared(), &(k.Get()->*Member));
}

// Registers one event type under a Lua name. Here L is the callback type that arrives from Lua,
// not a Lua state, and `wrap` adapts it to the signature the event calls. AddListener returns to
// the script whatever the event itself returns.
template <class Ev, class L, class Wrap>
void RegisterEvent(lua::LuaEnv& env, const char* name, Wrap wrap) {
  SystemClass<Ev>(env, name)
      .Method("AddListener", [wrap](Ev& ev, L l) { return ev.AddListener(wrap(std::move(l))); })
      .Method("RemoveListener", &Ev::RemoveListener)
      .Method("RemoveAllListeners", &Ev::RemoveAllListeners)
      .Property("listenerCount", &Ev::ListenerCount);
}

// The class names come from ComponentTypes::Name where a kind has a ComponentType entry, so the
// class name and the enum name have one source. Events are registered before the components that
// expose them. Value-kind properties such as `color` and `pivot` return copies and must be
// assigned back after an edit.
void RegisterUiKinds(lua::LuaEnv& env) {
  env.Enum<e::TextAlignment>("TextAlignment", {{"UpperLeft", e::TextAlignment::UpperLeft},
                                               {"UpperCenter", e::TextAlignment::UpperCenter},
                                               {"UpperRight", e::TextAlignment::UpperRight},
                                               {"MiddleLeft", e::TextAlignment::MiddleLeft},
                                               {"MiddleCenter", e::TextAlignment::MiddleCenter},
                                               {"MiddleRight", e::TextAlignment::MiddleRight},
                                               {"LowerLeft", e::TextAlignment::LowerLeft},
                                               {"LowerCenter", e::TextAlignment::LowerCenter},
                                               {"LowerRight", e::TextAlignment::LowerRight}});
  env.Enum<e::RectTransform::Axis>("RectAxis", {{"Horizontal", e::RectTransform::Axis::Horizontal},
                                                {"Vertical", e::RectTransform::Axis::Vertical}});

  // Events: parameterless listeners for clicks, completion and scrolling
  // (a scroll listener reads the position it wants); typed ones otherwise.
  auto same = [](auto f) { return f; };
  // Must come before ClickEvent, which names this event type as its base and gets its listener
  // methods from it.
  RegisterEvent<e::UiEvent<>, luacb::UiEventAction>(env, "UiEvent", same);
  env.Class<e::ClickEvent>("ClickEvent")
      .Base<e::UiEvent<>>()
      .Method("Invoke", [](e::ClickEvent& c) { c.Invoke(); });
  RegisterEvent<e::UiEvent<bool>, luacb::BoolAction>(env, "BoolUiEvent", same);
  RegisterEvent<e::UiEvent<float>, luacb::FloatAction>(env, "FloatUiEvent", same);
  RegisterEvent<e::UiEvent<std::string>, luacb::StringAction>(env, "StringUiEvent", [](luacb::StringAction f) {
    return [f = std::move(f)](const std::string& s) {
      // An empty callback is skipped when the event fires, so a listener without a function does
      // no harm.
      if (f) f(s);
    };
  });
  // The event passes a position, but the Lua listener is called without arguments, so the wrapper
  // drops it. A listener reads `normalizedPosition` from the scroll rect instead.
  RegisterEvent<e::UiEvent<e::Vec2>, luacb::UiEventAction>(env, "ScrollUiEvent", [](luacb::UiEventAction f) {
    return [f = std::move(f)](e::Vec2) {
      if (f) f();
    };
  });

  // Unlike the vectors, a Rect is a boxed shared object, built from four numbers or from none. Its
  // fields can be edited in place, but a Rect read from a property such as `uvRect` is a copy and
  // has to be assigned back to take effect.
  env.Class<e::Rect>("Rect")
      .Factory([](float x, float y, float w, float h) { return std::make_shared<e::Rect>(e::Rect{x, y, w, h}); })
      .Factory([] { return std::make_shared<e::Rect>(); })
      .Field("x", &e::Rect::x)
      .Field("y", &e::Rect::y)
      .Field("width", &e::Rect::width)
      .Field("height", &e::Rect::height)
      .Property("xMax", &e::Rect::XMax)
      .Property("yMax", &e::Rect::YMax)
      .Property("center", &e::Rect::Center)
      .Method("Contains", &e::Rect::Contains);

  using RT = e::RectTransform;
  // Bound under Component rather than Transform, so position and hierarchy functions are reached
  // through its `transform` property. The offsets and the 3D position go through methods because
  // they have setters of their own, while the other layout values are plain members.
  env.Class<RT>(ComponentTypes::Name(ComponentType::RectTransform))
      .Base<e::Component>()
      .Property("anchoredPosition", [](const RT& r) { return r.anchoredPosition; },
                [](RT& r, const e::Vec2& v) { r.anchoredPosition = v; })
      .Property("sizeDelta", [](const RT& r) { return r.sizeDelta; }, [](RT& r, const e::Vec2& v) { r.sizeDelta = v; })
      .Property("anchorMin", [](const RT& r) { return r.anchorMin; }, [](RT& r, const e::Vec2& v) { r.anchorMin = v; })
      .Property("anchorMax", [](const RT& r) { return r.anchorMax; }, [](RT& r, const e::Vec2& v) { r.anchorMax = v; })
      .Property("pivot", [](const RT& r) { return r.pivot; }, [](RT& r, const e::Vec2& v) { r.pivot = v; })
      .Property("offsetMin", &RT::OffsetMin, &RT::SetOffsetMin)
      .Property("offsetMax", &RT::OffsetMax, &RT::SetOffsetMax)
      .Property("anchoredPosition3D", &RT::AnchoredPosition3D, &RT::SetAnchoredPosition3D)
      .Property("rect", &RT::GetRect)
      .Method("SetSizeWithCurrentAnchors", &RT::SetSizeWithCurrentAnchors);

  using G = e::Graphic;
  env.Class<G>(ComponentTypes::Name(ComponentType::Graphic))
      .Base<e::SwitchableComponent>()
      .Property("color", [](const G& g) { return g.color; }, [](G& g, const e::Color& c) { g.color = c; })
      .Field("raycastTarget", &G::raycastTarget);
  env.Class<e::MaskableGraphic>(ComponentTypes::Name(ComponentType::MaskableGraphic))
      .Base<G>()
      .Field("maskable", &e::MaskableGraphic::maskable);
  env.Class<e::Image>(ComponentTypes::Name(ComponentType::Image))
      .Base<e::MaskableGraphic>()
      .Property("fillAmount", &e::Image::FillAmount, &e::Image::SetFillAmount)
      .Field("sprite", &e::Image::sprite);
  env.Class<e::Text>(ComponentTypes::Name(ComponentType::Text))
      .Base<e::MaskableGraphic>()
      .Property("text", &e::Text::GetText, &e::Text::SetText)
      .Field("fontSize", &e::Text::fontSize)
      .Field("alignment", &e::Text::alignment);
  env.Class<e::RawImage>(ComponentTypes::Name(ComponentType::RawImage))
      .Base<e::MaskableGraphic>()
      .Field("texture", &e::RawImage::texture)
      .Property("uvRect", [](const e::RawImage& r) { return r.uvRect; }, [](e::RawImage& r, const e::Rect& v) { r.uvRect = v; });

  using B = e::Button;
  // Registered through SystemClass because its own AddListener takes a Lua function. Listeners can
  // be added on the button or on `onClick`; the property hands out the event through EventOf.
  SystemClass<B>(env, ComponentTypes::Name(ComponentType::Button))
      .Base<e::SwitchableComponent>()
      .Property("onClick", &EventOf<e::ClickEvent, B, &B::onClick>)
      .Method("AddListener", [](B& b, luacb::UiEventAction l) { return b.AddListener(std::move(l)); })
      .Method("RemoveListener", &B::RemoveListener)
      .Method("RemoveAllListeners", &B::RemoveAllListeners)
      .Property("listenerCount", &B::ListenerCount)
      .Field("interactable", &B::interactable)
      .Method("Press", &B::Press);

  using IF = e::InputField;
  env.Class<IF>(ComponentTypes::Name(ComponentType::InputField))
      .Base<e::SwitchableComponent>()
      .Property("text", &IF::GetText, &IF::SetText)
      .Field("interactable", &IF::interactable)
      .Property("onValueChanged", &EventOf<e::UiEvent<std::string>, IF, &IF::onValueChanged>)
      .Property("onEndEdit", &EventOf<e::UiEvent<std::string>, IF, &IF::onEndEdit>)
      .Method("EndEdit", &IF::EndEdit);

  using TG = e::Toggle;
  env.Class<TG>(ComponentTypes::Name(ComponentType::Toggle))
      .Base<e::SwitchableComponent>()
      .Property("isOn", &TG::IsOn, &TG::SetIsOn)
      .Field("interactable", &TG::interactable)
      .Property("onValueChanged", &EventOf<e::UiEvent<bool>, TG, &TG::onValueChanged>);
  env.Class<e::ToggleGroup>(ComponentTypes::Name(ComponentType::ToggleGroup))
      .Base<e::SwitchableComponent>()
      .Field("allowSwitchOff", &e::ToggleGroup::allowSwitchOff);

  using SL = e::Slider;
  // Changing one bound goes through SetRange with the other bound unchanged, so both are always
  // handed over together. A script that moves the whole range should call SetRange once: raising
  // `minValue` first can pass through a range whose minimum is above its maximum.
  env.Class<SL>(ComponentTypes::Name(ComponentType::Slider))
      .Base<e::SwitchableComponent>()
      .Property("value", &SL::Value, &SL::SetValue)
      .Property("minValue", [](const SL& s) { return s.minValue; }, [](SL& s, float v) { s.SetRange(v, s.maxValue); })
      .Property("maxValue", [](const SL& s) { return s.maxValue; }, [](SL& s, float v) { s.SetRange(s.minValue, v); })
      .Property("wholeNumbers", [](const SL& s) { return s.wholeNumbers; },
                [](SL& s, bool w) {
                  s.wholeNumbers = w;
                  // Sends the current value through SetValue again, so that it is handled under
                  // the new setting at once and not only at the next change.
                  s.SetValue(s.value);
                })
      .Property("normalizedValue", &SL::NormalizedValue, &SL::SetNormalizedValue)
      .Field("interactable", &SL::interactable)
      .Method("SetRange", &SL::SetRange)
      .Property("onValueChanged", &EventOf<e::UiEvent<float>, SL, &SL::onValueChanged>);

  using CG = e::CanvasGroup;
  env.Class<CG>(ComponentTypes::Name(ComponentType::CanvasGroup))
      .Base<e::Component>()
      .Field("alpha", &CG::alpha)
      .Field("interactable", &CG::interactable)
      .Field("blocksRaycasts", &CG::blocksRaycasts);

  using SR = e::ScrollRect;
  // The one-axis properties set the position as a pair and fill in the current value of the other
  // axis: with (0.2, 0.8), setting the vertical one to 0 passes (0.2, 0). All three position
  // setters go through SetNormalizedPosition and never write the member directly.
  env.Class<SR>(ComponentTypes::Name(ComponentType::ScrollRect))
      .Base<e::SwitchableComponent>()
      .Field("content", &SR::content)
      .Field("horizontal", &SR::horizontal)
      .Field("vertical", &SR::vertical)
      .Property("normalizedPosition", [](const SR& s) { return s.normalizedPosition; }, &SR::SetNormalizedPosition)
      .Property("horizontalNormalizedPosition", [](const SR& s) { return s.normalizedPosition.x; },
                [](SR& s, float x) { s.SetNormalizedPosition({x, s.normalizedPosition.y}); })
      .Property("verticalNormalizedPosition", [](const SR& s) { return s.normalizedPosition.y; },
                [](SR& s, float y) { s.SetNormalizedPosition({s.normalizedPosition.x, y}); })
      .Property("velocity", [](const SR& s) { return s.velocity; }, [](SR& s, const e::Vec2& v) { s.velocity = v; })
      .Method("StopMovement", &SR::StopMovement)
      .Property("onValueChanged", &EventOf<e::UiEvent<e::Vec2>, SR, &SR::onValueChanged>);
  env.Class<e::Scrollbar>(ComponentTypes::Name(ComponentType::Scrollbar))
      .Base<e::SwitchableComponent>()
      .Field("value", &e::Scrollbar::value)
      .Field("size", &e::Scrollbar::size);

  using CV = e::Canvas;
  env.Class<CV>(ComponentTypes::Name(ComponentType::Canvas))
      .Base<e::SwitchableComponent>()
      .Field("overrideSorting", &CV::overrideSorting)
      .Field("sortingOrder", &CV::sortingOrder)
      .Field("sortingLayerName", &CV::sortingLayerName);
  env.Class<e::CanvasScaler>(ComponentTypes::Name(ComponentType::CanvasScaler))
      .Base<e::SwitchableComponent>()
      .Property("referenceResolution", [](const e::CanvasScaler& c) { return c.referenceResolution; },
                [](e::CanvasScaler& c, const e::Vec2& v) { c.referenceResolution = v; })
      .Field("matchWidthOrHeight", &e::CanvasScaler::matchWidthOrHeight);
  // Has no members of its own for scripts, but is registered so that a component of this kind has
  // a Lua class and the inherited members, such as `enabled`, can be used on it. The audio source
  // below is the same.
  env.Class<e::GraphicRaycaster>(ComponentTypes::Name(ComponentType::GraphicRaycaster)).Base<e::SwitchableComponent>();
  env.Class<e::AudioSource>(ComponentTypes::Name(ComponentType::AudioSource)).Base<e::SwitchableComponent>();

  using TW = e::TypewriterText;
  // Named by a literal because this kind has no ComponentType entry; scripts get it through
  // AddTypewriter and GetTypewriter. SystemClass is used because TypeText takes a callback.
  SystemClass<TW>(env, "TypewriterText")
      .Base<e::SwitchableComponent>()
      .Method("SetText", &TW::SetText)
      .Method("TypeText", [](TW& t, std::string text, std::optional<luacb::Action> done) {
        // A missing callback becomes an empty Action, so TypeText is always called with two
        // arguments.
        t.TypeText(std::move(text), done ? std::move(*done) : luacb::Action{});
      })
      .Method("Skip", &TW::Skip)
      .Method("IsSkippable", &TW::IsSkippable)
      .Field("skippable", &TW::skippable)
      .Property("isTyping", &TW::IsTyping)
      .Property("text", &TW::FullText)
      .Property("visibleText", &TW::VisibleText)
      .Property("onComplete", &EventOf<e::UiEvent<>, TW, &TW::onComplete>);
}

// ---------------------------------------------------------------------------
// Layout groups.

void RegisterLayoutKinds(lua::LuaEnv& env) {
  // A boxed object like Rect, made from left, right, top and bottom in that order, or from
  // nothing.
  env.Class<e::Padding>("Padding")
      .Factory([](int l, int r, int t, int b) { return std::make_shared<e::Padding>(e::Padding{l, r, t, b}); })
      .Factory([] { return std::make_shared<e::Padding>(); })
      .Field("left", &e::Padding::left)
      .Field("right", &e::Padding::right)
      .Field("top", &e::Padding::top)
      .Field("bottom", &e::Padding::bottom);

  using LG = e::LayoutGroup;
  // The common base of the grid and linear groups. `padding` is returned by value, so
  // `g.padding.left = 4` edits a copy; a script changes it by assigning a whole Padding.
  env.Class<LG>("LayoutGroup")
      .Base<e::SwitchableComponent>()
      .Property("padding", [](const LG& g) { return g.padding; }, [](LG& g, const e::Padding& p) { g.padding = p; })
      .Field("childAlignment", &LG::childAlignment)
      .Property("preferredSize", &LG::PreferredSize)
      .Method("LayoutNow", &LG::LayoutNow);

  using GL = e::GridLayoutGroup;
  env.Enum<GL::Corner>("GridCorner", {{"UpperLeft", GL::Corner::UpperLeft},
                                      {"UpperRight", GL::Corner::UpperRight},
                                      {"LowerLeft", GL::Corner::LowerLeft},
                                      {"LowerRight", GL::Corner::LowerRight}});
  env.Enum<GL::Axis>("GridAxis", {{"Horizontal", GL::Axis::Horizontal}, {"Vertical", GL::Axis::Vertical}});
  env.Enum<GL::Constraint>("GridConstraint", {{"Flexible", GL::Constraint::Flexible},
                                              {"FixedColumnCount", GL::Constraint::FixedColumnCount},
                                              {"FixedRowCount", GL::Constraint::FixedRowCount}});
  env.Class<GL>(ComponentTypes::Name(ComponentType::GridLayoutGroup))
      .Base<LG>()
      .Property("cellSize", [](const GL& g) { return g.cellSize; }, [](GL& g, const e::Vec2& v) { g.cellSize = v; })
      .Property("spacing", [](const GL& g) { return g.spacing; }, [](GL& g, const e::Vec2& v) { g.spacing = v; })
      .Field("startCorner", &GL::startCorner)
      .Field("startAxis", &GL::startAxis)
      .Field("constraint", &GL::constraint)
      .Field("constraintCount", &GL::constraintCount);

  using LL = e::LinearLayoutGroup;
  // An intermediate class that holds what the horizontal and vertical groups share, so those two
  // add nothing but their names. Here `spacing` is a field, whereas the grid's is a Vec2 property.
  env.Class<LL>("LinearLayoutGroup")
      .Base<LG>()
      .Field("spacing", &LL::spacing)
      .Field("reverseArrangement", &LL::reverseArrangement);
  env.Class<e::HorizontalLayoutGroup>(ComponentTypes::Name(ComponentType::HorizontalLayoutGroup)).Base<LL>();
  env.Class<e::VerticalLayoutGroup>(ComponentTypes::Name(ComponentType::VerticalLayoutGroup)).Base<LL>();

  using CF = e::ContentSizeFitter;
  env.Enum<CF::FitMode>("FitMode", {{"Unconstrained", CF::FitMode::Unconstrained},
                                    {"MinSize", CF::FitMode::MinSize},
                                    {"PreferredSize", CF::FitMode::PreferredSize}});
  env.Class<CF>(ComponentTypes::Name(ComponentType::ContentSizeFitter))
      .Base<e::SwitchableComponent>()
      .Field("horizontalFit", &CF::horizontalFit)
      .Field("verticalFit", &CF::verticalFit)
      .Method("FitNow", &CF::FitNow);
}

// ---------------------------------------------------------------------------
// Animation.

void RegisterAnimationKinds(lua::LuaEnv& env) {
  env.Enum<e::WrapMode>("WrapMode", {{"Default", e::WrapMode::Default},
                                     {"Once", e::WrapMode::Once},
                                     {"Loop", e::WrapMode::Loop},
                                     {"PingPong", e::WrapMode::PingPong},
                                     {"ClampForever", e::WrapMode::ClampForever}});

  using K = e::Keyframe;
  // Built from four numbers, from time and value with both tangents 0, or from nothing.
  env.Class<K>("Keyframe")
      .Factory([](float t, float v, float in, float out) { return std::make_shared<K>(K{t, v, in, out}); })
      .Factory([](float t, float v) { return std::make_shared<K>(K{t, v, 0, 0}); })
      .Factory([] { return std::make_shared<K>(); })
      .Field("time", &K::time)
      .Field("value", &K::value)
      .Field("inTangent", &K::inTangent)
      .Field("outTangent", &K::outTangent);

  using AC = e::AnimationCurve;
  // Can start empty or from a table of keyframes. Keys are read out by value, so editing the
  // result of GetKey or an entry of `keys` does not change the curve. AddKey takes either time and
  // value or a Keyframe.
  env.Class<AC>("AnimationCurve")
      .Constructor<>()
      .Factory([](const std::vector<K>& keys) { return std::make_shared<AC>(keys); })
      .StaticMethod("Linear", [](float t0, float v0, float t1, float v1) {
        return std::make_shared<AC>(AC::Linear(t0, v0, t1, v1));
      })
      .Method("AddKey", [](AC& c, float t, float v) { return c.AddKey(t, v); })
      .Method("AddKey", [](AC& c, const K& k) { return c.AddKey(k); })
      .Method("RemoveKey", &AC::RemoveKey)
      .Method("GetKey", [](const AC& c, int i) { return c.Key(i); })
      .Method("Evaluate", &AC::Evaluate)
      .Property("length", &AC::Length)
      .Property("keys", [](const AC& c) { return c.Keys(); });

  using CL = e::AnimationClip;
  env.Class<CL>("AnimationClip")
      .Base<e::Object>()
      .Factory([](std::string name, float length, std::optional<e::WrapMode> wrap) {
        // Written as a negated comparison so that NaN, which fails every comparison, is rejected
        // together with negative numbers; isfinite then rules out infinity. A length of 0 is
        // allowed. Without a wrap mode the clip plays as Once.
        if (!(length >= 0) || !std::isfinite(length)) throw std::invalid_argument("a clip length is a number of seconds >= 0");
        return e::Ref<CL>(std::make_shared<CL>(std::move(name), length, wrap.value_or(e::WrapMode::Once)));
      })
      .Field("length", &CL::length)
      .Field("wrapMode", &CL::wrapMode)
      .Field("frameRate", &CL::frameRate)
      .Property("isLooping", &CL::IsLooping);

  using CT = e::AnimatorController;
  env.Class<CT>("AnimatorController")
      .Base<e::Object>()
      .Factory([](std::string name) { return e::Ref<CT>(std::make_shared<CT>(std::move(name))); })
      .Method("AddClip", &CT::AddClip)
      .Method("AddState", [](CT& c, std::string name, std::string clip, std::optional<float> speed) {
        // A state refers to its clip by name, not by object, and its speed is 1 unless the script
        // gives one.
        c.AddState(std::move(name), std::move(clip), speed.value_or(1));
      })
      .Property("clips", &CT::Clips)
      .Method("GetClip", [](const CT& c, std::string_view name) { return c.ClipOf(name); });

  using OC = e::AnimatorOverrideController;
  // Bound under AnimatorController, so it takes that class's place wherever a controller is
  // expected and inherits AddClip and GetClip.
  env.Class<OC>("AnimatorOverrideController")
      .Base<CT>()
      .Factory([](std::string name, const e::Ref<CT>& base) { return e::Ref<OC>(std::make_shared<OC>(std::move(name), base)); })
      .Property("baseController", &OC::Base, &OC::SetBase)
      .Method("GetOverride", &OC::Override)
      .Method("SetOverride", &OC::SetOverride);

  using SI = e::AnimatorStateInfo;
  // A snapshot: the animator returns it by value and the fields are read-only. To follow
  // `normalizedTime`, a script has to ask the animator again.
  env.Class<SI>("AnimatorStateInfo")
      .Method("IsName", &SI::IsName)
      .ReadOnlyField("name", &SI::name)
      .ReadOnlyField("normalizedTime", &SI::normalizedTime)
      .ReadOnlyField("length", &SI::length)
      .ReadOnlyField("speed", &SI::speed)
      .ReadOnlyField("loop", &SI::loop);
  using CI = e::AnimatorClipInfo;
  env.Class<CI>("AnimatorClipInfo").ReadOnlyField("clip", &CI::clip).ReadOnlyField("weight", &CI::weight);

  using A = e::Animator;
  // The two info methods accept an optional integer and ignore it, so calls with and without it
  // give the same answer. Play starts at time 0 unless a second argument is passed and returns the
  // animator's own result to the script.
  env.Class<A>(ComponentTypes::Name(ComponentType::Animator))
      .Base<e::SwitchableComponent>()
      .Field("speed", &A::speed)
      .Property("controller", &A::Controller, &A::SetController)
      .Method("Play", [](A& a, std::string_view s, std::optional<float> t) { return a.Play(s, t.value_or(0)); })
      .Method("HasState", &A::HasState)
      .Method("GetCurrentStateInfo", [](const A& a, std::optional<int>) { return a.CurrentStateInfo(); })
      .Method("GetCurrentClipInfo", [](const A& a, std::optional<int>) { return a.CurrentClipInfo(); })
      .Method("SetBool", &A::SetBool)
      .Method("GetBool", &A::GetBool)
      .Method("SetInteger", &A::SetInteger)
      .Method("GetInteger", &A::GetInteger)
      .Method("SetFloat", &A::SetFloat)
      .Method("GetFloat", &A::GetFloat)
      .Method("SetTrigger", &A::SetTrigger)
      .Method("ResetTrigger", &A::ResetTrigger)
      .Method("IsTriggerSet", &A::IsTriggerSet);

  using LA = e::LegacyAnimation;
  // The optional name chooses between two C++ overloads: Play("walk") acts on that clip, and
  // Play() calls the form without a name. Stop and IsPlaying work the same way. The `isPlaying`
  // property is the form without a name, and differs from the method only by its first letter.
  env.Class<LA>("LegacyAnimation")
      .Base<e::SwitchableComponent>()
      .Field("clip", &LA::clip)
      .Field("playAutomatically", &LA::playAutomatically)
      .Method("AddClip", &LA::AddClip)
      .Method("GetClip", &LA::GetClip)
      .Property("clipCount", &LA::ClipCount)
      .Method("Play", [](LA& a, std::optional<std::string> name) { return name ? a.Play(*name) : a.Play(); })
      .Method("Stop", [](LA& a, std::optional<std::string> name) { name ? a.Stop(*name) : a.Stop(); })
      .Method("IsPlaying", [](const LA& a, std::optional<std::string> name) { return name ? a.IsPlaying(*name) : a.IsPlaying(); })
      .Property("isPlaying", [](const LA& a) { return a.IsPlaying(); })
      .Property("time", &LA::Time);
}

}  // namespace

// The single entry point. BindDirectLookup has to stay after RegisterSceneKinds, because it adds
// GetComponent to the SceneObject class registered there. The UI, layout and animation kinds also
// come after the scene kinds, whose component classes they name as bases.
void RegisterEngineLuaBindings(lua::LuaEnv& env) {
  RegisterValueKinds(env);
  RegisterServices(env);
  RegisterSceneKinds(env);
  RegisterUiKinds(env);
  RegisterLayoutKinds(env);
  RegisterAnimationKinds(env);
  BindDirectLookup(env);
}

}  // namespace qel
