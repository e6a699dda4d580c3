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

// The statement with which the purge deletes a batch of Table's rows whose TimeColumn lies
// before :CUTOFF, :BATCH rows at most.
std::string StatsPurgeStatement(std::string_view Table, std::string_view TimeColumn);
// The statement with which the purge deletes the rows of host :HOST_ID in Table whose TimeColumn
// lies before :CUTOFF, :BATCH rows at most.
std::string StatsHostPurgeStatement(std::string_view Table, std::string_view TimeColumn);

// A host to add with AddHosts.
struct TNewHost {
  std::string Address;
  std::string DisplayName;
  TIntegerList TagIds;
};

class THostPingThread;
class TWaitableThread;
class THostManager;

// Told how far a bulk change has got: rows written of the total. Called on the thread that
// writes them, inside the transaction: it must not use the database.
using THostProgress = std::function<void(int32_t Done, int32_t Total)>;

// A change of many hosts whose memory side is done (on the main thread, under the host lock) and
// whose slow side waits for Finish: waking and awaiting the ping threads it stopped and writing
// its rows in one transaction. Finish runs once, on any thread, without the host lock. A batch dropped
// without Finish still awaits its threads, but writes nothing.
class THostBatch {
 public:
  THostBatch();
  THostBatch(THostBatch&&) noexcept;
  THostBatch& operator=(THostBatch&&) noexcept;
  ~THostBatch();
  // How many hosts the change touched.
  int32_t Count() const { return FCount; }
  // The stopped threads are woken WAKE_GROUP at a time, WAKE_SPACING_MS apart: 10,000 a second,
  // the pace at which threads pinging once a second would end by themselves.
  static constexpr size_t WAKE_GROUP = 50;
  static constexpr int WAKE_SPACING_MS = 5;
  // Wakes and awaits the stopped threads, frees removed hosts, then writes the rows in one transaction,
  // calling Progress (when set) after each batch of rows. A failing write is rolled back and
  // passed on; memory keeps the change.
  void Finish(const THostProgress& Progress = {});

 private:
  friend class THostManager;
  void AwaitThreads();

  int32_t FCount = 0;
  const THostManager* FManager = nullptr;  // set when the batch stopped threads
  std::vector<std::unique_ptr<THostPingThread>> FStopped;  // told to stop, not woken yet
  std::vector<std::unique_ptr<THost>> FRemoved;  // freed once their threads have ended
  TIntegerList FDeleteIds;
  std::vector<std::pair<int32_t, bool>> FPausedRows;          // host id, paused flag
  std::vector<std::pair<int32_t, TIntegerList>> FTagRows;     // host id, its whole tag list
};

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
  friend class THostBatch;  // wakes the threads it stopped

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

  // Changes; each takes the host lock itself. The caller may hold it at any depth: it is released
  // fully while threads are awaited and rows written, and taken back to the same depth after, so
  // host references taken before a call may be stale after it (look hosts up again). Database
  // failures (ESQLiteException) reach the caller after every lock has been released. Main thread
  // only (it alone adds, removes and moves hosts).
  // Appends a host (SortOrder = number of hosts) and saves it, which assigns its Id; while
  // pinging, an enabled, non-paused host gets its ping thread. When the insert fails the host
  // stays in the list with Id 0.
  THost* Add(std::string_view Address, std::string_view DisplayName);
  // Appends the hosts in the given order with their tags (ids of existing tags), every HOST and
  // HOST_TAG row in one transaction, and returns how many were added; while pinging, each gets
  // its ping thread. A failing write is rolled back and passed on with the list unchanged.
  int32_t AddHosts(const std::vector<TNewHost>& Hosts);
  // AddHosts in two steps, for a caller that keeps its event loop running while the rows are
  // written. WriteNewHosts, on any thread and without the host lock, makes the hosts (SortOrder
  // from FirstSortOrder on) and writes their HOST and HOST_TAG rows in one transaction, calling
  // Progress (when set) after each batch of hosts; a failing write is rolled back and passed on.
  // JoinNewHosts, on the main thread, appends the written hosts to the list as AddHosts does and
  // returns how many there were.
  std::vector<std::unique_ptr<THost>> WriteNewHosts(const std::vector<TNewHost>& Hosts, int32_t FirstSortOrder,
                                                    const THostProgress& Progress = {});
  int32_t JoinNewHosts(std::vector<std::unique_ptr<THost>> Hosts);
  // Removes the host: RemoveHosts of the one id.
  void RemoveById(int32_t Id);
  // Saves the host's fields. The caller changed them under Lock; a changed address also empties
  // ResolvedAddress and clears ResolveFailed.
  void Update(THost& Host);
  // Replaces the host's tag list in memory (when loaded) and its HOST_TAG rows (always), the
  // rows in one transaction. An empty list means no tags.
  void SaveHostTags(int32_t HostId, const TIntegerList& TagIds);
  // Adds the tags to the hosts, at most MAX_TAGS_PER_HOST per host; returns the number of hosts that did not
  // take every tag. Only changed hosts are written, all in one transaction.
  int32_t AddTagsToHosts(const TIntegerList& HostIds, const TIntegerList& TagIds,
                         const THostProgress& Progress = {});
  void RemoveTagsFromHosts(const TIntegerList& HostIds, const TIntegerList& TagIds,
                           const THostProgress& Progress = {});
  // Removes the hosts with these ids (unknown ids are skipped) and returns how many there were:
  // their ping threads are woken together and awaited outside the host lock, and their rows
  // (tag and statistics rows go with them) deleted in one transaction.
  int32_t RemoveHosts(const TIntegerList& Ids, const THostProgress& Progress = {});
  // Pauses or resumes the hosts; returns how many changed. Paused hosts' threads are woken
  // together and awaited outside the lock, resumed ones (enabled, while pinging) get theirs in
  // batches; the flags are stored in one transaction.
  int32_t SetHostsPaused(const TIntegerList& Ids, bool Paused, const THostProgress& Progress = {});
  // The same changes in two steps, for a caller that keeps its event loop running while the
  // rows are written: the Prepare call (without the host lock held) changes memory, starts
  // threads and tells the stopped ones to stop, under the host lock for flags and table entries
  // only; the batch's Finish, on any thread, wakes and awaits them and writes the rows.
  THostBatch PrepareRemoveHosts(const TIntegerList& Ids);
  THostBatch PrepareSetHostsPaused(const TIntegerList& Ids, bool Paused);
  THostBatch PrepareAddTags(const TIntegerList& HostIds, const TIntegerList& TagIds, int32_t& Skipped);
  THostBatch PrepareRemoveTags(const TIntegerList& HostIds, const TIntegerList& TagIds);
  // The two above: Change edits a copy of each host's tag list and says whether it changed; the
  // changed lists go into the host and the batch.
  THostBatch PrepareTagChange(const TIntegerList& HostIds, const std::function<bool(TIntegerList& Tags)>& Change);
  // Puts the named hosts first, in the given order (SortOrder 0, 1, ...), the others behind them
  // unchanged; stores the new positions in one transaction.
  void UpdateSortOrder(const TIntegerList& HostIds);

  // Persistence. LoadFromDB replaces the whole list (no ping thread may run; the caller does not
  // hold the host lock); what it reads is cut to the limits of Core.HostImport (address and
  // display name by LimitHostAddress and LimitHostName, the first MAX_TAGS_PER_HOST tag links),
  // in memory only: the rows stay as they are until the host is saved. SaveToDB copies the host's fields under the lock and writes them with
  // the lock released fully (a host with Id 0 is inserted and gets its id); DeleteFromDB deletes
  // its row so too. Both take the lock back to the caller's depth before they return.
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
  // the host lock is held for batches of copies, never for the whole list: between two batches
  // every thread waiting for it gets it first.
  void RefreshSnapshot(THostSnapshotList& List) const;
  // Hosts whose copies RefreshSnapshot brings up to date in one hold of the host lock.
  static constexpr size_t SNAPSHOT_BATCH = 1024;
  // Test seam: called under the host lock as RefreshSnapshot starts each batch, with the
  // position of the batch's first host. Set on the main thread while the list is not refreshed.
  void SetSnapshotBatchObserver(std::function<void(size_t First)> Observer) {
    FOnSnapshotBatch = std::move(Observer);
  }
  // How many threads are blocked waiting for the host lock at this moment (tests).
  uint64_t HostLockWaiters() const { return FHostLock.Waiting(); }
  // Test seam: called with the host's id as each ping thread told to stop (by a pause, a
  // removal, StopHostThread or StopPinging) is woken, on the thread that wakes it. Set on the
  // main thread while no thread is being stopped.
  void SetThreadWakeObserver(std::function<void(int32_t HostId)> Observer) { FOnThreadWake = std::move(Observer); }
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
  // The statistics worker, for the window: one thread that runs FlushAndPurge, so that the
  // window's loop never waits for the disk. Main thread, without the host lock.
  // Asks the worker (started on first use) to run FlushAndPurge and returns at once; a request
  // made before the previous one has started is the same request. A failure of the run is
  // raised again on the main thread, from a call queued on the main-thread dispatcher.
  void FlushAndPurgeInBackground();
  // Returns once every run requested so far has ended (the main thread serves synchronised
  // calls meanwhile).
  void AwaitStatsWorker();
  // Ends the worker and returns once it has: the run requested last is still made, but its
  // purge stops between two batches of rows (and runs in full with the next request). The next
  // request starts a new worker. Called before the program writes its last counts and before the
  // database is replaced, so that no flush of the old host list reaches the new file.
  void StopStatsWorker();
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
  // does nothing. The threads are made and started in batches outside the host lock, so the
  // window's refresh and the threads already running are never kept waiting for all of them.
  void StartPinging();
  // Starts pinging as StartPinging does (the probe scheduler at once), but leaves the ping
  // threads to StartMoreThreads, one batch per call, so that the main thread can run its loop
  // (show and paint the window) in between. A second call while pinging does nothing.
  void StartPingingInSteps();
  // Makes and starts the next batch of ping threads of a start in steps; false once none is left
  // (also when not pinging). Main thread, without the host lock.
  bool StartMoreThreads();
  // Set by a window that starts threads from its loop: the threads of hosts resumed or added
  // later are then queued for StartMoreThreads and the observer is told (it schedules the
  // calls), instead of all starting before the call that wanted them returns. Main thread only;
  // an empty observer restores starting at once.
  void SetThreadStartObserver(std::function<void()> Observer) { FOnThreadsPending = std::move(Observer); }
  // Takes every thread out of the table under the host lock, then wakes and awaits them after
  // releasing it, so stopping takes as long as the slowest thread. Nothing when not pinging.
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
  // Main thread, without the host lock, on every refresh tick: a probe scheduler that ended on
  // its own (a failure inside it) is collected and replaced once per monitoring run; when the
  // replacement ends too, probes stay stopped and SchedulerFailure gives the reason.
  void ReviveScheduler();
  // Why the probes stopped for good: the last scheduler's failure text; empty while they run.
  std::string GetSchedulerFailure() const;

 private:
  TDateTime CurrentTime() const;
  // FlushAndPurge and PurgeOldStats, stopping the purge between two batches of rows once
  // Stopped returns true; the purge then reports false and the time of the last purge is left
  // unchanged.
  void FlushAndPurgeUntil(const std::function<bool()>& Stopped);
  bool PurgeOldStatsUntil(const std::function<bool()>& Stopped);
  void RebuildIndex();
  // Makes and starts ping threads for the hosts (id, address) in short batches: made outside the
  // lock, entered in the table under it when the host still wants one, started after it; or,
  // with a thread start observer, queues them for StartMoreThreads. Main thread, without the
  // host lock.
  void StartThreadsInBatches(const std::vector<std::pair<int32_t, std::string>>& Wanted);
  // One batch of that: the hosts Wanted[First, Last). False when pinging stopped meanwhile.
  bool StartThreadBatch(const std::vector<std::pair<int32_t, std::string>>& Wanted, size_t First, size_t Last);
  // Takes the host's ping thread out of the table and tells it to stop (null when the host had
  // none); the caller holds the lock, and wakes and awaits the thread after releasing it.
  std::unique_ptr<THostPingThread> DetachHostThread(int32_t HostId);
  // Wakes a thread told to stop, so that it ends now rather than after its interval. Without the
  // host lock.
  void WakeStoppedThread(THostPingThread& Thread) const;
  // Makes and starts the probe scheduler when there is none and a factory; under the host lock.
  void StartScheduler();

  // Guarded by FHostLock: FHosts, every host's fields, results, buckets and probes, FFilterTags,
  // FLastPurge, FUnflushedHours, FUnflushedMinutes.
  // Every thread, the window's included, takes the host lock for moments only: no thread waits
  // (for an event or a thread), sleeps, resolves a name, sends an echo or uses the database while
  // it holds it. Work of that kind copies what it needs under the lock and runs after releasing
  // it; the waits and the database assert it (AssertMayBlock, builds with asserts).
  // Lock order: the host lock before the settings lock; the database lock is never taken with
  // the host lock held, and the tag manager's lock is never held together with it.
  mutable TCriticalSection FHostLock{TLockRule::lrNeverWait};
  std::vector<std::unique_ptr<THost>> FHosts;  // display order; removing an entry frees the host
  // Hosts by id (saved hosts only, Id above 0), kept in step with FHosts by every add, save,
  // remove and load.
  std::unordered_map<int32_t, THost*> FById;
  // Also guarded by FHostLock: FThreads, FScheduler, FSchedulerRevived, FSchedulerFailure,
  // FPinging, FSchedulerFactory. No thread is awaited while the host lock is held: a ping thread
  // needs it to finish its pass.
  std::map<int32_t, std::unique_ptr<THostPingThread>> FThreads;  // host id -> its ping thread
  std::unique_ptr<TWaitableThread> FScheduler;
  // Whether this monitoring run has replaced a failed scheduler already (StartPinging clears it).
  bool FSchedulerRevived = false;
  std::string FSchedulerFailure;
  bool FPinging = false;
  TSchedulerFactory FSchedulerFactory;
  // The hosts (id, address) whose threads a start in steps has yet to make; main thread only.
  std::vector<std::pair<int32_t, std::string>> FPendingStarts;
  size_t FPendingNext = 0;
  // Set while any monitoring thread may run: from StartPinging until StopPinging has awaited
  // them all. Written under FHostLock, read without it by MayTouchHosts.
  std::atomic<bool> FMonitoring{false};
  TIntegerList FFilterTags;
  TDateTime FLastPurge = 0;
  // Counts of a failed flush, written again by the next one.
  std::vector<TBucketCopy> FUnflushedHours;
  std::vector<TBucketCopy> FUnflushedMinutes;
  std::function<TDateTime()> FClock;  // set before use; not guarded
  std::unique_ptr<TWaitableThread> FStatsWorker;  // main thread only
  std::function<void(size_t First)> FOnSnapshotBatch;  // main thread only
  std::function<void()> FOnThreadsPending;              // main thread only
  std::function<void(int32_t HostId)> FOnThreadWake;   // set while no thread is being stopped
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
