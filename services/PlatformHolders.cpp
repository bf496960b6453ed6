#include "services/PlatformHolders.h"

#include "host/LuaInterface.h"

namespace qel {

// No tracking permission dialog exists headless; the answer is "not allowed"
// on every platform, which is what Android always reports.
bool iOS14AppTracking::IsAllowAppTracking() { return false; }
void iOS14AppTracking::ShowAppTracking() {}

void InstallPlatformHolders() { LuaInterface::SetAppTrackingQuery(&iOS14AppTracking::IsAllowAppTracking); }

}  // namespace qel
