// Routines: C++20 coroutines started on a component and resumed by the frame
// loop. A routine can co_await a scaled wait in seconds, a real-time wait, one
// frame, a predicate, a Task, or another routine. It ends with its object; a
// failure inside it is logged and ends only that routine.
#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace qel::engine {

class Component;

struct WaitSeconds {
  double seconds;
};
struct WaitRealSeconds {
  double seconds;
};
struct NextFrame {};
// GCC 12 destroys a temporary twice when it is built inside a co_await
// operand and owns something (a lambda capturing a shared_ptr, an aggregate
// holding a std::function, as WaitUntil does). Build the wait in a named
// variable and move it in:
//   WaitUntil ready{[p] { return p->done; }};
//   co_await std::move(ready);
struct WaitUntil {
  std::function<bool()> predicate;
};

class Routine;

namespace detail {
std::int64_t NowScaledMicros();
std::int64_t NowRealMicros();
std::uint64_t CurrentFrame();
std::int64_t ToMicros(double seconds);

template <class T>
concept AwaitableTask = requires(T t) {
  { t.IsDone() } -> std::convertible_to<bool>;
  t.AwaitResult();
};
}  // namespace detail

struct RoutineState;

class Routine {
 public:
  struct promise_type {
    enum class Wait { None, Frame, Scaled, Real, Predicate };
    Wait wait = Wait::None;
    std::int64_t untilMicros = 0;
    std::uint64_t suspendFrame = 0;
    std::function<bool()> predicate;
    std::exception_ptr error;
    RoutineState* state = nullptr;  // set while owned by the engine

    Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }

    std::suspend_always await_transform(NextFrame) {
      Arm(Wait::Frame);
      return {};
    }
    std::suspend_always await_transform(WaitSeconds w) {
      Arm(Wait::Scaled);
      untilMicros = detail::NowScaledMicros() + detail::ToMicros(w.seconds);
      return {};
    }
    std::suspend_always await_transform(WaitRealSeconds w) {
      Arm(Wait::Real);
      untilMicros = detail::NowRealMicros() + detail::ToMicros(w.seconds);
      return {};
    }
    std::suspend_always await_transform(WaitUntil w) {
      Arm(Wait::Predicate);
      predicate = std::move(w.predicate);
      return {};
    }
    template <detail::AwaitableTask T>
    auto await_transform(T task) {
      struct Awaiter {
        T task;
        promise_type* self;
        bool await_ready() { return task.IsDone(); }
        void await_suspend(std::coroutine_handle<>) {
          self->Arm(Wait::Predicate);
          self->predicate = [t = task]() { return t.IsDone(); };
        }
        decltype(auto) await_resume() { return task.AwaitResult(); }
      };
      return Awaiter{std::move(task), this};
    }
    // Runs another routine to its end on the same component.
    struct ChildAwaiter {
      std::shared_ptr<RoutineState> child;
      promise_type* self;
      bool await_ready() const;
      void await_suspend(std::coroutine_handle<>);
      void await_resume() {}
    };
    ChildAwaiter await_transform(Routine&& child);

   private:
    void Arm(Wait w) {
      wait = w;
      suspendFrame = detail::CurrentFrame();
      predicate = nullptr;
    }
  };

  Routine() = default;
  Routine(Routine&& o) noexcept : _h(std::exchange(o._h, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      Destroy();
      _h = std::exchange(o._h, {});
    }
    return *this;
  }
  ~Routine() { Destroy(); }
  bool Valid() const { return static_cast<bool>(_h); }
  std::coroutine_handle<promise_type> Release() { return std::exchange(_h, {}); }

 private:
  explicit Routine(std::coroutine_handle<promise_type> h) : _h(h) {}
  void Destroy() {
    if (_h) _h.destroy();
    _h = {};
  }
  std::coroutine_handle<promise_type> _h;
};

// Observes a started routine; Done() is true once it ended or was stopped.
class RoutineHandle {
 public:
  RoutineHandle() = default;
  explicit RoutineHandle(std::shared_ptr<RoutineState> s) : _s(std::move(s)) {}
  bool Done() const;
  bool Valid() const { return static_cast<bool>(_s); }
  const std::shared_ptr<RoutineState>& State() const { return _s; }

 private:
  std::shared_ptr<RoutineState> _s;
};

struct RoutineState {
  std::coroutine_handle<Routine::promise_type> handle;
  std::weak_ptr<Component> owner;
  bool done = false;
  bool running = false;
  bool killRequested = false;
  ~RoutineState();
};

}  // namespace qel::engine
