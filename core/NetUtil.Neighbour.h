// NetUtil.Neighbour: the frames of active neighbour resolution. BuildNeighbourRequest makes an
// ARP request (RFC 826) or an ICMPv6 neighbour solicitation (RFC 4861) as a whole Ethernet frame;
// ReadNeighbourReply accepts only the reply to our own request and reads the answering station's
// hardware address from it. Both work on plain bytes: the socket side lives in NetUtil.Linux.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/NetUtil.h"

// One Ethernet frame: destination, source, type, payload.
struct TNeighbourFrame {
  static constexpr size_t SIZE = 2048;
  uint8_t Data[SIZE]{};
};

inline constexpr uint32_t ARP_REQUEST_SIZE = 42;
inline constexpr uint32_t NEIGHBOUR_SOLICITATION_SIZE = 86;

// Fills Frame with the request for Target's hardware address, sent from Source / SourceHW (both
// of Target's family); returns its length: 42 for ARP, 86 for a neighbour solicitation.
uint32_t BuildNeighbourRequest(const TIPAddr& Source, const TIPAddr& Target, const THWAddr& SourceHW,
                               TNeighbourFrame& Frame);

// True when the Length bytes of Frame are the reply to our request for Target, addressed to us
// (LocalAddr, LocalHW); HWAddr is then the answer, else empty. Never reads outside Length.
bool ReadNeighbourReply(const uint8_t* Frame, size_t Length, const TIPAddr& LocalAddr, const TIPAddr& Target,
                        const THWAddr& LocalHW, THWAddr& HWAddr);

// The ICMPv6 checksum (RFC 4443) of Length bytes of Message over the IPv6 pseudo-header of
// Source and Destination, in host order; a message that carries a valid checksum sums to 0.
// An odd trailing byte counts as the high byte of a word.
uint16_t ICMPv6Checksum(const TIn6_addr& Source, const TIn6_addr& Destination, const uint8_t* Message,
                        size_t Length);
