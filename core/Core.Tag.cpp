/*
 * Converts colours by moving bytes between a TColor, red lowest, and a web colour: 0x336699 gives
 * red 0x99, green 0x66, blue 0x33.
 */
#include "core/Core.Tag.h"

TBriselWebColor TColorToWebColor(TColor Color) {
  const auto V = static_cast<uint32_t>(Color);
  return TBriselWebColor::Create(static_cast<uint8_t>(V), static_cast<uint8_t>(V >> 8),
                                 static_cast<uint8_t>(V >> 16), 255);
}

TColor WebColorToTColor(TBriselWebColor Color) {
  return static_cast<TColor>(uint32_t{Color.R} | (uint32_t{Color.G} << 8) | (uint32_t{Color.B} << 16));
}
