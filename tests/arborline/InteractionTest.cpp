// Check boxes, incremental search, hints and drag and drop of the tree on the display-free
// widget core: tri-state propagation and radio exclusion as tables of moves and the states they
// leave; boxes pressed and released by mouse and Space; search steps typed as keys; hints asked
// at points over fitting and cut-off texts; drop modes over the parts of a row, auto-expansion,
// auto-scroll and a whole drag run through the widget layer's drag manager.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "arborline/Arborline.StringTree.h"
#include "platform/widgets/Widgets.Forms.h"
#include "platform/widgets/Widgets.Headless.h"
#include "support/HeadlessApp.h"
#include "TreeFixture.h"

namespace {

using enum TShiftStateEnum;
using TLog = std::vector<std::string>;

// A string tree whose texts come from a list (children: "<parent>.<index>"), 8 pixels a
// character wide; timers are recorded, beeps counted, hints always permitted.
class TTree : public TArborlineStringTree {
 public:
  using TArborlineStringTree::TArborlineStringTree;
  using TBaseVirtualTree::CheckParentCheckState;
  // Root rows take their text from here by index; a row past the end of the list has an empty
  // text, so a test that needs no texts can leave the list empty.
  std::vector<std::string> Texts;
  // Maps the id of a running timer to its interval in milliseconds. Nothing here fires by itself:
  // a test looks for an entry to see that a timer runs, then calls WMTimer itself to make it
  // expire.
  std::map<uint32_t, uint32_t> Timers;
  int Beeps = 0;
  // The answer of HintAllowed; a test clears it to play an application that may not show hints.
  bool Hints = true;

  // Climbs to the root row and adds one index per level on the way back: the second child of the
  // third child of root row "p" gives "p.2.1". Node must not be null.
  std::string TextOf(PVirtualNode Node) {
    if (Node->Parent == RootNode()) return Node->Index < Texts.size() ? Texts[Node->Index] : "";
    return TextOf(Node->Parent) + "." + std::to_string(Node->Index);
  }

 protected:
  // The column is ignored, so a tree with columns shows the same text in each of them.
  void DoGetText(PVirtualNode Node, TColumnIndex, TVSTTextType, std::string& Text) override { Text = TextOf(Node); }
  // A fixed width per character keeps the pixel positions in the tests free of fonts: "short" is 5
  // * 8 = 40 pixels wide in any environment.
  int32_t DoGetNodeWidth(PVirtualNode Node, TColumnIndex, TBriselDrawingCanvas*) override {
    return 8 * static_cast<int32_t>(TextOf(Node).size());
  }
  // Starting a timer that already runs replaces its interval, so the map holds one entry per id.
  bool SetTimer(uint32_t Id, uint32_t Ms) override {
    Timers[Id] = Ms;
    return true;
  }
  void KillTimer(uint32_t Id) override { Timers.erase(Id); }
  // Counts the call and still passes it on, so a test can compare this count with the one the
  // backend keeps for the desktop.
  void Beep() override {
    ++Beeps;
    TArborlineStringTree::Beep();
  }
  bool HintAllowed() const override { return Hints; }
};

// Fixture with one 300 by 200 tree at the top left of a 400 by 300 form. Input goes in through the
// Dispatch calls of the widget layer rather than straight into the tree's handlers, and the two
// check events are written to Log, so a test can compare both their number and their order.
class TreeInteractionTest : public THeadlessAppTest {
 protected:
  void SetUp() override {
    StartApp(400, 300);
    Tree = new TTree(Form);
    Tree->SetParent(Form);
    Tree->SetBounds(0, 0, 300, 200);
    // Row, Child and States address nodes by position, so the tree must not reorder them by
    // itself.
    Tree->TreeOptions().AutoOptions.Exclude(toAutoSort);
    Form->Show();
    Tree->HandleNeeded();
    // Writes the entry before it decides, so a refused change leaves a "checking" entry with no
    // "checked" entry after it.
    Tree->OnChecking = [this](TBaseVirtualTree*, PVirtualNode N, TCheckState& S, bool& Allowed) {
      Log.push_back("checking " + Tree->TextOf(N));
      // Refuse is null unless a test sets it, and no node equals null, so by default each change
      // is allowed.
      if (Refuse == N) Allowed = false;
      (void)S;
    };
    Tree->OnChecked = [this](TBaseVirtualTree*, PVirtualNode N) { Log.push_back("checked " + Tree->TextOf(N)); };
  }

  // Counts visible nodes from 0, so the children of an expanded node count as rows too. Row(2)
  // takes two steps from the first visible node; an index past the end gives null.
  PVirtualNode Row(uint32_t I) {
    PVirtualNode N = Tree->GetFirstVisible();
    while (N != nullptr && I-- > 0) N = Tree->GetNextVisible(N);
    return N;
  }
  // Counts siblings from 0 and does not care whether Parent is expanded; an index past the last
  // child gives null.
  PVirtualNode Child(PVirtualNode Parent, uint32_t I) {
    PVirtualNode N = Tree->GetFirstChild(Parent);
    while (N != nullptr && I-- > 0) N = Tree->GetNextSibling(N);
    return N;
  }
  // "u", "c", "m" (and capitals for the pressed forms) of the nodes in tree order.
  std::string States() {
    std::string S;
    // The letters stand in the numeric order of TCheckState, so the state's value is the index:
    // csMixedNormal is 4 and gives "m". The walk uses GetNext, not GetNextVisible, so nodes under
    // a collapsed parent appear in the string as well.
    for (PVirtualNode N = Tree->GetFirst(); N != nullptr; N = Tree->GetNext(N)) S += "uUcCmM"[static_cast<int>(N->CheckState)];
    return S;
  }
  // Sends what one keystroke produces: key down, the character, key up. The virtual key code of a
  // letter is its capital, so 'b' goes down as the code of 'B' while the character sent stays 'b'.
  void Type(char C) {
    uint16_t Key = static_cast<uint16_t>(C >= 'a' && C <= 'z' ? C - 'a' + 'A' : C);
    Tree->DispatchKeyDown(Key, {});
    std::string Text(1, C);
    Tree->DispatchUTF8KeyPress(Text);
    uint16_t Up = Key;
    Tree->DispatchKeyUp(Up, {});
  }
  // The pointer enters and leaves the tree (which forgets its last hint rectangle).
  void Leave() {
    Tree->DispatchMouseEnter();
    Tree->DispatchMouseLeave();
  }
  std::string Focused() { return Tree->FocusedNode() != nullptr ? Tree->TextOf(Tree->FocusedNode()) : "none"; }
  // The vertical middle of row I, for rows 25 pixels high with the first at the top of the client
  // area: RowY(1) is 37 in a row from 25 to 50. Adding or taking 6 stays in the row but moves to
  // its lower or upper half. It does not hold once the tree is scrolled or its header is visible.
  static int32_t RowY(int32_t I) { return I * 25 + 12; }

  TTree* Tree = nullptr;
  // The node whose change OnChecking turns down; null refuses nothing.
  PVirtualNode Refuse = nullptr;
  TLog Log;
};

// ---- Check states -----------------------------------------------------------------------------

TEST_F(TreeInteractionTest, NextCheckStateOfEveryTypeAndState) {
  // A pressed state leads on like its normal form, and the result is a normal state. A tri-state
  // box runs unchecked, checked, mixed, unchecked; a plain box leaves mixed for checked; a radio
  // button that is checked stays checked, since choosing it again must not clear it.
  struct TCase {
    TCheckType Type;
    TCheckState From, Want;
  } Cases[] = {
      {ctTriStateCheckBox, csUncheckedNormal, csCheckedNormal},  {ctTriStateCheckBox, csUncheckedPressed, csCheckedNormal},
      {ctTriStateCheckBox, csCheckedNormal, csMixedNormal},      {ctTriStateCheckBox, csMixedPressed, csUncheckedNormal},
      {ctCheckBox, csCheckedPressed, csUncheckedNormal},         {ctCheckBox, csUncheckedNormal, csCheckedNormal},
      {ctCheckBox, csMixedNormal, csCheckedNormal},              {ctRadioButton, csCheckedNormal, csCheckedNormal},
      {ctRadioButton, csUncheckedNormal, csCheckedNormal},       {ctNone, csCheckedNormal, csMixedNormal},
  };
  for (const TCase& C : Cases) {
    // Type and state in one number: the last digit is the state, the digits before it the type,
    // which names the failing case.
    SCOPED_TRACE(static_cast<int>(C.Type) * 10 + static_cast<int>(C.From));
    EXPECT_EQ(Tree->DetermineNextCheckState(C.Type, C.From), C.Want);
  }
}

// A tri-state parent "p" over three boxes "p.0".."p.2" (the last a tri-state box with two
// boxes of its own) with tracking: each row applies one change and expects the states of
// p, p.0, p.1, p.2, p.2.0, p.2.1 and the events.
TEST_F(TreeInteractionTest, TriStateTrackingRunsDownToChildrenAndUpToParents) {
  // Events shows the nesting of the calls. A node's "checked" comes after those of the nodes its
  // change runs on to: with p.2.0 checked, p.2 is asked, then p, and the "checked" entries return
  // in the opposite order, p, p.2, p.2.0. The target's own "checked" is therefore last.
  struct TCase {
    const char* Why;
    std::string Start;  // states before, in tree order
    int Node;           // index in tree order of the node changed
    TCheckState To;
    int Refused;  // index in tree order whose OnChecking refuses, or -1
    std::string Want;
    TLog Events;
  } Cases[] = {
      {"checking the parent checks every box below", "uuuuuu", 0, csCheckedNormal, -1, "cccccc",
       {"checking p.0", "checked p.0", "checking p.1", "checked p.1", "checking p.2", "checking p.2.0",
        "checked p.2.0", "checking p.2.1", "checked p.2.1", "checked p.2", "checked p"}},
      {"a child that refuses leaves the parent mixed", "uuuuuu", 0, csCheckedNormal, 2, "mcuccc",
       {"checking p.0", "checked p.0", "checking p.1", "checking p.2", "checking p.2.0", "checked p.2.0",
        "checking p.2.1", "checked p.2.1", "checked p.2", "checked p"}},
      {"one checked child makes the parent mixed", "uuuuuu", 1, csCheckedNormal, -1, "mcuuuu",
       {"checking p", "checked p", "checked p.0"}},
      {"the last child checked makes the parent checked", "mccucc", 3, csCheckedNormal, -1, "cccccc",
       {"checking p", "checked p", "checked p.2"}},
      {"unchecking the last checked child unchecks the parent", "mcuuuu", 1, csUncheckedNormal, -1, "uuuuuu",
       {"checking p", "checked p", "checked p.0"}},
      {"a grandchild runs up two levels", "uuuuuu", 4, csCheckedNormal, -1, "muumcu",
       {"checking p.2", "checking p", "checked p", "checked p.2", "checked p.2.0"}},
      {"a mixed child keeps the parent mixed", "cccccc", 3, csMixedNormal, -1, "mccmcc",
       {"checking p", "checked p", "checked p.2"}},
      {"a parent that refuses its new state stays as it was", "uuuuuu", 1, csCheckedNormal, 0, "ucuuuu",
       {"checking p"}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    // Builds the nodes anew for each case, so no state or flag of the case before can leak in.
    // Pointers to the old nodes are dead from here, which is why Refuse is set again below.
    Tree->Clear();
    Tree->SetRootNodeCount(1);
    Tree->Texts = {"p"};
    PVirtualNode P = Tree->GetFirst();
    Tree->SetChildCount(P, 3);
    Tree->SetChildCount(Child(P, 2), 2);
    std::vector<PVirtualNode> Nodes;
    for (PVirtualNode N = Tree->GetFirst(); N != nullptr; N = Tree->GetNext(N)) Nodes.push_back(N);
    ASSERT_EQ(Nodes.size(), 6u);
    for (size_t I = 0; I < Nodes.size(); ++I) {
      Nodes[I]->CheckType = I == 0 || I == 3 ? ctTriStateCheckBox : ctCheckBox;
      // The reverse of States: the position of the letter is the value of the state. The fields
      // are written directly, so setting up a case raises no events and propagates nothing, and a
      // start such as "mccucc" can be set as it stands.
      Nodes[I]->CheckState = static_cast<TCheckState>(std::string("uUcCmM").find(C.Start[I]));
    }
    // Set only after the nodes exist. In the table the refusing node is a child or the parent of
    // the target, not the target itself, so the consent asked for below is given.
    Refuse = C.Refused >= 0 ? Nodes[static_cast<size_t>(C.Refused)] : nullptr;
    Log.clear();
    PVirtualNode Target = Nodes[static_cast<size_t>(C.Node)];
    // As a click does: the node's own consent first, then the change with its propagation.
    TCheckState To = C.To;
    bool Allowed = true;
    Tree->OnChecking(Tree, Target, To, Allowed);
    // Drops the target's own "checking" entry, which came from the call made by hand; what remains
    // to be compared is what the change itself raises.
    Log.clear();
    // The caller reports the target's change, and only if the call returns true. When the parent
    // refuses, p.0 ends up checked but the expected events hold no "checked p.0", so the result
    // there must be false.
    if (Tree->ChangeCheckState(Target, To)) Log.push_back("checked " + Tree->TextOf(Target));
    EXPECT_EQ(States(), C.Want);
    EXPECT_EQ(Log, C.Events);
    // The propagation flag and the per-node mark must be gone even when a node refused halfway, or
    // later changes would run as if they were still part of this one.
    EXPECT_FALSE(Tree->TreeStates().Contains(tsCheckPropagation));
    for (PVirtualNode N : Nodes) EXPECT_FALSE(N->States.Contains(vsChecking));
  }
}

TEST_F(TreeInteractionTest, RadioButtonsExcludeEachOtherWithoutEventsForTheOthers) {
  Tree->Texts = {"a", "b", "c", "d"};
  Tree->SetRootNodeCount(4);
  for (PVirtualNode N = Tree->GetFirst(); N != nullptr; N = Tree->GetNextSibling(N)) N->CheckType = ctRadioButton;
  // The odd one out among the siblings: it starts checked and must stay so when a radio button
  // beside it is checked.
  Row(3)->CheckType = ctCheckBox;
  Row(3)->CheckState = csCheckedNormal;
  Tree->SetCheckState(Row(0), csCheckedNormal);
  EXPECT_EQ(States(), "cuuc");
  Log.clear();
  // Checking c takes the mark from a, yet the log names c alone: the button that loses its mark is
  // cleared without being asked or reported.
  Tree->SetCheckState(Row(2), csCheckedNormal);
  EXPECT_EQ(States(), "uucc") << "a check box among radio buttons is left alone";
  EXPECT_EQ(Log, (TLog{"checking c", "checked c"}));
}

TEST_F(TreeInteractionTest, DisabledReadOnlyAndUnchangedNodesGiveNoChangeAndNoEvents) {
  Tree->Texts = {"a", "b"};
  Tree->SetRootNodeCount(2);
  Row(0)->CheckType = Row(1)->CheckType = ctCheckBox;
  Row(1)->CheckState = csCheckedNormal;
  // Two reasons for no change are tried together: a is disabled, and b is already in the state
  // asked for.
  Row(0)->States.Include(vsDisabled);
  Tree->SetCheckState(Row(0), csCheckedNormal);
  Tree->SetCheckState(Row(1), csCheckedNormal);
  EXPECT_EQ(States(), "uc");
  EXPECT_TRUE(Log.empty());
  // With the node enabled again, the read-only option is the one thing left that can stop the
  // change.
  Row(0)->States.Exclude(vsDisabled);
  Tree->SetMiscOptions(Tree->TreeOptions().MiscOptions + TVTMiscOptions{toReadOnly});
  Tree->SetCheckState(Row(0), csCheckedNormal);
  EXPECT_EQ(States(), "uc");
  EXPECT_TRUE(Log.empty()) << "read-only: no OnChecking either";
}

TEST_F(TreeInteractionTest, BoxesArePressedAndReleasedByMouseAndSpace) {
  Tree->Texts = {"a", "b"};
  Tree->SetMiscOptions(Tree->TreeOptions().MiscOptions + TVTMiscOptions{toCheckSupport});
  Tree->SetRootNodeCount(2);
  Row(0)->CheckType = Row(1)->CheckType = ctCheckBox;
  // Finds the box by hit testing pixel by pixel from the left, so the test does not depend on
  // indents or image sizes. The loop ends at the first hit, and 2 is added to press inside the box
  // rather than on its edge; -1 remains if no box is found.
  int32_t BoxX = -1;
  for (int32_t X = 0; X < 100 && BoxX < 0; ++X) {
    THitInfo Hit;
    Tree->GetHitTestInfoAt(X, RowY(0), true, Hit);
    if (Hit.HitPositions.Contains(hiOnItemCheckbox)) BoxX = X + 2;
  }
  ASSERT_GE(BoxX, 0) << "no check box on the row";

  // Consent is asked for at the press, and the box shows its pressed form until the button comes
  // up; the change and OnChecked follow at the release.
  Tree->DispatchMouseDown(TMouseButton::mbLeft, {}, BoxX, RowY(0));
  EXPECT_EQ(States(), "Uu") << "pressed while the button is down";
  EXPECT_EQ(Log, (TLog{"checking a"}));
  Tree->DispatchMouseUp(TMouseButton::mbLeft, {}, BoxX, RowY(0));
  EXPECT_EQ(States(), "cu");
  EXPECT_EQ(Log, (TLog{"checking a", "checked a"}));
  EXPECT_EQ(Tree->Selected(Row(0)), false) << "a press on the box selects nothing";

  Log.clear();
  Tree->DispatchMouseDown(TMouseButton::mbLeft, {}, BoxX, RowY(0));
  // Two rows end at 50 and this point is at 37 + 60 = 97, so the release hits no node. The box
  // returns from its pressed form to checked, the state it had before.
  Tree->DispatchMouseUp(TMouseButton::mbLeft, {}, BoxX, RowY(1) + 60);
  EXPECT_EQ(States(), "cu") << "released away from the node: no change";
  EXPECT_FALSE(Tree->TreeStates().Contains(tsMouseCheckPending));

  // Space acts on the focused node, so b gets the focus first; key down and key up then play the
  // parts of press and release.
  Tree->SetFocusedNode(Row(1));
  uint16_t Space = VK_SPACE;
  Tree->DispatchKeyDown(Space, {});
  EXPECT_EQ(States(), "cU");
  uint16_t Up = VK_SPACE;
  Tree->DispatchKeyUp(Up, {});
  EXPECT_EQ(States(), "cc");

  Space = VK_SPACE;
  // Box b is checked at this point. The Down key must bring it back from pressed to checked, not
  // carry the change through to unchecked.
  Tree->DispatchKeyDown(Space, {});
  uint16_t Down = VK_DOWN;
  Tree->DispatchKeyDown(Down, {});
  EXPECT_EQ(States(), "cc") << "another key abandons the pressed box";
  EXPECT_FALSE(Tree->TreeStates().Contains(tsKeyCheckPending));
}

// ---- Incremental search -----------------------------------------------------------------------

TEST_F(TreeInteractionTest, TypedLettersFindCycleBackUpAndTimeOut) {
  Tree->Texts = {"apple", "avocado", "banana", "blueberry", "aardvark", "cherry"};
  Tree->SetRootNodeCount(6);
  Tree->SetChildCount(Row(5), 1);  // "cherry.0", collapsed
  // One step and what must hold after it. The steps run on the same tree, so each starts from the
  // focus, search text and timer the one before left, and Beeps is a running total: it stays at 1
  // from the unmatched 'z' until the '.' raises it to 2. A step cannot be moved or removed on its
  // own.
  struct TStep {
    char Typed;  // '\b' Backspace, '!' the search timer fires, '#' search off, '*' visible nodes only
    std::string Focused, Text;
    int Beeps;
  } Steps[] = {
      {'#', "none", "", 0},
      {'b', "none", "", 0},  // off: typing changes nothing
      {'*', "none", "", 0},
      {'a', "apple", "a", 0},
      {'a', "avocado", "a", 0},  // the same letter cycles
      {'a', "aardvark", "a", 0},
      {'a', "aardvark", "aa", 0},  // the start node begins with the letter doubled
      {'!', "aardvark", "", 0},
      {'b', "banana", "b", 0},  // a new search from the focused node, wrapping around
      {'l', "blueberry", "bl", 0},
      {'\b', "banana", "b", 0},  // back one letter, searching backwards
      {'z', "banana", "b", 1},   // nothing matches: the selection stays, a beep
      {'!', "banana", "", 1},
      {'c', "cherry", "c", 1},
      {'h', "cherry", "ch", 1},
      {'e', "cherry", "che", 1},
      {'r', "cherry", "cher", 1},
      {'r', "cherry", "cherr", 1},
      {'y', "cherry", "cherry", 1},
      {'.', "cherry", "cherry", 2},  // the collapsed child is not searched
  };
  for (const TStep& S : Steps) {
    SCOPED_TRACE(std::string("typed ") + S.Typed);
    if (S.Typed == '#') {
      // The symbols that are not typed change a setting or play an event; they are tested before
      // the letters, which go through Type.
      Tree->SetIncrementalSearch(isNone);
    } else if (S.Typed == '*') {
      Tree->SetIncrementalSearch(isVisibleOnly);
    } else if (S.Typed == '!') {
      // Typing must have started the timer, or there would be nothing to expire. When it does, the
      // search text is emptied but the focus stays, so the next letter starts a new search from
      // there: from aardvark, 'b' passes cherry and wraps around to banana.
      ASSERT_TRUE(Tree->Timers.contains(SearchTimer));
      EXPECT_EQ(Tree->Timers[SearchTimer], 1000u);
      Tree->WMTimer(SearchTimer);
    } else if (S.Typed == '\b') {
      // Backspace shortens the text and searches upwards: from blueberry with "bl" it goes to "b"
      // and lands on banana, although blueberry begins with "b" too.
      uint16_t Key = VK_BACK;
      Tree->DispatchKeyDown(Key, {});
    } else if (S.Typed == '.') {
      uint16_t Key = VK_OEM_PERIOD;
      Tree->DispatchKeyDown(Key, {});
      std::string Text = ".";
      Tree->DispatchUTF8KeyPress(Text);
    } else {
      Type(S.Typed);
    }
    EXPECT_EQ(Focused(), S.Focused);
    EXPECT_EQ(Tree->SearchText(), S.Text);
    // Both counts must agree: the first is taken in the override, the second arrives through the
    // inherited Beep.
    EXPECT_EQ(Tree->Beeps, S.Beeps);
    EXPECT_EQ(Backend->Beeps, S.Beeps) << "the desktop's alert sounds";
    // No node has the focus until the first letter is found, so the selection can be checked only
    // from then on.
    if (Tree->FocusedNode() != nullptr) {
      EXPECT_TRUE(Tree->Selected(Tree->FocusedNode()));
    }
  }
  Tree->SetIncrementalSearch(isAll);
  // Ends the search for "cherry" left by the last step; otherwise the 'c' below would be added to
  // that text instead of starting a new one.
  Tree->WMTimer(SearchTimer);
  Tree->SetFocusedNode(Row(5));
  Type('c');
  Type('h');
  Type('e');
  Type('r');
  Type('r');
  Type('y');
  Type('.');
  EXPECT_EQ(Focused(), "cherry.0") << "every node is searched with isAll";
}

// ---- Hints ------------------------------------------------------------------------------------

TEST_F(TreeInteractionTest, TooltipsShowOnlyTheTextsThatAreCutOff) {
  // At 8 pixels a character the second text is 35 * 8 = 280 pixels wide, far more than its column
  // of 120, while "short" needs 40 and fits.
  Tree->Texts = {"short", "a text much too long for its column", "mid"};
  Tree->SetRootNodeCount(3);
  Tree->ShowHint = true;
  TVirtualTreeColumn* C = Tree->Header().Columns().Add();
  C->SetWidth(120);
  // The second column runs from 120 to 270, so the points at 150 and 200 below lie in it.
  Tree->Header().Columns().Add()->SetWidth(150);
  // Asks for a hint as the application does when the pointer rests. Info is built anew each time,
  // so nothing of an earlier answer can pass for this one, and HintPos starts at the pointer, so a
  // hint shown at the text's place proves that the tree moved it.
  auto Ask = [&](int32_t X, int32_t Y, THintInfo& Info) {
    Info = THintInfo{};
    Info.CursorPos = TPoint{X, Y};
    Info.HintPos = Tree->ClientToScreen(Info.CursorPos);
    return Tree->CMHintShow(Info);
  };
  THintInfo Info;
  // The table needs a text that really is cut off; the assertion stops the test if widths change
  // so that it would fit.
  const TRect Long = Tree->GetDisplayRect(Row(1), 0, true, true);
  ASSERT_GT(Long.Right, 120) << "the long text runs past its column";
  struct TCase {
    const char* Why;
    int32_t X, Y;
    bool Shows;
  } Cases[] = {
      {"a text that fits", 30, RowY(0), false},
      {"a cut-off text, over the text", 40, RowY(1), true},
      {"a short text in the second column", 150, RowY(0), false},
      {"an empty area below the rows", 30, RowY(5), false},
  };
  for (const TCase& T : Cases) {
    SCOPED_TRACE(T.Why);
    // The tree gives no second hint inside the rectangle of the last one, so it is made to forget
    // that before each case.
    Leave();
    EXPECT_EQ(Ask(T.X, T.Y, Info), T.Shows);
    EXPECT_EQ(Tree->TreeStates().Contains(tsHint), T.Shows);
    if (!T.Shows) continue;
    EXPECT_EQ(Info.HintStr, "a text much too long for its column");
    EXPECT_EQ(Info.CursorRect, Long);
    EXPECT_EQ(Info.HintPos, Tree->ClientToScreen(TPoint{Long.Left, Long.Top})) << "shown at the text's own place";
  }
  Leave();
  ASSERT_TRUE(Ask(40, RowY(1), Info));
  // The pointer has moved 10 pixels but is still over the same long text, so the hint already
  // shown covers it.
  EXPECT_FALSE(Ask(50, RowY(1), Info)) << "no new hint while the mouse stays in the last one's rectangle";
  Leave();
  EXPECT_TRUE(Ask(50, RowY(1), Info)) << "asked again after leaving";

  Leave();
  // Two conditions are switched off one after the other, each restored before the next, at a point
  // that gave a hint above; each refusal therefore has a single cause.
  Tree->Hints = false;
  EXPECT_FALSE(Ask(40, RowY(1), Info)) << "not while the application is inactive";
  Tree->Hints = true;
  Tree->ShowHint = false;
  EXPECT_FALSE(Ask(40, RowY(1), Info)) << "not without ShowHint";
  Tree->ShowHint = true;

  // Node hints: the handler's text over the whole cell; over the header, the column's hint.
  Tree->HintMode = hmHint;
  // This handler answers for any node. The point asked about next lies over "short", which fits
  // its column, so a hint there can come from the handler but not from the cut-off rule.
  Tree->OnGetHint = [](TBaseVirtualTree*, PVirtualNode, TColumnIndex Column, TVTTooltipLineBreakStyle&,
                       std::string& Text) { Text = "hint of column " + std::to_string(Column); };
  EXPECT_TRUE(Ask(200, RowY(0), Info));
  EXPECT_EQ(Info.HintStr, "hint of column 1");
  // With the header visible, y = 5 falls on the header instead of the first row, and x = 30 on its
  // first column. The node handler must not answer there.
  Tree->Header().SetOptions(Tree->Header().Options() + TVTHeaderOptions{hoVisible, hoShowHint});
  Leave();
  EXPECT_FALSE(Ask(30, 5, Info)) << "a column without a hint shows nothing";
  C->Hint = "Host name";
  Leave();
  EXPECT_TRUE(Ask(30, 5, Info));
  EXPECT_EQ(Info.HintStr, "Host name");
}

// ---- Drag and drop ----------------------------------------------------------------------------

TEST_F(TreeInteractionTest, DropModesOverThePartsOfARow) {
  Tree->Texts = {"first", "second", "third"};
  Tree->SetRootNodeCount(3);
  Tree->SetChildCount(Row(2), 1);
  // Calls the tree's DragOver directly, with no source and no drag manager, so the drop mode is
  // tested by itself. The point is given in client coordinates and converted, because DragOver
  // takes screen coordinates.
  auto Over = [&](int32_t X, int32_t Y) {
    Tree->DragOver(nullptr, TShiftState{}, dsDragMove, Tree->ClientToScreen(TPoint{X, Y}));
    return Tree->LastDropMode();
  };
  // "second" is 6 * 8 = 48 pixels wide, so x = 200 lies well right of the text, where the half of
  // the row decides: y = 31 is above the middle at 37, y = 43 below it. Without drop marks the
  // same y = 31 counts as on the node. RowY(6) is 162, below the three rows, which end at 75.
  struct TCase {
    const char* Why;
    int32_t X, Y;
    bool DropMark;
    TDropMode Want;
    int Target;  // row, -1 none
  } Cases[] = {
      {"over the text", 30, RowY(0), true, dmOnNode, 0},
      {"upper half, right of the text", 200, RowY(1) - 6, true, dmAbove, 1},
      {"lower half, right of the text", 200, RowY(1) + 6, true, dmBelow, 1},
      {"below the rows", 200, RowY(6), true, dmNowhere, -1},
      {"without drop marks", 200, RowY(1) - 6, false, dmOnNode, 1},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    TVTPaintOptions P = Tree->TreeOptions().PaintOptions;
    if (C.DropMark) {
      P.Include(toShowDropmark);
    } else {
      P.Exclude(toShowDropmark);
    }
    Tree->SetPaintOptions(P);
    EXPECT_EQ(Over(C.X, C.Y), C.Want);
    EXPECT_EQ(Tree->DropTargetNode(), C.Target >= 0 ? Row(static_cast<uint32_t>(C.Target)) : nullptr);
  }

  // A collapsed node with children opens after the delay; leaving it before stops the timer.
  Over(30, RowY(2));
  // Row(2) is the one with a child. Recorded timers do not run down, so the entry and its interval
  // are checked here and the expiry is played below.
  ASSERT_TRUE(Tree->Timers.contains(ExpandTimer));
  EXPECT_EQ(Tree->Timers[ExpandTimer], Tree->AutoExpandDelay);
  Over(30, RowY(0));
  EXPECT_FALSE(Tree->Timers.contains(ExpandTimer)) << "moved away: no expansion";
  // The timer was stopped by moving away, so the pointer has to come back to start it again before
  // it can expire.
  Over(30, RowY(2));
  Tree->WMTimer(ExpandTimer);
  EXPECT_TRUE(Tree->GetExpanded(Row(2)));
  EXPECT_FALSE(Tree->Timers.contains(ExpandTimer));
}

TEST_F(TreeInteractionTest, DragOverNearTheBottomEdgeScrollsOneStep) {
  // 40 rows of 25 pixels make 1000 pixels in a tree 200 high, which leaves room for both scroll
  // steps. No texts are set, as only the rows' height matters.
  Tree->SetRootNodeCount(40);
  Tree->SetAutoOptions(Tree->TreeOptions().AutoOptions + TVTAutoOptions{toAutoScroll});
  Tree->ScrollBarOptions().SetVerticalIncrement(20);
  const int32_t Bottom = Tree->ClientHeight() - 3;
  // The drag enters near the top, far from the bottom edge, and the offset is read only
  // afterwards, so the steps below are measured from a settled start.
  Tree->DoDragMsg(dmDragEnter, Tree->ClientToScreen(TPoint{30, RowY(1)}), nullptr, Tree, false);
  ASSERT_TRUE(Tree->TreeStates().Contains(tsDragging));
  const int32_t Before = Tree->OffsetY();
  // OffsetY goes down as the content moves up, so one step of 20 makes it 20 less. Each drag
  // message near the edge scrolls once: the second has the same point as the first and still
  // brings the total to 40.
  Tree->DoDragMsg(dmDragMove, Tree->ClientToScreen(TPoint{30, Bottom}), nullptr, Tree, false);
  EXPECT_EQ(Tree->OffsetY(), Before - 20);
  Tree->DoDragMsg(dmDragMove, Tree->ClientToScreen(TPoint{30, Bottom}), nullptr, Tree, false);
  EXPECT_EQ(Tree->OffsetY(), Before - 40);
  Tree->DoDragMsg(dmDragLeave, Tree->ClientToScreen(TPoint{30, Bottom}), nullptr, Tree, false);
  EXPECT_FALSE(Tree->TreeStates().Contains(tsDragging));
  EXPECT_EQ(Tree->DropTargetNode(), nullptr);
}

// A whole drag through the widget layer: press on a selected row, move past the threshold,
// over another row, release. The application sees the drag-over and the drop with the tree as
// the source; afterwards no gesture state is left and the pending deselection did not happen.
TEST_F(TreeInteractionTest, ADragRunsFromPressToDropThroughTheDragManager) {
  Tree->Texts = {"a", "b", "c", "d"};
  Tree->SetRootNodeCount(4);
  Tree->SetSelectionOptions(Tree->TreeOptions().SelectionOptions + TVTSelectionOptions{toMultiSelect});
  // Lets a drag start anywhere on the row. The texts are one character, 8 pixels wide, and the
  // press is at x = 200.
  Tree->SetMiscOptions(Tree->TreeOptions().MiscOptions + TVTMiscOptions{toFullRowDrag});
  Tree->DragMode = dmAutomatic;
  // Two rows are selected so that the press on one of them has something to lose: the other must
  // stay selected during a drag and be deselected by a plain click.
  Tree->SetSelected(Row(0), true);
  Tree->SetSelected(Row(1), true);
  TLog Events;
  Tree->OnDragOver = [&](TBaseVirtualTree*, TComponent* Source, TShiftState, TDragState State, TPoint,
                         TDropMode Mode, bool& Accept) {
    Accept = Source == Tree;
    // The tree asks once for its drop target and once for the widget layer's answer.
    const std::string Event =
        "over " + std::to_string(static_cast<int>(State)) + " " + std::to_string(static_cast<int>(Mode));
    // Equal events in a row are kept once, so the list shows the changes of state and mode and not
    // the number of calls.
    if (Events.empty() || Events.back() != Event) Events.push_back(Event);
  };
  Tree->OnDragDrop = [&](TBaseVirtualTree*, TComponent* Source, TShiftState, TPoint P, TDropMode Mode) {
    EXPECT_EQ(Source, Tree);
    PVirtualNode Target = Tree->GetNodeAt(P.X, P.Y);
    Events.push_back("drop on " + (Target ? Tree->TextOf(Target) : std::string("nothing")) + " " +
                     std::to_string(static_cast<int>(Mode)));
  };
  Tree->OnNodeClick = [&](TBaseVirtualTree*, const THitInfo& Hit) { Events.push_back("click " + Tree->TextOf(Hit.HitNode)); };

  // A press on a selected row cannot tell yet whether a click or a drag follows, so both are kept
  // pending: the drag until the threshold is passed, the deselection until the button comes up.
  Tree->DispatchMouseDown(TMouseButton::mbLeft, {}, 200, RowY(0));
  EXPECT_TRUE(Tree->TreeStates().Contains(tsDragPending));
  EXPECT_TRUE(Tree->TreeStates().Contains(tsClearPending));
  Tree->DispatchMouseMove({ssLeft}, 202, RowY(0) + 2);
  EXPECT_TRUE(Tree->TreeStates().Contains(tsDragPending)) << "within the threshold";
  // y = 62 + 6 = 68 lies in the lower half of row c, so the mode is dmBelow, the 3 in the events.
  // Passing the threshold starts the drag and gives up the pending deselection.
  Tree->DispatchMouseMove({ssLeft}, 200, RowY(2) + 6);
  EXPECT_TRUE(Tree->TreeStates().Contains(tsDragging));
  EXPECT_FALSE(Tree->TreeStates().Contains(tsClearPending));
  EXPECT_EQ(Tree->DropTargetNode(), Row(2));
  EXPECT_EQ(Backend->ScreenCursor, crDrag);
  // The backend's pointer is kept in screen coordinates and is moved by hand to the place of the
  // release, since dispatching mouse events with client coordinates says nothing about it.
  Backend->Pointer = Tree->ClientToScreen(TPoint{200, RowY(2) + 6});
  Tree->DispatchMouseUp(TMouseButton::mbLeft, {}, 200, RowY(2) + 6);
  // State 0 is the enter and 2 the move. The drop comes once, and the release still reports a
  // click on c, the row under the pointer, after it.
  EXPECT_EQ(Events, (TLog{"over 0 3", "over 2 3", "drop on c 3", "click c"}));
  for (TVirtualTreeState S : {tsDragging, tsDragPending, tsDragFinished, tsLeftButtonDown, tsClearPending})
    EXPECT_FALSE(Tree->TreeStates().Contains(S)) << static_cast<int>(S);
  EXPECT_FALSE(Tree->Dragging());
  EXPECT_EQ(Tree->DropTargetNode(), nullptr);
  EXPECT_TRUE(Tree->Selected(Row(0)) && Tree->Selected(Row(1))) << "the dragged selection stays";
  EXPECT_EQ(Backend->ScreenCursor, crDefault);

  // A press and release without moving is a plain click: the other rows are deselected.
  Events.clear();
  Backend->Pointer = Tree->ClientToScreen(TPoint{200, RowY(0)});
  Tree->DispatchMouseDown(TMouseButton::mbLeft, {}, 200, RowY(0));
  Tree->DispatchMouseUp(TMouseButton::mbLeft, {}, 200, RowY(0));
  EXPECT_EQ(Events, (TLog{"click a"}));
  EXPECT_TRUE(Tree->Selected(Row(0)));
  // Here the deselection that was pending since the press is carried out, as no drag took its
  // place.
  EXPECT_FALSE(Tree->Selected(Row(1)));

  // Escape cancels a running drag: the target hears the leave, nothing is dropped.
  Events.clear();
  Tree->DispatchMouseDown(TMouseButton::mbLeft, {}, 200, RowY(0));
  Tree->DispatchMouseMove({ssLeft}, 200, RowY(3) + 6);
  ASSERT_TRUE(Tree->TreeStates().Contains(tsDragging));
  uint16_t Escape = VK_ESCAPE;
  // The key is reported as handled, and the drag is over at once, before the button comes up.
  EXPECT_TRUE(Tree->DispatchKeyDown(Escape, {}));
  EXPECT_FALSE(Tree->Dragging());
  EXPECT_FALSE(Tree->TreeStates().Contains(tsDragging));
  EXPECT_EQ(Tree->DropTargetNode(), nullptr);
  // The button is still down when Escape is pressed, so its release comes later; it must not be
  // taken for a drop.
  Tree->DispatchMouseUp(TMouseButton::mbLeft, {}, 200, RowY(3) + 6);
  // State 1 is the leave. No "drop on" entry follows it; the two clicks name a, the row pressed,
  // and d, the row under the release.
  EXPECT_EQ(Events, (TLog{"over 0 3", "over 2 3", "over 1 3", "click a", "click d"}));
  EXPECT_EQ(Backend->ScreenCursor, crDefault);
}

TEST_F(TreeInteractionTest, DragOverAndDropSeeTheShiftAndControlKeysHeldNow) {
  using TS = TShiftState;
  // Held is what the backend reports as down, Over the union of what OnDragOver gets during the
  // drag, Drop what OnDragDrop gets. With Shift held, Over is left button and Shift, Drop is Shift
  // alone.
  struct TCase {
    TS Held, Over, Drop;
    const char* Why;
  } Cases[] = {
      {TS{ssLeft}, TS{ssLeft}, TS{}, "no key: the tree's own button state only"},
      {TS{ssLeft, ssShift}, TS{ssLeft, ssShift}, TS{ssShift}, "Shift"},
      {TS{ssLeft, ssCtrl, ssMeta}, TS{ssLeft, ssCtrl, ssMeta}, TS{ssCtrl, ssMeta}, "Control, reported as both"},
      {TS{ssLeft, ssShift, ssCtrl, ssMeta, ssAlt}, TS{ssLeft, ssShift, ssCtrl, ssMeta}, TS{ssShift, ssCtrl, ssMeta},
       "Alt does not count"},
  };
  Tree->Texts = {"a", "b", "c", "d"};
  Tree->SetRootNodeCount(4);
  Tree->SetMiscOptions(Tree->TreeOptions().MiscOptions + TVTMiscOptions{toFullRowDrag});
  Tree->DragMode = dmAutomatic;
  TS Over, Drop;
  Tree->OnDragOver = [&](TBaseVirtualTree*, TComponent* Source, TShiftState Shift, TDragState, TPoint, TDropMode,
                         bool& Accept) {
    Accept = Source == Tree;
    // The tree's own call adds its button state; the widget layer's answer has the keys only.
    Over += Shift;
  };
  Tree->OnDragDrop = [&](TBaseVirtualTree*, TComponent*, TShiftState Shift, TPoint, TDropMode) { Drop = Shift; };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    Over = TS{};
    // Starts from a value no case expects. The first case wants an empty set, which would also be
    // there if no drop came at all.
    Drop = TS{ssExtra1};
    // The dispatched events carry no key, so a Shift or Control seen by the handlers must come
    // from this state.
    Backend->Held = C.Held;
    Tree->DispatchMouseDown(TMouseButton::mbLeft, {}, 200, RowY(0));
    Tree->DispatchMouseMove({ssLeft}, 200, RowY(2) + 6);
    ASSERT_TRUE(Tree->TreeStates().Contains(tsDragging));
    EXPECT_EQ(Over, C.Over);
    Backend->Pointer = Tree->ClientToScreen(TPoint{200, RowY(2) + 6});
    Tree->DispatchMouseUp(TMouseButton::mbLeft, {}, 200, RowY(2) + 6);
    EXPECT_EQ(Drop, C.Drop);
  }
  Backend->Held = {};
}

// From one tree to another: the target tree hears the enter, the moves and the drop with the
// source tree as the source; the source tree sees its drag end without a drop of its own.
TEST_F(TreeInteractionTest, ADragFromOneTreeDropsOnAnother) {
  Tree->Texts = {"a", "b"};
  Tree->SetRootNodeCount(2);
  Tree->SetMiscOptions(Tree->TreeOptions().MiscOptions + TVTMiscOptions{toFullRowDrag});
  Tree->DragMode = dmAutomatic;
  auto* Other = new TTree(Form);
  Other->SetParent(Form);
  // The second tree starts 10 pixels below the first, which ends at 200, and its three rows take
  // 75 of its 90 pixels. The gap keeps the two from overlapping.
  Other->SetBounds(0, 210, 300, 90);
  Other->Texts = {"x", "y", "z"};
  Other->SetRootNodeCount(3);
  Other->HandleNeeded();
  TLog Events;
  // Recorded only so that a drop reported to the source tree would show up in the list.
  Tree->OnDragDrop = [&](TBaseVirtualTree*, TComponent*, TShiftState, TPoint, TDropMode) { Events.push_back("own drop"); };
  Other->OnDragOver = [&](TBaseVirtualTree*, TComponent* Source, TShiftState, TDragState State, TPoint, TDropMode,
                          bool& Accept) {
    Accept = Source == Tree;
    // The enter may be passed on more than once for one move, so repeats are kept as one entry;
    // moves are not recorded.
    if (State == dsDragEnter && (Events.empty() || Events.back() != "enter")) Events.push_back("enter");
  };
  Other->OnDragDrop = [&](TBaseVirtualTree* Sender, TComponent* Source, TShiftState, TPoint P, TDropMode Mode) {
    EXPECT_EQ(Source, Tree);
    PVirtualNode Target = Sender->GetNodeAt(P.X, P.Y);
    Events.push_back("drop on " + (Target ? Other->TextOf(Target) : std::string("nothing")) + " " +
                     std::to_string(static_cast<int>(Mode)));
  };
  // A plain click first, so that the drag starts from a row that is already selected.
  Tree->DispatchMouseDown(TMouseButton::mbLeft, {}, 200, RowY(0));
  Tree->DispatchMouseUp(TMouseButton::mbLeft, {}, 200, RowY(0));
  Tree->DispatchMouseDown(TMouseButton::mbLeft, {}, 200, RowY(0));
  // Points of the source tree's client area that lie over the other tree's second row.
  const int32_t Y = 210 + RowY(1) - 6;
  Tree->DispatchMouseMove({ssLeft}, 200, Y);
  // The move was sent to the source tree, yet the other one has the target: the tree under the
  // pointer is found by position, not by who received the event.
  EXPECT_EQ(Other->DropTargetNode(), Other->GetFirst()->NextSibling);
  EXPECT_TRUE(Other->TreeStates().Contains(tsDragging));
  Backend->Pointer = Tree->ClientToScreen(TPoint{200, Y});
  Tree->DispatchMouseUp(TMouseButton::mbLeft, {}, 200, Y);
  EXPECT_EQ(Events, (TLog{"enter", "drop on y 1"}));
  EXPECT_EQ(Other->DropTargetNode(), nullptr);
  EXPECT_FALSE(Other->TreeStates().Contains(tsDragging));
  // The source must leave its gesture as well, though the drop went elsewhere, or its next mouse
  // move could start a drag with no button down.
  EXPECT_FALSE(Tree->TreeStates().Contains(tsDragPending));
  EXPECT_FALSE(Tree->TreeStates().Contains(tsLeftButtonDown));
}

}  // namespace
