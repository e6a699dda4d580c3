// TAlertEngine: decides, once per refresh tick, whether an alert is due and about what. It finds
// the moment a problem begins (high latency, packet loss, a failing probe), holds further alerts
// for a cooling-off period after each alert, remembers problems that begin during the hold and
// reports them when it ends. It performs no action itself: the caller plays, shows, mails and
// runs what the returned TAlertActions say, using the returned list of problems for the texts.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/Base.DateTime.h"
#include "base/Base.Set.h"
#include "core/Common.Types.h"
#include "core/Core.Snapshot.h"

enum class TStatusChangeKind : uint8_t { sckHighLatency = 0, sckPacketLoss = 1, sckCheckFailed = 2 };
using TStatusChangeKinds = TSet<TStatusChangeKind>;

// One reported problem.
struct TStatusChangeInfo {
  std::string HostName;  // the host's display text
  TStatusChangeKind Kind = TStatusChangeKind::sckHighLatency;
  std::string Detail;  // the probe summary for sckCheckFailed, empty for the other kinds
  bool operator==(const TStatusChangeInfo&) const = default;
};
using TStatusChangeList = std::vector<TStatusChangeInfo>;

// One host as the engine sees it. The lists belong to the caller (normally a snapshot) and must
// outlive the Evaluate call; a missing list makes both windows of the host good.
struct TAlertHost {
  int32_t HostId = 0;
  std::string DisplayText;
  std::span<const int32_t> Latencies;  // -1 for failed samples, oldest first
  TTimeRun Times;                      // the samples' time stamps, same order and length
  bool CheckAlerting = false;               // some probe of the host is alerting
  std::string CheckDetail;                  // the formatted probe summary when CheckAlerting
  // How many samples the host has taken in all, the newest of the lists being number Serial - 1
  // (a snapshot's ResultSerial): the engine then counts each window from what changed since its
  // last call. 0 when the samples are not numbered: every call counts the windows afresh.
  uint64_t Serial = 0;
};

// Running counts of one host's samples in its last WindowSec seconds, counted as
// TAlertEngine::WindowRatioExceeds counts them: from the newest sample back to the first one
// older than the window. Update brings them up to date at the cost of the samples that arrived
// and left the window since the last call. It counts the window afresh when it cannot: on the
// first call, for other settings, when the clock went back, while a sample older than the one
// before it is inside the window, or when the lists are not the ones counted before (numbered
// otherwise, or no longer holding every counted sample).
class TAlertWindowCounter {
 public:
  struct TCounts {
    int64_t Samples = 0;
    int64_t Slow = 0;  // latency above the limit
    int64_t Lost = 0;  // latency below 0 (a failed sample)
    bool operator==(const TCounts&) const = default;
  };
  // The lists are parallel, oldest first; of lists of different lengths the common newest part
  // counts. Serial as in TAlertHost.
  const TCounts& Update(std::span<const int32_t> Latencies, TTimeRun Times, uint64_t Serial,
                        int32_t WindowSec, int32_t LimitMs, TDateTime Now);
  // The counts of the window, all counted afresh.
  static TCounts CountAll(std::span<const int32_t> Latencies, TTimeRun Times, int32_t WindowSec,
                          int32_t LimitMs, TDateTime Now);
  // How many Update calls counted the window afresh.
  uint64_t Recounts() const { return FRecounts; }

 private:
  void Recount(std::span<const int32_t> Latencies, TTimeRun Times, uint64_t First,
               double WindowMs, TDateTime Now);
  void Add(int32_t Latency, int64_t Sign);

  TCounts FCounts;
  bool FValid = false;  // the fields below describe the lists of the last call
  int32_t FWindowSec = 0;
  int32_t FLimitMs = 0;
  TDateTime FNow = 0;
  // Samples numbered [FCut, FEnd) are counted; the one before FCut is outside the window, or was
  // the first of the lists. At FDescent or before, a sample is older than the one before it (or
  // its predecessor is unknown); when FDescent <= FCut the counted samples are in time order.
  uint64_t FCut = 0;
  uint64_t FEnd = 0;
  uint64_t FDescent = 0;
  TDateTime FLastTime = 0;  // of sample FEnd - 1, to recognise the lists next time
  uint64_t FRecounts = 0;
};

// The alert settings; the defaults are those of the settings the user interface reads them from.
struct TAlertConfig {
  bool Notify = true;   // ALERT_DESKTOP: show the desktop popup
  bool Sound = false;   // ALERT_SOUND_FILE is set
  bool Email = false;   // ALERT_EMAIL and mail is configured
  bool Exec = false;    // ALERT_EXEC and a program is configured
  bool LatencyEnabled = false;
  int32_t LatencyMs = 200;       // limit of a slow sample
  int32_t LatencyPercent = 50;   // share of slow samples that makes the window bad
  int32_t LatencyWindowSec = 60;
  bool LossEnabled = false;
  int32_t LossPercent = 10;      // share of lost samples that makes the window bad
  int32_t LossWindowSec = 60;
  bool CheckEnabled = false;     // alert on failing probes
  int32_t CooldownMinutes = 15;
  int32_t PingIntervalSec = 1;   // PING_INTERVAL / 1000, truncated
};

// What an evaluation calls for.
struct TAlertActions {
  bool Notify = false;
  bool Sound = false;  // only ever together with Notify
  bool Email = false;
  bool Exec = false;
  bool operator==(const TAlertActions&) const = default;
};

class TAlertEngine {
 public:
  // Clears Changes and fills it with the problems to report now, in host order and, per host, in
  // the order latency, loss, probe. Every host's current state is remembered for the next call,
  // also when nothing can be reported (no action enabled), so enabling an action later does not
  // report problems that were already going on.
  TAlertActions Evaluate(const std::vector<TAlertHost>& Hosts, const TAlertConfig& Config,
                         TDateTime Now, TStatusChangeList& Changes);
  // The end of the current hold, or 0 when alerts are not held.
  TDateTime CooldownEnd(TDateTime Now, const TAlertConfig& Config) const;
  // Forgets every host's alert state and the last alert (after a configuration import). The
  // hosts' window counts stay, as they check themselves against the lists they are given.
  void Reset();
  // Forgets one host, its window counts too, so that it starts without remembered state when it
  // comes back.
  void RemoveHost(int32_t HostId);
  // The time of the last alert; 0 for none.
  TDateTime LastAlertTime() const { return FLastAlertTime; }

  // At least one of Notify, Email, Exec and at least one trigger is enabled.
  static bool AlertingEnabled(const TAlertConfig& Config);
  // The samples a window must hold before it can count as bad: window / interval (an interval
  // below 2 counts as 1), limited to 1..3.
  static int32_t RequiredSamples(int32_t WindowSec, int32_t IntervalSec);
  // Whether the samples of the last WindowSec seconds (one exactly WindowSec old still counts)
  // number at least MinSamples and at least Percent of them are bad: slower than LimitMs
  // (ByLatency; a failed sample counts but is not slow) or lost (latency below 0).
  static bool WindowRatioExceeds(std::span<const int32_t> Latencies, TTimeRun Times,
                                 int32_t WindowSec, int32_t Percent, int32_t MinSamples,
                                 bool ByLatency, TDateTime Now, int32_t LimitMs);

 private:
  // The host's state at the previous evaluation; a missing entry counts as good. One entry per
  // host holds all three, so a tick looks each host up once.
  // Its window counts are kept beside it: they are a running count of the host's samples, not a
  // state of its alerts, and Reset leaves them (they check themselves against the lists).
  struct THostState {
    int32_t HostId = 0;
    bool LatencyBad = false;
    bool LossBad = false;
    bool CheckBad = false;
    TAlertWindowCounter LatencyWindow;  // counts the losses too while both windows are alike
    TAlertWindowCounter LossWindow;     // used only while the loss window differs
  };
  // The entry of HostId, made when missing.
  THostState& StateOf(int32_t HostId);
  // Puts the entries in the order of Hosts (hosts not among them after those).
  void ArrangeStates(const std::vector<TAlertHost>& Hosts);
  // The entries in the order of the hosts of the last evaluation, so that a tick walks them in
  // step with its list, one after another in memory; FStateAt finds one by host id.
  std::vector<THostState> FStates;
  std::unordered_map<int32_t, size_t> FStateAt;
  // Problems that began while alerts were held, reported when the hold ends.
  std::unordered_map<int32_t, TStatusChangeKinds> FPending;
  TDateTime FLastAlertTime = 0;
};
