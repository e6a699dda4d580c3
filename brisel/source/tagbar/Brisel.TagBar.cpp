/*
 * Connects the tag engine to a window control. Input, focus, size and paint events go from the
 * control to the engine; the engine answers through the callbacks set in ConnectHost, which
 * repaint, resize, start timers or ask for a layout pass. Timers and queued layout calls also lead
 * back into the engine, so the destructor must stop both before the engine goes.
 */
#include "brisel/source/tagbar/Brisel.TagBar.h"

#include <algorithm>

#include "brisel/source/common/Brisel.Utils.h"
#include "platform/system/System.Clock.h"
#include "platform/widgets/Widgets.Forms.h"
#include "platform/widgets/Widgets.Timers.h"

// The event members are references into the engine. They can be bound here because FCore is
// declared before them and so is initialised first; replacing the engine later would leave them
// dangling.
TBriselTagBar::TBriselTagBar(TComponent* AOwner)
    : TBriselCustomControl(AOwner),
      FCore(std::make_unique<TBriselTagBarCore>(BriselCanvas())),
      OnTagChecked(FCore->OnTagChecked),
      OnChanged(FCore->OnChanged),
      OnTagAdding(FCore->OnTagAdding),
      OnTagDeleting(FCore->OnTagDeleting),
      OnTagChanging(FCore->OnTagChanging) {
  // Sized before the engine hears from the host: a new bar is 300 × 36 until its first
  // deferred layout pass.
  SetColor(clWhite);
  SetBounds(Left(), Top(), 300, 36);
  ConnectHost();
  FCaretTimer = new TTimer(this);
  // Both timers start switched off; the engine turns them on and off through its host callbacks.
  FCaretTimer->SetEnabled(false);
  FCaretTimer->SetInterval(CaretBlinkMs);
  FCaretTimer->SetOnTimer([this](TComponent*) { FCore->HandleCaretTimer(); });
  FClickTimer = new TTimer(this);
  FClickTimer->SetEnabled(false);
  FClickTimer->SetInterval(ClickDelayMs);
  FClickTimer->SetOnTimer([this](TComponent*) { FCore->HandleClickTimer(); });
}

TBriselTagBar::~TBriselTagBar() {
  // Must come first: from here on HostRequestLayout returns at once, so nothing new is queued
  // after the pending calls are removed.
  MarkDestroying();
  // No deferred layout pass may run on a freed bar.
  if (Application != nullptr) Application->RemoveAsyncCalls(this);
  // The timer handlers use FCore without a test, so the timers go before the engine. With the
  // pointers null, a late request from the engine to switch a timer is ignored.
  delete FCaretTimer;
  delete FClickTimer;
  FCaretTimer = FClickTimer = nullptr;
  // reset() clears the pointer before it deletes the engine, so a resize, paint or mouse-leave
  // arriving meanwhile finds FCore null and does nothing.
  FCore.reset();  // deletes its font while the canvas still exists
}

// The callbacks capture this without owning it, which holds because the control owns the engine
// and destroys it first.
void TBriselTagBar::ConnectHost() {
  TBriselTagBarCore& C = *FCore;
  C.HostInvalidate = [this] { Invalidate(); };
  C.HostSetCursor = [this](TBriselCursorKind Kind) { SetBriselCursor(Kind); };
  C.HostGetViewWidth = [this] { return ClientWidth(); };
  C.HostGetViewHeight = [this] { return ClientHeight(); };
  C.HostGetScaleFactor = [this] { return GetScaleFactor(); };
  C.HostGetCanvasScaleFactor = [this] { return static_cast<float>(GetCanvasScaleFactor()); };
  C.HostGetBackgroundColor = [this] { return GetBackgroundColor(); };
  C.HostGetBackgroundFill = [this] { return GetBackgroundFill(); };
  C.HostSetFocus = [this] { SetFocus(); };
  C.HostIsEnabled = [this] { return IsEnabled(); };
  C.HostIsFocused = [this] { return Focused(); };
  C.HostSetViewHeight = [this](int32_t Height) { SetClientHeight(Height); };
  C.HostRequestLayout = [this] { HostRequestLayout(); };
  // The pointer is read at the time of the call, so this may be connected before the timer exists.
  C.HostSetCaretTimerEnabled = [this](bool Enabled) {
    if (FCaretTimer != nullptr) FCaretTimer->SetEnabled(Enabled);
  };
  C.HostSetClickTimerEnabled = [this](bool Enabled) {
    if (FClickTimer != nullptr) FClickTimer->SetEnabled(Enabled);
  };
  // The application's clock drives the timers too, so a click and its timer agree.
  C.HostNowMs = [] {
    // Until the application is initialised, the system tick count stands in, also in milliseconds.
    return Application != nullptr && Application->Initialized() ? Application->Backend().NowMs() : GetTickCount64();
  };
}

// Queuing lets the pass run after the current handler has returned. The call is queued under this,
// the key by which the destructor removes it. Without an application there is no queue, so the
// pass runs inside the request itself.
void TBriselTagBar::HostRequestLayout() {
  if (Destroying()) return;
  if (Application == nullptr) {
    FCore->HandleLayoutRequest();
    return;
  }
  Application->QueueAsyncCall(this, [this] { FCore->HandleLayoutRequest(); });
}

// ShowBorder is a plain field of the engine, so the repaint has to be asked for here.
void TBriselTagBar::SetShowBorder(bool Value) {
  FCore->ShowBorder = Value;
  Invalidate();
}

void TBriselTagBar::Loaded() {
  TBriselCustomControl::Loaded();
  FCore->HandleLoaded();
}

void TBriselTagBar::Resize() {
  TBriselCustomControl::Resize();
  if (FCore != nullptr) FCore->HandleResize();
}

// Other buttons are reported too, with the flag false; the engine decides what they mean.
void TBriselTagBar::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TBriselCustomControl::MouseDown(Button, Shift, X, Y);
  FCore->HandleMouseDown(Button == TMouseButton::mbLeft, X, Y);
}

void TBriselTagBar::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TBriselCustomControl::MouseMove(Shift, X, Y);
  FCore->HandleMouseMove(X, Y);
}

void TBriselTagBar::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TBriselCustomControl::MouseUp(Button, Shift, X, Y);
  FCore->HandleMouseUp(Button == TMouseButton::mbLeft, X, Y);
}

// The base class is asked first; if it handles the wheel, the engine never sees the movement.
bool TBriselTagBar::DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) {
  if (TBriselCustomControl::DoMouseWheel(Shift, WheelDelta, MousePos)) return true;
  return FCore->HandleMouseWheel(WheelDelta, Shift.Contains(TShiftStateEnum::ssShift));
}

void TBriselTagBar::DoEnter() {
  TBriselCustomControl::DoEnter();
  Invalidate();  // the focus ring
}

void TBriselTagBar::DoExit() {
  FCore->HandleExit();  // an open editor is committed
  Invalidate();
  // The base class comes last, so whatever it sets off finds the editor already committed.
  TBriselCustomControl::DoExit();
}

// A Key of 0 means handled, in both directions: the engine is skipped if the base class cleared
// it, and clearing it here stops further handling.
void TBriselTagBar::KeyDown(uint16_t& Key, TShiftState Shift) {
  TBriselCustomControl::KeyDown(Key, Shift);
  if (Key != 0 && FCore->HandleKeyDown(Key, Shift)) Key = 0;
}

// Same protocol as KeyDown, with an empty string as the sign for handled.
void TBriselTagBar::UTF8KeyPress(std::string& UTF8Key) {
  TBriselCustomControl::UTF8KeyPress(UTF8Key);
  if (!UTF8Key.empty() && FCore->HandleCharInput(UTF8Key)) UTF8Key.clear();
}

bool TBriselTagBar::ImeCaretRect(TRect& Caret) {
  float X = 0, Top = 0, Height = 0;
  if (FCore == nullptr || !FCore->GetEditorCaret(X, Top, Height)) return false;
  // The caret becomes one pixel wide and at least one high. X 12.7, top 4.6 and height 15.2 give
  // 12 to 13 across and 4 to 20 down.
  const int32_t Left = BriselFloorToInt(X), Y = BriselFloorToInt(Top);
  Caret = TRect{Left, Y, Left + 1, Y + std::max(1, BriselCeilToInt(Height))};
  return true;
}

void TBriselTagBar::DoPaint() {
  if (FCore != nullptr) FCore->HandlePaint(GetPaintHandle());
}

void TBriselTagBar::DoMouseLeave() {
  if (FCore != nullptr) FCore->HandleMouseLeave();
}
