// NetUtil.Linux: the Linux half of the network utility library. Echoes and hop probes go over
// unprivileged ICMP and ICMPv6 datagram sockets (net.ipv4.ping_group_range), so no privileges
// are needed; names resolve through getaddrinfo/getnameinfo; the neighbour table comes from
// netlink, and active neighbour resolution uses an AF_PACKET socket.
//
// How Linux ICMP datagram sockets differ from a raw socket, and what the code relies on:
// - the kernel writes the socket's own identifier (its "port", read with getsockname) into every
//   echo it sends and delivers only echo replies carrying that identifier;
// - IPv4 replies arrive without the IP header: the TTL comes from IP_RECVTTL, the IPv6 hop limit
//   from IPV6_RECVHOPLIMIT;
// - time-exceeded and unreachable answers never arrive as data: with IP_RECVERR / IPV6_RECVERR
//   they are queued on the socket's error queue (recvmsg with MSG_ERRQUEUE), the answering
//   router in SO_EE_OFFENDER.
// Every echo and hop probe opens its own socket and closes it on every path.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <cstdint>

#include "core/NetUtil.h"

// The message text of an echo refused because the system does not allow ICMP datagram sockets.
extern const char* const ICMP_SOCKET_DENIED_TEXT;

// Sends one echo and waits for its reply. No per-instance state.
class TICMPSender {
 public:
  static constexpr int ECHO_SIZE = 72;

  // Sends one echo to SockAddr (the reply's source address is received into it: pass a scratch
  // copy) and fills Reply. Never raises.
  static void SendEchoTo(int Family, sockaddr* SockAddr, socklen_t SockAddrLen, uint32_t Timeout,
                         TEchoReply& Reply);
  static void SendEcho(const TIPAddr& Addr, uint32_t Timeout, TEchoReply& Reply);

  // The next sequence number of a family: the low 16 bits of its counter after the increment.
  static uint16_t NextSequence(TAddrType AddrType);
  // The RFC 1071 Internet checksum of Length bytes (the checksum field taken as 0 by the caller),
  // in network order.
  static uint16_t Checksum(const uint8_t* Data, size_t Length);
  // Builds the 72-byte echo request: type, code 0, identifier and sequence in network order, the
  // payload "ABC...ZABC...ZABC...L" and the checksum.
  static void BuildEcho(uint8_t Type, uint16_t Identifier, uint16_t Sequence, uint8_t (&Message)[ECHO_SIZE]);
  // Whether an ICMP message (no IP header in front) is the reply to the echo with this
  // identifier and sequence: at least 8 bytes, the reply type, code 0, both fields equal.
  static bool IsEchoReply(const uint8_t* Data, size_t Length, uint8_t ReplyType, uint16_t Identifier,
                          uint16_t Sequence);

 private:
  static std::atomic<uint32_t> FICMPv4Seq;
  static std::atomic<uint32_t> FICMPv6Seq;
};

class TPlatformPing : public TPing {
 public:
  void DoSendEchoV4(uint32_t V4, uint32_t Timeout, TEchoReply& Reply) override;
  void DoSendEchoV6(const TIn6_addr& V6, uint32_t Scope, uint32_t Timeout, TEchoReply& Reply) override;
  THWAddrResolveStatus ResolveHWAddr(const TIPAddr& Addr, uint32_t Timeout, THWAddr& HWAddr) override;
};

class TPlatformTraceroute : public TTraceroute {
 public:
  bool TraceHop(const TIPAddr& Addr, uint8_t HopLimit, uint32_t Timeout, TTraceHop& Hop) override;
  bool TraceHopV4(uint32_t V4, uint8_t HopLimit, uint32_t Timeout, TTraceHop& Hop);
  bool TraceHopV6(const TIn6_addr& V6, uint32_t Scope, uint8_t HopLimit, uint32_t Timeout, TTraceHop& Hop);
};

class TPlatformHostInfo : public THostInfo {
 public:
  bool GetNameByAddr(const TIPAddr& Addr, std::string& Name, bool ShortName) override;
  bool GetAddrByName(std::string_view Name, TAddrType AddrType, TIPAddrList& List) override;
};

class TPlatformIfItem : public TIfItem {
 public:
  static uint32_t NameToIndex(std::string_view Name);
  static std::string IndexToName(uint32_t Index);
  // There is no notion of a network name for an interface here.
  std::string GetNetworkSSID() const override { return {}; }
};

// Reads the kernel's neighbour table (ARP or IPv6 neighbours) over rtnetlink.
class TPlatformPhysMap : public TPhysMap {
 protected:
  void GetMap() override;
};

// Start-up step: raises the soft limit of open files to the smaller of the hard limit and 10240;
// a soft limit that is higher already stays. Failures are ignored.
void RaiseOpenFilesLimit();
