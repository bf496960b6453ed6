#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/engine/Tween.h"
#include "support/EngineFixture.h"

using namespace qel::engine;
using qel::testing::EngineTest;

namespace {

class TweenTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    obj = SceneObject::Create("Target");
    group = obj->AddComponent<CanvasGroup>();
    rect = obj->AddComponent<RectTransform>();
  }
  Ref<SceneObject> obj;
  Ref<CanvasGroup> group;
  Ref<RectTransform> rect;
};

TEST_F(TweenTest, FadeRunsOnTheScaledClockAndEndsExactlyOnTarget) {
  int done = 0;
  Tween::FadeAlpha(group, 0.0f, 0.3, [&] { ++done; }, Ease::Linear);
  EXPECT_FLOAT_EQ(group->alpha, 1.0f);  // nothing moves before the first frame
  Frames(9);                            // 0.15 s
  EXPECT_NEAR(group->alpha, 0.5f, 0.01f);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(Tween::PlayingCount(), 1);
  Frames(9);
  EXPECT_EQ(group->alpha, 0.0f);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(Tween::PlayingCount(), 0);
  Frames(5);
  EXPECT_EQ(done, 1);
}

TEST_F(TweenTest, MovesLandExactlyOnAwkwardTargets) {
  struct Case {
    double seconds, dt;
    Vec3 to;
    bool threeD;
    Ease ease;
  };
  const Case cases[] = {
      {0.1, 1.0 / 30, {123.456f, -7.77f, 0}, false, Ease::OutQuad},
      {0.25, 1.0 / 60, {-0.3f, 1e5f, 3.3f}, true, Ease::Linear},
      {1.0, 0.7, {1.0f / 3, 2.0f / 3, -9.1f}, true, Ease::OutQuad},  // one long frame overshoots the end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    rect->SetAnchoredPosition3D({5, 5, 5});
    int done = 0;
    if (c.threeD)
      Tween::MoveAnchored3D(rect, c.to, c.seconds, [&] { ++done; }, c.ease);
    else
      Tween::MoveAnchored(rect, {c.to.x, c.to.y}, c.seconds, [&] { ++done; }, c.ease);
    E().StepUntil([&] { return done > 0; }, c.dt, 1000);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(rect->anchoredPosition, (Vec2{c.to.x, c.to.y}));
    EXPECT_EQ(rect->anchoredPositionZ, c.threeD ? c.to.z : 5.0f);
  }
}

TEST_F(TweenTest, EaseShapesTheMiddleNotTheEnds) {
  struct Case {
    Ease ease;
    float half;
  };
  for (auto c : {Case{Ease::Linear, 0.5f}, Case{Ease::OutQuad, 0.75f}}) {
    EXPECT_FLOAT_EQ(Tween::Apply(c.ease, 0.5f), c.half);
    EXPECT_EQ(Tween::Apply(c.ease, 0.0f), 0.0f);
    EXPECT_EQ(Tween::Apply(c.ease, 1.0f), 1.0f);
    EXPECT_EQ(Tween::Apply(c.ease, 2.0f), 1.0f);
  }
  // The default curve, through a real fade: half the time, three quarters of the way.
  Tween::FadeAlpha(group, 0.0f, 0.2);
  Frames(6);
  EXPECT_NEAR(group->alpha, 0.25f, 0.01f);
}

TEST_F(TweenTest, FollowsTheTimeScale) {
  int done = 0;
  Tween::FadeAlpha(group, 0.0f, 0.5, [&] { ++done; });
  E().SetTimeScale(0);
  Frames(100);
  EXPECT_EQ(group->alpha, 1.0f);
  EXPECT_EQ(done, 0);
  E().SetTimeScale(2);
  Frames(4, 0.05);  // 0.4 s of game time
  EXPECT_EQ(done, 0);
  Frames(1, 0.05);  // 0.5 s
  EXPECT_EQ(done, 1);
  EXPECT_EQ(group->alpha, 0.0f);
}

TEST_F(TweenTest, StopsWhenItsTargetDies) {
  int done = 0;
  Tween::MoveAnchored(rect, {100, 0}, 1.0, [&] { ++done; });
  Frames(3);
  const Vec2 at = rect->anchoredPosition;
  Destroy(obj);
  Frames(1);  // destroyed at the end of this frame
  Frames(100);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(Tween::PlayingCount(), 0);
  EXPECT_NE(rect->anchoredPosition, (Vec2{100, 0}));
  EXPECT_NE(at, (Vec2{100, 0}));
  // A tween on a dead target never starts.
  EXPECT_FALSE(Tween::FadeAlpha(group, 0, 1.0, [&] { ++done; }).IsPlaying());
  EXPECT_EQ(done, 0);
}

TEST_F(TweenTest, ZeroDurationSetsAtOnceAndKillStopsWithoutCallback) {
  int done = 0;
  auto h = Tween::MoveAnchored(rect, {7, 8}, 0.0, [&] { ++done; });
  EXPECT_EQ(rect->anchoredPosition, (Vec2{7, 8}));
  EXPECT_EQ(done, 1);
  EXPECT_FALSE(h.IsPlaying());

  auto k = Tween::FadeAlpha(group, 0.0f, 1.0, [&] { ++done; });
  Frames(10);
  EXPECT_TRUE(k.IsPlaying());
  k.Kill();
  const float at = group->alpha;
  Frames(100);
  EXPECT_FALSE(k.IsPlaying());
  EXPECT_EQ(group->alpha, at);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(Tween::PlayingCount(), 0);
}

TEST_F(TweenTest, CallbacksMayChainAndAThrowingOneDoesNotStopOthers) {
  int second = 0, other = 0;
  Tween::FadeAlpha(group, 0.0f, 0.1, [&] {
    Tween::FadeAlpha(group, 1.0f, 0.1, [&] { ++second; }, Ease::Linear);
    throw std::runtime_error("boom");
  });
  Tween::MoveAnchored(rect, {1, 1}, 0.1, [&] { ++other; });
  E().StepUntil([&] { return second > 0; }, 1.0 / 60, 100);
  EXPECT_EQ(other, 1);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(group->alpha, 1.0f);
  EXPECT_TRUE(Logs().Contains(LogType::Exception, "boom"));
}

TEST_F(TweenTest, AnEngineResetDropsEveryTween) {
  int done = 0;
  Tween::FadeAlpha(group, 0.0f, 0.5, [&] { ++done; });
  E().Reset();
  EXPECT_EQ(Tween::PlayingCount(), 0);
  Frames(60);
  EXPECT_EQ(done, 0);
  // And the facility starts afresh afterwards.
  auto o = SceneObject::Create("Again");
  auto g = o->AddComponent<CanvasGroup>();
  Tween::FadeAlpha(g, 0.0f, 0.1, [&] { ++done; });
  Frames(7);
  EXPECT_EQ(done, 1);
}

}  // namespace
