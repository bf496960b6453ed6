// The physics toy of the nucleon test scene: each `Nucleon` pulls its body
// toward its local origin with a force that grows with the distance, and a
// `NucleonSpawner` makes a copy of a random nucleon template at a random point
// of a sphere at fixed intervals (at most one per physics step; an interval's
// remainder carries over). The bodies are the headless `RigidBody` stand-in.
#pragma once

#include <memory>
#include <random>
#include <vector>

#include "platform/engine/HeadlessStandIns.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/Template.h"

namespace qel {

class Nucleon : public engine::Component {
 public:
  float attractionForce = 0;
  engine::Ref<RigidBody> body;

 protected:
  void OnCreated() override;
  void OnFixedStep() override;
};

class NucleonSpawner : public engine::Component {
 public:
  float timeBetweenSpawns = 0;
  float spawnDistance = 0;
  std::vector<std::shared_ptr<const engine::Template>> nucleonPrefabs;
  float timeSinceLastSpawn = 0;

  NucleonSpawner();
  // A copy of a random template at the root, `spawnDistance` from the origin;
  // null when there is no template (or the copy failed, which the copy logs).
  engine::Ref<engine::SceneObject> SpawnNucleon();
  // Copies made by this spawner that still exist, oldest first.
  std::vector<engine::Ref<engine::SceneObject>> Spawned() const;
  void Seed(std::uint32_t seed) { _random.seed(seed); }

 protected:
  void OnFixedStep() override;

 private:
  std::mt19937 _random;
  std::vector<engine::Ref<engine::SceneObject>> _spawned;
};

// Registers "Nucleon" (field "attractionForce") and "RigidBody" as template
// component kinds, once.
void RegisterNucleonKinds();

}  // namespace qel
