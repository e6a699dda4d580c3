// The readers of declaration values: lengths and math functions, colours, angles, URLs,
// background positions and sizes, borders, side lists and fonts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "brisel/source/htmlview/Brisel.CssParser.h"
#include "brisel/source/htmlview/Brisel.CssValues.h"
#include "tests/brisel/CssSuiteJson.h"
#include "tests/brisel/CssValueText.h"
#include "support/SuiteData.h"

namespace {

// The usual option set: lengths and percentages, with no bare numbers. A bare zero is the
// exception, so "0" reads as 0px under these options while "5" is refused unless lenNumber or
// lenInteger is added.
constexpr uint32_t LP = lenLength | lenPercentage;

// The single component value of a text, read by BriselParseCssLength; "fail" when it is refused.
std::string ReadLength(std::string_view Text, uint32_t Options, std::string_view Keywords = "") {
  // BriselTokenAt gives null for an index past the end, so an empty text can go through the same
  // call as the others. Just token 0 is read, so tokens after it do not change the result. T owns
  // the tokens and has to outlive the pointer taken from it.
  const TBriselCssTokenList T = ValueTokens(Text);
  TBriselCssLength L;
  if (!BriselParseCssLength(BriselTokenAt(T, 0), L, Options, Keywords)) return "fail";
  return LengthText(L);
}

TEST(BriselCssValues, Lengths) {
  // Rows run from plain dimensions to calc() and then to the comparison functions. Absolute units
  // fold to px at 96 to the inch: calc(1in - 2pt + 1pc) is 96 - 2.666667 + 16 = 109.333336px, the
  // last digits being float rounding. Keywords is a list separated by semicolons, and kwN in the
  // result is the index in it, so "Medium" in "thin;medium;thick" gives kw1.
  struct TRow {
    const char* Text;
    // lenNonNegative works differently on plain values and on math. "-3px" is refused outright,
    // but calc(-10px) is raised to 0px, and calc(-10px + 50%) is kept as it is, because its sign
    // depends on what the percentage refers to. Large values are limited, not refused: 1e9px
    // becomes 1e+07px and the number 2e10 becomes 1e+09.
    uint32_t Options;
    const char* Keywords;
    // For min() and max(), pure px arguments merge into one and so do pure percentages, the px one
    // printed first: max(1%, 5%, 2px) becomes max(2px|5%). Mixed sums such as 1px+1% cannot merge
    // and keep their own place. Three operands may remain after merging, so three mixed sums plus
    // 4px are refused while two mixed sums plus 3px are read.
    const char* Expected;
  } Rows[] = {
      {"0", lenPercentage, "", "0px"},  // a bare zero is a length whatever the options
      {"0", LP | lenNonNegative, "", "0px"},
      {"-0.5", lenNumber | lenNonNegative, "", "fail"},
      {"5", LP, "", "fail"},
      {"5", LP | lenNumber, "", "5"},
      {"5", LP | lenInteger, "", "5"},
      {"2.5", LP | lenInteger, "", "fail"},
      {"2e10", lenNumber, "", "1e+09"},
      {"12PX", lenLength, "", "12px"},
      {"1.5em", lenLength, "", "1.5em"},
      {"3cqmax", lenLength, "", "3cqmax"},
      {"1fr", lenLength, "", "1fr"},
      {"12q", lenLength, "", "fail"},
      {"5deg", lenLength, "", "fail"},
      {"5px", lenPercentage, "", "fail"},
      {"50%", lenLength, "", "fail"},
      {"50%", LP, "", "50%"},
      {"-50%", LP | lenNonNegative, "", "fail"},
      {"-3px", lenLength | lenNonNegative, "", "fail"},
      {"1e9px", lenLength, "", "1e+07px"},
      {"Medium", lenLength, "thin;medium;thick", "kw1"},
      {"medium-ish", lenLength, "thin;medium;thick", "fail"},
      {"auto", lenLength, "", "fail"},
      {"\"5px\"", LP, "", "fail"},
      // calc()
      {"calc(10px + 5%)", LP, "", "10px+5%"},
      {"calc(50%)", LP, "", "50%"},
      {"calc(2 * 3px)", LP, "", "6px"},
      {"calc(3px * 2)", LP, "", "6px"},
      {"calc(3px * 2px)", LP, "", "fail"},
      {"calc(10px / 0)", LP, "", "fail"},
      {"calc(10px / 2px)", LP, "", "fail"},
      {"calc(10px / 4)", LP, "", "2.5px"},
      {"calc(10px + 5)", LP, "", "fail"},
      {"calc(10px + 0)", LP, "", "10px"},
      {"calc(2 * 3)", LP | lenNumber, "", "6"},
      {"calc(2 * 3)", LP, "", "fail"},
      {"calc(0)", LP, "", "0px"},
      {"calc(1e20px)", LP, "", "1e+07px"},
      {"calc(1e20px * 1e20)", LP, "", "1e+07px"},
      {"calc(-10px)", LP | lenNonNegative, "", "0px"},
      {"calc(-10px + 50%)", LP | lenNonNegative, "", "-10px+50%"},
      {"calc(10px 20px)", LP, "", "10px"},
      {"calc((10px + 2px) * 2)", LP, "", "24px"},
      {"calc(calc(1px) + 1px)", LP, "", "2px"},
      {"calc(min(1px, 2px))", LP, "", "fail"},
      {"calc(1in - 2pt + 1pc)", LP, "", "109.333336px"},
      {"calc(2.54cm - 10mm)", LP, "", "58.204723px"},
      {"CALC(1px + 1px)", LP, "", "2px"},
      {"calc()", LP, "", "fail"},
      {"calc(1px +)", LP, "", "fail"},
      {"calc(2em)", LP, "", "fail"},
      {"calc(1px)", lenNumber, "", "fail"},
      {"foo(1px)", LP, "", "fail"},
      // min(), max(), clamp()
      {"min(calc(1px + 1px), 3px)", LP, "", "min(2px)"},
      {"min(10px, 20px, 30%)", LP, "", "min(10px|30%)"},
      {"max(10px + 5%, 20px)", LP, "", "max(10px+5%|20px)"},
      {"max(1%, 5%, 2px)", LP, "", "max(2px|5%)"},
      {"min(1px + 1%, 2px + 2%, 3px + 3%, 4px)", LP, "", "fail"},
      {"min(1px + 1%, 2px + 2%, 3px)", LP, "", "min(1px+1%|2px+2%|3px)"},
      {"min(4)", LP, "", "min(4px)"},
      {"clamp(10px, 50%, 30px)", LP, "", "clamp(10px|50%|30px)"},
      {"clamp(10px, 50%)", LP, "", "fail"},
      {"clamp(10px, 5vw, 30px)", LP, "", "fail"},
      {"min(1px,)", LP, "", "fail"},
      {"min(1px 2px)", LP, "", "fail"},
      {"MAX(1px, 2px)", LP, "", "max(2px)"},
      {"min()", LP, "", "fail"},
  };
  // The row's text is added to the message because a failure inside the loop would otherwise show
  // the two results without saying which row they belong to.
  for (const TRow& Row : Rows) EXPECT_EQ(ReadLength(Row.Text, Row.Options, Row.Keywords), Row.Expected) << Row.Text;
}

TEST(BriselCssValues, ElementUnitsNeedAContext) {
  // The values are, in order, the font size, the root font size, the x-height, the width for ch,
  // and the viewport's width and height. So 10vw - 1vh is 80 - 6 = 74px, and 10vmin + 10vmax is 60
  // + 80 = 140px. A zero means the measure is unknown, which is why 2ex is refused and not read as
  // 0px.
  const TCalcContext Context{16, 10, 0, 8, 800, 600};
  struct TRow {
    const char* Text;
    const char* Expected;
  } Rows[] = {
      {"calc(2em)", "32px"},
      {"calc(1rem + 10%)", "10px+10%"},
      {"calc(2ex)", "fail"},  // no x-height known
      {"calc(2ch)", "16px"},
      {"calc(10vw - 1vh)", "74px"},
      {"calc(10vmin + 10vmax)", "140px"},
      {"clamp(10px, 5vw, 30px)", "clamp(10px|40px|30px)"},
      {"2em", "2em"},  // plain dimensions keep their unit; only math folds them
  };
  {
    // The scope object makes Context current for the calls below it, and its destructor takes it
    // away again. The inner block exists to end that lifetime before the checks that follow, which
    // expect no current context and calc(2em) refused once more.
    const TCalcContextScope Scope(Context);
    for (const TRow& Row : Rows) EXPECT_EQ(ReadLength(Row.Text, LP), Row.Expected) << Row.Text;
  }
  EXPECT_EQ(CurrentCalcContext, nullptr);
  EXPECT_EQ(ReadLength("calc(2em)", LP), "fail");
}

TEST(BriselCssValues, DeferredDetection) {
  struct TRow {
    const char* Text;
    // ContextUnit asks for a font or viewport unit at any depth, even inside an unknown function
    // like foo(). Deferred asks for such a unit inside a math function, so "10px 2em" has the
    // first but not the second. A var() counts for neither: calc(var(--x) * 2) shows no unit until
    // it has been substituted.
    bool ContextUnit, Deferred, Var;
  } Rows[] = {
      {"10px 2em", true, false, false},
      {"calc(10px + 5%)", false, false, false},
      {"calc(1em + 5%)", true, true, false},
      {"linear-gradient(red calc(1VW), blue)", true, true, false},
      {"clamp(1px, 2rem, 3px)", true, true, false},
      {"foo(1vh)", true, false, false},
      {"calc(1px + (2 * 1vmin))", true, true, false},
      {"calc(1px + 2%)", false, false, false},
      {"1px var(--x)", false, false, true},
      {"calc(var(--x) * 2)", false, false, true},
  };
  for (const TRow& Row : Rows) {
    const TBriselCssTokenList T = ValueTokens(Row.Text);
    EXPECT_EQ(HasCalcContextUnit(T), Row.ContextUnit) << Row.Text;
    EXPECT_EQ(HasDeferredCalc(T), Row.Deferred) << Row.Text;
    EXPECT_EQ(HasVarFunction(T), Row.Var) << Row.Text;
  }
}

std::string ReadColor(std::string_view Text) {
  const TBriselCssTokenList T = ValueTokens(Text);
  TBriselWebColor C;
  // As in ReadLength, a refusal is turned into the text "fail", so that one string comparison
  // covers both the returned flag and the colour.
  if (!BriselParseCssColor(BriselTokenAt(T, 0), C)) return "fail";
  return ColorText(C);
}

TEST(BriselCssValues, Colors) {
  // Channels are limited to their range and then rounded, with halves going to the even number:
  // 1.5 and 2.5 both give 2, and an alpha of 50% is 127.5, which gives 128. Hues wrap around the
  // circle, so -120 is 240 (blue) and 720 is 0 (red). In short hex forms each digit is doubled, so
  // the "d" of #abcd is an alpha of dd, or 221.
  struct TRow {
    const char* Text;
    const char* Expected;
  } Rows[] = {
      {"rgb(255 0 0 / 50%)", "rgba(255,0,0,128)"},
      {"rgba(255, 0, 0, 0.5)", "rgba(255,0,0,128)"},
      {"rgb(100%, 0%, 0%)", "rgba(255,0,0,255)"},
      {"rgb(300, -5, 0)", "rgba(255,0,0,255)"},
      {"rgb(1, 2)", "fail"},
      {"rgb(1, 2, 3, 4, 5)", "fail"},
      {"rgb(1, 2, 3, 2)", "rgba(1,2,3,255)"},
      {"rgb(1, 2, 3, -1)", "rgba(1,2,3,0)"},
      {"rgb(1.5, 2.5, 0.4)", "rgba(2,2,0,255)"},
      {"rgb(1px, 2, 3)", "fail"},
      {"rgb(none 2 3)", "fail"},
      {"rgb()", "fail"},
      {"RGBA(0 0 255)", "rgba(0,0,255,255)"},
      {"hsl(120, 100%, 50%)", "rgba(0,255,0,255)"},
      {"hsl(120deg 100% 50%)", "rgba(0,255,0,255)"},
      {"hsl(-120, 100%, 50%)", "rgba(0,0,255,255)"},
      {"hsl(240, 100%, 50%)", "rgba(0,0,255,255)"},
      {"hsl(0.5turn, 100%, 50%)", "rgba(0,255,255,255)"},
      {"hsl(720, 100%, 50%)", "rgba(255,0,0,255)"},
      {"hsla(0, 100%, 50%, 0.25)", "rgba(255,0,0,64)"},
      {"hsl(0, 150%, -10%)", "rgba(0,0,0,255)"},
      {"hsl(10px, 100%, 50%)", "fail"},
      {"hsl(0, 100%, 50deg)", "fail"},
      {"RED", "rgba(255,0,0,255)"},
      {"Red", "rgba(255,0,0,255)"},
      {"currentColor", "currentcolor"},
      {"transparent", "rgba(0,0,0,0)"},
      {"#abc", "rgba(170,187,204,255)"},
      {"#abcd", "rgba(170,187,204,221)"},
      {"#aabbcc", "rgba(170,187,204,255)"},
      {"#aabbccdd", "rgba(170,187,204,221)"},
      {"#abcde", "fail"},
      {"#ggg", "fail"},
      {"notacolor", "fail"},
      {"\"red\"", "fail"},
      {"12", "fail"},
  };
  for (const TRow& Row : Rows) EXPECT_EQ(ReadColor(Row.Text), Row.Expected) << Row.Text;

  const TBriselCssTokenList Auto = ValueTokens("auto");
  TBriselWebColor C;
  // "auto" is a keyword of this reader alone, not of the general one, and comes back as the
  // current colour. A null token, which is what a missing value looks like, has to be refused
  // without being dereferenced.
  EXPECT_TRUE(ParseTextDecorationColor(Auto[0].get(), C));
  EXPECT_TRUE(C.IsCurrentColor);
  EXPECT_FALSE(ParseTextDecorationColor(nullptr, C));
}

TEST(BriselCssValues, AnglesKeywordsAndUrls) {
  struct TAngle {
    const char* Text;
    // Percent says whether a percentage may stand for a part of the full turn: 25% is then 90
    // degrees, and without it the same text is refused. A bare zero needs no unit, but a bare 45
    // does.
    bool Percent, Ok;
    float Degrees;
  } Angles[] = {
      {"45deg", false, true, 45},     {"100grad", false, true, 90}, {"0.5TURN", false, true, 180},
      {"3.14159265rad", false, true, 180}, {"0", false, true, 0},   {"45", false, false, 0},
      {"25%", true, true, 90},        {"25%", false, false, 0},      {"1px", false, false, 0},
      {"deg", false, false, 0},
  };
  for (const TAngle& Row : Angles) {
    const TBriselCssTokenList T = ValueTokens(Row.Text);
    // Starting at -1 makes a success that writes nothing visible, most of all in the "0" row,
    // where a start value of 0 would hide it.
    float D = -1;
    EXPECT_EQ(BriselParseAngle(BriselTokenAt(T, 0), D, Row.Percent), Row.Ok) << Row.Text;
    if (Row.Ok) {
      // The comparison allows a small difference because the conversion is inexact: 3.14159265rad
      // is slightly less than half a turn, and a float near 180 has steps of about 0.000015.
      EXPECT_NEAR(D, Row.Degrees, 1e-4) << Row.Text;
    }
  }

  struct TUrl {
    const char* Text;
    const char* Expected;
  } Urls[] = {
      {"url( \" a.png \" )", "a.png"}, {"url(b.png)", "b.png"}, {"URL('c d.png')", "c d.png"},
      {"src(\"e.woff\")", "e.woff"},   {"url(a.png b.png)", "fail"}, {"url('a' 'b')", "fail"},
      {"url(1)", "1"},               {"image(a.png)", "fail"},    {"none", "fail"},
  };
  for (const TUrl& Row : Urls) {
    const TBriselCssTokenList T = ValueTokens(Row.Text);
    std::string Url = "x";
    const bool Ok = BriselParseUrl(BriselTokenAt(T, 0), Url);
    EXPECT_EQ(Ok ? Url : "fail", Row.Expected) << Row.Text;
  }
  // The text is filled beforehand so that the check for "" proves that "none" clears the old URL.
  // An empty start value would pass even if nothing were written.
  std::string Url = "x";
  const TBriselCssTokenList None = ValueTokens("None");
  EXPECT_TRUE(ParseListStyleImage(None[0].get(), Url));
  EXPECT_EQ(Url, "");

  // The order of the keyword lists matters here. With "inline;inline-block" a match on the
  // beginning alone would stop at "inline" and give 10 instead of 1 + 10 = 11. The second call
  // swaps the list, so that "inline" must pass over the longer keyword and give 1, not 0.
  const TBriselCssTokenList Words = ValueTokens("INLINE-block inline --Var 5");
  int32_t Index = -1;
  EXPECT_TRUE(BriselParseKeyword(Words[0].get(), Index, "inline;inline-block", 10));
  EXPECT_EQ(Index, 11) << "whole keywords, lower-cased, plus the offset";
  EXPECT_TRUE(BriselParseKeyword(Words[1].get(), Index, "inline-block;inline", 0));
  EXPECT_EQ(Index, 1);
  EXPECT_FALSE(BriselParseKeyword(Words[2].get(), Index, "--var", 0)) << "custom names keep their case";
  EXPECT_FALSE(BriselParseKeyword(Words[3].get(), Index, "5", 0));
  EXPECT_FALSE(BriselParseKeyword(nullptr, Index, "a", 0));
  // The temporary list lives until the end of the full expression, so the pointer is still valid
  // while TokenCh runs. Keeping such a pointer in a variable would leave it dangling. For a token
  // that is not a single symbol, TokenCh gives 0.
  EXPECT_EQ(TokenCh(ValueTokens("/")[0].get()), '/');
  EXPECT_EQ(TokenCh(Words[0].get()), 0);
  EXPECT_EQ(BriselTokenAt(Words, 4), nullptr);
  EXPECT_EQ(BriselTokenAt(Words, -1), nullptr);
}

TEST(BriselCssValues, BackgroundPositionsAndSizes) {
  struct TRow {
    const char* Text;
    // With ToPercent set, keywords turn into percentages: left and top are 0%, center is 50%,
    // right and bottom are 100%. Without it they stay indexes, where kw0 is left, kw2 is top and
    // kw4 is center.
    bool ToPercent;
    // X comes first in the result whichever way the keywords are written, and one lone value
    // leaves the other axis centred, so "top" gives kw4 kw2. Swapping works between keywords but
    // not with a length: "10px top" is read while "top 10px" is refused, since a length in second
    // place belongs to the vertical axis.
    const char* Expected;  // "x y @consumed", or "fail"
  } Rows[] = {
      {"top", false, "kw4 kw2 @1"},
      {"top left", false, "kw0 kw2 @2"},
      {"left top", false, "kw0 kw2 @2"},
      {"left left", false, "fail"},
      {"top bottom", false, "fail"},
      {"center top", false, "kw4 kw2 @2"},
      {"right bottom", true, "100% 100% @2"},
      {"top", true, "50% 0% @1"},
      {"10px top", false, "10px kw2 @2"},
      {"top 10px", false, "fail"},
      {"left 10px", false, "kw0 10px @2"},
      {"10px 20% 30px", false, "10px 20% @2"},  // a third value is left for the caller
      {"calc(10px + 5%) 0", false, "10px+5% 0px @2"},
      {"red", false, "fail"},
      {"", false, "fail"},
  };
  for (const TRow& Row : Rows) {
    const TBriselCssTokenList T = ValueTokens(Row.Text);
    size_t Pos = 0;
    TBriselCssLength X, Y;
    const bool Ok = BriselParseBgPosition(T, Pos, X, Y, Row.ToPercent);
    EXPECT_EQ(Ok ? LengthText(X) + " " + LengthText(Y) + " @" + std::to_string(Pos) : "fail", Row.Expected) << Row.Text;
  }

  struct TSize {
    const char* Text;
    // Here kw0 is auto, kw1 cover and kw2 contain. Cover and contain fill both members but use up
    // one token, so "contain 10px" leaves the 10px unread. They cannot be a second value either:
    // "10px cover" stops after the length and the height becomes auto.
    const char* Expected;
  } Sizes[] = {
      {"cover", "kw1 kw1 @1"}, {"contain 10px", "kw2 kw2 @1"}, {"50%", "50% kw0 @1"},
      {"10px auto", "10px kw0 @2"}, {"auto 10px", "kw0 10px @2"}, {"10px cover", "10px kw0 @1"},
      {"-1px", "fail"},        {"", "fail"},
  };
  for (const TSize& Row : Sizes) {
    const TBriselCssTokenList T = ValueTokens(Row.Text);
    size_t Pos = 0;
    TBriselCssSize S;
    const bool Ok = ParseBgSize(T, Pos, S);
    EXPECT_EQ(Ok ? LengthText(S.Width) + " " + LengthText(S.Height) + " @" + std::to_string(Pos) : "fail", Row.Expected)
        << Row.Text;
  }

  struct TBoth {
    const char* Text;
    // Keywords of the position arrive as percentages here, and the size is auto on both axes when
    // no "/" follows. The slash counts as a consumed token: "10px 20px / 5px 6px" ends at 5.
    const char* Expected;
  } Both[] = {
      {"left top / cover", "0% 0% kw1 kw1 @4"},
      {"center", "50% 50% kw0 kw0 @1"},
      {"10px 20px / 5px 6px", "10px 20px 5px 6px @5"},
      {"left / red", "fail @1"},  // the position steps back onto the "/"
  };
  for (const TBoth& Row : Both) {
    const TBriselCssTokenList T = ValueTokens(Row.Text);
    size_t Pos = 0;
    TBriselCssLength X, Y;
    TBriselCssSize S;
    const bool Ok = ParseBgPositionSize(T, Pos, X, Y, S);
    const std::string Got = Ok ? LengthText(X) + " " + LengthText(Y) + " " + LengthText(S.Width) + " " + LengthText(S.Height)
                               : "fail";
    // The index is compared on failure too, unlike in the two tables above, because where the
    // reader stops after a bad size is part of what the caller gets.
    EXPECT_EQ(Got + " @" + std::to_string(Pos), Row.Expected) << Row.Text;
  }
}

TEST(BriselCssValues, BordersAndSides) {
  struct TBorder {
    const char* Text;
    // The three parts may come in any order, each at most once, so "1px 2px" and "red blue" are
    // refused. Parts left out get defaults, which is why even an empty value succeeds: 3px (the
    // width of "medium"), style 0 (none) and the current colour. Styles are indexes into the
    // keyword list, 3 being dashed and 4 solid.
    const char* Expected;  // width style colour
  } Borders[] = {
      {"solid red 2px", "2px 4 rgba(255,0,0,255)"},
      {"2px solid red", "2px 4 rgba(255,0,0,255)"},
      {"", "3px 0 currentcolor"},
      {"dashed", "3px 3 currentcolor"},
      {"thick blue", "5px 0 rgba(0,0,255,255)"},
      {"solid dashed", "fail"},
      {"1px 2px", "fail"},
      {"red blue", "fail"},
      {"-1px solid", "fail"},
      {"solid 50%", "fail"},
  };
  for (const TBorder& Row : Borders) {
    const TBriselCssTokenList T = ValueTokens(Row.Text);
    TBriselCssLength W;
    int32_t Style = -1;
    TBriselWebColor C;
    const bool Ok = ParseBorderHelper(T, W, Style, C);
    EXPECT_EQ(Ok ? LengthText(W) + " " + std::to_string(Style) + " " + ColorText(C) : "fail", Row.Expected) << Row.Text;
  }

  struct TSides {
    const char* Text;
    // The readers for one to four values return how many were written and do not spread them over
    // the remaining sides. One unreadable token or a fifth value makes the whole result 0, so
    // entries of V count just up to N.
    const char* Expected;  // the values read, or "0" for a failure
  } Lengths[] = {
      {"1px", "1px"},
      {"1px auto 3% 0", "1px kw0 3% 0px"},
      {"1px 2px 3px 4px 5px", "0"},
      {"", "0"},
      {"1px red", "0"},
  };
  for (const TSides& Row : Lengths) {
    const TBriselCssTokenList T = ValueTokens(Row.Text);
    TBriselCssLength V[4];
    const int32_t N = Parse1234Lengths(T, V, LP, "auto");
    std::string Got = N == 0 ? "0" : "";
    for (int32_t I = 0; I < N; ++I) Got += (I ? " " : "") + LengthText(V[I]);
    EXPECT_EQ(Got, Row.Expected) << Row.Text;
  }

  const TBriselCssTokenList Widths = ValueTokens("thin medium thick 2px");
  TBriselCssLength W[4];
  // This one must stop the test when it fails, because the next line reads four entries that would
  // not have been filled.
  ASSERT_EQ(Parse1234BorderWidths(Widths, W), 4);
  EXPECT_EQ(LengthText(W[0]) + LengthText(W[1]) + LengthText(W[2]) + LengthText(W[3]), "1px3px5px2px");
  int32_t K[4];
  EXPECT_EQ(Parse1234Keywords(ValueTokens("solid none double"), K, BriselBorderStyleKeywords), 3);
  // The three indexes are packed into one decimal number to compare them at once: solid 4, none 0
  // and double 5 give 4 * 100 + 0 * 10 + 5 = 405.
  EXPECT_EQ(K[0] * 100 + K[1] * 10 + K[2], 405);
  EXPECT_EQ(Parse1234Keywords(ValueTokens("solid wavy"), K, BriselBorderStyleKeywords), 0);
  TBriselWebColor C[4];
  EXPECT_EQ(Parse1234Colors(ValueTokens("red #00f"), C), 2);
  EXPECT_EQ(ColorText(C[1]), "rgba(0,0,255,255)");

  TBriselCssLength A, B;
  // A single length is copied to the second result, so B is 4px as well. A third token is refused,
  // and so is "auto", since no keyword list is passed.
  EXPECT_TRUE(ParseTwoLengths(ValueTokens("4px"), A, B, LP));
  EXPECT_EQ(LengthText(B), "4px");
  EXPECT_FALSE(ParseTwoLengths(ValueTokens("1px 2px 3px"), A, B, LP));
  EXPECT_FALSE(ParseTwoLengths(ValueTokens("1px auto"), A, B, LP));
}

TEST(BriselCssValues, Fonts) {
  struct TWeight {
    const char* Text;
    // Numbers from 1 to 1000 are kept exactly, without rounding to hundreds, and printed without a
    // unit. Words become indexes, bold being 1 and lighter 3.
    const char* Expected;
  } Weights[] = {
      {"950", "950"}, {"1000", "1000"}, {"1001", "fail"}, {"0", "fail"}, {"BOLD", "kw1"},
      {"lighter", "kw3"}, {"400px", "fail"}, {"heavy", "fail"}, {"0.5", "fail"},
  };
  for (const TWeight& Row : Weights) {
    const TBriselCssTokenList T = ValueTokens(Row.Text);
    TBriselCssLength L;
    EXPECT_EQ(ParseFontWeight(BriselTokenAt(T, 0), L) ? LengthText(L) : "fail", Row.Expected) << Row.Text;
  }

  struct TLead {
    const char* Text;
    // The reader takes up to three leading tokens in any order and stops at the first one that
    // does not belong or repeats a part already set, leaving it to the caller. So "bold bold" ends
    // at 1, and a fourth "normal" stays unread. Parts not named become 0. Taking nothing at all,
    // as with "12px", is a failure.
    const char* Expected;  // "style variant weight @consumed" or "fail"
  } Leads[] = {
      {"italic bold 12px", "1 0 kw1 @2"},
      {"normal normal bold", "0 0 kw1 @3"},
      {"oblique all-small-caps 300 serif", "1 1 300 @3"},
      {"small-caps italic", "1 1 kw0 @2"},
      {"bold bold", "0 0 kw1 @1"},
      {"normal normal normal normal", "0 0 kw0 @3"},
      {"12px", "fail"},
  };
  for (const TLead& Row : Leads) {
    const TBriselCssTokenList T = ValueTokens(Row.Text);
    size_t Pos = 0;
    int32_t Style = -1, Variant = -1;
    TBriselCssLength Weight;
    const bool Ok = ParseFontStyleVariantWeight(T, Pos, Style, Variant, Weight);
    EXPECT_EQ(Ok ? std::to_string(Style) + " " + std::to_string(Variant) + " " + LengthText(Weight) + " @" +
                       std::to_string(Pos)
                 : "fail",
              Row.Expected)
        << Row.Text;
  }

  struct TFamily {
    const char* Text;
    // Names are joined by commas, and a name is quoted when the joined text would otherwise be
    // ambiguous: when it contains a comma or a quote, which is then doubled, or when it is empty.
    // Spaces need no quoting, so the quoted and the bare Times New Roman give the same text. Words
    // like inherit are refused even inside a list.
    const char* Expected;
  } Families[] = {
      {"Arial, \"Times New Roman\", serif", "Arial,Times New Roman,serif"},
      {"Arial, Times  New Roman, serif", "Arial,Times New Roman,serif"},
      {"Arial, inherit", "fail"},
      {"Unset", "fail"},
      {"\"a,b\", c", "\"a,b\",c"},
      {"'say \"hi\"'", "\"say \"\"hi\"\"\""},
      {"\"\"", "\"\""},
      {"Arial,", "fail"},
      {"", "fail"},
      {"a \"b\"", "fail"},
      {"12px", "fail"},
  };
  for (const TFamily& Row : Families) {
    // Whitespace between identifiers is kept out of the value as the style store does.
    const TBriselCssTokenList T = ValueTokens(Row.Text);
    std::string F;
    EXPECT_EQ(ParseFontFamily(T, 0, F) ? F : "fail", Row.Expected) << Row.Text;
  }
  std::string F;
  EXPECT_FALSE(ParseFontFamily(ValueTokens("a"), 5, F)) << "a first index past the end";
  EXPECT_TRUE(IsCustomIdent(ValueTokens("Foo")[0].get()));
  // A reserved word is no custom identifier, and the check ignores case, so DEFAULT is refused
  // just as default would be.
  EXPECT_FALSE(IsCustomIdent(ValueTokens("DEFAULT")[0].get()));
}

// Malformed and hostile values: every reader returns (true or false) without crashing, and
// deep nesting stays within the parser's depth bound.
TEST(BriselCssValues, MalformedInputIsRefusedCleanly) {
  // Two shapes of large input are built: 5000 nested parentheses, which test the depth of
  // recursion, and further down a flat sum of 20001 terms, which tests length without depth.
  const std::string Deep = std::string(5000, '(') + "1px" + std::string(5000, ')');
  const std::string DeepCalc = "calc(" + Deep + ")";
  std::string Chain = "calc(1px";
  for (int I = 0; I < 20000; ++I) Chain += " + 1px";
  Chain += ")";
  const char* Texts[] = {
      "calc(", "calc(1px + (2px", "min(,,,)", "clamp(1px,2px,3px,4px)", "rgb(", "hsl(1 2 3 4 5 6)",
      "url(", "\"unterminated", "#", "calc(1px * * 2)", "calc(/ 2)", "min(1px, calc(",
      "calc(1e39px * 1e39)", "calc(-1e39px / 1e-39)", "max(1e39%, -1e39%)",
  };
  std::vector<std::string> All(std::begin(Texts), std::end(Texts));
  All.push_back(DeepCalc);
  All.push_back("min(" + Deep + ", 2px)");
  All.push_back(Chain);
  for (const std::string& Text : All) {
    const TBriselCssTokenList T = ValueTokens(Text);
    const TBriselCssToken* First = BriselTokenAt(T, 0);
    TBriselCssLength L;
    TBriselWebColor C;
    std::string S;
    float D;
    size_t Pos = 0;
    BriselParseCssLength(First, L, LP | lenNumber, "auto");
    // The value must be finite whether the text was read or refused, so the returned flag is not
    // looked at. The texts with 1e39 are there for this: that number is above the largest float,
    // about 3.4e38, and could turn into infinity or, after further arithmetic, into NaN.
    EXPECT_TRUE(std::isfinite(L.Val())) << Text.substr(0, 40);
    BriselParseCssColor(First, C);
    BriselParseUrl(First, S);
    BriselParseAngle(First, D, true);
    // L is passed for both axes because the result is thrown away. This has to come after the
    // check of L above, since it overwrites the length.
    BriselParseBgPosition(T, Pos, L, L, true);
    ParseFontFamily(T, 0, S);
    HasDeferredCalc(T);
  }
  EXPECT_EQ(ReadLength(Chain, LP), "20001px") << "a long sum is read to its end";
}

}  // namespace

namespace {

// The colour file of css-parsing-tests (CSS Color 3), read in place. Our reader is deliberately
// more lenient than Color 3: it reads the Color 4 forms (space-separated, "/" before alpha,
// angles for the hue, four arguments to rgb() and hsl()) and mixed numbers and percentages. The
// inputs Color 3 refuses and we accept for those reasons are listed here.
const std::set<std::string> LenientColor3Inputs = {
    "rgb(10%, 50%, 0)", "rgb(255, 50%, 0%)", "rgb(0, 0 0)", "rgb(0, 0, 0, 0)", "rgb(0%, 0%, 0%, 0%)",
    "rgb(0%, 0%, 0%, 0)", "rgba(255, 255, 255, 0%)", "rgba(10%, 50%, 0, 1)", "rgba(255, 50%, 0%, 1)",
    "rgba(0, 0, 0 0)", "rgba(0, 0, 0)", "rgba(0%, 0%, 0%)", "rgba(0%, 0%, 0%, 0%)", "hsl(10, 50%, 0)",
    "hsl(50%, 50%, 0%)", "hsl(0, 0% 0%)", "hsl(30deg, 100%, 100%)", "hsl(0, 0%, 0%, 0%)",
    "hsla(10, 50%, 0, 1)", "hsla(50%, 50%, 0%, 1)", "hsla(0, 0% 0%, 1)", "hsla(30deg, 100%, 100%, 1)",
    "hsla(0, 0%, 0%, 50%)",
};

TEST(BriselCssValuesSuite, Color3) {
  TJson Suite;
  if (!LoadSuite("color3.json", Suite)) HW_MISSING_SUITE("css-parsing-tests not found in " << SuiteFolder());
  int32_t Passed = 0, Total = 0, Lenient = 0;
  // The suite is a flat array in which each input is followed by its expected result, hence the
  // step of 2 and the I + 1.
  for (size_t I = 0; I < Suite.Items.size(); I += 2) {
    const std::string& Input = Suite.Items[I].Text;
    const TJson& Want = Suite.Items[I + 1];
    ++Total;
    const TBriselCssTokenList T = ValueTokens(Input);
    TBriselWebColor C;
    // The reader looks at one token, so trailing tokens have to be ruled out here or "red blue"
    // would count as a colour. Testing the size first also keeps T[0] from being read on an empty
    // list.
    const bool Ok = T.size() == 1 && BriselParseCssColor(T[0].get(), C);
    bool Pass = false;
    if (Want.Kind == TJson::jNull) {
      Pass = !Ok;
      // A listed input that is accepted leaves both totals, while an accepted input missing from
      // the list falls through and fails. If a listed input were refused one day, it would count
      // as passed, but Lenient would come up short and the last check would report it.
      if (Ok && LenientColor3Inputs.count(Input)) {
        ++Lenient;
        continue;
      }
    } else if (Want.Kind == TJson::jString) {
      Pass = Ok && C.IsCurrentColor;
    } else if (Ok && !C.IsCurrentColor) {
      const uint8_t Got[4] = {C.R, C.G, C.B, C.A};
      Pass = true;
      for (size_t K = 0; K < 4; ++K) {
        const double Expected = std::clamp(Want.Items[K].Number, 0.0, 1.0) * 255;
        // Half a step of tolerance lets either rounding of a tie pass: an expected 0.5 is 127.5,
        // so 127 and 128 are both accepted. The 1e-9 covers the error of the double arithmetic.
        Pass = Pass && std::fabs(Got[K] - Expected) <= 0.5 + 1e-9;
      }
    }
    if (Pass)
      ++Passed;
    else
      ADD_FAILURE() << "color3.json: '" << Input << "' gave " << (Ok ? ColorText(C) : "no colour");
  }
  std::printf("color3.json: %d of %d passed; %d by design (lenient colour functions)\n", Passed, Total - Lenient,
              Lenient);
  EXPECT_EQ(Passed, Total - Lenient);
  EXPECT_EQ(Lenient, static_cast<int32_t>(LenientColor3Inputs.size())) << "every listed difference still occurs";
}

}  // namespace
