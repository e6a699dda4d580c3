// The animated WebP decoder: crafted containers for placement, blending, disposal, loop count and
// the container's checks; files made by img2webp from known frames and by gif2webp from a GIF,
// compared with those frames and with the GIF decoder; cut-off files and the size limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "AnimFixtures.h"
#include "Vp8lWriter.h"
#include "base/Base.Streams.h"
#include "brisel/source/common/Brisel.GifDecode.h"
#include "brisel/source/common/Brisel.WebPAnim.h"
#include "platform/images/Images.Still.h"
#include "support/ChildRun.h"
#include "support/TempHome.h"
#include "support/SuiteData.h"

namespace {

using namespace AnimFixtures;

TDecoded Decode(const TBytes& File) { return DecodeWith(BriselDecodeWebPAnim, File); }

// Length must not exceed the file's size, since the end iterator is computed without a check.
TBytes Prefix(const TBytes& File, size_t Length) { return TBytes(File.begin(), File.begin() + long(Length)); }

// Builds one RIFF chunk: four letters, a little-endian size, the payload and a zero byte if the
// payload is odd. The size does not count that padding: a payload of 3 bytes stores 3 and takes 12
// bytes in all. SizeField replaces the stored size to build broken files, while -1 keeps the true
// one; being 64 bits wide, it can hold 0x80000002 as a positive number.
TBytes Chunk(const char* Type, const TBytes& Payload, int64_t SizeField = -1) {
  TBytes C;
  Append(C, std::string_view(Type, 4));
  AppendLe32(C, uint32_t(SizeField >= 0 ? SizeField : int64_t(Payload.size())));
  C.insert(C.end(), Payload.begin(), Payload.end());
  if (Payload.size() % 2) C.push_back(0);
  return C;
}

// The RIFF size covers "WEBP" and the chunks but not the 8 bytes before them, so the body is put
// together first. With a lone VP8X chunk of 18 bytes the size is 22 and the file has 30 bytes.
TBytes WebP(std::initializer_list<TBytes> Chunks) {
  TBytes Body;
  Append(Body, "WEBP");
  for (const TBytes& C : Chunks) Body.insert(Body.end(), C.begin(), C.end());
  TBytes File;
  Append(File, "RIFF");
  AppendLe32(File, uint32_t(Body.size()));
  return Concat({File, Body});
}

// The payload is 10 bytes: a flags word and two 24-bit sizes, each stored less one. A side of 1 <<
// 24 is therefore the largest that fits, and a side of 0 would wrap.
TBytes Vp8x(uint32_t Flags, uint32_t W, uint32_t H) {
  TBytes P;
  AppendLe32(P, Flags);
  AppendLe24(P, W - 1);
  AppendLe24(P, H - 1);
  return Chunk("VP8X", P);
}

constexpr uint32_t AnimFlag = 2, AlphaFlag = 0x10, IccFlag = 0x20;

// A loop count of 0 means that the animation repeats forever.
TBytes Anim(uint16_t Loops) {
  TBytes P;
  AppendLe32(P, 0xFF00FF00);  // an opaque background colour, never used
  AppendLe16(P, Loops);
  return Chunk("ANIM", P);
}

// X and Y are the pixel offsets (stored halved). Bit 1 of Flags: do not blend; bit 0: dispose.
TBytes Anmf(uint32_t X, uint32_t Y, uint32_t W, uint32_t H, uint32_t Duration, uint8_t Flags, const TBytes& Data) {
  // These fields make a header of 16 bytes, five 24-bit numbers and the flags. Data follows it and
  // has to be a complete chunk of its own, as Solid returns.
  TBytes P;
  // Halving loses an odd offset's last bit, so callers pass even positions: 10 is stored as 5,
  // while 11 would come back as 10.
  AppendLe24(P, X / 2);
  AppendLe24(P, Y / 2);
  AppendLe24(P, W - 1);
  AppendLe24(P, H - 1);
  AppendLe24(P, Duration);
  P.push_back(Flags);
  return Chunk("ANMF", Concat({P, Data}));
}

// Lossless frame data of one colour.
TBytes Solid(uint32_t W, uint32_t H, uint8_t R, uint8_t G, uint8_t B, uint8_t A) {
  return Chunk("VP8L", SolidVp8l(W, H, R, G, B, A));
}
// The digit in a name is the frame's width in pixels. The frames are all one pixel high, and the
// ANMF header around them must state the same size unless a mismatch is the point of the case.
const TBytes Red1 = Solid(1, 1, 255, 0, 0, 255), Green1 = Solid(1, 1, 0, 255, 0, 255);
const TBytes Blue2 = Solid(2, 1, 0, 0, 255, 255), Clear1 = Solid(1, 1, 0, 0, 0, 0), Half1 = Solid(1, 1, 255, 0, 0, 128);

// In the 23-byte row the flag itself is still present at byte 20, the first payload byte of VP8X;
// the file is refused because the flags word, bytes 20 to 23, is not complete.
TEST(BriselWebPAnim, SniffsTheAnimationFlagOfAFirstVP8X) {
  struct TRow {
    const char* Why;
    TBytes File;
    bool Animated;
  } Rows[] = {
      {"animated", WebP({Vp8x(AnimFlag, 1, 1), Anim(0)}), true},
      {"VP8X without the flag", WebP({Vp8x(AlphaFlag, 1, 1), Anim(0)}), false},
      {"still lossless", WebP({Red1, Red1, Red1}), false},
      {"not RIFF", Concat({TBytes{'R', 'I', 'F', 'X'}, TBytes(20, 0)}), false},
      {"23 bytes", Prefix(WebP({Vp8x(AnimFlag, 1, 1)}), 23), false},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Why);
    TReadOnlyMemoryStream S(R.File.data(), int64_t(R.File.size()));
    EXPECT_EQ(BriselIsWebPAnimStream(S), R.Animated);
    // The sniffer must put the stream back to the start, so that a decoder can read the same
    // stream next.
    EXPECT_EQ(S.Position(), 0);
  }
}

TEST(BriselWebPAnim, CraftedFilesCompositeAsExpected) {
  const TBytes Head = Vp8x(AnimFlag | AlphaFlag, 2, 1);
  // Each case lists the canvas after every frame, one character per pixel with a dot for a
  // transparent one, then the delays and the loop count. In the dispose case the first frame shows
  // BB, its rectangle is then cleared, and red on the left gives "R." rather than "RB". The cases
  // that end early still count as decoded: a bad frame costs itself and what follows it, not the
  // frames already finished.
  ExpectCraftedCases(BriselDecodeWebPAnim, {
      {"without ANIM the animation loops forever; durations are milliseconds",
       WebP({Vp8x(AnimFlag, 3, 1), Anmf(0, 0, 1, 1, 70, 0, Red1), Anmf(2, 0, 1, 1, 0, 0, Green1)}), {"R..", "R.G"},
       {70, 0}, 0},
      {"ANIM gives the loop count; its background colour is never used",
       WebP({Head, Anim(2), Anmf(0, 0, 2, 1, 5, 0, Blue2)}), {"BB"}, {5}, 2},
      {"a stored X of 5 places the frame at x = 10",
       WebP({Vp8x(AnimFlag, 12, 1), Anmf(10, 0, 1, 1, 1, 0, Red1)}), {"..........R."}, {1}, 0},
      {"the do-not-blend bit replaces pixels, transparent ones too",
       WebP({Head, Anmf(0, 0, 2, 1, 1, 0, Blue2), Anmf(0, 0, 1, 1, 1, 2, Clear1)}), {"BB", ".B"}, {1, 1}, 0},
      {"blending leaves pixels under transparent ones",
       WebP({Head, Anmf(0, 0, 2, 1, 1, 0, Blue2), Anmf(0, 0, 1, 1, 1, 0, Clear1)}), {"BB", "BB"}, {1, 1}, 0},
      {"a half-transparent frame blends over the canvas",
       WebP({Head, Anmf(0, 0, 2, 1, 1, 0, Blue2), Anmf(0, 0, 1, 1, 1, 0, Half1)}), {"BB", "mB"}, {1, 1}, 0},
      {"the dispose bit clears the frame's rectangle for the next frame",
       WebP({Head, Anmf(0, 0, 2, 1, 1, 1, Blue2), Anmf(0, 0, 1, 1, 1, 0, Red1)}), {"BB", "R."}, {1, 1}, 0},
      {"colour profile and metadata chunks are skipped",
       WebP({Vp8x(AnimFlag | IccFlag, 2, 1), Chunk("ICCP", TBytes(33, 7)), Anim(1), Anmf(0, 0, 1, 1, 1, 0, Green1),
             Chunk("EXIF", {1, 2, 3})}),
       {"G."}, {1}, 1},
      {"a frame whose data decode to another size ends the animation there",
       WebP({Head, Anmf(0, 0, 1, 1, 1, 0, Red1), Anmf(0, 0, 2, 1, 1, 0, Red1), Anmf(0, 0, 1, 1, 1, 0, Green1)}),
       {"R."}, {1}, 0},
      {"a frame outside the canvas ends the animation there",
       WebP({Head, Anmf(0, 0, 1, 1, 1, 0, Red1), Anmf(2, 0, 1, 1, 1, 0, Red1)}), {"R."}, {1}, 0},
      {"undecodable frame data end the animation there",
       WebP({Head, Anmf(0, 0, 1, 1, 1, 0, Red1), Anmf(0, 0, 1, 1, 1, 0, Chunk("VP8L", {0x2F, 1}))}), {"R."}, {1}, 0},
      {"a chunk running past the end of the file ends the animation there",
       WebP({Head, Anmf(0, 0, 1, 1, 1, 0, Red1), Chunk("ANMF", {1, 2}, 1000)}), {"R."}, {1}, 0},
      {"a size with its top bit set ends the animation there",
       WebP({Head, Anmf(0, 0, 1, 1, 1, 0, Red1), Chunk("ANMF", {1, 2}, 0x80000002)}), {"R."}, {1}, 0},
  });
}

TEST(BriselWebPAnim, MalformedFilesFailWithAClearError) {
  // When no frame could be read, the reason that stopped the decoder follows in brackets. The
  // largest canvas has 2^48 pixels, a product that would wrap to 0 in 32 bits, so it checks the
  // width of the size arithmetic; 8193 x 8192 is one column more than a square of 8192. The 16
  // bytes of the last case are just the ANMF header with no frame data behind it.
  ExpectMalformedCases(BriselDecodeWebPAnim, {
      {"20 bytes", Prefix(WebP({Vp8x(AnimFlag, 1, 1)}), 20), "invalid WebP: file of 20 bytes"},
      {"not RIFF WEBP", Concat({TBytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, TBytes(20, 0)}),
       "invalid WebP: no RIFF WEBP header"},
      {"a still image", WebP({Red1, Red1}), "invalid WebP: no VP8X chunk"},
      {"ANMF before VP8X", WebP({Anmf(0, 0, 1, 1, 1, 0, Red1), Vp8x(AnimFlag, 1, 1)}),
       "invalid WebP: no VP8X chunk (ANMF chunk before VP8X)"},
      {"a still VP8X with ANMF", WebP({Vp8x(AlphaFlag, 1, 1), Anmf(0, 0, 1, 1, 1, 0, Red1)}),
       "invalid WebP: ANMF chunk in a file whose VP8X does not announce animation"},
      {"no frame", WebP({Vp8x(AnimFlag, 1, 1), Anim(0)}), "invalid WebP: no frame"},
      {"canvas of 2^24 x 2^24 pixels", WebP({Vp8x(AnimFlag, 1 << 24, 1 << 24), Anmf(0, 0, 1, 1, 1, 0, Red1)}),
       "invalid WebP: no frame (canvas of 16777216 x 16777216 pixels exceeds the limit)"},
      {"canvas of 8193 x 8192 pixels", WebP({Vp8x(AnimFlag, 8193, 8192), Anmf(0, 0, 1, 1, 1, 0, Red1)}),
       "invalid WebP: no frame (canvas of 8193 x 8192 pixels exceeds the limit)"},
      {"short ANMF", WebP({Vp8x(AnimFlag, 1, 1), Chunk("ANMF", TBytes(16, 0))}),
       "invalid WebP: no frame (ANMF chunk of 16 bytes is too short)"},
  });
}

TEST(BriselWebPAnim, CutOffFilesKeepTheFramesBeforeTheCut) {
  // The three frames differ in size, place, delay and flags (0, 1 and 2), so the cuts run through
  // a blended, a disposed and a replacing frame.
  ExpectCutsKeepTheFramesBefore(
      BriselDecodeWebPAnim,
      WebP({Vp8x(AnimFlag | AlphaFlag, 4, 2), Anim(3), Anmf(0, 0, 4, 2, 40, 0, Solid(4, 2, 9, 8, 7, 255)),
            Anmf(2, 0, 2, 2, 50, 1, Solid(2, 2, 200, 0, 0, 100)), Anmf(0, 0, 1, 1, 60, 2, Clear1)}));
}

TEST(BriselWebPAnim, FrameCountLimitKeepsTheFirst4096Frames) {
  // The RIFF size is written here, before the frames are appended, and covers the VP8X chunk
  // alone. The test expects the decoder to read on through the appended frames.
  TBytes File = WebP({Vp8x(AnimFlag, 1, 1)});
  const TBytes Frame = Anmf(0, 0, 1, 1, 1, 0, Red1);
  // 4097 is one frame more than may be kept, the smallest count that reaches the limit.
  for (int I = 0; I < 4097; ++I) File.insert(File.end(), Frame.begin(), Frame.end());
  const TDecoded D = Decode(File);
  // Success and an error text come together here: the frames up to the limit are delivered, and
  // the text says why the rest are missing.
  ASSERT_TRUE(D.Ok) << D.Error;
  EXPECT_EQ(D.Anim.Frames.size(), 4096u);
  EXPECT_EQ(D.Error, "invalid WebP: the animation's frame limits are reached");
}

TEST(BriselWebPAnim, Img2webpFilesCompositeToTheirFrames) {
  if (!ProgramOnPath("img2webp")) HW_MISSING_SUITE("img2webp not installed");
  TTempHome Temp;
  const int W = 24, H = 16;
  const std::vector<TRgbaImage> Frames = KnownFrames(W, H);
  std::vector<std::string> Args = {"img2webp", "-loop", "4", "-lossless"};
  const std::vector<std::string> Names = WriteFramePngs(Frames, Temp.Root());
  // The delays rise by 10 ms per frame (30, 40, 50 and so on), so frames that are swapped or
  // merged show up in the timing as well as in the pixels.
  for (size_t F = 0; F < Frames.size(); ++F) Args.insert(Args.end(), {"-d", std::to_string(30 + 10 * F), Names[F]});
  Args.insert(Args.end(), {"-o", Temp.Path("out.webp")});
  ASSERT_EQ(RunChild(Args), 0);
  const TDecoded D = Decode(ReadFile(Temp.Path("out.webp")));
  ASSERT_TRUE(D.Ok) << D.Error;
  // Ok alone would also hold for an animation that stopped early, so the error text has to be
  // empty too.
  EXPECT_TRUE(D.Error.empty()) << D.Error;
  EXPECT_EQ(D.Anim.Width, W);
  EXPECT_EQ(D.Anim.Height, H);
  EXPECT_EQ(D.Anim.LoopCount, 4);
  // Must hold before the loop, which indexes both lists with the same F.
  ASSERT_EQ(D.Anim.Frames.size(), Frames.size());
  for (size_t F = 0; F < Frames.size(); ++F) {
    EXPECT_EQ(D.Anim.Frames[F].DelayMs, int(30 + 10 * F)) << "frame " << F;
    // -1 means that no byte differs. The known frames are converted first because the decoder
    // delivers premultiplied BGRA.
    EXPECT_EQ(FirstDifference(D.Anim.Frames[F].Pixels, PremultipliedBgra(Frames[F])), -1) << "frame " << F;
  }
}

// Lossy frames (VP8 with an ALPH plane) come back close to the known frames: alpha exact (the
// plane is stored losslessly), colours within the encoder's loss on average (single pixels at
// hard colour edges lose much more to chroma subsampling), the same order and timing.
TEST(BriselWebPAnim, LossyImg2webpFilesStayCloseToTheirFrames) {
  if (!ProgramOnPath("img2webp")) HW_MISSING_SUITE("img2webp not installed");
  TTempHome Temp;
  const int W = 24, H = 16;
  const std::vector<TRgbaImage> Frames = KnownFrames(W, H);
  // No -d is passed, so the frames get the tool's default duration, the 100 ms checked at the end
  // of the loop.
  std::vector<std::string> Args = {"img2webp", "-lossy", "-q", "95"};
  for (const std::string& Name : WriteFramePngs(Frames, Temp.Root())) Args.push_back(Name);
  Args.insert(Args.end(), {"-o", Temp.Path("out.webp")});
  ASSERT_EQ(RunChild(Args), 0);
  const TDecoded D = Decode(ReadFile(Temp.Path("out.webp")));
  ASSERT_TRUE(D.Ok) << D.Error;
  ASSERT_EQ(D.Anim.Frames.size(), Frames.size());
  for (size_t F = 0; F < Frames.size(); ++F) {
    const std::vector<uint8_t> Want = PremultipliedBgra(Frames[F]);
    const std::vector<uint8_t>& Got = D.Anim.Frames[F].Pixels;
    ASSERT_EQ(Got.size(), Want.size());
    long Sum = 0, WorstAlpha = 0;
    for (size_t I = 0; I < Got.size(); ++I) {
      const long Diff = std::abs(long(Got[I]) - long(Want[I]));
      Sum += Diff;
      // Every fourth byte, at offset 3 of a BGRA pixel, is alpha.
      if (I % 4 == 3) WorstAlpha = std::max(WorstAlpha, Diff);
    }
    // The mean runs over all four channels. As alpha must match exactly and adds nothing to the
    // sum, 6.0 here allows an average of 8 over the three colour channels.
    EXPECT_LT(double(Sum) / double(Got.size()), 6.0) << "frame " << F;
    EXPECT_EQ(WorstAlpha, 0) << "frame " << F << ": the alpha plane is lossless";
    EXPECT_EQ(D.Anim.Frames[F].DelayMs, 100) << "frame " << F;
  }
}

// gif2webp turns a GIF with transparency and every disposal into an animated WebP whose frames
// equal the GIF decoder's.
TEST(BriselWebPAnim, Gif2webpFilesEqualTheGifDecodersFrames) {
  if (!ProgramOnPath("gif2webp")) HW_MISSING_SUITE("gif2webp not installed");
  TTempHome Temp;
  const std::vector<TRgb> Pal = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {20, 40, 60}};
  const int W = 20, H = 12;
  // Fills a block with palette indexes in runs of three, B first and then A. The runs continue
  // across row ends: in a block 20 pixels wide the first row changes index at column 3, the second
  // at column 1, so a shifted row is noticed.
  auto Block = [&](int BW, int BH, uint8_t A, uint8_t B) {
    std::vector<uint8_t> I(size_t(BW) * BH);
    for (size_t K = 0; K < I.size(); ++K) I[K] = (K / 3) % 2 ? A : B;
    return I;
  };
  // The first argument of Gce is the disposal, taking the values 1, 2, 3 and 0. A disposal shows
  // only in the frame after it, so the small last image is needed to make the effect of disposal 3
  // visible. Index 4 is the transparent one, which lets the first two images leave holes.
  const TBytes Gif = TGifBuilder(W, H, Pal)
                         .Loop(0)
                         .Gce(1, 10, 4)
                         .Image(0, 0, W, H, Block(W, H, 0, 4), 3)
                         .Gce(2, 20, 4)
                         .Image(4, 2, 8, 6, Block(8, 6, 1, 4), 3)
                         .Gce(3, 30, 4)
                         .Image(10, 5, 10, 7, Block(10, 7, 2, 3), 3, true)
                         .Gce(0, 40)
                         .Image(1, 1, 3, 3, Block(3, 3, 3, 1), 3)
                         .Trailer();
  WriteFile(Temp.Path("in.gif"), Gif);
  ASSERT_EQ(RunChild({"gif2webp", "-quiet", Temp.Path("in.gif"), "-o", Temp.Path("out.webp")}), 0);
  // The expected frames come from the project's own GIF decoder, so this test shows that the two
  // decoders agree. A fault in both would go unnoticed here.
  const TDecoded Want = DecodeWith(BriselDecodeGif, Gif);
  ASSERT_TRUE(Want.Ok) << Want.Error;
  const TDecoded D = Decode(ReadFile(Temp.Path("out.webp")));
  ASSERT_TRUE(D.Ok) << D.Error;
  EXPECT_EQ(D.Anim.LoopCount, 0);
  ASSERT_EQ(D.Anim.Frames.size(), Want.Anim.Frames.size());
  for (size_t F = 0; F < D.Anim.Frames.size(); ++F) {
    EXPECT_EQ(D.Anim.Frames[F].DelayMs, Want.Anim.Frames[F].DelayMs) << "frame " << F;
    EXPECT_EQ(FirstDifference(D.Anim.Frames[F].Pixels, Want.Anim.Frames[F].Pixels), -1) << "frame " << F;
  }
}

}  // namespace
