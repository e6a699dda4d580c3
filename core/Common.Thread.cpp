#include "core/Common.Thread.h"

TWaitableThread::TWaitableThread(TThreadStart Start) : TThread(Start) {}

TWaitableThread::~TWaitableThread() { TerminateAndWait(); }

void TWaitableThread::TerminateAndWait() {
  if (!Started() || FreeOnTerminate) return;
  Terminate();
  WaitFor();
}

// The thread's start routine catches what escapes and keeps its text, as for every thread.
void TWaitableThread::Execute() { ProtectedExecute(); }

void TWaitableThread::TerminatedSet() { WakeEvent.SetEvent(); }
