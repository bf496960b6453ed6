/*
 * Exposes the ad and analytics services to Lua in one registration pass. Lua fills a settings
 * record and hands it to AddADAgent or Init, where it is wrapped in a std::any that the service
 * unwraps by exact type. Both facades are reached through their Inst property, and the daily ad
 * record through QelAD's adPlayData.
 */
#include "services/ServicesLuaBindings.h"

#include <any>
#include <optional>
#include <stdexcept>
#include <string>

#include "host/CoreLuaBindings.h"
#include "host/LuaInterface.h"
#include "host/QelBindingLists.h"
#include "services/AdAgents.h"
#include "services/QelAD.h"
#include "services/QelAnalyst.h"

namespace qel {

namespace e = qel::engine;

void RegisterServicesLuaBindings(lua::LuaEnv& env) {
  RegisterLuaEnum(env, kEnAdTypeName,
                  {{"None", static_cast<int>(EnAdType::None)},
                   {"Unity", static_cast<int>(EnAdType::Unity)},
                   {"Google", static_cast<int>(EnAdType::Google)},
                   {"ChuanShanJia", static_cast<int>(EnAdType::ChuanShanJia)}});

  SystemClass<UnityADData>(env, "UnityADData")
      .Constructor<std::string, std::string, bool, bool>()
      .Constructor<>()
      .Field("iosGameId", &UnityADData::iosGameId)
      .Field("androidGameId", &UnityADData::androidGameId)
      .Field("allowTracking", &UnityADData::allowTracking)
      .Field("testMode", &UnityADData::testMode);
  // Has just the empty constructor, so Lua sets the three fields one by one before passing the
  // record on.
  SystemClass<ToponData>(env, "ToponData")
      .Constructor<>()
      .Field("appId", &ToponData::appId)
      .Field("appKey", &ToponData::appKey)
      .Field("rewardVideoPlacementId", &ToponData::rewardVideoPlacementId);
  // The optional strings keep an absent app id apart from an empty one, though the SDK is started
  // for neither.
  SystemClass<TalkingDataModuleData>(env, "TalkingDataModuleData")
      .Constructor<std::optional<std::string>, std::optional<std::string>>()
      .Constructor<>()
      .Field("appId", &TalkingDataModuleData::appId)
      .Field("channelName", &TalkingDataModuleData::channelName);

  // Without a constructor and with read-only fields, Lua can neither build nor edit a record; it
  // gets one from QelAD once LoadADPlayData ran and advances it through OnADPlayEnd.
  SystemClass<ADPlayData>(env, "ADPlayData")
      .ReadOnlyField("year", &ADPlayData::year)
      .ReadOnlyField("month", &ADPlayData::month)
      .ReadOnlyField("day", &ADPlayData::day)
      .ReadOnlyField("count", &ADPlayData::count)
      .Method("OnADPlayEnd", &ADPlayData::OnADPlayEnd)
      .Method("OnFreeMode", &ADPlayData::OnFreeMode)
      .Method("GetTodayPlayedAdCount", &ADPlayData::GetTodayPlayedAdCount)
      .Method("GetTodayShouldPlayADCount", &ADPlayData::GetTodayShouldPlayADCount)
      .Method("IsToday", &ADPlayData::IsToday)
      .Constant("DAILY_AD_COUNT", ADPlayData::DAILY_AD_COUNT);
  // The cast from the untyped pointer relies on the writer being registered under ADPlayData's own
  // class id.
  AddLuaJsonWriter(lua::ClassId<ADPlayData>(),
                   [](const void* p) { return JsonToValue(*static_cast<const ADPlayData*>(p)); });

  using T = EnAdType;
  // The AddADAgent overloads differ by record type and do not compare it with the kind. Unity
  // passed with a ToponData is accepted here, but the agent is then made without being started or
  // joining the provider order.
  SystemClass<QelAD>(env, "QelAD")
      .Base<e::Component>()
      .StaticProperty("Inst", [] { return e::RefOf(QelAD::Inst()); })
      .Method("AddADAgent", [](QelAD& a, T t, const UnityADData& d) { a.AddADAgent(t, d); })
      .Method("AddADAgent", [](QelAD& a, T t, const ToponData& d) { a.AddADAgent(t, d); })
      // No record, or nil for it: the kind's agent is made without settings.
      .Method("AddADAgent", [](QelAD& a, T t) { a.AddADAgent(t, std::any{}); })
      .Method("AddADAgent", [](QelAD& a, T t, std::nullptr_t) { a.AddADAgent(t, std::any{}); })
      .Method("ShowRewardedAd", [](QelAD& a, luacb::BoolAction cb) { a.ShowRewardedAd(std::move(cb)); })
      .Property("adPlayData", [](const QelAD& a) { return a.AdPlayData(); })
      .Method("LoadADPlayData", &QelAD::LoadADPlayData)
      .Method("SaveAdPlayData", &QelAD::SaveAdPlayData)
      .Property("AdSequence", &QelAD::AdSequence)
      .Constant("KEY_AD_PLAYDATA", std::string(QelAD::KEY_AD_PLAYDATA));

  // Bound on the base class; the reporting methods are virtual, so calls reach the
  // TalkingDataAnalyst that Inst creates. Init without a record passes an empty value, which
  // OnInit ignores, so the SDK stays unstarted.
  SystemClass<QelAnalyst>(env, "QelAnalyst")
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

}  // namespace qel
