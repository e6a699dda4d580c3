/*
 * Sends ICMP echoes and traceroute probes over ICMP datagram sockets, finds Ethernet addresses
 * with hand-built neighbour requests, reads the kernel's neighbour table, and wraps name and
 * interface lookups. Ping and trace share one pattern: build the echo, send it, ask the socket
 * which identifier the kernel gave it, then read messages through one receiver until one matches
 * or the deadline passes. Route lookups and the neighbour table share one netlink exchange that
 * hands messages to a callback. Deadlines are absolute GetTickCountMsF values, so a retried wait
 * does not start its time again. Apart from the two echo sequence counters and the cached process
 * identifier, each call works on its own socket and buffers.
 */
#include "core/NetUtil.Linux.h"

#include <arpa/inet.h>
#include <errno.h>
#include <ifaddrs.h>
#include <linux/errqueue.h>
#include <linux/if_packet.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netdb.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "base/Base.FileDescriptor.h"
#include "core/NetUtil.Neighbour.h"
#include "platform/system/System.Clock.h"

const char* const ICMP_SOCKET_DENIED_TEXT =
    "the system refused to open an ICMP echo socket: this user's group is not allowed by "
    "net.ipv4.ping_group_range (sysctl)";

// Shared by every thread that sends echoes. The low 16 bits become the ICMP sequence number, and
// since 2^32 is a multiple of 65536, the wrap of the 32-bit counter causes no jump in the
// sequence.
std::atomic<uint32_t> TICMPSender::FICMPv4Seq{0};
std::atomic<uint32_t> TICMPSender::FICMPv6Seq{0};

namespace {

// Reported when sendto is refused; a refusal to open the socket has its own text, because that one
// is cured by a different system setting.
constexpr char SEND_DENIED_TEXT[] = "the system refused to send the ICMP echo request: operation not permitted";
// A longer message is cut to this size by recvmsg. That does no harm to matching, since
// IsEchoReply looks at the first 8 bytes only.
constexpr size_t ECHO_RECEIVE_BUFFER = 320;
// Must have room for a sock_extended_err followed by the address of the router that reported it,
// the largest item TraceHopOn reads from here.
constexpr size_t CONTROL_BUFFER = 256;

// An unreachable network or host counts as a time-out, so a ping while the link is down reads as
// "no answer" and not as an error. ResolveStatusFromError treats the same codes differently and
// names them unreachable.
TEchoStatus EchoStatusFromError(int Error) {
  switch (Error) {
    case EPERM:
    case EACCES:
      return TEchoStatus::esDenied;
    case EINTR:
    case EAGAIN:
    case ENETDOWN:
    case ENETUNREACH:
    case EHOSTUNREACH:
      return TEchoStatus::esTimeout;
    default:
      return TEchoStatus::esError;
  }
}

THWAddrResolveStatus ResolveStatusFromError(int Error) {
  switch (Error) {
    case EPERM:
    case EACCES:
      return THWAddrResolveStatus::hrsDenied;
    case EPROTONOSUPPORT:
    case EAFNOSUPPORT:
      return THWAddrResolveStatus::hrsNotSupported;
    case ENETUNREACH:
    case EHOSTUNREACH:
      return THWAddrResolveStatus::hrsUnreachable;
    default:
      return THWAddrResolveStatus::hrsError;
  }
}

// Read once: getpid is a system call, and every echo of every ping thread needs the value. The
// process never forks without exec, so the value cannot go stale.
uint16_t ProcessIdentifier() {
  // The ICMP identifier field has 16 bits, so a larger process number is cut: 70000 becomes 70000
  // - 65536 = 4464. A function-level static is initialised once even when several threads arrive
  // together.
  static const uint16_t Identifier = static_cast<uint16_t>(getpid() & 0xFFFF);
  return Identifier;
}

// Milliseconds left until Deadline (a GetTickCountMsF value), rounded up, for poll.
int PollWait(double Deadline) {
  // Rounding up matters for the last fraction: with 0.3 ms left, rounding down would give poll a
  // wait of 0 and turn WaitReadable into a busy loop until the deadline. The INT_MAX case keeps
  // the conversion to int in range.
  const double Left = Deadline - GetTickCountMsF();
  if (Left <= 0) return 0;
  return Left >= INT_MAX ? INT_MAX : static_cast<int>(std::ceil(Left));
}

// Waits until Fd has something to read (or an error queued) or Deadline passes; false on time-out.
bool WaitReadable(int Fd, double Deadline, short& Events) {
  // The remaining time is computed anew on each turn, so a signal does not lengthen the wait. With
  // the deadline already past, poll still runs once with a wait of 0, so data already queued is
  // reported as readable. poll sets POLLERR in Events without being asked for it.
  for (;;) {
    pollfd P{Fd, POLLIN, 0};
    const int Ready = poll(&P, 1, PollWait(Deadline));
    if (Ready > 0) {
      Events = P.revents;
      return true;
    }
    // A poll failure other than an interruption also gives false, so callers see it as a time-out.
    if (Ready < 0 && errno != EINTR) return false;
    // poll can return 0 before the deadline when PollWait had to cap the wait at INT_MAX; the loop
    // then waits for the rest.
    if (Ready == 0 && GetTickCountMsF() >= Deadline) return false;
  }
}

// The receive loop of the echo and the trace probes on an ICMP datagram socket: each Next waits
// until the socket has something or Deadline passes, reads one message (from the error queue
// when poll reports one there and ReadErrors is set) and retries on EINTR and EAGAIN. What was
// read stays valid until the next call.
class TIcmpReceiver {
 public:
  // irTimeout also covers a failed poll; irFailed means that recvmsg itself reported an error,
  // with errno still set by it.
  enum class TResult : uint8_t { irMessage, irTimeout, irFailed };

  TIcmpReceiver(int Fd, double Start, double Deadline, bool ReadErrors)
      : FFd(Fd), FStart(Start), FDeadline(Deadline), FReadErrors(ReadErrors) {}
  // Not copyable, because FHeader and FData point into the object's own buffers and a copy would
  // keep pointing at the original's.
  TIcmpReceiver(const TIcmpReceiver&) = delete;
  TIcmpReceiver& operator=(const TIcmpReceiver&) = delete;

  TResult Next() {
    for (;;) {
      short Events = 0;
      if (!WaitReadable(FFd, FDeadline, Events)) return TResult::irTimeout;
      // With ReadErrors off, the error queue is left alone and a pending socket error comes back
      // from the ordinary recvmsg as irFailed.
      FFromErrorQueue = FReadErrors && (Events & POLLERR) != 0;
      // The header is rebuilt for each read because recvmsg overwrites its name and control
      // lengths with what it stored; reusing them would shrink the room for the next message.
      FFrom = sockaddr_storage{};
      FData = iovec{FBuffer, sizeof(FBuffer)};
      FHeader = msghdr{};
      FHeader.msg_name = &FFrom;
      FHeader.msg_namelen = sizeof(FFrom);
      FHeader.msg_iov = &FData;
      FHeader.msg_iovlen = 1;
      FHeader.msg_control = FControl;
      FHeader.msg_controllen = sizeof(FControl);
      const ssize_t Received = recvmsg(FFd, &FHeader, MSG_DONTWAIT | (FFromErrorQueue ? MSG_ERRQUEUE : 0));
      // Taken right after the read, so the time spent on parsing does not count towards the round
      // trip.
      FElapsed = GetTickCountMsF() - FStart;
      if (Received < 0) {
        if (errno == EAGAIN && FFromErrorQueue) {
          // A pending socket error without a queued message: read it so poll stops reporting it.
          int Pending = 0;
          socklen_t PendingLength = sizeof(Pending);
          getsockopt(FFd, SOL_SOCKET, SO_ERROR, &Pending, &PendingLength);
          continue;
        }
        // Readiness from poll is no promise: the datagram may be gone by the time it is read.
        // MSG_DONTWAIT turns that into EAGAIN instead of a block past the deadline.
        if (errno == EINTR || errno == EAGAIN) continue;
        return TResult::irFailed;
      }
      FLength = static_cast<size_t>(Received);
      return TResult::irMessage;
    }
  }

  const uint8_t* Data() const { return FBuffer; }
  size_t Length() const { return FLength; }
  bool FromErrorQueue() const { return FFromErrorQueue; }
  // Milliseconds from Start to the read.
  double Elapsed() const { return FElapsed; }
  // Not const, because the CMSG macros that walk the control messages take a mutable msghdr.
  msghdr& Header() { return FHeader; }
  const sockaddr_storage& From() const { return FFrom; }

 private:
  int FFd;
  double FStart, FDeadline;
  bool FReadErrors;
  bool FFromErrorQueue = false;
  double FElapsed = 0;
  size_t FLength = 0;
  uint8_t FBuffer[ECHO_RECEIVE_BUFFER];
  // The CMSG macros read cmsghdr structures straight from this buffer, so it needs their
  // alignment.
  alignas(cmsghdr) uint8_t FControl[CONTROL_BUFFER];
  sockaddr_storage FFrom{};
  iovec FData{};
  msghdr FHeader{};
};

// The identifier the kernel writes into this socket's echoes: its bound "port".
bool SocketIdentifier(int Fd, uint16_t& Identifier) {
  // Call this after the first send: a socket that was not bound gets its identifier then. On
  // false, Identifier is left as it was, which is why callers preset it with the process
  // identifier.
  sockaddr_storage Local{};
  socklen_t Length = sizeof(Local);
  if (getsockname(Fd, reinterpret_cast<sockaddr*>(&Local), &Length) != 0) return false;
  if (Local.ss_family == AF_INET)
    Identifier = ntohs(reinterpret_cast<const sockaddr_in*>(&Local)->sin_port);
  else if (Local.ss_family == AF_INET6)
    Identifier = ntohs(reinterpret_cast<const sockaddr_in6*>(&Local)->sin6_port);
  else
    return false;
  return true;
}

// The TTL or hop limit carried by a received datagram's control messages; 0 when none.
uint32_t ReceivedTTL(msghdr& Message, int Level, int Type) {
  for (cmsghdr* C = CMSG_FIRSTHDR(&Message); C != nullptr; C = CMSG_NXTHDR(&Message, C)) {
    // The length test makes sure a whole int is present before it is copied; memcpy avoids any
    // demand on the alignment of the data. The first match decides.
    if (C->cmsg_level != Level || C->cmsg_type != Type || C->cmsg_len < CMSG_LEN(sizeof(int))) continue;
    int Value;
    std::memcpy(&Value, CMSG_DATA(C), sizeof(Value));
    // A negative value becomes 0, the same as no TTL at all, instead of a huge unsigned number.
    return Value < 0 ? 0u : static_cast<uint32_t>(Value);
  }
  return 0;
}

// The port is dropped, the IPv4 address stays in network byte order as the socket holds it, and
// for IPv6 the scope is kept, without which a link-local address does not name its interface. Any
// other family gives a default TIPAddr.
TIPAddr AddressOf(const sockaddr_storage& Storage) {
  if (Storage.ss_family == AF_INET6) {
    const auto* Sin6 = reinterpret_cast<const sockaddr_in6*>(&Storage);
    TIn6_addr V6;
    std::memcpy(V6.Bytes, Sin6->sin6_addr.s6_addr, 16);
    TIPAddr Addr = TIPAddr::Create(V6);
    Addr.Scope = Sin6->sin6_scope_id;
    return Addr;
  }
  if (Storage.ss_family == AF_INET)
    return TIPAddr::Create(reinterpret_cast<const sockaddr_in*>(&Storage)->sin_addr.s_addr);
  return TIPAddr();
}

// For callers that hold just a sockaddr pointer. The family decides how many bytes are read, so
// the caller must make sure that a whole sockaddr_in or sockaddr_in6 is there. Another family
// leaves the zeroed storage, which yields a default TIPAddr.
TIPAddr AddressOf(const sockaddr* Address) {
  sockaddr_storage Storage{};
  if (Address->sa_family == AF_INET)
    std::memcpy(&Storage, Address, sizeof(sockaddr_in));
  else if (Address->sa_family == AF_INET6)
    std::memcpy(&Storage, Address, sizeof(sockaddr_in6));
  return AddressOf(Storage);
}

// --- rtnetlink --------------------------------------------------------------------------------

constexpr size_t NETLINK_BUFFER = 64 * 1024;

// Sends one request on a fresh NETLINK_ROUTE socket and hands every answer message of it to
// OnMessage, until the end of a dump (Dump) or the first answer (otherwise). Returns 0, an errno
// of the kernel's error answer, or ETIMEDOUT when Deadline (a GetTickCountMsF value) passes.
int NetlinkExchange(nlmsghdr* Request, bool Dump, double Deadline,
                    const std::function<void(const nlmsghdr&)>& OnMessage) {
  TFileDescriptor Socket(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
  if (!Socket.Valid()) return errno;
  sockaddr_nl Kernel{};
  Kernel.nl_family = AF_NETLINK;
  // A constant is enough because the socket is new and carries this one request.
  Request->nlmsg_seq = 1;
  if (sendto(Socket.Get(), Request, Request->nlmsg_len, 0, reinterpret_cast<sockaddr*>(&Kernel), sizeof(Kernel)) !=
      static_cast<ssize_t>(Request->nlmsg_len))
    return errno != 0 ? errno : EIO;
  // The kernel assigns the socket's port number when the request is sent, so it is read
  // afterwards. If it cannot be read it stays 0, and the check of the port below is skipped.
  uint32_t OwnPort = 0;
  {
    sockaddr_nl Local{};
    socklen_t Length = sizeof(Local);
    if (getsockname(Socket.Get(), reinterpret_cast<sockaddr*>(&Local), &Length) == 0) OwnPort = Local.nl_pid;
  }
  std::vector<uint8_t> Buffer(NETLINK_BUFFER);
  for (;;) {
    short Events = 0;
    if (!WaitReadable(Socket.Get(), Deadline, Events)) return ETIMEDOUT;
    sockaddr_nl From{};
    socklen_t FromLength = sizeof(From);
    const ssize_t Received = recvfrom(Socket.Get(), Buffer.data(), Buffer.size(), MSG_DONTWAIT,
                                      reinterpret_cast<sockaddr*>(&From), &FromLength);
    if (Received < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return errno;
    }
    if (From.nl_pid != 0) continue;  // only the kernel answers
    // One datagram can carry many messages. NLMSG_OK checks that the next one fits in the bytes
    // left, and NLMSG_NEXT takes the aligned length of the current one off Remaining.
    int Remaining = static_cast<int>(Received);
    for (const nlmsghdr* H = reinterpret_cast<const nlmsghdr*>(Buffer.data()); NLMSG_OK(H, Remaining);
         H = NLMSG_NEXT(H, Remaining)) {
      if (H->nlmsg_seq != Request->nlmsg_seq || (OwnPort != 0 && H->nlmsg_pid != OwnPort)) continue;
      if (H->nlmsg_type == NLMSG_DONE) return 0;
      if (H->nlmsg_type == NLMSG_ERROR) {
        if (H->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return EIO;
        const auto* Error = static_cast<const nlmsgerr*>(NLMSG_DATA(H));
        // An error code of 0 is an acknowledgement, not a failure; in a dump the answers are still
        // to come.
        if (Error->error == 0 && Dump) continue;
        // The kernel sends errno values negated, so -ENETUNREACH comes back as ENETUNREACH.
        // Without Dump an acknowledgement returns 0 here with OnMessage not called, so success
        // alone does not prove that there was an answer.
        return -Error->error;
      }
      OnMessage(*H);
      if (!Dump) return 0;
    }
  }
}

// Calls OnAttribute for every route attribute inside a message's payload after its fixed header.
void ForEachAttribute(const nlmsghdr& H, size_t FixedHeader, const std::function<void(const rtattr&)>& OnAttribute) {
  // This test must come before the subtraction below, which is unsigned and would wrap for a
  // shorter message. Example: rtmsg has 12 bytes and nlmsghdr 16, so a message of 60 bytes leaves
  // 60 - 28 = 32 bytes of attributes.
  if (H.nlmsg_len < NLMSG_LENGTH(FixedHeader)) return;
  int Remaining = static_cast<int>(H.nlmsg_len - NLMSG_LENGTH(FixedHeader));
  const auto* A = reinterpret_cast<const rtattr*>(static_cast<const uint8_t*>(NLMSG_DATA(&H)) + NLMSG_ALIGN(FixedHeader));
  for (; RTA_OK(A, Remaining); A = RTA_NEXT(A, Remaining)) OnAttribute(*A);
}

// Separates a destination that is this machine, one on a directly attached link and one behind a
// router. LookupRoute refuses the last, because a neighbour request does not get past the local
// link.
enum class TRouteKind : uint8_t { rkLocal, rkOnLink, rkGateway };

// The route the kernel would take to Addr: its kind and outgoing interface.
THWAddrResolveStatus LookupRoute(const TIPAddr& Addr, double Deadline, TRouteKind& Kind, uint32_t& IfIndex) {
  // The attributes start right after the two headers. The most that is added is an IPv6
  // destination (4 + 16 bytes) and an interface (4 + 4), 28 of the 64 bytes; a further attribute
  // must still fit, as AddAttribute does not check.
  struct {
    nlmsghdr Header;
    rtmsg Route;
    uint8_t Attributes[64];
  } Request{};
  const bool V6 = Addr.AddrType == TAddrType::atIPv6;
  const size_t AddressLength = V6 ? 16 : 4;
  Request.Header.nlmsg_type = RTM_GETROUTE;
  Request.Header.nlmsg_flags = NLM_F_REQUEST;
  Request.Route.rtm_family = static_cast<uint8_t>(V6 ? AF_INET6 : AF_INET);
  // The full prefix length, 32 or 128 bits, asks for the route to this one address and not to a
  // network.
  Request.Route.rtm_dst_len = static_cast<uint8_t>(AddressLength * 8);
  size_t Length = NLMSG_LENGTH(sizeof(rtmsg));
  // Appends one attribute at the aligned end of the message and moves Length past it. For IPv4,
  // Length goes from 28 to 28 + 8 = 36; for IPv6 from 28 to 48, and to 56 with an interface.
  auto AddAttribute = [&](uint16_t Type, const void* Data, size_t Size) {
    auto* A = reinterpret_cast<rtattr*>(reinterpret_cast<uint8_t*>(&Request) + NLMSG_ALIGN(Length));
    A->rta_type = Type;
    A->rta_len = static_cast<uint16_t>(RTA_LENGTH(Size));
    std::memcpy(RTA_DATA(A), Data, Size);
    Length = NLMSG_ALIGN(Length) + RTA_ALIGN(A->rta_len);
  };
  AddAttribute(RTA_DST, V6 ? static_cast<const void*>(Addr.V6.Bytes) : static_cast<const void*>(&Addr.V4),
               AddressLength);
  // The same link-local address can exist on several links, so the scope tells the kernel which
  // interface is meant.
  if (V6 && Addr.Scope != 0) AddAttribute(RTA_OIF, &Addr.Scope, sizeof(Addr.Scope));
  Request.Header.nlmsg_len = static_cast<uint32_t>(Length);

  // Answered is needed because the exchange can return 0 without having delivered a route message.
  bool Answered = false, HasGateway = false;
  uint8_t Type = RTN_UNSPEC;
  IfIndex = 0;
  const int Error = NetlinkExchange(&Request.Header, false, Deadline, [&](const nlmsghdr& H) {
    if (H.nlmsg_type != RTM_NEWROUTE || H.nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return;
    Answered = true;
    Type = static_cast<const rtmsg*>(NLMSG_DATA(&H))->rtm_type;
    // The attributes can come in any order, so the callback only notes what it finds and the kind
    // of route is decided after the exchange.
    ForEachAttribute(H, sizeof(rtmsg), [&](const rtattr& A) {
      if (A.rta_type == RTA_GATEWAY) HasGateway = true;
      if (A.rta_type == RTA_OIF && RTA_PAYLOAD(&A) >= sizeof(uint32_t)) std::memcpy(&IfIndex, RTA_DATA(&A), 4);
    });
  });
  // A passed deadline keeps its own status; any other error, such as the kernel's "network
  // unreachable", means there is no usable route.
  if (Error == ETIMEDOUT) return THWAddrResolveStatus::hrsTimeout;
  if (Error != 0 || !Answered) return THWAddrResolveStatus::hrsUnreachable;
  // Route types other than local and unicast, such as blackhole or prohibit, lead to no neighbour
  // that could answer.
  if (Type == RTN_LOCAL)
    Kind = TRouteKind::rkLocal;
  else if (Type == RTN_UNICAST)
    Kind = HasGateway ? TRouteKind::rkGateway : TRouteKind::rkOnLink;
  else
    return THWAddrResolveStatus::hrsUnreachable;
  if (Kind == TRouteKind::rkGateway) return THWAddrResolveStatus::hrsUnreachable;
  // Without an interface index neither the source address nor the packet socket could be tied to a
  // link.
  if (IfIndex == 0) return THWAddrResolveStatus::hrsError;
  return THWAddrResolveStatus::hrsResolved;
}

// One local interface address that can send neighbour requests.
struct TLocalSource {
  TIPAddr Addr;
  uint32_t IfIndex = 0;
  THWAddr HWAddr;
  // HWAddr may be used only when this is true; ResolveHWAddr gives up on a source without it.
  bool HasEthernet = false;
};

// The Ethernet address of an interface from getifaddrs' AF_PACKET entries.
bool InterfaceHWAddr(const ifaddrs* List, const char* Name, THWAddr& HWAddr) {
  // The first AF_PACKET entry with this name decides. The entry must be Ethernet with a 6-byte
  // address that is not all zero and not a group address: the lowest bit of the first byte marks a
  // group, so 01:… is refused and 02:… is accepted.
  for (const ifaddrs* I = List; I != nullptr; I = I->ifa_next) {
    if (I->ifa_addr == nullptr || I->ifa_addr->sa_family != AF_PACKET || std::strcmp(I->ifa_name, Name) != 0)
      continue;
    const auto* Link = reinterpret_cast<const sockaddr_ll*>(I->ifa_addr);
    if (Link->sll_hatype != ARPHRD_ETHER || Link->sll_halen != 6 || (Link->sll_addr[0] & 1) != 0) return false;
    std::memcpy(HWAddr.Bytes, Link->sll_addr, 6);
    return !HWAddr.GetIsEmpty();
  }
  return false;
}

uint32_t IndexOfLabel(const char* Label) {
  // IPv4 address labels look like "eth0:1"; the interface is the part before the colon.
  std::string Name(Label);
  // "eth0:1" is looked up as "eth0". The result is 0 when no such interface exists, which cannot
  // match a route's index, as LookupRoute refuses 0.
  const size_t Colon = Name.find(':');
  if (Colon != std::string::npos) Name.resize(Colon);
  return if_nametoindex(Name.c_str());
}

// Step 3 of ResolveHWAddr: the interface that owns Target, or an address on the route's interface.
bool FindLocalSource(const TIPAddr& Target, uint32_t RouteIfIndex, TLocalSource& Source, bool& OwnsTarget) {
  // Walks the interface addresses once. An address equal to Target ends the search at once and
  // sets OwnsTarget, whatever candidate was held; otherwise the best address on the route's
  // interface is kept as the sender of the request.
  ifaddrs* List = nullptr;
  if (getifaddrs(&List) != 0) return false;
  const int Family = ADDRFAMILY(Target.AddrType);
  bool Found = false;
  OwnsTarget = false;
  for (const ifaddrs* I = List; I != nullptr; I = I->ifa_next) {
    if (I->ifa_addr == nullptr || I->ifa_addr->sa_family != Family) continue;
    // Interfaces that are down, loopback, or do not resolve neighbours cannot carry the request.
    if ((I->ifa_flags & IFF_UP) == 0 || (I->ifa_flags & (IFF_LOOPBACK | IFF_NOARP)) != 0) continue;
    TIPAddr Local = AddressOf(I->ifa_addr);
    const uint32_t Index = IndexOfLabel(I->ifa_name);
    // An IPv6 target with a scope matches on that interface alone; without one, the address
    // matches on whichever interface has it.
    const bool SameAddress =
        Family == AF_INET ? Local.V4 == Target.V4 : (Local.V6 == Target.V6 && (Target.Scope == 0 || Target.Scope == Index));
    if (SameAddress) {
      Source = TLocalSource{Local, Index, {}, false};
      Source.HasEthernet = InterfaceHWAddr(List, I->ifa_name, Source.HWAddr);
      Found = OwnsTarget = true;
      break;
    }
    if (Index != RouteIfIndex) continue;
    // A link-local target needs a sender on the same link, so an address of wider scope is not
    // offered to it.
    if (Target.GetIsLinkLocal() && !Local.GetIsLinkLocal()) continue;
    // The first candidate stays unless it is not link-local and this one is. With 2001:db8::1
    // listed before fe80::1, the second replaces the first; in the other order fe80::1 stays.
    if (Found && (Source.Addr.GetIsLinkLocal() || !Local.GetIsLinkLocal())) continue;
    Source = TLocalSource{Local, Index, {}, false};
    Source.HasEthernet = InterfaceHWAddr(List, I->ifa_name, Source.HWAddr);
    Found = true;
  }
  // Source holds copies of the values, so the list can be freed here, on the one path that leaves
  // the loop.
  freeifaddrs(List);
  // The interface travels in IfIndex from here on, so the address itself is reduced to its plain
  // bytes.
  if (Found) Source.Addr.Scope = 0;
  return Found;
}

}  // namespace

// --- Platform classes behind the CreateInstance functions --------------------------------------

std::unique_ptr<TPing> CreatePlatformPing() { return std::make_unique<TPlatformPing>(); }
std::unique_ptr<THostInfo> CreatePlatformHostInfo() { return std::make_unique<TPlatformHostInfo>(); }
std::unique_ptr<TTraceroute> TTraceroute::CreateInstance() { return std::make_unique<TPlatformTraceroute>(); }
std::unique_ptr<TPhysMap> TPhysMap::CreateInstance() { return std::make_unique<TPlatformPhysMap>(); }
uint32_t TIfItem::NameToIndex(std::string_view Name) { return TPlatformIfItem::NameToIndex(Name); }
std::string TIfItem::IndexToName(uint32_t Index) { return TPlatformIfItem::IndexToName(Index); }

// --- TICMPSender ------------------------------------------------------------------------------

uint16_t TICMPSender::NextSequence(TAddrType AddrType) {
  // fetch_add gives each caller its own value, so 65536 consecutive echoes of one family carry
  // different numbers. Relaxed order is enough, since no other data depends on the counter. The
  // cast wraps: after 65535 comes 0.
  std::atomic<uint32_t>& Counter = AddrType == TAddrType::atIPv6 ? FICMPv6Seq : FICMPv4Seq;
  return static_cast<uint16_t>(Counter.fetch_add(1, std::memory_order_relaxed) + 1);
}

// The Internet checksum: the one's complement of the one's complement sum of big-endian 16-bit
// words. An odd last byte counts as the high half of a word. The caller must have zeroed the
// checksum field. The 32-bit sum cannot overflow up to 65537 words, far beyond an echo.
uint16_t TICMPSender::Checksum(const uint8_t* Data, size_t Length) {
  uint32_t Sum = 0;
  size_t I = 0;
  for (; I + 1 < Length; I += 2) Sum += static_cast<uint32_t>((Data[I] << 8) | Data[I + 1]);
  if (I < Length) Sum += static_cast<uint32_t>(Data[I]) << 8;
  // Folds the carries back in. Words FFFF and 0002 add up to 10001, which folds to 0002 and gives
  // FFFD. The second step is needed when the first one carries again: 1FFFF becomes 10000, then
  // 10001, whose low half is 0001.
  Sum = (Sum >> 16) + (Sum & 0xFFFF);
  Sum += Sum >> 16;
  // In network byte order, so that BuildEcho can copy the two bytes into the message as they are.
  return htons(static_cast<uint16_t>(~Sum));
}

// Fills bytes 0 to 71: the 8-byte header, with identifier and sequence high byte first, then 64
// bytes of payload. On a datagram socket the kernel later replaces the identifier and computes the
// checksum itself.
void TICMPSender::BuildEcho(uint8_t Type, uint16_t Identifier, uint16_t Sequence, uint8_t (&Message)[ECHO_SIZE]) {
  Message[0] = Type;
  Message[1] = 0;
  // The checksum is computed over a message in which its own field is zero, so this must come
  // before the call of Checksum.
  Message[2] = Message[3] = 0;
  Message[4] = static_cast<uint8_t>(Identifier >> 8);
  Message[5] = static_cast<uint8_t>(Identifier);
  Message[6] = static_cast<uint8_t>(Sequence >> 8);
  Message[7] = static_cast<uint8_t>(Sequence);
  // The letters start again after Z: byte 26 of the payload is A, and the last one, 63, is 63 % 26
  // = 11, an L.
  for (int I = 0; I < 64; ++I) Message[8 + I] = static_cast<uint8_t>('A' + I % 26);
  const uint16_t Sum = Checksum(Message, ECHO_SIZE);
  std::memcpy(Message + 2, &Sum, 2);
}

bool TICMPSender::IsEchoReply(const uint8_t* Data, size_t Length, uint8_t ReplyType, uint16_t Identifier,
                              uint16_t Sequence) {
  // Matches on the header alone: type, code 0, identifier and sequence. A late reply to another
  // echo fails on the last two; the payload is not compared.
  if (Data == nullptr || Length < 8) return false;
  return Data[0] == ReplyType && Data[1] == 0 && ((Data[4] << 8) | Data[5]) == Identifier &&
         ((Data[6] << 8) | Data[7]) == Sequence;
}

void TICMPSender::SendEcho(const TIPAddr& Addr, uint32_t Timeout, TEchoReply& Reply) {
  TSockInfo Info(Addr, 0);
  // SendEchoTo takes a writable sockaddr, so the address is copied out of Info. Zeroed storage is
  // large enough for either family.
  sockaddr_storage Scratch{};
  std::memcpy(&Scratch, Info.Addr(), Info.Len());
  SendEchoTo(ADDRFAMILY(Addr.AddrType), reinterpret_cast<sockaddr*>(&Scratch), Info.Len(), Timeout, Reply);
}

// Sets Reply.Status on every path; ErrorText is set when the system refuses the socket or the
// send, RTT and TTL on success only. One socket lives for one echo, so each echo in flight holds
// one file descriptor.
void TICMPSender::SendEchoTo(int Family, sockaddr* SockAddr, socklen_t SockAddrLen, uint32_t Timeout,
                             TEchoReply& Reply) {
  const bool V6 = Family == AF_INET6;
  const uint8_t RequestType = V6 ? ICMP6_ECHO_REQUEST : ICMP_ECHO;
  const uint8_t ReplyType = V6 ? ICMP6_ECHO_REPLY : ICMP_ECHOREPLY;
  // A datagram ICMP socket needs no raw-socket privilege, but Linux opens it only for groups
  // within ping_group_range; a refusal arrives as EACCES and becomes esDenied.
  TFileDescriptor Socket(socket(Family, SOCK_DGRAM | SOCK_CLOEXEC, V6 ? int{IPPROTO_ICMPV6} : int{IPPROTO_ICMP}));
  if (!Socket.Valid()) {
    Reply.Status = EchoStatusFromError(errno);
    if (Reply.Status == TEchoStatus::esDenied) Reply.ErrorText = ICMP_SOCKET_DENIED_TEXT;
    return;
  }
  // Ask for the TTL / hop limit of each reply; without it the reply's TTL reads as 0.
  const int On = 1;
  if (V6)
    setsockopt(Socket.Get(), IPPROTO_IPV6, IPV6_RECVHOPLIMIT, &On, sizeof(On));
  else
    setsockopt(Socket.Get(), IPPROTO_IP, IP_RECVTTL, &On, sizeof(On));

  const uint16_t Sequence = NextSequence(V6 ? TAddrType::atIPv6 : TAddrType::atIPv4);
  uint8_t Message[ECHO_SIZE];
  BuildEcho(RequestType, ProcessIdentifier(), Sequence, Message);

  // Taken before the send, so the round trip includes the time the system call takes.
  const double Start = GetTickCountMsF();
  const double Deadline = Start + Timeout;
  const ssize_t Sent = sendto(Socket.Get(), Message, ECHO_SIZE, 0, SockAddr, SockAddrLen);
  if (Sent <= 0) {
    // A send of 0 bytes sets no errno, so EIO stands in for it and gives esError.
    Reply.Status = EchoStatusFromError(Sent < 0 ? errno : EIO);
    if (Reply.Status == TEchoStatus::esDenied) Reply.ErrorText = SEND_DENIED_TEXT;
    return;
  }
  // The kernel replaced our identifier with the socket's own and delivers only replies with it.
  uint16_t Identifier = ProcessIdentifier();
  SocketIdentifier(Socket.Get(), Identifier);

  // The receiver's buffers live on the heap: on the stack they took each ping thread's stack into
  // a third page, which every one of thousands of threads then keeps resident.
  const auto Held = std::make_unique<TIcmpReceiver>(Socket.Get(), Start, Deadline, false);
  TIcmpReceiver& Receiver = *Held;
  for (;;) {
    // A failed read is reported as a time-out as well; the caller learns only that no reply came.
    if (Receiver.Next() != TIcmpReceiver::TResult::irMessage) {
      Reply.Status = TEchoStatus::esTimeout;
      return;
    }
    if (IsEchoReply(Receiver.Data(), Receiver.Length(), ReplyType, Identifier, Sequence)) {
      msghdr& Header = Receiver.Header();
      Reply.Status = TEchoStatus::esSuccess;
      Reply.RTT = Receiver.Elapsed();
      Reply.TTL = V6 ? ReceivedTTL(Header, IPPROTO_IPV6, IPV6_HOPLIMIT) : ReceivedTTL(Header, IPPROTO_IP, IP_TTL);
      return;
    }
    // Needed besides the receiver's own deadline: WaitReadable still reports queued data when no
    // time is left, so a steady flow of messages that do not match could hold this loop past
    // Timeout.
    if (Receiver.Elapsed() >= Timeout) {
      Reply.Status = TEchoStatus::esTimeout;
      return;
    }
  }
}

// --- TPlatformPing ----------------------------------------------------------------------------

void TPlatformPing::DoSendEchoV4(uint32_t V4, uint32_t Timeout, TEchoReply& Reply) {
  TICMPSender::SendEcho(TIPAddr::Create(V4), Timeout, Reply);
}

void TPlatformPing::DoSendEchoV6(const TIn6_addr& V6, uint32_t Scope, uint32_t Timeout, TEchoReply& Reply) {
  TIPAddr Addr = TIPAddr::Create(V6);
  // The scope selects the outgoing interface of a link-local target.
  Addr.Scope = Scope;
  TICMPSender::SendEcho(Addr, Timeout, Reply);
}

THWAddrResolveStatus TPlatformPing::ResolveHWAddr(const TIPAddr& Addr, uint32_t Timeout, THWAddr& HWAddr) {
  using enum THWAddrResolveStatus;
  // Cleared first, so every refusal below leaves an empty address behind.
  HWAddr = THWAddr::EMPTY;
  // None of these belongs to one neighbour on a link. An IPv6 link-local address without a scope
  // is refused too, as it does not say on which interface to ask.
  if (Addr.GetIsZero() || Addr.GetIsLoopback() || Addr.GetIsMulticast() || Addr.GetIsBroadcast() ||
      (Addr.AddrType == TAddrType::atIPv6 && Addr.GetIsLinkLocal() && Addr.Scope == 0))
    return hrsInvalidAddress;
  if (Timeout == 0) return hrsTimeout;
  // The route lookup and the wait for the reply share this one deadline, so time spent on the
  // first is taken from the second.
  const double Deadline = GetTickCountMsF() + std::min<uint32_t>(Timeout, 0x7FFFFFFF);

  TRouteKind Kind = TRouteKind::rkOnLink;
  uint32_t RouteIfIndex = 0;
  const THWAddrResolveStatus Route = LookupRoute(Addr, Deadline, Kind, RouteIfIndex);
  if (Route != hrsResolved) return Route;

  TLocalSource Source;
  bool OwnsTarget = false;
  if (!FindLocalSource(Addr, RouteIfIndex, Source, OwnsTarget) || !Source.HasEthernet) return hrsNotSupported;
  // The machine does not answer its own neighbour request, so for one of its own addresses the
  // interface's hardware address is the result.
  if (OwnsTarget) {
    HWAddr = Source.HWAddr;
    return hrsResolved;
  }

  // In network byte order, as packet sockets expect it. It also works as a filter: the socket
  // receives ARP frames for IPv4 targets and IPv6 frames for the others.
  const uint16_t Protocol = htons(Addr.AddrType == TAddrType::atIPv4 ? ETH_P_ARP : ETH_P_IPV6);
  // Packet sockets need the CAP_NET_RAW capability; without it the call fails with EPERM, which is
  // reported as hrsDenied.
  TFileDescriptor Socket(socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, Protocol));
  if (!Socket.Valid()) return ResolveStatusFromError(errno);
  sockaddr_ll Link{};
  Link.sll_family = AF_PACKET;
  Link.sll_protocol = Protocol;
  // Binding limits reception to the source's interface and lets the plain send below go out
  // through it without a destination address.
  Link.sll_ifindex = static_cast<int>(Source.IfIndex);
  if (bind(Socket.Get(), reinterpret_cast<sockaddr*>(&Link), sizeof(Link)) != 0) return ResolveStatusFromError(errno);

  // The same buffer serves the request and then the received frames, so the request is gone after
  // the first receive.
  TNeighbourFrame Frame;
  const uint32_t Length = BuildNeighbourRequest(Source.Addr, Addr, Source.HWAddr, Frame);
  if (GetTickCountMsF() >= Deadline) return hrsTimeout;
  const ssize_t Sent = send(Socket.Get(), Frame.Data, Length, 0);
  if (Sent != static_cast<ssize_t>(Length)) return ResolveStatusFromError(Sent < 0 ? errno : EIO);

  for (;;) {
    short Events = 0;
    if (!WaitReadable(Socket.Get(), Deadline, Events)) return hrsTimeout;
    sockaddr_ll From{};
    socklen_t FromLength = sizeof(From);
    // MSG_TRUNC reports the frame's real length, so an oversized frame is recognised and skipped.
    const ssize_t Received = recvfrom(Socket.Get(), Frame.Data, TNeighbourFrame::SIZE, MSG_TRUNC | MSG_DONTWAIT,
                                      reinterpret_cast<sockaddr*>(&From), &FromLength);
    if (Received < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return ResolveStatusFromError(errno);
    }
    // The first test must come before parsing: with MSG_TRUNC, Received can exceed the bytes
    // stored in Frame.Data. Outgoing frames are skipped because they come from this machine and
    // cannot be the neighbour's answer.
    if (static_cast<size_t>(Received) > TNeighbourFrame::SIZE || From.sll_pkttype == PACKET_OUTGOING) continue;
    if (ReadNeighbourReply(Frame.Data, static_cast<size_t>(Received), Source.Addr, Addr, Source.HWAddr, HWAddr))
      return hrsResolved;
  }
}

// --- TPlatformTraceroute ----------------------------------------------------------------------

bool TPlatformTraceroute::TraceHop(const TIPAddr& Addr, uint8_t HopLimit, uint32_t Timeout, TTraceHop& Hop) {
  switch (Addr.AddrType) {
    case TAddrType::atIPv4:
      return TraceHopV4(Addr.V4, HopLimit, Timeout, Hop);
    case TAddrType::atIPv6:
      return TraceHopV6(Addr.V6, Addr.Scope, HopLimit, Timeout, Hop);
  }
  // Reached when AddrType holds neither family. Hop is still reset, so the caller does not read
  // values of an earlier hop.
  Hop = TTraceHop();
  Hop.TTL = HopLimit;
  return false;
}

namespace {

// One hop probe on an ICMP datagram socket: the echo reply arrives as data, a time-exceeded or
// unreachable answer from a router on the error queue.
bool TraceHopOn(int Family, const sockaddr* Target, socklen_t TargetLen, uint8_t HopLimit, uint32_t Timeout,
                TTraceHop& Hop) {
  const bool V6 = Family == AF_INET6;
  TFileDescriptor Socket(socket(Family, SOCK_DGRAM | SOCK_CLOEXEC, V6 ? int{IPPROTO_ICMPV6} : int{IPPROTO_ICMP}));
  if (!Socket.Valid()) return false;
  const int Hops = HopLimit;
  const int On = 1;
  const int Level = V6 ? IPPROTO_IPV6 : IPPROTO_IP;
  // The hop limit makes a router on the way drop the probe and answer. RECVERR puts that answer on
  // the error queue with the router's address; without it the hop could not be told.
  if (setsockopt(Socket.Get(), Level, V6 ? IPV6_UNICAST_HOPS : IP_TTL, &Hops, sizeof(Hops)) != 0 ||
      setsockopt(Socket.Get(), Level, V6 ? IPV6_RECVERR : IP_RECVERR, &On, sizeof(On)) != 0)
    return false;

  uint8_t Message[TICMPSender::ECHO_SIZE];
  // The hop limit doubles as the sequence number. Each probe has its own socket and therefore its
  // own identifier, so the shared counters are not needed.
  TICMPSender::BuildEcho(V6 ? ICMP6_ECHO_REQUEST : ICMP_ECHO, ProcessIdentifier(), HopLimit, Message);
  const double Start = GetTickCountMsF();
  const double Deadline = Start + Timeout;
  if (sendto(Socket.Get(), Message, sizeof(Message), 0, Target, TargetLen) <= 0) return false;
  uint16_t Identifier = ProcessIdentifier();
  SocketIdentifier(Socket.Get(), Identifier);

  const uint8_t ReplyType = V6 ? ICMP6_ECHO_REPLY : ICMP_ECHOREPLY;
  TIcmpReceiver Receiver(Socket.Get(), Start, Deadline, true);
  for (;;) {
    const TIcmpReceiver::TResult Result = Receiver.Next();
    if (Result == TIcmpReceiver::TResult::irTimeout) {
      Hop.Status = TTraceStatus::trTimeout;
      return false;
    }
    if (Result == TIcmpReceiver::TResult::irFailed) return false;
    msghdr& Header = Receiver.Header();
    // Whole milliseconds with the fraction dropped: 12.9 becomes 12. The cap keeps the conversion
    // to int32_t in range.
    const int32_t RTT = static_cast<int32_t>(std::min(Receiver.Elapsed(), 2147483647.0));
    if (!Receiver.FromErrorQueue()) {
      // Data that is not the reply to this probe is passed over, and the wait goes on with the
      // same deadline.
      if (!TICMPSender::IsEchoReply(Receiver.Data(), Receiver.Length(), ReplyType, Identifier, HopLimit)) continue;
      Hop.Status = TTraceStatus::trEchoReply;
      Hop.Addr = AddressOf(Receiver.From());
      Hop.RTT = RTT;
      return true;
    }
    for (cmsghdr* C = CMSG_FIRSTHDR(&Header); C != nullptr; C = CMSG_NXTHDR(&Header, C)) {
      if (C->cmsg_level != Level || C->cmsg_type != (V6 ? IPV6_RECVERR : IP_RECVERR)) continue;
      // Besides making sure the structure is whole, this keeps the unsigned subtraction for
      // OffenderLength from wrapping.
      if (C->cmsg_len < CMSG_LEN(sizeof(sock_extended_err))) continue;
      const auto* Error = reinterpret_cast<const sock_extended_err*>(CMSG_DATA(C));
      if (Error->ee_origin != (V6 ? SO_EE_ORIGIN_ICMP6 : SO_EE_ORIGIN_ICMP)) {
        // A local error (such as a message too long for the path): nothing will answer.
        return false;
      }
      // The address of the router that answered follows the error structure. It is read only when
      // its family fits and all its bytes are present; otherwise Hop.Addr keeps the zero address
      // set by the caller.
      const size_t OffenderLength = C->cmsg_len - CMSG_LEN(sizeof(sock_extended_err));
      const sockaddr* Offender = SO_EE_OFFENDER(Error);
      if (Offender->sa_family == Family && OffenderLength >= (V6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in)))
        Hop.Addr = AddressOf(Offender);
      Hop.RTT = RTT;
      // The two families number their types differently, so they cannot share one test: type 3 is
      // "destination unreachable" in ICMP but "time exceeded" in ICMPv6.
      if (V6)
        Hop.Status = Error->ee_type == ICMP6_TIME_EXCEEDED ? TTraceStatus::trTimeExceeded
                     : Error->ee_type == ICMP6_DST_UNREACH ? TTraceStatus::trUnreachable
                                                           : TTraceStatus::trError;
      else
        Hop.Status = Error->ee_type == ICMP_TIME_EXCEEDED ? TTraceStatus::trTimeExceeded
                     : Error->ee_type == ICMP_DEST_UNREACH ? TTraceStatus::trUnreachable
                                                           : TTraceStatus::trError;
      // True means that something answered, be it a router or the target; Hop.Status tells which
      // kind of answer it was.
      return true;
    }
  }
}

}  // namespace

bool TPlatformTraceroute::TraceHopV4(uint32_t V4, uint8_t HopLimit, uint32_t Timeout, TTraceHop& Hop) {
  // Filled before the probe, so a hop without an answer still carries its TTL and a zero address
  // of the right family. TraceHopV6 does the same.
  Hop = TTraceHop();
  Hop.TTL = HopLimit;
  Hop.Addr = TIPAddr::Create(IPV4ZEROADDR);
  const TSockInfo Target(TIPAddr::Create(V4), 0);
  return TraceHopOn(AF_INET, Target.Addr(), Target.Len(), HopLimit, Timeout, Hop);
}

bool TPlatformTraceroute::TraceHopV6(const TIn6_addr& V6, uint32_t Scope, uint8_t HopLimit, uint32_t Timeout,
                                     TTraceHop& Hop) {
  Hop = TTraceHop();
  Hop.TTL = HopLimit;
  Hop.Addr = TIPAddr::Create(IPV6ZEROADDR);
  TIPAddr Addr = TIPAddr::Create(V6);
  Addr.Scope = Scope;
  const TSockInfo Target(Addr, 0);
  return TraceHopOn(AF_INET6, Target.Addr(), Target.Len(), HopLimit, Timeout, Hop);
}

// --- TPlatformHostInfo ------------------------------------------------------------------------

bool TPlatformHostInfo::GetAddrByName(std::string_view Name, TAddrType AddrType, TIPAddrList& List) {
  List.clear();
  const std::string Host(Name);
  // A name with a NUL inside would be cut there by c_str, and a different, shorter name would be
  // looked up.
  if (Host.empty() || Host.find('\0') != std::string::npos) return false;
  addrinfo Hints{};
  Hints.ai_family = ADDRFAMILY(AddrType);
  // Without a socket type, getaddrinfo lists the same address once for each type it knows, and the
  // list would hold duplicates.
  Hints.ai_socktype = SOCK_STREAM;
  addrinfo* Result = nullptr;
  if (getaddrinfo(Host.c_str(), nullptr, &Hints, &Result) != 0) return false;
  for (const addrinfo* A = Result; A != nullptr; A = A->ai_next) {
    if (A->ai_addr == nullptr) continue;
    if (A->ai_family == AF_INET && A->ai_addrlen >= sizeof(sockaddr_in))
      List.push_back(AddressOf(A->ai_addr));
    else if (A->ai_family == AF_INET6 && A->ai_addrlen >= sizeof(sockaddr_in6))
      List.push_back(AddressOf(A->ai_addr));
  }
  freeaddrinfo(Result);
  return !List.empty();
}

bool TPlatformHostInfo::GetNameByAddr(const TIPAddr& Addr, std::string& Name, bool ShortName) {
  Name.clear();
  const TSockInfo Info(Addr, 0);
  char Buffer[1026] = {};
  // NI_NAMEREQD makes an address without a name fail; otherwise the numeric address would come
  // back as if it were the name. NI_NOFQDN asks for the host part alone for local hosts.
  const int Flags = NI_NAMEREQD | (ShortName ? NI_NOFQDN : 0);
  if (getnameinfo(Info.Addr(), Info.Len(), Buffer, sizeof(Buffer), nullptr, 0, Flags) != 0) return false;
  // Trims blanks and control characters at both ends. The cast to unsigned char keeps bytes from
  // 0x80 up, which would be negative, and so trimmed, where char is signed.
  std::string_view Text(Buffer);
  while (!Text.empty() && static_cast<unsigned char>(Text.front()) <= ' ') Text.remove_prefix(1);
  while (!Text.empty() && static_cast<unsigned char>(Text.back()) <= ' ') Text.remove_suffix(1);
  Name = Text;
  return !Name.empty();
}

// --- TPlatformIfItem --------------------------------------------------------------------------

uint32_t TPlatformIfItem::NameToIndex(std::string_view Name) {
  // IF_NAMESIZE counts the closing NUL, so a name of that length cannot exist. Together with the
  // test for an inner NUL this keeps a cut or altered name from matching another interface. 0
  // means "no interface".
  if (Name.empty() || Name.size() >= IF_NAMESIZE || Name.find('\0') != std::string_view::npos) return 0;
  return if_nametoindex(std::string(Name).c_str());
}

std::string TPlatformIfItem::IndexToName(uint32_t Index) {
  char Buffer[IF_NAMESIZE + 1] = {};
  if (Index == 0 || if_indextoname(Index, Buffer) == nullptr) return {};
  return Buffer;
}

// --- TPlatformPhysMap -------------------------------------------------------------------------

void TPlatformPhysMap::GetMap() {
  struct {
    nlmsghdr Header;
    ndmsg Neighbour;
  } Request{};
  const bool V6 = AddrType == TAddrType::atIPv6;
  Request.Header.nlmsg_len = NLMSG_LENGTH(sizeof(ndmsg));
  Request.Header.nlmsg_type = RTM_GETNEIGH;
  Request.Header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  Request.Neighbour.ndm_family = static_cast<uint8_t>(V6 ? AF_INET6 : AF_INET);
  // Cache times from the kernel count in these ticks. A failed query gives -1, and the ages then
  // stay unknown.
  const long TicksPerSecond = sysconf(_SC_CLK_TCK);
  const size_t AddressLength = V6 ? 16 : 4;
  // The result is not looked at: after an error or the 2 seconds, the entries added so far stay.
  NetlinkExchange(&Request.Header, true, GetTickCountMsF() + 2000, [&](const nlmsghdr& H) {
    if (H.nlmsg_type != RTM_NEWNEIGH || H.nlmsg_len < NLMSG_LENGTH(sizeof(ndmsg))) return;
    const auto* N = static_cast<const ndmsg*>(NLMSG_DATA(&H));
    if (N->ndm_family != Request.Neighbour.ndm_family) return;
    // Entries still being resolved or failed have no valid hardware address. NUD_NONE is 0, so it
    // needs a comparison; a bit test could not find it.
    if ((N->ndm_state & (NUD_INCOMPLETE | NUD_FAILED)) != 0 || N->ndm_state == NUD_NONE) return;
    TIPAddr Addr;
    THWAddr HWAddr;
    bool HasAddress = false, HasHardware = false, HasCache = false;
    nda_cacheinfo Cache{};
    ForEachAttribute(H, sizeof(ndmsg), [&](const rtattr& A) {
      // The exact length is required, since the copies below take a fixed 4 or 16 bytes.
      if (A.rta_type == NDA_DST && RTA_PAYLOAD(&A) == AddressLength) {
        if (V6) {
          TIn6_addr Bytes;
          std::memcpy(Bytes.Bytes, RTA_DATA(&A), 16);
          Addr = TIPAddr::Create(Bytes);
        } else {
          uint32_t Bytes;
          std::memcpy(&Bytes, RTA_DATA(&A), 4);
          Addr = TIPAddr::Create(Bytes);
        }
        HasAddress = true;
      } else if (A.rta_type == NDA_LLADDR && RTA_PAYLOAD(&A) == 6) {
        std::memcpy(HWAddr.Bytes, RTA_DATA(&A), 6);
        HasHardware = true;
      } else if (A.rta_type == NDA_CACHEINFO && RTA_PAYLOAD(&A) >= sizeof(nda_cacheinfo)) {
        std::memcpy(&Cache, RTA_DATA(&A), sizeof(Cache));
        HasCache = true;
      }
    });
    // An entry is of use only as a pair, so one without a 6-byte hardware address, as on links
    // other than Ethernet, is left out.
    if (!HasAddress || !HasHardware) return;
    // A permanent entry has age 0, and IPv6 ages are filled in only with Detail. The tick count is
    // widened to 64 bits before it is multiplied: at 100 ticks per second, 250 ticks give 250 *
    // 1000 / 100 = 2500 ms, while in 32 bits the product would overflow from 4294968 ticks on.
    uint32_t AgeMs = NEIGHBOUR_AGE_UNKNOWN;
    if ((N->ndm_state & NUD_PERMANENT) != 0)
      AgeMs = 0;
    else if (HasCache && TicksPerSecond > 0 && (!V6 || Detail))
      AgeMs = NeighbourAgeMs(static_cast<int64_t>(Cache.ndm_confirmed) * 1000 / TicksPerSecond);
    AddItem(Addr, HWAddr, static_cast<uint32_t>(N->ndm_ifindex), AgeMs);
  });
}

// --- Start-up ---------------------------------------------------------------------------------

void RaiseOpenFilesLimit() {
  // Raises the soft limit on open files to 10240 or to the hard limit if that is lower: a hard
  // limit of 4096 gives 4096, one of 524288 gives 10240. This matters because each echo in flight
  // holds a socket.
  rlimit Limit{};
  if (getrlimit(RLIMIT_NOFILE, &Limit) != 0) return;
  const rlim_t Wanted = Limit.rlim_max == RLIM_INFINITY ? 10240 : std::min<rlim_t>(Limit.rlim_max, 10240);
  // A limit set higher already (by the user or the session) is kept: this only ever raises.
  if (Limit.rlim_cur == RLIM_INFINITY || Limit.rlim_cur >= Wanted) return;
  // The hard limit goes back unchanged, so no privilege is needed. If the call fails, the process
  // carries on with its old limit.
  Limit.rlim_cur = Wanted;
  setrlimit(RLIMIT_NOFILE, &Limit);
}
