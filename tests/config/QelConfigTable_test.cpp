/*
 * Drives the table base class through two small derived tables whose files are built in the tests.
 * A load starts with LoadConfigTable, which returns a task; Finish runs that task to its end, and
 * on the way OnDataLoaded passes rows to Add, which fills dataList and the lookup behind Get.
 * Inst, New and IsNull work on one current instance per table class, so that instance is reset
 * before each test. The log lines are checked along with the rows, often word for word.
 */
#include "config/QelConfigTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "config/ConfigTableFixture.h"
#include "config/TableFiles.h"

namespace qel {
namespace {

using engine::LogType;
using testing::ConfigTableTest;

// The type's name appears in the duplicate id errors checked below, so renaming it changes those
// lines. The text is optional so that a row without Chinese stays distinct from one with an empty
// string.
struct ProbeRow {
  int Id = 0;
  std::optional<std::string> text;
};

// A table of its own over the language file layout, with the protected
// members opened up for the tests.
class ProbeTable : public QelConfigTable<ProbeTable, ProbeRow> {
 public:
  using QelConfigTable::dataDict;
  using QelConfigTable::ParseFloatArray;
  using QelConfigTable::ParseIntArray;
  std::string tableName() const override { return "Probe"; }
  // Opening the root throws on a malformed buffer, so such a file adds no rows at all.
  void OnDataLoaded(TableBuffer buffer) override {
    const LanguageConfig root = LanguageConfig::GetRootAsLanguageConfig(buffer);
    for (int j = 0; j < root.DataLength(); ++j) {
      // Data gives an empty optional for an index out of range; the loop bound is what makes this
      // dereference valid.
      const auto row = *root.Data(j);
      // The row owns its text as a std::string, so it stays readable after the buffer is gone. Add
      // refuses an id that is already held.
      Add(row.ID(), std::make_shared<ProbeRow>(ProbeRow{row.ID(), row.Chinese()}));
    }
  }
};

// Leaves tableName as the base gives it.
class UnnamedTable : public QelConfigTable<UnnamedTable, ProbeRow> {
 public:
  // Counts calls of OnDataLoaded, not rows, so a file with no rows still raises it to 1.
  int loads = 0;
  void OnDataLoaded(TableBuffer) override { ++loads; }
};

std::vector<std::uint8_t> ProbeFile(const std::vector<LanguageConfigRow>& rows) {
  return BuildLanguageConfigFile(rows);
}

class QelConfigTableTest : public ConfigTableTest {
 protected:
  // The current instance belongs to the class and outlives a single test. Without these resets the
  // IsNull and "Created!" checks would depend on which test ran before.
  void SetUp() override {
    ConfigTableTest::SetUp();
    ProbeTable::ResetForTest();
    UnnamedTable::ResetForTest();
  }
};

TEST_F(QelConfigTableTest, InstBeforeAnyLoadIsOneEmptyInstanceLoggedOnce) {
  EXPECT_TRUE(ProbeTable::IsNull());
  EXPECT_TRUE(ProbeTable::IsNull());  // asking makes none
  // The first Inst() makes the instance and logs it; the second one below must return the same
  // pointer without another line.
  const auto inst = ProbeTable::Inst();
  ASSERT_NE(inst, nullptr);
  EXPECT_FALSE(ProbeTable::IsNull());
  EXPECT_EQ(ProbeTable::Inst(), inst);
  for (int id : {0, 1, -1, 1001}) EXPECT_EQ(inst->Get(id), nullptr) << id;
  EXPECT_TRUE(inst->dataList.empty());
  EXPECT_EQ(Logs().Messages(LogType::Log), std::vector<std::string>{"ProbeTable Created!"});
}

TEST_F(QelConfigTableTest, NewReplacesTheCurrentInstanceWithoutALogLine) {
  Serve({{"Probe", ProbeFile({{.ID = 1, .Chinese = "一", .English = {}}})}});
  const auto first = ProbeTable::New();
  // Loaded before it is replaced, so that row 1 exists in the first instance and its absence from
  // the second means something.
  Finish(first->LoadConfigTable());
  const auto second = ProbeTable::New();
  EXPECT_EQ(ProbeTable::Inst(), second);
  EXPECT_EQ(second->Get(1), nullptr);
  ASSERT_NE(first->Get(1), nullptr);  // the old one keeps its rows
  EXPECT_EQ(Logs().Count("Created!"), 0);
}

TEST_F(QelConfigTableTest, LoadReadsEveryRowInFileOrderInALaterFrame) {
  // The ids stand in the order 3, 1, 2, so a dataList sorted by id would fail here. Row 1 has no
  // Chinese and must arrive as nullopt, not as an empty string.
  Serve({{"Probe", ProbeFile({{.ID = 3, .Chinese = "三", .English = {}},
                              {.ID = 1, .Chinese = {}, .English = {}},
                              {.ID = 2, .Chinese = "二", .English = {}}})}});
  const auto table = ProbeTable::Inst();
  auto task = table->LoadConfigTable();
  EXPECT_FALSE(task.IsDone());
  EXPECT_TRUE(table->dataList.empty());  // nothing before the asset arrives
  Finish(task);
  ASSERT_TRUE(task.IsCompletedSuccessfully()) << ErrorText(task);
  ASSERT_EQ(table->dataList.size(), 3u);
  EXPECT_EQ(table->dataList[0]->Id, 3);
  EXPECT_EQ(table->dataList[1]->Id, 1);
  EXPECT_EQ(table->dataList[2]->Id, 2);
  EXPECT_EQ(table->Get(3)->text, "三");
  EXPECT_EQ(table->Get(1)->text, std::nullopt);
  EXPECT_EQ(table->Get(4), nullptr);
  EXPECT_EQ(Logs().Count("Table Probe Loaded!"), 1);
}

TEST_F(QelConfigTableTest, DuplicateIdKeepsTheFirstRowWithOneErrorLine) {
  Serve({{"Probe", ProbeFile({{.ID = 5, .Chinese = "first", .English = {}},
                              {.ID = 5, .Chinese = "second", .English = {}},
                              {.ID = 6, .Chinese = "six", .English = {}}})}});
  const auto table = ProbeTable::New();
  Finish(table->LoadConfigTable());
  ASSERT_EQ(table->dataList.size(), 2u);
  EXPECT_EQ(table->dataList[0]->text, "first");
  EXPECT_EQ(table->Get(5)->text, "first");
  EXPECT_EQ(Logs().Messages(LogType::Error), std::vector<std::string>{"Duplicate ProbeRow config id: 5"});

  // Loading the same instance again reads every row again: all duplicates.
  Logs().Clear();
  // The table already holds 5 and 6, so the file's rows 5, 5 and 6 are each refused, giving three
  // errors in file order.
  Finish(table->LoadConfigTable());
  EXPECT_EQ(table->dataList.size(), 2u);
  EXPECT_EQ(Logs().Messages(LogType::Error),
            (std::vector<std::string>{"Duplicate ProbeRow config id: 5", "Duplicate ProbeRow config id: 5",
                                      "Duplicate ProbeRow config id: 6"}));
}

TEST_F(QelConfigTableTest, ATableWithoutItsOwnNameLoadsTheUnOverrideAddress) {
  // The address asked for is the table name, here the base's default. The file is well formed but
  // has no rows, which counts as a successful load, unlike the file of zero bytes in the next
  // test.
  Serve({{"UnOverride", ProbeFile({})}});
  const auto table = UnnamedTable::New();
  auto task = table->LoadConfigTable();
  Finish(task);
  ASSERT_TRUE(task.IsCompletedSuccessfully()) << ErrorText(task);
  EXPECT_EQ(table->loads, 1);
  EXPECT_EQ(Logs().Count("Table UnOverride Loaded!"), 1);
}

// Every way a load can fail ends the task with an error naming the table, one
// error line naming it too, no "Loaded!" line and the instance current and empty.
TEST_F(QelConfigTableTest, AFileThatCannotBeLoadedIsAnErrorNamingTheTable) {
  const auto good = ProbeFile({{.ID = 1, .Chinese = "一", .English = {}}, {.ID = 2, .Chinese = "二", .English = {}}});
  const std::vector<std::uint8_t> truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  const std::string garbageText = "this is no table file, just some text!";
  const std::vector<std::uint8_t> garbage(garbageText.begin(), garbageText.end());
  // With serve false nothing is served after the reset. The "Other" case serves a good file under
  // a name that ProbeTable does not ask for.
  const struct {
    const char* what;
    bool serve;
    std::string name;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"no content catalog", false, "Probe", {}},
      {"nothing at the address", true, "Other", good},
      {"empty file", true, "Probe", {}},
      {"truncated file", true, "Probe", truncated},
      {"garbage file", true, "Probe", garbage},
      {"zeros", true, "Probe", std::vector<std::uint8_t>(64, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops what the previous case served; otherwise a load could find an older file.
    address::AddressFacility::Instance().Reset();
    if (c.serve) Serve({{c.name, c.bytes}});
    Logs().Clear();
    // A new instance per case keeps rows and state of earlier cases out of the checks below.
    const auto table = ProbeTable::New();
    auto task = table->LoadConfigTable();
    Finish(task);
    ASSERT_TRUE(task.IsFaulted());
    EXPECT_THROW(task.Result(), ConfigTableError);
    EXPECT_NE(ErrorText(task).find("Table Probe"), std::string::npos) << ErrorText(task);
    const auto errors = Logs().Messages(LogType::Error);
    // Other error lines may appear as well; exactly one of them has to name the table.
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                            [](const std::string& m) { return m.find("Table Probe") != std::string::npos; }),
              1);
    EXPECT_FALSE(Logs().Contains("Loaded!"));
    EXPECT_EQ(ProbeTable::Inst(), table);
    EXPECT_TRUE(table->dataList.empty());
  }
}

TEST_F(QelConfigTableTest, AnInstanceReplacedWhileLoadingStillFinishesItsLoad) {
  Serve({{"Probe", ProbeFile({{.ID = 9, .Chinese = "九", .English = {}}})}});
  std::weak_ptr<ProbeTable> old;
  engine::Task<void> task;
  {
    const auto table = ProbeTable::New();
    old = table;
    // The load itself has to keep the instance alive. Once this block ends and New() below
    // replaces the current instance, `old` is the only handle left here, and a weak_ptr keeps
    // nothing alive.
    task = table->LoadConfigTable();
  }
  const auto current = ProbeTable::New();  // nothing but the load holds the old one now
  Finish(task);
  EXPECT_TRUE(task.IsCompletedSuccessfully()) << ErrorText(task);
  EXPECT_EQ(current->Get(9), nullptr);
  EXPECT_TRUE(old.expired());  // released once its load ended
}

TEST_F(QelConfigTableTest, TheBaseLoadCompletesAtOnce) {
  // The base has nothing to load, so its task is complete without a call to Finish.
  IQelConfigTableBase base;
  EXPECT_TRUE(base.LoadConfigTable().IsCompletedSuccessfully());
}

// The members hand their text to the shared number parsers unchanged.
TEST_F(QelConfigTableTest, NumberParsersThroughTheTableBase) {
  using Ints = std::optional<std::vector<std::int32_t>>;
  using Floats = std::optional<std::vector<float>>;
  // The last case tells the two parsers apart: 1.5e1 is no integer and is dropped from the ints,
  // but it reads as 15 among the floats.
  const struct {
    std::optional<std::string_view> text;
    Ints ints;
    Floats floats;
  } cases[] = {
      {"1,x,3", Ints{{1, 3}}, Floats{{1, 3}}},
      {",", Ints{std::vector<std::int32_t>{}}, Floats{std::vector<float>{}}},
      {"", std::nullopt, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
      {" -2 , 1.5e1", Ints{{-2}}, Floats{{-2, 15}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProbeTable::ParseIntArray(c.text), c.ints) << c.text.value_or("(none)");
    EXPECT_EQ(ProbeTable::ParseFloatArray(c.text), c.floats) << c.text.value_or("(none)");
  }
  EXPECT_EQ(ProbeTable::ParseVector2("1.5,2,7"), (engine::Vec2{1.5f, 2.0f}));
  EXPECT_EQ(ProbeTable::ParseVector2(""), (engine::Vec2{0, 0}));
  EXPECT_THROW(ProbeTable::ParseVector2("1"), std::out_of_range);
}

}  // namespace
}  // namespace qel
