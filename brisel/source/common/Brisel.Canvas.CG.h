// TBriselCGCanvas: the platform canvas of the rendering library, drawing through the cairo layer
// of platform/graphics (on macOS it drew through CoreGraphics). It keeps the canvas's own stacks in
// step with the drawing context's: state levels (each SaveState, plus the extra saves that
// clips make inside it), a floor below which RestoreState does not go while a tile is drawn,
// and one slot per PushMask. Fonts draw through platform/text, still images load through
// platform/images. The CSS border painter (DrawBorders) lives here too.
//
// A device context handle (BeginPaint's DC) is the address of a TGraphicsContext that the
// widget layer (or a test) owns for the length of the paint.
//
// Redirection: surface drawing and tile rendering take drawing over from the current context
// and give it back at their end, saving the outer context, its stacks, view size and scale,
// and raising the floor so the outer painting continues unchanged. Tiles stack (up to
// MaxTileDepth, a tile inside a tile is drawn and ended first); surface drawing does not nest.
// Ends must come in the reverse order of their begins: an end that does not match the latest
// begin does nothing. The off-screen image replaces the context without saving it and ends any
// redirection still open.
#pragma once

#include <memory>
#include <vector>

#include "brisel/source/common/Brisel.Canvas.h"

class TGraphicsBitmap;
class TGraphicsContext;

// An off-screen surface with its own drawing context, made flipped like a window (origin top
// left, y down). Bits flushes pending drawing first; after writing pixels through Bits the
// canvas notices by itself the next time the surface is drawn into or painted.
class TBriselCGSurface : public TBriselSurface {
 public:
  // A failed allocation leaves Bits null.
  TBriselCGSurface(int32_t AWidth, int32_t AHeight);
  ~TBriselCGSurface() override;
  uint8_t* Bits() override;
  // With a positive size and a DC: paints the surface into the rectangle with alpha 1 in the
  // DC's own transform, replacing the pixels there when Copy is true. DC 0 draws nothing.
  void DrawToDC(uint64_t DC, int32_t X, int32_t Y, int32_t AWidth, int32_t AHeight, bool Copy) override;
  TGraphicsContext* Context() const { return FContext.get(); }
  TGraphicsBitmap* Bitmap() const { return FBitmap.get(); }

 private:
  std::unique_ptr<TGraphicsBitmap> FBitmap;
  std::unique_ptr<TGraphicsContext> FContext;
};

// Turns a caller-owned drawing context into the handle BeginPaint takes.
inline uint64_t BriselDCFromContext(TGraphicsContext* Context) { return reinterpret_cast<uint64_t>(Context); }

// Whether fontconfig can give a family of that name; names that begin with a full stop (the
// private system families of macOS) are accepted at once.
bool CheckCGFont(const std::string& Name);

class TBriselCGCanvas : public TBriselCanvas {
 public:
  // Tiles open at once; BeginTileRender refuses a deeper one.
  static constexpr size_t MaxTileDepth = 4;
  // SVG files larger than this are not read.
  static constexpr int64_t MaxSvgFileSize = 16 * 1024 * 1024;

  TBriselCGCanvas();
  ~TBriselCGCanvas() override;

  using TBriselCanvas::FillRoundedRect;

  float DoMeasureText(std::string_view Text, uint64_t Font) override;
  void DoDeleteFont(uint64_t Font) override;
  std::unique_ptr<TBriselSurface> DoCreateSurface(int32_t Width, int32_t Height) override;
  // 1 for DC 0, else the scale of the DC's transform along x.
  float DCScale(uint64_t DC) override;
  // False while a surface is being drawn or for a surface this canvas did not make.
  bool BeginSurfaceDraw(TBriselSurface* Surface, float Scale) override;
  // Closes what was left open inside the surface and puts the outer drawing back.
  void EndSurfaceDraw() override;
  // Only while drawing a surface: every pixel becomes exactly Color, transparent included.
  void ClearSurface(const TBriselWebColor& Color) override;
  // Nothing for the surface being drawn into, or without a positive size.
  void DrawSurface(TBriselSurface* Surface, float X, float Y, float Width, float Height, float Alpha) override;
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
  // Installs a TrueType or OpenType font for this process through platform/text (fontconfig's
  // application fonts), so that fonts created afterwards find its family by name. False for a
  // null or empty buffer, a negative size, a collection or data that is not a readable font.
  // The canvas removes the fonts it installed and that are still installed when it goes.
  // Main thread only.
  bool InstallFontFromMemory(const void* Data, int32_t Size, uint64_t& Handle) override;
  // Unknown handles, and handles already removed, are ignored.
  void UninstallFont(uint64_t Handle) override;
  void DrawText(std::string_view Text, uint64_t Font, const TBriselWebColor& Color, float X, float Y, float Width,
                float Height) override;
  // The base direction of the line is right-to-left or left-to-right as asked; small caps
  // fonts draw through DrawText.
  void DrawTextLine(std::string_view Text, uint64_t Font, const TBriselWebColor& Color, float X, float Y,
                    bool RightToLeft) override;
  // Glyph outlines only, without small caps.
  void StrokeTextAtBaseline(std::string_view Text, uint64_t Font, const TBriselFontMetrics& Metrics,
                            const TBriselWebColor& Color, float LineWidth, float X, float BaselineY) override;
  // False for small caps fonts and text that is not valid UTF-8.
  bool BreakTextLines(std::string_view Text, uint64_t Font, float MaxWidth, bool RightToLeft,
                      TBriselTextEnds& Ends) override;
  // Truncates towards zero: 12 pt gives 16, 10 pt gives 13.
  float PtToPx(float Pt) override;
  // 0 for a missing file or an undecodable image; .svg files go to LoadSVGFile.
  uint64_t LoadImage(const std::string& Path) override;
  // The document of an SVG file of at most MaxSvgFileSize bytes through LoadSVGFromData; 0 for
  // a missing, unreadable, empty or larger file, and for every document until this build has
  // an SVG renderer. Never raises.
  uint64_t LoadSVGFile(const std::string& Path);
  // 0 for sizes of 0 or less, a null buffer, a Stride below Width × 4, an area above
  // MaxSurfacePixels or Height × Stride above twice the bytes of such an area.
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
  void SetFastPathAntialias(bool Fast) override;
  void SetPathCurveTolerance(float DevicePixels) override;
  void FillAndStrokePath(const TBriselWebColor& FillColor, const TBriselWebColor& StrokeColor, TBriselFillRule Rule,
                         float LineWidth) override;
  void DiscardPath() override;
  void ClipPath(TBriselFillRule Rule) override;
  void FillPathLinearGradient(const TBriselLinearGradientLayer* Layer, TBriselFillRule Rule) override;
  void FillPathRadialGradient(const TBriselRadialGradientLayer* Layer, TBriselFillRule Rule) override;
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
  // Where drawing went before a tile or a surface took over, and the tile itself.
  struct TRedirect {
    TGraphicsContext* Context = nullptr;
    int32_t Depth = 0, Floor = 0, MaskCount = 0, ViewWidth = 0, ViewHeight = 0;
    float Scale = 1;
    TBriselCGSurface* Surface = nullptr;  // surface drawing; null for a tile
    std::unique_ptr<TGraphicsBitmap> TileBitmap;
    std::unique_ptr<TGraphicsContext> TileContext;
  };

  void ResetStacks();
  TRedirect SaveOuter() const;
  // Draws an SVG image from the pixels of its last rendering when the device size, the offset
  // within a pixel and the document state are the same; renders them first otherwise. False
  // when the transform rotates, skews or flips, the image is larger than 1024 device pixels a
  // side, or no tile could be made: the caller then draws the document directly.
  bool DrawSvgFromRaster(uint64_t SvgImage, float X, float Y, float Width, float Height);
  // Puts back the outer drawing saved by the latest redirect and removes it.
  void PopRedirect();
  // Forgets every open redirect (their tiles are released) and puts back the outermost drawing.
  void DropRedirects();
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
  std::vector<TRedirect> FRedirects;  // open tiles and surface drawing, innermost last
  std::vector<uint64_t> FInstalledFonts;  // fonts installed through this canvas, not yet removed
};
