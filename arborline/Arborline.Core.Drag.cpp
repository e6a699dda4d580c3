// Incremental search (typed characters select the next node whose text starts with them),
// hints (the full text of a cut-off cell, node hints, column hints over the header) and drag
// and drop (drop target and mode, auto-expansion, auto-scroll, the application's drag-over and
// drop events) of the tree.
#include <algorithm>
#include <exception>

#include "arborline/Arborline.Core.h"
#include "brisel/source/common/Brisel.Utf8.h"
#include "platform/widgets/Widgets.Forms.h"

namespace {

using enum TShiftStateEnum;

// KeyDown hands VK_BACK straight to HandleIncrementalSearch, so this value must stay equal to that
// key code.
constexpr uint16_t BackspaceChar = 8;
// The literal is unsigned, so widened to 64 bits it stays positive (2147549183); comparing it with
// a negative 32-bit result code would fail.
constexpr int64_t E_UNEXPECTED_CODE = static_cast<int64_t>(0x8000FFFF);

// The part of a hint text before "|" (the long part after it is for status lines).
std::string ShortHint(const std::string& Hint) { return Hint.substr(0, Hint.find('|')); }

// Drops the last character (a whole UTF-8 sequence) of Text.
void DropLastChar(std::string& Text) {
  // Pos starts behind the last byte and is moved back to the start of the last character. The
  // caller turns away a backspace on an empty buffer, so there is a character to drop here.
  int32_t Pos = static_cast<int32_t>(Text.size());
  PrevUtf8Char(Text, Pos);
  Text.resize(static_cast<size_t>(Pos));
}

}  // namespace

// ---- Incremental search -----------------------------------------------------------------------

void TBaseVirtualTree::SetIncrementalSearch(TVTIncrementalSearch Value) {
  // Changing from one searched kind to another keeps the text typed so far and the last hit;
  // switching to isNone drops them.
  if (Value == FIncrementalSearch) return;
  FIncrementalSearch = Value;
  if (Value == isNone) StopIncrementalSearch();
}

// Ends the running search completely. With the buffer and the last hit gone, the next character
// starts a new text, and with ssLastHit the walk begins at the first node again (the last one when
// searching backward).
void TBaseVirtualTree::StopIncrementalSearch() {
  StopTimer(SearchTimer);
  DoStateChange({}, {tsIncrementalSearching});
  FSearchBuffer.clear();
  FLastSearchNode = nullptr;
}

// Returns 0 for a match, like a compare function, so this version accepts any node it is asked
// about. HandleIncrementalSearch relies on that convention in its tests.
int32_t TBaseVirtualTree::DoIncrementalSearch(PVirtualNode, const std::string&) { return 0; }

// Handles one typed character: builds the new search text, walks the nodes from the start node
// with wrap-around, and focuses and selects the first match. A code of 0 (no usable character)
// leaves text and selection alone and just restarts the timer.
void TBaseVirtualTree::HandleIncrementalSearch(uint16_t CharCode) {
  // The timer stays stopped while the search runs and starts afresh at the end, so a slow walk
  // does not eat into the time for the next character. With isNone it is not started again.
  StopTimer(SearchTimer);
  if (FIncrementalSearch == isNone) return;
  if (CharCode != 0) {
    DoStateChange({tsIncrementalSearching});
    const bool Backspace = CharCode == BackspaceChar;
    std::string Typed;
    if (!Backspace) AppendUtf8Char(Typed, CharCode);
    if (!(Backspace && FSearchBuffer.empty())) {
      PVirtualNode Start = SearchStartNode();
      bool Forward = IncrementalSearchDirection != sdBackward;
      // Backspace walks against the search direction, back towards the nodes passed while the text
      // was being typed.
      if (Backspace) Forward = !Forward;

      // Walks one step of the searched kind, wrapping around at either end.
      auto Step = [&](PVirtualNode Node) -> PVirtualNode {
        PVirtualNode Next = nullptr;
        switch (FIncrementalSearch) {
          case isInitializedOnly:
            Next = Forward ? GetNextNoInit(Node) : GetPreviousNoInit(Node);
            // Falling off one end continues at the other, so a search started in the middle also
            // reaches the nodes before it. Step returns null only when there is no node of the
            // searched kind.
            if (Next == nullptr) Next = Forward ? GetFirstNoInit() : GetLastNoInit();
            break;
          case isVisibleOnly:
            Next = Forward ? GetNextVisible(Node) : GetPreviousVisible(Node);
            if (Next == nullptr) Next = Forward ? GetFirstVisible() : GetLastVisible();
            break;
          default:
            Next = Forward ? GetNext(Node) : GetPrevious(Node);
            if (Next == nullptr) Next = Forward ? GetFirst() : GetLast();
            break;
        }
        return Next;
      };
      auto First = [&]() -> PVirtualNode {
        switch (FIncrementalSearch) {
          case isInitializedOnly: return Forward ? GetFirstNoInit() : GetLastNoInit();
          case isVisibleOnly: return Forward ? GetFirstVisible() : GetLastVisible();
          default: return Forward ? GetFirst() : GetLast();
        }
      };

      // The same letter typed again cycles through the nodes that start with it, unless the
      // start node itself begins with that letter doubled.
      bool SameLetter = !Backspace && FSearchBuffer == Typed;
      // With "a" in the buffer and another "a" typed, a start node "Aa..." that matches "aa" turns
      // this off and the text grows to "aa"; otherwise the text stays "a" and the walk moves to
      // the next match. A buffer of two or more characters differs from Typed, so it just grows.
      if (SameLetter && Start != nullptr && DoIncrementalSearch(Start, FSearchBuffer + Typed) == 0) SameLetter = false;

      std::string NewText;
      if (SameLetter) {
        NewText = FSearchBuffer;
      } else if (Backspace) {
        // The shortened text is kept even if no node matches it. A typed character, by contrast,
        // enters the buffer only after a hit, so a mistyped letter does not spoil the text.
        DropLastChar(FSearchBuffer);
        NewText = FSearchBuffer;
      } else {
        NewText = FSearchBuffer + Typed;
      }

      // Extending a non-empty text tests the start node first: going from "a" to "ab" stays on a
      // node that still fits. A new text, a repeated letter and a backspace begin at the neighbour
      // instead.
      const PVirtualNode StopNode = Start;
      PVirtualNode Run = Start;
      if (FSearchBuffer.empty() || Start == nullptr || SameLetter || Backspace)
        Run = Start == nullptr ? First() : Step(Start);
      PVirtualNode Found = nullptr;
      // Each node once: the walk ends where it began (or after a whole round without a start).
      for (PVirtualNode Begin = Run; Run != nullptr;) {
        if (DoIncrementalSearch(Run, NewText) == 0) {
          Found = Run;
          break;
        }
        Run = Step(Run);
        if (Run == StopNode || Run == Begin) break;
      }
      if (Found != nullptr) {
        // Cleared before the focus moves, so that the hit ends up as the one selected node even in
        // a multi-select tree.
        ClearSelection();
        FSearchBuffer = NewText;
        FLastSearchNode = Found;
        SetFocusedNode(Found);
        SetSelected(Found, true);
      } else if (StopNode != nullptr && DoIncrementalSearch(StopNode, NewText) != 0) {
        Beep();
      }
    }
  }
  // Reached after hits, misses and a code of 0 alike, so each key gives the user a full
  // IncrementalSearchTimeout again.
  SetTimer(SearchTimer, IncrementalSearchTimeout);
}

// The leading :: picks the platform function; without it the method would call itself without end.
void TBaseVirtualTree::Beep() { ::Beep(); }

// The node a search step starts from, by IncrementalSearchStart and the searched kind.
PVirtualNode TBaseVirtualTree::SearchStartNode() {
  PVirtualNode Start = nullptr;
  switch (IncrementalSearchStart) {
    case ssLastHit: Start = FLastSearchNode; break;
    case ssFocusedNode: Start = FFocusedNode; break;
    default: break;
  }
  // A null result makes the search begin at the first node, or the last one when walking backward.
  // It comes up before the first hit, without a focused node, and for the other start settings.
  if (Start == nullptr) return nullptr;
  // A start node that the walk of this kind skips would never be met again as the stop node, so
  // such a node counts as no start at all.
  if (FIncrementalSearch == isInitializedOnly && !Start->States.Contains(vsInitialized)) return nullptr;
  if (FIncrementalSearch == isVisibleOnly && (!GetFullyVisible(Start) || GetEffectivelyFiltered(Start))) return nullptr;
  return Start;
}

// ---- Hints ------------------------------------------------------------------------------------

std::string TBaseVirtualTree::DoGetNodeHint(PVirtualNode, TColumnIndex, TVTTooltipLineBreakStyle& LineBreakStyle) {
  // Reset to the default so that CMHintShow may still choose forced multi-line for a multi-line
  // node. The text is the control's own Hint, the same for each cell.
  LineBreakStyle = hlbDefault;
  return Hint;
}

std::string TBaseVirtualTree::DoGetNodeTooltip(PVirtualNode, TColumnIndex, TVTTooltipLineBreakStyle& LineBreakStyle) {
  // The counterpart of DoGetNodeHint for hmTooltip, called by CMHintShow when the cell's text is
  // cut off or the node is multi-line.
  LineBreakStyle = hlbDefault;
  return Hint;
}

void TBaseVirtualTree::DoGetHintKind(PVirtualNode Node, TColumnIndex Column, TVTHintKind& Kind) {
  // The default goes in first, so a handler that leaves Kind alone gets the tree's usual kind.
  Kind = GetDefaultHintKind();
  if (OnGetHintKind) OnGetHintKind(this, Node, Column, Kind);
}

void TBaseVirtualTree::DoGetHintSize(PVirtualNode Node, TColumnIndex Column, TRect& R) {
  // Without a handler R stays as it came in. CMHintShow passes an empty rectangle and takes an
  // empty result to mean that an owner-drawn hint has nothing to show.
  if (OnGetHintSize) OnGetHintSize(this, Node, Column, R);
}

bool TBaseVirtualTree::HintAllowed() const {
  // A tree without a parent form can only go by its own focus; otherwise its form must be the
  // active one, so background windows show no hints.
  const TCustomForm* Form = GetParentForm();
  if (Form == nullptr) return Focused();
  return Application != nullptr && Application->Initialized() && Application->Screen().ActiveForm() == Form;
}

// Decides whether a hint appears for the pointer position and fills Info with text, position and
// the rectangle in which it stays valid. The sources are tried in order: a column hint over the
// header, a tooltip or node hint over a cell, and the control's plain Hint.
bool TBaseVirtualTree::CMHintShow(THintInfo& Info) {
  const TPoint P = Info.CursorPos;
  // While the pointer stays in the rectangle of the last tree hint, the hint is not built again.
  // The wheel and the pointer leaving the tree empty this rectangle, which makes a new hint
  // possible.
  if (FLastHintRect.Contains(P)) return false;
  bool TreeHint = false;
  bool Show = false;
  TVTTooltipLineBreakStyle LineBreak = hlbDefault;
  THitInfo Hit;
  GetHitTestInfoAt(P.X, P.Y, true, Hit);
  const bool Permitted = HintAllowed() && ShowHint && !FStates.Contains(tsDragging) && !Dragging() &&
                         !IsMouseSelecting() && !FStates.Contains(tsPainting) && !FStates.Contains(tsScrolling) &&
                         !HeaderBusy();
  if (!Permitted) {
    // Forgetting the rectangle lets the same cell show its hint again once the drag, scroll or
    // paint that blocked it is over.
    FLastHintRect = TRect{};
    DoStateChange({}, {tsHint});
    return false;
  }
  TVirtualTreeColumns& Columns = FHeader->Columns();
  const bool UseColumns = FHeader->UseColumns();
  std::string HeaderText;
  if (UseColumns && FHeader->Options().Contains(hoShowHint) && FHeader->InHeader(P)) {
    Info.CursorRect = FHeaderRect;
    int32_t Left = 0, Right = 0;
    const TColumnIndex Column = Columns.GetColumnAndBounds(P, Left, Right);
    const TPoint Bottom = ClientToScreen(TPoint{0, FHeaderRect.Bottom});
    // Moves the hint below the header if the proposed place would cover it.
    Info.HintPos.Y = std::max(Info.HintPos.Y, Bottom.Y);
    if (Columns.IsValidColumn(Column) && !FStates.Contains(tsLeftButtonDown)) {
      HeaderText = Columns.GetItem(Column)->Hint;
      TreeHint = Show = !HeaderText.empty();
      // The null node marks a header hint; the node-related steps further down test for it before
      // using the node.
      FHintData.Node = nullptr;
      FHintData.Column = Column;
    }
  } else if (HintMode != hmDefault) {
    PVirtualNode Node = Hit.HitNode;
    const TColumnIndex Column = Hit.HitColumn;
    if (Node != nullptr && Column != InvalidColumn) {
      TVTHintKind Kind = vhkText;
      DoGetHintKind(Node, Column, Kind);
      FHintData.HintKind = Kind;
      FHintData.HintRect = TRect{};
      bool Possible = true;
      if (Kind == vhkOwnerDraw) {
        DoGetHintSize(Node, Column, FHintData.HintRect);
        // HintRect was emptied above, so an owner-drawn hint without a size from the handler is
        // not shown.
        Possible = !FHintData.HintRect.IsEmpty();
      }
      // The span of the cell: the column, widened over following empty cells with spanning.
      int32_t SpanLeft = 0, SpanRight = ClientWidth();
      if (Column != NoColumn && Columns.IsValidColumn(Column)) {
        const TVirtualTreeColumn* C = Columns.GetItem(Column);
        Columns.GetColumnBounds(Column, SpanLeft, SpanRight);
        // Fixed columns do not scroll; the others move with FOffsetX. A column at 200 to 300 with
        // FOffsetX = -50 shows at 150 to 250, and an empty 40 pixel cell after it widens the span
        // to 290.
        if (!C->Options().Contains(coFixed)) {
          SpanLeft += FOffsetX;
          SpanRight += FOffsetX;
        }
        if (FOptions.AutoOptions.Contains(toAutoSpanColumns))
          for (TColumnIndex Next = Columns.GetNextVisibleColumn(Column); Columns.IsValidColumn(Next) &&
                                                                        ColumnIsEmpty(Node, Next);
               Next = Columns.GetNextVisibleColumn(Next))
            SpanRight += Columns.GetItem(Next)->Width();
      }
      if (Possible && HintMode == hmTooltip) {
        TRect R;
        bool Inside = false;
        if (Node->States.Contains(vsMultiline)) {
          // A multi-line node gets its tooltip whenever the pointer is on the label; being cut off
          // is not tested.
          if (Hit.HitPositions.Contains(hiOnItemLabel)) {
            R = GetDisplayRect(Node, Column, true);
            Inside = true;
          }
        } else {
          // A single-line text gets a tooltip only if the pointer is on it and part of it is
          // hidden. With a span ending at 200 the limit is 199: a text ending at 198 with a margin
          // of 4 gives 202 and counts as cut off.
          R = GetDisplayRect(Node, Column, true, true);
          const TPoint Margin = DoGetCellContentMargin(Node, Column, ccmtBottomRightOnly, nullptr);
          Inside = R.Contains(P) && P.X >= SpanLeft && P.X < SpanRight &&
                   (R.Right + Margin.X > std::min(ClientWidth(), SpanRight - 1) || R.Left < std::max(SpanLeft, 0) ||
                    R.Bottom + Margin.Y > ClientHeight() || R.Top < 0);
        }
        if (Inside) {
          TreeHint = Show = true;
          // The tooltip is placed over the text itself, so the full text appears where the cut-off
          // one stands.
          Info.HintPos = ClientToScreen(TPoint{R.Left, R.Top});
          Info.CursorRect = R;
        }
      } else if (Possible) {
        // A node hint is valid over the whole cell with its spanned neighbours, and is placed at
        // least 2 pixels below the row so that it does not hide it.
        TRect R = GetDisplayRect(Node, Column, false);
        R.Left = std::min(R.Left, SpanLeft);
        R.Right = std::max(R.Right, SpanRight);
        Info.CursorRect = R;
        Info.HintPos.Y = std::max(Info.HintPos.Y, ClientToScreen(TPoint{0, R.Bottom}).Y + 2);
        TreeHint = Show = true;
      }
      FHintData.Node = Node;
      FHintData.Column = Column;
    } else if (HintMode == hmHintAndDefault) {
      Info.HintStr = ShortHint(Hint);
      Show = !Info.HintStr.empty();
    }
  } else {
    Info.HintStr = ShortHint(Hint);
    Show = !Info.HintStr.empty();
  }

  if (TreeHint) {
    FLastHintRect = Info.CursorRect;
    if (!HeaderText.empty())
      Info.HintStr = HeaderText;
    else if (HintMode == hmTooltip)
      Info.HintStr = DoGetNodeTooltip(FHintData.Node, FHintData.Column, LineBreak);
    else
      Info.HintStr = DoGetNodeHint(FHintData.Node, FHintData.Column, LineBreak);
    // Only the default style is replaced; a line break style chosen by DoGetNodeHint or
    // DoGetNodeTooltip is kept.
    if (LineBreak == hlbDefault && FHintData.Node != nullptr && FHintData.Node->States.Contains(vsMultiline))
      LineBreak = hlbForceMultiLine;
    if (LineBreak == hlbForceMultiLine && FHintData.Node != nullptr)
      Info.HintMaxWidth = GetDisplayRect(FHintData.Node, FHintData.Column, true).Width();
    FHintData.Tree = this;
    // Moving on within the cell keeps the hint (a move to another cell hides it).
    if (FHintData.Node != nullptr) {
      FLastHintNode = FHintData.Node;
      FLastHintColumn = FHintData.Column;
    }
    FHintData.HintText = HeaderText;
    // An empty text suppresses the hint, but FLastHintRect is already set, so the text is not
    // asked for again while the pointer remains in that rectangle.
    Show = !Info.HintStr.empty();
  } else {
    FLastHintRect = TRect{};
  }
  if (Show)
    DoStateChange({tsHint});
  else
    DoStateChange({}, {tsHint});
  return Show;
}

// ---- Drag and drop ----------------------------------------------------------------------------

bool TBaseVirtualTree::DoBeforeDrag(PVirtualNode Node, TColumnIndex Column) {
  // Without a handler a drag in manual mode is refused. HandleMouseDown does not ask here when
  // DragMode is automatic or a drag is already running.
  bool Allowed = false;
  if (OnDragAllowed) OnDragAllowed(this, Node, Column, Allowed);
  return Allowed;
}

void TBaseVirtualTree::DoStartDrag(TDragObject*& DragObject) {
  TCustomControl::DoStartDrag(DragObject);
  // An object supplied at the start of the drag is remembered, because DoDragMsg then passes that
  // object to the handlers instead of the dragged control.
  if (DragObject != nullptr) DoStateChange({tsUserDragObject});
}

int64_t TBaseVirtualTree::DoDragMsg(TDragMessage Msg, TPoint ScreenPos, TDragObject* Source, TControl* Target,
                                    bool Docking) {
  if (Docking) return TCustomControl::DoDragMsg(Msg, ScreenPos, Source, Target, Docking);
  // Handlers see the dragged control, unless the drag carries an object of its own.
  TComponent* From = Source;
  if (!FStates.Contains(tsUserDragObject))
    if (auto* C = dynamic_cast<TDragControlObject*>(Source)) From = C->Control;
  // Enter, leave and move return the inherited result; a drop and a target search leave it at 0.
  int64_t Result = 0;
  switch (Msg) {
    case dmDragEnter:
    case dmDragLeave:
    case dmDragMove: {
      TDragState State = dsDragMove;
      if (Msg == dmDragEnter) {
        DoStateChange({tsDragging});
        State = dsDragEnter;
      } else if (Msg == dmDragLeave) {
        // tsDragFinished takes the place of tsDragging so that DragFinished still recognises a
        // drag to clean up after the pointer has left the tree.
        DoStateChange({tsDragFinished}, {tsDragging});
        State = dsDragLeave;
      } else {
        const TPoint P = ScreenToClient(ScreenPos);
        DoAutoScroll(P.X, P.Y);
      }
      // Runs before the inherited call because it sets FDropTargetNode and FLastDropMode, and the
      // DragOver overload with client coordinates passes on FLastDropMode.
      DragOver(From, DragKeyState(), State, ScreenPos);
      Result = TCustomControl::DoDragMsg(Msg, ScreenPos, Source, Target, Docking);
      // Saved before the leave branch clears FDropTargetNode; a dmDragDrop that arrives after a
      // leave takes the target back from here.
      FSavedDropTarget = FDropTargetNode;
      if (Msg == dmDragLeave) {
        StopTimer(ExpandTimer);
        InvalidateNode(FDropTargetNode);
        FDropTargetNode = nullptr;
      }
      break;
    }
    case dmDragDrop:
      InvalidateNode(FDropTargetNode);
      // Restored ahead of the inherited call, so code run by the drop can still read the target
      // node. Both fields are cleared afterwards.
      FDropTargetNode = FSavedDropTarget;
      StopTimer(ExpandTimer);
      TCustomControl::DoDragMsg(Msg, ScreenPos, Source, Target, Docking);
      InvalidateNode(FDropTargetNode);
      FDropTargetNode = FSavedDropTarget = nullptr;
      // A tree that took another control's drop is done with it (the source tree ends its own
      // drag in DragFinished); left dragging, it would never show a hint again.
      if (!Dragging()) DoStateChange({}, {tsDragging});
      break;
    case dmFindTarget:
      // The drag has started: the press no longer deselects the other nodes on release.
      if (FStates.Contains(tsDragPending)) DoStateChange({tsDragging}, {tsDragPending, tsClearPending});
      break;
    default: break;
  }
  return Result;
}

// Follows the pointer during a drag: scrolls near the edges, finds the node and drop mode,
// repaints the drop mark and tells the application. Pt is in screen coordinates, while the event
// receives client coordinates.
int64_t TBaseVirtualTree::DragOver(TComponent* Source, TShiftState KeyState, TDragState State, TPoint Pt) {
  try {
    const TPoint P = ScreenToClient(Pt);
    const TScrollDirections Directions = DetermineScrollDirections(P.X, P.Y);
    if (!Directions.Empty()) {
      // One step is at most the height of the row area, so no rows are jumped over unseen.
      // Scrolling up raises the offset: with FOffsetY = -100 and an increment of 20 it becomes
      // -80.
      const int32_t Vertical = std::min(RowsClientHeight(), static_cast<int32_t>(FScrollBarOptions.VerticalIncrement()));
      const int32_t Horizontal = FScrollBarOptions.HorizontalIncrement();
      int32_t DX = 0, DY = 0;
      if (Directions.Contains(sdUp)) DY = Vertical;
      if (Directions.Contains(sdDown)) DY = -Vertical;
      if (Directions.Contains(sdLeft)) DX = Horizontal;
      if (Directions.Contains(sdRight)) DX = -Horizontal;
      DoSetOffsetXY(TPoint{FOffsetX + DX, FOffsetY + DY}, AllScrollUpdateOptions, nullptr);
    }
    TShiftState Shift = KeyState;
    // DragKeyState reports modifier keys only, so the held buttons are added from the tree's own
    // states.
    if (FStates.Contains(tsLeftButtonDown)) Shift.Include(ssLeft);
    if (FStates.Contains(tsMiddleButtonDown)) Shift.Include(ssMiddle);
    if (FStates.Contains(tsRightButtonDown)) Shift.Include(ssRight);
    THitInfo Hit;
    // Must follow the scrolling above, since another row may now lie under the same point.
    GetHitTestInfoAt(P.X, P.Y, true, Hit);
    const TRect NodeRect = Hit.HitNode != nullptr ? GetDisplayRect(Hit.HitNode, NoColumn, false) : TRect{};
    const TDropMode Mode = DetermineDropMode(P, Hit, NodeRect);
    if (Hit.HitNode != FDropTargetNode || Mode != FLastDropMode) {
      FLastDropMode = Mode;
      if (Hit.HitNode == FDropTargetNode) {
        // Same node, different mode: only the drop mark moves, so the expand timer keeps running.
        if (FDropTargetNode != nullptr) InvalidateNode(FDropTargetNode);
      } else {
        // A new target stops the timer of the old one, which would otherwise open a node the
        // pointer has merely passed.
        StopTimer(ExpandTimer);
        PVirtualNode Old = FDropTargetNode;
        FDropTargetNode = Hit.HitNode;
        if (FFocusedColumn < 0) FFocusedColumn = FHeader->MainColumn();
        if (Old != nullptr) InvalidateNode(Old);
        if (FDropTargetNode != nullptr) {
          InvalidateNode(FDropTargetNode);
          if (FOptions.AutoOptions.Contains(toAutoDropExpand) && FDropTargetNode->States.Contains(vsHasChildren))
            SetTimer(ExpandTimer, AutoExpandDelay);
        }
      }
    }
    DoDragOver(Source, Shift, State, P, Mode);
    return 0;
  } catch (const std::exception&) {
    // An exception, including one thrown by the application's handler, becomes a result code here
    // and does not travel into the code that delivers the drag.
    return E_UNEXPECTED_CODE;
  }
}

TDropMode TBaseVirtualTree::DetermineDropMode(TPoint P, const THitInfo& HitInfo, const TRect& NodeRect) {
  if (HitInfo.HitNode == nullptr) return dmNowhere;
  const THitPositions& At = HitInfo.HitPositions;
  // On the text or an icon, or with drop marks switched off, the drop goes onto the node itself.
  // Elsewhere in the row its middle decides: in a row from 40 to 60, Y = 49 gives dmAbove and Y =
  // 50 gives dmBelow.
  if (At.Contains(hiOnItemLabel) || At.Contains(hiOnNormalIcon) || At.Contains(hiOnStateIcon) ||
      !FOptions.PaintOptions.Contains(toShowDropmark))
    return dmOnNode;
  return (NodeRect.Top + NodeRect.Bottom) / 2 > P.Y ? dmAbove : dmBelow;
}

bool TBaseVirtualTree::DoDragOver(TComponent* Source, TShiftState Shift, TDragState State, TPoint Pt, TDropMode Mode) {
  // Without a handler nothing is accepted.
  bool Accept = false;
  if (OnDragOver) OnDragOver(this, Source, Shift, State, Pt, Mode, Accept);
  return Accept;
}

void TBaseVirtualTree::DoDragDrop(TComponent* Source, TShiftState Shift, TPoint Pt, TDropMode Mode) {
  if (OnDragDrop) OnDragDrop(this, Source, Shift, Pt, Mode);
}

void TBaseVirtualTree::DragOver(TComponent* Source, int32_t X, int32_t Y, TDragState State, bool& Accept) {
  // Uses the mode found by the last screen-coordinate DragOver, which DoDragMsg calls first for
  // enter, leave and move.
  Accept = DoDragOver(Source, DragKeyState(), State, TPoint{X, Y}, FLastDropMode);
}

void TBaseVirtualTree::DragDrop(TComponent* Source, int32_t X, int32_t Y) {
  DoDragDrop(Source, DragKeyState(), TPoint{X, Y}, FLastDropMode);
}

TShiftState TBaseVirtualTree::DragKeyState() const {
  // The * of two sets is their intersection, so held keys other than these modifiers are dropped.
  if (Application == nullptr) return {};
  // A held Control key is reported as ssCtrl and ssMeta alike; both stay.
  return Application->Screen().HeldKeys() * TShiftState{ssShift, ssCtrl, ssMeta};
}

void TBaseVirtualTree::DoDragExpand() {
  // Stopped first so that one wait expands at most once.
  StopTimer(ExpandTimer);
  // The target may have changed since the timer was set. An open node is left out because
  // ToggleNode would close it.
  if (FDropTargetNode != nullptr && FDropTargetNode->States.Contains(vsHasChildren) &&
      !FDropTargetNode->States.Contains(vsExpanded))
    ToggleNode(FDropTargetNode);
}

void TBaseVirtualTree::DoEndDrag(TComponent* Target, int32_t X, int32_t Y) {
  TCustomControl::DoEndDrag(Target, X, Y);
  // Keeps the drop point just for the DragFinished call below. With the flag cleared again, a
  // later cancelled drag uses the pointer position instead of this old point.
  FDragEndPos = TPoint{X, Y};
  FHasDragEndPos = true;
  DragFinished();
  FHasDragEndPos = false;
}

void TBaseVirtualTree::DragCanceled() {
  TCustomControl::DragCanceled();
  DragFinished();
}

void TBaseVirtualTree::DragFinished() {
  // DoEndDrag and DragCanceled both come here; the first call clears these states, so a second one
  // does nothing.
  if (!FStates.Contains(tsDragPending) && !FStates.Contains(tsDragging) && !FStates.Contains(tsDragFinished)) return;
  // Must happen before MouseUp: HandleMouseUp returns at once while tsDragPending is set and would
  // leave its own pending states behind.
  DoStateChange({}, {tsUserDragObject, tsDragging, tsDragPending, tsDragFinished});
  // The release of the press that began the drag went to the drag: run it now, where the
  // drag ended (or where the pointer is, for a cancelled drag).
  const TPoint P = FHasDragEndPos ? FDragEndPos : CursorClientPos();
  // The button states are still set because the tree did not get the release; MouseUp clears the
  // matching one. Left is the fallback.
  const TMouseButton Button = FStates.Contains(tsRightButtonDown)    ? TMouseButton::mbRight
                              : FStates.Contains(tsMiddleButtonDown) ? TMouseButton::mbMiddle
                                                                     : TMouseButton::mbLeft;
  MouseUp(Button, TShiftState{}, P.X, P.Y);
}

void TBaseVirtualTree::DragLeave() {
  StopTimer(ExpandTimer);
  InvalidateNode(FDropTargetNode);
  FDropTargetNode = nullptr;
  // Tells the handler with no source and an empty point; the mode is the last one found.
  DoDragOver(nullptr, TShiftState{}, dsDragLeave, TPoint{}, FLastDropMode);
}

void TBaseVirtualTree::DoDragging(TPoint P) {
  if (FCurrentHotNode != nullptr) {
    InvalidateNode(FCurrentHotNode);
    FCurrentHotNode = nullptr;
  }
  // The focused node joins the selection before the drag list is taken, so the node under the
  // press is part of what is dragged.
  if (FFocusedNode != nullptr && !Selected(FFocusedNode)) AddToSelection(FFocusedNode);
  // Trimmed: a selected node below another selected node is left out, since its ancestor already
  // brings it along.
  FDragSelection = GetSortedSelection(true);
  // Empties the list on leaving the method, also when a handler throws, so no node pointers
  // outlive the drag.
  struct TRelease {
    TNodeArray& A;
    ~TRelease() { A.clear(); }
  } Release{FDragSelection};
  // Cancels the deselection that HandleMouseUp would do on release; the release replayed by
  // DragFinished would otherwise reduce the dragged selection to one node.
  DoStateChange({}, {tsClearPending});
  TDragObject* Object = nullptr;
  DoStartDrag(Object);
  FLastDropMode = dmOnNode;
  DoEndDrag(this, P.X, P.Y);
  if (Application != nullptr && Application->Initialized()) Application->Backend().SetScreenCursor(crDefault);
}
