/*
 * Converts between bytes and hexadecimal text and decodes UTF-8 to UTF-16. HexToBytes depends on
 * HexDigit to raise for bad characters, whereas Utf8Decode replaces bad input and carries on.
 */
#include "varrow/crypto/Varrow.Crypto.Functions.h"

#include <stdexcept>

#include "base/Base.Exception.h"

std::string BytesToHexStr(std::span<const uint8_t> Bytes, std::string_view Separator) {
  if (Separator.size() != 1) throw std::invalid_argument("Hexadecimal separator must be one character");
  static constexpr char Alphabet[] = "0123456789ABCDEF";
  std::string Out;
  // Must precede the reservation, where 0 * 3 - 1 would wrap to a huge size.
  if (Bytes.empty()) return Out;
  Out.reserve(Bytes.size() * 3 - 1);
  for (size_t I = 0; I < Bytes.size(); ++I) {
    if (I > 0) Out += Separator[0];
    Out += Alphabet[Bytes[I] >> 4];
    Out += Alphabet[Bytes[I] & 15];
  }
  return Out;
}

int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  throw EConvertError(std::string("Invalid hexadecimal character: ") + C);
}

TBytes HexToBytes(std::string_view Text) {
  // Rounds up for an odd length: "ABC" gives the two bytes 0A BC.
  TBytes Out((Text.size() + 1) / 2);
  size_t Pos = 0;
  size_t Index = 0;
  if (Text.size() % 2 == 1) {
    Out[Index++] = static_cast<uint8_t>(HexDigit(Text[0]));
    Pos = 1;
  }
  for (; Pos < Text.size(); Pos += 2)
    Out[Index++] = static_cast<uint8_t>(HexDigit(Text[Pos]) << 4 | HexDigit(Text[Pos + 1]));
  return Out;
}

std::u16string Utf8Decode(std::string_view Text) {
  std::u16string Out;
  // Enough for the result: four bytes give at most two units, and a replacement consumes at least
  // one byte.
  Out.reserve(Text.size());
  size_t I = 0;
  const auto Byte = [&](size_t K) { return static_cast<uint8_t>(Text[K]); };
  while (I < Text.size()) {
    const uint8_t B0 = Byte(I);
    uint32_t Cp = 0xFFFD;
    size_t Len = 1;
    uint32_t Min = 0;
    if (B0 < 0x80) {
      Cp = B0;
    } else if (B0 >= 0xC2 && B0 <= 0xF4) {
      // Bytes 80 to C1 and above F4 cannot start a valid sequence and are replaced singly.
      Len = B0 < 0xE0 ? 2 : B0 < 0xF0 ? 3 : 4;
      // The smallest code point that needs this length; lower values are overlong forms.
      Min = Len == 2 ? 0x80 : Len == 3 ? 0x800 : 0x10000;
      uint32_t V = B0 & (0x7F >> Len);
      size_t K = 1;
      for (; K < Len && I + K < Text.size() && (Byte(I + K) & 0xC0) == 0x80; ++K)
        V = V << 6 | (Byte(I + K) & 0x3F);
      if (K == Len && V >= Min && V <= 0x10FFFF && (V < 0xD800 || V > 0xDFFF)) {
        Cp = V;
      } else {
        Cp = 0xFFFD;
        // E2 82 41 gives one U+FFFD and then "A". K is at least 1, so the loop advances.
        Len = K;  // resume at the first byte that did not continue the sequence
      }
    }
    I += Len;
    if (Cp >= 0x10000) {
      // U+1F600 leaves F600, split into D83D and DE00.
      Cp -= 0x10000;
      Out += static_cast<char16_t>(0xD800 + (Cp >> 10));
      Out += static_cast<char16_t>(0xDC00 + (Cp & 0x3FF));
    } else {
      Out += static_cast<char16_t>(Cp);
    }
  }
  return Out;
}
