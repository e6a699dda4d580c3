// Varrow.Sync: the blocking socket of the library's blocking clients. TVarrowSocketBase holds
// one socket with its options and time-outs, waits for readiness, resolves names and turns
// every failed system call into the right kind of EVarrowException; TVarrowTcpSocket connects
// to a host over all its resolved addresses in turn (optionally bounded per address), sends a
// whole buffer and receives. One thread at a time; every call blocks for at most the
// configured time-outs.
#pragma once

#include <cstdint>
#include <string>

#include "varrow/Varrow.Sys.h"

class TVarrowSocketBase {
 public:
  TVarrowSocketBase();
  virtual ~TVarrowSocketBase();
  TVarrowSocketBase(const TVarrowSocketBase&) = delete;
  TVarrowSocketBase& operator=(const TVarrowSocketBase&) = delete;

  bool GetOpen() const { return Handle != INVALID_SOCKET_HANDLE; }
  // Negative values are stored as 0 (no limit); applied at once to an open socket.
  void SetTimeout(int32_t Milliseconds);
  int32_t GetTimeout() const { return Timeout; }
  virtual void Close();
  // True when the socket became ready for Event (or reported an error, hang-up or invalid).
  bool Wait(TPollEvent Event, int32_t TimeoutMs);
  // Raises EVarrowResolveError "cannot resolve <host>" when nothing usable resolves.
  TEndpointArray Resolve(const std::string& Host, uint16_t Port);

  TSocketHandle Handle = INVALID_SOCKET_HANDLE;
  TAddressFamily Family = TAddressFamily::afIPv4;
  bool ReuseAddress = false;
  bool Broadcast = false;
  uint8_t IPv6Mode = 0;  // 0 system default, 1 IPV6_V6ONLY on, 2 off (IPv6 sockets only)
  TSocketKind SocketKind = TSocketKind::skStream;

 protected:
  // Raise E through the library's message format, with errno as the code.
  template <class E>
  [[noreturn]] void Fail(const std::string& Message) {
    throw E(Message, VarrowSocketLastError());
  }
  // Time-outs, lost connections and interruptions raise their own kinds; anything else E.
  template <class E>
  [[noreturn]] void FailStatus(TVarrowIoStatus Status, int32_t Code, const std::string& Message) {
    switch (Status) {
      case TVarrowIoStatus::iosWouldBlock:
      case TVarrowIoStatus::iosTimedOut:
        throw EVarrowTimeoutError(Message + " timed out", Code);
      case TVarrowIoStatus::iosClosed:
        throw EVarrowDisconnected(Message + ": connection lost", Code);
      case TVarrowIoStatus::iosInterrupted:
        throw EVarrowInterrupted(Message + " interrupted", Code);
      default:
        throw E(Message, Code);
    }
  }
  template <class E>
  void Check(TVarrowIoStatus Status, const std::string& Message) {
    if (Status != TVarrowIoStatus::iosOk) FailStatus<E>(Status, VarrowSocketLastError(), Message);
  }
  void SetFlagOption(int Option, bool On);
  void ApplySettings();
  void ApplyIPv6Mode();
  void ApplyTimeout();
  void NeedHandle(TAddressFamily TheFamily);

  int32_t Timeout = 0;  // ms; 0 leaves the socket without receive and send time-outs
  TPollItemArray PollItems;
};

class TVarrowTcpSocket : public TVarrowSocketBase {
 public:
  TVarrowTcpSocket();
  ~TVarrowTcpSocket() override;

  // Negative values are stored as 0 (a plain blocking connect bounded only by the system).
  void SetConnectTimeout(int32_t Milliseconds);
  int32_t GetConnectTimeout() const { return ConnectTimeout; }
  // Tries every resolved address in order; raises when none connects, leaving no socket open.
  void Connect(const std::string& Host, uint16_t Port);
  // Sends all Count bytes or raises; returns Count.
  uint64_t Send(const void* Buffer, uint64_t Count);
  // At most Count bytes; 0 at the end of the stream (which clears Connected).
  uint64_t Receive(void* Buffer, uint64_t Count);
  void Close() override;
  // One connect attempt on the open socket.
  TVarrowIoStatus Attempt(const TEndpoint& Endpoint, int32_t& Code);

  TEndpoint Endpoint;  // valid after a successful Connect
  bool Connected = false;

 private:
  [[noreturn]] void FailConnect(TVarrowIoStatus Status, int32_t Code, const std::string& Message);

  int32_t ConnectTimeout = 0;
};
