/*
 * Wraps blocking sockets in objects that report failures as exceptions. Connect resolves the host
 * and tries the endpoints in order, with a new socket for each, until one accepts; NeedHandle
 * creates the socket and applies the stored settings before the connect. Settings made while the
 * socket is closed are thus kept and take effect on the next one. Send and Receive then work on
 * the connected handle, and Close brings the object back to a state from which it can connect
 * again.
 */
#include "varrow/Varrow.Sync.h"

#include <netinet/in.h>
#include <sys/socket.h>

// ---- TVarrowSocketBase ---------------------------------------------------------------------

TVarrowSocketBase::TVarrowSocketBase() : PollItems(1) {}

TVarrowSocketBase::~TVarrowSocketBase() { TVarrowSocketBase::Close(); }

void TVarrowSocketBase::SetTimeout(int32_t Milliseconds) {
  // Negative values become 0. On a closed socket the value is just stored, and ApplySettings uses
  // it when the next socket is created.
  Timeout = Milliseconds < 0 ? 0 : Milliseconds;
  if (GetOpen()) ApplyTimeout();
}

void TVarrowSocketBase::Close() {
  if (!GetOpen()) return;
  VarrowSocketClose(Handle);
  Handle = INVALID_SOCKET_HANDLE;
}

bool TVarrowSocketBase::Wait(TPollEvent Event, int32_t TimeoutMs) {
  if (!GetOpen()) throw EVarrowSocketError("socket is not open", 0);
  PollItems[0].Handle = Handle;
  PollItems[0].Interest = TPollEvents{Event};
  PollItems[0].Ready = TPollEvents{};
  int32_t Count = 0;
  Check<EVarrowSocketError>(VarrowSocketPoll(PollItems, TimeoutMs, Count), "poll");
  // Whatever event the poll reports counts as ready, not just the one asked for. A true result can
  // therefore mean an error, which is why Attempt reads the pending error afterwards.
  return Count >= 1 && !PollItems[0].Ready.Empty();
}

TEndpointArray TVarrowSocketBase::Resolve(const std::string& Host, uint16_t Port) {
  TEndpointArray Endpoints;
  if (VarrowResolve(Host, Port, SocketKind, Endpoints) != TVarrowIoStatus::iosOk)
    Fail<EVarrowResolveError>("cannot resolve " + Host);
  return Endpoints;
}

void TVarrowSocketBase::SetFlagOption(int Option, bool On) {
  if (!GetOpen()) return;
  const int32_t Value = On ? 1 : 0;
  Check<EVarrowSocketError>(VarrowSocketSetOption(Handle, SOL_SOCKET, Option, &Value, sizeof Value), "setsockopt");
}

void TVarrowSocketBase::ApplySettings() {
  if (ReuseAddress) SetFlagOption(SO_REUSEADDR, true);
  if (Broadcast) SetFlagOption(SO_BROADCAST, true);
  if (IPv6Mode != 0 && Family == TAddressFamily::afIPv6) ApplyIPv6Mode();
  if (Timeout > 0) ApplyTimeout();
}

void TVarrowSocketBase::ApplyIPv6Mode() {
  // Mode 1 limits the socket to IPv6 and any other non-zero mode turns that limit off. Mode 0 does
  // not get here, so the system default stays.
  const int32_t Value = IPv6Mode == 1 ? 1 : 0;
  Check<EVarrowSocketError>(VarrowSocketSetOption(Handle, IPPROTO_IPV6, IPV6_V6ONLY, &Value, sizeof Value),
                            "IPV6_V6ONLY");
}

void TVarrowSocketBase::ApplyTimeout() {
  const uint32_t Ms = static_cast<uint32_t>(Timeout);
  Check<EVarrowSocketError>(VarrowSocketSetTimeout(Handle, TTimeoutKind::tkReceive, Ms), "SO_RCVTIMEO");
  Check<EVarrowSocketError>(VarrowSocketSetTimeout(Handle, TTimeoutKind::tkSend, Ms), "SO_SNDTIMEO");
}

void TVarrowSocketBase::NeedHandle(TAddressFamily TheFamily) {
  if (!GetOpen()) {
    TSocketHandle Created = INVALID_SOCKET_HANDLE;
    Check<EVarrowSocketError>(VarrowSocketCreate(TheFamily, SocketKind, Created), "socket");
    // Stored before the settings are applied: if one of them raises, Close can still find and
    // release the socket.
    Handle = Created;
    Family = TheFamily;
    ApplySettings();
    return;
  }
  if (Family != TheFamily) throw EVarrowSocketError("socket already open for a different address family", 0);
}

// ---- TVarrowTcpSocket ----------------------------------------------------------------------

TVarrowTcpSocket::TVarrowTcpSocket() { SocketKind = TSocketKind::skStream; }

TVarrowTcpSocket::~TVarrowTcpSocket() { TVarrowTcpSocket::Close(); }

void TVarrowTcpSocket::SetConnectTimeout(int32_t Milliseconds) { ConnectTimeout = Milliseconds < 0 ? 0 : Milliseconds; }

void TVarrowTcpSocket::Close() {
  TVarrowSocketBase::Close();
  Connected = false;
}

void TVarrowTcpSocket::FailConnect(TVarrowIoStatus Status, int32_t Code, const std::string& Message) {
  FailStatus<EVarrowConnectError>(Status, Code, Message);
}

// Without a connect timeout this is a plain blocking connect. With one, the socket is made
// non-blocking, the connect is started, Wait limits the time and the pending error gives the
// outcome. Code stays 0 on success and on a timeout with no pending error.
TVarrowIoStatus TVarrowTcpSocket::Attempt(const TEndpoint& Target, int32_t& Code) {
  Code = 0;
  if (ConnectTimeout == 0) {
    const TVarrowIoStatus Status = VarrowSocketConnect(Handle, Target);
    if (Status != TVarrowIoStatus::iosOk) Code = VarrowSocketLastError();
    return Status;
  }
  if (VarrowSocketSetNonBlocking(Handle, true) != TVarrowIoStatus::iosOk) {
    Code = VarrowSocketLastError();
    return TVarrowIoStatus::iosFailed;
  }
  // Back to blocking on every way out, also when Wait raises.
  struct TBlockingAgain {
    TSocketHandle Handle;
    ~TBlockingAgain() { VarrowSocketSetNonBlocking(Handle, false); }
  } BlockingAgain{Handle};
  TVarrowIoStatus Status = VarrowSocketConnect(Handle, Target);
  if (Status == TVarrowIoStatus::iosInProgress) {
    const bool Ready = Wait(TPollEvent::peWrite, ConnectTimeout);
    int32_t Pending = 0;
    // Read even when the wait ran out, so that a connect which failed with a real error is
    // reported with that error and not as a timeout.
    const bool ReadOk = VarrowSocketPendingError(Handle, Pending) == TVarrowIoStatus::iosOk;
    if (!Ready) {
      if (!ReadOk || Pending == 0) {
        Status = TVarrowIoStatus::iosTimedOut;
      } else {
        Code = Pending;
        Status = VarrowClassifyError(Pending, true);
      }
    } else if (!ReadOk) {
      Code = VarrowSocketLastError();
      Status = TVarrowIoStatus::iosFailed;
    } else {
      Code = Pending;
      // Success comes this way too: a connect that went through leaves Pending at 0, and the
      // status is derived from that.
      Status = VarrowClassifyError(Pending, true);
    }
  } else if (Status != TVarrowIoStatus::iosOk) {
    Code = VarrowSocketLastError();
  }
  return Status;
}

void TVarrowTcpSocket::Connect(const std::string& Host, uint16_t Port) {
  const TEndpointArray Endpoints = Resolve(Host, Port);
  int32_t LastCode = 0;
  // These starting values are what gets reported if the endpoint list is empty.
  TVarrowIoStatus LastStatus = TVarrowIoStatus::iosFailed;
  try {
    for (const TEndpoint& Candidate : Endpoints) {
      // Drops the socket of the previous try. If an IPv6 address is refused and an IPv4 one
      // follows, NeedHandle would otherwise find the old socket open and raise because of the
      // different family.
      Close();
      NeedHandle(Candidate.Family);
      int32_t Code = 0;
      const TVarrowIoStatus Status = Attempt(Candidate, Code);
      if (Status == TVarrowIoStatus::iosOk) {
        Connected = true;
        Endpoint = Candidate;
        return;
      }
      LastStatus = Status;
      // A timeout leaves Code at 0 and must not wipe out an error code from an earlier candidate.
      if (Code != 0) LastCode = Code;
    }
  } catch (...) {
    // By now Attempt has unwound and set the socket back to blocking, so that step still had a
    // valid handle.
    Close();
    throw;
  }
  Close();
  FailConnect(LastStatus, LastCode, "connect " + Host + ":" + std::to_string(Port));
}

// Loops until all bytes are handed over, so the result is always Count. If 400 of 1000 bytes are
// taken, Next moves on by 400 and Left becomes 600 for the next round. When an error is raised
// midway, the caller does not learn how many bytes had already gone out.
uint64_t TVarrowTcpSocket::Send(const void* Buffer, uint64_t Count) {
  const uint8_t* Next = static_cast<const uint8_t*>(Buffer);
  uint64_t Left = Count;
  while (Left > 0) {
    uint64_t Sent = 0;
    Check<EVarrowSendError>(VarrowSocketSend(Handle, Next, Left, Sent), "send");
    Next += Sent;
    Left -= Sent;
  }
  return Count;
}

uint64_t TVarrowTcpSocket::Receive(void* Buffer, uint64_t Count) {
  uint64_t Received = 0;
  Check<EVarrowReceiveError>(VarrowSocketReceive(Handle, Buffer, Count, Received), "recv");
  // Zero bytes for a non-empty buffer mean that the peer has ended the stream; a request for 0
  // bytes proves nothing and leaves the flag alone. The handle itself stays open until Close.
  if (Received == 0 && Count > 0) Connected = false;
  return Received;
}
