#include "core/Core.Host.h"

#include <algorithm>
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

THost::THost() : CreatedAt(Now()) {
  FCurrentBucket.Reset(StartOfTheHour(CreatedAt));
  FCurrentMinuteBucket.Reset(StartOfTheMinute(CreatedAt));
}

#ifndef NDEBUG
void THost::CheckAccess() const {
  assert((FManager == nullptr || FManager->MayTouchHosts()) &&
         "a host is used under the host lock while monitoring threads run");
}
#endif

size_t THost::Slot(int32_t Index) const {
  return (static_cast<size_t>(FResultHead) + static_cast<size_t>(Index)) % FTimes.size();
}

void THost::DropOldest() {
  FResultHead = static_cast<int32_t>((static_cast<size_t>(FResultHead) + 1) % FTimes.size());
  --FResultCount;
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
  const size_t Size = FTimes.size();
  if (static_cast<size_t>(FResultCount) < Size) {
    const size_t S = Slot(FResultCount);
    FTimes[S] = R.Timestamp;
    FShownLatencies[S] = R.Success ? R.Latency : -1;
    FLatencies[S] = R.Latency;
    FSuccess[S] = R.Success ? 1 : 0;
    FTTLs[S] = R.TTL;
  } else {
    // Full: grow by one slot. In steady state the ring holds MaxResults + 1 slots, so this
    // happens only while filling; a ring that wrapped is straightened first.
    if (FResultHead != 0) {
      std::rotate(FTimes.begin(), FTimes.begin() + FResultHead, FTimes.end());
      std::rotate(FShownLatencies.begin(), FShownLatencies.begin() + FResultHead, FShownLatencies.end());
      std::rotate(FLatencies.begin(), FLatencies.begin() + FResultHead, FLatencies.end());
      std::rotate(FSuccess.begin(), FSuccess.begin() + FResultHead, FSuccess.end());
      std::rotate(FTTLs.begin(), FTTLs.begin() + FResultHead, FTTLs.end());
      FResultHead = 0;
    }
    FTimes.push_back(R.Timestamp);
    FShownLatencies.push_back(R.Success ? R.Latency : -1);
    FLatencies.push_back(R.Latency);
    FSuccess.push_back(R.Success ? 1 : 0);
    FTTLs.push_back(R.TTL);
  }
  ++FResultCount;
  ++FResultSerial;
  while (FResultCount > std::max(MaxResults, 0)) DropOldest();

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
    Sum += FLatencies[S];
    ++Successes;
    if (FLatencies[S] < 0) continue;
    if (HavePrevious) {
      JitterSum += std::llabs(int64_t{FLatencies[S]} - Previous);
      ++Differences;
    }
    Previous = FLatencies[S];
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

template <typename TRun>
void THost::ForNewestRuns(int32_t Count, TRun Run) const {
  const int32_t N = std::clamp(Count, 0, FResultCount);
  if (N == 0) return;
  // The newest N results form at most two runs of the ring: up to its end, then from slot 0.
  const size_t Begin = Slot(FResultCount - N);
  const size_t FirstRun = std::min(static_cast<size_t>(N), FTimes.size() - Begin);
  Run(Begin, FirstRun);
  if (const size_t SecondRun = static_cast<size_t>(N) - FirstRun) Run(size_t{0}, SecondRun);
}

void THost::GetRecentResults(int32_t Count, TIntegerList& Latencies, TDateTimeList& Times) const {
  CheckAccess();
  Latencies.clear();
  Times.clear();
  Latencies.reserve(static_cast<size_t>(std::clamp(Count, 0, FResultCount)));
  Times.reserve(Latencies.capacity());
  ForNewestRuns(Count, [&](size_t First, size_t N) {
    Latencies.insert(Latencies.end(), FShownLatencies.data() + First, FShownLatencies.data() + First + N);
    Times.insert(Times.end(), FTimes.data() + First, FTimes.data() + First + N);
  });
}

void THost::AppendRecentResults(int32_t Count, TSampleHistory<int32_t>& Latencies,
                                TSampleHistory<TDateTime>& Times) const {
  CheckAccess();
  ForNewestRuns(Count, [&](size_t First, size_t N) {
    Latencies.Append(FShownLatencies.data() + First, N);
    Times.Append(FTimes.data() + First, N);
  });
}

TPingResult THost::GetResult(int32_t Index) const {
  CheckAccess();
  assert(Index >= 0 && Index < FResultCount && "result index out of range");
  const size_t S = Slot(Index);
  return TPingResult(FTimes[S], FLatencies[S], FSuccess[S] != 0, FTTLs[S]);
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
