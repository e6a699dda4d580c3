// TBriselLineBox and its items: one line of an inline formatting context. An item wraps a render
// item placed on the line (a text piece or an atomic inline box) or marks an edge of an inline
// box (<span> and the like): its start, its end, or its continuation on a later line. The inline
// context (Brisel.RenderInline) fills lines one item at a time, asks the last line whether an item
// still fits (CanHold), detaches runs that must not be separated (TakeKeptRun) and finishes each
// line once (Finish): trailing white space dropped, horizontal alignment, vertical alignment,
// height and baseline, and the rectangle every inline box takes on the line.
// Coordinates are relative to the content box of the inline context. Main thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "brisel/source/common/Brisel.CssLength.h"
#include "brisel/source/common/Brisel.Types.h"

class TBriselRenderItem;
class TBriselElement;

enum class TBriselLineBoxItemType : uint8_t { litItem = 0, litStart = 1, litContinue = 2, litEnd = 3 };

// Keyword indexes of white-space.
enum TBriselWhiteSpace : uint8_t { bwsNormal = 0, bwsNowrap = 1, bwsPre = 2, bwsPreLine = 3, bwsPreWrap = 4 };
// Keyword indexes of overflow-wrap.
enum TBriselOverflowWrap : uint8_t { bowNormal = 0, bowBreakWord = 1, bowAnywhere = 2 };
// Keyword indexes of text-align.
enum TBriselTextAlign : uint8_t {
  btaLeft = 0, btaRight = 1, btaCenter = 2, btaJustify = 3, btaWebkitCenter = 4, btaWebkitLeft = 5, btaWebkitRight = 6
};
// Keyword indexes of vertical-align.
enum TBriselVerticalAlign : uint8_t {
  bvaBaseline = 0, bvaSub = 1, bvaSuper = 2, bvaTop = 3, bvaTextTop = 4, bvaMiddle = 5, bvaBottom = 6, bvaTextBottom = 7
};

// The line being opened: its top (and the top its free span was computed for) and free span.
struct TBriselLineContext {
  float FixedTop = 0;
  float Top = 0;
  float Left = 0;
  float Right = 0;

  void Init() { *this = TBriselLineContext{}; }
  void FixTop() { FixedTop = Top; }
  float Width() const { return Right - Left; }
};

// A render item placed on a line. Positions are those of the render item's content box (Pos);
// the outer extent adds its margins, padding and borders.
class TBriselLineBoxItem {
 public:
  explicit TBriselLineBoxItem(TBriselRenderItem* AEl) : FEl(AEl) {}
  virtual ~TBriselLineBoxItem() = default;
  TBriselLineBoxItem(const TBriselLineBoxItem&) = delete;
  TBriselLineBoxItem& operator=(const TBriselLineBoxItem&) = delete;

  virtual TBriselLineBoxItemType GetItemType() const { return TBriselLineBoxItemType::litItem; }
  // The position that placing and aligning write.
  virtual TBriselPosition& Pos() const;
  // Puts the margin box's left-top corner at (X, Y).
  virtual void PlaceTo(float X, float Y);
  virtual float Width() const;
  virtual float Height() const;
  virtual float Top() const;
  virtual float Bottom() const { return Top() + Height(); }
  virtual float Right() const { return Left() + Width(); }
  virtual float Left() const;
  virtual void YShift(float Dy);
  virtual float GetRenderedMinWidth() const { return FRenderedMinWidth; }
  virtual void SetRenderedMinWidth(float W) { FRenderedMinWidth = W; }
  virtual float GetIntrinsicMinWidth() const;

  TBriselRenderItem* GetEl() const { return FEl; }
  // The element of the render item; never none for items made by the inline context.
  TBriselElement* Element() const;
  bool IsMarker() const { return GetItemType() != TBriselLineBoxItemType::litItem; }

 protected:
  TBriselRenderItem* const FEl;  // not owned

 private:
  float FRenderedMinWidth = 0;
};

// The start of an inline box: as wide as the box's left margin, padding and border, as high as
// its font. It keeps its own position: the inline box's render item is not placed.
class TBriselLbiStart : public TBriselLineBoxItem {
 public:
  explicit TBriselLbiStart(TBriselRenderItem* AEl);

  TBriselLineBoxItemType GetItemType() const override { return TBriselLineBoxItemType::litStart; }
  TBriselPosition& Pos() const override { return FPos; }
  void PlaceTo(float X, float Y) override;
  float Width() const override { return FPos.Width; }
  float Height() const override { return FPos.Height; }
  float Top() const override { return FPos.Y; }
  float Bottom() const override { return FPos.Y + FPos.Height; }
  float Right() const override { return FPos.X; }
  float Left() const override { return FPos.X - FEdge; }
  void YShift(float Dy) override { FPos.Y += Dy; }
  float GetRenderedMinWidth() const override { return Width(); }
  float GetIntrinsicMinWidth() const override { return Width(); }

  // The vertical extent of the content of a top- or bottom-aligned inline box. Only the markers
  // that open a box carry it: a line holds an item for every word and space, which stay small.
  void ResetItemsHeight() { FItemsTop = FItemsBottom = 0; }
  void AddItemHeight(float ATop, float ABottom);
  float GetItemsTop() const { return FItemsTop; }
  float GetItemsBottom() const { return FItemsBottom; }

 protected:
  mutable TBriselPosition FPos;  // Pos() hands it out for writing, as the render item's for other items
  float FEdge = 0;               // the left (end: right) margin, padding and border

 private:
  float FItemsTop = 0;
  float FItemsBottom = 0;
};

// The end of an inline box: as wide as its right margin, padding and border.
class TBriselLbiEnd : public TBriselLbiStart {
 public:
  explicit TBriselLbiEnd(TBriselRenderItem* AEl);

  TBriselLineBoxItemType GetItemType() const override { return TBriselLineBoxItemType::litEnd; }
  void PlaceTo(float X, float Y) override;
  float Left() const override { return FPos.X; }
  float Right() const override { return FPos.X + FPos.Width; }
  void YShift(float) override {}
};

// An inline box that continues from the previous line: no width of its own.
class TBriselLbiContinue : public TBriselLbiStart {
 public:
  explicit TBriselLbiContinue(TBriselRenderItem* AEl);

  TBriselLineBoxItemType GetItemType() const override { return TBriselLineBoxItemType::litContinue; }
  void PlaceTo(float X, float Y) override;
  float Width() const override { return 0; }
  float Left() const override { return FPos.X; }
  float Right() const override { return FPos.X; }
};

using TBriselLineBoxItemList = std::vector<std::unique_ptr<TBriselLineBoxItem>>;

class TBriselLineBox {
 public:
  TBriselLineBox(const TBriselCssLength& ALineHeight, float ALineHeightPx, const TBriselFontMetrics& AFontMetrics,
                 uint8_t ATextAlign, bool AQuirksCell, float ATop, float ALeft, float ARight);

  float Top() const { return FTop; }
  float Left() const { return FLeft; }
  float Width() const { return FWidth; }
  float Height() const { return FHeight; }
  float LineRight() const { return FRight; }
  float MinWidth() const { return FMinWidth; }
  // The distance of the baseline above the line's bottom.
  float Baseline() const { return FBaseline; }
  float Bottom() const { return FTop + FHeight; }
  float TopMargin() const { return 0; }
  float BottomMargin() const { return 0; }
  bool Finished() const { return FFinished; }
  const TBriselLineBoxItemList& Items() const { return FItems; }

  // The line was ended by a <br> with clear: it is not justified.
  bool NoJustify = false;

  // Appends Item at the end of the line, or frees it when it is collapsible white space at the
  // start of the line or after another space or break (its render item is then skipped).
  void AddItem(std::unique_ptr<TBriselLineBoxItem> Item);
  // Whether Item still goes on this line under the context's white-space.
  bool CanHold(const TBriselLineBoxItem& Item, uint8_t WhiteSpace) const;
  // Finds the run at the end of the line that must stay with Item. False: Item may start the next
  // line on its own. True with Kept filled: the run was detached (the caller places it again).
  // True with Kept empty: the run begins the line and cannot move away from it.
  bool TakeKeptRun(const TBriselLineBoxItem& Item, TBriselLineBoxItemList& Kept);
  // Moves Items[Index..] in order to the end of List.
  void DetachFrom(size_t Index, TBriselLineBoxItemList& List);
  // Moves the line and places its items again from its new left edge.
  void MoveTo(float ATop, float ALeft, float ARight);
  // Refits the line between new edges after floats changed; returns the items that no longer fit.
  TBriselLineBoxItemList NewWidth(float ALeft, float ARight);
  // Lowers the right limit to ARight (a float now starts there); the items stay where they are.
  void LimitRight(float ARight) { FRight = std::min(FRight, ARight); }
  void YShift(float Dy);

  bool IsEmpty() const;
  bool IsBreakOnly() const;
  bool HaveLastSpace() const;
  bool EndsWithBreak() const;
  TBriselRenderItem* GetFirstTextPart() const;
  TBriselRenderItem* GetLastTextPart() const;
  float IntrinsicMinWidth() const;

  // Closes the line: drops trailing white space, aligns the items horizontally and vertically,
  // sets the height and baseline, applies relative offsets against Cb and records every inline
  // box's rectangle on this line. Returns the markers that open the next line: a continue marker
  // for every inline box still open (outermost first), then the start markers that ended this
  // line. A line is finished once; later calls return an empty list.
  TBriselLineBoxItemList Finish(bool IsLast, const TBriselContainingBlockContext& Cb);

 private:
  float FTop;
  float FLeft;
  float FRight;
  float FHeight = 0;
  float FWidth = 0;
  TBriselCssLength FLineHeight;
  float FLineHeightPx;
  TBriselFontMetrics FFontMetrics;
  float FBaseline = 0;
  uint8_t FTextAlign;
  float FMinWidth = 0;
  bool FQuirksCell;
  bool FFinished = false;
  TBriselLineBoxItemList FItems;
  size_t FKeptFrom = 0;

  void RemoveItem(size_t Index, bool ShiftFollowing);
  // Aligns the items of a line that is not empty and records its inline boxes (Finish).
  void Align(bool NoJust, const TBriselContainingBlockContext& Cb, TBriselLineBoxItemList& Carried);
};
