#include "core/Core.Host.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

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

// Full histories of hosts pinged together replace their blocks every few hundred results, always
// for blocks of the same size. Left to the heap, each second freed a few dozen old blocks (when
// the window's tick let go of them) and took as many new ones, which slowly moved the free space
// about until, at one deterministic second, a free found enough at the heap's top to give
// megabytes back to the system in that one call (and later allocations faulted the pages in
// again). Blocks of full histories are therefore kept when their last holder lets go and handed
// out again: steady pinging neither takes from the heap nor gives back to it.
// A shelf keeps blocks of one byte size, at most an eighth of the blocks of that size in use, so
// removing hosts returns their memory and no use at all keeps none.
//
// The blocks a second's replacements give up come back only with the next tick, so the first
// second on which full histories replace their blocks found the shelf empty and faulted in fresh
// pages for every host moving on it (twice the cost of any other second). While histories fill
// for the first time, the shelf therefore lays in a stock of written (faulted-in) spares, one for
// each history that fills, until the stock is three times the share of the histories that move on
// one result on average (a full history moves once in at least ResultsBetweenMoves results).
class TBlockShelves {
 public:
  // FirstFull: the history had grown until now and takes its first full block, which comes from
  // the heap unless the shelf holds more than its stock.
  void* Take(size_t Bytes, bool FirstFull, size_t ResultsBetweenMoves) {
    bool AddToStock = false;
    {
      std::lock_guard<std::mutex> Guard(FLock);
      TShelf& Shelf = FShelves[Bytes];
      // Room for the spares is made here, so that giving a block back never allocates.
      if (Shelf.Spare.capacity() < (Shelf.Live + 1) / 8) Shelf.Spare.reserve((Shelf.Live + 1) / 4);
      ++Shelf.Live;
      const size_t Stock = std::min(Shelf.Live / 8, 3 * Shelf.Live / std::max<size_t>(ResultsBetweenMoves, 1));
      if (!Shelf.Spare.empty() && (!FirstFull || Shelf.Spare.size() > Stock)) {
        void* Block = Shelf.Spare.back();
        Shelf.Spare.pop_back();
        ++FCounts.Reused;
        return Block;
      }
      ++FCounts.FromHeap;
      AddToStock = FirstFull && Shelf.Spare.size() < Stock;
    }
    void* Block = nullptr;
    try {
      Block = ::operator new(Bytes);
    } catch (...) {
      std::lock_guard<std::mutex> Guard(FLock);
      --FShelves[Bytes].Live;
      throw;
    }
    if (AddToStock) {
      // The stock is only a head start: without memory for it, the history goes on without.
      if (void* Spare = ::operator new(Bytes, std::nothrow)) {
        std::memset(Spare, 0, Bytes);  // the pages are faulted in now, not when it is handed out
        std::lock_guard<std::mutex> Guard(FLock);
        ++FCounts.FromHeap;
        ++FCounts.Stocked;
        FShelves[Bytes].Spare.push_back(Spare);  // within the room Take made above
      }
    }
    return Block;
  }

  void Give(void* Block, size_t Bytes) noexcept {
    void* Extra = nullptr;
    {
      std::lock_guard<std::mutex> Guard(FLock);
      TShelf& Shelf = FShelves[Bytes];
      --Shelf.Live;
      const size_t Keep = Shelf.Live / 8;
      // The use shrinks by one block a call, so one spare over the new limit is all there can be.
      if (Shelf.Spare.size() > Keep) {
        Extra = Shelf.Spare.back();
        Shelf.Spare.pop_back();
        ++FCounts.ToHeap;
      }
      if (Shelf.Spare.size() < Keep) {
        Shelf.Spare.push_back(Block);
        Block = nullptr;
      } else {
        ++FCounts.ToHeap;
      }
    }
    ::operator delete(Extra);
    ::operator delete(Block);
  }

  THistoryBlockCounts Counts() {
    std::lock_guard<std::mutex> Guard(FLock);
    THistoryBlockCounts Counts = FCounts;
    for (const auto& [Bytes, Shelf] : FShelves) Counts.Spare += Shelf.Spare.size();
    return Counts;
  }

 private:
  struct TShelf {
    size_t Live = 0;  // blocks of this size handed out and not given back
    std::vector<void*> Spare;
  };
  std::mutex FLock;  // guards everything below: blocks are let go of on any thread
  std::map<size_t, TShelf> FShelves;
  THistoryBlockCounts FCounts;
};

// Never destroyed: a snapshot freed while the process exits still gives its blocks back.
TBlockShelves& Shelves() {
  static TBlockShelves* Instance = new TBlockShelves;
  return *Instance;
}

// How a block lays out Capacity results: time stamps (32-bit offsets, or whole date-times in a
// wide block), shown latencies, TTLs, then one success bit per result. The runs start at
// multiples of their element size: the stamps first, the most aligned.
struct TBlockLayout {
  size_t Capacity = 0;
  bool Wide = false;

  size_t LatenciesAt() const { return Capacity * (Wide ? sizeof(TDateTime) : sizeof(int32_t)); }
  size_t TTLsAt() const { return LatenciesAt() + Capacity * sizeof(int32_t); }
  size_t SuccessBitsAt() const { return TTLsAt() + Capacity; }
  size_t Bytes() const { return SuccessBitsAt() + (Capacity + 7) / 8; }
};

// A block of Bytes from the shelves, given back to them when its last holder lets go.
std::shared_ptr<int32_t[]> TakeShelvedBlock(size_t Bytes, bool FirstFull, size_t ResultsBetweenMoves) {
  // Should the pointer's own bookkeeping fail to allocate, it gives the block back itself.
  return std::shared_ptr<int32_t[]>(static_cast<int32_t*>(Shelves().Take(Bytes, FirstFull, ResultsBetweenMoves)),
                                    [Bytes](int32_t* P) { Shelves().Give(P, Bytes); });
}

// A block of Bytes from the heap, for a history still growing. Like the shelves' blocks it is
// raw storage, in which the runs are laid out side by side.
std::shared_ptr<int32_t[]> MakeGrowingBlock(size_t Bytes) {
  return std::shared_ptr<int32_t[]>(static_cast<int32_t*>(::operator new(Bytes)),
                                    [](int32_t* P) { ::operator delete(P); });
}

// The whole milliseconds since 1899-12-30 00:00 that Time is exactly (DateTimeOfMs gives Time
// back, bit for bit), as every clock reading is; false for a time between milliseconds, before
// that day or beyond the supported range.
bool WholeMilliseconds(TDateTime Time, int64_t& Ms) {
  if (!(Time >= 0 && Time <= MaxDateTime)) return false;
  Ms = static_cast<int64_t>(std::nearbyint(Time * MSecsPerDay));
  return std::bit_cast<uint64_t>(DateTimeOfMs(Ms)) == std::bit_cast<uint64_t>(Time);
}

bool FitsOffset(int64_t Ms, int64_t BaseMs) {
  const int64_t Offset = Ms - BaseMs;
  return Offset >= INT32_MIN && Offset <= INT32_MAX;
}

}  // namespace

THistoryBlockCounts HistoryBlockCounts() { return Shelves().Counts(); }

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

size_t THost::LeastHeadroom() const { return static_cast<size_t>(std::max(MaxResults, 0)) / 16 + 16; }

size_t THost::Headroom() const {
  // Between a sixteenth and an eighth of the kept results: a full history replaces its blocks
  // every few hundred results at the default 3,600, each time at another result per host.
  // The headroom is drawn anew for every replacement: with one headroom per host for good, the
  // hosts that drew the same one (thousands of hosts share a few hundred values) would replace
  // their blocks on the same second for ever, and now and then many such groups at once.
  const size_t Base = LeastHeadroom();
  const uint32_t Draw = MixBits(MixBits(FStagger) + FReplacements);
  return Base + static_cast<size_t>((uint64_t{Draw} * Base) >> 32);
}

bool THost::BlockKeepsTime(TDateTime Time) const {
  if (FWideTimes != nullptr) return true;
  int64_t Ms = 0;
  return FTimeOffsets != nullptr && WholeMilliseconds(Time, Ms) && FitsOffset(Ms, FTimeBaseMs);
}

TDateTime THost::TimeAt(size_t Slot) const {
  return FTimeOffsets != nullptr ? DateTimeOfMs(FTimeBaseMs + FTimeOffsets[Slot]) : FWideTimes[Slot];
}

void THost::MakeRoomForResult(TDateTime Time) {
  if (FResultHead + static_cast<size_t>(FResultCount) < FBlockCapacity && BlockKeepsTime(Time)) return;
  // Keep only what the next result leaves in the window; the rest are dropped now, not copied.
  const size_t Window = static_cast<size_t>(std::max(MaxResults, 0));
  const size_t Keep = std::min(static_cast<size_t>(FResultCount), Window > 0 ? Window - 1 : 0);
  const size_t Head = FResultHead + static_cast<size_t>(FResultCount) - Keep;
  // While the history fills, the blocks double (plus the headroom), so a young host holds little.
  const size_t Headroom = this->Headroom();
  const size_t Full = Window + Headroom;
  const size_t Capacity = std::max<size_t>(Keep + 1, std::min(Full, 2 * Keep + Headroom));

  // The new block keeps offsets from the new result's time when that and every kept stamp fit.
  int64_t BaseMs = 0;
  bool Wide = !WholeMilliseconds(Time, BaseMs);
  if (!Wide && Keep > 0) {
    if (FTimeOffsets != nullptr) {
      const auto [Least, Most] = std::minmax_element(FTimeOffsets.get() + Head, FTimeOffsets.get() + Head + Keep);
      Wide = !FitsOffset(FTimeBaseMs + *Least, BaseMs) || !FitsOffset(FTimeBaseMs + *Most, BaseMs);
    } else {
      for (size_t I = Head; I < Head + Keep && !Wide; ++I) {
        int64_t Ms = 0;
        Wide = !WholeMilliseconds(FWideTimes[I], Ms) || !FitsOffset(Ms, BaseMs);
      }
    }
  }

  // A full history's block has room for the largest headroom, whichever was drawn, so that
  // every full block of a window comes from and goes back to one shelf.
  const bool Shelved = Capacity == Full;
  const TBlockLayout Layout{Shelved ? Window + 2 * LeastHeadroom() : Capacity, Wide};
  std::shared_ptr<int32_t[]> Block =
      Shelved ? TakeShelvedBlock(Layout.Bytes(), !FShelved, LeastHeadroom()) : MakeGrowingBlock(Layout.Bytes());
  uint8_t* Bytes = reinterpret_cast<uint8_t*>(Block.get());
  int32_t* Shown = reinterpret_cast<int32_t*>(Bytes + Layout.LatenciesAt());
  uint8_t* TTLs = Bytes + Layout.TTLsAt();
  uint8_t* SuccessBits = Bytes + Layout.SuccessBitsAt();
  // The aliases share the block's ownership: the snapshots holding either keep all of it.
  std::shared_ptr<int32_t[]> Offsets;
  std::shared_ptr<TDateTime[]> WideTimes;
  if (Wide)
    WideTimes = std::shared_ptr<TDateTime[]>(Block, reinterpret_cast<TDateTime*>(Bytes));
  else
    Offsets = std::shared_ptr<int32_t[]>(Block, reinterpret_cast<int32_t*>(Bytes));
  for (size_t I = 0; I < Keep; ++I) {
    const size_t From = Head + I;
    if (Wide) {
      WideTimes[I] = TimeAt(From);
    } else if (FTimeOffsets != nullptr) {
      Offsets[I] = static_cast<int32_t>(FTimeBaseMs + FTimeOffsets[From] - BaseMs);
    } else {
      int64_t Ms = 0;
      WholeMilliseconds(FWideTimes[From], Ms);
      Offsets[I] = static_cast<int32_t>(Ms - BaseMs);
    }
  }
  if (Keep > 0) {
    std::copy_n(FShownLatencies.get() + Head, Keep, Shown);
    std::copy_n(FTTLs + Head, Keep, TTLs);
  }
  // Bits are written one by one from here on; the kept ones are copied over a cleared run.
  std::memset(SuccessBits, 0, (Layout.Capacity + 7) / 8);
  for (size_t I = 0; I < Keep; ++I)
    if (SucceededAt(Head + I)) SuccessBits[I / 8] |= static_cast<uint8_t>(1u << (I % 8));

  FShownLatencies = std::shared_ptr<int32_t[]>(Block, Shown);
  FTimeOffsets = std::move(Offsets);
  FWideTimes = std::move(WideTimes);
  FTimeBaseMs = BaseMs;
  FTTLs = TTLs;
  FSuccessBits = SuccessBits;
  FShelved = Shelved;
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
  MakeRoomForResult(R.Timestamp);
  const size_t S = Slot(FResultCount);
  if (FTimeOffsets != nullptr) {
    int64_t Ms = 0;
    WholeMilliseconds(R.Timestamp, Ms);  // it fits: MakeRoomForResult made sure
    FTimeOffsets[S] = static_cast<int32_t>(Ms - FTimeBaseMs);
  } else {
    FWideTimes[S] = R.Timestamp;
  }
  FShownLatencies[S] = R.Success ? R.Latency : -1;
  const uint8_t Bit = static_cast<uint8_t>(1u << (S % 8));
  FSuccessBits[S / 8] = static_cast<uint8_t>(R.Success ? FSuccessBits[S / 8] | Bit : FSuccessBits[S / 8] & ~Bit);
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
    if (!SucceededAt(S)) continue;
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
  Times.resize(N);
  for (size_t I = 0; I < N; ++I) Times[I] = TimeAt(First + I);
}

void THost::ShareRecentResults(int32_t Count, TSampleHistory<int32_t>& Latencies, TTimeHistory& Times) const {
  CheckAccess();
  const size_t N = static_cast<size_t>(std::clamp(Count, 0, FResultCount));
  const size_t End = Slot(FResultCount);
  Latencies.Share(FShownLatencies, End - N, End);
  if (FTimeOffsets != nullptr)
    Times.ShareOffsets(FTimeOffsets, FTimeBaseMs, End - N, End);
  else
    Times.ShareWhole(FWideTimes, End - N, End);
}

TPingResult THost::GetResult(int32_t Index) const {
  CheckAccess();
  assert(Index >= 0 && Index < FResultCount && "result index out of range");
  const size_t S = Slot(Index);
  return TPingResult(TimeAt(S), FShownLatencies[S], SucceededAt(S), FTTLs[S]);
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
