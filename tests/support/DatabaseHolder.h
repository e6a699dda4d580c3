// TDatabaseHolder: holds the process-wide database's lock on a thread of its own, as a long
// write would, from construction until Release (or for 30 seconds at most), so that a test can
// see whether a call waited for the database.
#pragma once

#include <atomic>
#include <thread>

#include "base/Base.Sync.h"
#include "core/Core.Storage.h"

class TDatabaseHolder {
 public:
  // Returns once the lock is held.
  TDatabaseHolder()
      : FThread([this] {
          TDBLockGuard Lock(DB());
          FHeld.SetEvent();
          if (FRelease.WaitFor(30000) == TWaitResult::wrTimeout) FGaveUp = true;
        }) {
    FHeld.WaitFor();
  }
  ~TDatabaseHolder() { Release(); }
  TDatabaseHolder(const TDatabaseHolder&) = delete;
  TDatabaseHolder& operator=(const TDatabaseHolder&) = delete;

  // Whether the lock is still held: not released, and the 30 seconds have not run out.
  bool Holding() const { return !FRelease.IsSet() && !FGaveUp.load(); }
  void Release() {
    if (!FThread.joinable()) return;
    FRelease.SetEvent();
    FThread.join();
  }

 private:
  TEvent FHeld{TEventReset::erManual};
  TEvent FRelease{TEventReset::erManual};
  std::atomic<bool> FGaveUp{false};
  std::thread FThread;  // last: it starts once the fields above exist
};
