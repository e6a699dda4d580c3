/*
 * Draws a canvas's shapes, text, images, gradients and CSS borders on a TGraphicsContext. FContext
 * points at the current target, and drawing calls test it for null before they use it. BeginPaint
 * and BeginOffscreen set the target outright, while BeginTileRender and BeginSurfaceDraw push the
 * outer target on FRedirects, so these two must be ended innermost first. SaveState levels count
 * the context saves made within them, and FFloor keeps a redirected drawing from closing the
 * levels of the outer one. Font and image handles are heap pointers cast to integers, owned by
 * whoever holds the handle until it is deleted or freed.
 */
#include "brisel/source/common/Brisel.Canvas.CG.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "brisel/source/common/Brisel.SvgRenderer.Canvas.h"
#include "brisel/source/common/Brisel.Utils.h"
#include "platform/graphics/Graphics.Context.h"
#include "platform/images/Images.Still.h"
#include "platform/text/Text.Font.h"

namespace {

constexpr double Pi = std::numbers::pi;
// Masks nested deeper than this draw unmasked.
constexpr size_t MaxAppliedMaskDepth = 16;

// The object behind a font handle.
struct TBriselCGFont {
  std::unique_ptr<TTextFont> Font;  // null when no font could be made
  // Filled in even when Font is null, from estimates based on the requested size, so text can
  // still be measured and laid out without a font.
  TBriselFontMetrics Metrics;
  int32_t DecorationLine = 0;
};

// What an SVG image's rendering depends on besides the document: the device scale, the offset
// within a device pixel, the rectangle, and what the host can change through the renderer
// (the current colour and the base folder; a new document gets a new root).
struct TSvgRasterKey {
  // FracX and FracY are the part of the device position below one whole pixel: at scale 2 an image
  // at x = 10.25 lands on device pixel 20.5, so FracX is 0.5. Moving the image by whole device
  // pixels leaves the key unchanged and the rendering is used again.
  double ScaleX = 0, ScaleY = 0, FracX = 0, FracY = 0;
  float Width = 0, Height = 0;
  // Compared as an address only, to notice that the renderer holds another document tree.
  const void* Root = nullptr;
  TBriselWebColor Color;
  std::string BaseFolder;
  // Floating-point members are compared exactly. A NaN would make a key differ from itself and
  // force a new rendering at each paint, but DrawSvgFromRaster turns NaN geometry away before it
  // builds a key.
  bool operator==(const TSvgRasterKey&) const = default;
};

// The object behind an image handle.
struct TBriselCGImage {
  // Null for an SVG image. The loaders set either Bitmap or Svg, so code that needs pixels tests
  // Bitmap and code that needs the document tests Svg.
  std::shared_ptr<TGraphicsBitmap> Bitmap;
  std::unique_ptr<TBriselSvgCanvasRenderer> Svg;  // an SVG image, drawn at its size when painted
  // For an SVG image the document's size rounded up to whole pixels, at least 1.
  int32_t Width = 0;
  int32_t Height = 0;
  // Set by LoadSVGFromData when the document reports a positive ratio; images made from pixels or
  // tiles leave it false.
  bool HasAspectRatio = false;
  float AspectRatio = 0;
  // An SVG image's last rendering in device pixels, and what it was made for.
  std::unique_ptr<TBriselCGImage> Raster;
  // Means something only while Raster is set. DrawSvgFromRaster therefore stores it last, after
  // the new rendering is in place.
  TSvgRasterKey RasterKey;
};

// A handle of 0 becomes a null pointer, which callers test for. A handle that was already deleted,
// or one that belongs to an image, can't be told apart here.
TBriselCGFont* FontOf(uint64_t Handle) { return reinterpret_cast<TBriselCGFont*>(Handle); }
TBriselCGImage* ImageOf(uint64_t Handle) { return reinterpret_cast<TBriselCGImage*>(Handle); }

// Dividing by 255 maps 255 to exactly 1.0 and 0 to 0.0. The colour channels are not multiplied by
// alpha here.
TGraphicsColor ToColor(const TBriselWebColor& C) {
  return TGraphicsColor{C.R / 255.0, C.G / 255.0, C.B / 255.0, C.A / 255.0};
}

TGraphicsFillRule ToRule(TBriselFillRule Rule) {
  return Rule == TBriselFillRule::frEvenOdd ? TGraphicsFillRule::frEvenOdd : TGraphicsFillRule::frWinding;
}

// Keeps the layer's order and offsets as they are: nothing is sorted, clamped or added at the
// ends.
std::vector<TGraphicsGradientStop> ToStops(const TBriselGradientBase& Layer) {
  std::vector<TGraphicsGradientStop> Stops;
  Stops.reserve(Layer.ColorPoints.size());
  for (const TBriselColorPoint& P : Layer.ColorPoints) Stops.push_back({P.Offset, ToColor(P.Color)});
  return Stops;
}

// ---- border helpers ----

using enum TBriselBorderStyle;

// Sides in painting order: top, right, bottom, left.
const TBriselBorder& SideOf(const TBriselBorders& B, int Side) {
  switch (Side) {
    case 0: return B.Top;
    case 1: return B.Right;
    case 2: return B.Bottom;
    // Index 3 is the left side, and any other index lands here too.
    default: return B.Left;
  }
}

// Goes through the const overload so that the order of sides is written down once. Casting const
// away is allowed because B itself came in as a modifiable reference.
TBriselBorder& SideOf(TBriselBorders& B, int Side) {
  return const_cast<TBriselBorder&>(SideOf(static_cast<const TBriselBorders&>(B), Side));
}

// The width a side really paints. A side 5 wide with style none or hidden gives 0, and so does a
// negative or NaN width, since the comparison with 0 fails for both. The geometry below relies on
// a result that isn't negative.
float BorderBandWidth(const TBriselBorder& Side) {
  return (Side.Style != bsNone && Side.Style != bsHidden && Side.Width > 0) ? Side.Width : 0;
}

// Tells whether two sides can be painted in one go. Dotted and dashed sides need equal widths
// because one stroke has one width. Double sides only need to be on the same side of 3, since
// thinner ones are painted solid: 4 and 6 match, 2 and 4 don't. Solid sides of different widths
// match, because their bands are cut out by the box geometry.
bool SameBorderLook(const TBriselBorder& A, const TBriselBorder& B) {
  if (A.Style != B.Style || A.Color != B.Color) return false;
  if ((A.Style == bsDotted || A.Style == bsDashed) && A.Width != B.Width) return false;
  if (A.Style == bsDouble && (A.Width >= 3) != (B.Width >= 3)) return false;
  return true;
}

// With a radius of 10 a band of 4 leaves 6 on the inside. A band of 10 or more leaves 0, a square
// inner corner.
float InnerRadius(float Radius, float Width) { return std::max(0.0f, Radius - Width); }

// The box inset by Fraction of each band width, with radii shrunk to match; true when the inset
// box still has area.
bool InsetBorderRect(const TBriselBorders& B, float& X, float& Y, float& W, float& H, TBriselBorderRadiuses& Radii,
                     float Fraction) {
  // X, Y, W and H are changed in place, so callers pass copies. With 6-wide bands on a box 100
  // wide, Fraction 0.5 gives L = R = 3, moving X by 3 and leaving W at 94.
  const float L = BorderBandWidth(B.Left) * Fraction, T = BorderBandWidth(B.Top) * Fraction;
  const float R = BorderBandWidth(B.Right) * Fraction, Bt = BorderBandWidth(B.Bottom) * Fraction;
  Radii = B.Radius;
  // The margins go in as left, right, top, bottom, which is not the painting order SideOf uses.
  Radii.SubMargins(TBriselMargins{L, R, T, Bt});
  X += L;
  Y += T;
  W -= L + R;
  H -= T + Bt;
  // False when opposite bands meet or cross. The box and radii have been changed by then all the
  // same, so callers must not draw with them after a false result.
  return W > 0 && H > 0;
}

// The strip along one side, as thick as its band or the corner radii that reach across it.
void BorderSideSlab(const TBriselBorders& B, int Side, float& X, float& Y, float& W, float& H) {
  // X, Y, W and H come in as the whole box and are cut down to the strip. A top band of 2 with
  // corner radii of 10 gives a strip 10 high, because the curved part of the top edge reaches that
  // far down.
  const TBriselBorderRadiuses& R = B.Radius;
  switch (Side) {
    case 0: {
      const float T = std::max({BorderBandWidth(B.Top), R.TopLeftY, R.TopRightY});
      H = std::min(H, T);
      break;
    }
    case 1: {
      // The thickness is limited to W before X moves, since a thicker strip would start left of
      // the box. The top and left strips keep the box's origin, so limiting their size is enough.
      const float T = std::min(W, std::max({BorderBandWidth(B.Right), R.TopRightX, R.BottomRightX}));
      X += W - T;
      W = T;
      break;
    }
    case 2: {
      const float T = std::min(H, std::max({BorderBandWidth(B.Bottom), R.BottomRightY, R.BottomLeftY}));
      Y += H - T;
      H = T;
      break;
    }
    default: {
      const float T = std::max({BorderBandWidth(B.Left), R.TopLeftX, R.BottomLeftX});
      W = std::min(W, T);
      break;
    }
  }
}

// The length of the rounded rectangle's outline, each corner's quarter ellipse by Ramanujan's
// approximation.
double RoundedRectPerimeter(double W, double H, const TBriselBorderRadiuses& R) {
  // Starts from the square-cornered outline. Each round corner then trades its two straight
  // pieces, Rx + Ry long, for the length of the arc: radii of 10 and 10 give an arc of about 15.7
  // in place of 20, so P shrinks by about 4.3.
  double P = 2 * (W + H);
  const double Corners[4][2] = {{R.TopLeftX, R.TopLeftY}, {R.TopRightX, R.TopRightY},
                                {R.BottomRightX, R.BottomRightY}, {R.BottomLeftX, R.BottomLeftY}};
  for (const auto& C : Corners) {
    const double Rx = C[0], Ry = C[1];
    // A corner with one radius at 0 counts as square, as AddRoundedRect draws it. The measured
    // length must agree with the drawn path, or the dashes fitted to it wouldn't close evenly.
    if (Rx > 0 && Ry > 0)
      P += (Pi / 4) * (3 * (Rx + Ry) - std::sqrt((Rx + 3 * Ry) * (Ry + 3 * Rx))) - Rx - Ry;
  }
  return P;
}

// Outer corners, the scale and inner points of the four side wedges.
struct TWedges {
  // Both arrays run clockwise from the top left: 0 top left, 1 top right, 2 bottom right, 3 bottom
  // left. Side S therefore starts at corner S.
  TBriselPointF O[4], I[4];
};

// Clips to the wedges of the given sides (side S runs from outer corner S to outer corner S+1
// and back along the inner corners), so a group of sides painted alike is drawn in one go.
void ClipToSideWedges(TGraphicsContext& Context, const TWedges& Wd, const int* Group, int Count) {
  // The clip is added to the current state and stays until that is restored, so the caller must
  // save first.
  Context.BeginPath();
  for (int G = 0; G < Count; ++G) {
    // The remainder takes side 3, the left one, from corner 3 back to corner 0.
    const int S = Group[G], N = (S + 1) % 4;
    Context.MoveTo(Wd.O[S].X, Wd.O[S].Y);
    Context.LineTo(Wd.O[N].X, Wd.O[N].Y);
    Context.LineTo(Wd.I[N].X, Wd.I[N].Y);
    Context.LineTo(Wd.I[S].X, Wd.I[S].Y);
    Context.ClosePath();
  }
  // The wedges run in the same direction, so under the winding rule the clip is their union, even
  // where two of them touch or overlap.
  Context.ClipToPath(TGraphicsFillRule::frWinding);
}

// Extends the line from each outer corner through the inner corner of its bands until opposite
// wedges meet. Together the wedges then cover the box, including the parts of round corners that
// lie deeper than the bands. A 100 by 40 box with 5-wide bands has S = min(40 / 10, 100 / 10) = 4,
// so the top inner points lie at (20, 20) and (80, 20), and the bottom ones fall on the same
// spots.
TWedges ComputeWedges(const float Band[4], float X, float Y, float W, float H) {
  const float Top = Band[0], Right = Band[1], Bottom = Band[2], Left = Band[3];
  float S = (Top + Bottom > 0) ? H / (Top + Bottom) : 0;
  // S is 0 here when there is neither a top nor a bottom band, and the horizontal factor is then
  // taken as it is. With only a left band of 5 on a box 100 wide S is 20, and the left wedge
  // covers the whole box. With no bands at all S stays 0 and the wedges have no area.
  if (Left + Right > 0 && (S == 0 || W / (Left + Right) < S)) S = W / (Left + Right);
  TWedges Wd;
  Wd.O[0] = {X, Y};
  Wd.O[1] = {X + W, Y};
  Wd.O[2] = {X + W, Y + H};
  Wd.O[3] = {X, Y + H};
  Wd.I[0] = {X + S * Left, Y + S * Top};
  Wd.I[1] = {X + W - S * Right, Y + S * Top};
  Wd.I[2] = {X + W - S * Right, Y + H - S * Bottom};
  Wd.I[3] = {X + S * Left, Y + H - S * Bottom};
  return Wd;
}

}  // namespace

// CreateFont passes this to BriselResolveFontFamily as the test for whether a family name can be
// used.
bool CheckCGFont(const std::string& Name) {
  // Private system families (".AppleSystemUIFont") are taken on trust; they map to an alias.
  if (!Name.empty() && Name.front() == '.') return true;
  return TextFamilyInstalled(Name);
}

// ---- construction and painting ----

TBriselCGCanvas::TBriselCGCanvas() = default;

TBriselCGCanvas::~TBriselCGCanvas() {
  ReleaseSharedFonts();
  // Fonts the caller never uninstalled are uninstalled here. UninstallFont takes its handle off
  // this list, so none of those is uninstalled a second time.
  for (const uint64_t Handle : FInstalledFonts) TextUninstallFont(Handle);
  // Masks, tiles and the off-screen image go with their members; no outside context is touched.
  FMasks.clear();
}

// Only forgets the bookkeeping and leaves the context untouched. That fits a new context, or one
// that is about to be destroyed; a context that lives on needs ResetStacksRestoring instead.
void TBriselCGCanvas::ResetStacks() {
  FFloor = 0;
  FDepth = 0;
  FStates.clear();
  FMasks.clear();
}

// Unwinds the current context before forgetting the levels. It goes down to depth 0 without regard
// to FFloor, so redirections must have been dropped first, or the outer levels would be restored
// on the inner context.
void TBriselCGCanvas::ResetStacksRestoring() {
  if (FContext) {
    while (FDepth > 0) {
      // One save for the level itself and one for each clip set in it: a level with two
      // SetClipRect calls takes three restores.
      const int32_t Saves = FStates[static_cast<size_t>(FDepth - 1)].ExtraSaves + 1;
      for (int32_t I = 0; I < Saves; ++I) FContext->RestoreGState();
      --FDepth;
    }
    while (!FMasks.empty()) {
      // A null entry stands for a mask that was not applied, so it has no layer to end.
      if (FMasks.back()) FContext->EndMaskLayer();
      FMasks.pop_back();
    }
  }
  ResetStacks();
}

void TBriselCGCanvas::BeginPaint(uint64_t DC) {
  FRedirects.clear();
  // Comes before FContext changes hands and doesn't restore anything: levels left from an earlier
  // paint are not undone on a context that may be gone.
  ResetStacks();
  FContext = reinterpret_cast<TGraphicsContext*>(DC);
  if (!FContext) return;
  // Taken before the save below, so that EndPaint, unwinding to this depth, also removes the scale
  // and leaves the caller's own saves alone.
  FPaintBaseDepth = FContext->StackDepth();
  FContext->SaveGState();
  // From here on coordinates are in canvas units: with FScale at 2 a rectangle 10 wide covers 20
  // units of the caller's context.
  FContext->ScaleCTM(FScale, FScale);
}

void TBriselCGCanvas::EndPaint() {
  // First, because a tile or surface that is still open would have FContext pointing at the inner
  // context, and the restores below would go to that one.
  DropRedirects();
  ResetStacksRestoring();
  // Also undoes clips set outside any level, which no RestoreState could reach.
  if (FContext)
    while (FContext->StackDepth() > FPaintBaseDepth) FContext->RestoreGState();
  // Drawing calls made after the paint find no target and return.
  FContext = nullptr;
}

// ---- graphics state ----

void TBriselCGCanvas::SaveState() {
  if (!FContext) return;
  FContext->SaveGState();
  // FStates grows ahead of use, from nothing to 64 entries and at depth 64 to 192. Its size is
  // therefore not the number of open levels; FDepth is.
  if (static_cast<size_t>(FDepth) >= FStates.size()) FStates.resize(static_cast<size_t>(FDepth) * 2 + 64);
  // The slot may still hold the count of an earlier level at the same depth, which would cause too
  // many restores later.
  FStates[static_cast<size_t>(FDepth)] = TSavedState{};
  ++FDepth;
}

void TBriselCGCanvas::RestoreState() {
  // At the floor there is nothing this drawing opened itself. Going further would pop a level that
  // belongs to the outer context and restore it on the inner one.
  if (!FContext || FDepth <= FFloor) return;
  const int32_t Saves = FStates[static_cast<size_t>(FDepth - 1)].ExtraSaves + 1;
  for (int32_t I = 0; I < Saves; ++I) FContext->RestoreGState();
  --FDepth;
}

// Books a save made between SaveState and RestoreState on the innermost level, so RestoreState
// undoes it too. With no level open above the floor the save isn't counted, and it lasts until the
// unwinding by stack depth in EndPaint or EndSurfaceDraw.
void TBriselCGCanvas::CountExtraSave() {
  if (FDepth > FFloor) ++FStates[static_cast<size_t>(FDepth - 1)].ExtraSaves;
}

// Opens a layer on the context and keeps no record of it, so each call made with a target needs
// its own PopOpacity.
void TBriselCGCanvas::PushOpacity(float Alpha) {
  if (!FContext) return;
  FContext->BeginTransparencyLayer(std::clamp(static_cast<double>(Alpha), 0.0, 1.0));
}

void TBriselCGCanvas::PopOpacity() {
  if (!FContext) return;
  FContext->EndTransparencyLayer();
}

void TBriselCGCanvas::PushMask(uint64_t Mask, float X, float Y, float Width, float Height) {
  if (!FContext) return;
  // The entry is pushed before anything can fail, so that PopMask has one to remove for each call.
  // It stays null when the mask isn't applied.
  FMasks.push_back(nullptr);
  const TBriselCGImage* Image = ImageOf(Mask);
  // The new entry is already counted, so 16 nested masks apply and the 17th draws unmasked. An SVG
  // image has no Bitmap and is not applied as a mask.
  if (!Image || !Image->Bitmap || FMasks.size() > MaxAppliedMaskDepth || Image->Width <= 0 || Image->Height <= 0)
    return;
  // The mask value is the red byte of the premultiplied image: opaque white shows the content,
  // black or transparent hides it.
  TGraphicsBitmap& Source = *Image->Bitmap;
  std::unique_ptr<TGraphicsBitmap> Grey =
      TGraphicsBitmap::Create(Source.Width(), Source.Height(), TGraphicsBitmap::TFormat::bfAlpha8);
  if (!Grey) return;
  // Drawing that is still pending must reach the pixels before they are read directly.
  Source.Flush();
  const uint8_t* Src = Source.Bits();
  uint8_t* Dst = Grey->Bits();
  for (int32_t Y0 = 0; Y0 < Source.Height(); ++Y0) {
    // Both offsets use the bitmap's own stride, which need not equal the width times the pixel
    // size. The two strides differ, as one bitmap has four bytes per pixel and the other has one.
    const uint8_t* Row = Src + static_cast<size_t>(Y0) * static_cast<size_t>(Source.Stride());
    uint8_t* Out = Dst + static_cast<size_t>(Y0) * static_cast<size_t>(Grey->Stride());
    for (int32_t X0 = 0; X0 < Source.Width(); ++X0) Out[X0] = Row[static_cast<size_t>(X0) * 4 + 2];
  }
  Grey->MarkDirty();
  std::shared_ptr<const TGraphicsBitmap> Shared = std::move(Grey);
  // Puts the mask on record, which is what tells PopMask that there is a layer to end.
  FMasks.back() = Shared;
  FContext->BeginMaskLayer(Shared, X, Y, Width, Height);
}

// Reads whether the mask was applied before removing the entry. Ending a layer for an unapplied
// mask would close one that something else opened.
void TBriselCGCanvas::PopMask() {
  if (!FContext || FMasks.empty()) return;
  const bool Applied = FMasks.back() != nullptr;
  FMasks.pop_back();
  if (Applied) FContext->EndMaskLayer();
}

// The canvas hands its blend modes, caps and joins to the drawing layer by value (blend modes
// but for the two that swap places): these checks stop a reordering on either side from
// silently drawing with another mode.
template <typename TFrom, typename TTo>
constexpr bool SameValue(TFrom From, TTo To) {
  // Both sides are cut to one byte, the same conversion SetBlendMode and PathStroke make when they
  // pass a value on.
  return static_cast<uint8_t>(From) == static_cast<uint8_t>(To);
}
static_assert(SameValue(TBriselBlendMode::bmNormal, TGraphicsBlendMode::gbNormal) &&
              SameValue(TBriselBlendMode::bmMultiply, TGraphicsBlendMode::gbMultiply) &&
              SameValue(TBriselBlendMode::bmScreen, TGraphicsBlendMode::gbScreen) &&
              SameValue(TBriselBlendMode::bmOverlay, TGraphicsBlendMode::gbOverlay) &&
              SameValue(TBriselBlendMode::bmDarken, TGraphicsBlendMode::gbDarken) &&
              SameValue(TBriselBlendMode::bmLighten, TGraphicsBlendMode::gbLighten) &&
              SameValue(TBriselBlendMode::bmColorDodge, TGraphicsBlendMode::gbColorDodge) &&
              SameValue(TBriselBlendMode::bmColorBurn, TGraphicsBlendMode::gbColorBurn) &&
              SameValue(TBriselBlendMode::bmDifference, TGraphicsBlendMode::gbDifference) &&
              SameValue(TBriselBlendMode::bmExclusion, TGraphicsBlendMode::gbExclusion) &&
              SameValue(TBriselBlendMode::bmHue, TGraphicsBlendMode::gbHue) &&
              SameValue(TBriselBlendMode::bmSaturation, TGraphicsBlendMode::gbSaturation) &&
              SameValue(TBriselBlendMode::bmColor, TGraphicsBlendMode::gbColor) &&
              SameValue(TBriselBlendMode::bmLuminosity, TGraphicsBlendMode::gbLuminosity),
              "blend modes pass to the drawing layer by value");
static_assert(SameValue(TBriselLineCap::lcButt, TGraphicsLineCap::lcButt) &&
              SameValue(TBriselLineCap::lcRound, TGraphicsLineCap::lcRound) &&
              SameValue(TBriselLineCap::lcSquare, TGraphicsLineCap::lcSquare) &&
              SameValue(TBriselLineJoin::ljMiter, TGraphicsLineJoin::ljMiter) &&
              SameValue(TBriselLineJoin::ljRound, TGraphicsLineJoin::ljRound) &&
              SameValue(TBriselLineJoin::ljBevel, TGraphicsLineJoin::ljBevel),
              "line caps and joins pass to the drawing layer by value");

// False means only that there was no target; with one, the mode is passed on and the result is
// true.
bool TBriselCGCanvas::SetBlendMode(TBriselBlendMode Mode) {
  if (!FContext) return false;
  // The CSS order puts hard-light before soft-light; the drawing layer numbers them the other
  // way round.
  TGraphicsBlendMode M;
  switch (Mode) {
    case TBriselBlendMode::bmHardLight: M = TGraphicsBlendMode::gbHardLight; break;
    case TBriselBlendMode::bmSoftLight: M = TGraphicsBlendMode::gbSoftLight; break;
    // A plain cast, correct because the assertions above pin the other modes to equal values. A
    // new mode needs an assertion there, or a case here if the numbers differ.
    default: M = static_cast<TGraphicsBlendMode>(static_cast<uint8_t>(Mode)); break;
  }
  FContext->SetBlendMode(M);
  return true;
}

// Goes back to normal blending, not to the mode that was set before.
void TBriselCGCanvas::ResetBlendMode() {
  if (FContext) FContext->SetBlendMode(TGraphicsBlendMode::gbNormal);
}

// Appends one closed outline to the path without beginning a new one, so the border code can put
// it inside a plain rectangle and cut a hole with the even-odd rule. It runs clockwise on screen
// from the left edge. Radii are taken as given: two that add up to more than their side would make
// the outline cross itself.
void TBriselCGCanvas::AddRoundedRect(float X, float Y, float W, float H, const TBriselBorderRadiuses& R) {
  // Each corner is a unit-circle arc under a temporary transform, so corners are true
  // elliptical arcs; angles are in the y-down space (0 = right, pi/2 = down).
  auto Corner = [this](double CX, double CY, double RX, double RY, double A0, double A1) {
    // The save and restore are there for the transform only. The arc added between them has to
    // outlive the restore, so this relies on the path not being part of the saved state.
    FContext->SaveGState();
    // Translating before scaling keeps the centre at (CX, CY); the other way round it would be
    // multiplied by the radii.
    FContext->TranslateCTM(CX, CY);
    FContext->ScaleCTM(RX, RY);
    FContext->AddArc(0, 0, 1, A0, A1);
    FContext->RestoreGState();
  };
  FContext->MoveTo(X, Y + R.TopLeftY);
  // Both radii must be above 0 for an arc, since a scale of 0 would flatten the transform.
  // Otherwise the line goes to the sharp corner. The arc here runs from angle pi, the point (X, Y
  // + TopLeftY), to 3 * pi / 2, the point (X + TopLeftX, Y), where the top edge starts.
  if (R.TopLeftX > 0 && R.TopLeftY > 0)
    Corner(X + R.TopLeftX, Y + R.TopLeftY, R.TopLeftX, R.TopLeftY, Pi, 3 * Pi / 2);
  else
    FContext->LineTo(X, Y);
  FContext->LineTo(X + W - R.TopRightX, Y);
  if (R.TopRightX > 0 && R.TopRightY > 0)
    Corner(X + W - R.TopRightX, Y + R.TopRightY, R.TopRightX, R.TopRightY, 3 * Pi / 2, 2 * Pi);
  else
    FContext->LineTo(X + W, Y);
  FContext->LineTo(X + W, Y + H - R.BottomRightY);
  if (R.BottomRightX > 0 && R.BottomRightY > 0)
    Corner(X + W - R.BottomRightX, Y + H - R.BottomRightY, R.BottomRightX, R.BottomRightY, 0, Pi / 2);
  else
    FContext->LineTo(X + W, Y + H);
  FContext->LineTo(X + R.BottomLeftX, Y + H);
  if (R.BottomLeftX > 0 && R.BottomLeftY > 0)
    Corner(X + R.BottomLeftX, Y + H - R.BottomLeftY, R.BottomLeftX, R.BottomLeftY, Pi / 2, Pi);
  else
    FContext->LineTo(X, Y + H);
  FContext->ClosePath();
}

// Replaces whatever path was being built. Like the two helpers around it, it uses FContext
// unchecked, so the caller must have tested it.
void TBriselCGCanvas::RoundedRectPath(float X, float Y, float W, float H, const TBriselBorderRadiuses& R) {
  FContext->BeginPath();
  AddRoundedRect(X, Y, W, H, R);
}

// Narrows the clip without saving; the caller decides which save ends it. A box without radii
// takes the plain rectangle clip and leaves the current path alone.
void TBriselCGCanvas::ClipToShape(float X, float Y, float W, float H, const TBriselBorderRadiuses& Radii) {
  if (Radii.HasRadius()) {
    RoundedRectPath(X, Y, W, H, Radii);
    FContext->ClipToPath(TGraphicsFillRule::frWinding);
  } else {
    FContext->ClipToRect(X, Y, W, H);
  }
}

void TBriselCGCanvas::SetClipRect(const TBriselPosition& Pos, const TBriselBorderRadiuses& Radii) {
  if (!FContext) return;
  FContext->SaveGState();
  // Ties the save to the open level, so the clip ends with the matching RestoreState.
  CountExtraSave();
  ClipToShape(Pos.X, Pos.Y, Pos.Width, Pos.Height, Radii);
}

// Unlike SetClipRect this makes no save of its own: the clip lasts until the enclosing state is
// restored.
void TBriselCGCanvas::ClipPath(TBriselFillRule Rule) {
  if (FContext) FContext->ClipToPath(ToRule(Rule));
}

// Maps x to A * x + C * y + E and y to B * x + D * y + F, applied before the transform already in
// force.
void TBriselCGCanvas::ConcatMatrix(float A, float B, float C, float D, float E, float F) {
  if (FContext) FContext->ConcatCTM(TGraphicsMatrix{A, B, C, D, E, F});
}

// Only records the values. A tile or surface drawing replaces the width and height while it is
// open, and PopRedirect puts them back.
void TBriselCGCanvas::SetViewSize(int32_t Width, int32_t Height, float Scale) {
  FViewWidth = Width;
  FViewHeight = Height;
  FViewScale = Scale;
}

// ---- shapes ----

void TBriselCGCanvas::FillRect(float X, float Y, float Width, float Height, const TBriselWebColor& Color) {
  // A fully transparent colour returns before BeginPath and leaves the current path as it was. Any
  // other colour replaces that path, because shapes and the path calls share the context's single
  // path; a shape must not be drawn halfway through building one.
  if (!FContext || Color.A == 0) return;
  FContext->BeginPath();
  FContext->AddRect(X, Y, Width, Height);
  FContext->FillPath(ToColor(Color), TGraphicsFillRule::frWinding);
}

void TBriselCGCanvas::FillRoundedRect(float X, float Y, float Width, float Height, const TBriselBorderRadiuses& Radii,
                                      const TBriselWebColor& Color) {
  if (!FContext || Color.A == 0) return;
  if (Radii.HasRadius()) {
    RoundedRectPath(X, Y, Width, Height, Radii);
  } else {
    FContext->BeginPath();
    FContext->AddRect(X, Y, Width, Height);
  }
  FContext->FillPath(ToColor(Color), TGraphicsFillRule::frWinding);
}

void TBriselCGCanvas::FillEllipse(float X, float Y, float Width, float Height, const TBriselWebColor& Color) {
  if (!FContext || Color.A == 0) return;
  FContext->BeginPath();
  FContext->AddEllipseInRect(X, Y, Width, Height);
  FContext->FillPath(ToColor(Color), TGraphicsFillRule::frWinding);
}

void TBriselCGCanvas::DrawEllipse(float X, float Y, float Width, float Height, const TBriselWebColor& Color,
                                  float LineWidth) {
  if (!FContext || Color.A == 0) return;
  FContext->BeginPath();
  FContext->AddEllipseInRect(X, Y, Width, Height);
  TGraphicsStroke S;
  // The stroke is centred on the outline, so half of LineWidth falls outside the rectangle: width
  // 4 on a left edge at x = 10 covers 8 to 12.
  S.Width = LineWidth;
  FContext->StrokePath(ToColor(Color), S);
}

void TBriselCGCanvas::DrawRect(float X, float Y, float Width, float Height, const TBriselWebColor& Color,
                               float LineWidth) {
  if (!FContext || Color.A == 0) return;
  FContext->BeginPath();
  FContext->AddRect(X, Y, Width, Height);
  TGraphicsStroke S;
  S.Width = LineWidth;
  FContext->StrokePath(ToColor(Color), S);
}

void TBriselCGCanvas::DrawLine(float X1, float Y1, float X2, float Y2, const TBriselWebColor& Color, float LineWidth,
                               TBriselBorderStyle Style) {
  if (!FContext || Color.A == 0) return;
  TGraphicsStroke S;
  S.Width = LineWidth;
  // Dashes scale with the line: at width 2, dotted is 2 on and 4 off, dashed 6 on and 4 off. Other
  // styles, double among them, give one unbroken line.
  if (Style == bsDotted)
    S.Dashes = {LineWidth, 2.0 * LineWidth};
  else if (Style == bsDashed)
    S.Dashes = {3.0 * LineWidth, 2.0 * LineWidth};
  FContext->BeginPath();
  FContext->MoveTo(X1, Y1);
  FContext->LineTo(X2, Y2);
  FContext->StrokePath(ToColor(Color), S);
}

void TBriselCGCanvas::StrokePolyline(std::span<const float> Points, const TBriselWebColor& Color, float LineWidth) {
  if (!FContext || Color.A == 0) return;
  // Points holds x, y pairs, and a single value left at the end is ignored: 7 numbers make 3
  // points.
  const size_t Count = Points.size() / 2;
  if (Count < 2) return;
  FContext->BeginPath();
  FContext->MoveTo(Points[0], Points[1]);
  for (size_t I = 1; I < Count; ++I) FContext->LineTo(Points[2 * I], Points[2 * I + 1]);
  TGraphicsStroke S;
  S.Width = LineWidth;
  S.Cap = TGraphicsLineCap::lcRound;
  S.Join = TGraphicsLineJoin::ljRound;
  FContext->StrokePath(ToColor(Color), S);
}

// ---- paths ----

void TBriselCGCanvas::BeginPath() {
  if (FContext) FContext->BeginPath();
}
void TBriselCGCanvas::MoveTo(float X, float Y) {
  if (FContext) FContext->MoveTo(X, Y);
}
void TBriselCGCanvas::LineTo(float X, float Y) {
  if (FContext) FContext->LineTo(X, Y);
}
void TBriselCGCanvas::CurveTo(float X1, float Y1, float X2, float Y2, float X3, float Y3) {
  if (FContext) FContext->CurveTo(X1, Y1, X2, Y2, X3, Y3);
}
void TBriselCGCanvas::ClosePath() {
  if (FContext) FContext->ClosePath();
}
// Beginning a new, empty path is what drops the old one; nothing is painted.
void TBriselCGCanvas::DiscardPath() {
  if (FContext) FContext->BeginPath();
}

namespace {

TGraphicsStroke PathStroke(float LineWidth, TBriselLineCap Cap, TBriselLineJoin Join, const std::vector<float>& Dashes,
                           float Offset) {
  TGraphicsStroke S;
  S.Width = LineWidth;
  // The enums are passed on by value, and a value above 2 falls back to 0 so that the drawing
  // layer doesn't receive one it has no name for.
  S.Cap = static_cast<TGraphicsLineCap>(static_cast<uint8_t>(Cap) <= 2 ? static_cast<uint8_t>(Cap) : 0);
  S.Join = static_cast<TGraphicsLineJoin>(static_cast<uint8_t>(Join) <= 2 ? static_cast<uint8_t>(Join) : 0);
  S.Dashes.assign(Dashes.begin(), Dashes.end());
  S.DashPhase = Offset;
  return S;
}

}  // namespace

// Alpha 0 isn't skipped here as it is in FillRect: the call still reaches the context, so the path
// is treated the same whatever its colour.
void TBriselCGCanvas::FillPath(const TBriselWebColor& Color, TBriselFillRule Rule) {
  if (!FContext) return;
  FContext->FillPath(ToColor(Color), ToRule(Rule));
}

void TBriselCGCanvas::StrokePath(const TBriselWebColor& Color, float LineWidth) {
  if (!FContext) return;
  // Cap, join and dashes are read from the canvas at the moment of stroking, so changing them
  // while the path is being built affects the whole stroke.
  FContext->StrokePath(ToColor(Color), PathStroke(LineWidth, FPathLineCap, FPathLineJoin, FDashArray, FDashOffset));
}

void TBriselCGCanvas::SetFastPathAntialias(bool Fast) {
  if (FContext) FContext->SetFastAntialias(Fast);
}

void TBriselCGCanvas::SetPathCurveTolerance(float DevicePixels) {
  if (FContext) FContext->SetCurveTolerance(DevicePixels);
}

// Paints both from one path in a single call, so the caller doesn't have to build the path again
// for the stroke.
void TBriselCGCanvas::FillAndStrokePath(const TBriselWebColor& FillColor, const TBriselWebColor& StrokeColor,
                                        TBriselFillRule Rule, float LineWidth) {
  if (!FContext) return;
  FContext->FillAndStrokePath(ToColor(FillColor), ToColor(StrokeColor), ToRule(Rule),
                              PathStroke(LineWidth, FPathLineCap, FPathLineJoin, FDashArray, FDashOffset));
}

namespace {

// The space a gradient layer's coordinates are in, mapped into user space.
TGraphicsMatrix LayerSpace(const TBriselGradientBase& Layer) {
  // Without a matrix the layer's coordinates are already in user space.
  if (!Layer.HasMatrix) return TGraphicsMatrix{};
  const float* M = Layer.Matrix;
  return TGraphicsMatrix{M[0], M[1], M[2], M[3], M[4], M[5]};
}

}  // namespace

// The gradient is the paint of the fill itself, not a clip to the path plus a paint: a clip of
// any shape but a rectangle costs cairo a mask per fill.
void TBriselCGCanvas::FillPathLinearGradient(const TBriselLinearGradientLayer* Layer, TBriselFillRule Rule) {
  if (!FContext) return;
  // With fewer than two colours nothing is painted, but the path is still dropped, so that the
  // next shape doesn't start with this one's outline in it.
  if (!Layer || Layer->ColorPoints.size() < 2) {
    FContext->BeginPath();
    return;
  }
  FContext->FillPathLinearGradient(ToStops(*Layer), Layer->X1, Layer->Y1, Layer->X2, Layer->Y2, LayerSpace(*Layer),
                                   ToRule(Rule));
}

void TBriselCGCanvas::FillPathRadialGradient(const TBriselRadialGradientLayer* Layer, TBriselFillRule Rule) {
  if (!FContext) return;
  // Written as a negated comparison so that NaN radii are refused too. RadiusX and RadiusY both
  // serve as divisors below.
  if (!Layer || Layer->ColorPoints.size() < 2 || !(Layer->RadiusX >= 0.001f) || !(Layer->RadiusY >= 0.001f)) {
    FContext->BeginPath();
    return;
  }
  // A circle in a space squeezed vertically is the ellipse with both radii.
  const double RX = Layer->RadiusX, RY = Layer->RadiusY;
  TGraphicsMatrix Space = LayerSpace(*Layer);
  // C and D are the matrix column that multiplies y, so scaling both squeezes the layer's y axis
  // before its own matrix acts. With radii 100 and 50 the factor is 0.5: a centre at y = 40 is
  // passed as 80 and lands back on 40.
  Space.C *= RY / RX;
  Space.D *= RY / RX;
  FContext->FillPathRadialGradient(ToStops(*Layer), Layer->CenterX, Layer->CenterY * RX / RY, RX, Space,
                                   ToRule(Rule));
}

void TBriselCGCanvas::StrokePathLinearGradient(const TBriselLinearGradientLayer* Layer, float LineWidth) {
  if (!FContext || !Layer) return;
  const std::vector<TGraphicsGradientStop> Stops = ToStops(*Layer);
  FContext->StrokePathLinearGradient(Stops, Layer->X1, Layer->Y1, Layer->X2, Layer->Y2,
                                     PathStroke(LineWidth, FPathLineCap, FPathLineJoin, FDashArray, FDashOffset));
}

void TBriselCGCanvas::StrokePathRadialGradient(const TBriselRadialGradientLayer* Layer, float LineWidth) {
  if (!FContext || !Layer) return;
  const std::vector<TGraphicsGradientStop> Stops = ToStops(*Layer);
  FContext->StrokePathRadialGradient(Stops, Layer->CenterX, Layer->CenterY, Layer->RadiusX,
                                     PathStroke(LineWidth, FPathLineCap, FPathLineJoin, FDashArray, FDashOffset));
}

// ---- gradients ----

void TBriselCGCanvas::FillLinearGradient(float X, float Y, float Width, float Height,
                                         const TBriselBorderRadiuses& Radii, const TBriselLinearGradientLayer* Layer) {
  if (!FContext || !Layer || Layer->ColorPoints.size() < 2) return;
  const std::vector<TGraphicsGradientStop> Stops = ToStops(*Layer);
  // The clip lives only inside this call, so it uses the context's own save and restore and
  // doesn't open a canvas level.
  FContext->SaveGState();
  ClipToShape(X, Y, Width, Height, Radii);
  // The end points are in the same space as X and Y, not relative to the box.
  FContext->DrawLinearGradient(Stops, Layer->X1, Layer->Y1, Layer->X2, Layer->Y2);
  FContext->RestoreGState();
}

void TBriselCGCanvas::FillRadialGradient(float X, float Y, float Width, float Height,
                                         const TBriselBorderRadiuses& Radii, const TBriselRadialGradientLayer* Layer) {
  if (!FContext || !Layer || Layer->ColorPoints.size() < 2) return;
  if (!(Layer->RadiusX >= 0.001f) || !(Layer->RadiusY >= 0.001f)) return;
  const std::vector<TGraphicsGradientStop> Stops = ToStops(*Layer);
  FContext->SaveGState();
  ClipToShape(X, Y, Width, Height, Radii);
  // A circle in a space squeezed vertically is the ellipse with both radii.
  const double RX = Layer->RadiusX, RY = Layer->RadiusY;
  // Must follow the clip, or the box would be squeezed along with the circle.
  FContext->ScaleCTM(1, RY / RX);
  const double CY = Layer->CenterY * RX / RY;
  FContext->DrawRadialGradient(Stops, Layer->CenterX, CY, 0, Layer->CenterX, CY, RX);
  FContext->RestoreGState();
}

void TBriselCGCanvas::FillConicGradient(float X, float Y, float Width, float Height,
                                        const TBriselBorderRadiuses& Radii, const TBriselConicGradientLayer* Layer) {
  if (!FContext || !Layer || Layer->ColorPoints.size() < 2) return;
  const double CX = Layer->CenterX, CY = Layer->CenterY;
  // Must reach past the farthest corner. That corner is at most 1.414 times the larger of its two
  // distances away, so 1.5 covers it, with room for the flat outer edges of the wedges. The floor
  // of 1 keeps the radius positive for an empty box.
  const double R = std::max(1.0, 1.5 * std::max({std::fabs(X - CX), std::fabs(X + Width - CX), std::fabs(Y - CY),
                                                 std::fabs(Y + Height - CY)}));
  // Opens a level so that the one RestoreState at the end undoes the clip and the antialiasing
  // switch together.
  SaveState();
  if (Radii.HasRadius()) {
    SetClipRect(TBriselPosition{X, Y, Width, Height}, Radii);
  } else {
    FContext->SaveGState();
    // The same steps as in SetClipRect, which the other branch calls, so both branches leave one
    // extra save on the level.
    CountExtraSave();
    FContext->ClipToRect(X, Y, Width, Height);
  }
  // With antialiasing, neighbouring wedges would each cover the pixels on their shared edge only
  // in part, and the background would show through as thin rays.
  FContext->SetShouldAntialias(false);
  const std::vector<TBriselColorPoint>& P = Layer->ColorPoints;
  // The sweep is made of 360 wedges of one degree, each in a single colour taken at its starting
  // angle.
  for (int I = 0; I < 360; ++I) {
    const float T = static_cast<float>(I) / 360;
    TBriselWebColor C = P[0].Color;
    for (size_t J = 0; J + 1 < P.size(); ++J) {
      // The first pair of stops that holds T is used, so where two pairs share an offset the
      // earlier one decides.
      if (!(P[J].Offset <= T && T <= P[J + 1].Offset)) continue;
      // Two stops at practically the same offset make a hard edge; interpolating between them
      // would divide by a number near 0.
      if (std::fabs(P[J + 1].Offset - P[J].Offset) <= 1e-4f) {
        C = P[J].Color;
      } else {
        const float F = (T - P[J].Offset) / (P[J + 1].Offset - P[J].Offset);
        auto Mix = [F](uint8_t A, uint8_t B) {
          // Works channel by channel on colours not multiplied by alpha. From 0 to 255 with F =
          // 0.5 the value is 127.5, which nearbyint takes to 128 in the default rounding mode.
          return static_cast<uint8_t>(std::clamp(std::nearbyint((float(B) - float(A)) * F + float(A)), 0.0f, 255.0f));
        };
        C = TBriselWebColor::Create(Mix(P[J].Color.R, P[J + 1].Color.R), Mix(P[J].Color.G, P[J + 1].Color.G),
                                    Mix(P[J].Color.B, P[J + 1].Color.B), Mix(P[J].Color.A, P[J + 1].Color.A));
      }
      break;
    }
    // Taking off 90 degrees puts a start angle of 0 at the top. As y grows downwards the sweep
    // goes clockwise, so with StartAngle 0 the wedge for I = 90 points right.
    const double A0 = (Layer->StartAngle - 90.0 + I) * Pi / 180;
    const double A1 = A0 + Pi / 180;
    FContext->BeginPath();
    FContext->MoveTo(CX, CY);
    FContext->LineTo(CX + R * std::cos(A0), CY + R * std::sin(A0));
    FContext->LineTo(CX + R * std::cos(A1), CY + R * std::sin(A1));
    FContext->ClosePath();
    FContext->FillPath(ToColor(C), TGraphicsFillRule::frWinding);
  }
  RestoreState();
}

// ---- fonts and text ----

uint64_t TBriselCGCanvas::CreateFont(const TBriselFontDescription& Desc, TBriselFontMetrics& Metrics) {
  // The result is a handle even when no font could be made. Such a font has estimated metrics and
  // doesn't draw, which spares callers a separate failure path.
  auto Font = std::make_unique<TBriselCGFont>();
  Font->DecorationLine = Desc.DecorationLine;
  const std::string Name = BriselResolveFontFamily(Desc.Family, CheckCGFont);
  // Families of another platform, accepted by name, are asked for by their alias here.
  const std::string Alias = MapLegacyAlias(Name);
  TTextFontRequest Request;
  Request.Family = Alias.empty() ? Name : Alias;
  Request.SizePx = Desc.Size;
  Request.Weight = Desc.Weight;
  Request.Italic = Desc.Style == 1;
  Request.SmallCaps = Desc.Variant == 1;
  Font->Font = TTextFont::Create(Request);
  TBriselFontMetrics& M = Font->Metrics;
  if (Font->Font) {
    const TTextFontMetrics& TM = Font->Font->Metrics();
    M.Ascent = static_cast<float>(TM.Ascent);
    M.Descent = static_cast<float>(TM.Descent);
    M.Height = static_cast<float>(TM.Height);
    M.XHeight = static_cast<float>(TM.XHeight);
  } else {
    // For a size of 20 this gives a height of 24, an ascent of 16, a descent of 8 and an x-height
    // of 10.
    M.Height = 1.2f * Desc.Size;
    M.Ascent = 0.8f * Desc.Size;
    M.Descent = M.Height - M.Ascent;
    M.XHeight = 0.5f * Desc.Size;
  }
  M.Size = Desc.Size;
  // An estimate from the size, used for real fonts as well; DoMeasureText falls back on it when
  // there is no font.
  M.ChWidth = 0.6f * Desc.Size;
  M.DrawSpaces = true;
  M.CalcShifts();
  Metrics = M;
  // Ownership passes to the handle, and DoDeleteFont is what ends it.
  return reinterpret_cast<uint64_t>(Font.release());
}

void TBriselCGCanvas::DoDeleteFont(uint64_t Font) { delete FontOf(Font); }

bool TBriselCGCanvas::InstallFontFromMemory(const void* Data, int32_t Size, uint64_t& Handle) {
  // Data that is refused right here leaves the handle at 0.
  Handle = 0;
  if (Data == nullptr || Size <= 0) return false;
  if (!TextInstallFontData(Data, static_cast<size_t>(Size), Handle)) return false;
  // Remembered so that the destructor can uninstall the font if the caller doesn't.
  FInstalledFonts.push_back(Handle);
  return true;
}

// The handle leaves the list first, so the destructor won't uninstall it again. A handle that
// isn't on the list is still passed on.
void TBriselCGCanvas::UninstallFont(uint64_t Handle) {
  const auto It = std::find(FInstalledFonts.begin(), FInstalledFonts.end(), Handle);
  if (It != FInstalledFonts.end()) FInstalledFonts.erase(It);
  TextUninstallFont(Handle);
}

float TBriselCGCanvas::DoMeasureText(std::string_view Text, uint64_t Font) {
  const TBriselCGFont* F = FontOf(Font);
  if (!F || Text.empty()) return 0;
  // Without a font each byte counts as one character: at size 20 ChWidth is 12, so "abc" measures
  // 36, and a letter taking two bytes in UTF-8 counts twice.
  if (!F->Font) return static_cast<float>(Text.size()) * F->Metrics.ChWidth;
  return static_cast<float>(F->Font->MeasureWidth(Text));
}

void TBriselCGCanvas::DrawText(std::string_view Text, uint64_t Font, const TBriselWebColor& Color, float X, float Y,
                               float, float) {
  const TBriselCGFont* F = FontOf(Font);
  if (!FContext || !F || !F->Font || Text.empty()) return;
  // Y is the top of the line while the font draws from the baseline, hence the added ascent. The
  // two unnamed parameters have no effect.
  F->Font->Draw(*FContext, Text, X, Y + F->Metrics.Ascent, ToColor(Color));
}

void TBriselCGCanvas::DrawTextLine(std::string_view Text, uint64_t Font, const TBriselWebColor& Color, float X,
                                   float Y, bool RightToLeft) {
  const TBriselCGFont* F = FontOf(Font);
  // Small capitals, and a font that couldn't be made, go through the base class. Other fonts draw
  // the whole line in one call, with its direction given.
  if (!F || !F->Font || F->Font->SmallCaps()) {
    TBriselCanvas::DrawTextLine(Text, Font, Color, X, Y, RightToLeft);
    return;
  }
  if (!FContext || Text.empty()) return;
  F->Font->Draw(*FContext, Text, X, Y + F->Metrics.Ascent, ToColor(Color),
                RightToLeft ? TTextDirection::tdRightToLeft : TTextDirection::tdLeftToRight);
}

void TBriselCGCanvas::StrokeTextAtBaseline(std::string_view Text, uint64_t Font, const TBriselFontMetrics&,
                                           const TBriselWebColor& Color, float LineWidth, float X, float BaselineY) {
  const TBriselCGFont* F = FontOf(Font);
  // The negated test also refuses a NaN width. Y needs no ascent added here, as it is the baseline
  // already.
  if (!FContext || !F || !F->Font || Text.empty() || !(LineWidth > 0)) return;
  F->Font->Stroke(*FContext, Text, X, BaselineY, ToColor(Color), LineWidth);
}

bool TBriselCGCanvas::BreakTextLines(std::string_view Text, uint64_t Font, float MaxWidth, bool RightToLeft,
                                     TBriselTextEnds& Ends) {
  // Cleared before the font is looked at, so a false result for want of a font leaves no line ends
  // from an earlier call.
  Ends.clear();
  const TBriselCGFont* F = FontOf(Font);
  if (!F || !F->Font) return false;
  return F->Font->BreakLines(Text, MaxWidth, RightToLeft ? TTextDirection::tdRightToLeft : TTextDirection::tdLeftToRight,
                             Ends);
}

// At 96 pixels and 72 points to the inch, with the fraction cut off: 12 pt is 16, and 10 pt is
// 13.33 and becomes 13.
float TBriselCGCanvas::PtToPx(float Pt) { return std::trunc(Pt * 96 / 72); }

// ---- images ----

uint64_t TBriselCGCanvas::LoadImage(const std::string& Path) {
  std::error_code Ec;
  const std::filesystem::path Full = std::filesystem::absolute(Path, Ec);
  // The overloads taking an error code don't throw for a path that can't be examined; it simply
  // counts as no image.
  if (Ec || !std::filesystem::is_regular_file(Full, Ec)) return 0;
  const std::string Ext = BriselLowerCase(Full.extension().string());
  // SVG is recognised by its extension alone and isn't offered to the pixel decoder.
  if (Ext == ".svg") return LoadSVGFile(Full.string());
  TStillImage Image;
  std::string Error;
  // Other files are tried by content whatever their extension. The decoded rows are packed, hence
  // a stride of Width * 4.
  if (DecodeStillImageFile(Full.string(), Image, Error))
    return LoadImageFromPixels(Image.Width, Image.Height, Image.Pixels.data(), Image.Width * 4);
  // WebP files reach their own loader only after the general decoder has failed on them.
  if (Ext == ".webp") return LoadWebPFile(Full.string());
  return 0;
}

uint64_t TBriselCGCanvas::LoadImageFromPixels(int32_t Width, int32_t Height, const uint8_t* Pixels, int32_t Stride) {
  // The product is formed in 64 bits, as two valid 32-bit sizes can overflow 32.
  if (Width <= 0 || Height <= 0 || !Pixels || int64_t{Width} * Height > MaxSurfacePixels) return 0;
  // Every row holds Width pixels, and Height rows of Stride bytes make a buffer no larger than
  // twice the largest image the canvas makes: a wild stride is refused rather than followed.
  uint64_t Bytes = 0;
  // Compared in 64 bits for the same reason. Since Width is at least 1, this also refuses a zero
  // or negative stride, which makes the unsigned conversion on the next line sound.
  if (int64_t{Stride} < int64_t{Width} * 4 ||
      __builtin_mul_overflow(static_cast<uint64_t>(Height), static_cast<uint64_t>(Stride), &Bytes) ||
      Bytes > 2 * 4 * static_cast<uint64_t>(MaxSurfacePixels))
    return 0;
  // The bitmap has to hold its own copy of the pixels: LoadImage passes a buffer that is gone when
  // it returns.
  std::unique_ptr<TGraphicsBitmap> Bitmap = TGraphicsBitmap::CreateCopy(Width, Height, Pixels, Stride);
  if (!Bitmap) return 0;
  auto Image = std::make_unique<TBriselCGImage>();
  Image->Bitmap = std::move(Bitmap);
  Image->Width = Width;
  Image->Height = Height;
  return reinterpret_cast<uint64_t>(Image.release());
}

uint64_t TBriselCGCanvas::LoadSVGFile(const std::string& Path) {
  // Allocating the buffer or parsing the document may throw; a caller gets 0 for that, as for any
  // other file that can't be loaded.
  try {
    std::error_code Ec;
    // Regular files only: a FIFO or device would block or never end.
    if (!std::filesystem::is_regular_file(Path, Ec)) return 0;
    const uintmax_t Size = std::filesystem::file_size(Path, Ec);
    // The size is checked before the buffer is allocated, so a huge file costs no memory.
    if (Ec || Size == 0 || Size > static_cast<uintmax_t>(MaxSvgFileSize)) return 0;
    std::ifstream File(Path, std::ios::binary);
    if (!File) return 0;
    std::vector<char> Data(static_cast<size_t>(Size));
    File.read(Data.data(), static_cast<std::streamsize>(Size));
    // A file that shrank after its size was read gives fewer bytes, and is refused rather than
    // parsed with zeros at its end.
    if (File.gcount() != static_cast<std::streamsize>(Size)) return 0;
    return LoadSVGFromData(Data.data(), static_cast<int32_t>(Size));
  } catch (...) {
    return 0;
  }
}

// Also frees an SVG image's renderer and its kept rendering. A handle of 0 is accepted, since
// deleting null does nothing.
void TBriselCGCanvas::FreeImage(uint64_t Image) { delete ImageOf(Image); }

void TBriselCGCanvas::GetImageSize(uint64_t Image, float& Width, float& Height) {
  const TBriselCGImage* I = ImageOf(Image);
  Width = I ? static_cast<float>(I->Width) : 0;
  Height = I ? static_cast<float>(I->Height) : 0;
}

bool TBriselCGCanvas::GetImageAspectInfo(uint64_t Image, float& Ratio) {
  const TBriselCGImage* I = ImageOf(Image);
  if (!I || !I->HasAspectRatio) {
    Ratio = 0;
    return false;
  }
  Ratio = I->AspectRatio;
  return true;
}

uint64_t TBriselCGCanvas::LoadSVGFromData(const void* Data, int32_t Size) {
  if (!Data || Size <= 0) return 0;
  auto Image = std::make_unique<TBriselCGImage>();
  // The renderer gets this canvas and draws wherever FContext points at the time.
  // DrawSvgFromRaster depends on that to send it to a tile.
  Image->Svg = std::make_unique<TBriselSvgCanvasRenderer>(this);
  float W = 0, H = 0;
  if (!Image->Svg->ParseSVG(Data, Size, W, H)) return 0;
  // Rounding up keeps a fractional edge inside the image: 100.2 becomes 101 and 0.3 becomes 1.
  Image->Width = static_cast<int32_t>(std::clamp(std::ceil(W), 1.0f, 65536.0f));
  Image->Height = static_cast<int32_t>(std::clamp(std::ceil(H), 1.0f, 65536.0f));
  // Stored apart from the size, because rounding to whole pixels changes the proportions slightly.
  if (const float Ratio = Image->Svg->GetAspectRatio(); Ratio > 0) {
    Image->HasAspectRatio = true;
    Image->AspectRatio = Ratio;
  }
  return reinterpret_cast<uint64_t>(Image.release());
}

// Null for an image made of pixels. The renderer stays owned by the image, so the pointer must not
// be used after FreeImage.
TBriselSvgCanvasRenderer* TBriselCGCanvas::ImageSvgRenderer(uint64_t Image) {
  TBriselCGImage* I = ImageOf(Image);
  return I ? I->Svg.get() : nullptr;
}

void TBriselCGCanvas::DrawImage(uint64_t Image, float X, float Y, float Width, float Height) {
  TBriselCGImage* I = ImageOf(Image);
  if (FContext && I && I->Svg) {
    // When the raster can't be used nothing has been drawn on the target yet, so rendering the
    // document directly doesn't paint it twice.
    if (!DrawSvgFromRaster(Image, X, Y, Width, Height)) I->Svg->RenderToRect(X, Y, Width, Height);
    return;
  }
  if (!FContext || !I || !I->Bitmap || I->Width <= 0 || I->Height <= 0) return;
  FContext->DrawBitmap(*I->Bitmap, X, Y, Width, Height);
}

bool TBriselCGCanvas::DrawSvgFromRaster(uint64_t SvgImage, float X, float Y, float Width, float Height) {
  constexpr double MaxSide = 1024;
  // Used without tests: the caller has already made sure that FContext, the image and its Svg
  // exist.
  TBriselCGImage& Image = *ImageOf(SvgImage);
  const TGraphicsMatrix M = FContext->GetCTM();
  // Only plain scaling and moving can be served from an upright pixel tile. Rotated, skewed or
  // mirrored images are rendered directly, and the negated comparisons send NaN the same way.
  if (M.B != 0 || M.C != 0 || !(M.A > 0) || !(M.D > 0)) return false;
  const double DX = M.A * X + M.E, DY = M.D * Y + M.F, DW = M.A * Width, DH = M.D * Height;
  if (!std::isfinite(DX) || !std::isfinite(DY) || !(DW > 0) || !(DH > 0) || DW > MaxSide || DH > MaxSide ||
      std::fabs(DX) > 1e9 || std::fabs(DY) > 1e9)
    return false;
  // At scale 2 an image at x = 10.25 and 10 wide has DX = 20.5 and DW = 20, so IX is 20 and FracX
  // 0.5. PW is ceil(20.5) = 21: the tile needs one more pixel than the width to hold both partly
  // covered edges.
  const double IX = std::floor(DX), IY = std::floor(DY);
  // Values go in by position, so they must follow the order of the fields in TSvgRasterKey.
  TSvgRasterKey Key{M.A, M.D, DX - IX, DY - IY, Width, Height, Image.Svg->Root, Image.Svg->DefaultState.Color,
                    Image.Svg->BaseFolder};
  const int32_t PW = static_cast<int32_t>(std::ceil(Key.FracX + DW));
  const int32_t PH = static_cast<int32_t>(std::ceil(Key.FracY + DH));
  if (!Image.Raster || !(Image.RasterKey == Key)) {
    // The old rendering goes before the new one is tried, so a failure below can't leave one
    // behind that doesn't fit.
    Image.Raster.reset();
    if (!BeginTileRender(PW, PH)) return false;
    // The tile's pixel (0, 0) is the device pixel (IX, IY): same scale, same offset within a pixel.
    uint64_t Tile = 0;
    try {
      // FContext is the tile by now. With M.A = 2, M.E = 0 and IX = 20, x = 10.25 maps to 0.5,
      // half a pixel into the tile, as on the target.
      FContext->ConcatCTM(TGraphicsMatrix{M.A, 0, 0, M.D, M.E - IX, M.F - IY});
      Image.Svg->RenderToRect(X, Y, Width, Height);
    } catch (...) {
      // The tile must be closed before the exception goes on, or FContext would stay on it and
      // later drawing would miss the real target.
      FreeImage(EndTileRender());
      throw;
    }
    Tile = EndTileRender();
    if (Tile == 0) return false;
    // Takes over the object behind the handle, so the tile must not go to FreeImage as well.
    Image.Raster.reset(ImageOf(Tile));
    if (!Image.Raster->Bitmap) {
      Image.Raster.reset();
      return false;
    }
    Image.RasterKey = std::move(Key);
  }
  // One raster pixel on one device pixel.
  FContext->DrawBitmap(*Image.Raster->Bitmap, (IX - M.E) / M.A, (IY - M.F) / M.D, PW / M.A, PH / M.D);
  return true;
}

void TBriselCGCanvas::FillTiledImage(uint64_t Image, float OriginX, float OriginY, float TileWidth, float TileHeight,
                                     float ClipX, float ClipY, float ClipWidth, float ClipHeight) {
  const TBriselCGImage* I = ImageOf(Image);
  if (!FContext || !I || I->Width <= 0 || I->Height <= 0) return;
  // An SVG image has no pixels to repeat, so the base class handles it.
  if (!I->Bitmap) {
    TBriselCanvas::FillTiledImage(Image, OriginX, OriginY, TileWidth, TileHeight, ClipX, ClipY, ClipWidth,
                                  ClipHeight);
    return;
  }
  // Refuses zero, negative, NaN and infinite tile sizes, none of which could step across the clip.
  if (!(TileWidth > 0) || !(TileHeight > 0) || !std::isfinite(TileWidth) || !std::isfinite(TileHeight)) return;
  FContext->SaveGState();
  FContext->ClipToRect(ClipX, ClipY, ClipWidth, ClipHeight);
  FContext->DrawBitmapTiled(*I->Bitmap, OriginX, OriginY, TileWidth, TileHeight);
  FContext->RestoreGState();
}

// ---- tiles and the off-screen image ----

TBriselCGCanvas::TRedirect TBriselCGCanvas::SaveOuter() const {
  // Must be called before any of these members change, since PopRedirect puts back exactly what is
  // recorded here. Masks are recorded by count, as those opened later lie above the outer ones.
  TRedirect R;
  R.Context = FContext;
  R.Depth = FDepth;
  R.Floor = FFloor;
  R.MaskCount = static_cast<int32_t>(FMasks.size());
  R.ViewWidth = FViewWidth;
  R.ViewHeight = FViewHeight;
  R.Scale = FScale;
  return R;
}

void TBriselCGCanvas::PopRedirect() {
  // R refers to an entry of FRedirects, so everything must be read from it before the entry is
  // removed. Removing it also destroys a tile's context, by which time FContext no longer points
  // there.
  TRedirect& R = FRedirects.back();
  FContext = R.Context;
  FDepth = R.Depth;
  FFloor = R.Floor;
  FViewWidth = R.ViewWidth;
  FViewHeight = R.ViewHeight;
  FScale = R.Scale;
  // Masks opened inside belong to the inner context: forgotten, not restored on the outer one.
  FMasks.resize(static_cast<size_t>(R.MaskCount));
  FRedirects.pop_back();
}

// Goes from the innermost outwards, so FContext ends at the target from before the first
// redirection. Tiles still open are thrown away with their pixels.
void TBriselCGCanvas::DropRedirects() {
  while (!FRedirects.empty()) PopRedirect();
}

bool TBriselCGCanvas::BeginTileRender(int32_t Width, int32_t Height) {
  // Only tiles count towards the limit; an entry with a Surface is a surface drawing.
  const size_t Tiles = static_cast<size_t>(
      std::count_if(FRedirects.begin(), FRedirects.end(), [](const TRedirect& R) { return R.Surface == nullptr; }));
  if (Tiles >= MaxTileDepth || Width <= 0 || Height <= 0 || int64_t{Width} * Height > MaxSurfacePixels) return false;
  std::unique_ptr<TGraphicsBitmap> Bitmap = TGraphicsBitmap::Create(Width, Height);
  if (!Bitmap) return false;
  TRedirect R = SaveOuter();
  R.TileBitmap = std::move(Bitmap);
  // The context refers to the bitmap object, which stays where it is on the heap when R is moved
  // into the vector. The pointer put in FContext stays valid for the same reason.
  R.TileContext = std::make_unique<TGraphicsContext>(*R.TileBitmap);
  FContext = R.TileContext.get();
  FRedirects.push_back(std::move(R));
  FViewWidth = Width;
  FViewHeight = Height;
  // Levels opened before the tile are now out of reach for RestoreState. FScale isn't applied to
  // the new context, so drawing starts in the tile's own pixels.
  FFloor = FDepth;
  return true;
}

uint64_t TBriselCGCanvas::EndTileRender() {
  // Does nothing unless the innermost redirection is a tile, so a surface drawing begun inside
  // must be ended first.
  if (FRedirects.empty() || FRedirects.back().Surface) return 0;
  // Taken out before PopRedirect destroys the entry, while the context, which still draws on the
  // bitmap, is ended before the bitmap is used.
  std::unique_ptr<TGraphicsBitmap> Bitmap = std::move(FRedirects.back().TileBitmap);
  FRedirects.back().TileContext.reset();  // composites anything still open inside the tile
  PopRedirect();
  Bitmap->Flush();
  // The tile's own surface becomes the image: no second surface, no copy of the pixels.
  auto Image = std::make_unique<TBriselCGImage>();
  Image->Width = Bitmap->Width();
  Image->Height = Bitmap->Height();
  Image->Bitmap = std::move(Bitmap);
  return reinterpret_cast<uint64_t>(Image.release());
}

// ---- surfaces ----

TBriselCGSurface::TBriselCGSurface(int32_t AWidth, int32_t AHeight) {
  Width = AWidth;
  Height = AHeight;
  Stride = AWidth * 4;
  // May fail. The surface then keeps its size but has no context: Bits gives null, DrawToDC does
  // nothing and BeginSurfaceDraw refuses it.
  FBitmap = TGraphicsBitmap::Create(AWidth, AHeight);
  if (FBitmap) FContext = std::make_unique<TGraphicsContext>(*FBitmap);
}

TBriselCGSurface::~TBriselCGSurface() = default;

uint8_t* TBriselCGSurface::Bits() {
  if (!FBitmap) return nullptr;
  // Brings pending drawing into memory before the caller reads or writes the pixels.
  FBitmap->Flush();
  return FBitmap->Bits();
}

void TBriselCGSurface::DrawToDC(uint64_t DC, int32_t X, int32_t Y, int32_t AWidth, int32_t AHeight, bool Copy) {
  TGraphicsContext* Target = reinterpret_cast<TGraphicsContext*>(DC);
  if (!Target || !FBitmap || AWidth <= 0 || AHeight <= 0) return;
  // The caller may have written through Bits since the last use, so the bitmap is marked as
  // changed before it is drawn.
  FBitmap->MarkDirty();
  Target->SaveGState();
  // Copy replaces what the target holds, transparency included, while the normal mode blends over
  // it. The restore below brings back the target's own mode.
  Target->SetBlendMode(Copy ? TGraphicsBlendMode::gbCopy : TGraphicsBlendMode::gbNormal);
  Target->DrawBitmap(*FBitmap, X, Y, AWidth, AHeight);
  Target->RestoreGState();
}

std::unique_ptr<TBriselSurface> TBriselCGCanvas::DoCreateSurface(int32_t Width, int32_t Height) {
  return std::make_unique<TBriselCGSurface>(Width, Height);
}

float TBriselCGCanvas::DCScale(uint64_t DC) {
  const TGraphicsContext* Context = reinterpret_cast<const TGraphicsContext*>(DC);
  if (!Context) return 1.0f;
  // The window's surface carries the screen's scale apart from the transform.
  return static_cast<float>(Context->DeviceScale());
}

bool TBriselCGCanvas::BeginSurfaceDraw(TBriselSurface* Surface, float Scale) {
  // One surface drawing at a time, even with a tile open in between. A tile may be drawn inside a
  // surface drawing, but a second surface may not.
  if (std::any_of(FRedirects.begin(), FRedirects.end(), [](const TRedirect& R) { return R.Surface != nullptr; }))
    return false;
  // The cast gives null both for a null surface and for one of another class, so one test covers
  // the two.
  TBriselCGSurface* S = dynamic_cast<TBriselCGSurface*>(Surface);
  if (!S || !S->Context()) return false;
  TGraphicsContext& Target = *S->Context();
  // A drawing that was never ended (its paint was cut short) left its levels open.
  while (Target.StackDepth() > 0) Target.RestoreGState();
  S->Bitmap()->MarkDirty();
  TRedirect R = SaveOuter();
  R.Surface = S;
  FRedirects.push_back(std::move(R));
  FContext = &Target;
  // These are surface pixels, not divided by Scale, whereas drawing coordinates are multiplied by
  // it.
  FViewWidth = S->Width;
  FViewHeight = S->Height;
  FScale = Scale;
  // Levels opened before this point belong to the outer context and can't be closed from here.
  FFloor = FDepth;
  Target.SaveGState();
  Target.ScaleCTM(Scale, Scale);
  return true;
}

void TBriselCGCanvas::EndSurfaceDraw() {
  // If a tile was begun inside and is still open, this returns without ending anything; the tile
  // has to be ended first.
  if (FRedirects.empty() || !FRedirects.back().Surface) return;
  TBriselCGSurface* S = FRedirects.back().Surface;
  // Closes the levels, masks and layers opened inside, and the save of BeginSurfaceDraw.
  while (S->Context()->StackDepth() > 0) S->Context()->RestoreGState();
  // Makes the finished pixels readable through the bitmap before drawing returns to the outer
  // target.
  S->Bitmap()->Flush();
  PopRedirect();
}

void TBriselCGCanvas::ClearSurface(const TBriselWebColor& Color) {
  // Works only while a surface is the innermost target, so it can't wipe a tile or the window.
  if (!FContext || FRedirects.empty() || !FRedirects.back().Surface) return;
  const TBriselCGSurface* S = FRedirects.back().Surface;
  // The surface's size is in pixels but the context is scaled, so it is turned back into canvas
  // units: 800 pixels at scale 2 are 400 units. A scale of 0 is taken as 1 to avoid dividing by
  // it.
  const double Scale = FScale != 0 ? FScale : 1;
  // Replaces the pixels instead of blending, so a transparent colour really empties the surface.
  FContext->FillRectReplacing(0, 0, S->Width / Scale, S->Height / Scale, ToColor(Color));
}

void TBriselCGCanvas::DrawSurface(TBriselSurface* Surface, float X, float Y, float Width, float Height, float Alpha) {
  TBriselCGSurface* S = dynamic_cast<TBriselCGSurface*>(Surface);
  // A surface isn't drawn onto itself while it is the current target. The negated comparisons also
  // refuse NaN sizes.
  if (!FContext || !S || !S->Bitmap() || S->Context() == FContext || !(Width > 0) || !(Height > 0)) return;
  S->Bitmap()->MarkDirty();
  FContext->DrawBitmap(*S->Bitmap(), X, Y, Width, Height, std::clamp(static_cast<double>(Alpha), 0.0, 1.0));
}

void TBriselCGCanvas::GetTransformScale(float& ScaleX, float& ScaleY) {
  if (!FContext) {
    ScaleX = ScaleY = 1;
    return;
  }
  const TGraphicsMatrix M = FContext->GetCTM();
  // The length a unit step along each axis has after the transform, so rotation doesn't disturb
  // it: A = 0, B = 2, C = -2, D = 0 is a quarter turn at double size and gives 2 and 2.
  ScaleX = static_cast<float>(std::sqrt(M.A * M.A + M.B * M.B));
  ScaleY = static_cast<float>(std::sqrt(M.C * M.C + M.D * M.D));
}

void TBriselCGCanvas::BeginOffscreen(int32_t Width, int32_t Height, const TBriselWebColor& Background) {
  EndOffscreen();
  // Needed as well as the call above, because EndOffscreen returns early when there is no
  // off-screen image and then leaves redirections open.
  DropRedirects();
  if (Width <= 0 || Height <= 0 || int64_t{Width} * Height > MaxSurfacePixels) return;
  std::unique_ptr<TGraphicsBitmap> Bitmap = TGraphicsBitmap::Create(Width, Height);
  if (!Bitmap) return;
  FOffscreenBitmap = std::move(Bitmap);
  FOffscreenContext = std::make_unique<TGraphicsContext>(*FOffscreenBitmap);
  // The former target isn't remembered as it would be for a redirection: EndOffscreen leaves no
  // target at all, and a paint has to be begun anew.
  FContext = FOffscreenContext.get();
  FViewWidth = Width;
  FViewHeight = Height;
  ResetStacks();
  // Runs with no scale applied, so the size in pixels covers the whole image. A fully transparent
  // Background is skipped by FillRect and leaves the bitmap as it was created.
  FillRect(0, 0, static_cast<float>(Width), static_cast<float>(Height), Background);
}

void TBriselCGCanvas::EndOffscreen() {
  if (!FOffscreenContext) return;
  // Redirections begun on the off-screen image would hand drawing back to it.
  DropRedirects();
  ResetStacks();
  // FContext is cleared only if it still points at this image, since a BeginPaint made meanwhile
  // has set its own target.
  if (FContext == FOffscreenContext.get()) FContext = nullptr;
  // The context goes before the bitmap it draws on.
  FOffscreenContext.reset();
  FOffscreenBitmap.reset();
}

bool TBriselCGCanvas::LockOffscreenPixels(uint8_t*& Pixels, int32_t& Width, int32_t& Height, int32_t& Stride) {
  if (!FOffscreenBitmap) return TBriselCanvas::LockOffscreenPixels(Pixels, Width, Height, Stride);
  // The pixels handed out belong to the canvas and are gone after EndOffscreen or the next
  // BeginOffscreen.
  FOffscreenBitmap->Flush();
  Pixels = FOffscreenBitmap->Bits();
  Width = FOffscreenBitmap->Width();
  Height = FOffscreenBitmap->Height();
  Stride = FOffscreenBitmap->Stride();
  return Pixels != nullptr;
}

// ---- the CSS border painter ----

void TBriselCGCanvas::DrawBorders(const TBriselBorders& Borders, const TBriselPosition& Pos, bool) {
  if (!FContext || !Borders.IsVisible()) return;
  const float X = Pos.X, Y = Pos.Y, W = Pos.Width, H = Pos.Height;
  // This resolved copy is used to measure the bands and choose a method. The passes below start
  // again from Borders, as grooves must first be turned into inset and outset.
  TBriselBorders Resolved = Borders;
  Resolved.ResolveOutsetInset();
  float Band[4];
  int Visible = 0;
  bool AllSolid = true, AnyGroove = false;
  for (int K = 0; K < 4; ++K) {
    Band[K] = BorderBandWidth(SideOf(Resolved, K));
    // A side that paints nothing has no say in the choice, so a solid top with three absent sides
    // still counts as all solid.
    if (Band[K] <= 0) continue;
    ++Visible;
    const TBriselBorderStyle S = SideOf(Resolved, K).Style;
    AllSolid = AllSolid && S == bsSolid;
    AnyGroove = AnyGroove || S == bsGroove || S == bsRidge;
  }
  // Inset and outset sides are solid by now and take this path too. With no visible side at all
  // the flag is still true, and FillBorderBands then paints nothing.
  if (AllSolid) {
    FillBorderBands(Resolved, X, Y, W, H);
    return;
  }
  const TWedges Wd = ComputeWedges(Band, X, Y, W, H);
  const bool Uniform = Band[0] == Band[1] && Band[1] == Band[2] && Band[2] == Band[3];
  const bool Straight = !Borders.Radius.HasRadius();
  const int Passes = AnyGroove ? 2 : 1;
  for (int Pass = 1; Pass <= Passes; ++Pass) {
    // Groove is an inset outer half and an outset inner half; ridge the other way round.
    TBriselBorders B = Borders;
    bool GrooveSide[4];
    for (int K = 0; K < 4; ++K) {
      TBriselBorder& S = SideOf(B, K);
      GrooveSide[K] = S.Style == bsGroove || S.Style == bsRidge;
      if (!GrooveSide[K]) continue;
      const bool InsetFirst = S.Style == bsGroove;
      // Groove gives inset in pass 1 and outset in pass 2; for ridge both comparisons come out the
      // other way.
      S.Style = (InsetFirst == (Pass == 1)) ? bsInset : bsOutset;
    }
    // Has to follow the conversion above, so that the sides just made inset or outset get their
    // shaded colours.
    B.ResolveOutsetInset();
    bool Painted[4];
    // Sides without a band count as done from the start. The second pass leaves out all but groove
    // and ridge sides, which the first pass painted only by half.
    for (int K = 0; K < 4; ++K) Painted[K] = Band[K] <= 0 || (Pass == 2 && !GrooveSide[K]);
    for (int K = 0; K < 4; ++K) {
      if (Painted[K]) continue;
      const TBriselBorder& Side = SideOf(B, K);
      if ((Side.Style == bsDotted || Side.Style == bsDashed) && Straight) {
        // A straight dotted or dashed side is one stroke along the middle of its band.
        const float Wd2 = Band[K] / 2;
        TGraphicsStroke S;
        S.Width = Band[K];
        // Dots run from corner centre to corner centre (the middle of the crossing bands; the
        // side's own width where no band crosses), evenly spaced about two widths apart so that
        // one lands on each end: a dot stays inside the box, and the two sides meeting at a
        // corner put their dots on the same spot.
        float From = 0, To = K == 0 || K == 2 ? W : H;
        if (Side.Style == bsDotted) {
          // Half the crossing side's band, where that side's dots have their centres, or half of
          // this side's own band when the crossing side paints nothing.
          const auto Across = [&](int Other) { return (Band[Other] > 0 ? Band[Other] : Band[K]) / 2; };
          From = K == 0 || K == 2 ? Across(3) : Across(0);
          To -= K == 0 || K == 2 ? Across(1) : Across(2);
          const double Length = std::max(0.0f, To - From);
          // A top side 100 wide with 4-wide bands all round runs from 2 to 98, so Length is 96 and
          // N = 96 / 8 = 12. The spacing is 8 and 13 dots fit, one on each end. The upper limit
          // keeps a hairline on a huge box from asking for endless dots.
          const double N = std::max(1.0, std::nearbyint(std::min(Length / (2.0 * Band[K]), 1000000.0)));
          S.Cap = TGraphicsLineCap::lcRound;
          // Dashes of length 0 with round caps come out as dots as wide as the line. When Length
          // is 0 the spacing falls back to two widths, because a pattern made only of zeros has no
          // period.
          S.Dashes = {0.0, Length > 0 ? Length / N : 2.0 * Band[K]};
        } else {
          S.Dashes = {3.0 * Band[K], 3.0 * Band[K]};
        }
        FContext->BeginPath();
        switch (K) {
          case 0: FContext->MoveTo(X + From, Y + Wd2); FContext->LineTo(X + To, Y + Wd2); break;
          case 1: FContext->MoveTo(X + W - Wd2, Y + From); FContext->LineTo(X + W - Wd2, Y + To); break;
          case 2: FContext->MoveTo(X + From, Y + H - Wd2); FContext->LineTo(X + To, Y + H - Wd2); break;
          default: FContext->MoveTo(X + Wd2, Y + From); FContext->LineTo(X + Wd2, Y + To); break;
        }
        FContext->StrokePath(ToColor(Side.Color), S);
        Painted[K] = true;
        continue;
      }
      int Group[4] = {K, 0, 0, 0};
      int Count = 1;
      Painted[K] = true;
      for (int J = K + 1; J < 4; ++J) {
        // Grooves join only grooves, since they fill half a band in each pass while a plain side
        // fills its band at once. Earlier sides needn't be looked at: they are painted already.
        if (Painted[J] || GrooveSide[J] != GrooveSide[K] || !SameBorderLook(Side, SideOf(B, J))) continue;
        Group[Count++] = J;
        Painted[J] = true;
      }
      FContext->SaveGState();
      // When one group holds all the visible sides the clip is left out, so the corners have no
      // joints.
      if (Count < Visible) ClipToSideWedges(*FContext, Wd, Group, Count);
      if (Side.Style == bsDotted || Side.Style == bsDashed) {
        // With unequal bands the stroke's single width can spill over the thinner sides. The
        // strips limit it to the group's own sides, and the ring clip to the area the border
        // covers.
        if (!Uniform) {
          FContext->BeginPath();
          for (int G = 0; G < Count; ++G) {
            float SX = X, SY = Y, SW = W, SH = H;
            BorderSideSlab(B, Group[G], SX, SY, SW, SH);
            FContext->AddRect(SX, SY, SW, SH);
          }
          FContext->ClipToPath(TGraphicsFillRule::frWinding);
          ClipBorderRing(B, X, Y, W, H);
        }
        StrokeBorderDashes(B, K, X, Y, W, H);
      } else if (GrooveSide[K]) {
        // Pass 1 fills the outer half of the band, 0 to 0.5, and pass 2 the inner half, 0.5 to 1.
        FillBorderBand(B, Side.Color, X, Y, W, H, (Pass - 1) * 0.5f, Pass * 0.5f);
      } else if (Side.Style == bsDouble && Side.Width >= 3) {
        // Two lines with a gap of a third each: a band of 9 is filled from 0 to 3 and from 6 to 9.
        // Under 3 a third would be less than a pixel, so such sides are filled whole in the last
        // branch.
        FillBorderBand(B, Side.Color, X, Y, W, H, 0, 1.0f / 3);
        FillBorderBand(B, Side.Color, X, Y, W, H, 2.0f / 3, 1);
      } else {
        FillBorderBand(B, Side.Color, X, Y, W, H, 0, 1);
      }
      FContext->RestoreGState();
    }
  }
}

void TBriselCGCanvas::FillBorderBands(const TBriselBorders& B, float X, float Y, float W, float H) {
  float Band[4];
  int Visible = 0;
  for (int K = 0; K < 4; ++K) {
    Band[K] = BorderBandWidth(SideOf(B, K));
    if (Band[K] > 0) ++Visible;
  }
  const TWedges Wd = ComputeWedges(Band, X, Y, W, H);
  const float Top = Band[0], Right = Band[1], Bottom = Band[2], Left = Band[3];
  TBriselBorderRadiuses Inner;
  const TBriselBorderRadiuses& R = B.Radius;
  // Horizontal radii shrink by the left or right band and vertical ones by the top or bottom band,
  // so unequal bands turn a circular outer corner into an elliptical inner one.
  Inner.TopLeftX = InnerRadius(R.TopLeftX, Left);
  Inner.TopLeftY = InnerRadius(R.TopLeftY, Top);
  Inner.TopRightX = InnerRadius(R.TopRightX, Right);
  Inner.TopRightY = InnerRadius(R.TopRightY, Top);
  Inner.BottomRightX = InnerRadius(R.BottomRightX, Right);
  Inner.BottomRightY = InnerRadius(R.BottomRightY, Bottom);
  Inner.BottomLeftX = InnerRadius(R.BottomLeftX, Left);
  Inner.BottomLeftY = InnerRadius(R.BottomLeftY, Bottom);
  const float IX = X + Left, IY = Y + Top, IW = W - Left - Right, IH = H - Top - Bottom;
  bool Painted[4];
  for (int K = 0; K < 4; ++K) Painted[K] = Band[K] <= 0;
  for (int K = 0; K < 4; ++K) {
    if (Painted[K]) continue;
    // Colour alone decides the groups. The style isn't looked at because DrawBorders comes here
    // only when the sides that show are all solid.
    const TBriselWebColor Color = SideOf(B, K).Color;
    int Group[4] = {K, 0, 0, 0};
    int Count = 1;
    Painted[K] = true;
    for (int J = K + 1; J < 4; ++J) {
      if (Painted[J] || Color != SideOf(B, J).Color) continue;
      Group[Count++] = J;
      Painted[J] = true;
    }
    // Tested after grouping, so transparent sides are marked as painted in one go and not visited
    // again.
    if (Color.A == 0) continue;
    FContext->SaveGState();
    // A border of one colour has Count equal to Visible and needs no wedges, which avoids faint
    // seams along the corner diagonals.
    if (Count < Visible) ClipToSideWedges(*FContext, Wd, Group, Count);
    // If the bands leave no room inside there is no hole to cut, and the fill below covers the
    // whole box.
    if (IW > 0 && IH > 0) {
      FContext->BeginPath();
      FContext->AddRect(X, Y, W, H);
      AddRoundedRect(IX, IY, IW, IH, Inner);
      // Under the even-odd rule a point inside the inner outline is enclosed twice and falls out,
      // which leaves the ring between box and hole.
      FContext->ClipToPath(TGraphicsFillRule::frEvenOdd);
    }
    FillRoundedRect(X, Y, W, H, R, Color);
    FContext->RestoreGState();
  }
}

void TBriselCGCanvas::FillBorderBand(const TBriselBorders& B, const TBriselWebColor& Color, float X, float Y, float W,
                                     float H, float From, float To) {
  FContext->SaveGState();
  float IX = X, IY = Y, IW = W, IH = H;
  TBriselBorderRadiuses IR;
  // From and To are fractions of each side's band, counted from the outer edge. With a band of 10,
  // From 0.5 and To 1, the hole is inset by 10 and the filled shape by 5, so a ring from 5 to 10
  // is painted. When the inset by To has no area, nothing is cut out.
  if (InsetBorderRect(B, IX, IY, IW, IH, IR, To)) {
    FContext->BeginPath();
    FContext->AddRect(X, Y, W, H);
    AddRoundedRect(IX, IY, IW, IH, IR);
    FContext->ClipToPath(TGraphicsFillRule::frEvenOdd);
  }
  float OX = X, OY = Y, OW = W, OH = H;
  TBriselBorderRadiuses OR;
  // If even the inset by From has no area, this part of the band doesn't exist and nothing is
  // painted.
  if (InsetBorderRect(B, OX, OY, OW, OH, OR, From)) FillRoundedRect(OX, OY, OW, OH, OR, Color);
  FContext->RestoreGState();
}

// Adds two clips, which intersect: inside the outer outline, then outside the inner one. Both stay
// on the current state, so the caller must save before and restore after. If the bands fill the
// box, only the outer clip is set.
void TBriselCGCanvas::ClipBorderRing(const TBriselBorders& B, float X, float Y, float W, float H) {
  RoundedRectPath(X, Y, W, H, B.Radius);
  FContext->ClipToPath(TGraphicsFillRule::frWinding);
  float IX = X, IY = Y, IW = W, IH = H;
  TBriselBorderRadiuses IR;
  if (InsetBorderRect(B, IX, IY, IW, IH, IR, 1)) {
    FContext->BeginPath();
    FContext->AddRect(X, Y, W, H);
    AddRoundedRect(IX, IY, IW, IH, IR);
    FContext->ClipToPath(TGraphicsFillRule::frEvenOdd);
  }
}

void TBriselCGCanvas::StrokeBorderDashes(const TBriselBorders& B, int Side, float X, float Y, float W, float H) {
  TBriselBorderRadiuses R;
  // X, Y, W and H are copies and become the line through the middle of the bands, where a stroke
  // of the side's width covers the band exactly. Nothing is drawn if that box has no area.
  if (!InsetBorderRect(B, X, Y, W, H, R, 0.5f)) return;
  const double P = RoundedRectPerimeter(W, H, R);
  if (!(P > 0) || !std::isfinite(P)) return;
  const TBriselBorder& S = SideOf(B, Side);
  const double Width = S.Width;
  TGraphicsStroke Stroke;
  Stroke.Width = Width;
  if (S.Style == bsDotted) {
    // The outline is split into a whole number of periods so that the pattern closes without a cut
    // dot. An outline of 310 with width 4 gives 310 / 8 = 38.75, so 39 dots about 7.95 apart.
    const double N = std::max(1.0, std::nearbyint(std::min(P / (2 * Width), 1000000.0)));
    const double Period = P / N;
    Stroke.Cap = TGraphicsLineCap::lcRound;
    Stroke.Dashes = {0, Period};
  } else {
    const double N = std::max(1.0, std::nearbyint(std::min(P / (3 * Width), 1000000.0)));
    const double Period = P / N;
    // Two thirds dash and one third gap. For the same outline, 310 / 12 = 25.8 gives 26 periods of
    // about 11.92, with dashes of about 7.95 and gaps of 3.97.
    Stroke.Dashes = {2 * Period / 3, Period / 3};
    // A third of the period is half a dash, so the path starts in the middle of one. Its other
    // half comes at the end of the closed path, and the two join into a full dash.
    Stroke.DashPhase = Period / 3;
  }
  RoundedRectPath(X, Y, W, H, R);
  FContext->StrokePath(ToColor(S.Color), Stroke);
}
