/*
 * Implements the part of a canvas that does not depend on the platform and gives the optional
 * operations their defaults. Public calls such as MeasureText, SharedFont and CreateSurface check
 * or cache first and then hand over to a virtual operation of the back end. Most defaults do
 * nothing or report failure, and code here builds on that: FillTiledImage falls back to direct
 * draws when tile rendering is refused, and the SaveAs methods write nothing when no pixels can be
 * locked. Shared fonts and cached widths both hang on font handles, so fonts are released through
 * DeleteFont, which clears both the cache entry and the font. Image loading decodes to pixels
 * first and then passes through LoadImageFromPixels.
 */
#include "brisel/source/common/Brisel.Canvas.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "base/Base.Exception.h"
#include "base/Base.Streams.h"
#include "brisel/source/common/Brisel.AnimatedImage.h"
#include "brisel/source/common/Brisel.ApngDecode.h"
#include "brisel/source/common/Brisel.GifDecode.h"
#include "brisel/source/common/Brisel.ImageUtils.h"
#include "brisel/source/common/Brisel.WebPAnim.h"
#include "platform/images/Images.Still.h"

namespace {

// Atomic because canvases may be made on different threads, although each one is used by a single
// thread at a time. The constructor adds 1 to the old value, so the first canvas gets number 1.
std::atomic<int32_t> CanvasCounter{0};

// Writes the low Bytes bytes of V, lowest first, whatever the byte order of the machine: 54 in 4
// bytes becomes 36 00 00 00 in hex. Bytes must not exceed 4, the size of the local buffer.
void PutLE(TStream& S, uint32_t V, int Bytes) {
  uint8_t B[4];
  for (int I = 0; I < Bytes; ++I) B[I] = static_cast<uint8_t>(V >> (8 * I));
  S.WriteBuffer(B, Bytes);
}

bool IsFinite(std::initializer_list<float> Values) {
  return std::all_of(Values.begin(), Values.end(), [](float V) { return std::isfinite(V); });
}

// The row size is computed in 64 bits, so a huge Width cannot wrap round and pass the test. A
// negative Stride fails too, which lets the writers treat Stride as an unsigned step.
bool ValidPixelBuffer(const uint8_t* Pixels, int32_t Width, int32_t Height, int32_t Stride) {
  return Pixels && Width > 0 && Height > 0 && int64_t{Stride} >= int64_t{Width} * 4;
}

}  // namespace

TBriselCanvas::TBriselCanvas() : FId(CanvasCounter.fetch_add(1) + 1) {}

TBriselCanvas::~TBriselCanvas() {
  // Shared fonts were released by the most-derived destructor; without it they are only
  // forgotten, since the back end that owns them is already gone.
  FSharedFonts.clear();
  ClearTextWidthCache();
}

// The map is swapped out before the first font goes, so FSharedFonts is already empty while the
// back end is being called, and a second call finds nothing to release.
void TBriselCanvas::ReleaseSharedFonts() {
  std::unordered_map<std::string, TBriselSharedFont> Fonts;
  Fonts.swap(FSharedFonts);
  for (const auto& [Key, Shared] : Fonts) DeleteFont(Shared.Font);
}

uint64_t TBriselCanvas::SharedFont(const TBriselFontDescription& Desc, TBriselFontMetrics& Metrics) {
  // Descriptions with the same Hash text share one font, so everything that changes the look or
  // the metrics of a font has to be part of that text.
  const std::string Key = Desc.Hash();
  if (const auto It = FSharedFonts.find(Key); It != FSharedFonts.end()) {
    Metrics = It->second.Metrics;
    return It->second.Font;
  }
  // On failure Metrics holds whatever CreateFont left there, and the next request for the same
  // description tries again.
  const uint64_t Font = CreateFont(Desc, Metrics);
  if (Font != 0) FSharedFonts.emplace(Key, TBriselSharedFont{Font, Metrics});
  return Font;
}

void TBriselCanvas::DeleteFont(uint64_t Font) {
  // The widths have to go with the font: if the back end later gives the same handle value to
  // another font, that font would otherwise be measured with the old widths.
  FWidthCache.erase(Font);
  DoDeleteFont(Font);
}

float TBriselCanvas::MeasureText(std::string_view Text, uint64_t Font) {
  // Creates an empty cache for a font seen for the first time. The reference is kept across
  // DoMeasureText, so an implementation of that must not delete this font or clear the width
  // cache; adding entries for other fonts does not move it.
  TWidthMap& Widths = FWidthCache[Font];
  if (const auto It = Widths.find(Text); It != Widths.end()) return It->second;
  const float Width = DoMeasureText(Text, Font);
  // Emptied wholesale instead of tracking use: layout measures the same few texts again and
  // again, and a full cache is rare.
  if (Widths.size() >= MaxWidthCacheEntries) Widths.clear();
  Widths.emplace(std::string(Text), Width);
  return Width;
}

void TBriselCanvas::ClearTextWidthCache() { FWidthCache.clear(); }

void TBriselCanvas::FillRoundedRect(float X, float Y, float Width, float Height, float Radius,
                                    const TBriselWebColor& Color) {
  TBriselBorderRadiuses R;
  R.TopLeftX = R.TopLeftY = R.TopRightX = R.TopRightY = Radius;
  R.BottomRightX = R.BottomRightY = R.BottomLeftX = R.BottomLeftY = Radius;
  FillRoundedRect(X, Y, Width, Height, R, Color);
}

void TBriselCanvas::DrawSimpleText(std::string_view Text, uint64_t Font, const TBriselWebColor& Color, float X,
                                   float Y) {
  DrawText(Text, Font, Color, X, Y, 1000000, 1000000);
}

std::unique_ptr<TBriselSurface> TBriselCanvas::CreateSurface(int32_t Width, int32_t Height) {
  // The area is multiplied in 64 bits, since 100000 × 100000 would overflow 32. Exactly 8192 ×
  // 8192 is still allowed.
  if (Width <= 0 || Height <= 0 || int64_t{Width} * int64_t{Height} > MaxSurfacePixels) return nullptr;
  std::unique_ptr<TBriselSurface> S = DoCreateSurface(Width, Height);
  // A surface without pixel memory counts as a failure, so callers that get a surface can rely on
  // Bits having been non-null.
  if (S && !S->Bits()) S.reset();
  return S;
}

void TBriselCanvas::WriteBMPStream(TStream& Stream, const uint8_t* Pixels, int32_t Width, int32_t Height,
                                   int32_t Stride) {
  if (!ValidPixelBuffer(Pixels, Width, Height, Stride)) return;
  // The file size field is 32 bits wide.
  const uint64_t ImageSize = uint64_t(Width) * uint64_t(Height) * 4;
  // The 54 bytes are the 14-byte file header and the 40-byte info header. A 2 × 2 image has 16
  // pixel bytes and gives a file of 70.
  if (ImageSize + 54 > UINT32_MAX) return;
  Stream.WriteBuffer("BM", 2);
  PutLE(Stream, static_cast<uint32_t>(ImageSize + 54), 4);
  PutLE(Stream, 0, 4);
  PutLE(Stream, 54, 4);
  PutLE(Stream, 40, 4);
  PutLE(Stream, static_cast<uint32_t>(Width), 4);
  PutLE(Stream, static_cast<uint32_t>(Height), 4);
  PutLE(Stream, 1, 2);
  PutLE(Stream, 32, 2);
  PutLE(Stream, 0, 4);
  PutLE(Stream, static_cast<uint32_t>(ImageSize), 4);
  // These 16 zero bytes complete the 40-byte info header; the pixel offset of 54 written above
  // depends on them.
  for (int I = 0; I < 4; ++I) PutLE(Stream, 0, 4);
  // A positive height in a BMP means that the bottom row comes first, so the rows are written in
  // reverse. Only Width × 4 bytes of each row go out, which drops any padding in Stride.
  for (int32_t Row = Height - 1; Row >= 0; --Row)
    Stream.WriteBuffer(Pixels + static_cast<size_t>(Row) * static_cast<size_t>(Stride), int64_t{Width} * 4);
}

void TBriselCanvas::WritePNGStream(TStream& Stream, const uint8_t* Pixels, int32_t Width, int32_t Height,
                                   int32_t Stride) {
  if (!ValidPixelBuffer(Pixels, Width, Height, Stride)) return;
  const uint64_t Bytes = uint64_t(Width) * uint64_t(Height) * 4;
  // Limits the memory taken for the copy and also keeps Width * 4 in the encoder call below within
  // 32 bits.
  if (Bytes > uint64_t(MaxSurfacePixels) * 4) return;
  std::vector<uint8_t> Rgba(static_cast<size_t>(Bytes));
  uint8_t* D = Rgba.data();
  for (int32_t Y = 0; Y < Height; ++Y) {
    const uint8_t* S = Pixels + static_cast<size_t>(Y) * static_cast<size_t>(Stride);
    for (int32_t X = 0; X < Width; ++X, S += 4, D += 4) {
      const unsigned A = S[3];
      // Back to straight alpha, rounded; A of 0 or 255 leaves the channels as they are.
      auto Straight = [A](unsigned C) {
        // Undoes the premultiplication, where half of A is added for rounding: C = 64 with A = 128
        // gives (16320 + 64) / 128 = 128. The cap matters when a channel is larger than its alpha,
        // as C = 200 with A = 128 would give 398.
        return (A > 0 && A < 255) ? static_cast<uint8_t>(std::min(255u, (C * 255 + A / 2) / A))
                                  : static_cast<uint8_t>(C);
      };
      // The source is BGRA and the encoder takes RGBA, so the first and third channels change
      // places.
      D[0] = Straight(S[2]);
      D[1] = Straight(S[1]);
      D[2] = Straight(S[0]);
      D[3] = static_cast<uint8_t>(A);
    }
  }
  std::vector<uint8_t> Png;
  std::string Error;
  // The stream is touched only after the whole image has been encoded, so a failed encoding leaves
  // it unchanged.
  if (EncodePngRGBA(Rgba.data(), Width, Height, Width * 4, Png, Error))
    Stream.WriteBuffer(Png.data(), static_cast<int64_t>(Png.size()));
}

void TBriselCanvas::SaveAsPNG(TStream& Stream) {
  uint8_t* Pixels = nullptr;
  int32_t W = 0, H = 0, Stride = 0;
  // A refused lock returns without an unlock; after a successful one, each way out below unlocks
  // exactly once.
  if (!LockOffscreenPixels(Pixels, W, H, Stride)) return;
  try {
    WritePNGStream(Stream, Pixels, W, H, Stride);
  } catch (...) {
    // Writing to the stream can raise, and the pixels must not stay locked when it does.
    UnlockOffscreenPixels(Pixels);
    throw;
  }
  UnlockOffscreenPixels(Pixels);
}

void TBriselCanvas::SaveAsBMP(TStream& Stream) {
  uint8_t* Pixels = nullptr;
  int32_t W = 0, H = 0, Stride = 0;
  if (!LockOffscreenPixels(Pixels, W, H, Stride)) return;
  try {
    WriteBMPStream(Stream, Pixels, W, H, Stride);
  } catch (...) {
    UnlockOffscreenPixels(Pixels);
    throw;
  }
  UnlockOffscreenPixels(Pixels);
}

void TBriselCanvas::SaveAsPNG(const std::string& FileName) {
  // The file is created before the pixels are locked, so it exists even when there is no
  // off-screen image to write.
  TFileStream File(FileName, TFileMode::fmCreate);
  SaveAsPNG(static_cast<TStream&>(File));
}

void TBriselCanvas::SaveAsBMP(const std::string& FileName) {
  TFileStream File(FileName, TFileMode::fmCreate);
  SaveAsBMP(static_cast<TStream&>(File));
}

// ---- virtual operations: the safe defaults ----

std::unique_ptr<TBriselSurface> TBriselCanvas::DoCreateSurface(int32_t, int32_t) { return nullptr; }

// Clears the outputs and reports that there is no off-screen image, which makes SaveAsPNG and
// SaveAsBMP write nothing.
bool TBriselCanvas::LockOffscreenPixels(uint8_t*& Pixels, int32_t& Width, int32_t& Height, int32_t& Stride) {
  Pixels = nullptr;
  Width = Height = Stride = 0;
  return false;
}

void TBriselCanvas::UnlockOffscreenPixels(uint8_t*) {}
float TBriselCanvas::DCScale(uint64_t) { return 1.0f; }
bool TBriselCanvas::BeginSurfaceDraw(TBriselSurface*, float) { return false; }
void TBriselCanvas::EndSurfaceDraw() {}
void TBriselCanvas::ClearSurface(const TBriselWebColor&) {}
void TBriselCanvas::DrawSurface(TBriselSurface*, float, float, float, float, float) {}
void TBriselCanvas::PushOpacity(float) {}
void TBriselCanvas::PopOpacity() {}
void TBriselCanvas::PushMask(uint64_t, float, float, float, float) {}
void TBriselCanvas::PopMask() {}
bool TBriselCanvas::SetBlendMode(TBriselBlendMode) { return false; }
void TBriselCanvas::ResetBlendMode() {}

void TBriselCanvas::SetPathStrokeStyle(TBriselLineCap Cap, TBriselLineJoin Join) {
  FPathLineCap = Cap;
  FPathLineJoin = Join;
}

void TBriselCanvas::SetFastPathAntialias(bool) {}
void TBriselCanvas::SetPathCurveTolerance(float) {}

// Copies the dash lengths, so the caller's array need not outlive the call. The base class only
// stores the pattern; applying it is up to the back end.
void TBriselCanvas::SetPathDashStyle(std::span<const float> Dashes, float Offset) {
  FDashArray.assign(Dashes.begin(), Dashes.end());
  FDashOffset = Offset;
}

void TBriselCanvas::ClearPathDashStyle() {
  FDashArray.clear();
  FDashOffset = 0;
}

bool TBriselCanvas::InstallFontFromMemory(const void*, int32_t, uint64_t& Handle) {
  Handle = 0;
  return false;
}

void TBriselCanvas::UninstallFont(uint64_t) {}

// False with an empty list means that no line breaking was done here, not that the text has no
// lines.
bool TBriselCanvas::BreakTextLines(std::string_view, uint64_t, float, bool, TBriselTextEnds& Ends) {
  Ends.clear();
  return false;
}

void TBriselCanvas::DrawTextLine(std::string_view Text, uint64_t Font, const TBriselWebColor& Color, float X,
                                 float Y, bool) {
  DrawSimpleText(Text, Font, Color, X, Y);
}

void TBriselCanvas::DrawTextAtBaseline(std::string_view Text, uint64_t Font, const TBriselFontMetrics& Metrics,
                                       const TBriselWebColor& Color, float X, float BaselineY) {
  // DrawText takes the top of the line, so the ascent is subtracted: a baseline at 100 with an
  // ascent of 12 gives a top of 88.
  DrawText(Text, Font, Color, X, BaselineY - Metrics.Ascent, 1000000, Metrics.Height);
}

void TBriselCanvas::StrokeTextAtBaseline(std::string_view, uint64_t, const TBriselFontMetrics&,
                                         const TBriselWebColor&, float, float, float) {}

bool TBriselCanvas::GetImageAspectInfo(uint64_t, float& Ratio) {
  Ratio = 0;
  return false;
}

void TBriselCanvas::FillTiledImage(uint64_t Image, float OriginX, float OriginY, float TileWidth, float TileHeight,
                                   float ClipX, float ClipY, float ClipWidth, float ClipHeight) {
  // The negated comparisons also turn away NaN, which a test for <= 0 would let through.
  if (Image == 0 || !(TileWidth > 0) || !(TileHeight > 0) || !(ClipWidth > 0) || !(ClipHeight > 0)) return;
  // NaN or infinite geometry has no tiling; it would only make the counts below meaningless.
  if (!IsFinite({OriginX, OriginY, TileWidth, TileHeight, ClipX, ClipY, ClipWidth, ClipHeight})) return;
  double TW = TileWidth, TH = TileHeight;
  // An upper bound for the columns: the tiles that fit in the clip, plus 2 for the partly visible
  // ones at its edges.
  double CountX = ClipWidth / TW + 2;
  double CountY = ClipHeight / TH + 2;
  // With this many draws it pays to render a block of tiles into one image and tile with that. A 1
  // × 1 tile over a 1000 × 1000 clip has counts of 1002 each, so a 256 × 256 block is built, and
  // tiling with it from the clip's corner takes 4 × 4 draws.
  if (CountX * CountY > 4096) {
    // Enough repeats to make the block about 256 units wide, but no more than the clip can use and
    // at most 256. A tile already 256 or wider gives 1.
    const double RepeatX = std::ceil(std::max(1.0, std::min(std::min(CountX, 256.0), 256.0 / TW)));
    const double RepeatY = std::ceil(std::max(1.0, std::min(std::min(CountY, 256.0), 256.0 / TH)));
    float ScaleX = 1, ScaleY = 1;
    GetTransformScale(ScaleX, ScaleY);
    // The block gets as many pixels as it covers on the device, within 1 to 4096, so that it stays
    // sharp on a scaled canvas: 256 units at scale 2 make 512 pixels.
    const double PixelsX = std::ceil(std::min(4096.0, std::max(1.0, RepeatX * TW * std::max(1.0f, ScaleX))));
    const double PixelsY = std::ceil(std::min(4096.0, std::max(1.0, RepeatY * TH * std::max(1.0f, ScaleY))));
    // A block of one tile would gain nothing and the recursion below would not advance, so
    // rendering begins only when at least one axis repeats.
    if (RepeatX * RepeatY > 1 && BeginTileRender(static_cast<int32_t>(PixelsX), static_cast<int32_t>(PixelsY))) {
      // Maps block units to the pixels of the block, including the rounding up and the limit of
      // 4096, so the repeats fill it exactly and leave no seam.
      ConcatMatrix(static_cast<float>(PixelsX / (RepeatX * TW)), 0, 0, static_cast<float>(PixelsY / (RepeatY * TH)),
                   0, 0);
      for (int R = 0; R < static_cast<int>(RepeatY); ++R)
        for (int C = 0; C < static_cast<int>(RepeatX); ++C)
          DrawImage(Image, static_cast<float>(C * TW), static_cast<float>(R * TH), TileWidth, TileHeight);
      const uint64_t Big = EndTileRender();
      if (Big == 0) return;
      // The block is itself a tile with the same origin, so the pattern keeps its phase. The
      // larger tile lowers the counts, and very small tiles may go through several such rounds.
      FillTiledImage(Big, OriginX, OriginY, static_cast<float>(RepeatX * TW), static_cast<float>(RepeatY * TH),
                     ClipX, ClipY, ClipWidth, ClipHeight);
      FreeImage(Big);
      return;
    }
    // Reached when no block could be rendered. The tiles are then enlarged to bound the work: a
    // width of ClipWidth / 998 brings CountX to 1000, so at most a million draws remain.
    if (CountX * CountY > 1000000) {
      if (CountX > 1000) TW = ClipWidth / 998.0;
      if (CountY > 1000) TH = ClipHeight / 998.0;
      CountX = ClipWidth / TW + 2;
      CountY = ClipHeight / TH + 2;
    }
  }
  // The fractional part brought into the range from 0 to 1 for negative values too, so -0.75 gives
  // 0.25. Without that, a clip left of the origin would start its first tile too far right and
  // leave a gap.
  auto Frac = [](double V) {
    const double F = V - std::trunc(V);
    return F < 0 ? F + 1 : F;
  };
  // The left edge of the tile that contains ClipX. With ClipX 10, OriginX 25 and TW 20 the
  // fraction is 0.25 and StartX is 5, one tile left of the origin; a clip 50 wide then needs
  // ceil(55 / 20) = 3 columns.
  const double StartX = ClipX - TW * Frac((double(ClipX) - OriginX) / TW);
  const double StartY = ClipY - TH * Frac((double(ClipY) - OriginY) / TH);
  // In exact arithmetic the counts never exceed CountX and CountY; far from the origin float
  // rounding could make them huge, so they are held to that.
  const double Columns = std::min(std::ceil((double(ClipWidth) + ClipX - StartX) / TW), std::ceil(CountX));
  const double Rows = std::min(std::ceil((double(ClipHeight) + ClipY - StartY) / TH), std::ceil(CountY));
  for (int64_t R = 0; R < static_cast<int64_t>(Rows); ++R)
    for (int64_t C = 0; C < static_cast<int64_t>(Columns); ++C)
      DrawImage(Image, static_cast<float>(StartX + C * TW), static_cast<float>(StartY + R * TH),
                static_cast<float>(TW), static_cast<float>(TH));
}

uint64_t TBriselCanvas::LoadImageFromStream(TStream& Stream) {
  std::vector<uint8_t> Pixels;
  int32_t Width = 0, Height = 0, Stride = 0;
  if (!BriselDecodeRasterStream(Stream, Pixels, Width, Height, Stride)) return 0;
  // Pixels is freed on return, so this relies on LoadImageFromPixels making its own copy.
  return LoadImageFromPixels(Width, Height, Pixels.data(), Stride);
}

uint64_t TBriselCanvas::LoadWebPFile(const std::string& Path) {
  TFileStream File(Path, TFileMode::fmOpenRead);
  // What the file may hold is decided by LoadImageFromStream, and since that is virtual, a back
  // end's own loader is used here as well.
  return LoadImageFromStream(File);
}

uint64_t TBriselCanvas::LoadSVGFromData(const void*, int32_t) { return 0; }
TBriselSvgCanvasRenderer* TBriselCanvas::ImageSvgRenderer(uint64_t) { return nullptr; }

std::shared_ptr<TBriselAnimatedImage> TBriselCanvas::LoadAnimatedFromStream(TStream* Stream) {
  if (!Stream) return nullptr;
  TBriselRawAnimation Raw;
  std::string Error;
  bool Decoded = false;
  // The probes run in turn on the same stream, so each has to leave it where the next probe or the
  // matching decoder expects to start. A stream that none of them accepts leaves Decoded false.
  if (BriselIsGifStream(*Stream))
    Decoded = BriselDecodeGif(*Stream, Raw, Error);
  else if (BriselIsApngStream(*Stream))
    Decoded = BriselDecodeApng(*Stream, Raw, Error);
  else if (BriselIsWebPAnimStream(*Stream))
    Decoded = BriselDecodeWebPAnim(*Stream, Raw, Error);
  if (!Decoded || Raw.Frames.empty()) return nullptr;
  auto Image = std::make_shared<TBriselAnimatedImage>();
  Image->Width = Raw.Width;
  Image->Height = Raw.Height;
  Image->LoopCount = Raw.LoopCount;
  for (TBriselRawAnimFrame& Frame : Raw.Frames) {
    // Each frame is a full image of the animation's size with tightly packed rows, so frames can
    // be shown without combining them with earlier ones.
    const uint64_t Handle = LoadImageFromPixels(Raw.Width, Raw.Height, Frame.Pixels.data(), Raw.Width * 4);
    // Each frame's pixels go as soon as the canvas has its copy: a long animation never holds
    // both forms of every frame at once.
    std::vector<uint8_t>().swap(Frame.Pixels);
    // The frame images belong to whoever holds the animation, and here nobody will get it. If the
    // third frame is refused, the first two are freed before null is returned.
    if (Handle == 0) {
      for (const TBriselAnimFrame& Added : Image->Frames) FreeImage(Added.Handle);
      return nullptr;
    }
    Image->AddFrame(Handle, Frame.DelayMs);
  }
  return Image;
}

// Refusing here sends FillTiledImage to its direct draws; a back end that returns true must also
// supply EndTileRender.
bool TBriselCanvas::BeginTileRender(int32_t, int32_t) { return false; }
uint64_t TBriselCanvas::EndTileRender() { return 0; }

void TBriselCanvas::GetTransformScale(float& ScaleX, float& ScaleY) {
  ScaleX = 1;
  ScaleY = 1;
}

void TBriselCanvas::BeginPath() {}
void TBriselCanvas::MoveTo(float, float) {}
void TBriselCanvas::LineTo(float, float) {}
void TBriselCanvas::CurveTo(float, float, float, float, float, float) {}
void TBriselCanvas::ClosePath() {}
void TBriselCanvas::FillPath(const TBriselWebColor&, TBriselFillRule) {}
void TBriselCanvas::StrokePath(const TBriselWebColor&, float) {}
void TBriselCanvas::FillAndStrokePath(const TBriselWebColor&, const TBriselWebColor&, TBriselFillRule, float) {}
// Starting a new path drops the current one. The call is virtual, so a back end that overrides
// BeginPath gets a matching DiscardPath.
void TBriselCanvas::DiscardPath() { BeginPath(); }
void TBriselCanvas::ClipPath(TBriselFillRule) {}

namespace {

// Fills the current path with a gradient: the path becomes the clip, and the gradient fills
// the unit square under the layer's matrix, or a huge square when the layer has none.
template <typename TLayer, typename TFill>
void FillPathWithGradient(TBriselCanvas& Canvas, const TLayer* Layer, TBriselFillRule Rule, TFill Fill) {
  // Saving and restoring confines the clip and the matrix to this fill. A back end that uses this
  // default needs a working ClipPath, since nothing else limits the fill to the path.
  Canvas.SaveState();
  Canvas.ClipPath(Rule);
  const TBriselBorderRadiuses NoRadii;
  if (Layer && Layer->HasMatrix) {
    const float* M = Layer->Matrix;
    Canvas.ConcatMatrix(M[0], M[1], M[2], M[3], M[4], M[5]);
    // The rectangle runs from -1 to 2 on both axes, so it reaches one unit beyond the unit square
    // on every side.
    Fill(-1, -1, 3, 3, NoRadii, Layer);
  } else {
    // Covers -1000000 to 1000000 on both axes. A null layer also comes here and is left to the
    // fill operation, which draws nothing for it.
    Fill(-1000000, -1000000, 2000000, 2000000, NoRadii, Layer);
  }
  Canvas.RestoreState();
}

}  // namespace

void TBriselCanvas::FillPathLinearGradient(const TBriselLinearGradientLayer* Layer, TBriselFillRule Rule) {
  FillPathWithGradient(*this, Layer, Rule, [this](float X, float Y, float W, float H, const TBriselBorderRadiuses& R,
                                                  const TBriselLinearGradientLayer* L) {
    FillLinearGradient(X, Y, W, H, R, L);
  });
}

void TBriselCanvas::FillPathRadialGradient(const TBriselRadialGradientLayer* Layer, TBriselFillRule Rule) {
  FillPathWithGradient(*this, Layer, Rule, [this](float X, float Y, float W, float H, const TBriselBorderRadiuses& R,
                                                  const TBriselRadialGradientLayer* L) {
    FillRadialGradient(X, Y, W, H, R, L);
  });
}

// Nothing is stroked by default, but the path is still dropped so that it does not run into the
// next one.
void TBriselCanvas::StrokePathLinearGradient(const TBriselLinearGradientLayer*, float) { DiscardPath(); }
void TBriselCanvas::StrokePathRadialGradient(const TBriselRadialGradientLayer*, float) { DiscardPath(); }
void TBriselCanvas::ConcatMatrix(float, float, float, float, float, float) {}
bool TBriselCanvas::SupportsTransform() { return true; }
void TBriselCanvas::SetViewSize(int32_t, int32_t, float) {}
void TBriselCanvas::SetScale(float Scale) { FScale = Scale; }
