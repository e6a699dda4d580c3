// The cairo-backed canvas drawn into off-screen images and probed pixel by pixel: shapes,
// strokes and dashes, gradients, clipping, layers, masks, blend modes, text, images, output.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "CanvasFixture.h"
#include "CssSuiteJson.h"
#include "base/Base.Streams.h"
#include "brisel/source/common/Brisel.Engine.h"
#include "brisel/source/common/Brisel.ImageUtils.h"
#include "brisel/source/common/Brisel.SvgRenderer.Canvas.h"
#include "platform/graphics/Graphics.Context.h"
#include "platform/images/Images.Still.h"
#include "support/PinFonts.h"
#include "support/SuiteData.h"

namespace {

// Default radii for calls that take a radius set but should give square corners.
const TBriselBorderRadiuses NoRadii;

// One radius for both axes of all four corners.
TBriselBorderRadiuses Radii(float R) {
  TBriselBorderRadiuses B;
  B.TopLeftX = B.TopLeftY = B.TopRightX = B.TopRightY = R;
  B.BottomRightX = B.BottomRightY = B.BottomLeftX = B.BottomLeftY = R;
  return B;
}

// The canvas is given neither a device context nor an off-screen image. Drawing, stack and mask
// calls must then return quietly, and SaveState must not record a level, since nothing would exist
// to restore.
TEST(BriselCGCanvas, NothingWithoutAContext) {
  TBriselCGCanvas Canvas;
  Canvas.FillRect(0, 0, 10, 10, Rgba(255, 0, 0));
  Canvas.SaveState();
  EXPECT_EQ(Canvas.StateDepth(), 0);
  EXPECT_FALSE(Canvas.SetBlendMode(TBriselBlendMode::bmMultiply));
  Canvas.PushMask(0, 0, 0, 1, 1);
  Canvas.PopMask();
  Canvas.PopOpacity();
  Canvas.EndPaint();
  // Deliberately wrong starting values: a failed lock has to overwrite them with null and zeros,
  // not just leave them alone.
  uint8_t* P = reinterpret_cast<uint8_t*>(1);
  int32_t W = 1, H = 1, S = 1;
  EXPECT_FALSE(Canvas.LockOffscreenPixels(P, W, H, S));
  EXPECT_EQ(P, nullptr);
  EXPECT_EQ(W + H + S, 0);
  float SX = 0, SY = 0;
  // The scale falls back to 1 rather than 0, so callers can divide by it without a target.
  Canvas.GetTransformScale(SX, SY);
  EXPECT_EQ(SX, 1);
  EXPECT_EQ(Canvas.DCScale(0), 1);
  EXPECT_EQ(Canvas.ViewWidth(), 800);
  EXPECT_EQ(Canvas.ViewHeight(), 600);
}

TEST(BriselCGCanvas, Rectangles) {
  TCanvasFixture F;
  F.Canvas.FillRect(10, 10, 20, 20, Rgba(255, 0, 0));
  F.Canvas.FillRect(40, 10, 20, 20, Rgba(255, 0, 0, 0));
  F.Canvas.FillRoundedRect(60, 50, 40, 40, 10.0f, Rgba(0, 0, 255));
  // The result is stored premultiplied: blue 255 at alpha 128 reads back as 128 in both blue and
  // alpha.
  F.Canvas.FillRoundedRect(10, 50, 40, 40, NoRadii, Rgba(0, 0, 255, 128));
  // A rectangle from 10 with width 20 ends before column 30. Pixel (61, 51) lies inside the blue
  // box, but its middle is about 12 px from the arc centre (70, 60), beyond the radius of 10.
  struct Row {
    int X, Y;
    HwTestSupport::TRgba Want;
    const char* Why;
  } Rows[] = {
      {15, 15, OpaqueRed, "inside"},
      {30, 15, Empty, "right edge is outside"},
      {45, 15, Empty, "alpha 0 draws nothing"},
      {60, 50, Empty, "rounded corner"},
      {61, 51, Empty, "rounded corner, inside the box"},
      {80, 50, OpaqueBlue, "top edge between the corners"},
      {80, 70, OpaqueBlue, "centre"},
      {10, 50, {0, 0, 128, 128}, "no radius: square corner, half transparent"},
  };
  for (const Row& Row : Rows) EXPECT_TRUE(F.Is(Row.X, Row.Y, Row.Want)) << Row.Why;
}

TEST(BriselCGCanvas, EllipsesAndOutlines) {
  TCanvasFixture F;
  F.Canvas.FillEllipse(0, 0, 40, 20, Rgba(255, 0, 0));
  // The 2 px outline is centred on the edge, covering x 49 to 51 on the left, so pixel 50 is fully
  // painted and the interior stays empty.
  F.Canvas.DrawRect(50, 10, 30, 30, Rgba(0, 0, 255), 2);
  F.Canvas.DrawEllipse(10, 50, 40, 40, Rgba(0, 0, 255), 2);
  EXPECT_TRUE(F.Is(20, 10, OpaqueRed));
  EXPECT_TRUE(F.Is(1, 1, Empty));
  EXPECT_TRUE(F.Is(50, 20, OpaqueBlue)) << "the outline straddles the edge";
  EXPECT_TRUE(F.Is(65, 25, Empty));
  // The leftmost point of the circle is curved, so the pixel is only partly covered and needs the
  // wide tolerance.
  EXPECT_TRUE(F.Is(10, 70, OpaqueBlue, 60));
  EXPECT_TRUE(F.Is(30, 70, Empty));
}

TEST(BriselCGCanvas, LineStylesAndDashes) {
  TCanvasFixture F;
  // Centred on y 10, a 2 px line paints rows 9 and 10. Dots cover x 10 to 12 and 16 to 18, so
  // column 14 falls in the gap.
  F.Canvas.DrawLine(10, 10, 90, 10, Rgba(0, 0, 255), 2, TBriselBorderStyle::bsDotted);  // [2, 4]
  // Dashes cover x 10 to 16 and 20 to 26, which leaves column 18 empty.
  F.Canvas.DrawLine(10, 30, 90, 30, Rgba(0, 0, 255), 2, TBriselBorderStyle::bsDashed);  // [6, 4]
  F.Canvas.DrawLine(10, 50, 90, 50, Rgba(0, 0, 255), 2, TBriselBorderStyle::bsSolid);
  struct Row {
    int X, Y;
    HwTestSupport::TRgba Want;
  } Rows[] = {{11, 9, OpaqueBlue}, {14, 9, Empty}, {17, 9, OpaqueBlue},
              {13, 29, OpaqueBlue}, {18, 29, Empty}, {21, 29, OpaqueBlue},
              {14, 49, OpaqueBlue}, {18, 49, OpaqueBlue}};
  for (const Row& Row : Rows) EXPECT_TRUE(F.Is(Row.X, Row.Y, Row.Want));

  // A zero-length dash with round caps draws dots, one line width across.
  const float Dots[] = {0, 10};
  F.Canvas.SetPathStrokeStyle(TBriselLineCap::lcRound, TBriselLineJoin::ljRound);
  // The round caps turn each empty dash into a disc 4 px across, centred on x 10, 20, 30 and so
  // on; x 25 lies between two discs.
  F.Canvas.SetPathDashStyle(Dots, 0);
  F.Canvas.BeginPath();
  F.Canvas.MoveTo(10, 80);
  F.Canvas.LineTo(90, 80);
  F.Canvas.StrokePath(Rgba(255, 0, 0), 4);
  EXPECT_TRUE(F.Is(20, 80, OpaqueRed, 60));
  EXPECT_TRUE(F.Is(30, 79, OpaqueRed, 60));
  EXPECT_TRUE(F.Is(25, 80, Empty));
  EXPECT_TRUE(F.Is(20, 85, Empty));

  // Fewer than two points draw nothing.
  TCanvasFixture G;
  // The array holds coordinates, not points: three floats make one whole point and a stray x.
  const float OneAndAHalf[] = {10, 10, 90};
  G.Canvas.StrokePolyline(OneAndAHalf, Rgba(255, 0, 0), 10);
  EXPECT_TRUE(G.Is(10, 10, Empty));
  const float Two[] = {10, 10, 90, 10};
  G.Canvas.StrokePolyline(Two, Rgba(255, 0, 0), 10);
  EXPECT_TRUE(G.Is(50, 10, OpaqueRed));
  // The cap has radius 5, half the line width, so it reaches back to x 5.
  EXPECT_TRUE(G.Is(7, 10, OpaqueRed, 80)) << "round caps reach past the ends";
}

TEST(BriselCGCanvas, PathsFillAndStroke) {
  TCanvasFixture F;
  // Adds a closed square to the current path without starting a new one. Every square is drawn in
  // the same direction, so a nested one has winding number 2: the nonzero rule fills it, while
  // even-odd leaves a hole.
  auto Square = [&](float X, float Y, float S) {
    F.Canvas.MoveTo(X, Y);
    F.Canvas.LineTo(X + S, Y);
    F.Canvas.LineTo(X + S, Y + S);
    F.Canvas.LineTo(X, Y + S);
    F.Canvas.ClosePath();
  };
  F.Canvas.BeginPath();
  Square(0, 0, 40);
  Square(10, 10, 20);
  F.Canvas.FillPath(Rgba(255, 0, 0), TBriselFillRule::frEvenOdd);
  EXPECT_TRUE(F.Is(20, 20, Empty)) << "even-odd";
  EXPECT_TRUE(F.Is(5, 5, OpaqueRed));
  F.Canvas.BeginPath();
  Square(50, 0, 40);
  Square(60, 10, 20);
  F.Canvas.FillPath(Rgba(255, 0, 0), TBriselFillRule::frNonZero);
  EXPECT_TRUE(F.Is(70, 20, OpaqueRed)) << "nonzero";
  F.Canvas.BeginPath();
  Square(10, 60, 30);
  // The 4 px stroke is drawn over the fill and centred on the edge, covering x 8 to 12 on the
  // left, so pixel 10 is blue and not red.
  F.Canvas.FillAndStrokePath(Rgba(255, 0, 0), Rgba(0, 0, 255), TBriselFillRule::frNonZero, 4);
  EXPECT_TRUE(F.Is(25, 75, OpaqueRed));
  EXPECT_TRUE(F.Is(10, 75, OpaqueBlue));
  F.Canvas.BeginPath();
  Square(60, 60, 30);
  // A fill with alpha 0 must skip only the fill and still draw the stroke.
  F.Canvas.FillAndStrokePath(Rgba(0, 0, 0, 0), Rgba(0, 0, 255), TBriselFillRule::frNonZero, 4);
  EXPECT_TRUE(F.Is(75, 75, Empty)) << "only the stroke is visible";
  EXPECT_TRUE(F.Is(60, 75, OpaqueBlue));
  F.Canvas.BeginPath();
  Square(0, 0, 100);
  // A transparent fill still uses up the path, as a visible one would. The green fill after it
  // therefore finds nothing to paint; if the path survived, green would reach (95, 50), which no
  // earlier shape covers.
  F.Canvas.FillPath(Rgba(0, 0, 0, 0), TBriselFillRule::frNonZero);
  F.Canvas.FillPath(Rgba(0, 255, 0), TBriselFillRule::frNonZero);
  EXPECT_TRUE(F.Is(95, 50, Empty)) << "alpha 0 consumed the path";
}

// A gradient along the line from (X1, Y1) to (X2, Y2), with A at its start and B at its end.
TBriselLinearGradientLayer Linear(float X1, float Y1, float X2, float Y2, TBriselWebColor A, TBriselWebColor B) {
  TBriselLinearGradientLayer L;
  L.X1 = X1, L.Y1 = Y1, L.X2 = X2, L.Y2 = Y2;
  L.ColorPoints = {TBriselColorPoint::Create(0, A), TBriselColorPoint::Create(1, B)};
  return L;
}

TEST(BriselCGCanvas, LinearGradientInterpolatesStraightAlpha) {
  TCanvasFixture F;
  const TBriselLinearGradientLayer L = Linear(0, 0, 100, 0, Rgba(255, 0, 0, 0), Rgba(0, 0, 255, 255));
  F.Canvas.FillLinearGradient(0, 0, 100, 50, NoRadii, &L);
  // Halfway the straight colour is (127.5, 0, 127.5) at alpha 127.5: premultiplied about
  // (64, 0, 64, 128). Interpolating premultiplied colours would give pure blue.
  EXPECT_TRUE(F.Is(50, 25, {64, 0, 64, 128}, 3));
  // A quarter of the way along, the straight colour is about (191, 0, 64) at alpha 64; multiplied
  // by that alpha it becomes (48, 0, 16).
  EXPECT_TRUE(F.Is(25, 25, {48, 0, 16, 64}, 3));
  EXPECT_TRUE(F.Is(50, 60, Empty)) << "clipped to the rectangle";
  // The copy is drawn in the lower half, which is still empty, so that any paint from it would
  // show.
  TBriselLinearGradientLayer One = L;
  One.ColorPoints.resize(1);
  F.Canvas.FillLinearGradient(0, 50, 100, 50, NoRadii, &One);
  F.Canvas.FillLinearGradient(0, 50, 100, 50, NoRadii, nullptr);
  EXPECT_TRUE(F.Is(50, 75, Empty)) << "one colour point or no layer draws nothing";
  // The gradient line is in canvas coordinates, not relative to the filled rectangle, so it starts
  // at y 50 where the rectangle does.
  const TBriselLinearGradientLayer V = Linear(0, 50, 0, 100, Rgba(255, 0, 0), Rgba(0, 0, 255));
  F.Canvas.FillLinearGradient(0, 50, 100, 50, Radii(20), &V);
  EXPECT_TRUE(F.Is(1, 51, Empty)) << "rounded clip";
  EXPECT_TRUE(F.Is(50, 99, OpaqueBlue, 6));
}

TEST(BriselCGCanvas, RadialGradient) {
  TCanvasFixture F;
  TBriselRadialGradientLayer R;
  // A vertical radius this close to zero counts as no radius; the gradient must be dropped instead
  // of being scaled by a huge factor.
  R.CenterX = 50, R.CenterY = 50, R.RadiusX = 10, R.RadiusY = 0.0005f;
  R.ColorPoints = {TBriselColorPoint::Create(0, Rgba(255, 0, 0)), TBriselColorPoint::Create(1, Rgba(0, 0, 255))};
  F.Canvas.FillRadialGradient(0, 0, 100, 100, NoRadii, &R);
  EXPECT_TRUE(F.Is(50, 50, Empty)) << "degenerate radius";
  R.RadiusY = 20;
  F.Canvas.FillRadialGradient(0, 0, 100, 100, NoRadii, &R);
  EXPECT_TRUE(F.Is(50, 50, OpaqueRed, 16));
  // Twice as tall as wide: (5.5, 0.5) from the centre and (0.5, 10.5) are about equally far.
  const HwTestSupport::TRgba Side = F.At(55, 50), Below = F.At(50, 60);
  // The middle of pixel (55, 50) is 5.5 of 10 along the x radius and that of (50, 60) is 10.5 of
  // 20 along the y radius: 0.55 and 0.525, or red values of about 115 and 121.
  EXPECT_NEAR(Side.R, Below.R, 8);
  EXPECT_NEAR(Side.R, 128, 20);
  EXPECT_TRUE(F.Is(69, 50, OpaqueBlue)) << "beyond the x radius";
  // 18.5 of 20 leaves about 7 percent red, a value near 19, whereas the same distance sideways is
  // already past the last colour.
  EXPECT_GT(F.At(50, 68).R, 10) << "still inside the y radius";
}

TEST(BriselCGCanvas, ConicGradientTurnsClockwiseFromTheTop) {
  TCanvasFixture F;
  TBriselConicGradientLayer C;
  C.CenterX = 50, C.CenterY = 50;
  C.ColorPoints = {TBriselColorPoint::Create(0, Rgba(255, 0, 0)), TBriselColorPoint::Create(1, Rgba(0, 0, 255))};
  F.Canvas.FillConicGradient(0, 0, 100, 100, NoRadii, &C);
  // The colour follows the fraction of a full turn. Right is a quarter, so red is 255 x 0.75 =
  // 191; the top left corner is at 315 degrees, 0.875 of a turn, leaving red at 32. The start is
  // probed in column 50, just clockwise of the seam, because column 49 would already show the end
  // colour.
  struct Row {
    int X, Y;
    HwTestSupport::TRgba Want;
    const char* Why;
  } Rows[] = {
      {50, 5, OpaqueRed, "straight up: the start"},
      {95, 50, {191, 0, 64, 255}, "right: a quarter"},
      {49, 95, {128, 0, 127, 255}, "down: half"},
      {5, 49, {64, 0, 191, 255}, "left: three quarters"},
      {0, 0, {32, 0, 223, 255}, "the corner is covered (R = 75)"},
  };
  for (const Row& Row : Rows) EXPECT_TRUE(F.Is(Row.X, Row.Y, Row.Want, 4)) << Row.Why;
  EXPECT_EQ(F.Canvas.StateDepth(), 0) << "the fill restores its level";

  TCanvasFixture G;
  // The start angle is in degrees and turns the seam to the right, where pixel row 50 lies just
  // clockwise of it.
  C.StartAngle = 90;
  G.Canvas.FillConicGradient(0, 0, 100, 100, Radii(30), &C);
  EXPECT_TRUE(G.Is(95, 50, OpaqueRed, 4)) << "start angle 90 begins at the right";
  EXPECT_TRUE(G.Is(1, 1, Empty)) << "rounded clip";
}

TEST(BriselCGCanvas, StateLevelsAndClipping) {
  TCanvasFixture F;
  F.Canvas.SaveState();
  F.Canvas.SetClipRect(TBriselPosition{0, 0, 50, 100}, NoRadii);
  // A second clip on the same level narrows the first and does not replace it: only the 50 x 50
  // corner common to both can be painted.
  F.Canvas.SetClipRect(TBriselPosition{0, 0, 100, 50}, NoRadii);
  F.Canvas.FillRect(0, 0, 100, 100, Rgba(255, 0, 0));
  F.Canvas.RestoreState();
  EXPECT_EQ(F.Canvas.StateDepth(), 0);
  // Restores beyond the last saved level must do nothing. The blue fill that follows shows that
  // the canvas still draws normally.
  F.Canvas.RestoreState();
  F.Canvas.RestoreState();
  F.Canvas.FillRect(0, 60, 100, 40, Rgba(0, 0, 255));
  EXPECT_TRUE(F.Is(25, 25, OpaqueRed));
  EXPECT_TRUE(F.Is(75, 25, Empty));
  EXPECT_TRUE(F.Is(25, 55, Empty)) << "both clips applied";
  EXPECT_TRUE(F.Is(75, 80, OpaqueBlue)) << "the clips ended with their level";

  TCanvasFixture R;
  R.Canvas.SaveState();
  // Pixel (2, 2) is about 39 px from the arc centre (30, 30), outside the radius of 30, while the
  // middle of the top edge is untouched by the rounding.
  R.Canvas.SetClipRect(TBriselPosition{0, 0, 100, 100}, Radii(30));
  R.Canvas.FillRect(0, 0, 100, 100, Rgba(255, 0, 0));
  R.Canvas.RestoreState();
  EXPECT_TRUE(R.Is(2, 2, Empty));
  EXPECT_TRUE(R.Is(50, 1, OpaqueRed));

  TCanvasFixture E;
  E.Canvas.SaveState();
  E.Canvas.BeginPath();
  E.Canvas.MoveTo(0, 0), E.Canvas.LineTo(100, 0), E.Canvas.LineTo(100, 100), E.Canvas.LineTo(0, 100);
  E.Canvas.ClosePath();
  E.Canvas.MoveTo(25, 25), E.Canvas.LineTo(75, 25), E.Canvas.LineTo(75, 75), E.Canvas.LineTo(25, 75);
  E.Canvas.ClosePath();
  // Both squares run in the same direction, so the hole exists only if the fill rule is really
  // passed on to the clip; nonzero would let the whole square through.
  E.Canvas.ClipPath(TBriselFillRule::frEvenOdd);
  E.Canvas.FillRect(0, 0, 100, 100, Rgba(255, 0, 0));
  E.Canvas.RestoreState();
  EXPECT_TRUE(E.Is(50, 50, Empty)) << "even-odd clip leaves the hole";
  EXPECT_TRUE(E.Is(10, 50, OpaqueRed));
}

TEST(BriselCGCanvas, OpacityLayers) {
  TCanvasFixture F;
  // Both shapes go into one layer at full strength, and the layer is faded once when it is popped.
  // Fading each shape alone would let red show through blue at (40, 40).
  F.Canvas.PushOpacity(0.5f);
  F.Canvas.FillRect(10, 10, 40, 40, Rgba(255, 0, 0));
  F.Canvas.FillRect(30, 30, 40, 40, Rgba(0, 0, 255));
  F.Canvas.PopOpacity();
  EXPECT_TRUE(F.Is(40, 40, {0, 0, 128, 128}, 1)) << "the group is composited as a whole";
  EXPECT_TRUE(F.Is(15, 15, {128, 0, 0, 128}, 1));
  // Inner and outer layers give 0.5 x 0.5 = 0.25, so green 255 ends up at 64.
  F.Canvas.PushOpacity(0.5f);
  F.Canvas.PushOpacity(0.5f);
  F.Canvas.FillRect(80, 80, 10, 10, Rgba(0, 255, 0));
  F.Canvas.PopOpacity();
  F.Canvas.PopOpacity();
  EXPECT_TRUE(F.Is(85, 85, {0, 64, 0, 64}, 1)) << "nested layers multiply";
}

// Supplies a canvas and small grey images to use as masks. Handles belong to the canvas that
// loaded them, so tests list theirs in Images for release, and a test with a second canvas frees
// that one's images itself.
class BriselCGCanvasMasks : public ::testing::Test {
 protected:
  TCanvasFixture F;
  // BGRA pixels: W x H image from a list of grey levels (opaque).
  uint64_t Grey(int32_t W, int32_t H, std::initializer_list<uint8_t> Levels) {
    std::vector<uint8_t> Px;
    for (uint8_t L : Levels) Px.insert(Px.end(), {L, L, L, 255});
    return F.Canvas.LoadImageFromPixels(W, H, Px.data(), W * 4);
  }
  // Runs before the fixture's members are destroyed, so the canvas still exists when its images
  // are freed.
  void TearDown() override {
    for (uint64_t I : Images) F.Canvas.FreeImage(I);
  }
  std::vector<uint64_t> Images;
};

TEST_F(BriselCGCanvasMasks, NestedMasksIntersect) {
  // Each image has just two pixels, one white and one black, stretched over the whole canvas:
  // white lets drawing through and black hides it. Together they leave only the top left quarter.
  const uint64_t LeftHalf = Grey(2, 1, {255, 0}), TopHalf = Grey(1, 2, {255, 0});
  Images = {LeftHalf, TopHalf};
  F.Canvas.PushMask(LeftHalf, 0, 0, 100, 100);
  F.Canvas.PushMask(TopHalf, 0, 0, 100, 100);
  F.Canvas.FillRect(0, 0, 100, 100, Rgba(255, 0, 0));
  F.Canvas.PopMask();
  // Drawn between the two pops on purpose, in the bottom rows that the inner mask would have
  // hidden.
  F.Canvas.FillRect(0, 80, 100, 20, Rgba(0, 0, 255));
  F.Canvas.PopMask();
  EXPECT_TRUE(F.Is(25, 25, OpaqueRed));
  EXPECT_TRUE(F.Is(75, 25, Empty));
  EXPECT_TRUE(F.Is(25, 60, Empty));
  EXPECT_TRUE(F.Is(25, 90, OpaqueBlue)) << "only the outer mask applies after the inner pops";
  EXPECT_TRUE(F.Is(75, 90, Empty));
}

TEST_F(BriselCGCanvasMasks, MaskValueIsTheRedChannel) {
  std::vector<uint8_t> Px = {0, 0, 128, 255, 255, 255, 0, 255};  // red half, then cyan
  // In BGRA order the third byte is red, so the two pixels have mask values 128 and 0. The cyan
  // pixel is bright and opaque, which rules out alpha or brightness as the source of the mask.
  const uint64_t M = F.Canvas.LoadImageFromPixels(2, 1, Px.data(), 8);
  Images = {M};
  // The mask covers only the upper half, so the fill below y 50 shows what happens outside its
  // rectangle.
  F.Canvas.PushMask(M, 0, 0, 100, 50);
  F.Canvas.FillRect(0, 0, 100, 100, Rgba(0, 0, 255));
  F.Canvas.PopMask();
  EXPECT_TRUE(F.Is(25, 25, {0, 0, 128, 128}, 1));
  EXPECT_TRUE(F.Is(75, 25, Empty)) << "no red: hidden";
  EXPECT_TRUE(F.Is(25, 75, Empty)) << "outside the mask rectangle: hidden";
}

TEST_F(BriselCGCanvasMasks, NullMaskStillPairsAndDeepMasksDrawUnmasked) {
  // Even without an image the push opens a level, so callers can pair PushMask and PopMask without
  // checking the handle.
  F.Canvas.PushMask(0, 0, 0, 100, 100);
  F.Canvas.FillRect(0, 0, 10, 10, Rgba(255, 0, 0));
  F.Canvas.PopMask();
  EXPECT_TRUE(F.Is(5, 5, OpaqueRed)) << "a null image masks nothing";

  const uint64_t White = Grey(1, 1, {255}), Black = Grey(1, 1, {0});
  Images = {White, Black};
  // White masks hide nothing; these only bring the nesting to 15, so that the next push is the
  // 16th.
  for (int I = 0; I < 15; ++I) F.Canvas.PushMask(White, 0, 0, 100, 100);
  F.Canvas.PushMask(Black, 0, 0, 100, 100);  // the 16th level still applies
  F.Canvas.FillRect(20, 20, 10, 10, Rgba(255, 0, 0));
  F.Canvas.PushMask(Black, 0, 0, 100, 100);  // the 17th draws unmasked (inside the 16th)
  F.Canvas.PopMask();
  F.Canvas.PopMask();
  // Goes over the limit a second time after coming back below it, so the count of levels has to
  // stay right on the way down as well as up.
  F.Canvas.PushMask(Black, 0, 0, 100, 100);  // a 16th level again
  F.Canvas.PushMask(Black, 0, 0, 100, 100);  // 17th
  F.Canvas.PopMask();
  F.Canvas.PopMask();
  for (int I = 0; I < 15; ++I) F.Canvas.PopMask();
  EXPECT_TRUE(F.Is(25, 25, Empty)) << "the black 16th mask hid it";

  TCanvasFixture G;
  const uint64_t GWhite = G.Canvas.LoadImageFromPixels(1, 1, std::array<uint8_t, 4>{255, 255, 255, 255}.data(), 4);
  const uint64_t GBlack = G.Canvas.LoadImageFromPixels(1, 1, std::array<uint8_t, 4>{0, 0, 0, 255}.data(), 4);
  // Here the black mask is the 17th. If it were applied the red square would vanish, so the red
  // result shows that it was skipped.
  for (int I = 0; I < 16; ++I) G.Canvas.PushMask(GWhite, 0, 0, 100, 100);
  G.Canvas.PushMask(GBlack, 0, 0, 100, 100);
  G.Canvas.FillRect(20, 20, 10, 10, Rgba(255, 0, 0));
  // One pop for each push, including the one that had no effect.
  for (int I = 0; I < 17; ++I) G.Canvas.PopMask();
  EXPECT_TRUE(G.Is(25, 25, OpaqueRed)) << "a 17th nested mask draws unmasked";
  G.Canvas.FreeImage(GWhite);
  G.Canvas.FreeImage(GBlack);
}

TEST(BriselCGCanvas, BlendModes) {
  // Grey 191 is painted over grey 128, both opaque, so only the blend formula sets the result.
  // Multiply gives 128 x 191 / 255 = 96, screen gives 128 + 191 - 96 = 223 and difference gives
  // 191 - 128 = 63.
  struct Row {
    TBriselBlendMode Mode;
    HwTestSupport::TRgba Want;
    const char* Why;
  } Rows[] = {
      {TBriselBlendMode::bmNormal, {191, 191, 191, 255}, "normal"},
      {TBriselBlendMode::bmMultiply, {96, 96, 96, 255}, "multiply"},
      {TBriselBlendMode::bmScreen, {223, 223, 223, 255}, "screen"},
      {TBriselBlendMode::bmHardLight, {191, 191, 191, 255}, "hard light: screen of 2s - 1"},
      {TBriselBlendMode::bmSoftLight, {154, 154, 154, 255}, "soft light differs from hard light"},
      {TBriselBlendMode::bmDifference, {63, 63, 63, 255}, "difference"},
  };
  for (const Row& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    TCanvasFixture F;
    F.Canvas.FillRect(0, 0, 100, 100, Rgba(128, 128, 128));
    F.Canvas.SaveState();
    EXPECT_TRUE(F.Canvas.SetBlendMode(Row.Mode));
    F.Canvas.FillRect(0, 0, 50, 100, Rgba(191, 191, 191));
    F.Canvas.RestoreState();
    // The right half is painted after the restore and must come out as plain 191, in every mode.
    F.Canvas.FillRect(50, 0, 50, 100, Rgba(191, 191, 191));
    EXPECT_TRUE(F.Is(25, 50, Row.Want, 2));
    EXPECT_TRUE(F.Is(75, 50, {191, 191, 191, 255}, 0)) << "the mode ended with its level";
  }
  TCanvasFixture F;
  F.Canvas.FillRect(0, 0, 100, 100, Rgba(255, 0, 0));
  F.Canvas.SetBlendMode(TBriselBlendMode::bmMultiply);
  // The mode was set outside any saved level, so no restore would end it. Had multiply stayed
  // active, blue over red would give black.
  F.Canvas.ResetBlendMode();
  F.Canvas.FillRect(0, 0, 100, 100, Rgba(0, 0, 255));
  EXPECT_TRUE(F.Is(50, 50, OpaqueBlue));
}

TEST(BriselCGCanvas, GradientStrokes) {
  TCanvasFixture F;
  // The gradient spans the canvas along x, so each probe's column alone sets its colour: column 2
  // is 2.5 percent along, nearly pure red.
  TBriselLinearGradientLayer L = Linear(0, 0, 100, 0, Rgba(255, 0, 0), Rgba(0, 0, 255));
  F.Canvas.BeginPath();
  F.Canvas.MoveTo(0, 20);
  F.Canvas.LineTo(100, 20);
  F.Canvas.StrokePathLinearGradient(&L, 6);
  EXPECT_TRUE(F.Is(2, 20, OpaqueRed, 8));
  EXPECT_TRUE(F.Is(97, 20, OpaqueBlue, 8));
  EXPECT_TRUE(F.Is(50, 25, Empty));
  TBriselRadialGradientLayer R;
  R.CenterX = 50, R.CenterY = 60, R.RadiusX = 30, R.RadiusY = 5;
  R.ColorPoints = L.ColorPoints;
  F.Canvas.BeginPath();
  F.Canvas.MoveTo(50, 60);
  F.Canvas.LineTo(95, 60);
  F.Canvas.StrokePathRadialGradient(&R, 4);
  // The middle of this pixel is 2.5 px from the centre out of a radius of 30, so about 8 percent
  // blue is already mixed in.
  EXPECT_TRUE(F.Is(52, 60, OpaqueRed, 25));
  EXPECT_TRUE(F.Is(85, 60, OpaqueBlue)) << "a circle of radius RadiusX, not an ellipse";
  R.ColorPoints.resize(1);
  F.Canvas.BeginPath();
  F.Canvas.MoveTo(0, 90);
  F.Canvas.LineTo(100, 90);
  F.Canvas.StrokePathRadialGradient(&R, 4);
  F.Canvas.FillPath(Rgba(0, 255, 0), TBriselFillRule::frNonZero);
  EXPECT_TRUE(F.Is(50, 90, Empty)) << "too few points discard the path";
}

TEST(BriselCGCanvas, PathGradientFillUsesTheLayerMatrix) {
  TCanvasFixture F;
  // The gradient runs over a unit square, and only the layer's matrix brings it to canvas size.
  // The path itself is given in canvas coordinates and is not scaled.
  TBriselLinearGradientLayer L = Linear(0, 0, 1, 0, Rgba(255, 0, 0), Rgba(0, 0, 255));
  L.HasMatrix = true;
  L.Matrix[0] = 100;  // the unit square stretched over 100 x 100
  L.Matrix[3] = 100;
  F.Canvas.BeginPath();
  F.Canvas.MoveTo(0, 0), F.Canvas.LineTo(100, 0), F.Canvas.LineTo(100, 50), F.Canvas.LineTo(0, 50);
  F.Canvas.ClosePath();
  F.Canvas.FillPathLinearGradient(&L, TBriselFillRule::frNonZero);
  EXPECT_TRUE(F.Is(1, 25, OpaqueRed, 8));
  EXPECT_TRUE(F.Is(98, 25, OpaqueBlue, 8));
  EXPECT_TRUE(F.Is(50, 75, Empty));
  // Applying the matrix must not leave a state level open.
  EXPECT_EQ(F.Canvas.StateDepth(), 0);
}

TEST(BriselCGCanvas, PathRadialGradientFillIsAnEllipseUnderTheLayerMatrix) {
  TCanvasFixture F;
  TBriselRadialGradientLayer L;
  L.ColorPoints = {TBriselColorPoint::Create(0, Rgba(255, 0, 0)), TBriselColorPoint::Create(1, Rgba(0, 0, 255))};
  // Under the matrix this is an ellipse centred on (50, 50), 50 px wide and 25 px tall from the
  // centre. Pixel (50, 80) is 30 px down and past the edge, while (70, 50) is only about 0.41 of
  // the way out.
  L.CenterX = 0.5f, L.CenterY = 0.5f, L.RadiusX = 0.5f, L.RadiusY = 0.25f;
  L.HasMatrix = true;
  L.Matrix[0] = 100;
  L.Matrix[3] = 100;
  // Two nested squares, even-odd: the inner one stays empty.
  F.Canvas.BeginPath();
  F.Canvas.MoveTo(0, 0), F.Canvas.LineTo(100, 0), F.Canvas.LineTo(100, 100), F.Canvas.LineTo(0, 100);
  F.Canvas.ClosePath();
  F.Canvas.MoveTo(40, 40), F.Canvas.LineTo(60, 40), F.Canvas.LineTo(60, 60), F.Canvas.LineTo(40, 60);
  F.Canvas.ClosePath();
  F.Canvas.FillPathRadialGradient(&L, TBriselFillRule::frEvenOdd);
  EXPECT_TRUE(F.Is(50, 50, Empty));
  EXPECT_TRUE(F.Is(50, 80, OpaqueBlue, 8)) << "a quarter of the height down is the ellipse's edge";
  EXPECT_TRUE(F.Is(97, 50, OpaqueBlue, 16));
  EXPECT_FALSE(F.Is(70, 50, OpaqueBlue, 16)) << "the middle of the horizontal radius is still mixed";
  EXPECT_EQ(F.Canvas.StateDepth(), 0);
}

TEST(BriselCGCanvas, PaintIntoADeviceContextWithScale) {
  auto Bitmap = TGraphicsBitmap::Create(40, 40);
  TGraphicsContext Context(*Bitmap);
  TBriselCGCanvas Canvas;
  // Set before painting begins, so that one canvas unit covers two device pixels throughout.
  Canvas.SetScale(2);
  Canvas.BeginPaint(BriselDCFromContext(&Context));
  float SX = 0, SY = 0;
  Canvas.GetTransformScale(SX, SY);
  EXPECT_EQ(SX, 2);
  Canvas.SetClipRect(TBriselPosition{0, 0, 100, 100}, NoRadii);  // outside any level
  Canvas.SaveState();
  Canvas.SetClipRect(TBriselPosition{0, 0, 5, 20}, NoRadii);
  // The clip allows 5 x 20 units and the fill covers 10 x 10, leaving 5 x 10 units, or 10 x 20
  // device pixels. Pixel (9, 19) is the last one inside and column 10 the first outside.
  Canvas.FillRect(0, 0, 10, 10, Rgba(255, 0, 0));
  Canvas.PushOpacity(0.5f);  // left open: EndPaint closes it
  // The saved level and the opacity layer are both still open here, and EndPaint has to unwind
  // them along with the scale. The fill came before the layer, so it keeps full strength.
  Canvas.EndPaint();
  EXPECT_EQ(Context.StackDepth(), 0) << "the context is back as BeginPaint found it";
  // Pending drawing must reach the bitmap's memory before its bits are read directly.
  Bitmap->Flush();
  EXPECT_TRUE(HwTestSupport::PixelNear(HwTestSupport::PixelAt(Bitmap->Bits(), Bitmap->Stride(), 9, 19), OpaqueRed, 0));
  EXPECT_TRUE(HwTestSupport::PixelNear(HwTestSupport::PixelAt(Bitmap->Bits(), Bitmap->Stride(), 10, 5), Empty, 0));
  const TGraphicsMatrix M = Context.GetCTM();
  EXPECT_EQ(M.A, 1) << "the scale was undone";
}

TEST(BriselCGCanvas, TextThroughPango) {
  TCanvasFixture F(200, 60);
  TBriselFontDescription D;
  D.Init();
  D.Family = "'DejaVu Sans', sans-serif";
  D.Size = 20;
  TBriselFontMetrics M;
  const uint64_t Font = F.Canvas.SharedFont(D, M);
  ASSERT_NE(Font, 0u);
  // The ascent is 0.928 of the size for this font, and 20 x 0.928 = 18.56. The numbers in this
  // test hold only if the named family is really the one found.
  EXPECT_NEAR(M.Ascent, 18.56f, 0.2f);
  EXPECT_EQ(M.ChWidth, 12);
  EXPECT_TRUE(M.DrawSpaces);
  EXPECT_FLOAT_EQ(M.SubShift, M.Ascent * 0.25f);
  const float W = F.Canvas.MeasureText("Hello", Font);
  EXPECT_GT(W, 40);
  EXPECT_LT(W, 70);
  EXPECT_EQ(F.Canvas.MeasureText("", Font), 0);
  F.Canvas.DrawText("Hello", Font, Rgba(0, 0, 0), 10, 10, 0, 0);
  // Starting values lie outside the image, so the first inked pixel replaces each of them; if no
  // text were drawn, the checks below would fail.
  int Top = 100, Bottom = -1, Right = -1;
  for (int Y = 0; Y < 60; ++Y)
    for (int X = 0; X < 200; ++X)
      if (F.At(X, Y).A > 128) {
        Top = std::min(Top, Y);
        Bottom = std::max(Bottom, Y);
        Right = std::max(Right, X);
      }
  // Text is placed by the top of its line, so the baseline is at 10 + 18.56 = 28.56. Capitals rise
  // 0.729 x 20 = 14.58 above it, which puts the top of the H near 14.
  EXPECT_NEAR(Top, 10 + M.Ascent - 20 * 0.729f, 2) << "cap height below the top";
  EXPECT_NEAR(Bottom, 10 + M.Ascent - 0.5f, 1) << "ink ends on the baseline";
  EXPECT_NEAR(Right, 10 + W, 3) << "drawn width matches the measured width";
  // Points become pixels at 96 / 72 and the fraction is dropped: 10 pt is 13.33 and gives 13, and
  // 0.5 pt is 0.67 and gives 0, where rounding would give 1.
  EXPECT_EQ(F.Canvas.PtToPx(12), 16);
  EXPECT_EQ(F.Canvas.PtToPx(10), 13);
  EXPECT_EQ(F.Canvas.PtToPx(0.5f), 0);
  // A handle of 0 measures nothing.
  EXPECT_EQ(F.Canvas.DoMeasureText("abc", 0), 0);
}

TEST(BriselCGCanvas, ImagesFromPixelsStreamsAndFiles) {
  TCanvasFixture F;
  // Pixels are handed over as premultiplied BGRA, so half transparent red has 128 in both red and
  // alpha.
  const uint8_t HalfRed[4] = {0, 0, 128, 128};
  const uint64_t Img = F.Canvas.LoadImageFromPixels(1, 1, HalfRed, 4);
  ASSERT_NE(Img, 0u);
  F.Canvas.DrawImage(Img, 0, 0, 10, 10);
  EXPECT_TRUE(F.Is(5, 5, {128, 0, 0, 128}));
  // A zero width or missing pixels give the handle 0, which FreeImage also accepts.
  EXPECT_EQ(F.Canvas.LoadImageFromPixels(0, 1, HalfRed, 4), 0u);
  EXPECT_EQ(F.Canvas.LoadImageFromPixels(1, 1, nullptr, 4), 0u);
  F.Canvas.FreeImage(Img);
  F.Canvas.FreeImage(0);

  const uint8_t Rgba2x1[8] = {255, 0, 0, 255, 0, 0, 255, 255};
  std::vector<uint8_t> Png;
  std::string Error;
  ASSERT_TRUE(EncodePngRGBA(Rgba2x1, 2, 1, 8, Png, Error));
  TReadOnlyMemoryStream Stream(Png.data(), static_cast<int64_t>(Png.size()));
  // The position is moved off the start on purpose: the loader has to rewind, since decoding from
  // byte 5 would miss the PNG signature.
  Stream.SetPosition(5);
  const uint64_t FromStream = F.Canvas.LoadImageFromStream(Stream);
  ASSERT_NE(FromStream, 0u) << "read from the beginning";
  float W = 0, H = 0;
  F.Canvas.GetImageSize(FromStream, W, H);
  EXPECT_EQ(W, 2);
  EXPECT_EQ(H, 1);
  // Each tile is 20 px wide, with the red pixel stretched over its left half and the blue over its
  // right. Column 45 is 5 px into the third tile and so red again.
  F.Canvas.FillTiledImage(FromStream, 0, 20, 20, 10, 0, 20, 100, 10);
  EXPECT_TRUE(F.Is(5, 25, OpaqueRed, 30));
  EXPECT_TRUE(F.Is(15, 25, OpaqueBlue, 30));
  EXPECT_TRUE(F.Is(45, 25, OpaqueRed, 30));
  EXPECT_TRUE(F.Is(45, 35, Empty)) << "clipped";
  // Comparisons with NaN are false, so a plain test for a width of zero or less would let it
  // through to the tiling.
  F.Canvas.FillTiledImage(FromStream, 0, 40, NAN, 10, 0, 40, 100, 10);
  EXPECT_TRUE(F.Is(5, 45, Empty));
  F.Canvas.FreeImage(FromStream);

  TReadOnlyMemoryStream Junk("not an image", 12);
  EXPECT_EQ(F.Canvas.LoadImageFromStream(Junk), 0u);

  // The process id in the name keeps test runs at the same time from sharing a folder.
  const auto Dir = std::filesystem::temp_directory_path() / ("brisel-img-" + std::to_string(::getpid()));
  std::filesystem::create_directories(Dir);
  {
    // Both streams close at the end of this block, which puts the files completely on disk before
    // they are loaded.
    std::ofstream Out(Dir / "two.png", std::ios::binary);
    Out.write(reinterpret_cast<const char*>(Png.data()), static_cast<std::streamsize>(Png.size()));
    std::ofstream Svg(Dir / "icon.svg");
    Svg << "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>";
  }
  const uint64_t FromFile = F.Canvas.LoadImage((Dir / "two.png").string());
  EXPECT_NE(FromFile, 0u);
  F.Canvas.FreeImage(FromFile);
  EXPECT_EQ(F.Canvas.LoadImage((Dir / "missing.png").string()), 0u);
  const uint64_t Svg = F.Canvas.LoadImage((Dir / "icon.svg").string());
  EXPECT_NE(Svg, 0u) << ".svg files load through the SVG renderer";
  EXPECT_NE(F.Canvas.ImageSvgRenderer(Svg), nullptr);
  F.Canvas.FreeImage(Svg);
  // The two entries report a missing file differently: LoadImage returns 0, while LoadWebPFile
  // throws.
  EXPECT_THROW(F.Canvas.LoadWebPFile((Dir / "missing.webp").string()), EStreamError);
  std::filesystem::remove_all(Dir);
}

// WebP files of each kind (lossy, lossy with alpha, lossless) load by path through both entries.
TEST(BriselCGCanvas, WebPFilesLoadThroughLoadImageAndLoadWebPFile) {
  const std::filesystem::path Root = TestdataFolder() / "libwebp-test-data";
  if (!std::filesystem::is_directory(Root)) HW_MISSING_SUITE("libwebp test data not found at " << Root);
  TCanvasFixture F(4, 4);
  for (const char* Name : {"test.webp", "lossy_alpha1.webp", "lossless1.webp"}) {
    SCOPED_TRACE(Name);
    const std::string Path = (Root / Name).string();
    std::ifstream In(Path, std::ios::binary);
    const std::vector<uint8_t> Data{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
    int32_t W = 0, H = 0;
    std::vector<uint8_t> Pixels;
    // Decoding the bytes directly gives the reference size for both ways of loading.
    ASSERT_TRUE(BriselWebPDecode(Data.data(), Data.size(), W, H, Pixels));
    // Both loads happen before the first pass of the loop, and each pass frees its own handle.
    for (const uint64_t Image : {F.Canvas.LoadImage(Path), F.Canvas.LoadWebPFile(Path)}) {
      ASSERT_NE(Image, 0u);
      float GotW = 0, GotH = 0;
      F.Canvas.GetImageSize(Image, GotW, GotH);
      EXPECT_EQ(GotW, W);
      EXPECT_EQ(GotH, H);
      F.Canvas.FreeImage(Image);
    }
  }
}

TEST(BriselCGCanvas, OffscreenOutputParsesBackToTheSamePixels) {
  TCanvasFixture F(7, 5);
  // The layers mix an opaque base, a half transparent patch and a fill with alpha 0 that must
  // leave the base as it is.
  F.Canvas.FillRect(0, 0, 7, 5, Rgba(10, 200, 30));
  F.Canvas.FillRect(1, 1, 3, 2, Rgba(255, 0, 0, 128));
  F.Canvas.FillRect(5, 0, 2, 5, Rgba(0, 0, 0, 0));
  F.Canvas.SaveState();
  F.Canvas.SetBlendMode(TBriselBlendMode::bmNormal);
  F.Canvas.RestoreState();
  uint8_t* Pixels = nullptr;
  int32_t W = 0, H = 0, Stride = 0;
  ASSERT_TRUE(F.Canvas.LockOffscreenPixels(Pixels, W, H, Stride));
  ASSERT_EQ(W, 7);
  ASSERT_EQ(H, 5);

  TMemoryStream Bmp;
  F.Canvas.SaveAsBMP(Bmp);
  const std::string B(reinterpret_cast<const char*>(Bmp.Memory()), static_cast<size_t>(Bmp.Size()));
  // A BMP has a 14-byte file header and a 40-byte info header, followed here by 7 x 5 pixels of 4
  // bytes, 194 bytes in all.
  ASSERT_EQ(B.size(), 54u + 7 * 5 * 4);
  // BMP stores its rows from the bottom up, so image row 0 is the last in the file. The canvas
  // rows are found by Stride, which need not equal W x 4.
  for (int Y = 0; Y < H; ++Y)
    EXPECT_EQ(std::memcmp(B.data() + 54 + (H - 1 - Y) * W * 4, Pixels + Y * Stride, static_cast<size_t>(W) * 4), 0)
        << "row " << Y;

  TMemoryStream Png;
  F.Canvas.SaveAsPNG(Png);
  std::vector<uint8_t> Bytes(Png.Memory(), Png.Memory() + Png.Size());
  TStillImage Back;
  std::string Error;
  ASSERT_TRUE(DecodeStillImage(Bytes, Back, Error)) << Error;
  ASSERT_EQ(Back.Width, 7);
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X)
      EXPECT_TRUE(HwTestSupport::PixelNear(HwTestSupport::PixelAt(Back.Pixels.data(), W * 4, X, Y),
                                           HwTestSupport::PixelAt(Pixels, Stride, X, Y), 1))
          << "(" << X << ", " << Y << ")";
  F.Canvas.UnlockOffscreenPixels(Pixels);

  const auto File = std::filesystem::temp_directory_path() / ("brisel-out-" + std::to_string(::getpid()) + ".bmp");
  F.Canvas.SaveAsBMP(File.string());
  EXPECT_EQ(std::filesystem::file_size(File), B.size());
  std::filesystem::remove(File);
  // A path that cannot be opened is an error to the caller, in contrast to having no image to
  // save, which is silent.
  EXPECT_THROW(F.Canvas.SaveAsPNG(std::string("/nonexistent-dir/out.png")), EStreamError);

  F.Canvas.EndOffscreen();
  TMemoryStream Nothing;
  F.Canvas.SaveAsPNG(Nothing);
  EXPECT_EQ(Nothing.Size(), 0) << "no off-screen image, nothing written";
  F.Canvas.BeginOffscreen(0, 10, Rgba(0, 0, 0));
  EXPECT_FALSE(F.Canvas.LockOffscreenPixels(Pixels, W, H, Stride));
  // 70000 x 70000 pixels of 4 bytes would be about 19.6 GB, and the pixel count alone overflows a
  // 32-bit integer.
  F.Canvas.BeginOffscreen(70000, 70000, Rgba(0, 0, 0));
  EXPECT_FALSE(F.Canvas.LockOffscreenPixels(Pixels, W, H, Stride)) << "refused before allocating";
}

TEST(BriselEngine, OneSharedCanvasPerThread) {
  TBriselCanvas* Main = BriselSharedCanvas();
  EXPECT_EQ(BriselSharedCanvas(), Main);
  TBriselCanvas* Other = nullptr;
  int OtherId = 0;
  // The id is read inside the thread, before its canvas is freed; afterwards the pointer must not
  // be followed. The join ensures that the id is written before it is compared.
  std::thread T([&] {
    Other = BriselSharedCanvas();
    OtherId = Other->Id();
    BriselFreeSharedCanvas();
  });
  T.join();
  EXPECT_NE(OtherId, Main->Id());
  // Ids are compared rather than addresses, because a new canvas may be given the memory of the
  // freed one.
  const int32_t MainId = Main->Id();
  BriselFreeSharedCanvas();
  EXPECT_NE(BriselSharedCanvas()->Id(), MainId) << "a fresh canvas after freeing";
  // Frees the canvas that the check above just created, so none is left for later tests on this
  // thread.
  BriselFreeSharedCanvas();
  auto Own = BriselNewCanvas();
  EXPECT_NE(dynamic_cast<TBriselCGCanvas*>(Own.get()), nullptr);
}

}  // namespace

namespace {

// Copies the pixels row by row without any padding at the row ends, so that two images can be
// compared byte by byte and the copy outlives the lock.
std::vector<uint8_t> Snapshot(TBriselCGCanvas& Canvas) {
  uint8_t* Pixels = nullptr;
  int32_t W = 0, H = 0, Stride = 0;
  EXPECT_TRUE(Canvas.LockOffscreenPixels(Pixels, W, H, Stride));
  std::vector<uint8_t> Out;
  for (int32_t Y = 0; Y < H; ++Y)
    Out.insert(Out.end(), Pixels + static_cast<size_t>(Y) * Stride, Pixels + static_cast<size_t>(Y) * Stride + W * 4);
  Canvas.UnlockOffscreenPixels(Pixels);
  return Out;
}

// Returns the largest difference in any byte, or 255 when the sizes differ, so that a missing or
// cut image cannot pass. The bytes are widened to int before subtraction, so a negative difference
// does not wrap.
int LargestDifference(const std::vector<uint8_t>& A, const std::vector<uint8_t>& B) {
  int Worst = A.size() == B.size() ? 0 : 255;
  for (size_t I = 0; I < std::min(A.size(), B.size()); ++I) Worst = std::max(Worst, std::abs(A[I] - B[I]));
  return Worst;
}

}  // namespace

// An SVG image drawn again at the same device size and offset comes from its last rendering;
// the pixels are those of drawing the document directly, and a new current colour, size or
// offset within a pixel renders it afresh. Rotated, it is drawn directly.
TEST(BriselCGCanvas, SvgImagesRedrawFromTheirLastRendering) {
  // The circle takes the current colour and the thin diagonal has soft edges, so a stale colour or
  // a shifted offset changes the pixels.
  const std::string Svg = "<svg width='10' height='10' viewBox='0 0 10 10'><circle cx='5' cy='5' r='4' "
                          "fill='currentColor'/><path d='M1 9L9 1' stroke='#0080ff' stroke-width='1.3'/></svg>";
  // The order matters. The second row repeats the first exactly, so the kept rendering can serve
  // it; the later rows change the colour, then the offset, then the size, one at a time, and each
  // must not get the previous picture.
  struct Row {
    float X, Y, Size;
    TBriselWebColor Color;
  } Rows[] = {{3.5f, 2.25f, 20, Rgba(0, 0, 0)},
              {3.5f, 2.25f, 20, Rgba(0, 0, 0)},
              {3.5f, 2.25f, 20, Rgba(200, 0, 0)},
              {3, 2, 20, Rgba(200, 0, 0)},
              {3, 2, 31, Rgba(200, 0, 0)}};
  // One canvas and one image handle serve all rows, so whatever is kept from one drawing is there
  // for the next.
  TCanvasFixture F(40, 40);
  const uint64_t Image = F.Canvas.LoadSVGFromData(Svg.data(), static_cast<int32_t>(Svg.size()));
  ASSERT_NE(Image, 0u);
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.X + R.Size);
    // The reference is drawn on a new canvas with a new renderer for each row, so it cannot depend
    // on earlier drawings.
    TBriselCGCanvas Direct;
    Direct.BeginOffscreen(40, 40, Rgba(0, 0, 0, 0));
    {
      TBriselSvgCanvasRenderer Renderer(&Direct);
      float W = 0, H = 0;
      ASSERT_TRUE(Renderer.ParseSVG(Svg, W, H));
      Renderer.SetCurrentColor(R.Color);
      Renderer.RenderToRect(R.X, R.Y, R.Size, R.Size);
    }
    // Starts a new transparent image for this row, while the loaded SVG stays with the canvas.
    F.Canvas.BeginOffscreen(40, 40, Rgba(0, 0, 0, 0));
    F.Canvas.ImageSvgRenderer(Image)->SetCurrentColor(R.Color);
    F.Canvas.DrawImage(Image, R.X, R.Y, R.Size, R.Size);
    EXPECT_LE(LargestDifference(Snapshot(F.Canvas), Snapshot(Direct)), 1);
  }
  F.Canvas.BeginOffscreen(40, 40, Rgba(0, 0, 0, 0));
  // A quarter turn clockwise: the point (x, y) goes to (40 - y, x), so the 40 px square still
  // fills the image exactly.
  F.Canvas.ConcatMatrix(0, 1, -1, 0, 40, 0);
  F.Canvas.DrawImage(Image, 0, 0, 40, 40);
  // Turned back, this pixel is at about (3.1, 4.9) in the SVG's own units: inside the circle and
  // clear of the diagonal line. Its colour is the last one set in the loop.
  EXPECT_TRUE(F.Is(20, 12, {200, 0, 0, 255}, 2)) << "a rotated image is drawn directly";
  F.Canvas.FreeImage(Image);
}
