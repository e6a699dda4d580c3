// Still-image reading through gdk-pixbuf: sniffing, decoding into premultiplied BGRA, the pixel
// cap before decoding, damaged data, and PNG writing read back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/images/Images.Still.h"

namespace {

// Lowest byte first, whatever the host's byte order: 54 becomes 36 00 00 00 in hex.
void Put32LE(std::vector<uint8_t>& V, uint32_t X) {
  for (int I = 0; I < 4; ++I) V.push_back(static_cast<uint8_t>(X >> (8 * I)));
}
void Put16LE(std::vector<uint8_t>& V, uint16_t X) {
  V.push_back(static_cast<uint8_t>(X));
  V.push_back(static_cast<uint8_t>(X >> 8));
}

// A 32-bit BI_RGB bitmap, rows bottom-up, bytes B, G, R, (unused).
std::vector<uint8_t> MakeBmp(int32_t W, int32_t H, const std::vector<uint8_t>& Rows) {
  std::vector<uint8_t> B = {'B', 'M'};
  // Pixel data starts after 54 bytes, a 14-byte file header and the 40-byte information header, so
  // a 1 x 1 image with one 4-byte row has a file size of 58.
  Put32LE(B, static_cast<uint32_t>(54 + Rows.size()));
  Put32LE(B, 0);
  Put32LE(B, 54);
  Put32LE(B, 40);
  Put32LE(B, static_cast<uint32_t>(W));
  Put32LE(B, static_cast<uint32_t>(H));
  Put16LE(B, 1);
  // 24 bits a pixel, so the caller must pass rows already padded to a multiple of four bytes.
  Put16LE(B, 24);
  Put32LE(B, 0);
  // The size comes from Rows and is not checked against W and H, which lets a test claim a huge
  // image with only four bytes of pixels.
  Put32LE(B, static_cast<uint32_t>(Rows.size()));
  for (int I = 0; I < 4; ++I) Put32LE(B, 0);
  B.insert(B.end(), Rows.begin(), Rows.end());
  return B;
}

// Bitwise CRC-32 as PNG uses it, starting from all ones and inverted at the end. 0u - (C & 1) is
// all ones when the low bit is set and zero otherwise, so the polynomial is applied without a
// branch.
uint32_t Crc32(const uint8_t* P, size_t N) {
  uint32_t C = 0xFFFFFFFF;
  for (size_t I = 0; I < N; ++I) {
    C ^= P[I];
    for (int K = 0; K < 8; ++K) C = (C >> 1) ^ (0xEDB88320u & (0u - (C & 1)));
  }
  return ~C;
}

// A PNG signature, a valid IHDR claiming the given size and the start of an image-data chunk
// (readers learn the size when they meet it), nothing else.
std::vector<uint8_t> PngHeaderOnly(uint32_t W, uint32_t H) {
  // The last four bytes are the IHDR length, 13, most significant byte first like all PNG
  // integers. They stay out of Chunk because a chunk's checksum covers its type and data, not its
  // length.
  std::vector<uint8_t> P = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
  std::vector<uint8_t> Chunk = {'I', 'H', 'D', 'R'};
  for (uint32_t V : {W, H})
    for (int I = 3; I >= 0; --I) Chunk.push_back(static_cast<uint8_t>(V >> (8 * I)));
  // Bit depth 8 and colour type 6 (RGBA), then the default compression and filter methods and no
  // interlacing.
  Chunk.insert(Chunk.end(), {8, 6, 0, 0, 0});
  P.insert(P.end(), Chunk.begin(), Chunk.end());
  const uint32_t Crc = Crc32(Chunk.data(), Chunk.size());
  for (int I = 3; I >= 0; --I) P.push_back(static_cast<uint8_t>(Crc >> (8 * I)));
  // The chunk claims 0x1000 = 4096 bytes but only four follow, so there is a size to read and no
  // picture to decode.
  P.insert(P.end(), {0, 0, 0x10, 0, 'I', 'D', 'A', 'T', 0x78, 0x9C, 0, 0});
  return P;
}

TEST(ImagesStill, Sniffing) {
  using enum TStillImageFormat;
  struct Row {
    // A std::string can hold zero bytes, but only if the length is given: "II*\0" built without
    // the 4 would lose its last byte.
    std::string Bytes;
    TStillImageFormat Format;
  } Rows[] = {
      {"\x89PNG\r\n\x1a\nrest", sifPng}, {"\xFF\xD8\xFF\xE0", sifJpeg},
      {"GIF89a..", sifGif},              {"GIF87a..", sifGif},
      {std::string("II*\0", 4), sifTiff}, {std::string("MM\0*", 4), sifTiff},
      {"BM" + std::string(12, '\0'), sifBmp}, {"P6\n1 1\n255\n", sifPnm},
      {"<svg/>", sifUnknown},           {"RIFF....WEBP", sifUnknown},
      {"", sifUnknown},                  {"P7 x", sifUnknown},
  };
  for (const Row& Row : Rows) {
    const auto* P = reinterpret_cast<const uint8_t*>(Row.Bytes.data());
    EXPECT_EQ(SniffStillImage({P, Row.Bytes.size()}), Row.Format) << Row.Bytes;
  }
}

TEST(ImagesStill, PngRoundTripKeepsStraightPixelsAndPremultipliesOnRead) {
  // 2 x 2 straight RGBA: opaque red, half-transparent green, transparent, opaque white.
  const uint8_t Rgba[16] = {255, 0, 0, 255, 0, 255, 0, 128, 10, 20, 30, 0, 255, 255, 255, 255};
  std::vector<uint8_t> Png;
  std::string Error;
  ASSERT_TRUE(EncodePngRGBA(Rgba, 2, 2, 8, Png, Error)) << Error;
  TStillImage Image;
  ASSERT_TRUE(DecodeStillImage(Png, Image, Error)) << Error;
  ASSERT_EQ(Image.Width, 2);
  ASSERT_EQ(Image.Height, 2);
  // BGRA order, colours multiplied by alpha: green 255 at alpha 128 becomes 128, and the
  // transparent pixel's 10, 20, 30 become 0.
  const uint8_t Expected[16] = {0, 0, 255, 255, 0, 128, 0, 128, 0, 0, 0, 0, 255, 255, 255, 255};
  EXPECT_EQ(std::memcmp(Image.Pixels.data(), Expected, 16), 0);
  EXPECT_FALSE(EncodePngRGBA(Rgba, 0, 2, 8, Png, Error));
  // Three RGBA pixels need 12 bytes a row, and the stride is 8.
  EXPECT_FALSE(EncodePngRGBA(Rgba, 3, 2, 8, Png, Error)) << "stride too small";
}

TEST(ImagesStill, DecodesEachFormat) {
  // 1 x 1 blue BMP (24-bit rows padded to 4 bytes).
  const std::vector<uint8_t> Bmp = MakeBmp(1, 1, {255, 0, 0, 0});
  // The header takes 11 bytes and the two pixels 6. The explicit 17 is needed because the pixel
  // data contains zero bytes.
  const std::string Pnm("P6\n2 1\n255\n\xFF\x00\x00\x00\xFF\x00", 17);
  // A 1 x 1 GIF with a two-colour table: index 0 is green.
  const uint8_t Gif[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 255, 0, 0, 0,
                         0, ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, ';'};
  struct Row {
    std::vector<uint8_t> Data;
    int32_t W;
    uint8_t B, G, R;
    const char* Why;
  } Rows[] = {
      {Bmp, 1, 255, 0, 0, "BMP"},
      {std::vector<uint8_t>(Pnm.begin(), Pnm.end()), 2, 0, 0, 255, "PNM"},
      {std::vector<uint8_t>(std::begin(Gif), std::end(Gif)), 1, 0, 255, 0, "GIF"},
  };
  for (const Row& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    TStillImage Image;
    std::string Error;
    ASSERT_TRUE(DecodeStillImage(Row.Data, Image, Error)) << Error;
    // Only the first pixel is compared, which for the PNM is the red one; alpha is 255 because
    // none of these inputs has transparency.
    EXPECT_EQ(Image.Width, Row.W);
    EXPECT_EQ(Image.Pixels[0], Row.B);
    EXPECT_EQ(Image.Pixels[1], Row.G);
    EXPECT_EQ(Image.Pixels[2], Row.R);
    EXPECT_EQ(Image.Pixels[3], 255);
  }
}

// A 4 x 4 opaque image of one colour, encoded by gdk-pixbuf's own writer for Type.
std::vector<uint8_t> EncodeWithPixbuf(const char* Type, uint8_t R, uint8_t G, uint8_t B) {
  GdkPixbuf* P = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 4, 4);
  // The fill colour is packed as 0xRRGGBBAA, so 200, 40, 90 gives 0xC8285AFF. The casts come first
  // because shifting a promoted int of 200 by 24 would overflow it.
  gdk_pixbuf_fill(P, (guint32(R) << 24) | (guint32(G) << 16) | (guint32(B) << 8) | 0xFF);
  gchar* Buf = nullptr;
  gsize Size = 0;
  std::vector<uint8_t> Out;
  // On failure Out stays empty, which the caller asserts against.
  if (gdk_pixbuf_save_to_buffer(P, &Buf, &Size, Type, nullptr, nullptr))
    Out.assign(reinterpret_cast<uint8_t*>(Buf), reinterpret_cast<uint8_t*>(Buf) + Size);
  // The bytes are already copied into Out, and g_free accepts null, so success and failure share
  // this cleanup.
  g_free(Buf);
  g_object_unref(P);
  return Out;
}

TEST(ImagesStill, DecodesJpegAndTiff) {
  struct Row {
    const char* Type;
    TStillImageFormat Format;
    // JPEG is lossy and may shift each channel a little; TIFF has to return the exact values.
    int Tolerance;
  } Rows[] = {{"jpeg", TStillImageFormat::sifJpeg, 8}, {"tiff", TStillImageFormat::sifTiff, 0}};
  for (const Row& Row : Rows) {
    SCOPED_TRACE(Row.Type);
    const std::vector<uint8_t> Data = EncodeWithPixbuf(Row.Type, 200, 40, 90);
    ASSERT_FALSE(Data.empty());
    EXPECT_EQ(SniffStillImage(Data), Row.Format);
    TStillImage Image;
    std::string Error;
    ASSERT_TRUE(DecodeStillImage(Data, Image, Error)) << Error;
    EXPECT_EQ(Image.Width, 4);
    EXPECT_EQ(Image.Height, 4);
    EXPECT_NEAR(Image.Pixels[2], 200, Row.Tolerance);
    EXPECT_NEAR(Image.Pixels[1], 40, Row.Tolerance);
    EXPECT_NEAR(Image.Pixels[0], 90, Row.Tolerance);
    EXPECT_EQ(Image.Pixels[3], 255);
    std::vector<uint8_t> Cut(Data.begin(), Data.begin() + static_cast<std::ptrdiff_t>(Data.size() / 3));
    TStillImage Partial;
    // A cut-off file either fails cleanly or yields an image of the stated size, never more.
    if (DecodeStillImage(Cut, Partial, Error)) {
      // 4 x 4 pixels at 4 bytes each, 64 bytes, even if some rows were never in the data.
      EXPECT_EQ(Partial.Pixels.size(), 4u * 4 * 4);
    } else {
      EXPECT_FALSE(Error.empty());
    }
  }
}

TEST(ImagesStill, RefusesCleanly) {
  std::vector<uint8_t> BadCrc = PngHeaderOnly(4, 4);
  // Byte 29 is the first of the IHDR checksum: 8 for the signature, 4 for the length, 4 for the
  // type and 13 for the data come before it.
  BadCrc[29] ^= 0xFF;
  // 10,000,000,000 pixels, more than 32 bits can count. The checksum is valid, so the size is what
  // has to be refused.
  std::vector<uint8_t> Huge = PngHeaderOnly(100000, 100000);
  // 3,600,000,000 pixels, which fits an unsigned 32-bit count but not a signed one.
  std::vector<uint8_t> HugeBmp = MakeBmp(60000, 60000, {0, 0, 0, 0});
  const std::string Svg = "<svg xmlns='http://www.w3.org/2000/svg'/>";
  // A fuzzer's find: a 4 GiB information header size in a tiny file.
  std::vector<uint8_t> BmpHugeHeader = {'B', 'M', 0x10};
  // The information header size sits at offset 14 and so reads 0xF3F3F3F3, or 4,092,851,187, in a
  // file of 69 bytes.
  BmpHugeHeader.resize(69, 0xF3);
  struct Row {
    std::vector<uint8_t> Data;
    // Counted in pixels: the 4 x 4 header has 16, one more than the cap of 15 in its row.
    uint64_t Cap;
    // Matching part of the message shows that each input is refused for its own reason and not by
    // some earlier check.
    const char* ErrorPart;
    const char* Why;
  } Rows[] = {
      {BadCrc, DefaultMaxImagePixels, "invalid png", "header checksum wrong"},
      {Huge, DefaultMaxImagePixels, "too large", "cap before decoding"},
      {PngHeaderOnly(4, 4), 15, "too large", "a small cap"},
      {HugeBmp, DefaultMaxImagePixels, "too large", "BMP over the cap"},
      {BmpHugeHeader, DefaultMaxImagePixels, "header size", "BMP header size out of range"},
      {std::vector<uint8_t>(Svg.begin(), Svg.end()), DefaultMaxImagePixels, "unsupported",
       "SVG is not read here"},
      {{}, DefaultMaxImagePixels, "unsupported", "empty"},
  };
  for (const Row& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    TStillImage Image;
    std::string Error;
    EXPECT_FALSE(DecodeStillImage(Row.Data, Image, Error, Row.Cap));
    EXPECT_NE(Error.find(Row.ErrorPart), std::string::npos) << Error;
    EXPECT_TRUE(Image.Pixels.empty());
  }
  TStillImage Image;
  std::string Error;
  EXPECT_FALSE(DecodeStillImageFile("/nonexistent/image.png", Image, Error));
  EXPECT_NE(Error.find("cannot open"), std::string::npos);
}

}  // namespace
