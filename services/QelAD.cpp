#include "services/QelAD.h"

#include <algorithm>
#include <stdexcept>

#include "core/MainThreadDispatcher.h"
#include "core/QelDateTime.h"
#include "core/QelEventManager.h"
#include "core/QelLocalSave.h"
#include "platform/engine/Log.h"
#include "services/AdAgents.h"
#include "services/AnyRecord.h"

namespace qel {

using engine::Log;

std::string EnAdTypeName(EnAdType type) {
  switch (type) {
    case EnAdType::None: return "None";
    case EnAdType::Unity: return "Unity";
    case EnAdType::Google: return "Google";
    case EnAdType::ChuanShanJia: return "ChuanShanJia";
  }
  return std::to_string(static_cast<int>(type));
}

// ---- daily counter ----

bool ADPlayData::IsToday() const {
  const DateTime now = DateTime::Now();
  return year == now.Year() && month == now.Month() && day == now.Day();
}

void ADPlayData::OnADPlayEnd() {
  if (IsToday()) {
    ++count;
  } else {
    const DateTime now = DateTime::Now();
    count = 1;
    year = now.Year();
    month = now.Month();
    day = now.Day();
  }
  QelEventManager::Inst()->SendEvent(EventID::OnFreeModeCountChanged);
}

bool ADPlayData::OnFreeMode() const { return IsToday() && count > DAILY_AD_COUNT - 1; }

int ADPlayData::GetTodayPlayedAdCount() const { return IsToday() ? count : 0; }

int ADPlayData::GetTodayShouldPlayADCount() const { return IsToday() ? DAILY_AD_COUNT - count : DAILY_AD_COUNT; }

// ---- facade ----

void QelAD::InitOnCreate() {
  // The singleton slot outlives a destroyed facade; the agents need not.
  ReleaseOnDestroy([this] { adAgentDict.clear(); });
}

engine::Ref<BaseAD> QelAD::Agent(EnAdType adType) const {
  auto it = adAgentDict.find(adType);
  return it == adAgentDict.end() ? engine::Ref<BaseAD>() : it->second;
}

namespace {

template <class Agent, class Record>
void Register(QelAD& facade, std::map<EnAdType, engine::Ref<BaseAD>>& dict, std::vector<EnAdType>& sequence,
              EnAdType adType, const std::any& adData, const char* setText) {
  auto obj = facade.GetSceneObject();
  if (!obj) return;
  engine::Ref<BaseAD> agent = obj->template AddComponent<Agent>();
  dict.emplace(adType, agent);
  if (!AsRecord<Record>(adData)) return;
  Log::Info(setText);
  sequence.push_back(adType);
  agent->Init(adData);
}

}  // namespace

void QelAD::AddADAgent(EnAdType adType, const std::any& adData) {
  Log::Info("ADType: " + EnAdTypeName(adType));
  if (adType != EnAdType::Unity && adType != EnAdType::ChuanShanJia) return;
  // Checked before anything is made, so a refused kind leaves no stray agent.
  if (adAgentDict.count(adType))
    throw std::invalid_argument("An item with the same key has already been added. Key: " + EnAdTypeName(adType));
  if (adType == EnAdType::Unity)
    Register<UnityAdsAgent, UnityADData>(*this, adAgentDict, adSequence, adType, adData, "设置Unity广告");
  else
    Register<ToponAgent, ToponData>(*this, adAgentDict, adSequence, adType, adData, "设置Topon广告");
}

void QelAD::ShowRewardedAd(ShowCallback callback) {
  if (adSequence.empty()) {
    Deliver(callback, false);
    return;
  }
  ShowAD(callback, adSequence.front());
}

void QelAD::ShowAD(const ShowCallback& callback, EnAdType adType) {
  Log::Info(">>>>>>>>> 展示广告: " + EnAdTypeName(adType));
  auto agent = Agent(adType);
  if (!agent) {
    // Only a destroyed agent gets here; it cannot show, so the next one is asked.
    OnShowFaild(callback, adType);
    return;
  }
  if (agent->IsReady()) {
    if (!agent->ShowAd(ResultFor(callback, adType))) OnShowFaild(callback, adType);
    return;
  }
  Log::Info(">>>> 广告 " + EnAdTypeName(adType) + " 未准备好，调用它的加载");
  agent->LoadAd();
  OnShowFaild(callback, adType);
}

void QelAD::OnShowFaild(const ShowCallback& callback, EnAdType adType) {
  EnAdType next = EnAdType::None;
  auto it = std::find(adSequence.begin(), adSequence.end(), adType);
  if (it != adSequence.end() && std::next(it) != adSequence.end()) next = *std::next(it);
  Log::Info(EnAdTypeName(adType) + " 广告展示失败, 使用下一个广告商 " + EnAdTypeName(next));
  if (next != EnAdType::None) {
    ShowAD(callback, next);
    return;
  }
  Log::Info("找不到下一个广告商，直接返回失败, 无法展示广告");
  Deliver(callback, false);
}

BaseAD::ResultCallback QelAD::ResultFor(const ShowCallback& callback, EnAdType adType) {
  // The agent keeps this callback; a weak reference keeps it from holding the
  // facade, which holds the agent.
  std::weak_ptr<engine::Object> weak = weak_from_this();
  return [weak, callback, adType](EnAdShowResult result) {
    switch (result) {
      case EnAdShowResult::Failed:
        if (auto self = weak.lock(); self && !self->IsDestroyed())
          static_cast<QelAD&>(*self).OnShowFaild(callback, adType);
        else
          Deliver(callback, false);
        break;
      case EnAdShowResult::Complete: Deliver(callback, true); break;
      case EnAdShowResult::Skiped: Deliver(callback, false); break;
    }
  };
}

void QelAD::Deliver(const ShowCallback& callback, bool watched) {
  if (!callback) return;
  MainThreadDispatcher::Inst()->Enqueue([callback, watched] { callback(watched); });
}

void QelAD::LoadADPlayData() {
  auto stored = QelLocalSave::Load<ADPlayData>(KEY_AD_PLAYDATA);
  adPlayData = std::make_shared<ADPlayData>(stored ? *stored : ADPlayData{});
}

void QelAD::SaveAdPlayData() {
  if (!adPlayData) {
    Log::Warning("QelAD.SaveAdPlayData: no record loaded, nothing saved");
    return;
  }
  QelLocalSave::Save(KEY_AD_PLAYDATA, *adPlayData);
}

}  // namespace qel
