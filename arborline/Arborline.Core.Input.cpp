// Input of TBaseVirtualTree: hit testing (which node and which part of a cell lies under a
// point), the selection and focus rules (single, Shift ranges, Command toggling, rubber band),
// the key table and the mouse: presses, releases, double clicks, hot tracking, the wheel and
// popup menus. The Command modifier is ssMeta (on this platform the Control key sets it too);
// Shift extends, Alt picks the cell under the mouse. Main thread only.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "arborline/Arborline.Core.h"
#include "arborline/Arborline.Platform.h"
#include "brisel/source/common/Brisel.Utf8.h"
#include "platform/widgets/Widgets.Forms.h"
#include "platform/widgets/Widgets.Menus.h"

namespace {

// The character code a typed text stands for: its first character when that fits 16 bits.
uint16_t FirstCharCode(const std::string& Text) {
  // A result of 0 means "no character". An emoji such as U+1F600 lies above 0xFFFF and gives 0 as
  // well, so HandleIncrementalSearch just restarts its timer for it.
  if (Text.empty()) return 0;
  int32_t Pos = 0;
  const uint32_t Code = ReadUtf8Char(Text, Pos);
  return Code <= 0xFFFF ? static_cast<uint16_t>(Code) : 0;
}

using enum TShiftStateEnum;

// The modifier keys of a shift state, without buttons and click counts.
TShiftState Modifiers(TShiftState S) { return S * TShiftState{ssShift, ssAlt, ssCtrl, ssMeta}; }

// A band drawn up and to the left has its end before its start: (50, 80, 20, 30) becomes (20, 30,
// 50, 80). Comparisons against rows and texts need this order.
TRect Normalised(const TRect& R) {
  return TRect{std::min(R.Left, R.Right), std::min(R.Top, R.Bottom), std::max(R.Left, R.Right),
               std::max(R.Top, R.Bottom)};
}

// Whether a row spanning [Top, NextTop) meets the vertical span of R (a zero-height band counts).
bool RowMeets(const TRect& R, int32_t Top, int32_t NextTop) { return R.Top < NextTop && R.Bottom >= Top; }

// Centred text stays centred. The right-to-left code uses the mirrored value to read taLeftJustify
// as "at the start of the line", which is the right edge there.
TAlignment Mirrored(TAlignment A) {
  if (A == taLeftJustify) return taRightJustify;
  if (A == taRightJustify) return taLeftJustify;
  return A;
}

}  // namespace

bool TBaseVirtualTree::HeaderBusy() const {
  // Resizing and rescaling do not count as busy; any other header state, such as a press or drag
  // in progress, does, and the mouse methods then leave the rows alone.
  return !(FHeader->States() - TVTHeaderStates{hsResizingColumns, hsRescaling, hsRescaleNeeded}).Empty();
}

// ---- Hit testing ------------------------------------------------------------------------------

PVirtualNode TBaseVirtualTree::GetNodeAt(int32_t X, int32_t Y) {
  int32_t Top = 0;
  return GetNodeAt(X, Y, true, Top);
}

PVirtualNode TBaseVirtualTree::GetNodeAt(int32_t X, int32_t Y, bool Relative, int32_t& NodeTop) {
  // The rows begin below the header, so its height comes off before the lookup and goes back onto
  // NodeTop. With a header of 20, Y = 50 looks up 30, and a row found at 18 is returned as 38.
  const int32_t HeaderH = Relative && FHeader->FOptions.Contains(hoVisible) ? FHeader->FHeight : 0;
  PVirtualNode Node = InternalGetNodeAt(X, Y - HeaderH, Relative, NodeTop);
  if (Node != nullptr) NodeTop += HeaderH;
  return Node;
}

// Describes what lies under a point: first whether it is outside the content, then the node, the
// column and the part of the cell. HitPoint is returned in content coordinates, with header and
// scroll offset removed when Relative is set.
void TBaseVirtualTree::GetHitTestInfoAt(int32_t X, int32_t Y, bool Relative, THitInfo& HitInfo) {
  HitInfo.HitNode = nullptr;
  HitInfo.HitPositions = {};
  HitInfo.HitColumn = NoColumn;
  const int32_t HeaderH = FHeader->FOptions.Contains(hoVisible) ? FHeader->FHeight : 0;
  if (X < 0)
    HitInfo.HitPositions.Include(hiToLeft);
  else if (X > std::max(ClientWidth(), FRangeX))
    HitInfo.HitPositions.Include(hiToRight);
  if (Y < HeaderH)
    HitInfo.HitPositions.Include(hiAbove);
  else if (Y > std::max(ClientHeight(), FRangeY))
    HitInfo.HitPositions.Include(hiBelow);
  if (Relative) {
    // Fixed columns stay in place when the tree scrolls, so a point over them keeps its X.
    // Vertically, with a header of 20 and FOffsetY = -100, Y = 50 becomes 130.
    if (X >= FHeader->Columns().GetVisibleFixedWidth()) X += EffectiveOffsetX();
    Y -= HeaderH + FOffsetY;
  }
  HitInfo.HitPoint = TPoint{X, Y};
  // Outside the content the result has no node and NoColumn, but HitPoint is already filled in.
  if (!HitInfo.HitPositions.Empty()) return;

  int32_t Top = 0;
  HitInfo.HitNode = InternalGetNodeAt(X, Y, false, Top);
  if (HitInfo.HitNode == nullptr) {
    HitInfo.HitPositions.Include(hiNowhere);
    return;
  }
  // The lines below read the node's states, check type and text width, which have to be set up
  // first.
  EnsureInitialized(HitInfo.HitNode);

  int32_t Left = 0, Right = 0;
  if (FHeader->UseColumns()) {
    TVirtualTreeColumns& Columns = FHeader->Columns();
    // X and Y already include the scroll offset here. Left and Right receive the column's bounds
    // and are widened below when empty cells are spanned.
    HitInfo.HitColumn = Columns.GetColumnAndBounds(TPoint{X, Y}, Left, Right, false);
    if (FOptions.AutoOptions.Contains(toAutoSpanColumns) && Columns.IsValidColumn(HitInfo.HitColumn)) {
      // An empty cell belongs to the text of the nearest non-empty cell before it.
      const TColumnIndex First = HitInfo.HitColumn;
      while (Columns.IsValidColumn(HitInfo.HitColumn) && ColumnIsEmpty(HitInfo.HitNode, HitInfo.HitColumn)) {
        const TColumnIndex Previous = Columns.GetPreviousVisibleColumn(HitInfo.HitColumn);
        // If the cells are empty as far as the first visible column, the hit stays on that column.
        if (!Columns.IsValidColumn(Previous)) break;
        HitInfo.HitColumn = Previous;
        Left -= Columns.GetItem(Previous)->Width();
      }
      // Starts at the column actually hit. With widths 100, 50, 50, text in the first cell and the
      // others empty, a hit in the second gives the first column with Left = 0 and Right = 200.
      for (TColumnIndex Next = Columns.GetNextVisibleColumn(First);
           Columns.IsValidColumn(Next) && ColumnIsEmpty(HitInfo.HitNode, Next); Next = Columns.GetNextVisibleColumn(Next))
        Right += Columns.GetItem(Next)->Width();
    }
    // From here on X is the offset within the cell, which is what the DetermineHitPosition methods
    // expect.
    X -= Left;
  } else {
    Right = std::max(ClientWidth(), FRangeX);
  }
  // The node stays set although no column was hit, so callers that need a cell must look at
  // hiNowhere or the column too.
  if (HitInfo.HitColumn == InvalidColumn) {
    HitInfo.HitPositions.Include(hiNowhere);
    return;
  }
  HitInfo.HitPositions = THitPositions{hiOnItem};
  if (FOptions.MiscOptions.Contains(toNodeHeightResize)) {
    const int32_t RowTop = static_cast<int32_t>(GetNodeTop(HitInfo.HitNode));
    const int32_t RowBottom = RowTop + static_cast<int32_t>(HitInfo.HitNode->NodeHeight);
    // The top 2 pixels of a row belong to the border with the row above, the bottom 3 to its own.
    // In a row from 100 to 120, Y = 100 and 101 are the upper splitter and Y = 117 to 119 the
    // lower.
    if (HitInfo.HitPoint.Y <= RowTop + 1)
      HitInfo.HitPositions.Include(hiUpperSplitter);
    else if (HitInfo.HitPoint.Y >= RowBottom - 3)
      HitInfo.HitPositions.Include(hiLowerSplitter);
  }
  TAlignment Alignment = FAlignment;
  TBiDiMode BiDi = bdLeftToRight;
  if (HitInfo.HitColumn > NoColumn) {
    const TVirtualTreeColumn* C = FHeader->Columns().GetItem(HitInfo.HitColumn);
    Alignment = C->Alignment();
    BiDi = C->BiDiMode();
  }
  if (BiDi == bdLeftToRight)
    DetermineHitPositionLTR(HitInfo, X, Right - Left, Alignment);
  else
    DetermineHitPositionRTL(HitInfo, X, Right - Left, Alignment);
}

// Goes through the cell from left to right: indent with button, check box, then the text placed by
// its alignment. Offset is relative to the cell's left edge and Right is the cell's width.
void TBaseVirtualTree::DetermineHitPositionLTR(THitInfo& HitInfo, int32_t Offset, int32_t Right, TAlignment Alignment) {
  PVirtualNode Node = HitInfo.HitNode;
  const bool Main = HitInfo.HitColumn == FHeader->MainColumn();
  int32_t IndentW = 0;
  if (Main) {
    // Level 2 with the root level shown gives 3 steps, so with an indent of 18 the text area
    // starts 54 pixels in. With toFixedIndent each level uses one step.
    const uint32_t Steps = FOptions.PaintOptions.Contains(toFixedIndent)
                               ? 1
                               : GetNodeLevel(Node) + (FOptions.PaintOptions.Contains(toShowRoot) ? 1 : 0);
    IndentW = static_cast<int32_t>(Steps * FIndent);
    if (Offset < FMargin + IndentW) {
      bool OnButton = false;
      if (FOptions.PaintOptions.Contains(toShowButtons) && Node->States.Contains(vsHasChildren)) {
        // The whole last indent step counts as the button, the drawn button as the exact hit. With
        // an indent of 54, a step of 18 and a button 9 wide, these begin at 36 and 45. Toggling
        // uses the first, hot tracking the second.
        if (Offset >= IndentW - static_cast<int32_t>(FIndent)) {
          HitInfo.HitPositions.Include(hiOnItemButton);
          OnButton = true;
        }
        if (Offset >= IndentW - GetButtonSize().cx) {
          HitInfo.HitPositions.Include(hiOnItemButtonExact);
          OnButton = true;
        }
      }
      if (!OnButton) HitInfo.HitPositions.Include(hiOnItemIndent);
      return;
    }
  }
  int32_t Pos = IndentW + FMargin;
  const bool HasCheck = FOptions.MiscOptions.Contains(toCheckSupport) && Node->CheckType != ctNone;
  if (Main && HasCheck) Pos += GetRealCheckImagesWidth() + 2;
  // Reached only with a check box: without one Pos still equals indent plus margin, and the block
  // above has returned for anything to the left of that.
  if (Main && Offset < Pos) {
    // The check box area: a splitter position found before does not count here.
    HitInfo.HitPositions = THitPositions{hiOnItem};
    if (Node->CheckType != ctNone) HitInfo.HitPositions.Include(hiOnItemCheckbox);
    return;
  }
  if (Offset < Pos) {
    HitInfo.HitPositions.Include(hiOnStateIcon);
    return;
  }
  const int32_t W = DoGetNodeWidth(Node, HitInfo.HitColumn, MeasureCanvas());
  // A text wider than the room left fills the cell, whatever its alignment, so the rest of the
  // cell is label.
  if (Right - Pos < W) {
    HitInfo.HitPositions.Include(hiOnItemLabel);
    return;
  }
  switch (Alignment) {
    case taLeftJustify: HitInfo.HitPositions.Include(Offset < Pos + W ? hiOnItemLabel : hiOnItemRight); break;
    case taRightJustify: HitInfo.HitPositions.Include(Offset < Right - W ? hiOnItemLeft : hiOnItemLabel); break;
    case taCenter: {
      // Centres the text in what is left after indent and check box: with a cell of 200, Pos = 20
      // and W = 60, M is 80 and the label covers 80 to 139.
      const int32_t M = (Right + Pos - W) / 2;
      HitInfo.HitPositions.Include(Offset < M ? hiOnItemLeft : Offset < M + W ? hiOnItemLabel : hiOnItemRight);
      break;
    }
  }
}

// The mirror image of DetermineHitPositionLTR: Pos starts at the right edge and moves left past
// indent, margin and check box. Offset still counts from the left edge.
void TBaseVirtualTree::DetermineHitPositionRTL(THitInfo& HitInfo, int32_t Offset, int32_t Right, TAlignment Alignment) {
  PVirtualNode Node = HitInfo.HitNode;
  const bool Main = HitInfo.HitColumn == FHeader->MainColumn();
  int32_t Pos = Right;
  if (Main) {
    const uint32_t Steps = FOptions.PaintOptions.Contains(toFixedIndent)
                               ? 1
                               : GetNodeLevel(Node) + (FOptions.PaintOptions.Contains(toShowRoot) ? 1 : 0);
    const auto IndentW = static_cast<int32_t>(Steps * FIndent);
    if (Offset >= Pos - IndentW) {
      bool OnButton = false;
      if (FOptions.PaintOptions.Contains(toShowButtons) && Node->States.Contains(vsHasChildren)) {
        // With a cell of 200 and an indent of 54 the indent begins at 146; a step of 18 makes the
        // button area reach to 164, and a button 9 wide ends at 155.
        if (Offset <= Pos - IndentW + static_cast<int32_t>(FIndent)) {
          HitInfo.HitPositions.Include(hiOnItemButton);
          OnButton = true;
        }
        if (Offset <= Pos - IndentW + GetButtonSize().cx) {
          HitInfo.HitPositions.Include(hiOnItemButtonExact);
          OnButton = true;
        }
      }
      if (!OnButton) HitInfo.HitPositions.Include(hiOnItemIndent);
      return;
    }
    Pos -= IndentW;
  }
  Pos -= FMargin;
  if (Main && FOptions.MiscOptions.Contains(toCheckSupport) && Node->CheckType != ctNone)
    Pos -= GetRealCheckImagesWidth() + 2;
  // Past the indent and margin, this range can only be that of the check box. As in the
  // left-to-right case, a splitter found earlier is dropped in its favour.
  if (Main && Offset > Pos) {
    HitInfo.HitPositions = THitPositions{hiOnItem};
    if (Node->CheckType != ctNone) HitInfo.HitPositions.Include(hiOnItemCheckbox);
    return;
  }
  if (Offset > Pos) {
    HitInfo.HitPositions.Include(hiOnStateIcon);
    return;
  }
  const int32_t W = DoGetNodeWidth(Node, HitInfo.HitColumn, MeasureCanvas());
  // No room to spare: the whole area left of Pos is label.
  if (Pos < W) {
    HitInfo.HitPositions.Include(hiOnItemLabel);
    return;
  }
  // After mirroring, taLeftJustify stands for text at the right edge. A column aligned right with
  // Pos = 140 and W = 60 has its label from 80 on; centred, it covers 40 to 99.
  switch (Mirrored(Alignment)) {
    case taLeftJustify: HitInfo.HitPositions.Include(Offset < Pos - W ? hiOnItemLeft : hiOnItemLabel); break;
    case taCenter: {
      const int32_t M = (Pos - W) / 2;
      HitInfo.HitPositions.Include(Offset < M ? hiOnItemLeft : Offset < M + W ? hiOnItemLabel : hiOnItemRight);
      break;
    }
    case taRightJustify: HitInfo.HitPositions.Include(W < Offset ? hiOnItemRight : hiOnItemLabel); break;
  }
}

// ---- Selection --------------------------------------------------------------------------------

void TBaseVirtualTree::SetSelected(PVirtualNode Node, bool Value) {
  // Nothing happens while the selection is locked, for the root, or when the node already has the
  // wanted state, so no needless change is reported.
  if (FSelectionLocked || Node == nullptr || Node == RootNode() || Selected(Node) == Value) return;
  if (Value) {
    // The first selected node becomes the anchor of later Shift ranges. In a single-select tree
    // the old selection goes before the new node is added.
    if (FSelectionCount == 0)
      FRangeAnchor = Node;
    else if (!FOptions.SelectionOptions.Contains(toMultiSelect))
      ClearSelection();
    AddToSelection(Node);
    TVirtualTreeColumns& Columns = FHeader->Columns();
    const TColumnIndex Main = FHeader->MainColumn();
    // Selecting a node also makes sure there is a usable focused column. If the main column is
    // hidden or may not take the focus, the first visible column that may is used.
    if ((FFocusedColumn < 0 || !Columns.IsValidColumn(FFocusedColumn) ||
         !Columns.GetItem(FFocusedColumn)->Options().Contains(coVisible)) &&
        Main >= 0) {
      const TVTColumnOptions O = Columns.GetItem(Main)->Options();
      FFocusedColumn = O.Contains(coVisible) && O.Contains(coAllowFocus) ? Main : Columns.GetFirstVisibleColumn(true);
    }
    // Catches the case where clearing the old selection above left no anchor.
    if (FRangeAnchor == nullptr) FRangeAnchor = Node;
  } else {
    RemoveFromSelection(Node);
    if (FSelectionCount == 0) ResetRangeAnchor();
  }
  if (GetFullyVisible(Node) && !GetEffectivelyFiltered(Node)) InvalidateNode(Node);
}

// Deselects everything and reports one change with a null node. Does nothing if nothing is
// selected, so callers need not test for that.
void TBaseVirtualTree::ClearSelection() {
  if (FSelectionLocked || FSelectionCount == 0 || FDestroying) return;
  // Only the rows of selected nodes that show are repainted.
  if (!IsUpdating() && HandleAllocated() && VisibleCount() > 0) {
    int32_t Top = 0;
    const int32_t Bottom = RowsClientHeight();
    // Counts the selected nodes not yet met, so the walk ends as soon as the last of them has been
    // found.
    int32_t Left = FSelectionCount;
    for (PVirtualNode Run = GetTopNode(); Run != nullptr && Left > 0; Run = GetNextVisibleNoInit(Run, true)) {
      // Top counts from 0 although the first row may be partly scrolled out above. Rows can
      // therefore show a little beyond Bottom by this count, and one extra row height is allowed.
      if (Top >= Bottom + static_cast<int32_t>(Run->NodeHeight)) break;
      if (Run->States.Contains(vsSelected)) {
        InvalidateNode(Run);
        --Left;
      }
      Top += Run->NodeHeight;
    }
  }
  InternalClearSelection();
  Change(nullptr);
}

// Collects the unselected nodes in the temporary cache and adds them in a single call, so the
// selection is extended once and not node by node. Without toMultiSelect nothing is selected.
void TBaseVirtualTree::SelectAll(bool VisibleOnly) {
  if (!FOptions.SelectionOptions.Contains(toMultiSelect) || FSelectionLocked) return;
  // The cache is shared by the methods that build selections, so it is emptied before filling and
  // again after use.
  ClearTempCache();
  if (VisibleOnly) {
    for (PVirtualNode N = GetFirstVisible(nullptr, true); N != nullptr; N = GetNextVisible(N, true))
      if (!N->States.Contains(vsSelected)) InternalCacheNode(N);
  } else {
    for (PVirtualNode N = GetFirst(); N != nullptr; N = GetNext(N))
      if (!N->States.Contains(vsSelected)) InternalCacheNode(N);
  }
  AddToSelection(FTempNodeCache, static_cast<int32_t>(FTempNodeCount), false);
  ClearTempCache();
  Invalidate();
}

// Returns the selected nodes in the order GetFirstSelected and GetNextSelected deliver them. With
// TrimOverlapped, nodes below a listed node are left out: A, its child A1 and B give A and B.
TNodeArray TBaseVirtualTree::GetSortedSelection(bool TrimOverlapped) {
  TNodeArray Result;
  PVirtualNode Last = nullptr;
  for (PVirtualNode N = GetFirstSelected(); N != nullptr; N = GetNextSelected(N)) {
    // Comparing with the last node kept is enough as long as the walk goes down the tree in order,
    // because the descendants of a node then follow it before any other branch.
    if (TrimOverlapped && Last != nullptr && HasAsParent(N, Last)) continue;
    Result.push_back(N);
    Last = N;
  }
  return Result;
}

void TBaseVirtualTree::DeleteSelectedNodes() {
  if (IsReadOnly()) return;
  BeginUpdate();
  try {
    // Trimmed because deleting a parent takes its children along; a child still in the list would
    // then be a dangling pointer.
    const TNodeArray Nodes = GetSortedSelection(true);
    // Deletes from the end so that the parents compared here are still alive. The flag is true for
    // the last node deleted in a run of siblings: for x and y under P and z under Q the calls are
    // z true, y false, x true.
    for (size_t I = Nodes.size(); I-- > 1;) DeleteNode(Nodes[I], Nodes[I]->Parent != Nodes[I - 1]->Parent);
    if (!Nodes.empty()) DeleteNode(Nodes[0], true);
  } catch (...) {
    // BeginUpdate must be matched on the failing path too, or the tree would stay locked against
    // updates.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// Selects the visible nodes between two ends, given in either order. AddOnly keeps the present
// selection, as for Shift with Command; otherwise the range replaces it.
void TBaseVirtualTree::SelectNodes(PVirtualNode StartNode, PVirtualNode EndNode, bool AddOnly) {
  if (FSelectionLocked || EndNode == nullptr) return;
  ClearTempCache();
  if (StartNode == nullptr) {
    StartNode = GetFirstVisible();
  } else if (!GetFullyVisible(StartNode)) {
    PVirtualNode Previous = GetPreviousVisible(StartNode);
    StartNode = Previous != nullptr ? Previous : GetFirstVisible();
  }
  if (StartNode == nullptr) return;
  // Clearing and adding may move the anchor. It is put back at the end if it is still selected, so
  // further Shift clicks extend from the same node.
  PVirtualNode Anchor = FRangeAnchor;
  if (!AddOnly) InternalClearSelection();
  PVirtualNode First = StartNode, Last = EndNode;
  // The walk below goes downward only, so the ends are swapped when the range was drawn upward.
  if (CompareNodePositions(First, Last, true) > 0) std::swap(First, Last);
  for (PVirtualNode N = First; N != nullptr; N = GetNextVisible(N)) {
    InternalCacheNode(N);
    if (N == Last) break;
  }
  AddToSelection(FTempNodeCache, static_cast<int32_t>(FTempNodeCount), false);
  ClearTempCache();
  if (Anchor != nullptr && Selected(Anchor)) FRangeAnchor = Anchor;
}

// Flips the visible nodes passed by a Shift jump such as Page Down. With the anchor on row 3 and
// the focus going from 5 to 7, row 5 keeps its state and rows 6 and 7 flip, so 3 to 7 are
// selected.
void TBaseVirtualTree::ToggleSelection(PVirtualNode StartNode, PVirtualNode EndNode) {
  if (FSelectionLocked || EndNode == nullptr) return;
  if (StartNode == nullptr)
    StartNode = RootNode()->FirstChild;
  else if (!GetFullyVisible(StartNode))
    StartNode = GetPreviousVisible(StartNode);
  if (StartNode == nullptr) return;
  const int32_t Order = CompareNodePositions(StartNode, EndNode, true);
  // Both ends on the same node: the focus did not move, so there is nothing to flip.
  if (Order == 0) return;
  if (Order > 0) std::swap(StartNode, EndNode);
  ClearTempCache();
  // Deselecting acts at once, while newly selected nodes wait in the cache and are added together
  // at the end.
  auto Flip = [this](PVirtualNode N) {
    if (N->States.Contains(vsSelected))
      InternalRemoveFromSelection(N);
    else
      InternalCacheNode(N);
  };
  // The ends flip only on the far side of the anchor: the anchor's own state stays.
  if (FRangeAnchor == nullptr || CompareNodePositions(StartNode, FRangeAnchor, true) < 0) Flip(StartNode);
  for (PVirtualNode N = GetNextVisible(StartNode); N != nullptr && N != EndNode; N = GetNextVisible(N)) Flip(N);
  if (FRangeAnchor == nullptr || CompareNodePositions(EndNode, FRangeAnchor, true) > 0) Flip(EndNode);
  // Closes the gaps left by the removals before new entries are added.
  if (!IsUpdating()) PackSelection();
  // The anchor belongs to the range whichever way it was drawn, so it is selected again if the
  // flipping took it out.
  if (FRangeAnchor != nullptr && !Selected(FRangeAnchor)) InternalCacheNode(FRangeAnchor);
  AddToSelection(FTempNodeCache, static_cast<int32_t>(FTempNodeCount), false);
  ClearTempCache();
}

// Deselects the visible nodes from one end to the other, both included, in either order. The
// removals leave gaps, closed in one go at the end.
void TBaseVirtualTree::UnselectNodes(PVirtualNode StartNode, PVirtualNode EndNode) {
  if (FSelectionLocked || EndNode == nullptr) return;
  if (StartNode == nullptr) {
    StartNode = RootNode()->FirstChild;
  } else if (!GetFullyVisible(StartNode)) {
    PVirtualNode Previous = GetPreviousVisible(StartNode);
    StartNode = Previous != nullptr ? Previous : RootNode()->FirstChild;
  }
  if (StartNode == nullptr) return;
  if (CompareNodePositions(StartNode, EndNode, true) > 0) std::swap(StartNode, EndNode);
  for (PVirtualNode N = StartNode; N != nullptr; N = GetNextVisible(N)) {
    InternalRemoveFromSelection(N);
    if (N == EndNode) break;
  }
  if (!IsUpdating()) PackSelection();
}

// Applies a click with Shift or Command in a multi-select tree. HandleMouseDown has already moved
// the focus to NewNode and has left the old selection in place for this method to extend, toggle
// or replace.
void TBaseVirtualTree::HandleClickSelection(PVirtualNode /*LastFocused*/, PVirtualNode NewNode, TShiftState Shift,
                                            bool DragPending) {
  const bool Meta = Shift.Contains(ssMeta), WithShift = Shift.Contains(ssShift);
  if (Meta && WithShift) {
    // Shift with Command adds the range from the anchor and keeps what was selected before.
    SelectNodes(FRangeAnchor, NewNode, true);
    Invalidate();
  } else if (Meta) {
    // The clicked node becomes the new anchor, except under the sibling constraint, where the
    // anchor stays where it was.
    if (!FOptions.SelectionOptions.Contains(toSiblingSelectConstraint)) FRangeAnchor = NewNode;
    // A press that may start a drag toggles on release, so a drag can carry the node.
    if (DragPending)
      DoStateChange({tsToggleFocusedSelection});
    else if (Selected(NewNode))
      RemoveFromSelection(NewNode);
    else
      AddToSelection(NewNode);
    Invalidate();
  } else if (WithShift) {
    // Without an anchor the range starts at the first top-level node; in an empty tree there is
    // nothing to do.
    if (FRangeAnchor == nullptr) FRangeAnchor = RootNode()->FirstChild;
    if (FRangeAnchor == nullptr) return;
    SelectNodes(FRangeAnchor, NewNode, false);
    Invalidate();
  } else if (Selected(NewNode)) {
    FRangeAnchor = NewNode;
  } else {
    AddToSelection(NewNode);
    InvalidateNode(NewNode);
    FRangeAnchor = NewNode;
  }
}

// Moves the free corner of the rubber band to the pointer and tells whether the band changed. The
// corner where the press began stays in Left and Top.
bool TBaseVirtualTree::CalculateSelectionRect(int32_t X, int32_t Y) {
  const int32_t HeaderH = FHeader->FOptions.Contains(hoVisible) ? FHeader->FHeight : 0;
  Y -= HeaderH;
  const TRect Before = FNewSelRect;
  // Before drawing starts FLastSelRect stays empty, as set at the press, so the first pass treats
  // the whole band as new.
  if (FStates.Contains(tsDrawSelecting)) FLastSelRect = FNewSelRect;
  // Stored in content coordinates, so the band stays with the rows when the tree scrolls. Both
  // ends are limited to the content or the client area, whichever is larger.
  FNewSelRect.Right = std::clamp(X + EffectiveOffsetX(), 0, std::max(ClientWidth(), FRangeX));
  FNewSelRect.Bottom = std::clamp(Y - FOffsetY, 0, std::max(RowsClientHeight(), FRangeY));
  return FNewSelRect != Before;
}

bool TBaseVirtualTree::HandleDrawSelection(int32_t /*X*/, int32_t /*Y*/) {
  if (RootNode()->TotalCount <= 1 || !FStates.Contains(tsDrawSelecting)) return false;
  // Both bands are put in order first, since the pointer may be above or to the left of the point
  // of the press.
  const TRect OldRect = Normalised(FLastSelRect), NewRect = Normalised(FNewSelRect);
  ClearTempCache();
  const TColumnIndex Main = FHeader->MainColumn();
  TAlignment Alignment = FAlignment;
  TBiDiMode BiDi = bdLeftToRight;
  // Without columns the text may use the full client width; with columns, the bounds of the main
  // column, whose text alone decides what the band catches.
  int32_t NodeLeft = 0, NodeRight = ClientWidth();
  if (FHeader->UseColumns() && FHeader->Columns().IsValidColumn(Main)) {
    const TVirtualTreeColumn* C = FHeader->Columns().GetItem(Main);
    Alignment = C->Alignment();
    BiDi = C->BiDiMode();
    C->GetAbsoluteBounds(NodeLeft, NodeRight);
  }
  const bool Changed = BiDi == bdLeftToRight ? CollectSelectedNodesLTR(Main, NodeLeft, NodeRight, Alignment, OldRect, NewRect)
                                             : CollectSelectedNodesRTL(Main, NodeLeft, NodeRight, Alignment, OldRect, NewRect);
  if (Changed) {
    // CollectRows has removed nodes directly and cached the new ones. The gaps are closed first,
    // then the cached nodes are added, and one change is reported for the whole step.
    if (!IsUpdating()) PackSelection();
    if (FTempNodeCount > 0) InternalAddToSelection(FTempNodeCache, static_cast<int32_t>(FTempNodeCount), false);
    ClearTempCache();
    Change(nullptr);
  }
  return Changed;
}

// Walks the rows touched by the old or the new band and changes only those that entered or left it
// since the last step. Inside answers whether a row lies in a given band. Returns true if any row
// changed.
bool TBaseVirtualTree::CollectRows(
    const TRect& OldRect, const TRect& NewRect,
    const std::function<bool(PVirtualNode, int32_t, int32_t, int32_t, const TRect&)>& Inside) {
  // The modifiers come from the moment of the press, so pressing or releasing Command during the
  // drag does not change the meaning of the band.
  const bool Toggle = FDrawSelShiftState.Contains(ssMeta);
  const int32_t MaxY = std::max(OldRect.Bottom, NewRect.Bottom);
  int32_t Top = 0;
  // Begins at the higher of the two upper edges, because a shrinking band must also reach the rows
  // it has just left.
  PVirtualNode Run = InternalGetNodeAt(0, std::min(OldRect.Top, NewRect.Top), false, Top);
  if (Run == nullptr) return false;
  int32_t Level = static_cast<int32_t>(GetNodeLevel(Run)) + (FOptions.PaintOptions.Contains(toShowRoot) ? 1 : 0);
  bool Result = false;
  while (Run != nullptr) {
    EnsureInitialized(Run);
    const int32_t NextTop = Top + static_cast<int32_t>(Run->NodeHeight);
    const bool InOld = Inside(Run, Level, Top, NextTop, OldRect);
    const bool InNew = Inside(Run, Level, Top, NextTop, NewRect);
    if (InOld != InNew) {
      Result = true;
      // With Command a row flips on entering and flips back on leaving. Without it, rows entering
      // are selected and rows leaving are deselected, even if they were selected before the band
      // came.
      if (Toggle ? Selected(Run) : !InNew)
        InternalRemoveFromSelection(Run);
      else
        InternalCacheNode(Run);
    }
    Top = NextTop;
    if (Top > MaxY) break;
    PVirtualNode Next = GetNextVisible(Run, true);
    if (Next == nullptr) break;
    // The level is carried along from row to row instead of being counted from the root each time,
    // which matters while the mouse is moving over many rows.
    Level += CountLevelDifference(Run, Next);
    Run = Next;
  }
  return Result;
}

// Supplies CollectRows with the test for left-to-right text: by default a row is caught when the
// band touches the main column's text, not just its row.
bool TBaseVirtualTree::CollectSelectedNodesLTR(TColumnIndex MainColumn, int32_t NodeLeft, int32_t NodeRight,
                                               TAlignment Alignment, const TRect& OldRect, const TRect& NewRect) {
  const int32_t CheckOffset = FOptions.MiscOptions.Contains(toCheckSupport) ? GetRealCheckImagesWidth() + 2 : 0;
  const bool UseColumns = FHeader->UseColumns();
  const bool AutoSpan = FOptions.AutoOptions.Contains(toAutoSpanColumns) && UseColumns;
  // With either option the row counts as a whole; the band must still reach past the row's indent
  // and, with columns, start left of their total width.
  const bool RowTest = FOptions.SelectionOptions.Contains(toSimpleDrawSelection) ||
                       FOptions.SelectionOptions.Contains(toFullRowSelect);
  const int32_t ColumnsWidth = UseColumns ? FHeader->Columns().TotalWidth() : 0;
  PVirtualNode SpanNode = nullptr;  // the row whose text span is in TextLeft .. TextRight
  int32_t TextLeft = 0, TextRight = 0;
  return CollectRows(OldRect, NewRect, [&](PVirtualNode Run, int32_t Level, int32_t Top, int32_t NextTop, const TRect& R) {
    // The left edge of the row's content: margin, column start and one indent per level. At level
    // 2 with a margin of 4 and an indent of 18 in a column starting at 0 it is 40.
    const int32_t Lead = FMargin + NodeLeft + Level * static_cast<int32_t>(FIndent);
    if (RowTest) return RowMeets(R, Top, NextTop) && Lead < R.Right && (!UseColumns || R.Left < ColumnsWidth);
    // CollectRows asks twice per row, for the old and the new band. The span is worked out on the
    // first question and reused for the second, which saves measuring the text again.
    if (SpanNode != Run) {
      SpanNode = Run;
      int32_t RightBound = NodeRight;
      if (AutoSpan) {
        TVirtualTreeColumns& Columns = FHeader->Columns();
        // Text may run on over following empty cells, but a right-to-left column ends the span.
        for (TColumnIndex Next = Columns.GetNextVisibleColumn(MainColumn);
             Columns.IsValidColumn(Next) && ColumnIsEmpty(Run, Next) && Columns.GetItem(Next)->BiDiMode() == bdLeftToRight;
             Next = Columns.GetNextVisibleColumn(Next))
          RightBound += Columns.GetItem(Next)->Width();
      }
      TextLeft = Lead + (Run->CheckType != ctNone ? CheckOffset : 0);
      // Unmeasured text counts as reaching the right bound. That cannot change the answer for
      // left-aligned text while both bands start at or before TextLeft, since only their right
      // edge can then miss it.
      TextRight = RightBound;
      // The text's own width matters only where it decides the span.
      if (Alignment != taLeftJustify || TextLeft < OldRect.Left || TextLeft < NewRect.Left) {
        const int32_t W = DoGetNodeWidth(Run, MainColumn, MeasureCanvas());
        // A text too wide for the space keeps the full span up to the bound, whatever its
        // alignment.
        if (TextLeft + W <= RightBound) {
          if (Alignment == taLeftJustify) {
            TextRight = TextLeft + W;
          } else if (Alignment == taCenter) {
            // With TextLeft = 40, RightBound = 240 and W = 100 the centred text runs from 90 to
            // 190; aligned right it would run from 140 to 240.
            TextLeft = (RightBound + TextLeft - W) / 2;
            TextRight = TextLeft + W;
          } else {
            TextLeft = RightBound - W;
          }
        }
      }
    }
    // Touching edges count, so a band that is still a thin line can already catch a text.
    return TextRight >= R.Left && R.Right >= TextLeft && RowMeets(R, Top, NextTop);
  });
}

bool TBaseVirtualTree::CollectSelectedNodesRTL(TColumnIndex MainColumn, int32_t NodeLeft, int32_t NodeRight,
                                               TAlignment Alignment, const TRect& OldRect, const TRect& NewRect) {
  // The mirror image: positions count leftwards from the cell's right edge.
  const int32_t CheckOffset = FOptions.MiscOptions.Contains(toCheckSupport) ? GetRealCheckImagesWidth() + 2 : 0;
  const bool AutoSpan = FOptions.AutoOptions.Contains(toAutoSpanColumns) && FHeader->UseColumns();
  const bool Simple = FOptions.SelectionOptions.Contains(toSimpleDrawSelection);
  // As in DetermineHitPositionRTL, taLeftJustify now means text starting at the right edge of the
  // cell.
  Alignment = Mirrored(Alignment);
  PVirtualNode SpanNode = nullptr;
  int32_t TextLeft = 0, TextRight = 0;
  return CollectRows(OldRect, NewRect, [&](PVirtualNode Run, int32_t Level, int32_t Top, int32_t NextTop, const TRect& R) {
    if (Simple) return RowMeets(R, Top, NextTop);
    if (SpanNode != Run) {
      SpanNode = Run;
      int32_t LeftBound = NodeLeft;
      // Right-to-left text overflows to the left, so here the preceding empty cells widen the
      // span, up to the first left-to-right one.
      if (AutoSpan) {
        TVirtualTreeColumns& Columns = FHeader->Columns();
        for (TColumnIndex Previous = Columns.GetPreviousVisibleColumn(MainColumn);
             Columns.IsValidColumn(Previous) && ColumnIsEmpty(Run, Previous) &&
             Columns.GetItem(Previous)->BiDiMode() != bdLeftToRight;
             Previous = Columns.GetPreviousVisibleColumn(Previous))
          LeftBound -= Columns.GetItem(Previous)->Width();
      }
      // With NodeRight = 300, a margin of 4, level 2, an indent of 18 and no check box, the text
      // starts at 260 and extends leftwards.
      TextRight = NodeRight - FMargin - Level * static_cast<int32_t>(FIndent) - (Run->CheckType != ctNone ? CheckOffset : 0);
      TextLeft = LeftBound;
      const int32_t W = DoGetNodeWidth(Run, MainColumn, MeasureCanvas());
      // Only a text that fits is narrowed to its own width; otherwise it takes the whole space
      // from LeftBound to TextRight.
      if (TextRight - W >= LeftBound) {
        if (Alignment == taLeftJustify) {
          TextLeft = TextRight - W;
        } else if (Alignment == taCenter) {
          TextLeft = (LeftBound + TextRight - W) / 2;
          TextRight = TextLeft + W;
        } else {
          TextRight = LeftBound + W;
        }
      }
    }
    return TextRight >= R.Left && R.Right >= TextLeft && RowMeets(R, Top, NextTop);
  });
}

// ---- Focus ------------------------------------------------------------------------------------

bool TBaseVirtualTree::DoFocusChanging(PVirtualNode OldNode, PVirtualNode NewNode, TColumnIndex OldColumn,
                                       TColumnIndex NewColumn) {
  // A column that may not take the focus is refused by default, but the handler has the last word
  // in both directions. One mouse press can ask several times, so a call does not mean that the
  // focus really moves.
  bool Allowed = OldColumn == NewColumn || FHeader->AllowFocus(NewColumn);
  if (OnFocusChanging) OnFocusChanging(this, OldNode, NewNode, OldColumn, NewColumn, Allowed);
  return Allowed;
}

// Moves the focus to Node with its side effects: folding, expanding and scrolling. It does not
// report the change; callers compare the old and new focus and call DoFocusChange. Ask is false
// where permission was already obtained, as in HandleMouseDown.
void TBaseVirtualTree::DoFocusNode(PVirtualNode Node, bool Ask) {
  // The hidden root stands for "no node" and is never focused.
  if (Node == RootNode()) Node = nullptr;
  if (Node != FFocusedNode && (!Ask || DoFocusChanging(FFocusedNode, Node, FFocusedColumn, FFocusedColumn))) {
    if (FFocusedNode != nullptr) {
      // Moving the focus to a sibling folds the old node up with toAutoExpand.
      if (FOptions.AutoOptions.Contains(toAutoExpand) && Node != nullptr && Node->Parent == FFocusedNode->Parent &&
          FFocusedNode->States.Contains(vsExpanded))
        ToggleNode(FFocusedNode);
      else
        InvalidateNode(FFocusedNode);
    }
    FFocusedNode = Node;
  }
  // Also runs when the focus was refused or did not change, so focusing the current node again
  // still scrolls it into view.
  if (FFocusedNode != nullptr) {
    // A focused node in a tree with columns needs a valid column; the main column is the fallback.
    if (FHeader->UseColumns() && !FHeader->Columns().IsValidColumn(FFocusedColumn)) FFocusedColumn = FHeader->MainColumn();
    if (FOptions.AutoOptions.Contains(toAutoExpand) && !FFocusedNode->States.Contains(vsExpanded) &&
        FFocusedNode->States.Contains(vsHasChildren))
      ToggleNode(FFocusedNode);
    InvalidateNode(FFocusedNode);
    if (!IsUpdating()) {
      // No centring while a mouse button is down: the row would jump away from under the pointer
      // in the middle of a click or drag.
      const bool ButtonDown = FStates.Contains(tsLeftButtonDown) || FStates.Contains(tsMiddleButtonDown) ||
                              FStates.Contains(tsRightButtonDown);
      ScrollIntoView(FFocusedNode, FOptions.SelectionOptions.Contains(toCenterScrollIntoView) && !ButtonDown,
                     !FOptions.SelectionOptions.Contains(toFullRowSelect));
    }
  }
  if (FSelectionCount == 0) ResetRangeAnchor();
}

void TBaseVirtualTree::SetFocusedNode(PVirtualNode Node) {
  PVirtualNode Old = FFocusedNode;
  DoFocusNode(Node, true);
  // Compares with the old focus because a handler may have refused the move, in which case nothing
  // is reported.
  if (Old != FFocusedNode) DoFocusChange(FFocusedNode, FFocusedColumn);
}

void TBaseVirtualTree::SetFocusedColumn(TColumnIndex Value) {
  if (Value == FFocusedColumn) return;
  // Asked before anything changes, with the same node on both sides, so a refusal leaves the tree
  // untouched.
  if (!DoFocusChanging(FFocusedNode, FFocusedNode, FFocusedColumn, Value)) return;
  InvalidateColumn(FFocusedColumn);
  InvalidateColumn(Value);
  FFocusedColumn = Value;
  // Scrolling may be needed sideways alone, for a column outside the view.
  if (FFocusedNode != nullptr &&
      ScrollIntoView(FFocusedNode, FOptions.SelectionOptions.Contains(toCenterScrollIntoView), true))
    InvalidateNode(FFocusedNode);
  if (FCurrentHotNode != nullptr) InvalidateNode(FCurrentHotNode);
  DoFocusChange(FFocusedNode, FFocusedColumn);
}

void TBaseVirtualTree::SetFocusedNodeAndColumn(PVirtualNode Node, TColumnIndex Column) {
  const PVirtualNode OldNode = FFocusedNode;
  const TColumnIndex OldColumn = FFocusedColumn;
  // The column goes in first, so that node and column are reported in a single DoFocusChange. A
  // column that may not take the focus leaves the present one in place.
  FFocusedColumn = FHeader->AllowFocus(Column) ? Column : FFocusedColumn;
  DoFocusNode(Node, true);
  // If the node was refused, the column goes back too, so the two do not end up half changed. The
  // root is compared as null, as DoFocusNode stores it.
  if (FFocusedNode != (Node == RootNode() ? nullptr : Node)) FFocusedColumn = OldColumn;
  if (FFocusedNode != OldNode || FFocusedColumn != OldColumn) DoFocusChange(FFocusedNode, FFocusedColumn);
}

void TBaseVirtualTree::EnsureNodeFocused() {
  // A tree without visible nodes passes null here, which leaves the focus empty.
  if (FFocusedNode == nullptr) SetFocusedNode(GetFirstVisible());
}

void TBaseVirtualTree::EnsureNodeSelected() {
  // Acts only for trees that must always have a selected node and have none now.
  if (!FOptions.SelectionOptions.Contains(toAlwaysSelectNode) || FSelectionCount > 0 || FSelectionLocked) return;
  // A node noted as the next one to select is preferred. The fallback to the first visible node
  // waits until the tree has the focus, so an untouched tree does not select by itself.
  if (FNextNodeToSelect != nullptr)
    SetSelected(FNextNodeToSelect, true);
  else if (Focused())
    SetSelected(GetFirstVisible(), true);
}

void TBaseVirtualTree::DoEnter() {
  TCustomControl::DoEnter();
  // Selected nodes may look different with and without the focus, so the tree is repainted unless
  // nothing is selected and the ghosted style is in use.
  if (FSelectionCount > 0 || !FOptions.PaintOptions.Contains(toGhostedIfUnfocused)) Invalidate();
  EnsureNodeSelected();
}

void TBaseVirtualTree::DoExit() {
  TCustomControl::DoExit();
  // Losing the focus ends whatever was under way: the header is told, the hint goes, and the
  // timers and the search stop, so nothing fires in a tree the user has left.
  HeaderHandles(hmKillFocus, TPoint{}, TShiftState{});
  CancelHint();
  StopTimer(ExpandTimer);
  StopTimer(ScrollTimer);
  StopIncrementalSearch();
  if (FSelectionCount == 0 && FOptions.PaintOptions.Contains(toGhostedIfUnfocused))
    InvalidateNode(FFocusedNode);
  else
    Invalidate();
}

// ---- Keyboard ---------------------------------------------------------------------------------

bool TBaseVirtualTree::DoKeyAction(uint16_t& CharCode, TShiftState& Shift) {
  bool DoDefault = true;
  // Code and Shift are passed by reference: a handler may turn the key into another one, or return
  // false in DoDefault to keep the tree from acting on it.
  if (OnKeyAction) OnKeyAction(this, CharCode, Shift, DoDefault);
  return DoDefault;
}

// Handles a pressed key in two groups: navigation keys move the focus and adjust the selection in
// one common block, and the others act on check boxes, expansion, menus or the search. Key is set
// to 0 when it has been used up; typed text keeps its Key so that the character still arrives in
// UTF8KeyPress.
void TBaseVirtualTree::KeyDown(uint16_t& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  if (Key == 0) return;
  // Another key while Space holds a check box down lets the box go without toggling it.
  if (FStates.Contains(tsKeyCheckPending) && Key != VK_SPACE) {
    DoStateChange({}, {tsKeyCheckPending});
    ReleaseCheckBox();
  }
  // The header is offered Escape first, before the tree uses it to drop a rubber band.
  if (Key == VK_ESCAPE && HeaderHandles(hmKeyEscape, TPoint{}, Shift)) {
    Key = 0;
    return;
  }
  // Without WantTabs the Tab key moves the focus on to the next control, as in a dialog.
  if (Key == VK_TAB && !WantTabs) return;
  // The handler works on copies, so remapping the key changes what the tree does but not the Key
  // the caller sees.
  uint16_t Code = Key;
  TShiftState S = Shift;
  if (!DoKeyAction(Code, S)) return;
  const TShiftState Mods = Modifiers(S);
  const bool Cmd = Mods.Contains(ssMeta);
  const bool NoMods = Mods.Empty();
  // On this platform Control arrives with ssMeta as well: Shift+Control is Shift with Control.
  const bool ShiftCtrl = Mods.Contains(ssShift) && Mods.Contains(ssCtrl) && !Mods.Contains(ssAlt);
  const bool ShiftAlt = Mods == TShiftState{ssShift, ssAlt};
  const bool CmdOnly = Cmd && !Mods.Contains(ssShift) && !Mods.Contains(ssAlt);
  TVirtualTreeColumns& Columns = FHeader->Columns();
  const bool UseColumns = FHeader->UseColumns();
  const TVTSelectionOptions& Sel = FOptions.SelectionOptions;
  const bool Grid = FOptions.MiscOptions.Contains(toGridExtensions);
  const int32_t ClientH = RowsClientHeight();

  const bool IsNavigation = Code == VK_BACK || Code == VK_TAB || Code == VK_PRIOR || Code == VK_NEXT ||
                            Code == VK_END || Code == VK_HOME || Code == VK_LEFT || Code == VK_UP ||
                            Code == VK_RIGHT || Code == VK_DOWN;
  // In an empty tree these keys are not consumed; they leave below with Key unchanged.
  if (IsNavigation && RootNode()->ChildCount > 0) {
    const bool ShiftSelect = Mods.Contains(ssShift) && Sel.Contains(toMultiSelect);
    // The jump keys can pass many rows at once, so their range is flipped afterwards by
    // ToggleSelection. Up and Down move one row and adjust the selection themselves.
    bool RangeToggle = ShiftSelect && (Code == VK_PRIOR || Code == VK_NEXT || Code == VK_END || Code == VK_HOME);
    const bool Repaint = RangeToggle || FSelectionCount > 1;
    // Decides whether the old selection goes after the move: for a plain key, for unshifted keys
    // in grid mode, in a single-select tree, and for Backspace and Tab.
    const bool ClearFirst = NoMods || (Grid && !Mods.Contains(ssShift)) || !Sel.Contains(toMultiSelect) ||
                            Code == VK_BACK || Code == VK_TAB;
    PVirtualNode LastFocused = FFocusedNode;
    // With a modifier held and no focus yet, the first visible node stands in as the start of the
    // range.
    if (LastFocused == nullptr && !NoMods) LastFocused = GetFirstVisible();
    if (FRangeAnchor == nullptr) FRangeAnchor = FSelectionCount > 0 ? GetFirstSelected() : GetFirst();

    // The cases below mostly just move the focus. The selection follows after the switch, from the
    // difference between LastFocused and the new FFocusedNode.
    switch (Code) {
      case VK_BACK:
        // Backspace brings no character of its own: it is handed to the search here.
        if (FStates.Contains(tsIncrementalSearching)) {
          DoStateChange({tsIncrementalSearchPending});
          HandleIncrementalSearch(VK_BACK);
          DoStateChange({}, {tsIncrementalSearchPending});
        } else if (FFocusedNode != nullptr && FFocusedNode->Parent != RootNode())
          SetFocusedNode(FFocusedNode->Parent);
        break;
      case VK_TAB: {
        if (!Sel.Contains(toExtendedFocus) || !UseColumns) break;
        const bool Back = Mods.Contains(ssShift);
        if (!Mods.Empty() && Mods != TShiftState{ssShift}) break;
        PVirtualNode Node = FFocusedNode != nullptr ? FFocusedNode : GetFirstVisible();
        TColumnIndex Column = FFocusedColumn;
        // Looks for the next cell that may be focused, going on to the neighbouring row at the end
        // of a row. It stops at the first cell the application allows, or at the end of the tree.
        while (Node != nullptr) {
          Column = Back ? Columns.GetPreviousVisibleColumn(Column, true) : Columns.GetNextVisibleColumn(Column, true);
          if (!Columns.IsValidColumn(Column)) {
            Node = Back ? GetPreviousVisible(Node) : GetNextVisible(Node);
            if (Node == nullptr) break;
            Column = Back ? Columns.GetLastVisibleColumn(true) : Columns.GetFirstVisibleColumn(true);
            if (!Columns.IsValidColumn(Column)) break;
          }
          if (DoFocusChanging(FFocusedNode, Node, FFocusedColumn, Column)) {
            SetFocusedNodeAndColumn(Node, Column);
            break;
          }
        }
        break;
      }
      case VK_PRIOR:
      case VK_NEXT: {
        const bool Up = Code == VK_PRIOR;
        if (ShiftCtrl) {
          // Shift with Control pages sideways by one client width; the focus does not move.
          SetOffsetX(FOffsetX + (Up ? ClientWidth() : -ClientWidth()));
        } else if (ShiftAlt) {
          if (!UseColumns) break;
          if (!Columns.IsValidColumn(FFocusedColumn)) {
            SetFocusedColumn(Columns.GetFirstVisibleColumn());
          } else {
            TColumnIndex Column = FFocusedColumn;
            // Pages by whole columns. With a client width of 300, a fixed width of 50 and columns
            // 100 wide, the sum goes 50, 150, 250 and the next column would pass 300, so the focus
            // moves two columns on.
            int32_t Sum = Columns.GetVisibleFixedWidth();
            for (;;) {
              const TColumnIndex Step = Up ? Columns.GetPreviousVisibleColumn(Column) : Columns.GetNextVisibleColumn(Column);
              if (!Columns.IsValidColumn(Step) || Sum + Columns.GetItem(Column)->Width() >= ClientWidth() ||
                  Columns.GetItem(Step)->Options().Contains(coFixed))
                break;
              Sum += Columns.GetItem(Column)->Width();
              Column = Step;
            }
            SetFocusedColumn(Column);
          }
        } else if (Cmd) {
          SetOffsetY(FOffsetY + (Up ? ClientH : -ClientH));
        } else if (Up) {
          PVirtualNode Node = FFocusedNode;
          if (Node == nullptr) {
            Node = GetFirstVisible();
          } else {
            // Moves the focus by nearly one page, going by real row heights. In a row area of 100
            // with rows of 20 it moves 4 rows, so the old row can stay in view at the other edge.
            int32_t Sum = 0;
            for (PVirtualNode P = GetPreviousVisible(Node); P != nullptr && Sum + static_cast<int32_t>(Node->NodeHeight) < ClientH;
                 P = GetPreviousVisible(Node)) {
              Node = P;
              Sum += static_cast<int32_t>(Node->NodeHeight);
            }
          }
          SetFocusedNode(Node);
        } else {
          PVirtualNode Node = FFocusedNode;
          if (Node == nullptr) {
            Node = GetLastVisible();
          } else {
            int32_t Sum = 0;
            for (PVirtualNode N = GetNextVisible(Node); N != nullptr && Sum + static_cast<int32_t>(Node->NodeHeight) < ClientH;
                 N = GetNextVisible(Node)) {
              Sum += static_cast<int32_t>(Node->NodeHeight);
              Node = N;
            }
          }
          SetFocusedNode(Node);
        }
        break;
      }
      case VK_HOME:
      case VK_END: {
        const bool Home = Code == VK_HOME;
        PVirtualNode Node = Home ? GetFirstVisible() : GetLastVisible();
        TColumnIndex Column = NoColumn;
        if (UseColumns) {
          Column = Home ? Columns.GetFirstVisibleColumn() : Columns.GetLastVisibleColumn();
          // Passes over columns the application refuses, inwards from the outer edge. If none is
          // allowed, the key moves nothing.
          while (Columns.IsValidColumn(Column) && !DoFocusChanging(FFocusedNode, Node, FFocusedColumn, Column))
            Column = Home ? Columns.GetNextVisibleColumn(Column) : Columns.GetPreviousVisibleColumn(Column);
          if (!Columns.IsValidColumn(Column)) break;
        }
        // With Command alone, outside grid mode, the view jumps to the end of the tree but the
        // focus stays where it is.
        if (CmdOnly && !Grid) {
          ScrollIntoView(Node, Sel.Contains(toCenterScrollIntoView));
          SetOffsetX(Home ? 0 : -2147483647);
        } else if (!Grid) {
          SetFocusedNode(Node);
        } else {
          // In grid mode Home and End move within the row; with Command they change the row as
          // well.
          if (Cmd) SetFocusedNode(Node);
          if (!Sel.Contains(toFullRowSelect)) SetFocusedColumn(Column);
        }
        break;
      }
      case VK_LEFT:
      case VK_RIGHT: {
        const bool Left = Code == VK_LEFT;
        if (Cmd) {
          const int32_t Step = Columns.GetScrollWidth();
          SetOffsetX(FOffsetX + (Left ? Step : -Step));
        } else if (Sel.Contains(toExtendedFocus) && Grid) {
          const TColumnIndex Column = Left ? Columns.GetPreviousVisibleColumn(FFocusedColumn, true)
                                           : Columns.GetNextVisibleColumn(FFocusedColumn, true);
          if (Columns.IsValidColumn(Column) && DoFocusChanging(FFocusedNode, FFocusedNode, FFocusedColumn, Column))
            SetFocusedColumn(Column);
        } else if (FFocusedNode == nullptr) {
          SetFocusedNode(GetFirstVisible());
        } else if (Left) {
          // The first Left closes an open node; the next one, now that it is closed, goes to the
          // parent.
          if (NoMods && FFocusedNode->States.Contains(vsExpanded) && FFocusedNode->States.Contains(vsHasChildren)) {
            ToggleNode(FFocusedNode);
          } else if (FFocusedNode->Parent != RootNode()) {
            PVirtualNode Parent = FFocusedNode->Parent;
            // Going from a later child to its parent passes over rows, so the range is flipped
            // afterwards. From the first child it is a single step up, and the child leaves the
            // range if the parent still lies below the anchor.
            if (ShiftSelect) {
              if (FFocusedNode != GetFirstVisibleChild(Parent))
                RangeToggle = true;
              else if (FRangeAnchor != nullptr && CompareNodePositions(Parent, FRangeAnchor, true) > 0)
                RemoveFromSelection(FFocusedNode);
            }
            SetFocusedNode(Parent);
          }
        } else {
          if (NoMods && !FFocusedNode->States.Contains(vsExpanded) && FFocusedNode->States.Contains(vsHasChildren)) {
            ToggleNode(FFocusedNode);
          } else if (PVirtualNode Child = GetFirstVisibleChild(FFocusedNode); Child != nullptr) {
            // The reverse step: going down to the first child above the anchor moves towards it,
            // so the parent drops out of the range.
            if (ShiftSelect && FRangeAnchor != nullptr && CompareNodePositions(Child, FRangeAnchor, true) < 0)
              RemoveFromSelection(FFocusedNode);
            SetFocusedNode(Child);
          }
        }
        break;
      }
      case VK_UP:
      case VK_DOWN: {
        const bool Up = Code == VK_UP;
        if (Cmd) {
          // Command with Up or Down scrolls by one default row height and leaves the focus alone.
          const auto Step = static_cast<int32_t>(DefaultNodeHeight());
          SetOffsetY(FOffsetY + (Up ? Step : -Step));
          break;
        }
        // Without a focus, Up starts at the last visible node and Down at the first.
        PVirtualNode Node = FFocusedNode != nullptr ? (Up ? GetPreviousVisible(FFocusedNode) : GetNextVisible(FFocusedNode))
                                                   : (Up ? GetLastVisible() : GetFirstVisible());
        if (Node == nullptr) {
          InvalidateNode(FFocusedNode);
          break;
        }
        // Walking back towards the anchor takes the node being left out of the range.
        if (ShiftSelect && LastFocused != nullptr && FRangeAnchor != nullptr && FFocusedNode != nullptr &&
            CompareNodePositions(LastFocused, FRangeAnchor, true) * (Up ? 1 : -1) > 0)
          RemoveFromSelection(FFocusedNode);
        if (FFocusedColumn < 0) FFocusedColumn = FHeader->MainColumn();
        SetFocusedNode(Node);
        break;
      }
      default: break;
    }

    bool MustSelect = false;
    // If the focus stayed put and one node is selected, the selection is left alone, so pressing a
    // key at the end of the tree reports no change.
    if (ClearFirst && !(FFocusedNode == LastFocused && FSelectionCount == 1)) {
      ClearSelection();
      MustSelect = true;
    }
    // A plain key starts over: the new focused node is the anchor for the next Shift range.
    if (NoMods && FFocusedNode != nullptr) {
      FRangeAnchor = FFocusedNode;
      FLastSelectionLevel = static_cast<int32_t>(GetNodeLevel(FFocusedNode));
    }
    if (FFocusedNode != nullptr) {
      // The flip comes first; the add after it makes sure the focused node ends up selected.
      // MustSelect covers a selection that was cleared without the focus moving.
      if (RangeToggle) ToggleSelection(LastFocused, FFocusedNode);
      if (FFocusedNode != LastFocused || MustSelect) AddToSelection(FFocusedNode);
    }
    if (Repaint) Invalidate();
    Key = 0;
    return;
  }
  if (IsNavigation) return;

  const bool Searching = FStates.Contains(tsIncrementalSearching);
  // Only marks that a character is due. UTF8KeyPress then hands the character itself to
  // HandleIncrementalSearch, which is why Key is not cleared in these cases.
  auto Search = [this] { DoStateChange({tsIncrementalSearchPending}); };
  switch (Code) {
    case VK_ESCAPE:
      // Escape drops the rubber band; rows it has already selected remain selected.
      if (IsMouseSelecting()) {
        DoStateChange({}, {tsDrawSelPending, tsDrawSelecting});
        Invalidate();
        Key = 0;
      }
      break;
    case VK_SPACE:
      // Check boxes take Space where the tree supports them (pressed now, toggled on release);
      // otherwise it is typed text.
      if (FOptions.MiscOptions.Contains(toCheckSupport) && FFocusedNode != nullptr && FFocusedNode->CheckType != ctNone) {
        if (PressCheckBox(FFocusedNode)) DoStateChange({tsKeyCheckPending});
        Key = 0;
      } else {
        Search();
      }
      break;
    case VK_A:
      if (Cmd) {
        // Takes the visible nodes only, so nodes inside collapsed branches stay out.
        SelectAll(true);
        Key = 0;
      } else {
        Search();
      }
      break;
    case VK_F1 + 9:
      // Shift+F10 is the keyboard's other way to the context menu.
      if (Mods != TShiftState{ssShift}) break;
      [[fallthrough]];
    case VK_APPS: {
      // Without a focused node the event handler gets this position; with one, the menu opens in
      // the middle of its text.
      TPoint At{-1, -1};
      if (FFocusedNode != nullptr) {
        const TRect R = GetDisplayRect(FFocusedNode, FFocusedColumn, true);
        int32_t W = R.Width();
        if (Columns.IsValidColumn(FFocusedColumn))
          W = std::min(W, Columns.GetItem(FFocusedColumn)->Width());
        else
          W = std::min(W, ClientWidth());
        // W is limited to the column, or to the client width: a text starting at 40 and 300 wide
        // in a column of 120 puts the menu at X = 100.
        At = TPoint{R.Left + W / 2, (R.Top + R.Bottom) / 2};
      }
      // The control's own menu comes first, as on a right click.
      if (TPopupMenu* Own = PopupMenu(); Own != nullptr) {
        Own->PopupComponent = this;
        const TPoint P = ClientToScreen(FFocusedNode != nullptr ? At : TPoint{0, 0});
        Own->Popup(P.X, P.Y);
      } else {
        DoPopupMenu(FFocusedNode, FFocusedColumn, At);
      }
      Key = 0;
      break;
    }
    case VK_MULTIPLY:
      // During a search *, +, - and / are text to be found; otherwise they expand or collapse.
      if (Searching)
        Search();
      else if (FFocusedNode != nullptr)
        FullExpand(FFocusedNode);
      break;
    case VK_ADD:
      if (Searching) {
        Search();
      } else if (Cmd) {
        if (!FOptions.MiscOptions.Contains(toReverseFullExpandHotKey) && Mods.Contains(ssShift)) FullExpand();
      } else if (FFocusedNode != nullptr && !FFocusedNode->States.Contains(vsExpanded)) {
        ToggleNode(FFocusedNode);
      }
      break;
    case VK_SUBTRACT:
      if (Searching) {
        Search();
      } else if (Cmd) {
        if (FOptions.MiscOptions.Contains(toReverseFullExpandHotKey) || !Mods.Contains(ssShift))
          FHeader->RestoreColumns();
        else
          FullCollapse();
      } else if (FFocusedNode != nullptr && FFocusedNode->States.Contains(vsExpanded)) {
        ToggleNode(FFocusedNode);
      }
      break;
    case VK_DIVIDE:
      if (Searching)
        Search();
      else if (FFocusedNode != nullptr)
        FullCollapse(FFocusedNode);
      break;
    default:
      // Counts as typed text with neither Alt nor Command, or with both, as some keyboard layouts
      // produce characters that way. One of them alone makes a shortcut.
      if (Code >= 32 && Mods.Contains(ssAlt) == Cmd) Search();
      break;
  }
}

void TBaseVirtualTree::KeyUp(uint16_t& Key, TShiftState Shift) {
  TCustomControl::KeyUp(Key, Shift);
  // The release of Tab can arrive here when its press moved the focus into the tree, so this gives
  // a newly entered tree a focused node.
  if (Key == VK_TAB) EnsureNodeFocused();
  if (Key == VK_SPACE && FStates.Contains(tsKeyCheckPending)) {
    DoStateChange({}, {tsKeyCheckPending});
    PVirtualNode Node = FCheckNode;
    // The box toggles only if the focus is still on the node where Space was pressed.
    if (Node != nullptr && Node == FFocusedNode) {
      // Cleared while the change is carried out, then put back so that ReleaseCheckBox still knows
      // which box to draw as released.
      FCheckNode = nullptr;
      DoCheckClick(Node, FPendingCheckState);
      FCheckNode = Node;
    }
    // Shows the box normal again (a refused change left it pressed).
    ReleaseCheckBox();
  }
}

void TBaseVirtualTree::UTF8KeyPress(std::string& UTF8Key) {
  // KeyDown set this state for the key that brought the character. Clearing it afterwards means
  // one key press feeds the search once.
  if (FStates.Contains(tsIncrementalSearchPending)) {
    HandleIncrementalSearch(FirstCharCode(UTF8Key));
    DoStateChange({}, {tsIncrementalSearchPending});
  }
  TCustomControl::UTF8KeyPress(UTF8Key);
}

// ---- Mouse ------------------------------------------------------------------------------------

void TBaseVirtualTree::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  const bool Dbl = Shift.Contains(ssDouble);
  TVTHeaderMessageKind Kind;
  switch (Button) {
    case TMouseButton::mbLeft: Kind = Dbl ? hmLButtonDblClk : hmLButtonDown; break;
    case TMouseButton::mbRight: Kind = Dbl ? hmRButtonDblClk : hmRButtonDown; break;
    case TMouseButton::mbMiddle: Kind = Dbl ? hmMButtonDblClk : hmMButtonDown; break;
    default: return;
  }
  // The header comes first; a press it takes does not reach the rows and leaves no button state
  // behind.
  if (HeaderHandles(Kind, TPoint{X, Y}, Shift)) return;
  const bool Busy = HeaderBusy();
  THitInfo Hit;
  switch (Button) {
    case TMouseButton::mbLeft:
      if (Dbl) {
        // Set just for the duration of the call, where HandleMouseDblClick reads it to let the
        // left button alone press a check box.
        DoStateChange({tsLeftDblClick});
        GetHitTestInfoAt(X, Y, true, Hit);
        HandleMouseDblClick(Button, Shift, Hit);
        DoStateChange({}, {tsLeftDblClick});
      } else {
        // The button state must be set before HandleMouseDown, which reads it for check boxes,
        // popup menus and the start of a drag.
        DoStateChange({tsLeftButtonDown});
        GetHitTestInfoAt(X, Y, true, Hit);
        HandleMouseDown(Button, Shift, X, Y, Hit);
      }
      break;
    case TMouseButton::mbMiddle:
      if (Dbl) {
        DoStateChange({tsMiddleDblClick});
        GetHitTestInfoAt(X, Y, true, Hit);
        if (FOptions.SelectionOptions.Contains(toMiddleClickSelect)) HandleMouseDblClick(Button, Shift, Hit);
        DoStateChange({}, {tsMiddleDblClick});
      } else {
        // Set even if the header is busy, since MouseUp clears it in any case.
        DoStateChange({tsMiddleButtonDown});
        if (Busy) return;
        GetHitTestInfoAt(X, Y, true, Hit);
        if (FOptions.SelectionOptions.Contains(toMiddleClickSelect)) HandleMouseDown(Button, Shift, X, Y, Hit);
      }
      break;
    default:
      if (Dbl) {
        DoStateChange({tsRightDblClick});
        GetHitTestInfoAt(X, Y, true, Hit);
        if (FOptions.SelectionOptions.Contains(toRightClickSelect)) HandleMouseDblClick(Button, Shift, Hit);
        DoStateChange({}, {tsRightDblClick});
      } else {
        DoStateChange({tsRightButtonDown});
        if (Busy) return;
        GetHitTestInfoAt(X, Y, true, Hit);
        if (FOptions.SelectionOptions.Contains(toRightClickSelect)) HandleMouseDown(Button, Shift, X, Y, Hit);
      }
      break;
  }
}

// Ends a press. It also runs from DragFinished, which replays the release that went to the drag,
// so it must cope with a release at the place where a drag ended.
void TBaseVirtualTree::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  THitInfo Hit;
  // Read before the header gets the release, because handling it may end the very state that made
  // the header busy.
  const bool Busy = HeaderBusy();
  switch (Button) {
    case TMouseButton::mbLeft:
      // Cleared first, whoever handles the release, so that no button or row height tracking state
      // remains after the button is up.
      DoStateChange({}, {tsLeftButtonDown, tsNodeHeightTracking, tsNodeHeightTrackPending});
      if (HeaderHandles(hmLButtonUp, TPoint{X, Y}, Shift)) break;
      GetHitTestInfoAt(X, Y, true, Hit);
      HandleMouseUp(Button, Shift, Hit);
      break;
    case TMouseButton::mbMiddle:
      DoStateChange({}, {tsMiddleButtonDown});
      if (HeaderHandles(hmMButtonUp, TPoint{X, Y}, Shift) || Busy) break;
      GetHitTestInfoAt(X, Y, true, Hit);
      if (FOptions.SelectionOptions.Contains(toMiddleClickSelect)) HandleMouseUp(Button, Shift, Hit);
      break;
    case TMouseButton::mbRight:
      DoStateChange({}, {tsRightButtonDown, tsPopupMenuShown});
      if (HeaderHandles(hmRButtonUp, TPoint{X, Y}, Shift) || Busy) break;
      CancelHint();
      // A band drawn with the right button gives way to the control's own menu.
      if (IsMouseSelecting() && PopupMenu() != nullptr) {
        DoStateChange({}, {tsDrawSelPending, tsDrawSelecting});
        Invalidate();
      }
      GetHitTestInfoAt(X, Y, true, Hit);
      if (FOptions.SelectionOptions.Contains(toRightClickSelect)) HandleMouseUp(Button, Shift, Hit);
      // The event's menu is asked for only if the control has no menu of its own.
      if (PopupMenu() == nullptr) DoPopupMenu(Hit.HitNode, Hit.HitColumn, TPoint{X, Y});
      break;
    default: break;
  }
  TCustomControl::MouseUp(Button, Shift, X, Y);
}

// Decides what a press on the rows means, in this order: row height tracking, expand button, check
// box, then selection, focus, rubber band and drag. Several results are only marked as pending,
// and MouseMove, HandleMouseUp or the drag settles them later.
void TBaseVirtualTree::HandleMouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y, THitInfo& HitInfo) {
  if (!Focused() && CanFocus() && HandleAllocated()) {
    // Focus is taken first because it may select or scroll; the hit test is repeated so that the
    // rest works with the row now under the pointer.
    SetFocus();
    // Taking the focus may have scrolled.
    GetHitTestInfoAt(X, Y, true, HitInfo);
  }
  TVirtualTreeColumns& Columns = FHeader->Columns();
  // Remembers the pressed column; HandleMouseUp reports a column click only if the release is over
  // the same one.
  Columns.FClickIndex = HitInfo.HitColumn;
  const THitPositions& At = HitInfo.HitPositions;
  const TVTSelectionOptions& Sel = FOptions.SelectionOptions;
  const bool MultiSelect = Sel.Contains(toMultiSelect);

  bool ColumnChange = false;
  TColumnIndex NewColumn = FFocusedColumn;
  if ((At.Contains(hiOnItemLabel) || Sel.Contains(toFullRowSelect) || FOptions.MiscOptions.Contains(toGridExtensions)) &&
      HitInfo.HitColumn != FFocusedColumn) {
    // Without toExtendedFocus a click in any column focuses the main column. A column that may not
    // take the focus leaves the present one.
    NewColumn = Sel.Contains(toExtendedFocus) ? HitInfo.HitColumn : FHeader->MainColumn();
    ColumnChange = NewColumn != FFocusedColumn && FHeader->AllowFocus(NewColumn);
    if (!ColumnChange) NewColumn = FFocusedColumn;
  }
  const TShiftState Mods = Shift * TShiftState{ssShift, ssMeta};
  const bool NoMods = Mods.Empty();
  const bool Alt = Shift.Contains(ssAlt);
  PVirtualNode Node = HitInfo.HitNode;

  // A press on the text or icon. Alt switches off both this and the cell hit, so such a press is
  // handled like one beside the text.
  const bool LabelHit = !Alt && !Sel.Contains(toSimpleDrawSelection) &&
                        (At.Contains(hiOnItemLabel) || At.Contains(hiOnNormalIcon));
  // A press elsewhere in the row that still counts for the node, with full row select or in a grid
  // cell. Buttons and check boxes have their own handling below.
  const bool CellHit = !Alt && !LabelHit && Node != nullptr && !At.Contains(hiOnItemButton) &&
                       !At.Contains(hiOnItemCheckbox) &&
                       (Sel.Contains(toFullRowSelect) ||
                        (FOptions.MiscOptions.Contains(toGridExtensions) && HitInfo.HitColumn > NoColumn));
  const bool AnyHit = LabelHit || CellHit;
  // Taken before anything changes, since later steps need to know whether the node was selected
  // when pressed.
  const bool NodeSelected = AnyHit && Selected(Node);
  const bool FullRowDragOption = FOptions.MiscOptions.Contains(toFullRowDrag);
  // Where no rubber band can be drawn, the option alone allows dragging by the whole row.
  // Otherwise the node must already be selected or be hit on its text or icon, so that pressing an
  // unselected row can still start a band.
  const bool FullRowDrag = !MultiSelect || Sel.Contains(toDisableDrawSelection)
                               ? FullRowDragOption
                               : FullRowDragOption && CellHit && !At.Contains(hiNowhere) &&
                                     (NodeSelected || At.Contains(hiOnItemLabel) || At.Contains(hiOnNormalIcon));
  // In automatic mode the place of the press decides; in manual mode the application is asked too.
  // The result affects more than the drag: it also delays deselecting until the release.
  const bool DragPossible = DragMode == dmAutomatic || Dragging()
                                ? !CellHit || FullRowDrag
                                : Node != nullptr && DoBeforeDrag(Node, HitInfo.HitColumn) && (FullRowDrag || LabelHit);

  // Node height tracking at a row's splitter.
  if (Button == TMouseButton::mbLeft && Node != nullptr &&
      (At.Contains(hiUpperSplitter) || At.Contains(hiLowerSplitter))) {
    // The top edge of a row is the lower border of the row above, so that is the one resized.
    PVirtualNode Target = At.Contains(hiUpperSplitter) ? GetPreviousVisible(Node) : Node;
    if (Target != nullptr && CanSplitterResizeNode(TPoint{X, Y}, Target, HitInfo.HitColumn)) {
      FHeightTrackNode = Target;
      FHeightTrackColumn = HitInfo.HitColumn;
      const TRect R = GetDisplayRect(Target, HitInfo.HitColumn, false);
      FHeightTrackPoint = TPoint{R.Left, R.Top};
      // Just marked: MouseMove turns this into real tracking. Returning here keeps a press on the
      // border from changing focus or selection.
      DoStateChange({tsNodeHeightTrackPending});
      return;
    }
  }
  if (At.Contains(hiOnItemButton) && Node != nullptr && Node->States.Contains(vsHasChildren)) {
    // Toggles at the press and returns, so clicking the button neither focuses nor selects the
    // node.
    ToggleNode(Node);
    return;
  }
  if (At.Contains(hiOnItemCheckbox)) {
    // Only the left button works on check boxes. The box is drawn pressed now and toggled by
    // HandleMouseUp if the release is over the same node.
    if (FStates.Contains(tsLeftButtonDown) || FStates.Contains(tsLeftDblClick))
      if (PressCheckBox(Node)) DoStateChange({tsMouseCheckPending});
    return;
  }

  if ((RootNode()->ChildCount > 0 && NoMods) || FSelectionCount == 0) {
    PVirtualNode LevelNode = Node != nullptr ? Node : GetLastVisibleNoInit();
    FLastSelectionLevel = LevelNode != nullptr ? static_cast<int32_t>(GetNodeLevel(LevelNode)) : -1;
  }
  // A plain press on a selected node may be the start of dragging several nodes, so the others are
  // not deselected until the release. A drag that starts cancels this state.
  if (MultiSelect && NoMods && AnyHit && DragPossible && NodeSelected && !FSelectionLocked)
    DoStateChange({tsClearPending});
  // A band starts where a press is neither on a label nor the beginning of a full row drag.
  const bool RubberBand = MultiSelect && !Sel.Contains(toDisableDrawSelection) && !LabelHit && !FullRowDrag;
  if (RubberBand) {
    // With the mouse captured the band can follow the pointer outside the tree.
    SetMouseCapture(true);
    DoStateChange({tsDrawSelPending});
    FDrawSelShiftState = Mods;
    const int32_t HeaderH = FHeader->FOptions.Contains(hoVisible) ? FHeader->FHeight : 0;
    // The corner is kept in content coordinates, as CalculateSelectionRect expects, and the band
    // begins with no size.
    const TPoint P{X + EffectiveOffsetX(), Y - FOffsetY - HeaderH};
    FNewSelRect = TRect{P.X, P.Y, P.X, P.Y};
    FLastSelRect = TRect{};
  }
  // Focus permission is asked before the selection is touched, so a refused move leaves the
  // selection as it was.
  if (!FSelectionLocked && DoFocusChanging(FFocusedNode, Node, FFocusedColumn, NewColumn)) {
    const bool RightPopup = FStates.Contains(tsRightButtonDown) && HasPopupMenu(Node, HitInfo.HitColumn, TPoint{X, Y});
    // Two kinds of press drop the old selection: a plain one beside the nodes in a multi-select
    // tree, and one on a node that is not selected or cannot be dragged or given a menu.
    const bool EmptyPress = !FullRowDrag && !AnyHit && MultiSelect && NoMods;
    const bool NodePress =
        AnyHit && (!NodeSelected || !(DragPossible || RightPopup)) && (!MultiSelect || NoMods);
    if (EmptyPress || NodePress) {
      if (NodeSelected || (Alt && Node != nullptr && HitInfo.HitColumn == FHeader->MainColumn() &&
                           !At.Contains(hiNowhere))) {
        const bool WasMany = FSelectionCount > 1;
        // Replaces the selection by this one node without passing through an empty state that
        // would be reported. A change is reported only if other nodes were deselected.
        InternalClearSelection();
        FSingletonNodeArray[0] = Node;
        InternalAddToSelection(FSingletonNodeArray, 1, true);
        if (WasMany) {
          Invalidate();
          Change(nullptr);
        } else {
          InvalidateNode(Node);
        }
      } else if (!(At.Contains(hiNowhere) && Sel.Contains(toAlwaysSelectNode))) {
        ClearSelection();
      }
    }
  }
  // A band press outside the cells has no node to focus or select; the band itself does the rest.
  if (RubberBand && (!CellHit || At.Contains(hiNowhere))) return;

  // Kept for HandleMouseDblClick, which passes it to the row height handler.
  FLastClickPos = TPoint{X, Y};
  if (AnyHit && DoFocusChanging(FFocusedNode, Node, FFocusedColumn, NewColumn)) {
    if (ColumnChange) {
      InvalidateColumn(FFocusedColumn);
      InvalidateColumn(NewColumn);
      FFocusedColumn = NewColumn;
    }
    PVirtualNode LastFocused = FFocusedNode;
    const bool NodeChanged = Node != FFocusedNode;
    // Permission was given in the condition above, so DoFocusNode does not ask again.
    if (NodeChanged) DoFocusNode(Node, false);
    // A modified press in a multi-select tree goes to the range and toggle rules; any other press
    // sets the anchor and selects the node.
    if (MultiSelect && !NoMods) {
      HandleClickSelection(LastFocused, Node, Mods, DragPossible);
    } else {
      if (NoMods) FRangeAnchor = Node;
      if (!Selected(Node)) AddToSelection(Node);
    }
    if (NodeChanged || ColumnChange) {
      // Repeated because the column was possibly changed without a node change, in which case
      // DoFocusNode did not scroll.
      ScrollIntoView(FFocusedNode, Sel.Contains(toCenterScrollIntoView), !Sel.Contains(toFullRowSelect));
      DoFocusChange(FFocusedNode, FFocusedColumn);
    }
  }
  const bool ButtonDown = FStates.Contains(tsLeftButtonDown) || FStates.Contains(tsMiddleButtonDown) ||
                          FStates.Contains(tsRightButtonDown);
  if (DragPossible && AnyHit && ButtonDown && !Dragging()) {
    // A right press that will open a menu must not turn into a drag.
    if (!(FStates.Contains(tsRightButtonDown) && HasPopupMenu(Node, HitInfo.HitColumn, TPoint{X, Y}))) {
      // Set before BeginDrag, because DoDragMsg turns this state into tsDragging when the drag
      // gets going, and HandleMouseUp leaves a release alone while it is set.
      DoStateChange({tsDragPending});
      BeginDrag(false);
    }
  }
}

// Settles what the press left pending: rubber band, delayed deselecting, toggling and check box,
// and then reports the click.
void TBaseVirtualTree::HandleMouseUp(TMouseButton /*Button*/, TShiftState Shift, const THitInfo& HitInfo) {
  SetMouseCapture(false);
  // While a drag is pending the release belongs to it. DragFinished clears the state and sends the
  // release here again.
  if (FStates.Contains(tsDragPending)) return;
  if (IsMouseSelecting()) {
    DoStateChange({}, {tsDrawSelPending, tsDrawSelecting, tsToggleFocusedSelection});
    Invalidate();
  }
  if (FStates.Contains(tsClearPending)) {
    // Read before clearing: a plain click on one of several selected nodes leaves just that node
    // selected.
    const bool Reselect = Selected(FFocusedNode);
    ClearSelection();
    if (Reselect) AddToSelection(FFocusedNode);
  }
  // Completes the Command press that HandleClickSelection put off. It counts only if the release
  // is still over the focused node.
  if (FStates.Contains(tsToggleFocusedSelection) && HitInfo.HitNode != nullptr && HitInfo.HitNode == FFocusedNode) {
    if (!Selected(HitInfo.HitNode))
      AddToSelection(HitInfo.HitNode);
    else if (!FOptions.SelectionOptions.Contains(toAlwaysSelectNode) || FSelectionCount > 1)
      RemoveFromSelection(HitInfo.HitNode);
    InvalidateNode(HitInfo.HitNode);
  }
  DoStateChange({}, {tsToggleFocusedSelection, tsClearPending, tsDrawSelPending, tsScrolling, tsScrollPending,
                     tsDragPending});
  StopTimer(ScrollTimer);
  if (FStates.Contains(tsMouseCheckPending)) {
    DoStateChange({}, {tsMouseCheckPending});
    PVirtualNode Node = FCheckNode;
    // The release may be anywhere in the row's cells, not exactly on the box, but it has to be the
    // same node.
    if (Node != nullptr && HitInfo.HitNode == Node && HitInfo.HitPositions.Contains(hiOnItem)) {
      // The same sequence as in KeyUp: the field is cleared during the change and restored for
      // ReleaseCheckBox.
      FCheckNode = nullptr;
      DoCheckClick(Node, FPendingCheckState);
      FCheckNode = Node;
    }
    ReleaseCheckBox();
  }
  const TVirtualTreeColumns& Columns = FHeader->Columns();
  if (Columns.IsValidColumn(Columns.FClickIndex) && Columns.FClickIndex == HitInfo.HitColumn)
    DoColumnClick(HitInfo.HitColumn, Shift);
  // Reported last, when selection and check state are final, so a handler sees the outcome of the
  // click.
  if (HitInfo.HitNode != nullptr) DoNodeClick(HitInfo);
}

// Reports the double click first, then acts on it by place: a row border resets the height, a
// check box is pressed, and the button, or with toToggleOnDblClick the label, icons and full-row
// cells, toggles the node.
void TBaseVirtualTree::HandleMouseDblClick(TMouseButton /*Button*/, TShiftState Shift, const THitInfo& HitInfo) {
  const TVirtualTreeColumns& Columns = FHeader->Columns();
  if (Columns.FClickIndex == HitInfo.HitColumn) DoColumnDblClick(HitInfo.HitColumn, Shift);
  if (HitInfo.HitNode != nullptr) DoNodeDblClick(HitInfo);
  const THitPositions& At = HitInfo.HitPositions;
  PVirtualNode Node = HitInfo.HitNode;
  // Borders work only in fixed columns, the same default rule as in CanSplitterResizeNode.
  if (At.Contains(hiOnItem) && Columns.IsValidColumn(HitInfo.HitColumn) &&
      Columns.GetItem(HitInfo.HitColumn)->Options().Contains(coFixed)) {
    PVirtualNode Splitter = At.Contains(hiUpperSplitter)   ? GetPreviousVisible(Node)
                            : At.Contains(hiLowerSplitter) ? Node
                                                           : nullptr;
    if (Splitter != nullptr && Splitter != RootNode()) {
      // Goes back to the default height if the option is set and the application agrees. The
      // double click counts as used either way.
      if (FOptions.MiscOptions.Contains(toNodeHeightDblClickResize) &&
          DoNodeHeightDblClickResize(Splitter, HitInfo.HitColumn, Shift, FLastClickPos))
        SetNodeHeight(Splitter, DefaultNodeHeight());
      return;
    }
  }
  if (At.Contains(hiOnItemCheckbox)) {
    // The second press of a double click presses the box again; the release toggles it, so quick
    // clicking changes it each time.
    if (FStates.Contains(tsLeftDblClick) && PressCheckBox(Node)) DoStateChange({tsMouseCheckPending});
    return;
  }
  if (Node == nullptr || !Node->States.Contains(vsHasChildren)) return;
  if (At.Contains(hiOnItemButton)) {
    ToggleNode(Node);
  } else if (FOptions.MiscOptions.Contains(toToggleOnDblClick) &&
             (At.Contains(hiOnItemButton) || At.Contains(hiOnItemLabel) || At.Contains(hiOnNormalIcon) ||
              At.Contains(hiOnStateIcon) || (FOptions.SelectionOptions.Contains(toFullRowSelect) && At.Contains(hiOnItem)))) {
    ToggleNode(Node);
  }
}

// Serves the modes a press may have started, in order: header, height tracking, a waiting rubber
// band, auto-scroll, and a running band or hot tracking. The first three end the method when they
// apply.
void TBaseVirtualTree::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  if (HeaderHandles(hmMouseMove, TPoint{X, Y}, Shift) || HeaderBusy()) return;
  const int32_t HeaderH = FHeader->FOptions.Contains(hoVisible) ? FHeader->FHeight : 0;
  if (Y >= HeaderH) {
    TCursor NewCursor = crDefault;
    bool Splitter = false;
    if (FOptions.MiscOptions.Contains(toNodeHeightResize)) {
      THitInfo Hit;
      GetHitTestInfoAt(X, Y, true, Hit);
      if (Hit.HitNode != nullptr) {
        // The upper border stands for the row above, as in HandleMouseDown, so the cursor shows a
        // split exactly where a press could resize.
        PVirtualNode Target = Hit.HitPositions.Contains(hiUpperSplitter)   ? GetPreviousVisible(Hit.HitNode)
                              : Hit.HitPositions.Contains(hiLowerSplitter) ? Hit.HitNode
                                                                           : nullptr;
        Splitter = Target != nullptr && CanSplitterResizeNode(TPoint{X, Y}, Target, Hit.HitColumn);
      }
    }
    // The split cursor goes before the hot cursor, and the handler of DoGetCursor may replace
    // either.
    if (Splitter)
      NewCursor = crVSplit;
    else if (FOptions.PaintOptions.Contains(toHotTrack) && FCurrentHotNode != nullptr)
      NewCursor = HotCursor;
    DoGetCursor(NewCursor);
    SetCursor(NewCursor);
  }

  // The first move after a press on a border starts the tracking. Hint, timers and search are
  // stopped so that nothing scrolls or expands during it.
  if (FStates.Contains(tsNodeHeightTrackPending)) {
    CancelHint();
    StopTimer(ExpandTimer);
    StopTimer(ScrollTimer);
    StopIncrementalSearch();
    DoStateChange({tsNodeHeightTracking}, {tsNodeHeightTrackPending, tsScrolling, tsScrollPending, tsDragPending});
  }
  if (FStates.Contains(tsDrawSelPending)) {
    // The band is in content coordinates and is moved back by scroll offset and header height for
    // repainting.
    if (CalculateSelectionRect(X, Y)) InvalidateRect(Normalised(FNewSelRect).Offset(FOffsetX, FOffsetY + HeaderH), false);
    const TRect R = Normalised(FNewSelRect);
    // The band stays waiting until it is larger than the threshold in one direction. With a
    // threshold of 5, 5 by 5 is still a click and 6 by 0 starts the band, so a slight tremor
    // selects nothing.
    if (R.Width() <= DragThreshold && R.Height() <= DragThreshold) return;
    if (FStates.Contains(tsClearPending)) {
      DoStateChange({}, {tsClearPending});
      ClearSelection();
    }
    DoStateChange({tsDrawSelecting}, {tsDrawSelPending});
    // The band selects by the text of the main column, so the focus moves there.
    if (FHeader->MainColumn() != FFocusedColumn && FHeader->Columns().IsValidColumn(FHeader->MainColumn()))
      SetFocusedColumn(FHeader->MainColumn());
    if (HandleDrawSelection(X, Y)) Invalidate();
    return;
  }
  if (FStates.Contains(tsNodeHeightTracking)) {
    // A copy: the handler may shift the starting point for this step without changing the stored
    // one.
    TPoint Track = FHeightTrackPoint;
    if (FHeightTrackNode != nullptr &&
        DoNodeHeightTracking(FHeightTrackNode, FHeightTrackColumn, Shift, Track, TPoint{X, Y}))
      SetNodeHeight(FHeightTrackNode, static_cast<uint32_t>(std::max(1, Y - Track.Y)));
    return;
  }
  if (CanAutoScroll()) DoAutoScroll(X, Y);
  if (!IsMouseSelecting()) {
    HandleHotTrack(X, Y);
  } else if (!FStates.Contains(tsScrolling) && CalculateSelectionRect(X, Y)) {
    if (HandleDrawSelection(X, Y))
      Invalidate();
    else
      InvalidateRect(Normalised(FLastSelRect).Union(Normalised(FNewSelRect)).Offset(FOffsetX, FOffsetY + HeaderH), false);
  }
}

// Keeps track of the node, column and button under the pointer and repaints a node when that
// matters for its look. It also hides a hint that belongs to another cell.
void TBaseVirtualTree::HandleHotTrack(int32_t X, int32_t Y) {
  THitInfo Hit;
  GetHitTestInfoAt(X, Y, true, Hit);
  // Another node or column under the pointer hides the hint (a hint shown for this cell stays).
  if (ShowHint && (Hit.HitNode != FLastHintNode || Hit.HitColumn != FLastHintColumn)) {
    CancelHint();
    FLastHintNode = Hit.HitNode;
    FLastHintColumn = Hit.HitColumn;
  }
  const THitPositions& At = Hit.HitPositions;
  // With full row select anywhere in the row makes it hot; otherwise just the text and the check
  // box do.
  PVirtualNode Candidate =
      At.Contains(hiOnItemLabel) || At.Contains(hiOnItemCheckbox) ||
              (FOptions.SelectionOptions.Contains(toFullRowSelect) && !At.Contains(hiNowhere))
          ? Hit.HitNode
          : nullptr;
  const bool Repaints = FOptions.PaintOptions.Contains(toHotTrack) || FOptions.MiscOptions.Contains(toCheckSupport);
  bool Repainted = false;
  if (Candidate != FCurrentHotNode || (Candidate != nullptr && Hit.HitColumn != FHotColumn)) {
    // Called before the fields change. A move to another column of the same node comes here as
    // well, with old and new node equal.
    DoHotChange(FCurrentHotNode, Candidate);
    if (Repaints && FCurrentHotNode != nullptr) {
      InvalidateNode(FCurrentHotNode);
      Repainted = true;
    }
    FCurrentHotNode = Candidate;
    FHotColumn = Hit.HitColumn;
  }
  // Uses the exact button area, so the button lights up only when the pointer is on the drawn
  // button.
  const bool OnButton = FOptions.PaintOptions.Contains(toHotTrack) && At.Contains(hiOnItemButtonExact);
  if (OnButton != FHotButton || Repainted) {
    FHotButton = OnButton;
    if (FCurrentHotNode != nullptr) InvalidateNode(FCurrentHotNode);
  }
  if (FCurrentHotNode == nullptr) FHotButton = false;
}

void TBaseVirtualTree::CMMouseEnter() { TCustomControl::CMMouseEnter(); }

void TBaseVirtualTree::CMMouseLeave() {
  StopTimer(ScrollTimer);
  // An empty rectangle lets the hint for the same cell come up again when the pointer returns.
  FLastHintRect = TRect{};
  DoStateChange({}, {tsHint, tsScrolling, tsScrollPending});
  if (FCurrentHotNode != nullptr) {
    // Reported while the old node is still in the field, with null as the new one.
    DoHotChange(FCurrentHotNode, nullptr);
    if (FOptions.PaintOptions.Contains(toHotTrack) || FOptions.MiscOptions.Contains(toCheckSupport))
      InvalidateNode(FCurrentHotNode);
    FCurrentHotNode = nullptr;
  }
  // The header and its hover and press marks are reset as well, since no further move would clear
  // them.
  HeaderHandles(hmMouseLeave, TPoint{}, TShiftState{});
  FHeader->Columns().FHoverIndex = NoColumn;
  FHeader->Columns().FDownIndex = NoColumn;
  FHeader->Columns().FCheckBoxHit = false;
  TCustomControl::CMMouseLeave();
}

bool TBaseVirtualTree::DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) {
  // If the wheel event was already handled there, the tree does not scroll in addition.
  if (TCustomControl::DoMouseWheel(Shift, WheelDelta, MousePos)) return true;
  DoStateChange({tsWheelScrolling});
  FLastHintRect = TRect{};
  // A wheel notch is 120 units; finer devices send less and get a matching part of a step. A
  // positive value raises the offset, which scrolls towards the top or left.
  const double Factor = WheelDelta / 120.0;
  const bool Cmd = Shift.Contains(ssMeta);
  // Scrolls sideways with Shift, or when the rows need no vertical scrolling.
  if (RowsClientHeight() >= FRangeY || Shift.Contains(ssShift)) {
    const double Amount = Cmd ? (ClientWidth() - FHeader->Columns().GetVisibleFixedWidth()) * Factor
                              : static_cast<double>(FHeader->Columns().GetScrollWidth()) * std::abs(WheelScrollLines) * Factor;
    SetOffsetX(FOffsetX + static_cast<int32_t>(Amount));
  } else {
    // By lines: one notch with 3 lines and a default height of 18 moves 54 pixels. Command or a
    // negative line count moves a whole page per notch.
    const double Amount = Cmd || WheelScrollLines < 0
                              ? RowsClientHeight() * Factor
                              : static_cast<double>(DefaultNodeHeight()) * WheelScrollLines * Factor;
    SetOffsetY(FOffsetY + static_cast<int32_t>(Amount));
  }
  DoStateChange({}, {tsWheelScrolling});
  return true;
}

void TBaseVirtualTree::DoHotChange(PVirtualNode OldNode, PVirtualNode NewNode) {
  if (OnHotChange) OnHotChange(this, OldNode, NewNode);
}
void TBaseVirtualTree::DoNodeClick(const THitInfo& HitInfo) {
  if (OnNodeClick) OnNodeClick(this, HitInfo);
}
void TBaseVirtualTree::DoNodeDblClick(const THitInfo& HitInfo) {
  if (OnNodeDblClick) OnNodeDblClick(this, HitInfo);
}
void TBaseVirtualTree::DoGetCursor(TCursor& Cursor) {
  if (OnGetCursor) OnGetCursor(this, Cursor);
}

// Asks the application for a menu. For a node the question climbs from the node to its parents
// until one supplies a menu or the handler clears AskParent.
TPopupMenu* TBaseVirtualTree::DoGetPopupMenu(PVirtualNode Node, TColumnIndex Column, TPoint Position) {
  if (!OnGetPopupMenu) return nullptr;
  TPopupMenu* Menu = nullptr;
  bool AskParent = true;
  if (Node == nullptr) {
    // For empty space there is no node to climb from, so the handler is asked once, with no node
    // and no column.
    OnGetPopupMenu(this, nullptr, NoColumn, Position, AskParent, Menu);
    return Menu;
  }
  for (PVirtualNode Run = Node; Run != nullptr && Run != RootNode() && Menu == nullptr; Run = Run->Parent) {
    OnGetPopupMenu(this, Run, Column, Position, AskParent, Menu);
    if (!AskParent) break;
  }
  return Menu;
}

void TBaseVirtualTree::DoPopupMenu(PVirtualNode Node, TColumnIndex Column, TPoint Position) {
  TPopupMenu* Menu = DoGetPopupMenu(Node, Column, Position);
  if (Menu == nullptr) return;
  // Set before the menu opens; the release of the right button clears it in MouseUp.
  DoStateChange({tsPopupMenuShown});
  Menu->PopupComponent = this;
  const TPoint P = ClientToScreen(Position);
  Menu->Popup(P.X, P.Y);
}

bool TBaseVirtualTree::HasPopupMenu(PVirtualNode Node, TColumnIndex Column, TPoint Position) {
  // Without an own menu this really calls OnGetPopupMenu. A right click can therefore ask the
  // handler during the press and again at the release.
  return PopupMenu() != nullptr || DoGetPopupMenu(Node, Column, Position) != nullptr;
}

bool TBaseVirtualTree::CanSplitterResizeNode(TPoint P, PVirtualNode Node, TColumnIndex Column) {
  // By default rows are resized only at fixed columns and with the option on. The handler sees
  // this answer and may change it either way.
  bool Allowed = FOptions.MiscOptions.Contains(toNodeHeightResize) && Node != nullptr && Node != RootNode() &&
                 FHeader->Columns().IsValidColumn(Column) &&
                 FHeader->Columns().GetItem(Column)->Options().Contains(coFixed);
  if (OnCanSplitterResizeNode) OnCanSplitterResizeNode(this, P, Node, Column, Allowed);
  return Allowed;
}

bool TBaseVirtualTree::DoNodeHeightTracking(PVirtualNode Node, TColumnIndex Column, TShiftState Shift,
                                            TPoint& TrackPoint, TPoint P) {
  // Without a handler the tracking is allowed. TrackPoint is a reference, so a handler can move
  // the point from which MouseMove measures the height.
  bool Allowed = true;
  if (OnNodeHeightTracking) OnNodeHeightTracking(this, Node, Column, Shift, TrackPoint, P, Allowed);
  return Allowed;
}

bool TBaseVirtualTree::DoNodeHeightDblClickResize(PVirtualNode Node, TColumnIndex Column, TShiftState Shift, TPoint P) {
  // Allowed unless a handler refuses; HandleMouseDblClick then sets the row to the default height.
  bool Allowed = true;
  if (OnNodeHeightDblClickResize) OnNodeHeightDblClickResize(this, Node, Column, Shift, P, Allowed);
  return Allowed;
}
