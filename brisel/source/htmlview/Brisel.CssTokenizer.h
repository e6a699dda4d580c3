// TBriselCssToken and the CSS tokenizer (CSS Syntax Level 3 tokenization). The token is also the
// node of a component value (a function or a simple block holding its contents as Children),
// so it is the one data type every CSS reader shares: parser, selectors, media queries, style
// sheets and the declared-value parsers read its fields directly. Tokenizing never fails: the
// standard's recovery is taken silently and bad-string and bad-url tokens are the only trace.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Token kinds. Single characters (delims and the colon, semicolon, comma and bracket tokens)
// carry their own ASCII code as Kind; the whitespace token is always 32.
enum : int32_t {
  cssTokEof = -1,
  cssTokCdc = -8,
  cssTokCdo = -9,
  cssTokDimension = -10,
  cssTokPercentage = -11,
  cssTokNumber = -12,
  cssTokBadUrl = -13,
  cssTokUrl = -14,
  cssTokBadString = -15,
  cssTokString = -16,
  cssTokHash = -17,
  cssTokAtKeyword = -18,
  cssTokFunction = -19,
  cssTokIdent = -20,
  cssTokWhitespace = 32,
  // Component values (Kind below -99): a function, and the simple blocks -(100 + opening char).
  cssTokFunctionValue = -100,
  cssTokParenBlock = -140,
  cssTokBracketBlock = -191,
  cssTokBraceBlock = -223,
};

enum class TBriselCssNumberType : uint8_t { cntInteger = 0, cntNumber = 1 };

class TBriselCssToken;
// Token lists own their tokens; a TBriselCssTokens view reads a list (or a part of one) without
// owning anything.
using TBriselCssTokenList = std::vector<std::unique_ptr<TBriselCssToken>>;
using TBriselCssTokens = std::span<const std::unique_ptr<TBriselCssToken>>;

class TBriselCssToken {
 public:
  int32_t Kind = cssTokEof;
  std::string Value;  // text value: ident, function and at-keyword name, unit, string, URL, hash
  float Number = 0;
  TBriselCssNumberType NumberType = TBriselCssNumberType::cntInteger;
  bool HashIsId = false;
  std::string Repr;              // the exact source text (tokens only; empty for component values)
  TBriselCssTokenList Children;  // contents of a function or block component value

  TBriselCssToken() = default;
  explicit TBriselCssToken(int32_t AKind) : Kind(AKind) {}
  TBriselCssToken(int32_t AKind, std::string AValue) : Kind(AKind), Value(std::move(AValue)) {}
  TBriselCssToken(int32_t AKind, TBriselCssNumberType AType, std::string AValue, float ANumber)
      : Kind(AKind), Value(std::move(AValue)), Number(ANumber), NumberType(AType) {}

  bool IsComponentValue() const { return Kind < -99; }
  // An ident token's Value lower-cased (ASCII), or unchanged when it begins with "--"; empty for
  // every other kind.
  std::string Ident() const;
  // Whether this is an ident whose Ident() equals Lower (which must be lower case).
  bool IsIdent(std::string_view Lower) const;
  // The CSS text of the token; a function or block renders its Children (see BriselCssGetRepr).
  std::string GetRepr(bool Spaced) const;
};

// Inputs longer than this are tokenized up to this length only: style sheets are text of a few
// hundred kilobytes at most, and every token costs far more memory than its bytes.
inline constexpr size_t BriselCssMaxInput = 64u << 20;

// Turns CSS text into tokens; the caller owns them. An empty text gives an empty list.
TBriselCssTokenList BriselCssTokenize(std::string_view Text);

// Count tokens from Start joined (a negative Count: all to the end); Spaced puts one space
// between the texts. Start and Count must lie within the list.
std::string BriselCssGetRepr(TBriselCssTokens List, size_t Start, ptrdiff_t Count, bool Spaced);

// Three code points of look-ahead.
struct TThreeChars {
  uint32_t C1 = 0, C2 = 0, C3 = 0;
};

// The tokenizer over one text. Positions are 0-based byte offsets; the text carries three zero
// bytes after its end so that look-ahead never tests bounds, and code point 0 means end of input
// (preprocessing turns every zero byte of the input into U+FFFD).
class TBriselCssTokenizer {
 public:
  explicit TBriselCssTokenizer(std::string_view AText);
  TBriselCssTokenList Tokenize();
  // One token; an EOF token (Kind -1) at the end.
  std::unique_ptr<TBriselCssToken> ConsumeToken();

 private:
  std::string FText;
  int32_t FSize = 0;
  int32_t FPos = 0;
  int32_t FPrevPos = 0;  // where the last ConsumeChar started, for UnconsumeChar
  uint32_t FCurrent = 0;

  uint8_t Byte(int32_t Offset = 0) const { return static_cast<uint8_t>(FText[static_cast<size_t>(FPos + Offset)]); }
  uint32_t ConsumeChar();
  void UnconsumeChar();
  uint32_t PeekChar() const;
  TThreeChars PeekChars() const;
  static bool WouldStartIdentSequence(TThreeChars C);
  static bool WouldStartANumber(TThreeChars C);
  void ConsumeComments();
  uint32_t ConsumeEscapedCodePoint();
  std::unique_ptr<TBriselCssToken> ConsumeStringToken(uint32_t Ending);
  std::string ConsumeIdentSequence();
  double ConsumeNumber(TBriselCssNumberType& Type);
  std::unique_ptr<TBriselCssToken> ConsumeNumericToken();
  std::unique_ptr<TBriselCssToken> ConsumeIdentLikeToken();
  std::unique_ptr<TBriselCssToken> ConsumeUrlToken();
  void ConsumeRemnantsOfBadUrl();
};

// The number of a numeric token's text, bounded: at most 18 significant digits count, the result
// lies within ±1e30 and magnitudes below 1e-60 read as 0.
double ConvertStringToNumber(std::string_view Text);
