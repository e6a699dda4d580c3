// The networking library's vocabulary: the exception family every unit of it raises and the
// portable socket types (status values, poll events, endpoints) shared by the portable API
// (Varrow.Sys), the asynchronous engine and the blocking socket.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/Base.Exception.h"
#include "base/Base.Set.h"

// The root of the library's exceptions. The constructor is the library's CreateError: with a
// non-zero code the message becomes "<message> [<code>]: <strerror text>".
class EVarrowException : public Exception {
 public:
  EVarrowException(const std::string& Message, int32_t Code = 0);
  // The operating-system error code given at construction, 0 when none.
  int32_t ErrorCode() const { return FErrorCode; }

 private:
  int32_t FErrorCode;
};

// The kinds; callers choose the kind, none adds anything.
#define HW_VARROW_EXCEPTION_KIND(Name)     \
  class Name : public EVarrowException {   \
   public:                                  \
    using EVarrowException::EVarrowException; \
  }
HW_VARROW_EXCEPTION_KIND(EVarrowSocketError);
HW_VARROW_EXCEPTION_KIND(EVarrowConnectError);
HW_VARROW_EXCEPTION_KIND(EVarrowSendError);
HW_VARROW_EXCEPTION_KIND(EVarrowReceiveError);
HW_VARROW_EXCEPTION_KIND(EVarrowTimeoutError);
HW_VARROW_EXCEPTION_KIND(EVarrowDisconnected);
HW_VARROW_EXCEPTION_KIND(EVarrowResolveError);
// Always a system call that returned EINTR.
HW_VARROW_EXCEPTION_KIND(EVarrowInterrupted);
#undef HW_VARROW_EXCEPTION_KIND

// The operating system's text for an errno value.
std::string VarrowSystemErrorText(int32_t Code);

// A file descriptor; -1 means no socket.
using TSocketHandle = int;
inline constexpr TSocketHandle INVALID_SOCKET_HANDLE = -1;

enum class TAddressFamily : uint8_t { afIPv4 = 0, afIPv6 = 1 };
enum class TSocketKind : uint8_t { skStream = 0, skDatagram = 1 };
enum class TTimeoutKind : uint8_t { tkReceive = 0, tkSend = 1 };

// The outcome of every call of the portable API. The order matters: a status of at most
// iosInProgress is no error but a reason to try again later.
enum class TVarrowIoStatus : uint8_t {
  iosOk = 0,
  iosWouldBlock = 1,
  iosInProgress = 2,
  iosClosed = 3,
  iosInterrupted = 4,
  iosTimedOut = 5,
  iosFailed = 6,
};

// Only peRead and peWrite can be asked for; the other three are only reported.
enum class TPollEvent : uint8_t { peRead = 0, peWrite = 1, peError = 2, peHangup = 3, peInvalid = 4 };
using TPollEvents = TSet<TPollEvent>;

// One socket address in portable form: dotted IPv4 or IPv6 text as inet_ntop writes it (no
// brackets, no zone suffix), port in host order, IPv6 scope id (0 for IPv4).
struct TEndpoint {
  TAddressFamily Family = TAddressFamily::afIPv4;
  std::string Address;
  uint16_t Port = 0;
  uint32_t ScopeId = 0;
};
using TEndpointArray = std::vector<TEndpoint>;

struct TPollItem {
  TSocketHandle Handle = INVALID_SOCKET_HANDLE;
  TPollEvents Interest;
  TPollEvents Ready;
};
using TPollItemArray = std::vector<TPollItem>;

// Large enough for any address the layer accepts.
inline constexpr std::size_t SOCK_ADDR_BUFFER_SIZE = 128;
struct alignas(8) TSockAddrBuffer {
  uint8_t Bytes[SOCK_ADDR_BUFFER_SIZE];
};
