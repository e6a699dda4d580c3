// TBriselPaintBox: a control whose OnPaint draws with a TBriselDrawingCanvas, either straight
// onto the window through its own canvas or, when Buffered, into an off-screen bitmap on the
// thread's shared canvas that is then copied to the window (composited when the box has no
// colour of its own). Every size change repaints it. The detail panel draws its graphs here.
#pragma once

#include <functional>
#include <memory>

#include "brisel/source/common/Brisel.ControlBase.h"

class TBriselBitmap;
class TBriselDrawingCanvas;

using TBriselPaintEvent = std::function<void(TComponent* Sender, TBriselDrawingCanvas* ACanvas)>;

class TBriselPaintBox : public TBriselControlBase {
 public:
  // 200 × 150, white, unbuffered.
  explicit TBriselPaintBox(TComponent* AOwner);
  ~TBriselPaintBox() override;

  TBriselPaintEvent OnPaint;
  bool Buffered() const { return FBuffer != nullptr; }
  void SetBuffered(bool Value);
  TBriselBitmap* Buffer() const { return FBuffer.get(); }
  TBriselDrawingCanvas* DrawingCanvas() const { return FDrawingCanvas.get(); }
  float GetPaintScale() { return GetScaleFactor(); }

 protected:
  void Resize() override;
  void DoPaint() override;

 private:
  bool PaintBuffered();
  void PaintDirect();
  std::unique_ptr<TBriselDrawingCanvas> FDrawingCanvas;
  std::unique_ptr<TBriselBitmap> FBuffer;
};
