// Timed actions driven by a caller-supplied game time: each action starts at
// most once and ends at most once, announcing both on the event bus (ids 1002
// and 1003 with its actionId) before its own hook runs. DurationalAction ends
// after a fixed duration; ActionQueue runs its children one after another, one
// move per tick. Nothing drives them but their owner. Main thread only.
#pragma once

#include <deque>
#include <memory>

namespace qel {

class BaseAction {
 public:
  BaseAction(int actionId, int actionType);
  virtual ~BaseAction() = default;

  // Once only: flags and times are set and the start event queued before
  // OnStartActin runs; a throwing hook reaches the caller with them kept.
  void StartAction(float gameTime);
  // Between start and end only. Does not test for the end: the driver asks
  // IsActionEnd and calls EndAction.
  void UpdateAction(float gameTime);
  // Once only, also for an action that never started.
  void EndAction(float gameTime);

  // Hooks for derived actions (public so a queue can drive its children).
  virtual void OnStartActin() {}
  virtual void OnUpdateAction() {}
  virtual void OnEndAction() {}
  virtual bool IsActionEnd() { return false; }

  int actionType = 0;
  int actionId = 0;
  float startTime = 0;
  float lastUpdateTime = 0;
  float endTime = 0;  // -1 when ended by ActionQueue::RemoveAction
  bool isStarted = false;
  bool isEnded = false;
};

using BaseActionPtr = std::shared_ptr<BaseAction>;

class DurationalAction : public BaseAction {
 public:
  DurationalAction(int actionId, int actionType, float duration);

  // Elapsed share of the duration, clamped to [0, 1]; NaN (0/0) passes through.
  float GetProgress() const;
  bool IsActionEnd() override;

  float duration = 0;
};

// A queue never ends by itself: its owner ends it, e.g. once IsEmpty().
class ActionQueue : public BaseAction {
 public:
  ActionQueue(int actionId, int actionType);

  // Refused (logged) when `action` is this queue or contains it, directly or
  // through other queues.
  void AddAction(const BaseActionPtr& action);
  // Whether `action` is in this queue or in a queue inside it, at any depth.
  bool Contains(const BaseAction* action) const;
  bool IsEmpty() const { return actionQueue.empty(); }
  // Ends every queued entry that is `action` at once (end time -1); the entry
  // stays queued and is dropped unstarted when it reaches the front.
  void RemoveAction(const BaseActionPtr& action);

  void OnUpdateAction() override;
  void OnEndAction() override {}

  std::deque<BaseActionPtr> actionQueue;
};

}  // namespace qel
