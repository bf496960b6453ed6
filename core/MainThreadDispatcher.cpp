/*
 * Queues routines together with a weak link to the dispatcher that took them, and starts them on
 * that dispatcher in OnFrame. Plain actions are wrapped in routines first, so everything passes
 * through one queue in order. An atomic count of live instances answers Exists without the queue
 * lock.
 */
#include "core/MainThreadDispatcher.h"

#include <stdexcept>

namespace qel {

std::atomic<int> MainThreadDispatcher::s_alive{0};

std::recursive_mutex& MainThreadDispatcher::QueueLock() {
  // Never deleted, so a thread still running at process exit does not meet a destroyed mutex. It
  // is recursive because work started during a drain may call Enqueue on the same thread.
  static auto* m = new std::recursive_mutex();
  return *m;
}

std::deque<MainThreadDispatcher::Entry>& MainThreadDispatcher::Queue() {
  static auto* q = new std::deque<Entry>();
  return *q;
}

MainThreadDispatcher::MainThreadDispatcher() { s_alive.fetch_add(1); }

MainThreadDispatcher::~MainThreadDispatcher() {
  // _counted makes sure an instance already taken off the count in OnDestroyed is not subtracted
  // twice.
  if (_counted) s_alive.fetch_sub(1);
}

void MainThreadDispatcher::OnDestroyed() {
  if (_counted) {
    _counted = false;
    s_alive.fetch_sub(1);
  }
}

bool MainThreadDispatcher::Exists() { return s_alive.load() > 0; }

size_t MainThreadDispatcher::PendingCount() {
  std::lock_guard lock(QueueLock());
  return Queue().size();
}

void MainThreadDispatcher::Enqueue(engine::Routine routine) {
  auto self = std::static_pointer_cast<engine::Component>(shared_from_this());
  std::lock_guard lock(QueueLock());
  Queue().push_back(Entry{self, std::move(routine)});
}

void MainThreadDispatcher::Enqueue(std::function<void()> action) { Enqueue(ActionWrapper(std::move(action))); }

engine::Routine MainThreadDispatcher::ActionWrapper(std::function<void()> a) {
  a();
  // The co_await is what makes this function a coroutine.
  co_await engine::NextFrame{};
}

namespace {
engine::Routine RunAndComplete(std::function<void()> action, engine::TaskCompletionSource<bool> tcs) {
  try {
    action();
    tcs.TrySetResult(true);
  } catch (...) {
    tcs.TrySetException(std::current_exception());
  }
  co_await engine::NextFrame{};
}
}  // namespace

engine::Task<bool> MainThreadDispatcher::EnqueueAsync(std::function<void()> action) {
  engine::TaskCompletionSource<bool> tcs;
  auto task = tcs.GetTask();
  // If the entry is dropped, the routine and with it the last producer copy
  // go, which fails the task instead of leaving it pending forever.
  Enqueue(RunAndComplete(std::move(action), std::move(tcs)));
  return task;
}

void MainThreadDispatcher::OnFrame() {
  std::lock_guard lock(QueueLock());
  auto& q = Queue();
  while (!q.empty()) {
    Entry e = std::move(q.front());
    // Removed before it is started, so a routine that enqueues more work does not disturb the
    // entry in hand.
    q.pop_front();
    auto target = e.target.lock();
    if (!target || target->IsDestroyed()) {
      engine::Log::Error("MainThreadDispatcher: dropped a queued action whose dispatcher was destroyed");
      continue;
    }
    target->StartRoutine(std::move(e.routine));
  }
}

}  // namespace qel
