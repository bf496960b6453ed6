// Feeds arbitrary bytes to the bundle reader as a bundle file, then takes every
// asset it lists, walks manifests and copies templates. Nothing may crash or
// read outside the input.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/engine/Bundle.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"

using namespace qel::engine;

namespace {
struct Probe : Component {
  Ref<SceneObject> target;
  Ref<Probe> peer;
  std::vector<int> numbers;
};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Log::SetConsoleOutput(false);
  ComponentKinds::Register<Probe>("Probe", {TemplateMember("target", &Probe::target), TemplateMember("peer", &Probe::peer),
                                            TemplateMember("numbers", &Probe::numbers)});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto bundle = Bundle::LoadFromMemory("fuzz", std::vector<std::uint8_t>(data, data + size));
  if (!bundle) return 0;
  std::size_t sum = 0;
  for (const auto& name : bundle->GetAllAssetNames()) {
    auto asset = bundle->LoadAsset(name);
    if (auto text = asset.As<TextAsset>()) {
      for (auto b : text->Bytes()) sum += b;
    } else if (auto manifest = asset.As<BundleManifest>()) {
      for (const auto& b : manifest->GetAllAssetBundles()) sum += manifest->GetAllDependencies(b).size();
    } else if (auto clip = asset.As<AudioClip>()) {
      for (auto b : clip->SampleBytes()) sum += b;
      sum += static_cast<std::size_t>(clip->Samples());
    } else if (auto image = asset.As<Texture>()) {
      sum += static_cast<std::size_t>(image->Width());
    } else if (auto tpl = asset.As<Template>()) {
      if (auto copy = tpl->Instantiate()) Engine::Instance().DestroyImmediate(copy);
    }
  }
  bundle->Unload(true);
  Engine::Instance().Step(0);  // lets the engine drop the destroyed copies
  volatile std::size_t sink = sum;
  (void)sink;
  return 0;
}
