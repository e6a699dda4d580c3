// TBriselRenderBlock and TBriselRenderBlockContext: the boxes of block-level and inline-block
// elements. Normalisation replaces a block box by a block-context box (all children
// block-level, stacked vertically with margin collapsing, clearance and float avoidance) or by
// an inline-context box (all children inline-level, laid out in lines). The block box resolves
// its own width and height, places floats and registers them with the formatting context.
//
// The inline-context and grid boxes live in units that build on this one; they are reached
// through the class variables below, which those units fill when the program starts. While a
// variable is empty a plain TBriselRenderBlock is made instead, whose content lays out as
// nothing, so trees of block boxes lay out on their own.
#pragma once

#include <memory>

#include "brisel/source/htmlview/Brisel.RenderItem.h"

class TBriselRenderBlock;

// Makes a box of a class that a variable below holds, for an element.
using TBriselRenderBlockClass = std::unique_ptr<TBriselRenderBlock> (*)(TBriselElement* Element);

class TBriselRenderBlock : public TBriselRenderItem {
 public:
  using TBriselRenderItem::TBriselRenderItem;

  std::unique_ptr<TBriselRenderItem> Clone() const override;
  // Numbers list items, splits inline children around block-level descendants and returns the
  // block-context or inline-context box that replaces this one.
  std::unique_ptr<TBriselRenderItem> Init() override;
  float _Render(float X, float Y, const TBriselContainingBlockContext& Cb, TBriselFormattingContext* Fmt,
                bool SecondPass) override;
  // Lays out the children in the box's own context Cb; returns the content's preferred width.
  // The plain block box has no content layout of its own and returns 0.
  virtual float _RenderContent(float X, float Y, bool SecondPass, const TBriselContainingBlockContext& Cb,
                               TBriselFormattingContext* Fmt);
  // Re-fits inline content beside a float just placed on Side; nothing for block content.
  virtual void FixLineWidth(TBriselElementFloat Side, const TBriselContainingBlockContext& Cb,
                            TBriselFormattingContext* Fmt);
  // Lays out and places one float child at or below Y; registers it with Fmt and returns the
  // width the floats take at that height.
  float PlaceFloat(TBriselRenderItem* Box, const TBriselContainingBlockContext& Cb, TBriselFormattingContext* Fmt,
                   float Y);

 protected:
  // Writes list_index on the numbered list items of the parent's list when this is the first.
  void NumberListItems();
  // Makes every child an item of a flex or grid container and normalises it: a run of text joins
  // one anonymous block (white space at its end, or a run of nothing but white space, is
  // dropped), any other child that is not block-level gets an anonymous block of its own.
  void WrapItems();
};

class TBriselRenderBlockContext : public TBriselRenderBlock {
 public:
  using TBriselRenderBlock::TBriselRenderBlock;

  std::unique_ptr<TBriselRenderItem> Clone() const override;
  // Stacks the children vertically; returns the widest child's preferred width.
  float _RenderContent(float X, float Y, bool SecondPass, const TBriselContainingBlockContext& Cb,
                       TBriselFormattingContext* Fmt) override;
  // Moves the children down for vertical-align middle and bottom (table cells).
  void ApplyVerticalAlign() override;
  float GetFirstBaseline() override;
  float GetLastBaseline() override;
};

// The late-bound classes. The block-context class is bound here; the others are defined, with
// their value, by the units that define the box classes, so that any use of a variable links
// its unit in.
inline TBriselRenderBlockClass BriselRenderBlockContextClass =
    [](TBriselElement* Element) -> std::unique_ptr<TBriselRenderBlock> {
  return std::make_unique<TBriselRenderBlockContext>(Element);
};
extern TBriselRenderBlockClass BriselRenderInlineContextClass;
extern TBriselRenderBlockClass BriselRenderGridClass;

// A box of the class a variable holds, or a plain block box while it is empty.
std::unique_ptr<TBriselRenderBlock> BriselCreateRenderBlock(TBriselRenderBlockClass Class, TBriselElement* Element);
