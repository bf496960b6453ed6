/*
 * Tests the rewarded-ad front, which asks its providers in registration order and answers each
 * request through a callback, and the daily ad counter with its saving. The Facade tests script
 * what the two ad services report; reports arrive on worker threads, and Frames() lets the main
 * thread deliver the answers, so most checks follow a frame. The DailyCounter tests fix the clock
 * and count the change events, which are queued until a frame as well. The saving tests go through
 * the real save file path.
 */
#include "services/QelAD.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "core/QelDateTime.h"
#include "core/QelEventManager.h"
#include "core/QelLocalSave.h"
#include "services/AdAgents.h"
#include "support/AdTestSupport.h"

using namespace qel;
using namespace qel::engine;

namespace {

// The same string goes into the provider record, the readiness map and the expected shows, so all
// three must agree.
constexpr const char* kPlacement = "b5f0001";

// Every outcome a show request delivered, with the thread it ran on.
struct Outcomes {
  std::vector<bool> values;
  std::vector<std::thread::id> threads;
  // The callback captures this, so an Outcomes object has to stay in place until its request is
  // answered.
  QelAD::ShowCallback Callback() {
    return [this](bool watched) {
      values.push_back(watched);
      threads.push_back(std::this_thread::get_id());
    };
  }
};

class Facade : public qel::testing::AdTest {
 protected:
  QelAD* ad = nullptr;
  Outcomes out;

  void SetUp() override {
    AdTest::SetUp();
    ad = QelAD::Inst();
  }

  void AddUnity() { ad->AddADAgent(EnAdType::Unity, std::any(UnityADData("ios-1", "android-1", false, true))); }
  // The mediation record is registered under the kind ChuanShanJia, which is why logs name that
  // kind while the record type is ToponData.
  void AddTopon() {
    ToponData d;
    d.appId = "app";
    d.appKey = "key";
    d.rewardVideoPlacementId = kPlacement;
    ad->AddADAgent(EnAdType::ChuanShanJia, std::any(d));
  }
  // Both providers in the order Unity, ChuanShanJia; Unity loaded when asked.
  void AddBoth(bool unityReady, bool toponReady) {
    AddUnity();
    AddTopon();
    if (unityReady) {
      // Initialising and loading are two reports in sequence, and each gets a frame to reach the
      // main thread before the next one is sent.
      video->FinishInit();
      Frames(1);
      video->FinishLoad();
      Frames(1);
      // A failed ASSERT in a helper leaves just the helper, and the calling test would go on.
      ASSERT_TRUE(ad->Agent(EnAdType::Unity)->IsReady());
    }
    mediation->ready[kPlacement] = toponReady;
    // Drops the registration messages, so that log counts in a test start from the show request.
    Logs().Clear();
  }
};

TEST_F(Facade, FirstReadyProviderShowsAndOthersAreNotAsked) {
  AddBoth(true, true);
  ad->ShowRewardedAd(out.Callback());
  EXPECT_EQ(Logs().Count(">>>>>>>>> 展示广告: "), 1);
  EXPECT_TRUE(Logs().Contains(">>>>>>>>> 展示广告: Unity"));
  EXPECT_EQ(video->showUnits, (std::vector<std::string>{"Rewarded_Android"}));

  // Reports the end of the show, but the callback runs in the next frame, not in this call.
  video->EndShow(sdk::VideoAdCompletion::Completed);
  EXPECT_TRUE(out.values.empty()) << "the answer waits for the main thread";
  Frames(1);
  EXPECT_EQ(out.values, (std::vector<bool>{true}));
  EXPECT_EQ(out.threads[0], mainThread);
  // Confirms that the report came from another thread; without this the main-thread check above
  // would prove little.
  EXPECT_TRUE(AnswersCameFromWorkers());
  EXPECT_TRUE(mediation->shows.empty());
}

TEST_F(Facade, NotReadyProviderIsLoadedAndTheNextOneAsked) {
  AddBoth(false, true);
  // Registration may already have caused loads, so the test compares with the count taken here
  // rather than with a fixed number.
  const size_t loadsBefore = video->loadUnits.size();
  ad->ShowRewardedAd(out.Callback());
  EXPECT_EQ(video->loadUnits.size(), loadsBefore + 1) << "the not-ready provider is asked to load";
  EXPECT_TRUE(Logs().Contains(">>>> 广告 Unity 未准备好，调用它的加载"));
  EXPECT_TRUE(Logs().Contains("Unity 广告展示失败, 使用下一个广告商 ChuanShanJia"));
  EXPECT_TRUE(Logs().Contains(">>>>>>>>> 展示广告: ChuanShanJia"));
  // The mediation show is checked after a frame, whereas a Unity show is visible as soon as
  // ShowRewardedAd returns.
  Frames(1);
  EXPECT_EQ(mediation->shows, (std::vector<std::string>{kPlacement}));
  mediation->PlayClosed(kPlacement, true);
  Frames(1);
  EXPECT_EQ(out.values, (std::vector<bool>{true}));
}

TEST_F(Facade, NoProviderLeftAnswersFalseOnceOnTheMainThread) {
  AddBoth(false, false);
  ad->ShowRewardedAd(out.Callback());
  EXPECT_TRUE(Logs().Contains("ChuanShanJia 广告展示失败, 使用下一个广告商 None"));
  EXPECT_TRUE(Logs().Contains("找不到下一个广告商，直接返回失败, 无法展示广告"));
  EXPECT_TRUE(out.values.empty()) << "never answered inside the call";
  // Several frames are run so that a second, unwanted answer would also be caught.
  Frames(5);
  EXPECT_EQ(out.values, (std::vector<bool>{false}));
  EXPECT_EQ(out.threads[0], mainThread);
}

// What the first provider reports decides whether the second is asked.
TEST_F(Facade, OutcomeOfFirstProvider) {
  struct Case {
    const char* name;
    std::function<void(sdk::ScriptedVideoAdService&)> report;
    // Only a failed show moves on to the next provider. A skipped ad counts as shown and is
    // answered with false, with no second try.
    bool secondAsked;
    std::vector<bool> delivered;
  };
  const Case cases[] = {
      {"complete", [](auto& v) { v.EndShow(sdk::VideoAdCompletion::Completed); }, false, {true}},
      {"skipped", [](auto& v) { v.EndShow(sdk::VideoAdCompletion::Skipped); }, false, {false}},
      {"failed", [](auto& v) { v.FailShow(sdk::VideoAdError::PlayerError, "x"); }, true, {true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture is taken down and set up by hand for each row, with new scripted services put in
    // between. The loop ends with a set-up fixture, which matches the final TearDown that the
    // framework calls.
    TearDown();
    video = std::make_shared<sdk::ScriptedVideoAdService>();
    mediation = std::make_shared<sdk::ScriptedMediationAdSdk>();
    SetUp();
    // Clears the previous row's answers while keeping the object at the same address.
    out = {};
    AddBoth(true, true);
    ad->ShowRewardedAd(out.Callback());
    c.report(*video);
    // Two frames leave room for the failure to reach the main thread and for the second provider's
    // show to start.
    Frames(2);
    EXPECT_EQ(mediation->shows.size(), c.secondAsked ? 1u : 0u);
    if (c.secondAsked) {
      EXPECT_TRUE(Logs().Contains("Unity 广告展示失败, 使用下一个广告商 ChuanShanJia"));
      // The second provider completes its ad, which is why the failed row expects true in the end.
      mediation->PlayClosed(kPlacement, true);
      Frames(1);
    }
    EXPECT_EQ(out.values, c.delivered);
  }
}

// Every request is answered once: a second request to a provider that still
// shows the first answers the first with false, and later reports of a
// provider reach no request that was already answered.
TEST_F(Facade, OverlappingRequestsAreEachAnsweredOnce) {
  AddBoth(true, true);
  Outcomes first, second;
  ad->ShowRewardedAd(first.Callback());
  // Takes over the provider while the first show is running; the first request is then answered
  // false, and the second gets the result of the show.
  ad->ShowRewardedAd(second.Callback());
  EXPECT_TRUE(first.values.empty()) << "never answered inside the call";
  Frames(1);
  EXPECT_EQ(first.values, (std::vector<bool>{false}));
  EXPECT_EQ(first.threads[0], mainThread);
  EXPECT_TRUE(second.values.empty());

  video->EndShow(sdk::VideoAdCompletion::Completed);
  video->EndShow(sdk::VideoAdCompletion::Completed);  // a service reporting twice
  Frames(2);
  EXPECT_EQ(first.values, (std::vector<bool>{false}));
  EXPECT_EQ(second.values, (std::vector<bool>{true}));
  // The false given to the first request is not treated as a provider failure, so the mediation
  // service is not asked.
  EXPECT_TRUE(mediation->shows.empty());
}

TEST_F(Facade, DestroyingTheFacadeAnswersItsPendingRequestsWithFalse) {
  AddBoth(true, true);
  Outcomes answered, pending;
  ad->ShowRewardedAd(answered.Callback());
  video->EndShow(sdk::VideoAdCompletion::Completed);
  Frames(1);
  ASSERT_EQ(answered.values, (std::vector<bool>{true}));
  // The first show used up the loaded ad, so another load is reported before the second request.
  video->FinishLoad();
  Frames(1);
  ad->ShowRewardedAd(pending.Callback());
  // Makes sure the request is really waiting on a running show; otherwise a false could come from
  // having no ready provider.
  ASSERT_EQ(video->showUnits.size(), 2u);

  // From here on ad points to a destroyed component, so the rest of the test uses the scripted
  // service and the outcomes.
  E().DestroyImmediate(ad->GetSceneObject());
  EXPECT_TRUE(pending.values.empty()) << "answered through the dispatcher";
  Frames(1);
  EXPECT_EQ(pending.values, (std::vector<bool>{false}));
  EXPECT_EQ(pending.threads[0], mainThread);
  video->EndShow(sdk::VideoAdCompletion::Completed);  // the service finishes the show anyway
  Frames(2);
  EXPECT_EQ(pending.values, (std::vector<bool>{false}));
  EXPECT_EQ(answered.values, (std::vector<bool>{true})) << "an answered request is not answered again";
}

TEST_F(Facade, FallThroughFollowsRegistrationOrder) {
  // AddBoth fixes the order Unity first, so this test registers by hand to get the reverse order.
  ToponData d;
  d.rewardVideoPlacementId = kPlacement;
  ad->AddADAgent(EnAdType::ChuanShanJia, std::any(d));
  AddUnity();
  video->FinishInit();
  Frames(1);
  video->FinishLoad();
  Frames(1);
  // The first provider in the order must be unready, or Unity would not be reached.
  mediation->ready[kPlacement] = false;
  Logs().Clear();
  ad->ShowRewardedAd(out.Callback());
  EXPECT_TRUE(Logs().Contains(">>>> 广告 ChuanShanJia 未准备好，调用它的加载"));
  EXPECT_TRUE(Logs().Contains("ChuanShanJia 广告展示失败, 使用下一个广告商 Unity"));
  EXPECT_EQ(video->showUnits.size(), 1u);
  video->EndShow(sdk::VideoAdCompletion::Completed);
  Frames(1);
  EXPECT_EQ(out.values, (std::vector<bool>{true}));
}

TEST_F(Facade, EmptyOrderAndEmptyCallback) {
  // With no provider registered the request still gets its false, and still through a frame.
  ad->ShowRewardedAd(out.Callback());
  EXPECT_TRUE(out.values.empty());
  Frames(1);
  EXPECT_EQ(out.values, (std::vector<bool>{false}));
  EXPECT_FALSE(Logs().Contains(">>>>>>>>> 展示广告"));

  AddBoth(true, true);
  ad->ShowRewardedAd(nullptr);  // providers are still asked, the outcome dropped
  EXPECT_EQ(video->showUnits.size(), 1u);
  video->EndShow(sdk::VideoAdCompletion::Completed);
  Frames(2);
  // The one value left is the false from the first request; the request with the null callback
  // added nothing.
  EXPECT_EQ(out.values.size(), 1u);
}

TEST_F(Facade, RecordOfWrongTypeKeepsKindOutOfOrderAndDuplicateIsRefused) {
  // The record type does not fit the kind. The agent is still created and takes the kind's place,
  // but it is not initialised and does not join the show order.
  ad->AddADAgent(EnAdType::Unity, std::any(ToponData{}));
  EXPECT_TRUE(ad->Agent(EnAdType::Unity));
  EXPECT_TRUE(ad->AdSequence().empty());
  EXPECT_TRUE(video->initGameIds.empty()) << "not initialised";
  EXPECT_FALSE(Logs().Contains("设置Unity广告"));

  // The kind is already taken by the agent above, so even a correct record is refused. The
  // exception leaves the order, the service and the component list as they were.
  EXPECT_THROW(ad->AddADAgent(EnAdType::Unity, std::any(UnityADData("i", "a", false, false))), std::invalid_argument);
  EXPECT_TRUE(ad->AdSequence().empty());
  EXPECT_TRUE(video->initGameIds.empty());
  EXPECT_EQ(ad->GetSceneObject()->GetComponents<UnityAdsAgent>().size(), 1u) << "no stray agent";
  // The kind is logged before the duplicate is refused, so both calls are counted.
  EXPECT_EQ(Logs().Count("ADType: Unity"), 2);

  AddTopon();
  EXPECT_TRUE(Logs().Contains("设置Topon广告"));
  EXPECT_EQ(ad->AdSequence(), (std::vector<EnAdType>{EnAdType::ChuanShanJia}));
  // A second record is refused for a working provider too, and the mediation service is not
  // initialised again.
  EXPECT_THROW(AddTopon(), std::invalid_argument);
  EXPECT_EQ(ad->AdSequence(), (std::vector<EnAdType>{EnAdType::ChuanShanJia}));
  EXPECT_EQ(mediation->initCalls, 1);
}

TEST_F(Facade, KindsWithoutAgentOnlyLog) {
  const std::pair<EnAdType, const char*> cases[] = {
      {EnAdType::None, "ADType: None"},
      {EnAdType::Google, "ADType: Google"},
      {static_cast<EnAdType>(99), "ADType: 99"},
  };
  for (const auto& [type, text] : cases) {
    // The record is a valid Unity one, which shows that the kind, not the record type, selects the
    // agent.
    ad->AddADAgent(type, std::any(UnityADData("i", "a", false, false)));
    ad->AddADAgent(type, std::any());  // again: nothing is registered, so no duplicate
    EXPECT_EQ(Logs().Count(text), 2) << text;
    EXPECT_FALSE(ad->Agent(type));
  }
  EXPECT_TRUE(ad->AdSequence().empty());
  EXPECT_TRUE(ad->GetSceneObject()->GetComponents<BaseAD>().empty());
  EXPECT_TRUE(video->initGameIds.empty());
}

TEST_F(Facade, RecordsAcceptedByValueOrSharedPointer) {
  ad->AddADAgent(EnAdType::Unity, std::any(std::make_shared<UnityADData>("i", "a", false, true)));
  EXPECT_EQ(ad->AdSequence(), (std::vector<EnAdType>{EnAdType::Unity}));
  // Of the two ids in the record, the second is the one passed to the service here.
  EXPECT_EQ(video->initGameIds, (std::vector<std::string>{"a"}));
  EXPECT_TRUE(Logs().Contains("设置Unity广告"));
}

// ---- daily counter ----

std::chrono::system_clock::time_point LocalNoon(int y, int mo, int d) {
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, so 2026-03-10 is stored as 126, 2 and 10.
  // Noon keeps the time well away from either end of the day.
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = 12;
  // A negative value lets mktime work out whether daylight saving time applies.
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

class DailyCounter : public qel::testing::AdTest {
 protected:
  int events = 0;
  std::shared_ptr<int> token = std::make_shared<int>(0);

  void SetUp() override {
    AdTest::SetUp();
    // All tests of this fixture start on 10 March 2026, local time, unless they move the clock
    // themselves.
    DateTime::SetFixedNowForTest(LocalNoon(2026, 3, 10));
    QelEventManager::Inst()->RegisterEvent(
        EventID::OnFreeModeCountChanged,
        QelEventCallback::FromFunction(token, 1, [this](int, const QelEventParamPtr& p) {
          // The event carries no data; a listener has to read the counter itself.
          EXPECT_EQ(p, nullptr);
          ++events;
        }));
  }
  void TearDown() override {
    AdTest::TearDown();
    // The fixed time is set through a static call, so it has to be cleared or later tests would
    // keep running on it.
    DateTime::SetFixedNowForTest(std::nullopt);
  }
  // For a record of today the rest is 10 minus the count, and free mode starts at 10 played ads.
  // With 9 played there is 1 to go; with 12 the rest is -2 and free mode stays on.
  static void Expect(const ADPlayData& d, int played, int toPlay, bool freeMode) {
    EXPECT_EQ(d.GetTodayPlayedAdCount(), played);
    EXPECT_EQ(d.GetTodayShouldPlayADCount(), toPlay);
    EXPECT_EQ(d.OnFreeMode(), freeMode);
  }
};

TEST_F(DailyCounter, CountsTheDayQuotaAndRestartsOnTheNextDay) {
  ADPlayData d;
  Expect(d, 0, 10, false);
  struct Step {
    // Plays add up over the steps: 1, then 1 + 8 = 9, then 10, then 12.
    int plays;  // further OnADPlayEnd calls
    int played, toPlay;
    bool freeMode;
  };
  const Step steps[] = {{1, 1, 9, false}, {8, 9, 1, false}, {1, 10, 0, true}, {2, 12, -2, true}};
  int total = 0;
  for (const auto& s : steps) {
    for (int i = 0; i < s.plays; ++i) d.OnADPlayEnd();
    total += s.plays;
    SCOPED_TRACE(total);
    Expect(d, s.played, s.toPlay, s.freeMode);
  }
  // One frame delivers all the queued events, 1 + 8 + 1 + 2 = 12.
  Frames(1);
  EXPECT_EQ(events, 12) << "one event per counted ad";

  DateTime::SetFixedNowForTest(LocalNoon(2026, 3, 11));
  // The record still holds 12 from the day before. The getters are const and report 0 because the
  // date differs; the stored count is replaced at the next counted ad.
  Expect(d, 0, 10, false);
  d.OnADPlayEnd();
  EXPECT_EQ(d.count, 1);
  EXPECT_EQ(d.year, 2026);
  EXPECT_EQ(d.month, 3);
  EXPECT_EQ(d.day, 11);
  Expect(d, 1, 9, false);
  Frames(1);
  EXPECT_EQ(events, 13) << "the restart at 1 is announced too";

  // A record of the same day in another month or year is not today.
  DateTime::SetFixedNowForTest(LocalNoon(2026, 4, 11));
  // The record is stamped 2026-03-11 and the day number matches, so this fails if the month is
  // left out of the comparison.
  Expect(d, 0, 10, false);
  DateTime::SetFixedNowForTest(LocalNoon(2027, 3, 11));
  Expect(d, 0, 10, false);
}

// Any stored count, the ends of the int range included: the arithmetic stays
// defined and every value short of an overflow comes out as the plain sum.
TEST_F(DailyCounter, StoredCountsAtTheEndsOfTheRange) {
  struct Case {
    int stored;
    // The rest is held at INT_MAX when 10 minus the count does not fit. For INT_MIN + 10 the
    // result would be one above INT_MAX, so it is capped; for INT_MIN + 11 it is exactly INT_MAX
    // and needs no cap.
    int played, toPlay;
    bool freeMode;
    // Counting stops at INT_MAX instead of wrapping: INT_MAX - 1 becomes INT_MAX, and INT_MAX
    // stays there.
    int afterOnePlay;
  };
  const Case cases[] = {
      {INT_MIN, INT_MIN, INT_MAX, false, INT_MIN + 1},
      {INT_MIN + 10, INT_MIN + 10, INT_MAX, false, INT_MIN + 11},
      {INT_MIN + 11, INT_MIN + 11, INT_MAX, false, INT_MIN + 12},
      {-5, -5, 15, false, -4},
      {9, 9, 1, false, 10},
      {12, 12, -2, true, 13},
      {INT_MAX - 1, INT_MAX - 1, 11 - INT_MAX, true, INT_MAX},
      {INT_MAX, INT_MAX, 10 - INT_MAX, true, INT_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    ADPlayData d{2026, 3, 10, c.stored};
    Expect(d, c.played, c.toPlay, c.freeMode);
    d.OnADPlayEnd();
    EXPECT_EQ(d.count, c.afterOnePlay);
    // A record of another day reads as 0 whatever its count, so extreme values do not matter
    // there.
    ADPlayData otherDay{2026, 3, 9, c.stored};
    Expect(otherDay, 0, 10, false);
  }
}

// A zone whose local date differs from the UTC date for part of the day.
class ScopedZone {
 public:
  explicit ScopedZone(const char* tz) {
    // Copies the old value, because the pointer from getenv may become invalid once setenv changes
    // the variable.
    if (const char* old = std::getenv("TZ")) _old = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~ScopedZone() {
    // Restores the earlier state exactly: a variable that was not set is removed rather than left
    // empty.
    if (_old)
      ::setenv("TZ", _old->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::optional<std::string> _old;
};

std::chrono::system_clock::time_point Utc(int y, int mo, int d, int h, int mi) {
  using namespace std::chrono;
  // Computed directly in UTC, so unlike LocalNoon the result does not depend on the zone in force.
  return sys_days(year(y) / mo / d) + hours(h) + minutes(mi);
}

// The day is the device's local day: its midnight, not the UTC one, starts a
// new count, on either side of UTC.
TEST_F(DailyCounter, TheDayTurnsAtLocalMidnight) {
  struct Case {
    // In this notation the sign is the reverse of the usual one: "CST-8" is eight hours ahead of
    // UTC and "EST5" five hours behind.
    const char* tz;
    std::chrono::system_clock::time_point first, second;
    bool sameLocalDay;
    int day;  // the record's day after the ad at `second`
  };
  const Case cases[] = {
      // UTC+8: 23:30 and 00:30 local, both on 2026-03-10 UTC.
      {"CST-8", Utc(2026, 3, 10, 15, 30), Utc(2026, 3, 10, 16, 30), false, 11},
      // UTC-5: 18:30 and 23:30 local on the 10th, across the UTC midnight.
      {"EST5", Utc(2026, 3, 10, 23, 30), Utc(2026, 3, 11, 4, 30), true, 10},
      // UTC-5: 23:30 on the 10th and 00:30 on the 11th local, one UTC day.
      {"EST5", Utc(2026, 3, 11, 4, 30), Utc(2026, 3, 11, 5, 30), false, 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz);
    // The zone must be set before the counter reads the local date, and it is put back at the end
    // of each row.
    ScopedZone zone(c.tz);
    ADPlayData d;
    DateTime::SetFixedNowForTest(c.first);
    for (int i = 0; i < 3; ++i) d.OnADPlayEnd();
    DateTime::SetFixedNowForTest(c.second);
    // Three ads were counted at the first time, so the same local day shows 3 and then 4, and a
    // new one shows 0 and then 1.
    EXPECT_EQ(d.GetTodayPlayedAdCount(), c.sameLocalDay ? 3 : 0);
    d.OnADPlayEnd();
    EXPECT_EQ(d.count, c.sameLocalDay ? 4 : 1);
    EXPECT_EQ(d.day, c.day);
    EXPECT_EQ(d.month, 3);
  }
}

TEST_F(DailyCounter, EventIsQueuedNotSentAtOnce) {
  ADPlayData d;
  d.OnADPlayEnd();
  // The count has changed by now, but listeners hear of it in the next frame.
  EXPECT_EQ(events, 0);
  Frames(1);
  EXPECT_EQ(events, 1);
}

TEST_F(DailyCounter, LoadAndSaveThroughTheSaveFile) {
  auto* ad = QelAD::Inst();
  EXPECT_EQ(ad->AdPlayData(), nullptr) << "nothing loads the record by itself";
  // Saving without a loaded record does nothing, not even creating an empty file.
  ad->SaveAdPlayData();
  EXPECT_FALSE(std::filesystem::exists(QelLocalSave::PATH())) << "no record: nothing written";

  ad->LoadADPlayData();
  ASSERT_NE(ad->AdPlayData(), nullptr);
  // With no file to read, loading gives a new record whose year 0 matches no real day, so it
  // counts as not played today.
  EXPECT_EQ(ad->AdPlayData()->year, 0);
  EXPECT_EQ(ad->AdPlayData()->count, 0);

  for (int i = 0; i < 3; ++i) ad->AdPlayData()->OnADPlayEnd();
  ad->SaveAdPlayData();
  // Changed in memory without saving, so getting 3 back below proves that the record was read from
  // the file.
  ad->AdPlayData()->count = 99;
  ad->LoadADPlayData();
  EXPECT_EQ(ad->AdPlayData()->count, 3);
  EXPECT_EQ(ad->AdPlayData()->day, 10);
  EXPECT_EQ(ad->AdPlayData()->GetTodayPlayedAdCount(), 3);
  EXPECT_TRUE(QelLocalSave::HasKey(QelAD::KEY_AD_PLAYDATA));
}

TEST_F(DailyCounter, UnreadableSaveFileGivesNewRecordAndIsLeftAlone) {
  // Nothing has been saved yet in this test, so the folder may not exist and opening the file
  // would fail.
  std::filesystem::create_directories(std::filesystem::path(QelLocalSave::PATH()).parent_path());
  { std::ofstream(QelLocalSave::PATH(), std::ios::binary) << "not a save file"; }
  auto* ad = QelAD::Inst();
  ad->LoadADPlayData();
  ASSERT_NE(ad->AdPlayData(), nullptr);
  EXPECT_EQ(ad->AdPlayData()->count, 0);
  EXPECT_EQ(ad->AdPlayData()->year, 0);
  // Reads the file back to show that the failed load neither rewrote nor removed it.
  std::ifstream in(QelLocalSave::PATH(), std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration; the empty braces
  // stand for the end-of-stream iterator.
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "not a save file");
}

}  // namespace
