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

#include "platform/widgets/Widgets.Graphics.h"

class TWinControl;
class TApplication;

using TCursor = int16_t;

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
  virtual void BringToFront() {}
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
  // Double-click time (ms) and distance (pixels) of the desktop.
  virtual uint32_t DoubleClickTime() { return 400; }
  virtual int32_t DoubleClickDistance() { return 5; }
  // Whether windows really appear on a screen.
  virtual bool HasDisplay() = 0;
  // The report an unhandled exception gets when the program set no handler of its own.
  virtual void ShowErrorReport(std::string_view Title, std::string_view Message) = 0;
};
