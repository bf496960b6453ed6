#include "platform/lua/LuaCall.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace qel::lua {

thread_local constinit char tThreadMarker = 0;

LuaError::LuaError(std::string message, std::string traceback)
    : std::runtime_error(message), _message(std::move(message)), _traceback(std::move(traceback)) {}

int TracebackHandler(lua_State* L) {
  // Only the message is wanted from odd error objects; the stack comes from here.
  if (lua_type(L, 1) != LUA_TSTRING) {
    if (lua_type(L, 1) == LUA_TNUMBER) {
      lua_tostring(L, 1);
    } else if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) {
      lua_replace(L, 1);
    } else {
      lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
      lua_replace(L, 1);
    }
  }
  luaL_traceback(L, L, nullptr, 1);
  lua_createtable(L, 2, 0);
  lua_pushvalue(L, 1);
  lua_rawseti(L, -2, 1);
  lua_pushvalue(L, -2);
  lua_rawseti(L, -2, 2);
  return 1;
}

namespace {

std::string StringAt(lua_State* L, int idx) {
  std::size_t n = 0;
  const char* s = lua_tolstring(L, idx, &n);
  return s ? std::string(s, n) : std::string();
}

}  // namespace

LuaError ErrorFromStack(lua_State* L, int status) {
  if (status == LUA_ERRMEM) return LuaError("not enough memory");
  if (lua_type(L, -1) == LUA_TTABLE) {
    lua_rawgeti(L, -1, 1);
    lua_rawgeti(L, -2, 2);
    LuaError e(lua_type(L, -2) == LUA_TSTRING ? StringAt(L, -2) : std::string("(no error message)"),
               lua_type(L, -1) == LUA_TSTRING ? StringAt(L, -1) : std::string());
    lua_pop(L, 2);
    return e;
  }
  if (lua_type(L, -1) == LUA_TSTRING) return LuaError(StringAt(L, -1));
  return LuaError(std::string("(error object is a ") + luaL_typename(L, -1) + " value)");
}

void ThrowCallError(lua_State* L, int status) {
  LuaError e = ErrorFromStack(L, status);
  lua_pop(L, 2);  // the error and the handler
  throw e;
}

namespace detail {

namespace {

enum class StashKind { Plain, Lua, Argument };

struct Stash {
  StashKind kind = StashKind::Plain;
  int argument = 0;
  std::string message;
};

Stash& TheStash() {
  thread_local Stash stash;
  return stash;
}

void Record(StashKind kind, int argument, const char* message) noexcept {
  Stash& s = TheStash();
  s.kind = kind;
  s.argument = argument;
  try {
    s.message.assign(message);
  } catch (...) {
    s.kind = StashKind::Plain;
    s.message.clear();  // keeps the capacity; never throws
  }
}

}  // namespace

void StashCurrentException(lua_State* L) noexcept {
  (void)L;
  try {
    throw;
  } catch (const LuaError& e) {
    // Already carries the position where Lua raised it.
    Record(StashKind::Lua, 0, e.Message().c_str());
  } catch (const ArgumentError& e) {
    Record(StashKind::Argument, e.Argument(), e.what());
  } catch (const std::exception& e) {
    Record(StashKind::Plain, 0, e.what());
  } catch (...) {
    Record(StashKind::Plain, 0, "unknown C++ exception");
  }
}

int RaiseStashed(lua_State* L) {
  Stash& s = TheStash();
  if (s.kind == StashKind::Argument) return luaL_argerror(L, s.argument, s.message.c_str());
  if (s.kind == StashKind::Plain) {
    luaL_where(L, 1);
    lua_pushlstring(L, s.message.data(), s.message.size());
    lua_concat(L, 2);
  } else {
    lua_pushlstring(L, s.message.data(), s.message.size());
  }
  return lua_error(L);
}

}  // namespace detail

namespace {

struct StringPiece {
  const char* data;
  std::size_t size;
};

int PushStringImpl(lua_State* L) {
  auto* piece = static_cast<StringPiece*>(lua_touserdata(L, 1));
  lua_pushlstring(L, piece->data, piece->size);
  return 1;
}

struct TableSize {
  int array;
  int hash;
};

int CreateTableImpl(lua_State* L) {
  auto* size = static_cast<TableSize*>(lua_touserdata(L, 1));
  lua_createtable(L, size->array, size->hash);
  return 1;
}

constexpr std::size_t kProtectedBytes = kGracefulAllocationBytes / 2;

}  // namespace

void PushString(lua_State* L, const char* data, std::size_t size) {
  if (size < kProtectedBytes) {
    lua_pushlstring(L, data, size);
    return;
  }
  StringPiece piece{data, size};
  lua_pushcfunction(L, &PushStringImpl);
  lua_pushlightuserdata(L, &piece);
  if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
    lua_pop(L, 1);
    throw LuaError("not enough memory for a string of " + std::to_string(size) + " bytes");
  }
}

void CreateTable(lua_State* L, std::size_t arraySize, std::size_t hashSize) {
  constexpr std::size_t kMaxSlots = 1u << 30;
  if (arraySize > kMaxSlots || hashSize > kMaxSlots) throw LuaError("table too large");
  if ((arraySize + hashSize) * 32 < kProtectedBytes) {
    lua_createtable(L, static_cast<int>(arraySize), static_cast<int>(hashSize));
    return;
  }
  TableSize size{static_cast<int>(arraySize), static_cast<int>(hashSize)};
  lua_pushcfunction(L, &CreateTableImpl);
  lua_pushlightuserdata(L, &size);
  if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
    lua_pop(L, 1);
    throw LuaError("not enough memory for a table of " + std::to_string(arraySize) + " elements");
  }
}

void* Allocate(void* ud, void* ptr, std::size_t osize, std::size_t nsize) {
  (void)ud;
  (void)osize;
  if (nsize == 0) {
    std::free(ptr);
    return nullptr;
  }
  void* p = std::realloc(ptr, nsize);
  if (!p && nsize < kGracefulAllocationBytes) {
    std::fputs("qel lua: out of memory\n", stderr);
    std::abort();
  }
  return p;
}

}  // namespace qel::lua
