/*
 * Runs Lua chunks in a started host and checks the ad and analytics bindings from both sides.
 * Asserts inside a chunk cover what Lua sees, and the C++ checks that follow read the same
 * singletons and the scripted SDKs. The fixture sets the registrations and the resource agent
 * first, then loads the scene that creates the host, and the base teardown clears them again.
 */
#include "services/ServicesLuaBindings.h"

#include <gtest/gtest.h>

#include "support/AdTestSupport.h"
#include "content/bundles/QelResMgr.h"
#include "support/LuaHostFixture.h"
#include "host/QelBindingLists.h"
#include "host/QelLuaEngine.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "services/AdAgents.h"
#include "services/QelAD.h"
#include "services/QelAnalyst.h"

using namespace qel;
using namespace qel::engine;

namespace {

class ServicesLuaBindings : public qel::testing::AdTest {
 protected:
  void SetUp() override {
    AdTest::SetUp();
    SetLuaRegistrations({&RegisterHostLuaBindings, &RegisterServicesLuaBindings});
    auto agent = std::make_unique<qel::testing::FakeResAgent>();
    // The host gets its Main module from this agent, so it has to be in place before the scene
    // below is loaded.
    agent->modules["Main"] = "config = { lua = { gc_time = 60 } }";
    QelResMgr::Inst()->resAgent = std::move(agent);
    E().RegisterScene("Starter", [] { SceneObject::Create("lua")->AddComponent<QelLuaEngine>(); });
    E().LoadSceneNow("Starter");
  }
  void Run(const std::string& code) { QelLuaEngine::Inst()->Lua()->RunChunk(code, "test"); }
};

// Omitted arguments differ by record: UnityADData() gives empty strings and false flags, while
// TalkingDataModuleData() leaves its app id nil. Enum values made from a number must compare equal
// to the named ones.
TEST_F(ServicesLuaBindings, RecordsAndAdTypesFromLua) {
  Run(R"(
local u = UnityADData('ios-1', 'and-1', true, true)
assert(u.iosGameId == 'ios-1' and u.androidGameId == 'and-1' and u.allowTracking and u.testMode)
local e = UnityADData()
assert(e.iosGameId == '' and not e.testMode)
e.androidGameId = 'x'
assert(e.androidGameId == 'x')
local t = ToponData()
t.appId, t.appKey, t.rewardVideoPlacementId = 'a', 'k', 'p'
assert(t.appId == 'a' and t.appKey == 'k' and t.rewardVideoPlacementId == 'p')
local d = TalkingDataModuleData('APP', nil)
assert(d.appId == 'APP' and d.channelName == nil)
assert(TalkingDataModuleData().appId == nil)
assert(EnAdType.Unity.value == 1 and EnAdType.ChuanShanJia.value == 3)
assert(EnAdType.IntToEnum(2) == EnAdType.Google)
assert(EnAdType.IntToEnum(0) == EnAdType.None)
)");
}

// The ad is asked for before an agent exists, so its callback must get false. The results table is
// a Lua global so that the second chunk can still read it.
TEST_F(ServicesLuaBindings, AdFacadeFromLua) {
  Run(R"(
results = {}
QelAD.Inst:ShowRewardedAd(function(ok) results[#results + 1] = ok end)
QelAD.Inst:AddADAgent(EnAdType.Unity, UnityADData('ios-1', 'and-1', false, true))
local ok = pcall(function() QelAD.Inst:AddADAgent(EnAdType.Unity, UnityADData()) end)
assert(not ok, 'a second agent of one kind is refused')
QelAD.Inst:LoadADPlayData()
assert(QelAD.Inst.adPlayData.count == 0)
)");
  Frames(2);
  Run("assert(#results == 1 and results[1] == false)");
  EXPECT_EQ(QelAD::Inst()->AdSequence(), std::vector<EnAdType>{EnAdType::Unity});
  // The fixture's device is Android, so of the two ids in the record the service is given and-1.
  EXPECT_EQ(video->initGameIds, std::vector<std::string>{"and-1"});
}

TEST_F(ServicesLuaBindings, AnalyticsFacadeFromLua) {
  auto analytics = std::make_shared<sdk::ScriptedAnalyticsSdk>();
  // The ad fixture installs scripted ad services only, so the analytics one is put in here, before
  // the chunk calls Init.
  sdk::AnalyticsSdk::Install(analytics);
  Run(R"(
local a = QelAnalyst.Inst
assert(a ~= nil and a == QelAnalyst.Inst, 'one facade')
a:Init(TalkingDataModuleData(nil, 'store'))  -- no app id: nothing starts
a:Init(TalkingDataModuleData('APP-1', 'store'))
a:Init(TalkingDataModuleData('APP-2', nil))  -- started once only
a:Init()
a:TrackEvent('start')
a:OnBeginLevel(1)
a:OnCompleteLevel(1)
a:OnFailedLevel(2)
a:OnReward(5, 'ad')
assert(not pcall(a.OnReward, a, 'five', 'ad'), 'a bad argument is a Lua error')
)");
  // Of the four Init calls only the one with APP-1 gets through, and its two SDK calls are all
  // that is recorded. The reports add none.
  ASSERT_EQ(analytics->calls.size(), 2u);
  EXPECT_EQ(analytics->calls[0].name, "EnableBackgroundTracking");
  EXPECT_EQ(analytics->calls[1].name, "Start");
  EXPECT_EQ(analytics->calls[1].appId, "APP-1");
  EXPECT_EQ(analytics->calls[1].channelId, std::optional<std::string>("store"));
  sdk::AnalyticsSdk::Install(nullptr);
}

// Takes the counter from 0 to 1 in Lua, saves it, then loads it again from C++ to show that the 1
// was stored.
TEST_F(ServicesLuaBindings, DailyCounterMovesFromLua) {
  Run(R"(
local ad = QelAD.Inst
ad:LoadADPlayData()
ad.adPlayData:OnADPlayEnd()
ad:SaveAdPlayData()
assert(ad.adPlayData:GetTodayPlayedAdCount() == 1)
ad:AddADAgent(EnAdType.Unity, nil)
)");
  ASSERT_TRUE(QelAD::Inst()->AdPlayData());
  EXPECT_EQ(QelAD::Inst()->AdPlayData()->count, 1);
  EXPECT_TRUE(QelAD::Inst()->Agent(EnAdType::Unity)) << "a missing record still makes the agent";
  // An agent made without a record exists but takes no place in the sequence, unlike the one made
  // with a record in AdFacadeFromLua.
  EXPECT_TRUE(QelAD::Inst()->AdSequence().empty());
  QelAD::Inst()->LoadADPlayData();
  EXPECT_EQ(QelAD::Inst()->AdPlayData()->count, 1) << "the count was stored";
}

}  // namespace
