// Monitors N hosts on distinct 127.x addresses at the default ping interval (1,000 ms) for a
// given time through the host manager's ping threads, then runs fping on the same addresses for
// the same number of echoes per host, and compares CPU time per echo (getrusage of this process
// in the measured window, and of the fping child). fping runs just before and just after the
// ping threads and the ratio is taken against the mean of its two runs, so that a change in the
// machine's load during the run weighs on both sides alike. fping sends its echoes spread evenly over the
// interval as the ping threads do (-i interval / hosts, at most 1 ms), so both keep every host's
// one-second interval at the same packet rate. Prints samples expected vs received, hosts that
// missed an interval, peak memory, and the longest time another thread waited for the host lock
// while pinging started and stopped (target: at most 50 ms).
//
// The thread that measures those waits runs only while pinging starts and while it stops, never
// in the measured window; its own CPU time is taken out of the whole-run figure.
//
// Usage: bench_PingMonitor [hosts=1000] [seconds=30] [--no-fping]
// Needs ICMP datagram sockets (net.ipv4.ping_group_range) and many open files; bench/PingMonitor.sh
// runs it inside a fresh network namespace where only loopback exists.
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/Base.Thread.h"
#include "base/Base.DateTime.h"
#include "core/Core.HostManager.h"
#include "core/Core.Settings.h"
#include "core/Core.Storage.h"
#include "core/NetUtil.Linux.h"

extern char** environ;

namespace {

constexpr int INTERVAL_MS = 1000;

double CpuSeconds(const rusage& U) {
  return static_cast<double>(U.ru_utime.tv_sec + U.ru_stime.tv_sec) +
         static_cast<double>(U.ru_utime.tv_usec + U.ru_stime.tv_usec) / 1e6;
}

std::string HostAddress(int Index) {
  const uint32_t V = static_cast<uint32_t>(Index) + 1;  // 127.0.0.1, 127.0.0.2, ...
  return "127." + std::to_string((V >> 16) & 0xFF) + "." + std::to_string((V >> 8) & 0xFF) + "." +
         std::to_string(V & 0xFF);
}

struct TFpingRun {
  bool Ran = false;
  long Sent = 0, Received = 0;
  double Cpu = 0;
  long MaxRssKb = 0;
};

// The gap fping leaves between any two echoes, in ms as its -i option takes it: the interval
// spread over the hosts, at most 1 ms (fping's usual floor) and at least 10 us.
std::string FpingGap(size_t Hosts) {
  const double Gap = std::clamp(static_cast<double>(INTERVAL_MS) / static_cast<double>(std::max<size_t>(Hosts, 1)),
                                0.01, 1.0);
  char Text[32];
  std::snprintf(Text, sizeof(Text), "%.3g", Gap);
  return Text;
}

// Runs "fping -C Count -p 1000 -q -i Gap addresses..." (no shell) and reads its per-target summary
// ("127.0.0.1 : 0.05 0.04 - ..." on stderr: one field per probe, "-" for a loss).
TFpingRun RunFping(const std::vector<std::string>& Addresses, int Count) {
  TFpingRun Run;
  char OutName[] = "/tmp/pingmonitor-fping-XXXXXX";
  const int OutFd = mkstemp(OutName);
  if (OutFd < 0) return Run;
  std::vector<std::string> Args = {"fping", "-C", std::to_string(Count), "-p", std::to_string(INTERVAL_MS),
                                   "-t", std::to_string(INTERVAL_MS), "-i", FpingGap(Addresses.size()),
                                   "-r", "0", "-q"};
  Args.insert(Args.end(), Addresses.begin(), Addresses.end());
  std::vector<char*> Argv;
  for (std::string& A : Args) Argv.push_back(A.data());
  Argv.push_back(nullptr);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_adddup2(&Actions, OutFd, STDERR_FILENO);
  posix_spawn_file_actions_adddup2(&Actions, OutFd, STDOUT_FILENO);
  pid_t Child = 0;
  const int Rc = posix_spawnp(&Child, "fping", &Actions, nullptr, Argv.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  close(OutFd);
  if (Rc != 0) {
    std::fprintf(stderr, "cannot start fping: %s\n", std::strerror(Rc));
    unlink(OutName);
    return Run;
  }
  // Its peak memory is read from /proc before it is reaped: ru_maxrss of a child made by
  // posix_spawn starts from this process's peak (the two share memory until exec).
  // A zombie has no memory figures left, so they are sampled while it runs.
  const std::string StatusFile = "/proc/" + std::to_string(Child) + "/status";
  int Status = 0;
  rusage Usage{};
  while (wait4(Child, &Status, WNOHANG, &Usage) == 0) {
    if (FILE* F = std::fopen(StatusFile.c_str(), "r")) {
      char Line[256];
      while (std::fgets(Line, sizeof(Line), F))
        if (std::strncmp(Line, "VmHWM:", 6) == 0) Run.MaxRssKb = std::max(Run.MaxRssKb, std::atol(Line + 6));
      std::fclose(F);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  Run.Ran = true;
  Run.Cpu = CpuSeconds(Usage);
  if (FILE* F = std::fopen(OutName, "r")) {
    char Line[1 << 16];
    while (std::fgets(Line, sizeof(Line), F)) {
      const char* Colon = std::strstr(Line, " : ");
      if (Colon == nullptr) continue;
      for (char* Field = std::strtok(const_cast<char*>(Colon + 3), " \n"); Field; Field = std::strtok(nullptr, " \n")) {
        ++Run.Sent;
        if (std::strcmp(Field, "-") != 0) ++Run.Received;
      }
    }
    std::fclose(F);
  }
  unlink(OutName);
  return Run;
}

// Takes the host lock in a loop from its own thread, as a ping thread would, and records the
// longest wait, from its construction until Stop. It runs at a real-time priority when allowed,
// so that on a busy machine the wait measures the lock rather than the scheduler; it is meant
// for the start and the stop only, and keeps the CPU time it spent for the caller to subtract.
class TLockProber {
 public:
  explicit TLockProber(THostManager& Manager) : FThread([this, &Manager] { Run(Manager); }) {}
  ~TLockProber() { Stop(); }
  TLockProber(const TLockProber&) = delete;
  TLockProber& operator=(const TLockProber&) = delete;

  void Stop() {
    FStop.store(true);
    if (FThread.joinable()) FThread.join();
  }
  // Valid after Stop.
  double LongestWaitMs() const { return FLongestMs; }
  double CpuSeconds() const { return FCpuSeconds; }

 private:
  void Run(THostManager& Manager) {
    sched_param Param{};
    Param.sched_priority = 10;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &Param);
    while (!FStop.load()) {
      const auto T0 = std::chrono::steady_clock::now();
      Manager.Lock();
      const double Waited = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - T0).count();
      Manager.Unlock();
      FLongestMs = std::max(FLongestMs, Waited);
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    timespec Used{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Used);
    FCpuSeconds = static_cast<double>(Used.tv_sec) + static_cast<double>(Used.tv_nsec) / 1e9;
  }

  std::atomic<bool> FStop{false};
  double FLongestMs = 0;    // written by the prober thread only, read after the join
  double FCpuSeconds = 0;   // likewise
  std::thread FThread;      // last: starts once the fields above exist
};

}  // namespace

int main(int Argc, char** Argv) {
  int HostCount = 1000, Seconds = 30;
  bool WithFping = true;
  std::vector<int> Numbers;
  for (int I = 1; I < Argc; ++I) {
    if (std::strcmp(Argv[I], "--no-fping") == 0)
      WithFping = false;
    else
      Numbers.push_back(std::atoi(Argv[I]));
  }
  if (Numbers.size() > 0 && Numbers[0] > 0) HostCount = std::min(Numbers[0], 65000);
  if (Numbers.size() > 1 && Numbers[1] > 0) Seconds = Numbers[1];

  MarkMainThread();
  RaiseOpenFilesLimit();
  const int Probe = socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
  if (Probe < 0) {
    std::fprintf(stderr, "%s\nrun bench/PingMonitor.sh (a network namespace with the range opened)\n",
                 ICMP_SOCKET_DENIED_TEXT);
    return 1;
  }
  close(Probe);

  // A private data folder: a fresh database with default settings (interval and time-out 1,000 ms).
  char Home[] = "/tmp/pingmonitor-XXXXXX";
  if (mkdtemp(Home) == nullptr) return 1;
  setenv("HOME", Home, 1);
  setenv("XDG_CONFIG_HOME", (std::string(Home) + "/config").c_str(), 1);

  // Every host in one transaction: a write per host would take minutes at 10,000 hosts.
  std::vector<std::string> Addresses;
  std::vector<TNewHost> NewHosts;
  for (int I = 0; I < HostCount; ++I) {
    Addresses.push_back(HostAddress(I));
    NewHosts.push_back({Addresses.back(), "", {}});
  }
  const int FpingCount = Seconds * 1000 / INTERVAL_MS;
  TFpingRun FpingBefore;
  if (WithFping) FpingBefore = RunFping(Addresses, FpingCount);
  THostManager& Manager = HostManager();
  const auto SetupBegin = std::chrono::steady_clock::now();
  Manager.AddHosts(NewHosts);
  const double SetupMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - SetupBegin).count();
  std::vector<int32_t> Ids;
  for (int32_t I = 0; I < Manager.GetCount(); ++I) Ids.push_back(Manager.GetHost(I)->Id);
  Settings();  // loaded before the clock starts

  // Whole run: thread start-up, the measured window and the stop. The window starts after a
  // warm-up of two intervals, once every thread has made its first passes.
  constexpr int WARMUP_MS = 2 * INTERVAL_MS;
  rusage RunStart{}, WindowStart{}, WindowEnd{}, RunEnd{};
  getrusage(RUSAGE_SELF, &RunStart);
  const auto Start = std::chrono::steady_clock::now();

  TLockProber StartProber(Manager);
  const auto StartBegin = std::chrono::steady_clock::now();
  Manager.StartPinging();
  const double StartMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - StartBegin).count();
  StartProber.Stop();
  // The warm-up counts from the moment every thread has been started.
  const auto Started = std::chrono::steady_clock::now();
  std::this_thread::sleep_until(Started + std::chrono::milliseconds(WARMUP_MS));
  getrusage(RUSAGE_SELF, &WindowStart);
  const TDateTime WindowFrom = Now();
  std::this_thread::sleep_until(Started + std::chrono::milliseconds(WARMUP_MS) + std::chrono::seconds(Seconds));
  getrusage(RUSAGE_SELF, &WindowEnd);
  const TDateTime WindowTo = Now();
  TLockProber StopProber(Manager);
  const auto StopBegin = std::chrono::steady_clock::now();
  Manager.StopPinging();
  const double StopMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - StopBegin).count();
  StopProber.Stop();
  getrusage(RUSAGE_SELF, &RunEnd);
  const double Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();

  // A missed interval: two samples of a host further apart than 1.5 intervals.
  long Received = 0, Succeeded = 0, InWindow = 0, MissedIntervals = 0;
  double WorstGapMs = 0;
  {
    THostLockGuard Lock(Manager);
    for (int32_t Id : Ids) {
      const THost* Host = Manager.FindById(Id);
      const int32_t Count = Host->GetResultCount();
      Received += Count;
      long HostInWindow = 0;
      for (int32_t I = 0; I < Count; ++I) {
        const TPingResult R = Host->GetResult(I);
        Succeeded += R.Success ? 1 : 0;
        if (R.Timestamp >= WindowFrom && R.Timestamp < WindowTo) ++HostInWindow;
        if (I == 0) continue;
        const double GapMs = (R.Timestamp - Host->GetResult(I - 1).Timestamp) * 86400000.0;
        WorstGapMs = std::max(WorstGapMs, GapMs);
        if (GapMs > 1.5 * INTERVAL_MS) ++MissedIntervals;
      }
      InWindow += HostInWindow;
    }
  }
  const long Expected = static_cast<long>(HostCount) * Seconds * 1000 / INTERVAL_MS;
  const double WindowCpu = CpuSeconds(WindowEnd) - CpuSeconds(WindowStart);
  // Without the probers' own CPU: they are the benchmark, not the monitor.
  const double RunCpu = CpuSeconds(RunEnd) - CpuSeconds(RunStart) - StartProber.CpuSeconds() - StopProber.CpuSeconds();
  const double OurPerEcho = InWindow > 0 ? WindowCpu / static_cast<double>(InWindow) : 0;
  std::printf("hostwatch ping threads: %d hosts (added in %.0f ms), interval %d ms, window %d s after a %d ms "
              "warm-up\n", HostCount, SetupMs, INTERVAL_MS, Seconds, WARMUP_MS);
  std::printf("  samples in the window: expected %ld, received %ld\n", Expected, InWindow);
  std::printf("  whole run %.1f s: %ld samples, %ld replies; missed intervals (gap > 1.5 intervals): %ld; "
              "largest gap: %.0f ms\n", Wall, Received, Succeeded, MissedIntervals, WorstGapMs);
  std::printf("  CPU in the window %.3f s = %.2f us per echo; whole run with start and stop (without the lock "
              "probers' %.3f s) %.3f s = %.2f us per echo\n",
              WindowCpu, OurPerEcho * 1e6, StartProber.CpuSeconds() + StopProber.CpuSeconds(), RunCpu,
              Received > 0 ? RunCpu / static_cast<double>(Received) * 1e6 : 0);
  std::printf("  peak memory (ru_maxrss) %ld MiB\n", RunEnd.ru_maxrss / 1024);
  std::printf("  starting took %.0f ms, longest wait for the host lock meanwhile %.2f ms; stopping took %.0f ms, "
              "longest wait %.2f ms (target: at most 50 ms)\n",
              StartMs, StartProber.LongestWaitMs(), StopMs, StopProber.LongestWaitMs());
  FreeHostManager();
  FreeSettings();
  FreeDB();
  std::filesystem::remove_all(Home);

  if (!WithFping) return 0;
  const TFpingRun FpingAfter = RunFping(Addresses, FpingCount);
  double FpingPerEchoSum = 0;
  const TFpingRun* const Runs[] = {&FpingBefore, &FpingAfter};
  for (const TFpingRun* Fping : Runs) {
    if (!Fping->Ran || Fping->Sent == 0) {
      std::printf("fping: not run or no output\n");
      return 1;
    }
    const double PerEcho = Fping->Cpu / static_cast<double>(Fping->Sent);
    FpingPerEchoSum += PerEcho;
    std::printf("fping -C %d -p %d -i %s (reference, same addresses, %s): sent %ld, received %ld\n", FpingCount,
                INTERVAL_MS, FpingGap(Addresses.size()).c_str(), Fping == &FpingBefore ? "before" : "after",
                Fping->Sent, Fping->Received);
    std::printf("  CPU %.3f s = %.2f us per echo; peak memory %ld KiB\n", Fping->Cpu, PerEcho * 1e6,
                Fping->MaxRssKb);
  }
  const double FpingPerEcho = FpingPerEchoSum / 2;
  std::printf("CPU per echo, hostwatch (window) / fping (mean of both runs): %.2fx (target: at most 1.5x at 1,000 "
              "hosts, 2x at 10,000)\n", FpingPerEcho > 0 ? OurPerEcho / FpingPerEcho : 0.0);
  return 0;
}
