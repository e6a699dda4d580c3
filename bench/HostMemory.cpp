// Memory per host of the whole program at 1,000 and 10,000 hosts that each keep 3,600 results:
// the real main window runs (bench/BenchWindow.h: ping threads pinging loopback hosts, the
// refresh tick keeping its snapshots, the table's rows and the alert state, the flush marked each
// minute) after every history was filled and moved on as in an hour of pinging. Counted from the
// system's side, the resident bytes of the process, beyond those of the same program started
// without hosts, divided by the hosts; beside them the share of the thread stacks and of what the
// allocator has handed out. Reference: the raw samples, a latency of 4 bytes and a time stamp of
// 8 bytes per result.
// Target: at most 1.5x the raw samples per host, and at most 750 MB resident at 10,000 hosts.
// A second table counts, by the allocator, what the engine and the window's kept snapshots alone
// hold (no window, no ping threads), after a quarter of an hour of pinging in step with a refresh
// tick each second.
//
// Usage: bench/WindowRun.sh HostMemory [host counts...]   (default 1000 10000)
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/Base.DateTime.h"
#include "base/Base.Thread.h"
#include "bench/BenchHosts.h"
#include "bench/BenchWindow.h"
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
  TDateTime Clock = IncHour(Now(), -2);
  LoadHosts(HostCount);
  THostManager& Hosts = HostManager();
  THostSnapshotList Kept;
  Hosts.RefreshSnapshot(Kept);  // the hosts' snapshots without results
  const size_t Before = AllocatedBytes();
  FillHistories(Clock);
  Clock = IncSecond(Clock, ResultsPerHost + 100);
  MarkAllFlushed(Hosts);
  const size_t Filled = AllocatedBytes();
  Hosts.RefreshSnapshot(Kept);
  for (int Second = 0; Second < Seconds; ++Second) {
    Clock = IncSecond(Clock);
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

// The program with HostCount hosts: resident bytes in all, in anonymous memory and in thread
// stacks, and the bytes the allocator has handed out, on one line.
int RunChild(int HostCount) {
  MarkMainThread();
  BenchWindow::TRunningWindow Window(HostCount);
  const BenchWindow::TResident R = BenchWindow::ResidentBytes(TThread::STACK_SIZE);
  std::printf("%.0f %.0f %.0f %.0f\n", R.Total, R.Anonymous, R.Stacks, BenchWindow::HeapInUse());
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int Argc, char** Argv) {
  if (const int Child = BenchWindow::ChildHostCount(Argc, Argv); Child >= 0) return RunChild(Child);
  const std::vector<int> Sizes = HostCounts(Argc, Argv, {1000, 10000});
  const double Raw = ResultsPerHost * (sizeof(int32_t) + sizeof(TDateTime));
  bool Met = true;
  if (std::getenv("DISPLAY") == nullptr) {
    std::printf("the whole program needs an X server and loopback hosts of its own: bench/WindowRun.sh HostMemory\n");
    Met = false;
  } else {
    std::printf("whole program: the main window running with every host pinged on loopback and %d results kept "
                "per host; anonymous resident bytes (what the process made, not the files it maps) beyond the "
                "program without hosts, per host; reference: the raw samples, %.0f bytes (%.1f KiB) per host\n",
                ResultsPerHost, Raw, Raw / 1024);
    const std::vector<double> Empty = BenchWindow::RunChild(0);
    if (Empty.size() != 4) {
      std::printf("the program without hosts did not run\n");
      return 1;
    }
    std::printf("without hosts: %.1f MiB resident (%.1f MiB anonymous), %.1f MiB handed out by the allocator\n",
                Empty[0] / 1048576, Empty[1] / 1048576, Empty[3] / 1048576);
    std::printf("%8s %12s %14s %10s %16s %16s %16s\n", "hosts", "RSS MiB", "per host KiB", "/raw", "stacks KiB/host",
                "heap KiB/host", "rest KiB/host");
    for (int N : Sizes) {
      const std::vector<double> R = BenchWindow::RunChildRow(N, 4);
      if (R.empty()) {
        Met = false;
        continue;
      }
      const double PerHost = (R[1] - Empty[1]) / N, Stacks = (R[2] - Empty[2]) / N, Heap = (R[3] - Empty[3]) / N;
      std::printf("%8d %12.1f %14.1f %10.2f %16.1f %16.1f %16.1f\n", N, R[0] / 1048576, PerHost / 1024, PerHost / Raw,
                  Stacks / 1024, Heap / 1024, (PerHost - Stacks - Heap) / 1024);
      std::fflush(stdout);
      Met = Met && PerHost <= 1.5 * Raw && (N < 10000 || R[0] <= 750e6);
    }
  std::printf("target: per host <= 1.5x raw at every size, and <= 750 MB (750e6 bytes) resident at 10,000 hosts: "
                "%s\n",
                Met ? "met" : "NOT met");
  }

  std::printf("\nengine and kept snapshots alone, counted by the allocator\n");
  std::printf("%8s %16s %16s %16s %10s\n", "hosts", "engine KiB", "+snapshots KiB", "total KiB", "total/raw");
  bool EngineMet = true;
  for (int N : Sizes) {
    const TResult R = Measure(N);
    std::printf("%8d %16.1f %16.1f %16.1f %10.2f\n", N, R.Engine / 1024, R.Snapshots / 1024, R.Total / 1024,
                R.Total / Raw);
    std::fflush(stdout);
    EngineMet = EngineMet && R.Total <= 1.5 * Raw;
  }
  std::printf("target: engine and snapshots <= 1.5x raw at every size: %s\n", EngineMet ? "met" : "NOT met");
  return 0;
}
