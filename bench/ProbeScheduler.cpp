// The probe scheduler under load: N hosts (1,000 by default), each with one HTTP probe at a
// 1-second interval, against a local nginx (started here on a free loopback port with a
// temporary configuration) for a measured window (30 s by default, after a 2-second warm-up).
// Prints the probes expected, due (collected) and completed in the window, hosts that missed an
// interval, and the CPU time of this process per completed probe beside ApacheBench's CPU time
// per request for the same number of requests on the same nginx, measured in the same run.
// Target: no probe missed.
//
// Usage: bench_ProbeScheduler [hosts=1000] [seconds=30]
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchNginx.h"
#include "base/Base.Thread.h"
#include "core/Core.CheckScheduler.h"
#include "core/Core.Host.h"
#include "core/Core.HostManager.h"
#include "core/Core.Settings.h"
#include "core/Core.Storage.h"
#include "core/NetUtil.Linux.h"

namespace {

constexpr int WARMUP_MS = 2000;

double CpuSeconds(const rusage& U) {
  return static_cast<double>(U.ru_utime.tv_sec + U.ru_stime.tv_sec) +
         static_cast<double>(U.ru_utime.tv_usec + U.ru_stime.tv_usec) / 1e6;
}

// The host manager's scheduler, counting what it collects and applies while Counting is set.
class TCountingScheduler : public TCheckSchedulerThread {
 public:
  TCountingScheduler(THostManager& Manager, int32_t MaxHostId)
      : TCheckSchedulerThread(Manager), FRunsPerHost(static_cast<size_t>(MaxHostId) + 1, 0) {}
  ~TCountingScheduler() override { TerminateAndWait(); }

  void SetCounting(bool On) {
    std::lock_guard<std::mutex> Guard(FLock);
    FCounting = On;
  }
  struct TCounts {
    long Due = 0, Completed = 0, Ok = 0;
    std::vector<int> RunsPerHost;
    std::string FirstFailure;
  };
  TCounts Counts() {
    std::lock_guard<std::mutex> Guard(FLock);
    return TCounts{FDue, FCompleted, FOk, FRunsPerHost, FFirstFailure};
  }

 protected:
  void CollectDueChecks(uint64_t Now, const TCheckKeySet& InFlight, std::vector<TCheckJob>& Jobs,
                        int32_t& WaitMs) override {
    const size_t Before = Jobs.size();
    TCheckSchedulerThread::CollectDueChecks(Now, InFlight, Jobs, WaitMs);
    std::lock_guard<std::mutex> Guard(FLock);
    if (!FCounting) return;
    FDue += static_cast<long>(Jobs.size() - Before);
    for (size_t I = Before; I < Jobs.size(); ++I) ++FRunsPerHost[static_cast<size_t>(Jobs[I].HostId)];
  }

  void ApplyCheckResults(const std::vector<TCheckProbeResult>& Results) override {
    TCheckSchedulerThread::ApplyCheckResults(Results);
    std::lock_guard<std::mutex> Guard(FLock);
    if (!FCounting) return;
    FCompleted += static_cast<long>(Results.size());
    for (const TCheckProbeResult& R : Results) {
      if (R.Outcome == TCheckOutcome::coOk) {
        ++FOk;
      } else if (FFirstFailure.empty()) {
        FFirstFailure = "outcome " + std::to_string(static_cast<int>(R.Outcome)) + ", value " + std::to_string(R.Value);
      }
    }
  }

 private:
  std::mutex FLock;
  bool FCounting = false;
  long FDue = 0, FCompleted = 0, FOk = 0;
  std::vector<int> FRunsPerHost;
  std::string FFirstFailure;
};

// ApacheBench's CPU seconds for Requests GETs of Url (Concurrency in flight), and its rate.
double RunAbCpu(const std::string& Url, int Requests, int Concurrency, double& Rate) {
  rusage Before{}, After{};
  getrusage(RUSAGE_CHILDREN, &Before);
  const std::string Command = "ab -q -n " + std::to_string(Requests) + " -c " + std::to_string(Concurrency) + " " +
                              Url + " 2>/dev/null";
  Rate = 0;
  FILE* Pipe = popen(Command.c_str(), "r");
  if (!Pipe) return 0;
  char Line[512];
  while (fgets(Line, sizeof Line, Pipe))
    if (std::strncmp(Line, "Requests per second:", 20) == 0) Rate = std::strtod(Line + 20, nullptr);
  pclose(Pipe);
  getrusage(RUSAGE_CHILDREN, &After);
  return CpuSeconds(After) - CpuSeconds(Before);
}

}  // namespace

int main(int Argc, char** Argv) {
  int HostCount = 1000;
  int Seconds = 30;
  if (Argc > 1 && std::atoi(Argv[1]) > 0) HostCount = std::min(std::atoi(Argv[1]), 20000);
  if (Argc > 2 && std::atoi(Argv[2]) > 0) Seconds = std::atoi(Argv[2]);
  signal(SIGPIPE, SIG_IGN);
  MarkMainThread();
  RaiseOpenFilesLimit();

  hwbench::TNginx Nginx;
  if (!Nginx.Start()) {
    std::fprintf(stderr, "could not start nginx\n");
    return 1;
  }
  // A private data folder: a fresh database for the hosts.
  char Home[] = "/tmp/probescheduler-XXXXXX";
  if (mkdtemp(Home) == nullptr) return 1;
  setenv("HOME", Home, 1);
  setenv("XDG_CONFIG_HOME", (std::string(Home) + "/config").c_str(), 1);

  THostManager& Manager = HostManager();
  std::vector<int32_t> Ids;
  for (int I = 0; I < HostCount; ++I) Ids.push_back(Manager.Add("127.0.0.1", "")->Id);
  const int32_t MaxId = *std::max_element(Ids.begin(), Ids.end());
  {
    // The scheduler runs alone: no ping threads, so each host is marked resolved by hand.
    THostLockGuard Lock(Manager);
    for (int32_t Id : Ids) {
      THost* Host = Manager.FindById(Id);
      Host->ResolvedAddress = "127.0.0.1";
      Host->Checks.Interval = 1;
      THostCheck* Check = Host->Checks.AddNew(TCheckKind::ckHttp);
      Check->Port = Nginx.Port();
      Check->Path = "/index.html";
      Check->ExpectedText = "benchmark";
    }
  }

  TCountingScheduler Scheduler(Manager, MaxId);
  Scheduler.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(WARMUP_MS));
  rusage Start{}, End{};
  Scheduler.SetCounting(true);
  getrusage(RUSAGE_SELF, &Start);
  const auto Begin = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(Seconds));
  getrusage(RUSAGE_SELF, &End);
  const double Window = std::chrono::duration<double>(std::chrono::steady_clock::now() - Begin).count();
  Scheduler.SetCounting(false);
  const TCountingScheduler::TCounts Counts = Scheduler.Counts();
  Scheduler.Terminate();
  Scheduler.WaitFor();

  // A host missed an interval when it ran fewer times than the whole seconds of the window,
  // less one for the window's edges.
  int MissedHosts = 0;
  int FewestRuns = Seconds * 10;
  for (int32_t Id : Ids) {
    const int Runs = Counts.RunsPerHost[static_cast<size_t>(Id)];
    FewestRuns = std::min(FewestRuns, Runs);
    if (Runs < static_cast<int>(Window) - 1) ++MissedHosts;
  }
  const long Expected = static_cast<long>(HostCount) * static_cast<long>(Window);
  const double Cpu = CpuSeconds(End) - CpuSeconds(Start);
  const double CpuPerProbeUs = Counts.Completed > 0 ? Cpu / static_cast<double>(Counts.Completed) * 1e6 : 0;

  const std::string Url = "http://127.0.0.1:" + std::to_string(Nginx.Port()) + "/index.html";
  const int AbRequests = static_cast<int>(std::max<long>(Counts.Completed, 1000));
  double AbRate = 0;
  const double AbCpu = RunAbCpu(Url, AbRequests, 100, AbRate);
  const double AbCpuPerRequestUs = AbCpu / AbRequests * 1e6;

  std::printf("ProbeScheduler: %d hosts, one HTTP probe each every 1 s, local nginx, %.1f s window\n", HostCount,
              Window);
  std::printf("  probes expected (hosts x seconds): %ld\n", Expected);
  std::printf("  probes due (collected):            %ld\n", Counts.Due);
  std::printf("  probes completed:                  %ld (%ld OK)\n", Counts.Completed, Counts.Ok);
  std::printf("  hosts that missed an interval:     %d (fewest runs of one host: %d)\n", MissedHosts, FewestRuns);
  if (!Counts.FirstFailure.empty()) std::printf("  first failure: %s\n", Counts.FirstFailure.c_str());
  std::printf("  CPU per probe (this process):      %.1f us (%.2f s in total)\n", CpuPerProbeUs, Cpu);
  std::printf("  CPU per request (ab -n %d -c 100): %.1f us (%.0f requests/s)\n", AbRequests, AbCpuPerRequestUs,
              AbRate);
  std::printf("  ratio scheduler/ab CPU per request: %.2fx\n",
              AbCpuPerRequestUs > 0 ? CpuPerProbeUs / AbCpuPerRequestUs : 0.0);
  std::printf("  target: none missed -> %s\n",
              MissedHosts == 0 && Counts.Completed >= Counts.Due - HostCount && Counts.Ok == Counts.Completed
                  ? "met"
                  : "NOT met");
  FreeHostManager();
  FreeSettings();
  FreeDB();
  std::system(("rm -rf '" + std::string(Home) + "'").c_str());
  return 0;
}
