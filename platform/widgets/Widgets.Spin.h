// TSpinEdit: a whole number between MinValue and MaxValue, typed or stepped by Increment with
// the arrows (GtkSpinButton under GTK). Value always lies inside the range (when MinValue <
// MaxValue): setting it, or a new range, clamps it. OnChange fires for every change of Value,
// set in code or by the user. Main thread only.
#pragma once

#include <cstdint>

#include "platform/widgets/Widgets.StdCtrls.h"

class TSpinEdit : public TStdControl {
 public:
  explicit TSpinEdit(TComponent* AOwner);
  int32_t MinValue() const { return FMinValue; }
  void SetMinValue(int32_t Value);
  int32_t MaxValue() const { return FMaxValue; }
  void SetMaxValue(int32_t Value);
  int32_t Increment() const { return FIncrement; }
  void SetIncrement(int32_t Value);
  int32_t Value() const { return FValue; }
  void SetValue(int32_t Value);
  TNotifyEvent OnChange;

  void NativeValueChanged(double Value) override;

 protected:
  TNativeKind NativeKind() const override { return TNativeKind::nkSpinEdit; }
  void InitializeWnd() override;
  bool WantsKey(uint16_t Key, TShiftState Shift) const override;

 private:
  int32_t Clamp(int32_t V) const;
  void PushRange();
  int32_t FMinValue = 0, FMaxValue = 100, FIncrement = 1, FValue = 0;
};
