// THostManager (HostManager()): the process-wide owner of every host, in the user's order, under
// one lock. It loads and saves hosts in HOST and their tags in HOST_TAG, edits tag lists, holds
// the tag filter of the views and hands out snapshot lists and status counts. The views never
// read hosts directly: they get snapshots (Core.Snapshot).
#pragma once

#include <atomic>
#include <cassert>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/Base.Sync.h"
#include "base/Base.Thread.h"
#include "core/Common.Types.h"
#include "core/Core.Host.h"
#include "core/Core.Snapshot.h"

// One hour's or minute's counts of one host, copied for the statistics flush.
struct TBucketCopy {
  int32_t HostId = 0;
  THourlyBucket Bucket;
};

// A host to add with AddHosts.
struct TNewHost {
  std::string Address;
  std::string DisplayName;
  TIntegerList TagIds;
};

class THostPingThread;
class TWaitableThread;

// A probe's key among the probes in flight: the host id in the high 32 bits, the probe id taken
// as unsigned 32-bit in the low ones.
inline int64_t CheckKey(int32_t HostId, int32_t CheckId) {
  return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(HostId)) << 32) |
                              static_cast<uint32_t>(CheckId));
}
using TCheckKeySet = std::unordered_set<int64_t>;

class THostManager;
// The probe scheduler (Core.CheckScheduler), created suspended.
std::unique_ptr<TWaitableThread> CreateCheckScheduler(THostManager& Manager);

class THostManager {
 public:
  // The scheduler factory starts as CreateCheckScheduler.
  THostManager();
  // Stops every monitoring thread first (StopPinging).
  ~THostManager();
  THostManager(const THostManager&) = delete;
  THostManager& operator=(const THostManager&) = delete;

  // The host lock, public so that the user interface can edit a host's fields consistently and
  // then call Update.
  void Lock() { FHostLock.Lock(); }
  void Unlock() { FHostLock.Unlock(); }

  // The lock rules below, as the checks (asserts in debug, test and fuzz builds) ask them.
  // The calling thread holds the host lock.
  bool HoldsHostLock() const { return FHostLock.HeldByCurrentThread(); }
  // The caller may read and change hosts: it holds the host lock, or no monitoring thread runs
  // (nothing else reaches a host then).
  bool MayTouchHosts() const { return HoldsHostLock() || !FMonitoring.load(std::memory_order_acquire); }
  // The caller may walk the list: it holds the host lock, or it is not a worker thread (only the
  // main thread adds, removes and moves hosts, so the list cannot change under it).
  bool MayReadList() const { return HoldsHostLock() || !InWorkerThread(); }

  // Lookups; the caller holds the host lock (or no other thread can change the list). A host
  // reference stays valid until RemoveById or LoadFromDB frees it.
  int32_t GetCount() const {
    assert(MayReadList() && "a worker thread reads the host list under the host lock");
    return static_cast<int32_t>(FHosts.size());
  }
  THost* GetHost(int32_t Index) const {
    assert(MayReadList() && "a worker thread reads the host list under the host lock");
    return FHosts[static_cast<size_t>(Index)].get();
  }
  // In constant time, through an index kept beside the ordered list.
  THost* FindById(int32_t Id) const;
  // The first host whose address equals Address ignoring ASCII letter case.
  THost* FindByAddress(std::string_view Address) const;

  // Changes; each takes the host lock itself. Database failures (ESQLiteException) reach the
  // caller after every lock has been released.
  // Appends a host (SortOrder = number of hosts) and saves it, which assigns its Id; while
  // pinging, an enabled, non-paused host gets its ping thread. When the insert fails the host
  // stays in the list with Id 0.
  THost* Add(std::string_view Address, std::string_view DisplayName);
  // Appends the hosts in the given order with their tags (ids of existing tags), every HOST and
  // HOST_TAG row in one transaction, and returns how many were added; while pinging, each gets
  // its ping thread. A failing write is rolled back and passed on with the list unchanged.
  int32_t AddHosts(const std::vector<TNewHost>& Hosts);
  // Stops the host's ping thread (releasing the host lock while it waits, so an echo in
  // progress finishes and its result is dropped), deletes the host's row (its tag and
  // statistics rows go with it) and frees it; an unknown id does nothing. The caller may hold
  // the host lock at any depth.
  void RemoveById(int32_t Id);
  // Saves the host's fields. The caller changed them under Lock; a changed address also empties
  // ResolvedAddress and clears ResolveFailed.
  void Update(THost& Host);
  // Replaces the host's tag list in memory (when loaded) and its HOST_TAG rows (always), the
  // rows in one transaction. An empty list means no tags.
  void SaveHostTags(int32_t HostId, const TIntegerList& TagIds);
  // Adds the tags to the hosts, at most 8 per host; returns the number of hosts that did not
  // take every tag. Only changed hosts are written.
  int32_t AddTagsToHosts(const TIntegerList& HostIds, const TIntegerList& TagIds);
  void RemoveTagsFromHosts(const TIntegerList& HostIds, const TIntegerList& TagIds);
  // Puts the named hosts first, in the given order (SortOrder 0, 1, ...), the others behind them
  // unchanged; stores the new positions in one transaction.
  void UpdateSortOrder(const TIntegerList& HostIds);

  // Persistence. LoadFromDB replaces the whole list (no ping thread may run); the caller holds
  // the host lock for SaveToDB and DeleteFromDB.
  void LoadFromDB();
  void SaveToDB(THost& Host);
  void DeleteFromDB(const THost& Host);

  // The tag filter of the views: any of the tags matches; empty means no filter.
  void SetFilterTags(const TIntegerList& TagIds);
  TIntegerList GetFilterTags() const;
  bool HasFilter() const;
  // The caller holds the host lock.
  bool HostMatchesTags(const THost& Host) const;
  // The host's status group; a disabled host counts as paused.
  static TStatusGroup HostGroup(const THost& Host);
  // Snapshots of the hosts passing the tag filter (when UseTagFilter) and in Group (sgAll: all);
  // a host without a status yet is listed under every group. The caller owns the list.
  THostSnapshotList GetSnapshot(bool UseTagFilter, TStatusGroup Group) const;
  // Brings last tick's snapshot of every host (List, empty at first) up to date in place, in
  // display order: each host's copy takes only what changed since (its new results and the
  // other fields), copies of removed hosts are freed and added hosts get a new copy. The result
  // equals GetSnapshot(false, sgAll). Main thread only (it alone adds, removes and moves hosts):
  // the host lock is held for batches of copies, never for the whole list.
  void RefreshSnapshot(THostSnapshotList& List) const;
  // Counts of the hosts passing the tag filter (always applied), by group.
  void GetStatusCounts(TStatusCounts& Counts) const;

  // Statistics (Core.HostManager.Stats.cpp). Database failures (ESQLiteException) reach the
  // caller after every lock has been released.
  // Adds every host's dirty hour and minute counts to PING_STATS_HOURLY and PING_STATS_MINUTE in
  // one transaction. The counts are taken under the host lock and written after releasing it.
  // When the write fails it is rolled back and the counts are kept and written again by the next
  // flush (the rows are upserts, so nothing is counted twice); kept counts of removed hosts and
  // of rows the purge would delete are dropped.
  void FlushStats();
  // Deletes hour rows older than DATA_RETENTION_DAYS (7; 0 or less keeps them forever) and minute
  // rows older than that retention or 7 days, whichever is shorter (7 days when hours are kept
  // forever).
  void PurgeOldStats();
  // FlushStats, then PurgeOldStats when none ran within the last hour.
  void FlushAndPurge();
  // The rows of the host with StartTime <= start < EndTime in time order, one entry per row in
  // each list: average latency (-1 without successes), start, loss in percent (100 without
  // samples), minimum and maximum latency (-1 without successes). The lists are replaced. True
  // when there was at least one row; a failing query leaves the lists filled up to that row.
  bool GetHourlyStats(int32_t HostId, TDateTime StartTime, TDateTime EndTime, TIntegerList& Latencies,
                      TDateTimeList& Times, TDoubleList& Losses, TIntegerList& MinLatencies,
                      TIntegerList& MaxLatencies);
  bool GetMinuteStats(int32_t HostId, TDateTime StartTime, TDateTime EndTime, TIntegerList& Latencies,
                      TDateTimeList& Times, TDoubleList& Losses, TIntegerList& MinLatencies,
                      TIntegerList& MaxLatencies);
  // The same for a statistics table and its start column; both must be plain SQL names.
  bool LoadBucketStats(std::string_view Table, std::string_view TimeColumn, int32_t HostId,
                       TDateTime StartTime, TDateTime EndTime, TIntegerList& Latencies,
                       TDateTimeList& Times, TDoubleList& Losses, TIntegerList& MinLatencies,
                       TIntegerList& MaxLatencies);
  // The time of the last purge; 0 until the first.
  TDateTime GetLastPurge() const;
  // The wall clock of the purge and of its hourly spacing; Now unless a test replaces it.
  void SetClock(std::function<TDateTime()> Clock);

  // Monitoring threads (Core.HostManager.Threads.cpp). All but UpdateHostResult,
  // CollectDueChecks and ApplyCheckResults run on the main thread.
  // Starts one ping thread per enabled, non-paused host, and the probe scheduler; a second call
  // does nothing.
  void StartPinging();
  // Signals every thread under the host lock, then awaits them after releasing it, so stopping
  // takes as long as the slowest thread. Nothing when not pinging.
  void StopPinging();
  // The caller holds the host lock. Starts the host's ping thread unless the table already has
  // one for its id (also one that has ended by itself and waits to be collected).
  void StartHostThread(const THost& Host);
  // The caller holds the host lock, at any depth. Removes and signals the host's ping thread,
  // then releases the lock fully while it waits for the thread and takes it back to the same
  // depth. Host references taken before the call may be stale after it: look hosts up again.
  void StopHostThread(int32_t HostId);
  // From a ping thread: the host takes the result; a result for a removed host is dropped.
  void UpdateHostResult(int32_t HostId, std::unique_ptr<TPingResult> Result);
  // From the probe scheduler: appends a job for every due probe of an enabled, non-paused,
  // resolved host that is not in flight and schedules its next run; reports coUnresolved at
  // once for hosts whose name failed to resolve; retries in one second for hosts not resolved
  // yet. WaitMs becomes the time until the next probe falls due (2147483647 when none).
  void CollectDueChecks(uint64_t Now, const TCheckKeySet& InFlight, std::vector<TCheckJob>& Jobs,
                        int32_t& WaitMs);
  // From the probe scheduler: each outcome goes to its host; outcomes of removed hosts are dropped.
  void ApplyCheckResults(const std::vector<TCheckProbeResult>& Results);
  bool GetPinging() const;
  // Whether the thread table holds an entry for the host (running, or ended and not collected).
  bool HasHostThread(int32_t HostId) const;
  int32_t GetThreadCount() const;
  // Makes the probe scheduler that StartPinging starts (created suspended) and StopPinging
  // terminates and frees; CreateCheckScheduler unless replaced; without a factory no scheduler
  // runs.
  using TSchedulerFactory = std::function<std::unique_ptr<TWaitableThread>()>;
  void SetSchedulerFactory(TSchedulerFactory Factory);

 private:
  TDateTime CurrentTime() const;
  void RebuildIndex();

  // Guarded by FHostLock: FHosts, every host's fields, results, buckets and probes, FFilterTags,
  // FLastPurge, FUnflushedHours, FUnflushedMinutes.
  // Lock order: the host lock before the database lock; the database lock is never held while
  // taking the host lock, and the tag manager's lock is never held together with it.
  mutable TCriticalSection FHostLock;
  std::vector<std::unique_ptr<THost>> FHosts;  // display order; removing an entry frees the host
  // Hosts by id (saved hosts only, Id above 0), kept in step with FHosts by every add, save,
  // remove and load.
  std::unordered_map<int32_t, THost*> FById;
  // Also guarded by FHostLock: FThreads, FScheduler, FPinging, FSchedulerFactory. No thread is
  // awaited while the host lock is held: a ping thread needs it to finish its pass.
  std::map<int32_t, std::unique_ptr<THostPingThread>> FThreads;  // host id -> its ping thread
  std::unique_ptr<TWaitableThread> FScheduler;
  bool FPinging = false;
  TSchedulerFactory FSchedulerFactory;
  // Set while any monitoring thread may run: from StartPinging until StopPinging has awaited
  // them all. Written under FHostLock, read without it by MayTouchHosts.
  std::atomic<bool> FMonitoring{false};
  TIntegerList FFilterTags;
  TDateTime FLastPurge = 0;
  // Counts of a failed flush, written again by the next one.
  std::vector<TBucketCopy> FUnflushedHours;
  std::vector<TBucketCopy> FUnflushedMinutes;
  std::function<TDateTime()> FClock;  // set before use; not guarded
};

// RAII guard for the host lock.
class [[nodiscard]] THostLockGuard {
 public:
  explicit THostLockGuard(THostManager& Manager) : FManager(Manager) { FManager.Lock(); }
  ~THostLockGuard() { FManager.Unlock(); }
  THostLockGuard(const THostLockGuard&) = delete;
  THostLockGuard& operator=(const THostLockGuard&) = delete;

 private:
  THostManager& FManager;
};

// The process-wide host manager, created with an empty list on the first call.
THostManager& HostManager();
// Frees it (program end; tests).
void FreeHostManager();
