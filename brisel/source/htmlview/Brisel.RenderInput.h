// TBriselRenderInput: the box of a form control that the engine draws itself (text fields,
// buttons, check boxes, progress bars, sliders). Like a replaced element it takes its natural
// size from the element unless the style sets a width or a height.
#pragma once

#include <memory>

#include "brisel/source/htmlview/Brisel.RenderItem.h"

class TBriselRenderInput : public TBriselRenderItem {
 public:
  using TBriselRenderItem::TBriselRenderItem;
  // The box of Element under Parent, as the controls' CreateRenderItem gives it; none for a
  // control that is not displayed, as for every other element.
  static std::unique_ptr<TBriselRenderItem> Create(TBriselElement* Element, TBriselRenderItem* Parent);
  std::unique_ptr<TBriselRenderItem> Clone() const override { return std::make_unique<TBriselRenderInput>(Element); }
  // Sizes the box; the formatting context is not used. Returns the outer width.
  float _Render(float X, float Y, const TBriselContainingBlockContext& Cb, TBriselFormattingContext* Fmt,
                bool SecondPass) override;
};
