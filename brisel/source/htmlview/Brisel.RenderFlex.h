// TBriselRenderFlex: the box of a flex container (flex, inline-flex). It is a block box whose
// content layout is the flex layout's; until that joins it lays out as a plain block box.
#pragma once

#include <memory>

#include "brisel/source/htmlview/Brisel.RenderBlock.h"

class TBriselRenderFlex : public TBriselRenderBlock {
 public:
  using TBriselRenderBlock::TBriselRenderBlock;
  std::unique_ptr<TBriselRenderItem> Clone() const override { return std::make_unique<TBriselRenderFlex>(Element); }
  // A flex container keeps its box: its children are flex items, not block or inline content.
  std::unique_ptr<TBriselRenderItem> Init() override { return TBriselRenderItem::Init(); }
};
