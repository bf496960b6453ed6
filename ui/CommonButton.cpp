/*
 * Relays clicks and swaps the clicker's offsets on press and release. The start step must run
 * first: it saves the resting offsets that a release writes back, and adds the listener that the
 * destroy step removes.
 */
#include "ui/CommonButton.h"

#include "platform/engine/Log.h"

namespace qel {

void CommonButton::OnStarted() {
  const std::string& name = GetSceneObject()->GetName();
  if (clickerTrans) {
    // Saved once, so a release restores these values even if the clicker was resized since.
    offsetMin = clickerTrans->OffsetMin();
    offsetMax = clickerTrans->OffsetMax();
  } else {
    engine::Log::Error("CommonButton \"" + name + "\" has no clicker; it shows no pressed look");
  }
  if (!btn) {
    engine::Log::Error("CommonButton \"" + name + "\" has no button; its clicks cannot be passed on");
    return;
  }
  // Weak: the engine button may outlive this component, and a destroyed one
  // passes nothing on.
  std::weak_ptr<CommonButton> self = std::static_pointer_cast<CommonButton>(shared_from_this());
  _forwardId = btn->AddListener([self] {
    auto me = self.lock();
    if (!me || me->IsDestroyed()) return;
    if (auto event = me->onClick) event->Invoke();  // held: a listener may replace onClick
  });
}

void CommonButton::OnDestroyed() {
  // An id of 0 means the start step found no button or never ran, so there is nothing to remove.
  if (_forwardId != 0 && btn) btn->RemoveListener(_forwardId);
  _forwardId = 0;
  btn = {};
  clickerTrans = {};
  mLabel = {};
}

void CommonButton::OnPointerDown(const engine::PointerEvent&) {
  if (!clickerTrans) return;
  clickerTrans->SetOffsetMin({0, 0});
  clickerTrans->SetOffsetMax({0, 0});
}

void CommonButton::OnPointerUp(const engine::PointerEvent&) {
  if (!clickerTrans) return;
  clickerTrans->SetOffsetMin(offsetMin);
  clickerTrans->SetOffsetMax(offsetMax);
}

}  // namespace qel
