/*
 * Runs CommonButton, LoaderRotation and QelHFillBar inside a test engine, and checks the
 * RectTransform corner arithmetic without one. The engine tests build scene objects, wire the
 * component in the AddComponentWith callback, step frames where a start step or an update has to
 * run, then read rectangles, angles or counters back. Button input takes two separate routes:
 * Pointer::Down and Up reach CommonButton and change its look, while a click goes through the
 * engine Button, which passes it on to onClick.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <limits>
#include <stdexcept>

#include "platform/engine/Ui.h"
#include "support/EngineFixture.h"
#include "ui/CommonButton.h"
#include "ui/LoaderRotation.h"
#include "ui/QelHFillBar.h"

using namespace qel;
using namespace qel::engine;

namespace {

// ---- CommonButton ----

class CommonButtonTest : public qel::testing::EngineTest {
 protected:
  Ref<SceneObject> obj;
  Ref<Button> button;
  Ref<RectTransform> clicker;
  Ref<CommonButton> common;

  // A button object with a child clicker whose corners sit off its anchors.
  void Build(bool withButton = true, bool withClicker = true) {
    obj = SceneObject::Create("btnOk");
    button = obj->AddComponent<Button>();
    auto child = SceneObject::Create("clicker", obj);
    clicker = child->AddComponent<RectTransform>();
    clicker->anchorMin = {0, 0};
    clicker->anchorMax = {1, 1};
    clicker->SetOffsetMin({6.5f, 4.25f});
    clicker->SetOffsetMax({-6.5f, -10.0f});
    // The references are set before the first frame, so the start step finds them. A false flag
    // leaves just the reference unset: the Button and the clicker still exist, so a test can check
    // that neither was touched.
    common = obj->AddComponentWith<CommonButton>([&](CommonButton& c) {
      if (withButton) c.SetButton(button);
      if (withClicker) c.SetClicker(clicker);
    });
  }
  int clicks = 0;
  void CountClicks() { common->onClick->AddListener([this] { ++clicks; }); }
};

TEST_F(CommonButtonTest, PressedLookFillsTheAnchorsAndReleaseRestoresTheStartOffsets) {
  Build();
  Frames(1);  // start step reads the offsets
  const Vec2 min0 = clicker->OffsetMin(), max0 = clicker->OffsetMax();
  ASSERT_EQ(min0, (Vec2{6.5f, 4.25f}));
  ASSERT_EQ(max0, (Vec2{-6.5f, -10.0f}));

  EXPECT_EQ(Pointer::Down(obj), 1);
  EXPECT_EQ(clicker->OffsetMin(), (Vec2{0, 0}));
  EXPECT_EQ(clicker->OffsetMax(), (Vec2{0, 0}));
  Frames(2);  // held over frames
  EXPECT_EQ(clicker->OffsetMax(), (Vec2{0, 0}));

  EXPECT_EQ(Pointer::Up(obj), 1);
  EXPECT_EQ(clicker->OffsetMin(), min0);
  EXPECT_EQ(clicker->OffsetMax(), max0);
  // Press and release repeated does not drift.
  for (int i = 0; i < 5; ++i) {
    Pointer::Down(obj);
    Pointer::Up(obj);
  }
  EXPECT_EQ(clicker->OffsetMin(), min0);
  EXPECT_EQ(clicker->OffsetMax(), max0);
}

TEST_F(CommonButtonTest, PointerAloneIsNoClickAndAClickAloneChangesNoLook) {
  Build();
  Frames(1);
  CountClicks();
  Pointer::Down(obj);
  Pointer::Up(obj);
  EXPECT_EQ(clicks, 0);  // what a click is, the engine button decides
  const Vec2 min0 = clicker->OffsetMin();
  EXPECT_TRUE(button->Press());
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(clicker->OffsetMin(), min0);
  EXPECT_TRUE(Pointer::Click(obj));
  EXPECT_EQ(clicks, 2);
}

TEST_F(CommonButtonTest, EachClickReachesEveryListenerOnceFromTheStartStepOn) {
  Build();
  int a = 0, b = 0;
  common->onClick->AddListener([&] { ++a; });
  // Stands between the two counting listeners, so b reaching 2 shows that the exception is stopped
  // at its own listener and not around the whole event.
  common->onClick->AddListener([&] { throw std::runtime_error("listener broke"); });
  common->onClick->AddListener([&] { ++b; });
  button->Press();  // before the start step: not passed on
  EXPECT_EQ(a + b, 0);
  Frames(1);
  EXPECT_EQ(button->ListenerCount(), 1);
  button->Press();
  button->Press();
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 2);  // a throwing listener does not stop the others
  EXPECT_TRUE(Logs().Contains("listener broke"));
  Frames(3);
  EXPECT_EQ(button->ListenerCount(), 1);  // the forward is added once
}

TEST_F(CommonButtonTest, ClicksAreDroppedWhileOnClickIsNothingAndResumeWithANewEvent) {
  Build();
  Frames(1);
  common->onClick = nullptr;
  EXPECT_TRUE(button->Press());  // no crash, nothing to call
  auto replacement = std::make_shared<ClickEvent>();
  int n = 0;
  replacement->AddListener([&] { ++n; });
  common->onClick = replacement;
  // The forward looks up onClick at the moment of the click, so an event assigned after the start
  // step gets this press. The press made while onClick was null is not kept for it: n is 1, not 2.
  button->Press();
  EXPECT_EQ(n, 1);
}

TEST_F(CommonButtonTest, ListenerMayReplaceOnClickWhileItRuns) {
  Build();
  Frames(1);
  int later = 0;
  // Drops the component's hold on the event in the middle of that event's own call. The call has
  // to keep the event alive by itself, or the second listener would run from freed memory.
  common->onClick->AddListener([&] { common->onClick = nullptr; });
  common->onClick->AddListener([&] { ++later; });
  button->Press();
  EXPECT_EQ(later, 1);  // the running event lives to its end
  button->Press();
  EXPECT_EQ(later, 1);
}

TEST_F(CommonButtonTest, DestroyedComponentPassesNothingOn) {
  obj = SceneObject::Create("host");
  button = obj->AddComponent<Button>();
  auto other = SceneObject::Create("wrapper");
  common = other->AddComponentWith<CommonButton>([&](CommonButton& c) { c.SetButton(button); });
  Frames(1);
  CountClicks();
  button->Press();
  EXPECT_EQ(clicks, 1);
  E().Destroy(other);
  Frames(1);
  // The forward must go with the component; left on the button, it would run into a destroyed
  // object at the next press. The button itself sits on another object and still accepts Press.
  EXPECT_EQ(button->ListenerCount(), 0);
  EXPECT_TRUE(button->Press());
  EXPECT_EQ(clicks, 1);
}

TEST_F(CommonButtonTest, MissingWiringIsLoggedAndHarmless) {
  Build(/*withButton=*/false, /*withClicker=*/false);
  Frames(1);
  // Both errors must appear, so one missing reference does not hide the other. The Button is on
  // the same object but was not handed over, and the component must not pick it up by itself.
  EXPECT_TRUE(Logs().Contains(LogType::Error, "has no clicker"));
  EXPECT_TRUE(Logs().Contains(LogType::Error, "has no button"));
  EXPECT_EQ(button->ListenerCount(), 0);
  const Vec2 min0 = clicker->OffsetMin();
  Pointer::Down(obj);
  Pointer::Up(obj);
  EXPECT_EQ(clicker->OffsetMin(), min0);
}

TEST_F(CommonButtonTest, PointerReachesOnlyActiveEnabledHandlers) {
  Build();
  Frames(1);
  common->SetEnabled(false);
  EXPECT_EQ(Pointer::Down(obj), 0);
  EXPECT_EQ(clicker->OffsetMin(), (Vec2{6.5f, 4.25f}));
  // Enabled again before the object is switched off, so the 0 that follows comes from the inactive
  // object alone.
  common->SetEnabled(true);
  obj->SetActive(false);
  EXPECT_EQ(Pointer::Down(obj), 0);
  EXPECT_EQ(Pointer::Down(Ref<SceneObject>{}), 0);
}

// ---- RectTransform corner offsets ----

TEST(RectOffsets, SettingOneCornerKeepsTheOther) {
  // The pivot decides how position and size share a corner's move, so it is placed at the centre,
  // at a corner and at the uneven (1, 0.25). The inputs are wholes, halves and quarters, which
  // floats hold exactly, so no tolerance is needed.
  struct Case {
    Vec2 pivot, pos, size;
  } cases[] = {
      {{0.5f, 0.5f}, {0, 0}, {100, 40}},
      {{0, 0}, {10, -20}, {64, 32}},
      {{1, 0.25f}, {-3.5f, 8}, {12, 48}},
  };
  for (const auto& c : cases) {
    RectTransform r;
    r.pivot = c.pivot;
    r.anchoredPosition = c.pos;
    r.sizeDelta = c.size;
    const Vec2 max0 = r.OffsetMax();
    r.SetOffsetMin({2, 3});
    EXPECT_EQ(r.OffsetMin(), (Vec2{2, 3}));
    EXPECT_EQ(r.OffsetMax(), max0);
    r.SetOffsetMax({-4, -5});
    EXPECT_EQ(r.OffsetMax(), (Vec2{-4, -5}));
    EXPECT_EQ(r.OffsetMin(), (Vec2{2, 3}));
    // The size is the upper corner minus the lower, whatever the pivot: -4 - 2 = -6 and -5 - 3 =
    // -8. A negative size is kept, not clamped.
    EXPECT_EQ(r.sizeDelta, (Vec2{-6, -8}));
  }
}

// ---- LoaderRotation ----

class LoaderRotationTest : public qel::testing::EngineTest {};

TEST_F(LoaderRotationTest, TurnsAboutZByTheGameClock) {
  // rotateSpeed is in degrees per second of game time: 90 over one second at scale 0.5 gives 45,
  // and -45 wraps to 315.
  struct Case {
    float speed, timeScale;
    int frames;
    double dt;
    float expectedZ;
  } cases[] = {
      {90, 1, 60, 1.0 / 60, 90},   // one second of frames
      {90, 1, 4, 0.25, 90},
      {-45, 1, 30, 1.0 / 30, 315},  // the angle stays in [0, 360)
      {90, 0.5f, 60, 1.0 / 60, 45},
      {90, 0, 60, 1.0 / 60, 0},    // stopped game clock: the spinner stands
      {0, 1, 60, 1.0 / 60, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "speed " << c.speed << " scale " << c.timeScale);
    E().SetTimeScale(c.timeScale);
    auto o = SceneObject::Create("spinner");
    o->GetTransform().localEulerAngles = {10, 20, 0};
    o->AddComponentWith<LoaderRotation>([&](LoaderRotation& r) { r.rotateSpeed = c.speed; });
    Frames(c.frames, c.dt);
    const Vec3 a = o->GetTransform().localEulerAngles;
    // The clock counts whole microseconds, so a 1/60 s frame is off by up to half of one.
    EXPECT_NEAR(a.z, c.expectedZ, 0.01f);
    EXPECT_EQ(a.x, 10);
    EXPECT_EQ(a.y, 20);
    E().Destroy(o);
    Frames(1, 0);
  }
}

// However large the angle it starts from and however long it runs, the angle
// stays in [0, 360) and every frame still turns it by the frame's share.
TEST_F(LoaderRotationTest, TheAngleWrapsSoTheSpinnerNeverFreezes) {
  // 1.4e8 is 320 beyond a full turn, so the expected angle is 320 + 90 = 410, which the fmod in
  // the final check brings to 50. Floats near 1.4e8 are 16 apart, so the 9 degrees of one frame
  // cannot be added exactly unless the angle is wrapped first.
  struct Case {
    float startZ, speed;
    float expectedZ;  // after one second of 1/10 s frames
  } cases[] = {
      {1.4e8f, 90, std::fmod(1.4e8f, 360.0f) + 90},
      {350, 90, 80},
      {10, -90, 280},
      {-30, 0, 330},
      {720, 360, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "start " << c.startZ << " speed " << c.speed);
    auto o = SceneObject::Create("spinner");
    o->GetTransform().localEulerAngles = {0, 0, c.startZ};
    o->AddComponentWith<LoaderRotation>([&](LoaderRotation& r) { r.rotateSpeed = c.speed; });
    float previous = o->GetTransform().localEulerAngles.z;
    int moved = 0;
    for (int i = 0; i < 10; ++i) {
      Frames(1, 0.1);
      const float z = o->GetTransform().localEulerAngles.z;
      EXPECT_GE(z, 0.0f);
      EXPECT_LT(z, 360.0f);
      if (z != previous) ++moved;
      previous = z;
    }
    EXPECT_NEAR(previous, std::fmod(c.expectedZ, 360.0f), 0.01f);
    if (c.speed != 0) {
      EXPECT_EQ(moved, 10) << "each frame turned it";
    }
    E().Destroy(o);
    Frames(1, 0);
  }
}

// ---- QelHFillBar ----

class FillBarTest : public qel::testing::EngineTest {
 protected:
  Ref<QelHFillBar> bar;
  Ref<RectTransform> bg, fill;
  void SetUp() override {
    EngineTest::SetUp();
    auto o = SceneObject::Create("bar");
    bg = SceneObject::Create("bg", o)->AddComponent<RectTransform>();
    fill = SceneObject::Create("fill", o)->AddComponent<RectTransform>();
    // The height of 24 is a marker, as SetValue may change just the width. The fill bar tests step
    // no frames, so SetValue has to work before a start step.
    fill->sizeDelta = {0, 24};
    bar = o->AddComponentWith<QelHFillBar>([&](QelHFillBar& b) {
      b.mBackground = bg;
      b.mFill = fill;
    });
  }
};

TEST_F(FillBarTest, WidthIsTruncatedBackgroundTimesValueTruncated) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    // The rule is trunc(trunc(background) x value). For -201.5 and 0.5 that is -201 x 0.5 =
    // -100.5, then -100. A NaN on either side gives 0. Infinity ends at the largest int,
    // 2147483647, which as a float rounds to 2147483648.
    float background, value, width;
  } cases[] = {
      {200, 1, 200},
      {200, 0.333f, 66},  // 66.6 truncated
      {200, 1.5f, 300},   // not clamped
      {301.7f, 0.5f, 150},  // 301 x 0.5 = 150.5
      {200, 0, 0},
      {200, -0.333f, -66},  // toward zero
      {-201.5f, 0.5f, -100},
      {0.9f, 1, 0},
      {200, nan, 0},
      {200, inf, 2147483648.0f},  // saturates instead of an undefined cast
      {nan, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.background << " x " << c.value);
    bg->sizeDelta = {c.background, 30};
    bar->SetValue(c.value);
    EXPECT_EQ(fill->sizeDelta.x, c.width);
    EXPECT_EQ(fill->sizeDelta.y, 24);  // height kept
  }
}

TEST_F(FillBarTest, MissingRectangleIsLoggedAndLeavesTheFill) {
  bg->sizeDelta = {200, 30};
  // Takes away a reference that SetUp had set. SetValue must leave before it writes: with the
  // background in place, 200 x 0.5 would have made the fill 100 wide.
  bar->mBackground = {};
  bar->SetValue(0.5f);
  EXPECT_EQ(fill->sizeDelta, (Vec2{0, 24}));
  EXPECT_TRUE(Logs().Contains(LogType::Error, "QelHFillBar"));
}

}  // namespace
