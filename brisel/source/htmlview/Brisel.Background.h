// TBriselBackground: an element's computed background, owned by its computed-style record: the
// background colour and the declared background lists (images, positions, sizes, repeat,
// attachment, clip, origin) with their lengths converted to px. At paint time the painter asks
// for the number of layers, fills one TBriselBackgroundLayer per layer with GetLayer (the boxes
// in px) and hands it to DrawLayer, which calls the container's drawing operations. Gradient
// layers (geometry in px and colour points) are built per paint and freed right after drawing.
// Images come from outside, so the image list is capped at BriselBackgroundMaxLayers and a
// repeating gradient unrolls into at most BriselBackgroundMaxColorPoints points.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "brisel/source/common/Brisel.Borders.h"
#include "brisel/source/common/Brisel.CssLength.h"
#include "brisel/source/common/Brisel.GradientLayer.h"
#include "brisel/source/common/Brisel.Types.h"
#include "brisel/source/common/Brisel.WebColor.h"
#include "brisel/source/htmlview/Brisel.Gradient.h"

class TBriselContainer;
class TBriselElement;

// Images past this many in one background-image list are dropped.
inline constexpr size_t BriselBackgroundMaxLayers = 1000;
// A repeating gradient is unrolled into at most this many colour points.
inline constexpr size_t BriselBackgroundMaxColorPoints = 1048576;

// Keyword indexes of the background lists, in the order of the properties' keyword lists.
enum : uint8_t { bgaScroll = 0, bgaFixed = 1 };
enum : uint8_t { bgrRepeat = 0, bgrRepeatX = 1, bgrRepeatY = 2, bgrNoRepeat = 3 };
enum : uint8_t { bgbBorderBox = 0, bgbPaddingBox = 1, bgbContentBox = 2 };  // clip and origin

enum class TBriselBackgroundLayerType : uint8_t {
  bltNone = 0, bltColor = 1, bltImage = 2, bltLinearGradient = 3, bltRadialGradient = 4, bltConicGradient = 5
};

// One layer as the painter hands it to the container: boxes in px in the painter's coordinates.
class TBriselBackgroundLayer {
 public:
  TBriselPosition BorderBox;
  TBriselBorderRadiuses BorderRadius;  // resolved against the border box's size
  TBriselPosition ClipBox;             // the layer is painted only inside this box
  // One tile of an image or gradient layer (its position and size); empty for the colour layer.
  TBriselPosition OriginBox;
  uint8_t Attachment = bgaScroll;  // 0 for the colour layer
  uint8_t Repeat = bgrRepeat;      // 0 for the colour layer
  bool IsRoot = false;

  void Init() { *this = TBriselBackgroundLayer{}; }
};

// The url of an image layer with the background's base URL.
class TBriselBackgroundImage {
 public:
  std::string Url;
  std::string BaseUrl;
};

class TBriselBackgroundColor {
 public:
  TBriselWebColor Color;
};

class TBriselBackground {
 public:
  std::vector<std::unique_ptr<TBriselImage>> Images;  // one per background-image entry that parsed
  std::string BaseUrl;                                // of the image urls
  TBriselWebColor Color = TBriselWebColor::Transparent();
  std::vector<int32_t> Attachments;
  std::vector<TBriselCssLength> PositionsX;
  std::vector<TBriselCssLength> PositionsY;
  std::vector<TBriselCssSize> Sizes;  // a keyword width indexes "auto;cover;contain"
  std::vector<int32_t> Repeats;
  std::vector<int32_t> Clips;
  std::vector<int32_t> Origins;

  // Nothing to paint: a transparent colour and no image that is not empty.
  bool IsEmpty() const;
  // Layers 0 .. images - 1 are the images in declaration order (the first paints on top); the
  // colour layer follows when the colour is not transparent. A list shorter than the layers
  // repeats: layer i reads item i mod the list's length.
  int32_t GetLayersNumber() const;
  TBriselBackgroundLayerType GetLayerType(int32_t Index) const;
  // For a url image; none otherwise.
  std::unique_ptr<TBriselBackgroundImage> GetImageLayer(int32_t Index) const;
  // For the colour layer's index; none otherwise.
  std::unique_ptr<TBriselBackgroundColor> GetColorLayer(int32_t Index) const;

  // Fills Layer for layer Index of Element (whose record holds the corner radii) from its
  // content box and the box's used padding and border widths. Viewport, when given, is the
  // positioning area of a fixed background of the root element. Images are measured through
  // the container of the element's document; without one, or for an image it does not know,
  // the tile keeps the positioning area's size. False, with Layer cleared, when the index is
  // out of range.
  bool GetLayer(int32_t Index, const TBriselElement& Element, const TBriselMargins& Padding,
                const TBriselMargins& Borders, TBriselBackgroundLayer& Layer, const TBriselPosition* Viewport,
                const TBriselPosition& ContentBox) const;

  // The gradient of image Index laid out in Layer.OriginBox, or none when the image is not such
  // a gradient or has no colour stop. CurrentColor stands for currentcolor stops.
  std::unique_ptr<TBriselLinearGradientLayer> GetLinearGradientLayer(int32_t Index, const TBriselBackgroundLayer& Layer,
                                                                     TBriselWebColor CurrentColor) const;
  std::unique_ptr<TBriselRadialGradientLayer> GetRadialGradientLayer(int32_t Index, const TBriselBackgroundLayer& Layer,
                                                                     TBriselWebColor CurrentColor) const;
  std::unique_ptr<TBriselConicGradientLayer> GetConicGradientLayer(int32_t Index, const TBriselBackgroundLayer& Layer,
                                                                   TBriselWebColor CurrentColor) const;

  // Hands layer Index to the container: a solid fill, an image (only for a tile above 0 by 0)
  // or a gradient (likewise). A missing container or an index out of range draws nothing.
  void DrawLayer(uint64_t Surface, int32_t Index, const TBriselBackgroundLayer& Layer, TBriselContainer* Container,
                 TBriselWebColor CurrentColor) const;
};

// --- gradient layout helpers ---

// A stop or hint position as a fraction of the gradient's length Total (px).
float NormalizeLength(const TBriselCssLength& Length, float Total);
// Fills the layer's colour points from the stops: positions made non-decreasing, unpositioned
// stops spread evenly, hints clamped, the ends completed (plain gradients) or the pattern
// repeated over 0..1 (repeating ones). False when there is no colour stop or Kind is not a
// gradient type.
bool PrepareColorPoints(TBriselGradientBase& Layer, int32_t Kind,
                        const std::vector<std::unique_ptr<TBriselGradientColorStop>>& Stops,
                        TBriselWebColor CurrentColor, float Length);
// Repeats the points' period until it covers 0..1 (at most BriselBackgroundMaxColorPoints
// points); a period below 0.01 px becomes one averaged colour. Length 0 or less counts as 6283.
void RepeatColorPoints(std::vector<TBriselColorPoint>& Points, float Length);
// The alpha-weighted average colour of the points over one period.
TBriselWebColor AverageRepeatColor(const std::vector<TBriselColorPoint>& Points, float Period);
// A / B, or 1 when either is 0.01 or less or not a number.
float SafeAspectRatio(float A, float B);
// Start and end of a linear gradient of Angle degrees (0 up, clockwise) in a box of Size, in
// the box's coordinates.
void EndPointsFromAngle(float Angle, TBriselSize Size, TBriselPointF& Start, TBriselPointF& End);
float BriselBgDistance(TBriselPointF P, TBriselPointF Q);
// The radii of the ellipse of aspect Ratio (x / y) through P (relative to the centre); 0 by 0
// for a ratio that is 0 or not finite.
TBriselPointF BriselBgCalcEllipseRadius(TBriselPointF P, float Ratio);
// The nearest (or farthest) corner of Tile relative to Centre; on a tie the first of top-left,
// top-right, bottom-right, bottom-left.
TBriselPointF BriselBgFindCorner(TBriselPointF Centre, const TBriselPosition& Tile, bool Farthest);
// The centre of a radial or conic gradient in Tile.
TBriselPointF MapGradientPosition(const TBriselGradient& Gradient, const TBriselPosition& Tile);
