/*
 * Turns list counter numbers into marker text. BriselFormatListCounter picks a converter by style;
 * the alphabetic ones share one digit generator and differ in how a symbol is appended, and the
 * roman ones share one greedy loop. Values a converter cannot express fall back to decimal, so a
 * number always yields some text.
 */
#include "brisel/source/common/Brisel.NumCvt.h"

#include <span>
#include <string_view>

#include "brisel/source/common/Brisel.Utf8.h"

namespace {

// Lower case first, so the upper-case letter of index r sits at 26 + r.
constexpr std::string_view LatinLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr uint32_t GreekLower[24] = {0x03B1, 0x03B2, 0x03B3, 0x03B4, 0x03B5, 0x03B6, 0x03B7, 0x03B8,
                                     0x03B9, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BE, 0x03BF, 0x03C0,
                                     0x03C1, 0x03C3, 0x03C4, 0x03C5, 0x03C6, 0x03C7, 0x03C8, 0x03C9};

struct TRomanDigit {
  int32_t Value;
  const char* Lower;
  const char* Upper;
};
// Must stay in descending order with the subtractive pairs as entries of their own: the greedy
// loop in ToRoman then needs no special case for 4 or 9.
constexpr TRomanDigit RomanDigits[13] = {
    {1000, "m", "M"}, {900, "cm", "CM"}, {500, "d", "D"}, {400, "cd", "CD"}, {100, "c", "C"},
    {90, "xc", "XC"}, {50, "l", "L"},    {40, "xl", "XL"}, {10, "x", "X"},   {9, "ix", "IX"},
    {5, "v", "V"},    {4, "iv", "IV"},   {1, "i", "I"}};

// The symbol indexes of Value (> 0) in bijective base K, most significant first.
template <typename TEmit>
void ForEachAlphaDigit(int32_t Value, uint32_t K, TEmit Emit) {
  // Digits come out least significant first and are emitted backwards. 32 entries suffice for any
  // positive int32_t as long as K is at least 2.
  uint32_t Digits[32];
  int32_t Count = 0;
  for (uint32_t N = static_cast<uint32_t>(Value); N > 0;) {
    // There is no zero digit, hence the N - 1. For 28 in base 26, R is 1 (b) and N becomes 1,
    // which gives 0 (a): "ab". For 26, R is 25 and N ends at 0: "z".
    const uint32_t R = (N - 1) % K;
    Digits[Count++] = R;
    N = (N - R) / K;
  }
  while (Count > 0) Emit(Digits[--Count]);
}

std::string ToMappedAlphaChar(int32_t Value, std::string_view Alphabet) {
  if (Value <= 0) return std::to_string(Value);
  std::string S;
  ForEachAlphaDigit(Value, static_cast<uint32_t>(Alphabet.size()), [&](uint32_t R) { S += Alphabet[R]; });
  return S;
}

// Separate from the char version because each Greek letter takes two bytes in UTF-8.
std::string ToMappedAlphaUnicode(int32_t Value, std::span<const uint32_t> Alphabet) {
  if (Value <= 0) return std::to_string(Value);
  std::string S;
  ForEachAlphaDigit(Value, static_cast<uint32_t>(Alphabet.size()), [&](uint32_t R) { AppendUtf8Char(S, Alphabet[R]); });
  return S;
}

std::string ToRoman(int32_t Value, bool Upper) {
  if (Value < 1 || Value > 3999) return std::to_string(Value);
  std::string S;
  // 1994 takes m (994 left), cm (94), xc (4), iv (0): "mcmxciv".
  for (const TRomanDigit& Digit : RomanDigits)
    for (; Value >= Digit.Value; Value -= Digit.Value) S += Upper ? Digit.Upper : Digit.Lower;
  return S;
}

}  // namespace

std::string BriselToLatinLower(int32_t Value) { return ToMappedAlphaChar(Value, LatinLetters.substr(0, 26)); }
std::string BriselToLatinUpper(int32_t Value) { return ToMappedAlphaChar(Value, LatinLetters.substr(26)); }
std::string BriselToGreekLower(int32_t Value) { return ToMappedAlphaUnicode(Value, GreekLower); }
std::string BriselToRomanLower(int32_t Value) { return ToRoman(Value, false); }
std::string BriselToRomanUpper(int32_t Value) { return ToRoman(Value, true); }

std::string BriselFormatListCounter(int32_t Value, TBriselListStyleType Type) {
  using enum TBriselListStyleType;
  switch (Type) {
    case lstDecimalLeadingZero: {
      std::string S = std::to_string(Value);
      // Only 0 to 9 are padded; "-5" already has two characters and stays as it is.
      return S.size() == 1 ? "0" + S : S;
    }
    case lstLowerAlpha:
    case lstLowerLatin:
      return BriselToLatinLower(Value);
    case lstUpperAlpha:
    case lstUpperLatin:
      return BriselToLatinUpper(Value);
    case lstLowerGreek:
      return BriselToGreekLower(Value);
    case lstLowerRoman:
      return BriselToRomanLower(Value);
    case lstUpperRoman:
      return BriselToRomanUpper(Value);
    default:
      return std::to_string(Value);
  }
}
