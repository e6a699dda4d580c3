#include "core/Core.Host.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdlib>

#include "base/Base.DateTime.h"
#include "core/Core.HostManager.h"
#include "core/Core.Settings.h"
#include "core/Core.Snapshot.h"

void THourlyBucket::Reset(TDateTime NewStart) {
  *this = THourlyBucket{};
  Start = NewStart;
}

void THourlyBucket::AddSample(bool Success, int32_t Latency) {
  ++SampleCount;
  if (Success) {
    ++SuccessCount;
    LatencySum += Latency;
    LatencyMin = std::min(LatencyMin, Latency);
    LatencyMax = std::max(LatencyMax, Latency);
  }
  Dirty = true;
}

namespace {

// Spreads the hosts' staggers over the range, one after another, by the golden ratio.
uint32_t NextStagger() {
  static std::atomic<uint32_t> Made{0};
  return Made.fetch_add(1, std::memory_order_relaxed) * 0x9E3779B9u;
}

// A well-mixed 32-bit value of X (the finaliser of a common 32-bit hash): neighbouring inputs
// give unrelated outputs.
uint32_t MixBits(uint32_t X) {
  X ^= X >> 16;
  X *= 0x85EBCA6Bu;
  X ^= X >> 13;
  X *= 0xC2B2AE35u;
  X ^= X >> 16;
  return X;
}

}  // namespace

THost::THost() : CreatedAt(Now()), FStagger(NextStagger()) {
  FCurrentBucket.Reset(StartOfTheHour(CreatedAt));
  FCurrentMinuteBucket.Reset(StartOfTheMinute(CreatedAt));
}

#ifndef NDEBUG
void THost::CheckAccess() const {
  assert((FManager == nullptr || FManager->MayTouchHosts()) &&
         "a host is used under the host lock while monitoring threads run");
}
#endif

size_t THost::Headroom() const {
  // Between a sixteenth and an eighth of the kept results: a full history replaces its blocks
  // every few hundred results at the default 3,600, each time at another result per host.
  // The headroom is drawn anew for every replacement: with one headroom per host for good, the
  // hosts that drew the same one (thousands of hosts share a few hundred values) would replace
  // their blocks on the same second for ever, and now and then many such groups at once.
  const size_t Kept = static_cast<size_t>(std::max(MaxResults, 0));
  const size_t Base = Kept / 16 + 16;
  const uint32_t Draw = MixBits(MixBits(FStagger) + FReplacements);
  return Base + static_cast<size_t>((uint64_t{Draw} * Base) >> 32);
}

void THost::MakeRoomForResult() {
  if (FResultHead + static_cast<size_t>(FResultCount) < FBlockCapacity) return;
  // Keep only what the next result leaves in the window; the rest are dropped now, not copied.
  const size_t Window = static_cast<size_t>(std::max(MaxResults, 0));
  const size_t Keep = std::min(static_cast<size_t>(FResultCount), Window > 0 ? Window - 1 : 0);
  const size_t Head = FResultHead + static_cast<size_t>(FResultCount) - Keep;
  // While the history fills, the blocks double (plus the headroom), so a young host holds little.
  const size_t Full = Window + Headroom();
  const size_t Capacity = std::max<size_t>(Keep + 1, std::min(Full, 2 * Keep + Headroom()));
  auto Times = std::make_shared_for_overwrite<TDateTime[]>(Capacity);
  auto Shown = std::make_shared_for_overwrite<int32_t[]>(Capacity);
  auto Success = std::make_unique_for_overwrite<uint8_t[]>(Capacity);
  auto TTLs = std::make_unique_for_overwrite<uint8_t[]>(Capacity);
  if (Keep > 0) {
    std::copy_n(FTimes.get() + Head, Keep, Times.get());
    std::copy_n(FShownLatencies.get() + Head, Keep, Shown.get());
    std::copy_n(FSuccess.get() + Head, Keep, Success.get());
    std::copy_n(FTTLs.get() + Head, Keep, TTLs.get());
  }
  FTimes = std::move(Times);
  FShownLatencies = std::move(Shown);
  FSuccess = std::move(Success);
  FTTLs = std::move(TTLs);
  FBlockCapacity = Capacity;
  ++FReplacements;
  FResultHead = 0;
  FResultCount = static_cast<int32_t>(Keep);
}

void THost::RollOver(THourlyBucket& Current, std::vector<THourlyBucket>& Previous,
                     TDateTime NewStart) {
  if (Current.Start == NewStart) return;
  if (Current.Dirty) {
    if (Previous.size() >= MAX_PENDING_BUCKETS) Previous.erase(Previous.begin());
    Previous.push_back(Current);
  }
  Current.Reset(NewStart);
}

void THost::AddPingResult(std::unique_ptr<TPingResult> Result) {
  CheckAccess();
  assert(Result && "a ping result is required");
  const TPingResult& R = *Result;
  MakeRoomForResult();
  const size_t S = Slot(FResultCount);
  FTimes[S] = R.Timestamp;
  FShownLatencies[S] = R.Success ? R.Latency : -1;
  FSuccess[S] = R.Success ? 1 : 0;
  FTTLs[S] = static_cast<uint8_t>(std::clamp(R.TTL, 0, 255));
  ++FResultCount;
  ++FResultSerial;
  // Dropping from the front only moves the head: slots behind it are never written again, so a
  // snapshot that still shows them reads them unchanged.
  const int32_t Window = std::max(MaxResults, 0);
  if (FResultCount > Window) {
    FResultHead += static_cast<size_t>(FResultCount - Window);
    FResultCount = Window;
  }

  LastPingTime = R.Timestamp;
  LastLatency = R.Latency;

  RollOver(FCurrentBucket, FPreviousBuckets, StartOfTheHour(R.Timestamp));
  FCurrentBucket.AddSample(R.Success, R.Latency);
  RollOver(FCurrentMinuteBucket, FPreviousMinuteBuckets, StartOfTheMinute(R.Timestamp));
  FCurrentMinuteBucket.AddSample(R.Success, R.Latency);

  RecalculateStats();
}

void THost::RecalculateStats() {
  CheckAccess();
  const int32_t First = std::max(0, FResultCount - STATS_WINDOW);
  const int32_t InWindow = FResultCount - First;

  int64_t Sum = 0;
  int32_t Successes = 0;
  int64_t JitterSum = 0;
  int32_t Differences = 0;
  int32_t Previous = -1;
  bool HavePrevious = false;
  for (int32_t I = First; I < FResultCount; ++I) {
    const size_t S = Slot(I);
    if (!FSuccess[S]) continue;
    // A successful result's shown latency is its latency.
    const int32_t Latency = FShownLatencies[S];
    Sum += Latency;
    ++Successes;
    if (Latency < 0) continue;
    if (HavePrevious) {
      JitterSum += std::llabs(int64_t{Latency} - Previous);
      ++Differences;
    }
    Previous = Latency;
    HavePrevious = true;
  }

  AvgLatency = Successes > 0 ? static_cast<int32_t>(Sum / Successes) : -1;
  PacketLoss = InWindow > 0 ? static_cast<double>(InWindow - Successes) / InWindow * 100 : 0;
  Jitter = FResultCount >= 2 && Differences > 0 ? static_cast<int32_t>(JitterSum / Differences) : 0;
  UpdateStatus();
}

void THost::UpdateStatus() {
  CheckAccess();
  if (FResultCount == 0) {
    Status = Checks.AnyAlerting() ? THostStatus::hsDegraded : THostStatus::hsUnknown;
    return;
  }
  if (PacketLoss >= 10.0)
    Status = THostStatus::hsOffline;
  else if (PacketLoss >= 2.0)
    Status = THostStatus::hsDegraded;
  else
    Status = AvgLatency > GetEffectiveThresholdGood() ? THostStatus::hsDegraded : THostStatus::hsOnline;
  if (Status == THostStatus::hsOnline && Checks.AnyAlerting()) Status = THostStatus::hsDegraded;
}

void THost::ApplyCheckResult(const TCheckProbeResult& Result) {
  CheckAccess();
  THostCheck* Check = Checks.FindById(Result.CheckId);
  if (Check == nullptr) return;
  Check->Outcome = Result.Outcome;
  Check->LastValue = Result.Value;
  if (Check->IsFailing()) {
    if (Check->ConsecutiveFailures < INT32_MAX) ++Check->ConsecutiveFailures;
  } else {
    Check->ConsecutiveFailures = 0;
  }
  UpdateStatus();
}

int32_t THost::GetEffectiveThresholdGood() const {
  if (UseCustomSettings && ThresholdGood > 0) return ThresholdGood;
  return EngineSettings().ThresholdGood;
}

int32_t THost::GetEffectiveThresholdDegraded() const {
  if (UseCustomSettings && ThresholdDegraded > 0) return ThresholdDegraded;
  return EngineSettings().ThresholdDegraded;
}

int32_t THost::GetEffectiveThresholdCritical() const {
  if (UseCustomSettings && ThresholdCritical > 0) return ThresholdCritical;
  return EngineSettings().ThresholdCritical;
}

void THost::GetRecentResults(int32_t Count, TIntegerList& Latencies, TDateTimeList& Times) const {
  CheckAccess();
  const size_t N = static_cast<size_t>(std::clamp(Count, 0, FResultCount));
  const size_t First = Slot(FResultCount) - N;
  Latencies.assign(FShownLatencies.get() + First, FShownLatencies.get() + First + N);
  Times.assign(FTimes.get() + First, FTimes.get() + First + N);
}

void THost::ShareRecentResults(int32_t Count, TSampleHistory<int32_t>& Latencies,
                               TSampleHistory<TDateTime>& Times) const {
  CheckAccess();
  const size_t N = static_cast<size_t>(std::clamp(Count, 0, FResultCount));
  const size_t End = Slot(FResultCount);
  Latencies.Share(FShownLatencies, End - N, End);
  Times.Share(FTimes, End - N, End);
}

TPingResult THost::GetResult(int32_t Index) const {
  CheckAccess();
  assert(Index >= 0 && Index < FResultCount && "result index out of range");
  const size_t S = Slot(Index);
  return TPingResult(FTimes[S], FShownLatencies[S], FSuccess[S] != 0, FTTLs[S]);
}

bool THost::HasDirtyBuckets() const {
  CheckAccess();
  return FCurrentBucket.Dirty || FCurrentMinuteBucket.Dirty || !FPreviousBuckets.empty() ||
         !FPreviousMinuteBuckets.empty();
}

void THost::MarkBucketsFlushed() {
  CheckAccess();
  FCurrentBucket.Reset(FCurrentBucket.Start);
  FCurrentMinuteBucket.Reset(FCurrentMinuteBucket.Start);
  FPreviousBuckets.clear();
  FPreviousMinuteBuckets.clear();
}
