// The engine's memory counters (bytes). Read from the C allocator unless a test
// has set a value; the managed-heap figures are 0 headless unless set.
#pragma once

#include <cstdint>
#include <optional>

namespace qel::engine {

class MemoryCounters {
 public:
  static std::int64_t TotalReserved();
  static std::int64_t TotalAllocated();
  static std::int64_t TotalUnusedReserved();
  static std::int64_t ManagedHeapSize();
  static std::int64_t ManagedUsedSize();

  struct Overrides {
    std::optional<std::int64_t> reserved, allocated, unused, heap, heapUsed;
  };
  static void SetOverridesForTest(const Overrides& o);
};

}  // namespace qel::engine
