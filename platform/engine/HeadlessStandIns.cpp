/*
 * Stores each injected key press as a frame number in one shared map, and adds up a body's
 * recorded forces afresh on each request.
 */
#include "platform/engine/HeadlessStandIns.h"

#include "platform/engine/Engine.h"

namespace qel {

std::map<KeyCode, std::uint64_t>& KeyInput::DownFrames() {
  static std::map<KeyCode, std::uint64_t> frames;
  return frames;
}

// A press at frame count 7 stores 8, and GetKeyDown wants an exact match, so old entries go stale
// by themselves.
void KeyInput::PressKey(KeyCode key) { DownFrames()[key] = engine::TheEngine().FrameCount() + 1; }

bool KeyInput::GetKeyDown(KeyCode key) {
  auto& frames = DownFrames();
  auto it = frames.find(key);
  return it != frames.end() && it->second == engine::TheEngine().FrameCount();
}

void KeyInput::Clear() { DownFrames().clear(); }

void RigidBody::AddForce(const engine::Vec3& force) { _forces.push_back(force); }

engine::Vec3 RigidBody::TotalForce() const {
  engine::Vec3 sum;
  for (const auto& f : _forces) sum = sum + f;
  return sum;
}

}  // namespace qel
