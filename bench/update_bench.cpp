// The update flow at scale: a full update of 200 bundles of 256 KiB from a
// loopback HTTPS content server into an empty persistent folder, with the
// frame clock paced at 60 frames per second of real time, as on a device.
// Against it, the floor measured in the same run: a raw libcurl download of
// the same files (fresh HTTPS connection each, as the flow's keep-alive-off
// requests), the MD5 of each, a write and fsync of each, plus one frame per
// bundle (the frame the flow waits after each write). Counter "ratio" is
// flow time / floor (goal: at most 1.1).
// Then the check step's MD5 pass over the 200 installed files against one raw
// EVP MD5 loop over the same files, in the same run: counter "speedup" is loop
// time / check time (goal: at least half the number of cores).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/PlainMd5.h"
#include "config/AppConfig.h"
#include "content/update/QelUpdateFiles.h"
#include "content/update/QelVersionManager.h"
#include "support/UpdateTestSupport.h"
#include "platform/engine/Device.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"

namespace {

namespace fs = std::filesystem;
using namespace qel;
using Clock = std::chrono::steady_clock;

constexpr int kBundles = 200;
constexpr std::size_t kBundleSize = 256 * 1024;
constexpr double kFrameSeconds = 1.0 / 60;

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

// ---- The floor ----

struct Sink {
  EVP_MD_CTX* md5;
  int fd;
};

std::size_t ToFileAndMd5(char* data, std::size_t size, std::size_t count, void* user) {
  auto* s = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  EVP_DigestUpdate(s->md5, data, n);
  return ::write(s->fd, data, n) == static_cast<ssize_t>(n) ? n : 0;
}

// Download, MD5, write and fsync of every bundle, one after the other.
double RawSeconds(World& w) {
  const fs::path out = w.root / "raw";
  fs::remove_all(out);
  fs::create_directories(out);
  const std::string ca = w.server->CaFile();
  const auto start = Clock::now();
  for (const auto& b : w.bundles) {
    CURL* easy = curl_easy_init();
    const std::string url = w.server->BaseUrl() + "/" + testing::kGame + "/Android/1.0.1/" + b.name;
    const std::string file = (out / fs::path(b.name).filename()).string();
    Sink sink{EVP_MD_CTX_new(), ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
    EVP_DigestInit_ex(sink.md5, EVP_md5(), nullptr);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &ToFileAndMd5);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
    const CURLcode rc = curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(sink.md5, digest, &len);
    EVP_MD_CTX_free(sink.md5);
    ::fsync(sink.fd);
    ::close(sink.fd);
    if (rc != CURLE_OK) throw std::runtime_error("raw download failed");
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  fs::remove_all(out);
  return seconds;
}

// ---- The flow, frames paced at 60 per second ----

double FlowSeconds(World& w, bool& boxed) {
  fs::remove_all(w.Persistent());
  w.NewProcess();
  int ends = 0, boxes = 0;
  auto token = std::make_shared<int>(0);
  auto* bus = QelEventManager::Inst();
  auto onEnd = QelEventCallback::FromFunction(token, 1, [&](int, const QelEventParamPtr&) { ++ends; });
  auto onBox = QelEventCallback::FromFunction(token, 2, [&](int, const QelEventParamPtr&) { ++boxes; });
  bus->RegisterEvent(EventID::Event_OnUpdateEnd, onEnd);
  bus->RegisterEvent(EventID::Event_OnVersionMsgBox, onBox);

  auto& e = engine::Engine::Instance();
  const auto start = Clock::now();
  auto next = start;
  const auto frame = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kFrameSeconds));
  while (ends == 0 && boxes == 0) {
    e.Step(kFrameSeconds);
    next += frame;
    std::this_thread::sleep_until(next);  // the device's wait for its next frame
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  bus->UnRegisterEvent(EventID::Event_OnUpdateEnd, onEnd);
  bus->UnRegisterEvent(EventID::Event_OnVersionMsgBox, onBox);
  boxed = boxes > 0;
  return seconds;
}

void BM_FullUpdate200BundlesAt60Fps(benchmark::State& state) {
  World& w = TheWorld();
  double flow = 0, raw = 0;
  for (auto _ : state) {
    bool boxed = false;
    flow += FlowSeconds(w, boxed);
    if (boxed) {
      state.SkipWithError("the update showed a message box");
      break;
    }
    state.PauseTiming();
    raw += RawSeconds(w);
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  const double floor = raw / n + kBundles * kFrameSeconds;
  state.counters["flow_s"] = flow / n;
  state.counters["raw_s"] = raw / n;
  state.counters["floor_s"] = floor;
  state.counters["ratio"] = (flow / n) / floor;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBundles * kBundleSize);
}
BENCHMARK(BM_FullUpdate200BundlesAt60Fps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// ---- The check step ----

// An installed set and a manager that holds its record.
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

void BM_CheckStepAgainstOneMd5Loop(benchmark::State& state) {
  EnsureInstalled();
  auto mgr = QelVersionManager::GetInstance();
  if (!mgr || !mgr->CheckBundleCorrect()) {
    state.SkipWithError("no installed set to check");
    return;
  }
  std::vector<std::string> paths;
  for (const auto& b : TheWorld().bundles) paths.push_back((TheWorld().Persistent() / b.name).string());
  double check = 0, loop = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(mgr->CheckBundleCorrect());
    auto t1 = Clock::now();
    for (const auto& p : paths) benchmark::DoNotOptimize(qel::bench::PlainEvpMd5(p));
    auto t2 = Clock::now();
    check += std::chrono::duration<double>(t1 - t0).count();
    loop += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["check_ms"] = check / n * 1000;
  state.counters["md5_loop_ms"] = loop / n * 1000;
  state.counters["speedup"] = loop / check;
  state.counters["cores"] = static_cast<double>(std::thread::hardware_concurrency());
}
BENCHMARK(BM_CheckStepAgainstOneMd5Loop)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
