// TBriselWebColor: the one colour type of the rendering library (straight, not premultiplied
// RGBA bytes plus the CSS currentcolor marker), with CSS colour parsing (hexadecimal forms,
// the CSS named colours, currentcolor), HSL conversion, blending, relative luminance and
// alpha replacement. Pure functions; the named-colour table is constant, so every function
// may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct TBriselWebColor {
  uint8_t R = 0;
  uint8_t G = 0;
  uint8_t B = 0;
  uint8_t A = 0;
  // Marks the CSS currentcolor keyword: the holder substitutes the element's text colour.
  // Such a colour's channels are opaque black.
  bool IsCurrentColor = false;

  static constexpr TBriselWebColor Create(uint8_t R, uint8_t G, uint8_t B, uint8_t A) {
    return TBriselWebColor{R, G, B, A, false};
  }
  static constexpr TBriselWebColor CreateCurrentColor() { return TBriselWebColor{0, 0, 0, 255, true}; }
  static constexpr TBriselWebColor CurrentColor() { return CreateCurrentColor(); }
  static constexpr TBriselWebColor Transparent() { return Create(0, 0, 0, 0); }
  static constexpr TBriselWebColor Black() { return Create(0, 0, 0, 255); }
  static constexpr TBriselWebColor White() { return Create(255, 255, 255, 255); }

  // All five fields, the current-colour marker included: CurrentColor() != Black().
  constexpr bool operator==(const TBriselWebColor&) const = default;

  // Upper-case hexadecimal without "#": RRGGBBAA, or RRGGBB when alpha is 0 (an opaque red is
  // "FF0000FF", a fully transparent red "FF0000").
  std::string ToString() const;
};
static_assert(sizeof(TBriselWebColor) == 5, "five bytes: R, G, B, A and the marker");

// CSS colour text: trimmed of space, LF, CR, tab and FF; then "currentcolor" in any ASCII
// case, a hexadecimal colour, or a named colour. False (C untouched) for anything else.
bool BriselParseColorString(std::string_view S, TBriselWebColor& C);
// 3, 4, 6 or 8 hexadecimal digits, with or without a leading "#" (RGB, RGBA, RRGGBB,
// RRGGBBAA; a missing alpha is 255). False (C untouched) for any other text.
bool BriselParseHashColorString(std::string_view S, TBriselWebColor& C);
// A CSS named colour or "transparent", in any ASCII letter case; no trimming.
bool BriselParseNamedColor(std::string_view S, TBriselWebColor& C);

// HSL (H in degrees, any value; S and L in percent, clamped to 0..100) to RGB in 0..1, by the
// CSS Color 4 conversion. A NaN or huge hue (above 1e9 in magnitude) counts as 0.
void BriselHSLToRGB(float H, float S, float L, float& R, float& G, float& B);
// RGB bytes to H in [0, 360) degrees and S, L in 0..100 percent.
void BriselRGBToHSL(uint8_t R, uint8_t G, uint8_t B, float& H, float& S, float& L);
// Moves C1 towards C2 by T (clamped to 0..1) in all four channels, rounding halves to even.
// The result never carries the current-colour marker.
TBriselWebColor BriselColorBlend(TBriselWebColor C1, TBriselWebColor C2, float T);
// The WCAG relative luminance (sRGB, Rec. 709 weights) in 0..1; alpha is ignored.
float BriselColorLuminance(TBriselWebColor C);
// C's R, G, B with alpha A; the marker is dropped.
TBriselWebColor BriselColorWithAlpha(TBriselWebColor C, uint8_t A);
