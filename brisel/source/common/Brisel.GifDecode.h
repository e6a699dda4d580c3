// The GIF decoder (GIF87a and GIF89a): every image block becomes one full-canvas frame of a
// TBriselRawAnimation; graphic control extensions give delays, transparency and disposal, and the
// NETSCAPE2.0 application extension the loop count. Sizes read from the file are bounded before
// anything is allocated for them: the screen by the canvas limit, each image by the same area,
// its index buffer by the data that actually arrive.
#pragma once

#include <string>

#include "brisel/source/common/Brisel.ImageUtils.h"

class TStream;

// True when the next six bytes are "GIF87a" or "GIF89a". The position is always put back; a read
// error of the stream still propagates after that.
bool BriselIsGifStream(TStream& Stream);

// Decodes the GIF at the stream's position. True with at least one frame. A defect inside an
// image block ends decoding and keeps the frames decoded before it; Error then names the defect
// (it is also set on failure, and empty when the file decoded to its end). Read errors of the
// stream itself propagate.
bool BriselDecodeGif(TStream& Stream, TBriselRawAnimation& Animation, std::string& Error);
