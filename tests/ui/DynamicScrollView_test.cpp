#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/ComponentType.h"
#include "platform/engine/Template.h"
#include "platform/lua/LuaCall.h"
#include "platform/engine/Ui.h"
#include "support/EngineFixture.h"
#include "ui/DynamicScrollView.h"

using namespace qel::engine;
using qel::ComponentType;
using qel::ComponentTypes;
using qel::DynamicScrollView;
using qel::DynamicScrollViewCell;
using qel::testing::EngineTest;

namespace {

std::vector<int> Range(int first, int last) {
  std::vector<int> v(static_cast<size_t>(last - first + 1));
  std::iota(v.begin(), v.end(), first);
  return v;
}

class DynamicScrollViewTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    DynamicScrollView::RegisterKinds();
  }

  // A scroll view of W x H with its content, and a list on it using a cell
  // template of w x h. The list sits on the scroll view's object.
  Ref<DynamicScrollView> Make(float W, float H, float w, float h, bool vertical = true) {
    view = SceneObject::Create("ScrollView");
    auto viewRect = view->AddComponent<RectTransform>();
    viewRect->sizeDelta = {W, H};
    auto contentObj = SceneObject::Create("Content", view);
    content = contentObj->AddComponent<RectTransform>();
    content->anchorMin = {0, 1};
    content->anchorMax = {1, 1};  // stretched across the view's width, like a usual content
    scroll = view->AddComponent<ScrollRect>();
    scroll->content = content;
    scroll->vertical = vertical;
    scroll->horizontal = !vertical;
    auto list = view->AddComponent<DynamicScrollView>();
    list->prefab = CellTemplate(w, h);
    list->OnFill = [this](int index, const Ref<SceneObject>& cell) {
      ++fills[index];
      cell->SetName("Cell " + std::to_string(index));
    };
    return list;
  }

  static std::shared_ptr<const Template> CellTemplate(float w, float h) {
    std::string error;
    auto t = Template::Parse("Cell",
                             R"({"name": "Cell", "components": [
                                 {"kind": "RectTransform", "fields": {"sizeDelta": [)" +
                                 std::to_string(w) + ", " + std::to_string(h) + R"(]}},
                                 {"kind": "DynamicScrollViewCell"}],
                               "children": [{"name": "Label", "components": [{"kind": "Text"}]}]})",
                             error);
    EXPECT_TRUE(t) << error;
    return t;
  }

  Vec3 PosOf(const Ref<DynamicScrollView>& list, int index) {
    auto cell = list->CellOf(index);
    EXPECT_TRUE(cell) << index;
    return cell ? cell->GetRectTrans()->AnchoredPosition3D() : Vec3{};
  }

  int TotalFills() const {
    int n = 0;
    for (auto& [i, c] : fills) n += c;
    return n;
  }

  Ref<SceneObject> view;
  Ref<RectTransform> content;
  Ref<ScrollRect> scroll;
  std::map<int, int> fills;
};

TEST_F(DynamicScrollViewTest, VerticalGridArithmetic) {
  struct Case {
    float W, H, w, h, xs, ys;
    bool center;
    int count;
    int col;
    float offset, contentHeight;
    int maxRow;
  };
  const Case cases[] = {
      {350, 500, 100, 50, 10, 0, true, 9, 3, 15, 150, 11},
      {300, 500, 100, 50, 0, 0, true, 9, 3, 0, 150, 11},
      {300, 500, 100, 90, 0, 10, false, 10, 3, 0, 4 * 100 - 10, 6},  // 10 items in 3 columns: 4 rows
      {99, 1000, 100, 190, 5, 10, false, 3, 1, 0, 3 * 200 - 10, 6},  // narrower than one item: still 1 column
      {1000, 1000, 190, 190, 10, 10, false, 0, 5, 0, -10, 6},       // no items
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "W " << c.W << " w " << c.w << " count " << c.count);
    auto list = Make(c.W, c.H, c.w, c.h);
    list->xSpacing = c.xs;
    list->ySpacing = c.ys;
    list->alignCenter = c.center;
    list->itemWidth = 1;  // replaced by the template's size
    list->InitData(c.count);
    EXPECT_EQ(list->itemWidth, c.w);
    EXPECT_EQ(list->itemHeight, c.h);
    EXPECT_EQ(list->Columns(), c.col);
    EXPECT_FLOAT_EQ(list->AlignCenterOfXOffset(), c.offset);
    EXPECT_FLOAT_EQ(content->RectSize().y, c.contentHeight);
    EXPECT_FLOAT_EQ(content->RectSize().x, c.W);
    EXPECT_FLOAT_EQ(list->MaxContentY(), c.contentHeight - c.H);
    EXPECT_EQ(list->MaxRowInVerticle(), c.maxRow);
    EXPECT_FALSE(Logs().Contains(LogType::Error, ""));
    Destroy(view);
    Frames(1);
  }
}

TEST_F(DynamicScrollViewTest, CentredColumnWiderThanTheViewKeepsTheOldOffset) {
  auto list = Make(350, 500, 100, 50);
  list->xSpacing = 10;
  list->alignCenter = true;
  list->InitData(5);
  ASSERT_FLOAT_EQ(list->AlignCenterOfXOffset(), 15);
  view->GetComponent<RectTransform>()->sizeDelta = {80, 500};
  list->InitData(5);
  EXPECT_EQ(list->Columns(), 1);
  EXPECT_TRUE(Logs().Contains(LogType::Error, "逻辑错误，Item列占用已经超过ScrollView宽度"));
  EXPECT_FLOAT_EQ(list->AlignCenterOfXOffset(), 15);
  Frames(1);
  EXPECT_EQ(PosOf(list, 0), (Vec3{15, 0, 0}));
}

TEST_F(DynamicScrollViewTest, VerticalWindowKeepsARowAboveAndMarginRowsBelow) {
  struct Case {
    int cols;  // view width in items
    float contentY;
    int count;
    std::vector<int> shown;
  };
  // H 1000, item height 190 + spacing 10, additionalRender 2: 6 rows fit (+1).
  const Case cases[] = {
      {1, 450, 100, Range(1, 9)},     // firstRow 2 - 1 = 1; rows 1..9
      {1, 0, 100, Range(0, 8)},       // at the top nothing above
      {1, -300, 100, Range(0, 8)},    // pulled past the top counts as the top
      {1, 199, 100, Range(0, 8)},     // trunc(199 / 200) - 1 < 0
      {2, 450, 100, Range(2, 19)},    // two columns: rows 1..9 are items 2..19
      {1, 450, 5, Range(1, 4)},       // stops at the item count
      {3, 0, 7, Range(0, 6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "cols " << c.cols << " y " << c.contentY << " count " << c.count);
    auto list = Make(190.0f * static_cast<float>(c.cols) + 10.0f * static_cast<float>(c.cols - 1), 1000, 190, 190);
    list->xSpacing = 10;
    list->ySpacing = 10;
    list->InitData(c.count);
    ASSERT_EQ(list->Columns(), c.cols);
    ASSERT_EQ(list->MaxRowInVerticle(), 6);
    content->anchoredPosition = {0, c.contentY};
    list->Refresh();
    EXPECT_EQ(list->ShownIndices(), c.shown);
    // The bound on live cells holds.
    EXPECT_LE(static_cast<int>(list->ShownIndices().size()), c.cols * (6 + 2 + 1));
    Destroy(view);
    Frames(1);
  }
}

TEST_F(DynamicScrollViewTest, CellPositionsFollowRowsAndColumns) {
  auto list = Make(350, 300, 100, 50);
  list->xSpacing = 10;
  list->ySpacing = 5;
  list->alignCenter = true;
  list->InitData(7);
  Frames(1);  // the first frame lays the cells out
  EXPECT_EQ(list->ShownIndices(), Range(0, 6));
  EXPECT_EQ(PosOf(list, 0), (Vec3{15, 0, 0}));
  EXPECT_EQ(PosOf(list, 2), (Vec3{235, 0, 0}));
  EXPECT_EQ(PosOf(list, 4), (Vec3{125, -55, 0}));
  EXPECT_EQ(PosOf(list, 6), (Vec3{15, -110, 0}));
  // Cells are copies under the content, at unit scale, active, filled once.
  auto cell = list->CellOf(4)->GetSceneObject();
  EXPECT_TRUE(cell->Parent() == content->GetSceneObject());
  EXPECT_EQ(cell->GetTransform().localScale, (Vec3{1, 1, 1}));
  EXPECT_TRUE(cell->ActiveSelf());
  EXPECT_EQ(cell->GetName(), "Cell 4");
  EXPECT_TRUE(cell->Find("Label"));
  EXPECT_EQ(TotalFills(), 7);
}

TEST_F(DynamicScrollViewTest, HorizontalGridAndWindow) {
  // H 210 holds 2 rows of 100 + 10; W 300 holds 2 columns of 110 (+1).
  auto list = Make(300, 210, 100, 100, /*vertical=*/false);
  list->xSpacing = 10;
  list->ySpacing = 10;
  list->xStartOffset = 20;
  list->AddWidth = 30;
  list->additionalRender = 50;  // plays no part across
  list->InitData(41);
  EXPECT_EQ(list->Rows(), 2);
  EXPECT_EQ(list->MaxColInHorizontal(), 3);
  const float contentWidth = 20 + (110 * 21 - 10) + 30;
  EXPECT_FLOAT_EQ(content->RectSize().x, contentWidth);
  EXPECT_FLOAT_EQ(content->RectSize().y, 210);
  EXPECT_FLOAT_EQ(list->MaxContentX(), contentWidth - 300);
  Frames(1);
  EXPECT_EQ(list->ShownIndices(), Range(0, 9));  // columns 0..4
  EXPECT_EQ(PosOf(list, 0), (Vec3{20, 0, 0}));
  EXPECT_EQ(PosOf(list, 3), (Vec3{130, -110, 0}));
  content->anchoredPosition = {-500, 0};  // firstCol trunc(500 / 110) - 1 = 3
  Frames(1);
  EXPECT_EQ(list->ShownIndices(), Range(6, 15));
  EXPECT_EQ(PosOf(list, 15), (Vec3{20 + 110 * 7, -110, 0}));
}

TEST_F(DynamicScrollViewTest, MovementTriggersALayoutOnlyBeyondTenUnits) {
  struct Case {
    float moved;
    bool relaid;
  };
  for (auto c : {Case{10.0f, false}, Case{-10.0f, false}, Case{10.5f, true}, Case{-10.5f, true}}) {
    SCOPED_TRACE(c.moved);
    for (bool vertical : {true, false}) {
      SCOPED_TRACE(vertical);
      // Items of 1 unit: a move of 10 units changes the window.
      auto list = Make(vertical ? 1 : 100, vertical ? 100 : 1, 1, 1, vertical);
      list->InitData(1000);
      content->anchoredPosition = vertical ? Vec2{0, 50} : Vec2{-50, 0};
      Frames(1);  // a movement-triggered layout: the reference position is now 50
      const auto before = list->ShownIndices();
      // Moving along the other axis never counts.
      content->anchoredPosition = vertical ? Vec2{500, 50 + c.moved} : Vec2{-50 - c.moved, 500};
      Frames(1);
      EXPECT_EQ(list->ShownIndices() != before, c.relaid);
      Destroy(view);
      Frames(1);
    }
  }
}

TEST_F(DynamicScrollViewTest, CellsArePooledParkedAndRefilled) {
  auto list = Make(100, 1000, 100, 190);
  list->ySpacing = 10;
  list->InitData(100);
  Frames(1);
  ASSERT_EQ(list->ShownIndices(), Range(0, 8));
  const int made = content->GetSceneObject()->ChildCount();
  EXPECT_EQ(made, 9);
  EXPECT_EQ(TotalFills(), 9);

  // Nothing moved: a refresh fills nothing; with changed data every shown cell again.
  list->Refresh();
  EXPECT_EQ(TotalFills(), 9);
  list->Refresh(true);
  EXPECT_EQ(TotalFills(), 18);
  for (int i : Range(0, 8)) EXPECT_EQ(fills[i], 2);

  // Scrolling by three rows: the cells leaving on top are reused for the new rows.
  auto leaving = list->CellOf(0);
  content->anchoredPosition = {0, 800};  // firstRow 3
  Frames(1);
  EXPECT_EQ(list->ShownIndices(), Range(3, 11));
  EXPECT_EQ(content->GetSceneObject()->ChildCount(), made);
  EXPECT_EQ(fills[9] + fills[10] + fills[11], 3);
  EXPECT_EQ(fills[3], 2);  // still shown, not filled again
  EXPECT_TRUE(leaving);
  EXPECT_EQ(list->PooledCount(), 0);

  // Scrolling far: all cells recycle through the pool; none is destroyed or added.
  content->anchoredPosition = {0, 19000};
  Frames(1);
  EXPECT_EQ(content->GetSceneObject()->ChildCount(), made);
  EXPECT_EQ(list->ShownIndices().back(), 99);
  for (int i : list->ShownIndices()) EXPECT_LT(PosOf(list, i).y, -18000);
  // The parked cells sit far away, still active.
  const int pooled = list->PooledCount();
  EXPECT_EQ(pooled, made - static_cast<int>(list->ShownIndices().size()));
  int parked = 0;
  for (auto& child : content->GetSceneObject()->Children()) {
    EXPECT_TRUE(child->ActiveSelf());
    if (child->GetComponent<RectTransform>()->AnchoredPosition3D() == (Vec3{20000, 0, 0})) ++parked;
  }
  EXPECT_EQ(parked, pooled);
}

TEST_F(DynamicScrollViewTest, InitDataAgainPoolsEveryCellAndResetsThePosition) {
  auto list = Make(100, 1000, 100, 190);
  list->ySpacing = 10;
  list->InitData(100);
  content->anchoredPosition = {0, 800};
  Frames(1);
  ASSERT_EQ(list->ShownIndices().size(), 9u);
  scroll->velocity = {0, 300};
  list->InitData(3);
  EXPECT_TRUE(list->ShownIndices().empty());
  EXPECT_EQ(list->PooledCount(), 9);
  EXPECT_EQ(content->AnchoredPosition3D(), (Vec3{0, 0, 0}));
  EXPECT_EQ(scroll->velocity, (Vec2{0, 0}));
  EXPECT_TRUE(scroll->Enabled());
  fills.clear();
  Frames(1);
  EXPECT_EQ(list->ShownIndices(), Range(0, 2));
  EXPECT_EQ(TotalFills(), 3);
  EXPECT_EQ(content->GetSceneObject()->ChildCount(), 9);

  // Without going back to zero the position stays.
  content->anchoredPosition = {0, 40};
  list->InitData(3, false);
  EXPECT_EQ(content->anchoredPosition, (Vec2{0, 40}));
}

TEST_F(DynamicScrollViewTest, ScrollToIndexVertical) {
  // H 1000, rows of 200, 3 columns, 60 items: 20 rows, content 3990, max y 2990.
  auto list = Make(590, 1000, 190, 190);
  list->xSpacing = 10;
  list->ySpacing = 10;
  list->InitData(60);
  Frames(1);  // window 0..1000
  struct Case {
    int index;
    float expectY;
  };
  const Case cases[] = {
      {12, 0},        // row 4 at 800 = 1000 - 200: inside, no move
      {15, 500},      // row 5 at 1000: 1000 - 500
      {59, 2990},     // near the end: clamped
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.index);
    content->anchoredPosition = {0, 0};
    Frames(1);  // back to the top; the window follows
    list->Refresh();
    list->ScrollTo(c.index);
    EXPECT_EQ(content->AnchoredPosition3D(), (Vec3{0, c.expectY, 0}));
  }
  // Animated: gets there on the scaled clock, exactly.
  content->anchoredPosition = {0, 0};
  list->Refresh();
  list->ScrollToWithDuration(59, 0.5f);
  EXPECT_EQ(content->anchoredPosition.y, 0);
  Frames(15);
  EXPECT_GT(content->anchoredPosition.y, 0);
  EXPECT_LT(content->anchoredPosition.y, 2990);
  Frames(16);
  EXPECT_EQ(content->AnchoredPosition3D(), (Vec3{0, 2990, 0}));
  Frames(1);
  EXPECT_EQ(list->ShownIndices().back(), 59);
}

TEST_F(DynamicScrollViewTest, ScrollToIndexHorizontal) {
  // One row; W 300; columns of 110.
  auto list = Make(300, 100, 100, 100, /*vertical=*/false);
  list->xSpacing = 10;
  list->InitData(20);
  ASSERT_EQ(list->Rows(), 1);
  content->anchoredPosition = {-500, 0};
  list->Refresh();  // window 500..800
  list->ScrollTo(5);  // 550 lies inside
  EXPECT_EQ(content->anchoredPosition, (Vec2{-500, 0}));
  list->ScrollTo(1);  // 110 - 150 = -40, below the minimum
  EXPECT_EQ(content->AnchoredPosition3D(), (Vec3{0, 0, 0}));
  list->Refresh();
  list->ScrollTo(19);  // 2090 - 150, above the maximum 2190 - 300
  EXPECT_EQ(content->anchoredPosition, (Vec2{-1890, 0}));
}

TEST_F(DynamicScrollViewTest, ScrollToPositionClampsYOnly) {
  auto list = Make(100, 1000, 100, 190);
  list->ySpacing = 10;
  list->InitData(20);  // content 3990, max y 2990
  struct Case {
    Vec2 to;
    Vec2 expect;
  };
  const Case cases[] = {{{33, 5000}, {33, 2990}}, {{-7, -1}, {-7, 0}}, {{0, 1234}, {0, 1234}}};
  for (auto c : cases) {
    list->ScrollTo(c.to);
    EXPECT_EQ(content->anchoredPosition, c.expect);
  }
  list->ScrollTo(Vec2{0, 100}, 0.25f);
  EXPECT_EQ(content->anchoredPosition, (Vec2{0, 1234}));  // animated: starts from where it is
  Frames(16);
  EXPECT_EQ(content->anchoredPosition, (Vec2{0, 100}));
}

TEST_F(DynamicScrollViewTest, BadSetupsAreLoggedAndShowNothing) {
  {
    auto list = Make(100, 100, 100, 100);
    list->prefab = nullptr;
    list->itemWidth = list->itemHeight = 100;  // kept: there is no template to measure
    list->InitData(5);
    Frames(1);
    EXPECT_TRUE(list->ShownIndices().empty());
    EXPECT_TRUE(Logs().Contains(LogType::Error, "DynamicScrollView has no cell template"));
    Destroy(view);
    Frames(1);
  }
  {
    Logs().Clear();
    auto list = Make(100, 100, 0, 0);  // zero size, zero spacing
    list->InitData(5);
    Frames(2);
    list->Refresh(true);
    list->ScrollTo(3);
    EXPECT_TRUE(list->ShownIndices().empty());
    EXPECT_EQ(list->DataCount(), 0);
    EXPECT_TRUE(Logs().Contains(LogType::Error, "more than 0"));
    Destroy(view);
    Frames(1);
  }
  {
    // No fill callback: cells still appear.
    auto list = Make(100, 100, 100, 100);
    list->OnFill = nullptr;
    list->InitData(2);
    Frames(1);
    EXPECT_EQ(list->ShownIndices(), Range(0, 1));
  }
  {
    // No items: no automatic layout; a refresh shows nothing.
    auto list = Make(100, 100, 100, 100);
    list->InitData(0);
    Frames(1);
    list->Refresh(true);
    EXPECT_TRUE(list->ShownIndices().empty());
    EXPECT_TRUE(fills.empty());
  }
}

// A fill that throws (a Lua error among them) spoils only its own cell: every
// failure is logged with its text, the layout places every cell, and nothing
// escapes from the frame step or from Refresh.
TEST_F(DynamicScrollViewTest, AFailingFillIsLoggedPerCellAndTheLayoutFinishes) {
  const struct {
    const char* name;
    std::function<bool(int)> throwsAt;
    bool lua;
  } cases[] = {
      {"every cell", [](int) { return true; }, false},
      {"one cell", [](int i) { return i == 3; }, false},
      {"Lua error", [](int i) { return i % 2 == 0; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Logs().Clear();
    fills.clear();
    auto list = Make(300, 500, 100, 100);  // 3 columns, 14 items all in the window
    int thrown = 0;
    list->OnFill = [&](int index, const Ref<SceneObject>& cell) {
      ++fills[index];
      cell->SetName("Cell " + std::to_string(index));
      if (!c.throwsAt(index)) return;
      ++thrown;
      if (c.lua)
        throw qel::lua::LuaError("cell.lua:3: attempt to index a nil value (local 'row')",
                                 "stack traceback:\n\tcell.lua:3: in function 'fill'");
      throw std::runtime_error("fill of " + std::to_string(index) + " broke");
    };
    list->InitData(14);
    EXPECT_NO_THROW(Frames(1));
    EXPECT_EQ(list->ShownIndices(), Range(0, 13));
    EXPECT_EQ(TotalFills(), 14);
    EXPECT_EQ(PosOf(list, 13), (Vec3{100, -400, 0}));
    const int failedCells = thrown;
    EXPECT_EQ(Logs().Count("DynamicScrollView OnFill of item"), failedCells);

    EXPECT_NO_THROW(list->Refresh(true));
    EXPECT_EQ(TotalFills(), 28);
    EXPECT_EQ(Logs().Count("DynamicScrollView OnFill of item"), 2 * failedCells);
    if (c.lua) {
      EXPECT_TRUE(Logs().Contains("DynamicScrollView OnFill of item 0: cell.lua:3: attempt to index a nil value"));
      EXPECT_TRUE(Logs().Contains("stack traceback:\n\tcell.lua:3: in function 'fill'"));
    } else if (failedCells == 1) {
      EXPECT_TRUE(Logs().Contains("DynamicScrollView OnFill of item 3: fill of 3 broke"));
    }
    // The list keeps working: scrolling shows and fills the next rows.
    list->InitData(40);
    content->anchoredPosition = {0, 1000};
    EXPECT_NO_THROW(Frames(1));
    EXPECT_TRUE(list->CellOf(39));
    Destroy(view);
    Frames(1);
  }
}

// A cell with no width of its own (stretched across the view, or a negative
// spacing eating its width) makes a vertical list of one column; a cell with
// no height makes a horizontal list of one row.
TEST_F(DynamicScrollViewTest, AStretchedCellMakesOneColumnOrOneRow) {
  const struct {
    bool vertical;
    float w, h, xSpacing, ySpacing;
  } cases[] = {
      {true, 0, 100, 0, 0},
      {true, -20, 100, 0, 0},
      {true, 40, 100, -40, 0},
      {false, 100, 0, 0, 0},
      {false, 100, -30, 0, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.vertical ? "vertical" : "horizontal") << " w " << c.w << " h " << c.h);
    Logs().Clear();
    auto list = Make(300, 300, c.w, c.h, c.vertical);
    list->xSpacing = c.xSpacing;
    list->ySpacing = c.ySpacing;
    list->InitData(3);
    Frames(1);
    EXPECT_EQ(c.vertical ? list->Columns() : list->Rows(), 1);
    ASSERT_EQ(list->ShownIndices(), Range(0, 2));
    for (int i = 0; i < 3; ++i) {
      const Vec3 expected = c.vertical ? Vec3{0, -(c.h + c.ySpacing) * static_cast<float>(i), 0}
                                       : Vec3{(c.w + c.xSpacing) * static_cast<float>(i), 0, 0};
      EXPECT_EQ(PosOf(list, i), expected) << i;
    }
    EXPECT_TRUE(Logs().Messages(LogType::Error).empty());
    Destroy(view);
    Frames(1);
  }
}

// Views so large that the column, row and window counts pin at int's maximum
// still lay out, at the start and scrolled far away (UBSan checks the sums).
TEST_F(DynamicScrollViewTest, HugeViewsPinTheirCountsWithoutOverflow) {
  const float huge = 1e30f;
  for (bool vertical : {true, false}) {
    SCOPED_TRACE(vertical ? "vertical" : "horizontal");
    auto list = Make(huge, huge, 100, 100, vertical);
    list->additionalRender = std::numeric_limits<int>::max();
    list->InitData(5);
    Frames(1);
    EXPECT_EQ(vertical ? list->Columns() : list->Rows(), std::numeric_limits<int>::max());
    EXPECT_EQ(vertical ? list->MaxRowInVerticle() : list->MaxColInHorizontal(), std::numeric_limits<int>::max());
    EXPECT_EQ(list->ShownIndices(), Range(0, 4));
    content->anchoredPosition = vertical ? Vec2{0, huge} : Vec2{-huge, 0};
    list->Refresh();
    EXPECT_TRUE(list->ShownIndices().empty());
    Destroy(view);
    Frames(1);
  }
}

TEST_F(DynamicScrollViewTest, BoundIntoTheLuaComponentTable) {
  auto list = Make(100, 100, 100, 100);
  list->InitData(1);
  Frames(1);
  auto cell = list->CellOf(0);
  ASSERT_TRUE(cell);
  auto* viewKind = ComponentTypes::Find(static_cast<int>(ComponentType::DynamicScrollView));
  auto* cellKind = ComponentTypes::Find(static_cast<int>(ComponentType::DynamicScrollViewCell));
  ASSERT_TRUE(viewKind && cellKind);
  EXPECT_TRUE(viewKind->FindOn(*view) == list);
  EXPECT_TRUE(cellKind->FindOn(*cell->GetSceneObject()) == cell);
  EXPECT_FALSE(cellKind->FindOn(*view));
}

}  // namespace
