// The two crossings between C++ and Lua. Into Lua: a protected call (CallFrame,
// Protected) with a traceback handler, and everything that can allocate or run
// Lua code (pushing arguments, converting results) inside it; Lua errors come
// back as LuaError. Out of Lua: every C function we register is a Trampoline
// that restores the host's state however the call ends and raises a C++
// exception as a Lua error only after every destructor has run.
//
// Lua is built as C++ here, so a Lua error or yield is a C++ throw of Lua's own
// object. It unwinds C++ frames with their destructors, and no C++ code between
// a Lua API call and its protected call may swallow it: catch what you mean
// (std::exception, LuaError...), or rethrow LuaThrow untouched.
#pragma once

#include <lua.hpp>

#include <cassert>
#include <cstddef>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

// Lua's own error and yield object (what Lua built as C++ throws).
struct lua_longjmp;

namespace qel::lua {

using LuaThrow = ::lua_longjmp*;

struct EnvState;

// A Lua error seen from C++: the error message and the Lua stack trace taken
// where it was raised (empty when the failure happened before any Lua ran).
// what() is the message followed by the traceback, so whoever logs it logs both.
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
  const char* owner = nullptr;   // tThreadMarker of the (main) thread that made the state; null once closed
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

// The error value of a failed lua_pcall/lua_resume at the top of `L`, as a LuaError.
LuaError ErrorFromStack(lua_State* L, int status);

namespace detail {

// Whether the exception being handled is Lua's own throw (call only inside a
// catch block); such a throw must go on untouched.
bool LuaThrowInFlight() noexcept;
// Records the exception in flight (call only inside a catch block).
void StashCurrentException(lua_State* L) noexcept;
// Raises the recorded exception as a Lua error. No C++ object may be live
// in the caller's frame.
int RaiseStashed(lua_State* L);

}  // namespace detail

// Sets the host's current thread for the span of a bound call and puts the
// previous one back however the call ends (return, C++ exception, Lua error).
// Debug builds check on the way out that nothing left another thread current.
class CurrentThreadScope {
 public:
  CurrentThreadScope(StateLink* link, lua_State* L) : _link(link), _previous(link->current) {
    link->current = L;
#ifndef NDEBUG
    _mine = L;
#endif
  }
  ~CurrentThreadScope() {
    assert(_link->current == _mine && "a bound call left another Lua thread current");
    _link->current = _previous;
  }
  CurrentThreadScope(const CurrentThreadScope&) = delete;
  CurrentThreadScope& operator=(const CurrentThreadScope&) = delete;

 private:
  StateLink* _link;
  lua_State* _previous;
#ifndef NDEBUG
  lua_State* _mine;
#endif
};

// Debug builds: a C++ -> Lua entry finds the host's current thread as it left it.
class EntryCheck {
 public:
#ifndef NDEBUG
  explicit EntryCheck(lua_State* L) : _link(LinkOf(L)), _found(_link->current) {}
  ~EntryCheck() { assert((!_link->main || _link->current == _found) && "a Lua call left another thread current"); }

 private:
  StateLink* _link;
  lua_State* _found;
#else
  explicit EntryCheck(lua_State*) {}
#endif
};

// RAII frame for ProtectedCall: remembers the stack top, pushes the traceback
// handler, and restores the top when it goes, whatever happened. Push the
// function and its arguments after constructing it (only values whose push
// cannot allocate: use Protected for the rest), then Call().
class CallFrame {
 public:
  explicit CallFrame(lua_State* L) : _L(L), _top(lua_gettop(L)), _check(L) { lua_pushcfunction(L, &TracebackHandler); }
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
  EntryCheck _check;
};

// The wrapper every registered C function goes through. Body may throw C++
// exceptions and may raise Lua errors (they unwind it like exceptions).
template <int (*Body)(lua_State*)>
int Trampoline(lua_State* L) {
  int results;
  {
    CurrentThreadScope scope(LinkOf(L), L);
    try {
      results = Body(L);
    } catch (...) {
      if (detail::LuaThrowInFlight()) throw;  // Lua's own error or yield: Lua's protected call takes it
      results = -1;
      detail::StashCurrentException(L);
    }
  }
  if (results < 0) return detail::RaiseStashed(L);
  return results;
}

namespace detail {

struct ProtectedWork {
  void (*run)(void* f, lua_State* L);
  void* f;
  std::exception_ptr failure;
};
int RunProtectedWork(lua_State* L);
// Runs `work` in a protected call; the top `nargs` values are its stack, what
// it leaves replaces them. Lua errors throw LuaError; C++ ones come out as they are.
void RunProtected(lua_State* L, int nargs, ProtectedWork& work);

}  // namespace detail

// Runs `f()` (which uses `L`) inside a protected call: the top `nargs` values
// are its whole stack (at 1..nargs) and what it leaves there is left on the
// caller's stack in their place. A Lua error raised inside (an allocation, a
// metamethod, a Lua function called with lua_call) comes back as LuaError with
// a traceback; a C++ exception thrown by `f` comes back as it was. This is how
// C++ code outside any bound call pushes, converts and looks things up.
template <class F>
void Protected(lua_State* L, int nargs, F&& f) {
  using Fn = std::remove_reference_t<F>;
  detail::ProtectedWork work{[](void* p, lua_State*) { (*static_cast<Fn*>(p))(); }, const_cast<void*>(static_cast<const void*>(&f)), {}};
  detail::RunProtected(L, nargs, work);
}

// Pushes a string / makes a table. Inside a bound call a failed allocation is
// a Lua error like any other; outside one, call them inside Protected.
void PushString(lua_State* L, const char* data, std::size_t size);
inline void PushString(lua_State* L, std::string_view s) { PushString(L, s.data(), s.size()); }
void CreateTable(lua_State* L, std::size_t arraySize, std::size_t hashSize);

// Lua's allocator for our states: a failed allocation is Lua's memory error.
void* Allocate(void* ud, void* ptr, std::size_t osize, std::size_t nsize);

// Tests: makes the `n`th growing allocation from now on fail (and the retry
// Lua makes after its emergency collection), so every allocation site can be
// tried; 0 turns it off. Returns how many growing allocations were counted
// since the previous call.
long FailAllocationForTest(long n);

}  // namespace qel::lua
