// C++ handles on Lua values: a registry reference shared by copies, released on
// the engine's main thread whichever thread drops the last copy, and harmless
// once its Lua state is closed (calling a function then is a logged error).
// The templated operations (Call, RawGet, ...) are defined in LuaStack.h.
#pragma once

#include <memory>
#include <string_view>

#include "platform/lua/LuaCall.h"

namespace qel::lua {

class LuaRef {
 public:
  LuaRef() = default;
  // References the value at `idx` of `L`; nil gives an empty reference.
  LuaRef(lua_State* L, int idx);

  bool IsNil() const { return Type() == LUA_TNIL; }
  explicit operator bool() const { return !IsNil(); }
  // LUA_TNIL when empty or when the state is closed.
  int Type() const;
  // The thread to push onto now (the innermost running one), or null once the
  // state is closed or for an empty reference.
  lua_State* State() const;
  // Pushes the value (nil when empty or closed) onto `L`, a thread of the same state.
  void Push(lua_State* L) const;
  // The same referenced value (identity of the Lua value, by raw equality).
  bool RawEquals(const LuaRef& other) const;

  template <class T>
  T As() const;

 protected:
  struct Holder {
    Holder(std::shared_ptr<StateLink> l, int r) : link(std::move(l)), ref(r) {}
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    ~Holder();
    std::shared_ptr<StateLink> link;
    int ref;
  };
  std::shared_ptr<Holder> _holder;
};

class LuaTable : public LuaRef {
 public:
  LuaTable() = default;
  LuaTable(lua_State* L, int idx) : LuaRef(L, idx) {}

  // Raw access (no metamethods), so these never run Lua code.
  template <class T>
  T RawGet(std::string_view key) const;
  template <class V>
  void RawSet(std::string_view key, const V& value) const;
};

class LuaFunction : public LuaRef {
 public:
  LuaFunction() = default;
  LuaFunction(lua_State* L, int idx) : LuaRef(L, idx) {}

  // Calls the function through the protected-call helper. A Lua error comes
  // back as LuaError; after the state is closed, or off the main thread, the
  // call is a logged error returning R{}.
  template <class R = void, class... A>
  R Call(const A&... args) const;

 private:
  // Calls with this many arguments fit in the stack space Lua guarantees.
  static constexpr int kArgsWithoutCheck = LUA_MINSTACK / 2 - 2;
  // The thread to call on with room for `nargs`, or null (already logged).
  lua_State* Prepare(int nargs) const {
    if (_holder) {
      StateLink& link = *_holder->link;
      if (link.main && link.OnOwnerThread() &&
          (nargs <= kArgsWithoutCheck || lua_checkstack(link.current, nargs + 4)))
        return link.current;
    }
    return PrepareFailed(nargs);
  }
  lua_State* PrepareFailed(int nargs) const;
};

// A Lua-made sequence stepped one element at a time: a function called for each
// step (nil ends it) or a coroutine resumed for each step (its yields are the
// elements; returning ends it).
class LuaIterator {
 public:
  LuaIterator() = default;
  explicit LuaIterator(LuaRef source) : _source(std::move(source)) {}

  // Steps; false at the end (and for an empty iterator). LuaError on a Lua error.
  bool MoveNext();
  const LuaRef& Current() const { return _current; }
  const LuaRef& Source() const { return _source; }

 private:
  LuaRef _source;
  LuaRef _current;
  bool _done = false;
};

}  // namespace qel::lua
