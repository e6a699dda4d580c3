// Playing animated images: the raster cursor steps through the frames of an animation decoded
// from a GIF made here, by the frame delays, for as many passes as the file asks, and tells its
// owner when to wake it next.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AnimFixtures.h"
#include "RecordingCanvas.h"
#include "base/Base.Streams.h"
#include "brisel/source/common/Brisel.AnimatedImage.h"

namespace {

using namespace AnimFixtures;

// A 1 x 1 GIF with one frame per delay (in hundredths of a second); Loops < 0 leaves out the
// loop extension, which plays the animation once.
std::shared_ptr<TBriselAnimatedImage> LoadGif(std::initializer_list<int> DelaysCs, int Loops, TRecordingCanvas& Canvas) {
  TGifBuilder Gif(1, 1, {{255, 0, 0}, {0, 0, 255}});
  if (Loops >= 0) Gif.Loop(Loops);
  uint8_t Colour = 0;
  for (int Delay : DelaysCs) Gif.Gce(0, Delay).Image(0, 0, 1, 1, {Colour ^= 1}, 2);
  const TBytes File = Gif.Trailer();
  TReadOnlyMemoryStream S(File.data(), int64_t(File.size()));
  return Canvas.LoadAnimatedFromStream(&S);
}

// What the owner sees after one Tick.
struct TStep {
  uint64_t Now;
  bool Changed;
  uint64_t Handle;
  uint64_t Due;
};

TEST(BriselAnimationCursor, FramesFollowTheirDelaysForTheLoopCount) {
  // Frames of 100, 200 and 300 ms; the canvas numbers their images 1, 2 and 3.
  struct TRow {
    const char* Why;
    int Loops;
    uint64_t Start;
    std::vector<TStep> Steps;
  } Rows[] = {
      {"played once (no loop extension): finishes on the last frame",
       -1,
       1000,
       {{1099, false, 1, 1100},
        {1100, true, 2, 1300},
        {1300, true, 3, 1600},
        {1599, false, 3, 1600},
        {1600, false, 3, BriselTickNever},
        {9000, false, 3, BriselTickNever}}},
      {"loop count 0 wraps forever",
       0,
       0,
       {{100, true, 2, 300}, {300, true, 3, 600}, {600, true, 1, 700}, {700, true, 2, 900}, {900, true, 3, 1200},
        {1200, true, 1, 1300}}},
      {"two passes, then the last frame stays",
       2,
       0,
       {{100, true, 2, 300}, {300, true, 3, 600}, {600, true, 1, 700}, {700, true, 2, 900}, {900, true, 3, 1200},
        {1200, false, 3, BriselTickNever}}},
      {"a late tick moves one frame and gives it its full delay",
       0,
       0,
       {{5000, true, 2, 5200}, {5199, false, 2, 5200}, {5250, true, 3, 5500}, {9000, true, 1, 9100}}},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Why);
    TRecordingCanvas Canvas;
    const auto Image = LoadGif({10, 20, 30}, R.Loops, Canvas);
    ASSERT_NE(Image, nullptr);
    ASSERT_EQ(Image->GetFrameCount(), 3);
    EXPECT_EQ(Image->LoopCount, R.Loops < 0 ? 1 : R.Loops);
    TBriselAnimationCursor C(Image.get(), nullptr, R.Start);
    EXPECT_EQ(C.CurrentFrameHandle(), 1u);
    for (const TStep& S : R.Steps) {
      SCOPED_TRACE(S.Now);
      EXPECT_EQ(C.Tick(S.Now), S.Changed);
      EXPECT_EQ(C.CurrentFrameHandle(), S.Handle);
      EXPECT_EQ(C.DueMs(), S.Due);
    }
    EXPECT_EQ(C.Finished, R.Loops > 0 || R.Loops < 0);
  }
}

TEST(BriselAnimationCursor, AViewTimerDrivenByTheCursorSeesEveryFrameOnTime) {
  // The host's loop: tick, then sleep for the interval until the cursor is next due, until the
  // cursor asks never to be woken again.
  TRecordingCanvas Canvas;
  const auto Image = LoadGif({10, 0, 1}, 2, Canvas);
  ASSERT_NE(Image, nullptr);
  TBriselAnimationCursor C(Image.get(), nullptr, 0);
  std::vector<std::string> Shown;
  uint64_t Now = 0;
  for (int Guard = 0; Guard < 1000 && C.DueMs() != BriselTickNever; ++Guard) {
    Now += BriselAnimationInterval(Now, C.DueMs());
    if (C.Tick(Now)) Shown.push_back(std::to_string(Now) + ":" + std::to_string(C.CurrentFrameHandle()));
  }
  // The 0 and 10 ms frames are shown 20 ms each; the second pass ends on the last frame.
  EXPECT_EQ(Shown, (std::vector<std::string>{"100:2", "120:3", "140:1", "240:2", "260:3"}));
  EXPECT_TRUE(C.Finished);
  EXPECT_EQ(C.CurrentFrameHandle(), 3u);
  EXPECT_EQ(Now, 280u);
}

TEST(BriselAnimationCursor, ShortDelaysAreRaisedEvenWhenStoredDirectly) {
  // Frames put into the list without AddFrame keep their raw delays; the cursor still shows each
  // for at least the minimum, so a zero delay never makes a frame due at the tick that showed it.
  TBriselAnimatedImage Image;
  Image.Frames = {{7, 0}, {8, -1000}, {9, 19}, {10, 21}};
  TBriselAnimationCursor C(&Image, nullptr, 500);
  EXPECT_EQ(C.DueMs(), 520u);
  const uint64_t Due[] = {540, 560, 581, 601};
  for (uint64_t Expected : Due) {
    EXPECT_TRUE(C.Tick(C.DueMs()));
    EXPECT_EQ(C.DueMs(), Expected);
    EXPECT_FALSE(C.Tick(C.DueMs() - 1));
  }
  EXPECT_EQ(C.CurrentFrameHandle(), 7u);
}

TEST(BriselAnimationCursor, WakeUpsSaturateInsteadOfWrapping) {
  TBriselAnimatedImage Image;
  Image.AddFrame(1, 100);
  Image.AddFrame(2, 100);
  // Created so near the clock's end that the first frame would be due past it.
  TBriselAnimationCursor End(&Image, nullptr, BriselTickNever - 50);
  EXPECT_EQ(End.DueTick, BriselTickNever);
  EXPECT_FALSE(End.Tick(BriselTickNever - 1));
  // A late tick near the end: the next frame saturates too.
  TBriselAnimationCursor Late(&Image, nullptr, 0);
  EXPECT_TRUE(Late.Tick(BriselTickNever - 10));
  EXPECT_EQ(Late.DueMs(), BriselTickNever);
  // A pause that lasts to the clock's end.
  TBriselAnimationCursor Long(&Image, nullptr, 1000);
  Long.Pause(1050);
  Long.Resume(BriselTickNever - 1);
  EXPECT_EQ(Long.DueMs(), BriselTickNever);
  EXPECT_FALSE(Long.Tick(BriselTickNever - 1));
}

TEST(BriselAnimationCursor, PausesShiftTheNextFrame) {
  TBriselAnimatedImage Image;
  Image.AddFrame(1, 100);
  Image.AddFrame(2, 100);
  TBriselAnimationCursor C(&Image, nullptr, 1950);
  C.Pause(2000);
  C.Pause(2200);
  EXPECT_EQ(C.PausedAt, 2000u) << "the first pause tick holds";
  EXPECT_EQ(C.DueMs(), BriselTickNever) << "a paused cursor needs no wake-up";
  EXPECT_FALSE(C.Tick(3000)) << "nor does it move when ticked";
  EXPECT_EQ(C.CurrentFrameHandle(), 1u);
  C.Resume(2500);
  EXPECT_EQ(C.DueMs(), 2550u);
  C.Pause(2600);
  C.Resume(2550);
  EXPECT_FALSE(C.IsPaused());
  EXPECT_EQ(C.DueMs(), 2550u) << "a resume before the pause tick moves nothing";
  C.Pause(0);
  EXPECT_FALSE(C.IsPaused()) << "a pause at tick 0 has no effect";
  C.Resume(5000);
  EXPECT_EQ(C.DueMs(), 2550u) << "resuming a running cursor does nothing";
  EXPECT_TRUE(C.Tick(2550));
}

TEST(BriselAnimationCursor, StillImagesAndMissingFramesNeverWake) {
  TBriselAnimatedImage One;
  One.AddFrame(42, 100);
  TBriselAnimationCursor Still(&One, nullptr, 0);
  EXPECT_FALSE(Still.Tick(100000));
  EXPECT_EQ(Still.DueMs(), BriselTickNever);
  EXPECT_EQ(Still.CurrentFrameHandle(), 42u);

  TBriselAnimationCursor None(nullptr, nullptr, 0);
  EXPECT_FALSE(None.Tick(100000));
  EXPECT_EQ(None.DueMs(), BriselTickNever);
  EXPECT_EQ(None.CurrentFrameHandle(), 0u);

  // The frames cleared and replaced by fewer under a cursor on its last frame: the cursor starts
  // a new pass instead of reading past the list.
  TBriselAnimatedImage Image;
  for (uint64_t H : {1, 2, 3}) Image.AddFrame(H, 100);
  TBriselAnimationCursor C(&Image, nullptr, 0);
  EXPECT_TRUE(C.Tick(100));
  EXPECT_TRUE(C.Tick(200));
  EXPECT_EQ(C.CurrentFrameHandle(), 3u);
  Image.ClearFrames();
  EXPECT_EQ(C.CurrentFrameHandle(), 0u);
  EXPECT_EQ(C.DueMs(), BriselTickNever);
  Image.AddFrame(4, 100);
  Image.AddFrame(5, 100);
  EXPECT_TRUE(C.Tick(300));
  EXPECT_EQ(C.CurrentFrameHandle(), 4u);
  EXPECT_EQ(C.LoopsDone, 1);
}

}  // namespace
