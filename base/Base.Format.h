// Format: Pascal-compatible text formatting, the one formatter behind every translated and
// formatted text. Arguments are type-checked at run time: a directive whose argument is missing
// or of the wrong kind raises EConvertError, never undefined behaviour. Number text is
// locale-free ('.' decimal point, ',' thousands separator).
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

// One argument of Format. Integers keep whether they came from a type of at most 32 bits, so
// that "%u" and "%x" of a negative value show its two's complement at that width, as Pascal's
// Integer does (Format('%x', [-1]) is 'FFFFFFFF'; of an Int64 -1 it is sixteen F's).
// A string argument is a view: it must outlive the Format call (temporaries do).
class TFormatArg {
 public:
  enum class TKind : uint8_t { fkSigned, fkUnsigned, fkFloat, fkString, fkPointer };

  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  TFormatArg(T Value) noexcept : FNarrow(sizeof(T) <= 4) {
    if constexpr (std::is_signed_v<T>) {
      FKind = TKind::fkSigned;
      FSigned = Value;
    } else {
      FKind = TKind::fkUnsigned;
      FUnsigned = Value;
    }
  }
  TFormatArg(bool) = delete;  // Pascal's Format refuses Booleans; say what text you want
  TFormatArg(double Value) noexcept : FKind(TKind::fkFloat), FFloat(Value) {}
  TFormatArg(float Value) noexcept : FKind(TKind::fkFloat), FFloat(Value) {}
  TFormatArg(std::string_view Value) noexcept : FKind(TKind::fkString), FString(Value) {}
  TFormatArg(const std::string& Value) noexcept : FKind(TKind::fkString), FString(Value) {}
  // A null C string formats as an empty text, like a nil PChar.
  TFormatArg(const char* Value) noexcept
      : FKind(TKind::fkString), FString(Value ? std::string_view(Value) : std::string_view()) {}
  TFormatArg(const char& Value) noexcept : FKind(TKind::fkString), FString(&Value, 1) {}
  TFormatArg(const void* Value) noexcept : FKind(TKind::fkPointer), FPointer(Value) {}
  TFormatArg(std::nullptr_t) noexcept : FKind(TKind::fkPointer), FPointer(nullptr) {}

  TKind Kind() const noexcept { return FKind; }
  bool Narrow() const noexcept { return FNarrow; }
  int64_t AsSigned() const noexcept { return FSigned; }
  uint64_t AsUnsigned() const noexcept { return FUnsigned; }
  double AsFloat() const noexcept { return FFloat; }
  std::string_view AsString() const noexcept { return FString; }
  const void* AsPointer() const noexcept { return FPointer; }

 private:
  TKind FKind;
  bool FNarrow = false;
  union {
    int64_t FSigned;
    uint64_t FUnsigned;
    double FFloat;
    const void* FPointer;
  };
  std::string_view FString;
};

// Formats Fmt with Args. Directives: "%" [index ":"] ["-"] [width] ["." precision] type, where
// index, width and precision are decimal numbers or "*" (taken from the next argument, which must
// be an integer). "%%" is a percent sign. Types (upper or lower case):
//   d  signed decimal; precision = minimum digits, zero-filled after the sign
//   u  unsigned decimal; precision as for d
//   x  upper-case hexadecimal; precision as for d
//   s  text; precision = maximum characters (UTF-8 code points, never splitting one)
//   f  fixed, precision decimals (default 2)            1234.50
//   n  fixed with thousands separators (default 2)      1,234.50
//   m  currency: "$" before the number, "-" before that  -$1,234.50
//   e  scientific, precision significant digits (default 15), exponent sign and at least three
//      digits                                           1.00000000000000E+003
//   g  shortest of fixed and scientific with precision significant digits (default 15), trailing
//      zeros dropped; scientific when the value is below 0.00001 or has more integer digits
//      than the precision                               1234.5, 1E-006, 1E020
//   p  pointer as 16 upper-case hexadecimal digits
// Floats round half away from zero on their 17-digit decimal form (Pascal's FloatToText); NaN
// and infinities read NAN, INF, -INF. Width pads with blanks on the left, or on the right after
// "-"; a "0" in the width is part of the number, not a fill flag. An index picks the argument
// (0-based); a directive without one takes the argument after the one used last. Numbers in a
// directive above 2^31-1, a missing argument or one of the wrong kind raise EConvertError.
std::string Format(std::string_view Fmt, std::span<const TFormatArg> Args);
std::string Format(std::string_view Fmt, std::initializer_list<TFormatArg> Args);
