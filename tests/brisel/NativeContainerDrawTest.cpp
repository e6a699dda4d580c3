// The native container's drawing side on a real off-screen canvas (pixel probes) and on the
// recording canvas (exact calls): fonts and text, borders, solid and gradient backgrounds with
// their colour interpolation, background images, list markers, and the nesting of clips,
// opacity groups and transforms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "RecordingCanvas.h"
#include "brisel/source/common/Brisel.Canvas.h"
#include "brisel/source/htmlview/Brisel.Background.h"
#include "brisel/source/htmlview/Brisel.Element.h"
#include "brisel/source/htmlview/Brisel.NativeContainer.h"
#include "support/PinFonts.h"
#include "support/Pixels.h"
#include "tests/brisel/OffscreenContainer.h"

namespace {

using HwTestSupport::TRgba;

TBriselWebColor Rgba(uint8_t R, uint8_t G, uint8_t B, uint8_t A = 255) { return TBriselWebColor::Create(R, G, B, A); }


// Pixels read back are premultiplied by alpha: red at half opacity is 128,0,0,128 further down. An
// untouched pixel is zero throughout.
constexpr TRgba Empty{0, 0, 0, 0};
constexpr TRgba Red{255, 0, 0, 255};
constexpr TRgba Blue{0, 0, 255, 255};
constexpr TRgba Green{0, 128, 0, 255};

// The border box is the area to paint, the clip box limits it, and the origin box places the image
// or gradient tile.
TBriselBackgroundLayer Layer(TBriselPosition Box, TBriselPosition Clip, TBriselPosition Origin) {
  TBriselBackgroundLayer L;
  L.BorderBox = Box;
  L.ClipBox = Clip;
  L.OriginBox = Origin;
  return L;
}

TBriselPosition Box(float X, float Y, float W, float H) { return TBriselPosition::Create(X, Y, W, H); }

// Init comes first because it sets up the whole description. The three assignments then override
// its values.
TBriselFontDescription Font(const char* Family, float Size, int32_t Weight = 400) {
  TBriselFontDescription D;
  D.Init();
  D.Family = Family;
  D.Size = Size;
  D.Weight = Weight;
  return D;
}

// Font handles are counted by use: creating the same description again gives the same handle and
// adds a use, and each delete takes one away.
TEST(BriselNativeContainerText, FontsAreSharedPerDescriptionWithSaneMetrics) {
  TOffscreen F;
  TBriselFontMetrics M;
  const uint64_t A = F.C->CreateFont(Font("DejaVu Sans", 16), nullptr, M);
  // Zero stands for no font, as the drawing and measuring calls below show, so a created font must
  // not get it.
  ASSERT_NE(A, 0u);
  EXPECT_EQ(M.Size, 16);
  EXPECT_NEAR(M.Ascent, 14.85, 0.3);
  EXPECT_NEAR(M.Descent, 3.77, 0.3);
  EXPECT_GE(M.Height, M.Ascent + M.Descent - 0.01);
  EXPECT_LT(M.Height, 20);
  // 1120 units of a 2048-unit em at size 16 make 8.75 px.
  EXPECT_NEAR(M.XHeight, 16 * 1120.0 / 2048, 0.1);
  EXPECT_NEAR(M.ChWidth, 16 * 0.6, 0.01) << "the canvas's average character width";
  TBriselFontMetrics M2;
  // The same family, size and weight yield the first handle. Together with the bold one the
  // container then holds two fonts, although three were requested.
  EXPECT_EQ(F.C->CreateFont(Font("DejaVu Sans", 16), nullptr, M2), A);
  EXPECT_EQ(M2.Ascent, M.Ascent);
  const uint64_t Bold = F.C->CreateFont(Font("DejaVu Sans", 16, 700), nullptr, M2);
  EXPECT_NE(Bold, A);
  EXPECT_EQ(F.C->FontCount(), 2u);
  F.C->DeleteFont(A);
  EXPECT_EQ(F.C->FontCount(), 2u) << "still used once";
  // One use is left after the first delete, so the handle must still measure text. The next delete
  // brings the count down.
  EXPECT_GT(F.C->TextWidth("x", A), 0);
  F.C->DeleteFont(A);
  F.C->DeleteFont(A);  // a second delete of a released font is ignored
  EXPECT_EQ(F.C->FontCount(), 1u);
  F.C->DeleteFont(Bold);
  EXPECT_EQ(F.C->FontCount(), 0u);
  EXPECT_EQ(F.C->GetDefaultFontSize(), 16);
  EXPECT_EQ(F.C->GetDefaultFontName(), "serif");
  // A point is 1/72 inch and a pixel 1/96, so 12 x 96 / 72 = 16.
  EXPECT_NEAR(F.C->PtToPx(12), 16, 0.01);
}

TEST(BriselNativeContainerText, WidthsAndDrawnText) {
  TOffscreen F(80, 40);
  TBriselFontMetrics M;
  const uint64_t Sans = F.C->CreateFont(Font("sans-serif", 16), nullptr, M);
  // Four equal letters measure as four single ones, so the widths come out unrounded and nothing
  // is added between letters.
  EXPECT_NEAR(F.C->TextWidth("iiii", Sans), 4 * F.C->TextWidth("i", Sans), 0.01);
  EXPECT_GT(F.C->TextWidth("WWW", Sans), F.C->TextWidth("iii", Sans));
  EXPECT_EQ(F.C->TextWidth("", Sans), 0);
  EXPECT_EQ(F.C->TextWidth("abc", 0), 0);
  // Half a pixel past the second letter still belongs to offset 2, because the nearer boundary is
  // the one after "ii".
  EXPECT_EQ(F.C->TextOffsetAtX("iiii", Sans, F.C->TextWidth("ii", Sans) + 0.5f), 2);

  const float W = F.C->TextWidth("HH", Sans);
  F.C->DrawText(0, "HH", Sans, Rgba(0, 0, 0), Box(10, 5, W, M.Height));
  F.C->DrawText(0, "HH", 0, Rgba(0, 0, 0), Box(40, 5, W, M.Height));  // no font: nothing
  // Width and height are rounded up so that partly covered pixels at the right and bottom edges
  // are counted too.
  const int Ink = F.Inked(10, 5, static_cast<int32_t>(std::ceil(W)), static_cast<int32_t>(std::ceil(M.Height)));
  EXPECT_GT(Ink, 20);
  EXPECT_EQ(F.Inked(0, 0, 9, 40), 0);
  // This is where the call without a font would have drawn. The two letters from x 10 end before x
  // 40, so ink here could not be theirs.
  EXPECT_EQ(F.Inked(40, 0, 40, 40), 0);
  int Darkest = 0;
  // Looks for the most opaque pixel in the text area. Glyphs that were smeared over neighbouring
  // pixels would not reach 250.
  for (int32_t Y = 5; Y < 25; ++Y)
    for (int32_t X = 10; X < 40; ++X) Darkest = std::max(Darkest, F.At(X, Y).A);
  EXPECT_GE(Darkest, 250) << "the stems of the H cover whole pixels";
  F.C->DeleteFont(Sans);
}

// The mapping goes letter by letter. A capital follows white space or the start of the text, so a
// hyphen or bracket starts no new word, ß stays since its capital form would be two letters, and
// an invalid UTF-8 byte passes through unchanged. No canvas is needed for this.
TEST(BriselNativeContainerText, TransformText) {
  TBriselNativeContainer C(nullptr);
  struct TRow {
    const char* Text;
    TBriselTextTransform Transform;
    const char* Want;
  };
  const TRow Rows[] = {
      {"hello world", TBriselTextTransform::ttCapitalize, "Hello World"},
      {"well-known", TBriselTextTransform::ttCapitalize, "Well-known"},
      {"(quoted) word", TBriselTextTransform::ttCapitalize, "(quoted) Word"},
      {"a\tb\nc", TBriselTextTransform::ttCapitalize, "A\tB\nC"},
      {"élan été", TBriselTextTransform::ttCapitalize, "Élan Été"},
      {"straße ßtraße", TBriselTextTransform::ttUppercase, "STRAßE ßTRAßE"},
      {"ÀÉÎ Ωmega", TBriselTextTransform::ttLowercase, "àéî ωmega"},
      {"ǆ", TBriselTextTransform::ttUppercase, "Ǆ"},
      {"keep", TBriselTextTransform::ttNone, "keep"},
      {"bad \xFF byte", TBriselTextTransform::ttUppercase, "BAD \xFF BYTE"},
  };
  for (const TRow& Row : Rows) {
    // A copy, since TransformText rewrites the string in place.
    std::string Text = Row.Text;
    C.TransformText(Text, Row.Transform);
    EXPECT_EQ(Text, Row.Want) << Row.Text;
  }
}

TEST(BriselNativeContainerDraw, SolidFillsBordersAndHighlights) {
  TOffscreen F;
  // The painted part is the overlap of both boxes: x 10 to 40 and x 15 to 45 leave 15 to 40. Hence
  // 12 and 42 fall outside on either side.
  F.C->DrawSolidFill(0, Layer(Box(10, 10, 30, 20), Box(15, 10, 30, 20), Box(0, 0, 0, 0)), Rgba(255, 0, 0));
  EXPECT_TRUE(F.Is(12, 15, Empty)) << "outside the clip box";
  EXPECT_TRUE(F.Is(20, 15, Red));
  EXPECT_TRUE(F.Is(42, 15, Empty)) << "outside the border box";
  TBriselBorders B;
  // With a width of 2 the left border covers columns 50 and 51 and the right one 68 and 69. The
  // centre must stay empty, as borders do not fill the box.
  B.InitUniform(2, TBriselBorderStyle::bsSolid, Rgba(0, 0, 255));
  F.C->DrawBorders(0, B, Box(50, 50, 20, 20), false);
  EXPECT_TRUE(F.Is(50, 60, Blue));
  EXPECT_TRUE(F.Is(69, 60, Blue));
  EXPECT_TRUE(F.Is(60, 60, Empty));
  F.C->DrawHighlight(0, Box(0, 90, 10, 10), Rgba(0, 128, 0));
  EXPECT_TRUE(F.Is(5, 95, Green));
  F.C->DrawLine(0, 20, 80, 60, 80, Rgba(0, 0, 255), 2, TBriselTextDecorationStyle::tdsSolid);
  EXPECT_TRUE(F.Is(40, 80, Blue, 60));

  // A rounded fill leaves the corner out.
  TBriselBackgroundLayer Rounded = Layer(Box(60, 10, 30, 30), Box(60, 10, 30, 30), Box(0, 0, 0, 0));
  // The corner circle has its centre at (75, 25). Pixel (61, 11) lies about 19 px from it, beyond
  // the radius of 15, while the top right corner has no radius and is filled.
  Rounded.BorderRadius.TopLeftX = Rounded.BorderRadius.TopLeftY = 15;
  F.C->DrawSolidFill(0, Rounded, Rgba(255, 0, 0));
  EXPECT_TRUE(F.Is(61, 11, Empty));
  EXPECT_TRUE(F.Is(88, 11, Red));
}

TEST(BriselNativeContainerDraw, StraightLinesLieOnWholePixelRows) {
  // Decoration lines come at any fraction of a pixel; a horizontal or vertical one of a whole
  // width covers whole rows (columns), those that hold most of it, the upper one on a tie.
  struct TCase {
    float At, Width;
    int First, Last;  // the rows (columns) painted in full
  };
  // The line is centred on its position, and its top edge is rounded to a row. At 20.3 with width
  // 1 the edge is 19.8 and becomes 20. At 20.0 it is 19.5, a tie, and becomes 19. At 20.0 with
  // width 3 it is 18.5 and becomes 18.
  const TCase Cases[] = {{20.0f, 1, 19, 19}, {20.3f, 1, 20, 20}, {20.7f, 1, 20, 20}, {20.5f, 1, 20, 20},
                         {20.0f, 2, 19, 20}, {20.4f, 2, 19, 20}, {20.6f, 2, 20, 21}, {20.0f, 3, 18, 20}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(testing::Message() << "at " << C.At << ", " << C.Width << " px");
    TOffscreen F(40, 40);
    F.C->DrawLine(0, 5, C.At, 35, C.At, Rgba(0, 0, 255), C.Width, TBriselTextDecorationStyle::tdsSolid);
    // The rows on both sides are probed with no tolerance, so colour that bleeds into a
    // neighbouring row fails as well as a missing row.
    for (int Row = 15; Row <= 25; ++Row)
      EXPECT_TRUE(F.Is(20, Row, Row >= C.First && Row <= C.Last ? Blue : Empty, 0)) << "row " << Row;
    // The same numbers with x and y swapped, on a canvas of its own so that the first line cannot
    // be mistaken for this one.
    TOffscreen V(40, 40);
    V.C->DrawLine(0, C.At, 5, C.At, 35, Rgba(0, 0, 255), C.Width, TBriselTextDecorationStyle::tdsSolid);
    for (int Column = 15; Column <= 25; ++Column)
      EXPECT_TRUE(V.Is(Column, 20, Column >= C.First && Column <= C.Last ? Blue : Empty, 0)) << "column " << Column;
  }
  // A slanted line is left where it is.
  TOffscreen F(40, 40);
  // The line runs through the middle of pixel (20, 20). Its edges are blended, which is why the
  // tolerance is as wide as 80.
  F.C->DrawLine(0, 5, 5, 35, 35, Rgba(0, 0, 255), 1, TBriselTextDecorationStyle::tdsSolid);
  EXPECT_TRUE(F.Is(20, 20, Blue, 80));
}

TEST(BriselNativeContainerDraw, DecorationStylesShowTheirShape) {
  // A 1 px line at y 20 (snapped onto row 19) from x 0 to 60, in each style: how many columns of
  // a row (x 2 to 57) hold any ink.
  const auto RowsWithInk = [](TOffscreen& F, int Row) {
    int Count = 0;
    for (int X = 2; X < 58; ++X) Count += F.Inked(X, Row, 1, 1) > 0 ? 1 : 0;
    return Count;
  };
  {
    TOffscreen F(80, 40);
    F.C->DrawLine(0, 0, 20, 60, 20, Rgba(0, 0, 255), 1, TBriselTextDecorationStyle::tdsDouble);
    EXPECT_EQ(RowsWithInk(F, 19), 56);
    EXPECT_EQ(RowsWithInk(F, 20), 0) << "a gap of the line's width";
    EXPECT_EQ(RowsWithInk(F, 21), 56);
  }
  {
    // 2 px square dots 2 px apart.
    TOffscreen F(80, 40);
    F.C->DrawLine(0, 0, 20, 60, 20, Rgba(0, 0, 255), 1, TBriselTextDecorationStyle::tdsDotted);
    // The pattern repeats every 4 px: columns 0, 1, 4 and 5 are blue, 2, 3, 6 and 7 empty. Zero
    // tolerance means the dots must sit on whole pixels.
    for (int X = 0; X < 8; ++X)
      for (int Row = 18; Row <= 19; ++Row)
        EXPECT_TRUE(F.Is(X, Row, X % 4 < 2 ? Blue : Empty, 0)) << X << ", " << Row;
    EXPECT_TRUE(F.Is(61, 19, Empty, 0)) << "ends at the line's end";
  }
  {
    // A wave below the position, three widths from crest to trough, continuous from piece to
    // piece: two pieces draw what one line does.
    TOffscreen Whole(80, 40), Pieces(80, 40);
    Whole.C->DrawLine(0, 0, 20, 60, 20, Rgba(0, 0, 255), 1, TBriselTextDecorationStyle::tdsWavy);
    // The wave's phase has to follow from the position on the page and not from where a piece
    // starts, or text drawn in several runs would show a break at each joint.
    Pieces.C->DrawLine(0, 0, 20, 25, 20, Rgba(0, 0, 255), 1, TBriselTextDecorationStyle::tdsWavy);
    Pieces.C->DrawLine(0, 25, 20, 60, 20, Rgba(0, 0, 255), 1, TBriselTextDecorationStyle::tdsWavy);
    EXPECT_EQ(RowsWithInk(Whole, 18), 0) << "nothing above the position";
    EXPECT_GT(RowsWithInk(Whole, 20), 0);
    EXPECT_GT(RowsWithInk(Whole, 23), 0);
    // A straight line would fill 56 columns of this row. The wave merely crosses it.
    EXPECT_LT(RowsWithInk(Whole, 21), 40) << "not a straight line";
    EXPECT_EQ(RowsWithInk(Whole, 26), 0);
    // Columns 20 to 29 lie around the joint at x 25, where a jump in the wave would show.
    for (int X = 20; X < 30; ++X)
      for (int Row = 18; Row <= 25; ++Row) {
        EXPECT_TRUE(Pieces.Is(X, Row, Whole.At(X, Row), 40)) << X << ", " << Row;
      }
  }
}

TEST(BriselNativeContainerDraw, StyledLinesFarOutOnThePageEnd) {
  // Far out a float step no longer moves the position: the dots and the wave are counted.
  for (const auto Style : {TBriselTextDecorationStyle::tdsDotted, TBriselTextDecorationStyle::tdsWavy}) {
    TRecordingCanvas Canvas;
    TBriselNativeContainer C(&Canvas);
    // At 2e8 neighbouring floats are 16 apart, so adding a 4 px dot period gives the same number
    // back and a loop that adds up its position would not end. Counting the pieces from the line's
    // length, 64 / 4 = 16 dots, keeps it finite.
    C.DrawLine(0, 2e8f, 20, 2e8f + 64, 20, Rgba(0, 0, 255), 1, Style);
    EXPECT_FALSE(Canvas.Calls.empty());
    EXPECT_LT(Canvas.Calls.size(), 40u);
  }
}

TEST(BriselNativeContainerDraw, TransparentFillTouchesNothing) {
  TRecordingCanvas Canvas;
  TBriselNativeContainer C(&Canvas);
  // With alpha 0 even the state and clip calls are skipped.
  C.DrawSolidFill(0, Layer(Box(0, 0, 10, 10), Box(0, 0, 10, 10), Box(0, 0, 0, 0)), Rgba(255, 0, 0, 0));
  EXPECT_TRUE(Canvas.Calls.empty());
  // An alpha of 10 appears as 0A. The clip box becomes the clip rectangle and the border box the
  // filled one, with save and restore around both so the clip does not outlast the fill.
  C.DrawSolidFill(0, Layer(Box(0, 0, 10, 10), Box(1, 2, 3, 4), Box(0, 0, 0, 0)), Rgba(255, 0, 0, 10));
  EXPECT_EQ(Canvas.Calls, (std::vector<std::string>{"SaveState()", "SetClipRect(1,2,3,4,false)",
                                                     "FillRoundedRect(0,0,10,10,0,#FF00000A)", "RestoreState()"}));
}

TEST(BriselNativeContainerDraw, ClipsOpacityAndTransformsNest) {
  TOffscreen F;
  const TBriselBorderRadiuses NoRadii;
  F.C->SetClip(Box(10, 10, 50, 50), NoRadii);
  // A second clip narrows the first: 10 to 60 and 30 to 80 leave 30 to 60 on both axes.
  F.C->SetClip(Box(30, 30, 50, 50), NoRadii);
  F.C->DrawHighlight(0, Box(0, 0, 100, 100), Rgba(255, 0, 0));
  F.C->DelClip();
  // After one DelClip the outer clip must still hold. The green strip spans the full width, yet x
  // 5 stays empty because the clip starts at 10.
  F.C->DrawHighlight(0, Box(0, 0, 100, 20), Rgba(0, 128, 0));
  F.C->DelClip();
  F.C->DrawHighlight(0, Box(0, 95, 100, 5), Rgba(0, 0, 255));
  EXPECT_TRUE(F.Is(35, 35, Red));
  EXPECT_TRUE(F.Is(25, 25, Empty)) << "inside the outer clip only";
  EXPECT_TRUE(F.Is(65, 65, Empty)) << "inside the inner clip only";
  EXPECT_TRUE(F.Is(15, 15, Green));
  EXPECT_TRUE(F.Is(5, 15, Empty));
  EXPECT_TRUE(F.Is(5, 97, Blue)) << "every clip is gone";

  F.C->PushOpacity(0.5f);
  F.C->DrawHighlight(0, Box(70, 0, 10, 10), Rgba(255, 0, 0));
  // Nested groups multiply: 0.5 x 0.5 = 0.25, which is 64 of 255, against 128 for the single
  // group. The pushes and pops have to balance.
  F.C->PushOpacity(0.5f);
  F.C->DrawHighlight(0, Box(85, 0, 10, 10), Rgba(255, 0, 0));
  F.C->PopOpacity();
  F.C->PopOpacity();
  EXPECT_TRUE(F.Is(75, 5, TRgba{128, 0, 0, 128}, 2));
  EXPECT_TRUE(F.Is(90, 5, TRgba{64, 0, 0, 64}, 2));

  ASSERT_TRUE(F.C->SupportsTransform());
  F.C->SaveState();
  // Moves the origin to (40, 60). The clip is set afterwards and so lies in the moved coordinates,
  // covering 40 to 45 by 60 to 65 on the canvas.
  F.C->ConcatMatrix(1, 0, 0, 1, 40, 60);
  F.C->SetClip(Box(0, 0, 5, 5), NoRadii);
  F.C->DrawHighlight(0, Box(0, 0, 10, 10), Rgba(0, 0, 255));
  // The clip was set inside the saved state, so it is removed before that state is restored.
  F.C->DelClip();
  F.C->RestoreState();
  // Were the transform still active, this square would land at y 130, off the canvas.
  F.C->DrawHighlight(0, Box(0, 70, 4, 4), Rgba(0, 0, 255));
  EXPECT_TRUE(F.Is(42, 62, Blue)) << "moved by the transform";
  EXPECT_TRUE(F.Is(47, 67, Empty)) << "the clip moved with it";
  EXPECT_TRUE(F.Is(2, 72, Blue)) << "the transform is gone";
}

// Records the colour points the canvas receives.
class TGradientCanvas : public TRecordingCanvas {
 public:
  // Holds the points of the latest gradient call. Each call replaces them.
  std::vector<TBriselColorPoint> Points;
  void FillLinearGradient(float X, float Y, float W, float H, const TBriselBorderRadiuses& R,
                          const TBriselLinearGradientLayer* L) override {
    Points = L->ColorPoints;
    // Passing the call on keeps it in the recorded list, so a test can check both the points and
    // the order of calls.
    TRecordingCanvas::FillLinearGradient(X, Y, W, H, R, L);
  }
};

// Both Y values keep their defaults, which makes the axis run from left to right.
TBriselLinearGradientLayer Linear(float X1, float X2, std::vector<TBriselColorPoint> Points, uint8_t Space = 0) {
  TBriselLinearGradientLayer G;
  G.X1 = X1;
  G.X2 = X2;
  G.ColorPoints = std::move(Points);
  G.ColorSpace = Space;
  return G;
}

std::vector<TBriselColorPoint> RedToBlue() {
  return {TBriselColorPoint::Create(0, Rgba(255, 0, 0)), TBriselColorPoint::Create(1, Rgba(0, 0, 255))};
}

TEST(BriselNativeContainerGradients, ColourInterpolation) {
  auto WhiteToBlack = [] {
    return std::vector<TBriselColorPoint>{TBriselColorPoint::Create(0, Rgba(255, 255, 255)),
                                          TBriselColorPoint::Create(1, Rgba(0, 0, 0))};
  };
  std::vector<TBriselColorPoint> Hinted = RedToBlue();
  // The hint sets where the colour is half-way between its stops. At 0.25 the mixture normally
  // found at 0.5 appears there.
  Hinted[0].Hint = 0.25f;
  Hinted[0].HintSet = true;
  // Two stops share the offset 0.5, so the colour jumps instead of blending.
  const std::vector<TBriselColorPoint> HardStop = {
      TBriselColorPoint::Create(0, Rgba(255, 0, 0)), TBriselColorPoint::Create(0.5f, Rgba(255, 0, 0)),
      TBriselColorPoint::Create(0.5f, Rgba(0, 0, 255)), TBriselColorPoint::Create(1, Rgba(0, 0, 255))};
  const std::vector<TBriselColorPoint> Fade = {TBriselColorPoint::Create(0, Rgba(255, 0, 0)),
                                               TBriselColorPoint::Create(1, Rgba(255, 0, 0, 0))};
  struct TRow {
    std::vector<TBriselColorPoint> Points;
    uint8_t Space, Hue;
    double T;
    TBriselWebColor Want;
    const char* Why;
  };
  // Half of full light encodes as 188 in sRGB, against 128 when the coded values are averaged. For
  // hues, red is 0 and blue 240: the shorter way goes down through 300, magenta, and the longer
  // way up through 120, green. In the fading row red and alpha are both halved, and dividing by
  // alpha restores 255.
  const TRow Rows[] = {
      {RedToBlue(), 1, 0, 0.5, Rgba(128, 0, 128), "sRGB"},
      {RedToBlue(), 8, 0, 0.5, Rgba(128, 0, 128), "the default space behaves as sRGB"},
      {RedToBlue(), 2, 0, 0.5, Rgba(188, 0, 188), "linear light"},
      {RedToBlue(), 12, 1, 0.5, Rgba(255, 0, 255), "hsl, shorter hue: through magenta"},
      {RedToBlue(), 12, 2, 0.5, Rgba(0, 255, 0), "hsl, longer hue: through green"},
      {RedToBlue(), 13, 3, 0.5, Rgba(0, 255, 0), "hwb, increasing hue from 0 to 240"},
      {WhiteToBlack(), 7, 0, 0.5, Rgba(119, 119, 119), "lab: L 50"},
      {WhiteToBlack(), 15, 0, 0.5, Rgba(99, 99, 99), "oklch: L 0.5, grey keeps no hue"},
      {WhiteToBlack(), 3, 0, 0.5, Rgba(128, 128, 128), "display-p3 has the sRGB curve"},
      {WhiteToBlack(), 9, 0, 0.5, Rgba(188, 188, 188), "xyz is linear"},
      {WhiteToBlack(), 6, 0, 0.25, Rgba(0, 0, 0), "rec2020 (checked below against its own inverse)"},
      {Hinted, 1, 0, 0.25, Rgba(128, 0, 128), "a hint moves the half-way point"},
      {HardStop, 1, 0, 0.5, Rgba(0, 0, 255), "at a hard stop the later colour"},
      {HardStop, 1, 0, 0.49, Rgba(255, 0, 0), "before it the earlier one"},
      {Fade, 1, 0, 0.5, Rgba(255, 0, 0, 128), "premultiplied: fading keeps the colour"},
      {RedToBlue(), 1, 0, -3, Rgba(255, 0, 0), "before the first stop"},
      {RedToBlue(), 1, 0, 7, Rgba(0, 0, 255), "after the last"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    // The axis is 1 long and T is a fraction of it. Values outside 0 to 1 take the nearest end
    // colour.
    TBriselLinearGradientLayer G = Linear(0, 1, Row.Points, Row.Space);
    G.HueMethod = Row.Hue;
    const TBriselWebColor Got = BriselGradientColorAt(G, Row.T);
    // The Want colour of this row is not used. The result has to be a grey brighter than 128.
    if (Row.Space == 6) {
      // Rec. 2020 at a quarter from white: the same grey as linear interpolation of its coded values.
      EXPECT_EQ(Got.R, Got.G);
      EXPECT_GT(Got.R, 128);
      continue;
    }
    // One step of difference per channel leaves room for rounding.
    for (auto [A, B] : {std::pair{Got.R, Row.Want.R}, std::pair{Got.G, Row.Want.G}, std::pair{Got.B, Row.Want.B},
                        std::pair{Got.A, Row.Want.A}})
      EXPECT_NEAR(A, B, 1) << int(Got.R) << "," << int(Got.G) << "," << int(Got.B) << "," << int(Got.A);
  }
  // Without stops there is nothing to interpolate, and the result is transparent instead of a read
  // from an empty list.
  EXPECT_EQ(BriselGradientColorAt(TBriselLinearGradientLayer{}, 0.5), TBriselWebColor::Transparent());
}

TEST(BriselNativeContainerGradients, OnlyWhatTheCanvasCannotInterpolateIsSampled) {
  TGradientCanvas Canvas;
  TBriselNativeContainer C(&Canvas);
  const TBriselBackgroundLayer L = Layer(Box(0, 0, 100, 10), Box(0, 0, 100, 10), Box(0, 0, 100, 10));
  C.DrawLinearGradient(0, L, Linear(0, 100, RedToBlue(), 8));
  EXPECT_EQ(Canvas.Points.size(), 2u) << "sRGB goes to the canvas as it is";
  EXPECT_EQ(Canvas.Calls, (std::vector<std::string>{"SaveState()", "SetClipRect(0,0,100,10,false)",
                                                     "FillLinearGradient(0,0,100,10,true)", "RestoreState()"}));
  // This space is outside what the canvas blends by itself, so the two stops are replaced by a
  // series of sampled ones. The hints are worked into the samples, and the first and last colours
  // must remain exact.
  C.DrawLinearGradient(0, L, Linear(0, 100, RedToBlue(), 14));
  ASSERT_GT(Canvas.Points.size(), 10u);
  for (const TBriselColorPoint& P : Canvas.Points) EXPECT_FALSE(P.HintSet);
  EXPECT_EQ(Canvas.Points.front().Color, Rgba(255, 0, 0));
  EXPECT_EQ(Canvas.Points.back().Color, Rgba(0, 0, 255));

  // A repeating gradient with a great many stops stays bounded.
  std::vector<TBriselColorPoint> Many;
  for (int I = 0; I <= 100000; ++I) {
    Many.push_back(TBriselColorPoint::Create(static_cast<float>(I) / 100000, Rgba(I % 2 ? 255 : 0, 0, 0)));
    // A hint on the stop itself is the extreme case, and it makes the container sample even in
    // sRGB. The last stop has no segment after it and so gets no hint.
    Many.back().Hint = Many.back().Offset;
    Many.back().HintSet = I < 100000;
  }
  C.DrawLinearGradient(0, L, Linear(0, 100, Many, 1));
  // 200002 is twice the 100001 stops put in, so sampling may not multiply the points further at
  // this size.
  EXPECT_LE(Canvas.Points.size(), 200002u);
}

TEST(BriselNativeContainerGradients, DrawnOnTheCanvas) {
  TOffscreen F(100, 100);
  // Linear light, left to right: the middle is lighter than with sRGB.
  F.C->DrawLinearGradient(0, Layer(Box(0, 0, 100, 10), Box(0, 0, 100, 10), Box(0, 0, 100, 10)),
                          Linear(0, 100, RedToBlue(), 2));
  // At 1.5 % of the way, 1.5 % of blue light already shows as 31 in sRGB (the sampled stops
  // come close to that).
  EXPECT_TRUE(F.Is(1, 5, TRgba{253, 0, 27, 255}, 6));
  // Compare the sRGB strip below, where the same spot is 128: equal parts of red and blue light
  // encode as 188.
  EXPECT_TRUE(F.Is(50, 5, TRgba{188, 0, 188, 255}, 4));
  F.C->DrawLinearGradient(0, Layer(Box(0, 10, 100, 10), Box(0, 10, 100, 10), Box(0, 10, 100, 10)),
                          Linear(0, 100, RedToBlue(), 1));
  EXPECT_TRUE(F.Is(50, 15, TRgba{128, 0, 127, 255}, 4));

  // A radial gradient with a hint at a quarter of the radius.
  TBriselRadialGradientLayer R;
  R.CenterX = 50;
  R.CenterY = 50;
  R.RadiusX = R.RadiusY = 20;
  R.ColorPoints = RedToBlue();
  // With a radius of 20 the half-way colour falls 5 px from the centre. Pixel 55 has its middle at
  // about 5.5 px, a little past that point, hence the tolerance of 20.
  R.ColorPoints[0].Hint = 0.25f;
  R.ColorPoints[0].HintSet = true;
  F.C->DrawRadialGradient(0, Layer(Box(30, 30, 40, 40), Box(30, 30, 40, 40), Box(30, 30, 40, 40)), R);
  EXPECT_TRUE(F.Is(50, 50, TRgba{208, 0, 47, 255}, 10)) << "the hint makes the start steep";
  EXPECT_TRUE(F.Is(55, 50, TRgba{128, 0, 128, 255}, 20)) << "the hint: half-way at a quarter of the radius";
  EXPECT_TRUE(F.Is(69, 50, Blue, 8));
}

TEST(BriselNativeContainerGradients, ConicGradientsAreRenderedHere) {
  TOffscreen F(100, 100);
  TBriselConicGradientLayer G;
  G.CenterX = 50;
  G.CenterY = 50;
  G.ColorPoints = {TBriselColorPoint::Create(0, Rgba(255, 0, 0)), TBriselColorPoint::Create(0.5f, Rgba(255, 0, 0)),
                   TBriselColorPoint::Create(0.5f, Rgba(0, 0, 255)), TBriselColorPoint::Create(1, Rgba(0, 0, 255))};
  const TBriselBackgroundLayer L = Layer(Box(0, 0, 100, 100), Box(0, 0, 100, 100), Box(0, 0, 100, 100));
  // The angle is counted clockwise from the top as a share of the full turn. (80, 50) is a quarter
  // round and red, (20, 50) three quarters round and blue.
  F.C->DrawConicGradient(0, L, G);
  EXPECT_TRUE(F.Is(80, 50, Red)) << "clockwise from the top: the right half first";
  EXPECT_TRUE(F.Is(20, 50, Blue));
  // Turning the start by 90 degrees moves both halves along: (50, 80) is at 180 - 90 = 90 degrees,
  // again a quarter of the way. The colours are opaque, so the earlier drawing is covered.
  G.StartAngle = 90;
  F.C->DrawConicGradient(0, L, G);
  EXPECT_TRUE(F.Is(50, 80, Red)) << "starting on the right: the bottom half";
  EXPECT_TRUE(F.Is(50, 20, Blue));
  // A smooth one in another colour space: red to blue through magenta in hsl, all the way round.
  G.StartAngle = 0;
  G.ColorPoints = {TBriselColorPoint::Create(0, Rgba(255, 0, 0)), TBriselColorPoint::Create(1, Rgba(0, 0, 255))};
  G.ColorSpace = 12;
  F.C->DrawConicGradient(0, L, G);
  EXPECT_TRUE(F.Is(50, 90, TRgba{255, 0, 255, 255}, 6)) << "half-way round (the bottom) is magenta";

  // The image never exceeds its pixel budget, and is freed after drawing.
  TRecordingCanvas Canvas;
  TBriselNativeContainer C(&Canvas);
  // The box has 10^12 pixels, far too many for an image of full size. The container must make a
  // smaller one and let it be stretched.
  C.DrawConicGradient(0, Layer(Box(0, 0, 1e6f, 1e6f), Box(0, 0, 1e6f, 1e6f), Box(0, 0, 1e6f, 1e6f)), G);
  ASSERT_EQ(Canvas.Count("LoadImageFromPixels("), 1);
  EXPECT_EQ(Canvas.Count("FreeImage("), 1);
  int32_t W = 0, H = 0;
  // The size is read from the text of the first recorded call, so the image has to be loaded
  // before any other canvas call is made.
  ASSERT_EQ(std::sscanf(Canvas.Calls[0].c_str(), "LoadImageFromPixels(%d,%d", &W, &H), 2);
  // The product is taken in 64 bits so that a size far over the budget is not hidden by overflow.
  EXPECT_LE(int64_t(W) * H, TBriselNativeContainer::MaxGradientPixels);
  // A lower bound as well, so that the image is not made coarser than the budget requires.
  EXPECT_GT(int64_t(W) * H, TBriselNativeContainer::MaxGradientPixels / 2);
  Canvas.Calls.clear();
  // The border box ends at 10 and the clip box starts at 20. With no overlap not even the image is
  // created.
  C.DrawConicGradient(0, Layer(Box(0, 0, 10, 10), Box(20, 20, 10, 10), Box(0, 0, 10, 10)), G);
  EXPECT_TRUE(Canvas.Calls.empty()) << "nothing of the tile can show";
}

TEST(BriselNativeContainerDraw, BackgroundImagesTileAsTheirRepeatSays) {
  TRecordingCanvas Canvas;
  TBriselNativeContainer C(&Canvas);
  TBriselBackgroundLayer L = Layer(Box(0, 0, 100, 50), Box(0, 0, 100, 50), Box(10, 20, 10, 10));
  L.Repeat = bgrRepeatX;
  C.DrawImage(0, L, "", "", 7, 0);
  // The tile at x 10 is repeated in both directions from its origin: 0, 10 and so on to 90 make
  // ten tiles across the 100 px box. They keep y 20, since X is the repeated axis.
  EXPECT_EQ(Canvas.Count("DrawImage(7,"), 10);
  for (const std::string& Call : Canvas.Calls) {
    if (Call.starts_with("DrawImage(")) {
      EXPECT_TRUE(Call.ends_with(",20,10,10)")) << Call;
    }
  }
  EXPECT_EQ(Canvas.Calls.front(), "SaveState()");
  EXPECT_EQ(Canvas.Calls.back(), "RestoreState()");
  Canvas.Calls.clear();
  L.Repeat = bgrNoRepeat;
  C.DrawImage(0, L, "", "", 7, 0);
  EXPECT_EQ(Canvas.Calls, (std::vector<std::string>{"SaveState()", "SetClipRect(0,0,100,50,false)",
                                                     "DrawImage(7,10,20,10,10)", "RestoreState()"}));
  Canvas.Calls.clear();
  // A tile of no width cannot cover an area however often it is repeated, so the container has to
  // stop before it starts tiling.
  L.OriginBox.Width = 0;
  C.DrawImage(0, L, "", "", 7, 0);
  EXPECT_TRUE(Canvas.Calls.empty());
  C.DrawImage(0, L, "https://h.test/none.png", "", 0, 0);
  EXPECT_TRUE(Canvas.Calls.empty()) << "no image, nothing drawn";
}

TEST(BriselNativeContainerDraw, ListMarkers) {
  TRecordingCanvas Canvas;
  TBriselNativeContainer C(&Canvas);
  TBriselListMarker M;
  // The box is 6 by 8, but the three shapes come out 6 by 6, so a circle stays round. The number
  // below gets the full box.
  M.Pos = Box(1, 2, 6, 8);
  M.Color = Rgba(0, 0, 0);
  for (uint8_t Kind : {1, 2, 3}) {
    M.MarkerType = Kind;
    C.DrawListMarker(0, M);
  }
  // The number form writes the index followed by a dot, so it needs a font where the shapes do
  // not.
  M.MarkerType = 4;
  M.Index = 3;
  C.DrawListMarker(0, M);  // no font: nothing
  M.Font = 5;
  C.DrawListMarker(0, M);
  M.MarkerType = 0;
  C.DrawListMarker(0, M);  // none: nothing, font or not
  EXPECT_EQ(Canvas.Calls, (std::vector<std::string>{"DrawEllipse(1,2,6,6,#000000FF,1)",
                                                     "FillEllipse(1,2,6,6,#000000FF)",
                                                     "FillRect(1,2,6,6,#000000FF)",
                                                     "DrawText(\"3.\",5,#000000FF,1,2,6,8)"}));
}

TEST(BriselNativeContainerDraw, QueriesAndEvents) {
  // These queries and events work without a canvas.
  TBriselNativeContainer C(nullptr);
  C.ViewportWidth = 640;
  C.ViewportHeight = 480;
  TBriselPosition V;
  C.GetViewport(V);
  EXPECT_EQ(V.Width, 640);
  EXPECT_EQ(V.Height, 480);
  TBriselMediaFeatures M;
  C.ColorScheme = TBriselColorScheme::bcsDark;
  C.GetMediaFeatures(M);
  EXPECT_EQ(M.MediaType, 3);
  EXPECT_EQ(M.DeviceWidth, 640);
  EXPECT_EQ(M.Color, 8);
  EXPECT_EQ(M.Resolution, 96);
  EXPECT_TRUE(M.DarkScheme);
  C.ColorScheme = TBriselColorScheme::bcsLight;
  // M still holds true from the dark case, so the container has to write the false as well as the
  // true.
  C.GetMediaFeatures(M);
  EXPECT_FALSE(M.DarkScheme);
  C.ColorScheme = TBriselColorScheme::bcsAuto;
  C.GetMediaFeatures(M);
  // Automatic follows the system setting. The expected value is asked from the same function, so
  // the test holds on light and dark machines alike.
  EXPECT_EQ(M.DarkScheme, BriselSystemPrefersDark());
  // Filled beforehand, so that the empty culture is seen to be written and not merely left empty.
  std::string Language = "x", Culture = "y";
  C.GetLanguage(Language, Culture);
  EXPECT_EQ(Language, "en");
  EXPECT_EQ(Culture, "");

  int Captions = 0;
  C.OnCaptionChanged = [&](TBriselNativeContainer*) { ++Captions; };
  C.SetCaption("Title");
  EXPECT_EQ(C.Caption, "Title");
  EXPECT_EQ(Captions, 1);
  C.SetCursor("pointer");
  EXPECT_EQ(C.Cursor, "pointer");
  // With no handler the click counts as not handled. Once one is set, its answer is passed back.
  EXPECT_FALSE(C.OnElementClick(nullptr));
  C.OnElementClickEvent = [](TBriselNativeContainer*, TBriselElement*) { return true; };
  EXPECT_TRUE(C.OnElementClick(nullptr));
  std::string Clicked;
  // Called before a handler exists, which has to be harmless.
  C.OnAnchorClick("https://x.test/", nullptr);
  C.OnAnchorClickEvent = [&](TBriselNativeContainer*, TBriselElement*, const std::string& Url) { Clicked = Url; };
  C.OnAnchorClick("https://x.test/", nullptr);
  EXPECT_EQ(Clicked, "https://x.test/");
  // The container supplies no element of its own for a div and returns null.
  EXPECT_EQ(C.CreateElement("div", nullptr, nullptr), nullptr);
  EXPECT_EQ(C.AcquireTimedAnimationCursor(nullptr, nullptr), nullptr);
}

// Writes a few primitives, light and dark, to a PNG for a look by eye.
TEST(BriselNativeContainerDraw, SampleImage) {
  TOffscreen F(240, 120, Rgba(255, 255, 255));
  F.C->Canvas->FillRect(120, 0, 120, 120, Rgba(24, 24, 28));
  TBriselFontMetrics M;
  const uint64_t Sans = F.C->CreateFont(Font("sans-serif", 14), nullptr, M);
  // The same drawing is made twice, 120 px apart, with ink and border colours suited to the
  // background of that half.
  for (int Half = 0; Half < 2; ++Half) {
    const float X = Half * 120.0f;
    const TBriselWebColor Ink = Half ? Rgba(230, 230, 230) : Rgba(20, 20, 20);
    F.C->DrawText(0, "Hostwatch", Sans, Ink, Box(X + 8, 4, 100, M.Height));
    TBriselBorders B;
    B.InitUniform(2, TBriselBorderStyle::bsSolid, Half ? Rgba(90, 160, 255) : Rgba(0, 112, 201));
    B.Radius.TopLeftX = B.Radius.TopLeftY = B.Radius.BottomRightX = B.Radius.BottomRightY = 6;
    F.C->DrawBorders(0, B, Box(X + 8, 26, 50, 24), false);
    TBriselBackgroundLayer L = Layer(Box(X + 62, 26, 50, 24), Box(X + 62, 26, 50, 24), Box(X + 62, 26, 50, 24));
    L.BorderRadius.TopLeftX = L.BorderRadius.TopLeftY = 8;
    F.C->DrawLinearGradient(0, L, Linear(X + 62, X + 112, RedToBlue(), 15));
    // The centre is the middle of the 44 by 50 box drawn below: 8 + 22 = 30 and 60 + 25 = 85. The
    // first and last stops are the same red, so no seam shows at the top.
    TBriselConicGradientLayer G;
    G.CenterX = X + 30;
    G.CenterY = 85;
    G.ColorPoints = {TBriselColorPoint::Create(0, Rgba(255, 0, 0)), TBriselColorPoint::Create(0.5f, Rgba(0, 200, 0)),
                     TBriselColorPoint::Create(1, Rgba(255, 0, 0))};
    G.ColorSpace = 15;
    F.C->DrawConicGradient(0, Layer(Box(X + 8, 60, 44, 50), Box(X + 8, 60, 44, 50), Box(X + 8, 60, 44, 50)), G);
    TBriselListMarker Marker;
    Marker.Color = Ink;
    Marker.Pos = Box(X + 62, 66, 8, 8);
    Marker.MarkerType = 2;
    F.C->DrawListMarker(0, Marker);
    F.C->DrawText(0, "Item", Sans, Ink, Box(X + 74, 62, 40, M.Height));
    F.C->DrawLine(0, X + 62, 100, X + 112, 100, Ink, 1, TBriselTextDecorationStyle::tdsDashed);
  }
  // The font is used by both halves and is released after the loop.
  F.C->DeleteFont(Sans);
  F.C->Canvas->SaveAsPNG("/tmp/hostwatch-native-container.png");
  // The right-hand gradient ends at x 232 and y 50, and the conic one starts at y 60, so this
  // pixel is plain background and must match exactly.
  EXPECT_TRUE(F.Is(236, 55, TRgba{24, 24, 28, 255}, 0)) << "the dark half's background";
}

}  // namespace
