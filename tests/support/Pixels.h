// Pixel probes for drawing tests: reads one BGRA premultiplied pixel and compares it with an
// expected straight colour within a tolerance.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

namespace HwTestSupport {

struct TRgba {
  int R, G, B, A;
};

inline std::string ToText(const TRgba& C) {
  std::ostringstream S;
  S << "(" << C.R << ", " << C.G << ", " << C.B << ", " << C.A << ")";
  return S.str();
}

// The premultiplied bytes at (X, Y) of a BGRA buffer, as (R, G, B, A).
inline TRgba PixelAt(const uint8_t* Bits, int32_t Stride, int32_t X, int32_t Y) {
  const uint8_t* P = Bits + static_cast<size_t>(Y) * static_cast<size_t>(Stride) + static_cast<size_t>(X) * 4;
  return TRgba{P[2], P[1], P[0], P[3]};
}

// Compares a premultiplied pixel with a colour given premultiplied too.
inline ::testing::AssertionResult PixelNear(const TRgba& Got, const TRgba& Want, int Tolerance) {
  if (std::abs(Got.R - Want.R) <= Tolerance && std::abs(Got.G - Want.G) <= Tolerance &&
      std::abs(Got.B - Want.B) <= Tolerance && std::abs(Got.A - Want.A) <= Tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "pixel " << ToText(Got) << ", expected " << ToText(Want)
                                       << " within " << Tolerance;
}

}  // namespace HwTestSupport
