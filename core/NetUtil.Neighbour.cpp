/*
 * Builds the Ethernet frame that asks for a neighbour's hardware address and decides whether a
 * received frame answers it. ReadNeighbourReply makes the checks common to both families, on the
 * length and the Ethernet addresses, and then hands over to the ARP or the IPv6 reader, which rely
 * on them. ICMPv6Checksum serves both directions: it fills the solicitation and verifies the
 * advertisement. No state is kept between calls, so the caller passes the same addresses again
 * when it reads the reply.
 */
#include "core/NetUtil.Neighbour.h"

#include <cstring>

namespace {

constexpr uint16_t ETHERTYPE_ARP_VALUE = 0x0806;
constexpr uint16_t ETHERTYPE_IPV6_VALUE = 0x86DD;
constexpr size_t ETHER_HEADER = 14;
constexpr size_t IPV6_HEADER = 40;
constexpr uint8_t NEXT_HOP_BY_HOP = 0;
constexpr uint8_t NEXT_DEST_OPTIONS = 60;
constexpr uint8_t NEXT_ICMPV6 = 58;
constexpr uint8_t ND_NEIGHBOR_SOLICIT_TYPE = 135;
constexpr uint8_t ND_NEIGHBOR_ADVERT_TYPE = 136;
constexpr uint8_t NA_FLAG_SOLICITED = 0x40;
constexpr uint8_t OPTION_SOURCE_LINK_ADDR = 1;
constexpr uint8_t OPTION_TARGET_LINK_ADDR = 2;
// Bounds the walk over the extension headers: eight may be skipped, a ninth makes the frame a
// refusal.
constexpr int MAX_EXTENSION_HEADERS = 8;

void Put16(uint8_t* P, uint16_t Value) {
  P[0] = static_cast<uint8_t>(Value >> 8);
  P[1] = static_cast<uint8_t>(Value);
}

uint16_t Get16(const uint8_t* P) { return static_cast<uint16_t>((P[0] << 8) | P[1]); }

bool IsMulticastHW(const uint8_t* Mac) { return (Mac[0] & 1) != 0; }

bool SameBytes(const void* A, const void* B, size_t N) { return std::memcmp(A, B, N) == 0; }

// The solicited-node multicast address of Target: ff02::1:ff followed by its last three bytes.
TIn6_addr SolicitedNode(const TIn6_addr& Target) {
  TIn6_addr Group{};
  Group.Bytes[0] = 0xFF;
  Group.Bytes[1] = 0x02;
  Group.Bytes[11] = 0x01;
  Group.Bytes[12] = 0xFF;
  std::memcpy(Group.Bytes + 13, Target.Bytes + 13, 3);
  return Group;
}

// F must hold at least 42 bytes, 14 of Ethernet header and 28 of ARP; ReadNeighbourReply has
// checked that. HWAddr is written only after the last comparison.
bool ReadArpReply(const uint8_t* F, const TIPAddr& LocalAddr, const TIPAddr& Target, const THWAddr& LocalHW,
                  THWAddr& HWAddr) {
  if (Get16(F + 12) != ETHERTYPE_ARP_VALUE) return false;
  const uint8_t* Arp = F + ETHER_HEADER;
  // Ethernet hardware, IPv4 protocol, address lengths 6 and 4, operation 2 (reply). The two
  // lengths are what fixes the offsets 8, 14, 18 and 24 below.
  if (Get16(Arp) != 1 || Get16(Arp + 2) != 0x0800 || Arp[4] != 6 || Arp[5] != 4 || Get16(Arp + 6) != 2)
    return false;
  const uint8_t* SenderHW = Arp + 8;
  const uint8_t* SenderIP = Arp + 14;
  const uint8_t* TargetHW = Arp + 18;
  const uint8_t* TargetIP = Arp + 24;
  // The sender named inside the ARP body must be the station that sent the frame, so an answer
  // given on behalf of another station is refused.
  if (!SameBytes(SenderHW, F + 6, 6)) return false;
  if (!SameBytes(SenderIP, &Target.V4, 4)) return false;
  if (!SameBytes(TargetHW, LocalHW.Bytes, 6)) return false;
  if (!SameBytes(TargetIP, &LocalAddr.V4, 4)) return false;
  std::memcpy(HWAddr.Bytes, SenderHW, 6);
  return true;
}

bool ReadNeighbourAdvertisement(const uint8_t* F, size_t Length, const TIPAddr& LocalAddr, const TIPAddr& Target) {
  // 78 is 14 bytes of Ethernet header, 40 of IPv6 header and the 24 fixed bytes of an
  // advertisement.
  if (Length < 78 || Get16(F + 12) != ETHERTYPE_IPV6_VALUE) return false;
  const uint8_t* Ip = F + ETHER_HEADER;
  // Routers lower the hop limit when they forward, so a value of 255 shows that the packet started
  // on this link.
  if ((Ip[0] >> 4) != 6 || Ip[7] != 255) return false;
  TIn6_addr Source, Destination;
  std::memcpy(Source.Bytes, Ip + 8, 16);
  std::memcpy(Destination.Bytes, Ip + 24, 16);
  if (!(Destination == LocalAddr.V6)) return false;
  if (Source == IPV6ZEROADDR || Source.Bytes[0] == 0xFF) return false;
  const size_t PayloadLength = Get16(Ip + 4);
  // The payload length is the packet's own claim, so it is held against the received length before
  // it bounds any read. Bytes after the payload are left out of the checksum.
  if (ETHER_HEADER + IPV6_HEADER + PayloadLength > Length) return false;
  const uint8_t* Payload = Ip + IPV6_HEADER;

  // Hop-by-hop and destination options may come before the ICMPv6 message.
  uint8_t Next = Ip[6];
  size_t Offset = 0;
  for (int Skipped = 0; Next == NEXT_HOP_BY_HOP || Next == NEXT_DEST_OPTIONS; ++Skipped) {
    if (Skipped == MAX_EXTENSION_HEADERS || Offset + 2 > PayloadLength) return false;
    // The length byte counts the 8-byte units after the first: 0 means 8 bytes, 1 means 16.
    const size_t HeaderLength = (static_cast<size_t>(Payload[Offset + 1]) + 1) * 8;
    if (Offset + HeaderLength > PayloadLength) return false;
    Next = Payload[Offset];
    Offset += HeaderLength;
  }
  // Offset never exceeds PayloadLength here, so the unsigned subtraction cannot wrap.
  if (Next != NEXT_ICMPV6 || PayloadLength - Offset < 24) return false;
  const uint8_t* Icmp = Payload + Offset;
  const size_t IcmpLength = PayloadLength - Offset;
  if (Icmp[0] != ND_NEIGHBOR_ADVERT_TYPE || Icmp[1] != 0 || (Icmp[4] & NA_FLAG_SOLICITED) == 0) return false;
  if (!SameBytes(Icmp + 8, Target.V6.Bytes, 16)) return false;
  if (ICMPv6Checksum(Source, Destination, Icmp, IcmpLength) != 0) return false;

  int TargetOptions = 0;
  for (size_t Pos = 24; Pos < IcmpLength;) {
    if (IcmpLength - Pos < 2) return false;
    const size_t OptionLength = static_cast<size_t>(Icmp[Pos + 1]) * 8;
    // A zero length would leave Pos where it is and loop for ever; a length past the end would
    // read outside the message.
    if (OptionLength == 0 || OptionLength > IcmpLength - Pos) return false;
    if (Icmp[Pos] == OPTION_TARGET_LINK_ADDR) {
      if (OptionLength != 8 || !SameBytes(Icmp + Pos + 2, F + 6, 6)) return false;
      ++TargetOptions;
    }
    Pos += OptionLength;
  }
  // With a single 8-byte option IcmpLength is 32: Pos goes from 24 to 32 and the count is 1. No
  // such option, or a second one, is a refusal.
  return TargetOptions == 1;
}

}  // namespace

uint16_t ICMPv6Checksum(const TIn6_addr& Source, const TIn6_addr& Destination, const uint8_t* Message,
                        size_t Length) {
  uint64_t Sum = 0;
  for (int I = 0; I < 16; I += 2) Sum += Get16(Source.Bytes + I) + Get16(Destination.Bytes + I);
  // The pseudo-header carries the length as 32 bits, added here as two 16-bit words. Carries pile
  // up in the 64-bit Sum and are folded in at the end.
  Sum += (Length >> 16) & 0xFFFF;
  Sum += Length & 0xFFFF;
  Sum += NEXT_ICMPV6;
  size_t I = 0;
  for (; I + 1 < Length; I += 2) Sum += Get16(Message + I);
  if (I < Length) Sum += static_cast<uint64_t>(Message[I]) << 8;
  while (Sum >> 16) Sum = (Sum & 0xFFFF) + (Sum >> 16);
  // When a received message is checked, its own checksum field is part of the sum; a valid one
  // folds to 0xFFFF, whose complement is 0.
  return static_cast<uint16_t>(~Sum);
}

uint32_t BuildNeighbourRequest(const TIPAddr& Source, const TIPAddr& Target, const THWAddr& SourceHW,
                               TNeighbourFrame& Frame) {
  uint8_t* F = Frame.Data;
  // Clears the larger of the two sizes, so fields not set below are zero for either kind. The rest
  // of the buffer keeps its content.
  std::memset(F, 0, NEIGHBOUR_SOLICITATION_SIZE);
  if (Target.AddrType == TAddrType::atIPv4) {
    std::memcpy(F, THWAddr::BROADCAST.Bytes, 6);
    std::memcpy(F + 6, SourceHW.Bytes, 6);
    Put16(F + 12, ETHERTYPE_ARP_VALUE);
    uint8_t* Arp = F + ETHER_HEADER;
    Put16(Arp, 1);
    Put16(Arp + 2, 0x0800);
    Arp[4] = 6;
    Arp[5] = 4;
    Put16(Arp + 6, 1);
    std::memcpy(Arp + 8, SourceHW.Bytes, 6);
    std::memcpy(Arp + 14, &Source.V4, 4);
    std::memcpy(Arp + 24, &Target.V4, 4);  // the target hardware address stays zero
    return ARP_REQUEST_SIZE;
  }
  const TIn6_addr Group = SolicitedNode(Target.V6);
  F[0] = 0x33;
  F[1] = 0x33;
  // An IPv6 multicast address maps to 33:33 and its last four bytes: for target fe80::1:2:3 the
  // group is ff02::1:ff02:3 and the frame goes to 33:33:ff:02:00:03.
  std::memcpy(F + 2, Group.Bytes + 12, 4);
  std::memcpy(F + 6, SourceHW.Bytes, 6);
  Put16(F + 12, ETHERTYPE_IPV6_VALUE);
  uint8_t* Ip = F + ETHER_HEADER;
  Ip[0] = 0x60;
  // The payload is 24 bytes of solicitation and one 8-byte option.
  Put16(Ip + 4, 32);
  Ip[6] = NEXT_ICMPV6;
  Ip[7] = 255;
  std::memcpy(Ip + 8, Source.V6.Bytes, 16);
  std::memcpy(Ip + 24, Group.Bytes, 16);
  uint8_t* Icmp = Ip + IPV6_HEADER;
  Icmp[0] = ND_NEIGHBOR_SOLICIT_TYPE;
  std::memcpy(Icmp + 8, Target.V6.Bytes, 16);
  Icmp[24] = OPTION_SOURCE_LINK_ADDR;
  Icmp[25] = 1;
  std::memcpy(Icmp + 26, SourceHW.Bytes, 6);
  // Comes last: the sum covers the finished message, with the checksum field still zero from the
  // memset.
  Put16(Icmp + 2, ICMPv6Checksum(Source.V6, Group, Icmp, 32));
  return NEIGHBOUR_SOLICITATION_SIZE;
}

bool ReadNeighbourReply(const uint8_t* Frame, size_t Length, const TIPAddr& LocalAddr, const TIPAddr& Target,
                        const THWAddr& LocalHW, THWAddr& HWAddr) {
  // Cleared first, so every refusal leaves it empty. HWAddr must therefore not be the same object
  // as LocalHW, which is compared afterwards.
  HWAddr = THWAddr::EMPTY;
  if (Frame == nullptr || Length < 42 || Length > TNeighbourFrame::SIZE) return false;
  if (!SameBytes(Frame, LocalHW.Bytes, 6) || IsMulticastHW(Frame + 6)) return false;
  if (Target.AddrType == TAddrType::atIPv4) return ReadArpReply(Frame, LocalAddr, Target, LocalHW, HWAddr);
  if (!ReadNeighbourAdvertisement(Frame, Length, LocalAddr, Target)) return false;
  std::memcpy(HWAddr.Bytes, Frame + 6, 6);
  return true;
}
