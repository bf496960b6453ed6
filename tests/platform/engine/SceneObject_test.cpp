/*
 * Drives scene objects, transforms, copies, timed destruction and script steps through the engine.
 * A transform keeps local values, and its world placement is composed through its parents: scale
 * first, then rotation, then position. Objects are held through Ref handles that can outlast what
 * they refer to, so tests ask IsAlive after a destroy. Tests move time by calling Frames or Step,
 * which lets them state on which frame something must happen.
 */
#include <gtest/gtest.h>

#include "platform/engine/Engine.h"
#include "platform/engine/Template.h"
#include "platform/engine/Ui.h"
#include "support/EngineFixture.h"

using namespace qel::engine;
using qel::testing::EngineTest;

namespace {

void ExpectNear(const Vec3& a, const Vec3& b, float tol = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

class TransformTest : public EngineTest {
 protected:
  // At (10, 0, 0), turned 90 degrees about y, scaled by `scale`.
  Ref<SceneObject> Parent(Vec3 scale) {
    // The quarter turn about y takes local +z to world +x and local +x to world -z; the expected
    // positions in the tests rest on this.
    auto p = SceneObject::Create("parent");
    p->GetTransform().localPosition = {10, 0, 0};
    p->GetTransform().localEulerAngles = {0, 90, 0};
    p->GetTransform().localScale = scale;
    return p;
  }
};

TEST_F(TransformTest, WorldPlacementComposesThroughARotatedScaledParent) {
  struct Case {
    Vec3 parentScale, local, world;
  };
  // World is the parent's position plus the turned, scaled local position. For {0, 0, 3} at scale
  // 2: scaled to {0, 0, 6}, turned to {6, 0, 0}, moved to {16, 0, 0}.
  const Case cases[] = {
      {{2, 2, 2}, {1, 0, 0}, {10, 0, -2}},
      {{2, 2, 2}, {0, 0, 3}, {16, 0, 0}},
      {{2, 1, 1}, {1, 0, 0}, {10, 0, -2}},  // scaled along the parent's own x, then turned
      {{2, 1, 1}, {0, 0, 1}, {11, 0, 0}},
  };
  for (const auto& c : cases) {
    auto parent = Parent(c.parentScale);
    auto child = SceneObject::Create("child", parent);
    child->GetTransform().localPosition = c.local;
    auto& t = child->GetTransform();
    ExpectNear(t.Position(), c.world);
    ExpectNear(parent->GetTransform().TransformPoint(c.local), c.world);
    ExpectNear(parent->GetTransform().InverseTransformPoint(c.world), c.local);
    // A world position has to be brought back into the parent's space before it can be stored, so
    // reading it again tests both directions under each parent scale.
    t.SetPosition({1, 2, 3});
    ExpectNear(t.Position(), {1, 2, 3});
  }
  auto parent = Parent({2, 2, 2});
  auto child = SceneObject::Create("child", parent);
  child->GetTransform().localEulerAngles = {0, 90, 0};
  ExpectNear(child->GetTransform().EulerAngles(), {0, 180, 0}, 1e-3f);
  ExpectNear(child->GetTransform().Forward(), {0, 0, -1});
  ExpectNear(child->GetTransform().LossyScale(), {2, 2, 2});
  child->GetTransform().SetRotation(Quat::Identity());
  // The parent already turns by 90, so no rotation in the world needs a local turn of -90, which
  // reads back as 270.
  ExpectNear(child->GetTransform().localEulerAngles, {0, 270, 0}, 1e-3f);
}

TEST_F(TransformTest, ReparentingKeepsTheWorldPlacementOnlyWhenAsked) {
  auto parent = Parent({2, 2, 2});
  auto kept = SceneObject::Create("kept");
  kept->GetTransform().localPosition = {5, 0, 0};
  kept->SetParent(parent, true);
  // Seen from the parent the object lies {-5, 0, 0} away. Undoing the turn gives {0, 0, -5}, and
  // undoing the scale of 2 gives {0, 0, -2.5}.
  ExpectNear(kept->GetTransform().localPosition, {0, 0, -2.5f});
  ExpectNear(kept->GetTransform().localScale, {0.5f, 0.5f, 0.5f});
  ExpectNear(kept->GetTransform().localEulerAngles, {0, 270, 0}, 1e-3f);
  ExpectNear(kept->GetTransform().Position(), {5, 0, 0});
  ExpectNear(kept->GetTransform().EulerAngles(), {0, 0, 0}, 1e-3f);

  auto moved = SceneObject::Create("moved");
  moved->GetTransform().localPosition = {5, 0, 0};
  moved->SetParent(parent, false);
  // The local values stay as they were: {5, 0, 0} is doubled to {10, 0, 0}, turned to {0, 0, -10}
  // and added to the parent's {10, 0, 0}.
  ExpectNear(moved->GetTransform().Position(), {10, 0, -10});

  // Back to the root keeps the world position too.
  kept->SetParent({}, true);
  ExpectNear(kept->GetTransform().localPosition, {5, 0, 0});
  ExpectNear(kept->GetTransform().localScale, {1, 1, 1});
}

TEST_F(TransformTest, TranslateAndRotateInOwnOrWorldSpace) {
  auto o = SceneObject::Create("o");
  auto& t = o->GetTransform();
  t.localEulerAngles = {0, 90, 0};
  t.Translate({0, 0, 1});  // own forward is world +x
  ExpectNear(t.Position(), {1, 0, 0});
  t.Translate({0, 0, 1}, Space::World);
  ExpectNear(t.Position(), {1, 0, 1});
  t.Rotate({90, 0, 0});  // about its own x (world -z)
  ExpectNear(t.Forward(), {0, -1, 0});
  auto w = SceneObject::Create("w");
  w->GetTransform().localEulerAngles = {0, 90, 0};
  w->GetTransform().Rotate({90, 0, 0}, Space::World);  // about world x
  // A turn in world space is applied after the existing one: forward already lies on world x and
  // stays there, while up goes from +y to +z.
  ExpectNear(w->GetTransform().Forward(), {1, 0, 0});
  ExpectNear(w->GetTransform().Up(), {0, 0, 1});
}

TEST_F(TransformTest, ChildrenOrderAndPathsThroughTheTransform) {
  auto root = SceneObject::Create("root");
  auto a = SceneObject::Create("a", root);
  auto b = SceneObject::Create("b", root);
  // The returned handle is dropped at once, yet the object stays in the tree and is found by its
  // path below.
  SceneObject::Create("leaf", b);
  auto t = root->TransformRef();
  EXPECT_EQ(t->ChildCount(), 2);
  EXPECT_EQ(t->Child(1)->GetSceneObject(), b);
  EXPECT_EQ(t->Find("b/leaf")->GetSceneObject()->GetName(), "leaf");
  EXPECT_EQ(t->Find("b/none"), nullptr);
  // Moving b to the front also pushes a from index 0 to 1.
  b->GetTransform().SetAsFirstSibling();
  EXPECT_EQ(t->Child(0)->GetSceneObject(), b);
  EXPECT_EQ(a->GetTransform().SiblingIndex(), 1);
  EXPECT_EQ(b->GetTransform().Parent(), t);
  // The transform dies with its object and cannot be destroyed alone.
  E().DestroyImmediate(a->TransformRef());
  EXPECT_TRUE(a->TransformRef().IsAlive());
  EXPECT_TRUE(Logs().Contains(LogType::Error, "transform cannot be destroyed"));
  // Taken before the destroy, so that there is still a handle to ask afterwards.
  auto ta = a->TransformRef();
  E().DestroyImmediate(a);
  EXPECT_FALSE(ta.IsAlive());
}

struct Counter : Component {
  int frames = 0;
  int label = 0;
  void OnFrame() override { ++frames; }
  // This override is what lets a copy carry the component. Uncopyable leaves it out, so a copy of
  // its object goes ahead without it and logs a warning.
  std::shared_ptr<Component> MakeCopy() const override { return CopyComponent(*this); }
};
struct Uncopyable : Component {};

TEST_F(EngineTest, CopyUnderAParentKeepsSettingsButNotIdentity) {
  auto original = SceneObject::Create("hero");
  original->SetTag("Player");
  original->GetTransform().localPosition = {1, 2, 3};
  auto counter = original->AddComponent<Counter>();
  counter->label = 7;
  // Disabled before the copy is made, so the copy must start disabled too. Once only the copy is
  // enabled, it counts two frames and the original none.
  counter->SetEnabled(false);
  original->AddComponent<Uncopyable>();
  auto child = SceneObject::Create("weapon", original);
  child->SetActive(false);
  auto holder = SceneObject::Create("holder");
  holder->GetTransform().localPosition = {100, 0, 0};

  auto copy = SceneObject::Copy(original, holder);
  ASSERT_TRUE(copy);
  EXPECT_FALSE(copy == original);
  EXPECT_EQ(copy->Parent(), holder);
  EXPECT_EQ(copy->Tag(), "Player");
  // The local position is carried over, which puts the copy at x = 101 in the world.
  EXPECT_EQ(copy->GetTransform().localPosition, (Vec3{1, 2, 3}));
  auto copied = copy->GetComponent<Counter>();
  ASSERT_TRUE(copied);
  EXPECT_FALSE(copied == counter);
  EXPECT_EQ(copied->label, 7);
  EXPECT_FALSE(copied->Enabled());
  EXPECT_FALSE(copy->GetComponent<Uncopyable>());
  EXPECT_TRUE(Logs().Contains(LogType::Warning, "cannot be copied"));
  ASSERT_EQ(copy->ChildCount(), 1);
  EXPECT_FALSE(copy->Child(0)->ActiveSelf());
  copied->SetEnabled(true);
  Frames(2);
  EXPECT_EQ(copied->frames, 2);
  EXPECT_EQ(counter->frames, 0);

  // With the last argument true the world position is kept instead; under a holder at x = 100 that
  // means a local x of -99.
  auto kept = SceneObject::Copy(original, holder, true);
  EXPECT_EQ(kept->GetTransform().Position(), (Vec3{1, 2, 3}));
}

TEST_F(EngineTest, DelayedDestroyWaitsForScaledTime) {
  auto o = SceneObject::Create("o");
  E().Destroy(o, 0.5);
  // Four frames make 0.4 s, short of the 0.5 s asked for.
  Frames(4, 0.1);
  EXPECT_TRUE(o.IsAlive());
  E().SetTimeScale(0.5f);
  Frames(1, 0.1);  // 0.45 s of scaled time
  EXPECT_TRUE(o.IsAlive());
  // Another 0.05 s of scaled time brings the total to 0.5 s, and the object goes.
  Frames(1, 0.1);
  EXPECT_FALSE(o.IsAlive());
  E().Destroy(o, 1.0);  // already gone: nothing to do
  // At half speed these 20 frames make 1.0 s, long enough for the second request to fall due.
  Frames(20, 0.1);
}

TEST_F(EngineTest, ScriptStepsResumeOnTheFrameClockAndEndWithTheirObject) {
  auto o = SceneObject::Create("o");
  auto script = o->AddComponent<ScriptComponent>();
  // With frames of 0.1 s, the start asks for the first step and frame 1 asks for the second, whose
  // 0.25 s run from 0.1 to 0.35. The frames at 0.2 and 0.3 come too early. The one at 0.4 asks a
  // third time, gets nullopt and ends the run.
  std::vector<ScriptStep> plan = {{ScriptStep::Kind::NextFrame, 0}, {ScriptStep::Kind::Seconds, 0.25}};
  int asked = 0;
  // The lambda holds asked and plan by reference, so both must outlive the run.
  auto handle = script->StartSteps([&]() -> std::optional<ScriptStep> {
    const int i = asked++;
    if (i >= static_cast<int>(plan.size())) return std::nullopt;
    return plan[static_cast<std::size_t>(i)];
  });
  EXPECT_EQ(asked, 1);  // the first step runs at once
  Frames(1, 0.1);
  EXPECT_EQ(asked, 2);
  Frames(2, 0.1);
  EXPECT_EQ(asked, 2);
  EXPECT_FALSE(handle.Done());
  Frames(1, 0.1);
  EXPECT_EQ(asked, 3);
  EXPECT_TRUE(handle.Done());

  int failing = 0;
  script->StartSteps([&]() -> std::optional<ScriptStep> {
    // The first call comes from StartSteps and the second from a frame. The exception is logged
    // and ends the run, so the remaining frames must not call a third time.
    if (++failing == 2) throw std::runtime_error("script fault");
    return ScriptStep{};
  });
  Frames(3);
  EXPECT_EQ(failing, 2);
  EXPECT_TRUE(Logs().Contains(LogType::Exception, "script fault"));

  int endless = 0;
  script->StartSteps([&]() -> std::optional<ScriptStep> {
    ++endless;
    return ScriptStep{};
  });
  // The run has made its first call and is waiting when its owner goes, so the count must stand
  // still from here on.
  E().DestroyImmediate(o);
  const int before = endless;
  Frames(3);
  EXPECT_EQ(endless, before);
}

}  // namespace

namespace {

// A kind whose registered fields point at other objects and components.
struct CopyProbe : Component {
  Ref<SceneObject> target;
  Ref<Component> partner;
  std::vector<Ref<SceneObject>> list;
  std::shared_ptr<Component> MakeCopy() const override { return CopyComponent(*this); }
};

// Registered during static initialisation, before the tests run. Register returns false for a name
// already taken, so the result is kept for the test to assert.
const bool kPointerKind = ComponentKinds::Register<CopyProbe>(
    "CopyTestPointer", {TemplateMember("target", &CopyProbe::target), TemplateMember("partner", &CopyProbe::partner),
                        TemplateMember("list", &CopyProbe::list)});

}  // namespace

// A copy made at run time is a copy as a template makes one: what pointed
// inside the original points inside the copy, what pointed outside stays.
TEST_F(EngineTest, CopiesPointIntoThemselvesAndKeepOutsideReferences) {
  ASSERT_TRUE(kPointerKind);
  auto outside = SceneObject::Create("outside");
  auto original = SceneObject::Create("panel");
  auto child = SceneObject::Create("child", original);
  auto p = original->AddComponent<CopyProbe>();
  auto q = child->AddComponent<CopyProbe>();
  p->target = child;
  p->partner = q;
  // One entry for each situation: a child of the original, an object outside it, and the original
  // itself. The copy must hold its own child, the same outside object and itself, in that order.
  p->list = {child, outside, original};
  q->target = outside;
  q->partner = p;

  auto copy = SceneObject::Copy(original);
  ASSERT_TRUE(copy);
  auto copyChild = copy->Find("child");
  ASSERT_TRUE(copyChild);
  auto cp = copy->GetComponent<CopyProbe>();
  auto cq = copyChild->GetComponent<CopyProbe>();
  ASSERT_TRUE(cp && cq);
  EXPECT_EQ(cp->target.Get(), copyChild.Get());
  EXPECT_EQ(cp->partner.Get(), cq.Get());
  ASSERT_EQ(cp->list.size(), 3u);
  EXPECT_EQ(cp->list[0].Get(), copyChild.Get());
  EXPECT_EQ(cp->list[1].Get(), outside.Get());
  EXPECT_EQ(cp->list[2].Get(), copy.Get());
  EXPECT_EQ(cq->target.Get(), outside.Get());
  EXPECT_EQ(cq->partner.Get(), cp.Get());
  // The original is untouched.
  EXPECT_EQ(p->target.Get(), child.Get());
  EXPECT_EQ(q->partner.Get(), p.Get());

  // The copy's references point both ways; destroying it lets its memory go.
  std::weak_ptr<Object> gone = cp.Shared();
  Engine::Instance().DestroyImmediate(copy);
  // The local handles are emptied because one left over could keep the memory alive. The two
  // partners still refer to each other, so the memory can go only if destroying the copy breaks
  // that cycle.
  cp = {};
  cq = {};
  copyChild = {};
  copy = {};
  Engine::Instance().Step(1.0 / 60);
  EXPECT_TRUE(gone.expired());
}
