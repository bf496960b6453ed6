// The two rewarded-video services as the ad agents see them: a video service
// (initialise, load and show an ad unit, answers through one listener) and a
// mediation SDK (initialise, one rewarded-video listener, load, ready test,
// show). Real services answer on threads of their own, and so do the scripted
// fakes; the player's built-in services always fill and answer on the main thread.
//
// A service calls its listeners without holding any lock of its own. The
// agents' listeners hand their work to the main-thread dispatcher, whose drain
// holds the queue lock while that work calls back into the service; a service
// that kept its lock across a listener call would deadlock against it. The
// stand-ins here copy what they need under their lock and call outside it; a
// real SDK that may call its listener under a lock must be wrapped the same
// way (its listener calls moved off that lock) before an agent is given it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qel::sdk {

// ---- video service ----

enum class VideoAdError {
  Unknown,
  Internal,
  InvalidArgument,
  NotInitialized,
  NotReady,
  NoFill,
  NoConnection,
  PlayerError,
  AlreadyShowing,
  Timeout,
};
const char* VideoAdErrorName(VideoAdError error);

// How a show ended: only Completed means the video ran to its end.
enum class VideoAdCompletion { Completed, Skipped, Unknown };

class VideoAdListener {
 public:
  virtual ~VideoAdListener() = default;
  virtual void OnInitDone() = 0;
  virtual void OnInitFailed(VideoAdError error, const std::string& message) = 0;
  virtual void OnLoaded(const std::string& unitId) = 0;
  virtual void OnLoadFailed(const std::string& unitId, VideoAdError error, const std::string& message) = 0;
  virtual void OnShowFailed(const std::string& unitId, VideoAdError error, const std::string& message) = 0;
  virtual void OnShowStarted(const std::string& unitId) = 0;
  virtual void OnShowClicked(const std::string& unitId) = 0;
  virtual void OnShowEnded(const std::string& unitId, VideoAdCompletion completion) = 0;
};

class VideoAdService {
 public:
  using ListenerPtr = std::shared_ptr<VideoAdListener>;
  virtual ~VideoAdService() = default;

  virtual void Initialize(const std::string& gameId, bool testMode, ListenerPtr listener) = 0;
  virtual void Load(const std::string& unitId, ListenerPtr listener) = 0;
  virtual void Show(const std::string& unitId, ListenerPtr listener) = 0;

  // The service the agents use; the built-in one unless another was installed.
  static std::shared_ptr<VideoAdService> Current();
  static void Install(std::shared_ptr<VideoAdService> service);
};

// Initialises, loads and completes every show, answering on the main thread
// in the next frame.
class BuiltInVideoAdService : public VideoAdService {
 public:
  void Initialize(const std::string& gameId, bool testMode, ListenerPtr listener) override;
  void Load(const std::string& unitId, ListenerPtr listener) override;
  void Show(const std::string& unitId, ListenerPtr listener) override;
};

// Records every call and answers only when the test says so. Every answer is
// delivered on a worker thread, which has finished when the call returns.
class ScriptedVideoAdService : public VideoAdService {
 public:
  void Initialize(const std::string& gameId, bool testMode, ListenerPtr listener) override;
  void Load(const std::string& unitId, ListenerPtr listener) override;
  void Show(const std::string& unitId, ListenerPtr listener) override;

  void FinishInit();
  void FailInit(VideoAdError error, const std::string& message);
  void FinishLoad();
  void FailLoad(VideoAdError error, const std::string& message);
  void StartShow();
  void ClickShow();
  void EndShow(VideoAdCompletion completion);
  void FailShow(VideoAdError error, const std::string& message);

  // Threads the answers were delivered on, in order.
  std::vector<std::thread::id> AnswerThreads() const;
  // Runs on the answering thread just before each listener call (tests).
  std::function<void()> beforeAnswer;

  std::vector<std::string> initGameIds;
  std::vector<bool> initTestModes;
  std::vector<std::string> loadUnits;
  std::vector<double> loadTimes;  // engine time of each load
  std::vector<std::string> showUnits;

 private:
  // Calls `call(listener, unit)` on a worker with the listener and unit as
  // they are now, outside the lock.
  template <class F>
  void Answer(ListenerPtr ScriptedVideoAdService::*listener, std::string ScriptedVideoAdService::*unit, F&& call);
  ListenerPtr _initListener, _loadListener, _showListener;
  std::string _lastLoadUnit, _lastShowUnit;
  mutable std::mutex _mutex;
  std::vector<std::thread::id> _answerThreads;
};

// ---- mediation SDK ----

class MediationVideoListener {
 public:
  virtual ~MediationVideoListener() = default;
  virtual void OnVideoLoaded(const std::string& placementId) = 0;
  virtual void OnVideoLoadFailed(const std::string& placementId, const std::string& code,
                                 const std::string& message) = 0;
  virtual void OnPlayStarted(const std::string& placementId, const std::string& info) = 0;
  virtual void OnPlayEnded(const std::string& placementId, const std::string& info) = 0;
  virtual void OnPlayFailed(const std::string& placementId, const std::string& code, const std::string& message) = 0;
  virtual void OnPlayClosed(const std::string& placementId, bool rewarded, const std::string& info) = 0;
  virtual void OnPlayClicked(const std::string& placementId, const std::string& info) = 0;
  virtual void OnRewarded(const std::string& placementId, const std::string& info) = 0;
};

class MediationAdSdk {
 public:
  using ListenerPtr = std::shared_ptr<MediationVideoListener>;
  using Extras = std::map<std::string, std::string>;
  virtual ~MediationAdSdk() = default;

  virtual void Init(const std::string& appId, const std::string& appKey) = 0;
  virtual void SetVideoListener(ListenerPtr listener) = 0;
  virtual void LoadVideo(const std::string& placementId, const Extras& extras) = 0;
  virtual bool HasVideoReady(const std::string& placementId) = 0;
  virtual void ShowVideo(const std::string& placementId) = 0;

  // Privacy values for the user-location answer.
  virtual int EuLocation() const { return 1; }
  virtual int ConsentLevel() const { return 0; }
  virtual int UndeterminedConsentLevel() const { return 0; }
  virtual void ShowConsentDialog() {}

  static std::shared_ptr<MediationAdSdk> Current();
  static void Install(std::shared_ptr<MediationAdSdk> sdk);
};

// A video is ready once a load was answered; every show is watched to its end
// and closed with the reward. Answers arrive on the main thread in the next frame.
class BuiltInMediationAdSdk : public MediationAdSdk {
 public:
  void Init(const std::string& appId, const std::string& appKey) override;
  void SetVideoListener(ListenerPtr listener) override;
  void LoadVideo(const std::string& placementId, const Extras& extras) override;
  bool HasVideoReady(const std::string& placementId) override;
  void ShowVideo(const std::string& placementId) override;

 private:
  ListenerPtr _listener;
  std::shared_ptr<std::map<std::string, bool>> _ready = std::make_shared<std::map<std::string, bool>>();
};

// Records every call; the test sets readiness and fires listener calls, each
// on a worker thread that has finished when the call returns.
class ScriptedMediationAdSdk : public MediationAdSdk {
 public:
  void Init(const std::string& appId, const std::string& appKey) override;
  void SetVideoListener(ListenerPtr listener) override;
  void LoadVideo(const std::string& placementId, const Extras& extras) override;
  bool HasVideoReady(const std::string& placementId) override;
  void ShowVideo(const std::string& placementId) override;
  int EuLocation() const override { return euLocation; }
  int ConsentLevel() const override { return consentLevel; }
  int UndeterminedConsentLevel() const override { return undeterminedConsentLevel; }
  void ShowConsentDialog() override { ++consentDialogs; }

  void Loaded(const std::string& placementId);
  void LoadFailed(const std::string& placementId, const std::string& code, const std::string& message);
  void PlayStarted(const std::string& placementId);
  void PlayEnded(const std::string& placementId);
  void PlayFailed(const std::string& placementId, const std::string& code, const std::string& message);
  void PlayClosed(const std::string& placementId, bool rewarded);
  void PlayClicked(const std::string& placementId);
  void Rewarded(const std::string& placementId);

  std::vector<std::thread::id> AnswerThreads() const;
  // Runs on the answering thread just before each listener call (tests).
  std::function<void()> beforeAnswer;

  std::string appId, appKey;
  int initCalls = 0;
  int listenerSets = 0;
  std::vector<std::string> loads;
  std::vector<Extras> loadExtras;
  std::vector<std::string> shows;
  std::vector<std::uint64_t> showFrames;  // engine frame of each show
  std::map<std::string, bool> ready;      // the ready test's answers
  int euLocation = 1, consentLevel = 0, undeterminedConsentLevel = 0;
  int consentDialogs = 0;

 private:
  template <class F>
  void Answer(F&& call);
  ListenerPtr _listener;
  mutable std::mutex _mutex;
  std::vector<std::thread::id> _answerThreads;
};

}  // namespace qel::sdk
