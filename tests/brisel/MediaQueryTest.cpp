/*
 * Parses media query text and checks it against made-up device features, from whole queries down
 * to single comparisons. The table test goes through parser and evaluator together, while the
 * later tests look at the parsed tree, the three-valued logic and the numeric comparisons on their
 * own. Query lists are then put into a group, which keeps its last result and reports whether a
 * new evaluation changed it. The last test watches the global intern table, and it needs one
 * evaluation before its first measurement because that evaluation builds the feature table.
 */
#include <gtest/gtest.h>

#include <string>

#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/htmlview/Brisel.MediaQuery.h"

namespace {

// The fields not set here keep the defaults of the struct, and the hover, pointer and
// reduced-motion rows of the table depend on those. Media type 3 is the one that "screen" matches.
TBriselMediaFeatures Screen(float Width, float Height) {
  TBriselMediaFeatures F;
  F.MediaType = 3;
  F.Width = Width;
  F.Height = Height;
  F.DeviceWidth = Width;
  F.DeviceHeight = Height;
  F.Color = 8;
  F.Resolution = 96;
  return F;
}

// The parsed list is a temporary that lives until the end of the full expression, so Check still
// has it.
bool Matches(const char* Text, const TBriselMediaFeatures& F) { return TBriselMediaQueryList::ParseFromString(Text)->Check(F); }

// An unknown feature is neither true nor false: "(foo)" and "not (foo)" both fail, yet "(foo) or
// (width > 0)" matches. A query that does not parse, such as one mixing "and" with "or" on one
// level, simply does not match.
TEST(BriselMediaQuery, Table) {
  TBriselMediaFeatures Hd = Screen(1600, 900);
  // 192 is 2 x 96, which is what makes "2dppx" equal and "min-resolution: 96dpi" true.
  Hd.Resolution = 192;
  TBriselMediaFeatures Square = Screen(500, 500);
  Square.DarkScheme = true;
  const TBriselMediaFeatures Empty = Screen(0, 0);
  struct TRow {
    const char* Query;
    // A reference, so the rows read the locals above. Changing one of those before the loop would
    // change the rows that use it.
    const TBriselMediaFeatures& F;
    bool Want;
  } Rows[] = {
      {"", Hd, true},
      {",", Hd, false},
      {"screen", Hd, true},
      {"print", Hd, false},
      {"print, screen", Hd, true},
      {"tv", Hd, false},
      {"not tv", Hd, true},
      {"only screen", Hd, true},
      {"frobnicator", Hd, false},
      {"not frobnicator", Hd, true},
      {"(min-width: 1600px) and (width: 1600px)", Hd, true},
      {"(width > 1600px)", Hd, false},
      {"(min-width: 100em)", Hd, true},
      {"(max-width: 0)", Empty, true},
      {"(min-width: 500)", Hd, false},
      {"not (min-width: 500)", Hd, false},
      {"(400px < width < 1700px)", Hd, true},
      {"(1700px > width > 400px)", Hd, true},
      {"(400px < width < 1600px)", Hd, false},
      {"(1600px >= width)", Hd, true},
      {"(width < = 2000px)", Hd, false},
      {"(aspect-ratio: 16/9)", Hd, true},
      {"(min-aspect-ratio: 1/1)", Hd, true},
      {"(aspect-ratio: 16/9)", Empty, false},
      {"(min-aspect-ratio: 0)", Empty, false},
      {"(resolution: 2dppx)", Hd, true},
      {"(min-resolution: 96dpi)", Hd, true},
      {"(resolution: infinite)", Hd, false},
      {"(resolution: 2)", Hd, false},
      {"(orientation: portrait)", Square, true},
      {"(orientation: landscape)", Hd, true},
      {"(hover: hover) and (any-hover: hover) and (pointer: fine) and (prefers-reduced-motion: no-preference)", Hd, true},
      {"(pointer: coarse)", Hd, false},
      {"(hover: none)", Hd, false},
      {"(prefers-reduced-motion: reduce)", Hd, false},
      {"(prefers-color-scheme: dark)", Square, true},
      {"(prefers-color-scheme: dark)", Hd, false},
      {"(hover) and (pointer) and (orientation)", Hd, true},
      {"(prefers-reduced-motion)", Hd, false},
      {"(color)", Hd, true},
      {"(monochrome)", Hd, false},
      {"(width)", Empty, false},
      {"(min-orientation: portrait)", Square, false},
      {"(orientation > portrait)", Hd, false},
      {"(foo) or (width > 0)", Hd, true},
      {"(foo) and (width > 0)", Hd, false},
      {"not (foo)", Hd, false},
      {"foo() or (color)", Hd, true},
      {"screen and (color) or (monochrome)", Hd, false},
      {"(color) and (monochrome) or (width)", Hd, false},
      {"only (color)", Hd, false},
      {"(color) screen", Hd, false},
      {"not screen and (color)", Hd, false},
      {"not screen and (monochrome)", Hd, true},
      {"screen and not (monochrome)", Hd, true},
      {"(color) and (not (monochrome))", Hd, true},
      {"((color) or (monochrome)) and (width > 10px)", Hd, true},
      {"(width: 1600PX) and (COLOR)", Hd, true},
      {"(width: 10px}", Hd, false},
      {"(prefers-color-scheme: dim)", Square, false},
      {"(max-width: -1px)", Hd, false},
  };
  for (const TRow& Row : Rows) EXPECT_EQ(Matches(Row.Query, Row.F), Row.Want) << Row.Query;
}

TEST(BriselMediaQuery, ParsedShape) {
  const auto List = TBriselMediaQueryList::ParseFromString("not print and (min-width: 2in), (100px<=height<=2cm)");
  ASSERT_EQ(List->Queries.size(), 2u);
  // Q, W and H point into the list, so List has to outlive them.
  const TBriselMediaQuery& Q = *List->Queries[0];
  EXPECT_TRUE(Q.Negated);
  EXPECT_EQ(Q.MediaType, 2);
  ASSERT_TRUE(Q.Condition);
  const TBriselMediaFeature& W = *Q.Condition->Items[0]->Feature;
  // The "min-" prefix is gone from the name and has become the operator: min-width: 2in is stored
  // as width >= 2 x 96 = 192.
  EXPECT_EQ(W.Name, "width");
  EXPECT_EQ(W.Op, mfOpGreaterEqual);
  EXPECT_FLOAT_EQ(W.Value, 192);
  const TBriselMediaFeature& H = *List->Queries[1]->Condition->Items[0]->Feature;
  // The first operator is kept as written, with its value on the left. It is not turned round into
  // height >= 100px.
  EXPECT_EQ(H.Op, mfOpLessEqual);
  EXPECT_EQ(H.Op2, mfOpLessEqual);
  EXPECT_FLOAT_EQ(H.Value2, float(96 / 2.54L * 2));
  EXPECT_TRUE(TBriselMediaQueryList::ParseFromString("")->IsEmpty());
  const auto Bad = TBriselMediaQueryList::ParseFromString("screen and, print");
  ASSERT_EQ(Bad->Queries.size(), 2u);
  // The broken query keeps its place in the list as a negated type 1, so the list still has two
  // entries and "print" can match by itself.
  EXPECT_TRUE(Bad->Queries[0]->Negated) << "a query that does not parse is not all";
  EXPECT_EQ(Bad->Queries[0]->MediaType, 1);
}

TEST(BriselMediaQuery, LogicAndComparisons) {
  using T = TBriselTrilean;
  EXPECT_EQ(TrilNot(T::trUnknown), T::trUnknown);
  // A false operand settles an "and" and a true one settles an "or". Otherwise the unknown carries
  // through.
  EXPECT_EQ(TrilAnd(T::trUnknown, T::trFalse), T::trFalse);
  EXPECT_EQ(TrilAnd(T::trUnknown, T::trTrue), T::trUnknown);
  EXPECT_EQ(TrilOr(T::trUnknown, T::trTrue), T::trTrue);
  EXPECT_EQ(TrilOr(T::trUnknown, T::trFalse), T::trUnknown);
  // Equality has a small tolerance but the strict comparison has none, so 1.000001 is both equal
  // to 1 and greater than 1. An operator code that is not known gives false.
  EXPECT_TRUE(EvalOp(1.000001f, mfOpEqual, 1));
  EXPECT_TRUE(EvalOp(1.000001f, mfOpLessEqual, 1));
  EXPECT_TRUE(EvalOp(1.000001f, mfOpGreaterEqual, 1));
  EXPECT_FALSE(EvalOp(1.000001f, mfOpNotEqual, 1));
  EXPECT_TRUE(EvalOp(1.000001f, mfOpGreater, 1));
  EXPECT_FALSE(EvalOp(1, 99, 1));
}

TEST(BriselMediaQuery, GroupsRememberTheirResult) {
  TBriselMediaQueryListList Group;
  Group.Add(TBriselMediaQueryList::ParseFromString("(min-width: 500px)"));
  Group.Add(TBriselMediaQueryList::ParseFromString("screen"));
  EXPECT_FALSE(Group.IsUsed()) << "unused until evaluated";
  // The return value says whether the result changed, not whether the group matches.
  EXPECT_TRUE(Group.ApplyMediaFeatures(Screen(600, 400)));
  EXPECT_TRUE(Group.IsUsed());
  EXPECT_FALSE(Group.ApplyMediaFeatures(Screen(600, 400))) << "no change";
  // At 400 px the first list fails while "screen" still matches, so one failing list is enough to
  // make the group unused.
  EXPECT_TRUE(Group.ApplyMediaFeatures(Screen(400, 400)));
  EXPECT_FALSE(Group.IsUsed());
}

TEST(BriselMediaQuery, EvaluationAndKeywordsInternNothing) {
  TBriselMediaQueryList::ParseFromString("(hover)")->Check(Screen(1, 1));  // builds the feature table
  const int32_t Before = BriselInternTableSize();
  for (int Host = 0; Host < 50; ++Host) {
    // Each round brings an unseen keyword and an unseen feature name. Interning them would add up
    // to 100 entries to the table over the 50 rounds.
    const std::string Query = "(prefers-color-scheme: host" + std::to_string(Host) + "), (frob" +
                              std::to_string(Host) + ": 1) or (pointer: fine)";
    const auto List = TBriselMediaQueryList::ParseFromString(Query);
    List->Check(Screen(float(Host), 10));
  }
  EXPECT_EQ(BriselInternTableSize(), Before);
}

}  // namespace
