// TBriselRenderInline: the box of an inline element or a text piece. Its line fragments and its
// layout belong to inline formatting; here it is the node that block normalisation splits and
// moves into inline-context boxes.
#pragma once

#include <memory>

#include "brisel/source/htmlview/Brisel.RenderItem.h"

class TBriselRenderInline : public TBriselRenderItem {
 public:
  using TBriselRenderItem::TBriselRenderItem;
  std::unique_ptr<TBriselRenderItem> Clone() const override { return std::make_unique<TBriselRenderInline>(Element); }
};
