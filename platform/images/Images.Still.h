// Still-image reading and PNG writing over gdk-pixbuf. The loader is chosen by the sniffed
// signature, never by a file name, and only for PNG, JPEG, BMP, GIF (first frame), TIFF and PNM;
// the pixel count is checked against a cap before any pixel is decoded. Decoded images come out
// in the rendering library's pixel format: BGRA bytes, premultiplied, stride Width × 4.
// Thread-safe: every call uses its own loader.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

enum class TStillImageFormat : uint8_t { sifUnknown, sifPng, sifJpeg, sifBmp, sifGif, sifTiff, sifPnm };

struct TStillImage {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint8_t> Pixels;  // Height rows of Width × 4 bytes
};

// 8192 × 8192, the largest surface the canvas makes.
constexpr uint64_t DefaultMaxImagePixels = 0x4000000;
// Files larger than this are not read at all.
constexpr uint64_t MaxStillImageFileSize = 256ull * 1024 * 1024;

TStillImageFormat SniffStillImage(std::span<const uint8_t> Data);

// False, with Error naming the defect, for an unknown format, damaged data or an image with
// more than MaxPixels pixels.
bool DecodeStillImage(std::span<const uint8_t> Data, TStillImage& Image, std::string& Error,
                      uint64_t MaxPixels = DefaultMaxImagePixels);
bool DecodeStillImageFile(const std::string& Path, TStillImage& Image, std::string& Error,
                          uint64_t MaxPixels = DefaultMaxImagePixels);

// Writes Height rows of straight (not premultiplied) RGBA pixels, Stride bytes apart, as an
// 8-bit RGBA PNG.
bool EncodePngRGBA(const uint8_t* Rgba, int32_t Width, int32_t Height, int32_t Stride,
                   std::vector<uint8_t>& Out, std::string& Error);
