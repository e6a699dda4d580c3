// The main-thread dispatcher: the only way worker threads reach the main thread. Queued calls
// run later on the main thread and can be dropped per owner before they run; synchronised
// calls block their caller until the main thread has run them. The program installs a
// dispatcher over its event loop; TPumpedDispatcher is pumped by hand (tests, and the default).
//
// A main thread that waits in TThread::WaitFor keeps serving the synchronised calls of the
// installed dispatcher (through Base.Thread's synchronize handler), so a worker blocked in
// Synchronize cannot deadlock against it. Queued calls are not run there: they wait for the
// event loop, so a caller that stops a thread and then drops its queued calls sees none run
// in between.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <condition_variable>

class TMainThreadDispatcher {
 public:
  virtual ~TMainThreadDispatcher();
  // Runs Call later on the main thread (also when called there: never at once). False when the
  // call could not be queued because the dispatcher is shut down.
  virtual bool Queue(const void* Owner, std::function<void()> Call) = 0;
  // Drops every call of Owner that has not started yet.
  virtual void RemoveQueued(const void* Owner) = 0;
  // Runs Call on the main thread and waits for it; runs it directly when already there. An
  // exception of Call propagates to the caller; a dispatcher that is shut down raises.
  virtual void Synchronize(std::function<void()> Call) = 0;
  // Runs the synchronised calls that are waiting now (not the queued calls) and returns how
  // many ran. Called on the main thread, by the thread unit while it waits for a thread.
  virtual size_t ServeSynchronized() { return 0; }
};

// The installed dispatcher (the default TPumpedDispatcher until the program installs its own).
TMainThreadDispatcher& MainDispatcher();
// Installs D (not owned; it must stay alive while installed); nullptr restores the default.
void SetMainDispatcher(TMainThreadDispatcher* D);

// A dispatcher pumped by hand on the main thread with ProcessPending or WaitAndProcess. The
// thread that pumps it is the main thread (it is marked as such when none is yet).
class TPumpedDispatcher : public TMainThreadDispatcher {
 public:
  TPumpedDispatcher() = default;
  // Shuts down; uninstalls itself when installed.
  ~TPumpedDispatcher() override;
  TPumpedDispatcher(const TPumpedDispatcher&) = delete;
  TPumpedDispatcher& operator=(const TPumpedDispatcher&) = delete;

  bool Queue(const void* Owner, std::function<void()> Call) override;
  void RemoveQueued(const void* Owner) override;
  void Synchronize(std::function<void()> Call) override;
  size_t ServeSynchronized() override;

  // Runs the synchronised calls and then the queued calls that are waiting when it starts, in
  // the order they came; calls that arrive meanwhile wait for the next round. Returns how many
  // ran. An exception of a queued call propagates; the calls after it stay queued.
  size_t ProcessPending();
  // Waits at most TimeoutMs (0xFFFFFFFF: no limit) until some call is waiting, then runs as
  // ProcessPending. True when a call ran.
  bool WaitAndProcess(uint32_t TimeoutMs);
  // Refuses further calls: Queue answers false, Synchronize from another thread raises, the
  // queued calls are dropped and callers still waiting in Synchronize get an exception.
  void Shutdown();
  bool IsShutDown() const;
  // Number of queued calls not yet run (synchronised calls not counted).
  size_t QueuedCount() const;
  // Whether a queued or synchronised call is waiting.
  bool HasPending() const;
  // Waits at most TimeoutMs (0xFFFFFFFF: no limit) until some call is waiting; true when one is.
  bool WaitForPending(uint32_t TimeoutMs);
  // Called on the arriving thread, outside the lock, after a call has been queued or a
  // synchronised call is waiting, so an event loop that sleeps elsewhere can wake and pump.
  // Set it before other threads can call; it must be safe on any thread.
  void SetWakeHandler(std::function<void()> Handler) { FWake = std::move(Handler); }

 private:
  struct TQueuedCall {
    uint64_t Seq;
    const void* Owner;
    std::function<void()> Call;
  };
  struct TSyncCall;

  mutable std::mutex FLock;
  // Guarded by FLock: every field below.
  std::condition_variable FArrived;  // a call arrived or the dispatcher shut down
  std::deque<TQueuedCall> FQueued;
  std::deque<std::shared_ptr<TSyncCall>> FSync;
  uint64_t FNextSeq = 1;
  bool FShutDown = false;
  std::function<void()> FWake;  // set before use, read-only afterwards
};
