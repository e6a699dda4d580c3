// The seam between the display-free widget core and a window system. The core keeps every
// control's state, lays controls out, routes input and paints through TCanvas; a back end
// gives windowed controls a native window (TWindowHandle), turns native input into the core's
// Dispatch calls, serves the clock, the wake-up of the event loop, the clipboard and the
// screen's facts. TGtkBackend (Widgets.Gtk) is the real one; THeadlessBackend (Widgets.Headless)
// needs no display: tests drive its clock and inject input by hand.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Base.Set.h"
#include "platform/widgets/Widgets.Graphics.h"

class TWinControl;
class TApplication;
class TMenuItem;
struct TFont;

using TCursor = int16_t;

enum class TShiftStateEnum : uint8_t {
  ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble, ssMeta, ssSuper, ssHyper, ssAltGr,
  ssCaps, ssNum, ssScroll, ssTriple, ssQuad, ssExtra1, ssExtra2
};
using TShiftState = TSet<TShiftStateEnum>;

// Which native widget a windowed control is: our own container (painted by the core), or one
// of the desktop's standard controls, which paints and edits itself and reports the user's
// changes back through the control's Native* calls.
enum class TNativeKind : uint8_t {
  nkContainer, nkButton, nkLabel, nkEdit, nkCheckBox, nkRadioButton, nkComboBox, nkSpinEdit, nkPageControl,
  nkToolBar
};

// One entry of a native tool bar, as the core's tool buttons describe it.
enum class TNativeToolKind : uint8_t { ntButton, ntCheck, ntSeparator };
struct TNativeToolItem {
  TNativeToolKind Kind = TNativeToolKind::ntButton;
  std::string Caption, Hint;
  const TBitmap* Image = nullptr;  // valid for the length of the call only
  uint64_t ImageStamp = 0;         // the image list's change count: a new value is a new image
  bool Down = false, Enabled = true, Visible = true;
  int32_t Width = 0, Height = 0;
  bool operator==(const TNativeToolItem&) const = default;
};

// Horizontal and vertical placement of a label's text.
enum class TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };
enum class TTextLayout : uint8_t { tlTop, tlCenter, tlBottom };

// The two scroll bars a windowed control may show, along its right and its bottom edge.
enum class TScrollBarKind : uint8_t { sbHorizontal, sbVertical };
// What a scroll bar shows: the range Min..Max, the part of it in view (Page) and the start of
// the view (Pos, kept within Min .. max(Min, Max - Page)). TrackPos is where the user drags the
// thumb to (reported with scTrack).
struct TScrollInfo {
  int32_t Min = 0, Max = 0, Page = 0, Pos = 0, TrackPos = 0;
  bool operator==(const TScrollInfo&) const = default;
};
// What the user did to a scroll bar, in the classic window-system codes (0 .. 8).
enum class TScrollCode : uint8_t {
  scLineUp, scLineDown, scPageUp, scPageDown, scPosition, scTrack, scTop, scBottom, scEndScroll
};

// The questions a file dialog asks and the answer it brings back.
enum class TFileDialogKind : uint8_t { fdOpen, fdSave };
struct TFileDialogRequest {
  TFileDialogKind Kind = TFileDialogKind::fdOpen;
  std::string Title;
  // (name, patterns separated by ";") in the order shown.
  std::vector<std::pair<std::string, std::string>> Filters;
  int32_t FilterIndex = 0;  // 0-based, in and out
  std::string InitialDir;
  std::string FileName;  // proposed, in; chosen, out
};

// The standard message dialog: its kind gives the icon, the buttons carry modal results in
// the order shown.
enum class TMsgDlgType : uint8_t { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
struct TMessageDialogRequest {
  std::string Title, Message;
  TMsgDlgType Kind = TMsgDlgType::mtInformation;
  std::vector<std::pair<std::string, int32_t>> Buttons;  // caption, modal result
  int32_t DefaultResult = 0;
  int32_t CancelResult = 0;  // what closing the dialog by its title bar answers
};

// A top-level window's state on the desktop, in the classic order.
enum class TWindowState : uint8_t { wsNormal, wsMinimized, wsMaximized };

// The native window of one windowed control (a form's window, or a child window inside its
// parent's). Coordinates are logical pixels relative to the parent's client area (a form's
// bounds are screen coordinates of its client area). Main thread only.
class TWindowHandle {
 public:
  virtual ~TWindowHandle();
  virtual void SetBounds(const TRect& Bounds) = 0;
  virtual void SetVisible(bool Visible) = 0;
  // Asks for a repaint of a client rectangle; the paint comes later from the loop.
  virtual void Invalidate(const TRect& Rect) = 0;
  virtual void SetCursor(TCursor Cursor) = 0;
  virtual void SetFocus() = 0;
  virtual void SetEnabled(bool) {}
  virtual void SetCaption(std::string_view) {}
  // Device pixels per logical pixel (2 on a doubled screen).
  virtual float ScaleFactor() = 0;
  // The screen position of the client area's top-left corner.
  virtual TPoint ClientOrigin() = 0;
  virtual void SetMouseCapture(bool) {}
  // Hides a hint the window shows and asks the control again at the next pause.
  virtual void CancelHint() {}
  virtual void BringToFront() {}
  // A form's window while it runs modally: the program's other windows take no input.
  virtual void SetModal(bool) {}
  // A form's window stays above Parent's window (null: above none), as the desktop keeps a
  // dialog over the window it belongs to.
  virtual void SetTransientFor(TWindowHandle* /*Parent*/) {}
  // A form's window is a dialog to the window manager (its type), or an ordinary window. Set
  // before the window is shown.
  virtual void SetDialogType(bool /*Dialog*/) {}
  // A form's window: the smallest and largest client size the user can give it (0: no limit),
  // in logical pixels.
  virtual void SetSizeLimits(int32_t /*MinWidth*/, int32_t /*MinHeight*/, int32_t /*MaxWidth*/, int32_t /*MaxHeight*/) {}
  // A form's window: asks the window system to restore, minimise or maximise it. What it then
  // does comes back through TCustomForm::WindowStateChanged (and new bounds as a resize).
  virtual void SetWindowState(TWindowState) {}

  // Standard controls: the core pushes its state here when it changes (and once when the
  // handle is made); pushing never reports back as a user change.
  virtual void SetText(std::string_view) {}  // caption of buttons, labels, check boxes; text of edits
  virtual void SetChecked(bool) {}
  virtual void SetItems(const std::vector<std::string>&) {}  // combo box items, page tabs
  virtual void SetItemIndex(int32_t) {}  // combo box selection (-1: none), the page shown
  virtual void SetSpinRange(double /*Min*/, double /*Max*/, double /*Increment*/) {}
  virtual void SetValue(double) {}
  virtual void SetTextHint(std::string_view) {}
  virtual void SetPasswordChar(char) {}
  virtual void SelectText(int32_t /*Start*/, int32_t /*Length*/) {}
  // Whether an edit has selected text.
  virtual bool HasTextSelection() { return false; }
  virtual void SetTextFont(const TFont&) {}
  virtual void SetTextLayout(TAlignment, TTextLayout, bool /*WordWrap*/) {}
  virtual void SetDefaultButton(bool) {}
  // A label's accelerator focuses Target's native widget (null: nothing).
  virtual void SetMnemonicTarget(TWindowHandle* /*Target*/) {}
  virtual void SetShowTabs(bool) {}
  virtual void SetToolItems(const std::vector<TNativeToolItem>&) {}
  // Shows a scroll bar along the client area's edge (or hides it); a shown bar that is not
  // Enabled is drawn greyed and takes no input. Pushing never reports back as a user action.
  virtual void SetScrollBar(TScrollBarKind, bool /*Visible*/, const TScrollInfo&, bool /*Enabled*/) {}
  // A form's menu bar, rebuilt from the item tree (null: none).
  virtual void SetMenuBar(const TMenuItem*) {}
  // The size the native control asks for; false when it has no opinion.
  virtual bool PreferredSize(int32_t& /*Width*/, int32_t& /*Height*/) { return false; }
};

// The desktop theme's check-box and radio-button indicators, as themed controls draw them.
enum class TThemedButton : uint8_t { tbCheckBox, tbRadioButton };
struct TThemedButtonState {
  bool Checked = false, Mixed = false, Hot = false, Pressed = false, Disabled = false;
};

class TWidgetBackend {
 public:
  virtual ~TWidgetBackend();
  // Called once by Application.Initialize, before any handle is made.
  virtual void Start(TApplication&) {}
  // A native window for Control inside ParentHandle (null for a form's top-level window).
  virtual std::unique_ptr<TWindowHandle> CreateHandle(TWinControl& Control, TWindowHandle* ParentHandle) = 0;

  // Monotonic milliseconds that drive the timers.
  virtual uint64_t NowMs() = 0;
  // Any thread: work was queued, the loop should wake up and pump.
  virtual void WakeUp() = 0;
  // Main thread: waits until native events or a wake-up arrive (at most TimeoutMs, 0xFFFFFFFF
  // meaning no limit) and handles the native events.
  virtual void WaitForEvents(uint32_t TimeoutMs) = 0;

  virtual std::string ClipboardText() = 0;
  virtual void SetClipboardText(std::string_view Text) = 0;

  virtual int32_t ScreenPixelsPerInch() = 0;
  // The cursor over every window of the program, or crDefault to let each control's show.
  virtual void SetScreenCursor(TCursor Cursor) = 0;
  // The current pointer position on the screen.
  virtual TPoint CursorPos() = 0;
  // The modifier keys and mouse buttons held at this moment, as key and mouse events report
  // them (a held Control key gives ssCtrl and ssMeta); empty when the back end cannot tell.
  virtual TShiftState HeldKeys() { return {}; }
  // Sounds the desktop's alert (a search that found nothing); silent where there is none.
  virtual void Beep() {}
  // The thickness of a scroll bar (logical pixels).
  virtual int32_t ScrollBarSize() { return 14; }
  // The work area (the screen less panels and docks, in screen coordinates) of the monitor that
  // holds Near, or of the nearest one; the primary monitor's without one there.
  virtual TRect WorkArea(TPoint /*Near*/) { return TRect{0, 0, 1024, 768}; }
  // The work area of the primary monitor.
  virtual TRect PrimaryWorkArea() { return WorkArea(TPoint{0, 0}); }
  // The desktop's interface font: its family and its height in logical pixels.
  virtual void DesktopFont(std::string& Family, double& PixelHeight) {
    Family = "sans-serif";
    PixelHeight = 13;
  }
  // Double-click time (ms) and distance (pixels) of the desktop.
  virtual uint32_t DoubleClickTime() { return 400; }
  virtual int32_t DoubleClickDistance() { return 5; }
  // Whether windows really appear on a screen.
  virtual bool HasDisplay() = 0;
  // Paints the theme's indicator of Kind into a square of Size logical pixels at Scale device
  // pixels each: Pixels gets N × N premultiplied BGRA pixels (N = Size × Scale, rounded).
  // False when the back end has no theme to draw with.
  virtual bool PaintThemedButton(TThemedButton /*Kind*/, const TThemedButtonState& /*State*/, int32_t /*Size*/,
                                 float /*Scale*/, std::vector<uint8_t>& /*Pixels*/) {
    return false;
  }
  // The report an unhandled exception gets when the program set no handler of its own.
  virtual void ShowErrorReport(std::string_view Title, std::string_view Message) = 0;

  // Menus: an item's caption, state or shortcut changed (every native item showing it follows),
  // or it is going away. Popups show the item tree at a screen point and return at once.
  virtual void MenuItemChanged(const TMenuItem&) {}
  virtual void MenuItemDestroyed(const TMenuItem&) {}
  virtual void PopupMenu(const TMenuItem& Root, TPoint ScreenPos) = 0;
  // Modal standard dialogs: true when a file was chosen; the result of the button pressed.
  virtual bool RunFileDialog(TFileDialogRequest& Request) = 0;
  virtual int32_t RunMessageDialog(const TMessageDialogRequest& Request) = 0;
  // The desktop's colour chooser titled Title, starting at Color (an RGB colour); true with the
  // chosen colour in Color, false (Color untouched) when cancelled or when there is none.
  virtual bool RunColorDialog(const std::string& /*Title*/, TColor& /*Color*/) { return false; }
};
