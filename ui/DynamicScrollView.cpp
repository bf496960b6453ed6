/*
 * Moves a small set of cells along a long list as its content scrolls. InitData measures the
 * template, works out the grid and scroll limits and takes back the shown cells, but places
 * nothing itself. The next OnFrame or Refresh reaches _Refresh, which picks the index range near
 * the view, recycles the cells outside it and has Show place and fill the missing ones. A cell is
 * held either in renderedItemIndexDict under its index or in the pool, and isDirty decides whether
 * a layout runs. InitData must run again after a change of item size, spacing or count.
 */
#include "ui/DynamicScrollView.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "host/ComponentType.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Tween.h"
#include "ui/CallbackFailure.h"

namespace qel {

namespace e = qel::engine;

namespace {

// Float to int toward zero; values outside int's range (and NaN, as 0) are
// pinned instead of being undefined.
int Trunc(float v) {
  if (!(v == v)) return 0;
  // The int maximum rounds up to 2147483648 as a float, so >= is needed: that value itself no
  // longer fits an int.
  if (v >= static_cast<float>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (v <= static_cast<float>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

// v + 1 without passing int's maximum (Trunc pins huge counts there).
int PlusOne(int v) { return v == std::numeric_limits<int>::max() ? v : v + 1; }

// a * b pinned to the int64 range instead of overflowing.
std::int64_t MulPinned(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (!__builtin_mul_overflow(a, b, &out)) return out;
  // On overflow the signs of the factors tell which end of the range the true product lies beyond.
  return (a < 0) != (b < 0) ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

// Whole groups of `per` needed for `count` items.
int Groups(int count, int per) { return count / per + (count % per != 0 ? 1 : 0); }

const bool kindsRegistered = [] {
  DynamicScrollView::RegisterKinds();
  return true;
}();

}  // namespace

void DynamicScrollView::RegisterKinds() {
  (void)kindsRegistered;
  ComponentTypes::Bind<DynamicScrollView>(ComponentType::DynamicScrollView);
  ComponentTypes::Bind<DynamicScrollViewCell>(ComponentType::DynamicScrollViewCell);
  if (!e::ComponentKinds::IsRegistered("RectTransform"))
    e::ComponentKinds::Register<e::RectTransform>(
        "RectTransform", {e::TemplateMember("anchoredPosition", &e::RectTransform::anchoredPosition),
                          e::TemplateMember("sizeDelta", &e::RectTransform::sizeDelta),
                          e::TemplateMember("anchorMin", &e::RectTransform::anchorMin),
                          e::TemplateMember("anchorMax", &e::RectTransform::anchorMax),
                          e::TemplateMember("pivot", &e::RectTransform::pivot)});
  if (!e::ComponentKinds::IsRegistered("DynamicScrollViewCell"))
    e::ComponentKinds::Register<DynamicScrollViewCell>("DynamicScrollViewCell", {});
}

void DynamicScrollViewCell::UpdatePosition(const e::Vec3& anchorPosition3D) {
  if (rectTrans) rectTrans->SetAnchoredPosition3D(anchorPosition3D);
}

const DynamicScrollView::FillCallback& DynamicScrollView::NoFill() {
  static const FillCallback none = [](int, const e::Ref<e::SceneObject>&) {};
  return none;
}

void DynamicScrollView::OnCreated() { FindParts(); }

void DynamicScrollView::FindParts() {
  scrollRect = GetComponent<e::ScrollRect>();
  contentRectTrans = scrollRect ? scrollRect->content : e::Ref<e::RectTransform>();
  scrollViewRectTrans = GetComponent<e::RectTransform>();
}

// Without a scroll rectangle the list counts as horizontal.
bool DynamicScrollView::IsVertical() const { return scrollRect && scrollRect->vertical; }

bool DynamicScrollView::HasScrollStep() const {
  return IsVertical() ? itemHeight + ySpacing > 0 : itemWidth + xSpacing > 0;
}

void DynamicScrollView::InitData(int count, bool toPosZero) {
  // A scroll view put together after this component keeps working.
  if (!scrollRect || !contentRectTrans || !scrollViewRectTrans) FindParts();
  if (!scrollRect || !contentRectTrans || !scrollViewRectTrans) {
    e::Log::Error("DynamicScrollView needs a scroll view with a content rectangle on its own object");
    return;
  }

  // The template's own size; a template without one keeps the set size.
  bool sized = false;
  if (prefab) {
    for (auto& c : prefab->Root().components) {
      if (c.kind != "RectTransform") continue;
      sized = true;
      for (auto& [name, value] : c.fields) {
        if (name != "sizeDelta") continue;
        e::Vec2 size;
        std::string why;
        // The size is read from the template's stored fields, so no copy has to be built to
        // measure it. A value that cannot be read leaves the item size as it was set.
        if (e::TemplateFieldReader<e::Vec2>::Read(value, e::TemplateRefs{}, size, why)) {
          itemWidth = size.x;
          itemHeight = size.y;
        }
      }
    }
  }
  // Also logged when there is no template at all; the grid is still worked out from the set size.
  if (!sized) e::Log::Error("DynamicScrollView: the cell template has no RectTransform");

  const e::Vec2 view = scrollViewRectTrans->RectSize();
  scrollViewWidth = view.x;
  scrollViewHeight = view.y;
  const float W = scrollViewWidth, H = scrollViewHeight;
  dataCount = count;
  isDirty = true;

  const float stepX = itemWidth + xSpacing, stepY = itemHeight + ySpacing;
  if (!HasScrollStep()) {
    // The list would need infinitely many rows (columns) along its axis.
    e::Log::Error(IsVertical() ? "DynamicScrollView: item height plus spacing must be more than 0 in a vertical "
                                 "list; no item is shown"
                               : "DynamicScrollView: item width plus spacing must be more than 0 in a horizontal "
                                 "list; no item is shown");
    // A count of 0 also keeps OnFrame from attempting a layout.
    dataCount = 0;
  } else if (IsVertical()) {
    // A cell stretched across the view (no width of its own) makes one column.
    col = stepX > 0 ? PlusOne(std::max(Trunc((W - itemWidth) / stepX), 0)) : 1;
    // Centring shifts each row by half of the unused width. With a view 350 wide, items 100 wide
    // and spacing 10, the step is 110 and trunc(250 / 110) + 1 gives 3 columns. They take 320, so
    // 30 is left and the offset is 15.
    if (alignCenter) {
      const float leftover = W - (xSpacing * static_cast<float>(col - 1) + itemWidth * static_cast<float>(col));
      if (leftover >= 0)
        alignCenterOfXOffset = leftover * 0.5f;
      else
        e::Log::Error("逻辑错误，Item列占用已经超过ScrollView宽度");
    }
    const int rows = Groups(std::max(count, 0), col);
    // Spacing lies only between rows, so one is taken off the end: 7 items in 3 columns need 3
    // rows, and with a step of 60 and spacing 10 the content is 180 - 10 = 170 high.
    const float contentHeight = stepY * static_cast<float>(rows) - ySpacing;
    contentRectTrans->SetSizeWithCurrentAnchors(e::RectTransform::Axis::Vertical, contentHeight);
    contentRectTrans->SetSizeWithCurrentAnchors(e::RectTransform::Axis::Horizontal, W);
    minContentY = 0;
    maxContentY = contentHeight - H;
    // One row is added for the part that whole steps leave uncovered: a view 100 high with a step
    // of 60 gives 1 + 1 = 2.
    maxRowInVerticle = PlusOne(Trunc(H / stepY));
  } else {
    // The mirror of the vertical case: items run down a column first, so the view's height fixes
    // the number of rows and the item count fixes the number of columns.
    row = stepY > 0 ? PlusOne(std::max(Trunc((H - itemHeight) / stepY), 0)) : 1;
    const int columns = Groups(std::max(count, 0), row);
    const float contentWidth =
        xStartOffset + (stepX * static_cast<float>(columns) - xSpacing) + static_cast<float>(AddWidth);
    // xStartOffset leaves room before the first column and AddWidth after the last: offset 20, 4
    // columns with step 110 and spacing 10, and AddWidth 30 give 20 + 430 + 30 = 480.
    contentRectTrans->SetSizeWithCurrentAnchors(e::RectTransform::Axis::Horizontal, contentWidth);
    contentRectTrans->SetSizeWithCurrentAnchors(e::RectTransform::Axis::Vertical, H);
    minContentX = 0;
    maxContentX = contentWidth - W;
    maxColInHorizontal = PlusOne(Trunc(W / stepX));
  }

  // Every visible item is filled again at the next layout.
  std::vector<int> shown = ShownIndices();
  // Walks a copy of the indices, because Recycle erases from the map. Emptying the map matters
  // when the grid changes: Show leaves an index that is already shown at its old position.
  for (int index : shown) Recycle(index);

  if (toPosZero) {
    scrollRect->SetEnabled(false);
    scrollRect->SetEnabled(true);
    contentRectTrans->SetAnchoredPosition3D({0, 0, 0});
  }
}

void DynamicScrollView::OnFrame() {
  if (dataCount <= 0 || !contentRectTrans) return;
  const e::Vec3 pos = contentRectTrans->AnchoredPosition3D();
  // Measured from the position stored at the last trigger, not from the last frame, so slow
  // scrolling adds up: three frames of 4 units reach 12 and cause a layout on the third.
  const float moved = IsVertical() ? pos.y - lastRectTransAnchorPos.y : pos.x - lastRectTransAnchorPos.x;
  if (std::fabs(moved) > kMoveThreshold) {
    lastRectTransAnchorPos = pos;
    isDirty = true;
  }
  _Refresh(false);
}

// Lays out at once instead of waiting for the next frame. With dataChanged set, cells that stay in
// view are filled again; without it only newly placed cells are.
void DynamicScrollView::Refresh(bool dataChanged) {
  isDirty = true;
  _Refresh(dataChanged);
}

void DynamicScrollView::_Refresh(bool dataChanged) {
  if (!isDirty) return;
  // Cleared before the layout, so an InitData called from a fill callback leaves the flag set for
  // a later layout instead of having it wiped at the end.
  isDirty = false;
  if (!contentRectTrans) return;
  tmpCacheIdList.clear();
  if (!HasScrollStep()) {
    // No grid: nothing can be shown.
    RecycleOutside(0, -1);
  } else if (IsVertical()) {
    LayoutVertical(dataChanged);
  } else {
    LayoutHorizontal(dataChanged);
  }
  for (int index : tmpCacheIdList) Recycle(index);
  tmpCacheIdList.clear();
}

void DynamicScrollView::RecycleOutside(std::int64_t first, std::int64_t last) {
  // Indices are gathered first because erasing inside this loop would invalidate its iterator.
  // Both ends of the range belong to it, so the range 0 to -1 holds nothing and every cell is
  // recycled.
  for (auto& [index, cell] : renderedItemIndexDict)
    if (index < first || index > last) tmpCacheIdList.push_back(index);
  for (int index : tmpCacheIdList) Recycle(index);
  tmpCacheIdList.clear();
}

void DynamicScrollView::LayoutVertical(bool dataChanged) {
  const float d = contentRectTrans->anchoredPosition.y;
  currStartRenderY = d;
  currEndRenderY = d + scrollViewHeight;
  const float stepX = itemWidth + xSpacing, stepY = itemHeight + ySpacing;
  // Keeps one row above the first visible one, and treats content pulled below 0 as being at 0. At
  // position 200 with a step of 60, trunc(3.33) - 1 gives row 2.
  const std::int64_t firstRow = std::max(Trunc(std::max(d, 0.0f) / stepY) - 1, 0);
  const std::int64_t first = firstRow * col;
  // Continuing with 3 columns, 2 rows per view and additionalRender 2, the last index is 3 * (2 +
  // 2 + 2 + 1) - 1 = 20, so indices 6 to 20 are wanted. The sum is done in 64 bits because the row
  // count may be pinned at int's maximum.
  const std::int64_t last =
      MulPinned(col, firstRow + maxRowInVerticle + additionalRender + std::int64_t{1}) - 1;
  // Must come before the Show loop, so that cells leaving the range are in the pool for the new
  // indices and fewer copies are made.
  RecycleOutside(first, last);
  if (last < first) return;
  // Cut to the data, which also guarantees that each index below fits an int.
  const std::int64_t end = std::min<std::int64_t>(last, static_cast<std::int64_t>(dataCount) - 1);
  for (std::int64_t i = first; i <= end; ++i) {
    const int index = static_cast<int>(i);
    const int column = index % col;
    float x = column == 0 ? 0.0f : stepX * static_cast<float>(column);
    if (alignCenter) x += alignCenterOfXOffset;
    // Rows run downward, so y is negative: index 7 in 3 columns is row 2, column 1, which gives x
    // 110 plus any centring offset, and y -120.
    const float y = -stepY * static_cast<float>(index / col);
    Show(index, {x, y, 0}, dataChanged);
  }
}

void DynamicScrollView::LayoutHorizontal(bool dataChanged) {
  const float x0 = contentRectTrans->anchoredPosition.x;
  // Scrolling forward moves the content left, so its x is negated to get a distance that grows
  // from 0.
  currStartRenderX = -x0;
  currEndRenderX = -x0 + scrollViewWidth;
  const float stepX = itemWidth + xSpacing, stepY = itemHeight + ySpacing;
  const std::int64_t firstCol = std::max(Trunc(std::max(-x0, 0.0f) / stepX) - 1, 0);
  const std::int64_t first = firstCol * row;
  // The range spans maxColInHorizontal + 2 columns from firstCol: with 2 rows, firstCol 1 and 4
  // columns per view it ends at 2 * 7 - 1 = 13.
  const std::int64_t last = MulPinned(row, firstCol + maxColInHorizontal + std::int64_t{2}) - 1;
  RecycleOutside(first, last);
  if (last < first) return;
  const std::int64_t end = std::min<std::int64_t>(last, static_cast<std::int64_t>(dataCount) - 1);
  for (std::int64_t i = first; i <= end; ++i) {
    const int index = static_cast<int>(i);
    const float x = xStartOffset + stepX * static_cast<float>(index / row);
    const int rowOf = index % row;
    const float y = rowOf == 0 ? 0.0f : -stepY * static_cast<float>(rowOf);
    Show(index, {x, y, 0}, dataChanged);
  }
}

e::Ref<DynamicScrollViewCell> DynamicScrollView::MakeCell() {
  if (!prefab) {
    e::Log::Error("DynamicScrollView has no cell template");
    return {};
  }
  auto copy = prefab->Instantiate();
  if (!copy) return {};  // the template logged why
  auto cell = copy->GetComponent<DynamicScrollViewCell>();
  auto rect = copy->GetComponent<e::RectTransform>();
  if (!cell || !rect) {
    e::Log::Error("DynamicScrollView: the cell template needs a RectTransform and a DynamicScrollViewCell");
    // A copy lacking either part is removed again, and the null result makes Show leave the index
    // unshown, to be tried again at a later layout.
    e::Engine::Instance().DestroyImmediate(copy);
    return {};
  }
  copy->SetParent(contentRectTrans->GetSceneObject(), true);
  copy->GetTransform().localScale = {1, 1, 1};
  // Has to precede the first UpdatePosition, which does nothing without a rectangle.
  cell->SetRectTrans(rect);
  copy->SetActive(true);
  return cell;
}

void DynamicScrollView::Show(int index, const e::Vec3& position, bool dataChanged) {
  if (auto it = renderedItemIndexDict.find(index); it != renderedItemIndexDict.end()) {
    if (it->second) {
      if (dataChanged) Fill(index, it->second);
      return;
    }
    renderedItemIndexDict.erase(it);  // its cell went with its object
  }
  e::Ref<DynamicScrollViewCell> cell;
  // Pooled cells that were destroyed meanwhile test as null and are dropped here, until a live one
  // turns up or the pool is empty.
  while (!cell && !pool.empty()) {
    cell = pool.front();
    pool.pop_front();
  }
  if (!cell) cell = MakeCell();
  if (!cell) return;
  // Recorded before the fill, so CellOf already finds the cell from inside the callback.
  renderedItemIndexDict[index] = cell;
  cell->UpdatePosition(position);
  Fill(index, cell);
}

void DynamicScrollView::Fill(int index, const e::Ref<DynamicScrollViewCell>& cell) {
  if (!OnFill) return;
  // The game code may assign a new callback from inside this one.
  auto fill = OnFill;
  // A failing fill (a Lua error arrives as an exception carrying its
  // traceback) spoils its own cell only: the layout goes on with the others.
  try {
    fill(index, cell->GetSceneObject());
  } catch (...) {
    LogCallbackFailure("DynamicScrollView OnFill of item " + std::to_string(index));
  }
}

void DynamicScrollView::Recycle(int index) {
  auto it = renderedItemIndexDict.find(index);
  if (it == renderedItemIndexDict.end()) return;
  auto cell = it->second;
  renderedItemIndexDict.erase(it);
  if (!cell) return;
  // The cell stays active and is only moved away; reuse costs a position change and a fill.
  cell->UpdatePosition({kParkedX, 0, 0});
  pool.push_back(cell);
}

void DynamicScrollView::ScrollTo(int index) { ScrollToWithDuration(index, 0); }

void DynamicScrollView::ScrollToWithDuration(int index, float duration) {
  if (!contentRectTrans) return;
  if (IsVertical()) {
    const float step = itemHeight + ySpacing;
    const float p = step * static_cast<float>(index / std::max(col, 1));
    // An item wholly inside the window is left alone. The window is the one recorded by the last
    // layout, so it can trail the content by a small movement.
    if (currStartRenderY <= p && p <= currEndRenderY - step) return;
    // Aims the item's start at the middle of the view, then pins to the scroll limits: row 10 with
    // a step of 60 starts at 600, and a view 100 high gives 550.
    float target = p - 0.5f * scrollViewHeight;
    if (target < minContentY)
      target = minContentY;
    else if (target > maxContentY)
      target = maxContentY;
    MoveContent({0, target, 0}, duration);
  } else {
    const float step = itemWidth + xSpacing;
    const float p = step * static_cast<float>(index / std::max(row, 1));
    if (currStartRenderX <= p && p <= currEndRenderX - step) return;
    float target = p - 0.5f * scrollViewWidth;
    if (target < minContentX)
      target = minContentX;
    else if (target > maxContentX)
      target = maxContentX;
    // Negated back, since the content's x runs opposite to the scroll distance.
    MoveContent({-target, 0, 0}, duration);
  }
}

void DynamicScrollView::MoveContent(const e::Vec3& target, float duration) {
  e::Tween::MoveAnchored3D(contentRectTrans, target, duration);
}

void DynamicScrollView::ScrollTo(e::Vec2 anchorPos, float duration) {
  if (!contentRectTrans) return;
  // Only y is held to the scroll limits; x is used as given.
  float y = anchorPos.y;
  if (y < minContentY)
    y = minContentY;
  else if (y > maxContentY)
    y = maxContentY;
  const e::Vec2 target{anchorPos.x, y};
  if (duration > 0)
    e::Tween::MoveAnchored(contentRectTrans, target, duration);
  else
    contentRectTrans->anchoredPosition = target;
}

e::Ref<DynamicScrollViewCell> DynamicScrollView::CellOf(int index) const {
  auto it = renderedItemIndexDict.find(index);
  return it == renderedItemIndexDict.end() ? e::Ref<DynamicScrollViewCell>() : it->second;
}

std::vector<int> DynamicScrollView::ShownIndices() const {
  std::vector<int> out;
  out.reserve(renderedItemIndexDict.size());
  // The map is ordered by index, which makes the result ascending. An entry whose cell was
  // destroyed is still listed until a layout replaces or recycles it.
  for (auto& [index, cell] : renderedItemIndexDict) out.push_back(index);
  return out;
}

}  // namespace qel
