#include "platform/widgets/Widgets.ExtCtrls.h"

#include <algorithm>

#include "platform/widgets/Widgets.StdCtrls.h"

TColor ResolvedColor(const TControl& Control) {
  for (const TControl* C = &Control; C != nullptr; C = C->Parent())
    if (C->Color() != clDefault && C->Color() != clNone) return C->Color();
  return clForm;
}

// ---- TPanel ----

TPanel::TPanel(TComponent* AOwner) : TCustomControl(AOwner) {
  ControlStyle.Include(TControlStyleEnum::csOpaque);
  SetBounds(0, 0, 170, 50);
}

void TPanel::Paint() {
  Canvas().Brush.Color = ResolvedColor(*this);
  Canvas().Brush.Style = TBrushStyle::bsSolid;
  Canvas().FillRect(ClientRect());
  if (BevelOuter == TPanelBevel::bvLowered || BevelOuter == TPanelBevel::bvRaised) {
    Canvas().Brush.Style = TBrushStyle::bsClear;
    Canvas().Pen.Color = clBtnShadow;
    Canvas().Pen.Width = 1;
    Canvas().Pen.Style = TPenStyle::psSolid;
    Canvas().Rectangle(ClientRect());
  }
  TCustomControl::Paint();
}

// ---- TGroupBox ----

TGroupBox::TGroupBox(TComponent* AOwner) : TPanel(AOwner) {
  BevelOuter = TPanelBevel::bvNone;
  FHeading = new TLabel(this);
  FHeading->SetParent(this);
  TFont F = FHeading->Font();
  F.Style.Include(TFontStyleEnum::fsBold);
  FHeading->SetFont(F);
  FHeading->SetLeft(0);
  FHeading->SetTop(0);
}

int32_t TGroupBox::HeadingHeight() const { return Caption().empty() ? 0 : FHeading->Height() + 6; }

void TGroupBox::TextChanged() {
  TPanel::TextChanged();
  FHeading->SetCaption(Caption());
  FHeading->SetVisible(!Caption().empty());
}

// ---- TSplitter ----

TSplitter::TSplitter(TComponent* AOwner) : TCustomControl(AOwner) {
  ControlStyle.Include(TControlStyleEnum::csOpaque);
  SetBounds(0, 0, 5, 100);
  SetAlign(TAlign::alLeft);
  SetCursor(crHSplit);
}

TControl* TSplitter::FindResizeControl() const {
  const TWinControl* P = Parent();
  if (P == nullptr) return nullptr;
  const TRect& S = BoundsRect();
  for (int32_t I = 0; I < P->ControlCount(); ++I) {
    TControl* C = P->Controls(I);
    if (C == this || !C->Visible() || C->Align() != Align()) continue;
    const TRect& B = C->BoundsRect();
    const TControlBorderSpacing& Sp = C->BorderSpacing();
    bool Beyond = false;
    switch (Align()) {
      case TAlign::alTop: Beyond = B.Bottom + Sp.Bottom + Sp.Around == S.Top; break;
      case TAlign::alBottom: Beyond = B.Top - Sp.Top - Sp.Around == S.Bottom; break;
      case TAlign::alLeft: Beyond = B.Right + Sp.Right + Sp.Around == S.Left; break;
      case TAlign::alRight: Beyond = B.Left - Sp.Left - Sp.Around == S.Right; break;
      default: break;
    }
    if (Beyond) return C;
  }
  return nullptr;
}

void TSplitter::Paint() {
  Canvas().Brush.Style = TBrushStyle::bsSolid;
  Canvas().Brush.Color = ResolvedColor(*this);
  Canvas().FillRect(ClientRect());
  Canvas().Pen.Color = SystemColor(TSystemColorIndex::sciActiveBorder);
  Canvas().Pen.Width = 1;
  Canvas().Pen.Style = TPenStyle::psSolid;
  if (Horizontal())
    Canvas().Line(0, Height() / 2, Width(), Height() / 2);
  else
    Canvas().Line(Width() / 2, 0, Width() / 2, Height());
  TCustomControl::Paint();
}

void TSplitter::CMMouseEnter() {
  SetCursor(Horizontal() ? crVSplit : crHSplit);
  TCustomControl::CMMouseEnter();
}

void TSplitter::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (Button != TMouseButton::mbLeft) return;
  FDragged = FindResizeControl();
  if (FDragged == nullptr) return;
  // Screen coordinates: the bar moves under the pointer while it is dragged.
  const TPoint At = ClientToScreen(TPoint{X, Y});
  FDownPos = Horizontal() ? At.Y : At.X;
  FStartSize = Horizontal() ? FDragged->Height() : FDragged->Width();
}

void TSplitter::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  if (FDragged == nullptr || Parent() == nullptr) return;
  const TPoint At = ClientToScreen(TPoint{X, Y});
  const int32_t Pos = Horizontal() ? At.Y : At.X;
  int32_t Delta = Pos - FDownPos;
  // Dragging towards the resized control shrinks it.
  if (Align() == TAlign::alBottom || Align() == TAlign::alRight) Delta = -Delta;
  // The others keep MinSize of the parent's client area: everything not taken by the resized
  // control and this splitter.
  const int32_t Whole = Horizontal() ? Parent()->ClientHeight() : Parent()->ClientWidth();
  const int32_t Own = Horizontal() ? Height() : Width();
  int32_t Taken = 0;
  for (int32_t I = 0; I < Parent()->ControlCount(); ++I) {
    const TControl* C = Parent()->Controls(I);
    if (C == this || C == FDragged || !C->Visible()) continue;
    const bool SameAxis = Horizontal() ? (C->Align() == TAlign::alTop || C->Align() == TAlign::alBottom)
                                       : (C->Align() == TAlign::alLeft || C->Align() == TAlign::alRight);
    if (SameAxis) Taken += Horizontal() ? C->Height() : C->Width();
  }
  const int32_t Max = std::max(MinSize, Whole - Own - Taken - MinSize);
  const int32_t Size = std::clamp(FStartSize + Delta, MinSize, Max);
  const int32_t Current = Horizontal() ? FDragged->Height() : FDragged->Width();
  if (Size == Current) return;
  if (Horizontal())
    FDragged->SetHeight(Size);
  else
    FDragged->SetWidth(Size);
  if (OnMoved) OnMoved(this);
}

void TSplitter::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseUp(Button, Shift, X, Y);
  if (Button == TMouseButton::mbLeft) FDragged = nullptr;
}
