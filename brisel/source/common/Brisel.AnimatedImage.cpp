#include "brisel/source/common/Brisel.AnimatedImage.h"

#include <algorithm>
#include <cassert>

void TBriselAnimatedImage::AddFrame(uint64_t Handle, int32_t DelayMs) {
  Frames.push_back({Handle, std::max(DelayMs, MinFrameDelayMs)});
}

TBriselAnimFrame TBriselAnimatedImage::GetFrame(int32_t Index) const {
  assert(Index >= 0 && Index < GetFrameCount() && "frame index in range");
  return Frames[static_cast<size_t>(Index)];
}
