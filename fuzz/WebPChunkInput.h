// Shared by the WebP bitstream fuzz targets: the input is the payload of one image chunk,
// wrapped in a RIFF container so that every input reaches the bitstream decoder. A result is a
// clean error or an image of the stated size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "brisel/source/common/Brisel.WebP.Decoder.h"

inline void FuzzWebPChunk(const char (&Type)[5], const uint8_t* Data, size_t Size) {
  std::vector<uint8_t> File = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
  File.insert(File.end(), Type, Type + 4);
  for (int I = 0; I < 4; ++I) File.push_back(uint8_t(Size >> (8 * I)));
  File.insert(File.end(), Data, Data + Size);
  int32_t W = 0, H = 0;
  std::vector<uint8_t> Pixels;
  std::string Error;
  if (WebPDecodeBGRA(File.data(), File.size(), W, H, Pixels, Error)) {
    if (W <= 0 || H <= 0 || Pixels.size() != uint64_t(W) * uint64_t(H) * 4) std::abort();
  } else if (Error.empty()) {
    std::abort();
  }
}
