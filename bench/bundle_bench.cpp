// Bundle index parsing and large text assets: a 50,000-line index, and one
// 16 MiB text asset loaded from a bundle (directly and through the bundle
// agent) against a plain read of the same bytes. The "ratio" counters are
// plain-read time over bundle-load time, measured side by side in one loop
// (goal: at least 0.8).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "content/bundles/QelReleaseAssetBundleManager.h"
#include "platform/engine/Bundle.h"
#include "platform/engine/Device.h"
#include "platform/engine/Log.h"

using namespace qel;
using namespace qel::engine;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBig = 16u << 20;

// Built once per process and shared by the benchmarks below. The process id in the directory name
// keeps two simultaneous runs from overwriting each other's files.
struct Files {
  fs::path dir, plain, bundle;
  Files() {
    Log::SetConsoleOutput(false);
    dir = fs::temp_directory_path() / ("qel-bundle-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir / "Bundles");
    std::string text(kBig, '\0');
    // 7 and 26 share no factor, so the text cycles through all 26 letters: a, h, o, v, c and so
    // on.
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + (i * 7) % 26);
    plain = dir / "big.txt";
    // The unnamed stream closes at the end of this statement, so its buffer is flushed before a
    // benchmark reads the file.
    std::ofstream(plain, std::ios::binary) << text;
    BundleWriter big;
    big.Add("Data/Big", AssetType::Text, text);
    bundle = dir / "Bundles" / "big";
    big.WriteFile(bundle.string());
    // A minimal installed set for the agent: manifest, index, the big bundle.
    BundleWriter manifest;
    manifest.Add("AssetBundleManifest", AssetType::Manifest, BundleManifest::Serialize({{"big", {}}}));
    manifest.WriteFile((dir / "Bundles" / "Android").string());
    BundleWriter index;
    // The asset path stands before the colon, the bundle name after it; that name matches the file
    // written above.
    index.Add("index", AssetType::Text, std::string_view("Data/Big:big\n"));
    index.WriteFile((dir / "Bundles" / "index").string());
    // AgentLoad passes no path, so this has to be set before its first call.
    Device::SetPersistentDataPath(dir.string());
  }
  ~Files() {
    std::error_code ec;
    // With an error_code, a failed removal is reported in ec instead of as a filesystem_error
    // thrown out of the destructor.
    fs::remove_all(dir, ec);
  }
};

// The first call writes the files, so the benchmarks that need them call this ahead of their timed
// loop.
Files& TheFiles() {
  static Files f;
  return f;
}

std::size_t PlainRead(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  in.seekg(0, std::ios::end);
  // Allocating and zero-filling this string counts towards the baseline's time.
  std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  benchmark::DoNotOptimize(bytes.data());
  return bytes.size();
}

std::size_t BundleLoad(const fs::path& p) {
  auto b = Bundle::LoadFromFile(p.string());
  auto t = b->LoadAsset<TextAsset>("Data/Big");
  const std::size_t n = t->Text().size();
  benchmark::DoNotOptimize(t->Text().data());
  b->Unload(true);
  return n;
}

std::size_t AgentLoad() {
  // A new agent for each call puts Init into the measured time as well.
  QelReleaseAssetBundleManager agent;
  agent.Init();
  auto t = agent.LoadAsset<TextAsset>("Data/Big");
  const std::size_t n = t->Text().size();
  benchmark::DoNotOptimize(t->Text().data());
  return n;
}

template <class F>
double Seconds(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ParseIndex50k(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 50000; ++i)
    text += "LuaScripts/Game/Module" + std::to_string(i) + ":bundle" + std::to_string(i % 64) + "\r\n";
  for (auto _ : state) {
    // Declared inside the loop so that each parse starts from an empty table; destroying it is
    // timed too.
    QelReleaseAssetBundleManager::IndexTable index;
    QelReleaseAssetBundleManager::ParseIndex(text, index);
    benchmark::DoNotOptimize(index.size());
  }
  state.SetItemsProcessed(state.iterations() * 50000);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseIndex50k)->Unit(benchmark::kMillisecond);

void BM_PlainRead16MiB(benchmark::State& state) {
  const auto& f = TheFiles();
  for (auto _ : state) PlainRead(f.plain);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBig));
}
BENCHMARK(BM_PlainRead16MiB)->Unit(benchmark::kMillisecond);

void BM_BundleTextAsset16MiB(benchmark::State& state) {
  const auto& f = TheFiles();
  for (auto _ : state) BundleLoad(f.bundle);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBig));
}
BENCHMARK(BM_BundleTextAsset16MiB)->Unit(benchmark::kMillisecond);

void BM_AgentTextAsset16MiB(benchmark::State& state) {
  // Called only for its effects: the files and the Device path that AgentLoad relies on.
  TheFiles();
  for (auto _ : state) AgentLoad();
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBig));
}
BENCHMARK(BM_AgentTextAsset16MiB)->Unit(benchmark::kMillisecond);

// Both roads timed in the same iteration, so the ratio sees the same machine state.
void BM_LoadToPlainReadRatio(benchmark::State& state) {
  const auto& f = TheFiles();
  double plain = 0, bundle = 0, agent = 0;
  for (auto _ : state) {
    plain += Seconds([&] { PlainRead(f.plain); });
    bundle += Seconds([&] { BundleLoad(f.bundle); });
    agent += Seconds([&] { AgentLoad(); });
  }
  // The sums cover all iterations. With 0.8 s of plain reads and 1.0 s of bundle loads the ratio
  // is 0.8, and a value above 1 means the bundle was faster.
  state.counters["ratio_bundle"] = plain / bundle;
  state.counters["ratio_agent"] = plain / agent;
}
BENCHMARK(BM_LoadToPlainReadRatio)->Unit(benchmark::kMillisecond)->Iterations(60);

}  // namespace
