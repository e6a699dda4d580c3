// The GIF decoder: the public GIF suite's composited frames, crafted files for delays, loops,
// disposal, transparency, interlace and clipping, the LZW decoder against an encoder and the
// still-image reader, cut-off and malformed files, and the size and frame limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "AnimFixtures.h"
#include "CssSuiteJson.h"
#include "base/Base.Streams.h"
#include "brisel/source/common/Brisel.GifDecode.h"
#include "platform/images/Images.Still.h"
#include "support/SuiteData.h"

namespace {

using namespace AnimFixtures;
namespace fs = std::filesystem;

// Ok and Error are not opposites in the result: the frame limit test expects Ok together with an
// Error text. Take Ok, not an empty Error, as the sign that Anim.Frames can be read.
TDecoded Decode(const TBytes& File) { return DecodeWith(BriselDecodeGif, File); }

// The test palette: 0 red, 1 green, 2 blue, 3 white.
const std::vector<TRgb> Palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};



// The two filler bytes put the signature at position 2, so a sniff that reads from the start of
// the stream fails the first two rows, and one that rewinds to 0 fails the position check. The
// position has to come back on refusal too, even when fewer than six bytes are left to read.
TEST(BriselGif, SniffsBothVersionsAndPutsThePositionBack) {
  struct TRow {
    std::string Head;
    bool Gif;
  } Rows[] = {{"GIF87a....", true}, {"GIF89a", true}, {"GIF88a....", false}, {"GIF89", false}, {"", false}};
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Head);
    TMemoryStream S;
    S.WriteBuffer("xx", 2);
    S.WriteBuffer(R.Head.data(), int64_t(R.Head.size()));
    S.SetPosition(2);
    EXPECT_EQ(BriselIsGifStream(S), R.Gif);
    EXPECT_EQ(S.Position(), 2);
  }
}

// Each case: a file, then every frame as text, the delays, the loop count.
TEST(BriselGif, CraftedFilesCompositeAsExpected) {
  // Frame text has one letter per pixel, row after row: R, G, B and W are the palette colours, K
  // is opaque black, a dot is transparent. Each frame shows the whole canvas, not just the image
  // drawn. Raw LZW bytes are read from the lowest bit up: 0x5C 0x01 gives the 3-bit codes 4, 3, 5,
  // and 0x8C 0x0B gives 4, 1, 6, 5. In the last row 0x3C gives 4, then 7, while the next free code
  // is 6. A broken image after a good one leaves the good frame, so those rows expect one "R".
  ExpectCraftedCases(BriselDecodeGif, {
      {"a single image without extensions: delay 0, played once",
       TGifBuilder(2, 2, Palette).Image(0, 0, 2, 2, {0, 1, 2, 3}, 2).Trailer(), {"RGBW"}, {0}, 1},
      {"a NETSCAPE2.0 loop value 0 loops forever",
       TGifBuilder(1, 1, Palette).Loop(0).Image(0, 0, 1, 1, {0}, 2).Trailer(), {"R"}, {0}, 0},
      {"a NETSCAPE2.0 loop value 3 plays three times",
       TGifBuilder(1, 1, Palette).Loop(3).Image(0, 0, 1, 1, {0}, 2).Trailer(), {"R"}, {0}, 3},
      {"delays are hundredths of a second; an image without a control extension gets 0",
       TGifBuilder(1, 1, Palette).Gce(0, 5).Image(0, 0, 1, 1, {0}, 2).Image(0, 0, 1, 1, {1}, 2).Trailer(),
       {"R", "G"}, {50, 0}, 1},
      {"the canvas starts transparent and a frame covers only its rectangle",
       TGifBuilder(3, 1, Palette).Image(1, 0, 1, 1, {2}, 2).Trailer(), {".B."}, {0}, 1},
      {"the transparent index leaves the canvas as it was",
       TGifBuilder(2, 1, Palette).Image(0, 0, 2, 1, {0, 0}, 2).Gce(1, 0, 3).Image(0, 0, 2, 1, {3, 1}, 2).Trailer(),
       {"RR", "RG"}, {0, 0}, 1},
      {"disposal 2 clears the rectangle to transparent black, whatever the background colour",
       TGifBuilder(2, 1, Palette, 3)
           .Image(0, 0, 2, 1, {0, 0}, 2).Gce(2, 0).Image(1, 0, 1, 1, {1}, 2).Image(0, 0, 1, 1, {2}, 2).Trailer(),
       {"RR", "RG", "B."}, {0, 0, 0}, 1},
      {"disposal 3 on frame 2 makes frame 3 start from the canvas before frame 2",
       TGifBuilder(2, 1, Palette)
           .Image(0, 0, 2, 1, {0, 0}, 2).Gce(3, 0).Image(0, 0, 2, 1, {1, 1}, 2).Image(1, 0, 1, 1, {2}, 2).Trailer(),
       {"RR", "GG", "RB"}, {0, 0, 0}, 1},
      {"transparent pixels keep a cleared or restored canvas as it is, frame after frame",
       // Frame 2 is cleared after it shows; frame 3 is drawn over the cleared canvas and then
       // undone; frame 4 starts from the cleared canvas again.
       TGifBuilder(2, 1, Palette)
           .Image(0, 0, 2, 1, {0, 0}, 2)
           .Gce(2, 0, 1).Image(0, 0, 2, 1, {1, 2}, 2)
           .Gce(3, 0, 3).Image(0, 0, 2, 1, {3, 0}, 2)
           .Gce(1, 0, 0).Image(0, 0, 2, 1, {0, 1}, 2).Trailer(),
       {"RR", "RB", ".R", ".G"}, {0, 0, 0, 0}, 1},
      {"disposal 1 keeps the frame",
       TGifBuilder(2, 1, Palette).Gce(1, 0).Image(0, 0, 1, 1, {0}, 2).Image(1, 0, 1, 1, {1}, 2).Trailer(),
       {"R.", "RG"}, {0, 0}, 1},
      {"a frame partly outside the screen is clipped",
       TGifBuilder(2, 2, Palette).Image(1, 1, 2, 2, {0, 1, 2, 3}, 2).Trailer(), {"...R"}, {0}, 1},
      {"a frame entirely outside the screen draws nothing and still is a frame",
       TGifBuilder(2, 1, Palette).Image(0, 0, 2, 1, {0, 0}, 2).Image(5, 5, 1, 1, {1}, 2).Trailer(),
       {"RR", "RR"}, {0, 0}, 1},
      {"an image of width 0 is skipped and takes the pending control extension with it",
       TGifBuilder(1, 1, Palette).Gce(0, 7).Image(0, 0, 0, 1, {}, 2).Image(0, 0, 1, 1, {1}, 2).Trailer(),
       {"G"}, {0}, 1},
      {"a local palette replaces the global one for its image",
       TGifBuilder(2, 1, Palette).Image(0, 0, 1, 1, {0}, 2, false, {{0, 0, 0}, {255, 255, 255}}).Image(1, 0, 1, 1, {0}, 2).Trailer(),
       {"K.", "KR"}, {0, 0}, 1},
      {"an index beyond the given palette entries draws opaque black",
       TGifBuilder(1, 1, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}).Image(0, 0, 1, 1, {3}, 2).Trailer(), {"K"}, {0}, 1},
      {"a control extension with block size 5 is skipped: no delay, no transparency",
       TGifBuilder(1, 1, Palette).Raw({0x21, 0xF9, 5, 1, 9, 0, 0, 0, 0}).Image(0, 0, 1, 1, {0}, 2).Trailer(),
       {"R"}, {0}, 1},
      {"comment and unknown application extensions are skipped",
       TGifBuilder(1, 1, Palette)
           .Raw({0x21, 0xFE, 3, 'a', 'b', 'c', 0, 0x21, 0xFF, 11, 'X', 'M', 'P', ' ', 'D', 'a', 't', 'a', 'X', 'M', 'P',
                 2, 1, 2, 0})
           .Image(0, 0, 1, 1, {1}, 2).Trailer(),
       {"G"}, {0}, 1},
      {"an image that ends early with an end code keeps the rest at index 0",
       // Codes (3 bits): clear 4, literal 3, end 5.
       TGifBuilder(3, 1, Palette).Raw({0x2C, 0, 0, 0, 0, 3, 0, 1, 0, 0, 2}).SubBlocks({0x5C, 0x01}).Trailer(),
       {"WRR"}, {0}, 1},
      {"an image that ends early after a longer one reads index 0, not the longer one's indices",
       TGifBuilder(3, 1, Palette)
           .Image(0, 0, 3, 1, {3, 3, 3}, 2)
           .Raw({0x2C, 0, 0, 0, 0, 3, 0, 1, 0, 0, 2}).SubBlocks({0x5C, 0x01}).Trailer(),
       {"WWW", "WRR"}, {0, 0}, 1},
      {"a code equal to the next free code repeats the previous string and its first byte",
       // Codes (3 bits): clear 4, literal 1, 6 = "1 1", end 5.
       TGifBuilder(3, 1, Palette).Raw({0x2C, 0, 0, 0, 0, 3, 0, 1, 0, 0, 2}).SubBlocks({0x8C, 0x0B}).Trailer(),
       {"GGG"}, {0}, 1},
      {"a minimum code size of 1 ends decoding at that image",
       TGifBuilder(1, 1, Palette).Image(0, 0, 1, 1, {0}, 2).Raw({0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1}).SubBlocks({0x01}).Trailer(),
       {"R"}, {0}, 1},
      {"a minimum code size of 9 ends decoding at that image",
       TGifBuilder(1, 1, Palette).Image(0, 0, 1, 1, {0}, 2).Raw({0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 9}).SubBlocks({0x01}).Trailer(),
       {"R"}, {0}, 1},
      {"a code beyond the table ends decoding at that image",
       TGifBuilder(1, 1, Palette).Image(0, 0, 1, 1, {0}, 2).Raw({0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2}).SubBlocks({0x3C}).Trailer(),
       {"R"}, {0}, 1},
  });
}

TEST(BriselGif, InterlacedRowsLandInPassOrder) {
  // Ten rows of one pixel, row r with index r % 4: stored rows 0..9 go to 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
  std::vector<uint8_t> Rows;
  for (int R = 0; R < 10; ++R) Rows.push_back(uint8_t(R % 4));
  // The builder takes the rows in display order and stores them interlaced, here as indices 0, 0,
  // 0, 2, 2, 1, 3, 1, 3, 1. A decoder that ignored the flag would show RRRBBGWGWG. Ten rows are
  // enough to reach all four passes.
  const TDecoded D = Decode(TGifBuilder(1, 10, Palette).Image(0, 0, 1, 10, Rows, 2, true).Trailer());
  ASSERT_TRUE(D.Ok) << D.Error;
  EXPECT_EQ(FrameText(D.Anim.Frames[0].Pixels), "RGBWRGBWRG");
}

// Each picture is checked against the indices it was built from and against what the still reader
// makes of the same file. The generator has a constant seed, so the noise is the same on every run
// and a reported pixel can be found again.
TEST(BriselGif, LzwAgreesWithTheEncoderAndTheStillReader) {
  // Noise fills the code table several times over (clear codes at 4096 entries, 12-bit codes);
  // runs exercise long strings.
  std::mt19937 Rng(7);
  struct TRow {
    const char* Why;
    int MinCodeSize;
    bool Noise;
  } Rows[] = {{"8-bit noise", 8, true}, {"2-bit noise", 2, true}, {"8-bit runs", 8, false}, {"3-bit runs", 3, false}};
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Why);
    // The palette has one entry for each literal code. With 8 bits that is 256 colours, clear code
    // 256, end code 257 and first free code 258; with 2 bits it is 4 colours and the codes 4, 5
    // and 6.
    const int W = 150, H = 120, Colours = 1 << R.MinCodeSize;
    std::vector<TRgb> Pal;
    for (int I = 0; I < Colours; ++I) Pal.push_back({uint8_t(I), uint8_t(255 - I), uint8_t(I * 7)});
    std::vector<uint8_t> Indices(size_t(W) * H);
    // Runs are 37 pixels long and ignore the row width of 150: the fifth run covers indices 148 to
    // 184, so it continues for 35 pixels in the second row and strings have to carry across row
    // ends.
    for (size_t I = 0; I < Indices.size(); ++I)
      Indices[I] = uint8_t(R.Noise ? Rng() % unsigned(Colours) : (I / 37) % unsigned(Colours));
    const TBytes File = TGifBuilder(W, H, Pal).Image(0, 0, W, H, Indices, R.MinCodeSize).Trailer();
    const TDecoded D = Decode(File);
    ASSERT_TRUE(D.Ok) << D.Error;
    ASSERT_EQ(D.Anim.Frames.size(), 1u);
    const std::vector<uint8_t>& Got = D.Anim.Frames[0].Pixels;
    // Keeps only the index of the first wrong pixel, -1 for none, so a bad decode of 18000 pixels
    // reports one number instead of thousands of failures.
    long Wrong = -1;
    for (size_t I = 0; I < Indices.size() && Wrong < 0; ++I) {
      const TRgb C = Pal[Indices[I]];
      // Decoded pixels are four bytes in the order blue, green, red, alpha. No transparent index
      // is set in these files, so alpha has to be 255.
      if (Got[I * 4] != C.B || Got[I * 4 + 1] != C.G || Got[I * 4 + 2] != C.R || Got[I * 4 + 3] != 255) Wrong = long(I);
    }
    EXPECT_EQ(Wrong, -1);
    TStillImage Still;
    std::string Error;
    ASSERT_TRUE(DecodeStillImage(File, Still, Error)) << Error;
    EXPECT_EQ(FirstDifference(Still.Pixels, Got), -1);
  }
}

TEST(BriselGif, CutOffFilesKeepTheFramesBeforeTheCut) {
  // The three images depend on different state: the first has transparent index 0 and is cleared
  // after 30 ms, the second is interlaced and undone after 40 ms, the third has no control
  // extension and so no delay. A kept frame is therefore sensitive to the disposal and delay taken
  // from the blocks before it.
  const TBytes Full = TGifBuilder(4, 3, Palette)
                          .Loop(2)
                          .Gce(2, 3, 0)
                          .Image(0, 0, 4, 3, {0, 1, 2, 3, 3, 2, 1, 0, 0, 0, 1, 1}, 2)
                          .Gce(3, 4)
                          .Image(1, 1, 2, 2, {2, 2, 3, 3}, 2, true)
                          .Image(0, 0, 2, 1, {1, 3}, 2)
                          .Trailer();
  ExpectCutsKeepTheFramesBefore(BriselDecodeGif, Full);
}

TEST(BriselGif, MalformedHeadersFailWithAClearError) {
  // None of these files yields a frame before its error, so decoding fails as a whole, unlike a
  // broken image behind a good one. Flags 0x81 announce a palette of 4 entries, 12 bytes, of which
  // 3 follow. In the last row 0x0C holds the 3-bit codes 4 and 1 and two spare bits, so one pixel
  // is drawn and the second has no code. Image numbers in the messages count from 1.
  ExpectMalformedCases(BriselDecodeGif, {
      {"not a GIF", {'G', 'I', 'F', '8', '8', 'a', 0, 0}, "invalid GIF: signature is not GIF87a or GIF89a"},
      {"five bytes", {'G', 'I', 'F', '8', '9'}, "invalid GIF: file shorter than its signature"},
      {"screen descriptor cut short", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1}, "invalid GIF: logical screen descriptor cut short"},
      {"global palette cut short", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x81, 0, 0, 1, 2, 3}, "invalid GIF: global palette cut short"},
      {"screen of width 0", TGifBuilder(0, 5, Palette).Image(0, 0, 1, 1, {0}, 2).Trailer(),
       "invalid GIF: screen of 0 x 5 pixels is empty or exceeds the limit"},
      {"screen above 8192 x 8192 pixels", TGifBuilder(8193, 8192, Palette).Image(0, 0, 1, 1, {0}, 2).Trailer(),
       "invalid GIF: screen of 8193 x 8192 pixels is empty or exceeds the limit"},
      {"no image", TGifBuilder(1, 1, Palette).Loop(0).Trailer(), "invalid GIF: no image"},
      {"first image claims 65535 x 65535 pixels", TGifBuilder(1, 1, Palette).Raw({0x2C, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0}).Trailer(),
       "invalid GIF: image 1 of 65535 x 65535 pixels exceeds the limit"},
      {"first image without a palette", TGifBuilder(1, 1).Image(0, 0, 1, 1, {0}, 2).Trailer(), "invalid GIF: image 1 has no palette"},
      {"LZW data run out", TGifBuilder(2, 1, Palette).Raw({0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0, 2}).SubBlocks({0x0C}).Trailer(),
       "invalid GIF: image 1: LZW data ends after 1 of 2 pixels"},
  });
}

// Reaching the limit is not a failure: the result stays Ok, the first 4096 frames are kept, and
// Error names image 4097, the first one refused, counted from 1.
TEST(BriselGif, FrameCountLimitKeepsTheFirst4096Frames) {
  TGifBuilder B(1, 1, Palette);
  for (int I = 0; I < 4100; ++I) B.Gce(0, I % 7).Image(0, 0, 1, 1, {uint8_t(I % 4)}, 2);
  const TDecoded D = Decode(B.Trailer());
  ASSERT_TRUE(D.Ok);
  ASSERT_EQ(D.Anim.Frames.size(), 4096u);
  EXPECT_EQ(D.Error, "invalid GIF: image 4097: the animation's frame limits are reached");
  // Index 4095 is 7 * 585, so the expected delay works out to 0 ms; 4095 % 4 = 3 makes the frame
  // white.
  EXPECT_EQ(D.Anim.Frames[4095].DelayMs, (4095 % 7) * 10);
  EXPECT_EQ(FrameText(D.Anim.Frames[4095].Pixels), "W");
}

// Every GIF of the public suite composites to its expected frames.
TEST(BriselGif, GifSuiteFramesEqualTheirExpectedFrames) {
  const fs::path Root = TestdataFolder() / "gif-test-suite" / "gifs";
  if (!fs::is_directory(Root)) HW_MISSING_SUITE("GIF suite not found at " << Root);
  std::vector<fs::path> Files;
  for (const auto& Entry : fs::directory_iterator(Root))
    if (Entry.path().extension() == ".gif") Files.push_back(Entry.path());
  std::sort(Files.begin(), Files.end());
  int FramesTotal = 0, FramesSame = 0, FilesSame = 0;
  for (const fs::path& Path : Files) {
    const std::string Stem = Path.stem().string();
    SCOPED_TRACE(Stem);
    const TDecoded D = Decode(ReadFile(Path));
    // An ASSERT in this loop leaves the whole test: later files are not decoded and the totals are
    // not printed. Differing pixels and frame counts use EXPECT, so the run goes on after them.
    ASSERT_TRUE(D.Ok) << D.Error;
    // Expected frames are <name>-N.png, or <name>.png for a still image.
    std::vector<fs::path> Want;
    // Stops at the first number without a file, so a gap cuts the expected frames short: with 0, 1
    // and 3 present, only two are compared.
    for (int N = 0; fs::exists(Root / "frames" / (Stem + "-" + std::to_string(N) + ".png")); ++N)
      Want.push_back(Root / "frames" / (Stem + "-" + std::to_string(N) + ".png"));
    // A GIF with neither form of expected picture still gets this path, so reading it fails below
    // instead of the file passing with nothing compared.
    if (Want.empty()) Want.push_back(Root / "frames" / (Stem + ".png"));
    EXPECT_EQ(D.Anim.Frames.size(), Want.size());
    int Same = 0;
    for (size_t F = 0; F < std::min(Want.size(), D.Anim.Frames.size()); ++F) {
      TStillImage Expected;
      std::string Error;
      ASSERT_TRUE(DecodeStillImageFile(Want[F].string(), Expected, Error)) << Error;
      // Sizes are compared before pixels because equal buffers do not prove equal shape: 4 x 2 and
      // 2 x 4 pictures have the same number of bytes.
      ASSERT_EQ(Expected.Width, D.Anim.Width);
      ASSERT_EQ(Expected.Height, D.Anim.Height);
      const long Diff = FirstDifference(D.Anim.Frames[F].Pixels, Expected.Pixels);
      EXPECT_EQ(Diff, -1) << "frame " << F;
      Same += Diff == -1;
    }
    std::printf("%s: %d of %zu frames equal\n", Stem.c_str(), Same, Want.size());
    FramesTotal += int(Want.size());
    FramesSame += Same;
    // The frame counts must agree as well: a GIF that decodes to 5 frames with 4 expected could
    // match all 4 and still be wrong.
    FilesSame += Same == int(Want.size()) && D.Anim.Frames.size() == Want.size();
  }
  std::printf("GIF suite: %d of %zu files and %d of %d frames equal\n", FilesSame, Files.size(), FramesSame,
              FramesTotal);
  // With no GIF in the folder the loop checks nothing; this keeps such a run from passing.
  EXPECT_GT(Files.size(), 0u);
}

}  // namespace
