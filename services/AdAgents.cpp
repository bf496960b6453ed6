/*
 * Turns the answers of two ad services into one result per accepted show. A service calls a
 * listener on its own thread; the listener or agent copies the arguments into a work item, and the
 * dispatcher runs it later on the main thread, where the agent changes its state and calls the
 * pending callback. Init must store the dispatcher before it starts a service, since answers that
 * come without one are dropped. After a show ends both agents load the next ad, but UnityAdsAgent
 * tracks readiness in a flag while ToponAgent asks its SDK.
 */
#include "services/AdAgents.h"

#include <utility>

#include "core/QelUtils.h"
#include "platform/engine/Log.h"
#include "services/AnyRecord.h"

namespace qel {

using engine::Log;

namespace {

// The video service's listener: forwards to the agent while it lives. Holds
// the agent weakly, so the service never keeps a destroyed agent alive.
class VideoListenerBridge : public sdk::VideoAdListener {
 public:
  explicit VideoListenerBridge(std::weak_ptr<UnityAdsAgent> agent) : _agent(std::move(agent)) {}

  void OnInitDone() override {
    // The locked pointer holds the agent until its method has queued the work; once the agent is
    // gone, lock gives null and the answer is dropped. The other forwards work the same way.
    if (auto a = _agent.lock()) a->OnInitializationComplete();
  }
  void OnInitFailed(sdk::VideoAdError error, const std::string& message) override {
    if (auto a = _agent.lock()) a->OnInitializationFailed(error, message);
  }
  void OnLoaded(const std::string& unitId) override {
    if (auto a = _agent.lock()) a->OnUnityAdsAdLoaded(unitId);
  }
  void OnLoadFailed(const std::string& unitId, sdk::VideoAdError error, const std::string& message) override {
    if (auto a = _agent.lock()) a->OnUnityAdsFailedToLoad(unitId, error, message);
  }
  void OnShowFailed(const std::string& unitId, sdk::VideoAdError error, const std::string& message) override {
    if (auto a = _agent.lock()) a->OnUnityAdsShowFailure(unitId, error, message);
  }
  void OnShowStarted(const std::string& unitId) override {
    if (auto a = _agent.lock()) a->OnUnityAdsShowStart(unitId);
  }
  void OnShowClicked(const std::string& unitId) override {
    if (auto a = _agent.lock()) a->OnUnityAdsShowClick(unitId);
  }
  void OnShowEnded(const std::string& unitId, sdk::VideoAdCompletion completion) override {
    if (auto a = _agent.lock()) a->OnUnityAdsShowComplete(unitId, completion);
  }

 private:
  std::weak_ptr<UnityAdsAgent> _agent;
};

std::string ErrorText(const std::string& unitId, sdk::VideoAdError error, const std::string& message) {
  return unitId + ": " + sdk::VideoAdErrorName(error) + " - " + message;
}

}  // namespace

// ---- UnityAdsAgent ----

template <class F>
void UnityAdsAgent::OnMainThread(F&& work) {
  if (!_dispatcher.GetRaw()) return;  // not started: no service can be answering
  // The agent can go away between queueing and running, so the work item holds it weakly and does
  // not prolong its life.
  std::weak_ptr<engine::Object> weak = weak_from_this();
  _dispatcher->Enqueue([weak, work = std::forward<F>(work)]() mutable {
    auto self = weak.lock();
    // Two separate checks: the memory may be gone, or the object may still be referenced somewhere
    // although the engine has destroyed it.
    if (!self || self->IsDestroyed()) return;
    work(static_cast<UnityAdsAgent&>(*self));
  });
}

void UnityAdsAgent::Init(const std::any& data) {
  const auto* record = AsRecord<UnityADData>(data);
  // Data of another type leaves the agent unstarted: isReady stays false, so ShowAd refuses.
  if (!record) return;
  // Only the main thread may create the dispatcher, and the service's first
  // answer may come from its own thread: make sure it exists before starting.
  MainThreadDispatcher::Inst();
  // Must be set before Initialize below, because OnMainThread discards any answer that arrives
  // while this is empty.
  _dispatcher = MainThreadDispatcher::GetInstance();
  _gameId = QelUtils::IsiOS() ? record->iosGameId : record->androidGameId;
  _adUnitId = QelUtils::IsiOS() ? _iOSAdUnitId : _androidAdUnitId;
  _testMode = record->testMode;
  _service = sdk::VideoAdService::Current();
  // shared_from_this gives the base type, hence the cast. It also means the agent must already be
  // owned by a shared_ptr when Init runs.
  _listener = std::make_shared<VideoListenerBridge>(std::static_pointer_cast<UnityAdsAgent>(shared_from_this()));
  // Comes last, as an answer may follow at once and LoadAd then needs the unit id, service and
  // listener set above.
  _service->Initialize(_gameId, _testMode, _listener);
}

void UnityAdsAgent::OnInitializationComplete() {
  // The first load waits for this answer, so nothing is requested from a service that is still
  // initialising.
  OnMainThread([](UnityAdsAgent& self) {
    Log::Info("Unity Ads initialization complete.");
    self.LoadAd();
  });
}

void UnityAdsAgent::OnInitializationFailed(sdk::VideoAdError error, const std::string& message) {
  // Only logged: no load or retry is started from here.
  OnMainThread([error, message](UnityAdsAgent&) {
    Log::Info(std::string("Unity Ads Initialization Failed: ") + sdk::VideoAdErrorName(error) + " - " + message);
  });
}

void UnityAdsAgent::LoadAd() {
  // Cleared before the request, so ShowAd refuses until the loaded answer has been run on the main
  // thread.
  isReady = false;
  Log::Info("Loading Ad: " + _adUnitId);
  if (_service) _service->Load(_adUnitId, _listener);
}

void UnityAdsAgent::OnUnityAdsAdLoaded(const std::string& adUnitId) {
  // The id is captured by value, because the service's string is a reference that need not outlive
  // this call.
  OnMainThread([adUnitId](UnityAdsAgent& self) {
    self.isReady = true;
    Log::Info("Ad Loaded: " + adUnitId);
    // A success ends the run of failures, so the next one waits 1 s again.
    self.loadRetryDelay = 0;
  });
}

void UnityAdsAgent::OnUnityAdsFailedToLoad(const std::string& adUnitId, sdk::VideoAdError error,
                                           const std::string& message) {
  OnMainThread([adUnitId, error, message](UnityAdsAgent& self) {
    Log::Info("Error loading Ad Unit " + ErrorText(adUnitId, error, message));
    // Load and show failures share this counter. A failed show waits 1 s; if the reload then fails
    // too, the next wait is 2 s, and a successful load sets it back to 0.
    self.loadRetryDelay += 1.0f;
    self.StartDelayReload();
  });
}

// The delay is passed by value, so a later change of loadRetryDelay does not alter a wait already
// running.
void UnityAdsAgent::StartDelayReload() { StartRoutine(DelayReload(loadRetryDelay)); }

engine::Routine UnityAdsAgent::DelayReload(float delay) {
  co_await engine::WaitSeconds{delay};
  LoadAd();
}

bool UnityAdsAgent::ShowAd(ResultCallback callback) {
  // On false the callback is neither kept nor called; the caller has to act on the return value.
  if (!isReady) return false;
  // Only the latest show is followed; the one it replaces is told it was not
  // watched rather than left waiting for ever.
  auto superseded = std::exchange(showEndCallback, std::move(callback));
  // The new callback is already stored here, so the old one can call back into the agent without
  // finding itself still pending.
  if (superseded) superseded(EnAdShowResult::Skiped);
  if (_service) _service->Show(_adUnitId, _listener);
  return true;
}

void UnityAdsAgent::Report(EnAdShowResult result) {
  // Cleared before the call: one answer per show, whatever the service sends later.
  auto callback = std::exchange(showEndCallback, nullptr);
  // An empty callback is allowed: the show still runs and its result is dropped.
  if (callback) callback(result);
}

void UnityAdsAgent::OnUnityAdsShowComplete(const std::string&, sdk::VideoAdCompletion showCompletionState) {
  OnMainThread([showCompletionState](UnityAdsAgent& self) {
    // Skipped and Unknown both become Skiped, so only a video that surely ran to its end counts as
    // watched.
    self.Report(showCompletionState == sdk::VideoAdCompletion::Completed ? EnAdShowResult::Complete
                                                                        : EnAdShowResult::Skiped);
    // Runs whatever the completion was, so the next ad is requested after each show that ends.
    self.LoadAd();
  });
}

void UnityAdsAgent::OnUnityAdsShowFailure(const std::string& adUnitId, sdk::VideoAdError error,
                                          const std::string& message) {
  OnMainThread([adUnitId, error, message](UnityAdsAgent& self) {
    Log::Info("Error showing Ad Unit " + ErrorText(adUnitId, error, message));
    self.loadRetryDelay += 1.0f;
    // The retry is started before the callback runs and so does not depend on what the callback
    // does.
    self.StartDelayReload();
    self.Report(EnAdShowResult::Failed);
  });
}

// Start and click leave the pending show alone; it is answered by its end or its failure.
void UnityAdsAgent::OnUnityAdsShowStart(const std::string&) {}

void UnityAdsAgent::OnUnityAdsShowClick(const std::string&) {}

// ---- ToponAgent::ATCallbackListener ----

template <class F>
void ToponAgent::ATCallbackListener::OnMainThread(F&& work) {
  if (!_dispatcher.GetRaw()) return;
  std::weak_ptr<ATCallbackListener> weak = weak_from_this();
  _dispatcher->Enqueue([weak, work = std::forward<F>(work)]() mutable {
    // Locking keeps the listener alive while the work runs. Whether the agent still lives is
    // checked separately, in the callback that loadVideo supplies.
    if (auto self = weak.lock()) work(*self);
  });
}

void ToponAgent::ATCallbackListener::Pass(EnATCallbackResult result) const {
  // resultCallback is public and may be empty, in which case the event is only logged.
  if (resultCallback) resultCallback(result);
}

void ToponAgent::ATCallbackListener::onRewardedVideoAdLoaded(const std::string&) {
  Log::Info("Topon 穿山甲 Developer onRewardedVideoAdLoaded------");
  Pass(EnATCallbackResult::OnLoaded);
}

void ToponAgent::ATCallbackListener::onRewardedVideoAdLoadFail(const std::string&, const std::string& code,
                                                               const std::string& message) {
  Log::Info("Topon 穿山甲 Developer onRewardedVideoAdLoadFail------:code" + code + "--message:" + message);
  Pass(EnATCallbackResult::OnLoadFailed);
}

void ToponAgent::ATCallbackListener::onRewardedVideoAdPlayStart(const std::string&, const std::string&) {
  Log::Info("Topon 穿山甲 Developer onRewardedVideoAdPlayStart------");
  Pass(EnATCallbackResult::OnPlayStart);
}

void ToponAgent::ATCallbackListener::onRewardedVideoAdPlayEnd(const std::string&, const std::string&) {
  Log::Info("Topon 穿山甲 Developer onRewardedVideoAdPlayEnd------");
  Pass(EnATCallbackResult::OnPlayEnd);
}

void ToponAgent::ATCallbackListener::onRewardedVideoAdPlayFail(const std::string&, const std::string& code,
                                                               const std::string& message) {
  Log::Info("Topon 穿山甲 Developer onRewardedVideoAdPlayFail------code:" + code + "---message:" + message);
  Pass(EnATCallbackResult::OnPlayFailed);
}

void ToponAgent::ATCallbackListener::onRewardedVideoAdPlayClosed(const std::string&, bool isReward,
                                                                 const std::string&) {
  Log::Info(std::string("Topon 穿山甲 Developer onRewardedVideoAdPlayClosed------isReward:") +
            (isReward ? "True" : "False"));
  // The reward must go first. OnLoadResult answers OnReward with Complete and clears the pending
  // callback, so the Skiped that OnPlayClosed reports next finds nothing to call. In the reverse
  // order a watched video would be reported as Skiped.
  if (isReward) Pass(EnATCallbackResult::OnReward);
  Pass(EnATCallbackResult::OnPlayClosed);
}

void ToponAgent::ATCallbackListener::onRewardedVideoAdPlayClicked(const std::string&, const std::string&) {
  Log::Info("Topon 穿山甲 Developer onRewardVideoAdPlayClicked------");
  Pass(EnATCallbackResult::OnPlayClicked);
}

// Passes nothing on: a show is completed by the reward flag of the close event, so this event
// alone does not answer it.
void ToponAgent::ATCallbackListener::onReward(const std::string&, const std::string&) {
  Log::Info("Topon 穿山甲 Developer onReward------");
}

void ToponAgent::ATCallbackListener::OnVideoLoaded(const std::string& placementId) {
  // As in the overrides below, the arguments are copied into the work item, since the SDK's
  // references may end with its call.
  OnMainThread([placementId](ATCallbackListener& l) { l.onRewardedVideoAdLoaded(placementId); });
}

void ToponAgent::ATCallbackListener::OnVideoLoadFailed(const std::string& placementId, const std::string& code,
                                                       const std::string& message) {
  OnMainThread(
      [placementId, code, message](ATCallbackListener& l) { l.onRewardedVideoAdLoadFail(placementId, code, message); });
}

void ToponAgent::ATCallbackListener::OnPlayStarted(const std::string& placementId, const std::string& info) {
  OnMainThread([placementId, info](ATCallbackListener& l) { l.onRewardedVideoAdPlayStart(placementId, info); });
}

void ToponAgent::ATCallbackListener::OnPlayEnded(const std::string& placementId, const std::string& info) {
  OnMainThread([placementId, info](ATCallbackListener& l) { l.onRewardedVideoAdPlayEnd(placementId, info); });
}

void ToponAgent::ATCallbackListener::OnPlayFailed(const std::string& placementId, const std::string& code,
                                                  const std::string& message) {
  OnMainThread(
      [placementId, code, message](ATCallbackListener& l) { l.onRewardedVideoAdPlayFail(placementId, code, message); });
}

void ToponAgent::ATCallbackListener::OnPlayClosed(const std::string& placementId, bool rewarded,
                                                  const std::string& info) {
  OnMainThread([placementId, rewarded, info](ATCallbackListener& l) {
    l.onRewardedVideoAdPlayClosed(placementId, rewarded, info);
  });
}

void ToponAgent::ATCallbackListener::OnPlayClicked(const std::string& placementId, const std::string& info) {
  OnMainThread([placementId, info](ATCallbackListener& l) { l.onRewardedVideoAdPlayClicked(placementId, info); });
}

void ToponAgent::ATCallbackListener::OnRewarded(const std::string& placementId, const std::string& info) {
  OnMainThread([placementId, info](ATCallbackListener& l) { l.onReward(placementId, info); });
}

// ---- ToponAgent::GetLocationListener ----

void ToponAgent::GetLocationListener::didGetUserLocation(int location) {
  Log::Info("Developer callback didGetUserLocation(): " + std::to_string(location));
  if (!_sdk) return;
  // Both conditions are needed: the EU location and a consent still undetermined. With the SDK's
  // default values 1, 0 and 0, location 1 asks for the dialog and location 2 does not.
  if (location == _sdk->EuLocation() && _sdk->ConsentLevel() == _sdk->UndeterminedConsentLevel())
    _sdk->ShowConsentDialog();
}

// ---- ToponAgent ----

void ToponAgent::Init(const std::any& data) {
  const auto* record = AsRecord<ToponData>(data);
  // Without a ToponData record _sdk stays empty, which makes IsReady false and turns loadVideo
  // into a log line.
  if (!record) return;
  MainThreadDispatcher::Inst();
  // Has to precede loadVideo, which copies this reference into the listener; a listener built with
  // an empty one would drop its events.
  _dispatcher = MainThreadDispatcher::GetInstance();
  rewardVideoPlacementId = record->rewardVideoPlacementId;
  _sdk = sdk::MediationAdSdk::Current();
  _sdk->Init(record->appId, record->appKey);
  loadVideo();
}

void ToponAgent::loadVideo() {
  Log::Info("穿山甲加载广告");
  if (!_sdk) return;
  // The listener is made and registered once, on the first load, and serves all later loads.
  // Registering it before LoadVideo means the answer to that first load has a receiver.
  if (!callbackListener) {
    // The agent owns the listener, and the listener owns this callback. A shared pointer here
    // would close that ring and neither would be freed.
    std::weak_ptr<engine::Object> weak = weak_from_this();
    callbackListener = std::make_shared<ATCallbackListener>(
        [weak](EnATCallbackResult result) {
          auto self = weak.lock();
          if (self && !self->IsDestroyed()) static_cast<ToponAgent&>(*self).OnLoadResult(result);
        },
        _dispatcher);
    Log::Info("Developer init video....placementId:" + rewardVideoPlacementId);
    _sdk->SetVideoListener(callbackListener);
  }
  _sdk->LoadVideo(rewardVideoPlacementId, {});
}

// Asked afresh each time instead of being kept in a flag, so the OnLoaded event needs no handling
// here. False before Init.
bool ToponAgent::IsReady() { return _sdk && _sdk->HasVideoReady(rewardVideoPlacementId); }

void ToponAgent::LoadAd() {
  // Saves a request while a video is ready; the reload after a close calls loadVideo directly and
  // skips this test.
  if (!IsReady()) loadVideo();
}

bool ToponAgent::ShowAd(ResultCallback callback) {
  if (!IsReady()) {
    Log::Info("穿山甲广告未准备好");
    return false;
  }
  // As for the video service: the replaced show is answered, not dropped.
  auto superseded = std::exchange(showResultCallback, std::move(callback));
  if (superseded) superseded(EnAdShowResult::Skiped);
  // True means accepted, not playing: the SDK is asked to show in the next frame, after the
  // callback has been stored.
  StartRoutine(DelayShowAd());
  return true;
}

engine::Routine ToponAgent::DelayShowAd() {
  co_await engine::NextFrame{};
  if (_sdk) _sdk->ShowVideo(rewardVideoPlacementId);
}

void ToponAgent::Report(EnAdShowResult result) {
  // Taken out before the call, so a show that the callback starts is not wiped afterwards, and a
  // second event for the finished show has no effect.
  auto callback = std::exchange(showResultCallback, nullptr);
  if (callback) callback(result);
}

void ToponAgent::OnLoadResult(EnATCallbackResult result) {
  switch (result) {
    // Reaches the caller only if a show is pending; otherwise Report does nothing. No retry is
    // started here, unlike in UnityAdsAgent.
    case EnATCallbackResult::OnLoadFailed: Report(EnAdShowResult::Failed); break;
    case EnATCallbackResult::OnReward: Report(EnAdShowResult::Complete); break;
    // Every accepted show gets one answer: a failed play hands the request on,
    case EnATCallbackResult::OnPlayFailed: Report(EnAdShowResult::Failed); break;
    case EnATCallbackResult::OnPlayClosed:
      // and a close still pending after the reward step was closed early.
      Report(EnAdShowResult::Skiped);
      // Follows Report, so the finished show has been answered before the next video is requested.
      loadVideo();
      break;
    // These events do not settle a show, so the callback stays pending through them.
    case EnATCallbackResult::OnLoaded:
    case EnATCallbackResult::OnPlayStart:
    case EnATCallbackResult::OnPlayEnd:
    case EnATCallbackResult::OnPlayClicked: break;
  }
}

}  // namespace qel
