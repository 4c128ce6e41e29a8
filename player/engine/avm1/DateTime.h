// Calendar arithmetic of the Date class: time values are milliseconds since
// 1970-01-01 UTC, held as doubles so an invalid date is NaN, on the
// proleptic Gregorian calendar in both directions.
#pragma once

#include <string>

namespace kestrun::avm1::datetime {

constexpr double kMsPerDay = 86400000.0;
// Dates keep any finite time value, as the players do, but only those up to
// this far from 1970 (about 3 million years) are split into parts.
constexpr double kMaxPartsTime = 1e17;

// The parts of a time value, all in the same time (local or UTC).
struct Fields {
  double year = 1970;
  double month = 0;  // 0 = January
  double date = 1;   // day of the month, 1-based
  double hours = 0;
  double minutes = 0;
  double seconds = 0;
  double ms = 0;
  int weekday = 4;  // 0 = Sunday
};

// Day number of a (year, month, date); months out of 0..11 and dates out of
// the month carry into the next unit. NaN when a part is not finite.
double MakeDay(double year, double month, double date);
double MakeTime(double hours, double minutes, double seconds, double ms);
// NaN when not finite; otherwise the value without its fraction.
double TimeClip(double t);
bool HasParts(double t);
double Compose(const Fields& f);  // time value of the fields, clipped
Fields Split(double t);           // t must have parts (HasParts)

// Two-digit years of the constructor, Date.UTC and setYear mean 19xx.
double FullYearOf(double year);

// "Sat Jan 1 12:30:05 GMT+0100 2000" of a local time value and its offset
// from UTC; "Invalid Date" for NaN.
std::string ToDisplayString(double localTime, double offsetMs);

// The host's clock and time zone, from the C library.
double SystemNowUtcMs();
double SystemLocalOffsetMs(double utcMs);

}  // namespace kestrun::avm1::datetime
