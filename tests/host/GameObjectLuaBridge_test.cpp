/*
 * Exercises the component that lets Lua reach objects and their components through named links,
 * and that deletes its own object at once or after a delay. Most tests build a small object tree,
 * fill the links while adding the component, publish it as a Lua global, run a chunk and read the
 * results back as globals; the test of colliding names calls the component directly from C++.
 * Deletion takes effect when frames are stepped, so those tests check the object both before and
 * after advancing the clock.
 */
#include "host/GameObjectLuaBridge.h"

#include <gtest/gtest.h>

#include <map>

#include "content/bundles/QelResMgr.h"
#include "host/QelLuaEngine.h"
#include "platform/engine/Template.h"
#include "support/LuaHostFixture.h"

using namespace qel;
using namespace qel::engine;

namespace {

class BridgeTest : public qel::testing::LuaHostTest {
 protected:
  void SetUp() override {
    LuaHostTest::SetUp();
    StartHost();
    // A fatal failure in SetUp makes the test framework skip the test body, so no test goes on to
    // use a missing Lua state.
    ASSERT_NE(Lua(), nullptr);
  }
};

TEST_F(BridgeTest, LinksAreFoundByNameAndTheFirstOfANameWins) {
  auto root = SceneObject::Create("panel");
  auto title = SceneObject::Create("title", root);
  auto title2 = SceneObject::Create("title2", root);
  auto icon = SceneObject::Create("icon", root);
  auto img = icon->AddComponent<Image>();
  auto rootText = root->AddComponent<Text>();
  auto bridge = root->AddComponentWith<GameObjectLuaBridge>([&](GameObjectLuaBridge& b) {
    // The list covers a repeated name, a link with no target and a link back to the bridge's own
    // object.
    b.Links = {{"title", title}, {"title", title2}, {"icon", icon}, {"empty", {}}, {"self", root}};
  });
  Set("bridge", bridge);
  struct Case {
    const char* expr;
    Ref<Object> expected;
  };
  // A null link, an unknown name, an absent component and an out-of-range kind such as 99 or -3
  // all yield an empty result rather than a Lua error. A plain number works in place of the enum
  // value, as 10 does for Image.
  const Case cases[] = {
      {"bridge:GetGameObjectFromChildObj('title')", title},
      {"bridge:GetGameObjectFromChildObj('icon')", icon},
      {"bridge:GetGameObjectFromChildObj('self')", root},
      {"bridge:GetGameObjectFromChildObj('empty')", {}},
      {"bridge:GetGameObjectFromChildObj('nobody')", {}},
      {"bridge:GetComponentFromChildObj(ComponentType.Image, 'icon')", img},
      {"bridge:GetComponentFromChildObj(10, 'icon')", img},
      {"bridge:GetComponentFromChildObj(ComponentType.Image, 'title')", {}},
      {"bridge:GetComponentFromChildObj(ComponentType.Text, 'self')", rootText},
      {"bridge:GetComponentFromChildObj(ComponentType.Image, 'empty')", {}},
      {"bridge:GetComponentFromChildObj(99, 'icon')", {}},
      {"bridge:GetComponentFromSelf(ComponentType.Text)", rootText},
      {"bridge:GetComponentFromSelf(ComponentType.GameObjectLuaBridge)", bridge},
      {"bridge:GetComponentFromSelf(-3)", {}},
      // The bridge's own kind number reaches it through the general lookups too.
      {"LuaInterface.GetComponentInChildren(bridge, 21)", bridge},
      {"root_text_holder:GetComponent(ComponentType.GameObjectLuaBridge)", bridge},
  };
  Set("root_text_holder", rootText);
  for (const auto& c : cases) {
    Run(std::string("result = ") + c.expr);
    auto got = Global<Ref<Object>>("result");
    EXPECT_TRUE(got == c.expected) << c.expr;
    EXPECT_EQ(got.IsAlive(), c.expected.IsAlive()) << c.expr;
  }

  // A second InitWidgets adds new names only; known names keep their link.
  auto late = SceneObject::Create("late", root);
  // These entries are appended after the component was set up, so InitWidgets has to run again
  // before the lookup can find them.
  bridge->Links.push_back({"title", late});
  bridge->Links.push_back({"late", late});
  Run("bridge:InitWidgets(); t, l = bridge:GetGameObjectFromChildObj('title'), bridge:GetGameObjectFromChildObj('late')");
  EXPECT_TRUE(Global<Ref<SceneObject>>("t") == title);
  EXPECT_TRUE(Global<Ref<SceneObject>>("l") == late);
}

// Names are compared as texts: distinct names never answer with each other's
// link, whatever their hashes (these two collide in a 32-bit string hash).
TEST_F(BridgeTest, DistinctNamesKeepTheirOwnLinks) {
  auto root = SceneObject::Create("panel");
  auto a = SceneObject::Create("a", root);
  auto b = SceneObject::Create("b", root);
  auto aText = a->AddComponent<Text>();
  auto bridge = root->AddComponentWith<GameObjectLuaBridge>([&](GameObjectLuaBridge& br) {
    br.Links = {{"w34825", a}, {"w96698", b}, {"Title", a}};
  });
  const struct {
    const char* name;
    // Matching is exact: a different case, a trailing space or an empty name finds nothing.
    Ref<SceneObject> expected;
  } cases[] = {{"w34825", a}, {"w96698", b}, {"Title", a}, {"title", {}}, {"Title ", {}}, {"", {}}};
  for (const auto& c : cases) {
    EXPECT_TRUE(bridge->GetGameObjectFromChildObj(c.name) == c.expected) << c.name;
    const Ref<Component> text = bridge->GetComponentFromChildObj(ComponentType::Text, c.name);
    // Just object a carries a Text, so w34825 and Title give the same component, while w96698
    // finds its object b but no component.
    EXPECT_TRUE(text == (c.expected == a ? Ref<Component>(aText) : Ref<Component>())) << c.name;
  }
}

TEST_F(BridgeTest, TemplatesFillLinksThatPointIntoTheCopy) {
  std::string error;
  // The reference 2 names the child's id inside the template and must resolve separately for each
  // copy. The other two links cover an explicit null and a missing Widget key, which both end up
  // empty.
  auto tpl = Template::Parse("Card", R"({"name": "Card", "id": 1,
    "components": [{"kind": "GameObjectLuaBridge", "fields": {"Links": [
      {"Name": "label", "Widget": {"ref": 2}}, {"Name": "none", "Widget": null}, {"Name": "bare"}]}}],
    "children": [{"name": "Label", "id": 2, "components": [{"kind": "Text"}]}]})", error);
  ASSERT_TRUE(tpl) << error;
  auto a = tpl->Instantiate();
  auto b = tpl->Instantiate();
  ASSERT_TRUE(a && b);
  Set("a", a);
  Set("b", b);
  Run(R"(
local ba = a:GetComponent(ComponentType.GameObjectLuaBridge)
local bb = b:GetComponent(ComponentType.GameObjectLuaBridge)
la, lb = ba:GetGameObjectFromChildObj('label'), bb:GetGameObjectFromChildObj('label')
text = ba:GetComponentFromChildObj(ComponentType.Text, 'label')
none, bare = ba:GetGameObjectFromChildObj('none'), ba:GetGameObjectFromChildObj('bare')
)");
  EXPECT_TRUE(Global<Ref<SceneObject>>("la") == a->Child(0));
  EXPECT_TRUE(Global<Ref<SceneObject>>("lb") == b->Child(0));
  EXPECT_TRUE(Global<Ref<Text>>("text") == a->Child(0)->GetComponent<Text>());
  EXPECT_FALSE(Global<Ref<SceneObject>>("none"));
  EXPECT_FALSE(Global<Ref<SceneObject>>("bare"));

  // A misspelt field name passes parsing and is rejected on instantiation, which then yields no
  // object at all.
  auto bad = Template::Parse("Bad", R"({"name": "Bad", "components": [{"kind": "GameObjectLuaBridge",
    "fields": {"Links": [{"Name": "x", "Widgit": null}]}}]})", error);
  ASSERT_TRUE(bad);
  EXPECT_FALSE(bad->Instantiate());
}

TEST_F(BridgeTest, DeleteEndsTheObjectAtTheEndOfTheFrame) {
  auto root = SceneObject::Create("panel");
  auto child = SceneObject::Create("child", root);
  auto bridge = root->AddComponentWith<GameObjectLuaBridge>([&](GameObjectLuaBridge& b) { b.Links = {{"child", child}}; });
  Set("bridge", bridge);
  Set("panel", root);
  // The null test runs in the same chunk as the deletion, before the frame ends, so the panel must
  // still be alive there.
  Run("bridge:Delete(); before = LuaInterface.IsNull(panel)");
  EXPECT_FALSE(Global<bool>("before"));
  Frames(1);
  // On a destroyed bridge IsNull still answers, while a lookup raises a Lua error that pcall can
  // catch. The child goes together with its parent.
  Run(R"(
after = LuaInterface.IsNull(panel) and bridge:IsNull()
local ok, err = pcall(function() return bridge:GetGameObjectFromChildObj('child') end)
failed, message = not ok, err
)");
  EXPECT_TRUE(Global<bool>("after"));
  EXPECT_FALSE(child);
  EXPECT_TRUE(Global<bool>("failed"));
  EXPECT_NE(Global<std::string>("message").find("destroyed"), std::string::npos) << Global<std::string>("message");
}

TEST_F(BridgeTest, DeleteDelayWaitsScaledSeconds) {
  struct Case {
    const char* delay;
    int framesAlive;  // frames of 0.1 s after which the object still lives
  };
  // With 0.1 s frames, a delay of 0.5 is checked at 0.4 s and 0.6 s, avoiding the frame where
  // rounding would decide. Zero, negative and not-a-number delays all end the object in the next
  // frame, so 0/0 must not wait forever.
  const Case cases[] = {{"0.5", 4}, {"0", 0}, {"-1", 0}, {"0/0", 0}};
  for (const auto& c : cases) {
    auto obj = SceneObject::Create("timed");
    auto bridge = obj->AddComponent<GameObjectLuaBridge>();
    Set("bridge", bridge);
    Run(std::string("bridge:DeleteDelay(") + c.delay + ")");
    // A count of zero steps no frame, so those rows check that the object outlives the call
    // itself.
    Frames(c.framesAlive, 0.1);
    EXPECT_TRUE(obj) << c.delay;
    Frames(c.framesAlive > 0 ? 2 : 1, 0.1);
    EXPECT_FALSE(obj) << c.delay;
  }
  // Paused time holds the destruction back.
  auto obj = SceneObject::Create("paused");
  Set("bridge", obj->AddComponent<GameObjectLuaBridge>());
  Run("bridge:DeleteDelay(0.2)");
  E().SetTimeScale(0);
  // A full second of unscaled time passes here, five times the delay, so a timer that ignored the
  // time scale would already have destroyed the object.
  Frames(10, 0.1);
  EXPECT_TRUE(obj);
  E().SetTimeScale(1);
  Frames(3, 0.1);
  EXPECT_FALSE(obj);
}

}  // namespace
