// How each step of the update flow reports its end: the callback runs at most
// once, and a fault inside it is logged instead of passed on into the routine
// that reports, so a step's routine always finishes.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "platform/engine/Log.h"

namespace qel {

template <class... A>
class UpdateCallback {
 public:
  explicit UpdateCallback(std::function<void(A...)> fn) : _fn(std::move(fn)) {}
  void operator()(A... a) {
    if (_called) return;
    _called = true;
    if (!_fn) return;
    // The boundary between a step and what the flow does next.
    try {
      _fn(a...);
    } catch (const std::exception& e) {
      engine::Log::Error(std::string("update step callback failed: ") + e.what());
    } catch (...) {
      engine::Log::Error("update step callback failed: unknown exception");
    }
  }

 private:
  std::function<void(A...)> _fn;
  bool _called = false;
};

}  // namespace qel
