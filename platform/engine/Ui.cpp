#include "platform/engine/Ui.h"

#include <algorithm>

#include "platform/engine/Log.h"

namespace qel::engine {

int Button::AddListener(Listener l) {
  int id = _nextId++;
  _listeners.emplace_back(id, std::move(l));
  return id;
}

void Button::RemoveListener(int id) {
  std::erase_if(_listeners, [id](auto& p) { return p.first == id; });
}

void Button::RemoveAllListeners() { _listeners.clear(); }

bool Button::Press() {
  if (!interactable || !IsActiveAndEnabled()) return false;
  auto listeners = _listeners;  // a listener may change the list
  for (auto& [id, fn] : listeners) {
    try {
      if (fn) fn();
    } catch (...) {
      Log::CurrentException("Uncaught exception in button listener");
    }
  }
  return true;
}

}  // namespace qel::engine
