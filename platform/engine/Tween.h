// Tweens: fade a canvas group's alpha or move a rectangle's anchored position
// to a target over a duration on the scaled clock. A tween starts at once from
// the current value, ends exactly on the target, then calls its completion
// callback; it stops silently when its target is destroyed. Main thread only;
// the per-frame driver is registered only while some tween is playing.
#pragma once

#include <functional>
#include <memory>

#include "platform/engine/Math.h"
#include "platform/engine/Object.h"
#include "platform/engine/Ui.h"

namespace qel::engine {

enum class Ease {
  Linear,
  OutQuad,  // fast start, gentle arrival; the default
};

class Tween {
 public:
  using Callback = std::function<void()>;
  struct State;

  // A caller's view of one tween; copies see the same tween.
  class Handle {
   public:
    Handle() = default;
    explicit Handle(std::weak_ptr<State> s) : _state(std::move(s)) {}
    bool IsPlaying() const;
    // Stops where it is, without the completion callback.
    void Kill();

   private:
    std::weak_ptr<State> _state;
  };

  // A duration of 0 or less sets the target and completes at once.
  static Handle FadeAlpha(const Ref<CanvasGroup>& group, float to, double seconds, Callback onComplete = {},
                          Ease ease = Ease::OutQuad);
  static Handle MoveAnchored(const Ref<RectTransform>& rect, Vec2 to, double seconds, Callback onComplete = {},
                             Ease ease = Ease::OutQuad);
  static Handle MoveAnchored3D(const Ref<RectTransform>& rect, Vec3 to, double seconds, Callback onComplete = {},
                               Ease ease = Ease::OutQuad);

  // Tweens still playing.
  static int PlayingCount();
  // The eased fraction for a linear fraction t in [0, 1].
  static float Apply(Ease ease, float t);
};

}  // namespace qel::engine
