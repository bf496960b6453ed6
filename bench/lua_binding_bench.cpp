// The cost of the Lua binding layer's two hot crossings against hand-written
// Lua C API code doing the same work, in the same run:
//  - Lua calling a bound C++ method (obj:Add(1)) vs a raw lua_CFunction;
//  - C++ calling a Lua callback (std::function<void(int)>) vs a raw lua_pcall.
// Each Lua-side iteration makes kCalls calls; times are per call.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/engine/Engine.h"
#include "platform/engine/SceneObject.h"
#include "platform/lua/LuaEnv.h"

namespace {

using qel::lua::LuaEnv;

constexpr int kCalls = 1000;

struct Counter {
  std::int64_t value = 0;
  void Add(std::int64_t n) { value += n; }
  std::int64_t Value() const { return value; }
};

class CounterComponent : public qel::engine::Component {
 public:
  std::int64_t value = 0;
  void Add(std::int64_t n) { value += n; }
};

// The raw baseline: checked self and argument, like any hand-written binding.
int RawAdd(lua_State* L) {
  auto* c = *static_cast<Counter**>(luaL_checkudata(L, 1, "RawCounter"));
  c->Add(luaL_checkinteger(L, 2));
  return 0;
}

// The lower bound: no checks at all (a wrong argument would crash).
int RawAddUnchecked(lua_State* L) {
  auto* c = *static_cast<Counter**>(lua_touserdata(L, 1));
  c->Add(lua_tointeger(L, 2));
  return 0;
}

// A Lua function making kCalls method calls on the global `counter`.
qel::lua::LuaFunction MakeLoop(LuaEnv& env) {
  env.RunChunk(
      "function loop() local c = counter for i = 1, " + std::to_string(kCalls) + " do c:Add(1) end end",
      "bench");
  return env.GetGlobal<qel::lua::LuaFunction>("loop");
}

void RunLoop(benchmark::State& state, const qel::lua::LuaFunction& loop) {
  for (auto _ : state) loop.Call();
  state.SetItemsProcessed(state.iterations() * kCalls);
}

void RunRaw(benchmark::State& state, lua_CFunction add) {
  LuaEnv env;
  lua_State* L = env.State();
  Counter counter;
  *static_cast<Counter**>(lua_newuserdatauv(L, sizeof(Counter*), 0)) = &counter;
  luaL_newmetatable(L, "RawCounter");
  lua_newtable(L);
  lua_pushcfunction(L, add);
  lua_setfield(L, -2, "Add");
  lua_setfield(L, -2, "__index");
  lua_setmetatable(L, -2);
  lua_setglobal(L, "counter");
  auto loop = MakeLoop(env);
  RunLoop(state, loop);
  benchmark::DoNotOptimize(counter.value);
}

// Checked like hand-written bindings check: luaL_checkudata, luaL_checkinteger.
void BM_LuaToCpp_RawCFunction(benchmark::State& state) { RunRaw(state, &RawAdd); }
BENCHMARK(BM_LuaToCpp_RawCFunction);

void BM_LuaToCpp_RawCFunctionUnchecked(benchmark::State& state) { RunRaw(state, &RawAddUnchecked); }
BENCHMARK(BM_LuaToCpp_RawCFunctionUnchecked);

void BindCounter(benchmark::State& state, const std::function<void(LuaEnv&)>& bind) {
  LuaEnv env;
  bind(env);
  auto counter = std::make_shared<Counter>();
  env.SetGlobal("counter", counter);
  auto loop = MakeLoop(env);
  RunLoop(state, loop);
  benchmark::DoNotOptimize(counter->value);
}

void BM_LuaToCpp_BoundMethod(benchmark::State& state) {
  BindCounter(state, [](LuaEnv& env) { env.Class<Counter>("Counter").Method<&Counter::Add>("Add"); });
}
BENCHMARK(BM_LuaToCpp_BoundMethod);

// The member function given at run time: one stored pointer, one indirect call.
void BM_LuaToCpp_BoundMethodByPointer(benchmark::State& state) {
  BindCounter(state, [](LuaEnv& env) { env.Class<Counter>("Counter").Method("Add", &Counter::Add); });
}
BENCHMARK(BM_LuaToCpp_BoundMethodByPointer);

// A class that also has properties looks members up through a C function.
void BM_LuaToCpp_BoundMethodOnClassWithProperties(benchmark::State& state) {
  BindCounter(state, [](LuaEnv& env) {
    env.Class<Counter>("Counter").Method<&Counter::Add>("Add").Property("value", &Counter::Value);
  });
}
BENCHMARK(BM_LuaToCpp_BoundMethodOnClassWithProperties);

// An engine object: the liveness check is on the path too.
void BM_LuaToCpp_BoundMethodOnEngineObject(benchmark::State& state) {
  LuaEnv env;
  env.Class<CounterComponent>("CounterComponent").Method<&CounterComponent::Add>("Add");
  auto object = qel::engine::SceneObject::Create("bench");
  auto counter = object->AddComponent<CounterComponent>();
  env.SetGlobal("counter", counter);
  auto loop = MakeLoop(env);
  RunLoop(state, loop);
  benchmark::DoNotOptimize(counter->value);
  qel::engine::Engine::Instance().DestroyImmediate(object);
}
BENCHMARK(BM_LuaToCpp_BoundMethodOnEngineObject);

const char* kCallback = "local total = 0 function callback(n) total = total + n end";

void BM_CppToLua_RawPcall(benchmark::State& state) {
  LuaEnv env;
  env.RunChunk(kCallback, "bench");
  lua_State* L = env.State();
  lua_getglobal(L, "callback");
  int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
      lua_pushinteger(L, i);
      if (lua_pcall(L, 1, 0, 0) != LUA_OK) lua_pop(L, 1);
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
  luaL_unref(L, LUA_REGISTRYINDEX, ref);
}
BENCHMARK(BM_CppToLua_RawPcall);

void BM_CppToLua_Callback(benchmark::State& state) {
  LuaEnv env;
  env.RunChunk(kCallback, "bench");
  auto callback = env.GetGlobal<std::function<void(int)>>("callback");
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) callback(i);
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_CppToLua_Callback);

}  // namespace
