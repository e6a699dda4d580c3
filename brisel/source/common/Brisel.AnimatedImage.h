// TBriselAnimatedImage: a decoded animation as the canvas holds it, one canvas image handle per
// frame with its display time, plus the animation's size and loop count. It owns the frame list
// but not the images behind the handles: whoever made it frees each handle through its canvas
// before clearing the frames or freeing the object.
#pragma once

#include <cstdint>
#include <vector>

struct TBriselAnimFrame {
  uint64_t Handle = 0;  // canvas image handle, 0 = none
  int32_t DelayMs = 0;  // at least MinFrameDelayMs once stored
};

class TBriselAnimatedImage {
 public:
  // Frames shorter than this are shown this long, as browsers do for "as fast as possible".
  static constexpr int32_t MinFrameDelayMs = 20;

  std::vector<TBriselAnimFrame> Frames;
  int32_t LoopCount = 0;  // 0 repeats forever; n > 0 plays n times in all
  int32_t Width = 0;
  int32_t Height = 0;

  // Appends a frame; a delay below MinFrameDelayMs (negative ones too) is stored as that.
  void AddFrame(uint64_t Handle, int32_t DelayMs);
  // Empties the list without touching the handles.
  void ClearFrames() { Frames.clear(); }
  int32_t GetFrameCount() const { return static_cast<int32_t>(Frames.size()); }
  // The index must be in range; callers check it.
  TBriselAnimFrame GetFrame(int32_t Index) const;
};
