// CSS image values: nothing, a url() reference, or a linear, radial or conic gradient (plain or
// repeating) with its colour stops, each parsed from one component value. Parsing and data only:
// the background code lays the gradients out and draws them, reading the numeric codes below
// (side flags, shape, size kind, colour space, hue method) as they are defined here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "brisel/source/common/Brisel.CssLength.h"
#include "brisel/source/common/Brisel.WebColor.h"
#include "brisel/source/htmlview/Brisel.CssTokenizer.h"

// TBriselImage::ImageKind.
enum : uint8_t { imkNone = 0, imkUrl = 1, imkGradient = 2 };

// TBriselGradient::SideFlags. A linear gradient uses only the four side bits, for a "to" corner
// (one horizontal and one vertical bit); a radial or conic gradient uses them for its centre. An
// axis with none of its bits set means the centre of that axis.
enum : uint32_t {
  gsfLeft = 0x01,
  gsfRight = 0x02,
  gsfTop = 0x04,
  gsfBottom = 0x08,
  gsfCenterX = 0x10,
  gsfCenterY = 0x20,
  gsfPositionX = 0x40,  // PositionX holds the centre's x as a length
  gsfPositionY = 0x80,  // PositionY holds the centre's y as a length
};

// TBriselGradient::Shape.
enum : uint8_t { grsNotGiven = 0, grsCircle = 1, grsEllipse = 2 };

// TBriselGradient::SizeKind.
enum : uint8_t {
  grzExplicit = 0,  // RadiusX (and RadiusY for an ellipse)
  grzClosestCorner = 1,
  grzClosestSide = 2,
  grzFarthestCorner = 3,
  grzFarthestSide = 4,
};

// TBriselGradient::ColorSpace: the keyword's position in BriselGradientColorSpaces plus 1.
inline constexpr std::string_view BriselGradientColorSpaces =
    "srgb;srgb-linear;display-p3;a98-rgb;prophoto-rgb;rec2020;lab;oklab;xyz;xyz-d50;xyz-d65;hsl;hwb;lch;oklch";
enum : uint8_t {
  gcsSrgb = 1, gcsSrgbLinear, gcsDisplayP3, gcsA98Rgb, gcsProphotoRgb, gcsRec2020, gcsLab, gcsOklab, gcsXyz,
  gcsXyzD50, gcsXyzD65, gcsHsl, gcsHwb, gcsLch, gcsOklch,
  gcsFirstPolar = gcsHsl  // spaces from here on have a hue and take a hue method
};

// TBriselGradient::HueMethod: the keyword's position in BriselGradientHueMethods plus 1.
inline constexpr std::string_view BriselGradientHueMethods = "shorter;longer;increasing;decreasing";
enum : uint8_t { ghmShorter = 1, ghmLonger = 2, ghmIncreasing = 3, ghmDecreasing = 4 };

// A gradient reads at most this many stops and hints; a longer list is refused as a whole, so
// that a style sheet cannot make one background cost unbounded memory and drawing time.
inline constexpr size_t BriselGradientMaxStops = 1000;

// One colour stop, or a colour hint (the transition midpoint between two stops, without colour).
// Linear and radial gradients place stops by Offset, conic ones by OffsetAngle.
class TBriselGradientColorStop {
 public:
  bool IsHint = false;
  TBriselWebColor StopColor;  // not used for hints
  TBriselCssLength Offset;
  bool HasOffset = false;
  float OffsetAngle = 0;  // degrees
  bool HasOffsetAngle = false;

  static std::unique_ptr<TBriselGradientColorStop> Create();
  static std::unique_ptr<TBriselGradientColorStop> CreateWithColor(const TBriselWebColor& Color);
  static std::unique_ptr<TBriselGradientColorStop> CreateWithColorLength(const TBriselWebColor& Color,
                                                                         const TBriselCssLength& Length);
  static std::unique_ptr<TBriselGradientColorStop> CreateWithColorAngle(const TBriselWebColor& Color, float Degrees);
  static std::unique_ptr<TBriselGradientColorStop> CreateHintLength(const TBriselCssLength& Length);
  static std::unique_ptr<TBriselGradientColorStop> CreateHintAngle(float Degrees);
};

class TBriselGradient {
 public:
  // GradientType is one of the six gradient function ids (bsid_linear_gradient, ...), or 0.
  explicit TBriselGradient(int32_t AGradientType) : GradientType(AGradientType) {}

  int32_t GradientType = 0;
  uint32_t SideFlags = 0;
  float Angle = 180;  // degrees, direction of a linear gradient
  std::vector<std::unique_ptr<TBriselGradientColorStop>> Stops;  // stops and hints in order
  TBriselCssLength PositionX = TBriselCssLength::PredefValue(0);
  TBriselCssLength PositionY = TBriselCssLength::PredefValue(0);
  uint8_t Shape = grsEllipse;
  uint8_t SizeKind = grzFarthestCorner;
  TBriselCssLength RadiusX = TBriselCssLength::PredefValue(0);
  TBriselCssLength RadiusY = TBriselCssLength::PredefValue(0);  // predefined when only one radius was given
  float FromAngle = 0;  // degrees, start of a conic gradient
  uint8_t ColorSpace = gcsOklab;
  uint8_t HueMethod = ghmShorter;

  // No type, or no stops.
  bool IsEmpty() const { return GradientType == 0 || Stops.empty(); }
  bool IsLinear() const;
  bool IsRadial() const;
  bool IsConic() const;
};

class TBriselImage {
 public:
  uint8_t ImageKind = imkNone;
  std::string Url;  // as written, not resolved
  std::unique_ptr<TBriselGradient> Gradient;

  // Kind none, a URL kind with an empty URL, or a gradient kind without a gradient or with an
  // empty one.
  bool IsEmpty() const;
};

// "none" in any case, a URL (BriselParseUrl) or a gradient function; null for anything else and
// for no token.
std::unique_ptr<TBriselImage> BriselParseBgImage(const TBriselCssToken* Token);
// One of the six gradient functions, read from its component value (whitespace removed, as the
// style store keeps values). On false Gradient is null.
bool BriselParseGradient(const TBriselCssToken* Token, std::unique_ptr<TBriselGradient>& Gradient);
