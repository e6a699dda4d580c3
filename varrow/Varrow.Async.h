// Varrow.Async: a single-threaded, poll-driven engine for non-blocking TCP sockets. The engine
// owns its handles; each handle wraps one socket and reports through its events, which run
// only inside Poll. Failures never raise into a transfer: they are recorded on the handle
// (the first one wins) and delivered to OnDisconnect at the start of the next Poll, after
// which the handle is closed. Closed handles are freed by the sweep at the end of the cycle
// in which they were closed; callers never free handles, they Close them.
//
// One thread: the thread that calls Poll also creates handles, connects, sends, receives,
// closes and runs every event. An event must not call Poll of its own engine.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "varrow/Varrow.Sys.Types.h"

class TVarrowAsyncEngine;
class TVarrowAsyncTcp;
// Declared for the engine's tests, which reach the internal steps through it (defined there).
struct TVarrowAsyncTestSeam;

// ahsIdle -> ahsConnecting [Connect] -> ahsOpen [ResolveConnect] ; any -> ahsFailed [Defer]
// ahsFailed -> ahsFailureDelivered [DeliverDeferred, which also closes the handle]
enum class TVarrowAsyncHandleState : uint8_t {
  ahsIdle = 0,
  ahsConnecting = 1,
  ahsListening = 2,
  ahsOpen = 3,
  ahsFailed = 4,            // a failure is recorded but not yet delivered
  ahsFailureDelivered = 5,
};

class TVarrowAsyncHandle {
 public:
  using TEvent = std::function<void(TVarrowAsyncHandle*)>;
  using TDisconnectEvent = std::function<void(TVarrowAsyncHandle*, int32_t)>;

  virtual ~TVarrowAsyncHandle();
  TVarrowAsyncHandle(const TVarrowAsyncHandle&) = delete;
  TVarrowAsyncHandle& operator=(const TVarrowAsyncHandle&) = delete;

  // Marks the handle closed; idempotent and safe inside any event of any handle. The socket
  // is closed when the engine frees the handle.
  void Close() { Closed = true; }

  TSocketHandle GetSocket() const { return Socket; }
  TVarrowAsyncEngine* GetEngine() const { return Engine; }
  bool IsClosed() const { return Closed; }
  TVarrowAsyncHandleState GetState() const { return State; }
  // The poll events the handle waits for: read, and write while a short send waits.
  TPollEvents GetInterest() const { return Interest; }
  // A receive returned 0 bytes during the current OnReceive: the peer ended the stream.
  bool GetEndOfStream() const { return EndOfStream; }
  // A send was short or would block; write interest was added until the next writable event.
  bool GetWantWrite() const { return WantWrite; }
  const TEndpoint& GetRemoteEndpoint() const { return RemoteEndpoint; }

  TEvent OnConnect;
  TEvent OnReceive;
  TEvent OnSendReady;
  TDisconnectEvent OnDisconnect;

 protected:
  explicit TVarrowAsyncHandle(TVarrowAsyncEngine* TheEngine) : Engine(TheEngine) {}

 private:
  // The engine and the TCP handle drive these steps; nothing else changes a handle's state.
  friend class TVarrowAsyncEngine;
  friend class TVarrowAsyncTcp;
  friend struct TVarrowAsyncTestSeam;

  void Defer(int32_t Code);
  void Adopt(TSocketHandle Handle, TAddressFamily TheFamily);
  bool NeedSocket(TAddressFamily TheFamily, int32_t& Error);
  uint64_t Transfer(TVarrowIoStatus Status, uint64_t Count);

  TSocketHandle Socket = INVALID_SOCKET_HANDLE;
  TVarrowAsyncEngine* Engine = nullptr;  // not owned
  bool Closed = false;
  TPollEvents Interest{TPollEvent::peRead};
  TVarrowAsyncHandleState State = TVarrowAsyncHandleState::ahsIdle;
  int32_t DeferredError = 0;  // for OnDisconnect; 0 = orderly end
  bool EndOfStream = false;
  bool WantWrite = false;
  int32_t LastError = 0;
  TVarrowIoStatus LastStatus = TVarrowIoStatus::iosOk;
  TPollEvents LastEvents;
  TAddressFamily Family = TAddressFamily::afIPv4;
  TEndpoint RemoteEndpoint;
  TSocketKind Kind = TSocketKind::skStream;
  bool DeferDatagramErrors = true;
};

class TVarrowAsyncTcp : public TVarrowAsyncHandle {
 public:
  using TAcceptEvent = std::function<void(TVarrowAsyncTcp*, TVarrowAsyncTcp*)>;

  explicit TVarrowAsyncTcp(TVarrowAsyncEngine* TheEngine) : TVarrowAsyncHandle(TheEngine) {}

  // Starts a non-blocking connect; a failure arrives as OnDisconnect, never here. A second
  // Connect raises EVarrowSocketError.
  void Connect(const TEndpoint& Endpoint);
  // Bytes sent; 0 when nothing could be sent or the handle is not open. A short send adds
  // write interest until the next writable event.
  uint64_t Send(const void* Data, uint64_t Count);
  // Bytes received; 0 when nothing is available, at end of stream or when not open.
  uint64_t Receive(void* Buffer, uint64_t Count);

  TAcceptEvent OnAccept;

 private:
  friend class TVarrowAsyncEngine;

  void ResolveConnect();
  void AcceptPending();
};

class TVarrowAsyncEngine {
 public:
  TVarrowAsyncEngine() = default;
  // Frees every handle (closing its socket) without calling any event.
  virtual ~TVarrowAsyncEngine();
  TVarrowAsyncEngine(const TVarrowAsyncEngine&) = delete;
  TVarrowAsyncEngine& operator=(const TVarrowAsyncEngine&) = delete;

  // A new handle on this engine, without a socket yet; owned by the engine.
  TVarrowAsyncTcp* CreateTcp();
  // Handles in the list, including those closed during the current cycle until the sweep.
  int32_t GetCount() const { return static_cast<int32_t>(Handles.size()); }
  // One cycle: deliver deferred failures, poll every active socket (at most TimeoutMs; not at
  // all when none is active), dispatch, sweep. True when anything was delivered.
  virtual bool Poll(int32_t TimeoutMs);
  // Inside Poll (an event is running).
  bool IsPolling() const { return Polling; }

 private:
  friend class TVarrowAsyncTcp;
  friend struct TVarrowAsyncTestSeam;

  bool DeliverDeferred();
  int32_t BuildInterest();
  void DispatchEvents(TVarrowAsyncHandle* Handle, TPollEvents Events);
  void Sweep();
  // Adds an adopted handle (accepting listeners).
  TVarrowAsyncTcp* AddHandle(std::unique_ptr<TVarrowAsyncTcp> Handle);

  std::vector<std::unique_ptr<TVarrowAsyncHandle>> Handles;
  TPollItemArray PollItems;
  std::vector<TVarrowAsyncHandle*> PollHandles;
  bool Polling = false;
};
