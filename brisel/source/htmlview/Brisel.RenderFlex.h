// TBriselRenderFlex: the box of a flex container (flex, inline-flex). A block box whose content
// layout is flexbox: when the tree is normalised its children become flex items (runs of text are
// wrapped in anonymous blocks), and every layout pass collects the in-flow children into flex
// items (Brisel.FlexItem), orders them, breaks them into lines, resolves their flexible lengths,
// places the lines across (align-content) and the items along each line (justify-content).
// The lines of the last pass stay on the box for the baseline queries of inline layout.
//
// Where this differs from browsers, on purpose: a line break element among the items ends the
// flex line, also in a single-line container (documents use it to break rows of items); a column
// of auto height wraps only at its max-height; the last baseline, like the first, comes from the
// first line; an absolutely positioned child's static position is the content box's origin.
#pragma once

#include <memory>
#include <vector>

#include "brisel/source/htmlview/Brisel.FlexItem.h"
#include "brisel/source/htmlview/Brisel.RenderBlock.h"

using TBriselFlexLines = std::vector<std::unique_ptr<TBriselFlexLine>>;

class TBriselRenderFlex : public TBriselRenderBlock {
 public:
  using TBriselRenderBlock::TBriselRenderBlock;

  std::unique_ptr<TBriselRenderItem> Clone() const override;
  // Wraps each run of text children in an anonymous block (white space at either end of a run,
  // or a run of white space only, is dropped) and every other child that is not block-level in
  // an anonymous block of its own; keeps this box (returns none).
  std::unique_ptr<TBriselRenderItem> Init() override;
  // Distance from the margin-box top to the container's baseline: the first line's shared
  // baseline, else the first item's, else the bottom of the margin box.
  float GetFirstBaseline() override;
  float GetLastBaseline() override;
  // Lays the items out in the container's content context Cb; returns the content's preferred
  // width (the flex base sizes of a row's lines, the lines' cross sizes of a column).
  float _RenderContent(float X, float Y, bool SecondPass, const TBriselContainingBlockContext& Cb,
                       TBriselFormattingContext* Fmt) override;

  // The in-flow children as initialised items, in order, broken into lines of at most
  // ContainerMain (SingleLine: one line, except where a line break item ends one).
  TBriselFlexLines GetLines(float ContainerMain, const TBriselContainingBlockContext& Cb,
                            TBriselFormattingContext* Fmt, bool IsRow, bool SingleLine);

  TBriselFlexLines Lines;  // of the last layout pass; empty before the first

 private:
  // Height within the context's max-height and min-height.
  static float ClampHeight(float Height, const TBriselContainingBlockContext& Cb);
  // The base of percentage row gaps.
  float ContentHeightForPercent(const TBriselContainingBlockContext& Cb) const;
  // The baseline of the first line, preferring its first (PreferFirst) or its last shared baseline
  // and falling back to the first item's.
  float LineBaseline(bool PreferFirst);
};
