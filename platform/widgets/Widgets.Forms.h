// Forms, the application object and the screen. TApplication owns the event loop: one pump
// (ProcessPendingWork) runs the synchronised calls of worker threads, then the queued calls in
// the order they came, then the timers that are due (earliest first, ties in creation order);
// the back end wakes the loop when a worker queues something and waits for native events in
// between. The application installs its own main-thread dispatcher, so the worker threads'
// queued and synchronised calls (platform/system) run in this loop, modal loops included.
// Exceptions that escape handlers, queued calls and timer ticks go to HandleException; timers
// stay enabled and the loop goes on. Main thread only, except WakeUp of the back end.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/system/System.Dispatcher.h"
#include "platform/widgets/Widgets.Controls.h"

class TApplication;
class TScreen;
class TMainMenu;

enum class TCloseAction : uint8_t { caNone, caHide, caFree, caMinimize };
using TCloseEvent = std::function<void(TComponent* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = std::function<void(TComponent* Sender, bool& CanClose)>;
using TModalResult = int32_t;
inline constexpr TModalResult mrNone = 0, mrOK = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4,
                              mrIgnore = 5, mrYes = 6, mrNo = 7, mrAll = 8, mrNoToAll = 9,
                              mrYesToAll = 10, mrClose = 11;

// How the desktop treats a top-level window: an ordinary one; a dialog: the desktop's dialog
// window type, kept above the form it belongs to (PopupParentForm), with no minimise or maximise
// button and never smaller than its Constraints' minimum (nor larger than their maximum: a
// dialog whose minimum and maximum agree has a fixed size); or a notification: never decorated,
// kept above other windows, never given the keyboard focus, not in the task bar and slightly
// translucent. Every form's window keeps to its Constraints.
enum class TFormKind : uint8_t { fkNormal, fkDialog, fkNotification };

// A top-level window. Its bounds are the screen position and size of its client area.
class TCustomForm : public TWinControl {
 public:
  // A form built in code; it takes the screen's PixelsPerInch.
  explicit TCustomForm(TComponent* AOwner);
  ~TCustomForm() override;

  // Form pixels per inch: sizes given at 96 dpi are scaled by PixelsPerInch / 96.
  int32_t PixelsPerInch() const { return FPixelsPerInch; }
  void SetPixelsPerInch(int32_t Value) { FPixelsPerInch = Value > 0 ? Value : 96; }
  bool KeyPreview = false;
  // Set before the window is made.
  TFormKind FormKind = TFormKind::fkNormal;
  // The form a dialog belongs to and stays above: the one set here (forgotten when it is
  // freed), else the form that owns this one. While a form runs modally without either, it
  // stays above the form that was active when it opened, or the main form.
  TCustomForm* PopupParent() const { return FPopupParent; }
  void SetPopupParent(TCustomForm* Value);
  TCustomForm* PopupParentForm() const;

  // The menu bar shown above the client area (not owned; forgotten when freed).
  TMainMenu* Menu() const { return FMenu; }
  void SetMenu(TMainMenu* Value);
  // The menu's item tree changed: the native menu bar is rebuilt.
  void MenuChanged();
  // Shows the window (making its handle) and brings it to the front.
  void ShowForm();
  void HideForm();
  // Shows the window without activating it: the focus stays where it is.
  void ShowNoActivate();
  // Asks CloseQuery; then OnClose decides: hide (the default), free (queued, after the
  // current handler), minimise or nothing. Closing the main form ends the application.
  void Close();
  virtual bool CloseQuery();
  // Shows the form and runs a nested loop until ModalResult is set (and CloseQuery agrees).
  TModalResult ShowModal();
  TModalResult ModalResult = mrNone;

  // The control that has (or gets, when the form is activated) the keyboard focus.
  TWinControl* ActiveControl() const { return FActiveControl; }
  // Moves the focus inside this form: DoExit of the old control, DoEnter of the new one.
  void SetActiveControl(TWinControl* Control);
  // Tab and Shift+Tab: the next focusable control in tab order.
  void SelectNext(TWinControl* Current, bool Forward);

  TNotifyEvent OnShow, OnHide, OnDestroy, OnActivate, OnDeactivate;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;

  // Form-level key preview; true when consumed.
  bool PreviewKeyDown(uint16_t& Key, TShiftState Shift);
  // Runs the menu item or action whose shortcut the key is: the main menu's items first, then
  // the action lists the form owns. True when one ran.
  virtual bool IsShortCut(uint16_t Key, TShiftState Shift);
  // Return clicks the default button, Escape the cancel button (visible and enabled ones);
  // true when one was clicked.
  bool DialogKey(uint16_t Key, TShiftState Shift);
  bool PreviewUTF8KeyPress(std::string& UTF8Key);
  // Called by the back end when the user asks to close the window.
  void WindowCloseRequested() { Close(); }

  // The window's state. Setting it asks the window system once the window exists (and when it
  // is made, for a state set before); the state the window system then reports comes back
  // through WindowStateChanged, so WindowState follows what the desktop really did.
  TWindowState WindowState() const { return FWindowState; }
  void SetWindowState(TWindowState Value);
  // The bounds the window has in the normal state: its bounds while normal; the last bounds it
  // had in the normal state while it is maximised or minimised.
  TRect RestoredBounds() const { return FWindowState == TWindowState::wsNormal ? BoundsRect() : FNormalBounds; }
  // Called by the back end when the window system changed the window's state.
  void WindowStateChanged(TWindowState Value);
  // Called by the back end when the window gained or lost the keyboard focus: a window that
  // gains it is the screen's active form (its focused control paints itself focused again),
  // and OnActivate or OnDeactivate runs.
  void NativeActivated(bool Active);
  // Called by the back end when the window system moved or resized the window: the form takes
  // the bounds and lays its controls out again. NormalState tells whether the window was in the
  // normal state then (those bounds are the ones restored later).
  void WindowBoundsChanged(const TRect& Bounds, bool NormalState);
  TNotifyEvent OnWindowStateChange;

 protected:
  virtual void DoShow();
  virtual void DoHide();
  void VisibleChanged() override;
  void RemoveControl(TControl* AControl) override;
  void TextChanged() override;
  void InitializeWnd() override;
  void ConstraintsChanged() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TWinControl;
  // Tells the window system the size limits and the window this one stays above.
  void ApplySizeLimits();
  void ApplyTransientFor(TCustomForm* Parent);
  int32_t FPixelsPerInch;
  TMainMenu* FMenu = nullptr;
  TCustomForm* FPopupParent = nullptr;
  TWinControl* FActiveControl = nullptr;
  bool FModal = false;
  TWindowState FWindowState = TWindowState::wsNormal;
  TRect FNormalBounds;      // RestoredBounds while not normal
  TRect FLastNormalBounds;  // the last bounds the window system gave in the normal state
  bool FHasNormalBounds = false;
};

class TForm : public TCustomForm {
 public:
  using TCustomForm::TCustomForm;
};

class TScreen {
 public:
  explicit TScreen(TApplication& App) : FApp(App) {}
  int32_t PixelsPerInch() const;
  // crDefault lets each control show its own cursor; any other value shows everywhere.
  TCursor Cursor() const { return FCursor; }
  void SetCursor(TCursor Value);
  TPoint CursorPos() const;
  // The modifier keys and mouse buttons held now (Backend::HeldKeys); empty without a back end.
  TShiftState HeldKeys() const;
  // The work area of the monitor holding Near (Backend::WorkArea); 1024 x 768 without a back end.
  TRect WorkAreaNear(TPoint Near) const;
  // The work area of the primary monitor.
  TRect PrimaryWorkArea() const;
  // The desktop's interface font: family and height in logical pixels.
  void DesktopFont(std::string& Family, double& PixelHeight) const;
  int32_t FormCount() const { return static_cast<int32_t>(FForms.size()); }
  TCustomForm* Forms(int32_t Index) const { return FForms.at(static_cast<size_t>(Index)); }
  TCustomForm* ActiveForm() const { return FActiveForm; }

 private:
  friend class TCustomForm;
  friend class TApplication;
  TApplication& FApp;
  TCursor FCursor = crDefault;
  std::vector<TCustomForm*> FForms;  // creation order; not owned
  TCustomForm* FActiveForm = nullptr;
};

using TExceptionEvent = std::function<void(TComponent* Sender, const std::exception& E)>;

class TApplication : public TComponent {
 public:
  // Becomes the process's Application; only one at a time.
  TApplication();
  ~TApplication() override;

  // Starts on the back end (TGtkBackend for the program, THeadlessBackend in tests) and
  // installs the application's dispatcher as the main-thread dispatcher.
  void Initialize(std::unique_ptr<TWidgetBackend> Backend);
  TWidgetBackend& Backend() const;
  bool Initialized() const { return FBackend != nullptr; }
  TScreen& Screen() { return FScreen; }

  std::string Title;
  bool ShowMainForm = true;
  TCustomForm* MainForm() const { return FMainForm; }
  // Creates a form owned by the application; the first one becomes the main form.
  template <class T, class... A>
  T* CreateForm(A&&... Args) {
    T* Form = new T(this, std::forward<A>(Args)...);
    if (FMainForm == nullptr) FMainForm = Form;
    return Form;
  }

  // Shows the main form (unless ShowMainForm is off) and pumps until Terminate or until the
  // main form is gone.
  void Run();
  void Terminate();
  bool Terminated() const { return FTerminated; }
  // Pumps once; with nothing to do, runs the idle handlers and waits for events.
  void HandleMessage();
  // Runs whatever is pending now (native events included), without waiting.
  void ProcessMessages();

  // The loop's work, for the back end: whether anything is waiting, how long until the next
  // timer (0xFFFFFFFF: none), and the pump itself (true when something ran).
  bool HasPendingWork();
  uint32_t MillisecondsToNextTimer();
  bool ProcessPendingWork();

  // Runs Call from the loop after the current handler has returned; RemoveAsyncCalls(Owner)
  // (and the destruction of Owner when it is a component) drops it before it runs.
  void QueueAsyncCall(const void* Owner, std::function<void()> Call);
  void RemoveAsyncCalls(const void* Owner);

  // Timers of the loop: Tick every IntervalMs (at least 1), first one IntervalMs from now.
  uint64_t AddTimer(uint32_t IntervalMs, std::function<void()> Tick);
  void RemoveTimer(uint64_t Id);

  // Idle handlers run, in the order added, each time the loop has nothing left to do.
  void AddIdleHandler(const void* Owner, std::function<void()> Handler);
  void RemoveIdleHandlers(const void* Owner);

  // Theme handlers run, in the order added, after the desktop switched themes (light, dark or
  // another one); the system colours are the new ones by then. Controls that keep pictures
  // drawn in the theme's colours (icons in its text colour) redraw them here.
  void AddThemeHandler(const void* Owner, std::function<void()> Handler);
  void RemoveThemeHandlers(const void* Owner);
  // Called by the back end once the new theme's colours are in force.
  void ThemeChanged();

  // The modal forms running now, outermost first (their loops nest). Modal handlers run, in the
  // order added, each time a modal form opens or has closed: windows below the innermost modal
  // form take no commands meanwhile (their action lists block themselves).
  const std::vector<TCustomForm*>& ModalForms() const { return FModalForms; }
  bool InModal() const { return !FModalForms.empty(); }
  void AddModalHandler(const void* Owner, std::function<void()> Handler);
  void RemoveModalHandlers(const void* Owner);

  // The unhandled exception in flight goes to OnException, or to the back end's error report
  // (captioned with Title).
  void HandleException(TComponent* Sender);
  TExceptionEvent OnException;

  // The focused control of the active form.
  TWinControl* FocusedControl() const;

 private:
  friend class TCustomForm;
  struct TTimerEntry {
    uint32_t Interval;
    uint64_t Due;
    uint64_t Seq;
    std::function<void()> Tick;
  };
  size_t RunDueTimers();
  void RunIdle();
  void RunHandlers(const std::vector<std::pair<const void*, std::function<void()>>>& List);

  std::unique_ptr<TWidgetBackend> FBackend;
  TPumpedDispatcher FDispatcher;
  TScreen FScreen{*this};
  TCustomForm* FMainForm = nullptr;
  bool FTerminated = false;
  std::map<uint64_t, TTimerEntry> FTimers;
  uint64_t FNextTimerId = 1;
  uint64_t FNextTimerSeq = 1;
  std::vector<std::pair<const void*, std::function<void()>>> FIdleHandlers;
  std::vector<std::pair<const void*, std::function<void()>>> FThemeHandlers;
  std::vector<std::pair<const void*, std::function<void()>>> FModalHandlers;
  std::vector<TCustomForm*> FModalForms;
};

// The process's application object (null until one is constructed).
extern TApplication* Application;
// Sounds the desktop's alert through the application's back end; nothing without one.
void Beep();
