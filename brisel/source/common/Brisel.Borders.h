// Border records in their CSS form (lengths, from the style engine) and their resolved form
// (pixels, for the painters), with elliptical corner radii.
#pragma once

#include <cstdint>

#include "brisel/source/common/Brisel.CssLength.h"
#include "brisel/source/common/Brisel.Types.h"
#include "brisel/source/common/Brisel.WebColor.h"

// In the order of "none;hidden;dotted;dashed;solid;double;groove;ridge;inset;outset".
enum class TBriselBorderStyle : uint8_t {
  bsNone, bsHidden, bsDotted, bsDashed, bsSolid, bsDouble, bsGroove, bsRidge, bsInset, bsOutset
};

struct TBriselBorder {
  float Width = 0;
  TBriselBorderStyle Style = TBriselBorderStyle::bsNone;
  TBriselWebColor Color;

  void Init() { *this = TBriselBorder{}; }
};

struct TBriselBorderRadiuses {
  float TopLeftX = 0, TopLeftY = 0;
  float TopRightX = 0, TopRightY = 0;
  float BottomRightX = 0, BottomRightY = 0;
  float BottomLeftX = 0, BottomLeftY = 0;

  void Init() { *this = TBriselBorderRadiuses{}; }
  // Negative radii become 0 (NaN is left as it is).
  void FixValues();
  // Then each corner on its own is scaled down, keeping its aspect, to at most half the box.
  void FixValues(float Width, float Height);
  bool HasRadius() const;
  void AddMargins(const TBriselMargins& M);
  // Never leaves a radius below 0.
  void SubMargins(const TBriselMargins& M);
};

struct TBriselCssBorder {
  TBriselCssLength Width;
  TBriselBorderStyle Style = TBriselBorderStyle::bsNone;
  TBriselWebColor Color;
};

// x radii resolve against the box width, y radii against its height.
struct TBriselCssBorderRadius {
  TBriselCssLength TopLeftX, TopLeftY;
  TBriselCssLength TopRightX, TopRightY;
  TBriselCssLength BottomRightX, BottomRightY;
  TBriselCssLength BottomLeftX, BottomLeftY;

  TBriselBorderRadiuses CalcPercents(float Width, float Height) const;
};

struct TBriselCssBorders {
  TBriselCssBorder Left, Top, Right, Bottom;
  TBriselCssBorderRadius Radius;

  bool IsVisible() const;
};

struct TBriselBorders {
  TBriselBorder Left, Top, Right, Bottom;
  TBriselBorderRadiuses Radius;

  void Init() { *this = TBriselBorders{}; }
  void InitUniform(float Width, TBriselBorderStyle Style, const TBriselWebColor& Color);
  // Widths are taken as pixels; the radii are left as they are.
  void InitFromCss(const TBriselCssBorders& Css);
  // Any side with a width other than 0 (its style is not looked at; NaN counts as visible).
  bool IsVisible() const;
  // Turns inset and outset sides into solid sides with darkened or lightened colours.
  void ResolveOutsetInset();
};
