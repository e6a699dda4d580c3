/*
 * Runs non-blocking TCP sockets from a single poll loop. Poll first delivers failures recorded
 * earlier, then builds the list of sockets to watch, waits on them, dispatches the ready events
 * and sweeps out closed handles. A failed connect or stream transfer calls Defer, which just marks
 * the handle; DeliverDeferred turns that mark into OnDisconnect in a later cycle. Handlers may
 * close or add handles while the engine walks its lists, so closing sets a flag and the memory is
 * released in Sweep, once the walks are over.
 */
#include "varrow/Varrow.Async.h"

#include "varrow/Varrow.Sys.h"

// ---- TVarrowAsyncHandle --------------------------------------------------------------------

TVarrowAsyncHandle::~TVarrowAsyncHandle() {
  if (Socket != INVALID_SOCKET_HANDLE) VarrowSocketClose(Socket);
}

// Keeps the first error: a second call finds ahsFailed and returns, so a follow-up error cannot
// hide the cause. The new state also takes the handle out of BuildInterest, so its socket is no
// longer polled while the failure waits for delivery.
void TVarrowAsyncHandle::Defer(int32_t Code) {
  if (State == TVarrowAsyncHandleState::ahsFailed || State == TVarrowAsyncHandleState::ahsFailureDelivered) return;
  State = TVarrowAsyncHandleState::ahsFailed;
  DeferredError = Code;
}

void TVarrowAsyncHandle::Adopt(TSocketHandle Handle, TAddressFamily TheFamily) {
  Socket = Handle;
  Family = TheFamily;
  State = TVarrowAsyncHandleState::ahsOpen;
  Interest = TPollEvents{TPollEvent::peRead};
}

bool TVarrowAsyncHandle::NeedSocket(TAddressFamily TheFamily, int32_t& Error) {
  Error = 0;
  if (Socket != INVALID_SOCKET_HANDLE) throw EVarrowSocketError("this handle is already open -- create another", 0);
  TSocketHandle Created;
  if (VarrowSocketCreate(TheFamily, Kind, Created) != TVarrowIoStatus::iosOk) {
    Error = VarrowSocketLastError();
    return false;
  }
  // Stored before the non-blocking switch, so that if the switch fails the handle already owns the
  // socket and its destructor closes it.
  Socket = Created;
  Family = TheFamily;
  if (VarrowSocketSetNonBlocking(Socket, true) != TVarrowIoStatus::iosOk) {
    Error = VarrowSocketLastError();
    return false;
  }
  return true;
}

// Turns a socket status into a byte count for Send and Receive. A transfer that would block yields
// 0 and leaves the state alone; a hard error on a stream also yields 0 but defers the failure, so
// callers tell the two apart by State, not by the result.
uint64_t TVarrowAsyncHandle::Transfer(TVarrowIoStatus Status, uint64_t Count) {
  LastStatus = Status;
  switch (Status) {
    case TVarrowIoStatus::iosOk:
      return Count;
    case TVarrowIoStatus::iosWouldBlock:
    case TVarrowIoStatus::iosInProgress:
      return 0;
    case TVarrowIoStatus::iosInterrupted:
      throw EVarrowInterrupted("async transfer interrupted", VarrowSocketLastError());
    default: {
      LastError = VarrowSocketLastError();
      if (Kind == TSocketKind::skStream || DeferDatagramErrors) Defer(LastError);
      return 0;
    }
  }
}

// ---- TVarrowAsyncTcp -----------------------------------------------------------------------

void TVarrowAsyncTcp::Connect(const TEndpoint& Endpoint) {
  int32_t Error;
  if (!NeedSocket(Endpoint.Family, Error)) {
    Defer(Error);
    return;
  }
  RemoteEndpoint = Endpoint;
  const TVarrowIoStatus Status = VarrowSocketConnect(Socket, Endpoint);
  switch (Status) {
    case TVarrowIoStatus::iosOk:
    case TVarrowIoStatus::iosWouldBlock:
    case TVarrowIoStatus::iosInProgress:
      // An immediate success is completed through the writable event too.
      State = TVarrowAsyncHandleState::ahsConnecting;
      Interest = TPollEvents{TPollEvent::peWrite};
      break;
    case TVarrowIoStatus::iosInterrupted:
      throw EVarrowInterrupted("async connect interrupted", VarrowSocketLastError());
    default:
      Defer(VarrowSocketLastError());
      break;
  }
}

uint64_t TVarrowAsyncTcp::Send(const void* Data, uint64_t Count) {
  if (State != TVarrowAsyncHandleState::ahsOpen) return 0;
  uint64_t Sent = 0;
  const TVarrowIoStatus Status = VarrowSocketSend(Socket, Data, Count, Sent);
  Sent = Transfer(Status, Sent);
  // State is tested again because Transfer may just have failed the handle. Example: of 1000 bytes
  // the socket takes 400, so Sent < Count, write interest is added and 400 is returned; the caller
  // keeps the other 600 and sends them from OnSendReady.
  if (State == TVarrowAsyncHandleState::ahsOpen &&
      (Status == TVarrowIoStatus::iosWouldBlock || (Status == TVarrowIoStatus::iosOk && Sent < Count))) {
    Interest.Include(TPollEvent::peWrite);
    WantWrite = true;
  }
  return Sent;
}

uint64_t TVarrowAsyncTcp::Receive(void* Buffer, uint64_t Count) {
  if (State != TVarrowAsyncHandleState::ahsOpen) return 0;
  uint64_t Received = 0;
  const TVarrowIoStatus Status = VarrowSocketReceive(Socket, Buffer, Count, Received);
  Received = Transfer(Status, Received);
  if (Status == TVarrowIoStatus::iosOk && Received == 0) EndOfStream = true;
  return Received;
}

// A writable event says that the connect has ended, not that it worked; the socket's pending error
// decides. State and Interest are set before OnConnect runs, so the handler can call Send at once
// instead of getting 0 from a handle that is not open.
void TVarrowAsyncTcp::ResolveConnect() {
  int32_t Code = 0;
  if (VarrowSocketPendingError(Socket, Code) != TVarrowIoStatus::iosOk) Code = VarrowSocketLastError();
  if (Code != 0) {
    Defer(Code);
    return;
  }
  State = TVarrowAsyncHandleState::ahsOpen;
  Interest = TPollEvents{TPollEvent::peRead};
  if (OnConnect) OnConnect(this);
}

void TVarrowAsyncTcp::AcceptPending() {
  // Takes connections until the queue is drained. Closed is checked on each round because OnAccept
  // may close the listener itself.
  while (!Closed) {
    TSocketHandle NewSocket;
    TEndpoint Peer;
    const TVarrowIoStatus Status = VarrowSocketAccept(Socket, NewSocket, &Peer, true);
    if (Status == TVarrowIoStatus::iosWouldBlock) break;
    if (Status == TVarrowIoStatus::iosClosed) continue;  // aborted before it was accepted
    if (Status != TVarrowIoStatus::iosOk) {
      Defer(VarrowSocketLastError());
      break;
    }
    if (!OnAccept) {
      VarrowSocketClose(NewSocket);
      break;
    }
    auto Accepted = std::make_unique<TVarrowAsyncTcp>(Engine);
    // The accepted handle is open and has its peer address before the handler sees it. PollItems
    // was built before this dispatch, so the new socket is first polled in the next cycle.
    Accepted->Adopt(NewSocket, Family);
    Accepted->RemoteEndpoint = Peer;
    TVarrowAsyncTcp* Added = Engine->AddHandle(std::move(Accepted));
    OnAccept(this, Added);
  }
}

// ---- TVarrowAsyncEngine --------------------------------------------------------------------

TVarrowAsyncEngine::~TVarrowAsyncEngine() = default;

TVarrowAsyncTcp* TVarrowAsyncEngine::CreateTcp() { return AddHandle(std::make_unique<TVarrowAsyncTcp>(this)); }

TVarrowAsyncTcp* TVarrowAsyncEngine::AddHandle(std::unique_ptr<TVarrowAsyncTcp> Handle) {
  TVarrowAsyncTcp* Result = Handle.get();
  Handles.push_back(std::move(Handle));
  return Result;
}

bool TVarrowAsyncEngine::Poll(int32_t TimeoutMs) {
  if (Polling) throw EVarrowSocketError("Poll is already running: a handler must not pump its own engine", 0);
  Polling = true;
  // Ends the cycle on every way out, also when a handler throws. PollHandles holds plain pointers,
  // so it is cleared before Sweep frees the handles they point to.
  struct TCycleEnd {
    TVarrowAsyncEngine& Engine;
    ~TCycleEnd() {
      Engine.Polling = false;
      Engine.PollHandles.clear();
      Engine.Sweep();
    }
  } CycleEnd{*this};

  bool Result = DeliverDeferred();
  const int32_t Count = BuildInterest();
  // Returns without waiting when no socket is active, so a caller must not count on Poll to sleep
  // for TimeoutMs.
  if (Count == 0) return Result;
  int32_t Ready = 0;
  const TVarrowIoStatus Status = VarrowSocketPoll(PollItems, TimeoutMs, Ready);
  if (Status == TVarrowIoStatus::iosInterrupted)
    throw EVarrowInterrupted("async poll interrupted", VarrowSocketLastError());
  if (Status != TVarrowIoStatus::iosOk) throw EVarrowSocketError("async poll", VarrowSocketLastError());
  if (Ready > 0) {
    Result = true;
    for (std::size_t I = 0; I < PollItems.size(); ++I) DispatchEvents(PollHandles[I], PollItems[I].Ready);
  }
  return Result;
}

bool TVarrowAsyncEngine::DeliverDeferred() {
  bool Delivered = false;
  // The count is taken up front, so handles created by an OnDisconnect handler wait for the next
  // cycle.
  const std::size_t Count = Handles.size();
  for (std::size_t I = 0; I < Count && I < Handles.size(); ++I) {
    TVarrowAsyncHandle* Handle = Handles[I].get();
    if (Handle->State != TVarrowAsyncHandleState::ahsFailed || Handle->Closed) continue;
    Handle->State = TVarrowAsyncHandleState::ahsFailureDelivered;
    Delivered = true;
    // The handle is closed whatever the handler does: one that throws must not keep it (and its
    // socket) for ever in the failure-delivered state, which nothing sweeps.
    struct TCloseOnExit {
      TVarrowAsyncHandle* Handle;
      ~TCloseOnExit() { Handle->Close(); }
    } Closer{Handle};
    if (Handle->OnDisconnect) Handle->OnDisconnect(Handle, Handle->DeferredError);
  }
  return Delivered;
}

int32_t TVarrowAsyncEngine::BuildInterest() {
  PollItems.clear();
  PollHandles.clear();
  for (const auto& Owned : Handles) {
    TVarrowAsyncHandle* Handle = Owned.get();
    if (Handle->Closed || Handle->Socket == INVALID_SOCKET_HANDLE) continue;
    const TVarrowAsyncHandleState State = Handle->State;
    if (State != TVarrowAsyncHandleState::ahsConnecting && State != TVarrowAsyncHandleState::ahsListening &&
        State != TVarrowAsyncHandleState::ahsOpen)
      continue;
    TPollEvents Events = Handle->Interest;
    // Without a reader, waiting data would make the poll return again and again with nobody to
    // consume it.
    if (State == TVarrowAsyncHandleState::ahsOpen && !Handle->OnReceive) Events.Exclude(TPollEvent::peRead);
    if (State == TVarrowAsyncHandleState::ahsListening && !static_cast<TVarrowAsyncTcp*>(Handle)->OnAccept)
      Events.Exclude(TPollEvent::peRead);
    if (Events.Empty()) continue;
    PollItems.push_back(TPollItem{Handle->Socket, Events, TPollEvents{}});
    PollHandles.push_back(Handle);
  }
  return static_cast<int32_t>(PollItems.size());
}

void TVarrowAsyncEngine::DispatchEvents(TVarrowAsyncHandle* Handle, TPollEvents Events) {
  Handle->LastEvents = Events;
  // A handler that ran earlier in this cycle may have closed this handle; it is still in memory
  // because Sweep has not run yet.
  if (Handle->Closed || Events.Empty()) return;
  auto* Tcp = static_cast<TVarrowAsyncTcp*>(Handle);
  if (Events.Contains(TPollEvent::peInvalid)) {
    int32_t Code = 0;
    if (VarrowSocketPendingError(Handle->Socket, Code) != TVarrowIoStatus::iosOk) Code = VarrowSocketLastError();
    Handle->Defer(Code);
    return;
  }
  // No particular event is asked for: an error or hangup during the connect also ends it, and
  // ResolveConnect finds the code.
  if (Handle->State == TVarrowAsyncHandleState::ahsConnecting) {
    Tcp->ResolveConnect();
    return;
  }
  if (Handle->State == TVarrowAsyncHandleState::ahsListening) {
    if (Events.Contains(TPollEvent::peRead)) Tcp->AcceptPending();
    return;
  }
  if (Events.Contains(TPollEvent::peWrite)) {
    // Removes the write interest that a short Send added, before the handler runs: if OnSendReady
    // sends short again, Send puts it back. Left in place with nothing to send, it would make the
    // poll return at once.
    if (Handle->WantWrite) {
      Handle->Interest.Exclude(TPollEvent::peWrite);
      Handle->WantWrite = false;
    }
    if (Handle->OnSendReady) Handle->OnSendReady(Handle);
    // OnSendReady may have closed the handle, or its Send may have deferred a failure; neither
    // should go on to OnReceive.
    if (Handle->Closed || Handle->State != TVarrowAsyncHandleState::ahsOpen) return;
  }
  const bool ErrorOrHangup = Events.Contains(TPollEvent::peError) || Events.Contains(TPollEvent::peHangup);
  // Errors and hangups go to the reader as well, so it can drain the bytes that arrived before the
  // connection broke.
  if (Handle->OnReceive && (Events.Contains(TPollEvent::peRead) || ErrorOrHangup)) {
    Handle->EndOfStream = false;
    Handle->OnReceive(Handle);
    if (Handle->Closed) return;
    if (Handle->EndOfStream) {
      // Code 0 reaches OnDisconnect as an orderly end. If Receive deferred a real error during the
      // same handler, that one stays, since Defer keeps the first.
      Handle->Defer(0);
      return;
    }
    if (!Events.Contains(TPollEvent::peError)) return;
    int32_t Code = 0;
    if (VarrowSocketPendingError(Handle->Socket, Code) != TVarrowIoStatus::iosOk) Code = VarrowSocketLastError();
    if (Code != 0) Handle->Defer(Code);
    return;
  }
  if (ErrorOrHangup) {
    int32_t Code = 0;
    if (VarrowSocketPendingError(Handle->Socket, Code) != TVarrowIoStatus::iosOk) Code = VarrowSocketLastError();
    // A hangup without a pending error counts as the peer ending the stream.
    if (Code == 0) Handle->EndOfStream = true;
    Handle->Defer(Code);
  }
}

// Compacts the list in place and keeps its order. With A closed and B and C open, B moves to slot
// 0, C to slot 1, Kept ends at 2 and the list shrinks to 2. Freeing a handle closes its socket and
// calls no event.
void TVarrowAsyncEngine::Sweep() {
  std::size_t Kept = 0;
  for (std::size_t I = 0; I < Handles.size(); ++I) {
    if (Handles[I]->Closed) {
      Handles[I].reset();
    } else {
      if (Kept != I) Handles[Kept] = std::move(Handles[I]);
      ++Kept;
    }
  }
  Handles.resize(Kept);
}
