// The HTML element: attributes with their class and id indexes, selector matching over a small
// page, the match flags, and the pseudo-class state the mouse handlers switch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/htmlview/Brisel.HtmlTag.h"
#include "tests/brisel/ElementFixtures.h"
#include "tests/brisel/RecordingContainer.h"

namespace {

TEST(BriselHtmlTag, Attributes) {
  TTestTree T;
  TBriselHtmlTag* E = T.Tag(nullptr, "DIV");
  // The tag name is stored in lower case, so "DIV" gives the same id as "div".
  EXPECT_EQ(E->GetTag(), bsid_div);
  EXPECT_EQ(E->GetTagName(), "div");
  EXPECT_EQ(E->DumpGetName(), "div [html_tag]");
  EXPECT_EQ(E->GetId(), -1);
  // Neither a document nor a tag name is needed to dump an element.
  EXPECT_EQ(TBriselHtmlTag(nullptr).DumpGetName(), "anon [html_tag]");

  E->SetAttr("class", "  b   a b ");
  EXPECT_EQ(E->ClassNames(), (std::vector<std::string>{"b", "a", "b"})) << "attribute order, duplicates kept";
  // ClassIds is sorted by number, unlike ClassNames, which keeps the order of the attribute. The
  // order of the ids need not follow the spelling, so the expected list is sorted as well.
  std::vector<int32_t> Ids = {BriselIdCS("a"), BriselIdCS("b"), BriselIdCS("b")};
  std::sort(Ids.begin(), Ids.end());
  EXPECT_EQ(E->ClassIds(), Ids);
  // The name is matched without regard to case for its effect on the classes, but the two
  // spellings remain separate attributes. The last one set decides the class list.
  E->SetAttr("CLASS", "\tone\ntwo\r\fthree");
  EXPECT_EQ(E->ClassNames(), (std::vector<std::string>{"one", "two", "three"})) << "replaced, any white space";
  EXPECT_EQ(E->GetAttr("class", "?"), "  b   a b ") << "stored under the name as given";
  EXPECT_EQ(E->GetAttr("CLASS", "?"), "\tone\ntwo\r\fthree");

  E->SetAttr("Id", "Main");
  EXPECT_EQ(E->GetId(), BriselIdCS("Main"));
  // The default is a character that no attribute here contains, so an absent attribute can be told
  // from an empty one.
  EXPECT_EQ(E->GetAttr("title", "\x01"), "\x01") << "absent";
  E->SetAttr("title", "");
  EXPECT_EQ(E->GetAttr("title", "\x01"), "") << "present and empty";
  EXPECT_TRUE(E->HasAttr("title"));

  TTestTree Quirks;
  // Must be set before the element is created, because the class and id are lowered while the
  // attributes are being set.
  Quirks.Doc.FMode = TBriselDocumentMode::dmQuirks;
  TBriselHtmlTag* Q = Quirks.Tag(nullptr, "p", {{"class", "Foo"}, {"id", "MAIN"}});
  EXPECT_EQ(Q->ClassNames(), std::vector<std::string>{"foo"});
  EXPECT_EQ(Q->GetId(), BriselIdCS("main"));
  EXPECT_EQ(Q->GetAttr("class", ""), "Foo") << "the attribute itself keeps its case";
  // Both sides are lowered in quirks mode, the selector when it is parsed and the class when it is
  // set, so .FOO meets "Foo". Without quirks the case has to agree.
  const auto InQuirks = ParseSelectors(".FOO", TBriselDocumentMode::dmQuirks);
  const auto NoQuirks = ParseSelectors(".foo");
  EXPECT_EQ(Q->SelectSel(*InQuirks[0], true), 1u);
  EXPECT_EQ(T.Tag(nullptr, "p", {{"class", "Foo"}})->SelectSel(*NoQuirks[0], true), 0u);
}

// A small page with a name for every element.
class TPage {
 public:
  TPage() {
    Html = Add(nullptr, "html", "html", {{"lang", "en-US"}});
    Body = Add(Html, "body", "body");
    Ul = Add(Body, "ul", "ul", {{"id", "list"}, {"lang", "en"}});
    // The inner call creates the li and the outer one puts a text into it, since the two-argument
    // overload returns its parent. The digits keep the items from being empty.
    Add(Add(Ul, "li", "li1", {{"class", "x"}}), "1");
    T.Text(Ul, " ");
    Add(Add(Ul, "li", "li2"), "2");
    Names[T.Generated(Ul, false)] = "gen-after";  // between the items: counts for nothing
    Add(Add(Ul, "li", "li3", {{"class", "x"}}), "3");
    Add(Add(Ul, "li", "li4", {{"class", "x"}}), "4");
    Add(Add(Ul, "li", "li5"), "5");
    P = Add(Body, "p", "p", {{"title", "a b c"}, {"lang", "en-US"}, {"data-x", "Hello"}});
    B = Add(P, "b", "b");
    T.Text(P, "text");
    Names[T.Generated(P, true)] = "gen-before";
    Div = Add(Body, "div", "div", {{"lang", "english"}});
    T.Comment(Div);
    // Of the three buttons in the disabled fieldset, b1 stays enabled because it is in the first
    // legend. b3 is in a second legend, which gives no such exception.
    TBriselHtmlTag* Fieldset = Add(Body, "fieldset", "fieldset", {{"disabled", "disabled"}});
    Add(Add(Fieldset, "legend", "legend1"), "button", "b1");
    Add(Fieldset, "button", "b2");
    Add(Add(Fieldset, "legend", "legend2"), "button", "b3");
    Add(Body, "input", "input1", {{"disabled", ""}});
    Add(Body, "input", "input2");
    T.Doc.FRoot = Html;
  }

  // Uses the first selector of the list and returns the names in document order, the root
  // included. "(invalid)" keeps a selector that failed to parse apart from one that matches
  // nothing, which gives an empty text.
  std::string Matches(std::string_view Selector) {
    const auto List = ParseSelectors(Selector);
    if (List.empty()) return "(invalid)";
    TBriselElementList Found;
    Html->SelectAll(*List[0], Found);
    std::string Result;
    for (TBriselElement* E : Found) Result += (Result.empty() ? "" : " ") + Names[E];
    return Result;
  }

  TTestTree T;
  std::map<const TBriselElement*, std::string> Names;
  TBriselHtmlTag *Html, *Body, *Ul, *P, *B, *Div;

 private:
  TBriselHtmlTag* Add(TBriselElement* Parent, const char* Tag, const char* Name,
                      std::vector<std::pair<std::string, std::string>> Attributes = {}) {
    TBriselHtmlTag* E = T.Tag(Parent, Tag, std::move(Attributes));
    Names[E] = Name;
    return E;
  }
  // Returns the parent, not the new text run, so that it can be wrapped round the call that
  // creates the element.
  TBriselHtmlTag* Add(TBriselHtmlTag* Parent, const char* Text) {
    T.Text(Parent, Text);
    return Parent;
  }
};

// In "2 of .x" the position is counted among the matching items li1, li3 and li4, which makes li3
// the second. The -of-type rows count within one parent, so all three buttons are first. An empty
// text in ^=, $= and *= matches nothing, and :root stays empty until the pseudo-class is set on
// the html element.
TEST(BriselHtmlTag, SelectorMatching) {
  TPage Page;
  struct TRow {
    const char* Selector;
    const char* Want;
  } Rows[] = {
      {"li", "li1 li2 li3 li4 li5"},
      {".x", "li1 li3 li4"},
      {"#list > .x", "li1 li3 li4"},
      {"body li", "li1 li2 li3 li4 li5"},
      {"p li", ""},
      {"li:nth-child(2n+1)", "li1 li3 li5"},
      {"li:nth-child(even)", "li2 li4"},
      {"li:nth-child(0n+0)", ""},
      {"li:nth-child(-n+2)", "li1 li2"},
      {"li:nth-last-child(1)", "li5"},
      {"li:nth-last-child(2n)", "li2 li4"},
      {"li:first-child", "li1"},
      {"li:last-child", "li5"},
      {"li:nth-child(2 of .x)", "li3"},
      {"li:nth-last-child(1 of .x)", "li4"},
      {"li:nth-of-type(3)", "li3"},
      {"li:nth-last-of-type(2)", "li4"},
      {"li.x + li", "li2 li4 li5"},  // the generated element before li3 is not skipped
      {"li.x ~ li", "li2 li3 li4 li5"},
      {"ul + p", "p"},
      {"ul ~ div", "div"},
      {"b:only-child", "b"},
      {"li:only-child", ""},
      {"p:only-of-type", "p"},
      {"button:first-of-type", "b1 b2 b3"},
      {"div:empty", "div"},
      {"p:empty", ""},
      {"[title~=b]", "p"},
      {"[title~=\"a b\"]", ""},
      {"[lang|=en]", "html ul p"},
      {"[data-x^=He]", "p"},
      {"[data-x^=\"\"]", ""},
      {"[data-x$=lo]", "p"},
      {"[data-x$=\"\"]", ""},
      {"[data-x*=ell]", "p"},
      {"[data-x*=\"\"]", ""},
      {"[data-x=hello i]", "p"},
      {"[data-x=hello]", ""},
      {"[data-x]", "p"},
      {"[DATA-X]", "p"},
      {"li:lang(en)", "li1 li2 li3 li4 li5"},
      {"li:lang(fr)", ""},
      {":disabled", "fieldset b2 b3 input1"},
      {":enabled", "b1 input2"},
      {"li:not(.x)", "li2 li5"},
      {"li:is(.x, :first-child)", "li1 li3 li4"},
      {"li:where(:last-child)", "li5"},
      {"p::before", "p"},
      {"::before", "gen-before"},
      {"*::after", "gen-after"},
      {"html > body > p > b", "b"},
      {"body > b", ""},
      {"li:hover", ""},
      {":root", ""},
  };
  for (const TRow& Row : Rows) EXPECT_EQ(Page.Matches(Row.Selector), Row.Want) << Row.Selector;
}

TEST(BriselHtmlTag, MatchFlags) {
  TPage Page;
  const auto Element = [&](const std::string& Name) {
    // The map goes from element to name, so this direction needs a search. The names are unique,
    // and each row below must use one that exists, since the result is dereferenced unchecked.
    for (const auto& [E, N] : Page.Names)
      if (N == Name) return const_cast<TBriselElement*>(E);
    return static_cast<TBriselElement*>(nullptr);
  };
  struct TRow {
    const char* Selector;
    const char* Element;
    // With false the state of a pseudo-class is not tested; the match succeeds and its result says
    // that a pseudo-class was involved. That is how a rule gets recorded before it applies.
    bool ApplyPseudo;
    // Zero is no match and 1 a plain one. The rows give 3 where a pseudo-class was left untested,
    // even on an ancestor or sibling, 17 for ::before and 33 for ::after.
    uint32_t Want;
  } Rows[] = {
      {"p::before", "p", true, 17},
      {"p::after", "p", true, 33},
      {"p::before", "gen-before", true, 0},
      {"::before", "p", true, 0},
      {"::before", "gen-before", true, 17},
      {"li:hover", "li1", false, 3},
      {"li:hover", "li1", true, 0},
      {"li:first-child", "li1", false, 3},
      {"ul:hover li", "li2", false, 3},
      {"ul:hover > li", "li2", false, 3},
      {"li:hover + li", "li2", false, 3},
      {"li:focus ~ li", "li2", false, 3},
      {"ul li", "li2", false, 1},
      {"ul:hover li", "li2", true, 0},
  };
  for (const TRow& Row : Rows) {
    const auto List = ParseSelectors(Row.Selector);
    ASSERT_EQ(List.size(), 1u) << Row.Selector;
    EXPECT_EQ(Element(Row.Element)->SelectSel(*List[0], Row.ApplyPseudo), Row.Want)
        << Row.Selector << " on " << Row.Element;
  }
  // Select takes the first selector of a list that matches.
  const auto List = ParseSelectors("li:hover, p::after, p");
  // The p is not an li, so the first selector fails. The second gives 33, and the plain p after it
  // is not reached.
  EXPECT_EQ(Page.P->Select(List, true), 33u);
  EXPECT_EQ(Page.Div->Select(List, true), 0u);
}

// An element that counts the selector matches it is asked for.
class TCountingTag : public TBriselHtmlTag {
 public:
  using TBriselHtmlTag::TBriselHtmlTag;
  // Shared by all elements of the class, so it adds up over a whole chain and must be set to zero
  // before each measured match.
  static inline uint64_t Calls = 0;
  // Being virtual, this also counts the matches that the base class asks of ancestors and siblings
  // on the way.
  uint32_t SelectSel(const TBriselCssSelector& Selector, bool ApplyPseudo) override {
    ++Calls;
    return TBriselHtmlTag::SelectSel(Selector, ApplyPseudo);
  }
};

// A selector of many descendant (or sibling) steps over a deep chain of elements that almost
// match: the fault tried every way of placing the steps on the chain, a power of the depth.
// Each element's answer for each step is decided once per match, so the matches asked for grow
// with the square of the size, and the answers stay right.
TEST(BriselHtmlTag, LongSelectorChainsMatchInBoundedWork) {
  enum TShape { tsNested, tsSiblings };
  struct TCase {
    const char* Why;
    TShape Shape;
    std::string First;   // the leftmost step, combinator included
    std::string Step;    // every further step but the last, combinator included
    // First, the repeated steps and the final div make N + ExtraSteps pieces. With 8 elements and
    // 2 extra steps the selector needs 10 divs and must fail; with 0 it fits exactly. The -2 keeps
    // the span case short enough to fit, so that it fails because of the span alone.
    int32_t ExtraSteps;  // the selector has this many steps more than the chain has elements
    bool Matches;
  };
  const TCase Cases[] = {
      {"more descendant steps than ancestors", tsNested, "div ", "div ", 2, false},
      {"as many descendant steps as elements", tsNested, "div ", "div ", 0, true},
      {"a child step on the left that no element meets", tsNested, "span > div ", "div ", -2, false},
      {"descendant and child steps in turn", tsNested, "div ", "div > div ", 1, false},
      {"more sibling steps than siblings", tsSiblings, "div ~ ", "div ~ ", 2, false},
      {"as many sibling steps as siblings", tsSiblings, "div ~ ", "div ~ ", 0, true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    uint64_t Previous = 0;
    for (const int32_t N : {8, 16, 32, 64}) {
      TTestTree T;
      TBriselHtmlTag* Root = T.Tag(nullptr, "html");
      TBriselElement* Parent = Root;
      TBriselElement* Last = nullptr;
      for (int32_t I = 0; I < N; ++I) {
        auto* E = static_cast<TCountingTag*>(T.Doc.RegisterElement(std::make_unique<TCountingTag>(&T.Doc)));
        E->SetTagName("div");
        Parent->AppendChild(E);
        // For the nested shape each element becomes the parent of the next. Otherwise all of them
        // stay children of the root.
        if (C.Shape == tsNested) Parent = E;
        Last = E;
      }
      std::string Text = C.First;
      // Starts at 2 because the leftmost and the last step are added outside the loop.
      for (int32_t I = 2; I < N + C.ExtraSteps; ++I) Text += C.Step;
      Text += "div";
      const auto List = ParseSelectors(Text);
      ASSERT_EQ(List.size(), 1u);
      TCountingTag::Calls = 0;
      EXPECT_EQ(Last->SelectSel(*List[0], true) != 0, C.Matches) << N << " elements";
      const uint64_t Calls = TCountingTag::Calls;
      std::printf("%s: %d elements, %llu matches asked for\n", C.Why, N, static_cast<unsigned long long>(Calls));
      // Twice the size: at most four times the work (with a little room for the edges).
      if (Previous > 0) {
        // Quadratic growth gives a factor of about 4 for each doubling, so 5 leaves some room,
        // while cubic growth would give about 8 and fail.
        ASSERT_LE(Calls, 5 * Previous) << N << " elements";
      }
      Previous = std::max<uint64_t>(Calls, 1);
    }
  }
}

// The lookups run forward, repeat, jump back and miss, because the index of the last child found
// is remembered. The remembered value has to be checked against the child list before it is used.
TEST(BriselHtmlTag, ChildIndex) {
  TTestTree T;
  TBriselHtmlTag* Ul = T.Tag(nullptr, "ul");
  std::vector<TBriselHtmlTag*> Items;
  for (int I = 0; I < 5; ++I) Items.push_back(T.Tag(Ul, "li"));
  for (int I = 0; I < 5; ++I) EXPECT_EQ(Ul->ChildIndex(Items[I]), I) << "walking forward";
  EXPECT_EQ(Ul->ChildIndex(Items[4]), 4) << "the same child again";
  EXPECT_EQ(Ul->ChildIndex(Items[1]), 1) << "jumping back";
  EXPECT_EQ(Ul->ChildIndex(Ul), -1);
  EXPECT_EQ(Ul->ChildIndex(nullptr), -1);
  Ul->RemoveChild(Items[4]);
  EXPECT_EQ(Ul->ChildIndex(Items[4]), -1) << "a stale cache does not find a removed child";
  EXPECT_EQ(Ul->ChildIndex(Items[3]), 3);
}

TEST(BriselHtmlTag, EmptyForSelector) {
  TTestTree T;
  TBriselHtmlTag* E = T.Tag(nullptr, "div");
  EXPECT_TRUE(E->IsEmptyForSelector());
  T.Comment(E);
  T.Generated(E, true);
  EXPECT_TRUE(E->IsEmptyForSelector()) << "comments and generated elements do not count";
  TTestTextRun* Run = T.Text(E, "");
  EXPECT_TRUE(E->IsEmptyForSelector()) << "a text run without text";
  // The text is changed after the run was added, so the answer must be worked out from the
  // children at each call.
  Run->Text = "x";
  EXPECT_FALSE(E->IsEmptyForSelector());
  TBriselHtmlTag* F = T.Tag(nullptr, "div");
  T.Tag(F, "span");
  // An element child counts even when it is empty itself.
  EXPECT_FALSE(F->IsEmptyForSelector());
}

TEST(BriselHtmlTag, PseudoClassState) {
  TPage Page;
  const auto Has = [](TBriselHtmlTag* E, int32_t Id) { return E->HasPseudoClass(Id); };
  // The state is set on the element and all its ancestors up to the html element, and the result
  // tells whether anything changed. Siblings of that path, such as the ul, are left alone.
  EXPECT_TRUE(Page.B->OnMouseOver());
  for (TBriselHtmlTag* E : {Page.B, Page.P, Page.Body, Page.Html}) EXPECT_TRUE(Has(E, bsid_hover));
  EXPECT_FALSE(Has(Page.Ul, bsid_hover));
  EXPECT_FALSE(Page.B->OnMouseOver()) << "nothing changed";
  EXPECT_EQ(Page.Matches("p:hover > b:hover"), "b");

  EXPECT_TRUE(Page.B->OnLButtonDown());
  EXPECT_TRUE(Has(Page.Html, bsid_active));
  // Leaving clears active together with hover, although the button was never released.
  EXPECT_TRUE(Page.B->OnMouseLeave());
  for (TBriselHtmlTag* E : {Page.B, Page.P, Page.Body, Page.Html}) {
    EXPECT_FALSE(Has(E, bsid_hover));
    EXPECT_FALSE(Has(E, bsid_active));
  }
  EXPECT_FALSE(Page.B->OnMouseLeave());
  EXPECT_TRUE(Page.B->OnLButtonDown());
  EXPECT_TRUE(Page.B->OnLButtonUp(false));
  EXPECT_FALSE(Has(Page.P, bsid_active));
  EXPECT_FALSE(Page.B->OnLButtonUp(false));

  EXPECT_TRUE(Page.B->SetPseudoClass(bsid_focus, true));
  EXPECT_FALSE(Page.B->SetPseudoClass(bsid_focus, true));
  // Focus also sets focus-within on the element itself. The ancestors get focus-within alone, and
  // clearing the focus removes both along the same path.
  EXPECT_EQ(Page.B->PseudoClasses(), (std::vector<int32_t>{bsid_focus, bsid_focus_within}));
  EXPECT_TRUE(Has(Page.Html, bsid_focus_within));
  EXPECT_FALSE(Has(Page.Html, bsid_focus));
  EXPECT_TRUE(Page.B->SetPseudoClass(bsid_focus, false));
  EXPECT_FALSE(Has(Page.Body, bsid_focus_within));
  EXPECT_TRUE(Page.B->PseudoClasses().empty());

  // Matching :root relies on this state and not on the element's position, so it has to be set by
  // hand here.
  Page.Html->SetPseudoClass(bsid_root, true);
  EXPECT_EQ(Page.Matches(":root"), "html");
}

TEST(BriselHtmlTag, ClicksBubbleToTheRoot) {
  TRecordingContainer Container;
  TTestTree T(&Container);
  TBriselHtmlTag* Html = T.Tag(nullptr, "html");
  TBriselHtmlTag* Body = T.Tag(Html, "body");
  TBriselHtmlTag* A = T.Tag(Body, "a");
  TBriselHtmlTag* Span = T.Tag(A, "span");

  // The argument asks for a click as well. The button was never pressed, so there is no active
  // state to clear and the result is false, yet the click is still sent.
  EXPECT_FALSE(Span->OnLButtonUp(true)) << "no pseudo-class changed";
  EXPECT_EQ(Container.Clicked, (std::vector<TBriselElement*>{Span, A, Body})) << "up to, not into, the root";

  Container.Clicked.clear();
  // The container reports the click on the link as handled, which ends the bubbling before the
  // body is asked.
  Container.ConsumeClicksOf = {A};
  Span->OnClick();
  EXPECT_EQ(Container.Clicked, (std::vector<TBriselElement*>{Span, A})) << "consumed on the link";

  Container.Clicked.clear();
  // Bubbling stops before an element without a parent, so a click on the root itself asks nobody.
  Html->OnClick();
  EXPECT_TRUE(Container.Clicked.empty());

  TTestTree NoContainer;
  TBriselHtmlTag* Root = NoContainer.Tag(nullptr, "html");
  // Without a container the click must climb to the root and end there without a call through the
  // null pointer.
  NoContainer.Tag(Root, "p")->OnClick();  // bubbles without anyone to ask
  EXPECT_EQ(Root->GetDocContainer(), nullptr);
  EXPECT_EQ(Html->GetDocContainer(), &Container);
}

}  // namespace
