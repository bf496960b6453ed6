// What a running game's Lua code can see of the host: every bound class under
// every global name it has, its base, its members, statics, properties,
// constructors and the number of overloads of each, every global function and
// table, and every named metatable. The order of registrations is visible
// here (a class opened twice keeps its first name and gains a second global;
// a later overload or member is added to the earlier ones), so the dump is
// held against a recorded fixture: a change of the surface, even by
// reordering who registers what, shows up as a changed line.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "apps/bindings/QelLuaRegistrations.h"
#include "support/LuaHostFixture.h"

using namespace qel;

namespace {

const char* kFixture = QEL_FIXTURES_DIR "/lua/surface.txt";

std::string KeyAt(lua_State* L, int idx) {
  if (lua_type(L, idx) == LUA_TSTRING) return lua_tostring(L, idx);
  if (lua_type(L, idx) == LUA_TNUMBER) {
    lua_pushvalue(L, idx);
    std::string s = "[" + std::string(lua_tostring(L, -1)) + "]";
    lua_pop(L, 1);
    return s;
  }
  return std::string("<") + luaL_typename(L, idx) + ">";
}

// A plain value as text: numbers, booleans and strings by value, the rest by kind.
std::string ValueAt(lua_State* L, int idx) {
  switch (lua_type(L, idx)) {
    case LUA_TNUMBER: {
      lua_pushvalue(L, idx);
      std::string s = (lua_isinteger(L, -1) ? "integer " : "number ") + std::string(lua_tostring(L, -1));
      lua_pop(L, 1);
      return s;
    }
    case LUA_TBOOLEAN: return lua_toboolean(L, idx) ? "boolean true" : "boolean false";
    case LUA_TSTRING: return "string \"" + std::string(lua_tostring(L, idx)) + "\"";
    default: return luaL_typename(L, idx);
  }
}

// The keys of the table at `idx`, raw, sorted by their text.
std::vector<std::pair<std::string, int>> SortedKeys(lua_State* L, int idx) {
  idx = lua_absindex(L, idx);
  std::vector<std::pair<std::string, int>> keys;
  lua_pushnil(L);
  while (lua_next(L, idx)) {
    lua_pop(L, 1);
    keys.emplace_back(KeyAt(L, -1), lua_type(L, -1));
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

void PushRaw(lua_State* L, int table, const std::string& key, int keyType) {
  table = lua_absindex(L, table);
  if (keyType == LUA_TSTRING) {
    lua_pushlstring(L, key.data(), key.size());
  } else if (keyType != LUA_TNUMBER) {
    lua_pushnil(L);
    return;
  } else {
    // Numeric keys were written as "[n]".
    lua_pushstring(L, key.substr(1, key.size() - 2).c_str());
    lua_stringtonumber(L, lua_tostring(L, -1));
    lua_remove(L, -2);
  }
  lua_rawget(L, table);
}

std::string Overloads(const std::map<std::string, lua::OverloadSet*, std::less<>>& sets, const std::string& name) {
  auto it = sets.find(name);
  if (it == sets.end()) return "";
  return " x" + std::to_string(it->second->candidates.size());
}

const lua::ClassSlot* SlotOfClassTable(lua_State* L, int idx) {
  idx = lua_absindex(L, idx);
  for (const auto& slot : lua::EnvOf(L)->slots) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, slot->classTableRef);
    const bool same = lua_rawequal(L, -1, idx);
    lua_pop(L, 1);
    if (same) return slot.get();
  }
  return nullptr;
}

class Dumper {
 public:
  explicit Dumper(lua_State* L) : _L(L) {}

  std::string Run() {
    DumpClasses();
    DumpGlobals();
    DumpMetatables();
    return _out.str();
  }

 private:
  // By name: what Lua sees of the order of registrations is in the blocks
  // themselves (names, members, overloads), not in the host's own bookkeeping.
  void DumpClasses() {
    lua::EnvState* env = lua::EnvOf(_L);
    std::vector<std::string> blocks;
    for (const auto& slot : env->slots) {
      std::ostringstream out;
      _out.swap(out);
      _out << "class " << slot->name << (slot->isObject ? " (engine object)" : "");
      if (slot->base) _out << " : " << slot->base->name;
      _out << "\n";
      for (const auto& [key, set] : slot->constructors)
        _out << "  constructor " << key << " x" << set->candidates.size() << "\n";
      lua_rawgeti(_L, LUA_REGISTRYINDEX, slot->membersRef);
      Members(-1, slot->methods, "member");
      lua_pop(_L, 1);
      lua_rawgeti(_L, LUA_REGISTRYINDEX, slot->classTableRef);
      Members(-1, slot->statics, "static");
      lua_pop(_L, 1);
      lua_rawgeti(_L, LUA_REGISTRYINDEX, slot->staticsRef);
      Members(-1, slot->statics, "static");
      lua_pop(_L, 1);
      _out.swap(out);
      blocks.push_back(out.str());
    }
    std::sort(blocks.begin(), blocks.end());
    for (const auto& b : blocks) _out << b;
  }

  void Members(int table, const std::map<std::string, lua::OverloadSet*, std::less<>>& sets, const char* what) {
    table = lua_absindex(_L, table);
    for (const auto& [key, type] : SortedKeys(_L, table)) {
      PushRaw(_L, table, key, type);
      _out << "  " << what << " " << key << ": ";
      if (lua_type(_L, -1) == LUA_TLIGHTUSERDATA) {
        auto* p = static_cast<const lua::PropertyRecord*>(lua_touserdata(_L, -1));
        _out << (p->set ? "property get/set" : "property get");
      } else if (lua_type(_L, -1) == LUA_TFUNCTION) {
        _out << (lua_iscfunction(_L, -1) ? "C function" : "Lua function") << Overloads(sets, key);
      } else if (lua_type(_L, -1) == LUA_TTABLE) {
        _out << "table {";
        const int inner = lua_gettop(_L);
        for (const auto& [k, t] : SortedKeys(_L, inner)) {
          PushRaw(_L, inner, k, t);
          _out << " " << k << "=" << ValueAt(_L, -1);
          lua_pop(_L, 1);
        }
        _out << " }";
      } else {
        _out << ValueAt(_L, -1);
      }
      _out << "\n";
      lua_pop(_L, 1);
    }
  }

  void DumpGlobals() {
    lua_pushglobaltable(_L);
    _seen.insert(lua_topointer(_L, -1));
    Table(-1, "");
    lua_pop(_L, 1);
  }

  void Table(int table, const std::string& prefix) {
    table = lua_absindex(_L, table);
    for (const auto& [key, type] : SortedKeys(_L, table)) {
      const std::string path = prefix.empty() ? key : prefix + "." + key;
      PushRaw(_L, table, key, type);
      _out << "global " << path << ": ";
      if (lua_type(_L, -1) == LUA_TTABLE) {
        if (const auto* slot = SlotOfClassTable(_L, -1)) {
          _out << "class " << slot->name << "\n";
        } else if (!_seen.insert(lua_topointer(_L, -1)).second) {
          _out << "table (seen)\n";
        } else if (path == "package") {
          // Its paths come from the environment of the process.
          _out << "table (not listed)\n";
        } else {
          _out << "table\n";
          Table(-1, path);
        }
      } else if (lua_type(_L, -1) == LUA_TFUNCTION) {
        _out << (lua_iscfunction(_L, -1) ? "C function" : "Lua function")
             << Overloads(lua::EnvOf(_L)->functions, path) << "\n";
      } else {
        _out << ValueAt(_L, -1) << "\n";
      }
      lua_pop(_L, 1);
    }
  }

  // Named metatables in the registry (classes, value kinds, function boxes), by name.
  void DumpMetatables() {
    std::vector<std::string> blocks;
    lua_pushnil(_L);
    while (lua_next(_L, LUA_REGISTRYINDEX)) {
      lua_pushliteral(_L, "__name");
      if (lua_type(_L, -2) == LUA_TTABLE && lua_rawget(_L, -2) == LUA_TSTRING) {
        std::ostringstream block;
        block << "metatable " << lua_tostring(_L, -1) << "\n";
        lua_pop(_L, 1);
        for (const auto& [key, type] : SortedKeys(_L, -1)) {
          PushRaw(_L, -1, key, type);
          block << "  " << key << ": " << ValueAt(_L, -1) << "\n";
          if (key == "__index" && lua_type(_L, -1) == LUA_TTABLE)
            for (const auto& entry : SortedKeys(_L, -1)) block << "    " << entry.first << "\n";
          lua_pop(_L, 1);
        }
        blocks.push_back(block.str());
      } else {
        lua_pop(_L, 1);
      }
      lua_pop(_L, 1);
    }
    std::sort(blocks.begin(), blocks.end());
    for (const auto& b : blocks) _out << b;
  }

  lua_State* _L;
  std::ostringstream _out;
  std::set<const void*> _seen;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class LuaSurface : public qel::testing::LuaHostTest {
 protected:
  void SetUp() override {
    LuaHostTest::SetUp();
    apps::UseGameLuaRegistrations();
    StartHost();
  }
};

TEST_F(LuaSurface, EveryBoundNameIsAsRecorded) {
  ASSERT_NE(Lua(), nullptr);
  std::string dump;
  lua::Protected(Lua()->State(), 0, [&] { dump = Dumper(Lua()->State()).Run(); });
  const std::string expected = ReadFile(kFixture);
  if (dump != expected) {
    // Written beside the build so that an intended change can be reviewed and recorded.
    const std::string actual = std::string(QEL_BINARY_DIR) + "/lua-surface.actual.txt";
    std::ofstream(actual, std::ios::binary) << dump;
    std::istringstream a(dump), b(expected);
    std::string la, lb;
    int line = 1;
    while (std::getline(a, la) && std::getline(b, lb) && la == lb) ++line;
    FAIL() << "the Lua surface differs from " << kFixture << " at line " << line << ": got \"" << la
           << "\", recorded \"" << lb << "\" (whole dump in " << actual << ")";
  }
}

}  // namespace
