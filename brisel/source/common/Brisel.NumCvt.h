// List counter formatting: the text a list-item number or a CSS counter value shows in a
// list-style type (decimal, alphabetic, Greek, roman). Every function is pure and thread-safe;
// values a style cannot show (0 and negatives for the alphabets, outside 1..3999 for roman)
// come back as decimal text.
#pragma once

#include <cstdint>
#include <string>

// The index of a list-style-type keyword in the property's keyword list.
enum class TBriselListStyleType : uint8_t {
  lstNone = 0,
  lstCircle = 1,
  lstDisc = 2,
  lstSquare = 3,
  lstArmenian = 4,
  lstCjkIdeographic = 5,
  lstDecimal = 6,
  lstDecimalLeadingZero = 7,
  lstGeorgian = 8,
  lstHebrew = 9,
  lstHiragana = 10,
  lstHiraganaIroha = 11,
  lstKatakana = 12,
  lstKatakanaIroha = 13,
  lstLowerAlpha = 14,
  lstLowerGreek = 15,
  lstLowerLatin = 16,
  lstLowerRoman = 17,
  lstUpperAlpha = 18,
  lstUpperLatin = 19,
  lstUpperRoman = 20,
};

// The marker text of Value in Type. Bullets, none and the styles without a numbering of their
// own (Armenian, CJK, Georgian, Hebrew, the Japanese syllabaries) show the decimal text.
std::string BriselFormatListCounter(int32_t Value, TBriselListStyleType Type);
// a..z, aa.. (bijective base 26); 0 and below give the decimal text.
std::string BriselToLatinLower(int32_t Value);
std::string BriselToLatinUpper(int32_t Value);
// The 24 lower-case Greek letters alpha to omega (without final sigma), as UTF-8.
std::string BriselToGreekLower(int32_t Value);
// 1 to 3999 as roman numerals; other values give the decimal text.
std::string BriselToRomanLower(int32_t Value);
std::string BriselToRomanUpper(int32_t Value);
