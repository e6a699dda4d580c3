#include "base/Base.Thread.h"

#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <exception>
#include <vector>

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

// The kernel's request for the process's own table of sleeping threads (Linux 6.16), not yet in
// every system's headers.
constexpr int PR_FUTEX_HASH_REQUEST = 78;
constexpr unsigned long FUTEX_HASH_SET_SLOTS = 1;
constexpr unsigned long FUTEX_HASH_GET_SLOTS = 2;
constexpr std::size_t MAX_SLEEPER_SLOTS = std::size_t{1} << 16;
// The slots known to be there; SIZE_MAX once the kernel refused, so that it is not asked again.
std::atomic<std::size_t> GSleeperSlots{0};
bool GSyncPending = false;  // guarded by WaitMutex()
std::function<void()>& SyncHandler() {
  static std::function<void()> H;
  return H;
}

// Stacks of joined threads, kept for the next thread instead of being unmapped. glibc unmaps the
// stack of every joined thread beyond a small cache, and every unmap makes the kernel flush the
// address translations of each processor the program runs on: joining 10,000 ping threads at
// quit spent seconds in those flushes. A kept stack holds on to the pages its thread touched, so
// the pool is never larger than the most threads the program ran at once. Each stack has an
// inaccessible guard area below it, as glibc's own stacks do.
class TStackPool {
 public:
  static TStackPool& Instance() {
    static TStackPool* Pool = new TStackPool;  // never destroyed: threads may end during exit
    return *Pool;
  }
  // A stack of TThread::STACK_SIZE bytes (its lowest address), or nullptr when none can be
  // mapped; the thread then gets a stack from glibc.
  void* Take() {
    {
      std::lock_guard<std::mutex> G(FMutex);
      if (!FFree.empty()) {
        void* Stack = FFree.back();
        FFree.pop_back();
        return Stack;
      }
    }
    void* Area = ::mmap(nullptr, GUARD_SIZE + TThread::STACK_SIZE, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (Area == MAP_FAILED) return nullptr;
    if (::mprotect(Area, GUARD_SIZE, PROT_NONE) != 0) {
      ::munmap(Area, GUARD_SIZE + TThread::STACK_SIZE);
      return nullptr;
    }
    return static_cast<char*>(Area) + GUARD_SIZE;
  }
  // Takes back the stack of a thread that has been joined (nothing runs on it any more).
  void Give(void* Stack) {
    std::lock_guard<std::mutex> G(FMutex);
    FFree.push_back(Stack);
  }

 private:
  // Larger than a page, so that a frame of a few kilobytes cannot step over it.
  static constexpr std::size_t GUARD_SIZE = 64u * 1024u;
  std::mutex FMutex;
  std::vector<void*> FFree;
};

}  // namespace

void ReserveSleeperSlots(std::size_t Threads) {
  // Two slots per thread keeps most sleepers alone in theirs; the kernel takes powers of two.
  const std::size_t Wanted = std::min(std::bit_ceil(std::max<std::size_t>(Threads, 8) * 2), MAX_SLEEPER_SLOTS);
  if (Wanted <= GSleeperSlots.load(std::memory_order_relaxed)) return;
  static std::mutex M;
  std::lock_guard<std::mutex> G(M);
  if (Wanted <= GSleeperSlots.load(std::memory_order_relaxed)) return;
  const int Current = prctl(PR_FUTEX_HASH_REQUEST, FUTEX_HASH_GET_SLOTS, 0, 0, 0);
  if (Current < 0) {
    GSleeperSlots.store(SIZE_MAX, std::memory_order_relaxed);
    return;
  }
  if (static_cast<std::size_t>(Current) >= Wanted) {
    GSleeperSlots.store(static_cast<std::size_t>(Current), std::memory_order_relaxed);
    return;
  }
  const bool Grown = prctl(PR_FUTEX_HASH_REQUEST, FUTEX_HASH_SET_SLOTS, Wanted, 0, 0) == 0;
  GSleeperSlots.store(Grown ? Wanted : SIZE_MAX, std::memory_order_relaxed);
}

std::size_t SleeperSlots() {
  const int Current = prctl(PR_FUTEX_HASH_REQUEST, FUTEX_HASH_GET_SLOTS, 0, 0, 0);
  return Current > 0 ? static_cast<std::size_t>(Current) : 0;
}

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
  // A self-freeing thread still runs on its stack after it deleted this object, so nobody could
  // tell when to take the stack back: it gets one from glibc.
  void* Stack = SelfFreeing ? nullptr : TStackPool::Instance().Take();
  if (Stack != nullptr)
    pthread_attr_setstack(&Attr, Stack, STACK_SIZE);
  else
    pthread_attr_setstacksize(&Attr, STACK_SIZE);
  // Everything this object keeps is set before the thread starts: a self-freeing thread may have
  // run and deleted the object before pthread_create returns.
  FStack = Stack;
  pthread_t Handle;
  const int Rc = pthread_create(&Handle, &Attr, &TThread::ThreadProc, this);
  pthread_attr_destroy(&Attr);
  if (Rc != 0) {
    if (Stack != nullptr) TStackPool::Instance().Give(Stack);
    FStack = nullptr;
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
  if (FStack != nullptr) {
    TStackPool::Instance().Give(FStack);
    FStack = nullptr;
  }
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
