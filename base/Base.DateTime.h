// TDateTime: wall-clock date-times as days since 1899-12-30 00:00 in local time, the fraction
// being the time of day. Before that day the whole-day part is negative and the fraction still
// counts forward from midnight (-1.25 is 1899-12-29 06:00), as Pascal date-times do.
// Decoding rounds to the nearest millisecond, so a value a hair before midnight belongs to the
// next day; every helper here (start of period, increments, spans) agrees with that rounding.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

using TDateTime = double;

inline constexpr int HoursPerDay = 24;
inline constexpr int MinsPerDay = 24 * 60;
inline constexpr int SecsPerDay = MinsPerDay * 60;
inline constexpr int MSecsPerDay = SecsPerDay * 1000;
inline constexpr TDateTime OneHour = 1.0 / HoursPerDay;
inline constexpr TDateTime OneMinute = 1.0 / MinsPerDay;
inline constexpr TDateTime OneSecond = 1.0 / SecsPerDay;
inline constexpr TDateTime OneMillisecond = 1.0 / MSecsPerDay;

// The supported range: 0001-01-01 00:00:00.000 to 9999-12-31 23:59:59.999.
inline constexpr TDateTime MinDateTime = -693593.0;
inline constexpr TDateTime MaxDateTime = 2958465.0 + 86399999.0 / 86400000.0;

bool IsLeapYear(int Year);
// 0 for a month outside 1..12.
int DaysInAMonth(int Year, int Month);

// Encoding. The Try forms answer false for a date or time that does not exist (month 13,
// 31 April, 29 February of a common year, hour 24, year 0 or 10000); the others raise
// EConvertError naming the values.
bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Result);
bool TryEncodeTime(int Hour, int Minute, int Second, int MilliSecond, TDateTime& Result);
bool TryEncodeDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second,
                       int MilliSecond, TDateTime& Result);
TDateTime EncodeDate(int Year, int Month, int Day);
TDateTime EncodeTime(int Hour, int Minute, int Second, int MilliSecond);
TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second,
                         int MilliSecond);

// Decoding. A value that is not finite or lies outside MinDateTime..MaxDateTime raises
// EConvertError.
struct TDateTimeParts {
  int Year = 0, Month = 0, Day = 0;
  int Hour = 0, Minute = 0, Second = 0, MilliSecond = 0;
  bool operator==(const TDateTimeParts&) const = default;
};
TDateTimeParts DecodeDateTime(TDateTime Value);
void DecodeDate(TDateTime Value, int& Year, int& Month, int& Day);
void DecodeTime(TDateTime Value, int& Hour, int& Minute, int& Second, int& MilliSecond);
int YearOf(TDateTime Value);
int MonthOf(TDateTime Value);
int DayOf(TDateTime Value);  // day of the month, 1..31
int HourOf(TDateTime Value);
int MinuteOf(TDateTime Value);
int SecondOf(TDateTime Value);
int MilliSecondOf(TDateTime Value);

// The current local date-time (millisecond resolution), today's date at midnight, and the
// time of day alone.
TDateTime Now();
TDateTime Date();
TDateTime Time();

// The first instant of the value's day, hour or minute.
TDateTime StartOfTheDay(TDateTime Value);
TDateTime StartOfTheHour(TDateTime Value);
TDateTime StartOfTheMinute(TDateTime Value);

// Moves a date-time by whole units, across midnight and across the 1899-12-30 boundary alike.
// A result outside the supported range raises EConvertError.
TDateTime IncMilliSecond(TDateTime Value, int64_t Count = 1);
TDateTime IncSecond(TDateTime Value, int64_t Count = 1);
TDateTime IncMinute(TDateTime Value, int64_t Count = 1);
TDateTime IncHour(TDateTime Value, int64_t Count = 1);
TDateTime IncDay(TDateTime Value, int64_t Count = 1);

// Whole units between two date-times (never negative, the order does not matter), truncated:
// 23:59 apart is 0 days.
int64_t MilliSecondsBetween(TDateTime A, TDateTime B);
int64_t SecondsBetween(TDateTime A, TDateTime B);
int64_t MinutesBetween(TDateTime A, TDateTime B);
int64_t HoursBetween(TDateTime A, TDateTime B);
int64_t DaysBetween(TDateTime A, TDateTime B);

// Pascal-style date-time formatting, locale-free. Specifiers, in either letter case:
//   y yy: two-digit year; yyy and more: four digits
//   m mm: month (one or two digits), or minutes when they follow an hour specifier
//   d dd: day of the month    h hh: hour 0..23    n nn: minutes    s ss: seconds
//   z zz: milliseconds without padding; zzz: three digits
//   / and : are the date and time separators, written as "/" and ":"
//   "text" and 'text' are copied without their quotes; any other character is copied as is.
// Names of months and days, am/pm and the locale's short and long forms (mmm, ddd, c, t,
// am/pm, a/p) are not supported and raise EConvertError, as does an unterminated quote.
// An empty pattern gives an empty text.
std::string FormatDateTime(std::string_view Pattern, TDateTime Value);
