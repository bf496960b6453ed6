#include "core/QelUtils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/engine/Device.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "support/EngineFixture.h"
#include "support/ProcessState.h"

namespace qel {

struct UtilsTestRecord {
  std::optional<std::string> name;
  std::int32_t level = 0;
};
template <>
struct JsonMap<UtilsTestRecord> {
  static constexpr const char* Name = "UtilsTestRecord";
  static constexpr auto Fields =
      std::make_tuple(JsonKey("name", &UtilsTestRecord::name), JsonKey("level", &UtilsTestRecord::level));
};

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::system_clock;

void FixNow(std::int64_t unixMillis) { DateTime::SetFixedNowForTest(system_clock::time_point(milliseconds(unixMillis))); }

class FixedClock : public ::testing::Test {
 protected:
  void TearDown() override { testing::ResetProcessState<testing::Part::Core>(); }
};

// ---- Time stamps under a known zone (run by tests/extra.cmake with TZ=UTC0 and TZ=CST-8) ----

struct ZoneRow {
  const char* tz;
  std::int64_t unixMillis;
  const char* localNow;
  std::int64_t stamp;
  std::int64_t stamp13;
  std::int32_t dayDiffOf0228At2359;
};

const ZoneRow kZoneRows[] = {
    // 2024-02-28T20:00:00.987Z
    {"UTC0", 1709150400987, "2024-02-28 20:00:00.9870000", 1709121600, 1709121600987, 0},
    {"CST-8", 1709150400987, "2024-02-29 04:00:00.9870000", 1709150400, 1709150400987, 1},
    // 1970-01-01T00:00:00.987Z: before the local epoch at UTC, cut toward zero.
    {"UTC0", 987, "1970-01-01 00:00:00.9870000", -28799, -28799013, -19781},
    {"CST-8", 987, "1970-01-01 08:00:00.9870000", 0, 987, -19781},
};

class LocalZone : public FixedClock {};

TEST_F(LocalZone, StampsCountFromEightOClockLocalTime) {
  const char* tz = std::getenv("TZ");
  int rows = 0;
  for (const auto& r : kZoneRows) {
    if (!tz || std::string(tz) != r.tz) continue;
    ++rows;
    FixNow(r.unixMillis);
    SCOPED_TRACE(std::string(r.tz) + " " + r.localNow);
    EXPECT_EQ(DateTime::Now().ToString(), r.localNow);
    EXPECT_EQ(QelUtils::GetNowTimestamp(), r.stamp);
    EXPECT_EQ(QelUtils::NowTimestamp(), r.stamp);
    EXPECT_EQ(QelUtils::GetNowTimestamp13(), r.stamp13);
    EXPECT_EQ(QelUtils::GetNowTimestamp13() / 1000, QelUtils::GetNowTimestamp());
    EXPECT_EQ(QelUtils::DayDiffOfNow(DateTime(2024, 2, 28, 23, 59)), r.dayDiffOf0228At2359);
  }
  if (rows == 0) GTEST_SKIP() << "needs TZ=UTC0 or TZ=CST-8 (registered so by tests/extra.cmake)";
}

// ---- Time stamps and calendar in any zone ----

TEST(QelUtilsTime, StampOfALocalDateTime) {
  struct Case {
    DateTime time;
    std::int64_t stamp;
  };
  const Case cases[] = {
      {DateTime(1970, 1, 1, 8, 0, 0), 0},
      {DateTime(1970, 1, 1, 7, 59, 59, 500), 0},
      {DateTime(1970, 1, 1, 7, 59, 58), -2},
      {DateTime(1970, 1, 1, 8, 0, 1, 999), 1},
      {DateTime(1970, 1, 2, 8, 0, 0), 86400},
      {DateTime(2024, 2, 29, 12, 0, 0), 1709179200},
      {DateTime(1, 1, 1), -62135625600},
      {DateTime(9999, 12, 31, 23, 59, 59, 999), 253402271999},
  };
  for (const auto& c : cases) EXPECT_EQ(QelUtils::DateTime2UnixTimestamp(c.time), c.stamp) << c.time.ToString();
}

TEST(QelUtilsTime, StampsBackToDateTimes) {
  EXPECT_EQ(QelUtils::UnixTimestamp2DateTime(0).ToString(), "1970-01-01 08:00:00.0000000");
  for (std::int64_t s : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{1}, std::int64_t{1709179200},
                         std::int64_t{-62135625600}, std::int64_t{253402271999}})
    EXPECT_EQ(QelUtils::DateTime2UnixTimestamp(QelUtils::UnixTimestamp2DateTime(s)), s) << s;
  EXPECT_THROW(QelUtils::UnixTimestamp2DateTime(-62135625601), std::out_of_range);
  EXPECT_THROW(QelUtils::UnixTimestamp2DateTime(253402272000), std::out_of_range);
  EXPECT_THROW(QelUtils::UnixTimestamp2DateTime(INT64_MAX), std::out_of_range);
  EXPECT_THROW(QelUtils::UnixTimestamp2DateTime(INT64_MIN), std::out_of_range);
}

TEST_F(FixedClock, DayDiffOfNowCountsCalendarDays) {
  FixNow(1709150400987);
  const DateTime today = DateTime::Now().Date();
  struct Case {
    DateTime dt;
    std::int32_t diff;
  };
  const Case cases[] = {
      {today.AddSeconds(-60), 1},                      // yesterday 23:59
      {today, 0},                                      // today 00:00
      {today.AddSeconds(23 * 3600 + 59 * 60), 0},      // today 23:59
      {today.AddDays(1).AddSeconds(60), -1},           // tomorrow 00:01
      {today.AddDays(-366), 366},
  };
  for (const auto& c : cases) EXPECT_EQ(QelUtils::DayDiffOfNow(c.dt), c.diff) << c.dt.ToString();
}

TEST(QelUtilsTime, FutureDateIsAMidnightAcrossLeapDaysAndYears) {
  struct Case {
    DateTime from;
    std::int32_t days;
    const char* expected;
  };
  const Case cases[] = {
      {DateTime(2024, 2, 28, 15, 30), 1, "2024-02-29 00:00:00.0000000"},
      {DateTime(2024, 2, 28, 15, 30), 2, "2024-03-01 00:00:00.0000000"},
      {DateTime(2024, 2, 28, 15, 30), -28, "2024-01-31 00:00:00.0000000"},
      {DateTime(2023, 2, 28, 23, 59, 59, 999), 1, "2023-03-01 00:00:00.0000000"},
      {DateTime(2024, 12, 31, 8), 1, "2025-01-01 00:00:00.0000000"},
      {DateTime(2024, 3, 1, 0, 0, 1), -1, "2024-02-29 00:00:00.0000000"},
      {DateTime(2024, 2, 29, 12), 0, "2024-02-29 00:00:00.0000000"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(QelUtils::GetFutureDate(c.from, c.days).ToString(), c.expected) << c.from.ToString() << " " << c.days;
  EXPECT_THROW(QelUtils::GetFutureDate(DateTime(9999, 12, 31), 1), std::out_of_range);
  EXPECT_THROW(QelUtils::GetFutureDate(DateTime(2024, 1, 1), INT32_MIN), std::out_of_range);
}

TEST(QelUtilsTime, WeekdayNamesAndWeekends) {
  EXPECT_EQ(QelUtils::GetDayOfWeek(0), "日");
  EXPECT_EQ(QelUtils::GetDayOfWeek(1), "一");
  EXPECT_EQ(QelUtils::GetDayOfWeek(6), "六");
  EXPECT_THROW(QelUtils::GetDayOfWeek(7), std::out_of_range);
  EXPECT_THROW(QelUtils::GetDayOfWeek(-1), std::out_of_range);
  EXPECT_THROW(QelUtils::GetDayOfWeek(INT32_MIN), std::out_of_range);

  const std::string saved = QelUtils::DayOfWeek[3];
  QelUtils::DayOfWeek[3] = "Wed";  // shared and writable
  EXPECT_EQ(QelUtils::GetDayOfWeek(3), "Wed");
  QelUtils::DayOfWeek[3] = saved;

  EXPECT_FALSE(QelUtils::IsWeekend(DateTime(2024, 3, 1, 23, 59)));  // Friday
  EXPECT_TRUE(QelUtils::IsWeekend(DateTime(2024, 3, 2)));           // Saturday
  EXPECT_TRUE(QelUtils::IsWeekend(DateTime(2024, 3, 3, 23, 59)));   // Sunday
  EXPECT_FALSE(QelUtils::IsWeekend(DateTime(2024, 3, 4)));          // Monday
}

// ---- JSON ----

TEST(QelUtilsJson, ToJsonIsCompactAndFromJsonLogsFailures) {
  engine::Log::SetConsoleOutput(false);
  EXPECT_EQ(QelUtils::ToJson(UtilsTestRecord{"a", 2}), R"({"name":"a","level":2})");
  EXPECT_EQ(QelUtils::ToJson(Json{{"k", {1, 2}}}), R"({"k":[1,2]})");

  const auto r = QelUtils::FromJson<UtilsTestRecord>(R"({"level":3,"name":"n"})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->level, 3);
  EXPECT_FALSE(QelUtils::FromJson<UtilsTestRecord>("null"));

  engine::LogCapture log;
  EXPECT_FALSE(QelUtils::FromJson<UtilsTestRecord>("{bad"));
  EXPECT_FALSE(QelUtils::FromJson<UtilsTestRecord>(R"({"level":"x"})"));
  EXPECT_EQ(log.Messages(engine::LogType::Error),
            (std::vector<std::string>{"Json 反序列化失败: {bad Type: UtilsTestRecord",
                                      "Json 反序列化失败: {\"level\":\"x\"} Type: UtilsTestRecord"}));
}

// ---- Numbers and text ----

TEST(QelUtilsNumbers, Keep2DecimalCutsTowardZeroInSinglePrecision) {
  struct Case {
    float value;
    float expected;
  };
  const Case cases[] = {
      {2.675f, 2.67f},  {1.005f, 1.0f},   {-1.239f, -1.23f}, {0.29f, 0.29f},  {0.0f, 0.0f},
      {-0.001f, 0.0f},  {1.0f, 1.0f},     {99.999f, 99.99f}, {-2.675f, -2.67f},
      {21474836.0f, 21474836.0f},
      {3.0e7f, 3.0e7f},  // hundredfold beyond 32 bits: kept
      {-3.0e7f, -3.0e7f},
      {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()},
      {-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()},
      {std::numeric_limits<float>::max(), std::numeric_limits<float>::max()},
  };
  for (const auto& c : cases) EXPECT_EQ(QelUtils::Keep2Decimal(c.value), c.expected) << c.value;
  EXPECT_TRUE(std::isnan(QelUtils::Keep2Decimal(std::numeric_limits<float>::quiet_NaN())));
}

TEST(QelUtilsNumbers, ContentLengthCountsUtf16UnitsWithWideCjk) {
  struct Case {
    const char* text;
    std::int32_t length;
  };
  const Case cases[] = {
      {"", 0},
      {nullptr, 0},
      {"abc", 3},
      {"中文", 4},
      {"\xE4\xB8\x80", 2},          // U+4E00, first of the range
      {"\xE4\xB7\xBF", 1},          // U+4DFF, just before it
      {"\xE9\xBE\xBB", 2},          // U+9FBB, last of the range
      {"\xE9\xBE\xBC", 1},          // U+9FBC, just after it
      {"\xF0\x9F\x98\x80", 2},      // U+1F600: two units of 1
      {"\xF0\xA0\x80\x80", 2},      // U+20000, a CJK character outside the basic plane
      {"é，", 2},                   // U+00E9 and a full-width comma U+FF0C
      {"a中1!", 5},
      {"\xFF", 1},                  // not UTF-8: one unit per bad byte
      {"\xE4\xB8", 2},              // cut-off sequence
      {"\xED\xA0\x80", 3},          // an encoded surrogate is not UTF-8
  };
  for (const auto& c : cases)
    EXPECT_EQ(QelUtils::GetContentLength(c.text), c.length) << (c.text ? c.text : "(null)");
  EXPECT_EQ(QelUtils::GetContentLength(std::string("a\0b", 3)), 3);
}

// ---- Files ----

void WriteFile(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Tree(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    out.push_back(fs::relative(e.path(), root).generic_string() + (e.is_directory() ? "/" : ""));
  std::sort(out.begin(), out.end());
  return out;
}

class DirectoryCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    src = dir.Path() / "src";
    WriteFile(src / "main.lua", "print(1)");
    WriteFile(src / "a.b.lua", "ab");
    WriteFile(src / "x.meta", "meta");
    WriteFile(src / ".DS_Store", "ds");
    WriteFile(src / "x.META", "upper");
    WriteFile(src / "noext", "n");
    WriteFile(src / "sub" / "inner.lua", "inner");
    WriteFile(src / "sub" / "y.meta", "meta");
    WriteFile(src / "sub" / "deeper" / "z.txt", "z");
    WriteFile(src / "sub" / "deeper" / ".DS_Store", "ds");
  }
  testing::TempDir dir;
  fs::path src;
};

TEST_F(DirectoryCopyTest, CopiesTreeWithNewExtensionSkippingMetaAndDsStore) {
  const fs::path dst = dir.Path() / "out" / "nested";
  QelUtils::DirectoryCopy(src.string(), dst.string(), true, ".bytes");
  EXPECT_EQ(Tree(dst), (std::vector<std::string>{"a.b.bytes", "main.bytes", "noext.bytes", "sub/",
                                                 "sub/deeper/", "sub/deeper/z.bytes", "sub/inner.bytes",
                                                 "x.bytes"}));
  EXPECT_EQ(ReadFile(dst / "main.bytes"), "print(1)");
  EXPECT_EQ(ReadFile(dst / "x.bytes"), "upper");  // ".META" differs in case: copied
  EXPECT_EQ(ReadFile(dst / "sub" / "deeper" / "z.bytes"), "z");
}

TEST_F(DirectoryCopyTest, WithoutSubfoldersOrNewExtension) {
  const fs::path dst = dir.Path() / "flat";
  QelUtils::DirectoryCopy(src.string(), dst.string(), false, "");
  EXPECT_EQ(Tree(dst), (std::vector<std::string>{"a.b.lua", "main.lua", "noext", "x.META"}));
}

TEST_F(DirectoryCopyTest, ASecondCopyFailsOnAnExistingFileAndKeepsWhatIsThere) {
  const fs::path dst = dir.Path() / "twice";
  QelUtils::DirectoryCopy(src.string(), dst.string(), true, "");
  WriteFile(dst / "main.lua", "changed");
  const auto before = Tree(dst);
  EXPECT_THROW(QelUtils::DirectoryCopy(src.string(), dst.string(), true, ""), fs::filesystem_error);
  EXPECT_EQ(Tree(dst), before);
  EXPECT_EQ(ReadFile(dst / "main.lua"), "changed");
}

TEST_F(DirectoryCopyTest, AMissingSourceCreatesNothing) {
  const fs::path dst = dir.Path() / "never";
  const std::string missing = (dir.Path() / "nope").string();
  try {
    QelUtils::DirectoryCopy(missing, dst.string(), true, "");
    FAIL();
  } catch (const DirectoryNotFoundError& e) {
    EXPECT_EQ(std::string(e.what()), "Source directory does not exist or could not be found: " + missing);
  }
  EXPECT_FALSE(fs::exists(dst));
  EXPECT_THROW(QelUtils::DirectoryCopy((src / "main.lua").string(), dst.string(), true, ""), DirectoryNotFoundError);
}

TEST_F(DirectoryCopyTest, ADestinationInsideTheSourceIsNotCopiedIntoItself) {
  const fs::path dst = src / "copy";
  QelUtils::DirectoryCopy(src.string(), dst.string(), true, "");
  EXPECT_TRUE(fs::exists(dst / "sub" / "inner.lua"));
  EXPECT_FALSE(fs::exists(dst / "copy"));
}

std::string OneShotMd5(const std::string& bytes) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_md5(), nullptr);
  std::string hex;
  char b[3];
  for (unsigned i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", d[i]);
    hex += b;
  }
  return hex;
}

TEST(QelUtilsMd5, KnownVectorsAndAFile) {
  testing::TempDir dir;
  struct Case {
    std::string content;
    const char* md5;
  };
  const Case cases[] = {  // RFC 1321, appendix A.5
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    const fs::path p = dir.Path() / "v.bin";
    WriteFile(p, c.content);
    EXPECT_EQ(QelUtils::GetMD5HashFromFile(p.string()), c.md5) << c.content;
  }
  EXPECT_EQ(QelUtils::GetMD5HashFromFile(QEL_FIXTURES_DIR "/md5_sample.txt"), "9e107d9d372bb6826bd81d3542a419d6");
}

TEST(QelUtilsMd5, FilesAcrossReadBoundaries) {
  testing::TempDir dir;
  std::mt19937 gen(7);
  for (std::size_t size : {std::size_t{1} << 20, (std::size_t{1} << 20) + 1, (std::size_t{3} << 20) - 7}) {
    std::string bytes(size, '\0');
    for (auto& c : bytes) c = static_cast<char>(gen());
    const fs::path p = dir.Path() / "big.bin";
    WriteFile(p, bytes);
    EXPECT_EQ(QelUtils::GetMD5HashFromFile(p.string()), OneShotMd5(bytes)) << size;
  }
}

TEST(QelUtilsMd5, FailuresCarryTheirCause) {
  testing::TempDir dir;
  for (const std::string& path : {(dir.Path() / "missing.bin").string(), dir.Str()}) {
    try {
      QelUtils::GetMD5HashFromFile(path);
      ADD_FAILURE() << path;
    } catch (const FileHashError& e) {
      const std::string what = e.what();
      EXPECT_EQ(what.rfind("GetMD5HashFromFile() fail,error:", 0), 0u) << what;
      EXPECT_NE(what.find(path), std::string::npos) << what;
    }
  }
}

// ---- Collections ----

class QelUtilsShuffle : public ::testing::Test {
 protected:
  void TearDown() override { testing::ResetProcessState<testing::Part::Core>(); }
  // Records every bound and answers from `answers` (0 once they run out).
  void Record(std::vector<std::size_t> answers = {}) {
    _answers = std::move(answers);
    QelUtils::SetRandomSourceForTest([this](std::size_t bound) {
      _bounds.push_back(bound);
      const std::size_t i = _bounds.size() - 1;
      return i < _answers.size() ? _answers[i] : 0;
    });
  }
  std::vector<std::size_t> _bounds, _answers;
};

TEST_F(QelUtilsShuffle, DrawsOncePerElementFromTheTopDown) {
  Record();
  std::vector<int> three{1, 2, 3};
  QelUtils::ShuffleArray(three);
  EXPECT_EQ(_bounds, (std::vector<std::size_t>{3, 2, 1}));

  _bounds.clear();
  std::vector<char> four{'a', 'b', 'c', 'd'};  // always drawing 0: swap(3,0), swap(2,0), swap(1,0), swap(0,0)
  QelUtils::ShuffleList(four);
  EXPECT_EQ(four, (std::vector<char>{'b', 'c', 'd', 'a'}));
  EXPECT_EQ(_bounds, (std::vector<std::size_t>{4, 3, 2, 1}));

  _bounds.clear();
  Record({1, 1, 0});
  std::vector<std::string> s{"x", "y", "z"};  // swap(2,1), swap(1,1), swap(0,0)
  QelUtils::ShuffleArray(std::span<std::string>(s));
  EXPECT_EQ(s, (std::vector<std::string>{"x", "z", "y"}));
}

TEST_F(QelUtilsShuffle, SmallOrMissingCollectionsStayWithoutADraw) {
  Record();
  std::vector<int> two{1, 2}, one{1}, none;
  QelUtils::ShuffleArray(two);
  QelUtils::ShuffleList(one);
  QelUtils::ShuffleList(none);
  QelUtils::ShuffleArray(static_cast<std::vector<int>*>(nullptr));
  QelUtils::ShuffleList(static_cast<std::vector<int>*>(nullptr));
  EXPECT_EQ(two, (std::vector<int>{1, 2}));
  EXPECT_TRUE(_bounds.empty());
}

TEST_F(QelUtilsShuffle, TheSharedGeneratorPermutes) {
  std::vector<int> v(100);
  for (int i = 0; i < 100; ++i) v[i] = i;
  auto sorted = v;
  QelUtils::ShuffleList(v);
  EXPECT_THAT(v, ::testing::UnorderedElementsAreArray(sorted));
}

// Draws are from [0, bound): an answer equal to its bound, in the first draw
// or a later one, is refused like any larger one; one just below is taken.
TEST_F(QelUtilsShuffle, AnAnswerOutsideTheBoundIsRefused) {
  struct Case {
    std::vector<std::size_t> answers;
    bool refused;
  };
  const Case cases[] = {
      {{5}, true}, {{3}, true}, {{0, 2}, true}, {{0, 0, 1}, true}, {{2, 1, 0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.answers));
    _bounds.clear();
    Record(c.answers);
    std::vector<int> v{1, 2, 3};
    if (c.refused)
      EXPECT_THROW(QelUtils::ShuffleList(v), std::out_of_range);
    else
      EXPECT_NO_THROW(QelUtils::ShuffleList(v));
  }
}

TEST(QelUtilsCollections, DebugListEndsEveryElementWithTheSeparator) {
  engine::Log::SetConsoleOutput(false);
  engine::LogCapture log;
  QelUtils::DebugList(std::vector<int>{1, 2});
  QelUtils::DebugList(std::vector<int>{});
  QelUtils::DebugList(std::vector<std::string>{"a", "b c"});
  QelUtils::DebugList(std::vector<bool>{true, false});
  QelUtils::DebugList(std::vector<double>{1.5});
  EXPECT_EQ(log.Messages(engine::LogType::Log),
            (std::vector<std::string>{"1, 2, ", "", "a, b c, ", "True, False, ", "1.5, "}));

  log.Clear();
  auto one = std::make_shared<int>(1);
  EXPECT_THROW(QelUtils::DebugList(std::vector<std::shared_ptr<int>>{one, nullptr}), NullReferenceError);
  EXPECT_THROW(QelUtils::DebugList(std::vector<const char*>{"a", nullptr}), NullReferenceError);
  EXPECT_TRUE(log.Messages().empty());
}

TEST(QelUtilsCollections, CloneAndCompare) {
  std::vector<int> raw{1, 2, 3};
  auto copy = QelUtils::CloneArray(raw);
  copy[0] = 9;
  EXPECT_EQ(raw[0], 1);

  EXPECT_TRUE(QelUtils::IsArraySame(std::vector<int>{}, std::vector<int>{}));
  EXPECT_TRUE(QelUtils::IsArraySame(raw, std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(QelUtils::IsArraySame(raw, std::vector<int>{1, 2}));
  EXPECT_FALSE(QelUtils::IsArraySame(raw, std::vector<int>{1, 2, 4}));
  int x = 1;
  EXPECT_THROW(QelUtils::IsArraySame(std::vector<int*>{nullptr}, std::vector<int*>{&x}), NullReferenceError);

  const std::map<std::string, int> a{{"k1", 1}, {"k2", 2}};
  EXPECT_TRUE(QelUtils::IsDictSameKey(a, std::map<std::string, int>{{"k1", 7}, {"k2", 8}}));
  EXPECT_FALSE(QelUtils::IsDictSameKey(a, std::map<std::string, int>{{"k1", 1}, {"k3", 2}}));
  EXPECT_FALSE(QelUtils::IsDictSameKey(a, std::map<std::string, int>{{"k1", 1}}));
  EXPECT_TRUE(QelUtils::IsDictSameKey(std::unordered_map<int, int>{}, std::unordered_map<int, int>{}));
}

// ---- Engine-backed helpers ----

class QelUtilsEngine : public testing::EngineTest {};

TEST_F(QelUtilsEngine, PreferenceStrings) {
  EXPECT_EQ(QelUtils::LoadStrDataFromLocal("never-stored"), "");
  QelUtils::SaveStrDataToLocal("name", "青岚");
  QelUtils::SaveStrDataToLocal("empty", "");
  engine::Prefs::Reload();
  EXPECT_EQ(QelUtils::LoadStrDataFromLocal("name"), "青岚");
  EXPECT_EQ(QelUtils::LoadStrDataFromLocal("empty"), "");
}

TEST_F(QelUtilsEngine, PlatformTests) {
  using P = engine::RuntimePlatform;
  struct Case {
    P platform;
    bool ios, android, editor;
  };
  const Case cases[] = {
      {P::IPhonePlayer, true, false, false},  {P::Android, false, true, false},
      {P::WindowsEditor, false, false, true}, {P::OSXEditor, false, false, true},
      {P::LinuxEditor, false, false, false},  {P::WindowsPlayer, false, false, false},
      {P::OSXPlayer, false, false, false},    {P::Other, false, false, false},
  };
  for (const auto& c : cases) {
    engine::Device::SetPlatform(c.platform);
    SCOPED_TRACE(engine::RuntimePlatformName(c.platform));
    EXPECT_EQ(QelUtils::IsiOS(), c.ios);
    EXPECT_EQ(QelUtils::IsAndroid(), c.android);
    EXPECT_EQ(QelUtils::IsEditor(), c.editor);
    EXPECT_EQ(QelUtils::IsRuntimeEditor(), c.editor);
  }
  using L = engine::SystemLanguage;
  const std::pair<L, bool> languages[] = {{L::Chinese, true},  {L::ChineseSimplified, true},
                                          {L::ChineseTraditional, true}, {L::English, false},
                                          {L::Japanese, false}, {L::Unknown, false}};
  for (const auto& [language, chinese] : languages) {
    engine::Device::SetLanguage(language);
    EXPECT_EQ(QelUtils::IsChineseRegion(), chinese);
  }
  QelUtils::RequestRateApp();
}

TEST_F(QelUtilsEngine, LoadSceneReplacesTheLoadedScene) {
  int built = 0;
  E().RegisterScene("First", [] {});
  E().RegisterScene("Next", [&built] { ++built; });
  E().LoadSceneNow("First");
  QelUtils::LoadScene("Next");
  Frames(1);
  EXPECT_EQ(E().ActiveSceneName(), "Next");
  EXPECT_EQ(built, 1);
}

}  // namespace
}  // namespace qel
