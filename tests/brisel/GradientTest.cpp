// CSS image values: none, url() and the six gradient functions, parsed into TBriselImage and
// TBriselGradient. Each row states the whole parsed result as one short text.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/htmlview/Brisel.CssParser.h"
#include "brisel/source/htmlview/Brisel.CssValues.h"
#include "brisel/source/htmlview/Brisel.Gradient.h"
#include "tests/brisel/CssValueText.h"

namespace {

// Gives the three colours used throughout the rows a short name, whatever notation they were
// written in: #0f0 comes out as "lime". Other colours fall through to ColorText, so
// half-transparent blue prints as rgba(0,0,255,128) and not as "blue".
std::string StopColorText(const TBriselWebColor& C) {
  struct TName {
    TBriselWebColor Color;
    const char* Name;
  };
  static constexpr TName Names[] = {{TBriselWebColor::Create(255, 0, 0, 255), "red"},
                                    {TBriselWebColor::Create(0, 0, 255, 255), "blue"},
                                    {TBriselWebColor::Create(0, 255, 0, 255), "lime"}};
  for (const TName& N : Names)
    if (N.Color == C) return N.Name;
  return ColorText(C);
}

// The flags, not the values, decide what is printed, so a stop without a position ("red") differs
// from one placed at zero ("red 0px"). Length and angle offsets have separate flags; conic stops
// print in degrees. A hint prints no colour.
std::string StopText(const TBriselGradientColorStop& S) {
  std::string T = S.IsHint ? "hint" : StopColorText(S.StopColor);
  if (S.HasOffset) T += " " + LengthText(S.Offset);
  if (S.HasOffsetAngle) T += " " + NumberText(S.OffsetAngle) + "deg";
  return T;
}

// "<function> <prelude fields> : <stops>"; linear: angle a= and corner bits s=; radial: shape,
// size kind, radii r=, side bits s=; conic: from= and s=; x= / y= when the centre is a length;
// in=space/method when not oklab/shorter.
std::string GradientText(const TBriselGradient& G) {
  // The name comes from the stored type and not from the input, so "Linear-Gradient(...)" prints
  // in lower case. The order of the fields below is part of every expected string; moving or
  // adding one means rewriting the rows.
  std::string T = BriselStr(G.GradientType);
  // Radii that were not given print as "kw0", so a circle of 10px shows r=10px,kw0 and a gradient
  // sized by keyword shows r=kw0,kw0.
  if (G.IsRadial())
    T += " shape=" + std::to_string(G.Shape) + " size=" + std::to_string(G.SizeKind) + " r=" + LengthText(G.RadiusX) +
         "," + LengthText(G.RadiusY);
  if (G.IsLinear()) T += " a=" + NumberText(G.Angle);
  if (G.IsConic()) T += " from=" + NumberText(G.FromAngle);
  // The rows show how the bits add up: left 1, right 2, top 4, bottom 8, centred across 16,
  // centred down 32, x as a length 64, y as a length 128. So "at right" is 2 + 32 = 34, "at 10px
  // bottom" is 64 + 8 = 72 and "at center" is 16 + 32 = 48.
  T += " s=" + std::to_string(G.SideFlags);
  if (G.SideFlags & gsfPositionX) T += " x=" + LengthText(G.PositionX);
  if (G.SideFlags & gsfPositionY) T += " y=" + LengthText(G.PositionY);
  // One differing value prints both: "in hsl" keeps the default hue method yet shows in=12/1. An
  // explicit "in oklab" prints nothing and cannot be told from a gradient without it.
  if (G.ColorSpace != gcsOklab || G.HueMethod != ghmShorter)
    T += " in=" + std::to_string(G.ColorSpace) + "/" + std::to_string(G.HueMethod);
  T += " :";
  for (size_t I = 0; I < G.Stops.size(); ++I) T += (I == 0 ? " " : ", ") + StopText(*G.Stops[I]);
  return T;
}

// The image the single component value of Text parses to, as text; "fail" for none.
std::string ImageText(std::string_view Text) {
  const TBriselCssTokenList Tokens = ValueTokens(Text);
  // Only the first component value is parsed, so whatever follows it in Text has no effect on the
  // result. Empty text has no such value and has to come out as "fail".
  const auto Image = BriselParseBgImage(BriselTokenAt(Tokens, 0));
  if (!Image) return "fail";
  switch (Image->ImageKind) {
    // The keyword gives an image of its own kind, not a null result, so "none" stays distinct from
    // a value that was refused.
    case imkNone: return "none";
    case imkUrl: return "url:" + Image->Url;
    case imkGradient: return GradientText(*Image->Gradient);
    default: return "kind " + std::to_string(Image->ImageKind);
  }
}

struct TRow {
  const char* Text;
  const char* Expected;
};

// SCOPED_TRACE adds the CSS text to a failure, and EXPECT lets the remaining rows run after one
// goes wrong.
void CheckRows(std::span<const TRow> Rows) {
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Text);
    EXPECT_EQ(ImageText(Row.Text), Row.Expected);
  }
}

TEST(BriselGradient, NoneAndUrls) {
  const TRow Rows[] = {
      {"none", "none"},
      {"NONE", "none"},
      {"url(a.png)", "url:a.png"},
      {"url( img/b.png )", "url:img/b.png"},           // kept relative: the base URL applies later
      {"url(\"../c d.png\")", "url:../c d.png"},
      {"url(\"a.png\" \"b.png\")", "fail"},
      {"12px", "fail"},
      {"\"a.png\"", "fail"},
      {"nothing", "fail"},
      {"image(a.png)", "fail"},
      {"linear-gradient", "fail"},                      // the identifier, not the function
      {"", "fail"},
  };
  CheckRows(Rows);
}

TEST(BriselGradient, LinearDirectionsAndInterpolation) {
  // Angles are stored in degrees: 0.25turn is 0.25 * 360 = 90 and 100grad is 100 * 0.9 = 90. A
  // single side becomes an angle with s=0, while a corner sets side bits and leaves the angle at
  // its default 180, so "to top right" gives s = 4 + 2 = 6. In "in=" the second number is the hue
  // method: 1 shorter, 2 longer, 4 decreasing. The interpolation part may stand before or after
  // the direction.
  const TRow Rows[] = {
      {"linear-gradient(red, blue)", "linear-gradient a=180 s=0 : red, blue"},
      {"Linear-Gradient(red, blue)", "linear-gradient a=180 s=0 : red, blue"},
      {"repeating-linear-gradient(red, blue)", "repeating-linear-gradient a=180 s=0 : red, blue"},
      {"linear-gradient(45deg, red, blue)", "linear-gradient a=45 s=0 : red, blue"},
      {"linear-gradient(-90DEG, red, blue)", "linear-gradient a=-90 s=0 : red, blue"},
      {"linear-gradient(0.25turn, red, blue)", "linear-gradient a=90 s=0 : red, blue"},
      {"linear-gradient(100grad, red, blue)", "linear-gradient a=90 s=0 : red, blue"},
      {"linear-gradient(0, red, blue)", "linear-gradient a=0 s=0 : red, blue"},
      {"linear-gradient(to top, red, blue)", "linear-gradient a=0 s=0 : red, blue"},
      {"linear-gradient(to right, red, blue)", "linear-gradient a=90 s=0 : red, blue"},
      {"linear-gradient(to bottom, red, blue)", "linear-gradient a=180 s=0 : red, blue"},
      {"linear-gradient(TO LEFT, red, blue)", "linear-gradient a=270 s=0 : red, blue"},
      // Corners keep the angle: the drawing derives it from the box.
      {"linear-gradient(to top right, red, blue)", "linear-gradient a=180 s=6 : red, blue"},
      {"linear-gradient(to right top, red, blue)", "linear-gradient a=180 s=6 : red, blue"},
      {"linear-gradient(to bottom left, red, blue)", "linear-gradient a=180 s=9 : red, blue"},
      {"linear-gradient(to left top, red, blue)", "linear-gradient a=180 s=5 : red, blue"},
      {"linear-gradient(45deg in hsl longer hue, red, blue)", "linear-gradient a=45 s=0 in=12/2 : red, blue"},
      {"linear-gradient(in oklch decreasing hue 90deg, red, blue)", "linear-gradient a=90 s=0 in=15/4 : red, blue"},
      {"linear-gradient(in lab to left, red, blue)", "linear-gradient a=270 s=0 in=7/1 : red, blue"},
      {"linear-gradient(to right in srgb-linear, red, blue)", "linear-gradient a=90 s=0 in=2/1 : red, blue"},
      {"linear-gradient(in hwb, red, blue)", "linear-gradient a=180 s=0 in=13/1 : red, blue"},
      {"linear-gradient(in xyz-d50, red, blue)", "linear-gradient a=180 s=0 in=10/1 : red, blue"},
      {"linear-gradient(in oklab, red, blue)", "linear-gradient a=180 s=0 : red, blue"},
      // A rejected prelude is read as a colour stop, which fails the whole gradient.
      {"linear-gradient(to left left, red, blue)", "fail"},
      {"linear-gradient(to top bottom, red, blue)", "fail"},
      {"linear-gradient(to, red, blue)", "fail"},
      {"linear-gradient(to center, red, blue)", "fail"},
      {"linear-gradient(to left 10px, red, blue)", "fail"},
      {"linear-gradient(to top right left, red, blue)", "fail"},
      {"linear-gradient(45deg 10deg, red, blue)", "fail"},
      {"linear-gradient(45%, red, blue)", "fail"},
      {"linear-gradient(45px, red, blue)", "fail"},
      {"linear-gradient(in srgb longer hue, red, blue)", "fail"},  // hue methods need a polar space
      {"linear-gradient(in hsl longer, red, blue)", "fail"},
      {"linear-gradient(in nosuch, red, blue)", "fail"},
      {"linear-gradient(in, red, blue)", "fail"},
      {"linear-gradient(in hsl in lab, red, blue)", "fail"},
      {"linear-gradient(45deg to left, red, blue)", "fail"},
  };
  CheckRows(Rows);
}

TEST(BriselGradient, LengthStopsAndHints) {
  // A colour with two positions becomes two stops of that colour, and a bare 0 becomes 0px. calc()
  // keeps its parts apart, printed as 10px+50%. A hint needs a colour stop on both sides, which
  // rules out one at either end and two in a row. One bad item refuses the whole gradient; no list
  // is returned with the item left out.
  const TRow Rows[] = {
      {"linear-gradient(red, 30%, blue)", "linear-gradient a=180 s=0 : red, hint 30%, blue"},
      {"linear-gradient(red 10% 20%, blue)", "linear-gradient a=180 s=0 : red 10%, red 20%, blue"},
      {"linear-gradient(red -10px, blue 2em, lime calc(50% + 10px))",
       "linear-gradient a=180 s=0 : red -10px, blue 2em, lime 10px+50%"},
      {"linear-gradient(red 0, 5px, blue 0, lime)", "linear-gradient a=180 s=0 : red 0px, hint 5px, blue 0px, lime"},
      {"linear-gradient(rgb(0 0 255 / 50%), currentcolor, #0f0)",
       "linear-gradient a=180 s=0 : rgba(0,0,255,128), currentcolor, lime"},
      {"linear-gradient(red)", "fail"},
      {"linear-gradient()", "fail"},
      {"linear-gradient(red, 30%)", "fail"},                // a hint at the end
      {"linear-gradient(30%, red, blue)", "fail"},          // a hint first
      {"linear-gradient(red, 10%, 20%, blue)", "fail"},     // two hints in a row
      {"linear-gradient(red, , blue)", "fail"},
      {"linear-gradient(red, blue,)", "fail"},
      {"linear-gradient(red 10% 20% 30%, blue)", "fail"},
      {"linear-gradient(10% red, blue)", "fail"},            // the colour comes first
      {"linear-gradient(red, blue 10deg)", "fail"},
      {"linear-gradient(red, blue auto)", "fail"},
      {"linear-gradient(nosuchcolour, blue)", "fail"},
      {"linear-gradient(red blue, lime)", "fail"},
      {"linear-gradient(red; blue)", "fail"},
  };
  CheckRows(Rows);
}

TEST(BriselGradient, RadialShapesSizesAndPositions) {
  // Shape 1 is a circle and 2 an ellipse; size 0 means given radii, then 1 closest-corner, 2
  // closest-side, 3 farthest-corner, 4 farthest-side. Without a shape word the radii decide: one
  // length makes a circle, two values an ellipse. The default centre s=48 survives only when there
  // is no prelude at all; even "in lab" alone turns it into 0. A lone side centres the other axis,
  // so "at left" is 1 + 32 = 33.
  const TRow Rows[] = {
      {"radial-gradient(red, blue)", "radial-gradient shape=2 size=3 r=kw0,kw0 s=48 : red, blue"},
      {"repeating-radial-gradient(red 5px, blue 10px)",
       "repeating-radial-gradient shape=2 size=3 r=kw0,kw0 s=48 : red 5px, blue 10px"},
      {"radial-gradient(circle 10px at left top, red, blue)",
       "radial-gradient shape=1 size=0 r=10px,kw0 s=5 : red, blue"},
      {"radial-gradient(10px 20px, red, blue)", "radial-gradient shape=2 size=0 r=10px,20px s=0 : red, blue"},
      {"radial-gradient(10% 20%, red, blue)", "radial-gradient shape=2 size=0 r=10%,20% s=0 : red, blue"},
      {"radial-gradient(ellipse 10px 20%, red, blue)", "radial-gradient shape=2 size=0 r=10px,20% s=0 : red, blue"},
      {"radial-gradient(10px, red, blue)", "radial-gradient shape=1 size=0 r=10px,kw0 s=0 : red, blue"},
      {"radial-gradient(10px circle, red, blue)", "radial-gradient shape=1 size=0 r=10px,kw0 s=0 : red, blue"},
      {"radial-gradient(closest-side circle, red, blue)", "radial-gradient shape=1 size=2 r=kw0,kw0 s=0 : red, blue"},
      {"radial-gradient(circle closest-corner, red, blue)",
       "radial-gradient shape=1 size=1 r=kw0,kw0 s=0 : red, blue"},
      {"radial-gradient(farthest-side, red, blue)", "radial-gradient shape=2 size=4 r=kw0,kw0 s=0 : red, blue"},
      // Without "at" the centre bits are cleared, which also means the centre.
      {"radial-gradient(circle, red, blue)", "radial-gradient shape=1 size=3 r=kw0,kw0 s=0 : red, blue"},
      {"radial-gradient(ellipse farthest-side at 30% 10px, red, blue)",
       "radial-gradient shape=2 size=4 r=kw0,kw0 s=192 x=30% y=10px : red, blue"},
      {"radial-gradient(at right, red, blue)", "radial-gradient shape=2 size=3 r=kw0,kw0 s=34 : red, blue"},
      {"radial-gradient(at bottom, red, blue)", "radial-gradient shape=2 size=3 r=kw0,kw0 s=24 : red, blue"},
      {"radial-gradient(at top right, red, blue)", "radial-gradient shape=2 size=3 r=kw0,kw0 s=6 : red, blue"},
      {"radial-gradient(at center, red, blue)", "radial-gradient shape=2 size=3 r=kw0,kw0 s=48 : red, blue"},
      {"radial-gradient(at 10px bottom in srgb, red, blue)",
       "radial-gradient shape=2 size=3 r=kw0,kw0 s=72 x=10px in=1/1 : red, blue"},
      {"radial-gradient(in hsl longer hue circle at left, red, blue)",
       "radial-gradient shape=1 size=3 r=kw0,kw0 s=33 in=12/2 : red, blue"},
      {"radial-gradient(in lab, red, blue)", "radial-gradient shape=2 size=3 r=kw0,kw0 s=0 in=7/1 : red, blue"},
      {"radial-gradient(ellipse 10px, red, blue)", "fail"},
      {"radial-gradient(circle 10px 20px, red, blue)", "fail"},
      {"radial-gradient(10%, red, blue)", "fail"},  // a single radius must be a length
      {"radial-gradient(-10px, red, blue)", "fail"},
      {"radial-gradient(10px -20px, red, blue)", "fail"},
      {"radial-gradient(circle ellipse, red, blue)", "fail"},
      {"radial-gradient(circle circle, red, blue)", "fail"},
      {"radial-gradient(at, red, blue)", "fail"},
      {"radial-gradient(at nowhere, red, blue)", "fail"},
      {"radial-gradient(at left right, red, blue)", "fail"},
      {"radial-gradient(at 1px 2px 3px, red, blue)", "fail"},
      {"radial-gradient(circle at left 10px to, red, blue)", "fail"},
      {"radial-gradient(at left circle, red, blue)", "fail"},   // the position comes last
      {"radial-gradient(to left, red, blue)", "fail"},
      {"radial-gradient(, red, blue)", "fail"},
  };
  CheckRows(Rows);
}

TEST(BriselGradient, ConicAnglesAndPositions) {
  // Percentages turn into degrees while parsing: 50% of 360 is 180 and 10% is 36. The start angle
  // keeps its sign, so -0.5turn stays -180. "from" has to come before "at", but the interpolation
  // part may stand on either side. Unlike the radial form, a prelude without "at" keeps the centre
  // bits at 48.
  const TRow Rows[] = {
      {"conic-gradient(from 90deg at 25% 75%, red, 50%, blue)",
       "conic-gradient from=90 s=192 x=25% y=75% : red, hint 180deg, blue"},
      {"conic-gradient(red 0.25turn, blue 50%)", "conic-gradient from=0 s=48 : red 90deg, blue 180deg"},
      {"conic-gradient(red 0, blue 10deg 20deg)", "conic-gradient from=0 s=48 : red 0deg, blue 10deg, blue 20deg"},
      {"repeating-conic-gradient(red, blue 10%)", "repeating-conic-gradient from=0 s=48 : red, blue 36deg"},
      {"conic-gradient(at left, red, blue)", "conic-gradient from=0 s=33 : red, blue"},
      {"conic-gradient(from -0.5turn, red, blue)", "conic-gradient from=-180 s=48 : red, blue"},
      {"conic-gradient(in hsl, red, blue)", "conic-gradient from=0 s=48 in=12/1 : red, blue"},
      {"conic-gradient(from 1rad at 10px 20px in oklch longer hue, red, blue)",
       "conic-gradient from=57.29578 s=192 x=10px y=20px in=15/2 : red, blue"},
      {"conic-gradient(in hsl increasing hue from 45deg, red, blue)",
       "conic-gradient from=45 s=48 in=12/3 : red, blue"},
      {"conic-gradient(from 50%, red, blue)", "fail"},   // the start angle takes no percentage
      {"conic-gradient(from, red, blue)", "fail"},
      {"conic-gradient(45deg, red, blue)", "fail"},
      {"conic-gradient(at left from 10deg, red, blue)", "fail"},
      {"conic-gradient(at 1px 2px 3px, red, blue)", "fail"},
      {"conic-gradient(red 10px, blue)", "fail"},        // conic stops are angles
      {"conic-gradient(red, 5px, blue)", "fail"},
      {"conic-gradient(red)", "fail"},
  };
  CheckRows(Rows);
}

TEST(BriselGradient, TruncatedAndNestedInput) {
  // The end of input closes an open function, so only text whose content is already complete
  // parses. Huge lengths and percentages are limited to 1e7 in either direction, but angles are
  // not: 1e30turn becomes 1e30 * 360 = 3.6e32 degrees.
  const TRow Rows[] = {
      {"linear-gradient(red, blue", "linear-gradient a=180 s=0 : red, blue"},  // closed by the end of input
      {"linear-gradient(", "fail"},
      {"linear-gradient(red,", "fail"},
      {"radial-gradient(at", "fail"},
      {"conic-gradient(from", "fail"},
      {"linear-gradient(to top right", "fail"},
      {"linear-gradient(linear-gradient(red, blue), blue)", "fail"},
      {"linear-gradient((red), blue)", "fail"},
      {"linear-gradient([red], blue)", "fail"},
      {"linear-gradient(red, rgb(", "fail"},
      {"linear-gradient(red 1e40px, blue -1e40%)", "linear-gradient a=180 s=0 : red 1e+07px, blue -1e+07%"},
      {"linear-gradient(1e30turn, red, blue)", "linear-gradient a=3.6e+32 s=0 : red, blue"},
  };
  CheckRows(Rows);
}

TEST(BriselGradient, UnknownFunctionsAreRefusedWithoutInterning) {
  // The table size is taken before the unknown name is parsed and compared afterwards. Were such
  // names interned on lookup, each new one in a style sheet would add an entry.
  const int32_t Before = BriselInternTableSize();
  EXPECT_EQ(ImageText("made-up-gradient-4711(red, blue)"), "fail");
  EXPECT_EQ(ImageText("rgb(1, 2, 3)"), "fail");
  EXPECT_EQ(BriselInternTableSize(), Before);

  // Starts with a gradient in place, because an empty pointer could not show that a failed parse
  // clears it. The null token must be refused too, without a crash.
  std::unique_ptr<TBriselGradient> G = std::make_unique<TBriselGradient>(bsid_linear_gradient);
  EXPECT_FALSE(BriselParseGradient(nullptr, G));
  EXPECT_EQ(G, nullptr);  // the out value is cleared on failure
  EXPECT_EQ(BriselParseBgImage(nullptr), nullptr);
}

// Builds "<function>(<item>, <item>, ...)" with Count copies of Item after an optional prelude.
std::string RepeatedStops(std::string_view Function, std::string_view Item, size_t Count) {
  std::string Text(Function);
  Text += '(';
  for (size_t I = 0; I < Count; ++I) {
    // The comma goes before every item but the first; a trailing one would make the parser refuse
    // the list for a reason other than its length.
    if (I > 0) Text += ',';
    Text += Item;
  }
  return Text + ')';
}

// The bound counts stops, not items, and going over it refuses the gradient instead of cutting the
// list. With a bound of N, N / 2 items of "red 1px 2px" give N stops and pass, and one item more
// gives N + 2 and fails. The row of 5000 expects refusal and so also needs the bound to stay below
// that number.
TEST(BriselGradient, StopCountIsBounded) {
  struct TCase {
    const char* Function;
    const char* Item;
    size_t Count;
    size_t Expected;  // stops read, 0 for refused
  } Cases[] = {
      {"linear-gradient", "red", BriselGradientMaxStops, BriselGradientMaxStops},
      {"linear-gradient", "red", BriselGradientMaxStops + 1, 0},
      {"conic-gradient", "red 1deg", BriselGradientMaxStops, BriselGradientMaxStops},
      // Two-position stops add two each: half the items reach the bound.
      {"radial-gradient", "red 1px 2px", BriselGradientMaxStops / 2, BriselGradientMaxStops},
      {"radial-gradient", "red 1px 2px", BriselGradientMaxStops / 2 + 1, 0},
      {"linear-gradient", "red", 5000, 0},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(C.Item) + " x " + std::to_string(C.Count));
    const TBriselCssTokenList Tokens = ValueTokens(RepeatedStops(C.Function, C.Item, C.Count));
    std::unique_ptr<TBriselGradient> G;
    EXPECT_EQ(BriselParseGradient(BriselTokenAt(Tokens, 0), G), C.Expected != 0);
    // A refused gradient leaves G null, which counts as 0 here and matches the 0 that marks
    // refusal in the rows.
    EXPECT_EQ(G ? G->Stops.size() : 0u, C.Expected);
  }
}

TEST(BriselGradient, EmptinessAndTypes) {
  // Emptiness depends on the stops, not on the type: a repeating radial gradient without stops is
  // as empty as one of type 0. A single stop ends it, although the parser refuses a gradient with
  // only one.
  TBriselGradient NoType(0);
  EXPECT_TRUE(NoType.IsEmpty());
  TBriselGradient Radial(bsid_repeating_radial_gradient);
  EXPECT_TRUE(Radial.IsEmpty());
  EXPECT_TRUE(Radial.IsRadial());
  EXPECT_FALSE(Radial.IsLinear());
  EXPECT_FALSE(Radial.IsConic());
  Radial.Stops.push_back(TBriselGradientColorStop::CreateWithColor(TBriselWebColor::Black()));
  EXPECT_FALSE(Radial.IsEmpty());
  // These defaults are what the parser rows rely on: 180 degrees is printed when no direction is
  // given, and oklab with the shorter hue is left out of the text.
  EXPECT_EQ(Radial.Angle, 180);
  EXPECT_EQ(Radial.Shape, grsEllipse);
  EXPECT_EQ(Radial.SizeKind, grzFarthestCorner);
  EXPECT_EQ(Radial.ColorSpace, gcsOklab);
  EXPECT_EQ(Radial.HueMethod, ghmShorter);

  // An angle hint must leave HasOffset unset; with both flags set StopText would print a length as
  // well as the degrees.
  const auto Hint = TBriselGradientColorStop::CreateHintAngle(90);
  EXPECT_TRUE(Hint->IsHint);
  EXPECT_TRUE(Hint->HasOffsetAngle);
  EXPECT_FALSE(Hint->HasOffset);

  // Which field counts depends on ImageKind, so the same object changes its answer as the kind
  // changes. A URL image needs a non-empty Url; a gradient image needs a gradient that has stops.
  TBriselImage Image;
  EXPECT_TRUE(Image.IsEmpty());
  Image.ImageKind = imkUrl;
  EXPECT_TRUE(Image.IsEmpty());
  Image.Url = "a.png";
  EXPECT_FALSE(Image.IsEmpty());
  // The Url set above is still there but no longer counts, so the image is empty again until a
  // gradient with a stop is attached.
  Image.ImageKind = imkGradient;
  EXPECT_TRUE(Image.IsEmpty());
  Image.Gradient = std::make_unique<TBriselGradient>(bsid_conic_gradient);
  EXPECT_TRUE(Image.IsEmpty());
  Image.Gradient->Stops.push_back(TBriselGradientColorStop::CreateWithColor(TBriselWebColor::Black()));
  EXPECT_FALSE(Image.IsEmpty());

  // A parsed empty url() is a URL image that reports empty.
  const TBriselCssTokenList Tokens = ValueTokens("url()");
  const auto Parsed = BriselParseBgImage(BriselTokenAt(Tokens, 0));
  // An empty url() parses, so the result is not null; a caller that wants to know whether there is
  // something to load has to ask IsEmpty as well. The ASSERT guards the reads that follow.
  ASSERT_NE(Parsed, nullptr);
  EXPECT_EQ(Parsed->ImageKind, imkUrl);
  EXPECT_TRUE(Parsed->IsEmpty());
}

}  // namespace
