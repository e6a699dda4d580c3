#include "brisel/source/common/Brisel.ImageUtils.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "base/Base.Streams.h"
#include "brisel/source/common/Brisel.WebP.Decoder.h"
#include "platform/images/Images.Still.h"

namespace {

constexpr int64_t MaxInflatedSize = 268435456;

bool IsWebP(const uint8_t* Head, int64_t Got) {
  return Got == 12 && std::memcmp(Head, "RIFF", 4) == 0 && std::memcmp(Head + 8, "WEBP", 4) == 0;
}

}  // namespace

bool BriselWebPDecode(const uint8_t* Data, size_t Length, int32_t& Width, int32_t& Height,
                      std::vector<uint8_t>& Pixels) {
  std::string Error;
  if (!Data || Length == 0 || !WebPDecodeBGRA(Data, Length, Width, Height, Pixels, Error)) {
    Width = Height = 0;
    Pixels.clear();
    return false;
  }
  for (size_t I = 0; I < Pixels.size(); I += 4) {
    const uint32_t A = Pixels[I + 3];
    if (A == 255) continue;
    for (size_t C = 0; C < 3; ++C) Pixels[I + C] = static_cast<uint8_t>((Pixels[I + C] * A + 127) / 255);
  }
  return true;
}

bool BriselDecodeRasterStream(TStream& Stream, std::vector<uint8_t>& Pixels, int32_t& Width, int32_t& Height,
                              int32_t& Stride) {
  Pixels.clear();
  Width = Height = Stride = 0;
  const int64_t Size = Stream.Size();
  if (Size <= 0 || static_cast<uint64_t>(Size) > MaxStillImageFileSize) return false;
  std::vector<uint8_t> Data;
  const uint8_t* Bytes = nullptr;
  if (auto* Memory = dynamic_cast<TCustomMemoryStream*>(&Stream)) {
    Bytes = Memory->Memory();
  } else {
    Data.resize(static_cast<size_t>(Size));
    Stream.SetPosition(0);
    Stream.ReadBuffer(Data.data(), Size);
    Bytes = Data.data();
  }
  const std::span<const uint8_t> All(Bytes, static_cast<size_t>(Size));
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
    Chunk = Out.size();
    Z.next_out = Out.data() + Have;
    Z.avail_out = static_cast<uInt>(Out.size() - Have);
    Rc = inflate(&Z, Z_NO_FLUSH);
    Out.resize(Out.size() - Z.avail_out);
    if (Rc == Z_BUF_ERROR && Z.avail_in == 0) break;  // input ran out before the stream's end
  }
  inflateEnd(&Z);
  const bool Ok = (Rc == Z_OK || Rc == Z_STREAM_END || Rc == Z_BUF_ERROR) &&
                  (ExpectedLength > 0 ? Out.size() == Limit : (Rc == Z_STREAM_END && !Out.empty()));
  if (!Ok) Out.clear();
  return Ok;
}
