// Loading a 20,000-row language table (verify the file and copy every row out)
// and 1,000,000 GetLan look-ups on the loaded table.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "config/LanguageConfigTable.h"
#include "config/TableFiles.h"
#include "platform/address/AddressFacility.h"
#include "platform/address/MemoryContent.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"

using namespace qel;

namespace {

constexpr int kRows = 20000;
constexpr int kLookups = 1000000;
constexpr int kFirstId = 100000;

const std::vector<std::uint8_t>& LanguageFile() {
  static const std::vector<std::uint8_t> file = [] {
    std::vector<LanguageConfigRow> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
      const std::string n = std::to_string(i);
      rows.push_back({.ID = kFirstId + i, .Chinese = "界面文本第" + n + "条，用于测试。", .English = "UI text number " + n});
    }
    return BuildLanguageConfigFile(rows);
  }();
  return file;
}

// Opens up the row reader so it can be timed without the frame loop.
class TimedLanguageTable : public LanguageConfigTable {
 public:
  void Read(TableBuffer buffer) { OnDataLoaded(buffer); }
};

void Quiet() {
  engine::Log::SetConsoleOutput(false);
  engine::Engine::Instance().Reset();
}

// The whole load: content lookup by address in a later frame, copy to an
// aligned buffer, verification, every row copied into the table.
void BM_LoadLanguageTable20kRows(benchmark::State& state) {
  Quiet();
  address::MemoryContent().AddText("ConfigBytes/LanguageConfig", LanguageFile(), "config").Open();
  auto& engine = engine::Engine::Instance();
  for (auto _ : state) {
    auto table = LanguageConfigTable::New();
    auto task = table->LoadConfigTable();
    while (!task.IsDone()) engine.Step(1.0 / 60);
    if (!task.IsCompletedSuccessfully() || table->dataList.size() != kRows) state.SkipWithError("load failed");
  }
  state.counters["bytes"] = static_cast<double>(LanguageFile().size());
  address::AddressFacility::Instance().Reset();
}
BENCHMARK(BM_LoadLanguageTable20kRows)->Unit(benchmark::kMillisecond);

// Only the row reader: verify the buffer and read all rows.
void BM_VerifyAndReadLanguageTable20kRows(benchmark::State& state) {
  Quiet();
  const auto& file = LanguageFile();
  for (auto _ : state) {
    TimedLanguageTable table;
    table.Read(TableBuffer(file.data(), file.size()));
    benchmark::DoNotOptimize(table.dataList.data());
  }
}
BENCHMARK(BM_VerifyAndReadLanguageTable20kRows)->Unit(benchmark::kMillisecond);

// 1,000,000 look-ups as the panels make them (Inst() then GetLan), nine in ten
// hitting a row and one in ten giving the "Undefine_" text.
void BM_GetLan1M(benchmark::State& state) {
  Quiet();
  LanguageConfigTable::ResetForTest();
  auto table = LanguageConfigTable::New();
  address::MemoryContent().AddText("ConfigBytes/LanguageConfig", LanguageFile(), "config").Open();
  auto task = table->LoadConfigTable();
  while (!task.IsDone()) engine::Engine::Instance().Step(1.0 / 60);
  const std::int64_t span = kRows + kRows / 9;
  for (auto _ : state) {
    std::size_t total = 0;
    for (int i = 0; i < kLookups; ++i) {
      const int id = kFirstId + static_cast<int>((static_cast<std::int64_t>(i) * 7919) % span);
      const auto text = LanguageConfigTable::Inst()->GetLan(id);
      total += text ? text->size() : 0;
    }
    benchmark::DoNotOptimize(total);
  }
  state.counters["lookups"] = kLookups;
  address::AddressFacility::Instance().Reset();
}
BENCHMARK(BM_GetLan1M)->Unit(benchmark::kMillisecond);

}  // namespace
