#include "config/LanguageConfigTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/ConfigTableFixture.h"
#include "config/TableFiles.h"

namespace qel {
namespace {

using engine::LogType;
using testing::ConfigTableTest;

class LanguageConfigTableTest : public ConfigTableTest {
 protected:
  void Load(const std::vector<LanguageConfigRow>& rows) {
    Serve({{"LanguageConfig", BuildLanguageConfigFile(rows)}});
    auto task = LanguageConfigTable::New()->LoadConfigTable();
    Finish(task);
    ASSERT_TRUE(task.IsCompletedSuccessfully()) << ErrorText(task);
  }
};

TEST_F(LanguageConfigTableTest, GetLanGivesTheChineseTextOrTheUndefineText) {
  Load({{.ID = 1001, .Chinese = "开始游戏", .English = "Start"},
        {.ID = 1002, .Chinese = {}, .English = "Only English"},
        {.ID = -7, .Chinese = "负", .English = {}},
        {.ID = 0, .Chinese = "", .English = "empty Chinese"}});
  const struct {
    int id;
    std::optional<std::string> text;
  } cases[] = {
      {1001, "开始游戏"},
      {1002, std::nullopt},  // the row is there; English is never given
      {-7, "负"},
      {0, ""},
      {1003, "Undefine_1003"},
      {-5, "Undefine_-5"},
      {2147483647, "Undefine_2147483647"},
      {-2147483647 - 1, "Undefine_-2147483648"},
  };
  const auto table = LanguageConfigTable::Inst();
  for (const auto& c : cases) EXPECT_EQ(table->GetLan(c.id), c.text) << c.id;
  EXPECT_EQ(Logs().Count("Created!"), 0);
}

TEST_F(LanguageConfigTableTest, BeforeAnyLoadEveryIdIsUndefineAndTheTableIsCreatedOnce) {
  for (int id : {1, 1001, -1}) {
    EXPECT_EQ(LanguageConfigTable::Inst()->GetLan(id), "Undefine_" + std::to_string(id));
  }
  EXPECT_EQ(Logs().Messages(LogType::Log), std::vector<std::string>{"LanguageConfigTable Created!"});
}

TEST_F(LanguageConfigTableTest, WhileItsLoadRunsTheNewInstanceAnswersUndefine) {
  Load({{.ID = 1, .Chinese = "旧", .English = {}}});
  auto task = LanguageConfigTable::New()->LoadConfigTable();
  EXPECT_EQ(LanguageConfigTable::Inst()->GetLan(1), "Undefine_1");
  Finish(task);
  EXPECT_EQ(LanguageConfigTable::Inst()->GetLan(1), "旧");
}

TEST_F(LanguageConfigTableTest, RowsWithoutAnIdAreAllId0AndTheFirstStays) {
  Load({{.ID = 0, .Chinese = "first", .English = {}},
        {.ID = 0, .Chinese = "second", .English = {}},
        {.ID = 0, .Chinese = "third", .English = {}}});
  const auto table = LanguageConfigTable::Inst();
  EXPECT_EQ(table->GetLan(0), "first");
  ASSERT_EQ(table->dataList.size(), 1u);
  EXPECT_EQ(Logs().Messages(LogType::Error),
            (std::vector<std::string>{"Duplicate LanguageConfigDefine config id: 0",
                                      "Duplicate LanguageConfigDefine config id: 0"}));
}

TEST_F(LanguageConfigTableTest, RowsKeepBothTextsAsCopies) {
  Load({{.ID = 3, .Chinese = "三", .English = "three"}});
  // The content may go away; the rows were copied out of it.
  address::AddressFacility::Instance().Reset();
  const auto row = LanguageConfigTable::Inst()->Get(3);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->Id, 3);
  EXPECT_EQ(row->Chinese, "三");
  EXPECT_EQ(row->English, "three");
}

}  // namespace
}  // namespace qel
