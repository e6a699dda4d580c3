// The refresh tick's snapshot of 1,000, 5,000 and 10,000 hosts that each hold 3,600 results:
//  - steady state: one new result per host since the last tick, the kept list brought up to date
//    (RefreshSnapshot), beside a memcpy of every host's full history (3,600 latencies of 4 bytes
//    and time stamps of 8 bytes per host) measured in the same run;
//  - the longest time another thread waited for the host lock during those ticks (a thread that
//    takes and releases the lock in a loop, as ping threads do; only waits begun and ended within
//    one tick count, not those begun while the benchmark itself adds every host's result);
//  - a snapshot taken from scratch (GetSnapshot), the copy the tick no longer makes.
// Targets: the steady-state tick at most 0.1x the memcpy at every size (so no cliff as hosts
// grow), the longest lock wait at most 5 ms at 10,000 hosts.
//
// On a busy machine a waiting thread may be descheduled, which would show as a long wait: the
// refresh and the prober run at a real-time priority when the system allows it (root), so the
// wait measures the lock, not the scheduler.
//
// Usage: bench_HostSnapshot [host counts...]   (default 1000 5000 10000)
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/Base.DateTime.h"
#include "bench/BenchHosts.h"
#include "core/Core.HostManager.h"
#include "core/Core.Settings.h"
#include "core/Core.Storage.h"
#include "core/Core.TagManager.h"
#include "tests/support/TempHome.h"

using namespace BenchHosts;

namespace {

constexpr int Ticks = 15;

bool RunRealTime() {
  sched_param Param{};
  Param.sched_priority = 10;
  return pthread_setschedparam(pthread_self(), SCHED_FIFO, &Param) == 0;
}


struct TResult {
  int Hosts = 0;
  double Memcpy = 0, Tick = 0, LongestWait = 0, FromScratch = 0;
};

TResult Measure(int HostCount) {
  TTempHome Home;  // a private database for the hosts
  TResult R;
  R.Hosts = HostCount;
  TDateTime Clock = IncHour(Now(), -1);
  FillHosts(HostCount, Clock);
  Clock = IncSecond(Clock, ResultsPerHost + 100);
  THostManager& Hosts = HostManager();
  R.Memcpy = MemcpyMs(HistoryBytes(HostCount));

  THostSnapshotList Kept;
  Hosts.RefreshSnapshot(Kept);  // the first tick copies everything

  // Another thread takes the host lock in a loop and records its longest wait.
  std::atomic<bool> Stop{false};
  std::atomic<int> Measuring{0};  // the tick being measured (from 1), 0 between ticks
  std::atomic<double> LongestWait{0};
  std::thread Prober([&] {
    RunRealTime();
    while (!Stop.load()) {
      // Only waits that begin during a tick count: one that began while the results were added
      // (which hold the lock for all hosts at once, unlike ping threads) measures the adding.
      const int During = Measuring.load();
      const auto T0 = TClock::now();
      Hosts.Lock();
      const double Waited = MsSince(T0);
      Hosts.Unlock();
      if (During != 0 && Measuring.load() == During && Waited > LongestWait.load()) LongestWait.store(Waited);
      std::this_thread::yield();
    }
  });
  std::vector<double> TickTimes;
  for (int Tick = 0; Tick < Ticks; ++Tick) {
    Clock = IncSecond(Clock);
    AddOneResultEach(Hosts, Clock);
    Measuring = Tick + 1;
    const auto T0 = TClock::now();
    Hosts.RefreshSnapshot(Kept);
    TickTimes.push_back(MsSince(T0));
    Measuring = 0;
  }
  Stop = true;
  Prober.join();
  R.Tick = Median(TickTimes);
  R.LongestWait = LongestWait.load();

  std::vector<double> Scratch;
  for (int I = 0; I < 3; ++I) {
    const auto T0 = TClock::now();
    THostSnapshotList Fresh = Hosts.GetSnapshot(false, TStatusGroup::sgAll);
    Scratch.push_back(MsSince(T0));
    if (Fresh.size() != Kept.size()) std::abort();
  }
  R.FromScratch = Median(Scratch);
  Kept.clear();
  FreeEngine();
  return R;
}

}  // namespace

int main(int Argc, char** Argv) {
  const std::vector<int> Sizes = HostCounts(Argc, Argv, {1000, 5000, 10000});
  std::printf("real-time priority for the measuring threads: %s\n", RunRealTime() ? "yes" : "no (not permitted)");
  std::printf("refresh tick with one new result per host, %d ticks each (median); reference: memcpy of every "
              "host's full history (%d x 12 bytes per host)\n", Ticks, ResultsPerHost);
  std::printf("%8s %12s %12s %10s %18s %16s %10s\n", "hosts", "memcpy ms", "tick ms", "tick/copy",
              "longest wait ms", "from scratch ms", "scr/copy");
  bool Met = true;
  for (int N : Sizes) {
    const TResult R = Measure(N);
    const double Ratio = R.Tick / R.Memcpy;
    std::printf("%8d %12.2f %12.3f %10.3f %18.3f %16.2f %10.2f\n", R.Hosts, R.Memcpy, R.Tick, Ratio,
                R.LongestWait, R.FromScratch, R.FromScratch / R.Memcpy);
    std::fflush(stdout);
    Met = Met && Ratio <= 0.1 && (N < 10000 || R.LongestWait <= 5.0);
  }
  std::printf("targets: tick/copy <= 0.1 at every size; longest wait <= 5 ms at 10,000 hosts: %s\n",
              Met ? "met" : "NOT met");
  return 0;
}
