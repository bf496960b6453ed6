/*
 * Provides a video ad service and a mediation ad SDK, each reached through a replaceable
 * process-wide slot. The built-in form of each answers loads and shows with success by posting to
 * the main thread. The scripted form only records those calls; its answer methods later call the
 * stored listener on a short-lived worker thread and log that thread's id. A scripted answer
 * therefore reaches nobody until a listener has been handed over.
 */
#include "platform/sdk/AdSdks.h"

#include <functional>

#include "platform/engine/Engine.h"

namespace qel::sdk {

namespace {

// Returned by reference so that Current can fill the slot and Install can replace its content in
// place.
std::shared_ptr<VideoAdService>& VideoSlot() {
  static std::shared_ptr<VideoAdService> service;
  return service;
}

std::shared_ptr<MediationAdSdk>& MediationSlot() {
  static std::shared_ptr<MediationAdSdk> sdk;
  return sdk;
}

// `fn` may run after the caller has returned, so the lambdas passed here capture by value.
void OnMainThread(std::function<void()> fn) { engine::Engine::Instance().PostToMainThread(std::move(fn)); }

// Runs `call` on a fresh thread and waits for it, so the listener sees a
// foreign thread while the test stays deterministic.
template <class F>
std::thread::id RunOnWorker(F&& call) {
  std::thread::id id;
  // Capturing by reference works because join() ends the thread before `id` and `call` go out of
  // scope. An exception leaving `call` would terminate the process, as it cannot cross the thread
  // boundary.
  std::thread worker([&] {
    id = std::this_thread::get_id();
    call();
  });
  worker.join();
  return id;
}

}  // namespace

const char* VideoAdErrorName(VideoAdError error) {
  switch (error) {
    case VideoAdError::Unknown: return "Unknown";
    case VideoAdError::Internal: return "Internal";
    case VideoAdError::InvalidArgument: return "InvalidArgument";
    case VideoAdError::NotInitialized: return "NotInitialized";
    case VideoAdError::NotReady: return "NotReady";
    case VideoAdError::NoFill: return "NoFill";
    case VideoAdError::NoConnection: return "NoConnection";
    case VideoAdError::PlayerError: return "PlayerError";
    case VideoAdError::AlreadyShowing: return "AlreadyShowing";
    case VideoAdError::Timeout: return "Timeout";
  }
  // Reached only by a value outside the cases above, such as a cast integer. With no default
  // label, compilers can warn when a new enumerator lacks a case.
  return "Unknown";
}

// ---- video service ----

std::shared_ptr<VideoAdService> VideoAdService::Current() {
  auto& s = VideoSlot();
  // Also applies after Install was given null, so installing null brings back a fresh built-in
  // service.
  if (!s) s = std::make_shared<BuiltInVideoAdService>();
  return s;
}

void VideoAdService::Install(std::shared_ptr<VideoAdService> service) { VideoSlot() = std::move(service); }

void BuiltInVideoAdService::Initialize(const std::string&, bool, ListenerPtr listener) {
  OnMainThread([listener] {
    if (listener) listener->OnInitDone();
  });
}

void BuiltInVideoAdService::Load(const std::string& unitId, ListenerPtr listener) {
  OnMainThread([listener, unitId] {
    if (listener) listener->OnLoaded(unitId);
  });
}

void BuiltInVideoAdService::Show(const std::string& unitId, ListenerPtr listener) {
  OnMainThread([listener, unitId] {
    if (!listener) return;
    // Both calls run in one posted task, so start comes before end and no other posted task falls
    // between them.
    listener->OnShowStarted(unitId);
    listener->OnShowEnded(unitId, VideoAdCompletion::Completed);
  });
}

// Stays silent until FinishInit or FailInit. A second call replaces the listener, while both calls
// remain in the records.
void ScriptedVideoAdService::Initialize(const std::string& gameId, bool testMode, ListenerPtr listener) {
  std::lock_guard lock(_mutex);
  initGameIds.push_back(gameId);
  initTestModes.push_back(testMode);
  _initListener = std::move(listener);
}

void ScriptedVideoAdService::Load(const std::string& unitId, ListenerPtr listener) {
  std::lock_guard lock(_mutex);
  loadUnits.push_back(unitId);
  // Pushed together with the unit under one lock, so the same index in loadUnits and loadTimes
  // belongs to one call.
  loadTimes.push_back(engine::Engine::Instance().Time());
  // Only the latest load can be answered: after loads of A and then B, FinishLoad reports B to the
  // listener that came with B.
  _lastLoadUnit = unitId;
  _loadListener = std::move(listener);
}

void ScriptedVideoAdService::Show(const std::string& unitId, ListenerPtr listener) {
  std::lock_guard lock(_mutex);
  showUnits.push_back(unitId);
  _lastShowUnit = unitId;
  _showListener = std::move(listener);
}

// The member pointers choose which stored listener and unit an answer uses. Both are copied under
// the mutex, which is released before the worker runs: a listener may call Load or Show again, and
// these take the same mutex. Holding it here would deadlock, with the worker waiting for the lock
// and this thread waiting in join().
template <class F>
void ScriptedVideoAdService::Answer(ListenerPtr ScriptedVideoAdService::*listener,
                                    std::string ScriptedVideoAdService::*unit, F&& call) {
  ListenerPtr l;
  std::string u;
  std::function<void()> before;
  {
    std::lock_guard lock(_mutex);
    l = this->*listener;
    u = this->*unit;
    before = beforeAnswer;
  }
  const auto id = RunOnWorker([&] {
    // The hook runs on the worker too, ahead of the listener, and even when there is no listener.
    if (before) before();
    if (l) call(*l, u);
  });
  std::lock_guard lock(_mutex);
  _answerThreads.push_back(id);
}

void ScriptedVideoAdService::FinishInit() {
  // The unit is passed only because Answer needs one; the init callbacks ignore it.
  Answer(&ScriptedVideoAdService::_initListener, &ScriptedVideoAdService::_lastLoadUnit,
         [](VideoAdListener& l, const std::string&) { l.OnInitDone(); });
}

void ScriptedVideoAdService::FailInit(VideoAdError error, const std::string& message) {
  // The reference captures of `error` and `message` stay valid because Answer returns only after
  // the worker has finished.
  Answer(&ScriptedVideoAdService::_initListener, &ScriptedVideoAdService::_lastLoadUnit,
         [&](VideoAdListener& l, const std::string&) { l.OnInitFailed(error, message); });
}

void ScriptedVideoAdService::FinishLoad() {
  Answer(&ScriptedVideoAdService::_loadListener, &ScriptedVideoAdService::_lastLoadUnit,
         [](VideoAdListener& l, const std::string& u) { l.OnLoaded(u); });
}

void ScriptedVideoAdService::FailLoad(VideoAdError error, const std::string& message) {
  Answer(&ScriptedVideoAdService::_loadListener, &ScriptedVideoAdService::_lastLoadUnit,
         [&](VideoAdListener& l, const std::string& u) { l.OnLoadFailed(u, error, message); });
}

// Answering does not clear the listener, so start, click and end can all go to the same show.
// Their order is up to the caller; nothing here enforces it.
void ScriptedVideoAdService::StartShow() {
  Answer(&ScriptedVideoAdService::_showListener, &ScriptedVideoAdService::_lastShowUnit,
         [](VideoAdListener& l, const std::string& u) { l.OnShowStarted(u); });
}

void ScriptedVideoAdService::ClickShow() {
  Answer(&ScriptedVideoAdService::_showListener, &ScriptedVideoAdService::_lastShowUnit,
         [](VideoAdListener& l, const std::string& u) { l.OnShowClicked(u); });
}

void ScriptedVideoAdService::EndShow(VideoAdCompletion completion) {
  Answer(&ScriptedVideoAdService::_showListener, &ScriptedVideoAdService::_lastShowUnit,
         [&](VideoAdListener& l, const std::string& u) { l.OnShowEnded(u, completion); });
}

void ScriptedVideoAdService::FailShow(VideoAdError error, const std::string& message) {
  Answer(&ScriptedVideoAdService::_showListener, &ScriptedVideoAdService::_lastShowUnit,
         [&](VideoAdListener& l, const std::string& u) { l.OnShowFailed(u, error, message); });
}

// Returns a copy, so the caller can walk it while more answers are logged. The system may reuse
// the id of a finished thread, so two equal entries do not mean one thread gave both answers.
std::vector<std::thread::id> ScriptedVideoAdService::AnswerThreads() const {
  std::lock_guard lock(_mutex);
  return _answerThreads;
}

// ---- mediation SDK ----

std::shared_ptr<MediationAdSdk> MediationAdSdk::Current() {
  auto& s = MediationSlot();
  if (!s) s = std::make_shared<BuiltInMediationAdSdk>();
  return s;
}

void MediationAdSdk::Install(std::shared_ptr<MediationAdSdk> sdk) { MediationSlot() = std::move(sdk); }

void BuiltInMediationAdSdk::Init(const std::string&, const std::string&) {}

void BuiltInMediationAdSdk::SetVideoListener(ListenerPtr listener) { _listener = std::move(listener); }

void BuiltInMediationAdSdk::LoadVideo(const std::string& placementId, const Extras&) {
  // The posted answer shares the readiness table, which may outlive the SDK.
  auto ready = _ready;
  // The listener is fixed at the time of the call; one set before the posted task runs does not
  // get this answer.
  auto listener = _listener;
  // The flag is set in the posted task, not on return from LoadVideo, and before the callback, so
  // a listener that asks HasVideoReady from OnVideoLoaded gets true. It is set without a listener
  // as well.
  OnMainThread([ready, listener, placementId] {
    (*ready)[placementId] = true;
    if (listener) listener->OnVideoLoaded(placementId);
  });
}

bool BuiltInMediationAdSdk::HasVideoReady(const std::string& placementId) {
  // Uses find because operator[] would add an entry for each unknown placement that is asked
  // about.
  auto it = _ready->find(placementId);
  return it != _ready->end() && it->second;
}

// Readiness is used up at once, before the posted callbacks run, so HasVideoReady is false until
// another load is answered. The callbacks are posted whether or not the placement was ready.
void BuiltInMediationAdSdk::ShowVideo(const std::string& placementId) {
  (*_ready)[placementId] = false;
  auto listener = _listener;
  OnMainThread([listener, placementId] {
    if (!listener) return;
    listener->OnPlayStarted(placementId, "");
    listener->OnPlayEnded(placementId, "");
    // The reward is reported between the end of play and the close, whose flag is true to match.
    listener->OnRewarded(placementId, "");
    listener->OnPlayClosed(placementId, true, "");
  });
}

void ScriptedMediationAdSdk::Init(const std::string& id, const std::string& key) {
  std::lock_guard lock(_mutex);
  ++initCalls;
  appId = id;
  appKey = key;
}

void ScriptedMediationAdSdk::SetVideoListener(ListenerPtr listener) {
  std::lock_guard lock(_mutex);
  ++listenerSets;
  _listener = std::move(listener);
}

// Records the request without touching `ready`; the load is answered by calling Loaded or
// LoadFailed.
void ScriptedMediationAdSdk::LoadVideo(const std::string& placementId, const Extras& extras) {
  std::lock_guard lock(_mutex);
  loads.push_back(placementId);
  loadExtras.push_back(extras);
}

// Reads the table as it was last set. LoadVideo, Loaded and ShowVideo leave it alone, so a script
// that needs a ready placement must set it separately.
bool ScriptedMediationAdSdk::HasVideoReady(const std::string& placementId) {
  std::lock_guard lock(_mutex);
  auto it = ready.find(placementId);
  return it != ready.end() && it->second;
}

void ScriptedMediationAdSdk::ShowVideo(const std::string& placementId) {
  std::lock_guard lock(_mutex);
  shows.push_back(placementId);
  // Shares its index with `shows`, giving the frame in which each show was requested.
  showFrames.push_back(engine::Engine::Instance().FrameCount());
}

// One listener serves all placements, so only it and the hook are copied, and the placement comes
// from the answer method's argument. As in the video service, the mutex is free while the listener
// runs, so it can call back into this SDK.
template <class F>
void ScriptedMediationAdSdk::Answer(F&& call) {
  ListenerPtr l;
  std::function<void()> before;
  {
    std::lock_guard lock(_mutex);
    l = _listener;
    before = beforeAnswer;
  }
  const auto id = RunOnWorker([&] {
    if (before) before();
    if (l) call(*l);
  });
  std::lock_guard lock(_mutex);
  _answerThreads.push_back(id);
}

// `p` is passed on as given and need not match a recorded load.
void ScriptedMediationAdSdk::Loaded(const std::string& p) {
  Answer([&](MediationVideoListener& l) { l.OnVideoLoaded(p); });
}

void ScriptedMediationAdSdk::LoadFailed(const std::string& p, const std::string& code, const std::string& message) {
  Answer([&](MediationVideoListener& l) { l.OnVideoLoadFailed(p, code, message); });
}

void ScriptedMediationAdSdk::PlayStarted(const std::string& p) {
  Answer([&](MediationVideoListener& l) { l.OnPlayStarted(p, "{}"); });
}

void ScriptedMediationAdSdk::PlayEnded(const std::string& p) {
  Answer([&](MediationVideoListener& l) { l.OnPlayEnded(p, "{}"); });
}

void ScriptedMediationAdSdk::PlayFailed(const std::string& p, const std::string& code, const std::string& message) {
  Answer([&](MediationVideoListener& l) { l.OnPlayFailed(p, code, message); });
}

// The flag does not trigger OnRewarded; a script that wants both calls Rewarded as well, before or
// after the close.
void ScriptedMediationAdSdk::PlayClosed(const std::string& p, bool rewarded) {
  Answer([&](MediationVideoListener& l) { l.OnPlayClosed(p, rewarded, "{}"); });
}

void ScriptedMediationAdSdk::PlayClicked(const std::string& p) {
  Answer([&](MediationVideoListener& l) { l.OnPlayClicked(p, "{}"); });
}

void ScriptedMediationAdSdk::Rewarded(const std::string& p) {
  Answer([&](MediationVideoListener& l) { l.OnRewarded(p, "{}"); });
}

std::vector<std::thread::id> ScriptedMediationAdSdk::AnswerThreads() const {
  std::lock_guard lock(_mutex);
  return _answerThreads;
}

}  // namespace qel::sdk
