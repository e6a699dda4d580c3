// THostPingThread: pings one host for as long as it runs, one echo per ping interval, and hands
// each result to the host manager. The host's name is resolved once (IPv4 before IPv6); the
// address found is kept with the host and pinged until the user changes the host's address.
//
// Shared state is reached only through the host manager's lock (reading the host, setting its
// resolution fields) and UpdateHostResult; the lock is never held during resolution, the echo
// or the wait between passes (each asserts it). The interval and time-out are taken at every
// pass from the thread's copy of the engine settings (EngineSettings), before the host lock;
// the copy is read again from the store only after the store changed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/Base.Sync.h"
#include "base/Base.Thread.h"

class THostManager;
class TPingProvider;

class THostPingThread : public TThread {
 public:
  // Created suspended, not freed on termination: the host manager starts it, and later awaits
  // and frees it. Manager must outlive the thread.
  THostPingThread(int32_t HostId, std::string_view Address, THostManager& Manager);
  // Stops and awaits a thread still running, before its provider and event go away.
  ~THostPingThread() override;

  // Sets the terminate flag, then WakeEvent: the thread ends within its current echo plus one
  // more take of the host lock. Any thread may call it.
  void SignalStop();

  int32_t GetHostId() const { return FHostId; }

 protected:
  void Execute() override;

 private:
  enum class TPassEnd : uint8_t { peNext, peStop };
  // One pass: look the host up, resolve when needed, ping, hand the result over, wait.
  TPassEnd RunPass();
  // Waits out the rest of the interval; peStop when WakeEvent was set.
  TPassEnd WaitForNextPass(uint64_t PassStart, uint32_t Interval);

  const int32_t FHostId;
  std::string FAddress;  // the host's address, refreshed at every pass; touched by the thread only
  std::unique_ptr<TPingProvider> FProvider;
  TEvent FWakeEvent{TEventReset::erManual};  // set only to stop the thread
  THostManager& FManager;
};
