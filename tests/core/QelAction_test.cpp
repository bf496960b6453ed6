#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "core/QelAction.h"
#include "core/QelEventManager.h"
#include "support/EngineFixture.h"

using namespace qel;
using namespace qel::engine;

namespace {

std::string Num(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// A durational action that writes every hook call to a shared transcript.
struct Recorded : DurationalAction {
  Recorded(std::string name, int id, float duration, std::vector<std::string>* log)
      : DurationalAction(id, 7, duration), _name(std::move(name)), _log(log) {}
  void OnStartActin() override {
    _log->push_back(_name + ".start@" + Num(startTime));
    if (throwOnStart) throw std::runtime_error("start hook broke");
  }
  void OnUpdateAction() override { _log->push_back(_name + ".update@" + Num(lastUpdateTime)); }
  void OnEndAction() override { _log->push_back(_name + ".end@" + Num(endTime)); }
  bool throwOnStart = false;

 private:
  std::string _name;
  std::vector<std::string>* _log;
};

class Actions : public qel::testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    for (int id : {EventID::Event_OnActionStart, EventID::Event_OnActionEnd})
      QelEventManager::Inst()->RegisterEvent(
          id, QelEventCallback::FromFunction(_token, 1, [this](int eventId, const QelEventParamPtr& p) {
            auto* v = dynamic_cast<QelIntEventParam*>(p.get());
            events.push_back(std::to_string(eventId) + ":" + (v ? std::to_string(v->value) : "null"));
          }));
  }
  std::shared_ptr<Recorded> Make(const std::string& name, int id, float duration) {
    return std::make_shared<Recorded>(name, id, duration, &log);
  }
  // Hands the queued events to the handlers.
  void Deliver() { Frames(1); }

  std::shared_ptr<int> _token = std::make_shared<int>(0);
  std::vector<std::string> log, events;
};

TEST_F(Actions, StartAndEndHappenOnceAndAreAnnouncedAfterTheirHooks) {
  auto a = Make("A", 41, 2);
  a->UpdateAction(1);  // not started: ignored
  a->StartAction(5);
  a->StartAction(7);
  EXPECT_TRUE(a->isStarted);
  EXPECT_EQ(a->startTime, 5);
  EXPECT_EQ(a->lastUpdateTime, 5);
  EXPECT_TRUE(events.empty());  // queued, not yet delivered
  a->UpdateAction(6);
  a->EndAction(8);
  a->EndAction(9);
  a->UpdateAction(10);  // ended: ignored
  EXPECT_EQ(a->endTime, 8);
  EXPECT_EQ(a->lastUpdateTime, 6);
  Deliver();
  EXPECT_EQ(log, (std::vector<std::string>{"A.start@5", "A.update@6", "A.end@8"}));
  EXPECT_EQ(events, (std::vector<std::string>{"1002:41", "1003:41"}));
}

TEST_F(Actions, EndWithoutStartSendsOnlyTheEndEvent) {
  BaseAction a(9, 3);
  a.EndAction(3);
  EXPECT_TRUE(a.isEnded);
  EXPECT_FALSE(a.isStarted);
  EXPECT_EQ(a.endTime, 3);
  EXPECT_FALSE(a.IsActionEnd());
  Deliver();
  EXPECT_EQ(events, (std::vector<std::string>{"1003:9"}));
}

TEST_F(Actions, FailingHookReachesTheCallerWithStateAndEventKept) {
  auto a = Make("A", 5, 1);
  a->throwOnStart = true;
  EXPECT_THROW(a->StartAction(2), std::runtime_error);
  EXPECT_TRUE(a->isStarted);
  EXPECT_EQ(a->startTime, 2);
  Deliver();
  EXPECT_EQ(events, (std::vector<std::string>{"1002:5"}));
}

struct DurationCase {
  float start, duration, updateAt;
  bool ended;
  float progress;  // NaN: expected NaN
};

TEST_F(Actions, DurationalActionEndsAtItsDurationAndClampsItsProgress) {
  const float nan = std::nanf("");
  const DurationCase cases[] = {
      {10, 2, 11, false, 0.5f},     {10, 2, 11.9f, false, 0.95f}, {10, 2, 12, true, 1},
      {10, 2, 13, true, 1},         {10, 2, 9, false, 0},         {10, 2, 10, false, 0},
      {10, 0, 10, true, nan},       {10, 0, 10.5f, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "start " << c.start << " duration " << c.duration << " update " << c.updateAt);
    DurationalAction a(1, 1, c.duration);
    a.StartAction(c.start);
    a.UpdateAction(c.updateAt);
    EXPECT_EQ(a.IsActionEnd(), c.ended);
    if (std::isnan(c.progress))
      EXPECT_TRUE(std::isnan(a.GetProgress()));
    else
      EXPECT_NEAR(a.GetProgress(), c.progress, 1e-5f);
  }
}

struct QueueCase {
  const char* name;
  std::vector<float> durations;  // children A, B, ...
  int ticks;
  std::vector<std::string> transcript;
};

TEST_F(Actions, QueueMakesOneMovePerTick) {
  const QueueCase cases[] = {
      {"each child starts the tick after the previous one left",
       {1, 1},
       5,
       {"A.start@1", "A.update@2", "A.end@2", "B.start@3", "B.update@4", "B.end@4"}},
      {"a longer child is updated until it is over",
       {1.5f, 0},
       5,
       {"A.start@1", "A.update@2", "A.update@3", "A.end@3", "B.start@4", "B.update@5", "B.end@5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    ActionQueue q(100, 0);
    std::string name = "A";
    for (float d : c.durations) {
      q.AddAction(Make(name, 1, d));
      name[0]++;
    }
    q.StartAction(0);
    for (int t = 1; t <= c.ticks; ++t) q.UpdateAction(static_cast<float>(t));
    EXPECT_EQ(log, c.transcript);
    EXPECT_TRUE(q.IsEmpty());
    EXPECT_FALSE(q.IsActionEnd());  // only its owner ends it
    EXPECT_FALSE(q.isEnded);
  }
}

TEST_F(Actions, RemovedChildIsEndedAtOnceAndDroppedUnstarted) {
  ActionQueue q(100, 0);
  auto a = Make("A", 1, 1), b = Make("B", 2, 1), c = Make("C", 3, 0);
  q.AddAction(a);
  q.AddAction(b);
  q.AddAction(c);
  q.StartAction(0);
  q.UpdateAction(1);  // A starts
  q.RemoveAction(b);
  q.RemoveAction(nullptr);
  EXPECT_TRUE(b->isEnded);
  EXPECT_EQ(b->endTime, -1);
  Deliver();
  EXPECT_EQ(events, (std::vector<std::string>{"1002:100", "1002:1", "1003:2"}));
  for (int t = 2; t <= 5; ++t) q.UpdateAction(static_cast<float>(t));
  // Tick 3 drops B; C starts on tick 4 and, with no duration, ends on tick 5.
  EXPECT_EQ(log, (std::vector<std::string>{"A.start@1", "B.end@-1", "A.update@2", "A.end@2", "C.start@4",
                                           "C.update@5", "C.end@5"}));
  EXPECT_FALSE(b->isStarted);
  EXPECT_TRUE(q.IsEmpty());
  q.EndAction(6);
  events.clear();
  Deliver();
  EXPECT_EQ(events, (std::vector<std::string>{"1003:1", "1002:3", "1003:3", "1003:100"}));
}

}  // namespace
