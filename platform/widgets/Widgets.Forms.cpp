/*
 * Runs the event loop of a widget application and manages its top-level windows. Each pump runs
 * queued calls and then due timers. When there was nothing to run, the idle handlers get a turn
 * and the back end waits for native events until the next timer is due. A form stores its caption,
 * menu, state and limits itself and passes them to its window once that exists, while reports from
 * the window system come back through separate entry points. ShowModal nests the same pump inside
 * a handler, so any call, tick or handler may run while another is still active. Forms, screen and
 * loop meet in the global application object, which must have its back end before it can pump.
 */
#include "platform/widgets/Widgets.Forms.h"

#include <algorithm>
#include <cassert>
#include <exception>

#include "base/Base.Thread.h"
#include "platform/widgets/Widgets.ActnList.h"
#include "platform/widgets/Widgets.Menus.h"
#include "platform/widgets/Widgets.StdCtrls.h"

// Set by the constructor and cleared as the last step of the destructor. Code that can run outside
// that span, such as a form's constructor and destructor, tests it for null first.
TApplication* Application = nullptr;

namespace {

using enum TShiftStateEnum;

// Focusable windowed controls of Parent in tab order (TabOrder, then creation order), depth
// first.
void CollectTabStops(const TWinControl* Parent, std::vector<TWinControl*>& Out) {
  // The child windows are sorted in a copy, so the parent's own child order stays as it was.
  std::vector<TWinControl*> Children;
  for (int32_t I = 0; I < Parent->ControlCount(); ++I)
    if (auto* W = dynamic_cast<TWinControl*>(Parent->Controls(I)); W != nullptr) Children.push_back(W);
  std::stable_sort(Children.begin(), Children.end(), [](const TWinControl* A, const TWinControl* B) {
    // A negative TabOrder sorts last. The sort is stable, so equal keys keep child order: orders
    // 2, -1, 0, -1 come out as 0, 2, then the two -1 children as they stood.
    const auto Key = [](const TWinControl* C) { return C->TabOrder < 0 ? INT32_MAX : C->TabOrder; };
    return Key(A) < Key(B);
  });
  for (TWinControl* W : Children) {
    // A hidden or disabled container drops its whole subtree, since nothing inside it could take
    // the focus.
    if (!W->Visible() || !W->IsEnabled()) continue;
    // A control comes before its own children. One that is no tab stop itself is still searched,
    // so panels pass the focus on to what they hold.
    if (W->TabStop) Out.push_back(W);
    CollectTabStops(W, Out);
  }
}

}  // namespace

// ---- TCustomForm ----

TCustomForm::TCustomForm(TComponent* AOwner)
    : TWinControl(AOwner),
      FPixelsPerInch(Application != nullptr && Application->Initialized() ? Application->Screen().PixelsPerInch() : 96) {
  SetVisible(false);
  SetColor(clForm);
  ControlStyle.Include(TControlStyleEnum::csOpaque);
  SetBounds(0, 0, 320, 240);
  // The screen does not own the form; the destructor takes it off the list again.
  if (Application != nullptr) Application->Screen().FForms.push_back(this);
}

TCustomForm::~TCustomForm() {
  MarkDestroying();
  // An exception leaving a destructor would end the process, so the handler's errors are caught
  // and reported here. The handler runs while the form is still in the screen's list, but the
  // parts of derived classes are already gone.
  if (OnDestroy) {
    try {
      OnDestroy(this);
    } catch (...) {
      if (Application != nullptr) Application->HandleException(this);
    }
  }
  if (Application != nullptr) {
    auto& Forms = Application->Screen().FForms;
    Forms.erase(std::remove(Forms.begin(), Forms.end(), this), Forms.end());
    if (Application->Screen().FActiveForm == this) Application->Screen().FActiveForm = nullptr;
    // Losing the main form ends the application however the form was freed, so Run does not keep
    // pumping without a window.
    if (Application->FMainForm == this) {
      Application->FMainForm = nullptr;
      Application->Terminate();
    }
  }
}

void TCustomForm::TextChanged() {
  if (HandleAllocated()) Handle()->SetCaption(Caption());
}

// Values set before the window existed were only stored; this hands them to the new window.
// Setters called later reach the window themselves.
void TCustomForm::InitializeWnd() {
  Handle()->SetCaption(Caption());
  if (FMenu != nullptr) Handle()->SetMenuBar(&FMenu->Items());
  ApplySizeLimits();
  if (FormKind == TFormKind::fkDialog) ApplyTransientFor(PopupParentForm());
  if (FWindowState != TWindowState::wsNormal) Handle()->SetWindowState(FWindowState);
}

void TCustomForm::ConstraintsChanged() {
  if (HandleAllocated()) ApplySizeLimits();
}

void TCustomForm::ApplySizeLimits() {
  const TSizeConstraints& C = Constraints();
  Handle()->SetSizeLimits(C.MinWidth, C.MinHeight, C.MaxWidth, C.MaxHeight);
}

void TCustomForm::ApplyTransientFor(TCustomForm* Parent) {
  // A form cannot stay above itself or above one without a window. Either case clears the link
  // instead.
  if (Parent == this || (Parent != nullptr && !Parent->HandleAllocated())) Parent = nullptr;
  Handle()->SetTransientFor(Parent != nullptr ? Parent->Handle() : nullptr);
}

void TCustomForm::SetPopupParent(TCustomForm* Value) {
  if (Value == FPopupParent) return;
  // The free notification follows the pointer: dropped for the old form, requested for the new
  // one. Notification then clears FPopupParent when that form is freed, so it never dangles.
  if (FPopupParent != nullptr) RemoveFreeNotification(FPopupParent);
  FPopupParent = Value;
  if (FPopupParent != nullptr) FreeNotification(FPopupParent);
  if (HandleAllocated() && FormKind == TFormKind::fkDialog) ApplyTransientFor(PopupParentForm());
}

TCustomForm* TCustomForm::PopupParentForm() const {
  if (FPopupParent != nullptr) return FPopupParent;
  // The cast gives null when the owner is the application, another non-form component or nobody.
  return dynamic_cast<TCustomForm*>(Owner());
}

void TCustomForm::SetWindowState(TWindowState Value) {
  if (Value == FWindowState) return;
  // Saved only on leaving the normal state. Going from maximised to minimised keeps the bounds
  // saved first, so the maximised size never replaces them.
  if (FWindowState == TWindowState::wsNormal) FNormalBounds = BoundsRect();
  // Stored before the window is asked: when the window system reports the same state back,
  // WindowStateChanged returns early and OnWindowStateChange does not run a second time.
  FWindowState = Value;
  if (HandleAllocated()) Handle()->SetWindowState(Value);
  if (OnWindowStateChange) OnWindowStateChange(this);
}

void TCustomForm::WindowStateChanged(TWindowState Value) {
  if (Value == FWindowState) return;
  // Leaving the normal state: the bounds to restore are the last ones the window had in it (the
  // new, larger ones may have arrived already).
  if (FWindowState == TWindowState::wsNormal) FNormalBounds = FHasNormalBounds ? FLastNormalBounds : BoundsRect();
  FWindowState = Value;
  if (OnWindowStateChange) OnWindowStateChange(this);
}

void TCustomForm::WindowBoundsChanged(const TRect& Bounds, bool NormalState) {
  // Only bounds from the normal state are remembered. If an 800 x 600 window is maximised and its
  // 1920 x 1080 bounds arrive before the state change, BoundsRect is already large, but
  // FLastNormalBounds still holds 800 x 600 for WindowStateChanged to save.
  if (NormalState) {
    FLastNormalBounds = Bounds;
    FHasNormalBounds = true;
  }
  SetBounds(Bounds.Left, Bounds.Top, Bounds.Width(), Bounds.Height());
}

void TCustomForm::SetMenu(TMainMenu* Value) {
  if (Value == FMenu) return;
  // Form and menu point at each other, so the old menu's back pointer is cleared before the new
  // pair is linked.
  if (FMenu != nullptr) {
    RemoveFreeNotification(FMenu);
    FMenu->FForm = nullptr;
  }
  FMenu = Value;
  if (FMenu != nullptr) {
    FreeNotification(FMenu);
    FMenu->FForm = this;
  }
  MenuChanged();
}

void TCustomForm::MenuChanged() {
  if (HandleAllocated()) Handle()->SetMenuBar(FMenu != nullptr ? &FMenu->Items() : nullptr);
}

void TCustomForm::Notification(TComponent* AComponent, TOperation Operation) {
  TWinControl::Notification(AComponent, Operation);
  if (Operation == TOperation::opRemove && AComponent == FMenu) {
    // Cleared before MenuChanged, which then passes null to the window instead of the items of a
    // menu that is going away.
    FMenu = nullptr;
    MenuChanged();
  }
  if (Operation == TOperation::opRemove && AComponent == FPopupParent) FPopupParent = nullptr;
}

bool TCustomForm::IsShortCut(uint16_t Key, TShiftState Shift) {
  if (FMenu != nullptr && FMenu->IsShortCut(Key, Shift)) return true;
  // The first list that accepts the key ends the search, so with a shortcut used twice the earlier
  // component wins.
  for (int32_t I = 0; I < ComponentCount(); ++I)
    if (auto* List = dynamic_cast<TCustomActionList*>(Components(I)); List != nullptr && List->IsShortCut(Key, Shift))
      return true;
  return false;
}

namespace {

// The first visible, enabled button below Parent that Pick chooses.
template <class F>
TButton* FindButton(const TWinControl* Parent, F&& Pick) {
  // The search goes depth first in child order. A hidden or disabled container is skipped together
  // with the buttons inside it.
  for (int32_t I = 0; I < Parent->ControlCount(); ++I) {
    TControl* C = Parent->Controls(I);
    if (!C->Visible() || !C->IsEnabled()) continue;
    if (auto* B = dynamic_cast<TButton*>(C); B != nullptr && Pick(*B)) return B;
    if (auto* W = dynamic_cast<TWinControl*>(C); W != nullptr)
      if (TButton* Found = FindButton(W, Pick); Found != nullptr) return Found;
  }
  return nullptr;
}

}  // namespace

bool TCustomForm::DialogKey(uint16_t Key, TShiftState Shift) {
  // Shift alone does not stop the key; Ctrl or Alt leaves it to others.
  if (Shift.Contains(ssCtrl) || Shift.Contains(ssAlt)) return false;
  TButton* B = nullptr;
  if (Key == VK_RETURN) B = FindButton(this, [](const TButton& X) { return X.Default(); });
  if (Key == VK_ESCAPE) B = FindButton(this, [](const TButton& X) { return X.Cancel; });
  if (B == nullptr) return false;
  B->Click();
  return true;
}

void TCustomForm::ShowForm() {
  // The window must exist before SetVisible, because VisibleChanged passes the visibility on only
  // to an allocated handle.
  HandleNeeded();
  SetVisible(true);
  Handle()->BringToFront();
  if (Application != nullptr) Application->Screen().FActiveForm = this;
  // With no control chosen yet, the first tab stop gets the focus. Otherwise the control that had
  // it gets it back.
  if (FActiveControl == nullptr) SelectNext(nullptr, true);
  else if (FActiveControl->HandleAllocated()) FActiveControl->Handle()->SetFocus();
}

void TCustomForm::HideForm() { SetVisible(false); }

void TCustomForm::ShowNoActivate() {
  HandleNeeded();
  SetVisible(true);
}

void TCustomForm::VisibleChanged() {
  TWinControl::VisibleChanged();
  // The kind may be set after the window was made (measuring a control makes its form's
  // window): it reaches the window manager before the window is mapped.
  if (HandleAllocated() && Visible() && FormKind != TFormKind::fkNotification) {
    Handle()->SetDialogType(FormKind == TFormKind::fkDialog);
    if (FormKind == TFormKind::fkDialog) ApplyTransientFor(PopupParentForm());
  }
  if (HandleAllocated()) Handle()->SetVisible(Visible());
  if (Visible())
    DoShow();
  else
    DoHide();
}

void TCustomForm::DoShow() {
  if (OnShow) OnShow(this);
}

void TCustomForm::DoHide() {
  // Cleared before OnHide runs. ShowModal relies on this: after hiding the dialog, a null active
  // form tells it that no other form has taken over.
  if (Application != nullptr && Application->Screen().FActiveForm == this) Application->Screen().FActiveForm = nullptr;
  if (OnHide) OnHide(this);
}

bool TCustomForm::CloseQuery() {
  bool CanClose = true;
  if (OnCloseQuery) OnCloseQuery(this, CanClose);
  return CanClose;
}

void TCustomForm::Close() {
  if (!CloseQuery()) return;
  TCloseAction Action = TCloseAction::caHide;
  if (OnClose) OnClose(this, Action);
  // A modal form is not hidden or freed here. Setting ModalResult makes the loop in ShowModal end
  // and do the hiding; a result already chosen by the OnClose handler is kept. That loop asks
  // CloseQuery again before it leaves.
  if (FModal && Action != TCloseAction::caNone) {
    if (ModalResult == mrNone) ModalResult = mrCancel;
    return;
  }
  switch (Action) {
    case TCloseAction::caNone:
      return;
    case TCloseAction::caHide:
    case TCloseAction::caMinimize:
      HideForm();
      break;
    case TCloseAction::caFree:
      HideForm();
      // Freed from the loop, after the handler that closed it has returned; the call goes
      // with the form should something else free it first.
      if (Application != nullptr) Application->QueueAsyncCall(this, [this] { delete this; });
      break;
  }
  if (Application != nullptr && Application->MainForm() == this) Application->Terminate();
}

TModalResult TCustomForm::ShowModal() {
  assert(Application != nullptr && "a modal loop runs in the application's loop");
  ModalResult = mrNone;
  FModal = true;
  // The dialog takes the pointer: a drag in progress in another window ends here.
  ReleaseCapture();
  // Registered for the length of the loop, also when a handler in it throws.
  struct TModalEntry {
    // The form joins the list before the handlers run and leaves it before they run again, so
    // InModal is already up to date for them. As the entry lives until ShowModal returns, the
    // closing run comes after the dialog is hidden and the earlier form is active again.
    TCustomForm* Form;
    explicit TModalEntry(TCustomForm* F) : Form(F) {
      Application->FModalForms.push_back(Form);
      Application->RunHandlers(Application->FModalHandlers);
    }
    ~TModalEntry() {
      std::erase(Application->FModalForms, Form);
      Application->RunHandlers(Application->FModalHandlers);
    }
  } Entry(this);
  // The form active before: it is again once the dialog hides, whether or not the window
  // system reports giving it the focus back (it does not without a window manager).
  TCustomForm* Before = Application->Screen().FActiveForm;
  HandleNeeded();
  // Above the form it belongs to, else the one the user came from, else the main form: the
  // first of them that is on screen.
  TCustomForm* Parent = nullptr;
  // Order decides: with no popup parent and the earlier form hidden, a visible main form is taken.
  // If none qualifies, Parent stays null and the link is cleared.
  for (TCustomForm* F : {PopupParentForm(), Before, Application->MainForm()})
    if (Parent == nullptr && F != nullptr && F != this && F->Visible()) Parent = F;
  ApplyTransientFor(Parent);
  Handle()->SetModal(true);
  ShowForm();
  // Terminate ends this loop too, possibly with ModalResult still mrNone, so callers must not take
  // every return for an answer.
  while (!Application->Terminated()) {
    Application->HandleMessage();
    if (ModalResult != mrNone) {
      if (CloseQuery()) break;
      // CloseQuery refused: the result is withdrawn, otherwise the next pass would ask again after
      // every message.
      ModalResult = mrNone;
    }
  }
  FModal = false;
  if (HandleAllocated()) Handle()->SetModal(false);
  HideForm();
  TScreen& Screen = Application->Screen();
  // Before may have been freed during the loop. Its pointer is first looked up among the living
  // forms, and only then is Visible called on it; the order of these tests matters.
  if (Screen.FActiveForm == nullptr && Before != nullptr && Before != this &&
      std::find(Screen.FForms.begin(), Screen.FForms.end(), Before) != Screen.FForms.end() && Before->Visible())
    Before->NativeActivated(true);
  return ModalResult;
}

void TCustomForm::NativeActivated(bool Active) {
  // Losing the focus does not clear the active form: it stays so until another form is activated
  // or it is hidden or destroyed.
  if (Active && Application != nullptr && Application->Screen().FActiveForm != this) {
    Application->Screen().FActiveForm = this;
    // Controls paint their selection and caret by whether they are focused.
    if (FActiveControl != nullptr) FActiveControl->Invalidate();
  }
  if (Active && OnActivate) OnActivate(this);
  if (!Active && OnDeactivate) OnDeactivate(this);
}

void TCustomForm::SetActiveControl(TWinControl* Control) {
  if (Control == FActiveControl) return;
  assert((Control == nullptr || Control->GetParentForm() == this) && "the focus stays inside its form");
  TWinControl* Old = FActiveControl;
  // Changed before either control is told, so their handlers already see the new focus.
  FActiveControl = Control;
  if (Old != nullptr) Old->FocusChanged(false);
  // The old control's exit handler may itself move the focus. The nested call has then told the
  // control it chose, and this one must not announce a control that no longer has the focus.
  if (Control != nullptr && FActiveControl == Control) Control->FocusChanged(true);
}

void TCustomForm::SelectNext(TWinControl* Current, bool Forward) {
  std::vector<TWinControl*> Stops;
  CollectTabStops(this, Stops);
  if (Stops.empty()) return;
  auto It = std::find(Stops.begin(), Stops.end(), Current);
  size_t Next = 0;
  // A null or unlisted Current starts at the first stop going forward, at the last going back.
  if (It == Stops.end()) {
    Next = Forward ? 0 : Stops.size() - 1;
  } else {
    const size_t I = static_cast<size_t>(It - Stops.begin());
    // Wraps at both ends. With 3 stops, forward from index 2 gives 3 % 3 = 0, and back from index
    // 0 gives (0 + 2) % 3 = 2. Adding the size first keeps the unsigned value from going below
    // zero.
    Next = Forward ? (I + 1) % Stops.size() : (I + Stops.size() - 1) % Stops.size();
  }
  Stops[Next]->SetFocus();
}

bool TCustomForm::PreviewKeyDown(uint16_t& Key, TShiftState Shift) {
  // A key of 0 means consumed. The form's handler consumes a key by setting the reference to 0,
  // and the return value reports that; without KeyPreview the key passes unchanged.
  if (!KeyPreview || Key == 0) return Key == 0;
  KeyDown(Key, Shift);
  return Key == 0;
}

bool TCustomForm::PreviewUTF8KeyPress(std::string& UTF8Key) {
  // Works as PreviewKeyDown does, with an empty string as the sign for consumed.
  if (!KeyPreview || UTF8Key.empty()) return UTF8Key.empty();
  UTF8KeyPress(UTF8Key);
  return UTF8Key.empty();
}

void TCustomForm::RemoveControl(TControl* AControl) { TWinControl::RemoveControl(AControl); }

// ---- TScreen ----

int32_t TScreen::PixelsPerInch() const { return FApp.Initialized() ? FApp.Backend().ScreenPixelsPerInch() : 96; }

void TScreen::SetCursor(TCursor Value) {
  FCursor = Value;
  if (FApp.Initialized()) FApp.Backend().SetScreenCursor(Value);
}

TPoint TScreen::CursorPos() const { return FApp.Initialized() ? FApp.Backend().CursorPos() : TPoint{}; }

TShiftState TScreen::HeldKeys() const { return FApp.Initialized() ? FApp.Backend().HeldKeys() : TShiftState{}; }

void Beep() {
  if (Application != nullptr && Application->Initialized()) Application->Backend().Beep();
}

TRect TScreen::PrimaryWorkArea() const {
  return FApp.Initialized() ? FApp.Backend().PrimaryWorkArea() : TRect{0, 0, 1024, 768};
}

TRect TScreen::WorkAreaNear(TPoint Near) const {
  return FApp.Initialized() ? FApp.Backend().WorkArea(Near) : TRect{0, 0, 1024, 768};
}

void TScreen::DesktopFont(std::string& Family, double& PixelHeight) const {
  if (FApp.Initialized()) {
    FApp.Backend().DesktopFont(Family, PixelHeight);
    return;
  }
  Family = "sans-serif";
  PixelHeight = 13;
}

// ---- TApplication ----

TApplication::TApplication() : TComponent(nullptr) {
  assert(Application == nullptr && "one application object at a time");
  Application = this;
}

TApplication::~TApplication() {
  MarkDestroying();
  // The order matters. Owned forms go first, as their destructors still use the screen and the
  // application pointer. The dispatcher shuts down before the back end is released, because its
  // wake handler holds a plain pointer to the back end.
  DestroyComponents();
  FDispatcher.Shutdown();
  if (&MainDispatcher() == &FDispatcher) SetMainDispatcher(nullptr);
  FBackend.reset();
  Application = nullptr;
}

void TApplication::Initialize(std::unique_ptr<TWidgetBackend> Backend) {
  assert(Backend != nullptr && FBackend == nullptr && "the application starts once, on one back end");
  MarkMainThread();
  FBackend = std::move(Backend);
  TWidgetBackend* B = FBackend.get();
  // The captured pointer is not owning, so the back end must outlive the dispatcher's use of it.
  // The dispatcher is installed before Start, so code run from there already finds it.
  FDispatcher.SetWakeHandler([B] { B->WakeUp(); });
  SetMainDispatcher(&FDispatcher);
  FBackend->Start(*this);
}

TWidgetBackend& TApplication::Backend() const {
  assert(FBackend != nullptr && "Application.Initialize comes first");
  return *FBackend;
}

void TApplication::Run() {
  if (FMainForm != nullptr && ShowMainForm) FMainForm->ShowForm();
  while (!FTerminated) HandleMessage();
}

void TApplication::Terminate() {
  // The flag is tested by Run and by each modal loop, so nested loops unwind one after another.
  // The wake-up makes a loop that is waiting for events return and see it.
  FTerminated = true;
  if (FBackend != nullptr) FBackend->WakeUp();
}

void TApplication::HandleMessage() {
  // Native events get their turn even while queued work keeps coming, so a stream of queued
  // calls cannot starve painting and input.
  if (ProcessPendingWork()) {
    Backend().WaitForEvents(0);
    return;
  }
  RunIdle();
  // An idle handler may have ended the application, and then there is nothing to wait for.
  if (FTerminated) return;
  // The wait is worked out after the idle handlers, so a timer one of them added already shortens
  // it.
  Backend().WaitForEvents(MillisecondsToNextTimer());
  ProcessPendingWork();
}

void TApplication::ProcessMessages() {
  Backend().WaitForEvents(0);
  ProcessPendingWork();
}

bool TApplication::HasPendingWork() { return FDispatcher.HasPending() || MillisecondsToNextTimer() == 0; }

uint32_t TApplication::MillisecondsToNextTimer() {
  // 0xFFFFFFFF means no timer, so real waits are capped one below it. A timer due at 1500 gives
  // 300 when the clock reads 1200; an overdue one gives 0, tested first because the unsigned
  // difference would wrap.
  if (FTimers.empty() || FBackend == nullptr) return 0xFFFFFFFFu;
  uint64_t Due = UINT64_MAX;
  for (const auto& [Id, T] : FTimers) Due = std::min(Due, T.Due);
  const uint64_t Now = FBackend->NowMs();
  if (Due <= Now) return 0;
  return static_cast<uint32_t>(std::min<uint64_t>(Due - Now, 0xFFFFFFFEu));
}

bool TApplication::ProcessPendingWork() {
  size_t Ran = 0;
  try {
    Ran += FDispatcher.ProcessPending();
  } catch (...) {
    // A call that threw still counts as work, so the loop polls again instead of going idle. The
    // due timers get their turn as well.
    HandleException(this);
    ++Ran;
  }
  Ran += RunDueTimers();
  return Ran > 0;
}

size_t TApplication::RunDueTimers() {
  if (FTimers.empty() || FBackend == nullptr) return 0;
  const uint64_t Now = FBackend->NowMs();
  // Due timers are gathered by id before any tick runs, as ticks may add or remove map entries.
  // The pairs sort by due time, then by Seq: two timers due at 500 run in the order they were
  // created.
  std::vector<std::pair<std::pair<uint64_t, uint64_t>, uint64_t>> Due;  // ((due, seq), id)
  for (const auto& [Id, T] : FTimers)
    if (T.Due <= Now) Due.push_back({{T.Due, T.Seq}, Id});
  std::sort(Due.begin(), Due.end());
  size_t Ran = 0;
  for (const auto& Entry : Due) {
    // A tick may have removed or restarted a later timer.
    auto It = FTimers.find(Entry.second);
    // Covers nested loops too: if an earlier tick opened a dialog whose loop already ran this
    // timer, its due time has moved past Now and it is not run twice.
    if (It == FTimers.end() || It->second.Due > Now) continue;
    // Rescheduled before the tick, so a nested loop inside it does not find the timer still due.
    // Counting from Now drops missed ticks: with an interval of 10, a timer due at 100 but run at
    // 135 ticks once and is next due at 145.
    It->second.Due = Now + It->second.Interval;
    // The entry may go while its tick runs: keep the callable alive for the call.
    const std::function<void()> Tick = It->second.Tick;
    try {
      Tick();
    } catch (...) {
      HandleException(this);
    }
    ++Ran;
  }
  return Ran;
}

void TApplication::QueueAsyncCall(const void* Owner, std::function<void()> Call) {
  FDispatcher.Queue(Owner, std::move(Call));
}

void TApplication::RemoveAsyncCalls(const void* Owner) { FDispatcher.RemoveQueued(Owner); }

uint64_t TApplication::AddTimer(uint32_t IntervalMs, std::function<void()> Tick) {
  // An interval of 0 would leave the timer due on every pump, and the loop would never become
  // idle.
  const uint32_t Interval = std::max<uint32_t>(IntervalMs, 1);
  // Ids count up from 1, so 0 is never the id of a timer.
  const uint64_t Id = FNextTimerId++;
  const uint64_t Now = FBackend != nullptr ? FBackend->NowMs() : 0;
  FTimers.emplace(Id, TTimerEntry{Interval, Now + Interval, FNextTimerSeq++, std::move(Tick)});
  // A loop already waiting worked out its timeout without this timer; waking it makes it calculate
  // again.
  if (FBackend != nullptr) FBackend->WakeUp();
  return Id;
}

// An unknown id is ignored. A tick may remove its own timer, since RunDueTimers calls a copy of
// the callable.
void TApplication::RemoveTimer(uint64_t Id) { FTimers.erase(Id); }

void TApplication::AddIdleHandler(const void* Owner, std::function<void()> Handler) {
  FIdleHandlers.emplace_back(Owner, std::move(Handler));
}

void TApplication::RemoveIdleHandlers(const void* Owner) {
  // Drops every handler registered under Owner, which serves only as a key and is not
  // dereferenced.
  std::erase_if(FIdleHandlers, [Owner](const auto& H) { return H.first == Owner; });
}

void TApplication::AddThemeHandler(const void* Owner, std::function<void()> Handler) {
  FThemeHandlers.emplace_back(Owner, std::move(Handler));
}

void TApplication::RemoveThemeHandlers(const void* Owner) {
  std::erase_if(FThemeHandlers, [Owner](const auto& H) { return H.first == Owner; });
}

void TApplication::ThemeChanged() { RunHandlers(FThemeHandlers); }

void TApplication::AddModalHandler(const void* Owner, std::function<void()> Handler) {
  FModalHandlers.emplace_back(Owner, std::move(Handler));
}

void TApplication::RemoveModalHandlers(const void* Owner) {
  std::erase_if(FModalHandlers, [Owner](const auto& H) { return H.first == Owner; });
}

void TApplication::RunIdle() { RunHandlers(FIdleHandlers); }

void TApplication::RunHandlers(const std::vector<std::pair<const void*, std::function<void()>>>& List) {
  // A handler may add or remove handlers: walk a copy.
  const auto Handlers = List;
  // A handler added during the walk waits for the next one. One that throws is reported, and those
  // after it still run.
  for (const auto& H : Handlers) {
    try {
      H.second();
    } catch (...) {
      HandleException(this);
    }
  }
}

void TApplication::HandleException(TComponent* Sender) {
  // Works only inside a catch block; with no exception in flight it does nothing. Rethrowing lets
  // the catch clauses below sort the exception by type.
  const std::exception_ptr Error = std::current_exception();
  if (!Error) return;
  try {
    std::rethrow_exception(Error);
  } catch (const std::exception& E) {
    if (OnException) {
      OnException(Sender, E);
    } else if (FBackend != nullptr) {
      FBackend->ShowErrorReport(Title, E.what());
    }
  } catch (...) {
    // OnException takes a std::exception, so anything else thrown goes straight to the back end's
    // report with a fixed text.
    if (FBackend != nullptr) FBackend->ShowErrorReport(Title, "unknown exception");
  }
}

TWinControl* TApplication::FocusedControl() const {
  const TCustomForm* Form = FScreen.ActiveForm();
  // Null when no form is active or the active form has no focused control.
  return Form != nullptr ? Form->ActiveControl() : nullptr;
}
