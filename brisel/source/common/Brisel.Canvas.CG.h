// TBriselCGCanvas: the platform canvas of the rendering library, drawing through the cairo layer
// of platform/graphics (on macOS it drew through CoreGraphics). It keeps the canvas's own stacks in
// step with the drawing context's: state levels (each SaveState, plus the extra saves that
// clips make inside it), a floor below which RestoreState does not go while a tile is drawn,
// and one slot per PushMask. Fonts draw through platform/text, still images load through
// platform/images. The CSS border painter (DrawBorders) lives here too.
//
// A device context handle (BeginPaint's DC) is the address of a TGraphicsContext that the
// widget layer (or a test) owns for the length of the paint.
#pragma once

#include <memory>
#include <vector>

#include "brisel/source/common/Brisel.Canvas.h"

class TGraphicsBitmap;
class TGraphicsContext;

// Turns a caller-owned drawing context into the handle BeginPaint takes.
inline uint64_t BriselDCFromContext(TGraphicsContext* Context) { return reinterpret_cast<uint64_t>(Context); }

class TBriselCGCanvas : public TBriselCanvas {
 public:
  TBriselCGCanvas();
  ~TBriselCGCanvas() override;

  using TBriselCanvas::FillRoundedRect;

  float DoMeasureText(std::string_view Text, uint64_t Font) override;
  void DoDeleteFont(uint64_t Font) override;
  bool LockOffscreenPixels(uint8_t*& Pixels, int32_t& Width, int32_t& Height, int32_t& Stride) override;
  // Starts painting into the drawing context behind DC, scaled by the canvas Scale. A canvas
  // that was not ended forgets its stacks without restoring them.
  void BeginPaint(uint64_t DC) override;
  // Closes every open level and mask and puts the context back as BeginPaint found it.
  void EndPaint() override;
  void SaveState() override;
  // Does nothing at the floor.
  void RestoreState() override;
  void PushOpacity(float Alpha) override;
  void PopOpacity() override;
  // Masks with the red channel of a bitmap image stretched over the rectangle. Deeper than 16
  // levels, or with anything but a bitmap image, the content draws unmasked.
  void PushMask(uint64_t Mask, float X, float Y, float Width, float Height) override;
  void PopMask() override;
  bool SetBlendMode(TBriselBlendMode Mode) override;
  void ResetBlendMode() override;
  // The clip lasts until the innermost open level is restored.
  void SetClipRect(const TBriselPosition& Pos, const TBriselBorderRadiuses& Radii) override;
  void FillRect(float X, float Y, float Width, float Height, const TBriselWebColor& Color) override;
  void FillRoundedRect(float X, float Y, float Width, float Height, const TBriselBorderRadiuses& Radii,
                       const TBriselWebColor& Color) override;
  void FillLinearGradient(float X, float Y, float Width, float Height, const TBriselBorderRadiuses& Radii,
                          const TBriselLinearGradientLayer* Layer) override;
  // RadiusX or RadiusY below 0.001 draws nothing.
  void FillRadialGradient(float X, float Y, float Width, float Height, const TBriselBorderRadiuses& Radii,
                          const TBriselRadialGradientLayer* Layer) override;
  // 360 one-degree wedges from the start angle clockwise, without antialiasing so that they
  // meet without seams.
  void FillConicGradient(float X, float Y, float Width, float Height, const TBriselBorderRadiuses& Radii,
                         const TBriselConicGradientLayer* Layer) override;
  void DrawBorders(const TBriselBorders& Borders, const TBriselPosition& Pos, bool Flag) override;
  uint64_t CreateFont(const TBriselFontDescription& Desc, TBriselFontMetrics& Metrics) override;
  void DrawText(std::string_view Text, uint64_t Font, const TBriselWebColor& Color, float X, float Y, float Width,
                float Height) override;
  // Truncates towards zero: 12 pt gives 16, 10 pt gives 13.
  float PtToPx(float Pt) override;
  // 0 for a missing file, an SVG file (not read by this build) or an undecodable image.
  uint64_t LoadImage(const std::string& Path) override;
  uint64_t LoadImageFromPixels(int32_t Width, int32_t Height, const uint8_t* Pixels, int32_t Stride) override;
  // An SVG document drawn by a renderer of its own wherever the image is drawn; its size is the
  // document's intrinsic size. The document loads no files; masks ignore such images.
  uint64_t LoadSVGFromData(const void* Data, int32_t Size) override;
  TBriselSvgCanvasRenderer* ImageSvgRenderer(uint64_t Image) override;
  void FreeImage(uint64_t Image) override;
  void GetImageSize(uint64_t Image, float& Width, float& Height) override;
  bool GetImageAspectInfo(uint64_t Image, float& Ratio) override;
  void DrawImage(uint64_t Image, float X, float Y, float Width, float Height) override;
  // A bitmap image is tiled in one call, clipped to the clip rectangle.
  void FillTiledImage(uint64_t Image, float OriginX, float OriginY, float TileWidth, float TileHeight, float ClipX,
                      float ClipY, float ClipWidth, float ClipHeight) override;
  bool BeginTileRender(int32_t Width, int32_t Height) override;
  uint64_t EndTileRender() override;
  void GetTransformScale(float& ScaleX, float& ScaleY) override;
  // One CSS pixel is one pixel here; the area is limited like CreateSurface's.
  void BeginOffscreen(int32_t Width, int32_t Height, const TBriselWebColor& Background) override;
  void EndOffscreen() override;
  void FillEllipse(float X, float Y, float Width, float Height, const TBriselWebColor& Color) override;
  void DrawEllipse(float X, float Y, float Width, float Height, const TBriselWebColor& Color,
                   float LineWidth) override;
  void DrawRect(float X, float Y, float Width, float Height, const TBriselWebColor& Color, float LineWidth) override;
  // Dotted is [w, 2w], dashed [3w, 2w], every other style solid.
  void DrawLine(float X1, float Y1, float X2, float Y2, const TBriselWebColor& Color, float LineWidth,
                TBriselBorderStyle Style) override;
  void StrokePolyline(std::span<const float> Points, const TBriselWebColor& Color, float LineWidth) override;
  void BeginPath() override;
  void MoveTo(float X, float Y) override;
  void LineTo(float X, float Y) override;
  void CurveTo(float X1, float Y1, float X2, float Y2, float X3, float Y3) override;
  void ClosePath() override;
  void FillPath(const TBriselWebColor& Color, TBriselFillRule Rule) override;
  // Uses the canvas's path cap, join and dash pattern.
  void StrokePath(const TBriselWebColor& Color, float LineWidth) override;
  void FillAndStrokePath(const TBriselWebColor& FillColor, const TBriselWebColor& StrokeColor, TBriselFillRule Rule,
                         float LineWidth) override;
  void DiscardPath() override;
  void ClipPath(TBriselFillRule Rule) override;
  void StrokePathLinearGradient(const TBriselLinearGradientLayer* Layer, float LineWidth) override;
  void StrokePathRadialGradient(const TBriselRadialGradientLayer* Layer, float LineWidth) override;
  void ConcatMatrix(float A, float B, float C, float D, float E, float F) override;
  void SetViewSize(int32_t Width, int32_t Height, float Scale) override;

  int32_t ViewWidth() const { return FViewWidth; }
  int32_t ViewHeight() const { return FViewHeight; }
  float ViewScale() const { return FViewScale; }
  int32_t StateDepth() const { return FDepth; }

 private:
  struct TSavedState {
    int32_t ExtraSaves = 0;
  };
  // Where drawing went before a tile took over.
  struct TTileSave {
    TGraphicsContext* Context = nullptr;
    int32_t Depth = 0, Floor = 0, MaskCount = 0, ViewWidth = 0, ViewHeight = 0;
  };

  void ResetStacks();
  void ResetStacksRestoring();
  void CountExtraSave();
  void RoundedRectPath(float X, float Y, float W, float H, const TBriselBorderRadiuses& R);
  void AddRoundedRect(float X, float Y, float W, float H, const TBriselBorderRadiuses& R);
  void ClipToShape(float X, float Y, float W, float H, const TBriselBorderRadiuses& Radii);

  // The border painter.
  void FillBorderBands(const TBriselBorders& B, float X, float Y, float W, float H);
  void FillBorderBand(const TBriselBorders& B, const TBriselWebColor& Color, float X, float Y, float W, float H,
                      float From, float To);
  void ClipBorderRing(const TBriselBorders& B, float X, float Y, float W, float H);
  void StrokeBorderDashes(const TBriselBorders& B, int Side, float X, float Y, float W, float H);

  TGraphicsContext* FContext = nullptr;  // the current drawing context, not owned
  int32_t FPaintBaseDepth = 0;           // the context's stack depth before BeginPaint
  float FViewScale = 1;
  int32_t FViewWidth = 800;
  int32_t FViewHeight = 600;
  std::vector<TSavedState> FStates;  // open SaveState levels, FDepth of them in use
  int32_t FDepth = 0;
  int32_t FFloor = 0;
  std::vector<std::shared_ptr<const TGraphicsBitmap>> FMasks;  // one per open PushMask; null = unmasked

  std::unique_ptr<TGraphicsBitmap> FOffscreenBitmap;
  std::unique_ptr<TGraphicsContext> FOffscreenContext;
  std::unique_ptr<TGraphicsBitmap> FTileBitmap;
  std::unique_ptr<TGraphicsContext> FTileContext;
  TTileSave FTileSave;
};
