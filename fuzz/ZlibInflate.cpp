// Fuzzes the zlib inflater of the image decoders: the first byte picks an expected length (0 for
// "to the end of the stream"), the rest is the compressed data. The output is empty on failure
// and never longer than asked for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "brisel/source/common/Brisel.ImageUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  const int64_t Expected = int64_t(Data[0]) * 97;
  std::vector<uint8_t> Out;
  const bool Ok = BriselInflateZlib(std::span<const uint8_t>(Data + 1, Size - 1), Out, Expected);
  if (!Ok && !Out.empty()) std::abort();
  if (Ok && Expected > 0 && Out.size() != size_t(Expected)) std::abort();
  if (Ok && Expected == 0 && Out.empty()) std::abort();
  return 0;
}
