// TBriselRenderGrid: the box of a grid container (grid, inline-grid). A block box whose children
// are grid items: runs of text become anonymous blocks when the tree is normalised, and every
// layout pass rebuilds the items, the explicit tracks and the placement from the computed styles
// (Brisel.GridItem). The item lists, tracks and occupancy map stay on the box between passes only
// to keep their memory; no pass reads what an earlier one placed.
//
// Track sizing and the layout of the items in their cells are not built yet, so the class is not
// registered as the grid class of the block unit: grid elements lay out as block boxes until then.
#pragma once

#include <memory>

#include "brisel/source/htmlview/Brisel.GridItem.h"
#include "brisel/source/htmlview/Brisel.RenderBlock.h"

class TBriselRenderGrid : public TBriselRenderBlock {
 public:
  using TBriselRenderBlock::TBriselRenderBlock;

  std::unique_ptr<TBriselRenderItem> Clone() const override;
  // Wraps runs of inline children in anonymous blocks (a run of white space only is dropped),
  // and every child that is not block-level in an anonymous block of its own; keeps this box.
  std::unique_ptr<TBriselRenderItem> Init() override;
  // Places the items; returns 0 (no content width before the tracks are sized).
  float _RenderContent(float X, float Y, bool SecondPass, const TBriselContainingBlockContext& Cb,
                       TBriselFormattingContext* Fmt) override;

  // --- placement, in the order a pass runs it ---
  // One item per displayed child, absolutely positioned ones included, in child order, with its
  // lines and alignment read from the styles.
  void CollectItems();
  // The explicit columns and rows from the computed track lists.
  void DetermineExplicitGrid();
  // Resolves every item's lines and places it; the tracks grow to hold the items.
  void AutoPlace();
  // Appends auto tracks until Tracks holds at least N.
  static void GrowTracks(TBriselGridTracks& Tracks, int32_t N) { GridGrowTracks(Tracks, N); }

  // Filled by a layout pass; none before the first.
  std::unique_ptr<TBriselGridItems> Items;
  std::unique_ptr<TBriselGridTracks> Columns;
  std::unique_ptr<TBriselGridTracks> Rows;
  std::unique_ptr<TBriselGridOccupancy> Occupancy;
};
