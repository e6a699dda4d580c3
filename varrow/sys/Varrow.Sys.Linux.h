// The only unit of the networking library that calls the operating system: one thin function
// per system call, each returning the system's raw result. Linux has no SO_NOSIGPIPE, so
// SIGPIPE is suppressed per send with MSG_NOSIGNAL instead.
#pragma once

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

#include "varrow/Varrow.Sys.Types.h"

using TSysPollFd = pollfd;
using PSysAddrInfo = addrinfo*;

int SysSocket(int Family, int Type, int Protocol);
int SysConnect(int Handle, const sockaddr* Address, socklen_t Length);
int SysAccept(int Handle, sockaddr* Address, socklen_t* Length);
ssize_t SysSend(int Handle, const void* Data, std::size_t Count);
ssize_t SysRecv(int Handle, void* Buffer, std::size_t Count);
int SysClose(int Handle);
int SysSetSockOpt(int Handle, int Level, int Option, const void* Value, socklen_t Length);
int SysGetSockOpt(int Handle, int Level, int Option, void* Value, socklen_t* Length);
int SysGetHostName(char* Buffer, std::size_t Size);
// -1 when F_GETFL fails, else the F_SETFL result.
int SysSetNonBlocking(int Handle, bool On);
int SysPoll(TSysPollFd* Items, nfds_t Count, int TimeoutMs);
int SysLastError();
void SysSetLastError(int Code);
bool SysAddressToText(int Family, const void* Address, char* Buffer, socklen_t Size);
bool SysTextToAddress(int Family, const char* Text, void* Address);
int SysGetAddressInfo(const char* Host, const char* Service, const addrinfo* Hints, PSysAddrInfo* Result);
void SysFreeAddressInfo(PSysAddrInfo Info);
// Nothing to do per socket on Linux: SysSend passes MSG_NOSIGNAL. Returns 0.
int SysSuppressSigPipe(int Handle);
int SysSetTimeout(int Handle, TTimeoutKind Kind, uint32_t Milliseconds);
TVarrowIoStatus SysClassifyError(int Code, bool Connecting);
