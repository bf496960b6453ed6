// C++ handles on Lua values: a registry reference shared by copies, released on
// the engine's main thread whichever thread drops the last copy, and harmless
// once its Lua state is closed (calling a function then is a logged error).
// The templated operations (Call, RawGet, ...) are defined in LuaStack.h.
//
// How C++ holders of Lua values avoid cycles (a listener capturing its own
// button: button -> listener -> registry -> closure -> box -> button):
//  - Engine objects: a Lua function, table or other value converted as an
//    argument of a bound call whose first value is an engine object, or a value
//    belonging to one (a field of it, or a registered value it hands out by
//    reference or shared pointer, like a button's click event), is tied to that
//    object. When the object is destroyed the reference is released at the next
//    per-frame step (LuaEnv::Tick) or full collection; every copy held in C++
//    then reads as nil and calling it does nothing. Binding a new event or
//    callback (`obj:AddListener(f)`, `obj.OnFill = f`) gets this for free: take
//    the callable as a parameter (std::function, LuaFunction, LuaTable, LuaRef,
//    LuaIterator, optionals of them) of a Method, Property setter or Field.
//    A C++ holder with another owner can tie by hand with ReleaseWith.
//  - Other holders (chain steps, HTTP replies, ad results): drop the callable
//    after its last call, or when the owner ends; the last copy's destructor
//    releases the reference.
#pragma once

#include <memory>
#include <string_view>

#include "platform/engine/Object.h"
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

  // Ties the reference to `owner`: once that engine object is destroyed, the
  // next housekeeping step releases it (at once when it is destroyed already).
  void ReleaseWith(const engine::Object& owner) const;
  // Releases the references tied to objects destroyed since the last call
  // (every environment's); cheap when there are none.
  static void ReleaseTiedToDestroyed() {
    if (ReleasePending()) ReleaseTiedToDestroyedSlow();
  }
  static bool ReleasePending();

 protected:
  static void ReleaseTiedToDestroyedSlow();
  struct Holder {
    Holder(std::shared_ptr<StateLink> l, int r) : link(std::move(l)), ref(r) {}
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    ~Holder();
    std::shared_ptr<StateLink> link;
    int ref;  // LUA_NOREF once released
  };
  std::shared_ptr<Holder> _holder;
  // _holder->link, kept here too so a call reaches it without a dependent load.
  StateLink* _link = nullptr;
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
    if (_holder && _holder->ref >= 0) {
      StateLink& link = *_link;
      // A closed state has no owner thread, so this one test covers both.
      if (link.OnOwnerThread() &&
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
