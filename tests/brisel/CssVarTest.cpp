// Custom properties and var(): substitution per element with inheritance, fallbacks, cycles and
// the run's limits, re-reading of the substituted values, substitution in free texts, and the
// deferred math functions resolved with an element's font and viewport sizes.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/htmlview/Brisel.CssValues.h"
#include "brisel/source/htmlview/Brisel.Style.h"
#include "tests/brisel/CssValueText.h"

namespace {

// The smallest possible element: it hands out its own store as the cascaded style and names its
// parent, which is what a lookup of a custom property needs to climb to the root. Style is public
// so that tests can add declarations and run the substitution on it directly.
class TTestElement : public TBriselCustomPropertySource {
 public:
  explicit TTestElement(const TTestElement* Parent) : FParent(Parent) {}
  TBriselStyle Style;
  const TBriselStyle& CascadedStyle() const override { return Style; }
  const TBriselCustomPropertySource* CustomPropertyParent() const override { return FParent; }

 private:
  // Not owned, and null for the root. The parent has to outlive its children, because lookups
  // follow this pointer.
  const TTestElement* FParent;
};

// A chain of elements from the root down, each with one declaration block; every store is
// substituted from the root down, as the style computation does.
class TElementChain {
 public:
  explicit TElementChain(const std::vector<std::string>& Blocks, std::string_view BaseUrl = "") {
    for (const std::string& Css : Blocks) {
      // The parent's address is taken before the new element is added, so back() is still the
      // previous one. Each element is allocated separately, which keeps these addresses valid when
      // the vector grows.
      FElements.push_back(std::make_unique<TTestElement>(FElements.empty() ? nullptr : FElements.back().get()));
      FElements.back()->Style.Add(Css, BaseUrl);
    }
  }
  // Needs at least one block, since back() on an empty vector is undefined.
  TTestElement& Leaf() { return *FElements.back(); }
  TTestElement& At(size_t I) { return *FElements[I]; }
  void SubstAll() {
    // The order matters because a child looks up values that its ancestors have already had
    // substituted. What an ancestor could not resolve stays a var() and gets another chance below:
    // with "--a: var(--b)" on the root and "--b: 5px" on the child, the root leaves --a alone and
    // the child's var(--a) ends as 5px.
    for (auto& E : FElements) E->Style.SubstVars(*E);
  }

 private:
  std::vector<std::unique_ptr<TTestElement>> FElements;
};

std::string Stored(const TBriselStyle& S, int32_t Id) { return ValueText(S.GetProperty(Id)); }

// Every stored value but the custom properties, as text.
std::map<std::string, std::string> StoredValues(const TBriselStyle& S) {
  std::map<std::string, std::string> Out;
  // Searching backwards from position 0 can match at the start only, so this is a test for the
  // prefix "--". The sorted map makes two stores comparable whatever order they keep their values
  // in.
  for (const auto& [Id, Value] : S.Values)
    if (BriselStr(Id).rfind("--", 0) != 0) Out[BriselStr(Id)] = ValueText(Value);
  return Out;
}

TEST(BriselCssVar, Substitution) {
  struct TRow {
    std::vector<std::string> Blocks;  // root first; the leaf's property is checked
    int32_t Id;
    // The text begins with the kind of the stored value where it is not a plain one. A "var:" with
    // a var() behind it was not resolved. A "var:" with ordinary tokens, such as var:5px for a
    // colour, was substituted but could not be read as that property, and it stays in place of an
    // earlier valid value.
    const char* Expected;
    const char* Why;
  } Rows[] = {
      {{"--gap: 8px", "margin-top: var(--gap)"}, bsid_margin_top, "8px", "from the parent"},
      {{"--gap: 8px", "", "", "margin-top: var(--gap)"}, bsid_margin_top, "8px", "through elements without it"},
      {{"--w: 1px", "--w: 2px; width: var(--w)"}, bsid_width, "2px", "the element's own beats the parent's"},
      {{"--w: 1px", "--w: inherit; width: var(--w)"}, bsid_width, "1px", "an inherit value is not a token list"},
      {{"", "width: var(--missing, 3px)"}, bsid_width, "3px", "fallback"},
      {{"", "width: var(--missing)"}, bsid_width, "var:var(--missing)", "no property, no fallback: unresolved"},
      {{"--gap: 8px", "width: var(--missing, var(--gap))"}, bsid_width, "8px", "var() in a fallback"},
      {{"", "width: var(--a, var(--b, var(--c, 9px)))"}, bsid_width, "9px", "nested fallbacks"},
      {{"--gap: 8px", "margin: var(--missing,) var(--gap)"}, bsid_margin_left, "8px", "an empty fallback is nothing"},
      {{"--e:", "margin: 1px var(--e) 2px"}, bsid_margin_right, "2px", "an empty property is nothing"},
      {{"--a: var(--b); --b: var(--a)", "width: var(--a)"}, bsid_width, "var:var(--a)", "cycle"},
      {{"", "--s: var(--s); width: var(--s, 1px)"}, bsid_width, "var:var(--s , 1px)", "self-reference, fallback unused"},
      {{"--a: var(--b); --b: 5px", "width: var(--a)"}, bsid_width, "5px", "chain"},
      {{"--a: var(--b)", "--b: 5px; width: var(--a)"}, bsid_width, "5px", "expanded in the using element"},
      {{"--Color: red", "color: var(--color)"}, bsid_color, "var:var(--color)", "names are case-sensitive"},
      {{"--Color: red", "color: VAR(--Color)"}, bsid_color, "rgba(255,0,0,255)", "the function name is not"},
      {{"--x: 7px", "width: var( --x )"}, bsid_width, "7px", "blanks are gone from declarations"},
      {{"--x: 7px", "width: var(x)"}, bsid_width, "var:var(x)", "the name needs --"},
      {{"--x: 7px", "width: var(--x 5px)"}, bsid_width, "var:var(--x 5px)", "a second argument must be a comma"},
      {{"--x: 7px", "width: var(--missing, !)"}, bsid_width, "var:var(--missing , !)", "an invalid fallback"},
      {{"--c: 5px", "color: var(--c)"}, bsid_color, "var:5px", "invalid at computed-value time"},
      {{"--c: 5px", "color: red; color: var(--c)"}, bsid_color, "var:5px", "and the earlier value is gone"},
      {{"--k: hidden", "overflow: var(--k) scroll"}, bsid_overflow_x, "int:1", "re-read as written"},
      {{"--p: 1px 2px", "padding: var(--p) 3px"}, bsid_padding_left, "2px", "tokens spliced in order"},
      {{"--f: 10px", "width: calc(var(--f) * 2)"}, bsid_width, "20px", "var() inside a function"},
      {{"--f: 10px", "--g: calc(var(--f) + 1px); width: var(--g)"}, bsid_width, "11px", "custom property re-read"},
      {{"--w: calc(1em + 2px)", "width: var(--w)"}, bsid_width, "calc:calc(1em + 2px)", "becomes a deferred calc"},
      {{"--m: 8px", "margin-top: 4px; margin: var(--m)"}, bsid_margin_top, "8px", "the shorthand came later"},
      {{"--m: 8px", "margin: var(--m); margin-top: 4px"}, bsid_margin_top, "4px", "the longhand came later"},
      {{"--m: 8px", "margin: var(--m) !important; margin-top: 4px"}, bsid_margin_top, "8px !", "importance kept"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    TElementChain Chain(Row.Blocks);
    // The whole chain is substituted, not just the leaf, so custom properties that refer to others
    // are already expanded in the element that declares them wherever that is possible.
    Chain.SubstAll();
    EXPECT_EQ(Stored(Chain.Leaf().Style, Row.Id), Row.Expected);
  }
}

TEST(BriselCssVar, SubstitutedValuesReadAsWritten) {
  // Each value through a var() stores exactly what it stores when written out, with the order
  // of its declaration; shorthands and re-stored token lists replace the value whose tokens
  // they are read from, so under ASan this also shows that no freed tokens are read.
  const char* Values[][2] = {
      {"margin", "1px 2px auto"},         {"overflow", "hidden scroll"},      {"border", "1px solid red"},
      {"background", "red url(a.png)"},   {"font", "italic 12px serif"},     {"flex", "1 1 auto"},
      {"grid-row", "1 / span 2"},         {"gap", "1px 2px"},                {"border-radius", "1px / 2px"},
      {"content", "\"a\" counter(x)"},    {"counter-reset", "a 1 b"},        {"font-family", "a, \"b c\""},
      {"list-style", "square inside"},    {"aspect-ratio", "16 / 9"},        {"width", "calc(1em + 2px)"},
      {"text-decoration", "underline red"}, {"fill", "red"},                  {"--x", "a b (c)"},
      {"word-wrap", "break-word"},        {"overflow-y", "auto"},            {"color", "currentcolor"},
  };
  for (const auto& [Property, Value] : Values) {
    SCOPED_TRACE(std::string(Property) + ": " + Value);
    TElementChain Written({std::string(Property) + ": " + Value});
    // The custom property is declared first and the property under test second, which gives them
    // the orders 1 and 2 that are checked at the end. The longhands split out of a shorthand must
    // carry 2 as well, or a later declaration could lose against them.
    TElementChain Through({std::string("--v: ") + Value + "; " + Property + ": var(--v)"});
    Through.SubstAll();
    const auto Expected = StoredValues(Written.Leaf().Style);
    auto Actual = StoredValues(Through.Leaf().Style);
    // A shorthand keeps its token list under its own id, which nothing reads.
    if (!Expected.contains(Property)) Actual.erase(Property);
    EXPECT_EQ(Actual, Expected);
    for (const auto& [Id, Stored] : Through.Leaf().Style.Values)
      EXPECT_EQ(Stored.Order, BriselStr(Id) == "--v" ? 1 : 2) << BriselStr(Id) << ": the declaration's order";
  }
}

TEST(BriselCssVar, UrlsResolveAgainstTheDeclaringSheet) {
  // The value read again replaces the one that held the base URL before list-style-image stores
  // that base URL: texts too long for a short string show under ASan that it was copied first.
  TElementChain Chain({"--img: url(images/markers/disc-marker.png); --plain: square"}, "file:///styles/theme/sheets/a/");
  // Built by hand because a chain gives the same base URL to all its blocks, and this test needs
  // the custom property to come from sheet a and its use from sheet b. The image has to resolve
  // against a, where the url() was written.
  TTestElement Child(&Chain.Leaf());
  Child.Style.Add("list-style-image: var(--img)", "file:///styles/theme/sheets/b/");
  Child.Style.Add("list-style-type: var(--plain)", "file:///styles/theme/sheets/b/");
  Child.Style.SubstVars(Child);
  EXPECT_EQ(Stored(Child.Style, bsid_list_style_image), "str:images/markers/disc-marker.png");
  EXPECT_EQ(Stored(Child.Style, bsid_list_style_image_baseurl), "str:file:///styles/theme/sheets/a/");
  EXPECT_EQ(Stored(Child.Style, bsid_list_style_type), "int:3");

  const TBriselCssTokenList* List = nullptr;
  // The lookup hands back a pointer to the stored list itself. The base URL is then found by
  // comparing that address, so the pointer must be passed on as it is: a copy with the same tokens
  // finds nothing.
  ASSERT_TRUE(Child.GetCustomProperty(BriselFindId("--img"), List));
  EXPECT_EQ(CustomPropertyBaseUrl(Child, BriselFindId("--img"), List), "file:///styles/theme/sheets/a/");
  const TBriselCssTokenList Copy = ValueTokens("url(images/markers/disc-marker.png)");
  EXPECT_EQ(CustomPropertyBaseUrl(Child, BriselFindId("--img"), &Copy), "") << "the same list, not an equal one";

  // BaseUrl goes in and out: it changes when a url from another sheet is substituted, and
  // otherwise keeps what the caller put in.
  std::string BaseUrl = "keep/";
  TBriselCssTokenList Tokens = ValueTokens("var(--plain)");
  SubstVarsInTokens(bsid_width, Tokens, Child, BaseUrl);
  EXPECT_EQ(BaseUrl, "keep/") << "no url substituted";
}

// --a0: 1px and --aN: var(--aN-1) var(--aN-1): --aN expands to 2^N tokens, and the run counts
// 4 tokens for each of the 2^N - 1 lists with references and 1 for each --a0.
std::string ExponentialChain(int32_t Levels) {
  std::string Css = "--a0: 1px;";
  // For two levels, --a2 expands to four 1px tokens. The run meets 3 lists with references (--a2
  // once, --a1 twice) at 4 tokens each and 4 lists of --a0 at 1 each, 16 in total.
  for (int32_t I = 1; I <= Levels; ++I)
    Css += "--a" + std::to_string(I) + ": var(--a" + std::to_string(I - 1) + ") var(--a" + std::to_string(I - 1) + ");";
  return Css;
}

TEST(BriselCssVar, BudgetsBoundTheExpansion) {
  // The root's store is deliberately left unsubstituted in this test. Running SubstAll would
  // expand the chain inside the root first, and the leaf would then find ready lists instead of
  // references, which changes the token counts the checks rely on.
  TElementChain Chain({ExponentialChain(30), "--use13: var(--a13); --use14: var(--a14); --use30: var(--a30)"});
  TTestElement& Leaf = Chain.Leaf();
  const TBriselCssTokenList* List = nullptr;
  TBriselCssTokenList Tokens = ValueTokens("var(--a13)");
  std::string BaseUrl;
  SubstVarsInTokens(bsid_content, Tokens, Leaf, BaseUrl);
  EXPECT_EQ(Tokens.size(), 8192u) << "4 * 8191 + 8192 = 40956 tokens counted, within the budget";
  // One level more doubles the cost: --a14 would count 4 * 16383 + 16384 = 81916 tokens, so the
  // limit of a run lies between that and the 40956 of --a13. A run that exceeds it is dropped as a
  // whole and does not leave a half-expanded list.
  for (const char* Name : {"--a14", "--a30"}) {
    SCOPED_TRACE(Name);
    Tokens = ValueTokens(std::string("var(") + Name + ")");
    SubstVarsInTokens(bsid_content, Tokens, Leaf, BaseUrl);
    EXPECT_EQ(BriselCssGetRepr(Tokens, 0, -1, true), std::string("var(") + Name + ")") << "over the budget: unchanged";
  }

  // The same through the store: each declaration is one run.
  Leaf.Style.SubstVars(Leaf);
  ASSERT_TRUE(Leaf.GetCustomProperty(BriselFindId("--use13"), List));
  EXPECT_EQ(List->size(), 8192u);
  EXPECT_EQ(Stored(Leaf.Style, BriselFindId("--use14")), "var:var(--a14)");
  EXPECT_EQ(Stored(Leaf.Style, BriselFindId("--use30")), "var:var(--a30)");

  // The runs of one element share four runs' budget: 6 * 40956 tokens fit, a seventh does not.
  std::string Uses;
  for (int32_t I = 0; I < 8; ++I) Uses += "--u" + std::to_string(I) + ": var(--a13);";
  TElementChain Many({ExponentialChain(13), Uses});
  Many.Leaf().Style.SubstVars(Many.Leaf());
  int32_t Resolved = 0;
  // A property whose list still contains a var() was given up. Six runs come to 245736 tokens and
  // seven would come to 286692, so the shared limit lies between the two, and the last two of the
  // eight properties stay as written.
  for (int32_t I = 0; I < 8; ++I)
    Resolved += HasVarFunction(Many.Leaf().Style.GetProperty(BriselFindId("--u" + std::to_string(I))).TokenVec) ? 0 : 1;
  EXPECT_EQ(Resolved, 6);

  // A long text multiplied by a chain of few tokens runs out of the text budget instead.
  const std::string Long(50000, 'x');
  // Each level doubles the one before, so --t7 holds 2^7 = 128 copies of the text and --t8 holds
  // 256. The tokens stay few, 4 * 255 + 256 = 1276 for --t8, which is far below the counts that
  // passed above, so the token budget cannot be what stops it.
  TElementChain Text({"--s: \"" + Long + "\"; --t1: var(--s) var(--s);--t2: var(--t1) var(--t1);"
                      "--t3: var(--t2) var(--t2);--t4: var(--t3) var(--t3);--t5: var(--t4) var(--t4);"
                      "--t6: var(--t5) var(--t5);--t7: var(--t6) var(--t6);--t8: var(--t7) var(--t7)"});
  for (const auto& [Name, Resolved] : {std::pair{"--t7", true}, std::pair{"--t8", false}}) {
    SCOPED_TRACE(Name);
    Tokens = ValueTokens(std::string("var(") + Name + ")");
    SubstVarsInTokens(bsid_content, Tokens, Text.Leaf(), BaseUrl);
    EXPECT_EQ(!HasVarFunction(Tokens), Resolved) << "128 copies fit in 16 MiB, 256 do not";
  }
}

TEST(BriselCssVar, NestingAndVisitingLimits) {
  // Custom properties expanded inside each other: the using property and 255 more fit.
  std::string Css = "--c0: 1px;";
  // Each property refers to the next one once, so the token count grows slowly and the nesting
  // limit is reached first. Expanding --c254 opens 255 properties, --c254 down to --c0, and with
  // the using property that makes 256. --c255 needs one more and is left unchanged.
  for (int32_t I = 1; I <= 260; ++I) Css += "--c" + std::to_string(I) + ": var(--c" + std::to_string(I - 1) + ");";
  TElementChain Chain({Css});
  for (const auto& [Name, Expected] : {std::pair{"--c254", "1px"}, std::pair{"--c255", "var(--c255)"}}) {
    TBriselCssTokenList Tokens = ValueTokens(std::string("var(") + Name + ")");
    std::string BaseUrl;
    SubstVarsInTokens(bsid_width, Tokens, Chain.Leaf(), BaseUrl);
    EXPECT_EQ(BriselCssGetRepr(Tokens, 0, -1, true), Expected) << Name;
  }

  // A substituted value may reach 256 levels below the top, counting where its var() stands.
  const auto Nested = [](int32_t Levels, const std::string& Inner) {
    return std::string(static_cast<size_t>(Levels), '(') + Inner + std::string(static_cast<size_t>(Levels), ')');
  };
  TElementChain Deep({"--deep: " + Nested(200, "1px")});
  // The 200 levels of the value are added to those around its var(): 56 + 200 = 256 is accepted,
  // 57 + 200 = 257 is not.
  for (const auto& [Around, Resolved] : {std::pair{56, true}, std::pair{57, false}}) {
    TBriselCssTokenList Tokens = ValueTokens(Nested(Around, "var(--deep)"));
    std::string BaseUrl;
    SubstVarsInTokens(bsid_content, Tokens, Deep.Leaf(), BaseUrl);
    EXPECT_EQ(!HasVarFunction(Tokens), Resolved) << Around << " levels around the var()";
  }
}

TEST(BriselCssVar, SyntaxAndCounting) {
  struct TRow {
    const char* Args;
    bool Valid;
  } Rows[] = {
      {"--x", true},      {"--x,", true},     {"--x,1px 2px", true}, {"--x,var(--y)", true},
      {"", false},        {"--", false},      {"x", false},          {"-x", false},
      {"--x 1px", false}, {"--x,]", false},   {"--x,!", false},      {"\"--x\"", false},
  };
  for (const TRow& Row : Rows) {
    const TBriselCssTokenList Var = ValueTokens(std::string("var(") + Row.Args + ")");
    ASSERT_EQ(Var.size(), 1u) << Row.Args;
    // The syntax check gets the arguments, which are the children of the function token, not the
    // token itself. The size is asserted first because Var[0] is read here.
    EXPECT_EQ(CheckVarSyntax(Var[0]->Children), Row.Valid) << Row.Args;
  }
  // This way of tokenizing keeps blanks, so the first child is a blank and not the name.
  // CheckVarSyntax therefore depends on a list whose blanks have been removed, as ValueTokens
  // does.
  EXPECT_FALSE(CheckVarSyntax(BriselCssNormalizeStr("var( --x)", cssNormComponentize)[0]->Children)) << "blank kept";

  int32_t Deepest = 0;
  // Counted are a, f, b, the parenthesis, c, d, the bracket and e. The given depth belongs to the
  // top tokens, so a is at 3, b at 4, and c and d at 5.
  EXPECT_EQ(CountTokenNodes(ValueTokens("a f(b (c d)) [e]"), 3, Deepest), 8);
  EXPECT_EQ(Deepest, 5);
  Deepest = 9;
  EXPECT_EQ(CountTokenNodes(TBriselCssTokenList(), 3, Deepest), 0);
  EXPECT_EQ(Deepest, 9) << "only ever raised";

  // A plain text search for "var(" in any case, meant as a quick test before the real work. It may
  // say yes too often, as for "xvar(y", but a blank before the parenthesis is no match.
  for (const auto& [Text, Contains] : {std::pair{"VaR(", true}, std::pair{"xvar(y", true}, std::pair{"var (", false},
                                       std::pair{"va(r(", false}, std::pair{"var", false}})
    EXPECT_EQ(ContainsVarFunc(Text), Contains) << Text;
}

TEST(BriselCssVar, ResolveInText) {
  TElementChain Chain({"--c: #f00; --d: 1px solid red; --t: 10 20; --f: rgb(1,2,3); --n: calc(1px + 2px)", ""});
  const TTestElement* Element = &Chain.Leaf();
  // Free texts are handled more literally than declarations: blanks stay, so "var(--c )" is not
  // resolved although declarations accept "var( --x )". When a var() fails, the rest of its own
  // list remains as written, but the lists around it carry on.
  struct TRow {
    const char* Text;
    const char* Expected;
    const char* Why;
  } Rows[] = {
      {"10", "10", "no var() at all"},
      {"var(--c)", "#f00", "from an ancestor"},
      {"var(--c )", "var(--c )", "a blank before the parenthesis is an argument"},
      {"var(--missing,blue)", "blue", "fallback"},
      {"var(--missing, blue)", " blue", "the fallback keeps its blank"},
      {"var(--d)", "1px solid red", "blanks between substituted tokens"},
      {"translate(var(--t))", "translate(10 20)", "inside a function"},
      {"var(--f) x", "rgb(1,2,3) x", "no blanks at commas"},
      {"var(--n)", "calc(1px + 2px)", "nor around a sign"},
      {"a var(--missing) var(--c)", "a var(--missing) var(--c)", "stops at a var() it cannot resolve"},
      {"f(var(--missing)) var(--c)", "f(var(--missing)) #f00", "which stops only its own list"},
  };
  for (const TRow& Row : Rows) EXPECT_EQ(BriselResolveCssVars(Row.Text, Element), Row.Expected) << Row.Why;
  EXPECT_EQ(BriselResolveCssVars("var(--c)", nullptr), "var(--c)") << "not an HTML element";
}

TEST(BriselCssVar, DeferredCalc) {
  // The font size is 20, the root font size 16, and the viewport 800 by 600. So 10vw + 1rem is 80
  // + 16 = 96px, and 10vmin + 1vmax is 60 + 8 = 68px. The zero x-height counts as unknown and
  // leaves calc(2ex) unresolved.
  const TCalcContext Context{20, 16, 0, 0, 800, 600};
  struct TRow {
    const char* Css;
    int32_t Id;
    const char* Expected;
    const char* Why;
  } Rows[] = {
      {"width: calc(2em + 10px)", bsid_width, "50px", "em"},
      {"width: calc(10vw + 1rem)", bsid_width, "96px", "vw and rem"},
      {"height: calc(50vh - 1em)", bsid_height, "280px", "vh"},
      {"height: calc(10vmin + 1vmax)", bsid_height, "68px", "vmin and vmax"},
      {"font-size: calc(2ex)", bsid_font_size, "calc:calc(2ex)", "ex unknown: stays a token list"},
      {"margin: calc(1em) 5px", bsid_margin_right, "5px", "a shorthand"},
      {"margin: calc(1em) 5px; margin-top: 3px", bsid_margin_top, "3px", "the later longhand wins"},
      {"margin-top: 3px; margin: calc(1em) 5px", bsid_margin_top, "20px", "the later shorthand wins"},
      {"--w: 2px; width: calc(var(--w) + 1em)", bsid_width, "22px", "after var() substitution"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    TElementChain Chain({Row.Css});
    TBriselStyle& Style = Chain.Leaf().Style;
    Chain.SubstAll();
    // This has to follow the substitution, because calc(var(--w) + 1em) cannot be computed while
    // the var() is in it. Afterwards it is 2 + 20 = 22px.
    Style.ResolveCalc(Context);
    EXPECT_EQ(Stored(Style, Row.Id), Row.Expected);
    EXPECT_EQ(CurrentCalcContext, nullptr);
    // Like the current context, this member must be back at its resting value after the call, or
    // it could affect declarations added later.
    EXPECT_EQ(Style.FixedOrder, 0);
  }

  // One key alone (font-size before the font is known), against the parent's size.
  TBriselStyle Style;
  Style.Add("font-size: calc(1.5em); width: calc(1em)", "");
  // An em in font-size refers to the parent's size, so this key has to be resolved before the
  // element's own context can exist: 1.5 * 16 = 24px. The width keeps its calc(), since its em
  // means the new size, which is not known yet.
  Style.ResolveCalcForKey(bsid_font_size, TCalcContext{16, 16, 0, 0, 800, 600});
  EXPECT_EQ(Stored(Style, bsid_font_size), "24px");
  EXPECT_EQ(Stored(Style, bsid_width), "calc:calc(1em)");
  // Resolving a key that the store does not hold must do nothing, and in particular must not
  // create an entry.
  Style.ResolveCalcForKey(bsid_color, Context);
  EXPECT_EQ(Stored(Style, bsid_color), "none");
}

}  // namespace
