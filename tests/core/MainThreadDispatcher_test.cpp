#include <gtest/gtest.h>

#include <thread>

#include "core/MainThreadDispatcher.h"
#include "support/EngineFixture.h"

using namespace qel;
using namespace qel::engine;

namespace {

class Dispatcher : public qel::testing::EngineTest {};

TEST_F(Dispatcher, WorkerEntriesRunInNextDrainInOrder) {
  EXPECT_FALSE(MainThreadDispatcher::Exists());
  auto* d = MainThreadDispatcher::Inst();
  EXPECT_TRUE(MainThreadDispatcher::Exists());
  std::vector<int> ran;
  std::thread worker([&] {
    for (int i = 1; i <= 3; ++i) d->Enqueue([&ran, i] { ran.push_back(i); });
  });
  worker.join();
  EXPECT_TRUE(ran.empty());
  Frames(1);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST_F(Dispatcher, MainThreadReEnqueueRunsInSameDrainAndFailuresDoNotStopIt) {
  auto* d = MainThreadDispatcher::Inst();
  std::vector<std::string> ran;
  d->Enqueue([&] {
    ran.push_back("a");
    d->Enqueue([&] { ran.push_back("nested"); });
  });
  d->Enqueue([] { throw std::runtime_error("action failed"); });
  d->Enqueue([&] { ran.push_back("b"); });
  Frames(1);
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "nested"}));
  EXPECT_TRUE(Logs().Contains(LogType::Exception, "action failed"));
}

TEST_F(Dispatcher, WorkerEnqueueDuringDrainWaitsForNextDrain) {
  auto* d = MainThreadDispatcher::Inst();
  std::atomic<bool> workerDone{false};
  std::vector<std::string> ran;
  d->Enqueue([&] {
    ran.push_back("main");
    std::thread w([&] {
      d->Enqueue([&] { ran.push_back("worker"); });
      workerDone = true;
    });
    w.detach();
    // The worker blocks on the queue lock the drain holds.
    for (int i = 0; i < 20000 && !workerDone; ++i) std::this_thread::yield();
    EXPECT_FALSE(workerDone.load());
  });
  Frames(1);
  while (!workerDone) std::this_thread::yield();
  EXPECT_EQ(ran, (std::vector<std::string>{"main"}));
  Frames(1);
  EXPECT_EQ(ran, (std::vector<std::string>{"main", "worker"}));
}

TEST_F(Dispatcher, EnqueueAsyncCompletesWithResultOrFailure) {
  auto* d = MainThreadDispatcher::Inst();
  bool ranNext = false;
  auto ok = d->EnqueueAsync([] {});
  auto bad = d->EnqueueAsync([] { throw std::runtime_error("async failed"); });
  d->Enqueue([&] { ranNext = true; });
  Frames(1);
  EXPECT_TRUE(ok.IsCompletedSuccessfully());
  EXPECT_TRUE(ok.Result());
  ASSERT_TRUE(bad.IsFaulted());
  EXPECT_THROW(bad.Result(), std::runtime_error);
  EXPECT_TRUE(ranNext);
}

TEST_F(Dispatcher, EntryOfDestroyedDispatcherIsDroppedAndItsTaskFails) {
  auto* d = MainThreadDispatcher::Inst();
  auto t = d->EnqueueAsync([] {});
  E().DestroyImmediate(d->GetSceneObject());
  EXPECT_FALSE(MainThreadDispatcher::Exists());
  MainThreadDispatcher::Inst();
  Frames(1);
  EXPECT_TRUE(t.IsFaulted());
  EXPECT_TRUE(Logs().Contains(LogType::Error, "dropped"));
  t.Error();
}

}  // namespace
