/*
 * Expands a format string with tagged arguments into text. Format wraps its inputs in a
 * short-lived TFormatter, whose Run copies literal text and hands over at a percent sign to
 * Directive, which parses index, width and precision, fetches the argument and pads what Convert
 * returns. Parse position and argument position are shared state that moves forward as directives
 * are read, so the order of the reads decides which argument goes where. Floats take a separate
 * path: ToDecimal makes a digit string, TDecimal rounds it as text, and FormatFloat lays it out,
 * so no binary arithmetic happens after the first conversion.
 */
#include "base/Base.Format.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/Base.Exception.h"

namespace {

constexpr char CThousandSeparator = ',';
constexpr char CDecimalSeparator = '.';
// Directive measures number text in bytes, so a currency text with multi-byte characters would
// upset the padding of "%m".
constexpr std::string_view CCurrencyString = "$";
constexpr int CDefaultFixedDecimals = 2;
constexpr int CDefaultSignificantDigits = 15;
// FloatToText works on at most 18 digits; a double carries 17 significant ones.
constexpr int CMaxDecimals = 18;
constexpr int CMaxSignificant = 18;
constexpr int CSourceDigits = 17;

[[noreturn]] void RaiseInvalid(std::string_view Fmt) {
  throw EConvertError("Format '" + std::string(Fmt) + "' invalid or incompatible with argument");
}

[[noreturn]] void RaiseMissing(std::string_view Fmt) {
  throw EConvertError("No argument for format '" + std::string(Fmt) + "'");
}

// A finite double as decimal digits: value = 0.Digits x 10^Point, Digits without leading zeros
// (empty for zero). Rounding drops digits and may carry into a new leading one.
struct TDecimal {
  bool Negative = false;
  std::string Digits;
  int Point = 0;

  char DigitAt(int Index) const {
    // Positions outside the stored digits read as '0', which lets callers print leading and
    // trailing zeros without bounds checks.
    return Index >= 0 && Index < static_cast<int>(Digits.size()) ? Digits[Index] : '0';
  }
  bool IsZero() const { return Digits.empty(); }

  // Keeps Count significant digits, rounding half away from zero.
  void RoundTo(int Count) {
    if (Count >= static_cast<int>(Digits.size())) return;
    // The value is below a tenth of the last place kept, so it cannot round up: 0.0004 at two
    // decimals gives Count -1 and becomes zero.
    if (Count < 0) {
      Digits.clear();
      return;
    }
    // Count may be 0 here, where the first digit alone decides: 0.006 at two decimals has Digits
    // "6" and Point -2, and ends as "1" with Point -1, which is 0.01.
    const bool Up = Digits[Count] >= '5';
    Digits.resize(Count);
    if (Up) {
      int I = Count - 1;
      while (I >= 0 && Digits[I] == '9') Digits[I--] = '0';
      if (I >= 0) {
        ++Digits[I];
      } else {
        // All kept digits were nines. 999.5 at no decimals goes from "999" to "000", then "1000"
        // with Point 4, and the trailing zeros are stripped to leave "1".
        Digits.insert(Digits.begin(), '1');
        ++Point;
      }
    }
    while (!Digits.empty() && Digits.back() == '0') Digits.pop_back();
    if (Digits.empty()) Point = 0;
  }
};

TDecimal ToDecimal(double Value) {
  TDecimal D;
  D.Negative = std::signbit(Value);
  char Buf[64];
  // The precision counts digits after the point, hence one less than CSourceDigits. The sign was
  // saved above, and fabs keeps a minus out of the text.
  const auto R = std::to_chars(Buf, Buf + sizeof Buf, std::fabs(Value), std::chars_format::scientific,
                               CSourceDigits - 1);
  const std::string_view Text(Buf, R.ptr - Buf);
  const size_t E = Text.find('e');
  for (size_t I = 0; I < E; ++I)
    if (Text[I] != '.') D.Digits += Text[I];
  int Exponent = 0;
  const char* ExpBegin = Text.data() + E + 1;
  // from_chars does not accept a leading plus sign, which to_chars writes for exponents of zero
  // and above.
  if (*ExpBegin == '+') ++ExpBegin;
  std::from_chars(ExpBegin, Text.data() + Text.size(), Exponent);
  // Scientific form has one digit before the point, while TDecimal has none, so the exponent is
  // one higher: 1.2345e+03 gives Point 4.
  D.Point = Exponent + 1;
  while (!D.Digits.empty() && D.Digits.back() == '0') D.Digits.pop_back();
  if (D.Digits.empty()) D.Point = 0;
  return D;
}

std::string NonFiniteText(double Value) {
  if (std::isnan(Value)) return "NAN";
  return Value < 0 ? "-INF" : "INF";
}

// Digits before the point (at least "0") and Decimals digits after it, no sign.
std::string FixedDigits(TDecimal& D, int Decimals, bool Grouped) {
  // Rounds the caller's D in place. FormatFloat relies on this when it later asks whether the
  // value became zero, and Point must be read only after this call because a carry can raise it.
  D.RoundTo(D.Point + Decimals);
  std::string IntPart;
  if (D.Point <= 0) {
    IntPart = "0";
  } else {
    for (int I = 0; I < D.Point; ++I) IntPart += D.DigitAt(I);
  }
  std::string Out;
  if (Grouped) {
    const size_t N = IntPart.size();
    for (size_t I = 0; I < N; ++I) {
      // A separator goes in wherever the digits still to come are a multiple of three: for 1234567
      // that is before index 1 and index 4, giving 1,234,567.
      if (I > 0 && (N - I) % 3 == 0) Out += CThousandSeparator;
      Out += IntPart[I];
    }
  } else {
    Out = IntPart;
  }
  if (Decimals > 0) {
    Out += CDecimalSeparator;
    for (int I = 0; I < Decimals; ++I) Out += D.DigitAt(D.Point + I);
  }
  return Out;
}

std::string ExponentText(int Exponent, bool PlusSign) {
  std::string Out = "E";
  if (Exponent < 0) {
    Out += '-';
    Exponent = -Exponent;
  } else if (PlusSign) {
    Out += '+';
  }
  const std::string Number = std::to_string(Exponent);
  if (Number.size() < 3) Out.append(3 - Number.size(), '0');
  return Out + Number;
}

std::string FormatFloat(char Type, double Value, int Precision) {
  // Must come before ToDecimal, which expects an exponent in the text and would find none for NaN
  // or infinity.
  if (!std::isfinite(Value)) return NonFiniteText(Value);
  TDecimal D = ToDecimal(Value);
  std::string Body;
  switch (Type) {
    case 'F':
    case 'N':
    case 'M': {
      const int Decimals = Precision < 0 ? CDefaultFixedDecimals : std::min(Precision, CMaxDecimals);
      Body = FixedDigits(D, Decimals, Type != 'F');
      break;
    }
    case 'E': {
      const int Digits =
          Precision < 0 ? CDefaultSignificantDigits : std::clamp(Precision, 1, CMaxSignificant);
      D.RoundTo(Digits);
      Body += D.DigitAt(0);
      if (Digits > 1) {
        Body += CDecimalSeparator;
        for (int I = 1; I < Digits; ++I) Body += D.DigitAt(I);
      }
      // The exponent is read after rounding, since a carry changes it. Zero has Point 0 and would
      // otherwise show an exponent of -1.
      Body += ExponentText(D.IsZero() ? 0 : D.Point - 1, true);
      break;
    }
    default: {  // 'G'
      const int Digits =
          Precision < 0 ? CDefaultSignificantDigits : std::clamp(Precision, 1, CMaxSignificant);
      // Rounding comes first, so the choice of layout sees the final size: 123456 at precision 3
      // becomes "123" with Point 6, and as 6 exceeds 3 it prints as 1.23E005.
      D.RoundTo(Digits);
      if (D.IsZero()) {
        Body = "0";
      } else if (D.Point > Digits || D.Point < -4) {
        Body += D.DigitAt(0);
        if (D.Digits.size() > 1) {
          Body += CDecimalSeparator;
          Body.append(D.Digits, 1);
        }
        Body += ExponentText(D.Point - 1, false);
      } else {
        // Asks for just the decimals that are stored, so FixedDigits rounds nothing further:
        // "12345" with Point 4 needs one, giving 1234.5.
        const int Decimals = std::max(0, static_cast<int>(D.Digits.size()) - D.Point);
        Body = FixedDigits(D, Decimals, false);
      }
      break;
    }
  }
  // A value that rounds to zero shows no sign.
  const bool Negative = D.Negative && !D.IsZero();
  if (Type == 'M') return std::string(Negative ? "-" : "") + std::string(CCurrencyString) + Body;
  return Negative ? "-" + Body : Body;
}

std::string ZeroFill(std::string Digits, int Precision) {
  if (Precision > static_cast<int>(Digits.size())) Digits.insert(0, Precision - Digits.size(), '0');
  return Digits;
}

std::string UnsignedText(uint64_t Value, int Base) {
  // Room for a 64-bit value in base 10 (20 digits) or 16 (16 digits). Base 2 could need 64.
  char Buf[32];
  const auto R = std::to_chars(Buf, Buf + sizeof Buf, Value, Base);
  std::string Out(Buf, R.ptr);
  if (Base == 16)
    for (char& C : Out) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
  return Out;
}

// The value as the unsigned integer of its width: a negative 32-bit value wraps at 2^32.
uint64_t UnsignedOf(const TFormatArg& Arg) {
  if (Arg.Kind() == TFormatArg::TKind::fkUnsigned) return Arg.AsUnsigned();
  const int64_t V = Arg.AsSigned();
  // Going through 32 bits removes the sign extension. Types narrower than 32 bits widen to it as
  // well, so an int8_t of -1 shows as FFFFFFFF in hexadecimal.
  if (Arg.Narrow()) return static_cast<uint32_t>(static_cast<int32_t>(V));
  return static_cast<uint64_t>(V);
}

bool IsInteger(const TFormatArg& Arg) {
  return Arg.Kind() == TFormatArg::TKind::fkSigned || Arg.Kind() == TFormatArg::TKind::fkUnsigned;
}

size_t CodePointCount(std::string_view S) {
  size_t N = 0;
  for (const char C : S)
    if ((static_cast<unsigned char>(C) & 0xC0) != 0x80) ++N;
  return N;
}

// The first Count code points of S.
std::string_view CodePointPrefix(std::string_view S, size_t Count) {
  size_t Seen = 0;
  for (size_t I = 0; I < S.size(); ++I) {
    if ((static_cast<unsigned char>(S[I]) & 0xC0) != 0x80) {
      // Cuts just before the lead byte of the first character that no longer fits, so the kept
      // characters stay whole.
      if (Seen == Count) return S.substr(0, I);
      ++Seen;
    }
  }
  return S;
}

class TFormatter {
 public:
  TFormatter(std::string_view Fmt, std::span<const TFormatArg> Args) : FFmt(Fmt), FArgs(Args) {}

  std::string Run() {
    std::string Out;
    Out.reserve(FFmt.size() + 16 * FArgs.size());
    while (FPos < FFmt.size()) {
      const size_t Percent = FFmt.find('%', FPos);
      if (Percent == std::string_view::npos) {
        Out.append(FFmt, FPos);
        break;
      }
      Out.append(FFmt, FPos, Percent - FPos);
      FPos = Percent + 1;
      Directive(Out);
    }
    return Out;
  }

 private:
  std::string_view FFmt;
  std::span<const TFormatArg> FArgs;
  size_t FPos = 0;
  size_t FArgPos = 0;  // the argument a directive without index takes

  // Gives '\0' at the end of the pattern, so the parsing tests fail there without their own bounds
  // check.
  char Peek() const { return FPos < FFmt.size() ? FFmt[FPos] : '\0'; }

  const TFormatArg& NextArg() {
    if (FArgPos >= FArgs.size()) RaiseMissing(FFmt);
    return FArgs[FArgPos++];
  }

  // A decimal number or "*" (an integer argument); -1 when there is neither.
  int64_t ReadNumber() {
    if (Peek() == '*') {
      ++FPos;
      // A "*" uses up an argument, so values must be listed in reading order: "%*.*f" with 8, 2,
      // 3.14159 takes width, precision, then value, and gives 3.14 after four blanks.
      const TFormatArg& Arg = NextArg();
      if (!IsInteger(Arg)) RaiseInvalid(FFmt);
      if (Arg.Kind() == TFormatArg::TKind::fkUnsigned) {
        if (Arg.AsUnsigned() > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
          RaiseInvalid(FFmt);
        return static_cast<int64_t>(Arg.AsUnsigned());
      }
      if (Arg.AsSigned() > std::numeric_limits<int32_t>::max()) RaiseInvalid(FFmt);
      // A negative width or precision from an argument counts as none.
      return Arg.AsSigned() < 0 ? -1 : Arg.AsSigned();
    }
    if (Peek() < '0' || Peek() > '9') return -1;
    int64_t Value = 0;
    while (Peek() >= '0' && Peek() <= '9') {
      Value = Value * 10 + (FFmt[FPos++] - '0');
      // Checked after each digit, which keeps Value far from overflowing and lets Directive narrow
      // the precision to int.
      if (Value > std::numeric_limits<int32_t>::max()) RaiseInvalid(FFmt);
    }
    return Value;
  }

  void Directive(std::string& Out) {
    if (Peek() == '%') {
      ++FPos;
      Out += '%';
      return;
    }
    // "%:s" is index 0.
    int64_t Number = Peek() == ':' ? 0 : ReadNumber();
    // A leading number is an index only if a colon follows; otherwise it is the width. In "%2:-8s"
    // the 2 sets FArgPos and Number is reset, so the 8 is read as the width below.
    if (Peek() == ':') {
      if (Number < 0) RaiseInvalid(FFmt);
      FArgPos = static_cast<size_t>(Number);
      ++FPos;
      Number = -1;
    }
    bool LeftJustify = false;
    if (Number < 0 && Peek() == '-') {
      LeftJustify = true;
      ++FPos;
    }
    const int64_t Width = Number >= 0 ? Number : ReadNumber();
    int64_t Precision = -1;
    if (Peek() == '.') {
      ++FPos;
      Precision = ReadNumber();
      if (Precision < 0) Precision = -1;
    }
    // The pattern ended inside a directive, as in "50%" or "%5".
    if (FPos >= FFmt.size()) RaiseInvalid(FFmt);
    const char Type = static_cast<char>(std::toupper(static_cast<unsigned char>(FFmt[FPos++])));
    const TFormatArg& Arg = NextArg();
    const std::string Text = Convert(Type, Arg, static_cast<int>(Precision));
    const size_t Length = Type == 'S' ? CodePointCount(Text) : Text.size();
    // Width is tested for being positive first, because a missing width is -1 and would turn huge
    // as size_t. Text longer than the width is not cut.
    const size_t Pad = Width > 0 && static_cast<size_t>(Width) > Length ? Width - Length : 0;
    if (!LeftJustify) Out.append(Pad, ' ');
    Out += Text;
    if (LeftJustify) Out.append(Pad, ' ');
  }

  std::string Convert(char Type, const TFormatArg& Arg, int Precision) {
    using K = TFormatArg::TKind;
    switch (Type) {
      case 'D': {
        if (!IsInteger(Arg)) RaiseInvalid(FFmt);
        if (Arg.Kind() == K::fkUnsigned) return ZeroFill(UnsignedText(Arg.AsUnsigned(), 10), Precision);
        const int64_t V = Arg.AsSigned();
        // Magnitude without negating INT64_MIN.
        const uint64_t Magnitude = V < 0 ? 0 - static_cast<uint64_t>(V) : static_cast<uint64_t>(V);
        const std::string Digits = ZeroFill(UnsignedText(Magnitude, 10), Precision);
        // The sign is added after zero-filling, so precision counts digits alone: "%.5d" of -42
        // gives -00042.
        return V < 0 ? "-" + Digits : Digits;
      }
      case 'U':
        if (!IsInteger(Arg)) RaiseInvalid(FFmt);
        return ZeroFill(UnsignedText(UnsignedOf(Arg), 10), Precision);
      case 'X':
        if (!IsInteger(Arg)) RaiseInvalid(FFmt);
        return ZeroFill(UnsignedText(UnsignedOf(Arg), 16), Precision);
      case 'S':
        if (Arg.Kind() != K::fkString) RaiseInvalid(FFmt);
        if (Precision >= 0) return std::string(CodePointPrefix(Arg.AsString(), Precision));
        return std::string(Arg.AsString());
      case 'F':
      case 'N':
      case 'M':
      case 'E':
      case 'G':
        // Integers are not converted: "%f" with the argument 1 raises, while 1.0 works.
        if (Arg.Kind() != K::fkFloat) RaiseInvalid(FFmt);
        return FormatFloat(Type, Arg.AsFloat(), Precision);
      case 'P': {
        if (Arg.Kind() != K::fkPointer) RaiseInvalid(FFmt);
        const auto Address = reinterpret_cast<uintptr_t>(Arg.AsPointer());
        return ZeroFill(UnsignedText(Address, 16), static_cast<int>(2 * sizeof(void*)));
      }
      default:
        RaiseInvalid(FFmt);
    }
  }
};

}  // namespace

std::string Format(std::string_view Fmt, std::span<const TFormatArg> Args) {
  return TFormatter(Fmt, Args).Run();
}

std::string Format(std::string_view Fmt, std::initializer_list<TFormatArg> Args) {
  // The span only views the list, whose elements live until the call returns.
  return Format(Fmt, std::span<const TFormatArg>(Args.begin(), Args.size()));
}
