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

class Text : public Component {
 public:
  const std::string& GetText() const { return _text; }
  void SetText(std::string t) { _text = std::move(t); }
  Color color;
  int fontSize = 14;

 private:
  std::string _text;
};

class Image : public Component {
 public:
  float FillAmount() const { return _fill; }
  // Kept in [0, 1] like a real fill; NaN counts as 0.
  void SetFillAmount(float f) { _fill = (f > 1.0f) ? 1.0f : (f >= 0.0f ? f : 0.0f); }
  Color color;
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
