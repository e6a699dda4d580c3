/*
 * Maintains a tree of linked node records with running totals of nodes, heights and shown rows, on
 * which walking, filtering, sorting, moving and selecting are built. Children start blank and are
 * filled in through event handlers once a walk or call needs them. Structural changes adjust links
 * and totals together, then mark the position cache stale; outside an update batch the cache,
 * scroll bars and window follow at once, inside one they wait for the outermost EndUpdate. The
 * selection is a separate array sorted by node address, in which removed entries may stay marked
 * until it is packed.
 */
#include "arborline/Arborline.Core.h"

#include "brisel/source/paintbox/Brisel.Bitmap.h"
#include "brisel/source/paintbox/Brisel.DrawingCanvas.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Serves both as the number of shown rows between two cache entries and as the row count a tree
// must exceed before the cache is built at all. With 5000 shown rows the entries stand at rows 0,
// 2000 and 4000.
constexpr uint32_t CacheThreshold = 2000;
constexpr uint8_t DefaultAlign = 50;

// Raises the update count for a scope without the notifications of BeginUpdate/EndUpdate.
class [[nodiscard]] TUpdateCountGuard {
 public:
  explicit TUpdateCountGuard(uint32_t& Count) : FCount(Count) { ++FCount; }
  ~TUpdateCountGuard() { --FCount; }
  TUpdateCountGuard(const TUpdateCountGuard&) = delete;
  TUpdateCountGuard& operator=(const TUpdateCountGuard&) = delete;

 private:
  uint32_t& FCount;
};

// Runs a closing call when the scope ends, also when it ends by an exception.
template <typename F>
class [[nodiscard]] TScopeExit {
 public:
  explicit TScopeExit(F Fn) : FFn(std::move(Fn)) {}
  ~TScopeExit() { FFn(); }
  TScopeExit(const TScopeExit&) = delete;
  TScopeExit& operator=(const TScopeExit&) = delete;

 private:
  F FFn;
};

// An entry marked for removal from a node array has its address made odd.
bool IsMarked(PVirtualNode Node) { return (reinterpret_cast<uintptr_t>(Node) & 1) != 0; }
// Node records come from calloc and so have even addresses, which leaves the lowest bit free.
// Adding 1 keeps the entry's place in address order, but the result must not be dereferenced, and
// a second call on the same entry would make it even again.
PVirtualNode Marked(PVirtualNode Node) { return reinterpret_cast<PVirtualNode>(reinterpret_cast<uintptr_t>(Node) + 1); }

// NodeHeight is a 16-bit field, so values are limited before the cast: -5 becomes 0 and 70000
// becomes 65535.
uint32_t ClampHeight(int64_t Value) { return static_cast<uint32_t>(std::clamp<int64_t>(Value, 0, UINT16_MAX)); }

}  // namespace

// Climbs to the root, which is recognised by a NextSibling that points to itself; the last sibling
// of ordinary nodes has null there. The root's Parent field holds the tree object instead of a
// node. The node must be linked into a tree, or the climb has no end point.
TBaseVirtualTree* TreeFromNode(PVirtualNode Node) {
  if (!Node) return nullptr;
  while (Node->NextSibling != Node) Node = Node->Parent;
  return reinterpret_cast<TBaseVirtualTree*>(Node->Parent);
}

// Sorts the inclusive range First to Last in place; an empty or one-element range returns at once.
// The left part is sorted by recursion and the right part by going round the outer loop again.
void QuickSortNodesByAddress(TNodeArray& Nodes, int32_t First, int32_t Last) {
  auto Key = [](PVirtualNode N) { return reinterpret_cast<uintptr_t>(N); };
  while (First < Last) {
    int32_t I = First, J = Last;
    // The pivot is kept as a value, not as an index, because the swaps below may move the middle
    // entry.
    const uintptr_t Pivot = Key(Nodes[static_cast<size_t>(First + (Last - First) / 2)]);
    do {
      while (Key(Nodes[static_cast<size_t>(I)]) < Pivot) ++I;
      while (Key(Nodes[static_cast<size_t>(J)]) > Pivot) --J;
      // Equal entries are swapped too and both indices move on, so each round makes progress and
      // the loop ends.
      if (I <= J) {
        std::swap(Nodes[static_cast<size_t>(I)], Nodes[static_cast<size_t>(J)]);
        ++I;
        --J;
      }
    } while (I <= J);
    if (First < J) QuickSortNodesByAddress(Nodes, First, J);
    First = I;
  }
}

// ---- Enumerations -----------------------------------------------------------------------------

bool TVTVirtualNodeEnumerator::MoveNext() {
  // Once the end is reached the walk stays ended. Without this check the null Current would be
  // handed to GetNext, which takes null as the request for the first node and would start over.
  if (!CanMoveNext) return false;
  Current = Enumeration->GetNext(Current);
  CanMoveNext = Current != nullptr;
  return CanMoveNext;
}

// A null Node asks for the first node of the walk, any other for the one after it. The walk keeps
// no position of its own, so each step follows the links as they are at that moment.
PVirtualNode TVTVirtualNodeEnumeration::GetNext(PVirtualNode Node) const {
  const bool CCA = ConsiderChildrenAbove;
  switch (Kind) {
    case ekAll: return Node ? Tree->GetNext(Node, CCA) : Tree->GetFirst(CCA);
    case ekChecked: return Node ? Tree->GetNextChecked(Node, State, CCA) : Tree->GetFirstChecked(State, CCA);
    case ekChildren: return Node ? Tree->GetNextSibling(Node) : Tree->GetFirstChild(StartNode);
    case ekInitialized: return Node ? Tree->GetNextInitialized(Node, CCA) : Tree->GetFirstInitialized(CCA);
    case ekLeaves: return Node ? Tree->GetNextLeaf(Node) : Tree->GetFirstLeaf();
    case ekLevel: return Node ? Tree->GetNextLevel(Node, Level) : Tree->GetFirstLevel(Level);
    case ekNoInit: return Node ? Tree->GetNextNoInit(Node, CCA) : Tree->GetFirstNoInit(CCA);
    case ekSelected: return Node ? Tree->GetNextSelected(Node, CCA) : Tree->GetFirstSelected(CCA);
    case ekVisible:
      return Node ? Tree->GetNextVisible(Node, true) : Tree->GetFirstVisible(StartNode, CCA, IncludeFiltered);
    case ekVisibleChildren:
      return Node ? Tree->GetNextVisibleSibling(Node, IncludeFiltered)
                  : Tree->GetFirstVisibleChild(StartNode, IncludeFiltered);
    case ekVisibleChildrenNoInit:
      return Node ? Tree->GetNextVisibleSiblingNoInit(Node, IncludeFiltered)
                  : Tree->GetFirstVisibleChildNoInit(StartNode, IncludeFiltered);
    case ekVisibleNoInit:
      return Node ? Tree->GetNextVisibleNoInit(Node, CCA)
                  : Tree->GetFirstVisibleNoInit(StartNode, CCA, IncludeFiltered);
  }
  return nullptr;
}

// ---- Construction -----------------------------------------------------------------------------

TBaseVirtualTree::TBaseVirtualTree(TComponent* AOwner) : TCustomControl(AOwner) {
  // The root comes first because methods such as AllocateInternalDataArea dereference FRoot
  // without a check. The old size is 0 as there is no earlier record to grow.
  InitRootNode(0);
  ConstructControl();
}

TBaseVirtualTree::~TBaseVirtualTree() {
  // Set before anything else, so that BeginUpdate and EndUpdate inside Clear skip their
  // notifications and closing work, and Clear passes its own read-only test.
  FDestroying = true;
  InterruptValidation();
  // DeleteChildren and DeleteNode ask IsReadOnly without regard to FDestroying, so the option has
  // to go before Clear or the nodes would stay allocated.
  FOptions.MiscOptions.Exclude(toReadOnly);
  Clear();
  std::free(FRoot);
  // Image lists may outlive the tree: their change links to it go now.
  SetImages(nullptr);
  SetStateImages(nullptr);
}

// ---- Node storage -----------------------------------------------------------------------------

void TBaseVirtualTree::SettleNodeDataSize() {
  // A size of -1 means "not decided yet". The first node, or the first user pointer, fixes it
  // through OnGetNodeDataSize; a negative answer leaves it at -1, so the question is put again
  // next time.
  if (FNodeDataSize != -1) return;
  int32_t Size = FNodeDataSize;
  ValidateNodeDataSize(Size);
  FNodeDataSize = Size < 0 ? -1 : Size;
}

// Returns a record that is not linked to anything yet: the zeroed memory gives null links, index 0
// and no check state. Its totals describe one node without shown children, so TotalCount is 1 and
// TotalHeight equals NodeHeight.
PVirtualNode TBaseVirtualTree::MakeNewNode() {
  SettleNodeDataSize();
  const size_t UserSize = FNodeDataSize > 0 ? static_cast<size_t>(FNodeDataSize) : 0;
  // One block holds the node header, then the internal areas, then the user data. GetNodeData
  // relies on exactly this order.
  auto* Node = static_cast<PVirtualNode>(std::calloc(1, sizeof(TVirtualNode) + FInternalDataSize + UserSize));
  if (!Node) throw std::bad_alloc();
  Node->TotalCount = 1;
  Node->NodeHeight = static_cast<uint16_t>(FDefaultNodeHeight);
  Node->TotalHeight = Node->NodeHeight;
  Node->States = {vsVisible};
  Node->Align = DefaultAlign;
  return Node;
}

// Returns the byte offset of the new area from the start of a node record, the same for all nodes.
// The size is rounded up to a multiple of 8, so a request for 12 bytes takes 16 and the next area
// starts aligned.
uint32_t TBaseVirtualTree::AllocateInternalDataArea(uint32_t Size) {
  assert(FRoot->ChildCount == 0 && "internal areas are reserved before nodes exist");
  const uint32_t OldSize = static_cast<uint32_t>(sizeof(TVirtualNode)) + FInternalDataSize;
  FInternalDataSize += (Size + 7) & ~7u;
  InitRootNode(OldSize);
  return OldSize;
}

void TBaseVirtualTree::InitRootNode(uint32_t OldSize) {
  const size_t NewSize = sizeof(TVirtualNode) + FInternalDataSize;
  if (!FRoot) {
    FRoot = static_cast<PVirtualNode>(std::calloc(1, NewSize));
    if (!FRoot) throw std::bad_alloc();
  } else {
    // The root may move here. Children hold its address in Parent, which is why areas can only be
    // added while the root has none.
    auto* Grown = static_cast<PVirtualNode>(std::realloc(FRoot, NewSize));
    if (!Grown) throw std::bad_alloc();
    FRoot = Grown;
    // realloc leaves the added tail undefined, while the first allocation is all zeros. OldSize is
    // the size of the whole former record in bytes, not of one area.
    if (NewSize > OldSize) std::memset(reinterpret_cast<char*>(FRoot) + OldSize, 0, NewSize - OldSize);
  }
  // TreeFromNode reads the tree back from this field. Any climb through Parent must therefore stop
  // at FRoot and not go one step further. The self-links below mark the record as the root.
  FRoot->Parent = reinterpret_cast<PVirtualNode>(this);
  FRoot->PreviousSibling = FRoot;
  FRoot->NextSibling = FRoot;
  // The root counts as expanded and visible, so heights and row counts of top-level nodes always
  // reach its totals.
  FRoot->States = {vsInitialized, vsExpanded, vsHasChildren, vsVisible};
  // The root counts itself, so an empty tree has a TotalCount of 1. Its TotalHeight likewise
  // includes one default row height on top of the content.
  FRoot->TotalCount = 1;
  FRoot->NodeHeight = static_cast<uint16_t>(FDefaultNodeHeight);
  FRoot->TotalHeight = FDefaultNodeHeight;
  FRoot->Align = DefaultAlign;
}

// Without a handler each node gets 8 bytes of user data; a handler sees that value and may replace
// it.
void TBaseVirtualTree::ValidateNodeDataSize(int32_t& Size) {
  Size = 8;
  if (OnGetNodeDataSize) OnGetNodeDataSize(this, Size);
}

// Gives null for the root and when nodes carry no user data. Handing out the area also marks the
// node, because the caller may store something there that OnFreeNode has to release even if the
// node was never initialised.
void* TBaseVirtualTree::GetNodeData(PVirtualNode Node) {
  if (FNodeDataSize < 1 || !Node || Node == FRoot) return nullptr;
  Node->States.Include(vsOnFreeNodeCallRequired);
  return reinterpret_cast<char*>(Node) + sizeof(TVirtualNode) + FInternalDataSize;
}

// The size is part of each allocation, so existing records cannot take a new one. All nodes are
// dropped and only the top level is created again, blank; deeper levels come back through
// initialisation.
void TBaseVirtualTree::SetNodeDataSize(int32_t Value) {
  if (Value < 0) Value = -1;
  if (Value == FNodeDataSize) return;
  FNodeDataSize = Value;
  // Read before Clear, which brings the count down to 0.
  const uint32_t Count = FRoot->ChildCount;
  Clear();
  SetRootNodeCount(Count);
}

void TBaseVirtualTree::SetRootNodeCount(uint32_t Count) {
  if (Count == FRoot->ChildCount) return;
  BeginUpdate();
  TScopeExit End([this] { EndUpdate(); });
  InterruptValidation();
  SetChildCount(FRoot, Count);
}

uint32_t TBaseVirtualTree::GetChildCount(PVirtualNode Node) const { return (Node ? Node : FRoot)->ChildCount; }

// A sort column below NoColumn turns automatic sorting off even when the option is set; NoColumn
// itself is accepted.
bool TBaseVirtualTree::AutoSortActive() const {
  return FOptions.AutoOptions.Contains(toAutoSort) && SortColumn() >= NoColumn;
}

void TBaseVirtualTree::SetChildCount(PVirtualNode Node, uint32_t NewChildCount) {
  // Grows or shrinks the child list at its end, so the children that stay keep their index. Null
  // stands for the root. Zero is left to DeleteChildren, which does its own totals and
  // notification.
  if (IsReadOnly()) return;
  if (!Node) Node = FRoot;
  if (NewChildCount == 0) {
    DeleteChildren(Node, false);
    return;
  }
  if (NewChildCount == Node->ChildCount) return;
  InterruptValidation();
  if (NewChildCount < Node->ChildCount) {
    while (Node->ChildCount > NewChildCount) DeleteNode(Node->LastChild, true);
  } else {
    const uint32_t Added = NewChildCount - Node->ChildCount;
    // Numbering goes on after the last child: with children 0 to 4 the first new one gets 5.
    uint32_t Index = 0;
    if (Node->LastChild)
      Index = Node->LastChild->Index + 1;
    else
      Node->States.Include(vsHasChildren);
    // New nodes start with vsVisible, so the parent no longer has only hidden children.
    Node->States.Exclude(vsAllChildrenHidden).Exclude(vsHeightMeasured);
    const bool Measure = FOptions.MiscOptions.Contains(toVariableNodeHeight);
    // Totals are gathered here and passed up once at the end, instead of climbing to the root for
    // each new node.
    uint32_t Linked = 0;
    int64_t HeightSum = 0;
    {
      // The sums take in every node linked so far, also when a measure handler fails.
      TScopeExit Count([&] {
        // Height and shown rows count only below an expanded node, the node count always. Adding 3
        // rows of 24 to the root raises its TotalHeight by 72, and FVisibleCount and TotalCount by
        // 3 each.
        if (Node->States.Contains(vsExpanded)) {
          AdjustTotalHeight(Node, HeightSum, true);
          if (GetFullyVisible(Node)) FVisibleCount += Linked;
        }
        AdjustTotalCount(Node, Linked, true);
        Node->ChildCount += Linked;
      });
      for (; Linked < Added; ++Linked) {
        PVirtualNode Child = MakeNewNode();
        Child->Index = Index++;
        Child->PreviousSibling = Node->LastChild;
        if (Node->LastChild) Node->LastChild->NextSibling = Child;
        Child->Parent = Node;
        Node->LastChild = Child;
        if (!Node->FirstChild) Node->FirstChild = Child;
        HeightSum += Child->TotalHeight;
        // The handler sees a node that is already linked and has the default height. Its answer
        // replaces that height in the sum: with a default of 18 and an answer of 40 the sum goes
        // up 18, down 18 and up 40.
        if (Measure) {
          int32_t Height = Child->NodeHeight;
          DoMeasureItem(MeasureCanvas(), Child, Height);
          HeightSum -= Child->TotalHeight;
          Child->NodeHeight = static_cast<uint16_t>(ClampHeight(Height));
          Child->TotalHeight = Child->NodeHeight;
          HeightSum += Child->TotalHeight;
        }
      }
    }
    // Inside a batch the sort is left out here, since EndUpdate sorts the whole tree once when
    // toAutoSort is set.
    if (!IsUpdating() && AutoSortActive()) Sort(Node, SortColumn(), SortDirection(), true);
    InvalidateCache();
  }
  if (!IsUpdating()) {
    ValidateCache();
    UpdateScrollBars(true);
    Invalidate();
  }
  StructureChange(Node == FRoot ? nullptr : Node, crChildAdded);
}

// Appends one child and returns it, or null when the tree is read-only. The pointer stays valid
// after the automatic sort below, which relinks records but does not move them in memory.
PVirtualNode TBaseVirtualTree::AddChild(PVirtualNode Parent, void* UserData) {
  if (IsReadOnly()) return nullptr;
  if (!Parent) Parent = FRoot;
  // Initialising may expand the parent and so create children of its own. Doing it first puts the
  // new child behind those and makes the count passed to SetChildCount right.
  if (!Parent->States.Contains(vsInitialized)) InitNode(Parent);
  // Settle the data size and check it before the child exists, so a refused pointer leaves
  // no half-added node behind.
  if (UserData) {
    SettleNodeDataSize();
    if (FNodeDataSize < static_cast<int32_t>(sizeof(void*)))
      throw EVirtualTreeError("Cannot set initial user data because there is not enough user data space allocated.");
  }
  PVirtualNode Result;
  {
    // The raised count holds back sorting, cache work and the structure report inside
    // SetChildCount. Sorting must wait because the new node is known only as the parent's
    // LastChild until Result is read.
    TUpdateCountGuard Guard(FUpdateCount);
    SetChildCount(Parent, Parent->ChildCount + 1);
    Parent->States.Exclude(vsAllChildrenHidden);
    Result = Parent->LastChild;
  }
  if (UserData) {
    // Stores the pointer value itself at the start of the user area, not the data it points to.
    std::memcpy(GetNodeData(Result), &UserData, sizeof(UserData));
    Result->States.Include(vsOnFreeNodeCallRequired);
  }
  InvalidateCache();
  if (!IsUpdating()) {
    ValidateCache();
    // SetChildCount could only record the structure change while the count was raised, so it is
    // delivered now.
    if (FStates.Contains(tsStructureChangePending)) StructureChange(Parent == FRoot ? nullptr : Parent, crChildAdded);
    if (AutoSortActive()) Sort(Parent, SortColumn(), SortDirection(), true);
    InvalidateToBottom(Parent);
    if (HandleAllocated()) UpdateVerticalScrollBar(true);
  }
  return Result;
}

void TBaseVirtualTree::InternalConnectNode(PVirtualNode Node, PVirtualNode Destination, TBaseVirtualTree* Target,
                                           TVTNodeAttachMode Mode) {
  // Links a detached Node next to or below Destination: in the insert modes Destination is the new
  // sibling, in the add modes the new parent. Afterwards the whole subtree is added to the totals
  // of the new ancestors. With amNoWhere only the transient states are cleared.
  PVirtualNode Run;
  switch (Mode) {
    case amNoWhere: break;
    case amInsertBefore:
      Node->PreviousSibling = Destination->PreviousSibling;
      Destination->PreviousSibling = Node;
      Node->NextSibling = Destination;
      Node->Parent = Destination->Parent;
      // Node takes over the index of Destination, then Destination and all after it move up by
      // one. Inserting before index 2 gives Node 2 and Destination 3.
      Node->Index = Destination->Index;
      if (Node->PreviousSibling)
        Node->PreviousSibling->NextSibling = Node;
      else
        Node->Parent->FirstChild = Node;
      for (Run = Destination; Run; Run = Run->NextSibling) ++Run->Index;
      break;
    case amInsertAfter:
      Node->NextSibling = Destination->NextSibling;
      Destination->NextSibling = Node;
      Node->PreviousSibling = Destination;
      Node->Parent = Destination->Parent;
      if (Node->NextSibling)
        Node->NextSibling->PreviousSibling = Node;
      else
        Node->Parent->LastChild = Node;
      // Node starts with the index of Destination and the loop begins at Node itself, so it also
      // gets its increment: inserted after index 2 it ends with 3.
      Node->Index = Destination->Index;
      for (Run = Node; Run; Run = Run->NextSibling) ++Run->Index;
      break;
    case amAddChildFirst:
      Node->PreviousSibling = nullptr;
      Node->NextSibling = Destination->FirstChild;
      if (Destination->FirstChild)
        Destination->FirstChild->PreviousSibling = Node;
      else
        Destination->LastChild = Node;
      Destination->FirstChild = Node;
      Node->Parent = Destination;
      Node->Index = 0;
      for (Run = Node->NextSibling; Run; Run = Run->NextSibling) ++Run->Index;
      break;
    case amAddChildLast:
      Node->NextSibling = nullptr;
      Node->PreviousSibling = Destination->LastChild;
      if (Destination->LastChild) {
        Destination->LastChild->NextSibling = Node;
        Node->Index = Destination->LastChild->Index + 1;
      } else {
        Destination->FirstChild = Node;
        Node->Index = 0;
      }
      Destination->LastChild = Node;
      Node->Parent = Destination;
      break;
  }
  Node->States.Exclude(vsChecking).Exclude(vsDeleting).Exclude(vsClearing);
  if (Mode == amNoWhere) return;

  PVirtualNode Parent = Node->Parent;
  ++Parent->ChildCount;
  Parent->States.Include(vsHasChildren);
  // TotalCount takes in the whole subtree whether shown or not, while height and shown rows below
  // depend on the parent being expanded.
  Target->AdjustTotalCount(Parent, Node->TotalCount, true);
  if (Parent->States.Contains(vsExpanded) && Node->States.Contains(vsVisible)) {
    Target->AdjustTotalHeight(Parent, Node->TotalHeight, true);
    if (Target->GetFullyVisible(Node))
      Target->FVisibleCount += Target->CountVisibleChildren(Node) + (Target->GetEffectivelyVisible(Node) ? 1 : 0);
  }
  // One shown child is enough to clear the flag. A hidden child sets it only when it is the sole
  // child; among others it leaves the flag as it was.
  if (Parent != Target->FRoot) {
    if (Target->GetEffectivelyVisible(Node))
      Parent->States.Exclude(vsAllChildrenHidden);
    else if (Parent->ChildCount == 1)
      Parent->States.Include(vsAllChildrenHidden);
  }
}

void TBaseVirtualTree::InternalDisconnectNode(PVirtualNode Node, bool KeepFocus, bool Reindex) {
  // Takes Node out of its sibling list and its share out of the ancestors' totals. The record
  // stays allocated and keeps its own Parent and sibling pointers. Callers that take all siblings
  // away pass Reindex as false to save the renumbering after each one.
  if (Node == FFocusedNode && !KeepFocus) {
    DoFocusNode(nullptr, false);
    DoFocusChange(FFocusedNode, FFocusedColumn);
  }
  // ResetRangeAnchor copies FFocusedNode, so it has to run after the focus has been dealt with.
  if (Node == FRangeAnchor) ResetRangeAnchor();
  PVirtualNode Parent = Node->Parent;
  // While a parent loses all its children in DeleteChildren, scanning the remaining ones after
  // each removal would be wasted work.
  const bool RecomputeHidden = Parent != FRoot && !Parent->States.Contains(vsClearing);
  // DeleteChildren has already unlinked a node in this state and settles the totals itself, so
  // doing it again here would subtract them twice.
  if (Node->States.Contains(vsDeleting)) {
    if (RecomputeHidden && IsUpdating()) DoStateChange({tsUpdateHiddenChildrenNeeded});
    return;
  }

  // Decide everything that depends on the parent's states before they change below.
  const bool WasExpanded = Parent->States.Contains(vsExpanded);
  const bool WasShown = GetFullyVisible(Node);
  const uint32_t ShownRows = WasShown ? CountVisibleChildren(Node) + (GetEffectivelyVisible(Node) ? 1 : 0) : 0;

  Node->States.Exclude(vsChecking);
  --Parent->ChildCount;
  // A node without children cannot stay expanded. The root is the exception, because its children
  // must show as soon as they are added.
  if (Parent->ChildCount == 0) {
    Parent->States.Exclude(vsAllChildrenHidden).Exclude(vsHasChildren);
    if (Parent != FRoot) Parent->States.Exclude(vsExpanded);
  }
  AdjustTotalCount(Parent, -static_cast<int64_t>(Node->TotalCount), true);
  if (WasExpanded && Node->States.Contains(vsVisible))
    AdjustTotalHeight(Parent, -static_cast<int64_t>(Node->TotalHeight), true);
  FVisibleCount -= ShownRows;

  if (Node->PreviousSibling)
    Node->PreviousSibling->NextSibling = Node->NextSibling;
  else
    Parent->FirstChild = Node->NextSibling;
  if (Node->NextSibling) {
    Node->NextSibling->PreviousSibling = Node->PreviousSibling;
    if (Reindex) {
      // Later siblings close the gap: when index 3 of 0 to 5 goes, the old 4 becomes 3 and the old
      // 5 becomes 4.
      uint32_t Index = Node->Index;
      for (PVirtualNode Run = Node->NextSibling; Run; Run = Run->NextSibling) Run->Index = Index++;
    }
  } else {
    Parent->LastChild = Node->PreviousSibling;
  }
  // The flag is decided on the remaining children, so it is computed after unlinking.
  if (RecomputeHidden) {
    if (IsUpdating())
      DoStateChange({tsUpdateHiddenChildrenNeeded});
    else
      DetermineHiddenChildrenFlag(Parent);
  }
}

void TBaseVirtualTree::DeleteNode(PVirtualNode Node, bool Reindex) {
  // Removes Node with everything below it. When the parent is in vsClearing, the call comes from
  // DeleteChildren, which sends one report and rebuilds the cache once for all children, so these
  // steps are skipped here.
  if (!Node || Node == FRoot || IsReadOnly()) return;
  // Kept in a local because the parent is still needed after Node has been freed.
  PVirtualNode Parent = Node->Parent;
  const bool ParentClearing = Parent->States.Contains(vsClearing);
  if (!ParentClearing) StructureChange(Parent == FRoot ? nullptr : Parent, crChildDeleted);
  // Removing rows can change the scroll offsets. If they differ at the end the whole window is
  // redrawn; otherwise the part from the parent down is enough.
  const int32_t LastLeft = FOffsetX, LastTop = FOffsetY;
  if (Node->States.Contains(vsSelected)) {
    // In a batch the selection entry is only marked and packed away later; outside one it is taken
    // out at once.
    if (IsUpdating()) {
      InternalRemoveFromSelection(Node);
    } else {
      const bool WasSynch = FStates.Contains(tsSynchMode);
      // Synchronous mode makes Change report immediately instead of starting the timer, so
      // OnChange runs while Node still exists.
      FStates.Include(tsSynchMode);
      TScopeExit Restore([&] { if (!WasSynch) FStates.Exclude(tsSynchMode); });
      RemoveFromSelection(Node);
      InvalidateToBottom(Parent);
    }
  } else {
    InvalidateToBottom(Parent);
  }
  if (FStates.Contains(tsHint)) {
    CancelHint();
    DoStateChange({}, {tsHint});
  }
  if (!ParentClearing) InterruptValidation();
  // The children go first, so that the totals of Node cover only itself when it is unlinked.
  DeleteChildren(Node, false);
  InternalDisconnectNode(Node, false, Reindex);
  DoFreeNode(Node);
  if (!ParentClearing) {
    DetermineHiddenChildrenFlag(Parent);
    InvalidateCache();
    if (!IsUpdating()) {
      ValidateCache();
      UpdateScrollBars(true);
      if (LastLeft != FOffsetX || LastTop != FOffsetY) Invalidate();
    }
  }
}

void TBaseVirtualTree::DeleteChildren(PVirtualNode Node, bool ResetHasChildren) {
  // Deletes the children from last to first. With ResetHasChildren false the node still claims to
  // have children, so EnsureChildren can create them again later. A node without children only has
  // that flag reset if asked.
  if (!Node || Node->ChildCount == 0 || IsReadOnly()) {
    if (Node && ResetHasChildren) Node->States.Exclude(vsHasChildren);
    return;
  }
  int32_t LastLeft, LastTop;
  {
    // Makes the nested DeleteNode calls behave as in a batch: selection entries are only marked,
    // and cache and scroll bars are left to the end of this method.
    TUpdateCountGuard Guard(FUpdateCount);
    InterruptValidation();
    LastLeft = FOffsetX;
    LastTop = FOffsetY;
    // Tells whether the child rows are part of FVisibleCount. Each call takes off only its direct
    // children; deeper rows are taken off by the nested calls, which still see this node expanded
    // because vsExpanded is dropped only after the loop.
    const bool Shown = Node == FRoot || (GetFullyVisible(Node) && Node->States.Contains(vsExpanded));
    Node->States.Include(vsClearing);
    TScopeExit Unclear([Node] { Node->States.Exclude(vsClearing); });
    for (PVirtualNode Run = Node->LastChild; Run;) {
      // Read before the record is freed by DeleteNode.
      PVirtualNode Previous = Run->PreviousSibling;
      if (Shown && GetEffectivelyVisible(Run)) --FVisibleCount;
      // Tells InternalDisconnectNode that the unlinking is done here, and GetNodeHeight not to
      // measure a node that is about to go.
      Run->States.Include(vsDeleting);
      if (Previous) Previous->NextSibling = nullptr;
      // Unlink before freeing, so that a failing handler leaves the rest consistent.
      Node->LastChild = Previous;
      if (!Previous) Node->FirstChild = nullptr;
      --Node->ChildCount;
      DeleteNode(Run, true);
      Run = Previous;
    }
    if (ResetHasChildren) Node->States.Exclude(vsHasChildren);
    if (Node != FRoot) Node->States.Exclude(vsExpanded);
    Node->ChildCount = 0;
    // A node that is itself being deleted does not pass its difference upwards. The outermost call
    // sets the totals of its own node, and that one difference already covers the whole subtree.
    if (Node == FRoot || Node->States.Contains(vsDeleting)) {
      Node->TotalHeight = GetNodeHeight(Node) + FDefaultNodeHeight;
      Node->TotalCount = 1;
    } else {
      // A filtered node shows no row of its own, so without children it adds no height.
      AdjustTotalHeight(Node, GetEffectivelyFiltered(Node) ? 0 : GetNodeHeight(Node), false);
      // An absolute value: a node with 10 descendants drops from 11 to 1, and each ancestor loses
      // 10.
      AdjustTotalCount(Node, 1, false);
    }
    Node->FirstChild = nullptr;
    Node->LastChild = nullptr;
  }
  InvalidateCache();
  if (!IsUpdating()) {
    // The loop left marked entries in the selection. Inside an outer batch they stay until
    // EndUpdate packs them.
    PackSelection();
    ValidateCache();
    UpdateScrollBars(true);
    if (LastLeft != FOffsetX || LastTop != FOffsetY)
      Invalidate();
    else
      InvalidateToBottom(Node);
  }
  StructureChange(Node == FRoot ? nullptr : Node, crChildDeleted);
}

void TBaseVirtualTree::DoFreeNode(PVirtualNode Node) {
  // Every pointer the tree remembers in these fields is cleared if it refers to the node, so none
  // is left pointing at freed memory. Focus and range anchor were handled by
  // InternalDisconnectNode.
  if (Node == FLastChangedNode) FLastChangedNode = nullptr;
  if (Node == FCurrentHotNode) FCurrentHotNode = nullptr;
  if (Node == FDropTargetNode) FDropTargetNode = nullptr;
  if (Node == FLastStructureChangeNode) FLastStructureChangeNode = nullptr;
  if (Node == FNextNodeToSelect) FNextNodeToSelect = nullptr;
  if (Node == FCheckNode) FCheckNode = nullptr;
  if (Node == FLastSearchNode) FLastSearchNode = nullptr;
  if (Node == FSavedDropTarget) FSavedDropTarget = nullptr;
  if (Node == FHintData.Node) FHintData.Node = nullptr;
  if (Node == FLastHintNode) FLastHintNode = nullptr;
  // The record is freed whatever the handler does.
  TScopeExit Free([Node] { std::free(Node); });
  // A node that was neither initialised nor had its data handed out has nothing to release, so it
  // goes without an event.
  if (OnFreeNode && (Node->States.Contains(vsInitialized) || Node->States.Contains(vsOnFreeNodeCallRequired)))
    OnFreeNode(this, Node);
}

void TBaseVirtualTree::Clear() {
  // Empties the tree in one batch. The read-only setting blocks this except when the tree is being
  // destroyed.
  if (IsReadOnly() && !FDestroying) return;
  BeginUpdate();
  TScopeExit End([this] { EndUpdate(); });
  InterruptValidation();
  ClearSelection();
  // Emptied before the nodes are deleted, so InternalDisconnectNode finds no match and raises no
  // focus events for them.
  FFocusedNode = nullptr;
  FLastChangedNode = FCurrentHotNode = FDropTargetNode = FLastStructureChangeNode = FNextNodeToSelect = nullptr;
  FCheckNode = FLastSearchNode = FSavedDropTarget = FHintData.Node = FLastHintNode = nullptr;
  FRangeAnchor = nullptr;
  DeleteChildren(FRoot, true);
  FOffsetX = 0;
  FOffsetY = 0;
}

PVirtualNode TBaseVirtualTree::GetNodeParent(PVirtualNode Node) const {
  // Top-level nodes report null, which keeps the hidden root away from callers.
  if (!Node || Node == FRoot || Node->Parent == FRoot) return nullptr;
  return Node->Parent;
}

// Counts the ancestors below the root: a top-level node has level 0, its child level 1. Null and
// the root also give 0. The cost grows with the depth, as the level is not stored.
uint32_t TBaseVirtualTree::GetNodeLevel(PVirtualNode Node) const {
  uint32_t Level = 0;
  if (!Node || Node == FRoot) return 0;
  for (PVirtualNode Run = Node->Parent; Run != FRoot; Run = Run->Parent) ++Level;
  return Level;
}

// Positive when Node2 lies deeper: levels 1 and 3 give 2.
int32_t TBaseVirtualTree::CountLevelDifference(PVirtualNode Node1, PVirtualNode Node2) const {
  return static_cast<int32_t>(GetNodeLevel(Node2)) - static_cast<int32_t>(GetNodeLevel(Node1));
}

bool TBaseVirtualTree::HasAsParent(PVirtualNode Node, PVirtualNode PotentialParent) const {
  // A node is not its own parent here. The root is tested as well before the climb ends, so it
  // counts as parent of every other node in the tree.
  if (!Node || !PotentialParent || Node == PotentialParent) return false;
  for (PVirtualNode Run = Node; Run != FRoot;) {
    Run = Run->Parent;
    if (Run == PotentialParent) return true;
  }
  return false;
}

// ---- Initialisation ---------------------------------------------------------------------------

void TBaseVirtualTree::DoInitNode(PVirtualNode Parent, PVirtualNode Node, TVirtualNodeInitStates& InitStates) {
  if (OnInitNode) OnInitNode(this, Parent, Node, InitStates);
}

// False means that nobody was asked, so the caller keeps the present child count instead of
// treating it as an answer.
bool TBaseVirtualTree::DoInitChildren(PVirtualNode Node, uint32_t& ChildCount) {
  if (!OnInitChildren) return false;
  OnInitChildren(this, Node, ChildCount);
  return true;
}

void TBaseVirtualTree::InitNode(PVirtualNode Node) {
  // Asks OnInitNode for the start states and carries them over into the node. On a repeated call
  // the handler finds ivsReInit set and can tell the difference.
  TVirtualNodeInitStates InitStates;
  if (Node->States.Contains(vsInitialized)) InitStates.Include(ivsReInit);
  // Set first, so a handler that walks the tree does not initialise the node again.
  Node->States.Include(vsInitialized);
  DoInitNode(Node->Parent == FRoot ? nullptr : Node->Parent, Node, InitStates);
  if (InitStates.Contains(ivsDisabled)) Node->States.Include(vsDisabled);
  if (InitStates.Contains(ivsHasChildren)) Node->States.Include(vsHasChildren);
  // The node goes through the normal selection path with its constraints, so a disabled node or
  // one on the wrong level is refused. vsDisabled is therefore set before this step.
  if (InitStates.Contains(ivsSelected)) {
    FSingletonNodeArray[0] = Node;
    AddToSelection(FSingletonNodeArray, 1, false);
  }
  if (InitStates.Contains(ivsMultiline)) Node->States.Include(vsMultiline);
  // A node filtered already keeps its sums: only a newly filtered row leaves the totals.
  if (InitStates.Contains(ivsFiltered) && !Node->States.Contains(vsFiltered)) {
    Node->States.Include(vsFiltered);
    if (!FOptions.PaintOptions.Contains(toShowFilteredNodes)) {
      // Only the node's own row leaves the sums; its children keep their share.
      AdjustTotalHeight(Node, -static_cast<int64_t>(Node->NodeHeight), true);
      if (GetFullyVisible(Node)) --FVisibleCount;
      // The row left the content, so cached row positions below it are wrong now.
      InvalidateCache();
      UpdateScrollBars(true);
    }
  }
  // Expanding goes through ToggleNode with its events and totals. A node that is already expanded
  // stays so when the handler does not ask for it again; only its child count is queried anew.
  if (Node->States.Contains(vsExpanded) != InitStates.Contains(ivsExpanded)) {
    if (InitStates.Contains(ivsExpanded))
      ToggleNode(Node);
    else if (Node->States.Contains(vsHasChildren))
      InitChildren(Node);
  }
}

void TBaseVirtualTree::InitChildren(PVirtualNode Node) {
  // The root is left out, since its count is set through SetRootNodeCount and not by the handler.
  // The handler starts from the present count, so leaving the value alone changes nothing.
  if (!Node || Node == FRoot || !Node->States.Contains(vsHasChildren)) return;
  uint32_t Count = Node->ChildCount;
  if (DoInitChildren(Node, Count)) {
    SetChildCount(Node, Count);
    // After an answer of 0 the flag must go, or EnsureChildren would ask again on each visit.
    if (Count == 0) Node->States.Exclude(vsHasChildren);
  }
}

void TBaseVirtualTree::EnsureInitialized(PVirtualNode Node) {
  // Null is accepted, so callers can pass the end of a sibling list without a test.
  if (Node && !Node->States.Contains(vsInitialized)) InitNode(Node);
}

// Creates children only for a node that claims to have some but has none yet. The node must not be
// null.
void TBaseVirtualTree::EnsureChildren(PVirtualNode Node) {
  if (Node->States.Contains(vsHasChildren) && Node->ChildCount == 0) InitChildren(Node);
}

// With Recursive set this creates and initialises everything below the node, raising the events
// for each one; on the root that is the entire tree.
void TBaseVirtualTree::ValidateNode(PVirtualNode Node, bool Recursive) {
  if (!Node) Node = FRoot;
  EnsureInitialized(Node);
  if (!Recursive) return;
  EnsureChildren(Node);
  for (PVirtualNode Child = Node->FirstChild; Child; Child = Child->NextSibling) ValidateNode(Child, true);
}

void TBaseVirtualTree::ValidateChildren(PVirtualNode Node, bool Recursive) {
  // Unlike ValidateNode this leaves Node itself uninitialised and starts with its children.
  if (!Node) Node = FRoot;
  EnsureChildren(Node);
  for (PVirtualNode Child = Node->FirstChild; Child; Child = Child->NextSibling) ValidateNode(Child, Recursive);
}

void TBaseVirtualTree::ReinitNode(PVirtualNode Node, bool Recursive) {
  // vsInitialized stays set, which is how InitNode knows that this is a repeat. The measured flag
  // is cleared, so that the row height is asked for again when next needed.
  if (Node && Node != FRoot) {
    Node->States.Exclude(vsChecking).Exclude(vsDeleting).Exclude(vsHeightMeasured);
    InitNode(Node);
  }
  if (Recursive) ReinitChildren(Node, true);
}

void TBaseVirtualTree::ReinitChildren(PVirtualNode Node, bool Recursive) {
  if (!Node) Node = FRoot;
  InitChildren(Node);
  for (PVirtualNode Child = Node->FirstChild; Child; Child = Child->NextSibling) ReinitNode(Child, Recursive);
}

void TBaseVirtualTree::DoReset(PVirtualNode Node) {
  if (OnResetNode) OnResetNode(this, Node);
}

// Puts the node back to its uninitialised state, so the next walk that needs it runs OnInitNode
// again. The handler is told first, while the children still exist. Null or the root clears the
// tree.
void TBaseVirtualTree::ResetNode(PVirtualNode Node) {
  if (!Node || Node == FRoot) {
    Clear();
    return;
  }
  DoReset(Node);
  DeleteChildren(Node, false);
  Node->States.Exclude(vsInitialized).Exclude(vsChecking).Exclude(vsDeleting).Exclude(vsExpanded);
  Node->States.Exclude(vsHasChildren).Exclude(vsHeightMeasured);
  InvalidateNode(Node);
}

// ---- Update batches and notification ----------------------------------------------------------

void TBaseVirtualTree::DoUpdating(TVTUpdateState State) {
  if (OnUpdating) OnUpdating(this, State);
}

// Acts only while the count is 0, so BeginUpdate has to call it before raising the count and
// EndUpdate after lowering it.
void TBaseVirtualTree::SetUpdateState(bool Updating) {
  if (IsControlVisible() && HandleAllocated() && FUpdateCount == 0) SendRedraw(!Updating);
}

void TBaseVirtualTree::BeginUpdate() {
  // Batches nest: the outermost call sends usBegin and stops redrawing, inner ones send usUpdate.
  // The count is raised even during destruction, so that it stays in balance with EndUpdate.
  if (!FDestroying) {
    if (FUpdateCount > 0) {
      DoUpdating(usUpdate);
    } else {
      DoUpdating(usBegin);
      SetUpdateState(true);
    }
  }
  ++FUpdateCount;
  DoStateChange({tsUpdating});
}

void TBaseVirtualTree::EndUpdate() {
  // An unmatched call leaves the count at 0 instead of wrapping the unsigned value round to a huge
  // number.
  if (FUpdateCount > 0) --FUpdateCount;
  if (FDestroying) return;
  if (FUpdateCount == 0 && FStates.Contains(tsUpdating)) {
    // Inside the batch each change only noted that hidden-children flags may be wrong. One pass
    // over all nodes now replaces a scan per change.
    if (FStates.Contains(tsUpdateHiddenChildrenNeeded)) {
      DetermineHiddenChildrenFlagAllNodes();
      FStates.Exclude(tsUpdateHiddenChildrenNeeded);
    }
    DoStateChange({}, {tsUpdating});
    // Marked entries must be gone before code outside a batch reads the selection, because it
    // treats each entry as a node pointer.
    PackSelection();
    InvalidateCache();
    ValidateCache();
    if (HandleAllocated()) UpdateScrollBars(false);
    // An exception from a handler is held back until the sort and the return to redrawing have
    // run, since otherwise the window would stay frozen after the batch.
    std::exception_ptr Failure;
    try {
      if (FStates.Contains(tsStructureChangePending))
        DoStructureChange(FLastStructureChangeNode, FLastStructureChangeReason);
      if (FStates.Contains(tsChangePending)) DoChange(FLastChangedNode);
    } catch (...) {
      Failure = std::current_exception();
    }
    if (FOptions.AutoOptions.Contains(toAutoSort)) SortTree(SortColumn(), SortDirection(), true);
    SetUpdateState(false);
    if (HandleAllocated()) Invalidate();
    UpdateDesigner();
    if (Failure) std::rethrow_exception(Failure);
  }
  if (FUpdateCount > 0) {
    DoUpdating(usUpdate);
  } else {
    DoUpdating(usEnd);
    EnsureNodeSelected();
  }
}

void TBaseVirtualTree::StopTimer(uint32_t TimerId) {
  if (HandleAllocated()) KillTimer(TimerId);
}

// Notes that a report is due and merges it with one already waiting: the latest node wins, and a
// running timer is stopped so that the delay starts anew.
void TBaseVirtualTree::AdviseChangeEvent(bool IsStructureChange, PVirtualNode Node, TChangeReason Reason) {
  if (!IsStructureChange) {
    if (FStates.Contains(tsChangePending))
      StopTimer(ChangeTimer);
    else
      DoStateChange({tsChangePending});
    FLastChangedNode = Node;
    return;
  }
  if (FStates.Contains(tsStructureChangePending))
    StopTimer(StructureChangeTimer);
  else
    DoStateChange({tsStructureChangePending});
  FLastStructureChangeNode = Node;
  // crIgnore stands for "no reason yet". A second real reason turns the stored one into
  // crAccumulated, even when both are the same.
  if (FLastStructureChangeReason == crIgnore)
    FLastStructureChangeReason = Reason;
  else if (Reason != crIgnore)
    FLastStructureChangeReason = crAccumulated;
}

void TBaseVirtualTree::Change(PVirtualNode Node) {
  // Inside a batch the report stays pending for EndUpdate. Otherwise it is delivered at once or
  // after FChangeDelay, so a quick run of changes ends in one event.
  AdviseChangeEvent(false, Node, crIgnore);
  if (IsUpdating()) return;
  // Without a window to own the timer the report is given at once rather than lost.
  if (FChangeDelay == 0 || FStates.Contains(tsSynchMode) || !HandleAllocated() || !SetTimer(ChangeTimer, FChangeDelay))
    DoChange(Node);
}

void TBaseVirtualTree::DoChange(PVirtualNode Node) {
  // Stopped first, so the same report is not delivered again by the timer.
  StopTimer(ChangeTimer);
  if (OnChange) OnChange(this, Node);
  DoStateChange({}, {tsChangePending});
  FLastChangedNode = nullptr;
}

void TBaseVirtualTree::StructureChange(PVirtualNode Node, TChangeReason Reason) {
  // Follows the same path as Change, but with its own timer and pending state, so both kinds of
  // report can wait side by side.
  AdviseChangeEvent(true, Node, Reason);
  if (IsUpdating()) return;
  if (FChangeDelay == 0 || FStates.Contains(tsSynchMode) || !HandleAllocated() ||
      !SetTimer(StructureChangeTimer, FChangeDelay))
    DoStructureChange(Node, Reason);
}

void TBaseVirtualTree::DoStructureChange(PVirtualNode Node, TChangeReason Reason) {
  StopTimer(StructureChangeTimer);
  if (OnStructureChange) OnStructureChange(this, Node, Reason);
  DoStateChange({}, {tsStructureChangePending});
  FLastStructureChangeNode = nullptr;
  // Back to the neutral value, so the next change is reported with its own reason and not as
  // accumulated.
  FLastStructureChangeReason = crIgnore;
}

void TBaseVirtualTree::WMTimer(uint32_t TimerId) {
  switch (TimerId) {
    case ChangeTimer: DoChange(FLastChangedNode); break;
    case StructureChangeTimer: DoStructureChange(FLastStructureChangeNode, FLastStructureChangeReason); break;
    case ExpandTimer: DoDragExpand(); break;
    case ScrollTimer:
      // The first tick ends the waiting phase and switches the timer to the faster repeat. As
      // tsScrolling is then set, the same tick already scrolls.
      if (FStates.Contains(tsScrollPending)) {
        CancelHint();
        SetTimer(ScrollTimer, AutoScrollInterval);
        DoStateChange(TVirtualTreeStates{tsScrolling}, TVirtualTreeStates{tsScrollPending});
      }
      if (FStates.Contains(tsScrolling)) DoTimerScroll();
      break;
    case SearchTimer: StopIncrementalSearch(); break;
    default: break;
  }
}

// The handler is told before FStates changes, and only if some state in Enter is not yet set or
// some state in Leave is. Leave is applied last, so a state named in both ends up cleared.
void TBaseVirtualTree::DoStateChange(TVirtualTreeStates Enter, TVirtualTreeStates Leave) {
  if (OnStateChange && (!(Enter <= FStates) || !(Leave * FStates).Empty())) OnStateChange(this, Enter, Leave);
  FStates = (FStates + Enter) - Leave;
}

// Operations nest, and only the outermost one resets the cancel flag. A cancel during SortTree
// therefore lasts through the node sorts started inside it.
void TBaseVirtualTree::StartOperation(TVTOperationKind Kind) {
  ++FOperationCount;
  DoStartOperation(Kind);
  if (FOperationCount == 1) FOperationCanceled = false;
}

void TBaseVirtualTree::EndOperation(TVTOperationKind Kind) {
  --FOperationCount;
  DoEndOperation(Kind);
}

void TBaseVirtualTree::DoStartOperation(TVTOperationKind Kind) {
  if (OnStartOperation) OnStartOperation(this, Kind);
}

void TBaseVirtualTree::DoEndOperation(TVTOperationKind Kind) {
  if (OnEndOperation) OnEndOperation(this, Kind);
}

// ---- Totals and heights -----------------------------------------------------------------------

void TBaseVirtualTree::AdjustTotalCount(PVirtualNode Node, int64_t Value, bool Relative) {
  // Passes the difference to the node and all its ancestors up to the root. With Relative false
  // Value is the new total: going from 5 to 1 takes 4 from each of them.
  const int64_t Difference = Relative ? Value : Value - static_cast<int64_t>(Node->TotalCount);
  if (Difference == 0) return;
  for (PVirtualNode Run = Node;; Run = Run->Parent) {
    Run->TotalCount = static_cast<uint32_t>(Run->TotalCount + Difference);
    if (Run == FRoot) break;
  }
}

void TBaseVirtualTree::AdjustTotalHeight(PVirtualNode Node, int64_t Value, bool Relative) {
  // Works like AdjustTotalCount, except that the climb can end early. The given node is always
  // changed; the vertical range is refreshed even for a difference of 0.
  const int64_t Difference = Relative ? Value : Value - static_cast<int64_t>(Node->TotalHeight);
  if (Difference != 0) {
    for (PVirtualNode Run = Node;; Run = Run->Parent) {
      Run->TotalHeight = static_cast<uint32_t>(Run->TotalHeight + Difference);
      // The total of a parent takes in only visible children of expanded nodes, so a change below
      // a hidden or collapsed node must not go further up. It is added when that node is shown
      // again.
      if (!Run->States.Contains(vsVisible) || Run == FRoot || !Run->Parent->States.Contains(vsExpanded)) break;
    }
  }
  UpdateVerticalRange();
}

void TBaseVirtualTree::DoMeasureItem(TBriselDrawingCanvas* Canvas, PVirtualNode Node, int32_t& NodeHeight) {
  if (OnMeasureItem) OnMeasureItem(this, Canvas, Node, NodeHeight);
}

uint32_t TBaseVirtualTree::GetNodeHeight(PVirtualNode Node) {
  // With variable heights this may initialise and measure the node, so it can raise events and
  // change totals. The root has no row and gives 0.
  if (!Node || Node == FRoot) return 0;
  if (FOptions.MiscOptions.Contains(toVariableNodeHeight) && !Node->States.Contains(vsDeleting)) {
    EnsureInitialized(Node);
    MeasureItemHeight(MeasureCanvas(), Node);
  }
  return Node->NodeHeight;
}

void TBaseVirtualTree::MeasureItemHeight(TBriselDrawingCanvas* Canvas, PVirtualNode Node) {
  // Measures each node once until something clears vsHeightMeasured. Off the main thread nothing
  // happens and the flag stays clear, so the node is measured later.
  if (Node->States.Contains(vsHeightMeasured) || !IsMainThread()) return;
  // Set before the handler runs, so that asking for the height inside the handler does not measure
  // again without end.
  Node->States.Include(vsHeightMeasured);
  if (!FOptions.MiscOptions.Contains(toVariableNodeHeight)) return;
  int32_t Height = Node->NodeHeight;
  DoMeasureItem(Canvas, Node, Height);
  // SetNodeHeight carries the difference into the totals; a negative answer counts as 0.
  SetNodeHeight(Node, static_cast<uint32_t>(std::max(Height, 0)));
}

void TBaseVirtualTree::SetNodeHeight(PVirtualNode Node, uint32_t Value) {
  if (!Node || Node == FRoot || IsReadOnly()) return;
  const uint32_t NewHeight = ClampHeight(Value);
  const uint32_t OldHeight = Node->NodeHeight;
  if (NewHeight == OldHeight) return;
  Node->NodeHeight = static_cast<uint16_t>(NewHeight);
  // A filtered row is not in the sums, so storing its height is enough.
  if (GetEffectivelyFiltered(Node)) return;
  // Only the difference travels upwards: from 24 to 40 each affected ancestor gains 16.
  AdjustTotalHeight(Node, static_cast<int64_t>(NewHeight) - OldHeight, true);
  InvalidateCache();
  // DoValidateCache can reach this point through GetNodeHeight, and rebuilding here would start a
  // second run inside the first. During painting and sizing the cache is only marked stale.
  if (!FStates.Contains(tsValidating) && GetFullyVisible(Node) && !IsUpdating() && !FStates.Contains(tsPainting) &&
      !FStates.Contains(tsSizing)) {
    ValidateCache();
    InvalidateToBottom(Node);
    UpdateScrollBars(true);
  }
}

void TBaseVirtualTree::SetDefaultNodeHeight(uint32_t Value) {
  // Changes the height for nodes created from now on; existing ones keep theirs. Zero asks for 25
  // units scaled to the font.
  if (Value == 0) Value = static_cast<uint32_t>(Scale96ToFont(25));
  // Rows are 16-bit high; a larger default would make new rows disagree with the sums.
  Value = std::min<uint32_t>(Value, UINT16_MAX);
  if (Value == FDefaultNodeHeight) return;
  const int64_t Difference = static_cast<int64_t>(Value) - FDefaultNodeHeight;
  // The total of the root contains one default row height of its own, which has to follow the new
  // value.
  FRoot->TotalHeight = static_cast<uint32_t>(FRoot->TotalHeight + Difference);
  FRoot->NodeHeight = static_cast<uint16_t>(FRoot->NodeHeight + Difference);
  FDefaultNodeHeight = Value;
  InvalidateCache();
  if (!IsUpdating() && HandleAllocated()) {
    ValidateCache();
    UpdateScrollBars(true);
    ScrollFocusedIntoView();
    Invalidate();
  }
}

void TBaseVirtualTree::SetDensity(TVTDensity Value) {
  if (Value == FDensity) return;
  FDensity = Value;
  // Indexed by the numeric value of the density, so the order must match the enumerators.
  static constexpr int32_t Heights[] = {18, 24, 30};
  const uint32_t Height = static_cast<uint32_t>(Scale96ToFont(Heights[static_cast<int>(Value)]));
  BeginUpdate();
  TScopeExit End([this] { EndUpdate(); });
  // Gives all existing nodes the same height, including those that had one of their own. The walk
  // takes collapsed branches too but creates and initialises no nodes.
  for (PVirtualNode Node = GetFirstNoInit(); Node; Node = GetNextNoInit(Node)) {
    if (Node->NodeHeight == Height) continue;
    const int64_t Difference = static_cast<int64_t>(Height) - Node->NodeHeight;
    Node->NodeHeight = static_cast<uint16_t>(Height);
    // A filtered row is not in the sums; its new height counts when it is shown again.
    if (!GetEffectivelyFiltered(Node)) AdjustTotalHeight(Node, Difference, true);
  }
  // The walk does not visit the root, so its own share follows here. Going from 24 to 30 with 10
  // rows, its total moves from 264 to 324 in the loop and to 330 now, which is 11 times 30.
  FRoot->TotalHeight = static_cast<uint32_t>(FRoot->TotalHeight + (static_cast<int64_t>(Height) - FRoot->NodeHeight));
  FRoot->NodeHeight = static_cast<uint16_t>(Height);
  FDefaultNodeHeight = Height;
  DensityChanged(Height);
  InvalidateCache();
}

// ---- Position cache ---------------------------------------------------------------------------

void TBaseVirtualTree::InvalidateCache() {
  // Takes the cache out of use at once but does not rebuild it; that is the task of ValidateCache,
  // so many changes can share one rebuild.
  FStates.Include(tsValidationNeeded).Exclude(tsUseCache);
  InvalidateRootNodeIndicesCache();
}

// Stops a running cache walk at its next step and suspends use of the cache, without calling it
// stale. That is why KeepPositionCache can undo it.
void TBaseVirtualTree::InterruptValidation() { FStates.Include(tsStopValidation).Exclude(tsUseCache); }

void TBaseVirtualTree::ValidateCache() {
  // Rebuilds from the first row. With no more shown rows than the threshold no cache is used and
  // searches walk the rows instead.
  InterruptValidation();
  FStartIndex = 0;
  FStates.Exclude(tsStopValidation);
  if (FStates.Contains(tsValidationNeeded) && FVisibleCount > CacheThreshold) {
    FStates.Include(tsValidating);
    TScopeExit Done([this] { FStates.Exclude(tsValidating).Exclude(tsValidationNeeded).Exclude(tsStopValidation); });
    if (DoValidateCache()) FStates.Include(tsUseCache);
  }
}

// Rounds up: 2000 rows need 1 entry, 2001 need 2 and 5000 need 3. The closing entry is not
// counted.
uint32_t TBaseVirtualTree::CalculateCacheEntryCount() const {
  if (FVisibleCount < 2) return 0;
  return (FVisibleCount + CacheThreshold - 1) / CacheThreshold;
}

bool TBaseVirtualTree::DoValidateCache() {
  // Walks the shown rows, summing their heights, and stores every 2000th with its top. True is
  // returned only for a complete walk over at least one row, so a partial cache is not used.
  if (FStates.Contains(tsStopValidation)) return false;
  if (FStartIndex == 0) FPositionCache.clear();
  const uint32_t EntryCount = CalculateCacheEntryCount();
  FPositionCache.resize(EntryCount, TCacheEntry{nullptr, 0});
  FStartIndex = std::min<uint32_t>(FStartIndex, EntryCount);

  PVirtualNode Node;
  uint32_t Top;
  uint32_t Index = FStartIndex;
  uint64_t Count;
  // Resumes at the last stored entry. The count is set to a multiple of the threshold, so that
  // entry is simply written again: with FStartIndex 2 the walk goes on from entry 1 at row 2000.
  if (FStartIndex > 0 && FPositionCache[FStartIndex - 1].Node) {
    Node = FPositionCache[FStartIndex - 1].Node;
    Top = FPositionCache[FStartIndex - 1].AbsoluteTop;
    Index = FStartIndex - 1;
    Count = uint64_t{Index} * CacheThreshold;
  } else {
    Node = GetFirstVisibleNoInit(nullptr, true);
    Top = 0;
    Index = 0;
    Count = 0;
  }
  PVirtualNode Last = nullptr;
  bool Walked = false;
  // Measuring a row can call handlers that change the tree; they raise tsStopValidation, which is
  // looked at before each step.
  while (Node && !FStates.Contains(tsStopValidation)) {
    if (Count % CacheThreshold == 0) {
      if (Index >= FPositionCache.size()) break;
      FPositionCache[Index++] = TCacheEntry{Node, Top};
      FStartIndex = Index;
    }
    Top += GetNodeHeight(Node);
    Last = Node;
    Walked = true;
    ++Count;
    Node = GetNextVisibleNoInit(Node, true);
  }
  if (FStates.Contains(tsStopValidation)) return false;
  // Drops slots that were reserved but not reached, so that the closing entry follows directly
  // after the last real one.
  FPositionCache.resize(Index);
  FPositionCache.push_back(TCacheEntry{Last, Top});
  // The walk may have measured rows for the first time and so changed the total height.
  if (Walked && FOptions.MiscOptions.Contains(toVariableNodeHeight)) UpdateScrollBars(true);
  return Walked;
}

// The closing entry (last node, total height) marks the end of the content; it is not the top
// of a row, so the searches leave it out.
PVirtualNode TBaseVirtualTree::FindInPositionCache(PVirtualNode Node, uint32_t& CurrentPos) {
  // High starts at the closing entry and leaves it out. With entries for rows 0, 2000 and 4000, a
  // node in row 2500 ends the search with Low at 2 and gets the entry for row 2000.
  size_t Low = 0, High = FPositionCache.empty() ? 0 : FPositionCache.size() - 1;
  // The last entry not after the node: entries are in display order.
  while (Low < High) {
    const size_t Middle = (Low + High) / 2;
    if (CompareNodePositions(FPositionCache[Middle].Node, Node, true) <= 0)
      Low = Middle + 1;
    else
      High = Middle;
  }
  if (Low == 0) {
    CurrentPos = 0;
    return nullptr;
  }
  CurrentPos = FPositionCache[Low - 1].AbsoluteTop;
  return FPositionCache[Low - 1].Node;
}

PVirtualNode TBaseVirtualTree::FindInPositionCache(uint32_t Position, uint32_t& CurrentPos) {
  if (FPositionCache.empty()) {
    CurrentPos = 0;
    return nullptr;
  }
  // Finds the first entry that starts below the position, then goes back one. For tops 0, 48000
  // and 96000 the position 50000 gives 48000; a position equal to a top gives that entry.
  auto It = std::upper_bound(FPositionCache.begin(), FPositionCache.end() - 1, Position,
                             [](uint32_t P, const TCacheEntry& E) { return P < E.AbsoluteTop; });
  if (It == FPositionCache.begin()) {
    CurrentPos = 0;
    return nullptr;
  }
  --It;
  CurrentPos = It->AbsoluteTop;
  return It->Node;
}

PVirtualNode TBaseVirtualTree::InternalGetNodeAt(int32_t /*X*/, int32_t Y, bool Relative, int32_t& NodeTop) {
  // Returns the row at height Y and its top, or null with NodeTop untouched when Y lies below the
  // last row. The cache gives a start close by; without it the walk begins at the first row. A
  // negative Y counts as 0.
  int64_t Position = std::max(Y, 0);
  // The offset is subtracted to get from window to content height: Y 30 with an offset of -100
  // means position 130.
  if (Relative) Position -= FOffsetY;
  uint32_t Top = 0;
  PVirtualNode Node = nullptr;
  if (FStates.Contains(tsUseCache)) Node = FindInPositionCache(static_cast<uint32_t>(std::min<int64_t>(Position, UINT32_MAX)), Top);
  if (!Node) {
    Top = 0;
    Node = GetFirstVisibleNoInit(nullptr, true);
  }
  while (Node && Node != FRoot) {
    const uint32_t Height = Node->NodeHeight;
    // A row covers its top but not its bottom edge, so with rows of 24 the position 24 already
    // belongs to the second.
    if (static_cast<int64_t>(Top) + Height > Position) break;
    Top += Height;
    Node = GetNextVisibleNoInit(Node, true);
  }
  if (!Node || Node == FRoot) return nullptr;
  NodeTop = static_cast<int32_t>(Top) + (Relative ? FOffsetY : 0);
  return Node;
}

uint32_t TBaseVirtualTree::GetNodeTop(PVirtualNode Node) {
  // The result is measured from the start of the content, without the scroll offset. A node that
  // is not shown gives 0, the same as the first row, so callers have to know that it is shown.
  if (!Node || Node == FRoot || !GetFullyVisible(Node)) return 0;
  uint32_t Top = 0;
  PVirtualNode Run = nullptr;
  if (FStates.Contains(tsUseCache)) Run = FindInPositionCache(Node, Top);
  // With a cache entry the walk runs forward from there, at most one threshold's worth of rows.
  // Without one, the heights of all rows before the node are added up going backwards.
  if (Run) {
    for (; Run && Run != Node; Run = GetNextVisibleNoInit(Run, true)) Top += GetNodeHeight(Run);
    return Top;
  }
  Top = 0;
  for (Run = GetPreviousVisibleNoInit(Node, true); Run; Run = GetPreviousVisibleNoInit(Run, true))
    Top += GetNodeHeight(Run);
  return Top;
}

uint32_t TBaseVirtualTree::GetVisibleRootNodeIndex(PVirtualNode Node) {
  // Gives the place among the visible top-level nodes: if the second of three is hidden, the third
  // has index 1. Nodes on deeper levels and hidden ones give 0. The table is built on first use
  // after a change.
  if (!Node || Node == FRoot || Node->Parent != FRoot) return 0;
  if (FRootIndexCacheInvalid) RebuildRootNodeIndicesCache();
  auto It = FRootIndexCache.find(Node);
  return It == FRootIndexCache.end() ? 0 : It->second;
}

void TBaseVirtualTree::RebuildRootNodeIndicesCache() {
  FRootIndexCache.clear();
  uint32_t Index = 0;
  for (PVirtualNode Node = FRoot->FirstChild; Node; Node = Node->NextSibling)
    if (GetVisible(Node)) FRootIndexCache[Node] = Index++;
  FRootIndexCacheInvalid = false;
}

// FTempNodeCount is the number of entries in use, the array size only the room for them. It starts
// at 100 and grows by a tenth, to 110, then 121.
void TBaseVirtualTree::InternalCacheNode(PVirtualNode Node) {
  if (FTempNodeCount >= FTempNodeCache.size())
    FTempNodeCache.resize(FTempNodeCache.empty() ? 100 : FTempNodeCache.size() + FTempNodeCache.size() / 10);
  FTempNodeCache[FTempNodeCount++] = Node;
}

void TBaseVirtualTree::ClearTempCache() {
  FTempNodeCache.clear();
  FTempNodeCount = 0;
}

int32_t TBaseVirtualTree::CompareNodePositions(PVirtualNode Node1, PVirtualNode Node2, bool ConsiderChildrenAbove) {
  // Negative when Node1 comes first. An ancestor comes before its descendants, or after them when
  // children are shown above. In other cases both are raised to the same level and then to a
  // common parent, where the index decides: the third child of node 0 against node 1 compares 0
  // with 1.
  if (Node1 == Node2) return 0;
  const bool Above = ChildrenAbove(ConsiderChildrenAbove);
  if (HasAsParent(Node1, Node2)) return Above ? -1 : 1;
  if (HasAsParent(Node2, Node1)) return Above ? 1 : -1;
  uint32_t Level1 = GetNodeLevel(Node1), Level2 = GetNodeLevel(Node2);
  while (Level1 > Level2) { Node1 = Node1->Parent; --Level1; }
  while (Level2 > Level1) { Node2 = Node2->Parent; --Level2; }
  while (Node1->Parent != Node2->Parent) {
    Node1 = Node1->Parent;
    Node2 = Node2->Parent;
  }
  return static_cast<int32_t>(static_cast<int64_t>(Node1->Index) - Node2->Index);
}

// ---- Traversal --------------------------------------------------------------------------------

PVirtualNode TBaseVirtualTree::StepNode(PVirtualNode Node, bool CCA, bool Forward, bool Init) {
  // Serves all four plain walks. In normal order a parent comes before its children, in
  // children-above order after them, and going backwards mirrors each. With Init set, nodes are
  // initialised and children created on the way, so the walk can make the tree grow.
  if (!Node || Node == FRoot) return nullptr;
  PVirtualNode Result = nullptr;
  if (Init) EnsureInitialized(Node);
  const bool Above = ChildrenAbove(CCA);
  if (Forward && !Above) {
    // Has to come before the look at FirstChild, because the children may not have been created
    // yet.
    if (Init) EnsureChildren(Node);
    if (Node->FirstChild) {
      Result = Node->FirstChild;
    } else {
      PVirtualNode Run = Node;
      while (Run != FRoot && !Run->NextSibling) Run = Run->Parent;
      Result = Run == FRoot ? nullptr : Run->NextSibling;
    }
  } else if (Forward) {
    if (Node->NextSibling) {
      Result = Node->NextSibling;
      // With children above, a node comes after its whole subtree, so the next row is the deepest
      // first descendant of the sibling.
      for (;;) {
        if (Init) {
          EnsureInitialized(Result);
          EnsureChildren(Result);
        }
        if (!Result->FirstChild) break;
        Result = Result->FirstChild;
      }
    } else {
      Result = Node->Parent == FRoot ? nullptr : Node->Parent;
    }
  } else if (!Above) {
    if (Node->PreviousSibling) {
      // LastImpl gives null for a sibling without children; then the sibling itself is the
      // previous node.
      PVirtualNode Last = LastImpl(Node->PreviousSibling, false, Init);
      Result = Last ? Last : Node->PreviousSibling;
    } else {
      Result = Node->Parent == FRoot ? nullptr : Node->Parent;
    }
  } else {
    // With children above, the node just before a parent is its last child.
    if (Init) EnsureChildren(Node);
    if (Node->LastChild) {
      Result = Node->LastChild;
    } else {
      PVirtualNode Run = Node;
      while (Run != FRoot && !Run->PreviousSibling) Run = Run->Parent;
      Result = Run == FRoot ? nullptr : Run->PreviousSibling;
    }
  }
  if (Init) EnsureInitialized(Result);
  return Result;
}

PVirtualNode TBaseVirtualTree::LastImpl(PVirtualNode Node, bool CCA, bool Init) {
  // Finds the last node below Node, or below the root for null. In children-above order that is
  // the last direct child, since a parent follows all its descendants; otherwise the last children
  // are followed down.
  if (!Node) Node = FRoot;
  auto LastChildOf = [&](PVirtualNode N) { return Init ? GetLastChild(N) : GetLastChildNoInit(N); };
  PVirtualNode Result = LastChildOf(Node);
  if (ChildrenAbove(CCA)) return Result;
  while (Result) {
    PVirtualNode Next = LastChildOf(Result);
    if (!Next) break;
    Result = Next;
  }
  return Result;
}

PVirtualNode TBaseVirtualTree::GetFirst(bool ConsiderChildrenAbove) {
  PVirtualNode Result = FRoot->FirstChild;
  if (!Result) return nullptr;
  EnsureInitialized(Result);
  if (ChildrenAbove(ConsiderChildrenAbove)) {
    for (;;) {
      EnsureChildren(Result);
      if (!Result->FirstChild) break;
      Result = Result->FirstChild;
      EnsureInitialized(Result);
    }
  }
  return Result;
}

PVirtualNode TBaseVirtualTree::GetFirstNoInit(bool ConsiderChildrenAbove) {
  PVirtualNode Result = FRoot->FirstChild;
  if (Result && ChildrenAbove(ConsiderChildrenAbove))
    while (Result->FirstChild) Result = Result->FirstChild;
  return Result;
}

// These forms only fix direction and initialisation for StepNode and LastImpl. The plain ones can
// raise events and create nodes; the NoInit ones walk what already exists.
PVirtualNode TBaseVirtualTree::GetNext(PVirtualNode Node, bool CCA) { return StepNode(Node, CCA, true, true); }
PVirtualNode TBaseVirtualTree::GetPrevious(PVirtualNode Node, bool CCA) { return StepNode(Node, CCA, false, true); }
PVirtualNode TBaseVirtualTree::GetNextNoInit(PVirtualNode Node, bool CCA) { return StepNode(Node, CCA, true, false); }
PVirtualNode TBaseVirtualTree::GetPreviousNoInit(PVirtualNode Node, bool CCA) { return StepNode(Node, CCA, false, false); }
PVirtualNode TBaseVirtualTree::GetLast(PVirtualNode Node, bool CCA) { return LastImpl(Node, CCA, true); }
PVirtualNode TBaseVirtualTree::GetLastNoInit(PVirtualNode Node, bool CCA) { return LastImpl(Node, CCA, false); }

PVirtualNode TBaseVirtualTree::GetFirstChild(PVirtualNode Node) {
  if (!Node) Node = FRoot;
  // The node must be initialised before the flag is read, as OnInitNode decides whether it has
  // children. Null is also the result when the handler then answers with no children.
  EnsureInitialized(Node);
  if (!Node->States.Contains(vsHasChildren)) return nullptr;
  EnsureChildren(Node);
  EnsureInitialized(Node->FirstChild);
  return Node->FirstChild;
}

PVirtualNode TBaseVirtualTree::GetLastChild(PVirtualNode Node) {
  if (!Node) Node = FRoot;
  EnsureInitialized(Node);
  if (!Node->States.Contains(vsHasChildren)) return nullptr;
  EnsureChildren(Node);
  EnsureInitialized(Node->LastChild);
  return Node->LastChild;
}

PVirtualNode TBaseVirtualTree::GetFirstChildNoInit(PVirtualNode Node) const {
  if (!Node) Node = FRoot;
  return Node->States.Contains(vsHasChildren) ? Node->FirstChild : nullptr;
}

PVirtualNode TBaseVirtualTree::GetLastChildNoInit(PVirtualNode Node) const {
  if (!Node) Node = FRoot;
  return Node->States.Contains(vsHasChildren) ? Node->LastChild : nullptr;
}

PVirtualNode TBaseVirtualTree::GetNextSibling(PVirtualNode Node) {
  if (!Node || Node == FRoot) return nullptr;
  EnsureInitialized(Node->NextSibling);
  return Node->NextSibling;
}

PVirtualNode TBaseVirtualTree::GetPreviousSibling(PVirtualNode Node) {
  if (!Node || Node == FRoot) return nullptr;
  EnsureInitialized(Node->PreviousSibling);
  return Node->PreviousSibling;
}

PVirtualNode TBaseVirtualTree::GetFirstInitialized(bool CCA) {
  PVirtualNode Result = GetFirstNoInit(CCA);
  if (Result && !Result->States.Contains(vsInitialized)) Result = GetNextInitialized(Result, CCA);
  return Result;
}

PVirtualNode TBaseVirtualTree::GetNextInitialized(PVirtualNode Node, bool CCA) {
  // Steps through the raw links, since an initialising walk would make each node pass the test.
  do Node = GetNextNoInit(Node, CCA);
  while (Node && !Node->States.Contains(vsInitialized));
  return Node;
}

PVirtualNode TBaseVirtualTree::GetFirstLeaf() {
  // Uses the initialising walk, because whether a node has children is known only after OnInitNode
  // has run.
  PVirtualNode Result = GetFirst();
  while (Result && Result->States.Contains(vsHasChildren)) Result = GetNext(Result);
  return Result;
}

PVirtualNode TBaseVirtualTree::GetNextLeaf(PVirtualNode Node) {
  if (!Node || Node == FRoot) return nullptr;
  do Node = GetNext(Node);
  while (Node && Node->States.Contains(vsHasChildren));
  return Node;
}

PVirtualNode TBaseVirtualTree::GetFirstLevel(uint32_t Level) {
  PVirtualNode Result = GetFirstNoInit(true);
  while (Result && GetNodeLevel(Result) != Level) Result = GetNextNoInit(Result, true);
  EnsureInitialized(Result);
  return Result;
}

PVirtualNode TBaseVirtualTree::GetNextLevel(PVirtualNode Node, uint32_t Level) {
  // Moves towards the level: from a shallower node with the normal walk, which may create
  // children, from a deeper one by climbing. On the right level it takes the next sibling or goes
  // on beside the nearest ancestor that has one.
  PVirtualNode Run = Node;
  while (Run && Run != FRoot) {
    const uint32_t RunLevel = GetNodeLevel(Run);
    if (RunLevel < Level) {
      Run = GetNext(Run);
      if (Run && GetNodeLevel(Run) == Level) return Run;
    } else if (RunLevel > Level) {
      Run = Run->Parent;
    } else {
      if (Run->NextSibling) {
        EnsureInitialized(Run->NextSibling);
        return Run->NextSibling;
      }
      // Continue from the next sibling of the nearest ancestor that has one.
      do Run = Run->Parent;
      while (Run != FRoot && !Run->NextSibling);
      if (Run == FRoot) return nullptr;
      Run = Run->NextSibling;
      EnsureInitialized(Run);
      if (GetNodeLevel(Run) == Level) return Run;
    }
  }
  return nullptr;
}

PVirtualNode TBaseVirtualTree::GetFirstChecked(TCheckState State, bool CCA) {
  // The check state is compared before initialisation, so nodes are initialised only once they
  // have been found.
  PVirtualNode Result = GetFirstNoInit(CCA);
  if (Result && Result->CheckState != State) return GetNextChecked(Result, State, CCA);
  EnsureInitialized(Result);
  return Result;
}

PVirtualNode TBaseVirtualTree::GetNextChecked(PVirtualNode Node, TCheckState State, bool CCA) {
  do Node = GetNextNoInit(Node, CCA);
  while (Node && Node->CheckState != State);
  EnsureInitialized(Node);
  return Node;
}

// Visible walks: Init selects the initialising form (events, children created on the way).

PVirtualNode TBaseVirtualTree::VisibleSiblingImpl(PVirtualNode Node, bool Forward, bool IncludeFiltered, bool Init) {
  // Starts beyond Node and tests only siblings, so the result stays on the same level. vsVisible
  // is required; filtered ones count only if asked for.
  for (PVirtualNode Run = Forward ? Node->NextSibling : Node->PreviousSibling; Run;
       Run = Forward ? Run->NextSibling : Run->PreviousSibling) {
    // Comes before the test because OnInitNode may filter the node.
    if (Init) EnsureInitialized(Run);
    if (Run->States.Contains(vsVisible) && (IncludeFiltered || !GetEffectivelyFiltered(Run))) return Run;
  }
  return nullptr;
}

// One step in display order over nodes with vsVisible, entering only expanded nodes; filtered
// nodes are returned too (the callers skip them).
PVirtualNode TBaseVirtualTree::StepVisible(PVirtualNode Node, bool CCA, bool Forward, bool Init) {
  // Node has to lie on an open path or be the root, which stands for the place before the first
  // row. The lambdas treat a node as open only if it is expanded and really has children.
  const bool Above = ChildrenAbove(CCA);
  auto Shows = [&](PVirtualNode N) {
    if (Init) EnsureInitialized(N);
    if (!N->States.Contains(vsExpanded)) return false;
    if (Init) EnsureChildren(N);
    return N->FirstChild != nullptr;
  };
  auto FirstVisibleChild = [&](PVirtualNode N) -> PVirtualNode {
    PVirtualNode C = N->FirstChild;
    if (C && Init) EnsureInitialized(C);
    return C && C->States.Contains(vsVisible) ? C : (C ? VisibleSiblingImpl(C, true, true, Init) : nullptr);
  };
  auto LastVisibleChild = [&](PVirtualNode N) -> PVirtualNode {
    PVirtualNode C = N->LastChild;
    if (C && Init) EnsureInitialized(C);
    return C && C->States.Contains(vsVisible) ? C : (C ? VisibleSiblingImpl(C, false, true, Init) : nullptr);
  };
  // Descend into an expanded node's first (or last) visible child as long as there is one.
  auto Descend = [&](PVirtualNode N, bool First) {
    while (Shows(N)) {
      PVirtualNode C = First ? FirstVisibleChild(N) : LastVisibleChild(N);
      if (!C) break;
      N = C;
    }
    return N;
  };

  if (Node == FRoot) {
    PVirtualNode C = FirstVisibleChild(FRoot);
    return C && Above ? Descend(C, true) : C;
  }
  if (Forward == !Above) {
    // Into the children: forward in normal order, backward in children-above order.
    if (Shows(Node)) {
      PVirtualNode C = Forward ? FirstVisibleChild(Node) : LastVisibleChild(Node);
      if (C) return C;
    }
    // The subtree is finished: take the next visible sibling of the node or, failing that, of the
    // nearest ancestor that has one.
    for (PVirtualNode Run = Node; Run != FRoot; Run = Run->Parent) {
      PVirtualNode Sibling = VisibleSiblingImpl(Run, Forward, true, Init);
      if (Sibling) return Sibling;
    }
    return nullptr;
  }
  // Towards the parent: the sibling's deepest edge node, else the parent itself.
  PVirtualNode Sibling = VisibleSiblingImpl(Node, Forward, true, Init);
  if (Sibling) return Descend(Sibling, Forward);
  return Node->Parent == FRoot ? nullptr : Node->Parent;
}

PVirtualNode TBaseVirtualTree::NextVisibleImpl(PVirtualNode Node, bool CCA, bool Forward, bool Init) {
  if (!Node || Node == FRoot) return nullptr;
  if (Init) EnsureInitialized(Node);
  // A walk may start at a node inside a collapsed or hidden branch. It then goes on from the
  // nearest shown ancestor; if that is the root, a forward step gives the first row and a backward
  // step has nothing to return.
  if (!GetFullyVisible(Node)) {
    Node = GetVisibleParent(Node, true);
    if (Node == FRoot) {
      if (!Forward) return nullptr;
    }
  }
  PVirtualNode Result = StepVisible(Node, CCA, Forward, Init);
  while (Result && !GetEffectivelyVisible(Result)) Result = StepVisible(Result, CCA, Forward, Init);
  return Result;
}

PVirtualNode TBaseVirtualTree::FirstVisibleImpl(PVirtualNode Node, bool CCA, bool IncludeFiltered, bool Init) {
  // Null means the root. A collapsed node has no shown rows below it and gives null, without its
  // children being created.
  if (!Node) Node = FRoot;
  if (Init) EnsureInitialized(Node);
  if (!Node->States.Contains(vsExpanded)) return nullptr;
  if (Init) EnsureChildren(Node);
  PVirtualNode Result = Node->FirstChild;
  if (!Result) return nullptr;
  if (Init) EnsureInitialized(Result);
  if (!Result->States.Contains(vsVisible)) Result = VisibleSiblingImpl(Result, true, true, Init);
  if (Result && ChildrenAbove(CCA)) {
    // The first row is the deepest first visible descendant.
    for (;;) {
      if (Init) EnsureInitialized(Result);
      if (!Result->States.Contains(vsExpanded)) break;
      if (Init) EnsureChildren(Result);
      PVirtualNode C = Result->FirstChild;
      if (C && Init) EnsureInitialized(C);
      if (C && !C->States.Contains(vsVisible)) C = VisibleSiblingImpl(C, true, true, Init);
      if (!C) break;
      Result = C;
    }
  }
  if (Result && !IncludeFiltered && GetEffectivelyFiltered(Result)) Result = NextVisibleImpl(Result, CCA, true, Init);
  return Result;
}

PVirtualNode TBaseVirtualTree::LastVisibleImpl(PVirtualNode Node, bool CCA, bool IncludeFiltered, bool Init) {
  // Mirrors FirstVisibleImpl from the other end: here the descent is needed in normal order,
  // because the last row is the innermost last descendant.
  if (!Node) Node = FRoot;
  if (Init) EnsureInitialized(Node);
  if (!Node->States.Contains(vsExpanded)) return nullptr;
  if (Init) EnsureChildren(Node);
  PVirtualNode Result = Node->LastChild;
  if (!Result) return nullptr;
  if (Init) EnsureInitialized(Result);
  if (!Result->States.Contains(vsVisible)) Result = VisibleSiblingImpl(Result, false, true, Init);
  if (Result && !ChildrenAbove(CCA)) {
    for (;;) {
      if (Init) EnsureInitialized(Result);
      if (!Result->States.Contains(vsExpanded)) break;
      if (Init) EnsureChildren(Result);
      PVirtualNode C = Result->LastChild;
      if (C && Init) EnsureInitialized(C);
      if (C && !C->States.Contains(vsVisible)) C = VisibleSiblingImpl(C, false, true, Init);
      if (!C) break;
      Result = C;
    }
  }
  if (Result && !IncludeFiltered && GetEffectivelyFiltered(Result)) Result = NextVisibleImpl(Result, CCA, false, Init);
  return Result;
}

PVirtualNode TBaseVirtualTree::GetFirstVisible(PVirtualNode Node, bool CCA, bool IncludeFiltered) {
  return FirstVisibleImpl(Node, CCA, IncludeFiltered, true);
}
PVirtualNode TBaseVirtualTree::GetFirstVisibleNoInit(PVirtualNode Node, bool CCA, bool IncludeFiltered) {
  return FirstVisibleImpl(Node, CCA, IncludeFiltered, false);
}
PVirtualNode TBaseVirtualTree::GetNextVisible(PVirtualNode Node, bool CCA) { return NextVisibleImpl(Node, CCA, true, true); }
PVirtualNode TBaseVirtualTree::GetNextVisibleNoInit(PVirtualNode Node, bool CCA) {
  return NextVisibleImpl(Node, CCA, true, false);
}
PVirtualNode TBaseVirtualTree::GetPreviousVisible(PVirtualNode Node, bool CCA) {
  return NextVisibleImpl(Node, CCA, false, true);
}
PVirtualNode TBaseVirtualTree::GetPreviousVisibleNoInit(PVirtualNode Node, bool CCA) {
  return NextVisibleImpl(Node, CCA, false, false);
}
PVirtualNode TBaseVirtualTree::GetLastVisible(PVirtualNode Node, bool CCA, bool IncludeFiltered) {
  return LastVisibleImpl(Node, CCA, IncludeFiltered, true);
}
PVirtualNode TBaseVirtualTree::GetLastVisibleNoInit(PVirtualNode Node, bool CCA, bool IncludeFiltered) {
  return LastVisibleImpl(Node, CCA, IncludeFiltered, false);
}

PVirtualNode TBaseVirtualTree::GetFirstVisibleChild(PVirtualNode Node, bool IncludeFiltered) {
  // Looks at the children's own state only, so it finds a child even if Node is collapsed.
  PVirtualNode Result = GetFirstChild(Node);
  if (Result && (!Result->States.Contains(vsVisible) || (!IncludeFiltered && GetEffectivelyFiltered(Result))))
    Result = GetNextVisibleSibling(Result, IncludeFiltered);
  return Result;
}

PVirtualNode TBaseVirtualTree::GetFirstVisibleChildNoInit(PVirtualNode Node, bool IncludeFiltered) {
  PVirtualNode Result = GetFirstChildNoInit(Node);
  if (Result && (!Result->States.Contains(vsVisible) || (!IncludeFiltered && GetEffectivelyFiltered(Result))))
    Result = GetNextVisibleSiblingNoInit(Result, IncludeFiltered);
  return Result;
}

PVirtualNode TBaseVirtualTree::GetNextVisibleSibling(PVirtualNode Node, bool IncludeFiltered) {
  return Node && Node != FRoot ? VisibleSiblingImpl(Node, true, IncludeFiltered, true) : nullptr;
}
PVirtualNode TBaseVirtualTree::GetNextVisibleSiblingNoInit(PVirtualNode Node, bool IncludeFiltered) {
  return Node && Node != FRoot ? VisibleSiblingImpl(Node, true, IncludeFiltered, false) : nullptr;
}
PVirtualNode TBaseVirtualTree::GetPreviousVisibleSibling(PVirtualNode Node, bool IncludeFiltered) {
  return Node && Node != FRoot ? VisibleSiblingImpl(Node, false, IncludeFiltered, true) : nullptr;
}
PVirtualNode TBaseVirtualTree::GetPreviousVisibleSiblingNoInit(PVirtualNode Node, bool IncludeFiltered) {
  return Node && Node != FRoot ? VisibleSiblingImpl(Node, false, IncludeFiltered, false) : nullptr;
}

PVirtualNode TBaseVirtualTree::GetVisibleParent(PVirtualNode Node, bool IncludeFiltered) {
  // The climb goes on past ancestors that are themselves inside a closed branch. Unlike
  // GetNodeParent it may return the root, which NextVisibleImpl depends on.
  if (!Node || Node == FRoot) return nullptr;
  PVirtualNode Result = Node->Parent;
  while (Result != FRoot && (!GetFullyVisible(Result) || (!IncludeFiltered && GetEffectivelyFiltered(Result))))
    Result = Result->Parent;
  return Result;
}

// The result holds only the settings of a walk and no list of nodes; nodes are looked up one by
// one as the loop advances. The other factories start from this one and change what differs.
TVTVirtualNodeEnumeration TBaseVirtualTree::Nodes(bool CCA) {
  TVTVirtualNodeEnumeration E;
  E.Kind = ekAll;
  E.Tree = this;
  E.ConsiderChildrenAbove = CCA;
  return E;
}

TVTVirtualNodeEnumeration TBaseVirtualTree::VisibleNodes(PVirtualNode Node, bool CCA, bool IncludeFiltered) {
  TVTVirtualNodeEnumeration E = Nodes(CCA);
  E.Kind = ekVisible;
  E.StartNode = Node;
  E.IncludeFiltered = IncludeFiltered;
  return E;
}

TVTVirtualNodeEnumeration TBaseVirtualTree::NoInitNodes(bool CCA) {
  TVTVirtualNodeEnumeration E = Nodes(CCA);
  E.Kind = ekNoInit;
  return E;
}

TVTVirtualNodeEnumeration TBaseVirtualTree::InitializedNodes(bool CCA) {
  TVTVirtualNodeEnumeration E = Nodes(CCA);
  E.Kind = ekInitialized;
  return E;
}

TVTVirtualNodeEnumeration TBaseVirtualTree::LeafNodes() {
  TVTVirtualNodeEnumeration E = Nodes(false);
  E.Kind = ekLeaves;
  return E;
}

TVTVirtualNodeEnumeration TBaseVirtualTree::LevelNodes(uint32_t Level) {
  TVTVirtualNodeEnumeration E = Nodes(false);
  E.Kind = ekLevel;
  E.Level = Level;
  return E;
}

TVTVirtualNodeEnumeration TBaseVirtualTree::CheckedNodes(TCheckState State, bool CCA) {
  TVTVirtualNodeEnumeration E = Nodes(CCA);
  E.Kind = ekChecked;
  E.State = State;
  return E;
}

TVTVirtualNodeEnumeration TBaseVirtualTree::ChildNodes(PVirtualNode Node) {
  TVTVirtualNodeEnumeration E = Nodes(false);
  E.Kind = ekChildren;
  E.StartNode = Node;
  return E;
}

TVTVirtualNodeEnumeration TBaseVirtualTree::VisibleChildNodes(PVirtualNode Node, bool IncludeFiltered) {
  TVTVirtualNodeEnumeration E = VisibleNodes(Node, false, IncludeFiltered);
  E.Kind = ekVisibleChildren;
  return E;
}

TVTVirtualNodeEnumeration TBaseVirtualTree::VisibleChildNoInitNodes(PVirtualNode Node, bool IncludeFiltered) {
  TVTVirtualNodeEnumeration E = VisibleNodes(Node, false, IncludeFiltered);
  E.Kind = ekVisibleChildrenNoInit;
  return E;
}

TVTVirtualNodeEnumeration TBaseVirtualTree::VisibleNoInitNodes(PVirtualNode Node, bool CCA, bool IncludeFiltered) {
  TVTVirtualNodeEnumeration E = VisibleNodes(Node, CCA, IncludeFiltered);
  E.Kind = ekVisibleNoInit;
  return E;
}

TVTVirtualNodeEnumeration TBaseVirtualTree::SelectedNodes(bool CCA) {
  TVTVirtualNodeEnumeration E = Nodes(CCA);
  E.Kind = ekSelected;
  return E;
}

// ---- Visibility, expanding, filtering ---------------------------------------------------------

bool TBaseVirtualTree::GetVisible(PVirtualNode Node) {
  if (!Node) Node = FRoot;
  EnsureInitialized(Node);
  return Node->States.Contains(vsVisible);
}

bool TBaseVirtualTree::GetExpanded(PVirtualNode Node) const { return Node && Node->States.Contains(vsExpanded); }

bool TBaseVirtualTree::GetVisiblePath(PVirtualNode Node) const {
  // Tests the ancestors, not the node itself. A filtered ancestor does not close the path, because
  // filtering takes away one row and not the rows below it.
  for (PVirtualNode Run = Node->Parent; Run != FRoot; Run = Run->Parent)
    if (!Run->States.Contains(vsExpanded) || !Run->States.Contains(vsVisible)) return false;
  return true;
}

bool TBaseVirtualTree::GetFullyVisible(PVirtualNode Node) const {
  if (!Node || !Node->States.Contains(vsVisible)) return false;
  return Node == FRoot || GetVisiblePath(Node);
}

bool TBaseVirtualTree::GetEffectivelyFiltered(PVirtualNode Node) const {
  // With toShowFilteredNodes set, filtered nodes are shown and count like any others.
  return Node && Node->States.Contains(vsFiltered) && !FOptions.PaintOptions.Contains(toShowFilteredNodes);
}

bool TBaseVirtualTree::GetEffectivelyVisible(PVirtualNode Node) const {
  // Speaks of the node's own row only; whether its ancestors are open is the business of
  // GetFullyVisible.
  return Node && Node->States.Contains(vsVisible) && !GetEffectivelyFiltered(Node);
}

bool TBaseVirtualTree::HasAnyFilteredNodes() {
  // Uses the initialising walk because OnInitNode can set the filter. It may therefore build the
  // whole tree before it can answer false.
  for (PVirtualNode Node = GetFirst(); Node; Node = GetNext(Node))
    if (Node->States.Contains(vsFiltered)) return true;
  return false;
}

bool TBaseVirtualTree::HasVisibleNextSibling(PVirtualNode Node) const {
  // The sibling links of the root point to itself, so the extra test ends the loop at once if the
  // root is passed.
  for (PVirtualNode Run = Node->NextSibling; Run && Run != FRoot; Run = Run->NextSibling)
    if (GetEffectivelyVisible(Run)) return true;
  return false;
}

bool TBaseVirtualTree::HasVisiblePreviousSibling(PVirtualNode Node) const {
  for (PVirtualNode Run = Node->PreviousSibling; Run && Run != FRoot; Run = Run->PreviousSibling)
    if (GetEffectivelyVisible(Run)) return true;
  return false;
}

bool TBaseVirtualTree::IsFirstVisibleChild(PVirtualNode Parent, PVirtualNode Node) const {
  if (!Parent) Parent = FRoot;
  for (PVirtualNode Run = Parent->FirstChild; Run; Run = Run->NextSibling)
    if (GetEffectivelyVisible(Run)) return Run == Node;
  return false;
}

bool TBaseVirtualTree::IsLastVisibleChild(PVirtualNode Parent, PVirtualNode Node) const {
  if (!Parent) Parent = FRoot;
  for (PVirtualNode Run = Parent->LastChild; Run; Run = Run->PreviousSibling)
    if (GetEffectivelyVisible(Run)) return Run == Node;
  return false;
}

uint32_t TBaseVirtualTree::CountVisibleChildren(PVirtualNode Node) const {
  // Counts shown rows below the node, without its own. A filtered child adds no row but its
  // children do: two plain children and a filtered one with two open children give 4.
  if (!Node->States.Contains(vsExpanded)) return 0;
  uint32_t Count = 0;
  for (PVirtualNode Child = Node->FirstChild; Child; Child = Child->NextSibling)
    if (Child->States.Contains(vsVisible)) Count += (GetEffectivelyFiltered(Child) ? 0 : 1) + CountVisibleChildren(Child);
  return Count;
}

bool TBaseVirtualTree::DoExpanding(PVirtualNode Node) {
  bool Allowed = true;
  if (OnExpanding) OnExpanding(this, Node, Allowed);
  return Allowed;
}

void TBaseVirtualTree::DoExpanded(PVirtualNode Node) {
  if (OnExpanded) OnExpanded(this, Node);
}

bool TBaseVirtualTree::DoCollapsing(PVirtualNode Node) {
  bool Allowed = true;
  if (OnCollapsing) OnCollapsing(this, Node, Allowed);
  return Allowed;
}

void TBaseVirtualTree::DoCollapsed(PVirtualNode Node) {
  if (OnCollapsed) OnCollapsed(this, Node);
}

void TBaseVirtualTree::ToggleNode(PVirtualNode Node) {
  if (!Node || Node == FRoot) return;
  // A handler that toggles the same node again is ignored, which stops an endless exchange between
  // events and this method.
  if (Node->States.Contains(vsToggling) || Node->States.Contains(vsDeleting)) return;
  // Initialising children can toggle other nodes in here. Only the outermost call clears the
  // tree-wide state.
  const bool HadToggling = FStates.Contains(tsToggling);
  DoStateChange({tsToggling});
  Node->States.Include(vsToggling);
  TScopeExit Done([&] {
    Node->States.Exclude(vsToggling);
    if (!HadToggling) DoStateChange({}, {tsToggling});
  });

  bool Toggled = false;
  int64_t HeightDelta = 0;
  bool Expanded = false;
  if (Node->States.Contains(vsExpanded)) {
    if (DoCollapsing(Node)) {
      Toggled = true;
      // Negative by the height of the open branch: a row of 24 with a total of 96 gives -72.
      HeightDelta = static_cast<int64_t>(GetNodeHeight(Node)) - Node->TotalHeight;
      AdjustTotalHeight(Node, GetEffectivelyFiltered(Node) ? 0 : GetNodeHeight(Node), false);
      // Must come before vsExpanded is removed, because CountVisibleChildren gives 0 for a
      // collapsed node.
      if (GetFullyVisible(Node)) FVisibleCount -= CountVisibleChildren(Node);
      Node->States.Exclude(vsExpanded);
      DoCollapsed(Node);
      if (FOptions.AutoOptions.Contains(toAutoFreeOnCollapse) && Node->ChildCount > 0) {
        DeleteChildren(Node, false);
        // The node still claims to have children, so the next expansion creates them again.
        Node->States.Include(vsHasChildren);
      }
    }
  } else if (DoExpanding(Node)) {
    Toggled = true;
    Expanded = true;
    // The children are made while the node is still collapsed, so SetChildCount does not add their
    // heights; the whole sum is added below in one step.
    EnsureInitialized(Node);
    EnsureChildren(Node);
    if (Node->ChildCount > 0) {
      for (PVirtualNode Child = Node->FirstChild; Child; Child = Child->NextSibling)
        if (Child->States.Contains(vsVisible)) {
          // Measured before its height is summed. As the parent is not expanded yet, a change in
          // height stays within the child and is not counted twice.
          MeasureItemHeight(MeasureCanvas(), Child);
          HeightDelta += Child->TotalHeight;
        }
      if (FOptions.AutoOptions.Contains(toAutoSort)) Sort(Node, SortColumn(), SortDirection(), false);
    }
    // Set before the totals are adjusted, since CountVisibleChildren and the children's later
    // changes depend on it.
    Node->States.Include(vsExpanded);
    AdjustTotalHeight(Node, HeightDelta, true);
    if (GetFullyVisible(Node)) FVisibleCount += CountVisibleChildren(Node);
    DoExpanded(Node);
  }

  if (!Toggled) return;
  InvalidateCache();
  // Cache and scroll bars are brought up to date at the end of the batch; only the ranges follow
  // now.
  if (IsUpdating()) {
    UpdateRanges();
    return;
  }
  ValidateCache();
  if (Node->ChildCount == 0) {
    InvalidateNode(Node);
  } else {
    UpdateRanges();
    UpdateScrollBars(true);
    // FullExpand would otherwise scroll the view for each node it opens.
    if (!FStates.Contains(tsExpanding) && !FStates.Contains(tsPainting)) ScrollAfterToggle(Node, Expanded, HeightDelta);
  }
}

void TBaseVirtualTree::SetExpanded(PVirtualNode Node, bool Value) {
  if (Node && Node != FRoot && Node->States.Contains(vsExpanded) != Value) ToggleNode(Node);
}

void TBaseVirtualTree::FullExpand(PVirtualNode Node) {
  // The root counts itself, so a total below 2 means an empty tree. The initialising walk creates
  // children as it goes, hence the whole branch gets built.
  if (FRoot->TotalCount < 2) return;
  if (Node == FRoot) Node = nullptr;
  // The first node after the branch, found beside Node or its nearest ancestor with a next
  // sibling. Null lets the walk run to the end of the tree.
  PVirtualNode Stop = nullptr;
  if (Node) {
    PVirtualNode Run = Node;
    while (Run != FRoot && !Run->NextSibling) Run = Run->Parent;
    Stop = Run == FRoot ? nullptr : Run->NextSibling;
  }
  // Remembered so that a nested call leaves the state for the outer one to clear. The guards run
  // in reverse order, so the batch closes while tsExpanding is still set.
  const bool HadExpanding = FStates.Contains(tsExpanding);
  DoStateChange({tsExpanding});
  TScopeExit Leave([&] { if (!HadExpanding) DoStateChange({}, {tsExpanding}); });
  BeginUpdate();
  TScopeExit End([this] { EndUpdate(); });
  for (PVirtualNode Run = Node ? Node : GetFirst(); Run && Run != Stop; Run = GetNext(Run))
    if (!Run->States.Contains(vsExpanded)) ToggleNode(Run);
}

void TBaseVirtualTree::FullCollapse(PVirtualNode Node) {
  if (FRoot->TotalCount < 2) return;
  if (Node == FRoot) Node = nullptr;
  const bool HadCollapsing = FStates.Contains(tsCollapsing);
  DoStateChange({tsCollapsing});
  TScopeExit Leave([&] { if (!HadCollapsing) DoStateChange({}, {tsCollapsing}); });
  BeginUpdate();
  TScopeExit End([this] { EndUpdate(); });
  auto Collapsible = [](PVirtualNode N) {
    return N->States.Contains(vsExpanded) && N->States.Contains(vsHasChildren);
  };
  // The walk does not initialise, so no nodes are created merely to be collapsed. Node itself is
  // left out and collapsed last.
  for (PVirtualNode Run = GetLastVisibleNoInit(Node, true); Run && Run != Node; Run = GetPreviousNoInit(Run, true))
    if (Collapsible(Run)) ToggleNode(Run);
  if (Node && Collapsible(Node)) ToggleNode(Node);
}

void TBaseVirtualTree::DetermineHiddenChildrenFlag(PVirtualNode Node) {
  bool AllHidden;
  // For a node without children the flag is set only if it does not claim to have any; children
  // not created yet cannot be called hidden. The scan ends at the first shown child.
  if (Node->ChildCount > 0) {
    AllHidden = true;
    for (PVirtualNode Child = Node->FirstChild; Child && AllHidden; Child = Child->NextSibling)
      if (GetEffectivelyVisible(Child)) AllHidden = false;
  } else {
    AllHidden = !Node->States.Contains(vsHasChildren);
  }
  if (AllHidden)
    Node->States.Include(vsAllChildrenHidden);
  else
    Node->States.Exclude(vsAllChildrenHidden);
}

void TBaseVirtualTree::DetermineHiddenChildrenFlagAllNodes() {
  for (PVirtualNode Node = GetFirstNoInit(); Node; Node = GetNextNoInit(Node)) DetermineHiddenChildrenFlag(Node);
}

void TBaseVirtualTree::SetFiltered(PVirtualNode Node, bool Value) {
  if (!Node || Node == FRoot) return;
  // Takes only the node's own row in or out of the totals. Initialisation comes first, because
  // OnInitNode may itself set the filter that is compared next.
  EnsureInitialized(Node);
  if (Node->States.Contains(vsFiltered) == Value) return;
  InterruptValidation();
  const uint32_t OldVisibleCount = FVisibleCount;
  // True when filtered rows are left out of the display, and only then do height and row count
  // change with the filter.
  const bool Shown = !FOptions.PaintOptions.Contains(toShowFilteredNodes);
  if (Value) {
    Node->States.Include(vsFiltered);
    if (Shown) {
      AdjustTotalHeight(Node, -static_cast<int64_t>(GetNodeHeight(Node)), true);
      if (GetFullyVisible(Node)) --FVisibleCount;
    }
    if (IsUpdating())
      DoStateChange({tsUpdateHiddenChildrenNeeded});
    else if (Node->Parent != FRoot)
      DetermineHiddenChildrenFlag(Node->Parent);
  } else {
    Node->States.Exclude(vsFiltered);
    if (Shown) {
      AdjustTotalHeight(Node, GetNodeHeight(Node), true);
      if (GetFullyVisible(Node)) ++FVisibleCount;
    }
    // The node now shows, which settles the flag of the parent without a scan.
    if (Node->States.Contains(vsVisible)) Node->Parent->States.Exclude(vsAllChildrenHidden);
  }
  InvalidateCache();
  if (FVisibleCount != OldVisibleCount && !IsUpdating()) {
    ValidateCache();
    UpdateScrollBars(true);
    Invalidate();
  }
}

void TBaseVirtualTree::SetAnimationDuration(uint32_t Value) {
  FAnimationDuration = Value;
  // The option follows the duration, so 0 also turns the animated toggle off.
  if (Value != 0)
    FOptions.AnimationOptions.Include(toAnimatedToggle);
  else
    FOptions.AnimationOptions.Exclude(toAnimatedToggle);
}

// ---- Sorting and moving -----------------------------------------------------------------------

int32_t TBaseVirtualTree::DoCompare(PVirtualNode Node1, PVirtualNode Node2, TColumnIndex Column) {
  // Without a handler all nodes compare as equal, and a sort moves nothing.
  int32_t Result = 0;
  if (OnCompareNodes) OnCompareNodes(this, Node1, Node2, Column, Result);
  return Result;
}

// Stable top-down merge sort of the children; a list of n is split into n div 2 and the rest.
// The children are relinked only once the order is complete, so a failing comparison leaves
// them in their old order.
bool TBaseVirtualTree::SortChildren(PVirtualNode Node, TColumnIndex Column, TSortDirection Direction) {
  // Tells whether Right has to come before Left. Equal nodes answer false in both directions,
  // which keeps the sort stable. After a cancel the answer is always false, so the remaining
  // merges run out quickly without further comparisons.
  auto TakeRight = [&](PVirtualNode Left, PVirtualNode Right) {
    if (OperationCanceled()) return false;
    const int32_t Result = DoCompare(Left, Right, Column);
    return Direction == sdAscending ? Result > 0 : Result < 0;
  };
  // A list re-sorted on every refresh is usually in order already: when no neighbour pair is out
  // of order the stable sort would keep every node where it is, so one pass settles it.
  bool Ordered = true;
  for (PVirtualNode Run = Node->FirstChild; Run && Run->NextSibling; Run = Run->NextSibling)
    if (TakeRight(Run, Run->NextSibling)) {
      Ordered = false;
      break;
    }
  if (Ordered) return false;

  TNodeArray Items;
  Items.reserve(Node->ChildCount);
  for (PVirtualNode Run = Node->FirstChild; Run; Run = Run->NextSibling) Items.push_back(Run);
  // Uses the same positions as Items: each merge writes its range here and copies it back.
  TNodeArray Buffer(Items.size());
  auto MergeSort = [&](auto& Self, size_t First, size_t Count) -> void {
    // A list of 5 is split into 2 and 3, the 3 into 1 and 2; single items count as sorted.
    if (Count < 2) return;
    const size_t Half = Count / 2;
    Self(Self, First, Half);
    Self(Self, First + Half, Count - Half);
    size_t L = First, R = First + Half, Out = First;
    const size_t LEnd = First + Half, REnd = First + Count;
    while (L < LEnd && R < REnd) Buffer[Out++] = TakeRight(Items[L], Items[R]) ? Items[R++] : Items[L++];
    while (L < LEnd) Buffer[Out++] = Items[L++];
    while (R < REnd) Buffer[Out++] = Items[R++];
    std::copy(Buffer.begin() + static_cast<ptrdiff_t>(First), Buffer.begin() + static_cast<ptrdiff_t>(REnd),
              Items.begin() + static_cast<ptrdiff_t>(First));
  };
  MergeSort(MergeSort, 0, Items.size());

  PVirtualNode Previous = nullptr;
  uint32_t Index = 0;
  for (PVirtualNode Item : Items) {
    Item->PreviousSibling = Previous;
    if (Previous)
      Previous->NextSibling = Item;
    else
      Node->FirstChild = Item;
    Item->Index = Index++;
    Previous = Item;
  }
  // Previous is not null here, because at least one pair was out of order.
  Previous->NextSibling = nullptr;
  Node->LastChild = Previous;
  // SortTree compares this counter before and after to learn whether any list changed.
  ++FSortMoves;
  return true;
}

void TBaseVirtualTree::Sort(PVirtualNode Node, TColumnIndex Column, TSortDirection Direction, bool DoInit) {
  // Noted before InterruptValidation suspends the cache, so its use can be resumed if nothing
  // moves.
  const bool CacheInUse = FStates.Contains(tsUseCache);
  InterruptValidation();
  if (!Node) Node = FRoot;
  if (!Node->States.Contains(vsHasChildren)) return;
  // The comparison handler needs nodes with their data filled in, so the direct children are
  // created and initialised first.
  if (DoInit) {
    if (Node->ChildCount == 0) InitChildren(Node);
    if (Node->ChildCount > 0) ValidateChildren(Node, false);
  }
  if (Node->ChildCount < 2) return;
  bool Moved;
  {
    StartOperation(okSortNode);
    TScopeExit End([this] { EndOperation(okSortNode); });
    Moved = SortChildren(Node, Column, Direction);
  }
  // If the initialisation above changed the tree, the cache is stale even though the order held;
  // only when neither happened may it be kept.
  if (!Moved && !FStates.Contains(tsValidationNeeded)) {
    KeepPositionCache(CacheInUse);
    if (!IsUpdating()) Invalidate();
    return;
  }
  InvalidateCache();
  if (!IsUpdating()) {
    ValidateCache();
    Invalidate();
  }
}

// Nodes that kept their places keep their positions: the cache in use before a sort that moved
// nothing stays in use.
void TBaseVirtualTree::KeepPositionCache(bool WasInUse) {
  FStates.Exclude(tsStopValidation);
  if (WasInUse) FStates.Include(tsUseCache);
}

void TBaseVirtualTree::SortLevel(PVirtualNode Node, TColumnIndex Column, TSortDirection Direction, bool DoInit) {
  Sort(Node, Column, Direction, DoInit);
  // With automatic sorting, collapsed nodes are left out, because ToggleNode sorts the children of
  // a node when it expands.
  const bool AutoSort = FOptions.AutoOptions.Contains(toAutoSort);
  for (PVirtualNode Child = Node->FirstChild; Child && !OperationCanceled(); Child = Child->NextSibling) {
    if (DoInit) EnsureInitialized(Child);
    if (Child->States.Contains(vsInitialized) && Child->States.Contains(vsHasChildren) &&
        (!AutoSort || Child->States.Contains(vsExpanded)))
      SortLevel(Child, Column, Direction, DoInit);
  }
}

void TBaseVirtualTree::SortTree(TColumnIndex Column, TSortDirection Direction, bool DoInit) {
  // The root and one node make 2, and one node needs no sorting.
  if (FRoot->TotalCount <= 2) return;
  const uint64_t MovesBefore = FSortMoves;
  const bool CacheInUse = FStates.Contains(tsUseCache);
  bool Changed = false;
  {
    // Each Sort below would otherwise rebuild the cache and redraw; this way it happens once at
    // the end.
    TUpdateCountGuard Guard(FUpdateCount);
    if (Column >= NoColumn) {
      StartOperation(okSortTree);
      TScopeExit End([this] { EndOperation(okSortTree); });
      SortLevel(FRoot, Column, Direction, DoInit);
    }
    // Initialising nodes for the sort may have changed the tree's shape.
    Changed = FSortMoves != MovesBefore || FStates.Contains(tsValidationNeeded);
    if (Changed)
      InvalidateCache();
    else
      KeepPositionCache(CacheInUse);
  }
  if (!IsUpdating()) {
    if (Changed) ValidateCache();
    Invalidate();
  }
}

bool TBaseVirtualTree::DoNodeMoving(PVirtualNode Node, PVirtualNode Target) {
  bool Allowed = true;
  if (OnNodeMoving) OnNodeMoving(this, Node, Target, Allowed);
  return Allowed;
}

void TBaseVirtualTree::DoNodeMoved(PVirtualNode Node) {
  if (OnNodeMoved) OnNodeMoved(this, Node);
}

bool TBaseVirtualTree::DoNodeCopying(PVirtualNode Node, PVirtualNode Target) {
  bool Allowed = true;
  if (OnNodeCopying) OnNodeCopying(this, Node, Target, Allowed);
  return Allowed;
}

void TBaseVirtualTree::DoNodeCopied(PVirtualNode Node) {
  if (OnNodeCopied) OnNodeCopied(this, Node);
}

void TBaseVirtualTree::MoveTo(PVirtualNode Source, PVirtualNode Target, TVTNodeAttachMode Mode, bool ChildrenOnly) {
  if (Mode == amNoWhere || !Source || Source == FRoot || IsReadOnly()) return;
  // A node cannot be moved next to itself, but its children can be moved out beside it.
  if (Source == Target && !(ChildrenOnly && (Mode == amInsertBefore || Mode == amInsertAfter))) return;
  // No target means the top of the tree.
  if (!Target) {
    Target = FRoot;
    Mode = amAddChildFirst;
  }
  TBaseVirtualTree* TargetTree = TreeFromNode(Target);
  // The root has no usable siblings, so "before" it becomes its first child and "after" it becomes
  // its last.
  if (Target == TargetTree->FRoot) {
    if (Mode == amInsertBefore) Mode = amAddChildFirst;
    if (Mode == amInsertAfter) Mode = amAddChildLast;
  }
  if (TargetTree != this) throw EVirtualTreeError("Cross-tree moves are not supported");
  if (Target != FRoot) {
    // The target's own children have to exist before anything is attached. EnsureChildren works
    // only on an empty list, so afterwards they would not be created any more.
    if (!Target->States.Contains(vsInitialized))
      InitNode(Target);
    else
      EnsureChildren(Target);
  }
  const bool Allowed = DoNodeMoving(Source, Target == FRoot ? nullptr : Target);
  if (Allowed) {
    // Moving a node below itself would cut the branch off from the root and leave it linked in a
    // circle.
    if (Source != Target && HasAsParent(Target, Source))
      throw EVirtualTreeError("Target node cannot be a child node of the node to be moved.");
    if (!ChildrenOnly) {
      InternalDisconnectNode(Source, true, true);
      InternalConnectNode(Source, Target, this, Mode);
      DoNodeMoved(Source);
    } else if (Mode == amAddChildFirst) {
      // Runs from last to first, because each child is put in front of the ones before: C, then B,
      // then A gives A, B, C again. The neighbour is read before the links change, and renumbering
      // the source is skipped as all its children leave.
      for (PVirtualNode Child = Source->LastChild; Child;) {
        PVirtualNode Previous = Child->PreviousSibling;
        InternalDisconnectNode(Child, true, false);
        InternalConnectNode(Child, Target, this, Mode);
        DoNodeMoved(Child);
        Child = Previous;
      }
    } else {
      for (PVirtualNode Child = Source->FirstChild; Child;) {
        PVirtualNode Next = Child->NextSibling;
        InternalDisconnectNode(Child, true, false);
        InternalConnectNode(Child, Target, this, Mode);
        DoNodeMoved(Child);
        Child = Next;
      }
    }
  }
  InvalidateCache();
  if (Allowed && !IsUpdating()) {
    ValidateCache();
    UpdateScrollBars(true);
    Invalidate();
  }
  StructureChange(Source, crNodeMoved);
}

// ---- Selection store --------------------------------------------------------------------------

bool TBaseVirtualTree::FindNodeInSelection(PVirtualNode P, int32_t& Index, int32_t LowBound, int32_t HighBound) const {
  // Binary search over addresses; negative bounds stand for the start and end of the list. If
  // nothing is found Index is the place where the node would go: looking for 0x30 in 0x10, 0x20,
  // 0x40 gives 2. Marked entries are odd and do not match.
  if (LowBound < 0) LowBound = 0;
  if (HighBound < 0) HighBound = FSelectionCount - 1;
  const uintptr_t Key = reinterpret_cast<uintptr_t>(P);
  bool Found = false;
  while (LowBound <= HighBound) {
    const int32_t Middle = (LowBound + HighBound) / 2;
    const uintptr_t Entry = reinterpret_cast<uintptr_t>(FSelection[static_cast<size_t>(Middle)]);
    if (Entry < Key) {
      LowBound = Middle + 1;
    } else {
      HighBound = Middle - 1;
      if (Entry == Key) {
        Found = true;
        LowBound = Middle;
      }
    }
  }
  Index = LowBound;
  return Found;
}

int32_t TBaseVirtualTree::PackArray(TNodeArray& Array, int32_t Count) {
  // Closes the gaps left by marked entries while keeping the order, and returns the new count. The
  // first loop passes the unmarked start, which needs no copying. Entries beyond the count are
  // left over, so the caller has to cut the array.
  int32_t Source = 0;
  while (Source < Count && !IsMarked(Array[static_cast<size_t>(Source)])) ++Source;
  int32_t Target = Source;
  for (; Source < Count; ++Source)
    if (!IsMarked(Array[static_cast<size_t>(Source)])) Array[static_cast<size_t>(Target++)] = Array[static_cast<size_t>(Source)];
  return Target;
}

void TBaseVirtualTree::PackSelection() {
  FSelectionCount = PackArray(FSelection, FSelectionCount);
  FSelection.resize(static_cast<size_t>(FSelectionCount));
}

bool TBaseVirtualTree::InternalAddToSelection(TNodeArray NewItems, int32_t NewLength, bool ForceInsert) {
  // NewItems is a copy, so refusing, packing and sorting do not touch the caller's array. Returns
  // true if at least one node was added.
  NewItems.resize(static_cast<size_t>(NewLength));
  // The forced form checks nothing, so the caller must not pass nodes that are selected already,
  // or they would be entered twice.
  if (ForceInsert) {
    for (PVirtualNode Node : NewItems) {
      Node->States.Include(vsSelected);
      if (OnAddToSelection) OnAddToSelection(this, Node);
    }
  } else {
    const bool LevelConstraint = FOptions.SelectionOptions.Contains(toLevelSelectConstraint);
    const bool SiblingConstraint = FOptions.SelectionOptions.Contains(toSiblingSelectConstraint);
    if (NewLength > 0) {
      // A level of -1 means that none is set; the first node offered then decides which level, or
      // which group of siblings, is accepted from here on.
      if (LevelConstraint && FLastSelectionLevel < 0) FLastSelectionLevel = static_cast<int32_t>(GetNodeLevel(NewItems[0]));
      if (SiblingConstraint && !FRangeAnchor) FRangeAnchor = NewItems[0];
    }
    for (PVirtualNode& Node : NewItems) {
      const bool Refused = Node->States.Contains(vsSelected) || Node->States.Contains(vsDisabled) ||
                           (LevelConstraint && static_cast<int32_t>(GetNodeLevel(Node)) != FLastSelectionLevel) ||
                           (SiblingConstraint && FRangeAnchor && Node->Parent != FRangeAnchor->Parent);
      if (Refused) {
        // Marked only in the copy and packed out below, so the loop can go on without shifting
        // entries.
        Node = Marked(Node);
      } else {
        Node->States.Include(vsSelected);
        if (OnAddToSelection) OnAddToSelection(this, Node);
      }
    }
    NewLength = PackArray(NewItems, NewLength);
    NewItems.resize(static_cast<size_t>(NewLength));
  }
  if (NewLength == 0) return false;
  // The merge needs both lists in address order, and FindNodeInSelection depends on the result
  // being so too.
  QuickSortNodesByAddress(NewItems, 0, NewLength - 1);
  // Marked entries left by internal removals inside a batch stay in place until packing; they
  // are odd and therefore never equal a node, so the merge keeps them ordered with the rest.
  TNodeArray Merged(static_cast<size_t>(FSelectionCount) + NewItems.size());
  std::merge(FSelection.begin(), FSelection.begin() + FSelectionCount, NewItems.begin(), NewItems.end(), Merged.begin(),
             [](PVirtualNode A, PVirtualNode B) { return reinterpret_cast<uintptr_t>(A) < reinterpret_cast<uintptr_t>(B); });
  FSelection = std::move(Merged);
  FSelectionCount += NewLength;
  return true;
}

bool TBaseVirtualTree::AddToSelection(const TNodeArray& NewItems, int32_t NewLength, bool ForceInsert) {
  if (FSelectionLocked) return false;
  const bool Added = InternalAddToSelection(NewItems, NewLength, ForceInsert);
  if (Added) {
    // A single node is reported and redrawn by itself. For several there is no one node to name,
    // so the report carries null.
    if (NewLength == 1) {
      InvalidateNode(NewItems[0]);
      Change(NewItems[0]);
    } else {
      Invalidate();
      Change(nullptr);
    }
  }
  return Added;
}

bool TBaseVirtualTree::AddToSelection(PVirtualNode Node) {
  if (FSelectionLocked) return false;
  FSingletonNodeArray[0] = Node;
  return AddToSelection(FSingletonNodeArray, 1, false);
}

void TBaseVirtualTree::DoRemoveFromSelection(PVirtualNode Node) {
  if (OnRemoveFromSelection) OnRemoveFromSelection(this, Node);
}

void TBaseVirtualTree::InternalRemoveFromSelection(PVirtualNode Node) {
  int32_t Index;
  // The form for batches: the entry stays in place with its address made odd, so the order holds
  // and nothing is shifted. FSelectionCount still includes it until PackSelection runs, and the
  // change is only noted for EndUpdate.
  if (!FindNodeInSelection(Node, Index, -1, -1)) return;
  Node->States.Exclude(vsSelected);
  FSelection[static_cast<size_t>(Index)] = Marked(Node);
  DoRemoveFromSelection(Node);
  AdviseChangeEvent(false, Node, crIgnore);
}

void TBaseVirtualTree::RemoveFromSelection(PVirtualNode Node) {
  // The form used outside batches: the entry is erased at once, so count and array agree when the
  // handlers run.
  if (FSelectionLocked || !Selected(Node)) return;
  Node->States.Exclude(vsSelected);
  int32_t Index;
  if (FindNodeInSelection(Node, Index, -1, -1))
    FSelection.erase(FSelection.begin() + Index);
  FSelectionCount = std::max(FSelectionCount - 1, 0);
  FSelection.resize(static_cast<size_t>(FSelectionCount));
  if (FSelectionCount == 0) ResetRangeAnchor();
  // Chosen now, while the node still has its neighbours; when it is being deleted they cannot be
  // reached later.
  if (FSelectionCount <= 1) UpdateNextNodeToSelect(Node);
  DoRemoveFromSelection(Node);
  Change(Node);
}

void TBaseVirtualTree::InternalClearSelection() {
  // The loop below dereferences each entry, so marked ones have to be packed away first.
  if (IsUpdating()) PackSelection();
  for (int32_t I = FSelectionCount - 1; I >= 0; --I) {
    PVirtualNode Node = FSelection[static_cast<size_t>(I)];
    Node->States.Exclude(vsSelected);
    DoRemoveFromSelection(Node);
  }
  ResetRangeAnchor();
  FSelection.clear();
  FSelectionCount = 0;
  DoStateChange({}, {tsClearPending});
}

void TBaseVirtualTree::ResetRangeAnchor() {
  // The focused node becomes the start for range selection, and the level is open again for the
  // next node that is added.
  FRangeAnchor = FFocusedNode;
  FLastSelectionLevel = -1;
}

void TBaseVirtualTree::UpdateNextNodeToSelect(PVirtualNode Node) {
  if (!FOptions.SelectionOptions.Contains(toAlwaysSelectNode)) return;
  // Prefers the next sibling, then the previous one, then the parent; only a lone top-level node
  // falls back to its first child, which may be null.
  if (Node->NextSibling)
    FNextNodeToSelect = Node->NextSibling;
  else if (Node->PreviousSibling)
    FNextNodeToSelect = Node->PreviousSibling;
  else if (GetNodeLevel(Node) > 0)
    FNextNodeToSelect = Node->Parent;
  else
    FNextNodeToSelect = Node->FirstChild;
}

PVirtualNode TBaseVirtualTree::GetFirstSelected(bool CCA) {
  // Walks the tree and not the selection array, because that array is in address order and callers
  // expect tree order. The count gives a quick answer when nothing is selected.
  if (FSelectionCount == 0) return nullptr;
  PVirtualNode Result = GetFirstNoInit(CCA);
  if (Result && !Result->States.Contains(vsSelected)) return GetNextSelected(Result, CCA);
  EnsureInitialized(Result);
  return Result;
}

PVirtualNode TBaseVirtualTree::GetNextSelected(PVirtualNode Node, bool CCA) {
  // Nodes are tested without initialising them, and only the one found is initialised before it is
  // returned.
  if (FSelectionCount == 0) return nullptr;
  do Node = GetNextNoInit(Node, CCA);
  while (Node && !Node->States.Contains(vsSelected));
  EnsureInitialized(Node);
  return Node;
}

void TBaseVirtualTree::DoFocusChange(PVirtualNode Node, TColumnIndex Column) {
  if (OnFocusChanged) OnFocusChanged(this, Node, Column);
}

