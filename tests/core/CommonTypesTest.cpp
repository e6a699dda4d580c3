/*
 * Table-driven checks of the conversions from measured values and enum values to grades, groups,
 * colours and display text. Most cases are rows of inputs with the expected result, run by one
 * loop that goes on after a mismatch, so the trace text is what tells which row failed. Tests
 * whose expected text depends on the language hold a scope object that switches the process-wide
 * language and puts it back at the end of the test, so that later tests are not affected.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "base/Base.Exception.h"
#include "core/Common.Lang.h"
#include "core/Common.Types.h"

namespace {

using enum TConnectionQuality;
using enum THostStatus;
using enum TStatusGroup;

// Selects a language of the process-wide translation service for one test, then restores it.
class TLanguageScope {
 public:
  // The member initialiser runs before the body, so the old language is saved before SetCurrLang
  // replaces it.
  explicit TLanguageScope(const std::string& Name) : FSaved(Lang().CurrLang()) { Lang().SetCurrLang(Name); }
  // Being a destructor, this also runs when a test returns early from a fatal assertion or is left
  // by an exception.
  ~TLanguageScope() { Lang().SetCurrLang(FSaved); }

 private:
  // A copy of its own, so switching the language cannot change the saved name.
  std::string FSaved;
};

// Every ordered comparison with NaN is false, so a NaN loss meets no limit of the form "loss is at
// least x".
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Most rows vary one input: the latency rows keep the loss at 0, and the loss rows keep a latency
// of 10, which is excellent by itself because it is below half of 50. The worse of the two grades
// is expected.
TEST(ClassifyQuality, ThresholdsAndLoss) {
  struct TRow {
    int32_t Latency;
    // In percent: 0.5 means half a percent, not half of the packets.
    double Loss;
    // Upper limits of their grades, each inclusive, in the unit of Latency. The excellent grade
    // ends at half of Good: for 75 that is 37.5, and rounding it up to 38 would break the row that
    // expects 38 to be good.
    int32_t Good, Fair, Poor;
    TConnectionQuality Expected;
    const char* Why;
  } const Rows[] = {
      {-1, 0, 50, 200, 500, cqBad, "no reply is always bad"},
      {-1000, 0, 50, 200, 500, cqBad, "any negative latency"},
      {0, 0, 50, 200, 500, cqExcellent, "zero latency"},
      {25, 0, 50, 200, 500, cqExcellent, "exactly half the good limit"},
      {26, 0, 50, 200, 500, cqGood, "above half the good limit"},
      {50, 0, 50, 200, 500, cqGood, "exactly the good limit"},
      {51, 0, 50, 200, 500, cqFair, "above the good limit"},
      {200, 0, 50, 200, 500, cqFair, "exactly the fair limit"},
      {201, 0, 50, 200, 500, cqPoor, "above the fair limit"},
      {500, 0, 50, 200, 500, cqPoor, "exactly the poor limit"},
      {501, 0, 50, 200, 500, cqBad, "above the poor limit"},
      {37, 0, 75, 200, 500, cqExcellent, "half of 75 is 37.5: 37 is below it"},
      {38, 0, 75, 200, 500, cqGood, "38 is above 37.5"},
      {10, 0.1, 50, 200, 500, cqGood, "any loss above 0 is at best good"},
      {10, 0.49, 50, 200, 500, cqGood, "just under the fair loss"},
      {10, 0.5, 50, 200, 500, cqFair, "0.5 % loss is fair"},
      {10, 1.99, 50, 200, 500, cqFair, "just under the poor loss"},
      {10, 2.0, 50, 200, 500, cqPoor, "2 % loss is poor"},
      {10, 4.99, 50, 200, 500, cqPoor, "just under the bad loss"},
      {10, 5.0, 50, 200, 500, cqBad, "5 % loss is bad"},
      {10, 100.0, 50, 200, 500, cqBad, "all lost"},
      {10, -1.0, 50, 200, 500, cqExcellent, "a negative loss counts as none"},
      {10, NaN, 50, 200, 500, cqExcellent, "a NaN loss takes no part"},
      {60, NaN, 50, 200, 500, cqFair, "a NaN loss leaves the latency rules"},
      {-1, NaN, 50, 200, 500, cqBad, "NaN loss and no reply"},
      {1, 0, 1, 2, 3, cqGood, "half of a good limit of 1 is 0.5"},
      {0, 0, 0, 0, 0, cqExcellent, "zero limits and zero latency"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    EXPECT_EQ(ClassifyQuality(Row.Latency, Row.Loss, Row.Good, Row.Fair, Row.Poor), Row.Expected);
  }
}

TEST(QualityToLevel, BarsPerGrade) {
  EXPECT_EQ(QualityToLevel(cqExcellent), 5);
  EXPECT_EQ(QualityToLevel(cqGood), 4);
  EXPECT_EQ(QualityToLevel(cqFair), 3);
  EXPECT_EQ(QualityToLevel(cqPoor), 2);
  EXPECT_EQ(QualityToLevel(cqBad), 1);
  // A value outside the named grades must still give a level, and it gets the lowest one.
  EXPECT_EQ(QualityToLevel(static_cast<TConnectionQuality>(9)), 1);
}

TEST(StatusGroupOf, PausedWinsAndUnknownIsAll) {
  struct TRow {
    THostStatus Status;
    bool Paused;
    TStatusGroup Expected;
  } const Rows[] = {
      {hsUnknown, false, sgAll},      {hsOnline, false, sgOnline},   {hsDegraded, false, sgDegraded},
      {hsOffline, false, sgOffline},  {hsUnknown, true, sgPaused},   {hsOnline, true, sgPaused},
      {hsDegraded, true, sgPaused},   {hsOffline, true, sgPaused},
      {static_cast<THostStatus>(7), false, sgAll},
  };
  for (const TRow& Row : Rows) {
    // Packs both inputs into one number: offline and paused gives 3 * 10 + 1 = 31, status 7
    // without pause gives 70.
    SCOPED_TRACE(static_cast<int>(Row.Status) * 10 + Row.Paused);
    EXPECT_EQ(StatusGroupOf(Row.Status, Row.Paused), Row.Expected);
  }
}

// Pins the numbers behind the names, because TStatusCounts uses a group's number as its array
// index; reordering the groups would move counts to other slots.
TEST(StatusTypes, DesignValues) {
  EXPECT_EQ(static_cast<int>(hsUnknown), 0);
  EXPECT_EQ(static_cast<int>(hsOffline), 3);
  EXPECT_EQ(static_cast<int>(sgPaused), 4);
  EXPECT_EQ(static_cast<int>(cqBad), 4);
  EXPECT_EQ(sizeof(THostStatus), 1u);
  TStatusCounts Counts;
  Counts[sgAll] = 3;
  Counts[sgPaused] = 1;
  EXPECT_EQ(Counts.Counts[0], 3);
  EXPECT_EQ(Counts.Counts[4], 1);
  // This slot was never written, so a fresh TStatusCounts has to start with zeros.
  EXPECT_EQ(Counts[sgOnline], 0);
}

TEST(HostStatusToColor, ColoursAndTheirHtml) {
  struct TRow {
    THostStatus Status;
    // Blue is in the high byte and red in the low one: 0x1EBE63 has red 63, green BE and blue 1E,
    // hence "#63BE1E". The grey rows read the same in both orders, so only the others notice
    // swapped bytes.
    TColor Color;
    const char* Html;
  } const Rows[] = {
      {hsOnline, 0x1EBE63, "#63BE1E"},
      {hsDegraded, 0x1AC6FF, "#FFC61A"},
      {hsOffline, 0x2953E7, "#E75329"},
      {hsUnknown, 0x8C8C8C, "#8C8C8C"},
      {static_cast<THostStatus>(200), 0x8C8C8C, "#8C8C8C"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Html);
    EXPECT_EQ(HostStatusToColor(Row.Status), Row.Color);
    EXPECT_EQ(ColorToHtml(HostStatusToColor(Row.Status)), Row.Html);
  }
}

// The three pure colours each place one byte, and 0x010203 becoming "#030201" shows that small
// bytes keep their leading zero.
TEST(ColorToHtml, RedIsTheLowestByte) {
  struct TRow {
    TColor Color;
    const char* Html;
  } const Rows[] = {
      {0x000000, "#000000"},
      {0x0000FF, "#FF0000"},
      {0x00FF00, "#00FF00"},
      {0xFF0000, "#0000FF"},
      {0x1AC6FF, "#FFC61A"},
      {0x010203, "#030201"},
      {static_cast<TColor>(0xFF123456u), "#563412"},  // the highest byte is ignored
      {static_cast<TColor>(0x80000005u), "#050000"},  // a system colour code is not resolved
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Html);
    EXPECT_EQ(ColorToHtml(Row.Color), Row.Html);
  }
}

// Below 1000 the value is shown in whole milliseconds, from 1000 on in seconds with one decimal:
// 1049 gives 1.0 and 1050 gives 1.1. The largest int32_t is there because rounding by adding 50 in
// 32 bits would overflow.
TEST(FormatLatency, MillisecondsSecondsAndNoReply) {
  const TLanguageScope English("English");
  struct TRow {
    int32_t Latency;
    const char* Expected;
  } const Rows[] = {
      {-1, "\xE2\x80\x94"},  {-500, "\xE2\x80\x94"}, {0, "0 ms"},           {1, "1 ms"},
      {999, "999 ms"},       {1000, "1.0 s"},        {1049, "1.0 s"},       {1050, "1.1 s"},
      {1500, "1.5 s"},       {12345, "12.3 s"},      {2147483647, "2147483.6 s"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Latency);
    EXPECT_EQ(FormatLatency(Row.Latency), Row.Expected);
  }
}

// Only the unit changes with the language: the decimal separator stays a point, and the text for
// no reply is the same as in English.
TEST(FormatLatency, TextsAreTranslated) {
  const TLanguageScope Russian("Russian");
  EXPECT_EQ(FormatLatency(999), "999 мс");
  EXPECT_EQ(FormatLatency(1500), "1.5 с");
  EXPECT_EQ(FormatLatency(-1), "\xE2\x80\x94");
}

// Only a loss equal to zero, -0.0 included, shows "0%", so a tiny loss is not displayed as none.
// From 1 on, halves round up: 2.5 must give 3, where rounding to the even neighbour would give 2.
TEST(FormatPacketLoss, Buckets) {
  struct TRow {
    double Loss;
    const char* Expected;
  } const Rows[] = {
      {0.0, "0%"},    {-0.0, "0%"},   {0.0001, "<1%"}, {0.4, "<1%"},   {0.999, "<1%"},
      {-1.0, "<1%"},  {1.0, "1%"},    {1.4, "1%"},     {1.5, "2%"},    {2.5, "3%"},
      {33.3333, "33%"}, {99.5, "100%"}, {100.0, "100%"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Loss);
    EXPECT_EQ(FormatPacketLoss(Row.Loss), Row.Expected);
  }
}

TEST(FormatDayMonth, EveryMonthAndTheDayBoundaries) {
  const TLanguageScope English("English");
  struct TRow {
    // Days since 1899-12-30, with the time of day as the fraction. The fraction counts forward
    // even for negative values: -1.25 is 06:00 on day -1, 29 Dec, while rounding down would give
    // day -2, 28 Dec.
    TDateTime Value;
    const char* Expected;
    const char* Why;
  } const Rows[] = {
      {45306.0, "15 Jan", "2024-01-15"},
      {45351.5, "29 Feb", "leap day at noon"},
      {45352.0, "1 Mar", "the day after the leap day"},
      {45046.99, "30 Apr", "late evening"},
      {45778.0, "1 May", "2025-05-01"},
      {45838.0, "30 Jun", "2025-06-30"},
      {45842.25, "4 Jul", "2025-07-04 06:00"},
      {45900.0, "31 Aug", "2025-08-31"},
      {45909.0, "9 Sep", "2025-09-09"},
      {45940.0, "10 Oct", "2025-10-10"},
      {45972.0, "11 Nov", "2025-11-11"},
      {46022.0, "31 Dec", "2025-12-31"},
      {46022.0 + 86399999.6 / 86400000.0, "1 Jan", "a hair before midnight rounds to the next day"},
      {61.0, "1 Mar", "1900-03-01"},
      {0.0, "30 Dec", "the epoch, 1899-12-30"},
      {-1.25, "29 Dec", "before the epoch the fraction counts forward"},
      {-693593.0, "1 Jan", "0001-01-01"},
      {2958465.5, "31 Dec", "9999-12-31"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    EXPECT_EQ(FormatDayMonth(Row.Value), Row.Expected);
  }
  // The finite values lie just outside the accepted days -693593 to 2958465, or far beyond them.
  // Converting NaN, infinity or 1e300 to an integer is undefined in C++, so the range has to be
  // checked before any such conversion.
  for (const TDateTime Bad : {NaN, std::numeric_limits<double>::infinity(), -693594.0, 2958466.0, 1e300}) {
    SCOPED_TRACE(Bad);
    EXPECT_THROW(FormatDayMonth(Bad), EConvertError);
  }
}

TEST(FormatDayMonth, MonthTextsAreTranslated) {
  const TLanguageScope Russian("Russian");
  EXPECT_EQ(FormatDayMonth(45306.0), "15 янв");
  EXPECT_EQ(FormatDayMonth(46022.0), "31 дек");
}

}  // namespace
