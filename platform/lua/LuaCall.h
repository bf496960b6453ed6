// The two crossings between C++ and Lua. Into Lua: one protected call
// (CallFrame) with a traceback handler; Lua errors come back as LuaError. Out of
// Lua: every C function we register is a Trampoline that catches any C++
// exception and raises the Lua error only after every destructor has run.
#pragma once

#include <lua.hpp>

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qel::lua {

struct EnvState;

// A Lua error seen from C++: the error message and the Lua stack trace taken
// where it was raised (empty when the failure happened before any Lua ran).
class LuaError : public std::runtime_error {
 public:
  explicit LuaError(std::string message, std::string traceback = {});
  const std::string& Message() const { return _message; }
  const std::string& Traceback() const { return _traceback; }

 private:
  std::string _message;
  std::string _traceback;
};

// A value handed across the boundary did not fit the C++ type asked for
// (wrong Lua type, out of range, destroyed object). Inside a bound function
// it becomes Lua's usual "bad argument" error.
class ConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A ConversionError of argument `Argument()` (1-based, as Lua counts) of a
// bound call; raised as "bad argument #n to 'name' (...)".
class ArgumentError : public ConversionError {
 public:
  ArgumentError(int argument, const std::string& message) : ConversionError(message), _argument(argument) {}
  int Argument() const { return _argument; }

 private:
  int _argument;
};

// Programmer misuse of the binding (registering an unknown base, calling with
// no overload matching); raised in Lua as a plain error.
class BindingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What every lua_State of one environment (the main thread and its coroutines)
// knows about its owner. Lives in the state's extra space; C++ references to
// Lua values share it, so they can tell when the state has been closed.
// Its address tells threads apart at the cost of one thread-local address.
extern thread_local constinit char tThreadMarker;

struct StateLink : std::enable_shared_from_this<StateLink> {
  lua_State* main = nullptr;     // null once the state is closed
  lua_State* current = nullptr;  // the thread running the innermost bound call
  EnvState* env = nullptr;
  const char* owner = nullptr;   // tThreadMarker of the (main) thread that made the state
  bool OnOwnerThread() const { return owner == &tThreadMarker; }
};

inline StateLink* LinkOf(lua_State* L) { return *static_cast<StateLink**>(lua_getextraspace(L)); }
inline EnvState* EnvOf(lua_State* L) { return LinkOf(L)->env; }

// Message handler for protected calls: turns the error object into
// {message, traceback} (strings) without raising.
int TracebackHandler(lua_State* L);

// Pops the error and the handler of a failed ProtectedCall and throws it.
[[noreturn]] void ThrowCallError(lua_State* L, int status);

// The one way into Lua. Stack: ..., TracebackHandler, function, nargs
// arguments. On success leaves ..., handler, results; on a Lua error pops
// the handler and the error and throws LuaError.
[[gnu::always_inline]] inline void ProtectedCall(lua_State* L, int nargs, int nresults) {
  int status = lua_pcall(L, nargs, nresults, -(nargs + 2));
  if (status != LUA_OK) ThrowCallError(L, status);
}

// RAII frame for ProtectedCall: remembers the stack top, pushes the traceback
// handler, and restores the top when it goes, whatever happened. Push the
// function and its arguments after constructing it, then Call().
class CallFrame {
 public:
  explicit CallFrame(lua_State* L) : _L(L), _top(lua_gettop(L)) { lua_pushcfunction(L, &TracebackHandler); }
  ~CallFrame() { lua_settop(_L, _top); }
  CallFrame(const CallFrame&) = delete;
  CallFrame& operator=(const CallFrame&) = delete;

  // Results start at FirstResult().
  void Call(int nargs, int nresults) { ProtectedCall(_L, nargs, nresults); }
  int FirstResult() const { return _top + 2; }
  lua_State* State() const { return _L; }

 private:
  lua_State* _L;
  int _top;
};

// The error value of a failed lua_pcall/lua_resume at the top of `L`, as a LuaError.
LuaError ErrorFromStack(lua_State* L, int status);

namespace detail {

// Records the exception in flight (call only inside a catch block).
void StashCurrentException(lua_State* L) noexcept;
// Raises the recorded exception as a Lua error. No C++ object may be live
// in the caller's frame.
int RaiseStashed(lua_State* L);

}  // namespace detail

// The wrapper every registered C function goes through. Body may throw; it
// must not raise Lua errors itself (use raw table access, no luaL_check*).
template <int (*Body)(lua_State*)>
int Trampoline(lua_State* L) {
  StateLink* link = LinkOf(L);
  lua_State* previous = link->current;
  link->current = L;
  int results;
  try {
    results = Body(L);
  } catch (...) {
    results = -1;
    detail::StashCurrentException(L);
  }
  link->current = previous;
  if (results < 0) return detail::RaiseStashed(L);
  return results;
}

// Pushes a string; a very large one is pushed under protection, so that a
// failed allocation comes back as a C++ exception instead of a longjmp.
void PushString(lua_State* L, const char* data, std::size_t size);
inline void PushString(lua_State* L, std::string_view s) { PushString(L, s.data(), s.size()); }
// lua_createtable with the same protection for very large sizes.
void CreateTable(lua_State* L, std::size_t arraySize, std::size_t hashSize);

// Lua's allocator for our states. Allocations below this size that fail mean
// the process is out of memory and abort it (a memory error raised inside a
// bound call would skip C++ destructors); larger ones fail as Lua errors.
inline constexpr std::size_t kGracefulAllocationBytes = std::size_t{256} << 20;
void* Allocate(void* ud, void* ptr, std::size_t osize, std::size_t nsize);

}  // namespace qel::lua
