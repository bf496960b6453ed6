#include "config/GameConfigTable.h"

namespace qel {

void GameConfigTable::OnDataLoaded(TableBuffer buffer) {
  const GameConfig root = GameConfig::GetRootAsGameConfig(buffer);
  for (int j = 0; j < root.DataLength(); ++j) {
    const SingleGameConfigData row = *root.Data(j);
    auto def = std::make_shared<GameConfigDefine>();
    def->Id = row.ID();
    def->talkingDataId = row.TalkingDataId();
    def->uadsiosId = row.UADiOSId();
    def->uadsAndroidId = row.UADAndroidId();
    def->uadsTestMode = row.UnityADSTestMode() == 1;
    def->admobiOSAdUnit = row.AdmobiOSAdUnitId();
    def->admobAndroidAdUnit = row.AdmobAndroidAdUnitId();
    def->topOnAppKey = row.ToponAppKey();
    def->toponAndroidAppId = row.ToponAndroidAppId();
    def->toponAndroidRewardVideoId = row.ToponAndroidRewardVideoId();
    def->toponiOSAppId = row.ToponiOSAppId();
    def->toponiOSRewardVideoId = row.ToponiosRewardVideoId();
    _gameConfig = std::move(def);
  }
}

}  // namespace qel
