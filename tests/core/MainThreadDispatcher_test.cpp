#include <gtest/gtest.h>

#include <atomic>
#include <latch>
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
  std::latch workerAtEnqueue(1);
  std::atomic<bool> enqueueReturned{false};
  std::vector<std::string> ran;
  std::thread worker;
  d->Enqueue([&] {
    ran.push_back("main");
    worker = std::thread([&] {
      workerAtEnqueue.count_down();
      d->Enqueue([&] { ran.push_back("worker"); });
      enqueueReturned = true;
    });
    // The drain stays open until the worker is at its enqueue; the queue lock
    // it holds keeps that enqueue from returning before the drain ends.
    workerAtEnqueue.wait();
  });
  d->Enqueue([&] { EXPECT_FALSE(enqueueReturned.load()) << "a worker appended during the drain"; });
  Frames(1);
  worker.join();
  EXPECT_TRUE(enqueueReturned.load());
  EXPECT_EQ(ran, (std::vector<std::string>{"main"}));
  EXPECT_EQ(MainThreadDispatcher::PendingCount(), 1u);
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
