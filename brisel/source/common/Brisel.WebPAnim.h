// The animated WebP decoder: the extended RIFF container (VP8X with the animation flag, ANIM and
// ANMF chunks) into a TBriselRawAnimation. Each ANMF frame is rebuilt as a small standalone WebP
// file, decoded by the library's own WebP decoder and composited onto the working canvas; the
// ANIM background colour is never used (the canvas starts, and disposes to, transparent black).
// Every offset and size read from the container is checked against the bytes present and the
// canvas before it is used.
#pragma once

#include <string>

#include "brisel/source/common/Brisel.ImageUtils.h"

class TStream;

// True when the 24 bytes at the position start a RIFF WEBP file whose first chunk is VP8X with
// the animation flag. The position is always put back; a read error still propagates after that.
bool BriselIsWebPAnimStream(TStream& Stream);

// Decodes the animated WebP from the stream's position to its end. True with at least one frame.
// A problem after the first frame (a cut-off chunk, a frame outside the canvas or one that does
// not decode, the frame limits) ends decoding and keeps the frames before it; Error then names
// it, and it names the defect on failure. Read errors of the stream itself propagate.
bool BriselDecodeWebPAnim(TStream& Stream, TBriselRawAnimation& Animation, std::string& Error);
