/*
 * Runs the headless engine: it owns the lists of objects, components, routines, timers and
 * services and advances them one frame per Step. A frame runs starts, fixed steps, posted work
 * with timers and services, frame hooks, routines, late-frame and GUI hooks, and then the queued
 * destruction; a requested scene loads before or after that sequence, not within it. Hooks may
 * create, destroy or stop things while a list is being walked, so passes work on copies or by
 * index, and dead entries are marked first and erased later by CompactLists. Only the posted-work
 * queue has a lock; the other lists are used without one.
 */
#include "platform/engine/Engine.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Device.h"
#include "platform/engine/EngineKinds.h"
#include "platform/engine/FailureText.h"
#include "platform/engine/Log.h"
#include "platform/engine/Memory.h"

namespace qel::engine {

namespace detail {
bool OnMainThread() { return Engine::Instance().IsMainThread(); }
void PostToMainThread(std::function<void()> fn) { Engine::Instance().PostToMainThread(std::move(fn)); }
void ReportUnobservedTaskFailure(const std::exception_ptr& e) {
  Log::Exception("Unobserved task exception: " + DescribeFailure(e).message.value_or("unknown exception"));
}
void ReportContinuationFailure(const std::exception_ptr& e) {
  Log::Exception("Uncaught exception in task continuation: " + DescribeFailure(e).message.value_or("unknown exception"));
}
}  // namespace detail

Engine& Engine::Instance() {
  static Engine* e = new Engine();  // never destroyed: objects may outlive static teardown
  return *e;
}

// The thread that first calls Instance becomes the main thread; Reset hands that role to the
// thread calling it.
Engine::Engine() : _mainThread(std::this_thread::get_id()) { RegisterEngineComponentKinds(); }

void Engine::Reset() {
  _mainThread = std::this_thread::get_id();
  _pendingScene.clear();
  // Destroy everything, running hooks, roots first in creation order.
  auto objects = _objects;
  for (auto& o : objects)
    if (!o->IsDestroyed() && !o->_parent.lock()) DestroyNow(o);
  // Takes whatever still lives, such as an object that had a parent when the first pass saw it and
  // was not destroyed along with a root.
  for (auto& o : objects)
    if (!o->IsDestroyed()) DestroyNow(o);
  // Moved out before being released, so a destructor that calls back into the engine finds an
  // empty list and not one being cleared. The posted work and timers below get the same treatment.
  auto routines = std::move(_routines);
  _routines.clear();
  routines.clear();
  _objects.clear();
  _components.clear();
  _pendingDestroy.clear();
  _delayedDestroy.clear();
  _batchedHooks.clear();
  _hookBatchDepth = 0;
  std::vector<std::function<void()>> posted;
  {
    std::lock_guard lock(_postMutex);
    // Only the swap happens under the lock. Destroying the closures can run destructors that post
    // again, which would deadlock if the lock were still held.
    posted.swap(_posted);
  }
  posted.clear();
  auto timers = std::move(_timers);
  _timers.clear();
  timers.clear();
  // _nextServiceId is not set back, so an id kept from before the reset cannot remove a service
  // added after it.
  _services.clear();
  _scenes.clear();
  _sceneName.clear();
  _sceneHandle = 0;
  _frame = 0;
  _scaledMicros = _realMicros = _deltaMicros = _unscaledDeltaMicros = 0;
  // In microseconds: 0.02 s, or 50 fixed steps per scaled second.
  _fixedStepMicros = 20000;
  _fixedAccumulator = 0;
  _timeScale = 1.0f;
  _inFrame = false;
  Device::ResetToDefaults();
  MemoryCounters::SetOverridesForTest({});
  Log::SetEnabled(true);
}

double Engine::Time() const { return static_cast<double>(_scaledMicros) / 1e6; }
double Engine::DeltaTime() const { return static_cast<double>(_deltaMicros) / 1e6; }
double Engine::UnscaledDeltaTime() const { return static_cast<double>(_unscaledDeltaMicros) / 1e6; }
double Engine::RealtimeSinceStartup() const { return static_cast<double>(_realMicros) / 1e6; }
// At least one microsecond, because a step of zero would keep the fixed-step loop in Step from
// ever ending.
void Engine::SetFixedDeltaTime(double s) { _fixedStepMicros = std::max<std::int64_t>(1, detail::ToMicros(s)); }

// Logs whatever the hook throws, so one failing component does not stop the rest of the pass. The
// state flags set by the caller stay as they are.
void Engine::RunHook(Component& c, void (Component::*hook)(), const char* what) {
  try {
    (c.*hook)();
  } catch (const std::exception& e) {
    Log::Exception(std::string("Uncaught exception in ") + what + " of '" + c.GetName() + "': " + e.what());
  } catch (...) {
    Log::Exception(std::string("Uncaught exception in ") + what + " of '" + c.GetName() + "'");
  }
}

// Visits the components present when the pass begins. One attached by a hook is left out, and
// since _started is set only by RunStarts it also misses the remaining passes of this frame. The
// second bound covers a list that shrinks during the pass.
template <class F>
void Engine::ForEachLiveComponent(F&& f) {
  const size_t n = _components.size();
  for (size_t i = 0; i < n && i < _components.size(); ++i) {
    auto c = _components[i];  // keep alive across the hook
    if (c->IsDestroyed() || !c->_started || !c->_enabledHookRan) continue;
    f(*c);
  }
}

void Engine::Step(double dt) {
  // Written as a negation so that NaN becomes zero along with negative values.
  if (!(dt >= 0)) dt = 0;
  if (!_pendingScene.empty()) {
    // Cleared before loading, so a builder can request another scene. That request survives and is
    // picked up at the end of this Step.
    auto name = std::exchange(_pendingScene, {});
    LoadSceneNow(name);
  }
  _inFrame = true;
  ++_frame;
  _unscaledDeltaMicros = detail::ToMicros(dt);
  // Only scaled time follows _timeScale: dt 0.25 at scale 0.5 adds 250000 real and 125000 scaled
  // microseconds.
  _deltaMicros = detail::ToMicros(dt * _timeScale);
  _realMicros += _unscaledDeltaMicros;
  _scaledMicros += _deltaMicros;

  // Comes before the other passes, so a component's start hook runs ahead of its first fixed step
  // or frame.
  RunStarts();

  _fixedAccumulator += _deltaMicros;
  // Whole steps are taken and the rest carried over: with a step of 20000, an accumulator of 50000
  // runs two steps and keeps 10000. A time scale of zero adds nothing, so no step runs.
  while (_fixedAccumulator >= _fixedStepMicros) {
    _fixedAccumulator -= _fixedStepMicros;
    ForEachLiveComponent([this](Component& c) { RunHook(c, &Component::OnFixedStep, "fixed step"); });
  }

  RunServices();
  ForEachLiveComponent([this](Component& c) { RunHook(c, &Component::OnFrame, "frame"); });
  RunRoutines();
  ForEachLiveComponent([this](Component& c) { RunHook(c, &Component::OnLateFrame, "late frame"); });
  ForEachLiveComponent([this](Component& c) { RunHook(c, &Component::OnGui, "GUI"); });

  EndOfFrameDestruction();
  _inFrame = false;
  if (!_pendingScene.empty()) {
    auto name = std::exchange(_pendingScene, {});
    LoadSceneNow(name);
  }
}

// Checks before each step and once more after the last, so a condition met by the final frame
// counts. With maxFrames 0 it checks once and steps nothing.
bool Engine::StepUntil(const std::function<bool()>& done, double dt, int maxFrames) {
  for (int i = 0; i < maxFrames; ++i) {
    if (done()) return true;
    Step(dt);
  }
  return done();
}

void Engine::StepFrames(int frames, double dt) {
  for (int i = 0; i < frames; ++i) Step(dt);
}

void Engine::RunStarts() {
  // Components that became ready during a start get theirs in the same pass.
  for (size_t i = 0; i < _components.size(); ++i) {
    auto c = _components[i];
    // A component disabled before its start keeps _startQueued and starts in the first pass after
    // it is enabled again.
    if (!c->_startQueued || c->_started || c->IsDestroyed() || !c->_enabledHookRan) continue;
    // Set before the hook, so a start that throws is not tried again.
    c->_started = true;
    c->_startQueued = false;
    RunHook(*c, &Component::OnStarted, "start");
  }
}

void Engine::RunServices() {
  std::vector<std::function<void()>> posted;
  {
    std::lock_guard lock(_postMutex);
    // Running the work outside the lock lets it post more, which then waits for the next frame.
    posted.swap(_posted);
  }
  for (auto& fn : posted) {
    try {
      fn();
    } catch (...) {
      Log::CurrentException("Uncaught exception in main-thread work");
    }
  }
  ProcessTimers();
  auto services = _services;  // a service may remove itself
  for (auto& [id, fn] : services) {
    // The loop walks a copy, so a service removed by an earlier one must be looked up again to be
    // skipped. A service added during the pass first runs next frame.
    if (std::none_of(_services.begin(), _services.end(), [id = id](auto& s) { return s.first == id; })) continue;
    try {
      fn();
    } catch (...) {
      Log::CurrentException("Uncaught exception in engine service");
    }
  }
}

void Engine::ProcessTimers() {
  if (_timers.empty()) return;
  std::vector<Timer> due;
  for (auto it = _timers.begin(); it != _timers.end();) {
    if (it->until <= _scaledMicros) {
      // Due timers are collected before any is completed, because a continuation that calls Delay
      // would change _timers in the middle of the walk. They complete in the order they were
      // added, not by due time.
      due.push_back(std::move(*it));
      it = _timers.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& t : due) t.tcs.TrySetResult();
}

void Engine::PostToMainThread(std::function<void()> fn) {
  std::lock_guard lock(_postMutex);
  _posted.push_back(std::move(fn));
}

Task<void> Engine::Delay(double seconds) {
  // Measured in scaled time, so a time scale of zero holds it. Delay(0) is already due and
  // completes at the next ProcessTimers.
  Timer t{_scaledMicros + detail::ToMicros(seconds), {}};
  auto task = t.tcs.GetTask();
  _timers.push_back(std::move(t));
  return task;
}

int Engine::AddService(std::function<void()> service) {
  int id = _nextServiceId++;
  _services.emplace_back(id, std::move(service));
  return id;
}

void Engine::RemoveService(int id) {
  std::erase_if(_services, [id](auto& s) { return s.first == id; });
}

// ---- scenes ----

void Engine::RegisterScene(std::string name, SceneBuilder builder) { _scenes[std::move(name)] = std::move(builder); }

bool Engine::HasScene(std::string_view name) const { return _scenes.find(name) != _scenes.end(); }

void Engine::LoadScene(std::string_view name) {
  if (!HasScene(name)) {
    Log::Error("Scene '" + std::string(name) + "' couldn't be loaded because it has not been registered");
    return;
  }
  // Replaces an earlier request that has not been loaded yet, so the last call wins.
  _pendingScene = std::string(name);
}

bool Engine::LoadSceneNow(std::string_view name) {
  auto it = _scenes.find(name);
  if (it == _scenes.end()) {
    Log::Error("Scene '" + std::string(name) + "' couldn't be loaded because it has not been registered");
    return false;
  }
  auto builder = it->second;  // the builder may register scenes
  auto objects = _objects;
  // Only roots are tested for _keep; a child shares the fate of its root whatever its own flag
  // says.
  for (auto& o : objects)
    if (!o->IsDestroyed() && !o->_parent.lock() && !o->_keep) DestroyNow(o);
  CompactLists();
  // Raised before the builder runs, because RegisterObject stamps new objects with the current
  // handle.
  ++_sceneHandle;
  _sceneName = std::string(name);
  // Holds back the first hooks of components attached by the builder until the whole scene exists,
  // so a creation hook can find objects built after its own.
  BeginHookBatch();
  try {
    builder();
  } catch (...) {
    Log::CurrentException("Uncaught exception while building scene '" + std::string(name) + "'");
  }
  // Reached after a failed build too: the batch must close, and the objects made so far get their
  // hooks.
  EndHookBatch();
  return true;
}

std::vector<Ref<SceneObject>> Engine::RootObjects() const {
  std::vector<Ref<SceneObject>> out;
  for (auto& o : _objects)
    if (!o->IsDestroyed() && !o->_parent.lock()) out.emplace_back(o);
  return out;
}

Ref<SceneObject> Engine::FindObject(std::string_view name) const {
  // Inactive objects are passed over; among equal names the one registered first is returned.
  for (auto& o : _objects)
    if (!o->IsDestroyed() && o->GetName() == name && o->ActiveInHierarchy()) return Ref<SceneObject>(o);
  return {};
}

// ---- objects and hooks ----

void Engine::RegisterObject(const std::shared_ptr<SceneObject>& o) {
  o->_scene = _sceneHandle;
  _objects.push_back(o);
}

void Engine::ComponentAttached(const std::shared_ptr<Component>& c) {
  c->_order = _nextOrder++;
  _components.push_back(c);
  if (_hookBatchDepth > 0) {
    _batchedHooks.push_back(c);
    return;
  }
  RefreshComponent(*c);
}

void Engine::BeginHookBatch() { ++_hookBatchDepth; }

void Engine::EndHookBatch() {
  // An unmatched call is ignored, and in nested batches only the outermost end runs the hooks.
  if (_hookBatchDepth == 0 || --_hookBatchDepth > 0) return;
  // Moved out because the hooks run with the batch closed and may open and fill another one.
  auto batch = std::move(_batchedHooks);
  _batchedHooks.clear();
  for (auto& w : batch)
    if (auto c = w.lock()) RefreshComponent(*c);
}

// Brings a component's hooks in line with its active and enabled state. Creation runs once, on
// first activation, even for a disabled component; enable and disable then alternate, tracked by
// _enabledHookRan.
void Engine::RefreshComponent(Component& c) {
  if (c.IsDestroyed()) return;
  if (_hookBatchDepth > 0 && !c._created) return;  // runs when the batch closes
  auto owner = c._owner.lock();
  if (!owner) return;
  const bool active = owner->ActiveInHierarchy();
  if (!c._created) {
    if (!active) return;  // created on first activation
    c._created = true;
    RunHook(c, &Component::OnCreated, "creation");
    if (c.IsDestroyed()) return;
  }
  // Activity is asked for again because the creation hook may have deactivated the owner.
  const bool shouldRun = active && c._enabled && owner->ActiveInHierarchy();
  if (shouldRun && !c._enabledHookRan) {
    // Changed before the hook, so a refresh triggered from inside it does not run the same hook
    // twice.
    c._enabledHookRan = true;
    RunHook(c, &Component::OnEnabled, "enable");
    if (!c._started) c._startQueued = true;
  } else if (!shouldRun && c._enabledHookRan) {
    c._enabledHookRan = false;
    RunHook(c, &Component::OnDisabled, "disable");
  }
}

void Engine::Destroy(const Ref<Object>& object) {
  if (dynamic_cast<Transform*>(object.Get())) return DestroyNow(object.Shared());  // refused there, logged
  // Queued weakly until the end of the frame, so the queue does not keep the object alive and
  // hooks still see it as undestroyed until then.
  if (auto* o = object.Get()) _pendingDestroy.push_back(o->weak_from_this());
}

void Engine::Destroy(const Ref<Object>& object, double delaySeconds) {
  // Zero, negative and NaN delays all mean the end of the current frame.
  if (!(delaySeconds > 0)) return Destroy(object);
  if (dynamic_cast<Transform*>(object.Get())) return DestroyNow(object.Shared());
  if (auto* o = object.Get()) _delayedDestroy.emplace_back(_scaledMicros + detail::ToMicros(delaySeconds), o->weak_from_this());
}

void Engine::DestroyImmediate(const Ref<Object>& object) {
  if (object.Get()) DestroyNow(object.Shared());
}

void Engine::EndOfFrameDestruction() {
  if (!_delayedDestroy.empty()) {
    std::erase_if(_delayedDestroy, [this](auto& d) {
      if (d.first > _scaledMicros) return false;
      if (auto o = d.second.lock()) _pendingDestroy.push_back(o);
      return true;
    });
  }
  // Repeats because destroy hooks may queue more objects, which go in the same frame. A chain in
  // which every destruction queues another would not end.
  while (!_pendingDestroy.empty()) {
    auto pending = std::move(_pendingDestroy);
    _pendingDestroy.clear();
    for (auto& w : pending)
      if (auto o = w.lock(); o && !o->IsDestroyed()) DestroyNow(o);
  }
  CompactLists();
}

void Engine::DestroyNow(const std::shared_ptr<Object>& o) {
  if (o->IsDestroyed()) return;
  if (dynamic_cast<Transform*>(o.get())) {
    Log::Error("A transform cannot be destroyed on its own; destroy its scene object");
    return;
  }
  if (auto so = std::dynamic_pointer_cast<SceneObject>(o)) {
    DestroyObjectTree(*so);
    so->DetachFromParent();
  } else if (auto c = std::dynamic_pointer_cast<Component>(o)) {
    DestroyComponent(*c);
    if (auto owner = c->_owner.lock()) {
      auto& v = owner->_components;
      v.erase(std::remove_if(v.begin(), v.end(), [&](auto& x) { return x.get() == c.get(); }), v.end());
    }
  } else {
    o->MarkDestroyed();
  }
  // The entries stay in the engine's lists for now, since a pass may be walking them by index.
  _listsDirty = true;
}

// Hooks run before MarkDestroyed, so they still see a live component. The destroy hook runs only
// if the creation hook did.
void Engine::DestroyComponent(Component& c) {
  if (c.IsDestroyed()) return;
  if (c._enabledHookRan) {
    c._enabledHookRan = false;
    RunHook(c, &Component::OnDisabled, "disable");
  }
  if (c._created) RunHook(c, &Component::OnDestroyed, "destroy");
  StopRoutinesOf(&c);
  c.MarkDestroyed();
  ReleaseReferences(c);
}

void Engine::ReleaseReferences(Component& c) {
  auto releasers = std::move(c._releasers);
  c._releasers.clear();
  for (auto& r : releasers) r();
  try {
    c.ReleaseCallbacks();
  } catch (...) {
    Log::CurrentException("Uncaught exception while releasing callbacks");
  }
}

// For a parent A with child B the order is A disabled, B disabled, B destroyed, A destroyed, so a
// parent's destroy hook runs after its children are gone.
void Engine::DestroyObjectTree(SceneObject& o) {
  if (o.IsDestroyed()) return;
  // Keeps the object alive while hooks run and its links are dropped.
  auto self = std::static_pointer_cast<SceneObject>(o.shared_from_this());
  auto comps = o._components;
  for (auto& c : comps)
    if (c->_enabledHookRan) {
      c->_enabledHookRan = false;
      RunHook(*c, &Component::OnDisabled, "disable");
    }
  auto kids = o._children;
  for (auto& ch : kids) DestroyObjectTree(*ch);
  for (auto& c : comps) {
    // A hook may already have destroyed this component by itself.
    if (c->IsDestroyed()) continue;
    if (c->_created) RunHook(*c, &Component::OnDestroyed, "destroy");
    StopRoutinesOf(c.get());
    c->MarkDestroyed();
    ReleaseReferences(*c);
  }
  o.MarkDestroyed();
  // Dropping the links breaks ownership cycles between objects of one tree.
  o._children.clear();
  o._components.clear();
}

void Engine::CompactLists() {
  if (!_listsDirty) return;
  _listsDirty = false;
  std::erase_if(_objects, [](auto& o) { return o->IsDestroyed(); });
  std::erase_if(_components, [](auto& c) { return c->IsDestroyed(); });
  // A running routine is kept even when done, because ResumeRoutine is still using its state.
  std::erase_if(_routines, [](auto& r) { return r->done && !r->running; });
}

// ---- routines ----

std::shared_ptr<RoutineState> Engine::StartRoutineOn(Component& owner, Routine routine) {
  // Takes over the coroutine handle, so from here the engine destroys the frame. An empty routine
  // gives null.
  auto h = routine.Release();
  if (!h) return nullptr;
  auto r = std::make_shared<RoutineState>();
  r->handle = h;
  r->owner = std::static_pointer_cast<Component>(owner.shared_from_this());
  h.promise().state = r.get();
  if (owner.IsDestroyed()) {
    r->done = true;
    h.destroy();
    r->handle = {};
    return r;
  }
  _routines.push_back(r);
  // Runs the body up to its first suspension before returning. The routine is listed beforehand,
  // so stopping its owner's routines from inside the body finds it.
  ResumeRoutine(*r);
  return r;
}

void Engine::ResumeRoutine(RoutineState& r) {
  if (r.done || !r.handle) return;
  // While this is set StopRoutine only records the request, because destroying a coroutine that is
  // executing is undefined behaviour. The body runs on to its next suspension and is destroyed
  // below.
  r.running = true;
  r.handle.resume();
  r.running = false;
  bool finished = r.handle.done();
  if (finished && r.handle.promise().error) {
    try {
      std::rethrow_exception(r.handle.promise().error);
    } catch (...) {
      Log::CurrentException("Uncaught exception in routine");
    }
  }
  if (finished || r.killRequested) {
    r.done = true;
    r.handle.destroy();
    r.handle = {};
    _listsDirty = true;
  }
}

void Engine::StopRoutine(const std::shared_ptr<RoutineState>& r) {
  if (!r || r->done) return;
  if (r->running) {
    r->killRequested = true;
    return;
  }
  // Set before the frame is destroyed, so a destructor in it that stops the routine again returns
  // at once.
  r->done = true;
  if (r->handle) r->handle.destroy();
  r->handle = {};
  _listsDirty = true;
}

void Engine::StopRoutinesOf(const Component* owner) {
  auto routines = _routines;
  for (auto& r : routines) {
    auto o = r->owner.lock();
    // Also stops routines whose owner no longer exists.
    if (!o || o.get() == owner) StopRoutine(r);
  }
}

void Engine::RunRoutines() {
  const size_t n = _routines.size();
  for (size_t i = 0; i < n && i < _routines.size(); ++i) {
    auto r = _routines[i];
    if (r->done || r->running || !r->handle) continue;
    auto owner = r->owner.lock();
    if (!owner || owner->IsDestroyed()) {
      StopRoutine(r);
      continue;
    }
    auto& p = r->handle.promise();
    // Allows one resume per frame at most: a suspendFrame of 7 is skipped in frame 7 and
    // considered again in frame 8.
    if (p.suspendFrame >= _frame) continue;
    bool ready = false;
    using W = Routine::promise_type::Wait;
    switch (p.wait) {
      case W::None:
      case W::Frame: ready = true; break;
      case W::Scaled: ready = _scaledMicros >= p.untilMicros; break;
      case W::Real: ready = _realMicros >= p.untilMicros; break;
      case W::Predicate:
        try {
          ready = !p.predicate || p.predicate();
        } catch (...) {
          Log::CurrentException("Uncaught exception in routine wait condition");
          StopRoutine(r);
          // Stopping has destroyed the frame that p refers to, so the loop must move on without
          // touching it.
          continue;
        }
        break;
    }
    if (ready) ResumeRoutine(*r);
  }
}

}  // namespace qel::engine
