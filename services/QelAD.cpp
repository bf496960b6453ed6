/*
 * Passes a show request along a chain of ad providers and keeps the daily ad count. ShowRewardedAd
 * starts at the front of adSequence, ShowAD asks that agent, and OnShowFaild moves to the next
 * kind or gives up. An agent's later report re-enters the chain through the callback built by
 * ResultFor, and Answer is the one place that queues the caller's callback. adAgentDict holds the
 * agents made, adSequence just the kinds that came with settings. The chain never touches
 * ADPlayData; its count moves when OnADPlayEnd is called.
 */
#include "services/QelAD.h"

#include <algorithm>
#include <climits>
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

namespace {

// A stored record can hold any int; these keep its arithmetic defined.
int SaturatingAdd(int a, int b) {
  int sum = 0;
  // A sum overflows only when both operands have the same sign, so the sign of b tells which end
  // was passed: INT_MAX + 1 stays INT_MAX.
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? INT_MAX : INT_MIN;
  return sum;
}

int SaturatingSub(int a, int b) {
  int diff = 0;
  // Here the signs are reversed, since subtracting a negative can only overflow upwards: 10 -
  // INT_MIN gives INT_MAX.
  if (__builtin_sub_overflow(a, b, &diff)) return b < 0 ? INT_MAX : INT_MIN;
  return diff;
}

}  // namespace

// Compares with the clock on each call, so yesterday's record stops counting at midnight without
// being written; its old count stays in the field until the next OnADPlayEnd.
bool ADPlayData::IsToday() const {
  const DateTime now = DateTime::Now();
  return year == now.Year() && month == now.Month() && day == now.Day();
}

// Changes the record in memory only; SaveAdPlayData is what stores it.
void ADPlayData::OnADPlayEnd() {
  if (IsToday()) {
    count = SaturatingAdd(count, 1);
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

// After 3 ads today this gives 7, after 12 it gives -2, and with a record from another day 10.
int ADPlayData::GetTodayShouldPlayADCount() const { return IsToday() ? SaturatingSub(DAILY_AD_COUNT, count) : DAILY_AD_COUNT;
}

// ---- facade ----

void QelAD::InitOnCreate() {
  // The singleton slot outlives a destroyed facade; the agents need not. A
  // request still waiting for an agent is answered first: nothing else will.
  ReleaseOnDestroy([this] {
    auto pending = std::move(_pending);
    _pending.clear();
    if (MainThreadDispatcher::Exists())
      for (const auto& request : pending) Answer(request, false);
    // adSequence keeps its kinds, so a request made after this finds no agent for them and falls
    // through to false.
    adAgentDict.clear();
  });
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
  // Entered before the settings are checked, so a kind added without a matching record is already
  // taken: adding Unity with an empty value and then again with UnityADData throws.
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
  // Past the checks above, the else branch can only be ChuanShanJia, which ToponAgent serves.
  if (adType == EnAdType::Unity)
    Register<UnityAdsAgent, UnityADData>(*this, adAgentDict, adSequence, adType, adData, "设置Unity广告");
  else
    Register<ToponAgent, ToponData>(*this, adAgentDict, adSequence, adType, adData, "设置Topon广告");
}

void QelAD::ShowRewardedAd(ShowCallback callback) {
  auto request = std::make_shared<ShowRequest>(ShowRequest{std::move(callback)});
  if (adSequence.empty()) {
    Answer(request, false);
    return;
  }
  // Answered requests are dropped here rather than in Answer, so the list may hold finished ones
  // until the next show.
  std::erase_if(_pending, [](const RequestPtr& r) { return r->answered; });
  _pending.push_back(request);
  ShowAD(request, adSequence.front());
}

void QelAD::ShowAD(const RequestPtr& request, EnAdType adType) {
  Log::Info(">>>>>>>>> 展示广告: " + EnAdTypeName(adType));
  auto agent = Agent(adType);
  if (!agent) {
    // Only a destroyed agent gets here; it cannot show, so the next one is asked.
    OnShowFaild(request, adType);
    return;
  }
  if (agent->IsReady()) {
    // A false return moves the chain on at once, so an agent that returns false must not also
    // report Failed, or the following providers would be asked twice.
    if (!agent->ShowAd(ResultFor(request, adType))) OnShowFaild(request, adType);
    return;
  }
  Log::Info(">>>> 广告 " + EnAdTypeName(adType) + " 未准备好，调用它的加载");
  // The load is for a later request; this one does not wait for it.
  agent->LoadAd();
  OnShowFaild(request, adType);
}

// The recursion with ShowAD ends because each step moves forward in adSequence, which holds a kind
// at most once. With Unity and ChuanShanJia registered, a failing Unity leads to ChuanShanJia; if
// that fails too, next stays None and the answer is false.
void QelAD::OnShowFaild(const RequestPtr& request, EnAdType adType) {
  EnAdType next = EnAdType::None;
  auto it = std::find(adSequence.begin(), adSequence.end(), adType);
  if (it != adSequence.end() && std::next(it) != adSequence.end()) next = *std::next(it);
  Log::Info(EnAdTypeName(adType) + " 广告展示失败, 使用下一个广告商 " + EnAdTypeName(next));
  if (next != EnAdType::None) {
    ShowAD(request, next);
    return;
  }
  Log::Info("找不到下一个广告商，直接返回失败, 无法展示广告");
  Answer(request, false);
}

BaseAD::ResultCallback QelAD::ResultFor(const RequestPtr& request, EnAdType adType) {
  // The agent keeps this callback; a weak reference keeps it from holding the
  // facade, which holds the agent. A report after the request was answered
  // (an agent reporting twice) changes nothing.
  std::weak_ptr<engine::Object> weak = weak_from_this();
  return [weak, request, adType](EnAdShowResult result) {
    if (request->answered) return;
    switch (result) {
      // Only a failure needs the live facade, to find the next provider; the other two outcomes
      // are answered without it.
      case EnAdShowResult::Failed:
        if (auto self = weak.lock(); self && !self->IsDestroyed())
          static_cast<QelAD&>(*self).OnShowFaild(request, adType);
        else
          Answer(request, false);
        break;
      case EnAdShowResult::Complete: Answer(request, true); break;
      case EnAdShowResult::Skiped: Answer(request, false); break;
    }
  };
}

void QelAD::Answer(const RequestPtr& request, bool watched) {
  if (request->answered) return;
  // Set when the answer is queued, not when the callback runs, so a second report arriving in
  // between is already ignored.
  request->answered = true;
  if (!request->callback) return;
  MainThreadDispatcher::Inst()->Enqueue([callback = request->callback, watched] { callback(watched); });
}

void QelAD::LoadADPlayData() {
  auto stored = QelLocalSave::Load<ADPlayData>(KEY_AD_PLAYDATA);
  // Each load makes a new object: a holder of the earlier pointer keeps a record that
  // SaveAdPlayData no longer writes.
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
