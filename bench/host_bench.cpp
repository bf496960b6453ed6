// The Lua host's cost per frame with empty hooks, against an empty frame in
// the same run (goal: at most 5x). The host's per-frame step is the binding's
// housekeeping of references, not a collector step.
#include <benchmark/benchmark.h>

#include "content/bundles/QelResMgr.h"
#include "host/QelLuaEngine.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"

using namespace qel;
using namespace qel::engine;

namespace {

class MainOnly : public IQelResAgent {
 public:
  void Init() override {}
  Ref<Object> LoadAsset(std::string_view) override { return {}; }
  std::optional<std::vector<std::uint8_t>> LoadLuaCode(std::string_view path) override {
    if (path != "Main") return std::nullopt;
    static const std::string main =
        "config = { lua = { gc_time = 3600 } }\n"
        "function OnMonoUpdate() end\n"
        "function OnMonoLateUpdate() end\n";
    return std::vector<std::uint8_t>(main.begin(), main.end());
  }
};

void BM_EmptyFrame(benchmark::State& state) {
  Log::SetConsoleOutput(false);
  auto& eng = Engine::Instance();
  eng.Reset();
  for (auto _ : state) eng.Step(1.0 / 60);
  eng.Reset();
}
BENCHMARK(BM_EmptyFrame);

void BM_LuaHostFrameEmptyHooks(benchmark::State& state) {
  Log::SetConsoleOutput(false);
  auto& eng = Engine::Instance();
  eng.Reset();
  Log::SetEnabled(false);  // the bundle agent's start-up lines are not measured
  QelResMgr::Inst()->resAgent = std::make_unique<MainOnly>();
  Log::SetEnabled(true);
  SceneObject::Create("lua")->AddComponent<QelLuaEngine>();
  eng.Step(1.0 / 60);
  for (auto _ : state) eng.Step(1.0 / 60);
  eng.Reset();
}
BENCHMARK(BM_LuaHostFrameEmptyHooks);

}  // namespace
