#include "brisel/source/htmlview/Brisel.Gradient.h"

#include <span>
#include <utility>

#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/htmlview/Brisel.CssParser.h"
#include "brisel/source/htmlview/Brisel.CssValues.h"

namespace {

// The readers below work on one comma-separated item of the function's arguments, reading from
// Pos and moving it past what they accept; a reader that refuses leaves Pos where it was. A
// token past the end of the item is null, and every reader takes null as a mismatch.

const TBriselCssToken* At(TBriselCssTokens Item, size_t Pos) {
  return BriselTokenAt(Item, static_cast<ptrdiff_t>(Pos));
}

bool IsGradientType(int32_t Id) {
  switch (Id) {
    case bsid_linear_gradient:
    case bsid_repeating_linear_gradient:
    case bsid_radial_gradient:
    case bsid_repeating_radial_gradient:
    case bsid_conic_gradient:
    case bsid_repeating_conic_gradient:
      return true;
    default:
      return false;
  }
}

// "in" and a colour space, then for a polar space optionally a hue method and "hue". Space and
// Method are reset to oklab and shorter first.
bool ParseColorInterpolation(TBriselCssTokens Item, size_t& Pos, uint8_t& Space, uint8_t& Method) {
  Space = gcsOklab;
  Method = ghmShorter;
  int32_t SpaceCode = 0;
  if (TokenIdent(At(Item, Pos)) != "in" ||
      !BriselParseKeyword(At(Item, Pos + 1), SpaceCode, BriselGradientColorSpaces, 1))
    return false;
  Space = static_cast<uint8_t>(SpaceCode);
  Pos += 2;
  int32_t MethodCode = 0;
  if (Space >= gcsFirstPolar && BriselParseKeyword(At(Item, Pos), MethodCode, BriselGradientHueMethods, 1) &&
      TokenIdent(At(Item, Pos + 1)) == "hue") {
    Method = static_cast<uint8_t>(MethodCode);
    Pos += 2;
  }
  return true;
}

// An angle, "to" and a side (which set Angle), or "to" and a corner (which sets the corner bits
// and leaves Angle: the drawing derives a corner's angle from the box).
bool ParseLinearDirection(TBriselCssTokens Item, size_t& Pos, TBriselGradient& Gradient) {
  enum { Left = 0, Right = 1, Top = 2, Bottom = 3 };
  constexpr std::string_view Sides = "left;right;top;bottom";
  Gradient.SideFlags = 0;
  if (BriselParseAngle(At(Item, Pos), Gradient.Angle, false)) {
    ++Pos;
    return true;
  }
  int32_t First = 0, Second = 0;
  if (TokenIdent(At(Item, Pos)) != "to" || !BriselParseKeyword(At(Item, Pos + 1), First, Sides, 0)) return false;
  if (!BriselParseKeyword(At(Item, Pos + 2), Second, Sides, 0)) {
    static constexpr float SideAngles[] = {270, 90, 0, 180};
    Gradient.Angle = SideAngles[First];
    Pos += 2;
    return true;
  }
  if (First == Top || First == Bottom) std::swap(First, Second);
  if ((First != Left && First != Right) || (Second != Top && Second != Bottom)) return false;
  Gradient.SideFlags = (First == Left ? gsfLeft : gsfRight) | (Second == Top ? gsfTop : gsfBottom);
  Pos += 3;
  return true;
}

// A one- or two-value background position; SideFlags is rebuilt from it.
bool ParseGradientPosition(TBriselCssTokens Item, size_t& Pos, TBriselGradient& Gradient) {
  enum { Center = 4 };
  TBriselCssLength X, Y;
  if (!BriselParseBgPosition(Item, Pos, X, Y, false)) return false;
  Gradient.SideFlags = 0;
  // Keyword indexes left 0, right 1, top 2, bottom 3 map onto the side bits 1, 2, 4, 8.
  if (!X.IsPredefined()) {
    Gradient.SideFlags |= gsfPositionX;
    Gradient.PositionX = X;
  } else {
    Gradient.SideFlags |= X.Predef() == Center ? gsfCenterX : 1u << X.Predef();
  }
  if (!Y.IsPredefined()) {
    Gradient.SideFlags |= gsfPositionY;
    Gradient.PositionY = Y;
  } else {
    Gradient.SideFlags |= Y.Predef() == Center ? gsfCenterY : 1u << Y.Predef();
  }
  return true;
}

// "at" and a position; when the position fails Pos stays before "at".
bool TryAtPosition(TBriselCssTokens Item, size_t& Pos, TBriselGradient& Gradient) {
  if (TokenIdent(At(Item, Pos)) != "at") return false;
  ++Pos;
  if (ParseGradientPosition(Item, Pos, Gradient)) return true;
  --Pos;
  return false;
}

// A size keyword, two non-negative length-percentages, or one non-negative length.
bool ParseRadialSize(TBriselCssTokens Item, size_t& Pos, TBriselGradient& Gradient) {
  int32_t Kind = 0;
  if (BriselParseKeyword(At(Item, Pos), Kind, "closest-corner;closest-side;farthest-corner;farthest-side", 1)) {
    Gradient.SizeKind = static_cast<uint8_t>(Kind);
    ++Pos;
    return true;
  }
  TBriselCssLength X, Y;
  constexpr uint32_t Options = lenLength | lenNonNegative;
  if (BriselParseCssLength(At(Item, Pos), X, Options | lenPercentage, "") &&
      BriselParseCssLength(At(Item, Pos + 1), Y, Options | lenPercentage, "")) {
    Gradient.SizeKind = grzExplicit;
    Gradient.RadiusX = X;
    Gradient.RadiusY = Y;
    Pos += 2;
    return true;
  }
  if (BriselParseCssLength(At(Item, Pos), X, Options, "")) {
    Gradient.SizeKind = grzExplicit;
    Gradient.RadiusX = X;
    Gradient.RadiusY = TBriselCssLength::PredefValue(0);
    ++Pos;
    return true;
  }
  return false;
}

bool TryShape(TBriselCssTokens Item, size_t& Pos, TBriselGradient& Gradient) {
  int32_t Shape = 0;
  if (!BriselParseKeyword(At(Item, Pos), Shape, "circle;ellipse", 1)) return false;
  Gradient.Shape = static_cast<uint8_t>(Shape);
  ++Pos;
  return true;
}

// A shape and an optional size, or a size and an optional shape.
bool TryShapeOrSize(TBriselCssTokens Item, size_t& Pos, TBriselGradient& Gradient) {
  if (TryShape(Item, Pos, Gradient)) {
    ParseRadialSize(Item, Pos, Gradient);
    return true;
  }
  if (ParseRadialSize(Item, Pos, Gradient)) {
    TryShape(Item, Pos, Gradient);
    return true;
  }
  return false;
}

// Every part optional (always true): shape and size, then "at" and a position.
bool TryShapeSizePosition(TBriselCssTokens Item, size_t& Pos, TBriselGradient& Gradient) {
  TryShapeOrSize(Item, Pos, Gradient);
  TryAtPosition(Item, Pos, Gradient);
  return true;
}

// "from" and an angle, then "at" and a position, both optional (always true).
bool ParseConicAnglePosition(TBriselCssTokens Item, size_t& Pos, TBriselGradient& Gradient) {
  if (TokenIdent(At(Item, Pos)) == "from" && BriselParseAngle(At(Item, Pos + 1), Gradient.FromAngle, false))
    Pos += 2;
  TryAtPosition(Item, Pos, Gradient);
  return true;
}

// The prelude of a gradient function (its first item): Body and an optional interpolation in
// either order, using every token of the item. The readers write into Scratch, a gradient with
// the starting values of this prelude; only an accepted prelude reaches the gradient.
using TPreludeBody = bool (*)(TBriselCssTokens Item, size_t& Pos, TBriselGradient& Gradient);

bool ReadPrelude(TBriselCssTokens Item, TBriselGradient& Scratch, TPreludeBody Body) {
  if (Item.empty()) return false;
  size_t Pos = 0;
  if (ParseColorInterpolation(Item, Pos, Scratch.ColorSpace, Scratch.HueMethod)) {
    Body(Item, Pos, Scratch);
  } else if (Body(Item, Pos, Scratch)) {
    ParseColorInterpolation(Item, Pos, Scratch.ColorSpace, Scratch.HueMethod);
  }
  return Pos == Item.size();
}

// Every field a prelude sets; the stops are not read yet.
void TakePrelude(TBriselGradient& Gradient, const TBriselGradient& Scratch) {
  Gradient.SideFlags = Scratch.SideFlags;
  Gradient.Angle = Scratch.Angle;
  Gradient.PositionX = Scratch.PositionX;
  Gradient.PositionY = Scratch.PositionY;
  Gradient.Shape = Scratch.Shape;
  Gradient.SizeKind = Scratch.SizeKind;
  Gradient.RadiusX = Scratch.RadiusX;
  Gradient.RadiusY = Scratch.RadiusY;
  Gradient.FromAngle = Scratch.FromAngle;
  Gradient.ColorSpace = Scratch.ColorSpace;
  Gradient.HueMethod = Scratch.HueMethod;
}

bool ParseLinearDirectionAndInterpolation(TBriselCssTokens Item, TBriselGradient& Gradient) {
  TBriselGradient Scratch(Gradient.GradientType);
  if (!ReadPrelude(Item, Scratch, ParseLinearDirection)) return false;
  TakePrelude(Gradient, Scratch);
  return true;
}

bool ParseRadialShapeSizePositionInterpolation(TBriselCssTokens Item, TBriselGradient& Gradient) {
  // Side flags start at 0, so a prelude without "at" leaves the centre.
  TBriselGradient Scratch(Gradient.GradientType);
  Scratch.Shape = grsNotGiven;
  if (!ReadPrelude(Item, Scratch, TryShapeSizePosition)) return false;
  const int RadiusCount = Scratch.SizeKind != grzExplicit ? 0 : Scratch.RadiusY.IsPredefined() ? 1 : 2;
  if ((Scratch.Shape == grsEllipse && RadiusCount == 1) || (Scratch.Shape == grsCircle && RadiusCount == 2))
    return false;
  if (Scratch.Shape == grsNotGiven) Scratch.Shape = RadiusCount == 1 ? grsCircle : grsEllipse;
  TakePrelude(Gradient, Scratch);
  return true;
}

bool ParseConicAnglePositionInterpolation(TBriselCssTokens Item, TBriselGradient& Gradient) {
  TBriselGradient Scratch(Gradient.GradientType);
  Scratch.SideFlags = gsfCenterX | gsfCenterY;
  if (!ReadPrelude(Item, Scratch, ParseConicAnglePosition)) return false;
  TakePrelude(Gradient, Scratch);
  return true;
}

// --- colour stops ---

// How stops are placed: by length-percentage (linear, radial; any sign) or by angle-percentage
// (conic; a percentage of a full turn).
enum class TStopPlacement : uint8_t { spLength, spAngle };

struct TStopOffset {
  TBriselCssLength Length;
  float Degrees = 0;
};

bool ReadStopOffset(const TBriselCssToken* Token, TStopPlacement Placement, TStopOffset& Offset) {
  if (Placement == TStopPlacement::spAngle) return BriselParseAngle(Token, Offset.Degrees, true);
  return BriselParseCssLength(Token, Offset.Length, lenLength | lenPercentage, "");
}

// Appends a stop unless the gradient holds the most stops it may.
bool AppendStop(TBriselGradient& Gradient, std::unique_ptr<TBriselGradientColorStop> Stop) {
  if (Gradient.Stops.size() >= BriselGradientMaxStops) return false;
  Gradient.Stops.push_back(std::move(Stop));
  return true;
}

// A colour, optionally followed by one or two positions (two give two stops of that colour).
bool ParseColorStop(TBriselCssTokens Item, TBriselGradient& Gradient, TStopPlacement Placement) {
  TBriselWebColor Color;
  if (Item.empty() || Item.size() > 3 || !BriselParseCssColor(Item[0].get(), Color)) return false;
  if (Item.size() == 1) return AppendStop(Gradient, TBriselGradientColorStop::CreateWithColor(Color));
  TStopOffset Offsets[2];
  for (size_t I = 1; I < Item.size(); ++I)
    if (!ReadStopOffset(Item[I].get(), Placement, Offsets[I - 1])) return false;
  for (size_t I = 1; I < Item.size(); ++I) {
    const TStopOffset& O = Offsets[I - 1];
    if (!AppendStop(Gradient, Placement == TStopPlacement::spAngle
                                  ? TBriselGradientColorStop::CreateWithColorAngle(Color, O.Degrees)
                                  : TBriselGradientColorStop::CreateWithColorLength(Color, O.Length)))
      return false;
  }
  return true;
}

// A single position: the midpoint of the transition between its neighbours.
bool ParseColorHint(TBriselCssTokens Item, TBriselGradient& Gradient, TStopPlacement Placement) {
  TStopOffset O;
  if (Item.size() != 1 || !ReadStopOffset(Item[0].get(), Placement, O)) return false;
  return AppendStop(Gradient, Placement == TStopPlacement::spAngle ? TBriselGradientColorStop::CreateHintAngle(O.Degrees)
                                                                   : TBriselGradientColorStop::CreateHintLength(O.Length));
}

// At least two items, starting with a stop; a hint must stand between two stops.
bool ParseColorStopList(std::span<const TBriselCssTokens> Items, TBriselGradient& Gradient, TStopPlacement Placement) {
  if (Items.size() < 2 || !ParseColorStop(Items[0], Gradient, Placement)) return false;
  for (size_t I = 1; I < Items.size(); ++I) {
    if (ParseColorHint(Items[I], Gradient, Placement)) {
      ++I;
      if (I == Items.size()) return false;
    }
    if (!ParseColorStop(Items[I], Gradient, Placement)) return false;
  }
  return true;
}

bool ParseColorStopListLength(std::span<const TBriselCssTokens> Items, TBriselGradient& Gradient) {
  return ParseColorStopList(Items, Gradient, TStopPlacement::spLength);
}

bool ParseColorStopListAngle(std::span<const TBriselCssTokens> Items, TBriselGradient& Gradient) {
  return ParseColorStopList(Items, Gradient, TStopPlacement::spAngle);
}

}  // namespace

// --- TBriselGradientColorStop ---

std::unique_ptr<TBriselGradientColorStop> TBriselGradientColorStop::Create() {
  return std::make_unique<TBriselGradientColorStop>();
}

std::unique_ptr<TBriselGradientColorStop> TBriselGradientColorStop::CreateWithColor(const TBriselWebColor& Color) {
  auto Stop = Create();
  Stop->StopColor = Color;
  return Stop;
}

std::unique_ptr<TBriselGradientColorStop> TBriselGradientColorStop::CreateWithColorLength(
    const TBriselWebColor& Color, const TBriselCssLength& Length) {
  auto Stop = CreateWithColor(Color);
  Stop->Offset = Length;
  Stop->HasOffset = true;
  return Stop;
}

std::unique_ptr<TBriselGradientColorStop> TBriselGradientColorStop::CreateWithColorAngle(const TBriselWebColor& Color,
                                                                                         float Degrees) {
  auto Stop = CreateWithColor(Color);
  Stop->OffsetAngle = Degrees;
  Stop->HasOffsetAngle = true;
  return Stop;
}

std::unique_ptr<TBriselGradientColorStop> TBriselGradientColorStop::CreateHintLength(const TBriselCssLength& Length) {
  auto Stop = Create();
  Stop->IsHint = true;
  Stop->Offset = Length;
  Stop->HasOffset = true;
  return Stop;
}

std::unique_ptr<TBriselGradientColorStop> TBriselGradientColorStop::CreateHintAngle(float Degrees) {
  auto Stop = Create();
  Stop->IsHint = true;
  Stop->OffsetAngle = Degrees;
  Stop->HasOffsetAngle = true;
  return Stop;
}

// --- TBriselGradient, TBriselImage ---

bool TBriselGradient::IsLinear() const {
  return GradientType == bsid_linear_gradient || GradientType == bsid_repeating_linear_gradient;
}

bool TBriselGradient::IsRadial() const {
  return GradientType == bsid_radial_gradient || GradientType == bsid_repeating_radial_gradient;
}

bool TBriselGradient::IsConic() const {
  return GradientType == bsid_conic_gradient || GradientType == bsid_repeating_conic_gradient;
}

bool TBriselImage::IsEmpty() const {
  switch (ImageKind) {
    case imkUrl:
      return Url.empty();
    case imkGradient:
      return !Gradient || Gradient->IsEmpty();
    default:
      return true;
  }
}

// --- parsers ---

std::unique_ptr<TBriselImage> BriselParseBgImage(const TBriselCssToken* Token) {
  if (!Token) return nullptr;
  auto Image = std::make_unique<TBriselImage>();
  if (TokenIdent(Token) == "none") return Image;
  if (BriselParseUrl(Token, Image->Url)) {
    Image->ImageKind = imkUrl;
    return Image;
  }
  if (BriselParseGradient(Token, Image->Gradient)) {
    Image->ImageKind = imkGradient;
    return Image;
  }
  return nullptr;
}

bool BriselParseGradient(const TBriselCssToken* Token, std::unique_ptr<TBriselGradient>& Gradient) {
  Gradient.reset();
  // Looked up, never interned: any other function name is refused without growing the table.
  if (!Token || Token->Kind != cssTokFunctionValue) return false;
  const int32_t Type = BriselFindId(Token->Value);
  if (!IsGradientType(Type) || Token->Children.empty()) return false;

  auto Result = std::make_unique<TBriselGradient>(Type);
  if (Result->IsRadial() || Result->IsConic()) Result->SideFlags = gsfCenterX | gsfCenterY;
  const std::vector<TBriselCssTokens> Items = BriselCssParseCommaSeparatedList(Token->Children);
  // Every item adds at least one stop or hint, and at most one item is the prelude.
  if (Items.empty() || Items.size() > BriselGradientMaxStops + 1) return false;

  bool HasPrelude = false;
  if (Result->IsLinear()) HasPrelude = ParseLinearDirectionAndInterpolation(Items[0], *Result);
  else if (Result->IsRadial()) HasPrelude = ParseRadialShapeSizePositionInterpolation(Items[0], *Result);
  else HasPrelude = ParseConicAnglePositionInterpolation(Items[0], *Result);
  const std::span<const TBriselCssTokens> StopItems = std::span(Items).subspan(HasPrelude ? 1 : 0);
  const bool StopsRead =
      Result->IsConic() ? ParseColorStopListAngle(StopItems, *Result) : ParseColorStopListLength(StopItems, *Result);
  if (!StopsRead) return false;
  Gradient = std::move(Result);
  return true;
}
