// Fuzzes the still-image reader: any bytes give either a clean error or an image whose buffer
// matches its stated size and stays within the pixel cap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "platform/images/Images.Still.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  constexpr uint64_t Cap = 1 << 20;
  TStillImage Image;
  std::string Error;
  if (DecodeStillImage(std::span<const uint8_t>(Data, Size), Image, Error, Cap)) {
    const uint64_t Pixels = uint64_t(Image.Width) * uint64_t(Image.Height);
    if (Image.Width <= 0 || Image.Height <= 0 || Pixels > Cap || Image.Pixels.size() != Pixels * 4) std::abort();
  } else if (Error.empty()) {
    std::abort();
  }
  return 0;
}
