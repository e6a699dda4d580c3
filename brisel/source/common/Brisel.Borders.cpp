/*
 * Computes the border geometry and colours that drawing needs from CSS values. Corner radii are
 * resolved from percentages against the box, made non-negative and shrunk to fit it; margins can
 * then grow or shrink them for an outer or inner edge. Border sides are copied from their CSS
 * form, and inset and outset styles are turned into solid sides with shaded colours.
 */
#include "brisel/source/common/Brisel.Borders.h"

#include <algorithm>

namespace {

void ClampNegative(float& V) {
  if (V < 0) V = 0;
}

// Scales both radii by one factor, so the corner keeps its proportions: 80 x 20 in halves of 50 x
// 50 gets 50 / 80 = 0.625 and becomes 50 x 12.5. Radii must not be negative; a zero one is kept
// out of the division.
void FitCorner(float& X, float& Y, float HalfWidth, float HalfHeight) {
  if (X <= HalfWidth && Y <= HalfHeight) return;
  float R = X > 0 ? HalfWidth / X : 1.0f;
  if (Y > 0) R = std::min(R, HalfHeight / Y);
  X *= R;
  Y *= R;
}

TBriselWebColor Darken(const TBriselWebColor& C) {
  return TBriselWebColor::Create(C.R >> 1, C.G >> 1, C.B >> 1, C.A);
}

// Moves a channel about halfway to 255 and cannot overflow: 0 gives 127, 200 gives 227, 255 stays
// 255.
uint8_t LightenChannel(uint8_t C) { return static_cast<uint8_t>(C + (127 - (C >> 1))); }

TBriselWebColor Lighten(const TBriselWebColor& C) {
  return TBriselWebColor::Create(LightenChannel(C.R), LightenChannel(C.G), LightenChannel(C.B), C.A);
}

}  // namespace

void TBriselBorderRadiuses::FixValues() {
  for (float* V : {&TopLeftX, &TopLeftY, &TopRightX, &TopRightY, &BottomRightX, &BottomRightY,
                   &BottomLeftX, &BottomLeftY})
    ClampNegative(*V);
}

void TBriselBorderRadiuses::FixValues(float Width, float Height) {
  // Negative radii go first, as FitCorner expects. Limiting each corner to half the box keeps
  // neighbours from overlapping.
  FixValues();
  const float HW = Width / 2, HH = Height / 2;
  FitCorner(TopLeftX, TopLeftY, HW, HH);
  FitCorner(TopRightX, TopRightY, HW, HH);
  FitCorner(BottomRightX, BottomRightY, HW, HH);
  FitCorner(BottomLeftX, BottomLeftY, HW, HH);
}

bool TBriselBorderRadiuses::HasRadius() const {
  return TopLeftX > 0 || TopLeftY > 0 || TopRightX > 0 || TopRightY > 0 || BottomRightX > 0 ||
         BottomRightY > 0 || BottomLeftX > 0 || BottomLeftY > 0;
}

void TBriselBorderRadiuses::AddMargins(const TBriselMargins& M) {
  TopLeftX += M.Left;
  BottomLeftX += M.Left;
  TopRightX += M.Right;
  BottomRightX += M.Right;
  TopLeftY += M.Top;
  TopRightY += M.Top;
  BottomLeftY += M.Bottom;
  BottomRightY += M.Bottom;
  FixValues();
}

void TBriselBorderRadiuses::SubMargins(const TBriselMargins& M) {
  TopLeftX -= M.Left;
  BottomLeftX -= M.Left;
  TopRightX -= M.Right;
  BottomRightX -= M.Right;
  TopLeftY -= M.Top;
  TopRightY -= M.Top;
  BottomLeftY -= M.Bottom;
  BottomRightY -= M.Bottom;
  // A margin wider than the radius leaves a square corner: 10 - 15 becomes 0. The radii are not
  // fitted to a box again.
  FixValues();
}

TBriselBorderRadiuses TBriselCssBorderRadius::CalcPercents(float Width, float Height) const {
  TBriselBorderRadiuses R;
  R.TopLeftX = TopLeftX.CalcPercent(Width);
  R.TopLeftY = TopLeftY.CalcPercent(Height);
  R.TopRightX = TopRightX.CalcPercent(Width);
  R.TopRightY = TopRightY.CalcPercent(Height);
  R.BottomRightX = BottomRightX.CalcPercent(Width);
  R.BottomRightY = BottomRightY.CalcPercent(Height);
  R.BottomLeftX = BottomLeftX.CalcPercent(Width);
  R.BottomLeftY = BottomLeftY.CalcPercent(Height);
  R.FixValues(Width, Height);
  return R;
}

bool TBriselCssBorders::IsVisible() const {
  return Left.Width.Val() != 0 || Top.Width.Val() != 0 || Right.Width.Val() != 0 ||
         Bottom.Width.Val() != 0;
}

void TBriselBorders::InitUniform(float Width, TBriselBorderStyle Style, const TBriselWebColor& Color) {
  Init();
  for (TBriselBorder* Side : {&Left, &Top, &Right, &Bottom}) {
    Side->Width = Width;
    Side->Style = Style;
    Side->Color = Color;
  }
}

void TBriselBorders::InitFromCss(const TBriselCssBorders& Css) {
  // Both arrays must list the sides in the same order, as they are paired by index.
  const TBriselCssBorder* From[] = {&Css.Left, &Css.Top, &Css.Right, &Css.Bottom};
  TBriselBorder* To[] = {&Left, &Top, &Right, &Bottom};
  for (int I = 0; I < 4; ++I) {
    To[I]->Width = From[I]->Width.Val();
    To[I]->Style = From[I]->Style;
    To[I]->Color = From[I]->Color;
  }
}

bool TBriselBorders::IsVisible() const {
  return Left.Width != 0 || Top.Width != 0 || Right.Width != 0 || Bottom.Width != 0;
}

void TBriselBorders::ResolveOutsetInset() {
  using enum TBriselBorderStyle;
  TBriselBorder* Sides[] = {&Left, &Top, &Right, &Bottom};
  for (int I = 0; I < 4; ++I) {
    TBriselBorder& S = *Sides[I];
    if (S.Style != bsInset && S.Style != bsOutset) continue;
    // Relies on Left and Top being the first two entries of Sides.
    const bool LeftOrTop = I < 2;
    // Inset darkens left and top, outset right and bottom. An outset channel of 128 becomes 191 on
    // the left and 64 on the right.
    const bool DarkSide = (S.Style == bsInset) == LeftOrTop;
    S.Color = DarkSide ? Darken(S.Color) : Lighten(S.Color);
    // Also makes a second call harmless, since a solid side is skipped and not shaded again.
    S.Style = bsSolid;
  }
}
