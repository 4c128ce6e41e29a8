#include "player/engine/avm1/DateTime.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace kestrun::avm1::datetime {

namespace {

constexpr double kMsPerHour = 3600000.0;
constexpr double kMsPerMinute = 60000.0;

// Days from 1970-01-01 to a civil date (month 1..12), exact for any year a
// time value can reach.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = int(doy - (153 * mp + 2) / 5 + 1);
  m = int(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2);
}

double Integer(double v) { return std::trunc(v); }

bool IsLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int WeekdayOfDay(std::int64_t day) { return int(((day % 7) + 11) % 7); }

}  // namespace

double MakeDay(double year, double month, double date) {
  if (!std::isfinite(year) || !std::isfinite(month) || !std::isfinite(date)) return NAN;
  double y = Integer(year), m = Integer(month), dt = Integer(date);
  double ym = y + std::floor(m / 12);
  // Beyond this no day can be a valid time value; the clip says NaN later.
  if (std::fabs(ym) > 400000 || std::fabs(dt) > 1e9) return NAN;
  int mn = int(m - std::floor(m / 12) * 12);
  return double(DaysFromCivil(std::int64_t(ym), mn + 1, 1)) + dt - 1;
}

double MakeTime(double hours, double minutes, double seconds, double ms) {
  if (!std::isfinite(hours) || !std::isfinite(minutes) || !std::isfinite(seconds) || !std::isfinite(ms)) return NAN;
  return Integer(hours) * kMsPerHour + Integer(minutes) * kMsPerMinute + Integer(seconds) * 1000 + Integer(ms);
}

double TimeClip(double t) {
  if (!std::isfinite(t)) return NAN;
  return Integer(t) + 0.0;  // +0 rather than -0
}

bool HasParts(double t) { return std::isfinite(t) && std::fabs(t) <= kMaxPartsTime; }

double Compose(const Fields& f) {
  return TimeClip(MakeDay(f.year, f.month, f.date) * kMsPerDay + MakeTime(f.hours, f.minutes, f.seconds, f.ms));
}

Fields Split(double t) {
  Fields f;
  double day = std::floor(t / kMsPerDay);
  double inDay = t - day * kMsPerDay;
  std::int64_t y = 0;
  int m = 1, d = 1;
  CivilFromDays(std::int64_t(day), y, m, d);
  f.year = double(y);
  f.month = m - 1;
  f.date = d;
  f.hours = std::floor(inDay / kMsPerHour);
  f.minutes = std::floor(std::fmod(inDay, kMsPerHour) / kMsPerMinute);
  f.seconds = std::floor(std::fmod(inDay, kMsPerMinute) / 1000);
  f.ms = std::fmod(inDay, 1000);
  f.weekday = WeekdayOfDay(std::int64_t(day));
  return f;
}

double FullYearOf(double year) {
  double y = Integer(year);
  return (y >= 0 && y <= 99) ? 1900 + y : year;
}

std::string ToDisplayString(double localTime, double offsetMs) {
  if (!HasParts(localTime)) return "Invalid Date";
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  Fields f = Split(localTime);
  long minutes = std::lround(std::fabs(offsetMs) / kMsPerMinute);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s %s %d %02d:%02d:%02d GMT%c%02ld%02ld %lld", kDays[f.weekday], kMonths[int(f.month)],
                int(f.date), int(f.hours), int(f.minutes), int(f.seconds), offsetMs < 0 ? '-' : '+', minutes / 60,
                minutes % 60, static_cast<long long>(f.year));
  return buf;
}

double SystemNowUtcMs() {
  using namespace std::chrono;
  return double(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

double SystemLocalOffsetMs(double utcMs) {
  if (!HasParts(utcMs)) return 0;
  double secs = std::floor(utcMs / 1000);
  // The C library knows the zone's rules for 1970..2037 on every system;
  // another year borrows them from a year in that range that has the same
  // length and starts on the same weekday.
  if (secs < 0 || secs > 2147483647.0) {
    Fields f = Split(utcMs);
    double jan1 = MakeDay(f.year, 0, 1);
    int weekday = WeekdayOfDay(std::int64_t(jan1));
    bool leap = IsLeap(std::int64_t(f.year));
    for (int y = 1971; y <= 2037; ++y) {
      double other = MakeDay(y, 0, 1);
      if (IsLeap(y) == leap && WeekdayOfDay(std::int64_t(other)) == weekday) {
        secs = std::floor((utcMs + (other - jan1) * kMsPerDay) / 1000);
        break;
      }
    }
  }
  std::time_t tt = static_cast<std::time_t>(secs);
  std::tm* l = std::localtime(&tt);
  if (!l) return 0;
  double local = MakeDay(l->tm_year + 1900.0, l->tm_mon, l->tm_mday) * kMsPerDay + MakeTime(l->tm_hour, l->tm_min, l->tm_sec, 0);
  return local - secs * 1000;
}

}  // namespace kestrun::avm1::datetime
