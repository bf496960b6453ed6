// The engine kinds from a Lua loop against hand-written Lua C API code doing
// the same work, in the same run:
//  - vector arithmetic (a = a + b on Vec3 values);
//  - a transform's world position read, changed and written back;
//  - a component lookup by ComponentType on a scene object.
// The raw side tests its arguments on the stack, reads liveness once and
// makes no C++ allocation, as a hand-written binding would. Each Lua-side
// iteration does kOps operations; times are per operation.
#include <benchmark/benchmark.h>

#include <cstring>

#include "host/ComponentType.h"
#include "host/EngineLuaBindings.h"
#include "host/LuaInterface.h"
#include "host/QelBindingLists.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Ui.h"

namespace {

namespace e = qel::engine;
using qel::lua::LuaEnv;

constexpr int kOps = 1000;

// ---- the raw side ----

struct RawVec {
  std::uint32_t tag;
  e::Vec3 v;
};
constexpr std::uint32_t kRawVecTag = 0x52617756u;
const char kRawVecMeta = 0;

e::Vec3* RawVecAt(lua_State* L, int idx) {
  auto* p = static_cast<RawVec*>(lua_touserdata(L, idx));
  if (!p || lua_rawlen(L, idx) != sizeof(RawVec) || p->tag != kRawVecTag) return nullptr;
  return &p->v;
}

void PushRawVec(lua_State* L, const e::Vec3& v) {
  auto* p = static_cast<RawVec*>(lua_newuserdatauv(L, sizeof(RawVec), 0));
  p->tag = kRawVecTag;
  p->v = v;
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kRawVecMeta);
  lua_setmetatable(L, -2);
}

int RawVecAdd(lua_State* L) {
  const e::Vec3* a = RawVecAt(L, 1);
  const e::Vec3* b = RawVecAt(L, 2);
  if (!a || !b) return luaL_error(L, "vector expected");
  PushRawVec(L, *a + *b);
  return 1;
}

int RawVecNew(lua_State* L) {
  PushRawVec(L, {static_cast<float>(lua_tonumber(L, 1)), static_cast<float>(lua_tonumber(L, 2)),
                 static_cast<float>(lua_tonumber(L, 3))});
  return 1;
}

// A transform reference: the engine object and its liveness.
struct RawTransform {
  std::uint32_t tag;
  e::Transform* t;
};
constexpr std::uint32_t kRawTransformTag = 0x52617754u;

e::Transform* RawTransformAt(lua_State* L, int idx) {
  auto* p = static_cast<RawTransform*>(lua_touserdata(L, idx));
  if (!p || lua_rawlen(L, idx) != sizeof(RawTransform) || p->tag != kRawTransformTag) return nullptr;
  return p->t->IsDestroyed() ? nullptr : p->t;
}

int RawTransformIndex(lua_State* L) {
  e::Transform* t = RawTransformAt(L, 1);
  std::size_t n = 0;
  const char* k = lua_tolstring(L, 2, &n);
  if (!t || !k || n != 8 || std::memcmp(k, "position", 8) != 0) return luaL_error(L, "bad transform read");
  PushRawVec(L, t->Position());
  return 1;
}

int RawTransformNewIndex(lua_State* L) {
  e::Transform* t = RawTransformAt(L, 1);
  std::size_t n = 0;
  const char* k = lua_tolstring(L, 2, &n);
  const e::Vec3* v = RawVecAt(L, 3);
  if (!t || !k || !v || n != 8 || std::memcmp(k, "position", 8) != 0) return luaL_error(L, "bad transform write");
  t->SetPosition(*v);
  return 0;
}

// obj:GetComponent(kind): the object, an integer kind, the search, and the
// component's one userdata from a cache (upvalue 1), as the binding keeps one.
struct RawObject {
  std::uint32_t tag;
  e::SceneObject* o;
};
constexpr std::uint32_t kRawObjectTag = 0x5261774fu;

int RawGetComponent(lua_State* L) {
  auto* p = static_cast<RawObject*>(lua_touserdata(L, 1));
  if (!p || lua_rawlen(L, 1) != sizeof(RawObject) || p->tag != kRawObjectTag || p->o->IsDestroyed())
    return luaL_error(L, "scene object expected");
  int ok = 0;
  lua_Integer kind = lua_tointegerx(L, 2, &ok);
  if (!ok) {
    // A ComponentType value: the enumeration's box.
    auto* b = qel::lua::ToBox(L, 2);
    if (!b || !b->ptr || b->cls->id != qel::lua::ClassId<qel::LuaEnumValue>()) return luaL_error(L, "kind expected");
    const auto* v = static_cast<const qel::LuaEnumValue*>(b->ptr);
    if (v->enumName != "ComponentType") return luaL_error(L, "kind expected");
    kind = v->value;
    ok = 1;
  }
  const qel::ComponentKind* k = ok ? qel::ComponentTypes::Find(static_cast<int>(kind)) : nullptr;
  if (!k) {
    lua_pushnil(L);
    return 1;
  }
  auto c = k->FindOn(*p->o);
  if (!c) {
    lua_pushnil(L);
    return 1;
  }
  lua_rawgetp(L, lua_upvalueindex(1), c.GetRaw());
  return 1;
}

// A scene object has properties as well as methods, so its __index is a
// function: methods first (upvalue 1), then properties (none needed here).
int RawObjectIndex(lua_State* L) {
  lua_settop(L, 2);
  if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TNIL) return 1;
  return luaL_error(L, "no such member");
}

// ---- fixtures ----

struct Bench {
  Bench() {
    e::Log::SetConsoleOutput(false);
    e::Engine::Instance().Reset();
    parent = e::SceneObject::Create("parent");
    parent->GetTransform().localPosition = {10, 0, 0};
    parent->GetTransform().localEulerAngles = {0, 90, 0};
    parent->GetTransform().localScale = {2, 2, 2};
    obj = e::SceneObject::Create("obj", parent);
    obj->AddComponent<e::RectTransform>();
    obj->AddComponent<e::Image>();
    text = obj->AddComponent<e::Text>();
  }
  ~Bench() { e::Engine::Instance().Reset(); }
  e::Ref<e::SceneObject> parent, obj;
  e::Ref<e::Text> text;
};

qel::lua::LuaFunction Loop(LuaEnv& env, const std::string& setup, const std::string& body) {
  env.RunChunk("function loop() " + setup + " for i = 1, " + std::to_string(kOps) + " do " + body + " end end", "bench");
  return env.GetGlobal<qel::lua::LuaFunction>("loop");
}

void Run(benchmark::State& state, const qel::lua::LuaFunction& loop) {
  for (auto _ : state) loop.Call();
  state.SetItemsProcessed(state.iterations() * kOps);
}

void BoundEnv(LuaEnv& env) {
  qel::RegisterLuaFacingHelpers(env);
  qel::RegisterSystemBindings(env);
}

int RawVecNothing(lua_State*) { return 0; }

void RawEnv(LuaEnv& env) {
  lua_State* L = env.State();
  lua_newtable(L);
  // The metamethods any vector binding has (only __add is used here), so
  // the metatable looks up like a real one.
  for (const char* name : {"__index", "__newindex", "__eq", "__tostring", "__sub", "__mul", "__div", "__unm"}) {
    lua_pushcfunction(L, &RawVecNothing);
    lua_setfield(L, -2, name);
  }
  lua_pushliteral(L, "RawVec");
  lua_setfield(L, -2, "__name");
  lua_pushboolean(L, 0);
  lua_setfield(L, -2, "__metatable");
  lua_pushcfunction(L, &RawVecAdd);
  lua_setfield(L, -2, "__add");
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kRawVecMeta);
  lua_pushcfunction(L, &RawVecNew);
  lua_setglobal(L, "RawVec");
}

// ---- vector arithmetic ----

const char* kVecSetup = "local a, b = V(1, 2, 3), V(0.5, 0.25, 0.125)";
const char* kVecBody = "a = a + b";

void BM_VectorAdd_Raw(benchmark::State& state) {
  LuaEnv env;
  RawEnv(env);
  env.RunChunk("V = RawVec", "bench");
  Run(state, Loop(env, kVecSetup, kVecBody));
}
BENCHMARK(BM_VectorAdd_Raw);

void BM_VectorAdd_Bound(benchmark::State& state) {
  Bench b;
  LuaEnv env;
  BoundEnv(env);
  env.RunChunk("V = Vec3", "bench");
  Run(state, Loop(env, kVecSetup, kVecBody));
}
BENCHMARK(BM_VectorAdd_Bound);

// ---- transform position read-modify-write ----

const char* kMoveSetup = "local t, d = target, V(0.001, 0, 0)";
const char* kMoveBody = "t.position = t.position + d";

void BM_TransformMove_Raw(benchmark::State& state) {
  Bench b;
  LuaEnv env;
  RawEnv(env);
  lua_State* L = env.State();
  auto* p = static_cast<RawTransform*>(lua_newuserdatauv(L, sizeof(RawTransform), 0));
  *p = {kRawTransformTag, &b.obj->GetTransform()};
  lua_newtable(L);
  lua_pushcfunction(L, &RawTransformIndex);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, &RawTransformNewIndex);
  lua_setfield(L, -2, "__newindex");
  lua_setmetatable(L, -2);
  lua_setglobal(L, "target");
  env.RunChunk("V = RawVec", "bench");
  Run(state, Loop(env, kMoveSetup, kMoveBody));
}
BENCHMARK(BM_TransformMove_Raw);

void BM_TransformMove_Bound(benchmark::State& state) {
  Bench b;
  LuaEnv env;
  BoundEnv(env);
  env.SetGlobal("target", b.obj->TransformRef());
  env.RunChunk("V = Vec3", "bench");
  Run(state, Loop(env, kMoveSetup, kMoveBody));
}
BENCHMARK(BM_TransformMove_Bound);

// ---- component lookup ----

const char* kFindSetup = "local o, kind, found = target, KIND";
const char* kFindBody = "found = o:GetComponent(kind)";

// `kind` is the Lua expression of the kind; a ComponentType value needs the
// enumeration's boxes, so the raw side registers the Lua-facing helpers too
// (their boxes are read directly, not through the binding).
void RawLookup(benchmark::State& state, const char* kind) {
  Bench b;
  LuaEnv env;
  qel::RegisterLuaFacingHelpers(env);
  lua_State* L = env.State();
  // The component's userdata, cached by address.
  lua_newtable(L);
  lua_newuserdatauv(L, sizeof(void*), 0);
  lua_rawsetp(L, -2, b.text.GetRaw());
  auto* p = static_cast<RawObject*>(lua_newuserdatauv(L, sizeof(RawObject), 0));
  *p = {kRawObjectTag, b.obj.Get()};
  lua_newtable(L);  // metatable
  lua_newtable(L);  // methods
  lua_pushvalue(L, -4);
  lua_pushcclosure(L, &RawGetComponent, 1);
  lua_setfield(L, -2, "GetComponent");
  lua_pushcclosure(L, &RawObjectIndex, 1);
  lua_setfield(L, -2, "__index");
  lua_setmetatable(L, -2);
  lua_setglobal(L, "target");
  lua_pop(L, 1);
  env.RunChunk(std::string("KIND = ") + kind, "bench");
  Run(state, Loop(env, kFindSetup, kFindBody));
}

void BM_ComponentLookup_Raw(benchmark::State& state) { RawLookup(state, "ComponentType.Text"); }
BENCHMARK(BM_ComponentLookup_Raw);
void BM_ComponentLookup_RawByNumber(benchmark::State& state) { RawLookup(state, "7"); }
BENCHMARK(BM_ComponentLookup_RawByNumber);

// With a ComponentType value, as game code writes it.
void BM_ComponentLookup_Bound(benchmark::State& state) {
  Bench b;
  LuaEnv env;
  BoundEnv(env);
  env.SetGlobal("target", b.obj);
  env.RunChunk("KIND = ComponentType.Text", "bench");
  Run(state, Loop(env, kFindSetup, kFindBody));
}
BENCHMARK(BM_ComponentLookup_Bound);

// With the kind's number.
void BM_ComponentLookup_BoundByNumber(benchmark::State& state) {
  Bench b;
  LuaEnv env;
  BoundEnv(env);
  env.SetGlobal("target", b.obj);
  env.RunChunk("KIND = 7", "bench");
  Run(state, Loop(env, kFindSetup, kFindBody));
}
BENCHMARK(BM_ComponentLookup_BoundByNumber);

}  // namespace
