/*
 * Derives the colours of a tag pill and of the scroll bar from a base colour, without keeping any
 * state. The fills and toned text convert the tag's colour to HSL, replace its lightness, limit or
 * fix its saturation and convert back through BriselTagHSLToColor, while borders and outlines
 * change just the alpha. Callers pass in whether the background is dark.
 */
#include "brisel/source/tagbar/Brisel.TagBar.Colors.h"

#include <algorithm>
#include <cmath>

namespace {

// The range is checked before the cast because converting an out-of-range float to uint8_t is
// undefined. In the default rounding mode 0.5 gives 127.5 and so 128.
uint8_t UnitToByte(float V) {
  const float R = std::nearbyint(V * 255.0f);
  if (!(R >= 0.0f)) return 0;  // also NaN
  if (R >= 255.0f) return 255;
  return static_cast<uint8_t>(R);
}

// The tag's hue with its saturation capped at MaxS and the given lightness; opaque. Never adds
// saturation, so a grey tag gives grey tones.
TBriselWebColor Toned(TBriselWebColor C, float MaxS, float L) {
  // The blue 33, 150, 243 has a saturation near 90, so a MaxS of 45 halves it; its old lightness
  // is dropped.
  float H = 0, S = 0, OldL = 0;
  BriselRGBToHSL(C.R, C.G, C.B, H, S, OldL);
  return BriselTagHSLToColor(H, std::min(S, MaxS), L, 255);
}

}  // namespace

void BriselTagRGBToHSL(uint8_t R, uint8_t G, uint8_t B, float& H, float& S, float& L) {
  BriselRGBToHSL(R, G, B, H, S, L);
}

TBriselWebColor BriselTagHSLToColor(float H, float S, float L, uint8_t A) {
  float R = 0, G = 0, B = 0;
  BriselHSLToRGB(H, S, L, R, G, B);
  return TBriselWebColor::Create(UnitToByte(R), UnitToByte(G), UnitToByte(B), A);
}

TBriselWebColor BriselTagBlend(TBriselWebColor A, TBriselWebColor B, float T) {
  return BriselColorBlend(A, B, T);
}

TBriselWebColor BriselTagWithAlpha(TBriselWebColor C, uint8_t A) { return BriselColorWithAlpha(C, A); }

float BriselTagLuminance(TBriselWebColor C) { return BriselColorLuminance(C); }

bool BriselTagIsDark(TBriselWebColor C) {
  // Tested before luminance, so transparent black counts as not dark.
  if (C.A == 0) return false;
  return BriselTagLuminance(C) <= 0.22f;
}

TBriselWebColor BriselTagRestFill(TBriselWebColor C, bool DarkBackground) {
  // From rest to hover to press the lightness moves away from the background: 22, 28, 36 on dark
  // and 92, 85, 75 on light.
  return DarkBackground ? Toned(C, 45, 22) : Toned(C, 45, 92);
}

TBriselWebColor BriselTagHoverFill(TBriselWebColor C, bool DarkBackground) {
  return DarkBackground ? Toned(C, 55, 28) : Toned(C, 55, 85);
}

TBriselWebColor BriselTagPressFill(TBriselWebColor C, bool DarkBackground) {
  return DarkBackground ? Toned(C, 60, 36) : Toned(C, 60, 75);
}

TBriselWebColor BriselTagCheckedFill(TBriselWebColor C) { return C; }

TBriselWebColor BriselTagInactiveFill(TBriselWebColor C, bool DarkBackground) {
  float H = 0, S = 0, L = 0;
  BriselRGBToHSL(C.R, C.G, C.B, H, S, L);
  // Saturation is set to 10, not capped, so even a grey tag gets 10 here, unlike in Toned.
  return BriselTagHSLToColor(H, 10, DarkBackground ? 24 : 90, 255);
}

TBriselWebColor BriselTagTextColor(TBriselWebColor C, bool OnFill, bool DarkBackground) {
  // DarkBackground plays no part here, since the text sits on C itself.
  if (OnFill)
    return BriselTagLuminance(C) > 0.5f ? TBriselWebColor::Create(30, 30, 30, 255)
                                        : TBriselWebColor::White();
  return DarkBackground ? Toned(C, 70, 85) : Toned(C, 70, 25);
}

TBriselWebColor BriselTagBorderColor(TBriselWebColor C) { return BriselTagWithAlpha(C, 80); }

TBriselWebColor BriselTagOutlineColor(TBriselWebColor C) { return BriselTagWithAlpha(C, 200); }

TBriselWebColor BriselTagMutedTextColor(TBriselWebColor Background) {
  const TBriselWebColor From =
      BriselTagIsDark(Background) ? TBriselWebColor::White() : TBriselWebColor::Black();
  return BriselTagBlend(From, Background, 0.5f);
}

TBriselWebColor BriselScrollBarThumbColor(TBriselWebColor Background) {
  // The split is 0.5, not the 0.22 of BriselTagIsDark: a background of luminance 0.3 is not dark
  // there, yet gets the light thumb.
  return BriselTagLuminance(Background) > 0.5f ? TBriselWebColor::Create(128, 128, 128, 160)
                                               : TBriselWebColor::Create(208, 208, 208, 160);
}

TBriselWebColor BriselScrollBarTrackColor(TBriselWebColor Background) {
  // Replaces the thumb's alpha of 160, so both parts share one RGB.
  return BriselTagWithAlpha(BriselScrollBarThumbColor(Background), 24);
}

TBriselTagPaletteArray BriselTagDefaultPalette() {
  // Order matters: an entry appended after blue grey would change the add button's colour.
  return {
      TBriselWebColor::Create(33, 150, 243, 255),  // blue
      TBriselWebColor::Create(76, 175, 80, 255),   // green
      TBriselWebColor::Create(255, 152, 0, 255),   // orange
      TBriselWebColor::Create(156, 39, 176, 255),  // purple
      TBriselWebColor::Create(0, 150, 136, 255),   // teal
      TBriselWebColor::Create(244, 67, 54, 255),   // red
      TBriselWebColor::Create(121, 85, 72, 255),   // brown
      TBriselWebColor::Create(96, 125, 139, 255),  // blue grey
  };
}
