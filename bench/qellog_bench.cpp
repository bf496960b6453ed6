// Log lines per second into the log file while 4 threads log at once, through
// the engine logger, until every line is in the file; and the cost of one Log
// call on the main thread while the writer is at a slow disk (every write
// held 1 ms) as a ratio to the same calls with a fast disk, in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/QelLog.h"
#include "platform/engine/Device.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"

using namespace qel;
using namespace qel::engine;
namespace fs = std::filesystem;

namespace {

// A fresh engine whose log writer writes under a folder of its own, removed
// with everything in it when the benchmark ends.
struct LogFolder {
  LogFolder() : dir(fs::temp_directory_path() / ("qellog-bench-" + std::to_string(::getpid()))) {
    Log::SetConsoleOutput(false);
    Engine::Instance().Reset();
    Device::SetPersistentDataPath(dir.string());
  }
  ~LogFolder() {
    Engine::Instance().Reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
};

void BM_LogLines4Threads(benchmark::State& state) {
  const LogFolder folder;
  QelLog* log = QelLog::Inst();
  if (!log->IsRunning()) {
    state.SkipWithError("the log file could not be opened");
    return;
  }
  const int perThread = static_cast<int>(state.range(0));
  const std::string text(80, 'x');
  std::int64_t lines = 0;
  for (auto _ : state) {
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
      workers.emplace_back([&] {
        for (int i = 0; i < perThread; ++i) Log::Info(text);
      });
    for (auto& w : workers) w.join();
    if (!log->Flush(std::chrono::seconds(60))) state.SkipWithError("the writer did not drain");
    lines += 4LL * perThread;
  }
  state.SetItemsProcessed(lines);
  state.counters["lines_per_s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LogLines4Threads)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each iteration times the same number of main-thread Log calls twice: with
// the file written at full speed, then with every write of the writer held
// 1 ms first. The writer drains between the phases, outside the timing.
// slow_over_fast is the goal figure (at most 1.1).
void BM_MainThreadLogCallSlowVsFastSink(benchmark::State& state) {
  const LogFolder folder;
  QelLog* log = QelLog::Inst();
  if (!log->IsRunning()) {
    state.SkipWithError("the log file could not be opened");
    return;
  }
  const int calls = static_cast<int>(state.range(0));
  const std::string text(80, 'x');
  using Clock = std::chrono::steady_clock;
  auto phase = [&](bool slow) {
    QelLog::SetBeforeWriteHookForTest(slow ? std::function<void()>([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    })
                                           : std::function<void()>());
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i) Log::Info(text);
    const auto end = Clock::now();
    if (!log->Flush(std::chrono::seconds(60))) state.SkipWithError("the writer did not drain");
    return std::chrono::duration<double, std::nano>(end - start).count();
  };
  double fastNs = 0, slowNs = 0;
  std::int64_t total = 0;
  for (auto _ : state) {
    fastNs += phase(false);
    slowNs += phase(true);
    total += calls;
  }
  QelLog::SetBeforeWriteHookForTest({});
  state.counters["fast_ns_per_call"] = fastNs / static_cast<double>(total);
  state.counters["slow_ns_per_call"] = slowNs / static_cast<double>(total);
  state.counters["slow_over_fast"] = fastNs > 0 ? slowNs / fastNs : 0;
}
BENCHMARK(BM_MainThreadLogCallSlowVsFastSink)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
