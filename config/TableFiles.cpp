#include "config/TableFiles.h"

#include "config/TableFormat.h"

namespace qel {

namespace {

StringOffset MaybeString(flatbuffers::FlatBufferBuilder& b, const std::optional<std::string>& s) {
  return s ? b.CreateString(*s) : StringOffset(0);
}

std::vector<std::uint8_t> Bytes(const flatbuffers::FlatBufferBuilder& b) {
  const auto span = b.GetBufferSpan();
  return std::vector<std::uint8_t>(span.data(), span.data() + span.size());
}

}  // namespace

std::vector<std::uint8_t> BuildGameConfigFile(const std::vector<GameConfigRow>& rows) {
  flatbuffers::FlatBufferBuilder b;
  std::vector<SingleGameConfigData::Offset> offsets;
  offsets.reserve(rows.size());
  for (const GameConfigRow& r : rows) {
    // Strings first: a table under construction cannot have anything nested in it.
    const auto configIdentifer = MaybeString(b, r.ConfigIdentifer);
    const auto talkingDataId = MaybeString(b, r.TalkingDataId);
    const auto uadiOSId = MaybeString(b, r.UADiOSId);
    const auto uadAndroidId = MaybeString(b, r.UADAndroidId);
    const auto admobiOSAdUnitId = MaybeString(b, r.AdmobiOSAdUnitId);
    const auto admobAndroidAdUnitId = MaybeString(b, r.AdmobAndroidAdUnitId);
    const auto toponAppKey = MaybeString(b, r.ToponAppKey);
    const auto toponAndroidAppId = MaybeString(b, r.ToponAndroidAppId);
    const auto toponAndroidRewardVideoId = MaybeString(b, r.ToponAndroidRewardVideoId);
    const auto toponiOSAppId = MaybeString(b, r.ToponiOSAppId);
    const auto toponiosRewardVideoId = MaybeString(b, r.ToponiosRewardVideoId);
    offsets.push_back(SingleGameConfigData::CreateSingleGameConfigData(
        b, r.ID, configIdentifer, talkingDataId, uadiOSId, uadAndroidId, r.UnityADSTestMode, admobiOSAdUnitId,
        admobAndroidAdUnitId, toponAppKey, toponAndroidAppId, toponAndroidRewardVideoId, toponiOSAppId,
        toponiosRewardVideoId));
  }
  const auto data = GameConfig::CreateDataVector(b, offsets);
  GameConfig::FinishGameConfigBuffer(b, GameConfig::CreateGameConfig(b, data));
  return Bytes(b);
}

std::vector<std::uint8_t> BuildLanguageConfigFile(const std::vector<LanguageConfigRow>& rows) {
  flatbuffers::FlatBufferBuilder b;
  std::vector<SingleLanguageConfigData::Offset> offsets;
  offsets.reserve(rows.size());
  for (const LanguageConfigRow& r : rows) {
    const auto chinese = MaybeString(b, r.Chinese);
    const auto english = MaybeString(b, r.English);
    offsets.push_back(SingleLanguageConfigData::CreateSingleLanguageConfigData(b, r.ID, chinese, english));
  }
  const auto data = LanguageConfig::CreateDataVector(b, offsets);
  LanguageConfig::FinishLanguageConfigBuffer(b, LanguageConfig::CreateLanguageConfig(b, data));
  return Bytes(b);
}

}  // namespace qel
