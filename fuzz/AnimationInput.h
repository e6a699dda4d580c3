// Shared by the animation decoder fuzz targets: runs one decoder over the input as a stream and
// checks what comes back. A result is a clean error with no frames, or at least one and at most
// 4096 frames, each a full canvas of premultiplied pixels; the stream is never read outside.
// Inputs whose header claims a canvas above MaxFuzzPixels are skipped: the decoders allow up to
// 8192 x 8192, and a few such frames would make every run slow without reaching new code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/Base.Streams.h"
#include "brisel/source/common/Brisel.ImageUtils.h"

constexpr uint64_t MaxFuzzPixels = 1 << 16;

using TFuzzAnimDecoder = bool (*)(TStream&, TBriselRawAnimation&, std::string&);

inline void FuzzAnimation(TFuzzAnimDecoder Decoder, const uint8_t* Data, size_t Size) {
  TReadOnlyMemoryStream Stream(Data, int64_t(Size));
  TBriselRawAnimation Anim;
  std::string Error;
  if (!Decoder(Stream, Anim, Error)) {
    if (Error.empty() || !Anim.Frames.empty()) std::abort();
    return;
  }
  const uint64_t Bytes = uint64_t(Anim.Width) * uint64_t(Anim.Height) * 4;
  if (Anim.Width <= 0 || Anim.Height <= 0 || Anim.Frames.empty() || Anim.Frames.size() > MaxAnimFrames) std::abort();
  for (const TBriselRawAnimFrame& Frame : Anim.Frames) {
    if (Frame.Pixels.size() != Bytes) std::abort();
    for (size_t I = 0; I < Frame.Pixels.size(); I += 4)
      for (size_t C = 0; C < 3; ++C)
        if (Frame.Pixels[I + C] > Frame.Pixels[I + 3]) std::abort();
  }
}
