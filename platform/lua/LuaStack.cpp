#include "platform/lua/LuaStack.h"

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

void* NewFunctionBox(lua_State* L, std::size_t size) {
  if (EnvOf(L)->closing) ThrowClosing();
  void* mem = lua_newuserdatauv(L, size, 0);
  static_cast<FunctionBoxHeader*>(mem)->destroy = nullptr;
  return mem;
}

void SealFunctionBox(lua_State* L) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, EnvOf(L)->functionMetatableRef);
  lua_setmetatable(L, -2);
}

}  // namespace qel::lua
