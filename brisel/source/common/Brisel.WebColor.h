// TBriselWebColor: the colour record of the rendering library: straight (not premultiplied)
// red, green, blue and alpha bytes and the CSS current-colour marker.
#pragma once

#include <cstdint>

struct TBriselWebColor {
  uint8_t R = 0;
  uint8_t G = 0;
  uint8_t B = 0;
  uint8_t A = 0;
  bool IsCurrentColor = false;

  static constexpr TBriselWebColor Create(uint8_t R, uint8_t G, uint8_t B, uint8_t A) {
    return TBriselWebColor{R, G, B, A, false};
  }
};
