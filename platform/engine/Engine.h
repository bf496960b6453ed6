// The headless engine: owns every scene object and component, runs the frame
// loop on a controllable clock and hands work to the main thread. One frame of
// Step(dt), in order: pending starts, fixed steps, engine services (work posted
// to the main thread, then registered services such as the HTTP pump), frame
// hooks in creation order, routine resumptions, late hooks, GUI pass,
// end-of-frame destruction, then a requested scene load.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/engine/Object.h"
#include "platform/engine/Routine.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/Task.h"

namespace qel::engine {

class Engine {
 public:
  using SceneBuilder = std::function<void()>;

  static Engine& Instance();

  // Destroys every object, forgets scenes, services, posted work and timers,
  // and resets the clock and device settings. The calling thread becomes the
  // main thread. For tests and for a fresh player run.
  void Reset();

  // One frame. dt is unscaled seconds of real time.
  void Step(double dt);
  // Steps frames of `dt` until `done()` or `maxFrames`; true when done.
  bool StepUntil(const std::function<bool()>& done, double dt = 1.0 / 60, int maxFrames = 100000);
  // Steps `frames` frames of `dt`.
  void StepFrames(int frames, double dt = 1.0 / 60);

  // Clock.
  double Time() const;               // scaled seconds since start
  double DeltaTime() const;          // scaled seconds of this frame
  double UnscaledDeltaTime() const;  // real seconds of this frame
  double RealtimeSinceStartup() const;
  float TimeScale() const { return _timeScale; }
  void SetTimeScale(float s) { _timeScale = s < 0 ? 0 : s; }
  std::uint64_t FrameCount() const { return _frame; }
  double FixedDeltaTime() const { return static_cast<double>(_fixedStepMicros) / 1e6; }
  void SetFixedDeltaTime(double s);
  std::int64_t ScaledMicros() const { return _scaledMicros; }
  std::int64_t RealMicros() const { return _realMicros; }

  // Threads.
  bool IsMainThread() const { return std::this_thread::get_id() == _mainThread; }
  // Runs `fn` on the main thread in the next frame's service phase. Any thread.
  void PostToMainThread(std::function<void()> fn);
  // A task that completes after `seconds` of scaled time.
  Task<void> Delay(double seconds);

  // Engine services run each frame in registration order (HTTP pump, tweens).
  int AddService(std::function<void()> service);
  void RemoveService(int id);

  // Scenes.
  void RegisterScene(std::string name, SceneBuilder builder);
  bool HasScene(std::string_view name) const;
  // Loads `name` at the end of this frame (or at the next Step when called
  // outside a frame). An unknown name is a logged error.
  void LoadScene(std::string_view name);
  // Loads now: destroys every object not kept across scenes, then builds.
  bool LoadSceneNow(std::string_view name);
  const std::string& ActiveSceneName() const { return _sceneName; }
  int ActiveSceneHandle() const { return _sceneHandle; }
  // Root objects of the engine, in creation order.
  std::vector<Ref<SceneObject>> RootObjects() const;
  // First live object with that name (root or not).
  Ref<SceneObject> FindObject(std::string_view name) const;

  // Destruction. Deferred to the end of the frame; immediate for the few
  // callers that need it.
  void Destroy(const Ref<Object>& object);
  // Destroys at the end of the first frame at least `delaySeconds` of scaled
  // time from now.
  void Destroy(const Ref<Object>& object, double delaySeconds);
  void DestroyImmediate(const Ref<Object>& object);

  // While a batch is open (scene builds, template copies), created and enabled
  // hooks wait until it closes, so references can be mended first.
  void BeginHookBatch();
  void EndHookBatch();

  // Internal, used by SceneObject/Component.
  void RegisterObject(const std::shared_ptr<SceneObject>& o);
  void ComponentAttached(const std::shared_ptr<Component>& c);
  void RefreshComponent(Component& c);
  std::shared_ptr<RoutineState> StartRoutineOn(Component& owner, Routine routine);
  void StopRoutine(const std::shared_ptr<RoutineState>& r);
  void StopRoutinesOf(const Component* owner);
  void ResumeRoutine(RoutineState& r);

 private:
  Engine();
  void RunStarts();
  void RunServices();
  void RunRoutines();
  template <class F>
  void ForEachLiveComponent(F&& f);
  void RunHook(Component& c, void (Component::*hook)(), const char* what);
  void EndOfFrameDestruction();
  void DestroyNow(const std::shared_ptr<Object>& o);
  void DestroyObjectTree(SceneObject& o);
  void DestroyComponent(Component& c);
  static void ReleaseReferences(Component& c);
  void CompactLists();
  void ProcessTimers();

  std::thread::id _mainThread;
  std::uint64_t _frame = 0;
  std::int64_t _scaledMicros = 0, _realMicros = 0;
  std::int64_t _deltaMicros = 0, _unscaledDeltaMicros = 0;
  std::int64_t _fixedStepMicros = 20000, _fixedAccumulator = 0;
  float _timeScale = 1.0f;
  bool _inFrame = false;

  std::vector<std::shared_ptr<SceneObject>> _objects;
  std::vector<std::shared_ptr<Component>> _components;
  std::vector<std::shared_ptr<RoutineState>> _routines;
  std::vector<std::weak_ptr<Object>> _pendingDestroy;
  std::vector<std::pair<std::int64_t, std::weak_ptr<Object>>> _delayedDestroy;
  std::uint64_t _nextOrder = 1;
  bool _listsDirty = false;

  int _hookBatchDepth = 0;
  std::vector<std::weak_ptr<Component>> _batchedHooks;

  std::mutex _postMutex;
  std::vector<std::function<void()>> _posted;

  struct Timer {
    std::int64_t until;
    TaskCompletionSource<void> tcs;
  };
  std::vector<Timer> _timers;

  std::vector<std::pair<int, std::function<void()>>> _services;
  int _nextServiceId = 1;

  std::map<std::string, SceneBuilder, std::less<>> _scenes;
  std::string _sceneName;
  int _sceneHandle = 0;
  std::string _pendingScene;
};

// Shorthands.
inline Engine& TheEngine() { return Engine::Instance(); }
inline void Destroy(const Ref<Object>& o) { Engine::Instance().Destroy(o); }

}  // namespace qel::engine
