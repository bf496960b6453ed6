#include "platform/lua/LuaRef.h"

#include "platform/lua/LuaStack.h"

#include <unordered_map>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"

namespace qel::lua {

namespace {

// luaL_unref only rewrites existing registry slots: it neither allocates nor
// runs Lua code, so it is safe outside a protected call.
void Unref(const std::shared_ptr<StateLink>& link, int ref) {
  if (link->main && ref >= 0) luaL_unref(link->current ? link->current : link->main, LUA_REGISTRYINDEX, ref);
}

}  // namespace

// What engine objects hold of Lua, by object; main thread only, like every
// use of the objects and of the references.
struct TiedReferences {
  struct Entry {
    std::weak_ptr<const engine::Object> object;
    std::vector<std::weak_ptr<void>> held;  // Holders
    std::size_t pruneAt = 8;
  };
  std::unordered_map<const engine::Object*, Entry> byObject;
  std::vector<std::weak_ptr<void>> released;  // of destroyed objects, to release

  static TiedReferences& Get() {
    static TiedReferences* tied = [] {
      auto* t = new TiedReferences;  // lives as long as the process: objects die late
      engine::Object::SetDestroyWatcher(&OnDestroyed);
      return t;
    }();
    return *tied;
  }
  static void OnDestroyed(const engine::Object& object) {
    TiedReferences& t = Get();
    auto it = t.byObject.find(&object);
    if (it == t.byObject.end()) return;
    for (auto& h : it->second.held) t.released.push_back(std::move(h));
    t.byObject.erase(it);
  }
};

void LuaRef::ReleaseWith(const engine::Object& owner) const {
  if (!_holder || _holder->ref < 0) return;
  TiedReferences& t = TiedReferences::Get();
  std::weak_ptr<void> held = std::static_pointer_cast<void>(_holder);
  if (owner.IsDestroyed()) {
    t.released.push_back(std::move(held));
    return;
  }
  auto& entry = t.byObject[&owner];
  if (entry.object.lock().get() != &owner) {
    // First tie, or a new object at the address of one freed without being destroyed.
    entry = {};
    entry.object = owner.weak_from_this();
  }
  entry.held.push_back(std::move(held));
  if (entry.held.size() >= entry.pruneAt) {
    std::erase_if(entry.held, [](const std::weak_ptr<void>& h) { return h.expired(); });
    entry.pruneAt = entry.held.size() * 2 + 8;
  }
  const_cast<engine::Object&>(owner).Watch();
}

bool LuaRef::ReleasePending() { return !TiedReferences::Get().released.empty(); }

void LuaRef::ReleaseTiedToDestroyedSlow() {
  auto released = std::move(TiedReferences::Get().released);
  TiedReferences::Get().released.clear();
  for (auto& w : released) {
    if (auto h = std::static_pointer_cast<Holder>(w.lock())) {
      Unref(h->link, h->ref);
      h->ref = LUA_NOREF;
    }
  }
}

LuaRef::Holder::~Holder() {
  if (!link->main || ref < 0) return;  // the state, and the reference with it, is gone
  if (engine::Engine::Instance().IsMainThread()) {
    Unref(link, ref);
    return;
  }
  engine::Engine::Instance().PostToMainThread([link = link, ref = ref] { Unref(link, ref); });
}

LuaRef::LuaRef(lua_State* L, int idx) {
  if (lua_isnoneornil(L, idx)) return;
  auto holder = std::make_shared<Holder>(LinkOf(L)->shared_from_this(), LUA_NOREF);
  lua_pushvalue(L, idx);
  // The registry may grow: a memory error is a LuaError, never a stray throw.
  Protected(L, 1, [&] { holder->ref = luaL_ref(L, LUA_REGISTRYINDEX); });
  _link = holder->link.get();
  _holder = std::move(holder);
}

int LuaRef::Type() const {
  lua_State* L = State();
  if (!L || _holder->ref < 0) return LUA_TNIL;
  int t = lua_rawgeti(L, LUA_REGISTRYINDEX, _holder->ref);
  lua_pop(L, 1);
  return t;
}

lua_State* LuaRef::State() const { return _holder ? _holder->link->current : nullptr; }

void LuaRef::Push(lua_State* L) const {
  if (!_holder || !_holder->link->main || _holder->ref < 0) {
    lua_pushnil(L);
    return;
  }
  if (LinkOf(L) != _holder->link.get()) throw BindingError("a Lua value was passed to another Lua state");
  lua_rawgeti(L, LUA_REGISTRYINDEX, _holder->ref);
}

bool LuaRef::RawEquals(const LuaRef& other) const {
  lua_State* L = State();
  if (!L || !other._holder || other._holder->link != _holder->link) return IsNil() && other.IsNil();
  Push(L);
  other.Push(L);
  bool same = lua_rawequal(L, -1, -2) != 0;
  lua_pop(L, 2);
  return same;
}

lua_State* LuaFunction::PrepareFailed(int nargs) const {
  if (!_holder) throw BindingError("call of an empty Lua function reference");
  if (_holder->ref < 0) return nullptr;  // released with its destroyed owner: nothing to run
  StateLink& link = *_holder->link;
  if (!link.main) {
    engine::Log::Error("Lua callback called after its Lua state was closed; call ignored");
    return nullptr;
  }
  if (!link.OnOwnerThread()) {
    engine::Log::Error("Lua callback called off the main thread; call ignored");
    return nullptr;
  }
  throw LuaError("Lua stack overflow calling a callback with " + std::to_string(nargs) + " arguments");
}

bool LuaIterator::MoveNext() {
  if (_done || !_source) return false;
  lua_State* L = _source.State();
  if (!L) {
    _done = true;
    return false;
  }
  if (_source.Type() == LUA_TTHREAD) {
    _source.Push(L);
    lua_State* co = lua_tothread(L, -1);
    lua_pop(L, 1);  // the reference keeps the coroutine alive
    if (lua_status(co) == LUA_OK && lua_gettop(co) == 0) {
      _done = true;  // finished (or never given a function)
      _current = {};
      return false;
    }
    int nres = 0;
    int status = lua_resume(co, L, 0, &nres);
    const StackTopGuard guard(L);
    if (status == LUA_YIELD) {
      _current = {};
      const int coBase = lua_gettop(co) - nres;
      if (nres > 0) {
        lua_settop(co, coBase + 1);  // the first yielded value
        lua_xmove(co, L, 1);
      }
      lua_settop(co, coBase);
      if (nres > 0) _current = LuaRef(L, -1);
      return true;
    }
    _done = true;
    _current = {};
    if (status == LUA_OK) {
      lua_pop(co, nres);
      return false;
    }
    std::string message = "(error object is not a string)";
    std::string traceback;
    lua_xmove(co, L, 1);
    try {
      Protected(L, 1, [&] {
        std::size_t n = 0;
        if (const char* msg = lua_tolstring(L, 1, &n)) message.assign(msg, n);
        luaL_traceback(L, co, nullptr, 0);
        traceback = lua_tostring(L, -1);
      });
    } catch (const LuaError&) {
      // Not even room for the message: the routine's failure is still reported.
    }
    throw LuaError(std::move(message), std::move(traceback));
  }
  CallFrame frame(L);
  _source.Push(L);
  frame.Call(0, 1);
  if (lua_isnil(L, frame.FirstResult())) {
    _done = true;
    _current = {};
    return false;
  }
  _current = LuaRef(L, frame.FirstResult());
  return true;
}

}  // namespace qel::lua
