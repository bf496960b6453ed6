// Headless UI kinds: they store and compute what the framework reads and
// writes (text, fill amount, click listeners); nothing is drawn. A press is
// simulated with Button::Press(), a pointer press and release with Pointer.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/engine/Camera.h"
#include "platform/engine/Math.h"
#include "platform/engine/SceneObject.h"

namespace qel::engine {

// Layout and canvas kinds. Headless: they hold what the framework sets.
class Canvas : public Component {
 public:
  enum class RenderMode { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1, WorldSpace = 2 };
  RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
  Ref<Camera> worldCamera;  // the camera of ScreenSpaceCamera
  bool overrideSorting = false;
  int sortingOrder = 0;
  std::string sortingLayerName;
};
class RectTransform : public Component {
 public:
  Vec2 anchoredPosition;
  Vec2 sizeDelta;
  Vec2 anchorMin{0.5f, 0.5f};
  Vec2 anchorMax{0.5f, 0.5f};
  Vec2 pivot{0.5f, 0.5f};
  float anchoredPositionZ = 0.0f;

  // Corner offsets of the rectangle from its anchor corners (lower-left and
  // upper-right), derived from position, size and pivot. Setting one moves
  // only that corner.
  Vec2 OffsetMin() const {
    return {anchoredPosition.x - sizeDelta.x * pivot.x, anchoredPosition.y - sizeDelta.y * pivot.y};
  }
  Vec2 OffsetMax() const {
    return {anchoredPosition.x + sizeDelta.x * (1 - pivot.x), anchoredPosition.y + sizeDelta.y * (1 - pivot.y)};
  }
  void SetOffsetMin(const Vec2& v) {
    const Vec2 d = v - OffsetMin();
    sizeDelta = sizeDelta - d;
    anchoredPosition = {anchoredPosition.x + d.x * (1 - pivot.x), anchoredPosition.y + d.y * (1 - pivot.y)};
  }
  void SetOffsetMax(const Vec2& v) {
    const Vec2 d = v - OffsetMax();
    sizeDelta = sizeDelta + d;
    anchoredPosition = {anchoredPosition.x + d.x * pivot.x, anchoredPosition.y + d.y * pivot.y};
  }

  enum class Axis { Horizontal = 0, Vertical = 1 };
  Vec3 AnchoredPosition3D() const { return {anchoredPosition.x, anchoredPosition.y, anchoredPositionZ}; }
  void SetAnchoredPosition3D(const Vec3& p) {
    anchoredPosition = {p.x, p.y};
    anchoredPositionZ = p.z;
  }
  // The rectangle's width and height: the size delta plus the anchors' share
  // of the parent's rectangle (no parent rectangle counts as size 0).
  Vec2 RectSize() const {
    Vec2 parent;
    if (auto o = GetSceneObject())
      if (auto p = o->Parent())
        if (auto pr = p->GetComponent<RectTransform>(); pr && pr.Get() != this) parent = pr->RectSize();
    return {sizeDelta.x + (anchorMax.x - anchorMin.x) * parent.x, sizeDelta.y + (anchorMax.y - anchorMin.y) * parent.y};
  }
  // Makes the rectangle `size` long along `axis`, keeping the anchors.
  void SetSizeWithCurrentAnchors(Axis axis, float size) {
    const Vec2 full = RectSize();
    if (axis == Axis::Horizontal)
      sizeDelta.x += size - full.x;
    else
      sizeDelta.y += size - full.y;
  }
};
class CanvasScaler : public Component {};
class GraphicRaycaster : public Component {};
class CanvasGroup : public Component {
 public:
  float alpha = 1.0f;
  bool interactable = true;
  bool blocksRaycasts = true;
};
class Animator : public Component {};
class AudioSource : public Component {};
class GridLayoutGroup : public Component {};
class HorizontalLayoutGroup : public Component {};
class VerticalLayoutGroup : public Component {};
class ContentSizeFitter : public Component {};
class ToggleGroup : public Component {};

// Base of every UI graphic.
class Graphic : public Component {
 public:
  Color color;
  bool raycastTarget = true;
};
class MaskableGraphic : public Graphic {};

class RawImage : public MaskableGraphic {
 public:
  std::string texture;
};
class InputField : public Component {
 public:
  std::string text;
};
class ScrollRect : public Component {
 public:
  Vec2 normalizedPosition;
  Ref<RectTransform> content;  // the scrolled rectangle
  bool horizontal = true;
  bool vertical = true;
  Vec2 velocity;  // inertial motion in progress

 protected:
  // Switching the view off drops any drag or inertial motion.
  void OnDisabled() override { velocity = {}; }
};
class Scrollbar : public Component {
 public:
  float value = 0.0f;
};
class Toggle : public Component {
 public:
  bool isOn = false;
};
class Slider : public Component {
 public:
  float value = 0.0f;
};

class Text : public MaskableGraphic {
 public:
  const std::string& GetText() const { return _text; }
  void SetText(std::string t) { _text = std::move(t); }
  int fontSize = 14;

 private:
  std::string _text;
};

class Image : public MaskableGraphic {
 public:
  float FillAmount() const { return _fill; }
  // Kept in [0, 1] like a real fill; NaN counts as 0.
  void SetFillAmount(float f) { _fill = (f > 1.0f) ? 1.0f : (f >= 0.0f ? f : 0.0f); }
  std::string sprite;

 private:
  float _fill = 1.0f;
};

class Button : public Component {
 public:
  using Listener = std::function<void()>;
  int AddListener(Listener l);
  void RemoveListener(int id);
  void RemoveAllListeners();
  int ListenerCount() const { return static_cast<int>(_listeners.size()); }
  bool interactable = true;
  // The player's press: runs the listeners in order when the button is
  // interactable, active and enabled. A throwing listener is logged and the
  // others still run. Returns whether the press was taken.
  bool Press();

 private:
  std::vector<std::pair<int, Listener>> _listeners;
  int _nextId = 1;
};

// A click event components offer of their own: any number of parameterless
// listeners, run in order; a throwing listener is logged and the others run.
class ClickEvent {
 public:
  using Listener = std::function<void()>;
  int AddListener(Listener l);
  void RemoveListener(int id);
  void RemoveAllListeners();
  int ListenerCount() const { return static_cast<int>(_listeners.size()); }
  void Invoke();

 private:
  std::vector<std::pair<int, Listener>> _listeners;
  int _nextId = 1;
};

// Pointer press and release on an object. A component that wants them derives
// from PointerHandler as well; Pointer::Down/Up deliver to each active and
// enabled one on the object. Independent of Button::Press(), which stays the
// click: Pointer::Click() does down, up, then the press of the object's button.
struct PointerEvent {
  Vec2 position;
  int pointerId = 0;
};
class PointerHandler {
 public:
  virtual ~PointerHandler() = default;
  virtual void OnPointerDown(const PointerEvent&) {}
  virtual void OnPointerUp(const PointerEvent&) {}
};
class Pointer {
 public:
  // Each returns how many handlers were reached.
  static int Down(const Ref<SceneObject>& target, const PointerEvent& e = {});
  static int Up(const Ref<SceneObject>& target, const PointerEvent& e = {});
  // Down, up, then Button::Press() of the first button on the object; returns
  // whether the press was taken.
  static bool Click(const Ref<SceneObject>& target, const PointerEvent& e = {});
};

}  // namespace qel::engine
