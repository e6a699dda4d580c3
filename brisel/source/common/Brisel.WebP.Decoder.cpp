#include "brisel/source/common/Brisel.WebP.Decoder.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t FourCC(const char (&S)[5]) {
  return uint32_t(uint8_t(S[0])) | uint32_t(uint8_t(S[1])) << 8 | uint32_t(uint8_t(S[2])) << 16 |
         uint32_t(uint8_t(S[3])) << 24;
}

uint32_t ReadLE32(const uint8_t* P) {
  return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24;
}

// A decoding failure: carries the text up to WebPDecodeBGRA, which turns it into a false result.
struct EWebPError {
  std::string Text;
};

[[noreturn]] void Fail(std::string Text) { throw EWebPError{"invalid WebP: " + std::move(Text)}; }

struct TWebPChunk {
  uint32_t FourCC = 0;
  uint32_t Size = 0;
  const uint8_t* Data = nullptr;
};

// Walks the chunks from Data; a chunk whose payload does not fit ends the search.
bool FindChunk(const uint8_t* Data, size_t Length, uint32_t Wanted, TWebPChunk& Chunk) {
  size_t Pos = 0;
  while (Length - Pos >= 8) {
    const uint32_t Type = ReadLE32(Data + Pos);
    const uint32_t Size = ReadLE32(Data + Pos + 4);
    const uint64_t Step = (8 + uint64_t(Size) + 1) & ~uint64_t(1);
    if (Type == Wanted) {
      if (uint64_t(Size) > Length - Pos - 8) return false;
      Chunk = {Type, Size, Data + Pos + 8};
      return true;
    }
    if (Step > Length - Pos) return false;
    Pos += static_cast<size_t>(Step);
  }
  return false;
}

// Bits are taken least significant first from a 64-bit window. Reading past the end yields zero
// bits and sets Eos, which every caller checks before trusting what it decoded.
class TVp8lBitReader {
 public:
  TVp8lBitReader(const uint8_t* Data, size_t Length) : FData(Data), FLength(Length) {}

  uint32_t ReadBits(int Count) {
    if (Count == 0) return 0;
    const uint32_t V = PeekBits(Count);
    SkipBits(Count);
    return V;
  }
  // Up to 32 bits.
  uint32_t PeekBits(int Count) {
    if (FBits < Count) Fill();
    return static_cast<uint32_t>(FValue & ((uint64_t(1) << Count) - 1));
  }
  void SkipBits(int Count) {
    FValue >>= Count;
    FBits -= Count;
    FConsumed += static_cast<uint64_t>(Count);
    if (FConsumed > uint64_t(FLength) * 8) FEos = true;
  }
  bool Eos() const { return FEos; }

 private:
  void Fill() {
    while (FBits <= 56) {
      if (FPos < FLength) FValue |= uint64_t(FData[FPos++]) << FBits;
      FBits += 8;
    }
  }

  const uint8_t* FData;
  size_t FLength;
  size_t FPos = 0;
  uint64_t FValue = 0;
  int FBits = 0;
  uint64_t FConsumed = 0;
  bool FEos = false;
};

// One entry of a two-level lookup table. In the 8-bit root, Bits above 8 marks a link to a
// second-level table of 2^(Bits − 8) entries at Value; elsewhere Bits is the code length (after
// the root's 8 bits for second-level entries) and Value the symbol. Value InvalidSymbol marks a
// bit pattern that no code of an incomplete prefix code uses.
struct THuffmanCode {
  uint8_t Bits = 0;
  uint16_t Value = 0;
};
constexpr int RootBits = 8;
constexpr uint16_t InvalidSymbol = 0xFFFF;
constexpr size_t MaxTableEntries = 4096;
constexpr int MaxCodeLength = 15;

using THuffmanTable = std::vector<THuffmanCode>;

uint32_t ReverseBits(uint32_t Code, int Length) {
  uint32_t R = 0;
  for (int I = 0; I < Length; ++I) R |= ((Code >> I) & 1) << (Length - 1 - I);
  return R;
}

THuffmanTable Vp8lBuildHuffmanTable(const std::vector<uint8_t>& Lengths) {
  std::array<int, MaxCodeLength + 1> Count{};
  int Used = 0;
  uint16_t Only = 0;
  for (size_t S = 0; S < Lengths.size(); ++S) {
    if (Lengths[S] > MaxCodeLength) Fail("prefix code length " + std::to_string(Lengths[S]) + " exceeds 15");
    if (Lengths[S]) {
      ++Count[Lengths[S]];
      ++Used;
      Only = static_cast<uint16_t>(S);
    }
  }
  if (Used == 0) Fail("prefix code has no symbols");
  THuffmanTable Table(size_t(1) << RootBits, THuffmanCode{0, InvalidSymbol});
  if (Used == 1) {
    std::fill(Table.begin(), Table.end(), THuffmanCode{0, Only});
    return Table;
  }
  int64_t Left = 1;
  for (int L = 1; L <= MaxCodeLength; ++L) {
    Left = Left * 2 - Count[L];
    if (Left < 0) Fail("prefix code is over-subscribed");
  }
  std::array<uint32_t, MaxCodeLength + 2> NextCode{};
  for (int L = 1, Code = 0; L <= MaxCodeLength; ++L) {
    Code = (Code + Count[L - 1]) << 1;
    NextCode[L] = static_cast<uint32_t>(Code);
  }
  // Canonical codes, each stored bit-reversed since the reader takes low bits first.
  std::vector<uint32_t> Reversed(Lengths.size());
  std::array<int, 1 << RootBits> SubBits{};
  for (size_t S = 0; S < Lengths.size(); ++S) {
    const int L = Lengths[S];
    if (!L) continue;
    Reversed[S] = ReverseBits(NextCode[L]++, L);
    if (L > RootBits) {
      int& B = SubBits[Reversed[S] & 0xFF];
      B = std::max(B, L - RootBits);
    }
  }
  for (int Prefix = 0; Prefix < (1 << RootBits); ++Prefix) {
    if (!SubBits[Prefix]) continue;
    const size_t Offset = Table.size();
    if (Offset + (size_t(1) << SubBits[Prefix]) > MaxTableEntries) Fail("prefix code table exceeds 4096 entries");
    Table[Prefix] = {static_cast<uint8_t>(RootBits + SubBits[Prefix]), static_cast<uint16_t>(Offset)};
    Table.resize(Offset + (size_t(1) << SubBits[Prefix]), THuffmanCode{0, InvalidSymbol});
  }
  for (size_t S = 0; S < Lengths.size(); ++S) {
    const int L = Lengths[S];
    if (!L) continue;
    if (L <= RootBits) {
      for (uint32_t I = Reversed[S]; I < (1u << RootBits); I += 1u << L)
        Table[I] = {static_cast<uint8_t>(L), static_cast<uint16_t>(S)};
    } else {
      const THuffmanCode Link = Table[Reversed[S] & 0xFF];
      const uint32_t Size = 1u << (Link.Bits - RootBits);
      for (uint32_t I = Reversed[S] >> RootBits; I < Size; I += 1u << (L - RootBits))
        Table[Link.Value + I] = {static_cast<uint8_t>(L - RootBits), static_cast<uint16_t>(S)};
    }
  }
  return Table;
}

uint32_t ReadSymbol(const THuffmanTable& Table, TVp8lBitReader& Br) {
  const uint32_t Bits = Br.PeekBits(MaxCodeLength);
  THuffmanCode E = Table[Bits & 0xFF];
  if (E.Bits > RootBits) {
    Br.SkipBits(RootBits);
    E = Table[E.Value + ((Bits >> RootBits) & ((1u << (E.Bits - RootBits)) - 1))];
  }
  if (E.Value == InvalidSymbol) Fail("bit pattern outside every prefix code");
  Br.SkipBits(E.Bits);
  return E.Value;
}

constexpr int CodeLengthCodes = 19;
constexpr std::array<uint8_t, CodeLengthCodes> CodeLengthOrder = {17, 18, 0, 1,  2,  3,  4,  5,  16, 6,
                                                                  7,  8,  9, 10, 11, 12, 13, 14, 15};

void Vp8lReadHuffmanCodeLengths(TVp8lBitReader& Br, const std::vector<uint8_t>& CodeLengthLengths,
                                std::vector<uint8_t>& Lengths) {
  const THuffmanTable Table = Vp8lBuildHuffmanTable(CodeLengthLengths);
  const size_t Alphabet = Lengths.size();
  size_t MaxSymbol = Alphabet;
  if (Br.ReadBits(1)) {
    const int LengthBits = 2 + 2 * static_cast<int>(Br.ReadBits(3));
    MaxSymbol = 2 + Br.ReadBits(LengthBits);
    if (MaxSymbol > Alphabet)
      Fail("prefix code symbol count " + std::to_string(MaxSymbol) + " exceeds its alphabet of " + std::to_string(Alphabet));
  }
  uint8_t Previous = 8;
  size_t Symbol = 0;
  while (Symbol < Alphabet) {
    if (MaxSymbol-- == 0) break;
    if (Br.Eos()) Fail("data ends inside a prefix code");
    const uint32_t Code = ReadSymbol(Table, Br);
    if (Code < 16) {
      Lengths[Symbol++] = static_cast<uint8_t>(Code);
      if (Code) Previous = static_cast<uint8_t>(Code);
      continue;
    }
    static constexpr int ExtraBits[3] = {2, 3, 7};
    static constexpr int Offset[3] = {3, 3, 11};
    const size_t Repeat = Br.ReadBits(ExtraBits[Code - 16]) + static_cast<size_t>(Offset[Code - 16]);
    if (Symbol + Repeat > Alphabet) Fail("prefix code length repeat runs past its alphabet");
    std::fill_n(Lengths.begin() + static_cast<ptrdiff_t>(Symbol), Repeat, Code == 16 ? Previous : uint8_t(0));
    Symbol += Repeat;
  }
}

THuffmanTable Vp8lReadHuffmanCode(TVp8lBitReader& Br, size_t Alphabet) {
  std::vector<uint8_t> Lengths(Alphabet, 0);
  if (Br.ReadBits(1)) {
    const uint32_t Count = Br.ReadBits(1) + 1;
    const uint32_t First = Br.ReadBits(Br.ReadBits(1) ? 8 : 1);
    if (First >= Alphabet) Fail("simple prefix code symbol " + std::to_string(First) + " outside its alphabet");
    Lengths[First] = 1;
    if (Count == 2) {
      const uint32_t Second = Br.ReadBits(8);
      if (Second >= Alphabet) Fail("simple prefix code symbol " + std::to_string(Second) + " outside its alphabet");
      Lengths[Second] = 1;
    }
  } else {
    std::vector<uint8_t> CodeLengthLengths(CodeLengthCodes, 0);
    const uint32_t Count = Br.ReadBits(4) + 4;
    for (uint32_t I = 0; I < Count; ++I) CodeLengthLengths[CodeLengthOrder[I]] = static_cast<uint8_t>(Br.ReadBits(3));
    Vp8lReadHuffmanCodeLengths(Br, CodeLengthLengths, Lengths);
  }
  if (Br.Eos()) Fail("data ends inside a prefix code");
  return Vp8lBuildHuffmanTable(Lengths);
}

enum { hcGreen, hcRed, hcBlue, hcAlpha, hcDistance, hcCount };
using THuffmanGroup = std::array<THuffmanTable, hcCount>;

struct TVP8LMeta {
  std::vector<THuffmanGroup> Groups;
  std::vector<uint32_t> MetaImage;  // group index in bits 8..23 of each tile
  int MetaBits = 0;
  uint32_t MetaWidth = 0;
  int CacheBits = 0;
};

enum TTransformType : uint8_t { ttPredictor, ttCrossColor, ttSubtractGreen, ttColorIndexing };

struct TVp8lTransform {
  TTransformType Type = ttPredictor;
  int Bits = 0;
  uint32_t Width = 0;  // the image width this transform restores
  uint32_t Height = 0;
  std::vector<uint32_t> Data;  // sub-image, or the 256-entry colour table
};

struct TVp8lState {
  explicit TVp8lState(TVp8lBitReader& Reader) : Br(Reader) {}
  TVp8lBitReader& Br;
  std::vector<TVp8lTransform> Transforms;
  // Prefix-code table entries left for the whole image, tied to its pixel count so that a small
  // file cannot make the decoder build gigabytes of tables it will never use.
  uint64_t TableBudget = 0;
};

constexpr uint32_t MaxGroups = 1000000;

uint32_t DivRoundUp(uint32_t Value, int Bits) { return (Value + (1u << Bits) - 1) >> Bits; }

uint32_t GetCopyDistance(uint32_t Symbol, TVp8lBitReader& Br) {
  if (Symbol < 4) return Symbol + 1;
  const int Extra = static_cast<int>((Symbol - 2) >> 1);
  const uint32_t Offset = (2 + (Symbol & 1)) << Extra;
  return Offset + Br.ReadBits(Extra) + 1;
}

// (x, y) offsets of the 120 short distance codes, ordered by closeness.
constexpr std::array<std::array<int8_t, 2>, 120> DistanceMap = {{
    {0, 1},  {1, 0},  {1, 1},  {-1, 1}, {0, 2},  {2, 0},  {1, 2},  {-1, 2}, {2, 1},  {-2, 1}, {2, 2},  {-2, 2},
    {0, 3},  {3, 0},  {1, 3},  {-1, 3}, {3, 1},  {-3, 1}, {2, 3},  {-2, 3}, {3, 2},  {-3, 2}, {0, 4},  {4, 0},
    {1, 4},  {-1, 4}, {4, 1},  {-4, 1}, {3, 3},  {-3, 3}, {2, 4},  {-2, 4}, {4, 2},  {-4, 2}, {0, 5},  {3, 4},
    {-3, 4}, {4, 3},  {-4, 3}, {5, 0},  {1, 5},  {-1, 5}, {5, 1},  {-5, 1}, {2, 5},  {-2, 5}, {5, 2},  {-5, 2},
    {4, 4},  {-4, 4}, {3, 5},  {-3, 5}, {5, 3},  {-5, 3}, {0, 6},  {6, 0},  {1, 6},  {-1, 6}, {6, 1},  {-6, 1},
    {2, 6},  {-2, 6}, {6, 2},  {-6, 2}, {4, 5},  {-4, 5}, {5, 4},  {-5, 4}, {3, 6},  {-3, 6}, {6, 3},  {-6, 3},
    {0, 7},  {7, 0},  {1, 7},  {-1, 7}, {5, 5},  {-5, 5}, {7, 1},  {-7, 1}, {4, 6},  {-4, 6}, {6, 4},  {-6, 4},
    {2, 7},  {-2, 7}, {7, 2},  {-7, 2}, {3, 7},  {-3, 7}, {7, 3},  {-7, 3}, {5, 6},  {-5, 6}, {6, 5},  {-6, 5},
    {8, 0},  {4, 7},  {-4, 7}, {7, 4},  {-7, 4}, {8, 1},  {8, 2},  {6, 6},  {-6, 6}, {8, 3},  {5, 7},  {-5, 7},
    {7, 5},  {-7, 5}, {8, 4},  {6, 7},  {-6, 7}, {7, 6},  {-7, 6}, {8, 5},  {7, 7},  {-7, 7}, {8, 6},  {8, 7},
}};

uint64_t PlaneCodeToDistance(uint32_t Width, uint32_t Code) {
  if (Code > 120) return Code - 120;
  const auto& D = DistanceMap[Code - 1];
  const int64_t Distance = int64_t(D[0]) + int64_t(D[1]) * Width;
  return Distance >= 1 ? static_cast<uint64_t>(Distance) : 1;
}

std::vector<uint32_t> Vp8lDecodeImageStream(TVp8lState& St, uint32_t Width, uint32_t Height, bool TopLevel);

void Vp8lReadHuffmanCodes(TVp8lState& St, uint32_t Width, uint32_t Height, bool TopLevel, TVP8LMeta& Meta) {
  TVp8lBitReader& Br = St.Br;
  uint32_t GroupCount = 1;
  if (TopLevel && Br.ReadBits(1)) {
    Meta.MetaBits = static_cast<int>(Br.ReadBits(3)) + 2;
    Meta.MetaWidth = DivRoundUp(Width, Meta.MetaBits);
    Meta.MetaImage = Vp8lDecodeImageStream(St, Meta.MetaWidth, DivRoundUp(Height, Meta.MetaBits), false);
    for (uint32_t& P : Meta.MetaImage) {
      P = (P >> 8) & 0xFFFF;
      GroupCount = std::max(GroupCount, P + 1);
    }
    if (GroupCount > MaxGroups)
      Fail("prefix code group count " + std::to_string(GroupCount) + " exceeds " + std::to_string(MaxGroups));
  }
  const size_t CacheSize = Meta.CacheBits ? size_t(1) << Meta.CacheBits : 0;
  const std::array<size_t, hcCount> Alphabets = {256 + 24 + CacheSize, 256, 256, 256, 40};
  Meta.Groups.resize(GroupCount);
  for (THuffmanGroup& Group : Meta.Groups) {
    for (int I = 0; I < hcCount; ++I) {
      Group[I] = Vp8lReadHuffmanCode(Br, Alphabets[I]);
      if (Group[I].size() > St.TableBudget) Fail("prefix code tables exceed the budget for the image size");
      St.TableBudget -= Group[I].size();
    }
  }
}

void Vp8lDecodeImageData(TVp8lState& St, uint32_t Width, uint32_t Height, const TVP8LMeta& Meta,
                         std::vector<uint32_t>& Pixels) {
  TVp8lBitReader& Br = St.Br;
  const uint64_t Total = uint64_t(Width) * Height;
  std::vector<uint32_t> Cache(Meta.CacheBits ? size_t(1) << Meta.CacheBits : 0, 0);
  const int CacheShift = 32 - Meta.CacheBits;
  uint64_t Pos = 0;
  uint32_t X = 0, Y = 0;
  uint64_t Cached = 0;  // pixels before this one are already in the cache
  auto UpdateCache = [&] {
    if (!Cache.empty())
      for (; Cached < Pos; ++Cached) Cache[(Pixels[Cached] * 0x1E35A7BDu) >> CacheShift] = Pixels[Cached];
  };
  while (Pos < Total) {
    const THuffmanGroup& G =
        Meta.MetaImage.empty()
            ? Meta.Groups[0]
            : Meta.Groups[Meta.MetaImage[size_t(Y >> Meta.MetaBits) * Meta.MetaWidth + (X >> Meta.MetaBits)]];
    const uint32_t Green = ReadSymbol(G[hcGreen], Br);
    if (Green < 256) {
      const uint32_t Red = ReadSymbol(G[hcRed], Br);
      const uint32_t Blue = ReadSymbol(G[hcBlue], Br);
      const uint32_t Alpha = ReadSymbol(G[hcAlpha], Br);
      Pixels[Pos++] = Alpha << 24 | Red << 16 | Green << 8 | Blue;
      if (++X == Width) X = 0, ++Y;
    } else if (Green < 280) {
      const uint32_t Length = GetCopyDistance(Green - 256, Br);
      const uint32_t DistanceSymbol = ReadSymbol(G[hcDistance], Br);
      const uint64_t Distance = PlaneCodeToDistance(Width, GetCopyDistance(DistanceSymbol, Br));
      if (Br.Eos()) Fail("data ends inside the pixels");
      if (Distance > Pos) Fail("backward reference distance " + std::to_string(Distance) + " reaches before the first pixel");
      if (Length > Total - Pos) Fail("backward reference length " + std::to_string(Length) + " runs past the image");
      for (uint32_t I = 0; I < Length; ++I, ++Pos) Pixels[Pos] = Pixels[Pos - Distance];
      X += Length % Width;
      Y += Length / Width;
      if (X >= Width) X -= Width, ++Y;
    } else {
      const uint32_t Key = Green - 280;
      if (Key >= Cache.size()) Fail("colour cache index " + std::to_string(Key) + " outside the cache");
      Pixels[Pos++] = Cache[Key];
      if (++X == Width) X = 0, ++Y;
    }
    UpdateCache();
    if (Br.Eos()) Fail("data ends inside the pixels");
  }
}

std::vector<uint32_t> Vp8lDecodeImageStream(TVp8lState& St, uint32_t Width, uint32_t Height, bool TopLevel) {
  TVp8lBitReader& Br = St.Br;
  TVP8LMeta Meta;
  if (Br.ReadBits(1)) {
    Meta.CacheBits = static_cast<int>(Br.ReadBits(4));
    if (Meta.CacheBits < 1 || Meta.CacheBits > 11)
      Fail("colour cache bits " + std::to_string(Meta.CacheBits) + " outside 1..11");
  }
  Vp8lReadHuffmanCodes(St, Width, Height, TopLevel, Meta);
  const uint64_t Count = uint64_t(Width) * Height;
  if (Count > MaxWebPPixels) Fail("image of " + std::to_string(Count) + " pixels exceeds the limit");
  if (Br.Eos()) Fail("data ends before the pixels");
  std::vector<uint32_t> Pixels(static_cast<size_t>(Count));
  Vp8lDecodeImageData(St, Width, Height, Meta, Pixels);
  return Pixels;
}

uint32_t Average2(uint32_t A, uint32_t B) { return (((A ^ B) & 0xFEFEFEFEu) >> 1) + (A & B); }

uint32_t Channel(uint32_t P, int Shift) { return (P >> Shift) & 0xFF; }

uint32_t Select(uint32_t L, uint32_t T, uint32_t TL) {
  int PredictLeft = 0, PredictTop = 0;
  for (int S = 0; S < 32; S += 8) {
    PredictLeft += std::abs(int(Channel(T, S)) - int(Channel(TL, S)));
    PredictTop += std::abs(int(Channel(L, S)) - int(Channel(TL, S)));
  }
  return PredictLeft < PredictTop ? L : T;
}

uint32_t Clamp255(int V) { return static_cast<uint32_t>(std::clamp(V, 0, 255)); }

uint32_t ClampAddSubtractFull(uint32_t A, uint32_t B, uint32_t C) {
  uint32_t R = 0;
  for (int S = 0; S < 32; S += 8)
    R |= Clamp255(int(Channel(A, S)) + int(Channel(B, S)) - int(Channel(C, S))) << S;
  return R;
}

uint32_t ClampAddSubtractHalf(uint32_t A, uint32_t B) {
  uint32_t R = 0;
  for (int S = 0; S < 32; S += 8) {
    const int Ca = int(Channel(A, S));
    R |= Clamp255(Ca + (Ca - int(Channel(B, S))) / 2) << S;
  }
  return R;
}

uint32_t Vp8lPredict(uint32_t Mode, uint32_t L, uint32_t T, uint32_t TL, uint32_t TR) {
  switch (Mode) {
    case 1: return L;
    case 2: return T;
    case 3: return TR;
    case 4: return TL;
    case 5: return Average2(Average2(L, TR), T);
    case 6: return Average2(L, TL);
    case 7: return Average2(L, T);
    case 8: return Average2(TL, T);
    case 9: return Average2(T, TR);
    case 10: return Average2(Average2(L, TL), Average2(T, TR));
    case 11: return Select(L, T, TL);
    case 12: return ClampAddSubtractFull(L, T, TL);
    case 13: return ClampAddSubtractHalf(Average2(L, T), TL);
    default: return 0xFF000000u;
  }
}

uint32_t AddPixels(uint32_t A, uint32_t B) {
  return (((A & 0xFF00FF00u) + (B & 0xFF00FF00u)) & 0xFF00FF00u) | (((A & 0x00FF00FFu) + (B & 0x00FF00FFu)) & 0x00FF00FFu);
}

void InvPredictor(const TVp8lTransform& T, std::vector<uint32_t>& P) {
  const uint32_t W = T.Width;
  const uint32_t TilesWide = DivRoundUp(W, T.Bits);
  for (uint32_t Y = 0; Y < T.Height; ++Y) {
    uint32_t* Row = P.data() + size_t(Y) * W;
    const uint32_t* Top = Y ? Row - W : Row;
    for (uint32_t X = 0; X < W; ++X) {
      uint32_t Prediction;
      if (Y == 0)
        Prediction = X == 0 ? 0xFF000000u : Row[X - 1];
      else if (X == 0)
        Prediction = Top[X];
      else {
        const uint32_t Mode = (T.Data[size_t(Y >> T.Bits) * TilesWide + (X >> T.Bits)] >> 8) & 0xF;
        // For the last column the top-right neighbour is the first pixel of this row.
        Prediction = Vp8lPredict(Mode, Row[X - 1], Top[X], Top[X - 1], Top[X + 1]);
      }
      Row[X] = AddPixels(Row[X], Prediction);
    }
  }
}

int ColorTransformDelta(uint32_t Multiplier, uint32_t Color) {
  return (int(int8_t(uint8_t(Multiplier))) * int(int8_t(uint8_t(Color)))) >> 5;
}

void InvCrossColor(const TVp8lTransform& T, std::vector<uint32_t>& P) {
  const uint32_t TilesWide = DivRoundUp(T.Width, T.Bits);
  for (uint32_t Y = 0; Y < T.Height; ++Y)
    for (uint32_t X = 0; X < T.Width; ++X) {
      uint32_t& Px = P[size_t(Y) * T.Width + X];
      const uint32_t M = T.Data[size_t(Y >> T.Bits) * TilesWide + (X >> T.Bits)];
      const uint32_t GreenToRed = M & 0xFF, GreenToBlue = (M >> 8) & 0xFF, RedToBlue = (M >> 16) & 0xFF;
      const uint32_t Green = (Px >> 8) & 0xFF;
      const uint32_t Red = (((Px >> 16) & 0xFF) + static_cast<uint32_t>(ColorTransformDelta(GreenToRed, Green))) & 0xFF;
      uint32_t Blue = Px & 0xFF;
      Blue = (Blue + static_cast<uint32_t>(ColorTransformDelta(GreenToBlue, Green)) +
              static_cast<uint32_t>(ColorTransformDelta(RedToBlue, Red))) & 0xFF;
      Px = (Px & 0xFF00FF00u) | Red << 16 | Blue;
    }
}

void InvSubtractGreen(std::vector<uint32_t>& P) {
  for (uint32_t& Px : P) {
    const uint32_t Green = (Px >> 8) & 0xFF;
    Px = (Px & 0xFF00FF00u) | ((((Px >> 16) & 0xFF) + Green) & 0xFF) << 16 | (((Px & 0xFF) + Green) & 0xFF);
  }
}

// The table is stored as differences from the previous entry; entries past the colour count
// stay transparent black, so an index beyond it decodes to that.
std::vector<uint32_t> ExpandColorMap(const std::vector<uint32_t>& Stored) {
  std::vector<uint32_t> Table(256, 0);
  for (size_t I = 0; I < Stored.size(); ++I) Table[I] = I ? AddPixels(Stored[I], Table[I - 1]) : Stored[I];
  return Table;
}

std::vector<uint32_t> InvColorIndex(const TVp8lTransform& T, const std::vector<uint32_t>& Packed) {
  const uint32_t PackedWidth = DivRoundUp(T.Width, T.Bits);
  const int IndexBits = 8 >> T.Bits;
  const uint32_t Mask = (1u << IndexBits) - 1;
  std::vector<uint32_t> Out(size_t(T.Width) * T.Height);
  for (uint32_t Y = 0; Y < T.Height; ++Y)
    for (uint32_t X = 0; X < T.Width; ++X) {
      const uint32_t Green = (Packed[size_t(Y) * PackedWidth + (X >> T.Bits)] >> 8) & 0xFF;
      const uint32_t Shift = (X & ((1u << T.Bits) - 1)) * static_cast<uint32_t>(IndexBits);
      Out[size_t(Y) * T.Width + X] = T.Data[(Green >> Shift) & Mask];
    }
  return Out;
}

constexpr size_t MaxTransforms = 4;

std::vector<uint32_t> Vp8lDecodeToArgb(TVp8lBitReader& Br, uint32_t Width, uint32_t Height) {
  TVp8lState St(Br);
  St.TableBudget = (uint64_t(1) << 20) + 64 * uint64_t(Width) * Height;
  uint32_t CodedWidth = Width;
  while (Br.ReadBits(1)) {
    if (St.Transforms.size() == MaxTransforms) Fail("VP8L transform count 5 exceeds 4");
    TVp8lTransform T;
    T.Type = static_cast<TTransformType>(Br.ReadBits(2));
    T.Width = CodedWidth;
    T.Height = Height;
    switch (T.Type) {
      case ttPredictor:
      case ttCrossColor:
        T.Bits = static_cast<int>(Br.ReadBits(3)) + 2;
        T.Data = Vp8lDecodeImageStream(St, DivRoundUp(CodedWidth, T.Bits), DivRoundUp(Height, T.Bits), false);
        break;
      case ttSubtractGreen: break;
      case ttColorIndexing: {
        const uint32_t Colors = Br.ReadBits(8) + 1;
        T.Bits = Colors > 16 ? 0 : Colors > 4 ? 1 : Colors > 2 ? 2 : 3;
        T.Data = ExpandColorMap(Vp8lDecodeImageStream(St, Colors, 1, false));
        CodedWidth = DivRoundUp(CodedWidth, T.Bits);
        break;
      }
    }
    St.Transforms.push_back(std::move(T));
  }
  std::vector<uint32_t> Pixels = Vp8lDecodeImageStream(St, CodedWidth, Height, true);
  for (auto It = St.Transforms.rbegin(); It != St.Transforms.rend(); ++It) {
    switch (It->Type) {
      case ttPredictor: InvPredictor(*It, Pixels); break;
      case ttCrossColor: InvCrossColor(*It, Pixels); break;
      case ttSubtractGreen: InvSubtractGreen(Pixels); break;
      case ttColorIndexing: Pixels = InvColorIndex(*It, Pixels); break;
    }
  }
  return Pixels;
}

constexpr uint8_t Vp8lSignature = 0x2F;

std::vector<uint32_t> Vp8lDecode(const TWebPChunk& Chunk, uint32_t& Width, uint32_t& Height) {
  if (Chunk.Size <= 4 || Chunk.Data[0] != Vp8lSignature) Fail("VP8L chunk has no VP8L signature");
  TVp8lBitReader Br(Chunk.Data, Chunk.Size);
  Br.ReadBits(8);
  Width = Br.ReadBits(14) + 1;
  Height = Br.ReadBits(14) + 1;
  Br.ReadBits(1);  // the alpha hint: decoded alpha is kept either way
  const uint32_t Version = Br.ReadBits(3);
  if (Version != 0) Fail("VP8L version " + std::to_string(Version) + " is not 0");
  if (uint64_t(Width) * Height > MaxWebPPixels)
    Fail("image of " + std::to_string(Width) + " x " + std::to_string(Height) + " pixels exceeds the limit");
  return Vp8lDecodeToArgb(Br, Width, Height);
}

}  // namespace

bool WebPDecodeBGRA(const uint8_t* Data, size_t Length, int32_t& Width, int32_t& Height,
                    std::vector<uint8_t>& Pixels, std::string& Error) {
  Width = Height = 0;
  Pixels.clear();
  Error.clear();
  try {
    if (!Data || Length < 12 || std::memcmp(Data, "RIFF", 4) != 0 || std::memcmp(Data + 8, "WEBP", 4) != 0)
      Fail("no RIFF WEBP header");
    TWebPChunk Chunk;
    if (!FindChunk(Data + 12, Length - 12, FourCC("VP8L"), Chunk)) {
      if (FindChunk(Data + 12, Length - 12, FourCC("VP8 "), Chunk)) Fail("lossy (VP8) images are not supported yet");
      Fail("no image chunk");
    }
    uint32_t W = 0, H = 0;
    const std::vector<uint32_t> Argb = Vp8lDecode(Chunk, W, H);
    Pixels.resize(Argb.size() * 4);
    // ARGB words stored little-endian are exactly the bytes B, G, R, A.
    for (size_t I = 0; I < Argb.size(); ++I) {
      const uint32_t P = Argb[I];
      Pixels[I * 4] = uint8_t(P);
      Pixels[I * 4 + 1] = uint8_t(P >> 8);
      Pixels[I * 4 + 2] = uint8_t(P >> 16);
      Pixels[I * 4 + 3] = uint8_t(P >> 24);
    }
    Width = static_cast<int32_t>(W);
    Height = static_cast<int32_t>(H);
    return true;
  } catch (const EWebPError& E) {
    Error = E.Text;
  } catch (const std::bad_alloc&) {
    Error = "invalid WebP: out of memory";
  }
  Pixels.clear();
  Width = Height = 0;
  return false;
}
