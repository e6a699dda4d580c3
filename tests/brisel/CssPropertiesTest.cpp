// Transform and transform-origin text parsers of the computed style.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "brisel/source/htmlview/Brisel.CssProperties.h"

namespace {

using enum TBriselCssUnits;

// Five significant digits hide float noise, so the expected texts can be round: 3.14159rad comes
// to about 179.99985 degrees and prints as 180.
std::string Num(float V) {
  char Buffer[32];
  std::snprintf(Buffer, sizeof Buffer, "%.5g", static_cast<double>(V));
  return Buffer;
}

// The table is indexed by the enum value, so its order must follow TBriselCssUnits exactly; a unit
// added there without a name here shifts the later names or reads past the end.
const char* UnitName(TBriselCssUnits U) {
  static const char* const Names[] = {"none", "%",  "in",   "cm",   "mm", "em", "ex",  "pt",  "pc",
                                      "px",   "vw", "vh",   "vmin", "vmax", "rem", "ch", "fr", "cqw",
                                      "cqh",  "cqi", "cqb", "cqmin", "cqmax", "calc"};
  return Names[static_cast<size_t>(U)];
}

std::string Len(const TBriselCssLength& L) { return Num(L.Val()) + UnitName(L.Units()); }

// translate(x y), scale(x y), rotate(a), skew(x y), matrix(a b c d e f), with the values a kind
// does not use shown only when they are not 0.
std::string Describe(const TBriselTransformOps& Ops) {
  // Both tables are indexed by Op.Kind and must keep the order of its values. Used holds how many
  // entries of M belong to a kind; it is 0 for translate, whose values are the two lengths
  // instead.
  static const char* const Names[] = {"translate", "scale", "rotate", "skew", "matrix"};
  static const int Used[] = {0, 2, 1, 2, 6};
  std::string S;
  for (const TBriselTransformOp& Op : Ops) {
    // The separator depends on S being empty, so an empty list gives "", which is what rows for
    // rejected or absent functions expect.
    S += S.empty() ? "" : " ";
    S += Names[Op.Kind];
    S += "(";
    if (Op.Kind == BriselTransformTranslate) S += Len(Op.TranslateX) + " " + Len(Op.TranslateY);
    for (int I = 0; I < Used[Op.Kind]; ++I) S += (I ? " " : "") + Num(Op.M[I]);
    // Printing leftovers makes a row fail when the parser writes to a slot its kind does not use:
    // a rotate by 45 with 2 in M[1] would read "rotate(45 M1=2)".
    for (int I = Used[Op.Kind]; I < 6; ++I)
      if (Op.M[I] != 0) S += " M" + std::to_string(I) + "=" + Num(Op.M[I]);
    // Only the values are looked at, so a leftover unit on a zero length goes unnoticed.
    if (Op.Kind != BriselTransformTranslate && (Op.TranslateX.Val() != 0 || Op.TranslateY.Val() != 0))
      S += " stray translation";
    S += ")";
  }
  return S;
}

// Three-dimensional functions are flattened: translate3d and scale3d lose z, rotateX(60deg)
// becomes a vertical scale by cos 60 = 0.5, and matrix3d keeps entries 1, 2, 5, 6, 13 and 14. For
// rotate3d about z only the sign of z counts, and an axis of x alone gives no operation. Angles
// end in degrees, so 100grad is 90. Overflow gives 0 at either step: 1e39 does not fit a float,
// while 1e38 does but its product with 360 does not. An unmatched closing bracket ends parsing,
// and a missing one is tolerated.
TEST(BriselCssTransform, ParseTransformOps) {
  struct Row {
    const char* Text;
    const char* Expected;
  } Rows[] = {
      {"translate(10px) rotate(45deg)", "translate(10px 0px) rotate(45)"},
      {"translate(10px, 20%)", "translate(10px 20%)"},
      {"translate3d(1px, 2px, 3px)", "translate(1px 2px)"},
      {"translateX(2em)", "translate(2em 0px)"},
      {"translatex(1e2px)", "translate(100px 0px)"},
      {"translateX(.5em)", "translate(0.5em 0px)"},
      {"translateX(-.5px)", "translate(-0.5px 0px)"},
      {"translateX(10foo)", "translate(10px 0px)"},
      {"translateX(abc)", "translate(0px 0px)"},
      {"translateX(3ex)", "translate(3ex 0px)"},
      {"translateX(2E1Rem)", "translate(20rem 0px)"},
      {"translateX(5none)", "translate(5px 0px)"},
      {"translateY(5vh)", "translate(0px 5vh)"},
      {"translate()", "translate(0px 0px)"},
      {"rotate(0.5turn)", "rotate(180)"},
      {"rotate(3.14159rad)", "rotate(180)"},
      {"rotate(100grad)", "rotate(90)"},
      {"rotate(30)", "rotate(30)"},
      {"rotate(-30DEG)", "rotate(-30)"},
      {"rotateZ(1e39turn)", "rotate(0)"},
      {"rotate(1e38turn)", "rotate(0)"},
      {"scale(2)", "scale(2 2)"},
      {"scale(2, 3)", "scale(2 3)"},
      {"scale()", "scale(1 1)"},
      {"scale3d(2, 3, 4)", "scale(2 3)"},
      {"scaleY(3)", "scale(1 3)"},
      {"scaleX(3)", "scale(3 1)"},
      {"scaleX()", "scale(0 1)"},
      {"rotateX(60deg)", "scale(1 0.5)"},
      {"rotateY(60deg)", "scale(0.5 1)"},
      {"rotateX()", "scale(1 1)"},
      {"rotate3d(0, 0, -1, 30deg)", "rotate(-30)"},
      {"rotate3d(0, 0, 2, 30deg)", "rotate(30)"},
      {"rotate3d(1, 0, 0, 30deg)", ""},
      {"rotate3d(0, 0, 0, 30deg)", ""},
      {"rotate3d(0, 0, 1)", ""},
      {"skew(10deg, 20deg)", "skew(10 20)"},
      {"skew(10deg)", "skew(10 0)"},
      {"skewX(0.25turn)", "skew(90 0)"},
      {"skewY(5)", "skew(0 5)"},
      {"matrix(1, 2, 3, 4, 5, 6)", "matrix(1 2 3 4 5 6)"},
      {"matrix(1, 2, 3)", ""},
      {"matrix(1,2,3,4,5,x)", "matrix(1 2 3 4 5 0)"},
      {"matrix3d(1,2,0,0, 3,4,0,0, 0,0,1,0, 5,6,0,1)", "matrix(1 2 3 4 5 6)"},
      {"matrix3d(1,2,3,4,5,6)", ""},
      {"perspective(100px) scale(2)", "scale(2 2)"},
      {"none", ""},
      {"", ""},
      {"   ", ""},
      {"SCALE(2),\trotate(1deg)", "scale(2 2) rotate(1)"},
      {"translate(calc(1px + 2px), 3px)", "translate(0px 3px)"},
      {"scale(2", "scale(2 2)"},
      {"scale(2)) rotate(5)", "scale(2 2)"},
      {"rotate(5) garbage", "rotate(5)"},
  };
  for (const Row& R : Rows) EXPECT_EQ(Describe(ParseTransformOps(R.Text)), R.Expected) << R.Text;
}

// The helpers are tested apart from the transform parser, so a failing row points to the stage
// that broke: number, number with unit, typed value or argument list.
TEST(BriselCssTransform, NumbersUnitsAndArguments) {
  struct FloatRow {
    const char* Text;
    bool Ok;
    // The value expected afterwards, also for rejected text. Overflow is a failure (1e39), but
    // underflow is accepted as 0 (1e-50).
    float Value;
  } Floats[] = {
      {"1.5", true, 1.5f},  {" \t2\n", true, 2},   {".5", true, 0.5f},  {"-.5", true, -0.5f}, {"+.5", true, 0.5f},
      {"+3", true, 3},      {"-1e3", true, -1000}, {"5.", true, 5},     {"", false, 0},       {"  ", false, 0},
      {".", true, 0},       {"-", false, 0},       {"+", false, 0},     {"+-1", false, 0},    {"1e", false, 0},
      {"1px", false, 0},    {"1 2", false, 0},     {"inf", false, 0},   {"nan", false, 0},    {"1e39", false, 0},
      {"0x10", false, 0},   {"1e-50", true, 0},
  };
  for (const FloatRow& R : Floats) {
    // No row expects -99, so a parse that fails without storing 0 is caught by the value check.
    float V = -99;
    EXPECT_EQ(ParseLenientFloat(R.Text, V), R.Ok) << R.Text;
    EXPECT_FLOAT_EQ(V, R.Value) << R.Text;
  }

  // An "e" belongs to the number only when an exponent with digits follows: "1e3px" splits after
  // 1e3, but "2ex" and "2e+" split after the 2. The number part is not validated, so "1.2.3"
  // passes whole. Units come back in lower case.
  struct SplitRow {
    const char* Text;
    const char* Number;
    const char* Unit;
  } Splits[] = {
      {"12.5px", "12.5", "px"},  {" -3EM ", "-3", "em"},     {"1e3px", "1e3", "px"},   {"1e-3%", "1e-3", "%"},
      {"2ex", "2", "ex"},        {"2e+", "2", "e+"},         {"+.5 Rad", "+.5", "rad"}, {"abc", "", "abc"},
      {"", "", ""},              {"1.2.3deg", "1.2.3", "deg"}, {"5e2e3", "5e2", "e3"},
  };
  for (const SplitRow& R : Splits) {
    // Both outputs start with junk because the function must overwrite them even when a part is
    // empty, as with "abc" or "".
    std::string Number = "stale", Unit = "stale";
    SplitNumberUnit(R.Text, Number, Unit);
    EXPECT_EQ(Number, R.Number) << R.Text;
    EXPECT_EQ(Unit, R.Unit) << R.Text;
  }

  // A missing or unknown unit falls back to px, and so does "calc", although UnitName has that
  // name. A malformed number gives 0px.
  struct LenRow {
    const char* Text;
    const char* Expected;
  } Lens[] = {{"10", "10px"},        {"10%", "10%"},    {"1in", "1in"},      {"2cqmax", "2cqmax"},
              {"3vmin", "3vmin"},    {"1fr", "1fr"},    {"4PT", "4pt"},      {"7calc", "7px"},
              {"1.2.3px", "0px"},    {"", "0px"},       {"-2.5mm", "-2.5mm"}};
  for (const LenRow& R : Lens) EXPECT_EQ(Len(ParseTransformLen(R.Text)), R.Expected) << R.Text;

  EXPECT_FLOAT_EQ(ParseTransformNumber(" 2.5 "), 2.5f);
  // Unlike a length, a plain number takes no unit, so the whole text is rejected and 0 returned.
  EXPECT_FLOAT_EQ(ParseTransformNumber("2px"), 0);
  EXPECT_FLOAT_EQ(ParseTransformAngle("x"), 0);
  EXPECT_FLOAT_EQ(ParseTransformAngle("-0.25turn"), -90);

  // Commas split only outside brackets: in "f(g(1,2),3),4" the first two lie at depths 2 and 1,
  // and only the last separates arguments. Empty arguments are dropped, and a stray closing
  // bracket does not stop the next comma from splitting.
  struct ArgsRow {
    const char* Text;
    std::vector<std::string> Expected;
  } Args[] = {
      {"1, 2 ,3", {"1", "2", "3"}},
      {"calc(1px, 2px), 3", {"calc(1px, 2px)", "3"}},
      {" , a,, b , ", {"a", "b"}},
      {"", {}},
      {" \t", {}},
      {"a) , b", {"a)", "b"}},
      {"f(g(1,2),3),4", {"f(g(1,2),3)", "4"}},
  };
  for (const ArgsRow& R : Args) EXPECT_EQ(SplitTransformArgs(R.Text), R.Expected) << R.Text;
}

// Side keywords choose their own axis whatever the order, so "20px right" gives x 100% and leaves
// 20px for y. A single value leaves the other axis at 50%, a third value is ignored, and unknown
// words count as zero lengths.
TEST(BriselCssTransform, ParseTransformOrigin) {
  struct Row {
    const char* Text;
    const char* X;
    const char* Y;
  } Rows[] = {
      {"", "50%", "50%"},
      {"   ", "50%", "50%"},
      {"left", "0%", "50%"},
      {"right", "100%", "50%"},
      {"top", "50%", "0%"},
      {"BOTTOM", "50%", "100%"},
      {"center", "50%", "50%"},
      {"10px", "10px", "50%"},
      {"top left", "0%", "0%"},
      {"left top", "0%", "0%"},
      {"bottom right", "100%", "100%"},
      {"right 20px", "100%", "20px"},
      {"20px right", "100%", "20px"},
      {"center top", "50%", "0%"},
      {"10px 20px 30px", "10px", "20px"},
      {"\t10%\t\t 2em ", "10%", "2em"},
      {"foo bar", "0px", "0px"},
  };
  for (const Row& R : Rows) {
    // No row expects -1cm, so an axis the parser forgets to set shows up even where the default of
    // 50% is wanted.
    TBriselCssLength X = TBriselCssLength::Create(-1, cssUnitsCm), Y = X;
    ParseTransformOrigin(R.Text, X, Y);
    EXPECT_EQ(Len(X), R.X) << R.Text;
    EXPECT_EQ(Len(Y), R.Y) << R.Text;
  }
}

}  // namespace
