/*
 * Turns an element's background properties into layers and draws them through the container.
 * ComputeBackground fills the parallel per-layer lists and the images; GetLayer then works out the
 * boxes and tile of one layer, and DrawLayer passes that result to the getter for the layer's type
 * and on to the container. Images take the indexes from 0 and the colour takes the index after the
 * last image. The gradient getters measure against the tile in Layer.OriginBox, so GetLayer has to
 * run before them. Their stops all go through PrepareColorPoints, which turns lengths and angles
 * into ordered fractions of the gradient.
 */
#include "brisel/source/htmlview/Brisel.Background.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/htmlview/Brisel.Container.h"
#include "brisel/source/htmlview/Brisel.CssCompute.h"
#include "brisel/source/htmlview/Brisel.CssProperties.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.Element.h"

namespace {

constexpr double DegToRad = std::numbers::pi / 180;

// Compares the four channels and leaves IsCurrentColor out.
bool SameRgba(TBriselWebColor A, TBriselWebColor B) { return A.R == B.R && A.G == B.G && A.B == B.B && A.A == B.A; }

// Item Index of a list that repeats when it is shorter than the layers; Fallback for an empty list.
template <typename T>
T ItemAt(const std::vector<T>& List, int32_t Index, const T& Fallback) {
  // Index must not be negative, as the cast would turn it into a huge number. With two items,
  // index 3 takes item 1.
  if (List.empty()) return Fallback;
  return List[static_cast<size_t>(Index) % List.size()];
}

uint8_t KeywordByte(int32_t Index) { return static_cast<uint8_t>(std::clamp(Index, 0, 255)); }

TBriselCssLength ZeroPercent() { return TBriselCssLength::Create(0, TBriselCssUnits::cssUnitsPercentage); }
// Predefined value 0 on both axes is the bgsAuto keyword that GetLayer tests for.
TBriselCssSize AutoSize() {
  return TBriselCssSize::Create(TBriselCssLength::PredefValue(0), TBriselCssLength::PredefValue(0));
}

// Keyword indexes of a background size's width: auto, cover, contain.
enum : int32_t { bgsAuto = 0, bgsCover = 1, bgsContain = 2 };
bool IsSizeKeyword(const TBriselCssLength& L, int32_t Keyword) { return L.IsPredefined() && L.Predef() == Keyword; }

// --- unit conversion ---

// The background's lengths convert like every other length of the element: against its own
// font, the root's font size and the viewport (the compute pass's conversion).
void ConvertGradientLengths(TBriselGradient& G, const TBriselFontMetrics& Metrics, const TComputeContext& Context) {
  CtxCvtUnits(G.PositionX, Metrics, Context);
  CtxCvtUnits(G.PositionY, Metrics, Context);
  CtxCvtUnits(G.RadiusX, Metrics, Context);
  CtxCvtUnits(G.RadiusY, Metrics, Context);
  // Stops placed by an angle have no length to convert, and empty entries are passed over.
  for (const auto& Stop : G.Stops)
    if (Stop && Stop->HasOffset) CtxCvtUnits(Stop->Offset, Metrics, Context);
}

template <typename T>
void LimitLayers(std::vector<T>& List) {
  // The images stop at the same cap, so a list cut here still has an item of its own for each
  // image index.
  if (List.size() > BriselBackgroundMaxLayers) List.resize(BriselBackgroundMaxLayers);
}

// PrepareColorPoints refuses a kind that is in neither this set nor the plain one below, and then
// no layer is made.
bool IsRepeatingGradient(int32_t Kind) {
  return Kind == bsid_repeating_linear_gradient || Kind == bsid_repeating_radial_gradient ||
         Kind == bsid_repeating_conic_gradient;
}
bool IsPlainGradient(int32_t Kind) {
  return Kind == bsid_linear_gradient || Kind == bsid_radial_gradient || Kind == bsid_conic_gradient;
}

float FiniteOr(float V, float Fallback) { return std::isfinite(V) ? V : Fallback; }

}  // namespace

// --- computation ---

void TBriselCssProperties::ComputeBackground(TBriselElement& Element, TBriselDocument* Document) {
  if (!Document) Document = Element.GetDocument();
  TBriselContainer* Container = Document ? Document->Container() : nullptr;
  // Inside the compute pass its context is reused; called on its own, the step builds one.
  TComputeContext LocalContext;
  // LocalContext is filled only when no compute pass is active; otherwise it stays unused.
  if (!ActiveContext) InitComputeContext(Element, LocalContext);
  const TComputeContext& Context = ActiveContext ? *ActiveContext : LocalContext;
  TBriselBackground& Bg = *Background;

  Bg.Color = Element.GetPropertyColor(bsid_background_color, false, TBriselWebColor::Transparent(),
                                      [](const TBriselCssProperties& P) { return P.Background->Color; });
  // Color and FontMetrics must already hold the element's computed values, because this step reads
  // both.
  if (Bg.Color.IsCurrentColor) Bg.Color = Color;

  CopyLengthVec(Element.GetPropertyLengthVector(bsid_background_position_x, nullptr), Bg.PositionsX);
  CopyLengthVec(Element.GetPropertyLengthVector(bsid_background_position_y, nullptr), Bg.PositionsY);
  CopySizeVec(Element.GetPropertySizeVector(bsid_background_size, nullptr), Bg.Sizes);
  CopyIntVec(Element.GetPropertyIntVector(bsid_background_attachment, nullptr), Bg.Attachments);
  CopyIntVec(Element.GetPropertyIntVector(bsid_background_repeat, nullptr), Bg.Repeats);
  CopyIntVec(Element.GetPropertyIntVector(bsid_background_clip, nullptr), Bg.Clips);
  CopyIntVec(Element.GetPropertyIntVector(bsid_background_origin, nullptr), Bg.Origins);
  // From here each list has at least one item, so the repeating lookup in GetLayer finds a value
  // for every layer. Clip starts at the border box but origin at the padding box.
  if (Bg.PositionsX.empty()) Bg.PositionsX.push_back(ZeroPercent());
  if (Bg.PositionsY.empty()) Bg.PositionsY.push_back(ZeroPercent());
  if (Bg.Sizes.empty()) Bg.Sizes.push_back(AutoSize());
  if (Bg.Attachments.empty()) Bg.Attachments.push_back(bgaScroll);
  if (Bg.Repeats.empty()) Bg.Repeats.push_back(bgrRepeat);
  if (Bg.Clips.empty()) Bg.Clips.push_back(bgbBorderBox);
  if (Bg.Origins.empty()) Bg.Origins.push_back(bgbPaddingBox);
  // Items past the last layer are never read: cutting the lists there changes nothing.
  LimitLayers(Bg.PositionsX);
  LimitLayers(Bg.PositionsY);
  LimitLayers(Bg.Sizes);
  LimitLayers(Bg.Attachments);
  LimitLayers(Bg.Repeats);
  LimitLayers(Bg.Clips);
  LimitLayers(Bg.Origins);
  // Conversion follows the cut, so no work goes into items that no layer can use.
  for (TBriselCssLength& X : Bg.PositionsX) CtxCvtUnits(X, FontMetrics, Context);
  for (TBriselCssLength& Y : Bg.PositionsY) CtxCvtUnits(Y, FontMetrics, Context);
  for (TBriselCssSize& S : Bg.Sizes) {
    CtxCvtUnits(S.Width, FontMetrics, Context);
    CtxCvtUnits(S.Height, FontMetrics, Context);
  }

  Bg.BaseUrl = Element.GetPropertyString(bsid_background_image_baseurl, false, "",
                                         [](const TBriselCssProperties& P) { return P.Background->BaseUrl; });

  // Cleared first, so computing the same element again replaces its images instead of adding to
  // them.
  Bg.Images.clear();
  if (const TBriselCssTokenList* Tokens = Element.GetPropertyTokenVector(bsid_background_image, nullptr)) {
    for (const auto& Token : *Tokens) {
      // The cap counts the images made, not the tokens read.
      if (Bg.Images.size() >= BriselBackgroundMaxLayers) break;
      if (std::unique_ptr<TBriselImage> Image = BriselParseBgImage(Token.get())) Bg.Images.push_back(std::move(Image));
    }
  }
  // An image is requested with the same Url and BaseUrl that GetLayer later uses to ask for its
  // size and DrawLayer to draw it. Without a container nothing is requested, but gradients still
  // convert.
  for (const auto& Image : Bg.Images) {
    if (Image->ImageKind == imkUrl && !Image->Url.empty()) {
      if (Container) Container->LoadImage(Image->Url, Bg.BaseUrl, true);
    } else if (Image->ImageKind == imkGradient && Image->Gradient) {
      ConvertGradientLengths(*Image->Gradient, FontMetrics, Context);
    }
  }
}

// --- layers ---

bool TBriselBackground::IsEmpty() const {
  // Alpha alone decides here, while GetLayersNumber compares all four channels with Transparent().
  if (Color.A != 0) return false;
  return std::all_of(Images.begin(), Images.end(), [](const auto& Image) { return Image->IsEmpty(); });
}

int32_t TBriselBackground::GetLayersNumber() const {
  // The colour counts as a layer unless it equals Transparent(), so without images and colour the
  // count is 0.
  return static_cast<int32_t>(Images.size()) + (SameRgba(Color, TBriselWebColor::Transparent()) ? 0 : 1);
}

TBriselBackgroundLayerType TBriselBackground::GetLayerType(int32_t Index) const {
  using enum TBriselBackgroundLayerType;
  const int32_t ImageCount = static_cast<int32_t>(Images.size());
  // Answers bltColor for a transparent colour too; callers that need to know whether the layer
  // exists compare with GetLayersNumber first.
  if (Index == ImageCount) return bltColor;
  if (Index < 0 || Index > ImageCount) return bltNone;
  const TBriselImage& Image = *Images[static_cast<size_t>(Index)];
  if (Image.ImageKind == imkUrl) return bltImage;
  // A gradient image without gradient data gives bltNone, which lets the gradient getters
  // dereference Gradient once the type has matched.
  if (Image.ImageKind != imkGradient || !Image.Gradient) return bltNone;
  if (Image.Gradient->IsLinear()) return bltLinearGradient;
  if (Image.Gradient->IsRadial()) return bltRadialGradient;
  if (Image.Gradient->IsConic()) return bltConicGradient;
  return bltNone;
}

std::unique_ptr<TBriselBackgroundImage> TBriselBackground::GetImageLayer(int32_t Index) const {
  if (Index < 0 || Index >= static_cast<int32_t>(Images.size())) return nullptr;
  const TBriselImage& Image = *Images[static_cast<size_t>(Index)];
  if (Image.ImageKind != imkUrl) return nullptr;
  auto Layer = std::make_unique<TBriselBackgroundImage>();
  Layer->Url = Image.Url;
  Layer->BaseUrl = BaseUrl;
  return Layer;
}

std::unique_ptr<TBriselBackgroundColor> TBriselBackground::GetColorLayer(int32_t Index) const {
  // The colour has exactly one valid index, the one after the last image; the caller owns the
  // returned object.
  if (Index != static_cast<int32_t>(Images.size())) return nullptr;
  auto Layer = std::make_unique<TBriselBackgroundColor>();
  Layer->Color = Color;
  return Layer;
}

bool TBriselBackground::GetLayer(int32_t Index, const TBriselElement& Element, const TBriselMargins& Padding,
                                 const TBriselMargins& Borders, TBriselBackgroundLayer& Layer,
                                 const TBriselPosition* Viewport, const TBriselPosition& ContentBox) const {
  // Reset before the range test, so a false return leaves no values from an earlier layer.
  Layer.Init();
  if (Index < 0 || Index >= GetLayersNumber()) return false;
  // The boxes grow outwards from the content box: padding gives the padding box, then borders give
  // the border box.
  TBriselPosition PaddingBox = ContentBox;
  PaddingBox.AddMargins(Padding);
  TBriselPosition BorderBox = PaddingBox;
  BorderBox.AddMargins(Borders);
  Layer.BorderBox = BorderBox;
  Layer.BorderRadius = Element.Css().Borders.Radius.CalcPercents(BorderBox.Width, BorderBox.Height);
  Layer.IsRoot = Element.IsRoot();
  // Any other keyword falls back to the padding box, which suits origins. Clips need the border
  // box as their fallback, hence the second lambda.
  auto BoxFor = [&](int32_t Keyword) -> const TBriselPosition& {
    switch (Keyword) {
      case bgbBorderBox: return BorderBox;
      case bgbContentBox: return ContentBox;
      default: return PaddingBox;
    }
  };
  auto ClipBoxFor = [&](int32_t Keyword) -> const TBriselPosition& {
    return Keyword == bgbPaddingBox || Keyword == bgbContentBox ? BoxFor(Keyword) : BorderBox;
  };

  const int32_t ImageCount = static_cast<int32_t>(Images.size());
  if (Index == ImageCount) {
    // The colour paints under the last image and is clipped like it.
    int32_t Clip = bgbBorderBox;
    // Index - 1 is the last image. With three images and two clips the colour has index 3, looks
    // up item 2 and so takes the first clip, as image 2 does.
    if (!Clips.empty()) Clip = ImageCount > 0 ? ItemAt(Clips, Index - 1, 0) : Clips.front();
    // OriginBox keeps its initial value for the colour, which is why DrawLayer does not ask for a
    // tile there.
    Layer.ClipBox = ClipBoxFor(Clip);
    return true;
  }

  Layer.Attachment = KeywordByte(ItemAt(Attachments, Index, 0));
  Layer.Repeat = KeywordByte(ItemAt(Repeats, Index, 0));
  const int32_t Clip = ItemAt(Clips, Index, 0);
  const int32_t Origin = ItemAt(Origins, Index, 1);
  TBriselCssSize Size = ItemAt(Sizes, Index, AutoSize());
  const TBriselCssLength X = ItemAt(PositionsX, Index, ZeroPercent());
  const TBriselCssLength Y = ItemAt(PositionsY, Index, ZeroPercent());
  TBriselPosition Area = BoxFor(Origin);
  // On the root, a fixed layer is placed against the viewport when one is given. The clip box
  // below still comes from the element's own boxes.
  if (Layer.IsRoot && Layer.Attachment == bgaFixed && Viewport) Area = *Viewport;
  Layer.OriginBox = Area;
  Layer.ClipBox = ClipBoxFor(Clip);

  const TBriselBackgroundLayerType Type = GetLayerType(Index);
  // The whole area is the starting size. It stands for an image whose natural size is unknown, and
  // for each gradient axis without an explicit size.
  float W = Area.Width, H = Area.Height;
  if (Type == TBriselBackgroundLayerType::bltImage) {
    const TBriselImage& Image = *Images[static_cast<size_t>(Index)];
    TBriselSize Natural;
    bool HasRatio = false;
    float Ratio = 0;
    const TBriselDocument* Document = Element.GetDocument();
    if (TBriselContainer* Container = Document ? Document->Container() : nullptr)
      Container->GetImageInfo(Image.Url, BaseUrl, Natural, HasRatio, Ratio);
    // An image with only a ratio (a scalable image) fits the area like contain.
    if (HasRatio && Ratio > 0 && IsSizeKeyword(Size.Width, bgsAuto) && IsSizeKeyword(Size.Height, bgsAuto)) {
      // Size is a local copy, so the stored list stays as it was. A natural size of Ratio × 1
      // makes Rw equal Ratio: ratio 2 in a 300 × 200 area gives a 300 × 150 tile.
      Size.Width = TBriselCssLength::PredefValue(bgsContain);
      Natural = TBriselSize::Create(Ratio, 1);
    }
    if (Natural.Width > 0 && Natural.Height > 0) {
      const float Rw = Natural.Width / Natural.Height;
      const float Rh = Natural.Height / Natural.Width;
      // Cover fills both axes and lets one overflow: a 200 × 100 image in a 300 × 300 area has Rh
      // 0.5, and 300 > 150, so the tile is 600 × 300.
      if (IsSizeKeyword(Size.Width, bgsCover)) {
        if (Area.Height > Rh * Area.Width) {
          H = Area.Height;
          W = Rw * H;
        } else {
          W = Area.Width;
          H = Rh * W;
        }
      } else if (IsSizeKeyword(Size.Width, bgsContain)) {
        // Contain keeps both axes inside the area: the same 200 × 100 image in 300 × 300 becomes
        // 300 × 150.
        if (Area.Height >= Rh * Area.Width) {
          W = Area.Width;
          H = Rh * W;
        } else {
          H = Area.Height;
          W = Rw * H;
        }
      } else if (Size.Width.IsPredefined()) {
        // With an automatic width, a given height sets the width through the ratio; with both
        // automatic the natural size is used.
        if (!Size.Height.IsPredefined()) {
          H = Size.Height.CalcPercent(Area.Height);
          W = Rw * H;
        } else {
          W = Natural.Width;
          H = Natural.Height;
        }
      } else {
        W = Size.Width.CalcPercent(Area.Width);
        // An automatic height follows the width just computed, which keeps the image's ratio.
        H = Size.Height.IsPredefined() ? Rh * W : Size.Height.CalcPercent(Area.Height);
      }
    }
  } else if (Type != TBriselBackgroundLayerType::bltNone) {
    // A gradient has no natural size or ratio, so cover and contain act like auto and leave the
    // axis at the full area.
    if (!Size.Width.IsPredefined()) W = Size.Width.CalcPercent(Area.Width);
    if (!Size.Height.IsPredefined()) H = Size.Height.CalcPercent(Area.Height);
  } else {
    // Nothing will be drawn, but the layer exists: the boxes are set and OriginBox stays the whole
    // area.
    return true;
  }
  W = SanitizePixels(W);
  H = SanitizePixels(H);
  // A percentage applies to the space left over, so it needs the final tile size: 50% of a 300 px
  // area with a 100 px tile shifts by 100. A 600 px tile gives a negative space and shifts by
  // -150, which centres it.
  Layer.OriginBox = TBriselPosition::Create(Area.X + X.CalcPercent(Area.Width - W),
                                            Area.Y + Y.CalcPercent(Area.Height - H), W, H);
  return true;
}

std::unique_ptr<TBriselLinearGradientLayer> TBriselBackground::GetLinearGradientLayer(
    int32_t Index, const TBriselBackgroundLayer& Layer, TBriselWebColor CurrentColor) const {
  if (GetLayerType(Index) != TBriselBackgroundLayerType::bltLinearGradient) return nullptr;
  const TBriselGradient& G = *Images[static_cast<size_t>(Index)]->Gradient;
  const TBriselPosition& Tile = Layer.OriginBox;
  float Angle = G.Angle;
  // The angle depends on the tile's shape, so it can only be found here. Top right of a 200 × 100
  // tile gives 90 - atan2(200, 100) = 26.57 degrees, which puts the other two corners on the
  // halfway colour. Top left gives -26.57, which EndPointsFromAngle brings into range.
  if (G.SideFlags != 0) {
    // A "to" corner: the angle that points into that corner of this tile.
    const double W = (G.SideFlags & gsfBottom) ? -Tile.Width : Tile.Width;
    const double H = (G.SideFlags & gsfLeft) ? -Tile.Height : Tile.Height;
    Angle = static_cast<float>(90 - std::atan2(W, H) / DegToRad);
  }
  TBriselPointF Start, End;
  EndPointsFromAngle(Angle, TBriselSize::Create(Tile.Width, Tile.Height), Start, End);
  auto Result = std::make_unique<TBriselLinearGradientLayer>();
  // The end points are relative to the tile's corner and move to the coordinates of the tile here.
  Result->X1 = Start.X + Tile.X;
  Result->Y1 = Start.Y + Tile.Y;
  Result->X2 = End.X + Tile.X;
  Result->Y2 = End.Y + Tile.Y;
  Result->ColorSpace = G.ColorSpace;
  Result->HueMethod = G.HueMethod;
  // Stop lengths are measured along the gradient line, so its own length is the total.
  if (!PrepareColorPoints(*Result, G.GradientType, G.Stops, CurrentColor, BriselBgDistance(Start, End)))
    return nullptr;
  return Result;
}

std::unique_ptr<TBriselRadialGradientLayer> TBriselBackground::GetRadialGradientLayer(
    int32_t Index, const TBriselBackgroundLayer& Layer, TBriselWebColor CurrentColor) const {
  if (GetLayerType(Index) != TBriselBackgroundLayerType::bltRadialGradient) return nullptr;
  const TBriselGradient& G = *Images[static_cast<size_t>(Index)]->Gradient;
  const TBriselPosition& Tile = Layer.OriginBox;
  const TBriselPointF Centre = MapGradientPosition(G, Tile);
  // Distances are absolute, so a centre outside the tile still gives usable radii.
  const float Dl = std::fabs(Centre.X - Tile.X), Dr = std::fabs(Tile.Right() - Centre.X);
  const float Dt = std::fabs(Centre.Y - Tile.Y), Db = std::fabs(Tile.Bottom() - Centre.Y);
  const bool Circle = G.Shape == grsCircle;
  float Rx = 0, Ry = 0;
  // A circle takes one distance out of all four sides; an ellipse takes each axis by itself.
  switch (G.SizeKind) {
    case grzClosestSide:
      Rx = Circle ? std::min({Dl, Dr, Dt, Db}) : std::min(Dl, Dr);
      Ry = Circle ? Rx : std::min(Dt, Db);
      break;
    case grzFarthestSide:
      Rx = Circle ? std::max({Dl, Dr, Dt, Db}) : std::max(Dl, Dr);
      Ry = Circle ? Rx : std::max(Dt, Db);
      break;
    case grzClosestCorner:
    case grzFarthestCorner: {
      const bool Farthest = G.SizeKind == grzFarthestCorner;
      const TBriselPointF Corner = BriselBgFindCorner(Centre, Tile, Farthest);
      if (Circle) {
        // Corner is already an offset from the centre, so its distance from the origin is the
        // radius.
        Rx = Ry = BriselBgDistance(TBriselPointF{}, Corner);
      } else {
        // The ellipse passes through the corner with the proportions of the matching side-based
        // ellipse. Centred in a 200 × 100 tile, the ratio is 100 / 50 = 2 and the radii come out
        // as 141.42 and 70.71.
        const float Ratio = Farthest ? SafeAspectRatio(std::max(Dl, Dr), std::max(Dt, Db))
                                     : SafeAspectRatio(std::min(Dl, Dr), std::min(Dt, Db));
        const TBriselPointF Radii = BriselBgCalcEllipseRadius(Corner, Ratio);
        Rx = Radii.X;
        Ry = Radii.Y;
      }
      break;
    }
    default:  // explicit radii, read below
      break;
  }
  // An explicit radius replaces the one from the size keyword. When only the horizontal one is
  // given, the vertical one copies it, which makes a circle.
  if (!G.RadiusX.IsPredefined()) Rx = G.RadiusX.CalcPercent(Tile.Width);
  if (!G.RadiusY.IsPredefined())
    Ry = G.RadiusY.CalcPercent(Tile.Height);
  else if (!G.RadiusX.IsPredefined())
    Ry = Rx;
  // NaN counts as too small as well.
  if (!(Rx > 0.01f)) Rx = 0.01f;
  if (!(Ry > 0.01f)) Ry = 0.01f;
  auto Result = std::make_unique<TBriselRadialGradientLayer>();
  Result->CenterX = Centre.X;
  Result->CenterY = Centre.Y;
  Result->RadiusX = Rx;
  Result->RadiusY = Ry;
  Result->ColorSpace = G.ColorSpace;
  Result->HueMethod = G.HueMethod;
  // Stop lengths are measured along the horizontal radius, after its lower bound has been applied.
  if (!PrepareColorPoints(*Result, G.GradientType, G.Stops, CurrentColor, Rx)) return nullptr;
  return Result;
}

std::unique_ptr<TBriselConicGradientLayer> TBriselBackground::GetConicGradientLayer(
    int32_t Index, const TBriselBackgroundLayer& Layer, TBriselWebColor CurrentColor) const {
  if (GetLayerType(Index) != TBriselBackgroundLayerType::bltConicGradient) return nullptr;
  const TBriselGradient& G = *Images[static_cast<size_t>(Index)]->Gradient;
  const TBriselPosition& Tile = Layer.OriginBox;
  const TBriselPointF Centre = MapGradientPosition(G, Tile);
  auto Result = std::make_unique<TBriselConicGradientLayer>();
  Result->CenterX = Centre.X;
  Result->CenterY = Centre.Y;
  Result->StartAngle = G.FromAngle;
  // The farthest corner gives a radius that reaches every point of the tile.
  const TBriselPointF Corner = BriselBgFindCorner(Centre, Tile, true);
  Result->Radius = BriselBgDistance(TBriselPointF{}, Corner);
  Result->ColorSpace = G.ColorSpace;
  Result->HueMethod = G.HueMethod;
  // Length 0 because the stops of a conic gradient are turns, not distances; RepeatColorPoints
  // puts in a length of its own.
  if (!PrepareColorPoints(*Result, G.GradientType, G.Stops, CurrentColor, 0)) return nullptr;
  return Result;
}

void TBriselBackground::DrawLayer(uint64_t Surface, int32_t Index, const TBriselBackgroundLayer& Layer,
                                  TBriselContainer* Container, TBriselWebColor CurrentColor) const {
  // Past the layers the colour index would still name a transparent colour layer.
  if (!Container || Index < 0 || Index >= GetLayersNumber()) return;
  // An empty tile has nothing to repeat. The colour skips this test because it fills its clip box
  // without a tile.
  const bool HasTile = Layer.OriginBox.Width > 0 && Layer.OriginBox.Height > 0;
  switch (GetLayerType(Index)) {
    case TBriselBackgroundLayerType::bltColor:
      // The getters return null when there is nothing to draw, such as a gradient without any
      // colour stop.
      if (const auto Fill = GetColorLayer(Index)) Container->DrawSolidFill(Surface, Layer, Fill->Color);
      break;
    case TBriselBackgroundLayerType::bltImage:
      if (!HasTile) break;
      if (const auto Image = GetImageLayer(Index))
        Container->DrawImage(Surface, Layer, Image->Url, Image->BaseUrl, 0, 0);
      break;
    case TBriselBackgroundLayerType::bltLinearGradient:
      if (!HasTile) break;
      if (const auto G = GetLinearGradientLayer(Index, Layer, CurrentColor))
        Container->DrawLinearGradient(Surface, Layer, *G);
      break;
    case TBriselBackgroundLayerType::bltRadialGradient:
      if (!HasTile) break;
      if (const auto G = GetRadialGradientLayer(Index, Layer, CurrentColor))
        Container->DrawRadialGradient(Surface, Layer, *G);
      break;
    case TBriselBackgroundLayerType::bltConicGradient:
      if (!HasTile) break;
      if (const auto G = GetConicGradientLayer(Index, Layer, CurrentColor))
        Container->DrawConicGradient(Surface, Layer, *G);
      break;
    case TBriselBackgroundLayerType::bltNone:
      break;
  }
}

// --- gradient layout helpers ---

float NormalizeLength(const TBriselCssLength& Length, float Total) {
  // Gives a length as a fraction of Total, with zero guarded so that no division by it happens.
  if (Length.IsMath()) return Total == 0 ? 0 : Length.CalcPercent(Total) / Total;
  // The fixed and percentage parts add up: 20 px + 10% of 200 gives 0.1 + 0.1 = 0.2.
  if (Length.IsCalc()) return Total == 0 ? 0 : Length.Val() / Total + Length.CalcPercentCoeff() / 100;
  if (Length.Units() == TBriselCssUnits::cssUnitsPercentage) return Length.Val() / 100;
  // With no total the plain number passes through undivided.
  return Total == 0 ? Length.Val() : Length.Val() / Total;
}

bool PrepareColorPoints(TBriselGradientBase& Layer, int32_t Kind,
                        const std::vector<std::unique_ptr<TBriselGradientColorStop>>& Stops,
                        TBriselWebColor CurrentColor, float Length) {
  const bool Repeating = IsRepeatingGradient(Kind);
  // False, here or for a list without colours, tells the caller to drop the whole layer.
  if (!Repeating && !IsPlainGradient(Kind)) return false;
  std::vector<TBriselColorPoint>& Points = Layer.ColorPoints;
  Points.clear();
  // Runs parallel to Points, so both must grow together until the positions are settled. The end
  // points added later have no entry, and nothing reads it after that.
  std::vector<bool> Positioned;
  bool HasTransparency = false;
  // A length offset wins over an angle; an angle counts as a share of a full turn, so 90 becomes
  // 0.25.
  auto PositionOf = [Length](const TBriselGradientColorStop& Stop) {
    return Stop.HasOffset ? NormalizeLength(Stop.Offset, Length) : Stop.OffsetAngle / 360;
  };
  for (const auto& Stop : Stops) {
    if (!Stop) continue;
    if (!Stop->IsHint) {
      const TBriselWebColor C = Stop->StopColor.IsCurrentColor ? CurrentColor : Stop->StopColor;
      if (C.A == 0) HasTransparency = true;
      TBriselColorPoint Point = TBriselColorPoint::Create(0, C);
      const bool HasPosition = Stop->HasOffset || Stop->HasOffsetAngle;
      if (HasPosition) Point.Offset = FiniteOr(PositionOf(*Stop), 0);
      Points.push_back(Point);
      Positioned.push_back(HasPosition);
    } else if (!Points.empty()) {
      // A hint is stored on the colour before it. One ahead of the first colour is dropped, and of
      // two in a row the later one wins.
      Points.back().Hint = PositionOf(*Stop);
      Points.back().HintSet = std::isfinite(Points.back().Hint);
    }
  }
  if (Points.empty()) return false;

  // An unpositioned first stop already has offset 0. With a single stop this also settles the last
  // one, which then stays at 0 instead of moving to 1.
  Positioned.front() = true;
  if (!Positioned.back()) {
    Points.back().Offset = 1;
    Positioned.back() = true;
  }
  // Positions never go back.
  float Largest = Points.front().Offset;
  // Has to run before the even spacing, which needs ordered neighbours: 0.2, 0.6, 0.4 becomes 0.2,
  // 0.6, 0.6. The 1 given to an unpositioned last stop is raised too if an earlier stop lies
  // beyond it.
  for (size_t I = 1; I < Points.size(); ++I) {
    if (!Positioned[I]) continue;
    if (Points[I].Offset < Largest)
      Points[I].Offset = Largest;
    else
      Largest = Points[I].Offset;
  }
  // Unpositioned stops share the space between their positioned neighbours evenly.
  size_t Previous = 0;
  for (size_t I = 1; I < Points.size(); ++I) {
    if (!Positioned[I]) continue;
    // Run counts the unpositioned stops between two positioned ones: 0, ?, ?, 0.9 has Run 2 and
    // Step 0.3, giving 0.3 and 0.6.
    const size_t Run = I - Previous - 1;
    if (Run > 0) {
      const float From = Points[Previous].Offset;
      const float Step = (Points[I].Offset - From) / static_cast<float>(Run + 1);
      for (size_t K = 1; K <= Run; ++K) Points[Previous + K].Offset = From + Step * static_cast<float>(K);
    }
    Previous = I;
  }
  for (size_t I = 0; I < Points.size(); ++I) {
    TBriselColorPoint& P = Points[I];
    if (!P.HintSet) continue;
    // Hints wait until all offsets are final. One on the last colour has no following colour to
    // lead to and is removed.
    if (I + 1 == Points.size()) {
      P.HintSet = false;
      P.Hint = 0;
    } else {
      // Keeps the hint between its two colours, even where the ordering above has moved them.
      P.Hint = std::max(P.Offset, std::min(P.Hint, Points[I + 1].Offset));
    }
  }
  // The end colours are extended to cover 0 to 1. Offsets outside that range stay, since they
  // still shape the blend inside it.
  if (!Repeating) {
    if (Points.front().Offset > 0)
      Points.insert(Points.begin(), TBriselColorPoint::Create(0, Points.front().Color));
    if (Points.back().Offset < 1) Points.push_back(TBriselColorPoint::Create(1, Points.back().Color));
  }
  // Comes before the repetition, so that the copies carry its result.
  if (HasTransparency) Layer.ColorPointsTransparentFix();
  if (Repeating) RepeatColorPoints(Points, Length);
  Layer.Repeating = Repeating;
  return true;
}

void RepeatColorPoints(std::vector<TBriselColorPoint>& Points, float Length) {
  if (Points.empty()) return;
  const float First = Points.front().Offset;
  const float Last = Points.back().Offset;
  const float Period = Last - First;
  // A conic gradient has no length: a full turn of a 1000 px radius stands in for it.
  if (!(Length > 0)) Length = 6283;
  // A period of zero ends here as well, which keeps the divisions by Period below valid.
  if (static_cast<double>(Length) * Period < 0.01 || std::isinf(Period)) {
    // Too fine to show its stripes: one colour, the average over a period.
    const TBriselWebColor Average = AverageRepeatColor(Points, Period);
    Points = {TBriselColorPoint::Create(0, Average), TBriselColorPoint::Create(1, Average)};
    return;
  }
  // One period already spans the gradient, so no copies are needed.
  if (First <= 0 && Last >= 1) return;
  // Start and Stop number the first and last copy, with 0 as the original. Offsets 0.2 to 0.5 have
  // a period of 0.3, so Start is -1 and Stop is 2: four copies that reach from -0.1 to 1.1.
  const double Start = std::floor(-static_cast<double>(First) / Period);
  const double Stop = std::ceil((1 - static_cast<double>(Last)) / Period);
  // Limits the total number of points but leaves at least one copy. Under the limit, copies are
  // made from Start upwards, so the high end is the one cut short.
  const double MostCopies = std::max<double>(1, static_cast<double>(BriselBackgroundMaxColorPoints / Points.size()));
  const size_t Copies = static_cast<size_t>(std::clamp(Stop - Start + 1, 1.0, MostCopies));
  std::vector<TBriselColorPoint> Result;
  Result.reserve(Copies * Points.size());
  for (size_t J = 0; J < Copies; ++J) {
    // Worked out afresh from the copy number, so rounding errors do not add up from copy to copy.
    const float Shift = static_cast<float>((static_cast<double>(J) + Start) * Period);
    // Each point is taken by value: the original must stay unshifted for the next copy.
    for (TBriselColorPoint P : Points) {
      P.Offset += Shift;
      if (P.HintSet) P.Hint += Shift;
      Result.push_back(P);
    }
  }
  Points = std::move(Result);
}

TBriselWebColor AverageRepeatColor(const std::vector<TBriselColorPoint>& Points, float Period) {
  if (Points.empty()) return TBriselWebColor::Transparent();
  if (Points.size() == 1) return Points.front().Color;
  const bool UsablePeriod = Period > 0 && std::isfinite(Period);
  double Weight = 0, R = 0, G = 0, B = 0;
  for (size_t K = 0; K + 1 < Points.size(); ++K) {
    // Each segment weighs as much as its share of the period. Without a usable period all segments
    // weigh the same.
    const double A = UsablePeriod ? (static_cast<double>(Points[K + 1].Offset) - Points[K].Offset) / Period
                                  : 1.0 / static_cast<double>(Points.size() - 1);
    for (const TBriselColorPoint* End : {&Points[K], &Points[K + 1]}) {
      // Half of a segment's weight goes to each end, scaled by alpha so that transparent colours
      // do not tint the result. Opaque red to opaque blue gives 127.5 for both channels, rounded
      // to 128, with alpha 255.
      const double C = A * End->Color.A / 255 * 0.5;
      Weight += C;
      R += C * End->Color.R;
      G += C * End->Color.G;
      B += C * End->Color.B;
    }
  }
  // All colours are fully transparent: there is no weight to divide by.
  if (!(Weight > 0)) return TBriselWebColor::Transparent();
  auto Channel = [](double V) { return static_cast<uint8_t>(std::clamp(std::nearbyint(V), 0.0, 255.0)); };
  // Dividing by Weight undoes the alpha scaling of the channels; Weight itself is the average
  // alpha from 0 to 1.
  return TBriselWebColor::Create(Channel(R / Weight), Channel(G / Weight), Channel(B / Weight), Channel(Weight * 255));
}

float SafeAspectRatio(float A, float B) {
  // A side of almost nothing, or NaN, counts as square, which avoids a zero or unbounded ratio.
  if (!(A > 0.01f) || !(B > 0.01f)) return 1;
  return A / B;
}

void EndPointsFromAngle(float Angle, TBriselSize Size, TBriselPointF& Start, TBriselPointF& End) {
  const float W = Size.Width, H = Size.Height;
  // fmod is exact, so a huge angle still lands in 0 .. 360.
  float A = static_cast<float>(std::fmod(static_cast<double>(FiniteOr(Angle, 180)), 360.0));
  // -90 becomes 270. A tiny negative angle can round up to exactly 360 when the turn is added,
  // which the next line folds back to 0.
  if (A < 0) A += 360;
  if (!(A < 360)) A = 0;
  // The four straight directions are handled apart because the slope, or the slope of its
  // perpendicular, is unbounded there. The line may run along an edge, as the colour does not
  // change across it.
  if (A == 0) {
    Start = {0, H};
    End = {0, 0};
  } else if (A == 90) {
    Start = {0, 0};
    End = {W, 0};
  } else if (A == 180) {
    Start = {0, 0};
    End = {0, H};
  } else if (A == 270) {
    Start = {W, 0};
    End = {0, 0};
  } else {
    // The gradient line runs through the centre at the angle; its ends are where the
    // perpendiculars through the two corners it points between meet it (y up, centre origin).
    const double T = std::tan((90 - static_cast<double>(A)) * DegToRad);
    const double Cx = A < 180 ? W / 2.0 : -W / 2.0;
    const double Cy = (A < 90 || A >= 270) ? H / 2.0 : -H / 2.0;
    const double S = -1 / T;
    const double B = Cy - S * Cx;
    const float Ex = static_cast<float>(B / (T - S));
    const float Ey = static_cast<float>(B + S * Ex);
    Start = {W / 2 - Ex, H / 2 + Ey};
    End = {W / 2 + Ex, H / 2 - Ey};
  }
}

float BriselBgDistance(TBriselPointF P, TBriselPointF Q) {
  // The wider type keeps the squares of large differences from overflowing.
  const long double Dx = static_cast<long double>(Q.X) - P.X;
  const long double Dy = static_cast<long double>(Q.Y) - P.Y;
  return static_cast<float>(std::sqrt(Dx * Dx + Dy * Dy));
}

TBriselPointF BriselBgCalcEllipseRadius(TBriselPointF P, float Ratio) {
  // The ratio is a divisor below, so zero must not reach it; both radii are then 0.
  if (!std::isfinite(Ratio) || Ratio == 0) return {0, 0};
  // Solves x²/Rx² + y²/Ry² = 1 for the point P with Rx = Ratio × Ry.
  const double Rx = std::sqrt(static_cast<double>(Ratio) * Ratio * P.Y * P.Y + static_cast<double>(P.X) * P.X);
  return {static_cast<float>(Rx), static_cast<float>(Rx / Ratio)};
}

TBriselPointF BriselBgFindCorner(TBriselPointF Centre, const TBriselPosition& Tile, bool Farthest) {
  const TBriselPointF Corners[4] = {
      {Tile.X, Tile.Y}, {Tile.Right(), Tile.Y}, {Tile.Right(), Tile.Bottom()}, {Tile.X, Tile.Bottom()}};
  TBriselPointF Best = Corners[0];
  float BestDistance = BriselBgDistance(Centre, Best);
  for (size_t I = 1; I < 4; ++I) {
    const float D = BriselBgDistance(Centre, Corners[I]);
    // Strict comparison keeps the earlier corner on a tie, so a centred point gives the top left
    // one.
    if (Farthest ? D > BestDistance : D < BestDistance) {
      Best = Corners[I];
      BestDistance = D;
    }
  }
  // The result is an offset from the centre, not a position, and may be negative. Its users here
  // square it, so the sign does not matter.
  return {Best.X - Centre.X, Best.Y - Centre.Y};
}

TBriselPointF MapGradientPosition(const TBriselGradient& Gradient, const TBriselPosition& Tile) {
  // Each axis is decided on its own and the first matching flag wins; without a flag the axis
  // stays centred. Lengths count from the tile's left or top edge against its full size: 25% of a
  // 200 px tile at X = 10 gives 60.
  const uint32_t F = Gradient.SideFlags;
  float Cx = Tile.X + Tile.Width * 0.5f;
  if (F & gsfLeft)
    Cx = Tile.X;
  else if (F & gsfRight)
    Cx = Tile.Right();
  else if (F & gsfCenterX)
    Cx = Tile.X + Tile.Width * 0.5f;
  else if (F & gsfPositionX)
    Cx = Tile.X + Gradient.PositionX.CalcPercent(Tile.Width);
  float Cy = Tile.Y + Tile.Height * 0.5f;
  if (F & gsfTop)
    Cy = Tile.Y;
  else if (F & gsfBottom)
    Cy = Tile.Bottom();
  else if (F & gsfCenterY)
    Cy = Tile.Y + Tile.Height * 0.5f;
  else if (F & gsfPositionY)
    Cy = Tile.Y + Gradient.PositionY.CalcPercent(Tile.Height);
  return {Cx, Cy};
}
