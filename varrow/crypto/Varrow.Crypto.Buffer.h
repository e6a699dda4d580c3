// TVarrowCryptoBuffer: a range-checked byte copy between arrays of 32-bit words, used by
// the big integers to move limbs.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// Raises std::out_of_range "%s buffer range is out of bounds" (Name filled in) when
// Offset < 0, Count < 0, Offset > Size or Count > Size - Offset.
void CheckRange(int64_t Size, int64_t Offset, int64_t Count, std::string_view Name);

class TVarrowCryptoBuffer {
 public:
  // Copies Count bytes; offsets and count are in bytes, an array's size is 4 bytes a word.
  static void BlockCopy(const std::vector<uint32_t>& Source, int64_t SourceOffset,
                        std::vector<uint32_t>& Destination, int64_t DestinationOffset, int64_t Count);
};
