// The refresh tick's snapshot of 1,000, 5,000 and 10,000 hosts that each hold 3,600 results:
//  - steady state: one new result per host since the last tick, the kept list brought up to date
//    (RefreshSnapshot), beside a memcpy of every host's full history (3,600 latencies of 4 bytes
//    and time stamps of 8 bytes per host) measured in the same run;
//  - the longest time another thread waited for the host lock during those ticks (a thread that
//    takes and releases the lock in a loop, as ping threads do);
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
#include "core/Core.HostManager.h"
#include "core/Core.Settings.h"
#include "core/Core.Storage.h"
#include "core/Core.TagManager.h"
#include "tests/support/TempHome.h"

namespace {

using TClock = std::chrono::steady_clock;
constexpr int ResultsPerHost = 3600;
constexpr int Ticks = 15;

double MsSince(TClock::time_point Start) {
  return std::chrono::duration<double, std::milli>(TClock::now() - Start).count();
}

bool RunRealTime() {
  sched_param Param{};
  Param.sched_priority = 10;
  return pthread_setschedparam(pthread_self(), SCHED_FIFO, &Param) == 0;
}

double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  return Values[Values.size() / 2];
}

void FillHosts(int HostCount, TDateTime Start) {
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

// One new result for every host, as a second of pinging brings.
void AddOneResultEach(THostManager& Hosts, TDateTime When) {
  THostLockGuard Lock(Hosts);
  for (int H = 0; H < Hosts.GetCount(); ++H)
    Hosts.GetHost(H)->AddPingResult(std::make_unique<TPingResult>(When, 12, true, 64));
}

double MemcpyMs(size_t Bytes) {
  std::vector<char> Source(Bytes, 1);
  std::vector<char> Target(Bytes, 0);
  std::vector<double> Times;
  for (int I = 0; I < 7; ++I) {
    const auto T0 = TClock::now();
    std::memcpy(Target.data(), Source.data(), Bytes);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    Times.push_back(MsSince(T0));
    if (Target[Bytes / 2] != 1) std::abort();
  }
  return Median(Times);
}

struct TResult {
  int Hosts = 0;
  double Memcpy = 0, Tick = 0, LongestWait = 0, FromScratch = 0;
};

TResult Measure(int HostCount) {
  TTempHome Home;  // a private database for the hosts
  TResult R;
  R.Hosts = HostCount;
  TDateTime Clock = Now() - OneHour;
  FillHosts(HostCount, Clock);
  Clock += (ResultsPerHost + 100) * OneSecond;
  THostManager& Hosts = HostManager();
  const size_t Bytes = size_t(HostCount) * ResultsPerHost * (sizeof(int32_t) + sizeof(TDateTime));
  R.Memcpy = MemcpyMs(Bytes);

  THostSnapshotList Kept;
  Hosts.RefreshSnapshot(Kept);  // the first tick copies everything

  // Another thread takes the host lock in a loop and records its longest wait.
  std::atomic<bool> Stop{false}, Measuring{false};
  std::atomic<double> LongestWait{0};
  std::thread Prober([&] {
    RunRealTime();
    while (!Stop.load()) {
      const auto T0 = TClock::now();
      Hosts.Lock();
      const double Waited = MsSince(T0);
      Hosts.Unlock();
      if (Measuring.load() && Waited > LongestWait.load()) LongestWait.store(Waited);
      std::this_thread::yield();
    }
  });
  std::vector<double> TickTimes;
  for (int Tick = 0; Tick < Ticks; ++Tick) {
    Clock += OneSecond;
    AddOneResultEach(Hosts, Clock);
    Measuring = true;
    const auto T0 = TClock::now();
    Hosts.RefreshSnapshot(Kept);
    TickTimes.push_back(MsSince(T0));
    Measuring = false;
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
  FreeHostManager();
  FreeTagManager();
  FreeSettings();
  FreeDB();
  return R;
}

}  // namespace

int main(int Argc, char** Argv) {
  std::vector<int> Sizes;
  for (int I = 1; I < Argc; ++I)
    if (const int N = std::atoi(Argv[I]); N > 0) Sizes.push_back(N);
  if (Sizes.empty()) Sizes = {1000, 5000, 10000};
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
