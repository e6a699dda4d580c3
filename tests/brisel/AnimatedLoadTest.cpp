// The canvas's animated-image loading: each of GIF, APNG and animated WebP becomes one canvas
// image per frame with its delay raised to the minimum; a refused frame frees what was made.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "AnimFixtures.h"
#include "RecordingCanvas.h"
#include "Vp8lWriter.h"
#include "base/Base.Streams.h"
#include "brisel/source/common/Brisel.AnimatedImage.h"

namespace {

using namespace AnimFixtures;

// Counts its image loads and answers 0 (refused) to the one numbered RefuseAt (from 1).
class TRefusingCanvas : public TRecordingCanvas {
 public:
  // The count is raised before it is compared, so the first load is number 1 and the default 0
  // refuses nothing.
  int RefuseAt = 0;
  int Loads = 0;
  // The base class runs first even for a load about to be refused, so the refused call is still
  // recorded and just its returned handle is replaced by 0.
  uint64_t LoadImageFromPixels(int32_t W, int32_t H, const uint8_t* Pixels, int32_t Stride) override {
    const uint64_t Handle = TRecordingCanvas::LoadImageFromPixels(W, H, Pixels, Stride);
    return ++Loads == RefuseAt ? 0 : Handle;
  }
};

TBytes WebPChunk(const char* Type, const TBytes& Payload) {
  TBytes C;
  Append(C, std::string_view(Type, 4));
  // The stored size is that of the payload alone. The pad byte after an odd payload is not
  // counted, so a reader has to step over it to reach the next chunk.
  AppendLe32(C, uint32_t(Payload.size()));
  C.insert(C.end(), Payload.begin(), Payload.end());
  if (Payload.size() % 2) C.push_back(0);
  return C;
}

// Two frames of 2 x 1 with delays 0 and 50 ms, played three times, in each format; frame 1 has a
// blue first pixel, frame 2 a red one.
TBytes GifFile() {
  // Colour 0 is red and colour 1 blue. The first image has no control block and so no delay; the
  // second has 5 hundredths of a second, 50 ms, and covers just the left pixel.
  return TGifBuilder(2, 1, {{255, 0, 0}, {0, 0, 255}}).Loop(3).Image(0, 0, 2, 1, {1, 1}, 2).Gce(0, 5).Image(0, 0, 1, 1, {0}, 2).Trailer();
}

TBytes ApngFile() {
  auto Frame = [](std::initializer_list<uint8_t> Rgba) { return Zlib(Unfiltered(TBytes(Rgba), 8)); };
  // The sequence numbers run on across fcTL and fdAT (0, 1, 2), and IDAT carries none. The second
  // fcTL's delay of 1/20 s is 50 ms.
  return Concat({PngSignature(), Ihdr(2, 1, 8, 6), Actl(2, 3), Fctl(0, 2, 1, 0, 0, 0, 1, 0, 0),
                 PngChunk("IDAT", Frame({0, 0, 255, 255, 0, 0, 255, 255})), Fctl(1, 2, 1, 0, 0, 1, 20, 0, 0),
                 Fdat(2, Frame({255, 0, 0, 255, 0, 0, 255, 255})), PngChunk("IEND", {})});
}

TBytes WebPAnimFile() {
  TBytes Vp8x, Anim, F1, F2;
  AppendLe32(Vp8x, 2);
  // WebP stores canvas and frame sizes less one, so 1 and 0 here mean 2 x 1.
  AppendLe24(Vp8x, 1);
  AppendLe24(Vp8x, 0);
  AppendLe32(Anim, 0);
  AppendLe16(Anim, 3);
  for (auto [Frame, Duration, R, B] : {std::tuple{&F1, 0u, 0, 255}, std::tuple{&F2, 50u, 255, 0}}) {
    for (uint32_t V : {0u, 0u, 1u, 0u}) AppendLe24(*Frame, V);
    AppendLe24(*Frame, Duration);
    Frame->push_back(2);
    const TBytes Data = WebPChunk("VP8L", SolidVp8l(Frame == &F1 ? 2 : 1, 1, uint8_t(R), 0, uint8_t(B), 255));
    Frame->insert(Frame->end(), Data.begin(), Data.end());
  }
  // Bytes 0 to 5 hold the frame's offset, and byte 6 is the low byte of its width less one. It has
  // to agree with the one-pixel bitstream made for this frame in the loop.
  F2[6] = 0;  // the second frame covers one pixel
  TBytes Body;
  Append(Body, "WEBP");
  Body = Concat({Body, WebPChunk("VP8X", Vp8x), WebPChunk("ANIM", Anim), WebPChunk("ANMF", F1), WebPChunk("ANMF", F2)});
  TBytes File;
  Append(File, "RIFF");
  // The RIFF size counts from the WEBP tag onwards, so the body must be complete before this
  // header is written.
  AppendLe32(File, uint32_t(Body.size()));
  return Concat({File, Body});
}

TEST(BriselAnimatedLoad, EveryFormatBecomesOneImagePerFrame) {
  struct TRow {
    const char* Why;
    TBytes File;
    std::vector<int32_t> Delays;
  } Rows[] = {{"GIF", GifFile(), {20, 50}}, {"APNG", ApngFile(), {20, 50}}, {"animated WebP", WebPAnimFile(), {20, 50}}};
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Why);
    TRecordingCanvas Canvas;
    TReadOnlyMemoryStream S(R.File.data(), int64_t(R.File.size()));
    const std::shared_ptr<TBriselAnimatedImage> Image = Canvas.LoadAnimatedFromStream(&S);
    ASSERT_NE(Image, nullptr);
    EXPECT_EQ(Image->Width, 2);
    EXPECT_EQ(Image->Height, 1);
    EXPECT_EQ(Image->LoopCount, 3);
    ASSERT_EQ(Image->GetFrameCount(), 2);
    // Each row has its own canvas, so the handles start again at 1.
    EXPECT_EQ(Image->GetFrame(0).Handle, 1u);
    EXPECT_EQ(Image->GetFrame(1).Handle, 2u);
    EXPECT_EQ((std::vector<int32_t>{Image->GetFrame(0).DelayMs, Image->GetFrame(1).DelayMs}), R.Delays);
    // The first byte of each frame is its first pixel's blue.
    EXPECT_EQ(Canvas.Calls, (std::vector<std::string>{"LoadImageFromPixels(2,1,255,8)", "LoadImageFromPixels(2,1,0,8)"}));
  }
}

TEST(BriselAnimatedLoad, ARefusedFrameFreesTheImagesMadeBeforeIt) {
  const TBytes File = GifFile();
  TRefusingCanvas Canvas;
  Canvas.RefuseAt = 2;
  TReadOnlyMemoryStream S(File.data(), int64_t(File.size()));
  EXPECT_EQ(Canvas.LoadAnimatedFromStream(&S), nullptr);
  // The refused second load is recorded but has no handle to free. Comparing the whole list also
  // shows that nothing is freed twice and that no handle 0 is freed.
  EXPECT_EQ(Canvas.Calls,
            (std::vector<std::string>{"LoadImageFromPixels(2,1,255,8)", "LoadImageFromPixels(2,1,0,8)", "FreeImage(1)"}));
}

TEST(BriselAnimatedLoad, OtherStreamsGiveNoAnimation) {
  struct TRow {
    const char* Why;
    TBytes File;
  } Rows[] = {
      {"a plain PNG", Concat({PngSignature(), Ihdr(1, 1, 8, 6), PngChunk("IDAT", Zlib({0, 1, 2, 3, 4})), PngChunk("IEND", {})})},
      {"a damaged GIF", TBytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0}},
      {"text", TBytes{'h', 'e', 'l', 'l', 'o'}},
      {"nothing", TBytes{}},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Why);
    TRecordingCanvas Canvas;
    TReadOnlyMemoryStream S(R.File.data(), int64_t(R.File.size()));
    EXPECT_EQ(Canvas.LoadAnimatedFromStream(&S), nullptr);
    EXPECT_TRUE(Canvas.Calls.empty());
  }
  TRecordingCanvas Canvas;
  EXPECT_EQ(Canvas.LoadAnimatedFromStream(nullptr), nullptr);
}

TEST(BriselAnimatedLoad, AddFrameRaisesShortDelays) {
  TBriselAnimatedImage Image;
  // The handle is the delay plus 100, which keeps it positive for the negative delay: -5 gives 95.
  // The values 19, 20 and 21 sit on both sides of the 20 ms minimum.
  for (int32_t Delay : {-5, 0, 10, 19, 20, 21, 1000}) Image.AddFrame(uint64_t(Delay + 100), Delay);
  std::vector<int32_t> Delays;
  for (int32_t I = 0; I < Image.GetFrameCount(); ++I) Delays.push_back(Image.GetFrame(I).DelayMs);
  EXPECT_EQ(Delays, (std::vector<int32_t>{20, 20, 20, 20, 20, 21, 1000}));
  EXPECT_EQ(Image.GetFrame(0).Handle, 95u);
  Image.ClearFrames();
  EXPECT_EQ(Image.GetFrameCount(), 0);
}

}  // namespace
