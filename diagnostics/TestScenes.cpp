/*
 * Registers builder callbacks under scene names; objects are created when a builder runs, not at
 * registration. The nucleon scene builds its templates from JSON text that names the component
 * kinds registered beforehand.
 */
#include "diagnostics/TestScenes.h"

#include "diagnostics/AssetBundleTest.h"
#include "diagnostics/DisableCameraOnMobile.h"
#include "diagnostics/Nucleon.h"
#include "diagnostics/QelDebugger.h"
#include "diagnostics/QelFPS.h"
#include "diagnostics/TimestampTest.h"
#include "platform/engine/Camera.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"

namespace qel {

namespace {

// `name` goes into the JSON unescaped, so it must hold no quotes or backslashes. A parse failure
// is logged and yields a null template.
std::shared_ptr<const engine::Template> NucleonTemplate(const char* name, float attraction) {
  const std::string text = std::string(R"({"name": ")") + name +
                           R"(", "components": [{"kind": "RigidBody"}, {"kind": "Nucleon", "fields": {"attractionForce": )" +
                           std::to_string(attraction) + "}}]}";
  std::string error;
  auto tpl = engine::Template::Parse(name, text, error);
  if (!tpl) engine::Log::Error(std::string("nucleon template ") + name + ": " + error);
  return tpl;
}

}  // namespace

const std::vector<std::string>& TestSceneNames() {
  // These strings must match the names passed to RegisterScene below.
  static const std::vector<std::string> names{"DiagnosticsTest", "TimestampTest", "AssetBundleTest", "NucleonTest"};
  return names;
}

void RegisterTestScenes() {
  // The nucleon templates refer to "RigidBody" and "Nucleon" by kind name, so both are registered
  // before any scene here can be built.
  RegisterNucleonKinds();
  auto& eng = engine::TheEngine();
  eng.RegisterScene("DiagnosticsTest", [] {
    // Made through Inst() rather than placed: a placed copy is adopted only once
    // the scene build closes, and Inst() inside the build would make a second.
    QelDebugger::Inst()->Debug([] { return "Frame: " + std::to_string(engine::TheEngine().FrameCount()); });
    engine::SceneObject::Create("FPS")->AddComponent<QelFPS>();
    auto camera = engine::SceneObject::Create("DesktopCamera");
    camera->AddComponent<engine::Camera>();
    camera->AddComponent<DisableCameraOnMobile>();
  });
  eng.RegisterScene("TimestampTest", [] { engine::SceneObject::Create("Timestamp")->AddComponent<TimestampTest>(); });
  eng.RegisterScene("AssetBundleTest",
                    [] { engine::SceneObject::Create("AssetBundle")->AddComponent<AssetBundleTest>(); });
  eng.RegisterScene("NucleonTest", [] {
    auto proton = NucleonTemplate("Proton", 10.0f);
    auto neutron = NucleonTemplate("Neutron", 8.0f);
    engine::SceneObject::Create("Spawner")->AddComponentWith<NucleonSpawner>([&](NucleonSpawner& s) {
      // One copy per half second of physics time, placed 5 units from the origin.
      s.timeBetweenSpawns = 0.5f;
      s.spawnDistance = 5.0f;
      // A template that failed to parse is left out; if both fail, SpawnNucleon finds an empty
      // list and returns null.
      for (auto& t : {proton, neutron})
        if (t) s.nucleonPrefabs.push_back(t);
    });
  });
}

}  // namespace qel
