/*
 * Resolves host names on worker threads and hands the outcome back through handles that the caller
 * polls. Resolve queues a handle and sets the wake event; a worker takes it, looks the name up
 * without holding the lock and publishes the result under it. FHandles owns the queued handles,
 * while the queue and the workers hold plain pointers. Release therefore frees a handle itself or,
 * while a worker has it, leaves that to Publish.
 */
#include "varrow/Varrow.Resolver.Async.h"

#include <algorithm>

#include "varrow/Varrow.Sys.h"

bool VarrowResolverIsLiteral(const std::string& Host) {
  if (Host.empty()) return false;
  return Host.find(':') != std::string::npos || VarrowIsAddressLiteral(Host);
}

TVarrowResolveStatus TVarrowResolveHandle::GetStatus() const {
  // A handle without an owner was finished before the caller received it, so no worker can touch
  // it and no lock is needed.
  if (!Owner) return Status;
  TLockGuard Guard(Owner->Lock);
  return Status;
}

TEndpointArray TVarrowResolveHandle::GetEndpoints() const {
  if (!Owner) return Endpoints;
  TLockGuard Guard(Owner->Lock);
  return Endpoints;
}

void TVarrowResolverThread::Execute() { Resolver->Work(); }

TVarrowAsyncResolver::TVarrowAsyncResolver(int32_t TheMaxThreads) : FMaxThreads(TheMaxThreads < 1 ? 1 : TheMaxThreads) {}

TVarrowAsyncResolver::~TVarrowAsyncResolver() {
  {
    TLockGuard Guard(Lock);
    FStopping = true;
  }
  // The flag is set before the event, and Take tests the flag before it resets the event. After
  // this call the event stays set and wakes all waiting workers.
  if (FWakeEvent) FWakeEvent->SetEvent();
  for (auto& Worker : FWorkers) {
    Worker->Terminate();
    Worker->WaitFor();
  }
  // Handles go after the joins, because a worker may still be reading or publishing one until its
  // thread ends.
  FWorkers.clear();
  FQueue.clear();
  FHandles.clear();
}

bool TVarrowAsyncResolver::Stopping() {
  TLockGuard Guard(Lock);
  return FStopping;
}

int32_t TVarrowAsyncResolver::WorkerCount() {
  TLockGuard Guard(Lock);
  return static_cast<int32_t>(FWorkers.size());
}

TVarrowResolveHandle* TVarrowAsyncResolver::Resolve(const std::string& Host, uint16_t Port, TSocketKind Kind) {
  if (VarrowResolverIsLiteral(Host)) {
    auto* Handle = new TVarrowResolveHandle(nullptr, Host, Port, Kind);
    TEndpointArray Endpoints;
    if (VarrowResolve(Host, Port, Kind, Endpoints) == TVarrowIoStatus::iosOk && !Endpoints.empty()) {
      Handle->Endpoints = std::move(Endpoints);
      Handle->Status = TVarrowResolveStatus::rsResolved;
    } else {
      Handle->Status = TVarrowResolveStatus::rsFailed;
    }
    return Handle;
  }
  TVarrowResolveHandle* Result;
  {
    TLockGuard Guard(Lock);
    // Comes before the handle is made, so if no worker can be started the exception leaves nothing
    // in the queue.
    NeedWorkers();
    auto Handle = std::make_unique<TVarrowResolveHandle>(this, Host, Port, Kind);
    Result = Handle.get();
    FHandles.push_back(std::move(Handle));
    FQueue.push_back(Result);
  }
  FWakeEvent->SetEvent();
  return Result;
}

void TVarrowAsyncResolver::NeedWorkers() {
  if (static_cast<int32_t>(FWorkers.size()) >= FMaxThreads) return;
  if (!FWakeEvent) {
    try {
      FWakeEvent = std::make_unique<TEvent>(TEventReset::erManual, false);
    } catch (const std::exception& E) {
      throw EVarrowException(
          std::string("the asynchronous resolver needs thread support to resolve a name (") + E.what() + ")", 0);
    }
  }
  // A worker counts only once its thread runs: one that failed to start must not stand in the
  // list, or no later name would ever start the thread that serves the queue.
  FWorkers.reserve(static_cast<std::size_t>(FMaxThreads));
  while (static_cast<int32_t>(FWorkers.size()) < FMaxThreads) {
    auto Worker = std::make_unique<TVarrowResolverThread>(this);
    try {
      Worker->Start();
    } catch (const std::exception& E) {
      // With a limit of 4 and a third thread that fails, two workers carry on and the next name
      // tries again for the missing ones.
      if (!FWorkers.empty()) return;  // the running ones serve the queue
      throw EVarrowException(std::string("the asynchronous resolver cannot start a worker thread (") + E.what() + ")",
                             0);
    }
    FWorkers.push_back(std::move(Worker));
  }
}

TVarrowResolveHandle* TVarrowAsyncResolver::Take() {
  TLockGuard Guard(Lock);
  if (FStopping) return nullptr;
  if (!FQueue.empty()) {
    TVarrowResolveHandle* Handle = FQueue.front();
    FQueue.pop_front();
    Handle->Taken = true;
    return Handle;
  }
  // Reset under the same lock that found the queue empty. A name queued later sets the event after
  // this, so its wake-up is not lost.
  FWakeEvent->ResetEvent();
  return nullptr;
}

void TVarrowAsyncResolver::Publish(TVarrowResolveHandle* Handle, TEndpointArray Endpoints, bool Ok) {
  TLockGuard Guard(Lock);
  Handle->Taken = false;
  Handle->Endpoints = std::move(Endpoints);
  Handle->Status = Ok ? TVarrowResolveStatus::rsResolved : TVarrowResolveStatus::rsFailed;
  // The caller let go during the lookup, so nobody else will free the handle.
  if (Handle->Abandoned) {
    auto It = std::find_if(FHandles.begin(), FHandles.end(), [Handle](const auto& Owned) { return Owned.get() == Handle; });
    if (It != FHandles.end()) FHandles.erase(It);
  }
}

void TVarrowAsyncResolver::Work() {
  while (!Stopping()) {
    TVarrowResolveHandle* Handle = Take();
    if (!Handle) {
      FWakeEvent->WaitFor(1000);
      continue;
    }
    TEndpointArray Endpoints;
    const bool Ok = VarrowResolve(Handle->Host, Handle->Port, Handle->Kind, Endpoints) == TVarrowIoStatus::iosOk &&
                    !Endpoints.empty();
    Publish(Handle, std::move(Endpoints), Ok);
  }
}

void TVarrowAsyncResolver::Release(TVarrowResolveHandle* Handle) {
  if (!Handle) return;
  if (!Handle->Owner) {
    delete Handle;
    return;
  }
  TLockGuard Guard(Lock);
  // A handle still waiting must leave the queue before it is freed, or a worker would take a
  // dangling pointer. One that is neither queued nor taken is finished and can be freed at once.
  auto Queued = std::find(FQueue.begin(), FQueue.end(), Handle);
  if (Queued != FQueue.end()) FQueue.erase(Queued);
  if (Handle->Taken) {
    Handle->Abandoned = true;
    return;
  }
  auto It = std::find_if(FHandles.begin(), FHandles.end(), [Handle](const auto& Owned) { return Owned.get() == Handle; });
  if (It != FHandles.end()) FHandles.erase(It);
}
