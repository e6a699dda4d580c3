// Pointer, key and focus dispatch of the document, driven on laid-out pages: hover chains,
// press and release with both click triggers, the focus order, key delivery and the wheel.
#include <gtest/gtest.h>

#include <functional>

#include "brisel/source/htmlview/Brisel.ScrollView.h"
#include "brisel/source/common/Brisel.StringId.h"
#include "tests/brisel/InputFixtures.h"

namespace {

using TDocInput = TDocumentInputTest;

// The steps run on one document and each needs the state the last one left: enter the text, press,
// move out to the parent, cross to a sibling, leave. The result of each move says whether any
// state changed, which is why repeating a move within the same element must return false.
TEST_F(TDocInput, HoverMovesAlongTheChainAndRestyles) {
  // The 20 px padding gives outer an area that the paragraph does not cover. A point 5 px into the
  // box therefore hits outer itself; without the padding the later move could not leave inner
  // while staying inside its parent.
  Load(R"(<div id="outer" style="padding: 20px"><p id="inner">word</p></div><p id="other">else</p>)",
       "#inner:hover { color: rgb(255, 0, 0) } #outer { cursor: move } #inner { cursor: text }");
  TBriselElement* Outer = ById("outer");
  TBriselElement* Inner = ById("inner");
  TBriselElement* Text = Word("word");

  EXPECT_TRUE(Over(TextPoint(Text, 1)));
  // Hover is set on the hit element and on its ancestors, so a :hover rule on a container matches
  // while the pointer is over its content.
  for (const TBriselElement* E : {Inner, Outer, Outer->Parent()}) EXPECT_TRUE(Has(E, bsid_hover));
  EXPECT_EQ(Inner->Css().Color.R, 255) << "the :hover rule applies at once";
  EXPECT_EQ(Container.Cursor, "text") << "text is not hit: its parent is";
  // Three elements gained hover, but the container hears of one enter, for the innermost element
  // only.
  ASSERT_EQ(Container.MouseEvents.size(), 1u);
  EXPECT_EQ(Container.MouseEvents[0].first, Inner);
  EXPECT_EQ(Container.MouseEvents[0].second, TBriselMouseEvent::bmeEnter);
  EXPECT_FALSE(Over(TextPoint(Text, 2))) << "the same element again changes nothing";

  // Press on the text so that the whole chain is active, then move out to the parent's padding.
  EXPECT_TRUE(Down(TextPoint(Text, 1)));
  // An assertion, because the later check that outer is still active would prove nothing if the
  // press had not made it active.
  ASSERT_TRUE(Has(Outer, bsid_active));
  // Drops the enter event of the first move, so that indexes 0 and 1 below are the leave and the
  // enter of this move.
  Container.MouseEvents.clear();
  EXPECT_TRUE(Over(BoxPoint(Outer, 5)));
  EXPECT_FALSE(Has(Inner, bsid_hover));
  EXPECT_FALSE(Has(Inner, bsid_active)) << "the child left behind loses active too";
  EXPECT_TRUE(Has(Outer, bsid_hover)) << "the parent keeps hover";
  EXPECT_TRUE(Has(Outer, bsid_active)) << "and its active state is not touched";
  EXPECT_EQ(Inner->Css().Color.R, 0) << "the :hover rule no longer applies";
  EXPECT_EQ(Container.Cursor, "move");
  ASSERT_EQ(Container.MouseEvents.size(), 2u);
  // The leave of the old element is reported before the enter of the new one.
  EXPECT_EQ(Container.MouseEvents[0], std::make_pair(Inner, TBriselMouseEvent::bmeLeave));
  EXPECT_EQ(Container.MouseEvents[1], std::make_pair(Outer, TBriselMouseEvent::bmeEnter));

  // Across to a sibling: the shared ancestors stay hovered.
  EXPECT_TRUE(Over(TextPoint(Word("else"), 1)));
  EXPECT_FALSE(Has(Outer, bsid_hover));
  EXPECT_TRUE(Has(ById("other"), bsid_hover));
  EXPECT_TRUE(Has(Outer->Parent(), bsid_hover));

  // Leaving the view clears hover and the press everywhere.
  EXPECT_TRUE(Doc->OnMouseLeave(Redraw));
  EXPECT_FALSE(Has(Outer->Parent(), bsid_hover));
  EXPECT_FALSE(Has(Outer, bsid_active));
  EXPECT_EQ(Container.Cursor, "auto");
  // Neither pointer may survive the leave: the next move or release has to start from no hovered
  // and no pressed element.
  EXPECT_EQ(Doc->FOverElement, nullptr);
  EXPECT_EQ(Doc->FDownElement, nullptr);
  EXPECT_FALSE(Doc->OnMouseLeave(Redraw)) << "nothing left to change";
}

// A restyle that changes an element's display (a menu shown on hover, a hint shown on focus, a
// label hidden while pressed) must give the element new boxes: the next layout builds the render
// tree again, and the document tells its owner so that a layout is scheduled.
TEST_F(TDocInput, RestyleThatChangesDisplayRebuildsTheBoxes) {
  // Each state rule must win over the plain display rule by specificity, not by order. For
  // example, "#press:active #label" has two ids and so beats "#label", although "#label" comes
  // later in the sheet. In the same way "li:hover .menu" beats ".menu".
  Load(R"(<ul><li id="item">Item<div class="menu" id="menu">Sub</div></li></ul>)"
       R"(<x-field id="field">f</x-field><p class="hint" id="hint">Hint</p>)"
       R"(<p id="press">Press<span id="label">label</span></p>)",
       ".menu, .hint { display: none } li:hover .menu { display: block } #field:focus + .hint { display: block }"
       "#press:active #label { display: none } #label { display: inline-block }");
  int Changes = 0;
  Doc->OnChange = [&](TBriselDocument*) { ++Changes; };
  TBriselElement* Menu = ById("menu");
  TBriselElement* Hint = ById("hint");
  TBriselElement* Label = ById("label");
  // These starting states give the rows their meaning: an element with display none has no render
  // item at all, not an empty one.
  ASSERT_EQ(Menu->GetRenderItem(), nullptr);
  ASSERT_EQ(Hint->GetRenderItem(), nullptr);
  ASSERT_NE(Label->GetRenderItem(), nullptr);

  // Each step, then whether each element has a box after the next layout.
  const struct {
    const char* Why;
    std::function<void()> Step;
    bool MenuShown, HintShown, LabelShown;
  } Rows[] = {
      {"hovering the item shows its menu", [&] { Over(TextPoint(Word("Item"), 1)); }, true, false, true},
      {"moving on to the paragraph hides it", [&] { Over(TextPoint(Word("Press"), 1)); }, false, false, true},
      {"pressing the paragraph hides its label", [&] { Down(TextPoint(Word("Press"), 1)); }, false, false, false},
      {"releasing shows the label again", [&] { Up(TextPoint(Word("Press"), 1)); }, false, false, true},
      {"focusing the field shows the hint", [&] { Doc->SetFocus(Field("field")); }, false, true, true},
      {"leaving the view and losing the focus hides the hint", [&] {
         // Leaving the view only takes hover from the paragraph, and no display rule depends on
         // that. The one change report counted for this row comes from dropping the focus.
         Doc->OnMouseLeave(Redraw);
         Doc->SetFocus(nullptr);
       }, false, false, true},
  };
  // The rows must stay in this order, as each starts from the state before it: the release needs
  // the press of the row above, and the last row undoes the focus set by the fifth.
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    Changes = 0;
    Row.Step();
    EXPECT_TRUE(Doc->RenderTreeDirty());
    EXPECT_EQ(Changes, 1) << "the owner is told once";
    // A step only marks the render tree dirty. Boxes appear or vanish in this layout, which also
    // clears the flag, so the box checks have to follow it.
    Doc->Render(800);
    EXPECT_FALSE(Doc->RenderTreeDirty());
    EXPECT_EQ(Menu->GetRenderItem() != nullptr, Row.MenuShown);
    EXPECT_EQ(Hint->GetRenderItem() != nullptr, Row.HintShown);
    EXPECT_EQ(Label->GetRenderItem() != nullptr, Row.LabelShown);
    // A positive height shows that the new box was laid out and not merely created.
    if (Row.MenuShown) {
      EXPECT_GT(Menu->GetRenderItem()->Pos.Height, 0);
    }
  }

  // A restyle that keeps every display lays the same boxes out again.
  Over(TextPoint(Word("Item"), 1));
  Doc->Render(800);
  // Kept to compare addresses after the next layout: the same pointer means the box was reused.
  const TBriselRenderItem* MenuBox = Menu->GetRenderItem();
  // The menu is inside the list item, so the item stays hovered and its rule still shows the menu.
  // The menu gains hover, which restyles it without changing a display.
  Over(TextPoint(Word("Sub"), 1));
  EXPECT_TRUE(Has(Menu, bsid_hover));
  EXPECT_FALSE(Doc->RenderTreeDirty());
  Doc->Render(800);
  EXPECT_EQ(Menu->GetRenderItem(), MenuBox);
}

TEST_F(TDocInput, PressAndReleaseDeliverClicksByTheTrigger) {
  // The link's 30 px side padding provides points that hit the link but not the bold text: 5 px in
  // is padding. At 300 px into the paragraph the short link has ended, so the paragraph itself is
  // hit.
  Load(R"(<p id="p1"><a id="link" style="padding: 0 30px"><b id="bold">go</b></a></p><p id="p2">away</p>)");
  TBriselElement* Link = ById("link");
  TBriselElement* Bold = ById("bold");
  const TBriselPointF OnBold = TextPoint(Word("go"), 1);
  const TBriselPointF OnLinkPadding = BoxPoint(Link, 5);
  const TBriselPointF OnOther = TextPoint(Word("away"), 1);
  const TBriselPointF OnP1 = BoxPoint(ById("p1"), 300);

  const struct {
    TBriselClickTrigger Trigger;
    TBriselPointF Press, Release;
    bool IsDouble;
    // Null in either column means that this half of the gesture must deliver no click.
    TBriselElement* ClickedOnPress;
    TBriselElement* ClickedOnRelease;
    const char* Why;
  } Rows[] = {
      {TBriselClickTrigger::bctMouseUp, OnBold, OnLinkPadding, false, nullptr, Link,
       "press on the link's content, release on the link itself: the link is clicked"},
      {TBriselClickTrigger::bctMouseUp, OnLinkPadding, OnBold, false, nullptr, Bold,
       "press on the link, release on its content: the click starts at the content"},
      {TBriselClickTrigger::bctMouseUp, OnBold, OnOther, false, nullptr, nullptr,
       "press in one paragraph, release in another: no click"},
      {TBriselClickTrigger::bctMouseUp, OnBold, OnP1, false, nullptr, ById("p1"),
       "release on a farther ancestor of the pressed element"},
      {TBriselClickTrigger::bctMouseDown, OnBold, OnBold, false, Bold, nullptr,
       "mouse-down trigger: the press clicks, the release does not"},
      {TBriselClickTrigger::bctMouseDown, OnBold, OnBold, true, nullptr, nullptr,
       "mouse-down trigger: the second press of a double click does not click"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    Container.ClickTrigger = Row.Trigger;
    Container.Clicked.clear();
    // The press reports a change even in the double click row, where no click may follow: setting
    // active does not depend on the trigger.
    EXPECT_TRUE(Down(Row.Press, Row.IsDouble)) << "the press sets active";
    EXPECT_TRUE(Has(Link->Parent(), bsid_active));
    if (Row.ClickedOnPress) {
      ASSERT_FALSE(Container.Clicked.empty());
      // Clicks bubble, so the list can go on with ancestors. Only its first entry tells where the
      // click started.
      EXPECT_EQ(Container.Clicked.front(), Row.ClickedOnPress);
    } else {
      EXPECT_TRUE(Container.Clicked.empty());
    }
    // Without this the click of a mouse-down row would still be listed and be taken for one
    // delivered by the release.
    Container.Clicked.clear();
    EXPECT_TRUE(Up(Row.Release));

    // In the mouse-up rows the click starts at the element under the release, provided it is an
    // ancestor or a descendant of the pressed one. Two separate paragraphs share only outer
    // ancestors, and those get no click.
    if (Row.ClickedOnRelease) {
      ASSERT_FALSE(Container.Clicked.empty());
      EXPECT_EQ(Container.Clicked.front(), Row.ClickedOnRelease);
    } else {
      EXPECT_TRUE(Container.Clicked.empty());
    }
    EXPECT_FALSE(Has(Bold, bsid_active)) << "the pressed element is released wherever the release lands";
    EXPECT_FALSE(Has(Link, bsid_active));
    EXPECT_FALSE(Has(Link->Parent(), bsid_active));
    EXPECT_EQ(Doc->FDownElement, nullptr);
  }

  // A consumed click stops bubbling at the element that consumed it.
  Container.ClickTrigger = TBriselClickTrigger::bctMouseUp;
  Container.Clicked.clear();
  Container.ConsumeClicksOf = {Link};
  Down(OnBold);
  Up(OnBold);
  // The link is listed because it received the click before consuming it; the paragraph, next in
  // the chain, is absent.
  EXPECT_EQ(Container.Clicked, (std::vector<TBriselElement*>{Bold, Link}));
  EXPECT_FLOAT_EQ(Doc->FMouseDownX, OnBold.X);
  EXPECT_FLOAT_EQ(Doc->FMouseDownY, OnBold.Y);
}

TEST_F(TDocInput, FocusMovesInRegistryOrderAndSkipsUndisplayed) {
  // Of the four fields only a and c can take the focus, so one step from a has to pass over both
  // hidden and b.
  Load(R"(<div id="box"><x-field id="a">A</x-field></div>)"
       R"(<div style="display: none"><x-field id="hidden"></x-field></div>)"
       R"(<x-field id="b" style="display: none"></x-field><x-field id="c">C</x-field><p id="plain">text</p>)",
       "x-field:focus { color: rgb(0, 0, 255) }");
  TFocusProbe* A = Field("a");
  TFocusProbe* C = Field("c");

  EXPECT_EQ(Doc->FocusedElement(), nullptr);
  // The argument says whether the search may wrap around at the end of the document.
  ASSERT_TRUE(Doc->FocusNext(false));
  EXPECT_EQ(Doc->FocusedElement(), A);
  EXPECT_TRUE(Has(A, bsid_focus));
  EXPECT_TRUE(Has(ById("box"), bsid_focus_within));
  EXPECT_EQ(A->Css().Color.B, 255) << "the :focus rule applies at once";
  ASSERT_TRUE(Doc->FocusNext(false));
  EXPECT_EQ(Doc->FocusedElement(), C) << "inside display none and display none itself are skipped";
  // One log entry per transition: moving the focus on blurs the old element exactly once.
  EXPECT_EQ(A->Log, (std::vector<std::string>{"focus", "blur"}));
  EXPECT_FALSE(Has(A, bsid_focus));
  EXPECT_FALSE(Has(ById("box"), bsid_focus_within));
  EXPECT_EQ(A->Css().Color.B, 0);

  EXPECT_FALSE(Doc->FocusNext(false)) << "past the last";
  EXPECT_EQ(Doc->FocusedElement(), C) << "the focus stays";
  EXPECT_TRUE(Doc->FocusNext(true));
  EXPECT_EQ(Doc->FocusedElement(), A) << "wrapped to the first";
  EXPECT_FALSE(Doc->FocusPrev(false));
  EXPECT_EQ(Doc->FocusedElement(), A);
  EXPECT_TRUE(Doc->FocusPrev(true));
  EXPECT_EQ(Doc->FocusedElement(), C);
  EXPECT_TRUE(Doc->FocusPrev(false));
  EXPECT_EQ(Doc->FocusedElement(), A);
  Doc->SetFocus(nullptr);
  EXPECT_TRUE(Doc->FocusPrev(false));
  EXPECT_EQ(Doc->FocusedElement(), C) << "without focus the search starts at the end";

  // Presses: on a focusable element it takes the focus; anywhere else the focus goes.
  EXPECT_TRUE(Down(BoxPoint(A, 2)));
  // The focus was on c before this press, so finding it on a shows that the press moved it.
  Up(BoxPoint(A, 2));
  EXPECT_EQ(Doc->FocusedElement(), A);
  Down(TextPoint(Word("text"), 1));
  Up(TextPoint(Word("text"), 1));
  EXPECT_EQ(Doc->FocusedElement(), nullptr);
  EXPECT_FALSE(Has(A, bsid_focus));

  // A focused element that leaves the document is forgotten.
  Doc->SetFocus(C);
  // C is unregistered while it holds the focus. The document must drop its pointer, and the next
  // search then starts from the beginning and finds a.
  Doc->UnregisterElement(C);
  EXPECT_EQ(Doc->FocusedElement(), nullptr);
  EXPECT_TRUE(Doc->FocusNext(false));
  EXPECT_EQ(Doc->FocusedElement(), A);
}

TEST_F(TDocInput, KeysAndDragsGoToTheFocusedElement) {
  Load(R"(<x-field id="a">A</x-field>)");
  TFocusProbe* A = Field("a");
  // A focusable field exists here, yet input is refused: it is not redirected to the first
  // candidate.
  EXPECT_FALSE(Doc->DispatchKeyDown(13, {}));
  EXPECT_FALSE(Doc->DispatchUtf8KeyPress("x"));
  EXPECT_FALSE(Doc->DispatchDblClick());
  EXPECT_FALSE(Doc->DispatchMouseDrag(1, 2));
  EXPECT_TRUE(A->Log.empty()) << "nothing is delivered without focus";
  float X = 1, Y = 1, H = 1;
  EXPECT_FALSE(Doc->GetFocusedCaretPos(X, Y, H));

  Doc->SetFocus(A);
  EXPECT_TRUE(Doc->DispatchKeyDown(13, {}));
  // The character takes two bytes in UTF-8 and must arrive as one text, not byte by byte.
  EXPECT_TRUE(Doc->DispatchUtf8KeyPress("é"));
  EXPECT_TRUE(Doc->DispatchDblClick());
  EXPECT_TRUE(Doc->DispatchMouseDrag(3, 4));
  EXPECT_EQ(A->Log, (std::vector<std::string>{"focus", "key 13", "text é", "dblclick", "drag 3,4"}));
  EXPECT_FALSE(Doc->GetFocusedCaretPos(X, Y, H)) << "the focused element edits no text";
  Doc->SetFocus(A);
  // A repeated blur and focus would have made the log longer than five entries.
  EXPECT_EQ(A->Log.size(), 5u) << "focusing the focused element again does nothing";
}

TEST_F(TDocInput, WheelScrollsTheInnermostBoxThatCanMove) {
  // The outer box shows 100 px of 350 (50 + 100 + 200) and can scroll 250; the inner one shows 100
  // of 300 and can scroll 200.
  Load(R"(<div id="outer" style="height: 100px; overflow: auto"><div style="height: 50px"></div>)"
       R"(<div id="inner" style="height: 100px; overflow: auto"><div id="tall" style="height: 300px"></div></div>)"
       R"(<div style="height: 200px"></div></div>)"
       R"(<div id="wide" style="width: 100px; height: 50px; overflow-x: auto; overflow-y: hidden">)"
       R"(<div id="long" style="width: 300px; height: 10px"></div></div><p id="plain">x</p>)"
       R"(<x-field id="f" style="display: block; height: 20px"></x-field>)");
  // The render items own the scroll views. These raw pointers hold only as long as the render tree
  // is not built again, and no step here lays the page out anew.
  TBriselScrollView* Outer = ById("outer")->GetRenderItem()->ScrollView.get();
  TBriselScrollView* Inner = ById("inner")->GetRenderItem()->ScrollView.get();
  ASSERT_TRUE(Outer && Inner);
  // 70 px into the outer box: inside the inner box until the outer one scrolls.
  const TBriselPointF OnTall = BoxPoint(ById("outer"), 10, 70);

  // 240 is two notches: 80 px; a negative delta scrolls down.
  EXPECT_TRUE(Doc->DispatchMouseWheel(OnTall.X, OnTall.Y, -240));
  EXPECT_FLOAT_EQ(Inner->GetTop(), 80);
  EXPECT_FLOAT_EQ(Outer->GetTop(), 0);
  EXPECT_TRUE(Doc->DispatchMouseWheel(OnTall.X, OnTall.Y, -240));
  EXPECT_TRUE(Doc->DispatchMouseWheel(OnTall.X, OnTall.Y, -240));
  EXPECT_FLOAT_EQ(Inner->GetTop(), 200) << "stopped at its end";
  // Three turns ask for 240 px and the inner box has 200. The remaining 40 px are dropped, not
  // passed on: the outer box gets a turn only when the inner one cannot move at all.
  EXPECT_FLOAT_EQ(Outer->GetTop(), 0);
  EXPECT_TRUE(Doc->DispatchMouseWheel(OnTall.X, OnTall.Y, -240));
  EXPECT_FLOAT_EQ(Inner->GetTop(), 200);
  EXPECT_FLOAT_EQ(Outer->GetTop(), 80) << "at its end the box hands the wheel to its scrolling ancestor";
  // With the outer box scrolled by 80 the inner box shows 30 px into the outer one.
  const TBriselPointF Now = BoxPoint(ById("outer"), 10, 30);
  // The inner box now spans -30 to 70 px of the outer view, so the point is still inside it. It
  // can move up again and therefore takes the turn before the outer box: 200 - 80 = 120.
  EXPECT_TRUE(Doc->DispatchMouseWheel(Now.X, Now.Y, 240));
  EXPECT_FLOAT_EQ(Inner->GetTop(), 120) << "240 scrolls 80 px up";
  EXPECT_FLOAT_EQ(Outer->GetTop(), 80);

  // A box that only scrolls sideways takes the wheel horizontally.
  TBriselScrollView* Wide = ById("wide")->GetRenderItem()->ScrollView.get();
  ASSERT_TRUE(Wide);
  const TBriselPointF OnLong = BoxPoint(ById("long"), 10, 5);
  // One notch is 40 px. The content is 300 px wide in a 100 px box, so there is room to move
  // right.
  EXPECT_TRUE(Doc->DispatchMouseWheel(OnLong.X, OnLong.Y, -120));
  EXPECT_FLOAT_EQ(Wide->GetLeft(), 40);

  const TBriselPointF OnPlain = TextPoint(Word("x"), 0);
  EXPECT_FALSE(Doc->DispatchMouseWheel(OnPlain.X, OnPlain.Y, -120)) << "nothing scrolls: the view does";
  EXPECT_FALSE(Doc->DispatchMouseWheel(5000, 5000, -120)) << "over no element";

  TFocusProbe* F = Field("f");
  // The field neither scrolls nor has the focus: the wheel goes to the element under the pointer,
  // which may handle it itself.
  F->WheelHandled = true;
  const TBriselPointF OnField = BoxPoint(F, 5);
  EXPECT_TRUE(Doc->DispatchMouseWheel(OnField.X, OnField.Y, 120));
  // The element receives the raw delta, not the distance in pixels.
  EXPECT_EQ(F->Log, std::vector<std::string>{"wheel 120"});
}

TEST(BriselDocumentInput, DocumentWithoutRootIgnoresInput) {
  TInputContainer Container;
  // Built directly and not from text, so it has an empty tree; each call below has to cope with a
  // missing root.
  TBriselDocument Doc(&Container);
  std::vector<TBriselPosition> Redraw;
  EXPECT_FALSE(Doc.OnMouseOver(Redraw, 1, 1, 1, 1));
  EXPECT_FALSE(Doc.OnLButtonDown(Redraw, false, 1, 1, 1, 1));
  EXPECT_FALSE(Doc.OnLButtonUp(Redraw, 1, 1, 1, 1));
  EXPECT_FALSE(Doc.OnMouseLeave(Redraw));
  EXPECT_FALSE(Doc.DispatchMouseWheel(1, 1, 120));
  EXPECT_FALSE(Doc.FocusNext(true));
  EXPECT_FALSE(Doc.FocusPrev(true));
  // This call returns nothing, so its effect is checked through the move that follows and through
  // HasSelection.
  Doc.SelectionStart(1, 1, 1, 1);
  EXPECT_FALSE(Doc.SelectionMove(2, 2, 2, 2));
  EXPECT_FALSE(Doc.SelectWord(1, 1));
  Doc.SelectAll();
  EXPECT_FALSE(Doc.HasSelection());
  EXPECT_EQ(Doc.GetSelectedText(), "");
  // The four pointer calls above share this list, and none may ask for a repaint.
  EXPECT_TRUE(Redraw.empty());
}

}  // namespace
