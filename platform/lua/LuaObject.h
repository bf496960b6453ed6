// C++ objects as Lua userdata. An engine object is one box per object (a weak
// cache keyed by its address) holding its liveness-aware shared reference; once
// destroyed, every use of it from Lua raises a Lua error. Other registered
// classes travel as owned copies, shared pointers or plain references.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/engine/Object.h"
#include "platform/lua/LuaCall.h"

namespace qel::lua {

// Module loader: receives the required name (it may rewrite it; the rewritten
// name names the chunk) and returns the chunk's bytes, or nothing when it does
// not know the module.
using ModuleLoader = std::function<std::optional<std::vector<std::uint8_t>>(std::string& name)>;

int NextClassId();
// A dense number per C++ class, the same in every environment.
template <class T>
inline const int kClassId = NextClassId();
template <class T>
[[gnu::always_inline]] inline int ClassId() {
  return kClassId<T>;
}

struct OverloadSet;

// Something the Lua side points at with a light userdata (bound callables,
// property records); owned by the environment, freed after the state closes.
struct Record {
  virtual ~Record() = default;
};

// One registered class in one environment.
struct ClassSlot {
  int id = 0;
  std::string name;
  bool isObject = false;
  // dynamic_cast from the engine object to this class (engine classes only).
  void* (*fromObject)(engine::Object*) = nullptr;
  const ClassSlot* base = nullptr;
  void* (*toBase)(void*) = nullptr;
  int metatableRef = LUA_NOREF;
  int membersRef = LUA_NOREF;
  int classTableRef = LUA_NOREF;
  int staticsRef = LUA_NOREF;
  bool ownProperties = false;  // instance properties or fields declared here
  std::map<std::string, OverloadSet*, std::less<>> methods;
  std::map<std::string, OverloadSet*, std::less<>> statics;
  std::map<std::string, OverloadSet*, std::less<>> constructors;  // under the class name
};

// Per-environment binding state, reached from any of its threads via EnvOf(L).
struct EnvState {
  std::vector<ClassSlot*> slotsById;
  std::vector<std::unique_ptr<ClassSlot>> slots;
  std::unordered_map<std::type_index, ClassSlot*> byType;
  std::vector<std::unique_ptr<Record>> records;
  std::map<std::string, OverloadSet*, std::less<>> functions;  // global functions by path
  std::vector<ModuleLoader> loaders;
  int cacheRef = LUA_NOREF;
  int functionMetatableRef = LUA_NOREF;
  ClassSlot* objectSlot = nullptr;
  std::string warning;  // a Lua warning being assembled from pieces
  std::size_t liveBoxes = 0;          // boxes made and not yet finalized
  std::size_t liveFunctionBoxes = 0;  // the same for C++ functions
  // Set once lua_close starts: Lua runs no finalizer of a userdata made after
  // that, so no new userdata may own C++ resources.
  bool closing = false;

  ClassSlot* Find(int id) const {
    return id >= 0 && static_cast<std::size_t>(id) < slotsById.size() ? slotsById[static_cast<std::size_t>(id)] : nullptr;
  }
  template <class T>
  ClassSlot* Find() const {
    return Find(ClassId<T>());
  }
};

inline constexpr std::uint64_t kBoxMagic = 0x516c4c7561426f78ull;

struct Box {
  std::uint64_t magic;
  const ClassSlot* cls;
  void* ptr;                    // the object as cls's C++ type; null once collected
  engine::Object* object;       // the engine object, for liveness; null otherwise
  std::shared_ptr<void> owner;  // empty for a plain reference
  // The engine object a non-engine value belongs to (a component's click
  // event): Lua values given to it are released when that object is destroyed.
  std::weak_ptr<engine::Object> anchor;
};

// The box at `idx`, or null when the value is not one of ours.
[[gnu::always_inline]] inline Box* ToBox(lua_State* L, int idx) {
  // Only full userdata have a pointer and a non-zero raw length together.
  auto* b = static_cast<Box*>(lua_touserdata(L, idx));
  if (!b || lua_rawlen(L, idx) != sizeof(Box)) return nullptr;
  return b->magic == kBoxMagic ? b : nullptr;
}

// True for none, nil, a destroyed engine object and a collected box.
bool IsNullAt(lua_State* L, int idx);
// The Lua type name, or the class name of a box, for error messages.
std::string TypeNameAt(lua_State* L, int idx);
// The name of the class with id `id` in this environment, for error messages.
std::string ClassNameOf(lua_State* L, int id);

// The box's object as the class `targetId` (walking registered bases), or null.
void* CastBox(const Box& b, int targetId);

// Pushes the cached box for `key` and returns true, or pushes nothing. With a
// class id the box must hold that class; with `needOwner` it must share
// ownership (a plain reference at a reused address does not count).
bool PushCachedBox(lua_State* L, const void* key, int classId = -1, bool needOwner = false);
// Makes a box (cached under `cacheKey` unless null) and pushes it.
void PushNewBox(lua_State* L, const ClassSlot* slot, void* ptr, engine::Object* object, std::shared_ptr<void> owner,
                const void* cacheKey);
// The most specific registered class of an engine object, given its static class.
const ClassSlot* SlotOfObject(EnvState* env, const engine::Object& object, int staticId);

[[noreturn]] void ThrowNotRegistered(const char* cppName);
[[noreturn]] void ThrowClosing();

// Metamethods shared by every class's box metatable.
int BoxGc(lua_State* L);
int BoxToString(lua_State* L);

// An engine object (nullptr pushes nil; a destroyed one still pushes its box).
template <class T>
void PushObject(lua_State* L, const std::shared_ptr<T>& p) {
  static_assert(std::is_base_of_v<engine::Object, T>);
  if (!p) {
    lua_pushnil(L);
    return;
  }
  auto* object = const_cast<engine::Object*>(static_cast<const engine::Object*>(p.get()));
  if (PushCachedBox(L, object)) return;
  const ClassSlot* slot = SlotOfObject(EnvOf(L), *object, ClassId<std::remove_cv_t<T>>());
  PushNewBox(L, slot, slot->fromObject(object), object, std::const_pointer_cast<std::remove_cv_t<T>>(p), object);
}

// A registered class shared with C++ (nullptr pushes nil).
template <class T>
void PushShared(lua_State* L, const std::shared_ptr<T>& p) {
  using U = std::remove_cv_t<T>;
  if constexpr (std::is_base_of_v<engine::Object, U>) {
    PushObject(L, p);
  } else {
    if (!p) {
      lua_pushnil(L);
      return;
    }
    void* ptr = const_cast<U*>(p.get());
    if (PushCachedBox(L, ptr, ClassId<U>(), true)) return;
    const ClassSlot* slot = EnvOf(L)->Find<U>();
    if (!slot) ThrowNotRegistered(typeid(U).name());
    PushNewBox(L, slot, ptr, nullptr, std::const_pointer_cast<U>(p), ptr);
  }
}

// A registered class by plain reference: the caller guarantees the object
// outlives its use from Lua (process-wide records, singletons).
template <class T>
void PushReference(lua_State* L, T* p) {
  using U = std::remove_cv_t<T>;
  if constexpr (std::is_base_of_v<engine::Object, U>) {
    if (!p) {
      lua_pushnil(L);
      return;
    }
    PushObject(L, engine::RefOf(const_cast<U*>(p)).Shared());
  } else {
    if (!p) {
      lua_pushnil(L);
      return;
    }
    void* ptr = const_cast<U*>(p);
    if (PushCachedBox(L, ptr, ClassId<U>())) return;
    const ClassSlot* slot = EnvOf(L)->Find<U>();
    if (!slot) ThrowNotRegistered(typeid(U).name());
    PushNewBox(L, slot, ptr, nullptr, {}, ptr);
  }
}

// A registered class by value: Lua gets its own copy.
template <class T>
void PushCopy(lua_State* L, T&& value) {
  using U = std::remove_cvref_t<T>;
  static_assert(!std::is_base_of_v<engine::Object, U>, "engine objects travel by reference");
  const ClassSlot* slot = EnvOf(L)->Find<U>();
  if (!slot) ThrowNotRegistered(typeid(U).name());
  auto owned = std::make_shared<U>(std::forward<T>(value));
  U* ptr = owned.get();
  PushNewBox(L, slot, ptr, nullptr, std::move(owned), nullptr);
}

// Every way a box can fail or need more than a class-id match.
void* ToPointerSlow(lua_State* L, int idx, int classId, bool allowNil, bool allowDestroyed,
                    void* (*fromObject)(engine::Object*));

template <class T>
void* DynamicCastFromObject(engine::Object* o) {
  if constexpr (std::is_same_v<T, engine::Object>)
    return o;
  else if constexpr (std::is_base_of_v<engine::Object, T>)
    return dynamic_cast<T*>(o);
  else
    return nullptr;
}

// The object of the box at `idx` as T*. Nil gives null when `allowNil`; a
// destroyed engine object is refused unless `allowDestroyed`.
template <class T>
[[gnu::always_inline]] inline T* ToPointer(lua_State* L, int idx, bool allowNil, bool allowDestroyed) {
  using U = std::remove_cv_t<T>;
  Box* b = ToBox(L, idx);
  if (b && b->ptr && b->cls->id == ClassId<U>() && (allowDestroyed || !b->object || !b->object->IsDestroyed()))
      [[likely]]
    return static_cast<U*>(b->ptr);
  void* (*fromObject)(engine::Object*) = nullptr;
  if constexpr (std::is_base_of_v<engine::Object, U>) fromObject = &DynamicCastFromObject<U>;
  return static_cast<U*>(ToPointerSlow(L, idx, ClassId<U>(), allowNil, allowDestroyed, fromObject));
}

// The box's object as a shared pointer (sharing the box's ownership); empty
// for nil. Destroyed engine objects are allowed (liveness is the Ref's job).
template <class T>
std::shared_ptr<T> ToShared(lua_State* L, int idx) {
  if (lua_isnoneornil(L, idx)) return {};
  T* p = ToPointer<T>(L, idx, false, true);
  Box* b = ToBox(L, idx);
  if (!b->owner) throw ConversionError("a " + b->cls->name + " held by reference cannot be shared");
  return std::shared_ptr<T>(b->owner, p);
}

// Whether the value at `idx` is a box convertible to T (destroyed or not).
template <class T>
bool IsBoxOf(lua_State* L, int idx) {
  using U = std::remove_cv_t<T>;
  Box* b = ToBox(L, idx);
  if (!b || !b->ptr) return false;
  if (b->cls->id == ClassId<U>()) return true;
  if constexpr (std::is_same_v<U, engine::Object>) {
    if (b->object) return true;
  }
  if (CastBox(*b, ClassId<U>())) return true;
  if constexpr (std::is_base_of_v<engine::Object, U>) {
    if (b->object) return dynamic_cast<U*>(b->object) != nullptr;
  }
  return false;
}

}  // namespace qel::lua
