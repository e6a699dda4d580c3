// TBriselCanvas: the one drawing interface of the rendering library. Everything that paints goes
// through it; TBriselCGCanvas (Brisel.Canvas.CG) is the platform implementation, and tests use
// recording doubles. The abstract class owns what is the same on every platform: the per-font
// text-width cache, shared fonts by description, the canvas number, the path stroke style and
// dash pattern, tiled image fills built from single image draws, image loading from streams
// and PNG/BMP output of off-screen pixels.
//
// Conventions: coordinates are float32 CSS pixels, origin top left, y down; colours are straight
// TBriselWebColor values and a colour with alpha 0 draws nothing. Font and image handles are
// opaque uint64 values (0 = none), valid only on the canvas that made them; shared fonts belong
// to the canvas, fonts from CreateFont and images to the caller until DeleteFont / FreeImage.
// Pixel buffers crossing the canvas are BGRA bytes, premultiplied, rows top to bottom.
// Every drawing operation of a back end does nothing while it has no drawing context.
// A canvas is used by one thread at a time; it has no locks.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brisel/source/common/Brisel.Borders.h"
#include "brisel/source/common/Brisel.FontDescription.h"
#include "brisel/source/common/Brisel.GradientLayer.h"
#include "brisel/source/common/Brisel.Types.h"
#include "brisel/source/common/Brisel.WebColor.h"

class TBriselAnimatedImage;
class TStream;
class TBriselSvgCanvasRenderer;

enum class TBriselLineCap : uint8_t { lcButt = 0, lcRound = 1, lcSquare = 2 };
enum class TBriselLineJoin : uint8_t { ljMiter = 0, ljRound = 1, ljBevel = 2 };
enum class TBriselFillRule : uint8_t { frNonZero = 0, frEvenOdd = 1 };
// In the order of the CSS mix-blend-mode keywords.
enum class TBriselBlendMode : uint8_t {
  bmNormal, bmMultiply, bmScreen, bmOverlay, bmDarken, bmLighten, bmColorDodge, bmColorBurn,
  bmHardLight, bmSoftLight, bmDifference, bmExclusion, bmHue, bmSaturation, bmColor, bmLuminosity
};

struct TBriselSharedFont {
  uint64_t Font = 0;
  TBriselFontMetrics Metrics;
};

// Per line, the byte count from the start of the text to just past the line's last character.
using TBriselTextEnds = std::vector<int32_t>;

// An off-screen 32-bit pixel surface made by a canvas, owned by whoever asked for it.
class TBriselSurface {
 public:
  virtual ~TBriselSurface() = default;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Stride = 0;  // Width × 4

  virtual uint8_t* Bits() = 0;
  // Paints the surface onto a device context, replacing its pixels when Copy is true.
  virtual void DrawToDC(uint64_t DC, int32_t X, int32_t Y, int32_t Width, int32_t Height, bool Copy) = 0;
  virtual uint64_t NativeDC() { return 0; }
  virtual uint64_t NativeHandle() { return 0; }
};

class TBriselCanvas {
 public:
  // The largest surface area CreateSurface makes: 8192 × 8192 pixels.
  static constexpr int64_t MaxSurfacePixels = 0x4000000;
  // Entries one font's width cache holds before it is emptied.
  static constexpr size_t MaxWidthCacheEntries = 4096;

  TBriselCanvas();
  // The most-derived destructor must call ReleaseSharedFonts first: fonts are released through
  // the back end, which is gone by the time this destructor runs.
  virtual ~TBriselCanvas();
  TBriselCanvas(const TBriselCanvas&) = delete;
  TBriselCanvas& operator=(const TBriselCanvas&) = delete;

  int32_t Id() const { return FId; }
  float Scale() const { return FScale; }

  // The font for a description, created once per canvas and kept until the canvas goes;
  // callers never delete it. A failed creation (0) is not cached.
  uint64_t SharedFont(const TBriselFontDescription& Desc, TBriselFontMetrics& Metrics);
  // Drops the font's width cache and releases it; for fonts from CreateFont.
  void DeleteFont(uint64_t Font);
  // The advance width of a run of text, cached per font and exact text.
  float MeasureText(std::string_view Text, uint64_t Font);
  void ClearTextWidthCache();
  // One radius for all corners.
  void FillRoundedRect(float X, float Y, float Width, float Height, float Radius,
                       const TBriselWebColor& Color);
  // DrawText in a box of a million by a million pixels, which stands for unbounded.
  void DrawSimpleText(std::string_view Text, uint64_t Font, const TBriselWebColor& Color, float X, float Y);
  // Null unless both sizes are positive and the area is at most MaxSurfacePixels.
  std::unique_ptr<TBriselSurface> CreateSurface(int32_t Width, int32_t Height);

  // Encode a premultiplied BGRA buffer. Nothing is written for a null buffer, a size of 0 or
  // less, a Stride below Width × 4 or an image whose byte count does not fit the format.
  static void WriteBMPStream(TStream& Stream, const uint8_t* Pixels, int32_t Width, int32_t Height,
                             int32_t Stride);
  static void WritePNGStream(TStream& Stream, const uint8_t* Pixels, int32_t Width, int32_t Height,
                             int32_t Stride);
  // The off-screen image (BeginOffscreen) as PNG or BMP; nothing is written without one.
  // The file forms raise EStreamError when the file cannot be created; a writing stream's own
  // EStreamError passes through.
  void SaveAsPNG(TStream& Stream);
  void SaveAsPNG(const std::string& FileName);
  void SaveAsBMP(TStream& Stream);
  void SaveAsBMP(const std::string& FileName);

  // ---- virtual operations ----
  virtual float DoMeasureText(std::string_view Text, uint64_t Font) = 0;
  virtual void DoDeleteFont(uint64_t Font) = 0;
  virtual std::unique_ptr<TBriselSurface> DoCreateSurface(int32_t Width, int32_t Height);
  // The pixels of the image begun by BeginOffscreen; valid until EndOffscreen.
  virtual bool LockOffscreenPixels(uint8_t*& Pixels, int32_t& Width, int32_t& Height, int32_t& Stride);
  virtual void UnlockOffscreenPixels(uint8_t* Pixels);
  virtual void BeginPaint(uint64_t DC) = 0;
  virtual void EndPaint() = 0;
  virtual float DCScale(uint64_t DC);
  virtual bool BeginSurfaceDraw(TBriselSurface* Surface, float Scale);
  virtual void EndSurfaceDraw();
  virtual void ClearSurface(const TBriselWebColor& Color);
  virtual void DrawSurface(TBriselSurface* Surface, float X, float Y, float Width, float Height, float Alpha);
  virtual void SaveState() = 0;
  virtual void RestoreState() = 0;
  virtual void PushOpacity(float Alpha);
  virtual void PopOpacity();
  // Every PushMask needs its PopMask, whatever the image.
  virtual void PushMask(uint64_t Mask, float X, float Y, float Width, float Height);
  virtual void PopMask();
  virtual bool SetBlendMode(TBriselBlendMode Mode);
  virtual void ResetBlendMode();
  virtual void SetPathStrokeStyle(TBriselLineCap Cap, TBriselLineJoin Join);
  // Coarser, cheaper antialiasing for the paths filled and stroked after it (see
  // TGraphicsContext::SetFastAntialias); part of the saved state. Back ends may ignore it.
  virtual void SetFastPathAntialias(bool Fast);
  // How far, in device pixels, the segments that draw curves and round joins and caps of the
  // paths filled and stroked after it may stray from the exact outline (see
  // TGraphicsContext::SetCurveTolerance); part of the saved state. Back ends may ignore it.
  virtual void SetPathCurveTolerance(float DevicePixels);
  virtual void SetPathDashStyle(std::span<const float> Dashes, float Offset);
  virtual void ClearPathDashStyle();
  virtual void SetClipRect(const TBriselPosition& Pos, const TBriselBorderRadiuses& Radii) = 0;
  virtual void FillRect(float X, float Y, float Width, float Height, const TBriselWebColor& Color) = 0;
  virtual void FillRoundedRect(float X, float Y, float Width, float Height, const TBriselBorderRadiuses& Radii,
                               const TBriselWebColor& Color) = 0;
  // A null layer or fewer than two colour points draw nothing.
  virtual void FillLinearGradient(float X, float Y, float Width, float Height, const TBriselBorderRadiuses& Radii,
                                  const TBriselLinearGradientLayer* Layer) = 0;
  virtual void FillRadialGradient(float X, float Y, float Width, float Height, const TBriselBorderRadiuses& Radii,
                                  const TBriselRadialGradientLayer* Layer) = 0;
  virtual void FillConicGradient(float X, float Y, float Width, float Height, const TBriselBorderRadiuses& Radii,
                                 const TBriselConicGradientLayer* Layer) = 0;
  virtual void DrawBorders(const TBriselBorders& Borders, const TBriselPosition& Pos, bool Flag) = 0;
  virtual uint64_t CreateFont(const TBriselFontDescription& Desc, TBriselFontMetrics& Metrics) = 0;
  virtual bool InstallFontFromMemory(const void* Data, int32_t Size, uint64_t& Handle);
  virtual void UninstallFont(uint64_t Handle);
  // One line with its top-left corner at (X, Y).
  virtual void DrawText(std::string_view Text, uint64_t Font, const TBriselWebColor& Color, float X, float Y,
                        float Width, float Height) = 0;
  virtual bool BreakTextLines(std::string_view Text, uint64_t Font, float MaxWidth, bool RightToLeft,
                              TBriselTextEnds& Ends);
  virtual void DrawTextLine(std::string_view Text, uint64_t Font, const TBriselWebColor& Color, float X, float Y,
                            bool RightToLeft);
  virtual void DrawTextAtBaseline(std::string_view Text, uint64_t Font, const TBriselFontMetrics& Metrics,
                                  const TBriselWebColor& Color, float X, float BaselineY);
  virtual void StrokeTextAtBaseline(std::string_view Text, uint64_t Font, const TBriselFontMetrics& Metrics,
                                    const TBriselWebColor& Color, float LineWidth, float X, float BaselineY);
  virtual float PtToPx(float Pt) = 0;
  virtual uint64_t LoadImage(const std::string& Path) = 0;
  // Copies Height rows of Width premultiplied BGRA pixels, Stride bytes apart.
  virtual uint64_t LoadImageFromPixels(int32_t Width, int32_t Height, const uint8_t* Pixels, int32_t Stride) = 0;
  virtual void FreeImage(uint64_t Image) = 0;
  virtual void GetImageSize(uint64_t Image, float& Width, float& Height) = 0;
  virtual bool GetImageAspectInfo(uint64_t Image, float& Ratio);
  virtual void DrawImage(uint64_t Image, float X, float Y, float Width, float Height) = 0;
  // Covers the clip rectangle with tiles anchored at the origin; the tiles are not clipped
  // here. Non-finite or non-positive sizes draw nothing, and the number of draws is bounded.
  virtual void FillTiledImage(uint64_t Image, float OriginX, float OriginY, float TileWidth, float TileHeight,
                              float ClipX, float ClipY, float ClipWidth, float ClipHeight);
  // Still images (PNG, JPEG, BMP, GIF first frame, TIFF, PNM), read from the stream's start;
  // 0 for anything else and for streams above the still-image size limit.
  virtual uint64_t LoadImageFromStream(TStream& Stream);
  // Raises EStreamError when the file cannot be opened.
  virtual uint64_t LoadWebPFile(const std::string& Path);
  virtual uint64_t LoadSVGFromData(const void* Data, int32_t Size);
  virtual TBriselSvgCanvasRenderer* ImageSvgRenderer(uint64_t Image);
  // An animated GIF, APNG or WebP read from the stream's position: one image of the animation's
  // full size per frame. Null for a null stream, a stream that is none of these or does not
  // decode, or when the canvas refuses a frame (the images made so far are freed). The caller
  // owns the animation and frees its frame images (a shared pointer only because its type is
  // declared elsewhere).
  virtual std::shared_ptr<TBriselAnimatedImage> LoadAnimatedFromStream(TStream* Stream);
  virtual bool BeginTileRender(int32_t Width, int32_t Height);
  virtual uint64_t EndTileRender();
  virtual void GetTransformScale(float& ScaleX, float& ScaleY);
  virtual void BeginOffscreen(int32_t Width, int32_t Height, const TBriselWebColor& Background) = 0;
  virtual void EndOffscreen() = 0;
  virtual void FillEllipse(float X, float Y, float Width, float Height, const TBriselWebColor& Color) = 0;
  virtual void DrawEllipse(float X, float Y, float Width, float Height, const TBriselWebColor& Color,
                           float LineWidth) = 0;
  virtual void DrawRect(float X, float Y, float Width, float Height, const TBriselWebColor& Color,
                        float LineWidth) = 0;
  virtual void DrawLine(float X1, float Y1, float X2, float Y2, const TBriselWebColor& Color, float LineWidth,
                        TBriselBorderStyle Style) = 0;
  // x, y pairs; fewer than two points draw nothing.
  virtual void StrokePolyline(std::span<const float> Points, const TBriselWebColor& Color, float LineWidth) = 0;
  virtual void BeginPath();
  virtual void MoveTo(float X, float Y);
  virtual void LineTo(float X, float Y);
  virtual void CurveTo(float X1, float Y1, float X2, float Y2, float X3, float Y3);
  virtual void ClosePath();
  virtual void FillPath(const TBriselWebColor& Color, TBriselFillRule Rule);
  virtual void StrokePath(const TBriselWebColor& Color, float LineWidth);
  virtual void FillAndStrokePath(const TBriselWebColor& FillColor, const TBriselWebColor& StrokeColor,
                                 TBriselFillRule Rule, float LineWidth);
  virtual void DiscardPath();
  virtual void ClipPath(TBriselFillRule Rule);
  virtual void FillPathLinearGradient(const TBriselLinearGradientLayer* Layer, TBriselFillRule Rule);
  virtual void FillPathRadialGradient(const TBriselRadialGradientLayer* Layer, TBriselFillRule Rule);
  virtual void StrokePathLinearGradient(const TBriselLinearGradientLayer* Layer, float LineWidth);
  virtual void StrokePathRadialGradient(const TBriselRadialGradientLayer* Layer, float LineWidth);
  virtual void ConcatMatrix(float A, float B, float C, float D, float E, float F);
  virtual bool SupportsTransform();
  virtual void SetViewSize(int32_t Width, int32_t Height, float Scale);
  virtual void SetScale(float Scale);

 protected:
  // Releases every shared font through DeleteFont; the most-derived destructor calls it.
  void ReleaseSharedFonts();

  TBriselLineCap FPathLineCap = TBriselLineCap::lcButt;
  TBriselLineJoin FPathLineJoin = TBriselLineJoin::ljMiter;
  std::vector<float> FDashArray;  // empty: solid
  float FDashOffset = 0;
  float FScale = 1;

 private:
  // Looks texts up by string_view without building a string.
  struct TTextHash {
    using is_transparent = void;
    size_t operator()(std::string_view S) const { return std::hash<std::string_view>()(S); }
  };
  using TWidthMap = std::unordered_map<std::string, float, TTextHash, std::equal_to<>>;
  std::unordered_map<uint64_t, TWidthMap> FWidthCache;
  std::unordered_map<std::string, TBriselSharedFont> FSharedFonts;
  int32_t FId;
};

// BeginPaint .. EndPaint of a canvas, ended on every path, also when drawing raises.
class [[nodiscard]] TBriselPaintScope {
 public:
  TBriselPaintScope(TBriselCanvas& Canvas, uint64_t DC) : FCanvas(Canvas) { FCanvas.BeginPaint(DC); }
  ~TBriselPaintScope() { FCanvas.EndPaint(); }
  TBriselPaintScope(const TBriselPaintScope&) = delete;
  TBriselPaintScope& operator=(const TBriselPaintScope&) = delete;

 private:
  TBriselCanvas& FCanvas;
};
