// Hands work from any thread to the main thread. Callers append routines or
// actions to one process-wide queue; the dispatcher drains it every frame
// holding the queue lock for the whole drain, so a worker's entry waits for the
// next drain while a main-thread action's re-enqueue runs in the same drain.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>

#include "core/QelSingleton.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Task.h"

namespace qel {

class MainThreadDispatcher : public QelSingleton<MainThreadDispatcher> {
 public:
  MainThreadDispatcher();
  ~MainThreadDispatcher() override;

  // Any thread, once the dispatcher exists.
  void Enqueue(engine::Routine routine);
  void Enqueue(std::function<void()> action);
  // Completes with true after `action` ran, or with its failure; with an error
  // when the entry is dropped because its dispatcher is gone.
  engine::Task<bool> EnqueueAsync(std::function<void()> action);

  static engine::Routine ActionWrapper(std::function<void()> a);
  // True while a dispatcher instance is alive; never creates one. Any thread.
  static bool Exists();
  static size_t PendingCount();

 protected:
  void OnFrame() override;
  void OnDestroyed() override;

 private:
  struct Entry {
    std::weak_ptr<engine::Component> target;
    engine::Routine routine;
  };
  static std::recursive_mutex& QueueLock();
  static std::deque<Entry>& Queue();
  static std::atomic<int> s_alive;
  bool _counted = true;
};

}  // namespace qel
