#include "config/GameConfigTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/ConfigTableFixture.h"
#include "config/TableFiles.h"
#include "config/TableFormat.h"

namespace qel {
namespace {

using testing::ConfigTableTest;
using Bytes = std::vector<std::uint8_t>;

GameConfigRow FullRow(int k) {
  const std::string s = std::to_string(k);
  return GameConfigRow{
      .ID = k,
      .ConfigIdentifer = "cfg-" + s,
      .TalkingDataId = "td-" + s,
      .UADiOSId = "uad-ios-" + s,
      .UADAndroidId = "uad-android-" + s,
      .UnityADSTestMode = 1,
      .AdmobiOSAdUnitId = "admob-ios-" + s,
      .AdmobAndroidAdUnitId = "admob-android-" + s,
      .ToponAppKey = "topon-key-" + s,
      .ToponAndroidAppId = "topon-android-" + s,
      .ToponAndroidRewardVideoId = "topon-android-rv-" + s,
      .ToponiOSAppId = "topon-ios-" + s,
      .ToponiosRewardVideoId = "topon-ios-rv-" + s,
  };
}

// One row written with the row builders; with `forceDefaults` a 0 is written
// into its slot instead of being left out.
Bytes OneRowFile(std::optional<std::int32_t> testMode, bool forceDefaults) {
  flatbuffers::FlatBufferBuilder b;
  b.ForceDefaults(forceDefaults);
  const auto start = SingleGameConfigData::StartSingleGameConfigData(b);
  SingleGameConfigData::AddID(b, 7);
  if (testMode) SingleGameConfigData::AddUnityADSTestMode(b, *testMode);
  const SingleGameConfigData::Offset rows[] = {SingleGameConfigData::EndSingleGameConfigData(b, start)};
  const auto data = GameConfig::CreateDataVector(b, rows);
  GameConfig::FinishGameConfigBuffer(b, GameConfig::CreateGameConfig(b, data));
  const auto span = b.GetBufferSpan();
  return Bytes(span.begin(), span.end());
}

class GameConfigTableTest : public ConfigTableTest {
 protected:
  // Loads `file` into a new current instance; true when the load succeeded.
  bool Load(const Bytes& file) {
    address::AddressFacility::Instance().Reset();
    Serve({{"GameConfig", file}});
    auto task = GameConfigTable::New()->LoadConfigTable();
    Finish(task);
    return task.IsCompletedSuccessfully();
  }
};

TEST_F(GameConfigTableTest, EveryFieldOfTheRowIsCopiedOut) {
  ASSERT_TRUE(Load(BuildGameConfigFile({FullRow(4)})));
  const auto c = GameConfigTable::gameConfig();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Id, 4);
  EXPECT_EQ(c->talkingDataId, "td-4");
  EXPECT_EQ(c->uadsiosId, "uad-ios-4");
  EXPECT_EQ(c->uadsAndroidId, "uad-android-4");
  EXPECT_TRUE(c->uadsTestMode);
  EXPECT_EQ(c->admobiOSAdUnit, "admob-ios-4");
  EXPECT_EQ(c->admobAndroidAdUnit, "admob-android-4");
  EXPECT_EQ(c->topOnAppKey, "topon-key-4");
  EXPECT_EQ(c->toponAndroidAppId, "topon-android-4");
  EXPECT_EQ(c->toponAndroidRewardVideoId, "topon-android-rv-4");
  EXPECT_EQ(c->toponiOSAppId, "topon-ios-4");
  EXPECT_EQ(c->toponiOSRewardVideoId, "topon-ios-rv-4");
  EXPECT_EQ(Logs().Count("Table GameConfig Loaded!"), 1);
}

TEST_F(GameConfigTableTest, AbsentFieldsReadTheirDefaults) {
  ASSERT_TRUE(Load(BuildGameConfigFile({GameConfigRow{}})));
  const auto c = GameConfigTable::gameConfig();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Id, 0);
  EXPECT_FALSE(c->uadsTestMode);
  for (const auto* text : {&c->talkingDataId, &c->uadsiosId, &c->uadsAndroidId, &c->admobiOSAdUnit,
                           &c->admobAndroidAdUnit, &c->topOnAppKey, &c->toponAndroidAppId,
                           &c->toponAndroidRewardVideoId, &c->toponiOSAppId, &c->toponiOSRewardVideoId}) {
    EXPECT_EQ(*text, std::nullopt);
  }
}

TEST_F(GameConfigTableTest, TheLastRowIsKeptAndNoRowIsKeptById) {
  ASSERT_TRUE(Load(BuildGameConfigFile({FullRow(1), FullRow(2), FullRow(3)})));
  ASSERT_NE(GameConfigTable::gameConfig(), nullptr);
  EXPECT_EQ(GameConfigTable::gameConfig()->Id, 3);
  EXPECT_EQ(GameConfigTable::gameConfig()->talkingDataId, "td-3");
  const auto table = GameConfigTable::Inst();
  for (int id : {0, 1, 2, 3}) EXPECT_EQ(table->Get(id), nullptr) << id;
  EXPECT_TRUE(table->dataList.empty());
}

TEST_F(GameConfigTableTest, UadsTestModeIsOnOnlyForOne) {
  const struct {
    const char* what;
    std::optional<std::int32_t> mode;
    bool forceDefaults;
    bool expected;
  } cases[] = {
      {"1", 1, false, true},
      {"2", 2, false, false},
      {"0 written", 0, true, false},
      {"absent", std::nullopt, false, false},
      {"-1", -1, false, false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Load(OneRowFile(c.mode, c.forceDefaults))) << c.what;
    ASSERT_NE(GameConfigTable::gameConfig(), nullptr) << c.what;
    EXPECT_EQ(GameConfigTable::gameConfig()->Id, 7) << c.what;
    EXPECT_EQ(GameConfigTable::gameConfig()->uadsTestMode, c.expected) << c.what;
  }
}

// gameConfig belongs to the class: only a file with rows changes it.
TEST_F(GameConfigTableTest, GameConfigOutlivesInstancesEmptyFilesAndFailedLoads) {
  EXPECT_EQ(GameConfigTable::gameConfig(), nullptr);
  ASSERT_TRUE(Load(BuildGameConfigFile({FullRow(5)})));
  const auto kept = GameConfigTable::gameConfig();
  GameConfigTable::New();
  EXPECT_EQ(GameConfigTable::gameConfig(), kept);
  ASSERT_TRUE(Load(BuildGameConfigFile({})));
  EXPECT_EQ(GameConfigTable::gameConfig(), kept);
  const std::string junk = "definitely not a table";
  EXPECT_FALSE(Load(Bytes(junk.begin(), junk.end())));
  EXPECT_EQ(GameConfigTable::gameConfig(), kept);
  EXPECT_TRUE(Logs().Contains(engine::LogType::Error, "Table GameConfig"));
}

}  // namespace
}  // namespace qel
