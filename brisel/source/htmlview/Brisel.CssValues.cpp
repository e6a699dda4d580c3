/*
 * Reads the tokens of a declared CSS value into lengths, angles, colours, URLs, keywords, border
 * parts and font parts. Parsers report success as a bool, or as a count where 0 means failure, and
 * an output may already be partly written when a later token fails. Those taking Pos advance it
 * past what they read, so shorthand readers can be chained over one list. BriselParseCssLength is
 * the common base: it hands calc() to ParseCalcRanged and min(), max() and clamp() to
 * BriselParseMathFunction, and both evaluate terms through EvalCalcSum. Font- and
 * viewport-relative units inside those functions become pixels through the shared
 * CurrentCalcContext, which must be set beforehand.
 */
#include "brisel/source/htmlview/Brisel.CssValues.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "brisel/source/common/Brisel.Utils.h"
#include "brisel/source/htmlview/Brisel.CssParser.h"

// Borrowed pointer, read only by DimensionToPixels. While it is null, calc() and the math
// functions accept absolute units only, so a value using em or vw fails to parse; when set, the
// context must outlive the parsing calls.
const TCalcContext* CurrentCalcContext = nullptr;

namespace {

// Bounds of the arithmetic: every intermediate calc() result, the final calc() parts and plain
// dimensions, and plain numbers.
constexpr double IntermediateLimit = 1e30;
constexpr double LengthLimit = 1e7;
constexpr double NumberLimit = 1e9;

// The units a dimension may carry, in the order of TBriselCssUnits from cssUnitsPercentage on.
constexpr std::string_view UnitList = "%;in;cm;mm;em;ex;pt;pc;px;vw;vh;vmin;vmax;rem;ch;fr;cqw;cqh;cqi;cqb;cqmin;cqmax";

bool IsWhitespace(const TBriselCssToken* T) { return T && T->Kind == cssTokWhitespace; }

void SkipBlanks(TBriselCssTokens Tokens, size_t& Pos) {
  while (Pos < Tokens.size() && IsWhitespace(Tokens[Pos].get())) ++Pos;
}

// Moves Pos past whitespace but not past the token it returns, so the caller steps over the token
// once it has accepted it. Null means the list is exhausted.
const TBriselCssToken* NextSignificant(TBriselCssTokens Tokens, size_t& Pos) {
  SkipBlanks(Tokens, Pos);
  return Pos < Tokens.size() ? Tokens[Pos].get() : nullptr;
}

bool IsFunctionNamed(const TBriselCssToken& T, std::string_view Lower) {
  return T.Kind == cssTokFunctionValue && BriselEqualI(T.Value, Lower);
}

// A dimension unit in em, rem, ex, ch, vw, vh, vmin or vmax: the units that need the element.
bool IsContextUnit(std::string_view Unit) {
  return BriselValueInList(BriselLowerCase(std::string(Unit)), "em;rem;ex;ch;vw;vh;vmin;vmax");
}

// Plain number (no unit) or a pixel length read from the absolute units.
bool DimensionToPixels(float Number, std::string_view Unit, double& Px) {
  const std::string U = BriselLowerCase(std::string(Unit));
  // Absolute units convert at 96 pixels to the inch, so 12pt gives 12 * 96 / 72 = 16 pixels.
  if (U == "px") Px = Number;
  else if (U == "pt") Px = static_cast<double>(Number) * 96 / 72;
  else if (U == "in") Px = static_cast<double>(Number) * 96;
  else if (U == "cm") Px = static_cast<double>(Number) * 96 / 2.54;
  else if (U == "mm") Px = static_cast<double>(Number) * 96 / 25.4;
  else if (U == "pc") Px = static_cast<double>(Number) * 96 / 6;
  else {
    // From here on the unit depends on an element or the viewport: with a ViewportWidth of 800,
    // 50vw gives 400 pixels.
    const TCalcContext* C = CurrentCalcContext;
    if (!C) return false;
    if (U == "em") Px = static_cast<double>(Number) * C->EmSize;
    else if (U == "rem") Px = static_cast<double>(Number) * C->RemSize;
    else if (U == "ex") {
      // A zero ExSize counts as not known, and the same holds for ChSize below: the value is
      // refused rather than resolved to a length of 0.
      if (C->ExSize == 0) return false;
      Px = static_cast<double>(Number) * C->ExSize;
    } else if (U == "ch") {
      if (C->ChSize == 0) return false;
      Px = static_cast<double>(Number) * C->ChSize;
    } else if (U == "vw") Px = static_cast<double>(Number) * C->ViewportWidth / 100;
    else if (U == "vh") Px = static_cast<double>(Number) * C->ViewportHeight / 100;
    else if (U == "vmin") Px = static_cast<double>(Number) * std::min(C->ViewportWidth, C->ViewportHeight) / 100;
    else if (U == "vmax") Px = static_cast<double>(Number) * std::max(C->ViewportWidth, C->ViewportHeight) / 100;
    else return false;
  }
  return true;
}

// Any token, at any depth, for which Test holds.
template <typename TTest>
bool AnyToken(TBriselCssTokens Tokens, const TTest& Test) {
  for (const auto& T : Tokens) {
    if (!T) continue;
    if (Test(*T)) return true;
    // Only functions and simple blocks are descended into, and the token itself is tested before
    // its contents, so a match on an outer function ends the search early.
    if (T->IsComponentValue() && AnyToken(T->Children, Test)) return true;
  }
  return false;
}

uint8_t RoundToByte(double V) {
  // Clamping comes first because converting an out-of-range double to a byte is undefined. Under
  // the default rounding mode halves go to the even neighbour, so 127.5 becomes 128 and 2.5
  // becomes 2.
  return static_cast<uint8_t>(std::nearbyint(std::clamp(V, 0.0, 255.0)));
}

// The tokens without whitespace.
std::vector<const TBriselCssToken*> Significant(TBriselCssTokens Tokens) {
  std::vector<const TBriselCssToken*> Out;
  for (const auto& T : Tokens)
    if (T && !IsWhitespace(T.get())) Out.push_back(T.get());
  return Out;
}

// The one-to-four reader every Parse1234 member shares: each token must read into its slot.
template <typename TValue, typename TReadOne>
int32_t Parse1234(TBriselCssTokens Tokens, TValue (&Values)[4], const TReadOne& ReadOne) {
  // The result is the number of slots filled, 1 to 4, or 0 for an empty list, more than four
  // tokens or a token that does not read. Slots beyond the count are left as they were, and after
  // a failure the earlier slots may already hold new values.
  if (Tokens.empty() || Tokens.size() > 4) return 0;
  for (size_t I = 0; I < Tokens.size(); ++I)
    if (!ReadOne(Tokens[I].get(), Values[I])) return 0;
  return static_cast<int32_t>(Tokens.size());
}

}  // namespace

// The limits are tested in double precision before narrowing, since casting a double beyond
// float's range is undefined. For example, 5e8 with a limit of 1e7 gives 1e7.
float ClampFloat(double Value, double Limit) {
  if (Value > Limit) return static_cast<float>(Limit);
  if (Value < -Limit) return static_cast<float>(-Limit);
  return static_cast<float>(Value);
}

// Index is signed, and a position before the start or past the end gives null. That lets callers
// ask for the token after Pos without a bounds check, as the parsers here treat null as no match.
const TBriselCssToken* BriselTokenAt(TBriselCssTokens List, ptrdiff_t Index) {
  if (Index < 0 || static_cast<size_t>(Index) >= List.size()) return nullptr;
  return List[static_cast<size_t>(Index)].get();
}

std::string TokenIdent(const TBriselCssToken* Token) { return Token ? Token->Ident() : std::string(); }

// Works because single-character tokens use their ASCII code as Kind. Null, named kinds and
// component values give 0, so a result can be compared with an operator directly; a whitespace
// token gives a space.
char TokenCh(const TBriselCssToken* Token) {
  if (!Token || Token->Kind < 1 || Token->Kind > 127) return 0;
  return static_cast<char>(Token->Kind);
}

// --- lengths and math functions ---

bool BriselParseCssLength(const TBriselCssToken* Token, TBriselCssLength& Length, uint32_t Options,
                          std::string_view Keywords) {
  // Options says which kinds of value are allowed and Keywords which idents; a keyword is stored
  // as its index in that list. Length is written only when the token is accepted.
  if (!Token) return false;
  const bool NonNegative = (Options & lenNonNegative) != 0;
  switch (Token->Kind) {
    case cssTokIdent: {
      if (Keywords.empty()) return false;
      const int32_t I = BriselValueIndex(Token->Ident(), Keywords, -1);
      if (I < 0) return false;
      Length = TBriselCssLength::PredefValue(I);
      return true;
    }
    case cssTokNumber:
      if (NonNegative && Token->Number < 0) return false;
      // Comes before the zero test, so with lenInteger a zero written as 0.0 is refused as well.
      // When lenNumber and lenInteger are both set, the integer rule wins.
      if ((Options & lenInteger) && Token->NumberType != TBriselCssNumberType::cntInteger) return false;
      // A bare 0 needs neither lenLength nor lenNumber and is stored as 0px, not as a unitless
      // number.
      if (Token->Number == 0) {
        Length = TBriselCssLength::Create(0, TBriselCssUnits::cssUnitsPx);
        return true;
      }
      if (!(Options & (lenNumber | lenInteger))) return false;
      Length = TBriselCssLength::Create(ClampFloat(Token->Number, NumberLimit), TBriselCssUnits::cssUnitsNone);
      return true;
    case cssTokPercentage:
      if (!(Options & lenPercentage) || (NonNegative && Token->Number < 0)) return false;
      Length = TBriselCssLength::Create(ClampFloat(Token->Number, LengthLimit), TBriselCssUnits::cssUnitsPercentage);
      return true;
    case cssTokDimension: {
      if (!(Options & lenLength) || (NonNegative && Token->Number < 0)) return false;
      const int32_t I = BriselValueIndex(BriselLowerCase(Token->Value), UnitList, -1);
      // "%" heads the list but never names a dimension's unit.
      if (I < 1) return false;
      // The list starts at cssUnitsPercentage, whose value is 1, hence the added one: "in" has
      // index 1 and becomes unit 2. Reordering either the list or the enumeration breaks this
      // cast.
      Length = TBriselCssLength::Create(ClampFloat(Token->Number, LengthLimit), static_cast<TBriselCssUnits>(I + 1));
      return true;
    }
    case cssTokFunctionValue:
      if (!(Options & (lenLength | lenPercentage))) return false;
      if (BriselEqualI(Token->Value, "calc") &&
          ParseCalcRanged(Token->Children, NonNegative, (Options & (lenNumber | lenInteger)) != 0, Length))
        return true;
      return IsMathFuncName(Token->Value) && BriselParseMathFunction(Token->Value, Token->Children, Length);
    default:
      return false;
  }
}

bool IsMathFuncName(std::string_view Name) {
  return BriselEqualI(Name, "min") || BriselEqualI(Name, "max") || BriselEqualI(Name, "clamp");
}

// A plain number is kept in Px with IsNumber set, so the arithmetic has to check the flag before
// treating Px as pixels. Percentages stay apart in Percent because their reference size is not
// known here.
bool CalcTokenToValue(const TBriselCssToken& Token, TCalcValue& Value) {
  Value = TCalcValue{};
  switch (Token.Kind) {
    case cssTokPercentage:
      Value.Percent = Token.Number;
      return true;
    case cssTokNumber:
      Value.Px = Token.Number;
      Value.IsNumber = true;
      return true;
    case cssTokDimension: {
      double Px = 0;
      if (!DimensionToPixels(Token.Number, Token.Value, Px)) return false;
      Value.Px = ClampFloat(Px, IntermediateLimit);
      return true;
    }
    default:
      return false;
  }
}

// Reads one operand: a number, percentage, dimension, parenthesis or nested calc(). A min(), max()
// or clamp() nested here is not an operand and fails the whole expression. Pos moves past the
// operand only on success.
bool EvalCalcValue(TBriselCssTokens Tokens, size_t& Pos, TCalcValue& Value) {
  const TBriselCssToken* T = NextSignificant(Tokens, Pos);
  if (!T) return false;
  if (IsFunctionNamed(*T, "calc") || T->Kind == cssTokParenBlock) {
    // The contents are a list of their own, so they get their own position, while the whole block
    // counts as one token in the outer list.
    size_t Inner = 0;
    if (!EvalCalcSum(T->Children, Inner, Value)) return false;
  } else if (!CalcTokenToValue(*T, Value)) {
    return false;
  }
  ++Pos;
  return true;
}

bool EvalCalcProduct(TBriselCssTokens Tokens, size_t& Pos, TCalcValue& Value) {
  if (!EvalCalcValue(Tokens, Pos, Value)) return false;
  for (;;) {
    // Looks ahead on a copy, so when no operator follows, Pos stays right behind the last operand
    // and the caller sees whatever comes next, such as a + or a comma.
    size_t Next = Pos;
    const char Op = TokenCh(NextSignificant(Tokens, Next));
    if (Op != '*' && Op != '/') return true;
    ++Next;
    TCalcValue Right;
    if (!EvalCalcValue(Tokens, Next, Right)) return false;
    Pos = Next;
    if (Op == '*') {
      // One side of a product must be a plain number. Both parts are scaled: (10px + 5%) * 2 gives
      // 20 pixels and 10 percent.
      if (Right.IsNumber) {
        Value.Px = ClampFloat(static_cast<double>(Value.Px) * Right.Px, IntermediateLimit);
        Value.Percent = ClampFloat(static_cast<double>(Value.Percent) * Right.Px, IntermediateLimit);
      } else if (Value.IsNumber) {
        // The factor is saved first because the next statement overwrites Value.Px, where a plain
        // number is stored.
        const double Factor = Value.Px;
        Value.Px = ClampFloat(Factor * Right.Px, IntermediateLimit);
        Value.Percent = ClampFloat(Factor * Right.Percent, IntermediateLimit);
        Value.IsNumber = false;
      } else {
        return false;
      }
    } else {
      // The divisor must be a plain number other than 0, so 10px / 2px and 10px / 0 both make the
      // expression invalid.
      if (!Right.IsNumber || Right.Px == 0) return false;
      Value.Px = ClampFloat(static_cast<double>(Value.Px) / Right.Px, IntermediateLimit);
      Value.Percent = ClampFloat(static_cast<double>(Value.Percent) / Right.Px, IntermediateLimit);
    }
  }
}

// Sums are built from products, which gives * and / their precedence: 10px + 2 * 5px reads the
// product first and ends at 20 pixels. Equal operators run from left to right, because each result
// is folded into Value before the next operator is read.
bool EvalCalcSum(TBriselCssTokens Tokens, size_t& Pos, TCalcValue& Value) {
  if (!EvalCalcProduct(Tokens, Pos, Value)) return false;
  for (;;) {
    size_t Next = Pos;
    const char Op = TokenCh(NextSignificant(Tokens, Next));
    if (Op != '+' && Op != '-') return true;
    ++Next;
    TCalcValue Right;
    if (!EvalCalcProduct(Tokens, Next, Right)) return false;
    Pos = Next;
    // A number and a length add only when the number is 0 (calc(10px + 0)).
    if (Value.IsNumber != Right.IsNumber) {
      // Picks whichever side is the plain number. In 10px + 0 that is Right with a Px of 0, so the
      // sum remains a length; 10px + 5 fails.
      const TCalcValue& Number = Value.IsNumber ? Value : Right;
      if (Number.Px != 0) return false;
      Value.IsNumber = false;
    }
    const double Sign = Op == '+' ? 1 : -1;
    Value.Px = ClampFloat(Value.Px + Sign * Right.Px, IntermediateLimit);
    Value.Percent = ClampFloat(Value.Percent + Sign * Right.Percent, IntermediateLimit);
  }
}

// Evaluates the contents of a calc() and stores them as a pixel part plus a percentage part. The
// tighter LengthLimit applies only to the end result, so intermediate values may exceed it.
bool ParseCalcRanged(TBriselCssTokens Args, bool NonNegative, bool NumberAllowed, TBriselCssLength& Length) {
  if (Args.empty()) return false;
  size_t Pos = 0;
  TCalcValue V;
  if (!EvalCalcSum(Args, Pos, V)) return false;
  float Px = ClampFloat(V.Px, LengthLimit);
  float Percent = ClampFloat(V.Percent, LengthLimit);
  // With no positive part the result cannot be positive, so calc(5px - 20px) becomes 0. When the
  // signs differ, as in calc(100% - 20px), the outcome depends on the reference size and both
  // parts are kept.
  if (NonNegative && Px <= 0 && Percent <= 0) Px = Percent = 0;
  // A unitless result other than 0 is valid only where numbers are allowed. A result of 0 goes on
  // to CreateCalc as a length, like a bare 0 elsewhere.
  if (V.IsNumber && Px != 0) {
    if (!NumberAllowed) return false;
    Length = TBriselCssLength::Create(Px, TBriselCssUnits::cssUnitsNone);
    return true;
  }
  Length = TBriselCssLength::CreateCalc(Px, Percent);
  return true;
}

// Collects comma-separated terms into the parallel lists Px and Percent, where equal indexes
// belong to one term. Terms are full sums, so max(10px + 5%, 2em) needs no inner calc().
bool BriselParseMathFunction(std::string_view Name, TBriselCssTokens Args, TBriselCssLength& Length) {
  if (Args.empty()) return false;
  TBriselMathKind Kind;
  if (BriselEqualI(Name, "min")) Kind = TBriselMathKind::mkMin;
  else if (BriselEqualI(Name, "max")) Kind = TBriselMathKind::mkMax;
  else if (BriselEqualI(Name, "clamp")) Kind = TBriselMathKind::mkClamp;
  else return false;

  std::vector<float> Px, Percent;
  size_t Pos = 0;
  for (;;) {
    TCalcValue Term;
    if (!EvalCalcSum(Args, Pos, Term)) return false;
    Px.push_back(Term.Px);
    Percent.push_back(Term.Percent);
    SkipBlanks(Args, Pos);
    if (Pos >= Args.size()) break;
    // EvalCalcSum stops at the first token it cannot continue with, so anything but a comma here
    // means a malformed argument. A trailing comma fails too, because the next round finds no
    // term.
    if (TokenCh(Args[Pos].get()) != ',') return false;
    ++Pos;
  }

  if (Kind == TBriselMathKind::mkClamp) {
    // The three terms of clamp() have fixed roles by position, so they are passed on in order and
    // never merged.
    if (Px.size() != 3) return false;
    Length = TBriselCssLength::CreateMath(Kind, Px, Percent);
    return true;
  }
  // Terms of one kind only (pure pixels, pure percentages) reduce to one each; mixed terms stay.
  const auto Pick = [Kind](float A, float B) { return Kind == TBriselMathKind::mkMin ? std::min(A, B) : std::max(A, B); };
  std::vector<float> FinalPx, FinalPercent;
  bool HavePx = false, HavePercent = false;
  float BestPx = 0, BestPercent = 0;
  for (size_t I = 0; I < Px.size(); ++I) {
    // Example: min(10px, 20px, 50%) keeps 10 as BestPx and 50 as BestPercent, giving the two terms
    // 10px and 50%. A term of 0 counts as pixels, whatever its unit.
    if (Percent[I] == 0) {
      BestPx = HavePx ? Pick(BestPx, Px[I]) : Px[I];
      HavePx = true;
    } else if (Px[I] == 0) {
      BestPercent = HavePercent ? Pick(BestPercent, Percent[I]) : Percent[I];
      HavePercent = true;
    } else {
      FinalPx.push_back(Px[I]);
      FinalPercent.push_back(Percent[I]);
    }
    if (FinalPx.size() > 3) return false;
  }
  const auto AddFinal = [&](float P, float Pc) {
    FinalPx.push_back(P);
    FinalPercent.push_back(Pc);
  };
  if (HavePx) AddFinal(BestPx, 0);
  if (HavePercent) AddFinal(0, BestPercent);
  // At most three terms may remain. Two mixed terms plus one pixel and one percentage term make
  // four, and the function is refused.
  if (FinalPx.empty() || FinalPx.size() > 3) return false;
  Length = TBriselCssLength::CreateMath(Kind, FinalPx, FinalPercent);
  return true;
}

bool HasCalcContextUnit(TBriselCssTokens Tokens) {
  return AnyToken(Tokens, [](const TBriselCssToken& T) { return T.Kind == cssTokDimension && IsContextUnit(T.Value); });
}

// Tells whether a calc(), min(), max() or clamp() contains a unit that needs CurrentCalcContext.
// calc(1em + 2px) qualifies; a plain 1em outside such a function does not.
bool HasDeferredCalc(TBriselCssTokens Tokens) {
  return AnyToken(Tokens, [](const TBriselCssToken& T) {
    return (IsFunctionNamed(T, "calc") || (T.Kind == cssTokFunctionValue && IsMathFuncName(T.Value))) &&
           HasCalcContextUnit(T.Children);
  });
}

bool HasVarFunction(TBriselCssTokens Tokens) {
  return AnyToken(Tokens, [](const TBriselCssToken& T) { return IsFunctionNamed(T, "var"); });
}

// Both forms must be checked, because the tokenizer gives url(a.png) as a single URL token but
// url("a.png") as a function holding a string.
bool HasUrlToken(TBriselCssTokens Tokens) {
  return AnyToken(Tokens, [](const TBriselCssToken& T) { return T.Kind == cssTokUrl || IsFunctionNamed(T, "url"); });
}

// --- keywords, URLs, angles, colours ---

bool BriselParseKeyword(const TBriselCssToken* Token, int32_t& Index, std::string_view Keywords, int32_t Offset) {
  if (!Token || Token->Kind != cssTokIdent) return false;
  const int32_t I = BriselValueIndex(Token->Ident(), Keywords, -1);
  if (I < 0) return false;
  // Offset shifts the list index, so a caller can map a keyword list onto values that do not start
  // at 0.
  Index = Offset + I;
  return true;
}

bool BriselParseUrl(const TBriselCssToken* Token, std::string& Url) {
  Url.clear();
  if (!Token) return false;
  constexpr std::string_view Blanks = " \n\r\t\f";
  if (Token->Kind == cssTokUrl) {
    Url = BriselTrim(Token->Value, Blanks);
    return true;
  }
  if (IsFunctionNamed(*Token, "url") || IsFunctionNamed(*Token, "src")) {
    // The quoted form takes exactly one string besides whitespace; further arguments make it
    // invalid. Url has been cleared by then, so it is empty after any failure.
    const auto Args = Significant(Token->Children);
    if (Args.size() != 1 || Args[0]->Kind != cssTokString) return false;
    Url = BriselTrim(Args[0]->Value, Blanks);
    return true;
  }
  return false;
}

// Normalises to degrees without reducing to one turn: 0.25turn, 100grad and an allowed 25% all
// give 90, and 720deg stays 720.
bool BriselParseAngle(const TBriselCssToken* Token, float& Degrees, bool PercentAllowed) {
  if (!Token) return false;
  switch (Token->Kind) {
    case cssTokPercentage:
      if (!PercentAllowed) return false;
      Degrees = static_cast<float>(static_cast<double>(Token->Number) / 100 * 360);
      return true;
    case cssTokDimension: {
      const std::string U = BriselLowerCase(Token->Value);
      const double N = Token->Number;
      if (U == "deg") Degrees = Token->Number;
      else if (U == "grad") Degrees = static_cast<float>(N * 0.9);
      else if (U == "rad") Degrees = static_cast<float>(N * 180 / std::numbers::pi);
      else if (U == "turn") Degrees = static_cast<float>(N * 360);
      else return false;
      return true;
    }
    case cssTokNumber:
      // Only 0 may be written without a unit.
      if (Token->Number != 0) return false;
      Degrees = 0;
      return true;
    default:
      return false;
  }
}

// Accepts a hash, a named colour, currentcolor or one of the rgb and hsl functions. Ident() and
// the lower-casing of function names make the comparisons independent of case.
bool BriselParseCssColor(const TBriselCssToken* Token, TBriselWebColor& Color) {
  if (!Token) return false;
  if (Token->Kind == cssTokHash) return BriselParseHashColorString("#" + Token->Value, Color);
  if (Token->Kind == cssTokIdent) {
    const std::string Name = Token->Ident();
    if (Name == "currentcolor") {
      Color = TBriselWebColor::CurrentColor();
      return true;
    }
    return BriselParseNamedColor(Name, Color);
  }
  if (Token->Kind == cssTokFunctionValue && !Token->Children.empty()) {
    const std::string Name = BriselLowerCase(Token->Value);
    if (Name == "rgb" || Name == "rgba" || Name == "hsl" || Name == "hsla")
      return ParseColorFunction(Name, Token->Children, Color);
  }
  return false;
}

// Reads three colour components and an optional alpha. Name must already be lower case, as the
// comparisons are exact.
bool ParseColorFunction(std::string_view Name, TBriselCssTokens Args, TBriselWebColor& Color) {
  const bool Hsl = Name == "hsl" || Name == "hsla";
  // The fourth slot is alpha on a scale of 0 to 255, so leaving it out means opaque.
  double Slots[4] = {0, 0, 0, 255};
  int32_t N = 0;
  for (const auto& Arg : Args) {
    const TBriselCssToken* T = Arg.get();
    if (!T || IsWhitespace(T)) continue;
    const char Ch = TokenCh(T);
    // Separators are skipped wherever they stand, so the comma form and the space-and-slash form
    // share one path: rgb(255, 0, 0, 0.5) and rgb(255 0 0 / 50%) both end with an alpha of 127.5,
    // rounded to 128.
    if (Ch == ',' || Ch == '/') continue;
    if (N == 4) return false;
    const double V = T->Number;
    if (T->Kind == cssTokNumber || T->Kind == cssTokPercentage) {
      const bool Percent = T->Kind == cssTokPercentage;
      if (N == 3) Slots[3] = std::clamp(Percent ? V / 100 * 255 : V * 255, 0.0, 255.0);
      else if (Hsl && N == 0) Slots[0] = V;
      else if (Hsl) Slots[N] = std::clamp(V, 0.0, 100.0);
      else Slots[N] = std::clamp(Percent ? V / 100 * 255 : V, 0.0, 255.0);
    } else if (Hsl && N == 0 && T->Kind == cssTokDimension) {
      float Degrees = 0;
      if (!BriselParseAngle(T, Degrees, false)) return false;
      Slots[0] = Degrees;
    } else {
      return false;
    }
    ++N;
  }
  if (N < 3) return false;
  if (!Hsl) {
    Color = TBriselWebColor::Create(RoundToByte(Slots[0]), RoundToByte(Slots[1]), RoundToByte(Slots[2]),
                                    RoundToByte(Slots[3]));
    return true;
  }
  // Brings the hue into 0 to 360: 750 loses two turns and becomes 30, while -30 keeps its sign
  // through trunc and becomes 330 by the next line.
  double Hue = Slots[0] - std::trunc(Slots[0] / 360) * 360;
  if (Hue < 0) Hue += 360;
  float R = 0, G = 0, B = 0;
  BriselHSLToRGB(static_cast<float>(Hue), static_cast<float>(Slots[1]), static_cast<float>(Slots[2]), R, G, B);
  Color = TBriselWebColor::Create(RoundToByte(R * 255.0), RoundToByte(G * 255.0), RoundToByte(B * 255.0),
                                  RoundToByte(Slots[3]));
  return true;
}

// Adds "auto" to the ordinary colours and reads it as the current text colour.
bool ParseTextDecorationColor(const TBriselCssToken* Token, TBriselWebColor& Color) {
  if (BriselParseCssColor(Token, Color)) return true;
  const std::string Name = TokenIdent(Token);
  if (Name != "auto" && Name != "currentcolor") return false;
  Color = TBriselWebColor::CurrentColor();
  return true;
}

// --- background positions and sizes ---

bool IsOneOfPredef(const TBriselCssLength& Length, int32_t A, int32_t B) {
  return Length.IsPredefined() && (Length.Predef() == A || Length.Predef() == B);
}

bool BriselParseBgPosition(TBriselCssTokens Tokens, size_t& Pos, TBriselCssLength& X, TBriselCssLength& Y,
                           bool ToPercent) {
  // These numbers must match the order of BriselBgPositionKeywords and of the
  // BackgroundPositionPercentages table.
  enum { Left = 0, Right = 1, Top = 2, Bottom = 3, Center = 4 };
  constexpr uint32_t Options = lenLength | lenPercentage;
  if (!BriselParseCssLength(BriselTokenAt(Tokens, static_cast<ptrdiff_t>(Pos)), X, Options, BriselBgPositionKeywords))
    return false;
  // The next token is read directly, so the list must hold no whitespace tokens. If it is not a
  // position, only one value is consumed and the other axis is centred: "top" becomes X center, Y
  // top.
  if (!BriselParseCssLength(BriselTokenAt(Tokens, static_cast<ptrdiff_t>(Pos) + 1), Y, Options,
                            BriselBgPositionKeywords)) {
    Y = TBriselCssLength::PredefValue(Center);
    if (IsOneOfPredef(X, Top, Bottom)) std::swap(X, Y);
    Pos += 1;
  } else {
    // Keywords may come in either order, so "top left" is swapped to left, top. A length fixes the
    // order: "top 10px" is not swapped and the next check refuses it.
    if ((IsOneOfPredef(X, Top, Bottom) && Y.IsPredefined()) || (X.IsPredefined() && IsOneOfPredef(Y, Left, Right)))
      std::swap(X, Y);
    // Catches pairs naming one axis twice. "left right" is swapped to right, left, and Y then
    // holds a horizontal keyword. Pos has not moved at this point.
    if (IsOneOfPredef(X, Top, Bottom) || IsOneOfPredef(Y, Left, Right)) return false;
    Pos += 2;
  }
  if (ToPercent) {
    for (TBriselCssLength* L : {&X, &Y})
      if (L->IsPredefined())
        *L = TBriselCssLength::Create(BackgroundPositionPercentages[L->Predef()], TBriselCssUnits::cssUnitsPercentage);
  }
  return true;
}

bool ParseBgSize(TBriselCssTokens Tokens, size_t& Pos, TBriselCssSize& Size) {
  constexpr uint32_t Options = lenLength | lenPercentage | lenNonNegative;
  if (!BriselParseCssLength(BriselTokenAt(Tokens, static_cast<ptrdiff_t>(Pos)), Size.Width, Options,
                            "auto;cover;contain"))
    return false;
  // Indexes 1 and 2 are cover and contain, which stand alone and set both dimensions; a second
  // value after them is left unread.
  if (IsOneOfPredef(Size.Width, 1, 2)) {
    Size.Height = Size.Width;
    Pos += 1;
    return true;
  }
  if (BriselParseCssLength(BriselTokenAt(Tokens, static_cast<ptrdiff_t>(Pos) + 1), Size.Height, Options, "auto")) {
    Pos += 2;
  } else {
    // With one value given, the height is auto, and a following token that is not a size stays for
    // the caller.
    Size.Height = TBriselCssLength::PredefValue(0);
    Pos += 1;
  }
  return true;
}

bool ParseBgPositionSize(TBriselCssTokens Tokens, size_t& Pos, TBriselCssLength& X, TBriselCssLength& Y,
                         TBriselCssSize& Size) {
  if (!BriselParseBgPosition(Tokens, Pos, X, Y, true)) return false;
  if (TokenCh(BriselTokenAt(Tokens, static_cast<ptrdiff_t>(Pos))) == '/') {
    ++Pos;
    if (!ParseBgSize(Tokens, Pos, Size)) {
      // ParseBgSize leaves Pos alone on failure, so this undoes only the step over the slash; Pos
      // ends on the slash, not back at the start of the position.
      --Pos;
      return false;
    }
    return true;
  }
  Size = TBriselCssSize::Create(TBriselCssLength::PredefValue(0), TBriselCssLength::PredefValue(0));
  return true;
}

// --- borders and sides ---

bool ParseBorderWidth(const TBriselCssToken* Token, TBriselCssLength& Width) {
  if (!BriselParseCssLength(Token, Width, lenLength | lenNonNegative, "thin;medium;thick")) return false;
  // The index of thin, medium or thick selects a pixel width, so callers get a real length and no
  // keyword.
  if (Width.IsPredefined())
    Width = TBriselCssLength::Create(BorderWidthValues[Width.Predef()], TBriselCssUnits::cssUnitsPx);
  return true;
}

// Reads width, style and colour in any order, each at most once. Parts not given keep the defaults
// set first, so an empty list succeeds with a medium width, style 0 and the current colour.
bool ParseBorderHelper(TBriselCssTokens Tokens, TBriselCssLength& Width, int32_t& Style, TBriselWebColor& Color) {
  Width = TBriselCssLength::Create(BorderWidthMediumValue, TBriselCssUnits::cssUnitsPx);
  Style = 0;
  Color = TBriselWebColor::CurrentColor();
  bool HaveWidth = false, HaveStyle = false, HaveColor = false;
  for (const auto& T : Tokens) {
    // The flags make a repeated part fall through to the other readers: in "1px 2px" the second
    // length is neither a style nor a colour, so the whole value fails.
    if (!HaveWidth && ParseBorderWidth(T.get(), Width)) HaveWidth = true;
    else if (!HaveStyle && BriselParseKeyword(T.get(), Style, BriselBorderStyleKeywords, 0)) HaveStyle = true;
    else if (!HaveColor && BriselParseCssColor(T.get(), Color)) HaveColor = true;
    else return false;
  }
  return true;
}

bool ParseTwoLengths(TBriselCssTokens Tokens, TBriselCssLength& First, TBriselCssLength& Second, uint32_t Options) {
  if (Tokens.empty() || Tokens.size() > 2) return false;
  if (!BriselParseCssLength(Tokens[0].get(), First, Options, "")) return false;
  // A single length serves for both values.
  if (Tokens.size() == 1) {
    Second = First;
    return true;
  }
  return BriselParseCssLength(Tokens[1].get(), Second, Options, "");
}

int32_t Parse1234Lengths(TBriselCssTokens Tokens, TBriselCssLength (&Values)[4], uint32_t Options,
                         std::string_view Keywords) {
  return Parse1234(Tokens, Values, [&](const TBriselCssToken* T, TBriselCssLength& V) {
    return BriselParseCssLength(T, V, Options, Keywords);
  });
}

int32_t Parse1234Keywords(TBriselCssTokens Tokens, int32_t (&Values)[4], std::string_view Keywords) {
  return Parse1234(Tokens, Values, [&](const TBriselCssToken* T, int32_t& V) { return BriselParseKeyword(T, V, Keywords, 0); });
}

int32_t Parse1234Colors(TBriselCssTokens Tokens, TBriselWebColor (&Values)[4]) {
  return Parse1234(Tokens, Values, BriselParseCssColor);
}

int32_t Parse1234BorderWidths(TBriselCssTokens Tokens, TBriselCssLength (&Values)[4]) {
  return Parse1234(Tokens, Values, ParseBorderWidth);
}

// --- fonts and list images ---

bool ParseFontWeight(const TBriselCssToken* Token, TBriselCssLength& Weight) {
  if (!Token) return false;
  const int32_t I = BriselValueIndex(TokenIdent(Token), "normal;bold;bolder;lighter", -1);
  if (I >= 0) {
    Weight = TBriselCssLength::PredefValue(I);
    return true;
  }
  // Numeric weights run from 1 to 1000 inclusive and need not be multiples of 100.
  if (Token->Kind != cssTokNumber || Token->Number < 1 || Token->Number > 1000) return false;
  Weight = TBriselCssLength::Create(Token->Number, TBriselCssUnits::cssUnitsNone);
  return true;
}

// Reads up to three leading parts of a font shorthand in any order and stops at the first token
// that is none of them. For "italic bold 12px serif", without whitespace tokens, Pos advances by 2
// and rests on 12px. False means nothing was read, and the outputs then hold their defaults.
bool ParseFontStyleVariantWeight(TBriselCssTokens Tokens, size_t& Pos, int32_t& Style, int32_t& Variant,
                                 TBriselCssLength& Weight) {
  Style = 0;
  Variant = 0;
  Weight = TBriselCssLength::PredefValue(0);
  bool Result = false, HaveStyle = false, HaveVariant = false, HaveWeight = false;
  for (int32_t Read = 0; Read < 3 && Pos < Tokens.size(); ++Read) {
    const TBriselCssToken* T = Tokens[Pos].get();
    const std::string Ident = TokenIdent(T);
    // "normal" belongs to all three properties, so it must be tested first; otherwise it would
    // count as the style and block a later "italic".
    if (Ident == "normal") {
      // Consumed; sets nothing.
    } else if (!HaveStyle && BriselParseKeyword(T, Style, "normal;italic", 0)) {
      HaveStyle = true;
    } else if (!HaveStyle && Ident == "oblique") {
      // Oblique is stored as italic, index 1 of the list above.
      Style = 1;
      HaveStyle = true;
    } else if (!HaveVariant &&
               BriselParseKeyword(T, Variant,
                                  "normal;small-caps;all-small-caps;petite-caps;all-petite-caps;unicase;titling-caps", 0)) {
      // Every variant other than normal is reduced to 1, so petite-caps, index 3, is treated like
      // small-caps.
      Variant = std::min(Variant, 1);
      HaveVariant = true;
    } else if (!HaveWeight && ParseFontWeight(T, Weight)) {
      HaveWeight = true;
    } else {
      break;
    }
    ++Pos;
    Result = true;
  }
  return Result;
}

// Rejects the reserved words in any letter case, so an unquoted family name cannot contain
// "inherit" or "initial".
bool IsCustomIdent(const TBriselCssToken* Token) {
  if (!Token || Token->Kind != cssTokIdent) return false;
  return !BriselValueInList(BriselLowerCase(Token->Value), "default;initial;inherit;unset");
}

bool ParseFontFamily(TBriselCssTokens Tokens, size_t First, std::string& Families) {
  Families.clear();
  // Guards subspan, whose offset may not exceed the size; a First equal to the size is allowed and
  // gives an empty view.
  if (First > Tokens.size()) return false;
  const std::vector<TBriselCssTokens> Groups = BriselCssParseCommaSeparatedList(Tokens.subspan(First));
  if (Groups.empty()) return false;
  std::vector<std::string> Names;
  for (const TBriselCssTokens& Group : Groups) {
    const auto Parts = Significant(Group);
    if (Parts.empty()) return false;
    std::string Name;
    if (Parts.size() == 1 && Parts[0]->Kind == cssTokString) {
      Name = Parts[0]->Value;
    } else {
      for (const TBriselCssToken* P : Parts) {
        if (!IsCustomIdent(P)) return false;
        // Unquoted words are joined by one space, whatever whitespace the source had between them.
        if (!Name.empty()) Name += ' ';
        Name += P->Value;
      }
    }
    Names.push_back(std::move(Name));
  }
  for (size_t I = 0; I < Names.size(); ++I) {
    const std::string& Name = Names[I];
    if (I > 0) Families += ',';
    // Commas separate names in the result, so a name containing a comma or a quote is quoted and
    // its inner quotes are doubled: A"B becomes "A""B".
    if (Name.find_first_of(",\"") == std::string::npos) {
      Families += Name;
      continue;
    }
    Families += '"';
    for (const char Ch : Name) {
      if (Ch == '"') Families += '"';
      Families += Ch;
    }
    Families += '"';
  }
  // A single empty string name would leave the result empty and read as a failure, so it is
  // written as a pair of quotes.
  if (Names.size() == 1 && Names[0].empty()) Families = "\"\"";
  return !Families.empty();
}

// Success with an empty Url is how "none" is reported, so callers must check the result as well as
// the text.
bool ParseListStyleImage(const TBriselCssToken* Token, std::string& Url) {
  if (TokenIdent(Token) == "none") {
    Url.clear();
    return true;
  }
  return BriselParseUrl(Token, Url);
}
