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

int ClickEvent::AddListener(Listener l) {
  int id = _nextId++;
  _listeners.emplace_back(id, std::move(l));
  return id;
}

void ClickEvent::RemoveListener(int id) {
  std::erase_if(_listeners, [id](auto& p) { return p.first == id; });
}

void ClickEvent::RemoveAllListeners() { _listeners.clear(); }

void ClickEvent::Invoke() {
  auto listeners = _listeners;  // a listener may change the list
  for (auto& [id, fn] : listeners) {
    try {
      if (fn) fn();
    } catch (...) {
      Log::CurrentException("Uncaught exception in click listener");
    }
  }
}

namespace {
int DeliverPointer(const Ref<SceneObject>& target, void (PointerHandler::*hook)(const PointerEvent&),
                   const PointerEvent& e) {
  if (!target || !target->ActiveInHierarchy()) return 0;
  int reached = 0;
  auto components = target->Components();  // a handler may add or remove components
  for (auto& c : components) {
    auto* handler = dynamic_cast<PointerHandler*>(c.get());
    if (!handler || c->IsDestroyed() || !c->IsActiveAndEnabled()) continue;
    ++reached;
    try {
      (handler->*hook)(e);
    } catch (...) {
      Log::CurrentException("Uncaught exception in pointer handler");
    }
  }
  return reached;
}
}  // namespace

int Pointer::Down(const Ref<SceneObject>& target, const PointerEvent& e) {
  return DeliverPointer(target, &PointerHandler::OnPointerDown, e);
}

int Pointer::Up(const Ref<SceneObject>& target, const PointerEvent& e) {
  return DeliverPointer(target, &PointerHandler::OnPointerUp, e);
}

bool Pointer::Click(const Ref<SceneObject>& target, const PointerEvent& e) {
  Down(target, e);
  Up(target, e);
  if (!target) return false;
  auto button = target->GetComponent<Button>();
  return button && button->Press();
}

}  // namespace qel::engine
