// The update flow at scale: a full update of 200 bundles of 256 KiB from a
// loopback HTTPS content server into an empty persistent folder, frames stepped
// back to back without sleeping. Counters: bundles_per_second, and
// outside_transfer_share (the part of the run with no bundle transfer in
// flight: verification, writes, flushes, polling delay and the final check),
// write_share (the writes alone).
// Then the check step's MD5 pass over the 200 installed files against a plain
// OpenSSL MD5 loop over the same files, in the same run (goal: ratio >= 0.9).
#include <benchmark/benchmark.h>

#include "bench/PlainMd5.h"
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "config/AppConfig.h"
#include "content/QelUpdateFiles.h"
#include "content/QelVersionManager.h"
#include "content/UpdateTestSupport.h"
#include "platform/engine/Device.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"

namespace {

namespace fs = std::filesystem;
using namespace qel;
using Clock = std::chrono::steady_clock;

constexpr int kBundles = 200;
constexpr std::size_t kBundleSize = 256 * 1024;

struct World {
  fs::path root;
  std::vector<testing::TestBundle> bundles;
  std::unique_ptr<testing::ContentServer> server;

  World() {
    engine::Log::SetConsoleOutput(false);
    root = fs::temp_directory_path() / ("qel-update-bench-" + std::to_string(::getpid()));
    fs::create_directories(root / "packaged");
    for (int i = 0; i < kBundles; ++i) {
      const std::string name = "Bundles/bundle" + std::to_string(i) + ".ab";
      bundles.push_back({name, testing::BundleBytes(name, kBundleSize)});
    }
    server = std::make_unique<testing::ContentServer>();
    server->Publish("1.0.1", bundles);
    testing::UseContentServer(*server);
  }
  ~World() {
    server.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path Persistent() const { return root / "persistent"; }

  // A fresh process on the folders; the manager starts in the next frame.
  void NewProcess() {
    auto& e = engine::Engine::Instance();
    e.Reset();
    engine::Device::SetPlatform(engine::RuntimePlatform::LinuxPlayer);
    engine::Device::SetPersistentDataPath(Persistent().string());
    engine::Device::SetPackagedDataPath((root / "packaged").string());
    AppConfig::ResetForTest();
    QelVersionManager::Inst()->InitInstance();
  }
};

World& TheWorld() {
  static World w;
  return w;
}

void BM_FullUpdate200Bundles(benchmark::State& state) {
  World& w = TheWorld();
  double total = 0, outside = 0, writing = 0;
  Clock::time_point writeStart;
  QelUpdateFiles::SetWriteHookForTest([&](const WritePoint& p) {
    if (p.stage == WriteStage::Begin) writeStart = Clock::now();
    if (p.stage == WriteStage::Committed) writing += std::chrono::duration<double>(Clock::now() - writeStart).count();
  });
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(w.Persistent());
    w.NewProcess();
    int ends = 0, boxes = 0;
    auto token = std::make_shared<int>(0);
    auto* bus = QelEventManager::Inst();
    auto onEnd = QelEventCallback::FromFunction(token, 1, [&](int, const QelEventParamPtr&) { ++ends; });
    auto onBox = QelEventCallback::FromFunction(token, 2, [&](int, const QelEventParamPtr&) { ++boxes; });
    bus->RegisterEvent(EventID::Event_OnUpdateEnd, onEnd);
    bus->RegisterEvent(EventID::Event_OnVersionMsgBox, onBox);
    state.ResumeTiming();

    auto& e = engine::Engine::Instance();
    const auto start = Clock::now();
    while (ends == 0 && boxes == 0) {
      const bool transferring = http::Client::InFlight() > 0;
      const auto t0 = Clock::now();
      e.Step(1.0 / 60);
      if (!transferring) outside += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    total += std::chrono::duration<double>(Clock::now() - start).count();
    bus->UnRegisterEvent(EventID::Event_OnUpdateEnd, onEnd);
    bus->UnRegisterEvent(EventID::Event_OnVersionMsgBox, onBox);
    if (boxes > 0) {
      state.SkipWithError("the update showed a message box");
      break;
    }
  }
  state.counters["bundles_per_second"] =
      benchmark::Counter(static_cast<double>(kBundles) * state.iterations(), benchmark::Counter::kIsRate);
  QelUpdateFiles::SetWriteHookForTest({});
  state.counters["outside_transfer_share"] = total > 0 ? outside / total : 0;
  // Of the whole run: writing bundles and the version file (temporary file, flush to storage, rename).
  state.counters["write_share"] = total > 0 ? writing / total : 0;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBundles * kBundleSize);
}
BENCHMARK(BM_FullUpdate200Bundles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// An installed set and a manager that holds its record, for the MD5 pass.
void EnsureInstalled() {
  World& w = TheWorld();
  static bool done = false;
  if (done) return;
  fs::remove_all(w.Persistent());
  w.NewProcess();
  int ends = 0;
  auto token = std::make_shared<int>(0);
  auto onEnd = QelEventCallback::FromFunction(token, 1, [&](int, const QelEventParamPtr&) { ++ends; });
  QelEventManager::Inst()->RegisterEvent(EventID::Event_OnUpdateEnd, onEnd);
  testing::PumpUntil([&] { return ends > 0; }, std::chrono::minutes(5));
  QelEventManager::Inst()->UnRegisterEvent(EventID::Event_OnUpdateEnd, onEnd);
  done = ends > 0;
}

using qel::bench::PlainEvpMd5;

void BM_CheckBundleCorrect(benchmark::State& state) {
  EnsureInstalled();
  auto mgr = QelVersionManager::GetInstance();
  if (!mgr || !mgr->CheckBundleCorrect()) {
    state.SkipWithError("no installed set to check");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(mgr->CheckBundleCorrect());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBundles * kBundleSize);
}
BENCHMARK(BM_CheckBundleCorrect)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PlainMd5LoopSameFiles(benchmark::State& state) {
  EnsureInstalled();
  std::vector<std::string> paths;
  for (const auto& b : TheWorld().bundles) paths.push_back((TheWorld().Persistent() / b.name).string());
  for (auto _ : state)
    for (const auto& p : paths) benchmark::DoNotOptimize(PlainEvpMd5(p));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBundles * kBundleSize);
}
BENCHMARK(BM_PlainMd5LoopSameFiles)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
