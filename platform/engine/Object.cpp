/*
 * Hands out process-wide instance ids, counting from 1, and reports destruction to the single
 * registered watcher.
 */
#include "platform/engine/Object.h"

namespace qel::engine {

namespace {
std::atomic<std::uint64_t> g_nextInstanceId{1};
Object::DestroyWatcher g_destroyWatcher = nullptr;
}  // namespace

void Object::SetDestroyWatcher(DestroyWatcher watcher) { g_destroyWatcher = watcher; }

void Object::MarkDestroyed() {
  // Set before the watcher runs, so the watcher already sees the object as destroyed.
  _destroyed.store(true, std::memory_order_release);
  if (_watched && g_destroyWatcher) g_destroyWatcher(*this);
}

Object::Object() : _instanceId(g_nextInstanceId.fetch_add(1)) {}
Object::Object(std::string name) : _name(std::move(name)), _instanceId(g_nextInstanceId.fetch_add(1)) {}

}  // namespace qel::engine
