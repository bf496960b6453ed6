// The sample game's two table files are made from the rows below with the
// table builders. Run with QEL_WRITE_SAMPLE_TABLES=1 to write them again
// after changing a row; otherwise the files must match the rows byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/ConfigTableFixture.h"
#include "config/QelGameConfigTables.h"
#include "config/TableFiles.h"
#include "platform/engine/Bundle.h"

namespace qel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Goes up two levels from the fixtures directory, which the build passes in as QEL_FIXTURES_DIR.
const std::filesystem::path kSampleTables = std::filesystem::path(QEL_FIXTURES_DIR) / ".." / ".." / "samples" /
                                            "content" / "ConfigBytes";

std::vector<GameConfigRow> SampleGameRows() {
  GameConfigRow row;
  row.ID = 1;
  row.ConfigIdentifer = "sample";
  // Placeholders: a real game puts its own service ids here.
  row.TalkingDataId = "SAMPLE-ANALYTICS-APP-ID";
  row.UADiOSId = "0000000";
  row.UADAndroidId = "0000001";
  // Must stay nonzero: the load test below expects uadsTestMode to be true.
  row.UnityADSTestMode = 1;
  row.AdmobiOSAdUnitId = "sample-ios-rewarded";
  row.AdmobAndroidAdUnitId = "sample-android-rewarded";
  row.ToponAppKey = "sample-mediation-app-key";
  row.ToponAndroidAppId = "sample-mediation-android-app";
  row.ToponAndroidRewardVideoId = "sample-mediation-android-rewarded";
  row.ToponiOSAppId = "sample-mediation-ios-app";
  row.ToponiosRewardVideoId = "sample-mediation-ios-rewarded";
  return {row};
}

std::vector<LanguageConfigRow> SampleLanguageRows() {
  // Ids must be unique, because a repeated id is dropped on loading and the row count at the end
  // of the load test would no longer match. That test also looks up 1001 by its text.
  return {
      {.ID = 1001, .Chinese = "开始", .English = "Start"},
      {.ID = 1002, .Chinese = "设置", .English = "Settings"},
      {.ID = 1003, .Chinese = "退出", .English = "Quit"},
      {.ID = 1004, .Chinese = "欢迎来到示例游戏。", .English = "Welcome to the sample game."},
      {.ID = 1005, .Chinese = "确定", .English = "OK"},
      {.ID = 1006, .Chinese = "取消", .English = "Cancel"},
  };
}

Bytes ReadFile(const std::filesystem::path& p) {
  // Binary mode keeps line-end translation away from the bytes. A missing file does not throw
  // here; it reads as empty and then shows up as a mismatch.
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(SampleTables, FilesAreTheRowsBuiltWithTheTableBuilders) {
  const struct {
    const char* file;
    Bytes bytes;
  } tables[] = {
      {"GameConfig.bytes", BuildGameConfigFile(SampleGameRows())},
      {"LanguageConfig.bytes", BuildLanguageConfigFile(SampleLanguageRows())},
  };
  // Just the presence of the variable counts, so setting it to 0 turns writing on too.
  const bool write = std::getenv("QEL_WRITE_SAMPLE_TABLES") != nullptr;
  for (const auto& t : tables) {
    const auto path = kSampleTables / t.file;
    if (write) {
      std::filesystem::create_directories(kSampleTables);
      engine::BundleWriter::WriteFileAtomically(path.string(), t.bytes);
    }
    // Runs in write mode as well, so a fresh file is read back and compared. EXPECT lets the
    // second table be checked even if the first one differs.
    EXPECT_EQ(ReadFile(path), t.bytes) << path << " differs from its rows; see the top of this file";
  }
}

class SampleTablesLoad : public testing::ConfigTableTest {};

TEST_F(SampleTablesLoad, BothTablesLoadThroughInitTables) {
  // Takes the bytes from disk, not from the builders, so this covers the files a sample game would
  // load.
  Serve({{"GameConfig", ReadFile(kSampleTables / "GameConfig.bytes")},
         {"LanguageConfig", ReadFile(kSampleTables / "LanguageConfig.bytes")}});
  auto task = QelGameConfigTables::InitTables();
  Finish(task);
  ASSERT_TRUE(task.IsCompletedSuccessfully()) << ErrorText(task);
  ASSERT_NE(GameConfigTable::gameConfig(), nullptr);
  EXPECT_TRUE(GameConfigTable::gameConfig()->uadsTestMode);
  EXPECT_EQ(LanguageConfigTable::Inst()->GetLan(1001), "开始");
  // Equal sizes show that no row was refused as a duplicate.
  EXPECT_EQ(LanguageConfigTable::Inst()->dataList.size(), SampleLanguageRows().size());
}

}  // namespace
}  // namespace qel
