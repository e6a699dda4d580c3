/*
 * Keeps a whole number in the control and mirrors it to a native spin field once one exists.
 * Changes from code and from the user both end in SetValue, which clamps, stores, pushes and then
 * fires OnChange.
 */
#include "platform/widgets/Widgets.Spin.h"

#include <algorithm>
#include <cmath>

TSpinEdit::TSpinEdit(TComponent* AOwner) : TStdControl(AOwner) {
  TabStop = true;
  SetBounds(0, 0, 100, 28);
}

// MinValue at or above MaxValue means no limit: with 0 and 0, 500 stays 500. The test also keeps
// std::clamp from getting crossed bounds, which is undefined.
int32_t TSpinEdit::Clamp(int32_t V) const { return FMinValue < FMaxValue ? std::clamp(V, FMinValue, FMaxValue) : V; }

void TSpinEdit::PushRange() {
  if (!HandleAllocated()) return;
  // Without a usable range the native control may take any value.
  if (FMinValue < FMaxValue)
    Handle()->SetSpinRange(FMinValue, FMaxValue, FIncrement);
  else
    Handle()->SetSpinRange(INT32_MIN, INT32_MAX, FIncrement);
}

void TSpinEdit::SetMinValue(int32_t Value) {
  if (Value == FMinValue) return;
  FMinValue = Value;
  PushRange();
  // Pulls the value into the new range: 5 under a new minimum of 10 becomes 10 and fires OnChange.
  SetValue(FValue);
}

void TSpinEdit::SetMaxValue(int32_t Value) {
  if (Value == FMaxValue) return;
  FMaxValue = Value;
  PushRange();
  SetValue(FValue);
}

void TSpinEdit::SetIncrement(int32_t Value) {
  if (Value == FIncrement || Value <= 0) return;
  FIncrement = Value;
  PushRange();
}

void TSpinEdit::SetValue(int32_t Value) {
  Value = Clamp(Value);
  if (Value == FValue) {
    // The native field may show an out-of-range text that was clamped back to this value.
    if (HandleAllocated()) Handle()->SetValue(FValue);
    return;
  }
  FValue = Value;
  if (HandleAllocated()) Handle()->SetValue(FValue);
  if (OnChange) OnChange(this);
}

void TSpinEdit::NativeValueChanged(double Value) {
  if (!std::isfinite(Value)) return;
  // Clamped while still a double, because casting one outside int32_t is undefined: 3e9 becomes
  // 2147483647 here, then SetValue applies the range.
  SetValue(static_cast<int32_t>(std::clamp(std::nearbyint(Value), double{INT32_MIN}, double{INT32_MAX})));
}

void TSpinEdit::InitializeWnd() {
  PushRange();
  Handle()->SetValue(FValue);
  Handle()->SetTextFont(Font());
}

bool TSpinEdit::WantsKey(uint16_t Key, TShiftState Shift) const {
  using enum TShiftStateEnum;
  if (Shift.Contains(ssAlt) || Shift.Contains(ssCtrl)) return false;
  return Key == VK_UP || Key == VK_DOWN || Key == VK_PRIOR || Key == VK_NEXT || Key == VK_BACK || Key == VK_DELETE ||
         Key == VK_LEFT || Key == VK_RIGHT || Key == VK_HOME || Key == VK_END || (Key >= VK_0 && Key <= VK_9) ||
         (Key >= VK_NUMPAD0 && Key <= VK_NUMPAD9) || Key == VK_OEM_MINUS || Key == VK_SUBTRACT;
}
