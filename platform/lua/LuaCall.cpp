/*
 * Carries errors across the border between C++ and Lua in both directions and supplies the
 * allocator. Into Lua, RunProtected wraps the work in lua_pcall with TracebackHandler, whose
 * {message, traceback} table ErrorFromStack turns into a LuaError. Out of Lua,
 * StashCurrentException saves a C++ exception in a per-thread stash and RaiseStashed raises it
 * once the catch block is over. Lua's own throw is recognised by type and passed on, because
 * lua_pcall has to receive it.
 */
#include "platform/lua/LuaCall.h"

#include <cxxabi.h>

#include <atomic>
#include <cstdio>
#include <typeinfo>
#include <cstdlib>
#include <exception>

namespace qel::lua {

// Only its address matters: each thread has its own copy, so StateLink can compare addresses to
// tell threads apart.
thread_local constinit char tThreadMarker = 0;

// The base class is built first, while message is still whole; only afterwards is it moved into
// the field.
LuaError::LuaError(std::string message, std::string traceback)
    : std::runtime_error(traceback.empty() ? message : message + "\n" + traceback),
      _message(std::move(message)),
      _traceback(std::move(traceback)) {}

int TracebackHandler(lua_State* L) {
  // Only the message is wanted from odd error objects; the stack comes from here.
  if (lua_type(L, 1) != LUA_TSTRING) {
    // lua_tostring changes the number at index 1 into a string in place.
    if (lua_type(L, 1) == LUA_TNUMBER) {
      lua_tostring(L, 1);
    } else if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) {
      lua_replace(L, 1);
    } else {
      lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
      lua_replace(L, 1);
    }
  }
  // Level 1 leaves this handler itself out of the trace.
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
  // Lua does not run the message handler for memory errors, so there is no table to read here.
  if (status == LUA_ERRMEM) return LuaError("not enough memory");
  if (lua_type(L, -1) == LUA_TTABLE) {
    // The second read uses -2 because the first has pushed the message above the table. The error
    // value itself stays on the stack for the caller to pop.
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

// Static per-thread storage lets the text outlive the catch block, so RaiseStashed needs no local
// string when it raises.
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

bool LuaThrowInFlight() noexcept {
  const std::type_info* type = abi::__cxa_current_exception_type();
  return type && *type == typeid(LuaThrow);
}

void StashCurrentException(lua_State* L) noexcept {
  (void)L;
  // Never sees Lua's own throw: the trampoline rethrows that before coming here.
  try {
    // Rethrown only to sort it by type. The narrower types must come before std::exception, which
    // would otherwise catch them too.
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
  // Only plain errors get the calling position added here; luaL_argerror adds its own and a
  // LuaError already has one.
  if (s.kind == StashKind::Plain) {
    luaL_where(L, 1);
    lua_pushlstring(L, s.message.data(), s.message.size());
    lua_concat(L, 2);
  } else {
    lua_pushlstring(L, s.message.data(), s.message.size());
  }
  return lua_error(L);
}

int RunProtectedWork(lua_State* L) {
  auto* work = static_cast<ProtectedWork*>(lua_touserdata(L, 1));
  // With the work pointer gone, the work finds its arguments at 1..nargs, and whatever is left at
  // the end counts as results.
  lua_remove(L, 1);
  try {
    work->run(work->f, L);
  } catch (...) {
    if (LuaThrowInFlight()) throw;
    work->failure = std::current_exception();
    return 0;
  }
  return lua_gettop(L);
}

void RunProtected(lua_State* L, int nargs, ProtectedWork& work) {
  EntryCheck check(L);
  if (!lua_checkstack(L, 4)) throw LuaError("Lua stack overflow");
  // With 5 values on the stack and nargs 2, base is 3: the handler goes to 4, the function to 5,
  // the work pointer to 6, and the arguments end up at 7 and 8.
  int base = lua_gettop(L) - nargs;
  // None of these pushes allocates, so nothing here can raise outside the call.
  lua_pushcfunction(L, &TracebackHandler);
  lua_insert(L, base + 1);
  lua_pushcfunction(L, &RunProtectedWork);
  lua_insert(L, base + 2);
  lua_pushlightuserdata(L, &work);
  lua_insert(L, base + 3);
  int status = lua_pcall(L, nargs + 1, LUA_MULTRET, base + 1);
  if (status != LUA_OK) {
    // Must be read before the stack is cut back, which drops the error, the handler and the
    // arguments.
    LuaError e = ErrorFromStack(L, status);
    lua_settop(L, base);
    throw e;
  }
  if (work.failure) {
    lua_settop(L, base);
    std::rethrow_exception(work.failure);
  }
  lua_remove(L, base + 1);  // the handler
}

}  // namespace detail

void PushString(lua_State* L, const char* data, std::size_t size) { lua_pushlstring(L, data, size); }

void CreateTable(lua_State* L, std::size_t arraySize, std::size_t hashSize) {
  constexpr std::size_t kMaxSlots = 1u << 30;
  if (arraySize > kMaxSlots || hashSize > kMaxSlots) throw LuaError("table too large");
  lua_createtable(L, static_cast<int>(arraySize), static_cast<int>(hashSize));
}

namespace {

std::atomic<long> gFailCountdown{0};
std::atomic<long> gGrowing{0};
std::atomic<bool> gFailRetry{false};

}  // namespace

long FailAllocationForTest(long n) {
  gFailCountdown.store(n, std::memory_order_relaxed);
  gFailRetry.store(false, std::memory_order_relaxed);
  return gGrowing.exchange(0, std::memory_order_relaxed);
}

void* Allocate(void* ud, void* ptr, std::size_t osize, std::size_t nsize) {
  (void)ud;
  if (nsize == 0) {
    std::free(ptr);
    return nullptr;
  }
  // Lua counts on shrinking never failing; only new and growing blocks may.
  if (!ptr || nsize > osize) {
    gGrowing.fetch_add(1, std::memory_order_relaxed);
    if (gFailCountdown.load(std::memory_order_relaxed) > 0) [[unlikely]] {
      if (gFailRetry.exchange(false, std::memory_order_relaxed)) {
        gFailCountdown.store(0, std::memory_order_relaxed);
        return nullptr;
      }
      // With n = 3 two growing allocations pass and the third fails. The countdown is then set
      // back to 1 so that the check above still opens for the retry, which fails too and leaves
      // the countdown at 0.
      if (gFailCountdown.fetch_sub(1, std::memory_order_relaxed) == 1) {
        gFailCountdown.store(1, std::memory_order_relaxed);
        gFailRetry.store(true, std::memory_order_relaxed);
        return nullptr;
      }
    }
  }
  return std::realloc(ptr, nsize);
}

}  // namespace qel::lua
