/*
 * Runs actions through a start, update and end cycle on times passed in by the caller. The flags
 * isStarted and isEnded guard each transition, and lastUpdateTime is what progress and end tests
 * read. ActionQueue drives only its front child and lets AddAction refuse cycles, since nested
 * queues are updated recursively.
 */
#include "core/QelAction.h"

#include <unordered_set>
#include <vector>

#include "core/QelEventManager.h"
#include "platform/engine/Log.h"

namespace qel {

BaseAction::BaseAction(int actionId, int actionType) : actionType(actionType), actionId(actionId) {}

void BaseAction::StartAction(float gameTime) {
  if (isStarted) return;
  // Set before the event and the hook, so a nested StartAction call returns at once.
  isStarted = true;
  startTime = gameTime;
  lastUpdateTime = gameTime;
  QelEventManager::Inst()->SendEvent(EventID::Event_OnActionStart, std::make_shared<QelIntEventParam>(actionId));
  OnStartActin();
}

void BaseAction::UpdateAction(float gameTime) {
  if (!isStarted || isEnded) return;
  lastUpdateTime = gameTime;
  OnUpdateAction();
}

void BaseAction::EndAction(float gameTime) {
  if (isEnded) return;
  isEnded = true;
  endTime = gameTime;
  QelEventManager::Inst()->SendEvent(EventID::Event_OnActionEnd, std::make_shared<QelIntEventParam>(actionId));
  OnEndAction();
}

DurationalAction::DurationalAction(int actionId, int actionType, float duration)
    : BaseAction(actionId, actionType), duration(duration) {}

float DurationalAction::GetProgress() const {
  // Started at 10, last updated at 12.5 with a duration of 5, this gives 0.5.
  const float progress = (lastUpdateTime - startTime) / duration;
  if (progress < 0) return 0;
  if (progress > 1) return 1;
  return progress;
}

bool DurationalAction::IsActionEnd() { return lastUpdateTime - startTime >= duration; }

ActionQueue::ActionQueue(int actionId, int actionType) : BaseAction(actionId, actionType) {}

bool ActionQueue::Contains(const BaseAction* action) const {
  // Iterative, with a visited set: a queue reached twice is walked once.
  std::vector<const ActionQueue*> pending{this};
  std::unordered_set<const ActionQueue*> seen;
  while (!pending.empty()) {
    const ActionQueue* q = pending.back();
    pending.pop_back();
    if (!seen.insert(q).second) continue;
    for (const auto& entry : q->actionQueue) {
      // `action` is compared before its type matters, so plain actions are found as well as
      // queues. The starting queue itself matches only if it is nested somewhere inside.
      if (entry.get() == action) return true;
      if (auto* inner = dynamic_cast<const ActionQueue*>(entry.get())) pending.push_back(inner);
    }
  }
  return false;
}

void ActionQueue::AddAction(const BaseActionPtr& action) {
  // A queue inside itself would drive itself without end.
  if (action.get() == this) {
    engine::Log::Error("ActionQueue.AddAction: a queue cannot contain itself; not added");
    return;
  }
  if (auto* inner = dynamic_cast<const ActionQueue*>(action.get()); inner && inner->Contains(this)) {
    engine::Log::Error("ActionQueue.AddAction: the action already contains this queue; not added");
    return;
  }
  actionQueue.push_back(action);
}

void ActionQueue::RemoveAction(const BaseActionPtr& action) {
  if (!action) return;
  // Over a copy: the child's end hook may add to or remove from this queue.
  const auto entries = actionQueue;
  for (auto& entry : entries)
    if (entry == action) entry->EndAction(-1);
}

void ActionQueue::OnUpdateAction() {
  if (actionQueue.empty()) return;
  // Held here: a child's hook may change the queue or drop the last other owner.
  const BaseActionPtr front = actionQueue.front();
  const float t = lastUpdateTime;
  // Pops only if the same child is still in front, as a hook may already have removed or replaced
  // it.
  auto dropFront = [this, &front] {
    if (!actionQueue.empty() && actionQueue.front() == front) actionQueue.pop_front();
  };
  // Dropping a null or ended entry uses up the tick; the next child waits for the following one.
  if (!front || front->isEnded) {
    dropFront();
    return;
  }
  if (!front->isStarted) {
    front->StartAction(t);
    return;
  }
  // Must be set before the end test, which reads it. For a child of duration 2 and ticks at 0, 1
  // and 2, the first starts it, the second updates it, and the third updates, ends and drops it.
  front->lastUpdateTime = t;
  front->OnUpdateAction();
  if (!front->IsActionEnd()) return;
  front->EndAction(t);
  dropFront();
}

}  // namespace qel
