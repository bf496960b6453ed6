// Dispatcher enqueue under contention and one event-bus delivery pass.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "core/MainThreadDispatcher.h"
#include "core/QelEventManager.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"

using namespace qel;
using namespace qel::engine;

namespace {

struct Sink : Component {
  std::int64_t n = 0;
  void On(int, const QelEventParamPtr&) { ++n; }
};

// 4 worker threads enqueue actions while the main thread steps frames.
void BM_DispatcherEnqueue4Threads(benchmark::State& state) {
  Log::SetConsoleOutput(false);
  auto& eng = Engine::Instance();
  eng.Reset();
  auto* d = MainThreadDispatcher::Inst();
  const int perThread = static_cast<int>(state.range(0));
  std::int64_t total = 0;
  for (auto _ : state) {
    // The queued actions hold a reference to this local, so they have to run before the iteration
    // ends.
    std::atomic<int> ran{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
      workers.emplace_back([&] {
        for (int i = 0; i < perThread; ++i) d->Enqueue([&ran] { ran.fetch_add(1, std::memory_order_relaxed); });
        // Raised after a worker's last Enqueue, so a count of 4 tells the main thread that nothing
        // more will be queued.
        finished.fetch_add(1);
      });
    while (finished.load() < 4) eng.Step(1.0 / 60);
    for (auto& w : workers) w.join();
    // Runs the actions queued after the last step of the waiting loop.
    eng.Step(1.0 / 60);
    eng.Step(1.0 / 60);  // wrapper routines end one frame after their action
    total += ran.load();
  }
  state.SetItemsProcessed(total);
  // Rate plus invert gives seconds per enqueue: 10,000 enqueues in 2 ms come out as 200n.
  state.counters["ns_per_enqueue"] =
      benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  eng.Reset();
}
// 4 threads times 2,500 makes 10,000 actions per iteration. Wall time is used because the main
// thread's CPU time leaves out the workers.
BENCHMARK(BM_DispatcherEnqueue4Threads)->Arg(2500)->Unit(benchmark::kMillisecond)->UseRealTime();

// One delivery pass of 1,000 queued events, 5 handlers registered per id.
void BM_EventPass1000x5(benchmark::State& state) {
  Log::SetConsoleOutput(false);
  auto& eng = Engine::Instance();
  eng.Reset();
  auto* bus = QelEventManager::Inst();
  std::vector<Ref<Sink>> sinks;
  for (int i = 0; i < 5; ++i) {
    sinks.push_back(SceneObject::Create("sink")->AddComponent<Sink>());
    // Every sink registers for ids 0 to 9, so the 1,000 events, 100 per id, make 5,000 handler
    // calls.
    for (int id = 0; id < 10; ++id) bus->RegisterEvent(id, QelEventCallback::Bind(sinks.back().Get(), &Sink::On));
  }
  eng.Step(1.0 / 60);
  // One parameter object is shared by all events, which keeps its allocation out of the loop.
  auto param = std::make_shared<QelIntEventParam>(1);
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) bus->SendEvent(i % 10, param);
    eng.Step(1.0 / 60);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  // Counted per event, so one figure covers five handler calls.
  state.counters["ns_per_event"] = benchmark::Counter(static_cast<double>(state.iterations() * 1000),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // The references are dropped before the engine they belong to is reset.
  sinks.clear();
  eng.Reset();
}
BENCHMARK(BM_EventPass1000x5)->Unit(benchmark::kMicrosecond);

}  // namespace
