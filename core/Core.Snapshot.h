// THostSnapshot: a self-contained copy of one host, made under the host lock, that the main
// thread reads at leisure; its results share the host's blocks, which never change once handed
// out. The table, tiles, detail panel, route view and alert check work on snapshots only, never
// on live hosts; whoever receives a snapshot owns it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/Base.DateTime.h"
#include "core/Common.Types.h"
#include "core/Core.HostCheck.h"

class THost;

// A snapshot's run of samples, oldest first, read like a const vector. The samples usually lie in
// a block the host itself writes its results into (Share): the host only ever appends past the
// samples it has handed out and starts a new block when one is full, so the run a snapshot refers
// to never changes and the engine and every snapshot keep one copy of each sample between them.
// A refresh re-points the run in constant time, and dropping old samples moves nothing.
// Append copies samples into a block of the run's own instead (tests, hand-made snapshots).
template <typename T>
class TSampleHistory {
 public:
  TSampleHistory() = default;
  TSampleHistory(std::initializer_list<T> Values) { Append(Values.begin(), Values.size()); }
  // A copy shares the samples but not the right to append in place: its Append starts a block of
  // its own, so two copies never write the same slots.
  TSampleHistory(const TSampleHistory& Other) : FBlock(Other.FBlock), FStart(Other.FStart), FEnd(Other.FEnd) {}
  TSampleHistory& operator=(const TSampleHistory& Other) {
    if (this != &Other) Share(Other.FBlock, Other.FStart, Other.FEnd);
    return *this;
  }
  TSampleHistory(TSampleHistory&& Other) noexcept
      : FBlock(std::move(Other.FBlock)), FStart(Other.FStart), FEnd(Other.FEnd), FCapacity(Other.FCapacity),
        FOwn(Other.FOwn) {
    Other.clear();
  }
  TSampleHistory& operator=(TSampleHistory&& Other) noexcept {
    if (this != &Other) {
      FBlock = std::move(Other.FBlock);
      FStart = Other.FStart;
      FEnd = Other.FEnd;
      FCapacity = Other.FCapacity;
      FOwn = Other.FOwn;
      Other.clear();
    }
    return *this;
  }

  size_t size() const { return FEnd - FStart; }
  bool empty() const { return size() == 0; }
  const T* data() const { return FBlock.get() + FStart; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size(); }
  const T& operator[](size_t Index) const { return data()[Index]; }
  const T& front() const { return data()[0]; }
  const T& back() const { return data()[size() - 1]; }
  operator std::span<const T>() const { return {data(), size()}; }

  void clear() {
    FBlock.reset();
    FStart = FEnd = FCapacity = 0;
    FOwn = false;
  }
  // Refers to Block[Start, End) of a block another owner keeps appending to past End; those
  // samples must never change.
  // Pointing at the block already held leaves its count alone: a refresh of many runs then
  // touches nothing but the runs themselves.
  template <typename TBlock>
  void Share(const std::shared_ptr<TBlock>& Block, size_t Start, size_t End) {
    if (FBlock.get() != Block.get()) FBlock = Block;
    FStart = Start;
    FEnd = End;
    FCapacity = 0;
    FOwn = false;
  }
  // Copies Count samples after the run, into a block of the run's own; a shared or full block is
  // left for a new one with room for an eighth more, holding only the kept samples.
  void Append(const T* First, size_t Count) {
    if (Count == 0) return;
    if (!FOwn || FEnd + Count > FCapacity) {
      const size_t Needed = size() + Count;
      const size_t Capacity = Needed + Needed / 8 + 64;
      std::shared_ptr<T[]> Block = std::make_shared_for_overwrite<T[]>(Capacity);
      std::copy(begin(), end(), Block.get());
      FEnd = size();
      FStart = 0;
      FCapacity = Capacity;
      FOwn = true;
      FBlock = std::move(Block);
    }
    // The block is this run's own, made non-const above.
    std::copy(First, First + Count, const_cast<T*>(FBlock.get()) + FEnd);
    FEnd += Count;
  }
  // Drops the oldest Count samples (all of them when Count exceeds the size).
  void DropFront(size_t Count) { FStart += std::min(Count, size()); }

  friend bool operator==(const TSampleHistory& A, const TSampleHistory& B) {
    return std::equal(A.begin(), A.end(), B.begin(), B.end());
  }
  friend bool operator==(const TSampleHistory& A, const std::vector<T>& B) {
    return std::equal(A.begin(), A.end(), B.begin(), B.end());
  }

 private:
  std::shared_ptr<const T[]> FBlock;
  size_t FStart = 0;  // FBlock[FStart, FEnd) is the run
  size_t FEnd = 0;
  size_t FCapacity = 0;  // of FBlock while FOwn
  bool FOwn = false;      // FBlock was made by Append, and only this run appends to it
};

// A whole millisecond count since 1899-12-30 00:00 as a date-time: the value the clock gives for
// that instant (Now and the date-time helpers divide the same way), for counts from 0 on.
inline TDateTime DateTimeOfMs(int64_t Ms) { return static_cast<double>(Ms) / MSecsPerDay; }

// A read-only run of time stamps, oldest first, read by value. The stamps are either whole
// date-times or 32-bit offsets in milliseconds from a base (DateTimeOfMs(BaseMs + Offset)), the
// form a host keeps them in. It points into storage its owner keeps alive.
class TTimeRun {
 public:
  TTimeRun() = default;
  TTimeRun(std::span<const TDateTime> Whole) : FWhole(Whole.data()), FSize(Whole.size()) {}
  TTimeRun(const std::vector<TDateTime>& Whole) : TTimeRun(std::span<const TDateTime>(Whole)) {}
  TTimeRun(const int32_t* Offsets, int64_t BaseMs, size_t Size) : FOffsets(Offsets), FBaseMs(BaseMs), FSize(Size) {}

  size_t size() const { return FSize; }
  bool empty() const { return FSize == 0; }
  TDateTime operator[](size_t Index) const {
    return FOffsets != nullptr ? DateTimeOfMs(FBaseMs + FOffsets[Index]) : FWhole[Index];
  }
  TDateTime front() const { return (*this)[0]; }
  TDateTime back() const { return (*this)[FSize - 1]; }
  // Count stamps from Offset on; like std::span, both must lie within the run.
  TTimeRun subspan(size_t Offset, size_t Count) const {
    TTimeRun Part = *this;
    if (FOffsets != nullptr) Part.FOffsets += Offset;
    if (FWhole != nullptr) Part.FWhole += Offset;
    Part.FSize = Count;
    return Part;
  }
  TTimeRun last(size_t Count) const { return subspan(FSize - Count, Count); }

 private:
  const TDateTime* FWhole = nullptr;
  const int32_t* FOffsets = nullptr;  // set for a run of offsets
  int64_t FBaseMs = 0;
  size_t FSize = 0;
};

// A snapshot's time stamps: the run of a host's block they lie in, shared like TSampleHistory,
// either as the host's millisecond offsets from its block's base or as whole date-times.
// Append copies stamps into whole date-times of the run's own (tests, hand-made snapshots).
class TTimeHistory {
 public:
  size_t size() const { return Span().size(); }
  bool empty() const { return size() == 0; }
  TDateTime operator[](size_t Index) const { return Span()[Index]; }
  TDateTime front() const { return Span().front(); }
  TDateTime back() const { return Span().back(); }
  operator TTimeRun() const { return Span(); }
  TTimeRun Span() const {
    return FCompact ? TTimeRun(FOffsets.data(), FBaseMs, FOffsets.size()) : TTimeRun(std::span<const TDateTime>(FWhole));
  }

  void clear() {
    FOffsets.clear();
    FWhole.clear();
    FCompact = false;
  }
  // Refers to Block[Start, End), offsets in milliseconds from BaseMs, of a block another owner
  // keeps appending to past End.
  void ShareOffsets(const std::shared_ptr<int32_t[]>& Block, int64_t BaseMs, size_t Start, size_t End) {
    FWhole.clear();
    FOffsets.Share(Block, Start, End);
    FBaseMs = BaseMs;
    FCompact = true;
  }
  // Refers to Block[Start, End) of whole date-times, as ShareOffsets.
  void ShareWhole(const std::shared_ptr<TDateTime[]>& Block, size_t Start, size_t End) {
    FOffsets.clear();
    FWhole.Share(Block, Start, End);
    FCompact = false;
  }
  void Append(const TDateTime* First, size_t Count) {
    if (FCompact) {
      std::vector<TDateTime> Whole(size());
      for (size_t I = 0; I < Whole.size(); ++I) Whole[I] = (*this)[I];
      clear();
      FWhole.Append(Whole.data(), Whole.size());
    }
    FWhole.Append(First, Count);
  }

  friend bool operator==(const TTimeHistory& A, const TTimeHistory& B) { return SameStamps(A.Span(), B.Span()); }
  friend bool operator==(const TTimeHistory& A, const std::vector<TDateTime>& B) { return SameStamps(A.Span(), B); }

 private:
  static bool SameStamps(TTimeRun A, TTimeRun B) {
    if (A.size() != B.size()) return false;
    for (size_t I = 0; I < A.size(); ++I)
      if (!(A[I] == B[I])) return false;
    return true;
  }

  TSampleHistory<int32_t> FOffsets;  // while FCompact
  TSampleHistory<TDateTime> FWhole;  // otherwise
  int64_t FBaseMs = 0;
  bool FCompact = false;
};

// The default latency limits (settings THRESHOLD_GOOD, THRESHOLD_DEGRADED, THRESHOLD_CRITICAL),
// read once per refresh rather than three times per host under the host lock.
struct TThresholdDefaults {
  int32_t Good = 50;
  int32_t Degraded = 200;
  int32_t Critical = 500;
  static TThresholdDefaults FromSettings();
};

class THostSnapshot {
 public:
  // Results copied into a snapshot: the whole history a host keeps.
  static constexpr int32_t SNAPSHOT_RESULTS = 3600;

  // The caller holds the host lock. Tag colours come from the tag manager's list, read without
  // its lock (tags change only on the main thread, which builds snapshots); ids of deleted
  // tags are skipped.
  static std::unique_ptr<THostSnapshot> CreateFrom(const THost& Host);
  static std::unique_ptr<THostSnapshot> CreateFrom(const THost& Host, const TThresholdDefaults& Defaults);
  // Brings this copy of the same host up to date, as CreateFrom would make it: the results are
  // re-pointed at the host's newest, the rest of the fields copied again. The caller holds the
  // host lock.
  void UpdateFrom(const THost& Host, const TThresholdDefaults& Defaults);

  // DisplayName when set, else Address.
  const std::string& GetDisplayText() const { return DisplayName.empty() ? Address : DisplayName; }

  int32_t Id = 0;
  std::string Address;
  std::string DisplayName;
  bool Enabled = true;
  bool Paused = false;
  int32_t SortOrder = 0;
  THostStatus Status = THostStatus::hsUnknown;
  std::string ResolvedAddress;
  int32_t LastLatency = -1;  // the newest sample; -1 when it failed or there is none
  double PacketLoss = 0;
  int32_t Jitter = 0;
  TCheckSummary CheckSummary;
  TSampleHistory<int32_t> Latencies;  // up to the newest 3600, oldest first, -1 for failures
  TTimeHistory Times;                 // their time stamps
  // ClassifyQuality of the host's average latency and loss against its effective thresholds.
  TConnectionQuality Quality = TConnectionQuality::cqBad;
  int32_t ThresholdGood = 0;
  int32_t ThresholdDegraded = 0;
  int32_t ThresholdCritical = 0;
  std::vector<TColor> TagColors;  // in the host's tag order
  TIntegerList TagIds;            // the host's tags, for the views' tag filter
  // How many results the host had taken in all when Latencies was brought up to date.
  uint64_t ResultSerial = 0;
};

using THostSnapshotList = std::vector<std::unique_ptr<THostSnapshot>>;
