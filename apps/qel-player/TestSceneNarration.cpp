/*
 * Keeps a description for each known test scene and, once a scene is loaded, adds a component that
 * logs what happens in it. The descriptions are merged with the names the diagnostics supply into
 * a list built on first use, which the lookup and the printable list both read. NarrateTestScene
 * picks the component by scene name and hands it the objects to watch where it needs them. The
 * narrators work in the late-frame step and remember what they have already said, so their output
 * does not repeat on each frame.
 */
#include "apps/qel-player/TestSceneNarration.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "platform/engine/HeadlessStandIns.h"
#include "diagnostics/Nucleon.h"
#include "diagnostics/QelDebugger.h"
#include "diagnostics/TestScenes.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"

namespace qel::player {

using namespace qel::engine;

namespace {

void Say(const std::string& text) { Log::Info("[scene] " + text); }

std::string Fixed2(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

class DiagnosticsNarrator : public Component {
 public:
  Ref<SceneObject> camera, fps;

 protected:
  void OnLateFrame() override {
    if (!_reported) {
      _reported = true;
      // A missing camera reads as switched off here, and a missing FPS object as not kept.
      Say(std::string("DesktopCamera ") + (camera && camera->ActiveSelf() ? "is still on" : "switched itself off"));
      Say(std::string("FPS ") + (fps && fps->KeepAcrossScenes() ? "is kept across scene loads" : "is not kept"));
    }
    auto debugger = QelDebugger::GetInstance();
    if (!debugger) return;
    auto obj = debugger->GetSceneObject();
    if (obj && !obj->ActiveSelf()) {
      if (!_offSaid) Say("the debugger switched itself off: not the development channel");
      _offSaid = true;
      return;
    }
    // The label of the last GUI pass; printed once a second, not every frame.
    const auto& label = debugger->DrawnLabel();
    if (!label || TheEngine().FrameCount() < _nextLabelFrame) return;
    // At the default step of 1/60 s, 60 frames are one second: a label printed at frame 10 is
    // followed by the next at frame 70 at the earliest.
    _nextLabelFrame = TheEngine().FrameCount() + 60;
    std::string text = *label;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    Say("debugger text: " + text);
  }

 private:
  bool _reported = false, _offSaid = false;
  std::uint64_t _nextLabelFrame = 0;
};

class AssetBundleNarrator : public Component {
 protected:
  void OnLateFrame() override {
    // The work spans two late frames: the first takes the snapshot and then presses the key, the
    // second compares. The gap gives the scene a frame in which to see the key and make its copy.
    if (_pressed) {
      if (_reported) return;
      _reported = true;
      // The copy is a new root of the scene; services made on first use keep
      // their objects across scenes and are not copies.
      std::string made;
      for (const auto& o : TheEngine().RootObjects())
        if (o && !_before.count(o.GetRaw()) && !o->KeepAcrossScenes()) made += (made.empty() ? "\"" : ", \"") + o->GetName() + "\"";
      if (made.empty())
        Say("Space went down: nothing was made (the loader said why above)");
      else
        Say("Space went down: UI/UIStartPanel copied into the scene as " + made);
      return;
    }
    for (const auto& o : TheEngine().RootObjects()) _before.insert(o.GetRaw());
    KeyInput::PressKey(KeyCode::Space);
    _pressed = true;
    Say("pressing Space");
  }

 private:
  bool _pressed = false, _reported = false;
  std::set<const void*> _before;
};

class NucleonNarrator : public Component {
 public:
  Ref<NucleonSpawner> spawner;

 protected:
  void OnLateFrame() override {
    if (!spawner) return;
    for (const auto& o : spawner->Spawned()) {
      // insert reports false in second for an address already in the set, which skips objects
      // announced on an earlier frame.
      if (!_seen.insert(o.GetRaw()).second) continue;
      const Vec3 p = o->GetTransform().localPosition;
      auto nucleon = o->GetComponent<Nucleon>();
      Say("spawned " + o->GetName() + " at (" + Fixed2(p.x) + ", " + Fixed2(p.y) + ", " + Fixed2(p.z) + "), " +
          Fixed2(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z)) + " from the origin, pulled back with " +
          Fixed2(nucleon ? nucleon->attractionForce : 0.0f) + " per unit of distance");
    }
  }

 private:
  std::set<const void*> _seen;
};

const std::map<std::string, std::pair<std::string, bool>>& Descriptions() {
  static const std::map<std::string, std::pair<std::string, bool>> d{
      {"DiagnosticsTest",
       {"the debugger collects its text sources every frame (development channel only), the FPS object is kept "
        "across scene loads and the desktop camera switches itself off",
        false}},
      {"TimestampTest", {"logs the time stamps in seconds and in milliseconds every frame (\"seconds - milliseconds\")", false}},
      {"AssetBundleTest",
       {"copies the start panel UI/UIStartPanel from the installed bundles in the frame Space goes down; the player "
        "presses Space once (needs the bundles a start-up run installed in the data folder)",
        true}},
      {"NucleonTest",
       {"spawns a Proton or a Neutron every 0.5 s, 5 units from the origin, each pulled back toward its origin every "
        "physics step",
        false}},
  };
  return d;
}

}  // namespace

const std::vector<TestSceneInfo>& TestScenes() {
  // Built on the first call and unchanged after that, so the pointers FindTestScene returns stay
  // valid for the run. A name without a description gets a general text and is taken to need no
  // bundles.
  static const std::vector<TestSceneInfo> scenes = [] {
    std::vector<TestSceneInfo> v;
    for (const auto& name : TestSceneNames()) {
      auto it = Descriptions().find(name);
      v.push_back(it == Descriptions().end() ? TestSceneInfo{name, "a diagnostics test scene", false}
                                             : TestSceneInfo{name, it->second.first, it->second.second});
    }
    return v;
  }();
  return scenes;
}

const TestSceneInfo* FindTestScene(const std::string& name) {
  for (const auto& s : TestScenes())
    if (s.name == name) return &s;
  return nullptr;
}

std::string TestSceneList() {
  std::string out;
  const auto& scenes = TestScenes();
  for (std::size_t i = 0; i < scenes.size(); ++i) {
    // With four names, the second and third are preceded by a comma and the fourth by "and"; a
    // single name gets no separator.
    if (i > 0) out += i + 1 == scenes.size() ? " and " : ", ";
    out += scenes[i].name;
  }
  return out;
}

// Call it after the scene is loaded, because it looks up the scene's objects by name. A name with
// no branch here, such as TimestampTest, gets an empty narrator object and no extra lines.
void NarrateTestScene(const std::string& name) {
  auto& eng = TheEngine();
  auto narrator = SceneObject::Create("PlayerNarrator");
  if (name == "DiagnosticsTest") {
    auto n = narrator->AddComponent<DiagnosticsNarrator>();
    n->camera = eng.FindObject("DesktopCamera");
    n->fps = eng.FindObject("FPS");
  } else if (name == "AssetBundleTest") {
    narrator->AddComponent<AssetBundleNarrator>();
  } else if (name == "NucleonTest") {
    auto spawner = eng.FindObject("Spawner");
    // Without a spawner the component gets an empty Ref and stays silent.
    narrator->AddComponent<NucleonNarrator>()->spawner = spawner ? spawner->GetComponent<NucleonSpawner>() : Ref<NucleonSpawner>();
  }
}

}  // namespace qel::player
