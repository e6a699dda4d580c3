// Shapes, path data, arcs, transforms, clip paths, masks and opacity groups as exact call
// sequences on a recording back end.
#include <gtest/gtest.h>

#include <string>

#include "RecordingSvgRenderer.h"

namespace {

using R = TBriselSvgRendererBase;

// Fill and stroke are both on, so no shape is skipped for lack of paint. The default opacity of 1
// opens no group and keeps the expected texts short.
TBriselSvgState Painted(float Opacity = 1) {
  TBriselSvgState S;
  S.HasFill = true;
  S.HasStroke = true;
  S.Opacity = Opacity;
  return S;
}

// Renders the element with id "t" by its tag and returns the calls.
std::string Render(std::string_view Svg, float Opacity = 1) {
  TRecordingSvgRenderer Rec;
  Rec.Load(Svg);
  const TDOMElement* E = Rec.ById("t");
  if (!E) return "no element t";
  const TBriselSvgState S = Painted(Opacity);
  const std::string& Tag = E->TagName;
  if (Tag == "rect") Rec.RenderRect(E, S);
  if (Tag == "circle") Rec.RenderCircle(E, S);
  if (Tag == "ellipse") Rec.RenderEllipse(E, S);
  if (Tag == "line") Rec.RenderLine(E, S);
  // The last argument closes the outline, the sole difference between polygon and polyline here.
  if (Tag == "polyline" || Tag == "polygon") Rec.RenderPolyline(E, S, Tag == "polygon");
  if (Tag == "path") Rec.RenderPath(E, S);
  return Rec.Joined();
}

// The svg element has no size, so percentages resolve against 100: x='10%' becomes 10.
std::string Shape(std::string_view Element) { return Render("<svg>" + std::string(Element) + "</svg>"); }

// Markers follow Paint for open shapes only: lines and polylines report them, while rectangles,
// circles, ellipses and polygons do not.
TEST(SvgShapes, CallSequences) {
  struct Row {
    // A missing ry copies rx, but an explicit 0 stays 0. Radii are then capped at half the side:
    // rx='8' on a 10 by 4 rectangle gives 5 and 2. Shapes without a positive size produce no
    // calls, not even Save and Restore.
    std::string_view Element;
    // Corners are quarter circles as cubic curves, with control points at 0.5523 of the radius.
    // For radius 5 starting at x = 5 that is 5 + 2.761 = 7.761. Markers lists the first point, the
    // last point and the two directions in degrees, so a line straight down gives 90 twice.
    std::string_view Calls;
  } Rows[] = {
      {"<rect id='t' x='1' y='2' width='10' height='4'/>",
       "Save M(1,2) L(11,2) L(11,6) L(1,6) Z Paint Restore"},
      {"<rect id='t' width='10' height='10' rx='5'/>",
       "Save M(5,0) L(5,0) C(7.761,0,10,2.239,10,5) L(10,5) C(10,7.761,7.761,10,5,10) L(5,10) "
       "C(2.239,10,0,7.761,0,5) L(0,5) C(0,2.239,2.239,0,5,0) Z Paint Restore"},
      {"<rect id='t' width='10' height='10' rx='5' ry='0'/>",
       "Save M(5,0) L(5,0) C(7.761,0,10,0,10,0) L(10,10) C(10,10,7.761,10,5,10) L(5,10) C(2.239,10,0,10,0,10) "
       "L(0,0) C(0,0,2.239,0,5,0) Z Paint Restore"},
      {"<rect id='t' width='10' height='4' rx='8'/>",
       "Save M(5,0) L(5,0) C(7.761,0,10,0.895,10,2) L(10,2) C(10,3.105,7.761,4,5,4) L(5,4) "
       "C(2.239,4,0,3.105,0,2) L(0,2) C(0,0.895,2.239,0,5,0) Z Paint Restore"},
      {"<rect id='t' width='-10' height='4'/>", ""},
      {"<rect id='t' width='10' height='0'/>", ""},
      {"<circle id='t' cx='10' cy='10' r='10'/>",
       "Save M(20,10) C(20,15.523,15.523,20,10,20) C(4.477,20,0,15.523,0,10) C(0,4.477,4.477,0,10,0) "
       "C(15.523,0,20,4.477,20,10) Z Paint Restore"},
      {"<circle id='t' r='0'/>", ""},
      {"<ellipse id='t' rx='2' ry='1'/>",
       "Save M(2,0) C(2,0.552,1.105,1,0,1) C(-1.105,1,-2,0.552,-2,0) C(-2,-0.552,-1.105,-1,0,-1) "
       "C(1.105,-1,2,-0.552,2,0) Z Paint Restore"},
      {"<ellipse id='t' rx='2'/>",
       "Save M(2,0) C(2,1.105,1.105,2,0,2) C(-1.105,2,-2,1.105,-2,0) C(-2,-1.105,-1.105,-2,0,-2) "
       "C(1.105,-2,2,-1.105,2,0) Z Paint Restore"},
      {"<ellipse id='t' cx='5'/>", ""},
      {"<line id='t' x1='0' y1='0' x2='0' y2='10'/>", "Save M(0,0) L(0,10) Paint Markers(0,0,0,10,90,90) Restore"},
      {"<polyline id='t' points='0,0 10,0 10,10 5'/>",
       "Save M(0,0) L(10,0) L(10,10) Paint Markers(0,0,10,10,0,90) Restore"},
      {"<polyline id='t' points='0,0 10,0 7'/>", "Save M(0,0) L(10,0) Paint Markers(0,0,10,0,0,0) Restore"},
      {"<polygon id='t' points='0,0 10,0 10,10'/>", "Save M(0,0) L(10,0) L(10,10) Z Paint Restore"},
      {"<polygon id='t' points='0,0 10'/>", ""},
      {"<rect id='t' x='10%' width='50%' height='1in'/>",
       "Save M(10,0) L(60,0) L(60,96) L(10,96) Z Paint Restore"},
  };
  for (const Row& Row : Rows) {
    SCOPED_TRACE(Row.Element);
    EXPECT_EQ(Shape(Row.Element), Row.Calls);
  }
}

TEST(SvgShapes, LineWithoutStrokeDrawsNothing) {
  TRecordingSvgRenderer Rec;
  Rec.Load("<svg><line id='t' x2='5'/></svg>");
  TBriselSvgState S = Painted();
  // Fill stays on, which shows that a line depends on the stroke alone.
  S.HasStroke = false;
  Rec.RenderLine(Rec.ById("t"), S);
  EXPECT_EQ(Rec.Joined(), "");
}

// Goes from the parser straight to the emitter, without an element, so no Save, Paint or Markers
// appear.
std::string PathCalls(std::string_view D) {
  TRecordingSvgRenderer Rec;
  Rec.EmitPathCommands(R::ParsePathData(D));
  return Rec.Joined();
}

// Bad input does not reject the path. What was read before is kept, an incomplete group of numbers
// is dropped, and after an unknown character the numbers are skipped until the next command
// letter.
TEST(SvgPath, CommandsAndRecovery) {
  struct Row {
    // Numbers left over after a complete M are read as lines, relative ones after m. After z the
    // current point is the start of the subpath, so "l2 2" from the start (1,1) ends at (3,3). Arc
    // flags are single digits and need no separators: "1110 0" is flag 1, flag 1, then the point
    // 10, 0.
    std::string_view D;
    // Quadratic curves are raised to cubic ones by moving two thirds of the way to the control
    // point: from (0,0) with control (10,10) the first point is (6.667,6.667). S and T mirror the
    // previous control point about the current point: (10,10) about (20,0) gives (30,-10). With no
    // matching curve before them they use the current point itself. An S without numbers, as
    // before T40, does not break this chain.
    std::string_view Calls;
  } Rows[] = {
      {"M10 10 L20", "M(10,10)"},
      {"M0 0 L10 10 # 5 5 L20 0", "M(0,0) L(10,10) L(20,0)"},
      {"M0,0 10,10 20,0", "M(0,0) L(10,10) L(20,0)"},
      {"m10 10 20 0", "M(10,10) L(30,10)"},
      {"M0 0 1e2-3", "M(0,0) L(100,-3)"},
      {"M.5.5", "M(0.5,0.5)"},
      {"L5 5", "L(5,5)"},
      {"M1 1 h4 v4 H0 V0 z l2 2", "M(1,1) L(5,1) L(5,5) L(0,5) L(0,0) Z L(3,3)"},
      {"M0 0 L10 0 S20 10 30 0", "M(0,0) L(10,0) C(10,0,20,10,30,0)"},
      {"M0 0 C0 10 10 10 10 0 S20 -10 20 0", "M(0,0) C(0,10,10,10,10,0) C(10,-10,20,-10,20,0)"},
      {"M0 0 c0 10 10 10 10 0 s10 -10 10 0", "M(0,0) C(0,10,10,10,10,0) C(10,-10,20,-10,20,0)"},
      {"M0 0 Q10 10 20 0 S T40 0", "M(0,0) C(6.667,6.667,13.333,6.667,20,0) C(26.667,-6.667,33.333,-6.667,40,0)"},
      {"M0 0 T10 0", "M(0,0) C(0,0,3.333,0,10,0)"},
      {"M0 0 q5 5 10 0 t10 0", "M(0,0) C(3.333,3.333,6.667,3.333,10,0) C(13.333,-3.333,16.667,-3.333,20,0)"},
      {"M0 0 a5 5 0 1110 0", "M(0,0) C(0,-2.761,2.239,-5,5,-5) C(7.761,-5,10,-2.761,10,0)"},
      {"M0 0 A5 5 0 0 0 10 0", "M(0,0) C(0,2.761,2.239,5,5,5) C(7.761,5,10,2.761,10,0)"},
      {"M0 0 A1 1 0 0 1 10 0", "M(0,0) C(0,-2.761,2.239,-5,5,-5) C(7.761,-5,10,-2.761,10,0)"},
      {"M0 0 A5 5 0 0 1 0.0001 0", "M(0,0)"},
      {"M0 0 A0 5 0 0 1 10 0", "M(0,0) L(10,0)"},
      {"M0 0 A5 5 0 0 1 1e10 0", "M(0,0)"},
      {"M0 0 A1e10 5 0 0 1 10 0", "M(0,0) L(10,0)"},
      {"M0 0 L1 1 2", "M(0,0) L(1,1)"},
      {"M 5 5 z", "M(5,5) Z"},
  };
  // Arcs have several special results. Radii too small to reach the end are enlarged, so radius 1
  // over a distance of 10 draws as radius 5. A zero or enormous radius becomes a straight line. An
  // end point almost at the start, or enormously far away, draws nothing.
  for (const Row& Row : Rows) {
    SCOPED_TRACE(Row.D);
    EXPECT_EQ(PathCalls(Row.D), Row.Calls);
  }
}

TEST(SvgPath, ArcSegmentCount) {
  TRecordingSvgRenderer Rec;
  // The end point lies just short of the start, and the large-arc flag selects the long way round.
  // Each curve covers about a quarter turn at most.
  Rec.ArcToBezier(10, 0, 10, 10, 0, true, true, 10, -0.01f);
  EXPECT_EQ(Rec.Calls.size(), 4u) << "a sweep of nearly 2π takes four curves";
  // The recorder keeps appending, so the calls of the first arc must go before the second is
  // counted.
  Rec.Calls.clear();
  // A chord of 1 on radius 10 spans only about 0.1 radians.
  Rec.ArcToBezier(0, 0, 10, 10, 0, false, true, 1, 0);
  EXPECT_EQ(Rec.Calls.size(), 1u);
}

TEST(SvgPath, ParserKeepsLettersAndNumbers) {
  // Packs the difficult joins into one text: a minus sign that starts a number, an exponent
  // followed directly by Z, two flags written as "01", and an unknown letter whose number must not
  // be added to the arc.
  const TBriselSvgPathList L = R::ParsePathData("M1-2e1Z a1 1 0 01 2 3 x 5");
  // Copies the arguments into a vector because a span has no equality comparison. The spans are
  // read through L, which must stay alive while the lambda is used.
  auto ArgsOf = [&L](size_t I) {
    const std::span<const float> A = L.Args(L.Commands[I]);
    return std::vector<float>(A.begin(), A.end());
  };
  // Stops the test here if the count is wrong, since the lines below index the commands.
  ASSERT_EQ(L.Commands.size(), 3u);
  EXPECT_EQ(L.Commands[0].Command, 'M');
  EXPECT_EQ(ArgsOf(0), std::vector<float>({1, -20}));
  EXPECT_EQ(L.Commands[1].Command, 'Z');
  EXPECT_TRUE(ArgsOf(1).empty());
  EXPECT_EQ(L.Commands[2].Command, 'a');
  EXPECT_EQ(ArgsOf(2), std::vector<float>({1, 1, 0, 0, 1, 2, 3}));
}

TEST(SvgPath, MarkersFromStatistics) {
  struct Row {
    std::string_view Element;
    // The directions at the ends of a curve come from its control points: from (5,5) towards
    // (5,10) is 90 degrees, and from (10,10) to (10,5) is -90. After Z the end point is the start
    // of the subpath, and the end direction is that of the closing line.
    std::string_view Markers;
  } Rows[] = {
      {"<path id='t' d='M0 0 L10 0 M20 20'/>", "Markers(0,0,20,20,0,45)"},
      {"<path id='t' d='M5 5 C5 10 10 10 10 5'/>", "Markers(5,5,10,5,90,-90)"},
      {"<path id='t' d='X'/>", "Markers(0,0,0,0,0,0)"},
      {"<path id='t' d='M0 0 L0 10 Z'/>", "Markers(0,0,0,0,90,-90)"},
  };
  for (const Row& Row : Rows) {
    SCOPED_TRACE(Row.Element);
    const std::string Calls = Shape(Row.Element);
    // Looks only for the marker call, so these rows do not depend on how the curves are written.
    EXPECT_NE(Calls.find(Row.Markers), std::string::npos) << Calls;
  }
  EXPECT_EQ(Shape("<path id='t' d='X'/>"), "Save Paint Markers(0,0,0,0,0,0) Restore")
      << "no drawable command still paints an empty path";
  // Unlike an unreadable d, a missing one skips the element completely.
  EXPECT_EQ(Shape("<path id='t'/>"), "");
}

// --- Transforms -----------------------------------------------------------------------------

TEST(SvgTransform, Lists) {
  struct Row {
    std::string_view Text;
    // Points map as x' = A*x + C*y + E and y' = B*x + D*y + F. Rotating by 90 degrees about
    // (10,10) therefore needs E = 20, which leaves (10,10) in place. A matrix with too few numbers
    // becomes the identity, surplus numbers are ignored, and an unknown function is skipped
    // without losing the ones after it. An empty scale() gives all zeros.
    TBriselMatrix M;
  } Rows[] = {
      {"translate(10)", {1, 0, 0, 1, 10, 0}},
      {"scale(2)", {2, 0, 0, 2, 0, 0}},
      {"rotate(90)", {0, 1, -1, 0, 0, 0}},
      {"rotate(90 10 10)", {0, 1, -1, 0, 20, 0}},
      {"skewX(45)", {1, 0, 1, 1, 0, 0}},
      {"SKEWY(45)", {1, 1, 0, 1, 0, 0}},
      {"translate(10,0) scale(2)", {2, 0, 0, 2, 10, 0}},
      {"matrix(1 0 0 1 5)", {1, 0, 0, 1, 0, 0}},
      {"matrix(1,2,3,4,5,6,7)", {1, 2, 3, 4, 5, 6}},
      {"scale()", {0, 0, 0, 0, 0, 0}},
      {"translate(10-5)", {1, 0, 0, 1, 10, -5}},
      {"bogus(1) translate(1e1)", {1, 0, 0, 1, 10, 0}},
  };
  for (const Row& Row : Rows) {
    SCOPED_TRACE(Row.Text);
    const TBriselMatrix M = R::ParseTransform(Row.Text);
    const float Got[] = {M.A, M.B, M.C, M.D, M.E, M.F}, Want[] = {Row.M.A, Row.M.B, Row.M.C, Row.M.D, Row.M.E, Row.M.F};
    // Compared with a tolerance because the sine and cosine of a right angle are not exact in
    // floating point.
    for (int I = 0; I < 6; ++I) EXPECT_NEAR(Got[I], Want[I], 1e-5f) << I;
  }
  float X = 1, Y = 1;
  // Checks the order of a list: the rightmost function acts first, so x is 1 * 2 + 10 = 12. The
  // reverse order would give 22.
  R::ParseTransform("translate(10,0) scale(2)").Apply(X, Y);
  EXPECT_FLOAT_EQ(X, 12);
  EXPECT_FLOAT_EQ(Y, 2);
}

TEST(SvgTransform, FrameOrderWithTransformClipMaskAndOpacity) {
  // The clip rectangle lies at 1 to 3, moves to 2 to 4 by its own transform, and then grows by 9
  // to 18 to 36. The element's scale(2) is not included in these points, because the Transform
  // call before them already applies it.
  const std::string_view Defs =
      "<clipPath id='c' transform='scale(9)'><rect x='1' y='1' width='2' height='2' transform='translate(1,1)'/>"
      "</clipPath><mask id='m'><image href='a.png' x='10' y='10' width='100' height='50'/></mask>";
  // The order is transform, clip, mask, opacity, then the shape, with groups closed in reverse.
  // The clip has no closing call of its own; Restore ends the frame.
  EXPECT_EQ(Render("<svg>" + std::string(Defs) +
                       "<rect id='t' width='4' height='4' transform='scale(2)' clip-path='url(#c)' mask='url(#m)'/>"
                       "</svg>",
                   0.5f),
            "Save Transform(2,0,0,2,0,0) M(18,18) L(36,18) L(36,36) L(18,36) Z Clip BeginMask[a.png](10,10,100,50) "
            "BeginOpacity(0.5) M(0,0) L(4,0) L(4,4) L(0,4) Z Paint EndOpacity EndMask Restore");
  // transform-origin: keywords and percentages of the viewport (100 x 100 here), lengths as given.
  EXPECT_EQ(Render("<svg width='100' height='100'><rect id='t' width='4' height='4' transform='scale(2)' "
                   "transform-origin='right'/></svg>"),
            "Save Transform(2,0,0,2,-100,-50) M(0,0) L(4,0) L(4,4) L(0,4) Z Paint Restore");
  EXPECT_EQ(Render("<svg width='100' height='100'><rect id='t' width='4' height='4' transform='scale(2)' "
                   "style='transform-origin:10px 20%'/></svg>"),
            "Save Transform(2,0,0,2,-10,-20) M(0,0) L(4,0) L(4,4) L(0,4) Z Paint Restore");
  // An origin without a transform has nothing to act on, so no Transform call is made.
  EXPECT_EQ(Render("<svg><rect id='t' width='4' height='4' transform-origin='center'/></svg>"),
            "Save M(0,0) L(4,0) L(4,4) L(0,4) Z Paint Restore");
  // A shift this small counts as no transform at all.
  EXPECT_EQ(Render("<svg><rect id='t' width='4' height='4' transform='translate(0.00005)'/></svg>"),
            "Save M(0,0) L(4,0) L(4,4) L(0,4) Z Paint Restore");
}

// --- Clip geometry --------------------------------------------------------------------------

std::string ClipCalls(std::string_view Svg) {
  TRecordingSvgRenderer Rec;
  Rec.Load(Svg);
  Rec.ApplyClipPath(Rec.ById("t"));
  return Rec.Joined();
}

TEST(SvgClip, Geometry) {
  struct Row {
    // Transforms in a clip path never appear as Transform calls. They are applied to the points,
    // the shape's own first, then those of its parents, so a circle of radius 1 under scale(2) and
    // translate(10,0) runs from x = 8 to 12.
    std::string_view Svg;
    // Curves are converted before they are mapped. The half circle under scale(2,1) has its x
    // values doubled, 2.239 becoming 4.477 and 5 becoming 10, while y stays the same.
    std::string_view Calls;
    // Even-odd is used only when a single shape asks for it. With two overlapping shapes it would
    // cut a hole where they meet, so several shapes clip with nonzero as a union.
    const char* Why;
  } Rows[] = {
      {"<svg><clipPath id='c'><rect width='10' height='4' rx='8'/></clipPath><g id='t' clip-path='url(#c)'/></svg>",
       "M(5,0) L(5,0) C(7.761,0,10,0.895,10,2) L(10,2) C(10,3.105,7.761,4,5,4) L(5,4) C(2.239,4,0,3.105,0,2) "
       "L(0,2) C(0,0.895,2.239,0,5,0) Z Clip",
       "ry from rx, both capped"},
      {"<svg><clipPath id='c'><rect width='10' height='10' rx='5' ry='0'/></clipPath>"
       "<g id='t' clip-path='url(#c)'/></svg>",
       "M(5,0) L(5,0) C(7.761,0,10,0,10,0) L(10,10) C(10,10,7.761,10,5,10) L(5,10) C(2.239,10,0,10,0,10) "
       "L(0,0) C(0,0,2.239,0,5,0) Z Clip",
       "an explicit ry of 0 is kept, as in painting"},
      {"<svg><clipPath id='c'><polygon points='0,0 10,0 10'/></clipPath><g id='t' clip-path='url(#c)'/></svg>",
       "M(0,0) L(10,0) Z Clip", "odd number dropped, closed"},
      {"<svg><clipPath id='c'><polyline points='0,0 10,0 10,10'/></clipPath><g id='t' clip-path='url(#c)'/></svg>",
       "M(0,0) L(10,0) L(10,10) Z Clip", "polylines are closed in clips"},
      {"<svg><clipPath id='c'><path d='M0 0 H10 V5 Z' transform='translate(1,2)'/></clipPath>"
       "<g id='t' clip-path='url(#c)'/></svg>",
       "M(1,2) L(11,2) L(11,7) Z Clip", "absolute commands mapped"},
      {"<svg><clipPath id='c'><path d='m1 1 l2 0 h1 v1 q1 1 2 0 t2 0 z l1 1' transform='scale(2)'/></clipPath>"
       "<g id='t' clip-path='url(#c)'/></svg>",
       "M(2,2) L(6,2) L(8,2) L(8,4) C(9.333,5.333,10.667,5.333,12,4) C(13.333,2.667,14.667,2.667,16,4) Z L(4,4) "
       "Clip",
       "relative commands mapped"},
      {"<svg><clipPath id='c'><path d='M0 0 A5 5 0 0 1 10 0' transform='scale(2,1)'/></clipPath>"
       "<g id='t' clip-path='url(#c)'/></svg>",
       "M(0,0) C(0,-2.761,4.477,-5,10,-5) C(15.523,-5,20,-2.761,20,0) Clip", "arc shape mapped"},
      {"<svg><clipPath id='c'><g transform='translate(10,0)'><circle r='1' transform='scale(2)'/></g>"
       "<text>x</text><line x2='5'/></clipPath><g id='t' clip-path='url(#c)'/></svg>",
       "M(12,0) C(12,1.105,11.105,2,10,2) C(8.895,2,8,1.105,8,0) C(8,-1.105,8.895,-2,10,-2) "
       "C(11.105,-2,12,-1.105,12,0) Z Clip",
       "group and child transforms compose; text and line emit nothing"},
      {"<svg><clipPath id='c'><use href='#r'/></clipPath><rect id='r' width='1' height='1' x='5'/>"
       "<g id='t' clip-path=\"url('#c')\"/></svg>",
       "M(5,0) L(6,0) L(6,1) L(5,1) Z Clip", "quoted reference and use"},
      {"<svg><clipPath id='c'><use id='u' href='#u'/></clipPath><g id='t' clip-path='url(#c)'/></svg>", "Clip",
       "self-referencing use emits nothing"},
      {"<svg><clipPath id='c'/><g id='t' clip-path='url(#c)'/></svg>", "Clip", "empty clip path hides"},
      {"<svg><g id='t' clip-path='url(#missing)'/></svg>", "", "missing clip path leaves it unclipped"},
      {"<svg><clipPath id='c' transform='translate(3,0)'><rect width='1' height='1' transform='scale(2)'/>"
       "</clipPath><g id='t' clip-path='url(#c)'/></svg>",
       "M(3,0) L(5,0) L(5,2) L(3,2) Z Clip", "the clip path's transform applies after the child's"},
      {"<svg><clipPath id='c'><rect width='1' height='1' clip-rule='evenodd'/></clipPath>"
       "<g id='t' clip-path='url(#c)'/></svg>",
       "M(0,0) L(1,0) L(1,1) L(0,1) Z ClipEvenOdd", "clip-rule of the shape"},
      {"<svg><g clip-rule='evenodd'><clipPath id='c'><rect width='1' height='1'/></clipPath></g>"
       "<g id='t' clip-path='url(#c)'/></svg>",
       "M(0,0) L(1,0) L(1,1) L(0,1) Z ClipEvenOdd", "clip-rule inherited from the clip path's ancestors"},
      {"<svg><clipPath id='c' clip-rule='evenodd'><rect width='1' height='1'/>"
       "<rect width='1' height='1' style='clip-rule:nonzero'/></clipPath><g id='t' clip-path='url(#c)'/></svg>",
       "M(0,0) L(1,0) L(1,1) L(0,1) Z M(0,0) L(1,0) L(1,1) L(0,1) Z Clip", "mixed rules clip with nonzero"},
      {"<svg><clipPath id='c' clip-rule='evenodd'><rect width='1' height='1'/><rect width='1' height='1'/>"
       "</clipPath><g id='t' clip-path='url(#c)'/></svg>",
       "M(0,0) L(1,0) L(1,1) L(0,1) Z M(0,0) L(1,0) L(1,1) L(0,1) Z Clip", "overlapping shapes clip as a union"},
      {"<svg><clipPath id='c'><rect width='1' height='1'/></clipPath><g id='t' style='clip-path:url(#c)'/></svg>",
       "", "style attribute does not count for clip-path"},
  };
  for (const Row& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    EXPECT_EQ(ClipCalls(Row.Svg), Row.Calls);
  }
}

TEST(SvgClip, UseFanOutSpendsTheElementBudget) {
  // Eight levels of groups with ten uses each would emit 10^8 rectangles.
  std::string Svg = "<svg><clipPath id='c'><use href='#g0'/></clipPath><rect id='g8' width='1' height='1'/>";
  // Each group refers ten times to the next one, and the last level to the rectangle g8, so the
  // work grows tenfold per level while the text stays short.
  for (int I = 0; I < 8; ++I) {
    Svg += "<g id='g" + std::to_string(I) + "'>";
    for (int J = 0; J < 10; ++J) Svg += "<use href='#g" + std::to_string(I + 1) + "'/>";
    Svg += "</g>";
  }
  Svg += "<g id='t' clip-path='url(#c)'/></svg>";
  TRecordingSvgRenderer Rec;
  Rec.Load(Svg);
  Rec.ApplyClipPath(Rec.ById("t"));
  // Reaching exactly 0 shows that the walk stopped because of the budget and did not go on below
  // it.
  EXPECT_EQ(Rec.ElementBudget, 0);
  // A rectangle is five calls, M, three L and Z, so this bound holds even if each unit of the
  // budget produced one.
  EXPECT_LT(Rec.Calls.size(), 6u * SvgElementBudget);
  EXPECT_EQ(Rec.Calls.back(), "Clip");
  // The nesting counter must return to 0 even when the walk is cut short, or later clip paths
  // would start with part of their depth used up.
  EXPECT_EQ(Rec.ClipUseDepth, 0);
}

TEST(SvgClip, ExtractUrlId) {
  struct Row {
    // Quotes may stand inside the parentheses or behind the #, a missing closing parenthesis is
    // tolerated, and text after it is ignored. Without a # the result is empty. Only enclosing
    // quotes are removed, so the apostrophe in "it's" survives.
    std::string_view Text, Id;
  } Rows[] = {{"url(#a)", "a"},     {"url( #a )", "a"},   {"url(#'a')", "a"}, {"#a", "a"},
              {"url(#a", "a"},      {"url(a)", ""},       {"url('#a')", "a"}, {"url(\"#a\")", "a"},
              {"url( '#a' )", "a"}, {"url(#a) red", "a"}, {"url(#it's)", "it's"}};
  for (const Row& Row : Rows) {
    SCOPED_TRACE(Row.Text);
    EXPECT_EQ(R::ExtractUrlId(Row.Text), Row.Id);
  }
}

// --- Masks and opacity ----------------------------------------------------------------------

std::string MaskCalls(std::string_view Svg, bool ExpectPushed) {
  TRecordingSvgRenderer Rec;
  Rec.Load(Svg);
  // Starts as the opposite of the expected value, so ApplyMask must write its answer in both
  // cases; leaving the flag alone would fail.
  bool Pushed = !ExpectPushed;
  Rec.ApplyMask(Rec.ById("t"), Pushed);
  EXPECT_EQ(Pushed, ExpectPushed);
  return Rec.Joined();
}

TEST(SvgMask, Kinds) {
  struct Row {
    std::string_view Svg;
    // True only when BeginMask was called and needs a matching end. A mask made of shapes just
    // clips, so it reports false although it has an effect.
    bool Pushed;
    // Shapes before the first image are passed over. That image then decides alone: if it has no
    // href or no width the mask does nothing, and the circle after it is not tried.
    std::string_view Calls;
    const char* Why;
  } Rows[] = {
      {"<svg><mask id='m'><rect/><image href='a.png' x='10' y='10' width='100' height='50'/></mask>"
       "<g id='t' mask='url(#m)'/></svg>",
       true, "BeginMask[a.png](10,10,100,50)", "image mask"},
      {"<svg><image id='i' href='b.png' width='50%' height='2'/><mask id='m'><use href='#i'/></mask>"
       "<g id='t' mask='url(#m)'/></svg>",
       true, "BeginMask[b.png](0,0,50,2)", "image through use"},
      {"<svg><mask id='m'><image href='a.png' width='0' height='50'/></mask><g id='t' mask='url(#m)'/></svg>",
       false, "", "image of zero width"},
      {"<svg><mask id='m'><image width='5' height='5'/><circle r='1'/></mask><g id='t' mask='url(#m)'/></svg>",
       false, "", "first image without href ends the search"},
      {"<svg><mask id='m'><circle r='1'/></mask><g id='t' mask='url(#m)'/></svg>", false,
       "M(1,0) C(1,0.552,0.552,1,0,1) C(-0.552,1,-1,0.552,-1,0) C(-1,-0.552,-0.552,-1,0,-1) C(0.552,-1,1,-0.552,1,0) "
       "Z ClipEvenOdd",
       "shape mask clips even-odd"},
      {"<svg><mask id='m'><text>x</text></mask><g id='t' mask='url(#m)'/></svg>", false, "", "no shapes: no effect"},
      {"<svg><rect id='r'/><g id='t' mask='url(#r)'/></svg>", false, "", "not a mask element"},
      {"<svg><style>.k{mask:url(#m)}</style><mask id='m'><image href='a' width='1' height='1'/></mask>"
       "<g id='t' class='k'/></svg>",
       true, "BeginMask[a](0,0,1,1)", "mask from a style rule"},
  };
  for (const Row& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    EXPECT_EQ(MaskCalls(Row.Svg, Row.Pushed), Row.Calls);
  }
}

TEST(SvgOpacity, GroupsOnlyBelowOne) {
  EXPECT_EQ(Render("<svg><rect id='t' width='1' height='1'/></svg>", 1), "Save M(0,0) L(1,0) L(1,1) L(0,1) Z Paint Restore");
  EXPECT_EQ(Render("<svg><rect id='t' width='1' height='1'/></svg>", 0.5f),
            "Save BeginOpacity(0.5) M(0,0) L(1,0) L(1,1) L(0,1) Z Paint EndOpacity Restore");
  TRecordingSvgRenderer Rec;
  TBriselSvgState S;
  // NaN fails each ordered comparison, so this pins which way the test against 1 falls. Pushed
  // starts false, so the true below has to come from ApplyOpacity.
  S.Opacity = std::numeric_limits<float>::quiet_NaN();
  bool Pushed = false;
  Rec.ApplyOpacity(S, Pushed);
  EXPECT_TRUE(Pushed) << "NaN opens a group";
}

TEST(SvgRenderer, IdMapAndAttributes) {
  TRecordingSvgRenderer Rec;
  Rec.Load("<svg><a id='x' v=''/><b id='x'/></svg>");
  ASSERT_TRUE(Rec.ById("x"));
  EXPECT_EQ(Rec.ById("x")->TagName, "b") << "a later duplicate wins";
  // Neither a null element nor an empty attribute is an error; both return the default. The first
  // child of the root is the a element, whose v is empty.
  EXPECT_EQ(Rec.GetAttr(nullptr, "v", "d"), "d");
  EXPECT_EQ(Rec.GetAttr(Rec.Root->FirstChild ? static_cast<const TDOMElement*>(Rec.Root->FirstChild) : nullptr, "v",
                        "d"),
            "d");
  // Removes both the id map and the root, so the renderer is back to having no document.
  Rec.ClearDocument();
  EXPECT_FALSE(Rec.IdMap);
  EXPECT_FALSE(Rec.Root);
  // Creates and destroys a renderer that never loaded a document, which has to work as well.
  TRecordingSvgRenderer Empty;
  (void)Empty;
}

TEST(SvgRenderer, TextRunFallsBackToDrawText) {
  // Overrides nothing but DoDrawText, so the logged call can only come from the default text run
  // passing on its text and position.
  struct TTextOnly : TRecordingSvgRenderer {
    void DoDrawText(const std::string& Text, float X, float Y, const TBriselSvgState&) override {
      Log("Text[" + Text + "]", {X, Y});
    }
  } Rec;
  Rec.DoRenderTextRun("hi", 1, 2, TBriselSvgState{});
  EXPECT_EQ(Rec.Joined(), "Text[hi](1,2)");
}

}  // namespace
