// Layout groups and the content size fitter. Once a frame, after the frame
// hooks, each active group places its active children (those with a
// RectTransform) in its own rectangle, and a fitter sizes its object to what
// the group on that object needs. A placed child is anchored to the group's
// upper-left corner, so its anchored position reads as x to the right and y
// downward (negative) from there, at the child's pivot.
#pragma once

#include <vector>

#include "platform/engine/Ui.h"

namespace qel::engine {

struct Padding {
  int left = 0, right = 0, top = 0, bottom = 0;
  friend bool operator==(const Padding&, const Padding&) = default;
};

class LayoutGroup : public SwitchableComponent {
 public:
  Padding padding;
  TextAlignment childAlignment = TextAlignment::UpperLeft;

  // Places the children now (the frame does it anyway).
  void LayoutNow();
  // Width and height the children need, padding included.
  Vec2 PreferredSize() const;

 protected:
  struct Item {
    Ref<RectTransform> rect;
    Vec2 size;
  };
  std::vector<Item> Items() const;
  // Sets the child's anchors to the upper-left corner and its pivot's place
  // to the cell whose upper-left corner is (x, y) downward from the padding.
  static void Place(RectTransform& child, float x, float y, const Vec2& size);
  virtual Vec2 Needed(const std::vector<Item>& items) const = 0;
  virtual void Arrange(const std::vector<Item>& items, const Vec2& own) = 0;
  void OnLateFrame() override { LayoutNow(); }
  // Offset of a block of `used` inside `available` by the alignment.
  Vec2 AlignOffset(const Vec2& available, const Vec2& used) const;
};

class GridLayoutGroup : public LayoutGroup {
 public:
  enum class Corner { UpperLeft = 0, UpperRight = 1, LowerLeft = 2, LowerRight = 3 };
  enum class Axis { Horizontal = 0, Vertical = 1 };
  enum class Constraint { Flexible = 0, FixedColumnCount = 1, FixedRowCount = 2 };
  Vec2 cellSize{100, 100};
  Vec2 spacing;
  Corner startCorner = Corner::UpperLeft;
  Axis startAxis = Axis::Horizontal;
  Constraint constraint = Constraint::Flexible;
  int constraintCount = 2;

  // Columns and rows for `count` children in a rectangle of `own` size.
  std::pair<int, int> GridShape(int count, const Vec2& own) const;
  std::shared_ptr<Component> MakeCopy() const override { return CopyComponent(*this); }

 protected:
  Vec2 Needed(const std::vector<Item>& items) const override;
  void Arrange(const std::vector<Item>& items, const Vec2& own) override;
};

// A row (horizontal) or column (vertical) of children at their own sizes.
class LinearLayoutGroup : public LayoutGroup {
 public:
  float spacing = 0;
  bool reverseArrangement = false;

 protected:
  explicit LinearLayoutGroup(bool horizontal) : _horizontal(horizontal) {}
  LinearLayoutGroup(const LinearLayoutGroup&) = default;
  Vec2 Needed(const std::vector<Item>& items) const override;
  void Arrange(const std::vector<Item>& items, const Vec2& own) override;

 private:
  bool _horizontal;
};

class HorizontalLayoutGroup : public LinearLayoutGroup {
 public:
  HorizontalLayoutGroup() : LinearLayoutGroup(true) {}
  std::shared_ptr<Component> MakeCopy() const override { return CopyComponent(*this); }
};
class VerticalLayoutGroup : public LinearLayoutGroup {
 public:
  VerticalLayoutGroup() : LinearLayoutGroup(false) {}
  std::shared_ptr<Component> MakeCopy() const override { return CopyComponent(*this); }
};

// Sizes its object's RectTransform to the preferred size of the layout group
// on the same object, along each axis asked for (both sizes are the same for
// children of fixed size, so MinSize and PreferredSize agree here).
class ContentSizeFitter : public SwitchableComponent {
 public:
  enum class FitMode { Unconstrained = 0, MinSize = 1, PreferredSize = 2 };
  FitMode horizontalFit = FitMode::Unconstrained;
  FitMode verticalFit = FitMode::Unconstrained;

  void FitNow();
  std::shared_ptr<Component> MakeCopy() const override { return CopyComponent(*this); }

 protected:
  void OnLateFrame() override { FitNow(); }
};

}  // namespace qel::engine
