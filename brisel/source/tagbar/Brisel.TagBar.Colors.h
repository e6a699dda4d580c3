// Tag colours: every colour a tag pill needs, derived from the tag's colour, the pill's state
// and whether the background is dark, and the default palette of eight tag colours that the
// tag bar and the monitor's tag manager give to new tags. Pure functions over
// Brisel.WebColor; H in degrees, S and L in percent.
#pragma once

#include <cstdint>
#include <vector>

#include "brisel/source/common/Brisel.WebColor.h"

using TBriselTagPaletteArray = std::vector<TBriselWebColor>;

void BriselTagRGBToHSL(uint8_t R, uint8_t G, uint8_t B, float& H, float& S, float& L);
// HSL to an RGB colour: each channel × 255 rounded half to even and limited to 0..255.
TBriselWebColor BriselTagHSLToColor(float H, float S, float L, uint8_t A);
// Moves A towards B by T in all four channels.
TBriselWebColor BriselTagBlend(TBriselWebColor A, TBriselWebColor B, float T);
TBriselWebColor BriselTagWithAlpha(TBriselWebColor C, uint8_t A);
float BriselTagLuminance(TBriselWebColor C);
// False for a fully transparent colour; otherwise a luminance of 0.22 or less.
bool BriselTagIsDark(TBriselWebColor C);

// Fills of an unchecked pill at rest, under the pointer and pressed, of a checked pill, and
// of a disabled one; all opaque.
TBriselWebColor BriselTagRestFill(TBriselWebColor C, bool DarkBackground);
TBriselWebColor BriselTagHoverFill(TBriselWebColor C, bool DarkBackground);
TBriselWebColor BriselTagPressFill(TBriselWebColor C, bool DarkBackground);
TBriselWebColor BriselTagCheckedFill(TBriselWebColor C);
TBriselWebColor BriselTagInactiveFill(TBriselWebColor C, bool DarkBackground);
// Text on the tag's own colour (OnFill: near-black or white by the colour's luminance), or
// on a toned fill or the background (a tone of the tag's hue).
TBriselWebColor BriselTagTextColor(TBriselWebColor C, bool OnFill, bool DarkBackground);
// The 1-pixel border of checked, disabled and editing pills (alpha 80) and the outline of
// unchecked ones (alpha 200).
TBriselWebColor BriselTagBorderColor(TBriselWebColor C);
TBriselWebColor BriselTagOutlineColor(TBriselWebColor C);
// Text of the empty-bar message: halfway from white (dark background) or black to it.
TBriselWebColor BriselTagMutedTextColor(TBriselWebColor Background);
TBriselWebColor BriselScrollBarThumbColor(TBriselWebColor Background);
TBriselWebColor BriselScrollBarTrackColor(TBriselWebColor Background);

// A new array of the eight default tag colours (opaque): blue, green, orange, purple, teal,
// red, brown and blue grey. The tag bar's add button uses the last one.
TBriselTagPaletteArray BriselTagDefaultPalette();
