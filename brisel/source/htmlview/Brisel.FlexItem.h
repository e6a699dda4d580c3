// Flex items and flex lines: the working objects of one layout pass of a flex container. An item
// holds the flex state of one child box (base size, min and max, the resolved main size, its
// auto margins and alignment); its row and column subclasses map the main and cross axes to x
// and y. A line owns its items, resolves their flexible lengths (grow or shrink, freezing items
// that hit their min or max), lays out their cross axis with baselines and places them. Both are
// made afresh by every pass and point to child boxes the render tree owns. Sizes are outer
// (margin box) sizes in CSS pixels unless a comment says otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "brisel/source/common/Brisel.Types.h"

class TBriselFlexLine;
class TBriselFormattingContext;
class TBriselRenderItem;

// ClampState values of a flex item.
enum : uint8_t {
  fcsNone = 0,
  fcsInflexible = 1,  // frozen before resolution began
  fcsMin = 2,         // clamped to its minimum
  fcsMax = 3,         // clamped to its maximum
};

class TBriselFlexItem {
 public:
  explicit TBriselFlexItem(TBriselRenderItem* ABox) : Box(ABox) {}
  virtual ~TBriselFlexItem() = default;
  TBriselFlexItem(const TBriselFlexItem&) = delete;
  TBriselFlexItem& operator=(const TBriselFlexItem&) = delete;

  TBriselRenderItem* Box;  // not owned
  float BaseSize = 0;      // flex base size
  float MinSize = 0;
  TBriselDefValue MaxSize;  // default: none
  float MainSize = 0;       // hypothetical, then resolved
  int32_t Grow = 0;         // flex-grow x 1000
  int32_t Shrink = 0;       // flex-shrink x 1000
  float ScaledShrink = 0;   // Shrink x the inner flex base size
  bool Frozen = false;
  uint8_t ClampState = fcsNone;
  int32_t Order = 0;
  int32_t SrcOrder = 0;  // among the container's in-flow children
  // Set (value 0) for an auto margin; after justification they hold the space they took.
  TBriselDefValue AutoMarginMainStart;
  TBriselDefValue AutoMarginMainEnd;
  bool AutoMarginCrossStart = false;
  bool AutoMarginCrossEnd = false;
  int32_t Align = 0;  // TBriselCssAlign: align-self, or the container's align-items for auto

  // Fills the item from the box's computed style; Context is the container's content context
  // and AlignItems the container's align-items.
  void Init(const TBriselContainingBlockContext& Context, TBriselFormattingContext* Fmt, int32_t AlignItems);
  // -1, 0 or 1 by Order, then by SrcOrder.
  int32_t CompareTo(const TBriselFlexItem& Other) const;
  // Positions the item at MainPos on the main axis and aligns it across its line.
  void Place(float MainPos, TBriselFlexLine& Line, const TBriselContainingBlockContext& Context,
             TBriselFormattingContext* Fmt);

  // --- per direction ---
  // Writes the auto main margins' shares into the box's margins, moving its content.
  virtual void ApplyMainAutoMargins() = 0;
  // Shares the free cross space among the auto cross margins and places the box after them;
  // false, changing nothing, when no cross margin is auto.
  virtual bool ApplyCrossAutoMargins(float CrossStart, float CrossSize) = 0;
  // Place the margin box's start edge on the axis at Pos.
  virtual void SetMainPosition(float Pos) = 0;
  virtual void SetCrossPosition(float Pos) = 0;
  virtual float GetElMainSize() = 0;   // the box's outer main size
  virtual float GetElCrossSize() = 0;  // the box's outer cross size
  // Auto margins, min, max and flex base size from the style of the main axis.
  virtual void DirectionSpecificInit(const TBriselContainingBlockContext& Context, TBriselFormattingContext* Fmt) = 0;
  virtual void AlignStretch(TBriselFlexLine& Line, const TBriselContainingBlockContext& Context,
                            TBriselFormattingContext* Fmt) = 0;
  virtual void AlignBaseline(TBriselFlexLine& Line, const TBriselContainingBlockContext& Context,
                             TBriselFormattingContext* Fmt) = 0;
  // Lays the box out again at its cross size from CSS before it is aligned; rows need nothing.
  virtual void RenderCrossFromCss(TBriselFlexLine& Line, const TBriselContainingBlockContext& Context,
                                  TBriselFormattingContext* Fmt);

 protected:
  // The box's margin-box start on the cross axis for start and end alignment in its line.
  float CrossStartPosition(const TBriselFlexLine& Line);
  float CrossEndPosition(const TBriselFlexLine& Line);
};

// An item of a row or row-reverse container: the main axis is x.
class TBriselFlexItemRow : public TBriselFlexItem {
 public:
  using TBriselFlexItem::TBriselFlexItem;
  void ApplyMainAutoMargins() override;
  bool ApplyCrossAutoMargins(float CrossStart, float CrossSize) override;
  void SetMainPosition(float Pos) override;
  void SetCrossPosition(float Pos) override;
  float GetElMainSize() override;
  float GetElCrossSize() override;
  void DirectionSpecificInit(const TBriselContainingBlockContext& Context, TBriselFormattingContext* Fmt) override;
  void AlignStretch(TBriselFlexLine& Line, const TBriselContainingBlockContext& Context,
                    TBriselFormattingContext* Fmt) override;
  void AlignBaseline(TBriselFlexLine& Line, const TBriselContainingBlockContext& Context,
                     TBriselFormattingContext* Fmt) override;
};

// An item of a column or column-reverse container: the main axis is y.
class TBriselFlexItemColumn : public TBriselFlexItem {
 public:
  using TBriselFlexItem::TBriselFlexItem;
  void ApplyMainAutoMargins() override;
  bool ApplyCrossAutoMargins(float CrossStart, float CrossSize) override;
  void SetMainPosition(float Pos) override;
  void SetCrossPosition(float Pos) override;
  float GetElMainSize() override;
  float GetElCrossSize() override;
  void DirectionSpecificInit(const TBriselContainingBlockContext& Context, TBriselFormattingContext* Fmt) override;
  void AlignStretch(TBriselFlexLine& Line, const TBriselContainingBlockContext& Context,
                    TBriselFormattingContext* Fmt) override;
  void AlignBaseline(TBriselFlexLine& Line, const TBriselContainingBlockContext& Context,
                     TBriselFormattingContext* Fmt) override;
  void RenderCrossFromCss(TBriselFlexLine& Line, const TBriselContainingBlockContext& Context,
                          TBriselFormattingContext* Fmt) override;

 private:
  // The context of an exact main size (and, with smExactWidth in Mode, an exact cross size) of
  // the line's cross size.
  TBriselContainingBlockContext StretchContext(const TBriselFlexLine& Line, const TBriselContainingBlockContext& Context,
                                               uint32_t Mode) const;
};

using TBriselFlexItems = std::vector<std::unique_ptr<TBriselFlexItem>>;

class TBriselFlexLine {
 public:
  TBriselFlexLine(bool AReverseMain, bool AReverseCross) : ReverseMain(AReverseMain), ReverseCross(AReverseCross) {}

  TBriselFlexItems Items;  // in placement order
  float CrossStart = 0;    // the line's offset on the cross axis in the container's content box
  // While lines are built: the hypothetical main sizes and the gaps; after Init: the items'
  // outer main sizes.
  float MainSize = 0;
  float CrossSize = 0;
  float BaseSize = 0;  // the flex base sizes and the gaps
  int32_t NumAutoMarginMainStart = 0;
  int32_t NumAutoMarginMainEnd = 0;
  TBriselBaseline FirstBaseline;
  TBriselBaseline LastBaseline;
  bool ReverseMain;
  bool ReverseCross;
  float MainGap = 0;  // never negative

  // Resolves the flexible lengths against the container's main size (unless SkipDistribution)
  // and lays the items out across: their cross sizes, baselines and the line's cross size.
  void Init(float ContainerMain, bool SkipDistribution, bool IsRow, const TBriselContainingBlockContext& Context,
            TBriselFormattingContext* Fmt);
  // Places the items along the main axis by auto margins and Justify (TBriselCssJustify) and
  // aligns them across; returns the largest margin-box bottom of the items.
  float CalculateItemsPosition(float ContainerMain, int32_t Justify, bool IsRow,
                               const TBriselContainingBlockContext& Context, TBriselFormattingContext* Fmt);

  // Space is the container's main size less the gaps: grows the items when the hypothetical
  // sizes leave room, else shrinks them.
  void DistributeFreeSpace(float Space);
  void DistributeFreeSpaceGrow(float Space);
  void DistributeFreeSpaceShrink(float Space);
  float TotalMainGap() const;
  // Clamps the unfrozen items to their min and max and freezes the ones the total violation
  // points at; true when resolution is finished.
  bool FixMinMaxViolations();
  // Gives a positive Space to the line's auto main margins in equal shares; false (nothing
  // changed) without auto margins or room.
  bool DistributeMainAutoMargins(float Space);

 private:
  enum class TFlexMode : uint8_t { fmGrow, fmShrink };
  void ResolveFlexibleLengths(float Space, TFlexMode Mode);
};
