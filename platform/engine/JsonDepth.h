// The one nesting cap of every JSON value the system reads or writes. The JSON
// library reads and frees values without recursion, but copies, compares and
// writes them recursively: a value nested tens of thousands of levels deep
// (from a crafted file or reply, or built by a script) would overflow the
// stack there. Texts are measured before they are parsed and values before
// they are copied or written, both without recursion, and anything deeper than
// the cap is refused by the caller as bad input.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace qel::engine {

// Arrays and objects nested in one another, the outermost counting as 1.
inline constexpr std::size_t kJsonMaxDepth = 512;

// The deepest nesting of arrays and objects in a JSON text, counted without
// parsing (brackets inside strings do not count). Counting stops once past
// `limit`, so the result is at most limit + 1. A text that is not JSON gets a
// number too; the parser refuses it afterwards.
std::size_t JsonTextDepth(std::string_view text, std::size_t limit = kJsonMaxDepth);

inline bool JsonTextWithinDepth(std::string_view text, std::size_t limit = kJsonMaxDepth) {
  return JsonTextDepth(text, limit) <= limit;
}

// The same measure for a parsed value (any nlohmann JSON type), walked with a
// stack of its own.
template <class BasicJson>
std::size_t JsonValueDepth(const BasicJson& value, std::size_t limit = kJsonMaxDepth) {
  std::size_t deepest = 0;
  std::vector<std::pair<const BasicJson*, std::size_t>> pending{{&value, 0}};
  while (!pending.empty()) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    if (!node->is_structured()) continue;
    ++depth;
    if (depth > deepest) deepest = depth;
    if (deepest > limit) return deepest;
    for (const auto& child : *node)
      if (child.is_structured()) pending.emplace_back(&child, depth);
  }
  return deepest;
}

template <class BasicJson>
bool JsonValueWithinDepth(const BasicJson& value, std::size_t limit = kJsonMaxDepth) {
  return JsonValueDepth(value, limit) <= limit;
}

}  // namespace qel::engine
