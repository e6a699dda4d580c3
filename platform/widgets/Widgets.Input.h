// Input helpers shared by the back ends, free of any window system so that tests reach them:
// counting multiple clicks and turning wheel motion into 120ths of a notch.
#pragma once

#include <cstdint>

#include "platform/widgets/Widgets.Controls.h"

// Counts the presses of a multiple click: a press of the same button within the double-click
// time and distance of the previous one continues the series (up to four, then it starts again).
class TClickCounter {
 public:
  // The click number of this press (1 to 4).
  int Press(TMouseButton Button, int32_t ScreenX, int32_t ScreenY, uint64_t TimeMs, uint32_t DoubleClickMs,
            int32_t DistancePx);
  void Reset() { FCount = 0; }
  // ssDouble, ssTriple or ssQuad for click numbers 2, 3 and 4; empty for 1.
  static TShiftState ClickShift(int Count);

 private:
  int FCount = 0;
  TMouseButton FButton = TMouseButton::mbLeft;
  int32_t FX = 0, FY = 0;
  uint64_t FTime = 0;
};

// Smooth (touchpad) scrolling reports fractions of a notch; they add up here and come out as
// whole 120ths, the rest kept for the next event. A discrete notch is exactly 120.
class TWheelAccumulator {
 public:
  // Steps is the motion in notches, positive towards the user (down or right), as the window
  // system reports it; the result is the wheel delta to deliver (positive away from the user),
  // 0 while less than one 120th has gathered.
  int32_t Add(double Steps);
  void Reset() { FRest = 0; }

 private:
  double FRest = 0;  // in 120ths, positive away from the user
};
