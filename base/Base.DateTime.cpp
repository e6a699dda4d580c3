/*
 * Converts between calendar fields, formatted text and a TDateTime, a double whose whole part
 * counts days from 1899-12-30 and whose fraction is the time of day. Arithmetic first goes through
 * ToLinearMs, which gives a steadily growing count of milliseconds, and comes back through
 * FromLinearMs; both reject values outside years 1 to 9999. Field access and formatting share
 * DecodeDateTime, so they agree on rounding. The Try functions report bad fields by returning
 * false, while their counterparts throw EConvertError.
 */
#include "base/Base.DateTime.h"

#include <time.h>

#include <cmath>
#include <string>

#include "base/Base.Ascii.h"
#include "base/Base.Exception.h"

namespace {

constexpr int64_t MS_PER_DAY = MSecsPerDay;
constexpr int64_t MIN_DAY = -693593;   // 0001-01-01
constexpr int64_t MAX_DAY = 2958465;   // 9999-12-31
constexpr int64_t UNIX_EPOCH_DAY = 25569;  // 1970-01-01 as a day number

// Rounds towards minus infinity, where C++ division rounds towards zero. For -64,800,000 ms over a
// day of 86,400,000 the plain quotient is 0, and the correction gives day -1.
int64_t FloorDiv(int64_t A, int64_t B) {
  int64_t Q = A / B;
  if ((A % B != 0) && ((A < 0) != (B < 0))) --Q;
  return Q;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
int64_t DaysFromCivil(int64_t Y, int64_t M, int64_t D) {
  // Years are counted from March, so the leap day comes last and January and February belong to
  // the year before. 1970-01-01 becomes year 1969 with Doy 306 and Doe 135080, and 4 * 146097 +
  // 135080 - 719468 = 0.
  Y -= M <= 2;
  const int64_t Era = FloorDiv(Y, 400);
  const int64_t Yoe = Y - Era * 400;
  const int64_t Doy = (153 * (M + (M > 2 ? -3 : 9)) + 2) / 5 + D - 1;
  const int64_t Doe = Yoe * 365 + Yoe / 4 - Yoe / 100 + Doy;
  return Era * 146097 + Doe - 719468;
}

void CivilFromDays(int64_t Z, int& Year, int& Month, int& Day) {
  Z += 719468;
  const int64_t Era = FloorDiv(Z, 146097);
  const int64_t Doe = Z - Era * 146097;
  // Takes the leap days out of the day count before dividing by 365. For Z = 0, Doe is 135080,
  // which gives Yoe 369, Doy 306 and Mp 10, that is January; the year then gets its 1 back and
  // becomes 1970.
  const int64_t Yoe = (Doe - Doe / 1460 + Doe / 36524 - Doe / 146096) / 365;
  const int64_t Doy = Doe - (365 * Yoe + Yoe / 4 - Yoe / 100);
  const int64_t Mp = (5 * Doy + 2) / 153;
  const int64_t D = Doy - (153 * Mp + 2) / 5 + 1;
  const int64_t M = Mp < 10 ? Mp + 3 : Mp - 9;
  Year = static_cast<int>(Yoe + Era * 400 + (M <= 2));
  Month = static_cast<int>(M);
  Day = static_cast<int>(D);
}

std::string ValueText(TDateTime Value) {
  char Buf[64];
  // Seventeen significant digits are enough to identify a double exactly, so the error message
  // shows the very value that was refused.
  snprintf(Buf, sizeof Buf, "%.17g", Value);
  return Buf;
}

// A date-time as a count of milliseconds on one straight line: day number × ms per day plus
// the time of day. Unlike the raw value this grows steadily across 1899-12-30, where the
// raw value's fraction changes its direction.
int64_t ToLinearMs(TDateTime Value) {
  // Turns away NaN, infinities and far-off values before the casts to int64_t, which would be
  // undefined for them. The exact limits are checked below, after rounding, because rounding can
  // carry a time into the next day.
  if (!std::isfinite(Value) || Value <= MinDateTime - 1.0 || Value >= MaxDateTime + 1.0)
    throw EConvertError("invalid date-time value " + ValueText(Value) +
                        ": outside 0001-01-01 to 9999-12-31");
  const double WholeDays = std::trunc(Value);
  // The time of day runs forward even when the day is negative, hence the absolute fraction. -1.25
  // is day -1 plus 21,600,000 ms, or 06:00 on 1899-12-29, and lands at -64,800,000 on the line.
  const double TimeMs = std::nearbyint(std::fabs(Value - WholeDays) * MS_PER_DAY);
  const int64_t Linear =
      static_cast<int64_t>(WholeDays) * MS_PER_DAY + static_cast<int64_t>(TimeMs);
  const int64_t Day = FloorDiv(Linear, MS_PER_DAY);
  if (Day < MIN_DAY || Day > MAX_DAY)
    throw EConvertError("invalid date-time value " + ValueText(Value) +
                        ": outside 0001-01-01 to 9999-12-31");
  return Linear;
}

TDateTime FromLinearMs(int64_t Linear) {
  const int64_t Day = FloorDiv(Linear, MS_PER_DAY);
  if (Day < MIN_DAY || Day > MAX_DAY)
    throw EConvertError("date-time out of range: day " + std::to_string(Day) +
                        " lies outside 0001-01-01 to 9999-12-31");
  const int64_t TimeMs = Linear - Day * MS_PER_DAY;
  // One division of an exact integer numerator: the closest double to the wanted value.
  const int64_t Numerator = Day >= 0 ? Day * MS_PER_DAY + TimeMs : Day * MS_PER_DAY - TimeMs;
  return static_cast<double>(Numerator) / static_cast<double>(MS_PER_DAY);
}

int64_t CheckedAdd(int64_t Linear, int64_t Count, int64_t Unit) {
  int64_t Delta = 0, Sum = 0;
  // Guards only against 64-bit overflow; a sum that fits but leaves the calendar is caught by
  // FromLinearMs.
  if (__builtin_mul_overflow(Count, Unit, &Delta) || __builtin_add_overflow(Linear, Delta, &Sum))
    throw EConvertError("date-time increment of " + std::to_string(Count) +
                        " units leaves the range 0001-01-01 to 9999-12-31");
  return Sum;
}

int64_t AbsDiffMs(TDateTime A, TDateTime B) {
  // Subtracting the raw values would be wrong before day 0: -1.25 and 0 differ by 1.25, but the
  // real distance is 18 hours.
  const int64_t D = ToLinearMs(A) - ToLinearMs(B);
  return D < 0 ? -D : D;
}

void AppendNumber(std::string& Out, int Value, int MinDigits) {
  std::string Digits = std::to_string(Value);
  // Pads with zeros but never cuts, so 12 with one digit asked still gives "12".
  if (static_cast<int>(Digits.size()) < MinDigits) Out.append(MinDigits - Digits.size(), '0');
  Out += Digits;
}

}  // namespace

bool IsLeapYear(int Year) { return (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0; }

int DaysInAMonth(int Year, int Month) {
  static constexpr int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A month outside 1 to 12 has 0 days, which also keeps the table index in range.
  if (Month < 1 || Month > 12) return 0;
  return DAYS[Month - 1] + (Month == 2 && IsLeapYear(Year) ? 1 : 0);
}

bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Result) {
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 ||
      Day > DaysInAMonth(Year, Month))
    return false;
  Result = static_cast<double>(DaysFromCivil(Year, Month, Day) + UNIX_EPOCH_DAY);
  return true;
}

bool TryEncodeTime(int Hour, int Minute, int Second, int MilliSecond, TDateTime& Result) {
  if (Hour < 0 || Hour > 23 || Minute < 0 || Minute > 59 || Second < 0 || Second > 59 ||
      MilliSecond < 0 || MilliSecond > 999)
    return false;
  const int64_t Ms = ((int64_t{Hour} * 60 + Minute) * 60 + Second) * 1000 + MilliSecond;
  Result = static_cast<double>(Ms) / static_cast<double>(MS_PER_DAY);
  return true;
}

bool TryEncodeDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second,
                       int MilliSecond, TDateTime& Result) {
  TDateTime D = 0, T = 0;
  if (!TryEncodeDate(Year, Month, Day, D) || !TryEncodeTime(Hour, Minute, Second, MilliSecond, T))
    return false;
  const int64_t Ms = ((int64_t{Hour} * 60 + Minute) * 60 + Second) * 1000 + MilliSecond;
  // Adding D and T would fail before day 0: day -1 at 06:00 would give -0.75, which reads as 18:00
  // on day 0. T serves only to validate the time fields, and Result stays untouched on failure.
  Result = FromLinearMs(static_cast<int64_t>(D) * MS_PER_DAY + Ms);
  return true;
}

TDateTime EncodeDate(int Year, int Month, int Day) {
  TDateTime R = 0;
  if (!TryEncodeDate(Year, Month, Day, R))
    throw EConvertError("invalid date: year " + std::to_string(Year) + ", month " +
                        std::to_string(Month) + ", day " + std::to_string(Day));
  return R;
}

TDateTime EncodeTime(int Hour, int Minute, int Second, int MilliSecond) {
  TDateTime R = 0;
  if (!TryEncodeTime(Hour, Minute, Second, MilliSecond, R))
    throw EConvertError("invalid time: " + std::to_string(Hour) + " h " + std::to_string(Minute) +
                        " min " + std::to_string(Second) + " s " + std::to_string(MilliSecond) +
                        " ms");
  return R;
}

TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second,
                         int MilliSecond) {
  const TDateTime D = EncodeDate(Year, Month, Day);
  // Called for its exception only; the time itself is added in milliseconds below.
  EncodeTime(Hour, Minute, Second, MilliSecond);
  const int64_t Ms = ((int64_t{Hour} * 60 + Minute) * 60 + Second) * 1000 + MilliSecond;
  return FromLinearMs(static_cast<int64_t>(D) * MS_PER_DAY + Ms);
}

TDateTimeParts DecodeDateTime(TDateTime Value) {
  // Rounding to whole milliseconds happens once, before date and time are split, so a time that
  // rounds up to midnight also moves the date on.
  const int64_t Linear = ToLinearMs(Value);
  const int64_t Day = FloorDiv(Linear, MS_PER_DAY);
  int64_t Ms = Linear - Day * MS_PER_DAY;
  TDateTimeParts P;
  CivilFromDays(Day - UNIX_EPOCH_DAY, P.Year, P.Month, P.Day);
  P.MilliSecond = static_cast<int>(Ms % 1000);
  Ms /= 1000;
  P.Second = static_cast<int>(Ms % 60);
  Ms /= 60;
  P.Minute = static_cast<int>(Ms % 60);
  P.Hour = static_cast<int>(Ms / 60);
  return P;
}

void DecodeDate(TDateTime Value, int& Year, int& Month, int& Day) {
  const TDateTimeParts P = DecodeDateTime(Value);
  Year = P.Year;
  Month = P.Month;
  Day = P.Day;
}

void DecodeTime(TDateTime Value, int& Hour, int& Minute, int& Second, int& MilliSecond) {
  const TDateTimeParts P = DecodeDateTime(Value);
  Hour = P.Hour;
  Minute = P.Minute;
  Second = P.Second;
  MilliSecond = P.MilliSecond;
}

int YearOf(TDateTime Value) { return DecodeDateTime(Value).Year; }
int MonthOf(TDateTime Value) { return DecodeDateTime(Value).Month; }
int DayOf(TDateTime Value) { return DecodeDateTime(Value).Day; }
int HourOf(TDateTime Value) { return DecodeDateTime(Value).Hour; }
int MinuteOf(TDateTime Value) { return DecodeDateTime(Value).Minute; }
int SecondOf(TDateTime Value) { return DecodeDateTime(Value).Second; }
int MilliSecondOf(TDateTime Value) { return DecodeDateTime(Value).MilliSecond; }

TDateTime Now() {
  timespec Ts{};
  clock_gettime(CLOCK_REALTIME, &Ts);
  const time_t Seconds = Ts.tv_sec;
  tm Local{};
  localtime_r(&Seconds, &Local);
  // Gives local time. localtime_r may report second 60 for a leap second, which EncodeDateTime
  // would refuse, so it is held at 59; nanoseconds are cut, not rounded, to milliseconds.
  return EncodeDateTime(Local.tm_year + 1900, Local.tm_mon + 1, Local.tm_mday, Local.tm_hour,
                        Local.tm_min, Local.tm_sec > 59 ? 59 : Local.tm_sec,
                        static_cast<int>(Ts.tv_nsec / 1000000));
}

TDateTime Date() { return StartOfTheDay(Now()); }

TDateTime Time() {
  const TDateTimeParts P = DecodeDateTime(Now());
  return EncodeTime(P.Hour, P.Minute, P.Second, P.MilliSecond);
}

TDateTime StartOfTheDay(TDateTime Value) {
  // Flooring keeps this right before day 0: -1.25 goes back to -1, the midnight that begins its
  // day.
  return FromLinearMs(FloorDiv(ToLinearMs(Value), MS_PER_DAY) * MS_PER_DAY);
}

TDateTime StartOfTheHour(TDateTime Value) {
  constexpr int64_t UNIT = 3600 * 1000;
  return FromLinearMs(FloorDiv(ToLinearMs(Value), UNIT) * UNIT);
}

TDateTime StartOfTheMinute(TDateTime Value) {
  constexpr int64_t UNIT = 60 * 1000;
  return FromLinearMs(FloorDiv(ToLinearMs(Value), UNIT) * UNIT);
}

TDateTime IncMilliSecond(TDateTime Value, int64_t Count) {
  // A negative Count moves back in time. The Inc functions add fixed lengths on the linear scale,
  // so 18 hours after -1.25 is exactly 0, and daylight saving plays no part.
  return FromLinearMs(CheckedAdd(ToLinearMs(Value), Count, 1));
}
TDateTime IncSecond(TDateTime Value, int64_t Count) {
  return FromLinearMs(CheckedAdd(ToLinearMs(Value), Count, 1000));
}
TDateTime IncMinute(TDateTime Value, int64_t Count) {
  return FromLinearMs(CheckedAdd(ToLinearMs(Value), Count, 60 * 1000));
}
TDateTime IncHour(TDateTime Value, int64_t Count) {
  return FromLinearMs(CheckedAdd(ToLinearMs(Value), Count, 3600 * 1000));
}
TDateTime IncDay(TDateTime Value, int64_t Count) {
  return FromLinearMs(CheckedAdd(ToLinearMs(Value), Count, MS_PER_DAY));
}

int64_t MilliSecondsBetween(TDateTime A, TDateTime B) { return AbsDiffMs(A, B); }
// The order of the arguments does not matter, and only completed units count: 119,999 ms is 119
// seconds and 1 minute.
int64_t SecondsBetween(TDateTime A, TDateTime B) { return AbsDiffMs(A, B) / 1000; }
int64_t MinutesBetween(TDateTime A, TDateTime B) { return AbsDiffMs(A, B) / (60 * 1000); }
int64_t HoursBetween(TDateTime A, TDateTime B) { return AbsDiffMs(A, B) / (3600 * 1000); }
int64_t DaysBetween(TDateTime A, TDateTime B) { return AbsDiffMs(A, B) / MS_PER_DAY; }

std::string FormatDateTime(std::string_view Pattern, TDateTime Value) {
  std::string Out;
  // An empty pattern returns before the value is decoded, so even an invalid value does not throw
  // here.
  if (Pattern.empty()) return Out;
  const TDateTimeParts P = DecodeDateTime(Value);
  const auto Unsupported = [&](std::string_view What) {
    return EConvertError("FormatDateTime: unsupported specifier '" + std::string(What) +
                         "' in pattern '" + std::string(Pattern) + "'");
  };
  bool AfterHour = false;  // "m" right after an hour specifier means minutes
  size_t I = 0;
  while (I < Pattern.size()) {
    const char C = Pattern[I];
    const char L = AsciiToLower(C);
    if (C == '"' || C == '\'') {
      // A quoted part ends at the next quote of the same kind, so a double-quoted text may hold
      // single quotes. It is copied as it stands.
      const size_t End = Pattern.find(C, I + 1);
      if (End == std::string_view::npos)
        throw EConvertError("FormatDateTime: unterminated quote in pattern '" +
                            std::string(Pattern) + "'");
      Out.append(Pattern.substr(I + 1, End - I - 1));
      I = End + 1;
      continue;
    }
    if (L == 'y' || L == 'm' || L == 'd' || L == 'h' || L == 'n' || L == 's' || L == 'z') {
      size_t Count = 1;
      while (I + Count < Pattern.size() && AsciiToLower(Pattern[I + Count]) == L) ++Count;
      const std::string_view Run = Pattern.substr(I, Count);
      switch (L) {
        case 'y':
          // One or two letters give the last two digits, so 2005 becomes "05"; longer runs give at
          // least four.
          if (Count <= 2)
            AppendNumber(Out, P.Year % 100, 2);
          else
            AppendNumber(Out, P.Year, 4);
          break;
        case 'm':
          // Month and day names are not available, so runs of three or more letters are refused
          // instead of printing a number.
          if (Count > 2) throw Unsupported(Run);
          AppendNumber(Out, AfterHour ? P.Minute : P.Month, static_cast<int>(Count));
          break;
        case 'd':
          if (Count > 2) throw Unsupported(Run);
          AppendNumber(Out, P.Day, static_cast<int>(Count));
          break;
        case 'h':
          AppendNumber(Out, P.Hour, Count >= 2 ? 2 : 1);
          break;
        case 'n':
          AppendNumber(Out, P.Minute, Count >= 2 ? 2 : 1);
          break;
        case 's':
          AppendNumber(Out, P.Second, Count >= 2 ? 2 : 1);
          break;
        case 'z':
          // For 7 ms, "z" and "zz" give "7", and "zzz" gives "007".
          AppendNumber(Out, P.MilliSecond, Count >= 3 ? 3 : 1);
          break;
      }
      // Separators and quoted text do not reach this line, so in "hh:mm" the m still means
      // minutes. Any other specifier ends the effect: in "hh:nn mm" the last pair is the month.
      AfterHour = L == 'h';
      I += Count;
      continue;
    }
    // These letters are refused instead of being copied, so a literal T between date and time has
    // to be quoted in the pattern.
    if (L == 'a' || L == 'c' || L == 't') throw Unsupported(Pattern.substr(I, 1));
    Out += C;  // separators and every other character are literal
    ++I;
  }
  return Out;
}
