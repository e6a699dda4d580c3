// TTimer: OnTimer every Interval milliseconds on the main thread, from the application's loop
// (modal loops included). It runs while Enabled, Interval > 0 and OnTimer is set; any change of
// these restarts the period, so switching Enabled off and on starts a fresh interval. An
// exception of OnTimer goes to the application's handler and the timer keeps running.
#pragma once

#include <cstdint>

#include "platform/widgets/Widgets.Controls.h"

class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* AOwner);
  ~TTimer() override;

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  uint32_t Interval() const { return FInterval; }
  void SetInterval(uint32_t Value);
  const TNotifyEvent& OnTimer() const { return FOnTimer; }
  void SetOnTimer(TNotifyEvent Value);

 private:
  void Restart();
  bool FEnabled = true;
  uint32_t FInterval = 1000;
  TNotifyEvent FOnTimer;
  uint64_t FTimerId = 0;  // the application's timer, 0 while not running
};
