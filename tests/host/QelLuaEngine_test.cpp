/*
 * Runs the Lua host against modules held in memory and observes it through Lua globals, the log
 * and the host's counters. A test fills the module map, calls Start to load Main, then steps
 * frames so that the update hooks and the collection timer run. Main supplies both the hooks and
 * the collection period, so most scripts define a config table. The remaining tests need no script
 * and cover number formatting and the component type table.
 */
#include <gtest/gtest.h>

#include <map>

#include "content/bundles/QelResMgr.h"
#include "host/QelLuaEngine.h"
#include "platform/engine/Memory.h"
#include "support/LuaHostFixture.h"

using namespace qel;
using namespace qel::engine;

namespace {

class LuaHost : public qel::testing::LuaHostTest {
 protected:
  void Start() { StartHost(); }
  Ref<QelLuaEngine>& engineRef = hostRef;
};

// Smallest Main that makes the hooks visible: each hook bumps its own counter, and the period of
// 2.5 is what the start-up log line is checked for.
constexpr const char* kMain = R"(
config = { lua = { gc_time = 2.5 } }
updates, lates = 0, 0
function OnMonoUpdate() updates = updates + 1 end
function OnMonoLateUpdate() lates = lates + 1 end
)";

TEST_F(LuaHost, ModuleNamesBecomePathsUnderTheBundleIndex) {
  // Both modules are required while Main itself runs, so their results are already in the globals
  // when Start returns.
  modules["Main"] = std::string(kMain) + "local m = require('a.b.c'); got = m.value; local n = require('x/y'); got2 = n";
  modules["a/b/c"] = "return { value = 7 }";
  modules["x/y"] = "return 'slash'";
  Start();
  EXPECT_EQ(Global<int>("got"), 7);
  EXPECT_EQ(Global<std::string>("got2"), "slash");
  // The recorded requests show dots turned into slashes, a.b.c becoming a/b/c, while a name that
  // already has slashes passes unchanged.
  EXPECT_EQ(asked, (std::vector<std::string>{"Main", "a/b/c", "x/y"}));
  std::string name = "plain";
  // The loader takes the name by reference and may rewrite it; without dots there is nothing to
  // change.
  Host()->CustomLuaLoader(name);
  EXPECT_EQ(name, "plain");
}

TEST_F(LuaHost, HooksRunEveryFrameAndAreFetchedOnce) {
  modules["Main"] = kMain;
  Start();
  EXPECT_FALSE(QelLuaEngine::IsNull());
  EXPECT_TRUE(Logs().Contains("_gcTime: 2.5"));
  Frames(3);
  EXPECT_EQ(Global<int>("updates"), 3);
  EXPECT_EQ(Global<int>("lates"), 3);
  // Replacing the global must have no effect, because the host keeps the function it fetched at
  // start. The count goes from 3 to 5 over two frames; a fresh lookup would leave -100.
  Host()->Lua()->RunChunk(std::string("function OnMonoUpdate() updates = -100 end"), "replace");
  Frames(2);
  EXPECT_EQ(Global<int>("updates"), 5);  // the old function still runs
}

TEST_F(LuaHost, FailingOrMissingMainIsLoggedAndStartUpGoesOn) {
  struct Case {
    const char* main;  // null: no Main module
    const char* logged;
  };
  const Case cases[] = {
      {"config = { lua = { gc_time = 1 } }\nfunction OnMonoUpdate() ticked = true end\nerror('main broke')",
       "main broke"},
      {nullptr, "Main"},
  };
  for (const auto& c : cases) {
    // The cases share one fixture, so engine, log, modules and recorded requests are cleared
    // before the next start; otherwise an old message could satisfy the search below.
    E().Reset();
    Logs().Clear();
    modules.clear();
    asked.clear();
    if (c.main) modules["Main"] = c.main;
    Start();
    std::string entry;
    for (auto& m : Logs().Messages(LogType::Error))
      if (m.rfind("[LuaBinding] ", 0) == 0) entry = m;
    ASSERT_FALSE(entry.empty());
    EXPECT_NE(entry.find(c.logged), std::string::npos) << entry;
    EXPECT_NE(entry.find('\n'), std::string::npos);
    if (c.main) {
      EXPECT_NE(entry.find("traceback"), std::string::npos) << entry;
      Frames(1);
      EXPECT_TRUE(Global<bool>("ticked"));  // what ran before the error stays
      EXPECT_FLOAT_EQ(Host()->GcTime(), 1.0f);
    } else {
      // No period: the fallback keeps full collections from running every frame.
      EXPECT_FLOAT_EQ(Host()->GcTime(), QelLuaEngine::kFallbackGcTime);
      Frames(5);
      EXPECT_EQ(Host()->FullCollections(), 0);
    }
  }
}

TEST_F(LuaHost, FullCollectionTimingFollowsRealTime) {
  struct Case {
    const char* period;
    double dt;
    int frames;
    int collections;
  };
  // Real time advances by dt each frame even with the time scale at 0.
  const Case cases[] = {
      {"2.5", 0.5, 4, 0},   // 2.0 s after Main: not yet
      {"2.5", 0.5, 5, 1},   // 2.5 s: the first one
      {"2.5", 0.5, 10, 2},  // and 2.5 s after that
      {"0", 0.5, 4, 4},     // every frame
      {"-1", 0.5, 3, 3},
  };
  for (const auto& c : cases) {
    E().Reset();
    modules["Main"] = std::string("config = { lua = { gc_time = ") + c.period + " } }";
    Start();
    // With scaled time stopped, a collection can only come from real time. It is set after Start,
    // so Main has already run at that point.
    E().SetTimeScale(0);
    Frames(c.frames, c.dt);
    // With a period of 2.5 and frames of 0.5 s, the fifth frame reaches 2.5 s and the tenth 5.0 s,
    // giving 1 and 2 collections. A period of zero or less is always due, so the count equals the
    // number of frames.
    EXPECT_EQ(Host()->FullCollections(), c.collections) << c.period << " x" << c.frames;
  }
}

TEST_F(LuaHost, ErrorInUpdateHookSkipsOnlyThatFramesStep) {
  modules["Main"] = R"(
config = { lua = { gc_time = 0 } }
n = 0
function OnMonoUpdate() n = n + 1; if n == 2 then error('frame two') end end
function OnMonoLateUpdate() late = (late or 0) + 1 end
)";
  Start();
  Frames(3);
  EXPECT_EQ(Global<int>("n"), 3);
  // The period of 0 makes a collection due on all three frames. Frame 2 throws before reaching it,
  // which leaves frames 1 and 3.
  EXPECT_EQ(Host()->FullCollections(), 2);  // the failing frame skipped its collection
  EXPECT_EQ(Global<int>("late"), 3);        // the late hook still ran
  EXPECT_TRUE(Logs().Contains(LogType::Exception, "frame two"));
}

TEST_F(LuaHost, PrintGoesToTheEngineLog) {
  modules["Main"] = "config = { lua = { gc_time = 1 } }\nprint('hello', 42, nil)";
  Start();
  // Arguments are joined by tabs, and nil is written out rather than dropped.
  EXPECT_TRUE(Logs().Contains("hello\t42\tnil"));
}

TEST_F(LuaHost, IsNullUntilStarterLoadsAndAfterDestroy) {
  EXPECT_TRUE(QelLuaEngine::IsNull());
  modules["Main"] = kMain;
  Start();
  EXPECT_FALSE(QelLuaEngine::IsNull());
  // Immediate destruction takes effect without a frame, so the next line can check at once.
  E().DestroyImmediate(engineRef->GetSceneObject());
  EXPECT_TRUE(QelLuaEngine::IsNull());
}

TEST(LuaHostText, MemoryLineAndFormatting) {
  EXPECT_EQ(QelLuaEngine::FormatN2(0), "0.00");
  EXPECT_EQ(QelLuaEngine::FormatN2(1.5f), "1.50");
  EXPECT_EQ(QelLuaEngine::FormatN2(1234567.0f), "1,234,567.00");
  EXPECT_EQ(QelLuaEngine::FormatN2(-1234.5f), "-1,234.50");
  // Rounding has to come before grouping: 999.999 rounds to 1000.00 and only then needs a
  // separator.
  EXPECT_EQ(QelLuaEngine::FormatN2(999.999f), "1,000.00");
}

TEST_F(LuaHost, MemoryFiguresRefreshOnEvery60thFrame) {
  modules["Main"] = kMain;
  Start();
  // In units of 1,048,576 bytes the first three values are 1.5, 1 and 0.5, matching the total,
  // used and unused figures below.
  MemoryCounters::SetOverridesForTest({1572864, 1048576, 524288, 0, 0});
  Frames(1);
  const std::string zero = Host()->GetLuaMemory();
  // The overrides are already in force, so 0.00 shows that the figures have not been refreshed
  // yet. The 59 frames that follow reach the 60th.
  EXPECT_NE(zero.find("<color=#008080ff>Total:</color> 0.00"), std::string::npos) << zero;
  Frames(59);
  const std::string line = Host()->GetLuaMemory();
  EXPECT_NE(line.find("<color=#008080ff>Total:</color> 1.50 <color=#008080ff>Used:</color> 1.00 "
                      "<color=#008080ff>Unused:</color> 0.50"),
            std::string::npos)
      << line;
  EXPECT_EQ(line.find("<color=#008080ff>Lua:</color> 0.00"), std::string::npos);
}

TEST(ComponentTypeTable, NumbersNameKinds) {
  ASSERT_NE(ComponentTypes::Find(22), nullptr);
  EXPECT_EQ(ComponentTypes::Find(22)->name, "DynamicScrollView");
  EXPECT_EQ(ComponentTypes::Find(7)->name, "Text");
  // Numbers outside the table give null, so callers must check before using the result.
  EXPECT_EQ(ComponentTypes::Find(26), nullptr);
  EXPECT_EQ(ComponentTypes::Find(-1), nullptr);
}

TEST_F(LuaHost, ComponentKindsFindGraphicsThroughTheirBase) {
  auto obj = SceneObject::Create("o");
  auto text = obj->AddComponent<Text>();
  auto graphic = ComponentTypes::Find(static_cast<int>(ComponentType::Graphic))->FindOn(*obj);
  // A Text is found when a Graphic is asked for, and it is the same component, not a separate one.
  EXPECT_EQ(graphic, text);
  EXPECT_FALSE(ComponentTypes::Find(static_cast<int>(ComponentType::Button))->FindOn(*obj));
}

}  // namespace
