// Event-order tables for initialisation, change notification and update batching.
#include "TreeFixture.h"
#include "support/ExceptionText.h"

namespace {

using TLog = std::vector<std::string>;

// The table is indexed by the enumerator's numeric value, so its strings must keep the order of
// TChangeReason, and a new reason needs its own entry here.
const char* ReasonName(TChangeReason R) {
  static const char* Names[] = {"crIgnore", "crAccumulated", "crChildAdded", "crChildDeleted",
                                "crNodeAdded", "crNodeCopied", "crNodeMoved"};
  return Names[static_cast<int>(R)];
}

// Turns the tree's events into lines of text in one log, so that a test can compare a whole
// sequence, order and repeats included, in a single expectation. Tests clear the log after their
// set-up so that only the step under test is compared.
class EventOrder : public testing::Test {
 protected:
  void SetUp() override {
    // The tree also writes to this log itself: lines such as "SetTimer 5" come from no handler set
    // here.
    Tree.Log = &Log;
    Tree.OnInitNode = [this](TBaseVirtualTree* T, PVirtualNode, PVirtualNode N, TVirtualNodeInitStates&) {
      Log.push_back("init " + NodePath(*T, N));
    };
    Tree.OnFreeNode = [this](TBaseVirtualTree* T, PVirtualNode N) { Log.push_back("free " + NodePath(*T, N)); };
    Tree.OnChange = [this](TBaseVirtualTree* T, PVirtualNode N) { Log.push_back("change " + NodePath(*T, N)); };
    Tree.OnStructureChange = [this](TBaseVirtualTree* T, PVirtualNode N, TChangeReason R) {
      Log.push_back("structure " + NodePath(*T, N) + " " + ReasonName(R));
    };
    // Indexed by value like ReasonName, so the names must follow the order of TVTUpdateState.
    Tree.OnUpdating = [this](TBaseVirtualTree*, TVTUpdateState S) {
      static const char* Names[] = {"usBegin", "usBeginSynch", "usSynch", "usUpdate", "usEnd", "usEndSynch"};
      Log.push_back(Names[static_cast<int>(S)]);
    };
  }
  TLog Log;  // declared first: the tree still reports while it is destroyed
  TTestTree Tree;
};

TEST_F(EventOrder, RootCountWithoutAutoSortInitialisesNothing) {
  Tree.TreeOptions().AutoOptions.Exclude(toAutoSort);
  Tree.SetRootNodeCount(3);
  EXPECT_EQ(Log, (TLog{"usBegin", "structure null crChildAdded", "usEnd"}));
  // The walk uses the NoInit calls because an initialising one would set the very flag checked
  // here. GetFirst below shows the difference: it initialises node 0 and no other.
  for (PVirtualNode N = Tree.GetFirstNoInit(); N; N = Tree.GetNextNoInit(N)) {
    // A node counts itself, so 1 means it has no children.
    EXPECT_EQ(N->TotalCount, 1u);
    EXPECT_EQ(N->NodeHeight, Tree.DefaultNodeHeight());
    EXPECT_FALSE(N->States.Contains(vsInitialized));
  }
  EXPECT_EQ(NodePath(Tree, Tree.GetLastNoInit()), "2");
  Log.clear();
  Tree.GetFirst();
  EXPECT_EQ(Log, (TLog{"init 0"}));
}

TEST_F(EventOrder, RootCountWithAutoSortInitialisesEveryRootAtTheEndOfTheBatch) {
  std::vector<TColumnIndex> Columns;
  Tree.OnCompareNodes = [&](TBaseVirtualTree*, PVirtualNode, PVirtualNode, TColumnIndex Column, int32_t&) {
    Columns.push_back(Column);
  };
  Tree.SetRootNodeCount(3);
  EXPECT_EQ(Log, (TLog{"usBegin", "structure null crChildAdded", "init 0", "init 1", "init 2", "usEnd"}));
  ASSERT_FALSE(Columns.empty());
  // Only the first column is compared, which keeps the test independent of how many comparisons
  // the sort makes.
  EXPECT_EQ(Columns[0], NoColumn);
  // The handler refers to the local Columns, which is gone before the fixture destroys the tree.
  Tree.OnCompareNodes = nullptr;
}

TEST_F(EventOrder, ShrinkingTheRootCountGivesOneAccumulatedReport) {
  Tree.TreeOptions().AutoOptions.Exclude(toAutoSort);
  Tree.SetRootNodeCount(5);
  Tree.InitNode(Tree.GetLastNoInit());  // node 4 initialised, 3 and 2 not
  Log.clear();
  // Going from 5 to 2 removes nodes 4, 3 and 2, but only 4 was initialised, so only it gives a
  // "free" line. The removals are merged into one crAccumulated report, whereas the drop to zero
  // below is reported as crChildDeleted.
  Tree.SetRootNodeCount(2);
  EXPECT_EQ(Log, (TLog{"usBegin", "free 4", "structure null crAccumulated", "usEnd"}));
  CheckInvariants(Tree);

  Log.clear();
  Tree.SetRootNodeCount(0);
  EXPECT_EQ(Log, (TLog{"usBegin", "structure null crChildDeleted", "usEnd"}));
}

TEST_F(EventOrder, BatchesNestAndReportOnce) {
  Tree.TreeOptions().AutoOptions.Exclude(toAutoSort);
  Tree.SetRootNodeCount(3);
  PVirtualNode First = Tree.GetFirstNoInit();
  PVirtualNode Last = Tree.GetLastNoInit();
  Log.clear();
  Tree.BeginUpdate();
  Tree.BeginUpdate();
  // Both changes are held until the outer EndUpdate, and the later node wins: "change 2". The
  // inner BeginUpdate and EndUpdate log only "usUpdate", and the structure report goes out before
  // the change report.
  Tree.Change(First);
  Tree.Change(Last);
  Tree.StructureChange(nullptr, crChildAdded);
  Tree.EndUpdate();
  Tree.StructureChange(nullptr, crChildAdded);
  Tree.EndUpdate();
  EXPECT_EQ(Log, (TLog{"usBegin", "usUpdate", "usUpdate", "structure null crAccumulated", "change 2", "usEnd"}));

  Log.clear();
  Tree.BeginUpdate();
  Tree.StructureChange(nullptr, crChildAdded);
  // Two different reasons merge into crAccumulated, and the report names the node given last, here
  // node 0 instead of null.
  Tree.StructureChange(First, crChildDeleted);
  Tree.EndUpdate();
  EXPECT_EQ(Log, (TLog{"usBegin", "structure 0 crAccumulated", "usEnd"}));
}

TEST_F(EventOrder, DelayedChangesFireOnceFromTheTimerAndSynchModeReportsAtOnce) {
  Tree.TreeOptions().AutoOptions.Exclude(toAutoSort);
  Tree.SetRootNodeCount(2);
  Tree.HasHandle = true;
  Tree.SetChangeDelay(200);
  PVirtualNode First = Tree.GetFirstNoInit();
  Log.clear();
  Tree.Change(nullptr);
  // The second call starts the timer again and replaces the node, so a single firing reports node
  // 0 and the null is dropped.
  Tree.Change(First);
  EXPECT_EQ(Log, (TLog{"SetTimer 5", "SetTimer 5"}));
  EXPECT_EQ(Tree.RunningTimers.at(ChangeTimer), 200u);
  ASSERT_TRUE(Tree.Fire(ChangeTimer));
  EXPECT_EQ(Log.back(), "change 0");
  EXPECT_EQ(Tree.RunningTimers.count(ChangeTimer), 0u);
  EXPECT_FALSE(Tree.TreeStates().Contains(tsChangePending));

  Log.clear();
  // Structure changes wait on a timer of their own, so the log shows 6 here and not 5.
  Tree.SetChildCount(First, 2);
  EXPECT_EQ(Log, (TLog{"SetTimer 6"}));
  ASSERT_TRUE(Tree.Fire(StructureChangeTimer));
  EXPECT_EQ(Log.back(), "structure 0 crChildAdded");

  Log.clear();
  // Synchronous mode wins over the delay of 200 and the available window: no "SetTimer" line
  // appears.
  Tree.DoStateChange({tsSynchMode});
  Tree.Change(First);
  EXPECT_EQ(Log, (TLog{"change 0"}));

  // Without a window no timer can run: the report is given at once rather than lost.
  Tree.DoStateChange({}, {tsSynchMode});
  Tree.HasHandle = false;
  Log.clear();
  Tree.Change(nullptr);
  EXPECT_EQ(Log, (TLog{"change null"}));
}

TEST_F(EventOrder, StateChangeFiresOnlyForRealChanges) {
  std::vector<std::pair<uint64_t, uint64_t>> Calls;
  Tree.OnStateChange = [&](TBaseVirtualTree*, TVirtualTreeStates Enter, TVirtualTreeStates Leave) {
    Calls.emplace_back(Enter.Bits(), Leave.Bits());
  };
  Tree.DoStateChange({tsHint});
  // tsHint is already set and tsScrolling is not, so nothing changes and the handler is not
  // called. That leaves two calls out of three.
  Tree.DoStateChange({tsHint}, {tsScrolling});
  Tree.DoStateChange({tsScrolling}, {tsHint});
  ASSERT_EQ(Calls.size(), 2u);
  EXPECT_EQ(Calls[1].first, TVirtualTreeStates{tsScrolling}.Bits());
  EXPECT_TRUE(Tree.TreeStates().Contains(tsScrolling));
  EXPECT_FALSE(Tree.TreeStates().Contains(tsHint));
  Tree.OnStateChange = nullptr;
}

TEST_F(EventOrder, AFailingChangeHandlerStillLetsTheBatchFinish) {
  // Filled before the handlers are replaced, so the sort at the end of this batch is not counted
  // in Sorts. Auto-sort stays on because the test needs a sort in the later batch.
  Tree.SetRootNodeCount(2);
  Tree.OnChange = [](TBaseVirtualTree*, PVirtualNode) { throw EVirtualTreeError("handler failed"); };
  int Sorts = 0;
  Tree.OnStartOperation = [&](TBaseVirtualTree*, TVTOperationKind K) { Sorts += K == okSortTree; };
  Tree.BeginUpdate();
  Tree.Change(nullptr);
  EXPECT_EQ(ExceptionText([&] { Tree.EndUpdate(); }), "handler failed");
  EXPECT_EQ(Sorts, 1);
  EXPECT_EQ(Tree.UpdateCount(), 0u);
  EXPECT_FALSE(Tree.TreeStates().Contains(tsUpdating));
  Tree.OnStartOperation = nullptr;
  // The tree still reports while it is destroyed, and an exception leaving a destructor would end
  // the program.
  Tree.OnChange = nullptr;
}

TEST_F(EventOrder, LazyChildrenAndReinitialisation) {
  Tree.TreeOptions().AutoOptions.Exclude(toAutoSort);
  uint32_t Children = 2;
  Tree.OnInitNode = [&](TBaseVirtualTree* T, PVirtualNode, PVirtualNode N, TVirtualNodeInitStates& S) {
    Log.push_back("init " + NodePath(*T, N) + (S.Contains(ivsReInit) ? " again" : ""));
    // Only roots claim children. Without the level check each child would get two more and the
    // walk below would never end.
    if (T->GetNodeLevel(N) == 0) S.Include(ivsHasChildren);
  };
  Tree.OnInitChildren = [&](TBaseVirtualTree* T, PVirtualNode N, uint32_t& Count) {
    Log.push_back("children " + NodePath(*T, N));
    Count = Children;
  };
  Tree.SetRootNodeCount(2);
  Log.clear();
  std::vector<std::string> Order;
  // This walk initialises as it goes: the children of node 0 are asked for when the walk steps
  // into it, so they appear in the log before "init 1".
  for (PVirtualNode N : Tree.Nodes()) Order.push_back(NodePath(Tree, N));
  EXPECT_EQ(Order, (std::vector<std::string>{"0", "0.0", "0.1", "1", "1.0", "1.1"}));
  EXPECT_EQ(Log, (TLog{"init 0", "children 0", "structure 0 crChildAdded", "init 0.0", "init 0.1", "init 1", "children 1",
                       "structure 1 crChildAdded", "init 1.0", "init 1.1"}));

  // Expanding a node whose children turn out to be none clears vsHasChildren but expands it.
  Tree.SetRootNodeCount(3);
  PVirtualNode Third = Tree.GetLastNoInit();
  Children = 0;
  Log.clear();
  Tree.ToggleNode(Third);
  EXPECT_EQ(Log, (TLog{"init 2", "children 2"}));
  EXPECT_TRUE(Third->States.Contains(vsExpanded));
  EXPECT_FALSE(Third->States.Contains(vsHasChildren));

  // Re-initialising an expanded node that does not ask for expansion leaves it expanded.
  PVirtualNode First = Tree.GetFirstNoInit();
  // Matches the two children node 0 already has, so asking for the count again changes nothing and
  // no structure line appears.
  Children = 2;
  Tree.ToggleNode(First);
  Log.clear();
  Tree.ReinitNode(First, false);
  EXPECT_EQ(Log, (TLog{"init 0 again", "children 0"}));
  EXPECT_TRUE(First->States.Contains(vsExpanded));
  CheckInvariants(Tree);
  // This handler refers to the local Children and must not outlive it.
  Tree.OnInitChildren = nullptr;
  Tree.OnInitNode = nullptr;
}

}  // namespace
