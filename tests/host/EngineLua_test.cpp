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
#include "host/LuaHostFixture.h"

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

}  // namespace
