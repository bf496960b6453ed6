/*
 * Moves UI values to a target over time, one step per engine frame. Each public starter reads the
 * current value and hands Start two closures, one testing that the target lives and one writing an
 * eased fraction to it. Start queues the state in a shared scheduler, whose Run reads the scaled
 * clock, applies the fraction and drops ended tweens. Handles hold the state weakly, so the handle
 * of a dropped tween reports that it is not playing.
 */
#include "platform/engine/Tween.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"

namespace qel::engine {

struct Tween::State {
  std::function<bool()> alive;           // the target still exists
  std::function<void(float)> apply;      // eased fraction; 1 sets the target exactly
  Callback onComplete;
  Ease ease = Ease::Linear;
  std::int64_t startMicros = 0;
  std::int64_t durationMicros = 0;
  bool playing = true;
};

namespace {

// The playing tweens and the engine service that drives them. The service's
// closure owns the scheduler, so an engine reset (which forgets services)
// drops every tween with it.
struct Scheduler {
  int serviceId = 0;
  std::vector<std::shared_ptr<Tween::State>> tweens;
  void Run();
};

// Held weakly so the service's closure stays the lasting owner. A strong pointer here would keep
// the scheduler past an engine reset, and Start would then queue tweens that no service runs.
std::weak_ptr<Scheduler>& Current() {
  static std::weak_ptr<Scheduler> current;
  return current;
}

// Clears the flag and moves the callback out before calling it, so code inside the callback
// already sees this tween as ended.
void Complete(Tween::State& s) {
  s.playing = false;
  auto done = std::move(s.onComplete);
  s.onComplete = {};
  if (!done) return;
  try {
    done();
  } catch (...) {
    Log::CurrentException("Uncaught exception in tween completion");
  }
}

void Scheduler::Run() {
  auto& engine = Engine::Instance();
  const std::int64_t now = engine.ScaledMicros();
  // Tweens started by a completion callback begin with the next frame.
  const size_t n = tweens.size();
  for (size_t i = 0; i < n; ++i) {
    // Copies the pointer because a completion callback may call Start, whose push_back can
    // reallocate the vector.
    auto s = tweens[i];
    if (!s->playing) continue;
    if (!s->alive()) {
      s->playing = false;
      continue;
    }
    const std::int64_t elapsed = now - s->startMicros;
    if (elapsed >= s->durationMicros) {
      s->apply(1.0f);
      Complete(*s);
    } else {
      // With 250000 of 1000000 microseconds elapsed, t is 0.25, which OutQuad eases to 0.4375.
      const float t = static_cast<float>(static_cast<double>(elapsed) / static_cast<double>(s->durationMicros));
      s->apply(Tween::Apply(s->ease, t));
    }
  }
  // Waits until the loop is over so its indices stay valid; tweens stopped by Kill leave the list
  // here too.
  std::erase_if(tweens, [](const auto& s) { return !s->playing; });
  if (tweens.empty()) {
    // Nothing left: no cost per frame until the next tween.
    engine.RemoveService(serviceId);
    Current().reset();
  }
}

Tween::Handle Start(std::function<bool()> alive, std::function<void(float)> apply, double seconds,
                    Tween::Callback onComplete, Ease ease) {
  auto& engine = Engine::Instance();
  auto s = std::make_shared<Tween::State>();
  s->alive = std::move(alive);
  s->apply = std::move(apply);
  s->onComplete = std::move(onComplete);
  s->ease = ease;
  s->startMicros = engine.ScaledMicros();
  s->durationMicros = detail::ToMicros(seconds);  // NaN and negative count as 0
  // Must come before the zero-duration branch, which writes to the target at once. A dead target
  // gives an empty handle and no completion call.
  if (!s->alive()) return {};
  if (s->durationMicros <= 0) {
    s->apply(1.0f);
    Complete(*s);
    return {};
  }
  auto scheduler = Current().lock();
  if (!scheduler) {
    scheduler = std::make_shared<Scheduler>();
    scheduler->serviceId = engine.AddService([scheduler] { scheduler->Run(); });
    Current() = scheduler;
  }
  scheduler->tweens.push_back(s);
  return Tween::Handle(s);
}

float Lerp(float a, float b, float t) { return a + (b - a) * t; }

}  // namespace

bool Tween::Handle::IsPlaying() const {
  auto s = _state.lock();
  return s && s->playing && s->alive();
}

void Tween::Handle::Kill() {
  if (auto s = _state.lock()) {
    s->playing = false;
    s->onComplete = {};
  }
}

float Tween::Apply(Ease ease, float t) {
  // Negated so that NaN also gives 0.
  if (!(t > 0)) return 0;
  if (t >= 1) return 1;
  switch (ease) {
    case Ease::OutQuad:
      return t * (2 - t);
    case Ease::Linear:
      break;
  }
  return t;
}

int Tween::PlayingCount() {
  auto s = Current().lock();
  if (!s) return 0;
  int n = 0;
  // Tests the flag because killed tweens stay listed until the next Run. A tween whose target has
  // just been destroyed still counts until then.
  for (auto& t : s->tweens) n += t->playing ? 1 : 0;
  return n;
}

Tween::Handle Tween::FadeAlpha(const Ref<CanvasGroup>& group, float to, double seconds, Callback onComplete,
                               Ease ease) {
  const float from = group ? group->alpha : to;
  return Start([group] { return group.IsAlive(); },
               [group, from, to](float t) { group->alpha = t >= 1 ? to : Lerp(from, to, t); }, seconds,
               std::move(onComplete), ease);
}

Tween::Handle Tween::MoveAnchored(const Ref<RectTransform>& rect, Vec2 to, double seconds, Callback onComplete,
                                  Ease ease) {
  const Vec2 from = rect ? rect->anchoredPosition : to;
  return Start([rect] { return rect.IsAlive(); },
               [rect, from, to](float t) {
                 rect->anchoredPosition = t >= 1 ? to : Vec2{Lerp(from.x, to.x, t), Lerp(from.y, to.y, t)};
               },
               seconds, std::move(onComplete), ease);
}

Tween::Handle Tween::MoveAnchored3D(const Ref<RectTransform>& rect, Vec3 to, double seconds, Callback onComplete,
                                    Ease ease) {
  const Vec3 from = rect ? rect->AnchoredPosition3D() : to;
  return Start([rect] { return rect.IsAlive(); },
               [rect, from, to](float t) {
                 rect->SetAnchoredPosition3D(
                     t >= 1 ? to : Vec3{Lerp(from.x, to.x, t), Lerp(from.y, to.y, t), Lerp(from.z, to.z, t)});
               },
               seconds, std::move(onComplete), ease);
}

}  // namespace qel::engine
