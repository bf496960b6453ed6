// The game's configuration table "GameConfig": the ad network, ad unit,
// mediation and analytics identifiers. A load keeps only the file's last row,
// in the static gameConfig, which outlives any replacement of the instance;
// the rows are not kept by id.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "config/QelConfigTable.h"

namespace qel {

class GameConfigDefine {
 public:
  int Id = 0;
  std::optional<std::string> talkingDataId;
  std::optional<std::string> uadsiosId;
  std::optional<std::string> uadsAndroidId;
  bool uadsTestMode = false;
  std::optional<std::string> admobiOSAdUnit;
  std::optional<std::string> admobAndroidAdUnit;
  std::optional<std::string> topOnAppKey;
  std::optional<std::string> toponAndroidAppId;
  std::optional<std::string> toponAndroidRewardVideoId;
  std::optional<std::string> toponiOSAppId;
  std::optional<std::string> toponiOSRewardVideoId;
};

class GameConfigTable : public QelConfigTable<GameConfigTable, GameConfigDefine> {
 public:
  GameConfigTable() = default;

  // The last row of the last file loaded; null until a load has read a row.
  static std::shared_ptr<const GameConfigDefine> gameConfig() { return _gameConfig; }
  // Forgets the current instance and gameConfig (tests).
  static void ResetForTest() {
    QelConfigTable::ResetForTest();
    _gameConfig.reset();
  }

 protected:
  std::string tableName() const override { return "GameConfig"; }
  void OnDataLoaded(TableBuffer buffer) override;

 private:
  static inline std::shared_ptr<const GameConfigDefine> _gameConfig;
};

}  // namespace qel
