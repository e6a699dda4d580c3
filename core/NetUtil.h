// NetUtil: the platform-neutral half of the engine's network utility library. It defines the
// address records every network-facing part passes around (TIPAddr, TIn6_addr, THWAddr), their
// text forms in both directions, and the abstract services whose Linux implementations live in
// NetUtil.Linux: the echo sender TPing, the one-hop tracer TTraceroute, the resolver THostInfo,
// the interface operations TIfItem and the neighbour table TPhysMap.
//
// Addresses are kept in network byte order, exactly as on the wire.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Base.Exception.h"

// Raised by TPing::SendEcho when the system refuses the echo for lack of permission; its message
// tells the user what to change. Nothing else in this library raises.
class ENetUtilError : public Exception {
 public:
  using Exception::Exception;
};

// --- Byte order -------------------------------------------------------------------------------

// Network order <-> host order for 32- and 16-bit values (the same swap in both directions).
uint32_t SwapLong(uint32_t Value);
uint16_t SwapWord(uint16_t Value);
inline uint32_t SwapIPv4(uint32_t V4) { return SwapLong(V4); }

// --- Address types ----------------------------------------------------------------------------

enum class TAddrType : uint8_t { atIPv4 = 0, atIPv6 = 1 };

// The socket address family of each address type.
int ADDRFAMILY(TAddrType AddrType);

// One IPv6 address in network order. Bytes[0] is the first byte on the wire.
struct TIn6_addr {
  uint8_t Bytes[16]{};

  // Group i (0..7) in host order, as written in the text form.
  uint16_t Group(int I) const { return static_cast<uint16_t>((Bytes[2 * I] << 8) | Bytes[2 * I + 1]); }
  void SetGroup(int I, uint16_t Value) {
    Bytes[2 * I] = static_cast<uint8_t>(Value >> 8);
    Bytes[2 * I + 1] = static_cast<uint8_t>(Value);
  }
  bool operator==(const TIn6_addr&) const = default;
};

inline constexpr TIn6_addr IPV6ZEROADDR{};
inline constexpr uint32_t IPV4ZEROADDR = 0;

// The 16 bytes as one unsigned 128-bit number whose most significant byte is the first address
// byte: ordering these numbers orders the addresses.
unsigned __int128 SwapIPv6(const TIn6_addr& V6);

// One IPv4 or IPv6 address with an optional IPv6 zone. All fields are zero on construction.
struct TIPAddr {
  TAddrType AddrType = TAddrType::atIPv4;
  // Valid when AddrType is atIPv4: network order, the first octet in the lowest-addressed byte.
  uint32_t V4 = 0;
  // Valid when AddrType is atIPv6.
  TIn6_addr V6{};
  // IPv6 zone: an interface index, 0 for none. Always 0 for IPv4.
  uint32_t Scope = 0;

  TIPAddr() = default;
  static TIPAddr Create(uint32_t V4);
  static TIPAddr Create(const TIn6_addr& V6);

  bool GetIsZero() const;
  // Exactly 127.0.0.1 or ::1 (not the whole 127.0.0.0/8).
  bool GetIsLoopback() const;
  // IPv4 169.254.1.0 .. 169.254.254.255; IPv6 fe80::/10.
  bool GetIsLinkLocal() const;
  // IPv4: last octet 255; IPv6: ff02::1 (the all-nodes address).
  bool GetIsBroadcast() const;
  // IPv4 224.0.0.0/4; IPv6 ff00::/8.
  bool GetIsMulticast() const;
  // Lo <= this <= Hi numerically, all three of one family.
  bool InRange(const TIPAddr& Lo, const TIPAddr& Hi) const;
  // The text form; an IPv6 address with a zone ends in "%" and GetZoneString.
  std::string GetAsString() const;
  // "" without a zone; else the interface's name, or the decimal index when no such interface.
  std::string GetZoneString() const;

  // Same family, same address bytes of that family, same zone.
  bool operator==(const TIPAddr& Other) const;
};

// Name resolution results; duplicates kept in arrival order.
using TIPAddrList = std::vector<TIPAddr>;

// One Ethernet hardware address in wire order.
struct THWAddr {
  uint8_t Bytes[6]{};

  static const THWAddr EMPTY;
  static const THWAddr BROADCAST;

  bool GetIsEmpty() const;
  // The 48-bit big-endian value of the six bytes.
  uint64_t GetAsLongLong() const;
  uint8_t GetValue(int I) const { return Bytes[I]; }
  // "aa:bb:cc:dd:ee:ff", lower case.
  std::string GetAsString() const;
  bool operator==(const THWAddr& Other) const { return GetAsLongLong() == Other.GetAsLongLong(); }
  bool operator!=(const THWAddr& Other) const { return GetAsLongLong() != Other.GetAsLongLong(); }
};

// --- Text forms -------------------------------------------------------------------------------

// "%u.%u.%u.%u", octets in wire order.
std::string IPv4ToStr(uint32_t V4);
// The compressed form: the longest run of zero groups (a single group counts; the first of equal
// runs wins) becomes "::"; groups in lower-case hex without leading zeros; never a dotted tail.
std::string IPv6ToStr(const TIn6_addr& V6);
// Parsers: white space anywhere is removed first; any malformed text gives false and nothing is
// raised. IPv4 parts take decimal, "$hex" and "0xhex" values of at most 255. IPv6 takes groups of
// 1-4 hex digits with at most one "::", no dotted tail. TryStrToIP zeroes Addr first, tries IPv4,
// then IPv6 with an optional zone after "%" (a decimal index or an interface name).
bool TryStrToIPv4(std::string_view Text, uint32_t& V4);
bool TryStrToIPv6(std::string_view Text, TIn6_addr& V6);
bool TryStrToIP(std::string_view Text, TIPAddr& Addr);

// A signed millisecond count clamped to 0..0xFFFFFFFE (0xFFFFFFFF means "unknown" in TPhysMapItem).
uint32_t NeighbourAgeMs(int64_t Ms);

// --- Echo and trace outcomes ------------------------------------------------------------------

enum class TEchoStatus : uint8_t { esError = 0, esSuccess = 1, esTimeout = 2, esDenied = 3 };

// The outcome of one echo. Starts all zero.
struct TEchoReply {
  TEchoStatus Status = TEchoStatus::esError;
  // Round trip in fractional milliseconds.
  double RTT = 0;
  // TTL or hop limit of the reply; 0 when unknown.
  uint32_t TTL = 0;
  // Why the echo failed, for esDenied: a static text (never freed), nullptr otherwise.
  const char* ErrorText = nullptr;
};

enum class TTraceStatus : uint8_t {
  trEchoReply = 0,     // the target itself answered
  trTimeExceeded = 1,  // a router on the way answered that the hop limit ran out
  trTimeout = 2,       // no answer in time
  trUnreachable = 3,   // a destination-unreachable message came back
  trError = 4          // the probe could not be sent, or an answer of another kind came back
};

struct TTraceHop {
  int32_t TTL = 0;  // the hop limit that was sent
  TIPAddr Addr;     // who answered; the family's zero address when nobody did
  int32_t RTT = 0;  // whole milliseconds
  TTraceStatus Status = TTraceStatus::trError;
};

enum class THWAddrResolveStatus : uint8_t {
  hrsResolved = 0,
  hrsTimeout = 1,
  hrsDenied = 2,
  hrsNotSupported = 3,
  hrsUnreachable = 4,
  hrsInvalidAddress = 5,
  hrsError = 6
};

// --- Socket addresses -------------------------------------------------------------------------

// One socket address built from an address and a port (both in network order inside).
class TSockInfo {
 public:
  TSockInfo(const TIPAddr& Addr, uint16_t Port);
  const sockaddr* Addr() const { return reinterpret_cast<const sockaddr*>(&FStorage); }
  socklen_t Len() const { return FLen; }

 private:
  sockaddr_storage FStorage{};
  socklen_t FLen = 0;
};

// --- Neighbour table --------------------------------------------------------------------------

struct TPhysMapItem {
  TIPAddr Addr;
  THWAddr HWAddr;
  uint32_t IfIndex = 0;
  // Milliseconds since the system last confirmed the entry; 0 for a permanent entry,
  // 0xFFFFFFFF when unknown.
  uint32_t AgeMs = 0;
};

inline constexpr uint32_t NEIGHBOUR_AGE_UNKNOWN = 0xFFFFFFFFu;

// The system's neighbour table of one address family.
class TPhysMap {
 public:
  static std::unique_ptr<TPhysMap> CreateInstance();
  virtual ~TPhysMap() = default;

  TAddrType AddrType = TAddrType::atIPv4;
  // Asks the IPv6 reader for per-entry ages (IPv4 entries always carry them).
  bool Detail = false;

  // Clears the list and reads the table again.
  void Update();
  // Appends an entry unless the address is zero or the hardware address is empty.
  void AddItem(const TIPAddr& Addr, const THWAddr& HWAddr, uint32_t IfIndex, uint32_t AgeMs);
  const std::vector<TPhysMapItem>& Items() const { return FItems; }

  // The hardware address of Addr: only entries of its family with a non-empty, non-multicast
  // hardware address count; an IPv6 zone restricts the search to that interface (false when
  // another non-zero IfIndex is asked for), else a non-zero IfIndex does. A second match with
  // another interface or hardware address makes the answer ambiguous: false, HWAddr empty.
  bool Lookup(const TIPAddr& Addr, uint32_t IfIndex, THWAddr& HWAddr) const;

 protected:
  virtual void GetMap() = 0;

 private:
  std::vector<TPhysMapItem> FItems;
};

// --- Services ---------------------------------------------------------------------------------

// The echo sender. Each call opens its own socket; instances hold no state between calls, and
// each thread uses its own instance.
class TPing {
 public:
  using TFactory = std::function<std::unique_ptr<TPing>()>;
  // The platform sender, or what the factory installed with SetFactory makes.
  static std::unique_ptr<TPing> CreateInstance();
  // Test seam: installs a factory for CreateInstance (empty restores the platform's); returns
  // the previous one.
  static TFactory SetFactory(TFactory Factory);
  virtual ~TPing() = default;

  // Zeroes Reply, sends one echo and waits at most Timeout ms; true when an echo reply came.
  bool SendEchoEx(const TIPAddr& Addr, uint32_t Timeout, TEchoReply& Reply);
  // SendEchoEx with the round trip rounded to whole ms (halves to even); RTT and TTL are set
  // whatever the result. Raises ENetUtilError (with the reply's text) when the system refused.
  bool SendEcho(const TIPAddr& Addr, uint32_t Timeout, uint32_t& RTT, uint32_t& TTL);

  virtual void DoSendEchoV4(uint32_t V4, uint32_t Timeout, TEchoReply& Reply) = 0;
  virtual void DoSendEchoV6(const TIn6_addr& V6, uint32_t Scope, uint32_t Timeout, TEchoReply& Reply) = 0;
  // Lets the system resolve the neighbour itself (one UDP byte to the discard port) and reads
  // its table for up to one second.
  virtual bool DoResolveUncached(const TIPAddr& Addr, uint32_t IfIndex, THWAddr& HWAddr);
  // An active ARP or neighbour-solicitation exchange on the outgoing interface.
  virtual THWAddrResolveStatus ResolveHWAddr(const TIPAddr& Addr, uint32_t Timeout, THWAddr& HWAddr) = 0;
};

// The one-hop tracer: one echo with a limited hop limit.
class TTraceroute {
 public:
  static std::unique_ptr<TTraceroute> CreateInstance();
  virtual ~TTraceroute() = default;
  // True when some ICMP answer was taken (Hop says which), false when nothing usable came back
  // or the probe could not be made.
  virtual bool TraceHop(const TIPAddr& Addr, uint8_t HopLimit, uint32_t Timeout, TTraceHop& Hop) = 0;
};

// Name resolution in both directions.
class THostInfo {
 public:
  using TFactory = std::function<std::unique_ptr<THostInfo>()>;
  // The platform resolver, or what the factory installed with SetFactory makes.
  static std::unique_ptr<THostInfo> CreateInstance();
  // Test seam: installs a factory for CreateInstance (empty restores the platform's); returns
  // the previous one.
  static TFactory SetFactory(TFactory Factory);
  virtual ~THostInfo() = default;

  // The reverse name of Addr; false (Name empty) when there is none. Never a numeric text.
  virtual bool GetNameByAddr(const TIPAddr& Addr, std::string& Name, bool ShortName) = 0;
  // Clears List and fills it with the addresses of Name of one family, in the resolver's order;
  // true when the list is not empty.
  virtual bool GetAddrByName(std::string_view Name, TAddrType AddrType, TIPAddrList& List) = 0;
};

// Interface operations (the monitor uses only the class-level ones) and one interface's
// description.
class TIfItem {
 public:
  // if_nametoindex; 0 when unknown.
  static uint32_t NameToIndex(std::string_view Name);
  // if_indextoname; "" when unknown.
  static std::string IndexToName(uint32_t Index);

  virtual ~TIfItem() = default;
  std::string Name;
  std::string Description;
  // When set, ToString adds the network's name.
  bool ShowNetworkName = false;

  // The description, or the name when the description is empty.
  std::string GetDesc() const { return Description.empty() ? Name : Description; }
  // GetDesc, or "desc → network" when ShowNetworkName is set and the network name is known.
  std::string ToString() const;
  virtual std::string GetNetworkSSID() const;
};
