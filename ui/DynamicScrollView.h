// A grid list for long lists of equally sized items inside a scroll view: only
// the items near the visible window have cells (copies of a cell template),
// the rest are pooled out of sight and reused. Items are indices; `OnFill`
// fills a cell whenever it starts showing an index; a fill that throws is
// logged and the layout goes on with the other cells. Cells are never destroyed
// by the list, and the layout is redone only after the content moved more
// than 10 units along the scroll axis.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/engine/Math.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/Template.h"
#include "platform/engine/Ui.h"

namespace qel {

// Sits on the cell template; the list gives it the copy's rectangle.
class DynamicScrollViewCell : public engine::Component {
 public:
  void SetRectTrans(const engine::Ref<engine::RectTransform>& rectTrans_) { rectTrans = rectTrans_; }
  void UpdatePosition(const engine::Vec3& anchorPosition3D);
  const engine::Ref<engine::RectTransform>& GetRectTrans() const { return rectTrans; }

 private:
  engine::Ref<engine::RectTransform> rectTrans;
};

class DynamicScrollView : public engine::Component {
 public:
  using FillCallback = std::function<void(int, const engine::Ref<engine::SceneObject>&)>;

  // Where an idle cell waits, far outside any view.
  static constexpr float kParkedX = 20000.0f;
  // Content movement along the scroll axis that triggers a new layout.
  static constexpr float kMoveThreshold = 10.0f;

  // The cell template: its root carries a "RectTransform" and a
  // "DynamicScrollViewCell".
  std::shared_ptr<const engine::Template> prefab;
  float itemWidth = 0;
  float itemHeight = 0;
  float ySpacing = 0;
  float xSpacing = 0;
  float xStartOffset = 0;
  bool alignCenter = false;
  int AddWidth = 0;
  int additionalRender = 2;
  FillCallback OnFill = NoFill();

  // Binds both kinds into the Lua host's component table and registers them
  // (and the rectangle kind, when nobody has) as template kinds. Idempotent;
  // also runs when this module is linked in.
  static void RegisterKinds();

  void InitData(int count, bool toPosZero = true);
  void Refresh(bool dataChanged = false);
  void ScrollTo(int index);
  void ScrollToWithDuration(int index, float duration);
  void ScrollTo(engine::Vec2 anchorPos, float duration = 0);

  // Read-outs of the current grid, for callers and checks.
  bool IsVertical() const;
  int Columns() const { return col; }
  int Rows() const { return row; }
  int MaxRowInVerticle() const { return maxRowInVerticle; }
  int MaxColInHorizontal() const { return maxColInHorizontal; }
  float AlignCenterOfXOffset() const { return alignCenterOfXOffset; }
  float MinContentY() const { return minContentY; }
  float MaxContentY() const { return maxContentY; }
  float MinContentX() const { return minContentX; }
  float MaxContentX() const { return maxContentX; }
  int DataCount() const { return dataCount; }
  // The cell showing `index`, or null.
  engine::Ref<DynamicScrollViewCell> CellOf(int index) const;
  // Shown indices, ascending.
  std::vector<int> ShownIndices() const;
  int PooledCount() const { return static_cast<int>(pool.size()); }

 protected:
  void OnCreated() override;
  void OnFrame() override;

 private:
  static const FillCallback& NoFill();
  void FindParts();
  // The step along the scroll axis is positive, so the list has a layout.
  bool HasScrollStep() const;
  void _Refresh(bool dataChanged);
  void LayoutVertical(bool dataChanged);
  void LayoutHorizontal(bool dataChanged);
  void RecycleOutside(std::int64_t first, std::int64_t last);
  void Show(int index, const engine::Vec3& position, bool dataChanged);
  void Recycle(int index);
  void Fill(int index, const engine::Ref<DynamicScrollViewCell>& cell);
  engine::Ref<DynamicScrollViewCell> MakeCell();
  void MoveContent(const engine::Vec3& target, float duration);

  float alignCenterOfXOffset = 0;
  engine::Ref<engine::ScrollRect> scrollRect;
  engine::Ref<engine::RectTransform> contentRectTrans;
  bool isDirty = false;
  engine::Vec3 lastRectTransAnchorPos;
  int dataCount = 0;
  std::map<int, engine::Ref<DynamicScrollViewCell>> renderedItemIndexDict;
  std::vector<int> tmpCacheIdList;
  float scrollViewWidth = 0;
  float scrollViewHeight = 0;
  std::deque<engine::Ref<DynamicScrollViewCell>> pool;
  engine::Ref<engine::RectTransform> scrollViewRectTrans;
  int col = 1;
  int row = 1;
  int maxRowInVerticle = 0;
  int maxColInHorizontal = 0;
  float minContentY = 0, maxContentY = 0;
  float currStartRenderY = 0, currEndRenderY = 0;
  float minContentX = 0, maxContentX = 0;
  float currStartRenderX = 0, currEndRenderX = 0;
};

}  // namespace qel
