/*
 * Checks curve evaluation and two ways of playing clips against values worked out by hand. The
 * player tests attach a component to a scene object, start a state or clip, and run frames of 0.1
 * seconds, so playback time follows from the frame count, speed and time scale.
 */
#include <gtest/gtest.h>

#include "platform/engine/Ui.h"
#include "support/EngineFixture.h"

using namespace qel::engine;
using qel::testing::EngineTest;

namespace {

TEST(AnimationCurve, EvaluatesByCubicHermiteBetweenKeysAndHoldsTheEnds) {
  AnimationCurve c;
  EXPECT_EQ(c.Evaluate(1), 0.0f);
  // AddKey returns the index of the new key. The key at time 2 is alone and gets 0; the key at
  // time 0 then goes in front and gets 0 as well.
  EXPECT_EQ(c.AddKey(Keyframe{2, 4, 2, 0}), 0);
  EXPECT_EQ(c.AddKey(Keyframe{0, 0, 0, 1}), 0);  // kept in time order
  EXPECT_EQ(c.AddKey(0, 9), -1);                  // a key already sits there
  EXPECT_EQ(c.Length(), 2);
  struct Case {
    float t, want;
  };
  // Worked by hand, dt = 2: at s = 0.5, 0.125 * 2 * 1 + 0.5 * 4 - 0.125 * 2 * 2 = 1.75;
  // at s = 0.25, 0.140625 * 2 * 1 + 0.15625 * 4 - 0.046875 * 2 * 2 = 0.71875.
  for (const Case& k : {Case{-1, 0}, Case{0, 0}, Case{1, 1.75f}, Case{0.5f, 0.71875f}, Case{2, 4}, Case{3, 4}})
    EXPECT_NEAR(c.Evaluate(k.t), k.want, 1e-5f) << k.t;
  // The line from (0, 0) to (4, 2) rises 0.5 per unit of time.
  EXPECT_NEAR(AnimationCurve::Linear(0, 0, 4, 2).Evaluate(1), 0.5f, 1e-6f);
  EXPECT_THROW(c.Key(2), std::out_of_range);
  c.RemoveKey(0);
  EXPECT_EQ(c.Key(0).time, 2.0f);
}

class AnimatorTest : public EngineTest {
 protected:
  Ref<AnimationClip> Clip(const std::string& name, float length, WrapMode wrap = WrapMode::Loop) {
    return Ref<AnimationClip>(std::make_shared<AnimationClip>(name, length, wrap));
  }
};

TEST_F(AnimatorTest, NormalisedTimeAdvancesWithScaledTimeTimesSpeed) {
  auto controller = Ref<AnimatorController>(std::make_shared<AnimatorController>("hero"));
  controller->AddClip(Clip("idle", 1));
  controller->AddClip(Clip("run", 2));
  controller->AddState("Idle", "idle");
  controller->AddState("Run", "run");
  auto animator = SceneObject::Create("hero")->AddComponent<Animator>();
  animator->SetController(controller);
  // Setting a controller starts its first added state without a call to Play.
  EXPECT_TRUE(animator->CurrentStateInfo().IsName("Idle"));
  EXPECT_TRUE(animator->Play("Run"));
  EXPECT_FALSE(animator->Play("Fly"));
  animator->speed = 2;
  Frames(3, 0.1);
  auto info = animator->CurrentStateInfo();
  EXPECT_TRUE(info.IsName("Run"));
  // Three frames of 0.1 at speed 2 give 0.6 seconds, and 0.6 / 2 seconds of clip is 0.3.
  EXPECT_NEAR(info.normalizedTime, 0.3f, 1e-5f);
  EXPECT_EQ(info.length, 2.0f);
  E().SetTimeScale(0.5f);
  Frames(2, 0.1);
  // At half time scale two frames add 0.2 * 0.5 * 2 = 0.2 seconds, a tenth of the clip.
  EXPECT_NEAR(animator->CurrentStateInfo().normalizedTime, 0.4f, 1e-5f);
  ASSERT_EQ(animator->CurrentClipInfo().size(), 1u);
  EXPECT_EQ(animator->CurrentClipInfo()[0].clip->GetName(), "run");

  animator->SetBool("grounded", true);
  animator->SetInteger("lives", 3);
  animator->SetFloat("blend", 0.25f);
  animator->SetTrigger("jump");
  EXPECT_TRUE(animator->GetBool("grounded"));
  EXPECT_EQ(animator->GetInteger("lives"), 3);
  EXPECT_EQ(animator->GetFloat("blend"), 0.25f);
  EXPECT_EQ(animator->GetInteger("blend"), 0);  // another type reads as its default
  EXPECT_TRUE(animator->IsTriggerSet("jump"));
  animator->ResetTrigger("jump");
  EXPECT_FALSE(animator->IsTriggerSet("jump"));

  // An override controller plays the same states on a replacement clip.
  auto over = Ref<AnimatorOverrideController>(std::make_shared<AnimatorOverrideController>("boss", controller));
  over->SetOverride("run", Clip("sprint", 0.5f));
  animator->SetController(over);
  // Changing the controller goes back to the first state, so "Run" has to be played again.
  EXPECT_TRUE(animator->CurrentStateInfo().IsName("Idle"));
  EXPECT_TRUE(animator->Play("Run"));
  EXPECT_EQ(animator->CurrentStateInfo().length, 0.5f);
  EXPECT_EQ(animator->CurrentClipInfo()[0].clip->GetName(), "sprint");
  // An empty clip removes the replacement, and the state already playing reports the original
  // length at once.
  over->SetOverride("run", {});
  EXPECT_EQ(animator->CurrentStateInfo().length, 2.0f);
}

TEST_F(AnimatorTest, LegacyAnimationPlaysStopsAndEndsAClipThatDoesNotLoop) {
  auto anim = SceneObject::Create("door")->AddComponent<LegacyAnimation>();
  anim->AddClip(Clip("open", 0.25f, WrapMode::Once), "open");
  anim->AddClip(Clip("spin", 0.25f, WrapMode::Loop), "spin");
  EXPECT_FALSE(anim->Play("close"));
  EXPECT_FALSE(anim->IsPlaying());
  EXPECT_TRUE(anim->Play("open"));
  EXPECT_TRUE(anim->IsPlaying("open"));
  // 0.2 seconds is still inside the 0.25 second clip; the third frame reaches 0.3 and ends it.
  Frames(2, 0.1);
  EXPECT_TRUE(anim->IsPlaying());
  Frames(1, 0.1);
  EXPECT_FALSE(anim->IsPlaying());
  anim->Play("spin");
  Frames(10, 0.1);
  EXPECT_TRUE(anim->IsPlaying("spin"));
  // Stopping a clip by name leaves a different one playing.
  anim->Stop("open");
  EXPECT_TRUE(anim->IsPlaying());
  anim->Stop();
  EXPECT_FALSE(anim->IsPlaying());
}

}  // namespace
