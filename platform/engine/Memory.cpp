/*
 * Answers memory questions from glibc's mallinfo2, or from a value set by a test. The public
 * counters go through Read, which checks the matching override under the mutex first.
 */
#include "platform/engine/Memory.h"

#include <malloc.h>

#include <mutex>

namespace qel::engine {

namespace {
std::mutex g_mutex;
MemoryCounters::Overrides g_over;

struct mallinfo2 Info() { return mallinfo2(); }
// The lock covers only the override lookup and is released before the allocator is asked.
template <class F>
std::int64_t Read(std::optional<std::int64_t> MemoryCounters::Overrides::*field, F real) {
  {
    std::lock_guard lock(g_mutex);
    if (auto v = g_over.*field) return *v;
  }
  return real();
}
}  // namespace

std::int64_t MemoryCounters::TotalReserved() {
  return Read(&Overrides::reserved, [] {
    auto m = Info();
    // Memory-mapped blocks are not part of arena. With arena 100, hblkhd 50 and uordblks 70,
    // reserved is 150 and allocated is 120.
    return static_cast<std::int64_t>(m.arena + m.hblkhd);
  });
}
std::int64_t MemoryCounters::TotalAllocated() {
  return Read(&Overrides::allocated, [] {
    auto m = Info();
    return static_cast<std::int64_t>(m.uordblks + m.hblkhd);
  });
}
std::int64_t MemoryCounters::TotalUnusedReserved() {
  return Read(&Overrides::unused, [] { return static_cast<std::int64_t>(Info().fordblks); });
}
std::int64_t MemoryCounters::ManagedHeapSize() {
  return Read(&Overrides::heap, [] { return std::int64_t{0}; });
}
std::int64_t MemoryCounters::ManagedUsedSize() {
  return Read(&Overrides::heapUsed, [] { return std::int64_t{0}; });
}
void MemoryCounters::SetOverridesForTest(const Overrides& o) {
  std::lock_guard lock(g_mutex);
  g_over = o;
}

}  // namespace qel::engine
