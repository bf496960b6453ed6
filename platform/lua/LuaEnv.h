// One Lua environment: the standard libraries minus process spawning, native
// modules and the debug library's reach into functions, the registry and hooks
// (debug.traceback and debug.getinfo stay); modules only from package.preload
// and our loaders; chunks as source text only (the VM does not verify
// bytecode); bound types' metatables locked. Calls into Lua are protected and
// fail as LuaError with message and traceback. Include this for the whole layer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/lua/LuaCall.h"
#include "platform/lua/LuaClass.h"
#include "platform/lua/LuaObject.h"
#include "platform/lua/LuaRef.h"
#include "platform/lua/LuaStack.h"

namespace qel::lua {

class LuaEnv {
 public:
  // Throws LuaError when the state cannot be made.
  LuaEnv();
  // Closes the state: finalizers run, C++ references to Lua values go inert.
  ~LuaEnv();
  LuaEnv(const LuaEnv&) = delete;
  LuaEnv& operator=(const LuaEnv&) = delete;

  lua_State* State() const { return _L; }
  LuaTable Globals() const;

  // Asked, in the order added, whenever Lua code requires a module that
  // package.preload does not have. The name the loader leaves in its argument
  // names the chunk.
  void AddLoader(ModuleLoader loader);

  // Runs Lua source under `chunkName` with `env` as its global table (the
  // global table when omitted). A name without a leading '@' or '=' gets '@',
  // so Lua reports positions as "name:line:". Precompiled chunks are refused.
  void RunChunk(std::string_view chunk, std::string_view chunkName, const LuaTable& env);
  void RunChunk(std::string_view chunk, std::string_view chunkName);
  void RunChunk(std::span<const std::uint8_t> chunk, std::string_view chunkName, const LuaTable& env);

  // The number at a dotted global path ("config.lua.gc_time" is field gc_time
  // of field lua of global config) as a float; nothing when a part is absent or
  // the value is not a number, with the reason in `error` when given.
  std::optional<float> GetFloat(std::string_view path, std::string* error = nullptr) const;
  // A global as a parameterless callback; empty when the global is nil.
  // ConversionError when it is something that cannot be called.
  std::function<void()> GetCallback(std::string_view name) const;
  template <class T>
  T GetGlobal(std::string_view name) const;
  template <class V>
  void SetGlobal(std::string_view name, const V& value);

  // Per-frame housekeeping of references between Lua and engine objects: what
  // destroyed objects held of Lua is released (see LuaRef.h). No collector
  // step: between full collections Lua's own collector works alone.
  void Tick();
  // The same housekeeping, then a full collection.
  void FullGc();
  // Boxes of C++ objects and functions Lua has not collected yet.
  std::size_t LiveBoxes() const;
  // Memory in use by Lua, whole kilobytes.
  int MemoryKb() const;

  // Registration of C++ classes, enumerations and functions (dotted names
  // make nested tables).
  template <class T>
  ClassBuilder<T> Class(std::string_view name) {
    return RegisterClass<T>(_L, name);
  }
  template <class E>
  void Enum(std::string_view name, std::initializer_list<std::pair<std::string_view, E>> values) {
    RegisterEnum<E>(_L, name, values);
  }
  template <class F>
  void Function(std::string_view name, F f) {
    RegisterFunction(_L, name, std::move(f));
  }

 private:
  lua_State* Current() const { return _link->current; }
  void RunChunk(std::string_view chunk, std::string_view chunkName, const LuaTable* env);
  // Inside Protected: pushes the global `name` (metamethods of _G run).
  void PushGlobal(std::string_view name) const;
  void Close();

  lua_State* _L = nullptr;
  std::shared_ptr<StateLink> _link;
  std::unique_ptr<EnvState> _state;
};

template <class T>
T LuaEnv::GetGlobal(std::string_view name) const {
  lua_State* L = Current();
  const StackTopGuard guard(L);
  std::optional<T> out;
  Protected(L, 0, [&] {
    PushGlobal(name);
    out.emplace(Stack<T>::Get(L, -1));
  });
  return std::move(*out);
}

int SetGlobalBody(lua_State* L);

template <class V>
void LuaEnv::SetGlobal(std::string_view name, const V& value) {
  lua_State* L = Current();
  const StackTopGuard guard(L);
  Protected(L, 0, [&] {
    lua_pushcfunction(L, &SetGlobalBody);
    PushString(L, name);
    Stack<std::decay_t<const V>>::Push(L, value);
    lua_call(L, 2, 0);
  });
}

}  // namespace qel::lua
