/*
 * Carries pictures from the rendering library to the widget layer. One pair of functions wraps a
 * paint: the first sizes and clears an off-screen bitmap for a rectangle, the second puts it on
 * the same rectangle. The SVG functions load an image handle, draw it into a temporary bitmap on
 * the shared canvas, free the handle and copy the pixels out, undoing the premultiplied alpha on
 * the way.
 */
#include "brisel/source/paintbox/Brisel.Bitmap.LCL.h"

#include <algorithm>
#include <vector>

#include "brisel/source/common/Brisel.Canvas.h"
#include "brisel/source/common/Brisel.ControlBase.h"
#include "brisel/source/common/Brisel.Engine.h"
#include "brisel/source/paintbox/Brisel.Bitmap.h"
#include "brisel/source/paintbox/Brisel.DrawingCanvas.h"
#include "platform/widgets/Widgets.Resources.h"

namespace {

// Frees an image handle of a canvas when the scope ends, also when an exception passes.
class [[nodiscard]] TImageGuard {
 public:
  // Takes over the handle; zero stands for no image and is not freed.
  TImageGuard(TBriselCanvas* Canvas, uint64_t Image) : FCanvas(Canvas), FImage(Image) {}
  ~TImageGuard() {
    if (FImage != 0) FCanvas->FreeImage(FImage);
  }
  TImageGuard(const TImageGuard&) = delete;
  TImageGuard& operator=(const TImageGuard&) = delete;

 private:
  TBriselCanvas* FCanvas;
  uint64_t FImage;
};

}  // namespace

TBriselWebColor BriselColor(TColor Color, uint8_t Alpha) {
  const TColor C = ColorToRGB(Color);
  return TBriselWebColor::Create(Red(C), Green(C), Blue(C), Alpha);
}

TBriselDrawingCanvas* BriselBitmapBeginDraw(TBriselBitmap& Bitmap, TCanvas& Canvas, const TRect& Rect,
                                            const TControl* Control) {
  // Just the size of Rect matters here; its position is used by BriselBitmapEndDraw, so both calls
  // need the same Rect.
  return Bitmap.BeginDrawFor(Canvas.Handle(), Rect.Width(), Rect.Height(), TBriselWebColor::Transparent(),
                             BriselControlScale(Control));
}

void BriselBitmapEndDraw(TBriselBitmap& Bitmap, TCanvas& Canvas, const TRect& Rect) {
  Bitmap.EndDrawTo(Canvas.Handle(), Rect.Left, Rect.Top, Rect.Width(), Rect.Height(), false);
}

std::unique_ptr<TBitmap> BriselBitmapToLCL(TBriselBitmap& Bitmap) {
  auto Result = std::make_unique<TBitmap>();
  const uint8_t* Bits = Bitmap.GetBits();
  if (Bits == nullptr) return Result;
  const int32_t W = Bitmap.GetWidth(), H = Bitmap.GetHeight(), Stride = Bitmap.GetStride();
  std::vector<uint8_t> Data(static_cast<size_t>(W) * static_cast<size_t>(H) * 4);
  for (int32_t Y = 0; Y < H; ++Y) {
    const uint8_t* Src = Bits + static_cast<size_t>(Y) * static_cast<size_t>(Stride);
    uint8_t* Dst = Data.data() + static_cast<size_t>(Y) * static_cast<size_t>(W) * 4;
    for (int32_t X = 0; X < W; ++X, Src += 4, Dst += 4) {
      const uint32_t A = Src[3];
      // Opaque and fully transparent pixels need no conversion, and taking alpha 0 out here keeps
      // the division below from dividing by zero.
      if (A == 0 || A == 255) {
        std::copy(Src, Src + 4, Dst);
        continue;
      }
      // Adding A / 2 rounds to nearest: a stored 64 at alpha 128 gives (16320 + 64) / 128 = 128.
      // The cap covers a colour byte larger than its alpha.
      for (int I = 0; I < 3; ++I) Dst[I] = static_cast<uint8_t>(std::min<uint32_t>(255, (Src[I] * 255u + A / 2) / A));
      Dst[3] = static_cast<uint8_t>(A);
    }
  }
  Result->LoadFromRawImage(W, H, std::move(Data));
  return Result;
}

uint64_t BriselLoadSvgResource(std::string_view Name, TBriselCanvas* Canvas) {
  // The stream just tests that the resource exists; the bytes come from ResourceData.
  std::unique_ptr<TStream> Stream = CreateResourceStream(Name, RT_RCDATA);
  if (Stream == nullptr) return 0;
  if (Canvas == nullptr) Canvas = BriselSharedCanvas();
  const std::string_view Data = ResourceData(Name, RT_RCDATA);
  return Canvas->LoadSVGFromData(Data.data(), static_cast<int32_t>(Data.size()));
}

namespace {

std::unique_ptr<TBitmap> ImageToLCL(uint64_t Image, int32_t Width, int32_t Height) {
  if (Image == 0) return nullptr;
  TBriselCanvas* Shared = BriselSharedCanvas();
  // From here every return frees the image, also the one taken when drawing cannot begin. Image
  // must therefore come from the shared canvas, as it does in both callers.
  TImageGuard Guard(Shared, Image);
  TBriselBitmap Bitmap(Width, Height, Shared);
  TBriselDrawingCanvas* D = Bitmap.BeginDraw(TBriselWebColor::Transparent());
  if (D == nullptr) return nullptr;
  D->DrawImage(Image, 0, 0, static_cast<float>(Width), static_cast<float>(Height));
  Bitmap.EndDraw();
  return BriselBitmapToLCL(Bitmap);
}

}  // namespace

std::unique_ptr<TBitmap> BriselSvgResourceToLCL(std::string_view Name, int32_t Width, int32_t Height) {
  return ImageToLCL(BriselLoadSvgResource(Name, nullptr), Width, Height);
}

std::unique_ptr<TBitmap> BriselSvgToLCL(std::string_view Svg, int32_t Width, int32_t Height) {
  if (Svg.empty()) return nullptr;
  return ImageToLCL(BriselSharedCanvas()->LoadSVGFromData(Svg.data(), static_cast<int32_t>(Svg.size())), Width,
                    Height);
}
