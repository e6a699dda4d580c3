// Start and quit of the main window with 1,000 and 10,000 hosts, on an X server of its own (run it
// under xvfb-run):
//   start: from creating the window (tags and hosts loaded from the database, monitoring started)
//          to its first paint of the host table on the screen;
//   quit:  from the quit command to the window gone (statistics written, every ping thread
//          stopped and awaited, the window freed).
// Beside them, the time the window's creation took (before it is shown) and the time until every
// ping thread runs (monitoring fully started) are shown.
// The hosts are loopback addresses (127.1.x.y) and are pinged for real while the window runs: run
// it inside a network namespace of its own (unshare --net, loopback up, ping_group_range open) so
// nothing leaves the machine; without ICMP sockets the echoes fail at once, which costs less.
// Reference: creating, starting and joining as many bare threads (4 MiB stacks, as every thread of
// the program) as there are hosts, measured in the same run, in turns with the window.
// Target: start and quit each within 2 s at 10,000 hosts; the ratios show them against the
// reference.
//
// Usage: xvfb-run -a -s '-screen 0 1280x800x24' bench_StartQuit [host counts...]   (default 1000 10000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/GUI.CommonTree.h"
#include "app/GUI.Main.h"
#include "app/GUI.MessageBox.h"
#include "bench/BenchHosts.h"
#include "bench/BenchWindow.h"
#include "base/Base.Thread.h"
#include "core/Core.HostManager.h"
#include "core/Core.Settings.h"
#include "core/Core.Storage.h"
#include "platform/widgets/Widgets.ActnList.h"
#include "platform/widgets/Widgets.Forms.h"
#include "platform/widgets/Widgets.Gtk.h"
#include "platform/widgets/Widgets.Timers.h"
#include "tests/support/TempHome.h"

using namespace BenchHosts;
using BenchWindow::PumpUntil;

namespace {

constexpr int Rounds = 3;

class TBareThread : public TThread {
 protected:
  void Execute() override {}
};

// Creating, starting and joining Count bare threads, in milliseconds.
double BareThreads(int Count) {
  const auto T0 = TClock::now();
  std::vector<std::unique_ptr<TBareThread>> Threads;
  Threads.reserve(static_cast<size_t>(Count));
  for (int I = 0; I < Count; ++I) {
    Threads.push_back(std::make_unique<TBareThread>());
    Threads.back()->Start();
  }
  for (auto& T : Threads) T->WaitFor();
  Threads.clear();
  return MsSince(T0);
}

struct TRound {
  double Created = 0, Start = 0, AllThreads = 0, Quit = 0, Remove = -1;
  int32_t RemoveReports = 0, RemovePaints = 0;
};

// With RemoveFifth, one host in five is then selected and removed (confirmed), timed from the
// command to its return, with the progress reports the loop ran and the table's paints meanwhile.
TRound OneRound(TApplication& App, int HostCount, bool RemoveFifth) {
  TRound R;
  // The benchmark never asks the maker's site for a newer version.
  Settings().SetBoolean("AUTO_UPDATE", false);
  const auto T0 = TClock::now();
  const TMainWindow Window = CreateMainWindow(App);
  R.Created = MsSince(T0);
  CommonTree::TArborlineStringTree& Tree = fmMain->HostTree();
  bool Painted = false;
  int32_t Paints = 0;
  auto Previous = Tree.OnAfterPaint;
  Tree.OnAfterPaint = [&Painted, &Paints, Previous](TBaseVirtualTree* Sender, TBriselDrawingCanvas* Canvas) {
    if (Previous) Previous(Sender, Canvas);
    Painted = true;
    ++Paints;
  };
  Window.Form->ShowForm();
  if (!PumpUntil(App, [&] { return Painted && Tree.RootNodeCount() > 0; }, 120000)) std::printf("no paint\n");
  R.Start = MsSince(T0);
  PumpUntil(App, [&] { return HostManager().GetThreadCount() == HostCount; }, 120000);
  R.AllThreads = MsSince(T0);
  // Monitoring runs for a while, as before a user quits.
  const auto Running = TClock::now();
  PumpUntil(App, [&] { return MsSince(Running) > 1500; }, 5000);
  if (RemoveFifth) {
    int32_t I = 0;
    for (PVirtualNode Node = Tree.GetFirst(); Node != nullptr; Node = Tree.GetNext(Node), ++I)
      if (I % 5 == 0) Tree.SetSelected(Node, true);
    BoxAnswerHook() = [](const TBoxSpec&) { return TBoxResult{}; };  // the first button: Yes
    fmMain->OnBatchProgress = [&R](int32_t, int32_t) { ++R.RemoveReports; };
    const int32_t PaintsBefore = Paints;
    const auto T = TClock::now();
    fmMain->HostRemoveAction().Execute();
    R.Remove = MsSince(T);
    R.RemovePaints = Paints - PaintsBefore;
    BoxAnswerHook() = nullptr;
  }
  Tree.OnAfterPaint = Previous;
  const auto T1 = TClock::now();
  Window.Quit();
  PumpUntil(App, [] { return fmMain == nullptr; }, 120000);
  R.Quit = MsSince(T1);
  return R;
}

}  // namespace

int main(int Argc, char** Argv) {
  const std::vector<int> Sizes = HostCounts(Argc, Argv, {1000, 10000});
  if (std::getenv("DISPLAY") == nullptr) {
    std::printf("needs an X server of its own: xvfb-run -a -s '-screen 0 1280x800x24' bench_StartQuit\n");
    return 1;
  }
  MarkMainThread();
  std::printf("main window start (creation to first paint of the table) and quit (quit command to window gone), "
              "hosts pinged on loopback, beside the reference: creating, starting and joining as many bare "
              "threads; %d rounds each, in turns; medians\n",
              Rounds);
  std::printf("%8s %12s %10s %10s %10s %13s %10s %10s\n", "hosts", "threads ms", "created ms", "start ms",
              "start/ref", "all pinged ms", "quit ms", "quit/ref");
  bool Met = true;
  for (int N : Sizes) {
    TTempHome Home;
    InsertLoopbackHosts(N);
    FreeEngine();
    std::vector<double> Ref, Created, Start, All, Quit;
    for (int I = 0; I < Rounds; ++I) {
      auto App = std::make_unique<TApplication>();
      App->Initialize(std::make_unique<TGtkBackend>());
      if (I % 2 == 0) Ref.push_back(BareThreads(N));
      // The last round removes hosts from the database as well.
      const TRound R = OneRound(*App, N, I == Rounds - 1);
      if (R.Remove >= 0)
        std::printf("%8d removing %d selected hosts: %.1f ms, %d progress reports run by the loop, %d paints of "
                    "the table meanwhile (target < 5000 ms)\n",
                    N, (N + 4) / 5, R.Remove, R.RemoveReports, R.RemovePaints);
      if (I % 2 != 0) Ref.push_back(BareThreads(N));
      Created.push_back(R.Created);
      Start.push_back(R.Start);
      All.push_back(R.AllThreads);
      Quit.push_back(R.Quit);
      App.reset();
      FreeEngine();
    }
    const double RefMs = Median(Ref), StartMs = Median(Start), QuitMs = Median(Quit);
    std::printf("%8d %12.1f %10.1f %10.1f %10.2f %13.1f %10.1f %10.2f\n", N, RefMs, Median(Created), StartMs,
                StartMs / RefMs, Median(All), QuitMs, QuitMs / RefMs);
    std::fflush(stdout);
    if (N >= 10000) Met = Met && StartMs <= 2000 && QuitMs <= 2000;
  }
  std::printf("target: start and quit each <= 2000 ms at 10,000 hosts: %s\n", Met ? "met" : "NOT met");
  return 0;
}
