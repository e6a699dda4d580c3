// Two hours of pinging 10,000 hosts in step (one result per host a second, on a simulated clock),
// with the refresh tick after each second, as the window runs it. Every host drops its oldest
// result each second; the work of moving a full history to new storage must not land on the same
// second for every host. Printed: the median and the longest refresh tick, and the same for the
// engine's side (the second's results taken in), each longest against its median.
// Target: no tick and no second of results costs more than 2x the median over the run.
//
// The measuring thread runs at a real-time priority when the system allows it (root), so a long
// tick shows the work, not the scheduler.
//
// Usage: bench_HistoryTidy [host count] [simulated seconds]   (default 10000 7200)
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/Base.DateTime.h"
#include "bench/BenchHosts.h"
#include "core/Core.HostManager.h"
#include "tests/support/TempHome.h"

using namespace BenchHosts;

namespace {

bool RunRealTime() {
  sched_param Param{};
  Param.sched_priority = 10;
  return pthread_setschedparam(pthread_self(), SCHED_FIFO, &Param) == 0;
}

struct TSpread {
  double Median = 0, Longest = 0;
  int LongestAt = 0;
};

TSpread SpreadOf(const std::vector<double>& Times) {
  TSpread S;
  S.Median = Median(Times);
  const auto It = std::max_element(Times.begin(), Times.end());
  S.Longest = *It;
  S.LongestAt = static_cast<int>(It - Times.begin());
  return S;
}

}  // namespace

int main(int Argc, char** Argv) {
  const int HostCount = Argc > 1 && std::atoi(Argv[1]) > 0 ? std::atoi(Argv[1]) : 10000;
  const int Seconds = Argc > 2 && std::atoi(Argv[2]) > 0 ? std::atoi(Argv[2]) : 7200;
  std::printf("real-time priority for the measuring thread: %s\n", RunRealTime() ? "yes" : "no (not permitted)");
  std::printf("%d hosts pinged in step, %d simulated seconds with a refresh tick after each\n", HostCount, Seconds);

  TTempHome Home;  // a private database for the hosts
  TDateTime Clock = Now() - 4 * OneHour;
  FillHosts(HostCount, Clock);
  Clock += (ResultsPerHost + 100) * OneSecond;
  THostManager& Hosts = HostManager();
  THostSnapshotList Kept;
  Hosts.RefreshSnapshot(Kept);  // the first tick copies everything

  std::vector<double> TickTimes, EngineTimes;
  TickTimes.reserve(static_cast<size_t>(Seconds));
  EngineTimes.reserve(static_cast<size_t>(Seconds));
  for (int Second = 0; Second < Seconds; ++Second) {
    Clock += OneSecond;
    auto T0 = TClock::now();
    AddOneResultEach(Hosts, Clock, Second % 50 != 7);
    EngineTimes.push_back(MsSince(T0));
    T0 = TClock::now();
    Hosts.RefreshSnapshot(Kept);
    TickTimes.push_back(MsSince(T0));
    if (Second % 60 == 59) MarkAllFlushed(Hosts);  // the minute's flush, not measured
  }
  const TSpread Tick = SpreadOf(TickTimes), Engine = SpreadOf(EngineTimes);
  std::printf("%-26s %12s %12s %14s %10s\n", "", "median ms", "longest ms", "at second", "ratio");
  std::printf("%-26s %12.3f %12.3f %14d %10.2f\n", "refresh tick", Tick.Median, Tick.Longest, Tick.LongestAt,
              Tick.Longest / Tick.Median);
  std::printf("%-26s %12.3f %12.3f %14d %10.2f\n", "a second's results taken", Engine.Median, Engine.Longest,
              Engine.LongestAt, Engine.Longest / Engine.Median);
  const bool Met = Tick.Longest <= 2 * Tick.Median && Engine.Longest <= 2 * Engine.Median;
  std::printf("target: longest <= 2x median for both: %s\n", Met ? "met" : "NOT met");
  Kept.clear();
  FreeEngine();
  return 0;
}
