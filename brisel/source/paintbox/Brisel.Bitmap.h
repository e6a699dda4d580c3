// TBriselBitmap: an off-screen 32-bit bitmap (BGRA, premultiplied, rows top down, stride 4 ×
// width) that lends a drawing canvas for drawing into it and then paints itself onto a canvas
// or a device context. It is the double buffer of the tree's paint, of the buffered paint box
// and of the monitor's tiles, graphs and icons. A bitmap is idle or drawing: BeginDraw and
// BeginDrawFor start drawing only when they return a drawing canvas, which stays valid until
// EndDraw (or EndDrawTo, SetSize, destruction). Failures are null or empty results, never
// exceptions. One thread: the one whose canvas it uses.
#pragma once

#include <cstdint>
#include <memory>

#include "brisel/source/common/Brisel.WebColor.h"

class TBriselCanvas;
class TBriselSurface;
class TBriselDrawingCanvas;

class TBriselBitmap {
 public:
  // No pixels yet; a null Canvas means the calling thread's shared canvas.
  explicit TBriselBitmap(TBriselCanvas* ACanvas = nullptr);
  TBriselBitmap(int32_t Width, int32_t Height, TBriselCanvas* ACanvas = nullptr);
  ~TBriselBitmap();
  TBriselBitmap(const TBriselBitmap&) = delete;
  TBriselBitmap& operator=(const TBriselBitmap&) = delete;

  TBriselCanvas* Canvas() const { return FCanvas; }
  // Device pixels per CSS pixel while drawing; 1 at first.
  float Scale = 1.0f;

  // Ends drawing and replaces the pixels (undefined until drawn or cleared) by a new surface;
  // a non-positive size or more than the canvas's largest surface leaves no pixels.
  void SetSize(int32_t Width, int32_t Height);
  int32_t GetWidth() const;
  int32_t GetHeight() const;
  int32_t GetStride() const;
  // The top row; null without pixels. Valid until the size changes.
  uint8_t* GetBits();
  // Row Row (0 = top); null without pixels or outside 0 .. height − 1.
  uint8_t* ScanLine(int32_t Row);
  bool Drawing() const { return FDrawing; }

  // Draws into the bitmap at Scale: the drawing canvas covers width / Scale × height / Scale
  // CSS pixels. Null while already drawing, without pixels, with Scale ≤ 0, or when the
  // canvas refuses.
  TBriselDrawingCanvas* BeginDraw();
  // The same, the whole bitmap first replaced by Background (transparent clears to zeros).
  TBriselDrawingCanvas* BeginDraw(const TBriselWebColor& Background);
  void EndDraw();
  // Sizes the bitmap to Width × Height logical pixels of device context DC at its device scale
  // e (out of 0.1 .. 16 or NaN counts as 1) and begins drawing at Scale × e (Scale out of that
  // range counts as 1), cleared to Background; Scale itself is left as it was.
  TBriselDrawingCanvas* BeginDrawFor(uint64_t DC, int32_t Width, int32_t Height, const TBriselWebColor& Background,
                                     float AScale);
  // EndDraw, then DrawToDC.
  void EndDrawTo(uint64_t DC, int32_t X, int32_t Y, int32_t Width, int32_t Height, bool Copy);
  // The whole bitmap stretched into the device rectangle, replacing the pixels there (alpha
  // included) with Copy, composited over them otherwise. Nothing without pixels or for an
  // empty rectangle.
  void DrawToDC(uint64_t DC, int32_t X, int32_t Y, int32_t Width, int32_t Height, bool Copy);
  // The whole bitmap stretched into a rectangle of ACanvas with opacity Alpha (0..1).
  void DrawTo(TBriselCanvas* ACanvas, float X, float Y, float Width, float Height, float Alpha);

 private:
  TBriselCanvas* FCanvas;
  std::unique_ptr<TBriselSurface> FSurface;
  std::unique_ptr<TBriselDrawingCanvas> FDrawingCanvas;
  bool FDrawing = false;
};
