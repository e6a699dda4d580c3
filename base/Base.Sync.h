// Locks and events: the re-entrant critical section (with depth report and restore, so a
// thread that must wait for another can release a lock fully and take it back as it was)
// and auto- and manual-reset events with timed waits.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// Whether a thread may block (wait on an event or a thread, sleep, resolve, send an echo, use
// the database) while it holds a lock. A lock that every worker takes for moments only (the host
// lock) is lrNeverWait: a holder that blocks stalls every other thread, the window included.
enum class TLockRule : uint8_t { lrMayWait, lrNeverWait };

// Re-entrant lock. The owning thread may Lock again; each Lock needs its Unlock.
class TCriticalSection {
 public:
  explicit TCriticalSection(TLockRule Rule = TLockRule::lrMayWait) : FNeverWait(Rule == TLockRule::lrNeverWait) {}
  TCriticalSection(const TCriticalSection&) = delete;
  TCriticalSection& operator=(const TCriticalSection&) = delete;

  void Lock();
  bool TryLock();
  // Unlocking a section the caller does not hold is a programming error (asserted).
  void Unlock();

  bool HeldByCurrentThread() const;
  // How many times the calling thread holds the lock (0 when it does not).
  int Depth() const;
  // Releases every level the calling thread holds and returns how many there were (0 when it
  // held none); RestoreDepth takes the lock back that many times.
  int ReleaseAll();
  void RestoreDepth(int Depth);

  // The caller holds the lock once: lets every thread that was already waiting for it take it,
  // then takes it back. A plain unlock and lock would not do: the releasing thread usually takes
  // the mutex again before a woken waiter is scheduled, so a long run of short batches would still
  // shut the waiters out. Does nothing when nobody waits or the caller holds the lock more than
  // once (an outer holder counts on it staying held).
  void HandOver();
  // How many threads are blocked in Lock right now (a moment's figure, for hand-over and tests).
  uint64_t Waiting() const {
    // Served first: every waiter is counted as arrived before it is served, so the difference
    // never goes below zero.
    const uint64_t Served = FWaitersServed.load(std::memory_order_acquire);
    return FWaitersArrived.load(std::memory_order_acquire) - Served;
  }

 private:
  // Keeps the calling thread's count of lrNeverWait levels in step (builds with asserts only).
  void CountHeld(int Levels);

  std::mutex FMutex;
  std::atomic<std::thread::id> FOwner{};
  int FDepth = 0;  // written only by the owner while it holds FMutex
  // Lock calls that found the mutex taken, and how many of those have got it since: HandOver
  // waits until the second catches up with what the first was when it let go.
  std::atomic<uint64_t> FWaitersArrived{0};
  std::atomic<uint64_t> FWaitersServed{0};
  const bool FNeverWait;
};

// How many levels of lrNeverWait locks the calling thread holds; always 0 in builds without
// asserts, where nothing counts them.
int NeverWaitLevelsHeld();
// Every blocking call asserts this first: the calling thread holds no lrNeverWait lock. What
// names the call in the message ("waits for an event", "uses the database", ...).
void AssertMayBlock(const char* What);

// RAII guard for TCriticalSection.
class [[nodiscard]] TLockGuard {
 public:
  explicit TLockGuard(TCriticalSection& Section) : FSection(Section) { FSection.Lock(); }
  ~TLockGuard() { FSection.Unlock(); }
  TLockGuard(const TLockGuard&) = delete;
  TLockGuard& operator=(const TLockGuard&) = delete;

 private:
  TCriticalSection& FSection;
};

enum class TWaitResult : uint8_t { wrSignaled, wrTimeout };

enum class TEventReset : uint8_t { erAuto, erManual };

// An event. An auto-reset event releases one waiter and clears itself; a manual-reset event
// stays set until ResetEvent.
class TEvent {
 public:
  static constexpr uint32_t INFINITE = 0xFFFFFFFFu;

  explicit TEvent(TEventReset Reset = TEventReset::erAuto, bool InitiallySet = false)
      : FManual(Reset == TEventReset::erManual), FSet(InitiallySet) {}
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  void SetEvent();
  void ResetEvent();
  bool IsSet() const;
  // Waits at most TimeoutMs milliseconds (INFINITE: no limit; 0: just test).
  TWaitResult WaitFor(uint32_t TimeoutMs = INFINITE);

 private:
  mutable std::mutex FMutex;
  std::condition_variable FCond;
  bool FManual;
  bool FSet;
};
