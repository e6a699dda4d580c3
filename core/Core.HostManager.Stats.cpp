// The statistics members of THostManager: the flush of the hour and minute buckets into
// PING_STATS_HOURLY and PING_STATS_MINUTE, the purge after the retention period and the history
// queries of the graphs. Buckets are copied under the host lock and written after releasing it,
// so ping threads never wait for the disk.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <unordered_set>

#include "core/Core.HostManager.h"
#include "core/Core.Settings.h"
#include "core/Core.Storage.h"

namespace {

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

void THostManager::PurgeOldStats() {
  const TRetention R = ReadRetention();
  const TDateTime Time = CurrentTime();
  const std::string HourCutoff = R.KeepHoursForever ? std::string() : CutoffText(Time, R.HourDays);
  const std::string MinuteCutoff = CutoffText(Time, R.MinuteDays);
  THostwatchDB& Db = DB();
  TDBLockGuard DbLock(Db);
  auto Delete = [&Db](const char* SQL, const std::string& Cutoff) {
    if (Cutoff.empty()) return;
    TQueryGuard Query(Db);
    Db.OpenQuery(SQL);
    Db.SetParamByNameAsString("CUTOFF", Cutoff);
    Db.Exec();
    Db.FreeQuery();
  };
  Delete("DELETE FROM PING_STATS_HOURLY WHERE HOUR_START < :CUTOFF", HourCutoff);
  Delete("DELETE FROM PING_STATS_MINUTE WHERE MINUTE_START < :CUTOFF", MinuteCutoff);
}

void THostManager::FlushAndPurge() {
  FlushStats();
  const TDateTime Time = CurrentTime();
  {
    TLockGuard Guard(FHostLock);
    // Compared in whole milliseconds, so that exactly one hour counts as an hour.
    if (FLastPurge != 0 && std::nearbyint((Time - FLastPurge) * MSecsPerDay) < 3600000.0) return;
  }
  PurgeOldStats();
  TLockGuard Guard(FHostLock);
  FLastPurge = Time;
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
