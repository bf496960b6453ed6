#include "platform/lua/LuaRef.h"

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"

namespace qel::lua {

namespace {

void Unref(const std::shared_ptr<StateLink>& link, int ref) {
  if (link->main) luaL_unref(link->main, LUA_REGISTRYINDEX, ref);
}

}  // namespace

LuaRef::Holder::~Holder() {
  if (!link->main) return;  // the state, and the reference with it, is gone
  if (engine::Engine::Instance().IsMainThread()) {
    Unref(link, ref);
    return;
  }
  engine::Engine::Instance().PostToMainThread([link = link, ref = ref] { Unref(link, ref); });
}

LuaRef::LuaRef(lua_State* L, int idx) {
  if (lua_isnoneornil(L, idx)) return;
  lua_pushvalue(L, idx);
  int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  try {
    _holder = std::make_shared<Holder>(LinkOf(L)->shared_from_this(), ref);
  } catch (...) {
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
    throw;
  }
}

int LuaRef::Type() const {
  lua_State* L = State();
  if (!L) return LUA_TNIL;
  int t = lua_rawgeti(L, LUA_REGISTRYINDEX, _holder->ref);
  lua_pop(L, 1);
  return t;
}

lua_State* LuaRef::State() const { return _holder ? _holder->link->current : nullptr; }

void LuaRef::Push(lua_State* L) const {
  if (!_holder || !_holder->link->main) {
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
    if (status == LUA_YIELD) {
      if (nres > 0) {
        lua_pushvalue(co, -nres);
        lua_xmove(co, L, 1);
        _current = LuaRef(L, -1);
        lua_pop(L, 1);
      } else {
        _current = {};
      }
      lua_pop(co, nres);
      return true;
    }
    _done = true;
    _current = {};
    if (status == LUA_OK) {
      lua_pop(co, nres);
      return false;
    }
    std::size_t n = 0;
    const char* msg = lua_tolstring(co, -1, &n);
    std::string message = msg ? std::string(msg, n) : std::string("(error object is not a string)");
    luaL_traceback(L, co, nullptr, 0);
    std::string traceback = lua_tostring(L, -1);
    lua_pop(L, 1);
    lua_pop(co, 1);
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
