// THost: one monitored host: its stored configuration (address, names, flags, thresholds,
// probes, tags), the values of its newest ping results, the figures derived from the newest 30
// (latency, loss, jitter, status) and its hour and minute statistics buckets waiting for the
// flush. The host manager owns every host; nothing here locks: every member runs while the
// caller holds the host manager's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Common.Types.h"
#include "core/Core.HostCheck.h"
#include "core/Core.PingResult.h"

// Counts of one hour or one minute of results.
struct THourlyBucket {
  TDateTime Start = 0;  // first instant of the hour or minute (local time)
  int32_t SampleCount = 0;
  int32_t SuccessCount = 0;
  int64_t LatencySum = 0;  // of the successful results
  int32_t LatencyMin = INT32_MAX;
  int32_t LatencyMax = 0;
  bool Dirty = false;  // counted something since the last reset

  void Reset(TDateTime NewStart);
  void AddSample(bool Success, int32_t Latency);
  bool operator==(const THourlyBucket&) const = default;
};

// Blocks of full histories: how many the hosts took from the heap (Stocked of them laid in as
// spares while histories filled for the first time), how many went back to it, how many were
// handed out again after an earlier holder let go, and how many wait to be.
struct THistoryBlockCounts {
  uint64_t FromHeap = 0;
  uint64_t Stocked = 0;
  uint64_t ToHeap = 0;
  uint64_t Reused = 0;
  uint64_t Spare = 0;
};
THistoryBlockCounts HistoryBlockCounts();

template <typename T>
class TSampleHistory;
class TTimeHistory;
class THostManager;

class THost {
 public:
  static constexpr int32_t DEFAULT_MAX_RESULTS = 3600;
  // The derived figures look at this many newest results.
  static constexpr int32_t STATS_WINDOW = 30;
  // Completed buckets waiting for a flush, per kind. The flush normally takes them within a
  // minute; a program that stops flushing drops the oldest beyond a week of minutes.
  static constexpr size_t MAX_PENDING_BUCKETS = 7 * 24 * 60;

  // Resets the current hour and minute buckets to the current local hour and minute.
  THost();
  THost(const THost&) = delete;
  THost& operator=(const THost&) = delete;

  int32_t Id = 0;  // row id in HOST; 0 until first saved
  std::string Address;
  std::string DisplayName;
  bool Enabled = true;
  int32_t SortOrder = 0;
  TDateTime CreatedAt = 0;
  bool UseCustomSettings = false;
  int32_t ThresholdGood = 0;  // the host's own limits in ms; 0 means none
  int32_t ThresholdDegraded = 0;
  int32_t ThresholdCritical = 0;
  THostStatus Status = THostStatus::hsUnknown;
  std::string ResolvedAddress;
  TDateTime ResolvedAt = 0;
  bool ResolveFailed = false;
  TDateTime LastPingTime = 0;
  int32_t LastLatency = -1;
  int32_t AvgLatency = -1;  // -1 while no result in the window succeeded
  double PacketLoss = 0;
  int32_t Jitter = 0;
  bool Paused = false;
  THostChecks Checks;
  int32_t MaxResults = DEFAULT_MAX_RESULTS;
  TIntegerList TagIds;  // in the order loaded or set

  // Takes the result: keeps its values among the newest MaxResults, counts it into the buckets
  // (rolling them over to a new hour or minute) and recomputes the figures and the status.
  void AddPingResult(std::unique_ptr<TPingResult> Result);
  void RecalculateStats();
  void UpdateStatus();
  // Stores one probe outcome (an unknown probe id is ignored) and recomputes the status.
  void ApplyCheckResult(const TCheckProbeResult& Result);

  // The host's own limit when UseCustomSettings is set and it is above 0, else the setting
  // THRESHOLD_GOOD (50), THRESHOLD_DEGRADED (200) or THRESHOLD_CRITICAL (500).
  int32_t GetEffectiveThresholdGood() const;
  int32_t GetEffectiveThresholdDegraded() const;
  int32_t GetEffectiveThresholdCritical() const;
  // Own when UseCustomSettings is set and Own is above 0, else Default.
  int32_t GetEffectiveThreshold(int32_t Own, int32_t Default) const {
    return UseCustomSettings && Own > 0 ? Own : Default;
  }

  // The latencies (-1 for failures) and time stamps of the newest Count results, oldest first.
  void GetRecentResults(int32_t Count, TIntegerList& Latencies, TDateTimeList& Times) const;
  // Points a snapshot's lists at the newest Count results, without copying them: the host's
  // blocks are shared, and the results handed out never change.
  void ShareRecentResults(int32_t Count, TSampleHistory<int32_t>& Latencies, TTimeHistory& Times) const;
  int32_t GetResultCount() const {
    CheckAccess();
    return FResultCount;
  }
  // How many results the host has taken in all, kept or not.
  uint64_t GetResultSerial() const {
    CheckAccess();
    return FResultSerial;
  }
  // The result at Index, 0 being the oldest kept. A failed result keeps no latency (-1), and the
  // TTL, an 8-bit field of the reply's header, is kept within 0..255.
  TPingResult GetResult(int32_t Index) const;

  // A current bucket is dirty or a completed one is waiting.
  bool HasDirtyBuckets() const;
  THourlyBucket GetCurrentBucket() const {
    CheckAccess();
    return FCurrentBucket;
  }
  THourlyBucket GetCurrentMinuteBucket() const {
    CheckAccess();
    return FCurrentMinuteBucket;
  }
  // Completed buckets not flushed yet, oldest first. Every one of them must be written: a
  // roll-over never overwrites a waiting bucket, however many happen between two flushes.
  bool HasPreviousBucket() const {
    CheckAccess();
    return !FPreviousBuckets.empty();
  }
  bool HasPreviousMinuteBucket() const {
    CheckAccess();
    return !FPreviousMinuteBuckets.empty();
  }
  const std::vector<THourlyBucket>& GetPreviousBuckets() const {
    CheckAccess();
    return FPreviousBuckets;
  }
  const std::vector<THourlyBucket>& GetPreviousMinuteBuckets() const {
    CheckAccess();
    return FPreviousMinuteBuckets;
  }
  // After the flush has copied the buckets: empties both current buckets (keeping their Start)
  // and drops the waiting ones.
  void MarkBucketsFlushed();

 private:
  friend class THostManager;
  // Asserts the lock rule (debug, test and fuzz builds): a host its manager holds is used by a
  // thread that holds the host lock, or while no monitoring thread runs. A host outside any
  // manager (being built, or in a test of its own) has no lock to check.
#ifdef NDEBUG
  void CheckAccess() const {}
#else
  void CheckAccess() const;
#endif

  // Index into the blocks of the result at Index (0 = oldest kept).
  size_t Slot(int32_t Index) const { return FResultHead + static_cast<size_t>(Index); }
  // Makes room for one more result, taken at Time, at the end of the block: when it is full, or
  // cannot keep Time as an offset from its base, the kept results move to a new block (the one
  // handed out stays as it is for the snapshots that hold it).
  void MakeRoomForResult(TDateTime Time);
  // Whether the block keeps a result taken at Time as an offset from its base, or keeps whole
  // date-times anyway.
  bool BlockKeepsTime(TDateTime Time) const;
  TDateTime TimeAt(size_t Slot) const;
  bool SucceededAt(size_t Slot) const { return (FSuccessBits[Slot / 8] >> (Slot % 8)) & 1; }
  // Room a full history leaves after its kept results before the blocks are replaced again. It
  // differs from host to host and from one replacement to the next, so that hosts pinged in step
  // replace their blocks on different results rather than all on the same one.
  size_t Headroom() const;
  // The least Headroom can be; the most is one less than twice it.
  size_t LeastHeadroom() const;
  static void RollOver(THourlyBucket& Current, std::vector<THourlyBucket>& Previous,
                       TDateTime NewStart);

  // The newest results, oldest first, at [FResultHead, FResultHead + FResultCount) of parallel
  // runs of FBlockCapacity results in one block: time stamps, shown latencies
  // (Success ? Latency : -1), TTLs and one success bit per result. The time stamps and shown
  // latencies are shared with the snapshots, which read plain runs of them; the TTLs and success
  // bits are the host's alone.
  // A time stamp is kept as a signed 32-bit offset in milliseconds from the block's FTimeBaseMs:
  // every clock reading is a whole millisecond, and a history's stamps lie hours apart, not weeks.
  // A block that must keep a stamp that is not so (between milliseconds, before 1899-12-30, or
  // more than 24 days from the base) keeps whole date-times instead (FWideTimes), until a later
  // block finds that all it keeps fits offsets again.
  // FShownLatencies owns the block; FTimeOffsets or FWideTimes shares that ownership.
  std::shared_ptr<int32_t[]> FShownLatencies;
  std::shared_ptr<int32_t[]> FTimeOffsets;
  std::shared_ptr<TDateTime[]> FWideTimes;
  int64_t FTimeBaseMs = 0;
  uint8_t* FTTLs = nullptr;
  uint8_t* FSuccessBits = nullptr;
  size_t FBlockCapacity = 0;
  size_t FResultHead = 0;
  int32_t FResultCount = 0;
  uint64_t FResultSerial = 0;
  const uint32_t FStagger;    // with FReplacements, picks Headroom
  uint32_t FReplacements = 0;  // times MakeRoomForResult replaced the blocks
  bool FShelved = false;       // the block is a full history's, from the shelves

  const THostManager* FManager = nullptr;  // set when a manager takes the host in

  THourlyBucket FCurrentBucket;
  std::vector<THourlyBucket> FPreviousBuckets;
  THourlyBucket FCurrentMinuteBucket;
  std::vector<THourlyBucket> FPreviousMinuteBuckets;
};
