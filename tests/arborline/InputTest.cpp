// The tree driven by scripted input on the display-free widget core: hit positions for points
// across rows, cells and the areas around them; offsets clamped to the scroll range and the
// scroll bars that follow them; key and mouse sequences with the selections, focus changes and
// events they must give; auto-scroll of a rubber band on a hand-pumped clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arborline/Arborline.Core.h"
#include "platform/widgets/Widgets.Forms.h"
#include "platform/widgets/Widgets.Headless.h"
#include "support/HeadlessApp.h"
#include "TreeFixture.h"

namespace {

using enum TShiftStateEnum;
using TLog = std::vector<std::string>;

// Every cell's text is 40 pixels wide; a press may start a drag when DragAllowed says so.
class TInputTree : public TBaseVirtualTree {
 public:
  using TBaseVirtualTree::TBaseVirtualTree;
  using TBaseVirtualTree::FLastSelRect;
  using TBaseVirtualTree::FNewSelRect;
  bool DragAllowed = false;

 protected:
  // A fixed width makes the hit positions independent of fonts: text starting at 22 covers 22 to
  // 61, and 62 is already to its right.
  int32_t DoGetNodeWidth(PVirtualNode, TColumnIndex, TBriselDrawingCanvas*) override { return 40; }
  bool DoBeforeDrag(PVirtualNode, TColumnIndex) override { return DragAllowed; }
};

// Puts a 300 by 200 tree on a form, which gives room for eight rows of 25 pixels, and drives it
// through the Dispatch calls instead of real input. Selection, focus and change events share one
// log, so tests can check their order relative to each other.
class TreeInputTest : public THeadlessAppTest {
 protected:
  void SetUp() override {
    StartApp(400, 300);
    Tree = new TInputTree(Form);
    Tree->SetParent(Form);
    Tree->SetBounds(0, 0, 300, 200);
    // Without sorting, the rows keep their creation order and no sort pass initialises the nodes.
    Tree->TreeOptions().AutoOptions.Exclude(toAutoSort);
    // The window must exist before a test starts, since the scroll bars are read from it and
    // timers need it.
    Tree->HandleNeeded();
    Tree->OnAddToSelection = [this](TBaseVirtualTree*, PVirtualNode N) { Log.push_back("+" + Path(N)); };
    Tree->OnRemoveFromSelection = [this](TBaseVirtualTree*, PVirtualNode N) { Log.push_back("-" + Path(N)); };
    Tree->OnFocusChanged = [this](TBaseVirtualTree*, PVirtualNode N, TColumnIndex) { Log.push_back("focus " + Path(N)); };
    Tree->OnChange = [this](TBaseVirtualTree*, PVirtualNode N) { Log.push_back("change " + Path(N)); };
  }

  std::string Path(PVirtualNode N) { return NodePath(*Tree, N); }
  // Counts visible rows from the top of the tree, not of the screen, so scrolling does not alter
  // the result but expanding does: with node 0 open, Row(1) is its first child. Past the last row
  // the result is null.
  PVirtualNode Row(uint32_t I) {
    PVirtualNode N = Tree->GetFirstVisible();
    while (N != nullptr && I-- > 0) N = Tree->GetNextVisible(N);
    return N;
  }
  // The selected nodes in tree order, as paths.
  std::string Selection() {
    std::string S;
    // The space goes in front of each path but the first, so no selection gives an empty string.
    for (PVirtualNode N = Tree->GetFirstSelected(); N; N = Tree->GetNextSelected(N)) S += (S.empty() ? "" : " ") + Path(N);
    return S;
  }
  void Key(uint16_t K, TShiftState Shift = {}) {
    Tree->DispatchKeyDown(K, Shift);
    uint16_t Up = K;
    Tree->DispatchKeyUp(Up, Shift);
  }
  // Press and release at one point with no move between them, so no drag or rubber band can start.
  // Tests that need those dispatch the steps themselves.
  void Click(int32_t X, int32_t Y, TShiftState Shift = {}, TMouseButton Button = TMouseButton::mbLeft) {
    Tree->DispatchMouseDown(Button, Shift, X, Y);
    Tree->DispatchMouseUp(Button, Shift, X, Y);
  }
  // The middle of row I on screen (rows are 25 pixels, the header hidden).
  static int32_t RowY(int32_t I) { return I * 25 + 12; }
  // Adds to the options already set, so the other selection defaults stay in force.
  void MultiSelect() {
    Tree->SetSelectionOptions(Tree->TreeOptions().SelectionOptions + TVTSelectionOptions{toMultiSelect});
  }
  // Index 1 is the vertical bar. The window is looked up on each call, so no reference is kept
  // across a change of window.
  THeadlessWindow::TBar& VerticalBar() { return THeadlessBackend::WindowOf(*Tree)->Bars[1]; }

  TInputTree* Tree = nullptr;
  TLog Log;
};

// ---- Hit testing ------------------------------------------------------------------------------

TEST_F(TreeInputTest, HitPositionsAcrossRowsCellsAndTheAreasAround) {
  Tree->SetRootNodeCount(3);
  Tree->SetChildCount(Row(0), 2);  // a collapsed node with a button
  const int32_t Header = 20;
  struct TCase {
    // The button band is 18 pixels wide and its exact part covers 9 to 17, so x 5 hits only the
    // band and x 12 both.
    int32_t X, Y;
    // These flags choose the tree's set-up for the case. For the splitters, row 1 covers y 25 to
    // 49: its top two pixels are 25 and 26, its bottom three 47 to 49, and 46 is therefore plain
    // label.
    bool Columns, HeaderShown, HeightResize;
    THitPositions Want;
    int Node;  // row index, -1 for none
    // Column 1 starts at x 100 and its text after the margin of 4, so 102 is in the margin, 130 on
    // the text (104 to 143) and 150 to the right of it.
    TColumnIndex Column;
  } Cases[] = {
      // Indent 18, margin 4, button 9: the button band is the last indent step, its exact part the
      // last 9 pixels; the text (40 wide) starts at 22.
      {5, RowY(0), false, false, false, {hiOnItem, hiOnItemButton}, 0, NoColumn},
      {12, RowY(0), false, false, false, {hiOnItem, hiOnItemButton, hiOnItemButtonExact}, 0, NoColumn},
      {5, RowY(1), false, false, false, {hiOnItem, hiOnItemIndent}, 1, NoColumn},
      {20, RowY(1), false, false, false, {hiOnItem, hiOnItemIndent}, 1, NoColumn},
      {30, RowY(1), false, false, false, {hiOnItem, hiOnItemLabel}, 1, NoColumn},
      {61, RowY(2), false, false, false, {hiOnItem, hiOnItemLabel}, 2, NoColumn},
      {62, RowY(2), false, false, false, {hiOnItem, hiOnItemRight}, 2, NoColumn},
      {-3, RowY(1), false, false, false, {hiToLeft}, -1, NoColumn},
      {30, -1, false, false, false, {hiAbove}, -1, NoColumn},
      {30, 120, false, false, false, {hiNowhere}, -1, NoColumn},
      {-3, -3, false, false, false, {hiToLeft, hiAbove}, -1, NoColumn},
      // Two columns of 100: right of them nothing, but the row's node is still reported.
      {250, RowY(1), true, false, false, {hiNowhere}, 1, InvalidColumn},
      {150, RowY(1), true, false, false, {hiOnItem, hiOnItemRight}, 1, 1},
      {130, RowY(1), true, false, false, {hiOnItem, hiOnItemLabel}, 1, 1},
      // Within the leading margin of a column other than the main one: the state image place.
      {102, RowY(1), true, false, false, {hiOnItem, hiOnStateIcon}, 1, 1},
      {30, RowY(1), true, false, false, {hiOnItem, hiOnItemLabel}, 1, 0},
      // The header hides what lies under it.
      {30, 5, false, true, false, {hiAbove}, -1, NoColumn},
      {30, Header + RowY(1), false, true, false, {hiOnItem, hiOnItemLabel}, 1, NoColumn},
      // Row splitters: the top 2 and the bottom 3 pixels.
      {30, 26, false, false, true, {hiOnItem, hiOnItemLabel, hiUpperSplitter}, 1, NoColumn},
      {30, 47, false, false, true, {hiOnItem, hiOnItemLabel, hiLowerSplitter}, 1, NoColumn},
      {30, 46, false, false, true, {hiOnItem, hiOnItemLabel}, 1, NoColumn},
  };
  // One tree serves all cases, so each pass sets columns, header and options anew and no case
  // depends on the one before it.
  for (const TCase& C : Cases) {
    SCOPED_TRACE("point " + std::to_string(C.X) + "," + std::to_string(C.Y));
    while (Tree->Header().Columns().Count() > 0) Tree->Header().Columns().Delete(0);
    if (C.Columns)
      for (int I = 0; I < 2; ++I) Tree->Header().Columns().Add()->SetWidth(100);
    // Options are copied, changed and set as a whole, which keeps the other flags and goes through
    // the setter.
    TVTHeaderOptions H = Tree->Header().Options();
    if (C.HeaderShown) H.Include(hoVisible); else H.Exclude(hoVisible);
    Tree->Header().SetOptions(H);
    // The height is set in each case but moves the rows only when the header is visible: the
    // middle of row 1 is at 37 without it and at 57 with it.
    Tree->Header().SetHeight(Header);
    TVTMiscOptions M = Tree->TreeOptions().MiscOptions;
    if (C.HeightResize) M.Include(toNodeHeightResize); else M.Exclude(toNodeHeightResize);
    Tree->SetMiscOptions(M);
    THitInfo Hit;
    Tree->GetHitTestInfoAt(C.X, C.Y, true, Hit);
    // Comparing the whole set means that a position reported in addition fails the case as well as
    // a missing one.
    EXPECT_EQ(Hit.HitPositions.Bits(), C.Want.Bits());
    EXPECT_EQ(Hit.HitNode, C.Node < 0 ? nullptr : Row(static_cast<uint32_t>(C.Node)));
    EXPECT_EQ(Hit.HitColumn, C.Column);
  }
}

TEST_F(TreeInputTest, NodeAtAPointAboveTheRowsIsTheTopRowAndBelowThemNone) {
  Tree->SetRootNodeCount(100);
  Tree->SetOffsetY(-60);  // row 2 is cut by the top edge
  int32_t Top = 0;
  // Row 2 starts at 50 in the content, so an offset of -60 puts its top at -10 on screen, and y 0
  // falls inside it.
  EXPECT_EQ(Tree->GetNodeAt(10, 0, true, Top), Row(2));
  EXPECT_EQ(Top, -10);
  EXPECT_EQ(Tree->GetNodeAt(10, -40), Row(2)) << "a point above is clamped to the top";
  Tree->SetRootNodeCount(3);
  // Three rows take only 75 pixels, so the offset has returned to 0 and y 76 lies just below the
  // last row.
  EXPECT_EQ(Tree->GetNodeAt(10, 76), nullptr);
  EXPECT_EQ(Tree->GetTopNode(), Row(0));
}

// The point at y 30 lies in row 1, which covers 25 to 49. Row 0 has to be passed to get there, yet
// it must stay uninitialised.
TEST(TreeHitTest, AHitTestInitialisesOnlyTheNodeItFinds) {
  TTestTree Tree;
  Tree.TreeOptions().AutoOptions.Exclude(toAutoSort);
  std::vector<uint32_t> Inits;
  Tree.OnInitNode = [&](TBaseVirtualTree*, PVirtualNode, PVirtualNode N, TVirtualNodeInitStates&) {
    Inits.push_back(N->Index);
  };
  Tree.SetRootNodeCount(3);
  THitInfo Hit;
  Tree.GetHitTestInfoAt(10, 30, true, Hit);
  EXPECT_EQ(Inits, (std::vector<uint32_t>{1}));
  // Stops the test here on a miss, since the next line dereferences the node.
  ASSERT_NE(Hit.HitNode, nullptr);
  EXPECT_TRUE(Hit.HitNode->States.Contains(vsInitialized));
  EXPECT_EQ(Hit.HitPoint, (TPoint{10, 30}));
}

// ---- Offsets and scroll bars ------------------------------------------------------------------

TEST_F(TreeInputTest, OffsetsClampToTheRangeAndTheScrollBarFollows) {
  Tree->SetRootNodeCount(100);  // 2500 pixels of rows in a client 200 high
  ASSERT_TRUE(Tree->ScrollBarShown(TScrollBarKind::sbVertical));
  EXPECT_EQ(Tree->ClientWidth(), 300 - Tree->ScrollBarSize()) << "the bar takes its width off the client area";
  // The offset runs from 0 down to the client height less the content height, 200 - 2500 = -2300.
  // INT32_MIN is included because its negation does not fit in 32 bits.
  struct TCase {
    int32_t Set, Want;
  } Cases[] = {{50, 0}, {-100, -100}, {-2300, -2300}, {-2301, -2300}, {-100000, -2300}, {INT32_MIN, -2300}};
  for (const TCase& C : Cases) {
    Tree->SetOffsetY(C.Set);
    EXPECT_EQ(Tree->OffsetY(), C.Want) << C.Set;
    // The bar holds the content height, the page of 200 and the offset with its sign turned, so
    // offset -100 shows as position 100.
    EXPECT_EQ(VerticalBar().Info, (TScrollInfo{0, 2500, 200, -C.Want, 0})) << C.Set;
  }
  Tree->SetOffsetX(-50);
  EXPECT_EQ(Tree->OffsetX(), 0) << "nothing to scroll sideways";

  // The bar's own codes: steps of VerticalIncrement, pages of the client height, both ends.
  struct TCode {
    TScrollCode Code;
    int32_t Want;
  } Codes[] = {{TScrollCode::scTop, 0},       {TScrollCode::scLineDown, -20}, {TScrollCode::scPageDown, -220},
               {TScrollCode::scLineUp, -200}, {TScrollCode::scPageUp, 0},     {TScrollCode::scBottom, -2300}};
  // Each code starts from the offset the previous one left, so the order of the table matters: 0,
  // then -20, then -20 - 200 = -220, one line back to -200, and one page back to 0.
  for (const TCode& C : Codes) {
    Tree->DispatchScroll(TScrollBarKind::sbVertical, C.Code, 0);
    EXPECT_EQ(Tree->OffsetY(), C.Want) << static_cast<int>(C.Code);
  }
  // Dragging the thumb scrolls without touching the bar until the drag ends.
  const int Pushes = VerticalBar().Pushes;
  Tree->DispatchScroll(TScrollBarKind::sbVertical, TScrollCode::scTrack, 700);
  EXPECT_EQ(Tree->OffsetY(), -700);
  EXPECT_TRUE(Tree->TreeStates().Contains(tsThumbTracking));
  // An unchanged count proves that the bar was not updated while its thumb was held, though the
  // offset had already moved.
  EXPECT_EQ(VerticalBar().Pushes, Pushes);
  // The position passed with the end code is 0, yet the tree stays where tracking left it and the
  // bar catches up at 700.
  Tree->DispatchScroll(TScrollBarKind::sbVertical, TScrollCode::scEndScroll, 0);
  EXPECT_FALSE(Tree->TreeStates().Contains(tsThumbTracking));
  EXPECT_EQ(VerticalBar().Info.Pos, 700);

  // Fewer rows: the offset comes back into range and the bar goes; with AlwaysVisible it stays, greyed.
  Tree->SetRootNodeCount(5);
  // Five rows take 125 pixels and fit into 200, so 0 is the only offset allowed.
  EXPECT_EQ(Tree->OffsetY(), 0);
  EXPECT_FALSE(VerticalBar().Visible);
  EXPECT_EQ(Tree->ClientWidth(), 300);
  Tree->ScrollBarOptions().SetAlwaysVisible(true);
  EXPECT_TRUE(VerticalBar().Visible);
  EXPECT_FALSE(VerticalBar().Enabled);
}

TEST_F(TreeInputTest, ScrollIntoViewPutsARowAtTheNearEdgeOrTheMiddleAndOpensItsParents) {
  Tree->SetRootNodeCount(100);
  Tree->SetOffsetY(-1000);  // row 40 at the top
  // Each step starts from the view the previous one left. From row 40 at the top, row 30 is above
  // the view; after that row 60 is below it, and its lower edge at 61 * 25 = 1525 less 200 gives
  // 1325.
  EXPECT_TRUE(Tree->ScrollIntoView(Row(30), false));
  EXPECT_EQ(Tree->OffsetY(), -750) << "a row above comes to the top edge";
  EXPECT_TRUE(Tree->ScrollIntoView(Row(60), false));
  EXPECT_EQ(Tree->OffsetY(), -(61 * 25 - 200)) << "a row below comes to the bottom edge";
  EXPECT_TRUE(Tree->ScrollIntoView(Row(20), true));
  EXPECT_EQ(Tree->OffsetY(), -(20 * 25 - 100)) << "centred, its top goes to the middle";

  PVirtualNode Parent = Row(90);
  Tree->SetChildCount(Parent, 3);
  PVirtualNode Child = Tree->GetLastChild(Parent);
  // The scroll must be what opens the parent, so the parent has to be closed beforehand.
  ASSERT_FALSE(Tree->GetExpanded(Parent));
  Tree->ScrollIntoView(Child, false);
  EXPECT_TRUE(Tree->GetExpanded(Parent));
  EXPECT_EQ(Tree->GetBottomNode(), Child);
}

TEST_F(TreeInputTest, ExpandingANodeBringsItsChildrenIntoViewOrKeepsItsRowWhenTheyGoAbove) {
  // Twenty root rows of 25 pixels in 200 pixels of rows (eight rows); the node toggled has the
  // children given. Offsets are the rows area's vertical offset after the toggle.
  struct TCase {
    // With children above, the node itself moves down. Node 2 with four children goes from 50 to
    // 150, and offset -100 keeps it at 50 on screen. Node 10 with two children ends at 13 * 25 =
    // 325, and 325 - 200 gives -125.
    bool AutoScroll, Above;
    uint32_t NodeIndex, Children;
    int32_t OffsetBefore;
    bool Collapse;  // expand first, set OffsetBefore, then collapse
    // With children below, node 5 and four children end at row 9, whose lower edge is 250, so 50
    // pixels must scroll. With ten children the block is 11 * 25 = 275 high, more than 200, so
    // node 5 goes to the top at -125.
    int32_t Offset;
    const char* Why;
  } Cases[] = {
      {true, false, 5, 4, 0, false, -50, "the last child is scrolled up to the bottom edge"},
      {true, false, 2, 3, 0, false, 0, "children already in view scroll nothing"},
      {true, false, 5, 10, 0, false, -125, "rows taller than the client area: the node goes to the top"},
      {false, false, 5, 4, 0, false, 0, "without auto-scroll nothing moves"},
      {false, true, 2, 4, 0, false, -100, "children above: the node's row stays where it was"},
      {false, true, 2, 4, -100, true, 0, "collapsing children above moves the offset back"},
      {true, true, 6, 2, 0, false, -50, "room above the row: it stays and the children show above it"},
      {true, true, 1, 2, 0, false, -25, "too little room above: the first child goes to the top"},
      {true, true, 10, 2, 0, false, -125, "a node below the client area becomes the bottom row"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    // Removes the nodes of the previous case together with their expanded state.
    Tree->Clear();
    TVTAutoOptions Auto = Tree->TreeOptions().AutoOptions;
    if (C.AutoScroll) Auto.Include(toAutoScrollOnExpand); else Auto.Exclude(toAutoScrollOnExpand);
    Tree->SetAutoOptions(Auto);
    TVTPaintOptions Paint = Tree->TreeOptions().PaintOptions;
    if (C.Above) Paint.Include(toChildrenAbove); else Paint.Exclude(toChildrenAbove);
    Tree->SetPaintOptions(Paint);
    Tree->SetRootNodeCount(20);
    // The node is kept by pointer because its row number changes once its children open above it.
    PVirtualNode Node = Row(C.NodeIndex);
    Tree->SetChildCount(Node, C.Children);
    if (C.Collapse) Tree->ToggleNode(Node);
    // Set after the optional first toggle, which may have scrolled by itself. The assertion below
    // makes sure the starting offset was accepted and not clamped.
    Tree->SetOffsetY(C.OffsetBefore);
    ASSERT_EQ(Tree->OffsetY(), C.OffsetBefore);
    Tree->ToggleNode(Node);
    EXPECT_EQ(Tree->GetExpanded(Node), !C.Collapse);
    EXPECT_EQ(Tree->OffsetY(), C.Offset);
  }
}

// ---- Keyboard ---------------------------------------------------------------------------------

TEST_F(TreeInputTest, ArrowKeysMoveFocusAndSelectionWithTheirEventsInOrder) {
  Key(VK_DOWN);
  EXPECT_EQ(Tree->FocusedNode(), nullptr) << "an empty tree ignores navigation";
  EXPECT_TRUE(Log.empty());

  Tree->SetRootNodeCount(10);
  // Leaves only the events of the key press in the log.
  Log.clear();
  Key(VK_DOWN);
  EXPECT_EQ(Log, (TLog{"focus 0", "+0", "change 0"})) << "nothing focused: the first row";
  Log.clear();
  Key(VK_DOWN);
  // The focus moves first. Clearing the old selection is then reported as a change of its own,
  // with a null node, before the new row is selected.
  EXPECT_EQ(Log, (TLog{"focus 1", "-0", "change null", "+1", "change 1"}));
  EXPECT_EQ(Selection(), "1");

  // Without multi-selection Shift only moves the single selection.
  Key(VK_DOWN, {ssShift});
  EXPECT_EQ(Selection(), "2");

  MultiSelect();
  // Makes row 2 both focus and anchor, so the Shift steps below extend from it.
  Tree->SetFocusedNode(Row(2));
  Tree->SetSelected(Row(2), true);
  Key(VK_DOWN, {ssShift});
  Key(VK_DOWN, {ssShift});
  EXPECT_EQ(Selection(), "2 3 4");
  Key(VK_UP, {ssShift});
  EXPECT_EQ(Selection(), "2 3") << "walking back towards the anchor deselects";
  EXPECT_EQ(Tree->FocusedNode(), Row(3));
  // Alt is a modifier that is not Shift: the focus moves and the new row joins the selection.
  Key(VK_DOWN, {ssAlt});
  EXPECT_EQ(Selection(), "2 3 4");
  // The range runs from the anchor at row 2 to the end, not from the focused row.
  Key(VK_END, {ssShift});
  EXPECT_EQ(Selection(), "2 3 4 5 6 7 8 9");
  Key(VK_HOME);
  EXPECT_EQ(Selection(), "0");
  EXPECT_EQ(Tree->FocusedNode(), Row(0));

  // Command (Control here) scrolls by a row and leaves focus and selection alone.
  Log.clear();
  // Ten rows take 250 pixels in a view of 200, so there are 50 pixels to scroll and one row fits
  // into that range.
  Key(VK_DOWN, {ssCtrl, ssMeta});
  EXPECT_EQ(Tree->OffsetY(), -25);
  EXPECT_EQ(Tree->FocusedNode(), Row(0));
  EXPECT_TRUE(Log.empty());
  Key(VK_A, {ssCtrl, ssMeta});
  EXPECT_EQ(Selection(), "0 1 2 3 4 5 6 7 8 9");
  // Eight rows fill a page, and the starting row is one of them, which leads to row 7. The
  // selection of all rows collapses to the new one.
  Key(VK_NEXT);
  EXPECT_EQ(Tree->FocusedNode(), Row(7)) << "a page of 200 pixels from row 0";
  EXPECT_EQ(Selection(), "7");
  Key(VK_END);
  EXPECT_EQ(Tree->OffsetY(), -50) << "the last row scrolled into view";
}

TEST_F(TreeInputTest, RightExpandsThenEntersLeftLeavesThenCollapsesAndSelectAllNeedsMultiSelection) {
  Tree->SetRootNodeCount(3);
  Tree->SetChildCount(Row(0), 2);
  Tree->SetFocusedNode(Row(0));
  // Right does one thing per press: the first opens the node and leaves the focus, the second
  // enters the first child. Left undoes this in reverse order.
  Key(VK_RIGHT);
  EXPECT_TRUE(Tree->GetExpanded(Row(0)));
  EXPECT_EQ(Tree->FocusedNode(), Row(0));
  Key(VK_RIGHT);
  EXPECT_EQ(Path(Tree->FocusedNode()), "0.0");
  Key(VK_LEFT);
  EXPECT_EQ(Path(Tree->FocusedNode()), "0");
  Key(VK_LEFT);
  EXPECT_FALSE(Tree->GetExpanded(Row(0)));
  Key(VK_A, {ssCtrl, ssMeta});
  EXPECT_EQ(Selection(), "0") << "without multi-selection Command+A selects nothing more";

  // The context-menu key asks for a menu at the focused text, or at (-1, -1) without a focus.
  std::vector<TPoint> Asked;
  // The handler only records the point and supplies no menu.
  Tree->OnGetPopupMenu = [&](TBaseVirtualTree*, PVirtualNode, TColumnIndex, TPoint P, bool&, TPopupMenu*&) {
    Asked.push_back(P);
  };
  Key(VK_APPS);
  Tree->SetFocusedNode(nullptr);
  Key(VK_APPS);
  // The entries are read by index below, so a missing call must end the test here.
  ASSERT_EQ(Asked.size(), 2u);
  EXPECT_EQ(Asked[0], (TPoint{22 + 24, 12})) << "the middle of the focused row's text";
  EXPECT_EQ(Asked[1], (TPoint{-1, -1}));
}

TEST_F(TreeInputTest, ARefusedFocusChangeKeepsTheFocusButStillScrollsItIntoView) {
  Tree->SetRootNodeCount(100);
  Tree->SetFocusedNode(Row(50));
  // Moves the focused row out of view, so that scrolling back to it can be seen.
  Tree->SetOffsetY(0);
  // Set only after row 50 has the focus, as it would refuse that change too.
  Tree->OnFocusChanging = [](TBaseVirtualTree*, PVirtualNode, PVirtualNode, TColumnIndex, TColumnIndex, bool& Allowed) {
    Allowed = false;
  };
  Key(VK_DOWN);
  EXPECT_EQ(Tree->FocusedNode(), Row(50));
  // Row 50 lay below the view, so it comes back at the bottom edge.
  EXPECT_EQ(Tree->GetBottomNode(), Row(50));
}

// ---- Mouse ------------------------------------------------------------------------------------

TEST_F(TreeInputTest, ClicksSelectToggleAndExtendAndABlankClickClears) {
  Tree->SetRootNodeCount(7);
  MultiSelect();
  Click(30, RowY(2));
  // A click selects before it moves the focus, the other way round from the arrow keys.
  EXPECT_EQ(Log, (TLog{"+2", "change 2", "focus 2"}));
  Click(30, RowY(5), {ssShift});
  EXPECT_EQ(Selection(), "2 3 4 5");
  Click(30, RowY(3), {ssCtrl, ssMeta});
  EXPECT_EQ(Selection(), "2 4 5") << "Command toggles";
  // Row 3, toggled off just before, comes back with the range, and the rows already selected stay.
  Click(30, RowY(6), {ssShift, ssCtrl, ssMeta});
  EXPECT_EQ(Selection(), "2 3 4 5 6") << "Command+Shift adds the range from the anchor";
  Click(30, RowY(4));
  EXPECT_EQ(Selection(), "4") << "a plain click on one of several: only it";
  Click(30, 190);  // below the last row
  EXPECT_EQ(Selection(), "");

  // Row 1 is selected anew first, because the blank click before this has emptied the selection.
  Tree->SetSelectionOptions(Tree->TreeOptions().SelectionOptions + TVTSelectionOptions{toAlwaysSelectNode});
  Click(30, RowY(1));
  Click(30, 190);
  EXPECT_EQ(Selection(), "1") << "toAlwaysSelectNode keeps the selection on a blank click";
}

TEST_F(TreeInputTest, WithADragPossibleAPressOnTheSelectionDecidesOnRelease) {
  Tree->SetRootNodeCount(10);
  MultiSelect();
  // Presses count on the text only.
  Tree->SetSelectionOptions(Tree->TreeOptions().SelectionOptions -
                            TVTSelectionOptions{toFullRowSelect, toSimpleDrawSelection});
  // From here on a press on a selected row could be the start of a drag, so the tree has to wait
  // with the selection.
  Tree->DragAllowed = true;
  Click(30, RowY(1));
  Click(30, RowY(3), {ssShift});
  ASSERT_EQ(Selection(), "1 2 3");

  Tree->DispatchMouseDown(TMouseButton::mbLeft, {}, 30, RowY(2));
  EXPECT_EQ(Selection(), "1 2 3") << "all stay selected while a drag may start";
  // Released without a move, the press turns out to be a plain click, and only now is the
  // selection reduced to row 2.
  Tree->DispatchMouseUp(TMouseButton::mbLeft, {}, 30, RowY(2));
  EXPECT_EQ(Selection(), "2");

  // Row 2 is the anchor after the plain click, so this gives 2 3 4 for the Command press to work
  // on.
  Click(30, RowY(4), {ssShift});
  Tree->DispatchMouseDown(TMouseButton::mbLeft, {ssCtrl, ssMeta}, 30, RowY(3));
  EXPECT_EQ(Selection(), "2 3 4") << "a Command press on a selected row does not deselect it yet";
  Tree->DispatchMouseUp(TMouseButton::mbLeft, {ssCtrl, ssMeta}, 30, RowY(3));
  EXPECT_EQ(Selection(), "2 4");
}

TEST_F(TreeInputTest, ARubberBandSelectsTheRowsItCoversOnlyPastTheDragThreshold) {
  Tree->SetRootNodeCount(5);
  MultiSelect();
  // Gives the band an earlier selection to replace: row 0 is gone from the first result below.
  Click(30, RowY(0));
  const int32_t Blank = 150;  // below the five rows
  Tree->DispatchMouseDown(TMouseButton::mbLeft, {}, 100, Blank);
  EXPECT_TRUE(Tree->IsMouseSelecting());
  // A move of 3 and 4 pixels leaves the band pending.
  Tree->DispatchMouseMove({ssLeft}, 103, Blank - 4);
  EXPECT_TRUE(Tree->TreeStates().Contains(tsDrawSelPending)) << "within the threshold nothing is selected";
  // The band now runs from y 150 up to 87. It touches row 3 (75 to 99) and row 4 (100 to 124), and
  // its left edge at 60 reaches the text.
  Tree->DispatchMouseMove({ssLeft}, 60, RowY(3));
  EXPECT_TRUE(Tree->TreeStates().Contains(tsDrawSelecting));
  EXPECT_EQ(Selection(), "3 4");
  // Grows the band to y 37, inside row 1. The next move shrinks it again to y 112, inside row 4,
  // to show that the selection follows in both directions.
  Tree->DispatchMouseMove({ssLeft}, 60, RowY(1));
  EXPECT_EQ(Selection(), "1 2 3 4");
  Tree->DispatchMouseMove({ssLeft}, 60, RowY(4));
  EXPECT_EQ(Selection(), "4") << "rows the band leaves are deselected";
  Tree->DispatchMouseUp(TMouseButton::mbLeft, {}, 60, RowY(4));
  EXPECT_FALSE(Tree->IsMouseSelecting());
  EXPECT_EQ(Selection(), "4");

  // Escape abandons a band.
  Tree->DispatchMouseDown(TMouseButton::mbLeft, {}, 100, Blank);
  // No move came before this, so the band is given up while still pending.
  Key(VK_ESCAPE);
  EXPECT_FALSE(Tree->IsMouseSelecting());
}

TEST_F(TreeInputTest, RightClicksAskForAMenuAndDoubleClicksToggle) {
  Tree->SetRootNodeCount(4);
  Tree->SetChildCount(Row(1), 2);
  Click(30, RowY(0));
  TLog Menus;
  Tree->OnGetPopupMenu = [&](TBaseVirtualTree*, PVirtualNode N, TColumnIndex, TPoint, bool& AskParent, TPopupMenu*&) {
    // AskParent is recorded as it arrives, so the expected text also fixes that it starts out
    // true.
    Menus.push_back(Path(N) + (AskParent ? " ask parent" : ""));
  };
  Tree->SetSelectionOptions(Tree->TreeOptions().SelectionOptions - TVTSelectionOptions{toRightClickSelect});
  Click(30, RowY(2), {}, TMouseButton::mbRight);
  EXPECT_EQ(Selection(), "0") << "without toRightClickSelect the selection stays";
  EXPECT_EQ(Menus, (TLog{"2 ask parent"}));
  Tree->SetSelectionOptions(Tree->TreeOptions().SelectionOptions + TVTSelectionOptions{toRightClickSelect});
  Click(30, RowY(2), {}, TMouseButton::mbRight);
  EXPECT_EQ(Selection(), "2");

  Tree->DispatchMouseDown(TMouseButton::mbLeft, {ssDouble}, 30, RowY(1));
  EXPECT_TRUE(Tree->GetExpanded(Row(1))) << "toToggleOnDblClick";
  Tree->SetMiscOptions(Tree->TreeOptions().MiscOptions - TVTMiscOptions{toToggleOnDblClick});
  // On the text a double click now does nothing, so the row stays open from the toggle before.
  Tree->DispatchMouseDown(TMouseButton::mbLeft, {ssDouble}, 30, RowY(1));
  EXPECT_TRUE(Tree->GetExpanded(Row(1)));
  // x 12 is in the exact part of the button, which reaches from 9 to 17.
  Tree->DispatchMouseDown(TMouseButton::mbLeft, {ssDouble}, 12, RowY(1));
  EXPECT_FALSE(Tree->GetExpanded(Row(1))) << "a double click on the button toggles anyway";
}

TEST_F(TreeInputTest, TheWheelScrollsRowsOrSidewaysAndHotTrackingFollowsTheMouse) {
  Tree->SetRootNodeCount(100);
  Tree->DispatchMouseWheel({}, -WHEEL_DELTA, 50, 50);
  EXPECT_EQ(Tree->OffsetY(), -75) << "three rows a notch";
  Tree->DispatchMouseWheel({ssCtrl, ssMeta}, -WHEEL_DELTA, 50, 50);
  EXPECT_EQ(Tree->OffsetY(), -275) << "Command: a page";
  // Ten notches would be 750 pixels up, but only 275 are left, so the offset stops at 0.
  Tree->DispatchMouseWheel({}, 10 * WHEEL_DELTA, 50, 50);
  EXPECT_EQ(Tree->OffsetY(), 0);

  // Nothing to scroll down: the wheel goes sideways, by the columns' scroll width per line.
  Tree->SetRootNodeCount(3);
  // The columns are 800 pixels wide in a client of 300. Three rows need no vertical bar, so the
  // full width counts and 500 pixels can be scrolled.
  for (int I = 0; I < 4; ++I) Tree->Header().Columns().Add()->SetWidth(200);
  // Brings the horizontal range up to date with the new columns before the wheel relies on it.
  Tree->UpdateHorizontalScrollBar(false);
  Tree->DispatchMouseWheel({}, -WHEEL_DELTA, 50, 50);
  EXPECT_EQ(Tree->OffsetX(), -(800 - 300)) << "clamped at the right end";
  EXPECT_TRUE(Tree->ScrollBarShown(TScrollBarKind::sbHorizontal));

  TLog Hot;
  Tree->OnHotChange = [&](TBaseVirtualTree*, PVirtualNode Old, PVirtualNode New) {
    Hot.push_back(Path(Old) + ">" + Path(New));
  };
  Tree->DispatchMouseEnter();
  Tree->DispatchMouseMove({}, 30, RowY(1));
  // Still in row 1, so this move adds no event. The move to y 150 is below the three rows and
  // reports null, and leaving the tree does the same for row 0.
  Tree->DispatchMouseMove({}, 40, RowY(1));
  Tree->DispatchMouseMove({}, 30, RowY(2));
  Tree->DispatchMouseMove({}, 30, 150);
  Tree->DispatchMouseMove({}, 30, RowY(0));
  Tree->DispatchMouseLeave();
  EXPECT_EQ(Hot, (TLog{"null>1", "1>2", "2>null", "null>0", "0>null"}));
}

// ---- Auto-scroll ------------------------------------------------------------------------------

TEST_F(TreeInputTest, ARubberBandAtTheBottomEdgeScrollsAfterTheDelayAndStopsWhenItLeaves) {
  Tree->SetRootNodeCount(100);
  MultiSelect();
  Tree->SetAutoOptions(Tree->TreeOptions().AutoOptions + TVTAutoOptions{toAutoScroll});
  Tree->AutoScrollDelay = 300;
  Tree->AutoScrollInterval = 50;
  // Sets the pointer and sends the move together. Scroll steps are driven by the clock without a
  // mouse event, so the backend's pointer, which is in screen coordinates, has to agree with the
  // last move.
  auto MoveTo = [&](int32_t X, int32_t Y) {
    Backend->Pointer = Tree->ClientToScreen(TPoint{X, Y});
    Tree->DispatchMouseMove({ssLeft}, X, Y);
  };
  Backend->Pointer = Tree->ClientToScreen(TPoint{100, 40});
  Tree->DispatchMouseDown(TMouseButton::mbLeft, {}, 100, 40);
  // Takes the band past the threshold first while still outside the edge zone, so that only the
  // next move can start scrolling.
  MoveTo(100, 100);
  ASSERT_TRUE(Tree->TreeStates().Contains(tsDrawSelecting));
  MoveTo(100, 190);  // within a row's height of the bottom
  EXPECT_TRUE(Tree->TreeStates().Contains(tsScrollPending));
  EXPECT_EQ(Tree->ScrollDirections().Bits(), TScrollDirections{sdDown}.Bits());

  // Advancing the clock does not run the handlers by itself; the timers take effect when the
  // messages are processed, so each step needs both calls.
  Backend->Advance(299);
  App->ProcessMessages();
  EXPECT_EQ(Tree->OffsetY(), 0) << "nothing before the delay";
  Backend->Advance(1);
  App->ProcessMessages();
  EXPECT_TRUE(Tree->TreeStates().Contains(tsScrolling));
  EXPECT_EQ(Tree->OffsetY(), -20) << "one step of VerticalIncrement";
  // After the first step the shorter interval of 50 applies, not the delay of 300.
  Backend->Advance(50);
  App->ProcessMessages();
  EXPECT_EQ(Tree->OffsetY(), -40);
  // The band starts at content y 40, in row 1. The pointer at 190 plus 40 scrolled pixels is
  // content y 230, in row 9, which covers 225 to 249.
  EXPECT_EQ(Selection(), "1 2 3 4 5 6 7 8 9") << "the band grows with the scroll";

  MoveTo(100, 100);
  EXPECT_FALSE(Tree->TreeStates().Contains(tsScrolling));
  // Longer than the delay and several intervals together, so a timer left running would show as a
  // changed offset.
  Backend->Advance(500);
  App->ProcessMessages();
  EXPECT_EQ(Tree->OffsetY(), -40) << "leaving the zone stops it";
  Tree->DispatchMouseUp(TMouseButton::mbLeft, {}, 100, 100);
}

}  // namespace
