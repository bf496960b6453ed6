/*
 * Runs the engine core frame by frame on a clock the tests control: Frames(n, dt) advances n
 * frames of dt seconds each. Components record their hooks in a shared log, which is then compared
 * with the expected order. Routines, delays, posted work and deferred destroys make progress only
 * inside a frame, so many tests check a value before and after a call to Frames to pin down when
 * something happens. Tasks differ: a result set on the main thread runs its continuations at once,
 * while one set on another thread waits for a frame.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "platform/engine/Ui.h"
#include "support/EngineFixture.h"

using namespace qel::engine;
using qel::testing::EngineTest;

namespace {

// Hooks that run while out is null are dropped silently, so out must be set before the first hook
// that a test wants to see. The vector is not owned and must outlive the component.
struct Recorder : Component {
  std::vector<std::string>* out = nullptr;
  std::string tag;
  void Add(const std::string& s) {
    if (out) out->push_back(tag + ":" + s);
  }
  void OnCreated() override { Add("created"); }
  void OnEnabled() override { Add("enabled"); }
  void OnStarted() override { Add("start"); }
  void OnFrame() override { Add("frame"); }
  void OnLateFrame() override { Add("late"); }
  void OnDisabled() override { Add("disabled"); }
  void OnDestroyed() override { Add("destroyed"); }
};

struct Thrower : Component {
  int frames = 0;
  void OnFrame() override {
    // Count before throwing, so that calls that end in an exception are counted too.
    ++frames;
    throw std::runtime_error("boom");
  }
};

class EngineCore : public EngineTest {
 protected:
  std::vector<std::string> log;  // outlives the engine reset in TearDown
};

TEST_F(EngineCore, HooksRunInLifeOrderAndDestroyIsDeferred) {
  auto obj = SceneObject::Create("a");
  // The setup function runs before the first hook. If it ran after, out would still be null and
  // "r:created" would be missing from the log.
  auto rec = obj->AddComponentWith<Recorder>([&](Recorder& r) {
    r.out = &log;
    r.tag = "r";
  });
  EXPECT_EQ(log, (std::vector<std::string>{"r:created", "r:enabled"}));
  Frames(1);
  EXPECT_EQ(log, (std::vector<std::string>{"r:created", "r:enabled", "r:start", "r:frame", "r:late"}));
  log.clear();
  Destroy(obj);
  EXPECT_TRUE(obj);  // still alive until the end of the frame
  // The doomed object still gets its full frame: frame and late run first, then disabled and
  // destroyed at the end.
  Frames(1);
  EXPECT_FALSE(obj);
  EXPECT_FALSE(rec);
  EXPECT_TRUE(obj == nullptr);
  EXPECT_EQ(obj.GetRaw()->GetName(), "a");  // memory stays valid
  EXPECT_EQ(log, (std::vector<std::string>{"r:frame", "r:late", "r:disabled", "r:destroyed"}));
}

TEST_F(EngineCore, InactiveObjectsDelayCreationAndStopFrames) {
  auto parent = SceneObject::Create("p");
  parent->SetActive(false);
  auto child = SceneObject::Create("c", parent);
  child->AddComponentWith<Recorder>([&](Recorder& r) {
    r.out = &log;
    r.tag = "c";
  });
  Frames(1);
  EXPECT_TRUE(log.empty());
  // Activation takes effect at once, without a frame: the creation held back until now runs here,
  // for a child whose own flag was on all along.
  parent->SetActive(true);
  EXPECT_EQ(log, (std::vector<std::string>{"c:created", "c:enabled"}));
  Frames(1);
  parent->SetActive(false);
  EXPECT_EQ(log.back(), "c:disabled");
  EXPECT_FALSE(child->ActiveInHierarchy());
  EXPECT_TRUE(child->ActiveSelf());
}

TEST_F(EngineCore, ThrowingHookIsLoggedAndFrameGoesOn) {
  auto t = SceneObject::Create("t")->AddComponent<Thrower>();
  SceneObject::Create("r")->AddComponentWith<Recorder>([&](Recorder& r) {
    r.out = &log;
    r.tag = "r";
  });
  Frames(2);
  // A throw neither removes the component nor disables it. It is called again in the second frame
  // and logged again.
  EXPECT_EQ(t->frames, 2);
  EXPECT_EQ(std::count(log.begin(), log.end(), "r:frame"), 2);
  EXPECT_EQ(Logs().Count("boom"), 2);
}

struct Host : Component {};

// The coroutine keeps only a reference to out, so the vector must live as long as the routine
// does.
Routine Waits(std::vector<std::string>& out) {
  out.push_back("first");
  co_await NextFrame{};
  out.push_back("frame");
  co_await WaitSeconds{0.3};
  out.push_back("scaled");
  co_await WaitRealSeconds{0.2};
  out.push_back("real");
}

TEST_F(EngineCore, RoutineWaitsOnTheControllableClock) {
  std::vector<std::string> out;
  auto host = SceneObject::Create("h")->AddComponent<Host>();
  auto h = host->StartRoutine(Waits(out));
  EXPECT_EQ(out, (std::vector<std::string>{"first"}));
  Frames(1, 0.1);  // t=0.1
  EXPECT_EQ(out.back(), "frame");
  Frames(2, 0.1);  // t=0.3: not yet (0.3 after 0.1)
  EXPECT_EQ(out.back(), "frame");
  Frames(1, 0.1);  // t=0.4
  EXPECT_EQ(out.back(), "scaled");
  E().SetTimeScale(0);  // real waits ignore the scale
  // Two frames of 0.1 s add up to the 0.2 real seconds waited for, although scaled time stands
  // still.
  Frames(2, 0.1);
  EXPECT_EQ(out.back(), "real");
  EXPECT_TRUE(h.Done());
}

Routine Forever(int& n) {
  for (;;) {
    ++n;
    co_await NextFrame{};
  }
}

TEST_F(EngineCore, RoutineEndsWithItsObject) {
  int n = 0;
  auto obj = SceneObject::Create("h");
  auto h = obj->AddComponent<Host>()->StartRoutine(Forever(n));
  Frames(3);
  // One step runs inside StartRoutine, up to the first wait, and one more in each of the three
  // frames: 1 + 3 = 4.
  EXPECT_EQ(n, 4);
  E().DestroyImmediate(obj);
  Frames(3);
  EXPECT_EQ(n, 4);
  EXPECT_TRUE(h.Done());
}

// The task is taken by value so that the coroutine holds its own handle while suspended; a
// reference could dangle once the caller's object is gone.
Task<int> AddLater(Task<int> a, int b) {
  int v = co_await a;
  co_return v + b;
}

Routine AwaitTask(Task<int> t, int& out) { out = co_await t; }

TEST_F(EngineCore, TasksChainAndRoutinesAwaitThem) {
  TaskCompletionSource<int> tcs;
  auto sum = AddLater(tcs.GetTask(), 2);
  EXPECT_FALSE(sum.IsDone());
  int got = 0;
  SceneObject::Create("h")->AddComponent<Host>()->StartRoutine(AwaitTask(sum, got));
  // The result passes through AddLater within this call, so sum is done at once with 40 + 2, while
  // the routine awaiting it has to wait for the next frame.
  tcs.TrySetResult(40);
  EXPECT_TRUE(sum.IsDone());
  EXPECT_EQ(got, 0);  // routines poll in the frame loop
  Frames(1);
  EXPECT_EQ(got, 42);
}

TEST_F(EngineCore, CompletionFromAnotherThreadRunsContinuationOnMainThread) {
  TaskCompletionSource<int> tcs;
  std::thread::id ranOn;
  tcs.GetTask().Then([&](const Task<int>&) { ranOn = std::this_thread::get_id(); });
  std::thread([tcs] { tcs.TrySetResult(1); }).join();
  // A default id means that no thread has run the continuation yet. The worker has been joined, so
  // its result is already set and only the frame is still to come.
  EXPECT_EQ(ranOn, std::thread::id());
  Frames(1);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(EngineCore, UnobservedFailureIsLoggedObservedIsNot) {
  {
    auto t = Task<int>::FromException(std::make_exception_ptr(std::runtime_error("lost")));
  }
  // The failure is reported once the task is dropped without anyone having looked at its error. In
  // the second block, reading Error() counts as looking.
  EXPECT_TRUE(Logs().Contains(LogType::Exception, "lost"));
  {
    auto t = Task<int>::FromException(std::make_exception_ptr(std::runtime_error("seen")));
    EXPECT_TRUE(t.Error());
  }
  EXPECT_FALSE(Logs().Contains("seen"));
}

TEST_F(EngineCore, DroppedProducerFailsItsTask) {
  Task<int> t;
  {
    TaskCompletionSource<int> tcs;
    t = tcs.GetTask();
  }
  ASSERT_TRUE(t.IsFaulted());
  // The source went out of scope without setting a result. Its task is failed then, so that
  // whoever waits for it is not left waiting forever.
  EXPECT_THROW(t.Result(), detail::AbandonedTask);
}

TEST_F(EngineCore, DelayCompletesOnScaledTime) {
  auto t = E().Delay(0.25);
  // Two frames reach 0.2 s, short of 0.25; the third reaches 0.3 s and completes the delay.
  Frames(2, 0.1);
  EXPECT_FALSE(t.IsDone());
  Frames(1, 0.1);
  EXPECT_TRUE(t.IsCompletedSuccessfully());
}

TEST_F(EngineCore, SceneLoadKeepsPersistentRootsAndBuildsBeforeHooks) {
  E().RegisterScene("One", [&] {
    auto o = SceneObject::Create("scene-obj");
    auto r = o->AddComponent<Recorder>();
    r->out = &log;  // set after add: hooks wait for the build to finish
    r->tag = "one";
  });
  E().RegisterScene("Two", [] { SceneObject::Create("two"); });
  auto keep = SceneObject::Create("keep");
  keep->SetKeepAcrossScenes(true);
  auto drop = SceneObject::Create("drop");
  ASSERT_TRUE(E().LoadSceneNow("One"));
  // LoadSceneNow replaces the scene within the call, so "drop" is gone without a frame. LoadScene
  // below is given a frame before its effect is checked.
  EXPECT_FALSE(drop);
  EXPECT_EQ(log, (std::vector<std::string>{"one:created", "one:enabled"}));
  E().LoadScene("Two");
  Frames(1);
  EXPECT_TRUE(keep);
  EXPECT_FALSE(E().FindObject("scene-obj"));
  EXPECT_TRUE(E().FindObject("two"));
  EXPECT_EQ(E().ActiveSceneName(), "Two");
  E().LoadScene("Nope");
  EXPECT_TRUE(Logs().Contains(LogType::Error, "Nope"));
}

TEST_F(EngineCore, PostedWorkRunsOnMainThreadNextFrame) {
  int ran = 0;
  std::thread([&] { E().PostToMainThread([&] { ++ran; }); }).join();
  EXPECT_EQ(ran, 0);
  Frames(1);
  EXPECT_EQ(ran, 1);
}

TEST_F(EngineCore, HierarchyWorldPositionAndFind) {
  auto root = SceneObject::Create("root");
  root->GetTransform().localPosition = {10, 0, 0};
  root->GetTransform().localScale = {2, 2, 1};
  auto a = SceneObject::Create("a", root);
  auto b = SceneObject::Create("b", a);
  a->GetTransform().localPosition = {1, 1, 0};
  // The parent's scale applies to the local position before its own position is added: 10 + 2 * 1
  // = 12 and 0 + 2 * 1 = 2.
  EXPECT_EQ(a->WorldPosition(), (Vec3{12, 2, 0}));
  EXPECT_EQ(root->Find("a/b"), b);
  auto other = SceneObject::Create("other");
  // With true the world position is kept, so the local one must be worked out anew: the new parent
  // has neither root's offset nor its scale.
  a->SetParent(other, true);
  EXPECT_EQ(a->WorldPosition(), (Vec3{12, 2, 0}));
  EXPECT_EQ(root->ChildCount(), 0);
  // b is a child of a, so putting a under b would close a loop. The call changes nothing and the
  // parent stays as it was.
  a->SetParent(b);  // cycle refused
  EXPECT_EQ(a->Parent(), other);
}

TEST_F(EngineCore, ButtonPressRunsListenersOnlyWhenUsable) {
  auto b = SceneObject::Create("b")->AddComponent<Button>();
  int n = 0;
  b->AddListener([&] { ++n; });
  b->AddListener([] { throw std::runtime_error("listener"); });
  b->AddListener([&] { ++n; });
  EXPECT_TRUE(b->Press());
  // The listener in the middle throws, so a count of 2 shows that the one after it still ran.
  EXPECT_EQ(n, 2);
  b->GetSceneObject()->SetActive(false);
  EXPECT_FALSE(b->Press());
  EXPECT_EQ(n, 2);
}

TEST_F(EngineCore, PrefsPersistAcrossReload) {
  Prefs::SetString("name", "值");
  Prefs::SetInt("n", 7);
  Prefs::Reload();
  EXPECT_EQ(Prefs::GetString("name"), "值");
  EXPECT_EQ(Prefs::GetInt("n"), 7);
  // The key exists but holds a number. It is not converted to "7"; the caller gets the default.
  EXPECT_EQ(Prefs::GetString("n", "def"), "def");
  Prefs::DeleteKey("n");
  EXPECT_FALSE(Prefs::HasKey("n"));
}

TEST_F(EngineCore, LogSwitchDropsMessagesAndEvents) {
  Log::SetEnabled(false);
  Log::Info("hidden");
  Log::SetEnabled(true);
  Log::Warning("shown");
  EXPECT_FALSE(Logs().Contains("hidden"));
  EXPECT_TRUE(Logs().Contains(LogType::Warning, "shown"));
  int mainSeen = 0;
  int id = Log::AddMainThreadListener([&](auto&, auto&, LogType) { ++mainSeen; });
  std::thread([] { Log::Info("from worker"); }).join();
  Log::Info("from main");
  Log::RemoveListener(id);
  // Only the message from the main thread is counted. The worker's message reaches the captured
  // logs but not this listener.
  EXPECT_EQ(mainSeen, 1);
  EXPECT_TRUE(Logs().Contains("from worker"));
}

TEST_F(EngineCore, TextResourcesRefuseEscapingNames) {
  std::filesystem::create_directories(Device::ResourcesPath());
  std::ofstream(std::filesystem::path(Device::ResourcesPath()) / "AndroidAppConfig.txt") << "{}";
  EXPECT_EQ(Device::LoadTextResource("AndroidAppConfig"), std::optional<std::string>("{}"));
  // A name that climbs out of the resource folder or is an absolute path gives the same empty
  // result as a missing file, and nothing is thrown.
  EXPECT_FALSE(Device::LoadTextResource("../secret"));
  EXPECT_FALSE(Device::LoadTextResource("/etc/passwd"));
  EXPECT_FALSE(Device::LoadTextResource("Missing"));
}

}  // namespace

namespace {
Routine WaitOnOwned(int& out) {
  auto flag = std::make_shared<int>(0);
  qel::engine::Engine::Instance().PostToMainThread([flag] { *flag = 1; });
  // The predicate owns a share of flag and sits in a named object that is moved into the wait, so
  // the flag must stay alive through the suspension and be destroyed exactly once.
  WaitUntil ready{[flag] { return *flag == 1; }};
  co_await std::move(ready);
  out = *flag;
}

TEST_F(EngineCore, WaitUntilWithNamedOwningPredicateIsSafe) {
  int out = 0;
  SceneObject::Create("h")->AddComponent<Host>()->StartRoutine(WaitOnOwned(out));
  // Three frames leave room for the posted work and the poll to run in either order within a
  // frame.
  Frames(3);
  EXPECT_EQ(out, 1);
}
}  // namespace

namespace {
TEST_F(EngineCore, ThrowingContinuationDoesNotStopTheOthers) {
  TaskCompletionSource<int> tcs;
  int ran = 0;
  tcs.GetTask().Then([](const Task<int>&) { throw std::runtime_error("continuation broke"); });
  tcs.GetTask().Then([&](const Task<int>& t) { ran = t.Result(); });
  // Set on the main thread, the result runs both continuations inside this call, so no frame is
  // needed before the checks.
  tcs.TrySetResult(9);
  EXPECT_EQ(ran, 9);
  EXPECT_TRUE(Logs().Contains(LogType::Exception, "continuation broke"));
}
}  // namespace
