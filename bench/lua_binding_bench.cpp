// The cost of the Lua binding layer's hot crossings against hand-written Lua C
// API code doing the same work, in the same run:
//  - Lua calling a bound C++ method (obj:Add(1)), and reading a property
//    (obj.value), vs raw lua_CFunctions;
//  - C++ calling a Lua callback (std::function<void(int)>) vs a raw lua_pcall.
// "Checked" baselines test the stack by hand (userdata size and tag, integer
// argument), read liveness once and allocate nothing; "Unchecked" ones test
// nothing. Each Lua-side iteration makes kCalls calls; times are per call.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <new>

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

// The checked baseline's userdata: a tag, the object and its liveness.
constexpr std::uint64_t kRawTag = 0x52617742656e6368ull;
struct RawBox {
  std::uint64_t tag;
  Counter* counter;
  const qel::engine::Object* object;  // liveness, as the binding's boxes have it
};

RawBox* CheckedBox(lua_State* L) {
  auto* b = static_cast<RawBox*>(lua_touserdata(L, 1));
  if (!b || lua_rawlen(L, 1) != sizeof(RawBox) || b->tag != kRawTag) return nullptr;
  if (b->object && b->object->IsDestroyed()) return nullptr;
  return b;
}

int RawAddChecked(lua_State* L) {
  RawBox* b = CheckedBox(L);
  int isInteger = 0;
  lua_Integer n = lua_tointegerx(L, 2, &isInteger);
  if (!b || !isInteger) return luaL_error(L, "bad call");
  b->counter->Add(n);
  return 0;
}

// obj.value through an __index function: members by raw lookup, then the
// property itself.
int RawIndexChecked(lua_State* L) {
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TNIL) return 1;
  RawBox* b = CheckedBox(L);
  if (!b) return luaL_error(L, "bad object");
  lua_pushinteger(L, b->counter->Value());
  return 1;
}

int RawIndexUnchecked(lua_State* L) {
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TNIL) return 1;
  lua_pushinteger(L, static_cast<RawBox*>(lua_touserdata(L, 1))->counter->Value());
  return 1;
}

int RawAddUncheckedBox(lua_State* L) {
  static_cast<RawBox*>(lua_touserdata(L, 1))->counter->Add(lua_tointeger(L, 2));
  return 0;
}

// A Lua function making kCalls method calls on the global `counter`.
qel::lua::LuaFunction MakeLoop(LuaEnv& env) {
  env.RunChunk(
      "function loop() local c = counter for i = 1, " + std::to_string(kCalls) + " do c:Add(1) end end",
      "bench");
  return env.GetGlobal<qel::lua::LuaFunction>("loop");
}

// kCalls property reads of the global `counter`.
qel::lua::LuaFunction MakeReadLoop(LuaEnv& env) {
  env.RunChunk("function readLoop() local c, s = counter, 0 for i = 1, " + std::to_string(kCalls) +
                   " do s = s + c.value end return s end",
               "bench");
  return env.GetGlobal<qel::lua::LuaFunction>("readLoop");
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

// The hand-made counter: methods in a table reached by __index, a table or
// (`indexFunction`) a C function looking them up, which also serves `value`.
void RunRawBox(benchmark::State& state, lua_CFunction add, lua_CFunction indexFunction, bool engineObject,
               bool readProperty) {
  LuaEnv env;
  lua_State* L = env.State();
  Counter counter;
  std::shared_ptr<qel::engine::SceneObject> object;
  if (engineObject) object = qel::engine::SceneObject::Create("bench").Shared();
  new (lua_newuserdatauv(L, sizeof(RawBox), 0)) RawBox{kRawTag, &counter, object.get()};
  lua_newtable(L);  // metatable
  lua_newtable(L);  // methods
  lua_pushcfunction(L, add);
  lua_setfield(L, -2, "Add");
  if (indexFunction) lua_pushcclosure(L, indexFunction, 1);
  lua_setfield(L, -2, "__index");
  lua_setmetatable(L, -2);
  lua_setglobal(L, "counter");
  auto loop = readProperty ? MakeReadLoop(env) : MakeLoop(env);
  RunLoop(state, loop);
  benchmark::DoNotOptimize(counter.value);
  if (object) qel::engine::Engine::Instance().DestroyImmediate(qel::engine::Ref<qel::engine::Object>(object));
}


// Checked like hand-written bindings check: luaL_checkudata, luaL_checkinteger.
void BM_LuaToCpp_RawCFunction(benchmark::State& state) { RunRaw(state, &RawAdd); }
BENCHMARK(BM_LuaToCpp_RawCFunction);

void BM_LuaToCpp_RawCFunctionUnchecked(benchmark::State& state) { RunRaw(state, &RawAddUnchecked); }
BENCHMARK(BM_LuaToCpp_RawCFunctionUnchecked);

// The checked baselines the binding's paths are held to.
void BM_LuaToCpp_RawChecked(benchmark::State& state) { RunRawBox(state, &RawAddChecked, nullptr, false, false); }
BENCHMARK(BM_LuaToCpp_RawChecked);
void BM_LuaToCpp_RawCheckedViaIndexFunction(benchmark::State& state) {
  RunRawBox(state, &RawAddChecked, &RawIndexChecked, false, false);
}
BENCHMARK(BM_LuaToCpp_RawCheckedViaIndexFunction);
void BM_LuaToCpp_RawCheckedOnEngineObject(benchmark::State& state) {
  RunRawBox(state, &RawAddChecked, nullptr, true, false);
}
BENCHMARK(BM_LuaToCpp_RawCheckedOnEngineObject);
void BM_LuaToCpp_RawCheckedProperty(benchmark::State& state) {
  RunRawBox(state, &RawAddChecked, &RawIndexChecked, false, true);
}
BENCHMARK(BM_LuaToCpp_RawCheckedProperty);
void BM_LuaToCpp_RawUncheckedViaIndexFunction(benchmark::State& state) {
  RunRawBox(state, &RawAddUncheckedBox, &RawIndexUnchecked, false, false);
}
BENCHMARK(BM_LuaToCpp_RawUncheckedViaIndexFunction);
void BM_LuaToCpp_RawUncheckedProperty(benchmark::State& state) {
  RunRawBox(state, &RawAddUncheckedBox, &RawIndexUnchecked, false, true);
}
BENCHMARK(BM_LuaToCpp_RawUncheckedProperty);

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

void BM_LuaToCpp_BoundProperty(benchmark::State& state) {
  LuaEnv env;
  env.Class<Counter>("Counter").Method<&Counter::Add>("Add").Property("value", &Counter::Value);
  auto counter = std::make_shared<Counter>();
  env.SetGlobal("counter", counter);
  auto loop = MakeReadLoop(env);
  RunLoop(state, loop);
  benchmark::DoNotOptimize(counter->value);
}
BENCHMARK(BM_LuaToCpp_BoundProperty);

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

// Checked: one liveness read of the reference and a traceback handler, as a
// careful hand-written caller would have.
void BM_CppToLua_RawPcallChecked(benchmark::State& state) {
  LuaEnv env;
  env.RunChunk(kCallback, "bench");
  lua_State* L = env.State();
  lua_getglobal(L, "callback");
  int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  volatile int liveRef = ref;
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      if (liveRef < 0) continue;
      lua_pushcfunction(L, &qel::lua::TracebackHandler);
      lua_rawgeti(L, LUA_REGISTRYINDEX, liveRef);
      lua_pushinteger(L, i);
      if (lua_pcall(L, 1, 0, -3) != LUA_OK) lua_pop(L, 1);
      lua_pop(L, 1);
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
  luaL_unref(L, LUA_REGISTRYINDEX, ref);
}
BENCHMARK(BM_CppToLua_RawPcallChecked);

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

// The binding's own part of the callback path, without the std::function hop.
void BM_CppToLua_LuaFunctionCall(benchmark::State& state) {
  LuaEnv env;
  env.RunChunk(kCallback, "bench");
  auto callback = env.GetGlobal<qel::lua::LuaFunction>("callback");
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) callback.Call(i);
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_CppToLua_LuaFunctionCall);

}  // namespace
