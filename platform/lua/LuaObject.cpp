#include "platform/lua/LuaObject.h"

#include <atomic>
#include <new>

namespace qel::lua {

int NextClassId() {
  static std::atomic<int> next{1};  // 0 never names a class
  return next.fetch_add(1);
}

bool IsNullAt(lua_State* L, int idx) {
  if (lua_isnoneornil(L, idx)) return true;
  Box* b = ToBox(L, idx);
  if (!b) return false;
  return !b->ptr || (b->object && b->object->IsDestroyed());
}

std::string TypeNameAt(lua_State* L, int idx) {
  if (Box* b = ToBox(L, idx)) {
    if (!b->ptr) return "collected " + b->cls->name;
    if (b->object && b->object->IsDestroyed()) return "destroyed " + b->cls->name;
    return b->cls->name;
  }
  return luaL_typename(L, idx);
}

std::string ClassNameOf(lua_State* L, int id) {
  if (const ClassSlot* slot = EnvOf(L)->Find(id)) return slot->name;
  return "object";
}

void* CastBox(const Box& b, int targetId) {
  void* p = b.ptr;
  for (const ClassSlot* s = b.cls; s; s = s->base) {
    if (s->id == targetId) return p;
    if (!s->base) break;
    p = s->toBase(p);
  }
  return nullptr;
}

void* ToPointerSlow(lua_State* L, int idx, int classId, bool allowNil, bool allowDestroyed,
                    void* (*fromObject)(engine::Object*)) {
  Box* b = ToBox(L, idx);
  if (!b) {
    if (allowNil && lua_isnoneornil(L, idx)) return nullptr;
    throw ConversionError(ClassNameOf(L, classId) + " expected, got " +
                          (lua_isnone(L, idx) ? std::string("no value") : TypeNameAt(L, idx)));
  }
  if (!b->ptr) throw ConversionError("attempt to use a collected " + b->cls->name);
  if (b->object && !allowDestroyed && b->object->IsDestroyed())
    throw ConversionError("attempt to use a destroyed " + b->cls->name);
  if (b->cls->id == classId) return b->ptr;
  if (void* p = CastBox(*b, classId)) return p;
  if (b->object && fromObject)
    if (void* p = fromObject(b->object)) return p;
  throw ConversionError(ClassNameOf(L, classId) + " expected, got " + TypeNameAt(L, idx));
}

bool PushCachedBox(lua_State* L, const void* key, int classId, bool needOwner) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, EnvOf(L)->cacheRef);
  if (lua_rawgetp(L, -1, key) == LUA_TUSERDATA) {
    Box* b = ToBox(L, -1);
    bool fits = b && b->ptr && (classId < 0 || b->cls->id == classId || CastBox(*b, classId)) &&
                (!needOwner || b->owner);
    if (fits) {
      lua_remove(L, -2);
      return true;
    }
  }
  lua_pop(L, 2);
  return false;
}

void PushNewBox(lua_State* L, const ClassSlot* slot, void* ptr, engine::Object* object, std::shared_ptr<void> owner,
                const void* cacheKey) {
  if (EnvOf(L)->closing) ThrowClosing();
  void* mem = lua_newuserdatauv(L, sizeof(Box), 0);
  new (mem) Box{kBoxMagic, slot, ptr, object, std::move(owner), {}};
  EnvOf(L)->liveBoxes += 1;
  lua_rawgeti(L, LUA_REGISTRYINDEX, slot->metatableRef);
  lua_setmetatable(L, -2);
  if (cacheKey) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, EnvOf(L)->cacheRef);
    lua_pushvalue(L, -2);
    lua_rawsetp(L, -2, cacheKey);
    lua_pop(L, 1);
  }
}

const ClassSlot* SlotOfObject(EnvState* env, const engine::Object& object, int staticId) {
  auto it = env->byType.find(std::type_index(typeid(object)));
  if (it != env->byType.end()) return it->second;
  if (const ClassSlot* s = env->Find(staticId)) return s;
  return env->objectSlot;
}

void ThrowClosing() { throw BindingError("the Lua state is closing: no new C++ objects can be handed to it"); }

void ThrowNotRegistered(const char* cppName) {
  throw BindingError(std::string("C++ class ") + cppName + " is not registered with this Lua environment");
}

int BoxGc(lua_State* L) {
  // A box may be reached again by a later finalizer; leave it recognisable
  // but empty, so using it is an error rather than a dangling pointer.
  if (Box* b = ToBox(L, 1)) {
    if (b->ptr) EnvOf(L)->liveBoxes -= 1;
    b->ptr = nullptr;
    b->anchor.reset();
    b->object = nullptr;
    b->owner.reset();
  }
  return 0;
}

namespace {

int BoxToStringBody(lua_State* L) {
  Box* b = ToBox(L, 1);
  if (!b) {
    lua_pushstring(L, luaL_typename(L, 1));
    return 1;
  }
  std::string text = b->cls->name;
  if (!b->ptr) {
    text += " (collected)";
  } else if (b->object) {
    text += ": " + b->object->GetName();
    if (b->object->IsDestroyed()) text += " (destroyed)";
  } else {
    char address[32];
    std::snprintf(address, sizeof address, ": %p", b->ptr);
    text += address;
  }
  PushString(L, text);
  return 1;
}

}  // namespace

int BoxToString(lua_State* L) { return Trampoline<&BoxToStringBody>(L); }

}  // namespace qel::lua
