// Headless stand-ins for the two engine facilities only the test-scene scripts
// use: a keyboard whose key presses a test or tool injects, and a rigid body
// that only records the forces it is given.
// Neither simulates anything: no body ever moves, no key is read from a device.
#pragma once

#include <map>
#include <vector>

#include "platform/engine/Math.h"
#include "platform/engine/SceneObject.h"

namespace qel {

enum class KeyCode { Space, Escape, Return };

// Key presses by frame. A press made between frames (or during one) is seen
// as "went down" during the next frame the engine runs, and only then.
class KeyInput {
 public:
  static void PressKey(KeyCode key);
  // True while the current frame is the one the key went down in.
  static bool GetKeyDown(KeyCode key);
  static void Clear();

 private:
  static std::map<KeyCode, std::uint64_t>& DownFrames();
};

// A body that gathers the forces added to it. Nothing integrates them: the
// diagnostics scenes only need to show which pull each body receives.
class RigidBody : public engine::Component {
 public:
  void AddForce(const engine::Vec3& force);
  // Every force added, oldest first.
  const std::vector<engine::Vec3>& Forces() const { return _forces; }
  engine::Vec3 TotalForce() const;

 private:
  std::vector<engine::Vec3> _forces;
};

}  // namespace qel
