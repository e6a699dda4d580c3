// The APNG decoder: an animated PNG (acTL, fcTL, IDAT and fdAT chunks) into a TBriselRawAnimation.
// Each frame is decoded as a PNG image of its own size (inflate, scanline unfiltering, every
// non-interlaced colour type and bit depth, tRNS) and composited onto the working canvas. A PNG
// without acTL is not an animation here: the still-image readers show it. Chunk lengths are
// checked against the bytes the stream still holds, frame sizes against the canvas, and the
// canvas against the animation limits, before anything is allocated for them. CRCs are not
// checked.
#pragma once

#include <string>

#include "brisel/source/common/Brisel.ImageUtils.h"

class TStream;

// True when the stream holds the PNG signature and an acTL chunk comes before the first IDAT or
// IEND, within the first 32 chunks. The position is always put back; a read error of the stream
// still propagates after that.
bool BriselIsApngStream(TStream& Stream);

// Decodes the APNG at the stream's position. True with at least one frame. A cut-off file keeps
// the frames completed before the cut; a malformed header or frame fails the whole file. Error
// names the defect on failure and why decoding stopped early otherwise (empty when the file
// decoded to its IEND). Read errors of the stream itself propagate.
bool BriselDecodeApng(TStream& Stream, TBriselRawAnimation& Animation, std::string& Error);
