/*
 * Holds the parts of the Lua conversions that need no template: type tests, mismatch errors,
 * number text, result ownership and function boxes. Ownership is read from stack index 1, which
 * must still hold the call's first value. A function box is allocated, constructed in place by
 * PushFunction, then sealed.
 */
#include "platform/lua/LuaStack.h"

#include <cstdio>

namespace qel::lua {

bool IsCallableAt(lua_State* L, int idx) {
  int t = lua_type(L, idx);
  if (t == LUA_TFUNCTION) return true;
  if (t != LUA_TTABLE && t != LUA_TUSERDATA) return false;
  if (luaL_getmetafield(L, idx, "__call") == LUA_TNIL) return false;
  lua_pop(L, 1);
  return true;
}

void ThrowExpected(lua_State* L, int idx, const char* expected) {
  throw ConversionError(std::string(expected) + " expected, got " +
                        (lua_isnone(L, idx) ? std::string("no value") : TypeNameAt(L, idx)));
}

std::string NumberText(lua_State* L, int idx) {
  if (lua_isinteger(L, idx)) return std::to_string(lua_tointeger(L, idx));
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, LUA_NUMBER_FMT, static_cast<LUAI_UACNUMBER>(lua_tonumber(L, idx)));
  // A float 3.0 formats as 3 and gains .0 below, while 1e+100, inf and nan contain e or n and stay
  // unchanged.
  std::string s(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
  // Lua marks a float that looks like an integer, as tostring does.
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

engine::Object* CallOwner(lua_State* L) {
  Box* b = ToBox(L, 1);
  if (!b || !b->ptr) return nullptr;
  if (b->object) return b->object;
  return b->anchor.lock().get();  // the box keeps its owner's memory only while it is alive
}

void AnchorResultToCallOwner(lua_State* L) {
  Box* result = ToBox(L, -1);
  if (!result || result->object || !result->anchor.expired()) return;
  engine::Object* owner = CallOwner(L);
  // At height 1 the top is the call's first value itself, which must not be anchored as a result.
  if (owner && lua_gettop(L) > 1) result->anchor = owner->weak_from_this();
}

void* NewFunctionBox(lua_State* L, std::size_t size) {
  if (EnvOf(L)->closing) ThrowClosing();
  void* mem = lua_newuserdatauv(L, size, 0);
  static_cast<FunctionBoxHeader*>(mem)->destroy = nullptr;
  return mem;
}

// Runs after construction, so if moving the callable in throws, the userdata has no metatable and
// is not counted.
void SealFunctionBox(lua_State* L) {
  EnvOf(L)->liveFunctionBoxes += 1;
  lua_rawgeti(L, LUA_REGISTRYINDEX, EnvOf(L)->functionMetatableRef);
  lua_setmetatable(L, -2);
}

}  // namespace qel::lua
