// The control half of TBaseVirtualTree: construction of its window-facing parts, properties and
// option setters, the window seam the node store calls, input routing to the header, and the
// paint pipeline (one off-screen bitmap per paint, copied to the window once).
#include <algorithm>
#include <cmath>

#include "arborline/Arborline.Core.h"
#include "arborline/Arborline.Platform.h"
#include "brisel/source/common/Brisel.Canvas.h"
#include "brisel/source/paintbox/Brisel.Bitmap.h"
#include "brisel/source/paintbox/Brisel.DrawingCanvas.h"
#include "platform/widgets/Widgets.Forms.h"

namespace {

// Under the default rounding mode a half goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t RoundEven(double V) { return static_cast<int32_t>(std::nearbyint(V)); }

}  // namespace

// ---- Construction and seam --------------------------------------------------------------------

void TBaseVirtualTree::ConstructControl() {
  // MeasureCanvas needs both objects, so they are made before the setters below.
  FPaintBitmap = std::make_unique<TBriselBitmap>();
  FMeasureCanvas = std::make_unique<TBriselDrawingCanvas>();
  ControlStyle.Exclude(TControlStyleEnum::csSetCaption);
  ControlStyle.Include(TControlStyleEnum::csCaptureMouse).Include(TControlStyleEnum::csOpaque);
  ControlStyle.Include(TControlStyleEnum::csReplicatable).Include(TControlStyleEnum::csDisplayDragImage);
  ControlStyle.Include(TControlStyleEnum::csReflector);
  SetBounds(0, 0, 200, 100);
  TabStop = true;
  SetParentColor(false);
  SetColor(clWindow);
  ShowHint = true;
  // The sizes are for 96 pixels per inch and are scaled here. DoAutoAdjustLayout compares against
  // the same 25, 18 and 4 to tell a default from a chosen size, so both places must change
  // together.
  SetDefaultNodeHeight(static_cast<uint32_t>(Scale96ToFont(25)));
  FIndent = static_cast<uint32_t>(Scale96ToFont(18));
  FMargin = Scale96ToFont(4);
  FTextMargin = Scale96ToFont(4);
  FDragHeight = Scale96ToFont(350);
  FDragWidth = Scale96ToFont(200);
  // FHeader is null up to here. FontChanged and RowsClientHeight test for that, as they may be
  // reached earlier.
  FHeader = std::make_unique<TVTHeader>(this);
  FColors = std::make_unique<TVTColors>(this);
}

bool TBaseVirtualTree::HandleAllocated() const { return TWinControl::HandleAllocated(); }
bool TBaseVirtualTree::IsControlVisible() const { return Visible(); }
void TBaseVirtualTree::Invalidate() {
  // Calls that arrive while the tree is being destroyed must not reach the control any more.
  if (!FDestroying) TControl::Invalidate();
}
void TBaseVirtualTree::RedrawFrame() { RedrawWindow(this, nullptr, RDW_INVALIDATE | RDW_NOERASE | RDW_FRAME | RDW_NOCHILDREN); }
// There is nothing to switch here: InvalidateNode, InvalidateToBottom and InvalidateColumn test
// UpdateCount() themselves.
void TBaseVirtualTree::SendRedraw(bool /*Redraw*/) {}
// Returns false without a window, so a caller knows that no tick will follow.
bool TBaseVirtualTree::SetTimer(uint32_t TimerId, uint32_t Milliseconds) {
  if (!HandleAllocated()) return false;
  ::SetTimer(this, TimerId, Milliseconds, nullptr);
  return true;
}
void TBaseVirtualTree::KillTimer(uint32_t TimerId) { ::KillTimer(this, TimerId); }

// Scaling 96 yields the resolution itself: on a form at 144 pixels per inch the result is 144.
int32_t TBaseVirtualTree::FontPixelsPerInch() const { return Scale96ToForm(96); }
int32_t TBaseVirtualTree::Scale96ToFont(int32_t Value) const { return Scale96ToForm(Value); }

// Binding to the paint bitmap's canvas lets text be measured outside a paint. The font is set
// again on each call, so a changed font or scale takes effect. The tree keeps ownership of the
// result.
TBriselDrawingCanvas* TBaseVirtualTree::MeasureCanvas() {
  if (FMeasureCanvas->Canvas() == nullptr) FMeasureCanvas->Bind(FPaintBitmap->Canvas());
  TreeFont(*FMeasureCanvas, Font(), FontPixelsPerInch());
  return FMeasureCanvas.get();
}

// The header takes its space from the client area: 300 pixels with a visible header of 24 leave
// 276 for the rows.
int32_t TBaseVirtualTree::RowsClientHeight() const {
  return ClientHeight() - (FHeader && FHeader->FOptions.Contains(hoVisible) ? FHeader->FHeight : 0);
}

// Returns the rectangle it marked, or an empty one when nothing was. A node at 100 with FOffsetY
// -40 and a header of 20 starts at 80; with a height of 25 the rectangle runs from 80 to 105.
TRect TBaseVirtualTree::InvalidateNode(PVirtualNode Node) {
  if (Node == nullptr || UpdateCount() != 0 || !HandleAllocated() || !GetVisiblePath(Node)) return TRect{};
  const int32_t HeaderH = FHeader->FOptions.Contains(hoVisible) ? FHeader->FHeight : 0;
  const int32_t Top = static_cast<int32_t>(GetNodeTop(Node)) + FOffsetY + HeaderH;
  const TRect R{0, Top, ClientWidth(), Top + static_cast<int32_t>(Node->NodeHeight)};
  InvalidateRect(R, false);
  return R;
}

// Null or the root node stands for the whole tree.
void TBaseVirtualTree::InvalidateToBottom(PVirtualNode Node) {
  if (UpdateCount() != 0 || !HandleAllocated()) return;
  if (Node == nullptr || Node == RootNode()) {
    Invalidate();
    return;
  }
  if (!Node->States.Contains(vsInitialized) || !GetEffectivelyVisible(Node)) return;
  const int32_t HeaderH = FHeader->FOptions.Contains(hoVisible) ? FHeader->FHeight : 0;
  int32_t Top = static_cast<int32_t>(GetNodeTop(Node)) + FOffsetY;
  // With toChildrenAbove the rows of an expanded node's children lie above it, so the area has to
  // start higher up.
  if (FOptions.PaintOptions.Contains(toChildrenAbove) && Node->States.Contains(vsExpanded))
    Top -= static_cast<int32_t>(Node->NodeHeight + Node->TotalHeight);
  // Top is still measured from the first row line here, which is why it is compared with
  // RowsClientHeight. The header height is added only for the rectangle, which is in window
  // coordinates.
  if (Top < RowsClientHeight()) InvalidateRect(TRect{0, Top + HeaderH, ClientWidth(), ClientHeight()}, false);
}

// The rectangle begins below the header, so the caption of the column is not repainted by this
// call.
void TBaseVirtualTree::InvalidateColumn(TColumnIndex Column) {
  if (UpdateCount() != 0 || !HandleAllocated() || !FHeader->Columns().IsValidColumn(Column)) return;
  int32_t L, R;
  FHeader->Columns().GetColumnBounds(Column, L, R);
  const int32_t HeaderH = FHeader->FOptions.Contains(hoVisible) ? FHeader->FHeight : 0;
  InvalidateRect(TRect{L, HeaderH, R, ClientHeight()}, false);
}

int32_t TBaseVirtualTree::ComputeRTLOffset(bool /*ExcludeScrollBar*/) const { return 0; }

TColumnIndex TBaseVirtualTree::SortColumn() const { return FHeader->SortColumn(); }
TSortDirection TBaseVirtualTree::SortDirection() const { return FHeader->SortDirection(); }
void TBaseVirtualTree::SetSortColumn(TColumnIndex Value) { FHeader->SetSortColumn(Value); }
void TBaseVirtualTree::SetSortDirection(TSortDirection Value) { FHeader->SetSortDirection(Value); }

// A hidden header keeps the full width but gets height 0, so the rectangle contains no point.
void TBaseVirtualTree::UpdateHeaderRect() {
  FHeaderRect = TRect{0, 0, ClientWidth(), ClientHeight()};
  if (FHeader->FOptions.Contains(hoVisible)) {
    FHeaderRect.Bottom = FHeaderRect.Top + FHeader->FHeight;
    if (FHeaderRect.Left > FHeaderRect.Right) FHeaderRect = TRect{};
  } else {
    FHeaderRect.Bottom = FHeaderRect.Top;
  }
}

void TBaseVirtualTree::SetHeader(const TVTHeader& Value) { FHeader->Assign(Value); }

// ---- Options and properties -------------------------------------------------------------------

void TBaseVirtualTree::SetPaintOptions(TVTPaintOptions Value) {
  if (Value == FOptions.PaintOptions) return;
  const TVTPaintOptions Old = FOptions.PaintOptions;
  // Switching toFixedIndent on brings toShowRoot with it. This comes before the difference is
  // taken, so Changed reports that option as well.
  if (Value.Contains(toFixedIndent) && !Old.Contains(toFixedIndent)) Value.Include(toShowRoot);
  FOptions.PaintOptions = Value;
  // The options that differ in either direction. If Old holds toShowRoot and toThemeAware and
  // Value holds toShowRoot and toChildrenAbove, Changed holds toThemeAware and toChildrenAbove.
  const TVTPaintOptions Changed = (Value - Old) + (Old - Value);
  if (!IsLoading() && Changed.Contains(toShowFilteredNodes)) {
    BeginUpdate();
    // Validation is interrupted first because the loop changes the heights it works with.
    InterruptValidation();
    const bool Show = Value.Contains(toShowFilteredNodes);
    // The walk uses the NoInit calls so that switching the option does not initialise nodes. Two
    // fully visible filtered nodes of height 25 add 50 in total when shown and take 50 away when
    // hidden.
    for (PVirtualNode N = GetFirstNoInit(); N; N = GetNextNoInit(N)) {
      if (!N->States.Contains(vsFiltered)) continue;
      // The filter flag of the node decides alone while the option changes, so apply its height here.
      if (GetFullyVisible(N)) AdjustTotalHeight(N, Show ? N->NodeHeight : -static_cast<int64_t>(N->NodeHeight), true);
    }
    EndUpdate();
  }
  // Without a window nothing is lost: CreateWnd derives tsUseThemes from the option again.
  if (HandleAllocated() && !IsLoading()) {
    if (Changed.Contains(toThemeAware)) {
      if (Value.Contains(toThemeAware)) FStates.Include(tsUseThemes);
      else FStates.Exclude(tsUseThemes);
      RedrawFrame();
    }
    // The option changes the order of rows, so cached positions no longer hold. During an update
    // the cache is only dropped, not rebuilt.
    if (Changed.Contains(toChildrenAbove)) {
      InvalidateCache();
      if (UpdateCount() == 0) ValidateCache();
    }
    Invalidate();
  }
}

void TBaseVirtualTree::SetAutoOptions(TVTAutoOptions Value) {
  const TVTAutoOptions Old = FOptions.AutoOptions;
  if (Value == Old) return;
  FOptions.AutoOptions = Value;
  // Of these options only toAutoSpanColumns needs a repaint here; the others are just stored.
  if (((Value - Old) + (Old - Value)).Contains(toAutoSpanColumns) && !IsLoading() && HandleAllocated()) Invalidate();
}

void TBaseVirtualTree::SetSelectionOptions(TVTSelectionOptions Value) {
  const TVTSelectionOptions Old = FOptions.SelectionOptions;
  if (Value == Old) return;
  FOptions.SelectionOptions = Value;
  // The direction matters. Changing toMultiSelect either way clears the selection, while the two
  // constraints clear it only when switched on, since the nodes already selected might break the
  // new rule.
  const TVTSelectionOptions Set = Value - Old, Cleared = Old - Value;
  if (Set.Contains(toMultiSelect) || Cleared.Contains(toMultiSelect) || Set.Contains(toLevelSelectConstraint) ||
      Set.Contains(toSiblingSelectConstraint))
    ClearSelection();
  const TColumnIndex Main = FHeader->MainColumn();
  if (Cleared.Contains(toExtendedFocus) && FFocusedColumn > 0) {
    FFocusedColumn = Main;
    if (HandleAllocated()) Invalidate();
  }
  // While toExtendedFocus is off the focused column has to be the main column, so this runs even
  // if the option was off before.
  if (!Value.Contains(toExtendedFocus)) FFocusedColumn = Main;
}

void TBaseVirtualTree::SetMiscOptions(TVTMiscOptions Value) {
  const TVTMiscOptions Old = FOptions.MiscOptions;
  if (Value == Old) return;
  FOptions.MiscOptions = Value;
  const TVTMiscOptions Changed = (Value - Old) + (Old - Value);
  if (!IsLoading() && HandleAllocated()) {
    if (Changed.Contains(toCheckSupport)) Invalidate();
    // This option takes effect through a newly made window, which is not forced in the designer.
    if (Changed.Contains(toFullRepaintOnResize) && !ComponentState().Contains(TComponentStateEnum::csDesigning))
      RecreateWnd();
  }
}

// Goes through the setters instead of copying the record, so each changed group does its own
// follow-up work, such as the height changes for filtered nodes or the cleared selection.
void TBaseVirtualTree::SetOptions(const TCustomVirtualTreeOptions& Value) {
  SetPaintOptions(Value.PaintOptions);
  SetAnimationOptions(Value.AnimationOptions);
  SetAutoOptions(Value.AutoOptions);
  SetSelectionOptions(Value.SelectionOptions);
  SetMiscOptions(Value.MiscOptions);
}

void TBaseVirtualTree::SetAlignment(TAlignment Value) {
  if (Value == FAlignment) return;
  FAlignment = Value;
  if (!IsLoading()) Invalidate();
}

void TBaseVirtualTree::SetNodeAlignment(TVTNodeAlignment Value) {
  if (Value == FNodeAlignment) return;
  FNodeAlignment = Value;
  if (HandleAllocated() && !ComponentState().Contains(TComponentStateEnum::csReading)) Invalidate();
}

void TBaseVirtualTree::SetIndent(uint32_t Value) {
  if (Value == FIndent) return;
  FIndent = Value;
  // The indent is part of the row width, so the horizontal range is updated before the repaint.
  if (!IsLoading() && UpdateCount() == 0 && HandleAllocated()) {
    UpdateScrollBars(false);
    Invalidate();
  }
}

void TBaseVirtualTree::SetMargin(int32_t Value) {
  if (Value == FMargin) return;
  FMargin = Value;
  if (HandleAllocated() && !IsLoading()) Invalidate();
}

void TBaseVirtualTree::SetTextMargin(int32_t Value) {
  if (Value == FTextMargin) return;
  FTextMargin = Value;
  if (!IsLoading()) Invalidate();
}

void TBaseVirtualTree::SetButtonStyle(TVTButtonStyle Value) {
  if (Value == FButtonStyle) return;
  FButtonStyle = Value;
  // The renderer keeps its own copy of the style; both must be set together or the old buttons
  // stay on screen.
  FRenderer.ButtonStyle = Value;
  if (!IsLoading() && HandleAllocated()) Invalidate();
}

void TBaseVirtualTree::SetLineMode(TVTLineMode Value) {
  if (Value == FLineMode) return;
  FLineMode = Value;
  if (HandleAllocated() && !IsLoading()) Invalidate();
}

void TBaseVirtualTree::SetCheckImageKind(TCheckImageKind Value) {
  if (Value == FCheckImageKind) return;
  FCheckImageKind = Value;
  if (HandleAllocated() && UpdateCount() == 0 && !IsLoading()) Invalidate();
}

void TBaseVirtualTree::SetEmptyListMessage(const std::string& Value) {
  if (Value == FEmptyListMessage) return;
  FEmptyListMessage = Value;
  Invalidate();
}

void TBaseVirtualTree::SetSelectionCurveRadius(uint32_t Value) {
  if (Value == FSelectionCurveRadius) return;
  FSelectionCurveRadius = Value;
  if (HandleAllocated() && !IsLoading()) Invalidate();
}

// ---- Lifecycle --------------------------------------------------------------------------------

void TBaseVirtualTree::Loaded() {
  TCustomControl::Loaded();
  // The flag says that a root count was stored during loading without the nodes being set up, so
  // that is done now.
  if (FStates.Contains(tsNeedRootCountUpdate)) {
    FStates.Exclude(tsNeedRootCountUpdate);
    const bool WasReadOnly = IsReadOnly();
    // Read-only is lifted while the nodes are set up and put back afterwards.
    FOptions.MiscOptions.Exclude(toReadOnly);
    const uint32_t Count = RootNode()->ChildCount;
    // The number alone is stored so far. Starting from 0 lets SetChildCount see the full
    // difference, for example from 0 to 10.
    RootNode()->ChildCount = 0;
    BeginUpdate();
    SetChildCount(RootNode(), Count);
    EndUpdate();
    if (WasReadOnly) FOptions.MiscOptions.Include(toReadOnly);
  }
  FHeader->UpdateMainColumn();
  FHeader->Columns().FixPositions();
  if (FHeader->FStates.Contains(hsRescaleNeeded)) FHeader->RescaleHeader();
  else FHeader->RecalculateHeader();
}

void TBaseVirtualTree::Assign(const TBaseVirtualTree& Source) {
  // A read-only tree keeps its settings: nothing of the source is taken over.
  if (IsReadOnly() || &Source == this) return;
  SetAlign(Source.Align());
  SetAnchors(Source.Anchors());
  AutoScrollDelay = Source.AutoScrollDelay;
  AutoScrollInterval = Source.AutoScrollInterval;
  BorderStyle = Source.BorderStyle;
  SetChangeDelay(Source.ChangeDelay());
  SetCheckImageKind(Source.FCheckImageKind);
  SetColor(Source.Color());
  FColors->Assign(*Source.FColors);
  SetConstraints(Source.Constraints());
  SetDefaultNodeHeight(Source.DefaultNodeHeight());
  DefaultPasteMode = Source.DefaultPasteMode;
  SetEnabled(Source.Enabled());
  SetFont(Source.Font());
  FHeader->Assign(*Source.FHeader);
  HintMode = Source.HintMode;
  SetIndent(Source.FIndent);
  SetMargin(Source.FMargin);
  SetNodeAlignment(Source.FNodeAlignment);
  // The data size and the options are taken over before the root count, so nodes made by that
  // later call already use them.
  SetNodeDataSize(Source.NodeDataSize());
  SetOptions(Source.FOptions);
  // ParentColor and ParentFont come after the colour and the font, so the copied flags have the
  // last word.
  SetParentColor(Source.ParentColor());
  SetParentFont(Source.ParentFont());
  ShowHint = Source.ShowHint;
  // Copies how many root nodes there are, not the nodes or their data.
  SetRootNodeCount(Source.RootNodeCount());
  TabOrder = Source.TabOrder;
  TabStop = Source.TabStop;
  SetVisible(Source.Visible());
  SetSelectionCurveRadius(Source.FSelectionCurveRadius);
  SelectionBlendFactor = Source.SelectionBlendFactor;
  SetEmptyListMessage(Source.FEmptyListMessage);
}

void TBaseVirtualTree::CreateWnd() {
  // The flag covers the inherited creation only and is removed on both ways out, so a failed
  // attempt does not leave the tree marked as creating.
  FStates.Include(tsWindowCreating);
  try {
    TCustomControl::CreateWnd();
  } catch (...) {
    FStates.Exclude(tsWindowCreating);
    throw;
  }
  FStates.Exclude(tsWindowCreating);
  if (FOptions.PaintOptions.Contains(toThemeAware)) FStates.Include(tsUseThemes);
  else FStates.Exclude(tsUseThemes);
  // The steps from here need the window. AutoScale may raise the node height and the header may
  // change column widths, so the scroll bars are worked out after them.
  AutoScale();
  if (FHeader->FStates.Contains(hsRescaleNeeded)) FHeader->RescaleHeader();
  if (FHeader->FOptions.Contains(hoAutoResize)) FHeader->Columns().AdjustAutoSize(InvalidColumn, true);
  UpdateScrollBars(true);
  UpdateHeaderRect();
}

void TBaseVirtualTree::DestroyHandle() {
  // Validation and both timers end while the window still exists; a tick must not arrive for a
  // window that is gone.
  InterruptValidation();
  StopTimer(ChangeTimer);
  StopTimer(StructureChangeTimer);
  TCustomControl::DestroyHandle();
}

void TBaseVirtualTree::ChangeScale(int32_t M, int32_t D) {
  if (M == D || !FOptions.AutoOptions.Contains(toAutoChangeScale)) return;
  // Multiplies in 64 bits before dividing, and the fraction is cut off: 25 scaled by 120/96 is
  // 3000/96, which gives 31.
  SetDefaultNodeHeight(static_cast<uint32_t>(static_cast<int64_t>(M) * DefaultNodeHeight() / D));
  FHeader->ChangeScale(M, D);
}

// Measures a capital and a letter with a descender, and rounds up. It only raises the default: a
// text height of 27.3 turns 25 into 28, while a default of 40 stays.
void TBaseVirtualTree::AutoScale() {
  if (!HandleAllocated() || !FOptions.AutoOptions.Contains(toAutoChangeScale)) return;
  TBriselDrawingCanvas* C = MeasureCanvas();
  const auto H = static_cast<uint32_t>(std::ceil(C->TextExtent("Tg").Y));
  if (DefaultNodeHeight() < H) SetDefaultNodeHeight(H);
}

void TBaseVirtualTree::DoAutoAdjustLayout(int32_t Policy, double X, double Y) {
  // Only the two policies that adjust on their own (without horizontal scrolling, and for the
  // screen resolution) scale the tree.
  if (Policy != 2 && Policy != 3) return;
  // A height equal to the default at the current scale counts as scaled already; anything else is
  // multiplied. The same test guards the indent and the margins below.
  if (DefaultNodeHeight() != static_cast<uint32_t>(Scale96ToFont(25))) {
    BeginUpdate();
    for (PVirtualNode N = GetFirstNoInit(); N; N = GetNextNoInit(N)) {
      const int32_t NewHeight = RoundEven(N->NodeHeight * Y);
      // The total height has to follow each node: with Y 1.5 a node of 30 becomes 45, and Delta 15
      // is added unless the node is filtered out.
      const int64_t Delta = NewHeight - static_cast<int64_t>(N->NodeHeight);
      // The field is an unsigned 16-bit number, so a negative result is raised to 0 instead of
      // wrapping around.
      N->NodeHeight = static_cast<uint16_t>(std::max(0, NewHeight));
      if (!GetEffectivelyFiltered(N)) AdjustTotalHeight(N, Delta, true);
    }
    SetDefaultNodeHeight(static_cast<uint32_t>(RoundEven(DefaultNodeHeight() * Y)));
    EndUpdate();
  }
  if (FIndent != static_cast<uint32_t>(Scale96ToFont(18))) FIndent = static_cast<uint32_t>(RoundEven(FIndent * Y));
  if (FMargin != Scale96ToFont(4)) FMargin = RoundEven(FMargin * X);
  if (FTextMargin != Scale96ToFont(4)) FTextMargin = RoundEven(FTextMargin * X);
  if (FSelectionCurveRadius != 0) FSelectionCurveRadius = static_cast<uint32_t>(RoundEven(FSelectionCurveRadius * X));
  if (IsDragHeightStored()) FDragHeight = RoundEven(FDragHeight * Y);
  if (IsDragWidthStored()) FDragWidth = RoundEven(FDragWidth * X);
  FHeader->AutoAdjustLayout(X, Y);
}

// ---- Input routing ----------------------------------------------------------------------------

bool TBaseVirtualTree::HeaderHandles(TVTHeaderMessageKind Kind, TPoint P, TShiftState Shift) {
  TVTHeaderMessage M;
  M.Kind = Kind;
  M.P = P;
  M.Shift = Shift;
  return FHeader->HandleMessage(M);
}

void TBaseVirtualTree::FontChanged() {
  TCustomControl::FontChanged();
  // The inherited code can report a font before ConstructControl has made the header.
  if (FHeader == nullptr) return;
  if (!IsLoading()) {
    AutoScale();
    if (HandleAllocated()) Invalidate();
  }
  // The header is told even while loading, when the tree skips its own rescaling and repaint.
  HeaderHandles(hmParentFontChanged, TPoint{}, TShiftState{});
}

void TBaseVirtualTree::CancelHint() {
  if (TWinControl::HandleAllocated()) Handle()->CancelHint();
}

void TBaseVirtualTree::WMCancelMode() {
  // Ends what was under way: a delayed expand or scroll must not go on, nor a half-typed search.
  StopTimer(ExpandTimer);
  StopTimer(ScrollTimer);
  StopIncrementalSearch();
  // The first set holds the states to enter, here none, and the second those to leave: pending
  // clears, drags and selection rectangles.
  DoStateChange({}, TVirtualTreeStates{tsClearPending, tsDrawSelPending, tsDrawSelecting, tsDragPending});
}

// ---- Events -----------------------------------------------------------------------------------

void TBaseVirtualTree::DoHeaderClick(const TVTHeaderHitInfo& H) {
  // The forwarders from here on do nothing without a handler. Those for header events pass the
  // header as sender, the column click events the tree.
  if (OnHeaderClick) OnHeaderClick(FHeader.get(), H);
}
void TBaseVirtualTree::DoHeaderDblClick(const TVTHeaderHitInfo& H) {
  if (OnHeaderDblClick) OnHeaderDblClick(FHeader.get(), H);
}
void TBaseVirtualTree::DoHeaderMouseDown(TMouseButton B, TShiftState S, int32_t X, int32_t Y) {
  if (OnHeaderMouseDown) OnHeaderMouseDown(FHeader.get(), B, S, X, Y);
}
void TBaseVirtualTree::DoHeaderMouseUp(TMouseButton B, TShiftState S, int32_t X, int32_t Y) {
  if (OnHeaderMouseUp) OnHeaderMouseUp(FHeader.get(), B, S, X, Y);
}
void TBaseVirtualTree::DoHeaderMouseMove(TShiftState S, int32_t X, int32_t Y) {
  if (OnHeaderMouseMove) OnHeaderMouseMove(FHeader.get(), S, X, Y);
}
bool TBaseVirtualTree::DoHeaderDragging(TColumnIndex Column) {
  // Without a handler a column may be dragged.
  bool Allowed = true;
  if (OnHeaderDragging) OnHeaderDragging(FHeader.get(), Column, Allowed);
  return Allowed;
}
void TBaseVirtualTree::DoHeaderDragged(TColumnIndex Column, int32_t OldPosition) {
  if (OnHeaderDragged) OnHeaderDragged(FHeader.get(), Column, OldPosition);
}
void TBaseVirtualTree::DoHeaderDraggedOut(TColumnIndex Column, TPoint DropPosition) {
  if (OnHeaderDraggedOut) OnHeaderDraggedOut(FHeader.get(), Column, DropPosition);
}
void TBaseVirtualTree::DoGetHeaderCursor(TCursor& Cursor) {
  if (OnGetHeaderCursor) OnGetHeaderCursor(FHeader.get(), Cursor);
}
void TBaseVirtualTree::DoColumnClick(TColumnIndex Column, TShiftState Shift) {
  if (OnColumnClick) OnColumnClick(this, Column, Shift);
}
void TBaseVirtualTree::DoColumnDblClick(TColumnIndex Column, TShiftState Shift) {
  if (OnColumnDblClick) OnColumnDblClick(this, Column, Shift);
}
bool TBaseVirtualTree::ColumnIsEmpty(PVirtualNode Node, TColumnIndex Column) {
  // Without a handler a cell counts as empty; a handler has to say when it is not.
  bool IsEmpty = true;
  if (OnGetCellIsEmpty) OnGetCellIsEmpty(this, Node, Column, IsEmpty);
  return IsEmpty;
}
void TBaseVirtualTree::UpdateColumnCheckState(TVirtualTreeColumn* Column) {
  const TCheckState S = Column->CheckState();
  // A mixed or unchecked column becomes checked. The pressed form of checked counts as checked, so
  // it is switched off.
  Column->SetCheckState(S == csCheckedNormal || S == csCheckedPressed ? csUncheckedNormal : csCheckedNormal);
}

void TBaseVirtualTree::DoColumnResize(TColumnIndex Column) {
  if (IsLoading() || !HandleAllocated()) return;
  // The height of a multi-line node depends on the column width, so its measured mark is removed
  // and the height will be worked out anew.
  for (PVirtualNode N = GetFirstInitialized(); N; N = GetNextInitialized(N))
    if (N->States.Contains(vsMultiline)) N->States.Exclude(vsHeightMeasured);
  UpdateHorizontalScrollBar(true);
  if (Column > NoColumn) {
    TRect R = ClientRect();
    // Columns to the right of the resized one move, so the repaint starts at its left edge. With
    // toAutoSpanColumns a cell further left may reach into this column, so the whole width is
    // repainted.
    if (!FOptions.AutoOptions.Contains(toAutoSpanColumns) && FHeader->Columns().IsValidColumn(Column))
      R.Left = FHeader->Columns().GetItem(Column)->GetLeft();
    InvalidateRect(R, false);
    FHeader->InvalidateGroupColumn(Column);
  }
  // While hsResizingColumns is set the handler is not called, although the repaint above still
  // happens.
  if (!FHeader->FStates.Contains(hsResizingColumns) && OnColumnResize) OnColumnResize(FHeader.get(), Column);
}
