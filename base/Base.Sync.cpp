#include "base/Base.Sync.h"

#include <cassert>
#include <chrono>

void TCriticalSection::Lock() {
  const auto Self = std::this_thread::get_id();
  if (FOwner.load(std::memory_order_relaxed) == Self) {
    ++FDepth;
    return;
  }
  FMutex.lock();
  FOwner.store(Self, std::memory_order_relaxed);
  FDepth = 1;
}

bool TCriticalSection::TryLock() {
  const auto Self = std::this_thread::get_id();
  if (FOwner.load(std::memory_order_relaxed) == Self) {
    ++FDepth;
    return true;
  }
  if (!FMutex.try_lock()) return false;
  FOwner.store(Self, std::memory_order_relaxed);
  FDepth = 1;
  return true;
}

void TCriticalSection::Unlock() {
  assert(HeldByCurrentThread() && "Unlock of a critical section the thread does not hold");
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
  FDepth = 0;
  FOwner.store(std::thread::id{}, std::memory_order_relaxed);
  FMutex.unlock();
  return Held;
}

void TCriticalSection::RestoreDepth(int Depth) {
  for (int I = 0; I < Depth; ++I) Lock();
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
  std::unique_lock<std::mutex> L(FMutex);
  auto Ready = [this] { return FSet; };
  if (TimeoutMs == INFINITE)
    FCond.wait(L, Ready);
  else if (!FCond.wait_for(L, std::chrono::milliseconds(TimeoutMs), Ready))
    return TWaitResult::wrTimeout;
  if (!FManual) FSet = false;
  return TWaitResult::wrSignaled;
}
