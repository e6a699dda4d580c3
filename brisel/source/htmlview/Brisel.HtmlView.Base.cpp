/*
 * Joins a platform control to a TBriselHtmlViewCore that does the document work. Window events
 * enter through the overridden handlers, which run the inherited behaviour first where they call
 * it and then pass the event to the core's matching Handle method. The core answers through the
 * callbacks set in ConnectHost, which lead back to repaints, focus, cursor and clipboard. Both
 * directions share FCore: it must exist before the callbacks are set, and handlers test it because
 * it is gone during the last part of destruction.
 */
#include "brisel/source/htmlview/Brisel.HtmlView.Base.h"

#include <algorithm>
#include <cmath>

#include "brisel/source/common/Brisel.Canvas.h"
#include "brisel/source/common/Brisel.Utils.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "platform/widgets/Widgets.Clipboard.h"
#include "platform/widgets/Widgets.Timers.h"

// The event members are references to fields inside the core, so FCore must stay declared ahead of
// them in the class: members are initialised in declaration order. They must not be used once the
// destructor has freed the core.
TBriselHtmlViewBase::TBriselHtmlViewBase(TComponent* AOwner)
    : TBriselCustomControl(AOwner),
      FCore(std::make_unique<TBriselHtmlViewCore>(BriselCanvas())),
      OnAnchorClick(FCore->OnAnchorClick),
      OnElementClick(FCore->OnElementClick),
      OnFetchUrl(FCore->OnFetchUrl),
      OnBeforeParse(FCore->OnBeforeParse),
      OnAfterParse(FCore->OnAfterParse),
      OnBeforePaint(FCore->OnBeforePaint),
      OnAfterPaint(FCore->OnAfterPaint),
      OnScrollChanged(FCore->OnScrollChanged) {
  // The host answers before the first size change reaches the core.
  FCore->Owner = this;
  // HandleResize calls the size callbacks without testing them, so this must come before
  // SetBounds.
  ConnectHost();
  FBorderStyle = TBriselControlBorder::cbSingle;
  SetColor(clWhite);
  SetBounds(Left(), Top(), 400, 300);
  FCaretTimer = new TTimer(this);
  FCaretTimer->SetEnabled(false);
  FCaretTimer->SetInterval(CaretBlinkMs);
  FCaretTimer->SetOnTimer([this](TComponent*) {
    if (FCore) FCore->HandleCaretTimer();
  });
  FCaretTimer->SetEnabled(true);
}

TBriselHtmlViewBase::~TBriselHtmlViewBase() {
  MarkDestroying();
  // Deleted ahead of the core so that no blink arrives during its teardown. The null pointer turns
  // HostResetCaret into a no-op from here on.
  delete FCaretTimer;
  FCaretTimer = nullptr;
  // The core frees its document, container and timers while the canvas still exists.
  FCore.reset();
}

void TBriselHtmlViewBase::ConnectHost() {
  TBriselHtmlViewCore& C = *FCore;
  C.OnInvalidate = [this] { Invalidate(); };
  C.OnInvalidateRect = [this](const TBriselPosition& Rect) { HostInvalidateRect(Rect); };
  C.OnSetCursor = [this](TBriselCursorKind Kind) { SetBriselCursor(Kind); };
  C.OnSetFocus = [this] { SetFocus(); };
  // Sizes go out in host pixels; the core divides them by zoom times scale factor to get CSS
  // pixels.
  C.OnGetViewWidth = [this] { return static_cast<float>(ClientWidth()); };
  C.OnGetViewHeight = [this] { return static_cast<float>(ClientHeight()); };
  C.OnGetScaleFactor = [this] { return GetScaleFactor(); };
  C.OnGetBackgroundColor = [this] { return GetBackgroundFill(); };
  C.OnCopyToClipboard = [](const std::string& Text) { Clipboard().SetAsText(Text); };
  C.OnIsFocused = [this] { return Focused(); };
  C.OnResetCaret = [this] { HostResetCaret(); };
  C.OnUpdateIme = [this] { UpdateImePosition(); };
}

// unique_ptr::reset clears the pointer before it deletes the core, so a call made during that
// teardown gets null here.
TBriselDocument* TBriselHtmlViewBase::GetDocument() const { return FCore ? FCore->Document.get() : nullptr; }

void TBriselHtmlViewBase::RegisterImage(std::string_view Name, TStream& Stream) { FCore->RegisterImage(Name, Stream); }

void TBriselHtmlViewBase::SetBorderStyle(TBriselControlBorder Value) {
  if (Value == FBorderStyle) return;
  FBorderStyle = Value;
  Invalidate();
}

void TBriselHtmlViewBase::HostInvalidateRect(const TBriselPosition& Rect) {
  if (!HandleAllocated()) return;
  // Rounds outwards so that partly covered pixels are repainted too: X 10.4 with width 5.2 gives
  // 10 to 16. The sum is taken in double so that float rounding cannot pull the far edge inwards.
  InvalidateRect(TRect{BriselFloorToInt(Rect.X), BriselFloorToInt(Rect.Y), BriselCeilToInt(static_cast<double>(Rect.X) + Rect.Width),
                       BriselCeilToInt(static_cast<double>(Rect.Y) + Rect.Height)},
                 false);
}

void TBriselHtmlViewBase::HostResetCaret() {
  if (!FCaretTimer) return;
  // Switching off and on starts a full blink interval again. The core has just made the caret
  // visible, so it stays solid while the user types.
  FCaretTimer->SetEnabled(false);
  FCaretTimer->SetEnabled(true);
}

void TBriselHtmlViewBase::UpdateImePosition() {
  TBriselDocument* Document = GetDocument();
  float X = 0, Y = 0, Height = 0;
  if (!Document || !Document->GetFocusedCaretPos(X, Y, Height)) return;
  const double Scale = GetScaleFactor();
  // ScrollY is in CSS pixels and comes off before scaling: Y 120 at ScrollY 100, zoom 2 and scale
  // factor 1.5 gives 60.
  FImePosition = TPoint{BriselRoundToInt(X * FCore->Zoom * Scale), BriselRoundToInt((Y - FCore->ScrollY) * FCore->Zoom * Scale)};
}

bool TBriselHtmlViewBase::ImeCaretRect(TRect& Caret) {
  TBriselDocument* Document = GetDocument();
  float X = 0, Y = 0, Height = 0;
  if (!Document || !Document->GetFocusedCaretPos(X, Y, Height)) return false;
  const double Zoom = FCore->Zoom;
  const int32_t Left = BriselRoundToInt(X * Zoom), Top = BriselRoundToInt((Y - FCore->ScrollY) * Zoom);
  // One pixel wide and at least one high, so a very small zoom does not produce an empty
  // rectangle.
  Caret = TRect{Left, Top, Left + 1, Top + std::max(1, BriselRoundToInt(Height * Zoom))};
  return true;
}

// ---- events forwarded to the core ----

void TBriselHtmlViewBase::Loaded() {
  TBriselCustomControl::Loaded();
  if (FCore) FCore->HandleLoaded();
}

void TBriselHtmlViewBase::Resize() {
  TBriselCustomControl::Resize();
  if (FCore) FCore->HandleResize();
}

void TBriselHtmlViewBase::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TBriselCustomControl::MouseDown(Button, Shift, X, Y);
  if (!FCore) return;
  using enum TShiftStateEnum;
  // With clicks on the press, the third and fourth press of a multiple click count as double.
  const bool IsDouble = Shift.Contains(ssDouble) ||
                        (ClickTrigger() == TBriselClickTrigger::bctMouseDown &&
                         (Shift.Contains(ssTriple) || Shift.Contains(ssQuad)));
  // Presses of other buttons are forwarded as well, because the core takes the focus for them
  // before it ignores the rest.
  FCore->HandleMouseDown(Button == TMouseButton::mbLeft, IsDouble, X, Y);
}

void TBriselHtmlViewBase::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TBriselCustomControl::MouseMove(Shift, X, Y);
  if (FCore) FCore->HandleMouseMove(X, Y);
}

void TBriselHtmlViewBase::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TBriselCustomControl::MouseUp(Button, Shift, X, Y);
  if (FCore) FCore->HandleMouseUp(Button == TMouseButton::mbLeft, X, Y);
}

bool TBriselHtmlViewBase::DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) {
  // The application's OnMouseWheel goes first and may keep the view still.
  if (TBriselCustomControl::DoMouseWheel(Shift, WheelDelta, MousePos)) return true;
  if (!FCore) return false;
  // HandleMouseWheel returns true on each of its paths, so the wheel counts as used even when the
  // document is already at its end.
  return FCore->HandleMouseWheel(WheelDelta, Shift.Contains(TShiftStateEnum::ssCtrl), MousePos.X, MousePos.Y);
}

void TBriselHtmlViewBase::KeyDown(uint16_t& Key, TShiftState Shift) {
  TBriselCustomControl::KeyDown(Key, Shift);
  if (!FCore || Key == 0) return;
  // Meta is passed as the command key for the core's select all, copy and zoom reset. A zeroed Key
  // marks the press as used, just as a zero from the inherited handler keeps it from the core.
  if (FCore->HandleKeyDown(Key, Shift, Shift.Contains(TShiftStateEnum::ssMeta))) Key = 0;
}

void TBriselHtmlViewBase::UTF8KeyPress(std::string& UTF8Key) {
  TBriselCustomControl::UTF8KeyPress(UTF8Key);
  if (!FCore || UTF8Key.empty()) return;
  if (FCore->HandleCharInput(UTF8Key)) UTF8Key.clear();
}

void TBriselHtmlViewBase::DoMouseLeave() {
  if (FCore) FCore->HandleMouseLeave();
}

void TBriselHtmlViewBase::ShowingChanged() {
  TBriselCustomControl::ShowingChanged();
  if (!FCore) return;
  // Off any form (taken off its parent) the view is not on screen either.
  if (IsVisible() && GetParentForm() != nullptr)
    FCore->ResumeAnimations();
  else
    FCore->PauseAnimations();
}

void TBriselHtmlViewBase::DoPaint() {
  if (!FCore) return;
  // The canvas needs the current size and scale before HandlePaint starts to draw on it.
  BriselCanvas()->SetViewSize(ClientWidth(), ClientHeight(), GetCanvasScaleFactor());
  const TRect& Clip = Canvas().ClipRect();
  FCore->HandlePaint(GetPaintHandle(),
                     TBriselPosition::Create(static_cast<float>(Clip.Left), static_cast<float>(Clip.Top),
                                             static_cast<float>(Clip.Width()), static_cast<float>(Clip.Height())));
  // Comes last so that the frame lies on top of what the document drew at the edge.
  PaintBorder();
}

void TBriselHtmlViewBase::PaintBorder() {
  if (FBorderStyle != TBriselControlBorder::cbSingle) return;
  const TRect R = ClientRect();
  if (R.IsEmpty()) return;
  TCanvas& C = Canvas();
  // Pen and brush are put back afterwards, so the frame leaves no trace in later drawing on this
  // canvas. The clear brush keeps Rectangle from filling over the document.
  const TPen Pen = C.Pen;
  const TBrush Brush = C.Brush;
  C.Pen = TPen{clWindowFrame, 1, TPenStyle::psSolid};
  C.Brush.Style = TBrushStyle::bsClear;
  C.Rectangle(R);
  C.Pen = Pen;
  C.Brush = Brush;
}
