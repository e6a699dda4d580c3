// The control tree of the widget layer. TControl has bounds in its parent's client area, an
// alignment and anchors that the parent's layout pass applies, colour and font that may come
// from the parent, a cursor, and the mouse steps; TWinControl holds child controls, owns a
// native window while it has a handle, takes the keyboard focus, serves per-control timers and
// paints its window-less children; TCustomControl paints on its TCanvas, TGraphicControl paints
// on its parent's.
//
// Input arrives through the Dispatch calls (from the back end, or from a test): each runs the
// overridable step (MouseDown, KeyDown, ...) whose base fires the matching event, so a control
// that overrides a step and calls the inherited one first sees the event fire before its own
// handling. Sizes are logical pixels (96 dpi scaled by the form's PixelsPerInch); the device
// scale of a screen is separate (GetCanvasScaleFactor). Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/Base.Set.h"
#include "platform/widgets/Widgets.Backend.h"
#include "platform/widgets/Widgets.Component.h"
#include "platform/widgets/Widgets.Graphics.h"

class TWinControl;
class TCustomForm;
class TGraphicsBitmap;
class TBasicAction;
class TActionLink;
class TPopupMenu;

enum class TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle, mbExtra1, mbExtra2 };

// Cursor kinds (TCursor is declared with the back end).
inline constexpr TCursor crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4,
                         crSizeNESW = -6, crSizeNS = -7, crSizeNWSE = -8, crSizeWE = -9,
                         crUpArrow = -10, crHourGlass = -11, crDrag = -12, crNoDrop = -13,
                         crHSplit = -14, crVSplit = -15, crMultiDrag = -16, crSQLWait = -17,
                         crNo = -18, crAppStart = -19, crHelp = -20, crHandPoint = -21,
                         crSizeAll = -22;

// Virtual key codes.
inline constexpr uint16_t VK_UNKNOWN = 0, VK_BACK = 8, VK_TAB = 9, VK_CLEAR = 12, VK_RETURN = 13,
                          VK_SHIFT = 16, VK_CONTROL = 17, VK_MENU = 18, VK_PAUSE = 19,
                          VK_CAPITAL = 20, VK_ESCAPE = 27, VK_SPACE = 32, VK_PRIOR = 33,
                          VK_NEXT = 34, VK_END = 35, VK_HOME = 36, VK_LEFT = 37, VK_UP = 38,
                          VK_RIGHT = 39, VK_DOWN = 40, VK_SNAPSHOT = 44, VK_INSERT = 45,
                          VK_DELETE = 46, VK_HELP = 47, VK_0 = 48, VK_9 = 57, VK_A = 65,
                          VK_C = 67, VK_V = 86, VK_X = 88, VK_Z = 90, VK_LWIN = 91, VK_RWIN = 92,
                          VK_APPS = 93, VK_NUMPAD0 = 96, VK_NUMPAD9 = 105, VK_MULTIPLY = 106,
                          VK_ADD = 107, VK_SEPARATOR = 108, VK_SUBTRACT = 109, VK_DECIMAL = 110,
                          VK_DIVIDE = 111, VK_F1 = 112, VK_F2 = 113, VK_F5 = 116, VK_F12 = 123,
                          VK_F24 = 135, VK_NUMLOCK = 144, VK_SCROLL = 145, VK_OEM_1 = 186,
                          VK_OEM_PLUS = 187, VK_OEM_COMMA = 188, VK_OEM_MINUS = 189,
                          VK_OEM_PERIOD = 190, VK_OEM_2 = 191, VK_OEM_3 = 192, VK_OEM_4 = 219,
                          VK_OEM_5 = 220, VK_OEM_6 = 221, VK_OEM_7 = 222;

// One wheel notch.
inline constexpr int32_t WHEEL_DELTA = 120;

enum class TAlign : uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
enum class TAnchorKind : uint8_t { akTop, akLeft, akRight, akBottom };
using TAnchors = TSet<TAnchorKind>;

// csOpaque is element 6: the control paints its whole area, nothing of the parent shows.
enum class TControlStyleEnum : uint8_t {
  csAcceptsControls, csCaptureMouse, csDesignInteractive, csClickEvents, csFramed, csSetCaption,
  csOpaque, csDoubleClicks, csTripleClicks, csQuadClicks, csFixedWidth, csFixedHeight,
  csNoDesignVisible, csReplicatable, csNoStdEvents, csDisplayDragImage, csReflector,
  csActionClient, csMenuEvents, csNoFocus, csNeedsBorderPaint, csParentBackground
};
using TControlStyle = TSet<TControlStyleEnum>;

// Space kept around a control by the layout: Around is added to every side.
struct TControlBorderSpacing {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0, Around = 0;
};

// 0 means "no limit".
struct TSizeConstraints {
  int32_t MinWidth = 0, MinHeight = 0, MaxWidth = 0, MaxHeight = 0;
  int32_t ClampWidth(int32_t W) const;
  int32_t ClampHeight(int32_t H) const;
};

enum class TFontStyleEnum : uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TSet<TFontStyleEnum>;

// A control's font. Name "default" and Size 0 stand for the desktop's interface font.
struct TFont {
  std::string Name = "default";
  int32_t Size = 0;  // points; 0 = the desktop's
  TFontStyles Style;
  TColor Color = clDefault;  // clDefault = the theme's text colour
  bool operator==(const TFont&) const = default;
};

class TControl;

// Drag and drop between controls, run by the widget layer itself on the main thread (no
// desktop drag and drop, no clipboard formats). A control starts a drag with BeginDrag from its
// press; the drag manager then takes the pointer moves and the release of that control, finds
// the control under the pointer and talks to it through DoDragMsg.
enum class TDragMode : uint8_t { dmManual, dmAutomatic };
using enum TDragMode;
enum class TDragKind : uint8_t { dkDrag, dkDock };
using enum TDragKind;
enum class TDragState : uint8_t { dsDragEnter, dsDragLeave, dsDragMove };
using enum TDragState;
enum class TDragMessage : uint8_t { dmDragEnter, dmDragLeave, dmDragMove, dmDragDrop, dmDragCancel, dmFindTarget };
using enum TDragMessage;

// What a drag carries. The manager makes a TDragControlObject for the dragging control unless
// the control's DoStartDrag hands it an object of its own (which stays the control's).
class TDragObject : public TComponent {
 public:
  TDragObject() : TComponent(nullptr) {}
};
class TDragControlObject : public TDragObject {
 public:
  explicit TDragControlObject(TControl* AControl) : Control(AControl) {}
  TControl* Control;
};

// A hint request of the widget library: the cursor (client coordinates), the hint position (the
// cursor on the screen) and the widest hint wanted. A control that shows a hint answers the
// text, the rectangle (client coordinates) within which the same hint stays, and where it shows.
struct THintInfo {
  TPoint CursorPos;
  TRect CursorRect;
  TPoint HintPos;
  int32_t HintMaxWidth = 0;
  std::string HintStr;
};

using TNotifyEvent = std::function<void(TComponent* Sender)>;
using TMouseEvent = std::function<void(TComponent* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)>;
using TMouseMoveEvent = std::function<void(TComponent* Sender, TShiftState Shift, int32_t X, int32_t Y)>;
using TMouseWheelEvent =
    std::function<void(TComponent* Sender, TShiftState Shift, int32_t WheelDelta, TPoint MousePos, bool& Handled)>;
using TKeyEvent = std::function<void(TComponent* Sender, uint16_t& Key, TShiftState Shift)>;
using TUTF8KeyPressEvent = std::function<void(TComponent* Sender, std::string& UTF8Key)>;

class TControl : public TComponent {
 public:
  explicit TControl(TComponent* AOwner);
  ~TControl() override;

  TWinControl* Parent() const { return FParent; }
  // Moves the control into AParent's children (last in z-order), or out with null.
  virtual void SetParent(TWinControl* AParent);
  TCustomForm* GetParentForm() const;

  int32_t Left() const { return FBounds.Left; }
  int32_t Top() const { return FBounds.Top; }
  int32_t Width() const { return FBounds.Width(); }
  int32_t Height() const { return FBounds.Height(); }
  const TRect& BoundsRect() const { return FBounds; }
  void SetLeft(int32_t V) { SetBounds(V, Top(), Width(), Height()); }
  void SetTop(int32_t V) { SetBounds(Left(), V, Width(), Height()); }
  void SetWidth(int32_t V) { SetBounds(Left(), Top(), V, Height()); }
  void SetHeight(int32_t V) { SetBounds(Left(), Top(), Width(), V); }
  // Sizes are clamped to the constraints and to 0. A changed size lays out the children and
  // then runs Resize; a change of an aligned control lays out its parent again.
  virtual void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight);
  virtual TRect ClientRect() const { return TRect{0, 0, Width(), Height()}; }
  int32_t ClientWidth() const { return ClientRect().Width(); }
  int32_t ClientHeight() const { return ClientRect().Height(); }
  void SetClientWidth(int32_t V) { SetWidth(V + Width() - ClientWidth()); }
  void SetClientHeight(int32_t V) { SetHeight(V + Height() - ClientHeight()); }

  TAlign Align() const { return FAlign; }
  void SetAlign(TAlign Value);
  TAnchors Anchors() const { return FAnchors; }
  void SetAnchors(TAnchors Value);
  const TControlBorderSpacing& BorderSpacing() const { return FBorderSpacing; }
  void SetBorderSpacing(const TControlBorderSpacing& Value);
  const TSizeConstraints& Constraints() const { return FConstraints; }
  void SetConstraints(const TSizeConstraints& Value);

  bool Visible() const { return FVisible; }
  void SetVisible(bool Value);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Visible and every parent visible, up to a shown form.
  bool IsVisible() const;
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  // Enabled and every parent enabled (disabling a panel disables its children).
  bool IsEnabled() const;

  TColor Color() const { return FColor; }
  void SetColor(TColor Value) { DoSetColor(Value); }
  bool ParentColor() const { return FParentColor; }
  void SetParentColor(bool Value);
  const TFont& Font() const { return FFont; }
  void SetFont(const TFont& Value);
  bool ParentFont() const { return FParentFont; }
  void SetParentFont(bool Value);

  TCursor Cursor() const { return FCursor; }
  void SetCursor(TCursor Value);
  // The caption of buttons, labels and forms, the text of edits; a change runs TextChanged.
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& Value);
  std::string Hint;
  bool ShowHint = false;
  TControlStyle ControlStyle;

  // Asks for a repaint of the whole control / of a client rectangle; the paint comes later.
  void Invalidate();
  virtual void InvalidateRect(const TRect& Rect, bool Erase);
  TPoint ClientToScreen(TPoint P) const;
  TPoint ScreenToClient(TPoint P) const;
  // The client origin relative to the nearest windowed control that has a handle.
  TPoint ClientOriginInWindow() const;
  // Device pixels per logical pixel of the screen the control is on (1 without a window).
  virtual float GetCanvasScaleFactor() const;
  // Value × form PPI / 96, rounded.
  int32_t Scale96ToForm(int32_t Value) const;

  TNotifyEvent OnClick, OnDblClick, OnTripleClick, OnResize, OnMouseEnter, OnMouseLeave;
  TMouseEvent OnMouseDown, OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  TMouseWheelEvent OnMouseWheel;

  // Input, in this control's client coordinates. Shift carries ssDouble, ssTriple or ssQuad
  // for the second, third and fourth press of a multiple click.
  virtual void DispatchMouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  virtual void DispatchMouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  virtual void DispatchMouseMove(TShiftState Shift, int32_t X, int32_t Y);
  // WheelDelta in 120ths of a notch, positive away from the user (scroll up). True when used.
  virtual bool DispatchMouseWheel(TShiftState Shift, int32_t WheelDelta, int32_t X, int32_t Y);
  void DispatchMouseEnter();
  void DispatchMouseLeave();
  bool MouseInside() const { return FMouseInside; }

  // The mouse capture: while a control holds it, the pointer's moves and releases reach it
  // wherever the pointer is (outside the control and outside its window too), and the pointer
  // leaving it is reported only once the capture ends. A press of the left button takes it for a
  // control with csCaptureMouse and the release gives it back, so a drag that leaves the control
  // keeps its events; a control may also take or give it back itself. One control holds it at
  // a time; it goes when that control is hidden, disabled or freed, and when a modal window or
  // a popup menu opens.
  bool MouseCapture() const;
  void SetMouseCapture(bool Value);

  // Paints this window-less control on Canvas (already translated and clipped to it).
  virtual void PaintOn(TCanvas&) {}

  // The hint-show message: true when a hint shows for Info (filled in); no hints here.
  virtual bool CMHintShow(THintInfo&) { return false; }

  // Drag and drop. BeginDrag starts a drag from the press just made: at once (Immediate) or
  // once the pointer has moved more than Threshold pixels (negative: the manager's 5). Until
  // the release the manager gets this control's pointer moves and release instead of it.
  TDragMode DragMode = dmManual;
  TDragKind DragKind = dkDrag;
  void BeginDrag(bool Immediate, int32_t Threshold = -1);
  // Ends the drag this control runs: dropped where the pointer is (Drop), or cancelled.
  void EndDrag(bool Drop);
  // A drag started by this control is pending or running.
  bool Dragging() const;
  // The drag message entry: enter, leave and move answer whether the control accepts the
  // source at ScreenPos; find-target answers the control (as a number) that takes the drag.
  virtual int64_t DoDragMsg(TDragMessage Msg, TPoint ScreenPos, TDragObject* Source, TControl* Target, bool Docking);
  std::function<void(TComponent* Sender, TComponent* Source, int32_t X, int32_t Y, TDragState State, bool& Accept)>
      OnDragOver;
  std::function<void(TComponent* Sender, TComponent* Source, int32_t X, int32_t Y)> OnDragDrop;
  std::function<void(TComponent* Sender, TDragObject*& DragObject)> OnStartDrag;
  std::function<void(TComponent* Sender, TComponent* Target, int32_t X, int32_t Y)> OnEndDrag;
  // Drag steps (the drag manager runs them): OnStartDrag may hand a drag object; DragOver answers (through Accept) whether
  // Source may be dropped at the client point (Accept starts as OnDragOver being assigned);
  // DragDrop fires OnDragDrop; DoEndDrag (Target null when nothing took the drop) fires
  // OnEndDrag; DragCanceled runs when the drag is cancelled, before DoEndDrag.
  virtual void DoStartDrag(TDragObject*& DragObject);
  virtual void DragOver(TComponent* Source, int32_t X, int32_t Y, TDragState State, bool& Accept);
  virtual void DragDrop(TComponent* Source, int32_t X, int32_t Y);
  virtual void DoEndDrag(TComponent* Target, int32_t X, int32_t Y);
  virtual void DragCanceled() {}

  // The action the control runs when clicked; its caption, hint, enabled and visible state
  // reach the control (through the link CreateActionLink makes).
  TBasicAction* Action() const;
  void SetAction(TBasicAction* Value);
  TActionLink* ActionLink() const { return FActionLink.get(); }
  // Shown by a right click (released over the control); forgotten when freed.
  TPopupMenu* PopupMenu() const { return FPopupMenu; }
  void SetPopupMenu(TPopupMenu* Value);

 protected:
  // OnClick when set, else the action.
  virtual void Click();
  // The link that makes this control follow its action.
  virtual std::unique_ptr<TActionLink> CreateActionLink();
  virtual void TextChanged() {}
  void Notification(TComponent* AComponent, TOperation Operation) override;
  virtual void DblClick();
  virtual void TripleClick();
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  virtual void MouseMove(TShiftState Shift, int32_t X, int32_t Y);
  // OnMouseWheel first; true when it handled the wheel.
  virtual bool DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos);
  virtual void CMMouseEnter();
  virtual void CMMouseLeave();
  // After a size change and the children's layout.
  virtual void Resize();
  virtual void DoSetColor(TColor Value);
  virtual void CMParentColorChanged();
  virtual void CMParentFontChanged();
  // The font changed (set, or taken from the parent); the children that follow it hear next.
  virtual void FontChanged();
  virtual void VisibleChanged();
  // Whether the control is on screen (its own Visible and every parent's) may have changed: it
  // or a parent was shown or hidden, or it moved to another parent. Heard by the control and
  // every child that is itself visible.
  virtual void ShowingChanged() {}
  virtual void EnabledChanged();
  // The constraints were set (before the bounds are clamped to them).
  virtual void ConstraintsChanged() {}
  // Where the control stands when no layout moved it: keeps anchored distances current.
  void RememberAnchorDistances();

 private:
  friend class TWinControl;
  void NotifyShowingChanged();
  TWinControl* FParent = nullptr;
  TRect FBounds;
  TAlign FAlign = TAlign::alNone;
  TAnchors FAnchors{TAnchorKind::akLeft, TAnchorKind::akTop};
  TControlBorderSpacing FBorderSpacing;
  TSizeConstraints FConstraints;
  int32_t FRightDistance = 0, FBottomDistance = 0;  // to the parent's client edges
  bool FVisible = true;
  bool FEnabled = true;
  TColor FColor = clDefault;
  bool FParentColor = false;
  TFont FFont;
  bool FParentFont = true;
  TCursor FCursor = crDefault;
  std::string FCaption;
  std::unique_ptr<TActionLink> FActionLink;
  TPopupMenu* FPopupMenu = nullptr;
  bool FMouseInside = false;
  bool FLeavePending = false;  // the pointer left while the control held the capture
  bool FSingleClickPressed = false;  // a plain press is down: its release clicks
};

// The control holding the mouse capture, or null.
TControl* GetCaptureControl();
// Ends the mouse capture, whoever holds it.
void ReleaseCapture();

class TWinControl : public TControl {
 public:
  explicit TWinControl(TComponent* AOwner);
  ~TWinControl() override;

  int32_t ControlCount() const { return static_cast<int32_t>(FControls.size()); }
  TControl* Controls(int32_t Index) const { return FControls.at(static_cast<size_t>(Index)); }
  // The topmost visible child at a client point (window-less children only when WinOnly is
  // false), or null.
  TControl* ControlAtPos(TPoint P, bool AllowDisabled = false) const;

  // The native window: made on demand once the control sits in a form that has one.
  bool HandleAllocated() const { return FHandle != nullptr; }
  TWindowHandle* Handle() const { return FHandle.get(); }
  // Makes the handle (and the parents' first); raises without a back end or outside a form.
  void HandleNeeded();
  void RecreateWnd();
  virtual void DestroyHandle();

  bool TabStop = false;
  int32_t TabOrder = -1;
  bool CanFocus() const;
  bool Focused() const;
  void SetFocus();

  // Laying out the children: aligned ones take the edges in creation order (top, bottom,
  // left, right, then client), anchored ones keep their distances.
  void AlignControls();
  void DisableAlign() { ++FAlignLock; }
  void EnableAlign();

  TKeyEvent OnKeyDown, OnKeyUp;
  TUTF8KeyPressEvent OnUTF8KeyPress;
  TNotifyEvent OnEnter, OnExit;

  // Keys: the control's step first, then (unless consumed: Key 0, text empty) the form's key
  // preview. True when consumed.
  bool DispatchKeyDown(uint16_t& Key, TShiftState Shift);
  bool DispatchKeyUp(uint16_t& Key, TShiftState Shift);
  bool DispatchUTF8KeyPress(std::string& UTF8Key);
  // Mouse input on a windowed control is routed to a window-less child under the pointer (or
  // the one holding the capture since a press).
  void DispatchMouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void DispatchMouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void DispatchMouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  bool DispatchMouseWheel(TShiftState Shift, int32_t WheelDelta, int32_t X, int32_t Y) override;

  // Paints this control and its window-less children into Context, whose origin is this
  // control's client origin; Clip is the area to repaint in client coordinates.
  void PaintWindow(TGraphicsContext& Context, const TRect& Clip);
  // Paints the control and every child (windowed ones too) into a new bitmap of ClientWidth ×
  // ClientHeight × Scale device pixels; null for an empty control.
  std::unique_ptr<TGraphicsBitmap> PaintToBitmap(float Scale = 1.0f);
  // The rectangles asked to be repainted since the last paint (the union), in client
  // coordinates; empty when nothing waits.
  const TRect& InvalidArea() const { return FInvalidArea; }

  // Scroll bars along the right (vertical) and bottom (horizontal) edge. The core keeps what
  // each shows; a shown bar takes its thickness (the back end's ScrollBarSize) off the client
  // area, and showing or hiding one lays the children out and runs Resize. With
  // DisableNoScroll a bar whose page covers its range is shown greyed instead of usable.
  void SetScrollInfo(TScrollBarKind Bar, const TScrollInfo& Info, bool DisableNoScroll = false);
  const TScrollInfo& GetScrollInfo(TScrollBarKind Bar) const { return FScrollBars[Index(Bar)].Info; }
  void ShowScrollBar(TScrollBarKind Bar, bool Show);
  bool ScrollBarShown(TScrollBarKind Bar) const { return FScrollBars[Index(Bar)].Shown; }
  bool ScrollBarEnabled(TScrollBarKind Bar) const { return FScrollBars[Index(Bar)].Enabled; }
  int32_t ScrollBarSize() const;
  // The user moved a scroll bar (from the back end, or a test): scTrack records Pos as the
  // track position, then WMScroll runs.
  void DispatchScroll(TScrollBarKind Bar, TScrollCode Code, int32_t Pos);
  TRect ClientRect() const override;

  // Per-control timers keyed by Id: WMTimer(Id) runs every Ms milliseconds until KillTimer.
  // Setting an Id again restarts it.
  void SetTimer(uint32_t Id, uint32_t Ms);
  void KillTimer(uint32_t Id);

  void InvalidateRect(const TRect& Rect, bool Erase) override;
  float GetCanvasScaleFactor() const override;
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;

  // The focus moved into (Entered) or out of this control; called by its form.
  void FocusChanged(bool Entered);

  // The native widget the back end makes for this control.
  virtual TNativeKind NativeKind() const { return TNativeKind::nkContainer; }
  // Keys the control edits with itself (a text field's Delete, arrows, Ctrl+C): these are not
  // taken as the form's shortcuts.
  virtual bool WantsKey(uint16_t /*Key*/, TShiftState /*Shift*/) const { return false; }
  // Where typed text goes in, for the desktop's input method to place its windows beside it:
  // the caret's rectangle in client coordinates. False when the control shows no caret now.
  virtual bool ImeCaretRect(TRect& /*Caret*/) { return false; }
  // Called by the back end when the user changed a standard control: pressed it, edited its
  // text, toggled it, chose an item (a combo box entry, a page tab, a tool button by
  // position) or a value.
  virtual void NativeClicked() {}
  virtual void NativeTextChanged(const std::string&) {}
  virtual void NativeCheckedChanged(bool) {}
  virtual void NativeItemSelected(int32_t) {}
  virtual void NativeValueChanged(double) {}

 protected:
  // Pushes the control's state to a new native handle (after CreateWnd).
  virtual void InitializeWnd() {}
  virtual void KeyDown(uint16_t& Key, TShiftState Shift);
  virtual void KeyUp(uint16_t& Key, TShiftState Shift);
  virtual void UTF8KeyPress(std::string& UTF8Key);
  virtual void DoEnter();
  virtual void DoExit();
  virtual void WMTimer(uint32_t Id);
  // A scroll bar action; nothing here.
  virtual void WMScroll(TScrollBarKind /*Bar*/, TScrollCode /*Code*/, int32_t /*Pos*/) {}
  // Paints the control itself (its children come after); nothing here.
  virtual void PaintControl(TCanvas&) {}
  // Makes the native window; the default asks the back end.
  virtual void CreateWnd();
  virtual void InsertControl(TControl* AControl);
  virtual void RemoveControl(TControl* AControl);
  void VisibleChanged() override;
  void EnabledChanged() override;
  void DoSetColor(TColor Value) override;
  void FontChanged() override;
  TCanvas FCanvas;

 private:
  friend class TControl;
  void CreateChildHandles();
  void PaintChildren(TGraphicsContext& Context, const TRect& Clip, bool WindowedToo);
  void PaintAll(TGraphicsContext& Context, const TRect& Clip, bool WindowedToo);
  TControl* MouseTarget(TPoint P) const;

  std::vector<TControl*> FControls;  // z-order, bottom first; not owned
  std::unique_ptr<TWindowHandle> FHandle;
  int32_t FAlignLock = 0;
  bool FAligning = false;
  TRect FInvalidArea;
  TControl* FMouseCapture = nullptr;  // window-less child that got the press
  std::map<uint32_t, uint64_t> FTimers;  // Id -> the application's timer
  struct TScrollBarState {
    TScrollInfo Info;
    bool Shown = false, Enabled = true;
  };
  static size_t Index(TScrollBarKind Bar) { return static_cast<size_t>(Bar); }
  void PushScrollBar(TScrollBarKind Bar);
  TScrollBarState FScrollBars[2];
};

// A windowed control that paints itself on its Canvas (OnPaint unless Paint is overridden).
class TCustomControl : public TWinControl {
 public:
  explicit TCustomControl(TComponent* AOwner);
  TCanvas& Canvas() { return FCanvas; }
  TNotifyEvent OnPaint;

 protected:
  virtual void Paint();
  void PaintControl(TCanvas& Canvas) override;
};

// A control without a window: it paints on its parent's canvas, moved to its own origin and
// clipped to it, and gets its mouse input from the parent.
class TGraphicControl : public TControl {
 public:
  explicit TGraphicControl(TComponent* AOwner);
  // The canvas of the paint in progress (its parent's); Handle is 0 outside a paint.
  TCanvas& Canvas();
  TNotifyEvent OnPaint;
  void PaintOn(TCanvas& Canvas) override;

 protected:
  virtual void Paint();

 private:
  TCanvas* FPaintCanvas = nullptr;
  TCanvas FIdleCanvas;
};
