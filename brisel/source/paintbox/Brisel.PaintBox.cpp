/*
 * Paints a control through a callback by one of two routes. With a bitmap present, the callback
 * draws off screen and the result goes to the window; if the bitmap cannot begin, the same paint
 * falls back to drawing directly. Scope objects close the direct route in the right order, even
 * when the callback raises.
 */
#include "brisel/source/paintbox/Brisel.PaintBox.h"

#include "brisel/source/common/Brisel.Canvas.h"
#include "brisel/source/paintbox/Brisel.Bitmap.h"
#include "brisel/source/paintbox/Brisel.DrawingCanvas.h"

namespace {

// Ends a paint of the canvas and puts its scale back, also when OnPaint raises.
class [[nodiscard]] TPaintScope {
 public:
  // FSavedScale is read in the initializer list, before the body replaces the canvas scale.
  TPaintScope(TBriselCanvas& Canvas, uint64_t DC, float Scale) : FCanvas(Canvas), FSavedScale(Canvas.Scale()) {
    FCanvas.SetScale(Scale);
    FCanvas.BeginPaint(DC);
  }
  ~TPaintScope() {
    FCanvas.EndPaint();
    FCanvas.SetScale(FSavedScale);
  }
  TPaintScope(const TPaintScope&) = delete;
  TPaintScope& operator=(const TPaintScope&) = delete;

 private:
  TBriselCanvas& FCanvas;
  float FSavedScale;
};

// Unbinds a drawing canvas when the scope ends.
class [[nodiscard]] TBindScope {
 public:
  TBindScope(TBriselDrawingCanvas& D, TBriselCanvas* C, float W, float H, float S) : FDrawing(D) { FDrawing.Bind(C, W, H, S); }
  ~TBindScope() { FDrawing.Unbind(); }
  TBindScope(const TBindScope&) = delete;
  TBindScope& operator=(const TBindScope&) = delete;

 private:
  TBriselDrawingCanvas& FDrawing;
};

}  // namespace

TBriselPaintBox::TBriselPaintBox(TComponent* AOwner)
    : TBriselControlBase(AOwner), FDrawingCanvas(std::make_unique<TBriselDrawingCanvas>()) {
  SetColor(clWhite);
  SetBounds(0, 0, 200, 150);
}

TBriselPaintBox::~TBriselPaintBox() = default;

void TBriselPaintBox::SetBuffered(bool Value) {
  if (Value == Buffered()) return;
  // The bitmap was built on the canvas in use until now, so it goes before ShareCanvas; its
  // successor is made afterwards, on the canvas then current.
  FBuffer.reset();
  ShareCanvas(Value);
  if (Value) FBuffer = std::make_unique<TBriselBitmap>(BriselCanvas());
}

void TBriselPaintBox::Resize() {
  TBriselControlBase::Resize();
  Invalidate();
}

void TBriselPaintBox::DoPaint() {
  if (FBuffer != nullptr && PaintBuffered()) return;
  PaintDirect();
}

bool TBriselPaintBox::PaintBuffered() {
  const TBriselWebColor Fill = GetBackgroundFill();
  const float S = GetPaintScale();
  const uint64_t DC = GetPaintHandle();
  TBriselDrawingCanvas* D = FBuffer->BeginDrawFor(DC, ClientWidth(), ClientHeight(), Fill, S);
  if (D == nullptr) return false;
  try {
    if (OnPaint) OnPaint(this, D);
  } catch (...) {
    // A failing handler still gets the matching end call before the exception travels on.
    FBuffer->EndDrawTo(DC, 0, 0, ClientWidth(), ClientHeight(), Fill.A == 255);
    throw;
  }
  FBuffer->EndDrawTo(DC, 0, 0, ClientWidth(), ClientHeight(), Fill.A == 255);
  return true;
}

void TBriselPaintBox::PaintDirect() {
  TBriselCanvas* C = BriselCanvas();
  const float S = GetPaintScale();
  const uint64_t DC = GetPaintHandle();
  // Client sizes are divided by the scale: 300 pixels at 1.5 become 200 drawing units.
  const float W = ClientWidth() / S, H = ClientHeight() / S;
  C->SetViewSize(ClientWidth(), ClientHeight(), GetCanvasScaleFactor());
  TPaintScope Paint(*C, DC, S);
  C->FillRect(0, 0, W, H, GetBackgroundFill());
  if (!OnPaint) return;
  // Declared after Paint, so it is destroyed first: the drawing canvas is unbound before EndPaint
  // runs.
  TBindScope Bound(*FDrawingCanvas, C, W, H, C->DCScale(DC) * S);
  OnPaint(this, FDrawingCanvas.get());
}
