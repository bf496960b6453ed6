// The engine kinds as a game's Lua reaches them: plain Lua conformance scripts
// (tests/fixtures/lua/engine) run through the real host, stepping the frame
// clock with step(frames, dt) and reading the log with logged(text[, type]).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/EngineLuaBindings.h"
#include "platform/engine/Device.h"
#include "platform/engine/Ui.h"
#include "support/LuaHostFixture.h"

using namespace qel;
using namespace qel::engine;

namespace {

const std::filesystem::path kScripts = std::filesystem::path(QEL_FIXTURES_DIR) / "lua" / "engine";

std::string ReadScript(const std::string& name) {
  std::ifstream in(kScripts / name, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class EngineLuaTest : public qel::testing::LuaHostTest {
 protected:
  void SetUp() override {
    LuaHostTest::SetUp();
    Device::SetResourcesPath((kScripts / "resources").string());
    StartHost();
    auto& env = *Lua();
    env.Function("step", [this](std::optional<int> frames, std::optional<double> dt) {
      E().StepFrames(frames.value_or(1), dt.value_or(1.0 / 60));
    });
    env.Function("logged", [this](std::string_view text, std::optional<std::string> type) {
      if (!type) return Logs().Contains(text);
      for (LogType t : {LogType::Error, LogType::Assert, LogType::Warning, LogType::Log, LogType::Exception})
        if (*type == LogTypeName(t)) return Logs().Contains(t, text);
      return false;
    });
    env.Function("prefsFileHas", [](std::string_view key) {
      std::ifstream in(std::filesystem::path(Device::PersistentDataPath()) / "prefs.json");
      std::ostringstream ss;
      ss << in.rdbuf();
      return ss.str().find("\"" + std::string(key) + "\"") != std::string::npos;
    });
    // Kinds that come with templates rather than by ComponentType.
    env.Function("makeTypewriter", [](const Ref<SceneObject>& o) { return o->AddComponent<TypewriterText>(); });
    env.Function("makeLegacyAnimation", [](const Ref<SceneObject>& o) { return o->AddComponent<LegacyAnimation>(); });
    Run(ReadScript("common.lua"));
  }
  // Runs a conformance script; a failed assert comes back with its line.
  void RunScript(const std::string& name) {
    try {
      Lua()->RunChunk(ReadScript(name), name);
    } catch (const lua::LuaError& e) {
      ADD_FAILURE() << name << ": " << e.Message() << "\n" << e.Traceback();
    }
  }
};

TEST_F(EngineLuaTest, ValueKinds) { RunScript("values.lua"); }
TEST_F(EngineLuaTest, FrameTimeAndMaths) { RunScript("time_math.lua"); }
TEST_F(EngineLuaTest, Transform) { RunScript("transform.lua"); }
TEST_F(EngineLuaTest, SceneObjectsComponentsAndRoutines) { RunScript("objects.lua"); }
TEST_F(EngineLuaTest, LogPreferencesResourcesAndIntegerList) { RunScript("services.lua"); }
TEST_F(EngineLuaTest, UiKindsAndTheirEvents) { RunScript("ui.lua"); }
TEST_F(EngineLuaTest, TypewriterAndLayout) { RunScript("typewriter_layout.lua"); }
TEST_F(EngineLuaTest, Animation) { RunScript("animation.lua"); }

// Values handed to C++ are copies: C++ sees what Lua set, and a later change
// of the Lua value does not reach the engine.
TEST_F(EngineLuaTest, ValuesCrossAsCopies) {
  auto o = SceneObject::Create("o");
  Set("o", o);
  Run("p = Vec3(1, 2, 3); o.transform.localPosition = p; p.x = 50");
  EXPECT_EQ(o->GetTransform().localPosition, (Vec3{1, 2, 3}));
  o->GetTransform().localPosition = {4, 5, 6};
  Run("q = o.transform.localPosition");
  o->GetTransform().localPosition = {7, 8, 9};
  EXPECT_EQ(Global<Vec3>("q"), (Vec3{4, 5, 6}));
}

// Listeners held by a destroyed component are let go, so a closure that
// captures its own component is no cycle.
TEST_F(EngineLuaTest, ADestroyedComponentLetsGoOfItsLuaListeners) {
  Run(R"(
local b = SceneObject.Create("b"):AddComponent(ComponentType.Button)
local s = SceneObject.Create("s"):AddComponent(ComponentType.Slider)
b.onClick:AddListener(function() return b end)
s.onValueChanged:AddListener(function() return s end)
watch = setmetatable({b = b, s = s}, {__mode = "v"})
Object.DestroyImmediate(b.gameObject)
Object.DestroyImmediate(s.gameObject)
)");
  Lua()->FullGc();
  Lua()->FullGc();
  Run("assert(watch.b == nil and watch.s == nil, 'a destroyed component is still reachable')");
}

// The instance members a box's class offers (its own and its bases').
int MembersOf(lua_State* L) {
  lua_newtable(L);
  lua::Box* b = lua::ToBox(L, 1);
  lua_Integer n = 0;
  for (const lua::ClassSlot* s = b ? b->cls : nullptr; s; s = s->base) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, s->membersRef);
    lua_pushnil(L);
    while (lua_next(L, -2)) {
      lua_pop(L, 1);
      if (lua_type(L, -1) == LUA_TSTRING) {
        lua_pushvalue(L, -1);
        lua_rawseti(L, -4, ++n);
      }
    }
    lua_pop(L, 1);
  }
  return 1;
}

// Every bound member of the engine kinds, called by a hostile script with
// wrong, extreme and destroyed arguments on live and destroyed objects: each
// call either works or fails as a Lua error the script catches; nothing
// crashes, leaks or corrupts memory (the sanitizer build checks that).
TEST_F(EngineLuaTest, HostileCallsOnEveryBoundMemberFailAsLuaErrors) {
  lua_State* L = Lua()->State();
  lua_pushcfunction(L, &lua::Trampoline<&MembersOf>);
  lua_setglobal(L, "membersOf");
  auto o = SceneObject::Create("hostile");
  o->AddComponent<TypewriterText>();
  o->AddComponent<LegacyAnimation>();
  Set("target", o);
  Run(R"(
local o = target
local kinds = {}
for name, kind in pairs(ComponentType) do
  if type(name) == "string" and type(kind) ~= "function" and name ~= "DynamicScrollView" and name ~= "DynamicScrollViewCell" then
    kinds[#kinds + 1] = kind
  end
end
for _, k in ipairs(kinds) do o:AddComponent(k) end
local script = o:AddScript()
local dead = SceneObject.Create("dead")
local deadText = dead:AddComponent(ComponentType.Text)
local deadTransform = dead.transform
Object.DestroyImmediate(dead)
local clip = AnimationClip("c", 1)
local controller = AnimatorController("ctl")
local targets = {o, o.transform, script, dead, deadText, deadTransform, clip, controller,
  AnimatorOverrideController("over", controller), AnimationCurve(), Keyframe(), IntList(), Rect(), Padding(),
  o:GetComponent(ComponentType.Button).onClick, o:GetComponent(ComponentType.Slider).onValueChanged,
  o:GetComponent(ComponentType.Toggle).onValueChanged, o:GetComponent(ComponentType.InputField).onEndEdit,
  o:GetComponent(ComponentType.ScrollRect).onValueChanged, o:GetComponent(ComponentType.Animator):GetCurrentStateInfo(),
  script:StartRoutine(function() return nil end), BuiltinResources.Load("levels/intro")}
for _, c in ipairs(o:GetComponents(ComponentType.Graphic)) do targets[#targets + 1] = c end
for _, k in ipairs(kinds) do
  for _, c in ipairs(o:GetComponents(k)) do targets[#targets + 1] = c end
end
local bad = {n = 17, nil, 0, -1, 2^31, 2^53, 1/0, -1/0, 0/0, "", "x\0y", {}, true, Vec3(1, 2, 3), Color8(), dead, deadText, deadTransform}
local calls = 0
local function hammer(f, self)
  pcall(f, self)
  for i = 1, bad.n do
    local v = bad[i]
    pcall(f, self, v); pcall(f, self, v, v); pcall(f, self, v, v, v); pcall(f, v)
    calls = calls + 4
  end
end
for _, t in ipairs(targets) do
  for _, name in ipairs(membersOf(t)) do
    local ok, m = pcall(function() return t[name] end)
    if ok and type(m) == "function" then
      hammer(m, t)
    else
      for i = 1, bad.n do pcall(function() t[name] = bad[i] end) end
    end
  end
end
local classes = {Vec2, Vec3, Vec4, Quat, Color, Color8, Time, MathFunctions, Log, PreferenceStore, BuiltinResources,
  IntList, Object, SceneObject, Transform, AnimationCurve, AnimationClip, AnimatorController, AnimatorOverrideController,
  Keyframe, Rect, Padding}
for _, cls in ipairs(classes) do
  for name, f in pairs(cls) do
    if type(f) == "function" and name ~= "DeleteAll" then hammer(f, nil) end
    for i = 1, bad.n do pcall(function() cls[name] = bad[i] end) end
  end
  pcall(cls)
  for i = 1, bad.n do pcall(cls, bad[i]); pcall(cls, bad[i], bad[i], bad[i], bad[i]) end
end
for _, v in ipairs({Vec2(), Vec3(), Vec4(), Quat(), Color(), Color8()}) do
  for i = 1, bad.n do
    pcall(function() return v + bad[i] end); pcall(function() return v * bad[i] end)
    pcall(function() return bad[i] / v end); pcall(function() return v[bad[i]] end)
    pcall(function() v[bad[i]] = 1 end); pcall(function() v.x = bad[i] end)
  end
end
hammered = calls
)");
  EXPECT_GT(Global<int>("hammered"), 1000);
  E().SetTimeScale(1);
  E().StepFrames(3);  // the frame loop still runs over whatever the script left
}

}  // namespace
