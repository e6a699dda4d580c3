// TBriselControlBase: the base of every control of the rendering library. It paints through a
// TBriselCanvas of its own (or the thread's shared one) instead of the widget canvas, decides
// its scale factor (the form's PixelsPerInch / 96) and background colour, and routes the
// widget layer's paint to DoPaint. A control whose Color is clNone or clDefault has no
// background of its own: it lets its parent's pixels show and resolves its colour up the
// parents (ending at clForm). BriselControlScale gives the scale of any widget control; the
// screen's device scale is separate (GetCanvasScaleFactor, DCScale). Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "brisel/source/common/Brisel.WebColor.h"
#include "platform/widgets/Widgets.Controls.h"

class TBriselCanvas;

// Color is clDefault or clNone.
bool NoColor(TColor Color);
// The control's form PixelsPerInch / 96, or the screen's when it has no form.
float BriselControlScale(const TControl* Control);

class TBriselControlBase : public TCustomControl {
 public:
  explicit TBriselControlBase(TComponent* AOwner);
  ~TBriselControlBase() override;

  // Never null after construction.
  TBriselCanvas* BriselCanvas() const { return FBriselCanvas; }
  bool OwnsCanvas() const { return FOwnsCanvas; }
  // Switches between an owned canvas and the thread's shared one (nothing when already so);
  // the control is repainted.
  void ShareCanvas(bool Share);

  virtual void CreateBriselCanvas();
  // Device pixels per CSS pixel of this control (its BriselControlScale).
  virtual float GetScaleFactor();
  // The opaque background colour (the resolved colour).
  virtual TBriselWebColor GetBackgroundColor();
  // The device context of the paint in progress (0 outside one).
  virtual uint64_t GetPaintHandle();
  TBriselWebColor GetBackgroundColor(TColor Color);
  // What painters fill the control with: transparent when it shows its parent through.
  TBriselWebColor GetBackgroundFill();
  bool ShowsThrough() const { return NoColor(Color()); }
  // The colour, or the nearest parent's real colour, or clForm, as RGB.
  TColor ResolvedColor() const;
  void UpdateOpaque();

 protected:
  virtual void DoPaint() = 0;
  void Paint() override;
  void DoSetColor(TColor Value) override;
  void CMParentColorChanged() override;

 private:
  TBriselCanvas* FBriselCanvas = nullptr;
  std::unique_ptr<TBriselCanvas> FOwnedCanvas;
  bool FOwnsCanvas = false;
};
