#include "services/QelAnalyst.h"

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
  inited = true;
  _sdk = sdk::AnalyticsSdk::Current();
  _sdk->EnableBackgroundTracking();
  _sdk->Start(*record->appId, record->channelName, "");
}

void TalkingDataAnalyst::OnDestroyed() {
  if (inited && _sdk) _sdk->Pause();
}

}  // namespace qel
