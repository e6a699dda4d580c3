// TCustomImageList / TImageList: numbered images of one nominal size (Width × Height at 96 dpi),
// each kept in one or more resolutions. Callers ask for an image at the pixel width they draw
// with (a 16-px list serves a 24-px tool bar, or a doubled screen): an exact resolution is
// handed out as it is, any other is scaled from the nearest larger one (or the largest) and
// kept for the next request. Images come from pixel data (TBitmap) or PNG bytes; images drawn
// elsewhere (SVG icons) are added as bitmaps. Listeners registered with RegisterChanges hear
// every change. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "platform/widgets/Widgets.Controls.h"

class TCustomImageList : public TComponent {
 public:
  explicit TCustomImageList(TComponent* AOwner) : TComponent(AOwner) {}
  ~TCustomImageList() override;

  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  // Changing the nominal size keeps the images (they are scaled on request).
  void SetSize(int32_t AWidth, int32_t AHeight);
  int32_t Count() const { return static_cast<int32_t>(FImages.size()); }

  // Adds an image in one resolution; its index. An empty bitmap raises EComponentError.
  int32_t Add(const TBitmap& Image);
  // Adds a PNG image; raises EComponentError naming the defect for data that is not a
  // readable PNG or larger than 1024 × 1024.
  int32_t AddPng(std::span<const uint8_t> Data);
  // Gives image Index one more resolution (replacing one of the same width).
  void AddResolution(int32_t Index, const TBitmap& Image);
  void Delete(int32_t Index);
  void Clear();

  // Image Index at Width pixels (height in proportion); null for a bad index or width. The
  // bitmap stays valid until the list changes.
  const TBitmap* Resolution(int32_t Index, int32_t AWidth);

  // Counts the changes: images handed out before a change may differ from those after it even
  // when they sit at the same address.
  uint64_t ChangeCount() const { return FChangeCount; }

  // OnChange-style listeners, keyed by their owner.
  void RegisterChanges(const void* Owner, std::function<void()> Changed);
  void UnRegisterChanges(const void* Owner);
  TNotifyEvent OnChange;

 private:
  struct TImage {
    std::vector<TBitmap> Sources;                // as added
    std::map<int32_t, TBitmap> Scaled;           // by width
  };
  void Changed();
  TImage& At(int32_t Index);
  int32_t FWidth = 16, FHeight = 16;
  uint64_t FChangeCount = 0;
  std::vector<TImage> FImages;
  std::vector<std::pair<const void*, std::function<void()>>> FListeners;
};

class TImageList : public TCustomImageList {
 public:
  using TCustomImageList::TCustomImageList;
};
