/*
 * Turns SVG text into a document tree and draws that tree through the Do methods that a back end
 * supplies. ParseSVG has to succeed first: it drops the old document, settles view box and size,
 * collects ids, style rules, gradients and animations in one walk, and derives the root's state.
 * RenderDocument then brings animated values up to date and descends through RenderGroup and
 * RenderElement, with InheritState deriving a child's state from its parent's. Painted elements
 * are bracketed by a save and a restore, with transform, clip, mask and opacity between them.
 * Viewport size, nesting depths, context paint and the element budget are members shared by the
 * whole walk, so a renderer can serve one render at a time.
 */
#include "brisel/source/common/Brisel.SvgRenderer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <charconv>
#include <climits>
#include <cmath>
#include <numbers>

#include "base/Base.Ascii.h"
#include "brisel/source/common/Brisel.Utf8.h"
#include "brisel/source/common/Brisel.Utils.h"

namespace {

// The cast matters for UTF-8 text: where char is signed, a byte such as 0xC3 is negative and would
// otherwise pass as a blank. Control characters and the zero byte count as blanks too.
bool IsBlank(char C) { return static_cast<unsigned char>(C) <= 0x20; }
bool IsDigit(char C) { return C >= '0' && C <= '9'; }
bool IsAsciiLetter(char C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z'); }
// Narrower than IsBlank for control characters but wider by the comma, so "1, 2", "1,2" and "1 2"
// all read alike. Repeated commas are skipped as a run and leave no empty item.
bool IsListSeparator(char C) { return C == '\t' || C == '\n' || C == '\r' || C == ' ' || C == ','; }

// The result is a view into S, so the text behind it has to outlive the result; passing a
// temporary string and keeping the view would leave it dangling. Text of nothing but blanks gives
// an empty view.
std::string_view TrimBlanks(std::string_view S) {
  while (!S.empty() && IsBlank(S.front())) S.remove_prefix(1);
  while (!S.empty() && IsBlank(S.back())) S.remove_suffix(1);
  return S;
}

std::string Lower(std::string_view S) {
  std::string R(S);
  for (char& C : R) C = AsciiToLower(C);
  return R;
}

// The length test comes first because substr would silently shorten the compared piece when S is
// smaller than the prefix.
bool StartsWithI(std::string_view S, std::string_view LowerPrefix) {
  return S.size() >= LowerPrefix.size() && BriselStrEqualNoCase(S.substr(0, LowerPrefix.size()), LowerPrefix);
}

// LowerNeedle has to be lower case already: its first letter is compared unchanged with the
// lowered letter of S, so a capital there would not match.
bool ContainsI(std::string_view S, std::string_view LowerNeedle) {
  if (LowerNeedle.size() > S.size()) return false;
  // Answered before the loop, which reads LowerNeedle[0].
  if (LowerNeedle.empty()) return true;
  // The first letter is compared here, the rest only where it matches.
  for (size_t I = 0; I + LowerNeedle.size() <= S.size(); ++I)
    if (AsciiToLower(S[I]) == LowerNeedle[0] &&
        BriselStrEqualNoCase(S.substr(I, LowerNeedle.size()), LowerNeedle))
      return true;
  return false;
}

// Converting a double outside the float range is undefined in C++, so the value is limited first.
// The bound of 1e15 also leaves room for later sums and products on coordinates. A NaN would pass
// through std::clamp unchanged.
float ClampToSingle(double V) { return static_cast<float>(std::clamp(V, -1e15, 1e15)); }

// Calls Fn for every piece of S between Delim bytes (empty pieces included).
template <typename F>
void ForEachPiece(std::string_view S, char Delim, F&& Fn) {
  size_t Start = 0;
  while (true) {
    const size_t At = S.find(Delim, Start);
    Fn(S.substr(Start, At == std::string_view::npos ? std::string_view::npos : At - Start));
    // The test follows the call, so the piece after the last delimiter is delivered as well: "a;"
    // gives "a" and an empty piece, and an empty S gives one empty piece.
    if (At == std::string_view::npos) return;
    Start = At + 1;
  }
}

// Calls Fn(Name, Value) for every "name: value" declaration, both trimmed; pieces without a
// colon are skipped.
template <typename F>
void ForEachDeclaration(std::string_view Declarations, F&& Fn) {
  ForEachPiece(Declarations, ';', [&Fn](std::string_view Piece) {
    Piece = TrimBlanks(Piece);
    // The first colon splits, so a value may contain more of them: "a: b:c" gives the name "a" and
    // the value "b:c".
    const size_t Colon = Piece.find(':');
    if (Colon == std::string_view::npos) return;
    Fn(TrimBlanks(Piece.substr(0, Colon)), TrimBlanks(Piece.substr(Colon + 1)));
  });
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Values

namespace {

// Plain decimals ("12", "-4.5": an optional minus, digits, an optional point followed by
// digits; at most 15 digits) converted exactly as the general path does, without its scans:
// the digits make an integer below 2^53 and the power of ten is exact, so the one division is
// the correctly rounded value, as from_chars gives it. False for anything else.
bool TryPlainDecimal(std::string_view Text, float& Value) {
  size_t I = Text.starts_with('-') ? 1 : 0;
  int64_t Digits = 0;
  // Fraction is -1 until a point is seen, 0 right after it, and then the number of digits behind
  // it. For "-4.5" the loop ends with Digits 45 and Fraction 1, and 45 / 10 negated is -4.5.
  int32_t Count = 0, Fraction = -1;
  for (; I < Text.size(); ++I) {
    const char C = Text[I];
    if (IsDigit(C)) {
      if (++Count > 15) return false;
      Digits = Digits * 10 + (C - '0');
      if (Fraction >= 0) ++Fraction;
    } else if (C == '.' && Fraction < 0 && Count > 0) {
      Fraction = 0;
    } else {
      return false;
    }
  }
  // "" and "-" have no digit and "5." has a point without digits; all three are left to the
  // general path. The Count test also guarantees that Text[0] exists for the sign check below.
  if (Count == 0 || Fraction == 0) return false;
  static constexpr double Powers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  double V = static_cast<double>(Digits);
  if (Fraction > 0) V /= Powers[Fraction];
  // The sign is taken from the text and applied last, because Digits holds the magnitude alone.
  Value = static_cast<float>(Text[0] == '-' ? -V : V);
  return true;
}

}  // namespace

// Expects text without blanks or units. Whatever is not a number from first to last character
// gives 0, so "12abc" is 0 and not 12. A first scan estimates the magnitude, which lets huge
// numbers saturate at 1e15 instead of failing as out of range; from_chars then does the exact
// conversion.
float SvgStrToFloat(std::string_view Text) {
  if (float Plain = 0; TryPlainDecimal(Text, Plain)) return Plain;
  bool PointSeen = false, NonZeroSeen = false;
  int32_t IntDigits = 0, Exponent = 0;
  for (size_t I = 0; I < Text.size(); ++I) {
    const char C = Text[I];
    if (C == '.') {
      PointSeen = true;
    } else if (IsDigit(C)) {
      NonZeroSeen = NonZeroSeen || C != '0';
      if (!PointSeen) ++IntDigits;
    } else if (C == 'e' || C == 'E') {
      // Six characters are enough to recognise an extreme exponent and cannot overflow the
      // integer: for "1e1234567" the cut leaves 123456, which is well past the limit tested below.
      std::string_view E = Text.substr(I + 1, 6);
      // std::from_chars accepts a minus but no leading plus, so the plus is removed here and again
      // before the main conversion.
      if (!E.empty() && E[0] == '+') E.remove_prefix(1);
      int32_t V = 0;
      const auto R = std::from_chars(E.data(), E.data() + E.size(), V);
      // An exponent that does not parse whole counts as 0 for the estimate; the final conversion
      // decides whether the text is a number at all.
      Exponent = R.ec == std::errc() && R.ptr == E.data() + E.size() ? V : 0;
      break;
    }
  }
  // Digits before the point plus the exponent approximate the power of ten. "1e40" gives 1 + 40 =
  // 41 and saturates at 1e15, "-1e40" at -1e15, while "0e40" stays 0 because no digit other than
  // zero was seen.
  if (IntDigits + Exponent > 30) {
    if (!NonZeroSeen) return 0;
    return !Text.empty() && Text[0] == '-' ? -1e15f : 1e15f;
  }
  // A float's smallest positive value is near 1.4e-45, so numbers with such exponents are taken as
  // zero without converting them.
  if (Exponent < -60) return 0;
  // Only decimal digits, one point, a sign and an exponent: no inf, nan or hexadecimal.
  for (char C : Text)
    if (!IsDigit(C) && C != '.' && C != '+' && C != '-' && C != 'e' && C != 'E') return 0;
  std::string_view N = Text;
  if (!N.empty() && N[0] == '+') N.remove_prefix(1);
  // With one plus already removed, a second one is refused, as is a text that held nothing but a
  // plus.
  if (N.empty() || N[0] == '+') return 0;
  double V = 0;
  const auto R = std::from_chars(N.data(), N.data() + N.size(), V, std::chars_format::general);
  // The pointer check rejects text that merely begins with a number: "1.2.3" stops at the second
  // point and "1-2" at the minus, and both give 0.
  if (R.ec != std::errc() || R.ptr != N.data() + N.size() || !std::isfinite(V)) return 0;
  return ClampToSingle(V);
}

// Gives CSS pixels at 96 to the inch: "1in" is 96 and "72pt" is 96. A percentage comes back as a
// fraction, "50%" as 0.5, because no reference length is known here. The factor of em and rem is
// 1, so the bare number is returned and ParseSvgLengthEm multiplies it by the font size.
float TBriselSvgRendererBase::ParseSvgFloat(std::string_view Text) {
  std::string_view T = TrimBlanks(Text);
  if (T.empty()) return 0;
  if (T.size() > 1 && T.back() == '%') return SvgStrToFloat(T.substr(0, T.size() - 1)) / 100;
  float Factor = 1;
  // rem has to be tested before the table: "2rem" also ends with "em", and cutting two letters
  // would leave "2r", which converts to 0.
  if (T.size() >= 3 && T.ends_with("rem")) {
    T.remove_suffix(3);
  } else if (T.size() >= 3) {
    static constexpr struct {
      std::string_view Suffix;
      float Factor;
    } Units[] = {{"px", 1}, {"cm", 96 / 2.54f}, {"mm", 96 / 25.4f}, {"in", 96},
                 {"pt", 96.0f / 72}, {"pc", 16}, {"em", 1}};
    for (const auto& U : Units)
      if (T.ends_with(U.Suffix)) {
        // The units in the table have two letters each, and the size test above leaves at least
        // one character in front of them. A longer unit would need its own length here.
        T.remove_suffix(2);
        Factor = U.Factor;
        break;
      }
  }
  return ClampToSingle(static_cast<double>(SvgStrToFloat(T) * Factor));
}

// Differs from ParseSvgFloat in percentages alone: "50%" with a Reference of 200 is 100. Callers
// pass the viewport's width for horizontal lengths, its height for vertical ones and PctDiagonal
// for a circle's radius.
float TBriselSvgRendererBase::ParseSvgLength(std::string_view Text, float Reference) {
  const std::string_view T = TrimBlanks(Text);
  if (T.size() >= 2 && T.back() == '%') return SvgStrToFloat(T.substr(0, T.size() - 1)) / 100 * Reference;
  return ParseSvgFloat(T);
}

// The reference for percentages that belong to neither axis: the root of the mean of both squared
// sides. A viewport of 300 by 400 gives sqrt(125000), about 353.6, and a square one gives its own
// side.
float TBriselSvgRendererBase::PctDiagonal() const {
  const double W = ViewportWidth, H = ViewportHeight;
  return static_cast<float>(std::sqrt((W * W + H * H) * 0.5));
}

// Tells numbers from keywords by the first character that is not a blank. False for "inherit" or
// an empty text lets InheritState keep the parent's value. True means that the text begins like a
// number; if the rest cannot be converted, Value is 0. Value is also set to 0 when the result is
// false.
bool TBriselSvgRendererBase::TryParseSvgFloat(std::string_view Text, float& Value) {
  Value = 0;
  size_t I = 0;
  while (I < Text.size() && IsBlank(Text[I])) ++I;
  if (I >= Text.size()) return false;
  const char C = Text[I];
  if (C != '+' && C != '-' && C != '.' && !IsDigit(C)) return false;
  Value = ParseSvgFloat(Text);
  return true;
}

// Looks at the last characters alone, so "2rem" counts as well as "2em", and both are scaled by
// the font size that the caller passes.
bool TBriselSvgRendererBase::IsFontRelativeLength(std::string_view Text) {
  while (!Text.empty() && IsBlank(Text.back())) Text.remove_suffix(1);
  if (Text.empty()) return false;
  if (Text.back() == '%') return true;
  return Text.size() >= 2 && (Text[Text.size() - 2] == 'e' || Text[Text.size() - 2] == 'E') &&
         (Text.back() == 'm' || Text.back() == 'M');
}

// With a font size of 16, "2em" gives 32 and "150%" gives 1.5 * 16 = 24, while "20px" stays 20.
float TBriselSvgRendererBase::ParseSvgLengthEm(std::string_view Text, float FontSize) {
  const float V = ParseSvgFloat(Text);
  return IsFontRelativeLength(Text) ? V * FontSize : V;
}

void TBriselSvgRendererBase::ParseViewBox(std::string_view Text, float& X, float& Y, float& Width, float& Height) {
  float* Out[] = {&X, &Y, &Width, &Height};
  // All four are cleared first, so a short list leaves the rest at 0: "0 0 24" has no height.
  // Callers take a width or height of 0 as having no usable view box. Numbers after the fourth are
  // ignored.
  for (float* O : Out) *O = 0;
  size_t P = 0;
  for (float* O : Out) {
    while (P < Text.size() && IsListSeparator(Text[P])) ++P;
    if (P >= Text.size()) break;
    const size_t Start = P;
    while (P < Text.size() && !IsListSeparator(Text[P])) ++P;
    *O = ParseSvgFloat(Text.substr(Start, P - Start));
  }
}

// Scans number by number instead of splitting at separators, because SVG lets numbers touch:
// "10-5.5.5" gives 10, -5.5 and 0.5. Characters that cannot start a number are stepped over, so
// "10px 5" gives 10 and 5.
TBriselSingleArray TBriselSvgRendererBase::ParseSvgFloatList(std::string_view Text) {
  constexpr size_t MaxToken = 200;
  TBriselSingleArray Result;
  size_t P = 0;
  const size_t N = Text.size();
  while (true) {
    while (P < N && IsListSeparator(Text[P])) ++P;
    if (P >= N) break;
    const size_t Start = P;
    if (Text[P] == '+' || Text[P] == '-') ++P;
    bool Point = false;
    // A second point ends the token and starts the next number. A run longer than MaxToken is cut
    // and read on as a further number, which bounds the work done per conversion.
    while (P < N && P - Start < MaxToken && (IsDigit(Text[P]) || (Text[P] == '.' && !Point))) {
      Point = Point || Text[P] == '.';
      ++P;
    }
    // The e is taken as an exponent when a digit follows it, directly or after a sign. In "2em" it
    // is not, so the 2 is kept and the letters are skipped afterwards.
    if (P > Start && P + 1 < N && (Text[P] == 'e' || Text[P] == 'E') &&
        (IsDigit(Text[P + 1]) ||
         ((Text[P + 1] == '+' || Text[P + 1] == '-') && P + 2 < N && IsDigit(Text[P + 2])))) {
      P += 2;
      while (P < N && P - Start < MaxToken && IsDigit(Text[P])) ++P;
    }
    const std::string_view Token = Text.substr(Start, P - Start);
    if (Token.empty()) {
      // Without this step an unreadable character would be looked at again for ever.
      ++P;
      continue;
    }
    // A lone sign or point has already moved P, so the loop goes on without storing a number.
    if (Token == "-" || Token == "+" || Token == ".") continue;
    Result.push_back(SvgStrToFloat(Token));
  }
  return Result;
}

// An empty result stands for a solid line. One negative entry discards the whole list, and so does
// a list of zeros, which would have no length to advance along the outline.
TBriselSingleArray TBriselSvgRendererBase::ParseDashArray(std::string_view Text) {
  TBriselSingleArray L = ParseSvgFloatList(Text);
  bool AnyPositive = false;
  for (float V : L) {
    if (V < 0) return {};
    AnyPositive = AnyPositive || V > 0;
  }
  if (!AnyPositive) return {};
  if (L.size() % 2 == 1) {
    // An odd list is repeated once so that dashes and gaps pair up: "5 3 2" becomes 5 3 2 5 3 2.
    // Count is fixed beforehand because the loop makes L grow.
    const size_t Count = L.size();
    for (size_t I = 0; I < Count; ++I) L.push_back(L[I]);
  }
  return L;
}

namespace {

// Clamped before the cast, since converting an out-of-range float to an 8-bit integer is
// undefined. With the default rounding mode, halves go to the even neighbour: 127.5 becomes 128
// and 0.5 becomes 0.
uint8_t RoundChannel(float V) { return static_cast<uint8_t>(std::clamp(std::nearbyint(V), 0.0f, 255.0f)); }

}  // namespace

// False means that there is no colour to use, for "none", an empty text or a form that cannot be
// read; the caller decides what that implies. Custom properties are not looked up: var(--a, red)
// goes straight to its fallback, and var(--a) without one returns false.
bool TBriselSvgRendererBase::ParseSvgColor(std::string_view Text, TBriselWebColor& Color) {
  std::string_view T = TrimBlanks(Text);
  if (T.empty() || T == "none") return false;
  // Each round strips one var() and descends into its fallback, so the loop ends.
  while (StartsWithI(T, "var(")) {
    size_t P = 4;
    // Depth counts open parentheses, so that the comma searched for is the one belonging to this
    // var() and not one inside a nested function. In "var(--a, rgb(1,2,3))" the scan stops behind
    // --a.
    int32_t Depth = 1;
    while (P < T.size()) {
      if (T[P] == '(') {
        ++Depth;
      } else if (T[P] == ')') {
        --Depth;
        if (Depth < 1) {
          ++P;
          break;
        }
      } else if (T[P] == ',' && Depth == 1) {
        break;
      }
      ++P;
    }
    if (P >= T.size() || T[P] != ',' || Depth != 1) return false;
    std::string_view Fallback = TrimBlanks(T.substr(P + 1));
    // Drops the parenthesis that closed the var(): "rgb(1,2,3))" becomes "rgb(1,2,3)", which the
    // next round or the code below can read.
    if (!Fallback.empty() && Fallback.back() == ')') Fallback = TrimBlanks(Fallback.substr(0, Fallback.size() - 1));
    if (Fallback.empty() || Fallback == "none") return false;
    T = Fallback;
  }
  const bool Hsl = StartsWithI(T, "hsl(") || StartsWithI(T, "hsla(");
  if (!Hsl && !StartsWithI(T, "rgb(") && !StartsWithI(T, "rgba(")) return BriselParseColorString(T, Color);
  float V[4] = {0, 0, 0, 0};
  int32_t Count = 0;
  bool AlphaPercent = false;
  size_t P = T.find('(') + 1;
  // Commas, blanks and the slash before alpha are skipped alike, so "rgb(1,2,3)" and "rgb(1 2 3 /
  // 50%)" both work. A closing parenthesis or an unexpected character ends the reading, and fewer
  // than three numbers are no colour.
  while (Count < 4) {
    while (P < T.size() && (T[P] == '\t' || T[P] == ' ' || T[P] == ',' || T[P] == '/')) ++P;
    if (P >= T.size() || T[P] == ')') break;
    const size_t Start = P;
    while (P < T.size() && (T[P] == '-' || T[P] == '.' || IsDigit(T[P]))) ++P;
    if (P == Start) break;
    float X = SvgStrToFloat(T.substr(Start, P - Start));
    // A percentage means something different in each place: 50% becomes 0.5 for saturation or
    // lightness and 127.5 for red, green or blue. For alpha the 50 is kept and flagged, to be
    // scaled at the end.
    if (P < T.size() && T[P] == '%') {
      ++P;
      if (Hsl && Count < 3)
        X = std::clamp(X, 0.0f, 100.0f) / 100;
      else if (Count < 3)
        X = X * 255 / 100;
      else
        AlphaPercent = true;
    }
    V[Count++] = X;
  }
  if (Count < 3) return false;
  if (Hsl) {
    // Hue in degrees, saturation and lightness as fractions, turned into red, green and blue.
    const float H = std::fmod(std::fmod(V[0], 360.0f) + 360.0f, 360.0f) / 60.0f;
    const float S = std::clamp(V[1], 0.0f, 1.0f), L = std::clamp(V[2], 0.0f, 1.0f);
    // For hsl(120, 100%, 50%) H is 2, Chroma 1, Second 0 and Base 0. Sector 2 then selects red 0,
    // green 1 and blue 0, which gives 0, 255, 0.
    const float Chroma = (1 - std::fabs(2 * L - 1)) * S;
    const float Second = Chroma * (1 - std::fabs(std::fmod(H, 2.0f) - 1));
    const float Base = L - Chroma / 2;
    // The remainder keeps the index inside the six-entry tables even if rounding brings H up to 6.
    const int32_t Sector = static_cast<int32_t>(H) % 6;
    const float R[6] = {Chroma, Second, 0, 0, Second, Chroma};
    const float G[6] = {Second, Chroma, Chroma, Second, 0, 0};
    const float B[6] = {0, 0, Second, Chroma, Chroma, Second};
    V[0] = (R[Sector] + Base) * 255;
    V[1] = (G[Sector] + Base) * 255;
    V[2] = (B[Sector] + Base) * 255;
  }
  // Alpha is written from 0 to 1 or as a percentage, so 0.5 and 50% both give 127.5 and round to
  // 128. With three numbers the colour is opaque.
  const float Alpha = Count < 4 ? 255 : AlphaPercent ? V[3] * 255 / 100 : V[3] * 255;
  Color = TBriselWebColor::Create(RoundChannel(V[0]), RoundChannel(V[1]), RoundChannel(V[2]), RoundChannel(Alpha));
  return true;
}

// ---------------------------------------------------------------------------------------------
// Lifecycle and attributes

TBriselSvgRendererBase::~TBriselSvgRendererBase() {
  // Back ends release their own caches in their destructors: a virtual override cannot run here.
  TBriselSvgRendererBase::ClearDocument();
}

// A back end without text output can leave this empty default in place.
void TBriselSvgRendererBase::DoDrawText(const std::string&, float, float, const TBriselSvgState&) {}

// By default a text run goes straight to DoDrawText, so a back end can supply either method,
// depending on whether it wants to treat whole runs in its own way.
void TBriselSvgRendererBase::DoRenderTextRun(const std::string& Text, float X, float Y, const TBriselSvgState& State) {
  DoDrawText(Text, X, Y, State);
}

void TBriselSvgRendererBase::DoDrawImage(const std::string&, float, float, float, float) {}
void TBriselSvgRendererBase::DoClearImages() {}
// Everything that points into the tree goes before the tree itself: the id map, cached patterns,
// animations and Root hold plain pointers to nodes that Document owns. Pointers obtained from
// FindById or GradientById are invalid after this call. The view box and the states keep their
// last values until ParseSVG sets them.
void TBriselSvgRendererBase::ClearDocument() {
  DoClearImages();
  Gradients.reset();
  Patterns.reset();
  IdMap.reset();
  StyleSheet.reset();
  Animations.reset();
  AnimationTime = 0;
  AnimationTimePending = false;
  PaintServersAnimated = false;
  Root = nullptr;
  Document.reset();
}

// An animated value wins over the written attribute, and an empty attribute counts as missing and
// gives Default. The result is a view into the animation set, the node or the Default argument, so
// it should not be kept beyond a new evaluation of the animations or a ClearDocument.
std::string_view TBriselSvgRendererBase::AttrView(const TDOMElement* Node, std::string_view Name,
                                                  std::string_view Default) const {
  if (!Node) return Default;
  if (Animations)
    if (const std::string* Animated = Animations->FindString(Node, Name)) return *Animated;
  const std::string& V = Node->GetAttribute(Name);
  return V.empty() ? Default : std::string_view(V);
}

// Long data URIs are replaced by a short key made of their length and two 32-bit hashes, so that a
// whole embedded image is not kept as a key. Other references, and data URIs of up to 256 bytes,
// serve as their own key.
std::string BriselImageCacheKey(std::string_view Href) {
  if (Href.size() <= 256 || !Href.starts_with("data:")) return std::string(Href);
  uint32_t Fnv = 2166136261u, Djb = 5381;
  for (unsigned char C : Href) {
    // Both hashes rely on unsigned arithmetic wrapping modulo 2^32. Reading the bytes as unsigned
    // char keeps the result the same whether or not plain char is signed.
    Fnv = (Fnv ^ C) * 16777619u;
    Djb = Djb * 33 + C;
  }
  static const char Hex[] = "0123456789ABCDEF";
  std::string Key = "data:" + std::to_string(Href.size()) + ":";
  // Each hash is written as exactly eight hexadecimal digits, leading zeros included, so the two
  // parts cannot run into each other ambiguously.
  for (uint32_t V : {Fnv, Djb})
    for (int Shift = 28; Shift >= 0; Shift -= 4) Key += Hex[(V >> Shift) & 15];
  return Key;
}

// ---------------------------------------------------------------------------------------------
// Styles

void TBriselSvgRendererBase::ParseStyleElement(std::string_view Css) {
  // Several style elements add to one sheet. Its mere existence changes how styles are found:
  // StyleProperty and InheritState then go through ResolveNodeStyle instead of reading the style
  // attribute in place.
  if (!StyleSheet) StyleSheet = std::make_unique<std::unordered_map<std::string, std::string>>();
  size_t P = 0;
  while (true) {
    while (P < Css.size() && IsBlank(Css[P])) ++P;
    if (P >= Css.size()) return;
    if (Css.substr(P).starts_with("/*")) {
      const size_t End = Css.find("*/", P + 2);
      // An unterminated comment ends the parsing, but the rules gathered before it stay in the
      // sheet.
      if (End == std::string_view::npos) return;
      P = End + 2;
      continue;
    }
    const size_t S = P;
    const size_t Open = Css.find('{', S);
    if (Open == std::string_view::npos) return;
    // A statement such as @import ends at its semicolon when that comes before the next brace.
    // Otherwise the whole block is skipped, so rules inside @media are not used.
    if (Css[S] == '@') {
      const size_t Semi = Css.find(';', S);
      if (Semi != std::string_view::npos && Semi < Open) {
        P = Semi + 1;
        continue;
      }
      int32_t Level = 0;
      // The count starts at the opening brace itself, which makes Level 1 before a closing brace
      // can bring it back to 0. Nested blocks are thereby skipped with their parent.
      size_t Q = Open;
      for (; Q < Css.size(); ++Q) {
        if (Css[Q] == '{') ++Level;
        if (Css[Q] == '}' && --Level == 0) break;
      }
      if (Q >= Css.size()) return;
      P = Q + 1;
      continue;
    }
    const size_t Close = Css.find('}', Open + 1);
    if (Close == std::string_view::npos) return;
    // P moves past the rule before its content is examined, so the early continue for an empty
    // body still makes progress.
    P = Close + 1;
    const std::string_view RawBody = Css.substr(Open + 1, Close - Open - 1);
    std::string Body;
    for (size_t Q = 0; Q < RawBody.size();) {
      // The mark is removed, since the value readers would take it for part of the value; it does
      // not raise the rule's priority. The 10 is the length of "!important".
      if (RawBody[Q] == '!' && BriselStrEqualNoCase(RawBody.substr(Q, 10), "!important")) {
        Q += 10;
      } else {
        Body += RawBody[Q++];
      }
    }
    // A view into Body, which therefore has to live until the selector loop below has copied it.
    const std::string_view TrimmedBody = TrimBlanks(Body);
    if (TrimmedBody.empty()) continue;
    std::vector<std::string> Selectors;
    BriselSplitString(TrimBlanks(Css.substr(S, Open - S)), Selectors, ",", "", "\"");
    for (const std::string& Raw : Selectors) {
      const std::string_view Sel = TrimBlanks(Raw);
      // Selectors with pseudo-classes or attribute tests are left out; filed under their plain
      // name they would match too many elements.
      if (Sel.empty() || Sel.find_first_of(":[") != std::string_view::npos) continue;
      // The last part of a descendant selector alone is filed, so "g .a" is stored like ".a" and
      // its ancestors are not checked.
      const size_t Space = Sel.rfind(' ');
      const std::string_view Part = Space == std::string_view::npos ? Sel : Sel.substr(Space + 1);
      // Three kinds of key share the map: "#id" with its case kept, a class as its bare lower-case
      // name, and a tag or tag.class in lower case behind an "@". The "@" keeps a class named rect
      // apart from the tag rect. ResolveNodeStyle builds the same forms, so both places have to
      // change together.
      std::string Key;
      if (Part.size() > 1 && Part[0] == '#')
        Key = std::string(Part);
      else if (Part.size() > 1 && Part[0] == '.')
        Key = Lower(Part.substr(1));
      else if (!Part.empty() && ((Part.find('.') != std::string_view::npos && Part.find('.') > 0) || IsAsciiLetter(Part[0])))
        Key = "@" + Lower(Part);
      else
        continue;
      auto [It, Inserted] = StyleSheet->try_emplace(Key, TrimmedBody);
      // Rules with the same key are joined in sheet order. Since the readers let the last
      // declaration win, a later rule overrides an earlier one.
      if (!Inserted) It->second.append(";").append(TrimmedBody);
    }
  }
}

// Joins the matching declarations from weakest to strongest: tag, classes in the order of the
// class attribute, id, then the style attribute. Order stands in for CSS specificity here, because
// the readers keep the last declaration of a name. For a rect of class a with a style attribute
// the result is the rule for rect, that for .a, that for rect.a and then the style text.
std::string TBriselSvgRendererBase::ResolveNodeStyle(const TDOMElement* Node) const {
  std::string D;
  auto Append = [&D](std::string_view Part) {
    if (Part.empty()) return;
    if (!D.empty()) D += ';';
    D.append(Part);
  };
  if (StyleSheet) {
    auto Rule = [this](const std::string& Key) -> std::string_view {
      const auto It = StyleSheet->find(Key);
      return It == StyleSheet->end() ? std::string_view() : std::string_view(It->second);
    };
    Append(Rule("@" + Node->TagName));
    const std::string Classes = GetAttr(Node, "class");
    bool First = true;
    ForEachPiece(Classes, ' ', [&](std::string_view Token) {
      if (!First)
        while (!Token.empty() && IsBlank(Token.front())) Token.remove_prefix(1);
      First = false;
      if (Token.empty()) return;
      // Class keys were stored in lower case, so the token is lowered to match; the id further
      // down is compared as written.
      const std::string LowerToken = Lower(Token);
      Append(Rule(LowerToken));
      if (!Node->TagName.empty()) Append(Rule("@" + Node->TagName + "." + LowerToken));
    });
    const std::string Id = GetAttr(Node, "id");
    if (!Id.empty()) Append(Rule("#" + Id));
  }
  Append(AttrView(Node, "style"));
  return D;
}

// With a sheet in place each call rebuilds the node's whole cascade, which suits a single lookup.
// Code that needs many properties at once should collect them in one pass, as InheritState does.
std::string TBriselSvgRendererBase::StyleProperty(const TDOMElement* Node, std::string_view Name) const {
  // Without a style sheet the cascade is the style attribute alone: read it in place.
  if (!StyleSheet) return ParseStyleAttribute(Node->GetAttribute("style"), Name);
  return ParseStyleAttribute(ResolveNodeStyle(Node), Name);
}

void TBriselSvgRendererBase::PopulateStyleMap(std::unordered_map<std::string, std::string>& Map,
                                              std::string_view Declarations) {
  ForEachDeclaration(Declarations,
                     [&Map](std::string_view Name, std::string_view Value) { Map[Lower(Name)] = std::string(Value); });
}

// Name has to be in lower case, as PopulateStyleMap stores its keys. A missing name and an empty
// value look the same to the caller.
std::string TBriselSvgRendererBase::StyleVal(const std::unordered_map<std::string, std::string>& Map,
                                             std::string_view Name) {
  const auto It = Map.find(std::string(Name));
  return It == Map.end() ? std::string() : It->second;
}

// The last declaration of the name wins even when it is empty, so "fill:red;fill:" gives an empty
// string. Animated values play no part here.
std::string TBriselSvgRendererBase::ParseStyleAttribute(std::string_view Declarations, std::string_view Name) {
  std::string_view Result;
  ForEachDeclaration(Declarations, [&](std::string_view DeclName, std::string_view Value) {
    if (BriselEqualI(DeclName, Name)) Result = Value;
  });
  return std::string(Result);
}

// Keeps the first family of a list and removes quotes: "'My Font', serif" gives My Font. Text
// without a comma is not trimmed, so callers hand it over trimmed.
std::string TBriselSvgRendererBase::NormalizeFontFamily(std::string_view Value) {
  std::string S;
  for (char C : Value)
    if (C != '\'' && C != '"') S += C;
  const size_t Comma = S.find(',');
  return Comma == std::string::npos ? S : std::string(TrimBlanks(std::string_view(S).substr(0, Comma)));
}

namespace {

// Weights from arbitrary numbers: clamped to the CSS range before rounding, so huge values
// cannot overflow the integer.
int32_t WeightFromNumber(float V) { return static_cast<int32_t>(std::nearbyint(std::clamp(V, 1.0f, 1000.0f))); }

}  // namespace

// Up to the size, the parts may come in any order; whatever follows the size is the family list.
// "italic 700 12px/1.5 'My Font', serif" sets italic, weight 700, size 12 and family My Font, and
// the line height behind the slash is dropped.
void TBriselSvgRendererBase::ParseFontShorthand(std::string_view Value, TBriselSvgState& State) {
  std::vector<std::string_view> Tokens;
  ForEachPiece(Value, ' ', [&Tokens](std::string_view T) {
    if (!T.empty()) Tokens.push_back(T);
  });
  auto TakeSize = [&State](std::string_view Token) {
    const size_t Slash = Token.find('/');
    if (Slash != std::string_view::npos) Token = Token.substr(0, Slash);
    // State still holds the inherited size at this point, so em and percentages relate to the
    // parent's font.
    State.FontSize = ParseSvgLengthEm(Token, State.FontSize);
  };
  bool SizeRead = false;
  for (const std::string_view& Token : Tokens) {
    if (SizeRead) {
      // The tokens are views into Value, so the pointer difference is the offset at which the
      // family starts. Taking the rest of Value rather than the token keeps family names that
      // contain spaces whole.
      const size_t From = static_cast<size_t>(Token.data() - Value.data());
      const std::string Family = NormalizeFontFamily(TrimBlanks(Value.substr(From)));
      if (!Family.empty()) State.FontFamily = Family;
      return;
    }
    const bool HasUnit = Token.find("px") != std::string_view::npos || Token.find("pt") != std::string_view::npos ||
                         Token.find("em") != std::string_view::npos;
    if (Token == "italic" || Token == "oblique") {
      State.Italic = true;
    } else if (Token == "small-caps") {
    } else if (Token == "bold" || Token == "bolder") {
      State.FontWeight = 700;
    } else if (Token == "lighter") {
      State.FontWeight = 300;
    } else if (Token == "normal") {
      State.Italic = false;
      State.FontWeight = 400;
    } else if (IsDigit(Token[0])) {
      // A number is the size when it carries px, pt or em or is followed by a line height; a bare
      // number is a weight.
      if (HasUnit || Token.find('/') != std::string_view::npos) {
        TakeSize(Token);
        SizeRead = true;
      } else if (float V; TryParseSvgFloat(Token, V)) {
        State.FontWeight = WeightFromNumber(V);
      }
    } else if (HasUnit) {
      TakeSize(Token);
      SizeRead = true;
    }
  }
}

namespace {

// fill and stroke: a colour, none, a url() paint server with an optional fallback, or one of
// the keywords that take another paint.
void ApplyPaint(const TBriselSvgRendererBase& R, std::string_view V, TBriselSvgState& S, TBriselWebColor& Color,
                std::string& Ref, bool& Has) {
  // Empty means that the element does not set this paint, so the one copied from the parent stays.
  if (V.empty()) return;
  if (V == "none") {
    Has = false;
    Ref.clear();
    return;
  }
  if (ContainsI(V, "url(")) {
    Ref = TBriselSvgRendererBase::ExtractUrlId(V);
    Has = true;
    const size_t Paren = V.find(')');
    const std::string_view Fallback = TrimBlanks(Paren == std::string_view::npos ? V : V.substr(Paren + 1));
    // The fallback counts when the reference names no element: for "url(#g) red" without an
    // element g, red is used. Without a fallback the reference is kept as it is and Has stays
    // true.
    if (!Fallback.empty() && !R.FindById(Ref)) {
      Ref.clear();
      TBriselWebColor C;
      if (BriselEqualI(Fallback, "currentColor"))
        Color = S.Color;
      else if (TBriselSvgRendererBase::ParseSvgColor(Fallback, C))
        Color = C;
      else
        Has = false;
    }
    return;
  }
  TBriselWebColor C;
  // S.Color must be final by now, which is why InheritState reads the color property before it
  // calls this for fill and stroke.
  if (BriselEqualI(V, "currentColor")) {
    C = S.Color;
  } else if (BriselEqualI(V, "context-stroke") && R.HasContextStroke) {
    // RenderMarkerAt provides the context paints while a marker's content is drawn. Elsewhere the
    // flags keep these keywords from matching, and they go on to the colour parser.
    C = R.ContextStroke;
  } else if (BriselEqualI(V, "context-fill") && R.HasContextFill) {
    C = R.ContextFill;
  } else if (V == "inherit" || !TBriselSvgRendererBase::ParseSvgColor(V, C)) {
    // A colour that cannot be read leaves the inherited paint in force; it does not switch
    // painting off.
    return;
  }
  Color = C;
  Has = true;
  Ref.clear();
}

float Clamp01(float V) { return std::clamp(V, 0.0f, 1.0f); }

// The properties InheritState reads from an element's declarations or presentation attributes.
enum TSvgProperty : uint8_t {
  prColor, prFill, prStroke, prStrokeWidth, prVisibility, prStrokeLinecap, prStrokeLinejoin, prStrokeDasharray,
  prStrokeDashoffset, prOpacity, prFillOpacity, prStrokeOpacity, prFont, prFontFamily, prFontSize, prFontWeight,
  prFontStyle, prLetterSpacing, prBaselineShift, prDominantBaseline, prTextAnchor, prTextDecoration, prFillRule,
  prPaintOrder, prMarker, prMarkerStart, prMarkerMid, prMarkerEnd, prMixBlendMode, prCount
};
// Indexed by TSvgProperty, so a new property must be inserted at the same position in both lists.
// The names have to be in lower case, because PropertyOf compares the lowered first letter of a
// declaration with them.
constexpr std::string_view PropertyNames[prCount] = {
    "color", "fill", "stroke", "stroke-width", "visibility", "stroke-linecap", "stroke-linejoin", "stroke-dasharray",
    "stroke-dashoffset", "opacity", "fill-opacity", "stroke-opacity", "font", "font-family", "font-size",
    "font-weight", "font-style", "letter-spacing", "baseline-shift", "dominant-baseline", "text-anchor",
    "text-decoration", "fill-rule", "paint-order", "marker", "marker-start", "marker-mid", "marker-end",
    "mix-blend-mode"};

// Bit P set for every property whose name has the length of the index (the longest names have
// 17 letters): a name is compared only with the few properties of its own length.
constexpr size_t MaxPropertyNameLength = 17;
static_assert(prCount <= 32, "one bit per property");
// Computed at compile time, so a name longer than MaxPropertyNameLength fails the build through
// the out-of-range index. At length 4 the mask holds the bits of fill and font.
constexpr std::array<uint32_t, MaxPropertyNameLength + 1> PropertiesByLength = [] {
  std::array<uint32_t, MaxPropertyNameLength + 1> Masks{};
  for (uint8_t P = 0; P < prCount; ++P) Masks[PropertyNames[P].size()] |= uint32_t{1} << P;
  return Masks;
}();

// The property Name is, or prCount: attribute names match exactly, declaration names in any
// ASCII letter case.
TSvgProperty PropertyOf(std::string_view Name, bool AnyCase) {
  // Longer names cannot be properties, and the test also keeps the index below inside the table.
  if (Name.empty() || Name.size() > MaxPropertyNameLength) return prCount;
  const char First = AnyCase ? AsciiToLower(Name[0]) : Name[0];
  // Visits the set bits from the lowest up: countr_zero finds one, and Mask & (Mask - 1) clears
  // it. A name of four letters is thus compared with two candidates at most.
  for (uint32_t Mask = PropertiesByLength[Name.size()]; Mask != 0; Mask &= Mask - 1) {
    const auto P = static_cast<uint8_t>(std::countr_zero(Mask));
    const std::string_view Candidate = PropertyNames[P];
    if (Candidate[0] != First) continue;
    if (AnyCase ? BriselStrEqualNoCase(Name, Candidate) : Name == Candidate) return static_cast<TSvgProperty>(P);
  }
  return prCount;
}

// One element's values of the properties: the last declaration of each (even an empty one) and
// the first presentation attribute of each, gathered in one pass over each.
struct TDeclaredValues {
  std::string_view Declared[prCount];
  std::string_view Attribute[prCount];
  // Needed because an empty view in Attribute does not tell whether the attribute was there. It
  // lets the first of two equal names win even when its value is empty.
  bool HasAttribute[prCount] = {};

  // A declared value before the presentation attribute.
  std::string_view Get(TSvgProperty P) const { return Declared[P].empty() ? Attribute[P] : Declared[P]; }
};

}  // namespace

// Starts from a copy of Parent and overwrites what Node sets itself, so unset or unreadable
// properties stay inherited; opacity and blend mode begin afresh. Some steps depend on earlier
// ones: color before fill and stroke, the font shorthand before the single font properties, and
// the font size before the baseline shift.
TBriselSvgState TBriselSvgRendererBase::InheritState(const TDOMElement* Node, const TBriselSvgState& Parent) {
  TBriselSvgState S = Parent;
  // Views into NodeStyleText or the document, valid until the next InheritState. One pass over
  // the attributes finds the presentation attributes, style and xml:space (the first of each).
  TDeclaredValues Values;
  const std::string* StyleAttr = nullptr;
  const std::string* SpaceAttr = nullptr;
  for (size_t I = 0; I < Node->AttrNames.size(); ++I) {
    // A view, so that the comparisons below know the literals' lengths.
    const std::string_view Name = Node->AttrNames[I];
    if (const TSvgProperty P = PropertyOf(Name, false); P != prCount) {
      if (!Values.HasAttribute[P]) {
        Values.HasAttribute[P] = true;
        Values.Attribute[P] = Node->AttrValues[I];
      }
    } else if (Name == "style") {
      if (!StyleAttr) StyleAttr = &Node->AttrValues[I];
    } else if (Name == "space") {
      if (!SpaceAttr) SpaceAttr = &Node->AttrValues[I];
    }
  }
  // Without a style sheet the cascade is the style attribute alone: read it in place.
  std::string_view Declarations;
  if (StyleSheet) {
    // The joined text is kept in a member because Values stores views into it; a local string of
    // this block would be gone before they are read.
    NodeStyleText = ResolveNodeStyle(Node);
    Declarations = NodeStyleText;
  } else if (StyleAttr) {
    Declarations = *StyleAttr;
  }
  ForEachDeclaration(Declarations, [&Values](std::string_view Name, std::string_view Value) {
    // Assigning each time makes the last declaration win, in contrast to attributes, where the
    // first one counts.
    if (const TSvgProperty P = PropertyOf(Name, true); P != prCount) Values.Declared[P] = Value;
  });
  // Animated values come last, so they win over the style sheet and the style attribute.
  if (Animations && Animations->Animates(Node)) {
    // The member still holds the values of the last animated element, so it is emptied before this
    // node's are merged in.
    FAnimatedDeclarations.clear();
    Animations->MergeInto(Node, FAnimatedDeclarations);
    for (const auto& [Name, Value] : FAnimatedDeclarations)
      if (const TSvgProperty P = PropertyOf(Name, true); P != prCount) Values.Declared[P] = Value;
  }
  auto Get = [&Values](TSvgProperty P) { return Values.Get(P); };
  float F = 0;
  TBriselWebColor C;

  if (const std::string_view V = Get(prColor); !V.empty() && V != "inherit" && ParseSvgColor(V, C)) S.Color = C;
  ApplyPaint(*this, Get(prFill), S, S.FillColor, S.FillRef, S.HasFill);
  ApplyPaint(*this, Get(prStroke), S, S.StrokeColor, S.StrokeRef, S.HasStroke);
  // For keywords such as inherit TryParseSvgFloat returns false, and the width copied from Parent
  // remains. The other numeric properties below work the same way.
  if (TryParseSvgFloat(Get(prStrokeWidth), F)) S.StrokeWidth = F;
  if (const std::string_view V = Get(prVisibility); V == "visible")
    S.Hidden = false;
  else if (V == "hidden" || V == "collapse")
    S.Hidden = true;
  // The position in the list is cast to the enum, so the order of the names has to match
  // TBriselLineCap; the same holds for the line joins below.
  if (const int32_t I = BriselValueIndex(Get(prStrokeLinecap), "butt;round;square", -1); I >= 0)
    S.StrokeLineCap = static_cast<TBriselLineCap>(I);
  if (const int32_t I = BriselValueIndex(Get(prStrokeLinejoin), "miter;round;bevel", -1); I >= 0)
    S.StrokeLineJoin = static_cast<TBriselLineJoin>(I);
  if (const std::string_view V = Get(prStrokeDasharray); !V.empty()) {
    const std::string_view T = TrimBlanks(V);
    S.DashArray = T == "none" || T == "inherit" ? TBriselSingleArray() : ParseDashArray(T);
  }
  if (TryParseSvgFloat(Get(prStrokeDashoffset), F)) S.DashOffset = F;
  // Opacity is not inherited, since it applies to an element and its content as one layer. If a
  // child took over its group's 0.5, the content would be faded twice, down to 0.25.
  S.Opacity = 1;
  if (TryParseSvgFloat(Get(prOpacity), F)) S.Opacity = Clamp01(F);
  if (TryParseSvgFloat(Get(prFillOpacity), F)) S.FillOpacity = Clamp01(F);
  if (TryParseSvgFloat(Get(prStrokeOpacity), F)) S.StrokeOpacity = Clamp01(F);
  // Read from declarations alone, as font has no presentation attribute. It comes before the
  // single font properties so that these refine what the shorthand has set.
  if (const std::string_view V = Values.Declared[prFont]; !V.empty()) ParseFontShorthand(V, S);
  if (const std::string_view V = Get(prFontFamily); !V.empty()) S.FontFamily = NormalizeFontFamily(V);
  // S.FontSize is still the parent's or the shorthand's size here, which is what em and
  // percentages refer to: "150%" inside 16 gives 24.
  if (const std::string_view V = Get(prFontSize); !V.empty()) S.FontSize = ParseSvgLengthEm(V, S.FontSize);
  if (const std::string_view V = Get(prFontWeight); V == "bold")
    S.FontWeight = 700;
  else if (V == "normal")
    S.FontWeight = 400;
  else if (TryParseSvgFloat(V, F))
    S.FontWeight = WeightFromNumber(F);
  if (const std::string_view V = Get(prFontStyle); !V.empty()) S.Italic = V == "italic" || V == "oblique";
  if (const std::string_view V = Get(prLetterSpacing); V == "normal")
    S.LetterSpacing = 0;
  else if (TryParseSvgFloat(V, F))
    S.LetterSpacing = F;
  // Y grows downwards, so raising text needs a negative shift. With a font size of 20, super gives
  // -8, sub gives 4 and "50%" gives -10. S.FontSize must already be this element's own.
  if (const std::string_view Raw = Get(prBaselineShift); !Raw.empty()) {
    const std::string V = Lower(Raw);
    if (V == "super")
      S.BaselineShift = -0.4f * S.FontSize;
    else if (V == "sub")
      S.BaselineShift = 0.2f * S.FontSize;
    else if (V.size() > 1 && V.back() == '%')
      S.BaselineShift = -ParseSvgFloat(std::string_view(V).substr(0, V.size() - 1)) / 100 * S.FontSize;
    else if (V != "baseline")
      S.BaselineShift = -ParseSvgFloat(V);
  }
  if (const std::string_view Raw = Get(prDominantBaseline); !Raw.empty()) {
    const std::string V = Lower(Raw);
    // BriselValueIndex gives -1 for an unlisted name, so adding 1 turns that into 0, the default
    // baseline, and hanging into 1. The two edge keywords have synonyms and therefore get their
    // numbers, 6 and 7, separately.
    int32_t I = BriselValueIndex(V, "hanging;middle;central;mathematical;ideographic", -1) + 1;
    if (V == "text-before-edge" || V == "text-top") I = 6;
    if (V == "text-after-edge" || V == "text-bottom") I = 7;
    S.DominantBaseline = static_cast<TBriselSvgDominantBaseline>(I);
  }
  if (const std::string_view V = Get(prTextAnchor); V == "middle")
    S.TextAnchor = TBriselSvgTextAnchor::taMiddle;
  else if (V == "end")
    S.TextAnchor = TBriselSvgTextAnchor::taEnd;
  else if (V == "start")
    S.TextAnchor = TBriselSvgTextAnchor::taStart;
  if (const std::string_view Raw = Get(prTextDecoration); !Raw.empty()) {
    const std::string V = Lower(Raw);
    // Cleared first, so that an element's value replaces the inherited one instead of adding to
    // it. One value may name several lines: "underline overline" sets both bits.
    S.TextDecoration = 0;
    if (V != "none") {
      if (V.find("underline") != std::string::npos) S.TextDecoration |= SvgTextUnderline;
      if (V.find("overline") != std::string::npos) S.TextDecoration |= SvgTextOverline;
      if (V.find("line-through") != std::string::npos) S.TextDecoration |= SvgTextLineThrough;
    }
  }
  if (const std::string_view V = Get(prFillRule); V == "evenodd")
    S.EvenOddFill = true;
  else if (V == "nonzero")
    S.EvenOddFill = false;
  if (const std::string_view Raw = TrimBlanks(Get(prPaintOrder)); !Raw.empty()) {
    const std::string V = Lower(Raw);
    const size_t Stroke = V.find("stroke"), Fill = V.find("fill");
    // The stroke goes first when it is named before fill or when fill is not named: "stroke" gives
    // true and "markers fill stroke" gives false.
    S.PaintStrokeFirst = V != "normal" && Stroke != std::string::npos && (Fill == std::string::npos || Stroke < Fill);
  }
  // The shorthand sets all three markers first; the loop below then lets marker-start, marker-mid
  // and marker-end override it one by one.
  if (const std::string_view V = Get(prMarker); V == "none")
    S.MarkerStart = S.MarkerMid = S.MarkerEnd = std::string();
  else if (!V.empty())
    S.MarkerStart = S.MarkerMid = S.MarkerEnd = V;
  for (auto [Property, Field] : {std::pair{prMarkerStart, &S.MarkerStart}, std::pair{prMarkerMid, &S.MarkerMid},
                                 std::pair{prMarkerEnd, &S.MarkerEnd}})
    if (const std::string_view V = Get(Property); V == "none")
      Field->clear();
    else if (!V.empty())
      *Field = V;
  if (const std::string_view V = SpaceAttr ? std::string_view(*SpaceAttr) : std::string_view(); V == "preserve")
    S.PreserveSpace = true;
  else if (V == "default")
    S.PreserveSpace = false;
  // Like opacity, the blend mode belongs to the element and is not inherited. The list begins with
  // the mode after normal, hence the + 1: multiply has index 0 and becomes 1.
  S.BlendMode = TBriselBlendMode::bmNormal;
  if (const int32_t I = BriselValueIndex(Get(prMixBlendMode),
                                         "multiply;screen;overlay;darken;lighten;color-dodge;color-burn;hard-light;"
                                         "soft-light;difference;exclusion;hue;saturation;color;luminosity",
                                         -1);
      I >= 0)
    S.BlendMode = static_cast<TBriselBlendMode>(I + 1);
  return S;
}

// ---------------------------------------------------------------------------------------------
// Transforms

TBriselMatrix TBriselSvgRendererBase::ParseTransform(std::string_view Text) {
  // Functions are multiplied in reading order, so the last one acts on a point first:
  // "translate(10,0) scale(2)" takes x = 5 to 10 and then to 20.
  TBriselMatrix R;
  size_t P = 0;
  const size_t N = Text.size();
  while (true) {
    while (P < N && IsListSeparator(Text[P])) ++P;
    if (P >= N) return R;
    const size_t NameStart = P;
    while (P < N && IsAsciiLetter(Text[P])) ++P;
    // A character that cannot start a name, such as a stray parenthesis, is stepped over;
    // otherwise the loop would stand still.
    if (P == NameStart) {
      ++P;
      continue;
    }
    const std::string Name = Lower(Text.substr(NameStart, P - NameStart));
    float A[6] = {0, 0, 0, 0, 0, 0};
    int32_t Count = 0;
    while (P < N && Text[P] != '(') ++P;
    if (P < N) {
      ++P;
      while (true) {
        while (P < N && IsListSeparator(Text[P])) ++P;
        if (P >= N || Text[P] == ')') break;
        const size_t Start = P;
        if (Text[P] == '+' || Text[P] == '-') ++P;
        while (P < N && (IsDigit(Text[P]) || Text[P] == '.' || Text[P] == 'e' || Text[P] == 'E')) {
          // A sign directly after an e belongs to the exponent, so "1e-3" is one number. A sign
          // anywhere else starts a new number, so "10-3" is 10 and -3.
          const bool Exp = Text[P] == 'e' || Text[P] == 'E';
          ++P;
          if (Exp && P < N && (Text[P] == '+' || Text[P] == '-')) ++P;
        }
        if (P == Start) {
          ++P;
          continue;
        }
        const float V = SvgStrToFloat(Text.substr(Start, P - Start));
        // Further numbers are read but not stored, since no function here takes more than six.
        if (Count < 6) A[Count++] = V;
      }
      if (P < N) ++P;
    }
    TBriselMatrix T;
    bool Known = true;
    if (Name == "translate") {
      // The missing second argument differs by function: for translate it is 0, while scale
      // repeats the first so that the proportions stay the same.
      T = TBriselMatrix::CreateTranslate(A[0], Count >= 2 ? A[1] : 0);
    } else if (Name == "scale") {
      T = TBriselMatrix::CreateScale(A[0], Count >= 2 ? A[1] : A[0]);
    } else if (Name == "rotate") {
      // The centre needs both coordinates. With fewer than three arguments the turn is about the
      // origin.
      T = Count < 3 ? TBriselMatrix::CreateRotate(A[0]) : TBriselMatrix::CreateRotateAt(A[0], A[1], A[2]);
    } else if (Name == "skewx") {
      // Changes one entry of a fresh matrix, relying on a new TBriselMatrix being the identity. An
      // angle of 45 degrees gives C = 1.
      T.C = static_cast<float>(std::tan(A[0] * std::numbers::pi / 180));
    } else if (Name == "skewy") {
      T.B = static_cast<float>(std::tan(A[0] * std::numbers::pi / 180));
    } else if (Name == "matrix" && Count >= 6) {
      T = TBriselMatrix{A[0], A[1], A[2], A[3], A[4], A[5]};
    } else {
      Known = false;
    }
    // An unknown function, or a matrix with fewer than six numbers, is left out while the others
    // still apply.
    if (Known) R = R.Multiply(T);
  }
}

namespace {

// Lets callers omit transforms without a visible effect. The tolerance holds for each entry, so a
// shift of 0.0001 units still counts as none. A NaN entry makes the comparison fail, and the
// matrix then does not count as the identity.
bool IsNearIdentity(const TBriselMatrix& M) {
  constexpr float Eps = 0.0001f;
  return std::fabs(M.A - 1) <= Eps && std::fabs(M.B) <= Eps && std::fabs(M.C) <= Eps && std::fabs(M.D - 1) <= Eps &&
         std::fabs(M.E) <= Eps && std::fabs(M.F) <= Eps;
}

}  // namespace

// M is filled in either case, so a caller may ignore the result and multiply by M, as
// EmitChildrenGeometry does. False says that applying M can be skipped.
bool TBriselSvgRendererBase::NodeTransform(const TDOMElement* Node, TBriselMatrix& M) const {
  // A transform in the style (attribute or sheet) wins over the attribute.
  const std::string Styled = StyleProperty(Node, "transform");
  const std::string_view T = Styled.empty() ? AttrView(Node, "transform") : std::string_view(Styled);
  M = T.empty() ? TBriselMatrix::Identity() : ParseTransform(T);
  // Returns before the origin is read, because a transform that does nothing does nothing about
  // any point.
  if (IsNearIdentity(M)) return false;
  // transform-origin moves the point the transform turns and scales about; keywords and
  // percentages refer to the viewport.
  std::string Origin(AttrView(Node, "transform-origin"));
  if (Origin.empty()) Origin = StyleProperty(Node, "transform-origin");
  if (!Origin.empty()) {
    float OX = 0, OY = 0;
    bool XSet = false, YSet = false;
    std::string_view Rest = Origin;
    int Index = 0;
    while (!Rest.empty() && Index < 2) {
      const size_t Start = Rest.find_first_not_of(" \t\r\n,");
      if (Start == std::string_view::npos) break;
      Rest.remove_prefix(Start);
      const size_t End = std::min(Rest.find_first_of(" \t\r\n,"), Rest.size());
      const std::string_view V = Rest.substr(0, End);
      Rest.remove_prefix(End);
      // Side keywords set their own axis in either position, so "top left" and "left top" mean the
      // same. Numbers and percentages go by position, first x and then y.
      if (V == "left" || V == "right") {
        OX = V == "left" ? 0 : ViewportWidth;
        XSet = true;
      } else if (V == "top" || V == "bottom") {
        OY = V == "top" ? 0 : ViewportHeight;
        YSet = true;
      } else if (V == "center") {
        // A missing or centred value is the middle of the viewport.
      } else if (Index == 0) {
        OX = ParseSvgLength(V, ViewportWidth);
        XSet = true;
      } else {
        OY = ParseSvgLength(V, ViewportHeight);
        YSet = true;
      }
      ++Index;
    }
    // An axis that was not given lies in the middle of the viewport: "10px" alone sets x to 10 and
    // y to half the height.
    if (!XSet) OX = ViewportWidth * 0.5f;
    if (!YSet) OY = ViewportHeight * 0.5f;
    // Moves the origin to zero, applies the transform and moves back. With scale(2) about 50, the
    // point 50 stays where it is and 60 goes to 70.
    M = TBriselMatrix::CreateTranslate(OX, OY).Multiply(M).Multiply(TBriselMatrix::CreateTranslate(-OX, -OY));
  }
  return !IsNearIdentity(M);
}

// Expects that the state has been saved before, since the transform is taken back by the restore.
// DoSetTransform has to combine with the transform in force and not replace it: RenderUse and
// ApplyViewBoxScale call it several times in a row.
void TBriselSvgRendererBase::ApplyNodeTransform(const TDOMElement* Node) {
  TBriselMatrix M;
  if (NodeTransform(Node, M)) DoSetTransform(M);
}

// ---------------------------------------------------------------------------------------------
// Geometry emission: every outline goes through these four, which map points while clip
// geometry is being emitted.

void TBriselSvgRendererBase::MapPoint(float& X, float& Y) const {
  // Mapping is switched on by TGeometryMatrixScope while clip geometry is gathered. Painted shapes
  // go out unmapped, because the back end already has their transform.
  if (!FMapGeometry) return;
  const TBriselMatrix& M = FGeometryMatrix;
  // Both inputs are copied before X is overwritten, as the new Y needs the old X. Working in
  // double also limits the rounding of large offsets.
  const double PX = X, PY = Y;
  X = static_cast<float>(M.A * PX + M.C * PY + M.E);
  Y = static_cast<float>(M.B * PX + M.D * PY + M.F);
}

void TBriselSvgRendererBase::EmitMoveTo(float X, float Y) {
  MapPoint(X, Y);
  // ApplyMask clears this flag and looks at it afterwards to learn whether the mask's children
  // began any outline.
  ClipGeometryEmitted = true;
  DoMoveTo(X, Y);
}

void TBriselSvgRendererBase::EmitLineTo(float X, float Y) {
  MapPoint(X, Y);
  DoLineTo(X, Y);
}

void TBriselSvgRendererBase::EmitCurveTo(float X1, float Y1, float X2, float Y2, float X3, float Y3) {
  // An affine map of a Bézier curve is the curve through its mapped control points, so mapping
  // these three is exact.
  MapPoint(X1, Y1);
  MapPoint(X2, Y2);
  MapPoint(X3, Y3);
  DoCurveTo(X1, Y1, X2, Y2, X3, Y3);
}

void TBriselSvgRendererBase::EmitClose() { DoClosePath(); }

void TBriselSvgRendererBase::EmitBezierEllipse(float Cx, float Cy, float Rx, float Ry) {
  // Each quarter is one cubic curve, with its control points KAPPA times the radius away from the
  // quarter's end points. The figure returns to its start but is not closed here; EmitOutline does
  // that.
  const float Kx = KAPPA * Rx, Ky = KAPPA * Ry;
  // The outline starts at the right end and turns towards +y, where dash patterns begin.
  EmitMoveTo(Cx + Rx, Cy);
  EmitCurveTo(Cx + Rx, Cy + Ky, Cx + Kx, Cy + Ry, Cx, Cy + Ry);
  EmitCurveTo(Cx - Kx, Cy + Ry, Cx - Rx, Cy + Ky, Cx - Rx, Cy);
  EmitCurveTo(Cx - Rx, Cy - Ky, Cx - Kx, Cy - Ry, Cx, Cy - Ry);
  EmitCurveTo(Cx + Kx, Cy - Ry, Cx + Rx, Cy - Ky, Cx + Rx, Cy);
}

// Fills Outline and returns true when there is something to draw, and leaves Outline alone
// otherwise. The size test is written in the negated form so that a NaN also counts as nothing to
// draw.
bool TBriselSvgRendererBase::ReadRectOutline(const TDOMElement* Node, TShapeOutline& Outline) {
  const float X = ParseSvgLength(AttrView(Node, "x", "0"), ViewportWidth);
  const float Y = ParseSvgLength(AttrView(Node, "y", "0"), ViewportHeight);
  const float W = ParseSvgLength(AttrView(Node, "width", "0"), ViewportWidth);
  const float H = ParseSvgLength(AttrView(Node, "height", "0"), ViewportHeight);
  if (!(W > 0 && H > 0)) return false;
  // A negative radius counts as 0; a missing radius takes the other one.
  float Rx = std::max(0.0f, ParseSvgLength(AttrView(Node, "rx", "0"), ViewportWidth));
  float Ry = std::max(0.0f, ParseSvgLength(AttrView(Node, "ry", "0"), ViewportHeight));
  // An absent ry is told apart from an ry of 0: rx="5" alone gives corners of 5 by 5, while rx="5"
  // ry="0" keeps the 0.
  if (Rx > 0 && Ry == 0 && AttrView(Node, "ry").empty()) Ry = Rx;
  if (Ry > 0 && Rx == 0 && AttrView(Node, "rx").empty()) Rx = Ry;
  Outline = TShapeOutline{false, X, Y, W, H, Rx, Ry};
  return true;
}

bool TBriselSvgRendererBase::ReadCircleOutline(const TDOMElement* Node, TShapeOutline& Outline) {
  const float Cx = ParseSvgLength(AttrView(Node, "cx", "0"), ViewportWidth);
  const float Cy = ParseSvgLength(AttrView(Node, "cy", "0"), ViewportHeight);
  // A radius belongs to neither axis, so its percentage refers to PctDiagonal.
  const float R = ParseSvgLength(AttrView(Node, "r", "0"), PctDiagonal());
  if (!(R > 0)) return false;
  // For circles and ellipses X and Y of the outline are the centre, and the width and height stay
  // 0.
  Outline = TShapeOutline{true, Cx, Cy, 0, 0, R, R};
  return true;
}

bool TBriselSvgRendererBase::ReadEllipseOutline(const TDOMElement* Node, TShapeOutline& Outline) {
  const float Cx = ParseSvgLength(AttrView(Node, "cx", "0"), ViewportWidth);
  const float Cy = ParseSvgLength(AttrView(Node, "cy", "0"), ViewportHeight);
  float Rx = ParseSvgLength(AttrView(Node, "rx", "0"), ViewportWidth);
  float Ry = ParseSvgLength(AttrView(Node, "ry", "0"), ViewportHeight);
  // A missing or negative radius takes the other one (auto).
  const bool RxAuto = AttrView(Node, "rx").empty() || Rx < 0, RyAuto = AttrView(Node, "ry").empty() || Ry < 0;
  // With one radius given the shape becomes a circle. With both missing they stay 0 and the test
  // below drops the element.
  if (RxAuto && !RyAuto) Rx = Ry;
  if (RyAuto && !RxAuto) Ry = Rx;
  if (!(Rx > 0 && Ry > 0)) return false;
  Outline = TShapeOutline{true, Cx, Cy, 0, 0, Rx, Ry};
  return true;
}

void TBriselSvgRendererBase::EmitOutline(const TShapeOutline& Outline) {
  if (Outline.Ellipse) {
    EmitBezierEllipse(Outline.X, Outline.Y, Outline.Rx, Outline.Ry);
    EmitClose();
    return;
  }
  const float X = Outline.X, Y = Outline.Y, W = Outline.W, H = Outline.H;
  if (Outline.Rx <= 0 && Outline.Ry <= 0) {
    EmitMoveTo(X, Y);
    EmitLineTo(X + W, Y);
    EmitLineTo(X + W, Y + H);
    EmitLineTo(X, Y + H);
    EmitClose();
    return;
  }
  // A radius may reach half the side at most, or opposite corners would overlap: a width of 10
  // with rx 8 uses 5.
  const float Rx = std::min(Outline.Rx, W / 2), Ry = std::min(Outline.Ry, H / 2);
  const float Kx = KAPPA * Rx, Ky = KAPPA * Ry;
  // Begins behind the upper left corner and runs along the top to the right, so that dashes start
  // there and the four corner curves follow in turn.
  EmitMoveTo(X + Rx, Y);
  EmitLineTo(X + W - Rx, Y);
  EmitCurveTo(X + W - Rx + Kx, Y, X + W, Y + Ry - Ky, X + W, Y + Ry);
  EmitLineTo(X + W, Y + H - Ry);
  EmitCurveTo(X + W, Y + H - Ry + Ky, X + W - Rx + Kx, Y + H, X + W - Rx, Y + H);
  EmitLineTo(X + Rx, Y + H);
  EmitCurveTo(X + Rx - Kx, Y + H, X, Y + H - Ry + Ky, X, Y + H - Ry);
  EmitLineTo(X, Y + Ry);
  EmitCurveTo(X, Y + Ry - Ky, X + Rx - Kx, Y, X + Rx, Y);
  EmitClose();
}

// P needs at least one pair; callers make sure of two points. A leftover odd number is ignored:
// five numbers give two points.
void TBriselSvgRendererBase::EmitPointsOutline(const TBriselSingleArray& P, bool Closed) {
  EmitMoveTo(P[0], P[1]);
  for (size_t I = 2; I + 1 < P.size(); I += 2) EmitLineTo(P[I], P[I + 1]);
  if (Closed) EmitClose();
}

namespace {

// Sets the matrix the geometry emitters map through for one element and restores the outer one.
class TGeometryMatrixScope {
 public:
  TGeometryMatrixScope(TBriselMatrix& Matrix, bool& Map, const TBriselMatrix& M)
      : FMatrix(Matrix), FMap(Map), FOldMatrix(Matrix), FOldMap(Map) {
    FMatrix = M;
    // The member initialisers have already copied the outer values, so overwriting them through
    // the references is fine at this point. For a matrix close to the identity the mapping stays
    // off and points pass unchanged.
    FMap = !IsNearIdentity(M);
  }
  ~TGeometryMatrixScope() {
    FMatrix = FOldMatrix;
    FMap = FOldMap;
  }
  TGeometryMatrixScope(const TGeometryMatrixScope&) = delete;
  TGeometryMatrixScope& operator=(const TGeometryMatrixScope&) = delete;

 private:
  TBriselMatrix& FMatrix;
  bool& FMap;
  TBriselMatrix FOldMatrix;
  bool FOldMap;
};

template <typename T>
class [[nodiscard]] TCounterScope {
 public:
  // Counts one nesting level for as long as the object lives, also when an exception leaves the
  // block. It has to be a named variable: a temporary would count down again at the end of its
  // statement, and the depth limit would not hold.
  explicit TCounterScope(T& Counter) : FCounter(Counter) { ++FCounter; }
  ~TCounterScope() { --FCounter; }
  TCounterScope(const TCounterScope&) = delete;
  TCounterScope& operator=(const TCounterScope&) = delete;

 private:
  T& FCounter;
};

}  // namespace

// M already contains Node's own transform, multiplied in by the caller, so it must not be applied
// here again. Groups and uses hand the matrix on by parameter; the shape at the end of the chain
// puts it in force for the Emit methods.
void TBriselSvgRendererBase::EmitShapeGeometry(const TDOMElement* Node, const TBriselMatrix& M) {
  // Inside use content every element spends the render's budget, so a fan-out of uses that
  // name groups of uses stays bounded.
  if (ClipUseDepth > 0) {
    // The same budget that RenderElement spends, refilled at the start of RenderDocument.
    if (ElementBudget < 1) return;
    --ElementBudget;
  }
  const std::string& Tag = Node->TagName;
  if (Tag == "g") {
    for (const TDOMNode* C = Node->FirstChild; C; C = C->NextSibling) {
      if (!C->IsElement()) continue;
      const auto* Child = static_cast<const TDOMElement*>(C);
      TBriselMatrix CM;
      if (NodeTransform(Child, CM))
        EmitShapeGeometry(Child, M.Multiply(CM));
      else
        EmitShapeGeometry(Child, M);
    }
    return;
  }
  if (Tag == "use") {
    const std::string Href = GetHref(Node);
    // The depth limit ends chains of uses that lead back to themselves. References to other
    // documents are not followed.
    if (!Href.starts_with("#") || !IdMap || ClipUseDepth >= SvgMaxClipUseDepth) return;
    const TDOMElement* Target = FindById(std::string_view(Href).substr(1));
    if (!Target) return;
    const TCounterScope Depth(ClipUseDepth);
    EmitShapeGeometry(Target, M);
    return;
  }
  const TGeometryMatrixScope Scope(FGeometryMatrix, FMapGeometry, M);
  if (Tag == "path") {
    const std::string_view D = AttrView(Node, "d");
    if (!D.empty()) EmitPathCommands(ParsePathData(D));
  } else if (Tag == "rect" || Tag == "circle" || Tag == "ellipse") {
    TShapeOutline Outline;
    if (Tag == "rect" ? ReadRectOutline(Node, Outline)
                      : Tag == "circle" ? ReadCircleOutline(Node, Outline) : ReadEllipseOutline(Node, Outline))
      EmitOutline(Outline);
  } else if (Tag == "polygon" || Tag == "polyline") {
    // A polyline is closed as well, because a clip is made of areas and its open end has no
    // meaning here.
    const TBriselSingleArray P = ParseSvgFloatList(AttrView(Node, "points"));
    if (P.size() >= 4) EmitPointsOutline(P, true);
  }
}

// ---------------------------------------------------------------------------------------------
// Id map, references, clip, mask and opacity

void TBriselSvgRendererBase::BuildIdMap(TDOMElement* Node) {
  if (!IdMap) IdMap = std::make_unique<std::unordered_map<std::string, TDOMElement*>>();
  // With duplicate ids the later element in document order wins, as the assignment replaces the
  // earlier one.
  if (const std::string& Id = Node->GetAttribute("id"); !Id.empty()) (*IdMap)[Id] = Node;
  for (TDOMNode* C = Node->FirstChild; C; C = C->NextSibling) {
    if (!C->IsElement()) continue;
    auto* Child = static_cast<TDOMElement*>(C);
    const std::string_view Tag = Child->TagName;
    // Shapes and groups, most of any document, need no more than their id: one look at the
    // first letter passes them by.
    const char First = Tag.empty() ? '\0' : Tag[0];
    // These are the initials of the tags tested below. A new tag with another initial has to be
    // added here, or it would take the short way and be missed.
    if (First != 'd' && First != 'l' && First != 'r' && First != 's' && First != 'a') {
      BuildIdMap(Child);
      continue;
    }
    if (Tag == "defs") {
      CollectDefs(Child);
    } else if (Tag == "lineargradient" || Tag == "radialgradient") {
      ParseGradient(Child, Tag == "radialgradient");
    } else if (Tag == "style") {
      if (const std::string Css = CollectAllText(Child); !Css.empty()) ParseStyleElement(Css);
    } else if (Tag == "animate") {
      // An animation element acts on its parent, here Node, unless it carries a reference of its
      // own.
      CollectAnimationElement(Child, Node, TBriselSvgAnimKind::akAnimate);
    } else if (Tag == "animatetransform") {
      CollectAnimationElement(Child, Node, TBriselSvgAnimKind::akAnimateTransform);
    } else if (Tag == "set") {
      CollectAnimationElement(Child, Node, TBriselSvgAnimKind::akSet);
    }
    // The special elements are walked too, because ids inside defs must be found. A gradient met a
    // second time is ignored by ParseGradient.
    BuildIdMap(Child);
  }
}

// Finds the id by its hash, so "url(#a)", "url(#a) red" and a bare "#a" all give "a". Text without
// a hash gives an empty string, which FindById answers with null.
std::string TBriselSvgRendererBase::ExtractUrlId(std::string_view Text) {
  const size_t Hash = Text.find('#');
  if (Hash == std::string_view::npos) return std::string();
  std::string_view Id = Text.substr(Hash + 1);
  const size_t Paren = Id.find(')');
  if (Paren != std::string_view::npos) Id = Id.substr(0, Paren);
  Id = TrimBlanks(Id);
  // url(#'a') quotes the id; url('#a') and url("#a") quote the whole reference, which leaves
  // the closing quote on the id.
  if (Id.size() >= 2 && (Id.front() == '\'' || Id.front() == '"') && Id.back() == Id.front()) {
    Id = Id.substr(1, Id.size() - 2);
  } else if (!Id.empty() && (Id.back() == '\'' || Id.back() == '"')) {
    const char Quote = Id.back();
    const std::string_view Before = TrimBlanks(Text.substr(0, Hash));
    // The quote is cut off when the same quote stands before the hash, as in url('#a'). Otherwise
    // it is taken as part of the id.
    if (!Before.empty() && Before.back() == Quote) Id.remove_suffix(1);
  }
  return std::string(TrimBlanks(Id));
}

// Ids are compared exactly, case included. The node belongs to Document, and the pointer is valid
// until the next ClearDocument.
TDOMElement* TBriselSvgRendererBase::FindById(std::string_view Id) const {
  if (!IdMap || Id.empty()) return nullptr;
  const auto It = IdMap->find(std::string(Id));
  return It == IdMap->end() ? nullptr : It->second;
}

// The outlines of a clip path's or mask's element children, each in its own transform; the
// container's transform is not applied.
void TBriselSvgRendererBase::EmitChildrenGeometry(const TDOMElement* Parent, const TBriselMatrix& Outer) {
  for (const TDOMNode* C = Parent->FirstChild; C; C = C->NextSibling) {
    if (!C->IsElement()) continue;
    const auto* Child = static_cast<const TDOMElement*>(C);
    TBriselMatrix M;
    // The result can be ignored: M holds the identity when the child has no transform.
    NodeTransform(Child, M);
    EmitShapeGeometry(Child, Outer.Multiply(M));
  }
}

bool TBriselSvgRendererBase::ClipRuleIsEvenOdd(const TDOMElement* Clip) const {
  // The rule the clip's shape asks for, inherited from the clip path and its ancestors. The
  // outline is one path, so even-odd holds only for a single shape: between shapes the union
  // counts, which even-odd would cut where they overlap.
  auto RuleOf = [this](const TDOMElement* E, bool Inherited) {
    // Climbs from the clip path upwards until an element names one of the two rules, so the
    // nearest one decides. Other values, such as inherit, pass the question on to the parent.
    for (; E; E = E->ParentNode && E->ParentNode->IsElement() ? static_cast<const TDOMElement*>(E->ParentNode)
                                                                 : nullptr) {
      std::string V = GetAttr(E, "clip-rule");
      if (V.empty()) V = StyleProperty(E, "clip-rule");
      if (V == "evenodd") return true;
      if (V == "nonzero") return false;
    }
    return Inherited;
  };
  const bool Own = RuleOf(Clip, false);
  bool Any = false;
  for (const TDOMNode* C = Clip->FirstChild; C; C = C->NextSibling) {
    if (!C->IsElement()) continue;
    const auto* Child = static_cast<const TDOMElement*>(C);
    if (Child->TagName == "g") continue;  // groups are no part of a clip path
    std::string V = GetAttr(Child, "clip-rule");
    if (V.empty()) V = StyleProperty(Child, "clip-rule");
    // A child's own nonzero beats an evenodd on the clip path; a child that says nothing takes the
    // clip path's rule.
    const bool EvenOdd = V == "evenodd" || (V != "nonzero" && Own);
    // One shape with even-odd gives true. A second shape, or one with the nonzero rule, ends the
    // search with false. A clip path without shapes also gives false.
    if (!EvenOdd || Any) return false;
    Any = true;
  }
  return Any;
}

void TBriselSvgRendererBase::ApplyClipPath(const TDOMElement* Node) {
  if (!IdMap) return;
  const std::string_view V = AttrView(Node, "clip-path");
  if (V.empty()) return;
  const TDOMElement* Clip = FindById(ExtractUrlId(V));
  // A reference that leads nowhere leaves the element unclipped, in contrast to a clip path that
  // exists but is empty.
  if (!Clip) return;
  TBriselMatrix ClipMatrix;
  NodeTransform(Clip, ClipMatrix);
  EmitChildrenGeometry(Clip, ClipMatrix);
  // Also with nothing emitted: a clip path without usable shapes hides the element.
  DoClipPath(ClipRuleIsEvenOdd(Clip));
}

// Pushed becomes true once DoBeginMask has been called, and it tells EndPaintFrame to close the
// mask. A mask done as a clip needs no closing call, as restoring the state removes it.
void TBriselSvgRendererBase::ApplyMask(const TDOMElement* Node, bool& Pushed) {
  Pushed = false;
  if (!IdMap) return;
  std::string V(AttrView(Node, "mask"));
  if (V.empty()) V = StyleProperty(Node, "mask");
  if (V.empty()) return;
  const TDOMElement* Mask = FindById(ExtractUrlId(V));
  if (!Mask || Mask->TagName != "mask") return;
  const TDOMElement* Image = nullptr;
  // The first image decides, either a direct child or one that a direct use refers to. Its alpha
  // or brightness is the back end's matter; here it supplies reference and rectangle.
  for (const TDOMNode* C = Mask->FirstChild; C && !Image; C = C->NextSibling) {
    if (!C->IsElement()) continue;
    const auto* Child = static_cast<const TDOMElement*>(C);
    if (Child->TagName == "image") {
      Image = Child;
    } else if (Child->TagName == "use") {
      const std::string Href = GetHref(Child);
      const TDOMElement* Target = Href.starts_with("#") ? FindById(std::string_view(Href).substr(1)) : nullptr;
      if (Target && Target->TagName == "image") Image = Target;
    }
  }
  if (Image) {
    const std::string Href = GetHref(Image);
    if (Href.empty()) return;
    const float X = ParseSvgLength(AttrView(Image, "x", "0"), ViewportWidth);
    const float Y = ParseSvgLength(AttrView(Image, "y", "0"), ViewportHeight);
    const float W = ParseSvgLength(AttrView(Image, "width", "0"), ViewportWidth);
    const float H = ParseSvgLength(AttrView(Image, "height", "0"), ViewportHeight);
    if (!(W > 0 && H > 0)) return;
    DoBeginMask(Href, X, Y, W, H);
    Pushed = true;
    return;
  }
  // A mask of shapes is a hard clip to their outlines; one without shapes has no effect.
  ClipGeometryEmitted = false;
  EmitChildrenGeometry(Mask);
  if (ClipGeometryEmitted) DoClipPath(true);
}

void TBriselSvgRendererBase::ApplyOpacity(const TBriselSvgState& State, bool& Pushed) {
  // An opaque element gets no layer. The negated comparison would send a NaN to the back end too,
  // and the flag keeps begin and end paired.
  Pushed = !(State.Opacity >= 1);
  if (Pushed) DoBeginOpacity(State.Opacity);
}

namespace {

void CollectText(const TDOMNode* Node, std::string& Out) {
  for (const TDOMNode* C = Node->FirstChild; C; C = C->NextSibling) {
    if (!C->IsElement()) {
      bool AllBlank = true;
      for (char Ch : C->Text) AllBlank = AllBlank && IsBlank(Ch);
      // Text nodes made of blanks alone, such as the indentation between elements, are dropped;
      // other nodes are added unchanged, with their inner line breaks.
      if (!AllBlank) Out += C->Text;
      continue;
    }
    const std::string& Tag = static_cast<const TDOMElement*>(C)->TagName;
    // These elements describe the drawing and are not part of its visible text.
    if (Tag != "desc" && Tag != "title" && Tag != "metadata") CollectText(C, Out);
  }
}

}  // namespace

std::string TBriselSvgRendererBase::CollectAllText(const TDOMNode* Node) {
  std::string S;
  CollectText(Node, S);
  return S;
}

// ---------------------------------------------------------------------------------------------
// Path data

namespace {

// The letter e is not among the commands, which is what lets ParsePathData read exponents without
// taking them for a new command.
bool IsPathCommand(char C) {
  switch (C) {
    case 'M': case 'm': case 'L': case 'l': case 'H': case 'h': case 'V': case 'v': case 'C': case 'c':
    case 'S': case 's': case 'Q': case 'q': case 'T': case 't': case 'A': case 'a': case 'Z': case 'z':
      return true;
    default:
      return false;
  }
}

}  // namespace

// Splits the path into commands that refer to slices of one shared number array by index and
// count. Indices stay valid while the array grows, which pointers would not. Nothing is
// interpreted yet: relative coordinates and repeated groups are resolved by EmitPathCommands and
// ComputePathStats.
TBriselSvgPathList TBriselSvgRendererBase::ParsePathData(std::string_view Text) {
  constexpr size_t MaxNumberText = 255;
  TBriselSvgPathList List;
  TBriselSingleArray& Args = List.Numbers;
  size_t P = 0;
  const size_t N = Text.size();
  // Room for the usual density of numbers (one per three bytes or so) and commands, so that a
  // path's arrays are not grown step by step; denser data still grows them.
  Args.reserve(N / 3 + 4);
  List.Commands.reserve(N / 8 + 2);
  while (P < N) {
    while (P < N && IsListSeparator(Text[P])) ++P;
    if (P >= N) break;
    // Characters in front of a command are skipped, as is what remains after a command whose
    // numbers could not be read on.
    if (!IsPathCommand(Text[P])) {
      ++P;
      continue;
    }
    TBriselSvgPathCmd Cmd;
    Cmd.Command = Text[P++];
    const bool Arc = Cmd.Command == 'a' || Cmd.Command == 'A';
    const size_t First = Args.size();
    while (true) {
      while (P < N && IsListSeparator(Text[P])) ++P;
      if (P >= N || IsPathCommand(Text[P])) break;
      const size_t Slot = (Args.size() - First) % 7;
      // Arc flags are single digits that may touch the next number. In "a5 5 0 015 5" slots 3 and
      // 4 take the 0 and the 1, and the end point is 5, 5; read as an ordinary number, "015" would
      // swallow both.
      if (Arc && (Slot == 3 || Slot == 4) && (Text[P] == '0' || Text[P] == '1')) {
        Args.push_back(Text[P] == '1' ? 1.0f : 0.0f);
        ++P;
        continue;
      }
      const size_t Start = P;
      if (Text[P] == '+' || Text[P] == '-') ++P;
      bool Point = false;
      while (P < N) {
        const char C = Text[P];
        if (C == '.') {
          // A second point starts the next number, so "1.5.5" is 1.5 and 0.5.
          if (Point) break;
          Point = true;
        } else if (C == 'e' || C == 'E') {
          ++P;
          if (P < N && (Text[P] == '+' || Text[P] == '-')) ++P;
          continue;
        } else if (!IsDigit(C)) {
          break;
        }
        ++P;
      }
      // An unreadable character ends this command's numbers without being consumed. The outer loop
      // then steps over it and looks for the next command letter.
      if (P == Start) break;
      // At most MaxNumberText characters are converted, although P has moved past the whole run.
      Args.push_back(SvgStrToFloat(Text.substr(Start, std::min(P - Start, MaxNumberText))));
    }
    Cmd.First = static_cast<uint32_t>(First);
    // Count need not be a multiple of the command's group size; the consumers use complete groups
    // and ignore the rest.
    Cmd.Count = static_cast<uint32_t>(Args.size() - First);
    List.Commands.push_back(Cmd);
  }
  return List;
}

namespace {

// The number of arguments that one repetition of a command takes. 0 stands for Z, which has none,
// and for anything unknown, and callers test it before stepping by it.
int32_t GroupSize(char Cmd) {
  switch (Cmd) {
    case 'M': case 'm': case 'L': case 'l': case 'T': case 't': return 2;
    case 'H': case 'h': case 'V': case 'v': return 1;
    case 'C': case 'c': return 6;
    case 'S': case 's': case 'Q': case 'q': return 4;
    case 'A': case 'a': return 7;
    default: return 0;
  }
}

bool IsRelative(char Cmd) { return Cmd >= 'a' && Cmd <= 'z'; }
char Upper(char Cmd) { return IsRelative(Cmd) ? static_cast<char>(Cmd - 'a' + 'A') : Cmd; }

// P0 + 2/3 (Q - P0), in double precision.
float TwoThirds(float P0, float Q) { return static_cast<float>(P0 + 2.0 / 3.0 * (static_cast<double>(Q) - P0)); }

}  // namespace

void TBriselSvgRendererBase::EmitPathCommands(const TBriselSvgPathList& List) {
  // C2X and C2Y keep the second control point of the last cubic curve, QX and QY the control point
  // of the last quadratic one. Prev decides whether S and T may mirror them.
  float CurX = 0, CurY = 0, StartX = 0, StartY = 0, C2X = 0, C2Y = 0, QX = 0, QY = 0;
  char Prev = 0;
  for (const TBriselSvgPathCmd& Cmd : List.Commands) {
    const char K = Upper(Cmd.Command);
    if (K == 'Z') {
      EmitClose();
      // Closing returns to the start of the subpath, so that a relative command after Z counts
      // from there.
      CurX = StartX;
      CurY = StartY;
      Prev = Cmd.Command;
      continue;
    }
    const size_t G = static_cast<size_t>(GroupSize(Cmd.Command));
    if (G == 0) continue;
    const bool Rel = IsRelative(Cmd.Command);
    const std::span<const float> A = List.Args(Cmd);
    bool Emitted = false;
    // A command may be followed by several groups: "L 1 2 3 4" draws two lines. An incomplete last
    // group is dropped, so "L 1 2 3" draws one.
    for (size_t I = 0; I + G <= A.size(); I += G) {
      // Taken anew for each group, because a relative group starts where the one before it ended.
      const float OX = Rel ? CurX : 0, OY = Rel ? CurY : 0;
      switch (K) {
        case 'M':
          // The first pair moves and opens a subpath; further pairs after the same M are lines, as
          // the SVG path grammar has it.
          if (I == 0) {
            CurX = A[I] + OX;
            CurY = A[I + 1] + OY;
            StartX = CurX;
            StartY = CurY;
            EmitMoveTo(CurX, CurY);
          } else {
            CurX = A[I] + OX;
            CurY = A[I + 1] + OY;
            EmitLineTo(CurX, CurY);
          }
          break;
        case 'L':
          CurX = A[I] + OX;
          CurY = A[I + 1] + OY;
          EmitLineTo(CurX, CurY);
          break;
        case 'H':
          CurX = A[I] + OX;
          EmitLineTo(CurX, CurY);
          break;
        case 'V':
          CurY = A[I] + OY;
          EmitLineTo(CurX, CurY);
          break;
        case 'C':
          C2X = A[I + 2] + OX;
          C2Y = A[I + 3] + OY;
          EmitCurveTo(A[I] + OX, A[I + 1] + OY, C2X, C2Y, A[I + 4] + OX, A[I + 5] + OY);
          CurX = A[I + 4] + OX;
          CurY = A[I + 5] + OY;
          break;
        case 'S': {
          const bool Reflect = Prev == 'C' || Prev == 'c' || Prev == 'S' || Prev == 's';
          // The first control point mirrors the previous curve's second one about the current
          // point: with the current x at 10 and the old control at 8 it becomes 12. After any
          // other command it is the current point itself.
          const float X1 = Reflect ? 2 * CurX - C2X : CurX, Y1 = Reflect ? 2 * CurY - C2Y : CurY;
          C2X = A[I] + OX;
          C2Y = A[I + 1] + OY;
          CurX = A[I + 2] + OX;
          CurY = A[I + 3] + OY;
          EmitCurveTo(X1, Y1, C2X, C2Y, CurX, CurY);
          // Set inside the loop so that the next group of this same S finds a cubic curve before
          // it and mirrors too.
          Prev = Cmd.Command;
          break;
        }
        case 'Q':
        case 'T': {
          if (K == 'Q') {
            QX = A[I] + OX;
            QY = A[I + 1] + OY;
          } else {
            const bool Reflect = Prev == 'Q' || Prev == 'q' || Prev == 'T' || Prev == 't';
            QX = Reflect ? 2 * CurX - QX : CurX;
            QY = Reflect ? 2 * CurY - QY : CurY;
          }
          // Q lists its control point before the end point, whereas T has the end point alone.
          const size_t End = K == 'Q' ? I + 2 : I;
          const float X = A[End] + OX, Y = A[End + 1] + OY;
          // A quadratic curve equals the cubic whose control points lie two thirds of the way from
          // each end towards its control point. From 0 to 6 with control 3 these are 2 and 4.
          EmitCurveTo(TwoThirds(CurX, QX), TwoThirds(CurY, QY), TwoThirds(X, QX), TwoThirds(Y, QY), X, Y);
          CurX = X;
          CurY = Y;
          if (K == 'T') Prev = Cmd.Command;
          break;
        }
        case 'A': {
          const float X = A[I + 5] + OX, Y = A[I + 6] + OY;
          ArcToBezier(CurX, CurY, A[I], A[I + 1], A[I + 2], A[I + 3] != 0, A[I + 4] != 0, X, Y);
          // The current point moves to the arc's end in any case, even if ArcToBezier drew a line
          // or nothing.
          CurX = X;
          CurY = Y;
          break;
        }
        default:
          break;
      }
      Emitted = true;
    }
    // An S or T without a complete group has drawn nothing, so Prev keeps the command before it.
    // Other commands end the mirroring even when their numbers are missing.
    if (Emitted || (K != 'S' && K != 'T')) Prev = Cmd.Command;
  }
}

// Converts the end point form of the SVG path grammar into a centre, a start angle and a sweep,
// then draws pieces of at most a quarter turn as cubic curves. Inputs for which this is not
// possible end in a straight line to the end point, or in nothing if the ends coincide, so the
// path stays connected.
void TBriselSvgRendererBase::ArcToBezier(float X1, float Y1, float Rx, float Ry, float XAxisRotation, bool LargeArc,
                                         bool Sweep, float X2, float Y2) {
  constexpr double Limit = 1e9;
  // Negated so that NaN counts as out of range too.
  auto OutOfRange = [Limit](float V) { return !(std::fabs(V) <= Limit); };
  if (OutOfRange(X1) || OutOfRange(Y1) || OutOfRange(X2) || OutOfRange(Y2) || OutOfRange(Rx) || OutOfRange(Ry) ||
      OutOfRange(XAxisRotation)) {
    if (!OutOfRange(X2) && !OutOfRange(Y2)) EmitLineTo(X2, Y2);
    return;
  }
  if (std::fabs(X2 - X1) < 0.001f && std::fabs(Y2 - Y1) < 0.001f) return;
  double RX = std::fabs(static_cast<double>(Rx)), RY = std::fabs(static_cast<double>(Ry));
  if (RX < 0.001 || RY < 0.001) {
    EmitLineTo(X2, Y2);
    return;
  }
  const double Phi = XAxisRotation * std::numbers::pi / 180;
  const double CosPhi = std::cos(Phi), SinPhi = std::sin(Phi);
  // Half the chord, turned into the ellipse's own axes. In that frame the midpoint of the chord is
  // the origin, which makes the centre easy to solve for.
  const double DX = (static_cast<double>(X1) - X2) / 2, DY = (static_cast<double>(Y1) - Y2) / 2;
  const double X1p = CosPhi * DX + SinPhi * DY;
  const double Y1p = -SinPhi * DX + CosPhi * DY;
  // Above 1 the radii are too small to reach both ends and are enlarged until they just fit. For a
  // chord of 10 and radii of 2.5, Lambda is (5 / 2.5)² = 4, so both radii double to 5.
  const double Lambda = X1p * X1p / (RX * RX) + Y1p * Y1p / (RY * RY);
  if (Lambda > 1) {
    RX *= std::sqrt(Lambda);
    RY *= std::sqrt(Lambda);
  }
  const double Den = RX * RX * Y1p * Y1p + RY * RY * X1p * X1p;
  if (!(Den > 0)) {
    EmitLineTo(X2, Y2);
    return;
  }
  // After the enlargement the numerator should be 0 but may come out slightly negative by
  // rounding; the max keeps the root real.
  double Root = std::sqrt(std::max(0.0, (RX * RX * RY * RY - RX * RX * Y1p * Y1p - RY * RY * X1p * X1p) / Den));
  // Two ellipses of these radii pass through both ends. The sign of the root picks the centre that
  // suits the two flags.
  if (LargeArc == Sweep) Root = -Root;
  const double Cxp = Root * RX * Y1p / RY;
  const double Cyp = -Root * RY * X1p / RX;
  const double Cx = CosPhi * Cxp - SinPhi * Cyp + (static_cast<double>(X1) + X2) / 2;
  const double Cy = SinPhi * Cxp + CosPhi * Cyp + (static_cast<double>(Y1) + Y2) / 2;
  const double Ux = (X1p - Cxp) / RX, Uy = (Y1p - Cyp) / RY;
  const double Vx = (-X1p - Cxp) / RX, Vy = (-Y1p - Cyp) / RY;
  // The lower bounds keep the divisions below away from zero.
  const double ULen = std::max(std::hypot(Ux, Uy), 1e-4);
  const double UVLen = std::max(std::hypot(Ux, Uy) * std::hypot(Vx, Vy), 1e-4);
  // acos yields angles from 0 to pi, so the sign has to come from elsewhere: from Uy for the start
  // angle and from the cross product for the sweep.
  double Theta1 = std::acos(std::clamp(Ux / ULen, -1.0, 1.0));
  if (Uy < 0) Theta1 = -Theta1;
  double Delta = std::acos(std::clamp((Ux * Vx + Uy * Vy) / UVLen, -1.0, 1.0));
  if (Ux * Vy - Uy * Vx < 0) Delta = -Delta;
  // Brings the sweep into the direction asked for: an angle of -90 degrees with Sweep set becomes
  // 270.
  if (Sweep && Delta < 0) Delta += 2 * std::numbers::pi;
  if (!Sweep && Delta > 0) Delta -= 2 * std::numbers::pi;
  // A half turn gives two pieces and a full turn four. Should rounding produce a fifth, the check
  // below falls back to a line.
  const int32_t Segments = std::max(1, static_cast<int32_t>(std::ceil(std::fabs(Delta) / (std::numbers::pi / 2))));
  const double Step = Delta / Segments;
  // The length of the control arms on the unit circle for one piece. For a quarter turn it is 4/3
  // * tan(22.5 degrees), about 0.5523.
  const double T = 4.0 / 3.0 * std::tan(Step / 4);
  if (std::isnan(Cx) || std::isnan(Cy) || std::isnan(Theta1) || std::isnan(T) || std::fabs(Cx) > Limit ||
      std::fabs(Cy) > Limit || Segments > 4) {
    EmitLineTo(X2, Y2);
    return;
  }
  // Takes a point of the unit circle to the ellipse by scaling with the radii, turning by Phi and
  // moving to the centre.
  auto MapX = [&](double Ux1, double Uy1) { return static_cast<float>(Cx + CosPhi * RX * Ux1 - SinPhi * RY * Uy1); };
  auto MapY = [&](double Ux1, double Uy1) { return static_cast<float>(Cy + SinPhi * RX * Ux1 + CosPhi * RY * Uy1); };
  double Angle = Theta1;
  for (int32_t I = 0; I < Segments; ++I) {
    const double Next = Angle + Step;
    // The control points lie on the tangents at both ends of the piece, which lets neighbouring
    // pieces join without a kink.
    const double C1x = std::cos(Angle) - T * std::sin(Angle), C1y = std::sin(Angle) + T * std::cos(Angle);
    const double C2x = std::cos(Next) + T * std::sin(Next), C2y = std::sin(Next) - T * std::cos(Next);
    const double Ex = std::cos(Next), Ey = std::sin(Next);
    EmitCurveTo(MapX(C1x, C1y), MapY(C1x, C1y), MapX(C2x, C2y), MapY(C2x, C2y), MapX(Ex, Ey), MapY(Ex, Ey));
    Angle = Next;
  }
}

// Follows the path like EmitPathCommands but draws nothing; RenderPath needs the result to place
// and turn markers. FirstDir is the point the path heads to from its start and LastDir the point
// it comes from at its end: points, not vectors.
void TBriselSvgRendererBase::ComputePathStats(const TBriselSvgPathList& List, TBriselSvgPathStats& Stats) {
  Stats = TBriselSvgPathStats{};
  float CurX = 0, CurY = 0, StartX = 0, StartY = 0;
  auto LineStep = [&](float X, float Y) {
    // The old current point is where this line comes from, so it has to be recorded before CurX
    // and CurY are overwritten.
    Stats.LastDirX = CurX;
    Stats.LastDirY = CurY;
    if (!Stats.HasDirection) {
      Stats.FirstDirX = X;
      Stats.FirstDirY = Y;
      Stats.HasDirection = true;
    }
    CurX = X;
    CurY = Y;
  };
  auto CurveStep = [&](float C1X, float C1Y, float C2X, float C2Y, float X, float Y) {
    if (!Stats.HasDirection) {
      Stats.FirstDirX = C1X;
      Stats.FirstDirY = C1Y;
      Stats.HasDirection = true;
    }
    Stats.LastDirX = C2X;
    Stats.LastDirY = C2Y;
    CurX = X;
    CurY = Y;
  };
  for (size_t N = 0; N < List.Commands.size(); ++N) {
    const TBriselSvgPathCmd& Cmd = List.Commands[N];
    const char K = Upper(Cmd.Command);
    if (K == 'Z') {
      // Closing adds a line back to the start and changes the final direction, except when the
      // path is already there.
      if (CurX != StartX || CurY != StartY) LineStep(StartX, StartY);
      continue;
    }
    const size_t G = static_cast<size_t>(GroupSize(Cmd.Command));
    if (G == 0) continue;
    const bool Rel = IsRelative(Cmd.Command);
    const std::span<const float> A = List.Args(Cmd);
    for (size_t I = 0; I + G <= A.size(); I += G) {
      const float OX = Rel ? CurX : 0, OY = Rel ? CurY : 0;
      switch (K) {
        case 'M':
          if (I == 0) {
            CurX = StartX = A[I] + OX;
            CurY = StartY = A[I + 1] + OY;
            // The marker at the start belongs to the first subpath, so later moves do not change
            // it.
            if (N == 0) {
              Stats.StartX = CurX;
              Stats.StartY = CurY;
            }
          } else {
            LineStep(A[I] + OX, A[I + 1] + OY);
          }
          break;
        case 'L': case 'T': LineStep(A[I] + OX, A[I + 1] + OY); break;
        case 'H': LineStep(A[I] + OX, CurY); break;
        case 'V': LineStep(CurX, A[I] + OY); break;
        // For its direction an arc counts as the straight line to its end point.
        case 'A': LineStep(A[I + 5] + OX, A[I + 6] + OY); break;
        case 'C': CurveStep(A[I] + OX, A[I + 1] + OY, A[I + 2] + OX, A[I + 3] + OY, A[I + 4] + OX, A[I + 5] + OY); break;
        case 'Q': case 'S':
          // Q and S give one control point, which serves as the direction at both ends.
          CurveStep(A[I] + OX, A[I + 1] + OY, A[I] + OX, A[I + 1] + OY, A[I + 2] + OX, A[I + 3] + OY);
          break;
        default: break;
      }
    }
  }
  Stats.EndX = CurX;
  Stats.EndY = CurY;
}

// ---------------------------------------------------------------------------------------------
// Shapes

TBriselSvgRendererBase::TPaintFrame TBriselSvgRendererBase::BeginPaintFrame(const TDOMElement* Node,
                                                                            const TBriselSvgState& State) {
  TPaintFrame Frame;
  // The order counts: the transform comes first so that clip and mask are read in the element's
  // own coordinates, and opacity comes last so that its layer lies innermost. EndPaintFrame closes
  // them the other way round.
  DoSaveState();
  ApplyNodeTransform(Node);
  ApplyClipPath(Node);
  ApplyMask(Node, Frame.MaskOpened);
  ApplyOpacity(State, Frame.OpacityOpened);
  return Frame;
}

// Needs the frame returned by the matching BeginPaintFrame, whose flags say which layers were
// really opened. The restore comes last and takes back the transform and the clip.
void TBriselSvgRendererBase::EndPaintFrame(const TPaintFrame& Frame) {
  if (Frame.OpacityOpened) DoEndOpacity();
  if (Frame.MaskOpened) DoEndMask();
  DoRestoreState();
}

namespace {

// Measured from +x towards +y, which is clockwise on a screen whose y grows downwards. Two equal
// points give 0.
float Degrees(double DY, double DX) { return static_cast<float>(std::atan2(DY, DX) * 180 / std::numbers::pi); }

}  // namespace

void TBriselSvgRendererBase::PaintOutline(const TDOMElement* Node, const TBriselSvgState& State,
                                          TOutlineReader Read) {
  // A shape that is not drawn issues no call at all, not even the save.
  TShapeOutline Outline;
  if (!(this->*Read)(Node, Outline)) return;
  const TPaintFrame Frame = BeginPaintFrame(Node, State);
  // The outline may be emitted only after the frame is open, since ApplyClipPath builds the clip's
  // path with the same Emit calls.
  EmitOutline(Outline);
  DoFillAndStroke(State);
  EndPaintFrame(Frame);
}

void TBriselSvgRendererBase::RenderRect(const TDOMElement* Node, const TBriselSvgState& State) {
  PaintOutline(Node, State, &TBriselSvgRendererBase::ReadRectOutline);
}

void TBriselSvgRendererBase::RenderCircle(const TDOMElement* Node, const TBriselSvgState& State) {
  PaintOutline(Node, State, &TBriselSvgRendererBase::ReadCircleOutline);
}

void TBriselSvgRendererBase::RenderEllipse(const TDOMElement* Node, const TBriselSvgState& State) {
  PaintOutline(Node, State, &TBriselSvgRendererBase::ReadEllipseOutline);
}

void TBriselSvgRendererBase::RenderLine(const TDOMElement* Node, const TBriselSvgState& State) {
  // A line has no interior, so without a stroke neither it nor its markers are drawn.
  if (!State.HasStroke) return;
  const float X1 = ParseSvgLength(AttrView(Node, "x1", "0"), ViewportWidth);
  const float Y1 = ParseSvgLength(AttrView(Node, "y1", "0"), ViewportHeight);
  const float X2 = ParseSvgLength(AttrView(Node, "x2", "0"), ViewportWidth);
  const float Y2 = ParseSvgLength(AttrView(Node, "y2", "0"), ViewportHeight);
  const TPaintFrame Frame = BeginPaintFrame(Node, State);
  EmitMoveTo(X1, Y1);
  EmitLineTo(X2, Y2);
  DoFillAndStroke(State);
  const float Angle = Degrees(static_cast<double>(Y2) - Y1, static_cast<double>(X2) - X1);
  RenderMarkers(Node, State, X1, Y1, X2, Y2, Angle, Angle);
  EndPaintFrame(Frame);
}

void TBriselSvgRendererBase::RenderPolyline(const TDOMElement* Node, const TBriselSvgState& State, bool Closed) {
  const TBriselSingleArray P = ParseSvgFloatList(AttrView(Node, "points"));
  if (P.size() < 4) return;
  const TPaintFrame Frame = BeginPaintFrame(Node, State);
  EmitPointsOutline(P, Closed);
  DoFillAndStroke(State);
  if (!Closed) {
    // Index of the last complete point's x. With seven numbers it is (3 - 1) * 2 = 4, so the odd
    // seventh is not taken for a coordinate.
    const size_t Last = (P.size() / 2 - 1) * 2;
    RenderMarkers(Node, State, P[0], P[1], P[Last], P[Last + 1],
                  Degrees(static_cast<double>(P[3]) - P[1], static_cast<double>(P[2]) - P[0]),
                  Degrees(static_cast<double>(P[Last + 1]) - P[Last - 1], static_cast<double>(P[Last]) - P[Last - 2]));
  }
  EndPaintFrame(Frame);
}

void TBriselSvgRendererBase::RenderPath(const TDOMElement* Node, const TBriselSvgState& State) {
  const std::string_view D = AttrView(Node, "d");
  if (D.empty()) return;
  const TPaintFrame Frame = BeginPaintFrame(Node, State);
  const TBriselSvgPathList List = ParsePathData(D);
  EmitPathCommands(List);
  TBriselSvgPathStats Stats;
  ComputePathStats(List, Stats);
  DoFillAndStroke(State);
  float StartAngle = 0, EndAngle = 0;
  // A path that only moves has no direction, and its markers are then placed unturned.
  if (Stats.HasDirection) {
    StartAngle = Degrees(static_cast<double>(Stats.FirstDirY) - Stats.StartY,
                         static_cast<double>(Stats.FirstDirX) - Stats.StartX);
    EndAngle = Degrees(static_cast<double>(Stats.EndY) - Stats.LastDirY,
                       static_cast<double>(Stats.EndX) - Stats.LastDirX);
  }
  RenderMarkers(Node, State, Stats.StartX, Stats.StartY, Stats.EndX, Stats.EndY, StartAngle, EndAngle);
  EndPaintFrame(Frame);
}

// ---------------------------------------------------------------------------------------------
// Loading

namespace {

// The root's width or height: absent, empty or a percentage count as not given (0).
float RootSize(const TDOMElement* Root, std::string_view Name) {
  const std::string_view V = TrimBlanks(Root->GetAttribute(Name));
  if (V.empty() || V.back() == '%') return 0;
  return TBriselSvgRendererBase::ParseSvgFloat(V);
}

TBriselSvgState DocumentDefaults() {
  TBriselSvgState S;
  // The values the root starts from where it sets none itself. DefaultState keeps a copy, so the
  // root's state can be derived again when the host's colour or the animation time changes.
  S.FillColor = S.StrokeColor = S.Color = TBriselWebColor::Black();
  S.StrokeWidth = 1;
  S.Opacity = S.FillOpacity = S.StrokeOpacity = 1;
  S.HasFill = true;
  S.FontFamily = "sans-serif";
  S.FontSize = 16;
  S.FontWeight = 400;
  return S;
}

// The offset of the ">" that ends a DOCTYPE starting at D, skipping a bracketed internal
// subset; the text's length when there is none.
size_t DoctypeEnd(std::string_view S, size_t D) {
  // Nine is the length of "<!DOCTYPE". Entity declarations in the bracketed part contain ">"
  // characters of their own, so the scan jumps from "[" to "]" before it goes on looking.
  size_t E = D + 9;
  while (E < S.size() && S[E] != '>') {
    if (S[E] == '[') {
      const size_t Close = S.find(']', E + 1);
      if (Close == std::string_view::npos) return S.size();
      E = Close;
    }
    ++E;
  }
  return std::min(E, S.size());
}

}  // namespace

// On failure Width and Height are 0. An empty Text leaves the loaded document as it was; other
// failures have already dropped it.
bool TBriselSvgRendererBase::ParseSVG(std::string_view Text, float& Width, float& Height) {
  Width = Height = 0;
  if (Text.empty()) return false;
  ClearDocument();
  // Offsets are handed on as int32_t below, and entity expansion can lengthen the text, so input
  // beyond about one gigabyte is refused.
  if (Text.size() > static_cast<size_t>(INT32_MAX) / 2) return false;
  // Only a DOCTYPE makes the text change before it is read; otherwise it is read in place.
  std::string Expanded;
  std::string_view Source = Text;
  if (const size_t D = Text.find("<!DOCTYPE"); D != std::string_view::npos) {
    Expanded = Text;
    const size_t E = DoctypeEnd(Expanded, D);
    ExpandDoctypeEntities(Expanded, static_cast<int32_t>(D), static_cast<int32_t>(E));
    // Uses offsets taken before the expansion, so ExpandDoctypeEntities has to leave the DOCTYPE
    // itself in place and unchanged in length.
    Expanded.erase(D, std::min(E + 1, Expanded.size()) - D);
    Source = Expanded;
  }
  std::unique_ptr<TXMLDocument> Doc;
  try {
    Doc = BriselParseXml(Source);
  } catch (const std::bad_alloc&) {
    // Lack of memory is passed on to the caller; other exceptions mean that the text is not usable
    // XML.
    throw;
  } catch (const std::exception&) {
    return false;
  }
  if (!Doc || !Doc->DocumentElement) return false;
  TDOMElement* R = Doc->DocumentElement.get();
  ParseViewBox(R->GetAttribute("viewBox"), ViewBoxX, ViewBoxY, ViewBoxWidth, ViewBoxHeight);
  float W = RootSize(R, "width"), H = RootSize(R, "height");
  // Has to be read before the missing sizes are filled in below, after which both would be
  // positive.
  HasExplicitSize = W > 0 && H > 0;
  OverflowVisible = Lower(TrimBlanks(R->GetAttribute("overflow"))) != "hidden";
  const bool UsableViewBox = ViewBoxWidth > 0 && ViewBoxHeight > 0;
  // Missing sizes are filled step by step: from the other side and the view box's proportions,
  // from the view box itself, from the other side, and finally 300 by 150. A height of 100 with a
  // view box of 200 by 50 gives a width of 400.
  if (!(W > 0) && H > 0 && UsableViewBox) W = H * ViewBoxWidth / ViewBoxHeight;
  if (!(H > 0) && W > 0 && UsableViewBox) H = W * ViewBoxHeight / ViewBoxWidth;
  if (!(W > 0) && ViewBoxWidth > 0) W = ViewBoxWidth;
  if (!(H > 0) && ViewBoxHeight > 0) H = ViewBoxHeight;
  if (!(W > 0) && H > 0) W = H;
  if (!(H > 0) && W > 0) H = W;
  if (!(W > 0)) W = 300;
  if (!(H > 0)) H = 150;
  if (!(ViewBoxWidth > 0)) ViewBoxWidth = W;
  if (!(ViewBoxHeight > 0)) ViewBoxHeight = H;
  Width = W;
  Height = H;
  RootState = DocumentDefaults();
  Language = "en";
  // Moving the owner does not move the tree, so R and Root stay valid.
  Document = std::move(Doc);
  Root = R;
  BuildIdMap(Root);
  DefaultState = RootState;
  // Comes after the walk because a reference may name an element further down, and after
  // DefaultState because the base value of color is taken from it. The root's state is derived
  // last, since it may itself be animated.
  FinishAnimations();
  RootState = InheritState(Root, DefaultState);
  return true;
}

bool TBriselSvgRendererBase::ParseSVG(const void* Data, int32_t Length, float& Width, float& Height) {
  // Checked before the cast to size_t, in which a negative length would become huge.
  if (!Data || Length <= 0) {
    Width = Height = 0;
    return false;
  }
  return ParseSVG(std::string_view(static_cast<const char*>(Data), static_cast<size_t>(Length)), Width, Height);
}

// Width divided by height of the view box; 0 says that there is none, as before the first load.
float TBriselSvgRendererBase::GetAspectRatio() const {
  if (!(ViewBoxHeight > 0)) return 0;
  return ViewBoxWidth / ViewBoxHeight;
}

// currentColor is resolved into real colours when a state is derived, so the root's state has to
// be derived again. ParseSVG resets DefaultState to black, so a host has to set its colour after
// each load.
void TBriselSvgRendererBase::SetCurrentColor(const TBriselWebColor& Color) {
  if (Color == DefaultState.Color) return;
  DefaultState.Color = Color;
  if (Root) RootState = InheritState(Root, DefaultState);
}

void TBriselSvgRendererBase::RenderDocument() {
  if (!Root) return;
  // Comes before drawing because it can change the root's state and drop cached gradients and
  // patterns.
  if (Animations) ApplyAnimationTime();
  ElementBudget = SvgElementBudget;
  // Percentages in the content refer to the view box. Nested svg elements change these members for
  // their own content and put them back.
  ViewportWidth = ViewBoxWidth;
  ViewportHeight = ViewBoxHeight;
  RenderGroup(Root, RootState);
}

// ---------------------------------------------------------------------------------------------
// Structure

void TBriselSvgRendererBase::RenderGroup(const TDOMElement* Node, const TBriselSvgState& State) {
  for (const TDOMNode* C = Node->FirstChild; C; C = C->NextSibling) {
    if (!C->IsElement()) continue;
    const auto* Child = static_cast<const TDOMElement*>(C);
    // The state is derived here and not in RenderElement, which expects the finished state of its
    // node. Children are drawn in document order, so later ones cover earlier ones.
    RenderElement(Child, InheritState(Child, State));
  }
}

void TBriselSvgRendererBase::RenderElement(const TDOMElement* Node, const TBriselSvgState& State) {
  std::string_view Display = TrimBlanks(AttrView(Node, "display"));
  // Declared outside the block because Display may become a view into it.
  std::string StyledDisplay;
  if (Display.empty()) {
    StyledDisplay = StyleProperty(Node, "display");
    Display = TrimBlanks(StyledDisplay);
  }
  if (Display == "none") return;
  // Content reached through nested use or marker levels, and pattern tiles, share one budget
  // per render, so self-feeding references and huge tile counts stay bounded.
  if (UseDepth > 1 || MarkerDepth > 1 || PatternDepth > 0) {
    if (ElementBudget < 1) return;
    --ElementBudget;
  }
  const std::string_view Tag = Node->TagName;
  // A symbol is drawn through a use, where RenderUse handles its children directly.
  if (Tag == "symbol") return;
  // Hidden differs from display none: children of these containers may be visible again, so the
  // containers are still walked. Text is walked as well, since a tspan can turn visible and hidden
  // text still takes up room.
  if (State.Hidden && Tag != "g" && Tag != "a" && Tag != "svg" && Tag != "use" && Tag != "switch" && Tag != "text")
    return;
  if (Tag == "g" || Tag == "a") {
    const TPaintFrame Frame = BeginPaintFrame(Node, State);
    RenderGroup(Node, State);
    EndPaintFrame(Frame);
  } else if (Tag == "svg") {
    RenderNestedSvg(Node, State);
  } else if (Tag == "rect") {
    RenderRect(Node, State);
  } else if (Tag == "circle") {
    RenderCircle(Node, State);
  } else if (Tag == "ellipse") {
    RenderEllipse(Node, State);
  } else if (Tag == "line") {
    RenderLine(Node, State);
  } else if (Tag == "path") {
    RenderPath(Node, State);
  } else if (Tag == "polyline" || Tag == "polygon") {
    RenderPolyline(Node, State, Tag == "polygon");
  } else if (Tag == "text") {
    RenderText(Node, State);
  } else if (Tag == "image") {
    RenderImage(Node, State);
  } else if (Tag == "use") {
    RenderUse(Node, State);
  } else if (Tag == "switch") {
    RenderSwitch(Node, State);
  } else if (Tag == "defs") {
    // An animated gradient drops the whole gradient cache, so definitions met on the way are read
    // again here; those still cached are skipped.
    CollectDefs(Node);
  } else if (Tag == "lineargradient" || Tag == "radialgradient") {
    ParseGradient(Node, Tag == "radialgradient");
  }
}

void TBriselSvgRendererBase::ApplyViewBoxScale(std::string_view ViewBox, float W, float H) {
  float VX = 0, VY = 0, VW = 0, VH = 0;
  ParseViewBox(ViewBox, VX, VY, VW, VH);
  // Without a usable view box or target size the content keeps its own scale.
  if (!(VW > 1e-4f && VH > 1e-4f && W > 1e-4f && H > 1e-4f)) return;
  const float Sx = W / VW, Sy = H / VH;
  // Scale goes before the shift, so the shift is measured in view box units. A view box "10 0 100
  // 50" shown at 200 by 100 takes x = 10 to 0 and x = 110 to 200. The two factors are independent
  // of each other.
  if (std::fabs(Sx - 1) > 1e-4f || std::fabs(Sy - 1) > 1e-4f) DoSetTransform(TBriselMatrix::CreateScale(Sx, Sy));
  if (std::fabs(VX) > 1e-4f || std::fabs(VY) > 1e-4f) DoSetTransform(TBriselMatrix::CreateTranslate(-VX, -VY));
}

void TBriselSvgRendererBase::RenderUse(const TDOMElement* Node, const TBriselSvgState& State) {
  if (!IdMap || UseDepth >= SvgMaxUseDepth) return;
  const std::string Href = GetHref(Node);
  if (!Href.starts_with("#")) return;
  const TDOMElement* Target = FindById(std::string_view(Href).substr(1));
  if (!Target) return;
  // A use inside its own target would draw itself again. Longer circles across several uses are
  // ended by the depth limit and the element budget.
  for (const TDOMNode* A = Node; A; A = A->ParentNode)
    if (A == Target) return;
  const float X = ParseSvgLength(AttrView(Node, "x", "0"), ViewportWidth);
  const float Y = ParseSvgLength(AttrView(Node, "y", "0"), ViewportHeight);
  const TPaintFrame Frame = BeginPaintFrame(Node, State);
  if (std::fabs(X) > 1e-4f || std::fabs(Y) > 1e-4f) DoSetTransform(TBriselMatrix::CreateTranslate(X, Y));
  // The target inherits from the use and not from its place in the document, so a fill on the use
  // reaches a target that sets none.
  const TBriselSvgState TargetState = InheritState(Target, State);
  {
    const TCounterScope Depth(UseDepth);
    if (Target->TagName != "symbol") {
      RenderElement(Target, TargetState);
    } else {
      // Without width or height on the use these are 0, and the symbol is drawn unscaled.
      ApplyViewBoxScale(AttrView(Target, "viewBox"), ParseSvgLength(AttrView(Node, "width", "0"), ViewportWidth),
                        ParseSvgLength(AttrView(Node, "height", "0"), ViewportHeight));
      RenderGroup(Target, TargetState);
    }
  }
  EndPaintFrame(Frame);
}

bool TBriselSvgRendererBase::LanguageMatches(std::string_view List) const {
  bool Match = false;
  size_t P = 0;
  while (P < List.size() && !Match) {
    while (P < List.size() && (List[P] == ' ' || List[P] == ',')) ++P;
    const size_t Start = P;
    while (P < List.size() && List[P] != ' ' && List[P] != ',') ++P;
    if (P == Start) break;
    const std::string Piece = Lower(List.substr(Start, P - Start));
    // The pieces are lowered, so Language has to be in lower case too. A piece also matches as a
    // prefix when a hyphen follows: "en" fits a Language of "en-us", while "e" does not fit "en".
    Match = Piece == Language ||
            (Piece.size() < Language.size() && Language.starts_with(Piece) && Language[Piece.size()] == '-');
  }
  return Match;
}

void TBriselSvgRendererBase::RenderSwitch(const TDOMElement* Node, const TBriselSvgState& State) {
  DoSaveState();
  ApplyNodeTransform(Node);
  ApplyClipPath(Node);
  bool OpacityOpened = false;
  ApplyOpacity(State, OpacityOpened);
  const TDOMElement* Chosen = nullptr;
  const TDOMElement* Fallback = nullptr;
  for (const TDOMNode* C = Node->FirstChild; C && !Chosen; C = C->NextSibling) {
    if (!C->IsElement()) continue;
    const auto* Child = static_cast<const TDOMElement*>(C);
    // The first child whose language matches is drawn, even if a child without conditions stands
    // before it; that one is merely remembered as the fallback.
    if (const std::string Lang = GetAttr(Child, "systemLanguage"); !Lang.empty()) {
      if (LanguageMatches(Lang)) Chosen = Child;
    } else if (!Fallback && Child->GetAttribute("requiredFeatures").empty() &&
               Child->GetAttribute("requiredExtensions").empty()) {
      bool HasConditions = false;
      // GetAttribute gives an empty string both for a missing and for an empty attribute. Looking
      // at the names rules out a child that carries the condition with an empty value.
      for (const std::string& Name : Child->AttrNames)
        HasConditions = HasConditions || Name == "requiredFeatures" || Name == "requiredExtensions";
      if (!HasConditions) Fallback = Child;
    }
  }
  if (!Chosen) Chosen = Fallback;
  if (Chosen) RenderElement(Chosen, InheritState(Chosen, State));
  if (OpacityOpened) DoEndOpacity();
  DoRestoreState();
}

void TBriselSvgRendererBase::RenderNestedSvg(const TDOMElement* Node, const TBriselSvgState& State) {
  const float X = ParseSvgLength(AttrView(Node, "x", "0"), ViewportWidth);
  const float Y = ParseSvgLength(AttrView(Node, "y", "0"), ViewportHeight);
  const float W = ParseSvgLength(AttrView(Node, "width", "0"), ViewportWidth);
  const float H = ParseSvgLength(AttrView(Node, "height", "0"), ViewportHeight);
  const std::string ViewBox = GetAttr(Node, "viewBox");
  float VX = 0, VY = 0, VW = 0, VH = 0;
  ParseViewBox(ViewBox, VX, VY, VW, VH);
  std::string Overflow = Lower(TrimBlanks(AttrView(Node, "overflow")));
  if (Overflow.empty()) Overflow = Lower(TrimBlanks(StyleProperty(Node, "overflow")));
  // Content is cut to the element's area unless overflow says visible; a missing value cuts as
  // well. Without a positive size there is no area to cut to.
  const bool Clip = Overflow != "visible" && W > 0 && H > 0;
  DoSaveState();
  ApplyNodeTransform(Node);
  ApplyClipPath(Node);
  bool OpacityOpened = false;
  ApplyOpacity(State, OpacityOpened);
  if (std::fabs(X) > 1e-4f || std::fabs(Y) > 1e-4f) DoSetTransform(TBriselMatrix::CreateTranslate(X, Y));
  if (Clip) {
    // Calls the back end directly: the rectangle is in current coordinates and needs no mapping,
    // and ClipGeometryEmitted stays untouched. The shift to x and y came before, so it starts at
    // 0, 0.
    DoMoveTo(0, 0);
    DoLineTo(W, 0);
    DoLineTo(W, H);
    DoLineTo(0, H);
    DoClosePath();
    DoClipPath(false);
  }
  // Follows the clip because W and H are in the outer units; afterwards one unit is a view box
  // unit.
  ApplyViewBoxScale(ViewBox, W, H);
  // Percentages inside refer to the inner view box, or to the element's size without one. The old
  // values are put back after the group, since siblings measure against the outer viewport.
  const float OldW = ViewportWidth, OldH = ViewportHeight;
  if (VW > 1e-4f && VH > 1e-4f) {
    ViewportWidth = VW;
    ViewportHeight = VH;
  } else if (W > 1e-4f && H > 1e-4f) {
    ViewportWidth = W;
    ViewportHeight = H;
  }
  RenderGroup(Node, State);
  ViewportWidth = OldW;
  ViewportHeight = OldH;
  if (OpacityOpened) DoEndOpacity();
  DoRestoreState();
}

void TBriselSvgRendererBase::RenderImage(const TDOMElement* Node, const TBriselSvgState& State) {
  const float X = ParseSvgLength(AttrView(Node, "x", "0"), ViewportWidth);
  const float Y = ParseSvgLength(AttrView(Node, "y", "0"), ViewportHeight);
  const float W = ParseSvgLength(AttrView(Node, "width", "0"), ViewportWidth);
  const float H = ParseSvgLength(AttrView(Node, "height", "0"), ViewportHeight);
  const std::string Href = GetHref(Node);
  // Checked before the frame is opened, so an image without reference or size causes no calls.
  if (Href.empty() || !(W > 0) || !(H > 0)) return;
  const TPaintFrame Frame = BeginPaintFrame(Node, State);
  DoDrawImage(Href, X, Y, W, H);
  EndPaintFrame(Frame);
}

// ---------------------------------------------------------------------------------------------
// Gradients and patterns

void TBriselSvgRendererBase::CollectDefs(const TDOMElement* Defs) {
  for (const TDOMNode* C = Defs->FirstChild; C; C = C->NextSibling) {
    if (!C->IsElement()) continue;
    const auto* Child = static_cast<const TDOMElement*>(C);
    // Direct children alone are looked at here; BuildIdMap walks on and reaches gradients that lie
    // deeper.
    if (Child->TagName == "lineargradient") ParseGradient(Child, false);
    if (Child->TagName == "radialgradient") ParseGradient(Child, true);
  }
}

void TBriselSvgRendererBase::ParseGradient(const TDOMElement* Node, bool Radial) {
  if (!Gradients) Gradients = std::make_unique<std::unordered_map<std::string, std::unique_ptr<TBriselSvgGradient>>>();
  const std::string& Id = Node->GetAttribute("id");
  // A gradient without an id cannot be referred to. For a known id the first reading is kept,
  // which makes it harmless that several walks pass the same element.
  if (Id.empty() || Gradients->contains(Id)) return;
  auto G = std::make_unique<TBriselSvgGradient>();
  G->Id = Id;
  G->IsRadial = Radial;
  const std::string Units = GetAttr(Node, "gradientUnits");
  // The Has flags record what this element itself gave, and ResolveGradientStops takes the other
  // values from the referenced gradient.
  G->HasUnits = !Units.empty();
  G->UserSpaceUnits = Lower(Units) == "userspaceonuse";
  if (const std::string Href = GetHref(Node); Href.starts_with("#")) G->Href = Href.substr(1);
  G->TransformText = GetAttr(Node, "gradientTransform");
  G->HasTransform = !G->TransformText.empty();
  const std::string Spread = Lower(AttrView(Node, "spreadMethod"));
  G->HasSpread = !Spread.empty();
  G->Spread = Spread == "repeat"    ? TBriselSvgSpread::spRepeat
              : Spread == "reflect" ? TBriselSvgSpread::spReflect
                                    : TBriselSvgSpread::spPad;
  auto Coord = [&](std::string_view Name, float Default) {
    const std::string V = GetAttr(Node, Name);
    if (V.empty()) return Default;
    // One given coordinate marks the whole set as given, so the remaining ones keep their defaults
    // and are not taken from the template.
    G->HasCoords = true;
    return ParseSvgFloat(V);
  };
  if (Radial) {
    G->Cx = Coord("cx", 0.5f);
    G->Cy = Coord("cy", 0.5f);
    G->R = Coord("r", 0.5f);
    // A missing focus is stored as -1. Giving a focus does not set HasCoords, unlike the other
    // coordinates.
    G->Fx = ParseSvgFloat(AttrView(Node, "fx", "-1"));
    G->Fy = ParseSvgFloat(AttrView(Node, "fy", "-1"));
  } else {
    G->X1 = Coord("x1", 0);
    G->Y1 = Coord("y1", 0);
    G->X2 = Coord("x2", 1);
    G->Y2 = Coord("y2", 0);
  }
  for (const TDOMNode* C = Node->FirstChild; C; C = C->NextSibling) {
    if (!C->IsElement() || static_cast<const TDOMElement*>(C)->TagName != "stop") continue;
    const auto* Stop = static_cast<const TDOMElement*>(C);
    TBriselSvgGradientStop S;
    // A missing offset reads as 0. Percentages arrive as fractions, so "50%" and "0.5" are the
    // same.
    S.Offset = std::clamp(ParseSvgFloat(AttrView(Stop, "offset")), 0.0f, 1.0f);
    const std::string Style = GetAttr(Stop, "style");
    // The attribute is asked first, then the stop's own style attribute, and a stop without either
    // is black.
    std::string ColorText = GetAttr(Stop, "stop-color");
    if (ColorText.empty()) ColorText = ParseStyleAttribute(Style, "stop-color");
    if (ColorText.empty()) ColorText = "black";
    if (!ParseSvgColor(ColorText, S.Color)) S.Color = TBriselWebColor::Black();
    // currentColor on a stop is the colour the host set for the document.
    if (S.Color.IsCurrentColor) S.Color = BriselColorWithAlpha(DefaultState.Color, S.Color.A);
    std::string OpacityText = GetAttr(Stop, "stop-opacity");
    if (OpacityText.empty()) OpacityText = ParseStyleAttribute(Style, "stop-opacity");
    const float Opacity = OpacityText.empty() ? 1 : std::clamp(ParseSvgFloat(OpacityText), 0.0f, 1.0f);
    // The stop's opacity multiplies the colour's own alpha: an alpha of 128 with 0.5 gives 64.
    S.Color.A = RoundChannel(S.Color.A * Opacity);
    G->Stops.push_back(S);
  }
  (*Gradients)[Id] = std::move(G);
}

// Reads the gradient on demand, which covers a cache dropped by ApplyAnimationTime. The map holds
// the gradients by unique_ptr, so a returned pointer stays valid while others are added, but not
// after the map is reset.
TBriselSvgGradient* TBriselSvgRendererBase::GradientById(std::string_view Id) {
  const std::string Key(Id);
  if (!Gradients || !Gradients->contains(Key)) {
    const TDOMElement* E = FindById(Key);
    if (E && (E->TagName == "lineargradient" || E->TagName == "radialgradient"))
      ParseGradient(E, E->TagName == "radialgradient");
  }
  if (!Gradients) return nullptr;
  const auto It = Gradients->find(Key);
  return It == Gradients->end() ? nullptr : It->second.get();
}

// Completes the gradient from the chain of gradients it refers to and returns null if no stops
// turn up. The values are written into the cached object itself, so later calls find them there.
TBriselSvgGradient* TBriselSvgRendererBase::ResolveGradientStops(std::string_view Id) {
  TBriselSvgGradient* G = GradientById(Id);
  if (!G) return nullptr;
  const TBriselSvgGradient* Cur = G;
  // The step limit also ends references that form a circle.
  for (int32_t Step = 0; Step < SvgMaxTemplateChain && !Cur->Href.empty(); ++Step) {
    const TBriselSvgGradient* P = GradientById(Cur->Href);
    if (!P) break;
    if (!G->HasUnits) {
      G->UserSpaceUnits = P->UserSpaceUnits;
      // The flag is copied along with the value. If the template did not give it either, the flag
      // stays false and the next one in the chain can still supply it.
      G->HasUnits = P->HasUnits;
    }
    if (!G->HasCoords) {
      G->X1 = P->X1, G->Y1 = P->Y1, G->X2 = P->X2, G->Y2 = P->Y2;
      G->Cx = P->Cx, G->Cy = P->Cy, G->R = P->R, G->Fx = P->Fx, G->Fy = P->Fy;
      G->HasCoords = P->HasCoords;
    }
    if (!G->HasTransform) {
      G->TransformText = P->TransformText;
      G->HasTransform = P->HasTransform;
    }
    if (!G->HasSpread) {
      G->Spread = P->Spread;
      G->HasSpread = P->HasSpread;
    }
    if (G->Stops.empty() && !P->Stops.empty()) G->Stops = P->Stops;
    if (G->HasUnits && G->HasCoords && G->HasTransform && G->HasSpread && !G->Stops.empty()) break;
    Cur = P;
  }
  return G->Stops.empty() ? nullptr : G;
}

bool TBriselSvgRendererBase::IsPatternFill(std::string_view Id) const {
  const TDOMElement* E = FindById(Id);
  return E && E->TagName == "pattern";
}

// Searches depth first and follows uses. The first call has to pass a Depth of 0, because that
// refills the budget; depth and budget together bound the search when uses refer to each other in
// circles.
const TDOMElement* TBriselSvgRendererBase::FindImageElement(const TDOMElement* Node, int32_t Depth) {
  if (!Node || Depth >= 10) return nullptr;
  if (Depth == 0) ImageSearchBudget = 10000;
  if (ImageSearchBudget < 1) return nullptr;
  --ImageSearchBudget;
  if (Node->TagName == "image") return Node;
  if (Node->TagName == "use") {
    const std::string Href = GetHref(Node);
    const TDOMElement* Target = Href.starts_with("#") ? FindById(std::string_view(Href).substr(1)) : nullptr;
    return Target ? FindImageElement(Target, Depth + 1) : nullptr;
  }
  for (const TDOMNode* C = Node->FirstChild; C; C = C->NextSibling) {
    if (!C->IsElement()) continue;
    if (const TDOMElement* Found = FindImageElement(static_cast<const TDOMElement*>(C), Depth + 1)) return Found;
  }
  return nullptr;
}

void TBriselSvgRendererBase::ReadPatternAttrs(const TDOMElement* Node, TBriselSvgPatternInfo& Info) {
  // Overwrites just the fields this pattern gives and leaves the others, which is how a pattern
  // inherits from its template. The templates therefore have to be read before it.
  for (auto [Name, Field] : {std::pair{"x", &Info.X}, std::pair{"y", &Info.Y}, std::pair{"width", &Info.Width},
                             std::pair{"height", &Info.Height}})
    if (const std::string V = GetAttr(Node, Name); !V.empty()) *Field = ParseSvgFloat(V);
  if (const std::string V = GetAttr(Node, "viewBox"); !V.empty()) {
    ParseViewBox(V, Info.ViewBoxX, Info.ViewBoxY, Info.ViewBoxWidth, Info.ViewBoxHeight);
    Info.HasViewBox = Info.ViewBoxWidth > 0 && Info.ViewBoxHeight > 0;
  }
  if (const std::string V = GetAttr(Node, "patternUnits"); !V.empty())
    Info.UserSpaceUnits = BriselEqualI(V, "userSpaceOnUse");
  if (const std::string V = GetAttr(Node, "patternContentUnits"); !V.empty())
    Info.ContentBoundingBoxUnits = BriselEqualI(V, "objectBoundingBox");
  if (const std::string V = GetAttr(Node, "patternTransform"); !V.empty()) {
    Info.HasTransform = true;
    Info.Transform = ParseTransform(V);
  }
  for (const TDOMNode* C = Node->FirstChild; C; C = C->NextSibling)
    if (C->IsElement()) {
      // Replaces a template's content as soon as this pattern has an element child of its own. The
      // pointer refers into Document.
      Info.ContentNode = Node;
      Info.HasContent = true;
      break;
    }
  if (const TDOMElement* Img = FindImageElement(Node, 0)) {
    Info.ImageHref = GetHref(Img);
    Info.ImageX = ParseSvgLength(AttrView(Img, "x", "0"), ViewportWidth);
    Info.ImageY = ParseSvgLength(AttrView(Img, "y", "0"), ViewportHeight);
    Info.ImageWidth = ParseSvgLength(AttrView(Img, "width", "0"), ViewportWidth);
    Info.ImageHeight = ParseSvgLength(AttrView(Img, "height", "0"), ViewportHeight);
  }
}

bool TBriselSvgRendererBase::GetPatternInfo(std::string_view Id, TBriselSvgPatternInfo& Info) {
  Info.Init();
  // A pattern needs a positive tile size and something to draw. Info is filled even when this
  // gives false, so a caller has to look at the result.
  auto Usable = [&] { return Info.Width > 0 && Info.Height > 0 && (Info.HasContent || !Info.ImageHref.empty()); };
  const std::string Key(Id);
  if (Patterns)
    if (const auto It = Patterns->find(Key); It != Patterns->end()) {
      Info = It->second;
      return Usable();
    }
  const TDOMElement* E = FindById(Key);
  if (!E || E->TagName != "pattern") return false;
  std::vector<const TDOMElement*> Chain{E};
  // The limit on the chain also ends patterns that refer to each other in a circle.
  while (Chain.size() < static_cast<size_t>(SvgMaxTemplateChain)) {
    const std::string Href = GetHref(Chain.back());
    const TDOMElement* Next = Href.starts_with("#") ? FindById(std::string_view(Href).substr(1)) : nullptr;
    if (!Next || Next->TagName != "pattern") break;
    Chain.push_back(Next);
  }
  // Runs from the farthest template to the pattern itself, so that nearer values overwrite farther
  // ones. The result is then cached even if it is not usable, which saves repeating the search.
  for (auto It = Chain.rbegin(); It != Chain.rend(); ++It) ReadPatternAttrs(*It, Info);
  if (!Patterns) Patterns = std::make_unique<std::unordered_map<std::string, TBriselSvgPatternInfo>>();
  (*Patterns)[Key] = Info;
  return Usable();
}

// ---------------------------------------------------------------------------------------------
// Markers

void TBriselSvgRendererBase::RenderMarkers(const TDOMElement*, const TBriselSvgState& State, float StartX,
                                           float StartY, float EndX, float EndY, float StartAngle, float EndAngle) {
  if (State.MarkerStart.empty() && State.MarkerMid.empty() && State.MarkerEnd.empty()) return;
  // An empty value or one without a hash gives an empty id, and nothing is drawn at this end.
  if (const std::string Id = ExtractUrlId(State.MarkerStart); !Id.empty())
    RenderMarkerAt(Id, State, true, StartX, StartY, StartAngle, State.StrokeWidth);
  if (const std::string Id = ExtractUrlId(State.MarkerEnd); !Id.empty())
    RenderMarkerAt(Id, State, false, EndX, EndY, EndAngle, State.StrokeWidth);
}

namespace {

// Saves the renderer's context paint and marker depth and puts them back, also when rendering
// the marker content raises.
class [[nodiscard]] TMarkerScope {
 public:
  explicit TMarkerScope(TBriselSvgRendererBase& R)
      : FR(R), FFill(R.ContextFill), FStroke(R.ContextStroke), FHasFill(R.HasContextFill),
        FHasStroke(R.HasContextStroke) {
    // The counter rises after the old values were copied in the initialisers. Restoring them
    // matters when a marker's content carries markers itself: the outer content goes on with its
    // own context paint.
    ++FR.MarkerDepth;
  }
  ~TMarkerScope() {
    --FR.MarkerDepth;
    FR.ContextFill = FFill;
    FR.ContextStroke = FStroke;
    FR.HasContextFill = FHasFill;
    FR.HasContextStroke = FHasStroke;
  }
  TMarkerScope(const TMarkerScope&) = delete;
  TMarkerScope& operator=(const TMarkerScope&) = delete;

 private:
  TBriselSvgRendererBase& FR;
  TBriselWebColor FFill, FStroke;
  bool FHasFill, FHasStroke;
};

}  // namespace

void TBriselSvgRendererBase::RenderMarkerAt(std::string_view Id, const TBriselSvgState& State, bool IsStart, float X,
                                            float Y, float Angle, float StrokeWidth) {
  const TDOMElement* Marker = FindById(Id);
  if (!Marker || Marker->TagName != "marker") return;
  if (MarkerDepth >= SvgMaxMarkerDepth) return;
  // A marker on an ordinary shape is free; markers inside marker content spend the element budget,
  // as they can multiply.
  if (MarkerDepth >= 1) {
    if (ElementBudget < 1) return;
    --ElementBudget;
  }
  const float MarkerWidth = ParseSvgFloat(AttrView(Marker, "markerWidth", "3"));
  const float MarkerHeight = ParseSvgFloat(AttrView(Marker, "markerHeight", "3"));
  const float RefX = ParseSvgFloat(AttrView(Marker, "refX", "0"));
  const float RefY = ParseSvgFloat(AttrView(Marker, "refY", "0"));
  const std::string Orient = GetAttr(Marker, "orient", "auto");
  const bool ScaleByStroke = GetAttr(Marker, "markerUnits", "strokeWidth") == "strokeWidth";
  float VX = 0, VY = 0, VW = 0, VH = 0;
  ParseViewBox(GetAttr(Marker, "viewBox"), VX, VY, VW, VH);
  float Sx = 1, Sy = 1;
  // Without a view box the content keeps its scale. A view box of 10 by 10 shown at the default
  // size of 3 gives a factor of 0.3.
  if (VW > 0 && VH > 0) {
    Sx = MarkerWidth / VW;
    Sy = MarkerHeight / VH;
  }
  // The last factor acts first: the view box corner goes to zero, the content is scaled, its
  // reference point goes to zero, then follow stroke scale, turn and the move to X, Y. The point
  // refX, refY thus lands exactly on the path's point, whatever the scale.
  TBriselMatrix M = TBriselMatrix::CreateTranslate(X, Y);
  if (Orient == "auto") M = M.Multiply(TBriselMatrix::CreateRotate(Angle));
  // At the start the marker is turned round by 180 degrees, so one arrowhead can point outwards at
  // both ends.
  if (Orient == "auto-start-reverse") M = M.Multiply(TBriselMatrix::CreateRotate(IsStart ? Angle + 180 : Angle));
  if (ScaleByStroke) M = M.Multiply(TBriselMatrix::CreateScale(StrokeWidth, StrokeWidth));
  M = M.Multiply(TBriselMatrix::CreateTranslate(-(RefX - VX) * Sx, -(RefY - VY) * Sy));
  M = M.Multiply(TBriselMatrix::CreateScale(Sx, Sy));
  M = M.Multiply(TBriselMatrix::CreateTranslate(-VX, -VY));
  DoSaveState();
  DoSetTransform(M);
  {
    const TMarkerScope Scope(*this);
    ContextFill = State.FillColor;
    ContextStroke = State.StrokeColor;
    // The context paint is a plain colour, so a shape painted by a gradient or pattern offers
    // none.
    HasContextFill = State.HasFill && State.FillRef.empty();
    HasContextStroke = State.HasStroke && State.StrokeRef.empty();
    // Marker content inherits from the root's state and not from the shape; the shape's colours
    // reach it through the context paint alone.
    RenderGroup(Marker, InheritState(Marker, RootState));
  }
  DoRestoreState();
}

// ---------------------------------------------------------------------------------------------
// Text

std::string TBriselSvgRendererBase::NormalizeTextNode(std::string_view Text, bool Preserve) {
  std::string S;
  S.reserve(Text.size());
  for (char C : Text) {
    // With preserved space each tab or line break becomes one space, and runs are kept at their
    // full length.
    if (Preserve) {
      S += C == '\t' || C == '\n' || C == '\r' ? ' ' : C;
      continue;
    }
    // Line breaks vanish instead of turning into spaces: "a", a break, two spaces and "b" give "a
    // b", while "a", a break and "b" give "ab". A single space at either end is left for
    // TextNodeContent to judge.
    if (C == '\n' || C == '\r') continue;
    if (C == '\t') C = ' ';
    if (C == ' ' && !S.empty() && S.back() == ' ') continue;
    S += C;
  }
  return S;
}

namespace {

// Whether a trailing space of the text node is dropped: only blanks follow up to the end of
// the text element (or a lone space precedes a repositioned tspan).
bool IsTrailing(const TDOMNode* Node, bool SpaceOnly) {
  const TDOMNode* N = Node;
  // The walk forward is bounded; after 64 steps the space is kept.
  for (int32_t Step = 0; Step < 64; ++Step) {
    if (N->NextSibling) {
      N = N->NextSibling;
      while (N->IsElement()) {
        // A tspan with its own x starts elsewhere, so a lone space before it would separate
        // nothing.
        if (SpaceOnly && !static_cast<const TDOMElement*>(N)->GetAttribute("x").empty()) return true;
        if (!N->FirstChild) break;
        N = N->FirstChild;
      }
      if (!N->IsElement()) {
        const std::string T = TBriselSvgRendererBase::NormalizeTextNode(N->Text, false);
        if (!T.empty() && T != " ") return false;
      }
      continue;
    }
    const TDOMNode* P = N->ParentNode;
    if (!P || !P->IsElement()) return false;
    const std::string& Tag = static_cast<const TDOMElement*>(P)->TagName;
    // Having no sibling left inside a tspan, the search goes on behind it; at the text element
    // itself the end is reached, and the space is trailing.
    if (Tag != "tspan") return Tag == "text";
    N = P;
  }
  return false;
}

// Whether the nearest earlier text inside the text element ends with a space (or there is none).
bool EarlierTextEndsWithSpace(const TDOMNode* Node) {
  const TDOMNode* N = Node;
  while (true) {
    if (N->PreviousSibling) {
      N = N->PreviousSibling;
      while (N->IsElement() && N->LastChild) N = N->LastChild;
      if (!N->IsElement()) {
        const std::string T = TBriselSvgRendererBase::NormalizeTextNode(N->Text, false);
        // A node that normalises to nothing says nothing about spacing, so the search continues
        // before it.
        if (!T.empty()) return T.back() == ' ';
      }
      continue;
    }
    const TDOMNode* P = N->ParentNode;
    if (!P || !P->IsElement() || static_cast<const TDOMElement*>(P)->TagName != "tspan") return true;
    N = P;
  }
}

}  // namespace

std::string TBriselSvgRendererBase::TextNodeContent(const TDOMNode* TextNode, bool Preserve) {
  std::string S = NormalizeTextNode(TextNode->Text, Preserve);
  if (Preserve) return S;
  if (!S.empty() && S.back() == ' ' && IsTrailing(TextNode, S == " ")) S.pop_back();
  // S is tested again, as the line above may have emptied it. For "a " followed by " b" the first
  // node keeps its space and the second loses its own, which leaves one between them.
  if (!S.empty() && S.front() == ' ' && EarlierTextEndsWithSpace(TextNode)) S.erase(0, 1);
  return S;
}

void TBriselSvgRendererBase::RenderText(const TDOMElement* Node, const TBriselSvgState& State) {
  // Decided before the frame is opened, so a text without visible characters issues no drawing
  // calls.
  if (TrimBlanks(CollectAllText(Node)).empty()) return;
  float X = ParseSvgLengthEm(GetAttr(Node, "x", "0"), State.FontSize);
  float Y = ParseSvgLengthEm(GetAttr(Node, "y", "0"), State.FontSize);
  if (const std::string V = GetAttr(Node, "dx"); !V.empty()) X += ParseSvgLengthEm(V, State.FontSize);
  if (const std::string V = GetAttr(Node, "dy"); !V.empty()) Y += ParseSvgLengthEm(V, State.FontSize);
  const TPaintFrame Frame = BeginPaintFrame(Node, State);
  RenderTextChunk(Node, State, X, Y);
  EndPaintFrame(Frame);
}

void TBriselSvgRendererBase::RenderTextChunk(const TDOMElement* Node, const TBriselSvgState& State, float& X,
                                             float& Y) {
  // The width has to be known before the first run is drawn, because the anchor shifts the start:
  // a chunk of width 40 anchored in the middle at 100 starts at 80.
  const float W = MeasureTextChunkWidth(Node, State);
  if (State.TextAnchor == TBriselSvgTextAnchor::taMiddle) X -= W / 2;
  if (State.TextAnchor == TBriselSvgTextAnchor::taEnd) X -= W;
  RenderTextChunkContents(Node, State, X, Y);
}

float TBriselSvgRendererBase::MeasureTextChunkWidth(const TDOMElement* Node, const TBriselSvgState& State) {
  // Shared by all levels of the recursion: a tspan with its own x begins a new chunk, so
  // everything after it, on outer levels too, no longer counts towards this width.
  bool Stop = false;
  auto Measure = [&](auto&& Self, const TDOMElement* N, const TBriselSvgState& S) -> float {
    float Sum = 0;
    for (const TDOMNode* C = N->FirstChild; C && !Stop; C = C->NextSibling) {
      if (!C->IsElement()) {
        // Content and state must be formed as in RenderTextChunkContents, or the anchor would be
        // computed for another text than the one drawn.
        if (const std::string T = TextNodeContent(C, S.PreserveSpace); !T.empty()) Sum += DoMeasureTextRun(T, S);
        continue;
      }
      const auto* E = static_cast<const TDOMElement*>(C);
      if (E->TagName != "tspan") continue;
      if (!GetAttr(E, "x").empty()) {
        Stop = true;
        break;
      }
      Sum += Self(Self, E, InheritState(E, S));
    }
    return Sum;
  };
  return Measure(Measure, Node, State);
}

void TBriselSvgRendererBase::RenderTextChunkContents(const TDOMElement* Node, const TBriselSvgState& State, float& X,
                                                     float& Y) {
  for (const TDOMNode* C = Node->FirstChild; C; C = C->NextSibling) {
    if (!C->IsElement()) {
      const std::string S = TextNodeContent(C, State.PreserveSpace);
      if (S.empty()) continue;
      if (!State.Hidden) DoRenderTextRun(S, X, Y, State);
      // Hidden text is not drawn but still moves the position, so visible spans after it keep
      // their place.
      X += DoMeasureTextRun(S, State);
      continue;
    }
    const auto* Span = static_cast<const TDOMElement*>(C);
    if (Span->TagName != "tspan") continue;
    const TBriselSvgState T = InheritState(Span, State);
    // Added for the span and taken off again below, so the shift does not carry over to the
    // following text, while a change by y or dy does.
    Y += T.BaselineShift;
    const std::string XA = GetAttr(Span, "x"), YA = GetAttr(Span, "y");
    const std::string DxA = GetAttr(Span, "dx"), DyA = GetAttr(Span, "dy");
    if (!XA.empty()) {
      const TBriselSingleArray Xs = ParseSvgFloatList(XA);
      // One x value moves the span and starts a chunk with its own anchor; a list of them places
      // characters singly.
      if (Xs.size() < 2) {
        float NX = Xs.empty() ? 0 : Xs[0];
        float NY = YA.empty() ? Y : ParseSvgLengthEm(YA, T.FontSize);
        if (!DxA.empty()) NX += ParseSvgLengthEm(DxA, T.FontSize);
        if (!DyA.empty()) NY += ParseSvgLengthEm(DyA, T.FontSize);
        RenderTextChunk(Span, T, NX, NY);
        // The text after the span goes on where the span ended.
        X = NX;
        Y = NY;
      } else {
        const TBriselSingleArray Ys = YA.empty() ? TBriselSingleArray{Y} : ParseSvgFloatList(YA);
        const float Dx = DxA.empty() ? 0 : ParseSvgLengthEm(DxA, T.FontSize);
        const float Dy = DyA.empty() ? 0 : ParseSvgLengthEm(DyA, T.FontSize);
        RenderTextPositioned(Span, T, Xs, Ys, X, Dx, Dy, Y);
      }
    } else {
      if (!YA.empty()) Y = ParseSvgLengthEm(YA, T.FontSize);
      if (!DxA.empty()) X += ParseSvgLengthEm(DxA, T.FontSize);
      if (!DyA.empty()) Y += ParseSvgLengthEm(DyA, T.FontSize);
      RenderTextChunkContents(Span, T, X, Y);
    }
    Y -= T.BaselineShift;
  }
}

// Gives the first characters one x value each and draws the remaining text as one run behind the
// last of them. With x values 10 and 20, "abcd" puts a at 10 and b at 20, and "cd" starts at 20
// plus the width of b.
void TBriselSvgRendererBase::RenderTextPositioned(const TDOMElement* Node, const TBriselSvgState& State,
                                                  const TBriselSingleArray& Xs, const TBriselSingleArray& Ys,
                                                  float& X, float Dx, float Dy, float& Y) {
  const std::string Text = CollectAllText(Node);
  if (Text.empty()) return;
  int32_t Pos = 0;
  size_t Placed = 0;
  float CX = 0, CY = 0;
  std::string Last;
  while (Placed < Xs.size() && Pos < static_cast<int32_t>(Text.size())) {
    const int32_t Start = Pos;
    // Pos moves forward by a whole UTF-8 character, so that no character is split; a result of 0
    // ends the placing.
    if (ReadUtf8Char(Text, Pos) == 0) break;
    Last = Text.substr(static_cast<size_t>(Start), static_cast<size_t>(Pos - Start));
    CX = Dx + Xs[Placed];
    // When there are fewer y values than x values the last y is repeated, and without any the
    // current line is kept.
    CY = Dy + (Placed < Ys.size() ? Ys[Placed] : Ys.empty() ? Y : Ys.back());
    if (!State.Hidden) DoRenderTextRun(Last, CX, CY, State);
    ++Placed;
  }
  if (Placed == 0) return;
  const float W = DoMeasureTextRun(Last, State);
  if (Pos >= static_cast<int32_t>(Text.size())) {
    X = CX + W;
  } else {
    const std::string Rest = Text.substr(static_cast<size_t>(Pos));
    if (!State.Hidden) DoRenderTextRun(Rest, CX + W, CY, State);
    X = CX + W + DoMeasureTextRun(Rest, State);
  }
  Y = CY;
}

// ---------------------------------------------------------------------------------------------
// Animation

namespace {

struct TSvgPropertyDefault {
  std::string_view Name;
  bool Inherited;
  std::string_view Initial;
};

// The properties whose un-animated value is completed from the parents and the initial values;
// the initial value of color is the host's current colour.
constexpr TSvgPropertyDefault SvgPropertyDefaults[] = {
    {"fill", true, "black"},         {"stroke", true, "none"},
    {"color", true, ""},             {"fill-opacity", true, "1"},
    {"stroke-opacity", true, "1"},   {"stroke-width", true, "1"},
    {"stroke-dashoffset", true, "0"}, {"stroke-miterlimit", true, "4"},
    {"font-size", true, "16"},       {"visibility", true, "visible"},
    {"opacity", false, "1"},         {"stop-opacity", false, "1"},
    {"stop-color", false, "black"},  {"flood-opacity", false, "1"},
    {"flood-color", false, "black"}, {"display", false, "inline"},
};

}  // namespace

void TBriselSvgRendererBase::CollectAnimationElement(TDOMElement* Node, TDOMElement* Parent, TBriselSvgAnimKind Kind) {
  const std::string Href = GetHref(Node);
  TDOMElement* Target = Parent;
  std::string TargetId;
  if (!Href.empty()) {
    // References to other documents are not followed, and such an animation is dropped.
    if (Href.front() != '#') return;
    TargetId = Href.substr(1);
    // The id may belong to an element further down that the walk has not reached, so the name is
    // kept and looked up by FinishAnimations.
    Target = nullptr;
  }
  TBriselSvgAnimSource S;
  S.Kind = Kind;
  for (auto [Name, Field] : {std::pair{"attributeName", &S.AttrName}, std::pair{"type", &S.Type},
                             std::pair{"values", &S.ValuesText}, std::pair{"from", &S.From}, std::pair{"to", &S.To},
                             std::pair{"by", &S.By}, std::pair{"dur", &S.DurText}, std::pair{"begin", &S.BeginText},
                             std::pair{"end", &S.EndText}, std::pair{"repeatCount", &S.RepeatCountText},
                             std::pair{"repeatDur", &S.RepeatDurText}, std::pair{"fill", &S.FillText},
                             std::pair{"calcMode", &S.CalcModeText}, std::pair{"keyTimes", &S.KeyTimesText},
                             std::pair{"keySplines", &S.KeySplinesText}, std::pair{"additive", &S.AdditiveText},
                             std::pair{"accumulate", &S.AccumulateText}})
    *Field = GetAttr(Node, Name);
  if (!Animations) Animations = std::make_unique<TBriselSvgAnimationSet>();
  Animations->Add(Target, TargetId, S);
}

void TBriselSvgRendererBase::FinishAnimations() {
  if (!Animations) return;
  for (const auto& A : Animations->Animations)
    if (!A->TargetId.empty()) A->Target = FindById(A->TargetId);
  Animations->Finish([](std::string_view Text, TBriselWebColor& Color) { return ParseSvgColor(Text, Color); },
                     [this](TDOMElement* Node, const std::string& Name) { return AnimationUnderlying(Node, Name); });
  // Without a usable animation the set is dropped, and the tests for Animations elsewhere then
  // take the short way.
  if (Animations->Groups.empty()) {
    Animations.reset();
    return;
  }
  // Records whether an animation touches a gradient or pattern. These are cached, so
  // ApplyAnimationTime has to drop the caches when the time changes.
  PaintServersAnimated = false;
  for (const auto& G : Animations->Groups) {
    const std::string& Tag = G->Node->TagName;
    if (Tag == "stop" || Tag == "lineargradient" || Tag == "radialgradient" || Tag == "pattern")
      PaintServersAnimated = true;
  }
  // The first render has to evaluate even at time 0, where SetAnimationTime would see no change.
  AnimationTimePending = true;
}

// Finds the value an animation starts from or adds to: the element's own, then for inherited
// properties the nearest ancestor's, and finally the initial one. For a stroke-width set nowhere
// this is "1".
std::string TBriselSvgRendererBase::AnimationUnderlying(TDOMElement* Node, const std::string& AttrName) {
  const TSvgPropertyDefault* Row = nullptr;
  for (const TSvgPropertyDefault& D : SvgPropertyDefaults)
    if (BriselEqualI(D.Name, AttrName)) Row = &D;
  for (const TDOMElement* N = Node; N != nullptr;) {
    std::string V = ParseStyleAttribute(ResolveNodeStyle(N), AttrName);
    if (V.empty()) V = GetAttr(N, AttrName);
    if (!V.empty() && !BriselEqualI(V, "inherit")) return V;
    // Names outside the table, such as cx or width, are looked up on the element alone and may
    // come back empty.
    if (Row == nullptr || !Row->Inherited || N->ParentNode == nullptr || !N->ParentNode->IsElement()) break;
    N = static_cast<const TDOMElement*>(N->ParentNode);
  }
  if (Row == nullptr) return std::string();
  // The table leaves this initial value empty because it depends on the host and is known at run
  // time only.
  if (Row->Name == "color") {
    const TBriselWebColor& C = DefaultState.Color;
    return "rgb(" + std::to_string(C.R) + "," + std::to_string(C.G) + "," + std::to_string(C.B) + ")";
  }
  return std::string(Row->Initial);
}

void TBriselSvgRendererBase::ApplyAnimationTime() {
  // Evaluates once per change of the time; rendering again at the same time costs nothing here.
  if (!AnimationTimePending || !Animations) return;
  AnimationTimePending = false;
  Animations->Evaluate(AnimationTime);
  if (PaintServersAnimated) {
    // Cached gradients and patterns still hold the values of the old time. They are read again
    // when GradientById or GetPatternInfo next asks for them.
    Gradients.reset();
    Patterns.reset();
  }
  // The states of other elements are derived during each render, but the root's is stored and has
  // to be refreshed here.
  if (Root && Animations->Animates(Root)) RootState = InheritState(Root, DefaultState);
}

void TBriselSvgRendererBase::SetAnimationTime(double Seconds) {
  // NaN has to be replaced before the comparison below: it differs from itself and would ask for a
  // new evaluation on each call.
  if (std::isnan(Seconds) || Seconds < 0) Seconds = 0;
  Seconds = std::min(Seconds, SvgAnimMaxClock);
  if (Seconds == AnimationTime) return;
  AnimationTime = Seconds;
  AnimationTimePending = true;
}

// Null says that the document has nothing to animate. The caller owns the timeline.
std::unique_ptr<TBriselSvgAnimTimeline> TBriselSvgRendererBase::CreateAnimationTimeline() const {
  return Animations ? Animations->CreateTimeline() : nullptr;
}
