// The statistics flush of 1,000 hosts (one dirty hour and one dirty minute bucket each, so 2,000
// upserted rows in one transaction) beside a bare loop that inserts the same 2,000 rows into the
// same tables with the sqlite3 C API: one transaction, one prepared statement per table,
// positional binds. Both write fresh rows each round into the same database file with the same
// pragmas, and empty both tables between rounds (untimed), so neither meets a larger table. Prints rows/s of both and the ratio flush / bare; the target is at least 0.5.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchHosts.h"
#include "BenchReporter.h"
#include "BenchSqlite.h"
#include "base/Base.DateTime.h"
#include "core/Core.HostManager.h"
#include "core/Core.Settings.h"
#include "core/Core.Storage.h"
#include "core/Core.TagManager.h"
#include "tests/support/TempHome.h"

namespace {

constexpr int HostCount = 1000;
constexpr int RowsPerRound = 2 * HostCount;

// Each round moves on by an hour and a minute, so both tables get fresh rows. The round counts
// go on across the runs the benchmark library makes of each function.
int64_t FlushRound = 0;
int64_t BareRound = 0;

TDateTime RoundStart(TDateTime Base, int64_t Round) { return Base + static_cast<double>(Round) * (OneHour + OneMinute); }

void BM_Flush(benchmark::State& State) {
  THostManager& Hosts = HostManager();
  const TDateTime Base = EncodeDateTime(2024, 1, 1, 0, 0, 0, 0);
  int64_t& Round = FlushRound;
  for (auto _ : State) {
    State.PauseTiming();
    {
      THostLockGuard Lock(Hosts);
      const TDateTime At = RoundStart(Base, Round);
      for (int H = 0; H < Hosts.GetCount(); ++H)
        Hosts.GetHost(H)->AddPingResult(std::make_unique<TPingResult>(At, 10 + H % 17, true, 64));
    }
    ++Round;
    State.ResumeTiming();
    Hosts.FlushStats();
    State.PauseTiming();
    {
      THostwatchDB& Db = DB();
      TDBLockGuard Lock(Db);
      Db.ExecSQL("DELETE FROM PING_STATS_HOURLY");
      Db.ExecSQL("DELETE FROM PING_STATS_MINUTE");
    }
    State.ResumeTiming();
  }
  State.SetItemsProcessed(State.iterations() * RowsPerRound);
}

void BM_BareInsert(benchmark::State& State) {
  sqlite3* Db = OpenBareDatabase(DB().FileName());
  const TDateTime Base = EncodeDateTime(2300, 1, 1, 0, 0, 0, 0);
  int64_t& Round = BareRound;
  for (auto _ : State) {
    const TDateTime At = RoundStart(Base, Round++);
    CheckSqlite(Db, sqlite3_exec(Db, "BEGIN", nullptr, nullptr, nullptr));
    for (const char* Table : {"PING_STATS_HOURLY (HOST_ID, HOUR_START", "PING_STATS_MINUTE (HOST_ID, MINUTE_START"}) {
      const std::string SQL = std::string("INSERT INTO ") + Table +
                              ", SAMPLE_COUNT, SUCCESS_COUNT, LATENCY_SUM, LATENCY_MIN, LATENCY_MAX) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?)";
      const std::string Start = SQLDateToStr(At, true);
      sqlite3_stmt* Stmt = nullptr;
      CheckSqlite(Db, sqlite3_prepare_v2(Db, SQL.c_str(), -1, &Stmt, nullptr));
      for (int H = 0; H < HostCount; ++H) {
        const int Latency = 10 + H % 17;
        sqlite3_bind_int(Stmt, 1, H + 1);
        sqlite3_bind_text(Stmt, 2, Start.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(Stmt, 3, 1);
        sqlite3_bind_int(Stmt, 4, 1);
        sqlite3_bind_int64(Stmt, 5, Latency);
        sqlite3_bind_int(Stmt, 6, Latency);
        sqlite3_bind_int(Stmt, 7, Latency);
        CheckSqlite(Db, sqlite3_step(Stmt));
        sqlite3_reset(Stmt);
      }
      sqlite3_finalize(Stmt);
    }
    CheckSqlite(Db, sqlite3_exec(Db, "COMMIT", nullptr, nullptr, nullptr));
    State.PauseTiming();
    CheckSqlite(Db, sqlite3_exec(Db, "DELETE FROM PING_STATS_HOURLY; DELETE FROM PING_STATS_MINUTE", nullptr, nullptr,
                           nullptr));
    State.ResumeTiming();
  }
  sqlite3_close(Db);
  State.SetItemsProcessed(State.iterations() * RowsPerRound);
}

BENCHMARK(BM_BareInsert)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Flush)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  TTempHome Home;  // a private database for the hosts
  BenchHosts::LoadHosts(HostCount);
  benchmark::Initialize(&argc, argv);
  TCapturingReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  const double Flush = Reporter.Times["BM_Flush"];
  const double Bare = Reporter.Times["BM_BareInsert"];
  if (Flush > 0 && Bare > 0) {
    const double FlushRows = RowsPerRound / (Flush / 1000.0);
    const double BareRows = RowsPerRound / (Bare / 1000.0);
    std::printf("\nflush of %d hosts (%d rows): %.0f rows/s; bare sqlite3 insert loop: %.0f rows/s; "
                "ratio %.2f (target >= 0.5)\n",
                HostCount, RowsPerRound, FlushRows, BareRows, FlushRows / BareRows);
    const double FlushCpu = Reporter.CpuTimes["BM_Flush"];
    const double BareCpu = Reporter.CpuTimes["BM_BareInsert"];
    if (FlushCpu > 0 && BareCpu > 0)
      std::printf("by CPU time: flush %.0f rows/s; bare loop %.0f rows/s; ratio %.2f\n",
                  RowsPerRound / (FlushCpu / 1000.0), RowsPerRound / (BareCpu / 1000.0), BareCpu / FlushCpu);
  }
  FreeHostManager();
  FreeTagManager();
  FreeSettings();
  FreeDB();
  benchmark::Shutdown();
  return 0;
}
