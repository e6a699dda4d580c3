/*
 * Implements the behaviour shared by the boxes of the render tree: layout, used sizes, out-of-flow
 * placement, painting, hit testing and document size. Render refreshes the outlines and goes
 * through RenderRecorded to RenderNow, which calls the box type's _Render; a recorded outcome
 * restores the box alone, so the outermost Render finishes by bringing stale subtrees up to date.
 * FetchPositioned has to fill the PositionedItems lists before RenderPositioned can place the
 * boxes in them, and painting and hit testing take their z-indexes from the same lists. Pos, the
 * content box relative to the parent's content box, ties these steps together. Hit testing goes
 * through the painting passes backwards and undoes the scroll, sticky and transform displacements
 * that painting applies.
 */
#include "brisel/source/htmlview/Brisel.RenderItem.h"

#include <algorithm>
#include <cmath>

#include "brisel/source/htmlview/Brisel.Background.h"
#include "brisel/source/htmlview/Brisel.Container.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.Element.h"
#include "brisel/source/htmlview/Brisel.FormattingContext.h"
#include "brisel/source/htmlview/Brisel.LayoutCache.h"
#include "brisel/source/htmlview/Brisel.ScrollView.h"

namespace {

// Relies on the display constants of the table parts being consecutive: a new constant placed
// between cdTableCell and cdTableRowGroup would count as a table part too.
bool IsTableInternal(uint8_t Display) { return Display >= cdTableCell && Display <= cdTableRowGroup; }

bool IsFlexDisplay(uint8_t Display) { return Display == cdFlex || Display == cdInlineFlex; }

bool IsGridDisplay(uint8_t Display) { return Display == cdGrid || Display == cdInlineGrid; }

bool IsFixedBox(const TBriselRenderItem* Box) { return Box->Element && Box->Element->Css().Position == cpFixed; }

// Overflow hidden, scroll or auto clips the box, so margins do not collapse through it.
bool ClipsOverflow(uint8_t Overflow) { return Overflow >= 1 && Overflow <= 3; }

// A min/max/size length that takes part: not a keyword such as auto or none.
bool IsSet(const TBriselCssLength& L) { return !L.IsPredefined(); }

}  // namespace

// No containing block is known yet, so lengths are resolved against 0 and CalcOutlines works them
// out again during layout. The top and bottom border widths set here last, because CalcOutlines
// refreshes just the left and right ones unless the borders are collapsed.
TBriselRenderItem::TBriselRenderItem(TBriselElement* AElement) : Element(AElement) {
  if (!Element) return;
  const TBriselCssProperties& Css = Element->Css();
  const auto Px = [&](const TBriselCssLength& L) { return ToPixels(L, 0); };
  Margins = {Px(Css.Margins.Left), Px(Css.Margins.Right), Px(Css.Margins.Top), Px(Css.Margins.Bottom)};
  Padding = {Px(Css.Paddings.Left), Px(Css.Paddings.Right), Px(Css.Paddings.Top), Px(Css.Paddings.Bottom)};
  Borders = {Px(Css.Borders.Left.Width), Px(Css.Borders.Right.Width), Px(Css.Borders.Top.Width),
             Px(Css.Borders.Bottom.Width)};
  if (HasTableInternalDisplay()) Margins.Init();
}

TBriselRenderItem::~TBriselRenderItem() = default;

// The document converts with the element's font metrics. A box that has no element or no document
// falls back to CalcPercent, and there a keyword such as auto counts as 0.
float TBriselRenderItem::ToPixels(const TBriselCssLength& Length, float Base) const {
  if (Element && Element->GetDocument())
    return Element->GetDocument()->ToPixels(Length, Element->Css().FontMetrics, Base);
  return Length.IsPredefined() ? 0 : Length.CalcPercent(Base);
}

bool TBriselRenderItem::HasTableInternalDisplay() const {
  return Element && IsTableInternal(Element->Css().Display);
}

// --- base virtual operations ---

float TBriselRenderItem::_Render(float, float, const TBriselContainingBlockContext&, TBriselFormattingContext*,
                                 bool) {
  return 0;
}

// Zero stands for no recorded minimum; the width of the last layout then answers, so the result
// means something only after a layout.
float TBriselRenderItem::GetIntrinsicMinWidth() { return IntrinsicMinWidth > 0 ? IntrinsicMinWidth : Pos.Width; }

// Registers the box with its element and goes down the tree. A child whose Init returns a box is
// replaced by it in the same slot, so a pointer to the old child must not be kept across this
// call.
std::unique_ptr<TBriselRenderItem> TBriselRenderItem::Init() {
  if (Element) Element->AddRender(this);
  for (auto& Child : Children)
    if (std::unique_ptr<TBriselRenderItem> Replacement = Child->Init()) {
      Replacement->Parent = this;
      Child = std::move(Replacement);  // frees the old child
    }
  return nullptr;
}

void TBriselRenderItem::ApplyVerticalAlign() {}

// Puts the baseline on the bottom border edge, measured from the top of the margin box. With
// margins 5 above and 3 below, padding 2 + 2, borders 1 + 1 and content 20 high: 8 + 20 + 4 + 2 -
// 3 = 31.
float TBriselRenderItem::GetFirstBaseline() {
  return Margins.Height() + Pos.Height + Padding.Height() + Borders.Height() - Margins.Bottom;
}

// The qualified call gives the base answer even for a derived class that overrides
// GetFirstBaseline alone.
float TBriselRenderItem::GetLastBaseline() { return TBriselRenderItem::GetFirstBaseline(); }

std::unique_ptr<TBriselRenderItem> TBriselRenderItem::Clone() const {
  return std::make_unique<TBriselRenderItem>(Element);
}

// A box without line fragments leaves the caller's vector as it is, so callers pass an empty one,
// as IsPointInside and CalcDocumentSize do.
void TBriselRenderItem::GetInlineBoxes(std::vector<TBriselPosition>&) const {}
void TBriselRenderItem::AddInlineBox(const TBriselPosition&) {}
void TBriselRenderItem::ClearInlineBoxes() {}
float TBriselRenderItem::GetDrawVerticalOffset() { return 0; }
float TBriselRenderItem::GetDrawBottomOffset() { return 0; }

// --- tree ---

TBriselRenderItem* TBriselRenderItem::AddChild(std::unique_ptr<TBriselRenderItem> Child) {
  // The list owns the child from here on. The returned pointer stays good when the list grows,
  // since only the owning pointers move, not the boxes.
  Child->Parent = this;
  Children.push_back(std::move(Child));
  return Children.back().get();
}

// Adds up the content origins of the ancestors as laid out, with no regard to scrolling: a box at
// 10 in a parent at 20 in a root at 8 gives 38.
TBriselPosition TBriselRenderItem::AbsolutePos() const {
  // Positioned layout places a fixed box in viewport coordinates, not relative to its parent:
  // the walk up ends at the first fixed box.
  TBriselPosition R = Pos;
  for (const TBriselRenderItem* B = this; B->Parent && !IsFixedBox(B); B = B->Parent) {
    R.X += B->Parent->Pos.X;
    R.Y += B->Parent->Pos.Y;
  }
  return R;
}

// Unlike AbsolutePos this walks through fixed ancestors as well and takes off each ancestor's
// scroll position. The box's own ScrollView is left out, because it displaces the content of the
// box and not the box.
void TBriselRenderItem::DocumentOrigin(float& X, float& Y) const {
  X = Pos.X;
  Y = Pos.Y;
  for (const TBriselRenderItem* B = Parent; B; B = B->Parent) {
    X += B->Pos.X;
    Y += B->Pos.Y;
    if (B->ScrollView) {
      X -= B->ScrollView->GetLeft();
      Y -= B->ScrollView->GetTop();
    }
  }
}

// Goes by the parent's display alone, so an absolutely positioned child of a flex container counts
// too; RecordsLayouts sorts those out itself.
bool TBriselRenderItem::IsFlexItem() const {
  return Parent && Parent->Element && IsFlexDisplay(Parent->Element->Css().Display);
}

bool TBriselRenderItem::IsGridItem() const {
  return Parent && Parent->Element && IsGridDisplay(Parent->Element->Css().Display);
}

TBriselPosition TBriselRenderItem::BorderBox() const {
  TBriselPosition R = Pos;
  R.AddMargins(Padding);
  R.AddMargins(Borders);
  return R;
}

// A table counts as sized by its border box whatever its box-sizing says. The two insets below are
// what has to come off a styled size to get the content size: a width of 100 with padding 10 + 10
// and borders 1 + 1 leaves 78, while with content-box sizing the inset is 0.
bool TBriselRenderItem::SizesBorderBox() const {
  return Element && (Element->Css().BoxSizing == 1 || Element->Css().Display == cdTable);
}

float TBriselRenderItem::BorderBoxWidthInset() const {
  return SizesBorderBox() ? Padding.Width() + Borders.Width() : 0;
}

float TBriselRenderItem::BorderBoxHeightInset() const {
  return SizesBorderBox() ? Padding.Height() + Borders.Height() : 0;
}

// --- layout driver ---

namespace {

// Leaves the layout on every way out; the outermost call opened a pass.
class [[nodiscard]] TLayoutEntry {
 public:
  TLayoutEntry() : FOutermost(TBriselLayoutCache::EnterLayout()) {}
  ~TLayoutEntry() { TBriselLayoutCache::LeaveLayout(); }
  // A copy would leave the layout twice for one entry.
  TLayoutEntry(const TLayoutEntry&) = delete;
  TLayoutEntry& operator=(const TLayoutEntry&) = delete;
  bool Outermost() const { return FOutermost; }

 private:
  bool FOutermost;
};

// Lays out again, parents first, every box of Root's subtree whose subtree does not hold its
// last layout.
void EnsureSubtreeLaidOut(TBriselRenderItem* Root) {
  // A box is brought up to date before its children are read, because its own new layout lays the
  // children out again. The explicit stack keeps this walk from recursing through a deep tree.
  std::vector<TBriselRenderItem*> Stack{Root};
  while (!Stack.empty()) {
    TBriselRenderItem* Box = Stack.back();
    Stack.pop_back();
    Box->EnsureLaidOut();
    Box->LayoutCache.reset();  // the records serve this pass only; the box's parent is done with them
    for (const auto& Child : Box->Children) Stack.push_back(Child.get());
  }
}

}  // namespace

float TBriselRenderItem::Render(float X, float Y, const TBriselContainingBlockContext& Cb,
                                TBriselFormattingContext* Fmt, bool SecondPass) {
  // Entry has to outlive EnsureSubtreeLaidOut: the layouts repeated there call Render again, and
  // those calls must count as nested instead of opening passes of their own.
  const TLayoutEntry Entry;
  // While content is being measured the width that percentages refer to is still unknown, so
  // percentage margins and paddings count as 0.
  if (Cb.SizeMode & smContent)
    CalcOutlines(0);
  else if (!(Cb.SizeMode & (smExactWidth | smExactHeight)))
    CalcOutlines(Cb.Width.Value);
  // In exact-size modes the outlines of the previous layout stay: the caller sized the box.

  const float Result = RenderRecorded(X, Y, Cb, Fmt, SecondPass);
  // The repair waits for the outermost call, when the ancestors have finished trying sizes, so a
  // subtree is repeated for the layout finally chosen and not for each one tried.
  if (Entry.Outermost() && TBriselLayoutCache::PassUsedRecords()) EnsureSubtreeLaidOut(this);
  return Result;
}

// A flex item qualifies only when it is in flow and starts its own block formatting context: its
// floats then stay inside it, and a recorded outcome, which holds no floats, leaves nothing out of
// the caller's context. Cells depend on the RecordsCellLayouts switch instead.
bool TBriselRenderItem::RecordsLayouts() const {
  if (!Element || !TBriselLayoutCache::Enabled()) return false;
  if (IsTableCellBox()) return RecordsCellLayouts;
  if (!IsFlexItem()) return false;
  const uint8_t Position = Element->Css().Position;
  return Position != cpAbsolute && Position != cpFixed && Element->IsBlockFormattingContext();
}

bool TBriselRenderItem::IsTableCellBox() const {
  return Element && Element->Css().Display == cdTableCell && Parent && Parent->Element &&
         Parent->Element->Css().Display == cdTableRow;
}

// The key holds the outlines as they are before the layout, because _Render may change them, for
// instance by resolving auto margins. The outcome holds them as they are afterwards.
float TBriselRenderItem::RenderRecorded(float X, float Y, const TBriselContainingBlockContext& Cb,
                                        TBriselFormattingContext* Fmt, bool SecondPass) {
  if (!RecordsLayouts()) return RenderNow(X, Y, Cb, Fmt, SecondPass);
  if (!LayoutCache) LayoutCache = std::make_unique<TBriselLayoutCache>();
  const TBriselLayoutKey Key{X, Y, Cb, SecondPass, Margins, Padding, Borders};
  if (const TBriselLayoutOutcome* Recorded = LayoutCache->Find(Key)) {
    // Copied out, so that the values used below do not depend on the pointer into the cache
    // staying good.
    const TBriselLayoutOutcome Outcome = *Recorded;
    // Just the geometry of this box comes back. Its descendants still stand as the last real
    // layout left them, until EnsureLaidOut repeats the layout for the key noted by Took.
    Pos = Outcome.Pos;
    Margins = Outcome.Margins;
    Padding = Outcome.Padding;
    Borders = Outcome.Borders;
    IntrinsicMinWidth = Outcome.IntrinsicMinWidth;
    RelativeShifted = Outcome.RelativeShifted;
    LayoutCache->Took(Key);
    return Outcome.Result;
  }
  const float Result = RenderNow(X, Y, Cb, Fmt, SecondPass);
  LayoutCache->Add(Key, TBriselLayoutOutcome{Result, Pos, Margins, Padding, Borders, IntrinsicMinWidth,
                                             RelativeShifted});
  return Result;
}

// RenderNow sets ContentShift to 0, so any other value means that the content was moved after its
// layout. The cache is told, and the layout is repeated. A box without a cache keeps its content
// where it is.
void TBriselRenderItem::EnsureUnmovedContent() {
  if (ContentShift != 0 && LayoutCache) LayoutCache->SubtreeMoved();
  EnsureLaidOut();
}

// Repeats the last chosen layout for the sake of the descendants. The parent may have moved or
// resized this box since, so its own geometry is set aside and put back: a box the parent moved to
// Y 40 is still at 40 afterwards.
void TBriselRenderItem::EnsureLaidOut() {
  if (!LayoutCache || LayoutCache->Current()) return;
  const TBriselLayoutKey Key = LayoutCache->LastKey();
  const TBriselPosition OwnPos = Pos;
  const TBriselMargins OwnMargins = Margins, OwnPadding = Padding, OwnBorders = Borders;
  const float OwnMinWidth = IntrinsicMinWidth;
  const bool OwnShifted = RelativeShifted;
  // _Render reads the outlines, so those that belonged to the recorded call go in first.
  Margins = Key.Margins;
  Padding = Key.Padding;
  Borders = Key.Borders;
  // With no formatting context passed, RenderNow opens one for the box, and nothing reaches the
  // context of an ancestor.
  RenderNow(Key.X, Key.Y, Key.Cb, nullptr, Key.SecondPass);
  LayoutCache->MadeCurrent();
  Pos = OwnPos;
  Margins = OwnMargins;
  Padding = OwnPadding;
  Borders = OwnBorders;
  IntrinsicMinWidth = OwnMinWidth;
  RelativeShifted = OwnShifted;
}

// Does the real layout. The state of the previous one (position, content shift, relative shift) is
// wiped first, since a leftover RelativeShifted would make ApplyRelativeShift skip the box.
float TBriselRenderItem::RenderNow(float X, float Y, const TBriselContainingBlockContext& Cb,
                                   TBriselFormattingContext* Fmt, bool SecondPass) {
  TBriselLayoutCache::CountLayoutRun();
  ContentShift = 0;
  Pos.Clear();
  Pos.MoveTo(X, Y);
  RelativeShifted = false;
  Pos.X += LeftEdges();
  Pos.Y += TopEdges();

  if (!Fmt || (Element && Element->IsBlockFormattingContext())) {
    // Floats inside the box are kept in this context and end with it, so they do not narrow lines
    // outside the box.
    TBriselFormattingContext Own;
    const float Result = _Render(X, Y, Cb, &Own, SecondPass);
    // Relative offsets wait until _Render is done, so the layout itself works with unshifted
    // positions, as relative positioning must not affect neighbours.
    Own.ApplyRelativeShift(Cb);
    return Result;
  }
  // The origin is computed once and kept: _Render may change the margins, and the pop has to take
  // off exactly what the push added.
  const float OriginX = X + LeftEdges();
  const float OriginY = Y + TopEdges();
  Fmt->PushPosition(OriginX, OriginY);
  const float Result = _Render(X, Y, Cb, Fmt, SecondPass);
  Fmt->PopPosition(OriginX, OriginY);
  return Result;
}

// A keyword leaves Typed as the caller had it; CalculateContainingBlockContext counts on this to
// keep the available width when the style says auto. A calc() length counts as a percentage as
// soon as it contains one.
void TBriselRenderItem::CalcCbLength(const TBriselCssLength& Length, float Base, TBriselTypedPixel& Typed) const {
  if (Length.IsPredefined()) return;
  if (Length.Units() == TBriselCssUnits::cssUnitsCalc)
    Typed = TBriselTypedPixel::Create(Length.CalcPercent(Base), Length.PercentRelative() ? cbcPercent : cbcFixed);
  else if (Length.Units() == TBriselCssUnits::cssUnitsPercentage)
    Typed = TBriselTypedPixel::Create(Length.CalcPercent(Base), cbcPercent);
  else
    Typed = TBriselTypedPixel::Create(ToPixels(Length, 0), cbcFixed);
}

// Builds the context the box's content is laid out in. C.Width follows the style, RenderWidth is
// the content width that results from it, and the limits are turned into content sizes so that
// they can be compared with it.
void TBriselRenderItem::CalculateContainingBlockContext(const TBriselContainingBlockContext& Cb,
                                                        TBriselContainingBlockContext& C) {
  C.Init();
  C.ContextIndex = Cb.ContextIndex + 1;
  // The measuring flag is handed down, the exact-size flags are not: they speak of this box and
  // would wrongly fix its children.
  C.SizeMode = Cb.SizeMode & smContent;
  // The default is the space left inside the edges: 400 with 20 on each side gives 360, which
  // stays when the style sets no width.
  C.Width.Value = Cb.Width.Value - (LeftEdges() + RightEdges());
  if (!Element) {
    C.Height.Value = Cb.Height.Value - (TopEdges() + BottomEdges());
    C.RenderWidth = C.Width;
    return;
  }
  const TBriselCssProperties& Css = Element->Css();
  // The height of the surroundings is no default for an absolutely positioned or fixed box.
  if (Css.Position != cpAbsolute && Css.Position != cpFixed)
    C.Height.Value = Cb.Height.Value - (TopEdges() + BottomEdges());

  // The width style of a cell is not read here; its width stays the space given in Cb less its
  // edges.
  if (Css.Display == cdTableCell) {
    // A cell's percentage height means nothing before the table knows its row heights.
    if (!Css.Height.IsPredefined() && Css.Height.Units() != TBriselCssUnits::cssUnitsPercentage)
      CalcCbLength(Css.Height, Cb.Height.Value, C.Height);
    const TBriselDocument* Doc = Element->GetDocument();
    // Quirks mode reads a cell's height as including its edges: a height of 50 with edges of 2
    // above and 2 below leaves 46.
    if (C.Height.ValueType != cbcAuto && Css.BoxSizing != 1 && Doc &&
        Doc->Mode() == TBriselDocumentMode::dmQuirks)
      C.Height.Value -= TopEdges() + BottomEdges();
  } else {
    const TBriselElement* ParentElement = Parent ? Parent->Element : nullptr;
    // A flex basis replaces the size along the main axis. The width of a row item, or the height
    // of a column item, is set to auto below so that the style's own value does not compete with
    // it.
    const bool FlexBasisSet = ParentElement && IsFlexDisplay(ParentElement->Css().Display) &&
                              !Css.FlexBasis.IsPredefined() && Css.FlexBasis.Val() >= 0;
    const bool RowFlex = FlexBasisSet && ParentElement->Css().FlexDirection <= 1;
    const bool ColumnFlex = FlexBasisSet && ParentElement->Css().FlexDirection >= 2;

    // In this mode Cb.Width is the size of the box itself as decided by the caller, not that of
    // its container, and it wins over flex basis and style.
    if (Cb.SizeMode & smExactWidth)
      C.Width = TBriselTypedPixel::Create(Cb.Width.Value, cbcFixed);
    else if (RowFlex)
      C.Width = TBriselTypedPixel::Create(0, cbcAuto);
    else
      CalcCbLength(Css.Width, Cb.Width.Value, C.Width);

    if (Cb.SizeMode & smExactHeight)
      C.Height = TBriselTypedPixel::Create(Cb.Height.Value, cbcFixed);
    else if (ColumnFlex)
      C.Height = TBriselTypedPixel::Create(0, cbcAuto);
    else if (!(Css.Height.PercentRelative() && Cb.Height.ValueType == cbcAuto))
      CalcCbLength(Css.Height, Cb.Height.Value, C.Height);

    // The ratio fills in an auto height from a known width: width 200 and ratio 2 give height 100.
    // It comes after both axes, since it needs to know which of them are still auto.
    if (Css.AspectRatio > 0 && C.Height.ValueType == cbcAuto && C.Width.ValueType != cbcAuto && C.Width.Value > 0)
      C.Height = TBriselTypedPixel::Create(SanitizePixels(C.Width.Value / Css.AspectRatio), cbcFixed);

    // LeftEdges and its fellows include the margins, so the size of a table or of the root is
    // treated here as that of the whole margin box.
    if (Css.Display == cdTable || Element->IsRoot()) {
      if (C.Width.ValueType != cbcAuto) C.Width.Value -= LeftEdges() + RightEdges();
      if (C.Height.ValueType != cbcAuto) C.Height.Value -= TopEdges() + BottomEdges();
    }
  }

  C.RenderWidth = C.Width;
  // A size fixed by the caller is final, so the limits of that axis are not even read.
  if (!(Cb.SizeMode & smExactWidth)) {
    CalcCbLength(Css.MinWidth, Cb.Width.Value, C.MinWidth);
    CalcCbLength(Css.MaxWidth, Cb.Width.Value, C.MaxWidth);
  }
  if (!(Cb.SizeMode & smExactHeight)) {
    // A percentage of an indefinite height does not limit anything.
    const bool Indefinite = Cb.Height.ValueType == cbcAuto;
    if (!(Css.MinHeight.PercentRelative() && Indefinite)) CalcCbLength(Css.MinHeight, Cb.Height.Value, C.MinHeight);
    if (!(Css.MaxHeight.PercentRelative() && Indefinite)) CalcCbLength(Css.MaxHeight, Cb.Height.Value, C.MaxHeight);
  }

  // A table's width and height have had its padding and borders taken out above.
  const bool EdgesTaken = Css.Display == cdTable;
  const float H = EdgesTaken ? 0 : BorderBoxWidthInset();
  const float V = EdgesTaken ? 0 : BorderBoxHeightInset();
  // C.Width keeps the styled value and RenderWidth becomes the content width: 200 with border-box
  // sizing and 20 of padding and borders gives 180. An auto width is left alone, because its edges
  // came off at the start.
  if (C.Width.ValueType != cbcAuto) C.RenderWidth.Value = C.Width.Value - H;
  for (auto [Limit, Inset] : {std::pair{&C.MinWidth, H}, {&C.MaxWidth, H}, {&C.MinHeight, V}, {&C.MaxHeight, V}})
    if (Limit->ValueType != cbcNone) Limit->Value -= Inset;
}

// Left, right, top and bottom percentages alike refer to the width, as CSS has it: with a Base of
// 200 a top padding of 10% is 20. Margins are written anew too, so anything CalcAutoMargins had
// set is lost and has to be worked out again after this call.
void TBriselRenderItem::CalcOutlines(float Base) {
  if (!Element) return;
  const TBriselCssProperties& Css = Element->Css();
  const auto Pc = [&](const TBriselCssLength& L) { return L.CalcPercent(Base); };
  Padding = {Pc(Css.Paddings.Left), Pc(Css.Paddings.Right), Pc(Css.Paddings.Top), Pc(Css.Paddings.Bottom)};
  Borders.Left = Pc(Css.Borders.Left.Width);
  Borders.Right = Pc(Css.Borders.Right.Width);
  Margins = {Pc(Css.Margins.Left), Pc(Css.Margins.Right), Pc(Css.Margins.Top), Pc(Css.Margins.Bottom)};
  if (HasTableInternalDisplay()) Margins.Init();
  // Collapsed borders replace the box's own on all four sides, and the table gives up its padding,
  // since the collapsing border model has none.
  if (BordersCollapsed) {
    Borders = CollapsedBorders.Get();
    if (Css.Display == cdTable || Css.Display == cdInlineTable) Padding.Init();
  }
}

// Gives the free width to auto margins; Pos.Width has to be final by then. Returns the left margin
// if it was set here and 0 if it was left alone. With Width 500, a border box of 300 and both
// margins auto, each margin gets 100.
float TBriselRenderItem::CalcAutoMargins(float Width) {
  if (!Element) return 0;
  const TBriselCssProperties& Css = Element->Css();
  switch (Css.Display) {
    case cdBlock: case cdTable: case cdFlex: case cdInlineFlex: case cdGrid: case cdInlineGrid: case cdFlowRoot:
      break;
    default:
      return 0;
  }
  // An absolutely positioned box gets its auto margins from SolveAxis instead.
  if (Css.Position == cpAbsolute || Element->IsFloat()) return 0;

  // -webkit-center, -webkit-left and -webkit-right on the parent align block children too.
  constexpr uint8_t WebkitCenter = 4, WebkitLeft = 5, WebkitRight = 6;
  const uint8_t Align = Element->Parent() ? Element->Parent()->Css().TextAlign : 0;
  const float T = Borders.Left + Pos.Width + Borders.Right + Padding.Left + Padding.Right;
  const bool LeftAuto = Css.Margins.Left.IsPredefined();
  const bool RightAuto = Css.Margins.Right.IsPredefined();
  // The -webkit- alignments override margins that the style has fixed as well. A centred box wider
  // than the space gets margins of 0 and sticks out on the right.
  if ((LeftAuto && RightAuto) || Align == WebkitCenter || Align == WebkitLeft || Align == WebkitRight) {
    if (Align == WebkitLeft) {
      Margins.Left = 0;
      Margins.Right = std::max(0.0f, Width - T);
    } else if (Align == WebkitRight) {
      Margins.Left = std::max(0.0f, Width - T);
      Margins.Right = 0;
    } else if (Width >= T) {
      Margins.Left = (Width - T) * 0.5f;
      // The right margin takes what is left rather than a second half, so that the two add up to
      // the free width.
      Margins.Right = Width - T - Margins.Left;
    } else {
      Margins.Left = Margins.Right = 0;
    }
    return Margins.Left;
  }
  if (LeftAuto) {
    // The fixed right margin is served first: Width 500, border box 300 and a right margin of 20
    // leave 180 for the left one.
    Margins.Left = std::max(0.0f, Width - (T + Margins.Right));
    return Margins.Left;
  }
  if (RightAuto) Margins.Right = std::max(0.0f, Width - (T + Margins.Left));
  return 0;
}

// Takes a styled width and returns an outer one, margins included. The minimum is applied after
// the maximum, so it wins when the two conflict. A border-box width of 300 with a maximum of 200
// and padding 10 + 10 becomes 180 of content and 200 outside.
float TBriselRenderItem::FixWidthMinMax(float Width, float Base) const {
  float W = Width;
  if (Element) {
    const TBriselCssProperties& Css = Element->Css();
    if (IsSet(Css.MaxWidth)) W = std::min(W, ToPixels(Css.MaxWidth, Base));
    if (IsSet(Css.MinWidth)) W = std::max(W, ToPixels(Css.MinWidth, Base));
  }
  W -= BorderBoxWidthInset();
  return std::max(0.0f, W) + LeftEdges() + RightEdges();
}

// Works like FixWidthMinMax, with Base as the height that percentages refer to.
float TBriselRenderItem::FixHeightMinMax(float Height, float Base) const {
  float H = Height;
  if (Element) {
    const TBriselCssProperties& Css = Element->Css();
    if (IsSet(Css.MaxHeight)) H = std::min(H, ToPixels(Css.MaxHeight, Base));
    if (IsSet(Css.MinHeight)) H = std::max(H, ToPixels(Css.MinHeight, Base));
  }
  H -= BorderBoxHeightInset();
  return std::max(0.0f, H) + TopEdges() + BottomEdges();
}

// A box that starts a block formatting context (flow-root, inline-block, a cell, a scroller...)
// keeps its children's margins inside it.
bool TBriselRenderItem::CollapseTopMargin() const {
  // The margins run together only if nothing lies between this box's top edge and its first child.
  // A negative margin is not collapsed, and the top box of the tree, having no parent, keeps its
  // margin.
  return Element && Borders.Top == 0 && Padding.Top == 0 && Element->InNormalFlow() && !Element->IsFloat() &&
         Margins.Top >= 0 && !IsFlexItem() && !IsGridItem() && Parent && !ClipsOverflow(Element->Css().Overflow) &&
         !Element->IsBlockFormattingContext();
}

bool TBriselRenderItem::CollapseBottomMargin() const {
  return Element && Borders.Bottom == 0 && Padding.Bottom == 0 && Element->InNormalFlow() && !Element->IsFloat() &&
         Margins.Bottom >= 0 && Parent && !ClipsOverflow(Element->Css().Overflow) &&
         !Element->IsBlockFormattingContext();
}

// --- inline splitting ---

void TBriselRenderItem::SplitInlines(TBriselSplitResult& Result) {
  // Cuts an inline box at the first block inside it: the children a, block, b become Before with
  // a, Block, and After with b. If there is no block, Result.Block stays null and the box is
  // untouched. Otherwise the box ends up without children, and any further block sits in After,
  // which the caller has to split in turn.
  Result = TBriselSplitResult{};
  for (size_t I = 0; I < Children.size(); ++I) {
    TBriselRenderItem* Child = Children[I].get();
    TBriselElement* E = Child->Element;
    if (!E) continue;
    TBriselSplitResult Inner;
    const bool IsBlock = E->IsBlockBox() && !E->IsFloat() && E->Css().Position != cpAbsolute &&
                         E->Css().Position != cpFixed;
    if (!IsBlock) {
      // The search goes down through plain inlines only: an inline-block or a float keeps its
      // blocks to itself.
      if (E->Css().Display != cdInline || Child->Children.empty()) continue;
      Child->SplitInlines(Inner);
      if (!Inner.Block) continue;
    }
    Result.Before = Clone();
    Result.After = Clone();
    for (size_t J = 0; J < I; ++J) Result.Before->AddChild(std::move(Children[J]));
    if (IsBlock) {
      Result.Block = std::move(Children[I]);
    } else {
      // The inner inline's own pieces stay next to the cut: its Before ends ours, its After
      // starts ours. The emptied inner inline is freed with our child list.
      Result.Before->AddChild(std::move(Inner.Before));
      Result.Block = std::move(Inner.Block);
      Result.After->AddChild(std::move(Inner.After));
    }
    for (size_t J = I + 1; J < Children.size(); ++J) Result.After->AddChild(std::move(Children[J]));
    Children.clear();
    return;
  }
}

// --- relative positioning ---

void TBriselRenderItem::GetRelativeOffset(const TBriselContainingBlockContext& Cb, float& Dx, float& Dy) const {
  // Left wins over right and top over bottom when both are set. An end inset moves the box
  // backwards, so right: 10px gives Dx = -10.
  Dx = Dy = 0;
  if (!Element || Element->Css().Position != cpRelative) return;
  const TBriselCssOffsets& O = Element->Css().Offsets;
  if (!O.Left.IsPredefined())
    Dx = ToPixels(O.Left, Cb.Width.Value);
  else if (!O.Right.IsPredefined())
    Dx = -ToPixels(O.Right, Cb.Width.Value);
  // A percentage of a height that depends on the content has nothing to resolve against: it
  // counts as 0.
  const float Height = Cb.Height.ValueType == cbcAuto ? 0 : Cb.Height.Value;
  if (!O.Top.IsPredefined())
    Dy = ToPixels(O.Top, Height);
  else if (!O.Bottom.IsPredefined())
    Dy = -ToPixels(O.Bottom, Height);
}

// RelativeShifted makes a second call harmless. RenderNow clears it along with Pos, and it is
// recorded with the outcome, because a recorded Pos already contains the shift.
void TBriselRenderItem::ApplyRelativeShift(const TBriselContainingBlockContext& Cb) {
  if (RelativeShifted || !Element || Element->Css().Position != cpRelative) return;
  float Dx = 0;
  float Dy = 0;
  GetRelativeOffset(Cb, Dx, Dy);
  Pos.X += Dx;
  Pos.Y += Dy;
  RelativeShifted = true;
}

// --- positioned boxes ---

namespace {

bool IsAbsolute(const TBriselRenderItem* Box) { return Box->Element && Box->Element->Css().Position == cpAbsolute; }
bool IsFixed(const TBriselRenderItem* Box) { return Box->Element && Box->Element->Css().Position == cpFixed; }

// The used values of one axis of a positioned box: Start is the margin box's start in the
// containing block, Outer its outer size; the two margins may change when they are auto.
struct TAxis {
  const TBriselCssLength& StartInset;
  const TBriselCssLength& EndInset;
  const TBriselCssLength& Size;
  const TBriselCssLength& MaxSize;
  bool StartMarginAuto;
  bool EndMarginAuto;
  // References to the box's own margins: what SolveAxis works out for auto margins lands directly
  // in the box.
  float& StartMargin;
  float& EndMargin;
  // A number taken before the axis is solved; it does not follow later changes of the margins, so
  // SolveAxis adds the difference itself.
  float Edges;    // padding, margins and borders of both sides
  float Content;  // the content size of the normal layout
  float Static;   // the static position of the content box
  float StartEdges;
};

}  // namespace

// Rebuilds the lists from scratch. The list is emptied before the children are visited, since
// their descendants add themselves to it on the way. The result tells whether the subtree holds an
// absolute or fixed box; relative and sticky boxes are listed without counting. The recursion must
// run for each child even when the answer is already known.
bool TBriselRenderItem::FetchPositioned() {
  if (PositionedItems) PositionedItems->clear();
  bool Result = false;
  for (const auto& Owned : Children) {
    TBriselRenderItem* C = Owned.get();
    C->Positioned = C->Element && C->Element->IsPositioned();
    if (C->Positioned) AddPositioned(C);
    if (IsAbsolute(C) || IsFixed(C)) Result = true;
    if (C->FetchPositioned()) Result = true;
  }
  return Result;
}

// Climbs to the nearest positioned box, or to the top of the tree if there is none, and lists Box
// there. The lists do not own the boxes, so they must be rebuilt when the tree changes.
void TBriselRenderItem::AddPositioned(TBriselRenderItem* Box) {
  if (!(Element && Element->IsPositioned()) && Parent) {
    Parent->AddPositioned(Box);
    return;
  }
  if (!PositionedItems) PositionedItems = std::make_unique<std::vector<TBriselRenderItem*>>();
  PositionedItems->push_back(Box);
}

// Gives what has to be added to Box->Pos to reach the coordinates its insets refer to: the padding
// box of this containing block, or the viewport. For a parent at (30, 10) inside a containing
// block with padding 5 the result is (35, 15).
TBriselPointF TBriselRenderItem::ElementStaticOffset(const TBriselRenderItem* Box) const {
  const bool Fixed = IsFixed(Box);
  const TBriselDocument* Doc = Element ? Element->GetDocument() : nullptr;
  const TBriselRenderItem* P = Fixed ? (Doc ? Doc->RootRender() : nullptr) : this;
  TBriselPointF Sum;
  for (const TBriselRenderItem* A = Box->Parent; A && A != P; A = A->Parent) {
    Sum.X += A->Pos.X;
    Sum.Y += A->Pos.Y;
  }
  if (!Fixed && (Parent || (Element && Element->IsPositioned()))) {
    Sum.X += Padding.Left;
    Sum.Y += Padding.Top;
  } else if (P) {
    Sum.X += P->Pos.X;
    Sum.Y += P->Pos.Y;
  }
  return Sum;
}

namespace {

// Solves one axis of a positioned box against a containing block CbSize long. Fix clamps a
// resolved size by min/max and returns the outer size. Returns the outer size; Start receives
// the margin box's start.
template <typename TFix, typename TPx>
float SolveAxis(TAxis& A, float CbSize, bool Replaced, bool Horizontal, TFix Fix, TPx Px, float& Start) {
  // Six of the eight combinations of start inset, end inset and size return early, without
  // touching the margins. Auto margins come into play only from the point where both insets are
  // known to be set.
  const bool S = !A.StartInset.IsPredefined();
  const bool E = !A.EndInset.IsPredefined();
  const bool Z = !A.Size.IsPredefined();
  const float Current = A.Edges + A.Content;
  if (!S && E && !Z) {
    // Counts back from the far edge: a containing block of 500, an outer size of 120 and an end
    // inset of 30 put the start at 350.
    Start = CbSize - Current - Px(A.EndInset);
    return Current;
  }
  if (!S && !E && Z) {
    // With neither inset set the box stays where normal layout put it. Static is the place of the
    // content box, so the leading edges come off to reach the margin box.
    Start = A.Static - A.StartEdges;
    return Fix(Px(A.Size));
  }
  if (S && !E && !Z) {
    Start = Px(A.StartInset);
    return Current;
  }
  if (!S && !E && !Z) {
    Start = A.Static - A.StartEdges;
    return Current;
  }
  if (!S && E && Z) {
    const float Outer = Fix(Px(A.Size));
    Start = CbSize - Outer - Px(A.EndInset);
    return Outer;
  }
  if (S && !E && Z) {
    Start = Px(A.StartInset);
    return Fix(Px(A.Size));
  }
  Start = Px(A.StartInset);
  const float Inset = Px(A.StartInset) + Px(A.EndInset);
  if (Z) {
    float Outer = Fix(Px(A.Size));
    // For a containing block of 400, an outer size of 200 and insets of 50 + 50, Free is 100: two
    // auto margins get 50 each, and the outer size grows to 300.
    const float Free = CbSize - Outer - Inset;
    if (A.StartMarginAuto && A.EndMarginAuto) {
      A.StartMargin = Free * 0.5f;
      A.EndMargin = Free * 0.5f;
      // A box too wide for its insets starts at the start inset and overflows at the end.
      // Vertically the negative halves stay, and it overflows on both sides.
      if (Horizontal && A.StartMargin < 0) {
        A.StartMargin = 0;
        A.EndMargin = Free;
      }
      Outer += Free;
    } else if (A.StartMarginAuto) {
      A.StartMargin = Free;
      Outer += Free;
    } else if (A.EndMarginAuto) {
      A.EndMargin = Free;
      Outer += Free;
    }
    // If neither margin is auto, the end inset has no effect: start and size already determine the
    // place.
    return Outer;
  }
  // Both insets set, size auto: a replaced box keeps its size and centres in auto margins;
  // any other box stretches between the insets.
  const auto Share = [&](float Amount) {
    if (A.StartMarginAuto && A.EndMarginAuto) {
      A.StartMargin += Amount * 0.5f;
      A.EndMargin += Amount * 0.5f;
    } else if (A.StartMarginAuto) {
      A.StartMargin += Amount;
    } else if (A.EndMarginAuto) {
      A.EndMargin += Amount;
    }
  };
  const float MarginsBefore = A.StartMargin + A.EndMargin;
  float Outer;
  if (Replaced) {
    const float Free = CbSize - Inset - A.Content - A.Edges;
    // Horizontally a lack of space is shared out too and makes auto margins smaller; vertically
    // only spare space is.
    if (Horizontal ? Free != 0 : Free > 0) Share(Free);
    Outer = A.Edges + (A.StartMargin + A.EndMargin - MarginsBefore) + A.Content;
  } else {
    // A containing block of 400 with insets of 20 and 30 gives an outer size of 350.
    Outer = CbSize - Inset;
  }
  // The maximum limits the content size, and the excess goes to auto margins. An outer size of 350
  // with edges of 10 and a maximum of 200 has 140 too much: the outer size stays 350 if a margin
  // is auto and drops to 210 if none is.
  if (!A.MaxSize.IsPredefined()) {
    const float Max = Px(A.MaxSize);
    const float Edges = A.Edges + (A.StartMargin + A.EndMargin - MarginsBefore);
    if (Outer - Edges > Max) {
      Share(Outer - Edges - Max);
      Outer = A.Edges + (A.StartMargin + A.EndMargin - MarginsBefore) + Max;
    }
  }
  return Outer;
}

}  // namespace

void TBriselRenderItem::RenderPositioned(TBriselRenderType Kind) {
  // Both axes of each absolute or fixed box are solved from its normal layout, and the box is laid
  // out again only if its size came out different. Relative and sticky boxes in the list are just
  // passed through to reach the boxes they contain.
  if (!PositionedItems) return;
  TBriselPosition Viewport;
  TBriselDocument* Doc = Element ? Element->GetDocument() : nullptr;
  if (Doc && Doc->Container()) Doc->Container()->GetViewport(Viewport);
  // An unpositioned box at the top of the tree stands for the initial containing block, so the
  // viewport's size is used in its place.
  const bool ActsAsBlock = Parent || (Element && Element->IsPositioned());

  for (TBriselRenderItem* C : *PositionedItems) {
    const TBriselElement* E = C->Element;
    const bool Fixed = IsFixed(C);
    if (E && E->Css().Display != cdNone &&
        ((IsAbsolute(C) && Kind != TBriselRenderType::rtFixedOnly) || (Fixed && Kind != TBriselRenderType::rtNoFixed))) {
      const TBriselCssProperties& Css = E->Css();
      const bool OwnBlock = !Fixed && ActsAsBlock;
      // The containing block is the padding box, hence content plus padding and no borders.
      const float CbW = OwnBlock ? Padding.Width() + Pos.Width : Viewport.Width;
      const float CbH = OwnBlock ? Padding.Height() + Pos.Height : Viewport.Height;
      const TBriselPointF O = ElementStaticOffset(C);
      const bool Replaced = E->IsReplaced();

      TAxis V{Css.Offsets.Top, Css.Offsets.Bottom, Css.Height, Css.MaxHeight, Css.Margins.Top.IsPredefined(),
              Css.Margins.Bottom.IsPredefined(), C->Margins.Top, C->Margins.Bottom,
              C->TopEdges() + C->BottomEdges(), C->Pos.Height, O.Y + C->Pos.Y, C->TopEdges()};
      float Y = 0;
      const float H = SolveAxis(
          V, CbH, Replaced, false, [&](float Size) { return C->FixHeightMinMax(Size, CbH); },
          [&](const TBriselCssLength& L) { return C->ToPixels(L, CbH); }, Y);
      TAxis Hz{Css.Offsets.Left, Css.Offsets.Right, Css.Width, Css.MaxWidth, Css.Margins.Left.IsPredefined(),
               Css.Margins.Right.IsPredefined(), C->Margins.Left, C->Margins.Right,
               C->LeftEdges() + C->RightEdges(), C->Pos.Width, O.X + C->Pos.X, C->LeftEdges()};
      float X = 0;
      const float W = SolveAxis(
          Hz, CbW, Replaced, true, [&](float Size) { return C->FixWidthMinMax(Size, CbW); },
          [&](const TBriselCssLength& L) { return C->ToPixels(L, CbW); }, X);

      bool Relayout = false;
      // Y is the start of the margin box. TopEdges is read after the axis was solved, so it
      // includes an auto margin that has just been filled in.
      C->Pos.Y = C->TopEdges() + Y;
      const float ContentH = H - (C->TopEdges() + C->BottomEdges());
      // Compared exactly on purpose of the layout: the children were placed for the old size, so
      // any difference calls for another layout.
      if (C->Pos.Height != ContentH) {
        C->Pos.Height = ContentH;
        Relayout = true;
      }
      C->Pos.X = C->LeftEdges() + X;
      const float ContentW = W - (C->LeftEdges() + C->RightEdges());
      if (C->Pos.Width != ContentW) {
        C->Pos.Width = ContentW;
        Relayout = true;
      }
      if (!Fixed) {
        C->Pos.X -= O.X;  // back to the parent's content coordinates
        C->Pos.Y -= O.Y;
      }

      if (Relayout) {
        const TBriselPosition Saved = C->Pos;
        TBriselContainingBlockContext Cb;
        Cb.Width = TBriselTypedPixel::Create(CbW, cbcFixed);
        Cb.Height = TBriselTypedPixel::Create(CbH, cbcFixed);
        // The border-box inset is added because CalculateContainingBlockContext takes it off
        // again. The exact-size flags also stop Render from calling CalcOutlines, which would wipe
        // out the margins just solved.
        C->Render(C->Pos.X - C->LeftEdges(), C->Pos.Y - C->TopEdges(),
                  Cb.NewWidthHeight(C->Pos.Width + C->BorderBoxWidthInset(),
                                    C->Pos.Height + C->BorderBoxHeightInset(), smExactWidth | smExactHeight),
                  nullptr, true);
        // The solved position and size stand, whatever the new layout made of Pos.
        C->Pos = Saved;
      }
      if (Fixed && Doc) {
        // The document gets the painted area in viewport coordinates, with an offset of 0, since a
        // fixed box is not placed relative to its parent.
        TBriselPosition R = C->Pos;
        C->GetRedrawBox(R, 0, 0);
        Doc->AddFixedBox(R);
      }
    }
    // Comes after C has its final size, because its padding box is the containing block of the
    // boxes in its own list.
    C->RenderPositioned(TBriselRenderType::rtAll);
  }
  // The sort is stable, so boxes of equal z-index stay in the tree order in which FetchPositioned
  // added them.
  std::stable_sort(PositionedItems->begin(), PositionedItems->end(),
                   [](const TBriselRenderItem* A, const TBriselRenderItem* B) {
                     const int32_t ZA = A->Element ? A->Element->Css().GetZIndex() : 0;
                     const int32_t ZB = B->Element ? B->Element->Css().GetZIndex() : 0;
                     return ZA < ZB;
                   });
}

// Works in painting coordinates: X and Y are the origin of the parent's content box with scrolling
// already taken off. The layout is not touched; DrawChildren applies the shift while it paints. An
// end inset is looked at only when the start inset is a keyword.
void TBriselRenderItem::ComputeStickyShift(TBriselContainer* Container, float& Dx, float& Dy, float X,
                                           float Y) const {
  Dx = Dy = 0;
  if (!Parent || !Element) return;
  const TBriselCssOffsets& O = Element->Css().Offsets;
  TBriselPosition Viewport;
  if (Container) Container->GetViewport(Viewport);
  // One axis: Near/Far are the box's edges, ParentNear/ParentFar the parent's content box.
  const auto Axis = [&](const TBriselCssLength& NearInset, const TBriselCssLength& FarInset, float Near, float Far,
                        float ParentNear, float ParentFar, float ViewportSize) {
    if (!NearInset.IsPredefined()) {
      const float Inset = NearInset.Val();
      // With top: 10px and the box scrolled to -40, it has to move by 50. If only 20 remain before
      // its bottom reaches the parent's bottom, it moves by 20 and then scrolls away with the
      // parent.
      if (Inset > Near) return std::max(0.0f, std::min(Inset - Near, ParentFar - Far));
    } else if (!FarInset.IsPredefined() && Container) {
      const float Limit = ViewportSize - FarInset.Val();
      // The mirror case: in a viewport of 600 with bottom: 0, a box ending at 650 moves up by 50,
      // but not beyond the top of its parent.
      if (Limit < Far) return std::min(0.0f, std::max(Limit - Far, ParentNear - Near));
    }
    return 0.0f;
  };
  Dy = Axis(O.Top, O.Bottom, Y + Pos.Y - TopEdges(), Y + Pos.Y + Pos.Height + BottomEdges(), Y,
            Y + Parent->Pos.Height, Viewport.Height);
  Dx = Axis(O.Left, O.Right, X + Pos.X - LeftEdges(), X + Pos.X + Pos.Width + RightEdges(), X,
            X + Parent->Pos.Width, Viewport.Width);
}

namespace {

// An empty Box gets no special treatment: its corner counts, so a default rectangle would pull the
// origin into the result.
void Unite(TBriselPosition& Box, const TBriselPosition& R) {
  const float Left = std::min(Box.X, R.X);
  const float Top = std::min(Box.Y, R.Y);
  const float Right = std::max(Box.Right(), R.Right());
  const float Bottom = std::max(Box.Bottom(), R.Bottom());
  Box = TBriselPosition::Create(Left, Top, Right - Left, Bottom - Top);
}

}  // namespace

// Grows Box by the area this box paints. Descendants count only while overflow is visible, because
// clipped ones cannot reach outside. Fixed children are left out; RenderPositioned reports them to
// the document by themselves.
void TBriselRenderItem::GetRedrawBox(TBriselPosition& Box, float X, float Y) const {
  if (Skip || (Element && Element->Css().Display == cdNone)) return;
  TBriselPosition R = BorderBox();
  R.X += X;
  R.Y += Y;
  if (!Element || Element->Css().Overflow == 0)
    for (const auto& Child : Children)
      if (!IsFixed(Child.get())) Child->GetRedrawBox(R, X + Pos.X, Y + Pos.Y);
  TBriselMatrix M;
  if (!BuildTransformMatrix(M, X, Y)) {
    Unite(Box, R);
    return;
  }
  // Such a box is not painted at all, so it adds no area.
  if (IsDegenerateMatrix(M)) return;
  // A turned rectangle is no longer upright, so its four corners are mapped and enclosed: a box of
  // 100 by 20 turned by 90 degrees covers 20 by 100.
  float Xs[4] = {R.X, R.Right(), R.Right(), R.X};
  float Ys[4] = {R.Y, R.Y, R.Bottom(), R.Bottom()};
  for (int I = 0; I < 4; ++I) M.Apply(Xs[I], Ys[I]);
  const float Left = *std::min_element(Xs, Xs + 4);
  const float Top = *std::min_element(Ys, Ys + 4);
  Unite(Box, TBriselPosition::Create(Left, Top, *std::max_element(Xs, Xs + 4) - Left,
                                     *std::max_element(Ys, Ys + 4) - Top));
}

// --- painting ---

namespace {

uint8_t DisplayOf(const TBriselRenderItem* Box) { return Box->Element ? Box->Element->Css().Display : uint8_t{cdBlock}; }

bool IsInlineLevel(const TBriselRenderItem* Box) { return Box->Element && Box->Element->IsInline(); }

bool IsFloating(const TBriselRenderItem* Box) { return Box->Element && Box->Element->IsFloat(); }

bool IsSticky(const TBriselRenderItem* Box) { return Box->Element && Box->Element->Css().Position == cpSticky; }

bool IsHidden(const TBriselRenderItem* Box) { return Box->Skip || DisplayOf(Box) == cdNone; }

int32_t ZIndexOf(const TBriselRenderItem* Box) { return Box->Element ? Box->Element->Css().GetZIndex() : 0; }

float OpacityOf(const TBriselRenderItem* Box) { return Box->Element ? Box->Element->Css().Opacity : 1.0f; }

// Inline-level boxes that paint and hit-test their content as a unit of their own.
bool IsAtomicInline(uint8_t Display) {
  return Display == cdInlineBlock || Display == cdInlineTable || Display == cdInlineFlex || Display == cdInlineGrid;
}

TBriselContainer* ContainerOf(const TBriselRenderItem* Box) {
  const TBriselDocument* Doc = Box->Element ? Box->Element->GetDocument() : nullptr;
  return Doc ? Doc->Container() : nullptr;
}

// The distinct z-indexes of the boxes, ascending.
template <typename TBoxes>
std::vector<int32_t> DistinctZIndexes(const TBoxes& Boxes) {
  std::vector<int32_t> Result;
  for (const TBriselRenderItem* Box : Boxes) Result.push_back(ZIndexOf(Box));
  std::sort(Result.begin(), Result.end());
  Result.erase(std::unique(Result.begin(), Result.end()), Result.end());
  return Result;
}

bool Accepts(const TBriselRenderItem::THitFilter& Filter, const TBriselRenderItem* Box) {
  return !Filter || Filter(Box);
}

// Pushes an opacity group for the lifetime of the guard when Alpha is below 1.
class [[nodiscard]] TOpacityGuard {
 public:
  // A null FContainer records that nothing was pushed, so the destructor pops only what this guard
  // pushed.
  TOpacityGuard(TBriselContainer* Container, float Alpha) : FContainer(Alpha < 1.0f ? Container : nullptr) {
    if (FContainer) FContainer->PushOpacity(Alpha);
  }
  ~TOpacityGuard() {
    if (FContainer) FContainer->PopOpacity();
  }
  TOpacityGuard(const TOpacityGuard&) = delete;
  TOpacityGuard& operator=(const TOpacityGuard&) = delete;

 private:
  TBriselContainer* FContainer;
};

// Thumb offset and length along one axis of a scroll container's content box.
void ThumbMetrics(float Length, float Max, float Position, float& Offset, float& Size) {
  // The thumb takes the visible share of the content, but at least 24 and at most the track.
  // Length 200 with Max 600 gives 200 * 200 / 800 = 50; at position 300 it lies 300 / 600 of the
  // remaining 150 down, at 75. Max must be above 0.
  Size = Length * Length / (Length + Max);
  Size = std::min(std::max(Size, 24.0f), Length);
  const float Travel = Length - Size;
  Offset = Travel > 0 ? Position / Max * Travel : 0;
}

}  // namespace

// A text piece goes by the visibility of the element around it. The answer concerns the box alone:
// visible descendants of an invisible box are still painted.
bool TBriselRenderItem::PaintsSelf() const {
  if (IsHidden(this) || !Element) return false;
  const TBriselElement* Styled = Element;
  if (Element->IsText() && Element->Parent()) Styled = Element->Parent();
  return Styled->Css().Visibility == 0;
}

// Paints the content of a box whose own background the caller has drawn: negative z-indexes,
// blocks, floats, inlines, then z-indexes from 0 up. Floats and atomic inlines pass WithPositioned
// as false, because positioned boxes inside them belong to the list of a positioned ancestor,
// which paints them in its own order.
void TBriselRenderItem::DrawStackingContext(uint64_t Surface, const TBriselPosition* Clip, bool WithPositioned,
                                            float X, float Y) {
  if (IsHidden(this)) return;
  if (!WithPositioned || !PositionedItems || PositionedItems->empty()) {
    for (int32_t Pass : {dpBlocks, dpFloats, dpInlines}) DrawChildren(Surface, Clip, Pass, 0, X, Y);
    return;
  }
  const std::vector<int32_t> ZIndexes = DistinctZIndexes(*PositionedItems);
  for (int32_t Z : ZIndexes)
    if (Z < 0) DrawChildren(Surface, Clip, dpPositioned, Z, X, Y);
  for (int32_t Pass : {dpBlocks, dpFloats, dpInlines}) DrawChildren(Surface, Clip, Pass, 0, X, Y);
  for (int32_t Z : ZIndexes)
    if (Z >= 0) DrawChildren(Surface, Clip, dpPositioned, Z, X, Y);
}

void TBriselRenderItem::DrawOpacityContext(uint64_t Surface, float X, float Y, const TBriselPosition* Clip) {
  // The stacking context whose list holds the positioned boxes inside this group.
  const TBriselRenderItem* Context = Parent;
  // Stops where AddPositioned would have stopped on its way up, at the nearest positioned ancestor
  // or the top of the tree, since that box's list is the one to search.
  while (Context && Context->Parent && !(Context->Element && Context->Element->IsPositioned()))
    Context = Context->Parent;
  std::vector<const TBriselRenderItem*> Inside;
  if (Context && Context->PositionedItems)
    for (const TBriselRenderItem* Box : *Context->PositionedItems)
      for (const TBriselRenderItem* A = Box->Parent; A && A != Context; A = A->Parent)
        if (A == this) {
          Inside.push_back(Box);
          break;
        }
  // The same order as in DrawStackingContext, limited to z-indexes that occur in this group. The
  // outer context does not enter the group in its later passes, so these boxes are painted once.
  const std::vector<int32_t> ZIndexes = DistinctZIndexes(Inside);
  for (int32_t Z : ZIndexes)
    if (Z < 0) DrawChildren(Surface, Clip, dpPositioned, Z, X, Y);
  for (int32_t Pass : {dpBlocks, dpFloats, dpInlines}) DrawChildren(Surface, Clip, Pass, 0, X, Y);
  for (int32_t Z : ZIndexes)
    if (Z >= 0) DrawChildren(Surface, Clip, dpPositioned, Z, X, Y);
}

// Makes one pass for one layer. A child that belongs to the layer is drawn, and a child that does
// not is still searched for descendants that do, unless it paints its content as a unit. X and Y
// are the origin of this box's parent in painting coordinates.
void TBriselRenderItem::DrawChildren(uint64_t Surface, const TBriselPosition* Clip, int32_t Pass, int32_t ZIndex,
                                     float X, float Y) {
  TBriselContainer* Container = ContainerOf(this);
  if (!Container) return;  // every drawing goes through the container
  float OX = X + Pos.X;
  float OY = Y + Pos.Y;
  // Scrolling moves the children but not the box, so the clip below is built from X and Y without
  // it.
  if (ScrollView) {
    OX -= ScrollView->GetLeft();
    OY -= ScrollView->GetTop();
  }

  bool Clipped = false;
  if (Element && Element->Css().Display != cdInline && (Element->Css().Overflow != 0 || Element->Css().OverflowX != 0)) {
    const TBriselCssProperties& Css = Element->Css();
    TBriselPosition Area = Pos;
    Area.X += X;
    Area.Y += Y;
    // Overflow is cut at the padding edge, so the content may run over the padding but not over
    // the borders.
    Area.AddMargins(Padding);
    TBriselBorderRadiuses Radii;
    if (Css.Overflow != 0) {
      TBriselPosition Border = Area;
      Border.AddMargins(Borders);
      // Percentage radii refer to the border box. Taking the border widths off then gives the
      // curve of the padding edge, where the clip runs.
      Radii = Css.Borders.Radius.CalcPercents(Border.Width, Border.Height);
      Radii.SubMargins(Borders);
    } else {
      // Only the horizontal axis clips: the clip reaches far beyond the box vertically.
      Area.Y -= 1000000.0f;
      Area.Height += 2000000.0f;
    }
    Container->SetClip(Area, Radii);
    Clipped = true;
  }

  for (const auto& Owned : Children) {
    TBriselRenderItem* C = Owned.get();
    if (IsHidden(C)) continue;
    const bool Paints = C->PaintsSelf();
    const bool InlineLevel = IsInlineLevel(C);
    const bool Floating = IsFloating(C);
    const bool Fixed = IsFixed(C);
    const float Opacity = OpacityOf(C);
    // Positioned, floating and inline-level children have their opacity handled in the pass that
    // draws them; this covers the block-level rest, whose parts would otherwise be spread over
    // several passes and blended separately.
    const bool Group = Opacity < 1.0f && !InlineLevel && !Floating && !C->Positioned;

    // A sticky box is painted displaced; its Pos is restored after this child.
    const bool Sticky = Pass == dpPositioned && IsSticky(C);
    if (Sticky) {
      float Dx = 0, Dy = 0;
      C->ComputeStickyShift(Container, Dx, Dy, OX, OY);
      // Kept after painting, because hit testing and the text searches read it to find the box
      // where it was last painted.
      C->StickyShift = TBriselPointF::Create(Dx, Dy);
      C->Pos.X += Dx;
      C->Pos.Y += Dy;
    }

    TBriselMatrix M;
    bool Suppressed = false;
    bool Transformed = false;
    if (C->BuildTransformMatrix(M, Fixed ? 0 : OX, Fixed ? 0 : OY)) {
      // A box flattened to nothing or thrown out of range is left out with its whole subtree. If
      // the container cannot transform, the box is painted in its untransformed place instead.
      if (IsDegenerateMatrix(M)) {
        Suppressed = true;
      } else if (Container->SupportsTransform()) {
        Container->SaveState();
        Container->ConcatMatrix(M.A, M.B, M.C, M.D, M.E, M.F);
        Transformed = true;
      }
    }

    if (!Suppressed) {
      if (Group) {
        // The group is painted whole in the block pass, positioned descendants included.
        if (Pass == dpBlocks) {
          Container->PushOpacity(Opacity);
          if (Paints) C->Element->Draw(Surface, OX, OY, Clip, C);
          C->DrawOpacityContext(Surface, OX, OY, Clip);
          Container->PopOpacity();
        }
      } else {
        // A positioned child is painted whole in the step for its z-index, so the other passes
        // stay out of it. A case below clears Descend when it has painted the subtree itself.
        bool Descend = !C->Positioned;
        switch (Pass) {
          case dpBlocks:
            if (!InlineLevel && !Floating && !C->Positioned && Paints) C->Element->Draw(Surface, OX, OY, Clip, C);
            break;
          case dpFloats:
            if (Floating && !C->Positioned) {
              TOpacityGuard Opaque(Container, Opacity);
              if (Paints) C->Element->Draw(Surface, OX, OY, Clip, C);
              C->DrawStackingContext(Surface, Clip, false, OX, OY);
              Descend = false;
            }
            break;
          case dpInlines:
            if (InlineLevel && !Floating && !C->Positioned) {
              if (IsAtomicInline(DisplayOf(C))) {
                TOpacityGuard Opaque(Container, Opacity);
                if (Paints) C->Element->Draw(Surface, OX, OY, Clip, C);
                C->DrawStackingContext(Surface, Clip, false, OX, OY);
                Descend = false;
              } else {
                // A plain inline's group holds its descendants too.
                if (Opacity < 1.0f) Container->PushOpacity(Opacity);
                if (Paints) C->Element->Draw(Surface, OX, OY, Clip, C);
                if (Opacity < 1.0f) {
                  C->DrawChildren(Surface, Clip, Pass, ZIndex, OX, OY);
                  Container->PopOpacity();
                  Descend = false;
                }
              }
            }
            break;
          case dpPositioned:
            if (C->Positioned && ZIndexOf(C) == ZIndex) {
              TOpacityGuard Opaque(Container, Opacity);
              // The position of a fixed box is in viewport coordinates, so neither the parent's
              // origin nor its scrolling is added.
              const float PX = Fixed ? 0 : OX;
              const float PY = Fixed ? 0 : OY;
              if (Paints) C->Element->Draw(Surface, PX, PY, Clip, C);
              C->DrawStackingContext(Surface, Clip, true, PX, PY);
              Descend = false;
            }
            break;
          default:
            break;
        }
        // The positioned pass also looks inside floats and atomic inlines, whose positioned
        // descendants belong to the outer context. The other passes stay out, since those boxes
        // run their own passes in DrawStackingContext.
        if (Descend && (Pass == dpPositioned || (!Floating && !IsAtomicInline(DisplayOf(C)))))
          C->DrawChildren(Surface, Clip, Pass, ZIndex, OX, OY);
      }
    }

    if (Transformed) Container->RestoreState();
    if (Sticky) {
      C->Pos.X -= C->StickyShift.X;
      C->Pos.Y -= C->StickyShift.Y;
    }
  }

  // The loop has no early return, so each SetClip meets its DelClip; a new exit from the loop
  // would have to keep that pairing.
  if (Clipped) Container->DelClip();
  // Drawn once, in the last of the three flow passes, so that the thumbs lie over the content in
  // flow. The clip is gone by then, and the rectangle is the unscrolled content box.
  if (Pass == dpInlines && ScrollView)
    DrawScrollbars(Surface, Container, TBriselPosition::Create(X + Pos.X, Y + Pos.Y, Pos.Width, Pos.Height));
}

void TBriselRenderItem::DrawScrollbars(uint64_t Surface, TBriselContainer* Container,
                                       const TBriselPosition& Rect) const {
  if (!ScrollView || !Container) return;
  const auto DrawThumb = [&](const TBriselPosition& Thumb) {
    TBriselBackgroundLayer Layer;
    Layer.BorderBox = Layer.ClipBox = Layer.OriginBox = Thumb;
    TBriselBorderRadiuses& R = Layer.BorderRadius;
    R.TopLeftX = R.TopLeftY = R.TopRightX = R.TopRightY = 3;
    R.BottomRightX = R.BottomRightY = R.BottomLeftX = R.BottomLeftY = 3;
    Container->DrawSolidFill(Surface, Layer, TBriselWebColor::Create(128, 128, 128, 160));
  };
  float Offset = 0, Size = 0;
  if (const float Max = ScrollView->GetMaxVScroll(); Max > 0) {
    ThumbMetrics(Rect.Height, Max, ScrollView->GetTop(), Offset, Size);
    // The thumb is 6 thick and starts 8 before the edge, which leaves a gap of 2: in a box 200
    // wide it runs from 192 to 198.
    DrawThumb(TBriselPosition::Create(Rect.X + Rect.Width - 8, Rect.Y + Offset, 6, Size));
  }
  if (const float Max = ScrollView->GetMaxHScroll(); Max > 0) {
    ThumbMetrics(Rect.Width, Max, ScrollView->GetLeft(), Offset, Size);
    DrawThumb(TBriselPosition::Create(Rect.X + Offset, Rect.Y + Rect.Height - 8, Size, 6));
  }
}

// --- hit testing ---

bool TBriselRenderItem::IsPointInside(float X, float Y) const {
  // The point is in the coordinates of the parent's content box, like Pos. Inline boxes and table
  // rows answer through their fragments, since one rectangle around an inline spread over lines
  // would also take in space beside its text.
  if (!PaintsSelf()) return false;
  const uint8_t Display = DisplayOf(this);
  if (Display == cdInline || Display == cdTableRow) {
    std::vector<TBriselPosition> Fragments;
    GetInlineBoxes(Fragments);
    return std::any_of(Fragments.begin(), Fragments.end(),
                       [&](const TBriselPosition& R) { return R.IsPointInside(X, Y); });
  }
  return BorderBox().IsPointInside(X, Y);
}

// Repeats the clip of DrawChildren as a test, so content cut off in painting cannot be hit.
// Rounded corners are not considered. If only the horizontal axis clips, Y plays no part.
bool TBriselRenderItem::IsPointClipped(float X, float Y) const {
  if (!Element || Element->Css().Display == cdInline) return false;
  const TBriselCssProperties& Css = Element->Css();
  if (Css.Overflow == 0 && Css.OverflowX == 0) return false;
  TBriselPosition Area = Pos;
  Area.AddMargins(Padding);
  if (Css.Overflow != 0) return !Area.IsPointInside(X, Y);
  return X < Area.X || X >= Area.Right();
}

TBriselElement* TBriselRenderItem::GetElementByPoint(const THitFilter& Filter, float X, float Y, float ClientX,
                                                     float ClientY) {
  // Content is asked before the box itself, whose background lies beneath it. ClientX and ClientY
  // travel along unchanged for fixed boxes, which do not take part in the mapping from parent to
  // child.
  if (IsHidden(this)) return nullptr;
  std::vector<int32_t> ZIndexes;
  if (PositionedItems) ZIndexes = DistinctZIndexes(*PositionedItems);
  const auto Test = [&](int32_t Pass, int32_t Z) { return GetChildByPoint(Pass, Z, Filter, X, Y, ClientX, ClientY); };
  // The reverse of the painting order: what is painted last is on top.
  for (auto It = ZIndexes.rbegin(); It != ZIndexes.rend(); ++It)
    if (*It >= 0)
      if (TBriselElement* Found = Test(dpPositioned, *It)) return Found;
  for (int32_t Pass : {dpInlines, dpFloats, dpBlocks})
    if (TBriselElement* Found = Test(Pass, 0)) return Found;
  for (auto It = ZIndexes.rbegin(); It != ZIndexes.rend(); ++It)
    if (*It < 0)
      if (TBriselElement* Found = Test(dpPositioned, *It)) return Found;
  const bool Inside = IsFixed(this) ? IsPointInside(ClientX, ClientY) : IsPointInside(X, Y);
  return Inside && Accepts(Filter, this) ? Element : nullptr;
}

// Undoes the offset DrawChildren applies, so the scroll position is added: X 50 in a box at 10
// scrolled by 100 is 140 in the content.
void TBriselRenderItem::ToChildSpace(float X, float Y, float& LX, float& LY) const {
  LX = X - Pos.X;
  LY = Y - Pos.Y;
  if (ScrollView) {
    LX += ScrollView->GetLeft();
    LY += ScrollView->GetTop();
  }
}

// Mirrors one pass of DrawChildren with the children taken last to first, as later ones are
// painted over earlier ones. The conditions for testing or entering a child have to match those
// used in painting, or clicks would reach something other than what is seen.
TBriselElement* TBriselRenderItem::GetChildByPoint(int32_t Pass, int32_t ZIndex, const THitFilter& Filter, float X,
                                                   float Y, float ClientX, float ClientY) {
  if (IsPointClipped(X, Y)) return nullptr;
  float LX, LY;
  ToChildSpace(X, Y, LX, LY);
  for (auto It = Children.rbegin(); It != Children.rend(); ++It) {
    TBriselRenderItem* C = It->get();
    // Text pieces do not answer here; the element around them does. GetTextByPoint is the search
    // that finds them.
    if (IsHidden(C) || DisplayOf(C) == cdInlineText || C->HasDegenerateTransform()) continue;
    const bool Fixed = IsFixed(C);
    float PX = LX, PY = LY;
    if (IsSticky(C)) {
      PX -= C->StickyShift.X;
      PY -= C->StickyShift.Y;
    }
    // The point is moved back through the transform instead of moving the box, so the tests below
    // can use plain rectangles. A fixed child is tested with the client coordinates.
    if (!Fixed) C->MapPointInverse(PX, PY);
    const bool InlineLevel = IsInlineLevel(C);
    const bool Floating = IsFloating(C);
    const auto Own = [&](float TX, float TY) {
      return C->IsPointInside(TX, TY) && Accepts(Filter, C) ? C->Element : nullptr;
    };

    TBriselElement* Found = nullptr;
    bool Done = false;
    switch (Pass) {
      case dpBlocks:
        if (!InlineLevel && !Floating && !C->Positioned) {
          Found = C->GetChildByPoint(dpBlocks, ZIndex, Filter, PX, PY, ClientX, ClientY);
          if (!Found) Found = Own(PX, PY);
          Done = true;
        }
        break;
      case dpFloats:
        if (Floating && !C->Positioned) {
          Found = C->GetElementByPoint(Filter, PX, PY, ClientX, ClientY);
          if (!Found) Found = Own(PX, PY);
          Done = true;
        }
        break;
      case dpInlines:
        if (InlineLevel && !Floating && !C->Positioned) {
          // Inline boxes are asked for their content first, then answer for themselves.
          Found = C->GetElementByPoint(Filter, PX, PY, ClientX, ClientY);
          if (!Found) Found = Own(PX, PY);
          Done = true;
        }
        break;
      case dpPositioned:
        if (C->Positioned && ZIndexOf(C) == ZIndex) {
          const float TX = Fixed ? ClientX : PX;
          const float TY = Fixed ? ClientY : PY;
          Found = C->GetElementByPoint(Filter, TX, TY, ClientX, ClientY);
          if (!Found) Found = Own(TX, TY);
          Done = true;
        }
        break;
      default:
        break;
    }
    if (Found) return Found;
    // Done means that the child was asked in this pass and missed. A positioned child of another
    // z-index waits for its own step.
    if (Done || C->Positioned) continue;
    if (Pass == dpPositioned || (!Floating && !IsAtomicInline(DisplayOf(C)))) {
      Found = C->GetChildByPoint(Pass, ZIndex, Filter, PX, PY, ClientX, ClientY);
      // The filter must accept C as well as the element found below it; otherwise the search goes
      // on with the earlier siblings.
      if (Found && Accepts(Filter, C)) return Found;
    }
  }
  return nullptr;
}

namespace {

// A point of the parent's child space in the space of child C for the text searches: text is
// found where it is painted, sticky displacement and transform included.
void ToTextSearchSpace(const TBriselRenderItem* C, float& X, float& Y) {
  if (IsSticky(C)) {
    X -= C->StickyShift.X;
    Y -= C->StickyShift.Y;
  }
  C->MapPointInverse(X, Y);
}

}  // namespace

TBriselElement* TBriselRenderItem::GetTextByPoint(float X, float Y) {
  // Searches by tree order alone, last child first, without painting layers or z-indexes.
  if (IsHidden(this) || IsPointClipped(X, Y)) return nullptr;
  float LX, LY;
  ToChildSpace(X, Y, LX, LY);
  for (auto It = Children.rbegin(); It != Children.rend(); ++It) {
    TBriselRenderItem* C = It->get();
    if (IsHidden(C) || C->HasDegenerateTransform()) continue;
    float PX = LX, PY = LY;
    ToTextSearchSpace(C, PX, PY);
    // A word broken across lines has an empty box, so the search goes down to its parts, which
    // carry the same element.
    if (DisplayOf(C) == cdInlineText && !C->IsBrokenText()) {
      if (C->IsPointInside(PX, PY)) return C->Element;
    } else if (TBriselElement* Found = C->GetTextByPoint(PX, PY)) {
      return Found;
    }
  }
  return nullptr;
}

// Returns null if no visible text is found under the box.
TBriselElement* TBriselRenderItem::GetNearestTextByPoint(float X, float Y) {
  TBriselElement* Best = nullptr;
  float BestDistance = 0;
  FindNearestText(X, Y, Best, BestDistance);
  return Best;
}

// Best and BestDistance are carried through the whole recursion, so each candidate competes with
// those found so far. Text hidden by visibility is passed over, and so are boxes whose clip
// excludes the point.
void TBriselRenderItem::FindNearestText(float X, float Y, TBriselElement*& Best, float& BestDistance) const {
  if (IsHidden(this) || IsPointClipped(X, Y)) return;
  float LX, LY;
  ToChildSpace(X, Y, LX, LY);
  for (const auto& Owned : Children) {
    const TBriselRenderItem* C = Owned.get();
    if (IsHidden(C) || C->HasDegenerateTransform()) continue;
    float PX = LX, PY = LY;
    ToTextSearchSpace(C, PX, PY);
    if (DisplayOf(C) != cdInlineText || C->IsBrokenText()) {
      C->FindNearestText(PX, PY, Best, BestDistance);
      continue;
    }
    if (!C->PaintsSelf()) continue;
    const auto Outside = [](float P, float Low, float High) {
      return P < Low ? Low - P : (P > High ? P - High : 0.0f);
    };
    // Each distance is 0 while the point lies within the box's extent on that axis, so a word
    // under the point scores 0.
    const float Dx = Outside(PX, C->Pos.X, C->Pos.Right());
    const float Dy = Outside(PY, C->Pos.Y, C->Pos.Bottom());
    // A line away weighs far more than any horizontal distance on the same line.
    const float Distance = Dx + Dy * 10000.0f;
    // A strict comparison keeps the first of equally distant words. A word 300 away on the same
    // line scores 300 and beats one 5 above, which scores 50000.
    if (!Best || Distance < BestDistance) {
      Best = C->Element;
      BestDistance = Distance;
    }
  }
}

// --- document size and scroll views ---

void TBriselRenderItem::CalcDocumentSize(TBriselSize& Size, float X, float Y) {
  // Extends Size to the furthest right and bottom edges found. Boxes that stick out to the left or
  // above add nothing, as the document cannot be scrolled there.
  const uint8_t Display = Element ? Element->Css().Display : uint8_t{cdBlock};
  if (Display == cdInline || Display == cdTableRow) {
    // The line fragments cover the children.
    std::vector<TBriselPosition> Fragments;
    GetInlineBoxes(Fragments);
    for (const TBriselPosition& R : Fragments) {
      Size.Width = std::max(Size.Width, X + R.Right());
      Size.Height = std::max(Size.Height, Y + R.Bottom());
    }
    return;
  }
  if (Skip || Display == cdNone) return;
  // A fixed box adds no size of its own, because it does not scroll with the document, but its
  // children are still visited.
  if (!IsFixed(this)) {
    Size.Width = std::max(Size.Width, X + MarginBoxLeft() + OuterWidth());
    Size.Height = std::max(Size.Height, Y + MarginBoxTop() + OuterHeight());
  }
  const uint8_t Overflow = Element ? Element->Css().Overflow : 0;
  const uint8_t OverflowX = Element ? Element->Css().OverflowX : 0;
  constexpr uint8_t Scroll = 2, AutoScroll = 3;
  if (Overflow == Scroll || Overflow == AutoScroll || OverflowX == Scroll || OverflowX == AutoScroll) {
    // The content is measured from the scroller's own origin and sets the scroll range. To the
    // outside only the box counts, and that was added above.
    TBriselSize Inner;
    for (const auto& Child : Children) Child->CalcDocumentSize(Inner, 0, 0);
    if (ScrollView)
      ScrollView->SetViewport(Pos, Inner);
    else
      ScrollView = std::make_unique<TBriselScrollView>(Pos, Inner);
    return;
  }
  if (Overflow == 1 || Overflow == 4 || Overflow == 5 || Display == cdTable || Display == cdInlineTable) {
    // Clipped: measured only so that scroll containers inside get their scroll views.
    TBriselSize Scratch;
    for (const auto& Child : Children) Child->CalcDocumentSize(Scratch, X + Pos.X, Y + Pos.Y);
    return;
  }
  for (const auto& Child : Children) Child->CalcDocumentSize(Size, X + Pos.X, Y + Pos.Y);
}

// --- transforms ---

bool TBriselRenderItem::BuildTransformMatrix(TBriselMatrix& M, float X, float Y) const {
  // X and Y are the origin of the parent's content box in the space wanted: painting passes its
  // offsets, hit testing 0. M is left alone when there is no transform.
  if (!Element || !Element->Css().HasTransform()) return false;
  const TBriselCssProperties& Css = Element->Css();
  const float W = Padding.Left + Pos.Width + Padding.Right + Borders.Left + Borders.Right;
  const float H = Padding.Top + Pos.Height + Padding.Bottom + Borders.Top + Borders.Bottom;
  // Origin and percentage translations refer to the border box: with its left edge at 100, a width
  // of 80 and an origin of 50%, the origin is at 140.
  const float OX = X + Pos.X - Padding.Left - Borders.Left + ToPixels(Css.TransformOriginX, W);
  const float OY = Y + Pos.Y - Padding.Top - Borders.Top + ToPixels(Css.TransformOriginY, H);
  TBriselMatrix Ops;
  for (const TBriselTransformOp& Op : Css.TransformOps) {
    TBriselMatrix T;
    switch (Op.Kind) {
      case BriselTransformTranslate:
        T = TBriselMatrix::CreateTranslate(ToPixels(Op.TranslateX, W), ToPixels(Op.TranslateY, H));
        break;
      case BriselTransformScale: T = TBriselMatrix::CreateScale(Op.M[0], Op.M[1]); break;
      case BriselTransformRotate: T = TBriselMatrix::CreateRotate(Op.M[0]); break;
      case BriselTransformSkew: T = TBriselMatrix::CreateSkew(Op.M[0], Op.M[1]); break;
      case BriselTransformMatrix: T = TBriselMatrix{Op.M[0], Op.M[1], Op.M[2], Op.M[3], Op.M[4], Op.M[5]}; break;
      default: continue;
    }
    // The rightmost factor acts on a point first, so the operation written last in the style is
    // applied first, as CSS requires.
    Ops = Ops.Multiply(T);
  }
  // Read from the right: the origin is moved to 0, the operations are applied, and the origin is
  // moved back.
  M = TBriselMatrix::CreateTranslate(OX, OY).Multiply(Ops).Multiply(TBriselMatrix::CreateTranslate(-OX, -OY));
  return true;
}

bool TBriselRenderItem::IsDegenerateMatrix(const TBriselMatrix& M) {
  for (float V : {M.A, M.B, M.C, M.D, M.E, M.F})
    if (std::isnan(V) || std::fabs(V) > 10000000.0f) return true;
  // Compared in double so that the products of large entries do not overflow.
  const double A = M.A, B = M.B, C = M.C, D = M.D;
  // The determinant is measured against the size of the entries, so a strong but even reduction
  // passes: a scale of 0.001 gives 1e-6 against a limit of 2e-15. A scale of 0 on one axis gives 0
  // and is caught, and the equality also catches a matrix of zeros.
  return std::fabs(A * D - B * C) <= 1e-9 * (A * A + B * B + C * C + D * D);
}

bool TBriselRenderItem::HasDegenerateTransform() const {
  TBriselMatrix M;
  return BuildTransformMatrix(M, 0, 0) && IsDegenerateMatrix(M);
}

// Takes a point in the parent's content space, as painted, to the place it has in the
// untransformed layout; without a transform the point stays as it is.
void TBriselRenderItem::MapPointInverse(float& X, float& Y) const {
  TBriselMatrix M;
  if (!BuildTransformMatrix(M, 0, 0)) return;
  TBriselMatrix Inverse;
  if (!M.Invert(Inverse)) {
    // With no inverse the point is sent far away, where it misses any ordinary box.
    X = Y = -1e20f;
    return;
  }
  Inverse.Apply(X, Y);
}
