/*
 * Turns a natural size into the used content box in stages. Margins, borders and padding are
 * resolved against the container's width before any edge is read. One of five cases, picked by
 * which of width and height are set, then gives a size already cut to the max limits. The min
 * limits follow and so win over max. The position ends at the content corner, while the returned
 * width includes the edges.
 */
#include "brisel/source/htmlview/Brisel.RenderImage.h"

#include <algorithm>

#include "brisel/source/htmlview/Brisel.Element.h"

namespace {

// The other side of a size that keeps the natural ratio Num : Den; Fallback without a ratio.
float RatioSide(float Side, float Num, float Den, float Fallback) { return Den == 0 ? Fallback : Num * Side / Den; }

}  // namespace

float TBriselRenderImage::CalcMaxHeight(float NaturalHeight, float CbHeight) const {
  if (CbHeight == 0) CbHeight = NaturalHeight;
  return ToPixels(Element->Css().MaxHeight, CbHeight);
}

float TBriselRenderImage::_Render(float X, float Y, const TBriselContainingBlockContext& Cb,
                                  TBriselFormattingContext*, bool) {
  const float Cbw = Cb.Width.Value;
  const float Cbh = Cb.Height.Value;
  TBriselContainingBlockContext Local;
  CalculateContainingBlockContext(Cb, Local);
  CalcOutlines(Cbw);
  Pos = TBriselPosition::Create(X, Y, 0, 0);
  if (!Element) return LeftEdges() + RightEdges();

  TBriselSize Natural;
  Element->GetContentSize(Natural, Cbw);
  const float Iw = Natural.Width;
  const float Ih = Natural.Height;
  Pos.Width = Iw;
  Pos.Height = Ih;

  TBriselCssProperties& Css = Element->CssW();
  // The line layout reads the box's outer height as the element's line height.
  Css.LineHeightPx = Margins.Height() + Ih + Padding.Height() + Borders.Height();

  const bool WidthSet = !Css.Width.IsPredefined();
  const bool HeightSet = !Css.Height.IsPredefined();
  const bool MaxWidthSet = !Css.MaxWidth.IsPredefined();
  const bool MaxHeightSet = !Css.MaxHeight.IsPredefined();
  const float Mw = MaxWidthSet ? ToPixels(Css.MaxWidth, Cbw) : 0;
  const float Mh = MaxHeightSet ? CalcMaxHeight(Ih, Cbh) : 0;
  // Without a natural width to divide by, the height stays at its natural value; RatioWidth
  // mirrors this.
  const auto RatioHeight = [&](float W) { return RatioSide(W, Ih, Iw, Ih); };
  const auto RatioWidth = [&](float H) { return RatioSide(H, Iw, Ih, Iw); };
  const bool LocalHeight = Local.Height.ValueType != cbcAuto && Local.Height.Value > 0;
  const bool PercentOfAuto = Css.Height.PercentRelative() && Cb.Height.ValueType == cbcAuto;

  float W = Iw;
  float H = Ih;
  if (!WidthSet && !HeightSet) {
    // Each limit rescales the other side, so both can apply in turn: 400 x 200 with max-width 100
    // and max-height 40 becomes 100 x 50, then 80 x 40.
    if (MaxWidthSet) {
      W = std::min(W, Mw);
      H = RatioHeight(W);
    }
    if (MaxHeightSet) {
      H = std::min(H, Mh);
      W = RatioWidth(H);
    }
  } else if (!WidthSet) {
    if (LocalHeight) H = Local.Height.Value;
    if (MaxHeightSet) H = std::min(H, Mh);
    W = RatioWidth(H);
    // The height is already fixed here, so this cut gives up the ratio.
    if (MaxWidthSet) W = std::min(W, Mw);
  } else if (!HeightSet) {
    W = ToPixels(Css.Width, Cbw);
    if (MaxWidthSet) W = std::min(W, Mw);
    H = LocalHeight ? Local.Height.Value : RatioHeight(W);
    // A percentage max-height is skipped when the container's height is auto, as it has no base.
    if (MaxHeightSet && !(Css.MaxHeight.PercentRelative() && Cb.Height.ValueType == cbcAuto)) H = std::min(H, Mh);
  } else if (PercentOfAuto) {
    // A percentage of an indefinite height means nothing: the height follows the width.
    W = ToPixels(Css.Width, Cbw);
    if (MaxWidthSet) W = std::min(W, Mw);
    H = RatioHeight(W);
  } else {
    W = ToPixels(Css.Width, Cbw);
    H = LocalHeight ? Local.Height.Value : 0;
    if (MaxHeightSet) H = std::min(H, Mh);
    if (MaxWidthSet) W = std::min(W, Mw);
  }

  // An unset height grows along: 50 x 20 with min-width 100 becomes 100 x 40. The W > 0 test
  // avoids dividing by zero.
  if (Local.MinWidth.ValueType != cbcNone && Local.MinWidth.Value > W) {
    if (!HeightSet && W > 0) H = Local.MinWidth.Value * H / W;
    W = Local.MinWidth.Value;
  }
  if (Local.MinHeight.ValueType != cbcNone && Local.MinHeight.Value > H) {
    if (!WidthSet && H > 0) W = Local.MinHeight.Value * W / H;
    H = Local.MinHeight.Value;
  }

  Pos.Width = W;
  Pos.Height = H;
  // From the outer corner to the content corner.
  Pos.X += LeftEdges();
  Pos.Y += TopEdges();
  return LeftEdges() + W + RightEdges();
}
