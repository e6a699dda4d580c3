/*
 * Turns a host name or address literal into an IP address and sends one echo to it; timeouts,
 * exceptions from the echo and failed lookups come back as a result whose Success stays false.
 */
#include "core/Core.PingProvider.h"

#include <algorithm>
#include <climits>
#include <exception>

#include "base/Base.Sync.h"

TPingProvider::TPingProvider() : FPing(TPing::CreateInstance()), FHostInfo(THostInfo::CreateInstance()) {}

TPingProvider::~TPingProvider() = default;

bool TPingProvider::ResolveHost(std::string_view Host, TIPAddr& Addr) {
  if (TryStrToIP(Host, Addr)) return true;
  AssertMayBlock("resolves a host name");
  TIPAddrList List;
  // IPv4 first: a name with both families is pinged over IPv4.
  for (TAddrType Type : {TAddrType::atIPv4, TAddrType::atIPv6}) {
    // Keeps an address left by a failed IPv4 attempt from being taken as the IPv6 answer.
    List.clear();
    if (FHostInfo->GetAddrByName(Host, Type, List) && !List.empty()) {
      Addr = List.front();
      return true;
    }
  }
  return false;
}

TPingProviderResult TPingProvider::Ping(const TIPAddr& Addr, uint32_t TimeoutMs) {
  AssertMayBlock("sends an echo");
  TPingProviderResult Result;
  try {
    uint32_t RTT = 0, TTL = 0;
    if (FPing->SendEcho(Addr, TimeoutMs, RTT, TTL)) {
      Result.Success = true;
      // Capped so that a huge value cannot turn negative in the signed field, where -1 means no
      // reply: 4294967295 becomes 2147483647.
      Result.Latency = static_cast<int32_t>(std::min<uint32_t>(RTT, INT32_MAX));
      Result.TTL = static_cast<int32_t>(std::min<uint32_t>(TTL, INT32_MAX));
    } else {
      Result.ErrorText = "Request timed out";
    }
  } catch (const std::exception& E) {
    // Latency and TTL still hold their defaults here, since they are set only after SendEcho
    // returns true.
    Result.ErrorText = E.what();
  }
  return Result;
}

TPingProviderResult TPingProvider::PingHost(std::string_view Host, uint32_t TimeoutMs) {
  TIPAddr Addr;
  if (TryStrToIP(Host, Addr) || ResolveHost(Host, Addr)) return Ping(Addr, TimeoutMs);
  TPingProviderResult Result;
  Result.ErrorText = "Could not resolve hostname";
  return Result;
}
