// THostManager's monitoring threads and the hand-over of their results: one ping thread per
// enabled, non-paused host, and the probe scheduler's collection of due probes and outcomes.
#include <cassert>
#include <algorithm>
#include <climits>
#include <string>
#include <vector>
#include <utility>

#include "core/Common.Thread.h"
#include "core/Core.HostManager.h"
#include "core/Core.PingWorker.h"

namespace {

// Ping threads made per batch: creating one costs tens of microseconds, a batch a few
// milliseconds, short enough for the host lock and for a frame of the window.
constexpr size_t THREAD_BATCH = 64;

}  // namespace

void THostManager::StartPinging() {
  StartPingingInSteps();
  while (StartMoreThreads()) {
  }
}

void THostManager::StartPingingInSteps() {
  assert(!HoldsHostLock() && "threads are started without the host lock");
  std::vector<std::pair<int32_t, std::string>> Wanted;
  {
    TLockGuard Guard(FHostLock);
    if (FPinging) return;
    FPinging = true;
    FMonitoring.store(true, std::memory_order_release);
    Wanted.reserve(FHosts.size());
    for (const auto& Host : FHosts)
      if (Host->Enabled && !Host->Paused) Wanted.emplace_back(Host->Id, Host->Address);
    FSchedulerRevived = false;
    FSchedulerFailure.clear();
    StartScheduler();
  }
  FPendingStarts = std::move(Wanted);
  FPendingNext = 0;
}

bool THostManager::StartMoreThreads() {
  if (FPendingNext >= FPendingStarts.size()) return false;
  const size_t First = FPendingNext;
  FPendingNext = std::min(First + THREAD_BATCH, FPendingStarts.size());
  if (!StartThreadBatch(FPendingStarts, First, FPendingNext) || FPendingNext >= FPendingStarts.size()) {
    FPendingStarts.clear();
    FPendingNext = 0;
    return false;
  }
  return true;
}

void THostManager::StartThreadsInBatches(const std::vector<std::pair<int32_t, std::string>>& Wanted) {
  if (Wanted.empty()) return;
  if (FOnThreadsPending) {
    // Joins the queue of a start in steps. A host queued twice, or paused or removed before
    // its turn, gets no second thread: each batch checks what the host still wants.
    FPendingStarts.erase(FPendingStarts.begin(), FPendingStarts.begin() + static_cast<std::ptrdiff_t>(FPendingNext));
    FPendingNext = 0;
    FPendingStarts.insert(FPendingStarts.end(), Wanted.begin(), Wanted.end());
    FOnThreadsPending();
    return;
  }
  for (size_t First = 0; First < Wanted.size(); First += THREAD_BATCH)
    if (!StartThreadBatch(Wanted, First, std::min(First + THREAD_BATCH, Wanted.size()))) return;
}

bool THostManager::StartThreadBatch(const std::vector<std::pair<int32_t, std::string>>& Wanted, size_t First,
                                    size_t Last) {
  assert(!HoldsHostLock() && "threads are made without the host lock");
  // Made outside the lock; entered in the table under it, when the host still wants one (it may
  // have been removed, paused or given a thread meanwhile).
  std::vector<std::unique_ptr<THostPingThread>> Made;
  Made.reserve(Last - First);
  for (size_t I = First; I < Last; ++I)
    Made.push_back(std::make_unique<THostPingThread>(Wanted[I].first, Wanted[I].second, *this));
  std::vector<THostPingThread*> Batch;
  size_t Running = 0;
  {
    TLockGuard Guard(FHostLock);
    if (!FPinging) return false;
    for (auto& Thread : Made) {
      const int32_t Id = Thread->GetHostId();
      const THost* Host = FindById(Id);
      if (Host == nullptr || !Host->Enabled || Host->Paused || FThreads.count(Id) != 0) continue;
      Batch.push_back(Thread.get());
      FThreads.emplace(Id, std::move(Thread));
    }
    Running = FThreads.size();
  }
  // Every ping thread sleeps most of its interval: without room for them all in the kernel's
  // table of sleepers, each wake-up of the host lock would walk hundreds of them.
  ReserveSleeperSlots(Running);
  // Started outside the lock, once in the table: only the main thread (this one) changes the
  // table, so none of them can be stopped or freed before it runs.
  for (THostPingThread* Thread : Batch) Thread->Start();
  return true;
}

void THostManager::StopPinging() {
  std::map<int32_t, std::unique_ptr<THostPingThread>> Stopping;
  std::unique_ptr<TWaitableThread> Scheduler;
  {
    TLockGuard Guard(FHostLock);
    if (!FPinging) return;
    FPinging = false;
    Stopping.swap(FThreads);
    FPendingStarts.clear();
    FPendingNext = 0;
    Scheduler = std::move(FScheduler);
  }
  assert(!FHostLock.HeldByCurrentThread() && "threads are awaited outside the host lock");
  // Every thread is signalled before any is awaited: stopping takes as long as the slowest. A
  // thread out of the table hands its last result to the host as usual (or finds it gone).
  if (Scheduler) Scheduler->Terminate();
  for (auto& Entry : Stopping) WakeStoppedThread(*Entry.second);
  if (Scheduler) {
    Scheduler->WaitFor();
    Scheduler.reset();
  }
  for (auto& Entry : Stopping) {
    Entry.second->WaitFor();
    Entry.second.reset();
  }
  // Every thread has ended: hosts may be used without the lock again, unless pinging restarted
  // meanwhile (a callback served by WaitFor).
  TLockGuard Guard(FHostLock);
  if (!FPinging) FMonitoring.store(false, std::memory_order_release);
}

void THostManager::StartHostThread(const THost& Host) {
  assert(FHostLock.HeldByCurrentThread() && "StartHostThread needs the host lock");
  if (FThreads.count(Host.Id) != 0) return;
  auto Thread = std::make_unique<THostPingThread>(Host.Id, Host.Address, *this);
  THostPingThread& Started = *Thread;
  FThreads.emplace(Host.Id, std::move(Thread));
  // Started after it is in the table: it cannot be missed by a stop, and it blocks on the host
  // lock (held here) before it reads anything.
  Started.Start();
}

std::unique_ptr<THostPingThread> THostManager::DetachHostThread(int32_t HostId) {
  assert(FHostLock.HeldByCurrentThread() && "the thread table is changed under the host lock");
  auto It = FThreads.find(HostId);
  if (It == FThreads.end()) return nullptr;
  std::unique_ptr<THostPingThread> Thread = std::move(It->second);
  FThreads.erase(It);
  // Only the flag, under the lock: the thread ends at its next pass even unwoken. Waking it is a
  // system call each, made after the lock is released (WakeStoppedThread).
  Thread->Terminate();
  return Thread;
}

void THostManager::WakeStoppedThread(THostPingThread& Thread) const {
  assert(!HoldsHostLock() && "stopped threads are woken without the host lock");
  if (FOnThreadWake) FOnThreadWake(Thread.GetHostId());
  Thread.SignalStop();
}

void THostManager::StopHostThread(int32_t HostId) {
  assert(FHostLock.HeldByCurrentThread() && "StopHostThread needs the host lock");
  std::unique_ptr<THostPingThread> Thread = DetachHostThread(HostId);
  if (!Thread) return;
  // The thread needs the host lock to finish its pass. The caller may hold it more than once
  // (a guard inside a Lock/Unlock pair): release every level, or the wait never ends.
  const int Depth = FHostLock.ReleaseAll();
  struct TRestore {
    TCriticalSection& Lock;
    int Depth;
    ~TRestore() { Lock.RestoreDepth(Depth); }
  } Restore{FHostLock, Depth};
  WakeStoppedThread(*Thread);
  Thread->WaitFor();
  Thread.reset();
}

void THostManager::UpdateHostResult(int32_t HostId, std::unique_ptr<TPingResult> Result) {
  TLockGuard Guard(FHostLock);
  if (THost* Host = FindById(HostId)) Host->AddPingResult(std::move(Result));
}

void THostManager::CollectDueChecks(uint64_t Now, const TCheckKeySet& InFlight, std::vector<TCheckJob>& Jobs,
                                    int32_t& WaitMs) {
  constexpr uint64_t UNRESOLVED_RETRY_MS = 1000;
  WaitMs = INT32_MAX;
  TLockGuard Guard(FHostLock);
  for (const auto& Host : FHosts) {
    if (!Host->Enabled || Host->Paused) continue;
    const int32_t Interval = Host->Checks.Interval;
    const uint64_t IntervalMs = static_cast<uint64_t>(Interval > 0 ? Interval : 1) * 1000u;
    for (const auto& Check : Host->Checks.Items) {
      if (Now < Check->NextDue) {
        const uint64_t Left = Check->NextDue - Now;
        if (Left < static_cast<uint64_t>(WaitMs)) WaitMs = static_cast<int32_t>(Left);
        continue;
      }
      if (InFlight.count(CheckKey(Host->Id, Check->Id)) != 0) continue;  // still running
      if (!Host->ResolvedAddress.empty()) {
        TCheckJob& Job = Jobs.emplace_back();
        Job.HostId = Host->Id;
        Job.CheckId = Check->Id;
        Job.Kind = Check->Kind;
        Job.Address = Host->ResolvedAddress;
        Job.HostName = Host->Address;
        Job.Port = Check->Port;
        Job.Scheme = Check->Scheme;
        Job.Path = Check->Path;
        Job.Method = Check->Method;
        Job.ExpectedStatus = Check->ExpectedStatus;
        Job.ExpectedText = Check->ExpectedText;
        Job.TimeoutMs = Check->EffectiveTimeoutMs(Interval);
        Check->NextDue = Now + IntervalMs;
      } else if (Host->ResolveFailed) {
        Host->ApplyCheckResult(TCheckProbeResult{Host->Id, Check->Id, TCheckOutcome::coUnresolved, 0});
        Check->NextDue = Now + IntervalMs;
      } else {
        // The ping thread has not resolved the host yet.
        Check->NextDue = Now + UNRESOLVED_RETRY_MS;
      }
    }
  }
}

void THostManager::ApplyCheckResults(const std::vector<TCheckProbeResult>& Results) {
  TLockGuard Guard(FHostLock);
  for (const TCheckProbeResult& Result : Results)
    if (THost* Host = FindById(Result.HostId)) Host->ApplyCheckResult(Result);
}

bool THostManager::GetPinging() const {
  TLockGuard Guard(FHostLock);
  return FPinging;
}

bool THostManager::HasHostThread(int32_t HostId) const {
  TLockGuard Guard(FHostLock);
  return FThreads.count(HostId) != 0;
}

int32_t THostManager::GetThreadCount() const {
  TLockGuard Guard(FHostLock);
  return static_cast<int32_t>(FThreads.size());
}

void THostManager::SetSchedulerFactory(TSchedulerFactory Factory) {
  TLockGuard Guard(FHostLock);
  FSchedulerFactory = std::move(Factory);
}

void THostManager::StartScheduler() {
  assert(FHostLock.HeldByCurrentThread() && "the scheduler is made under the host lock");
  if (FScheduler || !FSchedulerFactory) return;
  FScheduler = FSchedulerFactory();
  if (FScheduler) FScheduler->Start();
}

void THostManager::ReviveScheduler() {
  assert(!HoldsHostLock() && "an ended scheduler is joined without the host lock");
  std::unique_ptr<TWaitableThread> Ended;
  {
    TLockGuard Guard(FHostLock);
    if (!FPinging || !FScheduler || !FScheduler->Finished()) return;
    Ended = std::move(FScheduler);
  }
  // Its work loop runs until it is told to stop: one that finished on its own failed.
  Ended->WaitFor();
  std::string Failure = Ended->FatalException();
  if (Failure.empty()) Failure = "the probe scheduler ended unexpectedly";
  Ended.reset();
  TLockGuard Guard(FHostLock);
  // Stopped, or started afresh, while the old one was joined: nothing to replace.
  if (!FPinging || FScheduler) return;
  if (FSchedulerRevived) {
    FSchedulerFailure = std::move(Failure);
    return;
  }
  FSchedulerRevived = true;
  StartScheduler();
}

std::string THostManager::GetSchedulerFailure() const {
  TLockGuard Guard(FHostLock);
  return FSchedulerFailure;
}
