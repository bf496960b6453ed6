/*
 * Runs the toy from the fixed physics step: nucleons push their bodies toward the origin while the
 * spawner accumulates step time and places template copies. References to bodies and copies are
 * dropped through ReleaseOnDestroy callbacks.
 */
#include "diagnostics/Nucleon.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/engine/Engine.h"

namespace qel {

void Nucleon::OnCreated() {
  body = GetComponent<RigidBody>();
  ReleaseOnDestroy([this] { body = {}; });
}

void Nucleon::OnFixedStep() {
  // Without a RigidBody on the object there is nothing to push.
  if (!body) return;
  const auto obj = GetSceneObject();
  if (!obj) return;
  const engine::Vec3& p = obj->GetTransform().localPosition;
  // At (2, 0, 0) with attractionForce 10 the force is (-20, 0, 0).
  body->AddForce({p.x * -attractionForce, p.y * -attractionForce, p.z * -attractionForce});
}

NucleonSpawner::NucleonSpawner() : _random(std::random_device{}()) {
  ReleaseOnDestroy([this] { _spawned.clear(); });
}

void NucleonSpawner::OnFixedStep() {
  const float t = timeSinceLastSpawn + static_cast<float>(engine::TheEngine().FixedDeltaTime());
  timeSinceLastSpawn = t;
  if (t >= timeBetweenSpawns) {
    // With a 0.5 interval, a total of 0.52 leaves 0.02, so the spawn rate does not drift.
    timeSinceLastSpawn = t - timeBetweenSpawns;
    SpawnNucleon();
  }
}

engine::Ref<engine::SceneObject> NucleonSpawner::SpawnNucleon() {
  // An empty list must leave here, because size() - 1 below would wrap.
  if (nucleonPrefabs.empty()) return {};
  std::uniform_int_distribution<std::size_t> pick(0, nucleonPrefabs.size() - 1);
  const auto& prefab = nucleonPrefabs[pick(_random)];
  if (!prefab) return {};
  auto copy = prefab->Instantiate();
  if (!copy) return {};
  // Uniform on the sphere: the height is uniform in [-1, 1], the angle in [0, 2π).
  std::uniform_real_distribution<float> height(-1.0f, 1.0f);
  std::uniform_real_distribution<float> angle(0.0f, 2.0f * std::numbers::pi_v<float>);
  const float z = height(_random), phi = angle(_random);
  // Radius of the circle at height z; the max keeps rounding from handing sqrt a negative number.
  const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
  copy->GetTransform().localPosition = {r * std::cos(phi) * spawnDistance, r * std::sin(phi) * spawnDistance,
                                        z * spawnDistance};
  _spawned.push_back(copy);
  return copy;
}

std::vector<engine::Ref<engine::SceneObject>> NucleonSpawner::Spawned() const {
  std::vector<engine::Ref<engine::SceneObject>> live;
  for (const auto& s : _spawned)
    if (s) live.push_back(s);
  return live;
}

void RegisterNucleonKinds() {
  // The checks let this be called again without registering a kind twice.
  if (!engine::ComponentKinds::IsRegistered("RigidBody")) engine::ComponentKinds::Register<RigidBody>("RigidBody", {});
  if (!engine::ComponentKinds::IsRegistered("Nucleon"))
    engine::ComponentKinds::Register<Nucleon>("Nucleon",
                                              {engine::TemplateMember("attractionForce", &Nucleon::attractionForce)});
}

}  // namespace qel
