// A GET of a text tried up to a given number of times, one attempt straight
// after the other, until a reply with a non-empty body arrives. Talks to the
// platform HTTP client directly under the framework's HTTP conventions; the
// returned task completes on the main thread and never fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/engine/Task.h"

namespace qel {

class QelNetUtils {
 public:
  // The first non-empty reply text; the empty text when some attempt succeeded
  // with an empty body and none with a non-empty one; nothing when no attempt
  // succeeded or the arguments are bad (no request then).
  static engine::Task<std::optional<std::string>> Get(std::optional<std::string> url, std::int32_t tryCount);
};

}  // namespace qel
