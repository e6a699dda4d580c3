/*
 * Checks date-times held as a double that counts days from 30 December 1899, with the time of day
 * as the fraction. Before that day the sign belongs to the day alone and the fraction still counts
 * forward, so the tests for encoding, decoding, period starts, increments, spans and formatting
 * all include values there. Many tests walk a table: they build a value, decode it and compare
 * calendar parts, with the row's reason in the failure trace. Input outside the calendar or
 * outside years 1 to 9999 is refused with EConvertError, or with false from TryEncodeDateTime.
 */
#include <gtest/gtest.h>

#include <time.h>

#include <cmath>
#include <limits>

#include "base/Base.DateTime.h"
#include "base/Base.Exception.h"

namespace {

struct TDateRow {
  int Year, Month, Day;
  // Whole days only, which a double holds exactly, so the comparison needs no tolerance.
  double Expected;
  const char* Why;
};

TEST(DateTime, EncodeDateGivesDaysSince18991230) {
  const TDateRow Rows[] = {
      {1899, 12, 30, 0, "the zero day"},
      {1899, 12, 31, 1, "one day after"},
      {1899, 12, 29, -1, "one day before is negative"},
      {1900, 3, 1, 61, "1900 is not a leap year"},
      {2000, 2, 29, 36585, "2000 is a leap year (divisible by 400)"},
      {2024, 2, 29, 45351, "2024 is a leap year"},
      {2024, 3, 7, 45358, "an ordinary date"},
      {1970, 1, 1, 25569, "the Unix epoch"},
      {1600, 2, 29, -109512, "a leap day long before the zero day"},
      {1, 1, 1, -693593, "the first supported day"},
      {9999, 12, 31, 2958465, "the last supported day"},
  };
  for (const TDateRow& R : Rows) {
    SCOPED_TRACE(R.Why);
    EXPECT_EQ(EncodeDate(R.Year, R.Month, R.Day), R.Expected);
    // Decoding starts from the table's number and not from the result of EncodeDate, so matching
    // mistakes in the two functions cannot cancel out.
    int Y = 0, M = 0, D = 0;
    DecodeDate(R.Expected, Y, M, D);
    EXPECT_EQ(Y, R.Year);
    EXPECT_EQ(M, R.Month);
    EXPECT_EQ(D, R.Day);
  }
}

// A field out of range is refused, not carried over: 31 April does not turn into 1 May, and 24:00
// does not turn into the next midnight.
TEST(DateTime, DatesAndTimesThatDoNotExistAreRefused) {
  struct TRow {
    int Year, Month, Day, Hour, Minute, Second, MilliSecond;
    const char* Why;
  };
  const TRow Rows[] = {
      {2023, 2, 29, 0, 0, 0, 0, "29 February of a common year"},
      {1900, 2, 29, 0, 0, 0, 0, "1900 is divisible by 100 but not 400"},
      {2024, 4, 31, 0, 0, 0, 0, "31 April"},
      {2024, 13, 1, 0, 0, 0, 0, "month 13"},
      {2024, 0, 1, 0, 0, 0, 0, "month 0"},
      {2024, 1, 0, 0, 0, 0, 0, "day 0"},
      {0, 1, 1, 0, 0, 0, 0, "year 0"},
      {10000, 1, 1, 0, 0, 0, 0, "year 10000"},
      {2024, 1, 1, 24, 0, 0, 0, "hour 24"},
      {2024, 1, 1, 0, 60, 0, 0, "minute 60"},
      {2024, 1, 1, 0, 0, 60, 0, "second 60"},
      {2024, 1, 1, 0, 0, 0, 1000, "millisecond 1000"},
      {2024, 1, 1, -1, 0, 0, 0, "negative hour"},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Why);
    // A recognisable value that shows whether a failed call wrote to its output.
    TDateTime Out = 12345;
    EXPECT_FALSE(TryEncodeDateTime(R.Year, R.Month, R.Day, R.Hour, R.Minute, R.Second,
                                   R.MilliSecond, Out));
    EXPECT_EQ(Out, 12345) << "a failed encode leaves the output untouched";
    EXPECT_THROW(EncodeDateTime(R.Year, R.Month, R.Day, R.Hour, R.Minute, R.Second, R.MilliSecond),
                 EConvertError);
  }
  // EXPECT_THROW sees only the type, so the text needs a catch. FAIL leaves the test if nothing
  // was thrown.
  try {
    EncodeDate(2024, 2, 30);
    FAIL() << "no exception";
  } catch (const EConvertError& E) {
    EXPECT_STREQ(E.what(), "invalid date: year 2024, month 2, day 30");
  }
}

// The whole part, cut towards zero, gives the day and the size of the fraction gives the time. For
// -2.75 that is day -2, 28 December, at 0.75 of a day, 18:00; rounding down to -3 would land on
// the 27th. It also means that -0.25 and 0.25 name the same moment.
TEST(DateTime, DecodeHandlesNegativeAndFractionalValues) {
  struct TRow {
    double Value;
    TDateTimeParts Expected;
    const char* Why;
  };
  const TRow Rows[] = {
      {0.5, {1899, 12, 30, 12, 0, 0, 0}, "noon of the zero day"},
      {-1.25, {1899, 12, 29, 6, 0, 0, 0}, "before the zero day the fraction still counts forward"},
      {-0.25, {1899, 12, 30, 6, 0, 0, 0}, "between -1 and 0 the day is the zero day"},
      {-2.75, {1899, 12, 28, 18, 0, 0, 0}, "two days before, evening"},
      {45358.0 + (14 * 60 + 5) / 1440.0, {2024, 3, 7, 14, 5, 0, 0}, "14:05"},
      {45358.0 + 86399999.0 / 86400000.0, {2024, 3, 7, 23, 59, 59, 999}, "the last millisecond"},
      {45358.99999999999, {2024, 3, 8, 0, 0, 0, 0}, "a hair before midnight rounds to the next day"},
      {-1.99999999999, {1899, 12, 30, 0, 0, 0, 0}, "the same on the negative side: next day"},
      {36585.0 + 1.5 / 86400.0, {2000, 2, 29, 0, 0, 1, 500}, "fractional seconds of a leap day"},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Why);
    // Rounding to a millisecond must happen before the value is split into day and time.
    // 45358.99999999999 is about 0.0009 ms short of midnight, so the carry has to reach the date
    // and give 8 March 00:00, not an hour of 24 on the 7th.
    const TDateTimeParts P = DecodeDateTime(R.Value);
    EXPECT_EQ(P.Year, R.Expected.Year);
    EXPECT_EQ(P.Month, R.Expected.Month);
    EXPECT_EQ(P.Day, R.Expected.Day);
    EXPECT_EQ(P.Hour, R.Expected.Hour);
    EXPECT_EQ(P.Minute, R.Expected.Minute);
    EXPECT_EQ(P.Second, R.Expected.Second);
    EXPECT_EQ(P.MilliSecond, R.Expected.MilliSecond);
  }
}

// For a negative day the time is taken away: day -1 at 06:00 is -1 - 0.25 = -1.25. Adding it would
// give -0.75, which reads as 18:00 on the zero day. The times used here are quarters and halves of
// a day, exact in binary, so plain equality holds.
TEST(DateTime, EncodeBeforeTheZeroDaySubtractsTheTime) {
  EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
  EXPECT_EQ(EncodeDateTime(1600, 2, 29, 12, 0, 0, 0), -109512.5);
  EXPECT_EQ(EncodeDateTime(1899, 12, 30, 18, 0, 0, 0), 0.75);
  EXPECT_EQ(EncodeTime(6, 0, 0, 0), 0.25);
}

TEST(DateTime, EveryMillisecondPatternRoundTrips) {
  // Days around the zero day and around leap days, each at several times of day.
  const int Days[][3] = {{1899, 12, 28}, {1899, 12, 29}, {1899, 12, 30}, {1899, 12, 31},
                         {1900, 2, 28},  {1900, 3, 1},   {2000, 2, 29},  {2024, 2, 29},
                         {2023, 12, 31}, {1, 1, 1},      {9999, 12, 31}, {1600, 2, 29}};
  const int Times[][4] = {{0, 0, 0, 0},    {0, 0, 0, 1},   {11, 59, 59, 999}, {12, 0, 0, 0},
                          {23, 59, 59, 999}, {13, 37, 1, 42}, {6, 0, 0, 0}};
  // 12 days by 7 times gives 84 combinations.
  for (const auto& D : Days) {
    for (const auto& T : Times) {
      const TDateTimeParts Want{D[0], D[1], D[2], T[0], T[1], T[2], T[3]};
      SCOPED_TRACE(::testing::Message() << D[0] << "-" << D[1] << "-" << D[2] << " " << T[0]
                                        << ":" << T[1] << ":" << T[2] << "." << T[3]);
      // A millisecond is about 1.2e-8 of a day, while doubles near day 2958465 lie about 4.7e-10
      // apart. Even in year 9999 the nearest millisecond can therefore be recovered exactly,
      // though the encoded fraction itself is seldom exact.
      const TDateTime V = EncodeDateTime(D[0], D[1], D[2], T[0], T[1], T[2], T[3]);
      EXPECT_EQ(DecodeDateTime(V), Want);
    }
  }
}

// The start of a period is the earlier moment, which before the zero day is the larger number. 29
// December 1899 18:30:15 is about -1.771 and its day starts at -1.0; a plain floor would give -2,
// the day before.
TEST(DateTime, StartOfPeriod) {
  struct TRow {
    TDateTimeParts Value;
    TDateTimeParts Day, Hour, Minute;
    const char* Why;
  };
  const TRow Rows[] = {
      {{2024, 3, 7, 14, 5, 59, 999},
       {2024, 3, 7, 0, 0, 0, 0},
       {2024, 3, 7, 14, 0, 0, 0},
       {2024, 3, 7, 14, 5, 0, 0},
       "an ordinary afternoon"},
      {{2024, 3, 7, 0, 0, 0, 0},
       {2024, 3, 7, 0, 0, 0, 0},
       {2024, 3, 7, 0, 0, 0, 0},
       {2024, 3, 7, 0, 0, 0, 0},
       "midnight is its own start"},
      {{1899, 12, 29, 18, 30, 15, 0},
       {1899, 12, 29, 0, 0, 0, 0},
       {1899, 12, 29, 18, 0, 0, 0},
       {1899, 12, 29, 18, 30, 0, 0},
       "a negative date-time: the start is earlier, not nearer to zero"},
      {{1899, 12, 30, 0, 0, 30, 0},
       {1899, 12, 30, 0, 0, 0, 0},
       {1899, 12, 30, 0, 0, 0, 0},
       {1899, 12, 30, 0, 0, 0, 0},
       "just after the zero day's midnight"},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Why);
    const auto& V = R.Value;
    const TDateTime X = EncodeDateTime(V.Year, V.Month, V.Day, V.Hour, V.Minute, V.Second,
                                       V.MilliSecond);
    EXPECT_EQ(DecodeDateTime(StartOfTheDay(X)), R.Day);
    EXPECT_EQ(DecodeDateTime(StartOfTheHour(X)), R.Hour);
    EXPECT_EQ(DecodeDateTime(StartOfTheMinute(X)), R.Minute);
  }
  // A value that rounds to the next midnight starts the next day.
  EXPECT_EQ(StartOfTheDay(45358.99999999999), 45359.0);
}

TEST(DateTime, IncrementsCrossMidnightAndTheZeroDay) {
  struct TRow {
    // Computed while the table is being built, so an exception from an increment ends the test
    // before a row is compared.
    TDateTime Got;
    TDateTimeParts Expected;
    const char* Why;
  };
  // This is about -1.9993. Adding 1/1440 to the raw number would give about -1.9986, which reads
  // as 23:58, one minute back instead of forward. The increments therefore have to work on elapsed
  // time and convert back.
  const TDateTime LastMinuteBeforeZero = EncodeDateTime(1899, 12, 29, 23, 59, 0, 0);
  const TDateTime NewYearsEve = EncodeDateTime(2023, 12, 31, 23, 30, 0, 0);
  const TRow Rows[] = {
      {IncMinute(LastMinuteBeforeZero, 1), {1899, 12, 30, 0, 0, 0, 0}, "into the zero day"},
      {IncMinute(LastMinuteBeforeZero, 2), {1899, 12, 30, 0, 1, 0, 0}, "past it"},
      {IncHour(EncodeDateTime(1899, 12, 30, 1, 0, 0, 0), -2), {1899, 12, 29, 23, 0, 0, 0},
       "backwards across the zero day"},
      {IncMinute(NewYearsEve, 45), {2024, 1, 1, 0, 15, 0, 0}, "into a new year"},
      {IncDay(EncodeDate(2024, 2, 28), 1), {2024, 2, 29, 0, 0, 0, 0}, "onto a leap day"},
      {IncDay(EncodeDate(2023, 2, 28), 1), {2023, 3, 1, 0, 0, 0, 0}, "no leap day in 2023"},
      {IncSecond(NewYearsEve, -1800), {2023, 12, 31, 23, 0, 0, 0}, "negative seconds"},
      {IncMilliSecond(EncodeDateTime(2024, 3, 7, 23, 59, 59, 999), 1), {2024, 3, 8, 0, 0, 0, 0},
       "one millisecond to midnight"},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Why);
    EXPECT_EQ(DecodeDateTime(R.Got), R.Expected);
  }
  // Both ends of the range hold for results as well as for input: a step of one day past either
  // end raises.
  EXPECT_THROW(IncDay(EncodeDate(9999, 12, 31), 1), EConvertError);
  EXPECT_THROW(IncDay(EncodeDate(1, 1, 1), -1), EConvertError);
  // The largest possible amount must end in the same exception and not in a wrapped sum that looks
  // like a valid date.
  EXPECT_THROW(IncMilliSecond(0, std::numeric_limits<int64_t>::max()), EConvertError);
}

TEST(DateTime, SpansBetweenAreWholeUnitsEitherWay) {
  // A and B are one millisecond short of a day apart. Incomplete units are cut, not rounded, so
  // this is 0 days but 23 hours, and swapping the arguments changes neither size nor sign.
  const TDateTime A = EncodeDateTime(2024, 3, 7, 10, 0, 0, 0);
  const TDateTime B = EncodeDateTime(2024, 3, 8, 9, 59, 59, 999);
  EXPECT_EQ(DaysBetween(A, B), 0);
  EXPECT_EQ(DaysBetween(B, A), 0);
  EXPECT_EQ(HoursBetween(A, B), 23);
  EXPECT_EQ(MinutesBetween(B, A), 23 * 60 + 59);
  EXPECT_EQ(SecondsBetween(A, B), 86399);
  EXPECT_EQ(MilliSecondsBetween(A, B), 86399999);
  // Across the zero day the raw difference misleads: -1.75 and 0.25 are 2 apart but 12 hours.
  EXPECT_EQ(HoursBetween(-1.75, 0.25), 12);
  // The later date comes first, and the span includes the leap day: 28 February to 7 March 2024 is
  // 8 days.
  EXPECT_EQ(DaysBetween(EncodeDate(2024, 3, 7), EncodeDate(2024, 2, 28)), 8);
}

TEST(DateTime, FormatPatterns) {
  // Day, month, hour, minute and second are single digits and all differ, so padding and mixed-up
  // fields show in the output.
  const TDateTime T = EncodeDateTime(2024, 3, 7, 9, 5, 3, 42);
  struct TRow {
    const char* Pattern;
    const char* Expected;
  };
  // mm is the month unless it follows the hour: "hh:mm" gives 09:05, while "mm" alone gives 03.
  // Letters match in either case, quoted text is copied without its quotes, and characters that
  // are no pattern letters, such as the 00 in "hh:00", stand for themselves.
  const TRow Rows[] = {
      {"yyyy-mm-dd hh:nn:ss", "2024-03-07 09:05:03"},
      {"hh:nn:ss", "09:05:03"},
      {"hh:nn", "09:05"},
      {"hh:00", "09:00"},
      {"dd/mm", "07/03"},
      {"d/m/yy", "7/3/24"},
      {"h:n:s.zzz", "9:5:3.042"},
      {"h:n:s.z", "9:5:3.42"},
      {"hh:mm", "09:05"},
      {"mm", "03"},
      {"YYYY-MM-DD HH:NN:SS", "2024-03-07 09:05:03"},
      {"yyyy'T'hh", "2024T09"},
      {"\"at\" hh", "at 09"},
      {"[hh]", "[09]"},
      {"", ""},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Pattern);
    EXPECT_EQ(FormatDateTime(R.Pattern, T), R.Expected);
  }
  // The year is filled up to four digits, and a negative value follows the same day and fraction
  // rule as in decoding.
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", EncodeDateTime(1, 1, 1, 0, 0, 0, 0)),
            "0001-01-01 00:00:00");
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", -1.25), "1899-12-29 06:00:00");
  // Patterns for names, for am/pm and for preset formats raise instead of being copied as text,
  // and so does a quote left open.
  for (const char* Bad : {"ddd", "mmm", "hh:nn am/pm", "c", "t", "'open"}) {
    SCOPED_TRACE(Bad);
    EXPECT_THROW(FormatDateTime(Bad, T), EConvertError);
  }
}

TEST(DateTime, ValuesOutsideTheRangeAreRefused) {
  // NaN compares false with everything, so a check that only asks whether a value is too small or
  // too large would let it through. The huge values must be refused before a conversion to an
  // integer, which could not hold them.
  for (double Bad : {std::nan(""), std::numeric_limits<double>::infinity(), -1e300, 1e18,
                     MinDateTime - 1.0, MaxDateTime + 1.0}) {
    SCOPED_TRACE(Bad);
    EXPECT_THROW(DecodeDateTime(Bad), EConvertError);
    EXPECT_THROW(FormatDateTime("hh", Bad), EConvertError);
  }
  // The upper limit is the last millisecond of its day, not that day's midnight.
  EXPECT_EQ(DecodeDateTime(MaxDateTime), (TDateTimeParts{9999, 12, 31, 23, 59, 59, 999}));
  EXPECT_EQ(DecodeDateTime(MinDateTime), (TDateTimeParts{1, 1, 1, 0, 0, 0, 0}));
}

TEST(DateTime, NowIsTheLocalWallClock) {
  // Gives the local time cut to the whole second. tm counts years from 1900 and months from 0,
  // hence the two corrections.
  const auto LocalNow = [](time_t Seconds) {
    tm L{};
    localtime_r(&Seconds, &L);
    return EncodeDateTime(L.tm_year + 1900, L.tm_mon + 1, L.tm_mday, L.tm_hour, L.tm_min,
                          L.tm_sec, 0);
  };
  // time() reads the coarse clock, which can still show the last second while the precise clock
  // Now() reads has passed into the next: the bounds come from the precise clock too.
  const auto Seconds = [] {
    timespec T{};
    clock_gettime(CLOCK_REALTIME, &T);
    return T.tv_sec;
  };
  // Now() has to be read between the two clock readings, or they would not enclose it.
  const time_t Before = Seconds();
  const TDateTime N = Now();
  const time_t After = Seconds();
  EXPECT_GE(N, LocalNow(Before));
  // The upper bound is a full second later and exclusive, because Now() may carry a fraction of a
  // second that LocalNow drops. Raw numbers can be compared here since after the zero day a later
  // time is a larger value.
  EXPECT_LT(N, LocalNow(After) + OneSecond);
  EXPECT_EQ(Date(), std::floor(Date()));
  EXPECT_LT(Time(), 1.0);
}

}  // namespace
