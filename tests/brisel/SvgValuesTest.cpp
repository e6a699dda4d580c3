// SVG attribute values and style resolution.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingSvgRenderer.h"

namespace {

using R = TBriselSvgRendererBase;

// Absolute units convert at 96 px to the inch, so 72pt and 2.54cm both give 96 and 1pc gives 16.
// em and rem keep their bare number because this function gets no font size, and a percentage
// becomes a fraction. Unit names are case-sensitive (12PX gives 0), unsupported text gives 0, and
// large magnitudes stop at 1e15 in either direction.
TEST(SvgValues, Numbers) {
  struct Row {
    std::string_view Text;
    float Expected;
  } Rows[] = {
      {"12px", 12}, {"1in", 96}, {"2.54cm", 96}, {"72pt", 96}, {"1pc", 16}, {"3em", 3}, {"2rem", 2}, {"50%", 0.5f},
      {"%", 0}, {"12PX", 0}, {" 7 ", 7}, {"1e5", 100000}, {"1e40", 1e15f}, {"-1e40", -1e15f}, {"0e40", 0},
      {"1e-70", 0}, {"5ex", 0}, {"inf", 0}, {"nan", 0}, {"0x10", 0}, {"+3", 3}, {"1.5.5", 0},
      {"99999999999999999999999999999999999", 1e15f}, {"25.4mm", 96},
  };
  for (const Row& Row : Rows) {
    SCOPED_TRACE(Row.Text);
    // The tolerance is relative: a row that expects 0 must match exactly, while 1e15 may be off by
    // 1e9, enough to cover the spacing of floats of that size.
    EXPECT_NEAR(R::ParseSvgFloat(Row.Text), Row.Expected, std::fabs(Row.Expected) * 1e-6f);
  }
}

// Each of these parsers treats a percentage or a missing part in its own way, so they are not
// interchangeable.
TEST(SvgValues, LengthsAndKeywords) {
  // The second argument is what a percentage refers to: 50% of 300 is 150. If a unit stands before
  // the percent sign, the result is 0.
  EXPECT_FLOAT_EQ(R::ParseSvgLength("50%", 300), 150);
  EXPECT_FLOAT_EQ(R::ParseSvgLength("10px%", 300), 0);
  TRecordingSvgRenderer Rec;
  Rec.ViewportWidth = 300;
  Rec.ViewportHeight = 400;
  // The diagonal reference is the root of the mean of the squared sides: (300² + 400²) / 2 =
  // 125000, whose root is 353.553.
  EXPECT_NEAR(Rec.PctDiagonal(), 353.553f, 0.001f);
  // V starts at 9, a value none of the calls below produces, so the zeros show that a failed parse
  // writes its output too.
  float V = 9;
  EXPECT_TRUE(R::TryParseSvgFloat(" .5", V));
  EXPECT_FLOAT_EQ(V, 0.5f);
  EXPECT_FALSE(R::TryParseSvgFloat("inherit", V));
  EXPECT_EQ(V, 0);
  // A lone sign counts as parsed with the value 0: a true result does not promise that a digit was
  // read.
  EXPECT_TRUE(R::TryParseSvgFloat("-", V));
  EXPECT_EQ(V, 0);
  // The second argument is the font size: 2em of 16 is 32 and 150% of 10 is 15. A bare number
  // passes through unscaled, and an upper-case EM is not recognised and gives 0.
  EXPECT_FLOAT_EQ(R::ParseSvgLengthEm("2em", 16), 32);
  EXPECT_FLOAT_EQ(R::ParseSvgLengthEm("150%", 10), 15);
  EXPECT_FLOAT_EQ(R::ParseSvgLengthEm("12", 16), 12);
  EXPECT_FLOAT_EQ(R::ParseSvgLengthEm("1.5EM", 10), 0);
  float X, Y, W, H;
  // Commas and blanks both separate the four numbers. Missing numbers are set to 0, so the outputs
  // are defined even for empty text.
  R::ParseViewBox("0,0 100 50", X, Y, W, H);
  EXPECT_EQ(std::vector<float>({X, Y, W, H}), std::vector<float>({0, 0, 100, 50}));
  R::ParseViewBox("1 2 3", X, Y, W, H);
  EXPECT_EQ(std::vector<float>({X, Y, W, H}), std::vector<float>({1, 2, 3, 0}));
  R::ParseViewBox("", X, Y, W, H);
  EXPECT_EQ(std::vector<float>({X, Y, W, H}), std::vector<float>({0, 0, 0, 0}));
}

// The scanner takes the longest number it can and starts anew where that ends: 1e+2.5 is 100 and
// 0.5, since an exponent takes no fraction, and the second point of 1.5.5 opens another number.
// Letters, units and percent signs are skipped. The dash array builds on the same numbers: an odd
// count is repeated (4 2 1 becomes six entries), and a negative entry or a sum of zero empties the
// list, which means a solid line.
TEST(SvgValues, Lists) {
  struct Row {
    std::string_view Text;
    std::vector<float> List, Dashes;
  } Rows[] = {
      {"M 1,2", {1, 2}, {1, 2}},
      {"1e+2.5", {100, 0.5f}, {100, 0.5f}},
      {"-.5-.5", {-0.5f, -0.5f}, {}},
      {"10-5", {10, -5}, {}},
      {"1.5.5", {1.5f, 0.5f}, {1.5f, 0.5f}},
      {"1e", {1}, {1, 1}},
      {"5px 3px", {5, 3}, {5, 3}},
      {"5", {5}, {5, 5}},
      {"0 0", {0, 0}, {}},
      {"4 2 1", {4, 2, 1}, {4, 2, 1, 4, 2, 1}},
      {"5,10%", {5, 10}, {5, 10}},
      {"- + .", {}, {}},
  };
  for (const Row& Row : Rows) {
    SCOPED_TRACE(Row.Text);
    EXPECT_EQ(R::ParseSvgFloatList(Row.Text), Row.List);
    EXPECT_EQ(R::ParseDashArray(Row.Text), Row.Dashes);
  }
}

// Channels are clamped and rounded: 300 gives 255, -5 gives 0, and 50% of 255 is 127.5, which
// becomes 128. Hues wrap around the circle, so 600 and -120 both mean 240, blue. The names inside
// var() are not looked up; the fallback is parsed instead, nested ones too, and without a usable
// one the parse fails. currentColor succeeds with a marker value instead of a real colour.
TEST(SvgValues, Colors) {
  struct Row {
    std::string_view Text;
    bool Ok;
    TBriselWebColor Color;
  } Rows[] = {
      {"rgb(255, 0, 0)", true, TBriselWebColor::Create(255, 0, 0, 255)},
      {"rgb(100%,50%,0%)", true, TBriselWebColor::Create(255, 128, 0, 255)},
      {"rgba(0 0 0 / 50%)", true, TBriselWebColor::Create(0, 0, 0, 128)},
      {"rgba(0,0,0,0.5)", true, TBriselWebColor::Create(0, 0, 0, 128)},
      {"RGB(300,-5,1)", true, TBriselWebColor::Create(255, 0, 1, 255)},
      {"rgb(1,2)", false, {}},
      {"rgb(\n1,2,3)", false, {}},
      {"var(--c, #00ff00)", true, TBriselWebColor::Create(0, 255, 0, 255)},
      {"var(--a, var(--b, red))", true, TBriselWebColor::Create(255, 0, 0, 255)},
      {"var(--c)", false, {}},
      {"var(--c, none)", false, {}},
      {"none", false, {}},
      {"currentColor", true, TBriselWebColor::CurrentColor()},
      {" Teal ", true, TBriselWebColor::Create(0, 128, 128, 255)},
      {"hsl(0,0%,0%)", true, TBriselWebColor::Create(0, 0, 0, 255)},
      {"hsl(120, 200%, 25%)", true, TBriselWebColor::Create(0, 128, 0, 255)},
      {"hsla(600, 100%, 50%, 0.5)", true, TBriselWebColor::Create(0, 0, 255, 128)},
      {"hsl(-120, 100%, 50%)", true, TBriselWebColor::Create(0, 0, 255, 255)},
  };
  for (const Row& Row : Rows) {
    SCOPED_TRACE(Row.Text);
    TBriselWebColor C;
    EXPECT_EQ(R::ParseSvgColor(Row.Text, C), Row.Ok);
    // The colour is compared only after a successful parse; what a failed one leaves in C is not
    // fixed by this test.
    if (Row.Ok) {
      EXPECT_EQ(C, Row.Color);
    }
  }
}

TEST(SvgValues, ImageCacheKey) {
  // The prefix has 5 characters, so this string is 256 long, the longest data string that serves
  // as its own key.
  const std::string Short = "data:" + std::string(251, 'a');
  EXPECT_EQ(BriselImageCacheKey(Short), Short);
  // One character more makes 257, and the key changes to the prefix, the length and 16 further
  // characters.
  const std::string Long = Short + "b";
  const std::string Key = BriselImageCacheKey(Long);
  EXPECT_EQ(Key.substr(0, 9), "data:257:");
  EXPECT_EQ(Key.size(), 9u + 16u);
  // Both strings have the same length and differ only in their last character, so the key has to
  // depend on the content up to its end.
  EXPECT_NE(BriselImageCacheKey(Short + "c"), Key);
  // Length alone does not shorten a key: text without the data prefix stays as it is.
  const std::string Plain(1000, 'x');
  EXPECT_EQ(BriselImageCacheKey(Plain), Plain);
}

// --- Styles ---------------------------------------------------------------------------------

TBriselSvgState Initial() {
  // The state above the outermost element. An expected value such as black, 16, 400 or sans-serif
  // in the tests below often means that a declaration was rejected and this start value survived.
  TBriselSvgState S;
  S.FillColor = S.StrokeColor = S.Color = TBriselWebColor::Black();
  S.HasFill = true;
  S.StrokeWidth = 1;
  S.Opacity = S.FillOpacity = S.StrokeOpacity = 1;
  S.FontFamily = "sans-serif";
  S.FontSize = 16;
  S.FontWeight = 400;
  return S;
}

// The state of the element with id "t" after its ancestors' states were inherited.
TBriselSvgState StateOf(TRecordingSvgRenderer& Rec, std::string_view Svg) {
  Rec.Load(Svg);
  std::vector<const TDOMElement*> Chain;
  // Inserting at the front puts the outermost ancestor first. If no element has the id, the chain
  // stays empty and the result is the initial state.
  for (const TDOMNode* N = Rec.ById("t"); N; N = N->ParentNode) Chain.insert(Chain.begin(), static_cast<const TDOMElement*>(N));
  TBriselSvgState S = Initial();
  // Each result is the parent state of the next step, so the order from the root down to the
  // element matters.
  for (const TDOMElement* E : Chain) S = Rec.InheritState(E, S);
  return S;
}

std::string Hex(const TBriselWebColor& C) { return C.ToString(); }

// Where no declaration applies, the fill stays at the initial 000000FF. Among class rules, the
// order in the class attribute decides: with class='b a' the rule for a wins, although b comes
// later in the sheet. Only the last compound of a selector is matched, so g .a applies to a rect
// outside any g.
TEST(SvgStyle, CascadeOrder) {
  struct Row {
    std::string_view Svg;
    std::string_view Fill;
    const char* Why;
  } Rows[] = {
      {"<svg><style>rect{fill:red}</style><rect id='t' fill='blue'/></svg>", "FF0000FF", "rules beat attributes"},
      {"<svg><style>.a{fill:red} rect.a{fill:blue}</style><rect id='t' class='a'/></svg>", "0000FFFF", "type.class"},
      {"<svg><style>#t{fill:red} .a{fill:blue}</style><rect id='t' class='a'/></svg>", "FF0000FF", "id beats class"},
      {"<svg><style>#t{fill:red}</style><rect id='t' style='fill:lime'/></svg>", "00FF00FF", "style attribute wins"},
      {"<svg><style>.a{fill:red}.a{fill:blue}</style><rect id='t' class='a'/></svg>", "0000FFFF", "later same key"},
      {"<svg><style>.a{fill:red}.b{fill:blue}</style><rect id='t' class='b a'/></svg>", "FF0000FF", "later class"},
      {"<svg><style>g .a{fill:red}</style><rect id='t' class='A'/></svg>", "FF0000FF", "last compound, any case"},
      {"<svg><style>a:hover{fill:red} rect[x]{fill:red}</style><rect id='t'/></svg>", "000000FF", "unsupported"},
      {"<svg><style>@media screen{rect{fill:red}}</style><rect id='t'/></svg>", "000000FF", "at-rule block"},
      {"<svg><style>@import url(x.css); rect{fill:red}</style><rect id='t'/></svg>", "FF0000FF", "at statement"},
      {"<svg><style>/* c */.a{fill:red !IMPORTANT}</style><rect id='t' class='a'/></svg>", "FF0000FF", "!important"},
      {"<svg><rect id='t' style='fill:red !important'/></svg>", "000000FF", "unparsed colour keeps the fill"},
      {"<svg><g><style>.a{fill:red}</style></g><rect id='t' class='a'/></svg>", "FF0000FF", "nested style element"},
      {"<svg fill='red'><g><rect id='t'/></g></svg>", "FF0000FF", "inherited"},
      {"<svg><rect id='t' fill='url(#g) red'/></svg>", "FF0000FF", "fallback when the server is missing"},
      {"<svg color='lime'><rect id='t' fill='currentColor'/></svg>", "00FF00FF", "currentColor"},
  };
  for (const Row& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    // A new renderer for each row keeps the rules of one document from reaching the next.
    TRecordingSvgRenderer Rec;
    EXPECT_EQ(Hex(StateOf(Rec, Row.Svg).FillColor), Row.Fill);
  }
}

TEST(SvgStyle, PaintReferences) {
  TRecordingSvgRenderer Rec;
  TBriselSvgState S = StateOf(Rec, "<svg><rect id='t' fill='url(#g)'/></svg>");
  EXPECT_EQ(S.FillRef, "g") << "no fallback: the reference is kept";
  EXPECT_TRUE(S.HasFill);
  // The target is missing here too, but now there is a fallback, and none switches the fill off.
  S = StateOf(Rec, "<svg><rect id='t' fill=\"url('#g') none\"/></svg>");
  EXPECT_FALSE(S.HasFill);
  // The gradient exists, so the reference is kept and the stroke is on.
  S = StateOf(Rec, "<svg><linearGradient id='g'/><rect id='t' stroke='url(#g) red'/></svg>");
  EXPECT_EQ(S.StrokeRef, "g");
  EXPECT_TRUE(S.HasStroke);
  S = StateOf(Rec, "<svg><rect id='t' fill='none'/></svg>");
  EXPECT_FALSE(S.HasFill);
}

TEST(SvgStyle, Properties) {
  TRecordingSvgRenderer Rec;
  // Three levels, svg, g and text, separate what is inherited from what the element sets itself.
  TBriselSvgState S = StateOf(Rec,
                              "<svg opacity='0.5' fill-opacity='0.25' font-size='10' stroke-dasharray='1 2'>"
                              "<g style='font:bold 12px/14px Arial, sans-serif'>"
                              "<text id='t' font-size='2em' stroke-width='10%' baseline-shift='super' "
                              "stroke-linecap='round' stroke-linejoin='nonsense' visibility='collapse' "
                              "text-decoration='Underline line-through' paint-order='stroke fill' "
                              "marker='url(#m)' marker-end='none' mix-blend-mode='luminosity' "
                              "fill-rule='evenodd' space='preserve' text-anchor='middle' "
                              "dominant-baseline='Text-Top' stroke-dasharray='inherit'/></g></svg>");
  EXPECT_FLOAT_EQ(S.Opacity, 1) << "opacity is not inherited";
  EXPECT_FLOAT_EQ(S.FillOpacity, 0.25f) << "fill-opacity is";
  EXPECT_EQ(S.FontWeight, 700);
  EXPECT_EQ(S.FontFamily, "Arial");
  // The em refers to the inherited size: the shorthand on the g replaced the root's 10 by 12, and
  // twice that is 24.
  EXPECT_FLOAT_EQ(S.FontSize, 24) << "2em of the shorthand's 12";
  // The percentage is stored as a fraction, 10% as 0.1, and not resolved against the viewport
  // here.
  EXPECT_FLOAT_EQ(S.StrokeWidth, 0.1f);
  // A superscript shifts by 0.4 of the element's own font size: 0.4 × 24 = 9.6, negative for
  // upwards. The font size therefore has to be settled before the shift.
  EXPECT_FLOAT_EQ(S.BaselineShift, -9.6f);
  EXPECT_EQ(S.StrokeLineCap, TBriselLineCap::lcRound);
  EXPECT_EQ(S.StrokeLineJoin, TBriselLineJoin::ljMiter);
  EXPECT_TRUE(S.Hidden);
  EXPECT_EQ(S.TextDecoration, SvgTextUnderline | SvgTextLineThrough);
  EXPECT_TRUE(S.PaintStrokeFirst);
  // The marker shorthand fills the start marker with the whole url() text, unlike FillRef, which
  // holds the bare id. The separate marker-end then clears the end marker alone.
  EXPECT_EQ(S.MarkerStart, "url(#m)");
  EXPECT_EQ(S.MarkerEnd, "");
  EXPECT_EQ(S.BlendMode, TBriselBlendMode::bmLuminosity);
  EXPECT_TRUE(S.EvenOddFill);
  EXPECT_TRUE(S.PreserveSpace);
  EXPECT_EQ(S.TextAnchor, TBriselSvgTextAnchor::taMiddle);
  EXPECT_EQ(S.DominantBaseline, TBriselSvgDominantBaseline::dbTextBeforeEdge);
  EXPECT_TRUE(S.DashArray.empty());
}

// Numeric weights end up as whole numbers from 1 to 1000, even for values far beyond the integer
// range, and bolder leaves the inherited 400. A font size in percent refers to the inherited size:
// 50% of 16 is 8. Of a family list only the first name is kept, without its quotes.
TEST(SvgStyle, FontWeightAndShorthand) {
  struct Row {
    std::string_view Attrs;
    int32_t Weight;
    float Size;
    std::string_view Family;
  } Rows[] = {
      {"font-weight='bold'", 700, 16, "sans-serif"},
      {"font-weight='550.5'", 550, 16, "sans-serif"},
      {"font-weight='1e30'", 1000, 16, "sans-serif"},
      {"font-weight='-1e30'", 1, 16, "sans-serif"},
      {"font-weight='bolder'", 400, 16, "sans-serif"},
      {"style='font:120% serif'", 1, 16, "sans-serif"},
      {"style='font:italic 99999999999999999999 10px x'", 1000, 10, "x"},
      {"font-family='\"Times New Roman\", serif'", 400, 16, "Times New Roman"},
      {"style='font-size:50%'", 400, 8, "sans-serif"},
  };
  for (const Row& Row : Rows) {
    SCOPED_TRACE(Row.Attrs);
    TRecordingSvgRenderer Rec;
    const TBriselSvgState S = StateOf(Rec, "<svg><text id='t' " + std::string(Row.Attrs) + "/></svg>");
    EXPECT_EQ(S.FontWeight, Row.Weight);
    EXPECT_FLOAT_EQ(S.FontSize, Row.Size);
    EXPECT_EQ(S.FontFamily, Row.Family);
  }
}

TEST(SvgStyle, DeclarationText) {
  // Property names are trimmed and compared without regard to case, and the last of two equal
  // names wins.
  EXPECT_EQ(R::ParseStyleAttribute("fill:red; MASK : url(#a) ;mask:url(#b)", "mask"), "url(#b)");
  EXPECT_EQ(R::ParseStyleAttribute("fill", "fill"), "");
  std::unordered_map<std::string, std::string> Map;
  R::PopulateStyleMap(Map, " Fill : red ;stroke:blue;junk");
  EXPECT_EQ(R::StyleVal(Map, "fill"), "red");
  EXPECT_EQ(R::StyleVal(Map, "stroke"), "blue");
  // Text without a colon makes no entry, so junk does not count.
  EXPECT_EQ(Map.size(), 2u);
  EXPECT_EQ(R::NormalizeFontFamily("'A B', c"), "A B");
}

}  // namespace
