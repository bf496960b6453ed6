#include <gtest/gtest.h>

#include "core/QelChain.h"
#include "support/EngineFixture.h"

using namespace qel;
using namespace qel::engine;

namespace {

class Chains : public qel::testing::EngineTest {
 protected:
  QelChain* Chain() { return QelChain::Inst(); }
  // A step that records the frame it ran in under `name`.
  QelChainAction Mark(const std::string& name) {
    return [this, name] { ran.push_back(name + "@" + std::to_string(E().FrameCount())); };
  }
  std::vector<std::string> ran;
};

struct Step {
  float delay;
  bool withAction = true;
};

struct TimingCase {
  const char* name;
  std::vector<Step> steps;
  double dt;
  std::vector<int> runFrames;  // frame of each step that has an action
  int removedInFrame;          // the pass that forgets the chain
};

TEST_F(Chains, StepsRunOnePerFrameOnceTheirDelayIsStrictlyExceeded) {
  const TimingCase cases[] = {
      // Delay 0 runs in the first frame with time; b's second needs 5 frames
      // of 0.25 s (1.0 is not enough); removal in the frame after b.
      {"zero then one second", {{0.0f}, {1.0f}}, 0.25, {1, 6}, 7},
      {"equal to the accumulated time is not enough", {{0.5f}}, 0.25, {3}, 4},
      {"two exceeded delays still take two frames", {{0.1f}, {0.1f}}, 1.0, {1, 2}, 3},
      {"excess time is not carried over", {{0.3f}, {0.3f}}, 0.25, {2, 4}, 5},
      {"a step without action is consumed after its delay", {{0.25f, false}, {0.0f}}, 0.25, {3}, 4},
      {"no steps at all", {}, 0.25, {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    E().Reset();
    ran.clear();
    auto chain = std::make_shared<QelChainExecutor>();
    int named = 0;
    for (auto& step : c.steps)
      chain->Then(step.withAction ? Mark("s" + std::to_string(named++)) : QelChainAction{}, step.delay);
    chain->Start();
    std::vector<std::string> expected;
    for (size_t i = 0; i < c.runFrames.size(); ++i)
      expected.push_back("s" + std::to_string(i) + "@" + std::to_string(c.runFrames[i]));
    for (int frame = 1; frame <= c.removedInFrame + 1; ++frame) {
      Frames(1, c.dt);
      EXPECT_EQ(Chain()->IsRegistered(chain), frame < c.removedInFrame) << "frame " << frame;
    }
    EXPECT_EQ(ran, expected);
    EXPECT_TRUE(chain->IsEnd());
    EXPECT_EQ(chain->queue, nullptr);
  }
}

TEST_F(Chains, NothingRunsWhileTimeIsFrozen) {
  auto chain = Chain()->Execute(Mark("a"), 0);
  chain->Start();
  E().SetTimeScale(0);
  Frames(10);
  EXPECT_TRUE(ran.empty());
  EXPECT_TRUE(Chain()->IsRegistered(chain));
  E().SetTimeScale(1);
  Frames(1);
  EXPECT_EQ(ran, (std::vector<std::string>{"a@11"}));
}

TEST_F(Chains, FailingStepIsLoggedAndTheChainGoesOn) {
  auto chain = Chain()->Execute([] { throw std::runtime_error("step broke"); }, 0);
  chain->Then([] { throw 42; }, 0).Then(Mark("after"), 0).Start();
  Frames(4);
  EXPECT_EQ(ran, (std::vector<std::string>{"after@3"}));
  EXPECT_TRUE(Logs().Contains(LogType::Error, "QelChain异常了：std::runtime_error: step broke"));
  EXPECT_TRUE(Logs().Contains(LogType::Error, "QelChain异常了：int"));
  EXPECT_FALSE(Chain()->IsRegistered(chain));
}

TEST_F(Chains, ChainsStartedOrEndedByStepsApplyAtOnceWithoutDisturbingThePass) {
  QelChainExecutorPtr late;
  std::weak_ptr<QelChainExecutor> weakFirst;
  auto first = Chain()->Execute(
      [&, this] {
        ran.push_back("first@" + std::to_string(E().FrameCount()));
        Chain()->Execute(Mark("started"), 0)->Start();
        Chain()->OnExecutorEnd(late);              // later in this pass: must not run,
        late->Then(Mark("unstarted"), 0);          // nor when refilled without a start
        Chain()->OnExecutorEnd(weakFirst.lock());  // itself, while its step runs
      },
      0);
  first->Then(Mark("never"), 0);
  weakFirst = first;
  late = Chain()->Execute(Mark("late"), 0);
  first->Start();
  late->Start();
  first.reset();  // now held by the registry alone
  Frames(1);
  EXPECT_EQ(ran, (std::vector<std::string>{"first@1"}));
  EXPECT_TRUE(weakFirst.expired());
  ASSERT_NE(late->queue, nullptr);
  EXPECT_EQ(late->queue->size(), 1u);
  EXPECT_FALSE(Chain()->IsRegistered(late));
  EXPECT_EQ(Chain()->ExecutorCount(), 1u);  // the one started by the step
  Frames(1);
  EXPECT_EQ(ran, (std::vector<std::string>{"first@1", "started@2"}));
}

TEST_F(Chains, StartOnARunningChainKeepsOneEntryAndResetsItsClock) {
  auto chain = Chain()->Execute(Mark("a"), 0.6f);
  chain->Start();
  Frames(2, 0.25);  // 0.5 s accumulated
  chain->Start();
  EXPECT_EQ(chain->time, 0.0f);
  EXPECT_EQ(Chain()->ExecutorCount(), 1u);
  Frames(3, 0.25);
  EXPECT_EQ(ran, (std::vector<std::string>{"a@5"}));
}

TEST_F(Chains, EndedChainRunsAgainWhenRefilledAndRestarted) {
  auto chain = Chain()->Execute(Mark("a"), 0);
  chain->Start();
  Frames(2);
  ASSERT_FALSE(Chain()->IsRegistered(chain));
  ASSERT_EQ(chain->queue, nullptr);
  chain->Then(Mark("b"), 0).Start();
  Frames(2);
  EXPECT_EQ(ran, (std::vector<std::string>{"a@1", "b@3"}));
  EXPECT_FALSE(Chain()->IsRegistered(chain));
}

TEST_F(Chains, ChainRefilledAndRestartedInThePassThatEndsItKeepsItsNewSteps) {
  // `first` ends in frame 2; `second` (later in the pass) refills and restarts it.
  auto first = Chain()->Execute(Mark("a"), 0);
  auto second = Chain()->Execute(nullptr, 0);
  second->Then([&, this] { first->Then(Mark("again"), 0).Start(); }, 0);
  first->Start();
  second->Start();
  Frames(4);
  EXPECT_EQ(ran, (std::vector<std::string>{"a@1", "again@3"}));
  EXPECT_EQ(Chain()->ExecutorCount(), 0u);
}

TEST_F(Chains, OnlyStartedChainsAreDriven) {
  auto idle = Chain()->Execute(Mark("idle"), 0);
  Chain()->StartExecutor(nullptr);
  Chain()->OnExecutorEnd(nullptr);
  Frames(5);
  EXPECT_TRUE(ran.empty());
  EXPECT_FALSE(idle->IsEnd());

  QelChainExecutor unshared;  // cannot be kept alive by the registry
  unshared.Then(Mark("x"), 0).Start();
  EXPECT_TRUE(Logs().Contains(LogType::Error, "not owned by a shared pointer"));
  EXPECT_EQ(Chain()->ExecutorCount(), 0u);
}

TEST_F(Chains, GuiLabelShowsTheNumberOfRunningChains) {
  Chain()->InitInstance();
  Frames(1);
  EXPECT_EQ(Chain()->GuiLabel(), "ExecutorCount: 0");
  Chain()->Execute(Mark("a"), 0.1f)->Start();
  Chain()->Execute(Mark("b"), 0.1f)->Start();
  Frames(1, 0.05);
  EXPECT_EQ(Chain()->GuiLabel(), "ExecutorCount: 2");
  Frames(3, 0.1);
  EXPECT_EQ(Chain()->GuiLabel(), "ExecutorCount: 0");
}

}  // namespace
