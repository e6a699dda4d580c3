/*
 * Turns encoded image bytes into premultiplied BGRA, and straight RGBA rows into PNG bytes.
 * Decoding starts by matching leading signature bytes, which picks one named gdk-pixbuf loader;
 * the data is then fed to it in chunks while a signal callback watches the announced size. Only a
 * loader that closes without error has its pixels copied out. The file variant reads the whole
 * file into memory and takes the same path. Failures return false with a message in Error.
 */
#include "platform/images/Images.Still.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>
#include <fstream>

namespace {

bool StartsWith(std::span<const uint8_t> Data, std::string_view Magic) {
  return Data.size() >= Magic.size() && std::memcmp(Data.data(), Magic.data(), Magic.size()) == 0;
}

// Null for sifUnknown, which DecodeStillImage takes as its test for an unsupported format.
const char* LoaderName(TStillImageFormat F) {
  switch (F) {
    case TStillImageFormat::sifPng: return "png";
    case TStillImageFormat::sifJpeg: return "jpeg";
    case TStillImageFormat::sifBmp: return "bmp";
    case TStillImageFormat::sifGif: return "gif";
    case TStillImageFormat::sifTiff: return "tiff";
    case TStillImageFormat::sifPnm: return "pnm";
    default: return nullptr;
  }
}

// gdk-pixbuf's BMP reader buffers the whole information header before looking at it, so a
// size field of 4 GiB in a 60-byte file would make it allocate that much; only the header
// sizes of the BMP versions go through.
bool HasKnownBmpHeader(std::span<const uint8_t> Data, std::string& Error) {
  // The size field sits at offsets 14 to 17, right after the 14-byte file header, so 18 bytes are
  // the least that can be checked.
  if (Data.size() < 18) {
    Error = "invalid bmp image: header cut short";
    return false;
  }
  // Little-endian, assembled byte by byte: 28 00 00 00 (hex) gives 40, which passes.
  const uint32_t Size = uint32_t(Data[14]) | uint32_t(Data[15]) << 8 | uint32_t(Data[16]) << 16 |
                        uint32_t(Data[17]) << 24;
  for (uint32_t Known : {12u, 16u, 40u, 52u, 56u, 64u, 108u, 124u})
    if (Size == Known) return true;
  Error = "invalid bmp image: unknown information header size " + std::to_string(Size);
  return false;
}

// Carries the limit into OnSizePrepared and the announced size back out. It lives on
// DecodeStillImage's stack, so the loader must be finished with before that function returns.
struct TSizeCheck {
  uint64_t MaxPixels;
  int Width = 0;
  int Height = 0;
  bool TooLarge = false;
};

// Asking for a size of 0 × 0 makes every gdk-pixbuf loader stop before it allocates pixels.
void OnSizePrepared(GdkPixbufLoader* Loader, int Width, int Height, gpointer Data) {
  auto* Check = static_cast<TSizeCheck*>(Data);
  Check->Width = Width;
  Check->Height = Height;
  // Multiplied in 64 bits, since 65536 × 65536 would overflow an int. With the default limit of
  // 67108864, an image of 10000 × 7000 (70000000 pixels) is refused.
  if (Width <= 0 || Height <= 0 ||
      static_cast<uint64_t>(Width) * static_cast<uint64_t>(Height) > Check->MaxPixels) {
    Check->TooLarge = true;
    gdk_pixbuf_loader_set_size(Loader, 0, 0);
  }
}

// Frees the error and nulls the caller's pointer, so a later check of that pointer cannot free it
// twice. Fallback covers a call that failed without setting an error.
std::string TakeError(GError*& Err, const char* Fallback) {
  std::string Text = Err && Err->message ? Err->message : Fallback;
  if (Err) g_error_free(Err);
  Err = nullptr;
  return Text;
}

}  // namespace

TStillImageFormat SniffStillImage(std::span<const uint8_t> Data) {
  using enum TStillImageFormat;
  if (StartsWith(Data, "\x89PNG\r\n\x1a\n")) return sifPng;
  if (StartsWith(Data, "\xFF\xD8\xFF")) return sifJpeg;
  if (StartsWith(Data, "GIF87a") || StartsWith(Data, "GIF89a")) return sifGif;
  // These signatures contain a NUL, so the length is given explicitly; measured as C strings they
  // would shrink to three and two characters and match too much.
  if (StartsWith(Data, std::string_view("II*\0", 4)) || StartsWith(Data, std::string_view("MM\0*", 4)))
    return sifTiff;
  if (StartsWith(Data, "BM") && Data.size() >= 14) return sifBmp;
  // "P" and a digit alone would match ordinary text, so whitespace must follow.
  if (Data.size() >= 3 && Data[0] == 'P' && Data[1] >= '1' && Data[1] <= '6' &&
      (Data[2] == ' ' || Data[2] == '\n' || Data[2] == '\r' || Data[2] == '\t'))
    return sifPnm;
  return sifUnknown;
}

bool DecodeStillImage(std::span<const uint8_t> Data, TStillImage& Image, std::string& Error,
                      uint64_t MaxPixels) {
  // Cleared first and filled only after the last check, so a failed call leaves an empty image,
  // not the previous one.
  Image = TStillImage{};
  const TStillImageFormat Format = SniffStillImage(Data);
  const char* Name = LoaderName(Format);
  if (!Name) {
    Error = "unsupported image: not PNG, JPEG, BMP, GIF, TIFF or PNM";
    return false;
  }
  if (Format == TStillImageFormat::sifBmp && !HasKnownBmpHeader(Data, Error)) return false;
  GError* Err = nullptr;
  GdkPixbufLoader* Loader = gdk_pixbuf_loader_new_with_type(Name, &Err);
  if (!Loader) {
    Error = std::string("no ") + Name + " image reader: " + TakeError(Err, "not available");
    return false;
  }
  TSizeCheck Check{MaxPixels};
  g_signal_connect(Loader, "size-prepared", G_CALLBACK(OnSizePrepared), &Check);
  // Feed in pieces so that an oversized image stops at its header.
  constexpr size_t Chunk = 64 * 1024;
  bool Ok = true;
  // 200000 bytes go in as three chunks of 65536 and one of 3392. A write error or the size
  // callback ends the loop early.
  for (size_t Pos = 0; Pos < Data.size() && Ok && !Check.TooLarge; Pos += Chunk) {
    const size_t N = std::min(Chunk, Data.size() - Pos);
    Ok = gdk_pixbuf_loader_write(Loader, Data.data() + Pos, N, &Err);
  }
  // Close even after a failure, so the loader releases everything; its error is secondary.
  GError* CloseErr = nullptr;
  // After a failed write, Err already holds the reason, so the close error is not requested.
  const bool Closed = gdk_pixbuf_loader_close(Loader, Ok ? &CloseErr : nullptr);
  // Tested before the general failure, because stopping the loader at size 0 × 0 can itself
  // surface as an error that would hide the real reason.
  if (Check.TooLarge) {
    Error = "image too large: " + std::to_string(Check.Width) + " x " + std::to_string(Check.Height) +
            " pixels exceeds the limit of " + std::to_string(MaxPixels);
    if (Err) g_error_free(Err);
    if (CloseErr) g_error_free(CloseErr);
    g_object_unref(Loader);
    return false;
  }
  if (!Ok || !Closed) {
    Error = std::string("invalid ") + Name + " image: " +
            (Ok ? TakeError(CloseErr, "damaged data") : TakeError(Err, "damaged data"));
    if (CloseErr) g_error_free(CloseErr);
    g_object_unref(Loader);
    return false;
  }
  // The pixbuf belongs to the loader, so the loader is released only after the pixels have been
  // copied.
  GdkPixbuf* Pixbuf = gdk_pixbuf_loader_get_pixbuf(Loader);
  if (!Pixbuf || gdk_pixbuf_get_bits_per_sample(Pixbuf) != 8 ||
      gdk_pixbuf_get_colorspace(Pixbuf) != GDK_COLORSPACE_RGB) {
    Error = std::string("invalid ") + Name + " image: no pixels";
    g_object_unref(Loader);
    return false;
  }
  const int W = gdk_pixbuf_get_width(Pixbuf), H = gdk_pixbuf_get_height(Pixbuf);
  const int Channels = gdk_pixbuf_get_n_channels(Pixbuf);
  const bool HasAlpha = gdk_pixbuf_get_has_alpha(Pixbuf);
  const int RowStride = gdk_pixbuf_get_rowstride(Pixbuf);
  // Checks the decoded pixbuf itself, not the announced size, before the buffer is allocated and
  // P[3] is read.
  if (W <= 0 || H <= 0 || static_cast<uint64_t>(W) * static_cast<uint64_t>(H) > MaxPixels ||
      Channels < (HasAlpha ? 4 : 3)) {
    Error = std::string("invalid ") + Name + " image: unexpected pixel layout";
    g_object_unref(Loader);
    return false;
  }
  const uint8_t* Src = gdk_pixbuf_read_pixels(Pixbuf);
  Image.Width = W;
  Image.Height = H;
  Image.Pixels.resize(static_cast<size_t>(W) * static_cast<size_t>(H) * 4);
  uint8_t* Dst = Image.Pixels.data();
  for (int Y = 0; Y < H; ++Y) {
    // Source rows may be padded, so each starts at a multiple of RowStride, while Dst runs on
    // without gaps.
    const uint8_t* Row = Src + static_cast<size_t>(Y) * static_cast<size_t>(RowStride);
    for (int X = 0; X < W; ++X, Dst += 4) {
      const uint8_t* P = Row + static_cast<size_t>(X) * static_cast<size_t>(Channels);
      const unsigned A = HasAlpha ? P[3] : 255;
      // Adding 127 rounds to nearest: C = 200 with A = 128 gives 25727 / 255 = 100. With A = 255
      // the value comes back unchanged.
      auto Pre = [A](unsigned C) { return static_cast<uint8_t>((C * A + 127) / 255); };
      // The source is in RGB order, so red and blue trade places here.
      Dst[0] = Pre(P[2]);
      Dst[1] = Pre(P[1]);
      Dst[2] = Pre(P[0]);
      Dst[3] = static_cast<uint8_t>(A);
    }
  }
  g_object_unref(Loader);
  return true;
}

bool DecodeStillImageFile(const std::string& Path, TStillImage& Image, std::string& Error,
                          uint64_t MaxPixels) {
  Image = TStillImage{};
  std::ifstream F(Path, std::ios::binary);
  if (!F) {
    Error = "cannot open image '" + Path + "'";
    return false;
  }
  F.seekg(0, std::ios::end);
  const std::streamoff Size = F.tellg();
  // tellg gives -1 on failure. The limit is applied before the buffer is allocated.
  if (Size < 0 || static_cast<uint64_t>(Size) > MaxStillImageFileSize) {
    Error = "cannot read image '" + Path + "': file size " + std::to_string(Size) +
            " exceeds the limit of " + std::to_string(MaxStillImageFileSize) + " bytes";
    return false;
  }
  F.seekg(0);
  std::vector<uint8_t> Data(static_cast<size_t>(Size));
  // Fails when fewer than Size bytes arrive, for instance if the file shrank meanwhile. An empty
  // file passes and is then rejected as an unsupported format.
  if (!F.read(reinterpret_cast<char*>(Data.data()), Size)) {
    Error = "cannot read image '" + Path + "'";
    return false;
  }
  return DecodeStillImage(Data, Image, Error, MaxPixels);
}

namespace {

// The encoder may deliver its output in several pieces, so each is added at the end; TRUE tells it
// to carry on.
gboolean AppendBytes(const gchar* Buf, gsize Count, GError**, gpointer Data) {
  auto* Out = static_cast<std::vector<uint8_t>*>(Data);
  Out->insert(Out->end(), reinterpret_cast<const uint8_t*>(Buf),
              reinterpret_cast<const uint8_t*>(Buf) + Count);
  return TRUE;
}

}  // namespace

bool EncodePngRGBA(const uint8_t* Rgba, int32_t Width, int32_t Height, int32_t Stride,
                   std::vector<uint8_t>& Out, std::string& Error) {
  // Compared in 64 bits because Width × 4 can exceed an int32_t. A larger Stride is allowed, for
  // padded rows.
  if (!Rgba || Width <= 0 || Height <= 0 || static_cast<int64_t>(Stride) < int64_t{Width} * 4) {
    Error = "cannot write PNG: invalid image size " + std::to_string(Width) + " x " +
            std::to_string(Height);
    return false;
  }
  // gdk-pixbuf only reads the buffer; it is not freed by the pixbuf.
  GdkPixbuf* Pixbuf = gdk_pixbuf_new_from_data(Rgba, GDK_COLORSPACE_RGB, TRUE, 8, Width, Height,
                                               Stride, nullptr, nullptr);
  if (!Pixbuf) {
    Error = "cannot write PNG: out of memory";
    return false;
  }
  GError* Err = nullptr;
  // Out is not cleared, so the PNG follows whatever it already holds, and a failure midway can
  // leave part of one behind.
  const bool Ok = gdk_pixbuf_save_to_callback(Pixbuf, AppendBytes, &Out, "png", &Err, nullptr);
  g_object_unref(Pixbuf);
  if (!Ok) {
    Error = "cannot write PNG: " + TakeError(Err, "encoder failed");
    return false;
  }
  return true;
}
