// The Lua conformance suite: plain Lua scripts with assert, one per layer,
// run through the real host with every layer's registrations. Each script may
// leave checks in `later`, run after the host has stepped some frames.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "apps/bindings/QelLuaRegistrations.h"
#include "config/AppConfig.h"
#include "content/bundles/QelResMgr.h"
#include "core/QelSettings.h"
#include "support/LuaHostFixture.h"
#include "host/QelBindingLists.h"
#include "host/QelCameraController.h"
#include "platform/engine/Camera.h"
#include "platform/engine/Device.h"
#include "platform/engine/Ui.h"
#include "support/AdTestSupport.h"

using namespace qel;
using namespace qel::engine;

namespace {

std::string Script(const std::string& name) {
  std::ifstream in(std::string(QEL_FIXTURES_DIR) + "/lua/system/" + name + ".lua", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class SystemLua : public qel::testing::AdTest {
 protected:
  void SetUp() override {
    AdTest::SetUp();
    apps::UseGameLuaRegistrations();
    auto agent = std::make_unique<qel::testing::FakeResAgent>();
    agent->modules["Main"] = "config = { lua = { gc_time = 60 } }";
    QelResMgr::Inst()->resAgent = std::move(agent);
    E().RegisterScene("Starter", [] { SceneObject::Create("lua")->AddComponent<QelLuaEngine>(); });
    E().LoadSceneNow("Starter");
  }
  lua::LuaEnv& Lua() { return *QelLuaEngine::Inst()->Lua(); }
  void RunScript(const std::string& name) {
    Lua().RunChunk(Script(name), name + ".lua");
    Frames(3);
    Lua().RunChunk("for _, check in ipairs(later or {}) do check() end later = nil", name + ".lua (later)");
  }
};

TEST_F(SystemLua, EveryLayerScriptPasses) {
  // What the scripts need from the scene: a game camera and an image.
  auto cam = SceneObject::Create("cam");
  cam->AddComponent<Camera>();
  Lua().SetGlobal("controller", cam->AddComponent<QelCameraController>());
  Lua().SetGlobal("img", SceneObject::Create("img")->AddComponent<Image>());

  for (const char* name : {"core", "host", "content", "services", "diagnostics", "errors"}) {
    SCOPED_TRACE(name);
    // The overlay collects only in a development build, read from the
    // editor's configuration.
    if (std::string(name) == "diagnostics") {
      Device::SetPlatform(RuntimePlatform::WindowsEditor);
      AppConfig::ResetForTest();
    }
    EXPECT_NO_THROW(RunScript(name));
    Lua().RunChunk("later = nil", "reset");
  }
  AppConfig::ResetForTest();
}

TEST_F(SystemLua, TheListsHoldAgainstTheBinding) {
  EXPECT_EQ(QelBindingLists::UnboundTypes(Lua(), QelBindingLists::PreBoundTypes()), std::vector<std::string>{});
  EXPECT_EQ(QelBindingLists::UnboundTypes(
                Lua(), {"qel.DynamicScrollView", "qel.NoSuchType", "qel.luacb.IntAction", "qel.engine.Quat"}),
            std::vector<std::string>{"qel.NoSuchType"});

  EXPECT_EQ(QelBindingLists::UnconvertibleDelegates(Lua(), QelBindingLists::CallbackDelegates()),
            std::vector<std::string>{});
  EXPECT_EQ(QelBindingLists::UnconvertibleDelegates(Lua(), {"void()", "void(int64, table)"}),
            std::vector<std::string>{"void(int64, table)"});

  EXPECT_EQ(QelBindingLists::ReachableExclusions(Lua()), std::vector<std::string>{});
  EXPECT_EQ(QelBindingLists::UnlistedCallbacks(), std::vector<std::string>{});
  // The members with callbacks, the system's and the engine events', were seen,
  // so the last check looked at them.
  std::set<std::string> seen;
  for (const auto& c : BoundCallbacks()) seen.insert(c.type + "." + c.member);
  for (const char* m : {"QelAD.ShowRewardedAd", "DynamicScrollView.OnFill", "QelChain.Execute",
                        "LuaInterface.GetJsonAsync", "QelDebugger.Debug", "QelEventManager.RegisterEvent",
                        "QelAssetUpdator.UpdateAssets", "QelUtils.GetTaobaoTimestamp", "Button.AddListener",
                        "UiEvent.AddListener", "StringUiEvent.AddListener", "ScrollUiEvent.AddListener",
                        "TypewriterText.TypeText", "ScriptComponent.StartRoutine"})
    EXPECT_TRUE(seen.count(m)) << m;
}

// Every bound member of the system's own types, called from Lua with hostile
// arguments: each call either works or fails as a Lua error the script
// catches; callbacks that fail later are logged; nothing crashes or leaks
// (the sanitizer build runs this too).
TEST_F(SystemLua, EveryBoundMemberSurvivesHostileArguments) {
  lua_State* L = Lua().State();
  std::string entries = "entries = {\n";
  auto add = [&](const std::string& cls, const std::string& name, const char* kind) {
    entries += "{'" + cls + "', '" + name + "', '" + kind + "'},\n";
  };
  // Own properties (read-write or read-only) of a table of members.
  auto properties = [&](int ref, const std::string& cls, const char* kind) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_pushnil(L);
    while (lua_next(L, -2)) {
      if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TLIGHTUSERDATA) add(cls, lua_tostring(L, -2), kind);
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
  };
  int members = 0;
  for (const auto& name : SystemTypeNames()) {
    const lua::ClassSlot* slot = nullptr;
    for (const auto& s : lua::EnvOf(L)->slots)
      if (s->name == name) slot = s.get();
    ASSERT_NE(slot, nullptr) << name;
    for (const auto& [m, set] : slot->methods) add(name, m, "method"), ++members;
    for (const auto& [m, set] : slot->statics) add(name, m, "static"), ++members;
    properties(slot->membersRef, name, "property");
    properties(slot->staticsRef, name, "staticproperty");
  }
  entries += "}\n";
  EXPECT_GT(members, 150);
  Lua().RunChunk(entries, "entries");
  Lua().RunChunk(R"(
-- Members whose effect reaches outside the test's folders or the frame loop.
local skip = {['QelUtils.DirectoryCopy'] = true, ['QelUtils.LoadScene'] = true,
              ['QelLocalSave.WriteBytesToPersistentPath'] = true}
local trap = setmetatable({}, {__index = function() error('trap') end, __len = function() error('trap') end})
local cyclic = {}
cyclic.self = cyclic
local hostile = {
  table.pack(), table.pack(nil), table.pack(false), table.pack(-1), table.pack(2^63), table.pack(math.huge),
  table.pack(0/0), table.pack(''), table.pack('\0\255'), table.pack({}), table.pack(trap), table.pack(cyclic),
  table.pack(function() error('callback failed') end), table.pack(coroutine.create(function() end)),
  table.pack(1, 2, 3, 4, 5, 6, 7, 8), table.pack(ComponentType.Text), table.pack(EnAdType.Unity, nil),
  table.pack(-1, function() error('x') end), table.pack('', '', ''), table.pack(1, {}), table.pack(nil, 0/0),
}
local function instance(cls)
  local C = _G[cls]
  local ok, v = pcall(function() return C.Inst end)
  if ok and v ~= nil then return v end
  ok, v = pcall(C)
  if ok and type(v) == 'userdata' then return v end
end
calls = 0
for _, e in ipairs(entries) do
  local cls, name, kind = e[1], e[2], e[3]
  local C = _G[cls]
  if not skip[cls .. '.' .. name] and C ~= nil then
    for _, args in ipairs(hostile) do
      calls = calls + 1
      if kind == 'static' then
        pcall(function() return C[name](table.unpack(args, 1, args.n)) end)
      elseif kind == 'staticproperty' then
        pcall(function() return C[name] end)
        pcall(function() C[name] = args[1] end)
      else
        local obj = instance(cls)
        if obj ~= nil then
          if kind == 'method' then
            pcall(function() return obj[name](obj, table.unpack(args, 1, args.n)) end)
            pcall(function() return obj[name](table.unpack(args, 1, args.n)) end)  -- without self
          else
            pcall(function() return obj[name] end)
            pcall(function() obj[name] = args[1] end)
          end
        end
      end
    end
  end
end
)", "hostile");
  EXPECT_GT(Lua().GetGlobal<int>("calls"), 3000);
  // Callbacks kept by the calls run (and fail) in later frames.
  Frames(10);
  Lua().FullGc();
  Lua().RunChunk("assert(QelUtils.ToJson({ok = true}) == '{\"ok\":true}')", "still works");
}

}  // namespace
