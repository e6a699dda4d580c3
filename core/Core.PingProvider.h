// TPingProvider: name resolution and one ICMP echo for the ping threads and the route view,
// over its own TPing and THostInfo (so threads never share sockets or resolvers). Nothing here
// raises: failures come back as a result with an error text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/NetUtil.h"

struct TPingProviderResult {
  bool Success = false;
  int32_t Latency = -1;  // whole ms; -1 without a reply
  int32_t TTL = 0;       // of the reply; 0 without one
  // Empty on success; else "Request timed out", "Could not resolve hostname" or the echo's error.
  std::string ErrorText;
};

class TPingProvider {
 public:
  // Makes the echo sender and the resolver through their factories (tests install fakes).
  TPingProvider();
  ~TPingProvider();
  TPingProvider(const TPingProvider&) = delete;
  TPingProvider& operator=(const TPingProvider&) = delete;

  // An address literal (IPv4, IPv6, IPv6 with a zone) as typed; else the first IPv4 address of
  // the name, else its first IPv6 address; false when there is none.
  bool ResolveHost(std::string_view Host, TIPAddr& Addr);
  // One echo to Addr, waiting at most TimeoutMs.
  TPingProviderResult Ping(const TIPAddr& Addr, uint32_t TimeoutMs);
  // One echo to a literal or to the address ResolveHost finds for the name.
  TPingProviderResult PingHost(std::string_view Host, uint32_t TimeoutMs);

 private:
  std::unique_ptr<TPing> FPing;
  std::unique_ptr<THostInfo> FHostInfo;
};
