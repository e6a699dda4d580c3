// Seeded random sequences of structural operations; after each one every sum, count, index,
// the selection array and the position cache must agree with a plain walk.
#include <random>

#include "TreeFixture.h"

namespace {

// Seed feeds one generator that the operation loop and the tree's handlers share, so a case
// repeats exactly, but adding or dropping a single draw anywhere changes every choice after it.
struct TRandomTreeCase {
  uint32_t Seed;
  uint32_t RootCount;
  bool AutoSort;
  bool VariableHeight;
  bool ShowFiltered;
};

class RandomOperations : public testing::TestWithParam<TRandomTreeCase> {};

// Collects the whole tree on each call and picks by remainder. An empty tree gives null without
// using up a random number, so the caller has to cope with null.
PVirtualNode RandomNode(TTestTree& Tree, std::mt19937& Rng) {
  // Pick among existing records without firing events.
  std::vector<PVirtualNode> All;
  for (PVirtualNode N = Tree.GetFirstNoInit(); N; N = Tree.GetNextNoInit(N)) All.push_back(N);
  if (All.empty()) return nullptr;
  return All[Rng() % All.size()];
}

TEST_P(RandomOperations, SumsCachesAndSelectionAgreeWithAWalk) {
  const TRandomTreeCase& C = GetParam();
  std::mt19937 Rng(C.Seed);
  TTestTree Tree;
  Tree.SetNodeDataSize(8);
  // The option is only ever removed here; a case with AutoSort true runs with whatever the tree
  // was constructed with.
  if (!C.AutoSort) Tree.TreeOptions().AutoOptions.Exclude(toAutoSort);
  if (C.VariableHeight) Tree.TreeOptions().MiscOptions.Include(toVariableNodeHeight);
  if (C.ShowFiltered) Tree.TreeOptions().PaintOptions.Include(toShowFilteredNodes);
  Tree.TreeOptions().SelectionOptions.Include(toMultiSelect);
  uint64_t NextKey = 1;
  Tree.OnInitNode = [&](TBaseVirtualTree* T, PVirtualNode, PVirtualNode Node, TVirtualNodeInitStates& States) {
    *T->GetNodeData<uint64_t>(Node) = (NextKey++ * 2654435761u) % 1000;
    // One draw decides the node's fate: 0 to 2 announces children, 3 selects, 4 filters, 5 to 9
    // does nothing. The level limit stops lazily created children from nesting without end when
    // everything is expanded.
    const uint32_t R = Rng() % 10;
    if (R < 3 && T->GetNodeLevel(Node) < 3) States.Include(ivsHasChildren);
    if (R == 3) States.Include(ivsSelected);
    if (R == 4) States.Include(ivsFiltered);
  };
  // Zero is a possible answer, so a node that announced children may turn out to have none.
  Tree.OnInitChildren = [&](TBaseVirtualTree*, PVirtualNode, uint32_t& Count) { Count = Rng() % 5; };
  Tree.OnMeasureItem = [&](TBaseVirtualTree*, TBriselDrawingCanvas*, PVirtualNode, int32_t& Height) {
    Height = 10 + static_cast<int32_t>(Rng() % 30);
  };
  Tree.OnCompareNodes = [](TBaseVirtualTree* T, PVirtualNode A, PVirtualNode B, TColumnIndex, int32_t& Result) {
    const uint64_t KA = *T->GetNodeData<uint64_t>(A), KB = *T->GetNodeData<uint64_t>(B);
    Result = KA < KB ? -1 : KA > KB ? 1 : 0;
  };

  // The handlers are installed before any node exists; otherwise a node could be initialised
  // without its key.
  Tree.SetRootNodeCount(C.RootCount);
  CheckInvariants(Tree);
  const int Steps = C.RootCount > 1000 ? 40 : 160;
  // Stops at the first failure, so the trace names the step that broke the tree and not later
  // damage.
  for (int Step = 0; Step < Steps && !HasFailure(); ++Step) {
    PVirtualNode Node = RandomNode(Tree, Rng);
    const uint32_t Op = Rng() % 16;
    const bool Batch = Rng() % 4 == 0;
    SCOPED_TRACE("step " + std::to_string(Step) + " operation " + std::to_string(Op) + (Batch ? " in a batch" : ""));
    if (Batch) Tree.BeginUpdate();
    // Node is null once the tree has been emptied, for example by case 13 drawing 0. Some cases
    // guard against that, while others pass null on as part of the test.
    switch (Op) {
      case 0: Tree.SetChildCount(Node, Rng() % 6); break;
      case 1: Tree.AddChild(Node); break;
      case 2: Tree.DeleteNode(Node); break;
      case 3: Tree.ToggleNode(Node); break;
      case 4: if (Node) Tree.SetFiltered(Node, !Tree.GetFiltered(Node)); break;
      case 5: Tree.SetNodeHeight(Node, 5 + Rng() % 40); break;
      case 6: {
        PVirtualNode Target = RandomNode(Tree, Rng);
        const auto Mode = static_cast<TVTNodeAttachMode>(Rng() % 5);
        // A node must not move below itself, as that would cut its subtree loose in a cycle. The
        // last random draw happens only when the move goes ahead.
        if (Node && !Tree.HasAsParent(Target, Node)) Tree.MoveTo(Node, Target, Mode, Rng() % 5 == 0);
        break;
      }
      case 7: Tree.Sort(Node, NoColumn, static_cast<TSortDirection>(Rng() % 3)); break;
      case 8: if (Node) Tree.AddToSelection(Node); break;
      case 9: if (Node) Tree.RemoveFromSelection(Node); break;
      case 10: Tree.ResetNode(Node ? Node : Tree.GetFirstNoInit()); break;
      case 11: Tree.FullExpand(Rng() % 3 == 0 ? nullptr : Node); break;
      case 12: Tree.FullCollapse(Node); break;
      // With 12 roots this draws 0 to 16, so the list can be emptied, cut or grown past its first
      // size.
      case 13: Tree.SetRootNodeCount(Rng() % (C.RootCount + 5)); break;
      case 14: for (PVirtualNode N : Tree.VisibleNodes()) (void)N; break;
      case 15: Tree.SortTree(NoColumn, sdDescending); break;
    }
    if (Batch) Tree.EndUpdate();
    // Checked after EndUpdate, so whatever a batch put off has to be settled by then.
    CheckInvariants(Tree);
  }
}

// The last two cases have over 1000 roots and therefore run 40 steps, not 160.
INSTANTIATE_TEST_SUITE_P(Seeds, RandomOperations,
                         testing::Values(TRandomTreeCase{1, 12, false, false, false},
                                         TRandomTreeCase{2, 12, true, false, false},
                                         TRandomTreeCase{3, 30, false, true, false},
                                         TRandomTreeCase{4, 30, true, true, true},
                                         TRandomTreeCase{5, 2600, false, false, false},
                                         TRandomTreeCase{6, 4100, true, true, false}));

}  // namespace

namespace {

// Root children sorted by a key kept per node; equal keys must keep their order (the sort is
// stable), and a list already in order is settled by one pass over neighbours without moving.
struct TSortCase {
  const char* Name;
  std::vector<int> Keys;
  TSortDirection Direction;
  std::vector<int> Expected;  // the keys' original positions, in sorted order
  // True when the keys already stand in the wanted order, so the first sort may use only one
  // comparison per pair of neighbours.
  bool OnePass;
};

class SortRoots : public testing::TestWithParam<TSortCase> {};

TEST_P(SortRoots, OrdersStablyAndLeavesAnOrderedListInOnePass) {
  const TSortCase& C = GetParam();
  TTestTree Tree;
  Tree.TreeOptions().AutoOptions.Exclude(toAutoSort);
  Tree.SetRootNodeCount(static_cast<uint32_t>(C.Keys.size()));
  std::map<PVirtualNode, int> Position;
  // Recorded before sorting, because Index changes as nodes move. The comparison and the final
  // order both go back to these original positions.
  for (PVirtualNode N = Tree.GetFirstNoInit(); N; N = Tree.GetNextNoInit(N)) Position[N] = static_cast<int>(N->Index);
  size_t Compares = 0;
  Tree.OnCompareNodes = [&](TBaseVirtualTree*, PVirtualNode A, PVirtualNode B, TColumnIndex, int32_t& Result) {
    ++Compares;
    const int KA = C.Keys[static_cast<size_t>(Position[A])], KB = C.Keys[static_cast<size_t>(Position[B])];
    // Always compares ascending and leaves the direction to the tree. A descending sort is not a
    // reversed ascending one: 9, 5, 5, 1 must stay 0, 1, 2, 3, where reversing would swap the two
    // fives.
    Result = KA < KB ? -1 : (KB < KA ? 1 : 0);
  };
  for (PVirtualNode N : Tree.VisibleNodes()) (void)N;  // the position cache in use before the sort
  Tree.SortTree(0, C.Direction);
  std::vector<int> Order;
  for (PVirtualNode N = Tree.GetFirstNoInit(); N; N = Tree.GetNextNoInit(N)) Order.push_back(Position[N]);
  EXPECT_EQ(Order, C.Expected);
  if (C.OnePass) {
    EXPECT_EQ(Compares, C.Keys.size() - 1);
  }
  CheckInvariants(Tree);
  // Sorting again finds the order settled.
  Compares = 0;
  Tree.SortTree(0, C.Direction);
  EXPECT_EQ(Compares, C.Keys.size() - 1);
  CheckInvariants(Tree);
  // The handler refers to locals that are destroyed before Tree, so it is removed while they still
  // exist.
  Tree.OnCompareNodes = nullptr;
}

// In LastOutOfOrder only the key 2 at position 4 moves, to just behind position 0, and the two
// threes stay in order: 0, 4, 1, 2, 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, SortRoots,
    testing::Values(TSortCase{"AscendingInOrder", {1, 2, 2, 5, 9}, sdAscending, {0, 1, 2, 3, 4}, true},
                    TSortCase{"DescendingInOrder", {9, 5, 5, 1}, sdDescending, {0, 1, 2, 3}, true},
                    TSortCase{"LastOutOfOrder", {1, 3, 3, 4, 2}, sdAscending, {0, 4, 1, 2, 3}, false},
                    TSortCase{"EqualKeysKeepTheirOrder", {2, 1, 2, 1, 2}, sdAscending, {1, 3, 0, 2, 4}, false},
                    TSortCase{"Reversed", {1, 2, 3}, sdDescending, {2, 1, 0}, false}),
    [](const testing::TestParamInfo<TSortCase>& I) { return std::string(I.param.Name); });

}  // namespace
