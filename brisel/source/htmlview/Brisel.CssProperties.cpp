/*
 * Reads transform and transform-origin text, lets elements share equal computed-style records, and
 * ties property ids to record members through tables. Transform text passes from ParseTransformOps
 * through SplitTransformArgs to AddOp, whose number, angle and length readers turn unreadable
 * input into 0 instead of failing. Records are copied on write: a reference can start on a
 * process-wide initial record, Write clones a record that has other holders, and the cache offers
 * finished records for sharing by hash and full comparison. Comparing and cloning run over one
 * field list, so they cover the same fields, and the hash may use only fields that are compared.
 */
#include "brisel/source/htmlview/Brisel.CssProperties.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <iterator>
#include <numbers>
#include <type_traits>

#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/common/Brisel.Utils.h"
#include "brisel/source/htmlview/Brisel.Background.h"

namespace {

using enum TBriselCssUnits;

// Blanks and control characters (bytes below 33) removed from both ends.
std::string_view TrimControls(std::string_view S) {
  while (!S.empty() && static_cast<unsigned char>(S.front()) < 33) S.remove_prefix(1);
  while (!S.empty() && static_cast<unsigned char>(S.back()) < 33) S.remove_suffix(1);
  // The casts to unsigned char matter: where char is signed, bytes of 128 and above, as in UTF-8
  // text, would otherwise read as negative and be trimmed as well.
  return S;
}

bool IsDigit(char C) { return C >= '0' && C <= '9'; }

// Index of each unit is its TBriselCssUnits value.
constexpr std::string_view TransformUnits =
    "none;%;in;cm;mm;em;ex;pt;pc;px;vw;vh;vmin;vmax;rem;ch;fr;cqw;cqh;cqi;cqb;cqmin;cqmax";

// A value computed in double that does not fit a float counts as unreadable.
float FiniteOrZero(double V) {
  // An angle of 3e38rad, for example, is about 1.7e40 degrees; that becomes infinite as a float,
  // so 0 is returned.
  const float F = static_cast<float>(V);
  return std::isfinite(F) ? F : 0;
}

// Appends one op for a known function name. An unknown name, or a matrix, matrix3d or rotate3d
// with too few arguments, appends nothing, so the function drops out of the list. Names are
// compared in lower case, which ParseTransformOps has seen to.
void AddOp(const std::string& Name, const TBriselArgArray& Args, TBriselTransformOps& Ops) {
  const size_t N = Args.size();
  TBriselTransformOp Op;
  const auto Number = [&](size_t I) { return ParseTransformNumber(Args[I]); };
  const auto Angle = [&](size_t I) { return ParseTransformAngle(Args[I]); };
  const auto CosOfAngle = [&](size_t I) {
    return FiniteOrZero(std::cos(static_cast<double>(Angle(I)) * std::numbers::pi / 180));
  };
  if (Name == "translate" || Name == "translate3d" || Name == "translatex" || Name == "translatey") {
    Op.Kind = BriselTransformTranslate;
    // Both axes start at 0 px, so an axis the function does not name, or whose argument is
    // missing, does not move. The third argument of translate3d is not read.
    Op.TranslateX = TBriselCssLength::Create(0, cssUnitsPx);
    Op.TranslateY = TBriselCssLength::Create(0, cssUnitsPx);
    if (Name == "translatey") {
      if (N >= 1) Op.TranslateY = ParseTransformLen(Args[0]);
    } else {
      if (N >= 1) Op.TranslateX = ParseTransformLen(Args[0]);
      if (N >= 2 && Name != "translatex") Op.TranslateY = ParseTransformLen(Args[1]);
    }
  } else if (Name == "scale" || Name == "scale3d") {
    Op.Kind = BriselTransformScale;
    Op.M[0] = N >= 1 ? Number(0) : 1;
    // A single factor serves both directions: scale(2) gives 2 and 2.
    Op.M[1] = N >= 2 ? Number(1) : Op.M[0];
  } else if (Name == "scalex") {
    Op.Kind = BriselTransformScale;
    if (N >= 1) Op.M[0] = Number(0);
    Op.M[1] = 1;
  } else if (Name == "scaley") {
    Op.Kind = BriselTransformScale;
    Op.M[0] = 1;
    if (N >= 1) Op.M[1] = Number(0);
  } else if (Name == "rotate" || Name == "rotatez") {
    Op.Kind = BriselTransformRotate;
    if (N >= 1) Op.M[0] = Angle(0);
  } else if (Name == "rotate3d") {
    // Only a turn about the z axis stays a 2D rotation.
    if (N < 4) return;
    const float X = Number(0), Y = Number(1), Z = Number(2);
    if (X != 0 || Y != 0 || Z == 0) return;
    Op.Kind = BriselTransformRotate;
    // A turn about the reversed z axis is the same turn the other way round: rotate3d(0, 0, -1,
    // 30deg) becomes a rotation by -30.
    Op.M[0] = Z < 0 ? -Angle(3) : Angle(3);
  } else if (Name == "rotatex" || Name == "rotatey") {
    // Seen head-on, a turn about the x (y) axis squeezes the y (x) direction by its cosine.
    Op.Kind = BriselTransformScale;
    // For rotatex(60deg) the cosine is 0.5, so the op scales x by 1 and y by 0.5.
    const float Squeeze = N >= 1 ? CosOfAngle(0) : 1;
    Op.M[0] = Name == "rotatex" ? 1 : Squeeze;
    Op.M[1] = Name == "rotatex" ? Squeeze : 1;
  } else if (Name == "skew" || Name == "skewx" || Name == "skewy") {
    Op.Kind = BriselTransformSkew;
    if (N >= 1) Op.M[Name == "skewy" ? 1 : 0] = Angle(0);
    if (N >= 2 && Name == "skew") Op.M[1] = Angle(1);
  } else if (Name == "matrix") {
    if (N < 6) return;
    Op.Kind = BriselTransformMatrix;
    for (size_t I = 0; I < 6; ++I) Op.M[I] = Number(I);
  } else if (Name == "matrix3d") {
    if (N < 16) return;
    Op.Kind = BriselTransformMatrix;
    // The sixteen arguments come column by column, which puts the x and y translation at 12 and
    // 13.
    constexpr size_t Picked[6] = {0, 1, 4, 5, 12, 13};  // a, b, c, d, e, f of the 4x4 matrix
    for (size_t I = 0; I < 6; ++I) Op.M[I] = Number(Picked[I]);
  } else {
    return;
  }
  Ops.push_back(Op);
}

}  // namespace

// Reads the whole text as one number or fails: "12px" is refused because characters are left over.
// Value is 0 after every failure, so callers may use it without testing the result. A bare leading
// point is accepted by putting a zero before it, ".5" becoming "0.5" and "-.5" becoming "-0.5".
bool ParseLenientFloat(std::string_view S, float& Value) {
  Value = 0;
  std::string T(TrimControls(S));
  if (T.empty()) return false;
  if (T[0] == '.')
    T.insert(0, 1, '0');
  else if (T.size() > 1 && (T[0] == '-' || T[0] == '+') && T[1] == '.')
    T.insert(1, 1, '0');
  size_t Start = 0;
  if (T[0] == '+') {
    // std::from_chars takes no leading "+", so it is stepped over by hand. A second sign must be
    // refused here, or "+-5" would be read as -5.
    if (T.size() == 1 || T[1] == '-' || T[1] == '+') return false;
    Start = 1;
  }
  double D = 0;
  const auto [End, Error] = std::from_chars(T.data() + Start, T.data() + T.size(), D);
  if (Error != std::errc() || End != T.data() + T.size()) return false;
  const float F = static_cast<float>(D);
  if (!std::isfinite(F)) return false;  // inf, nan and numbers beyond a float
  Value = F;
  return true;
}

// Cuts after the longest run that looks like a number and leaves judging it to ParseLenientFloat,
// so "1.2.3" comes out as Number and fails there. Unit is lower-cased and trimmed, and empty when
// nothing follows.
void SplitNumberUnit(std::string_view S, std::string& Number, std::string& Unit) {
  const std::string_view T = TrimControls(S);
  size_t I = 0;
  if (I < T.size() && (T[I] == '-' || T[I] == '+')) ++I;
  while (I < T.size() && (IsDigit(T[I]) || T[I] == '.')) ++I;
  if (I < T.size() && (T[I] == 'e' || T[I] == 'E')) {
    size_t Digits = I + 1;
    if (Digits < T.size() && (T[Digits] == '-' || T[Digits] == '+')) ++Digits;
    // The "e" belongs to the number only when a digit follows it, after an optional sign: "1e3px"
    // splits into "1e3" and "px", but "2em" into "2" and "em".
    if (Digits < T.size() && IsDigit(T[Digits])) {
      I = Digits;
      while (I < T.size() && IsDigit(T[I])) ++I;
    }
  }
  Number = T.substr(0, I);
  Unit = BriselLowerCase(std::string(TrimControls(T.substr(I))));
}

TBriselCssLength ParseTransformLen(std::string_view S) {
  std::string Number, Unit;
  SplitNumberUnit(S, Number, Unit);
  float V = 0;
  if (!ParseLenientFloat(Number, V)) return TBriselCssLength::Create(0, cssUnitsPx);
  // The index in TransformUnits is cast straight to the enum, so the order of that list must match
  // TBriselCssUnits. "50%" finds index 1. A missing or unknown unit gives -1 and "none" gives 0,
  // and these fall back to px.
  const int32_t Index = Unit.empty() ? -1 : BriselValueIndex(Unit, TransformUnits, -1);
  return TBriselCssLength::Create(V, Index > 0 ? static_cast<TBriselCssUnits>(Index) : cssUnitsPx);
}

float ParseTransformNumber(std::string_view S) {
  float V = 0;
  return ParseLenientFloat(S, V) ? V : 0;
}

// The result is in degrees: 0.5turn gives 180 and 100grad gives 90. Numbers with "deg", with no
// unit or with an unknown one are taken as degrees unchanged.
float ParseTransformAngle(std::string_view S) {
  std::string Number, Unit;
  SplitNumberUnit(S, Number, Unit);
  float V = 0;
  if (!ParseLenientFloat(Number, V)) return 0;
  if (Unit == "rad") return FiniteOrZero(V * 180.0 / std::numbers::pi);
  if (Unit == "turn") return FiniteOrZero(V * 360.0);
  if (Unit == "grad") return FiniteOrZero(V * 0.9);
  return V;
}

TBriselArgArray SplitTransformArgs(std::string_view S) {
  TBriselArgArray Args;
  const std::string_view T = TrimControls(S);
  if (T.empty()) return Args;
  // Empty pieces are dropped, not kept as blanks, so later arguments move up: "1,,2" gives two
  // arguments.
  const auto Add = [&](std::string_view Piece) {
    Piece = TrimControls(Piece);
    if (!Piece.empty()) Args.emplace_back(Piece);
  };
  int32_t Depth = 0;
  size_t Start = 0;
  for (size_t I = 0; I < T.size(); ++I) {
    if (T[I] == '(') {
      ++Depth;
    } else if (T[I] == ')') {
      --Depth;
    } else if (T[I] == ',' && Depth <= 0) {
      // Only commas outside parentheses separate: "min(1px, 2px), 3px" gives the two pieces
      // "min(1px, 2px)" and "3px".
      Add(T.substr(Start, I - Start));
      Start = I + 1;
    }
  }
  Add(T.substr(Start));
  return Args;
}

// Works through the text one "name(arguments)" at a time and keeps the order of the functions in
// the list. Text without a parenthesis, such as "none", gives an empty list. Everything is
// lower-cased first, since names and units are compared in lower case.
TBriselTransformOps ParseTransformOps(std::string_view S) {
  TBriselTransformOps Ops;
  const std::string T = BriselLowerCase(std::string(S));
  size_t P = 0;
  while (P < T.size()) {
    while (P < T.size() && (T[P] == ' ' || T[P] == '\t' || T[P] == ',')) ++P;
    const size_t Open = T.find('(', P);
    if (Open == std::string::npos) break;
    const std::string Name(TrimControls(std::string_view(T).substr(P, Open - P)));
    // The arguments run to the matching parenthesis (or to the end when it is missing).
    size_t Close = Open + 1;
    for (int32_t Depth = 1; Close < T.size(); ++Close) {
      if (T[Close] == '(') ++Depth;
      if (T[Close] == ')' && --Depth == 0) break;
    }
    AddOp(Name, SplitTransformArgs(std::string_view(T).substr(Open + 1, Close - Open - 1)), Ops);
    // With the closing parenthesis missing, Close equals the size and P ends one past it, which
    // the loop condition still turns away.
    P = Close + 1;
  }
  return Ops;
}

TBriselCssLength ParseOriginComponent(std::string_view Word) {
  if (Word == "left" || Word == "top") return TBriselCssLength::Create(0, cssUnitsPercentage);
  if (Word == "right" || Word == "bottom") return TBriselCssLength::Create(100, cssUnitsPercentage);
  if (Word == "center") return TBriselCssLength::Create(50, cssUnitsPercentage);
  return ParseTransformLen(Word);
}

void ParseTransformOrigin(std::string_view S, TBriselCssLength& X, TBriselCssLength& Y) {
  // The center is set first and stands for whatever the text leaves out: an empty text gives 50%
  // 50%, and "top" alone changes Y to 0% while X stays 50%.
  X = TBriselCssLength::Create(50, cssUnitsPercentage);
  Y = X;
  const std::string T = BriselLowerCase(std::string(TrimControls(S)));
  std::vector<std::string> Words;
  BriselSplitString(T, Words, " \t", "", "");
  if (Words.empty()) return;
  const auto IsVertical = [](const std::string& W) { return W == "top" || W == "bottom"; };
  if (Words.size() == 1) {
    (IsVertical(Words[0]) ? Y : X) = ParseOriginComponent(Words[0]);
    return;
  }
  // The words are normally x then y, but keywords may come the other way round. In "top left" the
  // first word is vertical, and in "center left" the second is horizontal; both are swapped, so X
  // is 0%. Words after the second are not read.
  const bool Swapped = IsVertical(Words[0]) || Words[1] == "left" || Words[1] == "right";
  X = ParseOriginComponent(Words[Swapped ? 1 : 0]);
  Y = ParseOriginComponent(Words[Swapped ? 0 : 1]);
}

// --- computed-style record ---

TBriselCssProperties::TBriselCssProperties() : Background(std::make_unique<TBriselBackground>()) {}

// Defined here because deleting the background needs the complete type TBriselBackground.
TBriselCssProperties::~TBriselCssProperties() = default;

// --- sharing records ---

// Every value field of the record except the background, the grid templates and ActiveContext,
// which the functions below treat by hand. A field added to the record is added here, or the
// size checks below fail.
#define BRISEL_CSS_VALUE_FIELDS(X)                                                                            \
  X(Position) X(Display) X(Visibility) X(UserSelect) X(TextAlign) X(Overflow) X(OverflowX) X(WhiteSpace)     \
  X(Appearance) X(BoxSizing) X(VerticalAlign) X(Float) X(Clear) X(TextTransform) X(OverflowWrap)             \
  X(BorderCollapse) X(TableLayout) X(CaptionSide) X(ListStyleType) X(ListStylePosition) X(FontStyle)          \
  X(FontVariant) X(FlexDirection) X(FlexWrap) X(JustifyContent) X(AlignItems) X(AlignSelf) X(AlignContent)    \
  X(JustifyItems) X(JustifySelf) X(Width) X(Height) X(MinWidth) X(MinHeight) X(MaxWidth) X(MaxHeight)        \
  X(TextIndent) X(BorderSpacingX) X(BorderSpacingY) X(FontSize) X(FontWeight) X(TextDecorationThickness)      \
  X(ZIndex) X(FlexBasis) X(RowGap) X(ColumnGap) X(GridColumnStart) X(GridColumnEnd) X(GridRowStart)          \
  X(GridRowEnd) X(Margins) X(Paddings) X(Borders) X(Offsets) X(OutlineWidth) X(OutlineStyle) X(OutlineColor) \
  X(Color) X(TextDecorationColor) X(TextEmphasisColor) X(Opacity) X(FlexGrow) X(FlexShrink) X(AspectRatio)   \
  X(TextDecorationLine) X(Order) X(Font) X(FontFamily) X(FontMetrics) X(TextDecorationStyle)                 \
  X(TextEmphasisStyle) X(TextEmphasisPosition) X(ListStyleImage) X(ListStyleImageBaseUrl) X(Content)         \
  X(Cursor) X(Transform) X(TransformOrigin) X(TransformOps) X(TransformOriginX) X(TransformOriginY)           \
  X(LineHeight) X(LineHeightPx)

// The record and its background as these functions know them; a new field changes a size.
static_assert(sizeof(void*) != 8 || sizeof(TBriselCssProperties) == 2184,
              "a field added to TBriselCssProperties needs its place in BRISEL_CSS_VALUE_FIELDS");
// Like the check above it, this one applies only where pointers have 8 bytes, since the sizes
// depend on the pointer width.
static_assert(sizeof(void*) != 8 || sizeof(TBriselBackground) == 232,
              "a field added to TBriselBackground needs its place in SameBackground and CopyBackground");

namespace {

// One overload for each type of field; BRISEL_SAME_FIELD picks it by the member's type, and the
// overloads for structs, arrays and vectors work down to these simple ones. A field of a new type
// needs an overload of its own.
bool Same(uint8_t A, uint8_t B) { return A == B; }
bool Same(int32_t A, int32_t B) { return A == B; }
bool Same(uint64_t A, uint64_t B) { return A == B; }
// Floats are compared by their bits, as THash hashes them. A NaN therefore equals the same NaN,
// and 0 differs from -0; an ordinary == would call those two equal although their hashes differ.
bool Same(float A, float B) { return std::bit_cast<uint32_t>(A) == std::bit_cast<uint32_t>(B); }
bool Same(TBriselBorderStyle A, TBriselBorderStyle B) { return A == B; }
bool Same(const std::string& A, const std::string& B) { return A == B; }

template <typename T, size_t N>
bool Same(const T (&A)[N], const T (&B)[N]) {
  for (size_t I = 0; I < N; ++I)
    if (!Same(A[I], B[I])) return false;
  return true;
}

bool Same(const TBriselCssLength& A, const TBriselCssLength& B) { return BriselSameLength(A, B); }

bool Same(const TBriselCssSize& A, const TBriselCssSize& B) { return Same(A.Width, B.Width) && Same(A.Height, B.Height); }

bool Same(const TBriselWebColor& A, const TBriselWebColor& B) {
  // The flag counts beside the channels: a color that stands for the current color is not the same
  // as a fixed one that happens to have equal channels.
  return A.R == B.R && A.G == B.G && A.B == B.B && A.A == B.A && A.IsCurrentColor == B.IsCurrentColor;
}

bool Same(const TBriselCssMargins& A, const TBriselCssMargins& B) {
  return Same(A.Left, B.Left) && Same(A.Right, B.Right) && Same(A.Top, B.Top) && Same(A.Bottom, B.Bottom);
}

bool Same(const TBriselCssOffsets& A, const TBriselCssOffsets& B) {
  return Same(A.Left, B.Left) && Same(A.Top, B.Top) && Same(A.Right, B.Right) && Same(A.Bottom, B.Bottom);
}

bool Same(const TBriselCssBorder& A, const TBriselCssBorder& B) {
  return Same(A.Width, B.Width) && Same(A.Style, B.Style) && Same(A.Color, B.Color);
}

bool Same(const TBriselCssBorderRadius& A, const TBriselCssBorderRadius& B) {
  return Same(A.TopLeftX, B.TopLeftX) && Same(A.TopLeftY, B.TopLeftY) && Same(A.TopRightX, B.TopRightX) &&
         Same(A.TopRightY, B.TopRightY) && Same(A.BottomRightX, B.BottomRightX) &&
         Same(A.BottomRightY, B.BottomRightY) && Same(A.BottomLeftX, B.BottomLeftX) &&
         Same(A.BottomLeftY, B.BottomLeftY);
}

bool Same(const TBriselCssBorders& A, const TBriselCssBorders& B) {
  return Same(A.Left, B.Left) && Same(A.Top, B.Top) && Same(A.Right, B.Right) && Same(A.Bottom, B.Bottom) &&
         Same(A.Radius, B.Radius);
}

bool Same(const TBriselFontMetrics& A, const TBriselFontMetrics& B) {
  return Same(A.Size, B.Size) && Same(A.Height, B.Height) && Same(A.Ascent, B.Ascent) &&
         Same(A.Descent, B.Descent) && Same(A.XHeight, B.XHeight) && Same(A.ChWidth, B.ChWidth) &&
         Same(A.SubShift, B.SubShift) && Same(A.SuperShift, B.SuperShift) && A.DrawSpaces == B.DrawSpaces;
}

bool Same(const TBriselTransformOp& A, const TBriselTransformOp& B) {
  return A.Kind == B.Kind && Same(A.TranslateX, B.TranslateX) && Same(A.TranslateY, B.TranslateY) && Same(A.M, B.M);
}

template <typename T>
bool Same(const std::vector<T>& A, const std::vector<T>& B) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I)
    if (!Same(A[I], B[I])) return false;
  return true;
}

// Absent and present lists differ, even when the present one is empty.
bool Same(const std::unique_ptr<std::vector<TBriselCssLength>>& A,
          const std::unique_ptr<std::vector<TBriselCssLength>>& B) {
  if (!A || !B) return !A && !B;
  return Same(*A, *B);
}

// A background with images equals nothing, not even itself, which goes with CopyBackground never
// copying images. The other layers are compared list by list, and the order of their entries
// counts.
bool Same(const TBriselBackground& A, const TBriselBackground& B) {
  return A.Images.empty() && B.Images.empty() && A.BaseUrl == B.BaseUrl && Same(A.Color, B.Color) &&
         Same(A.Attachments, B.Attachments) && Same(A.PositionsX, B.PositionsX) && Same(A.PositionsY, B.PositionsY) &&
         Same(A.Sizes, B.Sizes) && Same(A.Repeats, B.Repeats) && Same(A.Clips, B.Clips) && Same(A.Origins, B.Origins);
}

bool HasImages(const TBriselCssProperties& R) { return R.Background && !R.Background->Images.empty(); }

// Fills a background that already exists. The images are left out, so callers must not pass one
// that has them; BriselSameCssValues and the cache keep such records from being shared in the
// first place.
void CopyBackground(const TBriselBackground& From, TBriselBackground& To) {
  assert(From.Images.empty() && "background images are never copied: a record holding them is never shared");
  To.BaseUrl = From.BaseUrl;
  To.Color = From.Color;
  To.Attachments = From.Attachments;
  To.PositionsX = From.PositionsX;
  To.PositionsY = From.PositionsY;
  To.Sizes = From.Sizes;
  To.Repeats = From.Repeats;
  To.Clips = From.Clips;
  To.Origins = From.Origins;
}

// FNV-1a over the bytes of a few fields' values.
class THash {
 public:
  template <typename T>
  void Add(const T& Value) {
    // Hashing raw bytes is right only for types without padding, where equal values have equal
    // bytes. Floats fail this test too, which is why they have an overload that goes through their
    // bits.
    static_assert(std::has_unique_object_representations_v<T>, "hash whole values only");
    const auto* Bytes = reinterpret_cast<const unsigned char*>(&Value);
    for (size_t I = 0; I < sizeof(T); ++I) FValue = (FValue ^ Bytes[I]) * 1099511628211ull;
  }
  void Add(float Value) { Add(std::bit_cast<uint32_t>(Value)); }
  // Fed member by member, so that padding inside the length cannot reach the hash.
  void Add(const TBriselCssLength& L) {
    Add(L.Value);
    Add(L.FPredef);
    Add(static_cast<uint8_t>(L.FUnits));
  }
  uint64_t Value() const { return FValue; }

 private:
  uint64_t FValue = 14695981039346656037ull;
};

}  // namespace

bool BriselSameCssValues(const TBriselCssProperties& A, const TBriselCssProperties& B) {
  // Keeps to the rule for backgrounds that images make a record unequal, which skipping the
  // comparison would otherwise bypass.
  if (&A == &B) return !HasImages(A);
#define BRISEL_SAME_FIELD(F) \
  if (!Same(A.F, B.F)) return false;
  BRISEL_CSS_VALUE_FIELDS(BRISEL_SAME_FIELD)
#undef BRISEL_SAME_FIELD
  if (!Same(A.GridTemplateColumns, B.GridTemplateColumns) || !Same(A.GridTemplateRows, B.GridTemplateRows))
    return false;
  // Two missing backgrounds match; a missing one never matches a present one, whatever that holds.
  if (!A.Background || !B.Background) return !A.Background && !B.Background;
  return Same(*A.Background, *B.Background);
}

// Covers only some of the fields, to stay cheap. Records that differ in opacity alone get the same
// hash, and BriselSameCssValues tells them apart. Any field added here must also be compared
// there, or equal records could hash differently and not find each other.
uint64_t BriselCssValuesHash(const TBriselCssProperties& R) {
  THash H;
  H.Add(R.Display);
  H.Add(R.Position);
  H.Add(R.Font);
  H.Add(R.FontSize);
  H.Add(R.Width);
  H.Add(R.Height);
  H.Add(R.Margins.Left);
  H.Add(R.Margins.Top);
  H.Add(R.Paddings.Left);
  H.Add(R.Paddings.Top);
  H.Add(R.Borders.Left.Width);
  H.Add(R.Borders.Top.Width);
  H.Add(R.LineHeightPx);
  H.Add(R.TextAlign);
  H.Add(R.VerticalAlign);
  H.Add(R.WhiteSpace);
  H.Add(R.Color.R);
  H.Add(R.Color.G);
  H.Add(R.Color.B);
  H.Add(R.Color.A);
  if (R.Background) {
    H.Add(R.Background->Color.R);
    H.Add(R.Background->Color.G);
    H.Add(R.Background->Color.B);
    H.Add(R.Background->Color.A);
  }
  return H.Value();
}

std::shared_ptr<TBriselCssProperties> BriselCloneCssValues(const TBriselCssProperties& From) {
  // The constructor has already made a background, which the copy below fills, or removes when
  // From has none. ActiveContext is not copied, as it belongs to a running pass. The grid
  // templates are copied into lists of their own, so that changing the clone leaves From alone.
  auto To = std::make_shared<TBriselCssProperties>();
#define BRISEL_COPY_FIELD(F) To->F = From.F;
  BRISEL_CSS_VALUE_FIELDS(BRISEL_COPY_FIELD)
#undef BRISEL_COPY_FIELD
  if (From.GridTemplateColumns)
    To->GridTemplateColumns = std::make_unique<std::vector<TBriselCssLength>>(*From.GridTemplateColumns);
  if (From.GridTemplateRows)
    To->GridTemplateRows = std::make_unique<std::vector<TBriselCssLength>>(*From.GridTemplateRows);
  if (From.Background)
    CopyBackground(*From.Background, *To->Background);
  else
    To->Background.reset();
  return To;
}

#undef BRISEL_CSS_VALUE_FIELDS

TBriselCssRecordRef TBriselCssRecordRef::Initial(uint8_t Display) {
  // One immutable record per display, made once for the process; every element that holds one
  // copies it before its first change, since this table always holds a reference too.
  static const auto Records = [] {
    // One slot for each display index from 0 to cdFlowRoot, so a display keyword added after
    // cdFlowRoot needs this bound moved.
    std::array<std::shared_ptr<TBriselCssProperties>, cdFlowRoot + 1> All;
    for (size_t D = 0; D < All.size(); ++D) {
      All[D] = std::make_shared<TBriselCssProperties>();
      All[D]->Display = static_cast<uint8_t>(D);
    }
    return All;
  }();
  assert(Display < Records.size() && "a display keyword index");
  // Where asserts are compiled out, an index beyond the table takes the last record instead of
  // reading past the end.
  return TBriselCssRecordRef(Records[std::min<size_t>(Display, Records.size() - 1)]);
}

// Must be called before each change to a record that may be shared. With other holders the
// reference moves to a clone and they keep the old record; a sole holder changes it in place. A
// reference to the record taken before the call may therefore show the old one.
TBriselCssProperties& TBriselCssRecordRef::Write() {
  if (FRecord.use_count() > 1) FRecord = BriselCloneCssValues(*FRecord);
  return *FRecord;
}

void TBriselCssRecordCache::Share(TBriselCssRecordRef& Ref) {
  const TBriselCssProperties& Record = *Ref.FRecord;
  // A record in the middle of a compute pass may still change and holds a context that belongs to
  // that pass, so it is not offered. Records with images could never match another one.
  if (Record.ActiveContext || HasImages(Record)) return;
  FSlots.Share(Ref.FRecord, BriselCssValuesHash(Record), BriselSameCssValues);
}

int32_t TBriselCssProperties::GetZIndex() const {
  // Rounds to the nearest integer, in the default rounding mode with halves to the even one: 1.5
  // and 2.5 both give 2. NaN and values outside the range must be dealt with before the cast,
  // whose result would be undefined for them.
  const double V = std::nearbyint(static_cast<double>(ZIndex.Val()));
  if (std::isnan(V)) return 0;
  if (V >= 2147483648.0) return 2147483647;
  // -2147483648 itself is kept out so that negating a z-index can never overflow.
  if (V <= -2147483648.0) return -2147483647;
  return static_cast<int32_t>(V);
}

// A line height below the font's own height does not shrink the result: a font height of 18 with a
// line height of 10 gives 18.
float TBriselCssProperties::IntrinsicLineHeight() const { return std::max(FontMetrics.Height, LineHeightPx); }

// Sorts properties by how a child gets them from its parent. The text-decoration ids form a class
// of their own, apart from plain inheritance. Ids not listed give ciNone, so a new inherited
// property has to be added here.
TBriselCssInheritance BriselCssPropertyInheritance(int32_t PropId) {
  switch (PropId) {
    case bsid_visibility: case bsid_user_select: case bsid_text_align: case bsid_white_space:
    case bsid_text_transform: case bsid_overflow_wrap: case bsid_border_collapse: case bsid_caption_side:
    case bsid_list_style_type: case bsid_list_style_position: case bsid_font_style: case bsid_font_variant:
    case bsid_text_indent: case bsid__brisel_border_spacing_x: case bsid__brisel_border_spacing_y:
    case bsid_font_size: case bsid_font_weight: case bsid_color: case bsid_text_emphasis_color:
    case bsid_font_family: case bsid_text_emphasis_style: case bsid_text_emphasis_position:
    case bsid_list_style_image: case bsid_list_style_image_baseurl: case bsid_cursor: case bsid_line_height:
      return TBriselCssInheritance::ciInherited;
    case bsid_text_decoration_line: case bsid_text_decoration_style: case bsid_text_decoration_color:
    case bsid_text_decoration_thickness:
      return TBriselCssInheritance::ciWithDecoration;
    default:
      return TBriselCssInheritance::ciNone;
  }
}

namespace {

using P = TBriselCssProperties;

// Each row ties a property id to the member that holds its keyword index. A new keyword property
// needs a row here as well as its place in BRISEL_CSS_VALUE_FIELDS, which serves comparing and
// cloning only.
constexpr TBriselCssKeywordField KeywordFields[] = {
    {bsid_position, &P::Position, 0},          {bsid_display, &P::Display, 2},
    {bsid_visibility, &P::Visibility, 0},      {bsid_user_select, &P::UserSelect, 0},
    {bsid_text_align, &P::TextAlign, 0},       {bsid_overflow, &P::Overflow, 0},
    {bsid_white_space, &P::WhiteSpace, 0},     {bsid_appearance, &P::Appearance, 0},
    {bsid_box_sizing, &P::BoxSizing, 0},       {bsid_vertical_align, &P::VerticalAlign, 0},
    {bsid_float, &P::Float, 0},                {bsid_clear, &P::Clear, 0},
    {bsid_text_transform, &P::TextTransform, 0}, {bsid_overflow_wrap, &P::OverflowWrap, 0},
    {bsid_border_collapse, &P::BorderCollapse, 1}, {bsid_table_layout, &P::TableLayout, 0},
    {bsid_caption_side, &P::CaptionSide, 0},   {bsid_list_style_type, &P::ListStyleType, 2},
    {bsid_list_style_position, &P::ListStylePosition, 1}, {bsid_font_style, &P::FontStyle, 0},
    {bsid_font_variant, &P::FontVariant, 0},   {bsid_flex_direction, &P::FlexDirection, 0},
    {bsid_flex_wrap, &P::FlexWrap, 0},         {bsid_justify_content, &P::JustifyContent, 1},
    {bsid_align_items, &P::AlignItems, 1},     {bsid_align_self, &P::AlignSelf, 0},
    {bsid_align_content, &P::AlignContent, 7}, {bsid_justify_items, &P::JustifyItems, 1},
    {bsid_justify_self, &P::JustifySelf, 0},   {bsid_text_decoration_style, &P::TextDecorationStyle, 0},
    {bsid_outline_style, &P::OutlineStyle, 0},
};

// Keyword initials by their index: auto, none, normal and medium.
TBriselCssLength Keyword(int32_t Index) { return TBriselCssLength::PredefValue(Index); }
// A plain 0 without a unit, for properties that start at nothing rather than at a keyword.
TBriselCssLength Zero() { return TBriselCssLength::Create(0, cssUnitsNone); }

// The table is a static inside the function, so it is built on the first call and does not depend
// on the order in which other units initialise their globals. Count is handed out because the
// array's size is lost once it is returned as a pointer.
const TBriselCssLengthField* LengthFieldTable(size_t& Count) {
  static const TBriselCssLengthField Fields[] = {
      {bsid_width, &P::Width, Keyword(0)},
      {bsid_height, &P::Height, Keyword(0)},
      {bsid_min_width, &P::MinWidth, Keyword(0)},
      {bsid_min_height, &P::MinHeight, Keyword(0)},
      {bsid_max_width, &P::MaxWidth, Keyword(0)},
      {bsid_max_height, &P::MaxHeight, Keyword(0)},
      {bsid_text_indent, &P::TextIndent, Zero()},
      {bsid__brisel_border_spacing_x, &P::BorderSpacingX, Zero()},
      {bsid__brisel_border_spacing_y, &P::BorderSpacingY, Zero()},
      {bsid_font_size, &P::FontSize, Keyword(3)},
      {bsid_font_weight, &P::FontWeight, Keyword(0)},
      {bsid_text_decoration_thickness, &P::TextDecorationThickness, Keyword(0)},
      {bsid_z_index, &P::ZIndex, Keyword(0)},
      {bsid_flex_basis, &P::FlexBasis, Keyword(0)},
      {bsid_row_gap, &P::RowGap, Zero()},
      {bsid_column_gap, &P::ColumnGap, Zero()},
      {bsid_grid_column_start, &P::GridColumnStart, Keyword(0)},
      {bsid_grid_column_end, &P::GridColumnEnd, Keyword(0)},
      {bsid_grid_row_start, &P::GridRowStart, Keyword(0)},
      {bsid_grid_row_end, &P::GridRowEnd, Keyword(0)},
      {bsid_line_height, &P::LineHeight, Keyword(0)},
  };
  Count = std::size(Fields);
  return Fields;
}

// Replaces the content of Target by a copy of Source; a null Source leaves Target empty.
template <typename T>
void CopyVec(const std::vector<T>* Source, std::vector<T>& Target) {
  if (Source == &Target) return;  // copying a list onto itself must not empty it first
  Target.clear();
  if (Source) Target.insert(Target.end(), Source->begin(), Source->end());
}

}  // namespace

// The span stays valid for the whole run, since the table has static storage; the same holds for
// the length table below.
std::span<const TBriselCssKeywordField> BriselCssKeywordFields() { return KeywordFields; }

std::span<const TBriselCssLengthField> BriselCssLengthFields() {
  size_t Count = 0;
  const TBriselCssLengthField* Fields = LengthFieldTable(Count);
  return {Fields, Count};
}

// This and the two functions below give code outside this unit typed access to CopyVec, which is
// local to it.
void CopyIntVec(const std::vector<int32_t>* Source, std::vector<int32_t>& Target) { CopyVec(Source, Target); }
void CopyLengthVec(const std::vector<TBriselCssLength>* Source, std::vector<TBriselCssLength>& Target) {
  CopyVec(Source, Target);
}
void CopySizeVec(const std::vector<TBriselCssSize>* Source, std::vector<TBriselCssSize>& Target) {
  CopyVec(Source, Target);
}
