// The 2-D drawing layer of the rendering library's canvas, over cairo: pixel bitmaps in the one
// pixel format of the library (BGRA bytes, premultiplied, rows top to bottom) and a drawing
// context with a graphics-state stack, paths, fills, strokes with dashes, linear and radial
// gradients that interpolate straight (not premultiplied) colours, clipping with both fill
// rules, transparency layers and masks (both drawn as cairo groups) and blend modes.
// A context draws into a bitmap and needs no display. One thread per context; no locks.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_pattern cairo_pattern_t;

// A colour with straight (not premultiplied) components from 0 to 1.
struct TGraphicsColor {
  double R = 0, G = 0, B = 0, A = 0;
};

enum class TGraphicsFillRule : uint8_t { frWinding, frEvenOdd };
enum class TGraphicsLineCap : uint8_t { lcButt, lcRound, lcSquare };
enum class TGraphicsLineJoin : uint8_t { ljMiter, ljRound, ljBevel };

// Numbered as Quartz 2D numbers its blend modes (soft light before hard light).
enum class TGraphicsBlendMode : uint8_t {
  gbNormal = 0, gbMultiply = 1, gbScreen = 2, gbOverlay = 3, gbDarken = 4, gbLighten = 5,
  gbColorDodge = 6, gbColorBurn = 7, gbSoftLight = 8, gbHardLight = 9, gbDifference = 10,
  gbExclusion = 11, gbHue = 12, gbSaturation = 13, gbColor = 14, gbLuminosity = 15,
  gbCopy = 17  // the source replaces the destination, transparent pixels included
};

// How a path is stroked. An empty dash list strokes solid.
struct TGraphicsStroke {
  double Width = 1;
  TGraphicsLineCap Cap = TGraphicsLineCap::lcButt;
  TGraphicsLineJoin Join = TGraphicsLineJoin::ljMiter;
  std::vector<double> Dashes;
  double DashPhase = 0;
};

// The affine transform in the order x' = A·x + C·y + E, y' = B·x + D·y + F.
struct TGraphicsMatrix {
  double A = 1, B = 0, C = 0, D = 1, E = 0, F = 0;
};

// A 32-bit bitmap (BGRA premultiplied, Stride bytes per row) or an 8-bit alpha bitmap.
class TGraphicsBitmap {
 public:
  enum class TFormat : uint8_t { bfBGRA32, bfAlpha8 };

  ~TGraphicsBitmap();
  TGraphicsBitmap(const TGraphicsBitmap&) = delete;
  TGraphicsBitmap& operator=(const TGraphicsBitmap&) = delete;

  // A zero-filled bitmap; null for sizes of 0 or less, above 32767 per side, or when memory is
  // short.
  static std::unique_ptr<TGraphicsBitmap> Create(int32_t Width, int32_t Height,
                                                 TFormat Format = TFormat::bfBGRA32);
  // A copy of Height rows of Width pixels read Stride bytes apart (the caller keeps its buffer);
  // null for bad sizes or a Stride below Width × bytes per pixel.
  static std::unique_ptr<TGraphicsBitmap> CreateCopy(int32_t Width, int32_t Height,
                                                     const uint8_t* Pixels, int32_t Stride,
                                                     TFormat Format = TFormat::bfBGRA32);

  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  int32_t Stride() const { return FStride; }
  TFormat Format() const { return FFormat; }
  // The first row; valid while the bitmap lives. Call Flush before reading pixels that a
  // context drew, and MarkDirty after writing pixels directly.
  uint8_t* Bits();
  void Flush();
  void MarkDirty();

  cairo_surface_t* NativeSurface() const { return FSurface; }

 private:
  TGraphicsBitmap(cairo_surface_t* Surface, TFormat Format);
  cairo_surface_t* FSurface;
  TFormat FFormat;
  int32_t FWidth, FHeight, FStride;
};

// A gradient's colour stops, in order, with straight colours.
struct TGraphicsGradientStop {
  double Offset = 0;
  TGraphicsColor Color;
};

class TGraphicsContext {
 public:
  // Draws into Target, which must outlive the context. The transform starts as the identity
  // with the origin at the top-left pixel and y downwards.
  explicit TGraphicsContext(TGraphicsBitmap& Target);
  // Draws through a cairo context that someone else made (a window's paint); the context is
  // referenced for the life of this object and left as it was found, open levels closed.
  explicit TGraphicsContext(cairo_t* Borrowed);
  ~TGraphicsContext();
  TGraphicsContext(const TGraphicsContext&) = delete;
  TGraphicsContext& operator=(const TGraphicsContext&) = delete;

  // Graphics state: transform, clip, blend mode, antialiasing. RestoreGState also closes any
  // layer or mask begun after the matching SaveGState; without one it does nothing.
  void SaveGState();
  void RestoreGState();
  // Number of open saves, layers and masks.
  int32_t StackDepth() const { return static_cast<int32_t>(FStack.size()); }

  void ConcatCTM(const TGraphicsMatrix& M);
  void TranslateCTM(double X, double Y);
  void ScaleCTM(double SX, double SY);
  TGraphicsMatrix GetCTM() const;
  // How many device pixels one unit of user space spans: the transform's scale times the target
  // surface's device scale (2 in a window on a screen scaled twice, which GetCTM does not show).
  double DeviceScale() const;

  void SetBlendMode(TGraphicsBlendMode Mode);
  void SetShouldAntialias(bool Antialias);
  // Coarser antialiasing (fewer coverage levels, about half the cost) for thin shapes that are
  // redrawn often, such as the sparklines a table repaints every second. Part of the state.
  void SetFastAntialias(bool Fast);
  // How far, in device pixels, the straight segments that draw curves, arcs and round joins and
  // caps may stray from the exact outline (0.1 in a new context). Part of the state; values that
  // are not positive and finite are ignored.
  void SetCurveTolerance(double DevicePixels);

  // The current path, in user space at the time each segment is added.
  void BeginPath();
  void MoveTo(double X, double Y);
  void LineTo(double X, double Y);
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3);
  // A circular arc around (CX, CY) from angle A1 to A2 (radians, increasing angles turn from
  // the x axis towards the y axis), joined to the path by a line.
  void AddArc(double CX, double CY, double Radius, double A1, double A2);
  void ClosePath();
  void AddRect(double X, double Y, double W, double H);
  // The ellipse inscribed in the rectangle.
  void AddEllipseInRect(double X, double Y, double W, double H);
  bool PathIsEmpty() const;

  // Fill and stroke consume the path; a colour with alpha 0 still consumes it.
  void FillPath(const TGraphicsColor& Color, TGraphicsFillRule Rule);
  void StrokePath(const TGraphicsColor& Color, const TGraphicsStroke& Stroke);
  void FillAndStrokePath(const TGraphicsColor& Fill, const TGraphicsColor& StrokeColor,
                         TGraphicsFillRule Rule, const TGraphicsStroke& Stroke);
  // Replaces the pixels of the rectangle (inside the clip) with Color, transparent included.
  void FillRectReplacing(double X, double Y, double W, double H, const TGraphicsColor& Color);
  // Intersects the clip with the path (consumed) or with a rectangle (the path is kept).
  void ClipToPath(TGraphicsFillRule Rule);
  void ClipToRect(double X, double Y, double W, double H);

  // Paint the whole clip area with a gradient, extending the end colours beyond both ends.
  // Fewer than two stops paint nothing.
  void DrawLinearGradient(std::span<const TGraphicsGradientStop> Stops, double X1, double Y1,
                          double X2, double Y2);
  void DrawRadialGradient(std::span<const TGraphicsGradientStop> Stops, double CX0, double CY0,
                          double R0, double CX1, double CY1, double R1);
  // Fill the path (consumed) with a gradient whose coordinates are in the space that Space maps
  // into user space; the end colours extend beyond both ends. No clip or group is needed, which
  // keeps small drawings cheap. Fewer than two stops or a singular Space paint nothing.
  void FillPathLinearGradient(std::span<const TGraphicsGradientStop> Stops, double X1, double Y1,
                              double X2, double Y2, const TGraphicsMatrix& Space, TGraphicsFillRule Rule);
  void FillPathRadialGradient(std::span<const TGraphicsGradientStop> Stops, double CX, double CY,
                              double Radius, const TGraphicsMatrix& Space, TGraphicsFillRule Rule);
  // Stroke the path (consumed) with a gradient as the paint.
  void StrokePathLinearGradient(std::span<const TGraphicsGradientStop> Stops, double X1,
                                double Y1, double X2, double Y2, const TGraphicsStroke& Stroke);
  void StrokePathRadialGradient(std::span<const TGraphicsGradientStop> Stops, double CX,
                                double CY, double Radius, const TGraphicsStroke& Stroke);

  // Everything drawn until EndTransparencyLayer is composited as one group with Alpha and the
  // blend mode in force at the begin; inside the layer the blend mode starts as normal.
  void BeginTransparencyLayer(double Alpha);
  void EndTransparencyLayer();
  // Everything drawn until EndMaskLayer is shown through Mask (an alpha bitmap) stretched over
  // the rectangle in today's user space, without interpolation; outside it nothing shows.
  // The layer keeps Mask alive.
  void BeginMaskLayer(std::shared_ptr<const TGraphicsBitmap> Mask, double X, double Y, double W,
                      double H);
  void EndMaskLayer();

  // Draws a bitmap stretched into the rectangle with the global Alpha.
  void DrawBitmap(const TGraphicsBitmap& Bitmap, double X, double Y, double W, double H,
                  double Alpha = 1);
  // Fills the clip area with copies of Bitmap, each stretched to TileW × TileH, anchored at
  // (OriginX, OriginY).
  void DrawBitmapTiled(const TGraphicsBitmap& Bitmap, double OriginX, double OriginY,
                       double TileW, double TileH);

  cairo_t* Native() const { return FCairo; }

 private:
  enum class TEntryKind : uint8_t { ekSave, ekLayer, ekMask };
  struct TEntry {
    TEntryKind Kind = TEntryKind::ekSave;
    double Alpha = 1;
    std::shared_ptr<const TGraphicsBitmap> Mask;
    TGraphicsMatrix MaskMatrix;  // user space of the mask rectangle -> mask pixels
    bool Clipped = false;        // FClipped before the entry opened
  };
  TEntry MakeEntry(TEntryKind Kind) const {
    TEntry E;
    E.Kind = Kind;
    E.Clipped = FClipped;
    return E;
  }
  void PopEntry();
  // Composites Bitmap over the target at device pixel (DX, DY) without going through cairo's
  // drawing, when that gives the same pixels: the context draws on its own image, with no group
  // open, no clip and the normal blend mode. False (nothing drawn) otherwise.
  bool CompositeAlignedOver(const TGraphicsBitmap& Bitmap, double DX, double DY);
  // The context draws straight on the image it was made for: no group open, no device offset
  // or scale. With a clip too when Unclipped is false.
  bool DrawsOnOwnImage(bool Unclipped) const;
  // Fills the current path (consumed) with P (its matrix set; not consumed).
  void FillPathWithPattern(cairo_pattern_t* P, TGraphicsFillRule Rule);
  void PopUntil(TEntryKind Kind);

  cairo_t* FCairo;
  std::vector<TEntry> FStack;
  // The context draws on a bitmap it was made for (a borrowed context may come clipped).
  bool FOwnTarget = false;
  // A clip is set in the current state; saves and layers keep it, restores bring it back.
  bool FClipped = false;
};
