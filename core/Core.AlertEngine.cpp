#include "core/Core.AlertEngine.h"

#include <algorithm>
#include <cmath>

namespace {

// Milliseconds from Then to Now, rounded to whole milliseconds. Date-times carry millisecond
// resolution, and comparing whole milliseconds keeps a sample exactly one window old (or a hold
// exactly one cooling-off period old) from falling on the wrong side through the last bit of a
// day fraction.
double MillisecondsBetween(TDateTime Then, TDateTime Now) {
  return std::nearbyint((Now - Then) * MSecsPerDay);
}

bool AnyAction(const TAlertConfig& Config) { return Config.Notify || Config.Email || Config.Exec; }

}  // namespace

bool TAlertEngine::AlertingEnabled(const TAlertConfig& Config) {
  return AnyAction(Config) && (Config.LatencyEnabled || Config.LossEnabled || Config.CheckEnabled);
}

int32_t TAlertEngine::RequiredSamples(int32_t WindowSec, int32_t IntervalSec) {
  const int32_t Interval = IntervalSec < 2 ? 1 : IntervalSec;
  return std::clamp(WindowSec / Interval, 1, 3);
}

bool TAlertEngine::WindowRatioExceeds(std::span<const int32_t> Latencies, std::span<const TDateTime> Times,
                                      int32_t WindowSec, int32_t Percent, int32_t MinSamples,
                                      bool ByLatency, TDateTime Now, int32_t LimitMs) {
  const double WindowMs = static_cast<double>(WindowSec) * 1000.0;
  // The lists are parallel; a caller that hands lists of different lengths gets the common
  // newest part looked at.
  const size_t Count = std::min(Latencies.size(), Times.size());
  const size_t LatencyBase = Latencies.size() - Count;
  const size_t TimeBase = Times.size() - Count;
  int64_t Samples = 0;
  int64_t Bad = 0;
  for (size_t I = Count; I-- > 0;) {
    // Rounding moves a value by half a millisecond at most: only a sample within a millisecond
    // of the window's edge needs it (a tick looks at every sample of every host's window).
    const double Elapsed = (Now - Times[TimeBase + I]) * MSecsPerDay;
    if (!(Elapsed < WindowMs - 1) && MillisecondsBetween(Times[TimeBase + I], Now) > WindowMs) break;
    const int32_t Latency = Latencies[LatencyBase + I];
    ++Samples;
    if (ByLatency ? Latency > LimitMs : Latency < 0) ++Bad;
  }
  return Samples >= MinSamples && Bad * 100 >= static_cast<int64_t>(Percent) * Samples;
}

TDateTime TAlertEngine::CooldownEnd(TDateTime Now, const TAlertConfig& Config) const {
  if (!AnyAction(Config) || FLastAlertTime <= 0 || Config.CooldownMinutes <= 0) return 0;
  if (MillisecondsBetween(FLastAlertTime, Now) >= static_cast<double>(Config.CooldownMinutes) * 60000.0)
    return 0;
  return FLastAlertTime + static_cast<double>(Config.CooldownMinutes) / MinsPerDay;
}

TAlertActions TAlertEngine::Evaluate(const std::vector<TAlertHost>& Hosts, const TAlertConfig& Config,
                                     TDateTime Now, TStatusChangeList& Changes) {
  Changes.clear();
  TAlertActions Actions;
  const bool SomeAction = AnyAction(Config);
  const bool Held = CooldownEnd(Now, Config) > 0;
  const int32_t LatencySamples = RequiredSamples(Config.LatencyWindowSec, Config.PingIntervalSec);
  const int32_t LossSamples = RequiredSamples(Config.LossWindowSec, Config.PingIntervalSec);

  for (const TAlertHost& Host : Hosts) {
    const bool LatencyBad =
        WindowRatioExceeds(Host.Latencies, Host.Times, Config.LatencyWindowSec, Config.LatencyPercent,
                           LatencySamples, true, Now, Config.LatencyMs);
    const bool LossBad = WindowRatioExceeds(Host.Latencies, Host.Times, Config.LossWindowSec,
                                            Config.LossPercent, LossSamples, false, Now, 0);
    const bool CheckBad = Host.CheckAlerting;
    TPreviousState& Previous = FPrevious[Host.HostId];
    const bool WasLatencyBad = Previous.LatencyBad;
    const bool WasLossBad = Previous.LossBad;
    const bool WasCheckBad = Previous.CheckBad;
    auto PendingIt = FPending.find(Host.HostId);
    const TStatusChangeKinds PendingBefore = PendingIt != FPending.end() ? PendingIt->second : TStatusChangeKinds{};

    auto Consider = [&](bool Enabled, bool BadNow, bool BadBefore, TStatusChangeKind Kind) {
      if (!Enabled || !SomeAction || !BadNow) return;
      bool Report = false;
      if (BadBefore) {
        // A continuing problem is reported only when it began during a hold that has now ended.
        Report = !Held && PendingBefore.Contains(Kind);
      } else if (Held) {
        FPending[Host.HostId].Include(Kind);
      } else {
        Report = true;
      }
      if (Report)
        Changes.push_back({Host.DisplayText, Kind,
                           Kind == TStatusChangeKind::sckCheckFailed ? Host.CheckDetail : std::string()});
    };
    Consider(Config.LatencyEnabled, LatencyBad, WasLatencyBad, TStatusChangeKind::sckHighLatency);
    Consider(Config.LossEnabled, LossBad, WasLossBad, TStatusChangeKind::sckPacketLoss);
    Consider(Config.CheckEnabled, CheckBad, WasCheckBad, TStatusChangeKind::sckCheckFailed);

    Previous = TPreviousState{LatencyBad, LossBad, CheckBad};
  }

  if (!Held && SomeAction) {
    FPending.clear();
    if (!Changes.empty()) {
      Actions.Notify = Config.Notify;
      Actions.Sound = Config.Sound && Config.Notify;
      Actions.Email = Config.Email;
      Actions.Exec = Config.Exec;
      FLastAlertTime = Now;
    }
  }
  return Actions;
}

void TAlertEngine::Reset() {
  FPrevious.clear();
  FPending.clear();
  FLastAlertTime = 0;
}

void TAlertEngine::RemoveHost(int32_t HostId) {
  FPrevious.erase(HostId);
  FPending.erase(HostId);
}
