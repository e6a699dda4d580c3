// The WebP decoder against the public lossless vectors, against small hand-built bitstreams
// (one fault each), and against damaged files; the raster entry and the zlib inflater.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "base/Base.Streams.h"
#include "brisel/source/common/Brisel.ImageUtils.h"
#include "brisel/source/common/Brisel.WebP.Decoder.h"
#include "platform/images/Images.Still.h"

namespace {

namespace fs = std::filesystem;

fs::path WebPSuite() {
  const char* Env = std::getenv("HOSTWATCH_TESTDATA");
  const fs::path Base = Env && *Env ? Env : HW_SOURCE_DIR "/../shared/testdata";
  return Base / "libwebp-test-data";
}

std::vector<uint8_t> ReadFile(const fs::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

// The RGBA pixels of a PAM file as the reference decoder writes them.
bool ReadPam(const fs::path& Path, int32_t& Width, int32_t& Height, std::vector<uint8_t>& Rgba) {
  const std::vector<uint8_t> Bytes = ReadFile(Path);
  const std::string Text(Bytes.begin(), Bytes.end());
  const size_t End = Text.find("ENDHDR\n");
  if (End == std::string::npos) return false;
  Width = std::atoi(Text.c_str() + Text.find("WIDTH ") + 6);
  Height = std::atoi(Text.c_str() + Text.find("HEIGHT ") + 7);
  Rgba.assign(Bytes.begin() + static_cast<ptrdiff_t>(End + 7), Bytes.end());
  return Rgba.size() == size_t(Width) * size_t(Height) * 4;
}

std::vector<uint8_t> BgraToRgba(std::vector<uint8_t> P) {
  for (size_t I = 0; I < P.size(); I += 4) std::swap(P[I], P[I + 2]);
  return P;
}

TEST(BriselWebP, LosslessVectorsDecodeToTheirReferencePixels) {
  const fs::path Root = WebPSuite();
  if (!fs::is_directory(Root)) GTEST_SKIP() << "libwebp test data not found at " << Root;
  struct TGroup {
    std::string Prefix, Reference;
  };
  int Checked = 0;
  for (const TGroup& G : {TGroup{"lossless_vec_1_", "grid.pam"}, TGroup{"lossless_vec_2_", "peak.pam"},
                          TGroup{"lossless_color_transform.webp", "lossless_color_transform.pam"}}) {
    int32_t W = 0, H = 0;
    std::vector<uint8_t> Want;
    ASSERT_TRUE(ReadPam(Root / G.Reference, W, H, Want)) << G.Reference;
    for (const auto& Entry : fs::directory_iterator(Root)) {
      const std::string Name = Entry.path().filename().string();
      if (Name.rfind(G.Prefix, 0) != 0 || Entry.path().extension() != ".webp") continue;
      SCOPED_TRACE(Name);
      const std::vector<uint8_t> Data = ReadFile(Entry.path());
      int32_t GotW = 0, GotH = 0;
      std::vector<uint8_t> Pixels;
      std::string Error;
      ASSERT_TRUE(WebPDecodeBGRA(Data.data(), Data.size(), GotW, GotH, Pixels, Error)) << Error;
      EXPECT_EQ(GotW, W);
      EXPECT_EQ(GotH, H);
      EXPECT_TRUE(BgraToRgba(Pixels) == Want) << "pixels differ from " << G.Reference;
      ++Checked;
    }
  }
  std::printf("lossless vectors equal to their reference: %d\n", Checked);
  EXPECT_EQ(Checked, 33);
}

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

std::vector<uint8_t> Riff(const std::vector<uint8_t>& Payload, const char* Type = "VP8L") {
  std::vector<uint8_t> File = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
  File.insert(File.end(), Type, Type + 4);
  const uint32_t Size = static_cast<uint32_t>(Payload.size());
  for (int I = 0; I < 4; ++I) File.push_back(uint8_t(Size >> (8 * I)));
  File.insert(File.end(), Payload.begin(), Payload.end());
  if (Payload.size() % 2) File.push_back(0);
  const uint32_t RiffSize = static_cast<uint32_t>(File.size() - 8);
  for (int I = 0; I < 4; ++I) File[4 + I] = uint8_t(RiffSize >> (8 * I));
  return File;
}

TBitWriter Header(uint32_t Width, uint32_t Height, uint32_t Version = 0) {
  TBitWriter B;
  B.Put(0x2F, 8).Put(Width - 1, 14).Put(Height - 1, 14).Put(0, 1).Put(Version, 3);
  return B;
}

// A whole image of one colour: no transform, no cache, no meta codes, five one-symbol codes.
std::vector<uint8_t> SolidImage(uint32_t Width, uint32_t Height, uint8_t R, uint8_t G, uint8_t B, uint8_t A,
                                uint32_t Version = 0) {
  TBitWriter W = Header(Width, Height, Version);
  W.Put(0, 1).Put(0, 1).Put(0, 1).OneSymbol(G).OneSymbol(R).OneSymbol(B).OneSymbol(A).OneSymbol(0);
  return Riff(W.Bytes);
}

TEST(BriselWebP, OneSymbolCodesCostNoBitsAndAlphaIsKept) {
  const std::vector<uint8_t> File = SolidImage(3, 2, 200, 100, 50, 128);
  int32_t W = 0, H = 0;
  std::vector<uint8_t> Pixels;
  std::string Error;
  ASSERT_TRUE(WebPDecodeBGRA(File.data(), File.size(), W, H, Pixels, Error)) << Error;
  ASSERT_EQ(W, 3);
  ASSERT_EQ(H, 2);
  for (size_t I = 0; I < Pixels.size(); I += 4)
    EXPECT_EQ(std::vector<uint8_t>(Pixels.begin() + I, Pixels.begin() + I + 4), (std::vector<uint8_t>{50, 100, 200, 128}));
  // The still entry premultiplies with rounding.
  ASSERT_TRUE(BriselWebPDecode(File.data(), File.size(), W, H, Pixels));
  EXPECT_EQ(std::vector<uint8_t>(Pixels.begin(), Pixels.begin() + 4), (std::vector<uint8_t>{25, 50, 100, 128}));
}

TEST(BriselWebP, MalformedStreamsFailWithANamedDefect) {
  // A green code whose only symbol is 256 (a backward reference of length 1) with distance code 1:
  // every pixel copies the one above, which for the first pixel lies before the image.
  TBitWriter Ref = Header(1, 1);
  Ref.Put(0, 1).Put(0, 1).Put(0, 1);
  // Normal code: four code-length code lengths (17, 18, 0, 1) = (0, 1, 0, 1).
  Ref.Put(0, 1).Put(0, 4).Put(0, 3).Put(1, 3).Put(0, 3).Put(1, 3).Put(0, 1);
  // Symbol 1 has code 0 and 18 has code 1: 138 + 118 zeros, then length 1, then 23 zeros.
  Ref.Put(1, 1).Put(127, 7).Put(1, 1).Put(107, 7).Put(0, 1).Put(1, 1).Put(12, 7);
  Ref.OneSymbol(0).OneSymbol(0).OneSymbol(0).Put(1, 1).Put(0, 1).Put(0, 1).Put(0, 1).Put(0, 8);

  TBitWriter FiveTransforms = Header(1, 1);
  for (int I = 0; I < 5; ++I) FiveTransforms.Put(1, 1).Put(2, 2);

  TBitWriter Cache0 = Header(1, 1), Cache12 = Header(1, 1);
  Cache0.Put(0, 1).Put(1, 1).Put(0, 4);
  Cache12.Put(0, 1).Put(1, 1).Put(12, 4);

  TBitWriter BadSymbol = Header(1, 1);
  BadSymbol.Put(0, 1).Put(0, 1).Put(0, 1).OneSymbol(1).OneSymbol(1).OneSymbol(1).OneSymbol(1).OneSymbol(40);

  const std::vector<uint8_t> Lossless = SolidImage(1, 1, 1, 2, 3, 4);
  std::vector<uint8_t> Truncated = Lossless;
  Truncated.resize(Truncated.size() - 4);
  struct TRow {
    std::vector<uint8_t> File;
    std::string Error;
  } Rows[] = {
      {Riff(Ref.Bytes), "reaches before the first pixel"},
      {Riff(FiveTransforms.Bytes), "transform count 5 exceeds 4"},
      {Riff(Cache0.Bytes), "colour cache bits 0"},
      {Riff(Cache12.Bytes), "colour cache bits 12"},
      {Riff(BadSymbol.Bytes), "symbol 40 outside its alphabet"},
      {SolidImage(1, 1, 1, 2, 3, 4, 1), "version 1"},
      {Riff(Header(16384, 16384).Put(0, 3).Bytes), "exceeds the limit"},
      {Riff({0x2F, 0, 0, 0, 0}, "VP8 "), "lossy"},
      {Riff({0x2E, 0, 0, 0, 0, 0}), "signature"},
      {Truncated, "no image chunk"},
      {{'R', 'I', 'F', 'F', 0}, "no RIFF WEBP header"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Error);
    int32_t W = 1, H = 1;
    std::vector<uint8_t> Pixels(4);
    std::string Error;
    EXPECT_FALSE(WebPDecodeBGRA(Row.File.data(), Row.File.size(), W, H, Pixels, Error));
    EXPECT_NE(Error.find(Row.Error), std::string::npos) << Error;
    EXPECT_TRUE(Pixels.empty());
    EXPECT_EQ(W, 0);
    EXPECT_EQ(H, 0);
  }
}

TEST(BriselWebP, BothChunksPresentDecodesTheLosslessOne) {
  std::vector<uint8_t> File = SolidImage(2, 2, 9, 8, 7, 255);
  const std::vector<uint8_t> Lossy = {'V', 'P', '8', ' ', 2, 0, 0, 0, 1, 2};
  File.insert(File.begin() + 12, Lossy.begin(), Lossy.end());
  int32_t W = 0, H = 0;
  std::vector<uint8_t> Pixels;
  std::string Error;
  ASSERT_TRUE(WebPDecodeBGRA(File.data(), File.size(), W, H, Pixels, Error)) << Error;
  EXPECT_EQ(Pixels[2], 9);
}

// Every cut and a seeded set of bit flips of real files: each gives a result or a clean error;
// ASan and UBSan watch the rest.
TEST(BriselWebP, TruncatedAndFlippedFilesNeverCrash) {
  const fs::path Root = WebPSuite();
  if (!fs::is_directory(Root)) GTEST_SKIP() << "libwebp test data not found at " << Root;
  std::mt19937 Random(30);
  int Runs = 0;
  for (const char* Name : {"lossless_vec_1_15.webp", "lossless_vec_2_11.webp", "lossless_color_transform.webp",
                           "color_cache_bits_11.webp", "dual_transform.webp"}) {
    const std::vector<uint8_t> Data = ReadFile(Root / Name);
    ASSERT_FALSE(Data.empty()) << Name;
    int32_t W = 0, H = 0;
    std::vector<uint8_t> Pixels;
    std::string Error;
    const size_t Step = std::max<size_t>(1, Data.size() / 100);
    for (size_t Cut = 0; Cut < Data.size(); Cut += Step, ++Runs)
      EXPECT_TRUE(WebPDecodeBGRA(Data.data(), Cut, W, H, Pixels, Error) || !Error.empty());
    for (int I = 0; I < 100; ++I, ++Runs) {
      std::vector<uint8_t> Flipped = Data;
      Flipped[12 + Random() % (Flipped.size() - 12)] ^= uint8_t(1u << (Random() % 8));
      EXPECT_TRUE(WebPDecodeBGRA(Flipped.data(), Flipped.size(), W, H, Pixels, Error) || !Error.empty());
    }
  }
  std::printf("damaged WebP files decoded or refused: %d\n", Runs);
}

std::vector<uint8_t> Compress(const std::vector<uint8_t>& Plain) {
  uLongf Size = compressBound(Plain.size());
  std::vector<uint8_t> Out(Size);
  EXPECT_EQ(compress(Out.data(), &Size, Plain.data(), Plain.size()), Z_OK);
  Out.resize(Size);
  return Out;
}

TEST(BriselImageUtils, InflateDeliversExactlyTheExpectedLength) {
  std::vector<uint8_t> Plain150(150);
  for (size_t I = 0; I < Plain150.size(); ++I) Plain150[I] = uint8_t(I * 7);
  const std::vector<uint8_t> Plain99(Plain150.begin(), Plain150.begin() + 99);
  std::vector<uint8_t> Out;
  EXPECT_FALSE(BriselInflateZlib(Compress(Plain99), Out, 100));
  EXPECT_TRUE(Out.empty());
  ASSERT_TRUE(BriselInflateZlib(Compress(Plain150), Out, 100));
  EXPECT_EQ(Out, std::vector<uint8_t>(Plain150.begin(), Plain150.begin() + 100));
  ASSERT_TRUE(BriselInflateZlib(Compress(Plain150), Out, 0));
  EXPECT_EQ(Out, Plain150);
  std::vector<uint8_t> Cut = Compress(Plain150);
  Cut.resize(Cut.size() / 2);
  EXPECT_FALSE(BriselInflateZlib(Cut, Out, 0)) << "a stream without its end is refused";
  EXPECT_FALSE(BriselInflateZlib({}, Out, 0));
  EXPECT_FALSE(BriselInflateZlib(Cut, Out, int64_t(1) << 40));
}

TEST(BriselImageUtils, RasterStreamDecodesWebPAndStillFormatsAsPremultipliedBgra) {
  // A PNG pixel of red 255 with alpha 128 comes out premultiplied through the platform reader.
  const uint8_t Rgba[4] = {255, 0, 0, 128};
  std::vector<uint8_t> Png;
  std::string Error;
  ASSERT_TRUE(EncodePngRGBA(Rgba, 1, 1, 4, Png, Error)) << Error;
  std::vector<uint8_t> Truncated = SolidImage(4, 4, 1, 2, 3, 255);
  Truncated.resize(Truncated.size() - 3);
  struct TRow {
    std::vector<uint8_t> Data;
    bool Ok;
    std::vector<uint8_t> FirstPixel;
    const char* Why;
  } Rows[] = {
      {Png, true, {0, 0, 128, 128}, "PNG through the platform reader"},
      {SolidImage(2, 1, 200, 100, 50, 128), true, {25, 50, 100, 128}, "lossless WebP, rounded"},
      {Truncated, false, {}, "a cut WebP is refused by both paths"},
      {{'R', 'I', 'F', 'F', 0}, false, {}, "a 5-byte stream"},
      {{}, false, {}, "an empty stream"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    TMemoryStream Stream;
    if (!Row.Data.empty()) Stream.WriteBuffer(Row.Data.data(), static_cast<int64_t>(Row.Data.size()));
    std::vector<uint8_t> Pixels(4);
    int32_t W = -1, H = -1, Stride = -1;
    ASSERT_EQ(BriselDecodeRasterStream(Stream, Pixels, W, H, Stride), Row.Ok);
    if (!Row.Ok) {
      EXPECT_TRUE(Pixels.empty());
      EXPECT_EQ(W | H | Stride, 0);
      continue;
    }
    EXPECT_EQ(Stride, W * 4);
    EXPECT_EQ(std::vector<uint8_t>(Pixels.begin(), Pixels.begin() + 4), Row.FirstPixel);
  }
}

}  // namespace
