// Two hours of pinging 10,000 hosts in step (one result per host a second, on a simulated clock),
// with the refresh tick after each second, as the window runs it. Every host drops its oldest
// result each second; the work of moving a full history to new storage must not land on the same
// second for every host. Printed: the median and the longest refresh tick, and the same for the
// engine's side (the second's results taken in), each longest against its median, and how many
// seconds went over twice their median.
// Target: no tick and no second of results costs more than 2x the median over the run.
//
// Each is measured in the CPU time of the measuring thread, so time it spent descheduled on a
// busy machine does not count as work. That still leaves seconds that a neighbour's cache and
// memory traffic (or an interrupt) made slow, which on a busy machine breaks a 2x bound in any
// single run. So the run is made several times, each in a child process that starts from the
// same state (the same hosts made in the same order, the same simulated clock): a given second
// does the same work in every run. Interference only ever adds to a second's time, so a second's
// cost is the least it took in any run: a cost the work itself brings (every host replacing its
// storage at once, a minute's or an hour's roll-over) comes back at the same second in every run
// and stays; a stall that did not hit that second in every run does not. The target is judged
// on those per-second costs; the per-second median over the runs and each run's own
// longest/median are printed beside them, to show the noise that was taken out.
//
// Usage: bench_HistoryTidy [host count] [simulated seconds] [runs]   (default 10000 7200 4)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

// One run's costs per simulated second, in milliseconds of CPU time.
struct TRun {
  std::vector<double> Tick, Engine, Copy;
};

TRun Simulate(int HostCount, int Seconds, TDateTime Start) {
  TRun Run;
  TTempHome Home;  // a private database for the hosts
  TDateTime Clock = Start;
  FillHosts(HostCount, Clock);
  Clock = IncSecond(Clock, ResultsPerHost + 100);
  THostManager& Hosts = HostManager();
  THostSnapshotList Kept;
  Hosts.RefreshSnapshot(Kept);  // the first tick copies everything

  // The machine's own spread, for reference: a fixed copy of about a tick's cost each second.
  TMemcpyReference Reference(HistoryBytes(HostCount) / 16);
  Run.Tick.reserve(static_cast<size_t>(Seconds));
  Run.Engine.reserve(static_cast<size_t>(Seconds));
  Run.Copy.reserve(static_cast<size_t>(Seconds));
  for (int Second = 0; Second < Seconds; ++Second) {
    Clock = IncSecond(Clock);
    double T0 = ThreadCpuSeconds();
    AddOneResultEach(Hosts, Clock, Second % 50 != 7);
    Run.Engine.push_back(CpuMsSince(T0));
    T0 = ThreadCpuSeconds();
    Hosts.RefreshSnapshot(Kept);
    Run.Tick.push_back(CpuMsSince(T0));
    T0 = ThreadCpuSeconds();
    Reference.TimeOne();
    Run.Copy.push_back(CpuMsSince(T0));
    if (Second % 60 == 59) MarkAllFlushed(Hosts);  // the minute's flush, not measured
  }
  Kept.clear();
  FreeEngine();
  return Run;
}

bool WriteAll(int Fd, const void* Data, size_t Bytes) {
  const char* P = static_cast<const char*>(Data);
  while (Bytes > 0) {
    const ssize_t N = ::write(Fd, P, Bytes);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) return false;
    P += N;
    Bytes -= static_cast<size_t>(N);
  }
  return true;
}

bool ReadAll(int Fd, void* Data, size_t Bytes) {
  char* P = static_cast<char*>(Data);
  while (Bytes > 0) {
    const ssize_t N = ::read(Fd, P, Bytes);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) return false;
    P += N;
    Bytes -= static_cast<size_t>(N);
  }
  return true;
}

// Simulate in a child process, so every run starts from a fresh process (host creation order,
// allocator state) and the parent holds nothing but the figures.
TRun SimulateInChild(int HostCount, int Seconds, TDateTime Start) {
  int Pipe[2];
  if (::pipe(Pipe) != 0) {
    std::perror("pipe");
    std::exit(1);
  }
  std::fflush(stdout);
  const pid_t Child = ::fork();
  if (Child < 0) {
    std::perror("fork");
    std::exit(1);
  }
  if (Child == 0) {
    ::close(Pipe[0]);
    const TRun Run = Simulate(HostCount, Seconds, Start);
    bool Ok = true;
    for (const auto* Times : {&Run.Tick, &Run.Engine, &Run.Copy})
      Ok = Ok && WriteAll(Pipe[1], Times->data(), Times->size() * sizeof(double));
    ::_exit(Ok ? 0 : 1);
  }
  ::close(Pipe[1]);
  TRun Run;
  bool Ok = true;
  for (auto* Times : {&Run.Tick, &Run.Engine, &Run.Copy}) {
    Times->resize(static_cast<size_t>(Seconds));
    Ok = Ok && ReadAll(Pipe[0], Times->data(), Times->size() * sizeof(double));
  }
  ::close(Pipe[0]);
  int Status = 0;
  while (::waitpid(Child, &Status, 0) < 0 && errno == EINTR) {
  }
  if (!Ok || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0) {
    std::fprintf(stderr, "a simulation run failed\n");
    std::exit(1);
  }
  return Run;
}

enum class TAcrossRuns { arLeast, arMedian };

// Each second's least or median time over the runs.
std::vector<double> PerSecond(const std::vector<TRun>& Runs, std::vector<double> TRun::*Series, TAcrossRuns How) {
  const size_t Seconds = (Runs.front().*Series).size();
  std::vector<double> Out(Seconds);
  std::vector<double> Values(Runs.size());
  for (size_t S = 0; S < Seconds; ++S) {
    for (size_t R = 0; R < Runs.size(); ++R) Values[R] = (Runs[R].*Series)[S];
    Out[S] = How == TAcrossRuns::arLeast ? *std::min_element(Values.begin(), Values.end()) : Median(Values);
  }
  return Out;
}

void PrintRow(const char* Name, const TSpread& S) {
  std::printf("%-26s %12.3f %12.3f %10d %10.2f %12d\n", Name, S.Median, S.Longest, S.LongestAt, S.Longest / S.Median,
              S.OverTwice);
}

}  // namespace

int main(int Argc, char** Argv) {
  const int HostCount = Argc > 1 && std::atoi(Argv[1]) > 0 ? std::atoi(Argv[1]) : 10000;
  const int Seconds = Argc > 2 && std::atoi(Argv[2]) > 0 ? std::atoi(Argv[2]) : 7200;
  const int RunCount = Argc > 3 && std::atoi(Argv[3]) > 0 ? std::atoi(Argv[3]) : 4;
  std::printf("%d hosts pinged in step, %d simulated seconds with a refresh tick after each; %d runs from the same "
              "state, a second's cost the least CPU time it took in any run\n",
              HostCount, Seconds, RunCount);

  // Every run starts at the same simulated instant, so minutes and hours roll over on the same
  // seconds in each.
  const TDateTime Start = StartOfTheHour(Now() - 4 * OneHour);
  std::vector<TRun> Runs;
  std::printf("%-26s %12s %12s\n", "each run: longest/median", "refresh tick", "results taken");
  for (int R = 0; R < RunCount; ++R) {
    Runs.push_back(SimulateInChild(HostCount, Seconds, Start));
    const TSpread Tick = SpreadOf(Runs.back().Tick), Engine = SpreadOf(Runs.back().Engine);
    std::printf("%-26d %12.2f %12.2f\n", R + 1, Tick.Longest / Tick.Median, Engine.Longest / Engine.Median);
    std::fflush(stdout);
  }
  for (TAcrossRuns How : {TAcrossRuns::arMedian, TAcrossRuns::arLeast}) {
    const bool Least = How == TAcrossRuns::arLeast;
    const TSpread Tick = SpreadOf(PerSecond(Runs, &TRun::Tick, How)),
                  Engine = SpreadOf(PerSecond(Runs, &TRun::Engine, How)),
                  Copy = SpreadOf(PerSecond(Runs, &TRun::Copy, How));
    std::printf("%-26s %12s %12s %10s %10s %12s\n", Least ? "CPU time, least of runs" : "CPU time, median of runs",
                "median ms", "longest ms", "at second", "ratio", "over 2x");
    PrintRow("refresh tick", Tick);
    PrintRow("a second's results taken", Engine);
    PrintRow("reference: a fixed memcpy", Copy);
  }
  const std::vector<double> TickTimes = PerSecond(Runs, &TRun::Tick, TAcrossRuns::arLeast),
                            EngineTimes = PerSecond(Runs, &TRun::Engine, TAcrossRuns::arLeast);
  const TSpread Tick = SpreadOf(TickTimes), Engine = SpreadOf(EngineTimes);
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
  return 0;
}
