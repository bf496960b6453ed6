/*
 * Checks two ad agents against scripted ad services. A service answers on threads of its own; the
 * agent queues each answer, and the next dispatcher update, run by Frames, handles it. Tests
 * therefore fire an answer, check that nothing has happened yet, step a frame and then look at
 * reports, loads and logs. Further tests cover reload waits, replaced shows, destroyed agents, a
 * possible deadlock between dispatcher and service, and the consent dialog.
 */
#include "services/AdAgents.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <latch>
#include <optional>
#include <thread>

#include "support/AdTestSupport.h"

using namespace qel;
using namespace qel::engine;

namespace {

// Results an agent reported to one show callback.
struct Reports {
  // Held by shared pointer so that copies of a Reports and the callbacks made from it all see one
  // list.
  std::shared_ptr<std::vector<EnAdShowResult>> values = std::make_shared<std::vector<EnAdShowResult>>();
  BaseAD::ResultCallback Callback() const {
    // The callback owns a share of the list, so it may fire after the Reports that made it is
    // gone.
    return [v = values](EnAdShowResult r) { v->push_back(r); };
  }
};

// ---- UnityAdsAgent ----

class VideoAgent : public qel::testing::AdTest {
 protected:
  Ref<UnityAdsAgent> agent;

  // Creates a new agent and starts it. No answer has come yet, so it is not ready, and the test
  // decides how the start ends.
  void Make(const UnityADData& data = UnityADData("ios-7", "android-7", true, true)) {
    agent = SceneObject::Create("QelAD")->AddComponent<UnityAdsAgent>();
    agent->Init(std::any(data));
  }
  // Started and one video loaded.
  void MakeReady() {
    Make();
    // The order matters: the agent asks for its first load when the answer to the start is
    // handled, so a frame has to pass before that load can finish. A second frame handles the
    // load's answer.
    video->FinishInit();
    Frames(1);
    video->FinishLoad();
    Frames(1);
    ASSERT_TRUE(agent->IsReady());
    // Drops the lines of the start, so a later "Loading Ad" in the log belongs to a reload.
    Logs().Clear();
  }
};

TEST_F(VideoAgent, GameIdAndUnitFollowThePlatform) {
  struct Case {
    RuntimePlatform platform;
    const char* gameId;
    const char* unit;
  };
  const Case cases[] = {
      {RuntimePlatform::Android, "android-7", "Rewarded_Android"},
      {RuntimePlatform::IPhonePlayer, "ios-7", "Rewarded_iOS"},
      {RuntimePlatform::LinuxEditor, "android-7", "Rewarded_Android"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gameId);
    Device::SetPlatform(c.platform);
    // All cases share one service, so the lists are emptied to show only the start of this case.
    video->initGameIds.clear();
    video->initTestModes.clear();
    // The two flags differ on purpose: a test mode taken from the third argument would be false
    // and fail the check below.
    Make(UnityADData("ios-7", "android-7", false, true));
    EXPECT_EQ(video->initGameIds, (std::vector<std::string>{c.gameId}));
    EXPECT_EQ(video->initTestModes, (std::vector<bool>{true}));
    EXPECT_EQ(agent->AdUnitId(), c.unit);
    EXPECT_FALSE(agent->IsReady());
  }
}

TEST_F(VideoAgent, InitWithoutItsRecordDoesNothing) {
  agent = SceneObject::Create("QelAD")->AddComponent<UnityAdsAgent>();
  // First an empty any, then one that holds another agent's record. Neither may start the service
  // or throw.
  agent->Init(std::any());
  agent->Init(std::any(ToponData{}));
  EXPECT_TRUE(video->initGameIds.empty());
  EXPECT_FALSE(agent->ShowAd([](EnAdShowResult) {}));
}

TEST_F(VideoAgent, AnswersFromServiceThreadsRunInTheNextDispatcherUpdate) {
  Make();
  video->FinishInit();
  EXPECT_TRUE(video->loadUnits.empty()) << "nothing runs on the service's thread";
  // The line is missing until the frame runs, which shows that logging waits for the dispatcher as
  // well.
  EXPECT_FALSE(Logs().Contains("Unity Ads initialization complete."));
  Frames(1);
  EXPECT_TRUE(Logs().Contains("Unity Ads initialization complete."));
  EXPECT_TRUE(Logs().Contains("Loading Ad: Rewarded_Android"));
  EXPECT_EQ(video->loadUnits, (std::vector<std::string>{"Rewarded_Android"}));
  video->FinishLoad();
  // The load has finished at the service, but the agent learns of it in the next frame.
  EXPECT_FALSE(agent->IsReady());
  Frames(1);
  EXPECT_TRUE(agent->IsReady());
  EXPECT_TRUE(Logs().Contains("Ad Loaded: Rewarded_Android"));
  EXPECT_TRUE(AnswersCameFromWorkers());
  EXPECT_EQ(video->AnswerThreads().size(), 2u);
}

TEST_F(VideoAgent, FailedInitIsLoggedAndNotRepeated) {
  Make();
  video->FailInit(sdk::VideoAdError::Internal, "no network");
  // Enough frames for a repeated start to show up if there were one.
  Frames(30);
  EXPECT_TRUE(Logs().Contains("Unity Ads Initialization Failed: Internal - no network"));
  EXPECT_EQ(video->initGameIds.size(), 1u);
  EXPECT_TRUE(video->loadUnits.empty());
  agent->LoadAd();  // the facade's loads still reach the service
  EXPECT_EQ(video->loadUnits.size(), 1u);
}

TEST_F(VideoAgent, ReloadWaitGrowsBySecondPerFailureAndResetsAfterSuccess) {
  Make();
  video->FinishInit();
  Frames(1, 0.1);
  // Fails the load in flight; returns the wait until the agent loaded again.
  auto failAndMeasure = [&] {
    // The count before the failure, so that the loop below can tell when the reload has been asked
    // for.
    const size_t loads = video->loadUnits.size();
    video->FailLoad(sdk::VideoAdError::NoFill, "empty");
    Frames(1, 0.1);
    // The wait begins when the failure is handled, not when the service reported it, so the clock
    // is read after that frame.
    const double handled = E().Time();
    EXPECT_TRUE(E().StepUntil([&] { return video->loadUnits.size() > loads; }, 0.1, 1000));
    return video->loadTimes.back() - handled;
  };
  // Each failure in a row adds a second: 1, then 2, then 3, after which LoadRetryDelay() reads 3.
  EXPECT_NEAR(failAndMeasure(), 1.0, 1e-6);
  EXPECT_NEAR(failAndMeasure(), 2.0, 1e-6);
  EXPECT_NEAR(failAndMeasure(), 3.0, 1e-6);
  EXPECT_FLOAT_EQ(agent->LoadRetryDelay(), 3.0f);
  EXPECT_TRUE(Logs().Contains("Error loading Ad Unit Rewarded_Android: NoFill - empty"));

  video->FinishLoad();
  Frames(1, 0.1);
  EXPECT_TRUE(agent->IsReady());
  // A successful load sets the delay back to zero, so the next failure waits one second again.
  EXPECT_FLOAT_EQ(agent->LoadRetryDelay(), 0.0f);

  agent->LoadAd();
  // Asking for a load makes the agent not ready at once, even though an ad was loaded before.
  EXPECT_FALSE(agent->IsReady());
  EXPECT_NEAR(failAndMeasure(), 1.0, 1e-6);
}

TEST_F(VideoAgent, EveryFailureStartsItsOwnWait) {
  Make();
  video->FinishInit();
  Frames(1, 0.1);
  // Both failures are handled in the same frame, so their waits of one and two seconds start
  // together and run side by side.
  video->FailLoad(sdk::VideoAdError::NoFill, "a");
  video->FailLoad(sdk::VideoAdError::NoFill, "b");
  Frames(1, 0.1);
  const double handled = E().Time();
  // 25 frames of 0.1 cover 2.5 seconds, enough for both waits to end.
  Frames(25, 0.1);
  ASSERT_EQ(video->loadTimes.size(), 3u);
  // Entry 0 is the load made after the start; the two reloads follow it.
  EXPECT_NEAR(video->loadTimes[1] - handled, 1.0, 1e-6);
  EXPECT_NEAR(video->loadTimes[2] - handled, 2.0, 1e-6);
}

TEST_F(VideoAgent, ShowEndReportsAndLoadsAgain) {
  const std::pair<sdk::VideoAdCompletion, EnAdShowResult> cases[] = {
      {sdk::VideoAdCompletion::Completed, EnAdShowResult::Complete},
      {sdk::VideoAdCompletion::Skipped, EnAdShowResult::Skiped},
      {sdk::VideoAdCompletion::Unknown, EnAdShowResult::Skiped},
  };
  for (const auto& [completion, expected] : cases) {
    SCOPED_TRACE(static_cast<int>(expected));
    // A new service for each case, so its load and show lists start empty. It must be installed
    // before MakeReady creates the agent that uses it.
    video = std::make_shared<sdk::ScriptedVideoAdService>();
    sdk::VideoAdService::Install(video);
    MakeReady();
    Reports r;
    ASSERT_TRUE(agent->ShowAd(r.Callback()));
    EXPECT_EQ(video->showUnits, (std::vector<std::string>{"Rewarded_Android"}));
    EXPECT_TRUE(agent->IsReady()) << "a show alone changes nothing";
    // Starting and clicking report nothing to the callback; the end alone decides the result.
    video->StartShow();
    video->ClickShow();
    video->EndShow(completion);
    EXPECT_TRUE(r.values->empty());
    Frames(1);
    EXPECT_EQ(*r.values, (std::vector<EnAdShowResult>{expected}));
    EXPECT_TRUE(Logs().Contains("Loading Ad: Rewarded_Android"));
    EXPECT_FALSE(agent->IsReady());
    // One load from MakeReady and one asked for when the show ended.
    EXPECT_EQ(video->loadUnits.size(), 2u);
  }
}

TEST_F(VideoAgent, ShowFailureReportsFailedAndReloadsAfterTheWait) {
  MakeReady();
  Reports r;
  ASSERT_TRUE(agent->ShowAd(r.Callback()));
  video->FailShow(sdk::VideoAdError::PlayerError, "codec");
  Frames(1, 0.1);
  EXPECT_EQ(*r.values, (std::vector<EnAdShowResult>{EnAdShowResult::Failed}));
  EXPECT_TRUE(Logs().Contains("Error showing Ad Unit Rewarded_Android: PlayerError - codec"));
  // A failed show raises the same delay as a failed load, here from 0 to 1 second.
  EXPECT_FLOAT_EQ(agent->LoadRetryDelay(), 1.0f);
  EXPECT_TRUE(agent->IsReady()) << "ready until the reload wait's load";
  // Nine frames of 0.1 reach 0.9 seconds, just short of the wait; the tenth completes it and
  // starts the load, which ends the ready state.
  Frames(9, 0.1);
  EXPECT_TRUE(agent->IsReady());
  EXPECT_EQ(video->loadUnits.size(), 1u);
  Frames(1, 0.1);
  EXPECT_FALSE(agent->IsReady());
  EXPECT_EQ(video->loadUnits.size(), 2u);
}

// The latest show takes the reports; the one it replaced is answered as not
// watched, and each show hears exactly one outcome however often the service
// reports afterwards.
TEST_F(VideoAgent, NotReadyRefusesAndEveryShowIsAnsweredOnce) {
  Make();
  Reports first, second;
  // A refused show returns false and does not call its callback: the list checked further down
  // holds nothing from this attempt.
  EXPECT_FALSE(agent->ShowAd(first.Callback()));
  EXPECT_TRUE(video->showUnits.empty());
  video->FinishInit();
  Frames(1);
  video->FinishLoad();
  Frames(1);
  ASSERT_TRUE(agent->ShowAd(first.Callback()));
  ASSERT_TRUE(agent->ShowAd(second.Callback()));
  // No frame has passed, so the replaced show is answered inside the second ShowAd.
  EXPECT_EQ(*first.values, (std::vector<EnAdShowResult>{EnAdShowResult::Skiped}));
  // Both answers are handled in the next frame. The first one ends the show, and the end report
  // after it finds no show to answer.
  video->FailShow(sdk::VideoAdError::AlreadyShowing, "busy");
  video->EndShow(sdk::VideoAdCompletion::Completed);
  Frames(1);
  EXPECT_EQ(*first.values, (std::vector<EnAdShowResult>{EnAdShowResult::Skiped}));
  EXPECT_EQ(*second.values, (std::vector<EnAdShowResult>{EnAdShowResult::Failed}));

  // A completed show is over too: a second end report reaches nobody.
  Frames(20, 0.1);  // the reload wait after the failure
  video->FinishLoad();
  Frames(1);
  Reports third;
  ASSERT_TRUE(agent->ShowAd(third.Callback()));
  video->EndShow(sdk::VideoAdCompletion::Completed);
  video->EndShow(sdk::VideoAdCompletion::Completed);
  Frames(1);
  EXPECT_EQ(*third.values, (std::vector<EnAdShowResult>{EnAdShowResult::Complete}));
  EXPECT_EQ(second.values->size(), 1u);
}

TEST_F(VideoAgent, AnswerForADestroyedAgentIsDropped) {
  Make();
  video->FinishInit();
  // The answer is already queued at this point, so it has to notice when it runs that its agent is
  // gone.
  E().DestroyImmediate(agent->GetSceneObject());
  Frames(2);
  EXPECT_TRUE(video->loadUnits.empty());
  // Gives up the test's own reference, so that it does not keep the agent alive.
  agent.Reset();
  video->FinishLoad();  // the service still holds the listener; nothing to reach
  Frames(1);
}

// ---- ToponAgent ----

constexpr const char* kPlacement = "b5f0001";

// Each test starts with an agent that has been started and has asked for its first load, while
// nothing is ready to show yet.
class MediationAgent : public qel::testing::AdTest {
 protected:
  Ref<ToponAgent> agent;

  void SetUp() override {
    AdTest::SetUp();
    agent = SceneObject::Create("QelAD")->AddComponent<ToponAgent>();
    ToponData d;
    d.appId = "app-1";
    d.appKey = "key-1";
    d.rewardVideoPlacementId = kPlacement;
    // The load is asked for during this call; no answer from the SDK is needed first.
    agent->Init(std::any(d));
  }
  // A show accepted and played.
  Reports ShowOnce() {
    // Readiness is set on the SDK directly, without a Loaded answer, because the agent asks the
    // SDK for it.
    mediation->ready[kPlacement] = true;
    Reports r;
    EXPECT_TRUE(agent->ShowAd(r.Callback()));
    // The agent passes the show on one frame after accepting it; without this frame the SDK would
    // not have seen it yet.
    Frames(1);
    return r;
  }
};

TEST_F(MediationAgent, InitStartsTheSdkAndLoadsWithOneListener) {
  EXPECT_EQ(mediation->initCalls, 1);
  EXPECT_EQ(mediation->appId, "app-1");
  EXPECT_EQ(mediation->appKey, "key-1");
  EXPECT_EQ(mediation->listenerSets, 1);
  EXPECT_EQ(mediation->loads, (std::vector<std::string>{kPlacement}));
  EXPECT_TRUE(mediation->loadExtras[0].empty());
  EXPECT_TRUE(Logs().Contains("穿山甲加载广告"));
  EXPECT_TRUE(Logs().Contains(std::string("Developer init video....placementId:") + kPlacement));

  // A repeated load must not register a second listener, or each answer would be handled twice.
  agent->LoadAd();  // not ready: loads again, same listener
  EXPECT_EQ(mediation->loads.size(), 2u);
  EXPECT_EQ(mediation->listenerSets, 1);
  EXPECT_EQ(Logs().Count("Developer init video"), 1);
  mediation->ready[kPlacement] = true;
  EXPECT_TRUE(agent->IsReady());
  agent->LoadAd();  // ready: nothing
  EXPECT_EQ(mediation->loads.size(), 2u);
}

TEST_F(MediationAgent, ShowIsRefusedWhenNothingIsReady) {
  Reports r;
  EXPECT_FALSE(agent->ShowAd(r.Callback()));
  EXPECT_TRUE(Logs().Contains("穿山甲广告未准备好"));
  // Leaves time for a delayed show to appear, since an accepted one reaches the SDK a frame later.
  Frames(2);
  EXPECT_TRUE(mediation->shows.empty());
  EXPECT_FALSE(agent->HasPendingShow());
}

TEST_F(MediationAgent, AcceptedShowReachesTheSdkOneFrameLater) {
  mediation->ready[kPlacement] = true;
  Reports r;
  // Taken before the call, so that the frame of the show can be compared exactly.
  const auto frame = E().FrameCount();
  ASSERT_TRUE(agent->ShowAd(r.Callback()));
  EXPECT_TRUE(mediation->shows.empty()) << "not inside ShowAd";
  Frames(1);
  ASSERT_EQ(mediation->shows, (std::vector<std::string>{kPlacement}));
  EXPECT_EQ(mediation->showFrames[0], frame + 1);
  // Further frames must not show the ad again.
  Frames(3);
  EXPECT_EQ(mediation->shows.size(), 1u);
}

TEST_F(MediationAgent, RewardedCloseCompletesOnceAndLoadsAgain) {
  Reports r = ShowOnce();
  Frames(1);
  // Counted after the show has started, so the difference below is due to the close alone.
  const size_t loads = mediation->loads.size();
  mediation->PlayStarted(kPlacement);
  mediation->PlayEnded(kPlacement);
  // The reward answer only logs. Complete comes from the true flag of the close, and it is
  // reported once.
  mediation->Rewarded(kPlacement);
  mediation->PlayClosed(kPlacement, true);
  EXPECT_TRUE(r.values->empty()) << "nothing runs on the SDK's thread";
  Frames(1);
  EXPECT_EQ(*r.values, (std::vector<EnAdShowResult>{EnAdShowResult::Complete}));
  EXPECT_FALSE(agent->HasPendingShow());
  EXPECT_EQ(mediation->loads.size(), loads + 1);
  EXPECT_TRUE(Logs().Contains("Topon 穿山甲 Developer onRewardedVideoAdPlayClosed------isReward:True"));
  EXPECT_TRUE(Logs().Contains("Topon 穿山甲 Developer onReward------"));
  EXPECT_TRUE(AnswersCameFromWorkers());

  // The show has ended, so this failure is logged and finds no callback to answer.
  mediation->LoadFailed(kPlacement, "3001", "no fill");
  Frames(1);
  EXPECT_EQ(r.values->size(), 1u) << "a later load failure is not this show's";
  EXPECT_TRUE(Logs().Contains("Topon 穿山甲 Developer onRewardedVideoAdLoadFail------:code3001--message:no fill"));
}

// One listener call while a show is pending: what reaches the show, whether it
// stays pending, and the log line.
TEST_F(MediationAgent, ListenerCallsWithPendingShow) {
  struct Case {
    const char* log;
    std::function<void(sdk::ScriptedMediationAdSdk&)> fire;
    // An empty value means that the call reports nothing and the show stays pending.
    std::optional<EnAdShowResult> reported;
    bool reloads;
  };
  // Of these calls, a load failure, a play failure and a close end the show, and only the close
  // asks for another load.
  const Case cases[] = {
      {"Topon 穿山甲 Developer onRewardedVideoAdLoaded------", [](auto& m) { m.Loaded(kPlacement); }, {}, false},
      {"Topon 穿山甲 Developer onRewardedVideoAdLoadFail------:code7--message:m",
       [](auto& m) { m.LoadFailed(kPlacement, "7", "m"); }, EnAdShowResult::Failed, false},
      {"Topon 穿山甲 Developer onRewardedVideoAdPlayStart------",
       [](auto& m) { m.PlayStarted(kPlacement); },
       {},
       false},
      {"Topon 穿山甲 Developer onRewardedVideoAdPlayEnd------", [](auto& m) { m.PlayEnded(kPlacement); }, {}, false},
      {"Topon 穿山甲 Developer onRewardedVideoAdPlayFail------code:9---message:decode",
       [](auto& m) { m.PlayFailed(kPlacement, "9", "decode"); }, EnAdShowResult::Failed, false},
      {"Topon 穿山甲 Developer onRewardedVideoAdPlayClosed------isReward:False",
       [](auto& m) { m.PlayClosed(kPlacement, false); }, EnAdShowResult::Skiped, true},
      {"Topon 穿山甲 Developer onRewardVideoAdPlayClicked------",
       [](auto& m) { m.PlayClicked(kPlacement); },
       {},
       false},
      {"Topon 穿山甲 Developer onReward------", [](auto& m) { m.Rewarded(kPlacement); }, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    Reports r = ShowOnce();
    const size_t loads = mediation->loads.size();
    // ShowOnce and earlier cases have logged as well, so the line has to come from the call fired
    // next.
    Logs().Clear();
    c.fire(*mediation);
    Frames(1);
    EXPECT_TRUE(Logs().Contains(c.log));
    if (c.reported) {
      EXPECT_EQ(*r.values, (std::vector<EnAdShowResult>{*c.reported}));
      EXPECT_FALSE(agent->HasPendingShow());
    } else {
      EXPECT_TRUE(r.values->empty());
      EXPECT_TRUE(agent->HasPendingShow());
    }
    EXPECT_EQ(mediation->loads.size(), loads + (c.reloads ? 1 : 0));
    // End the show so the next case starts clean.
    mediation->PlayClosed(kPlacement, false);
    // The close has to be handled here. Left in the queue, it would run after the next case's show
    // had begun and end that one. Where the show is over already, it reports to nobody.
    Frames(1);
  }
}

TEST_F(MediationAgent, LoadFailureWithoutShowOnlyLogs) {
  const size_t loads = mediation->loads.size();
  mediation->LoadFailed(kPlacement, "1", "x");
  // Gives a timed reload the chance to show up; this agent is expected not to have one, unlike the
  // video agent.
  Frames(30);
  EXPECT_TRUE(Logs().Contains("onRewardedVideoAdLoadFail"));
  EXPECT_EQ(mediation->loads.size(), loads) << "no reload of its own";
}

TEST_F(MediationAgent, LatestShowTakesTheReportsAndTheReplacedOneIsAnswered) {
  mediation->ready[kPlacement] = true;
  Reports first, second;
  ASSERT_TRUE(agent->ShowAd(first.Callback()));
  ASSERT_TRUE(agent->ShowAd(second.Callback()));
  // Answered while the second ShowAd runs, before any frame.
  EXPECT_EQ(*first.values, (std::vector<EnAdShowResult>{EnAdShowResult::Skiped}));
  Frames(2);
  mediation->PlayClosed(kPlacement, true);
  Frames(1);
  // Comes after the close, when neither show is pending, so it must not add a result to either
  // list.
  mediation->LoadFailed(kPlacement, "2", "later");
  Frames(1);
  EXPECT_EQ(*first.values, (std::vector<EnAdShowResult>{EnAdShowResult::Skiped}));
  EXPECT_EQ(*second.values, (std::vector<EnAdShowResult>{EnAdShowResult::Complete}));
}

TEST_F(MediationAgent, AnswerForADestroyedAgentIsDropped) {
  Reports r = ShowOnce();
  mediation->PlayClosed(kPlacement, true);
  E().DestroyImmediate(agent->GetSceneObject());
  Frames(2);
  // The show is not answered at all once its agent is gone, not even as skipped.
  EXPECT_TRUE(r.values->empty());
}

// ---- a service answering while the dispatcher drains ----

// The drain holds the dispatcher's lock while a drained task calls a service;
// an answer arriving meanwhile waits for that lock inside the agent's
// listener. The service must not keep a lock of its own across that listener
// call, or the drained task's call would wait for the listener for ever.
class AnswerDuringADrain : public qel::testing::AdTest {
 public:
  // For the table's steps.
  using AdTest::mediation;
  using AdTest::video;
  using EngineTest::Frames;
};

TEST_F(AnswerDuringADrain, TheServiceStaysCallableWhileItsListenerWaits) {
  struct Case {
    const char* name;
    std::function<void(AnswerDuringADrain&)> start;        // an agent listening to the service
    std::function<void(AnswerDuringADrain&)> answer;       // the service's answer, on its own thread
    std::function<void(AnswerDuringADrain&)> callService;  // what the drained task asks of the service
    // Installs a function that the service runs just before it gives its answer, which tells the
    // test that the answer is on its way.
    std::function<void(AnswerDuringADrain&, std::function<void()>)> beforeAnswer;
    const char* handled;  // logged once the answer's work ran
  };
  const Case cases[] = {
      {"video service",
       [](auto& t) {
         auto agent = SceneObject::Create("QelAD")->AddComponent<UnityAdsAgent>();
         agent->Init(std::any(UnityADData("i", "a", false, false)));
         // The start is handled before the race begins, so the answer under test is the one to the
         // load.
         t.video->FinishInit();
         t.Frames(1);  // the agent asks for a load
       },
       [](auto& t) { t.video->FinishLoad(); },
       [](auto& t) { t.video->Show("Rewarded_Android", nullptr); },
       [](auto& t, std::function<void()> f) { t.video->beforeAnswer = std::move(f); }, "Ad Loaded: Rewarded_Android"},
      {"mediation SDK",
       [](auto&) {
         ToponData d;
         d.rewardVideoPlacementId = kPlacement;
         SceneObject::Create("QelAD")->AddComponent<ToponAgent>()->Init(std::any(d));
       },
       [](auto& t) { t.mediation->Loaded(kPlacement); },
       [](auto& t) {
         (void)t.mediation->HasVideoReady(kPlacement);
         t.mediation->LoadVideo(kPlacement, {});
       },
       [](auto& t, std::function<void()> f) { t.mediation->beforeAnswer = std::move(f); },
       "Topon 穿山甲 Developer onRewardedVideoAdLoaded------"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.start(*this);
    // The latches fix the order: the service answers only once the drain is running, and the
    // drained task calls the service only once that answer is under way.
    std::latch drainHolds(1), answerUnderWay(1);
    c.beforeAnswer(*this, [&] { answerUnderWay.count_down(); });
    std::future<void> call;  // outlives the drained task, which must not wait for it to end
    bool called = false;
    MainThreadDispatcher::Inst()->Enqueue([&] {
      drainHolds.count_down();
      // Holds the drain, and with it the dispatcher's lock, until the answer has begun.
      answerUnderWay.wait();
      // Asked on a helper so that a deadlock fails the test instead of hanging it.
      call = std::async(std::launch::async, [&] { c.callService(*this); });
      // If the call is stuck, the wait gives up after 60 seconds and the drain ends. That frees
      // the lock, so everything can finish and the check below fails.
      called = call.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    });
    std::thread service([&] {
      drainHolds.wait();
      c.answer(*this);
    });
    Frames(1);
    // Both threads use variables of this loop round by reference, so they must end before it does.
    service.join();
    call.wait();
    EXPECT_TRUE(called) << "the service's call waited for its own listener";
    EXPECT_FALSE(Logs().Contains(c.handled)) << "the answer waits for the next drain";
    // The answer was queued while the first drain ran, so a second one handles it.
    Frames(1);
    EXPECT_TRUE(Logs().Contains(c.handled));
    // The installed function refers to a latch of this round and must not outlive it.
    c.beforeAnswer(*this, nullptr);
  }
}

TEST(LocationListener, ConsentDialogOnlyForUndecidedUserInTheEu) {
  struct Case {
    int location, consent;
    int dialogs;
  };
  // The EU location is set to 1 and the undecided consent level to 0. The first case matches both
  // and gets the dialog; location 2 fails the first condition and level 3 the second.
  const Case cases[] = {{1, 0, 1}, {2, 0, 0}, {1, 3, 0}};
  for (const auto& c : cases) {
    auto sdk = std::make_shared<sdk::ScriptedMediationAdSdk>();
    sdk->euLocation = 1;
    sdk->undeterminedConsentLevel = 0;
    sdk->consentLevel = c.consent;
    LogCapture logs;
    // The listener is called directly, without an agent or a frame, so the dialog and the log line
    // are expected at once.
    ToponAgent::GetLocationListener(sdk).didGetUserLocation(c.location);
    EXPECT_EQ(sdk->consentDialogs, c.dialogs);
    EXPECT_TRUE(logs.Contains("Developer callback didGetUserLocation(): " + std::to_string(c.location)));
  }
}

}  // namespace
