/*
 * Turns host snapshots into alerts and carries out the actions chosen for them. Check passes the
 * hosts that have data to the engine, which fills in the changes and answers which actions are
 * due; RunActions then plays the sound, shows the popup, starts the program and sends the mail.
 * Failures of the last two are gathered in a shared TDelivery, because a mail may end long after
 * RunActions has returned. Each alert takes a new number there, by which a late mail result is
 * recognised as outdated.
 */
#include "app/GUI.AlertActions.h"

#include <memory>
#include <unordered_set>

#include "app/GUI.EmailSettings.h"
#include "app/GUI.ExecSettings.h"
#include "app/GUI.Notification.h"
#include "app/GUI.SoundSettings.h"
#include "base/Base.Ascii.h"
#include "base/Base.DateTime.h"
#include "base/Base.Format.h"
#include "core/Common.Lang.h"
#include "core/Core.HostCheck.h"
#include "core/Core.Settings.h"
#include "core/OSUtil.h"

// The sound path is returned separately from the settings; a path that is not empty is what
// switches the sound on. Whether the file can be played is checked only when an alert fires.
TAlertConfig ReadAlertSettings(std::string& SoundFile) {
  TSettingsManager& S = Settings();
  TAlertConfig C;
  C.Notify = S.GetBoolean("ALERT_DESKTOP", true);
  SoundFile = S.GetString("ALERT_SOUND_FILE", "");
  C.Sound = !SoundFile.empty();
  // Mail and program each need both their switch and a complete setup, so a switch left on without
  // one causes no action.
  C.Email = S.GetBoolean("ALERT_EMAIL", false) && EmailConfigured();
  C.Exec = S.GetBoolean("ALERT_EXEC", false) && ExecConfigured();
  C.LatencyEnabled = S.GetBoolean("ALERT_LAT_ENABLED", false);
  C.LatencyMs = S.GetInteger("ALERT_LAT_MS", 200);
  C.LatencyPercent = S.GetInteger("ALERT_LAT_PCT", 50);
  C.LatencyWindowSec = S.GetInteger("ALERT_LAT_SECS", 60);
  C.LossEnabled = S.GetBoolean("ALERT_LOSS_ENABLED", false);
  C.LossPercent = S.GetInteger("ALERT_LOSS_PCT", 10);
  C.LossWindowSec = S.GetInteger("ALERT_LOSS_SECS", 60);
  C.CheckEnabled = S.GetBoolean("ALERT_CHECK_ENABLED", false);
  C.CooldownMinutes = S.GetInteger("ALERT_COOLDOWN_MINS", 15);
  // Whole division drops the rest: a limited interval of 2500 becomes 2 seconds.
  C.PingIntervalSec = LimitPingInterval(S.GetInteger("PING_INTERVAL", 1000)) / 1000;
  return C;
}

// Keeps the first spelling and the order of appearance: "Web1", "db", "WEB1" gives "Web1", "db".
// Only ASCII letters are folded.
std::vector<std::string> DistinctAlertHosts(const TStatusChangeList& Changes) {
  // A set of folded names keeps this linear: every host of a large list may change at once.
  std::unordered_set<std::string> Seen;
  std::vector<std::string> Out;
  for (const TStatusChangeInfo& C : Changes) {
    std::string Key = C.HostName;
    for (char& Ch : Key) Ch = AsciiToLower(Ch);
    if (Seen.insert(std::move(Key)).second) Out.push_back(C.HostName);
  }
  return Out;
}

// Gives the program one word for the whole alert: two losses give "loss", a loss and a failed
// probe give "mixed".
std::string AlertKindText(const TStatusChangeList& Changes) {
  if (Changes.empty()) return {};
  const TStatusChangeKind First = Changes.front().Kind;
  for (const TStatusChangeInfo& C : Changes)
    if (C.Kind != First) return "mixed";
  switch (First) {
    case TStatusChangeKind::sckHighLatency:
      return "latency";
    case TStatusChangeKind::sckPacketLoss:
      return "loss";
    case TStatusChangeKind::sckCheckFailed:
      return "check";
  }
  return {};
}

// Writes a line per change, not per host, so a host with high latency and packet loss appears
// twice.
std::string AlertEmailBody(const TStatusChangeList& Changes) {
  std::string Body;
  for (const TStatusChangeInfo& C : Changes) {
    std::string What;
    switch (C.Kind) {
      case TStatusChangeKind::sckHighLatency:
        What = T("High latency");
        break;
      case TStatusChangeKind::sckPacketLoss:
        What = T("Packet loss");
        break;
      case TStatusChangeKind::sckCheckFailed:
        What = C.Detail.empty() ? T("Probe failed") : C.Detail;
        break;
    }
    Body += C.HostName + " - " + What + "\n";
  }
  return Body;
}

void TAlertRunner::Check(const THostSnapshotList& Snapshots) {
  ReadConfig();
  FHosts.clear();
  FHosts.reserve(Snapshots.size());
  for (const auto& S : Snapshots) {
    // Such a host is also left out of FHosts, so the engine does not evaluate it in this pass.
    if (S->Paused || S->Status == THostStatus::hsUnknown) {
      // It starts from a clean state when it is resumed or gets data.
      FEngine.RemoveHost(S->Id);
      continue;
    }
    TAlertHost& H = FHosts.emplace_back();
    H.HostId = S->Id;
    H.DisplayText = S->GetDisplayText();
    H.Latencies = S->Latencies;
    H.Times = S->Times;
    H.Serial = S->ResultSerial;
    H.CheckAlerting = S->CheckSummary.AnyAlerting;
    if (H.CheckAlerting) H.CheckDetail = FormatCheckSummary(S->CheckSummary);
  }
  const TAlertActions Actions = FEngine.Evaluate(FHosts, FConfig, Clock(), FChanges);
  RunActions(Actions, FChanges);
}

void TAlertRunner::RunActions(const TAlertActions& Actions, const TStatusChangeList& Changes) {
  if (Changes.empty()) return;
  TDelivery& Delivery = *FDelivery;
  // Counts only alerts that have changes, since empty ones returned above.
  const uint64_t Alert = ++Delivery.Alert;
  Delivery.ProgramFailure.clear();
  if (Actions.Sound && IsUsableSoundFile(FSoundFile)) GOSUtil().PlaySound(FSoundFile);
  if (Actions.Notify) TfmNotification::ShowNotification(Changes);
  // The program and the mail name the hosts; the popup and the sound do not.
  if (!Actions.Exec && !Actions.Email) {
    // No failure can arise from this alert, so the message of an earlier one is taken away.
    Delivery.Failure.clear();
    return;
  }
  const std::vector<std::string> Hosts = DistinctAlertHosts(Changes);
  std::string HostsText;
  for (const std::string& H : Hosts) HostsText += (HostsText.empty() ? "" : ", ") + H;
  // Counts distinct hosts: three changes on two hosts are announced as 2 hosts.
  const int32_t Count = static_cast<int32_t>(Hosts.size());
  if (Actions.Exec) {
    TSettingsManager& S = Settings();
    std::string Error;
    if (!RunAlertProgram(S.GetString("EXEC_PROGRAM", ""), S.GetString("EXEC_ARGS", ""), HostsText,
                         AlertKindText(Changes), Count, Error))
      Delivery.ProgramFailure = Format(T("Alert program not started: %s"), {Error});
  }
  bool Mailing = false;
  if (Actions.Email) {
    std::string Recipients;
    const TEmailSettings Mail = LoadEmailSettings(Recipients);
    // If the mail cannot be delivered as set up, Mailing stays false and the outcome is settled at
    // the end of this method.
    if (EmailDeliverable(Mail, Recipients)) {
      auto Message = std::make_unique<TEmailMessage>();
      Message->Text = AlertEmailBody(Changes);
      Message->Subject = Lang().PluralFmt("Hostwatch: %d host", "Hostwatch: %d hosts", Count);
      Message->Recipients = Recipients;
      // The outcome comes on the main thread once the mail thread ends, perhaps after a later
      // alert (which then speaks for itself) or after this runner is gone.
      const std::weak_ptr<TDelivery> Shared = FDelivery;
      EmailSender().SendAsync(
          Mail, std::move(Message),
          [Shared, Alert](bool Success, const std::string& ErrorText, void*) {
            const std::shared_ptr<TDelivery> D = Shared.lock();
            // If alert 5 began while the mail of alert 4 was under way, the numbers differ and the
            // result of 4 is dropped.
            if (D == nullptr || D->Alert != Alert) return;
            // Starts from the program's failure, so two failures are joined by "; ", and a sent
            // mail with no program failure clears the line.
            D->Failure = D->ProgramFailure;
            if (!Success) {
              if (!D->Failure.empty()) D->Failure += "; ";
              D->Failure += Format(T("Alert email not sent: %s"), {ErrorText});
            }
          },
          nullptr);
      Mailing = true;
    }
  }
  // Without a mail under way this alert's outcome is known now; with one, a failed program shows
  // at once and a clean alert clears the line only when the mail has gone.
  if (!Mailing || !Delivery.ProgramFailure.empty()) Delivery.Failure = Delivery.ProgramFailure;
}

// Calls the popup directly, past the engine and RunActions: no sound, program or mail is started,
// and the failure line stays as it is.
void TAlertRunner::ShowTestNotification() {
  const TStatusChangeList Changes{{"server1.example.com", TStatusChangeKind::sckHighLatency, ""},
                                  {"server2.example.com", TStatusChangeKind::sckPacketLoss, ""},
                                  {"server3.example.com", TStatusChangeKind::sckHighLatency, ""}};
  TfmNotification::ShowNotification(Changes);
}
