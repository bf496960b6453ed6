/*
 * Runs the controller in a "Gate" scene against a scripted kit and checks how it turns the kit's
 * replies into retries, log lines and a load of the "VersionUpdate" scene. Time moves only through
 * Frames(count, step), so the tests step to the start-up first and send replies after it. A reply
 * of 500 lets the player in, 9002 leads to another start-up after a wait, and 1000 does neither.
 * The last test checks small platform holder classes that have nothing to do with the kit.
 */
#include <gtest/gtest.h>

#include "core/QelSettings.h"
#include "services/AddictionController.h"
#include "services/PlatformHolders.h"
#include "support/EngineFixture.h"
#include "support/ProcessState.h"

using namespace qel;
using namespace qel::engine;

namespace {

class Gate : public qel::testing::EngineTest {
 protected:
  std::shared_ptr<sdk::ScriptedAntiAddictionKit> kit = std::make_shared<sdk::ScriptedAntiAddictionKit>();
  bool versionUpdateLoaded = false;
  void SetUp() override {
    EngineTest::SetUp();
    QelSettings::Load(QEL_FIXTURES_DIR "/settings.json");
    // The kit is in place before the scene loads, because the controller initialises it within the
    // first frame.
    sdk::AntiAddictionKit::Install(kit);
    Device::SetDeviceUniqueIdentifier("device-42");
    E().RegisterScene("Gate", [] { SceneObject::Create("Gate")->AddComponent<AddictionController>(); });
    E().RegisterScene("VersionUpdate", [this] { versionUpdateLoaded = true; });
    E().LoadSceneNow("Gate");
  }
  void TearDown() override {
    qel::testing::ResetProcessState<qel::testing::Part::Sdk>();
    EngineTest::TearDown();
  }
};

TEST_F(Gate, InitialisesKitThenStartsWithDeviceIdAfterWait) {
  Frames(1, 0.1);
  EXPECT_EQ(kit->initCalls, 1);
  EXPECT_EQ(kit->config.clientId, AddictionController::ClientId());
  EXPECT_TRUE(kit->config.useTimeLimit);
  EXPECT_TRUE(kit->config.usePaymentLimit);
  EXPECT_FALSE(kit->config.showSwitchAccount);
  // Initialisation and start-up are separate steps: after one frame of 0.1 s the kit is configured
  // but no user id has been passed.
  EXPECT_TRUE(kit->startupUserIds.empty());
  Frames(3, 0.1);
  // ASSERT stops the test on a mismatch, since the next check indexes element 0.
  ASSERT_EQ(kit->startupUserIds, (std::vector<std::string>{"device-42"}));
  EXPECT_FALSE(kit->startupOwnLogin[0]);
  EXPECT_TRUE(Logs().Contains("初始化防沉迷"));
  EXPECT_TRUE(Logs().Contains("Start 函数: device-42"));
}

TEST_F(Gate, ReplyTable) {
  struct Case {
    std::vector<int> replies;
    // Expected number of start-ups: one, plus one for each 9002 received, so {9002, 9002, 500}
    // gives 3.
    int startups;
    int enterGame;
    bool loaded;
  };
  // Replies arrive at once on each start-up; 9002 repeats after another 0.3 s.
  const Case cases[] = {
      {{500}, 1, 1, true},
      {{9002, 9002, 500}, 3, 1, true},
      {{1000}, 1, 0, false},
  };
  for (const auto& c : cases) {
    // SetUp runs once per test, so each row rebuilds the engine, settings, kit and scenes itself;
    // otherwise calls and logs of the previous row would be counted again.
    E().Reset();
    QelSettings::Load(QEL_FIXTURES_DIR "/settings.json");
    kit = std::make_shared<sdk::ScriptedAntiAddictionKit>();
    kit->autoReplies = c.replies;
    sdk::AntiAddictionKit::Install(kit);
    versionUpdateLoaded = false;
    E().RegisterScene("Gate", [] { SceneObject::Create("Gate")->AddComponent<AddictionController>(); });
    E().RegisterScene("VersionUpdate", [this] { versionUpdateLoaded = true; });
    E().LoadSceneNow("Gate");
    Logs().Clear();
    // 20 frames of 0.1 s make 2 s, enough for the longest row, whose third start-up comes at about
    // 1.0 s.
    Frames(20, 0.1);
    EXPECT_EQ(static_cast<int>(kit->startupUserIds.size()), c.startups);
    EXPECT_EQ(kit->enterGameCalls, c.enterGame);
    EXPECT_EQ(versionUpdateLoaded, c.loaded);
    EXPECT_EQ(Logs().Count("初始化返回，Code: "), c.startups);
    EXPECT_EQ(Logs().Count("玩家登录后判断当前玩家可以进行游戏"), c.enterGame);
    if (c.startups == 3) {
      // Start-ups at 0.3, 0.6 and 0.9 s (first frame ends at 0.1).
      ASSERT_EQ(kit->startupTimes.size(), 3u);
      // The first frame's 0.1 s plus the 0.3 s wait gives 0.4.
      EXPECT_NEAR(kit->startupTimes[0], 0.4, 1e-9);
      EXPECT_NEAR(kit->startupTimes[1] - kit->startupTimes[0], 0.3, 1e-9);
      EXPECT_NEAR(kit->startupTimes[2] - kit->startupTimes[1], 0.3, 1e-9);
    }
  }
}

TEST_F(Gate, ExceptionIsLoggedAsErrorWithoutRetry) {
  Frames(4, 0.1);
  kit->Fail("network down");
  // One second is more than three retry waits, so a retry would show up as a second user id.
  Frames(10, 0.1);
  EXPECT_TRUE(Logs().Contains(LogType::Error, "异常了： network down"));
  EXPECT_EQ(kit->startupUserIds.size(), 1u);
}

TEST_F(Gate, LateCallsAfterLettingInAreIgnored) {
  Frames(4, 0.1);
  kit->Reply(500);
  Frames(1);
  EXPECT_TRUE(versionUpdateLoaded);
  Logs().Clear();
  kit->Reply(500);
  kit->Reply(9002);
  kit->Fail("late");
  Frames(10, 0.1);
  EXPECT_EQ(kit->enterGameCalls, 1);
  EXPECT_FALSE(Logs().Contains("初始化返回"));
  EXPECT_FALSE(Logs().Contains("late"));
  EXPECT_EQ(kit->startupUserIds.size(), 1u);
}

// The scene load asked for on 500 happens at the end of the frame; until then
// the gate is still there, and what the kit sends meanwhile changes nothing.
TEST_F(Gate, CallsInTheFrameThePlayerWasLetInAreIgnored) {
  int loads = 0;
  // Replaces the scene from SetUp with a counter, because a flag could not tell one load from two.
  E().RegisterScene("VersionUpdate", [&] { ++loads; });
  Frames(4, 0.1);
  ASSERT_EQ(kit->startupUserIds.size(), 1u);
  // No frame runs between these four calls, so all of them meet the gate while its load is
  // pending.
  kit->Reply(500);
  kit->Reply(500);
  kit->Reply(9002);
  kit->Fail("same frame");
  EXPECT_EQ(loads, 0) << "the load is still pending";
  Frames(10, 0.1);
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(kit->enterGameCalls, 1);
  EXPECT_EQ(Logs().Count("初始化返回，Code: "), 1);
  EXPECT_EQ(Logs().Count("玩家登录后判断当前玩家可以进行游戏"), 1);
  EXPECT_FALSE(Logs().Contains("same frame"));
  EXPECT_EQ(kit->startupUserIds.size(), 1u) << "no start-up after the 9002";
}

TEST_F(Gate, BuiltInKitLetsThePlayerIn) {
  sdk::AntiAddictionKit::Install(nullptr);  // back to the built-in kit
  E().Reset();
  QelSettings::Load(QEL_FIXTURES_DIR "/settings.json");
  E().RegisterScene("Gate", [] { SceneObject::Create("Gate")->AddComponent<AddictionController>(); });
  E().RegisterScene("VersionUpdate", [this] { versionUpdateLoaded = true; });
  E().LoadSceneNow("Gate");
  Frames(10, 0.1);
  EXPECT_TRUE(versionUpdateLoaded);
}

TEST_F(Gate, PlatformHolders) {
  EXPECT_FALSE(iOS14AppTracking::IsAllowAppTracking());
  // Asking for tracking leaves the answer at false.
  iOS14AppTracking::ShowAppTracking();
  EXPECT_FALSE(iOS14AppTracking::IsAllowAppTracking());
  auto* n = LocalNotification::Inst();
  EXPECT_EQ(n->GetSceneObject()->GetName(), "LocalNotification");
  EXPECT_EQ(OneSignalNotification::Inst()->GetSceneObject()->GetName(), "OneSignalNotification");
}

}  // namespace
