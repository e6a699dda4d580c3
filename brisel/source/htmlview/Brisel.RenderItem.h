// TBriselRenderItem: one box of the render tree, the layout-side mirror of the element tree.
// A box owns its child boxes and its scroll view; it points to its element and parent without
// owning them. Its content box (Pos) is relative to the parent's content-box origin, so a box
// moves with its parent untouched. This unit holds the box node, the layout driver every box
// goes through (Render), the containing-block context a box lays out against, and the box-model
// operations the formatting kinds share: used margins, padding and borders, auto margins, min
// and max clamping, the margin-collapsing predicates and baselines; also the placement of
// positioned boxes and the transform matrix used by painting and hit testing.
// Main thread only, during and between layout passes of the owning document.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "brisel/source/common/Brisel.CssLength.h"
#include "brisel/source/common/Brisel.Matrix.h"
#include "brisel/source/common/Brisel.Types.h"

class TBriselElement;
class TBriselFormattingContext;
class TBriselLayoutCache;
class TBriselScrollView;
class TBriselContainer;

// Value types of a containing-block size (TBriselTypedPixel::ValueType).
inline constexpr TBriselCbcValueType cbcFixed = 0;    // a definite length
inline constexpr TBriselCbcValueType cbcPercent = 1;  // definite, derived from a percentage
inline constexpr TBriselCbcValueType cbcAuto = 2;     // not definite
inline constexpr TBriselCbcValueType cbcNone = 3;     // no limit (min/max sizes)

// How a caller constrains a box (TBriselContainingBlockContext::SizeMode). smContent (measuring
// the content's preferred size) passes down to every nested context.
inline constexpr uint32_t smExactWidth = 1;
inline constexpr uint32_t smExactHeight = 2;
inline constexpr uint32_t smContent = TBriselContainingBlockContext::InheritedSizeModeFlag;

// A width wider than any content, for measuring a box's max-content width: a power of two, so
// that subtracting a box's edges from it stays exact to 1/8 px. Measured in this one width, the
// max-content width does not depend on the layout that asks for it, so a pass can reuse it.
inline constexpr float BriselMaxContentMeasureWidth = 1 << 20;

// Which positioned boxes a positioned-layout pass handles.
enum class TBriselRenderType : uint8_t { rtAll = 0, rtNoFixed = 1, rtFixedOnly = 2 };

class TBriselRenderItem;
using TBriselRenderItemList = std::vector<std::unique_ptr<TBriselRenderItem>>;

// An inline box cut around a block-level descendant: the inline's part before it, the block
// itself and the part after it. Null fields when nothing was cut.
struct TBriselSplitResult {
  std::unique_ptr<TBriselRenderItem> Before;
  std::unique_ptr<TBriselRenderItem> Block;
  std::unique_ptr<TBriselRenderItem> After;
};

// The collapsed border widths of a box (see TBriselRenderItem::CollapsedBorders), held apart:
// only the boxes of a table with collapsed borders have them, and a page has a box for every
// word and space. Reads as zero widths until set.
class TBriselCollapsedBorders {
 public:
  TBriselCollapsedBorders& operator=(const TBriselMargins& Widths) {
    if (FWidths)
      *FWidths = Widths;
    else
      FWidths = std::make_unique<TBriselMargins>(Widths);
    return *this;
  }
  TBriselMargins Get() const { return FWidths ? *FWidths : TBriselMargins{}; }

 private:
  std::unique_ptr<TBriselMargins> FWidths;
};

class TBriselRenderItem {
 public:
  // A box for Element (none allowed: every edge then stays 0). Margins, padding and border
  // widths start as the element's computed lengths with percentages taken of 0; table-internal
  // boxes (rows, groups, columns and cells) never have margins.
  explicit TBriselRenderItem(TBriselElement* AElement);
  virtual ~TBriselRenderItem();
  TBriselRenderItem(const TBriselRenderItem&) = delete;
  TBriselRenderItem& operator=(const TBriselRenderItem&) = delete;

  TBriselElement* Element = nullptr;  // not owned
  TBriselRenderItem* Parent = nullptr;  // not owned; none for the root box
  TBriselRenderItemList Children;       // in document order
  TBriselMargins Margins;               // used margins
  TBriselMargins Padding;
  TBriselMargins Borders;
  TBriselPosition Pos;                  // the content box, relative to the parent's content box
  TBriselPointF StickyShift;            // the sticky displacement of the last paint
  float IntrinsicMinWidth = 0;          // min-content width cached by flex layout; 0: none
  // How far the content was moved down after the box's last layout (a table cell's content
  // aligned in its row by vertical-align); 0 after every layout of the box.
  float ContentShift = 0;
  // Positioned descendants whose containing block this box is; the boxes are not owned.
  std::unique_ptr<std::vector<TBriselRenderItem*>> PositionedItems;
  std::unique_ptr<TBriselScrollView> ScrollView;  // only for a box that scrolls
  // The layouts of a flex item or table cell in the current layout pass (Brisel.LayoutCache);
  // none until one.
  std::unique_ptr<TBriselLayoutCache> LayoutCache;
  // Set by a table with collapsed borders on itself and its cells: the widths the box takes of
  // its borders (half of each shared grid line) in place of its computed widths. The collapsed
  // table has no padding.
  TBriselCollapsedBorders CollapsedBorders;
  bool BordersCollapsed = false;
  bool Skip = false;                    // collapsed white space: not painted
  bool Positioned = false;              // position is not static (refreshed by FetchPositioned)
  bool RelativeShifted = false;         // the relative offset was applied in this layout
  // A table cell records its layouts only when its content holds a table, flex or grid
  // container, whose own repeated layouts the records keep from multiplying; the table clears
  // this for cells of plain content, where a record would save one layout of that content and
  // cost a few hundred bytes per cell for the whole pass.
  bool RecordsCellLayouts = true;

  // --- virtual operations ---
  // Lays out the box's content; (X, Y) is the margin box's corner in the parent's content box.
  // Returns the preferred outer width. The base lays out nothing.
  virtual float _Render(float X, float Y, const TBriselContainingBlockContext& Cb, TBriselFormattingContext* Fmt,
                        bool SecondPass);
  virtual float GetIntrinsicMinWidth();
  // Normalises the box and its subtree. Returns the box that takes this box's place in the tree
  // (the caller frees this one then), or none when this box stays.
  virtual std::unique_ptr<TBriselRenderItem> Init();
  virtual void ApplyVerticalAlign();
  // Distance from the margin-box top to the baseline; the base gives the border-box bottom.
  virtual float GetFirstBaseline();
  virtual float GetLastBaseline();
  // A new box of the same class for the same element, without children and layout.
  virtual std::unique_ptr<TBriselRenderItem> Clone() const;
  // Line fragments of inline boxes; the base keeps none.
  virtual void GetInlineBoxes(std::vector<TBriselPosition>& Boxes) const;
  virtual void AddInlineBox(const TBriselPosition& Box);
  virtual void ClearInlineBoxes();
  virtual float GetDrawVerticalOffset();
  virtual float GetDrawBottomOffset();
  virtual void YShift(float Dy) { Pos.Y += Dy; }
  // A word broken across lines: its children are its parts, which paint and take hits in its
  // place; the box itself is empty. Only text boxes break.
  virtual bool IsBrokenText() const { return false; }

  // --- tree ---
  // Appends Child and makes this box its parent; returns it.
  TBriselRenderItem* AddChild(std::unique_ptr<TBriselRenderItem> Child);
  // The content box in document coordinates; a fixed box and its descendants are placed in
  // viewport coordinates, which are document coordinates at scroll 0.
  TBriselPosition AbsolutePos() const;
  // Where the content box stands in the document: every position up the chain added, the
  // scroll offsets of the ancestors that scroll their content taken off.
  void DocumentOrigin(float& X, float& Y) const;
  bool IsFlexItem() const;  // the parent box is a flex or inline-flex container
  bool IsGridItem() const;  // the parent box is a grid or inline-grid container
  bool IsTableCellBox() const;  // a table cell in a table row (see RecordsCellLayouts)
  // Finds the first block-level box inside this inline box and cuts the inline around it.
  void SplitInlines(TBriselSplitResult& Result);

  // --- layout driver and box model ---
  // Lays the box out with its margin box's top-left corner at (X, Y) in the parent's content
  // coordinates, against the parent's context Cb, inside Fmt (none: a new formatting context).
  // SecondPass: the parent repeats the layout after changing the width. Returns the preferred
  // outer width, which parents use for shrink-to-fit. A flex item laid out before in the same
  // pass with the same inputs takes that layout's result for itself and leaves its subtree alone
  // (see EnsureLaidOut); the outermost call leaves every subtree current.
  float Render(float X, float Y, const TBriselContainingBlockContext& Cb, TBriselFormattingContext* Fmt,
               bool SecondPass);
  // Makes the subtree hold the box's last layout when the box took a recorded result instead:
  // lays it out again with that layout's inputs, keeping the box's own place, size and outlines
  // as its parent left them. Call before reading into a flex item's subtree during layout (its
  // baselines).
  void EnsureLaidOut();
  // EnsureLaidOut, and lays the box out again as well when its content was moved since its last
  // layout: a table calls it before it aligns a cell's content, so that the alignment starts
  // from the content as laid out.
  void EnsureUnmovedContent();
  // The context the box's own content lays out in, derived from the parent's context Cb.
  void CalculateContainingBlockContext(const TBriselContainingBlockContext& Cb, TBriselContainingBlockContext& Own);
  // Resolves one length: keywords leave Typed alone; percentages and calc() against Base.
  void CalcCbLength(const TBriselCssLength& Length, float Base, TBriselTypedPixel& Typed) const;
  // Recomputes margins, padding and the left and right borders, percentages against Base; the
  // collapsed widths where a table set them.
  void CalcOutlines(float Base);
  // Resolves auto horizontal margins in a space Width wide; returns the new left margin (0 when
  // nothing moved the box).
  float CalcAutoMargins(float Width);
  // Clamps a content-box or border-box size (as box-sizing says) by min/max resolved against
  // Base; returns the outer size.
  float FixWidthMinMax(float Width, float Base) const;
  float FixHeightMinMax(float Height, float Base) const;
  // Whether a child's margin may collapse through this box's top (bottom) edge.
  bool CollapseTopMargin() const;
  bool CollapseBottomMargin() const;

  // --- relative positioning ---
  // The offset of a relatively positioned box: left (else minus right) of Cb's width, top (else
  // minus bottom) of Cb's height; (0, 0) for other positions.
  void GetRelativeOffset(const TBriselContainingBlockContext& Cb, float& Dx, float& Dy) const;
  // Moves a relatively positioned box by its offset, once per layout.
  void ApplyRelativeShift(const TBriselContainingBlockContext& Cb);

  // --- positioned boxes ---
  // Refreshes the Positioned flags and PositionedItems lists of the subtree; true when it holds
  // an absolutely or fixed positioned box.
  bool FetchPositioned();
  // Adds Box to the list of this box or, when this box is static, of its nearest positioned
  // ancestor (the root box collects the rest).
  void AddPositioned(TBriselRenderItem* Box);
  // From this containing block's padding-box origin to the origin of Box's parent content box.
  TBriselPointF ElementStaticOffset(const TBriselRenderItem* Box) const;
  // Lays out the listed absolutely (and fixed) positioned boxes against this containing block,
  // recursively, then orders the list by z-index (equal ones stay in document order).
  void RenderPositioned(TBriselRenderType Kind);
  // The sticky displacement for painting; (X, Y) is the parent's content-box origin on screen.
  // Without a container the bottom and right insets do nothing.
  void ComputeStickyShift(TBriselContainer* Container, float& Dx, float& Dy, float X, float Y) const;
  // Grows Box to cover this box's border box and its unclipped descendants (transformed when
  // the box is); (X, Y) is the parent's content-box origin. Box never shrinks.
  void GetRedrawBox(TBriselPosition& Box, float X, float Y) const;

  // --- document size and scroll views ---
  // Grows Size to cover the box and the descendants that are not clipped; (X, Y) is the parent's
  // content-box origin in document coordinates. Boxes with overflow scroll or auto measure their
  // children for their scroll view instead, which keeps its offsets within the new extent.
  void CalcDocumentSize(TBriselSize& Size, float X, float Y);

  // --- transforms ---
  // The matrix of the element's transform list about its transform origin, for a parent
  // content-box origin (X, Y); false (M untouched) without a transform.
  bool BuildTransformMatrix(TBriselMatrix& M, float X, float Y) const;
  // A transform that cannot be inverted or holds a huge or NaN entry: neither painted nor hit.
  static bool IsDegenerateMatrix(const TBriselMatrix& M);
  bool HasDegenerateTransform() const;
  // Maps a point back into the untransformed box; a matrix without an inverse sends it to
  // (-1e20, -1e20), which no box contains.
  void MapPointInverse(float& X, float& Y) const;

  // --- painting and hit testing ---
  // Passes over a box's children, in the order a stacking context paints them (positioned
  // boxes of negative z-index come before the blocks, the rest after the inline content).
  static constexpr int32_t dpBlocks = 1;      // block-level backgrounds
  static constexpr int32_t dpFloats = 2;      // floats, each painted whole
  static constexpr int32_t dpInlines = 3;     // inline-level content
  static constexpr int32_t dpPositioned = 4;  // positioned boxes of one z-index
  // Decides whether a box may be the answer of a hit test; an empty filter accepts every box.
  using THitFilter = std::function<bool(const TBriselRenderItem* Box)>;

  // Whether the box's element is drawn at all: not skipped, displayed and visible (a text node
  // follows its parent element's visibility). Its visible descendants paint either way.
  bool PaintsSelf() const;
  // Paints the box's children as a stacking context through the document's container; (X, Y) is
  // the origin of the parent's content box on Surface. Without WithPositioned, or without
  // positioned descendants, only the blocks, floats and inline content are painted. The box's
  // own element is drawn by the caller. Clip (none for an unclipped paint) is passed on to the
  // elements.
  void DrawStackingContext(uint64_t Surface, const TBriselPosition* Clip, bool WithPositioned, float X, float Y);
  // Paints the children of a box with opacity below 1 inside the caller's opacity group: the
  // positioned descendants that belong to the enclosing stacking context are painted here, in
  // z-index order around the normal flow, since the group must hold them.
  void DrawOpacityContext(uint64_t Surface, float X, float Y, const TBriselPosition* Clip);
  // One pass over the children (dpBlocks .. dpPositioned; ZIndex only matters for dpPositioned),
  // clipped to the padding box when the overflow is not visible and shifted by the scroll
  // offsets. Degenerate transforms suppress a child with its subtree.
  virtual void DrawChildren(uint64_t Surface, const TBriselPosition* Clip, int32_t Pass, int32_t ZIndex, float X,
                            float Y);
  // The overlay thumbs of a scroll container; Rect is its content box on Surface. Nothing
  // without a scroll view, a container or anything to scroll.
  void DrawScrollbars(uint64_t Surface, TBriselContainer* Container, const TBriselPosition& Rect) const;

  // The topmost element at (X, Y) within this box's stacking context, testing in the reverse of
  // the painting order; (X, Y) is in the space of the box's Pos, (ClientX, ClientY) the same point
  // in viewport coordinates for fixed boxes. None when nothing accepted is there.
  TBriselElement* GetElementByPoint(const THitFilter& Filter, float X, float Y, float ClientX, float ClientY);
  // One pass of GetElementByPoint over the children, last child first.
  virtual TBriselElement* GetChildByPoint(int32_t Pass, int32_t ZIndex, const THitFilter& Filter, float X, float Y,
                                          float ClientX, float ClientY);
  // The text element (display inline-text) under the point; none when there is none.
  virtual TBriselElement* GetTextByPoint(float X, float Y);
  // The text element nearest to the point, a line away counting far more than a column away;
  // on equal distance the first in document order. None without any painted text.
  virtual TBriselElement* GetNearestTextByPoint(float X, float Y);
  // Whether a painted box covers the point: its line fragments for inline boxes and table
  // rows, else its border box.
  bool IsPointInside(float X, float Y) const;
  // Whether the box's overflow clip hides the point (only the horizontal axis for a box that
  // clips only horizontally).
  bool IsPointClipped(float X, float Y) const;
  // A point of this box's space (that of Pos) in its children's space: less the box's place,
  // plus its scroll offsets.
  void ToChildSpace(float X, float Y, float& LX, float& LY) const;

 private:
  // Render after the outlines are resolved: records and takes the results of a flex item.
  float RenderRecorded(float X, float Y, const TBriselContainingBlockContext& Cb, TBriselFormattingContext* Fmt,
                       bool SecondPass);
  // The layout itself, in full.
  float RenderNow(float X, float Y, const TBriselContainingBlockContext& Cb, TBriselFormattingContext* Fmt,
                  bool SecondPass);
  // Whether the box's layouts are recorded: an in-flow flex item with its own formatting context.
  bool RecordsLayouts() const;
  // The depth-first search of GetNearestTextByPoint; Best and BestDistance carry the candidate.
  void FindNearestText(float X, float Y, TBriselElement*& Best, float& BestDistance) const;

 public:

  // --- derived sizes ---
  float LeftEdges() const { return Padding.Left + Margins.Left + Borders.Left; }
  float RightEdges() const { return Padding.Right + Margins.Right + Borders.Right; }
  float TopEdges() const { return Padding.Top + Margins.Top + Borders.Top; }
  float BottomEdges() const { return Padding.Bottom + Margins.Bottom + Borders.Bottom; }
  float OuterWidth() const { return Margins.Width() + Pos.Width + Padding.Width() + Borders.Width(); }
  float OuterHeight() const { return Margins.Height() + Pos.Height + Padding.Height() + Borders.Height(); }
  float MarginBoxLeft() const { return Pos.X - LeftEdges(); }
  float MarginBoxTop() const { return Pos.Y - TopEdges(); }
  // The border box relative to the parent's content box.
  TBriselPosition BorderBox() const;
  // The element's length in pixels, percentages of Base (through the document when there is one).
  float ToPixels(const TBriselCssLength& Length, float Base) const;
  // Whether the element's width and height are of its border box: under box-sizing: border-box,
  // and always for a table, whose sizes count from its border edges.
  bool SizesBorderBox() const;
  // The padding and border sizes a CSS width (height) includes when SizesBorderBox, else 0.
  float BorderBoxWidthInset() const;
  float BorderBoxHeightInset() const;

 protected:
  // Whether the element has one of the table-internal displays (row, group, column, cell).
  bool HasTableInternalDisplay() const;
};
