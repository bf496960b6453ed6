#include "core/QelDateTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <stdexcept>

namespace qel {
namespace {

TEST(QelDateTime, FieldsAndWeekdays) {
  const DateTime t(2024, 2, 29, 13, 45, 6, 789);
  EXPECT_EQ(t.Year(), 2024);
  EXPECT_EQ(t.Month(), 2);
  EXPECT_EQ(t.Day(), 29);
  EXPECT_EQ(t.Hour(), 13);
  EXPECT_EQ(t.Minute(), 45);
  EXPECT_EQ(t.Second(), 6);
  EXPECT_EQ(t.Millisecond(), 789);
  EXPECT_EQ(t.ToString(), "2024-02-29 13:45:06.7890000");
  EXPECT_EQ(t.Date().ToString(), "2024-02-29 00:00:00.0000000");
  EXPECT_EQ(t.DayOfWeek(), 4);                     // a Thursday
  EXPECT_EQ(DateTime(1970, 1, 1).DayOfWeek(), 4);  // a Thursday
  EXPECT_EQ(DateTime(1, 1, 1).DayOfWeek(), 1);     // a Monday
  EXPECT_EQ(DateTime(2000, 1, 2).DayOfWeek(), 0);  // a Sunday
  EXPECT_EQ(DateTime(9999, 12, 31, 23, 59, 59, 999).AddTicks(9999).Ticks(), DateTime::MaxTicks);
}

TEST(QelDateTime, InvalidFieldsAndLeavingTheCalendarThrow) {
  EXPECT_THROW(DateTime(2023, 2, 29), std::out_of_range);
  EXPECT_THROW(DateTime(2024, 13, 1), std::out_of_range);
  EXPECT_THROW(DateTime(0, 1, 1), std::out_of_range);
  EXPECT_THROW(DateTime(10000, 1, 1), std::out_of_range);
  EXPECT_THROW(DateTime(2024, 1, 1, 24), std::out_of_range);
  EXPECT_THROW(DateTime(2024, 1, 1, 0, 60), std::out_of_range);
  EXPECT_THROW(DateTime(9999, 12, 31).AddDays(1), std::out_of_range);
  EXPECT_THROW(DateTime(1, 1, 1).AddTicks(-1), std::out_of_range);
  EXPECT_THROW(DateTime(2000, 1, 1).AddSeconds(INT64_MAX), std::out_of_range);
  EXPECT_THROW(DateTime(2000, 1, 1).AddDays(INT64_MIN), std::out_of_range);
  EXPECT_THROW(DateTime::FromTicks(-1), std::out_of_range);
}

// Now() reads the local clock down to its 100 ns units, the last second of a
// minute included.
TEST(QelDateTime, NowKeepsEverySecondOfTheMinute) {
  using namespace std::chrono;
  struct Case {
    int second;
    int hundredNanos;  // within the second
  };
  const Case cases[] = {{0, 0}, {1, 1}, {30, 5'000'000}, {58, 9'999'999}, {59, 0}, {59, 9'999'999}};
  // Noon local time on 2024-12-31, whatever the zone: the second is not
  // moved by any zone offset in whole minutes.
  std::tm tm{};
  tm.tm_year = 2024 - 1900;
  tm.tm_mon = 11;
  tm.tm_mday = 31;
  tm.tm_hour = 12;
  tm.tm_min = 34;
  tm.tm_isdst = -1;
  const auto minute = system_clock::from_time_t(std::mktime(&tm));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    DateTime::SetFixedNowForTest(minute + seconds(c.second) + nanoseconds(100LL * c.hundredNanos));
    const DateTime now = DateTime::Now();
    EXPECT_EQ(now.Hour(), 12);
    EXPECT_EQ(now.Minute(), 34);
    EXPECT_EQ(now.Second(), c.second);
    EXPECT_EQ(now.Ticks() % DateTime::TicksPerSecond, c.hundredNanos);
    EXPECT_EQ(now.Date(), DateTime(2024, 12, 31));
  }
  DateTime::SetFixedNowForTest(std::nullopt);
}

TEST(QelDateTime, CalendarCarries) {
  EXPECT_EQ(DateTime(2024, 2, 28).AddDays(1).ToString(), "2024-02-29 00:00:00.0000000");
  EXPECT_EQ(DateTime(2023, 2, 28).AddDays(1).ToString(), "2023-03-01 00:00:00.0000000");
  EXPECT_EQ(DateTime(2024, 12, 31, 23, 59, 59).AddSeconds(1).ToString(), "2025-01-01 00:00:00.0000000");
  EXPECT_EQ(DateTime(2000, 3, 1).AddDays(-1).ToString(), "2000-02-29 00:00:00.0000000");
  EXPECT_EQ(DateTime(1900, 3, 1).AddDays(-1).ToString(), "1900-02-28 00:00:00.0000000");
}

}  // namespace
}  // namespace qel
