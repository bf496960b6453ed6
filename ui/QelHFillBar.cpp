#include "ui/QelHFillBar.h"

#include <cmath>
#include <cstdint>

#include "platform/engine/Log.h"

namespace qel {

namespace {
// Toward zero, like a plain cast, but defined for every float: a cast of NaN or
// of a value outside int32 is undefined, so NaN gives 0 and the rest saturate.
std::int32_t TruncToInt32(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}
}  // namespace

void QelHFillBar::SetValue(float fNormalValue) {
  if (!mBackground || !mFill) {
    engine::Log::Error("QelHFillBar \"" + GetSceneObject()->GetName() + "\" is missing its background or fill");
    return;
  }
  const std::int32_t full = TruncToInt32(mBackground->sizeDelta.x);
  const std::int32_t width = TruncToInt32(static_cast<float>(full) * fNormalValue);
  mFill->sizeDelta = {static_cast<float>(width), mFill->sizeDelta.y};
}

void QelHFillBar::OnDestroyed() {
  mBackground = {};
  mFill = {};
}

}  // namespace qel
