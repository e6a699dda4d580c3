/*
 * Gives a control its drawing canvas, scale and background. The constructor sets the opaque flag
 * and creates an owned canvas; later paints go through Paint to DoPaint, and ShareCanvas can swap
 * the canvas between paints. The colour methods rest on ResolvedColor, while ShowsThrough decides
 * both the fill and the opaque flag.
 */
#include "brisel/source/common/Brisel.ControlBase.h"

#include "brisel/source/common/Brisel.Canvas.h"
#include "brisel/source/common/Brisel.Engine.h"
#include "platform/widgets/Widgets.Forms.h"

bool NoColor(TColor Color) { return Color == clDefault || Color == clNone; }

// A form at 120 pixels per inch gives 1.25; without form or Application the result is 1.
float BriselControlScale(const TControl* Control) {
  const TCustomForm* Form = Control != nullptr ? Control->GetParentForm() : nullptr;
  if (Form != nullptr) return static_cast<float>(Form->PixelsPerInch()) / 96.0f;
  const int32_t Ppi = Application != nullptr ? Application->Screen().PixelsPerInch() : 96;
  return static_cast<float>(Ppi) / 96.0f;
}

// A virtual call in a constructor stays in this class, so a derived CreateBriselCanvas does not
// run here.
TBriselControlBase::TBriselControlBase(TComponent* AOwner) : TCustomControl(AOwner) {
  UpdateOpaque();
  CreateBriselCanvas();
}

// Defined here because deleting the owned canvas needs the complete TBriselCanvas type, which the
// header only forward-declares.
TBriselControlBase::~TBriselControlBase() = default;

void TBriselControlBase::CreateBriselCanvas() {
  FOwnedCanvas = BriselNewCanvas();
  FBriselCanvas = FOwnedCanvas.get();
  FOwnsCanvas = true;
}

void TBriselControlBase::ShareCanvas(bool Share) {
  if (Share == !FOwnsCanvas) return;
  // Destroys an owned canvas, so pointers taken earlier from BriselCanvas() must not be kept
  // across a switch.
  FOwnedCanvas.reset();
  FBriselCanvas = nullptr;
  FOwnsCanvas = !Share;
  if (Share)
    FBriselCanvas = BriselSharedCanvas();
  else
    CreateBriselCanvas();
  Invalidate();
}

float TBriselControlBase::GetScaleFactor() { return BriselControlScale(this); }

uint64_t TBriselControlBase::GetPaintHandle() { return Canvas().Handle(); }

TBriselWebColor TBriselControlBase::GetBackgroundColor() { return GetBackgroundColor(ResolvedColor()); }

TBriselWebColor TBriselControlBase::GetBackgroundColor(TColor Color) {
  const TColor C = ColorToRGB(Color);
  return TBriselWebColor::Create(Red(C), Green(C), Blue(C), 255);
}

TBriselWebColor TBriselControlBase::GetBackgroundFill() {
  return ShowsThrough() ? TBriselWebColor::Transparent() : GetBackgroundColor();
}

TColor TBriselControlBase::ResolvedColor() const {
  TColor C = Color();
  for (const TControl* P = Parent(); NoColor(C) && P != nullptr; P = P->Parent()) C = P->Color();
  if (NoColor(C)) C = clForm;
  return ColorToRGB(C);
}

void TBriselControlBase::UpdateOpaque() {
  if (ShowsThrough())
    ControlStyle.Exclude(TControlStyleEnum::csOpaque);
  else
    ControlStyle.Include(TControlStyleEnum::csOpaque);
}

void TBriselControlBase::Paint() {
  if (FBriselCanvas != nullptr) {
    DoPaint();
    return;
  }
  Canvas().Brush.Color = ResolvedColor();
  Canvas().Brush.Style = TBrushStyle::bsSolid;
  Canvas().FillRect(ClientRect());
}

void TBriselControlBase::DoSetColor(TColor Value) {
  TCustomControl::DoSetColor(Value);
  // Comes after the inherited call because ShowsThrough reads Color().
  UpdateOpaque();
}

void TBriselControlBase::CMParentColorChanged() {
  TCustomControl::CMParentColorChanged();
  if (ShowsThrough()) Invalidate();
}
