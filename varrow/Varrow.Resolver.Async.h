// Varrow.Resolver.Async: host-name resolution that never blocks the engine's thread. Names go
// to a small pool of worker threads (getaddrinfo); address literals are resolved at once on
// the caller's thread. The caller polls the handle's status in later passes: nothing wakes it
// when a worker finishes.
//
// Guarded by Lock: Workers, Handles, Queue, the stop flag, and every owned handle's Status,
// Endpoints, Taken and Abandoned. A worker reads a taken handle's Host, Port and Kind outside
// the lock: a taken handle is never freed before its Publish.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/Base.Sync.h"
#include "base/Base.Thread.h"
#include "varrow/Varrow.Sys.Types.h"

class TVarrowAsyncResolver;

enum class TVarrowResolveStatus : uint8_t { rsPending = 0, rsResolved = 1, rsFailed = 2 };

class TVarrowResolveHandle {
 public:
  TVarrowResolveHandle(TVarrowAsyncResolver* TheOwner, std::string TheHost, uint16_t ThePort, TSocketKind TheKind)
      : Owner(TheOwner), Host(std::move(TheHost)), Port(ThePort), Kind(TheKind) {}

  TVarrowResolveStatus GetStatus() const;
  // A copy; meaningful once the status is rsResolved.
  TEndpointArray GetEndpoints() const;

  TVarrowAsyncResolver* Owner;  // none for a literal resolved at once
  const std::string Host;
  const uint16_t Port;
  const TSocketKind Kind;
  TVarrowResolveStatus Status = TVarrowResolveStatus::rsPending;
  TEndpointArray Endpoints;
  bool Taken = false;      // a worker is resolving it
  bool Abandoned = false;  // released while a worker had it; the worker frees it
};

class TVarrowResolverThread : public TThread {
 public:
  explicit TVarrowResolverThread(TVarrowAsyncResolver* TheResolver)
      : TThread(TThreadStart::tsSuspended), Resolver(TheResolver) {}
  TVarrowAsyncResolver* Resolver;

 protected:
  void Execute() override;
};

class TVarrowAsyncResolver {
 public:
  // Values below 1 become 1. No thread starts before the first name.
  explicit TVarrowAsyncResolver(int32_t TheMaxThreads);
  // Stops and joins every worker (one inside getaddrinfo finishes that call first), then
  // frees every handle still owned.
  ~TVarrowAsyncResolver();
  TVarrowAsyncResolver(const TVarrowAsyncResolver&) = delete;
  TVarrowAsyncResolver& operator=(const TVarrowAsyncResolver&) = delete;

  // A new handle; hand it back with Release exactly once, in any state.
  TVarrowResolveHandle* Resolve(const std::string& Host, uint16_t Port, TSocketKind Kind);
  // Absent handles are ignored.
  void Release(TVarrowResolveHandle* Handle);

  int32_t MaxThreads() const { return FMaxThreads; }
  int32_t WorkerCount();
  bool Stopping();

  // Internal steps.
  void Work();

  mutable TCriticalSection Lock;

 private:
  void NeedWorkers();
  TVarrowResolveHandle* Take();
  void Publish(TVarrowResolveHandle* Handle, TEndpointArray Endpoints, bool Ok);

  std::unique_ptr<TEvent> FWakeEvent;  // manual reset; created with the first name
  std::vector<std::unique_ptr<TVarrowResolverThread>> FWorkers;
  std::vector<std::unique_ptr<TVarrowResolveHandle>> FHandles;
  std::deque<TVarrowResolveHandle*> FQueue;  // oldest first; not owning
  int32_t FMaxThreads;
  bool FStopping = false;
};

// True for text containing a colon (any IPv6 form, also one that will not parse) or that
// parses as an address; false for empty text.
bool VarrowResolverIsLiteral(const std::string& Host);
