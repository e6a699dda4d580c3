/*
 * Range-checked byte moves between word arrays: BlockCopy passes both ranges through CheckRange
 * before it writes, so a rejected range leaves the destination as it was.
 */
#include "varrow/crypto/Varrow.Crypto.Buffer.h"

#include <cstring>
#include <stdexcept>
#include <string>

void CheckRange(int64_t Size, int64_t Offset, int64_t Count, std::string_view Name) {
  // Comparing Count with Size - Offset avoids the sum Offset + Count, which could overflow.
  if (Offset < 0 || Count < 0 || Offset > Size || Count > Size - Offset)
    throw std::out_of_range(std::string(Name) + " buffer range is out of bounds");
}

void TVarrowCryptoBuffer::BlockCopy(const std::vector<uint32_t>& Source, int64_t SourceOffset,
                                    std::vector<uint32_t>& Destination, int64_t DestinationOffset,
                                    int64_t Count) {
  CheckRange(static_cast<int64_t>(Source.size()) * 4, SourceOffset, Count, "Source");
  CheckRange(static_cast<int64_t>(Destination.size()) * 4, DestinationOffset, Count, "Destination");
  if (Count == 0) return;
  // memmove, since Source and Destination may be one array with overlapping ranges.
  std::memmove(reinterpret_cast<uint8_t*>(Destination.data()) + DestinationOffset,
               reinterpret_cast<const uint8_t*>(Source.data()) + SourceOffset,
               static_cast<size_t>(Count));
}
