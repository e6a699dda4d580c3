// The one entry through which the canvas turns the bytes of a still raster image into pixels:
// WebP goes to the library's own decoder, every other format to the platform's still-image
// readers (PNG, JPEG, BMP, GIF first frame, TIFF, PNM, chosen by sniffed signature). Both come
// out as premultiplied BGRA, stride Width × 4. Also the zlib inflater of the APNG decoder, and
// the working model the three animation decoders (GIF, APNG, animated WebP) share: a straight
// BGRA working canvas of the animation's full size onto which each frame is composited, and
// full-size premultiplied copies of it as the frames of a TBriselRawAnimation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class TStream;

// False, with empty Pixels and zero sizes, for an empty stream or data no decoder accepts. Read
// errors of the stream itself propagate as EStreamError.
bool BriselDecodeRasterStream(TStream& Stream, std::vector<uint8_t>& Pixels, int32_t& Width, int32_t& Height,
                              int32_t& Stride);

// Decodes WebP bytes into premultiplied BGRA; colour channels are rounded: (C × A + 127) / 255.
bool BriselWebPDecode(const uint8_t* Data, size_t Length, int32_t& Width, int32_t& Height,
                      std::vector<uint8_t>& Pixels);

// Inflates a zlib stream. With ExpectedLength > 0 exactly that many bytes must come out (any
// more are ignored); otherwise everything up to the end of the stream, at least one byte and at
// most 256 MiB. The output grows as data arrives, so a short stream announcing a large length
// allocates little. On failure Out is empty.
bool BriselInflateZlib(std::span<const uint8_t> Compressed, std::vector<uint8_t>& Out, int64_t ExpectedLength);

// Reads up to Count bytes at the stream's position and puts the position back, also when the
// read raises (the error then propagates). Returns how many bytes were read. For the sniffers.
int64_t BriselPeekStream(TStream& Stream, void* Buffer, int64_t Count);

// One decoded frame: a full canvas of premultiplied BGRA (Width × Height × 4 bytes, stride
// Width × 4) and its display time as the file gives it (not yet raised to any minimum).
struct TBriselRawAnimFrame {
  std::vector<uint8_t> Pixels;
  int32_t DelayMs = 0;
};

using TBriselRawAnimFrameArray = std::vector<TBriselRawAnimFrame>;

// The result of an animation decoder: at least one frame when the decoder reports success.
// LoopCount 0 repeats forever; n > 0 plays n times in all.
struct TBriselRawAnimation {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t LoopCount = 0;
  TBriselRawAnimFrameArray Frames;
};

// The bounds of one decoded animation: the canvas area, the number of frames and the bytes of
// all frames together.
constexpr int64_t MaxAnimCanvasPixels = 0x4000000;
constexpr size_t MaxAnimFrames = 4096;
constexpr uint64_t MaxAnimFrameBytes = 1073741824;

// True, with Canvas set to Width × Height × 4 zero bytes (transparent black), when both sides
// are at least 1 and the area is at most MaxAnimCanvasPixels; otherwise false and Canvas untouched.
bool BriselAllocCanvas(std::vector<uint8_t>& Canvas, int32_t Width, int32_t Height);
void BriselSnapshotCanvas(const std::vector<uint8_t>& Canvas, std::vector<uint8_t>& Snapshot);
// Sets the rectangle, clipped to the canvas, to transparent black. Empty rectangles and a
// non-positive canvas width do nothing; the height used is at most what the array holds.
void BriselClearCanvasRect(std::vector<uint8_t>& Canvas, int32_t CanvasWidth, int32_t CanvasHeight, int32_t X,
                           int32_t Y, int32_t W, int32_t H);
// Copies the snapshot back only when it is not empty and has the canvas's length.
void BriselRestoreCanvas(std::vector<uint8_t>& Canvas, const std::vector<uint8_t>& Snapshot);
// Composites straight BGRA frame pixels onto the canvas at (X, Y), clipped to the canvas. Without
// Blend every covered canvas pixel becomes the frame pixel, all four bytes (transparent ones
// too); with Blend the frame is drawn source-over in straight alpha, rounded. A frame array
// shorter than FrameWidth × FrameHeight × 4 bytes draws only the rows it holds.
void BriselBlendFrameBGRA(std::vector<uint8_t>& Canvas, int32_t CanvasWidth, std::span<const uint8_t> Frame,
                          int32_t X, int32_t Y, int32_t FrameWidth, int32_t FrameHeight, bool Blend);
// What a decoder knows of its canvas's alpha. A canvas whose every pixel is opaque or all four
// bytes zero (the GIF canvas: palette colours and transparent black only) already is its own
// premultiplied form, so its frames are plain copies.
enum class TBriselCanvasAlpha : uint8_t { caAny, caOpaqueOrClear };

// Appends a premultiplied copy of the canvas with the delay. The first frame is always taken;
// after that a frame is refused (false, array unchanged) once MaxAnimFrames are held or the
// frames would pass MaxAnimFrameBytes. When memory runs out for the copy, the array is cut to
// its older half, giving memory back to the program, and the result is false. The frame's
// memory is written once, by the copy: it is never cleared first.
bool BriselEmitFrame(const std::vector<uint8_t>& Canvas, int32_t DelayMs, TBriselRawAnimFrameArray& Frames,
                     TBriselCanvasAlpha Alpha = TBriselCanvasAlpha::caAny);
