#include "base/Base.Thread.h"

#include <cassert>
#include <cstring>
#include <exception>

#include "base/Base.Exception.h"

namespace {

std::atomic<bool> GMainMarked{false};
pthread_t GMainThread{};

// One process-wide condition serves every waiter: thread ends and queued synchronised calls
// both notify it; each waiter re-checks its own condition.
std::mutex& WaitMutex() {
  static std::mutex M;
  return M;
}
std::condition_variable& WaitCond() {
  static std::condition_variable C;
  return C;
}
thread_local bool GInWorker = false;
bool GSyncPending = false;  // guarded by WaitMutex()
std::function<void()>& SyncHandler() {
  static std::function<void()> H;
  return H;
}

}  // namespace

void MarkMainThread() {
  bool Expected = false;
  if (GMainMarked.compare_exchange_strong(Expected, true)) GMainThread = pthread_self();
}

bool IsMainThread() {
  return GMainMarked.load() && pthread_equal(GMainThread, pthread_self());
}

bool InWorkerThread() { return GInWorker; }

void SetSynchronizeHandler(std::function<void()> Handler) {
  std::lock_guard<std::mutex> G(WaitMutex());
  SyncHandler() = std::move(Handler);
}

void SignalSynchronizePending() {
  {
    std::lock_guard<std::mutex> G(WaitMutex());
    GSyncPending = true;
  }
  WaitCond().notify_all();
}

void NotifyWaiters() {
  { std::lock_guard<std::mutex> G(WaitMutex()); }
  WaitCond().notify_all();
}

void WaitServingSynchronize(const std::function<bool()>& Done) {
  AssertMayBlock("waits for another thread");
  const bool Serve = IsMainThread();
  std::unique_lock<std::mutex> L(WaitMutex());
  for (;;) {
    if (Done()) return;
    if (Serve && GSyncPending && SyncHandler()) {
      GSyncPending = false;
      auto Handler = SyncHandler();
      L.unlock();
      Handler();
      L.lock();
      continue;
    }
    WaitCond().wait(L);
  }
}

TThread::TThread(TThreadStart) {}

TThread::~TThread() {
  if (FStarted && !FJoined && !FreeOnTerminate) {
    Terminate();
    WaitFor();
  }
}

void TThread::Start() {
  if (FStarted) return;
  // Everything the new thread or a later WaitFor reads is written before pthread_create: a
  // free-on-terminate thread may have run and deleted this object before the call returns.
  const bool SelfFreeing = FreeOnTerminate;
  FStarted = true;
  pthread_attr_t Attr;
  pthread_attr_init(&Attr);
  pthread_attr_setstacksize(&Attr, STACK_SIZE);
  pthread_t Handle;
  const int Rc = pthread_create(&Handle, &Attr, &TThread::ThreadProc, this);
  pthread_attr_destroy(&Attr);
  if (Rc != 0) {
    FStarted = false;
    throw Exception(std::string("cannot create thread: ") + std::strerror(Rc));
  }
  if (!SelfFreeing) FHandle = Handle;
}

void TThread::Terminate() {
  FTerminated.store(true, std::memory_order_release);
  TerminatedSet();
}

int TThread::WaitFor() {
  assert(!FreeOnTerminate && "WaitFor on a free-on-terminate thread");
  assert(!pthread_equal(FHandle, pthread_self()) && "a thread cannot wait for itself");
  if (!FStarted || FJoined) return FReturnValue;
  WaitServingSynchronize([this] { return Finished(); });
  pthread_join(FHandle, nullptr);
  FJoined = true;
  return FReturnValue;
}

void* TThread::ThreadProc(void* Arg) {
  auto* Self = static_cast<TThread*>(Arg);
  GInWorker = true;
  try {
    Self->Execute();
  } catch (const std::exception& E) {
    Self->FFatalException = E.what();
  } catch (...) {
    Self->FFatalException = "unknown exception";
  }
  if (Self->OnTerminate) {
    try {
      Self->OnTerminate(*Self);
    } catch (...) {
    }
  }
  if (Self->FreeOnTerminate) {
    pthread_detach(pthread_self());
    delete Self;
    return nullptr;
  }
  Self->FFinished.store(true, std::memory_order_release);
  NotifyWaiters();
  return nullptr;
}
