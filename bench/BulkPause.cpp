// Pausing and resuming every host at 1,000 and 10,000 hosts, each with its ping thread running
// (loopback addresses 127.7.x.y only; run it inside a network namespace as bench/PingMonitor.sh
// does, or the echoes simply fail): what the window's loop spends on the command, against the
// same pause made one host at a time as commands made it before batches (the reference, measured
// in the same rounds), with one refresh of the snapshot list as the refresh tick makes it beside
// them for scale.
//   pause (loop): the flags changed and the threads taken out of the table under the host lock,
//     as the window runs it before handing the batch to its worker;
//   pause (worker): the batch's Finish on the worker: the threads woken a group at a time and
//     awaited, the flags written in one transaction;
//   one by one: the same pause as one StopHostThread per host under the host lock (wake, release
//     the lock, wait), as a command did before batches: the loop waited for all of it;
//   resume (loop): the flags changed and the threads queued for the loop's thread starter, and
//     the longest of the starter's batches that follow (one loop turn each).
// Target: pause (loop) and resume (loop) each at most 0.05x the one-by-one pause at every size
// (the loop's share of the command; the rest runs on the worker or in later loop turns).
//
// Usage: bench_BulkPause [host counts...]   (default 1000 10000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchHosts.h"
#include "core/Core.HostManager.h"
#include "core/Core.Settings.h"
#include "core/Core.Storage.h"
#include "core/Core.TagManager.h"
#include "tests/support/TempHome.h"

using namespace BenchHosts;

namespace {

constexpr int Rounds = 3;

struct TResult {
  double Refresh = 0, PauseLoop = 0, PauseWorker = 0, OneByOne = 0, ResumeLoop = 0, LongestStart = 0;
};

// Count loopback hosts, pinged every second.
void LoadLoopbackHosts(int Count) {
  THostwatchDB& Db = DB();
  {
    TDBLockGuard Lock(Db);
    Db.BeginTrans();
    for (int I = 0; I < Count; ++I)
      Db.ExecSQL("INSERT INTO HOST (ADDRESS, SORT_ORDER) VALUES ('127.7." + std::to_string(I / 250) + "." +
                 std::to_string(I % 250 + 1) + "', " + std::to_string(I) + ")");
    Db.CommitTrans();
  }
  Settings().SetInteger("PING_INTERVAL", 1000);
  TagManager().LoadFromDB();
  HostManager().LoadFromDB();
}

TIntegerList AllIds(THostManager& M) {
  THostLockGuard Guard(M);
  TIntegerList Ids;
  for (int32_t I = 0; I < M.GetCount(); ++I) Ids.push_back(M.GetHost(I)->Id);
  return Ids;
}

// Resumes every host with the loop's thread starter, as the window does; returns the loop's
// share: the command and the longest batch of thread starts.
std::pair<double, double> ResumeAll(THostManager& M, const TIntegerList& Ids) {
  bool Told = false;
  M.SetThreadStartObserver([&Told] { Told = true; });
  const auto T0 = TClock::now();
  THostBatch Batch = M.PrepareSetHostsPaused(Ids, false);
  const double Loop = MsSince(T0);
  Batch.Finish();
  double Longest = 0;
  for (;;) {
    const auto B0 = TClock::now();
    const bool More = M.StartMoreThreads();
    Longest = std::max(Longest, MsSince(B0));
    if (!More) break;
  }
  M.SetThreadStartObserver(nullptr);
  if (!Told || M.GetThreadCount() != static_cast<int32_t>(Ids.size())) {
    std::fprintf(stderr, "the resume did not start every thread\n");
    std::abort();
  }
  return {Loop, Longest};
}

TResult Measure(int Count) {
  TTempHome Home;
  LoadLoopbackHosts(Count);
  THostManager& M = HostManager();
  M.StartPinging();
  const TIntegerList Ids = AllIds(M);
  THostSnapshotList Snapshots;
  M.RefreshSnapshot(Snapshots);
  std::vector<double> Refresh, PauseLoop, PauseWorker, OneByOne, ResumeLoop, LongestStart;
  for (int Round = 0; Round < Rounds; ++Round) {
    // Let the threads settle into their interval, as a running program's have.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    {
      const auto T0 = TClock::now();
      M.RefreshSnapshot(Snapshots);
      Refresh.push_back(MsSince(T0));
    }
    {
      const auto T0 = TClock::now();
      THostBatch Batch = M.PrepareSetHostsPaused(Ids, true);
      PauseLoop.push_back(MsSince(T0));
      const auto T1 = TClock::now();
      Batch.Finish();
      PauseWorker.push_back(MsSince(T1));
    }
    auto [Loop, Longest] = ResumeAll(M, Ids);
    ResumeLoop.push_back(Loop);
    LongestStart.push_back(Longest);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    {
      // The same pause one host at a time; the flags are stored by the batch below, untimed.
      const auto T0 = TClock::now();
      {
        THostLockGuard Guard(M);
        for (int32_t Id : Ids) {
          if (THost* Host = M.FindById(Id)) Host->Paused = true;
          M.StopHostThread(Id);
        }
      }
      OneByOne.push_back(MsSince(T0));
      {
        THostLockGuard Guard(M);
        for (int32_t Id : Ids) M.FindById(Id)->Paused = false;
      }
      M.SetHostsPaused(Ids, true);
    }
    ResumeAll(M, Ids);
  }
  M.StopPinging();
  FreeEngine();
  return TResult{Median(Refresh), Median(PauseLoop), Median(PauseWorker), Median(OneByOne), Median(ResumeLoop),
                 Median(LongestStart)};
}

}  // namespace

int main(int Argc, char** Argv) {
  const std::vector<int> Sizes = HostCounts(Argc, Argv, {1000, 10000});
  std::printf("pause and resume of every host, each pinged by its own thread, beside the reference: the same "
              "pause one host at a time (one by one); one refresh of the snapshot list for scale; medians of %d "
              "rounds, ms\n",
              Rounds);
  std::printf("%8s %10s %12s %14s %12s %12s %14s %12s %12s\n", "hosts", "refresh", "pause(loop)", "pause(worker)",
              "one by one", "resume(loop)", "longest start", "pause/ref", "resume/ref");
  bool Met = true;
  for (int N : Sizes) {
    const TResult R = Measure(N);
    const double PauseRatio = R.PauseLoop / R.OneByOne, ResumeRatio = R.ResumeLoop / R.OneByOne;
    std::printf("%8d %10.3f %12.3f %14.3f %12.3f %12.3f %14.3f %12.3f %12.3f\n", N, R.Refresh, R.PauseLoop,
                R.PauseWorker, R.OneByOne, R.ResumeLoop, R.LongestStart, PauseRatio, ResumeRatio);
    std::fflush(stdout);
    Met = Met && PauseRatio <= 0.05 && ResumeRatio <= 0.05;
  }
  std::printf("target: pause (loop) and resume (loop) each <= 0.05x the one-by-one pause at every size: %s\n",
              Met ? "met" : "NOT met");
  return 0;
}
