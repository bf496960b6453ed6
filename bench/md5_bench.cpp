// GetMD5HashFromFile against a plain OpenSSL EVP MD5 read loop over the same
// 256 MiB file in the same run. Compare the two bytes_per_second figures; the
// goal is that GetMD5HashFromFile reaches at least 0.9 of the plain loop.
#include <benchmark/benchmark.h>

#include "bench/PlainMd5.h"
#include <openssl/evp.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/QelUtils.h"

namespace {

constexpr std::size_t kFileSize = std::size_t{256} << 20;

// The file is made once per run and removed when the program ends.
class BenchFile {
 public:
  BenchFile() {
    _path = (std::filesystem::temp_directory_path() / ("qel-md5-bench-" + std::to_string(::getpid()) + ".bin")).string();
    std::FILE* f = std::fopen(_path.c_str(), "wb");
    if (!f) return;
    std::mt19937_64 gen(42);
    std::vector<std::uint64_t> block((std::size_t{1} << 20) / sizeof(std::uint64_t));
    for (std::size_t written = 0; written < kFileSize; written += block.size() * sizeof(std::uint64_t)) {
      for (auto& w : block) w = gen();
      std::fwrite(block.data(), sizeof(std::uint64_t), block.size(), f);
    }
    std::fclose(f);
  }
  ~BenchFile() { std::filesystem::remove(_path); }
  const std::string& Path() const { return _path; }

 private:
  std::string _path;
};

const std::string& FilePath() {
  static BenchFile file;
  return file.Path();
}

using qel::bench::PlainEvpMd5;

void BM_GetMD5HashFromFile(benchmark::State& state) {
  const std::string& path = FilePath();
  if (PlainEvpMd5(path) != qel::QelUtils::GetMD5HashFromFile(path)) state.SkipWithError("digests differ");
  for (auto _ : state) benchmark::DoNotOptimize(qel::QelUtils::GetMD5HashFromFile(path));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

void BM_PlainEvpMd5Loop(benchmark::State& state) {
  const std::string& path = FilePath();
  for (auto _ : state) benchmark::DoNotOptimize(PlainEvpMd5(path));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

}  // namespace

// Three repetitions of each in the same run; compare the medians.
BENCHMARK(BM_PlainEvpMd5Loop)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0)->Repetitions(3);
BENCHMARK(BM_GetMD5HashFromFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0)->Repetitions(3);
