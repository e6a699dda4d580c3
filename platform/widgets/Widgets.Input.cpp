/*
 * Turns raw presses into click numbers and fractional wheel motion into whole deltas, each class
 * carrying its state from one event to the next.
 */
#include "platform/widgets/Widgets.Input.h"

#include <cmath>
#include <cstdlib>

int TClickCounter::Press(TMouseButton Button, int32_t ScreenX, int32_t ScreenY, uint64_t TimeMs,
                         uint32_t DoubleClickMs, int32_t DistancePx) {
  // The time order is tested before subtracting, because the unsigned difference would wrap for an
  // earlier time.
  const bool Continues = FCount > 0 && FCount < 4 && Button == FButton && TimeMs >= FTime &&
                         TimeMs - FTime <= DoubleClickMs && std::abs(ScreenX - FX) <= DistancePx &&
                         std::abs(ScreenY - FY) <= DistancePx;
  FCount = Continues ? FCount + 1 : 1;
  FButton = Button;
  FX = ScreenX;
  FY = ScreenY;
  FTime = TimeMs;
  return FCount;
}

TShiftState TClickCounter::ClickShift(int Count) {
  switch (Count) {
    case 2: return TShiftState{TShiftStateEnum::ssDouble};
    case 3: return TShiftState{TShiftStateEnum::ssTriple};
    case 4: return TShiftState{TShiftStateEnum::ssQuad};
    default: return TShiftState{};
  }
}

int32_t TWheelAccumulator::Add(double Steps) {
  if (!std::isfinite(Steps)) return 0;
  // A change of direction drops what was gathered the other way.
  const double Delta = -Steps * WHEEL_DELTA;
  if ((Delta > 0 && FRest < 0) || (Delta < 0 && FRest > 0)) FRest = 0;
  FRest += Delta;
  // Truncation keeps the fraction for later: three steps of 0.004 gather -1.44, so the third
  // returns -1 and leaves -0.44.
  const double Whole = std::trunc(FRest);
  if (Whole == 0) return 0;
  // Keeps the cast within int32_t; motion beyond the cap is dropped.
  const double Capped = std::fmax(std::fmin(Whole, 1e6), -1e6);
  FRest -= Whole;
  return static_cast<int32_t>(Capped);
}
