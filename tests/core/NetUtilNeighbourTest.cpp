// ARP and neighbour-discovery frames: exact requests, and replies accepted only when they answer
// our own request.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "core/NetUtil.Neighbour.h"

namespace {

using TBytes = std::vector<uint8_t>;

// Checks the building and reading of neighbour frames on byte arrays alone, without a socket or an
// interface. Requests are compared with frames written out in hex. Replies start from a valid
// frame made by ArpReply or Advertisement, which a case then changes before it goes to
// ReadNeighbourReply. An ICMPv6 checksum covers the addresses and the message, so Recompute can
// renew it after a change and leave the intended check as the reason for refusal. Byte offsets in
// the cases count from the start of the Ethernet header.
TIPAddr Ip(const char* Text) {
  TIPAddr A;
  EXPECT_TRUE(TryStrToIP(Text, A)) << Text;
  return A;
}

// Turns pairs of hex digits into bytes. Whatever is not 0-9 or a-f is skipped, so spaces may stand
// anywhere, but uppercase digits are skipped too. "0a 1" gives the single byte 0x0a, as a digit
// left over at the end is dropped.
TBytes FromHex(const char* Hex) {
  TBytes Bytes;
  // -1 means that no first digit is waiting; 0 cannot serve for that because it is a digit itself.
  int High = -1;
  for (const char* P = Hex; *P != 0; ++P) {
    int Digit;
    if (*P >= '0' && *P <= '9')
      Digit = *P - '0';
    else if (*P >= 'a' && *P <= 'f')
      Digit = *P - 'a' + 10;
    else
      continue;
    if (High < 0) {
      High = Digit;
    } else {
      // For "4d" this is 4 * 16 + 13 = 77.
      Bytes.push_back(static_cast<uint8_t>(High * 16 + Digit));
      High = -1;
    }
  }
  return Bytes;
}

// The first byte 02 marks a locally administered unicast address. Its lowest bit is the multicast
// bit, which is why a case below turns 02 into 03 to get a multicast source.
const THWAddr LOCAL_HW{{0x02, 0x11, 0x22, 0x33, 0x44, 0x55}};
const THWAddr PEER_HW{{0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE}};

TEST(BuildNeighbourRequest, ArpRequestIsExact) {
  TNeighbourFrame Frame;
  // 14 bytes of Ethernet header and 28 of ARP make 42.
  ASSERT_EQ(BuildNeighbourRequest(Ip("192.0.2.1"), Ip("192.0.2.77"), LOCAL_HW, Frame), 42u);
  const TBytes Expected = FromHex(
      "ffffffffffff 021122334455 0806"    // Ethernet: broadcast, source, ARP
      "0001 0800 06 04 0001"              // Ethernet/IPv4, request
      "021122334455 c0000201"             // sender
      "000000000000 c000024d");           // target
  EXPECT_EQ(TBytes(Frame.Data, Frame.Data + 42), Expected);
}

TEST(BuildNeighbourRequest, NeighbourSolicitationIsExact) {
  TNeighbourFrame Frame;
  // The last three bytes of the target, cc dd ee, form both the solicited-node group
  // ff02::1:ffcc:ddee and its multicast address 33:33:ff:cc:dd:ee.
  const TIPAddr Source = Ip("fe80::11:22ff:fe33:4455"), Target = Ip("fe80::aa:bbff:fecc:ddee");
  // 14 bytes of Ethernet, 40 of IPv6 and 32 of ICMPv6 (8 header, 16 target, 8 option) make 86.
  ASSERT_EQ(BuildNeighbourRequest(Source, Target, LOCAL_HW, Frame), 86u);
  const TBytes Expected = FromHex(
      "3333ffccddee 021122334455 86dd"                  // solicited-node multicast MAC
      "60000000 0020 3a ff"                             // IPv6, payload 32, ICMPv6, hop limit 255
      "fe800000000000000011 22fffe334455"               // source
      "ff020000000000000000 0001ffccddee"               // solicited-node group
      "87 00 0000 00000000"                             // type 135, checksum below
      "fe8000000000000000aa bbfffeccddee"               // target
      "01 01 021122334455");                            // source link-layer address option
  TBytes Built(Frame.Data, Frame.Data + 86);
  ASSERT_EQ(Built.size(), Expected.size());
  TBytes WithoutChecksum = Built;
  // The ICMPv6 message starts at 54 and its checksum lies two bytes in. It is blanked for the
  // comparison and verified by sum below.
  WithoutChecksum[56] = WithoutChecksum[57] = 0;
  EXPECT_EQ(WithoutChecksum, Expected);
  TIn6_addr Group;
  // The destination is taken from the built frame at 14 + 24 = 38, so the check uses the group
  // that was really written.
  std::memcpy(Group.Bytes, Built.data() + 38, 16);
  EXPECT_EQ(ICMPv6Checksum(Source.V6, Group, Built.data() + 54, 32), 0) << "the checksum verifies";
  EXPECT_NE(Built[56] | Built[57], 0);
}

TEST(ICMPv6Checksum, OddTrailingByteIsTheHighByte) {
  const TIn6_addr Zero{};
  // With zero addresses the sum is the data plus the length plus 58, the ICMPv6 protocol number.
  // One byte gives 0x1200 + 1 + 58 = 0x123B, checksum 0xEDC4; two bytes give 0x123C, checksum
  // 0xEDC3, one less.
  const uint8_t Odd[] = {0x12};
  const uint8_t Even[] = {0x12, 0x00};
  // Same sum, but the pseudo-header length differs by one.
  EXPECT_EQ(static_cast<uint16_t>(ICMPv6Checksum(Zero, Zero, Odd, 1) - 1), ICMPv6Checksum(Zero, Zero, Even, 2));
}

// A valid ARP reply from the peer to us, answering for 192.0.2.77.
TBytes ArpReply() {
  // The offsets used by the cases: type 12-13, hardware type 14-15, address lengths 18-19,
  // operation 20-21, sender hardware address 22-27, sender IP 28-31, target hardware address
  // 32-37, target IP 38-41.
  return FromHex(
      "021122334455 02aabbccddee 0806"
      "0001 0800 06 04 0002"
      "02aabbccddee c000024d"
      "021122334455 c0000201");
}

// A valid solicited neighbour advertisement from the peer to us, with optional extension
// headers in front of the ICMPv6 message and the given options after it.
TBytes Advertisement(const TBytes& Extensions = {}, const TBytes& Options = FromHex("0201 02aabbccddee"),
                     uint8_t Flags = 0x60, uint8_t FirstNext = 0) {
  const TIPAddr Peer = Ip("fe80::aa:bbff:fecc:ddee"), Local = Ip("fe80::11:22ff:fe33:4455");
  // Type 136 with code 0. The checksum field stays zero until the message is complete, because the
  // sum is taken over the whole message with that field as zero.
  TBytes Icmp = FromHex("88 00 0000");
  // The default 0x60 is solicited (0x40) plus override (0x20). Three reserved bytes follow, then
  // the target address.
  Icmp.push_back(Flags);
  Icmp.insert(Icmp.end(), 3, 0);
  Icmp.insert(Icmp.end(), Peer.V6.Bytes, Peer.V6.Bytes + 16);
  Icmp.insert(Icmp.end(), Options.begin(), Options.end());
  // The sum covers the ICMPv6 message alone and not the extension headers, though those count in
  // the payload length below.
  const uint16_t Sum = ICMPv6Checksum(Peer.V6, Local.V6, Icmp.data(), Icmp.size());
  Icmp[2] = static_cast<uint8_t>(Sum >> 8);
  Icmp[3] = static_cast<uint8_t>(Sum);
  // Within the IPv6 header that starts at 14, the payload length is at 18-19, the next header at
  // 20, the hop limit at 21, the source at 22 and the destination at 38.
  TBytes F = FromHex("021122334455 02aabbccddee 86dd 60000000");
  // One extension header with the default option gives 8 + 32 = 40.
  const size_t Payload = Extensions.size() + Icmp.size();
  F.push_back(static_cast<uint8_t>(Payload >> 8));
  F.push_back(static_cast<uint8_t>(Payload));
  // Without extensions the next header is ICMPv6 itself (58). Otherwise FirstNext names the first
  // extension, and its default 0 means hop-by-hop options.
  F.push_back(Extensions.empty() ? 58 : FirstNext);
  F.push_back(255);
  F.insert(F.end(), Peer.V6.Bytes, Peer.V6.Bytes + 16);
  F.insert(F.end(), Local.V6.Bytes, Local.V6.Bytes + 16);
  F.insert(F.end(), Extensions.begin(), Extensions.end());
  F.insert(F.end(), Icmp.begin(), Icmp.end());
  return F;
}

// An extension header of 8 bytes naming the next header.
TBytes Extension(uint8_t Next) { return TBytes{Next, 0, 1, 4, 0, 0, 0, 0}; }

// One change to a valid frame. V6 selects the base frame and the addresses the reader is given;
// Change edits the frame in place and may also resize it.
struct TReplyCase {
  const char* Why;
  bool V6;
  std::function<void(TBytes&)> Change;
  bool Accepted;
};

// Renews the checksum after a case has edited the frame. It reads the addresses from the frame, so
// an edited source is covered too, and takes the message to run to the frame's end, so it does not
// suit a padded frame.
void Recompute(TBytes& F, size_t IcmpOffset) {
  TIn6_addr Source, Destination;
  std::memcpy(Source.Bytes, F.data() + 22, 16);
  std::memcpy(Destination.Bytes, F.data() + 38, 16);
  // The old checksum must be zeroed first, or it would enter the new sum.
  F[IcmpOffset + 2] = F[IcmpOffset + 3] = 0;
  const uint16_t Sum = ICMPv6Checksum(Source, Destination, F.data() + IcmpOffset, F.size() - IcmpOffset);
  F[IcmpOffset + 2] = static_cast<uint8_t>(Sum >> 8);
  F[IcmpOffset + 3] = static_cast<uint8_t>(Sum);
}

TEST(ReadNeighbourReply, AcceptsOnlyTheAnswerToOurRequest) {
  // An ARP reply may carry padding up to the 60-byte Ethernet minimum, while 41 bytes is one too
  // few and 2049 is over the accepted size. In advertisements byte 58 holds the flags, and byte 77
  // is the last one of the target address.
  const TReplyCase Cases[] = {
      {"ARP reply", false, [](TBytes&) {}, true},
      {"ARP reply with Ethernet padding", false, [](TBytes& F) { F.resize(60, 0); }, true},
      {"ARP addressed to another station", false, [](TBytes& F) { F[5] = 0x56; }, false},
      {"ARP from a multicast source", false, [](TBytes& F) { F[6] = 0x03; }, false},
      {"ARP request, not a reply", false, [](TBytes& F) { F[21] = 1; }, false},
      {"ARP answering for another address", false, [](TBytes& F) { F[31] = 0x4e; }, false},
      {"ARP sender differs from the frame source", false, [](TBytes& F) { F[27] = 0xEF; }, false},
      {"ARP for another local hardware address", false, [](TBytes& F) { F[37] = 0x56; }, false},
      {"ARP to another local address", false, [](TBytes& F) { F[41] = 0x02; }, false},
      {"ARP of another hardware type", false, [](TBytes& F) { F[15] = 6; }, false},
      {"ARP with odd address lengths", false, [](TBytes& F) { F[18] = 8; }, false},
      {"not ARP", false, [](TBytes& F) { F[13] = 0x07; }, false},
      {"frame too short", false, [](TBytes& F) { F.resize(41); }, false},
      {"frame too long", false, [](TBytes& F) { F.resize(2049, 0); }, false},
      {"advertisement", true, [](TBytes&) {}, true},
      {"advertisement addressed to another station", true, [](TBytes& F) { F[0] = 0x06; }, false},
      {"advertisement without the solicited flag", true, [](TBytes& F) { F[58] = 0x20; Recompute(F, 54); }, false},
      {"advertisement for another target", true, [](TBytes& F) { F[77] ^= 1; Recompute(F, 54); }, false},
      {"advertisement with a bad checksum", true, [](TBytes& F) { F[57] ^= 1; }, false},
      {"advertisement with hop limit 254", true, [](TBytes& F) { F[21] = 254; }, false},
      {"advertisement to another local address", true, [](TBytes& F) { F[53] ^= 1; }, false},
      {"advertisement from a multicast address", true, [](TBytes& F) { F[22] = 0xFF; Recompute(F, 54); }, false},
      {"advertisement from the unspecified address", true,
       [](TBytes& F) { std::memset(F.data() + 22, 0, 16); Recompute(F, 54); }, false},
      {"payload beyond the frame", true, [](TBytes& F) { F[19] += 8; }, false},
      {"payload cut short", true, [](TBytes& F) { F.resize(F.size() - 1); }, false},
      {"not IPv6", true, [](TBytes& F) { F[12] = 0x08; F[13] = 0x00; }, false},
      {"IPv6 version 4", true, [](TBytes& F) { F[14] = 0x40; }, false},
      {"a solicitation, not an advertisement", true, [](TBytes& F) { F[54] = 135; Recompute(F, 54); }, false},
      {"link-layer option differs from the frame source", true,
       [](TBytes& F) { F[F.size() - 1] ^= 1; Recompute(F, 54); }, false},
  };
  for (const TReplyCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    // The frame is built anew for each case, so changes do not add up.
    TBytes F = C.V6 ? Advertisement() : ArpReply();
    C.Change(F);
    const TIPAddr Local = C.V6 ? Ip("fe80::11:22ff:fe33:4455") : Ip("192.0.2.1");
    const TIPAddr Target = C.V6 ? Ip("fe80::aa:bbff:fecc:ddee") : Ip("192.0.2.77");
    // The answer starts as broadcast, so a refusal has to reset it to empty and cannot merely
    // leave it alone.
    THWAddr Answer = THWAddr::BROADCAST;
    EXPECT_EQ(ReadNeighbourReply(F.data(), F.size(), Local, Target, LOCAL_HW, Answer), C.Accepted);
    EXPECT_TRUE(Answer == (C.Accepted ? PEER_HW : THWAddr::EMPTY)) << Answer.GetAsString();
  }
}

TEST(ReadNeighbourReply, AdvertisementOptionsAndExtensionHeaders) {
  // The first byte is the option type (2 target, 1 source link-layer address, 14 nonce), the
  // second its length in units of 8 bytes.
  const TBytes TargetOption = FromHex("0201 02aabbccddee");
  const TBytes OtherOption = FromHex("0101 02aabbccddee");
  const TBytes Nonce = FromHex("0e01 010203040506");
  // An option of length zero would keep a reader from moving on, and 0e02 claims 16 bytes where 8
  // remain. An extension header of length 200 claims (200 + 1) * 8 = 1608 bytes of a 40-byte
  // payload. Eight chained headers are the most accepted; a ninth is refused.
  struct Row {
    const char* Why;
    TBytes Extensions;
    TBytes Options;
    bool Accepted;
  } Rows[] = {
      {"no target option", {}, OtherOption, false},
      {"target option after another option", {}, [&] { TBytes O = Nonce; O.insert(O.end(), TargetOption.begin(), TargetOption.end()); return O; }(), true},
      {"two target options", {}, [&] { TBytes O = TargetOption; O.insert(O.end(), TargetOption.begin(), TargetOption.end()); return O; }(), false},
      {"target option of length 2", {}, FromHex("0202 02aabbccddee 0000000000000000"), false},
      {"option of length zero", {}, FromHex("0201 02aabbccddee 0000 000000000000"), false},
      {"option running past the message", {}, FromHex("0201 02aabbccddee 0e02 000000000000"), false},
      {"one hop-by-hop header", Extension(58), TargetOption, true},
      {"hop-by-hop then destination options", [] { TBytes E = Extension(60); TBytes D = Extension(58); E.insert(E.end(), D.begin(), D.end()); return E; }(), TargetOption, true},
      {"eight extension headers", [] { TBytes E; for (int I = 0; I < 8; ++I) { TBytes X = Extension(I == 7 ? 58 : 60); E.insert(E.end(), X.begin(), X.end()); } return E; }(), TargetOption, true},
      {"nine extension headers", [] { TBytes E; for (int I = 0; I < 9; ++I) { TBytes X = Extension(I == 8 ? 58 : 60); E.insert(E.end(), X.begin(), X.end()); } return E; }(), TargetOption, false},
      {"extension header naming UDP", Extension(17), TargetOption, false},
      {"extension header longer than the payload", TBytes{58, 200, 0, 0, 0, 0, 0, 0}, TargetOption, false},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Why);
    // Advertisement computes the checksum over the options it is given, so a refusal comes from
    // the options or headers and not from the sum.
    const TBytes F = Advertisement(R.Extensions, R.Options, 0x60, 0);
    THWAddr Answer;
    EXPECT_EQ(ReadNeighbourReply(F.data(), F.size(), Ip("fe80::11:22ff:fe33:4455"), Ip("fe80::aa:bbff:fecc:ddee"),
                                 LOCAL_HW, Answer),
              R.Accepted);
  }
}

// Every prefix of a valid reply and random damage to it end in a clean refusal or an answer,
// never a read outside the frame (the sanitizers watch each exact-size copy).
TEST(ReadNeighbourReply, DamagedFramesNeverReadOutside) {
  // The fixed seed makes each run damage the same bytes, so a failure can be repeated.
  std::mt19937 Random(12345);
  for (bool V6 : {false, true}) {
    // The IPv6 frame carries an extension header so that damage also reaches the code that walks
    // the chain.
    const TBytes Valid = V6 ? Advertisement(Extension(58)) : ArpReply();
    const TIPAddr Local = V6 ? Ip("fe80::11:22ff:fe33:4455") : Ip("192.0.2.1");
    const TIPAddr Target = V6 ? Ip("fe80::aa:bbff:fecc:ddee") : Ip("192.0.2.77");
    for (size_t Length = 0; Length < Valid.size(); ++Length) {
      // The copy is as long as the prefix and no longer, so a read past it leaves the vector's
      // data. For length 0 data() may be null.
      TBytes Cut(Valid.begin(), Valid.begin() + static_cast<long>(Length));
      THWAddr Answer;
      EXPECT_FALSE(ReadNeighbourReply(Cut.data(), Cut.size(), Local, Target, LOCAL_HW, Answer)) << Length;
    }
    for (int Round = 0; Round < 5000; ++Round) {
      TBytes Damaged = Valid;
      const int Flips = 1 + static_cast<int>(Random() % 4);
      for (int I = 0; I < Flips; ++I) Damaged[Random() % Damaged.size()] = static_cast<uint8_t>(Random());
      THWAddr Answer;
      // An answer is not an error here: a random byte may equal the one it replaces, or fall where
      // the reader does not look. Such an answer must then hold an address.
      if (ReadNeighbourReply(Damaged.data(), Damaged.size(), Local, Target, LOCAL_HW, Answer)) {
        EXPECT_FALSE(Answer.GetIsEmpty());
      }
    }
  }
}

}  // namespace
