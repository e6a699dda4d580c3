/*
 * Hands calls from other threads to the main thread through two queues under one lock. Queue
 * appends a numbered call and returns, while Synchronize appends a shared job and blocks on its
 * event until ServeSynchronized has run it or Shutdown has refused it. ProcessPending runs both
 * kinds, synchronised jobs first, and WaitAndProcess sleeps on FArrived before it does so.
 * MainDispatcher picks the installed dispatcher, or a default built on first use. Calls run with
 * the lock released, so they may queue or remove calls themselves.
 */
#include "platform/system/System.Dispatcher.h"

#include <atomic>
#include <cassert>
#include <chrono>
#include <exception>

#include "base/Base.Exception.h"
#include "base/Base.Sync.h"
#include "base/Base.Thread.h"

namespace {

// Null means that nothing is installed and MainDispatcher falls back to the default.
std::atomic<TMainThreadDispatcher*> GInstalled{nullptr};

TPumpedDispatcher& DefaultDispatcher() {
  static TPumpedDispatcher D;
  return D;
}

// The thread unit serves the installed dispatcher's synchronised calls while the main thread
// waits for a thread; registered once, before any synchronised call can be made.
void RegisterSynchronizeHandler() {
  static std::once_flag Once;
  // The handler looks the dispatcher up on each call, so it follows a later SetMainDispatcher
  // without being registered again.
  std::call_once(Once, [] { SetSynchronizeHandler([] { MainDispatcher().ServeSynchronized(); }); });
}

}  // namespace

// One synchronised call. Shared between the waiting caller and the dispatcher, so that the
// caller never touches the dispatcher after it has been woken (it may be gone by then).
struct TPumpedDispatcher::TSyncCall {
  std::function<void()> Call;
  std::exception_ptr Error;
  TEvent Done{TEventReset::erManual};
};

TMainThreadDispatcher::~TMainThreadDispatcher() = default;

TMainThreadDispatcher& MainDispatcher() {
  RegisterSynchronizeHandler();
  TMainThreadDispatcher* D = GInstalled.load(std::memory_order_acquire);
  return D ? *D : DefaultDispatcher();
}

void SetMainDispatcher(TMainThreadDispatcher* D) {
  RegisterSynchronizeHandler();
  GInstalled.store(D, std::memory_order_release);
}

TPumpedDispatcher::~TPumpedDispatcher() {
  TMainThreadDispatcher* Self = this;
  // Clears the slot only if it still holds this object; a dispatcher installed later stays in
  // place.
  GInstalled.compare_exchange_strong(Self, nullptr);
  Shutdown();
}

bool TPumpedDispatcher::Queue(const void* Owner, std::function<void()> Call) {
  {
    std::lock_guard<std::mutex> G(FLock);
    if (FShutDown) return false;
    // Numbering and appending under one lock keeps FQueued sorted by Seq, which ProcessPending
    // relies on.
    FQueued.push_back({FNextSeq++, Owner, std::move(Call)});
  }
  FArrived.notify_all();
  if (FWake) FWake();
  return true;
}

void TPumpedDispatcher::RemoveQueued(const void* Owner) {
  std::deque<TQueuedCall> Dropped;  // destroyed outside the lock: captures may run destructors
  std::lock_guard<std::mutex> G(FLock);
  for (auto It = FQueued.begin(); It != FQueued.end();) {
    if (It->Owner == Owner) {
      Dropped.push_back(std::move(*It));
      It = FQueued.erase(It);
    } else {
      ++It;
    }
  }
}

void TPumpedDispatcher::Synchronize(std::function<void()> Call) {
  // Waiting here on the main thread would block the one thread that serves the job. This path does
  // not look at FShutDown, so it still runs after Shutdown.
  if (IsMainThread()) {
    Call();
    return;
  }
  auto Job = std::make_shared<TSyncCall>();
  Job->Call = std::move(Call);
  {
    std::lock_guard<std::mutex> G(FLock);
    // Checked under the same lock as the push: a job is either refused here or found by Shutdown,
    // so no caller is left waiting on a job nobody will finish.
    if (FShutDown) throw Exception("synchronised call refused: the main-thread dispatcher is shut down");
    FSync.push_back(Job);
  }
  FArrived.notify_all();
  SignalSynchronizePending();
  if (FWake) FWake();
  Job->Done.WaitFor();
  if (Job->Error) std::rethrow_exception(Job->Error);
}

size_t TPumpedDispatcher::ServeSynchronized() {
  size_t Ran = 0;
  for (;;) {
    std::shared_ptr<TSyncCall> Job;
    {
      std::lock_guard<std::mutex> G(FLock);
      if (FSync.empty()) break;
      Job = std::move(FSync.front());
      FSync.pop_front();
    }
    try {
      Job->Call();
    } catch (...) {
      Job->Error = std::current_exception();
    }
    // Destroys the captures on this thread while the caller is still blocked, so whatever they
    // refer to in its frame still exists.
    Job->Call = nullptr;
    Job->Done.SetEvent();
    ++Ran;
  }
  return Ran;
}

size_t TPumpedDispatcher::ProcessPending() {
  MarkMainThread();
  assert(IsMainThread() && "the dispatcher is pumped on the main thread");
  size_t Ran = ServeSynchronized();
  uint64_t Last = 0;
  {
    std::lock_guard<std::mutex> G(FLock);
    // Marks the end of this round. With FNextSeq at 4, Last is 3; a call queued by call 2 gets
    // number 4 and stays for the next round, so calls that queue themselves again cannot keep the
    // loop going.
    Last = FNextSeq - 1;
  }
  // One call at a time, so that a RemoveQueued made by a running call (or by another thread)
  // still drops the calls that have not started.
  for (;;) {
    std::function<void()> Call;
    {
      std::lock_guard<std::mutex> G(FLock);
      if (FQueued.empty() || FQueued.front().Seq > Last) break;
      Call = std::move(FQueued.front().Call);
      FQueued.pop_front();
    }
    Call();
    ++Ran;
    // Blocked callers are served between queued calls, so they do not wait for the whole backlog.
    Ran += ServeSynchronized();
  }
  return Ran;
}

bool TPumpedDispatcher::WaitAndProcess(uint32_t TimeoutMs) {
  MarkMainThread();
  WaitForPending(TimeoutMs);
  return ProcessPending() > 0;
}

bool TPumpedDispatcher::WaitForPending(uint32_t TimeoutMs) {
  std::unique_lock<std::mutex> L(FLock);
  const auto Ready = [this] { return FShutDown || !FQueued.empty() || !FSync.empty(); };
  if (TimeoutMs == 0xFFFFFFFFu)
    FArrived.wait(L, Ready);
  else
    FArrived.wait_for(L, std::chrono::milliseconds(TimeoutMs), Ready);
  // A shutdown also ends the wait, so the queues are looked at again instead of reporting success.
  return !FQueued.empty() || !FSync.empty();
}

bool TPumpedDispatcher::HasPending() const {
  std::lock_guard<std::mutex> G(FLock);
  return !FQueued.empty() || !FSync.empty();
}

void TPumpedDispatcher::Shutdown() {
  std::deque<TQueuedCall> Dropped;
  std::deque<std::shared_ptr<TSyncCall>> Refused;
  {
    std::lock_guard<std::mutex> G(FLock);
    FShutDown = true;
    Dropped.swap(FQueued);
    Refused.swap(FSync);
  }
  FArrived.notify_all();
  for (auto& Job : Refused) {
    // The error must be set before the event, as the woken caller reads it at once.
    Job->Error = std::make_exception_ptr(
        Exception("synchronised call dropped: the main-thread dispatcher shut down"));
    Job->Done.SetEvent();
  }
}

bool TPumpedDispatcher::IsShutDown() const {
  std::lock_guard<std::mutex> G(FLock);
  return FShutDown;
}

size_t TPumpedDispatcher::QueuedCount() const {
  std::lock_guard<std::mutex> G(FLock);
  return FQueued.size();
}
