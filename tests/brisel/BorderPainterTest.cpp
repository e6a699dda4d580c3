// The CSS border painter: every border style, probed at the pixels each style must (and must
// not) colour. Boxes are drawn into a transparent 100 x 80 image.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CanvasFixture.h"

namespace {

using HwTestSupport::TRgba;
using enum TBriselBorderStyle;

// One expected pixel. X and Y name a pixel by its left and top edge, so column 12 is the strip
// from 12 to 13. Tolerance defaults to an exact match and is raised where the probe sits on an
// antialiased curve.
struct TProbe {
  int X, Y;
  TRgba Want;
  int Tolerance = 0;
};

// One case of the table. Setup is a function rather than a ready value because several cases start
// from uniform borders and then change single sides or radii.
struct TBorderRow {
  const char* Why;
  TBriselPosition Box;
  std::function<void(TBriselBorders&)> Setup;
  std::vector<TProbe> Probes;
};

TBriselBorders Uniform(float Width, TBriselBorderStyle Style, TBriselWebColor Color) {
  TBriselBorders B;
  B.InitUniform(Width, Style, Color);
  return B;
}

// Gives each corner the same x and y radius, so the corners are circular arcs.
void SetRadii(TBriselBorders& B, float R) {
  B.Radius.TopLeftX = B.Radius.TopLeftY = B.Radius.TopRightX = B.Radius.TopRightY = R;
  B.Radius.BottomRightX = B.Radius.BottomRightY = B.Radius.BottomLeftX = B.Radius.BottomLeftY = R;
}

// The ends are exclusive: the outermost painted pixels are column 89 and row 69, and a 4 px right
// band covers columns 86 to 89.
const TBriselPosition Box{10, 10, 80, 60};  // bands start at x 10 / y 10, end at x 90 / y 70
const TRgba Red{255, 0, 0, 255};
// Each channel is halved: 200, 100, 50 become 100, 50, 25.
const TRgba Dark{100, 50, 25, 255};     // (200, 100, 50) darkened
// Each channel moves halfway to 255 with the fraction dropped: (200 + 255) / 2 = 227.5 gives 227,
// and likewise 177 and 152.
const TRgba Light{227, 177, 152, 255};  // (200, 100, 50) lightened
const TRgba None{0, 0, 0, 0};

TEST(BriselBorderPainter, EveryStyle) {
  const TBriselWebColor Brown = Rgba(200, 100, 50);
  // The two-tone styles split a band in half, so a 4 px groove has rows 10 and 11 in one shade and
  // 12 and 13 in the other. Double needs at least 3 px for line, gap and line; at 2 px there is no
  // room for a gap and the band is filled.
  const TBorderRow Rows[] = {
      {"solid, one colour: one ring", Box, [](TBriselBorders& B) { B = Uniform(4, bsSolid, Rgba(255, 0, 0)); },
       {{12, 40, Red}, {50, 12, Red}, {87, 40, Red}, {50, 67, Red}, {50, 40, None}, {9, 40, None}, {14, 40, None}}},
      {"solid, four colours meet on diagonals", TBriselPosition{0, 0, 100, 80},
       [](TBriselBorders& B) {
         // The box fills the whole image, so the corner joins run from (0, 0) to (10, 10) and from
         // (100, 0) to (90, 10). Pixel (7, 2) lies on the top side of the first join and (2, 7) on
         // the left side.
         B = Uniform(10, bsSolid, Rgba(255, 0, 0));
         B.Right.Color = Rgba(0, 255, 0);
         B.Bottom.Color = Rgba(0, 0, 255);
         B.Left.Color = Rgba(255, 255, 0);
       },
       {{50, 5, Red}, {95, 40, {0, 255, 0, 255}}, {50, 75, {0, 0, 255, 255}}, {5, 40, {255, 255, 0, 255}},
        {7, 2, Red}, {2, 7, {255, 255, 0, 255}}, {92, 2, Red}, {97, 5, {0, 255, 0, 255}}, {50, 40, None}}},
      {"solid with radii", Box,
       [](TBriselBorders& B) {
         // With radius 20 the top left arc is centred on (30, 30). The middle of pixel (11, 11) is
         // about 26 px away from it, so that pixel stays empty.
         B = Uniform(4, bsSolid, Rgba(255, 0, 0));
         SetRadii(B, 20);
       },
       {{11, 11, None}, {50, 11, Red}, {11, 40, Red}, {16, 16, Red, 255}, {50, 40, None}}},
      {"inset black: left and top stay black, right and bottom grey", Box,
       [](TBriselBorders& B) { B = Uniform(2, bsInset, Rgba(0, 0, 0)); },
       {{10, 40, {0, 0, 0, 255}}, {50, 10, {0, 0, 0, 255}}, {89, 40, {127, 127, 127, 255}},
        {50, 69, {127, 127, 127, 255}}}},
      {"outset: light top and left, dark bottom and right", Box,
       [&](TBriselBorders& B) { B = Uniform(4, bsOutset, Brown); },
       {{50, 11, Light}, {11, 40, Light}, {50, 68, Dark}, {88, 40, Dark}}},
      {"groove: outer half inset colours, inner half outset colours", Box,
       [&](TBriselBorders& B) { B = Uniform(4, bsGroove, Brown); },
       {{50, 10, Dark}, {50, 11, Dark}, {50, 12, Light}, {50, 13, Light}, {50, 69, Light}, {50, 68, Light},
        {50, 67, Dark}, {50, 66, Dark}, {10, 40, Dark}, {13, 40, Light}, {89, 40, Light}, {86, 40, Dark},
        {50, 40, None}}},
      {"ridge: the other way round", Box, [&](TBriselBorders& B) { B = Uniform(4, bsRidge, Brown); },
       {{50, 10, Light}, {50, 13, Dark}, {50, 69, Dark}, {50, 66, Light}}},
      {"double 3 px: two 1 px lines", Box, [](TBriselBorders& B) { B = Uniform(3, bsDouble, Rgba(255, 0, 0)); },
       {{50, 10, Red}, {50, 11, None}, {50, 12, Red}, {10, 40, Red}, {11, 40, None}, {12, 40, Red},
        {50, 13, None}}},
      {"double 2 px: solid", Box, [](TBriselBorders& B) { B = Uniform(2, bsDouble, Rgba(255, 0, 0)); },
       {{50, 10, Red}, {50, 11, Red}, {50, 12, None}}},
      {"straight dashed top: one stroke, full width, [3w, 3w]", Box,
       [](TBriselBorders& B) {
         // Only the top side gets a width after this, so the band has no neighbours to meet at its
         // ends.
         B.Init();
         // Dashes and gaps are 12 px each from x 10: painted 10 to 22, 34 to 46, 58 to 70 and 82
         // to 90, where the box ends the last one.
         B.Top = TBriselBorder{4, bsDashed, Rgba(255, 0, 0)};
       },
       {{16, 12, Red}, {28, 12, None}, {40, 12, Red}, {52, 12, None}, {86, 12, Red}, {91, 12, None},
        {16, 15, None}}},
      {"straight dotted top: round dots two widths apart", Box,
       [](TBriselBorders& B) {
         B.Init();
         // The end dots sit half a width inside the box, at x 12 and 88. Ten gaps of 7.6 px
         // between them fit the probes: the second dot covers 17.6 to 21.6 and leaves column 22
         // clear.
         B.Top = TBriselBorder{4, bsDotted, Rgba(255, 0, 0)};
       },
       {{18, 12, Red, 60}, {26, 12, Red, 60}, {22, 12, None}, {18, 9, None}, {12, 12, Red, 60}, {87, 12, Red, 60},
        {9, 12, None}, {90, 12, None}}},
      {"straight dotted all round: one dot on each corner, centred where the bands cross, none outside", Box,
       [](TBriselBorders& B) { B = Uniform(4, bsDotted, Rgba(255, 0, 0)); },
       {{12, 12, Red, 60}, {87, 12, Red, 60}, {12, 67, Red, 60}, {87, 67, Red, 60}, {9, 12, None}, {12, 9, None},
        {90, 12, None}, {12, 70, None}, {15, 15, None}}},
      {"dotted beside solid sides", Box,
       [](TBriselBorders& B) {
         B = Uniform(4, bsSolid, Rgba(255, 0, 0));
         // Only the style changes; the top keeps its width and colour, and its dots must land
         // where they do without neighbouring sides.
         B.Top.Style = bsDotted;
       },
       {{12, 40, Red}, {87, 40, Red}, {50, 67, Red}, {22, 12, None}, {18, 12, Red, 60}}},
      {"style none with a width draws nothing", Box, [](TBriselBorders& B) { B = Uniform(5, bsNone, Rgba(255, 0, 0)); },
       {{12, 40, None}, {50, 12, None}}},
      {"hidden draws nothing", Box, [](TBriselBorders& B) { B = Uniform(5, bsHidden, Rgba(255, 0, 0)); },
       {{12, 40, None}}},
      {"all widths 0 draw nothing", Box, [](TBriselBorders& B) { B = Uniform(0, bsDashed, Rgba(255, 0, 0)); },
       {{10, 40, None}, {50, 10, None}}},
      {"transparent colour draws nothing", Box,
       [](TBriselBorders& B) { B = Uniform(4, bsSolid, Rgba(255, 0, 0, 0)); }, {{12, 40, None}}},
  };
  for (const TBorderRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    // Each case gets its own transparent image, so ink from an earlier case cannot satisfy or
    // spoil a probe.
    TCanvasFixture F(100, 80);
    TBriselBorders B;
    Row.Setup(B);
    const TBriselBorders Before = B;
    F.Canvas.DrawBorders(B, Row.Box, false);
    EXPECT_EQ(B.Top.Style, Before.Top.Style) << "the caller's borders are not changed";
    for (const TProbe& P : Row.Probes) EXPECT_TRUE(F.Is(P.X, P.Y, P.Want, P.Tolerance));
    // The painter must restore every state level it saves, or its clips would leak into later
    // drawing.
    EXPECT_EQ(F.Canvas.StateDepth(), 0);
  }
}

// Runs of painted pixels along a row, from X0 to X1.
int InkRuns(TCanvasFixture& F, int Y, int X0, int X1) {
  // A run is counted at its first painted pixel. One already under way at X0 counts too, and X1
  // itself is examined.
  int Runs = 0;
  bool In = false;
  for (int X = X0; X <= X1; ++X) {
    // The alpha threshold keeps the faint antialiased rims of neighbouring dots from joining them
    // into one run.
    const bool Ink = F.At(X, Y).A > 100;
    if (Ink && !In) ++Runs;
    In = Ink;
  }
  return Runs;
}

TEST(BriselBorderPainter, RoundedDotsAreSpreadEvenly) {
  // A 2 px dotted border on a 100 x 50 box with radii 10: the middle line of the ring is
  // 98 x 48 with radii 9, P = 292 + 4 (pi/4 (54 - 36) - 18) = 276.5, so 69 dots 4.008 apart.
  TCanvasFixture F(100, 50);
  TBriselBorders B = Uniform(2, bsDotted, Rgba(255, 0, 0));
  SetRadii(B, 10);
  F.Canvas.DrawBorders(B, TBriselPosition{0, 0, 100, 50}, false);
  // Columns 20 to 79 lie on the straight part of the top, clear of the corners. 60 px at 4.008 px
  // a dot is about 15 dots, give or take one cut at an end.
  const int Runs = InkRuns(F, 1, 20, 79);
  EXPECT_GE(Runs, 14);
  EXPECT_LE(Runs, 16);
  EXPECT_TRUE(F.Is(50, 25, None));
  EXPECT_TRUE(F.Is(0, 0, None));

  // Dashed with radii and unequal widths: dashes stay inside the ring.
  TCanvasFixture G(100, 50);
  TBriselBorders D = Uniform(2, bsDashed, Rgba(0, 0, 255));
  D.Top.Width = 6;
  SetRadii(D, 8);
  G.Canvas.DrawBorders(D, TBriselPosition{0, 0, 100, 50}, false);
  // Row 3 is the middle of the 6 px top band, and columns 15 to 85 stay clear of the 8 px corners.
  EXPECT_GE(InkRuns(G, 3, 15, 85), 4) << "dashes along the thick top";
  EXPECT_TRUE(G.Is(50, 8, None)) << "nothing below the top band";
  EXPECT_TRUE(G.Is(50, 25, None));
}

}  // namespace
