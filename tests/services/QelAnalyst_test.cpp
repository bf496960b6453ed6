/*
 * Drives the analytics facade and checks which SDK calls come out of it. The fixture installs a
 * scripted SDK that records each call, and the tests compare the recorded names and arguments
 * after Init, after reports and after destruction. The facade comes from QelAnalyst::Inst() and
 * ends when its scene object is destroyed, so a test can go through several facades against one
 * recording.
 */
#include "services/QelAnalyst.h"

#include <gtest/gtest.h>

#include "support/EngineFixture.h"
#include "support/ProcessState.h"

using namespace qel;
using namespace qel::engine;

namespace {

class Analytics : public qel::testing::EngineTest {
 protected:
  std::shared_ptr<sdk::ScriptedAnalyticsSdk> sdk = std::make_shared<sdk::ScriptedAnalyticsSdk>();

  void SetUp() override {
    EngineTest::SetUp();
    sdk::AnalyticsSdk::Install(sdk);
  }
  // The base teardown resets no SDK part, so without this step the scripted SDK would stay
  // installed for later tests in the same program.
  void TearDown() override {
    qel::testing::ResetProcessState<qel::testing::Part::Sdk>();
    EngineTest::TearDown();
  }
  std::vector<std::string> CallNames() const {
    std::vector<std::string> names;
    for (const auto& c : sdk->calls) names.push_back(c.name);
    return names;
  }
  // Looks at root objects only and skips empty references. A second facade object would show up
  // here as 2 even if Inst() kept returning the first.
  int ObjectsNamedQelAnalyst() const {
    int n = 0;
    for (const auto& o : Engine::Instance().RootObjects())
      if (o && o->GetName() == "QelAnalyst") ++n;
    return n;
  }
  void CallEveryReport() {
    auto* a = QelAnalyst::Inst();
    a->TrackEvent("shop_open");
    a->OnBeginLevel(3);
    a->OnCompleteLevel(3);
    a->OnFailedLevel(4);
    a->OnReward(50, "gold|ad");
  }
};

TEST_F(Analytics, OneFacadeKeptAcrossScenes) {
  E().RegisterScene("Other", [] {});
  auto* first = QelAnalyst::Inst();
  EXPECT_EQ(QelAnalyst::Inst(), first);
  EXPECT_EQ(ObjectsNamedQelAnalyst(), 1);
  EXPECT_NE(dynamic_cast<TalkingDataAnalyst*>(first), nullptr);
  E().LoadSceneNow("Other");
  EXPECT_EQ(QelAnalyst::Inst(), first);
  EXPECT_EQ(ObjectsNamedQelAnalyst(), 1);
}

TEST_F(Analytics, StartsOnceWithTheFirstUsableRecord) {
  auto* a = QelAnalyst::Inst();
  // Four records that cannot start the SDK: an empty any, a value of the wrong type, a record with
  // no app id and one whose app id is empty. None uses up the single start, so the next Init still
  // works.
  a->Init(std::any());
  a->Init(std::any(42));
  a->Init(std::any(TalkingDataModuleData()));
  a->Init(std::any(TalkingDataModuleData("", "store")));
  EXPECT_TRUE(sdk->calls.empty());
  EXPECT_TRUE(Logs().Entries().empty()) << "refused records are not logged";

  a->Init(std::any(TalkingDataModuleData("APP-1", "huawei")));
  ASSERT_EQ(CallNames(), (std::vector<std::string>{"EnableBackgroundTracking", "Start"}));
  EXPECT_EQ(sdk->calls[1].appId, "APP-1");
  EXPECT_EQ(sdk->calls[1].channelId, std::optional<std::string>("huawei"));
  EXPECT_EQ(sdk->calls[1].custom, "");

  a->Init(std::any(TalkingDataModuleData("APP-2", "other")));
  EXPECT_EQ(sdk->calls.size(), 2u) << "a second start is ignored";
}

TEST_F(Analytics, ChannelIsPassedAsGivenEvenWhenAbsent) {
  // Init also takes the record held by a shared pointer. An absent channel must reach the SDK as
  // nullopt, not as an empty string.
  QelAnalyst::Inst()->Init(std::any(std::make_shared<TalkingDataModuleData>("APP-1", std::nullopt)));
  ASSERT_EQ(sdk->calls.size(), 2u);
  EXPECT_EQ(sdk->calls[1].channelId, std::nullopt);
}

TEST_F(Analytics, ReportsHaveNoEffect) {
  CallEveryReport();
  QelAnalyst::Inst()->Init(std::any(TalkingDataModuleData("APP-1", "c")));
  CallEveryReport();
  EXPECT_EQ(CallNames(), (std::vector<std::string>{"EnableBackgroundTracking", "Start"}));
}

// A start the SDK refuses is logged and leaves the facade not started: the
// next Init tries again, and destroying a facade whose SDK never started
// pauses nothing.
TEST_F(Analytics, RefusedStartIsLoggedAndRetryable) {
  // The first two starts fail: one on facade a, one on facade b. The third, with APP-2, succeeds.
  sdk->failStarts = 2;
  auto* a = QelAnalyst::Inst();
  EXPECT_NO_THROW(a->Init(std::any(TalkingDataModuleData("APP-1", "c"))));
  EXPECT_TRUE(Logs().Contains(LogType::Error, "the analytics service refused the start"));
  EXPECT_FALSE(static_cast<TalkingDataAnalyst*>(a)->Inited());
  E().DestroyImmediate(a->GetSceneObject());
  EXPECT_EQ(CallNames(), (std::vector<std::string>{"EnableBackgroundTracking", "Start"})) << "not paused";

  auto* b = QelAnalyst::Inst();
  b->Init(std::any(TalkingDataModuleData("APP-1", "c")));
  EXPECT_EQ(Logs().Count("the analytics service refused the start"), 2);
  b->Init(std::any(TalkingDataModuleData("APP-2", "d")));
  EXPECT_TRUE(static_cast<TalkingDataAnalyst*>(b)->Inited());
  // Refused attempts are recorded too: three attempts of two calls each make 6, so index 5 is the
  // Start of the third.
  ASSERT_EQ(sdk->calls.size(), 6u);
  EXPECT_EQ(sdk->calls[5].appId, "APP-2");
  b->Init(std::any(TalkingDataModuleData("APP-3", "e")));
  EXPECT_EQ(sdk->calls.size(), 6u) << "started now: further starts are ignored";
  E().DestroyImmediate(b->GetSceneObject());
  EXPECT_EQ(sdk->calls.back().name, "Pause");
}

TEST_F(Analytics, DestructionPausesOnlyAStartedSdk) {
  auto* a = QelAnalyst::Inst();
  E().DestroyImmediate(a->GetSceneObject());
  EXPECT_TRUE(sdk->calls.empty()) << "never started: not paused";

  auto* b = QelAnalyst::Inst();
  EXPECT_FALSE(static_cast<TalkingDataAnalyst*>(b)->Inited());
  b->Init(std::any(TalkingDataModuleData("APP-1", "c")));
  E().Destroy(b->GetSceneObject());
  // Destroy, unlike DestroyImmediate, is given a frame to take effect before the Pause is looked
  // for.
  Frames(1);
  EXPECT_EQ(CallNames(), (std::vector<std::string>{"EnableBackgroundTracking", "Start", "Pause"}));

  // A new instance starts the SDK again.
  QelAnalyst::Inst()->Init(std::any(TalkingDataModuleData("APP-1", "c")));
  // Three calls from the facade before, plus EnableBackgroundTracking and Start from the new one.
  EXPECT_EQ(sdk->calls.size(), 5u);
  EXPECT_EQ(ObjectsNamedQelAnalyst(), 1);
}

}  // namespace
