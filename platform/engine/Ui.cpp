/*
 * Implements button presses, the typewriter effect and pointer delivery. TypewriterText keeps the
 * full text and a count of shown bytes; OnFrame advances the count by one character, Show copies
 * the visible part to the object's Text, and Complete ends the run. Pointer calls go through one
 * delivery routine, and a click then presses the object's button.
 */
#include "platform/engine/Ui.h"

#include <algorithm>

#include "platform/engine/Log.h"

namespace qel::engine {

bool Button::Press() {
  if (!interactable || !IsActiveAndEnabled()) return false;
  onClick.Invoke();
  return true;
}

// ---- TypewriterText ----

namespace {
// Bytes of the UTF-8 character starting at `i` (1 for a stray byte).
std::size_t CharLength(const std::string& s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  // A lead byte of 0xE2 shifted right by 4 is 14, so it announces three bytes. A sequence with a
  // wrong continuation byte falls back to 1.
  std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  if (i + n > s.size()) n = s.size() - i;
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return 1;
  return n;
}
}  // namespace

void TypewriterText::SetText(std::string text) {
  _full = std::move(text);
  _shownBytes = _full.size();
  _typing = false;
  _done = nullptr;
  Show();
}

void TypewriterText::TypeText(std::string text, std::function<void()> done) {
  _full = std::move(text);
  _shownBytes = 0;
  _typing = true;
  _done = std::move(done);
  Show();
  // No frame is needed to reveal an empty text, so completion runs before this call returns.
  if (_full.empty()) Complete();
}

void TypewriterText::Skip() {
  if (!IsSkippable()) return;
  _shownBytes = _full.size();
  Show();
  Complete();
}

void TypewriterText::OnFrame() {
  if (!_typing) return;
  _shownBytes += CharLength(_full, _shownBytes);
  Show();
  if (_shownBytes >= _full.size()) Complete();
}

void TypewriterText::Show() {
  if (auto text = GetComponent<Text>()) text->SetText(VisibleText());
}

// Resets the typing state before calling out, so `done` can start another text without having its
// state wiped afterwards.
void TypewriterText::Complete() {
  _typing = false;
  auto done = std::move(_done);
  _done = nullptr;
  if (done) {
    try {
      done();
    } catch (...) {
      Log::CurrentException("Uncaught exception in typewriter completion");
    }
  }
  onComplete.Invoke();
}

namespace {
int DeliverPointer(const Ref<SceneObject>& target, void (PointerHandler::*hook)(const PointerEvent&),
                   const PointerEvent& e) {
  if (!target || !target->ActiveInHierarchy()) return 0;
  int reached = 0;
  auto components = target->Components();  // a handler may add or remove components
  for (auto& c : components) {
    auto* handler = dynamic_cast<PointerHandler*>(c.get());
    // Checked per component inside the loop, since an earlier handler may have destroyed or
    // disabled a later one.
    if (!handler || c->IsDestroyed() || !c->IsActiveAndEnabled()) continue;
    // Counted before the call, so a handler that throws still counts as reached.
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
