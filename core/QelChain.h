// Timed step chains: a chain is a queue of (action, delay) steps that runs one
// step per frame at most, each once strictly more than its delay has passed
// since the previous step (or the start). QelChain drives every started chain
// once per frame and forgets it when it has run out of steps; a failing step is
// logged and the chain goes on. Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/QelSingleton.h"

namespace qel {

using QelChainAction = std::function<void()>;

// One step of a chain.
struct QelChainExecuteInfo {
  QelChainAction func;  // may be empty: the step is consumed without effect
  float delay = 0;      // seconds that must be strictly exceeded
};

// One chain. Held through std::shared_ptr: QelChain keeps a started chain
// alive until it ends, and the caller (the Lua code) may hold it as well.
class QelChainExecutor : public std::enable_shared_from_this<QelChainExecutor> {
 public:
  using Queue = std::deque<QelChainExecuteInfo>;

  QelChainExecutor();

  // Appends a step; an ended chain whose queue was released gets a new one.
  QelChainExecutor& Then(QelChainAction func, float delay);
  // Resets the clock and the end flag and registers the chain with QelChain.
  void Start();
  // One frame of the chain, on the engine's scaled frame time.
  void Update();

  bool IsEnd() const { return _isEnd; }
  void SetIsEnd(bool isEnd) { _isEnd = isEnd; }
  // Distinct for every executor object ever made; QelChain's registry key.
  std::uint64_t IdentityKey() const { return _identityKey; }

  // Seconds accumulated since the start or since the last step ran.
  float time = 0;
  // Steps not yet run; null once the chain has ended and been released.
  std::shared_ptr<Queue> queue;

 private:
  bool _isEnd = false;
  std::uint64_t _identityKey;
};

using QelChainExecutorPtr = std::shared_ptr<QelChainExecutor>;

class QelChain : public QelSingleton<QelChain> {
 public:
  // A new, not yet started chain holding the one step (func, delay).
  QelChainExecutorPtr Execute(QelChainAction func, float delay);
  // Registers a chain once; a chain already registered is left as it is.
  void StartExecutor(const QelChainExecutorPtr& executor);
  // Unregisters a chain and releases its queue.
  void OnExecutorEnd(const QelChainExecutorPtr& executor);

  size_t ExecutorCount() const { return dict.size(); }
  bool IsRegistered(const QelChainExecutorPtr& executor) const;
  // The label text drawn by the latest GUI pass (empty before the first one).
  const std::string& GuiLabel() const { return _guiLabel; }

 protected:
  void OnFrame() override;
  void OnGui() override;
  void OnDestroyed() override;

 private:
  std::map<std::uint64_t, QelChainExecutorPtr> dict;
  std::vector<QelChainExecutorPtr> endList;
  std::vector<QelChainExecutorPtr> _snapshot;  // reused by every pass
  std::string _guiLabel;
};

}  // namespace qel
