// The statistics flush and purge off the window's loop, on a synthetic database of DAYS days of
// minute and hour rows (written in time order, as the flush writes them) for 1,000 and 10,000
// hosts (addresses of the documentation range, never pinged).
//
// 1. Stalls (at the largest host count): a loop on the main thread stands in for the window's:
//    it wakes every 2 ms and refreshes its host snapshots every 200 ms, while a feeder thread
//    gives every host a result as ping threads would. Each flush period (compressed from 60
//    seconds) moves the clock on by an hour and asks for FlushAndPurge, so each run flushes
//    every host and purges an hour of rows. Printed: the loop's longest and 99th-percentile
//    iteration with the worker doing it (as the window now does), with no flush at all, and with
//    the same calls made on the loop itself (as the window did before), where the flush and the
//    purge are timed on their own too.
// 2. Purge: PurgeOldStats deleting the oldest hour of the DAYS days, beside the reference, a
//    plain DELETE of the next hour's rows by their row id range through the sqlite3 C API in one
//    transaction, alternating; and the hour after deleted host by host (the purge's order) by
//    plain DELETE statements in one transaction with the page cache and secure_delete setting the
//    purge uses: what the purge would cost without its batches and their commits. Ratios purge /
//    each. The references hold the database for their whole run; the purge hands it over after
//    every transaction.
//
// Usage: bench_StatsBackground [HOSTS...] (default 1000 10000). HW_BENCH_DAYS changes DAYS (7)
// for every count;
// HW_BENCH_PERIOD_MS the flush period (2000); HW_BENCH_STALLS=0 leaves out part 1. The retention setting is DAYS (at most 7, the
// longest minute rows are kept), so every purge deletes the oldest hour. The files live in a
// temporary folder of $TMPDIR, or in HW_BENCH_DIR, where they are kept and used again by the next run (each run deletes a few
// of the oldest hours): 10,000 hosts of 7 days are 100 million minute rows, about 15 GB, which
// take many minutes to write.
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchHosts.h"
#include "BenchSqlite.h"
#include "BenchTiming.h"
#include "base/Base.DateTime.h"
#include "core/Core.HostManager.h"
#include "core/Core.Settings.h"
#include "core/Core.Storage.h"
#include "core/Core.TagManager.h"
#include "tests/support/TempHome.h"

namespace {

using BenchHosts::MsSince;
using BenchHosts::TClock;

int EnvInt(const char* Name, int Default) {
  const char* V = std::getenv(Name);
  return V != nullptr && std::atoi(V) > 0 ? std::atoi(V) : Default;
}

const TDateTime Start = EncodeDateTime(2024, 3, 1, 0, 0, 0, 0);

// Row ids are given: minute M of host H (0-based) is M * Hosts + H + 1, hour K likewise, so
// an hour's minute rows are one range of ids.
void WriteStatistics(const std::string& File, int Hosts, int Days) {
  sqlite3* Db = OpenBareDatabase(File);
  CheckSqlite(Db, sqlite3_exec(Db, "PRAGMA cache_size = -2000000; BEGIN", nullptr, nullptr, nullptr));
  const char* Tables[] = {"PING_STATS_MINUTE (ID, HOST_ID, MINUTE_START", "PING_STATS_HOURLY (ID, HOST_ID, HOUR_START"};
  for (int T = 0; T < 2; ++T) {
    const bool Minutes = T == 0;
    const std::string SQL = std::string("INSERT INTO ") + Tables[T] +
                            ", SAMPLE_COUNT, SUCCESS_COUNT, LATENCY_SUM, LATENCY_MIN, LATENCY_MAX) "
                            "VALUES (?, ?, ?, ?, ?, ?, 4, 40)";
    sqlite3_stmt* Stmt = nullptr;
    CheckSqlite(Db, sqlite3_prepare_v2(Db, SQL.c_str(), -1, &Stmt, nullptr));
    const int64_t Buckets = static_cast<int64_t>(Days) * (Minutes ? 24 * 60 : 24);
    const int Samples = Minutes ? 60 : 3600;
    for (int64_t B = 0; B < Buckets; ++B) {
      const std::string At = SQLDateToStr(Start + static_cast<double>(B) * (Minutes ? OneMinute : OneHour), true);
      for (int H = 0; H < Hosts; ++H) {
        sqlite3_bind_int64(Stmt, 1, B * Hosts + H + 1);
        sqlite3_bind_int(Stmt, 2, H + 1);
        sqlite3_bind_text(Stmt, 3, At.c_str(), static_cast<int>(At.size()), SQLITE_STATIC);
        sqlite3_bind_int(Stmt, 4, Samples);
        sqlite3_bind_int(Stmt, 5, Samples - H % 3);
        sqlite3_bind_int64(Stmt, 6, static_cast<int64_t>(Samples) * (10 + H % 17));
        CheckSqlite(Db, sqlite3_step(Stmt));
        sqlite3_reset(Stmt);
      }
    }
    sqlite3_finalize(Stmt);
  }
  CheckSqlite(Db, sqlite3_exec(Db, "COMMIT", nullptr, nullptr, nullptr));
  sqlite3_close(Db);
}

int64_t QueryInt(const std::string& SQL) {
  THostwatchDB& Db = DB();
  TDBLockGuard Lock(Db);
  Db.FetchTable(SQL);
  return std::atoll(Db.GetResultSet(1).c_str());
}

// The hour (counted from Start) of the oldest minute row left.
int64_t OldestHour(int Hosts) { return (QueryInt("SELECT MIN(ID) FROM PING_STATS_MINUTE") - 1) / (60LL * Hosts); }

std::atomic<double> ClockValue{0};

TDateTime HourAfterRetention(int Days, int64_t Hour) { return Start + Days + static_cast<double>(Hour) * OneHour; }

struct TLoopResult {
  double Longest = 0, P99 = 0;
  size_t Iterations = 0;
  std::vector<double> FlushMs, PurgeMs;  // the reference only
};

enum class TFlushMode : uint8_t { fmNone, fmWorker, fmOnTheLoop };

// The stand-in for the window's loop over Periods flush periods; see the top of the file.
TLoopResult RunLoop(TFlushMode Mode, int Periods, int PeriodMs, int Hosts, int Days) {
  THostManager& Manager = HostManager();
  std::atomic<int64_t> FeedHour{-1};
  std::atomic<bool> Done{false};
  // Ping threads' results: every host one, for the current hour, then again.
  std::thread Feeder([&] {
    while (!Done.load()) {
      const int64_t Hour = FeedHour.load();
      if (Hour < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      const TDateTime At = HourAfterRetention(Days, Hour) + 30 * OneSecond;
      for (int H = 0; H < Hosts && !Done.load(); ++H) {
        THostLockGuard Lock(Manager);
        Manager.GetHost(H)->AddPingResult(std::make_unique<TPingResult>(At, 10 + H % 17, true, 64));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  TLoopResult Result;
  std::vector<double> Iterations;
  THostSnapshotList Snapshots;
  int64_t Hour = OldestHour(Hosts) + 1;
  ClockValue = HourAfterRetention(Days, Hour);
  FeedHour = Hour;
  const auto Begin = TClock::now();
  auto LastRefresh = Begin;
  int Period = 0;
  for (;;) {
    const auto Iteration = TClock::now();
    if (std::chrono::duration<double, std::milli>(Iteration - LastRefresh).count() >= 200) {
      Manager.RefreshSnapshot(Snapshots);
      LastRefresh = Iteration;
    }
    if (MsSince(Begin) >= (Period + 1) * static_cast<double>(PeriodMs)) {
      if (++Period > Periods) break;
      // The counts of the hour fed so far are flushed; the purge deletes the hour now out of
      // retention.
      if (Mode == TFlushMode::fmWorker) {
        Manager.FlushAndPurgeInBackground();
      } else if (Mode == TFlushMode::fmOnTheLoop) {
        const auto Flush = TClock::now();
        Manager.FlushStats();
        Result.FlushMs.push_back(MsSince(Flush));
        const auto Purge = TClock::now();
        Manager.FlushAndPurge();
        Result.PurgeMs.push_back(MsSince(Purge));
      }
      ++Hour;
      ClockValue = HourAfterRetention(Days, Hour);
      FeedHour = Hour;
    }
    Iterations.push_back(MsSince(Iteration));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  Done = true;
  Feeder.join();
  Manager.AwaitStatsWorker();
  std::sort(Iterations.begin(), Iterations.end());
  Result.Iterations = Iterations.size();
  Result.Longest = Iterations.back();
  Result.P99 = Iterations[Iterations.size() * 99 / 100];
  return Result;
}

void MeasureStalls(int Hosts, int Days) {
  const int PeriodMs = EnvInt("HW_BENCH_PERIOD_MS", 2000);
  std::printf("\nstalls of the window's loop at %d hosts, flush period %d ms (each a new hour: a flush of every host "
              "and the purge of an hour of rows)\n",
              Hosts, PeriodMs);
  const TLoopResult Idle = RunLoop(TFlushMode::fmNone, 3, PeriodMs, Hosts, Days);
  std::printf("  no flush (reference): longest iteration %.1f ms, p99 %.1f ms over %zu iterations\n", Idle.Longest,
              Idle.P99, Idle.Iterations);
  const TLoopResult Worker = RunLoop(TFlushMode::fmWorker, 6, PeriodMs, Hosts, Days);
  std::printf("  flush and purge on the worker: longest iteration %.1f ms, p99 %.1f ms over %zu iterations; "
              "longest / no flush %.2f\n",
              Worker.Longest, Worker.P99, Worker.Iterations, Worker.Longest / Idle.Longest);
  const TLoopResult Loop = RunLoop(TFlushMode::fmOnTheLoop, 2, PeriodMs, Hosts, Days);
  std::printf("  the same on the loop (as before): longest iteration %.1f ms; the flush itself %.1f ms, the purge "
              "%.1f ms (medians)\n",
              Loop.Longest, Median(Loop.FlushMs), Median(Loop.PurgeMs));
}

void MeasurePurge(const std::string& File, int Hosts, int Days) {
  constexpr int Rounds = 3;
  std::vector<double> Purge, Reference, OneTransaction;
  uint64_t Commits = 0;
  // The references, each deleting an hour's minute and hour rows. First plain DELETE statements
  // by row id range through a connection with the program's settings (SQLite's default page
  // cache, secure_delete as the system's SQLite has it). Then, through a connection with the
  // purge's page cache and secure_delete, every host's rows before the cut-off by plain DELETE
  // statements in one transaction: the purge's order with no batches, so one commit and the
  // database held throughout.
  sqlite3* Bare = OpenBareDatabase(File);
  sqlite3* Tuned = OpenBareDatabase(File);
  CheckSqlite(Tuned, sqlite3_exec(Tuned, "PRAGMA cache_size = -16384; PRAGMA secure_delete = FAST", nullptr, nullptr,
                                  nullptr));
  auto DeleteByIdRange = [&](int64_t Hour) {
    const std::string SQL =
        "DELETE FROM PING_STATS_MINUTE WHERE ID BETWEEN " + std::to_string(Hour * 60 * Hosts + 1) + " AND " +
        std::to_string((Hour + 1) * 60 * Hosts) + "; DELETE FROM PING_STATS_HOURLY WHERE ID BETWEEN " +
        std::to_string(Hour * Hosts + 1) + " AND " + std::to_string((Hour + 1) * Hosts);
    const auto T0 = TClock::now();
    CheckSqlite(Bare, sqlite3_exec(Bare, SQL.c_str(), nullptr, nullptr, nullptr));
    return MsSince(T0);
  };
  // Hour is the oldest left.
  auto DeleteHostByHost = [&](int64_t Hour) {
    const std::string Cutoff = SQLDateToStr(Start + static_cast<double>(Hour + 1) * OneHour, true);
    const auto T0 = TClock::now();
    CheckSqlite(Tuned, sqlite3_exec(Tuned, "BEGIN", nullptr, nullptr, nullptr));
    for (const char* SQL : {"DELETE FROM PING_STATS_HOURLY WHERE HOST_ID = ? AND HOUR_START < ?",
                            "DELETE FROM PING_STATS_MINUTE WHERE HOST_ID = ? AND MINUTE_START < ?"}) {
      sqlite3_stmt* Stmt = nullptr;
      CheckSqlite(Tuned, sqlite3_prepare_v2(Tuned, SQL, -1, &Stmt, nullptr));
      sqlite3_bind_text(Stmt, 2, Cutoff.c_str(), static_cast<int>(Cutoff.size()), SQLITE_STATIC);
      for (int H = 1; H <= Hosts; ++H) {
        sqlite3_bind_int(Stmt, 1, H);
        CheckSqlite(Tuned, sqlite3_step(Stmt));
        sqlite3_reset(Stmt);
      }
      sqlite3_finalize(Stmt);
    }
    CheckSqlite(Tuned, sqlite3_exec(Tuned, "COMMIT", nullptr, nullptr, nullptr));
    return MsSince(T0);
  };
  for (int R = 0; R < Rounds; ++R) {
    // The purge: everything before the next hour, which is the oldest hour left.
    int64_t Hour = OldestHour(Hosts);
    const int64_t Before = QueryInt("SELECT COUNT(*) FROM PING_STATS_MINUTE");
    ClockValue = HourAfterRetention(Days, Hour + 1);
    const uint64_t CommitsBefore = DB().CommitCount();
    const auto T0 = TClock::now();
    HostManager().PurgeOldStats();
    Purge.push_back(MsSince(T0));
    Commits = DB().CommitCount() - CommitsBefore;
    const int64_t Deleted = Before - QueryInt("SELECT COUNT(*) FROM PING_STATS_MINUTE");
    if (Deleted != 60LL * Hosts) std::printf("  (the purge deleted %lld minute rows, not %lld)\n",
                                             static_cast<long long>(Deleted), 60LL * Hosts);
    Reference.push_back(DeleteByIdRange(Hour + 1));
    OneTransaction.push_back(DeleteHostByHost(Hour + 2));
  }
  sqlite3_close(Bare);
  sqlite3_close(Tuned);
  std::printf("  purge of the oldest hour (%d minute and %d hour rows) of %d days at %d hosts, in %llu "
              "transactions: %.0f ms; reference (DELETE by row id range): %.0f ms; ratio %.2f; host by host in one "
              "transaction with the purge's cache and secure_delete: %.0f ms; ratio %.2f (medians of %d)\n",
              60 * Hosts, Hosts, Days, Hosts, static_cast<unsigned long long>(Commits), Median(Purge),
              Median(Reference), Median(Purge) / Median(Reference), Median(OneTransaction),
              Median(Purge) / Median(OneTransaction),
              Rounds);
  auto Print = [](const char* Name, const std::vector<double>& Values) {
    std::printf("%s", Name);
    for (double V : Values) std::printf(" %.0f", V);
    std::printf(" ms");
  };
  Print("    purge rounds:", Purge);
  Print("; reference rounds:", Reference);
  Print("; host by host in one transaction:", OneTransaction);
  std::printf("\n");
}

void RunFor(int Hosts, int Days, bool Stalls) {
  std::unique_ptr<TTempHome> Home;
  const char* Keep = std::getenv("HW_BENCH_DIR");
  if (Keep != nullptr) {
    ::setenv("XDG_CONFIG_HOME", (std::string(Keep) + "/stats-" + std::to_string(Hosts) + "-" + std::to_string(Days)).c_str(), 1);
  } else {
    Home = std::make_unique<TTempHome>();
  }
  const std::string File = THostwatchDB::DefaultFileName();
  // A file of an earlier run, written whole (in one transaction), is used again.
  const bool Kept = std::filesystem::exists(File) && QueryInt("SELECT COUNT(*) FROM HOST") == Hosts &&
                    QueryInt("SELECT MAX(ID) FROM PING_STATS_MINUTE") >= static_cast<int64_t>(Days) * 24 * 60 * Hosts;
  if (Kept) {
    TagManager().LoadFromDB();
    HostManager().LoadFromDB();
  } else {
    FreeDB();
    for (const char* Suffix : {"", "-journal"}) std::filesystem::remove(File + Suffix);
    BenchHosts::LoadHosts(Hosts);
  }
  HostManager().SetClock([] { return ClockValue.load(); });
  // The retention is the synthetic span, so that each purge deletes the oldest hour.
  Settings().SetInteger("DATA_RETENTION_DAYS", Days);
  Settings().Flush();
  double WriteMs = 0;
  if (!Kept) {
    // The file is written through a connection of its own; the settings store reopens the
    // database when the purge reads the retention.
    FreeSettings();
    FreeDB();
    const auto Write = TClock::now();
    WriteStatistics(File, Hosts, Days);
    WriteMs = MsSince(Write);
  }
  const int64_t Rows = QueryInt("SELECT MAX(ID) - MIN(ID) + 1 FROM PING_STATS_MINUTE WHERE ID <= " +
                                std::to_string(static_cast<int64_t>(Days) * 24 * 60 * Hosts));
  std::printf("\n%d hosts: %lld minute rows of %d days (%s); file %.1f GB\n", Hosts, static_cast<long long>(Rows), Days,
              Kept ? "kept from an earlier run" : ("written in " + std::to_string(static_cast<int>(WriteMs / 1000)) + " s").c_str(),
              static_cast<double>(std::filesystem::file_size(File)) / 1e9);
  if (Stalls) MeasureStalls(Hosts, Days);
  MeasurePurge(File, Hosts, Days);
  FreeHostManager();
  FreeTagManager();
  FreeSettings();
  FreeDB();
}

}  // namespace

int main(int argc, char** argv) {
  // Each line as it comes: a run at 10,000 hosts takes long.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::vector<int> Counts;
  for (int I = 1; I < argc; ++I) Counts.push_back(std::atoi(argv[I]));
  if (Counts.empty()) Counts = {1000, 10000};
  const int Days = EnvInt("HW_BENCH_DAYS", 7);
  const char* Stalls = std::getenv("HW_BENCH_STALLS");
  const int Largest = Stalls != nullptr && std::string(Stalls) == "0" ? -1 : *std::max_element(Counts.begin(), Counts.end());
  for (int Hosts : Counts) RunFor(Hosts, Days, Hosts == Largest);
  return 0;
}
