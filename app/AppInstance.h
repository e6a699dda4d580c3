// TAppInstance: the single-instance guard. The first instance of the program (per user and
// executable) takes a lock and listens; a later one hands its argument list to it and ends.
// The received lists reach the main thread as synchronised calls and go to the second-instance
// handler, which the program body installs once the main window exists. This half holds the
// threads, the message encoding and the process-wide guard; AppInstance.Linux holds the socket.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/Base.Sync.h"
#include "base/Base.Thread.h"

class TAppInstance;

using TParamList = std::vector<std::string>;
using TSecondInstanceEvent = std::function<void(TAppInstance* Sender, const TParamList& Params)>;

// Each entry followed by a line feed, as UTF-8.
std::string SerializeParams(const TParamList& Params);
// The text split at CR, LF or CR LF; an empty text gives an empty list.
TParamList DeserializeParams(std::string_view Bytes);
// The lower-case hexadecimal MD5 of the executable's path: the guard's name.
std::string InstanceNameOf(std::string_view ExecutablePath);

// The listener: receives argument lists on its own thread and hands each to the owner on the
// main thread (the listener waits until it has run there).
class TAppInstanceThread : public TThread {
 public:
  explicit TAppInstanceThread(TAppInstance& Owner);

 protected:
  // Runs DoSecondInstance(Params) on the main thread, unless no handler is installed (a list
  // arriving before the main window exists, or during shutdown, is dropped).
  void Deliver(TParamList Params);

 private:
  void SyncCallback();
  TAppInstance& FOwner;
  TParamList FReceived;
};

// Retries the owner's DoTryLock every 50 ms until it succeeds or the thread is terminated.
class TLockAcquireThread : public TThread {
 public:
  explicit TLockAcquireThread(TAppInstance& Owner);
  ~TLockAcquireThread() override;

 protected:
  void Execute() override;
  void TerminatedSet() override { FWake.SetEvent(); }

 private:
  TAppInstance& FOwner;
  TEvent FWake;
};

class TAppInstance {
 public:
  explicit TAppInstance(std::string Name);
  // Derived destructors stop the threads (StopThreads) before their descriptors go.
  virtual ~TAppInstance();
  TAppInstance(const TAppInstance&) = delete;
  TAppInstance& operator=(const TAppInstance&) = delete;

  const std::string& Name() const { return FName; }
  // This process may run: it holds the lock, or it was started with -restart.
  bool IsFirstInstance() const { return FFirstInstance.load(std::memory_order_acquire); }
  // This process holds the lock (its own DoTryLock succeeded).
  bool HoldsLock() const { return FHoldsLock.load(std::memory_order_acquire); }
  // Waits at most TimeoutMs for the lock to be taken; true when it is held. On the main thread
  // synchronised calls are not served meanwhile, so keep it short there.
  bool WaitForLock(uint32_t TimeoutMs);

  // Main thread. Null uninstalls: lists received afterwards are dropped.
  void SetOnSecondInstance(TSecondInstanceEvent Handler);

  // Takes the lock and starts listening; false when another instance holds it (or the
  // channel cannot be made).
  bool TryLock();
  // Hands Params to the first instance; false when nothing reached it.
  bool SendToFirstInstance(const TParamList& Params);
  // Why the last DoTryLock or hand-over failed when that was not simply because another
  // instance holds the lock (the channel's folder or file is not this user's, a socket call
  // failed, the instance holding the lock did not answer in time); empty otherwise.
  std::string LockFailure() const;
  // Why this process may not run although no other instance took its arguments: set by
  // InitAppInstance when the lock could not be taken and the hand-over failed; empty when the
  // process runs or handed over.
  const std::string& StartRefusal() const { return FStartRefusal; }
  void SetStartRefusal(std::string Text) { FStartRefusal = std::move(Text); }
  // The -restart path: counts as first instance at once; the lock is taken in the background.
  void StartLockAcquireThread();

  // Shows the main window, restoring and raising it.
  static void BringToFront();

 protected:
  friend class TAppInstanceThread;
  friend class TLockAcquireThread;

  virtual void DoSecondInstance(const TParamList& Params);
  // Stops the lock-acquire thread and the listener (waiting for both; on the main thread the
  // wait keeps serving synchronised calls).
  virtual void StopThreads();
  virtual bool DoTryLock() = 0;
  virtual bool DoSendToFirstInstance(const TParamList& Params) = 0;
  // Called by DoTryLock on success with the started listener.
  void LockTaken(std::unique_ptr<TAppInstanceThread> Listener);
  // Called by DoTryLock: the reason it fails, empty when the lock is held by another instance
  // (or was taken).
  void SetLockFailure(std::string Text);
  bool HandlerInstalled() const { return FHandlerInstalled.load(std::memory_order_acquire); }
  TAppInstanceThread* Listener() const { return FThread.get(); }

 private:
  std::string FName;
  TSecondInstanceEvent FOnSecondInstance;  // main thread only
  std::atomic<bool> FHandlerInstalled{false};
  std::unique_ptr<TLockAcquireThread> FLockAcquireThread;
  std::atomic<bool> FFirstInstance{false};
  std::atomic<bool> FHoldsLock{false};
  TEvent FLockEvent{TEventReset::erManual};
  // Written once by whichever thread's DoTryLock succeeds, before FHoldsLock is set; read and
  // reset by StopThreads after the lock-acquire thread has ended.
  std::unique_ptr<TAppInstanceThread> FThread;
  mutable std::mutex FLockFailureMutex;  // guards FLockFailure (the lock-acquire thread writes it)
  std::string FLockFailure;
  std::string FStartRefusal;  // main thread only
};

// The process-wide guard (null before InitAppInstance and after FreeAppInstance).
TAppInstance* GAppInstance();
// Start-up step: makes the guard for this executable. With "-restart" among Args (exact
// case) the process runs at once and takes the lock in the background; otherwise, when
// another instance holds the lock, Args (the executable path first) are handed to it and this
// process does not count as the first instance. When the lock can be neither taken nor handed
// over (the channel's folder cannot be made private, its socket path is another user's), the
// process does not count as the first instance either and StartRefusal says why.
void InitAppInstance(const TParamList& Args);
// Program end: stops the guard's threads and removes its files when it holds the lock.
void FreeAppInstance();
// The resolved path of this executable (/proc/self/exe), else Fallback.
std::string OwnExecutablePath(std::string_view Fallback);
