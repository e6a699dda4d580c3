// Fuzzes the GIF decoder with whole files (see AnimationInput.h for what is checked).
#include <cstddef>
#include <cstdint>

#include "AnimationInput.h"
#include "brisel/source/common/Brisel.GifDecode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size >= 10 && uint64_t(Data[6] | Data[7] << 8) * uint64_t(Data[8] | Data[9] << 8) > MaxFuzzPixels) return 0;
  FuzzAnimation(BriselDecodeGif, Data, Size);
  return 0;
}
