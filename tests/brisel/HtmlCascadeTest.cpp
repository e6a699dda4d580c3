// The element side of the cascade: which rules reach an element and in what order, generated
// ::before / ::after elements, the style attribute and var(), restyles after a pseudo-class
// change, CSS counters, presentational-hint helpers and the property getters. Everything is
// checked on the declared values the cascade leaves (the compute pass is tested on its own).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "brisel/ElementFixtures.h"
#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/common/Brisel.Utils.h"
#include "brisel/source/htmlview/Brisel.Stylesheet.h"

namespace {

// An element class with one-time state and presentational hints, as the form controls and the
// table cells have: value is taken once, width and align become hints.
class THintedTag : public TBriselHtmlTag {
 public:
  using TBriselHtmlTag::TBriselHtmlTag;
  // Counts its calls, so a test can prove that restyles and repeated cascades do not run it again.
  // Value is copied from the attribute here and nowhere else, so a second call would overwrite
  // text the user has typed since.
  void TakeAttributes() override {
    ++TakeCount;
    Value = GetAttr("value", "");
  }
  // Unlike TakeAttributes this runs again for every cascade and restyle, because the reset of the
  // declared style drops the hints along with everything else. HasAttr keeps an absent attribute
  // from being mapped as an empty text.
  void AddPresentationalHints() override {
    ++HintCount;
    if (HasAttr("width")) MapToDimensionProperty(bsid_width, GetAttr("width", ""));
    if (HasAttr("align")) MapAlignToTextAlign(GetAttr("align", ""));
  }
  int TakeCount = 0;
  int HintCount = 0;
  std::string Value;
};

// Builds the element by hand because it has to be a THintedTag. RegisterElement takes over the
// unique_ptr and hands back a base pointer, so the cast is valid and the caller must not delete
// the result. A null Parent leaves the element without one.
THintedTag* Hinted(TTestTree& T, TBriselElement* Parent, std::string_view Name,
                   std::vector<std::pair<std::string, std::string>> Attributes = {}) {
  auto* E = static_cast<THintedTag*>(T.Doc.RegisterElement(std::make_unique<THintedTag>(&T.Doc)));
  E->SetTagName(Name);
  for (const auto& [Key, Value] : Attributes) E->SetAttr(Key, Value);
  if (Parent) Parent->AppendChild(E);
  return E;
}

// A sheet in cascade order with its index, or (Indexed false) in source order without one.
std::unique_ptr<TBriselStylesheet> Sheet(const std::string& Css, bool Indexed = true) {
  // The media features are applied last, since the rules and their media conditions must have been
  // parsed by then. A caller that compares selector orders relies on the numbers following the
  // source text, whether or not the sheet is sorted.
  auto S = std::make_unique<TBriselStylesheet>();
  S->ParseCssStylesheet(Css, "", TBriselDocumentMode::dmNoQuirks, nullptr, true);
  if (Indexed) S->SortSelectors();
  TBriselMediaFeatures Screen;
  Screen.MediaType = 3;
  // 500 wide is below the 600px of the min-width rule in the used-selector test, so that rule is
  // recorded there but not applied.
  Screen.Width = 500;
  Screen.Height = 500;
  S->ApplyMediaFeatures(Screen);
  return S;
}

// The full cascade as the document runs it: user-agent sheet, hints, author sheet, user sheet,
// then the style attribute, var() and the compute pass.
void Cascade(TTestTree& T, TBriselElement* Root, const TBriselStylesheet& UserAgent,
             const TBriselStylesheet& Author, const TBriselStylesheet& User) {
  // Runs over all elements of the document, not just those below Root, and drops the results of an
  // earlier cascade. Without it a second run on the same tree would merge new declarations over
  // old ones and count the increments twice.
  for (const auto& E : T.Doc.Elements()) {
    E->ClearUsedStyles();
    E->ResetStyle();
    E->ClearCounterValues();
  }
  Root->ApplyStylesheet(UserAgent);
  // The place of this call decides the rank of the hints: after the user-agent sheet, so a width
  // attribute of 5 beats its normal rules, and before the author sheet, so an author rule still
  // wins.
  Root->ParseAttributes();
  Root->ApplyStylesheet(Author);
  Root->ApplyStylesheet(User);
  Root->ComputeStyles(true);
}

// The sheets must outlive the elements' used selectors, which point into them.
using TSheets = std::vector<std::unique_ptr<TBriselStylesheet>>;

// Parses the three texts and runs the cascade above on them. The caller has to keep the returned
// vector for as long as it reads used selectors. Moving the vector out does not move the sheets
// themselves, as it holds them by pointer.
[[nodiscard]] TSheets Cascade(TTestTree& T, TBriselElement* Root, const std::string& UserAgent,
                              const std::string& Author, const std::string& User = "", bool Indexed = true) {
  TSheets Sheets;
  Sheets.push_back(Sheet(UserAgent, Indexed));
  Sheets.push_back(Sheet(Author, Indexed));
  Sheets.push_back(Sheet(User, Indexed));
  Cascade(T, Root, *Sheets[0], *Sheets[1], *Sheets[2]);
  return Sheets;
}

// The declared length of a property as "<value><unit>", "unset" when none is declared.
std::string Declared(const TBriselHtmlTag* E, int32_t PropId) {
  const TBriselPropertyValue& V = E->DeclaredStyle().GetProperty(PropId);
  // An undeclared property has the kind pvkInvalid. "other" marks a declared value that is not a
  // length, so that a keyword cannot pass for a missing declaration.
  if (V.Kind != TBriselPropertyValueKind::pvkLength) return V.Kind == TBriselPropertyValueKind::pvkInvalid ? "unset" : "other";
  const char* Unit = V.LengthValue.Units() == TBriselCssUnits::cssUnitsPx           ? "px"
                     : V.LengthValue.Units() == TBriselCssUnits::cssUnitsPercentage ? "%"
                                                                                    : "?";
  // std::to_string writes six decimals: 2.5 becomes "2.500000" and is cut to "2.5", while 50
  // becomes "50.000000", then "50.", and loses the dot in the last step. A zero ends as "0",
  // because the search for the last other character stops at the dot.
  std::string Number = std::to_string(V.LengthValue.Val());
  Number.erase(Number.find_last_not_of('0') + 1);
  if (Number.back() == '.') Number.pop_back();
  return Number + Unit;
}

std::string Width(const TBriselHtmlTag* E) { return Declared(E, bsid_width); }

// Reads the element's own map without looking at its ancestors. -999 stands for both "no map" and
// "no such counter"; no counter in these tests gets near that value.
int32_t CounterOf(const TBriselElement* E, std::string_view Name) {
  const TBriselCounterMap* Map = E->CounterValues();
  if (!Map) return -999;
  const auto It = Map->find(BriselId(Name));
  return It == Map->end() ? -999 : It->second;
}

// Specificity is compared within one sheet, while the order of the steps decides between sheets.
// So "#i.x" in the user-agent sheet still loses to a hint of 5, and "p" in the user sheet beats
// "#i.x" in the author sheet. Importance overrides both, until a later important declaration
// replaces it.
TEST(BriselHtmlCascade, OrderAcrossOriginsSpecificityAndImportance) {
  struct TRow {
    const char* UserAgent;
    const char* HintWidth;  // nullptr: no width attribute
    const char* Author;
    const char* User;
    const char* Inline;
    const char* Expected;
    const char* Why;
  } Rows[] = {
      {"", nullptr, "p { width: 1px } .x { width: 2px }", "", "", "2px", "a class beats a type in one sheet"},
      {"", nullptr, ".x { width: 2px } p { width: 1px }", "", "", "2px", "specificity, not source order"},
      {"", nullptr, "p { width: 1px } p { width: 3px }", "", "", "3px", "equal specificity: the later rule"},
      {"", nullptr, "p { width: 1px !important } #i { width: 2px }", "", "", "1px", "important beats specificity"},
      {".x { width: 2px }", nullptr, "p { width: 1px }", "", "", "1px", "a later sheet beats a more specific rule"},
      {"p { width: 1px }", "5", "", "", "", "5px", "hints beat user-agent rules"},
      {"#i.x { width: 1px }", "5", "", "", "", "5px", "hints beat user-agent rules of any specificity"},
      {"p { width: 1px !important }", "5", "", "", "", "1px", "important user-agent rules beat hints"},
      {"", "5", "p { width: 1px }", "", "", "1px", "author rules beat hints"},
      {"", nullptr, "#i { width: 1px }", "p { width: 4px }", "", "4px", "user rules come after author rules"},
      {"", nullptr, "#i.x { width: 1px }", "p { width: 4px }", "width: 6px", "6px", "the style attribute is last"},
      {"", nullptr, "p { width: 1px !important }", "", "width: 6px", "1px", "important rules beat the attribute"},
      {"", nullptr, "p { width: 1px !important }", "", "width: 6px !important", "6px", "important attribute"},
      {"", "50%", "", "", "", "50%", "a percentage hint"},
      {"", nullptr, "p.y { width: 1px } q { width: 2px }", "", "", "unset", "rules that do not match"},
  };
  // Every row gets a new tree, so no declaration can leak from one row into the next. The p
  // matches by type, by class x and by id i.
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    TTestTree T;
    TBriselHtmlTag* Root = T.Tag(nullptr, "div");
    std::vector<std::pair<std::string, std::string>> Attributes = {{"class", "x"}, {"id", "i"}};
    if (Row.HintWidth) Attributes.emplace_back("width", Row.HintWidth);
    // An empty text means no style attribute at all, rather than an empty one.
    if (*Row.Inline) Attributes.emplace_back("style", Row.Inline);
    THintedTag* P = Hinted(T, Root, "p", Attributes);
    const TSheets Sheets = Cascade(T, Root, Row.UserAgent, Row.Author, Row.User);
    EXPECT_EQ(Width(P), Row.Expected);
  }
}

// Rules that match except for a pseudo-class state or a media condition are recorded too, with
// Applied false. This record is what later lets an element notice that a hover changes its style,
// without matching the whole sheet again.
TEST(BriselHtmlCascade, UsedSelectorsRecordEveryMatchWithOrWithoutIndex) {
  const std::string Css =
      "p.x { width: 2px } p { width: 1px } .y { width: 3px } p:hover { height: 7px }"
      "@media (min-width: 600px) { p { width: 9px } } p.x.x { height: 4px }";
  // The same rules must give the same set of records in both modes; the order differs, and with it
  // the winner of the merge.
  for (const bool Indexed : {true, false}) {
    SCOPED_TRACE(Indexed ? "indexed" : "in source order");
    TTestTree T;
    TBriselHtmlTag* Root = T.Tag(nullptr, "div");
    // A class written twice is one class: its rules are applied and recorded once.
    TBriselHtmlTag* P = T.Tag(Root, "p", {{"class", "x x"}});
    const TSheets Sheets = Cascade(T, Root, "", Css, "", Indexed);
    ASSERT_NE(P->UsedStyles(), nullptr);
    std::vector<std::pair<int32_t, bool>> Used;  // selector order, applied
    // With the index the order is by specificity, then source: the two p rules (1, 4), then p.x
    // and p:hover (0, 3), then p.x.x (5). Rule 2 is missing because the element has no class y.
    // Rule 3 waits for a hover, and rule 4 for a wider screen.
    for (const TBriselUsedSelector& U : *P->UsedStyles()) Used.emplace_back(U.Selector->Order, U.Applied);
    // Source order numbers: p.x 0, p 1, .y 2, p:hover 3, @media p 4, p.x.x 5.
    const std::vector<std::pair<int32_t, bool>> Expected =
        Indexed ? std::vector<std::pair<int32_t, bool>>{{1, true}, {4, false}, {0, true}, {3, false}, {5, true}}
                : std::vector<std::pair<int32_t, bool>>{{0, true}, {1, true}, {3, false}, {4, false}, {5, true}};
    EXPECT_EQ(Used, Expected);
    // Without the index the rules are merged in source order, so the later type rule wins.
    EXPECT_EQ(Width(P), Indexed ? "2px" : "1px");
    // p.x.x gives the height in both modes: it is the last rule in either order, and the recorded
    // hover rule with 7px has not been applied.
    EXPECT_EQ(Declared(P, bsid_height), "4px");
    EXPECT_FALSE(Root->RequiresStylesUpdate());
    // The hover state makes p:hover match now while its record still says not applied. That
    // difference is what RequiresStylesUpdate reports; nothing has been restyled yet.
    P->OnMouseOver();
    EXPECT_TRUE(P->RequiresStylesUpdate()) << "the recorded hover rule now applies";
  }
}

// A rule with a type, class or universal part before the pseudo-element can create the generated
// element through its content. A bare ::before has no such part and matches just an element that
// is there already.
TEST(BriselHtmlCascade, GeneratedElementsAreCreatedStyledAndRemoved) {
  // Stays in scope for the whole test, because the cascade of each row may have to create
  // generated elements.
  TFactoryGuard Factory(&MakeGenerated);
  struct TRow {
    const char* Css;
    bool HadBefore;  // the p starts with a ::before element
    bool Before;     // the p has a ::before element afterwards
    bool After;
    // Compared only if the p ends up with a ::before, so the rows without one leave it empty.
    const char* BeforeWidth;
    const char* Why;
  } Rows[] = {
      {"p::before { content: 'x'; width: 3px }", false, true, false, "3px", "a string content creates one"},
      {"p::after { content: 'x'; width: 3px }", false, false, true, "", "::after goes last"},
      {"p::before { content: none }", true, false, false, "", "content none removes it"},
      {"p::before { content: none }", false, false, false, "", "content none creates none"},
      {"::before { content: 'x'; width: 2px }", false, false, false, "", "a bare ::before creates none"},
      {"::before { width: 2px }", true, true, false, "2px", "a bare ::before styles an existing one"},
      {"p::before { content: 'a'; width: 1px } p.c::before { width: 5px }", false, true, false, "5px",
       "rules for one ::before merge by specificity"},
      {"*:not(.z)::before { content: 'x'; width: 4px }", false, true, false, "4px",
       "a generated element never gets one of its own"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    TTestTree T;
    TBriselHtmlTag* Root = T.Tag(nullptr, "div");
    TBriselHtmlTag* P = T.Tag(Root, "p", {{"class", "c"}});
    // An ordinary child, so that the count at the end has something to tell the generated children
    // from. The universal rule reaches it as well.
    T.Tag(P, "b");
    if (Row.HadBefore) T.Generated(P, true);
    const TSheets Sheets = Cascade(T, Root, "", Row.Css);
    // Passing false asks for the element without creating it; the rows that expect none depend on
    // a null here.
    auto* Before = static_cast<TBriselHtmlTag*>(P->GetElementBefore(false));
    EXPECT_EQ(Before != nullptr, Row.Before);
    EXPECT_EQ(P->GetElementAfter(false) != nullptr, Row.After);
    EXPECT_EQ(Root->GetElementBefore(false) != nullptr, std::string(Row.Css).starts_with("*"))
        << "the root gets one only from the universal rule";
    if (Before) {
      EXPECT_EQ(Width(Before), Row.BeforeWidth);
      // The universal rule matches the generated element by its selector too. Had it been given a
      // ::before of its own, that would show up as a child here.
      EXPECT_TRUE(Before->Children().empty());
    }
    // Counting the children finds a duplicate, which the two getters cannot show since each
    // returns one element. A row with a ::before and no ::after must give exactly 1.
    size_t Generated = 0;
    for (const TBriselElement* Child : P->Children()) Generated += Child->IsGeneratedElement() ? 1 : 0;
    EXPECT_EQ(Generated, (Row.Before ? 1u : 0u) + (Row.After ? 1u : 0u));
  }
}

// The two custom properties come from different places: --pad from the root's style attribute, --w
// from a rule that matches the root alone. The lookup therefore has to climb from the p past the
// section to the div.
TEST(BriselHtmlCascade, StyleAttributeAndVarFromAncestors) {
  TTestTree T;
  TBriselHtmlTag* Root = T.Tag(nullptr, "div", {{"style", "--pad: 7px"}});
  TBriselHtmlTag* Middle = T.Tag(Root, "section");
  TBriselHtmlTag* Leaf = T.Tag(Middle, "p");
  TBriselHtmlTag* Own = T.Tag(Middle, "p", {{"style", "--w: 9px"}});
  const TSheets Sheets = Cascade(T, Root, "", "div { --w: 8px } p { width: var(--w); padding-left: var(--pad) }");
  EXPECT_EQ(Width(Leaf), "8px") << "from the root, through an element that declares nothing";
  EXPECT_EQ(Declared(Leaf, bsid_padding_left), "7px") << "a custom property from the root's style attribute";
  EXPECT_EQ(Width(Own), "9px") << "the element's own style attribute is merged before substitution";
  // Receives a pointer to the stored token list instead of a copy. The ASSERT below stops the test
  // before a null pointer could be dereferenced.
  const TBriselCssTokenList* Tokens = nullptr;
  ASSERT_TRUE(Leaf->GetCustomProperty(BriselId("--w"), Tokens));
  EXPECT_EQ(BriselCssGetRepr(*Tokens, 0, -1, false), "8px");
  EXPECT_FALSE(Leaf->GetCustomProperty(BriselId("--none"), Tokens));
}

// A page whose p and span carry hints and one-time state, with rules of both sheets around them.
struct TRestylePage {
  // The tree must stay the first member. Members are initialised in the order of their
  // declaration, and Root, P and Span are created in T and then inside one another.
  TTestTree T;
  TBriselHtmlTag* Root = T.Tag(nullptr, "div");
  THintedTag* P = Hinted(T, Root, "p", {{"width", "5"}, {"value", "typed"}, {"align", "center"}});
  THintedTag* Span = Hinted(T, P, "span", {{"width", "6"}});
  // Sets both properties that the p's hints also set, so a restyle that merged in the wrong order
  // would show as 1px or as left alignment.
  std::unique_ptr<TBriselStylesheet> UserAgent = Sheet("p, span { width: 1px; text-align: left }");
  std::unique_ptr<TBriselStylesheet> Author = Sheet("span { width: 2px } p:hover { height: 3px }");
  std::unique_ptr<TBriselStylesheet> User = Sheet("");

  // Everything but the p's height must be the same after each cascade and restyle, so the height
  // is the one parameter. TakeCount stays at 1 however often the styles are rebuilt.
  void Expect(const char* PHeight) {
    EXPECT_EQ(Width(P), "5px") << "the p's hint beats the user-agent rule";
    // Keywords are stored as their position in the property's list of valid values, so the
    // expected number is looked up instead of written down.
    EXPECT_EQ(P->DeclaredStyle().GetProperty(bsid_text_align).IntValue,
              BriselValueIndex("-webkit-center", BriselGetValidValues(bsid_text_align), -1));
    EXPECT_EQ(Width(Span), "2px") << "the author rule beats the span's hint";
    EXPECT_EQ(Declared(P, bsid_height), PHeight);
    EXPECT_EQ(P->TakeCount, 1);
    EXPECT_EQ(Span->TakeCount, 1);
  }
};

// A restyle has to rebuild the same order as the full cascade: user-agent rules, hints, author
// rules. If the hints came last, the span would change from 2px to 6px as soon as the p is
// hovered.
TEST(BriselHtmlCascade, RestyleKeepsCascadeOrderAndTakesAttributesOnce) {
  TRestylePage Page;
  Cascade(Page.T, Page.Root, *Page.UserAgent, *Page.Author, *Page.User);
  Page.Expect("unset");

  std::vector<TBriselPosition> Positions;
  EXPECT_EQ(Page.P->Value, "typed");
  Page.P->Value = "edited";  // what the user typed since must survive every restyle
  // True means that a pseudo-class changed. Without that change the next step would find nothing
  // to restyle and the checks after it would prove little.
  ASSERT_TRUE(Page.P->OnMouseOver());
  // Starts at the root, finds that p:hover now applies and restyles the p. The span inside is
  // restyled with it, although none of its own rules changed.
  EXPECT_TRUE(Page.Root->FindStylesChanges(Positions));
  Page.Expect("3px");
  EXPECT_EQ(Page.Span->HintCount, 2) << "the span's hints once for the cascade, once for its own restyle";

  ASSERT_TRUE(Page.P->OnMouseLeave());
  EXPECT_TRUE(Page.Root->FindStylesChanges(Positions));
  Page.Expect("unset");

  // A second full cascade (a media change) adds the hints again but takes no attributes.
  Cascade(Page.T, Page.Root, *Page.UserAgent, *Page.Author, *Page.User);
  Page.Expect("unset");
  // ParseAttributes has run twice by now, once for each full cascade, yet the typed text was not
  // replaced by the attribute's "typed".
  EXPECT_EQ(Page.P->Value, "edited");
}

// Counter rules add up where other properties replace each other: every matching increment counts.
// A restyle must therefore take back what the element added before it adds again, or each hover
// would raise the total.
TEST(BriselHtmlCascade, CountersFollowRulesAndRestyles) {
  const std::string Css =
      "div { counter-reset: item 5 } p { counter-increment: item } .x { counter-increment: item }"
      "p:hover { counter-increment: item 10 } div:hover { counter-reset: item 3 }"
      "b { counter-increment: other junk 2 }";
  TTestTree T;
  TBriselHtmlTag* Root = T.Tag(nullptr, "div");
  // Matches both the p rule and the .x rule. The 100 in the style attribute is there to be
  // ignored; were it counted, the total would be far above 7.
  TBriselHtmlTag* P = T.Tag(Root, "p", {{"class", "x"}, {"style", "counter-increment: item 100"}});
  TBriselHtmlTag* B = T.Tag(Root, "b");
  const TSheets Sheets = Cascade(T, Root, "", Css);
  EXPECT_EQ(CounterOf(Root, "item"), 7) << "reset to 5, then 1 from each of two rules; the attribute adds nothing";
  ASSERT_NE(P->CounterIncrements(), nullptr);
  // The element keeps the sum of its own increments, 1 + 1 = 2, which is the amount a restyle has
  // to take back from the counter.
  EXPECT_EQ(P->CounterIncrements()->at(BriselId("item")), 2);
  // A name without a number counts by 1, and "junk" is a name too.
  EXPECT_EQ(CounterOf(Root, "other"), 1);
  // No rule resets these two names, yet the b's increments are not lost: they are found on the
  // div, starting from nothing.
  EXPECT_EQ(CounterOf(Root, "junk"), 2);
  ASSERT_NE(B->CounterIncrements(), nullptr);

  std::vector<TBriselPosition> Positions;
  // Only the p is hovered: its increments are undone and made again, with the hover rule.
  P->SetPseudoClass(bsid_hover, true);
  // The p's old 2 is taken off and 1 + 1 + 10 = 12 is added to the reset value of 5, which makes
  // 17.
  EXPECT_TRUE(Root->FindStylesChanges(Positions));
  EXPECT_EQ(CounterOf(Root, "item"), 17);
  // The mark for a running counter restyle must be cleared at the end, so that the next restyle
  // starts afresh.
  EXPECT_FALSE(P->CounterRestyleRunning());

  // The div too: its reset changes from 5 to 3, keeping what was added since.
  Root->SetPseudoClass(bsid_hover, true);
  EXPECT_TRUE(Root->FindStylesChanges(Positions));
  // 3 from the new reset plus the 12 of the p. Resetting the counter to a plain 3 would lose the
  // increments of the children.
  EXPECT_EQ(CounterOf(Root, "item"), 15);

  Root->SetPseudoClass(bsid_hover, false);
  P->SetPseudoClass(bsid_hover, false);
  EXPECT_TRUE(Root->FindStylesChanges(Positions));
  // Both changes are undone: back to 5 + 2. The b was never hovered, so its counter must still be
  // 1 and not have been added a second time.
  EXPECT_EQ(CounterOf(Root, "item"), 7);
  EXPECT_EQ(CounterOf(Root, "other"), 1);
  EXPECT_FALSE(Root->CounterRestyleRunning());
}

TEST(BriselHtmlCascade, CounterResetDroppedInRestyleIsRemoved) {
  TTestTree T;
  TBriselHtmlTag* Root = T.Tag(nullptr, "div");
  TBriselHtmlTag* Section = T.Tag(Root, "section");
  // The rule applies until the section is hovered. The restyle then loses the reset altogether, a
  // different case from a reset whose number changes.
  const TSheets Sheets = Cascade(T, Root, "", "section:not(:hover) { counter-reset: sub 4 }");
  EXPECT_EQ(CounterOf(Section, "sub"), 4);
  std::vector<TBriselPosition> Positions;
  Section->SetPseudoClass(bsid_hover, true);
  EXPECT_TRUE(Root->FindStylesChanges(Positions));
  EXPECT_EQ(CounterOf(Section, "sub"), -999) << "no longer reset here";
  Section->SetPseudoClass(bsid_hover, false);
  EXPECT_TRUE(Root->FindStylesChanges(Positions));
  EXPECT_EQ(CounterOf(Section, "sub"), 4) << "reset here again";
}

// The integer parser skips white space, reads the leading digits and ignores what follows, so
// "12px" is 12. A sign or a missing digit makes it fail. 2147483647 is the largest accepted value,
// and one more fails instead of wrapping round.
TEST(BriselHtmlCascade, HintParsers) {
  struct TIntRow {
    const char* Text;
    bool Ok;
    int32_t Value;
  } IntRows[] = {
      {"12", true, 12}, {" \t12\f\n", true, 12}, {"12px", true, 12}, {"0", true, 0},
      {"", false, 0},   {"  ", false, 0},       {"-5", false, 0},   {"+5", false, 0},
      {"abc", false, 0}, {"2147483647", true, 2147483647}, {"2147483648", false, 0},
      {"99999999999999999999999", false, 0},
  };
  for (const TIntRow& Row : IntRows) {
    SCOPED_TRACE(Row.Text);
    int32_t Value = -1;
    EXPECT_EQ(TBriselHtmlTag::ParseNonNegativeInteger(Row.Text, Value), Row.Ok);
    if (Row.Ok) {
      EXPECT_EQ(Value, Row.Value);
    }
  }
  // 400 digits are beyond the range of float and of double, so the dimension parser has to reject
  // the number instead of storing infinity.
  const std::string Huge(400, '9');
  struct TDimRow {
    const char* Text;
    bool Ok;
    float Value;
    // Compared only for rows that parse, just like Value. In a failing row such as "%" the entry
    // has no effect.
    bool Percent;
    bool NonZeroOk;
  } DimRows[] = {
      {"50%", true, 50, true, true},     {" 2.5 ", true, 2.5f, false, true}, {"10px", true, 10, false, true},
      {"0", true, 0, false, false},      {"0%", true, 0, true, false},       {".5", true, 0.5f, false, true},
      {"-5", false, 0, false, false},    {"abc", false, 0, false, false},    {"%", false, 0, true, false},
      {"1.2.3", false, 0, false, false}, {"", false, 0, false, false},       {"7 %", true, 7, true, true},
      {Huge.c_str(), false, 0, false, false},
  };
  for (const TDimRow& Row : DimRows) {
    SCOPED_TRACE(Row.Text);
    float Value = -1;
    bool Percent = false;
    EXPECT_EQ(TBriselHtmlTag::ParseDimensionValue(Row.Text, Value, Percent), Row.Ok);
    if (Row.Ok) {
      EXPECT_EQ(Value, Row.Value);
      EXPECT_EQ(Percent, Row.Percent);
    }
    // Also run for the rows that failed above. The two parsers differ on "0" and "0%", which are
    // valid dimensions but are refused here.
    EXPECT_EQ(TBriselHtmlTag::ParseNonZeroDimensionValue(Row.Text, Value, Percent), Row.NonZeroOk);
  }
}

// The pixel mappers go through whole numbers, so "2.5" is stored as 2px, while the dimension
// mapper keeps 2.5px. Text that does not parse stores nothing, except in the mapper with a
// default.
TEST(BriselHtmlCascade, HintMappersStoreNormalDeclarations) {
  enum TMapper { mPixel, mPixelDefault, mDimension, mDimensionNoZero };
  struct TRow {
    TMapper Mapper;
    const char* Text;
    const char* Expected;
  } Rows[] = {
      {mDimension, "50%", "50%"},         {mDimension, "-5", "unset"},     {mDimension, "abc", "unset"},
      {mDimension, "2.5", "2.5px"},       {mPixel, "3px", "3px"},          {mPixel, "x", "unset"},
      {mPixel, "2.5", "2px"},             {mPixelDefault, "x", "1px"},     {mPixelDefault, "4", "4px"},
      {mDimensionNoZero, "0", "unset"},   {mDimensionNoZero, "4", "4px"}, {mDimensionNoZero, "0%", "unset"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(std::to_string(Row.Mapper) + " " + Row.Text);
    TTestTree T;
    TBriselHtmlTag* E = T.Tag(nullptr, "td");
    switch (Row.Mapper) {
      case mPixel: E->MapToPixelLengthProperty(bsid_width, Row.Text); break;
      // The 1 is used when the text has no number: "x" gives 1px, while "4" still gives 4px.
      case mPixelDefault: E->MapToPixelLengthPropertyWithDefault(bsid_width, Row.Text, 1); break;
      case mDimension: E->MapToDimensionProperty(bsid_width, Row.Text); break;
      case mDimensionNoZero: E->MapToDimensionPropertyIgnoreZero(bsid_width, Row.Text); break;
    }
    EXPECT_EQ(Width(E), Row.Expected);
    // A hint has to be a normal declaration, or author rules could not override it.
    EXPECT_FALSE(E->DeclaredStyle().GetProperty(bsid_width).Important);
  }
  struct TAlignRow {
    const char* Text;
    const char* Keyword;  // nullptr: nothing stored
  } AlignRows[] = {
      {"CENTER", "-webkit-center"}, {"left", "-webkit-left"}, {"Right", "-webkit-right"},
      {"justify", "justify"},       {"middle", nullptr},
  };
  const std::string_view Keywords = BriselGetValidValues(bsid_text_align);
  for (const TAlignRow& Row : AlignRows) {
    SCOPED_TRACE(Row.Text);
    TTestTree T;
    TBriselHtmlTag* E = T.Tag(nullptr, "td");
    E->MapAlignToTextAlign(Row.Text);
    const TBriselPropertyValue& V = E->DeclaredStyle().GetProperty(bsid_text_align);
    // An unknown keyword such as "middle" must leave the property undeclared, rather than store
    // the -1 of a failed lookup.
    if (!Row.Keyword) {
      EXPECT_EQ(V.Kind, TBriselPropertyValueKind::pvkInvalid);
      continue;
    }
    ASSERT_EQ(V.Kind, TBriselPropertyValueKind::pvkInt);
    EXPECT_EQ(V.IntValue, BriselValueIndex(Row.Keyword, Keywords, -1));
  }
}

// A declared value wins. Otherwise the getter reads the parent's computed record through the field
// function, if the property inherits or says inherit, and falls back to the given initial value.
// All the sources hold different numbers, such as 3, 40 and 7 for the width, so a result tells
// where it came from.
TEST(BriselHtmlCascade, GettersTakeDeclaredInheritedOrDefault) {
  TTestTree T;
  TBriselHtmlTag* Root = T.Tag(nullptr, "div");
  TBriselHtmlTag* Child = T.Tag(Root, "p");
  // The parent's computed record, set after each cascade (whose compute pass fills it).
  const auto SetParentRecord = [&] {
    Root->CssW().Width = TBriselCssLength::Create(40, TBriselCssUnits::cssUnitsPx);
    Root->CssW().Display = cdFlex;
    Root->CssW().Opacity = 0.5f;
    Root->CssW().Content = "parent";
    Root->CssW().Color = TBriselWebColor::Create(1, 2, 3, 255);
  };
  const TBriselCssField<TBriselCssLength> WidthField = [](const TBriselCssProperties& C) { return C.Width; };
  const TBriselCssField<int32_t> DisplayField = [](const TBriselCssProperties& C) { return int32_t(C.Display); };
  const TBriselCssField<float> OpacityField = [](const TBriselCssProperties& C) { return C.Opacity; };
  const TBriselCssField<std::string> ContentField = [](const TBriselCssProperties& C) { return C.Content; };
  const TBriselCssField<TBriselWebColor> ColorField = [](const TBriselCssProperties& C) { return C.Color; };
  const TBriselCssLength Initial = TBriselCssLength::Create(7, TBriselCssUnits::cssUnitsPx);
  const TBriselWebColor Black = TBriselWebColor::Create(0, 0, 0, 255);

  struct TRow {
    const char* Css;  // the child's declarations
    bool Inherited;
    float WidthPx;
    int32_t Display;
    float Opacity;
    const char* Content;
    uint8_t ColorR;
    const char* Why;
  } Rows[] = {
      {"", false, 7, 2, 1, "", 0, "undeclared, not inherited: the initial values"},
      {"", true, 40, cdFlex, 0.5f, "parent", 1, "undeclared and inherited: the parent's"},
      {"width: inherit; display: inherit; opacity: inherit; content: inherit; color: inherit", false, 40, cdFlex,
       0.5f, "parent", 1, "explicit inherit"},
      {"width: 3px; display: block; opacity: 0.25; content: 'q'; color: #0a0000", true, 3, cdBlock, 0.25f, "'q'",
       10, "declared values win"},
      {"width: 3px", false, 3, 2, 1, "", 0, "only the declared one"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    Child->ResetStyle();
    const TSheets Sheets = Cascade(T, Root, "", std::string("p {") + Row.Css + "}");
    // Has to come after the cascade, whose compute pass would overwrite the record, and before the
    // getters, which read it.
    SetParentRecord();
    EXPECT_EQ(Child->GetPropertyLength(bsid_width, Row.Inherited, Initial, WidthField).Val(), Row.WidthPx);
    EXPECT_EQ(Child->GetPropertyInt(bsid_display, Row.Inherited, 2, DisplayField), Row.Display);
    EXPECT_EQ(Child->GetPropertyFloat(bsid_opacity, Row.Inherited, 1, OpacityField), Row.Opacity);
    // The declared string comes back with its quotes, while the initial and the inherited one are
    // returned as they are.
    EXPECT_EQ(Child->GetPropertyString(bsid_content, Row.Inherited, "", ContentField), Row.Content);
    EXPECT_EQ(Child->GetPropertyColor(bsid_color, Row.Inherited, Black, ColorField).R, Row.ColorR);
  }
  // The root inherits nothing: the initial value even for an inherited or inherit property.
  const TSheets RootSheets = Cascade(T, Root, "", "div { width: inherit }");
  // The div declares inherit here but has no parent to read from, so the 7 of Initial comes back.
  EXPECT_EQ(Root->GetPropertyLength(bsid_width, true, Initial, WidthField).Val(), 7);
  EXPECT_EQ(Root->GetPropertyInt(bsid_display, true, 2, DisplayField), 2);

  // Length lists never inherit: the declared list or the default.
  const std::vector<TBriselCssLength> Default;
  const TSheets GridSheets = Cascade(T, Root, "", "div { grid-template-columns: 10px 20px }");
  const std::vector<TBriselCssLength>* List = Root->GetPropertyLengthVector(bsid_grid_template_columns, &Default);
  // Compares pointers, not contents: the getter returns either the declared list itself or the
  // very pointer it was given. The p matches no rule in this sheet, so it gets its default back
  // even though its parent has a list.
  ASSERT_NE(List, &Default);
  EXPECT_EQ(List->size(), 2u);
  EXPECT_EQ(Child->GetPropertyLengthVector(bsid_grid_template_columns, &Default), &Default);
}

}  // namespace
