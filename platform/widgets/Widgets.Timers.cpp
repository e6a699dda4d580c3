/*
 * Setters and destructor funnel into Restart, which removes the old application timer before
 * deciding whether the current state earns a new one.
 */
#include "platform/widgets/Widgets.Timers.h"

#include "platform/widgets/Widgets.Forms.h"

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) {}

TTimer::~TTimer() {
  // Cleared first, so Restart removes the timer whose callback holds this and adds none.
  FEnabled = false;
  Restart();
}

void TTimer::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  Restart();
}

void TTimer::SetInterval(uint32_t Value) {
  if (Value == FInterval) return;
  FInterval = Value;
  Restart();
}

void TTimer::SetOnTimer(TNotifyEvent Value) {
  FOnTimer = std::move(Value);
  Restart();
}

void TTimer::Restart() {
  if (FTimerId != 0 && Application != nullptr) Application->RemoveTimer(FTimerId);
  FTimerId = 0;
  if (!FEnabled || FInterval == 0 || !FOnTimer || Application == nullptr) return;
  FTimerId = Application->AddTimer(FInterval, [this] {
    if (FOnTimer) FOnTimer(this);
  });
}
