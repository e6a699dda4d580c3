// TBriselRenderGrid: the box of a grid container (grid, inline-grid). A block box whose children
// are grid items: runs of text become anonymous blocks when the tree is normalised, and every
// layout pass rebuilds the items, the explicit tracks and the placement from the computed styles
// (Brisel.GridItem), measures the items, sizes the columns against the content width and the rows
// against the height, lays every item out in its cell and aligns it there. The item lists, tracks
// and occupancy map stay on the box between passes only to keep their memory; no pass reads what
// an earlier one placed.
//
// The track model is deliberately small: auto, min-content and max-content tracks all size as
// auto; an fr track has a content-based minimum (1fr is minmax(auto, 1fr)), and fr factors that
// sum to less than 1 share the space as if they summed to 1; implicit tracks are auto;
// align-content is not used, and baseline alignment places an item at the start of its cell.
// Track sizing runs a fixed number of rounds whatever the content, so a pass costs at most a few
// layouts of each item plus work proportional to the items times their spans.
//
// The unit registers the class as the grid class of the block unit when the program starts.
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
  // One grid layout pass in the box's own context Cb: places and measures the items, sizes the
  // tracks, lays out and aligns the items; the content height becomes the rows' extent. Returns
  // the columns' extent (the content width the grid wants).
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

  // --- track geometry, valid after sizing ---
  // The start of track I; past the last track its end (0 without tracks).
  static float TrackPosition(const TBriselGridTracks& Tracks, int32_t I);
  // From the start of track A to the end of track B - 1, the gaps and any spacing between the
  // tracks included; 0 for an empty range. A and B are clamped to the tracks.
  static float TrackSpanSize(const TBriselGridTracks& Tracks, int32_t A, int32_t B);

  // Filled by a layout pass; none before the first.
  std::unique_ptr<TBriselGridItems> Items;
  std::unique_ptr<TBriselGridTracks> Columns;
  std::unique_ptr<TBriselGridTracks> Rows;
  std::unique_ptr<TBriselGridOccupancy> Occupancy;

 private:
  // A gap in pixels: 0 for normal or a negative value; a percentage is of Base.
  static float GapVal(const TBriselCssLength& L, float Base);
  // Sizes one axis against Available: base sizes from the fixed sizes and the items'
  // contributions, free space up to the growth limits when Definite, fr tracks, and with
  // StretchAuto the rest shared by the content-sized tracks; then the positions.
  void SizeTracks(bool IsColumns, float Available, bool Definite, bool StretchAuto);
  // Moves the columns by justify-content within a content width W.
  void JustifyTracks(float W);
  // Lays out Item's box at (0, 0) in a context of Width (and Height when UseHeight) with Mode;
  // repeats nothing when the arguments equal the previous call's. Returns the outer width.
  float RenderItem(TBriselGridItem& Item, float Width, float Height, uint32_t Mode, bool UseHeight,
                   const TBriselContainingBlockContext& Cb, TBriselFormattingContext* Fmt);
  // Content contributions of the items to the columns. Without Refine every item is measured
  // once at the content width (max-content) where it spans an auto track, and at zero width
  // (min-content) where its minimum must be content-based; with Refine the min-content width of
  // the items measured only at max-content. True when some item was measured.
  bool MeasureItems(const TBriselContainingBlockContext& Cb, TBriselFormattingContext* Fmt, bool Refine);
  // Lays the item out in the width of its cell, and in its height when WithHeight.
  void RenderItemInCell(TBriselGridItem& Item, const TBriselContainingBlockContext& Cb,
                        TBriselFormattingContext* Fmt, bool WithHeight);
  // Moves every item into its cell, aligned by justify-self and align-self.
  void PositionItems();
};
