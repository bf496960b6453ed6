// The analytics SDK as the analytics facade sees it: keep tracking in the
// background, start with an app id, a channel and a custom text (which may
// throw when the SDK refuses it), pause. The player's built-in SDK does
// nothing; the scripted one records every call and can refuse starts.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qel::sdk {

class AnalyticsSdk {
 public:
  virtual ~AnalyticsSdk() = default;

  virtual void EnableBackgroundTracking() = 0;
  // `channelId` is passed as the caller has it, absent included.
  virtual void Start(const std::string& appId, const std::optional<std::string>& channelId,
                     const std::string& custom) = 0;
  virtual void Pause() = 0;

  // The SDK the facade uses; the built-in one unless another was installed.
  static std::shared_ptr<AnalyticsSdk> Current();
  static void Install(std::shared_ptr<AnalyticsSdk> sdk);
};

class BuiltInAnalyticsSdk : public AnalyticsSdk {
 public:
  void EnableBackgroundTracking() override {}
  void Start(const std::string&, const std::optional<std::string>&, const std::string&) override {}
  void Pause() override {}
};

class ScriptedAnalyticsSdk : public AnalyticsSdk {
 public:
  struct Call {
    std::string name;  // "EnableBackgroundTracking", "Start" or "Pause"
    std::string appId;
    std::optional<std::string> channelId;
    std::string custom;
  };
  void EnableBackgroundTracking() override { calls.push_back({"EnableBackgroundTracking", {}, {}, {}}); }
  // Recorded, then refused with std::runtime_error while `failStarts` is above 0.
  void Start(const std::string& appId, const std::optional<std::string>& channelId,
             const std::string& custom) override {
    calls.push_back({"Start", appId, channelId, custom});
    if (failStarts > 0) {
      --failStarts;
      throw std::runtime_error("the analytics service refused the start");
    }
  }
  void Pause() override { calls.push_back({"Pause", {}, {}, {}}); }

  std::vector<Call> calls;
  int failStarts = 0;
};

}  // namespace qel::sdk
