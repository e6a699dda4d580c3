#include "brisel/source/common/Brisel.GifDecode.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "base/Base.Streams.h"

namespace {

// 256 RGB triples; entries the file does not give stay zero (opaque black when drawn).
using TBriselPalette = std::array<uint8_t, 256 * 3>;

struct TBriselGifContext {
  TStream* Stream = nullptr;
  int32_t Width = 0;
  int32_t Height = 0;
  bool HasGlobalPalette = false;
  TBriselPalette GlobalPalette{};
  int32_t LoopCount = 1;
  std::vector<uint8_t> Canvas;
  std::vector<uint8_t> Snapshot;
  // One image's compressed data and indices; kept from image to image so that their memory is
  // allocated once, not once per frame.
  std::vector<uint8_t> Data;
  std::vector<uint8_t> Indices;
  // From the graphic control extension that the next image uses.
  int32_t DelayMs = 0;
  int32_t Disposal = 0;
  int32_t TransparentIndex = -1;
  bool PendingGce = false;
  int32_t ImageNumber = 0;  // image blocks met, for error texts
  std::string Error;
};

struct TLzwDict {
  std::array<int16_t, 4096> Prefix;
  std::array<uint8_t, 4096> Suffix;
  std::array<uint8_t, 4096> First;
  std::array<uint16_t, 4096> Length;
};

using TLzwStack = std::array<uint8_t, 4096>;

using TBriselGifRowMap = std::vector<int32_t>;

constexpr int64_t MaxImagePixels = 0x4000000;

bool ReadByte(TStream& S, uint8_t& B) { return S.Read(&B, 1) == 1; }

bool ReadWord(TStream& S, uint16_t& W) {
  uint8_t B[2];
  if (S.Read(B, 2) != 2) return false;
  W = static_cast<uint16_t>(B[0] | (B[1] << 8));
  return true;
}

bool ReadPalette(TStream& S, TBriselPalette& Palette, int32_t Entries) {
  Palette.fill(0);
  return S.Read(Palette.data(), int64_t(Entries) * 3) == int64_t(Entries) * 3;
}

// Concatenates data sub-blocks up to the zero-length block, the end of the stream or a short read.
void ReadSubBlocks(TStream& S, std::vector<uint8_t>& Data) {
  size_t Total = 0;
  uint8_t Size = 0;
  while (ReadByte(S, Size) && Size != 0) {
    if (Data.size() < Total + Size) Data.resize((Total + Size) * 2);
    const int64_t Got = S.Read(Data.data() + Total, Size);
    Total += size_t(std::max<int64_t>(Got, 0));
    if (Got != Size) break;
  }
  Data.resize(Total);
}

void SkipSubBlocks(TStream& S) {
  uint8_t Size = 0;
  while (ReadByte(S, Size) && Size != 0) S.Seek(Size, TSeekOrigin::soCurrent);
}

// Reads a block-size byte; when it is not the expected size, skips that block and the sub-blocks
// after it.
bool ExpectFixedBlock(TStream& S, uint8_t Expected) {
  uint8_t Size = 0;
  if (!ReadByte(S, Size)) return false;
  if (Size == Expected) return true;
  S.Seek(Size, TSeekOrigin::soCurrent);
  SkipSubBlocks(S);
  return false;
}

void ResetPendingGce(TBriselGifContext& Ctx) {
  Ctx.PendingGce = false;
  Ctx.DelayMs = 0;
  Ctx.Disposal = 0;
  Ctx.TransparentIndex = -1;
}

void ParseGraphicControlExt(TBriselGifContext& Ctx) {
  if (!ExpectFixedBlock(*Ctx.Stream, 4)) return;
  uint8_t B[4];
  if (Ctx.Stream->Read(B, 4) != 4) return;
  uint8_t Terminator = 0;
  ReadByte(*Ctx.Stream, Terminator);
  Ctx.PendingGce = true;
  Ctx.Disposal = (B[0] >> 2) & 7;
  Ctx.DelayMs = (B[1] | (B[2] << 8)) * 10;
  Ctx.TransparentIndex = (B[0] & 1) ? B[3] : -1;
}

void ParseApplicationExt(TBriselGifContext& Ctx) {
  TStream& S = *Ctx.Stream;
  if (!ExpectFixedBlock(S, 11)) return;
  char Id[11];
  if (S.Read(Id, 11) != 11) return;
  if (std::memcmp(Id, "NETSCAPE2.0", 11) != 0) {
    SkipSubBlocks(S);
    return;
  }
  uint8_t Size = 0;
  while (ReadByte(S, Size) && Size != 0) {
    if (Size != 3) {
      S.Seek(Size, TSeekOrigin::soCurrent);
      continue;
    }
    uint8_t B[3];
    if (S.Read(B, 3) != 3) return;
    if (B[0] == 1) Ctx.LoopCount = B[1] | (B[2] << 8);
  }
}

void ParseExtension(TBriselGifContext& Ctx) {
  uint8_t Label = 0;
  if (!ReadByte(*Ctx.Stream, Label)) return;
  if (Label == 0xF9)
    ParseGraphicControlExt(Ctx);
  else if (Label == 0xFF)
    ParseApplicationExt(Ctx);
  else
    SkipSubBlocks(*Ctx.Stream);
}

// Spells the string of Code into the end of Stack; returns its first position there.
size_t EmitDictString(const TLzwDict& Dict, int32_t Code, TLzwStack& Stack) {
  size_t Pos = Stack.size();
  for (int32_t C = Code; C >= 0; C = Dict.Prefix[size_t(C)]) Stack[--Pos] = Dict.Suffix[size_t(C)];
  return Pos;
}

// Decodes LZW codes (least significant bit first) into at most OutLength indices; Out ends
// holding exactly the indices decoded. The output grows only as indices arrive, so an image that
// claims a large area but carries little data costs little. Out's earlier bytes are storage to
// overwrite, so a buffer reused from image to image is not cleared again for each one. Error
// names the defect on false.
bool DecodeLzw(std::span<const uint8_t> Data, int32_t MinCodeSize, std::vector<uint8_t>& Out, size_t OutLength,
               std::string& Error) {
  if (MinCodeSize < 2 || MinCodeSize > 8) {
    Error = "LZW minimum code size " + std::to_string(MinCodeSize) + " outside 2..8";
    Out.clear();
    return false;
  }
  const int32_t Clear = 1 << MinCodeSize, End = Clear + 1;
  auto Dict = std::make_unique<TLzwDict>();
  TLzwStack Stack;
  for (int32_t I = 0; I < Clear; ++I) {
    Dict->Prefix[size_t(I)] = -1;
    Dict->Suffix[size_t(I)] = Dict->First[size_t(I)] = static_cast<uint8_t>(I);
    Dict->Length[size_t(I)] = 1;
  }
  int32_t Width = MinCodeSize + 1, Next = Clear + 2, Prev = -1;
  uint32_t Acc = 0;  // bits read ahead, the next code's first bit lowest
  int32_t AccBits = 0;
  size_t BytePos = 0;
  size_t Written = 0;
  auto Put = [&](const uint8_t* Bytes, size_t Count) {
    Count = std::min(Count, OutLength - Written);
    if (Out.size() < Written + Count) Out.resize(std::min(OutLength, std::max(Written + Count, Out.size() * 2)));
    std::memcpy(Out.data() + Written, Bytes, Count);
    Written += Count;
  };
  while (Written < OutLength) {
    while (AccBits < Width && BytePos < Data.size()) {
      Acc |= uint32_t(Data[BytePos++]) << AccBits;
      AccBits += 8;
    }
    if (AccBits < Width) {
      Error = "LZW data ends after " + std::to_string(Written) + " of " + std::to_string(OutLength) + " pixels";
      Out.resize(Written);
      return false;
    }
    const int32_t Code = static_cast<int32_t>(Acc & ((1u << Width) - 1));
    Acc >>= Width;
    AccBits -= Width;
    if (Code == Clear) {
      Width = MinCodeSize + 1;
      Next = Clear + 2;
      Prev = -1;
      continue;
    }
    if (Code == End) {
      Out.resize(Written);
      if (Written == 0) Error = "LZW end code before any pixel";
      return Written > 0;
    }
    uint8_t FirstByte = 0;
    if (Code < Next) {
      const size_t Pos = EmitDictString(*Dict, Code, Stack);
      Put(Stack.data() + Pos, Stack.size() - Pos);
      FirstByte = Dict->First[size_t(Code)];
    } else if (Code == Next && Prev >= 0) {
      // The string being defined: the previous one followed by its own first byte.
      const size_t Pos = EmitDictString(*Dict, Prev, Stack);
      FirstByte = Dict->First[size_t(Prev)];
      Put(Stack.data() + Pos, Stack.size() - Pos);
      Put(&FirstByte, 1);
    } else {
      Error = "LZW code " + std::to_string(Code) + " is not in the table (next free code " + std::to_string(Next) + ")";
      Out.resize(Written);
      return false;
    }
    if (Prev >= 0 && Next < 4096) {
      Dict->Prefix[size_t(Next)] = static_cast<int16_t>(Prev);
      Dict->Suffix[size_t(Next)] = FirstByte;
      Dict->First[size_t(Next)] = Dict->First[size_t(Prev)];
      Dict->Length[size_t(Next)] = static_cast<uint16_t>(Dict->Length[size_t(Prev)] + 1);
      ++Next;
      if (Next == (1 << Width) && Width < 12) ++Width;
    }
    Prev = Code;
  }
  Out.resize(Written);
  return true;
}

// Where each stored row lands: in order for a plain image; for an interlaced one rows 0, 8, 16, …,
// then 4, 12, …, then 2, 6, …, then 1, 3, 5, ….
TBriselGifRowMap DeinterlaceRowMap(int32_t Height, bool Interlaced) {
  TBriselGifRowMap Map;
  Map.reserve(size_t(Height));
  if (!Interlaced) {
    for (int32_t R = 0; R < Height; ++R) Map.push_back(R);
    return Map;
  }
  static constexpr int32_t Starts[4] = {0, 4, 2, 1}, Steps[4] = {8, 8, 4, 2};
  for (int Pass = 0; Pass < 4; ++Pass)
    for (int32_t R = Starts[Pass]; R < Height; R += Steps[Pass]) Map.push_back(R);
  return Map;
}

// Indices past those the data gave count as 0. The palette is turned into canvas pixels once,
// so each index costs one table load and one 4-byte store.
void CompositeFrame(TBriselGifContext& Ctx, const std::vector<uint8_t>& Indices, const TBriselPalette& Palette,
                    int32_t Left, int32_t Top, int32_t W, int32_t H, bool Interlaced) {
  if (Left >= Ctx.Width || Top >= Ctx.Height) return;
  std::array<uint32_t, 256> Colours;
  for (size_t I = 0; I < 256; ++I) {
    const uint8_t Bgra[4] = {Palette[I * 3 + 2], Palette[I * 3 + 1], Palette[I * 3], 255};
    std::memcpy(&Colours[I], Bgra, 4);
  }
  const TBriselGifRowMap Map = DeinterlaceRowMap(H, Interlaced);
  const size_t Columns = size_t(std::min<int32_t>(W, Ctx.Width - Left));
  const int32_t Transparent = Ctx.TransparentIndex;
  const uint8_t Zero = 0;
  for (int32_t R = 0; R < H; ++R) {
    const int64_t Y = int64_t(Top) + Map[size_t(R)];
    if (Y >= Ctx.Height) continue;
    uint8_t* Row = Ctx.Canvas.data() + (size_t(Y) * size_t(Ctx.Width) + size_t(Left)) * 4;
    const size_t RowStart = size_t(R) * size_t(W);
    // The indices the data gave for this row; the rest of the row reads index 0.
    const size_t Given = RowStart < Indices.size() ? std::min(Columns, Indices.size() - RowStart) : 0;
    const uint8_t* Source = Given > 0 ? Indices.data() + RowStart : nullptr;
    for (size_t C = 0; C < Columns; ++C) {
      const uint8_t Index = C < Given ? Source[C] : Zero;
      if (Index == Transparent) continue;
      std::memcpy(Row + C * 4, &Colours[Index], 4);
    }
  }
}

void ApplyDisposal(TBriselGifContext& Ctx, int32_t Disposal, int32_t Left, int32_t Top, int32_t W, int32_t H) {
  if (Disposal == 2)
    BriselClearCanvasRect(Ctx.Canvas, Ctx.Width, Ctx.Height, Left, Top, W, H);
  else if (Disposal == 3)
    BriselRestoreCanvas(Ctx.Canvas, Ctx.Snapshot);
}

// One image block to one frame. False ends decoding, with Ctx.Error naming why.
bool ParseImageDescriptor(TBriselGifContext& Ctx, TBriselRawAnimFrameArray& Frames) {
  TStream& S = *Ctx.Stream;
  const std::string Image = "image " + std::to_string(++Ctx.ImageNumber);
  uint16_t Left = 0, Top = 0, W = 0, H = 0;
  uint8_t Packed = 0;
  if (!ReadWord(S, Left) || !ReadWord(S, Top) || !ReadWord(S, W) || !ReadWord(S, H) || !ReadByte(S, Packed)) {
    Ctx.Error = Image + ": descriptor cut short";
    return false;
  }
  const bool HasLocal = Packed & 0x80, Interlaced = Packed & 0x40;
  const int32_t LocalEntries = 1 << ((Packed & 7) + 1);
  uint8_t CodeSize = 0;
  if (W == 0 || H == 0) {
    if (HasLocal) S.Seek(int64_t(LocalEntries) * 3, TSeekOrigin::soCurrent);
    if (!ReadByte(S, CodeSize)) {
      Ctx.Error = Image + ": data cut short";
      return false;
    }
    SkipSubBlocks(S);
    ResetPendingGce(Ctx);
    return true;
  }
  if (int64_t(W) * H > MaxImagePixels) {
    Ctx.Error = Image + " of " + std::to_string(W) + " x " + std::to_string(H) + " pixels exceeds the limit";
    return false;
  }
  TBriselPalette Palette{};
  if (HasLocal) {
    if (!ReadPalette(S, Palette, LocalEntries)) {
      Ctx.Error = Image + ": local palette cut short";
      return false;
    }
  } else if (Ctx.HasGlobalPalette) {
    Palette = Ctx.GlobalPalette;
  } else {
    Ctx.Error = Image + " has no palette";
    return false;
  }
  if (!ReadByte(S, CodeSize)) {
    Ctx.Error = Image + ": data cut short";
    return false;
  }
  std::vector<uint8_t>& Data = Ctx.Data;
  std::vector<uint8_t>& Indices = Ctx.Indices;
  ReadSubBlocks(S, Data);
  std::string LzwError;
  if (!DecodeLzw(Data, CodeSize, Indices, size_t(W) * H, LzwError)) {
    Ctx.Error = Image + ": " + LzwError;
    return false;
  }
  // Without a graphic control extension these are still at their reset values: no delay, no
  // disposal, no transparent index.
  const int32_t Disposal = Ctx.Disposal;
  if (Disposal == 3) BriselSnapshotCanvas(Ctx.Canvas, Ctx.Snapshot);
  CompositeFrame(Ctx, Indices, Palette, Left, Top, W, H, Interlaced);
  // Every canvas pixel is a palette colour (opaque) or transparent black, never anything between.
  if (!BriselEmitFrame(Ctx.Canvas, Ctx.DelayMs, Frames, TBriselCanvasAlpha::caOpaqueOrClear)) {
    Ctx.Error = Image + ": the animation's frame limits are reached";
    return false;
  }
  ApplyDisposal(Ctx, Disposal, Left, Top, W, H);
  ResetPendingGce(Ctx);
  return true;
}

}  // namespace

bool BriselIsGifStream(TStream& Stream) {
  char Head[6];
  return BriselPeekStream(Stream, Head, 6) == 6 &&
         (std::memcmp(Head, "GIF87a", 6) == 0 || std::memcmp(Head, "GIF89a", 6) == 0);
}

bool BriselDecodeGif(TStream& Stream, TBriselRawAnimation& Animation, std::string& Error) {
  Animation = TBriselRawAnimation{};
  Error.clear();
  const int64_t Start = Stream.Position();
  char Head[6];
  if (Stream.Read(Head, 6) != 6) {
    Error = "invalid GIF: file shorter than its signature";
    return false;
  }
  if (std::memcmp(Head, "GIF87a", 6) != 0 && std::memcmp(Head, "GIF89a", 6) != 0) {
    Stream.SetPosition(Start);
    Error = "invalid GIF: signature is not GIF87a or GIF89a";
    return false;
  }
  auto Ctx = std::make_unique<TBriselGifContext>();
  Ctx->Stream = &Stream;
  uint16_t W = 0, H = 0;
  uint8_t Packed = 0, Background = 0, Aspect = 0;
  if (!ReadWord(Stream, W) || !ReadWord(Stream, H) || !ReadByte(Stream, Packed) || !ReadByte(Stream, Background) ||
      !ReadByte(Stream, Aspect)) {
    Error = "invalid GIF: logical screen descriptor cut short";
    return false;
  }
  Ctx->Width = W;
  Ctx->Height = H;
  if (Packed & 0x80) {
    Ctx->HasGlobalPalette = true;
    if (!ReadPalette(Stream, Ctx->GlobalPalette, 1 << ((Packed & 7) + 1))) {
      Error = "invalid GIF: global palette cut short";
      return false;
    }
  }
  if (!BriselAllocCanvas(Ctx->Canvas, Ctx->Width, Ctx->Height)) {
    Error = "invalid GIF: screen of " + std::to_string(W) + " x " + std::to_string(H) +
            " pixels is empty or exceeds the limit";
    return false;
  }
  uint8_t Block = 0;
  bool Ended = false;  // by the trailer, another unknown block or a defect, not by the end of the stream
  while (!Ended && ReadByte(Stream, Block)) {
    if (Block == 0x21)
      ParseExtension(*Ctx);
    else if (Block == 0x2C)
      Ended = !ParseImageDescriptor(*Ctx, Animation.Frames);
    else
      Ended = Block != 0;
  }
  if (!Ended) Ctx->Error = "file ends before its trailer";
  if (!Ctx->Error.empty()) Error = "invalid GIF: " + Ctx->Error;
  if (Animation.Frames.empty()) {
    if (Error.empty()) Error = "invalid GIF: no image";
    return false;
  }
  Animation.Width = Ctx->Width;
  Animation.Height = Ctx->Height;
  Animation.LoopCount = Ctx->LoopCount;
  return true;
}
