#include "core/Common.Thread.h"

TWaitableThread::TWaitableThread(TThreadStart Start) : TThread(Start) {}

TWaitableThread::~TWaitableThread() { TerminateAndWait(); }

void TWaitableThread::TerminateAndWait() {
  if (!Started() || FreeOnTerminate) return;
  Terminate();
  WaitFor();
}

void TWaitableThread::Execute() {
  try {
    ProtectedExecute();
  } catch (...) {
    // A worker that fails ends quietly; its owner sees Finished() and collects it.
  }
}

void TWaitableThread::TerminatedSet() { WakeEvent.SetEvent(); }
