#include "services/ServicesLuaBindings.h"

#include <any>
#include <optional>
#include <stdexcept>
#include <string>

#include "host/LuaInterface.h"
#include "host/QelBindingLists.h"
#include "services/AdAgents.h"
#include "services/QelAD.h"
#include "services/QelAnalyst.h"

namespace qel {

namespace e = qel::engine;

namespace {

// An ad kind from Lua: an EnAdType value or its number.
EnAdType AdTypeOf(const LuaEnumValue& v) {
  if (v.enumName != "EnAdType") throw std::invalid_argument("EnAdType expected, got " + v.enumName);
  return static_cast<EnAdType>(v.value);
}

template <class Builder, class Data>
void AddAgentOverloads(Builder& b) {
  b.Method("AddADAgent", [](QelAD& ad, const LuaEnumValue& t, const Data& d) { ad.AddADAgent(AdTypeOf(t), d); })
      .Method("AddADAgent", [](QelAD& ad, int t, const Data& d) { ad.AddADAgent(static_cast<EnAdType>(t), d); });
}

void Register(lua::LuaEnv& env) {
  RegisterLuaEnum(env, "EnAdType",
                  {{"None", static_cast<int>(EnAdType::None)},
                   {"Unity", static_cast<int>(EnAdType::Unity)},
                   {"Google", static_cast<int>(EnAdType::Google)},
                   {"ChuanShanJia", static_cast<int>(EnAdType::ChuanShanJia)}});

  env.Class<UnityADData>("UnityADData")
      .Constructor<std::string, std::string, bool, bool>()
      .Constructor<>()
      .Field("iosGameId", &UnityADData::iosGameId)
      .Field("androidGameId", &UnityADData::androidGameId)
      .Field("allowTracking", &UnityADData::allowTracking)
      .Field("testMode", &UnityADData::testMode);
  env.Class<ToponData>("ToponData")
      .Constructor<>()
      .Field("appId", &ToponData::appId)
      .Field("appKey", &ToponData::appKey)
      .Field("rewardVideoPlacementId", &ToponData::rewardVideoPlacementId);
  env.Class<TalkingDataModuleData>("TalkingDataModuleData")
      .Constructor<std::optional<std::string>, std::optional<std::string>>()
      .Constructor<>()
      .Field("appId", &TalkingDataModuleData::appId)
      .Field("channelName", &TalkingDataModuleData::channelName);

  env.Class<ADPlayData>("ADPlayData")
      .ReadOnlyField("year", &ADPlayData::year)
      .ReadOnlyField("month", &ADPlayData::month)
      .ReadOnlyField("day", &ADPlayData::day)
      .ReadOnlyField("count", &ADPlayData::count)
      .Method("OnFreeMode", &ADPlayData::OnFreeMode)
      .Method("GetTodayPlayedAdCount", &ADPlayData::GetTodayPlayedAdCount)
      .Method("GetTodayShouldPlayADCount", &ADPlayData::GetTodayShouldPlayADCount)
      .Method("IsToday", &ADPlayData::IsToday);

  auto ad = env.Class<QelAD>("QelAD").Base<e::Component>();
  ad.StaticProperty("Inst", [] { return e::RefOf(QelAD::Inst()); });
  AddAgentOverloads<decltype(ad), UnityADData>(ad);
  AddAgentOverloads<decltype(ad), ToponData>(ad);
  ad.Method("AddADAgent", [](QelAD& a, const LuaEnumValue& t) { a.AddADAgent(AdTypeOf(t), std::any{}); })
      .Method("AddADAgent", [](QelAD& a, int t) { a.AddADAgent(static_cast<EnAdType>(t), std::any{}); })
      .Method("ShowRewardedAd", [](QelAD& a, luacb::BoolAction cb) { a.ShowRewardedAd(std::move(cb)); })
      .Property("adPlayData", [](const QelAD& a) { return a.AdPlayData(); })
      .Method("LoadADPlayData", &QelAD::LoadADPlayData)
      .Method("SaveAdPlayData", &QelAD::SaveAdPlayData);

  env.Class<QelAnalyst>("QelAnalyst")
      .Base<e::Component>()
      .StaticProperty("Inst", [] { return e::RefOf(QelAnalyst::Inst()); })
      .Method("Init", [](QelAnalyst& a, const TalkingDataModuleData& d) { a.Init(d); })
      .Method("Init", [](QelAnalyst& a) { a.Init(std::any{}); })
      .Method("TrackEvent", &QelAnalyst::TrackEvent)
      .Method("OnBeginLevel", &QelAnalyst::OnBeginLevel)
      .Method("OnCompleteLevel", &QelAnalyst::OnCompleteLevel)
      .Method("OnFailedLevel", &QelAnalyst::OnFailedLevel)
      .Method("OnReward", &QelAnalyst::OnReward);
}

[[maybe_unused]] const bool kAdded = (RegisterServicesLuaBindings(), true);

}  // namespace

void RegisterServicesLuaBindings() { AddLuaRegistration("services", &Register); }

}  // namespace qel
