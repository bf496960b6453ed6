/*
 * Parses JSON templates, makes copies of them and checks fields, references and creation hooks.
 * The work has two stages: Parse checks the shape of the text and its ids and refs, while
 * Instantiate looks up kinds and fields and mends references inside the new copy before OnCreated
 * runs. A failed Parse gives null and a reason in the error string; a failed Instantiate logs an
 * error and gives an empty handle. The kinds defined here must be registered before a copy is
 * made, which the fixture does.
 */
#include <gtest/gtest.h>

#include "platform/engine/Template.h"
#include "platform/engine/Ui.h"
#include "support/EngineFixture.h"

using namespace qel::engine;
using qel::testing::EngineTest;

namespace {

// Counts the creation hooks of Linker alone, as Mark has none. Tests compare it with exact
// numbers, so it goes back to 0 in SetUp and before each failing case.
int g_created = 0;

struct Mark : Component {
  std::string label;
};

// Records, in its creation hook, what its references pointed at.
struct Linker : Component {
  float speed = 0;
  int count = 0;
  Vec3 offset;
  Ref<SceneObject> target;
  Ref<Mark> mark;
  std::vector<Ref<SceneObject>> stops;
  // Seen by the creation hook:
  std::string targetNameAtCreate;
  bool targetInSameCopyAtCreate = false;
  std::string markLabelAtCreate;

  void OnCreated() override {
    ++g_created;
    // Both walks climb to the topmost parent; equal roots show that the target lies in the same
    // tree as this component. The result is recorded here because it must hold while the hook
    // runs, not just once Instantiate has returned.
    if (target) {
      targetNameAtCreate = target->GetName();
      auto root = GetSceneObject();
      while (root->Parent()) root = root->Parent();
      auto t = target;
      while (t->Parent()) t = t->Parent();
      targetInSameCopyAtCreate = t == root;
    }
    if (mark) markLabelAtCreate = mark->label;
  }
};

void RegisterKinds() {
  // The static is initialised once per process, however many tests call this. A second
  // registration under the same name would be refused and logged as an error.
  static const bool once = [] {
    ComponentKinds::Register<Mark>("Mark", {TemplateMember("label", &Mark::label)});
    ComponentKinds::Register<Linker>("Linker",
                                     {TemplateMember("speed", &Linker::speed), TemplateMember("count", &Linker::count),
                                      TemplateMember("offset", &Linker::offset), TemplateMember("target", &Linker::target),
                                      TemplateMember("mark", &Linker::mark), TemplateMember("stops", &Linker::stops)});
    return true;
  }();
  (void)once;
}

// Objects and components share one set of ids: 1, 2 and 3 are objects, and 4 is the Mark on Hand.
// The refs to 3 and 4 point to things further down the text, which do not exist yet when the
// Linker is read in order.
constexpr const char* kLinked = R"({
  "name": "Root", "id": 1,
  "components": [{"kind": "Linker", "fields": {
      "speed": 2.5, "count": 3, "offset": [1, 2, 3],
      "target": {"ref": 3}, "mark": {"ref": 4}, "stops": [{"ref": 1}, {"ref": 3}, null]}}],
  "children": [
    {"name": "Arm", "id": 2, "position": [5, 0, 0], "children": [
      {"name": "Hand", "id": 3, "scale": [2, 2, 2],
       "components": [{"kind": "Mark", "id": 4, "fields": {"label": "hand"}},
                      {"kind": "Text", "fields": {"text": "hi", "fontSize": 20}}]}]}
  ]
})";

class TemplateTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    RegisterKinds();
    g_created = 0;
  }
  std::shared_ptr<Template> Parse(const char* text) {
    std::string error;
    auto t = Template::Parse("tpl", text, error);
    // EXPECT records a failure and goes on, so a null pointer can still be returned to the caller.
    EXPECT_TRUE(t) << error;
    return t;
  }
};

TEST_F(TemplateTest, CopyReferencesPointIntoTheCopyBeforeCreationHooksRun) {
  auto tpl = Parse(kLinked);
  // Two copies of one template, so that a reference leading into the other copy would show.
  auto a = tpl->Instantiate();
  auto b = tpl->Instantiate();
  ASSERT_TRUE(a && b);
  // One Linker in each copy, hence two hooks.
  EXPECT_EQ(g_created, 2);
  for (auto& copy : {a, b}) {
    auto linker = copy->GetComponent<Linker>();
    auto hand = copy->Find("Arm/Hand");
    ASSERT_TRUE(linker && hand);
    EXPECT_TRUE(linker->target == hand);
    EXPECT_TRUE(linker->mark == hand->GetComponent<Mark>());
    // The null in the text keeps its place, so three entries come out and the last is empty.
    ASSERT_EQ(linker->stops.size(), 3u);
    EXPECT_TRUE(linker->stops[0] == copy);
    EXPECT_TRUE(linker->stops[1] == hand);
    EXPECT_FALSE(linker->stops[2]);
    EXPECT_FLOAT_EQ(linker->speed, 2.5f);
    EXPECT_EQ(linker->count, 3);
    EXPECT_EQ(linker->offset, (Vec3{1, 2, 3}));
    // The creation hook already saw every reference mended, inside its own copy.
    EXPECT_EQ(linker->targetNameAtCreate, "Hand");
    EXPECT_TRUE(linker->targetInSameCopyAtCreate);
    EXPECT_EQ(linker->markLabelAtCreate, "hand");
    EXPECT_EQ(hand->GetComponent<Text>()->GetText(), "hi");
    EXPECT_EQ(hand->GetComponent<Text>()->fontSize, 20);
    EXPECT_EQ(copy->Find("Arm")->GetTransform().localPosition, (Vec3{5, 0, 0}));
    EXPECT_EQ(hand->GetTransform().localScale, (Vec3{2, 2, 2}));
  }
  EXPECT_FALSE(a->GetComponent<Linker>()->target == b->Find("Arm/Hand"));
  // A copy is independent: destroying one leaves the other whole.
  E().DestroyImmediate(a);
  EXPECT_TRUE(b->GetComponent<Linker>()->target);
}

TEST_F(TemplateTest, CopyUnderAParentKeepsTheTemplatesLocalPlacement) {
  auto parent = SceneObject::Create("Parent");
  parent->GetTransform().localPosition = {100, 0, 0};
  auto tpl = Parse(R"({"name": "P", "position": [1, 2, 3]})");
  auto copy = tpl->Instantiate(parent);
  ASSERT_TRUE(copy);
  EXPECT_TRUE(copy->Parent() == parent);
  EXPECT_EQ(copy->GetTransform().localPosition, (Vec3{1, 2, 3}));

  auto dead = SceneObject::Create("Dead");
  // A handle to a destroyed parent does not count as having no parent: the call fails with an
  // error instead of making a copy at the root.
  E().DestroyImmediate(dead);
  EXPECT_FALSE(tpl->Instantiate(dead));
  EXPECT_TRUE(Logs().Contains(LogType::Error, "parent object has been destroyed"));
}

TEST_F(TemplateTest, InactiveObjectsAndDisabledComponentsFollowTheTemplate) {
  auto tpl = Parse(R"({"name": "R", "children": [
      {"name": "Off", "active": false, "components": [{"kind": "Linker"}]},
      {"name": "On", "components": [{"kind": "Linker", "enabled": false}]}]})");
  auto copy = tpl->Instantiate();
  ASSERT_TRUE(copy);
  EXPECT_EQ(g_created, 1);  // the inactive object's component waits for activation
  // This component is disabled, yet its hook is the one counted above: an inactive object holds
  // the hook back, a disabled component does not.
  EXPECT_FALSE(copy->Find("On")->GetComponent<Linker>()->Enabled());
  copy->Find("Off")->SetActive(true);
  EXPECT_EQ(g_created, 2);
}

TEST_F(TemplateTest, CopyThatCannotBeCompletedLeavesNothingBehind) {
  // In the third case the first Linker is valid and the second fails, so no hook may run until the
  // whole copy has its fields. The count 3000000000 is above the int limit of 2147483647. In the
  // last two cases the id exists but names something the field cannot hold.
  struct Case {
    const char* what;
    const char* text;
    const char* error;
  } cases[] = {
      {"unknown kind", R"({"name": "R", "children": [{"name": "C", "components": [{"kind": "Nope"}]}]})",
       "kind 'Nope' is not registered"},
      {"unknown field", R"({"name": "R", "components": [{"kind": "Linker", "fields": {"sped": 1}}]})",
       "has no field 'sped'"},
      {"wrong value kind", R"({"name": "R", "components": [{"kind": "Linker"}, {"kind": "Linker", "fields": {"speed": "fast"}}]})",
       "expected a number"},
      {"number out of range", R"({"name": "R", "components": [{"kind": "Linker", "fields": {"count": 3000000000}}]})",
       "out of range"},
      {"component ref of another kind", R"({"name": "R", "components": [{"kind": "Linker", "id": 7, "fields": {"mark": {"ref": 7}}}]})",
       "not a component of the field's kind"},
      {"object field given a component", R"({"name": "R", "components": [{"kind": "Mark", "id": 7}, {"kind": "Linker", "fields": {"target": {"ref": 7}}}]})",
       "not an object of the template"},
  };
  for (const auto& c : cases) {
    g_created = 0;
    Logs().Clear();
    // Root objects are counted before and after, so a half-made tree left in the scene would show.
    const auto before = E().RootObjects().size();
    auto tpl = Parse(c.text);
    // The text is well formed, so Parse accepts it; kinds, field names and values are judged when
    // a copy is made.
    ASSERT_TRUE(tpl) << c.what;
    EXPECT_FALSE(tpl->Instantiate()) << c.what;
    EXPECT_TRUE(Logs().Contains(LogType::Error, c.error)) << c.what << ": " << testing::PrintToString(Logs().Messages());
    EXPECT_EQ(E().RootObjects().size(), before) << c.what;
    EXPECT_EQ(g_created, 0) << c.what;  // no creation hook ran on a half-made copy
  }
}

TEST_F(TemplateTest, ParseRefusesMalformedTemplates) {
  std::string deep = R"({"name": "x")";
  // Running to kMaxDepth inclusive puts kMaxDepth + 1 levels of children under the root, past the
  // limit whatever its value. Each round opens a list and an object, the second loop closes them
  // in reverse, and the last brace closes the root.
  for (int i = 0; i <= Template::kMaxDepth; ++i) deep += R"(, "children": [{"name": "x")";
  for (int i = 0; i <= Template::kMaxDepth; ++i) deep += "}]";
  deep += "}";
  // The dangling ref sits in label, which is a string field, so the id check in Parse does not
  // depend on the field's type.
  struct Case {
    const char* what;
    std::string text;
    const char* error;
  } cases[] = {
      {"not JSON", "{", "not JSON"},
      {"not an object", "[1]", "must be a JSON object"},
      {"no name", R"({"id": 1})", "needs a \"name\""},
      {"unknown key", R"({"name": "x", "colour": 1})", "unknown key \"colour\""},
      {"id used twice", R"({"name": "x", "id": 1, "components": [{"kind": "Mark", "id": 1}]})", "used twice"},
      {"id not a number", R"({"name": "x", "id": "one"})", "whole number"},
      {"dangling ref", R"({"name": "x", "components": [{"kind": "Mark", "fields": {"label": {"ref": 9}}}]})",
       "no object or component has the id 9"},
      {"ref not a number", R"({"name": "x", "components": [{"kind": "Mark", "fields": {"label": {"ref": "a"}}}]})",
       "whole-number id"},
      {"bad position", R"({"name": "x", "position": [1, 2]})", "list of 3 numbers"},
      {"component without kind", R"({"name": "x", "components": [{"fields": {}}]})", "needs a \"kind\""},
      {"too deep", deep, "nested deeper"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(Template::Parse("tpl", c.text, error)) << c.what;
    // A part of the message is enough, so the wording around it may change.
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
  }
}

TEST_F(TemplateTest, AKindRegistersOnce) {
  EXPECT_TRUE(ComponentKinds::IsRegistered("Text"));
  // The name is taken, so this is refused although it offers another type. Had it replaced the
  // first, the copy below would carry a Mark and the field speed would be unknown.
  EXPECT_FALSE(ComponentKinds::Register<Mark>("Linker", {}));
  EXPECT_TRUE(Logs().Contains(LogType::Error, "already registered"));
  // The first registration still serves.
  auto copy = Parse(R"({"name": "R", "components": [{"kind": "Linker", "fields": {"speed": 1}}]})")->Instantiate();
  ASSERT_TRUE(copy);
  EXPECT_TRUE(copy->GetComponent<Linker>());
}

}  // namespace

namespace {
TEST_F(TemplateTest, DestroyedCopyWithReferenceCyclesIsFreed) {
  // SetUp has already done this, and a repeated call registers nothing.
  RegisterKinds();
  // The component refers to its own object and to a mark beside it: cycles of
  // shared ownership that only dropping the fields on destroy can break.
  constexpr const char* kCycle = R"({
    "name": "Root", "id": 1,
    "components": [{"kind": "Linker", "id": 2, "fields": {"target": {"ref": 1}, "mark": {"ref": 3},
                                                          "stops": [{"ref": 1}]}},
                   {"kind": "Mark", "id": 3, "fields": {"label": "m"}}]})";
  std::string error;
  auto tpl = Template::Parse("cycle", kCycle, error);
  ASSERT_TRUE(tpl) << error;
  // Weak pointers watch the memory without keeping it alive. The inner block ends the handle to
  // the copy, so the test itself holds nothing when they are read.
  std::weak_ptr<Object> linker, root;
  {
    auto copy = tpl->Instantiate();
    ASSERT_TRUE(copy);
    root = copy.Shared();
    linker = copy->GetComponent<Linker>().Shared();
    Engine::Instance().DestroyImmediate(copy);
  }
  // A frame of zero length runs before the check, so memory may be released as late as this
  // without failing the test.
  Engine::Instance().Step(0);
  EXPECT_TRUE(linker.expired());
  EXPECT_TRUE(root.expired());
}
}  // namespace

// Texts nested past the one JSON cap come from crafted bundles; they are
// refused with a reason before any recursive walk of the value can run.
TEST(DeepJson, TemplatesAndManifestsNestedPastTheCapAreRefused) {
  // The brackets match, so the result is well-formed JSON that can be refused only for its depth:
  // depth 2 with square brackets gives [[]].
  const auto nested = [](std::size_t depth, const std::string& open, const std::string& close) {
    std::string s;
    for (std::size_t i = 0; i < depth; ++i) s += open;
    for (std::size_t i = 0; i < depth; ++i) s += close;
    return s;
  };
  // 100000 levels are far past the cap of 512, and enough that a walk with one call per level
  // could exhaust the stack.
  const std::string deepTemplate = "{\"name\":\"root\",\"children\":[" + nested(100000, "[", "]") + "]}";
  const std::string deepManifest = "{\"bundles\":" + nested(100000, "[", "]") + "}";
  std::string error;
  EXPECT_EQ(Template::Parse("deep", deepTemplate, error), nullptr);
  EXPECT_NE(error.find("nested deeper than 512 levels"), std::string::npos) << error;
  // Emptied so that the second search cannot find the first message.
  error.clear();
  EXPECT_EQ(BundleManifest::Parse("AssetBundleManifest", deepManifest, error), nullptr);
  EXPECT_NE(error.find("nested deeper than 512 levels"), std::string::npos) << error;
}
