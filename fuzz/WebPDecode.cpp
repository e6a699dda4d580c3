// Fuzzes the WebP decoder with whole files (container, lossless, lossy and alpha): any bytes give
// either a clean error or an image whose buffer matches its stated size within the pixel cap;
// the still-image entry must agree on success.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "brisel/source/common/Brisel.ImageUtils.h"
#include "brisel/source/common/Brisel.WebP.Decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  int32_t W = 0, H = 0;
  std::vector<uint8_t> Pixels;
  std::string Error;
  const bool Ok = WebPDecodeBGRA(Data, Size, W, H, Pixels, Error);
  if (Ok) {
    const uint64_t Count = uint64_t(W) * uint64_t(H);
    if (W <= 0 || H <= 0 || Count > MaxWebPPixels || Pixels.size() != Count * 4) std::abort();
  } else if (Error.empty() || !Pixels.empty() || W || H) {
    std::abort();
  }
  int32_t W2 = 0, H2 = 0;
  if (BriselWebPDecode(Data, Size, W2, H2, Pixels) != Ok || W2 != W || H2 != H) std::abort();
  return 0;
}
