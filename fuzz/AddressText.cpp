// Parses arbitrary text as an address; whatever is accepted must print and parse back to the
// same address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/NetUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view Text(reinterpret_cast<const char*>(Data), Size);
  TIPAddr Addr;
  if (!TryStrToIP(Text, Addr)) return 0;
  TIPAddr Again;
  // A numeric zone prints as the interface's name when one has that index; both parse back.
  if (!TryStrToIP(Addr.GetAsString(), Again) || !(Again == Addr)) std::abort();
  return 0;
}
