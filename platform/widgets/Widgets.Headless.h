// THeadlessBackend: the widget layer without a display. Its clock stands still until a test
// advances it, its windows only record what they were told (bounds, visibility, the area asked
// to repaint, cursor, focus), the clipboard is a string and error reports are kept for the
// test to read. Input is given to the controls' Dispatch calls directly; paints come from
// TWinControl::PaintToBitmap. Waiting blocks only for calls queued by other threads.
#pragma once

#include <atomic>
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

  TWinControl* Control = nullptr;
  THeadlessWindow* ParentWindow = nullptr;
  TRect Bounds;
  bool Visible = false;
  bool Enabled = true;
  TRect Invalid;
  TCursor Cursor = 0;
  int FocusRequests = 0;
  int Raised = 0;
  std::string Caption;
  float Scale = 1.0f;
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
  bool HasDisplay() override { return false; }
  void ShowErrorReport(std::string_view Title, std::string_view Message) override;

  // Moves the clock on (the timers that fall due run at the next pump).
  void Advance(uint64_t Ms) { FNow += Ms; }
  // The window of a control, or null while it has none.
  static THeadlessWindow* WindowOf(const TWinControl& Control);

  int32_t PixelsPerInch = 96;
  TCursor ScreenCursor = 0;
  TPoint Pointer;
  std::vector<std::string> ErrorReports;  // "title: message"
  std::atomic<int> Wakes{0};

 private:
  TApplication* FApp = nullptr;
  uint64_t FNow = 1000;
  std::string FClipboard;
};
