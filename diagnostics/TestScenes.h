// The diagnostics test scenes, registered with the engine by name so a tool
// such as the player can load one:
//   "DiagnosticsTest"  QelDebugger, QelFPS and a camera with DisableCameraOnMobile
//   "TimestampTest"    TimestampTest
//   "AssetBundleTest"  AssetBundleTest (press Space through KeyInput)
//   "NucleonTest"      NucleonSpawner with two nucleon templates
#pragma once

#include <string>
#include <vector>

namespace qel {

// Names of the scenes RegisterTestScenes adds, in that order.
const std::vector<std::string>& TestSceneNames();
// Registers every test scene (again after an engine reset), and the template
// kinds they use.
void RegisterTestScenes();

}  // namespace qel
