/*
 * Carries the portable socket calls over to the Sys* layer and turns each failed system call into
 * a TVarrowIoStatus read from errno. Addresses cross the border through EncodeEndpoint and
 * DecodeEndpoint, which translate between TEndpoint and the raw sockaddr bytes that connect,
 * accept and the resolver use. Name lookups consult the test table first and go to the system
 * resolver for a name it lacks. What outlives a call is that table, shared by all threads under a
 * mutex, and a poll array kept per thread.
 */
#include "varrow/Varrow.Sys.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "varrow/sys/Varrow.Sys.Linux.h"

namespace {

int ToSysFamily(TAddressFamily Family) { return Family == TAddressFamily::afIPv6 ? AF_INET6 : AF_INET; }

// Empty text fails here without a system call; the callers decide whether errno needs setting.
bool TextToAddress(int Family, const std::string& Text, void* Address) {
  if (Text.empty()) return false;
  return SysTextToAddress(Family, Text.c_str(), Address);
}

std::string AddressToText(int Family, const void* Address) {
  // The longest IPv6 text takes 46 bytes with its terminator, so 64 is enough. A failed conversion
  // yields an empty string.
  char Buffer[64];
  if (!SysAddressToText(Family, Address, Buffer, sizeof Buffer)) return std::string();
  return std::string(Buffer);
}

// Must run directly after the failed call, because a later call may overwrite errno. Only
// VarrowSocketConnect passes true for Connecting.
TVarrowIoStatus StatusFromErrno(bool Connecting) {
  return SysClassifyError(SysLastError(), Connecting);
}

// Shared by send and receive. A result of 0 is still iosOk, so the end of a stream shows in Count
// and not in the status.
TVarrowIoStatus TransferStatus(ssize_t Result, uint64_t& Count) {
  if (Result < 0) {
    Count = 0;
    return StatusFromErrno(false);
  }
  Count = static_cast<uint64_t>(Result);
  return TVarrowIoStatus::iosOk;
}

// A function-local static is built on first use and thread-safely, so the table can be used even
// while other units are still initialising.
std::mutex& TestHostsLock() {
  static std::mutex Lock;
  return Lock;
}

// The caller must hold TestHostsLock for as long as it uses the returned reference.
std::vector<std::pair<std::string, std::vector<std::string>>>& TestHosts() {
  static std::vector<std::pair<std::string, std::vector<std::string>>> Hosts;
  return Hosts;
}

// True when the name is in the test table; Addresses then holds its literals.
bool LookUpTestHost(const std::string& Host, std::vector<std::string>& Addresses) {
  std::lock_guard<std::mutex> Guard(TestHostsLock());
  for (const auto& Entry : TestHosts()) {
    if (Entry.first == Host) {
      // Copied under the lock so that resolving can go on without it. The first exact,
      // case-sensitive match wins, and a name listed with no addresses still counts as found,
      // which makes VarrowResolve fail instead of asking the system.
      Addresses = Entry.second;
      return true;
    }
  }
  return false;
}

void AppendAddressInfo(PSysAddrInfo List, TEndpointArray& Endpoints) {
  for (PSysAddrInfo Item = List; Item; Item = Item->ai_next) {
    // The size check keeps the memcpy below within Buffer.
    if (!Item->ai_addr || Item->ai_addrlen > SOCK_ADDR_BUFFER_SIZE) continue;
    TSockAddrBuffer Buffer{};
    std::memcpy(Buffer.Bytes, Item->ai_addr, Item->ai_addrlen);
    TEndpoint Endpoint;
    // Results of families other than IPv4 and IPv6 are dropped here, since DecodeEndpoint refuses
    // them.
    if (DecodeEndpoint(Buffer, Endpoint)) Endpoints.push_back(std::move(Endpoint));
  }
}

// getaddrinfo with the kind's hints; the list is freed on every path.
void ResolveOne(const std::string& Host, const std::string& Service, TSocketKind Kind, int Flags,
                TEndpointArray& Endpoints, bool& Failed) {
  // getaddrinfo demands that the hint fields not set here be zero or null.
  addrinfo Hints{};
  Hints.ai_family = AF_UNSPEC;
  // Fixing the socket type and protocol keeps an address from being listed once per socket type.
  Hints.ai_socktype = Kind == TSocketKind::skStream ? SOCK_STREAM : SOCK_DGRAM;
  Hints.ai_protocol = Kind == TSocketKind::skStream ? IPPROTO_TCP : IPPROTO_UDP;
  Hints.ai_flags = Flags;
  PSysAddrInfo List = nullptr;
  if (SysGetAddressInfo(Host.c_str(), Service.c_str(), &Hints, &List) != 0) {
    // Failed is set but never reset here, so one bad literal among several fails the whole
    // VarrowResolve call.
    Failed = true;
    return;
  }
  // Appending can throw when memory runs out; the guard's destructor then still frees the list.
  struct TFreeGuard {
    PSysAddrInfo List;
    ~TFreeGuard() { SysFreeAddressInfo(List); }
  } Guard{List};
  AppendAddressInfo(List, Endpoints);
}

}  // namespace

// On success Length is the size of the sockaddr written, on Linux 16 bytes for IPv4 and 28 for
// IPv6. On failure Length is 0 and errno is EINVAL, so callers can report it like a failed system
// call.
bool EncodeEndpoint(const TEndpoint& Endpoint, TSockAddrBuffer& Buffer, uint32_t& Length) {
  std::memset(Buffer.Bytes, 0, sizeof Buffer.Bytes);
  Length = 0;
  if (Endpoint.Family == TAddressFamily::afIPv6) {
    sockaddr_in6 Address{};
    Address.sin6_family = AF_INET6;
    Address.sin6_port = htons(Endpoint.Port);
    Address.sin6_scope_id = Endpoint.ScopeId;
    if (!TextToAddress(AF_INET6, Endpoint.Address, &Address.sin6_addr)) {
      SysSetLastError(EINVAL);
      return false;
    }
    std::memcpy(Buffer.Bytes, &Address, sizeof Address);
    Length = sizeof Address;
    return true;
  }
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_port = htons(Endpoint.Port);
  if (!TextToAddress(AF_INET, Endpoint.Address, &Address.sin_addr)) {
    SysSetLastError(EINVAL);
    return false;
  }
  std::memcpy(Buffer.Bytes, &Address, sizeof Address);
  Length = sizeof Address;
  return true;
}

// The family field decides how the remaining bytes are read. Ports are converted from network
// order: the bytes 0x1F 0x90 become 8080. An unknown family resets Endpoint to its defaults, so
// nothing from an earlier use stays in it.
bool DecodeEndpoint(const TSockAddrBuffer& Buffer, TEndpoint& Endpoint) {
  sa_family_t Family;
  std::memcpy(&Family, Buffer.Bytes + offsetof(sockaddr, sa_family), sizeof Family);
  if (Family == AF_INET) {
    sockaddr_in Address;
    std::memcpy(&Address, Buffer.Bytes, sizeof Address);
    Endpoint.Family = TAddressFamily::afIPv4;
    Endpoint.Port = ntohs(Address.sin_port);
    Endpoint.ScopeId = 0;
    Endpoint.Address = AddressToText(AF_INET, &Address.sin_addr);
    return true;
  }
  if (Family == AF_INET6) {
    sockaddr_in6 Address;
    std::memcpy(&Address, Buffer.Bytes, sizeof Address);
    Endpoint.Family = TAddressFamily::afIPv6;
    Endpoint.Port = ntohs(Address.sin6_port);
    Endpoint.ScopeId = Address.sin6_scope_id;
    Endpoint.Address = AddressToText(AF_INET6, &Address.sin6_addr);
    return true;
  }
  Endpoint = TEndpoint{};
  return false;
}

TVarrowIoStatus VarrowSocketCreate(TAddressFamily Family, TSocketKind Kind, TSocketHandle& Handle) {
  const bool Stream = Kind == TSocketKind::skStream;
  Handle = SysSocket(ToSysFamily(Family), Stream ? SOCK_STREAM : SOCK_DGRAM, Stream ? IPPROTO_TCP : IPPROTO_UDP);
  if (Handle == -1) return StatusFromErrno(false);
  // Writing to a stream whose peer has gone raises SIGPIPE, which by default ends the process;
  // datagram sockets do not raise it.
  if (Stream) SysSuppressSigPipe(Handle);
  return TVarrowIoStatus::iosOk;
}

TVarrowIoStatus VarrowSocketConnect(TSocketHandle Handle, const TEndpoint& Endpoint) {
  TSockAddrBuffer Buffer;
  uint32_t Length;
  // An address that does not parse fails before the socket is touched, with errno already set to
  // EINVAL.
  if (!EncodeEndpoint(Endpoint, Buffer, Length)) return TVarrowIoStatus::iosFailed;
  if (SysConnect(Handle, reinterpret_cast<const sockaddr*>(Buffer.Bytes), Length) != 0) return StatusFromErrno(true);
  return TVarrowIoStatus::iosOk;
}

TVarrowIoStatus VarrowSocketAccept(TSocketHandle Listening, TSocketHandle& NewHandle, TEndpoint* Endpoint,
                                   bool NonBlocking) {
  TSockAddrBuffer Buffer{};
  // Length goes in as the buffer's capacity and comes back as the address size, so it must be set
  // before the call.
  socklen_t Length = SOCK_ADDR_BUFFER_SIZE;
  NewHandle = SysAccept(Listening, reinterpret_cast<sockaddr*>(Buffer.Bytes), &Length);
  if (NewHandle == -1) return StatusFromErrno(false);
  SysSetNonBlocking(NewHandle, NonBlocking);
  if (Endpoint) DecodeEndpoint(Buffer, *Endpoint);
  return TVarrowIoStatus::iosOk;
}

// Sent may be less than Count; a caller that needs everything sent has to loop.
TVarrowIoStatus VarrowSocketSend(TSocketHandle Handle, const void* Data, uint64_t Count, uint64_t& Sent) {
  return TransferStatus(SysSend(Handle, Data, Count), Sent);
}

TVarrowIoStatus VarrowSocketReceive(TSocketHandle Handle, void* Buffer, uint64_t Count, uint64_t& Received) {
  return TransferStatus(SysRecv(Handle, Buffer, Count), Received);
}

TVarrowIoStatus VarrowSocketClose(TSocketHandle Handle) {
  if (SysClose(Handle) == 0) return TVarrowIoStatus::iosOk;
  const TVarrowIoStatus Status = StatusFromErrno(false);
  return Status == TVarrowIoStatus::iosInterrupted ? TVarrowIoStatus::iosOk : Status;
}

TVarrowIoStatus VarrowSocketSetNonBlocking(TSocketHandle Handle, bool On) {
  if (SysSetNonBlocking(Handle, On) == -1) return StatusFromErrno(false);
  return TVarrowIoStatus::iosOk;
}

TVarrowIoStatus VarrowSocketSetOption(TSocketHandle Handle, int Level, int Option, const void* Value,
                                      uint32_t Length) {
  if (SysSetSockOpt(Handle, Level, Option, Value, Length) != 0) return StatusFromErrno(false);
  return TVarrowIoStatus::iosOk;
}

TVarrowIoStatus VarrowSocketSetTimeout(TSocketHandle Handle, TTimeoutKind Kind, uint32_t Milliseconds) {
  if (SysSetTimeout(Handle, Kind, Milliseconds) != 0) return StatusFromErrno(false);
  return TVarrowIoStatus::iosOk;
}

// The status tells whether the query worked, while the socket's own error arrives in Code. Reading
// SO_ERROR also clears it, so a second call normally gives 0.
TVarrowIoStatus VarrowSocketPendingError(TSocketHandle Handle, int32_t& Code) {
  Code = 0;
  int Value = 0;
  socklen_t Length = sizeof Value;
  if (SysGetSockOpt(Handle, SOL_SOCKET, SO_ERROR, &Value, &Length) != 0) return StatusFromErrno(false);
  Code = Value;
  return TVarrowIoStatus::iosOk;
}

TVarrowIoStatus VarrowSocketPoll(TPollItemArray& Items, int32_t TimeoutMs, int32_t& Ready) {
  Ready = 0;
  if (Items.empty()) return TVarrowIoStatus::iosOk;
  // Reused per thread: the engine polls every cycle and should not allocate each time.
  thread_local std::vector<TSysPollFd> Fds;
  Fds.resize(Items.size());
  for (std::size_t I = 0; I < Items.size(); ++I) {
    TPollItem& Item = Items[I];
    Item.Ready = TPollEvents{};
    // poll skips negative descriptors, so an item holding INVALID_SOCKET_HANDLE is never reported
    // ready.
    Fds[I].fd = Item.Handle;
    Fds[I].events = 0;
    if (Item.Interest.Contains(TPollEvent::peRead)) Fds[I].events |= POLLIN;
    if (Item.Interest.Contains(TPollEvent::peWrite)) Fds[I].events |= POLLOUT;
    Fds[I].revents = 0;
  }
  // Any negative time-out waits without limit, and 0 only checks and returns.
  const int Result = SysPoll(Fds.data(), Fds.size(), TimeoutMs < 0 ? -1 : TimeoutMs);
  if (Result < 0) return StatusFromErrno(false);
  // This counts the items with at least one event, not the events.
  Ready = Result;
  for (std::size_t I = 0; I < Items.size(); ++I) {
    // Several bits can be set together: on Linux 0x11 is POLLIN with POLLHUP and gives both peRead
    // and peHangup, so data may still be waiting after a hang-up.
    const short Returned = Fds[I].revents;
    TPollEvents& Out = Items[I].Ready;
    if (Returned & POLLIN) Out.Include(TPollEvent::peRead);
    if (Returned & POLLOUT) Out.Include(TPollEvent::peWrite);
    if (Returned & POLLERR) Out.Include(TPollEvent::peError);
    if (Returned & POLLHUP) Out.Include(TPollEvent::peHangup);
    if (Returned & POLLNVAL) Out.Include(TPollEvent::peInvalid);
  }
  return TVarrowIoStatus::iosOk;
}

TVarrowIoStatus VarrowResolve(const std::string& Host, uint16_t Port, TSocketKind Kind, TEndpointArray& Endpoints) {
  Endpoints.clear();
  const std::string Service = std::to_string(Port);
  bool Failed = false;
  std::vector<std::string> TestAddresses;
  if (LookUpTestHost(Host, TestAddresses)) {
    // Literals only: AI_NUMERICHOST keeps the test table from ever reaching a name service.
    for (const std::string& Address : TestAddresses) ResolveOne(Address, Service, Kind, AI_NUMERICHOST, Endpoints, Failed);
  } else {
    ResolveOne(Host, Service, Kind, 0, Endpoints, Failed);
  }
  // It is all or nothing: addresses already gathered are discarded when one lookup fails.
  // getaddrinfo reports through its return value, so errno is set here to give callers a defined
  // code.
  if (Failed || Endpoints.empty()) {
    Endpoints.clear();
    SysSetLastError(EINVAL);
    return TVarrowIoStatus::iosFailed;
  }
  return TVarrowIoStatus::iosOk;
}

TVarrowIoStatus VarrowGetHostName(std::string& Name) {
  // Zero-filled and passed one byte short, so the name stays terminated even when the system
  // truncates it.
  char Buffer[256] = {};
  if (SysGetHostName(Buffer, sizeof Buffer - 1) != 0) {
    Name.clear();
    return StatusFromErrno(false);
  }
  Name = Buffer;
  return TVarrowIoStatus::iosOk;
}

bool VarrowIsAddressLiteral(std::string_view Text) {
  // A string_view need not end in a NUL, which the conversion needs. The in6_addr has room for
  // either family; "::1" fails as IPv4 and then passes as IPv6.
  const std::string Copy(Text);
  in6_addr Address;
  return TextToAddress(AF_INET, Copy, &Address) || TextToAddress(AF_INET6, Copy, &Address);
}

int32_t VarrowSocketLastError() { return SysLastError(); }

// For a code already in hand, such as the one from VarrowSocketPendingError, where 0 means no
// error.
TVarrowIoStatus VarrowClassifyError(int32_t Code, bool Connecting) {
  if (Code == 0) return TVarrowIoStatus::iosOk;
  return SysClassifyError(Code, Connecting);
}

// Replaces the whole table rather than adding to it. Lookups work on copies, so one already past
// the lock keeps its old addresses.
void VarrowSetTestHosts(std::vector<std::pair<std::string, std::vector<std::string>>> Hosts) {
  std::lock_guard<std::mutex> Guard(TestHostsLock());
  TestHosts() = std::move(Hosts);
}
