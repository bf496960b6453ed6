// Main-thread tasks. A Task<T> starts eagerly, completes on the main thread and
// can be awaited by routines (polled each frame) and by other tasks
// (continuations). A failure nobody observed (awaited, Result() or Error()) is
// logged when the last reference goes. A producer that is dropped without
// completing its task completes it with an error, so no awaiter waits forever.
#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace qel::engine {

namespace detail {
bool OnMainThread();
void PostToMainThread(std::function<void()> fn);
void ReportUnobservedTaskFailure(const std::exception_ptr& e);
void ReportContinuationFailure(const std::exception_ptr& e);

// A continuation that throws is logged; the other continuations still run, so
// no awaiter of the same task is left waiting.
inline void RunContinuation(std::function<void()>& c) {
  try {
    c();
  } catch (...) {
    ReportContinuationFailure(std::current_exception());
  }
}

struct TaskStateBase {
  std::mutex mutex;
  bool done = false;
  bool observed = false;
  std::exception_ptr error;
  std::vector<std::function<void()>> continuations;

  ~TaskStateBase() {
    if (error && !observed) ReportUnobservedTaskFailure(error);
  }
  bool IsDone() {
    std::lock_guard lock(mutex);
    return done;
  }
  // Marks done and runs the continuations: inline on the main thread, posted
  // to it from any other thread.
  void Finish() {
    std::vector<std::function<void()>> run;
    {
      std::lock_guard lock(mutex);
      if (done) return;
      done = true;
      run.swap(continuations);
    }
    const bool inline_ = OnMainThread();
    for (auto& c : run) {
      if (inline_)
        RunContinuation(c);
      else
        PostToMainThread(std::move(c));
    }
  }
  void AddContinuation(std::function<void()> c) {
    {
      std::lock_guard lock(mutex);
      if (!done) {
        continuations.push_back(std::move(c));
        return;
      }
    }
    if (OnMainThread())
      RunContinuation(c);
    else
      PostToMainThread(std::move(c));
  }
  void Fail(std::exception_ptr e) {
    {
      std::lock_guard lock(mutex);
      if (done) return;
      error = std::move(e);
    }
    Finish();
  }
};

template <class T>
struct TaskState : TaskStateBase {
  std::optional<T> value;
  bool Succeed(T v) {
    {
      std::lock_guard lock(mutex);
      if (done) return false;
      value.emplace(std::move(v));
    }
    Finish();
    return true;
  }
};
template <>
struct TaskState<void> : TaskStateBase {
  bool Succeed() {
    {
      std::lock_guard lock(mutex);
      if (done) return false;
    }
    Finish();
    return true;
  }
};

struct AbandonedTask : std::runtime_error {
  AbandonedTask() : std::runtime_error("task abandoned before completion") {}
};
}  // namespace detail

template <class T>
class TaskCompletionSource;

template <class T = void>
class Task {
 public:
  using State = detail::TaskState<T>;
  Task() = default;
  explicit Task(std::shared_ptr<State> s) : _s(std::move(s)) {}

  bool Valid() const { return static_cast<bool>(_s); }
  bool IsDone() const { return _s && _s->IsDone(); }
  bool IsFaulted() const {
    if (!_s) return false;
    std::lock_guard lock(_s->mutex);
    return _s->done && _s->error;
  }
  bool IsCompletedSuccessfully() const { return IsDone() && !IsFaulted(); }
  // The failure, or null; reading it counts as observing it.
  std::exception_ptr Error() const {
    if (!_s) return nullptr;
    std::lock_guard lock(_s->mutex);
    _s->observed = true;
    return _s->error;
  }
  // The value of a completed task; rethrows its failure. Only once done.
  T Result() const& { return AwaitResult(); }
  // The same from a task handle that is going away: when it is the last
  // reference to the task (no other handle, no producer), nothing can read
  // the value again, so it is moved out instead of copied.
  T Result() && {
    if constexpr (!std::is_void_v<T>) {
      if (_s && _s.use_count() == 1) {
        std::exception_ptr e;
        {
          std::lock_guard lock(_s->mutex);
          if (!_s->done) throw std::logic_error("task not completed");
          _s->observed = true;
          e = _s->error;
        }
        if (e) std::rethrow_exception(e);
        return std::move(*_s->value);
      }
    }
    return AwaitResult();
  }
  T AwaitResult() const {
    if (!_s) throw std::logic_error("empty task");
    std::exception_ptr e;
    {
      std::lock_guard lock(_s->mutex);
      if (!_s->done) throw std::logic_error("task not completed");
      _s->observed = true;
      e = _s->error;
    }
    if (e) std::rethrow_exception(e);
    if constexpr (!std::is_void_v<T>) return *_s->value;
  }
  // Runs `fn(task)` on the main thread once done (at once when already done).
  void Then(std::function<void(const Task&)> fn) const {
    auto self = *this;
    _s->AddContinuation([self, fn = std::move(fn)] { fn(self); });
  }

  static Task FromException(std::exception_ptr e) {
    auto s = std::make_shared<State>();
    s->Fail(std::move(e));
    return Task(s);
  }
  template <class U = T>
    requires(!std::is_void_v<U>)
  static Task FromResult(U v) {
    auto s = std::make_shared<State>();
    s->Succeed(std::move(v));
    return Task(s);
  }
  static Task Completed()
    requires std::is_void_v<T>
  {
    auto s = std::make_shared<State>();
    s->Succeed();
    return Task(s);
  }

  // Awaiting from another task coroutine.
  auto operator co_await() const {
    struct Awaiter {
      Task task;
      bool await_ready() const { return task.IsDone(); }
      void await_suspend(std::coroutine_handle<> h) { task._s->AddContinuation([h] { h.resume(); }); }
      T await_resume() const { return task.AwaitResult(); }
    };
    return Awaiter{*this};
  }

  struct PromiseBase {
    std::shared_ptr<State> state = std::make_shared<State>();
    std::suspend_never initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
      bool await_ready() noexcept { return false; }
      template <class P>
      void await_suspend(std::coroutine_handle<P> h) noexcept {
        auto s = std::move(h.promise().state);
        auto value = std::move(h.promise().pending);
        auto error = h.promise().error;
        h.destroy();
        if (error)
          s->Fail(error);
        else if constexpr (std::is_void_v<T>)
          s->Succeed();
        else
          s->Succeed(std::move(*value));
      }
      void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() { error = std::current_exception(); }
    Task get_return_object() { return Task(state); }
    std::exception_ptr error;
    ~PromiseBase() {
      // Destroyed without reaching its end (its awaiter went away).
      if (state && state.use_count() > 1) state->Fail(std::make_exception_ptr(detail::AbandonedTask()));
    }
  };
  struct ValuePromise : PromiseBase {
    std::optional<T> pending;
    template <class U>
    void return_value(U&& v) {
      pending.emplace(std::forward<U>(v));
    }
  };
  struct VoidPromise : PromiseBase {
    std::optional<int> pending;
    void return_void() {}
  };
  using promise_type = std::conditional_t<std::is_void_v<T>, VoidPromise, ValuePromise>;

 private:
  friend class TaskCompletionSource<T>;
  std::shared_ptr<State> _s;
};

// The producer side of a Task. Copies share one task; when the last copy is
// dropped before completion the task fails with AbandonedTask.
template <class T = void>
class TaskCompletionSource {
 public:
  TaskCompletionSource() : _p(std::make_shared<Producer>()) {}
  Task<T> GetTask() const { return Task<T>(_p->state); }
  template <class U = T>
    requires(!std::is_void_v<U>)
  bool TrySetResult(U v) const {
    return _p->state->Succeed(std::move(v));
  }
  bool TrySetResult() const
    requires std::is_void_v<T>
  {
    return _p->state->Succeed();
  }
  bool TrySetException(std::exception_ptr e) const {
    if (_p->state->IsDone()) return false;
    _p->state->Fail(std::move(e));
    return true;
  }
  bool IsDone() const { return _p->state->IsDone(); }

 private:
  struct Producer {
    std::shared_ptr<detail::TaskState<T>> state = std::make_shared<detail::TaskState<T>>();
    ~Producer() {
      // Nobody holds the task: nobody to tell, and nothing to log.
      if (state.use_count() > 1 && !state->IsDone()) state->Fail(std::make_exception_ptr(detail::AbandonedTask()));
    }
  };
  std::shared_ptr<Producer> _p;
};

}  // namespace qel::engine
