// Local calendar date-times with no time zone attached: 100-nanosecond ticks
// counted from 0001-01-01 00:00:00 (proleptic Gregorian), plain calendar
// arithmetic, and "now" from the device's local wall clock. Values stay within
// 0001-01-01 .. 9999-12-31 23:59:59.9999999; anything that would leave that
// range throws std::out_of_range instead of wrapping.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>

namespace qel {

class DateTime {
 public:
  static constexpr std::int64_t TicksPerMillisecond = 10'000;
  static constexpr std::int64_t TicksPerSecond = 10'000'000;
  static constexpr std::int64_t TicksPerDay = 86'400 * TicksPerSecond;
  static constexpr std::int64_t MaxTicks = 3'155'378'975'999'999'999;

  // 0001-01-01 00:00:00.
  DateTime() = default;
  // Throws std::out_of_range for a field outside its calendar range.
  DateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int millisecond = 0);
  static DateTime FromTicks(std::int64_t ticks);

  // The local wall clock now (or the instant fixed for tests).
  static DateTime Now();
  // Makes Now() read `instant` instead of the system clock (tests); nothing
  // restores the clock.
  static void SetFixedNowForTest(std::optional<std::chrono::system_clock::time_point> instant);

  std::int64_t Ticks() const { return _ticks; }
  int Year() const;
  int Month() const;
  int Day() const;
  int Hour() const { return static_cast<int>(TimeOfDay() / (3600 * TicksPerSecond)); }
  int Minute() const { return static_cast<int>(TimeOfDay() / (60 * TicksPerSecond) % 60); }
  int Second() const { return static_cast<int>(TimeOfDay() / TicksPerSecond % 60); }
  int Millisecond() const { return static_cast<int>(TimeOfDay() / TicksPerMillisecond % 1000); }
  // 0 Sunday .. 6 Saturday.
  int DayOfWeek() const { return static_cast<int>((_ticks / TicksPerDay + 1) % 7); }
  // Midnight of the same date.
  DateTime Date() const { return DateTime(_ticks - TimeOfDay()); }

  DateTime AddTicks(std::int64_t ticks) const;
  DateTime AddSeconds(std::int64_t seconds) const;
  DateTime AddDays(std::int64_t days) const;

  // "yyyy-MM-dd HH:mm:ss.fffffff".
  std::string ToString() const;

  friend auto operator<=>(const DateTime&, const DateTime&) = default;

 private:
  explicit DateTime(std::int64_t ticks) : _ticks(ticks) {}
  std::int64_t TimeOfDay() const { return _ticks % TicksPerDay; }
  std::int64_t _ticks = 0;
};

}  // namespace qel
