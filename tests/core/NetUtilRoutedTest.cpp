// Hop probes, echoes and neighbour resolution across a small network made inside namespaces:
//
//   this side (hwA 10.200.0.1, fd00:200::1) --veth-- router (hwB 10.200.0.2, fd00:200::2)
//   the router forwards to 10.200.1.0/24 and fd00:201::/64 on a second link where nobody
//   answers, and has no route to 10.200.2.0/24 or fd00:202::/64.
//
// A probe with hop limit 1 to a host behind the router comes back as time-exceeded from the
// router; a probe to a network it cannot reach as destination-unreachable. Both arrive only on
// the socket's error queue.
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <sched.h>
#include <sys/wait.h>

#include <cstring>
#include <map>
#include <sstream>

#include "core/NetUtil.Linux.h"
#include "core/NetUtil.h"
#include "tests/core/NetNamespace.h"

namespace {

// Probes a real two-node network and compares what ping, trace, neighbour resolution and the
// neighbour table report. The probing process forks a router that enters a second namespace, and
// the two keep in step over a pair of pipes: the router says it has its namespace, the parent
// moves one link end there and says so, the router configures itself and reports its addresses.
// Findings are written as key=value lines, which the test turns into a map and compares with the
// expected values. A setup that fails yields a setup line and a skip.
TIPAddr Ip(const char* Text) {
  TIPAddr A;
  TryStrToIP(Text, A);
  return A;
}

std::string MacOf(const char* Interface) {
  ifaddrs* List = nullptr;
  if (getifaddrs(&List) != 0) return "?";
  std::string Text = "?";
  for (const ifaddrs* I = List; I != nullptr; I = I->ifa_next) {
    // An interface can be listed without an address, so the pointer is tested before the family is
    // read. AF_PACKET entries are the ones that carry the hardware address.
    if (I->ifa_addr == nullptr || I->ifa_addr->sa_family != AF_PACKET || std::strcmp(I->ifa_name, Interface) != 0)
      continue;
    const auto* Link = reinterpret_cast<const sockaddr_ll*>(I->ifa_addr);
    THWAddr Mac;
    std::memcpy(Mac.Bytes, Link->sll_addr, 6);
    Text = Mac.GetAsString();
  }
  // The list is freed after the address was copied into Text, since the entries point into it.
  freeifaddrs(List);
  return Text;
}

// The interface's IPv6 link-local address without its zone, waiting up to 3 s for the system to
// add it; "" when it does not appear.
std::string LinkLocalOf(const char* Interface) {
  // 60 attempts with 50 ms between them make the 3 s. A failed getifaddrs counts as an attempt and
  // is tried again.
  for (int Attempt = 0; Attempt < 60; ++Attempt) {
    ifaddrs* List = nullptr;
    std::string Text;
    if (getifaddrs(&List) == 0) {
      for (const ifaddrs* I = List; I != nullptr; I = I->ifa_next) {
        if (I->ifa_addr == nullptr || I->ifa_addr->sa_family != AF_INET6 || std::strcmp(I->ifa_name, Interface) != 0)
          continue;
        TIn6_addr V6;
        std::memcpy(V6.Bytes, reinterpret_cast<const sockaddr_in6*>(I->ifa_addr)->sin6_addr.s6_addr, 16);
        // The fd00:200:: address is on the same interface, so anything that is not link-local is
        // passed over.
        if (TIPAddr::Create(V6).GetIsLinkLocal()) Text = IPv6ToStr(V6);
      }
      freeifaddrs(List);
    }
    if (!Text.empty()) return Text;
    usleep(50000);
  }
  return {};
}

// True when the shell exits with 0. The commands are joined with &&, so the first that fails stops
// the chain and makes the result false.
bool Run(const std::string& Command) { return std::system((Command + " >/dev/null 2>&1").c_str()) == 0; }

// Names keep the expected text independent of the enumerators' numbers. There is no default
// branch, so the compiler can warn when a status is added.
const char* TraceName(TTraceStatus S) {
  switch (S) {
    case TTraceStatus::trEchoReply: return "echo-reply";
    case TTraceStatus::trTimeExceeded: return "time-exceeded";
    case TTraceStatus::trTimeout: return "timeout";
    case TTraceStatus::trUnreachable: return "unreachable";
    case TTraceStatus::trError: return "error";
  }
  return "?";
}

const char* ResolveName(THWAddrResolveStatus S) {
  switch (S) {
    case THWAddrResolveStatus::hrsResolved: return "resolved";
    case THWAddrResolveStatus::hrsTimeout: return "timeout";
    case THWAddrResolveStatus::hrsDenied: return "denied";
    case THWAddrResolveStatus::hrsNotSupported: return "not-supported";
    case THWAddrResolveStatus::hrsUnreachable: return "unreachable";
    case THWAddrResolveStatus::hrsInvalidAddress: return "invalid";
    case THWAddrResolveStatus::hrsError: return "error";
  }
  return "?";
}

// The router: a child in its own namespace that configures its side once its link has arrived,
// reports its link's hardware address, and lives until the pipe to it closes.
pid_t StartRouter(const int (&Down)[2], const int (&Up)[2]) {
  const pid_t Pid = fork();
  // A failed fork returns here as well, with -1. Nobody then holds the writing end of the pipe
  // once the parent has closed its own, so the parent's first read ends at once and the setup is
  // reported as failed.
  if (Pid != 0) return Pid;
  // Keep only the router's own ends, so each side sees the other close.
  close(Down[1]);
  close(Up[0]);
  const int ToRouter = Down[0], FromRouter = Up[1];
  char Byte = 'f';
  if (unshare(CLONE_NEWNET) == 0) {
    // The r may be sent only after unshare. The parent moves the link by process id, and before
    // that point the id would still lead to the namespace both share.
    Byte = 'r';
    write(FromRouter, &Byte, 1);
    // Waits until the parent has moved hwB here; configuring it sooner would fail. Duplicate
    // address detection is switched off below so that the IPv6 addresses can be used at once.
    if (read(ToRouter, &Byte, 1) == 1 &&
        Run("sysctl -qw net.ipv6.conf.hwB.accept_dad=0 && ip link set lo up && ip link set hwB up && ip addr add 10.200.0.2/24 dev hwB && "
            "ip -6 addr add fd00:200::2/64 dev hwB nodad && ip link add hwC type veth peer name hwE && "
            "ip link set hwC up && ip link set hwE up && "
            "ip addr add 10.200.1.1/24 dev hwC && ip -6 addr add fd00:201::1/64 dev hwC nodad && "
            "sysctl -qw net.ipv4.ip_forward=1 && sysctl -qw net.ipv6.conf.all.forwarding=1")) {
      const std::string Report = MacOf("hwB") + " " + LinkLocalOf("hwB") + "\n";
      write(FromRouter, Report.data(), Report.size());
    } else {
      // The report is sent even on failure, because the parent is waiting for a line; this one is
      // too short to pass its length check.
      write(FromRouter, "-\n", 2);
    }
    // Blocks until the parent closes its end. The router has to stay alive meanwhile, as its
    // namespace and the link in it go away with its last process.
    while (read(ToRouter, &Byte, 1) > 0) {
    }
  } else {
    write(FromRouter, &Byte, 1);
  }
  // _exit skips the exit handlers and stream buffers copied from the test process, which must not
  // run or be written twice.
  _exit(0);
}

std::string ProbeTheNetwork() {
  // Down carries bytes from the parent to the router, Up from the router to the parent.
  int Down[2], Up[2];
  if (pipe(Down) != 0 || pipe(Up) != 0) return "setup=pipes\n";
  const pid_t Router = StartRouter(Down, Up);
  close(Down[0]);
  // With this end left open, a router that died would leave the reads below waiting without end.
  close(Up[1]);
  std::ostringstream Out;
  char Byte = 0;
  std::string RouterReport;
  auto ReadReport = [&] {
    char C;
    while (read(Up[0], &C, 1) == 1 && C != '\n') RouterReport += C;
    // A full report is 17 characters of hardware address, a space and the link-local address. An
    // absent address leaves 18 characters, so more than 20 shows that both parts are there.
    return RouterReport.size() > 20;
  };
  // The && chain is the handshake itself, and its order matters: the router's namespace, the link
  // and this side's addresses, the go-ahead byte, the router's report, and then the routes that
  // need the router's addresses. The first failure skips the rest.
  const bool Ready = read(Up[0], &Byte, 1) == 1 && Byte == 'r' &&
                     Run("ip link add hwA type veth peer name hwB && ip link set hwB netns " + std::to_string(Router) +
                         " && sysctl -qw net.ipv6.conf.hwA.accept_dad=0 && ip link set lo up && ip link set hwA up && ip addr add 10.200.0.1/24 dev hwA && "
                         "ip -6 addr add fd00:200::1/64 dev hwA nodad") &&
                     write(Down[1], "m", 1) == 1 && ReadReport() && !LinkLocalOf("hwA").empty() &&
                     Run("ip route add 10.200.1.0/24 via 10.200.0.2 && ip route add 10.200.2.0/24 via 10.200.0.2 && "
                         "ip -6 route add fd00:201::/64 via fd00:200::2 && ip -6 route add fd00:202::/64 via fd00:200::2") &&
                     hwtest::OpenPingGroupRange();
  if (!Ready) {
    Out << "setup=failed\n";
  } else {
    // The address starts at 18, after the hardware address and the space. The zone is added here
    // because a link-local address needs the name of this side's interface, not the router's.
    const std::string RouterLinkLocal = RouterReport.substr(18) + "%hwA";
    Out << "router-mac=" << RouterReport.substr(0, 17) << "\n";
    Out << "router-link-local=" << RouterLinkLocal << "\n";
    std::unique_ptr<TPing> Ping = TPing::CreateInstance();
    for (const char* Target : {"10.200.0.2", "fd00:200::2", "link-local"}) {
      TEchoReply Reply;
      // The link-local address differs from run to run, so a fixed label stands for it in the key.
      const bool Ok = Ping->SendEchoEx(Ip(std::string(Target) == "link-local" ? RouterLinkLocal.c_str() : Target), 3000, Reply);
      Out << "echo " << Target << "=" << Ok << " ttl " << Reply.TTL << "\n";
    }
    std::unique_ptr<TTraceroute> Tracer = TTraceroute::CreateInstance();
    struct {
      const char* Target;
      // Limit 1 expires at the router. Limit 4 leaves hops to spare, so the lack of a route is the
      // one reason for the refusal.
      uint8_t Hops;
    } Probes[] = {{"10.200.1.2", 1},  {"10.200.2.5", 4},  {"10.200.0.2", 1},
                  {"fd00:201::2", 1}, {"fd00:202::5", 4}, {"fd00:200::2", 1}};
    for (const auto& P : Probes) {
      TTraceHop Hop;
      const bool Ok = Tracer->TraceHop(Ip(P.Target), P.Hops, 3000, Hop);
      // The cast to int is needed because a stream prints uint8_t as a character.
      Out << "trace " << P.Target << "/" << int(P.Hops) << "=" << Ok << " " << TraceName(Hop.Status) << " from "
          << Hop.Addr.GetAsString() << " ttl " << Hop.TTL << "\n";
    }
    TTraceHop Silent;
    // Limit 2 gets past the router to an address that nobody holds. The 300 ms are short on
    // purpose: by Linux defaults the router gives up its own look-up after about three seconds and
    // would then answer unreachable.
    Out << "trace silent=" << Tracer->TraceHop(Ip("10.200.1.2"), 2, 300, Silent) << " " << TraceName(Silent.Status)
        << " from " << Silent.Addr.GetAsString() << "\n";

    // The targets are the router, this side's own addresses, and a host behind the router, which
    // is no direct neighbour and so has no hardware address to find.
    for (const char* Target : {"10.200.0.2", "fd00:200::2", "10.200.0.1", "fd00:200::1", "10.200.1.2"}) {
      THWAddr Mac;
      const THWAddrResolveStatus S = Ping->ResolveHWAddr(Ip(Target), 3000, Mac);
      Out << "resolve " << Target << "=" << ResolveName(S) << " " << Mac.GetAsString() << "\n";
    }
    THWAddr Nobody;
 {
      TTraceHop Hop;
      const bool Ok = Tracer->TraceHop(Ip(RouterLinkLocal.c_str()), 1, 3000, Hop);
      Out << "trace link-local=" << Ok << " " << TraceName(Hop.Status) << " from " << Hop.Addr.GetAsString() << "\n";
      THWAddr Mac;
      const THWAddrResolveStatus S = Ping->ResolveHWAddr(Ip(RouterLinkLocal.c_str()), 3000, Mac);
      Out << "resolve link-local=" << ResolveName(S) << " " << Mac.GetAsString() << "\n";
    }
    // This address belongs to the directly connected network, so it is asked for, but no host
    // answers and the wait runs out.
    Out << "resolve nobody=" << ResolveName(Ping->ResolveHWAddr(Ip("10.200.0.77"), 300, Nobody)) << "\n";

    for (const char* Target : {"10.200.0.2", "fd00:200::2"}) {
      THWAddr Mac;
      const bool Ok = Ping->DoResolveUncached(Ip(Target), 0, Mac);
      Out << "uncached " << Target << "=" << Ok << " " << Mac.GetAsString() << "\n";
    }
    // The table is read last, when the echoes and look-ups above have put the router into it.
    // Those entries are moments old, so their age must be under a minute.
    for (TAddrType Family : {TAddrType::atIPv4, TAddrType::atIPv6}) {
      std::unique_ptr<TPhysMap> Map = TPhysMap::CreateInstance();
      Map->AddrType = Family;
      Map->Detail = true;
      Map->Update();
      for (const TPhysMapItem& Item : Map->Items())
        if (Item.Addr.GetAsString() == "10.200.0.2" || Item.Addr.GetAsString() == "fd00:200::2")
          Out << "map " << Item.Addr.GetAsString() << "=" << Item.HWAddr.GetAsString() << " on "
              << TIfItem::IndexToName(Item.IfIndex) << " age-known " << (Item.AgeMs < 60000) << "\n";
    }
    Out << "own-mac=" << MacOf("hwA") << "\n";
  }
  // Closing this end ends the router's read loop. It must come before waitpid, or both processes
  // would wait for each other.
  close(Down[1]);
  waitpid(Router, nullptr, 0);
  close(Up[0]);
  return Out.str();
}

// Splits each line at its first equals sign, so a value may contain further ones. Lines without
// one are dropped, and a repeated key keeps its last value.
std::map<std::string, std::string> Lines(const std::string& Text) {
  std::map<std::string, std::string> Result;
  std::istringstream In(Text);
  std::string Line;
  while (std::getline(In, Line)) {
    const size_t Eq = Line.find('=');
    if (Eq != std::string::npos) Result[Line.substr(0, Eq)] = Line.substr(Eq + 1);
  }
  return Result;
}

TEST(NetUtilRouted, ErrorQueueAnswersAndNeighbourResolution) {
  const std::optional<std::string> Out = hwtest::RunInFreshNetNamespace(ProbeTheNetwork);
  if (!Out) GTEST_SKIP() << "no network namespace can be made here";
  std::map<std::string, std::string> L = Lines(*Out);
  // The setup key is written when the pipes or the network could not be made, so the test is
  // skipped and not failed.
  if (L.count("setup")) GTEST_SKIP() << "could not build the namespaced network (ip, veth, sysctl): " << *Out;
  const std::string Router = L["router-mac"], Own = L["own-mac"];
  // Six pairs of digits and five colons make 17. A key that was not printed reads as an empty
  // string and stops the test here.
  ASSERT_EQ(Router.size(), 17u) << *Out;
  const std::string LinkLocal = L["router-link-local"];
  // rfind with position 0 can match at the start alone, so this is a test for the prefix.
  ASSERT_EQ(LinkLocal.rfind("fe80::", 0), 0u) << *Out;
  // An echo's ttl is the one in the reply, 64 by Linux default, while a trace's ttl repeats the
  // hop limit of the probe, hence 4 for the unreachable networks.
  const std::map<std::string, std::string> Expected = {
      {"echo 10.200.0.2", "1 ttl 64"},
      {"echo link-local", "1 ttl 64"},
      {"trace link-local", "1 echo-reply from " + LinkLocal},
      {"resolve link-local", "resolved " + Router},
      {"echo fd00:200::2", "1 ttl 64"},
      {"trace 10.200.1.2/1", "1 time-exceeded from 10.200.0.2 ttl 1"},
      {"trace 10.200.2.5/4", "1 unreachable from 10.200.0.2 ttl 4"},
      {"trace 10.200.0.2/1", "1 echo-reply from 10.200.0.2 ttl 1"},
      {"trace fd00:201::2/1", "1 time-exceeded from fd00:200::2 ttl 1"},
      {"trace fd00:202::5/4", "1 unreachable from fd00:200::2 ttl 4"},
      {"trace fd00:200::2/1", "1 echo-reply from fd00:200::2 ttl 1"},
      {"trace silent", "0 timeout from 0.0.0.0"},
      {"resolve 10.200.0.2", "resolved " + Router},
      {"resolve fd00:200::2", "resolved " + Router},
      {"resolve 10.200.0.1", "resolved " + Own},
      {"resolve fd00:200::1", "resolved " + Own},
      {"resolve 10.200.1.2", "unreachable 00:00:00:00:00:00"},
      {"resolve nobody", "timeout"},
      {"uncached 10.200.0.2", "1 " + Router},
      {"uncached fd00:200::2", "1 " + Router},
      {"map 10.200.0.2", Router + " on hwA age-known 1"},
      {"map fd00:200::2", Router + " on hwA age-known 1"},
  };
  for (const auto& [Key, Value] : Expected) {
    SCOPED_TRACE(Key);
    // A line that was not printed reads as an empty value and fails under its own key, and the
    // other keys are still checked.
    EXPECT_EQ(L[Key], Value);
  }
}

}  // namespace
