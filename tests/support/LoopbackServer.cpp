/*
 * Alternates engine frames with waits of at most 5 ms for HTTP activity.
 */
#include "support/LoopbackServer.h"

#include "platform/engine/Engine.h"
#include "platform/http/HttpClient.h"

namespace qel::testing {

// The condition is tested before the clock, so one that already holds returns true without
// stepping a frame.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  auto& engine = engine::Engine::Instance();
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    engine.Step(1.0 / 60);
    http::Client::WaitForActivity(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace qel::testing
