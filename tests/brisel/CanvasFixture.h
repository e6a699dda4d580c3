// A cairo-backed canvas drawing into an off-screen image, with pixel probes.
#pragma once

#include <gtest/gtest.h>

#include "brisel/source/common/Brisel.Canvas.CG.h"
#include "support/Pixels.h"

// Starts a transparent off-screen image on construction and lets a test draw through Canvas, then
// probe single pixels. A probe locks the pixels, copies one out and unlocks them again, so drawing
// and probing can alternate. Is wraps that probe in an assertion result with a tolerance per
// comparison and adds the coordinates to the message.
struct TCanvasFixture {
  TBriselCGCanvas Canvas;

  explicit TCanvasFixture(int32_t Width = 100, int32_t Height = 100) {
    Canvas.BeginOffscreen(Width, Height, TBriselWebColor::Create(0, 0, 0, 0));
  }
  // The premultiplied pixel at (X, Y).
  HwTestSupport::TRgba At(int32_t X, int32_t Y) {
    uint8_t* Pixels = nullptr;
    int32_t W = 0, H = 0, Stride = 0;
    EXPECT_TRUE(Canvas.LockOffscreenPixels(Pixels, W, H, Stride));
    EXPECT_TRUE(X >= 0 && Y >= 0 && X < W && Y < H);
    const HwTestSupport::TRgba P = HwTestSupport::PixelAt(Pixels, Stride, X, Y);
    // P is a copy, so it stays valid once the pixels are unlocked.
    Canvas.UnlockOffscreenPixels(Pixels);
    return P;
  }
  ::testing::AssertionResult Is(int32_t X, int32_t Y, HwTestSupport::TRgba Want, int Tolerance = 0) {
    return HwTestSupport::PixelNear(At(X, Y), Want, Tolerance) << " at (" << X << ", " << Y << ")";
  }
};

inline TBriselWebColor Rgba(uint8_t R, uint8_t G, uint8_t B, uint8_t A = 255) {
  return TBriselWebColor::Create(R, G, B, A);
}

constexpr HwTestSupport::TRgba Empty{0, 0, 0, 0};
constexpr HwTestSupport::TRgba OpaqueRed{255, 0, 0, 255};
constexpr HwTestSupport::TRgba OpaqueBlue{0, 0, 255, 255};
