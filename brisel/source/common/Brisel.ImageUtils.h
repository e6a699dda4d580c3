// The one entry through which the canvas turns the bytes of a still raster image into pixels:
// WebP goes to the library's own decoder, every other format to the platform's still-image
// readers (PNG, JPEG, BMP, GIF first frame, TIFF, PNM, chosen by sniffed signature). Both come
// out as premultiplied BGRA, stride Width × 4. Also the zlib inflater of the APNG decoder.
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
