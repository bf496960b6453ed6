// Headless UI kinds: they store and compute what the framework reads and
// writes (rect geometry, text, colours, fill amount, values and their events);
// nothing is drawn. A press is simulated with Button::Press(), a pointer press
// and release with Pointer. Every UI event runs its listeners in order; a
// listener that throws is logged with its text and the others still run.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/Camera.h"
#include "platform/engine/Log.h"
#include "platform/engine/Math.h"
#include "platform/engine/SceneObject.h"

namespace qel::engine {

// An event with any number of listeners taking `A...`, run in order of adding.
// A listener added or removed while the event runs takes effect next time.
template <class... A>
class UiEvent {
 public:
  using Listener = std::function<void(A...)>;
  explicit UiEvent(const char* what = "UI event") : _what(what) {}

  int AddListener(Listener l) {
    int id = _nextId++;
    _listeners.emplace_back(id, std::move(l));
    return id;
  }
  void RemoveListener(int id) {
    std::erase_if(_listeners, [id](auto& p) { return p.first == id; });
  }
  void RemoveAllListeners() { _listeners.clear(); }
  int ListenerCount() const { return static_cast<int>(_listeners.size()); }
  void Invoke(A... args) {
    auto listeners = _listeners;  // a listener may change the list
    for (auto& entry : listeners) {
      try {
        if (entry.second) entry.second(args...);
      } catch (...) {
        Log::CurrentException(std::string("Uncaught exception in ") + _what + " listener");
      }
    }
  }

 private:
  std::vector<std::pair<int, Listener>> _listeners;
  int _nextId = 1;
  const char* _what;
};

// A click event components offer of their own: parameterless listeners.
class ClickEvent : public UiEvent<> {
 public:
  ClickEvent() : UiEvent<>("click") {}
};

// Where a text or a group's children sit in their rectangle; the number is
// row * 3 + column, rows from the top.
enum class TextAlignment {
  UpperLeft = 0,
  UpperCenter = 1,
  UpperRight = 2,
  MiddleLeft = 3,
  MiddleCenter = 4,
  MiddleRight = 5,
  LowerLeft = 6,
  LowerCenter = 7,
  LowerRight = 8,
};

class Canvas : public SwitchableComponent {
 public:
  enum class RenderMode { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1, WorldSpace = 2 };
  RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
  Ref<Camera> worldCamera;  // the camera of ScreenSpaceCamera
  bool overrideSorting = false;
  int sortingOrder = 0;
  std::string sortingLayerName;
  std::shared_ptr<Component> MakeCopy() const override { return CopyComponent(*this); }
};

// The rectangle of a UI object, placed against its parent's rectangle: the
// anchors are fractions of the parent's rectangle, the pivot a fraction of its
// own, the anchored position the pivot's offset from the anchors' reference
// point, and the size delta what the rectangle adds to the anchors' span.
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
  // The rectangle in its own space: the pivot is the origin.
  Rect GetRect() const {
    const Vec2 size = RectSize();
    return {-pivot.x * size.x, -pivot.y * size.y, size.x, size.y};
  }
  // Makes the rectangle `size` long along `axis`, keeping the anchors.
  void SetSizeWithCurrentAnchors(Axis axis, float size) {
    const Vec2 full = RectSize();
    if (axis == Axis::Horizontal)
      sizeDelta.x += size - full.x;
    else
      sizeDelta.y += size - full.y;
  }
  std::shared_ptr<Component> MakeCopy() const override { return CopyComponent(*this); }
};

class CanvasScaler : public SwitchableComponent {
 public:
  Vec2 referenceResolution{800, 600};
  float matchWidthOrHeight = 0.0f;
  std::shared_ptr<Component> MakeCopy() const override { return CopyComponent(*this); }
};
class GraphicRaycaster : public SwitchableComponent {
 public:
  std::shared_ptr<Component> MakeCopy() const override { return CopyComponent(*this); }
};
class CanvasGroup : public Component {
 public:
  float alpha = 1.0f;
  bool interactable = true;
  bool blocksRaycasts = true;
  std::shared_ptr<Component> MakeCopy() const override { return CopyComponent(*this); }
};
class AudioSource : public SwitchableComponent {};
class ToggleGroup : public SwitchableComponent {
 public:
  bool allowSwitchOff = false;
  std::shared_ptr<Component> MakeCopy() const override { return CopyComponent(*this); }
};

// Base of every UI graphic.
class Graphic : public SwitchableComponent {
 public:
  Color color;
  bool raycastTarget = true;
  std::shared_ptr<Component> MakeCopy() const override { return CopyComponent(*this); }
};
class MaskableGraphic : public Graphic {
 public:
  bool maskable = true;
  std::shared_ptr<Component> MakeCopy() const override { return CopyComponent(*this); }
};

class RawImage : public MaskableGraphic {
 public:
  std::string texture;
  Rect uvRect{0, 0, 1, 1};
  std::shared_ptr<Component> MakeCopy() const override { return CopyComponent(*this); }
};

// A one-line text input. Setting the text (from code or the player) runs the
// changed event when it differs; EndEdit() is the player leaving the field.
class InputField : public SwitchableComponent {
 public:
  std::string text;
  bool interactable = true;
  UiEvent<std::string> onValueChanged{"input changed"};
  UiEvent<std::string> onEndEdit{"input edit-ended"};

  const std::string& GetText() const { return text; }
  void SetText(std::string t) {
    if (t == text) return;
    text = std::move(t);
    onValueChanged.Invoke(text);
  }
  void EndEdit() { onEndEdit.Invoke(text); }
  void ReleaseCallbacks() override { onValueChanged.RemoveAllListeners(); onEndEdit.RemoveAllListeners(); }
  std::shared_ptr<Component> MakeCopy() const override { return CopyComponent(*this); }
};

class ScrollRect : public SwitchableComponent {
 public:
  Vec2 normalizedPosition;
  Ref<RectTransform> content;  // the scrolled rectangle
  bool horizontal = true;
  bool vertical = true;
  Vec2 velocity;  // inertial motion in progress
  UiEvent<Vec2> onValueChanged{"scroll changed"};

  // Each axis kept in 0..1; runs the changed event when the position moves.
  void SetNormalizedPosition(const Vec2& p) {
    const Vec2 clamped{MathFunctions::Clamp01(p.x), MathFunctions::Clamp01(p.y)};
    if (clamped == normalizedPosition) return;
    normalizedPosition = clamped;
    onValueChanged.Invoke(normalizedPosition);
  }
  void StopMovement() { velocity = {}; }
  void ReleaseCallbacks() override { onValueChanged.RemoveAllListeners(); }
  std::shared_ptr<Component> MakeCopy() const override { return CopyComponent(*this); }

 protected:
  // Switching the view off drops any drag or inertial motion.
  void OnDisabled() override { velocity = {}; }
};
class Scrollbar : public SwitchableComponent {
 public:
  float value = 0.0f;
  float size = 0.2f;
  std::shared_ptr<Component> MakeCopy() const override { return CopyComponent(*this); }
};
class Toggle : public SwitchableComponent {
 public:
  bool isOn = false;
  bool interactable = true;
  UiEvent<bool> onValueChanged{"toggle changed"};

  bool IsOn() const { return isOn; }
  // Runs the changed event when the state changes.
  void SetIsOn(bool on) {
    if (on == isOn) return;
    isOn = on;
    onValueChanged.Invoke(isOn);
  }
  void ReleaseCallbacks() override { onValueChanged.RemoveAllListeners(); }
  std::shared_ptr<Component> MakeCopy() const override { return CopyComponent(*this); }
};
// A value in minValue..maxValue (whole numbers when asked); setting it runs
// the changed event when the stored value changes.
class Slider : public SwitchableComponent {
 public:
  float value = 0.0f;
  float minValue = 0.0f;
  float maxValue = 1.0f;
  bool wholeNumbers = false;
  bool interactable = true;
  UiEvent<float> onValueChanged{"slider changed"};

  float Value() const { return value; }
  void SetValue(float v) {
    const float lo = std::fmin(minValue, maxValue), hi = std::fmax(minValue, maxValue);
    v = v != v ? lo : MathFunctions::Clamp(v, lo, hi);
    if (wholeNumbers) v = std::round(v);
    if (v == value) return;
    value = v;
    onValueChanged.Invoke(value);
  }
  float NormalizedValue() const { return MathFunctions::InverseLerp(minValue, maxValue, value); }
  void SetNormalizedValue(float t) { SetValue(MathFunctions::LerpUnclamped(minValue, maxValue, MathFunctions::Clamp01(t))); }
  void SetRange(float lo, float hi) {
    minValue = lo;
    maxValue = hi;
    SetValue(value);
  }
  void ReleaseCallbacks() override { onValueChanged.RemoveAllListeners(); }
  std::shared_ptr<Component> MakeCopy() const override { return CopyComponent(*this); }
};

class Text : public MaskableGraphic {
 public:
  const std::string& GetText() const { return _text; }
  void SetText(std::string t) { _text = std::move(t); }
  int fontSize = 14;
  TextAlignment alignment = TextAlignment::UpperLeft;
  std::shared_ptr<Component> MakeCopy() const override { return CopyComponent(*this); }

 private:
  std::string _text;
};

class Image : public MaskableGraphic {
 public:
  float FillAmount() const { return _fill; }
  // Kept in [0, 1] like a real fill; NaN counts as 0.
  void SetFillAmount(float f) { _fill = (f > 1.0f) ? 1.0f : (f >= 0.0f ? f : 0.0f); }
  std::string sprite;
  std::shared_ptr<Component> MakeCopy() const override { return CopyComponent(*this); }

 private:
  float _fill = 1.0f;
};

class Button : public SwitchableComponent {
 public:
  using Listener = ClickEvent::Listener;
  ClickEvent onClick;
  int AddListener(Listener l) { return onClick.AddListener(std::move(l)); }
  void RemoveListener(int id) { onClick.RemoveListener(id); }
  void RemoveAllListeners() { onClick.RemoveAllListeners(); }
  int ListenerCount() const { return onClick.ListenerCount(); }
  bool interactable = true;
  // The player's press: runs the click listeners in order when the button is
  // interactable, active and enabled. Returns whether the press was taken.
  bool Press();
  void ReleaseCallbacks() override { onClick.RemoveAllListeners(); }
  std::shared_ptr<Component> MakeCopy() const override { return CopyComponent(*this); }
};

// A text effect that reveals a text letter by letter (UTF-8 characters), one
// per frame, on the Text of its own object. Skip() shows the rest at once;
// completion (typed out or skipped) runs onComplete once per typed text.
class TypewriterText : public SwitchableComponent {
 public:
  UiEvent<> onComplete{"typewriter completion"};
  bool skippable = true;

  // Shows `text` whole at once, ending any typing without completion.
  void SetText(std::string text);
  // Starts revealing `text` from nothing; `done` (if any) runs on completion
  // along with onComplete.
  void TypeText(std::string text, std::function<void()> done = {});
  void Skip();
  // True while typing and skipping is allowed.
  bool IsSkippable() const { return skippable && _typing; }
  bool IsTyping() const { return _typing; }
  const std::string& FullText() const { return _full; }
  // The text shown so far.
  std::string VisibleText() const { return _full.substr(0, _shownBytes); }

 protected:
  void OnFrame() override;
  void ReleaseCallbacks() override {
    _done = nullptr;
    onComplete.RemoveAllListeners();
  }

 private:
  void Show();
  void Complete();
  std::string _full;
  std::size_t _shownBytes = 0;
  bool _typing = false;
  std::function<void()> _done;
};

}  // namespace qel::engine

#include "platform/engine/Animation.h"
#include "platform/engine/Layout.h"

namespace qel::engine {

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
