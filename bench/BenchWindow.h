// The running program for the benchmarks that measure what it holds and spends: the real main
// window (on the X server of DISPLAY) monitoring HostCount loopback hosts (127.1.x.y), each
// pinged by its own thread, after every host's history has been filled through the same
// THost::AddPingResult the ping threads reach, second by second with whole-millisecond time
// stamps as the clock gives them, a little more than the 3,600 results a host keeps, with the
// minute's statistics flush marked every 60 seconds as the flush timer does.
// Each size runs in a child process of its own (the benchmark runs itself with "--child"), so
// that one size's memory does not count in the next. Run the benchmark inside a network namespace
// of its own with an X server in it (bench/WindowRun.sh): the hosts are pinged for real.
#pragma once

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/GUI.Main.h"
#include "bench/BenchHosts.h"
#include "bench/BenchProcess.h"
#include "platform/widgets/Widgets.Forms.h"
#include "platform/widgets/Widgets.Gtk.h"
#include "tests/support/TempHome.h"

namespace BenchWindow {

using namespace BenchHosts;

// Results each host takes before the measurement: a full window and then some, so that every
// history has moved to new blocks a few times, as after an hour of pinging.
constexpr int FillSeconds = ResultsPerHost + 900;

// Pumps the window's loop until Done or for at most LimitMs.
template <class F>
bool PumpUntil(TApplication& App, F Done, double LimitMs) {
  const auto T0 = TClock::now();
  while (!Done()) {
    if (MsSince(T0) > LimitMs) return false;
    App.HandleMessage();
  }
  return true;
}

inline void PumpFor(TApplication& App, double Ms) {
  const auto T0 = TClock::now();
  PumpUntil(App, [&] { return MsSince(T0) >= Ms; }, Ms + 1000);
}

// Every host's history, second by second up to now, as the ping threads would have made it. The
// results are added from FillThreads threads, each for every FillThreads-th host, so that the
// blocks come from as many of the allocator's per-thread arenas as the ping threads' do.
constexpr int FillThreads = 64;

inline void FillHistoriesUpToNow(THostManager& Hosts) {
  const TDateTime Start = IncSecond(Now(), -FillSeconds);
  std::vector<TDateTime> Stamps(FillSeconds);
  for (int Second = 0; Second < FillSeconds; ++Second) Stamps[Second] = IncSecond(Start, Second);
  std::vector<std::thread> Fillers;
  for (int T = 0; T < FillThreads; ++T)
    Fillers.emplace_back([&Hosts, &Stamps, T] {
      for (int Second = 0; Second < FillSeconds; ++Second) {
        THostLockGuard Lock(Hosts);
        for (int H = T; H < Hosts.GetCount(); H += FillThreads) {
          THost* Host = Hosts.GetHost(H);
          const bool Success = (Second + H) % 50 != 0;
          Host->AddPingResult(std::make_unique<TPingResult>(Stamps[Second], Success ? Second % 17 : -1, Success, 64));
          if (Second % 60 == 59) Host->MarkBucketsFlushed();
        }
      }
    });
  for (std::thread& T : Fillers) T.join();
}

// The main window with HostCount pinged hosts and full histories, shown and running.
class TRunningWindow {
 public:
  explicit TRunningWindow(int HostCount) {
    InsertLoopbackHosts(HostCount);
    FreeEngine();
    // The benchmark never asks the maker's site for a newer version.
    Settings().SetBoolean("AUTO_UPDATE", false);
    FApp = std::make_unique<TApplication>();
    FApp->Initialize(std::make_unique<TGtkBackend>());
    FWindow = CreateMainWindow(*FApp);
    FWindow.Form->ShowForm();
    PumpUntil(*FApp, [&] { return HostManager().GetThreadCount() == HostCount; }, 120000);
    PumpFor(*FApp, 2000);
    FillHistoriesUpToNow(HostManager());
    // The ticks bring the window's snapshots and rows up to date; every ping thread pings.
    PumpFor(*FApp, 10000);
  }
  ~TRunningWindow() {
    FWindow.Quit();
    PumpUntil(*FApp, [] { return fmMain == nullptr; }, 120000);
    FApp.reset();
    FreeEngine();
  }
  TRunningWindow(const TRunningWindow&) = delete;
  TRunningWindow& operator=(const TRunningWindow&) = delete;

  TApplication& App() { return *FApp; }
  TfmMain& Main() { return *fmMain; }

 private:
  TTempHome FHome;
  std::unique_ptr<TApplication> FApp;
  TMainWindow FWindow;
};

// Runs this benchmark again as "--child HostCount" and returns the numbers its last line of
// output holds (none when it failed).
inline std::vector<double> RunChild(int HostCount) {
  const std::string Out = RunCapture({"/proc/self/exe", "--child", std::to_string(HostCount)});
  std::vector<double> Numbers;
  const size_t LineStart = Out.rfind('\n', Out.size() >= 2 ? Out.size() - 2 : 0);
  std::istringstream Line(Out.substr(LineStart == std::string::npos ? 0 : LineStart + 1));
  for (double N; Line >> N;) Numbers.push_back(N);
  return Numbers;
}

// RunChild for one row of a table: its Count numbers, or none after printing that the program
// did not run at HostCount hosts.
inline std::vector<double> RunChildRow(int HostCount, size_t Count) {
  std::vector<double> Numbers = RunChild(HostCount);
  if (Numbers.size() == Count) return Numbers;
  std::printf("%8d the program did not run\n", HostCount);
  return {};
}

// The size of HostCount given to a child run, or -1 for the parent.
inline int ChildHostCount(int Argc, char** Argv) {
  return Argc == 3 && std::strcmp(Argv[1], "--child") == 0 ? std::atoi(Argv[2]) : -1;
}

// Resident bytes of this process, in all, in anonymous memory (what the process made, not the
// files it maps) and in the thread stacks (TThread's stacks are the
// process's only read-write anonymous mappings of exactly their size).
struct TResident {
  double Total = 0, Anonymous = 0, Stacks = 0;
};

inline TResident ResidentBytes(size_t StackSize) {
  TResident R;
  std::ifstream Maps("/proc/self/smaps");
  bool InStack = false;
  for (std::string Line; std::getline(Maps, Line);) {
    std::istringstream Fields(Line);
    std::string First;
    Fields >> First;
    if (!First.empty() && First.back() == ':') {
      double KiB = 0;
      Fields >> KiB;
      if (First == "Rss:") {
        R.Total += KiB * 1024;
        if (InStack) R.Stacks += KiB * 1024;
      } else if (First == "Anonymous:") {
        R.Anonymous += KiB * 1024;
      }
      continue;
    }
    // A mapping: "from-to perms offset device inode [path]".
    std::string Mode, Offset, Device, Inode, Path;
    Fields >> Mode >> Offset >> Device >> Inode >> Path;
    const size_t Dash = First.find('-');
    if (Dash == std::string::npos) continue;
    const unsigned long long From = std::strtoull(First.c_str(), nullptr, 16);
    const unsigned long long To = std::strtoull(First.c_str() + Dash + 1, nullptr, 16);
    InStack = To - From == StackSize && Mode.rfind("rw", 0) == 0 && Path.empty();
  }
  return R;
}

// Bytes the allocator has handed out and not taken back.
inline double HeapInUse() {
  const struct mallinfo2 Info = mallinfo2();
  return static_cast<double>(Info.uordblks + Info.hblkhd);
}

}  // namespace BenchWindow
