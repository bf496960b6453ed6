// A wrapper around one engine UI button: while the pointer is held on it, the
// inner "clicker" rectangle is drawn with all its corner offsets at zero, and
// each click of the engine button is passed on to the component's own onClick
// event. Clicks are passed on from the start step on, never before.
#pragma once

#include <memory>

#include "platform/engine/SceneObject.h"
#include "platform/engine/Ui.h"

namespace qel {

class CommonButton : public engine::Component, public engine::PointerHandler {
 public:
  // For the game code; the component itself does not use it.
  engine::Ref<engine::Text> mLabel;
  // The event the game code subscribes to; may be set to nothing, and then
  // clicks are dropped.
  std::shared_ptr<engine::ClickEvent> onClick = std::make_shared<engine::ClickEvent>();

  void OnPointerDown(const engine::PointerEvent& eventData) override;
  void OnPointerUp(const engine::PointerEvent& eventData) override;

  // Wiring done when the template or scene is built, before the start step.
  void SetButton(engine::Ref<engine::Button> button) { btn = std::move(button); }
  void SetClicker(engine::Ref<engine::RectTransform> clicker) { clickerTrans = std::move(clicker); }

 protected:
  void OnStarted() override;
  void OnDestroyed() override;

 private:
  engine::Ref<engine::Button> btn;
  engine::Ref<engine::RectTransform> clickerTrans;
  engine::Vec2 offsetMin;
  engine::Vec2 offsetMax;
  int _forwardId = 0;  // our listener on btn, 0 while none
};

}  // namespace qel
