/*
 * Builds small panels of children, lets frames run and compares the positions and sizes that the
 * layout groups wrote with sums worked out by hand. An expected position is that of a child's
 * centre, measured from the panel's top left corner, so y goes negative downwards. Settings are
 * plain fields, so a test sets them first and then runs a frame or asks for a layout. The last
 * test reads the same kinds of component from template text.
 */
#include <gtest/gtest.h>

#include "platform/engine/Ui.h"
#include "support/EngineFixture.h"

using namespace qel::engine;
using qel::testing::EngineTest;

namespace {

class LayoutTest : public EngineTest {
 protected:
  Ref<SceneObject> Panel(Vec2 size) {
    auto p = SceneObject::Create("panel");
    p->AddComponent<RectTransform>()->sizeDelta = size;
    return p;
  }
  std::vector<Ref<RectTransform>> Children(const Ref<SceneObject>& parent, int n, Vec2 size = {10, 10}) {
    std::vector<Ref<RectTransform>> out;
    for (int i = 0; i < n; ++i) {
      auto c = SceneObject::Create("item" + std::to_string(i), parent);
      auto r = c->AddComponent<RectTransform>();
      r->sizeDelta = size;
      out.push_back(r);
    }
    return out;
  }
};

TEST_F(LayoutTest, GridPlacesSevenChildrenInThreeColumnsEachFrame) {
  auto panel = Panel({400, 300});
  auto grid = panel->AddComponent<GridLayoutGroup>();
  grid->cellSize = {100, 50};
  grid->spacing = {10, 5};
  // Left 4, right 0, top 6, bottom 0: the first centre lies at x = 4 + 100 / 2 = 54 and y = -(6 +
  // 50 / 2) = -31. The next column adds 100 + 10, and the next row takes away 50 + 5.
  grid->padding = {4, 0, 6, 0};
  grid->constraint = GridLayoutGroup::Constraint::FixedColumnCount;
  grid->constraintCount = 3;
  auto items = Children(panel, 7);
  Frames(1);
  const Vec2 want[] = {{54, -31}, {164, -31}, {274, -31}, {54, -86}, {164, -86}, {274, -86}, {54, -141}};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(items[i]->anchoredPosition, want[i]) << i;
    EXPECT_EQ(items[i]->sizeDelta, (Vec2{100, 50}));
    EXPECT_EQ(items[i]->anchorMin, (Vec2{0, 1}));
  }
  // An inactive child gives up its cell on the next frame.
  items[1]->GetSceneObject()->SetActive(false);
  Frames(1);
  EXPECT_EQ(items[2]->anchoredPosition, want[1]);
  EXPECT_EQ(items[6]->anchoredPosition, want[5]);

  // Flexible: as many columns as fit in 400 - 4.
  grid->constraint = GridLayoutGroup::Constraint::Flexible;
  // The pair is columns, then rows. Of width 400, 396 is left: three cells with gaps take 320 and
  // four would take 430. Width 500 leaves 496, so four fit and seven children need two rows.
  EXPECT_EQ(grid->GridShape(7, {400, 300}), (std::pair<int, int>{3, 3}));
  EXPECT_EQ(grid->GridShape(7, {500, 300}), (std::pair<int, int>{4, 2}));
  grid->startCorner = GridLayoutGroup::Corner::UpperRight;
  grid->constraint = GridLayoutGroup::Constraint::FixedColumnCount;
  // Applies the new corner without a frame. With three columns filled from the right, the first
  // child takes the place the third had.
  grid->LayoutNow();
  EXPECT_EQ(items[0]->anchoredPosition, want[2]);
}

TEST_F(LayoutTest, RowsAndColumnsAndTheFitterThatSizesToThem) {
  auto row = Panel({0, 40});
  auto h = row->AddComponent<HorizontalLayoutGroup>();
  h->spacing = 5;
  h->padding = {2, 3, 0, 0};
  h->childAlignment = TextAlignment::MiddleLeft;
  auto fitter = row->AddComponent<ContentSizeFitter>();
  // The row starts with width 0, so its final width of 85 comes from the fitter; the height of 40
  // stays, as no vertical fit is set.
  fitter->horizontalFit = ContentSizeFitter::FitMode::PreferredSize;
  auto items = Children(row, 3, {20, 10});
  // The middle child is wider, so a centre depends on the widths before it: the third lies at 2 +
  // 20 + 5 + 30 + 5 + 10 = 72.
  items[1]->sizeDelta = {30, 20};
  Frames(1);
  EXPECT_EQ(row->GetComponent<RectTransform>()->RectSize(), (Vec2{2 + 20 + 5 + 30 + 5 + 20 + 3, 40}));
  EXPECT_EQ(items[0]->anchoredPosition, (Vec2{12, -20}));
  EXPECT_EQ(items[1]->anchoredPosition, (Vec2{2 + 25 + 15, -20}));
  EXPECT_EQ(items[2]->anchoredPosition, (Vec2{2 + 60 + 10, -20}));

  auto column = Panel({50, 0});
  auto v = column->AddComponent<VerticalLayoutGroup>();
  v->spacing = 1;
  // The last child now comes first: its centre is at -8 / 2 = -4 and the other's at -(8 + 1 + 4) =
  // -13. The fitted height is 8 + 1 + 8 = 17.
  v->reverseArrangement = true;
  auto vf = column->AddComponent<ContentSizeFitter>();
  vf->verticalFit = ContentSizeFitter::FitMode::MinSize;
  auto cells = Children(column, 2, {50, 8});
  Frames(1);
  EXPECT_EQ(column->GetComponent<RectTransform>()->RectSize(), (Vec2{50, 17}));
  EXPECT_EQ(cells[1]->anchoredPosition, (Vec2{25, -4}));
  EXPECT_EQ(cells[0]->anchoredPosition, (Vec2{25, -13}));
  // A switched-off group leaves its children where they are.
  v->SetEnabled(false);
  cells[0]->anchoredPosition = {0, 0};
  Frames(1);
  EXPECT_EQ(cells[0]->anchoredPosition, (Vec2{0, 0}));
}

}  // namespace

#include "platform/engine/Template.h"

namespace {

TEST_F(LayoutTest, TemplatesHoldTheEngineKindsWithTheirSettings) {
  std::string error;
  // Enumerated settings are written as numbers: constraint 1 is FixedColumnCount, childAlignment 4
  // is MiddleCenter and verticalFit 2 is PreferredSize. Reordering those enums would change what a
  // template means.
  auto t = Template::Parse("list", R"({"name": "list", "components": [
      {"kind": "GridLayoutGroup", "fields": {"cellSize": [40, 20], "spacing": [2, 3], "constraint": 1,
                                             "constraintCount": 4, "paddingLeft": 5, "childAlignment": 4}},
      {"kind": "ContentSizeFitter", "fields": {"verticalFit": 2}},
      {"kind": "TypewriterText", "fields": {"skippable": false}},
      {"kind": "Slider", "fields": {"minValue": 1, "maxValue": 3, "value": 9}},
      {"kind": "Animator", "fields": {"speed": 2}}]})", error);
  ASSERT_TRUE(t) << error;
  auto copy = t->Instantiate();
  ASSERT_TRUE(copy) << ::testing::PrintToString(Logs().Messages());
  auto grid = copy->GetComponent<GridLayoutGroup>();
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->cellSize, (Vec2{40, 20}));
  EXPECT_EQ(grid->constraint, GridLayoutGroup::Constraint::FixedColumnCount);
  EXPECT_EQ(grid->padding.left, 5);
  EXPECT_EQ(grid->childAlignment, TextAlignment::MiddleCenter);
  EXPECT_EQ(copy->GetComponent<ContentSizeFitter>()->verticalFit, ContentSizeFitter::FitMode::PreferredSize);
  EXPECT_FALSE(copy->GetComponent<TypewriterText>()->skippable);
  // The template's 9 lies above its maxValue of 3 and is held to it.
  EXPECT_EQ(copy->GetComponent<Slider>()->Value(), 3.0f);
  EXPECT_EQ(copy->GetComponent<Animator>()->speed, 2.0f);
}

}  // namespace
