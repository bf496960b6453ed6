#include "core/QelDateTime.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <limits>
#include <stdexcept>

namespace qel {

namespace {

using namespace std::chrono;

// Days from 0001-01-01 to 1970-01-01.
constexpr std::int64_t kDaysTo1970 = 719'162;

year_month_day CivilOf(std::int64_t ticks) {
  return year_month_day(sys_days(days(ticks / DateTime::TicksPerDay - kDaysTo1970)));
}

// Nanoseconds since 1970 of the fixed test instant; the minimum means "not set".
constexpr std::int64_t kNoFixedNow = std::numeric_limits<std::int64_t>::min();
std::atomic<std::int64_t> g_fixedNow{kNoFixedNow};

[[noreturn]] void OutOfRange() { throw std::out_of_range("date-time outside 0001-01-01 .. 9999-12-31"); }

}  // namespace

DateTime::DateTime(int year, int month, int day, int hour, int minute, int second, int millisecond) {
  const year_month_day ymd{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                           std::chrono::day(static_cast<unsigned>(day))};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || !ymd.ok() || hour < 0 ||
      hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || millisecond < 0 || millisecond > 999)
    throw std::out_of_range("not a calendar date-time");
  const std::int64_t d = sys_days(ymd).time_since_epoch().count() + kDaysTo1970;
  _ticks = d * TicksPerDay + (hour * 3600LL + minute * 60LL + second) * TicksPerSecond +
           millisecond * TicksPerMillisecond;
}

DateTime DateTime::FromTicks(std::int64_t ticks) {
  if (ticks < 0 || ticks > MaxTicks) OutOfRange();
  return DateTime(ticks);
}

void DateTime::SetFixedNowForTest(std::optional<system_clock::time_point> instant) {
  g_fixedNow.store(instant ? duration_cast<nanoseconds>(instant->time_since_epoch()).count() : kNoFixedNow);
}

DateTime DateTime::Now() {
  const std::int64_t fixed = g_fixedNow.load();
  const auto now = fixed != kNoFixedNow ? system_clock::time_point(duration_cast<system_clock::duration>(nanoseconds(fixed)))
                                        : system_clock::now();
  const auto whole = floor<seconds>(now);
  const std::int64_t fraction = duration_cast<nanoseconds>(now - whole).count() / 100;
  const std::time_t t = static_cast<std::time_t>(whole.time_since_epoch().count());
  std::tm lt{};
  if (!localtime_r(&t, &lt)) throw std::runtime_error("the local clock cannot be read");
  const int sec = lt.tm_sec > 59 ? 59 : lt.tm_sec;
  return DateTime(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, sec).AddTicks(fraction);
}

int DateTime::Year() const { return static_cast<int>(CivilOf(_ticks).year()); }
int DateTime::Month() const { return static_cast<int>(static_cast<unsigned>(CivilOf(_ticks).month())); }
int DateTime::Day() const { return static_cast<int>(static_cast<unsigned>(CivilOf(_ticks).day())); }

DateTime DateTime::AddTicks(std::int64_t ticks) const {
  if ((ticks > 0 && ticks > MaxTicks - _ticks) || (ticks < 0 && ticks < -_ticks)) OutOfRange();
  return DateTime(_ticks + ticks);
}

DateTime DateTime::AddSeconds(std::int64_t seconds) const {
  if (seconds > MaxTicks / TicksPerSecond || seconds < -(MaxTicks / TicksPerSecond)) OutOfRange();
  return AddTicks(seconds * TicksPerSecond);
}

DateTime DateTime::AddDays(std::int64_t days) const {
  if (days > MaxTicks / TicksPerDay || days < -(MaxTicks / TicksPerDay)) OutOfRange();
  return AddTicks(days * TicksPerDay);
}

std::string DateTime::ToString() const {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%07lld", Year(), Month(), Day(), Hour(), Minute(),
                Second(), static_cast<long long>(TimeOfDay() % TicksPerSecond));
  return buf;
}

}  // namespace qel
