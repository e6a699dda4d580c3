// The tokenizer follows the consume-a-token dispatch of CSS Syntax Level 3 and its sub-algorithms
// under their standard names. White space is line feed, tab and space only: preprocessing has
// turned carriage returns and form feeds into line feeds.
#include "brisel/source/htmlview/Brisel.CssTokenizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "brisel/source/common/Brisel.Utf8.h"
#include "brisel/source/common/Brisel.Utils.h"

namespace {

bool IsWhite(uint32_t C) { return C == '\n' || C == '\t' || C == ' '; }
bool IsDigit(uint32_t C) { return C >= '0' && C <= '9'; }
bool IsHexDigit(uint32_t C) { return IsDigit(C) || (C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F'); }
// Expects a hex digit. Setting bit 0x20 folds upper case to lower, so 'B' becomes 'b' and yields
// 11.
uint32_t HexValue(uint32_t C) { return IsDigit(C) ? C - '0' : (C | 0x20) - 'a' + 10; }
bool IsLetter(uint32_t C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z'); }
// Everything from 0x80 up counts, so the test holds for a whole code point as well as for the lead
// byte of a multi-byte character.
bool IsIdentStart(uint32_t C) { return IsLetter(C) || C == '_' || C >= 0x80; }
bool IsIdentChar(uint32_t C) { return IsIdentStart(C) || IsDigit(C) || C == '-'; }
// The end of input, read as 0, also counts as valid here; ConsumeEscapedCodePoint turns that case
// into U+FFFD.
bool IsValidEscape(uint32_t First, uint32_t Second) { return First == '\\' && Second != '\n'; }
bool IsNonPrintable(uint32_t C) { return C <= 8 || C == 11 || (C >= 14 && C <= 31) || C == 127; }

// Zero bytes become U+FFFD, form feeds line feeds, and carriage returns (with a line feed after
// them) one line feed. Text without any of them is copied once, with the three end bytes.
std::string Preprocess(std::string_view Text) {
  std::string Out;
  const bool Clean = std::none_of(Text.begin(), Text.end(), [](char Ch) { return Ch == '\0' || Ch == '\f' || Ch == '\r'; });
  if (Clean) {
    Out.reserve(Text.size() + 3);
    Out.assign(Text);
  } else {
    // The extra eighth is room for zero bytes, which grow from one byte to three; the string still
    // grows by itself if that is too little.
    Out.reserve(Text.size() + Text.size() / 8 + 3);
    for (size_t I = 0; I < Text.size(); ++I) {
      const char Ch = Text[I];
      if (Ch == '\0') {
        Out += "\xEF\xBF\xBD";
      } else if (Ch == '\f') {
        Out += '\n';
      } else if (Ch == '\r') {
        Out += '\n';
        if (I + 1 < Text.size() && Text[I + 1] == '\n') ++I;
      } else {
        Out += Ch;
      }
    }
  }
  // These zeros let the scanner look a few bytes ahead without testing bounds. As zero bytes in
  // the text itself were replaced above, a 0 can serve as the end mark.
  Out.append(3, '\0');
  return Out;
}

}  // namespace

// ---- TBriselCssToken ----

std::string TBriselCssToken::Ident() const {
  if (Kind != cssTokIdent) return {};
  // Names starting with two hyphens are case-sensitive in CSS and are returned as written.
  if (Value.size() >= 2 && Value[0] == '-' && Value[1] == '-') return Value;
  return BriselLowerCase(Value);
}

bool TBriselCssToken::IsIdent(std::string_view Lower) const {
  // Lower must already be lower case, as only the token's side is folded. The length test comes
  // first, so the loop can index both strings.
  if (Kind != cssTokIdent || Value.size() != Lower.size()) return false;
  if (Value.size() >= 2 && Value[0] == '-' && Value[1] == '-') return Value == Lower;
  for (size_t I = 0; I < Lower.size(); ++I) {
    char Ch = Value[I];
    if (Ch >= 'A' && Ch <= 'Z') Ch = static_cast<char>(Ch + 32);
    if (Ch != Lower[I]) return false;
  }
  return true;
}

std::string TBriselCssToken::GetRepr(bool Spaced) const {
  // Functions and blocks are rebuilt from their children, with the closing bracket added here;
  // other tokens return the source text that ConsumeToken saved in Repr.
  if (Kind == cssTokFunctionValue) return Value + "(" + BriselCssGetRepr(Children, 0, -1, Spaced) + ")";
  if (Kind == cssTokParenBlock) return "(" + BriselCssGetRepr(Children, 0, -1, Spaced) + ")";
  if (Kind == cssTokBracketBlock) return "[" + BriselCssGetRepr(Children, 0, -1, Spaced) + "]";
  if (Kind == cssTokBraceBlock) return "{" + BriselCssGetRepr(Children, 0, -1, Spaced) + "}";
  return Repr;
}

std::string BriselCssGetRepr(TBriselCssTokens List, size_t Start, ptrdiff_t Count, bool Spaced) {
  if (Start > List.size()) return {};
  // A negative Count means up to the end, and a Count that is too large is cut: with five tokens,
  // Start 3 and Count 4, End is 5.
  const size_t End = Count < 0 ? List.size() : std::min(List.size(), Start + static_cast<size_t>(Count));
  std::string Out;
  for (size_t I = Start; I < End; ++I) {
    if (Spaced && I > Start) Out += ' ';
    Out += List[I]->GetRepr(Spaced);
  }
  return Out;
}

TBriselCssTokenList BriselCssTokenize(std::string_view Text) {
  if (Text.empty()) return {};
  return TBriselCssTokenizer(Text).Tokenize();
}

// ---- numbers ----

double ConvertStringToNumber(std::string_view Text) {
  // Powers of ten up to 1e22 are exact in a double, so scaling by one of them rounds just once.
  static constexpr double Pow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                     1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  size_t I = 0;
  double Sign = 1;
  if (I < Text.size() && (Text[I] == '-' || Text[I] == '+')) Sign = Text[I++] == '-' ? -1 : 1;
  double Mantissa = 0;
  // The digits are gathered as one integer, and Adjust records the power of ten it is off by. For
  // "12.5e1" Mantissa is 125, Adjust -1 and Exponent 1, so Total is 0 and the result 125.
  int32_t Significant = 0, Adjust = 0;
  for (; I < Text.size() && IsDigit(static_cast<uint8_t>(Text[I])); ++I) {
    // At most 18 significant digits are kept, and leading zeros do not use them up. Further
    // integer digits only raise Adjust, while further fraction digits are skipped because they no
    // longer matter.
    if (Significant < 18) {
      Mantissa = Mantissa * 10 + (Text[I] - '0');
      if (Mantissa > 0) ++Significant;
    } else if (Adjust < 1000) {
      ++Adjust;
    }
  }
  if (I < Text.size() && Text[I] == '.') {
    for (++I; I < Text.size() && IsDigit(static_cast<uint8_t>(Text[I])); ++I) {
      if (Significant >= 18 || Adjust <= -1000) continue;
      Mantissa = Mantissa * 10 + (Text[I] - '0');
      if (Mantissa > 0) ++Significant;
      --Adjust;
    }
  }
  int32_t Exponent = 0, ExpSign = 1;
  if (I < Text.size() && (Text[I] == 'e' || Text[I] == 'E')) {
    ++I;
    if (I < Text.size() && (Text[I] == '-' || Text[I] == '+')) ExpSign = Text[I++] == '-' ? -1 : 1;
    // Growth stops once the exponent reaches 1000, so it cannot pass 9999 and the sum with Adjust
    // cannot overflow.
    for (; I < Text.size() && IsDigit(static_cast<uint8_t>(Text[I])); ++I)
      if (Exponent < 1000) Exponent = Exponent * 10 + (Text[I] - '0');
  }
  // Has to come before the range tests, or "0e99" would return 1e30.
  if (Mantissa == 0) return 0;
  const int32_t Total = Adjust + ExpSign * Exponent;
  // A nonzero Mantissa is at least 1, so the value here is above the 1e30 cap in any case. The two
  // cut-offs also keep the table indexes below within range.
  if (Total > 30) return Sign * 1e30;
  if (Total < -60) return 0;
  // Larger scales are applied in steps of at most 22: a Total of 25 multiplies by 1e22 and 1e3,
  // and -50 divides by 1e22 twice and then by 1e6.
  double Result;
  if (Total >= 0)
    Result = Mantissa * Pow10[std::min(Total, 22)] * (Total > 22 ? Pow10[Total - 22] : 1);
  else if (Total >= -22)
    Result = Mantissa / Pow10[-Total];
  else
    Result = Mantissa / Pow10[22] / Pow10[std::min(-Total - 22, 22)] / (-Total > 44 ? Pow10[-Total - 44] : 1);
  return Sign * std::min(Result, 1e30);
}

// ---- TBriselCssTokenizer ----

TBriselCssTokenizer::TBriselCssTokenizer(std::string_view AText)
    : FText(Preprocess(AText.substr(0, std::min(AText.size(), BriselCssMaxInput)))),
      FSize(static_cast<int32_t>(FText.size() - 3)) {}

TBriselCssTokenList TBriselCssTokenizer::Tokenize() {
  TBriselCssTokenList Tokens;
  // One token per four bytes is only an estimate to save reallocations.
  Tokens.reserve(static_cast<size_t>(FSize / 4 + 1));
  for (;;) {
    auto Token = ConsumeToken();
    // The end token is not stored; readers of the list have to watch its length or use a helper
    // such as TokenSafe.
    if (Token->Kind == cssTokEof) break;
    Tokens.push_back(std::move(Token));
  }
  return Tokens;
}

uint32_t TBriselCssTokenizer::ConsumeChar() {
  // Remembers a single position, so just one character can be taken back.
  FPrevPos = FPos;
  if (FPos >= FSize) {
    FCurrent = 0;
    return 0;
  }
  const uint8_t B = Byte();
  if (B < 0x80) {
    ++FPos;
    FCurrent = B;
  } else {
    FCurrent = ReadUtf8Char(FText, FPos);
  }
  return FCurrent;
}

void TBriselCssTokenizer::UnconsumeChar() {
  // FCurrent is 0 at the end of input and after ConsumeNumber. Nothing was read as a character
  // then, and FPrevPos must not be restored.
  if (FCurrent != 0) FPos = FPrevPos;
}

uint32_t TBriselCssTokenizer::PeekChar() const {
  if (FPos >= FSize) return 0;
  // Reads through a copy of the position, so FPos, FPrevPos and FCurrent stay as they are and
  // UnconsumeChar still works after a peek.
  int32_t P = FPos;
  return ReadUtf8Char(FText, P);
}

TThreeChars TBriselCssTokenizer::PeekChars() const {
  TThreeChars C;
  int32_t P = FPos;
  if (P < FSize) C.C1 = ReadUtf8Char(FText, P);
  if (P < FSize) C.C2 = ReadUtf8Char(FText, P);
  if (P < FSize) C.C3 = ReadUtf8Char(FText, P);
  return C;
}

bool TBriselCssTokenizer::WouldStartIdentSequence(TThreeChars C) {
  // A leading hyphen needs support from what follows: "-a", "--" and a hyphen before an escape
  // start a name, "-1" does not.
  if (C.C1 == '-') return IsIdentStart(C.C2) || C.C2 == '-' || IsValidEscape(C.C2, C.C3);
  if (IsIdentStart(C.C1)) return true;
  return IsValidEscape(C.C1, C.C2);
}

bool TBriselCssTokenizer::WouldStartANumber(TThreeChars C) {
  // A sign needs a digit or a dot with a digit after it: "+.5" is a number, "+." is not.
  if (C.C1 == '+' || C.C1 == '-') return IsDigit(C.C2) || (C.C2 == '.' && IsDigit(C.C3));
  if (C.C1 == '.') return IsDigit(C.C2);
  return IsDigit(C.C1);
}

void TBriselCssTokenizer::ConsumeComments() {
  // Loops because several comments may follow one another directly.
  while (Byte() == '/' && Byte(1) == '*') {
    const char* Begin = FText.data() + FPos + 2;
    const char* End = FText.data() + FSize;
    const char* Found = Begin < End ? static_cast<const char*>(memmem(Begin, static_cast<size_t>(End - Begin), "*/", 2)) : nullptr;
    FPos = Found ? static_cast<int32_t>(Found - FText.data()) + 2 : FSize;
  }
}

// Expects the backslash to have been consumed already.
uint32_t TBriselCssTokenizer::ConsumeEscapedCodePoint() {
  const uint32_t C = ConsumeChar();
  if (IsHexDigit(C)) {
    uint32_t Value = HexValue(C);
    // Takes up to six hex digits, counting the one already read. One white space character after
    // them belongs to the escape and is dropped, so "\41 b" reads as "Ab".
    for (int Digits = 1; Digits < 6 && IsHexDigit(Byte()); ++Digits) Value = Value * 16 + HexValue(Byte()), ++FPos;
    if (IsWhite(Byte()) && FPos < FSize) ++FPos;
    // Zero, surrogates and values beyond the Unicode range are no usable characters and become
    // U+FFFD.
    if (Value == 0 || (Value >= 0xD800 && Value <= 0xDFFF) || Value > 0x10FFFF) return 0xFFFD;
    return Value;
  }
  return C == 0 ? 0xFFFD : C;
}

// Expects the opening quote, passed as Ending, to have been consumed. The other kind of quote is
// ordinary text inside the string.
std::unique_ptr<TBriselCssToken> TBriselCssTokenizer::ConsumeStringToken(uint32_t Ending) {
  auto Token = std::make_unique<TBriselCssToken>(cssTokString);
  for (;;) {
    // Plain ASCII runs are copied in one piece.
    const int32_t Run = FPos;
    while (FPos < FSize) {
      const uint8_t B = Byte();
      if (B >= 0x80 || B == Ending || B == '\\' || B == '\n') break;
      ++FPos;
    }
    Token->Value.append(FText, static_cast<size_t>(Run), static_cast<size_t>(FPos - Run));
    const uint32_t C = ConsumeChar();
    // A string cut off by the end of input is still returned as a normal string token.
    if (C == Ending || C == 0) return Token;
    if (C == '\n') {
      // The line feed is put back so that the next token is white space; the text gathered so far
      // is discarded with Token.
      UnconsumeChar();
      return std::make_unique<TBriselCssToken>(cssTokBadString);
    }
    if (C == '\\') {
      // A backslash as the very last character adds nothing, and the next round ends the string.
      // One before a line feed joins the two lines, again without adding anything.
      if (FPos >= FSize) continue;
      if (Byte() == '\n') {
        ++FPos;
        continue;
      }
      AppendUtf8Char(Token->Value, ConsumeEscapedCodePoint());
      continue;
    }
    AppendUtf8Char(Token->Value, C);
  }
}

// Does not check how the name begins, so callers test that first. ConsumeToken relies on this for
// "#1a", where the name starts with a digit.
std::string TBriselCssTokenizer::ConsumeIdentSequence() {
  const int32_t Start = FPos;
  for (;;) {
    const uint8_t B = Byte();
    if (!(IsLetter(B) || IsDigit(B) || B == '_' || B == '-')) break;
    ++FPos;
  }
  std::string Result(FText, static_cast<size_t>(Start), static_cast<size_t>(FPos - Start));
  // Most names are plain ASCII and end here. Only a byte from 0x80 up or a backslash leads into
  // the slower loop, which decodes characters and escapes.
  if (FPos >= FSize || (Byte() < 0x80 && Byte() != '\\')) return Result;
  for (;;) {
    const uint32_t C = ConsumeChar();
    if (C != 0 && IsIdentChar(C)) {
      AppendUtf8Char(Result, C);
    } else if (C == '\\' && PeekChar() != '\n') {
      AppendUtf8Char(Result, ConsumeEscapedCodePoint());
    } else {
      // Gives back the character after the name; at the end of input the call does nothing.
      UnconsumeChar();
      return Result;
    }
  }
}

// Expects that WouldStartANumber or a digit test has succeeded at this position.
double TBriselCssTokenizer::ConsumeNumber(TBriselCssNumberType& Type) {
  Type = TBriselCssNumberType::cntInteger;
  const int32_t Start = FPos;
  if (Byte() == '+' || Byte() == '-') ++FPos;
  while (IsDigit(Byte())) ++FPos;
  // A dot without a digit after it is not part of the number, so "1.a" leaves the dot for the next
  // token.
  if (Byte() == '.' && IsDigit(Byte(1))) {
    FPos += 2;
    while (IsDigit(Byte())) ++FPos;
    Type = TBriselCssNumberType::cntNumber;
  }
  // The e must have digits behind it, or it starts a unit: in "1em" the number ends after 1 and
  // "em" is left for ConsumeNumericToken.
  if ((Byte() == 'e' || Byte() == 'E') &&
      (IsDigit(Byte(1)) || ((Byte(1) == '+' || Byte(1) == '-') && IsDigit(Byte(2))))) {
    FPos += IsDigit(Byte(1)) ? 1 : 2;
    while (IsDigit(Byte())) ++FPos;
    Type = TBriselCssNumberType::cntNumber;
  }
  // The bytes were skipped without ConsumeChar, so FPrevPos is stale; clearing FCurrent turns a
  // following UnconsumeChar into a no-op.
  FCurrent = 0;
  return ConvertStringToNumber(std::string_view(FText).substr(static_cast<size_t>(Start), static_cast<size_t>(FPos - Start)));
}

std::unique_ptr<TBriselCssToken> TBriselCssTokenizer::ConsumeNumericToken() {
  TBriselCssNumberType Type;
  const float Number = static_cast<float>(ConsumeNumber(Type));
  // The unit test comes before the percent sign and the plain number, so "10px" becomes one
  // dimension token.
  if (WouldStartIdentSequence(PeekChars())) {
    std::string Unit = ConsumeIdentSequence();
    return std::make_unique<TBriselCssToken>(cssTokDimension, Type, std::move(Unit), Number);
  }
  if (Byte() == '%' && FPos < FSize) {
    ++FPos;
    return std::make_unique<TBriselCssToken>(cssTokPercentage, TBriselCssNumberType::cntInteger, std::string(), Number);
  }
  return std::make_unique<TBriselCssToken>(cssTokNumber, Type, std::string(), Number);
}

std::unique_ptr<TBriselCssToken> TBriselCssTokenizer::ConsumeIdentLikeToken() {
  std::string Name = ConsumeIdentSequence();
  // Setting bit 0x20 folds the letters, so URL( and Url( are recognised too. The name is compared
  // after its escapes have been resolved.
  if (Name.size() == 3 && (Name[0] | 0x20) == 'u' && (Name[1] | 0x20) == 'r' && (Name[2] | 0x20) == 'l' &&
      Byte() == '(' && FPos < FSize) {
    ++FPos;
    while (FPos < FSize && IsWhite(Byte())) ++FPos;
    // A quoted address makes this an ordinary function with a string argument; only an unquoted
    // one is read as a URL token.
    if (FPos < FSize && (Byte() == '"' || Byte() == '\'')) {
      // One white space character is given back so that the list still shows it between the
      // function and the string. With the quote right after the bracket, the byte before it is '('
      // and nothing moves.
      if (IsWhite(static_cast<uint8_t>(FText[static_cast<size_t>(FPos - 1)]))) --FPos;
      return std::make_unique<TBriselCssToken>(cssTokFunction, std::move(Name));
    }
    return ConsumeUrlToken();
  }
  if (Byte() == '(' && FPos < FSize) {
    ++FPos;
    return std::make_unique<TBriselCssToken>(cssTokFunction, std::move(Name));
  }
  return std::make_unique<TBriselCssToken>(cssTokIdent, std::move(Name));
}

// Expects "url(" to have been consumed. The end of input closes the token just as a bracket does.
std::unique_ptr<TBriselCssToken> TBriselCssTokenizer::ConsumeUrlToken() {
  auto Token = std::make_unique<TBriselCssToken>(cssTokUrl);
  while (FPos < FSize && IsWhite(Byte())) ++FPos;
  for (;;) {
    const uint32_t C = ConsumeChar();
    if (C == 0 || C == ')') return Token;
    // White space may stand only before the closing bracket: "url(a )" is fine, "url(a b)" leaves
    // the loop and becomes a bad URL.
    if (IsWhite(C)) {
      while (FPos < FSize && IsWhite(Byte())) ++FPos;
      if (FPos >= FSize) return Token;
      if (Byte() == ')') {
        ++FPos;
        return Token;
      }
      break;
    }
    if (C == '"' || C == '\'' || C == '(' || IsNonPrintable(C)) break;
    if (C == '\\') {
      if (PeekChar() == '\n') break;
      AppendUtf8Char(Token->Value, ConsumeEscapedCodePoint());
      continue;
    }
    AppendUtf8Char(Token->Value, C);
  }
  // Skips to the closing bracket, so that the rest of the address is not read as separate tokens.
  ConsumeRemnantsOfBadUrl();
  return std::make_unique<TBriselCssToken>(cssTokBadUrl);
}

void TBriselCssTokenizer::ConsumeRemnantsOfBadUrl() {
  for (;;) {
    const uint32_t C = ConsumeChar();
    if (C == 0 || C == ')') return;
    // Consuming the escape as a unit keeps an escaped bracket, "\)", from ending the skip.
    if (C == '\\' && PeekChar() != '\n') ConsumeEscapedCodePoint();
  }
}

std::unique_ptr<TBriselCssToken> TBriselCssTokenizer::ConsumeToken() {
  ConsumeComments();
  // Taken after the comments, so their text does not get into Repr.
  const int32_t Start = FPos;
  const uint32_t C = ConsumeChar();
  std::unique_ptr<TBriselCssToken> Token;
  if (C == 0) return std::make_unique<TBriselCssToken>(cssTokEof);
  if (IsWhite(C)) {
    while (FPos < FSize && IsWhite(Byte())) ++FPos;
    Token = std::make_unique<TBriselCssToken>(cssTokWhitespace);
  } else if (C == '"' || C == '\'') {
    Token = ConsumeStringToken(C);
  } else if (C == '#') {
    const TThreeChars Next = PeekChars();
    if (IsIdentChar(Next.C1) || IsValidEscape(Next.C1, Next.C2)) {
      Token = std::make_unique<TBriselCssToken>(cssTokHash);
      // "#1a" is a hash token too, but with HashIsId false, and ParseSubClassSelector then refuses
      // it as an id.
      Token->HashIsId = WouldStartIdentSequence(Next);
      Token->Value = ConsumeIdentSequence();
    } else {
      Token = std::make_unique<TBriselCssToken>(static_cast<int32_t>(C));
    }
  } else if (C == '+' || C == '.') {
    const TThreeChars Next = PeekChars();
    // C is already consumed, so it is passed as the first of the three characters; putting it back
    // lets ConsumeNumber see the sign or the dot.
    if (WouldStartANumber({C, Next.C1, Next.C2})) {
      UnconsumeChar();
      Token = ConsumeNumericToken();
    } else {
      Token = std::make_unique<TBriselCssToken>(static_cast<int32_t>(C));
    }
  } else if (C == '-') {
    const TThreeChars Next = PeekChars();
    // The order of these tests matters: "-->" would also pass as the start of a name because of
    // its two hyphens, so it must be tested before the identifier case.
    if (WouldStartANumber({C, Next.C1, Next.C2})) {
      UnconsumeChar();
      Token = ConsumeNumericToken();
    } else if (Next.C1 == '-' && Next.C2 == '>') {
      FPos += 2;
      Token = std::make_unique<TBriselCssToken>(cssTokCdc);
    } else if (WouldStartIdentSequence({C, Next.C1, Next.C2})) {
      UnconsumeChar();
      Token = ConsumeIdentLikeToken();
    } else {
      Token = std::make_unique<TBriselCssToken>(static_cast<int32_t>(C));
    }
  } else if (C == '<') {
    // The position test keeps the three bytes within the text proper.
    if (Byte() == '!' && Byte(1) == '-' && Byte(2) == '-' && FPos + 3 <= FSize) {
      FPos += 3;
      Token = std::make_unique<TBriselCssToken>(cssTokCdo);
    } else {
      Token = std::make_unique<TBriselCssToken>(static_cast<int32_t>(C));
    }
  } else if (C == '@') {
    if (WouldStartIdentSequence(PeekChars())) {
      Token = std::make_unique<TBriselCssToken>(cssTokAtKeyword, ConsumeIdentSequence());
    } else {
      Token = std::make_unique<TBriselCssToken>(static_cast<int32_t>(C));
    }
  } else if (C == '\\') {
    // A backslash before a line feed is no escape and stays a single-character token. Otherwise it
    // is put back, because ConsumeIdentSequence must see it to decode the escape.
    if (Byte() == '\n' && FPos < FSize) {
      Token = std::make_unique<TBriselCssToken>(static_cast<int32_t>(C));
    } else {
      UnconsumeChar();
      Token = ConsumeIdentLikeToken();
    }
  } else if (IsDigit(C)) {
    UnconsumeChar();
    Token = ConsumeNumericToken();
  } else if (IsIdentStart(C)) {
    UnconsumeChar();
    Token = ConsumeIdentLikeToken();
  } else {
    // Any other character becomes a token whose Kind is its own code; this is what lets the
    // selector parser compare Kind with '>' or '|'.
    Token = std::make_unique<TBriselCssToken>(static_cast<int32_t>(C));
  }
  // Repr is the exact source slice of the token, with quotes and escapes as written. ParseNthChild
  // depends on it to join An+B again.
  Token->Repr.assign(FText, static_cast<size_t>(Start), static_cast<size_t>(FPos - Start));
  return Token;
}
