// The WebP decoder against the public conformance files (lossy, alpha and lossless, bit-exact to
// the reference decoder), against small hand-built bitstreams and edited files (one fault
// each), and against damaged files; the raster entry and the zlib inflater.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>

#include "CssSuiteJson.h"
#include "Vp8lWriter.h"
#include "base/Base.Streams.h"
#include "brisel/source/common/Brisel.ImageUtils.h"
#include "brisel/source/common/Brisel.WebP.Decoder.h"
#include "platform/images/Images.Still.h"
#include "varrow/crypto/Varrow.Crypto.Hash.h"
#include "support/SuiteData.h"

namespace {

namespace fs = std::filesystem;

fs::path WebPSuite() { return TestdataFolder() / "libwebp-test-data"; }

// A file that cannot be opened gives an empty vector and no error, so tests that name a particular
// file check for emptiness. Binary mode keeps line-end bytes as they are.
std::vector<uint8_t> ReadFile(const fs::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

// The RGBA pixels of a PAM file as the reference decoder writes them.
bool ReadPam(const fs::path& Path, int32_t& Width, int32_t& Height, std::vector<uint8_t>& Rgba) {
  const std::vector<uint8_t> Bytes = ReadFile(Path);
  const std::string Text(Bytes.begin(), Bytes.end());
  // The header is text and ends with this line; the pixels start right after its 7 characters. The
  // string holds the whole file, zero bytes included.
  const size_t End = Text.find("ENDHDR\n");
  if (End == std::string::npos) return false;
  // The added 6 and, below, 7 are the lengths of the labels with their blank; atoi stops at the
  // line end.
  Width = std::atoi(Text.c_str() + Text.find("WIDTH ") + 6);
  Height = std::atoi(Text.c_str() + Text.find("HEIGHT ") + 7);
  Rgba.assign(Bytes.begin() + static_cast<ptrdiff_t>(End + 7), Bytes.end());
  // Four bytes per pixel must fill the rest of the file exactly, which refuses a cut file or one
  // with another depth.
  return Rgba.size() == size_t(Width) * size_t(Height) * 4;
}

// Swaps the first and third byte of each pixel in its own copy, leaving the caller's pixels as
// they were. The size must be a multiple of 4.
std::vector<uint8_t> BgraToRgba(std::vector<uint8_t> P) {
  for (size_t I = 0; I < P.size(); I += 4) std::swap(P[I], P[I + 2]);
  return P;
}

// Premultiplied BGRA through the raster entry, as the canvas gets it.
bool DecodeThroughRasterEntry(const std::vector<uint8_t>& Data, int32_t& W, int32_t& H, std::vector<uint8_t>& Pixels) {
  TMemoryStream Stream;
  Stream.WriteBuffer(Data.data(), static_cast<int64_t>(Data.size()));
  int32_t Stride = 0;
  // A stride of exactly four bytes per pixel means rows without padding, so callers can compare
  // whole pixel vectors.
  return BriselDecodeRasterStream(Stream, Pixels, W, H, Stride) && Stride == W * 4;
}

TEST(BriselWebP, LosslessVectorsDecodeToTheirReferencePixels) {
  const fs::path Root = WebPSuite();
  if (!fs::is_directory(Root)) HW_MISSING_SUITE("libwebp test data not found at " << Root);
  struct TGroup {
    std::string Prefix, Reference;
  };
  int Checked = 0;
  // All files whose names start with Prefix show the same picture, stored as Reference. The third
  // group has a single file, so its prefix is the full name.
  for (const TGroup& G : {TGroup{"lossless_vec_1_", "grid"}, TGroup{"lossless_vec_2_", "peak"},
                          TGroup{"lossless_color_transform.webp", "lossless_color_transform"}}) {
    int32_t W = 0, H = 0;
    std::vector<uint8_t> Want;
    ASSERT_TRUE(ReadPam(Root / (G.Reference + ".pam"), W, H, Want)) << G.Reference;
    // The same picture as PNG through the raster entry, where it exists.
    int32_t PngW = 0, PngH = 0;
    std::vector<uint8_t> WantPremultiplied;
    // The PNG is a second reference, used where the suite has one: it checks the premultiplied
    // output of the raster entry, while the PAM checks the straight output of WebPDecodeBGRA.
    const bool HavePng = fs::exists(Root / (G.Reference + ".png"));
    if (HavePng) {
      ASSERT_TRUE(DecodeThroughRasterEntry(ReadFile(Root / (G.Reference + ".png")), PngW, PngH, WantPremultiplied));
    }
    for (const auto& Entry : fs::directory_iterator(Root)) {
      const std::string Name = Entry.path().filename().string();
      // rfind with position 0 tries a match at the start alone, so this is a "starts with" test.
      if (Name.rfind(G.Prefix, 0) != 0 || Entry.path().extension() != ".webp") continue;
      SCOPED_TRACE(Name);
      const std::vector<uint8_t> Data = ReadFile(Entry.path());
      int32_t GotW = 0, GotH = 0;
      std::vector<uint8_t> Pixels;
      std::string Error;
      ASSERT_TRUE(WebPDecodeBGRA(Data.data(), Data.size(), GotW, GotH, Pixels, Error)) << Error;
      EXPECT_EQ(GotW, W);
      EXPECT_EQ(GotH, H);
      EXPECT_TRUE(BgraToRgba(Pixels) == Want) << "pixels differ from " << G.Reference << ".pam";
      if (HavePng) {
        // Overwrites the size and pixels of the direct decode, so it has to come after their
        // comparison with the PAM.
        ASSERT_TRUE(DecodeThroughRasterEntry(Data, GotW, GotH, Pixels));
        EXPECT_EQ(GotW, PngW);
        EXPECT_TRUE(Pixels == WantPremultiplied) << "pixels differ from " << G.Reference << ".png";
      }
      ++Checked;
    }
  }
  std::printf("lossless vectors equal to their reference: %d\n", Checked);
  // Fixes the number of files over the three groups. An incomplete suite folder fails here instead
  // of passing with fewer files, and a new file with one of the prefixes needs this number
  // changed.
  EXPECT_EQ(Checked, 33);
}

// A WebP file as its list of chunks, and back.
struct TChunk {
  // All four characters count, so the lossy type is "VP8 " with its blank.
  std::string Type;
  // The data alone, without the size field or the padding byte; JoinChunks makes both anew.
  std::vector<uint8_t> Payload;
};

// Walks the chunks after the 12-byte RIFF header and stops at the first one that is not complete,
// keeping those before it. A file shorter than 20 bytes gives an empty list.
std::vector<TChunk> SplitChunks(const std::vector<uint8_t>& File) {
  std::vector<TChunk> Out;
  for (size_t Pos = 12; Pos + 8 <= File.size();) {
    // Each byte is widened before its shift, since a byte above 127 shifted by 24 would not fit an
    // int.
    const size_t Size = size_t(File[Pos + 4]) | size_t(File[Pos + 5]) << 8 | size_t(File[Pos + 6]) << 16 |
                        size_t(File[Pos + 7]) << 24;
    // The loop condition has made sure that Pos + 8 is within the file, so the subtraction cannot
    // wrap. Comparing this way also avoids adding a huge Size to Pos.
    if (Size > File.size() - Pos - 8) break;
    const auto Begin = File.begin() + static_cast<ptrdiff_t>(Pos + 8);
    Out.push_back({std::string(File.begin() + static_cast<ptrdiff_t>(Pos), File.begin() + static_cast<ptrdiff_t>(Pos + 4)),
                   std::vector<uint8_t>(Begin, Begin + static_cast<ptrdiff_t>(Size))});
    // Chunks start at even offsets: a payload of 5 bytes moves Pos on by 14.
    Pos += 8 + Size + (Size & 1);
  }
  return Out;
}

// Sizes and padding are computed from the payloads, so after an edit the container is consistent
// again and the decoder meets the fault inside the chunk, not in the framing.
std::vector<uint8_t> JoinChunks(const std::vector<TChunk>& Chunks) {
  std::vector<uint8_t> File = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
  for (const TChunk& C : Chunks) {
    File.insert(File.end(), C.Type.begin(), C.Type.end());
    const uint32_t Size = static_cast<uint32_t>(C.Payload.size());
    for (int I = 0; I < 4; ++I) File.push_back(uint8_t(Size >> (8 * I)));
    File.insert(File.end(), C.Payload.begin(), C.Payload.end());
    if (Size % 2) File.push_back(0);
  }
  // Known only once all chunks are in place, hence the zeros written at first and patched in bytes
  // 4 to 7.
  const uint32_t RiffSize = static_cast<uint32_t>(File.size() - 8);
  for (int I = 0; I < 4; ++I) File[4 + I] = uint8_t(RiffSize >> (8 * I));
  return File;
}

// Returns the first chunk of the type, or null. The pointer leads into the vector and is lost when
// the vector grows or goes away; the edits below use it at once and rely on the sample having the
// chunk.
TChunk* FindChunk(std::vector<TChunk>& Chunks, const std::string& Type) {
  for (TChunk& C : Chunks)
    if (C.Type == Type) return &C;
  return nullptr;
}

std::string Md5Hex(const std::vector<uint8_t>& Data) {
  THash_MD5 Md5;
  const auto Digest = Md5.ComputeHash(Data);
  std::string Hex;
  for (uint8_t B : Digest) {
    static constexpr char Digits[] = "0123456789abcdef";
    // High half first and in lower case, to match the text of the suite's list: the byte 0x3C
    // becomes "3c".
    Hex += Digits[B >> 4];
    Hex += Digits[B & 15];
  }
  return Hex;
}

// The file the reference decoder writes with -pam: straight RGBA after a PAM header.
std::vector<uint8_t> PamFile(int32_t W, int32_t H, const std::vector<uint8_t>& Bgra) {
  // The checksum covers this header too, so one changed blank or line end would make every file
  // differ.
  const std::string Header = "P7\nWIDTH " + std::to_string(W) + "\nHEIGHT " + std::to_string(H) +
                             "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  std::vector<uint8_t> Out(Header.begin(), Header.end());
  const std::vector<uint8_t> Rgba = BgraToRgba(Bgra);
  Out.insert(Out.end(), Rgba.begin(), Rgba.end());
  return Out;
}

// Every file the suite lists a PAM sum for decodes to exactly the reference decoder's output.
TEST(BriselWebP, SuiteFilesDecodeBitExactToTheReferenceDecoder) {
  const fs::path Root = WebPSuite();
  if (!fs::is_directory(Root)) HW_MISSING_SUITE("libwebp test data not found at " << Root);
  std::map<std::string, std::string> Expected;  // file name -> MD5 of its PAM output
  std::ifstream List(Root / "libwebp_tests.md5");
  // The list holds pairs of checksum and name. Cutting off ".pam" turns "a.webp.pam" into
  // "a.webp", the name of the file to decode.
  for (std::string Sum, Name; List >> Sum >> Name;)
    if (Name.size() > 4 && Name.compare(Name.size() - 4, 4, ".pam") == 0) Expected[Name.substr(0, Name.size() - 4)] = Sum;
  ASSERT_FALSE(Expected.empty()) << "no .pam sums in libwebp_tests.md5";
  std::map<std::string, std::pair<int, int>> Counts;  // kind -> (bit-exact, files)
  for (const auto& Entry : fs::directory_iterator(Root)) {
    const std::string Name = Entry.path().filename().string();
    const auto It = Expected.find(Name);
    // Files without a listed sum have nothing to be compared with. The walk goes by the folder, so
    // a listed file that is absent is not counted either.
    if (It == Expected.end()) continue;
    SCOPED_TRACE(Name);
    const std::vector<uint8_t> Data = ReadFile(Entry.path());
    std::vector<TChunk> Chunks = SplitChunks(Data);
    // VP8L is looked for first, so a file with that chunk counts as lossless whatever else it
    // holds; ALPH then splits the lossy files.
    const std::string Kind = FindChunk(Chunks, "VP8L") ? "lossless" : FindChunk(Chunks, "ALPH") ? "lossy+alpha" : "lossy";
    // Both names refer to the pair inside the map, which starts as 0, 0 when a kind is first met.
    auto& [Exact, Files] = Counts[Kind];
    ++Files;
    int32_t W = 0, H = 0;
    std::vector<uint8_t> Pixels;
    std::string Error;
    // A file that cannot be decoded ends the whole test here, whereas differing pixels below are
    // noted and the walk goes on.
    ASSERT_TRUE(WebPDecodeBGRA(Data.data(), Data.size(), W, H, Pixels, Error)) << Error;
    const bool Same = Md5Hex(PamFile(W, H, Pixels)) == It->second;
    EXPECT_TRUE(Same) << "output differs from the reference decoder's";
    Exact += Same;
  }
  int Total = 0;
  for (const auto& [Kind, Count] : Counts) {
    std::printf("%-12s bit-exact to the reference decoder: %d of %d\n", Kind.c_str(), Count.first, Count.second);
    Total += Count.first;
  }
  std::printf("all kinds: %d bit-exact (%zu files listed, those present were checked)\n", Total, Expected.size());
  // Looking up a kind that never occurred creates a count of 0, so a folder without such files
  // fails here.
  EXPECT_GT(Counts["lossy"].second, 0);
  EXPECT_GT(Counts["lossy+alpha"].second, 0);
}

// Edits of a real lossy file with alpha: each changes one thing the decoder must honour.
TEST(BriselWebP, LossyContainerAndFrameHeaderCases) {
  const fs::path Root = WebPSuite();
  if (!fs::is_directory(Root)) HW_MISSING_SUITE("libwebp test data not found at " << Root);
  const std::vector<uint8_t> Original = ReadFile(Root / "lossy_alpha1.webp");
  ASSERT_FALSE(Original.empty());
  int32_t W = 0, H = 0;
  std::vector<uint8_t> Reference;
  std::string Error;
  ASSERT_TRUE(WebPDecodeBGRA(Original.data(), Original.size(), W, H, Reference, Error)) << Error;
  // The rows that expect an opaque result prove something only if the unedited file has
  // transparent pixels.
  bool Transparent = false;
  for (size_t I = 3; I < Reference.size(); I += 4) Transparent |= Reference[I] < 255;
  ASSERT_TRUE(Transparent) << "the sample file has an alpha plane";

  using TEdit = void (*)(std::vector<TChunk>&);
  struct TRow {
    const char* Why;
    // The edits rely on fixed offsets. Byte 0 of ALPH holds the compression in its low bits, so
    // {0, 1, 2, 3} is raw alpha with just three samples. In a VP8 frame, bit 0 of byte 0 marks an
    // inter frame, bytes 0 to 2 also hold the first partition's size, bytes 3 to 5 the start code,
    // 6 and 7 the width, 8 and 9 the height. 0xFF in byte 2 claims a partition of at least 0xFF <<
    // 11 = 522240 bytes.
    TEdit Edit;
    // Damage to the alpha plane is not fatal: the picture is still delivered, with alpha 255
    // throughout. Damage to the VP8 frame refuses the file.
    const char* Error;  // null: decodes, opaque, same colours
  } Rows[] = {
      {"VP8X alpha flag clear: the ALPH chunk is ignored", [](std::vector<TChunk>& C) { FindChunk(C, "VP8X")->Payload[0] &= ~0x10; }, nullptr},
      {"raw alpha shorter than the picture", [](std::vector<TChunk>& C) { FindChunk(C, "ALPH")->Payload = {0, 1, 2, 3}; }, nullptr},
      {"alpha compression 2", [](std::vector<TChunk>& C) { FindChunk(C, "ALPH")->Payload[0] = 2; }, nullptr},
      {"lossless alpha stream cut short", [](std::vector<TChunk>& C) { FindChunk(C, "ALPH")->Payload.resize(3); }, nullptr},
      {"an inter frame", [](std::vector<TChunk>& C) { FindChunk(C, "VP8 ")->Payload[0] |= 1; }, "not a key frame"},
      {"a bad start code", [](std::vector<TChunk>& C) { FindChunk(C, "VP8 ")->Payload[4] = 0; }, "start code"},
      {"a zero width", [](std::vector<TChunk>& C) {
         // Clears the 14 bits of the width together with the two scaling bits above them.
         auto& P = FindChunk(C, "VP8 ")->Payload;
         P[6] = P[7] = 0;
       }, "zero size"},
      {"16383 x 16383 pixels", [](std::vector<TChunk>& C) {
         auto& P = FindChunk(C, "VP8 ")->Payload;
         // Low bytes of 0xFF and high bytes of 0x3F give 0x3FFF = 16383, the largest value of 14
         // bits, with the scaling bits left at 0.
         P[6] = P[8] = 0xFF;
         P[7] = P[9] = 0x3F;
       }, "exceeds the limit"},
      {"first partition larger than the chunk", [](std::vector<TChunk>& C) { FindChunk(C, "VP8 ")->Payload[2] = 0xFF; }, "first partition"},
      {"token data cut short", [](std::vector<TChunk>& C) {
         // The remaining half must still contain the first partition, otherwise the size check of
         // the row above would answer instead of the token reader.
         auto& P = FindChunk(C, "VP8 ")->Payload;
         P.resize(P.size() / 2);
       }, "ends early"},
      {"a 9-byte frame", [](std::vector<TChunk>& C) { FindChunk(C, "VP8 ")->Payload.resize(9); }, "too short"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    // Split again for each row, so every edit starts from the unchanged file and the faults do not
    // add up.
    std::vector<TChunk> Chunks = SplitChunks(Original);
    Row.Edit(Chunks);
    const std::vector<uint8_t> File = JoinChunks(Chunks);
    std::vector<uint8_t> Pixels;
    const bool Ok = WebPDecodeBGRA(File.data(), File.size(), W, H, Pixels, Error);
    if (Row.Error) {
      EXPECT_FALSE(Ok);
      EXPECT_NE(Error.find(Row.Error), std::string::npos) << Error;
      // A refused file must leave no pixels behind, not even those decoded before the fault.
      EXPECT_TRUE(Pixels.empty());
      continue;
    }
    ASSERT_TRUE(Ok) << Error;
    ASSERT_EQ(Pixels.size(), Reference.size());
    bool Opaque = true, SameColours = true;
    for (size_t I = 0; I < Pixels.size(); I += 4) {
      // Alpha is checked apart from the three colour bytes. These can be compared with the
      // transparent original because WebPDecodeBGRA does not multiply them by alpha.
      Opaque &= Pixels[I + 3] == 255;
      SameColours &= std::equal(Pixels.begin() + static_cast<ptrdiff_t>(I), Pixels.begin() + static_cast<ptrdiff_t>(I + 3),
                                Reference.begin() + static_cast<ptrdiff_t>(I));
    }
    EXPECT_TRUE(Opaque);
    EXPECT_TRUE(SameColours);
  }
}


// Wraps one payload as a whole file, with the same sizes and padding as JoinChunks. Type must have
// four characters, so the lossy type is passed with its blank.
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


// The payload is 13 bytes for any size: 40 header bits, 3 flag bits and five codes of 11 bits make
// 98 bits. With the chunk header and padding the file has 34 bytes. A Version other than 0 makes
// an image that must be refused.
std::vector<uint8_t> SolidImage(uint32_t Width, uint32_t Height, uint8_t R, uint8_t G, uint8_t B, uint8_t A,
                                uint32_t Version = 0) {
  return Riff(SolidVp8l(Width, Height, R, G, B, A, Version));
}

TEST(BriselWebP, OneSymbolCodesCostNoBitsAndAlphaIsKept) {
  const std::vector<uint8_t> File = SolidImage(3, 2, 200, 100, 50, 128);
  int32_t W = 0, H = 0;
  std::vector<uint8_t> Pixels;
  std::string Error;
  ASSERT_TRUE(WebPDecodeBGRA(File.data(), File.size(), W, H, Pixels, Error)) << Error;
  ASSERT_EQ(W, 3);
  ASSERT_EQ(H, 2);
  // WebPDecodeBGRA keeps the colours straight, so the bytes are those given to SolidImage in the
  // order blue, green, red, alpha.
  for (size_t I = 0; I < Pixels.size(); I += 4)
    EXPECT_EQ(std::vector<uint8_t>(Pixels.begin() + I, Pixels.begin() + I + 4), (std::vector<uint8_t>{50, 100, 200, 128}));
  // The still entry premultiplies with rounding.
  ASSERT_TRUE(BriselWebPDecode(File.data(), File.size(), W, H, Pixels));
  // With alpha 128 the channels become 50 * 128 / 255 = 25.1, 100 * 128 / 255 = 50.2 and 200 * 128
  // / 255 = 100.4, rounded to 25, 50 and 100.
  EXPECT_EQ(std::vector<uint8_t>(Pixels.begin(), Pixels.begin() + 4), (std::vector<uint8_t>{25, 50, 100, 128}));
}

TEST(BriselWebP, MalformedStreamsFailWithANamedDefect) {
  // A green code whose only symbol is 256 (a backward reference of length 1) with distance code 1:
  // every pixel copies the one above, which for the first pixel lies before the image.
  TBitWriter Ref = Header(1, 1);
  // No transform, no colour cache, no meta codes. The lengths that follow must fill the green
  // alphabet exactly: a zero run is its 7-bit value plus 11, so 127, 107 and 12 give 138, 118 and
  // 23, and 138 + 118 + 1 + 23 = 280, which is 256 literals and 24 length codes. The single length
  // 1 falls on symbol 256.
  Ref.Put(0, 1).Put(0, 1).Put(0, 1);
  // Normal code: four code-length code lengths (17, 18, 0, 1) = (0, 1, 0, 1).
  Ref.Put(0, 1).Put(0, 4).Put(0, 3).Put(1, 3).Put(0, 3).Put(1, 3).Put(0, 1);
  // Symbol 1 has code 0 and 18 has code 1: 138 + 118 zeros, then length 1, then 23 zeros.
  Ref.Put(1, 1).Put(127, 7).Put(1, 1).Put(107, 7).Put(0, 1).Put(1, 1).Put(12, 7);
  // Red, blue and alpha are one-symbol codes. The distance code uses the shorter form with a 1-bit
  // symbol; its symbol 0 stands for distance code 1. Eight zero bits follow as spare data, so the
  // stream does not end before the reference is met.
  Ref.OneSymbol(0).OneSymbol(0).OneSymbol(0).Put(1, 1).Put(0, 1).Put(0, 1).Put(0, 1).Put(0, 8);

  TBitWriter FiveTransforms = Header(1, 1);
  // A set bit announces a transform and type 2 is subtract-green, which has no data of its own, so
  // the five can follow one another directly. All have the same type, yet the error expected is
  // the count.
  for (int I = 0; I < 5; ++I) FiveTransforms.Put(1, 1).Put(2, 2);

  TBitWriter Cache0 = Header(1, 1), Cache12 = Header(1, 1);
  // No transform, then a cache whose size is given in 4 bits. The format allows 1 to 11, so 0 and
  // 12 are the nearest values outside on either side.
  Cache0.Put(0, 1).Put(1, 1).Put(0, 4);
  Cache12.Put(0, 1).Put(1, 1).Put(12, 4);

  TBitWriter BadSymbol = Header(1, 1);
  // The codes come in the order green, red, blue, alpha, distance. The distance alphabet has 40
  // symbols, 0 to 39, so 40 is the first one outside, while the same 8-bit form is valid for the
  // other four.
  BadSymbol.Put(0, 1).Put(0, 1).Put(0, 1).OneSymbol(1).OneSymbol(1).OneSymbol(1).OneSymbol(1).OneSymbol(40);

  const std::vector<uint8_t> Lossless = SolidImage(1, 1, 1, 2, 3, 4);
  std::vector<uint8_t> Truncated = Lossless;
  // One byte less would remove just the padding. Four bytes leave 30 of 34, so the chunk claims
  // data up to byte 33 that is not there and is not accepted as an image chunk.
  Truncated.resize(Truncated.size() - 4);
  struct TRow {
    std::vector<uint8_t> File;
    // A part of the expected message, enough to tell which check refused the file.
    std::string Error;
  } Rows[] = {
      {Riff(Ref.Bytes), "reaches before the first pixel"},
      {Riff(FiveTransforms.Bytes), "transform count 5 exceeds 4"},
      {Riff(Cache0.Bytes), "colour cache bits 0"},
      {Riff(Cache12.Bytes), "colour cache bits 12"},
      {Riff(BadSymbol.Bytes), "symbol 40 outside its alphabet"},
      {SolidImage(1, 1, 1, 2, 3, 4, 1), "version 1"},
      {Riff(Header(16384, 16384).Put(0, 3).Bytes), "exceeds the limit"},
      {Riff({0x2F, 0, 0, 0, 0}, "VP8 "), "VP8 chunk of 5 bytes is too short"},
      {Riff({0x2E, 0, 0, 0, 0, 0}), "signature"},
      {Truncated, "no image chunk"},
      {{'R', 'I', 'F', 'F', 0}, "no RIFF WEBP header"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Error);
    // The outputs start non-zero and non-empty, so the checks below show that a failing call
    // resets them.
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
  // A lossy chunk of two bytes, too short for a frame header: choosing it would make the decode
  // fail. Its length is even, so it needs no padding.
  const std::vector<uint8_t> Lossy = {'V', 'P', '8', ' ', 2, 0, 0, 0, 1, 2};
  // Offset 12 is the first place after the RIFF header, so the lossy chunk comes first and order
  // alone would favour it. The RIFF size keeps its old value.
  File.insert(File.begin() + 12, Lossy.begin(), Lossy.end());
  int32_t W = 0, H = 0;
  std::vector<uint8_t> Pixels;
  std::string Error;
  ASSERT_TRUE(WebPDecodeBGRA(File.data(), File.size(), W, H, Pixels, Error)) << Error;
  // Index 2 is red in BGRA, the 9 given to SolidImage.
  EXPECT_EQ(Pixels[2], 9);
}

// Every cut and a seeded set of bit flips of real files: each gives a result or a clean error;
// ASan and UBSan watch the rest.
TEST(BriselWebP, TruncatedAndFlippedFilesNeverCrash) {
  const fs::path Root = WebPSuite();
  if (!fs::is_directory(Root)) HW_MISSING_SUITE("libwebp test data not found at " << Root);
  // The fixed seed gives the same flips on each run, so a failure can be repeated.
  std::mt19937 Random(30);
  int Runs = 0;
  for (const char* Name : {"lossless_vec_1_15.webp", "lossless_vec_2_11.webp", "lossless_color_transform.webp",
                           "color_cache_bits_11.webp", "dual_transform.webp", "vp80-00-comprehensive-007.webp",
                           "lossy_alpha1.webp"}) {
    const std::vector<uint8_t> Data = ReadFile(Root / Name);
    ASSERT_FALSE(Data.empty()) << Name;
    int32_t W = 0, H = 0;
    std::vector<uint8_t> Pixels;
    std::string Error;
    // At least 1, or the loop over a file of under 100 bytes would never advance. A file of 5000
    // bytes is cut at every 50th byte, starting with an empty input.
    const size_t Step = std::max<size_t>(1, Data.size() / 100);
    for (size_t Cut = 0; Cut < Data.size(); Cut += Step, ++Runs)
      EXPECT_TRUE(WebPDecodeBGRA(Data.data(), Cut, W, H, Pixels, Error) || !Error.empty());
    // The image chunk cut short with its size field to match, so the bitstream itself ends early.
    for (TChunk& Chunk : SplitChunks(Data)) {
      // Other chunks hold no coded image data, so cutting them would not exercise the bit readers.
      if (Chunk.Type != "VP8 " && Chunk.Type != "VP8L" && Chunk.Type != "ALPH") continue;
      const std::vector<uint8_t> Whole = Chunk.Payload;
      for (size_t Cut = 0; Cut < Whole.size(); Cut += std::max<size_t>(1, Whole.size() / 20), ++Runs) {
        // Split anew for each cut, so the other chunks are whole and a single bitstream ends
        // early.
        std::vector<TChunk> Chunks = SplitChunks(Data);
        FindChunk(Chunks, Chunk.Type)->Payload.assign(Whole.begin(), Whole.begin() + static_cast<ptrdiff_t>(Cut));
        const std::vector<uint8_t> File = JoinChunks(Chunks);
        EXPECT_TRUE(WebPDecodeBGRA(File.data(), File.size(), W, H, Pixels, Error) || !Error.empty());
      }
    }
    for (int I = 0; I < 60; ++I, ++Runs) {
      std::vector<uint8_t> Flipped = Data;
      // Flips one bit past the first 12 bytes. Damage to the RIFF header would be refused at once
      // and reach none of the code behind it.
      Flipped[12 + Random() % (Flipped.size() - 12)] ^= uint8_t(1u << (Random() % 8));
      EXPECT_TRUE(WebPDecodeBGRA(Flipped.data(), Flipped.size(), W, H, Pixels, Error) || !Error.empty());
    }
  }
  std::printf("damaged WebP files decoded or refused: %d\n", Runs);
}

// A frame the fuzzer found whose dequantised coefficients overflow 32-bit products in the inverse
// transform; the sanitizers flag any such arithmetic.
TEST(BriselWebP, HugeCoefficientsDecodeWithoutOverflow) {
  // The file holds a bare VP8 frame without a container, so Riff has to wrap it before decoding.
  const std::vector<uint8_t> Frame = ReadFile(HW_SOURCE_DIR "/tests/data/webp/huge-coefficients.vp8");
  ASSERT_FALSE(Frame.empty());
  const std::vector<uint8_t> File = Riff(Frame, "VP8 ");
  int32_t W = 0, H = 0;
  std::vector<uint8_t> Pixels;
  std::string Error;
  // Either outcome passes: what matters is that the arithmetic on the way raises no sanitizer
  // report.
  EXPECT_TRUE(WebPDecodeBGRA(File.data(), File.size(), W, H, Pixels, Error) || !Error.empty());
}

std::vector<uint8_t> Compress(const std::vector<uint8_t>& Plain) {
  // Size goes in as the room available, which compressBound makes large enough for the worst case,
  // and comes back as the length written; the vector is then cut to it.
  uLongf Size = compressBound(Plain.size());
  std::vector<uint8_t> Out(Size);
  EXPECT_EQ(compress(Out.data(), &Size, Plain.data(), Plain.size()), Z_OK);
  Out.resize(Size);
  return Out;
}

TEST(BriselImageUtils, InflateDeliversExactlyTheExpectedLength) {
  std::vector<uint8_t> Plain150(150);
  // 7 and 256 have no common factor, so all 150 bytes differ and a shifted or repeated piece of
  // output is noticed.
  for (size_t I = 0; I < Plain150.size(); ++I) Plain150[I] = uint8_t(I * 7);
  const std::vector<uint8_t> Plain99(Plain150.begin(), Plain150.begin() + 99);
  std::vector<uint8_t> Out;
  // One byte short of the expected length is a failure and leaves the output empty, not a partial
  // result.
  EXPECT_FALSE(BriselInflateZlib(Compress(Plain99), Out, 100));
  EXPECT_TRUE(Out.empty());
  // A longer stream is accepted and cut at the expected length, so 100 of the 150 bytes arrive.
  ASSERT_TRUE(BriselInflateZlib(Compress(Plain150), Out, 100));
  EXPECT_EQ(Out, std::vector<uint8_t>(Plain150.begin(), Plain150.begin() + 100));
  // An expected length of 0 means no fixed length: the whole stream is delivered.
  ASSERT_TRUE(BriselInflateZlib(Compress(Plain150), Out, 0));
  EXPECT_EQ(Out, Plain150);
  std::vector<uint8_t> Cut = Compress(Plain150);
  Cut.resize(Cut.size() / 2);
  EXPECT_FALSE(BriselInflateZlib(Cut, Out, 0)) << "a stream without its end is refused";
  EXPECT_FALSE(BriselInflateZlib({}, Out, 0));
  // A length of 2^40 bytes must come back as false; an exception from trying to reserve that much
  // would fail the test.
  EXPECT_FALSE(BriselInflateZlib(Cut, Out, int64_t(1) << 40));
}

TEST(BriselImageUtils, RasterStreamDecodesWebPAndStillFormatsAsPremultipliedBgra) {
  // A PNG pixel of red 255 with alpha 128 comes out premultiplied through the platform reader.
  const uint8_t Rgba[4] = {255, 0, 0, 128};
  std::vector<uint8_t> Png;
  std::string Error;
  ASSERT_TRUE(EncodePngRGBA(Rgba, 1, 1, 4, Png, Error)) << Error;
  std::vector<uint8_t> Truncated = SolidImage(4, 4, 1, 2, 3, 255);
  // Takes the padding byte and the last two bytes of the payload, so the chunk's stated size runs
  // past the end.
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
    // An empty row leaves the stream as created, as there is no data to point at.
    if (!Row.Data.empty()) Stream.WriteBuffer(Row.Data.data(), static_cast<int64_t>(Row.Data.size()));
    std::vector<uint8_t> Pixels(4);
    // Starting at -1, and with four bytes in Pixels, shows whether a refused stream really resets
    // all outputs.
    int32_t W = -1, H = -1, Stride = -1;
    ASSERT_EQ(BriselDecodeRasterStream(Stream, Pixels, W, H, Stride), Row.Ok);
    if (!Row.Ok) {
      EXPECT_TRUE(Pixels.empty());
      // The bitwise or is 0 only if all three values are 0.
      EXPECT_EQ(W | H | Stride, 0);
      continue;
    }
    EXPECT_EQ(Stride, W * 4);
    // For the PNG, red 255 * 128 / 255 = 128, so the pixel reads 0, 0, 128, 128 in BGRA order.
    EXPECT_EQ(std::vector<uint8_t>(Pixels.begin(), Pixels.begin() + 4), Row.FirstPixel);
  }
}

}  // namespace
