// The two ad agents behind the rewarded-ad facade: UnityAdsAgent over the
// video service (reloads after a failure with a wait that grows by 1 s per
// failure) and ToponAgent over the mediation SDK. Each follows one pending
// show: it reports once and forgets the show, and a newer show makes it answer
// the one it replaces as not watched. The services call the agents
// on threads of their own; every such call is handed whole to the main thread
// through the main-thread dispatcher, so agent state is touched there only.
#pragma once

#include <any>
#include <memory>
#include <string>

#include "core/MainThreadDispatcher.h"
#include "platform/sdk/AdSdks.h"
#include "services/QelAD.h"

namespace qel {

struct UnityADData {
  UnityADData() = default;
  UnityADData(std::string iosGameId, std::string androidGameId, bool allowTracking, bool testMode)
      : iosGameId(std::move(iosGameId)),
        androidGameId(std::move(androidGameId)),
        allowTracking(allowTracking),
        testMode(testMode) {}
  std::string iosGameId;
  std::string androidGameId;
  bool allowTracking = false;  // carried only
  bool testMode = false;
};

struct ToponData {
  std::string appId;
  std::string appKey;
  std::string rewardVideoPlacementId;
};

class UnityAdsAgent : public BaseAD {
 public:
  // Main thread (called by the facade).
  void Init(const std::any& data) override;
  bool ShowAd(ResultCallback callback) override;
  void LoadAd() override;
  bool IsReady() override { return isReady; }

  // The service's answers: any thread; the work runs in the next dispatcher update.
  virtual void OnInitializationComplete();
  virtual void OnInitializationFailed(sdk::VideoAdError error, const std::string& message);
  virtual void OnUnityAdsAdLoaded(const std::string& adUnitId);
  virtual void OnUnityAdsFailedToLoad(const std::string& adUnitId, sdk::VideoAdError error, const std::string& message);
  virtual void OnUnityAdsShowFailure(const std::string& adUnitId, sdk::VideoAdError error, const std::string& message);
  virtual void OnUnityAdsShowStart(const std::string& adUnitId);
  virtual void OnUnityAdsShowClick(const std::string& adUnitId);
  virtual void OnUnityAdsShowComplete(const std::string& adUnitId, sdk::VideoAdCompletion showCompletionState);

  float LoadRetryDelay() const { return loadRetryDelay; }
  const std::string& GameId() const { return _gameId; }
  const std::string& AdUnitId() const { return _adUnitId; }
  bool TestMode() const { return _testMode; }

 private:
  template <class F>
  void OnMainThread(F&& work);
  void StartDelayReload();
  engine::Routine DelayReload(float delay);
  // Reports to the pending show, which is then over.
  void Report(EnAdShowResult result);

  bool _testMode = false;
  std::string _gameId;
  std::string _androidAdUnitId = "Rewarded_Android";
  std::string _iOSAdUnitId = "Rewarded_iOS";
  std::string _adUnitId;
  float loadRetryDelay = 0;
  bool isReady = false;
  ResultCallback showEndCallback;

  engine::Ref<MainThreadDispatcher> _dispatcher;
  std::shared_ptr<sdk::VideoAdService> _service;
  std::shared_ptr<sdk::VideoAdListener> _listener;
};

class ToponAgent : public BaseAD {
 public:
  enum class EnATCallbackResult : int {
    OnLoaded = 0,
    OnLoadFailed = 1,
    OnPlayStart = 2,
    OnPlayEnd = 3,
    OnPlayFailed = 4,
    OnPlayClosed = 5,
    OnPlayClicked = 6,
    OnReward = 7,
  };

  // The SDK's rewarded-video listener. The SDK's calls arrive on any thread and
  // are queued to the dispatcher; the operations below then run on the main
  // thread, log, and pass their value to `resultCallback`.
  class ATCallbackListener : public sdk::MediationVideoListener,
                             public std::enable_shared_from_this<ATCallbackListener> {
   public:
    using ResultCallback = std::function<void(EnATCallbackResult)>;
    ATCallbackListener(ResultCallback resultCallback, engine::Ref<MainThreadDispatcher> dispatcher)
        : resultCallback(std::move(resultCallback)), _dispatcher(std::move(dispatcher)) {}

    void onRewardedVideoAdLoaded(const std::string& placementId);
    void onRewardedVideoAdLoadFail(const std::string& placementId, const std::string& code, const std::string& message);
    void onRewardedVideoAdPlayStart(const std::string& placementId, const std::string& callbackInfo);
    void onRewardedVideoAdPlayEnd(const std::string& placementId, const std::string& callbackInfo);
    void onRewardedVideoAdPlayFail(const std::string& placementId, const std::string& code, const std::string& message);
    void onRewardedVideoAdPlayClosed(const std::string& placementId, bool isReward, const std::string& callbackInfo);
    void onRewardedVideoAdPlayClicked(const std::string& placementId, const std::string& callbackInfo);
    void onReward(const std::string& placementId, const std::string& callbackInfo);

    ResultCallback resultCallback;

   private:
    void OnVideoLoaded(const std::string& placementId) override;
    void OnVideoLoadFailed(const std::string& placementId, const std::string& code,
                           const std::string& message) override;
    void OnPlayStarted(const std::string& placementId, const std::string& info) override;
    void OnPlayEnded(const std::string& placementId, const std::string& info) override;
    void OnPlayFailed(const std::string& placementId, const std::string& code, const std::string& message) override;
    void OnPlayClosed(const std::string& placementId, bool rewarded, const std::string& info) override;
    void OnPlayClicked(const std::string& placementId, const std::string& info) override;
    void OnRewarded(const std::string& placementId, const std::string& info) override;
    template <class F>
    void OnMainThread(F&& work);
    void Pass(EnATCallbackResult result) const;

    engine::Ref<MainThreadDispatcher> _dispatcher;
  };

  // Answers the SDK's user-location query; nothing in the system asks it.
  class GetLocationListener {
   public:
    explicit GetLocationListener(std::shared_ptr<sdk::MediationAdSdk> sdk = sdk::MediationAdSdk::Current())
        : _sdk(std::move(sdk)) {}
    void didGetUserLocation(int location);

   private:
    std::shared_ptr<sdk::MediationAdSdk> _sdk;
  };

  void Init(const std::any& data) override;
  bool ShowAd(ResultCallback callback) override;
  void LoadAd() override;
  bool IsReady() override;
  // The listener's values, on the main thread.
  void OnLoadResult(EnATCallbackResult result);

  const std::string& RewardVideoPlacementId() const { return rewardVideoPlacementId; }
  bool HasPendingShow() const { return static_cast<bool>(showResultCallback); }

 private:
  void loadVideo();
  engine::Routine DelayShowAd();
  // Reports to the pending show, which is then over.
  void Report(EnAdShowResult result);

  std::shared_ptr<ATCallbackListener> callbackListener;
  std::string rewardVideoPlacementId;
  ResultCallback showResultCallback;

  engine::Ref<MainThreadDispatcher> _dispatcher;
  std::shared_ptr<sdk::MediationAdSdk> _sdk;
};

}  // namespace qel
