// One refresh tick's snapshot of 1,000 hosts that each hold 3,600 results, beside a plain
// memcpy of the same number of result bytes (3,600 latencies of 4 bytes and time stamps of 8
// bytes per host) measured in the same run. Prints the ratio snapshot / memcpy; the target is
// at most 3.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchReporter.h"
#include "base/Base.DateTime.h"
#include "core/Core.HostManager.h"
#include "core/Core.Settings.h"
#include "core/Core.Storage.h"
#include "core/Core.TagManager.h"
#include "tests/support/TempHome.h"

namespace {

constexpr int HostCount = 1000;
constexpr int ResultsPerHost = 3600;
constexpr size_t ResultBytes = size_t{HostCount} * ResultsPerHost * (sizeof(int32_t) + sizeof(TDateTime));

void FillHosts() {
  THostwatchDB& Db = DB();
  {
    TDBLockGuard Lock(Db);
    Db.BeginTrans();
    Db.ExecSQL("INSERT INTO TAG (ID, NAME, COLOR) VALUES (1, 'core', 255), (2, 'edge', 65280)");
    for (int I = 0; I < HostCount; ++I) {
      const std::string Id = std::to_string(I + 1);
      Db.ExecSQL("INSERT INTO HOST (ID, ADDRESS, SORT_ORDER) VALUES (" + Id + ", '192.0.2." +
                 std::to_string(I % 250) + "', " + std::to_string(I) + ")");
      Db.ExecSQL("INSERT INTO HOST_TAG (HOST_ID, TAG_ID) VALUES (" + Id + ", " + std::to_string(1 + I % 2) + ")");
    }
    Db.CommitTrans();
  }
  TagManager().LoadFromDB();
  THostManager& Hosts = HostManager();
  Hosts.LoadFromDB();
  THostLockGuard Lock(Hosts);
  const TDateTime Start = Now() - OneHour;
  for (int H = 0; H < Hosts.GetCount(); ++H) {
    THost* Host = Hosts.GetHost(H);
    // A little more than the window holds, so the ring has wrapped as in a running program.
    for (int I = 0; I < ResultsPerHost + 100; ++I) {
      const bool Success = (I + H) % 50 != 0;
      Host->AddPingResult(std::make_unique<TPingResult>(Start + I * OneSecond, Success ? 10 + (I % 17) : -1,
                                                        Success, 64));
    }
  }
}

void BM_RefreshSnapshot(benchmark::State& State) {
  size_t Results = 0;
  for (auto _ : State) {
    THostSnapshotList List = HostManager().GetSnapshot(true, TStatusGroup::sgAll);
    Results = 0;
    for (const auto& Snap : List) Results += Snap->Latencies.size();
    benchmark::DoNotOptimize(List.data());
  }
  State.counters["results"] = static_cast<double>(Results);
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(ResultBytes));
}

void BM_MemcpySameBytes(benchmark::State& State) {
  std::vector<char> Source(ResultBytes, 1);
  std::vector<char> Target(ResultBytes, 0);
  for (auto _ : State) {
    std::memcpy(Target.data(), Source.data(), ResultBytes);
    benchmark::DoNotOptimize(Target.data());
    benchmark::ClobberMemory();
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(ResultBytes));
}

BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RefreshSnapshot)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  TTempHome Home;  // a private database for the hosts
  FillHosts();
  benchmark::Initialize(&argc, argv);
  TCapturingReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  const double Snapshot = Reporter.Times["BM_RefreshSnapshot"];
  const double Copy = Reporter.Times["BM_MemcpySameBytes"];
  if (Snapshot > 0 && Copy > 0)
    std::printf("\nsnapshot of %d hosts x %d results: %.2f ms; memcpy of the same %zu bytes: %.2f ms; "
                "ratio %.2f (target <= 3)\n",
                HostCount, ResultsPerHost, Snapshot, ResultBytes, Copy, Snapshot / Copy);
  FreeHostManager();
  FreeTagManager();
  FreeSettings();
  FreeDB();
  benchmark::Shutdown();
  return 0;
}
