/*
 * Runs input, drags, layout, painting and native window lifetime over a tree of controls in which
 * only windowed ones have a handle. Pointer events reach a windowed control, which passes them to
 * the window-less child under the pointer or holding the capture, in that child's coordinates;
 * keys go to the control and then to its form. A change of bounds invalidates the parent and may
 * make it align its children again, with FAligning stopping the recursion. The capture and the
 * drag are single, program-wide states that the destructors clear of themselves.
 */
#include "platform/widgets/Widgets.Controls.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>

#include "platform/graphics/Graphics.Context.h"
#include "platform/widgets/Widgets.ActnList.h"
#include "platform/widgets/Widgets.Forms.h"
#include "platform/widgets/Widgets.Menus.h"

namespace {

using enum TShiftStateEnum;

bool IsMultiClick(TShiftState Shift) {
  return Shift.Contains(ssDouble) || Shift.Contains(ssTriple) || Shift.Contains(ssQuad);
}

// Restores a canvas binding when a paint ends, also when a handler raises.
class [[nodiscard]] TCanvasBinding {
 public:
  TCanvasBinding(TCanvas& Canvas, TGraphicsContext* Context, const TRect& Clip) : FCanvas(Canvas) {
    FCanvas.Bind(Context, Clip);
  }
  ~TCanvasBinding() { FCanvas.Unbind(); }
  TCanvasBinding(const TCanvasBinding&) = delete;
  TCanvasBinding& operator=(const TCanvasBinding&) = delete;

 private:
  TCanvas& FCanvas;
};

// One graphics-state level for the length of a scope.
class [[nodiscard]] TGStateGuard {
 public:
  explicit TGStateGuard(TGraphicsContext& C) : FContext(C) { FContext.SaveGState(); }
  ~TGStateGuard() { FContext.RestoreGState(); }
  TGStateGuard(const TGStateGuard&) = delete;
  TGStateGuard& operator=(const TGStateGuard&) = delete;

 private:
  TGraphicsContext& FContext;
};

// The one drag the program may run at a time. Source and Target are cleared by ~TControl.
struct TDragManagerState {
  TControl* Source = nullptr;  // the control that began the drag
  bool Active = false;         // the pointer has passed the threshold
  TPoint Start;                // screen point of the press
  // Pixels the pointer must exceed on either axis before the drag becomes active; -1 lets even the
  // starting point pass.
  int32_t Threshold = 5;
  // Points at OwnObject, or at an object the source's start handler supplied, which is not owned
  // here.
  TDragObject* Object = nullptr;  // what the targets are handed
  std::unique_ptr<TDragControlObject> OwnObject;
  TControl* Target = nullptr;  // the control under the pointer that heard the enter
  // The target's latest answer; a release becomes a drop only while this is true.
  bool Accepted = false;
  TPoint LastPress;  // screen point of the latest press of any control
};

TDragManagerState& DragManager() {
  static TDragManagerState State;
  return State;
}

void SetDragCursor(TCursor Cursor) {
  if (Application != nullptr && Application->Initialized()) Application->Backend().SetScreenCursor(Cursor);
}

// The deepest visible, enabled control under a screen point, over the shown forms (the
// active form first).
TControl* ControlAtScreen(TPoint P) {
  // Drags can be asked for before the application is initialised; there are no forms to search
  // then.
  if (Application == nullptr || !Application->Initialized()) return nullptr;
  TScreen& Screen = Application->Screen();
  auto Probe = [&](TCustomForm* Form) -> TControl* {
    if (Form == nullptr || !Form->IsVisible() || !Form->HandleAllocated()) return nullptr;
    TPoint C = Form->ScreenToClient(P);
    if (!Form->ClientRect().Contains(C)) return nullptr;
    TControl* Run = Form;
    // Walks down while the control found is windowed and has a child at the point; a window-less
    // control ends the search, as it has no children.
    while (auto* W = dynamic_cast<TWinControl*>(Run)) {
      TControl* Child = W->ControlAtPos(C);
      if (Child == nullptr) break;
      // Makes the point relative to the child for the next step: (120, 50) in the form becomes
      // (20, 10) in a panel at (100, 40).
      C = TPoint{C.X - Child->Left(), C.Y - Child->Top()};
      Run = Child;
    }
    return Run;
  };
  if (TControl* C = Probe(Screen.ActiveForm())) return C;
  for (int32_t I = Screen.FormCount() - 1; I >= 0; --I)
    if (TControl* C = Probe(Screen.Forms(I))) return C;
  return nullptr;
}

// Ends the drag: the state is reset first, so the source's handlers may start another one.
void FinishDrag(TControl* DropTarget, TPoint ScreenPos, bool Cancelled) {
  TDragManagerState& M = DragManager();
  TControl* Source = M.Source;
  // Keeps the drag object alive until this function returns, so the source's handlers below still
  // run before it is freed.
  auto Own = std::move(M.OwnObject);
  M.Source = M.Target = nullptr;
  M.Object = nullptr;
  M.Active = M.Accepted = false;
  SetDragCursor(crDefault);
  if (Source == nullptr) return;
  if (Cancelled) Source->DragCanceled();
  const TPoint P = Source->ScreenToClient(ScreenPos);
  Source->DoEndDrag(DropTarget, P.X, P.Y);
}

void DragMoveTo(TPoint ScreenPos) {
  TDragManagerState& M = DragManager();
  if (!M.Active) {
    // Both distances must be within the threshold to wait: with 5, a move by (5, 5) does nothing
    // yet, while (6, 0) starts the drag.
    if (std::abs(ScreenPos.X - M.Start.X) <= M.Threshold && std::abs(ScreenPos.Y - M.Start.Y) <= M.Threshold) return;
    M.Active = true;
    TDragObject* Object = nullptr;
    M.Source->DoStartDrag(Object);
    // The start handler may have ended the drag or freed the source; either clears M.Source, and
    // there is nothing left to move.
    if (M.Source == nullptr) return;
    if (Object == nullptr) {
      // Without an object from the handler the source is wrapped in one, which DoDragMsg unwraps
      // again so that targets see the control itself.
      M.OwnObject = std::make_unique<TDragControlObject>(M.Source);
      Object = M.OwnObject.get();
    }
    M.Object = Object;
  }
  TControl* New = ControlAtScreen(ScreenPos);
  if (New != nullptr) New->DoDragMsg(dmFindTarget, ScreenPos, M.Object, New, false);
  if (New != M.Target) {
    // The old target hears its leave before the new one hears its enter, so two targets are not
    // entered at once.
    if (M.Target != nullptr) M.Target->DoDragMsg(dmDragLeave, ScreenPos, M.Object, M.Target, false);
    M.Target = New;
    M.Accepted = false;
    if (New != nullptr) M.Accepted = New->DoDragMsg(dmDragEnter, ScreenPos, M.Object, New, false) != 0;
  }
  // Runs right after an enter as well, at the same point, so the answer to the move replaces the
  // answer to the enter and decides both the cursor and a later drop.
  if (M.Target != nullptr) M.Accepted = M.Target->DoDragMsg(dmDragMove, ScreenPos, M.Object, M.Target, false) != 0;
  SetDragCursor(M.Accepted ? crDrag : crNoDrop);
}

void DragReleaseAt(TPoint ScreenPos) {
  TDragManagerState& M = DragManager();
  // The press was released within the threshold: the source still gets its end-of-drag call, with
  // a null target, although its start handler never ran.
  if (!M.Active) {
    FinishDrag(nullptr, ScreenPos, false);
    return;
  }
  TControl* Target = M.Target;
  if (Target != nullptr && M.Accepted) {
    // The drop comes before FinishDrag, because the target needs M.Object, which FinishDrag
    // clears.
    Target->DoDragMsg(dmDragDrop, ScreenPos, M.Object, Target, false);
    FinishDrag(Target, ScreenPos, false);
  } else {
    if (Target != nullptr) Target->DoDragMsg(dmDragLeave, ScreenPos, M.Object, Target, false);
    FinishDrag(nullptr, ScreenPos, false);
  }
}

}  // namespace

// ---- Drag and drop ----------------------------------------------------------------------------

void TControl::BeginDrag(bool Immediate, int32_t Threshold) {
  TDragManagerState& M = DragManager();
  // A second drag is ignored while one is pending or running.
  if (M.Source != nullptr) return;
  M.Source = this;
  // Distances count from the press and not from where the pointer is when BeginDrag is called, so
  // a call made late in a move does not add to the threshold.
  M.Start = M.LastPress;
  M.Threshold = Threshold < 0 ? 5 : Threshold;
  if (Immediate) {
    // With -1 the test in DragMoveTo fails even for a distance of 0, so the drag becomes active at
    // once at the press point.
    M.Threshold = -1;
    DragMoveTo(M.Start);
  }
}

void TControl::EndDrag(bool Drop) {
  TDragManagerState& M = DragManager();
  // Only the source can end its drag; a call on another control does nothing.
  if (M.Source != this) return;
  const TPoint P = Application != nullptr && Application->Initialized() ? Application->Backend().CursorPos() : M.Start;
  if (Drop) {
    DragReleaseAt(P);
    return;
  }
  // A cancelled drag sends the target a leave in place of a drop. Target is null if the threshold
  // was never passed.
  if (M.Target != nullptr) M.Target->DoDragMsg(dmDragLeave, P, M.Object, M.Target, false);
  FinishDrag(nullptr, P, true);
}

bool TControl::Dragging() const { return DragManager().Source == this; }

int64_t TControl::DoDragMsg(TDragMessage Msg, TPoint ScreenPos, TDragObject* Source, TControl*, bool) {
  TComponent* From = Source;
  // Handlers receive the dragged control when the default wrapper is used, and the drag object
  // itself when a start handler supplied its own.
  if (auto* C = dynamic_cast<TDragControlObject*>(Source)) From = C->Control;
  const TPoint P = ScreenToClient(ScreenPos);
  switch (Msg) {
    case dmDragEnter:
    case dmDragLeave:
    case dmDragMove: {
      bool Accept = false;
      DragOver(From, P.X, P.Y, Msg == dmDragEnter ? dsDragEnter : Msg == dmDragLeave ? dsDragLeave : dsDragMove, Accept);
      return Accept ? 1 : 0;
    }
    case dmDragDrop: DragDrop(From, P.X, P.Y); return 0;
    default: return 0;
  }
}

void TControl::DoStartDrag(TDragObject*& DragObject) {
  if (OnStartDrag) OnStartDrag(this, DragObject);
}

void TControl::DragOver(TComponent* Source, int32_t X, int32_t Y, TDragState State, bool& Accept) {
  // A handler that leaves Accept alone accepts the drag; a control without a handler refuses it.
  Accept = static_cast<bool>(OnDragOver);
  if (OnDragOver) OnDragOver(this, Source, X, Y, State, Accept);
}

void TControl::DragDrop(TComponent* Source, int32_t X, int32_t Y) {
  if (OnDragDrop) OnDragDrop(this, Source, X, Y);
}

void TControl::DoEndDrag(TComponent* Target, int32_t X, int32_t Y) {
  if (OnEndDrag) OnEndDrag(this, Target, X, Y);
}

// A maximum of 0 means no limit. The minimum is applied last and wins over a smaller maximum: with
// MaxWidth 50 and MinWidth 80, a width of 60 becomes 50 and then 80.
int32_t TSizeConstraints::ClampWidth(int32_t W) const {
  if (MaxWidth > 0) W = std::min(W, MaxWidth);
  return std::max(W, MinWidth);
}

int32_t TSizeConstraints::ClampHeight(int32_t H) const {
  if (MaxHeight > 0) H = std::min(H, MaxHeight);
  return std::max(H, MinHeight);
}

// ---- Mouse capture ----

namespace {

// The control holding the capture, windowed or window-less, or null. The native grab belongs to a
// window, so for a window-less control this differs from the control whose handle has the grab.
TControl* GCaptureControl = nullptr;

}  // namespace

TControl* GetCaptureControl() { return GCaptureControl; }

void ReleaseCapture() {
  if (GCaptureControl != nullptr) GCaptureControl->SetMouseCapture(false);
}

bool TControl::MouseCapture() const { return GCaptureControl == this; }

void TControl::SetMouseCapture(bool Value) {
  if (Value == MouseCapture()) return;
  // The windowed control whose native window takes the grab: this one, or for a window-less
  // control its parent, which routes the pointer on to it.
  auto* Window = dynamic_cast<TWinControl*>(this);
  if (Window == nullptr) Window = FParent;
  if (Value) {
    // The previous holder gives up first, which also delivers a leave it had postponed.
    ReleaseCapture();
    if (Window == nullptr) return;
    GCaptureControl = this;
    // The parent's MouseTarget returns this child from now on, even when the pointer is outside
    // the child's bounds.
    if (Window != this) Window->FMouseCapture = this;
    if (Window->HandleAllocated()) Window->Handle()->SetMouseCapture(true);
    return;
  }
  // Cleared before the postponed leave is sent: DispatchMouseLeave would postpone it again while
  // MouseCapture() is still true.
  GCaptureControl = nullptr;
  if (Window != nullptr) {
    if (Window != this && Window->FMouseCapture == this) Window->FMouseCapture = nullptr;
    if (Window->HandleAllocated()) Window->Handle()->SetMouseCapture(false);
  }
  // The pointer left during the capture: the control hears it now.
  if (FLeavePending) {
    FLeavePending = false;
    DispatchMouseLeave();
  }
}

// ---- TControl ----

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {
  ControlStyle = {TControlStyleEnum::csCaptureMouse, TControlStyleEnum::csClickEvents,
                  TControlStyleEnum::csSetCaption, TControlStyleEnum::csDoubleClicks};
}

TControl::~TControl() {
  MarkDestroying();
  if (GCaptureControl == this) GCaptureControl = nullptr;
  TDragManagerState& M = DragManager();
  // The next drag move would otherwise send a leave to a freed control.
  if (M.Target == this) M.Target = nullptr;
  // A source that is freed ends the drag silently, with no call to its own or the target's
  // handlers.
  if (M.Source == this) {
    M.Source = M.Target = nullptr;
    M.Object = nullptr;
    M.OwnObject.reset();
    M.Active = M.Accepted = false;
  }
  FActionLink.reset();
  SetParent(nullptr);
}

void TControl::SetCaption(const std::string& Value) {
  if (Value == FCaption) return;
  FCaption = Value;
  TextChanged();
}

TBasicAction* TControl::Action() const { return FActionLink != nullptr ? FActionLink->Action() : nullptr; }

void TControl::SetAction(TBasicAction* Value) {
  if (Value == Action()) return;
  if (Value == nullptr) {
    FActionLink.reset();
    return;
  }
  // The link is made on first use through a virtual call, so a derived class can supply its own
  // kind, and is then reused when the action changes. Setting null drops it.
  if (FActionLink == nullptr) FActionLink = CreateActionLink();
  FActionLink->SetAction(Value);
}

std::unique_ptr<TActionLink> TControl::CreateActionLink() { return std::make_unique<TControlActionLink>(this); }

void TControl::SetPopupMenu(TPopupMenu* Value) {
  if (Value == FPopupMenu) return;
  // The free-notification link follows the current menu, so Notification can clear the pointer
  // when that menu is freed.
  if (FPopupMenu != nullptr) RemoveFreeNotification(FPopupMenu);
  FPopupMenu = Value;
  if (FPopupMenu != nullptr) FreeNotification(FPopupMenu);
}

void TControl::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == TOperation::opRemove && AComponent == FPopupMenu) FPopupMenu = nullptr;
}

void TControl::SetParent(TWinControl* AParent) {
  if (AParent == FParent) return;
  assert(AParent != this && "a control cannot be its own parent");
  // The old parent is left completely before the new one is entered, since RemoveControl and
  // InsertControl each write FParent.
  if (FParent != nullptr) FParent->RemoveControl(this);
  if (AParent != nullptr) AParent->InsertControl(this);
  NotifyShowingChanged();
}

// Climbs to the top of the parent chain and returns it if it is a form, otherwise null. A form
// without a parent returns itself.
TCustomForm* TControl::GetParentForm() const {
  const TControl* C = this;
  while (C->FParent != nullptr) C = C->FParent;
  return dynamic_cast<TCustomForm*>(const_cast<TControl*>(C));
}

void TControl::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  // The constraints are applied before the comparison with the present bounds, so a request that
  // clamps to the same bounds changes nothing.
  AWidth = std::max(0, FConstraints.ClampWidth(AWidth));
  AHeight = std::max(0, FConstraints.ClampHeight(AHeight));
  const TRect New = TRect::Bounds(ALeft, ATop, AWidth, AHeight);
  if (New == FBounds) return;
  const bool Resized = New.Width() != FBounds.Width() || New.Height() != FBounds.Height();
  const TRect Old = FBounds;
  FBounds = New;
  if (FParent != nullptr && FVisible) {
    // Both places need repainting: the old one to uncover what was behind, the new one to show the
    // control.
    FParent->InvalidateRect(Old, true);
    FParent->InvalidateRect(New, true);
  }
  if (FParent != nullptr && !FParent->FAligning) {
    // Distances are remembered for moves made outside the parent's alignment only. Were they taken
    // while the parent aligns, controls not yet moved to their anchored place would record the new
    // parent size as their intended distance.
    RememberAnchorDistances();
    if (FAlign != TAlign::alNone) FParent->AlignControls();
  }
  if (!Resized) return;
  // Children are placed relative to this control, so a mere move needs no new layout; a new size
  // does.
  if (auto* W = dynamic_cast<TWinControl*>(this); W != nullptr) W->AlignControls();
  Resize();
}

void TControl::RememberAnchorDistances() {
  if (FParent == nullptr) return;
  FRightDistance = FParent->ClientWidth() - FBounds.Right;
  FBottomDistance = FParent->ClientHeight() - FBounds.Bottom;
}

void TControl::SetAlign(TAlign Value) {
  if (Value == FAlign) return;
  FAlign = Value;
  if (FParent != nullptr) FParent->AlignControls();
}

void TControl::SetAnchors(TAnchors Value) {
  FAnchors = Value;
  // Measures from the present position, so changing the anchors does not make the control jump at
  // the next alignment.
  RememberAnchorDistances();
}

void TControl::SetBorderSpacing(const TControlBorderSpacing& Value) {
  FBorderSpacing = Value;
  // Spacing is used for aligned controls alone; anchored ones are placed without it.
  if (FParent != nullptr && FAlign != TAlign::alNone) FParent->AlignControls();
}

void TControl::SetConstraints(const TSizeConstraints& Value) {
  FConstraints = Value;
  ConstraintsChanged();
  // Applying the present bounds again makes the new limits take effect at once.
  SetBounds(Left(), Top(), Width(), Height());
}

void TControl::SetVisible(bool Value) {
  if (Value == FVisible) return;
  FVisible = Value;
  VisibleChanged();
  NotifyShowingChanged();
}

// Tells the control and its visible descendants. The walk stops at hidden children, since a change
// above them does not alter that they are not showing.
void TControl::NotifyShowingChanged() {
  ShowingChanged();
  if (auto* W = dynamic_cast<TWinControl*>(this))
    for (TControl* C : W->FControls)
      if (C->FVisible) C->NotifyShowingChanged();
}

void TControl::VisibleChanged() {
  if (!FVisible) SetMouseCapture(false);
  if (FParent == nullptr) return;
  // Asked of the parent directly, because this control's own InvalidateRect does nothing once
  // FVisible is false.
  FParent->InvalidateRect(FBounds, true);
  if (FAlign != TAlign::alNone) FParent->AlignControls();
}

bool TControl::IsVisible() const {
  for (const TControl* C = this; C != nullptr; C = C->FParent)
    if (!C->FVisible) return false;
  return true;
}

void TControl::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  EnabledChanged();
}

void TControl::EnabledChanged() {
  if (!FEnabled) SetMouseCapture(false);
  Invalidate();
}

bool TControl::IsEnabled() const {
  for (const TControl* C = this; C != nullptr; C = C->FParent)
    if (!C->FEnabled) return false;
  return true;
}

void TControl::DoSetColor(TColor Value) {
  // Setting a colour cuts the tie to the parent's colour, even when the value is the same as
  // before.
  FParentColor = false;
  if (Value == FColor) return;
  FColor = Value;
  Invalidate();
}

void TControl::SetParentColor(bool Value) {
  FParentColor = Value;
  if (Value && FParent != nullptr) CMParentColorChanged();
}

void TControl::CMParentColorChanged() {
  if (FParentColor && FParent != nullptr) {
    // Goes through the virtual DoSetColor so that a windowed control passes the colour on to its
    // children; that call clears FParentColor, which is why it is set again afterwards.
    DoSetColor(FParent->Color());
    FParentColor = true;
  }
}

void TControl::SetFont(const TFont& Value) {
  FParentFont = false;
  if (Value == FFont) return;
  FFont = Value;
  FontChanged();
}

void TControl::FontChanged() { Invalidate(); }

void TControl::SetParentFont(bool Value) {
  FParentFont = Value;
  if (Value && FParent != nullptr) CMParentFontChanged();
}

void TControl::CMParentFontChanged() {
  if (!FParentFont || FParent == nullptr || FParent->Font() == FFont) return;
  // Written straight to the field, as SetFont would clear FParentFont. FontChanged then carries
  // the font further down the tree.
  FFont = FParent->Font();
  FontChanged();
}

void TControl::SetCursor(TCursor Value) {
  if (Value == FCursor) return;
  FCursor = Value;
  if (auto* W = dynamic_cast<TWinControl*>(this); W != nullptr && W->HandleAllocated()) {
    W->Handle()->SetCursor(Value);
  } else if (FMouseInside && FParent != nullptr && FParent->HandleAllocated()) {
    // A window-less control has no cursor of its own to set, so while the pointer is inside it the
    // parent's window shows it. Otherwise the parent picks the cursor up when the pointer enters.
    FParent->Handle()->SetCursor(Value);
  }
}

void TControl::Invalidate() { InvalidateRect(ClientRect(), true); }

void TControl::InvalidateRect(const TRect& Rect, bool Erase) {
  if (FParent == nullptr || !FVisible) return;
  // The rectangle is clipped to this control and shifted into the parent's coordinates, and the
  // parent passes it on until a window is reached.
  const TRect InParent = Rect.Intersect(ClientRect()).Offset(FBounds.Left, FBounds.Top);
  if (!InParent.IsEmpty()) FParent->InvalidateRect(InParent, Erase);
}

// Adds up the offsets to the nearest control with a handle. A label at (10, 5) in a panel without
// a handle at (30, 20), inside a form with one, gives (40, 25); a control with a handle gives (0,
// 0).
TPoint TControl::ClientOriginInWindow() const {
  TPoint P;
  const TControl* C = this;
  while (C != nullptr) {
    const auto* W = dynamic_cast<const TWinControl*>(C);
    if (W != nullptr && W->HandleAllocated()) return P;
    P.X += C->FBounds.Left;
    P.Y += C->FBounds.Top;
    C = C->FParent;
  }
  return P;
}

TPoint TControl::ClientToScreen(TPoint P) const {
  const TPoint Local = ClientOriginInWindow();
  const TControl* C = this;
  while (C != nullptr) {
    const auto* W = dynamic_cast<const TWinControl*>(C);
    if (W != nullptr && W->HandleAllocated()) {
      const TPoint O = W->Handle()->ClientOrigin();
      return TPoint{P.X + Local.X + O.X, P.Y + Local.Y + O.Y};
    }
    C = C->FParent;
  }
  // With no window up the chain, Local already includes the topmost control's Left and Top, so its
  // bounds serve as the screen position.
  return TPoint{P.X + Local.X, P.Y + Local.Y};
}

TPoint TControl::ScreenToClient(TPoint P) const {
  // The mapping is a pure shift, so subtracting the screen position of (0, 0) reverses it.
  const TPoint Origin = ClientToScreen(TPoint{});
  return TPoint{P.X - Origin.X, P.Y - Origin.Y};
}

float TControl::GetCanvasScaleFactor() const {
  return FParent != nullptr ? FParent->GetCanvasScaleFactor() : 1.0f;
}

// Uses the form's resolution, or the screen's when there is no form, or 96 without an initialised
// application. At 144 a value of 10 becomes 15; halves go to the even number in the default
// rounding mode, so 3 gives 4.5 and then 4.
int32_t TControl::Scale96ToForm(int32_t Value) const {
  const TCustomForm* Form = GetParentForm();
  int32_t Ppi = Form != nullptr ? Form->PixelsPerInch() : 96;
  if (Form == nullptr && Application != nullptr && Application->Initialized()) Ppi = Application->Screen().PixelsPerInch();
  return static_cast<int32_t>(std::nearbyint(static_cast<double>(Value) * Ppi / 96.0));
}

void TControl::DispatchMouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (!IsEnabled()) return;
  // Taken before MouseDown, so a handler already finds the capture in place and can release it.
  if (Button == TMouseButton::mbLeft && ControlStyle.Contains(TControlStyleEnum::csCaptureMouse)) SetMouseCapture(true);
  // Only the first press of a run arms Click. The second press of a double click leads to
  // DblClick, and its release does not click again.
  FSingleClickPressed = Button == TMouseButton::mbLeft && !IsMultiClick(Shift);
  // Recorded before MouseDown because a handler there may call BeginDrag, which starts from this
  // point.
  DragManager().LastPress = ClientToScreen(TPoint{X, Y});
  MouseDown(Button, Shift, X, Y);
  if (Button != TMouseButton::mbLeft) return;
  if (Shift.Contains(ssDouble)) DblClick();
  if (Shift.Contains(ssTriple)) TripleClick();
}

void TControl::DispatchMouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (DragManager().Source == this) {
    // The drag takes the release: the drop, or the end of a drag that never started.
    FSingleClickPressed = false;
    // The grab ends before the drop, so the target's handlers do not run under the source's
    // capture. MouseUp and Click are skipped for this release.
    if (Button == TMouseButton::mbLeft) SetMouseCapture(false);
    DragReleaseAt(ClientToScreen(TPoint{X, Y}));
    return;
  }
  if (!IsEnabled()) return;
  // Decided before MouseUp runs, so a handler that moves or resizes the control cannot alter
  // whether this release is a click.
  const bool Clicks = Button == TMouseButton::mbLeft && FSingleClickPressed &&
                      ClientRect().Contains(TPoint{X, Y});
  if (Button == TMouseButton::mbLeft) FSingleClickPressed = false;
  MouseUp(Button, Shift, X, Y);
  if (Button == TMouseButton::mbLeft && ControlStyle.Contains(TControlStyleEnum::csCaptureMouse))
    SetMouseCapture(false);
  if (Clicks && ControlStyle.Contains(TControlStyleEnum::csClickEvents)) Click();
  // The menu opens on the release, after MouseUp, and only if the release is inside the control.
  if (Button == TMouseButton::mbRight && FPopupMenu != nullptr && ClientRect().Contains(TPoint{X, Y})) {
    FPopupMenu->PopupComponent = this;
    const TPoint At = ClientToScreen(TPoint{X, Y});
    FPopupMenu->Popup(At.X, At.Y);
  }
}

void TControl::DispatchMouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  // The source gets no MouseMove while its drag is pending or running.
  if (DragManager().Source == this) {
    DragMoveTo(ClientToScreen(TPoint{X, Y}));
    return;
  }
  if (!IsEnabled()) return;
  MouseMove(Shift, X, Y);
}

bool TControl::DispatchMouseWheel(TShiftState Shift, int32_t WheelDelta, int32_t X, int32_t Y) {
  if (!IsEnabled() || WheelDelta == 0) return false;
  return DoMouseWheel(Shift, WheelDelta, TPoint{X, Y});
}

void TControl::DispatchMouseEnter() {
  // The pointer came back during a capture, so the postponed leave is dropped and the control sees
  // neither a leave nor a second enter.
  FLeavePending = false;
  if (FMouseInside) return;
  FMouseInside = true;
  CMMouseEnter();
}

void TControl::DispatchMouseLeave() {
  if (!FMouseInside) return;
  if (MouseCapture()) {
    // While captured the control still counts as having the pointer inside; SetMouseCapture(false)
    // sends the leave later.
    FLeavePending = true;
    return;
  }
  FMouseInside = false;
  CMMouseLeave();
}

// An assigned OnClick takes the place of the action; the action runs only when there is no
// handler.
void TControl::Click() {
  if (OnClick)
    OnClick(this);
  else if (FActionLink != nullptr)
    FActionLink->Execute();
}
void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}
void TControl::TripleClick() {
  if (OnTripleClick) OnTripleClick(this);
}
void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}
void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}
void TControl::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}
bool TControl::DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) {
  bool Handled = false;
  if (OnMouseWheel) OnMouseWheel(this, Shift, WheelDelta, MousePos, Handled);
  return Handled;
}
void TControl::CMMouseEnter() {
  if (OnMouseEnter) OnMouseEnter(this);
}
void TControl::CMMouseLeave() {
  if (OnMouseLeave) OnMouseLeave(this);
}
void TControl::Resize() {
  if (OnResize) OnResize(this);
}

// ---- TWinControl ----

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {
  ControlStyle.Include(TControlStyleEnum::csAcceptsControls);
}

TWinControl::~TWinControl() {
  MarkDestroying();
  // The native grab goes with the capture, while the window still exists; a control being freed
  // hears no more leaves.
  if (GCaptureControl == this) {
    FLeavePending = false;
    SetMouseCapture(false);
  }
  for (const auto& [Id, Timer] : FTimers)
    if (Application != nullptr) Application->RemoveTimer(Timer);
  FTimers.clear();
  // Owned components go while this control is still whole; the rest only lose their parent.
  DestroyComponents();
  while (!FControls.empty()) FControls.back()->SetParent(nullptr);
  // Done here because by the time ~TControl calls SetParent a dynamic_cast no longer finds a
  // TWinControl, so RemoveControl would skip both the active control and the handle.
  if (TCustomForm* Form = GetParentForm(); Form != nullptr && Form != this && Form->ActiveControl() == this)
    Form->FActiveControl = nullptr;
  DestroyHandle();
}

void TWinControl::InsertControl(TControl* AControl) {
  // The end of the list is the top: painting runs forwards and ControlAtPos backwards.
  FControls.push_back(AControl);
  // Set before the calls below, which read the parent's client size, colour and font.
  AControl->FParent = this;
  AControl->RememberAnchorDistances();
  AControl->CMParentColorChanged();
  AControl->CMParentFontChanged();
  // A child gets its window now only if this control has one; otherwise CreateChildHandles makes
  // it later.
  if (auto* W = dynamic_cast<TWinControl*>(AControl); W != nullptr && HandleAllocated()) W->HandleNeeded();
  if (AControl->FAlign != TAlign::alNone) AlignControls();
  if (AControl->FVisible) InvalidateRect(AControl->FBounds, true);
}

void TWinControl::RemoveControl(TControl* AControl) {
  if (AControl->FVisible) InvalidateRect(AControl->FBounds, true);
  if (FMouseCapture == AControl) FMouseCapture = nullptr;
  if (auto* W = dynamic_cast<TWinControl*>(AControl); W != nullptr) {
    if (TCustomForm* Form = GetParentForm(); Form != nullptr) {
      TWinControl* Active = Form->ActiveControl();
      // Climbs from the active control, so the form also forgets it when it lies somewhere inside
      // the removed control.
      for (TControl* C = Active; C != nullptr; C = C->FParent)
        if (C == W) {
          Form->FActiveControl = nullptr;
          break;
        }
    }
    W->DestroyHandle();
  }
  // AControl must be in the list, as erasing the end iterator is undefined; SetParent keeps to
  // this by calling its current parent.
  FControls.erase(std::find(FControls.begin(), FControls.end(), AControl));
  AControl->FParent = nullptr;
  // A parent being destroyed does not lay out the children it still has.
  if (AControl->FAlign != TAlign::alNone && !Destroying()) AlignControls();
}

TControl* TWinControl::ControlAtPos(TPoint P, bool AllowDisabled) const {
  // Backwards, so of overlapping children the one inserted last is found. P is in this control's
  // client coordinates.
  for (auto It = FControls.rbegin(); It != FControls.rend(); ++It) {
    TControl* C = *It;
    if (C->FVisible && (AllowDisabled || C->IsEnabled()) && C->FBounds.Contains(P)) return C;
  }
  return nullptr;
}

void TWinControl::HandleNeeded() {
  if (FHandle != nullptr) return;
  if (Application == nullptr || !Application->Initialized())
    throw EComponentError("cannot create a window for '" + Name() + "': the application is not initialised");
  if (FParent != nullptr) {
    FParent->HandleNeeded();
    // Making the parent's window makes the windows of all its children, this one among them.
    if (FHandle != nullptr) return;
  } else if (dynamic_cast<TCustomForm*>(this) == nullptr) {
    throw EComponentError("cannot create a window for '" + Name() + "': it has no parent form");
  }
  CreateWnd();
  // Everything set while there was no window is passed on now, before InitializeWnd, so that
  // derived classes start from a window with its bounds and state.
  FHandle->SetBounds(BoundsRect());
  FHandle->SetCursor(Cursor());
  FHandle->SetEnabled(IsEnabled());
  // A form's visibility is not pushed here, nor in VisibleChanged.
  if (dynamic_cast<TCustomForm*>(this) == nullptr) FHandle->SetVisible(Visible());
  InitializeWnd();
  PushScrollBar(TScrollBarKind::sbHorizontal);
  PushScrollBar(TScrollBarKind::sbVertical);
  // Last, since the children's windows are created inside this one; their HandleNeeded calls back
  // here and returns at once because FHandle is set.
  CreateChildHandles();
}

// ---- scroll bars ----

int32_t TWinControl::ScrollBarSize() const {
  return Application != nullptr && Application->Initialized() ? Application->Backend().ScrollBarSize() : 14;
}

TRect TWinControl::ClientRect() const {
  TRect R = TControl::ClientRect();
  // Never narrower than nothing: a control 10 wide with a bar of 14 gets a client width of 0, not
  // -4.
  if (FScrollBars[Index(TScrollBarKind::sbVertical)].Shown) R.Right = std::max(R.Left, R.Right - ScrollBarSize());
  if (FScrollBars[Index(TScrollBarKind::sbHorizontal)].Shown) R.Bottom = std::max(R.Top, R.Bottom - ScrollBarSize());
  return R;
}

void TWinControl::PushScrollBar(TScrollBarKind Bar) {
  const TScrollBarState& S = FScrollBars[Index(Bar)];
  if (FHandle != nullptr) FHandle->SetScrollBar(Bar, S.Shown, S.Info, S.Enabled);
}

void TWinControl::SetScrollInfo(TScrollBarKind Bar, const TScrollInfo& Info, bool DisableNoScroll) {
  TScrollBarState& S = FScrollBars[Index(Bar)];
  TScrollInfo New = Info;
  New.Page = std::max(0, New.Page);
  New.Max = std::max(New.Min, New.Max);
  // The last position shows the final page. With Min 0, Max 100 and Page 30, a Pos of 90 becomes
  // 70; with Page 120 everything fits and Pos is 0.
  New.Pos = std::clamp(New.Pos, New.Min, std::max(New.Min, New.Max - New.Page));
  // The track position belongs to the user's drag and is kept, so an update in the middle of one
  // does not disturb it.
  New.TrackPos = S.Info.TrackPos;
  // With DisableNoScroll the bar is disabled when nothing can be scrolled: a range of 0 to 100
  // needs a Page below 100 to stay enabled.
  const bool Enabled = !DisableNoScroll || New.Max - New.Min > New.Page;
  if (New == S.Info && Enabled == S.Enabled) return;
  S.Info = New;
  S.Enabled = Enabled;
  PushScrollBar(Bar);
}

void TWinControl::ShowScrollBar(TScrollBarKind Bar, bool Show) {
  TScrollBarState& S = FScrollBars[Index(Bar)];
  if (S.Shown == Show) return;
  S.Shown = Show;
  PushScrollBar(Bar);
  // The client area changed size as a resize of the window would change it.
  AlignControls();
  Resize();
}

void TWinControl::DispatchScroll(TScrollBarKind Bar, TScrollCode Code, int32_t Pos) {
  if (Code == TScrollCode::scTrack || Code == TScrollCode::scPosition) {
    // The position stays until the control sets it: a drag only moves the track position.
    TScrollInfo& I = FScrollBars[Index(Bar)].Info;
    I.TrackPos = std::clamp(Pos, I.Min, std::max(I.Min, I.Max - I.Page));
  }
  // The handler gets Pos as it came in; only the stored TrackPos is clamped.
  WMScroll(Bar, Code, Pos);
}

void TWinControl::CreateWnd() {
  FHandle = Application->Backend().CreateHandle(*this, FParent != nullptr ? FParent->Handle() : nullptr);
}

void TWinControl::CreateChildHandles() {
  for (TControl* C : FControls)
    if (auto* W = dynamic_cast<TWinControl*>(C); W != nullptr) W->HandleNeeded();
}

void TWinControl::DestroyHandle() {
  if (FHandle == nullptr) return;
  for (TControl* C : FControls)
    if (auto* W = dynamic_cast<TWinControl*>(C); W != nullptr) W->DestroyHandle();
  FHandle.reset();
}

// Destroying takes the windows of the whole subtree along, and HandleNeeded builds them all again
// from the controls' stored state.
void TWinControl::RecreateWnd() {
  if (FHandle == nullptr) return;
  DestroyHandle();
  HandleNeeded();
}

bool TWinControl::CanFocus() const { return IsVisible() && IsEnabled() && GetParentForm() != nullptr; }

bool TWinControl::Focused() const {
  const TCustomForm* Form = GetParentForm();
  return Form != nullptr && Form->ActiveControl() == this && Application != nullptr &&
         Application->Screen().ActiveForm() == Form;
}

void TWinControl::SetFocus() {
  TCustomForm* Form = GetParentForm();
  if (Form == nullptr) return;
  // The form's record changes even when there is no window yet; the native focus follows only if
  // there is one.
  Form->SetActiveControl(this);
  if (FHandle != nullptr) FHandle->SetFocus();
}

void TWinControl::FocusChanged(bool Entered) {
  if (Entered)
    DoEnter();
  else
    DoExit();
}

void TWinControl::EnableAlign() {
  assert(FAlignLock > 0 && "EnableAlign without DisableAlign");
  // Calls nest: only the outermost one aligns, once for all the changes made under the lock.
  if (--FAlignLock == 0) AlignControls();
}

void TWinControl::AlignControls() {
  // The SetBounds calls below would lead back here through the children; FAligning ends that
  // recursion.
  if (FAlignLock > 0 || FAligning || Destroying()) return;
  FAligning = true;
  TRect Free = ClientRect();
  const auto Spacing = [](const TControl* C) {
    const TControlBorderSpacing& S = C->FBorderSpacing;
    return TRect{S.Left + S.Around, S.Top + S.Around, S.Right + S.Around, S.Bottom + S.Around};
  };
  // The order decides who gets the corners: top and bottom controls span the full width, left and
  // right ones share the height between them, and client controls take the rest. Within a pass the
  // insertion order counts.
  for (TAlign Pass : {TAlign::alTop, TAlign::alBottom, TAlign::alLeft, TAlign::alRight, TAlign::alClient}) {
    for (TControl* C : FControls) {
      if (C->FAlign != Pass || !C->FVisible) continue;
      const TRect S = Spacing(C);
      const int32_t FreeW = std::max(0, Free.Width() - S.Left - S.Right);
      const int32_t FreeH = std::max(0, Free.Height() - S.Top - S.Bottom);
      switch (Pass) {
        case TAlign::alTop:
          // With Free at 200 by 100 and 5 around, a control 20 high is set to (5, 5) at 190 wide,
          // and Free.Top becomes 25 + 5 = 30.
          C->SetBounds(Free.Left + S.Left, Free.Top + S.Top, FreeW, C->Height());
          Free.Top = std::min(Free.Bottom, C->FBounds.Bottom + S.Bottom);
          break;
        case TAlign::alBottom:
          C->SetBounds(Free.Left + S.Left, Free.Bottom - S.Bottom - C->Height(), FreeW, C->Height());
          // A control that sets its own height when its width changes (text wrapped anew) has
          // moved off the edge: it is put back on it at its new height.
          if (C->FBounds.Bottom != Free.Bottom - S.Bottom)
            C->SetBounds(Free.Left + S.Left, Free.Bottom - S.Bottom - C->Height(), FreeW, C->Height());
          Free.Bottom = std::max(Free.Top, C->FBounds.Top - S.Top);
          break;
        case TAlign::alLeft:
          C->SetBounds(Free.Left + S.Left, Free.Top + S.Top, C->Width(), FreeH);
          Free.Left = std::min(Free.Right, C->FBounds.Right + S.Right);
          break;
        case TAlign::alRight:
          C->SetBounds(Free.Right - S.Right - C->Width(), Free.Top + S.Top, C->Width(), FreeH);
          if (C->FBounds.Right != Free.Right - S.Right)
            C->SetBounds(Free.Right - S.Right - C->Width(), Free.Top + S.Top, C->Width(), FreeH);
          Free.Right = std::max(Free.Left, C->FBounds.Left - S.Left);
          break;
        default:
          // Free is not reduced here, so several client controls all get the same area and
          // overlap.
          C->SetBounds(Free.Left + S.Left, Free.Top + S.Top, FreeW, FreeH);
          break;
      }
    }
  }
  // Anchors: a right or bottom anchor keeps the distance to that edge, stretching the control
  // when the opposite side is anchored too.
  for (TControl* C : FControls) {
    if (C->FAlign != TAlign::alNone) continue;
    int32_t L = C->Left(), T = C->Top(), W = C->Width(), H = C->Height();
    const TAnchors A = C->FAnchors;
    if (A.Contains(TAnchorKind::akRight)) {
      // A control from 100 to 280 in a client width of 300 has a distance of 20. At width 400 its
      // right edge goes to 380: with the left anchored too it widens from 180 to 280, otherwise it
      // keeps 180 and moves to 200.
      const int32_t Right = ClientWidth() - C->FRightDistance;
      if (A.Contains(TAnchorKind::akLeft)) W = std::max(0, Right - L); else L = Right - W;
    }
    if (A.Contains(TAnchorKind::akBottom)) {
      const int32_t Bottom = ClientHeight() - C->FBottomDistance;
      if (A.Contains(TAnchorKind::akTop)) H = std::max(0, Bottom - T); else T = Bottom - H;
    }
    C->SetBounds(L, T, W, H);
  }
  FAligning = false;
}

void TWinControl::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  const TRect Old = BoundsRect();
  TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  // Compared with the earlier bounds and not with the arguments, which the constraints may have
  // changed.
  if (BoundsRect() == Old) return;
  if (FHandle != nullptr) FHandle->SetBounds(BoundsRect());
}

void TWinControl::VisibleChanged() {
  TControl::VisibleChanged();
  if (FHandle != nullptr && dynamic_cast<TCustomForm*>(this) == nullptr) FHandle->SetVisible(Visible());
}

void TWinControl::EnabledChanged() {
  TControl::EnabledChanged();
  if (FHandle != nullptr) FHandle->SetEnabled(IsEnabled());
  // A child's own flag is unchanged, but its effective state depends on its parents; this lets its
  // window be told, and so on down the tree.
  for (TControl* C : FControls) C->EnabledChanged();
}

void TWinControl::DoSetColor(TColor Value) {
  TControl::DoSetColor(Value);
  for (TControl* C : FControls) C->CMParentColorChanged();
}

void TWinControl::FontChanged() {
  TControl::FontChanged();
  for (TControl* C : FControls) C->CMParentFontChanged();
}

void TWinControl::InvalidateRect(const TRect& Rect, bool Erase) {
  const TRect R = Rect.Intersect(ClientRect());
  if (R.IsEmpty() || !Visible()) return;
  if (FHandle != nullptr) {
    // Collected until PaintAll empties it. Without a handle the top control only collects, and a
    // child hands the area to its parent.
    FInvalidArea = FInvalidArea.Union(R);
    FHandle->Invalidate(R);
  } else if (Parent() == nullptr) {
    FInvalidArea = FInvalidArea.Union(R);
  } else {
    TControl::InvalidateRect(R, Erase);
  }
}

float TWinControl::GetCanvasScaleFactor() const {
  if (FHandle != nullptr) return FHandle->ScaleFactor();
  return TControl::GetCanvasScaleFactor();
}

// Returns true once the key is used up, which a handler signals by setting Key to 0. The order is:
// a running drag, the control itself, the form's preview, shortcuts, Tab, then the form's dialog
// keys.
bool TWinControl::DispatchKeyDown(uint16_t& Key, TShiftState Shift) {
  // Escape cancels a running drag, whichever control has the focus.
  if (TControl* Source = DragManager().Source; Key == VK_ESCAPE && Source != nullptr && DragManager().Active) {
    Source->EndDrag(false);
    Key = 0;
    return true;
  }
  if (IsEnabled()) KeyDown(Key, Shift);
  if (Key == 0) return true;
  TCustomForm* Form = GetParentForm();
  if (Form == nullptr) return false;
  if (Form != this && Form->PreviewKeyDown(Key, Shift)) return true;
  // Keys the control edits with stay its own; everything else may be a shortcut.
  const bool Own = WantsKey(Key, Shift);
  if (!Own && Form->IsShortCut(Key, Shift)) {
    Key = 0;
    return true;
  }
  // WantsKey is not consulted here, so a control that needs Tab for itself must set Key to 0 in
  // KeyDown. Ctrl+Tab falls through to DialogKey.
  if (Key == VK_TAB && !Shift.Contains(ssCtrl)) {
    Form->SelectNext(this, !Shift.Contains(ssShift));
    Key = 0;
    return true;
  }
  if (!Own && Form->DialogKey(Key, Shift)) {
    Key = 0;
    return true;
  }
  return false;
}

bool TWinControl::DispatchKeyUp(uint16_t& Key, TShiftState Shift) {
  if (IsEnabled()) KeyUp(Key, Shift);
  return Key == 0;
}

bool TWinControl::DispatchUTF8KeyPress(std::string& UTF8Key) {
  if (IsEnabled()) UTF8KeyPress(UTF8Key);
  // A handler that empties the text has consumed the character, and the form's preview is not
  // asked.
  if (UTF8Key.empty()) return true;
  TCustomForm* Form = GetParentForm();
  return Form != nullptr && Form != this && Form->PreviewUTF8KeyPress(UTF8Key);
}

void TWinControl::KeyDown(uint16_t& Key, TShiftState Shift) {
  if (OnKeyDown) OnKeyDown(this, Key, Shift);
}
void TWinControl::KeyUp(uint16_t& Key, TShiftState Shift) {
  if (OnKeyUp) OnKeyUp(this, Key, Shift);
}
void TWinControl::UTF8KeyPress(std::string& UTF8Key) {
  if (OnUTF8KeyPress) OnUTF8KeyPress(this, UTF8Key);
}
void TWinControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}
void TWinControl::DoExit() {
  if (OnExit) OnExit(this);
}
void TWinControl::WMTimer(uint32_t) {}

TControl* TWinControl::MouseTarget(TPoint P) const {
  // The captured child comes first wherever the pointer is. Otherwise only a window-less child
  // counts; over a windowed child the event stays with this control.
  if (FMouseCapture != nullptr) return FMouseCapture;
  TControl* C = ControlAtPos(P);
  return (C != nullptr && dynamic_cast<TWinControl*>(C) == nullptr) ? C : nullptr;
}

void TWinControl::DispatchMouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (TControl* C = MouseTarget(TPoint{X, Y}); C != nullptr) {
    // Set for any button and whatever the child's ControlStyle, so the matching release goes to
    // the child that had the press.
    FMouseCapture = C;
    C->DispatchMouseDown(Button, Shift, X - C->Left(), Y - C->Top());
    return;
  }
  TControl::DispatchMouseDown(Button, Shift, X, Y);
}

void TWinControl::DispatchMouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  // As the source of the drag, this control must get the release itself and not a window-less
  // child under the pointer.
  if (Dragging()) return TControl::DispatchMouseUp(Button, Shift, X, Y);
  if (TControl* C = MouseTarget(TPoint{X, Y}); C != nullptr) {
    // Cleared before the child runs, as its handlers may show other windows or start a new press.
    FMouseCapture = nullptr;
    C->DispatchMouseUp(Button, Shift, X - C->Left(), Y - C->Top());
    return;
  }
  TControl::DispatchMouseUp(Button, Shift, X, Y);
}

void TWinControl::DispatchMouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  if (Dragging()) return TControl::DispatchMouseMove(Shift, X, Y);
  TControl* Target = MouseTarget(TPoint{X, Y});
  // Enter and leave of window-less children follow the pointer inside this window.
  for (TControl* C : FControls)
    if (dynamic_cast<TWinControl*>(C) == nullptr && C != Target) C->DispatchMouseLeave();
  if (Target != nullptr) {
    if (!Target->MouseInside()) {
      Target->DispatchMouseEnter();
      // The window shows the child's cursor from the enter on; once the pointer is over no such
      // child, the control's own cursor is set again below.
      if (FHandle != nullptr) FHandle->SetCursor(Target->Cursor());
    }
    Target->DispatchMouseMove(Shift, X - Target->Left(), Y - Target->Top());
    return;
  }
  if (FHandle != nullptr) FHandle->SetCursor(Cursor());
  TControl::DispatchMouseMove(Shift, X, Y);
}

bool TWinControl::DispatchMouseWheel(TShiftState Shift, int32_t WheelDelta, int32_t X, int32_t Y) {
  // The child is asked first, and this control gets the wheel only if the child did not handle it.
  if (TControl* C = MouseTarget(TPoint{X, Y}); C != nullptr && C->DispatchMouseWheel(Shift, WheelDelta, X - C->Left(), Y - C->Top()))
    return true;
  return TControl::DispatchMouseWheel(Shift, WheelDelta, X, Y);
}

void TWinControl::SetTimer(uint32_t Id, uint32_t Ms) {
  assert(Application != nullptr && "timers run in the application's loop");
  // Setting an Id that is already running replaces its timer.
  KillTimer(Id);
  // The callback holds this pointer, which is why the destructor removes every timer still in the
  // map.
  FTimers[Id] = Application->AddTimer(Ms, [this, Id] { WMTimer(Id); });
}

void TWinControl::KillTimer(uint32_t Id) {
  const auto It = FTimers.find(Id);
  if (It == FTimers.end()) return;
  if (Application != nullptr) Application->RemoveTimer(It->second);
  FTimers.erase(It);
}

void TWinControl::PaintWindow(TGraphicsContext& Context, const TRect& Clip) { PaintAll(Context, Clip, false); }

void TWinControl::PaintAll(TGraphicsContext& Context, const TRect& Clip, bool WindowedToo) {
  const TRect Area = Clip.Intersect(ClientRect());
  // Emptied before painting, so an area that a paint handler invalidates stays recorded for the
  // next paint.
  FInvalidArea = TRect{};
  if (Area.IsEmpty()) return;
  {
    // The scope ends before the children are painted, so their clip does not build on this one.
    // Guards unwind in reverse: the canvas is unbound first, then the context's state is restored.
    TGStateGuard State(Context);
    Context.ClipToRect(Area.Left, Area.Top, Area.Width(), Area.Height());
    TCanvasBinding Binding(FCanvas, &Context, Area);
    PaintControl(FCanvas);
  }
  PaintChildren(Context, Area, WindowedToo);
}

void TWinControl::PaintChildren(TGraphicsContext& Context, const TRect& Clip, bool WindowedToo) {
  for (TControl* C : FControls) {
    if (!C->Visible()) continue;
    const TRect Inside = Clip.Intersect(C->BoundsRect());
    if (Inside.IsEmpty()) continue;
    auto* W = dynamic_cast<TWinControl*>(C);
    // In a window's own paint, windowed children are left out; they are drawn here only when the
    // whole tree goes into one bitmap.
    if (W != nullptr && !WindowedToo) continue;
    TGStateGuard State(Context);
    Context.TranslateCTM(C->Left(), C->Top());
    // The clip in the child's coordinates: for a child at (50, 10), the area from (60, 20) to (80,
    // 40) becomes (10, 10) to (30, 30).
    const TRect Local = Inside.Offset(-C->Left(), -C->Top());
    if (W != nullptr) {
      W->PaintAll(Context, Local, true);
    } else {
      Context.ClipToRect(Local.Left, Local.Top, Local.Width(), Local.Height());
      // Window-less children draw on this control's canvas, bound anew for each one with its own
      // clip.
      TCanvasBinding Binding(FCanvas, &Context, Local);
      C->PaintOn(FCanvas);
    }
  }
}

std::unique_ptr<TGraphicsBitmap> TWinControl::PaintToBitmap(float Scale) {
  // Written as a negation so that NaN is replaced as well as zero and negative scales.
  if (!(Scale > 0.0f)) Scale = 1.0f;
  // A client width of 101 at a scale of 1.5 gives 151.5 and so 152 pixels.
  const auto W = static_cast<int32_t>(std::nearbyint(ClientWidth() * Scale));
  const auto H = static_cast<int32_t>(std::nearbyint(ClientHeight() * Scale));
  std::unique_ptr<TGraphicsBitmap> Bitmap = TGraphicsBitmap::Create(W, H);
  if (Bitmap == nullptr) return nullptr;
  {
    // The inner scope ends the context before the bitmap is flushed and handed over.
    TGraphicsContext Context(*Bitmap);
    Context.ScaleCTM(Scale, Scale);
    PaintAll(Context, ClientRect(), true);
  }
  Bitmap->Flush();
  return Bitmap;
}

// ---- TCustomControl, TGraphicControl ----

TCustomControl::TCustomControl(TComponent* AOwner) : TWinControl(AOwner) {}

void TCustomControl::Paint() {
  if (OnPaint) OnPaint(this);
}

void TCustomControl::PaintControl(TCanvas&) { Paint(); }

TGraphicControl::TGraphicControl(TComponent* AOwner) : TControl(AOwner) {}

// Outside of painting callers get the idle canvas, so the reference is valid at any time but
// reaches the screen's context only during Paint.
TCanvas& TGraphicControl::Canvas() { return FPaintCanvas != nullptr ? *FPaintCanvas : FIdleCanvas; }

void TGraphicControl::PaintOn(TCanvas& Canvas) {
  // The canvas belongs to the parent and is bound for this call only, so the pointer is cleared on
  // both ways out, also when a handler raises.
  FPaintCanvas = &Canvas;
  try {
    Paint();
  } catch (...) {
    FPaintCanvas = nullptr;
    throw;
  }
  FPaintCanvas = nullptr;
}

void TGraphicControl::Paint() {
  if (OnPaint) OnPaint(this);
}
