// Scrolling of TBaseVirtualTree: the two offsets and their clamping, the scrollable ranges, the
// window's scroll bars (through the widget layer), scrolling a node or a column into view, the
// top and bottom node, resizing, and auto-scroll near the edges while a rubber band or a drag
// is in progress (ScrollTimer: AutoScrollDelay first, then every AutoScrollInterval).
// The tree reads left to right: EffectiveOffsetX is -OffsetX throughout.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "arborline/Arborline.Core.h"
#include "arborline/Arborline.Platform.h"
#include "platform/widgets/Widgets.Forms.h"

namespace {

constexpr TScrollBarKind sbHorizontal = TScrollBarKind::sbHorizontal;
constexpr TScrollBarKind sbVertical = TScrollBarKind::sbVertical;

}  // namespace

// ---- Scroll bar options -----------------------------------------------------------------------

void TScrollBarOptions::Changed() {
  // Only a live, fully loaded control gets a new window. Before that the changed option is just
  // stored, so properties set while loading do not each recreate the window.
  if (FOwner->HandleAllocated() && !FOwner->IsLoading()) FOwner->RecreateWnd();
}

void TScrollBarOptions::SetAlwaysVisible(bool Value) {
  if (Value == FAlwaysVisible) return;
  FAlwaysVisible = Value;
  Changed();
}

void TScrollBarOptions::SetScrollBars(TScrollStyle Value) {
  if (Value == FScrollBars) return;
  FScrollBars = Value;
  Changed();
}

// Copies through the setters, so a changed visibility or bar selection still goes through
// Changed(). Equal values cost nothing, because those setters return early.
void TScrollBarOptions::Assign(const TScrollBarOptions& Source) {
  if (&Source == this) return;
  SetAlwaysVisible(Source.FAlwaysVisible);
  SetHorizontalIncrement(Source.FHorizontalIncrement);
  SetScrollBars(Source.FScrollBars);
  ScrollBarStyle = Source.ScrollBarStyle;
  SetVerticalIncrement(Source.FVerticalIncrement);
}

// ---- Offsets ----------------------------------------------------------------------------------

void TBaseVirtualTree::SetOffsetX(int32_t Value) { DoSetOffsetXY(TPoint{Value, FOffsetY}, AllScrollUpdateOptions, nullptr); }
void TBaseVirtualTree::SetOffsetY(int32_t Value) { DoSetOffsetXY(TPoint{FOffsetX, Value}, AllScrollUpdateOptions, nullptr); }

// The one place that writes the offsets: clamp, store, move the pixels, update the bars, refresh
// hot tracking, then report through DoScroll. The result says whether anything moved, so callers
// may pass values far out of range. With a client width of 300 and a range of 1000 the lowest
// offset is -700, and a request for -900 ends there. With a range of 200 the limit would be +100,
// which the outer min turns into 0.
bool TBaseVirtualTree::DoSetOffsetXY(TPoint Value, TScrollUpdateOptions Options, const TRect* ClipRect) {
  // Both offsets stay within 0 .. client size - range (0 when the content fits).
  const int32_t NewX = std::min(0, std::max(Value.X, ClientWidth() - FRangeX));
  const int32_t NewY = std::min(0, std::max(Value.Y, RowsClientHeight() - FRangeY));
  const int32_t DeltaX = NewX - FOffsetX, DeltaY = NewY - FOffsetY;
  // This return also ends the mutual recursion with the bar updates: UpdateVerticalScrollBar calls
  // SetOffsetY, which lands here again, and once bar and offset agree there is no delta left.
  if (DeltaX == 0 && DeltaY == 0) return false;
  // Stored before any of the calls below, since the bar updates and hot tracking read the offsets
  // back.
  FOffsetX = NewX;
  FOffsetY = NewY;
  if (FStates.Contains(tsHint)) {
    CancelHint();
    FStates.Exclude(tsHint);
  }
  // During an update the new offsets count at once, but neither pixels nor bars are touched. Hot
  // tracking and OnScroll further down still run.
  if (!IsUpdating()) {
    const int32_t HeaderH = FHeader->FOptions.Contains(hoVisible) ? FHeader->FHeight : 0;
    if (Options.Contains(soScrollClientArea) && !FStates.Contains(tsToggling)) {
      const int32_t FixedWidth = FHeader->Columns().GetVisibleFixedWidth();
      TRect R{0, HeaderH, ClientWidth(), ClientHeight()};
      // Fixed columns keep their place when the tree moves sideways, so the horizontal shift is
      // limited to the strip right of them.
      if (DeltaX != 0 && FixedWidth > 0) {
        R.Left = FixedWidth;
        ScrollWindow(this, DeltaX, 0, &R, &R);
        if (DeltaY != 0) ScrollWindow(this, 0, DeltaY, &R, &R);
      } else {
        if (ClipRect != nullptr) R = ClipRect->Offset(0, HeaderH);
        ScrollWindow(this, DeltaX, DeltaY, &R, &R);
      }
    }
    if (Options.Contains(soUpdateScrollBars)) {
      const bool Repaint = Options.Contains(soRepaintScrollBars);
      if (DeltaX != 0) {
        if (Options.Contains(soRepaintHeader) && HeaderH > 0) InvalidateRect(FHeaderRect, false);
        if (!FStates.Contains(tsSizing) && FScrollBarOptions.HasHorizontal()) UpdateHorizontalScrollBar(Repaint);
      }
      // While the user drags the thumb, the vertical bar is left alone; WMVScroll brings it up to
      // date at scEndScroll.
      if (DeltaY != 0 && !FStates.Contains(tsSizing) && !FStates.Contains(tsThumbTracking)) {
        UpdateVerticalScrollBar(Repaint);
        // Without columns FRangeX is measured by GetMaxRightExtend instead of being summed from
        // column widths, so a vertical move has it measured again.
        if (!FHeader->UseColumns() && !IsMouseSelecting() && FScrollBarOptions.HasHorizontal())
          UpdateHorizontalScrollBar(Repaint);
      }
    }
  }
  // The rows have moved under a pointer that may not have, so the hot node is determined anew from
  // the current cursor position.
  if (!FStates.Contains(tsWheelScrolling)) {
    const TPoint P = CursorClientPos();
    if (ClientRect().Contains(P)) HandleHotTrack(P.X, P.Y);
  }
  DoScroll(DeltaX, DeltaY);
  return true;
}

void TBaseVirtualTree::DoScroll(int32_t DeltaX, int32_t DeltaY) {
  if (OnScroll) OnScroll(this, DeltaX, DeltaY);
}

TPoint TBaseVirtualTree::CursorClientPos() const {
  // (-1, -1) lies outside the client rectangle, so without a running application the callers treat
  // the pointer as being elsewhere.
  if (Application == nullptr || !Application->Initialized()) return TPoint{-1, -1};
  return ScreenToClient(Application->Backend().CursorPos());
}

// ---- Ranges and scroll bars -------------------------------------------------------------------

void TBaseVirtualTree::UpdateHorizontalRange() {
  // Only a real window measures: measuring rows initialises them.
  if (!TWinControl::HandleAllocated()) return;
  FRangeX = FHeader->UseColumns() ? FHeader->Columns().TotalWidth() : static_cast<int32_t>(GetMaxRightExtend());
}

void TBaseVirtualTree::UpdateVerticalRange() {
  // The hidden root's own row is no content: the range is the rows plus the bottom space.
  if (RootNode()->TotalHeight < DefaultNodeHeight()) RootNode()->TotalHeight = DefaultNodeHeight();
  // Summed in 64 bits so that the unsigned fields cannot wrap on the way. A total height of 218
  // with a root row of 18 and a bottom space of 10 gives a range of 210.
  FRangeY = static_cast<int32_t>(static_cast<int64_t>(RootNode()->TotalHeight) + BottomSpace - RootNode()->NodeHeight);
}

void TBaseVirtualTree::UpdateRanges() {
  UpdateVerticalRange();
  UpdateHorizontalRange();
}

// ShownFlag is 1 for hidden and 2 for shown. Any other value matches neither, so the first call
// then reaches DoShowScrollBar whatever is wanted.
void TBaseVirtualTree::SyncScrollBarVisibility(TScrollBarKind Bar, bool Show, uint8_t& ShownFlag) {
  const uint8_t Wanted = Show ? 2 : 1;
  if (ShownFlag == Wanted) return;
  // The flag is stored first: showing a bar resizes the client area, and the resize updates
  // the bars again from inside this call.
  ShownFlag = Wanted;
  DoShowScrollBar(Bar, Show);
}

void TBaseVirtualTree::DoShowScrollBar(TScrollBarKind Bar, bool Show) {
  ShowScrollBar(Bar, Show);
  if (OnShowScrollBar) OnShowScrollBar(this, Bar, Show);
}

// Shows or hides one bar, hands it range, page and position, and returns the position the bar then
// reports. Bars count upwards from 0 while offsets run downwards: an offset of -120 goes in as
// 120, and the callers negate the result to get an offset again.
int32_t TBaseVirtualTree::SyncScrollBar(TScrollBarKind Bar, uint8_t& ShownFlag) {
  const bool Vertical = Bar == sbVertical;
  const bool Always = FScrollBarOptions.AlwaysVisible();
  const int32_t Range = Vertical ? FRangeY : FRangeX;
  if ((Vertical ? RowsClientHeight() : ClientWidth()) < Range || Always) {
    SyncScrollBarVisibility(Bar, true, ShownFlag);
    // Page and position are read after the bar shows: showing it may have resized the client.
    const int32_t Page = Vertical ? RowsClientHeight() : ClientWidth();
    // The page is held at 0 or more, because a very small window may leave no height for rows.
    SetScrollInfo(Bar, TScrollInfo{0, Range, std::max(Page, 0), Vertical ? -FOffsetY : EffectiveOffsetX(), 0}, Always);
  } else {
    SyncScrollBarVisibility(Bar, false, ShownFlag);
    SetScrollInfo(Bar, TScrollInfo{});
  }
  return GetScrollInfo(Bar).Pos;
}

// The native bars repaint themselves: DoRepaint has nothing left to ask for.
void TBaseVirtualTree::UpdateVerticalScrollBar(bool /*DoRepaint*/) {
  if (FHeader == nullptr || !TWinControl::HandleAllocated()) return;
  UpdateVerticalRange();
  // Inside an update only the range is refreshed; bar and offset wait for a later call.
  if (FStates.Contains(tsUpdating)) return;
  if (FScrollBarOptions.HasVertical()) {
    // Goes through the setter so that the offset is clamped to the new range. If rows vanish and
    // the range drops from 1000 to 500 with 300 visible, an offset of -700 cannot stay and is
    // pulled back to -200.
    SetOffsetY(-SyncScrollBar(sbVertical, FVerticalScrollBarShown));
  } else {
    SyncScrollBarVisibility(sbVertical, false, FVerticalScrollBarShown);
    // Not a no-op: assigning the offset to itself clamps it against the range just computed, which
    // is needed even when there is no bar.
    SetOffsetY(FOffsetY);
  }
}

// Mirrors UpdateVerticalScrollBar: measure, stop if updating, then sync the bar and clamp the
// offset through SetOffsetX.
void TBaseVirtualTree::UpdateHorizontalScrollBar(bool /*DoRepaint*/) {
  if (FHeader == nullptr || !TWinControl::HandleAllocated()) return;
  UpdateHorizontalRange();
  if (FStates.Contains(tsUpdating)) return;
  if (FScrollBarOptions.HasHorizontal()) {
    SetOffsetX(-SyncScrollBar(sbHorizontal, FHorizontalScrollBarShown));
  } else {
    SyncScrollBarVisibility(sbHorizontal, false, FHorizontalScrollBarShown);
    SetOffsetX(FOffsetX);
  }
}

void TBaseVirtualTree::UpdateScrollBars(bool DoRepaint) {
  // Ranges follow the real window only: measuring rows initialises them.
  if (FHeader == nullptr || !TWinControl::HandleAllocated()) return;
  // Vertical first: showing or hiding that bar changes the client width, which the horizontal bar
  // needs for its page and for deciding whether it is required.
  UpdateVerticalScrollBar(DoRepaint);
  UpdateHorizontalScrollBar(DoRepaint);
}

// The position argument is not used; the handlers fetch the thumb position from the bar with
// GetScrollInfo.
void TBaseVirtualTree::WMScroll(TScrollBarKind Bar, TScrollCode Code, int32_t /*Pos*/) {
  if (Bar == sbHorizontal)
    WMHScroll(Code);
  else
    WMVScroll(Code);
}

void TBaseVirtualTree::WMHScroll(TScrollCode Code) {
  const int32_t Step = FScrollBarOptions.HorizontalIncrement();
  // A page is only the part that really scrolls: 400 pixels of client with 100 of fixed columns
  // move by 300, so nothing is skipped unseen.
  const int32_t Page = ClientWidth() - FHeader->Columns().GetVisibleFixedWidth();
  switch (Code) {
    // Offsets are zero or negative, so adding moves towards the start and subtracting towards the
    // end. No case checks limits, since DoSetOffsetXY clamps.
    case TScrollCode::scLineUp: SetOffsetX(FOffsetX + Step); break;
    case TScrollCode::scLineDown: SetOffsetX(FOffsetX - Step); break;
    case TScrollCode::scPageUp: SetOffsetX(FOffsetX + Page); break;
    case TScrollCode::scPageDown: SetOffsetX(FOffsetX - Page); break;
    case TScrollCode::scPosition:
    case TScrollCode::scTrack:
      DoStateChange({tsThumbTracking});
      SetOffsetX(-GetScrollInfo(sbHorizontal).TrackPos);
      break;
    case TScrollCode::scTop: SetOffsetX(0); break;
    // Deliberately too far: for a range of 1000 and a client width of 300, -1000 is clamped to
    // -700, the true end.
    case TScrollCode::scBottom: SetOffsetX(-FRangeX); break;
    case TScrollCode::scEndScroll:
      DoStateChange({}, {tsThumbTracking});
      UpdateHorizontalScrollBar(false);
      break;
  }
}

void TBaseVirtualTree::WMVScroll(TScrollCode Code) {
  const int32_t Step = FScrollBarOptions.VerticalIncrement();
  switch (Code) {
    case TScrollCode::scLineUp: SetOffsetY(FOffsetY + Step); break;
    case TScrollCode::scLineDown: SetOffsetY(FOffsetY - Step); break;
    case TScrollCode::scPageUp: SetOffsetY(FOffsetY + RowsClientHeight()); break;
    case TScrollCode::scPageDown: SetOffsetY(FOffsetY - RowsClientHeight()); break;
    case TScrollCode::scPosition:
    case TScrollCode::scTrack:
      // The state must be set before the offset changes, because DoSetOffsetXY checks it to keep
      // from updating the bar that is being dragged.
      DoStateChange({tsThumbTracking});
      SetOffsetY(-GetScrollInfo(sbVertical).TrackPos);
      break;
    case TScrollCode::scTop: SetOffsetY(0); break;
    case TScrollCode::scBottom: SetOffsetY(-static_cast<int32_t>(RootNode()->TotalHeight)); break;
    case TScrollCode::scEndScroll:
      DoStateChange({}, {tsThumbTracking});
      UpdateScrollBars(true);
      // RDW_FRAME includes the window frame, where the bars are, in the repaint; child windows are
      // left out.
      RedrawWindow(this, nullptr, RDW_INVALIDATE | RDW_NOERASE | RDW_NOCHILDREN | RDW_FRAME);
      break;
  }
}

// ---- Size -------------------------------------------------------------------------------------

void TBaseVirtualTree::Resize() {
  // Showing or hiding a scroll bar resizes the client area from inside the bar update: that
  // nested resize is the one that counts, the outer update continues with its result.
  if (FStates.Contains(tsSizing)) return;
  FStates.Include(tsSizing);
  TCustomControl::Resize();
  // Cleared before the bars are updated below. If it stayed set, the nested resize caused by a bar
  // appearing would return at the top and its new client size would be missed.
  FStates.Exclude(tsSizing);
  if (FHeader == nullptr) return;
  UpdateHeaderRect();
  HeaderHandles(hmSize, TPoint{}, TShiftState{});
  if (!HandleAllocated() || FStates.Contains(tsWindowCreating)) return;
  if (RowsClientHeight() > 0) {
    // A pending rescale comes before the spring columns are fitted, so that these start from the
    // rescaled widths.
    if (FHeader->FStates.Contains(hsRescaleNeeded)) FHeader->RescaleHeader();
    FHeader->UpdateSpringColumns();
  }
  // Last, because the steps above may change column widths, and the horizontal range is their
  // total.
  UpdateScrollBars(true);
}

// ---- Into view, top and bottom node -----------------------------------------------------------

TRect TBaseVirtualTree::GetDisplayRect(PVirtualNode Node, TColumnIndex Column, bool TextOnly, bool Unclipped) {
  // An empty rectangle stands for "not displayed", which includes nodes under a collapsed parent.
  // Callers that need a position therefore expand the parents first.
  if (Node == nullptr || Node == RootNode() || !GetEffectivelyVisible(Node)) return TRect{};
  // Initialised before measuring, so that the height and text width below belong to a node that
  // has its data.
  EnsureInitialized(Node);
  const int32_t HeaderH = FHeader->FOptions.Contains(hoVisible) ? FHeader->FHeight : 0;
  // Client coordinates, header included: a node at 500 in the tree with an offset of -480 and a
  // header of 20 gets a top of 40. Callers that think in rows-area coordinates take the header
  // height off again.
  const int32_t Top = static_cast<int32_t>(GetNodeTop(Node)) + FOffsetY + HeaderH;
  TRect R{0, Top, std::max(ClientWidth(), FRangeX), Top + static_cast<int32_t>(GetNodeHeight(Node))};
  const bool UseColumns = FHeader->UseColumns();
  const bool InColumn = UseColumns && FHeader->Columns().IsValidColumn(Column);
  if (InColumn) {
    FHeader->Columns().GetItem(Column)->GetAbsoluteBounds(R.Left, R.Right);
  } else if (UseColumns) {
    R.Left = 0;
    R.Right = FHeader->Columns().TotalWidth();
  }
  if (TextOnly) {
    const TColumnIndex Main = FHeader->MainColumn();
    int32_t Lead = FMargin;
    // Indentation and check box take room only in the main column, or when no particular column is
    // meant. At level 2 with root lines shown and an indent of 18, the lead is the margin plus 3 *
    // 18 = 54.
    if (!UseColumns || Column == Main || Column == NoColumn) {
      const uint32_t Level = GetNodeLevel(Node);
      const uint32_t Steps = FOptions.PaintOptions.Contains(toFixedIndent)
                                 ? 1
                                 : Level + (FOptions.PaintOptions.Contains(toShowRoot) ? 1 : 0);
      Lead += static_cast<int32_t>(Steps * FIndent);
      if (FOptions.MiscOptions.Contains(toCheckSupport) && Node->CheckType != ctNone)
        Lead += GetRealCheckImagesWidth() + 2;
    }
    R.Left += Lead;
    const int32_t TextRight = R.Left + DoGetNodeWidth(Node, Column, MeasureCanvas()) + 2 * FTextMargin;
    // Clipped text ends at the column's right edge; Unclipped gives the full text width even if it
    // runs beyond.
    R.Right = Unclipped ? TextRight : std::min(R.Right, TextRight);
  }
  // Columns beyond the fixed ones scroll horizontally.
  if (!InColumn || !FHeader->Columns().GetItem(Column)->Options().Contains(coFixed)) R = R.Offset(FOffsetX, 0);
  return R;
}

// Moves as little as possible unless Center is set. The result tells that a scroll was requested,
// not that the offset changed: clamping may swallow the move, and the column overload returns true
// for any valid column.
bool TBaseVirtualTree::ScrollIntoView(PVirtualNode Node, bool Center, bool Horizontally) {
  if (!HandleAllocated()) return false;
  bool Result = false;
  if (Node != nullptr && Node != RootNode()) {
    // Expands every collapsed ancestor; otherwise GetDisplayRect would return an empty rectangle
    // and the scroll would go by a meaningless position.
    for (PVirtualNode Run = Node->Parent; Run != RootNode(); Run = Run->Parent)
      if (!Run->States.Contains(vsExpanded)) ToggleNode(Run);
    const bool UseColumns = FHeader->UseColumns();
    const TColumnIndex Column =
        UseColumns && FHeader->Columns().IsValidColumn(FFocusedColumn) ? FFocusedColumn : NoColumn;
    const int32_t HeaderH = FHeader->FOptions.Contains(hoVisible) ? FHeader->FHeight : 0;
    const TRect R = GetDisplayRect(Node, Column, !FOptions.MiscOptions.Contains(toGridExtensions)).Offset(0, -HeaderH);
    const int32_t ClientH = RowsClientHeight();
    if (R.Top < 0) {
      // An offset of -200 and a top of -50 give -150, which puts the row at the upper edge.
      // Centred in a height of 300 the same row gets offset 0 and a top of 150.
      SetOffsetY(Center ? FOffsetY + ClientH / 2 - R.Top : FOffsetY - R.Top);
      Result = true;
    } else if (Center || R.Bottom > ClientH) {
      int32_t NewOffset = Center ? FOffsetY + ClientH / 2 - R.Bottom : FOffsetY + ClientH - R.Bottom;
      // Leave room for a horizontal bar that the range is about to bring.
      const bool BarShown = FScrollBarOptions.HasHorizontal() &&
                            (FScrollBarOptions.AlwaysVisible() || FRangeX > ClientWidth());
      if (!UseColumns && !BarShown && FRangeX > ClientWidth()) NewOffset -= ScrollBarSize();
      SetOffsetY(NewOffset);
      Result = true;
    }
    if (Horizontally) Result = ScrollIntoView(FFocusedColumn, Center) || Result;
  }
  return Result;
}

// Works in client coordinates, in which the column's left edge already includes the current
// scrolling. Fixed columns are moved for only when centring, as they are in view anyway.
bool TBaseVirtualTree::ScrollIntoView(TColumnIndex Column, bool Center) {
  if (!FHeader->UseColumns() || !FHeader->Columns().IsValidColumn(Column)) return false;
  const TVirtualTreeColumn* C = FHeader->Columns().GetItem(Column);
  const int32_t FixedWidth = FHeader->Columns().GetVisibleFixedWidth();
  const int32_t Left = C->GetLeft(), Right = Left + C->Width();
  int32_t NewPos = EffectiveOffsetX();
  if (Center) {
    // Centres within the area right of the fixed columns. With 100 fixed, a client of 500 and a
    // column of 80, the column ends up at 260 to 340, around the middle of 100 to 500.
    NewPos = Left + EffectiveOffsetX() - FixedWidth / 2 - ClientWidth() / 2 + (Right - Left) / 2;
  } else if (!C->Options().Contains(coFixed)) {
    if (Right > ClientWidth())
      NewPos = EffectiveOffsetX() + Right - ClientWidth();
    else if (Left < FixedWidth)
      NewPos = EffectiveOffsetX() + Left - FixedWidth;
  }
  if (NewPos != EffectiveOffsetX()) SetOffsetX(-NewPos);
  return true;
}

// With full row selection the focused column does not matter, so only the vertical position is
// adjusted.
void TBaseVirtualTree::ScrollFocusedIntoView() {
  if (FFocusedNode != nullptr)
    ScrollIntoView(FFocusedNode, FOptions.SelectionOptions.Contains(toCenterScrollIntoView),
                   !FOptions.SelectionOptions.Contains(toFullRowSelect));
}

PVirtualNode TBaseVirtualTree::GetTopNode() {
  int32_t Top = 0;
  return InternalGetNodeAt(0, 0, true, Top);
}

PVirtualNode TBaseVirtualTree::GetBottomNode() {
  int32_t Top = 0;
  // The last visible pixel row is the height minus one; the height itself would already be below
  // the rows.
  return InternalGetNodeAt(0, RowsClientHeight() - 1, true, Top);
}

void TBaseVirtualTree::SetTopNode(PVirtualNode Node) {
  if (Node == nullptr || Node == RootNode()) return;
  for (PVirtualNode Run = Node->Parent; Run != RootNode(); Run = Run->Parent)
    if (!Run->States.Contains(vsExpanded)) ToggleNode(Run);
  const int32_t HeaderH = FHeader->FOptions.Contains(hoVisible) ? FHeader->FHeight : 0;
  const TRect R = GetDisplayRect(Node, FHeader->MainColumn(), true);
  // With offset -300, top 120 and a header of 20 the new offset is -400. Near the end of the tree
  // clamping wins and the node stays below the top.
  SetOffsetY(FOffsetY - (R.Top - HeaderH));
}

void TBaseVirtualTree::SetBottomNode(PVirtualNode Node) {
  if (Node == nullptr || Node == RootNode()) return;
  for (PVirtualNode Run = Node->Parent; Run != RootNode(); Run = Run->Parent)
    if (!Run->States.Contains(vsExpanded)) ToggleNode(Run);
  const int32_t HeaderH = FHeader->FOptions.Contains(hoVisible) ? FHeader->FHeight : 0;
  const TRect R = GetDisplayRect(Node, FHeader->MainColumn(), true).Offset(0, -HeaderH);
  // Puts the row's lower edge on the lower edge of the rows area: height 300, offset -100, top 400
  // and node height 20 give -220, so the row then spans 280 to 300. soScrollClientArea is left
  // out, so no pixels are shifted here; ScrollAfterToggle invalidates afterwards.
  DoSetOffsetXY(TPoint{FOffsetX, RowsClientHeight() + FOffsetY - R.Top - static_cast<int32_t>(Node->NodeHeight)},
                TScrollUpdateOptions{soRepaintScrollBars, soUpdateScrollBars}, nullptr);
}

// Chooses the offset after a node's rows have appeared or gone. Without auto-scroll the node's own
// row keeps its place; with it, as much of the new rows as possible is brought into view.
// HeightDelta is the change in height.
void TBaseVirtualTree::ScrollAfterToggle(PVirtualNode Node, bool Expanded, int64_t HeightDelta) {
  const bool Above = FOptions.PaintOptions.Contains(toChildrenAbove);
  const bool AutoScroll = Expanded && FOptions.AutoOptions.Contains(toAutoScrollOnExpand);
  const int32_t Delta = static_cast<int32_t>(std::clamp<int64_t>(HeightDelta, INT32_MIN, INT32_MAX));
  if (!AutoScroll) {
    // Rows added above push the node down, and lowering the offset by the same amount cancels
    // that: 60 new pixels move a row from 100 to 160, and the offset change returns it to 100.
    if (Above) SetOffsetY(FOffsetY - Delta);
    Invalidate();
    return;
  }
  const int32_t ClientH = RowsClientHeight();
  const int32_t HeaderH = FHeader->FOptions.Contains(hoVisible) ? FHeader->FHeight : 0;
  // The node's row and the rows it brought, in rows-area coordinates.
  const TRect R = GetDisplayRect(Node, NoColumn, false).Offset(0, -HeaderH);
  const bool Fits = static_cast<int64_t>(Node->NodeHeight) + HeightDelta <= ClientH;
  if (!Above) {
    if (Fits) {
      // If the last new row was already in view nothing scrolled, and repainting from the node
      // downwards is enough.
      if (ScrollIntoView(GetLastVisible(Node, true), false, false))
        Invalidate();
      else
        InvalidateToBottom(Node);
    } else {
      // Too tall to fit: the node goes to the top so that the rows below it fill the whole view.
      SetTopNode(Node);
      Invalidate();
    }
    return;
  }
  // The new rows are above the node: where the node's row was before they came.
  const int32_t OldTop = R.Top - Delta, OldBottom = R.Bottom - Delta;
  const bool RowInside = OldTop >= 0 && OldBottom <= ClientH;
  // The row can stay put only if the space above it holds the new rows: at 100 with 60 new pixels
  // they take 40 to 100. At 40 they would not fit, so the first new row goes to the top instead.
  // In the remaining cases the node goes to the bottom with its rows above it.
  if (Fits && FRangeY > ClientH && RowInside && OldTop >= Delta)
    SetOffsetY(FOffsetY - Delta);
  else if (Fits && RowInside)
    SetTopNode(GetFirstVisible(Node, true));
  else
    SetBottomNode(Node);
  Invalidate();
}

void TBaseVirtualTree::SetBottomSpace(uint32_t Value) {
  if (Value == BottomSpace) return;
  BottomSpace = Value;
  // Recomputes the range and clamps the offset, so a smaller space cannot leave the view beyond
  // the end.
  UpdateVerticalScrollBar(true);
}

// ---- Auto-scroll ------------------------------------------------------------------------------

bool TBaseVirtualTree::CanAutoScroll() const {
  return FOptions.AutoOptions.Contains(toAutoScroll) && !HeaderBusy() &&
         (IsMouseSelecting() || FStates.Contains(tsDragging));
}

TScrollDirections TBaseVirtualTree::DetermineScrollDirections(int32_t X, int32_t Y) {
  TScrollDirections Result;
  if (!CanAutoScroll()) return Result;
  const auto Zone = static_cast<int32_t>(DefaultNodeHeight());
  // A direction counts only if the pointer is within one default row height of that edge and there
  // is still something to scroll to. With a height of 18 and a client width of 300, that is x
  // below 18 or above 282.
  if (X < Zone && EffectiveOffsetX() != 0) Result.Include(sdLeft);
  if (ClientWidth() + EffectiveOffsetX() < FRangeX && X > ClientWidth() - Zone) Result.Include(sdRight);
  if (RowsClientHeight() - FOffsetY < FRangeY && Y > ClientHeight() - Zone) Result.Include(sdDown);
  const int32_t HeaderH = FHeader->FOptions.Contains(hoVisible) ? FHeader->FHeight : 0;
  const int32_t InRows = Y - HeaderH;
  if (InRows > 0 && InRows < Zone && FOffsetY != 0) Result.Include(sdUp);
  // The start delay is ScrollTimer's first interval (AutoScrollDelay); no second clock here.
  return Result;
}

// Called with pointer positions: keeps the directions current and starts or stops the timer. A
// running timer is not restarted, so moving within the edge zone does not renew the start delay.
void TBaseVirtualTree::DoAutoScroll(int32_t X, int32_t Y) {
  FScrollDirections = DetermineScrollDirections(X, Y);
  const bool Running = FStates.Contains(tsScrollPending) || FStates.Contains(tsScrolling);
  if (!FScrollDirections.Empty()) {
    // The pending state is set only if the timer really started, so after a failure the next call
    // tries again.
    if (!Running && SetTimer(ScrollTimer, AutoScrollDelay)) DoStateChange({tsScrollPending});
  } else if (Running) {
    StopTimer(ScrollTimer);
    DoStateChange({}, {tsScrolling, tsScrollPending});
  }
}

// One timer tick. It takes the directions from the last DoAutoScroll but the pointer position
// afresh, so speed follows the pointer even when no move arrives. A rubber band goes on scrolling
// outside the window; a drag scrolls only while the pointer is inside.
void TBaseVirtualTree::DoTimerScroll() {
  const TPoint P = CursorClientPos();
  const TRect Client = ClientRect();
  const bool Inside = Client.Contains(P);
  const bool Selecting = IsMouseSelecting();
  if (Selecting || Inside) {
    int32_t DX = 0, DY = 0;
    // Outside the client area the step grows with the pointer's distance from the edge.
    if (FScrollDirections.Contains(sdUp)) {
      // The basic step is capped at the visible height, so no rows are jumped over. Outside it is
      // multiplied: an increment of 20 with the pointer 5 pixels above the top gives 100.
      DY = std::min(RowsClientHeight(), static_cast<int32_t>(FScrollBarOptions.VerticalIncrement()));
      if (!Inside && P.Y < Client.Top) DY *= Client.Top - P.Y;
      // Tested before this tick's move, so the direction is dropped on the tick after the edge was
      // reached.
      if (FOffsetY == 0) FScrollDirections.Exclude(sdUp);
    }
    if (FScrollDirections.Contains(sdDown)) {
      DY = -std::min(RowsClientHeight(), static_cast<int32_t>(FScrollBarOptions.VerticalIncrement()));
      // Bottom is the first pixel outside, hence the + 1: right there the factor is 1, not 0.
      if (!Inside && P.Y >= Client.Bottom) DY *= P.Y - Client.Bottom + 1;
      if (RowsClientHeight() - FOffsetY == FRangeY) FScrollDirections.Exclude(sdDown);
    }
    if (FScrollDirections.Contains(sdLeft)) {
      DX = FScrollBarOptions.HorizontalIncrement();
      if (!Inside && P.X < Client.Left) DX *= Client.Left - P.X;
      if (EffectiveOffsetX() == 0) FScrollDirections.Exclude(sdLeft);
    }
    if (FScrollDirections.Contains(sdRight)) {
      DX = -static_cast<int32_t>(FScrollBarOptions.HorizontalIncrement());
      if (!Inside && P.X >= Client.Right) DX *= P.X - Client.Right + 1;
      if (ClientWidth() + EffectiveOffsetX() == FRangeX) FScrollDirections.Exclude(sdRight);
    }
    if (Selecting) {
      const TRect Moved = Client.Offset(DX, DY);
      // The offset changes first, because the selection rectangle computed next must reach to the
      // pointer's place in the scrolled content.
      const bool Changed = DoSetOffsetXY(TPoint{FOffsetX + DX, FOffsetY + DY}, AllScrollUpdateOptions, &Moved);
      if (CalculateSelectionRect(P.X, P.Y) && HandleDrawSelection(P.X, P.Y))
        Invalidate();
      else if (Changed || FNewSelRect != FLastSelRect)
        Invalidate();
    } else if (DX != 0 || DY != 0) {
      DoSetOffsetXY(TPoint{FOffsetX + DX, FOffsetY + DY}, AllScrollUpdateOptions, nullptr);
    }
  }
  // All edges reached: the timer ends here, and a later DoAutoScroll can start it again with the
  // full delay.
  if (FScrollDirections.Empty()) {
    StopTimer(ScrollTimer);
    DoStateChange({}, {tsScrolling, tsScrollPending});
  }
}
