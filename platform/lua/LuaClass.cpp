/*
 * Builds the Lua side of each bound class and answers the lookups, assignments and overloaded
 * calls made on it. A class has four tables held by registry references: members, box metatable,
 * static properties and class table. Properties sit in them as light userdata pointing to a
 * PropertyRecord, which is how the index functions tell them from methods. Lua holds only raw
 * pointers to records and overload sets, so the EnvState owns them. The Impl functions do the
 * stack work, and their namesakes run them inside Protected. A base class has to be opened before
 * SetClassBase can name it.
 */
#include "platform/lua/LuaClass.h"

namespace qel::lua {

namespace {

// The type is tested first because lua_tolstring would change a number key in place. Keys that are
// not strings show as their type, such as "(boolean)".
std::string KeyText(lua_State* L, int idx) {
  if (lua_type(L, idx) == LUA_TSTRING) {
    std::size_t n = 0;
    const char* s = lua_tolstring(L, idx, &n);
    return std::string(s, n);
  }
  return std::string("(") + luaL_typename(L, idx) + ")";
}

// obj.key on a class with properties: methods come back as they are,
// properties run their getter. Unknown keys read as nil.
int IndexBody(lua_State* L) {
  lua_pushvalue(L, 2);
  // Own members by raw lookup; only a miss walks the bases (their members
  // tables chain by __index, which scripts cannot reach or change).
  int t = lua_rawget(L, lua_upvalueindex(1));
  if (t == LUA_TNIL) {
    lua_pop(L, 1);
    lua_pushvalue(L, 2);
    t = lua_gettable(L, lua_upvalueindex(1));
  }
  // AddPropertyImpl stores properties as light userdata, so this type marks a getter to run rather
  // than a value to return.
  if (t == LUA_TLIGHTUSERDATA) {
    // A getter reads only its object (index 1) and pushes the value on top.
    auto* p = static_cast<const PropertyRecord*>(lua_touserdata(L, -1));
    return p->get(L, p);
  }
  return 1;
}

// Assignment on an object: the key is looked up as in IndexBody, but only a property with a setter
// accepts the value. Methods and unknown keys end in a BindingError, which the trampoline raises
// as a Lua error.
int NewIndexBody(lua_State* L) {
  lua_settop(L, 3);
  lua_pushvalue(L, 2);
  int t = lua_rawget(L, lua_upvalueindex(1));
  if (t == LUA_TNIL) {
    lua_pop(L, 1);
    lua_pushvalue(L, 2);
    t = lua_gettable(L, lua_upvalueindex(1));
  }
  if (t == LUA_TLIGHTUSERDATA) {
    auto* p = static_cast<const PropertyRecord*>(lua_touserdata(L, -1));
    if (!p->set) throw BindingError("property '" + p->name + "' of " + TypeNameAt(L, 1) + " is read-only");
    // Dropping the record and then the key leaves the object at 1 and the value at 2 for the
    // setter.
    lua_settop(L, 3);
    lua_remove(L, 2);
    p->set(L, p);
    return 0;
  }
  throw BindingError(TypeNameAt(L, 1) + " has no property '" + KeyText(L, 2) + "' to set");
}

// Runs only for keys the class table itself lacks, so static functions never get here. The raw
// lookup covers this class's static properties alone; a miss returns the nil it pushed.
int StaticIndexBody(lua_State* L) {
  lua_settop(L, 2);
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(1)) == LUA_TLIGHTUSERDATA) {
    auto* p = static_cast<const PropertyRecord*>(lua_touserdata(L, -1));
    lua_settop(L, 1);
    return p->get(L, p);
  }
  return 1;
}

// Class.key = value: static properties run their setter; anything else is
// stored in the class table, as Lua code extending a class expects.
int StaticNewIndexBody(lua_State* L) {
  lua_settop(L, 3);
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(1)) == LUA_TLIGHTUSERDATA) {
    auto* p = static_cast<const PropertyRecord*>(lua_touserdata(L, -1));
    if (!p->set) throw BindingError("static property '" + p->name + "' is read-only");
    lua_settop(L, 3);
    lua_remove(L, 2);
    p->set(L, p);
    return 0;
  }
  lua_settop(L, 3);
  // NaN is the one number that differs from itself. Neither it nor nil can be a table key.
  if (lua_isnil(L, 2) || (lua_type(L, 2) == LUA_TNUMBER && lua_tonumber(L, 2) != lua_tonumber(L, 2)))
    throw BindingError("class table index is nil or NaN");
  // A raw store, because a normal one would call this same function again for a new key.
  lua_rawset(L, 1);
  return 0;
}

// Tries the candidates in the order they were registered and runs the first that matches, so a
// broad signature registered early hides a narrower one after it.
int CallOverloaded(lua_State* L) {
  auto* set = static_cast<const OverloadSet*>(lua_touserdata(L, lua_upvalueindex(1)));
  for (const Candidate* c : set->candidates)
    if (c->match(L, c)) return c->invoke(L, c);
  std::string given;
  // The list of given types starts at the first candidate's own starting index, or at 1 when there
  // are no candidates.
  int first = set->candidates.empty() ? 1 : set->candidates.front()->first;
  for (int i = first; i <= lua_gettop(L); ++i) {
    if (!given.empty()) given += ", ";
    given += TypeNameAt(L, i);
  }
  throw BindingError("no overload of '" + set->name + "' takes (" + given + ")");
}

// Chooses how objects of the class look up keys. Without properties anywhere in the base chain,
// __index is the members table itself and Lua resolves methods without calling C. One property in
// the class or a base makes it the IndexBody closure, since a plain table would hand scripts the
// raw record. Leaves the stack as it found it.
void PushIndexMode(lua_State* L, const ClassSlot* slot) {
  bool properties = false;
  for (const ClassSlot* s = slot; s && !properties; s = s->base) properties = s->ownProperties;
  lua_rawgeti(L, LUA_REGISTRYINDEX, slot->metatableRef);
  lua_pushliteral(L, "__index");
  lua_rawgeti(L, LUA_REGISTRYINDEX, slot->membersRef);
  if (properties) lua_pushcclosure(L, &Trampoline<&IndexBody>, 1);
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

// Goes over all classes because a property or base added to one also changes the mode of those
// derived from it.
void RefreshIndexModes(lua_State* L) {
  for (auto& slot : EnvOf(L)->slots) PushIndexMode(L, slot.get());
}

// Pops the value and stores it at table[name], the table given by registry ref.
void SetInTableImpl(lua_State* L, int tableRef, std::string_view name) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, tableRef);
  PushString(L, name);
  // The value now lies under the table and the key, hence -3. The final pop removes the table and
  // the original value.
  lua_pushvalue(L, -3);
  lua_rawset(L, -3);
  lua_pop(L, 2);
}

void SetInTable(lua_State* L, int tableRef, std::string_view name) {
  Protected(L, 1, [&] { SetInTableImpl(L, tableRef, name); });
}

}  // namespace

namespace detail {

// Opening is repeatable: a known id returns its existing slot, and a name given then only
// publishes the class table under that path.
ClassSlot* OpenClassImpl(lua_State* L, int id, std::type_index type, std::string_view name, bool isObject,
                     void* (*fromObject)(engine::Object*)) {
  EnvState* env = EnvOf(L);
  if (ClassSlot* existing = env->Find(id)) {
    if (!name.empty()) {
      // Only an empty name or the stand-by "Object" is replaced; a real name given earlier stays.
      if (existing->name.empty() || existing->name == "Object") existing->name = std::string(name);
      lua_rawgeti(L, LUA_REGISTRYINDEX, existing->classTableRef);
      SetGlobalPath(L, name);
    }
    return existing;
  }
  auto owned = std::make_unique<ClassSlot>();
  ClassSlot* slot = owned.get();
  slot->id = id;
  slot->name = name.empty() ? std::string("Object") : std::string(name);
  slot->isObject = isObject;
  slot->fromObject = fromObject;

  lua_newtable(L);  // members
  // luaL_ref pops the table and keeps it alive in the registry; the slot remembers just the
  // number.
  slot->membersRef = luaL_ref(L, LUA_REGISTRYINDEX);

  lua_newtable(L);  // box metatable
  PushString(L, slot->name);
  lua_setfield(L, -2, "__name");
  // Assignment goes through a function in every mode, unlike __index, so that writes to an object
  // are checked even when the class has no properties.
  lua_rawgeti(L, LUA_REGISTRYINDEX, slot->membersRef);
  lua_pushcclosure(L, &Trampoline<&NewIndexBody>, 1);
  lua_setfield(L, -2, "__newindex");
  lua_pushcfunction(L, &BoxGc);
  lua_setfield(L, -2, "__gc");
  lua_pushcfunction(L, &BoxToString);
  lua_setfield(L, -2, "__tostring");
  lua_pushboolean(L, 0);  // scripts can neither read nor replace it
  lua_setfield(L, -2, "__metatable");
  slot->metatableRef = luaL_ref(L, LUA_REGISTRYINDEX);

  lua_newtable(L);  // static properties
  slot->staticsRef = luaL_ref(L, LUA_REGISTRYINDEX);

  lua_newtable(L);  // class table
  lua_newtable(L);  // and its metatable
  PushString(L, slot->name);
  lua_setfield(L, -2, "__name");
  lua_rawgeti(L, LUA_REGISTRYINDEX, slot->staticsRef);
  lua_pushcclosure(L, &Trampoline<&StaticIndexBody>, 1);
  lua_setfield(L, -2, "__index");
  lua_rawgeti(L, LUA_REGISTRYINDEX, slot->staticsRef);
  lua_pushcclosure(L, &Trampoline<&StaticNewIndexBody>, 1);
  lua_setfield(L, -2, "__newindex");
  lua_pushboolean(L, 0);
  lua_setfield(L, -2, "__metatable");
  lua_setmetatable(L, -2);
  slot->classTableRef = luaL_ref(L, LUA_REGISTRYINDEX);

  // Ids may arrive in any order: id 7 with 3 entries grows the vector to 8.
  if (env->slotsById.size() <= static_cast<std::size_t>(id)) env->slotsById.resize(static_cast<std::size_t>(id) + 1);
  env->slotsById[static_cast<std::size_t>(id)] = slot;
  env->byType[type] = slot;
  // Moving the unique_ptr does not move the slot, so the pointers stored above remain valid.
  env->slots.push_back(std::move(owned));
  PushIndexMode(L, slot);

  if (!name.empty()) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, slot->classTableRef);
    SetGlobalPath(L, name);
  }
  return slot;
}

void SetClassBaseImpl(lua_State* L, ClassSlot* slot, int baseId, void* (*toBase)(void*)) {
  const ClassSlot* base = EnvOf(L)->Find(baseId);
  if (!base) throw BindingError("the base class of " + slot->name + " must be registered first");
  // Walks up from the new base looking for the class itself. If B already has base A, making B the
  // base of A walks from B to A and throws. A cycle would keep the loops over base from ending.
  for (const ClassSlot* s = base; s; s = s->base)
    if (s == slot) throw BindingError("class " + slot->name + " cannot be its own base");
  slot->base = base;
  slot->toBase = toBase;
  lua_rawgeti(L, LUA_REGISTRYINDEX, slot->membersRef);
  // The base's members become the fallback of this class's members table. The non-raw lookup in
  // IndexBody follows that link, and one link per class reaches the whole chain.
  lua_newtable(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, base->membersRef);
  lua_setfield(L, -2, "__index");
  lua_setmetatable(L, -2);
  lua_pop(L, 1);
  // The class may have just inherited properties, and so may classes derived from it.
  RefreshIndexModes(L);
}

// Leaves on the stack the function to store under the name. The first candidate gets the direct
// function single; from the second on it is CallOverloaded over the shared set, so the caller has
// to store the result again each time to replace the earlier function.
void PushCandidateImpl(lua_State* L, std::map<std::string, OverloadSet*, std::less<>>& sets, std::string_view name,
                   std::unique_ptr<Candidate> c, lua_CFunction single) {
  EnvState* env = EnvOf(L);
  Candidate* candidate = c.get();
  // Ownership is handed over before Lua gets the pointer, as a light userdata keeps nothing alive.
  env->records.push_back(std::move(c));
  auto it = sets.find(name);
  if (it == sets.end()) {
    // A set is made even for a single candidate, so that a second one under the same name finds
    // the first already in it.
    auto set = std::make_unique<OverloadSet>();
    set->name = std::string(name);
    set->candidates.push_back(candidate);
    sets.emplace(std::string(name), set.get());
    env->records.push_back(std::move(set));
    lua_pushlightuserdata(L, candidate);
    lua_pushcclosure(L, single, 1);
    return;
  }
  it->second->candidates.push_back(candidate);
  lua_pushlightuserdata(L, it->second);
  lua_pushcclosure(L, &Trampoline<&CallOverloaded>, 1);
}

void SetMember(lua_State* L, ClassSlot* slot, std::string_view name) { SetInTable(L, slot->membersRef, name); }

// Goes into the class table by a raw store, so no static property setter runs.
void SetStaticMember(lua_State* L, ClassSlot* slot, std::string_view name) {
  SetInTable(L, slot->classTableRef, name);
}

void SetConstructorImpl(lua_State* L, ClassSlot* slot) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, slot->classTableRef);
  lua_getmetatable(L, -1);
  lua_pushliteral(L, "__call");
  // Below the key lie the metatable, the class table and the constructor, which is therefore at
  // -4. Lua passes the class table as the first argument when a script calls Class(...).
  lua_pushvalue(L, -4);
  lua_rawset(L, -3);
  lua_pop(L, 3);
}

void AddPropertyImpl(lua_State* L, ClassSlot* slot, std::unique_ptr<PropertyRecord> p, bool isStatic) {
  EnvState* env = EnvOf(L);
  PropertyRecord* record = p.get();
  env->records.push_back(std::move(p));
  lua_pushlightuserdata(L, record);
  // SetInTable opens a protected call of its own inside the outer one; its LuaError passes through
  // the outer call as a C++ exception.
  SetInTable(L, isStatic ? slot->staticsRef : slot->membersRef, record->name);
  // Only the first instance property of a class can change the index mode. Static ones are found
  // through the class table and do not affect it.
  if (!isStatic && !slot->ownProperties) {
    slot->ownProperties = true;
    RefreshIndexModes(L);
  }
}

// Stores the value on top of the stack under a dotted path and pops it. "A.B.C" finds or makes the
// tables A and B, then sets C in B. Access is raw, so no metamethods run on the way.
void SetGlobalPathImpl(lua_State* L, std::string_view path) {
  lua_pushglobaltable(L);
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = path.find('.', start);
    std::string_view segment = path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (dot == std::string_view::npos) {
      PushString(L, segment);
      lua_pushvalue(L, -3);
      lua_rawset(L, -3);
      lua_pop(L, 2);
      return;
    }
    PushString(L, segment);
    int t = lua_rawget(L, -2);
    if (t == LUA_TNIL) {
      lua_pop(L, 1);
      lua_newtable(L);
      PushString(L, segment);
      lua_pushvalue(L, -2);
      // The stack is value, parent, new table, key, new table, so the parent is at -4.
      lua_rawset(L, -4);
    } else if (t != LUA_TTABLE) {
      lua_pop(L, 3);
      throw BindingError("cannot register '" + std::string(path) + "': '" + std::string(segment) + "' is not a table");
    }
    // Removes the parent, so that the next round again has just the value and the current table.
    lua_remove(L, -2);
    start = dot + 1;
  }
}

void PushEnumTableImpl(lua_State* L, const std::vector<std::pair<std::string, lua_Integer>>& values) {
  lua_createtable(L, 0, static_cast<int>(values.size()));
  for (const auto& [name, value] : values) {
    PushString(L, name);
    lua_pushinteger(L, value);
    // A name listed twice keeps its last value.
    lua_rawset(L, -3);
  }
}

// Registration runs from C++, outside any bound call: each step allocates
// inside a protected call, so running out of memory is a LuaError.
ClassSlot* OpenClass(lua_State* L, int id, std::type_index type, std::string_view name, bool isObject,
                     void* (*fromObject)(engine::Object*)) {
  ClassSlot* slot = nullptr;
  Protected(L, 0, [&] { slot = OpenClassImpl(L, id, type, name, isObject, fromObject); });
  return slot;
}
void SetClassBase(lua_State* L, ClassSlot* slot, int baseId, void* (*toBase)(void*)) {
  Protected(L, 0, [&] { SetClassBaseImpl(L, slot, baseId, toBase); });
}
void PushCandidate(lua_State* L, std::map<std::string, OverloadSet*, std::less<>>& sets, std::string_view name,
                   std::unique_ptr<Candidate> c, lua_CFunction single) {
  // Takes no stack values and leaves one, the function for the caller to store.
  Protected(L, 0, [&] { PushCandidateImpl(L, sets, name, std::move(c), single); });
}
void SetConstructor(lua_State* L, ClassSlot* slot) {
  // The constructor on top of the stack is the one argument; it is consumed, and nothing is left
  // in its place.
  Protected(L, 1, [&] { SetConstructorImpl(L, slot); });
}
void AddProperty(lua_State* L, ClassSlot* slot, std::unique_ptr<PropertyRecord> p, bool isStatic) {
  Protected(L, 0, [&] { AddPropertyImpl(L, slot, std::move(p), isStatic); });
}
void SetGlobalPath(lua_State* L, std::string_view path) {
  Protected(L, 1, [&] { SetGlobalPathImpl(L, path); });
}
void PushEnumTable(lua_State* L, const std::vector<std::pair<std::string, lua_Integer>>& values) {
  Protected(L, 0, [&] { PushEnumTableImpl(L, values); });
}

// Puts the property's name in front of the conversion message and changes the type to
// BindingError, which is raised in Lua as a plain error with the script position.
void ThrowPropertyError(const PropertyRecord* p, const ConversionError& e) {
  throw BindingError("property '" + p->name + "': " + e.what());
}

}  // namespace detail

}  // namespace qel::lua
