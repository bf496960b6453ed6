#include "platform/engine/Camera.h"

#include <algorithm>

#include "platform/engine/Device.h"

namespace qel::engine {

float Camera::Aspect() const {
  // The device never reports a zero side, but a camera must not divide by zero
  // whatever stands in for the screen.
  const int w = std::max(1, Device::ScreenWidth());
  const int h = std::max(1, Device::ScreenHeight());
  return static_cast<float>(w) / static_cast<float>(h);
}

}  // namespace qel::engine
