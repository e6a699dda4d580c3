// TfmNotification: the alert popup. A small undecorated window at the top right of the primary
// monitor's work area, above other windows, shown without taking the focus: a coloured dot (red
// when a host loses packets, amber otherwise), the bold title "Host Status Change" and one line
// per kind of problem naming up to three hosts. It closes by itself after about five seconds, on
// a click, or when a newer alert replaces it. Main thread only.
#pragma once

#include <string>

#include "core/Core.AlertEngine.h"
#include "platform/widgets/Widgets.Forms.h"

class TLabel;
class TTimer;
class TNotificationDot;

// The dot's colours.
inline constexpr TColor NOTIFY_LOSS_COLOR = 0x2953E7;     // #E75329
inline constexpr TColor NOTIFY_LATENCY_COLOR = 0x1AC6FF;  // #FFC61A

// The message lines for Changes, in the order latency, loss, probe (translated).
std::string NotificationText(const TStatusChangeList& Changes);

class TfmNotification : public TForm {
 public:
  // Shows a popup for Changes in place of an open one; nothing for an empty list.
  static void ShowNotification(const TStatusChangeList& Changes);
  // The open popup, or null.
  static TfmNotification* Active();

  explicit TfmNotification(TComponent* AOwner);
  ~TfmNotification() override;

  TLabel& TitleLabel() const { return *FTitle; }
  TLabel& MessageLabel() const { return *FMessage; }
  TColor DotColor() const;
  void AnyClick();

 private:
  void CloseTimerTick();
  void PositionNearTopRight();

  TNotificationDot* FDot = nullptr;
  TLabel* FTitle = nullptr;
  TLabel* FMessage = nullptr;
  TTimer* FCloseTimer = nullptr;
  int32_t FTickCount = 0;
};
