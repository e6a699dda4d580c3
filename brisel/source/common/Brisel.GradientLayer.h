// Gradient layers as the CSS background code and the SVG renderer hand them to the canvas:
// colour stops with straight colours and the geometry of a linear, radial or conic gradient.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "brisel/source/common/Brisel.WebColor.h"

struct TBriselColorPoint {
  float Offset = 0;  // 0 at the start, 1 at the end
  TBriselWebColor Color;
  float Hint = 0;       // set by producers, not read by the canvas
  bool HintSet = false;  // likewise

  static TBriselColorPoint Create(float Offset, const TBriselWebColor& Color) {
    return TBriselColorPoint{Offset, Color, 0, false};
  }
};

class TBriselGradientBase {
 public:
  virtual ~TBriselGradientBase() = default;

  std::vector<TBriselColorPoint> ColorPoints;
  bool Repeating = false;    // set by producers, not read by the canvas
  bool Premultiply = false;  // likewise
  // The CSS interpolation colour space and hue method codes; 0 when not given. Likewise.
  uint8_t ColorSpace = 0;
  uint8_t HueMethod = 0;
  // When set, Matrix (A, B, C, D, E, F) maps the gradient's own space to user space.
  bool HasMatrix = false;
  float Matrix[6] = {1, 0, 0, 1, 0, 0};

  // Transparent stops take the colour of their neighbours (alpha stays 0), so that fading to
  // transparent does not pass through black; a transparent stop between two others is split
  // into one stop per side.
  void ColorPointsTransparentFix();
};

class TBriselLinearGradientLayer : public TBriselGradientBase {
 public:
  float X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
};

class TBriselRadialGradientLayer : public TBriselGradientBase {
 public:
  float CenterX = 0, CenterY = 0, RadiusX = 0, RadiusY = 0;
};

class TBriselConicGradientLayer : public TBriselGradientBase {
 public:
  float CenterX = 0, CenterY = 0;
  float StartAngle = 0;  // degrees, 0 = up, clockwise
  float Radius = 0;      // to the farthest corner of the box; set by producers, not read by the canvas
};
