/*
 * Decodes a still WebP image held in memory into straight BGRA bytes. WebPDecodeBGRA checks the
 * RIFF header and takes the lossless chunk if there is one, otherwise the lossy chunk with its
 * optional alpha chunk. The lossless path reads prefix codes and pixels from a bit reader, then
 * undoes the transforms in reverse order of reading. The lossy path parses headers, decodes and
 * reconstructs macroblocks in raster order, runs the loop filter over the finished frame and
 * converts YUV to BGRA. Errors are thrown as EWebPError and caught at the entry point, or in
 * DecodeAlphaPlane for alpha; decoder state is local to a call.
 */
#include "brisel/source/common/Brisel.WebP.Decoder.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Puts the first character in the low byte, which is how ReadLE32 sees the tag in the file, so the
// two can be compared as integers. The array reference of length 5 accepts exactly four characters
// and the terminator; the tag "VP8 " therefore needs its trailing space.
constexpr uint32_t FourCC(const char (&S)[5]) {
  return uint32_t(uint8_t(S[0])) | uint32_t(uint8_t(S[1])) << 8 | uint32_t(uint8_t(S[2])) << 16 |
         uint32_t(uint8_t(S[3])) << 24;
}

// Assembles the value byte by byte, so P needs no alignment and the host's byte order does not
// matter. The caller makes sure that four bytes are there.
uint32_t ReadLE32(const uint8_t* P) {
  return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24;
}

// A decoding failure: carries the text up to WebPDecodeBGRA, which turns it into a false result.
struct EWebPError {
  std::string Text;
};

// Does not return, so callers need no code after it. It has to run beneath a handler for
// EWebPError, which WebPDecodeBGRA and DecodeAlphaPlane provide.
[[noreturn]] void Fail(std::string Text) { throw EWebPError{"invalid WebP: " + std::move(Text)}; }

// Data points into the caller's file buffer and is not owned, so the buffer must outlive the
// chunk. Size is the payload alone, without the 8-byte header and the padding byte.
struct TWebPChunk {
  uint32_t FourCC = 0;
  uint32_t Size = 0;
  const uint8_t* Data = nullptr;
};

// Walks the chunks from Data; a chunk whose payload does not fit ends the search.
bool FindChunk(const uint8_t* Data, size_t Length, uint32_t Wanted, TWebPChunk& Chunk) {
  size_t Pos = 0;
  // Pos stays at or below Length, since a step is taken only when it fits; the unsigned
  // subtraction therefore cannot wrap. Fewer than 8 bytes left cannot hold another header.
  while (Length - Pos >= 8) {
    const uint32_t Type = ReadLE32(Data + Pos);
    const uint32_t Size = ReadLE32(Data + Pos + 4);
    // Header plus payload, rounded up to an even count because RIFF pads odd chunks: a size of 5
    // gives 14 and a size of 4 gives 12. The sum is made in 64 bits, as a size near the 32-bit
    // limit would wrap otherwise.
    const uint64_t Step = (8 + uint64_t(Size) + 1) & ~uint64_t(1);
    if (Type == Wanted) {
      // Asks just for the payload, not for its padding byte, so a file whose last chunk is odd and
      // unpadded is still accepted.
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

  // The first bit taken becomes bit 0 of the result: the bits 1, 1, 0 in stream order give 3.
  // GetValue of the lossy reader works the other way round.
  uint32_t ReadBits(int Count) {
    if (Count == 0) return 0;
    const uint32_t V = PeekBits(Count);
    SkipBits(Count);
    return V;
  }
  // Up to 32 bits.
  uint32_t PeekBits(int Count) {
    // Fill leaves at least 57 bits in the window, more than the 32 that may be asked for. Peeking
    // does not move FConsumed, so looking beyond the last bit is not yet an error.
    if (FBits < Count) Fill();
    return static_cast<uint32_t>(FValue & ((uint64_t(1) << Count) - 1));
  }
  void SkipBits(int Count) {
    FValue >>= Count;
    FBits -= Count;
    // Counts the bits really taken, invented zero bits included. Using up exactly the last bit of
    // the data does not set FEos; taking one more does.
    FConsumed += static_cast<uint64_t>(Count);
    if (FConsumed > uint64_t(FLength) * 8) FEos = true;
  }
  bool Eos() const { return FEos; }

 private:
  // Adds whole bytes while there is room for one, ending with 57 to 64 bits. FBits grows even when
  // the data has run out, and this is where the zero bits past the end come from.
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
  // Stays set once it is set, so one test after a run of reads covers the whole run.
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
// Cannot collide with a real symbol: the largest alphabet, green with an 11-bit colour cache, has
// 256 + 24 + 2048 = 2328 symbols.
constexpr uint16_t InvalidSymbol = 0xFFFF;
// Second-level offsets are stored in the 16-bit Value of a link, which has room for positions up
// to this limit.
constexpr size_t MaxTableEntries = 4096;
constexpr int MaxCodeLength = 15;

using THuffmanTable = std::vector<THuffmanCode>;

// Mirrors the low Length bits: code 110 of length 3 becomes 011. Canonical codes are defined from
// the top bit down, while the bit reader delivers the first bit lowest.
uint32_t ReverseBits(uint32_t Code, int Length) {
  uint32_t R = 0;
  for (int I = 0; I < Length; ++I) R |= ((Code >> I) & 1) << (Length - 1 - I);
  return R;
}

// Builds the lookup table in passes: check the lengths, hand out canonical codes, reserve a
// second-level table for each root slot with codes longer than 8 bits, then fill in the symbols.
// An over-subscribed set of lengths fails; an incomplete one is accepted, and its unused patterns
// keep InvalidSymbol so that ReadSymbol fails when it meets one.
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
  // A code with a single symbol takes no bits from the stream, whatever length it was given. The
  // root entries therefore all name the symbol with Bits 0.
  if (Used == 1) {
    std::fill(Table.begin(), Table.end(), THuffmanCode{0, Only});
    return Table;
  }
  // Left is the number of codes still free at the current length. Three codes of length 1 give 2 -
  // 3 = -1 and fail; lengths 1 and 2 leave one code free at the end and pass as incomplete.
  int64_t Left = 1;
  for (int L = 1; L <= MaxCodeLength; ++L) {
    Left = Left * 2 - Count[L];
    if (Left < 0) Fail("prefix code is over-subscribed");
  }
  std::array<uint32_t, MaxCodeLength + 2> NextCode{};
  // Computes the first code of each length. For the lengths 1, 2, 2 length 1 starts at 0 and
  // length 2 at (0 + 1) << 1 = 2, so the codes are 0, 10 and 11. Count[0] is still 0 because
  // absent symbols were not counted.
  for (int L = 1, Code = 0; L <= MaxCodeLength; ++L) {
    Code = (Code + Count[L - 1]) << 1;
    NextCode[L] = static_cast<uint32_t>(Code);
  }
  // Canonical codes, each stored bit-reversed since the reader takes low bits first.
  std::vector<uint32_t> Reversed(Lengths.size());
  // For each pattern of the first 8 bits, how many further bits the longest code starting with it
  // needs. Codes of 10 and 12 bits that share a prefix give 4, hence one shared table of 16
  // entries.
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
  // Has to finish before symbols are filled in, as long codes find their table through these
  // links. A link's Bits is 8 plus at least 1, and that value above 8 is what ReadSymbol tests
  // for. The limit is checked before the offset is narrowed to 16 bits.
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
      // The bits above a short code belong to whatever follows it, so the symbol goes into each
      // slot whose low L bits match. The reversed code 011 of length 3 fills 3, 11, 19 and so on
      // up to 251, 32 slots in all.
      for (uint32_t I = Reversed[S]; I < (1u << RootBits); I += 1u << L)
        Table[I] = {static_cast<uint8_t>(L), static_cast<uint16_t>(S)};
    } else {
      // Long codes are indexed by what is left after the first 8 bits, and store just the
      // remaining length, because ReadSymbol has already skipped the root's 8 bits when it gets
      // here. The stride again repeats the symbol for codes shorter than the table's depth.
      const THuffmanCode Link = Table[Reversed[S] & 0xFF];
      const uint32_t Size = 1u << (Link.Bits - RootBits);
      for (uint32_t I = Reversed[S] >> RootBits; I < Size; I += 1u << (L - RootBits))
        Table[Link.Value + I] = {static_cast<uint8_t>(L - RootBits), static_cast<uint16_t>(S)};
    }
  }
  return Table;
}

// Looks at 15 bits once, the longest code there can be, and resolves the symbol in one or two
// table steps. It does not test for the end of the data: invented zero bits may decode to a valid
// symbol, so callers have to check Eos.
uint32_t ReadSymbol(const THuffmanTable& Table, TVp8lBitReader& Br) {
  const uint32_t Bits = Br.PeekBits(MaxCodeLength);
  THuffmanCode E = Table[Bits & 0xFF];
  if (E.Bits > RootBits) {
    // Bits was copied before this skip, so its upper 7 bits still hold the part that selects the
    // second-level entry.
    Br.SkipBits(RootBits);
    E = Table[E.Value + ((Bits >> RootBits) & ((1u << (E.Bits - RootBits)) - 1))];
  }
  if (E.Value == InvalidSymbol) Fail("bit pattern outside every prefix code");
  Br.SkipBits(E.Bits);
  return E.Value;
}

constexpr int CodeLengthCodes = 19;
// The order in which the stream stores the lengths of the 19 code-length symbols. A stream may
// stop after any count from 4 on; the symbols later in this list then keep length 0.
constexpr std::array<uint8_t, CodeLengthCodes> CodeLengthOrder = {17, 18, 0, 1,  2,  3,  4,  5,  16, 6,
                                                                  7,  8,  9, 10, 11, 12, 13, 14, 15};

// Reads the lengths of a full prefix code, which are themselves prefix coded. Lengths must arrive
// sized to the alphabet and filled with zeros, since reading may stop early and leaves the rest as
// it was.
void Vp8lReadHuffmanCodeLengths(TVp8lBitReader& Br, const std::vector<uint8_t>& CodeLengthLengths,
                                std::vector<uint8_t>& Lengths) {
  const THuffmanTable Table = Vp8lBuildHuffmanTable(CodeLengthLengths);
  const size_t Alphabet = Lengths.size();
  size_t MaxSymbol = Alphabet;
  // An optional limit on how many code-length symbols are read, stored in 2 to 16 bits. It counts
  // symbols, not lengths: a repeat that fills 100 entries uses up one.
  if (Br.ReadBits(1)) {
    const int LengthBits = 2 + 2 * static_cast<int>(Br.ReadBits(3));
    MaxSymbol = 2 + Br.ReadBits(LengthBits);
    if (MaxSymbol > Alphabet)
      Fail("prefix code symbol count " + std::to_string(MaxSymbol) + " exceeds its alphabet of " + std::to_string(Alphabet));
  }
  // The length that a repeat copies when no non-zero length has come before it. Zero lengths do
  // not replace it, so a repeat after a run of zeros still copies the last real length.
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
    // Code 16 repeats the previous length 3 to 6 times, code 17 writes 3 to 10 zeros and code 18
    // writes 11 to 138. With 7 extra bits holding 127, code 18 gives 127 + 11 = 138.
    static constexpr int ExtraBits[3] = {2, 3, 7};
    static constexpr int Offset[3] = {3, 3, 11};
    const size_t Repeat = Br.ReadBits(ExtraBits[Code - 16]) + static_cast<size_t>(Offset[Code - 16]);
    // Tested before the fill, which would otherwise write beyond the end of Lengths.
    if (Symbol + Repeat > Alphabet) Fail("prefix code length repeat runs past its alphabet");
    std::fill_n(Lengths.begin() + static_cast<ptrdiff_t>(Symbol), Repeat, Code == 16 ? Previous : uint8_t(0));
    Symbol += Repeat;
  }
}

// Reads one prefix code in either of its two forms and builds its table. The simple form names one
// or two symbols directly and gives them length 1; the normal form sends a small prefix code first
// and the lengths coded with it.
THuffmanTable Vp8lReadHuffmanCode(TVp8lBitReader& Br, size_t Alphabet) {
  std::vector<uint8_t> Lengths(Alphabet, 0);
  if (Br.ReadBits(1)) {
    const uint32_t Count = Br.ReadBits(1) + 1;
    const uint32_t First = Br.ReadBits(Br.ReadBits(1) ? 8 : 1);
    // An 8-bit symbol fits the alphabets of 256 and more, but the distance alphabet has just 40
    // symbols, so the value can lie outside it.
    if (First >= Alphabet) Fail("simple prefix code symbol " + std::to_string(First) + " outside its alphabet");
    Lengths[First] = 1;
    // When both symbols are the same, a single length is set and the table builder treats it as a
    // one-symbol code that takes no bits.
    if (Count == 2) {
      const uint32_t Second = Br.ReadBits(8);
      if (Second >= Alphabet) Fail("simple prefix code symbol " + std::to_string(Second) + " outside its alphabet");
      Lengths[Second] = 1;
    }
  } else {
    std::vector<uint8_t> CodeLengthLengths(CodeLengthCodes, 0);
    // Gives 4 to 19, so the index into CodeLengthOrder stays within its 19 entries.
    const uint32_t Count = Br.ReadBits(4) + 4;
    for (uint32_t I = 0; I < Count; ++I) CodeLengthLengths[CodeLengthOrder[I]] = static_cast<uint8_t>(Br.ReadBits(3));
    Vp8lReadHuffmanCodeLengths(Br, CodeLengthLengths, Lengths);
  }
  // Once the data has run out the lengths are made of invented zero bits, so the error is raised
  // before a table is built from them.
  if (Br.Eos()) Fail("data ends inside a prefix code");
  return Vp8lBuildHuffmanTable(Lengths);
}

// The order in which the five codes of a group stand in the stream. The alphabet sizes in
// Vp8lReadHuffmanCodes are listed in the same order, so the two have to change together.
enum { hcGreen, hcRed, hcBlue, hcAlpha, hcDistance, hcCount };
using THuffmanGroup = std::array<THuffmanTable, hcCount>;

// What is needed to decode the pixels of one image stream. An empty MetaImage means that Groups[0]
// serves the whole image, and CacheBits 0 means that there is no colour cache.
struct TVP8LMeta {
  std::vector<THuffmanGroup> Groups;
  std::vector<uint32_t> MetaImage;  // group index in bits 8..23 of each tile
  int MetaBits = 0;
  uint32_t MetaWidth = 0;
  int CacheBits = 0;
};

// The values are the 2-bit type field of the stream, which Vp8lDecodeToArgb casts straight to this
// type, so they must not be renumbered.
enum TTransformType : uint8_t { ttPredictor, ttCrossColor, ttSubtractGreen, ttColorIndexing };

struct TVp8lTransform {
  TTransformType Type = ttPredictor;
  // For the predictor and cross-colour transforms, the base-2 logarithm of the tile size; for
  // colour indexing, the logarithm of how many pixels share one coded word.
  int Bits = 0;
  uint32_t Width = 0;  // the image width this transform restores
  uint32_t Height = 0;
  std::vector<uint32_t> Data;  // sub-image, or the 256-entry colour table
};

// Shared by the main image and the sub-images nested in it: they read from one bit position and
// draw on one table budget. The reader is held by reference and has to outlive the state.
struct TVp8lState {
  explicit TVp8lState(TVp8lBitReader& Reader) : Br(Reader) {}
  TVp8lBitReader& Br;
  std::vector<TVp8lTransform> Transforms;
  // Prefix-code table entries left for the whole image, tied to its pixel count so that a small
  // file cannot make the decoder build gigabytes of tables it will never use.
  uint64_t TableBudget = 0;
};

constexpr uint32_t MaxGroups = 1000000;

// Divides by 2^Bits, rounding up, to count tiles: a width of 100 in tiles of 16 gives (100 + 15)
// >> 4 = 7. With Bits 0 the value is unchanged.
uint32_t DivRoundUp(uint32_t Value, int Bits) { return (Value + (1u << Bits) - 1) >> Bits; }

// Decodes copy lengths as well as distances. Symbols 0 to 3 mean 1 to 4; above that, pairs of
// symbols share a number of extra bits: symbol 4 covers 5 and 6, symbol 5 covers 7 and 8. The
// result is at least 1, which PlaneCodeToDistance relies on for its table index.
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

// Turns a distance code into a count of pixels back in raster order. With a width of 100, code 1
// is the pixel above (100) and code 4, with the offsets -1 and 1, is 99. Codes above 120 are plain
// distances, so 121 means 1. In very narrow images an offset can come to 0 or less, which is
// raised to 1.
uint64_t PlaneCodeToDistance(uint32_t Width, uint32_t Code) {
  if (Code > 120) return Code - 120;
  const auto& D = DistanceMap[Code - 1];
  const int64_t Distance = int64_t(D[0]) + int64_t(D[1]) * Width;
  return Distance >= 1 ? static_cast<uint64_t>(Distance) : 1;
}

std::vector<uint32_t> Vp8lDecodeImageStream(TVp8lState& St, uint32_t Width, uint32_t Height, bool TopLevel);

// Reads the prefix codes of an image stream. A top-level image may first carry a small image that
// assigns a group of five codes to each tile; it is decoded through Vp8lDecodeImageStream with
// TopLevel false, so the recursion stops one level down.
void Vp8lReadHuffmanCodes(TVp8lState& St, uint32_t Width, uint32_t Height, bool TopLevel, TVP8LMeta& Meta) {
  TVp8lBitReader& Br = St.Br;
  uint32_t GroupCount = 1;
  if (TopLevel && Br.ReadBits(1)) {
    Meta.MetaBits = static_cast<int>(Br.ReadBits(3)) + 2;
    Meta.MetaWidth = DivRoundUp(Width, Meta.MetaBits);
    Meta.MetaImage = Vp8lDecodeImageStream(St, Meta.MetaWidth, DivRoundUp(Height, Meta.MetaBits), false);
    // From here on each word is the bare group index, moved down from bits 8..23. The number of
    // groups in the stream is not stored; it follows from the largest index.
    for (uint32_t& P : Meta.MetaImage) {
      P = (P >> 8) & 0xFFFF;
      GroupCount = std::max(GroupCount, P + 1);
    }
    if (GroupCount > MaxGroups)
      Fail("prefix code group count " + std::to_string(GroupCount) + " exceeds " + std::to_string(MaxGroups));
  }
  const size_t CacheSize = Meta.CacheBits ? size_t(1) << Meta.CacheBits : 0;
  // The green code carries three kinds of symbol: 256 literal values, 24 copy lengths and one
  // symbol for each slot of the colour cache.
  const std::array<size_t, hcCount> Alphabets = {256 + 24 + CacheSize, 256, 256, 256, 40};
  Meta.Groups.resize(GroupCount);
  for (THuffmanGroup& Group : Meta.Groups) {
    for (int I = 0; I < hcCount; ++I) {
      Group[I] = Vp8lReadHuffmanCode(Br, Alphabets[I]);
      // Charged after each table, so building stops soon after the limit is reached instead of
      // after the last group.
      if (Group[I].size() > St.TableBudget) Fail("prefix code tables exceed the budget for the image size");
      St.TableBudget -= Group[I].size();
    }
  }
}

// Fills Pixels, already sized to Width times Height, in raster order. The green symbol decides
// what comes next: below 256 a literal pixel, below 280 a copy of earlier pixels, above that an
// entry of the colour cache.
void Vp8lDecodeImageData(TVp8lState& St, uint32_t Width, uint32_t Height, const TVP8LMeta& Meta,
                         std::vector<uint32_t>& Pixels) {
  TVp8lBitReader& Br = St.Br;
  const uint64_t Total = uint64_t(Width) * Height;
  std::vector<uint32_t> Cache(Meta.CacheBits ? size_t(1) << Meta.CacheBits : 0, 0);
  // The hash keeps the top CacheBits bits of a 32-bit product. Without a cache this would be a
  // shift by 32, which is undefined, but UpdateCache does nothing then.
  const int CacheShift = 32 - Meta.CacheBits;
  uint64_t Pos = 0;
  uint32_t X = 0, Y = 0;
  uint64_t Cached = 0;  // pixels before this one are already in the cache
  // Enters the pixels written since the last call in the order they were decoded, a later colour
  // replacing an earlier one in the same slot. It has to run after each symbol, as the next may
  // name a slot that the last pixels filled.
  auto UpdateCache = [&] {
    if (!Cache.empty())
      for (; Cached < Pos; ++Cached) Cache[(Pixels[Cached] * 0x1E35A7BDu) >> CacheShift] = Pixels[Cached];
  };
  while (Pos < Total) {
    // The group is chosen again for each symbol, from the tile in which its first pixel lies; a
    // copy may then run on into other tiles.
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
      // Tested before the distance and length are used, since with the data at an end both could
      // come from invented zero bits.
      if (Br.Eos()) Fail("data ends inside the pixels");
      if (Distance > Pos) Fail("backward reference distance " + std::to_string(Distance) + " reaches before the first pixel");
      if (Length > Total - Pos) Fail("backward reference length " + std::to_string(Length) + " runs past the image");
      // Copies forward one pixel at a time because source and target may overlap: distance 1 with
      // length 5 repeats the previous pixel five times. The two checks above keep both ends inside
      // the image.
      for (uint32_t I = 0; I < Length; ++I, ++Pos) Pixels[Pos] = Pixels[Pos - Distance];
      // Moves on by Length pixels without a loop. At width 10, from X 7 with length 25, X becomes
      // 7 + 5 = 12 and Y grows by 2; the wrap then gives X 2 and one more row.
      X += Length % Width;
      Y += Length / Width;
      if (X >= Width) X -= Width, ++Y;
    } else {
      const uint32_t Key = Green - 280;
      if (Key >= Cache.size()) Fail("colour cache index " + std::to_string(Key) + " outside the cache");
      // A slot that no pixel has filled yet still holds 0, so it yields transparent black.
      Pixels[Pos++] = Cache[Key];
      if (++X == Width) X = 0, ++Y;
    }
    UpdateCache();
    if (Br.Eos()) Fail("data ends inside the pixels");
  }
}

// Decodes one entropy-coded image: colour cache size, prefix codes, then pixels, in the order of
// the stream. It serves the main image and the sub-images of transforms and code groups; TopLevel
// just permits groups by tile.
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
  // Has to precede the allocation below, so that the size of the buffer is bounded.
  if (Count > MaxWebPPixels) Fail("image of " + std::to_string(Count) + " pixels exceeds the limit");
  if (Br.Eos()) Fail("data ends before the pixels");
  std::vector<uint32_t> Pixels(static_cast<size_t>(Count));
  Vp8lDecodeImageData(St, Width, Height, Meta, Pixels);
  return Pixels;
}

// Averages four bytes at once, rounding down: the bits in common plus half of the differing ones.
// The mask clears the lowest bit of each byte, which the shift would otherwise push into its
// neighbour. For 5 and 8: (13 & 0xFE) >> 1 = 6, plus 0, gives 6.
uint32_t Average2(uint32_t A, uint32_t B) { return (((A ^ B) & 0xFEFEFEFEu) >> 1) + (A & B); }

uint32_t Channel(uint32_t P, int Shift) { return (P >> Shift) & 0xFF; }

// Chooses the neighbour closer to the estimate L + T - TL, summed over the four channels. The
// distance from that estimate to L is |T - TL|, which is why PredictLeft is built from T. A tie
// goes to T.
uint32_t Select(uint32_t L, uint32_t T, uint32_t TL) {
  int PredictLeft = 0, PredictTop = 0;
  for (int S = 0; S < 32; S += 8) {
    PredictLeft += std::abs(int(Channel(T, S)) - int(Channel(TL, S)));
    PredictTop += std::abs(int(Channel(L, S)) - int(Channel(TL, S)));
  }
  return PredictLeft < PredictTop ? L : T;
}

uint32_t Clamp255(int V) { return static_cast<uint32_t>(std::clamp(V, 0, 255)); }

// Works out A + B - C in each channel and clamps it: 200 + 100 - 30 = 270 becomes 255.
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
    // The division truncates towards zero, and the result must match it exactly: for 10 and 13, -3
    // / 2 is -1 and the channel becomes 9, whereas a right shift would give 8.
    R |= Clamp255(Ca + (Ca - int(Channel(B, S))) / 2) << S;
  }
  return R;
}

// Predicts a pixel from its left, top, top-left and top-right neighbours. The mode has 4 bits; 0,
// 14 and 15 go to the default branch and give opaque black.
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

// Adds the four bytes separately, modulo 256, so 0xFF + 0x02 gives 0x01. Taking alternate bytes in
// two halves leaves a gap above each one, where its carry falls and is masked away.
uint32_t AddPixels(uint32_t A, uint32_t B) {
  return (((A & 0xFF00FF00u) + (B & 0xFF00FF00u)) & 0xFF00FF00u) | (((A & 0x00FF00FFu) + (B & 0x00FF00FFu)) & 0x00FF00FFu);
}

// Restores the pixels in place by adding a prediction to each stored difference. The prediction
// uses neighbours that are already restored, so the raster order cannot be changed. The first
// pixel starts from opaque black, the rest of the first row uses the left neighbour and the first
// column the pixel above.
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
        // The tile's mode is in the low 4 bits of the green channel of the sub-image.
        const uint32_t Mode = (T.Data[size_t(Y >> T.Bits) * TilesWide + (X >> T.Bits)] >> 8) & 0xF;
        // For the last column the top-right neighbour is the first pixel of this row.
        Prediction = Vp8lPredict(Mode, Row[X - 1], Top[X], Top[X - 1], Top[X + 1]);
      }
      Row[X] = AddPixels(Row[X], Prediction);
    }
  }
}

// Both arguments are taken as signed bytes, and the multiplier is in units of 1/32: 32 times 10
// gives 320 >> 5 = 10. A negative product is rounded down, so -1 times 10 gives -1, not 0.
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
      // Red is restored before blue, because the stored blue depends on the restored red. A
      // negative delta wraps when made unsigned, and the mask turns the sum into arithmetic modulo
      // 256.
      const uint32_t Red = (((Px >> 16) & 0xFF) + static_cast<uint32_t>(ColorTransformDelta(GreenToRed, Green))) & 0xFF;
      uint32_t Blue = Px & 0xFF;
      Blue = (Blue + static_cast<uint32_t>(ColorTransformDelta(GreenToBlue, Green)) +
              static_cast<uint32_t>(ColorTransformDelta(RedToBlue, Red))) & 0xFF;
      Px = (Px & 0xFF00FF00u) | Red << 16 | Blue;
    }
}

// Adds green back to red and blue modulo 256, leaving green and alpha alone: red 250 with green 10
// becomes 4.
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

// Replaces indices by colours and spreads packed pixels out to the full width, which is why it
// returns a new image instead of working in place. The indices are in the green channel.
std::vector<uint32_t> InvColorIndex(const TVp8lTransform& T, const std::vector<uint32_t>& Packed) {
  const uint32_t PackedWidth = DivRoundUp(T.Width, T.Bits);
  const int IndexBits = 8 >> T.Bits;
  const uint32_t Mask = (1u << IndexBits) - 1;
  std::vector<uint32_t> Out(size_t(T.Width) * T.Height);
  for (uint32_t Y = 0; Y < T.Height; ++Y)
    for (uint32_t X = 0; X < T.Width; ++X) {
      const uint32_t Green = (Packed[size_t(Y) * PackedWidth + (X >> T.Bits)] >> 8) & 0xFF;
      // The leftmost pixel of a word has the lowest bits. With Bits 1 the indices are 4 bits wide,
      // and X 5 reads word 2 with a shift of 4.
      const uint32_t Shift = (X & ((1u << T.Bits) - 1)) * static_cast<uint32_t>(IndexBits);
      Out[size_t(Y) * T.Width + X] = T.Data[(Green >> Shift) & Mask];
    }
  return Out;
}

constexpr size_t MaxTransforms = 4;

// Decodes a lossless image whose header has been consumed or does not exist: first the list of
// transforms with their sub-images, then the coded pixels, then the transforms undone. Width and
// Height come from the caller.
std::vector<uint32_t> Vp8lDecodeToArgb(TVp8lBitReader& Br, uint32_t Width, uint32_t Height) {
  TVp8lState St(Br);
  // The fixed part alone pays for 819 groups of five smallest tables (256 entries each), so small
  // images are not held back; the rest grows with the pixel count.
  St.TableBudget = (uint64_t(1) << 20) + 64 * uint64_t(Width) * Height;
  // Colour indexing packs pixels and makes the coded image narrower. Transforms read after it, and
  // the main image, have to use the narrowed width, so it is carried along here.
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
        // The fewer colours there are, the more pixels go into a word: up to 2 colours pack eight,
        // up to 4 pack four and up to 16 pack two. With 3 colours a width of 200 is coded as 50.
        T.Bits = Colors > 16 ? 0 : Colors > 4 ? 1 : Colors > 2 ? 2 : 3;
        T.Data = ExpandColorMap(Vp8lDecodeImageStream(St, Colors, 1, false));
        CodedWidth = DivRoundUp(CodedWidth, T.Bits);
        break;
      }
    }
    St.Transforms.push_back(std::move(T));
  }
  std::vector<uint32_t> Pixels = Vp8lDecodeImageStream(St, CodedWidth, Height, true);
  // The last transform read was the last one applied when encoding, so it has to be undone first.
  // In any other order widths and channel values would not match.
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

// Checks the five header bytes, then decodes the image behind them. Width and Height are set here
// and used by the caller to report the size.
std::vector<uint32_t> Vp8lDecode(const TWebPChunk& Chunk, uint32_t& Width, uint32_t& Height) {
  // The size is tested first, so Data[0] is not read from an empty chunk. The fields below take 8
  // + 14 + 14 + 1 + 3 = 40 bits, exactly the five bytes guaranteed here.
  if (Chunk.Size <= 4 || Chunk.Data[0] != Vp8lSignature) Fail("VP8L chunk has no VP8L signature");
  TVp8lBitReader Br(Chunk.Data, Chunk.Size);
  Br.ReadBits(8);
  // Stored as the size minus one, so neither side can be 0 and the largest is 16384.
  Width = Br.ReadBits(14) + 1;
  Height = Br.ReadBits(14) + 1;
  Br.ReadBits(1);  // the alpha hint: decoded alpha is kept either way
  const uint32_t Version = Br.ReadBits(3);
  if (Version != 0) Fail("VP8L version " + std::to_string(Version) + " is not 0");
  // Comes before any pixel or table is allocated. The product is made in 64 bits.
  if (uint64_t(Width) * Height > MaxWebPPixels)
    Fail("image of " + std::to_string(Width) + " x " + std::to_string(Height) + " pixels exceeds the limit");
  return Vp8lDecodeToArgb(Br, Width, Height);
}

// The dequantisation tables, indexed by quantiser index 0..127.
constexpr uint8_t Vp8DcTable[128] = {
    4,   5,   6,   7,   8,   9,   10,  10,  11,  12,  13,  14,  15,  16,  17,  17,  18,  19,  20,  20,  21,  21,
    22,  22,  23,  23,  24,  25,  25,  26,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  37,  37,  38,  39,
    40,  41,  42,  43,  44,  45,  46,  46,  47,  48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,
    61,  62,  63,  64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  76,  77,  78,  79,  80,  81,
    82,  83,  84,  85,  86,  87,  88,  89,  91,  93,  95,  96,  98,  100, 101, 102, 104, 106, 108, 110, 112, 114,
    116, 118, 122, 124, 126, 128, 130, 132, 134, 136, 138, 140, 143, 145, 148, 151, 154, 157};
// Needs 16-bit entries, as the last ones exceed 255, unlike those of the DC table.
constexpr uint16_t Vp8AcTable[128] = {
    4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  18,  19,  20,  21,  22,  23,  24,  25,
    26,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  45,  46,  47,
    48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  58,  60,  62,  64,  66,  68,  70,  72,  74,  76,  78,  80,
    82,  84,  86,  88,  90,  92,  94,  96,  98,  100, 102, 104, 106, 108, 110, 112, 114, 116, 119, 122, 125, 128,
    131, 134, 137, 140, 143, 146, 149, 152, 155, 158, 161, 164, 167, 170, 173, 177, 181, 185, 189, 193, 197, 201,
    205, 209, 213, 217, 221, 225, 229, 234, 239, 245, 249, 254, 259, 264, 269, 274, 279, 284};

// Sub-block mode probabilities of key frames, by the modes of the sub-blocks above and left.
constexpr uint8_t Vp8BModeProba[10][10][9] = {
    {{231, 120, 48, 89, 115, 113, 120, 152, 112}, {152, 179, 64, 126, 170, 118, 46, 70, 95},
     {175, 69, 143, 80, 85, 82, 72, 155, 103},   {56, 58, 10, 171, 218, 189, 17, 13, 152},
     {114, 26, 17, 163, 44, 195, 21, 10, 173},   {121, 24, 80, 195, 26, 62, 44, 64, 85},
     {144, 71, 10, 38, 171, 213, 144, 34, 26},   {170, 46, 55, 19, 136, 160, 33, 206, 71},
     {63, 20, 8, 114, 114, 208, 12, 9, 226},     {81, 40, 11, 96, 182, 84, 29, 16, 36}},
    {{134, 183, 89, 137, 98, 101, 106, 165, 148}, {72, 187, 100, 130, 157, 111, 32, 75, 80},
     {66, 102, 167, 99, 74, 62, 40, 234, 128},    {41, 53, 9, 178, 241, 141, 26, 8, 107},
     {74, 43, 26, 146, 73, 166, 49, 23, 157},     {65, 38, 105, 160, 51, 52, 31, 115, 128},
     {104, 79, 12, 27, 217, 255, 87, 17, 7},      {87, 68, 71, 44, 114, 51, 15, 186, 23},
     {47, 41, 14, 110, 182, 183, 21, 17, 194},    {66, 45, 25, 102, 197, 189, 23, 18, 22}},
    {{88, 88, 147, 150, 42, 46, 45, 196, 205}, {43, 97, 183, 117, 85, 38, 35, 179, 61},
     {39, 53, 200, 87, 26, 21, 43, 232, 171},  {56, 34, 51, 104, 114, 102, 29, 93, 77},
     {39, 28, 85, 171, 58, 165, 90, 98, 64},   {34, 22, 116, 206, 23, 34, 43, 166, 73},
     {107, 54, 32, 26, 51, 1, 81, 43, 31},     {68, 25, 106, 22, 64, 171, 36, 225, 114},
     {34, 19, 21, 102, 132, 188, 16, 76, 124}, {62, 18, 78, 95, 85, 57, 50, 48, 51}},
    {{193, 101, 35, 159, 215, 111, 89, 46, 111}, {60, 148, 31, 172, 219, 228, 21, 18, 111},
     {112, 113, 77, 85, 179, 255, 38, 120, 114}, {40, 42, 1, 196, 245, 209, 10, 25, 109},
     {88, 43, 29, 140, 166, 213, 37, 43, 154},   {61, 63, 30, 155, 67, 45, 68, 1, 209},
     {100, 80, 8, 43, 154, 1, 51, 26, 71},       {142, 78, 78, 16, 255, 128, 34, 197, 171},
     {41, 40, 5, 102, 211, 183, 4, 1, 221},      {51, 50, 17, 168, 209, 192, 23, 25, 82}},
    {{138, 31, 36, 171, 27, 166, 38, 44, 229}, {67, 87, 58, 169, 82, 115, 26, 59, 179},
     {63, 59, 90, 180, 59, 166, 93, 73, 154},  {40, 40, 21, 116, 143, 209, 34, 39, 175},
     {47, 15, 16, 183, 34, 223, 49, 45, 183},  {46, 17, 33, 183, 6, 98, 15, 32, 183},
     {57, 46, 22, 24, 128, 1, 54, 17, 37},     {65, 32, 73, 115, 28, 128, 23, 128, 205},
     {40, 3, 9, 115, 51, 192, 18, 6, 223},     {87, 37, 9, 115, 59, 77, 64, 21, 47}},
    {{104, 55, 44, 218, 9, 54, 53, 130, 226}, {64, 90, 70, 205, 40, 41, 23, 26, 57},
     {54, 57, 112, 184, 5, 41, 38, 166, 213}, {30, 34, 26, 133, 152, 116, 10, 32, 134},
     {39, 19, 53, 221, 26, 114, 32, 73, 255}, {31, 9, 65, 234, 2, 15, 1, 118, 73},
     {75, 32, 12, 51, 192, 255, 160, 43, 51}, {88, 31, 35, 67, 102, 85, 55, 186, 85},
     {56, 21, 23, 111, 59, 205, 45, 37, 192}, {55, 38, 70, 124, 73, 102, 1, 34, 98}},
    {{125, 98, 42, 88, 104, 85, 117, 175, 82}, {95, 84, 53, 89, 128, 100, 113, 101, 45},
     {75, 79, 123, 47, 51, 128, 81, 171, 1},   {57, 17, 5, 71, 102, 57, 53, 41, 49},
     {38, 33, 13, 121, 57, 73, 26, 1, 85},     {41, 10, 67, 138, 77, 110, 90, 47, 114},
     {115, 21, 2, 10, 102, 255, 166, 23, 6},   {101, 29, 16, 10, 85, 128, 101, 196, 26},
     {57, 18, 10, 102, 102, 213, 34, 20, 43},  {117, 20, 15, 36, 163, 128, 68, 1, 26}},
    {{102, 61, 71, 37, 34, 53, 31, 243, 192}, {69, 60, 71, 38, 73, 119, 28, 222, 37},
     {68, 45, 128, 34, 1, 47, 11, 245, 171},  {62, 17, 19, 70, 146, 85, 55, 62, 70},
     {37, 43, 37, 154, 100, 163, 85, 160, 1}, {63, 9, 92, 136, 28, 64, 32, 201, 85},
     {75, 15, 9, 9, 64, 255, 184, 119, 16},   {86, 6, 28, 5, 64, 255, 25, 248, 1},
     {56, 8, 17, 132, 137, 255, 55, 116, 128}, {58, 15, 20, 82, 135, 57, 26, 121, 40}},
    {{164, 50, 31, 137, 154, 133, 25, 35, 218}, {51, 103, 44, 131, 131, 123, 31, 6, 158},
     {86, 40, 64, 135, 148, 224, 45, 183, 128}, {22, 26, 17, 131, 240, 154, 14, 1, 209},
     {45, 16, 21, 91, 64, 222, 7, 1, 197},      {56, 21, 39, 155, 60, 138, 23, 102, 213},
     {83, 12, 13, 54, 192, 255, 68, 47, 28},    {85, 26, 85, 85, 128, 128, 32, 146, 171},
     {18, 11, 7, 63, 144, 171, 4, 4, 246},      {35, 27, 10, 146, 174, 171, 12, 26, 128}},
    {{190, 80, 35, 99, 180, 80, 126, 54, 45},  {85, 126, 47, 87, 176, 51, 41, 20, 32},
     {101, 75, 128, 139, 118, 146, 116, 128, 85}, {56, 41, 15, 176, 236, 85, 37, 9, 62},
     {71, 30, 17, 119, 118, 255, 17, 18, 138}, {101, 38, 60, 138, 55, 70, 43, 26, 142},
     {146, 36, 19, 30, 171, 255, 97, 27, 20},  {138, 45, 61, 62, 219, 1, 81, 188, 64},
     {32, 41, 20, 117, 151, 142, 20, 21, 163}, {112, 19, 12, 61, 195, 128, 48, 4, 24}}};

// Default token probabilities of a key frame: [block type][band][context][tree node].
constexpr uint8_t Vp8CoeffsProba0[4][8][3][11] = {
    {{{128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128},
      {128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128},
      {128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128}},
     {{253, 136, 254, 255, 228, 219, 128, 128, 128, 128, 128},
      {189, 129, 242, 255, 227, 213, 255, 219, 128, 128, 128},
      {106, 126, 227, 252, 214, 209, 255, 255, 128, 128, 128}},
     {{1, 98, 248, 255, 236, 226, 255, 255, 128, 128, 128},
      {181, 133, 238, 254, 221, 234, 255, 154, 128, 128, 128},
      {78, 134, 202, 247, 198, 180, 255, 219, 128, 128, 128}},
     {{1, 185, 249, 255, 243, 255, 128, 128, 128, 128, 128},
      {184, 150, 247, 255, 236, 224, 128, 128, 128, 128, 128},
      {77, 110, 216, 255, 236, 230, 128, 128, 128, 128, 128}},
     {{1, 101, 251, 255, 241, 255, 128, 128, 128, 128, 128},
      {170, 139, 241, 252, 236, 209, 255, 255, 128, 128, 128},
      {37, 116, 196, 243, 228, 255, 255, 255, 128, 128, 128}},
     {{1, 204, 254, 255, 245, 255, 128, 128, 128, 128, 128},
      {207, 160, 250, 255, 238, 128, 128, 128, 128, 128, 128},
      {102, 103, 231, 255, 211, 171, 128, 128, 128, 128, 128}},
     {{1, 152, 252, 255, 240, 255, 128, 128, 128, 128, 128},
      {177, 135, 243, 255, 234, 225, 128, 128, 128, 128, 128},
      {80, 129, 211, 255, 194, 224, 128, 128, 128, 128, 128}},
     {{1, 1, 255, 128, 128, 128, 128, 128, 128, 128, 128},
      {246, 1, 255, 128, 128, 128, 128, 128, 128, 128, 128},
      {255, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128}}},
    {{{198, 35, 237, 223, 193, 187, 162, 160, 145, 155, 62},
      {131, 45, 198, 221, 172, 176, 220, 157, 252, 221, 1},
      {68, 47, 146, 208, 149, 167, 221, 162, 255, 223, 128}},
     {{1, 149, 241, 255, 221, 224, 255, 255, 128, 128, 128},
      {184, 141, 234, 253, 222, 220, 255, 199, 128, 128, 128},
      {81, 99, 181, 242, 176, 190, 249, 202, 255, 255, 128}},
     {{1, 129, 232, 253, 214, 197, 242, 196, 255, 255, 128},
      {99, 121, 210, 250, 201, 198, 255, 202, 128, 128, 128},
      {23, 91, 163, 242, 170, 187, 247, 210, 255, 255, 128}},
     {{1, 200, 246, 255, 234, 255, 128, 128, 128, 128, 128},
      {109, 178, 241, 255, 231, 245, 255, 255, 128, 128, 128},
      {44, 130, 201, 253, 205, 192, 255, 255, 128, 128, 128}},
     {{1, 132, 239, 251, 219, 209, 255, 165, 128, 128, 128},
      {94, 136, 225, 251, 218, 190, 255, 255, 128, 128, 128},
      {22, 100, 174, 245, 186, 161, 255, 199, 128, 128, 128}},
     {{1, 182, 249, 255, 232, 235, 128, 128, 128, 128, 128},
      {124, 143, 241, 255, 227, 234, 128, 128, 128, 128, 128},
      {35, 77, 181, 251, 193, 211, 255, 205, 128, 128, 128}},
     {{1, 157, 247, 255, 236, 231, 255, 255, 128, 128, 128},
      {121, 141, 235, 255, 225, 227, 255, 255, 128, 128, 128},
      {45, 99, 188, 251, 195, 217, 255, 224, 128, 128, 128}},
     {{1, 1, 251, 255, 213, 255, 128, 128, 128, 128, 128},
      {203, 1, 248, 255, 255, 128, 128, 128, 128, 128, 128},
      {137, 1, 177, 255, 224, 255, 128, 128, 128, 128, 128}}},
    {{{253, 9, 248, 251, 207, 208, 255, 192, 128, 128, 128},
      {175, 13, 224, 243, 193, 185, 249, 198, 255, 255, 128},
      {73, 17, 171, 221, 161, 179, 236, 167, 255, 234, 128}},
     {{1, 95, 247, 253, 212, 183, 255, 255, 128, 128, 128},
      {239, 90, 244, 250, 211, 209, 255, 255, 128, 128, 128},
      {155, 77, 195, 248, 188, 195, 255, 255, 128, 128, 128}},
     {{1, 24, 239, 251, 218, 219, 255, 205, 128, 128, 128},
      {201, 51, 219, 255, 196, 186, 128, 128, 128, 128, 128},
      {69, 46, 190, 239, 201, 218, 255, 228, 128, 128, 128}},
     {{1, 191, 251, 255, 255, 128, 128, 128, 128, 128, 128},
      {223, 165, 249, 255, 213, 255, 128, 128, 128, 128, 128},
      {141, 124, 248, 255, 255, 128, 128, 128, 128, 128, 128}},
     {{1, 16, 248, 255, 255, 128, 128, 128, 128, 128, 128},
      {190, 36, 230, 255, 236, 255, 128, 128, 128, 128, 128},
      {149, 1, 255, 128, 128, 128, 128, 128, 128, 128, 128}},
     {{1, 226, 255, 128, 128, 128, 128, 128, 128, 128, 128},
      {247, 192, 255, 128, 128, 128, 128, 128, 128, 128, 128},
      {240, 128, 255, 128, 128, 128, 128, 128, 128, 128, 128}},
     {{1, 134, 252, 255, 255, 128, 128, 128, 128, 128, 128},
      {213, 62, 250, 255, 255, 128, 128, 128, 128, 128, 128},
      {55, 93, 255, 128, 128, 128, 128, 128, 128, 128, 128}},
     {{128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128},
      {128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128},
      {128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128}}},
    {{{202, 24, 213, 235, 186, 191, 220, 160, 240, 175, 255},
      {126, 38, 182, 232, 169, 184, 228, 174, 255, 187, 128},
      {61, 46, 138, 219, 151, 178, 240, 170, 255, 216, 128}},
     {{1, 112, 230, 250, 199, 191, 247, 159, 255, 255, 128},
      {166, 109, 228, 252, 211, 215, 255, 174, 128, 128, 128},
      {39, 77, 162, 232, 172, 180, 245, 178, 255, 255, 128}},
     {{1, 52, 220, 246, 198, 199, 249, 220, 255, 255, 128},
      {124, 74, 191, 243, 183, 193, 250, 221, 255, 255, 128},
      {24, 71, 130, 219, 154, 170, 243, 182, 255, 255, 128}},
     {{1, 182, 225, 249, 219, 240, 255, 224, 128, 128, 128},
      {149, 150, 226, 252, 216, 205, 255, 171, 128, 128, 128},
      {28, 108, 170, 242, 183, 194, 254, 223, 255, 255, 128}},
     {{1, 81, 230, 252, 204, 203, 255, 192, 128, 128, 128},
      {123, 102, 209, 247, 188, 196, 255, 233, 128, 128, 128},
      {20, 95, 153, 243, 164, 173, 255, 203, 128, 128, 128}},
     {{1, 222, 248, 255, 216, 213, 128, 128, 128, 128, 128},
      {168, 175, 246, 252, 235, 205, 255, 255, 128, 128, 128},
      {47, 116, 215, 255, 211, 212, 255, 255, 128, 128, 128}},
     {{1, 121, 236, 253, 212, 214, 255, 255, 128, 128, 128},
      {141, 84, 213, 252, 201, 202, 255, 219, 128, 128, 128},
      {42, 80, 160, 240, 162, 185, 255, 205, 128, 128, 128}},
     {{1, 1, 255, 128, 128, 128, 128, 128, 128, 128, 128},
      {244, 1, 255, 128, 128, 128, 128, 128, 128, 128, 128},
      {238, 1, 255, 128, 128, 128, 128, 128, 128, 128, 128}}}};

// The probability that each token probability is replaced in a frame header.
constexpr uint8_t Vp8CoeffsUpdateProba[4][8][3][11] = {
    {{{255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
      {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
      {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
     {{176, 246, 255, 255, 255, 255, 255, 255, 255, 255, 255},
      {223, 241, 252, 255, 255, 255, 255, 255, 255, 255, 255},
      {249, 253, 253, 255, 255, 255, 255, 255, 255, 255, 255}},
     {{255, 244, 252, 255, 255, 255, 255, 255, 255, 255, 255},
      {234, 254, 254, 255, 255, 255, 255, 255, 255, 255, 255},
      {253, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
     {{255, 246, 254, 255, 255, 255, 255, 255, 255, 255, 255},
      {239, 253, 254, 255, 255, 255, 255, 255, 255, 255, 255},
      {254, 255, 254, 255, 255, 255, 255, 255, 255, 255, 255}},
     {{255, 248, 254, 255, 255, 255, 255, 255, 255, 255, 255},
      {251, 255, 254, 255, 255, 255, 255, 255, 255, 255, 255},
      {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
     {{255, 253, 254, 255, 255, 255, 255, 255, 255, 255, 255},
      {251, 254, 254, 255, 255, 255, 255, 255, 255, 255, 255},
      {254, 255, 254, 255, 255, 255, 255, 255, 255, 255, 255}},
     {{255, 254, 253, 255, 254, 255, 255, 255, 255, 255, 255},
      {250, 255, 254, 255, 254, 255, 255, 255, 255, 255, 255},
      {254, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
     {{255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
      {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
      {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}}},
    {{{217, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
      {225, 252, 241, 253, 255, 255, 254, 255, 255, 255, 255},
      {234, 250, 241, 250, 253, 255, 253, 254, 255, 255, 255}},
     {{255, 254, 255, 255, 255, 255, 255, 255, 255, 255, 255},
      {223, 254, 254, 255, 255, 255, 255, 255, 255, 255, 255},
      {238, 253, 254, 254, 255, 255, 255, 255, 255, 255, 255}},
     {{255, 248, 254, 255, 255, 255, 255, 255, 255, 255, 255},
      {249, 254, 255, 255, 255, 255, 255, 255, 255, 255, 255},
      {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
     {{255, 253, 255, 255, 255, 255, 255, 255, 255, 255, 255},
      {247, 254, 255, 255, 255, 255, 255, 255, 255, 255, 255},
      {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
     {{255, 253, 254, 255, 255, 255, 255, 255, 255, 255, 255},
      {252, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
      {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
     {{255, 254, 254, 255, 255, 255, 255, 255, 255, 255, 255},
      {253, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
      {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
     {{255, 254, 253, 255, 255, 255, 255, 255, 255, 255, 255},
      {250, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
      {254, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
     {{255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
      {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
      {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}}},
    {{{186, 251, 250, 255, 255, 255, 255, 255, 255, 255, 255},
      {234, 251, 244, 254, 255, 255, 255, 255, 255, 255, 255},
      {251, 251, 243, 253, 254, 255, 254, 255, 255, 255, 255}},
     {{255, 253, 254, 255, 255, 255, 255, 255, 255, 255, 255},
      {236, 253, 254, 255, 255, 255, 255, 255, 255, 255, 255},
      {251, 253, 253, 254, 254, 255, 255, 255, 255, 255, 255}},
     {{255, 254, 254, 255, 255, 255, 255, 255, 255, 255, 255},
      {254, 254, 254, 255, 255, 255, 255, 255, 255, 255, 255},
      {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
     {{255, 254, 255, 255, 255, 255, 255, 255, 255, 255, 255},
      {254, 254, 255, 255, 255, 255, 255, 255, 255, 255, 255},
      {254, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
     {{255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
      {254, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
      {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
     {{255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
      {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
      {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
     {{255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
      {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
      {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
     {{255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
      {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
      {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}}},
    {{{248, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
      {250, 254, 252, 254, 255, 255, 255, 255, 255, 255, 255},
      {248, 254, 249, 253, 255, 255, 255, 255, 255, 255, 255}},
     {{255, 253, 253, 255, 255, 255, 255, 255, 255, 255, 255},
      {246, 253, 253, 255, 255, 255, 255, 255, 255, 255, 255},
      {252, 254, 251, 254, 254, 255, 255, 255, 255, 255, 255}},
     {{255, 254, 252, 255, 255, 255, 255, 255, 255, 255, 255},
      {248, 254, 253, 255, 255, 255, 255, 255, 255, 255, 255},
      {253, 255, 254, 254, 255, 255, 255, 255, 255, 255, 255}},
     {{255, 251, 254, 255, 255, 255, 255, 255, 255, 255, 255},
      {245, 251, 254, 255, 255, 255, 255, 255, 255, 255, 255},
      {253, 253, 254, 255, 255, 255, 255, 255, 255, 255, 255}},
     {{255, 251, 253, 255, 255, 255, 255, 255, 255, 255, 255},
      {252, 253, 254, 255, 255, 255, 255, 255, 255, 255, 255},
      {255, 254, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
     {{255, 252, 255, 255, 255, 255, 255, 255, 255, 255, 255},
      {249, 255, 254, 255, 255, 255, 255, 255, 255, 255, 255},
      {255, 255, 254, 255, 255, 255, 255, 255, 255, 255, 255}},
     {{255, 255, 253, 255, 255, 255, 255, 255, 255, 255, 255},
      {250, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
      {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
     {{255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
      {254, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
      {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}}}};

// ---- Lossy (VP8 key frame) decoding ----

// Asks for huge pages on a large buffer not yet touched: first touches of tens of megabytes
// otherwise cost one page fault per 4 KiB.
void AdviseLargeBuffer(void* Data, size_t Length) {
  constexpr uintptr_t Huge = 2 << 20;
  // The start is rounded up and the end down to 2 MiB, so the advice covers just whole huge pages
  // inside the buffer. A buffer that contains none gives End <= Begin and is left alone. The
  // result of madvise is ignored because this is a mere hint.
  const uintptr_t Begin = (reinterpret_cast<uintptr_t>(Data) + Huge - 1) & ~(Huge - 1);
  const uintptr_t End = (reinterpret_cast<uintptr_t>(Data) + Length) & ~(Huge - 1);
  if (End > Begin) madvise(reinterpret_cast<void*>(Begin), End - Begin, MADV_HUGEPAGE);
}

// Boolean entropy decoder. FRange holds range − 1 (126..254 between calls); FValue holds the
// undecoded bits, the top 8 of which sit at bit FBits. Past the end of its data it reads zero
// bytes and counts how often it had to (EndCount stops at 2).
class TVp8Rd {
 public:
  // Keeps pointers into Data without copying, so the data must outlive the reader. FBits of -8
  // means that the window is empty and makes the first GetBit load.
  void Init(const uint8_t* Data, size_t Length) {
    FPos = Data;
    FEnd = Data + Length;
    FValue = 0;
    FRange = 254;
    FBits = -8;
    EndCount = 0;
  }
  // Prob / 256 is the chance of a 0. With FRange 254 and Prob 128, Split is 127: a value up to 127
  // gives 0 and leaves a range of 127, a larger one gives 1 and leaves 126, which is then scaled
  // to 253.
  [[gnu::always_inline]] int GetBit(int Prob) {
    // Must come before the shift by FBits, which is undefined for a negative count.
    if (FBits < 0) [[unlikely]] Load();
    const uint32_t Split = (FRange * static_cast<uint32_t>(Prob)) >> 8;
    const uint32_t Value = static_cast<uint32_t>(FValue >> FBits);
    int Bit;
    if (Value > Split) {
      FRange -= Split + 1;
      FValue -= uint64_t(Split + 1) << FBits;
      Bit = 1;
    } else {
      FRange = Split;
      Bit = 0;
    }
    // Shifts the range back up until range plus one has its top bit at 128 or above. Split is
    // below FRange for a probability of at most 255, so the argument of clz is not 0.
    const int Shift = __builtin_clz(FRange + 1) - 24;
    FRange = ((FRange + 1) << Shift) - 1;
    FBits -= Shift;
    return Bit;
  }
  // Reads even-odds bits with the highest first: 1, 1, 0 give 6.
  uint32_t GetValue(int Bits) {
    uint32_t V = 0;
    while (Bits-- > 0) V = V << 1 | static_cast<uint32_t>(GetBit(128));
    return V;
  }
  // A magnitude of Bits bits followed by its sign.
  int32_t GetSignedValue(int Bits) {
    const int32_t V = static_cast<int32_t>(GetValue(Bits));
    return GetBit(128) ? -V : V;
  }
  // An optional signed field: a presence flag, then the value.
  int32_t GetOptionalSigned(int Bits) { return GetBit(128) ? GetSignedValue(Bits) : 0; }
  // Applies a coefficient's sign to V.
  int GetSigned(int V) { return GetBit(128) ? -V : V; }

  // Public so that the callers can judge it. The reader loads ahead of what it needs, so one load
  // past the end need not mean that real bits are missing; Vp8DecodeFrame permits one for token
  // partitions and none for the first partition.
  int EndCount = 0;

 private:
  void Load() {
    // Reads eight bytes at once but keeps seven: the swap puts the first byte on top and the shift
    // drops the eighth, which the next load reads again. At most 7 undecoded bits remain at this
    // point, so 56 more fit into 64. The swap presumes a little-endian host.
    if (FEnd - FPos >= 8) {
      uint64_t In;
      std::memcpy(&In, FPos, 8);
      In = __builtin_bswap64(In) >> 8;
      FPos += 7;
      FValue = FValue << 56 | In;
      // Near the end the bytes come singly, because the eight-byte copy would read past FEnd.
      FBits += 56;
    } else if (FPos < FEnd) {
      FValue = FValue << 8 | *FPos++;
      FBits += 8;
    } else {
      FValue <<= 8;
      FBits += 8;
      if (EndCount < 2) ++EndCount;
    }
  }

  const uint8_t* FPos = nullptr;
  const uint8_t* FEnd = nullptr;
  uint64_t FValue = 0;
  uint32_t FRange = 254;
  int FBits = -8;
};

// The numbers index both neighbour dimensions of Vp8BModeProba, so their order is fixed by that
// table. 0 is the DC mode, which is also what zeroed contexts stand for outside the frame.
enum : uint8_t { B_DC_PRED, B_TM_PRED, B_VE_PRED, B_HE_PRED, B_RD_PRED, B_VR_PRED, B_LD_PRED, B_VL_PRED, B_HD_PRED, B_HU_PRED };
// The 16 × 16 and chroma modes share the numbers of the sub-block modes they match.
enum : uint8_t { DC_PRED = B_DC_PRED, TM_PRED = B_TM_PRED, V_PRED = B_VE_PRED, H_PRED = B_HE_PRED };

// The defaults are what holds when the frame leaves the fields out. Quantizer and FilterStrength
// replace the frame's values when Absolute is set and are added to them otherwise.
struct TVp8SegmentHeader {
  bool Enabled = false;
  bool UpdateMap = false;
  bool Absolute = true;
  int8_t Quantizer[4] = {};
  int8_t FilterStrength[4] = {};
  uint8_t Proba[3] = {255, 255, 255};
};

// Both delta arrays are read in full to keep the bit position right, although ComputeFInfo uses
// just the first entry of each.
struct TVp8FilterHeader {
  bool Simple = false;
  int Level = 0;
  int Sharpness = 0;
  bool UseDeltas = false;
  int RefDelta[4] = {};
  int ModeDelta[4] = {};
};

// Dequantisation factors, [0] for the DC and [1] for the AC coefficients.
struct TVp8QuantMatrix {
  int Y1[2], Y2[2], UV[2];
};

struct TVp8FInfo {
  uint8_t Limit = 0;  // 0: the macroblock is not filtered
  uint8_t InnerLimit = 0;
  uint8_t HevThresh = 0;
  bool Inner = false;
};

// Per-macroblock-column state carried from the row above: non-zero flags of the bottom blocks
// (bits 0..3 luma, 4..5 U, 6..7 V), of the second-order block, and the bottom sub-block modes.
struct TVp8TopContext {
  uint8_t Nz = 0;
  uint8_t NzDc = 0;
  uint8_t Modes[4] = {};
};

using TVp8BandProbas = uint8_t[3][11];

// The state of one frame. Br reads the headers and the prediction modes; Parts read the
// coefficient tokens. BandsPtr points into Proba of the same object, so a moved or copied object
// would keep pointing at the old one.
struct TVp8Decoder {
  uint32_t Width = 0, Height = 0;
  uint32_t MbW = 0, MbH = 0;
  TVp8Rd Br;
  // Eight is the most that the 2-bit count in the header can ask for (1 << 3).
  TVp8Rd Parts[8];
  uint32_t PartCount = 1;
  TVp8SegmentHeader Segment;
  TVp8FilterHeader Filter;
  int FilterType = 0;  // 0 none, 1 simple, 2 normal
  TVp8QuantMatrix Quant[4];
  uint8_t Proba[4][8][3][11];
  // The token probabilities by coefficient position rather than band.
  const TVp8BandProbas* BandsPtr[4][17];
  bool UseSkipProba = false;
  uint8_t SkipProba = 0;
  TVp8FInfo FStrengths[4][2];  // by segment and by 4 × 4 prediction
  // Macroblock-aligned planes, left uninitialised: reconstruction writes every sample.
  std::unique_ptr<uint8_t[]> Y, U, V;
  size_t YStride = 0, UVStride = 0;
  std::vector<TVp8FInfo> FInfo;  // one a macroblock
};

// Maps a coefficient position to its probability band. The 17th entry exists because the token
// loop looks up position N + 1 even when N is 15; the probabilities found there are not used.
constexpr uint8_t Vp8Bands[17] = {0, 1, 2, 3, 6, 4, 5, 6, 6, 6, 6, 6, 6, 6, 6, 7, 0};
// Maps the order of the stream to raster order within the 4 × 4 block: the third coefficient read
// goes to index 4, the first column of the second row.
constexpr uint8_t Vp8Zigzag[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
constexpr uint8_t Vp8Cat3[] = {173, 148, 140};
constexpr uint8_t Vp8Cat4[] = {176, 155, 140, 135};
constexpr uint8_t Vp8Cat5[] = {180, 157, 141, 134, 130};
constexpr uint8_t Vp8Cat6[] = {254, 254, 243, 230, 196, 177, 153, 140, 133, 130, 129};
constexpr const uint8_t* Vp8CatProbas[4] = {Vp8Cat3, Vp8Cat4, Vp8Cat5, Vp8Cat6};
// How many extra bits each category has; each count has to equal the length of the probability
// list at the same index above.
constexpr int Vp8CatBits[4] = {3, 4, 5, 11};

void Vp8ParseSegmentHeader(TVp8Decoder& D) {
  TVp8Rd& Br = D.Br;
  TVp8SegmentHeader& S = D.Segment;
  S.Enabled = Br.GetBit(128);
  // Leaving here keeps UpdateMap false, so each macroblock gets segment 0 and the frame's own
  // quantiser and filter level apply.
  if (!S.Enabled) return;
  S.UpdateMap = Br.GetBit(128);
  if (Br.GetBit(128)) {  // segment feature data
    S.Absolute = Br.GetBit(128);
    // A value whose presence flag is clear becomes 0. Seven bits of magnitude and a sign give at
    // most 127 either way, which fits an int8_t.
    for (int8_t& Q : S.Quantizer) Q = static_cast<int8_t>(Br.GetOptionalSigned(7));
    for (int8_t& F : S.FilterStrength) F = static_cast<int8_t>(Br.GetOptionalSigned(6));
  }
  if (S.UpdateMap)
    for (uint8_t& P : S.Proba) P = Br.GetBit(128) ? static_cast<uint8_t>(Br.GetValue(8)) : 255;
}

void Vp8ParseFilterHeader(TVp8Decoder& D) {
  TVp8Rd& Br = D.Br;
  TVp8FilterHeader& F = D.Filter;
  F.Simple = Br.GetBit(128);
  F.Level = static_cast<int>(Br.GetValue(6));
  F.Sharpness = static_cast<int>(Br.GetValue(3));
  F.UseDeltas = Br.GetBit(128);
  // Deltas without a flag of their own keep their value, which is 0 here since a decoder handles a
  // single frame.
  if (F.UseDeltas && Br.GetBit(128)) {  // delta update
    for (int& R : F.RefDelta)
      if (Br.GetBit(128)) R = Br.GetSignedValue(6);
    for (int& M : F.ModeDelta)
      if (Br.GetBit(128)) M = Br.GetSignedValue(6);
  }
  // A frame level of 0 turns the filter off altogether, even if segments carry strengths of their
  // own.
  D.FilterType = F.Level == 0 ? 0 : F.Simple ? 1 : 2;
}

int ClampQ(int Q, int Max = 127) { return std::clamp(Q, 0, Max); }

// Reads the base index and five adjustments, then works out the factors for the four segments. It
// needs the segment header to have been parsed already.
void Vp8ParseQuant(TVp8Decoder& D) {
  TVp8Rd& Br = D.Br;
  const int Base = static_cast<int>(Br.GetValue(7));
  const int DqY1Dc = Br.GetOptionalSigned(4);
  const int DqY2Dc = Br.GetOptionalSigned(4);
  const int DqY2Ac = Br.GetOptionalSigned(4);
  const int DqUvDc = Br.GetOptionalSigned(4);
  const int DqUvAc = Br.GetOptionalSigned(4);
  for (int S = 0; S < 4; ++S) {
    int Q = Base;
    // The sum may lie outside 0..127 here. It is clamped at each table lookup, after the
    // adjustment, so clamping it earlier would change results.
    if (D.Segment.Enabled) Q = D.Segment.Quantizer[S] + (D.Segment.Absolute ? 0 : Base);
    TVp8QuantMatrix& M = D.Quant[S];
    M.Y1[0] = Vp8DcTable[ClampQ(Q + DqY1Dc)];
    M.Y1[1] = Vp8AcTable[ClampQ(Q)];
    M.Y2[0] = Vp8DcTable[ClampQ(Q + DqY2Dc)] * 2;
    // 101581 / 65536 is about 1.55. Index 0 gives 4 * 1.55, cut to 6, which the minimum raises to
    // 8.
    M.Y2[1] = std::max(Vp8AcTable[ClampQ(Q + DqY2Ac)] * 101581 >> 16, 8);
    // Chroma DC stops at index 117, so its factor is at most 132.
    M.UV[0] = Vp8DcTable[ClampQ(Q + DqUvDc, 117)];
    M.UV[1] = Vp8AcTable[ClampQ(Q + DqUvAc)];
  }
}

// Goes through the 4 * 8 * 3 * 11 = 1056 probabilities in stream order. For each one a flag tells
// whether 8 new bits follow or the default stays.
void Vp8ParseProba(TVp8Decoder& D) {
  TVp8Rd& Br = D.Br;
  for (int T = 0; T < 4; ++T)
    for (int B = 0; B < 8; ++B)
      for (int C = 0; C < 3; ++C)
        for (int P = 0; P < 11; ++P)
          D.Proba[T][B][C][P] = Br.GetBit(Vp8CoeffsUpdateProba[T][B][C][P]) ? static_cast<uint8_t>(Br.GetValue(8))
                                                                             : Vp8CoeffsProba0[T][B][C][P];
  // Resolves the bands once, so that Vp8GetCoeffs can index by position in its inner loop without
  // another table lookup.
  for (int T = 0; T < 4; ++T)
    for (int N = 0; N < 17; ++N) D.BandsPtr[T][N] = &D.Proba[T][Vp8Bands[N]];
  D.UseSkipProba = Br.GetBit(128);
  if (D.UseSkipProba) D.SkipProba = static_cast<uint8_t>(Br.GetValue(8));
}

// Reads the frame header, the first partition's headers and the token partitions. Dimensions
// are checked by the caller.
void Vp8ParseHeaders(TVp8Decoder& D, const uint8_t* Data, size_t Length) {
  if (Length < 10) Fail("VP8 chunk of " + std::to_string(Length) + " bytes is too short");
  // A 24-bit little-endian tag: bit 0 is clear for a key frame, and the 19 bits from bit 5 on are
  // the size of the first partition.
  const uint32_t Tag = uint32_t(Data[0]) | uint32_t(Data[1]) << 8 | uint32_t(Data[2]) << 16;
  if (Tag & 1) Fail("VP8 frame is not a key frame");
  const uint32_t FirstPartSize = Tag >> 5;
  if (Data[3] != 0x9D || Data[4] != 0x01 || Data[5] != 0x2A) Fail("VP8 start code missing");
  // The size has 14 bits; the two bits above it are a scaling hint and are masked off.
  D.Width = (uint32_t(Data[6]) | uint32_t(Data[7]) << 8) & 0x3FFF;
  D.Height = (uint32_t(Data[8]) | uint32_t(Data[9]) << 8) & 0x3FFF;
  Data += 10;
  Length -= 10;
  if (FirstPartSize > Length)
    Fail("VP8 first partition of " + std::to_string(FirstPartSize) + " bytes exceeds the chunk");
  D.Br.Init(Data, FirstPartSize);
  TVp8Rd& Br = D.Br;
  if (Br.GetBit(128)) Fail("VP8 colour space 1 is not supported");
  Br.GetBit(128);  // clamping type: pixels are always clamped
  Vp8ParseSegmentHeader(D);
  Vp8ParseFilterHeader(D);
  D.PartCount = 1u << Br.GetValue(2);
  const uint8_t* Parts = Data + FirstPartSize;
  size_t Left = Length - FirstPartSize;
  // Each token partition but the last has a 3-byte size in a table before the partitions; the last
  // takes whatever is left. Four partitions thus need 9 bytes of table.
  const size_t SizesBytes = 3 * size_t(D.PartCount - 1);
  if (SizesBytes > Left) Fail("VP8 partition table does not fit in the chunk");
  const uint8_t* Sizes = Parts;
  const uint8_t* Part = Parts + SizesBytes;
  Left -= SizesBytes;
  for (uint32_t P = 0; P + 1 < D.PartCount; ++P) {
    // A size larger than the remaining data is cut down instead of rejected. The partition then
    // runs dry while decoding, and EndCount reveals it.
    const size_t Size = std::min<size_t>(Left, size_t(Sizes[3 * P]) | size_t(Sizes[3 * P + 1]) << 8 |
                                                   size_t(Sizes[3 * P + 2]) << 16);
    D.Parts[P].Init(Part, Size);
    Part += Size;
    Left -= Size;
  }
  D.Parts[D.PartCount - 1].Init(Part, Left);
  // The calls follow the order of the bit stream, since the fields have no markers of their own:
  // moving one of them would make the later ones read wrong bits.
  Vp8ParseQuant(D);
  Br.GetBit(128);  // refresh entropy probabilities: one frame only, nothing to keep
  Vp8ParseProba(D);
}

// Decodes the tokens of one 4 × 4 block from position N on, dequantised into Out (raster
// order). Returns the position after the last token read: N when the block ends at once.
int Vp8GetCoeffs(TVp8Rd& Br, const TVp8BandProbas* const* Prob, int Ctx, const int Dq[2], int N, int16_t* Out) {
  // Ctx is the number of neighbouring blocks, left and above, that had tokens: 0, 1 or 2. Out must
  // hold zeros on entry, since zero coefficients are skipped, not written.
  const uint8_t* P = (*Prob[N])[Ctx];
  for (; N < 16; ++N) {
    if (!Br.GetBit(P[0])) return N;  // end of block
    // After a zero the context is 0 and the end-of-block test is left out. Zeros up to the last
    // position return 16 as well, so the result tells how far tokens went, not where the last
    // non-zero value is.
    while (!Br.GetBit(P[1])) {       // a zero; no end-of-block may follow it
      P = (*Prob[++N])[0];
      if (N == 16) return 16;
    }
    int V;
    const TVp8BandProbas& Next = *Prob[N + 1];
    if (!Br.GetBit(P[2])) {
      V = 1;
      P = Next[1];
    } else {
      if (!Br.GetBit(P[3])) {
        // The tree gives 2, 3 or 4 here, then 5 or 6, and 7 to 10 from two extra bits with fixed
        // odds.
        V = !Br.GetBit(P[4]) ? 2 : 3 + Br.GetBit(P[5]);
      } else if (!Br.GetBit(P[6])) {
        if (!Br.GetBit(P[7])) {
          V = 5 + Br.GetBit(159);
        } else {
          V = 7 + 2 * Br.GetBit(165);
          V += Br.GetBit(145);
        }
      } else {
        const int Bit1 = Br.GetBit(P[8]);
        const int Bit0 = Br.GetBit(P[9 + Bit1]);
        const int Cat = 2 * Bit1 + Bit0;
        V = 0;
        for (int I = 0; I < Vp8CatBits[Cat]; ++I) V = 2 * V + Br.GetBit(Vp8CatProbas[Cat][I]);
        // The base of each category: 11, 19, 35 and 67. With its 11 extra bits the last one
        // reaches 67 + 2047 = 2114.
        V += 3 + (8 << Cat);
      }
      // The next token's context is 2 after a magnitude above 1, and 1 after exactly 1.
      P = Next[2];
    }
    // Stored as 16 bits like every VP8 decoder's coefficients; only a damaged stream wraps.
    Out[Vp8Zigzag[N]] = static_cast<int16_t>(Br.GetSigned(V) * Dq[N > 0]);
  }
  return 16;
}

// The inverse Walsh–Hadamard transform: the second-order block gives the DC coefficient of each
// of the 16 luma blocks.
void Vp8TransformWht(const int16_t* In, int16_t* Out) {
  // Holds the result of the vertical pass as plain ints, so nothing is rounded before the second
  // pass. With just In[0] = 80, sixteen outputs of (80 + 3) >> 3 = 10 come out, which is what
  // Vp8ParseResiduals computes directly in that case.
  int Tmp[16];
  for (int I = 0; I < 4; ++I) {
    const int A1 = In[I] + In[12 + I];
    const int B1 = In[4 + I] + In[8 + I];
    const int C1 = In[4 + I] - In[8 + I];
    const int D1 = In[I] - In[12 + I];
    Tmp[I] = A1 + B1;
    Tmp[4 + I] = C1 + D1;
    Tmp[8 + I] = A1 - B1;
    Tmp[12 + I] = D1 - C1;
  }
  for (int I = 0; I < 4; ++I) {
    const int* R = Tmp + 4 * I;
    const int A1 = R[0] + R[3];
    const int B1 = R[1] + R[2];
    const int C1 = R[1] - R[2];
    const int D1 = R[0] - R[3];
    // A step of 16 puts each value at coefficient 0 of its own luma block.
    Out[16 * (4 * I + 0)] = static_cast<int16_t>((A1 + B1 + 3) >> 3);
    Out[16 * (4 * I + 1)] = static_cast<int16_t>((C1 + D1 + 3) >> 3);
    Out[16 * (4 * I + 2)] = static_cast<int16_t>((A1 - B1 + 3) >> 3);
    Out[16 * (4 * I + 3)] = static_cast<int16_t>((D1 - C1 + 3) >> 3);
  }
}

inline uint8_t Clip8(int V) { return static_cast<uint8_t>(V < 0 ? 0 : V > 255 ? 255 : V); }

// 64-bit products: damaged streams can carry coefficients whose products overflow 32 bits.
inline int Mul1(int A) { return static_cast<int>((int64_t(A) * 20091) >> 16) + A; }
// 35468 / 65536 is about 0.5412, and Mul1 comes to about 1.3066 because it adds A once more: the
// two factors of a 4-point inverse DCT.
inline int Mul2(int A) { return static_cast<int>((int64_t(A) * 35468) >> 16); }

// Adds the inverse DCT of one block to the 4 × 4 pixels at Dst.
void Vp8TransformOne(const int16_t* In, uint8_t* Dst, size_t Stride) {
  // The column pass keeps its full integer results; rounding happens once, at the end of the row
  // pass.
  int Tmp[16];
  for (int I = 0; I < 4; ++I) {  // columns
    const int A = In[I] + In[8 + I];
    const int B = In[I] - In[8 + I];
    const int C = Mul2(In[4 + I]) - Mul1(In[12 + I]);
    const int D = Mul1(In[4 + I]) + Mul2(In[12 + I]);
    Tmp[I] = A + D;
    Tmp[4 + I] = B + C;
    Tmp[8 + I] = B - C;
    Tmp[12 + I] = A - D;
  }
  for (int I = 0; I < 4; ++I, Dst += Stride) {  // rows
    const int* R = Tmp + 4 * I;
    // The 4 added here reaches all four outputs of the row through A and B, and so rounds each of
    // the shifts by 3.
    const int Dc = R[0] + 4;
    const int A = Dc + R[2];
    const int B = Dc - R[2];
    const int C = Mul2(R[1]) - Mul1(R[3]);
    const int D = Mul1(R[1]) + Mul2(R[3]);
    Dst[0] = Clip8(Dst[0] + ((A + D) >> 3));
    Dst[1] = Clip8(Dst[1] + ((B + C) >> 3));
    Dst[2] = Clip8(Dst[2] + ((B - C) >> 3));
    Dst[3] = Clip8(Dst[3] + ((A - D) >> 3));
  }
}

// Gives the same pixels as Vp8TransformOne when just In[0] is non-zero: both then add (In[0] + 4)
// >> 3 everywhere.
void Vp8TransformDc(const int16_t* In, uint8_t* Dst, size_t Stride) {
  const int Dc = (In[0] + 4) >> 3;
  for (int Y = 0; Y < 4; ++Y, Dst += Stride)
    for (int X = 0; X < 4; ++X) Dst[X] = Clip8(Dst[X] + Dc);
}

// Adds one block's residual: Kind 0 none, 1 DC only, 2 any.
void Vp8AddResidual(int Kind, const int16_t* In, uint8_t* Dst, size_t Stride) {
  if (Kind == 2) Vp8TransformOne(In, Dst, Stride);
  else if (Kind == 1) Vp8TransformDc(In, Dst, Stride);
}

// ---- Intra prediction. Every predictor writes a block at Dst inside the work area, whose row
// above (from the corner Dst[-WorkStride - 1] on) and column to the left hold the edge samples.

constexpr ptrdiff_t WorkStride = 32;

// Rounds halves up: 2 and 3 give 3. Avg3 counts its middle sample twice.
inline uint8_t Avg2(int A, int B) { return static_cast<uint8_t>((A + B + 1) >> 1); }
inline uint8_t Avg3(int A, int B, int C) { return static_cast<uint8_t>((A + 2 * B + C + 2) >> 2); }

void Fill(uint8_t* Dst, int Size, int Value) {
  for (int Y = 0; Y < Size; ++Y) std::memset(Dst + Y * WorkStride, Value, static_cast<size_t>(Size));
}

void PredVertical(uint8_t* Dst, int Size) {
  for (int Y = 0; Y < Size; ++Y) std::memcpy(Dst + Y * WorkStride, Dst - WorkStride, static_cast<size_t>(Size));
}

void PredHorizontal(uint8_t* Dst, int Size) {
  // Spreads the sample left of each row across that row.
  for (int Y = 0; Y < Size; ++Y) std::memset(Dst + Y * WorkStride, Dst[Y * WorkStride - 1], static_cast<size_t>(Size));
}

// Each pixel is the sample above plus the change along the left edge, clamped: top 200, left 100
// and corner 50 give 250.
void PredTrueMotion(uint8_t* Dst, int Size) {
  const uint8_t* Top = Dst - WorkStride;
  const int Corner = Top[-1];
  for (int Y = 0; Y < Size; ++Y) {
    uint8_t* Row = Dst + Y * WorkStride;
    const int Left = Row[-1] - Corner;
    for (int X = 0; X < Size; ++X) Row[X] = Clip8(Top[X] + Left);
  }
}

// DC of a 16 × 16 or 8 × 8 block from the edges that lie inside the frame; 128 with neither.
void PredDc(uint8_t* Dst, int Size, int Shift, bool HasTop, bool HasLeft) {
  int Sum = 0;
  if (HasTop)
    for (int X = 0; X < Size; ++X) Sum += Dst[X - WorkStride];
  if (HasLeft)
    for (int Y = 0; Y < Size; ++Y) Sum += Dst[Y * WorkStride - 1];
  int Value = 128;
  // With both edges 2 * Size samples were added, so Shift is their logarithm (5 for 16 + 16) and
  // Size is half the divisor, for rounding. With one edge half as many were added, and both values
  // halve.
  if (HasTop && HasLeft) Value = (Sum + Size) >> Shift;
  else if (HasTop || HasLeft) Value = (Sum + Size / 2) >> (Shift - 1);
  Fill(Dst, Size, Value);
}

// 16 × 16 luma (Size 16, Shift 5) or 8 × 8 chroma (Size 8, Shift 4).
void PredBlock(uint8_t* Dst, int Mode, int Size, int Shift, bool HasTop, bool HasLeft) {
  // Only the DC mode looks at HasTop and HasLeft. The others can read edges outside the frame
  // because LoadEdges fills those with fixed values.
  switch (Mode) {
    case DC_PRED: PredDc(Dst, Size, Shift, HasTop, HasLeft); break;
    case V_PRED: PredVertical(Dst, Size); break;
    case H_PRED: PredHorizontal(Dst, Size); break;
    default: PredTrueMotion(Dst, Size); break;
  }
}

void Vp8PredLuma16(uint8_t* Dst, int Mode, bool HasTop, bool HasLeft) { PredBlock(Dst, Mode, 16, 5, HasTop, HasLeft); }
void Vp8PredChroma8(uint8_t* Dst, int Mode, bool HasTop, bool HasLeft) { PredBlock(Dst, Mode, 8, 4, HasTop, HasLeft); }

// One 4 × 4 sub-block: A are the 8 samples above (4 above, 4 above right), L the 4 to the left
// and P the corner.
void Vp8PredLuma4(uint8_t* Dst, int Mode) {
  // The four samples above right lie in an earlier sub-block, or for the right column in the cells
  // that LoadEdges prepared. The edges are copied into locals first, and the block is built in B
  // and stored at the end.
  const uint8_t* Top = Dst - WorkStride;
  const int P = Top[-1];
  const int A[8] = {Top[0], Top[1], Top[2], Top[3], Top[4], Top[5], Top[6], Top[7]};
  const int L[4] = {Dst[-1], Dst[WorkStride - 1], Dst[2 * WorkStride - 1], Dst[3 * WorkStride - 1]};
  uint8_t B[4][4];
  switch (Mode) {
    case B_DC_PRED: {
      const int Dc = (A[0] + A[1] + A[2] + A[3] + L[0] + L[1] + L[2] + L[3] + 4) >> 3;
      std::memset(B, Dc, sizeof(B));
      break;
    }
    case B_TM_PRED:
      for (int Y = 0; Y < 4; ++Y)
        for (int X = 0; X < 4; ++X) B[Y][X] = Clip8(L[Y] + A[X] - P);
      break;
    case B_VE_PRED:
      // Unlike the 16 × 16 vertical mode, each column is smoothed with its neighbours, the first
      // with the corner and the last with the first sample above right.
      for (int X = 0; X < 4; ++X) {
        const uint8_t V = Avg3(X ? A[X - 1] : P, A[X], A[X + 1]);
        for (int Y = 0; Y < 4; ++Y) B[Y][X] = V;
      }
      break;
    case B_HE_PRED: {
      // The last row has no sample below L[3], so that one is used twice.
      const uint8_t Rows[4] = {Avg3(P, L[0], L[1]), Avg3(L[0], L[1], L[2]), Avg3(L[1], L[2], L[3]), Avg3(L[2], L[3], L[3])};
      for (int Y = 0; Y < 4; ++Y) std::memset(B[Y], Rows[Y], 4);
      break;
    }
    case B_LD_PRED:
      // Each diagonal running down to the left shares one value. The last one would need a ninth
      // sample above and repeats A[7] instead.
      B[0][0] = Avg3(A[0], A[1], A[2]);
      B[0][1] = B[1][0] = Avg3(A[1], A[2], A[3]);
      B[0][2] = B[1][1] = B[2][0] = Avg3(A[2], A[3], A[4]);
      B[0][3] = B[1][2] = B[2][1] = B[3][0] = Avg3(A[3], A[4], A[5]);
      B[1][3] = B[2][2] = B[3][1] = Avg3(A[4], A[5], A[6]);
      B[2][3] = B[3][2] = Avg3(A[5], A[6], A[7]);
      B[3][3] = Avg3(A[6], A[7], A[7]);
      break;
    // Written out diagonal by diagonal: GCC 12's vectoriser miscompiles the loop form at -O2.
    case B_RD_PRED: {
      // The edge unrolled into one line, from the bottom of the left column through the corner to
      // the right end of the top row. Neighbours along the edge are then neighbours in E, and the
      // two modes below that lean the same way use it too.
      const int E[9] = {L[3], L[2], L[1], L[0], P, A[0], A[1], A[2], A[3]};
      B[3][0] = Avg3(E[0], E[1], E[2]);
      B[3][1] = B[2][0] = Avg3(E[1], E[2], E[3]);
      B[3][2] = B[2][1] = B[1][0] = Avg3(E[2], E[3], E[4]);
      B[3][3] = B[2][2] = B[1][1] = B[0][0] = Avg3(E[3], E[4], E[5]);
      B[2][3] = B[1][2] = B[0][1] = Avg3(E[4], E[5], E[6]);
      B[1][3] = B[0][2] = Avg3(E[5], E[6], E[7]);
      B[0][3] = Avg3(E[6], E[7], E[8]);
      break;
    }
    case B_VR_PRED: {
      const int E[9] = {L[3], L[2], L[1], L[0], P, A[0], A[1], A[2], A[3]};
      B[3][0] = Avg3(E[1], E[2], E[3]);
      B[2][0] = Avg3(E[2], E[3], E[4]);
      B[3][1] = B[1][0] = Avg3(E[3], E[4], E[5]);
      B[2][1] = B[0][0] = Avg2(E[4], E[5]);
      B[3][2] = B[1][1] = Avg3(E[4], E[5], E[6]);
      B[2][2] = B[0][1] = Avg2(E[5], E[6]);
      B[3][3] = B[1][2] = Avg3(E[5], E[6], E[7]);
      B[2][3] = B[0][2] = Avg2(E[6], E[7]);
      B[1][3] = Avg3(E[6], E[7], E[8]);
      B[0][3] = Avg2(E[7], E[8]);
      break;
    }
    case B_VL_PRED:
      B[0][0] = Avg2(A[0], A[1]);
      B[1][0] = Avg3(A[0], A[1], A[2]);
      B[2][0] = B[0][1] = Avg2(A[1], A[2]);
      B[1][1] = B[3][0] = Avg3(A[1], A[2], A[3]);
      B[2][1] = B[0][2] = Avg2(A[2], A[3]);
      B[3][1] = B[1][2] = Avg3(A[2], A[3], A[4]);
      B[2][2] = B[0][3] = Avg2(A[3], A[4]);
      B[3][2] = B[1][3] = Avg3(A[3], A[4], A[5]);
      // This and the next entry leave the pattern of the rows above, where the even rows use Avg2;
      // the format defines these two pixels this way.
      B[2][3] = Avg3(A[4], A[5], A[6]);
      B[3][3] = Avg3(A[5], A[6], A[7]);
      break;
    case B_HD_PRED: {
      const int E[9] = {L[3], L[2], L[1], L[0], P, A[0], A[1], A[2], A[3]};
      B[3][0] = Avg2(E[0], E[1]);
      B[3][1] = Avg3(E[0], E[1], E[2]);
      B[2][0] = B[3][2] = Avg2(E[1], E[2]);
      B[2][1] = B[3][3] = Avg3(E[1], E[2], E[3]);
      B[2][2] = B[1][0] = Avg2(E[2], E[3]);
      B[2][3] = B[1][1] = Avg3(E[2], E[3], E[4]);
      B[1][2] = B[0][0] = Avg2(E[3], E[4]);
      B[1][3] = B[0][1] = Avg3(E[3], E[4], E[5]);
      B[0][2] = Avg3(E[4], E[5], E[6]);
      B[0][3] = Avg3(E[5], E[6], E[7]);
      break;
    }
    default:  // B_HU_PRED
      // This mode uses the left edge alone. Once it runs past the last sample, the remaining
      // pixels are plain L[3].
      B[0][0] = Avg2(L[0], L[1]);
      B[0][1] = Avg3(L[0], L[1], L[2]);
      B[0][2] = B[1][0] = Avg2(L[1], L[2]);
      B[0][3] = B[1][1] = Avg3(L[1], L[2], L[3]);
      B[1][2] = B[2][0] = Avg2(L[2], L[3]);
      B[1][3] = B[2][1] = Avg3(L[2], L[3], L[3]);
      B[2][2] = B[2][3] = B[3][0] = B[3][1] = B[3][2] = B[3][3] = static_cast<uint8_t>(L[3]);
      break;
  }
  for (int Y = 0; Y < 4; ++Y) std::memcpy(Dst + Y * WorkStride, B[Y], 4);
}

// Walks the mode tree of the format with the nine probabilities chosen by the neighbouring modes.
// A 0 at one of the first three tests ends the walk at once; the longest walks take seven bits.
int ParseIntra4x4Mode(TVp8Rd& Br, const uint8_t* P) {
  if (!Br.GetBit(P[0])) return B_DC_PRED;
  if (!Br.GetBit(P[1])) return B_TM_PRED;
  if (!Br.GetBit(P[2])) return B_VE_PRED;
  if (!Br.GetBit(P[3])) {
    if (!Br.GetBit(P[4])) return B_HE_PRED;
    return Br.GetBit(P[5]) ? B_VR_PRED : B_RD_PRED;
  }
  if (!Br.GetBit(P[6])) return B_LD_PRED;
  if (!Br.GetBit(P[7])) return B_VL_PRED;
  return Br.GetBit(P[8]) ? B_HU_PRED : B_HD_PRED;
}

// ---- Loop filter ----

inline int SClip1(int V) { return V < -128 ? -128 : V > 127 ? 127 : V; }
// Limits the correction of the two pixels at an edge to -16..15.
inline int SClip2(int V) { return V < -16 ? -16 : V > 15 ? 15 : V; }

// Adjusts p0 and q0 only.
inline void DoFilter2(uint8_t* P, ptrdiff_t S) {
  // P is the first pixel behind the edge and S the step across it, so P[-S] is the last one before
  // it. For 100, 100 | 108, 108: A = 24 - 8 = 16, both corrections are 2, and the result is 100,
  // 102 | 106, 108.
  const int P1 = P[-2 * S], P0 = P[-S], Q0 = P[0], Q1 = P[S];
  const int A = 3 * (Q0 - P0) + SClip1(P1 - Q1);
  const int A1 = SClip2((A + 4) >> 3);
  const int A2 = SClip2((A + 3) >> 3);
  P[-S] = Clip8(P0 + A2);
  P[0] = Clip8(Q0 - A1);
}

// Adjusts p1, p0, q0, q1 (inner edges without high edge variance).
inline void DoFilter4(uint8_t* P, ptrdiff_t S) {
  const int P1 = P[-2 * S], P0 = P[-S], Q0 = P[0], Q1 = P[S];
  // The outer pixels do not enter A here, as they are corrected themselves. For 100, 100 | 108,
  // 108: A = 24, the inner correction is 3 and the outer one (3 + 1) >> 1 = 2, giving 102, 103 |
  // 105, 106.
  const int A = 3 * (Q0 - P0);
  const int A1 = SClip2((A + 4) >> 3);
  const int A2 = SClip2((A + 3) >> 3);
  const int A3 = (A1 + 1) >> 1;
  P[-2 * S] = Clip8(P1 + A3);
  P[-S] = Clip8(P0 + A2);
  P[0] = Clip8(Q0 - A1);
  P[S] = Clip8(Q1 - A3);
}

// Adjusts three pixels on each side (macroblock edges without high edge variance).
inline void DoFilter6(uint8_t* P, ptrdiff_t S) {
  const int P2 = P[-3 * S], P1 = P[-2 * S], P0 = P[-S], Q0 = P[0], Q1 = P[S], Q2 = P[2 * S];
  // The correction fades with distance, by 27, 18 and 9 parts of 128. A flat 100 against a flat
  // 108 gives A = 16 and corrections 3, 2 and 1, so the step becomes 101, 102, 103 | 105, 106,
  // 107.
  const int A = SClip1(3 * (Q0 - P0) + SClip1(P1 - Q1));
  const int A1 = (27 * A + 63) >> 7;
  const int A2 = (18 * A + 63) >> 7;
  const int A3 = (9 * A + 63) >> 7;
  P[-3 * S] = Clip8(P2 + A3);
  P[-2 * S] = Clip8(P1 + A2);
  P[-S] = Clip8(P0 + A1);
  P[0] = Clip8(Q0 - A1);
  P[S] = Clip8(Q1 - A2);
  P[2 * S] = Clip8(Q2 - A3);
}

// True when the step is small enough to be a coding artefact; a larger one is taken for a real
// contour and left sharp. Comparing with 2 * Thresh + 1 is the same as testing 2 * |p0 - q0| + |p1
// - q1| / 2 against Thresh, without losing the half.
inline bool NeedsFilter(const uint8_t* P, ptrdiff_t S, int T2) {
  return 4 * std::abs(P[-S] - P[0]) + std::abs(P[-2 * S] - P[S]) <= T2;
}

// Adds to the edge test that neighbouring pixels on both sides differ by at most It. It reads four
// pixels on each side of the edge.
inline bool NeedsFilter2(const uint8_t* P, ptrdiff_t S, int T2, int It) {
  const int P3 = P[-4 * S], P2 = P[-3 * S], P1 = P[-2 * S], P0 = P[-S];
  const int Q0 = P[0], Q1 = P[S], Q2 = P[2 * S], Q3 = P[3 * S];
  if (4 * std::abs(P0 - Q0) + std::abs(P1 - Q1) > T2) return false;
  return std::abs(P3 - P2) <= It && std::abs(P2 - P1) <= It && std::abs(P1 - P0) <= It && std::abs(Q3 - Q2) <= It &&
         std::abs(Q2 - Q1) <= It && std::abs(Q1 - Q0) <= It;
}

// Detects strong detail right beside the edge. The filter loops then change just the two pixels at
// the edge, so that the detail is not smeared.
inline bool Hev(const uint8_t* P, ptrdiff_t S, int Thresh) {
  return std::abs(P[-2 * S] - P[-S]) > Thresh || std::abs(P[S] - P[0]) > Thresh;
}

// HStride steps across the edge, VStride along it.
void FilterLoop26(uint8_t* P, ptrdiff_t HStride, ptrdiff_t VStride, int Size, int Thresh, int IThresh, int HevThresh) {
  // Used for edges between macroblocks: up to three pixels on each side change. FilterLoop24 is
  // the counterpart for edges inside one.
  const int T2 = 2 * Thresh + 1;
  for (int I = 0; I < Size; ++I, P += VStride) {
    if (!NeedsFilter2(P, HStride, T2, IThresh)) continue;
    if (Hev(P, HStride, HevThresh)) DoFilter2(P, HStride);
    else DoFilter6(P, HStride);
  }
}

// Differs from FilterLoop26 in using DoFilter4, which changes at most two pixels on each side;
// inner edges are just 4 pixels apart.
void FilterLoop24(uint8_t* P, ptrdiff_t HStride, ptrdiff_t VStride, int Size, int Thresh, int IThresh, int HevThresh) {
  const int T2 = 2 * Thresh + 1;
  for (int I = 0; I < Size; ++I, P += VStride) {
    if (!NeedsFilter2(P, HStride, T2, IThresh)) continue;
    if (Hev(P, HStride, HevThresh)) DoFilter2(P, HStride);
    else DoFilter4(P, HStride);
  }
}

void SimpleFilter(uint8_t* P, ptrdiff_t HStride, ptrdiff_t VStride, int Thresh) {
  const int T2 = 2 * Thresh + 1;
  for (int I = 0; I < 16; ++I, P += VStride)
    if (NeedsFilter(P, HStride, T2)) DoFilter2(P, HStride);
}

// The V functions step vertically, across a horizontal edge, and the H functions horizontally,
// across a vertical one. The simple filter touches luma alone.
void SimpleVFilter16(uint8_t* P, ptrdiff_t Stride, int Thresh) { SimpleFilter(P, Stride, 1, Thresh); }
void SimpleHFilter16(uint8_t* P, ptrdiff_t Stride, int Thresh) { SimpleFilter(P, 1, Stride, Thresh); }
// The three inner edges lie at 4, 8 and 12; the edge at 0 belongs to the macroblock border and has
// its own limit.
void SimpleVFilter16I(uint8_t* P, ptrdiff_t Stride, int Thresh) {
  for (int K = 1; K < 4; ++K) SimpleFilter(P + 4 * K * Stride, Stride, 1, Thresh);
}
void SimpleHFilter16I(uint8_t* P, ptrdiff_t Stride, int Thresh) {
  for (int K = 1; K < 4; ++K) SimpleFilter(P + 4 * K, 1, Stride, Thresh);
}

void VFilter16(uint8_t* P, ptrdiff_t S, int T, int I, int H) { FilterLoop26(P, S, 1, 16, T, I, H); }
void HFilter16(uint8_t* P, ptrdiff_t S, int T, int I, int H) { FilterLoop26(P, 1, S, 16, T, I, H); }
void VFilter16I(uint8_t* P, ptrdiff_t S, int T, int I, int H) {
  for (int K = 1; K < 4; ++K) FilterLoop24(P + 4 * K * S, S, 1, 16, T, I, H);
}
void HFilter16I(uint8_t* P, ptrdiff_t S, int T, int I, int H) {
  for (int K = 1; K < 4; ++K) FilterLoop24(P + 4 * K, 1, S, 16, T, I, H);
}
void VFilter8(uint8_t* U, uint8_t* V, ptrdiff_t S, int T, int I, int H) {
  FilterLoop26(U, S, 1, 8, T, I, H);
  FilterLoop26(V, S, 1, 8, T, I, H);
}
void HFilter8(uint8_t* U, uint8_t* V, ptrdiff_t S, int T, int I, int H) {
  FilterLoop26(U, 1, S, 8, T, I, H);
  FilterLoop26(V, 1, S, 8, T, I, H);
}
// An 8 × 8 chroma block has a single inner edge, at 4.
void VFilter8I(uint8_t* U, uint8_t* V, ptrdiff_t S, int T, int I, int H) {
  FilterLoop24(U + 4 * S, S, 1, 8, T, I, H);
  FilterLoop24(V + 4 * S, S, 1, 8, T, I, H);
}
void HFilter8I(uint8_t* U, uint8_t* V, ptrdiff_t S, int T, int I, int H) {
  FilterLoop24(U + 4, 1, S, 8, T, I, H);
  FilterLoop24(V + 4, 1, S, 8, T, I, H);
}

// Works out the filter strengths for the eight combinations of segment and prediction kind once a
// frame, so that Vp8DecodeFrame just copies one for each macroblock.
void ComputeFInfo(TVp8Decoder& D) {
  const TVp8FilterHeader& F = D.Filter;
  for (int S = 0; S < 4; ++S) {
    int Base = F.Level;
    if (D.Segment.Enabled) Base = D.Segment.FilterStrength[S] + (D.Segment.Absolute ? 0 : F.Level);
    for (int I4x4 = 0; I4x4 < 2; ++I4x4) {
      TVp8FInfo& Info = D.FStrengths[S][I4x4];
      int Level = Base;
      if (F.UseDeltas) {
        // Key frames have intra macroblocks alone, so the first reference delta applies to all of
        // them and the first mode delta to those with 4 × 4 prediction.
        Level += F.RefDelta[0];
        if (I4x4) Level += F.ModeDelta[0];
      }
      Level = std::clamp(Level, 0, 63);
      Info = TVp8FInfo{};
      if (Level > 0) {
        int ILevel = Level;
        // Sharpness lowers the interior limit. For level 40 and sharpness 5: 40 >> 2 = 10, capped
        // at 9 - 5 = 4, so Limit is 2 * 40 + 4 = 84. At level 63 without sharpness Limit is 189,
        // which still fits a byte.
        if (F.Sharpness > 0) {
          ILevel >>= F.Sharpness > 4 ? 2 : 1;
          ILevel = std::min(ILevel, 9 - F.Sharpness);
        }
        ILevel = std::max(ILevel, 1);
        Info.InnerLimit = static_cast<uint8_t>(ILevel);
        Info.Limit = static_cast<uint8_t>(2 * Level + ILevel);
        Info.HevThresh = static_cast<uint8_t>(Level >= 40 ? 2 : Level >= 15 ? 1 : 0);
      }
      // Inner edges are filtered for 4 × 4 prediction in any case; for the other kind
      // Vp8DecodeFrame sets the flag when the macroblock has coefficients.
      Info.Inner = I4x4;
    }
  }
}

// Filters the edges of one macroblock: left border, inner vertical edges, top border, inner
// horizontal edges. Later steps read pixels that earlier ones changed, and the left and top
// borders also change the neighbours, so both this order and the raster order of the calls affect
// the result.
void DoFilterMb(TVp8Decoder& D, uint32_t MbX, uint32_t MbY) {
  const TVp8FInfo& Info = D.FInfo[size_t(MbY) * D.MbW + MbX];
  const int Limit = Info.Limit;
  if (Limit == 0) return;
  const ptrdiff_t YS = static_cast<ptrdiff_t>(D.YStride);
  uint8_t* Y = D.Y.get() + size_t(MbY) * 16 * D.YStride + size_t(MbX) * 16;
  if (D.FilterType == 1) {
    // Borders between macroblocks get a limit 4 higher than inner edges, and the outer border of
    // the frame is skipped, as there are no pixels beyond it.
    if (MbX > 0) SimpleHFilter16(Y, YS, Limit + 4);
    if (Info.Inner) SimpleHFilter16I(Y, YS, Limit);
    if (MbY > 0) SimpleVFilter16(Y, YS, Limit + 4);
    if (Info.Inner) SimpleVFilter16I(Y, YS, Limit);
    return;
  }
  const ptrdiff_t UVS = static_cast<ptrdiff_t>(D.UVStride);
  const size_t UVOffset = size_t(MbY) * 8 * D.UVStride + size_t(MbX) * 8;
  uint8_t* U = D.U.get() + UVOffset;
  uint8_t* V = D.V.get() + UVOffset;
  const int ILevel = Info.InnerLimit, Hev = Info.HevThresh;
  if (MbX > 0) {
    HFilter16(Y, YS, Limit + 4, ILevel, Hev);
    HFilter8(U, V, UVS, Limit + 4, ILevel, Hev);
  }
  if (Info.Inner) {
    HFilter16I(Y, YS, Limit, ILevel, Hev);
    HFilter8I(U, V, UVS, Limit, ILevel, Hev);
  }
  if (MbY > 0) {
    VFilter16(Y, YS, Limit + 4, ILevel, Hev);
    VFilter8(U, V, UVS, Limit + 4, ILevel, Hev);
  }
  if (Info.Inner) {
    VFilter16I(Y, YS, Limit, ILevel, Hev);
    VFilter8I(U, V, UVS, Limit, ILevel, Hev);
  }
}

// ---- Macroblocks ----

struct TVp8MbData {
  uint8_t Segment = 0;
  bool Skip = false;
  bool IsI4x4 = false;
  uint8_t YMode = DC_PRED;
  uint8_t UvMode = DC_PRED;
  uint8_t Modes[16] = {};
};

// The left-hand counterpart of TVp8TopContext, reset at the start of each macroblock row.
struct TVp8LeftContext {
  uint8_t Nz = 0;
  uint8_t NzDc = 0;
  uint8_t Modes[4] = {};
};

// Reads one macroblock's modes from the first partition and updates the contexts above and to the
// left. It must run for skipped macroblocks too, because later ones take their probabilities from
// these contexts.
void ParseIntraMode(TVp8Decoder& D, TVp8TopContext& Top, TVp8LeftContext& Left, TVp8MbData& Mb) {
  TVp8Rd& Br = D.Br;
  const uint8_t* SP = D.Segment.Proba;
  // A two-level tree: the first bit chooses between the segments 0, 1 and 2, 3, the second picks
  // one of the pair. Without a map the segment is 0.
  Mb.Segment = D.Segment.UpdateMap ? static_cast<uint8_t>(!Br.GetBit(SP[0]) ? Br.GetBit(SP[1]) : 2 + Br.GetBit(SP[2])) : 0;
  Mb.Skip = D.UseSkipProba && Br.GetBit(D.SkipProba);
  Mb.IsI4x4 = !Br.GetBit(145);
  if (!Mb.IsI4x4) {
    Mb.YMode = Br.GetBit(156) ? (Br.GetBit(128) ? TM_PRED : H_PRED) : (Br.GetBit(163) ? V_PRED : DC_PRED);
    // The whole-block mode is entered as if the bordering sub-blocks had used it, which works
    // because the two sets of modes share their numbers. A later 4 × 4 macroblock then finds a
    // valid context.
    std::memset(Top.Modes, Mb.YMode, 4);
    std::memset(Left.Modes, Mb.YMode, 4);
  } else {
    for (int Y = 0; Y < 4; ++Y) {
      int L = Left.Modes[Y];
      for (int X = 0; X < 4; ++X) {
        // The first index is the mode above, the second the mode to the left. Both are updated as
        // the loop goes, so sub-blocks inside the macroblock serve as context for the ones after
        // them.
        const int Mode = ParseIntra4x4Mode(Br, Vp8BModeProba[Top.Modes[X]][L]);
        Top.Modes[X] = static_cast<uint8_t>(Mode);
        Mb.Modes[4 * Y + X] = static_cast<uint8_t>(Mode);
        L = Mode;
      }
      Left.Modes[Y] = static_cast<uint8_t>(L);
    }
  }
  Mb.UvMode = !Br.GetBit(142) ? DC_PRED : !Br.GetBit(114) ? V_PRED : Br.GetBit(183) ? TM_PRED : H_PRED;
}

// Residual blocks of one macroblock: 16 luma, 4 U, 4 V, each 16 dequantised coefficients, and
// how much of each block is non-zero (0 nothing, 1 DC only, 2 more).
struct TVp8Residuals {
  int16_t Coeffs[24 * 16];
  uint8_t Kind[24];
};

// Picks the cheapest transform that is still exact. A position above 1 means that AC coefficients
// may exist; otherwise just the DC value can be non-zero, and for 16 × 16 prediction that one came
// from the second-order block.
inline uint8_t BlockKind(int Nz, const int16_t* Block) { return Nz > 1 ? 2 : Block[0] != 0 ? 1 : 0; }

// Returns whether any coefficient is non-zero.
bool Vp8ParseResiduals(TVp8Decoder& D, TVp8Rd& Br, TVp8TopContext& Top, TVp8LeftContext& Left, const TVp8MbData& Mb,
                       TVp8Residuals& R) {
  // Reads the coefficients of 24 blocks, after the second-order block if there is one, and keeps
  // the non-zero flags that give neighbouring blocks their context.
  const TVp8QuantMatrix& Q = D.Quant[Mb.Segment];
  // Vp8GetCoeffs stores non-zero values only, so leftovers of the previous macroblock would
  // otherwise remain.
  std::memset(R.Coeffs, 0, sizeof(R.Coeffs));
  int First, Type;
  if (!Mb.IsI4x4) {
    int16_t Dc[16] = {};
    const int Nz = Vp8GetCoeffs(Br, D.BandsPtr[1], Top.NzDc + Left.NzDc, Q.Y2, 0, Dc);
    // Updated just for macroblocks that have a second-order block. One with 4 × 4 prediction
    // leaves the flag alone, and the next with such a block sees the value from before it.
    Top.NzDc = Left.NzDc = Nz > 0;
    // With at most the first coefficient present the full transform would give sixteen equal
    // values, so the shortcut computes that value once.
    if (Nz > 1) {
      Vp8TransformWht(Dc, R.Coeffs);
    } else {
      const int16_t Dc0 = static_cast<int16_t>((Dc[0] + 3) >> 3);
      for (int I = 0; I < 16; ++I) R.Coeffs[16 * I] = Dc0;
    }
    // The DC values are in place already, so the luma blocks start at position 1 and use
    // probability type 0; with 4 × 4 prediction they start at 0 with type 3. Type 1 is the
    // second-order block and type 2 chroma.
    First = 1;
    Type = 0;
  } else {
    First = 0;
    Type = 3;
  }
  bool Any = false;
  uint32_t TopNz = Top.Nz & 0x0F, LeftNz = Left.Nz & 0x0F;
  for (int Y = 0; Y < 4; ++Y) {
    uint32_t L = (LeftNz >> Y) & 1;
    for (int X = 0; X < 4; ++X) {
      const int Ctx = static_cast<int>(L + ((TopNz >> X) & 1));
      int16_t* Block = R.Coeffs + 16 * (4 * Y + X);
      const int Nz = Vp8GetCoeffs(Br, D.BandsPtr[Type], Ctx, Q.Y1, First, Block);
      // The flag says whether the block had tokens of its own. A DC value that came from the
      // second-order block does not count, though it does count for Kind.
      L = Nz > First;
      TopNz = (TopNz & ~(1u << X)) | L << X;
      R.Kind[4 * Y + X] = BlockKind(Nz, Block);
      Any |= R.Kind[4 * Y + X] != 0;
    }
    LeftNz = (LeftNz & ~(1u << Y)) | L << Y;
  }
  uint32_t NewTop = TopNz, NewLeft = LeftNz;
  for (int Ch = 0; Ch < 2; ++Ch) {
    // U keeps its flags in bits 4 and 5, V in bits 6 and 7, in both contexts.
    const int Shift = 4 + 2 * Ch;
    uint32_t TNz = (Top.Nz >> Shift) & 3, LNz = (Left.Nz >> Shift) & 3;
    for (int Y = 0; Y < 2; ++Y) {
      uint32_t L = (LNz >> Y) & 1;
      for (int X = 0; X < 2; ++X) {
        const int Ctx = static_cast<int>(L + ((TNz >> X) & 1));
        const int Index = 16 + 4 * Ch + 2 * Y + X;
        int16_t* Block = R.Coeffs + 16 * Index;
        const int Nz = Vp8GetCoeffs(Br, D.BandsPtr[2], Ctx, Q.UV, 0, Block);
        L = Nz > 0;
        TNz = (TNz & ~(1u << X)) | L << X;
        R.Kind[Index] = BlockKind(Nz, Block);
        Any |= R.Kind[Index] != 0;
      }
      LNz = (LNz & ~(1u << Y)) | L << Y;
    }
    NewTop |= TNz << Shift;
    NewLeft |= LNz << Shift;
  }
  Top.Nz = static_cast<uint8_t>(NewTop);
  Left.Nz = static_cast<uint8_t>(NewLeft);
  return Any;
}

// The work area of one macroblock: a row of edge samples above, a column to the left, then the
// block. Luma rows also hold the 4 samples above right of the macroblock.
struct TVp8Work {
  uint8_t Y[WorkStride * 17];
  uint8_t U[WorkStride * 9];
  uint8_t V[WorkStride * 9];
  // The block starts one row down and 8 columns in, which leaves room for the row above, the
  // corner and the left column. Luma needs 8 + 16 + 4 = 28 of the 32 columns.
  static constexpr ptrdiff_t Origin = WorkStride + 8;
};

// Loads the edge samples of macroblock (MbX, MbY) from the unfiltered frame: 127 above the
// frame, 129 left of it (and at the corner below the first row); the samples above right of the
// last column repeat the last sample above.
void LoadEdges(const TVp8Decoder& D, uint32_t MbX, uint32_t MbY, TVp8Work& W) {
  uint8_t* Y = W.Y + TVp8Work::Origin;
  uint8_t* Planes[2] = {W.U + TVp8Work::Origin, W.V + TVp8Work::Origin};
  if (MbY == 0) {
    // 21 bytes are the corner, 16 samples above and 4 above right; chroma needs the corner and 8.
    std::memset(Y - WorkStride - 1, 127, 21);
    for (uint8_t* P : Planes) std::memset(P - WorkStride - 1, 127, 9);
  } else {
    // The frame still holds unfiltered samples here, because the loop filter does not start until
    // the last macroblock has been reconstructed.
    const uint8_t* Above = D.Y.get() + (size_t(MbY) * 16 - 1) * D.YStride + size_t(MbX) * 16;
    Y[-WorkStride - 1] = MbX > 0 ? Above[-1] : 129;
    std::memcpy(Y - WorkStride, Above, 16);
    if (MbX + 1 < D.MbW) std::memcpy(Y - WorkStride + 16, Above + 16, 4);
    else std::memset(Y - WorkStride + 16, Above[15], 4);
    const uint8_t* Sources[2] = {D.U.get(), D.V.get()};
    for (int C = 0; C < 2; ++C) {
      const uint8_t* A = Sources[C] + (size_t(MbY) * 8 - 1) * D.UVStride + size_t(MbX) * 8;
      Planes[C][-WorkStride - 1] = MbX > 0 ? A[-1] : 129;
      std::memcpy(Planes[C] - WorkStride, A, 8);
    }
  }
  // Sub-blocks on the right edge take their above-right samples from the macroblock above right.
  for (int R = 4; R < 16; R += 4) std::memcpy(Y + (R - 1) * WorkStride + 16, Y - WorkStride + 16, 4);
  if (MbX == 0) {
    for (int R = 0; R < 16; ++R) Y[R * WorkStride - 1] = 129;
    for (uint8_t* P : Planes)
      for (int R = 0; R < 8; ++R) P[R * WorkStride - 1] = 129;
  } else {
    const uint8_t* L = D.Y.get() + size_t(MbY) * 16 * D.YStride + size_t(MbX) * 16 - 1;
    for (int R = 0; R < 16; ++R) Y[R * WorkStride - 1] = L[R * D.YStride];
    const uint8_t* Sources[2] = {D.U.get(), D.V.get()};
    for (int C = 0; C < 2; ++C) {
      const uint8_t* A = Sources[C] + size_t(MbY) * 8 * D.UVStride + size_t(MbX) * 8 - 1;
      for (int R = 0; R < 8; ++R) Planes[C][R * WorkStride - 1] = A[R * D.UVStride];
    }
  }
}

void Vp8ReconstructMb(TVp8Decoder& D, uint32_t MbX, uint32_t MbY, const TVp8MbData& Mb, const TVp8Residuals& R,
                      TVp8Work& W) {
  // Builds one macroblock in the work area and copies it into the frame at the end. That copy has
  // to happen before the next macroblock is started, since LoadEdges takes its edges from the
  // frame.
  LoadEdges(D, MbX, MbY, W);
  uint8_t* Y = W.Y + TVp8Work::Origin;
  const bool HasTop = MbY > 0, HasLeft = MbX > 0;
  if (Mb.IsI4x4) {
    // Prediction and residual alternate sub-block by sub-block, because each prediction reads the
    // finished pixels of its neighbours. Sub-block 6 lies in row 1, column 2, so it starts 4 rows
    // down and 8 pixels in.
    for (int B = 0; B < 16; ++B) {
      uint8_t* Dst = Y + (B >> 2) * 4 * WorkStride + (B & 3) * 4;
      Vp8PredLuma4(Dst, Mb.Modes[B]);
      Vp8AddResidual(R.Kind[B], R.Coeffs + 16 * B, Dst, WorkStride);
    }
  } else {
    // With whole-block prediction the edges lie outside the macroblock, so the full prediction can
    // be made first and the residuals added afterwards.
    Vp8PredLuma16(Y, Mb.YMode, HasTop, HasLeft);
    for (int B = 0; B < 16; ++B)
      Vp8AddResidual(R.Kind[B], R.Coeffs + 16 * B, Y + (B >> 2) * 4 * WorkStride + (B & 3) * 4, WorkStride);
  }
  uint8_t* Planes[2] = {W.U + TVp8Work::Origin, W.V + TVp8Work::Origin};
  for (int C = 0; C < 2; ++C) {
    Vp8PredChroma8(Planes[C], Mb.UvMode, HasTop, HasLeft);
    for (int B = 0; B < 4; ++B) {
      const int Index = 16 + 4 * C + B;
      Vp8AddResidual(R.Kind[Index], R.Coeffs + 16 * Index, Planes[C] + (B >> 1) * 4 * WorkStride + (B & 1) * 4,
                     WorkStride);
    }
  }
  uint8_t* DstY = D.Y.get() + size_t(MbY) * 16 * D.YStride + size_t(MbX) * 16;
  for (int Row = 0; Row < 16; ++Row) std::memcpy(DstY + Row * D.YStride, Y + Row * WorkStride, 16);
  const size_t UVOffset = size_t(MbY) * 8 * D.UVStride + size_t(MbX) * 8;
  uint8_t* Targets[2] = {D.U.get(), D.V.get()};
  for (int C = 0; C < 2; ++C)
    for (int Row = 0; Row < 8; ++Row)
      std::memcpy(Targets[C] + UVOffset + Row * D.UVStride, Planes[C] + Row * WorkStride, 8);
}

// ---- YUV to RGB ----

inline int YuvClip(int V) { return V < 0 ? 0 : V > 16383 ? 255 : V >> 6; }

// One pixel in B, G, R, A order, opaque.
inline void YuvToBgra(int Y, int U, int V, uint8_t* Out) {
  // Fixed point with 6 fraction bits, which YuvClip removes; the constants include the offsets of
  // luma and chroma. Y 16 with U and V 128 gives 1192 + 16525 - 17685 = 32 for blue, hence 0, and
  // Y 235 gives 16352, hence 255.
  const int Luma = (Y * 19077) >> 8;
  Out[0] = static_cast<uint8_t>(YuvClip(Luma + ((U * 33050) >> 8) - 17685));
  Out[1] = static_cast<uint8_t>(YuvClip(Luma - ((U * 6419) >> 8) - ((V * 13320) >> 8) + 8708));
  Out[2] = static_cast<uint8_t>(YuvClip(Luma + ((V * 26149) >> 8) - 14234));
  Out[3] = 255;
}

// Converts one or two output rows, upsampling chroma between the chroma row above (TopU, TopV)
// and the one below (CurU, CurV). BotY and BotDst are null for a single row.
void UpsampleRowPair(const uint8_t* TopY, const uint8_t* BotY, const uint8_t* TopU, const uint8_t* TopV,
                     const uint8_t* CurU, const uint8_t* CurV, uint8_t* TopDst, uint8_t* BotDst, uint32_t Width) {
  // The index of the last chroma column the loop reaches. The loop writes the output columns 2X -
  // 1 and 2X, so a width of 5 ends with X = 2 at column 4, and an even width leaves one column
  // over.
  const uint32_t Last = (Width - 1) >> 1;
  int TlU = TopU[0], TlV = TopV[0], LU = CurU[0], LV = CurV[0];
  // The first column has no chroma sample to its left, so it mixes the two rows alone, 3 parts of
  // the nearer to 1 of the farther.
  YuvToBgra(TopY[0], (3 * TlU + LU + 2) >> 2, (3 * TlV + LV + 2) >> 2, TopDst);
  if (BotY) YuvToBgra(BotY[0], (3 * LU + TlU + 2) >> 2, (3 * LV + TlV + 2) >> 2, BotDst);
  for (uint32_t X = 1; X <= Last; ++X) {
    const int TU = TopU[X], TV = TopV[X], CU = CurU[X], CV = CurV[X];
    // Each pixel blends its four nearest chroma samples with weights 9, 3, 3 and 1 out of 16. The
    // two diagonal averages are shared: D12U is (TlU + 3 TU + 3 LU + CU + 8) / 8, and averaging it
    // with TlU gives TlU its 9 parts. The intermediate shifts drop fractions, so a direct formula
    // could differ by one.
    const int AvgU = TlU + TU + LU + CU + 8, AvgV = TlV + TV + LV + CV + 8;
    const int D12U = (AvgU + 2 * (TU + LU)) >> 3, D03U = (AvgU + 2 * (TlU + CU)) >> 3;
    const int D12V = (AvgV + 2 * (TV + LV)) >> 3, D03V = (AvgV + 2 * (TlV + CV)) >> 3;
    const size_t Col = 2 * size_t(X);
    YuvToBgra(TopY[Col - 1], (D12U + TlU) >> 1, (D12V + TlV) >> 1, TopDst + 4 * (Col - 1));
    YuvToBgra(TopY[Col], (D03U + TU) >> 1, (D03V + TV) >> 1, TopDst + 4 * Col);
    if (BotY) {
      YuvToBgra(BotY[Col - 1], (D03U + LU) >> 1, (D03V + LV) >> 1, BotDst + 4 * (Col - 1));
      YuvToBgra(BotY[Col], (D12U + CU) >> 1, (D12V + CV) >> 1, BotDst + 4 * Col);
    }
    // The right-hand samples of this step become the left-hand ones of the next, so each chroma
    // sample is loaded once.
    TlU = TU, TlV = TV, LU = CU, LV = CV;
  }
  // The last column of an even width has no chroma sample to its right and is mixed like the first
  // one.
  if (!(Width & 1)) {
    const size_t Col = Width - 1;
    YuvToBgra(TopY[Col], (3 * TlU + LU + 2) >> 2, (3 * TlV + LV + 2) >> 2, TopDst + 4 * Col);
    if (BotY) YuvToBgra(BotY[Col], (3 * LU + TlU + 2) >> 2, (3 * LV + TlV + 2) >> 2, BotDst + 4 * Col);
  }
}

// Converts the visible part of the macroblock-aligned planes. Chroma rows lie between luma rows,
// so after row 0 the rows go in pairs: 1 and 2 between the chroma rows 0 and 1, 3 and 4 between 1
// and 2.
void ConvertToBgra(const TVp8Decoder& D, uint8_t* Out) {
  const uint32_t W = D.Width, H = D.Height;
  const size_t OutStride = size_t(W) * 4;
  const uint32_t UvRows = (H + 1) / 2;
  auto YRow = [&](uint32_t R) { return D.Y.get() + size_t(R) * D.YStride; };
  // For an even height the last luma row asks for a chroma row below the picture; it gets the last
  // real one again. Height 4 has chroma rows 0 and 1, and luma row 3 asks for row 2.
  auto URow = [&](uint32_t R) { return D.U.get() + size_t(std::min(R, UvRows - 1)) * D.UVStride; };
  auto VRow = [&](uint32_t R) { return D.V.get() + size_t(std::min(R, UvRows - 1)) * D.UVStride; };
  UpsampleRowPair(YRow(0), nullptr, URow(0), VRow(0), URow(0), VRow(0), Out, nullptr, W);
  for (uint32_t I = 1; 2 * I - 1 < H; ++I) {
    const uint32_t TopRow = 2 * I - 1;
    const bool HasBottom = TopRow + 1 < H;
    UpsampleRowPair(YRow(TopRow), HasBottom ? YRow(TopRow + 1) : nullptr, URow(I - 1), VRow(I - 1), URow(I), VRow(I),
                    Out + TopRow * OutStride, HasBottom ? Out + (TopRow + 1) * OutStride : nullptr, W);
  }
}

// Decodes and reconstructs the macroblocks row by row, then filters. The first partition is read
// straight through, while the rows take turns with the token partitions.
void Vp8DecodeFrame(TVp8Decoder& D) {
  // Lives across the rows, so each column finds what the macroblock above left behind. The zeros
  // it starts with stand for the area above the frame.
  std::vector<TVp8TopContext> Tops(D.MbW);
  TVp8Work Work;
  TVp8Residuals Residuals;
  TVp8MbData Mb;
  D.FInfo.assign(size_t(D.MbW) * D.MbH, TVp8FInfo{});
  ComputeFInfo(D);
  for (uint32_t MbY = 0; MbY < D.MbH; ++MbY) {
    // The number of partitions is a power of two, so the mask gives the remainder: with 4
    // partitions row 5 reads from partition 1, continuing where row 1 stopped.
    TVp8Rd& Tokens = D.Parts[MbY & (D.PartCount - 1)];
    TVp8LeftContext Left;
    for (uint32_t MbX = 0; MbX < D.MbW; ++MbX) {
      TVp8TopContext& Top = Tops[MbX];
      ParseIntraMode(D, Top, Left, Mb);
      bool NonZero = false;
      if (!Mb.Skip) {
        NonZero = Vp8ParseResiduals(D, Tokens, Top, Left, Mb, Residuals);
      } else {
        // A skipped macroblock counts as empty for its neighbours. The second-order flag is kept
        // for 4 × 4 prediction, which has no such block.
        Top.Nz = Left.Nz = 0;
        if (!Mb.IsI4x4) Top.NzDc = Left.NzDc = 0;
        // With each Kind at 0 the reconstruction adds no residual, so the old coefficients in
        // Residuals are not read.
        std::memset(Residuals.Kind, 0, sizeof(Residuals.Kind));
      }
      Vp8ReconstructMb(D, MbX, MbY, Mb, Residuals, Work);
      if (D.FilterType > 0) {
        TVp8FInfo& Info = D.FInfo[size_t(MbY) * D.MbW + MbX];
        Info = D.FStrengths[Mb.Segment][Mb.IsI4x4];
        Info.Inner |= NonZero;
      }
    }
    // Checked once a row, so damaged data costs at most one row of wasted work before decoding
    // stops.
    if (D.Br.EndCount > 0) Fail("VP8 first partition ends early");
    if (Tokens.EndCount > 1) Fail("VP8 token partition ends early");
  }
  // A separate pass, because intra prediction needs unfiltered neighbours. Filtering during
  // reconstruction would change the edges that LoadEdges reads.
  if (D.FilterType > 0)
    for (uint32_t MbY = 0; MbY < D.MbH; ++MbY)
      for (uint32_t MbX = 0; MbX < D.MbW; ++MbX) DoFilterMb(D, MbX, MbY);
}

// Decodes a VP8 key frame into straight BGRA, opaque.
void Vp8Decode(const uint8_t* Data, size_t Length, uint32_t& Width, uint32_t& Height, std::vector<uint8_t>& Pixels) {
  TVp8Decoder D;
  Vp8ParseHeaders(D, Data, Length);
  // These checks stand between parsing and allocation, so the plane sizes computed below are
  // bounded and not zero.
  if (D.Width == 0 || D.Height == 0) Fail("VP8 image has a zero size");
  if (D.Br.EndCount > 0) Fail("VP8 first partition ends inside the frame header");
  if (uint64_t(D.Width) * D.Height > MaxWebPPixels)
    Fail("image of " + std::to_string(D.Width) + " x " + std::to_string(D.Height) + " pixels exceeds the limit");
  // Rounds up to whole macroblocks: a width of 17 takes 2, or 32 samples a row. The surplus is
  // decoded but not converted.
  D.MbW = (D.Width + 15) >> 4;
  D.MbH = (D.Height + 15) >> 4;
  D.YStride = size_t(D.MbW) * 16;
  D.UVStride = size_t(D.MbW) * 8;
  D.Y.reset(new uint8_t[D.YStride * D.MbH * 16]);
  D.U.reset(new uint8_t[D.UVStride * D.MbH * 8]);
  D.V.reset(new uint8_t[D.UVStride * D.MbH * 8]);
  AdviseLargeBuffer(D.Y.get(), D.YStride * D.MbH * 16);
  AdviseLargeBuffer(D.U.get(), D.UVStride * D.MbH * 8);
  AdviseLargeBuffer(D.V.get(), D.UVStride * D.MbH * 8);
  Vp8DecodeFrame(D);
  Pixels.clear();
  // Reserved first and resized after the advice, since resize writes zeros and so touches the
  // pages; advice given later would miss those first touches.
  Pixels.reserve(size_t(D.Width) * D.Height * 4);
  AdviseLargeBuffer(Pixels.data(), Pixels.capacity());
  Pixels.resize(size_t(D.Width) * D.Height * 4);
  ConvertToBgra(D, Pixels.data());
  Width = D.Width;
  Height = D.Height;
}

// ---- Alpha plane ----

enum : uint8_t { afNone, afHorizontal, afVertical, afGradient };

// Undoes the prediction filter of one row in place; Prev is the row above (already unfiltered),
// null for the first row. Every sum is modulo 256.
void AlphaUnfilterRow(int Filter, const uint8_t* Prev, uint8_t* Row, uint32_t Width) {
  // Without a filter the row already holds the final values.
  if (Filter == afNone) return;
  if (!Prev) {
    // The first row is predicted from the left whichever filter is set, and its first pixel is
    // stored as it is.
    for (uint32_t X = 1; X < Width; ++X) Row[X] = static_cast<uint8_t>(Row[X] + Row[X - 1]);
    return;
  }
  // The first pixel of the later rows is predicted from the one above, again for all three
  // filters.
  Row[0] = static_cast<uint8_t>(Row[0] + Prev[0]);
  switch (Filter) {
    case afHorizontal:
      for (uint32_t X = 1; X < Width; ++X) Row[X] = static_cast<uint8_t>(Row[X] + Row[X - 1]);
      break;
    case afVertical:
      for (uint32_t X = 1; X < Width; ++X) Row[X] = static_cast<uint8_t>(Row[X] + Prev[X]);
      break;
    default:
      // Predicts left + above - above left, clamped to a byte before it is added: 100 + 80 - 60
      // predicts 120.
      for (uint32_t X = 1; X < Width; ++X)
        Row[X] = static_cast<uint8_t>(Row[X] + Clip8(Row[X - 1] + Prev[X] - Prev[X - 1]));
      break;
  }
}

// Has to go from top to bottom, since each row is predicted from the row above in its restored
// form.
void AlphaUnfilterPlane(int Filter, uint8_t* Plane, uint32_t Width, uint32_t Height) {
  for (uint32_t Y = 0; Y < Height; ++Y)
    AlphaUnfilterRow(Filter, Y ? Plane + size_t(Y - 1) * Width : nullptr, Plane + size_t(Y) * Width, Width);
}

// The alpha of a lossless-coded plane is the green channel of an image stream without header.
std::vector<uint8_t> Vp8lDecodeAlphaPlane(const uint8_t* Data, size_t Length, uint32_t Width, uint32_t Height) {
  // The stream starts directly with the transforms, so the size has to come from the lossy frame
  // the plane belongs to.
  TVp8lBitReader Br(Data, Length);
  const std::vector<uint32_t> Argb = Vp8lDecodeToArgb(Br, Width, Height);
  std::vector<uint8_t> Plane(Argb.size());
  for (size_t I = 0; I < Argb.size(); ++I) Plane[I] = static_cast<uint8_t>(Argb[I] >> 8);
  return Plane;
}

// The alpha plane of an ALPH chunk; empty when it cannot be decoded.
std::vector<uint8_t> DecodeAlphaPlane(const uint8_t* Data, size_t Length, uint32_t Width, uint32_t Height) {
  if (!Data || Length == 0 || Width == 0 || Height == 0) return {};
  // The first byte holds the compression method in bits 0..1 and the filter in bits 2..3; the
  // upper bits are not used. The plane follows from the second byte on.
  const int Compression = Data[0] & 3;
  const int Filter = (Data[0] >> 2) & 3;
  const size_t Count = size_t(Width) * Height;
  std::vector<uint8_t> Plane;
  if (Compression == 0) {
    // Length is at least 1 at this point, so the subtraction cannot wrap. Surplus bytes after the
    // plane are ignored.
    if (Length - 1 < Count) return {};
    Plane.assign(Data + 1, Data + 1 + Count);
  } else if (Compression == 1) {
    // Caught here and not at the entry point, so that a failing alpha plane does not discard the
    // colours already decoded.
    try {
      Plane = Vp8lDecodeAlphaPlane(Data + 1, Length - 1, Width, Height);
    } catch (const EWebPError&) {
      return {};
    } catch (const std::bad_alloc&) {
      return {};
    }
  } else {
    return {};
  }
  AlphaUnfilterPlane(Filter, Plane.data(), Width, Height);
  return Plane;
}

}  // namespace

bool WebPDecodeBGRA(const uint8_t* Data, size_t Length, int32_t& Width, int32_t& Height,
                    std::vector<uint8_t>& Pixels, std::string& Error) {
  // The outputs are reset before anything can fail, and the size is assigned last, so the caller
  // sees no size without an image.
  Width = Height = 0;
  Pixels.clear();
  Error.clear();
  try {
    // The length is tested before the comparisons, which read the first 12 bytes.
    if (!Data || Length < 12 || std::memcmp(Data, "RIFF", 4) != 0 || std::memcmp(Data + 8, "WEBP", 4) != 0)
      Fail("no RIFF WEBP header");
    const uint8_t* Chunks = Data + 12;
    const size_t ChunksLength = Length - 12;
    TWebPChunk Chunk;
    uint32_t W = 0, H = 0;
    // A lossless chunk takes precedence over a lossy one, whatever their order in the file. Its
    // alpha is part of the pixels, so no alpha chunk is looked for.
    if (FindChunk(Chunks, ChunksLength, FourCC("VP8L"), Chunk)) {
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
    } else if (FindChunk(Chunks, ChunksLength, FourCC("VP8 "), Chunk)) {
      Vp8Decode(Chunk.Data, Chunk.Size, W, H, Pixels);
      // A damaged or missing alpha plane leaves the image opaque.
      TWebPChunk Header, Alpha;
      // Alpha is applied just when the extended header exists, is long enough and has its alpha
      // flag (0x10) set; an alpha chunk without the flag is ignored.
      if (FindChunk(Chunks, ChunksLength, FourCC("VP8X"), Header) && Header.Size >= 10 && (Header.Data[0] & 0x10) &&
          FindChunk(Chunks, ChunksLength, FourCC("ALPH"), Alpha)) {
        const std::vector<uint8_t> Plane = DecodeAlphaPlane(Alpha.Data, Alpha.Size, W, H);
        // An empty plane leaves the loop without a step and the 255 written by YuvToBgra in place.
        // A plane that did decode has one byte for each pixel.
        for (size_t I = 0; I < Plane.size(); ++I) Pixels[I * 4 + 3] = Plane[I];
      }
    } else {
      Fail("no image chunk");
    }
    Width = static_cast<int32_t>(W);
    Height = static_cast<int32_t>(H);
    return true;
  } catch (const EWebPError& E) {
    Error = E.Text;
  } catch (const std::bad_alloc&) {
    Error = "invalid WebP: out of memory";
  }
  // Reached from both handlers. Pixels may have been sized or partly filled before the exception,
  // so it is emptied again and false comes with no image.
  Pixels.clear();
  Width = Height = 0;
  return false;
}
