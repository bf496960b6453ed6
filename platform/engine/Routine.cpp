/*
 * Connects routines to the engine's clocks and lets one routine wait for another through a
 * predicate on the child's done flag.
 */
#include "platform/engine/Routine.h"

#include <cmath>

#include "platform/engine/Engine.h"

namespace qel::engine {

namespace detail {
std::int64_t NowScaledMicros() { return Engine::Instance().ScaledMicros(); }
std::int64_t NowRealMicros() { return Engine::Instance().RealMicros(); }
std::uint64_t CurrentFrame() { return Engine::Instance().FrameCount(); }
std::int64_t ToMicros(double seconds) {
  if (!(seconds > 0)) return 0;  // also NaN
  // The cap keeps the result within 64 bits and leaves room to add the current clock. Normal input
  // is scaled and rounded: 0.25 becomes 250000.
  if (seconds > 1e12) return static_cast<std::int64_t>(1e18);
  return static_cast<std::int64_t>(std::llround(seconds * 1e6));
}
}  // namespace detail

bool RoutineHandle::Done() const { return !_s || _s->done; }

RoutineState::~RoutineState() {
  if (handle) handle.destroy();
}

// A child that was never started, as when the owner is gone, does not suspend the waiting routine.
bool Routine::promise_type::ChildAwaiter::await_ready() const { return !child || child->done; }

void Routine::promise_type::ChildAwaiter::await_suspend(std::coroutine_handle<>) {
  // Arm clears the predicate, so it must come before the assignment.
  self->Arm(Wait::Predicate);
  self->predicate = [c = child]() { return c->done; };
}

Routine::promise_type::ChildAwaiter Routine::promise_type::await_transform(Routine&& child) {
  std::shared_ptr<RoutineState> started;
  if (state)
    if (auto owner = state->owner.lock()) started = Engine::Instance().StartRoutineOn(*owner, std::move(child));
  return ChildAwaiter{started, this};
}

}  // namespace qel::engine
