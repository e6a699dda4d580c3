// Memory per host at 10,000 hosts that each keep 3,600 results, counted by the allocator: what
// the engine holds for the results, what the window's kept snapshots add, and the total against
// the raw samples (a latency of 4 bytes and a time stamp of 8 bytes per result), measured after
// a quarter of an hour of pinging in step with a refresh tick each second, so every host has
// moved its history to new storage a few times.
// Target: engine and snapshots together at most 1.5x the raw samples.
//
// Usage: bench_HostMemory [host counts...]   (default 1000 10000)
#include <cstdio>
#include <vector>

#include "base/Base.DateTime.h"
#include "bench/BenchHosts.h"
#include "core/Core.HostManager.h"
#include "tests/support/AllocatedBytes.h"
#include "tests/support/TempHome.h"

using namespace BenchHosts;

namespace {

constexpr int Seconds = 900;

struct TResult {
  double Engine = 0, Snapshots = 0, Total = 0;  // bytes per host
};

TResult Measure(int HostCount) {
  TTempHome Home;  // a private database for the hosts
  TResult R;
  TDateTime Clock = Now() - 2 * OneHour;
  LoadHosts(HostCount);
  THostManager& Hosts = HostManager();
  THostSnapshotList Kept;
  Hosts.RefreshSnapshot(Kept);  // the hosts' snapshots without results
  const size_t Before = AllocatedBytes();
  FillHistories(Clock);
  Clock += (ResultsPerHost + 100) * OneSecond;
  MarkAllFlushed(Hosts);
  const size_t Filled = AllocatedBytes();
  Hosts.RefreshSnapshot(Kept);
  for (int Second = 0; Second < Seconds; ++Second) {
    Clock += OneSecond;
    AddOneResultEach(Hosts, Clock);
    Hosts.RefreshSnapshot(Kept);
  }
  MarkAllFlushed(Hosts);
  const size_t After = AllocatedBytes();
  R.Engine = static_cast<double>(Filled - Before) / HostCount;
  R.Total = static_cast<double>(After - Before) / HostCount;
  R.Snapshots = R.Total - R.Engine;
  Kept.clear();
  FreeEngine();
  return R;
}

}  // namespace

int main(int Argc, char** Argv) {
  const std::vector<int> Sizes = HostCounts(Argc, Argv, {1000, 10000});
  const double Raw = ResultsPerHost * (sizeof(int32_t) + sizeof(TDateTime));
  std::printf("bytes per host kept for %d results each; reference: the raw samples, %.0f bytes (%.1f KiB)\n",
              ResultsPerHost, Raw, Raw / 1024);
  std::printf("%8s %16s %16s %16s %10s\n", "hosts", "engine KiB", "+snapshots KiB", "total KiB", "total/raw");
  bool Met = true;
  for (int N : Sizes) {
    const TResult R = Measure(N);
    std::printf("%8d %16.1f %16.1f %16.1f %10.2f\n", N, R.Engine / 1024, R.Snapshots / 1024, R.Total / 1024,
                R.Total / Raw);
    std::fflush(stdout);
    Met = Met && R.Total <= 1.5 * Raw;
  }
  std::printf("target: total <= 1.5x raw at every size: %s\n", Met ? "met" : "NOT met");
  return 0;
}
