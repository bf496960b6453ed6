#include "core/QelChain.h"

#include "core/QelTypeName.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <typeinfo>

#include "platform/engine/Engine.h"
#include "platform/engine/FailureText.h"
#include "platform/engine/Log.h"

namespace qel {

namespace {

std::atomic<std::uint64_t> g_nextIdentityKey{1};

// Kind and message of the exception in flight; call only inside a catch block.
std::string CurrentFailureText() {
  const auto failure = engine::DescribeCurrentFailure();
  std::string text = failure.kind.empty() ? std::string("unknown exception") : failure.kind;
  if (failure.message) text += ": " + *failure.message;
  return text;
}

}  // namespace

QelChainExecutor::QelChainExecutor()
    : queue(std::make_shared<Queue>()), _identityKey(g_nextIdentityKey.fetch_add(1, std::memory_order_relaxed)) {}

QelChainExecutor& QelChainExecutor::Then(QelChainAction func, float delay) {
  if (!queue) queue = std::make_shared<Queue>();
  queue->push_back({std::move(func), delay});
  return *this;
}

void QelChainExecutor::Start() {
  _isEnd = false;
  time = 0;
  auto self = weak_from_this().lock();
  if (!self) {
    // QelChain must share ownership of a running chain; one living on the
    // stack or inside another object cannot be kept alive until it ends.
    engine::Log::Error("QelChainExecutor.Start: the executor is not owned by a shared pointer and cannot run");
    return;
  }
  QelChain::Inst()->StartExecutor(self);
}

void QelChainExecutor::Update() {
  if (_isEnd) return;
  if (!queue || queue->empty()) {
    _isEnd = true;
    return;
  }
  time += static_cast<float>(engine::TheEngine().DeltaTime());
  if (!(time > queue->front().delay)) return;
  // Take the work out before running it: the step may release or refill the
  // queue, or drop every other owner of this chain.
  QelChainAction func = std::move(queue->front().func);
  queue->pop_front();
  time = 0;
  if (!func) return;
  auto keepAlive = weak_from_this().lock();
  try {
    func();
  } catch (...) {
    engine::Log::Error("QelChain异常了：" + CurrentFailureText());
  }
}

QelChainExecutorPtr QelChain::Execute(QelChainAction func, float delay) {
  auto executor = std::make_shared<QelChainExecutor>();
  executor->Then(std::move(func), delay);
  return executor;
}

void QelChain::StartExecutor(const QelChainExecutorPtr& executor) {
  if (!executor) return;
  dict.try_emplace(executor->IdentityKey(), executor);
}

void QelChain::OnExecutorEnd(const QelChainExecutorPtr& executor) {
  if (!executor) return;
  if (auto it = dict.find(executor->IdentityKey()); it != dict.end() && it->second == executor) dict.erase(it);
  // Emptied for whoever still reads the old queue, then released; a later
  // Then starts from a fresh one.
  if (executor->queue) executor->queue->clear();
  executor->queue.reset();
}

bool QelChain::IsRegistered(const QelChainExecutorPtr& executor) const {
  if (!executor) return false;
  auto it = dict.find(executor->IdentityKey());
  return it != dict.end() && it->second == executor;
}

void QelChain::OnFrame() {
  // A step may destroy this component (OnDestroyed empties the members) or
  // start and end chains: the pass works on its own lists and keeps itself alive.
  auto self = shared_from_this();
  std::vector<QelChainExecutorPtr> snapshot = std::move(_snapshot);
  std::vector<QelChainExecutorPtr> ended = std::move(endList);
  snapshot.clear();
  ended.clear();
  for (auto& entry : dict) snapshot.push_back(entry.second);
  for (auto& executor : snapshot) {
    if (IsDestroyed()) break;
    if (!IsRegistered(executor)) continue;
    executor->Update();
    if (executor->IsEnd()) ended.push_back(executor);
  }
  for (auto& executor : ended) {
    // A later step of this pass may have refilled and restarted the chain;
    // ending it then would drop the new steps.
    if (!IsDestroyed() && executor->IsEnd()) OnExecutorEnd(executor);
  }
  if (IsDestroyed()) return;
  snapshot.clear();  // the capacities are kept for the next pass
  ended.clear();
  _snapshot = std::move(snapshot);
  endList = std::move(ended);
}

void QelChain::OnGui() { _guiLabel = "ExecutorCount: " + std::to_string(dict.size()); }

void QelChain::OnDestroyed() {
  dict.clear();
  endList.clear();
  _snapshot.clear();
}

}  // namespace qel
