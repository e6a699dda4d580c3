/*
 * Parses short CSS texts and checks the selectors, styles, media groups and font faces that come
 * out of them. The tests rely on an order of calls: parsing fills the lists in source order,
 * SortSelectors then puts the selectors into cascade order and builds the candidate index, and
 * ApplyMediaFeatures decides which media groups are in use. Parsing a second text into the same
 * sheet adds to what is there. The last test measures the shared intern table before and after
 * many similar sheets.
 */
#include <gtest/gtest.h>

#include <string>

#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/htmlview/Brisel.Stylesheet.h"

namespace {

// The face list is set before the parse, because that is when @font-face rules are handed over. No
// media list is passed in, so rules outside @media carry no media group.
std::unique_ptr<TBriselStylesheet> Sheet(const std::string& Css, TBriselFontFaceList* FontFaces = nullptr) {
  auto S = std::make_unique<TBriselStylesheet>();
  S->FontFaces = FontFaces;
  S->ParseCssStylesheet(Css, "", TBriselDocumentMode::dmNoQuirks, nullptr, true);
  return S;
}

TBriselMediaFeatures Screen(float Width) {
  TBriselMediaFeatures F;
  F.MediaType = 3;
  F.Width = Width;
  F.Height = 500;
  return F;
}

TEST(BriselStylesheet, RulesAndAtRules) {
  struct TRow {
    const char* Css;
    // Counts selectors, not rules: "h1, p" gives 2. One unknown pseudo-class drops the whole rule,
    // so "h1, p:frobnicate" gives 0 and not 1. An @supports condition that is false or malformed
    // drops its contents as well.
    size_t Selectors;
  } Rows[] = {
      {"h1, p:frobnicate { color: red }", 0},
      {"h1, p { color: red }", 2},
      {"@media screen;", 0},
      {"@layer base; @charset \"x\"; @import url(a.css); @page { margin: 0 } @keyframes k { from {} }", 0},
      {"@layer base { a {} b {} }", 2},
      {"@supports (display: flex) { a {} }", 1},
      {"@supports not (display: flex) { a {} }", 0},
      {"@supports (a: b) and (display: block) { a {} }", 0},
      {"@supports (display: block) and (color: red) or (margin: 0) { a {} }", 0},
      {"@supports (display: block) and { a {} }", 0},
      {"@supports selector(p > a) { a {} }", 1},
      {"@supports selector(p:frob) { a {} }", 0},
      {"@supports ((display: block) or (frob: 1)) and (not (x: y)) { a {} }", 1},
      {"@SUPPORTS (DISPLAY: block) { a {} }", 1},
      {"@supports [display: block] { a {} }", 0},
      {"@font-face { font-family: x; src: url(x.woff) }", 0},
      {"a {} b { color: red; }", 2},
  };
  for (const TRow& Row : Rows) EXPECT_EQ(Sheet(Row.Css)->Selectors.size(), Row.Selectors) << Row.Css;

  // An important declaration beats a later plain one, so blue stays although green follows. The
  // unknown property frob is dropped, while the custom property --v is kept.
  const auto S = Sheet("a { color: red; color: blue !important; color: green; width: 1px; frob: 1; --v: x }");
  ASSERT_EQ(S->Styles.size(), 1u);
  EXPECT_EQ(S->Styles[0]->Count(), 3) << "color, width and --v";
  const TBriselPropertyValue& Color = S->Styles[0]->GetProperty(bsid_color);
  ASSERT_EQ(Color.Kind, TBriselPropertyValueKind::pvkColor);
  EXPECT_TRUE(Color.Important);
  EXPECT_EQ(Color.ColorValue, TBriselWebColor::Create(0, 0, 255, 255));
  // The selector points at the very style object held in Styles, not at a copy of it.
  EXPECT_EQ(S->Selectors[0]->Style, S->Styles[0].get());
}

TEST(BriselStylesheet, FontFacesGoToTheRegistry) {
  TBriselFontFaceList Faces;
  // The temporary sheet is destroyed at the end of this statement, so the faces checked below must
  // live on in the list without it.
  Sheet("@font-face { font-family: \"My Font\"; src: url(a.woff2) format('WOFF2'), url('b.ttf'); font-weight: bold;"
        " font-style: italic } @font-face { font-family: x }",
        &Faces);
  ASSERT_EQ(Faces.size(), 1u) << "a rule without a source adds nothing";
  EXPECT_EQ(Faces[0]->Family, "My Font");
  ASSERT_EQ(Faces[0]->Sources.size(), 2u);
  // Format names are stored in lower case: 'WOFF2' becomes woff2.
  EXPECT_EQ(Faces[0]->Sources[0].Format, "woff2");
  EXPECT_EQ(Faces[0]->Sources[1].Url, "b.ttf");
  EXPECT_EQ(Faces[0]->Weight, 700);
  EXPECT_TRUE(Faces[0]->Italic);
}

TEST(BriselStylesheet, CascadeOrderAndIndex) {
  auto S = Sheet("div.a#b {} p.x {} div {} * {} [href] {} :hover {} .a .b {} p {} q#z {} .later {}");
  EXPECT_FALSE(S->GetCandidatesByTag(bsid_div)) << "no index before SortSelectors";
  S->SortSelectors();
  ASSERT_TRUE(S->GetCandidatesById(BriselIdCS("b")));
  EXPECT_EQ(S->GetCandidatesById(BriselIdCS("b"))->size(), 1u);
  EXPECT_EQ(S->GetCandidatesByClass(BriselIdCS("x"))->size(), 1u);
  EXPECT_EQ(S->GetCandidatesByClass(BriselIdCS("b"))->size(), 1u) << ".a .b is filed under its rightmost class";
  EXPECT_FALSE(S->GetCandidatesByClass(BriselIdCS("a"))) << "div.a#b is filed under its id only";
  EXPECT_EQ(S->GetCandidatesByTag(bsid_div)->size(), 1u);
  EXPECT_EQ(S->GetCandidatesByTag(bsid_p)->size(), 1u);
  // The three are *, [href] and :hover, which have no id, class or tag to be filed under.
  EXPECT_EQ(S->GetUniversalCandidates()->size(), 3u);
  // Cascade order: ascending specificity, source order among equals.
  std::string Orders;
  for (const auto& Sel : S->Selectors) Orders += std::to_string(Sel->Order) + " ";
  // Specificity as (ids, classes, tags): * is (0,0,0), div and p (0,0,1), [href], :hover and
  // .later (0,1,0), p.x (0,1,1), .a .b (0,2,0), q#z (1,0,1), div.a#b (1,1,1).
  EXPECT_EQ(Orders, "3 2 7 4 5 9 1 6 8 0 ");
}

TEST(BriselStylesheet, MediaGroups) {
  auto S = Sheet("@media screen { @media (min-width: 600px) { a {} } b {} } c {}");
  ASSERT_EQ(S->Selectors.size(), 3u);
  EXPECT_EQ(S->MediaLists.size(), 2u);
  const TBriselCssSelector& A = *S->Selectors[0];
  ASSERT_TRUE(A.Media);
  EXPECT_EQ(A.Media->Lists.size(), 2u) << "nested media rules need both lists";
  EXPECT_FALSE(S->Selectors[2]->Media);
  EXPECT_FALSE(A.Media->IsUsed()) << "rules in media rules do not apply before the first evaluation";
  S->ApplyMediaFeatures(Screen(800));
  EXPECT_TRUE(A.Media->IsUsed());
  EXPECT_TRUE(S->Selectors[1]->Media->IsUsed());
  // At width 500 the 600px minimum stops matching, which is a change; at 700 both lists answer as
  // they did at 800.
  EXPECT_TRUE(S->WouldMediaChange(Screen(800), Screen(500)));
  EXPECT_FALSE(S->WouldMediaChange(Screen(800), Screen(700)));
  S->ApplyMediaFeatures(Screen(500));
  EXPECT_FALSE(A.Media->IsUsed());

  // A text given with its own media list: the inner media rule's group holds both lists.
  TBriselStylesheet T;
  auto Group = std::make_unique<TBriselMediaQueryListList>();
  Group->Add(TBriselMediaQueryList::ParseFromString("print"));
  T.ParseCssStylesheet("x {} @media (color) { y {} }", "", TBriselDocumentMode::dmNoQuirks, std::move(Group), true);
  ASSERT_EQ(T.Selectors.size(), 2u);
  EXPECT_EQ(T.Selectors[0]->Media->Lists.size(), 1u);
  EXPECT_EQ(T.Selectors[1]->Media->Lists.size(), 2u);
  EXPECT_EQ(T.MediaLists.size(), 2u);
  EXPECT_EQ(T.MediaGroups.size(), 2u);
}

TEST(BriselStylesheet, OrderGrowsAcrossTexts) {
  TBriselStylesheet S;
  S.ParseCssStylesheet("a {}", "", TBriselDocumentMode::dmNoQuirks, nullptr, true);
  S.ParseCssStylesheet("a {}", "", TBriselDocumentMode::dmNoQuirks, nullptr, true);
  S.SortSelectors();
  // Both selectors have equal specificity, so the order number alone separates them. It must carry
  // on from the first text instead of restarting at 0.
  EXPECT_EQ(S.Selectors[0]->Order, 0);
  EXPECT_EQ(S.Selectors[1]->Order, 1);
}

// The status line, message boxes and tiles rebuild their documents every tick and per host:
// once a kind of document has been parsed, parsing it again with other values (host names,
// figures, unknown properties and at-rules, media keywords) must not grow the intern table.
TEST(BriselStylesheet, RepeatedSheetsInternNothingNew) {
  const auto Generated = [](int Tick) {
    const std::string N = std::to_string(Tick);
    // Adding 100000 keeps the colour at six digits, for example #100007 for tick 7.
    return ".host { color: #" + std::to_string(100000 + Tick) + "; width: " + N + "px; frob-" + N + ": 1 }"
           "@media (prefers-color-scheme: x" + N + ") and (width > " + N + "px) { .status { margin: " + N + "px } }"
           "@supports (frob-" + N + ": 1) or (display: flex) { .tile { opacity: 0." + N + " } }"
           "@frob-" + N + " { } @layer l" + N + " { p { --custom: v" + N + " } }"
           ".tile:nth-child(" + N + "n+" + N + "):hover > span::before { content: 'host " + N + "' }";
  };
  Sheet(Generated(0))->ApplyMediaFeatures(Screen(100));
  // The baseline is taken after one parse and one media evaluation, so the names this kind of
  // sheet brings are already in the table. SortSelectors first runs inside the loop, so it may not
  // add entries either.
  const int32_t Before = BriselInternTableSize();
  for (int Tick = 1; Tick < 200; ++Tick) {
    auto S = Sheet(Generated(Tick));
    S->SortSelectors();
    S->ApplyMediaFeatures(Screen(float(Tick)));
  }
  EXPECT_EQ(BriselInternTableSize(), Before);
}

}  // namespace
