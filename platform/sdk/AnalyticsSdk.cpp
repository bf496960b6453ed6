/*
 * Keeps one process-wide SDK slot, which Current fills with the built-in SDK whenever it is empty,
 * so installing null restores the built-in.
 */
#include "platform/sdk/AnalyticsSdk.h"

namespace qel::sdk {

namespace {
std::shared_ptr<AnalyticsSdk>& Slot() {
  static std::shared_ptr<AnalyticsSdk> sdk;
  return sdk;
}
}  // namespace

std::shared_ptr<AnalyticsSdk> AnalyticsSdk::Current() {
  auto& s = Slot();
  if (!s) s = std::make_shared<BuiltInAnalyticsSdk>();
  return s;
}

void AnalyticsSdk::Install(std::shared_ptr<AnalyticsSdk> sdk) { Slot() = std::move(sdk); }

}  // namespace qel::sdk
