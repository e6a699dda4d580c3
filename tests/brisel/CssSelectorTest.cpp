/*
 * Checks how selector text becomes a tree of compound selectors, and how those are weighed and
 * ordered. Most tests send text through one helper that tokenizes, parses and computes
 * specificity, then inspect the returned list; the formula of the nth pseudo-classes is also
 * parsed directly. Invalid input shows as an empty list, so tests check the size before they index
 * into one they keep. The sorting test depends on the specificity the helper has already computed.
 */
#include <gtest/gtest.h>

#include <string>

#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/htmlview/Brisel.CssParser.h"
#include "brisel/source/htmlview/Brisel.CssSelector.h"

namespace {

// Flags of 0 mean strict parsing. Specificity is computed here so that callers can compare or sort
// the result at once. A test that keeps a reference into the tree must first store the list in a
// variable, since a temporary one ends with its statement.
TBriselCssSelectorList Parse(const std::string& Text, uint32_t Flags = 0,
                             TBriselDocumentMode Mode = TBriselDocumentMode::dmNoQuirks) {
  const auto Tokens = BriselCssNormalizeStr(Text, cssNormComponentize);
  auto List = BriselParseSelectorList(Tokens, Flags, Mode);
  for (auto& S : List) S->CalcSpecificity();
  return List;
}

// Joining the four counts into one text lets a failed row show the whole specificity.
std::string Spec(const TBriselCssSelector& S) {
  const auto& P = S.Specificity;
  return std::to_string(P.A) + "," + std::to_string(P.B) + "," + std::to_string(P.C) + "," + std::to_string(P.D);
}

TEST(BriselCssSelector, ListsAndChains) {
  EXPECT_EQ(Parse("h1, p.x").size(), 2u);
  EXPECT_TRUE(Parse("h1, p:frobnicate").empty()) << "one invalid selector empties a strict list";
  // The forgiving flag drops only the bad selector, so h1 survives.
  EXPECT_EQ(Parse("h1, p:frobnicate", cssSelForgiving).size(), 1u);

  // A chain is stored from its right end: the root holds c, its Left holds b, and that one's Left
  // holds a. Each combinator sits on the right-hand node of its pair as a character code, so c
  // carries the space (32) and b carries '>' (62).
  const auto Chain = Parse("a > b c");
  ASSERT_EQ(Chain.size(), 1u);
  const TBriselCssSelector& C = *Chain[0];
  EXPECT_EQ(C.Right->TagId, BriselId("c"));
  EXPECT_EQ(C.Combinator, 32);
  ASSERT_TRUE(C.Left);
  EXPECT_EQ(C.Left->Right->TagId, BriselId("b"));
  EXPECT_EQ(C.Left->Combinator, 62);
  ASSERT_TRUE(C.Left->Left);
  EXPECT_EQ(C.Left->Left->Right->TagId, bsid_a);
  EXPECT_FALSE(C.Left->Left->Left);
  EXPECT_EQ(Parse("a+b")[0]->Combinator, 43);
  EXPECT_EQ(Parse("a ~ b")[0]->Combinator, 126);
  // A compound without a type name gets the star tag, so matching needs no separate case for a
  // missing tag.
  EXPECT_EQ(Parse(".x")[0]->Right->TagId, BriselStarId);
  EXPECT_EQ(Parse("*|p")[0]->Right->NsId, BriselStarId);
  // An empty prefix means no namespace, which must stay distinct from the star of "*|p".
  EXPECT_EQ(Parse("|p")[0]->Right->NsId, BriselEmptyId);
  EXPECT_EQ(Parse("svg|P")[0]->Right->NsId, bsid_svg);
  EXPECT_EQ(Parse("svg|P")[0]->Right->TagId, bsid_p);

  // Each of these must empty a strict list. That includes pseudo-classes this parser does not
  // take, such as :has, and anything but a pseudo-class after a pseudo-element.
  for (const char* Invalid : {"", "a >", "a ||b", "a!", ":has(a)", ":required", "::first-line", ":first-line",
                              "#1a", ". x", "a:not()", "a:not(p, ::before)", "p::before.x", ",a"})
    EXPECT_TRUE(Parse(Invalid).empty()) << Invalid;
  // The outer list is strict here, yet the list inside :is() forgives; the same arguments in
  // :not() make the whole selector invalid, as the rows above show.
  const auto Is = Parse(":is(p, ::before)");
  ASSERT_EQ(Is.size(), 1u);
  EXPECT_EQ(Is[0]->Right->Selectors[0]->SelectorList->size(), 1u) << ":is() forgives and drops ::before";
}

// Ids count in the second place, classes, attributes and pseudo-classes in the third, type names
// and pseudo-elements in the last. A selector list adds its most specific member: in
// "li:nth-child(2n+1 of .a, #b)" li gives 0,0,0,1, the pseudo-class 0,0,1,0 and #b 0,1,0,0,
// together 0,1,1,1. :where() adds nothing.
TEST(BriselCssSelector, Specificity) {
  struct TRow {
    const char* Selector;
    const char* Want;
  } Rows[] = {
      {"a > b c", "0,0,0,3"},  {"#x .y", "0,1,1,0"},   {"li:nth-child(2n+1 of .a, #b)", "0,1,1,1"},
      {":where(#a)", "0,0,0,0"}, {":is(#a, .b)", "0,1,0,0"}, {"div::before", "0,0,0,2"},
      {"a:not(.b, #c)", "0,1,0,1"}, {"[href]:hover", "0,0,2,0"}, {"*", "0,0,0,0"},
      {"p:nth-child(odd)", "0,0,1,1"}, {"div:before:hover", "0,0,1,2"},
  };
  for (const TRow& Row : Rows) {
    const auto List = Parse(Row.Selector);
    ASSERT_EQ(List.size(), 1u) << Row.Selector;
    EXPECT_EQ(Spec(*List[0]), Row.Want) << Row.Selector;
  }
  EXPECT_LT(TBriselSelectorSpecificity::Create(0, 1, 0, 0).Compare(TBriselSelectorSpecificity::Create(1, 0, 0, 0)), 0);
  // Places are compared from the left and never carry over, so nine in the last place do not
  // outweigh one more in the third.
  EXPECT_GT(TBriselSelectorSpecificity::Create(0, 0, 2, 0).Compare(TBriselSelectorSpecificity::Create(0, 0, 1, 9)), 0);
}

TEST(BriselCssSelector, SubclassesAndAttributes) {
  // Quirks mode matches classes and ids without regard to case, so their values are stored in
  // lower case; the standard parse below keeps "Foo" as written.
  const auto Quirks = Parse(".Foo#Bar", 0, TBriselDocumentMode::dmQuirks);
  ASSERT_EQ(Quirks.size(), 1u);
  EXPECT_EQ(Quirks[0]->Right->Selectors[0]->Value, "foo");
  EXPECT_EQ(Quirks[0]->Right->Selectors[1]->Value, "bar");
  const auto Standard = Parse(".Foo#Bar");
  EXPECT_EQ(Standard[0]->Right->Selectors[0]->NameId, BriselIdCS("Foo"));
  EXPECT_EQ(Standard[0]->Right->Selectors[1]->SelType, TBriselAttrSelectType::astId);

  struct TRow {
    const char* Selector;
    const char* Name;
    // The first character of the operator, or 0 when only the presence of the attribute is tested.
    int32_t Op;
    const char* Value;
    // When this is set, the value is stored in lower case as well. Names such as type and lang are
    // insensitive by default, an "s" flag turns that off, and an "i" flag turns it on for other
    // names.
    bool CaseInsensitive;
  } Rows[] = {
      {"[TYPE=Text]", "type", '=', "text", true},
      {"[data-x=Text]", "data-x", '=', "Text", false},
      {"[data-x=Text i]", "data-x", '=', "text", true},
      {"[type=Text s]", "type", '=', "Text", false},
      {"[a|=b]", "a", '|', "b", false},
      {"[ lang ~= \"en\" ]", "lang", '~', "en", true},
      {"[x^=a][x$=b]", "x", '^', "a", false},
      {"[x*='a b']", "x", '*', "a b", false},
      {"[href]", "href", 0, "", false},
  };
  for (const TRow& Row : Rows) {
    const auto List = Parse(Row.Selector);
    ASSERT_EQ(List.size(), 1u) << Row.Selector;
    const TBriselAttrSelector& A = *List[0]->Right->Selectors[0];
    EXPECT_EQ(A.SelType, TBriselAttrSelectType::astAttribute) << Row.Selector;
    EXPECT_EQ(A.NameId, BriselId(Row.Name)) << Row.Selector;
    EXPECT_EQ(A.Op, Row.Op) << Row.Selector;
    EXPECT_EQ(A.Value, Row.Value) << Row.Selector;
    EXPECT_EQ(A.CaseInsensitive, Row.CaseInsensitive) << Row.Selector;
  }
  // An unquoted value must be an identifier, so a digit cannot start it, and at most one flag, i
  // or s, may follow.
  for (const char* Invalid : {"[x=1]", "[x=a b]", "[x=a i j]", "[x==a]", "[]", "[x=a x]"})
    EXPECT_TRUE(Parse(Invalid).empty()) << Invalid;
  EXPECT_EQ(Parse("[svg|href]")[0]->Right->Selectors[0]->NsId, bsid_svg);

  // Aliases are folded while parsing: any-link becomes link and focus-visible becomes focus. The
  // argument of :lang keeps its spaces, and :before counts as a pseudo-element even with one
  // colon.
  const auto Pseudo = Parse(":any-link:focus-visible:lang( en ):BEFORE");
  ASSERT_EQ(Pseudo.size(), 1u);
  const auto& E = Pseudo[0]->Right->Selectors;
  ASSERT_EQ(E.size(), 4u);
  EXPECT_EQ(BriselStr(E[0]->NameId), "link");
  EXPECT_EQ(E[1]->NameId, bsid_focus);
  EXPECT_EQ(E[2]->Value, " en ");
  EXPECT_EQ(E[3]->SelType, TBriselAttrSelectType::astPseudoElement);
  EXPECT_EQ(E[3]->NameId, bsid_before);
  EXPECT_EQ(Parse("p::AFTER")[0]->Right->Selectors[0]->NameId, bsid_after);
  // :where is stored as :is with a mark, so both can share matching while only specificity tells
  // them apart.
  const auto Where = Parse(":where(a)");
  EXPECT_TRUE(Where[0]->Right->Selectors[0]->IsWhere);
  EXPECT_EQ(Where[0]->Right->Selectors[0]->NameId, bsid_is);
}

// Spaces may surround the sign between the two terms but not follow a leading sign, so "2n - 1"
// passes and "+ 5" fails. Values must fit 32 bits: -2147483648 is accepted and 2147483648 is not.
TEST(BriselCssSelector, NthAndAnb) {
  struct TRow {
    const char* Arg;
    bool Valid;
    int32_t A, B;
  } Rows[] = {
      {"even", true, 2, 0},   {"odd", true, 2, 1},    {"-n+3", true, -1, 3}, {"+5", true, 0, 5},
      {"+ 5", false, 0, 0},   {"2n - 1", true, 2, -1}, {"n", true, 1, 0},    {"x", false, 0, 0},
      {"2n1", true, 2, 1},    {"-N", true, -1, 0},     {"2n+", false, 0, 0}, {"3.5n", false, 0, 0},
      {"99999999999999999999999999n", false, 0, 0},    {"n+99999999999999999999999999", false, 0, 0},
      {"2147483647n-2147483648", true, 2147483647, -2147483647 - 1}, {"2147483648", false, 0, 0},
  };
  for (const TRow& Row : Rows) {
    const TAnb R = ParseAnb(Row.Arg);
    EXPECT_EQ(R.Valid, Row.Valid) << Row.Arg;
    // The numbers are compared only for valid rows; the zeros in invalid rows are fillers.
    if (R.Valid) {
      EXPECT_EQ(R.A, Row.A) << Row.Arg;
      EXPECT_EQ(R.B, Row.B) << Row.Arg;
    }
  }
  EXPECT_EQ(ParseAnb(std::string(100000, '9') + "n").Valid, false) << "long digit strings do not overflow";
  const auto Of = Parse("li:nth-child(2n+1 of .a, #b)");
  ASSERT_EQ(Of.size(), 1u);
  const TBriselAttrSelector& Nth = *Of[0]->Right->Selectors[0];
  EXPECT_EQ(Nth.NameId, bsid_nth_child);
  EXPECT_EQ(Nth.A, 2);
  EXPECT_EQ(Nth.B, 1);
  ASSERT_TRUE(Nth.SelectorList);
  EXPECT_EQ(Nth.SelectorList->size(), 2u);
  EXPECT_TRUE(Parse(":nth-of-type(2n of p)").empty()) << "only nth-child and nth-last-child take an of list";
  EXPECT_TRUE(Parse(":nth-child(2n of)")[0]->Right->Selectors[0]->SelectorList->empty()) << "empty of list kept";
}

TEST(BriselCssSelector, SortKeepsOrderAmongEquals) {
  TBriselCssSelectorList List;
  for (const char* Text : {"#a", "p", ".b", "q", ".c", "r"}) {
    auto One = Parse(Text);
    // The index must be taken before the push, while the size still equals the position the
    // selector is about to get.
    One[0]->Order = static_cast<int32_t>(List.size());
    List.push_back(std::move(One[0]));
  }
  BriselSortSelectorList(List);
  std::string Orders;
  for (const auto& S : List) Orders += std::to_string(S->Order);
  // Ascending specificity puts p, q, r (1, 3, 5) first, then .b and .c (2, 4), then #a (0); within
  // each group the original order holds.
  EXPECT_EQ(Orders, "135240");
  BriselSortSelectorList(List);
  Orders.clear();
  for (const auto& S : List) Orders += std::to_string(S->Order);
  EXPECT_EQ(Orders, "135240") << "a sorted list stays as it is";
}

// Both inputs would exhaust the stack if code recursed without limit, once per link of the chain
// or per bracket. The trailing space of the long chain must not count as a combinator lacking its
// right side.
TEST(BriselCssSelector, LongChainsAndDeepNesting) {
  std::string Long;
  for (int I = 0; I < 50000; ++I) Long += "a ";
  const auto Chain = Parse(Long);
  ASSERT_EQ(Chain.size(), 1u);
  EXPECT_EQ(Chain[0]->Specificity.D, 50000);
  std::string Deep;
  for (int I = 0; I < 1000; ++I) Deep += ":is(";
  Deep += "a" + std::string(1000, ')');
  EXPECT_EQ(Parse(Deep).size(), 1u) << "nesting is cut at the parser's limit, not the stack";
}

}  // namespace
