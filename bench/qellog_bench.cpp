// Log lines per second into the log file while 4 threads log at once, through
// the engine logger, until every line is in the file.
#include <benchmark/benchmark.h>

#include <filesystem>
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

void BM_LogLines4Threads(benchmark::State& state) {
  Log::SetConsoleOutput(false);
  auto& eng = Engine::Instance();
  eng.Reset();
  const fs::path dir = fs::temp_directory_path() / ("qellog-bench-" + std::to_string(::getpid()));
  Device::SetPersistentDataPath(dir.string());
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
  eng.Reset();
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_LogLines4Threads)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
