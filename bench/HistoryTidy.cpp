// Two hours of pinging 10,000 hosts in step (one result per host a second, on a simulated clock),
// with the refresh tick after each second, as the window runs it. Every host drops its oldest
// result each second; the work of moving a full history to new storage must not land on the same
// second for every host. Printed: the median and the longest refresh tick, and the same for the
// engine's side (the second's results taken in), each longest against its median, and how many
// seconds went over twice their median.
// Target: no tick and no second of results costs more than 2x the median over the run.
//
// Each is measured in the CPU time of the measuring thread, so time it spent descheduled on a
// busy machine does not count as work.
//
// Usage: bench_HistoryTidy [host count] [simulated seconds]   (default 10000 7200)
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

struct TSpread {
  double Median = 0, Longest = 0;
  int LongestAt = 0, OverTwice = 0;
};

TSpread SpreadOf(const std::vector<double>& Times) {
  TSpread S;
  S.Median = Median(Times);
  const auto It = std::max_element(Times.begin(), Times.end());
  S.Longest = *It;
  S.LongestAt = static_cast<int>(It - Times.begin());
  S.OverTwice = static_cast<int>(std::count_if(Times.begin(), Times.end(), [&](double T) { return T > 2 * S.Median; }));
  return S;
}

double CpuMsSince(double StartSeconds) { return (ThreadCpuSeconds() - StartSeconds) * 1000; }

}  // namespace

int main(int Argc, char** Argv) {
  const int HostCount = Argc > 1 && std::atoi(Argv[1]) > 0 ? std::atoi(Argv[1]) : 10000;
  const int Seconds = Argc > 2 && std::atoi(Argv[2]) > 0 ? std::atoi(Argv[2]) : 7200;
  std::printf("%d hosts pinged in step, %d simulated seconds with a refresh tick after each\n", HostCount, Seconds);

  TTempHome Home;  // a private database for the hosts
  TDateTime Clock = Now() - 4 * OneHour;
  FillHosts(HostCount, Clock);
  Clock += (ResultsPerHost + 100) * OneSecond;
  THostManager& Hosts = HostManager();
  THostSnapshotList Kept;
  Hosts.RefreshSnapshot(Kept);  // the first tick copies everything

  // The machine's own spread, for reference: a fixed copy of about a tick's cost each second.
  TMemcpyReference Reference(HistoryBytes(HostCount) / 16);
  std::vector<double> TickTimes, EngineTimes, CopyTimes;
  TickTimes.reserve(static_cast<size_t>(Seconds));
  EngineTimes.reserve(static_cast<size_t>(Seconds));
  for (int Second = 0; Second < Seconds; ++Second) {
    Clock += OneSecond;
    double T0 = ThreadCpuSeconds();
    AddOneResultEach(Hosts, Clock, Second % 50 != 7);
    EngineTimes.push_back(CpuMsSince(T0));
    T0 = ThreadCpuSeconds();
    Hosts.RefreshSnapshot(Kept);
    TickTimes.push_back(CpuMsSince(T0));
    T0 = ThreadCpuSeconds();
    Reference.TimeOne();
    CopyTimes.push_back(CpuMsSince(T0));
    if (Second % 60 == 59) MarkAllFlushed(Hosts);  // the minute's flush, not measured
  }
  const TSpread Tick = SpreadOf(TickTimes), Engine = SpreadOf(EngineTimes), Copy = SpreadOf(CopyTimes);
  std::printf("%-26s %12s %12s %10s %10s %12s\n", "CPU time", "median ms", "longest ms", "at second", "ratio",
              "over 2x");
  std::printf("%-26s %12.3f %12.3f %10d %10.2f %12d\n", "refresh tick", Tick.Median, Tick.Longest, Tick.LongestAt,
              Tick.Longest / Tick.Median, Tick.OverTwice);
  std::printf("%-26s %12.3f %12.3f %10d %10.2f %12d\n", "a second's results taken", Engine.Median, Engine.Longest,
              Engine.LongestAt, Engine.Longest / Engine.Median, Engine.OverTwice);
  std::printf("%-26s %12.3f %12.3f %10d %10.2f %12d\n", "reference: a fixed memcpy", Copy.Median, Copy.Longest,
              Copy.LongestAt, Copy.Longest / Copy.Median, Copy.OverTwice);
  // Where the longest were, to tell a pattern (every host at once) from the machine's noise.
  for (const auto* Times : {&TickTimes, &EngineTimes}) {
    std::vector<int> Order(Times->size());
    for (size_t I = 0; I < Order.size(); ++I) Order[I] = static_cast<int>(I);
    std::partial_sort(Order.begin(), Order.begin() + std::min<size_t>(8, Order.size()), Order.end(),
                      [&](int A, int B) { return (*Times)[A] > (*Times)[B]; });
    std::printf("%s, longest 8 (second: ms):", Times == &TickTimes ? "refresh tick" : "results taken");
    for (size_t I = 0; I < std::min<size_t>(8, Order.size()); ++I)
      std::printf(" %d: %.2f", Order[I], (*Times)[static_cast<size_t>(Order[I])]);
    std::printf("\n");
  }
  const bool Met = Tick.Longest <= 2 * Tick.Median && Engine.Longest <= 2 * Engine.Median;
  std::printf("target: longest <= 2x median for both: %s\n", Met ? "met" : "NOT met");
  Kept.clear();
  FreeEngine();
  return 0;
}
