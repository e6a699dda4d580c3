// Fuzzes the animated WebP decoder with whole files (see AnimationInput.h for what is checked).
#include <cstddef>
#include <cstdint>

#include "AnimationInput.h"
#include "brisel/source/common/Brisel.WebPAnim.h"

static uint32_t Le24(const uint8_t* P) { return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  // The canvas size of a VP8X first chunk.
  if (Size >= 30 && (uint64_t(Le24(Data + 24)) + 1) * (uint64_t(Le24(Data + 27)) + 1) > MaxFuzzPixels) return 0;
  FuzzAnimation(BriselDecodeWebPAnim, Data, Size);
  return 0;
}
