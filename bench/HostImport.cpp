// Importing 10,000 hosts from a text file (read, parse, skip known addresses, write every row in
// one transaction, build the host list) beside a bare loop that inserts the same 10,000 HOST rows
// with the sqlite3 C API: one transaction, one prepared statement, positional binds. Both write
// into the same database file with the same pragmas, and the table is emptied between rounds
// (untimed). Prints hosts/s of both and the ratio import / bare; the target is at least 0.5.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include "BenchReporter.h"
#include "BenchSqlite.h"
#include "base/Base.DateTime.h"
#include "core/Core.HostCheck.h"
#include "core/Core.HostImport.h"
#include "core/Core.HostManager.h"
#include "core/Core.Settings.h"
#include "core/Core.Storage.h"
#include "core/Core.TagManager.h"
#include "core/General.SQLiteDB.h"
#include "tests/support/TempHome.h"

namespace {

constexpr int HostCount = 10000;
// Set in main before the benchmarks run, because a benchmark function receives only its State.
std::string HostFile;

std::string Address(int I) { return "10." + std::to_string(I / 256) + "." + std::to_string(I % 256) + ".1"; }
std::string Name(int I) { return "host " + std::to_string(I); }

void WriteHostFile(const std::string& Path) {
  std::ofstream Out(Path);
  Out << "Address,Name\n";
  for (int I = 0; I < HostCount; ++I) Out << Address(I) << ',' << Name(I) << '\n';
}

// Clears the table and then reloads the manager, so its list in memory is empty too. Otherwise the
// next round would find every address already known and import nothing. The inner block releases
// the database lock before the reload starts.
void EmptyHosts() {
  {
    THostwatchDB& Db = DB();
    TDBLockGuard Lock(Db);
    Db.ExecSQL("DELETE FROM HOST");
  }
  HostManager().LoadFromDB();
}

void BM_Import(benchmark::State& State) {
  const std::vector<std::string> Words = HostImportHeaderWords();
  for (auto _ : State) {
    const std::string Text = ReadHostImportFile(HostFile);
    const THostImportResult R = ImportHosts(HostManager(), TagManager(), ParseHostImportText(Text, Words));
    // A round that skipped or dropped rows would look faster than it is, so a short count stops
    // the run.
    if (R.HostsImported != HostCount) throw std::runtime_error("import lost hosts");
    State.PauseTiming();
    EmptyHosts();
    State.ResumeTiming();
  }
  State.SetItemsProcessed(State.iterations() * HostCount);
}

void BM_BareInsert(benchmark::State& State) {
  sqlite3* Db = OpenBareDatabase(DB().FileName());
  // The creation date and the checks text are the same for all rows, so they are built once,
  // outside the timed loop.
  const std::string Created = SQLDateToStr(0, true);
  const std::string Checks = THostChecks().SaveToJSON();
  for (auto _ : State) {
    // Without an explicit transaction SQLite would commit after each insert, and the loop would
    // mostly measure commits.
    CheckSqlite(Db, sqlite3_exec(Db, "BEGIN", nullptr, nullptr, nullptr));
    sqlite3_stmt* Stmt = nullptr;
    CheckSqlite(Db, sqlite3_prepare_v2(Db,
                                 "INSERT INTO HOST (ADDRESS, DISPLAY_NAME, ENABLED, SORT_ORDER, USE_CUSTOM_SETTINGS, "
                                 "THRESHOLD_GOOD, THRESHOLD_DEGRADED, THRESHOLD_CRITICAL, CREATED_AT, PAUSED, "
                                 "EXTRA_CHECKS) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                                 -1, &Stmt, nullptr));
    for (int I = 0; I < HostCount; ++I) {
      const std::string A = Address(I), N = Name(I);
      // SQLITE_TRANSIENT makes SQLite take its own copy, since A and N die at the end of each pass
      // while their bindings outlive it.
      sqlite3_bind_text(Stmt, 1, A.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(Stmt, 2, N.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(Stmt, 3, 1);
      sqlite3_bind_int(Stmt, 4, I);
      sqlite3_bind_int(Stmt, 5, 0);
      sqlite3_bind_int(Stmt, 6, 0);
      sqlite3_bind_int(Stmt, 7, 0);
      sqlite3_bind_int(Stmt, 8, 0);
      sqlite3_bind_text(Stmt, 9, Created.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(Stmt, 10, 0);
      if (Checks.empty())
        sqlite3_bind_null(Stmt, 11);
      else
        sqlite3_bind_text(Stmt, 11, Checks.c_str(), -1, SQLITE_TRANSIENT);
      CheckSqlite(Db, sqlite3_step(Stmt));
      // A stepped statement must be reset before new values can be bound to it. Reset keeps the
      // old bindings, so each pass binds all eleven again.
      sqlite3_reset(Stmt);
    }
    sqlite3_finalize(Stmt);
    CheckSqlite(Db, sqlite3_exec(Db, "COMMIT", nullptr, nullptr, nullptr));
    State.PauseTiming();
    // Leaves the table empty for the next round and for BM_Import, which is registered second and
    // inserts the same addresses.
    CheckSqlite(Db, sqlite3_exec(Db, "DELETE FROM HOST", nullptr, nullptr, nullptr));
    State.ResumeTiming();
  }
  sqlite3_close(Db);
  State.SetItemsProcessed(State.iterations() * HostCount);
}

BENCHMARK(BM_BareInsert)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Import)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  // Declared first so that it outlives everything below that uses its directory.
  TTempHome Home;  // a private database and the host file
  HostFile = Home.Root() + "/hosts.csv";
  WriteHostFile(HostFile);
  DB();
  benchmark::Initialize(&argc, argv);
  TCapturingReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  const double Import = Reporter.Times["BM_Import"];
  const double Bare = Reporter.Times["BM_BareInsert"];
  if (Import > 0 && Bare > 0) {
    // Times are in milliseconds: 100 ms for 10,000 hosts is 100,000 hosts/s, and against a bare
    // loop of 50 ms the ratio is 0.50.
    const double ImportRate = HostCount / (Import / 1000.0);
    const double BareRate = HostCount / (Bare / 1000.0);
    std::printf("\nimport of %d hosts from a text file: %.0f hosts/s; bare sqlite3 insert loop of the same rows: "
                "%.0f hosts/s; ratio %.2f (target >= 0.5)\n",
                HostCount, ImportRate, BareRate, ImportRate / BareRate);
  }
  // The managers go before the database they load from.
  FreeHostManager();
  FreeTagManager();
  FreeSettings();
  FreeDB();
  benchmark::Shutdown();
  return 0;
}
