#include "services/QelAnalyst.h"

#include <exception>

#include "platform/engine/Log.h"
#include "services/AnyRecord.h"

namespace qel {

QelAnalyst* QelAnalyst::Inst() {
  if (auto* live = _inst.Get()) return live;
  auto obj = engine::SceneObject::Create("QelAnalyst");
  obj->SetKeepAcrossScenes(true);
  _inst = obj->AddComponent<TalkingDataAnalyst>();
  return _inst.Get();
}

void TalkingDataAnalyst::OnInit(const std::any& data) {
  const auto* record = AsRecord<TalkingDataModuleData>(data);
  if (!record) return;
  if (inited || !record->appId || record->appId->empty()) return;
  auto started = sdk::AnalyticsSdk::Current();
  // Marked started only once the SDK has started: a start that fails is
  // logged and may be tried again, and only a started SDK is ever paused.
  try {
    started->EnableBackgroundTracking();
    started->Start(*record->appId, record->channelName, "");
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("TalkingDataAnalyst: the analytics SDK did not start: ") + e.what());
    return;
  } catch (...) {
    engine::Log::Error("TalkingDataAnalyst: the analytics SDK did not start: unknown failure");
    return;
  }
  inited = true;
  _sdk = std::move(started);
}

void TalkingDataAnalyst::OnDestroyed() {
  if (inited && _sdk) _sdk->Pause();
}

}  // namespace qel
