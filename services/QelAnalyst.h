// Analytics for the Lua code: one facade object, made on first use of Inst()
// and kept across scene loads, whose one implementation starts the analytics
// SDK at most once per instance (with a non-empty app id), keeps it tracking in
// the background and pauses it when the object is destroyed. A start the SDK
// refuses (throws) is logged and leaves the instance not started, so a later
// Init tries again; an SDK that never started is never paused. Reports of events,
// levels and rewards are accepted and have no effect. Main thread only.
#pragma once

#include <any>
#include <memory>
#include <optional>
#include <string>

#include "platform/engine/SceneObject.h"
#include "platform/sdk/AnalyticsSdk.h"

namespace qel {

struct TalkingDataModuleData {
  TalkingDataModuleData() = default;
  TalkingDataModuleData(std::optional<std::string> appId, std::optional<std::string> channelName)
      : appId(std::move(appId)), channelName(std::move(channelName)) {}
  // Absent or empty: the SDK is not started.
  std::optional<std::string> appId;
  std::optional<std::string> channelName;
};

class QelAnalyst : public engine::Component {
 public:
  // The live facade; a new object "QelAnalyst" when there is none (or it was destroyed).
  static QelAnalyst* Inst();

  void Init(const std::any& data) { OnInit(data); }

 protected:
  virtual void OnInit(const std::any& data) { (void)data; }
  virtual void OnStart() {}

 public:
  virtual void TrackEvent(const std::string& eventName) { (void)eventName; }
  virtual void OnBeginLevel(int levelId) { (void)levelId; }
  virtual void OnCompleteLevel(int levelId) { (void)levelId; }
  virtual void OnFailedLevel(int levelId) { (void)levelId; }
  virtual void OnReward(int amount, const std::string& fromAndType) {
    (void)amount;
    (void)fromAndType;
  }

 protected:
  void OnStarted() override { OnStart(); }

 private:
  static inline engine::Ref<QelAnalyst> _inst;
};

class TalkingDataAnalyst : public QelAnalyst {
 public:
  bool Inited() const { return inited; }

  void TrackEvent(const std::string&) override {}
  void OnBeginLevel(int) override {}
  void OnCompleteLevel(int) override {}
  void OnFailedLevel(int) override {}
  void OnReward(int, const std::string&) override {}

 protected:
  void OnInit(const std::any& data) override;
  void OnStart() override {}
  void OnDestroyed() override;

 private:
  bool inited = false;  // set once the SDK's start returned
  std::shared_ptr<sdk::AnalyticsSdk> _sdk;  // the SDK this instance started
};

}  // namespace qel
