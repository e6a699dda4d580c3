// TBriselRenderImage: the box of a replaced element (images, inline SVG). Its sizing belongs to
// the replaced-element layout; here it is the node the element classes create.
#pragma once

#include <memory>

#include "brisel/source/htmlview/Brisel.RenderItem.h"

class TBriselRenderImage : public TBriselRenderItem {
 public:
  using TBriselRenderItem::TBriselRenderItem;
  std::unique_ptr<TBriselRenderItem> Clone() const override { return std::make_unique<TBriselRenderImage>(Element); }
};
