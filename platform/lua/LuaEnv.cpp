#include "platform/lua/LuaEnv.h"

#include <cstdio>
#include <cstring>

#include "platform/engine/Log.h"

namespace qel::lua {

namespace {

// The C functions below that are not trampolines hold no C++ objects, so a
// Lua error may unwind through them.

// load and loadfile read source text only: scripts cannot feed the VM
// bytecode. They call lua_load themselves, so no original, bytecode-capable
// loader exists anywhere a script could reach (an upvalue, a caller's frame).
constexpr int kReaderSlot = 5;

const char* ReadPiece(lua_State* L, void*, std::size_t* size) {
  luaL_checkstack(L, 2, "too many nested functions");
  lua_pushvalue(L, 1);
  lua_call(L, 0, 1);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    *size = 0;
    return nullptr;
  }
  if (!lua_isstring(L, -1)) luaL_error(L, "reader function must return a string");
  lua_replace(L, kReaderSlot);
  return lua_tolstring(L, kReaderSlot, size);
}

int LoadResult(lua_State* L, int status, int envIndex) {
  if (status == LUA_OK) {
    if (envIndex != 0) {
      lua_pushvalue(L, envIndex);
      if (!lua_setupvalue(L, -2, 1)) lua_pop(L, 1);
    }
    return 1;
  }
  lua_pushnil(L);
  lua_insert(L, -2);
  return 2;
}

// load(chunk [, chunkname [, mode [, env]]]); the mode is always text.
int LoadText(lua_State* L) {
  std::size_t len = 0;
  const char* s = lua_tolstring(L, 1, &len);
  int envIndex = !lua_isnone(L, 4) ? 4 : 0;
  int status;
  if (s) {
    const char* name = luaL_optstring(L, 2, s);
    status = luaL_loadbufferx(L, s, len, name, "t");
  } else {
    const char* name = luaL_optstring(L, 2, "=(load)");
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_settop(L, kReaderSlot);
    status = lua_load(L, &ReadPiece, nullptr, name, "t");
  }
  return LoadResult(L, status, envIndex);
}

// loadfile([filename [, mode [, env]]]); the mode is always text.
int LoadFileText(lua_State* L) {
  const char* name = luaL_optstring(L, 1, nullptr);
  int envIndex = !lua_isnone(L, 3) ? 3 : 0;
  return LoadResult(L, luaL_loadfilex(L, name, "t"), envIndex);
}

int DoFileText(lua_State* L) {
  const char* name = luaL_optstring(L, 1, nullptr);
  lua_settop(L, 1);
  if (luaL_loadfilex(L, name, "t") != LUA_OK) return lua_error(L);
  lua_call(L, 0, LUA_MULTRET);
  return lua_gettop(L) - 1;
}

int FunctionBoxGc(lua_State* L) {
  if (lua_rawlen(L, 1) >= sizeof(FunctionBoxHeader)) {
    auto* h = static_cast<FunctionBoxHeader*>(lua_touserdata(L, 1));
    if (h && h->destroy) {
      EnvOf(L)->liveFunctionBoxes -= 1;
      auto destroy = h->destroy;
      h->destroy = nullptr;
      destroy(h);
    }
  }
  return 0;
}

std::string ChunkName(std::string_view name) {
  if (!name.empty() && (name.front() == '@' || name.front() == '=')) return std::string(name);
  return "@" + std::string(name);
}

bool IsPrecompiled(std::string_view chunk) { return !chunk.empty() && chunk.front() == LUA_SIGNATURE[0]; }

std::string StringAt(lua_State* L, int idx) {
  std::size_t n = 0;
  const char* s = lua_tolstring(L, idx, &n);
  return s ? std::string(s, n) : std::string("(error object is not a string)");
}

// package.searchers entry: asks our loaders for the module.
int SearcherBody(lua_State* L) {
  std::string name(Stack<std::string_view>::Get(L, 1));
  EnvState* env = EnvOf(L);
  for (std::size_t i = 0; i < env->loaders.size(); ++i) {
    ModuleLoader loader = env->loaders[i];  // a loader may add loaders
    std::string resolved = name;
    std::optional<std::vector<std::uint8_t>> bytes = loader(resolved);
    if (!bytes) continue;
    std::string_view chunk(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (IsPrecompiled(chunk))
      throw LuaError("error loading module '" + name + "' from '" + resolved +
                     "': precompiled bytecode is refused, only Lua source is accepted");
    std::string chunkName = ChunkName(resolved);
    if (luaL_loadbufferx(L, chunk.data(), chunk.size(), chunkName.c_str(), "t") != LUA_OK) {
      std::string message = StringAt(L, -1);
      lua_pop(L, 1);
      throw LuaError("error loading module '" + name + "' from '" + resolved + "':\n\t" + message);
    }
    PushString(L, resolved);
    return 2;
  }
  PushString(L, "no module '" + name + "' in the module loaders");
  return 1;
}

void Warn(void* ud, const char* message, int toContinue) {
  auto* env = static_cast<EnvState*>(ud);
  try {
    if (env->warning.empty() && !toContinue && message[0] == '@') return;  // control message
    env->warning += message;
    if (!toContinue) {
      engine::Log::Warning("Lua warning: " + env->warning);
      env->warning.clear();
    }
  } catch (...) {
    env->warning.clear();
  }
}

int Panic(lua_State* L) {
  const char* message = lua_tostring(L, -1);
  std::fprintf(stderr, "qel lua: unprotected error: %s\n", message ? message : "(not a string)");
  return 0;  // Lua aborts
}

int Setup(lua_State* L) {
  auto* env = static_cast<EnvState*>(lua_touserdata(L, 1));
  luaL_openlibs(L);

  lua_getglobal(L, "os");
  lua_pushnil(L);
  lua_setfield(L, -2, "execute");
  lua_pop(L, 1);
  lua_getglobal(L, "io");
  lua_pushnil(L);
  lua_setfield(L, -2, "popen");
  lua_pop(L, 1);

  lua_getglobal(L, "package");
  lua_pushnil(L);
  lua_setfield(L, -2, "loadlib");
  lua_pushliteral(L, "");
  lua_setfield(L, -2, "cpath");
  lua_getfield(L, -1, "searchers");
  lua_createtable(L, 2, 0);
  lua_rawgeti(L, -2, 1);  // the preload searcher
  lua_rawseti(L, -2, 1);
  lua_pushcfunction(L, &Trampoline<&SearcherBody>);
  lua_rawseti(L, -2, 2);
  lua_setfield(L, -3, "searchers");
  lua_pop(L, 2);

  lua_pushcfunction(L, &LoadText);
  lua_setglobal(L, "load");
  lua_pushcfunction(L, &LoadFileText);
  lua_setglobal(L, "loadfile");
  lua_pushcfunction(L, &DoFileText);
  lua_setglobal(L, "dofile");

  // Of the debug library game code gets what reports, nothing that reaches
  // into functions, the registry or hooks.
  lua_getglobal(L, "debug");
  lua_createtable(L, 0, 2);
  lua_getfield(L, -2, "traceback");
  lua_setfield(L, -2, "traceback");
  lua_getfield(L, -2, "getinfo");
  lua_setfield(L, -2, "getinfo");
  lua_getfield(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
  lua_pushvalue(L, -2);
  lua_setfield(L, -2, "debug");
  lua_pop(L, 1);
  lua_setglobal(L, "debug");
  lua_pop(L, 1);

  lua_newtable(L);  // engine object -> its box, weak so boxes can be collected
  lua_createtable(L, 0, 1);
  lua_pushliteral(L, "v");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  env->cacheRef = luaL_ref(L, LUA_REGISTRYINDEX);

  lua_createtable(L, 0, 2);
  lua_pushcfunction(L, &FunctionBoxGc);
  lua_setfield(L, -2, "__gc");
  lua_pushboolean(L, 0);
  lua_setfield(L, -2, "__metatable");
  env->functionMetatableRef = luaL_ref(L, LUA_REGISTRYINDEX);
  return 0;
}

// Returns the value at the dotted path, plus (when it stopped early) the
// number of parts read and why: 1 a part was nil, 2 a part could not be indexed.
int ReadPath(lua_State* L) {
  std::size_t len = 0;
  const char* p = lua_tolstring(L, 1, &len);
  const char* end = p + len;
  lua_pushglobaltable(L);
  int depth = 0;
  for (;;) {
    int t = lua_type(L, -1);
    if (t == LUA_TNIL) {
      lua_pushinteger(L, depth);
      lua_pushinteger(L, 1);
      return 3;
    }
    if (t != LUA_TTABLE && luaL_getmetafield(L, -1, "__index") == LUA_TNIL) {
      lua_pushinteger(L, depth);
      lua_pushinteger(L, 2);
      return 3;
    }
    if (t != LUA_TTABLE) lua_pop(L, 1);  // the metafield
    const char* dot = static_cast<const char*>(std::memchr(p, '.', static_cast<std::size_t>(end - p)));
    std::size_t segment = dot ? static_cast<std::size_t>(dot - p) : static_cast<std::size_t>(end - p);
    lua_pushlstring(L, p, segment);
    lua_gettable(L, -2);
    lua_remove(L, -2);
    ++depth;
    if (!dot) return 1;
    p = dot + 1;
  }
}

int GetGlobalBody(lua_State* L) {
  lua_pushglobaltable(L);
  lua_pushvalue(L, 1);
  lua_gettable(L, -2);
  return 1;
}

std::string PathPrefix(std::string_view path, lua_Integer parts) {
  std::size_t pos = 0;
  for (lua_Integer i = 0; i < parts; ++i) {
    pos = path.find('.', pos);
    if (pos == std::string_view::npos) return std::string(path);
    if (i + 1 < parts) ++pos;
  }
  return std::string(path.substr(0, pos));
}

}  // namespace

int SetGlobalBody(lua_State* L) {
  lua_pushglobaltable(L);
  lua_pushvalue(L, 1);
  lua_pushvalue(L, 2);
  lua_settable(L, -3);
  return 0;
}

LuaEnv::LuaEnv() : _link(std::make_shared<StateLink>()), _state(std::make_unique<EnvState>()) {
  _L = lua_newstate(&Allocate, nullptr);
  if (!_L) throw LuaError("cannot create a Lua state");
  _link->main = _L;
  _link->current = _L;
  _link->env = _state.get();
  _link->owner = &tThreadMarker;
  *static_cast<StateLink**>(lua_getextraspace(_L)) = _link.get();
  lua_atpanic(_L, &Panic);
  lua_setwarnf(_L, &Warn, _state.get());
  try {
    lua_pushcfunction(_L, &Setup);
    lua_pushlightuserdata(_L, _state.get());
    if (lua_pcall(_L, 1, 0, 0) != LUA_OK) {
      std::string message = StringAt(_L, -1);
      throw LuaError("cannot set up the Lua environment: " + message);
    }
    Protected(_L, 0, [&] { RegisterClass<engine::Object>(_L, ""); });
    _state->objectSlot = _state->Find<engine::Object>();
  } catch (...) {
    Close();
    throw;
  }
}

LuaEnv::~LuaEnv() { Close(); }

void LuaEnv::Close() {
  if (_L) {
    _state->closing = true;
    lua_close(_L);
    _L = nullptr;
  }
  _link->main = nullptr;
  _link->current = nullptr;
  _link->env = nullptr;
  _link->owner = nullptr;
}

LuaTable LuaEnv::Globals() const {
  lua_State* L = Current();
  lua_pushglobaltable(L);
  LuaTable t(L, -1);
  lua_pop(L, 1);
  return t;
}

void LuaEnv::AddLoader(ModuleLoader loader) { _state->loaders.push_back(std::move(loader)); }

void LuaEnv::RunChunk(std::string_view chunk, std::string_view chunkName, const LuaTable& env) {
  RunChunk(chunk, chunkName, &env);
}

void LuaEnv::RunChunk(std::string_view chunk, std::string_view chunkName) { RunChunk(chunk, chunkName, nullptr); }

void LuaEnv::RunChunk(std::span<const std::uint8_t> chunk, std::string_view chunkName, const LuaTable& env) {
  RunChunk(std::string_view(reinterpret_cast<const char*>(chunk.data()), chunk.size()), chunkName, &env);
}

void LuaEnv::RunChunk(std::string_view chunk, std::string_view chunkName, const LuaTable* env) {
  if (IsPrecompiled(chunk))
    throw LuaError("chunk '" + std::string(chunkName) +
                   "' is precompiled bytecode, which is refused: only Lua source is accepted");
  lua_State* L = Current();
  std::string name = ChunkName(chunkName);
  CallFrame frame(L);
  // lua_load protects itself: a syntax or memory error comes back as a status.
  if (luaL_loadbufferx(L, chunk.data(), chunk.size(), name.c_str(), "t") != LUA_OK) {
    std::string message = StringAt(L, -1);
    std::string traceback;
    try {
      Protected(L, 0, [&] {
        luaL_traceback(L, L, nullptr, 0);
        traceback = StringAt(L, -1);
      });
    } catch (const LuaError&) {
    }
    throw LuaError(std::move(message), std::move(traceback));
  }
  if (env) {
    env->Push(L);
    if (lua_type(L, -1) != LUA_TTABLE) throw LuaError("the environment of chunk '" + std::string(chunkName) + "' is not a table");
    if (!lua_setupvalue(L, -2, 1)) lua_pop(L, 1);
  }
  frame.Call(0, 0);
}

std::optional<float> LuaEnv::GetFloat(std::string_view path, std::string* error) const {
  lua_State* L = Current();
  const StackTopGuard guard(L);
  int value = lua_gettop(L) + 1;
  try {
    Protected(L, 0, [&] {
      PushString(L, path);
      lua_pushcfunction(L, &ReadPath);
      lua_insert(L, 1);
      lua_call(L, 1, 3);
    });
  } catch (const LuaError& e) {
    if (error) *error = std::string(path) + ": " + e.Message();
    return std::nullopt;
  }
  if (!lua_isnil(L, value + 2)) {
    lua_Integer parts = lua_tointeger(L, value + 1);
    std::string prefix = PathPrefix(path, parts);
    if (error)
      *error = lua_tointeger(L, value + 2) == 1 ? std::string(path) + " is absent: " + prefix + " is nil"
                                                 : std::string(path) + " is absent: " + prefix + " is not a table";
    return std::nullopt;
  }
  if (lua_type(L, value) == LUA_TNUMBER) {
    lua_Number n = lua_tonumber(L, value);
    // Every comparison with NaN is false: it would read as no number at all.
    if (n != n) {
      if (error) *error = std::string(path) + " is not a number (NaN)";
      return std::nullopt;
    }
    return static_cast<float>(n);
  }
  if (error)
    *error = lua_isnil(L, value) ? std::string(path) + " is absent (nil)"
                                 : std::string(path) + " is not a number but a " + luaL_typename(L, value);
  return std::nullopt;
}

void LuaEnv::PushGlobal(std::string_view name) const {
  lua_State* L = Current();
  PushString(L, name);
  lua_pushcfunction(L, &GetGlobalBody);
  lua_insert(L, -2);
  lua_call(L, 1, 1);
}

std::function<void()> LuaEnv::GetCallback(std::string_view name) const {
  return GetGlobal<std::function<void()>>(name);
}

void LuaEnv::Tick() { LuaRef::ReleaseTiedToDestroyed(); }

void LuaEnv::FullGc() {
  LuaRef::ReleaseTiedToDestroyed();
  lua_gc(Current(), LUA_GCCOLLECT);
}

std::size_t LuaEnv::LiveBoxes() const { return _state->liveBoxes + _state->liveFunctionBoxes; }

int LuaEnv::MemoryKb() const { return lua_gc(Current(), LUA_GCCOUNT); }

}  // namespace qel::lua
