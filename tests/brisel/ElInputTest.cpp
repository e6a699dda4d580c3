// Check boxes, radio buttons, labels and buttons driven through the document's pointer
// dispatch on laid-out pages: toggling, radio groups, label forwarding, disabled controls,
// button captions and sizes, and state that survives restyles.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/htmlview/Brisel.ElInput.h"
#include "brisel/source/htmlview/Brisel.ElRange.h"
#include "tests/brisel/InputFixtures.h"

namespace {

// Loads small pages, clicks points inside the laid-out boxes and reads the controls back, so that
// hit testing, bubbling and restyling all take part in each result. States turns a list of ids
// into a string of digits through IsChecked, which also compares each control's own state with its
// :checked pseudo-class. Clicks need boxes: a test that alters the tree itself has to rebuild and
// render before it goes on. Elements are looked up again after a new Load, since they belong to
// the page just loaded.
class TElInputTest : public TDocumentInputTest {
 protected:
  // The point is computed once, before the press, so a restyle caused by the press cannot move the
  // release to another place. E must have a box on the rendered page.
  void Click(const TBriselElement* E) {
    const TBriselPointF P = BoxPoint(E, 2);
    Down(P);
    Up(P);
  }
  // Reading a state is itself a check: a control whose flag and pseudo-class disagree fails here,
  // whichever test asked. The failures are non-fatal, so a wrong id adds a failure and then reads
  // as unchecked.
  bool IsChecked(std::string_view Id) const {
    TBriselElement* E = ById(Id);
    if (auto* Box = dynamic_cast<TBriselElCheckbox*>(E)) {
      EXPECT_EQ(Box->Checked(), Has(Box, bsid_checked)) << Id << ": the pseudo-class follows the state";
      return Box->Checked();
    }
    if (auto* Radio = dynamic_cast<TBriselElRadio*>(E)) {
      EXPECT_EQ(Radio->Checked(), Has(Radio, bsid_checked)) << Id << ": the pseudo-class follows the state";
      return Radio->Checked();
    }
    ADD_FAILURE() << Id << " is no check box or radio button";
    return false;
  }
  // "1" per checked control of Ids, "0" per unchecked one.
  std::string States(const std::vector<std::string>& Ids) const {
    std::string S;
    // Digits follow the order of Ids, so "01" for {"a", "b"} means that only b is checked.
    for (const std::string& Id : Ids) S += IsChecked(Id) ? '1' : '0';
    return S;
  }
};

// Types are written in mixed case on purpose, while the expected dumps are lower-case: CheckBox
// must give the same control as checkbox.
TEST_F(TElInputTest, FactoryPicksTheClassByTagAndLowerCasedType) {
  Load(R"(<input id=a type=CheckBox><input id=b type=radio><input id=c type=Range><input id=d type=SUBMIT>
          <input id=e type=button><input id=f type=reset><input id=g type=image><input id=h>
          <label id=i>l</label><button id=j>b</button><progress id=k></progress><meter id=l></meter>)");
  struct TRow {
    const char* Id;
    std::string Dump;
  };
  const TRow Rows[] = {
      {"a", "input type=\"checkbox\""}, {"b", "input type=\"radio\""}, {"c", "input type=\"range\""},
      {"d", "button"},                  {"e", "button"},               {"f", "button"},
      {"g", "input [html_tag]"},        {"h", "input type=\"text\""}, {"i", "label [html_tag]"},
      {"j", "button"},                  {"k", "progress"},             {"l", "meter"},
  };
  // An input without a type is a text field, as in every browser; an unknown type is a plain tag.
  for (const TRow& Row : Rows) EXPECT_EQ(ById(Row.Id)->DumpGetName(), Row.Dump) << Row.Id;
  // The dump reads "button" for both <input type=submit> and <button>, so only the casts can tell
  // the two classes apart.
  EXPECT_TRUE(dynamic_cast<TBriselElInputButton*>(ById("d")));
  EXPECT_TRUE(dynamic_cast<TBriselElLabel*>(ById("i")));
  EXPECT_FALSE(dynamic_cast<TBriselElInputButton*>(ById("j")));
}

TEST_F(TElInputTest, CheckedAttributeAndClicksToggleACheckBox) {
  // Boxes a to c are enabled; d and e are disabled by their own attribute, f by the fieldset
  // around it. With e checked and d unchecked, a disabled box that flipped would show in either
  // direction.
  Load(R"(<input id=a type=checkbox checked><input id=b type=checkbox checked=false><input id=c type=checkbox>
          <input id=d type=checkbox disabled><input id=e type=checkbox checked disabled>
          <fieldset disabled><input id=f type=checkbox></fieldset>)");
  const std::vector<std::string> Ids = {"a", "b", "c", "d", "e", "f"};
  EXPECT_EQ(States(Ids), "110010") << "an empty value and \"false\" both check the box";
  EXPECT_EQ(ById("a")->DumpGetName(), "input type=\"checkbox\" checked");
  // One click each takes 110010 to 001010: a and b go off, c goes on, and d, e and f keep their
  // digits.
  for (const std::string& Id : Ids) Click(ById(Id));
  EXPECT_EQ(States(Ids), "001010") << "enabled boxes flip, disabled ones do not";
  // The second click on c shows that a box toggles both ways, unlike a radio button, which a click
  // can only select.
  Click(ById("c"));
  EXPECT_EQ(States(Ids), "000010");
  // Every click, a disabled box's included, reaches the container once.
  for (const char* Id : {"d", "e", "f"})
    EXPECT_EQ(std::count(Container.Clicked.begin(), Container.Clicked.end(), ById(Id)), 1) << Id;
  EXPECT_TRUE(Has(ById("d"), bsid_disabled));
}

// A group is made of the radio buttons that share a non-empty name within the same form, or
// outside all forms. The page therefore starts with three checked buttons named g: a, f1 and
// inner, each in a different scope.
TEST_F(TElInputTest, RadioGroupsKeepOneCheckedPerNameAndForm) {
  Load(R"(<input id=a type=radio name=g checked><input id=b type=radio name=g><input id=c type=radio name=G>
          <input id=n1 type=radio><input id=n2 type=radio>
          <form id=outer><input id=f1 type=radio name=g checked><input id=f2 type=radio name=g></form>
          <input id=inner type=radio name=g checked>)");
  // The parser never nests forms: move the last button into a form inside the first one.
  TBriselElement* Inner = ById("inner");
  TBriselElement* Nested = Doc->CreateElement("form", nullptr);
  // The button leaves its old parent before it is appended to the new form, and that form is
  // filled before it goes into the outer one.
  ASSERT_TRUE(Inner->Parent()->RemoveChild(Inner));
  ASSERT_TRUE(Nested->AppendChild(Inner));
  ASSERT_TRUE(ById("outer")->AppendChild(Nested));
  // Tree changes alone give the moved button no box at its new place. Rebuilding and rendering do,
  // and the assertion below confirms it before anything is clicked.
  Doc->Rebuild();
  Doc->Render(800);
  ASSERT_TRUE(Inner->GetRenderItem());
  const std::vector<std::string> Ids = {"a", "b", "c", "n1", "n2", "f1", "f2", "inner"};
  // Inner is still checked after the move and the rebuild, and neither f1 nor a has lost its state
  // to it.
  EXPECT_EQ(States(Ids), "10000101");
  struct TStep {
    const char* Click;
    const char* After;
    const char* Why;
  };
  const TStep Steps[] = {
      {"a", "10000101", "a checked radio button stays checked"},
      {"b", "01000101", "b unchecks a; names are case-sensitive, c is not in the group"},
      {"c", "01100101", "c forms its own group"},
      {"n1", "01110101", "radio buttons without a name form no group"},
      {"n2", "01111101", ""},
      {"f2", "01111011", "inside a form only that form's buttons change, nested forms excepted"},
      {"a", "10111011", "outside forms: the whole document except the forms' buttons (the form stops the walk)"},
  };
  // The steps run on one page and build on each other, so each expected string starts from the one
  // before. The click on f2 turns 01111101 into 01111011: f1 goes off, f2 goes on, and inner, the
  // last digit, stays.
  for (const TStep& Step : Steps) {
    Click(ById(Step.Click));
    EXPECT_EQ(States(Ids), Step.After) << "after " << Step.Click << ": " << Step.Why;
  }
}

TEST_F(TElInputTest, DisabledRadioButtonIsNotSelected) {
  Load(R"(<input id=a type=radio name=g checked><input id=b type=radio name=g disabled>)");
  Click(ById("b"));
  // The first digit matters as much as the second: a refused click must not clear the rest of the
  // group either.
  EXPECT_EQ(States({"a", "b"}), "10");
}

TEST_F(TElInputTest, LabelClicksForwardToTheirControl) {
  struct TRow {
    std::string Markup;
    const char* Target;  // the label to click
    // A + or - follows for the box "in" and then for "in2", where the row has them. Thus 010+-
    // means cb off, r1 on, r2 off, in on, in2 off.
    std::string After;   // states of cb, r1, r2
    const char* Why;
  };
  // Each row starts from 010 for these controls. They stand outside the label, so a label reaches
  // them only through its for attribute.
  const std::string Controls = R"(<input id=cb type=checkbox><input id=r1 type=radio name=g checked>
                                  <input id=r2 type=radio name=g><input id=tf type=text>)";
  const TRow Rows[] = {
      {"<label id=l for=cb>x</label>", "l", "110", "for names a check box"},
      {"<label id=l for=r2>x</label>", "l", "001", "for names a radio button: it is selected"},
      {"<label id=l for=r1>x</label>", "l", "010", "a checked radio button stays checked"},
      {"<label id=l for=tf>x<input id=in type=checkbox></label>", "l", "010-",
       "for names a text field: nothing happens, the nested box is not used"},
      {"<label id=l for=missing>x<span><input id=in type=checkbox></span></label>", "l", "010+",
       "for names nothing: the first nested control is toggled"},
      {"<label id=l>x<input id=in type=checkbox><input id=in2 type=checkbox></label>", "l", "010+-",
       "only the first nested control"},
      {"<label id=l>x</label>", "l", "010", "no control at all"},
      {"<label id=l>x <input id=in type=checkbox></label>", "in", "010+",
       "a click on the nested box toggles it once; the label does not toggle it again"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    Load(Controls + Row.Markup);
    // Only the click made below may satisfy the check on the label at the end of the loop.
    Container.Clicked.clear();
    Click(ById(Row.Target));
    std::string S = States({"cb", "r1", "r2"});
    // Most rows lack one or both nested boxes, so their presence is tested first; IsChecked would
    // report a missing one as a failure.
    if (Doc->GetElementById("in")) S += IsChecked("in") ? "+" : "-";
    if (Doc->GetElementById("in2")) S += IsChecked("in2") ? "+" : "-";
    EXPECT_EQ(S, Row.After);
    // This holds for the last row too, where the box is clicked and the label is reached by
    // bubbling.
    EXPECT_FALSE(std::find(Container.Clicked.begin(), Container.Clicked.end(), ById("l")) == Container.Clicked.end())
        << "the label's ordinary click handling runs afterwards";
  }
}

TEST_F(TElInputTest, DisabledButtonSwallowsTheClick) {
  // Three ways of being disabled are covered: the attribute on a button, the attribute on an
  // input, and a disabled fieldset around the button.
  Load(R"(<button id=a>go</button><button id=b disabled>go</button><input id=c type=submit disabled>
          <fieldset disabled><button id=d>go</button></fieldset><input id=e type=reset>)");
  for (const char* Id : {"a", "b", "c", "d", "e"}) Click(ById(Id));
  // An enabled button's click bubbles on to the body; a disabled one's goes nowhere.
  const std::vector<TBriselElement*> Want = {ById("a"), ById("a")->Parent(), ById("e"), ById("e")->Parent()};
  // The whole list is compared, so order counts: the button comes first, then its parent. Disabled
  // buttons differ here from disabled check boxes, whose clicks still reach the container.
  EXPECT_EQ(Container.Clicked, Want);
  EXPECT_TRUE(Has(ById("b"), bsid_disabled));
  EXPECT_TRUE(Has(ById("c"), bsid_disabled));
  EXPECT_FALSE(Has(ById("a"), bsid_disabled));
}

// Without a native canvas a caption measures its length in bytes times the font's average
// character width; the height is the intrinsic line height.
TEST_F(TElInputTest, ButtonCaptionsAndContentSizes) {
  struct TRow {
    std::string Markup;
    std::string Text;     // GetText
    size_t MeasuredBytes;  // the caption the size is measured for
  };
  // GetText keeps the white space of the source, while the measured caption is trimmed: "  Go  "
  // counts 2 bytes and the Save button 8, for "Save all". A caption left empty is measured as
  // "Button", hence 6 for a lone space.
  const TRow Rows[] = {
      {"<input id=b type=submit>", "Submit", 6},
      {"<input id=b type=SUBMIT>", "Submit", 6},
      {"<input id=b type=reset>", "Reset", 5},
      {"<input id=b type=button>", "", 6},  // "Button"
      {"<input id=b type=button value=''>", "", 6},
      {"<input id=b type=reset value='  Go  '>", "  Go  ", 2},
      {"<button id=b>\n  Save <b>all</b>\t</button>", "\n  Save all\t", 8},
      {"<button id=b> </button>", " ", 6},
      {"<button id=b style='text-transform: uppercase'>ok</button>", "ok", 2},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Markup);
    Load(Row.Markup);
    TBriselElement* B = ById("b");
    std::string Text;
    B->GetText(Text);
    EXPECT_EQ(Text, Row.Text);
    const TBriselRenderItem* Item = B->GetRenderItem();
    ASSERT_TRUE(Item);
    const TBriselCssProperties& Css = B->Css();
    // The item's position holds the content size alone. Padding is kept apart, so the 14 on the
    // left is not part of the width compared here.
    EXPECT_NEAR(Item->Pos.Width, Row.MeasuredBytes * Css.FontMetrics.ChWidth, 0.01);
    EXPECT_NEAR(Item->Pos.Height, Css.IntrinsicLineHeight(), 0.01);
    EXPECT_NEAR(Item->Padding.Left, 14, 0.01);
    EXPECT_NEAR(Item->Padding.Top, 4, 0.01);
  }
  // Upper-casing "ok" leaves its length at 2 bytes, so the size check above cannot show whether
  // the transform was applied. The caption itself can.
  Load("<button id=b style='text-transform: uppercase'>ok</button>");
  EXPECT_EQ(static_cast<TBriselElButton*>(ById("b"))->Caption(true), "OK");
  Load("<input id=b type=button>");
  EXPECT_EQ(static_cast<TBriselElButton*>(ById("b"))->Caption(true), "Button");
  EXPECT_EQ(static_cast<TBriselElButton*>(ById("b"))->Caption(false), "");
}

TEST_F(TElInputTest, CheckBoxesAndRadioButtonsAreSixteenPixelsSquare) {
  // The third box shows that 16 is only a default, which a style's width and height replace.
  Load("<input id=a type=checkbox><input id=b type=radio><input id=c type=checkbox style='width:24px;height:30px'>");
  for (const char* Id : {"a", "b"}) {
    const TBriselRenderItem* Item = ById(Id)->GetRenderItem();
    ASSERT_TRUE(Item);
    EXPECT_EQ(Item->Pos.Width, 16);
    EXPECT_EQ(Item->Pos.Height, 16);
  }
  const TBriselRenderItem* Item = ById("c")->GetRenderItem();
  ASSERT_TRUE(Item);
  EXPECT_EQ(Item->Pos.Width, 24);
  EXPECT_EQ(Item->Pos.Height, 30);
  EXPECT_FALSE(ById("a")->IsFocusable()) << "check boxes do not take the focus";
  EXPECT_FALSE(ById("b")->IsFocusable());
}

TEST_F(TElInputTest, HiddenControlsTakeNoPlaceInAFlexRow) {
  // A hidden check box beside a styled label, as custom-drawn check boxes are made.
  Load("<div style='display:flex;gap:10px'><input id=a type=checkbox style='display:none'>"
       "<progress id=b style='display:none'></progress><input id=c style='display:none'>"
       "<span id=s>label</span></div>");
  for (const char* Id : {"a", "b", "c"}) EXPECT_EQ(ById(Id)->GetRenderItem(), nullptr) << Id;
  const TBriselRenderItem* Label = ById("s")->GetRenderItem();
  ASSERT_TRUE(Label);
  // With a gap of 10px, even one hidden control kept as an empty flex item would push the label to
  // 10, and three would push it to 30.
  EXPECT_EQ(Label->Pos.X, 0) << "no room or gap left for the hidden controls";
}

// Hover, press and focus changes restyle the elements, and a full rebuild cascades the whole
// tree again; neither resets a state the user changed.
TEST_F(TElInputTest, StateSurvivesRestyles) {
  // The attributes check a and r1, and the clicks below undo both. A rebuild that read the
  // attributes again would therefore bring back 110.
  Load(R"(<input id=a type=checkbox checked><input id=r1 type=radio name=g checked><input id=r2 type=radio name=g>
          <input id=rng type=range>)",
       "input:hover { outline: 1px solid red } input:checked { width: 20px }");
  Click(ById("a"));
  Click(ById("r2"));
  ASSERT_EQ(States({"a", "r1", "r2"}), "001");
  auto* Range = static_cast<TBriselElRange*>(ById("rng"));
  // The click focuses the slider so that the keys reach it, and may also move its value. Home then
  // sets 0 and Right adds one step, so the value is 1 wherever the click landed.
  Click(Range);
  ASSERT_EQ(Doc->FocusedElement(), Range);
  EXPECT_TRUE(Doc->DispatchKeyDown(36, {}));  // Home
  EXPECT_TRUE(Doc->DispatchKeyDown(39, {}));  // Right
  ASSERT_EQ(Range->Value(), 1);
  // The pointer passes over r1 and then a, so the :hover rule takes effect on one control and is
  // dropped from another while their states must hold.
  Over(BoxPoint(ById("r1"), 2));
  Over(BoxPoint(ById("a"), 2));
  EXPECT_TRUE(Has(ById("a"), bsid_hover));
  EXPECT_EQ(States({"a", "r1", "r2"}), "001");
  Doc->Rebuild();
  Doc->Render(800);
  EXPECT_EQ(States({"a", "r1", "r2"}), "001");
  EXPECT_EQ(Range->Value(), 1);
  // Widths show which state the cascade saw: r2 has no checked attribute but gets the 20px, while
  // a still carries the attribute and stays at 16.
  EXPECT_EQ(ById("r2")->GetRenderItem()->Pos.Width, 20) << "the :checked rule follows the state";
  EXPECT_EQ(ById("a")->GetRenderItem()->Pos.Width, 16);
}

}  // namespace
