// The library's own WebP decoder: the RIFF container, the lossless (VP8L) bitstream and the lossy
// (VP8 key frame) bitstream with its ALPH alpha plane, decoded into straight (not premultiplied)
// BGRA. Lossy pixels convert from YUV exactly as the reference decoder does by default (fancy
// chroma upsampling), so the output matches it bit for bit. Every size read from the file is
// bounded before it is used: the pixel count, the prefix-code groups and their table memory, the
// colour cache, the transforms and the token partitions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Largest image decoded: 8192 × 8192 pixels.
constexpr uint64_t MaxWebPPixels = 0x4000000;

// Decodes a complete WebP file into Width × Height straight BGRA pixels (memory order B, G, R,
// A; rows top to bottom; stride Width × 4). False, with empty Pixels, zero sizes and Error
// naming the defect, for anything it cannot decode. Never reads outside [Data, Data + Length).
bool WebPDecodeBGRA(const uint8_t* Data, size_t Length, int32_t& Width, int32_t& Height,
                    std::vector<uint8_t>& Pixels, std::string& Error);
