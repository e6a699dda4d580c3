// The main thread's CPU time while the program sits idle at 1,000 and 10,000 hosts that each keep
// 3,600 results: the real main window runs its own loop (bench/BenchWindow.h: every host pinged on
// loopback each second, the refresh tick each second, the flush each minute) with the host table
// shown, with the tiles shown, and minimised; per view, the main thread's CPU seconds over the
// wall-clock seconds, in percent of a core.
// Reference, measured in the same run: a memcpy of every host's full history (3,600 latencies of
// 4 bytes and time stamps of 8 bytes per host) once a second, in percent of a core.
// Target: at most 5 % of a core with the table or the tiles shown, at most 3 % minimised.
//
// Usage: bench/WindowRun.sh WindowIdle [host counts...]   (default 1000 10000)
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/Base.Thread.h"
#include "bench/BenchHosts.h"
#include "bench/BenchWindow.h"

using namespace BenchHosts;

namespace {

constexpr double SettleMs = 5000;
constexpr double MeasureMs = 30000;

// Percent of a core the main thread spends while the loop runs for MeasureMs.
double MainThreadLoad(TApplication& App) {
  const double Cpu0 = ThreadCpuSeconds();
  const auto T0 = TClock::now();
  BenchWindow::PumpFor(App, MeasureMs);
  return (ThreadCpuSeconds() - Cpu0) * 1000 / MsSince(T0) * 100;
}

// The program with HostCount hosts: the reference and the load with the table, the tiles and the
// window minimised, on one line.
int RunChild(int HostCount) {
  MarkMainThread();
  BenchWindow::TRunningWindow Window(HostCount);
  TMemcpyReference Reference(HistoryBytes(HostCount));
  std::vector<double> Copies;
  for (int I = 0; I < 9; ++I) Copies.push_back(Reference.TimeOne());
  const double ReferenceLoad = Median(Copies) / 1000 * 100;  // one copy per second
  TfmMain& Main = Window.Main();
  Main.SwitchToView(0);
  BenchWindow::PumpFor(Window.App(), SettleMs);
  const double Table = MainThreadLoad(Window.App());
  Main.SwitchToView(1);
  BenchWindow::PumpFor(Window.App(), SettleMs);
  const double Tiles = MainThreadLoad(Window.App());
  Main.SwitchToView(0);
  Main.SetWindowState(TWindowState::wsMinimized);
  BenchWindow::PumpFor(Window.App(), SettleMs);
  const double Minimised = MainThreadLoad(Window.App());
  Main.SetWindowState(TWindowState::wsNormal);
  std::printf("%.4f %.4f %.4f %.4f\n", ReferenceLoad, Table, Tiles, Minimised);
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int Argc, char** Argv) {
  if (const int Child = BenchWindow::ChildHostCount(Argc, Argv); Child >= 0) return RunChild(Child);
  const std::vector<int> Sizes = HostCounts(Argc, Argv, {1000, 10000});
  if (std::getenv("DISPLAY") == nullptr) {
    std::printf("needs an X server and loopback hosts of its own: bench/WindowRun.sh WindowIdle\n");
    return 1;
  }
  std::printf("main thread's CPU while the window runs idle with %d results per host, every host pinged on "
              "loopback, %.0f s per view, in %% of a core; reference: a memcpy of every host's full history "
              "(%d x 12 bytes per host) once a second\n",
              ResultsPerHost, MeasureMs / 1000, ResultsPerHost);
  std::printf("%8s %12s %10s %10s %10s %12s %12s %12s\n", "hosts", "reference %", "table %", "tiles %", "minimised %",
              "table/ref", "tiles/ref", "minim./ref");
  bool Met = true;
  for (int N : Sizes) {
    const std::vector<double> R = BenchWindow::RunChildRow(N, 4);
    if (R.empty()) {
      Met = false;
      continue;
    }
    std::printf("%8d %12.2f %10.2f %10.2f %10.2f %12.2f %12.2f %12.2f\n", N, R[0], R[1], R[2], R[3], R[1] / R[0],
                R[2] / R[0], R[3] / R[0]);
    std::fflush(stdout);
    Met = Met && R[1] <= 5 && R[2] <= 5 && R[3] <= 3;
  }
  std::printf("target: <= 5 %% of a core with the table or the tiles shown, <= 3 %% minimised: %s\n",
              Met ? "met" : "NOT met");
  return 0;
}
