/*
 * Manages one pixel surface and the times at which it may be drawn into. Beginning a draw opens
 * the surface on the canvas and binds the lent drawing canvas to it; ending unbinds that first and
 * then closes the surface. FDrawing records which state holds, so a second begin is refused and a
 * surplus end does nothing. Painting for a device context adds sizing before and a transfer after.
 */
#include "brisel/source/paintbox/Brisel.Bitmap.h"

#include <cmath>

#include "brisel/source/common/Brisel.Canvas.h"
#include "brisel/source/common/Brisel.Engine.h"
#include "brisel/source/paintbox/Brisel.DrawingCanvas.h"

namespace {

// Scales outside 0.1 .. 16 (and NaN) are taken as 1.
float SaneScale(float S) { return (S >= 0.1f && S <= 16.0f) ? S : 1.0f; }

// Rounds to whole device pixels and returns 0 for anything below 1 or above 1e9, which
// BeginDrawFor treats as nothing to draw.
int32_t DevicePixels(int32_t Logical, float Scale) {
  const double V = std::nearbyint(static_cast<double>(Logical) * Scale);
  return V < 1 ? 0 : V > 1e9 ? 0 : static_cast<int32_t>(V);
}

}  // namespace

TBriselBitmap::TBriselBitmap(TBriselCanvas* ACanvas)
    : FCanvas(ACanvas != nullptr ? ACanvas : BriselSharedCanvas()),
      FDrawingCanvas(std::make_unique<TBriselDrawingCanvas>()) {}

TBriselBitmap::TBriselBitmap(int32_t Width, int32_t Height, TBriselCanvas* ACanvas) : TBriselBitmap(ACanvas) {
  SetSize(Width, Height);
}

TBriselBitmap::~TBriselBitmap() { EndDraw(); }

void TBriselBitmap::SetSize(int32_t Width, int32_t Height) {
  // Asking for the size already held keeps the surface and its pixels, so repeated paints of one
  // size allocate nothing.
  if (Width == GetWidth() && Height == GetHeight() && (FSurface != nullptr || Width <= 0 || Height <= 0)) return;
  // The canvas was handed a raw pointer to the surface, so drawing has to end before the surface
  // is released.
  EndDraw();
  FSurface.reset();
  FSurface = FCanvas->CreateSurface(Width, Height);
}

int32_t TBriselBitmap::GetWidth() const { return FSurface != nullptr ? FSurface->Width : 0; }
int32_t TBriselBitmap::GetHeight() const { return FSurface != nullptr ? FSurface->Height : 0; }
int32_t TBriselBitmap::GetStride() const { return FSurface != nullptr ? FSurface->Stride : 0; }
uint8_t* TBriselBitmap::GetBits() { return FSurface != nullptr ? FSurface->Bits() : nullptr; }

uint8_t* TBriselBitmap::ScanLine(int32_t Row) {
  uint8_t* Bits = GetBits();
  if (Bits == nullptr || Row < 0 || Row >= GetHeight()) return nullptr;
  return Bits + static_cast<size_t>(Row) * static_cast<size_t>(GetStride());
}

TBriselDrawingCanvas* TBriselBitmap::BeginDraw() {
  // The negated comparison also refuses a NaN Scale; the divisions below need a positive one.
  if (FDrawing || FSurface == nullptr || !(Scale > 0.0f)) return nullptr;
  if (!FCanvas->BeginSurfaceDraw(FSurface.get(), Scale)) return nullptr;
  FDrawing = true;
  FDrawingCanvas->Bind(FCanvas, GetWidth() / Scale, GetHeight() / Scale, Scale);
  return FDrawingCanvas.get();
}

TBriselDrawingCanvas* TBriselBitmap::BeginDraw(const TBriselWebColor& Background) {
  TBriselDrawingCanvas* D = BeginDraw();
  if (D != nullptr) FCanvas->ClearSurface(Background);
  return D;
}

void TBriselBitmap::EndDraw() {
  if (!FDrawing) return;
  FDrawingCanvas->Unbind();
  FCanvas->EndSurfaceDraw();
  FDrawing = false;
}

TBriselDrawingCanvas* TBriselBitmap::BeginDrawFor(uint64_t DC, int32_t Width, int32_t Height,
                                                  const TBriselWebColor& Background, float AScale) {
  if (FDrawing) return nullptr;
  const float E = SaneScale(FCanvas->DCScale(DC));
  const int32_t W = DevicePixels(Width, E), H = DevicePixels(Height, E);
  if (W <= 0 || H <= 0) return nullptr;
  SetSize(W, H);
  // BeginDraw reads Scale, so it is swapped for the call and put back even when that fails. A
  // control scale of 2 on a device scale of 1.5 draws at 3.
  const float Saved = Scale;
  Scale = SaneScale(AScale) * E;
  TBriselDrawingCanvas* D = BeginDraw(Background);
  Scale = Saved;
  return D;
}

void TBriselBitmap::EndDrawTo(uint64_t DC, int32_t X, int32_t Y, int32_t Width, int32_t Height, bool Copy) {
  EndDraw();
  DrawToDC(DC, X, Y, Width, Height, Copy);
}

void TBriselBitmap::DrawToDC(uint64_t DC, int32_t X, int32_t Y, int32_t Width, int32_t Height, bool Copy) {
  if (FSurface == nullptr || Width <= 0 || Height <= 0) return;
  FSurface->DrawToDC(DC, X, Y, Width, Height, Copy);
}

void TBriselBitmap::DrawTo(TBriselCanvas* ACanvas, float X, float Y, float Width, float Height, float Alpha) {
  if (FSurface == nullptr || ACanvas == nullptr) return;
  ACanvas->DrawSurface(FSurface.get(), X, Y, Width, Height, Alpha);
}
