/*
 * Implements the window calls on top of TWinControl. Timers and invalidation are forwarded to the
 * control, and a null control is refused with 0 or false. Scrolling becomes a repaint, and the
 * calls at the end just return fixed answers.
 */
#include "arborline/Arborline.Platform.h"

#include <ctime>

#include "platform/widgets/Widgets.Controls.h"

uint32_t timeGetTime() {
  timespec T{};
  clock_gettime(CLOCK_MONOTONIC, &T);
  // Computed in 64 bits and cut afterwards, so the tick wraps to 0 after about 49.7 days. Subtract
  // two ticks as uint32_t to get the right distance across a wrap.
  const uint64_t Ms = static_cast<uint64_t>(T.tv_sec) * 1000u + static_cast<uint64_t>(T.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(Ms);
}

uint64_t SetTimer(TWinControl* Wnd, uint32_t IDEvent, uint32_t Elapse, void* /*TimerFunc*/) {
  if (Wnd == nullptr) return 0;
  Wnd->SetTimer(IDEvent, Elapse);
  return IDEvent;
}

bool KillTimer(TWinControl* Wnd, uint32_t IDEvent) {
  if (Wnd == nullptr) return false;
  Wnd->KillTimer(IDEvent);
  return true;
}

bool RedrawWindow(TWinControl* Wnd, const TRect* UpdateRect, uint32_t Flags) {
  if (Wnd == nullptr) return false;
  // RDW_ERASE is the one flag looked at; the others have no effect.
  Wnd->InvalidateRect(UpdateRect != nullptr ? *UpdateRect : Wnd->ClientRect(), (Flags & RDW_ERASE) != 0);
  return true;
}

bool UpdateWindow(TWinControl* /*Wnd*/) { return false; }

bool ScrollWindow(TWinControl* Wnd, int32_t /*DX*/, int32_t /*DY*/, const TRect* Rect, const TRect* ClipRect) {
  if (Wnd == nullptr) return false;
  TRect R = Rect != nullptr ? *Rect : Wnd->ClientRect();
  // Limits the repaint to the part of the scrolled area inside ClipRect.
  if (ClipRect != nullptr) R = R.Intersect(*ClipRect);
  Wnd->InvalidateRect(R, false);
  return true;
}

int32_t MapWindowPoints(TWinControl* FromWnd, TWinControl* ToWnd, TPoint* Points, uint32_t Count) {
  const TPoint From = FromWnd != nullptr ? FromWnd->ClientToScreen(TPoint{0, 0}) : TPoint{0, 0};
  const TPoint To = ToWnd != nullptr ? ToWnd->ClientToScreen(TPoint{0, 0}) : TPoint{0, 0};
  // The shift is the distance between the two client origins on screen: from (100, 50) to (30, 20)
  // each point moves by (70, 30).
  const int32_t DX = From.X - To.X, DY = From.Y - To.Y;
  for (uint32_t I = 0; Points != nullptr && I < Count; ++I) {
    Points[I].X += DX;
    Points[I].Y += DY;
  }
  // The mask keeps a negative DX out of the high half: DX -1 and DY 2 give 0x0002FFFF. The shift
  // is computed even when Points is null.
  return static_cast<int32_t>((static_cast<uint32_t>(DX) & 0xFFFFu) | (static_cast<uint32_t>(DY) << 16));
}

bool ScrollDC() { return false; }
bool SubtractRect(TRect&, const TRect&, const TRect&) { return false; }
bool GetKeyboardState(uint8_t*) { return false; }
uint64_t GetKeyboardLayout(uint32_t) { return 0; }
int32_t ToAscii(uint32_t, uint32_t, const uint8_t*, uint16_t*, uint32_t) { return 0; }
uint32_t GetACP() { return 0; }
int32_t GetLocaleInfo(uint32_t, uint32_t, char*, int32_t) { return 0; }
int32_t MultiByteToWideChar(uint32_t, uint32_t, const char*, int32_t, char16_t*, int32_t) { return 0; }
double WindowScaleFactor(TWinControl*, double Default) { return Default; }
