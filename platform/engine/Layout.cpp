/*
 * Places a group's active children inside its rectangle and, where a fitter asks for it, first
 * resizes that rectangle to what the children need. A pass gathers the children with their current
 * sizes, lets the fitter on the same object run, then hands the list and the final rectangle to
 * the subclass's Arrange, which aligns the block and writes each child through Place. Measuring
 * and arranging share the same arithmetic, GridShape for grids and Needed for rows and columns, so
 * a fitted rectangle and the placed block agree. Nothing is kept between passes; each one starts
 * again from the scene.
 */
#include "platform/engine/Layout.h"

#include <algorithm>

namespace qel::engine {

namespace {
// Sums in float: padding comes from content and may be anything.
float Horizontal(const Padding& p) { return static_cast<float>(p.left) + static_cast<float>(p.right); }
float Vertical(const Padding& p) { return static_cast<float>(p.top) + static_cast<float>(p.bottom); }
}  // namespace

std::vector<LayoutGroup::Item> LayoutGroup::Items() const {
  std::vector<Item> items;
  auto owner = GetSceneObject();
  if (!owner) return items;
  for (auto& child : owner->Children()) {
    // Destroyed and inactive children are left out here, so they take up no cell and no spacing;
    // the others close up in child order.
    if (child->IsDestroyed() || !child->ActiveSelf()) continue;
    if (auto rect = child->GetComponent<RectTransform>()) {
      const Vec2 size = rect->RectSize();
      // The size is recorded before Place touches any child, so measuring and arranging work from
      // the same numbers.
      items.push_back({rect, size});
    }
  }
  return items;
}

Vec2 LayoutGroup::PreferredSize() const {
  const Vec2 inner = Needed(Items());
  return {inner.x + Horizontal(padding),
          inner.y + Vertical(padding)};
}

void LayoutGroup::LayoutNow() {
  if (!IsActiveAndEnabled()) return;
  auto rect = GetComponent<RectTransform>();
  if (!rect) return;
  // The fitter has to run before RectSize is read below, or the children would be aligned in the
  // old rectangle. It calls back only into PreferredSize, not into this method, so the two do not
  // recurse.
  if (auto fitter = GetComponent<ContentSizeFitter>()) fitter->FitNow();
  Arrange(Items(), rect->RectSize());
}

void LayoutGroup::Place(RectTransform& child, float x, float y, const Vec2& size) {
  child.anchorMin = {0, 1};
  child.anchorMax = {0, 1};
  child.sizeDelta = size;
  // The anchored position is that of the pivot, so the pivot's share of the size is added to the
  // corner. A 100 by 50 child at (10, 20) with pivot (0.5, 0.5) lands at (60, -45); y is negated
  // because the layout counts downward.
  child.anchoredPosition = {x + size.x * child.pivot.x, -(y + size.y * (1 - child.pivot.y))};
}

Vec2 LayoutGroup::AlignOffset(const Vec2& available, const Vec2& used) const {
  // The alignment value is read as a 3 by 3 table: the remainder is the column and the quotient
  // the row. Value 5 gives fx = 1 and fy = 0.5, the right edge at middle height.
  const int a = static_cast<int>(childAlignment);
  const float fx = static_cast<float>(a % 3) * 0.5f, fy = static_cast<float>(a / 3) * 0.5f;
  // A block larger than the space gets offset 0, so it stays at the upper-left padding and
  // overflows to the right and bottom whatever the alignment.
  return {std::max(0.0f, available.x - used.x) * fx, std::max(0.0f, available.y - used.y) * fy};
}

// ---- grid ----

std::pair<int, int> GridLayoutGroup::GridShape(int count, const Vec2& own) const {
  // The zero shape stands for "no children"; both callers check for it before using the counts.
  if (count <= 0) return {0, 0};
  // Content may give zero or a negative count; at least 1 keeps the divisions below valid.
  const int fixed = std::max(1, constraintCount);
  // Rounds up without computing a + b - 1, which could overflow for a huge constraint count. Seven
  // children in 3 columns give 2 + 1 = 3 rows.
  auto ceilDiv = [](int a, int b) { return a / b + (a % b != 0 ? 1 : 0); };
  // Cells that fit along an axis, at least one; settings from content may be anything.
  auto fit = [count](float space, float cell, float gap) {
    // k cells need k * cell + (k - 1) * gap, hence the gap added on both sides of the division.
    // Space 320, cell 100 and gap 10 give 330 / 110 = 3 cells; the small addition keeps an exact
    // fit from being rounded down to 2.
    const float n = (space + gap) / (cell + gap) + 1e-3f;
    // The cast happens only when n is between 1 and count, since converting an out-of-range float
    // to int is undefined. An infinite n (cell and gap cancelling out) gives count, and NaN fails
    // both comparisons and gives 1.
    return n >= 1.0f && n < static_cast<float>(count) ? static_cast<int>(n) : (n >= static_cast<float>(count) ? count : 1);
  };
  if (constraint == Constraint::FixedColumnCount) return {fixed, ceilDiv(count, fixed)};
  if (constraint == Constraint::FixedRowCount) return {ceilDiv(count, fixed), fixed};
  // Flexible: as many cells as fit along the start axis, at least one.
  if (startAxis == Axis::Horizontal) {
    const int cols = fit(own.x - Horizontal(padding), cellSize.x, spacing.x);
    return {cols, ceilDiv(count, cols)};
  }
  const int rows = fit(own.y - Vertical(padding), cellSize.y, spacing.y);
  return {ceilDiv(count, rows), rows};
}

Vec2 GridLayoutGroup::Needed(const std::vector<Item>& items) const {
  auto rect = GetComponent<RectTransform>();
  // A flexible grid's need depends on the rectangle it has now, because that decides how many
  // cells go on a line.
  const auto [cols, rows] = GridShape(static_cast<int>(items.size()), rect ? rect->RectSize() : Vec2{});
  // Without this, an empty grid would measure minus one spacing along each axis.
  if (cols == 0) return {};
  return {cols * cellSize.x + (cols - 1) * spacing.x, rows * cellSize.y + (rows - 1) * spacing.y};
}

void GridLayoutGroup::Arrange(const std::vector<Item>& items, const Vec2& own) {
  const int n = static_cast<int>(items.size());
  const auto [cols, rows] = GridShape(n, own);
  if (n == 0) return;
  // The whole shape counts, filled or not: two children under a fixed count of 5 columns are still
  // aligned as a block five cells wide.
  const Vec2 used{cols * cellSize.x + (cols - 1) * spacing.x, rows * cellSize.y + (rows - 1) * spacing.y};
  const Vec2 available{own.x - Horizontal(padding),
                       own.y - Vertical(padding)};
  const Vec2 offset = AlignOffset(available, used);
  const bool fromRight = startCorner == Corner::UpperRight || startCorner == Corner::LowerRight;
  const bool fromBottom = startCorner == Corner::LowerLeft || startCorner == Corner::LowerRight;
  for (int i = 0; i < n; ++i) {
    // With 3 columns, child 4 goes to column 1, row 1. Filling downward with 2 rows, it goes to
    // column 2, row 0.
    int col = startAxis == Axis::Horizontal ? i % cols : i / rows;
    int row = startAxis == Axis::Horizontal ? i / cols : i % rows;
    // Mirrors within the full shape, so an incomplete line leaves its gap at the far side from the
    // start corner: with 4 children in 3 columns from the right, the last one sits in column 2 of
    // row 1.
    if (fromRight) col = cols - 1 - col;
    if (fromBottom) row = rows - 1 - row;
    Place(*items[i].rect, static_cast<float>(padding.left) + offset.x + col * (cellSize.x + spacing.x),
          static_cast<float>(padding.top) + offset.y + row * (cellSize.y + spacing.y), cellSize);
  }
}

// ---- rows and columns ----

Vec2 LinearLayoutGroup::Needed(const std::vector<Item>& items) const {
  // Sizes add up along the group's direction and only the largest counts across it. Widths 30 and
  // 50 with spacing 10 need 30 + 50 + 10 = 90.
  Vec2 need;
  for (auto& it : items) {
    if (_horizontal) {
      need.x += it.size.x;
      need.y = std::max(need.y, it.size.y);
    } else {
      need.y += it.size.y;
      need.x = std::max(need.x, it.size.x);
    }
  }
  // The empty check matters because size() is unsigned: 0 - 1 would wrap to an enormous gap count.
  const float gaps = items.empty() ? 0.0f : spacing * static_cast<float>(items.size() - 1);
  (_horizontal ? need.x : need.y) += gaps;
  return need;
}

void LinearLayoutGroup::Arrange(const std::vector<Item>& items, const Vec2& own) {
  const Vec2 available{own.x - Horizontal(padding),
                       own.y - Vertical(padding)};
  const Vec2 used = Needed(items);
  const Vec2 offset = AlignOffset(available, used);
  const int a = static_cast<int>(childAlignment);
  // Across the direction each child is aligned by itself rather than with the block, so only the
  // component of `offset` along the direction is used below.
  const float crossFraction = _horizontal ? static_cast<float>(a / 3) * 0.5f : static_cast<float>(a % 3) * 0.5f;
  float along = 0;
  const int n = static_cast<int>(items.size());
  for (int k = 0; k < n; ++k) {
    // Reversing changes only the order of the walk; the block keeps its size and its alignment.
    const Item& it = items[reverseArrangement ? n - 1 - k : k];
    if (_horizontal) {
      // Not held at zero, unlike AlignOffset: a child 140 high in 100 of space, aligned to the
      // middle, starts at -20 and sticks out equally on both sides.
      const float y = (available.y - it.size.y) * crossFraction;
      Place(*it.rect, static_cast<float>(padding.left) + offset.x + along, static_cast<float>(padding.top) + y, it.size);
      along += it.size.x + spacing;
    } else {
      const float x = (available.x - it.size.x) * crossFraction;
      Place(*it.rect, static_cast<float>(padding.left) + x, static_cast<float>(padding.top) + offset.y + along, it.size);
      along += it.size.y + spacing;
    }
  }
}

// ---- fitter ----

void ContentSizeFitter::FitNow() {
  if (!IsActiveAndEnabled()) return;
  auto rect = GetComponent<RectTransform>();
  auto group = GetComponent<LayoutGroup>();
  if (!rect || !group) return;
  // Measured once before either axis is changed, so setting the width cannot alter the height
  // applied in the same call.
  const Vec2 size = group->PreferredSize();
  if (horizontalFit != FitMode::Unconstrained) rect->SetSizeWithCurrentAnchors(RectTransform::Axis::Horizontal, size.x);
  if (verticalFit != FitMode::Unconstrained) rect->SetSizeWithCurrentAnchors(RectTransform::Axis::Vertical, size.y);
}

}  // namespace qel::engine
