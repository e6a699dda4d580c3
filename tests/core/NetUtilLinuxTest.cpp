// Real echoes, hop probes, resolution and interface look-ups on this machine. Every packet goes
// to loopback or into a network namespace the test makes itself.
#include <gtest/gtest.h>
#include <netinet/ip_icmp.h>
#include <sys/resource.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "core/NetUtil.Linux.h"
#include "core/NetUtil.h"
#include "tests/core/NetNamespace.h"

namespace {

// Exercises the Linux ping, trace, name and interface code on the running system, so outcomes that
// depend on the machine are either probed first and skipped, or accepted in more than one form.
// Message building, checksums and reply matching work on plain byte buffers and need no socket.
// Tests of a refused or dead network run their body in a fresh namespace, which hands its findings
// back as one text for the test to compare. Two tests replace process-wide state, the host-info
// factory and the open-files limit, and put it back at their end.
TIPAddr Ip(const char* Text) {
  TIPAddr A;
  EXPECT_TRUE(TryStrToIP(Text, A)) << Text;
  return A;
}

// Skips the calling test when the system refuses ICMP datagram sockets of this family here
// (tools/test.sh opens them inside its namespace).
bool IcmpSocketsAllowed(TAddrType AddrType) {
  // The protocol has to match the family. The two constants belong to different enums in the
  // system header, so int{} gives both branches one type.
  const int Fd = socket(ADDRFAMILY(AddrType), SOCK_DGRAM, AddrType == TAddrType::atIPv6 ? int{IPPROTO_ICMPV6}
                                                                                         : int{IPPROTO_ICMP});
  // Any failure counts as a refusal, so a machine without IPv6 also skips its IPv6 rows.
  if (Fd < 0) return false;
  close(Fd);
  return true;
}

// This is a macro because GTEST_SKIP returns from the function it stands in; inside a helper it
// would leave the helper and let the test run on.
#define REQUIRE_ICMP(Family)                                                                              \
  if (!IcmpSocketsAllowed(Family))                                                                       \
  GTEST_SKIP() << "ICMP datagram sockets are not allowed here (net.ipv4.ping_group_range); run tools/test.sh"

TEST(TICMPSender, EchoMessageLayout) {
  uint8_t Message[TICMPSender::ECHO_SIZE];
  TICMPSender::BuildEcho(8, 0x1234, 0xBEEF, Message);
  EXPECT_EQ(Message[0], 8);
  EXPECT_EQ(Message[1], 0);
  // Identifier and sequence go out high byte first on any host: 0x1234 is stored as 0x12, then
  // 0x34.
  EXPECT_EQ(Message[4], 0x12);
  EXPECT_EQ(Message[5], 0x34);
  EXPECT_EQ(Message[6], 0xBE);
  EXPECT_EQ(Message[7], 0xEF);
  // The payload starts after the 8 header bytes and fills the other 64 of the 72: the alphabet
  // twice (52 letters), then A to L (12).
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Message + 8), 64),
            "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKL");
  // A message carrying its checksum sums to zero.
  EXPECT_EQ(TICMPSender::Checksum(Message, sizeof(Message)), 0);
}

TEST(TICMPSender, ChecksumMatchesRfc1071Example) {
  // RFC 1071 section 3: the words 0001 f203 f4f5 f6f7 sum to ddf2 (one's complement), checksum 220d.
  const uint8_t Data[] = {0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7};
  // The result is compared as bytes in memory, not as a number, because it is meant to be stored
  // in a message as it stands. On a little-endian machine this value reads 0x0D22.
  const uint16_t Sum = TICMPSender::Checksum(Data, sizeof(Data));
  const uint8_t* Bytes = reinterpret_cast<const uint8_t*>(&Sum);
  EXPECT_EQ(Bytes[0], 0x22);
  EXPECT_EQ(Bytes[1], 0x0D);
}

TEST(TICMPSender, ReplyMatching) {
  uint8_t Reply[TICMPSender::ECHO_SIZE];
  // The buffer holds an IPv4 echo reply, type 0. The rows then vary what the caller expects, the
  // length it claims or the code byte.
  TICMPSender::BuildEcho(0, 0x0102, 0x0304, Reply);
  struct Row {
    size_t Length;
    uint8_t ReplyType;
    uint16_t Identifier, Sequence;
    uint8_t Code;
    bool Expected;
    const char* Why;
  } Rows[] = {
      {72, 0, 0x0102, 0x0304, 0, true, "the reply"},
      {8, 0, 0x0102, 0x0304, 0, true, "header only is enough"},
      {7, 0, 0x0102, 0x0304, 0, false, "shorter than a header"},
      {72, 129, 0x0102, 0x0304, 0, false, "another type"},
      {72, 0, 0x0103, 0x0304, 0, false, "foreign identifier"},
      {72, 0, 0x0102, 0x0305, 0, false, "another thread's sequence"},
      {72, 0, 0x0102, 0x0304, 1, false, "non-zero code"},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Why);
    // The rows share one buffer, so the code byte is written for each of them, zero included;
    // otherwise a row would inherit the code of the one before.
    Reply[1] = R.Code;
    EXPECT_EQ(TICMPSender::IsEchoReply(Reply, R.Length, R.ReplyType, R.Identifier, R.Sequence), R.Expected);
  }
}

TEST(TICMPSender, SequenceWrapsAfter65536Echoes) {
  const uint16_t First = TICMPSender::NextSequence(TAddrType::atIPv6);
  uint16_t Last = First;
  // With First this makes 65,536 draws. If First is 10, the counter runs through 65535 and 0 and
  // Last ends at 9. Another IPv6 draw during the loop would shift the result.
  for (int I = 0; I < 65535; ++I) Last = TICMPSender::NextSequence(TAddrType::atIPv6);
  // The cast is needed because Last + 1 is computed as int: 65535 + 1 would be 65536 and not the
  // wrapped 0.
  EXPECT_EQ(static_cast<uint16_t>(Last + 1), First) << "65,536 steps come back to the start";
  EXPECT_EQ(static_cast<uint16_t>(TICMPSender::NextSequence(TAddrType::atIPv6)), First);
  // The families count separately.
  const uint16_t V4 = TICMPSender::NextSequence(TAddrType::atIPv4);
  EXPECT_EQ(TICMPSender::NextSequence(TAddrType::atIPv4), static_cast<uint16_t>(V4 + 1));
}

TEST(TPlatformPing, RealEchoesToLoopbackGiveLatencyAndTTL) {
  struct Row {
    const char* Addr;
    TAddrType Family;
  } Rows[] = {
      {"127.0.0.1", TAddrType::atIPv4}, {"127.0.0.2", TAddrType::atIPv4}, {"127.12.34.56", TAddrType::atIPv4},
      {"127.255.255.254", TAddrType::atIPv4}, {"::1", TAddrType::atIPv6},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Addr);
    // The skip ends the whole test, not just this row. With the IPv6 row last, the IPv4 rows have
    // been checked by the time it can be refused.
    if (!IcmpSocketsAllowed(R.Family)) GTEST_SKIP() << "ICMP datagram sockets are not allowed here; run tools/test.sh";
    std::unique_ptr<TPing> Ping = TPing::CreateInstance();
    TEchoReply Reply;
    // A failed echo stops the test here, since the latency and TTL checks below mean nothing
    // without a reply.
    ASSERT_TRUE(Ping->SendEchoEx(Ip(R.Addr), 2000, Reply));
    EXPECT_EQ(Reply.Status, TEchoStatus::esSuccess);
    EXPECT_GT(Reply.RTT, 0.0);
    EXPECT_LT(Reply.RTT, 2000.0);
    EXPECT_GE(Reply.TTL, 1u) << "the TTL comes from IP_RECVTTL / IPV6_RECVHOPLIMIT";
    EXPECT_LE(Reply.TTL, 255u);
    uint32_t RTT = 0, TTL = 0;
    // The second form returns whole numbers through two references. Its TTL must agree with the
    // first form's, which shows that both read it from the reply.
    EXPECT_TRUE(Ping->SendEcho(Ip(R.Addr), 2000, RTT, TTL));
    EXPECT_EQ(TTL, Reply.TTL) << "the loopback TTL is the system default both times";
  }
}

TEST(TPlatformPing, ConcurrentEchoesEachGetTheirOwnReply) {
  REQUIRE_ICMP(TAddrType::atIPv4);
  constexpr int THREADS = 8, ECHOES = 25;
  std::atomic<int> Successes{0};
  std::vector<std::thread> Threads;
  for (int T = 0; T < THREADS; ++T)
    Threads.emplace_back([&, T] {
      std::unique_ptr<TPing> Ping = TPing::CreateInstance();
      // Even threads ping over IPv4 and odd ones over IPv6, so both kinds of echo are in flight
      // together. T is captured by value because the loop goes on changing it while the threads
      // start.
      const TIPAddr Target = Ip(T % 2 == 0 ? "127.0.0.1" : "::1");
      for (int I = 0; I < ECHOES; ++I) {
        TEchoReply Reply;
        if (Ping->SendEchoEx(Target, 2000, Reply)) ++Successes;
      }
    });
  // The threads hold references to Successes, so they must all end before it is read and before it
  // goes out of scope.
  for (std::thread& T : Threads) T.join();
  // One reply taken by the wrong thread would cost its owner a success, so the full 8 * 25 = 200
  // is required.
  EXPECT_EQ(Successes.load(), THREADS * ECHOES);
}

TEST(TPlatformPing, ZeroTimeoutNeverBlocks) {
  REQUIRE_ICMP(TAddrType::atIPv4);
  std::unique_ptr<TPing> Ping = TPing::CreateInstance();
  TEchoReply Reply;
  Ping->SendEchoEx(Ip("127.0.0.1"), 0, Reply);
  // Both results are right: with no waiting allowed, the loopback reply may or may not have
  // arrived when the socket is looked at.
  EXPECT_TRUE(Reply.Status == TEchoStatus::esTimeout || Reply.Status == TEchoStatus::esSuccess);
}

TEST(TPlatformTraceroute, TraceToLoopbackEndsInOneHop) {
  struct Row {
    const char* Addr;
    TAddrType Family;
  } Rows[] = {{"127.0.0.1", TAddrType::atIPv4}, {"127.0.0.9", TAddrType::atIPv4}, {"::1", TAddrType::atIPv6}};
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Addr);
    if (!IcmpSocketsAllowed(R.Family)) GTEST_SKIP() << "ICMP datagram sockets are not allowed here; run tools/test.sh";
    std::unique_ptr<TTraceroute> Tracer = TTraceroute::CreateInstance();
    TTraceHop Hop;
    // Hop limit 1 is enough because no router lies between the machine and its own loopback, so
    // the target itself answers the first probe.
    ASSERT_TRUE(Tracer->TraceHop(Ip(R.Addr), 1, 2000, Hop));
    EXPECT_EQ(Hop.Status, TTraceStatus::trEchoReply);
    EXPECT_EQ(Hop.TTL, 1);
    EXPECT_EQ(Hop.Addr.GetAsString(), R.Addr);
    // Zero is allowed here, as a loopback answer can take less than one unit of the hop's time.
    EXPECT_GE(Hop.RTT, 0);
  }
}

// In a fresh namespace ICMP sockets are closed: the echo fails with a text naming the setting.
TEST(TPlatformPing, RefusedSocketsSayWhy) {
  // The checks stand outside the lambda and the lambda only gathers text, so both targets and the
  // trace are reported even when the first one differs.
  const std::optional<std::string> Out = hwtest::RunInFreshNetNamespace([] {
    std::unique_ptr<TPing> Ping = TPing::CreateInstance();
    std::string Text;
    for (const char* Target : {"127.0.0.1", "::1"}) {
      TEchoReply Reply;
      const bool Ok = Ping->SendEchoEx(Ip(Target), 500, Reply);
      Text += std::string(Target) + " ok=" + (Ok ? "1" : "0") + " status=" + std::to_string(int(Reply.Status)) + "\n";
      uint32_t RTT = 0, TTL = 0;
      // The two calls report a refused socket differently: SendEchoEx returns false with a status,
      // while SendEcho throws ENetUtilError with a readable text.
      try {
        Ping->SendEcho(Ip(Target), 500, RTT, TTL);
        Text += "no exception\n";
      } catch (const ENetUtilError& E) {
        Text += std::string("error: ") + E.what() + "\n";
      }
    }
    TTraceHop Hop;
    const bool Traced = TTraceroute::CreateInstance()->TraceHop(Ip("127.0.0.1"), 1, 500, Hop);
    Text += std::string("trace=") + (Traced ? "1" : "0") + " status=" + std::to_string(int(Hop.Status)) + "\n";
    return Text;
  });
  if (!Out) GTEST_SKIP() << "no network namespace can be made here";
  const std::string Error = std::string("error: ") + ICMP_SOCKET_DENIED_TEXT + "\n";
  // The digits are the enumerators' numeric values, so reordering TEchoStatus or TTraceStatus
  // changes this text.
  EXPECT_EQ(*Out, "127.0.0.1 ok=0 status=3\n" + Error + "::1 ok=0 status=3\n" + Error + "trace=0 status=4\n");
  // The comparison above uses the constant itself and would hold for any wording, so the setting's
  // name is checked separately.
  EXPECT_NE(std::string(ICMP_SOCKET_DENIED_TEXT).find("net.ipv4.ping_group_range"), std::string::npos);
}

// With loopback down nothing is reachable: a send that fails with ENETUNREACH is a time-out.
TEST(TPlatformPing, UnreachableNetworkIsATimeout) {
  const std::optional<std::string> Out = hwtest::RunInFreshNetNamespace([] {
    // ICMP sockets must be opened first; otherwise the echo would fail with the refused status 3
    // before it reached the dead network.
    if (!hwtest::OpenPingGroupRange()) return std::string("cannot open ping_group_range");
    TEchoReply Reply;
    TPing::CreateInstance()->SendEchoEx(Ip("127.0.0.1"), 500, Reply);
    TTraceHop Hop;
    const bool Traced = TTraceroute::CreateInstance()->TraceHop(Ip("127.0.0.1"), 1, 500, Hop);
    return "status=" + std::to_string(int(Reply.Status)) + " rtt=" + std::to_string(Reply.RTT) +
           " trace=" + (Traced ? "1" : "0") + " hop=" + std::to_string(int(Hop.Status));
  });
  if (!Out) GTEST_SKIP() << "no network namespace can be made here";
  // Status 2 here against 3 for a refused socket keeps the two causes apart for an echo. A trace
  // reports 4 in both cases. std::to_string prints a double with six decimals, hence 0.000000.
  EXPECT_EQ(*Out, "status=2 rtt=0.000000 trace=0 hop=4");
}

TEST(TPlatformHostInfo, ResolvesLocalhost) {
  std::unique_ptr<THostInfo> Info = THostInfo::CreateInstance();
  TIPAddrList List;
  ASSERT_TRUE(Info->GetAddrByName("localhost", TAddrType::atIPv4, List));
  bool SawLoopback = false;
  for (const TIPAddr& A : List) {
    EXPECT_EQ(A.AddrType, TAddrType::atIPv4);
    SawLoopback |= A.GetIsLoopback();
  }
  EXPECT_TRUE(SawLoopback);
  ASSERT_TRUE(Info->GetAddrByName("127.0.0.5", TAddrType::atIPv4, List));
  ASSERT_EQ(List.size(), 1u);
  EXPECT_EQ(List[0].GetAsString(), "127.0.0.5");
  EXPECT_FALSE(Info->GetAddrByName("127.0.0.5", TAddrType::atIPv6, List)) << "an IPv4 literal has no IPv6 address";
  EXPECT_TRUE(List.empty());
  ASSERT_TRUE(Info->GetAddrByName("::1", TAddrType::atIPv6, List));
  EXPECT_EQ(List[0].GetAsString(), "::1");
  EXPECT_FALSE(Info->GetAddrByName("", TAddrType::atIPv4, List));
  // The explicit length 10 keeps the zero byte inside the name (5 + 1 + 4). Passed on as a C
  // string it would be cut to "local", so such a name has to be refused.
  EXPECT_FALSE(Info->GetAddrByName(std::string_view("local\0host", 10), TAddrType::atIPv4, List));
}

TEST(TPlatformHostInfo, ReverseNameIsNeverNumeric) {
  std::unique_ptr<THostInfo> Info = THostInfo::CreateInstance();
  std::string Name = "stale";
  if (Info->GetNameByAddr(Ip("127.0.0.1"), Name, false)) {
    EXPECT_FALSE(Name.empty());
    TIPAddr Parsed;
    EXPECT_FALSE(TryStrToIP(Name, Parsed)) << Name;
    std::string Short;
    // With the last argument true the domain is cut off, so a name such as localhost.localdomain
    // has to come back without a dot.
    ASSERT_TRUE(Info->GetNameByAddr(Ip("127.0.0.1"), Short, true));
    EXPECT_EQ(Short.find('.'), std::string::npos) << Short;
  } else {
    EXPECT_EQ(Name, "");
  }
}

// With no network at all (a fresh namespace, loopback down) an address without a hosts entry
// has no reverse name: false and an empty name, never the numeric text.
TEST(TPlatformHostInfo, AddressWithoutReverseRecordGivesNoName) {
  const std::optional<std::string> Out = hwtest::RunInFreshNetNamespace([] {
    std::string Name = "stale";
    const bool Found = THostInfo::CreateInstance()->GetNameByAddr(Ip("127.0.0.77"), Name, false);
    return std::string(Found ? "1" : "0") + " [" + Name + "]";
  });
  if (!Out) GTEST_SKIP() << "no network namespace can be made here";
  EXPECT_EQ(*Out, "0 []");
}

// A resolver that knows no names: what the ping provider's tests install.
class TNoNamesHostInfo : public THostInfo {
 public:
  // Clears the output before failing, just as the real resolver is expected to, so a caller sees
  // the same result from both.
  bool GetNameByAddr(const TIPAddr&, std::string& Name, bool) override {
    Name.clear();
    return false;
  }
  bool GetAddrByName(std::string_view, TAddrType, TIPAddrList& List) override {
    List.clear();
    return false;
  }
};

TEST(THostInfo, FactorySeamFakesDoesNotResolve) {
  // SetFactory hands back the factory it replaces. Keep it, because it is the means to undo the
  // change.
  THostInfo::TFactory Previous = THostInfo::SetFactory([] { return std::make_unique<TNoNamesHostInfo>(); });
  // The list starts with an entry so that the fake's clearing can be seen.
  TIPAddrList List{Ip("127.0.0.1")};
  EXPECT_FALSE(THostInfo::CreateInstance()->GetAddrByName("localhost", TAddrType::atIPv4, List));
  EXPECT_TRUE(List.empty());
  // The factory is shared by the whole process; left in place, the fake would answer later tests
  // too. The checks above are EXPECTs, so a failure there still reaches this line.
  THostInfo::SetFactory(Previous);
  EXPECT_TRUE(THostInfo::CreateInstance()->GetAddrByName("localhost", TAddrType::atIPv4, List));
}

TEST(TPlatformIfItem, NamesAndIndexes) {
  const uint32_t Lo = TIfItem::NameToIndex("lo");
  ASSERT_NE(Lo, 0u);
  EXPECT_EQ(TIfItem::IndexToName(Lo), "lo");
  // Index 0 means that there is no such interface. This name is short enough to be a legal one,
  // unlike the 31-character name below, which exceeds the 15 characters Linux allows and must not
  // be matched in a shortened form.
  EXPECT_EQ(TIfItem::NameToIndex("hwnosuchif0"), 0u);
  EXPECT_EQ(TIfItem::NameToIndex(""), 0u);
  EXPECT_EQ(TIfItem::NameToIndex("a-name-far-longer-than-ifnamsiz"), 0u);
  EXPECT_EQ(TIfItem::IndexToName(0), "");
  // The value lies above 2147483647, so it would turn negative as a signed interface index.
  EXPECT_EQ(TIfItem::IndexToName(4000000000u), "");
  EXPECT_EQ(TPlatformIfItem().GetNetworkSSID(), "");
}

TEST(RaiseOpenFilesLimit, RaisesTheSoftLimitToTheSmallerOfHardAnd10240AndNeverLowersIt) {
  rlimit Original{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &Original), 0);
  const rlim_t Hard = Original.rlim_max;
  // A hard limit of 4096 gives 4096; 1048576 or no limit gives 10240.
  const rlim_t Wanted = Hard == RLIM_INFINITY ? 10240 : std::min<rlim_t>(Hard, 10240);
  const struct {
    rlim_t Soft;
    rlim_t Expected;
    const char* Why;
  } Rows[] = {
      {std::min<rlim_t>(Hard, 256), Wanted, "a low soft limit is raised"},
      {Wanted, Wanted, "the target itself stays"},
      {Hard == RLIM_INFINITY ? 20000 : Hard, Hard == RLIM_INFINITY ? 20000 : Hard,
       "a higher soft limit (here the hard one) is not lowered"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    // Only the soft limit is changed. A process without privileges could not raise the hard limit
    // again once it was lowered, and a soft limit above the hard one is refused, hence the min in
    // the rows.
    rlimit Set{Row.Soft, Hard};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &Set), 0);
    RaiseOpenFilesLimit();
    rlimit After{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &After), 0);
    EXPECT_EQ(After.rlim_max, Hard);
    EXPECT_EQ(After.rlim_cur, Row.Expected);
  }
  // The limit belongs to the process, so tests that run later would otherwise inherit the last
  // row's value.
  setrlimit(RLIMIT_NOFILE, &Original);
}

TEST(TPlatformPing, ResolveHWAddrRejectsAddressesWithoutNeighbours) {
  std::unique_ptr<TPing> Ping = TPing::CreateInstance();
  // The list mixes loopback, multicast and unspecified addresses, one ending in .255, and a
  // link-local one without a zone, which does not say on which interface to look.
  for (const char* Text : {"127.0.0.1", "224.0.0.1", "10.0.0.255", "0.0.0.0", "fe80::1", "::1", "::", "ff02::1"}) {
    SCOPED_TRACE(Text);
    // Starting from a non-empty address shows that a refusal clears the output.
    THWAddr HWAddr = THWAddr::BROADCAST;
    EXPECT_EQ(Ping->ResolveHWAddr(Ip(Text), 1000, HWAddr), THWAddrResolveStatus::hrsInvalidAddress);
    EXPECT_TRUE(HWAddr.GetIsEmpty());
  }
  THWAddr HWAddr;
  // The same address gives a time-out with 0 ms and not-supported with 1000 ms, so the zero
  // timeout is decided before the search for an interface.
  EXPECT_EQ(Ping->ResolveHWAddr(Ip("127.0.0.2"), 0, HWAddr), THWAddrResolveStatus::hrsTimeout);
  // Another loopback address: no Ethernet interface owns it.
  EXPECT_EQ(Ping->ResolveHWAddr(Ip("127.0.0.2"), 1000, HWAddr), THWAddrResolveStatus::hrsNotSupported);
}

TEST(TPlatformPhysMap, ReadsTheKernelTable) {
  for (TAddrType Family : {TAddrType::atIPv4, TAddrType::atIPv6}) {
    std::unique_ptr<TPhysMap> Map = TPhysMap::CreateInstance();
    // Family and detail are set before Update, which fills the items checked below.
    Map->AddrType = Family;
    Map->Detail = true;
    Map->Update();
    // The neighbours of a machine are not known beforehand, so the loop checks whatever entries
    // exist and accepts an empty table.
    for (const TPhysMapItem& Item : Map->Items()) {
      EXPECT_EQ(Item.Addr.AddrType, Family);
      EXPECT_FALSE(Item.HWAddr.GetIsEmpty());
      EXPECT_NE(Item.IfIndex, 0u);
    }
  }
}

}  // namespace
