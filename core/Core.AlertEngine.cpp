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

// Whether a sample taken at Time is more than WindowMs older than Now, in whole milliseconds: the
// sample exactly one window old still counts. It holds for every older sample and, at a later
// Now, still for this one.
bool OutsideWindow(TDateTime Time, TDateTime Now, double WindowMs) {
  // Rounding moves a value by half a millisecond at most: only a sample within a millisecond of
  // the window's edge needs it (a tick looks at the samples of every host's window).
  const double Elapsed = (Now - Time) * MSecsPerDay;
  return !(Elapsed < WindowMs - 1) && MillisecondsBetween(Time, Now) > WindowMs;
}

bool RatioExceeds(int64_t Bad, int64_t Samples, int32_t Percent, int32_t MinSamples) {
  return Samples >= MinSamples && Bad * 100 >= static_cast<int64_t>(Percent) * Samples;
}

// The common newest part of two parallel lists.
template <typename TA, typename TB>
void TrimToCommonNewest(TA& A, TB& B) {
  const size_t Count = std::min(A.size(), B.size());
  A = A.last(Count);
  B = B.last(Count);
}

}  // namespace

void TAlertWindowCounter::Add(int32_t Latency, int64_t Sign) {
  FCounts.Samples += Sign;
  if (Latency > FLimitMs) FCounts.Slow += Sign;
  if (Latency < 0) FCounts.Lost += Sign;
}

TAlertWindowCounter::TCounts TAlertWindowCounter::CountAll(std::span<const int32_t> Latencies,
                                                           TTimeRun Times, int32_t WindowSec,
                                                           int32_t LimitMs, TDateTime Now) {
  TrimToCommonNewest(Latencies, Times);
  const double WindowMs = static_cast<double>(WindowSec) * 1000.0;
  TCounts Counts;
  for (size_t I = Times.size(); I-- > 0;) {
    if (OutsideWindow(Times[I], Now, WindowMs)) break;
    ++Counts.Samples;
    if (Latencies[I] > LimitMs) ++Counts.Slow;
    if (Latencies[I] < 0) ++Counts.Lost;
  }
  return Counts;
}

void TAlertWindowCounter::Recount(std::span<const int32_t> Latencies, TTimeRun Times,
                                  uint64_t First, double WindowMs, TDateTime Now) {
  ++FRecounts;
  FCounts = TCounts{};
  size_t Cut = Times.size();
  bool DescentFound = false;
  FDescent = First;
  while (Cut > 0 && !OutsideWindow(Times[Cut - 1], Now, WindowMs)) {
    --Cut;
    Add(Latencies[Cut], 1);
    // The newest pair of counted samples out of time order.
    if (!DescentFound && Cut + 1 < Times.size() && !(Times[Cut + 1] >= Times[Cut])) {
      FDescent = First + Cut + 1;
      DescentFound = true;
    }
  }
  FCut = First + Cut;
  if (!DescentFound) FDescent = FCut;
}

const TAlertWindowCounter::TCounts& TAlertWindowCounter::Update(std::span<const int32_t> Latencies,
                                                                 TTimeRun Times, uint64_t Serial,
                                                                 int32_t WindowSec, int32_t LimitMs, TDateTime Now) {
  TrimToCommonNewest(Latencies, Times);
  const size_t Count = Times.size();
  if (Serial == 0 || Serial < Count) {
    // Not numbered: nothing tells whether these are the samples counted before.
    FValid = false;
    ++FRecounts;
    FCounts = CountAll(Latencies, Times, WindowSec, LimitMs, Now);
    return FCounts;
  }
  const double WindowMs = static_cast<double>(WindowSec) * 1000.0;
  const uint64_t First = Serial - Count;  // the number of the oldest sample in the lists
  // The lists go on from the ones counted last time: every counted sample is still in them (the
  // newest still at its number), and no sample counted before can come back into the window.
  const bool GoesOn = FValid && FWindowSec == WindowSec && FLimitMs == LimitMs && Now >= FNow && Serial >= FEnd &&
                      First <= FCut && (FCut == FEnd || Times[FEnd - 1 - First] == FLastTime);
  FWindowSec = WindowSec;
  FLimitMs = LimitMs;
  FNow = Now;
  if (!GoesOn) {
    Recount(Latencies, Times, First, WindowMs, Now);
  } else {
    for (uint64_t N = FEnd; N < Serial; ++N) {
      const size_t I = N - First;
      if (N == First || !(Times[I] >= Times[I - 1])) FDescent = N;
      if (OutsideWindow(Times[I], Now, WindowMs)) {
        // Nothing before a sample outside the window counts.
        FCounts = TCounts{};
        FCut = N + 1;
      } else {
        Add(Latencies[I], 1);
      }
    }
    if (FDescent > FCut) {
      // Out of time order, samples after the oldest counted one may leave the window first.
      Recount(Latencies, Times, First, WindowMs, Now);
    } else {
      // In time order, the samples that left the window are the oldest counted ones.
      while (FCut < Serial && OutsideWindow(Times[FCut - First], Now, WindowMs)) {
        Add(Latencies[FCut - First], -1);
        ++FCut;
      }
    }
  }
  FEnd = Serial;
  FLastTime = Count > 0 ? Times[Count - 1] : 0;
  FValid = true;
  return FCounts;
}

bool TAlertEngine::AlertingEnabled(const TAlertConfig& Config) {
  return AnyAction(Config) && (Config.LatencyEnabled || Config.LossEnabled || Config.CheckEnabled);
}

int32_t TAlertEngine::RequiredSamples(int32_t WindowSec, int32_t IntervalSec) {
  const int32_t Interval = IntervalSec < 2 ? 1 : IntervalSec;
  return std::clamp(WindowSec / Interval, 1, 3);
}

bool TAlertEngine::WindowRatioExceeds(std::span<const int32_t> Latencies, TTimeRun Times,
                                      int32_t WindowSec, int32_t Percent, int32_t MinSamples,
                                      bool ByLatency, TDateTime Now, int32_t LimitMs) {
  const TAlertWindowCounter::TCounts Counts = TAlertWindowCounter::CountAll(Latencies, Times, WindowSec, LimitMs, Now);
  return RatioExceeds(ByLatency ? Counts.Slow : Counts.Lost, Counts.Samples, Percent, MinSamples);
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

  bool InStep = true;  // every host's entry was at its position
  for (size_t I = 0; I < Hosts.size(); ++I) {
    const TAlertHost& Host = Hosts[I];
    const bool AtPosition = I < FStates.size() && FStates[I].HostId == Host.HostId;
    InStep = InStep && AtPosition;
    THostState& Previous = AtPosition ? FStates[I] : StateOf(Host.HostId);
    const TAlertWindowCounter::TCounts& Latency = Previous.LatencyWindow.Update(
        Host.Latencies, Host.Times, Host.Serial, Config.LatencyWindowSec, Config.LatencyMs, Now);
    const bool LatencyBad = RatioExceeds(Latency.Slow, Latency.Samples, Config.LatencyPercent, LatencySamples);
    // Over the same window (as by default) the latency window's counts hold the losses too.
    const TAlertWindowCounter::TCounts& Loss =
        Config.LossWindowSec == Config.LatencyWindowSec
            ? Latency
            : Previous.LossWindow.Update(Host.Latencies, Host.Times, Host.Serial, Config.LossWindowSec, 0, Now);
    const bool LossBad = RatioExceeds(Loss.Lost, Loss.Samples, Config.LossPercent, LossSamples);
    const bool CheckBad = Host.CheckAlerting;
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

    Previous.LatencyBad = LatencyBad;
    Previous.LossBad = LossBad;
    Previous.CheckBad = CheckBad;
  }
  if (!InStep) ArrangeStates(Hosts);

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

TAlertEngine::THostState& TAlertEngine::StateOf(int32_t HostId) {
  if (auto It = FStateAt.find(HostId); It != FStateAt.end()) return FStates[It->second];
  FStateAt.emplace(HostId, FStates.size());
  THostState& State = FStates.emplace_back();
  State.HostId = HostId;
  return State;
}

void TAlertEngine::ArrangeStates(const std::vector<TAlertHost>& Hosts) {
  std::vector<THostState> Arranged;
  Arranged.reserve(FStates.size());
  std::vector<bool> Moved(FStates.size(), false);
  auto Take = [&](size_t P) {
    if (Moved[P]) return;  // a host listed twice
    Moved[P] = true;
    Arranged.push_back(std::move(FStates[P]));
  };
  for (const TAlertHost& Host : Hosts) Take(FStateAt.at(Host.HostId));
  for (size_t P = 0; P < FStates.size(); ++P) Take(P);
  FStates = std::move(Arranged);
  for (size_t P = 0; P < FStates.size(); ++P) FStateAt[FStates[P].HostId] = P;
}

void TAlertEngine::Reset() {
  for (THostState& State : FStates) State.LatencyBad = State.LossBad = State.CheckBad = false;
  FPending.clear();
  FLastAlertTime = 0;
}

void TAlertEngine::RemoveHost(int32_t HostId) {
  FPending.erase(HostId);
  const auto It = FStateAt.find(HostId);
  if (It == FStateAt.end()) return;
  // The last entry takes the removed one's place; the next evaluation puts them in order again.
  const size_t P = It->second;
  FStateAt.erase(It);
  if (P + 1 != FStates.size()) {
    FStates[P] = std::move(FStates.back());
    FStateAt[FStates[P].HostId] = P;
  }
  FStates.pop_back();
}
