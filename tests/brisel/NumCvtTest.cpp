// List counter texts in every list-style type.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "brisel/source/common/Brisel.NumCvt.h"

namespace {

using enum TBriselListStyleType;
// Checks counter texts from two sides. A table pins exact strings where a numbering grows by a
// letter, reaches its last value or gives way to decimal, with both ends of int32_t among its
// values. A sweep then compares each alphabetic text with the one before it, which covers the
// values between the table's rows.
constexpr int32_t Max = std::numeric_limits<int32_t>::max();
constexpr int32_t Min = std::numeric_limits<int32_t>::min();

// The alphabetic rows count in base 26 without a zero digit: 52 is 1 * 26 + 26, "az", and 703 is
// the first value with three letters. Greek does the same with 24 letters; 17 and 18 are U+03C1
// and U+03C3, so U+03C2 is left out. Zero and negative values have no letters or Roman numerals
// and come out as decimal, as do Roman values above 3999.
TEST(BriselNumCvt, FormatListCounter) {
  struct Row {
    int32_t Value;
    TBriselListStyleType Type;
    const char* Expected;
  } Rows[] = {
      {7, lstDecimal, "7"},
      {-12, lstDecimal, "-12"},
      {Min, lstDecimal, "-2147483648"},
      {7, lstDecimalLeadingZero, "07"},
      {0, lstDecimalLeadingZero, "00"},
      {10, lstDecimalLeadingZero, "10"},
      {-5, lstDecimalLeadingZero, "-5"},
      {1, lstLowerAlpha, "a"},
      {26, lstLowerAlpha, "z"},
      {27, lstLowerAlpha, "aa"},
      {28, lstLowerAlpha, "ab"},
      {52, lstLowerAlpha, "az"},
      {53, lstLowerAlpha, "ba"},
      {702, lstLowerAlpha, "zz"},
      {703, lstLowerAlpha, "aaa"},
      {18278, lstLowerLatin, "zzz"},
      {Max, lstLowerLatin, "fxshrxw"},
      {0, lstLowerAlpha, "0"},
      {-3, lstLowerAlpha, "-3"},
      {Min, lstUpperAlpha, "-2147483648"},
      {28, lstUpperAlpha, "AB"},
      {702, lstUpperLatin, "ZZ"},
      {1, lstLowerGreek, "\u03B1"},
      {17, lstLowerGreek, "\u03C1"},
      {18, lstLowerGreek, "\u03C3"},
      {24, lstLowerGreek, "\u03C9"},
      {25, lstLowerGreek, "\u03B1\u03B1"},
      {48, lstLowerGreek, "\u03B1\u03C9"},
      {0, lstLowerGreek, "0"},
      {1, lstLowerRoman, "i"},
      {4, lstLowerRoman, "iv"},
      {1994, lstLowerRoman, "mcmxciv"},
      {3999, lstLowerRoman, "mmmcmxcix"},
      {4000, lstLowerRoman, "4000"},
      {0, lstLowerRoman, "0"},
      {-1, lstLowerRoman, "-1"},
      {14, lstUpperRoman, "XIV"},
      {2444, lstUpperRoman, "MMCDXLIV"},
      {3888, lstUpperRoman, "MMMDCCCLXXXVIII"},
      {Max, lstUpperRoman, "2147483647"},
      // Types without a numbering of their own show decimal text.
      {5, lstNone, "5"},
      {5, lstDisc, "5"},
      {5, lstCircle, "5"},
      {5, lstSquare, "5"},
      {12, lstArmenian, "12"},
      {12, lstCjkIdeographic, "12"},
      {12, lstGeorgian, "12"},
      {-12, lstHebrew, "-12"},
      {3, lstHiragana, "3"},
      {3, lstHiraganaIroha, "3"},
      {3, lstKatakana, "3"},
      {3, lstKatakanaIroha, "3"},
      {3, static_cast<TBriselListStyleType>(21), "3"},
  };
  for (const Row& R : Rows)
    EXPECT_EQ(BriselFormatListCounter(R.Value, R.Type), R.Expected)
        << R.Value << " as type " << static_cast<int>(R.Type);
}

// Alphabetic counting is bijective: consecutive values give consecutive, distinct texts.
TEST(BriselNumCvt, AlphabeticCountingHasNoGapsOrRepeats) {
  std::string Prev = BriselToLatinLower(1);
  // A longer text counts as greater, and texts of equal length compare by letter: "z" to "aa"
  // passes by size, "az" to "ba" by order. As every step must grow, no text can return later.
  // 18278 is "zzz", so the range reaches into four letters.
  for (int32_t N = 2; N <= 20000; ++N) {
    const std::string S = BriselToLatinLower(N);
    ASSERT_TRUE(S.size() > Prev.size() || (S.size() == Prev.size() && S > Prev)) << N << ": " << Prev << " then " << S;
    Prev = S;
  }
  // 16384 is 24 * 676 + 6 * 26 + 4, the letters X, F and D.
  EXPECT_EQ(BriselToLatinUpper(16384), "XFD");
  // 600 is the last value with two Greek letters, 601 the first with three.
  EXPECT_EQ(BriselToGreekLower(24 * 24 + 24).size(), 4u) << "two letters of two bytes each";
  EXPECT_EQ(BriselToGreekLower(24 * 24 + 25), "\u03B1\u03B1\u03B1");
}

}  // namespace
