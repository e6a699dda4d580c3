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
#include <memory>
#include <vector>

#include "brisel/source/common/Brisel.CssLength.h"
#include "brisel/source/common/Brisel.Matrix.h"
#include "brisel/source/common/Brisel.Types.h"

class TBriselElement;
class TBriselFormattingContext;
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
  bool Skip = false;                    // collapsed white space: not painted
  bool Positioned = false;              // position is not static (refreshed by FetchPositioned)
  TBriselPointF StickyShift;            // the sticky displacement of the last paint
  bool RelativeShifted = false;         // the relative offset was applied in this layout
  // Positioned descendants whose containing block this box is; the boxes are not owned.
  std::unique_ptr<std::vector<TBriselRenderItem*>> PositionedItems;
  std::unique_ptr<TBriselScrollView> ScrollView;  // only for a box that scrolls
  float IntrinsicMinWidth = 0;                     // min-content width cached by flex layout; 0: none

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

  // --- tree ---
  // Appends Child and makes this box its parent; returns it.
  TBriselRenderItem* AddChild(std::unique_ptr<TBriselRenderItem> Child);
  // The content box in document coordinates; a fixed box and its descendants are placed in
  // viewport coordinates, which are document coordinates at scroll 0.
  TBriselPosition AbsolutePos() const;
  bool IsFlexItem() const;  // the parent box is a flex or inline-flex container
  bool IsGridItem() const;  // the parent box is a grid or inline-grid container
  // Finds the first block-level box inside this inline box and cuts the inline around it.
  void SplitInlines(TBriselSplitResult& Result);

  // --- layout driver and box model ---
  // Lays the box out with its margin box's top-left corner at (X, Y) in the parent's content
  // coordinates, against the parent's context Cb, inside Fmt (none: a new formatting context).
  // SecondPass: the parent repeats the layout after changing the width. Returns the preferred
  // outer width, which parents use for shrink-to-fit.
  float Render(float X, float Y, const TBriselContainingBlockContext& Cb, TBriselFormattingContext* Fmt,
               bool SecondPass);
  // The context the box's own content lays out in, derived from the parent's context Cb.
  void CalculateContainingBlockContext(const TBriselContainingBlockContext& Cb, TBriselContainingBlockContext& Own);
  // Resolves one length: keywords leave Typed alone; percentages and calc() against Base.
  void CalcCbLength(const TBriselCssLength& Length, float Base, TBriselTypedPixel& Typed) const;
  // Recomputes margins, padding and the left and right borders, percentages against Base.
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
  // Width, padding and border sizes under box-sizing: border-box, else 0.
  float BorderBoxWidthInset() const;
  float BorderBoxHeightInset() const;

 protected:
  // Whether the element has one of the table-internal displays (row, group, column, cell).
  bool HasTableInternalDisplay() const;
};
