// TWaitableThread: the base of the engine's long-running worker threads that sleep between
// rounds of work and must wake at once when told to stop. Terminate sets WakeEvent, so a work
// loop waiting on it with a time-out returns immediately and sees Terminated().
#pragma once

#include "base/Base.Sync.h"
#include "base/Base.Thread.h"

class TWaitableThread : public TThread {
 public:
  // Created suspended (4 MiB stack, as every thread); the owner calls Start.
  explicit TWaitableThread(TThreadStart Start = TThreadStart::tsSuspended);
  // Terminates and awaits a started thread while WakeEvent still exists. A subclass whose
  // ProtectedExecute uses its own fields must do the same in its own destructor.
  ~TWaitableThread() override;

 protected:
  // Runs ProtectedExecute; anything it raises ends the thread with its text kept in
  // FatalException, for the owner that sees Finished() and collects the thread.
  void Execute() final;
  // Sets WakeEvent.
  void TerminatedSet() override;
  // The work loop: waits on WakeEvent with a time-out and returns once Terminated() is set.
  virtual void ProtectedExecute() = 0;
  // Finishes a started thread (Terminate, then WaitFor); nothing for one never started or
  // already joined.
  void TerminateAndWait();

  TEvent WakeEvent{TEventReset::erAuto};
};
