// The statistics members of THostManager: the flush of the hour and minute buckets into
// PING_STATS_HOURLY and PING_STATS_MINUTE, the purge after the retention period, the worker that
// runs both for the window and the history queries of the graphs. Buckets are copied under the
// host lock and written after releasing it, so ping threads never wait for the disk; the worker
// keeps the window's loop from waiting for it too.
#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <exception>
#include <limits>
#include <string>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "core/Common.Thread.h"
#include "core/Core.HostManager.h"
#include "core/Core.Settings.h"
#include "core/Core.Storage.h"
#include "platform/system/System.Dispatcher.h"

namespace {

// Rows one purge transaction deletes at most. The purge hands the database lock to waiting
// threads between two batches, so they wait for one batch at most, and a worker told to stop
// stops there. At 10,000 hosts with 7 days of rows a batch of 5,000 holds the lock about 45 ms
// (twice that took 80 to 135 ms) and makes the whole purge a tenth longer.
constexpr int32_t PURGE_BATCH = 5000;

// The page cache of the connection while a purge runs. One batch touches a thousand pages or
// more (its rows in the table and in each of the three indexes, a few pages per host in the two
// by host, and the interior pages above them); in SQLite's default 2 MB they spill to the file
// before the commit and are read and written again: at 10,000 hosts an hour's purge wrote nearly
// four times the pages and read five times those it does with this (8 MB does as well; this
// leaves room). The size is set back after the purge, which frees the pages above it.
constexpr const char* PURGE_CACHE_SIZE = "-16384";  // negative: KiB, not pages
// secure_delete FAST: deleted cells are still cleared inside the pages that stay, but a page the
// purge frees whole goes to the free list as it is instead of being written as zeros (ON, which
// the system's SQLite has by default), which saves a fifth of the pages written. Statistics rows
// hold nothing secret; the setting is changed only around the purge's own transactions, so
// every other statement keeps the connection's own.
constexpr const char* PURGE_SECURE_DELETE = "FAST";

// Runs Body in one transaction of the purge (see PURGE_SECURE_DELETE); the caller holds the lock.
template <typename TBody>
void RunPurgeTransaction(THostwatchDB& Db, TBody&& Body) {
  const TPragmaGuard FastDelete(Db, "secure_delete", PURGE_SECURE_DELETE);
  RunInTransaction(Db, std::forward<TBody>(Body));
}

// Runs Job (FlushAndPurgeUntil of the host manager) once per request, one run at a time; a run
// requested before Terminate is still made, told to stop where it can. Its failures are raised
// again on the main thread from a queued call of Owner.
class TStatsWorker final : public TWaitableThread {
 public:
  using TJob = std::function<void(const std::function<bool()>& Stopped)>;
  TStatsWorker(const void* Owner, TJob Job) : FOwner(Owner), FJob(std::move(Job)) {}
  ~TStatsWorker() override { TerminateAndWait(); }

  // Requests that come before the run they asked for has started merge into it.
  void Request() {
    FRequested.fetch_add(1, std::memory_order_acq_rel);
    WakeEvent.SetEvent();
  }
  // Waits until every request made so far has had its run.
  void AwaitRuns() {
    const uint64_t Target = FRequested.load(std::memory_order_acquire);
    WaitServingSynchronize([&] { return FDone.load(std::memory_order_acquire) >= Target; });
  }

 protected:
  void ProtectedExecute() override {
    uint64_t Started = 0;
    for (;;) {
      const uint64_t Requested = FRequested.load(std::memory_order_acquire);
      if (Requested == Started) {
        if (Terminated()) break;
        WakeEvent.WaitFor();
        continue;
      }
      Started = Requested;
      try {
        FJob([this] { return Terminated(); });
      } catch (...) {
        // As if the timer's own call had failed: the window reports it.
        MainDispatcher().Queue(FOwner, [Failure = std::current_exception()] { std::rethrow_exception(Failure); });
      }
      FDone.store(Started, std::memory_order_release);
      NotifyWaiters();
    }
  }

 private:
  const void* FOwner;
  TJob FJob;
  // Requests made, and of those the ones whose run has ended.
  std::atomic<uint64_t> FRequested{0};
  std::atomic<uint64_t> FDone{0};
};

constexpr int32_t DefaultRetentionDays = 7;
// Minute rows are never kept longer than this.
constexpr int32_t MaxMinuteRetentionDays = 7;

struct TRetention {
  bool KeepHoursForever = false;
  int32_t HourDays = DefaultRetentionDays;
  int32_t MinuteDays = MaxMinuteRetentionDays;
};

TRetention ReadRetention() {
  TRetention R;
  const int32_t Days = Settings().GetInteger("DATA_RETENTION_DAYS", DefaultRetentionDays);
  R.KeepHoursForever = Days <= 0;
  R.HourDays = Days;
  R.MinuteDays = R.KeepHoursForever ? MaxMinuteRetentionDays : std::min(Days, MaxMinuteRetentionDays);
  return R;
}

// Rows starting before Now minus Days are out of retention. A cut-off before the earliest
// date-time gives an empty text: no row can be that old.
std::string CutoffText(TDateTime Now, int32_t Days) {
  const TDateTime Cutoff = Now - Days;
  if (!(Cutoff >= MinDateTime)) return {};
  return SQLDateToStr(Cutoff, true);
}

bool IsSqlName(std::string_view Name) {
  if (Name.empty()) return false;
  return std::all_of(Name.begin(), Name.end(), [](char C) {
    return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '_';
  });
}

void CopyBuckets(int32_t HostId, const THourlyBucket& Current, const std::vector<THourlyBucket>& Previous,
                 std::vector<TBucketCopy>& Into) {
  if (Current.Dirty) Into.push_back({HostId, Current});
  for (const THourlyBucket& Bucket : Previous) Into.push_back({HostId, Bucket});
}

// Folds copies of the same host and start into one, as the upsert would fold their rows.
void MergeCopies(std::vector<TBucketCopy>& Copies) {
  std::sort(Copies.begin(), Copies.end(), [](const TBucketCopy& A, const TBucketCopy& B) {
    return std::tie(A.HostId, A.Bucket.Start) < std::tie(B.HostId, B.Bucket.Start);
  });
  size_t Out = 0;
  for (size_t I = 0; I < Copies.size(); ++I) {
    if (Out > 0 && Copies[Out - 1].HostId == Copies[I].HostId &&
        Copies[Out - 1].Bucket.Start == Copies[I].Bucket.Start) {
      THourlyBucket& Into = Copies[Out - 1].Bucket;
      const THourlyBucket& From = Copies[I].Bucket;
      Into.SampleCount += From.SampleCount;
      if (From.SuccessCount > 0) {
        Into.SuccessCount += From.SuccessCount;
        Into.LatencySum += From.LatencySum;
        Into.LatencyMin = std::min(Into.LatencyMin, From.LatencyMin);
        Into.LatencyMax = std::max(Into.LatencyMax, From.LatencyMax);
      }
      Into.Dirty = true;
    } else {
      Copies[Out++] = Copies[I];
    }
  }
  Copies.resize(Out);
}

// Drops kept copies whose rows the purge would delete anyway, which bounds what a database that
// keeps failing can make the flush hold.
void DropOutOfRetention(std::vector<TBucketCopy>& Hours, std::vector<TBucketCopy>& Minutes, TDateTime Now) {
  TRetention R;
  try {
    R = ReadRetention();
  } catch (...) {
    return;  // without the setting nothing is dropped
  }
  if (!R.KeepHoursForever)
    std::erase_if(Hours, [&](const TBucketCopy& C) { return C.Bucket.Start < Now - R.HourDays; });
  std::erase_if(Minutes, [&](const TBucketCopy& C) { return C.Bucket.Start < Now - R.MinuteDays; });
}

// Upserts one list into Table; the caller holds the database lock inside a transaction.
void WriteBucketCopies(THostwatchDB& Db, std::string_view Table, std::string_view Column,
                       const std::vector<TBucketCopy>& Copies) {
  if (Copies.empty()) return;
  const std::string Table_(Table), Column_(Column);
  TQueryGuard Query(Db);
  Db.OpenQuery("INSERT INTO " + Table_ + " (HOST_ID, " + Column_ +
               ", SAMPLE_COUNT, SUCCESS_COUNT, LATENCY_SUM, LATENCY_MIN, LATENCY_MAX) VALUES (:HOST_ID, "
               ":BUCKET_START, :SAMPLE_COUNT, :SUCCESS_COUNT, :LATENCY_SUM, :LATENCY_MIN, :LATENCY_MAX) "
               "ON CONFLICT(HOST_ID, " + Column_ +
               ") DO UPDATE SET SAMPLE_COUNT = SAMPLE_COUNT + :SAMPLE_COUNT, SUCCESS_COUNT = "
               "SUCCESS_COUNT + :SUCCESS_COUNT, LATENCY_SUM = COALESCE(LATENCY_SUM, 0) + "
               "COALESCE(:LATENCY_SUM, 0), LATENCY_MIN = MIN(COALESCE(LATENCY_MIN, :LATENCY_MIN), "
               "COALESCE(:LATENCY_MIN, LATENCY_MIN)), LATENCY_MAX = MAX(COALESCE(LATENCY_MAX, "
               ":LATENCY_MAX), COALESCE(:LATENCY_MAX, LATENCY_MAX))");
  // A name used twice in the statement is one parameter, so each is bound once per row.
  const int32_t HostId = Db.GetParamIndex("HOST_ID");
  const int32_t BucketStart = Db.GetParamIndex("BUCKET_START");
  const int32_t SampleCount = Db.GetParamIndex("SAMPLE_COUNT");
  const int32_t SuccessCount = Db.GetParamIndex("SUCCESS_COUNT");
  const int32_t LatencySum = Db.GetParamIndex("LATENCY_SUM");
  const int32_t LatencyMin = Db.GetParamIndex("LATENCY_MIN");
  const int32_t LatencyMax = Db.GetParamIndex("LATENCY_MAX");
  // Most copies of one flush share their start; its text is made once per start.
  TDateTime TextStart = std::numeric_limits<double>::quiet_NaN();
  std::string StartText;
  for (const TBucketCopy& Copy : Copies) {
    const THourlyBucket& B = Copy.Bucket;
    if (B.Start != TextStart) {
      StartText = SQLDateToStr(B.Start, true);
      TextStart = B.Start;
    }
    Db.SetParamAsInt(HostId, Copy.HostId);
    Db.SetParamAsString(BucketStart, StartText);
    Db.SetParamAsInt(SampleCount, B.SampleCount);
    Db.SetParamAsInt(SuccessCount, B.SuccessCount);
    if (B.SuccessCount <= 0) {
      Db.ParamSetNull(LatencySum);
      Db.ParamSetNull(LatencyMin);
      Db.ParamSetNull(LatencyMax);
    } else {
      Db.SetParamAsInt64(LatencySum, B.LatencySum);
      Db.SetParamAsInt(LatencyMin, B.LatencyMin);
      Db.SetParamAsInt(LatencyMax, B.LatencyMax);
    }
    Db.Exec();  // steps and resets
  }
  Db.FreeQuery();
}

}  // namespace

TDateTime THostManager::CurrentTime() const { return FClock ? FClock() : Now(); }

void THostManager::SetClock(std::function<TDateTime()> Clock) { FClock = std::move(Clock); }

TDateTime THostManager::GetLastPurge() const {
  TLockGuard Guard(FHostLock);
  return FLastPurge;
}

void THostManager::FlushStats() {
  std::vector<TBucketCopy> Hours;
  std::vector<TBucketCopy> Minutes;
  {
    TLockGuard Guard(FHostLock);
    Hours.swap(FUnflushedHours);
    Minutes.swap(FUnflushedMinutes);
    if (!Hours.empty() || !Minutes.empty()) {
      // Kept counts of a host removed since have no row to go to: the foreign key would fail
      // every later flush.
      std::unordered_set<int32_t> Ids;
      for (const auto& Host : FHosts)
        if (Host->Id > 0) Ids.insert(Host->Id);
      auto Gone = [&Ids](const TBucketCopy& C) { return !Ids.contains(C.HostId); };
      std::erase_if(Hours, Gone);
      std::erase_if(Minutes, Gone);
    }
    for (const auto& Host : FHosts) {
      if (!Host->HasDirtyBuckets()) continue;
      // A host whose insert failed (Id 0) has no row its counts could refer to.
      if (Host->Id > 0) {
        CopyBuckets(Host->Id, Host->GetCurrentBucket(), Host->GetPreviousBuckets(), Hours);
        CopyBuckets(Host->Id, Host->GetCurrentMinuteBucket(), Host->GetPreviousMinuteBuckets(), Minutes);
      }
      Host->MarkBucketsFlushed();
    }
  }
  if (Hours.empty() && Minutes.empty()) return;

  try {
    THostwatchDB& Db = DB();
    RunInTransaction(Db, [&] {
      WriteBucketCopies(Db, "PING_STATS_HOURLY", "HOUR_START", Hours);
      WriteBucketCopies(Db, "PING_STATS_MINUTE", "MINUTE_START", Minutes);
    });
  } catch (...) {
    // The batch was rolled back as a whole, so writing the same counts again adds them once.
    // The database lock is released here; the host lock may be taken.
    DropOutOfRetention(Hours, Minutes, CurrentTime());
    {
      TLockGuard Guard(FHostLock);
      // Another flush may have failed meanwhile and kept its own counts.
      Hours.insert(Hours.end(), FUnflushedHours.begin(), FUnflushedHours.end());
      Minutes.insert(Minutes.end(), FUnflushedMinutes.begin(), FUnflushedMinutes.end());
      MergeCopies(Hours);
      MergeCopies(Minutes);
      FUnflushedHours.swap(Hours);
      FUnflushedMinutes.swap(Minutes);
    }
    throw;
  }
}

std::string StatsPurgeStatement(std::string_view Table, std::string_view TimeColumn) {
  const std::string Table_(Table), Column(TimeColumn);
  return "DELETE FROM " + Table_ + " WHERE ID IN (SELECT ID FROM " + Table_ + " WHERE " + Column +
         " < :CUTOFF LIMIT :BATCH)";
}

std::string StatsHostPurgeStatement(std::string_view Table, std::string_view TimeColumn) {
  const std::string Table_(Table), Column(TimeColumn);
  return "DELETE FROM " + Table_ + " WHERE ID IN (SELECT ID FROM " + Table_ + " WHERE HOST_ID = :HOST_ID AND " +
         Column + " < :CUTOFF LIMIT :BATCH)";
}

void THostManager::PurgeOldStats() { PurgeOldStatsUntil({}); }

bool THostManager::PurgeOldStatsUntil(const std::function<bool()>& Stopped) {
  const TRetention R = ReadRetention();
  const TDateTime Time = CurrentTime();
  const std::string HourCutoff = R.KeepHoursForever ? std::string() : CutoffText(Time, R.HourDays);
  const std::string MinuteCutoff = CutoffText(Time, R.MinuteDays);
  if (Stopped && Stopped()) return false;
  THostwatchDB& Db = DB();
  // A file written before the time indexes gets them here, off the window's thread.
  Db.CreateStatsTimeIndexes();
  TDBLockGuard DbLock(Db);
  const TPragmaGuard Cache(Db, "cache_size", PURGE_CACHE_SIZE);
  // Host after host, so that each host's old rows go in one transaction: a host's rows lie
  // together in the (HOST_ID, start) index, while in start order every batch would rewrite a
  // page of that index for every host. A transaction deletes up to PURGE_BATCH rows; the lock is
  // handed over between two.
  auto Delete = [&](std::string_view Table, std::string_view Column, const std::string& Cutoff) {
    if (Cutoff.empty()) return true;
    const std::string ByHost = StatsHostPurgeStatement(Table, Column);
    int64_t After = std::numeric_limits<int64_t>::min();
    for (;;) {
      if (Stopped && Stopped()) return false;
      std::vector<int64_t> Hosts;
      {
        TQueryGuard Query(Db);
        Db.OpenQuery("SELECT ID FROM HOST WHERE ID > :AFTER ORDER BY ID LIMIT :HOSTS");
        Db.SetParamByNameAsInt64("AFTER", After);
        Db.SetParamByNameAsInt("HOSTS", PURGE_BATCH);
        while (Db.Next()) Hosts.push_back(Db.GetFieldAsInt64(0));
        Db.FreeQuery();
      }
      if (Hosts.empty()) break;
      RunPurgeTransaction(Db, [&] {
        TQueryGuard Query(Db);
        Db.OpenQuery(ByHost);
        Db.SetParamByNameAsString("CUTOFF", Cutoff);
        int64_t Deleted = 0;
        for (const int64_t Host : Hosts) {
          const int64_t Room = PURGE_BATCH - Deleted;
          Db.SetParamByNameAsInt64("HOST_ID", Host);
          Db.SetParamByNameAsInt64("BATCH", Room);
          Db.Exec();  // steps and resets
          const int64_t Gone = Db.GetChanges();
          Deleted += Gone;
          // A host with more old rows than the batch had room for goes on in the next one.
          if (Gone == Room) break;
          After = Host;
        }
        Db.FreeQuery();
      });
      Db.HandOver();
    }
    // Rows of no host (a file written with foreign keys off), in start order through the time
    // index: normally none, found with one look-up.
    const std::string ByTime = StatsPurgeStatement(Table, Column);
    for (;;) {
      if (Stopped && Stopped()) return false;
      int64_t Deleted = 0;
      RunPurgeTransaction(Db, [&] {
        TQueryGuard Query(Db);
        Db.OpenQuery(ByTime);
        Db.SetParamByNameAsString("CUTOFF", Cutoff);
        Db.SetParamByNameAsInt("BATCH", PURGE_BATCH);
        Db.Exec();
        Deleted = Db.GetChanges();
        Db.FreeQuery();
      });
      if (Deleted < PURGE_BATCH) return true;
      Db.HandOver();
    }
  };
  return Delete("PING_STATS_HOURLY", "HOUR_START", HourCutoff) &&
         Delete("PING_STATS_MINUTE", "MINUTE_START", MinuteCutoff);
}

void THostManager::FlushAndPurge() { FlushAndPurgeUntil({}); }

void THostManager::FlushAndPurgeUntil(const std::function<bool()>& Stopped) {
  FlushStats();
  const TDateTime Time = CurrentTime();
  {
    TLockGuard Guard(FHostLock);
    // Compared in whole milliseconds, so that exactly one hour counts as an hour.
    if (FLastPurge != 0 && std::nearbyint((Time - FLastPurge) * MSecsPerDay) < 3600000.0) return;
  }
  if (!PurgeOldStatsUntil(Stopped)) return;
  TLockGuard Guard(FHostLock);
  FLastPurge = Time;
}

void THostManager::FlushAndPurgeInBackground() {
  assert(!HoldsHostLock() && "the worker is started without the host lock");
  if (!FStatsWorker) {
    FStatsWorker = std::make_unique<TStatsWorker>(
        this, [this](const std::function<bool()>& Stopped) { FlushAndPurgeUntil(Stopped); });
    FStatsWorker->Start();
  }
  static_cast<TStatsWorker&>(*FStatsWorker).Request();
}

void THostManager::AwaitStatsWorker() {
  assert(!HoldsHostLock() && "the worker is awaited without the host lock");
  if (FStatsWorker) static_cast<TStatsWorker&>(*FStatsWorker).AwaitRuns();
}

void THostManager::StopStatsWorker() {
  assert(!HoldsHostLock() && "the worker is awaited without the host lock");
  FStatsWorker.reset();
}

bool THostManager::GetHourlyStats(int32_t HostId, TDateTime StartTime, TDateTime EndTime,
                                  TIntegerList& Latencies, TDateTimeList& Times, TDoubleList& Losses,
                                  TIntegerList& MinLatencies, TIntegerList& MaxLatencies) {
  return LoadBucketStats("PING_STATS_HOURLY", "HOUR_START", HostId, StartTime, EndTime, Latencies, Times,
                         Losses, MinLatencies, MaxLatencies);
}

bool THostManager::GetMinuteStats(int32_t HostId, TDateTime StartTime, TDateTime EndTime,
                                  TIntegerList& Latencies, TDateTimeList& Times, TDoubleList& Losses,
                                  TIntegerList& MinLatencies, TIntegerList& MaxLatencies) {
  return LoadBucketStats("PING_STATS_MINUTE", "MINUTE_START", HostId, StartTime, EndTime, Latencies, Times,
                         Losses, MinLatencies, MaxLatencies);
}

bool THostManager::LoadBucketStats(std::string_view Table, std::string_view TimeColumn, int32_t HostId,
                                   TDateTime StartTime, TDateTime EndTime, TIntegerList& Latencies,
                                   TDateTimeList& Times, TDoubleList& Losses, TIntegerList& MinLatencies,
                                   TIntegerList& MaxLatencies) {
  Latencies.clear();
  Times.clear();
  Losses.clear();
  MinLatencies.clear();
  MaxLatencies.clear();
  if (!IsSqlName(Table) || !IsSqlName(TimeColumn))
    throw ESQLiteException("invalid statistics table '" + std::string(Table) + "' or column '" +
                           std::string(TimeColumn) + "'");
  const std::string StartText = SQLDateToStr(StartTime, true);
  const std::string EndText = SQLDateToStr(EndTime, true);
  const std::string Table_(Table), Column(TimeColumn);
  THostwatchDB& Db = DB();
  TDBLockGuard DbLock(Db);
  TQueryGuard Query(Db);
  Db.OpenQuery("SELECT " + Column +
               ", SAMPLE_COUNT, SUCCESS_COUNT, LATENCY_SUM, COALESCE(LATENCY_MIN, -1) AS LATENCY_MIN, "
               "COALESCE(LATENCY_MAX, -1) AS LATENCY_MAX FROM " + Table_ + " WHERE HOST_ID = :HOST_ID AND " +
               Column + " >= :START AND " + Column + " < :END ORDER BY " + Column);
  Db.SetParamByNameAsInt("HOST_ID", HostId);
  Db.SetParamByNameAsString("START", StartText);
  Db.SetParamByNameAsString("END", EndText);
  while (Db.Next()) {
    const int32_t Samples = Db.GetFieldAsInt(1);
    const int32_t Successes = Db.GetFieldAsInt(2);
    const int64_t Sum = Db.GetFieldAsInt64(3);
    int32_t Average = -1;
    if (Successes >= 1) {
      const double Mean = std::nearbyint(static_cast<double>(Sum) / Successes);
      Average = static_cast<int32_t>(std::clamp(Mean, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
    }
    Latencies.push_back(Average);
    Times.push_back(Db.GetFieldAsDateTime(0));
    Losses.push_back(Samples < 1 ? 100.0 : static_cast<double>(Samples - Successes) / Samples * 100.0);
    MinLatencies.push_back(Db.GetFieldAsInt(4));
    MaxLatencies.push_back(Db.GetFieldAsInt(5));
  }
  Db.FreeQuery();
  return !Latencies.empty();
}
