// Varrow.Sys: the portable socket API. Every call reports its outcome as a TVarrowIoStatus and
// leaves errno as the system set it (fetch it with VarrowSocketLastError and pass it to the
// exception constructors); nothing here raises or keeps state between calls, and every
// function may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "varrow/Varrow.Sys.Types.h"

TVarrowIoStatus VarrowSocketCreate(TAddressFamily Family, TSocketKind Kind, TSocketHandle& Handle);
TVarrowIoStatus VarrowSocketConnect(TSocketHandle Handle, const TEndpoint& Endpoint);
// Endpoint may be null when the peer address is not wanted.
TVarrowIoStatus VarrowSocketAccept(TSocketHandle Listening, TSocketHandle& NewHandle, TEndpoint* Endpoint,
                                   bool NonBlocking);
TVarrowIoStatus VarrowSocketSend(TSocketHandle Handle, const void* Data, uint64_t Count, uint64_t& Sent);
// 0 received with iosOk is the peer's orderly end.
TVarrowIoStatus VarrowSocketReceive(TSocketHandle Handle, void* Buffer, uint64_t Count, uint64_t& Received);
// An interrupted close counts as done: the descriptor may already be reused, so it is never
// closed twice.
TVarrowIoStatus VarrowSocketClose(TSocketHandle Handle);
TVarrowIoStatus VarrowSocketSetNonBlocking(TSocketHandle Handle, bool On);
TVarrowIoStatus VarrowSocketSetOption(TSocketHandle Handle, int Level, int Option, const void* Value,
                                      uint32_t Length);
TVarrowIoStatus VarrowSocketSetTimeout(TSocketHandle Handle, TTimeoutKind Kind, uint32_t Milliseconds);
TVarrowIoStatus VarrowSocketPendingError(TSocketHandle Handle, int32_t& Code);
// Clears each item's Ready, polls, and fills Ready. An empty array returns at once.
TVarrowIoStatus VarrowSocketPoll(TPollItemArray& Items, int32_t TimeoutMs, int32_t& Ready);
// getaddrinfo in the order the system gives; only IPv4 and IPv6 results are kept.
TVarrowIoStatus VarrowResolve(const std::string& Host, uint16_t Port, TSocketKind Kind, TEndpointArray& Endpoints);
TVarrowIoStatus VarrowGetHostName(std::string& Name);
bool VarrowIsAddressLiteral(std::string_view Text);
int32_t VarrowSocketLastError();
TVarrowIoStatus VarrowClassifyError(int32_t Code, bool Connecting);

// Test seam: names listed here resolve to the given address literals, in order, before the
// system resolver is asked (a test cannot otherwise give one name both ::1 and 127.0.0.1).
// Empty by default; an empty list clears it.
void VarrowSetTestHosts(std::vector<std::pair<std::string, std::vector<std::string>>> Hosts);

// Internal steps, exposed for the units above this one and their tests.
bool EncodeEndpoint(const TEndpoint& Endpoint, TSockAddrBuffer& Buffer, uint32_t& Length);
bool DecodeEndpoint(const TSockAddrBuffer& Buffer, TEndpoint& Endpoint);
