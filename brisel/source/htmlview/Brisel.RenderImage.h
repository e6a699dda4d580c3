// TBriselRenderImage: the box of a replaced element (images, inline SVG). Its layout sizes the
// content box from the element's natural size, the CSS width and height, min/max limits and the
// natural aspect ratio; the picture itself is painted by the element. Inside text it is laid out
// by the inline formatting context through Render, like any atomic inline box.
#pragma once

#include <memory>

#include "brisel/source/htmlview/Brisel.RenderItem.h"

class TBriselRenderImage : public TBriselRenderItem {
 public:
  using TBriselRenderItem::TBriselRenderItem;

  std::unique_ptr<TBriselRenderItem> Clone() const override { return std::make_unique<TBriselRenderImage>(Element); }
  // Sizes the box at (X, Y); returns its outer width. Fmt and SecondPass are not used.
  float _Render(float X, float Y, const TBriselContainingBlockContext& Cb, TBriselFormattingContext* Fmt,
                bool SecondPass) override;
  // max-height in pixels: a percentage is of CbHeight, or of NaturalHeight when CbHeight is 0.
  float CalcMaxHeight(float NaturalHeight, float CbHeight) const;
};
