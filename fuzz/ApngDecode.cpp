// Fuzzes the APNG decoder with whole files (see AnimationInput.h for what is checked).
#include <cstddef>
#include <cstdint>

#include "AnimationInput.h"
#include "brisel/source/common/Brisel.ApngDecode.h"

static uint32_t Be32(const uint8_t* P) { return uint32_t(P[0]) << 24 | uint32_t(P[1]) << 16 | uint32_t(P[2]) << 8 | P[3]; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  // The size of an IHDR first chunk, where every valid file has it.
  if (Size >= 24 && uint64_t(Be32(Data + 16)) * Be32(Data + 20) > MaxFuzzPixels) return 0;
  FuzzAnimation(BriselDecodeApng, Data, Size);
  return 0;
}
