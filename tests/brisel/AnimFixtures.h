// Builders for the animation decoders' tests: GIF files block by block (with a plain LZW encoder),
// PNG/APNG files chunk by chunk, known frames as straight RGBA, and the conversion of such frames
// to the premultiplied BGRA a decoder emits.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Base.Streams.h"
#include "brisel/source/common/Brisel.ImageUtils.h"
#include "platform/images/Images.Still.h"

namespace AnimFixtures {

using TBytes = std::vector<uint8_t>;

inline TBytes ReadFile(const std::filesystem::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::filesystem::path& Path, const TBytes& Data) {
  std::ofstream Out(Path, std::ios::binary);
  Out.write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
}

inline void Append(TBytes& B, std::string_view Text) { B.insert(B.end(), Text.begin(), Text.end()); }
inline void AppendLe16(TBytes& B, uint32_t V) {
  B.push_back(uint8_t(V));
  B.push_back(uint8_t(V >> 8));
}
inline void AppendBe32(TBytes& B, uint32_t V) {
  for (int S = 24; S >= 0; S -= 8) B.push_back(uint8_t(V >> S));
}
inline void AppendLe24(TBytes& B, uint32_t V) {
  for (int S = 0; S < 24; S += 8) B.push_back(uint8_t(V >> S));
}
inline void AppendLe32(TBytes& B, uint32_t V) {
  for (int S = 0; S < 32; S += 8) B.push_back(uint8_t(V >> S));
}

// ---- GIF ----------------------------------------------------------------------------------

// LZW codes for Indices, packed least significant bit first. With Compress false every index
// is sent as a literal code (a clear code before the table would widen the codes); otherwise a
// plain greedy encoder that fills the table and then clears it.
inline TBytes LzwEncode(const std::vector<uint8_t>& Indices, int MinCodeSize, bool Compress = true) {
  const int Clear = 1 << MinCodeSize, End = Clear + 1;
  TBytes Out;
  uint32_t Acc = 0;
  int AccBits = 0, Width = MinCodeSize + 1, Next = End + 1;
  auto Emit = [&](int Code) {
    Acc |= uint32_t(Code) << AccBits;
    AccBits += Width;
    while (AccBits >= 8) {
      Out.push_back(uint8_t(Acc));
      Acc >>= 8;
      AccBits -= 8;
    }
  };
  auto Reset = [&] {
    Emit(Clear);
    Width = MinCodeSize + 1;
    Next = End + 1;
  };
  Reset();
  if (!Compress) {
    int Run = 0;
    for (uint8_t I : Indices) {
      if (Run == Clear - 2) {
        Reset();
        Run = 0;
      }
      Emit(I);
      ++Run;
    }
  } else if (!Indices.empty()) {
    // The decoder adds the entry for a code only when it reads the code after it, so it widens
    // its codes one entry later than the encoder assigns them: widen when the entry just
    // assigned is 2^Width.
    std::map<std::pair<int, int>, int> Dict;
    int Prefix = Indices[0];
    for (size_t I = 1; I < Indices.size(); ++I) {
      const auto Key = std::make_pair(Prefix, int(Indices[I]));
      const auto It = Dict.find(Key);
      if (It != Dict.end()) {
        Prefix = It->second;
        continue;
      }
      Emit(Prefix);
      if (Next < 4096) {
        Dict[Key] = Next;
        if (Next == (1 << Width) && Width < 12) ++Width;
        ++Next;
      } else {
        Reset();
        Dict.clear();
      }
      Prefix = Indices[I];
    }
    Emit(Prefix);
  }
  Emit(End);
  if (AccBits > 0) Out.push_back(uint8_t(Acc));
  return Out;
}

struct TRgb {
  uint8_t R, G, B;
};

class TGifBuilder {
 public:
  TBytes Bytes;

  // Header and logical screen; a global palette when Palette is not empty (padded to 2^n).
  explicit TGifBuilder(int W, int H, const std::vector<TRgb>& Palette = {}, uint8_t Background = 0) {
    Append(Bytes, "GIF89a");
    AppendLe16(Bytes, uint32_t(W));
    AppendLe16(Bytes, uint32_t(H));
    Bytes.push_back(Palette.empty() ? 0 : uint8_t(0x80 | SizeBits(Palette.size())));
    Bytes.push_back(Background);
    Bytes.push_back(0);
    if (!Palette.empty()) AppendPalette(Palette);
  }
  TGifBuilder& Loop(int Count) {
    Bytes.insert(Bytes.end(), {0x21, 0xFF, 11});
    Append(Bytes, "NETSCAPE2.0");
    Bytes.insert(Bytes.end(), {3, 1});
    AppendLe16(Bytes, uint32_t(Count));
    Bytes.push_back(0);
    return *this;
  }
  TGifBuilder& Gce(int Disposal, int DelayCs, int Transparent = -1) {
    Bytes.insert(Bytes.end(), {0x21, 0xF9, 4, uint8_t((Disposal << 2) | (Transparent >= 0 ? 1 : 0))});
    AppendLe16(Bytes, uint32_t(DelayCs));
    Bytes.push_back(uint8_t(Transparent >= 0 ? Transparent : 0));
    Bytes.push_back(0);
    return *this;
  }
  // Indices are in display order; Interlaced stores them in interlace order.
  TGifBuilder& Image(int Left, int Top, int W, int H, const std::vector<uint8_t>& Indices, int MinCodeSize = 8,
                     bool Interlaced = false, const std::vector<TRgb>& Local = {}, bool Compress = true) {
    Bytes.push_back(0x2C);
    AppendLe16(Bytes, uint32_t(Left));
    AppendLe16(Bytes, uint32_t(Top));
    AppendLe16(Bytes, uint32_t(W));
    AppendLe16(Bytes, uint32_t(H));
    Bytes.push_back(uint8_t((Local.empty() ? 0 : 0x80 | SizeBits(Local.size())) | (Interlaced ? 0x40 : 0)));
    if (!Local.empty()) AppendPalette(Local);
    std::vector<uint8_t> Stored = Indices;
    if (Interlaced) {
      Stored.clear();
      static constexpr int Starts[4] = {0, 4, 2, 1}, Steps[4] = {8, 8, 4, 2};
      for (int P = 0; P < 4; ++P)
        for (int R = Starts[P]; R < H; R += Steps[P])
          Stored.insert(Stored.end(), Indices.begin() + R * W, Indices.begin() + (R + 1) * W);
    }
    Bytes.push_back(uint8_t(MinCodeSize));
    SubBlocks(LzwEncode(Stored, MinCodeSize, Compress));
    return *this;
  }
  TGifBuilder& SubBlocks(const TBytes& Data) {
    for (size_t I = 0; I < Data.size(); I += 255) {
      const size_t N = std::min<size_t>(255, Data.size() - I);
      Bytes.push_back(uint8_t(N));
      Bytes.insert(Bytes.end(), Data.begin() + long(I), Data.begin() + long(I + N));
    }
    Bytes.push_back(0);
    return *this;
  }
  TGifBuilder& Raw(std::initializer_list<uint8_t> B) {
    Bytes.insert(Bytes.end(), B);
    return *this;
  }
  TBytes Trailer() {
    Bytes.push_back(0x3B);
    return Bytes;
  }

 private:
  static int SizeBits(size_t Entries) {
    int N = 0;
    while ((size_t(2) << N) < Entries) ++N;
    return N;
  }
  void AppendPalette(const std::vector<TRgb>& Palette) {
    const size_t Size = size_t(2) << SizeBits(Palette.size());
    for (size_t I = 0; I < Size; ++I) {
      const TRgb C = I < Palette.size() ? Palette[I] : TRgb{0, 0, 0};
      Bytes.insert(Bytes.end(), {C.R, C.G, C.B});
    }
  }
};

// ---- PNG / APNG ---------------------------------------------------------------------------

inline TBytes PngChunk(std::string_view Type, const TBytes& Data) {
  TBytes C;
  AppendBe32(C, uint32_t(Data.size()));
  Append(C, Type);
  C.insert(C.end(), Data.begin(), Data.end());
  uLong Crc = crc32(0, reinterpret_cast<const Bytef*>(Type.data()), 4);
  Crc = crc32(Crc, Data.data(), uInt(Data.size()));
  AppendBe32(C, uint32_t(Crc));
  return C;
}

inline TBytes Zlib(const TBytes& Raw) {
  uLongf Size = compressBound(uLong(Raw.size()));
  TBytes Out(Size);
  compress2(Out.data(), &Size, Raw.data(), uLong(Raw.size()), 9);
  Out.resize(Size);
  return Out;
}

inline TBytes PngSignature() { return {137, 80, 78, 71, 13, 10, 26, 10}; }

inline TBytes Ihdr(uint32_t W, uint32_t H, uint8_t Depth, uint8_t ColourType, uint8_t Interlace = 0) {
  TBytes D;
  AppendBe32(D, W);
  AppendBe32(D, H);
  D.insert(D.end(), {Depth, ColourType, 0, 0, Interlace});
  return PngChunk("IHDR", D);
}

inline TBytes Actl(uint32_t Frames, uint32_t Plays) {
  TBytes D;
  AppendBe32(D, Frames);
  AppendBe32(D, Plays);
  return PngChunk("acTL", D);
}

inline TBytes Fctl(uint32_t Seq, uint32_t W, uint32_t H, uint32_t X, uint32_t Y, uint16_t Num, uint16_t Den,
                   uint8_t Dispose, uint8_t Blend) {
  TBytes D;
  for (uint32_t V : {Seq, W, H, X, Y}) AppendBe32(D, V);
  D.insert(D.end(), {uint8_t(Num >> 8), uint8_t(Num), uint8_t(Den >> 8), uint8_t(Den), Dispose, Blend});
  return PngChunk("fcTL", D);
}

inline TBytes Fdat(uint32_t Seq, const TBytes& Compressed) {
  TBytes D;
  AppendBe32(D, Seq);
  D.insert(D.end(), Compressed.begin(), Compressed.end());
  return PngChunk("fdAT", D);
}

// Scanlines with filter type 0 in front of each row of RowBytes.
inline TBytes Unfiltered(const TBytes& Rows, size_t RowBytes) {
  TBytes Out;
  for (size_t I = 0; I < Rows.size(); I += RowBytes) {
    Out.push_back(0);
    Out.insert(Out.end(), Rows.begin() + long(I), Rows.begin() + long(I + RowBytes));
  }
  return Out;
}

inline TBytes Concat(std::initializer_list<TBytes> Parts) {
  TBytes Out;
  for (const TBytes& P : Parts) Out.insert(Out.end(), P.begin(), P.end());
  return Out;
}

// ---- frames -------------------------------------------------------------------------------

// A straight RGBA image, rows top to bottom.
struct TRgbaImage {
  int W = 0, H = 0;
  std::vector<uint8_t> Rgba;
};

// What a decoder emits for a straight RGBA canvas: premultiplied BGRA, rounded.
inline std::vector<uint8_t> PremultipliedBgra(const TRgbaImage& Image) {
  std::vector<uint8_t> Out(Image.Rgba.size());
  for (size_t I = 0; I < Out.size(); I += 4) {
    const uint32_t A = Image.Rgba[I + 3];
    Out[I] = uint8_t((Image.Rgba[I + 2] * A + 127) / 255);
    Out[I + 1] = uint8_t((Image.Rgba[I + 1] * A + 127) / 255);
    Out[I + 2] = uint8_t((Image.Rgba[I] * A + 127) / 255);
    Out[I + 3] = uint8_t(A);
  }
  return Out;
}

// A premultiplied BGRA frame as one character a pixel: R, G, B, W, K (black) opaque, . transparent,
// h half-transparent red, m half-transparent red over blue, ? anything else.
inline std::string FrameText(const std::vector<uint8_t>& Bgra) {
  std::string S;
  for (size_t I = 0; I < Bgra.size(); I += 4) {
    const int B = Bgra[I], G = Bgra[I + 1], R = Bgra[I + 2], A = Bgra[I + 3];
    char C = '?';
    if (A == 0 && R == 0 && G == 0 && B == 0) C = '.';
    else if (A == 128 && R == 128 && G == 0 && B == 0) C = 'h';
    else if (A == 255 && R == 128 && G == 0 && B == 127) C = 'm';
    else if (A == 255 && (R == 0 || R == 255) && (G == 0 || G == 255) && (B == 0 || B == 255))
      C = "KBGxRxxW"[(R ? 4 : 0) + (G ? 2 : 0) + (B ? 1 : 0)];
    S += C == 'x' ? '?' : C;
  }
  return S;
}

// Known frames with moving, half-transparent and vanishing parts, so that the encoders crop
// frames and choose blending and disposal themselves.
inline std::vector<TRgbaImage> KnownFrames(int W, int H) {
  std::vector<TRgbaImage> Frames;
  for (int F = 0; F < 5; ++F) {
    TRgbaImage I{W, H, std::vector<uint8_t>(size_t(W) * H * 4, 0)};
    for (int Y = 0; Y < H; ++Y)
      for (int X = 0; X < W; ++X) {
        uint8_t* P = I.Rgba.data() + (size_t(Y) * W + X) * 4;
        const bool Square = X >= 2 + F * 3 && X < 8 + F * 3 && Y >= 4 && Y < 10;
        const bool Band = Y >= 12 && X < W - 4;
        if (X < 3 && Y < 3) continue;
        if (F == 2 && Y < 2) continue;
        if (Square) {
          P[0] = 200, P[1] = uint8_t(40 * F), P[2] = 10, P[3] = 255;
        } else if (Band) {
          P[0] = 30, P[1] = 90, P[2] = uint8_t(F >= 3 ? 250 : 60), P[3] = uint8_t(F >= 3 ? 64 : 160);
        } else {
          P[0] = uint8_t(X * 10), P[1] = uint8_t(Y * 15), P[2] = 120, P[3] = 255;
        }
      }
    Frames.push_back(I);
  }
  return Frames;
}

// Writes each frame as frame<N>.png into Folder; returns the file names.
inline std::vector<std::string> WriteFramePngs(const std::vector<TRgbaImage>& Frames, const std::string& Folder) {
  std::vector<std::string> Names;
  for (size_t F = 0; F < Frames.size(); ++F) {
    TBytes Png;
    std::string Error;
    EXPECT_TRUE(EncodePngRGBA(Frames[F].Rgba.data(), Frames[F].W, Frames[F].H, Frames[F].W * 4, Png, Error)) << Error;
    Names.push_back(Folder + "/frame" + std::to_string(F) + ".png");
    WriteFile(Names.back(), Png);
  }
  return Names;
}

// The index of the first pixel where two BGRA buffers differ, or -1.
inline long FirstDifference(const std::vector<uint8_t>& A, const std::vector<uint8_t>& B) {
  if (A.size() != B.size()) return 0;
  for (size_t I = 0; I < A.size(); I += 4)
    if (A[I] != B[I] || A[I + 1] != B[I + 1] || A[I + 2] != B[I + 2] || A[I + 3] != B[I + 3]) return long(I / 4);
  return -1;
}

// ---- decoding ------------------------------------------------------------------------------

struct TDecoded {
  bool Ok = false;
  TBriselRawAnimation Anim;
  std::string Error;
};

using TAnimDecoder = bool (*)(TStream&, TBriselRawAnimation&, std::string&);

inline TDecoded DecodeWith(TAnimDecoder Decoder, const TBytes& File) {
  TDecoded D;
  TReadOnlyMemoryStream S(File.data(), int64_t(File.size()));
  D.Ok = Decoder(S, D.Anim, D.Error);
  return D;
}

// The frames as text (FrameText) and their delays, checking each frame's size on the way.
inline std::pair<std::vector<std::string>, std::vector<int>> FramesAndDelays(const TDecoded& D) {
  std::pair<std::vector<std::string>, std::vector<int>> Out;
  for (const TBriselRawAnimFrame& F : D.Anim.Frames) {
    EXPECT_EQ(F.Pixels.size(), size_t(D.Anim.Width) * size_t(D.Anim.Height) * 4);
    Out.first.push_back(FrameText(F.Pixels));
    Out.second.push_back(F.DelayMs);
  }
  return Out;
}

// A file and what it decodes to: its frames as text (FrameText), their delays and the loop count.
struct TCraftedCase {
  const char* Why;
  TBytes File;
  std::vector<std::string> Frames;
  std::vector<int> Delays;
  int LoopCount;
};

inline void ExpectCraftedCases(TAnimDecoder Decoder, std::initializer_list<TCraftedCase> Cases) {
  for (const TCraftedCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    const TDecoded D = DecodeWith(Decoder, C.File);
    ASSERT_TRUE(D.Ok) << D.Error;
    EXPECT_EQ(D.Anim.LoopCount, C.LoopCount);
    const auto [Frames, Delays] = FramesAndDelays(D);
    EXPECT_EQ(Frames, C.Frames);
    EXPECT_EQ(Delays, C.Delays);
  }
}

// A file that fails to decode, with the error it gives.
struct TMalformedCase {
  const char* Why;
  TBytes File;
  const char* Error;
};

inline void ExpectMalformedCases(TAnimDecoder Decoder, std::initializer_list<TMalformedCase> Cases) {
  for (const TMalformedCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    const TDecoded D = DecodeWith(Decoder, C.File);
    EXPECT_FALSE(D.Ok);
    EXPECT_TRUE(D.Anim.Frames.empty());
    EXPECT_EQ(D.Error, C.Error);
  }
}

// Every cut of Full either fails with an error and no frames, or gives the frames of the whole
// file up to some point, unchanged, and says why it ended when it has fewer.
inline void ExpectCutsKeepTheFramesBefore(TAnimDecoder Decoder, const TBytes& Full) {
  const TDecoded All = DecodeWith(Decoder, Full);
  ASSERT_TRUE(All.Ok) << All.Error;
  ASSERT_GT(All.Anim.Frames.size(), 1u);
  EXPECT_TRUE(All.Error.empty()) << All.Error;
  size_t Partial = 0;
  for (size_t Cut = 0; Cut < Full.size(); ++Cut) {
    SCOPED_TRACE("cut at " + std::to_string(Cut));
    const TDecoded D = DecodeWith(Decoder, TBytes(Full.begin(), Full.begin() + long(Cut)));
    if (!D.Ok) {
      EXPECT_FALSE(D.Error.empty());
      EXPECT_TRUE(D.Anim.Frames.empty());
      continue;
    }
    ASSERT_LE(D.Anim.Frames.size(), All.Anim.Frames.size());
    if (D.Anim.Frames.size() < All.Anim.Frames.size()) {
      ++Partial;
      EXPECT_FALSE(D.Error.empty()) << "a cut file says why it ended";
    }
    for (size_t F = 0; F < D.Anim.Frames.size(); ++F) {
      EXPECT_EQ(D.Anim.Frames[F].Pixels, All.Anim.Frames[F].Pixels) << "frame " << F;
      EXPECT_EQ(D.Anim.Frames[F].DelayMs, All.Anim.Frames[F].DelayMs) << "frame " << F;
    }
  }
  EXPECT_GT(Partial, 0u) << "some cut keeps the first frames";
}

}  // namespace AnimFixtures
