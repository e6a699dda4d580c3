// A native container over an off-screen canvas, with its pixels at hand, for the tests that
// probe what the HTML engine paints.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "brisel/source/common/Brisel.Canvas.h"
#include "brisel/source/htmlview/Brisel.NativeContainer.h"
#include "support/Pixels.h"

// A container over an off-screen canvas of W × H transparent pixels.
struct TOffscreen {
  std::unique_ptr<TBriselNativeContainer> C;
  explicit TOffscreen(int32_t W = 100, int32_t H = 100, TBriselWebColor Back = TBriselWebColor::Transparent())
      : C(TBriselNativeContainer::CreateOffscreen(W, H, Back)) {}
  HwTestSupport::TRgba At(int32_t X, int32_t Y) {
    uint8_t* Pixels = nullptr;
    int32_t W = 0, H = 0, Stride = 0;
    EXPECT_TRUE(C->Canvas->LockOffscreenPixels(Pixels, W, H, Stride));
    const HwTestSupport::TRgba P = HwTestSupport::PixelAt(Pixels, Stride, X, Y);
    C->Canvas->UnlockOffscreenPixels(Pixels);
    return P;
  }
  ::testing::AssertionResult Is(int32_t X, int32_t Y, HwTestSupport::TRgba Want, int Tolerance = 2) {
    return HwTestSupport::PixelNear(At(X, Y), Want, Tolerance) << " at (" << X << ", " << Y << ")";
  }
  // Pixels in the rectangle with any alpha.
  int Inked(int32_t X, int32_t Y, int32_t W, int32_t H) {
    int N = 0;
    for (int32_t J = Y; J < Y + H; ++J)
      for (int32_t I = X; I < X + W; ++I) N += At(I, J).A > 0 ? 1 : 0;
    return N;
  }
};
