// TfmNotification: the alert popup. A small undecorated window at the top right of the primary
// monitor's work area, above other windows, shown without taking the focus: a coloured dot (red
// when a host loses packets, amber otherwise), the bold title "Host Status Change" and one line
// per kind of problem naming up to three hosts. It closes by itself after about five seconds, on
// a click, or when a newer alert replaces it. Main thread only.
#pragma once

#include <string>
#include <string_view>

#include "core/Core.AlertEngine.h"
#include "platform/widgets/Widgets.Forms.h"

class TLabel;
class TTimer;
class TNotificationDot;

// The dot's colours.
inline constexpr TColor NOTIFY_LOSS_COLOR = 0x2953E7;     // #E75329
inline constexpr TColor NOTIFY_LATENCY_COLOR = 0x1AC6FF;  // #FFC61A

// Host names and probe details longer than this many characters are cut (with "…") before they
// reach the popup: a stored name may be kilobytes long, and measuring it would stall the window.
inline constexpr size_t NOTIFY_MAX_NAME_CHARS = 64;

// The message lines for Changes, in the order latency, loss, probe (translated), naming up to
// MaxNames hosts per kind and counting the rest as "... and N more".
std::string NotificationText(const TStatusChangeList& Changes, int32_t MaxNames = 3);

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

 protected:
  // The popup fills itself with the scheme's background: a form leaves its area to the desktop.
  void PaintControl(TCanvas& Canvas) override;

 private:
  void CloseTimerTick();
  // Sets the message and the height to it: the whole text with its margin below, within the
  // screen's work area; when it would not fit, fewer hosts are named per line.
  void FitMessage(const TStatusChangeList& Changes);
  void PositionNearTopRight();

  TNotificationDot* FDot = nullptr;
  TLabel* FTitle = nullptr;
  TLabel* FMessage = nullptr;
  TTimer* FCloseTimer = nullptr;
  int32_t FTickCount = 0;
};
