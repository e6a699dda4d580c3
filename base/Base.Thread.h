// TThread: every thread of the program (4 MiB stack, pthreads; the stacks of joined threads are
// kept for later threads rather than unmapped). A thread may start suspended,
// is asked to stop with Terminate, is joined with WaitFor, may free itself when Execute ends,
// and catches any exception of its Execute (kept as FatalException text).
//
// The main thread: whichever thread calls MarkMainThread first (the program body, or the
// test main). A WaitFor on the main thread keeps serving synchronised calls through the
// handler that the dispatcher registers (SetSynchronizeHandler), so a worker blocked in a
// synchronised call cannot deadlock against a main thread that waits for it.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "base/Base.Sync.h"

// Threads are always created suspended and started with Start() once the derived object is
// complete: starting from the base constructor would let Execute run on a half-built object.
enum class TThreadStart : uint8_t { tsSuspended };

class TThread {
 public:
  static constexpr std::size_t STACK_SIZE = 4u * 1024u * 1024u;

  explicit TThread(TThreadStart Start = TThreadStart::tsSuspended);
  // Destroying a thread that still runs asks it to terminate and waits for it. Not allowed on
  // a free-on-terminate thread from outside (it deletes itself).
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Starts the thread (no effect when already started). The thread runs Execute on its own
  // 4 MiB stack; failure to create it raises Exception. Set FreeOnTerminate before Start: a
  // self-freeing thread may be gone by the time Start returns.
  void Start();
  // Sets Terminated and calls TerminatedSet; Execute is expected to notice and return.
  void Terminate();
  bool Terminated() const { return FTerminated.load(std::memory_order_acquire); }
  bool Finished() const { return FFinished.load(std::memory_order_acquire); }
  bool Started() const { return FStarted; }
  // Waits until Execute has returned and joins the thread; returns ReturnValue. Must not be
  // called on a free-on-terminate thread or from the thread itself.
  int WaitFor();

  // When set before the thread ends, the thread deletes itself after Execute (and OnTerminate).
  bool FreeOnTerminate = false;
  // Called on the thread itself after Execute returns, before the thread is marked finished.
  std::function<void(TThread&)> OnTerminate;

  int ReturnValue() const { return FReturnValue; }
  // The message of the exception Execute let escape ("" when none).
  const std::string& FatalException() const { return FFatalException; }
  pthread_t Handle() const { return FHandle; }

 protected:
  virtual void Execute() = 0;
  // Hook for threads that sleep on an event: wake them when Terminate is called.
  virtual void TerminatedSet() {}
  void SetReturnValue(int Value) { FReturnValue = Value; }

 private:
  static void* ThreadProc(void* Arg);

  pthread_t FHandle{};
  // The pooled stack the thread runs on, given back once it is joined (nullptr: glibc's own).
  void* FStack = nullptr;
  bool FStarted = false;
  bool FJoined = false;
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
  int FReturnValue = 0;
  std::string FFatalException;
};

// Identifies the main thread. The first call wins; later calls are ignored.
void MarkMainThread();
bool IsMainThread();
// Whether the calling thread runs a TThread's Execute (a worker), rather than the main thread or
// a thread made elsewhere. Lock-rule checks use it: workers never change the host list.
bool InWorkerThread();

// Makes room for at least Threads threads asleep at once in the kernel's table of sleeping
// threads. Since Linux 6.16 a process hashes the threads that sleep on its locks and events into
// a table of its own, which the kernel sizes for the number of CPUs (a few dozen slots); every
// wake-up walks the sleepers that share its slot, so with thousands of threads asleep (one ping
// thread per host) each wake-up of any lock walks hundreds of them. The table only grows, to at
// most 65,536 slots; a kernel without such a table refuses the request, which changes nothing.
// Any thread may call it; it makes a system call only when the table has to grow.
void ReserveSleeperSlots(std::size_t Threads);
// The slots of the process's table; 0 when the kernel keeps none for the process (one shared
// table for the whole system, as before Linux 6.16).
std::size_t SleeperSlots();

// Registered by the main-thread dispatcher: runs every pending synchronised call. Called on
// the main thread only, while it waits for a thread.
void SetSynchronizeHandler(std::function<void()> Handler);
// Told by the dispatcher when a synchronised call was queued, so a waiting main thread wakes.
void SignalSynchronizePending();
// Waits (on the main thread, serving synchronised calls) until Done() is true. Other threads
// simply wait. Done is re-evaluated whenever NotifyWaiters is called.
void WaitServingSynchronize(const std::function<bool()>& Done);
void NotifyWaiters();
