// The readers of CSS declaration values: lengths with calc(), min(), max() and clamp() folded into
// at most three pixel-plus-percentage terms, colours, angles, keywords, URLs, background
// positions and sizes, border widths and triples, one-to-four side values and the font readers.
// Every reader is a pure function over component values (whitespace removed by the caller) with
// a Boolean or count result: on false (or 0) the out-parameters may hold partial results and are
// not to be used. Nothing is stored and nothing is raised. Recursion follows the nesting of the
// component values, which the CSS parser bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "brisel/source/common/Brisel.CssLength.h"
#include "brisel/source/common/Brisel.WebColor.h"
#include "brisel/source/htmlview/Brisel.CssTokenizer.h"

// What a caller of BriselParseCssLength accepts (bits may be combined).
enum : uint32_t {
  lenLength = 1,       // a dimension in a known unit, and math functions
  lenPercentage = 2,   // a percentage, and math functions
  lenNumber = 4,       // a unitless number, stored without unit
  lenInteger = 8,      // a unitless integer (numbers with a fraction are refused)
  lenNonNegative = 16  // negative values are refused
};

// The value of a calc() sub-expression: a pixel part and a percentage part (50 for 50%), or a
// plain number held in Px.
struct TCalcValue {
  float Px = 0;
  float Percent = 0;
  bool IsNumber = false;
};

// What font-relative and viewport units convert with, in CSS pixels; an ExSize or ChSize of 0
// means the size is not known and those units fail.
struct TCalcContext {
  float EmSize = 0;
  float RemSize = 0;
  float ExSize = 0;
  float ChSize = 0;
  float ViewportWidth = 0;
  float ViewportHeight = 0;
};

// The context of the element whose declaration is being resolved; null at every other time, and
// then em, rem, ex, ch, vw, vh, vmin and vmax cannot be converted. Main thread only.
extern const TCalcContext* CurrentCalcContext;

// Sets CurrentCalcContext for one re-parse and clears it again.
class [[nodiscard]] TCalcContextScope {
 public:
  explicit TCalcContextScope(const TCalcContext& Context) { CurrentCalcContext = &Context; }
  ~TCalcContextScope() { CurrentCalcContext = nullptr; }
  TCalcContextScope(const TCalcContextScope&) = delete;
  TCalcContextScope& operator=(const TCalcContextScope&) = delete;
};

// Values above Limit become Limit, values below -Limit become -Limit; NaN passes unchanged.
float ClampFloat(double Value, double Limit);

// --- token access ---
// The token at Index, or null when Index lies outside the list.
const TBriselCssToken* BriselTokenAt(TBriselCssTokens List, ptrdiff_t Index);
// TBriselCssToken::Ident of the token; empty for no token.
std::string TokenIdent(const TBriselCssToken* Token);
// The character of a single-character token (codes 1 to 127), else 0.
char TokenCh(const TBriselCssToken* Token);

// --- lengths and math functions ---
// One length token read under Options; Keywords (";"-separated, may be empty) are identifiers
// that become predefined values numbered by their position.
bool BriselParseCssLength(const TBriselCssToken* Token, TBriselCssLength& Length, uint32_t Options,
                          std::string_view Keywords);
// "min", "max" or "clamp" in any case.
bool IsMathFuncName(std::string_view Name);
// min(), max() or clamp() over its arguments, folded into one to three terms.
bool BriselParseMathFunction(std::string_view Name, TBriselCssTokens Args, TBriselCssLength& Length);
// The body of calc(): one sum; what follows a complete expression is ignored.
bool ParseCalcRanged(TBriselCssTokens Args, bool NonNegative, bool NumberAllowed, TBriselCssLength& Length);
// The three levels of the calc() grammar, reading from Pos and moving it past what they read.
bool EvalCalcSum(TBriselCssTokens Tokens, size_t& Pos, TCalcValue& Value);
bool EvalCalcProduct(TBriselCssTokens Tokens, size_t& Pos, TCalcValue& Value);
bool EvalCalcValue(TBriselCssTokens Tokens, size_t& Pos, TCalcValue& Value);
// One operand: a number, a percentage or a dimension converted to pixels.
bool CalcTokenToValue(const TBriselCssToken& Token, TCalcValue& Value);
// A dimension in em, rem, ex, ch, vw, vh, vmin or vmax anywhere in the tokens, at any depth.
bool HasCalcContextUnit(TBriselCssTokens Tokens);
// A calc(), min(), max() or clamp() whose arguments hold such a unit, at any depth.
bool HasDeferredCalc(TBriselCssTokens Tokens);
// A var() function anywhere in the tokens, at any depth.
bool HasVarFunction(TBriselCssTokens Tokens);
// A url token or a url() function anywhere in the tokens, at any depth.
bool HasUrlToken(TBriselCssTokens Tokens);

// --- keywords, URLs, angles, colours ---
// Index = Offset + the position of the token's identifier in Keywords.
bool BriselParseKeyword(const TBriselCssToken* Token, int32_t& Index, std::string_view Keywords, int32_t Offset);
// A url token, or url("...") / src("...") with one string argument; trimmed of blanks.
bool BriselParseUrl(const TBriselCssToken* Token, std::string& Url);
// deg, grad, rad, turn, a bare 0, and (when allowed) a percentage of a full turn.
bool BriselParseAngle(const TBriselCssToken* Token, float& Degrees, bool PercentAllowed);
// A hash, a named colour, currentcolor, or rgb(), rgba(), hsl(), hsla().
bool BriselParseCssColor(const TBriselCssToken* Token, TBriselWebColor& Color);
// Name lower-cased: "rgb", "rgba", "hsl" or "hsla".
bool ParseColorFunction(std::string_view Name, TBriselCssTokens Args, TBriselWebColor& Color);
// A colour, or "auto" / "currentcolor" as the current-colour marker.
bool ParseTextDecorationColor(const TBriselCssToken* Token, TBriselWebColor& Color);

// --- background positions and sizes ---
// Keyword indexes of background positions: left 0, right 1, top 2, bottom 3, center 4.
inline constexpr std::string_view BriselBgPositionKeywords = "left;right;top;bottom;center";
bool IsOneOfPredef(const TBriselCssLength& Length, int32_t A, int32_t B);
// A one- or two-value position from Pos; with ToPercent keywords become their percentages.
bool BriselParseBgPosition(TBriselCssTokens Tokens, size_t& Pos, TBriselCssLength& X, TBriselCssLength& Y,
                           bool ToPercent);
// Keyword indexes of the first value: auto 0, cover 1, contain 2.
bool ParseBgSize(TBriselCssTokens Tokens, size_t& Pos, TBriselCssSize& Size);
// A position, then optionally "/" and a size (auto auto when absent).
bool ParseBgPositionSize(TBriselCssTokens Tokens, size_t& Pos, TBriselCssLength& X, TBriselCssLength& Y,
                         TBriselCssSize& Size);

// --- borders and sides ---
inline constexpr std::string_view BriselBorderStyleKeywords =
    "none;hidden;dotted;dashed;solid;double;groove;ridge;inset;outset";
// A non-negative length or thin, medium, thick (stored as 1, 3, 5 px): never a keyword.
bool ParseBorderWidth(const TBriselCssToken* Token, TBriselCssLength& Width);
// Width, style and colour in any order, each at most once; missing ones keep their defaults
// (medium, none, currentcolor).
bool ParseBorderHelper(TBriselCssTokens Tokens, TBriselCssLength& Width, int32_t& Style, TBriselWebColor& Color);
// One or two lengths; the second defaults to the first.
bool ParseTwoLengths(TBriselCssTokens Tokens, TBriselCssLength& First, TBriselCssLength& Second, uint32_t Options);
// One to four values, every one of which must read; the count, or 0.
int32_t Parse1234Lengths(TBriselCssTokens Tokens, TBriselCssLength (&Values)[4], uint32_t Options,
                         std::string_view Keywords);
int32_t Parse1234Keywords(TBriselCssTokens Tokens, int32_t (&Values)[4], std::string_view Keywords);
int32_t Parse1234Colors(TBriselCssTokens Tokens, TBriselWebColor (&Values)[4]);
int32_t Parse1234BorderWidths(TBriselCssTokens Tokens, TBriselCssLength (&Values)[4]);

// --- fonts and list images ---
// normal, bold, bolder, lighter (predefined 0 to 3), or a number from 1 to 1000.
bool ParseFontWeight(const TBriselCssToken* Token, TBriselCssLength& Weight);
// Up to three leading tokens of the font shorthand: style, variant (caps variants read as
// small-caps), weight, each at most once, "normal" setting nothing.
bool ParseFontStyleVariantWeight(TBriselCssTokens Tokens, size_t& Pos, int32_t& Style, int32_t& Variant,
                                 TBriselCssLength& Weight);
// An identifier other than default, initial, inherit and unset.
bool IsCustomIdent(const TBriselCssToken* Token);
// The family list from First on as one text: names separated by "," without spaces, a name with
// a comma or double quote quoted (inner quotes doubled).
bool ParseFontFamily(TBriselCssTokens Tokens, size_t First, std::string& Families);
// "none" (empty URL) or a URL.
bool ParseListStyleImage(const TBriselCssToken* Token, std::string& Url);
