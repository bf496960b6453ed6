// Headless orthographic camera: it holds the projection settings the framework
// writes and derives what it would see from the device's screen size; nothing
// is rendered. A camera renders while it is active and enabled, so switching
// the component off stops it without touching its object.
#pragma once

#include "platform/engine/SceneObject.h"

namespace qel::engine {

class Camera : public Component {
 public:
  bool orthographic = true;
  // Half the visible height in world units.
  float orthographicSize = 5.0f;

  // Screen width over height; always finite and positive.
  float Aspect() const;
  // Visible extent in world units of the orthographic projection.
  float ViewHeight() const { return orthographicSize * 2.0f; }
  float ViewWidth() const { return ViewHeight() * Aspect(); }
  bool IsRendering() const { return IsActiveAndEnabled(); }
};

}  // namespace qel::engine
