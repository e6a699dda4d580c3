/*
 * Turns the chunks of an animated PNG into full-canvas BGRA frames in one pass over the stream.
 * BriselDecodeApng loops over the chunks: header, palette and transparency go into a shared
 * context, an fcTL opens a pending frame, and compressed bytes gather in one buffer until the next
 * fcTL or IEND closes that frame. FlushFrame then inflates, unfilters and converts the bytes,
 * composites them on the canvas, emits the result and applies the disposal that prepares the
 * canvas for the next frame. IHDR has to precede the first flush, and PLTE has to precede tRNS,
 * because later steps read what earlier ones left in the context.
 */
#include "brisel/source/common/Brisel.ApngDecode.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "base/Base.Streams.h"

namespace {

constexpr uint8_t PngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

// State of one decode, filled by the chunk parsers and read by the frame steps. ParseIhdr admits
// only valid pairs of colour type and bit depth, and the pixel code relies on that.
struct TBriselApngContext {
  int32_t Width = 0;
  int32_t Height = 0;
  uint8_t BitDepth = 0;
  uint8_t ColourType = 0;
  uint8_t Interlace = 0;
  bool HasPalette = false;
  std::array<std::array<uint8_t, 4>, 256> Palette{};  // R, G, B, A
  // Entries really given by PLTE. It stays 0 until then, and pixel indexes at or above it decode
  // as transparent black.
  int32_t PaletteCount = 0;
  bool HasTrnsGray = false;
  // The transparent grey in the file's own sample range, not scaled to 8 bits, so it must be
  // compared with raw samples.
  uint16_t TrnsGray = 0;
  bool HasTrnsRgb = false;
  uint16_t TrnsRed = 0, TrnsGreen = 0, TrnsBlue = 0;
  // Set when the frame limits refused a frame: decoding ends at the next frame boundary.
  bool Stopped = false;
  // Carries over from frame to frame, since a frame may cover only part of it. It is empty until
  // an IHDR has been accepted, which is how a repeated IHDR is noticed.
  std::vector<uint8_t> Canvas;
  // The canvas as it was before a frame with disposal 2 was drawn; meaningful only between that
  // frame's compositing and its disposal.
  std::vector<uint8_t> Snapshot;
};

struct TBriselApngFrameCtl {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t XOffset = 0;
  int32_t YOffset = 0;
  int32_t DelayMs = 0;
  uint8_t DisposeOp = 0;
  uint8_t BlendOp = 0;
};

bool ReadU32Be(TStream& S, uint32_t& V) {
  uint8_t B[4];
  if (S.Read(B, 4) != 4) return false;
  // The casts come before the shifts because a byte promotes to signed int, and 128 or more
  // shifted by 24 would not fit it.
  V = uint32_t(B[0]) << 24 | uint32_t(B[1]) << 16 | uint32_t(B[2]) << 8 | B[3];
  return true;
}

// Neither buffer reader checks bounds: callers test the chunk size first.
uint16_t ReadU16Be(std::span<const uint8_t> Buf, size_t At) { return static_cast<uint16_t>(Buf[At] << 8 | Buf[At + 1]); }

uint32_t ReadU32BeFromBuf(std::span<const uint8_t> Buf, size_t At) {
  return uint32_t(Buf[At]) << 24 | uint32_t(Buf[At + 1]) << 16 | uint32_t(Buf[At + 2]) << 8 | Buf[At + 3];
}

// The four type bytes have no terminating zero, so they are compared by length and not as a
// string.
bool MatchesType(const char (&Type)[4], const char* Name) { return std::memcmp(Type, Name, 4) == 0; }

bool ReadSignature(TStream& S) {
  uint8_t B[8];
  return S.Read(B, 8) == 8 && std::memcmp(B, PngSignature, 8) == 0;
}

bool ParseIhdr(TBriselApngContext& Ctx, std::span<const uint8_t> D, std::string& Error) {
  if (D.size() < 13) {
    Error = "IHDR of " + std::to_string(D.size()) + " bytes is too short";
    return false;
  }
  // PNG sizes are unsigned, so one above 2147483647 turns negative here and is refused below. The
  // message reads the bytes again as unsigned to show the number the file holds.
  Ctx.Width = static_cast<int32_t>(ReadU32BeFromBuf(D, 0));
  Ctx.Height = static_cast<int32_t>(ReadU32BeFromBuf(D, 4));
  Ctx.BitDepth = D[8];
  Ctx.ColourType = D[9];
  Ctx.Interlace = D[12];
  if (Ctx.Width <= 0 || Ctx.Height <= 0) {
    Error = "image size " + std::to_string(ReadU32BeFromBuf(D, 0)) + " x " + std::to_string(ReadU32BeFromBuf(D, 4)) +
            " is not positive";
    return false;
  }
  if (Ctx.Interlace != 0) {
    Error = "interlaced images are not supported";
    return false;
  }
  const uint8_t Depth = Ctx.BitDepth;
  bool Valid = false;
  switch (Ctx.ColourType) {
    case 0: Valid = Depth == 1 || Depth == 2 || Depth == 4 || Depth == 8 || Depth == 16; break;
    case 2: case 4: case 6: Valid = Depth == 8 || Depth == 16; break;
    case 3: Valid = Depth == 1 || Depth == 2 || Depth == 4 || Depth == 8; break;
    default: break;
  }
  if (!Valid) {
    Error = "colour type " + std::to_string(Ctx.ColourType) + " with bit depth " + std::to_string(Depth) +
            " is not valid";
    return false;
  }
  return true;
}

void ParsePlte(TBriselApngContext& Ctx, std::span<const uint8_t> D) {
  const size_t Entries = std::min<size_t>(D.size() / 3, 256);
  // Alpha starts opaque; a later tRNS lowers it for as many entries as it lists.
  for (size_t I = 0; I < Entries; ++I) Ctx.Palette[I] = {D[I * 3], D[I * 3 + 1], D[I * 3 + 2], 255};
  Ctx.HasPalette = true;
  Ctx.PaletteCount = static_cast<int32_t>(Entries);
}

void ParseTrns(TBriselApngContext& Ctx, std::span<const uint8_t> D) {
  if (Ctx.ColourType == 0 && D.size() >= 2) {
    Ctx.HasTrnsGray = true;
    Ctx.TrnsGray = ReadU16Be(D, 0);
  } else if (Ctx.ColourType == 2 && D.size() >= 6) {
    Ctx.HasTrnsRgb = true;
    Ctx.TrnsRed = ReadU16Be(D, 0);
    Ctx.TrnsGreen = ReadU16Be(D, 2);
    Ctx.TrnsBlue = ReadU16Be(D, 4);
  } else if (Ctx.ColourType == 3) {
    // A tRNS may be shorter than the palette, and the remaining entries stay opaque. With 16
    // colours and 3 tRNS bytes, only entries 0 to 2 change. Before PLTE the count is 0 and nothing
    // is stored.
    const size_t Count = std::min<size_t>(size_t(Ctx.PaletteCount), D.size());
    for (size_t I = 0; I < Count; ++I) Ctx.Palette[I][3] = D[I];
  }
}

bool ParseFctl(std::span<const uint8_t> D, TBriselApngFrameCtl& Ctl, std::string& Error) {
  if (D.size() < 26) {
    Error = "fcTL of " + std::to_string(D.size()) + " bytes is too short";
    return false;
  }
  // Bytes 0 to 3 hold the sequence number, which is skipped. Offsets above 2147483647 turn
  // negative here and are refused later by FlushFrame, which knows the canvas size.
  Ctl.Width = static_cast<int32_t>(ReadU32BeFromBuf(D, 4));
  Ctl.Height = static_cast<int32_t>(ReadU32BeFromBuf(D, 8));
  Ctl.XOffset = static_cast<int32_t>(ReadU32BeFromBuf(D, 12));
  Ctl.YOffset = static_cast<int32_t>(ReadU32BeFromBuf(D, 16));
  const uint32_t Num = ReadU16Be(D, 20);
  // The delay is a fraction of a second, and a zero denominator means hundredths: 5/0 gives 5 *
  // 1000 / 100 = 50 ms. The largest product, 65535 * 1000, fits 32 bits.
  const uint32_t Den = ReadU16Be(D, 22) == 0 ? 100 : ReadU16Be(D, 22);
  Ctl.DelayMs = static_cast<int32_t>(Num * 1000 / Den);
  Ctl.DisposeOp = D[24];
  Ctl.BlendOp = D[25];
  if (Ctl.Width <= 0 || Ctl.Height <= 0) {
    Error = "fcTL frame size " + std::to_string(ReadU32BeFromBuf(D, 4)) + " x " +
            std::to_string(ReadU32BeFromBuf(D, 8)) + " is not positive";
    return false;
  }
  return true;
}

// Picks whichever of left, up and upper-left is nearest to A + B - C. Ties must go to A, then B,
// then C as the PNG standard orders them, or the decoded bytes drift from the encoder's. For 10,
// 20, 15 the estimate is 15 and C wins.
uint8_t PaethPredictor(uint8_t A, uint8_t B, uint8_t C) {
  const int P = int(A) + B - C, PA = std::abs(P - A), PB = std::abs(P - B), PC = std::abs(P - C);
  if (PA <= PB && PA <= PC) return A;
  return PB <= PC ? B : C;
}

// Undoes the per-row filters in place and packs the rows together without their filter bytes.
bool UnfilterScanlines(std::vector<uint8_t>& Data, size_t RowBytes, size_t Rows, size_t Unit, std::string& Error) {
  if (Data.size() != (RowBytes + 1) * Rows) {
    Error = "frame data of " + std::to_string(Data.size()) + " bytes, expected " + std::to_string((RowBytes + 1) * Rows);
    return false;
  }
  const uint8_t* Prior = nullptr;
  for (size_t R = 0; R < Rows; ++R) {
    // Read before the move below, which can overwrite the filter byte.
    const uint8_t Filter = Data[R * (RowBytes + 1)];
    // Rows move down by one byte per row already done, so the row lands at R × RowBytes.
    uint8_t* Row = Data.data() + R * RowBytes;
    // The source is R + 1 bytes further on: one filter byte for each earlier row and this row's
    // own. The ranges can overlap, hence memmove.
    std::memmove(Row, Row + R + 1, RowBytes);
    switch (Filter) {
      case 0: break;
      case 1:
        // Left to right, so Row[I - Unit] is already restored. The first Unit bytes have no left
        // neighbour and stay as they are.
        for (size_t I = Unit; I < RowBytes; ++I) Row[I] = static_cast<uint8_t>(Row[I] + Row[I - Unit]);
        break;
      case 2:
        // The row above the first one counts as zeros, so there is nothing to add.
        if (Prior)
          for (size_t I = 0; I < RowBytes; ++I) Row[I] = static_cast<uint8_t>(Row[I] + Prior[I]);
        break;
      case 3:
        for (size_t I = 0; I < RowBytes; ++I) {
          // Held as int so that the sum keeps its ninth bit: 200 and 100 average to 150.
          const int Left = I >= Unit ? Row[I - Unit] : 0, Up = Prior ? Prior[I] : 0;
          Row[I] = static_cast<uint8_t>(Row[I] + (Left + Up) / 2);
        }
        break;
      case 4:
        for (size_t I = 0; I < RowBytes; ++I) {
          const uint8_t Left = I >= Unit ? Row[I - Unit] : 0, Up = Prior ? Prior[I] : 0;
          const uint8_t UpLeft = Prior && I >= Unit ? Prior[I - Unit] : 0;
          Row[I] = static_cast<uint8_t>(Row[I] + PaethPredictor(Left, Up, UpLeft));
        }
        break;
      default:
        Error = "row " + std::to_string(R) + " has filter type " + std::to_string(Filter);
        return false;
    }
    Prior = Row;
  }
  Data.resize(RowBytes * Rows);
  return true;
}

// One byte a sample from rows packed at Depth bits, most significant bits first.
std::vector<uint8_t> UnpackSubByteScanlines(const std::vector<uint8_t>& Packed, size_t RowBytes, int32_t W,
                                            int32_t H, int Depth) {
  std::vector<uint8_t> Out(size_t(W) * size_t(H));
  // Depth is 1, 2 or 4 here, so samples never straddle a byte.
  const int PerByte = 8 / Depth, Mask = (1 << Depth) - 1;
  for (size_t R = 0; R < size_t(H); ++R) {
    const uint8_t* Row = Packed.data() + R * RowBytes;
    uint8_t* Dst = Out.data() + R * size_t(W);
    for (size_t C = 0; C < size_t(W); ++C) {
      // At depth 2 the second sample (C = 1) gets shift 8 - 2 * 2 = 4, which is bits 5 and 4.
      // Padding bits at a row's end are never read, since each row starts at its own byte.
      const int Shift = 8 - Depth * (int(C % PerByte) + 1);
      Dst[C] = static_cast<uint8_t>((Row[C / PerByte] >> Shift) & Mask);
    }
  }
  return Out;
}

// Writes straight BGRA from a plane of W × H samples, one byte a sample below 8 bits.
bool DecodedPlaneToBGRA(const TBriselApngContext& Ctx, const std::vector<uint8_t>& Plane, int32_t W, int32_t H,
                        int Channels, std::vector<uint8_t>& Out, std::string& Error) {
  const size_t Pixels = size_t(W) * size_t(H);
  const bool Wide = Ctx.BitDepth == 16;
  const size_t SampleBytes = size_t(Channels) * (Wide ? 2 : 1);
  if (Plane.size() != Pixels * SampleBytes) {
    Error = "decoded frame holds " + std::to_string(Plane.size()) + " bytes, expected " +
            std::to_string(Pixels * SampleBytes);
    return false;
  }
  if (Ctx.ColourType == 3 && !Ctx.HasPalette) {
    Error = "palette image without PLTE";
    return false;
  }
  Out.resize(Pixels * 4);
  const uint8_t* S = Plane.data();
  uint8_t* D = Out.data();
  auto Sample16 = [](const uint8_t* P) { return uint16_t(P[0] << 8 | P[1]); };
  for (size_t I = 0; I < Pixels; ++I, S += SampleBytes, D += 4) {
    switch (Ctx.ColourType) {
      case 0: {
        uint32_t Raw = Wide ? Sample16(S) : S[0];
        // Sixteen-bit samples keep their high byte. Shallower ones are stretched to the full
        // range: at depth 2 the value 2 becomes 2 * 255 / 3 = 170.
        const uint8_t V = Wide ? S[0] : Ctx.BitDepth < 8 ? static_cast<uint8_t>(Raw * 255 / ((1u << Ctx.BitDepth) - 1))
                                                         : S[0];
        D[0] = D[1] = D[2] = V;
        // Compares the raw sample, with both bytes at 16 bits, because different samples can end
        // up as the same 8-bit grey.
        D[3] = Ctx.HasTrnsGray && Raw == Ctx.TrnsGray ? 0 : 255;
        break;
      }
      case 2: {
        const size_t Step = Wide ? 2 : 1;
        D[2] = S[0];
        D[1] = S[Step];
        D[0] = S[2 * Step];
        const bool Clear = Wide ? Sample16(S) == Ctx.TrnsRed && Sample16(S + 2) == Ctx.TrnsGreen &&
                                      Sample16(S + 4) == Ctx.TrnsBlue
                                : S[0] == Ctx.TrnsRed && S[1] == Ctx.TrnsGreen && S[2] == Ctx.TrnsBlue;
        D[3] = Ctx.HasTrnsRgb && Clear ? 0 : 255;
        break;
      }
      case 3: {
        if (S[0] < Ctx.PaletteCount) {
          const auto& E = Ctx.Palette[S[0]];
          D[0] = E[2], D[1] = E[1], D[2] = E[0], D[3] = E[3];
        } else {
          // An index beyond the palette becomes a transparent pixel and does not fail the frame.
          std::memset(D, 0, 4);
        }
        break;
      }
      case 4: {
        const size_t Step = Wide ? 2 : 1;
        D[0] = D[1] = D[2] = S[0];
        D[3] = S[Step];
        break;
      }
      default: {  // 6
        const size_t Step = Wide ? 2 : 1;
        D[2] = S[0];
        D[1] = S[Step];
        D[0] = S[2 * Step];
        D[3] = S[3 * Step];
        break;
      }
    }
  }
  return true;
}

// Inflates, unfilters and converts one frame's data into W × H straight BGRA pixels.
bool DecodeFrameToBGRA(const TBriselApngContext& Ctx, const std::vector<uint8_t>& Compressed, int32_t W, int32_t H,
                       std::vector<uint8_t>& Out, std::string& Error) {
  int Channels = 0;
  switch (Ctx.ColourType) {
    case 0: case 3: Channels = 1; break;
    case 2: Channels = 3; break;
    case 4: Channels = 2; break;
    case 6: Channels = 4; break;
    default: Error = "colour type " + std::to_string(Ctx.ColourType) + " is not valid"; return false;
  }
  const int Depth = Ctx.BitDepth;
  // The distance in bytes to the left neighbour that the filters use: 6 for 16-bit RGB, and 1 when
  // a pixel is smaller than a byte.
  const size_t Unit = std::max(1, (Depth * Channels + 7) / 8);
  // Rows are padded to whole bytes: 5 pixels of 2 bits take (10 + 7) / 8 = 2 bytes. Each row then
  // has one filter byte in front.
  const size_t RowBytes = (size_t(W) * size_t(Channels) * size_t(Depth) + 7) / 8;
  const int64_t Expected = int64_t((RowBytes + 1) * size_t(H));
  std::vector<uint8_t> Data;
  if (!BriselInflateZlib(Compressed, Data, Expected)) {
    Error = "frame data do not inflate to " + std::to_string(Expected) + " bytes";
    return false;
  }
  if (!UnfilterScanlines(Data, RowBytes, size_t(H), Unit, Error)) return false;
  if (Depth < 8) Data = UnpackSubByteScanlines(Data, RowBytes, W, H, Depth);
  return DecodedPlaneToBGRA(Ctx, Data, W, H, Channels, Out, Error);
}

void CompositeFrame(TBriselApngContext& Ctx, const std::vector<uint8_t>& Pixels, const TBriselApngFrameCtl& Ctl) {
  // Only blend operation 1 asks for blending over the canvas; other values are treated like 0.
  BriselBlendFrameBGRA(Ctx.Canvas, Ctx.Width, Pixels, Ctl.XOffset, Ctl.YOffset, Ctl.Width, Ctl.Height,
                       Ctl.BlendOp == 1);
}

// Runs after the frame has been emitted, so it affects only what the next frame is drawn on.
// Values other than 1 and 2 leave the canvas as it is.
void ApplyDispose(TBriselApngContext& Ctx, const TBriselApngFrameCtl& Ctl, uint8_t Disposal) {
  if (Disposal == 1)
    BriselClearCanvasRect(Ctx.Canvas, Ctx.Width, Ctx.Height, Ctl.XOffset, Ctl.YOffset, Ctl.Width, Ctl.Height);
  else if (Disposal == 2)
    BriselRestoreCanvas(Ctx.Canvas, Ctx.Snapshot);
}

// Decodes, composites, emits and disposes of one collected frame.
bool FlushFrame(TBriselApngContext& Ctx, const std::vector<uint8_t>& Data, const TBriselApngFrameCtl& Ctl,
                bool FirstFrame, TBriselRawAnimFrameArray& Frames, std::string& Error) {
  // Subtracts instead of adding offset and size, which could overflow: on a canvas 100 wide, a
  // frame of 40 fits at offset 60 but not at 61. Without an IHDR the canvas size is 0 and every
  // frame is refused here.
  if (Ctl.XOffset < 0 || Ctl.YOffset < 0 || Ctl.Width > Ctx.Width || Ctx.Width - Ctl.Width < Ctl.XOffset ||
      Ctl.Height > Ctx.Height || Ctx.Height - Ctl.Height < Ctl.YOffset) {
    Error = "frame of " + std::to_string(Ctl.Width) + " x " + std::to_string(Ctl.Height) + " at (" +
            std::to_string(Ctl.XOffset) + ", " + std::to_string(Ctl.YOffset) + ") does not fit the " +
            std::to_string(Ctx.Width) + " x " + std::to_string(Ctx.Height) + " image";
    return false;
  }
  if (Data.empty()) {
    Error = "frame has no image data";
    return false;
  }
  std::vector<uint8_t> Pixels;
  if (!DecodeFrameToBGRA(Ctx, Data, Ctl.Width, Ctl.Height, Pixels, Error)) return false;
  // The first frame has no earlier canvas to go back to, so "restore previous" becomes "clear the
  // rectangle".
  const uint8_t Disposal = FirstFrame && Ctl.DisposeOp == 2 ? 1 : Ctl.DisposeOp;
  // Has to happen before compositing, or the frame itself would be in the snapshot.
  if (Disposal == 2) BriselSnapshotCanvas(Ctx.Canvas, Ctx.Snapshot);
  CompositeFrame(Ctx, Pixels, Ctl);
  if (!BriselEmitFrame(Ctx.Canvas, Ctl.DelayMs, Frames)) {
    // Not a failure: the caller sees Stopped and keeps the frames already emitted.
    Ctx.Stopped = true;
    return true;
  }
  ApplyDispose(Ctx, Ctl, Disposal);
  return true;
}

}  // namespace

bool BriselIsApngStream(TStream& Stream) {
  const int64_t Start = Stream.Position();
  bool Found = false;
  try {
    if (ReadSignature(Stream)) {
      for (int Chunk = 0; Chunk < 32; ++Chunk) {
        uint32_t Length = 0;
        char Type[4];
        if (!ReadU32Be(Stream, Length) || Stream.Read(Type, 4) != 4) break;
        if (MatchesType(Type, "acTL")) {
          Found = true;
          break;
        }
        if (MatchesType(Type, "IDAT") || MatchesType(Type, "IEND")) break;
        // Steps over the chunk's data and its 4-byte CRC to the next chunk header.
        Stream.Seek(int64_t(Length) + 4, TSeekOrigin::soCurrent);
      }
    }
  } catch (...) {
    Stream.SetPosition(Start);
    throw;
  }
  Stream.SetPosition(Start);
  return Found;
}

bool BriselDecodeApng(TStream& Stream, TBriselRawAnimation& Animation, std::string& Error) {
  Animation = TBriselRawAnimation{};
  Error.clear();
  const int64_t Start = Stream.Position();
  if (!ReadSignature(Stream)) {
    Stream.SetPosition(Start);
    Error = "invalid PNG: signature missing";
    return false;
  }
  auto Ctx = std::make_unique<TBriselApngContext>();
  TBriselApngFrameCtl Pending;
  bool HasPending = false, FirstFrame = true, IdatSeen = false, DefaultInAnimation = false, ActlSeen = false;
  bool Failed = false, SawIend = false;
  uint32_t DeclaredFrames = 0, PlayCount = 0;
  std::vector<uint8_t> FrameData, Chunk;
  std::string Stop;  // why the loop ended early while keeping frames
  const int64_t StreamSize = Stream.Size();
  while (!Failed) {
    uint32_t Length = 0;
    char Type[4];
    if (!ReadU32Be(Stream, Length) || Stream.Read(Type, 4) != 4) {
      // A frame still pending here is dropped, because its data may be incomplete.
      Stop = "file ends without IEND";
      break;
    }
    const std::string TypeName(Type, 4);
    // Checked before the resize, so that a damaged length cannot ask for up to 4 GB.
    if (int64_t(Length) > StreamSize - Stream.Position()) {
      Stop = TypeName + " chunk of " + std::to_string(Length) + " bytes runs past the end of the file";
      break;
    }
    Chunk.resize(Length);
    if (Stream.Read(Chunk.data(), Length) != int64_t(Length)) {
      Stop = TypeName + " chunk cut short";
      break;
    }
    if (MatchesType(Type, "IHDR")) {
      // Frames already made have the first header's size: a second one cannot change it.
      if (!Ctx->Canvas.empty()) {
        Error = "IHDR repeated";
        Failed = true;
      } else if (!ParseIhdr(*Ctx, Chunk, Error)) {
        Failed = true;
      } else if (!BriselAllocCanvas(Ctx->Canvas, Ctx->Width, Ctx->Height)) {
        Error = "image of " + std::to_string(Ctx->Width) + " x " + std::to_string(Ctx->Height) +
                " pixels exceeds the limit";
        Failed = true;
      }
    } else if (MatchesType(Type, "PLTE")) {
      ParsePlte(*Ctx, Chunk);
    } else if (MatchesType(Type, "tRNS")) {
      ParseTrns(*Ctx, Chunk);
    } else if (MatchesType(Type, "acTL")) {
      if (Chunk.size() < 8) {
        Error = "acTL of " + std::to_string(Chunk.size()) + " bytes is too short";
        Failed = true;
      } else {
        DeclaredFrames = ReadU32BeFromBuf(Chunk, 0);
        PlayCount = ReadU32BeFromBuf(Chunk, 4);
        ActlSeen = true;
      }
    } else if (MatchesType(Type, "fcTL")) {
      // Nothing marks the end of a frame's data, so the next fcTL is what completes it.
      if (HasPending) {
        if (!FlushFrame(*Ctx, FrameData, Pending, FirstFrame, Animation.Frames, Error)) {
          Failed = true;
          break;
        }
        if (Ctx->Stopped) {
          Stop = "the animation's frame limits are reached";
          break;
        }
        FirstFrame = false;
        HasPending = false;
        FrameData.clear();
      }
      if (!ParseFctl(Chunk, Pending, Error)) {
        Failed = true;
      } else {
        HasPending = true;
        // An fcTL ahead of the first IDAT makes the default image the first frame; otherwise IDAT
        // data are left out of the animation.
        if (!IdatSeen) DefaultInAnimation = true;
      }
    } else if (MatchesType(Type, "IDAT")) {
      IdatSeen = true;
      if (HasPending && DefaultInAnimation) FrameData.insert(FrameData.end(), Chunk.begin(), Chunk.end());
    } else if (MatchesType(Type, "fdAT")) {
      // The first 4 bytes are the sequence number and not part of the zlib stream.
      if (HasPending && Chunk.size() > 4) FrameData.insert(FrameData.end(), Chunk.begin() + 4, Chunk.end());
    } else if (MatchesType(Type, "IEND")) {
      if (HasPending) {
        if (!FlushFrame(*Ctx, FrameData, Pending, FirstFrame, Animation.Frames, Error)) {
          Failed = true;
          break;
        }
        if (Ctx->Stopped) Stop = "the animation's frame limits are reached";
        HasPending = false;
      }
      SawIend = true;
      break;
    }
    Stream.Seek(4, TSeekOrigin::soCurrent);  // the CRC, not checked
  }
  // A defect discards even the frames already decoded, while an early stop leaves Failed false and
  // keeps them.
  if (Failed) {
    Animation.Frames.clear();
    Error = "invalid PNG: " + Error;
    return false;
  }
  if (!ActlSeen || Animation.Frames.empty()) {
    Animation.Frames.clear();
    Error = !ActlSeen ? "invalid APNG: no acTL chunk" : "invalid APNG: no complete frame" + (Stop.empty() ? "" : " (" + Stop + ")");
    return false;
  }
  // Surplus frames are cut: with 3 declared and 5 decoded, 3 remain. A declared count of 0 or
  // above the decoded one changes nothing.
  if (DeclaredFrames > 0 && DeclaredFrames < Animation.Frames.size()) Animation.Frames.resize(DeclaredFrames);
  // Still a success; the text only tells why frames may be missing. Stopped is tested too because
  // the limit can be hit by the last frame, flushed at IEND.
  if (!SawIend || Ctx->Stopped) Error = "invalid APNG: " + Stop;
  Animation.Width = Ctx->Width;
  Animation.Height = Ctx->Height;
  Animation.LoopCount = static_cast<int32_t>(PlayCount);
  return true;
}
