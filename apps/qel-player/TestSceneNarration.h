// What the player says about the diagnostics test scenes: one line per scene
// for --help and the start of a run, and, while a scene runs, a narrator that
// prints what the scene did ("[scene] ..." lines), next to the scene's own log
// lines. The narrator only watches, except in the bundle test scene, where it
// presses Space once as a person at the keyboard would.
#pragma once

#include <string>
#include <vector>

namespace qel::player {

struct TestSceneInfo {
  std::string name;
  std::string what;   // one line: what the scene does
  bool needsBundles;  // reads the bundles a start-up run installed in the data folder
};

// Every test scene, in the order the diagnostics register them.
const std::vector<TestSceneInfo>& TestScenes();
// The scene of that name, or null.
const TestSceneInfo* FindTestScene(const std::string& name);
// "A, B, C and D".
std::string TestSceneList();

// Adds the narrator of `name` to the scene just loaded.
void NarrateTestScene(const std::string& name);

}  // namespace qel::player
