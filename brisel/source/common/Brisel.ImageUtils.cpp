/*
 * Decodes still images and zlib data under size limits, and provides the canvas steps from which
 * animation decoders build full frames. A decoder allocates a canvas, takes a snapshot before
 * drawing if the image must be undone later, draws, emits the frame, then clears or restores the
 * area for the next image. The canvas keeps straight BGRA throughout; only the emitted copy is
 * premultiplied, so later drawing still starts from unscaled colours.
 */
#include "brisel/source/common/Brisel.ImageUtils.h"

#include <zlib.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <string>

#include "base/Base.Streams.h"
#include "brisel/source/common/Brisel.WebP.Decoder.h"
#include "platform/images/Images.Still.h"

namespace {

constexpr int64_t MaxInflatedSize = 268435456;

// Got is tested first because the comparisons read all 12 bytes of Head.
bool IsWebP(const uint8_t* Head, int64_t Got) {
  return Got == 12 && std::memcmp(Head, "RIFF", 4) == 0 && std::memcmp(Head + 8, "WEBP", 4) == 0;
}

// Straight to premultiplied BGRA, colour channels rounded: (C × A + 127) / 255, and a pixel with
// alpha 0 all zero. Source and destination may be the same buffer.
void PremultiplyBGRA(const uint8_t* Src, uint8_t* Dst, size_t Bytes) {
  for (size_t I = 0; I < Bytes; I += 4) {
    // Alpha is read before the pixel is written, which is what lets Src and Dst coincide. For
    // colour 200 and alpha 128 the result is (25600 + 127) / 255 = 100.
    const uint32_t A = Src[I + 3];
    if (A == 255) {
      if (Dst != Src) std::memcpy(Dst + I, Src + I, 4);
      continue;
    }
    for (size_t C = 0; C < 3; ++C) Dst[I + C] = static_cast<uint8_t>((Src[I + C] * A + 127) / 255);
    Dst[I + 3] = static_cast<uint8_t>(A);
  }
}

#ifndef NDEBUG
// Used only inside an assert, hence compiled only where asserts are.
bool IsOpaqueOrClear(const std::vector<uint8_t>& Canvas) {
  for (size_t I = 0; I + 3 < Canvas.size(); I += 4)
    if (Canvas[I + 3] != 255 && (Canvas[I] | Canvas[I + 1] | Canvas[I + 2] | Canvas[I + 3]) != 0) return false;
  return true;
}
#endif

}  // namespace

bool BriselWebPDecode(const uint8_t* Data, size_t Length, int32_t& Width, int32_t& Height,
                      std::vector<uint8_t>& Pixels) {
  std::string Error;
  if (!Data || Length == 0 || !WebPDecodeBGRA(Data, Length, Width, Height, Pixels, Error)) {
    Width = Height = 0;
    Pixels.clear();
    return false;
  }
  PremultiplyBGRA(Pixels.data(), Pixels.data(), Pixels.size());
  return true;
}

bool BriselDecodeRasterStream(TStream& Stream, std::vector<uint8_t>& Pixels, int32_t& Width, int32_t& Height,
                              int32_t& Stride) {
  Pixels.clear();
  Width = Height = Stride = 0;
  // Checked before the buffer below is sized from it.
  const int64_t Size = Stream.Size();
  if (Size <= 0 || static_cast<uint64_t>(Size) > MaxStillImageFileSize) return false;
  std::vector<uint8_t> Data;
  const uint8_t* Bytes = nullptr;
  // A memory stream is decoded from its own storage without a copy. Either way the whole stream is
  // taken from its start, whatever its current position.
  if (auto* Memory = dynamic_cast<TCustomMemoryStream*>(&Stream)) {
    Bytes = Memory->Memory();
  } else {
    Data.resize(static_cast<size_t>(Size));
    Stream.SetPosition(0);
    Stream.ReadBuffer(Data.data(), Size);
    Bytes = Data.data();
  }
  const std::span<const uint8_t> All(Bytes, static_cast<size_t>(Size));
  // If the WebP decoder refuses the data, it has reset Width, Height and Pixels, so falling
  // through to the general decoder starts from empty outputs.
  if (IsWebP(Bytes, std::min<int64_t>(Size, 12)) &&
      BriselWebPDecode(Bytes, static_cast<size_t>(Size), Width, Height, Pixels)) {
    Stride = Width * 4;
    return true;
  }
  TStillImage Image;
  std::string Error;
  if (!DecodeStillImage(All, Image, Error) || Image.Width <= 0 || Image.Height <= 0) return false;
  Width = Image.Width;
  Height = Image.Height;
  Stride = Width * 4;
  Pixels = std::move(Image.Pixels);
  return true;
}

// A positive ExpectedLength asks for exactly that many bytes; zero or less accepts any non-empty
// result up to MaxInflatedSize, provided the stream reaches its end. Out is empty on every
// failure.
bool BriselInflateZlib(std::span<const uint8_t> Compressed, std::vector<uint8_t>& Out, int64_t ExpectedLength) {
  Out.clear();
  if (Compressed.empty() || ExpectedLength > MaxInflatedSize) return false;
  z_stream Z{};
  if (inflateInit(&Z) != Z_OK) return false;
  Z.next_in = const_cast<Bytef*>(Compressed.data());
  Z.avail_in = static_cast<uInt>(std::min<size_t>(Compressed.size(), UINT32_MAX));
  const size_t Limit = ExpectedLength > 0 ? static_cast<size_t>(ExpectedLength) : size_t(MaxInflatedSize);
  size_t Chunk = 65536;
  int Rc = Z_OK;
  while (Out.size() < Limit && Rc == Z_OK) {
    const size_t Have = Out.size();
    Out.resize(std::min(Limit, Have + Chunk));
    // Makes the buffer double on each round: 65536 bytes, then 131072, then 262144, until Limit
    // stops it.
    Chunk = Out.size();
    Z.next_out = Out.data() + Have;
    Z.avail_out = static_cast<uInt>(Out.size() - Have);
    Rc = inflate(&Z, Z_NO_FLUSH);
    // Drops the tail that inflate did not fill, so Out.size() counts real output and is the next
    // write position.
    Out.resize(Out.size() - Z.avail_out);
    if (Rc == Z_BUF_ERROR && Z.avail_in == 0) break;  // input ran out before the stream's end
  }
  inflateEnd(&Z);
  // With a known length the size alone decides, so output that fills Limit before zlib reports the
  // stream's end still counts. With an unknown length, stopping at Limit with Z_OK is a failure,
  // since more data may follow.
  const bool Ok = (Rc == Z_OK || Rc == Z_STREAM_END || Rc == Z_BUF_ERROR) &&
                  (ExpectedLength > 0 ? Out.size() == Limit : (Rc == Z_STREAM_END && !Out.empty()));
  if (!Ok) Out.clear();
  return Ok;
}

int64_t BriselPeekStream(TStream& Stream, void* Buffer, int64_t Count) {
  const int64_t Start = Stream.Position();
  int64_t Got = 0;
  try {
    Got = Stream.Read(Buffer, Count);
  } catch (...) {
    // The position is put back before the exception goes on, so the caller finds the stream where
    // it was.
    Stream.SetPosition(Start);
    throw;
  }
  Stream.SetPosition(Start);
  return Got;
}

bool BriselAllocCanvas(std::vector<uint8_t>& Canvas, int32_t Width, int32_t Height) {
  // The product is formed in 64 bits; two large int32_t sizes would overflow before the
  // comparison.
  if (Width < 1 || Height < 1 || int64_t(Width) * Height > MaxAnimCanvasPixels) return false;
  Canvas.assign(size_t(Width) * size_t(Height) * 4, 0);
  return true;
}

void BriselSnapshotCanvas(const std::vector<uint8_t>& Canvas, std::vector<uint8_t>& Snapshot) { Snapshot = Canvas; }

void BriselClearCanvasRect(std::vector<uint8_t>& Canvas, int32_t CanvasWidth, int32_t CanvasHeight, int32_t X,
                           int32_t Y, int32_t W, int32_t H) {
  if (CanvasWidth <= 0 || W <= 0 || H <= 0) return;
  // Limits the rows to those the buffer really holds, even if CanvasHeight claims more.
  const int64_t Rows = std::min<int64_t>(CanvasHeight, int64_t(Canvas.size() / (size_t(CanvasWidth) * 4)));
  // X = -5 with W = 20 clears columns 0 to 14. The sum is 64-bit so that a large X plus W cannot
  // wrap.
  const int64_t X0 = std::max<int64_t>(X, 0), X1 = std::min<int64_t>(int64_t(X) + W, CanvasWidth);
  const int64_t Y0 = std::max<int64_t>(Y, 0), Y1 = std::min<int64_t>(int64_t(Y) + H, Rows);
  if (X0 >= X1) return;
  for (int64_t Row = Y0; Row < Y1; ++Row)
    std::memset(Canvas.data() + (size_t(Row) * size_t(CanvasWidth) + size_t(X0)) * 4, 0, size_t(X1 - X0) * 4);
}

void BriselRestoreCanvas(std::vector<uint8_t>& Canvas, const std::vector<uint8_t>& Snapshot) {
  // An empty snapshot, or one of another size, leaves the canvas as it is.
  if (!Snapshot.empty() && Snapshot.size() == Canvas.size()) std::memcpy(Canvas.data(), Snapshot.data(), Canvas.size());
}

void BriselBlendFrameBGRA(std::vector<uint8_t>& Canvas, int32_t CanvasWidth, std::span<const uint8_t> Frame,
                          int32_t X, int32_t Y, int32_t FrameWidth, int32_t FrameHeight, bool Blend) {
  if (CanvasWidth <= 0 || FrameWidth <= 0 || FrameHeight <= 0) return;
  const int64_t CanvasHeight = int64_t(Canvas.size() / (size_t(CanvasWidth) * 4));
  const int64_t FrameRows = std::min<int64_t>(FrameHeight, int64_t(Frame.size() / (size_t(FrameWidth) * 4)));
  // Rejects frames entirely outside the canvas, so C0 < C1 holds below and the copy length cannot
  // go negative.
  if (X <= -int64_t(FrameWidth) || Y <= -FrameRows || X >= CanvasWidth || Y >= CanvasHeight) return;
  // Ranges are in frame coordinates: X = -3, FrameWidth 10 and CanvasWidth 5 give columns 3 to 7,
  // landing on canvas columns 0 to 4.
  const int64_t C0 = std::max<int64_t>(0, -int64_t(X)), C1 = std::min<int64_t>(FrameWidth, CanvasWidth - int64_t(X));
  const int64_t R0 = std::max<int64_t>(0, -int64_t(Y)), R1 = std::min<int64_t>(FrameRows, CanvasHeight - int64_t(Y));
  for (int64_t R = R0; R < R1; ++R) {
    const uint8_t* S = Frame.data() + (size_t(R) * size_t(FrameWidth) + size_t(C0)) * 4;
    uint8_t* D = Canvas.data() + ((size_t(Y + R)) * size_t(CanvasWidth) + size_t(X + C0)) * 4;
    if (!Blend) {
      std::memcpy(D, S, size_t(C1 - C0) * 4);
      continue;
    }
    for (int64_t C = C0; C < C1; ++C, S += 4, D += 4) {
      const uint32_t SA = S[3];
      if (SA == 0) continue;
      if (SA == 255) {
        D[0] = S[0], D[1] = S[1], D[2] = S[2], D[3] = 255;
        continue;
      }
      const uint32_t DA = D[3];
      // At least 1, because SA is not 0 here, so the division by OA below is sound.
      const uint32_t OA = SA + (DA * (255 - SA) + 127) / 255;
      for (int K = 0; K < 3; ++K) {
        // Source-over on straight colours, divided by the resulting alpha. Source 200 at alpha 128
        // over opaque 100 gives OA = 255 and (12700 + 25600 + 127) / 255 = 150.
        const uint32_t V = ((D[K] * DA * (255 - SA)) / 255 + S[K] * SA + OA / 2) / OA;
        D[K] = static_cast<uint8_t>(std::min<uint32_t>(V, 255));
      }
      D[3] = static_cast<uint8_t>(OA);
    }
  }
}

bool BriselEmitFrame(const std::vector<uint8_t>& Canvas, int32_t DelayMs, TBriselRawAnimFrameArray& Frames,
                     TBriselCanvasAlpha Alpha) {
  const size_t N = Frames.size();
  const uint64_t Length = Canvas.size();
  // The limits apply from the second frame on, so a decoder always gets to try its first.
  if (N > 0 && (N >= MaxAnimFrames || (N + 1) * Length > MaxAnimFrameBytes)) return false;
  assert((Alpha == TBriselCanvasAlpha::caAny || IsOpaqueOrClear(Canvas)) &&
         "a canvas passed as opaque-or-clear holds only opaque and all-zero pixels");
  try {
    Frames.emplace_back();
    // A copy allocates and writes the frame in one go; resizing first would clear every byte
    // only for the conversion to overwrite it.
    Frames.back().Pixels = Canvas;
  } catch (const std::bad_alloc&) {
    // Removes the unfinished frame and gives up about half of the finished ones to free memory:
    // with N = 9, 5 remain; with N = 0, none.
    Frames.resize(std::min(Frames.size(), (N + 1) / 2));
    return false;
  }
  std::vector<uint8_t>& Pixels = Frames.back().Pixels;
  // Skipped for opaque-or-clear canvases, whose pixels premultiplying would leave unchanged.
  if (Alpha == TBriselCanvasAlpha::caAny) PremultiplyBGRA(Pixels.data(), Pixels.data(), Length);
  Frames.back().DelayMs = DelayMs;
  return true;
}
