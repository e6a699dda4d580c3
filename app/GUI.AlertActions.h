// The alert actions the main window runs once per refresh tick: the alert settings read from the
// settings store, the hosts handed to the alert engine, and, when the engine calls for an alert,
// the sound, the popup, the alert program and the alert e-mail, in that order. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Base.DateTime.h"
#include "core/Core.AlertEngine.h"
#include "core/Core.Snapshot.h"

// The alert settings and, in SoundFile, the alert sound file.
TAlertConfig ReadAlertSettings(std::string& SoundFile);
// The hosts of the alert, each once (letter case ignored, first spelling kept), in order.
std::vector<std::string> DistinctAlertHosts(const TStatusChangeList& Changes);
// "latency", "loss" or "check" when every change is of that kind, "mixed" for several, "" for none.
std::string AlertKindText(const TStatusChangeList& Changes);
// The alert e-mail's body: one line per change, "host - what".
std::string AlertEmailBody(const TStatusChangeList& Changes);

class TAlertRunner {
 public:
  // One tick: hands every host that is monitored and has data to the engine (the others are
  // forgotten by it) and runs the actions it calls for.
  void Check(const THostSnapshotList& Snapshots);
  // Shows the popup for three made-up hosts; nothing is played, run or mailed.
  static void ShowTestNotification();

  TAlertEngine& Engine() { return FEngine; }
  const TAlertConfig& Config() const { return FConfig; }
  // Reads the settings again (they take effect at once).
  void ReadConfig() { FConfig = ReadAlertSettings(FSoundFile); }
  // Runs the actions of one alert: the sound, the popup, the program and the e-mail.
  void RunActions(const TAlertActions& Actions, const TStatusChangeList& Changes);
  // Why the last alert did not go out in full (the program not started, the e-mail not sent),
  // translated; empty once an alert went out in full. An e-mail's outcome arrives later.
  const std::string& DeliveryFailure() const { return FDelivery->Failure; }
  // The time the windows and the cooling-off period are judged by (tests move it on to end a
  // cooling-off period without waiting for it).
  std::function<TDateTime()> Clock = [] { return Now(); };

 private:
  // What the e-mail's completion, which may come after the runner is gone, shares with it.
  struct TDelivery {
    uint64_t Alert = 0;           // the latest alert; outcomes of earlier ones are stale
    std::string ProgramFailure;   // of that alert
    std::string Failure;          // shown until an alert goes out in full
  };

  TAlertEngine FEngine;
  TAlertConfig FConfig;
  std::string FSoundFile;
  std::vector<TAlertHost> FHosts;
  TStatusChangeList FChanges;
  std::shared_ptr<TDelivery> FDelivery = std::make_shared<TDelivery>();
};
