// The APNG decoder: crafted files for the default image, frame order, delays, dispose and blend
// operations, pixel formats and tRNS; files made by apngasm from known frames; PngSuite read as
// one-frame animations; cut-off and malformed files and the size limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "AnimFixtures.h"
#include "CssSuiteJson.h"
#include "base/Base.Streams.h"
#include "brisel/source/common/Brisel.ApngDecode.h"
#include "platform/images/Images.Still.h"
#include "support/ChildRun.h"
#include "support/TempHome.h"
#include "support/SuiteData.h"

namespace {

using namespace AnimFixtures;
namespace fs = std::filesystem;

// Ties the shared fixture helper to the APNG decoder, so that the tests below can look at the
// result, its frames and its error text together.
TDecoded Decode(const TBytes& File) { return DecodeWith(BriselDecodeApng, File); }

// RGBA 8-bit image data, compressed, for W × H pixels of one colour per row given as text:
// R, G, B, W opaque, . transparent, h half-transparent red.
TBytes Rgba(int W, const std::string& Pixels) {
  TBytes Raw;
  for (char C : Pixels) {
    switch (C) {
      case 'R': Raw.insert(Raw.end(), {255, 0, 0, 255}); break;
      case 'G': Raw.insert(Raw.end(), {0, 255, 0, 255}); break;
      case 'B': Raw.insert(Raw.end(), {0, 0, 255, 255}); break;
      case 'W': Raw.insert(Raw.end(), {255, 255, 255, 255}); break;
      case 'h': Raw.insert(Raw.end(), {255, 0, 0, 128}); break;
      // Any letter not listed, the dot among them, becomes transparent black.
      default: Raw.insert(Raw.end(), {0, 0, 0, 0}); break;
    }
  }
  // The row length is W * 4 bytes, so the height follows from the text: "RGBWh." with W = 3 gives
  // two rows. The text's length should be a multiple of W.
  return Zlib(Unfiltered(Raw, size_t(W) * 4));
}

const TBytes Sig = PngSignature();
const TBytes Iend = PngChunk("IEND", {});

TEST(BriselApng, SniffsAcTLBeforeTheImageData) {
  struct TRow {
    const char* Why;
    TBytes File;
    bool Apng;
  } Rows[] = {
      {"acTL after IHDR", Concat({Sig, Ihdr(1, 1, 8, 6), Actl(1, 0), Iend}), true},
      {"acTL after IDAT", Concat({Sig, Ihdr(1, 1, 8, 6), PngChunk("IDAT", Rgba(1, "R")), Actl(1, 0), Iend}), false},
      {"no acTL", Concat({Sig, Ihdr(1, 1, 8, 6), PngChunk("IDAT", Rgba(1, "R")), Iend}), false},
      {"bad signature", Concat({TBytes{137, 80, 78, 71, 13, 10, 26, 11}, Ihdr(1, 1, 8, 6), Actl(1, 0)}), false},
      {"cut short", TBytes{137, 80, 78}, false},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Why);
    TReadOnlyMemoryStream S(R.File.data(), int64_t(R.File.size()));
    EXPECT_EQ(BriselIsApngStream(S), R.Apng);
    // Sniffing must leave the stream where it was, so that the decoder chosen afterwards can read
    // the file from its signature.
    EXPECT_EQ(S.Position(), 0);
  }
  // IHDR, 30 text chunks and acTL as the 32nd chunk; one more text chunk puts acTL out of reach.
  TBytes Head = Concat({Sig, Ihdr(1, 1, 8, 6)});
  // IHDR is the first chunk and these 30 follow it, so 31 chunks stand before acTL unless the loop
  // below adds another.
  for (int I = 0; I < 30; ++I) Head = Concat({Head, PngChunk("tEXt", {'a', 0, 'b'})});
  for (const bool Extra : {false, true}) {
    SCOPED_TRACE(Extra ? "acTL as 33rd chunk" : "acTL as 32nd chunk");
    const TBytes File = Concat({Head, Extra ? PngChunk("tEXt", {'a', 0, 'b'}) : TBytes{}, Actl(1, 0)});
    TReadOnlyMemoryStream S(File.data(), int64_t(File.size()));
    EXPECT_EQ(BriselIsApngStream(S), !Extra);
  }
}

TEST(BriselApng, CraftedFilesCompositeAsExpected) {
  // After the file, each row gives the expected canvas for every frame, one letter per pixel, then
  // the delays in ms and the loop count. These are whole canvases, not just the changed
  // rectangles: a blue pixel at x = 1 over "RG" gives "RB". The letter m is h drawn over B. Files
  // that declare 0 frames in acTL still yield all their frames, so that count does not act as a
  // limit there.
  ExpectCraftedCases(BriselDecodeApng, {
      {"an fcTL before IDAT makes the default image frame 1",
       Concat({Sig, Ihdr(2, 1, 8, 6), Actl(2, 3), Fctl(0, 2, 1, 0, 0, 1, 10, 0, 0), PngChunk("IDAT", Rgba(2, "RG")),
               Fctl(1, 1, 1, 1, 0, 1, 10, 0, 0), Fdat(2, Rgba(1, "B")), Iend}),
       {"RG", "RB"}, {100, 100}, 3},
      {"IDAT before the first fcTL is not shown",
       Concat({Sig, Ihdr(2, 1, 8, 6), Actl(1, 0), PngChunk("IDAT", Rgba(2, "WW")), Fctl(0, 2, 1, 0, 0, 0, 0, 0, 0),
               Fdat(1, Rgba(2, "GB")), Iend}),
       {"GB"}, {0}, 0},
      {"image data split over several fdAT chunks join",
       [] {
         // The cut falls inside the zlib stream, so neither part inflates alone; the pieces have
         // to be joined in file order first. Their sequence numbers 1 and 2 follow the fcTL's 0.
         const TBytes Z = Rgba(2, "BR");
         const TBytes A(Z.begin(), Z.begin() + 5), B(Z.begin() + 5, Z.end());
         return Concat({Sig, Ihdr(2, 1, 8, 6), Actl(1, 0), Fctl(0, 2, 1, 0, 0, 0, 0, 0, 0), Fdat(1, A), Fdat(2, B),
                        Iend});
       }(),
       {"BR"}, {0}, 0},
      {"delay 1/0 reads the denominator as 100; 1/3 is 333 ms",
       Concat({Sig, Ihdr(1, 1, 8, 6), Actl(0, 0), Fctl(0, 1, 1, 0, 0, 1, 0, 0, 0), PngChunk("IDAT", Rgba(1, "R")),
               Fctl(1, 1, 1, 0, 0, 1, 3, 0, 0), Fdat(2, Rgba(1, "G")), Iend}),
       {"R", "G"}, {10, 333}, 0},
      {"dispose 1 clears the frame's rectangle after it is shown",
       Concat({Sig, Ihdr(2, 1, 8, 6), Actl(0, 0), Fctl(0, 2, 1, 0, 0, 0, 0, 0, 0), PngChunk("IDAT", Rgba(2, "RR")),
               Fctl(1, 1, 1, 1, 0, 0, 0, 1, 0), Fdat(2, Rgba(1, "G")), Fctl(3, 1, 1, 0, 0, 0, 0, 0, 0),
               Fdat(4, Rgba(1, "B")), Iend}),
       {"RR", "RG", "B."}, {0, 0, 0}, 0},
      {"dispose 2 restores the canvas before the frame",
       Concat({Sig, Ihdr(2, 1, 8, 6), Actl(0, 0), Fctl(0, 2, 1, 0, 0, 0, 0, 0, 0), PngChunk("IDAT", Rgba(2, "RR")),
               Fctl(1, 2, 1, 0, 0, 0, 0, 2, 0), Fdat(2, Rgba(2, "GG")), Fctl(3, 1, 1, 1, 0, 0, 0, 0, 0),
               Fdat(4, Rgba(1, "B")), Iend}),
       {"RR", "GG", "RB"}, {0, 0, 0}, 0},
      {"dispose 2 on the first frame acts as dispose 1",
       Concat({Sig, Ihdr(2, 1, 8, 6), Actl(0, 0), Fctl(0, 2, 1, 0, 0, 0, 0, 2, 0), PngChunk("IDAT", Rgba(2, "RG")),
               Fctl(1, 1, 1, 0, 0, 0, 0, 0, 0), Fdat(2, Rgba(1, "B")), Iend}),
       {"RG", "B."}, {0, 0}, 0},
      {"blend 0 copies transparent pixels; blend 1 draws over",
       Concat({Sig, Ihdr(3, 1, 8, 6), Actl(0, 0), Fctl(0, 3, 1, 0, 0, 0, 0, 0, 0), PngChunk("IDAT", Rgba(3, "BBB")),
               Fctl(1, 3, 1, 0, 0, 0, 0, 0, 1), Fdat(2, Rgba(3, ".hG")), Fctl(3, 2, 1, 0, 0, 0, 0, 0, 0),
               Fdat(4, Rgba(2, ".h")), Iend}),
       {"BBB", "BmG", ".hG"}, {0, 0, 0}, 0},
      {"acTL declaring 2 frames of 3 keeps 2",
       Concat({Sig, Ihdr(1, 1, 8, 6), Actl(2, 0), Fctl(0, 1, 1, 0, 0, 0, 0, 0, 0), PngChunk("IDAT", Rgba(1, "R")),
               Fctl(1, 1, 1, 0, 0, 0, 0, 0, 0), Fdat(2, Rgba(1, "G")), Fctl(3, 1, 1, 0, 0, 0, 0, 0, 0),
               Fdat(4, Rgba(1, "B")), Iend}),
       {"R", "G"}, {0, 0}, 0},
      {"a file that ends after the second frame's fdAT without IEND keeps the first frame",
       Concat({Sig, Ihdr(1, 1, 8, 6), Actl(2, 0), Fctl(0, 1, 1, 0, 0, 0, 0, 0, 0), PngChunk("IDAT", Rgba(1, "R")),
               Fctl(1, 1, 1, 0, 0, 0, 0, 0, 0), Fdat(2, Rgba(1, "G"))}),
       {"R"}, {0}, 0},
      {"unknown chunks are skipped, critical or not",
       Concat({Sig, Ihdr(1, 1, 8, 6), PngChunk("zzZz", {1, 2}), Actl(1, 0), PngChunk("ABCD", {}),
               Fctl(0, 1, 1, 0, 0, 0, 0, 0, 0), PngChunk("IDAT", Rgba(1, "W")), Iend}),
       {"W"}, {0}, 0},
  });
}

// One frame of each pixel format, as (R, G, B, A) per pixel.
TEST(BriselApng, PixelFormatsConvertToBgra) {
  // Builds a one-row image whose samples are already packed, RowBytes being the length of that row
  // without its filter byte. The extra chunks, PLTE and tRNS, go in ahead of the image data, where
  // PNG needs them, and PLTE is passed before tRNS.
  auto OneFrame = [](int W, uint8_t Depth, uint8_t Type, const TBytes& Rows, size_t RowBytes,
                     std::initializer_list<TBytes> Extra) {
    TBytes F = Concat({Sig, Ihdr(uint32_t(W), 1, Depth, Type)});
    for (const TBytes& E : Extra) F = Concat({F, E});
    return Concat({F, Actl(1, 0), Fctl(0, uint32_t(W), 1, 0, 0, 0, 0, 0, 0),
                   PngChunk("IDAT", Zlib(Unfiltered(Rows, RowBytes))), Iend});
  };
  // Samples are packed from the high bits down: 0x1B is 00 01 10 11, the grey levels 0 to 3, each
  // times 85. At 4 bits, 0x01 0x20 reads as the indices 0, 1, 2 and a spare half byte.
  struct TRow {
    const char* Why;
    TBytes File;
    // A tRNS colour is matched against the sample as stored, before any scaling or narrowing.
    // 0x1234 and 0x1235 both become 0x12, yet just the first equals the key and turns transparent.
    // For palettes tRNS lists alphas instead, and entries beyond its end are opaque: {0, 128}
    // leaves index 2 at 255.
    std::vector<int> Rgba;  // straight, then premultiplied by the check
  } Rows[] = {
      {"2-bit grey scales to 0, 85, 170, 255", OneFrame(4, 2, 0, {0x1B}, 1, {}),
       {0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 255, 255, 255, 255, 255}},
      {"1-bit grey with tRNS on the raw sample", OneFrame(2, 1, 0, {0x80}, 1, {PngChunk("tRNS", {0, 1})}),
       {0, 0, 0, 0, 0, 0, 0, 255}},
      {"16-bit grey uses the high byte and the whole sample for tRNS",
       OneFrame(2, 16, 0, {0x12, 0x34, 0x12, 0x35}, 4, {PngChunk("tRNS", {0x12, 0x34})}),
       {0, 0, 0, 0, 0x12, 0x12, 0x12, 255}},
      {"8-bit palette of 4 entries: index 7 is transparent",
       OneFrame(2, 8, 3, {1, 7}, 2, {PngChunk("PLTE", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})}),
       {4, 5, 6, 255, 0, 0, 0, 0}},
      {"4-bit palette with tRNS for the first entries",
       OneFrame(3, 4, 3, {0x01, 0x20}, 2, {PngChunk("PLTE", {10, 20, 30, 40, 50, 60, 70, 80, 90}), PngChunk("tRNS", {0, 128})}),
       {0, 0, 0, 0, 40, 50, 60, 128, 70, 80, 90, 255}},
      {"16-bit RGB: only the exact tRNS samples are transparent",
       OneFrame(2, 16, 2, {0x12, 0x34, 0, 0, 0, 0, 0x12, 0x35, 0, 0, 0, 0}, 12,
                {PngChunk("tRNS", {0x12, 0x34, 0, 0, 0, 0})}),
       {0, 0, 0, 0, 0x12, 0, 0, 255}},
      {"8-bit RGB with tRNS", OneFrame(2, 8, 2, {9, 8, 7, 1, 2, 3}, 6, {PngChunk("tRNS", {0, 9, 0, 8, 0, 7})}),
       {0, 0, 0, 0, 1, 2, 3, 255}},
      {"16-bit grey and alpha uses the high bytes", OneFrame(1, 16, 4, {0x80, 0x11, 0x40, 0x22}, 4, {}), {0x80, 0x80, 0x80, 0x40}},
      {"RGBA 16-bit uses the high bytes", OneFrame(1, 16, 6, {1, 9, 2, 9, 3, 9, 255, 9}, 8, {}), {1, 2, 3, 255}},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Why);
    const TDecoded D = Decode(R.File);
    ASSERT_TRUE(D.Ok) << D.Error;
    // The range constructor narrows the ints to bytes, so the numbers in the table must stay
    // within 0 to 255.
    TRgbaImage Want{D.Anim.Width, D.Anim.Height, std::vector<uint8_t>(R.Rgba.begin(), R.Rgba.end())};
    // The decoder delivers premultiplied BGRA, so the straight RGBA from the table goes through
    // the same conversion. A pixel with alpha 0 therefore has to come out as four zero bytes.
    EXPECT_EQ(D.Anim.Frames[0].Pixels, PremultipliedBgra(Want));
  }
}

TEST(BriselApng, MalformedFilesFailWithAClearError) {
  // A valid first frame using sequence number 0, so a frame added after it starts at 1. Where it
  // follows a faulty header, the error must come from that header and not from the frame.
  const TBytes Frame1 = Concat({Fctl(0, 1, 1, 0, 0, 0, 0, 0, 0), PngChunk("IDAT", Rgba(1, "R"))});
  // The last column is the expected error text. Damage is treated differently from a file that
  // just ends early: the row with a bad second frame fails as a whole although its first frame is
  // good. The 5 bytes in its message are one filter byte and four RGBA bytes. The 10 x 10 frame at
  // (95, 0) carries data for just one pixel, yet the expected message is about its position, so
  // the placement has to be checked before the data are inflated.
  ExpectMalformedCases(BriselDecodeApng, {
      {"no acTL", Concat({Sig, Ihdr(1, 1, 8, 6), PngChunk("IDAT", Rgba(1, "R")), Iend}), "invalid APNG: no acTL chunk"},
      {"not a PNG", TBytes{'G', 'I', 'F', '8', '9', 'a', 0, 0}, "invalid PNG: signature missing"},
      {"image above 8192 x 8192 pixels", Concat({Sig, Ihdr(8193, 8192, 8, 6), Actl(1, 0), Frame1, Iend}),
       "invalid PNG: image of 8193 x 8192 pixels exceeds the limit"},
      {"image of 2^31 - 1 rows", Concat({Sig, Ihdr(1, 0x7FFFFFFF, 8, 6), Actl(1, 0), Frame1, Iend}),
       "invalid PNG: image of 1 x 2147483647 pixels exceeds the limit"},
      {"width with the top bit set", Concat({Sig, Ihdr(0x80000000u, 1, 8, 6), Actl(1, 0), Frame1, Iend}),
       "invalid PNG: image size 2147483648 x 1 is not positive"},
      {"interlaced", Concat({Sig, Ihdr(1, 1, 8, 6, 1), Actl(1, 0), Frame1, Iend}),
       "invalid PNG: interlaced images are not supported"},
      {"RGB at 4 bits", Concat({Sig, Ihdr(1, 1, 4, 2), Actl(1, 0), Frame1, Iend}),
       "invalid PNG: colour type 2 with bit depth 4 is not valid"},
      {"short IHDR", Concat({Sig, PngChunk("IHDR", {0, 0, 0, 1}), Actl(1, 0), Frame1, Iend}),
       "invalid PNG: IHDR of 4 bytes is too short"},
      {"second IHDR", Concat({Sig, Ihdr(1, 1, 8, 6), Actl(1, 0), Frame1, Ihdr(2, 2, 8, 6), Iend}),
       "invalid PNG: IHDR repeated"},
      {"short acTL", Concat({Sig, Ihdr(1, 1, 8, 6), PngChunk("acTL", {0, 0, 0, 1}), Frame1, Iend}),
       "invalid PNG: acTL of 4 bytes is too short"},
      {"frame of width 0", Concat({Sig, Ihdr(1, 1, 8, 6), Actl(1, 0), Fctl(0, 0, 1, 0, 0, 0, 0, 0, 0), Iend}),
       "invalid PNG: fcTL frame size 0 x 1 is not positive"},
      {"frame of 10 x 10 at (95, 0) in 100 x 100",
       Concat({Sig, Ihdr(100, 100, 8, 6), Actl(1, 0), Fctl(0, 10, 10, 95, 0, 0, 0, 0, 0), PngChunk("IDAT", Rgba(1, "R")), Iend}),
       "invalid PNG: frame of 10 x 10 at (95, 0) does not fit the 100 x 100 image"},
      {"frame offset with the top bit set",
       Concat({Sig, Ihdr(1, 1, 8, 6), Actl(1, 0), Fctl(0, 1, 1, 0x80000000u, 0, 0, 0, 0, 0), PngChunk("IDAT", Rgba(1, "R")), Iend}),
       "invalid PNG: frame of 1 x 1 at (-2147483648, 0) does not fit the 1 x 1 image"},
      {"a later bad frame fails the whole file",
       Concat({Sig, Ihdr(1, 1, 8, 6), Actl(0, 0), Frame1, Fctl(1, 1, 1, 0, 0, 0, 0, 0, 0), Fdat(2, {1, 2, 3}), Iend}),
       "invalid PNG: frame data do not inflate to 5 bytes"},
      {"frame without data", Concat({Sig, Ihdr(1, 1, 8, 6), Actl(1, 0), Fctl(0, 1, 1, 0, 0, 0, 0, 0, 0), Iend}),
       "invalid PNG: frame has no image data"},
      {"unknown filter type",
       Concat({Sig, Ihdr(1, 1, 8, 6), Actl(1, 0), Fctl(0, 1, 1, 0, 0, 0, 0, 0, 0), PngChunk("IDAT", Zlib({5, 1, 2, 3, 4})), Iend}),
       "invalid PNG: row 0 has filter type 5"},
      {"palette image without PLTE",
       Concat({Sig, Ihdr(1, 1, 8, 3), Actl(1, 0), Fctl(0, 1, 1, 0, 0, 0, 0, 0, 0), PngChunk("IDAT", Zlib({0, 0})), Iend}),
       "invalid PNG: palette image without PLTE"},
      {"a chunk claiming 4 GiB ends the file before any frame",
       Concat({Sig, Ihdr(1, 1, 8, 6), Actl(1, 0), TBytes{0xFF, 0xFF, 0xFF, 0xF0, 'I', 'D', 'A', 'T', 0, 0}}),
       "invalid APNG: no complete frame (IDAT chunk of 4294967280 bytes runs past the end of the file)"},
  });
}

TEST(BriselApng, CutOffFilesKeepTheFramesBeforeTheCut) {
  // The three frames differ in size, position, delay, dispose and blend, so a cut that loses or
  // mixes up a frame's settings shows in the result. Their delays are 1/20, 3/20 and 5/20 s, that
  // is 50, 150 and 250 ms. The second draws over the canvas and then clears its rectangle, which
  // the third frame's canvas depends on.
  const TBytes Full = Concat({Sig, Ihdr(3, 2, 8, 6), Actl(0, 2), Fctl(0, 3, 2, 0, 0, 1, 20, 0, 0),
                              PngChunk("IDAT", Rgba(3, "RGBWh.")), Fctl(1, 2, 1, 1, 1, 3, 20, 1, 1),
                              Fdat(2, Rgba(2, "hB")), Fctl(3, 1, 2, 0, 0, 5, 20, 2, 0), Fdat(4, Rgba(1, "G.")), Iend});
  ExpectCutsKeepTheFramesBefore(BriselDecodeApng, Full);
}

TEST(BriselApng, FrameCountLimitKeepsTheFirst4096Frames) {
  // acTL declares 0 frames so that the declared count does not cut the animation short before the
  // limit under test is reached.
  TBytes File = Concat({Sig, Ihdr(1, 1, 8, 6), Actl(0, 0)});
  const TBytes Data = Rgba(1, "G");
  for (uint32_t I = 0; I < 4097; ++I)
    for (const TBytes& C : {Fctl(2 * I, 1, 1, 0, 0, 0, 0, 0, 0), Fdat(2 * I + 1, Data)}) File.insert(File.end(), C.begin(), C.end());
  const TDecoded D = Decode(Concat({File, Iend}));
  // Reaching the limit is not a failure: decoding succeeds with the frames held so far, and the
  // error text tells why the rest are missing. Code that checks just the text would wrongly reject
  // such a file.
  ASSERT_TRUE(D.Ok) << D.Error;
  EXPECT_EQ(D.Anim.Frames.size(), 4096u);
  EXPECT_EQ(D.Error, "invalid APNG: the animation's frame limits are reached");
}

// A PNG made into a one-frame APNG: acTL and an fcTL covering the image, after IHDR.
TBytes AsOneFrameApng(const TBytes& Png) {
  // The signature is 8 bytes and the IHDR chunk 25: length, type, 13 bytes of data and CRC. A file
  // too short for both is returned as it is, which also keeps the reads below within the array.
  if (Png.size() < 33) return Png;
  // The width starts at byte 16, after the signature and the chunk's length and type, with its
  // high byte first. The casts come before the shifts because a byte promoted to int could
  // overflow when shifted by 24.
  const uint32_t W = uint32_t(Png[16]) << 24 | uint32_t(Png[17]) << 16 | uint32_t(Png[18]) << 8 | Png[19];
  const uint32_t H = uint32_t(Png[20]) << 24 | uint32_t(Png[21]) << 16 | uint32_t(Png[22]) << 8 | Png[23];
  // The new chunks go between IHDR and the rest of the file. With an fcTL ahead of IDAT, the
  // default image counts as frame 1 and the original image data need no change.
  return Concat({TBytes(Png.begin(), Png.begin() + 33), Actl(1, 0), Fctl(0, W, H, 0, 0, 0, 0, 0, 0),
                 TBytes(Png.begin() + 33, Png.end())});
}

// Every PngSuite image read through the animation path as a one-frame APNG. Deliberate
// differences: interlaced images (basi*, *i*) are refused, as are the corrupt x* files except
// those whose only defect is a CRC, which this decoder does not check.
TEST(BriselApng, PngSuiteDecodesAsOneFrameAnimations) {
  const fs::path Root = TestdataFolder() / "pngsuite";
  if (!fs::is_directory(Root / "png")) HW_MISSING_SUITE("PngSuite not found at " << Root);
  // The defect in these two is a wrong CRC, so they are expected to decode. They still count as
  // corrupt, which is why fewer files are refused than the corrupt total.
  const std::vector<std::string> CrcOnly = {"xcsn0g01", "xhdn0g08"};
  std::vector<fs::path> Files;
  for (const auto& Entry : fs::directory_iterator(Root / "png"))
    if (Entry.path().extension() == ".png") Files.push_back(Entry.path());
  // A directory is listed in no fixed order; sorting makes the order of any failures repeatable.
  std::sort(Files.begin(), Files.end());
  int Plain = 0, PlainSame = 0, Interlaced = 0, Corrupt = 0, CorruptRefused = 0;
  for (const fs::path& Path : Files) {
    const std::string Stem = Path.stem().string();
    SCOPED_TRACE(Stem);
    const TBytes Png = ReadFile(Path);
    const TDecoded D = Decode(AsOneFrameApng(Png));
    // The corrupt files are dealt with first and skip the rest of the loop, so a damaged header
    // never reaches the interlace test or the pixel comparison.
    if (Stem[0] == 'x') {
      ++Corrupt;
      const bool Crc = std::find(CrcOnly.begin(), CrcOnly.end(), Stem) != CrcOnly.end();
      EXPECT_EQ(D.Ok, Crc) << D.Error;
      CorruptRefused += !D.Ok;
      continue;
    }
    // Byte 28 is the last data byte of IHDR, the interlace method, and 1 means interlaced. The
    // size is tested first so that a shorter file is not read past its end.
    if (Png.size() > 28 && Png[28] == 1) {
      ++Interlaced;
      EXPECT_FALSE(D.Ok);
      EXPECT_EQ(D.Error, "invalid PNG: interlaced images are not supported");
      continue;
    }
    ++Plain;
    // Unlike the EXPECT checks, this ends the whole test at the first failure, because the frame
    // is indexed further down.
    ASSERT_TRUE(D.Ok) << D.Error;
    ASSERT_EQ(D.Anim.Frames.size(), 1u);
    // The JSON file with the same stem holds the expected samples as a flat list, four per pixel
    // in the order R, G, B, A.
    std::vector<int> Want = ReadNumbers(Root / "json" / (Stem + ".json"));
    // Names ending in 16 are images with 16-bit samples. The decoder keeps the high byte, so the
    // expected values are shifted by 8 too: 0x1234 becomes 0x12. The stem needs at least two
    // characters, or compare throws.
    if (Stem.compare(Stem.size() - 2, 2, "16") == 0)
      for (int& V : Want) V >>= 8;
    TRgbaImage Image{D.Anim.Width, D.Anim.Height, std::vector<uint8_t>(Want.begin(), Want.end())};
    // A result of -1 means that the two arrays are equal; any other value is where they first
    // differ. Images that match are counted for the summary line, and a mismatch does not stop the
    // loop.
    const long Diff = FirstDifference(D.Anim.Frames[0].Pixels, PremultipliedBgra(Image));
    EXPECT_EQ(Diff, -1);
    PlainSame += Diff == -1;
  }
  std::printf("PngSuite through the APNG path: %d of %d non-interlaced images equal; %d interlaced refused; "
              "%d of %d corrupt refused (CRC-only defects not checked)\n",
              PlainSame, Plain, Interlaced, CorruptRefused, Corrupt);
  // Without this, a folder holding no plain images would pass with nothing compared.
  EXPECT_GT(Plain, 0);
}

// Known frames assembled by apngasm (which crops, re-blends, re-disposes and re-palettes them as
// it sees fit) composite back to exactly those frames.
TEST(BriselApng, ApngasmFilesCompositeToTheirFrames) {
  if (!ProgramOnPath("apngasm")) HW_MISSING_SUITE("apngasm not installed");
  TTempHome Temp;
  const int W = 24, H = 16;
  const std::vector<TRgbaImage> Frames = KnownFrames(W, H);
  std::vector<std::string> Args = {"apngasm", Temp.Path("out.png")};
  for (const std::string& Name : WriteFramePngs(Frames, Temp.Root())) Args.push_back(Name);
  // 3 and 50 make the delay 3/50 s, the 60 ms checked below, and -l2 asks for two passes. The -z0
  // option just selects the compressor. The options come after the output name and the frame
  // files.
  Args.insert(Args.end(), {"3", "50", "-l2", "-z0"});
  ASSERT_EQ(RunChild(Args), 0);
  const TDecoded D = Decode(ReadFile(Temp.Path("out.png")));
  ASSERT_TRUE(D.Ok) << D.Error;
  EXPECT_EQ(D.Anim.Width, W);
  EXPECT_EQ(D.Anim.LoopCount, 2);
  // The count must match before the loop, which indexes both lists by the same number.
  ASSERT_EQ(D.Anim.Frames.size(), Frames.size());
  for (size_t F = 0; F < Frames.size(); ++F) {
    EXPECT_EQ(D.Anim.Frames[F].DelayMs, 60) << "frame " << F;
    // The comparison is with the composited canvas, so it holds however apngasm cropped a frame or
    // chose its dispose and blend operations. The known frames are straight RGBA and need
    // converting first.
    EXPECT_EQ(FirstDifference(D.Anim.Frames[F].Pixels, PremultipliedBgra(Frames[F])), -1) << "frame " << F;
  }
}

}  // namespace
