// Feeds frames to the ARP / neighbour-advertisement reader with the addresses of one request: it
// must refuse cleanly or answer, never read outside the frame. The input is used both as a whole
// frame and as damage to a valid reply (so the fuzzer gets past the address checks): byte 0 picks
// the family, whether to resize and whether to fix the ICMPv6 checksum afterwards, byte 1 where
// the rest of the input overwrites the reply.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/NetUtil.Neighbour.h"

namespace {

const THWAddr LOCAL_HW{{0x02, 0x11, 0x22, 0x33, 0x44, 0x55}};

TIPAddr Ip(const char* Text) {
  TIPAddr A;
  TryStrToIP(Text, A);
  return A;
}

std::vector<uint8_t> ArpReply() {
  return {0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x08, 0x06,
          0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00, 0x02, 0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE,
          0xC0, 0x00, 0x02, 0x4D, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0xC0, 0x00, 0x02, 0x01};
}

void FixChecksum(std::vector<uint8_t>& F) {
  if (F.size() < 58) return;
  TIn6_addr Source, Destination;
  std::memcpy(Source.Bytes, F.data() + 22, 16);
  std::memcpy(Destination.Bytes, F.data() + 38, 16);
  F[56] = F[57] = 0;
  const uint16_t Sum = ICMPv6Checksum(Source, Destination, F.data() + 54, F.size() - 54);
  F[56] = static_cast<uint8_t>(Sum >> 8);
  F[57] = static_cast<uint8_t>(Sum);
}

std::vector<uint8_t> Advertisement() {
  const TIPAddr Peer = Ip("fe80::aa:bbff:fecc:ddee"), Local = Ip("fe80::11:22ff:fe33:4455");
  std::vector<uint8_t> F = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x86, 0xDD,
                            0x60, 0, 0, 0, 0, 32, 58, 255};
  F.insert(F.end(), Peer.V6.Bytes, Peer.V6.Bytes + 16);
  F.insert(F.end(), Local.V6.Bytes, Local.V6.Bytes + 16);
  const uint8_t Icmp[8] = {136, 0, 0, 0, 0x60, 0, 0, 0};
  F.insert(F.end(), Icmp, Icmp + 8);
  F.insert(F.end(), Peer.V6.Bytes, Peer.V6.Bytes + 16);
  const uint8_t Option[8] = {2, 1, 0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
  F.insert(F.end(), Option, Option + 8);
  FixChecksum(F);
  return F;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const TIPAddr Local4 = Ip("192.0.2.1"), Target4 = Ip("192.0.2.77");
  static const TIPAddr Local6 = Ip("fe80::11:22ff:fe33:4455"), Target6 = Ip("fe80::aa:bbff:fecc:ddee");
  THWAddr Answer;
  {
    // An exact-size copy, so any read past the end is caught.
    const std::vector<uint8_t> Frame(Data, Data + Size);
    ReadNeighbourReply(Frame.data(), Frame.size(), Local4, Target4, LOCAL_HW, Answer);
    ReadNeighbourReply(Frame.data(), Frame.size(), Local6, Target6, LOCAL_HW, Answer);
  }
  if (Size < 2) return 0;
  const bool V6 = (Data[0] & 1) != 0;
  std::vector<uint8_t> Frame = V6 ? Advertisement() : ArpReply();
  for (size_t I = 2; I < Size; ++I) Frame[(Data[1] + I - 2) % Frame.size()] = Data[I];
  if ((Data[0] & 2) != 0) Frame.resize(static_cast<size_t>(Data[0] >> 2) * 4 + 40, 0);
  if (V6 && (Data[0] & 0x80) != 0) FixChecksum(Frame);
  if (V6)
    ReadNeighbourReply(Frame.data(), Frame.size(), Local6, Target6, LOCAL_HW, Answer);
  else
    ReadNeighbourReply(Frame.data(), Frame.size(), Local4, Target4, LOCAL_HW, Answer);
  return 0;
}
