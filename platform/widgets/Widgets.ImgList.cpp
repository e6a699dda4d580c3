/*
 * Keeps images as straight-alpha bitmaps and serves them at the pixel width a caller asks for.
 * Add, AddPng and AddResolution fill an entry's Sources; Resolution hands one of these out
 * directly or fills the entry's Scaled map through ScaleImage on first request. Edits that take
 * effect end in Changed, which raises the counter before it tells the listeners. A bad index
 * throws when editing but gives null in Resolution.
 */
#include "platform/widgets/Widgets.ImgList.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/graphics/Graphics.Context.h"
#include "platform/images/Images.Still.h"

namespace {

constexpr int32_t MaxImageSide = 1024;

// Scales a straight-alpha BGRA image to W × H through a premultiplied surface, so that
// transparent pixels do not bleed their colour into the edges.
TBitmap ScaleImage(const TBitmap& Source, int32_t W, int32_t H) {
  TBitmap Result;
  std::vector<uint8_t> Pre = Source.Pixels();
  for (size_t I = 0; I + 3 < Pre.size(); I += 4) {
    const unsigned A = Pre[I + 3];
    // Adding 127 rounds to nearest: colour 200 at alpha 128 gives 25727 / 255 = 100.
    for (size_t C = 0; C < 3; ++C) Pre[I + C] = static_cast<uint8_t>((Pre[I + C] * A + 127) / 255);
  }
  auto From = TGraphicsBitmap::CreateCopy(Source.Width(), Source.Height(), Pre.data(), Source.Width() * 4);
  auto To = TGraphicsBitmap::Create(W, H);
  if (From == nullptr || To == nullptr) return Result;
  {
    // The inner block ends the context's life before the surface is flushed and its pixels are
    // read.
    TGraphicsContext Context(*To);
    Context.DrawBitmap(*From, 0, 0, W, H);
  }
  To->Flush();
  std::vector<uint8_t> Out(static_cast<size_t>(W) * static_cast<size_t>(H) * 4);
  for (int32_t Y = 0; Y < H; ++Y) {
    const uint8_t* Row = To->Bits() + static_cast<size_t>(Y) * static_cast<size_t>(To->Stride());
    for (int32_t X = 0; X < W; ++X) {
      const uint8_t* P = Row + X * 4;
      uint8_t* Q = &Out[(static_cast<size_t>(Y) * static_cast<size_t>(W) + static_cast<size_t>(X)) * 4];
      const unsigned A = P[3];
      // Undoes the premultiplying, where rounding may cost a step: 100 at alpha 128 gives 25564 /
      // 128 = 199. The cap covers a colour above its alpha, and alpha 0 would divide by zero.
      for (int C = 0; C < 3; ++C) Q[C] = A == 0 ? 0 : static_cast<uint8_t>(std::min(255u, (P[C] * 255u + A / 2) / A));
      Q[3] = static_cast<uint8_t>(A);
    }
  }
  Result.LoadFromRawImage(W, H, std::move(Out));
  return Result;
}

}  // namespace

TCustomImageList::~TCustomImageList() { MarkDestroying(); }

// Scaled copies stay, since they are keyed by requested width and do not depend on the nominal
// size.
void TCustomImageList::SetSize(int32_t AWidth, int32_t AHeight) {
  if (AWidth <= 0 || AHeight <= 0 || (AWidth == FWidth && AHeight == FHeight)) return;
  FWidth = AWidth;
  FHeight = AHeight;
  Changed();
}

TCustomImageList::TImage& TCustomImageList::At(int32_t Index) {
  if (Index < 0 || Index >= Count())
    throw EComponentError("image index " + std::to_string(Index) + " is outside the list '" + Name() + "' of " +
                          std::to_string(Count()));
  return FImages[static_cast<size_t>(Index)];
}

int32_t TCustomImageList::Add(const TBitmap& Image) {
  if (Image.Empty()) throw EComponentError("cannot add an empty image to the list '" + Name() + "'");
  FImages.push_back(TImage{{Image}, {}});
  FImages.back().Sources.back().OnChange = nullptr;
  Changed();
  return Count() - 1;
}

int32_t TCustomImageList::AddPng(std::span<const uint8_t> Data) {
  if (SniffStillImage(Data) != TStillImageFormat::sifPng)
    throw EComponentError("cannot add an image to the list '" + Name() + "': the data is not a PNG image");
  TStillImage Decoded;
  std::string Error;
  // This limit is on the pixel count, so 2048 × 512 would pass it; the sides are therefore checked
  // separately below.
  if (!DecodeStillImage(Data, Decoded, Error, static_cast<uint64_t>(MaxImageSide) * MaxImageSide))
    throw EComponentError("cannot add an image to the list '" + Name() + "': " + Error);
  if (Decoded.Width > MaxImageSide || Decoded.Height > MaxImageSide)
    throw EComponentError("cannot add an image to the list '" + Name() + "': " + std::to_string(Decoded.Width) + " × " +
                          std::to_string(Decoded.Height) + " pixels exceeds " + std::to_string(MaxImageSide) + " per side");
  // The decoder hands out premultiplied pixels; the list keeps straight alpha.
  std::vector<uint8_t>& P = Decoded.Pixels;
  for (size_t I = 0; I + 3 < P.size(); I += 4) {
    const unsigned A = P[I + 3];
    for (size_t C = 0; C < 3; ++C) P[I + C] = A == 0 ? 0 : static_cast<uint8_t>(std::min(255u, (P[I + C] * 255u + A / 2) / A));
  }
  TBitmap Image;
  Image.LoadFromRawImage(Decoded.Width, Decoded.Height, std::move(P));
  return Add(Image);
}

void TCustomImageList::AddResolution(int32_t Index, const TBitmap& Image) {
  if (Image.Empty()) throw EComponentError("cannot add an empty image to the list '" + Name() + "'");
  TImage& I = At(Index);
  std::erase_if(I.Sources, [&](const TBitmap& B) { return B.Width() == Image.Width(); });
  I.Sources.push_back(Image);
  I.Sources.back().OnChange = nullptr;
  // A new source can change which one scales best: with 16 and now 32, a 24 made from the 16 is
  // outdated.
  I.Scaled.clear();
  Changed();
}

void TCustomImageList::Delete(int32_t Index) {
  // Called only for its range check, which throws before anything is erased.
  At(Index);
  FImages.erase(FImages.begin() + Index);
  Changed();
}

void TCustomImageList::Clear() {
  if (FImages.empty()) return;
  FImages.clear();
  Changed();
}

// With sources 16 and 32, a request for 24 scales the 32 down and one for 48 scales it up.
const TBitmap* TCustomImageList::Resolution(int32_t Index, int32_t AWidth) {
  if (Index < 0 || Index >= Count() || AWidth <= 0 || AWidth > MaxImageSide) return nullptr;
  TImage& I = FImages[static_cast<size_t>(Index)];
  // The smallest larger source scales down best; without one, the largest scales up.
  const TBitmap* Larger = nullptr;
  const TBitmap* Largest = nullptr;
  for (const TBitmap& B : I.Sources) {
    if (B.Width() == AWidth) return &B;
    if (B.Width() > AWidth && (Larger == nullptr || B.Width() < Larger->Width())) Larger = &B;
    if (Largest == nullptr || B.Width() > Largest->Width()) Largest = &B;
  }
  const TBitmap* Best = Larger != nullptr ? Larger : Largest;
  if (Best == nullptr) return nullptr;
  if (const auto It = I.Scaled.find(AWidth); It != I.Scaled.end()) return &It->second;
  // A 32 × 20 source at width 24 gets height 15; the minimum of 1 keeps very flat images from
  // vanishing.
  const int32_t H = std::max(1, static_cast<int32_t>(std::nearbyint(static_cast<double>(Best->Height()) * AWidth / Best->Width())));
  TBitmap Scaled = ScaleImage(*Best, AWidth, H);
  // A failed scaling is not stored, so the next request tries again.
  if (Scaled.Empty()) return nullptr;
  // Map entries do not move on insertion, so bitmaps handed out earlier for other widths keep
  // their address.
  return &I.Scaled.emplace(AWidth, std::move(Scaled)).first->second;
}

void TCustomImageList::RegisterChanges(const void* Owner, std::function<void()> Listener) {
  FListeners.emplace_back(Owner, std::move(Listener));
}

void TCustomImageList::UnRegisterChanges(const void* Owner) {
  std::erase_if(FListeners, [Owner](const auto& L) { return L.first == Owner; });
}

void TCustomImageList::Changed() {
  ++FChangeCount;
  // Iterating over a copy lets a listener register or unregister during its call without
  // invalidating the loop.
  const auto Copy = FListeners;
  for (const auto& L : Copy) L.second();
  if (OnChange) OnChange(this);
}
