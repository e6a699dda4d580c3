// Animated GIF decoding beside gdk-pixbuf on the same file in the same run. The benchmark builds
// a 640 × 421 animation of 783 frames (a full first image, then 400 × 260 images at moving
// places with a transparent index and a mix of disposals 1, 2 and 3; 256 colours) and decodes it
// with BriselDecodeGif from memory. The reference loads the same bytes with gdk-pixbuf's GIF
// loader and steps its animation iterator through every frame, copying each composited frame
// into a buffer it keeps, so both sides end holding every frame. Each side runs in a forked
// child that reports its processor time (user and system, so page faults count on both sides)
// and the heap bytes it holds with all its frames (malloc's count, less the count before). A
// second reference copies every frame into one reused buffer, for scale. Prints the median
// ratio ours / gdk-pixbuf (target <= 3) and our peak memory against the bytes of the frames
// kept (target <= 1).
#include <fcntl.h>
#include <malloc.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "BenchTiming.h"
#include "base/Base.Streams.h"
#include "brisel/source/common/Brisel.GifDecode.h"

namespace {

constexpr int Width = 640, Height = 421, FrameCount = 783;
constexpr int PartWidth = 400, PartHeight = 260, PartImages = 15;
constexpr int Rounds = 5;
constexpr uint8_t TransparentIndex = 255;
constexpr double Target = 3.0;

// LZW codes for Indices, least significant bit first: a greedy encoder that fills the table,
// then sends a clear code and starts over.
std::vector<uint8_t> LzwEncode(const std::vector<uint8_t>& Indices, int MinCodeSize) {
  const int Clear = 1 << MinCodeSize, End = Clear + 1;
  std::vector<int16_t> Dict(size_t(4096) * 256, -1);  // (prefix code, next index) -> code
  std::vector<int32_t> Assigned;
  std::vector<uint8_t> Out;
  uint32_t Acc = 0;
  int AccBits = 0, CodeWidth = MinCodeSize + 1, Next = End + 1;
  auto Emit = [&](int Code) {
    Acc |= uint32_t(Code) << AccBits;
    AccBits += CodeWidth;
    while (AccBits >= 8) {
      Out.push_back(uint8_t(Acc));
      Acc >>= 8;
      AccBits -= 8;
    }
  };
  auto Reset = [&] {
    Emit(Clear);
    CodeWidth = MinCodeSize + 1;
    Next = End + 1;
    for (int32_t Key : Assigned) Dict[size_t(Key)] = -1;
    Assigned.clear();
  };
  Reset();
  int Prefix = Indices[0];
  for (size_t I = 1; I < Indices.size(); ++I) {
    const int32_t Key = Prefix * 256 + Indices[I];
    if (Dict[size_t(Key)] >= 0) {
      Prefix = Dict[size_t(Key)];
      continue;
    }
    Emit(Prefix);
    if (Next < 4096) {
      Dict[size_t(Key)] = int16_t(Next);
      Assigned.push_back(Key);
      // The decoder adds an entry one code later than the encoder, so it widens one later too.
      if (Next == (1 << CodeWidth) && CodeWidth < 12) ++CodeWidth;
      ++Next;
    } else {
      Reset();
    }
    Prefix = Indices[I];
  }
  Emit(Prefix);
  Emit(End);
  if (AccBits > 0) Out.push_back(uint8_t(Acc));
  return Out;
}

void AppendLe16(std::vector<uint8_t>& B, int V) {
  B.push_back(uint8_t(V));
  B.push_back(uint8_t(V >> 8));
}

// One image block (descriptor, code size, data sub-blocks) for a W × H image of smooth bands,
// a little noise and, in the moving images, transparent squares.
std::vector<uint8_t> ImageBlock(int Left, int Top, int W, int H, int Seed, bool WithHoles) {
  std::vector<uint8_t> Indices(size_t(W) * size_t(H));
  uint32_t Noise = uint32_t(Seed) * 2654435761u + 1;
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) {
      Noise = Noise * 1103515245u + 12345u;
      uint8_t I = uint8_t(((X / 6 + Y / 5 + Seed * 7) % 60) * 4 + ((Noise >> 24) & 1));
      if (WithHoles && ((X / 24 + Y / 24 + Seed) % 4) == 0) I = TransparentIndex;
      Indices[size_t(Y) * size_t(W) + size_t(X)] = I;
    }
  std::vector<uint8_t> B = {0x2C};
  AppendLe16(B, Left);
  AppendLe16(B, Top);
  AppendLe16(B, W);
  AppendLe16(B, H);
  B.push_back(0);
  B.push_back(8);
  const std::vector<uint8_t> Data = LzwEncode(Indices, 8);
  for (size_t I = 0; I < Data.size(); I += 255) {
    const size_t N = std::min<size_t>(255, Data.size() - I);
    B.push_back(uint8_t(N));
    B.insert(B.end(), Data.begin() + long(I), Data.begin() + long(I + N));
  }
  B.push_back(0);
  return B;
}

void AppendControl(std::vector<uint8_t>& B, int Disposal, int DelayCs, int Transparent) {
  B.insert(B.end(), {0x21, 0xF9, 4, uint8_t((Disposal << 2) | (Transparent >= 0 ? 1 : 0))});
  AppendLe16(B, DelayCs);
  B.push_back(uint8_t(Transparent >= 0 ? Transparent : 0));
  B.push_back(0);
}

std::vector<uint8_t> BuildAnimation() {
  std::vector<uint8_t> Gif = {'G', 'I', 'F', '8', '9', 'a'};
  AppendLe16(Gif, Width);
  AppendLe16(Gif, Height);
  Gif.insert(Gif.end(), {0xF7, 0, 0});
  for (int I = 0; I < 256; ++I) Gif.insert(Gif.end(), {uint8_t(I), uint8_t(255 - I), uint8_t(I * 7)});
  Gif.insert(Gif.end(), {0x21, 0xFF, 11});
  for (char C : std::string("NETSCAPE2.0")) Gif.push_back(uint8_t(C));
  Gif.insert(Gif.end(), {3, 1, 0, 0, 0});
  std::vector<std::vector<uint8_t>> Parts;
  for (int K = 0; K < PartImages; ++K)
    Parts.push_back(ImageBlock((K * 37) % (Width - PartWidth), (K * 23) % (Height - PartHeight), PartWidth,
                               PartHeight, K + 1, true));
  AppendControl(Gif, 1, 4, -1);
  const std::vector<uint8_t> First = ImageBlock(0, 0, Width, Height, 0, false);
  Gif.insert(Gif.end(), First.begin(), First.end());
  for (int F = 1; F < FrameCount; ++F) {
    const int Disposal = F % 6 == 0 ? 2 : F % 6 == 3 ? 3 : 1;
    AppendControl(Gif, Disposal, 4, TransparentIndex);
    const std::vector<uint8_t>& Part = Parts[size_t((F - 1) % PartImages)];
    Gif.insert(Gif.end(), Part.begin(), Part.end());
  }
  Gif.push_back(0x3B);
  return Gif;
}

struct TRun {
  double Seconds = 0;   // processor time, user and system
  double User = 0;      // the user part alone: the decoding, without the kernel's page faults
  double PeakBytes = 0;  // peak resident size above the resident size at the start
  double Frames = 0;
};

double ProcessSeconds(bool UserOnly = false) {
  rusage U{};
  getrusage(RUSAGE_SELF, &U);
  auto S = [](const timeval& T) { return double(T.tv_sec) + double(T.tv_usec) / 1e6; };
  return S(U.ru_utime) + (UserOnly ? 0 : S(U.ru_stime));
}

// The heap bytes in use (malloc's own count, mapped blocks included) when a child's work holds
// all its frames, the most it holds.
size_t HeapBytes() {
  const struct mallinfo2 M = mallinfo2();
  return M.uordblks + M.hblkhd;
}
size_t HeldBytes = 0;

void NotePeak() { HeldBytes = HeapBytes(); }

// Runs Work in a forked child, which returns the number of frames it holds and calls NotePeak
// before it frees them.
TRun InChild(const std::function<int()>& Work) {
  int Pipe[2];
  if (pipe(Pipe) != 0) return {};
  const pid_t Pid = fork();
  if (Pid == 0) {
    close(Pipe[0]);
    TRun R;
    const size_t Before = HeapBytes();
    const double Start = ProcessSeconds(), UserStart = ProcessSeconds(true);
    R.Frames = Work();
    R.Seconds = ProcessSeconds() - Start;
    R.User = ProcessSeconds(true) - UserStart;
    R.PeakBytes = double(HeldBytes) - double(Before);
    if (write(Pipe[1], &R, sizeof R) != sizeof R) _exit(1);
    _exit(0);
  }
  close(Pipe[1]);
  TRun R;
  if (read(Pipe[0], &R, sizeof R) != sizeof R) R = {};
  close(Pipe[0]);
  waitpid(Pid, nullptr, 0);
  return R;
}

int DecodeOurs(const std::vector<uint8_t>& Gif) {
  TReadOnlyMemoryStream Stream(Gif.data(), int64_t(Gif.size()));
  TBriselRawAnimation Animation;
  std::string Error;
  if (!BriselDecodeGif(Stream, Animation, Error)) return 0;
  NotePeak();
  return int(Animation.Frames.size());
}

GdkPixbufAnimation* LoadReference(const std::vector<uint8_t>& Gif) {
  GdkPixbufLoader* Loader = gdk_pixbuf_loader_new_with_type("gif", nullptr);
  if (!Loader) return nullptr;
  // In pieces of 64 KiB, as gdk-pixbuf reads a file or a stream: its GIF loader shifts its input
  // buffer after each block, which costs the rest of the data each time when it gets all at once.
  bool Ok = true;
  for (size_t At = 0; Ok && At < Gif.size(); At += 65536)
    Ok = gdk_pixbuf_loader_write(Loader, Gif.data() + At, std::min<size_t>(65536, Gif.size() - At), nullptr);
  Ok = gdk_pixbuf_loader_close(Loader, nullptr) && Ok;
  GdkPixbufAnimation* Animation = Ok ? gdk_pixbuf_loader_get_animation(Loader) : nullptr;
  if (Animation) g_object_ref(Animation);
  g_object_unref(Loader);
  return Animation;
}

// Steps the iterator through Count frames, calling Take with each composited frame.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
int StepReference(GdkPixbufAnimation* Animation, int Count, const std::function<void(GdkPixbuf*)>& Take) {
  GTimeVal Time{0, 0};
  GdkPixbufAnimationIter* Iter = gdk_pixbuf_animation_get_iter(Animation, &Time);
  int Frames = 0;
  for (; Frames < Count; ++Frames) {
    Take(gdk_pixbuf_animation_iter_get_pixbuf(Iter));
    const int Delay = gdk_pixbuf_animation_iter_get_delay_time(Iter);
    if (Delay < 0) break;
    g_time_val_add(&Time, glong(Delay) * 1000);
    gdk_pixbuf_animation_iter_advance(Iter, &Time);
  }
  g_object_unref(Iter);
  return Frames;
}
G_GNUC_END_IGNORE_DEPRECATIONS

size_t PixbufBytes(GdkPixbuf* P) {
  return size_t(gdk_pixbuf_get_rowstride(P)) * size_t(gdk_pixbuf_get_height(P) - 1) +
         size_t(gdk_pixbuf_get_width(P)) * size_t(gdk_pixbuf_get_n_channels(P));
}

int DecodeReference(const std::vector<uint8_t>& Gif, bool Keep) {
  GdkPixbufAnimation* Animation = LoadReference(Gif);
  if (!Animation) return 0;
  std::vector<uint8_t*> Kept;
  std::vector<uint8_t> Reused;
  const int Frames = StepReference(Animation, FrameCount, [&](GdkPixbuf* P) {
    const size_t Bytes = PixbufBytes(P);
    uint8_t* To = nullptr;
    if (Keep) {
      To = static_cast<uint8_t*>(std::malloc(Bytes));
      Kept.push_back(To);
    } else {
      if (Reused.size() < Bytes) Reused.resize(Bytes);
      To = Reused.data();
    }
    std::memcpy(To, gdk_pixbuf_read_pixels(P), Bytes);
  });
  NotePeak();
  for (uint8_t* P : Kept) std::free(P);
  g_object_unref(Animation);
  return Frames;
}

// Our frames against gdk-pixbuf's, pixel by pixel (our premultiplied BGRA, its straight RGBA;
// the animation has only opaque and fully transparent pixels). Returns the frames that differ.
int CompareFrames(const std::vector<uint8_t>& Gif) {
  TReadOnlyMemoryStream Stream(Gif.data(), int64_t(Gif.size()));
  TBriselRawAnimation Ours;
  std::string Error;
  if (!BriselDecodeGif(Stream, Ours, Error)) return FrameCount;
  GdkPixbufAnimation* Animation = LoadReference(Gif);
  if (!Animation) return FrameCount;
  int Differ = 0;
  size_t Index = 0;
  StepReference(Animation, FrameCount, [&](GdkPixbuf* P) {
    const std::vector<uint8_t>& Mine = Ours.Frames[Index++].Pixels;
    const int Channels = gdk_pixbuf_get_n_channels(P), Stride = gdk_pixbuf_get_rowstride(P);
    const uint8_t* Theirs = gdk_pixbuf_read_pixels(P);
    for (int Y = 0; Y < Height; ++Y)
      for (int X = 0; X < Width; ++X) {
        const uint8_t* T = Theirs + size_t(Y) * size_t(Stride) + size_t(X) * size_t(Channels);
        const uint8_t* M = Mine.data() + (size_t(Y) * Width + size_t(X)) * 4;
        const uint8_t Alpha = Channels == 4 ? T[3] : 255;
        if (M[3] != Alpha || (Alpha != 0 && (M[0] != T[2] || M[1] != T[1] || M[2] != T[0]))) {
          ++Differ;
          return;
        }
      }
  });
  g_object_unref(Animation);
  return Differ + int(FrameCount - std::min<size_t>(Index, FrameCount));
}

}  // namespace

int main() {
  const std::vector<uint8_t> Gif = BuildAnimation();
  const double FrameBytes = double(Width) * Height * 4 * FrameCount;
  std::printf("GifDecode: %d x %d, %d frames, %.1f KiB file; frames kept: %.0f MiB\n", Width, Height, FrameCount,
              double(Gif.size()) / 1024, FrameBytes / 1048576);
  const int Differ = CompareFrames(Gif);
  if (Differ != 0) std::printf("  WARNING: %d frames differ from gdk-pixbuf's\n", Differ);
  std::vector<double> Ratios, ReuseRatios, Ours, Kept, Reused, Peaks, OursUser, KeptUser;
  for (int Round = 0; Round < Rounds; ++Round) {
    const TRun A = InChild([&] { return DecodeOurs(Gif); });
    const TRun B = InChild([&] { return DecodeReference(Gif, true); });
    const TRun C = InChild([&] { return DecodeReference(Gif, false); });
    std::printf("round %d: ours %.3f s (user %.3f s; %.0f frames, +%.0f MiB held), gdk-pixbuf keeping copies "
                "%.3f s (user %.3f s; %.0f frames, +%.0f MiB held), gdk-pixbuf one buffer %.3f s (user %.3f s)\n",
                Round + 1, A.Seconds, A.User, A.Frames, A.PeakBytes / 1048576, B.Seconds, B.User, B.Frames,
                B.PeakBytes / 1048576, C.Seconds, C.User);
    OursUser.push_back(A.User);
    KeptUser.push_back(B.User);
    Ours.push_back(A.Seconds);
    Kept.push_back(B.Seconds);
    Reused.push_back(C.Seconds);
    Peaks.push_back(A.PeakBytes);
    if (B.Seconds > 0) Ratios.push_back(A.Seconds / B.Seconds);
    if (C.Seconds > 0) ReuseRatios.push_back(A.Seconds / C.Seconds);
  }
  std::printf("  ours (BriselDecodeGif, every frame kept):         %.3f s CPU, median\n", Median(Ours));
  std::printf("  gdk-pixbuf, every frame copied into a kept buffer: %.3f s CPU, median\n", Median(Kept));
  std::printf("  gdk-pixbuf, every frame copied into one buffer:    %.3f s CPU, median\n", Median(Reused));
  std::printf("  ratio ours/gdk-pixbuf (kept copies): %.2fx (target <= %.1fx)%s\n", Median(Ratios), Target,
              Median(Ratios) <= Target ? "" : "  NOT met");
  std::printf("  ratio ours/gdk-pixbuf (one buffer):  %.2fx\n", Median(ReuseRatios));
  std::printf("  user time alone, ours/gdk-pixbuf (kept copies): %.3f s / %.3f s = %.2fx\n", Median(OursUser),
              Median(KeptUser), Median(KeptUser) > 0 ? Median(OursUser) / Median(KeptUser) : 0.0);
  std::printf("  our memory held / frames kept: %.3f (target <= 1, beside the working canvas and its snapshot)\n",
              Median(Peaks) / FrameBytes);
  return Differ == 0 ? 0 : 1;
}
