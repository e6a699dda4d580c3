// The working canvas the animation decoders share: allocation limits, clearing and restoring,
// compositing in source and over modes with clipping, and the premultiplied frame copies with
// their count and memory limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "brisel/source/common/Brisel.ImageUtils.h"

namespace {

using TPixel = std::vector<int>;  // B, G, R, A

// Pixels lie row by row, four bytes each: in a canvas 20 wide, (3, 4) starts at byte (4 * 20 + 3)
// * 4 = 332. The cast makes the product size_t. Nothing checks the bounds, so callers must stay
// inside the canvas.
TPixel At(const std::vector<uint8_t>& Canvas, int W, int X, int Y) {
  const size_t I = (size_t(Y) * W + X) * 4;
  return {Canvas[I], Canvas[I + 1], Canvas[I + 2], Canvas[I + 3]};
}

void Put(std::vector<uint8_t>& Canvas, int W, int X, int Y, TPixel P) {
  const size_t I = (size_t(Y) * W + X) * 4;
  for (int K = 0; K < 4; ++K) Canvas[I + K] = uint8_t(P[size_t(K)]);
}

// The limit is on the area and includes its end: 8192 x 8192 is 67108864 pixels, and a single row
// of 67108865 is already too much. The row with both sides at 2147483647 has a product that does
// not fit in 32 bits.
TEST(BriselAnimCanvas, AllocationHoldsTheAreaLimit) {
  struct TRow {
    int W, H;
    bool Ok;
  } Rows[] = {{8192, 8192, true}, {8192, 8193, false}, {67108865, 1, false}, {0, 10, false}, {-1, 5, false},
              {2147483647, 2147483647, false}, {3, 2, true}};
  for (const TRow& R : Rows) {
    SCOPED_TRACE(std::to_string(R.W) + " x " + std::to_string(R.H));
    // Starting with three odd bytes shows both outcomes: an accepted size must replace them with
    // zeros, a refused one must leave them as they are.
    std::vector<uint8_t> Canvas = {1, 2, 3};
    EXPECT_EQ(BriselAllocCanvas(Canvas, R.W, R.H), R.Ok);
    if (R.Ok) {
      ASSERT_EQ(Canvas.size(), size_t(R.W) * R.H * 4);
      // The largest canvas takes 256 MiB, so the first, middle and last bytes are sampled instead
      // of scanning it all.
      EXPECT_EQ(Canvas.front() | Canvas[Canvas.size() / 2] | Canvas.back(), 0) << "transparent black";
    } else {
      EXPECT_EQ(Canvas, std::vector<uint8_t>({1, 2, 3}));
    }
  }
}

TEST(BriselAnimCanvas, ClearIsClippedToTheCanvas) {
  struct TRow {
    const char* Why;
    int X, Y, W, H;
    // The three literals join into one string of 12 characters, row by row. A 2 x 2 rectangle at
    // (-1, -1) reaches just pixel (0, 0), hence the single '0' at the start.
    std::string Cleared;  // 4 x 3 canvas, '0' for a cleared pixel
  } Rows[] = {
      {"inside", 1, 1, 2, 1, "1111" "1001" "1111"},
      {"over the top left corner", -1, -1, 2, 2, "0111" "1111" "1111"},
      {"past the bottom right corner", 3, 2, 5, 5, "1111" "1111" "1110"},
      {"empty width", 0, 0, 0, 3, "1111" "1111" "1111"},
      {"entirely outside", 4, 0, 2, 2, "1111" "1111" "1111"},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Why);
    std::vector<uint8_t> Canvas(4 * 3 * 4, 9);
    BriselClearCanvasRect(Canvas, 4, 3, R.X, R.Y, R.W, R.H);
    std::string Got;
    for (size_t I = 0; I < Canvas.size(); I += 4) Got += Canvas[I] == 0 && Canvas[I + 3] == 0 ? '0' : '1';
    EXPECT_EQ(Got, R.Cleared);
  }
  // A height larger than the array holds is cut to it.
  std::vector<uint8_t> Short(4 * 2 * 4, 9);
  // The 32 bytes hold two rows of four pixels while the call claims three, so a clear that relied
  // on the stated height would write 16 bytes past the end.
  BriselClearCanvasRect(Short, 4, 3, 0, 0, 4, 3);
  EXPECT_EQ(std::count(Short.begin(), Short.end(), 0), long(Short.size()));
}

TEST(BriselAnimCanvas, RestoreNeedsASnapshotOfTheSameLength) {
  const std::vector<uint8_t> Original(16, 5);
  std::vector<uint8_t> Canvas = Original, Snapshot;
  // The snapshot is still empty here, as when none has been taken; the 12-byte one after it has
  // the wrong length. Both must leave the canvas unchanged.
  BriselRestoreCanvas(Canvas, Snapshot);
  EXPECT_EQ(Canvas, Original);
  Snapshot.assign(12, 1);
  BriselRestoreCanvas(Canvas, Snapshot);
  EXPECT_EQ(Canvas, Original);
  // Taking a snapshot replaces the 12 bytes held before, so its length matches the canvas again
  // and the restore goes through.
  BriselSnapshotCanvas(std::vector<uint8_t>(16, 7), Snapshot);
  BriselRestoreCanvas(Canvas, Snapshot);
  EXPECT_EQ(Canvas, std::vector<uint8_t>(16, 7));
}

TEST(BriselAnimCanvas, BlendingFollowsTheModeAndAlpha) {
  struct TRow {
    const char* Why;
    TPixel Dest, Src;
    bool Blend;
    // Colours are straight, not premultiplied, so over mode divides by the resulting alpha. In the
    // last row the destination keeps 128 * 127 / 255, about 64, making alpha 192; blue is then 200
    // * 128 / 192, about 133, and red gets the remaining third, about 66.
    TPixel Want;
  } Rows[] = {
      {"source mode copies all four bytes, transparent ones too", {10, 20, 30, 255}, {1, 2, 3, 0}, false, {1, 2, 3, 0}},
      {"over an opaque source replaces the colour", {10, 20, 30, 100}, {1, 2, 3, 255}, true, {1, 2, 3, 255}},
      {"over a transparent source leaves the canvas", {10, 20, 30, 100}, {1, 2, 3, 0}, true, {10, 20, 30, 100}},
      {"half-transparent red over opaque blue", {255, 0, 0, 255}, {0, 0, 255, 128}, true, {127, 0, 128, 255}},
      {"half-transparent over transparent keeps the source", {0, 0, 0, 0}, {40, 80, 120, 128}, true, {40, 80, 120, 128}},
      {"two halves make three quarters", {0, 0, 200, 128}, {200, 0, 0, 128}, true, {133, 0, 66, 192}},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Why);
    std::vector<uint8_t> Canvas(4);
    Put(Canvas, 1, 0, 0, R.Dest);
    std::vector<uint8_t> Frame(4);
    Put(Frame, 1, 0, 0, R.Src);
    BriselBlendFrameBGRA(Canvas, 1, Frame, 0, 0, 1, 1, R.Blend);
    EXPECT_EQ(At(Canvas, 1, 0, 0), R.Want);
  }
}

TEST(BriselAnimCanvas, BlendingIsClipped) {
  struct TRow {
    const char* Why;
    int X, Y;
    // A 10 x 10 frame at (-5, -5) keeps 5 x 5 = 25 pixels; at (15, 12) it keeps 5 columns and 8
    // rows, 40 pixels.
    int Touched;                    // canvas pixels changed
    int MinX, MinY, MaxX, MaxY;     // their bounds
  } Rows[] = {
      {"above and left", -5, -5, 25, 0, 0, 4, 4},
      {"below and right", 15, 12, 40, 15, 12, 19, 19},
      {"inside", 3, 4, 100, 3, 4, 12, 13},
      {"left of the canvas", -10, 0, 0, 0, 0, 0, 0},
      {"below the canvas", 0, 20, 0, 0, 0, 0, 0},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Why);
    std::vector<uint8_t> Canvas(20 * 20 * 4, 0);
    const std::vector<uint8_t> Frame(10 * 10 * 4, 255);
    // Just the canvas width is passed, so the lower edge has to come from the length of the array.
    BriselBlendFrameBGRA(Canvas, 20, Frame, R.X, R.Y, 10, 10, false);
    // The starting bounds lie outside the canvas on the far side, so the first touched pixel
    // replaces all four. With no pixel touched they mean nothing and are not compared.
    int Touched = 0, MinX = 99, MinY = 99, MaxX = -1, MaxY = -1;
    for (int Y = 0; Y < 20; ++Y)
      for (int X = 0; X < 20; ++X)
        if (At(Canvas, 20, X, Y)[3] == 255) {
          ++Touched;
          MinX = std::min(MinX, X), MinY = std::min(MinY, Y), MaxX = std::max(MaxX, X), MaxY = std::max(MaxY, Y);
        }
    EXPECT_EQ(Touched, R.Touched);
    if (Touched) {
      EXPECT_EQ((std::vector<int>{MinX, MinY, MaxX, MaxY}), (std::vector<int>{R.MinX, R.MinY, R.MaxX, R.MaxY}));
    }
  }
  // A frame array shorter than its stated size draws only the rows it holds.
  std::vector<uint8_t> Canvas(4 * 4 * 4, 0);
  // The array has 32 bytes, two rows of the four stated, and exactly those 32 bytes may turn to
  // 255.
  BriselBlendFrameBGRA(Canvas, 4, std::vector<uint8_t>(4 * 4 * 2, 255), 0, 0, 4, 4, false);
  EXPECT_EQ(std::count(Canvas.begin(), Canvas.end(), 255), 4 * 4 * 2);
}

TEST(BriselAnimCanvas, EmittedFramesArePremultipliedCopies) {
  std::vector<uint8_t> Canvas(3 * 4);
  Put(Canvas, 3, 0, 0, {50, 100, 200, 128});
  Put(Canvas, 3, 1, 0, {50, 100, 200, 0});
  Put(Canvas, 3, 2, 0, {50, 100, 200, 255});
  TBriselRawAnimFrameArray Frames;
  ASSERT_TRUE(BriselEmitFrame(Canvas, -3, Frames));
  ASSERT_EQ(Frames.size(), 1u);
  // The delay is stored as given, even a negative one; raising it to the minimum happens later, in
  // AddFrame.
  EXPECT_EQ(Frames[0].DelayMs, -3);
  // Each colour is scaled by alpha: 50, 100 and 200 times 128 / 255 give 25, 50 and 100. Alpha 0
  // wipes the colour and 255 leaves it unchanged.
  EXPECT_EQ(At(Frames[0].Pixels, 3, 0, 0), (TPixel{25, 50, 100, 128}));
  EXPECT_EQ(At(Frames[0].Pixels, 3, 1, 0), (TPixel{0, 0, 0, 0}));
  EXPECT_EQ(At(Frames[0].Pixels, 3, 2, 0), (TPixel{50, 100, 200, 255}));
  EXPECT_EQ(At(Canvas, 3, 1, 0), (TPixel{50, 100, 200, 0})) << "the working canvas stays straight";
}

TEST(BriselAnimCanvas, EmittingHoldsTheFrameAndMemoryLimits) {
  // Frames already held are counted, not their bytes: empty stand-ins keep the test small.
  struct TRow {
    const char* Why;
    size_t Held;
    // The memory in use is reckoned as frame count times canvas size. 1 GiB is 1073741824 bytes:
    // 268 frames of 4000000 come to 1072000000 and fit, 269 come to 1076000000 and do not.
    size_t CanvasBytes;
    bool Accepted;
  } Rows[] = {
      {"the 4096th frame", 4095, 4, true},
      {"the 4097th frame, however small", 4096, 4, false},
      {"268 frames of 1000 x 1000 fit in 1 GiB", 267, 4000000, true},
      {"the 269th does not", 268, 4000000, false},
      {"the first frame is always taken", 0, 4000000, true},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Why);
    TBriselRawAnimFrameArray Frames(R.Held);
    // Opaque white is unchanged by premultiplying, so the emitted pixels can be compared with the
    // canvas directly.
    const std::vector<uint8_t> Canvas(R.CanvasBytes, 255);
    EXPECT_EQ(BriselEmitFrame(Canvas, 10, Frames), R.Accepted);
    EXPECT_EQ(Frames.size(), R.Held + (R.Accepted ? 1 : 0));
    if (R.Accepted) {
      EXPECT_EQ(Frames.back().Pixels, Canvas);
    }
  }
}

}  // namespace
