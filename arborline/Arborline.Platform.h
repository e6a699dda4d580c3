// Classic window-system calls the tree is written against, mapped onto the widget layer or made
// inert where Linux has no equivalent the tree needs. Window handles are the tree's windowed
// control (null stands for the screen). Main thread only.
#pragma once

#include <cstdint>

#include "base/Base.Rect.h"

class TWinControl;

// Flags of RedrawWindow.
inline constexpr uint32_t RDW_INVALIDATE = 0x1, RDW_ERASE = 0x4, RDW_VALIDATE = 0x8, RDW_NOINTERNALPAINT = 0x10,
                          RDW_NOERASE = 0x20, RDW_NOCHILDREN = 0x40, RDW_UPDATENOW = 0x100, RDW_FRAME = 0x400;

// The monotonic millisecond tick, truncated to 32 bits.
uint32_t timeGetTime();
// Starts (or restarts) window timer IDEvent of Wnd; its ticks reach the control's WMTimer.
// The callback is not used. Answers IDEvent, or 0 without a window.
uint64_t SetTimer(TWinControl* Wnd, uint32_t IDEvent, uint32_t Elapse, void* TimerFunc);
bool KillTimer(TWinControl* Wnd, uint32_t IDEvent);
// Invalidates UpdateRect (the whole client area when null); erases only with RDW_ERASE. The
// region argument of the classic call is not taken.
bool RedrawWindow(TWinControl* Wnd, const TRect* UpdateRect, uint32_t Flags);
// No synchronous repaint: the normal paint cycle repaints. Answers false.
bool UpdateWindow(TWinControl* Wnd);
// Repaints the scrolled area (the widget layer repaints instead of moving pixels).
bool ScrollWindow(TWinControl* Wnd, int32_t DX, int32_t DY, const TRect* Rect, const TRect* ClipRect);
// Moves Count points from FromWnd's client coordinates into ToWnd's; answers dx in the low 16
// bits and dy in the high 16 bits.
int32_t MapWindowPoints(TWinControl* FromWnd, TWinControl* ToWnd, TPoint* Points, uint32_t Count);
// Inert: each answers false or 0 and leaves its buffers unchanged.
bool ScrollDC();
bool SubtractRect(TRect& Dest, const TRect& Src1, const TRect& Src2);
bool GetKeyboardState(uint8_t* KeyState);
uint64_t GetKeyboardLayout(uint32_t ThreadId);
int32_t ToAscii(uint32_t VirtualKey, uint32_t ScanCode, const uint8_t* KeyState, uint16_t* Buffer, uint32_t Flags);
uint32_t GetACP();
int32_t GetLocaleInfo(uint32_t Locale, uint32_t InfoType, char* Buffer, int32_t Size);
int32_t MultiByteToWideChar(uint32_t CodePage, uint32_t Flags, const char* Source, int32_t SourceLength,
                            char16_t* Dest, int32_t DestLength);
// Default: the window's scale is taken from the control itself by the caller.
double WindowScaleFactor(TWinControl* Wnd, double Default);
