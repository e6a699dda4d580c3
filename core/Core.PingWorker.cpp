#include "core/Core.PingWorker.h"

#include <memory>

#include "base/Base.DateTime.h"
#include "core/Core.HostManager.h"
#include "core/Core.PingProvider.h"
#include "core/Core.Settings.h"
#include "core/NetUtil.h"
#include "platform/system/System.Clock.h"

THostPingThread::THostPingThread(int32_t HostId, std::string_view Address, THostManager& Manager)
    : TThread(TThreadStart::tsSuspended),
      FHostId(HostId),
      FAddress(Address),
      FProvider(std::make_unique<TPingProvider>()),
      FManager(Manager) {}

THostPingThread::~THostPingThread() {
  // The base destructor would wait as well, but only after the provider and event are gone.
  if (Started()) {
    SignalStop();
    WaitFor();
  }
}

void THostPingThread::SignalStop() {
  Terminate();
  FWakeEvent.SetEvent();
}

void THostPingThread::Execute() {
  while (!Terminated())
    if (RunPass() == TPassEnd::peStop) break;
}

THostPingThread::TPassEnd THostPingThread::RunPass() {
  const uint64_t PassStart = GetTickCount64();
  // The settings are read before the host lock: after a change their store may have to be
  // read under its own lock. Usually the thread's copy is current and nothing is locked.
  const TEngineSettings Values = EngineSettings();
  // Both within the engine's range already (LimitPingInterval, LimitPingTimeout).
  const auto Interval = static_cast<uint32_t>(Values.PingInterval);
  auto Timeout = static_cast<uint32_t>(Values.Timeout);
  // An echo never outlasts the interval, so a slow host cannot fall behind its schedule.
  if (Timeout > Interval) Timeout = Interval;
  std::string Target;
  {
    THostLockGuard Lock(FManager);
    const THost* Host = FManager.FindById(FHostId);
    // A host removed, disabled or paused ends its thread; the manager collects it later.
    if (Host == nullptr || !Host->Enabled || Host->Paused) return TPassEnd::peStop;
    Target = Host->ResolvedAddress;
    FAddress = Host->Address;
  }

  bool ResolvedNow = false;
  if (Target.empty()) {
    TIPAddr Addr;
    if (!FProvider->ResolveHost(FAddress, Addr)) {
      FManager.UpdateHostResult(FHostId, std::make_unique<TPingResult>(-1, false, 0));
      {
        THostLockGuard Lock(FManager);
        if (THost* Host = FManager.FindById(FHostId)) Host->ResolveFailed = true;
      }
      return WaitForNextPass(PassStart, Interval);
    }
    Target = Addr.GetAsString();
    ResolvedNow = true;
  }

  const TPingProviderResult Echo = FProvider->PingHost(Target, Timeout);
  FManager.UpdateHostResult(FHostId, std::make_unique<TPingResult>(Echo.Latency, Echo.Success, Echo.TTL));

  if (ResolvedNow) {
    THostLockGuard Lock(FManager);
    THost* Host = FManager.FindById(FHostId);
    // A host whose address changed meanwhile is left alone: the next pass resolves the new one.
    if (Host != nullptr && Host->ResolvedAddress.empty() && Host->Address == FAddress) {
      Host->ResolvedAddress = Target;
      Host->ResolvedAt = Now();
      Host->ResolveFailed = false;
    }
  }
  return WaitForNextPass(PassStart, Interval);
}

THostPingThread::TPassEnd THostPingThread::WaitForNextPass(uint64_t PassStart, uint32_t Interval) {
  const uint32_t Elapsed = static_cast<uint32_t>(GetTickCount64() - PassStart);
  const int32_t Remaining = static_cast<int32_t>(Interval - Elapsed);
  // An echo slower than the interval: the next pass starts at once.
  if (Remaining < 1) return TPassEnd::peNext;
  return FWakeEvent.WaitFor(static_cast<uint32_t>(Remaining)) == TWaitResult::wrSignaled ? TPassEnd::peStop
                                                                                           : TPassEnd::peNext;
}
