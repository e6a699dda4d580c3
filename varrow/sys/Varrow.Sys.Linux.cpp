/*
 * Passes each call of the networking layer to one Linux system call or C library function and
 * returns what the system returned, without retrying. Most failures leave their reason in errno,
 * so SysLastError must be read before another call can overwrite it. SysClassifyError then turns
 * that code into the portable status the callers act on.
 */
#include "varrow/sys/Varrow.Sys.Linux.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

int SysSocket(int Family, int Type, int Protocol) {
  // Close-on-exec: the program starts alert programs, which must not inherit connections.
  return ::socket(Family, Type | SOCK_CLOEXEC, Protocol);
}

int SysConnect(int Handle, const sockaddr* Address, socklen_t Length) {
  return ::connect(Handle, Address, Length);
}

int SysAccept(int Handle, sockaddr* Address, socklen_t* Length) {
  // An accepted socket does not inherit close-on-exec from the listener; setting it in the same
  // call leaves no gap in which another thread could start a program.
  return ::accept4(Handle, Address, Length, SOCK_CLOEXEC);
}

ssize_t SysSend(int Handle, const void* Data, std::size_t Count) {
  return ::send(Handle, Data, Count, MSG_NOSIGNAL);
}

ssize_t SysRecv(int Handle, void* Buffer, std::size_t Count) { return ::recv(Handle, Buffer, Count, 0); }

int SysClose(int Handle) { return ::close(Handle); }

int SysSetSockOpt(int Handle, int Level, int Option, const void* Value, socklen_t Length) {
  return ::setsockopt(Handle, Level, Option, Value, Length);
}

int SysGetSockOpt(int Handle, int Level, int Option, void* Value, socklen_t* Length) {
  return ::getsockopt(Handle, Level, Option, Value, Length);
}

int SysGetHostName(char* Buffer, std::size_t Size) { return ::gethostname(Buffer, Size); }

int SysSetNonBlocking(int Handle, bool On) {
  const int Flags = ::fcntl(Handle, F_GETFL);
  if (Flags == -1) return -1;
  // Starts from the flags just read so that the other status flags survive the change.
  return ::fcntl(Handle, F_SETFL, On ? (Flags | O_NONBLOCK) : (Flags & ~O_NONBLOCK));
}

int SysPoll(TSysPollFd* Items, nfds_t Count, int TimeoutMs) { return ::poll(Items, Count, TimeoutMs); }

int SysLastError() { return errno; }

void SysSetLastError(int Code) { errno = Code; }

bool SysAddressToText(int Family, const void* Address, char* Buffer, socklen_t Size) {
  return ::inet_ntop(Family, Address, Buffer, Size) != nullptr;
}

bool SysTextToAddress(int Family, const char* Text, void* Address) {
  // inet_pton gives 0 for malformed text and -1 for an unknown family; both become false.
  return ::inet_pton(Family, Text, Address) == 1;
}

int SysGetAddressInfo(const char* Host, const char* Service, const addrinfo* Hints, PSysAddrInfo* Result) {
  // Errors come back as EAI_ codes in the return value, not as errno values, so they are not input
  // for SysClassifyError. A successful result is released with SysFreeAddressInfo.
  return ::getaddrinfo(Host, Service, Hints, Result);
}

void SysFreeAddressInfo(PSysAddrInfo Info) {
  if (Info) ::freeaddrinfo(Info);
}

int SysSuppressSigPipe(int) { return 0; }

int SysSetTimeout(int Handle, TTimeoutKind Kind, uint32_t Milliseconds) {
  timeval Value{};
  // 1500 ms becomes 1 s and 500000 us. Zero gives an all-zero timeval, which the kernel takes as
  // no timeout.
  Value.tv_sec = static_cast<time_t>(Milliseconds / 1000);
  Value.tv_usec = static_cast<suseconds_t>((Milliseconds % 1000) * 1000);
  const int Option = Kind == TTimeoutKind::tkReceive ? SO_RCVTIMEO : SO_SNDTIMEO;
  return ::setsockopt(Handle, SOL_SOCKET, Option, &Value, sizeof Value);
}

TVarrowIoStatus SysClassifyError(int Code, bool Connecting) {
  switch (Code) {
    case EINTR:
      return TVarrowIoStatus::iosInterrupted;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      // An expired SO_RCVTIMEO also reports EAGAIN, so a timed-out blocking receive arrives here
      // as iosWouldBlock, not iosTimedOut.
      return Connecting ? TVarrowIoStatus::iosInProgress : TVarrowIoStatus::iosWouldBlock;
    case EINPROGRESS:
      return TVarrowIoStatus::iosInProgress;
    case EPIPE:
    case ECONNABORTED:
    case ECONNRESET:
    case ENOTCONN:
      return TVarrowIoStatus::iosClosed;
    case ECONNREFUSED:
      return Connecting ? TVarrowIoStatus::iosFailed : TVarrowIoStatus::iosClosed;
    case ETIMEDOUT:
      return TVarrowIoStatus::iosTimedOut;
    default:
      return TVarrowIoStatus::iosFailed;
  }
}
