// Rewarded videos for the Lua code: providers are registered in the order they
// are to be tried, and a show request falls through every provider that is not
// ready or fails until one shows a video or none is left. The caller's callback
// always runs later on the main thread, through the main-thread dispatcher,
// with true only for a video watched to its end. Also the daily ad-count record.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/QelJson.h"
#include "core/QelSingleton.h"

namespace qel {

// Provider kinds; a kind outside this list is carried as its number.
enum class EnAdType : int { None = 0, Unity = 1, Google = 2, ChuanShanJia = 3 };
// The kind's name, or its number when it names no kind.
std::string EnAdTypeName(EnAdType type);

enum class EnAdShowResult : int { Complete = 0, Skiped = 1, Failed = 2 };

// Base of the agents, one component per provider on the facade's object.
class BaseAD : public engine::Component {
 public:
  using ResultCallback = std::function<void(EnAdShowResult)>;

  // Takes the provider's settings record and starts the provider.
  virtual void Init(const std::any& data) { (void)data; }
  // True when the show was taken and its outcome will reach `callback`.
  virtual bool ShowAd(ResultCallback callback) {
    (void)callback;
    return false;
  }
  virtual void LoadAd() {}
  virtual bool IsReady() { return false; }
};

// Ads watched on the device's current local day. A new record has year 0, so
// it reads as nothing counted today. Main thread only.
struct ADPlayData {
  static constexpr int DAILY_AD_COUNT = 10;

  int year = 0;
  int month = 0;
  int day = 0;
  int count = 0;

  // Counts one ad for today (restarting at 1 on a new day; a count already at
  // INT_MAX stays there) and queues event 1001 OnFreeModeCountChanged. The
  // only way the record changes.
  void OnADPlayEnd();
  // From the tenth ad of the day on.
  bool OnFreeMode() const;
  int GetTodayPlayedAdCount() const;
  // Not clamped: negative once more than the quota was counted today (only a
  // result beyond the int range is pinned to its end).
  int GetTodayShouldPlayADCount() const;
  bool IsToday() const;
};

template <>
struct JsonMap<ADPlayData> {
  static constexpr const char* Name = "ADPlayData";
  static constexpr auto Fields =
      std::make_tuple(JsonKey("year", &ADPlayData::year), JsonKey("month", &ADPlayData::month),
                      JsonKey("day", &ADPlayData::day), JsonKey("count", &ADPlayData::count));
};

class QelAD : public QelSingleton<QelAD> {
 public:
  using ShowCallback = std::function<void(bool)>;
  static constexpr const char* KEY_AD_PLAYDATA = "KEY_AD_PLAYDATA";

  // Creates the agent of `adType` on this object; with a settings record of
  // the agent's own type the kind also joins the provider order and the agent
  // is started. A kind registered before throws std::invalid_argument and
  // changes nothing. None, Google and unknown kinds are only logged.
  void AddADAgent(EnAdType adType, const std::any& adData);
  // One show request; `callback` (may be empty) gets the outcome in a later
  // dispatcher update on the main thread.
  void ShowRewardedAd(ShowCallback callback);

  // The daily record (the Lua code's read-only `adPlayData`); null until
  // LoadADPlayData ran.
  const std::shared_ptr<ADPlayData>& AdPlayData() const { return adPlayData; }
  // The stored record, or an all-zero one when nothing usable is stored.
  void LoadADPlayData();
  // Stores the record; without a loaded record nothing is written, so a stored
  // record is never replaced by nothing.
  void SaveAdPlayData();

  const std::vector<EnAdType>& AdSequence() const { return adSequence; }
  // The agent registered under `adType`, or null.
  engine::Ref<BaseAD> Agent(EnAdType adType) const;

 protected:
  void InitOnCreate() override;

 private:
  // One show request: its callback, answered at most once.
  struct ShowRequest {
    ShowCallback callback;
    bool answered = false;
  };
  using RequestPtr = std::shared_ptr<ShowRequest>;

  void ShowAD(const RequestPtr& request, EnAdType adType);
  void OnShowFaild(const RequestPtr& request, EnAdType adType);
  BaseAD::ResultCallback ResultFor(const RequestPtr& request, EnAdType adType);
  // Queues the request's answer to the dispatcher, unless it was answered.
  static void Answer(const RequestPtr& request, bool watched);

  std::vector<EnAdType> adSequence;
  std::map<EnAdType, engine::Ref<BaseAD>> adAgentDict;
  std::shared_ptr<ADPlayData> adPlayData;
  // Requests not answered yet, for the answer a destroyed facade still owes.
  std::vector<RequestPtr> _pending;
};

}  // namespace qel
