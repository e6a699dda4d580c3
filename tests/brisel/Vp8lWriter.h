// Hand-made lossless WebP bitstreams for decoder tests: a bit writer in the format's bit order,
// the VP8L header, and whole images of one colour that cost no bits per pixel.
#pragma once

#include <cstdint>
#include <vector>

// Writes bits least significant first, as the lossless format reads them.
struct TBitWriter {
  std::vector<uint8_t> Bytes;
  size_t Bits = 0;
  TBitWriter& Put(uint32_t Value, int Count) {
    for (int I = 0; I < Count; ++I, ++Bits) {
      if (Bits % 8 == 0) Bytes.push_back(0);
      if ((Value >> I) & 1) Bytes.back() |= uint8_t(1u << (Bits % 8));
    }
    return *this;
  }
  // A prefix code of one 8-bit symbol: it costs no bits per pixel.
  TBitWriter& OneSymbol(uint32_t Symbol) { return Put(1, 1).Put(0, 1).Put(1, 1).Put(Symbol, 8); }
};

inline TBitWriter Header(uint32_t Width, uint32_t Height, uint32_t Version = 0) {
  TBitWriter B;
  B.Put(0x2F, 8).Put(Width - 1, 14).Put(Height - 1, 14).Put(0, 1).Put(Version, 3);
  return B;
}

// The VP8L payload of an image of one colour: no transform, no cache, no meta codes, five
// one-symbol codes.
inline std::vector<uint8_t> SolidVp8l(uint32_t Width, uint32_t Height, uint8_t R, uint8_t G, uint8_t B, uint8_t A,
                                      uint32_t Version = 0) {
  TBitWriter W = Header(Width, Height, Version);
  W.Put(0, 1).Put(0, 1).Put(0, 1).OneSymbol(G).OneSymbol(R).OneSymbol(B).OneSymbol(A).OneSymbol(0);
  return W.Bytes;
}
