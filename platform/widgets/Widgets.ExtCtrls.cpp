/*
 * Draws and drives small controls: panels, headed groups, a draggable splitter, a divider line,
 * up-down arrows and a colour button. Panel, splitter and bevel fill themselves with the colour
 * ResolvedColor finds, draw their lines and call the inherited Paint last. The splitter holds its
 * drag state from MouseDown to MouseUp, the arrows write a clamped position into an associated
 * edit, and the colour button passes a click through TColorDialog to its swatch.
 */
#include "platform/widgets/Widgets.ExtCtrls.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "platform/widgets/Widgets.Dialogs.h"
#include "platform/widgets/Widgets.StdCtrls.h"

// Walks from the control up through its parents and takes the first colour that is neither
// clDefault nor clNone. If none is set on the way, clForm gives the painting code a usable colour.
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
    // A clear brush lets Rectangle draw just the outline over the fill. Raised and lowered bevels
    // get the same flat frame.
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

// Height the heading needs at the top: a label 18 high gives 24, and an empty caption gives 0
// because TextChanged hides the label.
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

// Picks the sibling to resize: visible, aligned to the same side, and with its edge plus border
// spacing meeting the splitter's edge exactly. For alLeft, a control with Right 200, right spacing
// 4 and Around 2 matches a splitter whose Left is 206. The first match wins; null means there is
// nothing to drag.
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
  // The constructor's cursor suits alLeft, so the cursor is chosen again here in case the
  // alignment has changed since.
  SetCursor(Horizontal() ? crVSplit : crHSplit);
  TCustomControl::CMMouseEnter();
}

void TSplitter::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (Button != TMouseButton::mbLeft) return;
  // A press without a matching neighbour leaves FDragged null, which makes MouseMove ignore the
  // movement.
  FDragged = FindResizeControl();
  if (FDragged == nullptr) return;
  // Screen coordinates: the bar moves under the pointer while it is dragged.
  const TPoint At = ClientToScreen(TPoint{X, Y});
  FDownPos = Horizontal() ? At.Y : At.X;
  // Moves are measured from this size and FDownPos, not from the previous move, so after
  // overshooting a limit the bar stays put until the pointer comes back to it.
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
  // Siblings docked along the same axis count as used space. An alClient control is not counted,
  // since it gives way as the dragged one grows.
  int32_t Taken = 0;
  for (int32_t I = 0; I < Parent()->ControlCount(); ++I) {
    const TControl* C = Parent()->Controls(I);
    if (C == this || C == FDragged || !C->Visible()) continue;
    const bool SameAxis = Horizontal() ? (C->Align() == TAlign::alTop || C->Align() == TAlign::alBottom)
                                       : (C->Align() == TAlign::alLeft || C->Align() == TAlign::alRight);
    if (SameAxis) Taken += Horizontal() ? C->Height() : C->Width();
  }
  // With 800 across, a splitter of 5, 100 taken and MinSize 30, the limit is 665. The outer max
  // keeps it from falling below MinSize in a narrow parent, as std::clamp requires.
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

// ---- TBevel ----

TBevel::TBevel(TComponent* AOwner) : TCustomControl(AOwner) {
  ControlStyle.Include(TControlStyleEnum::csOpaque);
  SetBounds(0, 0, 100, 2);
}

void TBevel::Paint() {
  Canvas().Brush.Style = TBrushStyle::bsSolid;
  Canvas().Brush.Color = ResolvedColor(*this);
  Canvas().FillRect(ClientRect());
  Canvas().Pen.Color = clBtnShadow;
  Canvas().Pen.Width = 1;
  Canvas().Pen.Style = TPenStyle::psSolid;
  Canvas().Line(0, Height() / 2, Width(), Height() / 2);
  TCustomControl::Paint();
}

// ---- TUpDown ----

TUpDown::TUpDown(TComponent* AOwner) : TCustomControl(AOwner) {
  ControlStyle.Include(TControlStyleEnum::csOpaque);
  SetBounds(0, 0, 20, 34);
}

// Registers for the edit's removal so that Notification can clear the pointer, and drops the old
// edit's registration first. Null just detaches.
void TUpDown::SetAssociate(TEdit* Value) {
  if (FAssociate == Value) return;
  if (FAssociate != nullptr) FAssociate->RemoveFreeNotification(this);
  FAssociate = Value;
  if (FAssociate != nullptr) {
    FAssociate->FreeNotification(this);
    FollowAssociate();
  }
}

void TUpDown::FollowAssociate() {
  if (FAssociate == nullptr) return;
  SetBounds(FAssociate->Left() + FAssociate->Width(), FAssociate->Top(), Width(), FAssociate->Height());
}

void TUpDown::SetMin(int32_t Value) {
  // Only FPosition follows a new limit here; the edit's text is not rewritten until SetPosition
  // runs.
  FMin = Value;
  FPosition = std::max(FPosition, FMin);
}

void TUpDown::SetMax(int32_t Value) {
  FMax = Value;
  FPosition = std::min(FPosition, std::max(FMin, FMax));
}

void TUpDown::SetIncrement(int32_t Value) { FIncrement = std::max(Value, 1); }

void TUpDown::SetPosition(int32_t Value) {
  // The upper bound must not lie below the lower one for std::clamp: with FMin 10 and FMax 5, both
  // become 10.
  FPosition = std::clamp(Value, FMin, std::max(FMin, FMax));
  if (FAssociate != nullptr) FAssociate->SetText(std::to_string(FPosition));
}

// Starts from the typed text if all of it is a number that fits int32_t; "12a", an empty text or
// 99999999999 fall back to FPosition. With text 250, increment 1 and maximum 100, a step up
// reaches 251 and SetPosition brings it back to 100.
void TUpDown::Step(int32_t Steps) {
  int32_t From = FPosition;
  if (FAssociate != nullptr) {
    const std::string& Text = FAssociate->Text();
    int32_t Typed = 0;
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Typed);
    if (Error == std::errc() && End == Text.data() + Text.size()) From = Typed;
  }
  // The sum is taken in 64 bits and clamped before narrowing, so a step near the int32_t limits
  // cannot overflow.
  const int64_t To = static_cast<int64_t>(From) + static_cast<int64_t>(Steps) * FIncrement;
  SetPosition(static_cast<int32_t>(std::clamp<int64_t>(To, std::numeric_limits<int32_t>::min(),
                                                       std::numeric_limits<int32_t>::max())));
}

void TUpDown::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomControl::Notification(AComponent, Operation);
  if (Operation == TOperation::opRemove && AComponent == FAssociate) FAssociate = nullptr;
}

void TUpDown::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (Button != TMouseButton::mbLeft || !IsEnabled()) return;
  // At height 34, a press at y 16 steps up and one at y 17 steps down.
  Step(Y < Height() / 2 ? 1 : -1);
  // The edit keeps the keyboard, as in a spin button.
  if (FAssociate != nullptr && FAssociate->CanFocus()) FAssociate->SetFocus();
}

void TUpDown::Paint() {
  const TRect R = ClientRect();
  Canvas().Brush.Style = TBrushStyle::bsSolid;
  Canvas().Brush.Color = clBtnFace;
  Canvas().Pen.Style = TPenStyle::psSolid;
  Canvas().Pen.Width = 1;
  Canvas().Pen.Color = clBtnShadow;
  Canvas().Rectangle(R);
  const int32_t Mid = R.Height() / 2;
  Canvas().Line(R.Left, Mid, R.Right, Mid);
  // A chevron in each half, pointing up in the upper one and down in the lower one; greyed while
  // the control cannot be used.
  Canvas().Pen.Color = IsEnabled() ? clBtnText : clGrayText;
  const int32_t Half = std::max(2, std::min(R.Width(), Mid) / 4);
  const int32_t Cx = R.Width() / 2;
  for (int32_t Row = 0; Row < 2; ++Row) {
    const int32_t Cy = Row == 0 ? Mid / 2 : Mid + (R.Height() - Mid) / 2;
    const int32_t Dir = Row == 0 ? -1 : 1;
    for (int32_t Thick = 0; Thick < 2; ++Thick) {
      // The tip lies Half / 2 from the centre in the pointing direction, and the second pass moves
      // it back by one to thicken the stroke. At 20 by 34, Half is 4: the upper tip is drawn at y
      // 6 then 7, the lower at 27 then 26.
      const int32_t Tip = Cy + Dir * (Half / 2) + Thick * -Dir;
      Canvas().Line(Cx - Half, Tip - Dir * Half, Cx, Tip);
      Canvas().Line(Cx, Tip, Cx + Half, Tip - Dir * Half);
    }
  }
  TCustomControl::Paint();
}

// ---- TColorButton ----

TColorButton::TColorButton(TComponent* AOwner) : TPanel(AOwner) {
  BevelOuter = TPanelBevel::bvNone;
  // The parts are all owned by this control, but their parents nest: FBorder sits in FFrame and
  // FSwatch in FBorder, so moving the outer panel carries the inner ones along.
  FFrame = new TPanel(this);
  FFrame->SetParent(this);
  FFrame->BevelOuter = TPanelBevel::bvNone;
  FFrame->SetAlign(TAlign::alLeft);
  FFrame->OnResize = [this](TComponent*) { PlaceSwatch(); };
  FBorder = new TPanel(this);
  FBorder->SetParent(FFrame);
  FBorder->BevelOuter = TPanelBevel::bvNone;
  FBorder->SetColor(clBtnShadow);
  FSwatch = new TPanel(this);
  FSwatch->SetParent(FBorder);
  FSwatch->BevelOuter = TPanelBevel::bvNone;
  FSwatch->SetColor(FColor);
  FButton = new TButton(this);
  FButton->SetParent(this);
  FButton->TabStop = true;
  FButton->SetAlign(TAlign::alClient);
  FButton->OnClick = [this](TComponent*) { Click(); };
  // The panels lie beside FButton, not under it, so they need the same handler for the whole
  // control to act as one button.
  FFrame->OnClick = FBorder->OnClick = FSwatch->OnClick = [this](TComponent*) { Click(); };
  SetSwatch(FSwatchSize, FBorderWidth);
  SetBounds(0, 0, 140, 34);
}

// Updates the field and the swatch without raising OnColorChanged; Click raises that after a
// choice in the dialog.
void TColorButton::SetButtonColor(TColor Value) {
  FColor = Value;
  FSwatch->SetColor(Value);
  FSwatch->Invalidate();
}

// Sizes are stored unscaled, in 96 dpi units, and scaled on use. A swatch of 20 with a border of 1
// needs a column 22 wide.
void TColorButton::SetSwatch(int32_t SwatchSize, int32_t BorderWidth) {
  FSwatchSize = std::max(SwatchSize, 1);
  FBorderWidth = std::max(BorderWidth, 0);
  const int32_t Outer = FSwatchSize + 2 * FBorderWidth;
  FFrame->SetWidth(Scale96ToForm(Outer));
  FFrame->SetBorderSpacing(TControlBorderSpacing{0, 0, Scale96ToForm(6), 0, 0});
  PlaceSwatch();
}

void TColorButton::PlaceSwatch() {
  const int32_t S = Scale96ToForm(FSwatchSize), B = Scale96ToForm(FBorderWidth);
  // The column is as tall as the button and keeps the parent's colour; only the border panel
  // around the swatch is drawn in the border colour.
  const int32_t Top = std::max(0, (FFrame->Height() - S - 2 * B) / 2);
  // Coordinates are relative to the parent panel, hence B, B for the swatch. With a column 34
  // high, S 20 and B 1, the border panel starts at y 6 and measures 22 by 22.
  FBorder->SetBounds(0, Top, S + 2 * B, S + 2 * B);
  FSwatch->SetBounds(B, B, S, S);
}

void TColorButton::Click() {
  // The dialog has no owner and lives on the stack, so it is destroyed on return. Confirming the
  // same colour again still raises OnColorChanged; cancelling does not.
  TColorDialog Dialog(nullptr);
  Dialog.Title = FButton->Caption();
  Dialog.Color = FColor;
  if (!Dialog.Execute()) return;
  SetButtonColor(Dialog.Color);
  if (OnColorChanged) OnColorChanged(this);
}

void TColorButton::TextChanged() {
  TPanel::TextChanged();
  FButton->SetCaption(Caption());
}
