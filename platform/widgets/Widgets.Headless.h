// THeadlessBackend: the widget layer without a display. Its clock stands still until a test
// advances it, its windows only record what they were told (bounds, visibility, the area asked
// to repaint, cursor, focus, what a standard control shows), the clipboard is a string, error
// reports are kept for the test to read, dialogs answer through the test's handlers and the
// system colours are GTK's default light theme. Input is given to the controls' Dispatch calls
// directly (and to their Native* calls for what a user does to a standard control); paints
// come from TWinControl::PaintToBitmap. Waiting blocks only for calls queued by other threads.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/widgets/Widgets.Backend.h"

class TPumpedDispatcher;

class THeadlessWindow : public TWindowHandle {
 public:
  void SetBounds(const TRect& B) override { Bounds = B; }
  void SetVisible(bool V) override { Visible = V; }
  void Invalidate(const TRect& R) override { Invalid = Invalid.Union(R); }
  void SetCursor(TCursor C) override { Cursor = C; }
  void SetFocus() override { ++FocusRequests; }
  void SetEnabled(bool E) override { Enabled = E; }
  void SetCaption(std::string_view C) override { Caption = C; }
  float ScaleFactor() override { return Scale; }
  TPoint ClientOrigin() override;
  void BringToFront() override { ++Raised; }
  void SetWindowState(TWindowState S) override { State = S; }
  void SetText(std::string_view T) override { Text = T; }
  void SetChecked(bool C) override { Checked = C; }
  void SetItems(const std::vector<std::string>& I) override { Items = I; }
  void SetItemIndex(int32_t I) override { ItemIndex = I; }
  void SetSpinRange(double Min, double Max, double Inc) override {
    SpinMin = Min;
    SpinMax = Max;
    SpinIncrement = Inc;
  }
  void SetValue(double V) override { Value = V; }
  void SetTextHint(std::string_view H) override { TextHint = H; }
  void SetPasswordChar(char C) override { PasswordChar = C; }
  void SelectText(int32_t Start, int32_t Length) override {
    SelStart = Start;
    SelLength = Length;
  }
  bool HasTextSelection() override { return SelLength != 0 && !Text.empty(); }
  void SetDefaultButton(bool D) override { DefaultButton = D; }
  void SetShowTabs(bool S) override { ShowTabs = S; }
  void SetToolItems(const std::vector<TNativeToolItem>& I) override {
    ToolItems = I;
    ++ToolItemPushes;
  }
  void SetScrollBar(TScrollBarKind Bar, bool V, const TScrollInfo& Info, bool E) override {
    TBar& B = Bars[static_cast<size_t>(Bar)];
    B.Visible = V;
    B.Info = Info;
    B.Enabled = E;
    ++B.Pushes;
  }
  void SetMenuBar(const TMenuItem* Root) override {
    MenuBar = Root;
    ++MenuBarBuilds;
  }
  void SetModal(bool M) override { Modal = M; }
  void SetTransientFor(TWindowHandle* P) override { TransientFor = static_cast<THeadlessWindow*>(P); }
  void SetSizeLimits(int32_t MinW, int32_t MinH, int32_t MaxW, int32_t MaxH) override {
    MinSize = {MinW, MinH};
    MaxSize = {MaxW, MaxH};
  }

  TWinControl* Control = nullptr;
  THeadlessWindow* ParentWindow = nullptr;
  TRect Bounds;
  bool Visible = false;
  bool Enabled = true;
  TRect Invalid;
  TCursor Cursor = 0;
  int FocusRequests = 0;
  int Raised = 0;
  TWindowState State = TWindowState::wsNormal;
  // A form's window: modal, the window it stays above, its size limits (0: none).
  bool Modal = false;
  THeadlessWindow* TransientFor = nullptr;
  TPoint MinSize, MaxSize;
  std::string Caption;
  float Scale = 1.0f;
  // What a standard control was told to show last.
  std::string Text, TextHint;
  bool Checked = false, DefaultButton = false, ShowTabs = true;
  std::vector<std::string> Items;
  int32_t ItemIndex = -1, SelStart = 0, SelLength = 0;
  double SpinMin = 0, SpinMax = 0, SpinIncrement = 0, Value = 0;
  char PasswordChar = 0;
  std::vector<TNativeToolItem> ToolItems;  // images point into the image list (may go stale)
  int ToolItemPushes = 0;
  const TMenuItem* MenuBar = nullptr;
  int MenuBarBuilds = 0;
  // The scroll bars as last pushed (index = TScrollBarKind).
  struct TBar {
    bool Visible = false, Enabled = true;
    TScrollInfo Info;
    int Pushes = 0;
  } Bars[2];
};

class THeadlessBackend : public TWidgetBackend {
 public:
  THeadlessBackend() = default;

  void Start(TApplication& App) override;
  std::unique_ptr<TWindowHandle> CreateHandle(TWinControl& Control, TWindowHandle* ParentHandle) override;
  uint64_t NowMs() override { return FNow; }
  void WakeUp() override;
  void WaitForEvents(uint32_t TimeoutMs) override;
  std::string ClipboardText() override { return FClipboard; }
  void SetClipboardText(std::string_view Text) override { FClipboard = Text; }
  int32_t ScreenPixelsPerInch() override { return PixelsPerInch; }
  void SetScreenCursor(TCursor Cursor) override { ScreenCursor = Cursor; }
  TPoint CursorPos() override { return Pointer; }
  TShiftState HeldKeys() override { return Held; }
  void Beep() override { ++Beeps; }
  bool HasDisplay() override { return false; }
  TRect WorkArea(TPoint) override { return ScreenWorkArea; }
  void DesktopFont(std::string& Family, double& PixelHeight) override {
    Family = FontFamily;
    PixelHeight = FontPixelHeight;
  }
  void ShowErrorReport(std::string_view Title, std::string_view Message) override;
  void MenuItemChanged(const TMenuItem&) override { ++MenuItemChanges; }
  void PopupMenu(const TMenuItem& Root, TPoint ScreenPos) override {
    LastPopup = &Root;
    LastPopupAt = ScreenPos;
  }
  // Dialogs answer through the test's handlers; without one a file or colour dialog is cancelled
  // and a message dialog answers its cancel result.
  bool RunFileDialog(TFileDialogRequest& Request) override {
    return FileDialogHandler ? FileDialogHandler(Request) : false;
  }
  int32_t RunMessageDialog(const TMessageDialogRequest& Request) override {
    return MessageDialogHandler ? MessageDialogHandler(Request) : Request.CancelResult;
  }
  bool RunColorDialog(const std::string& Title, TColor& Color) override {
    return ColorDialogHandler ? ColorDialogHandler(Title, Color) : false;
  }

  // Moves the clock on (the timers that fall due run at the next pump).
  void Advance(uint64_t Ms) { FNow += Ms; }
  // The window of a control, or null while it has none.
  static THeadlessWindow* WindowOf(const TWinControl& Control);

  int32_t PixelsPerInch = 96;
  TRect ScreenWorkArea{0, 0, 1280, 800};
  std::string FontFamily = "DejaVu Sans";
  double FontPixelHeight = 13;
  TCursor ScreenCursor = 0;
  TPoint Pointer;
  TShiftState Held;  // the keys and buttons HeldKeys reports
  int Beeps = 0;
  std::vector<std::string> ErrorReports;  // "title: message"
  std::atomic<int> Wakes{0};
  int MenuItemChanges = 0;
  const TMenuItem* LastPopup = nullptr;
  TPoint LastPopupAt;
  std::function<bool(TFileDialogRequest&)> FileDialogHandler;
  std::function<int32_t(const TMessageDialogRequest&)> MessageDialogHandler;
  std::function<bool(const std::string& Title, TColor& Color)> ColorDialogHandler;

 private:
  TApplication* FApp = nullptr;
  uint64_t FNow = 1000;
  std::string FClipboard;
};
