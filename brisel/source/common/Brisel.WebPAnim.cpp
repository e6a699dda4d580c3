/*
 * Reads the whole rest of the stream into memory, then walks its chunks once in file order,
 * carrying the canvas size, the animation flag and one shared canvas from chunk to chunk. Each
 * ANMF chunk is decoded, blended onto that canvas and emitted as a full-canvas frame, so a frame
 * depends on those before it. VP8X has to come before the first ANMF, since it gives the canvas
 * size. A defect that ends the walk is noted in Stop; whether it means failure or a shortened
 * animation is settled after the loop by the number of frames.
 */
#include "brisel/source/common/Brisel.WebPAnim.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/Base.Streams.h"
#include "brisel/source/common/Brisel.WebP.Decoder.h"

namespace {

// Above the 12 bytes of the RIFF header, so the header compares and the first File.size() - Pos in
// the chunk walk stay within the buffer.
constexpr int64_t MinFileBytes = 21;
constexpr int64_t MaxFileBytes = 2147483647;
// The largest frame data whose rebuilt file stays below 2^31 bytes.
constexpr size_t MaxFrameDataBytes = 2147483617;
// 12 bytes of RIFF header, 8 of VP8X chunk header and 10 of VP8X payload.
constexpr size_t StandaloneHeaderBytes = 30;

uint32_t U24(const uint8_t* P) { return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16; }
uint32_t U32(const uint8_t* P) { return U24(P) | uint32_t(P[3]) << 24; }

void PutU24(uint8_t* P, uint32_t V) {
  P[0] = uint8_t(V), P[1] = uint8_t(V >> 8), P[2] = uint8_t(V >> 16);
}

// Decodes the frame data of one ANMF chunk (its ALPH, VP8 or VP8L sub-chunks) into straight BGRA
// of exactly the frame's size, by wrapping it in a VP8X file of that size.
bool DecodeFrame(const std::vector<uint8_t>& File, size_t Offset, size_t Length, int32_t FrameWidth,
                 int32_t FrameHeight, std::vector<uint8_t>& Pixels, std::string& Error) {
  // Offset is tested before the subtraction, which would otherwise wrap round.
  if (Length == 0 || FrameWidth <= 0 || FrameHeight <= 0 || Offset > File.size() || Length > File.size() - Offset ||
      Length > MaxFrameDataBytes) {
    Error = "frame data outside the file";
    return false;
  }
  // The zero fill also supplies the upper bytes of the VP8X chunk size and the payload bytes not
  // set below.
  std::vector<uint8_t> Standalone(StandaloneHeaderBytes + Length, 0);
  uint8_t* H = Standalone.data();
  std::memcpy(H, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 100 bytes of frame data make a 130-byte file
  // with size 122.
  const uint32_t RiffSize = static_cast<uint32_t>(Length + 22);
  H[4] = uint8_t(RiffSize), H[5] = uint8_t(RiffSize >> 8), H[6] = uint8_t(RiffSize >> 16), H[7] = uint8_t(RiffSize >> 24);
  std::memcpy(H + 8, "WEBPVP8X", 8);
  H[16] = 10;
  H[20] = 0x10;  // alpha present
  PutU24(H + 24, uint32_t(FrameWidth - 1));
  PutU24(H + 27, uint32_t(FrameHeight - 1));
  std::memcpy(H + StandaloneHeaderBytes, File.data() + Offset, Length);
  int32_t W = 0, Hgt = 0;
  if (!WebPDecodeBGRA(Standalone.data(), Standalone.size(), W, Hgt, Pixels, Error)) return false;
  // Blending reads Pixels as FrameWidth × FrameHeight, so a bitstream of another size must not get
  // through.
  if (W != FrameWidth || Hgt != FrameHeight) {
    Error = "frame decodes to " + std::to_string(W) + " x " + std::to_string(Hgt) + " pixels, its header says " +
            std::to_string(FrameWidth) + " x " + std::to_string(FrameHeight);
    Pixels.clear();
    return false;
  }
  return true;
}

}  // namespace

bool BriselIsWebPAnimStream(TStream& Stream) {
  uint8_t Head[24];
  return BriselPeekStream(Stream, Head, 24) == 24 && std::memcmp(Head, "RIFF", 4) == 0 &&
         std::memcmp(Head + 8, "WEBP", 4) == 0 && std::memcmp(Head + 12, "VP8X", 4) == 0 && (Head[20] & 2) != 0;
}

bool BriselDecodeWebPAnim(TStream& Stream, TBriselRawAnimation& Animation, std::string& Error) {
  Animation = TBriselRawAnimation{};
  Error.clear();
  const int64_t Start = Stream.Position();
  const int64_t Rest = Stream.Size() - Start;
  if (Rest < MinFileBytes || Rest > MaxFileBytes) {
    Error = "invalid WebP: file of " + std::to_string(std::max<int64_t>(Rest, 0)) + " bytes";
    return false;
  }
  std::vector<uint8_t> File(static_cast<size_t>(Rest));
  const int64_t Got = Stream.Read(File.data(), Rest);
  // Put back before the short-read test, so both outcomes leave the stream where it started.
  Stream.SetPosition(Start);
  if (Got != Rest) {
    Error = "invalid WebP: file cut short while reading";
    return false;
  }
  if (std::memcmp(File.data(), "RIFF", 4) != 0 || std::memcmp(File.data() + 8, "WEBP", 4) != 0) {
    Error = "invalid WebP: no RIFF WEBP header";
    return false;
  }
  bool HaveVp8x = false, Animated = false;
  int32_t CanvasWidth = 0, CanvasHeight = 0;
  std::vector<uint8_t> Canvas, Pixels;
  std::string Stop;
  size_t Pos = 12;
  // Pos stays at or below File.size() here, so the subtraction cannot wrap.
  while (File.size() - Pos >= 8) {
    const uint8_t* C = File.data() + Pos;
    const uint32_t Size = U32(C + 4);
    if ((Size & 0x80000000u) || Size > File.size() - Pos - 8) {
      Stop = std::string(reinterpret_cast<const char*>(C), 4) + " chunk of " + std::to_string(Size) +
             " bytes runs past the end of the file";
      break;
    }
    // A second VP8X matches no branch and is skipped: the canvas buffer depends on the size
    // staying fixed.
    if (std::memcmp(C, "VP8X", 4) == 0 && !HaveVp8x && Size >= 10) {
      HaveVp8x = true;
      Animated = (U32(C + 8) & 2) != 0;
      CanvasWidth = static_cast<int32_t>(U24(C + 12) + 1);
      CanvasHeight = static_cast<int32_t>(U24(C + 15) + 1);
    } else if (std::memcmp(C, "ANIM", 4) == 0 && Size >= 6) {
      // The loop count follows the 4-byte background colour in the payload.
      Animation.LoopCount = C[12] | C[13] << 8;
    } else if (std::memcmp(C, "ANMF", 4) == 0) {
      if (!HaveVp8x) {
        Stop = "ANMF chunk before VP8X";
        break;
      }
      if (!Animated) {
        Animation = TBriselRawAnimation{};
        Error = "invalid WebP: ANMF chunk in a file whose VP8X does not announce animation";
        return false;
      }
      // 16 bytes of frame header and at least one byte of data, which keeps Size - 16 below
      // positive.
      if (Size < 17) {
        Stop = "ANMF chunk of " + std::to_string(Size) + " bytes is too short";
        break;
      }
      // Offsets are stored halved and sizes less one: a stored 5 means X = 10, or a width of 6.
      const int32_t X = static_cast<int32_t>(U24(C + 8) * 2), Y = static_cast<int32_t>(U24(C + 11) * 2);
      const int32_t W = static_cast<int32_t>(U24(C + 14) + 1), H = static_cast<int32_t>(U24(C + 17) + 1);
      const int32_t Duration = static_cast<int32_t>(U24(C + 20));
      const uint8_t Flags = C[23];
      const std::string Frame = "frame " + std::to_string(Animation.Frames.size() + 1);
      if (int64_t(X) + W > CanvasWidth || int64_t(Y) + H > CanvasHeight) {
        Stop = Frame + " of " + std::to_string(W) + " x " + std::to_string(H) + " at (" + std::to_string(X) + ", " +
               std::to_string(Y) + ") does not fit the " + std::to_string(CanvasWidth) + " x " +
               std::to_string(CanvasHeight) + " canvas";
        break;
      }
      // The buffer waits for the first frame that fits, so a file without one allocates no canvas.
      if (Animation.Frames.empty() && !BriselAllocCanvas(Canvas, CanvasWidth, CanvasHeight)) {
        Stop = "canvas of " + std::to_string(CanvasWidth) + " x " + std::to_string(CanvasHeight) +
               " pixels exceeds the limit";
        break;
      }
      std::string FrameError;
      if (!DecodeFrame(File, Pos + 24, Size - 16, W, H, Pixels, FrameError)) {
        Stop = Frame + ": " + FrameError;
        break;
      }
      // Flag bit 1 set means the frame replaces the canvas pixels instead of blending with them.
      BriselBlendFrameBGRA(Canvas, CanvasWidth, Pixels, X, Y, W, H, (Flags & 2) == 0);
      if (!BriselEmitFrame(Canvas, Duration, Animation.Frames)) {
        Stop = "the animation's frame limits are reached";
        break;
      }
      // Disposal comes after the frame is emitted: the frame keeps its pixels and the next one
      // finds the rectangle cleared.
      if (Flags & 1) BriselClearCanvasRect(Canvas, CanvasWidth, CanvasHeight, X, Y, W, H);
    }
    // Odd chunks carry a pad byte: size 5 advances 14 bytes. If the last chunk lacks its pad, Pos
    // lands one past the end and the next test leaves the loop.
    Pos += 8 + size_t(Size) + (Size & 1);
    if (Pos > File.size()) break;
  }
  // Reported only: the walk itself ends at the last whole chunk whatever the RIFF size says.
  const uint64_t RiffEnd = uint64_t(U32(File.data() + 4)) + 8;
  if (Stop.empty() && RiffEnd > File.size())
    Stop = "file ends " + std::to_string(RiffEnd - File.size()) + " bytes before the end its RIFF header gives";
  if (!Animated || Animation.Frames.empty()) {
    Error = !HaveVp8x ? "invalid WebP: no VP8X chunk"
            : !Animated ? "invalid WebP: VP8X does not announce animation"
                        : "invalid WebP: no frame";
    if (!Stop.empty()) Error += " (" + Stop + ")";
    Animation = TBriselRawAnimation{};
    return false;
  }
  // Success with Error set means the frames before the defect were kept.
  if (!Stop.empty()) Error = "invalid WebP: " + Stop;
  Animation.Width = CanvasWidth;
  Animation.Height = CanvasHeight;
  return true;
}
