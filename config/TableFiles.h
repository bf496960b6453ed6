// Whole GameConfig and LanguageConfig table files built from plain rows, for the
// tools that write table content and for tests. Files come out in the layout the
// loader reads: no file identifier, no size prefix, rows in the order given.
// A 0 int and an absent text are not written, so they read back as absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qel {

struct GameConfigRow {
  std::int32_t ID = 0;
  std::optional<std::string> ConfigIdentifer;
  std::optional<std::string> TalkingDataId;
  std::optional<std::string> UADiOSId;
  std::optional<std::string> UADAndroidId;
  std::int32_t UnityADSTestMode = 0;
  std::optional<std::string> AdmobiOSAdUnitId;
  std::optional<std::string> AdmobAndroidAdUnitId;
  std::optional<std::string> ToponAppKey;
  std::optional<std::string> ToponAndroidAppId;
  std::optional<std::string> ToponAndroidRewardVideoId;
  std::optional<std::string> ToponiOSAppId;
  std::optional<std::string> ToponiosRewardVideoId;
};

struct LanguageConfigRow {
  std::int32_t ID = 0;
  std::optional<std::string> Chinese;
  std::optional<std::string> English;
};

// The root always carries `data`, empty when there are no rows.
std::vector<std::uint8_t> BuildGameConfigFile(const std::vector<GameConfigRow>& rows);
std::vector<std::uint8_t> BuildLanguageConfigFile(const std::vector<LanguageConfigRow>& rows);

}  // namespace qel
