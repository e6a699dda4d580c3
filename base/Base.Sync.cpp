#include "base/Base.Sync.h"

#include <cassert>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

#ifndef NDEBUG
thread_local int GNeverWaitLevels = 0;
#endif

}  // namespace

int NeverWaitLevelsHeld() {
#ifndef NDEBUG
  return GNeverWaitLevels;
#else
  return 0;
#endif
}

void AssertMayBlock([[maybe_unused]] const char* What) {
#ifndef NDEBUG
  if (GNeverWaitLevels == 0) return;
  // The message names the call, so a death test (and a reader of the crash) sees which rule broke.
  std::fprintf(stderr, "a thread %s while holding a lock that must never be held across a wait "
               "(the host lock)\n", What);
  assert(GNeverWaitLevels == 0 && "no thread blocks while it holds the host lock");
  std::abort();
#endif
}

void TCriticalSection::CountHeld([[maybe_unused]] int Levels) {
#ifndef NDEBUG
  if (FNeverWait) GNeverWaitLevels += Levels;
#endif
}

void TCriticalSection::Lock() {
  const auto Self = std::this_thread::get_id();
  if (FOwner.load(std::memory_order_relaxed) == Self) {
    ++FDepth;
    CountHeld(1);
    return;
  }
  if (!FMutex.try_lock()) {
    FWaitersArrived.fetch_add(1, std::memory_order_acq_rel);
    FMutex.lock();
    FWaitersServed.fetch_add(1, std::memory_order_acq_rel);
  }
  FOwner.store(Self, std::memory_order_relaxed);
  FDepth = 1;
  CountHeld(1);
}

bool TCriticalSection::TryLock() {
  const auto Self = std::this_thread::get_id();
  if (FOwner.load(std::memory_order_relaxed) == Self) {
    ++FDepth;
    CountHeld(1);
    return true;
  }
  if (!FMutex.try_lock()) return false;
  FOwner.store(Self, std::memory_order_relaxed);
  FDepth = 1;
  CountHeld(1);
  return true;
}

void TCriticalSection::Unlock() {
  assert(HeldByCurrentThread() && "Unlock of a critical section the thread does not hold");
  CountHeld(-1);
  if (--FDepth == 0) {
    FOwner.store(std::thread::id{}, std::memory_order_relaxed);
    FMutex.unlock();
  }
}

bool TCriticalSection::HeldByCurrentThread() const {
  return FOwner.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

int TCriticalSection::Depth() const { return HeldByCurrentThread() ? FDepth : 0; }

int TCriticalSection::ReleaseAll() {
  if (!HeldByCurrentThread()) return 0;
  const int Held = FDepth;
  CountHeld(-Held);
  FDepth = 0;
  FOwner.store(std::thread::id{}, std::memory_order_relaxed);
  FMutex.unlock();
  return Held;
}

void TCriticalSection::RestoreDepth(int Depth) {
  for (int I = 0; I < Depth; ++I) Lock();
}

void TCriticalSection::HandOver() {
  assert(HeldByCurrentThread() && "HandOver by a thread that does not hold the lock");
  if (FDepth != 1) return;
  const uint64_t Arrived = FWaitersArrived.load(std::memory_order_acquire);
  if (FWaitersServed.load(std::memory_order_acquire) == Arrived) return;
  Unlock();
  // Every thread counted in Arrived is blocked on the mutex or about to be, and nothing else
  // holds it for long, so this ends once they have had their turn. Threads that came later may
  // get in too; they are counted as served, which at worst lets one early waiter wait for the
  // next hand-over.
  while (FWaitersServed.load(std::memory_order_acquire) < Arrived) std::this_thread::yield();
  Lock();
}

void TEvent::SetEvent() {
  // Notify under the lock: a waiter that wakes may destroy the event right after.
  std::lock_guard<std::mutex> G(FMutex);
  FSet = true;
  if (FManual)
    FCond.notify_all();
  else
    FCond.notify_one();
}

void TEvent::ResetEvent() {
  std::lock_guard<std::mutex> G(FMutex);
  FSet = false;
}

bool TEvent::IsSet() const {
  std::lock_guard<std::mutex> G(FMutex);
  return FSet;
}

TWaitResult TEvent::WaitFor(uint32_t TimeoutMs) {
  if (TimeoutMs != 0) AssertMayBlock("waits for an event");
  std::unique_lock<std::mutex> L(FMutex);
  auto Ready = [this] { return FSet; };
  if (TimeoutMs == INFINITE)
    FCond.wait(L, Ready);
  else if (!FCond.wait_for(L, std::chrono::milliseconds(TimeoutMs), Ready))
    return TWaitResult::wrTimeout;
  if (!FManual) FSet = false;
  return TWaitResult::wrSignaled;
}
