// Address records and their text forms, the neighbour-table lookup and TPing's wrappers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/NetUtil.h"

namespace {

// Fills groups from the left and leaves the rest zero, so V6Of({1, 2, 3}) is 1:2:3:: and V6Of({})
// is the zero address. Pass at most eight groups, since an IPv6 address holds no more.
TIn6_addr V6Of(std::initializer_list<uint16_t> Groups) {
  TIn6_addr A{};
  int I = 0;
  for (uint16_t G : Groups) A.SetGroup(I++, G);
  return A;
}

// Copies the octets in memory order, so the word matches an in-memory network-order address on a
// host of either endianness. Building it with shifts would tie the expected values to one byte
// order.
uint32_t V4Of(uint8_t A, uint8_t B, uint8_t C, uint8_t D) {
  const uint8_t Bytes[4] = {A, B, C, D};
  uint32_t V4;
  std::memcpy(&V4, Bytes, 4);
  return V4;
}

// Parses an address the test takes for granted. EXPECT is used because a gtest ASSERT cannot
// appear in a function that returns a value; after bad text the test goes on with whatever
// TryStrToIP left in A, which the rejection test below requires to be zeroed.
TIPAddr Ip(const char* Text) {
  TIPAddr A;
  EXPECT_TRUE(TryStrToIP(Text, A)) << Text;
  return A;
}

// Each row is built from groups rather than parsed, so a parser fault cannot hide a printing
// fault. In 1:0:0:2:0:0:0:3 the runs have lengths two and three, so only the second becomes "::"
// and the first stays written out as 0:0.
TEST(IPv6ToStr, CompressesTheFirstLongestZeroRun) {
  struct Row {
    TIn6_addr Addr;
    const char* Expected;
    const char* Why;
  } Rows[] = {
      {V6Of({0x2001, 0xdb8, 0, 1, 1, 1, 1, 1}), "2001:db8::1:1:1:1:1", "a single zero group is compressed"},
      {V6Of({1, 0, 0, 2, 0, 0, 0, 3}), "1:0:0:2::3", "the longer run wins"},
      {V6Of({1, 0, 0, 2, 0, 0, 3, 4}), "1::2:0:0:3:4", "the first of equal runs wins"},
      {V6Of({}), "::", "zero address"},
      {V6Of({0, 0, 0, 0, 0, 0, 0, 1}), "::1", "loopback"},
      {V6Of({1, 0, 0, 0, 0, 0, 0, 0}), "1::", "run at the end"},
      {V6Of({0, 0, 0, 0, 0, 0xffff, 0xc000, 0x201}), "::ffff:c000:201", "never a dotted tail"},
      {V6Of({0xFE80, 0, 0, 0, 0xABCD, 0x12, 0x3, 0xFFFF}), "fe80::abcd:12:3:ffff", "lower case, no leading zeros"},
      {V6Of({1, 2, 3, 4, 5, 6, 7, 8}), "1:2:3:4:5:6:7:8", "no zero group"},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Why);
    EXPECT_EQ(IPv6ToStr(R.Addr), R.Expected);
  }
}

// Parses and prints again, so the second column is the canonical form and not an echo of the
// input. In "0X0A.+1.010.0" the first part is hexadecimal 10, and 010 is decimal 10 rather than
// octal 8. The rows with %lo need an interface of that name on the host.
TEST(TryStrToIP, AcceptsTheDesignsForms) {
  struct Row {
    const char* Text;
    const char* Printed;  // GetAsString of the result
    const char* Why;
  } Rows[] = {
      {"192.168.1.1", "192.168.1.1", "plain"},
      {"  192.168.1.1\t", "192.168.1.1", "blanks before and after"},
      {"192. 168 .1.\n1", "192.168.1.1", "blanks inside"},
      {"0x7f.0.0.1", "127.0.0.1", "0x hexadecimal part"},
      {"$7F.0.0.$01", "127.0.0.1", "$ hexadecimal parts"},
      {"0X0A.+1.010.0", "10.1.10.0", "upper-case 0X, a plus sign, leading zeros stay decimal"},
      {"255.255.255.255", "255.255.255.255", "largest"},
      {"::1", "::1", "IPv6 loopback"},
      {"1:2:3:4::5:6:7:8", "1:2:3:4:5:6:7:8", ":: standing for no group"},
      {"FE80::0001", "fe80::1", "upper case and leading zeros"},
      {"fe80::1%5", "fe80::1%5", "numeric zone without such an interface prints the number"},
      {"fe80::1%0", "fe80::1", "zone 0 is no zone"},
      {"fe80::1%lo", "fe80::1%lo", "named zone"},
      {"fe80 :: 1 % lo", "fe80::1%lo", "blanks anywhere, zone included"},
      {"1::", "1::", "trailing ::"},
      {"::", "::", "all zero"},
      {"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7::", ":: for the last group alone"},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Why);
    TIPAddr A;
    // ASSERT ends the whole test at the first refused text, because the printed form of a failed
    // parse means nothing.
    ASSERT_TRUE(TryStrToIP(R.Text, A)) << R.Text;
    EXPECT_EQ(A.GetAsString(), R.Printed);
  }
}

// Covers the limits just past the accepted forms. The twenty-digit octet does not fit in 64 bits,
// and zone 4294967296 is 2^32, which would wrap to 0 and pass as "no zone" if it were cut to 32
// bits. Eight groups with "::" at either end are refused, although the same "::" between two
// groups is accepted above.
TEST(TryStrToIP, RejectsMalformedTextAndZeroesTheResult) {
  struct Row {
    const char* Text;
    const char* Why;
  } Rows[] = {
      {"256.1.1.1", "octet above 255"},
      {"1.2.3", "three parts"},
      {"1.2.3.4.5", "five parts"},
      {"-1.2.3.4", "negative octet"},
      {"1..3.4", "empty part"},
      {"1.2.3.4a", "trailing letter"},
      {"0x.1.2.3", "0x without digits"},
      {"$.1.2.3", "$ without digits"},
      {"1.2.3.0x100", "hexadecimal above 255"},
      {"99999999999999999999.1.1.1", "huge number"},
      {"", "empty"},
      {"   ", "blanks only"},
      {"::ffff:1.2.3.4", "dotted IPv4 tail"},
      {":1::", "leading single colon"},
      {"1::2:", "trailing single colon"},
      {"1::2::3", "two ::"},
      {"1:::2", ":::"},
      {"12345::1", "group of five digits"},
      {"1:2:3:4:5:6:7", "seven groups without ::"},
      {"1:2:3:4:5:6:7:8:9", "nine groups"},
      {"1:2:3:4:5:6:7:8::", "eight groups and ::"},
      {"::1:2:3:4:5:6:7:8", ":: and eight groups"},
      {"g::1", "not hexadecimal"},
      {"fe80::1%", "bare %"},
      {"fe80::1%4294967296", "zone above 32 bits"},
      {"fe80::1%hwnosuchif0", "unknown interface"},
      {"1.2.3.4%1", "IPv4 with a zone"},
      {":", "a lone colon"},
      {"localhost", "a name"},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Why);
    // Starts from a non-zero address and zone, so a parser that returns false without touching its
    // output fails the check below.
    TIPAddr A = TIPAddr::Create(V6Of({1, 2, 3}));
    A.Scope = 7;
    EXPECT_FALSE(TryStrToIP(R.Text, A)) << R.Text;
    EXPECT_TRUE(A == TIPAddr()) << "the result is zeroed";
  }
}

TEST(TryStrToIP, KeepsNetworkOrderAndTheZone) {
  const TIPAddr A = Ip("10.20.30.40");
  EXPECT_EQ(A.AddrType, TAddrType::atIPv4);
  EXPECT_EQ(A.V4, V4Of(10, 20, 30, 40));
  // SwapLong puts the first octet in the most significant byte: 10, 20, 30, 40 are 0A, 14, 1E, 28
  // in hexadecimal. V4 itself stays in network order, as the line before shows.
  EXPECT_EQ(SwapLong(A.V4), 0x0A141E28u);
  // The largest zone that fits in 32 bits; one more is refused in the rejection table.
  const TIPAddr B = Ip("fe80::1%4294967295");
  EXPECT_EQ(B.AddrType, TAddrType::atIPv6);
  EXPECT_EQ(B.Scope, 0xFFFFFFFFu);
  EXPECT_EQ(B.V6.Bytes[0], 0xFE);
  EXPECT_EQ(B.V6.Bytes[15], 0x01);
  EXPECT_EQ(Ip("fe80::1%lo").Scope, TIfItem::NameToIndex("lo"));
}

// Calls the IPv4 parser directly, without the choice of family made by TryStrToIP. Neither another
// separator nor a prefix length after the last octet may pass.
TEST(TryStrToIPv4, PartsAreSplitOnlyAtDots) {
  uint32_t V4 = 0;
  EXPECT_FALSE(TryStrToIPv4("1,2,3,4", V4));
  EXPECT_FALSE(TryStrToIPv4("1.2.3.4/8", V4));
  ASSERT_TRUE(TryStrToIPv4("1.2.3.4", V4));
  EXPECT_EQ(IPv4ToStr(V4), "1.2.3.4");
}

TEST(TIPAddr, Predicates) {
  struct Row {
    const char* Text;
    bool Zero, Loopback, LinkLocal, Broadcast, Multicast;
  } Rows[] = {
      {"0.0.0.0", true, false, false, false, false},
      {"127.0.0.1", false, true, false, false, false},
      {"127.0.0.2", false, false, false, false, false},
      {"169.254.0.5", false, false, false, false, false},
      {"169.254.1.0", false, false, true, false, false},
      {"169.254.254.255", false, false, true, true, false},
      {"169.254.255.1", false, false, false, false, false},
      {"10.0.0.255", false, false, false, true, false},
      {"224.0.0.1", false, false, false, false, true},
      {"239.255.255.254", false, false, false, false, true},
      {"240.0.0.1", false, false, false, false, false},
      {"::", true, false, false, false, false},
      {"::1", false, true, false, false, false},
      {"::2", false, false, false, false, false},
      {"fe80::1", false, false, true, false, false},
      {"febf:ffff:ffff:ffff:ffff:ffff:ffff:ffff", false, false, true, false, false},
      {"fec0::1", false, false, false, false, false},
      {"ff02::1", false, false, false, true, true},
      {"ff02::2", false, false, false, false, true},
      {"ff05::1", false, false, false, false, true},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Text);
    const TIPAddr A = Ip(R.Text);
    EXPECT_EQ(A.GetIsZero(), R.Zero);
    EXPECT_EQ(A.GetIsLoopback(), R.Loopback);
    EXPECT_EQ(A.GetIsLinkLocal(), R.LinkLocal);
    EXPECT_EQ(A.GetIsBroadcast(), R.Broadcast);
    EXPECT_EQ(A.GetIsMulticast(), R.Multicast);
  }
}

TEST(TIPAddr, InRangeIsNumericAndPerFamily) {
  struct Row {
    const char *Self, *Lo, *Hi;
    bool Expected;
  } Rows[] = {
      {"10.0.0.5", "10.0.0.1", "10.0.0.9", true},
      {"10.0.0.1", "10.0.0.1", "10.0.0.1", true},
      {"10.0.1.0", "10.0.0.1", "10.0.0.255", false},
      {"9.255.255.255", "10.0.0.0", "10.255.255.255", false},
      {"1.0.0.2", "1.0.0.1", "2.0.0.0", true},  // would fail compared in host byte order of a little-endian word
      {"2001:db8::8000", "2001:db8::1", "2001:db8::ffff", true},
      {"2001:db9::", "2001:db8::", "2001:db8:ffff:ffff:ffff:ffff:ffff:ffff", false},
      {"::1", "0.0.0.0", "255.255.255.255", false},
      {"10.0.0.5", "::", "ffff::", false},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(std::string(R.Self) + " in " + R.Lo + ".." + R.Hi);
    EXPECT_EQ(Ip(R.Self).InRange(Ip(R.Lo), Ip(R.Hi)), R.Expected);
  }
}

TEST(TIPAddr, ZoneStringNamesTheInterfaceOrItsNumber) {
  TIPAddr A = Ip("fe80::1");
  EXPECT_EQ(A.GetZoneString(), "");
  A.Scope = TIfItem::NameToIndex("lo");
  // Index 0 means no zone. If the host had no lo, the next check would fail for a reason unrelated
  // to GetZoneString, so the test stops here.
  ASSERT_NE(A.Scope, 0u);
  EXPECT_EQ(A.GetZoneString(), "lo");
  // Above the largest signed 32-bit value, so no Linux interface can have this index and the
  // number itself must be printed.
  A.Scope = 4000000000u;
  EXPECT_EQ(A.GetAsString(), "fe80::1%4000000000");
}

// The result is a 128-bit number with the first address byte on top, so numeric order equals
// address order. Shifting right by 120 leaves just that byte. fe80::ffff stays below fe81::
// because the second byte outweighs anything in the last group.
TEST(SwapIPv6, OrdersByTheFirstByte) {
  EXPECT_EQ(SwapIPv6(Ip("::1").V6), 1u);
  EXPECT_EQ(static_cast<uint64_t>(SwapIPv6(Ip("ff00::").V6) >> 120), 0xFFu);
  EXPECT_LT(SwapIPv6(Ip("fe80::ffff").V6), SwapIPv6(Ip("fe81::").V6));
}

// The six bytes form a 48-bit number with the first byte highest, which is why 02:00:5e:10:ab:01
// reads as 0x02005E10AB01. GetValue counts from zero, so index 4 is the fifth byte.
TEST(THWAddr, ValueEmptinessAndText) {
  EXPECT_TRUE(THWAddr::EMPTY.GetIsEmpty());
  EXPECT_FALSE(THWAddr::BROADCAST.GetIsEmpty());
  EXPECT_EQ(THWAddr::BROADCAST.GetAsLongLong(), 0xFFFFFFFFFFFFull);
  const THWAddr A{{0x02, 0x00, 0x5E, 0x10, 0xAB, 0x01}};
  EXPECT_EQ(A.GetAsLongLong(), 0x02005E10AB01ull);
  EXPECT_EQ(A.GetValue(4), 0xAB);
  EXPECT_EQ(A.GetAsString(), "02:00:5e:10:ab:01");
  EXPECT_TRUE(A != THWAddr::EMPTY);
  // The extra parentheses are required: the preprocessor does not treat braces as grouping and
  // would split the macro argument at the commas.
  EXPECT_FALSE((A != THWAddr{{0x02, 0x00, 0x5E, 0x10, 0xAB, 0x01}}));
}

// Negative ages become 0 and large ones stop at 0xFFFFFFFE. An input of 0xFFFFFFFF would fit the
// result type but is lowered too, so the all-ones value does not come out as an age.
TEST(NeighbourAgeMs, ClampsToTheKnownRange) {
  struct Row {
    int64_t Ms;
    uint32_t Expected;
  } Rows[] = {{-5, 0}, {0, 0}, {1234, 1234}, {0xFFFFFFFEll, 0xFFFFFFFEu}, {0xFFFFFFFFll, 0xFFFFFFFEu},
              {INT64_MAX, 0xFFFFFFFEu}};
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Ms);
    EXPECT_EQ(NeighbourAgeMs(R.Ms), R.Expected);
  }
}

TEST(TSockInfo, BuildsBothFamilies) {
  const TSockInfo Four(Ip("192.0.2.7"), 9);
  // The length is asserted before the cast, because it tells which sockaddr structure the buffer
  // holds. The port is stored in network order, hence ntohs, while the IPv4 address needs no swap
  // as both sides already use that order.
  ASSERT_EQ(Four.Len(), sizeof(sockaddr_in));
  const auto* Sin = reinterpret_cast<const sockaddr_in*>(Four.Addr());
  EXPECT_EQ(Sin->sin_family, AF_INET);
  EXPECT_EQ(ntohs(Sin->sin_port), 9);
  EXPECT_EQ(Sin->sin_addr.s_addr, V4Of(192, 0, 2, 7));
  const TSockInfo Six(Ip("fe80::2%7"), 443);
  ASSERT_EQ(Six.Len(), sizeof(sockaddr_in6));
  const auto* Sin6 = reinterpret_cast<const sockaddr_in6*>(Six.Addr());
  EXPECT_EQ(Sin6->sin6_family, AF_INET6);
  EXPECT_EQ(ntohs(Sin6->sin6_port), 443);
  // The zone must reach sin6_scope_id, since a link-local address alone does not say which
  // interface to use.
  EXPECT_EQ(Sin6->sin6_scope_id, 7u);
  EXPECT_EQ(Sin6->sin6_addr.s6_addr[15], 2);
}

// A neighbour table filled by hand.
class TFixedPhysMap : public TPhysMap {
 public:
  std::vector<TPhysMapItem> Entries;

 protected:
  // Runs on each Update and passes the entries through the inherited AddItem, so the base class's
  // filtering applies to hand-made entries as well.
  void GetMap() override {
    for (const TPhysMapItem& E : Entries) AddItem(E.Addr, E.HWAddr, E.IfIndex, E.AgeMs);
  }
};

TEST(TPhysMap, AddItemDropsEntriesWithoutAddress) {
  TFixedPhysMap Map;
  const THWAddr Mac{{2, 0, 0, 0, 0, 1}};
  // One usable entry, one with a zero IP address and one with an empty hardware address; only the
  // first may be kept.
  Map.Entries = {{Ip("10.0.0.1"), Mac, 2, 0}, {Ip("0.0.0.0"), Mac, 2, 0}, {Ip("10.0.0.2"), THWAddr::EMPTY, 2, 0}};
  Map.Update();
  ASSERT_EQ(Map.Items().size(), 1u);
  Map.Update();
  EXPECT_EQ(Map.Items().size(), 1u) << "Update starts from an empty list";
}

TEST(TPhysMap, LookupRules) {
  // The lowest bit of the first byte marks a group address: it is set in 1 and clear in 2, so only
  // Multi is multicast.
  const THWAddr MacA{{2, 0, 0, 0, 0, 0xA}}, MacB{{2, 0, 0, 0, 0, 0xB}}, Multi{{1, 0, 0x5E, 0, 0, 1}};
  TFixedPhysMap Map;
  Map.Entries = {
      {Ip("10.0.0.1"), MacA, 2, 0},     {Ip("10.0.0.2"), MacA, 2, 0}, {Ip("10.0.0.2"), MacB, 3, 0},
      {Ip("10.0.0.3"), Multi, 2, 0},    {Ip("10.0.0.4"), MacA, 2, 0}, {Ip("10.0.0.4"), MacA, 2, 100},
      {Ip("fe80::1"), MacA, 2, 0},      {Ip("fe80::1"), MacB, 3, 0},
  };
  Map.Update();
  struct Row {
    const char* Addr;
    uint32_t IfIndex;
    bool Found;
    THWAddr Expected;
    const char* Why;
  } Rows[] = {
      {"10.0.0.1", 0, true, MacA, "one entry"},
      {"10.0.0.1", 3, false, THWAddr::EMPTY, "another interface asked for"},
      {"10.0.0.2", 0, false, THWAddr::EMPTY, "two interfaces: ambiguous"},
      {"10.0.0.2", 3, true, MacB, "the interface decides"},
      {"10.0.0.3", 0, false, THWAddr::EMPTY, "multicast hardware address"},
      {"10.0.0.4", 0, true, MacA, "duplicates agree"},
      {"10.0.0.9", 0, false, THWAddr::EMPTY, "unknown"},
      {"fe80::1", 0, false, THWAddr::EMPTY, "no zone: ambiguous"},
      {"fe80::1%3", 0, true, MacB, "the zone decides"},
      {"fe80::1%3", 2, false, THWAddr::EMPTY, "zone and interface disagree"},
      {"::ffff:a00:1", 0, false, THWAddr::EMPTY, "another family"},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Why);
    // Preset to a real address, so a failed lookup has to overwrite it with EMPTY to pass.
    THWAddr Found = MacA;
    EXPECT_EQ(Map.Lookup(Ip(R.Addr), R.IfIndex, Found), R.Found);
    EXPECT_TRUE(Found == R.Expected) << Found.GetAsString();
  }
}

// An echo sender with a fixed answer, to check the wrappers around the platform calls.
class TFakePing : public TPing {
 public:
  TEchoReply Answer;
  int V4Calls = 0, V6Calls = 0;
  uint32_t LastScope = 0;

  // Ignores address and timeout and hands back Answer whole, so whatever a test sees beyond it
  // comes from the TPing wrappers.
  void DoSendEchoV4(uint32_t, uint32_t, TEchoReply& Reply) override {
    ++V4Calls;
    Reply = Answer;
  }
  void DoSendEchoV6(const TIn6_addr&, uint32_t Scope, uint32_t, TEchoReply& Reply) override {
    ++V6Calls;
    LastScope = Scope;
    Reply = Answer;
  }
  THWAddrResolveStatus ResolveHWAddr(const TIPAddr&, uint32_t, THWAddr&) override {
    return THWAddrResolveStatus::hrsError;
  }
};

// Ties go to the even neighbour: 0.5 gives 0, 1.5 gives 2 and 2.5 gives 2 again, while 2.51 is
// past the tie and gives 3. Timeout and error return false without raising.
TEST(TPing, SendEchoRoundsHalvesToEvenAndKeepsTTL) {
  struct Row {
    TEchoStatus Status;
    double RTT;
    uint32_t TTL;
    bool Result;
    uint32_t ExpectedRTT;
  } Rows[] = {
      {TEchoStatus::esSuccess, 0.4, 64, true, 0},    {TEchoStatus::esSuccess, 0.5, 64, true, 0},
      {TEchoStatus::esSuccess, 1.5, 64, true, 2},    {TEchoStatus::esSuccess, 2.5, 255, true, 2},
      {TEchoStatus::esSuccess, 2.51, 1, true, 3},    {TEchoStatus::esTimeout, 0, 0, false, 0},
      {TEchoStatus::esError, 0, 0, false, 0},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.RTT);
    TFakePing Ping;
    Ping.Answer.Status = R.Status;
    Ping.Answer.RTT = R.RTT;
    Ping.Answer.TTL = R.TTL;
    // Non-zero presets show that a failed echo writes 0 to both outputs instead of leaving them
    // alone.
    uint32_t RTT = 99, TTL = 99;
    EXPECT_EQ(Ping.SendEcho(Ip("127.0.0.1"), 1000, RTT, TTL), R.Result);
    EXPECT_EQ(RTT, R.ExpectedRTT);
    EXPECT_EQ(TTL, R.TTL);
  }
}

TEST(TPing, SendEchoExDispatchesOnTheFamily) {
  TFakePing Ping;
  Ping.Answer.Status = TEchoStatus::esSuccess;
  TEchoReply Reply;
  EXPECT_TRUE(Ping.SendEchoEx(Ip("127.0.0.1"), 10, Reply));
  EXPECT_TRUE(Ping.SendEchoEx(Ip("fe80::1%9"), 10, Reply));
  EXPECT_EQ(Ping.V4Calls, 1);
  EXPECT_EQ(Ping.V6Calls, 1);
  EXPECT_EQ(Ping.LastScope, 9u);
  TIPAddr Bad = Ip("127.0.0.1");
  // A value that is neither family, forced in by the cast. The call must return false, and the
  // counters must stay at the two calls made above.
  Bad.AddrType = static_cast<TAddrType>(7);
  EXPECT_FALSE(Ping.SendEchoEx(Bad, 10, Reply));
  EXPECT_EQ(Ping.V4Calls + Ping.V6Calls, 2) << "an unknown family never reaches the platform";
}

// A denied echo raises ENetUtilError carrying ErrorText, unlike a timeout or an error, so the
// caller can show why no ping can work. Both outputs must be zeroed before the exception leaves
// SendEcho.
TEST(TPing, SendEchoRaisesTheReasonWhenDenied) {
  TFakePing Ping;
  Ping.Answer.Status = TEchoStatus::esDenied;
  Ping.Answer.ErrorText = "refused: see net.ipv4.ping_group_range";
  uint32_t RTT = 5, TTL = 5;
  try {
    Ping.SendEcho(Ip("127.0.0.1"), 10, RTT, TTL);
    ADD_FAILURE() << "no exception";
  } catch (const ENetUtilError& E) {
    EXPECT_STREQ(E.what(), "refused: see net.ipv4.ping_group_range");
  }
  EXPECT_EQ(RTT, 0u);
  EXPECT_EQ(TTL, 0u);
}

TEST(TPing, FactorySeamReplacesThePlatformSender) {
  // The factory outlives this test, so the previous one is kept and put back below; otherwise
  // later callers of CreateInstance would get the fake.
  TPing::TFactory Previous = TPing::SetFactory([] { return std::make_unique<TFakePing>(); });
  std::unique_ptr<TPing> Fake = TPing::CreateInstance();
  // EXPECT rather than ASSERT matters here: an ASSERT would return on failure before the factory
  // is restored.
  EXPECT_NE(dynamic_cast<TFakePing*>(Fake.get()), nullptr);
  TPing::SetFactory(Previous);
  std::unique_ptr<TPing> Real = TPing::CreateInstance();
  EXPECT_EQ(dynamic_cast<TFakePing*>(Real.get()), nullptr);
}

class TNamedNetworkIfItem : public TIfItem {
 public:
  std::string GetNetworkSSID() const override { return "Home"; }
};

// The label is the description, or the name while the description is empty. The arrow and network
// name follow only once ShowNetworkName is set, whichever of the two comes first.
TEST(TIfItem, NetworkNameFollowsTheDescription) {
  TNamedNetworkIfItem Item;
  Item.Name = "wlan0";
  EXPECT_EQ(Item.ToString(), "wlan0");
  Item.ShowNetworkName = true;
  EXPECT_EQ(Item.ToString(), "wlan0 \u2192 Home");
  Item.Description = "Wireless";
  EXPECT_EQ(Item.ToString(), "Wireless \u2192 Home");
}

// Without an override of GetNetworkSSID there is nothing to append, so the arrow must vanish too,
// even with ShowNetworkName set.
TEST(TIfItem, DescriptionText) {
  TIfItem Item;
  Item.Name = "eth0";
  EXPECT_EQ(Item.ToString(), "eth0");
  Item.Description = "Wired";
  Item.ShowNetworkName = true;
  EXPECT_EQ(Item.ToString(), "Wired") << "no network name on this platform";
}

}  // namespace
