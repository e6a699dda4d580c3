// TTestTree: a tree with the control seam opened for tests (protected members reachable, timers
// recorded and fired by hand) and an event log; CheckInvariants compares every kept sum and
// cache with a plain walk over the records.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "arborline/Arborline.Core.h"

class TTestTree : public TBaseVirtualTree {
 public:
  using TBaseVirtualTree::AdviseChangeEvent;
  using TBaseVirtualTree::AllocateInternalDataArea;
  using TBaseVirtualTree::Change;
  using TBaseVirtualTree::DoStateChange;
  using TBaseVirtualTree::InitNode;
  using TBaseVirtualTree::StructureChange;

  bool HasHandle = false;
  std::map<uint32_t, uint32_t> RunningTimers;  // id -> milliseconds
  std::vector<std::string>* Log = nullptr;

  ~TTestTree() override { Clear(); }

  // Fires a running timer as the window system would.
  bool Fire(uint32_t Id) {
    if (!RunningTimers.count(Id)) return false;
    WMTimer(Id);
    return true;
  }

 protected:
  bool HandleAllocated() const override { return HasHandle; }
  bool SetTimer(uint32_t Id, uint32_t Ms) override {
    RunningTimers[Id] = Ms;
    if (Log) Log->push_back("SetTimer " + std::to_string(Id));
    return true;
  }
  void KillTimer(uint32_t Id) override { RunningTimers.erase(Id); }
};

// Key of a node for logs: its path of indexes ("0.2.1"); "null" for null.
inline std::string NodePath(TBaseVirtualTree& Tree, PVirtualNode Node) {
  if (!Node) return "null";
  std::string Path;
  for (PVirtualNode Run = Node; Run != Tree.RootNode(); Run = Run->Parent)
    Path = std::to_string(Run->Index) + (Path.empty() ? "" : "." + Path);
  return Path;
}

namespace invariants {

struct TSums {
  uint32_t Count = 0;
  uint32_t Height = 0;
};

inline TSums Check(TBaseVirtualTree& Tree, PVirtualNode Node, bool ExpectConsecutive) {
  TSums Sums;
  uint32_t Children = 0;
  PVirtualNode Previous = nullptr;
  uint32_t ChildTotals = 0, ChildHeights = 0;
  for (PVirtualNode Child = Node->FirstChild; Child; Child = Child->NextSibling) {
    EXPECT_EQ(Child->Parent, Node);
    EXPECT_EQ(Child->PreviousSibling, Previous);
    if (ExpectConsecutive) {
      EXPECT_EQ(Child->Index, Children) << NodePath(Tree, Child);
    }
    TSums S = Check(Tree, Child, ExpectConsecutive);
    ChildTotals += S.Count;
    if (Child->States.Contains(vsVisible)) ChildHeights += S.Height;
    Previous = Child;
    ++Children;
  }
  EXPECT_EQ(Node->LastChild, Previous);
  EXPECT_EQ(Node->ChildCount, Children) << NodePath(Tree, Node);
  if (Children > 0) {
    EXPECT_TRUE(Node->States.Contains(vsHasChildren)) << NodePath(Tree, Node);
  }
  Sums.Count = 1 + ChildTotals;
  const bool IsRoot = Node == Tree.RootNode();
  const uint32_t Own = IsRoot ? Tree.DefaultNodeHeight() : (Tree.GetEffectivelyFiltered(Node) ? 0 : Node->NodeHeight);
  Sums.Height = Own + (Node->States.Contains(vsExpanded) ? ChildHeights : 0);
  EXPECT_EQ(Node->TotalCount, Sums.Count) << NodePath(Tree, Node);
  EXPECT_EQ(Node->TotalHeight, Sums.Height) << NodePath(Tree, Node);
  EXPECT_FALSE(Node->States.Contains(vsDeleting) || Node->States.Contains(vsClearing) ||
               Node->States.Contains(vsToggling));
  return Sums;
}

// Rows in display order by a plain recursive walk (normal order).
inline void Rows(TBaseVirtualTree& Tree, PVirtualNode Node, std::vector<PVirtualNode>& Out) {
  for (PVirtualNode Child = Node->FirstChild; Child; Child = Child->NextSibling) {
    if (!Child->States.Contains(vsVisible)) continue;
    if (!Tree.GetEffectivelyFiltered(Child)) Out.push_back(Child);
    if (Child->States.Contains(vsExpanded)) Rows(Tree, Child, Out);
  }
}

}  // namespace invariants

// Every sum, count, index, link, the selection array and the position cache against a walk.
// Call outside update batches.
inline void CheckInvariants(TBaseVirtualTree& Tree, bool ExpectConsecutive = true) {
  SCOPED_TRACE("invariants");
  // With variable heights, rows initialise and measure on first use; do that for all first.
  if (Tree.TreeOptions().MiscOptions.Contains(toVariableNodeHeight))
    for (PVirtualNode N = Tree.GetFirstNoInit(); N; N = Tree.GetNextNoInit(N)) Tree.GetNodeHeight(N);
  std::vector<PVirtualNode> Rows;
  invariants::Rows(Tree, Tree.RootNode(), Rows);
  invariants::Check(Tree, Tree.RootNode(), ExpectConsecutive);
  ASSERT_EQ(Tree.VisibleCount(), Rows.size());

  std::vector<PVirtualNode> Walk;
  for (PVirtualNode N : Tree.VisibleNoInitNodes(nullptr, false)) Walk.push_back(N);
  EXPECT_EQ(Walk, Rows) << "visible walk";

  // Selection: sorted by address, exactly the nodes with vsSelected.
  const TNodeArray& Sel = Tree.SelectionArray();
  ASSERT_EQ(static_cast<size_t>(Tree.SelectedCount()), Sel.size());
  EXPECT_TRUE(std::is_sorted(Sel.begin(), Sel.end(), [](PVirtualNode A, PVirtualNode B) {
    return reinterpret_cast<uintptr_t>(A) < reinterpret_cast<uintptr_t>(B);
  }));
  std::set<PVirtualNode> Selected;
  for (PVirtualNode N = Tree.GetFirstNoInit(); N; N = Tree.GetNextNoInit(N))
    if (N->States.Contains(vsSelected)) Selected.insert(N);
  EXPECT_EQ(std::set<PVirtualNode>(Sel.begin(), Sel.end()), Selected);

  // Position lookups answer like a linear walk: probe every row's top, middle and last pixel
  // for small trees, a sample for large ones.
  uint32_t Top = 0;
  const size_t Step = Rows.size() / 150 + 1;
  for (size_t I = 0; I < Rows.size(); ++I) {
    const uint32_t Height = Rows[I]->NodeHeight;
    if (I % Step == 0 || I + 1 == Rows.size()) {
      for (uint32_t Probe : {Top, Top + Height / 2, Top + Height - 1}) {
        if (Height == 0) break;
        int32_t NodeTop = -1;
        EXPECT_EQ(Tree.InternalGetNodeAt(0, static_cast<int32_t>(Probe), false, NodeTop), Rows[I]) << "row " << I;
        EXPECT_EQ(NodeTop, static_cast<int32_t>(Top));
      }
      EXPECT_EQ(Tree.GetNodeTop(Rows[I]), Top) << "row " << I;
    }
    Top += Height;
  }
  int32_t Ignored;
  EXPECT_EQ(Tree.InternalGetNodeAt(0, static_cast<int32_t>(Top), false, Ignored), nullptr);
  EXPECT_EQ(Tree.TotalHeight(), Top + Tree.DefaultNodeHeight());
}
