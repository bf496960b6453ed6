/*
 * Checks how InitTables works through a list of named factories: it makes a table, loads it, and
 * goes on to the next entry once that load has ended. A failed load or a throwing factory ends the
 * run, while an entry that gives no table is logged and passed over. The real registry and short
 * lists of NoteTable entries go through the same path. A class still null after a run was not
 * reached, which is how the tests see where the run stopped.
 */
#include "config/QelGameConfigTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/ConfigTableFixture.h"
#include "config/GameConfigTable.h"
#include "config/LanguageConfigTable.h"
#include "config/TableFiles.h"

namespace qel {
namespace {

using engine::LogType;
using testing::ConfigTableTest;

// NoteTable adds no rows, so this type just fills the row parameter of the base.
struct NoteRow {
  int Id = 0;
};
// Stand-ins for further table classes, each over its own address.
template <int N>
class NoteTable : public QelConfigTable<NoteTable<N>, NoteRow> {
 public:
  int loads = 0;
  // N picks the address, so NoteTable<2> loads "Note2", and each N has a current instance of its
  // own.
  std::string tableName() const override { return "Note" + std::to_string(N); }
  void OnDataLoaded(TableBuffer buffer) override {
    // Called for its check alone: it throws on a malformed file, and then the count below stays as
    // it was.
    LanguageConfig::GetRootAsLanguageConfig(buffer);
    ++loads;
  }
};

// A well-formed file without rows, so it loads without error.
const std::vector<std::uint8_t> kEmptyTable = BuildLanguageConfigFile({});

class QelGameConfigTablesTest : public ConfigTableTest {
 protected:
  void SetUp() override {
    ConfigTableTest::SetUp();
    NoteTable<1>::ResetForTest();
    NoteTable<2>::ResetForTest();
    NoteTable<3>::ResetForTest();
  }
  void ServeBoth() {
    GameConfigRow row;
    row.ID = 1;
    row.TalkingDataId = "td";
    Serve({{"GameConfig", BuildGameConfigFile({row})},
           {"LanguageConfig", BuildLanguageConfigFile({{.ID = 1001, .Chinese = "你好", .English = "Hello"}})}});
  }
  // Index of the first log line holding `fragment`, or -1.
  int LineOf(const std::string& fragment) {
    const auto lines = Logs().Messages();
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i].find(fragment) != std::string::npos) return static_cast<int>(i);
    return -1;
  }
};

TEST_F(QelGameConfigTablesTest, TheRegistryIsTheGameTableThenTheLanguageTable) {
  std::vector<std::string> names;
  // The order matters as well as the names, since InitTables loads the tables in this order.
  for (const auto& cls : QelGameConfigTables::Registry()) names.push_back(cls.name);
  EXPECT_EQ(names, (std::vector<std::string>{"GameConfigTable", "LanguageConfigTable"}));
}

TEST_F(QelGameConfigTablesTest, InitTablesLoadsEveryTableInOrderAndReplacesEarlierInstances) {
  ServeBoth();
  const auto early = LanguageConfigTable::Inst();  // empty, made before any load
  // An id that is not in the table gives "Undefine_" plus the id instead of an error.
  EXPECT_EQ(early->GetLan(1001), "Undefine_1001");
  auto task = QelGameConfigTables::InitTables();
  EXPECT_FALSE(task.IsDone());
  Finish(task);
  ASSERT_TRUE(task.IsCompletedSuccessfully()) << ErrorText(task);

  const int game = LineOf("Table GameConfig Loaded!");
  const int language = LineOf("Table LanguageConfig Loaded!");
  // Needed for the next line: a missing game line has index -1, and any language line would then
  // count as later.
  ASSERT_GE(game, 0);
  EXPECT_GT(language, game);
  const auto now = LanguageConfigTable::Inst();
  EXPECT_NE(now, early);
  EXPECT_EQ(now->GetLan(1001), "你好");
  ASSERT_NE(GameConfigTable::gameConfig(), nullptr);
  EXPECT_EQ(GameConfigTable::gameConfig()->talkingDataId, "td");
  EXPECT_FALSE(GameConfigTable::IsNull());
  EXPECT_EQ(Logs().Count("Created!"), 1);  // only the early Inst(); InitTables makes its own
}

TEST_F(QelGameConfigTablesTest, AFailingGameTableStopsTheRunBeforeTheLanguageTable) {
  // The language file is there and could load, so its table staying null is due to the game
  // table's failure alone.
  Serve({{"LanguageConfig", BuildLanguageConfigFile({{.ID = 1, .Chinese = "一", .English = {}}})}});
  auto task = QelGameConfigTables::InitTables();
  Finish(task);
  ASSERT_TRUE(task.IsFaulted());
  EXPECT_NE(ErrorText(task).find("Table GameConfig"), std::string::npos) << ErrorText(task);
  EXPECT_FALSE(GameConfigTable::IsNull());  // made, current, empty
  EXPECT_TRUE(LanguageConfigTable::IsNull());  // neither made nor loaded
  EXPECT_FALSE(Logs().Contains("Table LanguageConfig"));
}

TEST_F(QelGameConfigTablesTest, TheFirstFailureEndsTheRunAndEarlierTablesStayLoaded) {
  // Three bytes are too few even for the four-byte root offset, so Note2 is found but fails in its
  // load.
  Serve({{"Note1", kEmptyTable}, {"Note2", {1, 2, 3}}, {"Note3", kEmptyTable}});
  const auto earlier = NoteTable<1>::Inst();
  auto task = QelGameConfigTables::InitTables({QelGameConfigTables::Entry<NoteTable<1>>(),
                                               QelGameConfigTables::Entry<NoteTable<2>>(),
                                               QelGameConfigTables::Entry<NoteTable<3>>()});
  Finish(task);
  ASSERT_TRUE(task.IsFaulted());
  EXPECT_THROW(task.Result(), ConfigTableError);
  EXPECT_NE(NoteTable<1>::Inst(), earlier);
  EXPECT_EQ(NoteTable<1>::Inst()->loads, 1);
  EXPECT_EQ(NoteTable<2>::Inst()->loads, 0);
  EXPECT_TRUE(NoteTable<3>::IsNull());  // neither made nor loaded
  // Inst() above would have logged this line for NoteTable<2> if the run had left no instance, so
  // a count of 1 also shows that the failing table was made.
  EXPECT_EQ(Logs().Count("NoteTable Created!"), 1);  // `earlier` only
  EXPECT_TRUE(Logs().Contains(LogType::Error, "Table Note2"));
}

TEST_F(QelGameConfigTablesTest, AnEntryThatGivesNoTableIsLoggedAndSkipped) {
  Serve({{"Note1", kEmptyTable}});
  // Two ways to give no table: a factory that returns null and an entry with no factory. Neither
  // keeps Note1 from loading.
  auto task = QelGameConfigTables::InitTables({{"Stray", [] { return nullptr; }},
                                               {"Unset", nullptr},
                                               QelGameConfigTables::Entry<NoteTable<1>>()});
  Finish(task);
  ASSERT_TRUE(task.IsCompletedSuccessfully()) << ErrorText(task);
  EXPECT_EQ(Logs().Messages(LogType::Error),
            (std::vector<std::string>{"请确保类型 Stray 继承 QelConfigTable", "请确保类型 Unset 继承 QelConfigTable"}));
  EXPECT_EQ(NoteTable<1>::Inst()->loads, 1);
}

TEST_F(QelGameConfigTablesTest, AClassThatCannotBeMadeEndsTheRun) {
  Serve({{"Note1", kEmptyTable}});
  // The return type is spelled out because a body that only throws would otherwise be deduced as
  // void.
  auto task = QelGameConfigTables::InitTables(
      {{"Broken", []() -> std::shared_ptr<IQelConfigTableBase> { throw std::runtime_error("no memory for it"); }},
       QelGameConfigTables::Entry<NoteTable<1>>()});
  Finish(task);
  ASSERT_TRUE(task.IsFaulted());
  // The factory's own message comes through unchanged, with no table name added; the entry's name
  // is in the log line instead.
  EXPECT_EQ(ErrorText(task), "no memory for it");
  EXPECT_TRUE(NoteTable<1>::IsNull());
  EXPECT_TRUE(Logs().Contains(LogType::Error, "Broken"));
}

}  // namespace
}  // namespace qel
