// Headless UI kinds: they store and compute what the framework reads and
// writes (text, fill amount, click listeners); nothing is drawn. A press is
// simulated with Button::Press().
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/engine/Math.h"
#include "platform/engine/SceneObject.h"

namespace qel::engine {

// Layout and canvas kinds. Headless: they hold what the framework sets.
class Canvas : public Component {
 public:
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

}  // namespace qel::engine
