/*
 * Logs the seconds and milliseconds stamps every frame, each from its own clock read.
 */
#include "diagnostics/TimestampTest.h"

#include <string>

#include "core/QelUtils.h"
#include "platform/engine/Log.h"

namespace qel {

void TimestampTest::OnFrame() {
  engine::Log::Info(std::to_string(QelUtils::GetNowTimestamp()) + " - " +
                    std::to_string(QelUtils::GetNowTimestamp13()));
}

}  // namespace qel
