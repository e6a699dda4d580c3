// The SVG view control: fitting, alignment and zoom, the checkerboard and frame under the
// document, setters that repaint only on change, lazy parsing, the current colour, and the
// animation timer, which runs while something is due and stops when the animation is over.
// Display-free on the headless back end (its clock moves only when the test advances it), and
// once in a real window under Xvfb showing the program's icon.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include "brisel/source/common/Brisel.SvgRenderer.Canvas.h"
#include "brisel/source/svgview/Brisel.SvgView.h"
#include "platform/graphics/Graphics.Context.h"
#include "platform/widgets/Widgets.Resources.h"
#include "platform/widgets/Widgets.Timers.h"
#include "RecordingCanvas.h"
#include "support/GtkWindowTest.h"
#include "support/HeadlessApp.h"
#include "support/Pixels.h"

namespace {

using HwTestSupport::PixelNear;
using HwTestSupport::TRgba;

// Its sides fall on whole pixels at the scales used below, so tests can probe the two pixels on
// either side of an edge.
constexpr const char* RedSquare =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100"><rect width="100" height="100" fill="red"/></svg>)";

class SvgViewTest : public THeadlessViewTest<TBriselSvgView> {
 protected:
  // The white background makes each pixel the document leaves uncovered read as White.
  void SetUp() override {
    StartView(400, 300, [](TBriselSvgView& V) { V.SetColor(clWhite); });
  }
};

// Green matches clGreen, whose green channel is 128 and not 255.
constexpr TRgba Red{255, 0, 0, 255}, White{255, 255, 255, 255}, Blue{0, 0, 255, 255}, Green{0, 128, 0, 255};

TEST_F(SvgViewTest, TheDocumentIsFittedAlignedAndZoomed) {
  EXPECT_EQ(View->Width(), 100);
  EXPECT_EQ(View->Height(), 100);
  // The view is twice as wide as it is high. The square fits at scale 1, limited by the height,
  // which leaves 100 px over: centred, it covers columns 50 to 149. Zoom multiplies the fitted
  // size, so at 0.5 the square is 50 px wide, starting at column 75 when centred across and at row
  // 25 when centred down.
  View->SetBounds(0, 0, 200, 100);
  View->Lines().SetText(RedSquare);
  const struct {
    TBriselSvgAlign Align;
    double Zoom;
    std::vector<std::pair<TPoint, TRgba>> Probes;
  } Rows[] = {
      {TBriselSvgAlign::saCenterBoth, 1, {{{49, 50}, White}, {{50, 50}, Red}, {{149, 99}, Red}, {{150, 50}, White}}},
      {TBriselSvgAlign::saTopLeft, 1, {{{0, 0}, Red}, {{99, 99}, Red}, {{100, 50}, White}}},
      {TBriselSvgAlign::saTopLeft, 2, {{{199, 99}, Red}}},  // 200 × 200, cut off below
      {TBriselSvgAlign::saCenterHorz, 0.5, {{{74, 10}, White}, {{75, 10}, Red}, {{75, 49}, Red}, {{75, 50}, White}}},
      {TBriselSvgAlign::saCenterVert, 0.5, {{{0, 24}, White}, {{0, 25}, Red}, {{49, 74}, Red}, {{50, 74}, White}}},
  };
  for (const auto& R : Rows) {
    SCOPED_TRACE(static_cast<int>(R.Align) * 10 + R.Zoom);
    View->SetAlignment(R.Align);
    View->SetZoom(R.Zoom);
    auto B = Paint();
    for (const auto& [P, Want] : R.Probes) EXPECT_TRUE(PixelNear(At(*B, P.X, P.Y), Want, 2)) << P.X << "," << P.Y;
  }
  // The document's own width, unaffected by the zoom and alignment set above.
  EXPECT_EQ(View->DocWidth(), 100);
}

// Zoom is held between 0.25 and 4, and the checker size is at least 1.
TEST_F(SvgViewTest, SettersClampAndRepaintOnlyOnChange) {
  View->SetZoom(10);
  EXPECT_EQ(View->Zoom(), 4.0);
  View->SetZoom(0.1);
  EXPECT_EQ(View->Zoom(), 0.25);
  View->SetCheckersSize(0);
  EXPECT_EQ(View->CheckersSize(), 1);
  View->SetCheckersSize(-5);
  EXPECT_EQ(View->CheckersSize(), 1);
  // Every setter first gets the value it will get again below, so that the second round changes
  // nothing.
  View->SetAlignment(TBriselSvgAlign::saTopLeft);
  View->SetColorInner(clBlue);
  View->SetColorInnerBorder(clRed);
  View->SetColorCheckers(clGreen);
  View->SetCurrentColor(clRed);
  View->SetZoom(2);
  App->ProcessMessages();
  // The messages are processed first and the invalid area is then emptied by hand, so what is
  // found in it later comes from the setters that follow.
  Window()->Invalid = TRect{};
  View->SetZoom(2);
  // Going from 2 to the clamped 4 is a real change, so the area is emptied once more.
  View->SetZoom(7);  // clamps to the 4 it is not yet
  Window()->Invalid = TRect{};
  // 9 also clamps to 4, the current zoom. The setter has to compare after clamping, or this call
  // would repaint.
  View->SetZoom(9);
  View->SetCheckersSize(1);
  View->SetAlignment(TBriselSvgAlign::saTopLeft);
  View->SetColorInner(clBlue);
  View->SetColorInnerBorder(clRed);
  View->SetColorCheckers(clGreen);
  View->SetCurrentColor(clRed);
  EXPECT_TRUE(Window()->Invalid.IsEmpty()) << "no setter repainted";
  // The counter-check: a real change does mark the window, so the empty area above was not empty
  // for want of recording.
  View->SetColorInner(clNone);
  EXPECT_FALSE(Window()->Invalid.IsEmpty());
}

TEST_F(SvgViewTest, CheckerboardAndFrameLieUnderTheDocument) {
  // 8.5 cells wide: the last column is half a cell.
  TRecordingCanvas C;
  TBriselSvgView::DrawCheckerboard(C, 10, 20, 68, 16, TBriselWebColor::White(), TBriselWebColor::Black(), 8);
  ASSERT_FALSE(C.Calls.empty());
  EXPECT_TRUE(C.Calls.front().starts_with("FillRect(10,20,68,16,")) << C.Calls.front();
  // One fill covers the whole area in the first colour and only the cells of the second colour are
  // drawn over it: 1 + 4 + 5 = 10 calls.
  EXPECT_EQ(C.Calls.size(), 1u + 4 + 5) << "row 0: columns 1, 3, 5, 7; row 1: columns 0, 2, 4, 6, 8";
  // Column 8 starts at 10 + 8 × 8 = 74 and the area ends at 10 + 68 = 78, so the last cell is cut
  // to 4 px.
  EXPECT_TRUE(C.Calls.back().starts_with("FillRect(74,28,4,8,")) << C.Calls.back();

  View->SetBounds(0, 0, 100, 100);
  // The document has a size but draws nothing, which leaves everything beneath it visible.
  View->Lines().SetText(R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100"/>)");
  View->SetColorCheckers(clBlue);
  View->SetCheckersSize(10);
  auto B = Paint();
  EXPECT_TRUE(PixelNear(At(*B, 5, 5), White, 2)) << "white even cells while ColorInner is clNone";
  EXPECT_TRUE(PixelNear(At(*B, 15, 5), Blue, 2));
  EXPECT_TRUE(PixelNear(At(*B, 5, 15), Blue, 2));
  EXPECT_TRUE(PixelNear(At(*B, 15, 15), White, 2));
  View->SetColorInner(clGreen);
  View->SetColorCheckers(clNone);
  View->SetColorInnerBorder(clRed);
  auto F = Paint();
  // The frame is one pixel wide: the middle of each side is red, and the pixel at 1,1 already
  // shows the inner colour.
  for (TPoint P : {TPoint{50, 0}, TPoint{0, 50}, TPoint{99, 50}, TPoint{50, 99}})
    EXPECT_TRUE(PixelNear(At(*F, P.X, P.Y), Red, 2)) << P.X << "," << P.Y;
  EXPECT_TRUE(PixelNear(At(*F, 1, 1), Green, 2));
}

TEST_F(SvgViewTest, LinesAreParsedAtTheNextPaintAndBadTextShowsTheBackground) {
  View->Lines().SetText("<svg xmlns='http://www.w3.org/2000/svg' width='10' height='20'/>");
  // Two changes before a paint cost one parse: the width is later 100, from this text, and never
  // 10.
  View->Lines().SetText(RedSquare);
  EXPECT_FALSE(View->Parsed());
  EXPECT_EQ(View->DocWidth(), 0);
  Paint();
  EXPECT_TRUE(View->Parsed());
  EXPECT_EQ(View->DocWidth(), 100);
  // Empty text, text that is not SVG and a tag that is never closed all have to leave a plain
  // background and a stopped timer.
  for (const char* Text : {"", "not svg at all", "<svg width='0' height='0' viewBox='0 0 0 0'"}) {
    SCOPED_TRACE(Text);
    View->Lines().SetText(Text);
    auto B = Paint();
    EXPECT_TRUE(PixelNear(At(*B, 50, 50), White, 2));
    EXPECT_FALSE(View->Timer().Enabled());
  }
  TStringList Copy;
  Copy.SetText(RedSquare);
  // Replacing the lines as a whole discards the parsed state just as editing them does.
  View->SetLines(Copy);
  EXPECT_FALSE(View->Parsed());
  EXPECT_THROW(View->LoadFromResource("NO_SUCH_ICON"), EResNotFound);
  EXPECT_EQ(View->Lines().Text(), Copy.Text()) << "a missing resource leaves the lines";
}

TEST_F(SvgViewTest, CurrentColorFallsBackToTheFontAndTheWindowText) {
  // The order is the view's own current colour, then the font's colour, then the window text
  // colour. A font whose colour was never set must not count as a choice.
  EXPECT_EQ(View->EffectiveCurrentColor(), clWindowText);
  TFont F = View->Font();
  F.Color = clMaroon;
  View->SetFont(F);
  EXPECT_EQ(View->EffectiveCurrentColor(), clMaroon);
  View->SetCurrentColor(clBlue);
  EXPECT_EQ(View->EffectiveCurrentColor(), clBlue);
  View->Lines().SetText(R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10" fill="currentColor"/></svg>)");
  auto B = Paint();
  EXPECT_TRUE(PixelNear(At(*B, 50, 50), Blue, 2));
}

TEST_F(SvgViewTest, TheTimerRunsWhileTheAnimationHasSomethingDue) {
  View->SetBounds(0, 0, 100, 100);
  View->Lines().SetText(R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
      <rect width="100" height="100" fill="red"><set attributeName="fill" to="blue" begin="1s" dur="1s"/></rect></svg>)");
  // Setting the text starts nothing: the first paint parses the document, and only then is it
  // known whether something is animated.
  EXPECT_FALSE(View->Timer().Enabled());
  auto B = Paint();
  EXPECT_TRUE(PixelNear(At(*B, 50, 50), Red, 2));
  ASSERT_TRUE(View->Timer().Enabled());
  EXPECT_EQ(View->Timer().Interval(), 1000u) << "nothing changes for a second: the timer sleeps until then";
  // Advancing the clock makes the timer due; processing the messages lets its handler run and
  // choose the next interval.
  Backend->Advance(1000);
  App->ProcessMessages();
  EXPECT_EQ(View->Timer().Interval(), 1000u) << "blue for a second";
  B = Paint();
  EXPECT_TRUE(PixelNear(At(*B, 50, 50), Blue, 2));
  View->SetPaused(true);
  EXPECT_FALSE(View->Timer().Enabled());
  // These five seconds pass while the view is paused and must not count towards the animation time
  // checked at the end.
  Backend->Advance(5000);
  View->SetPaused(false);
  EXPECT_TRUE(View->Timer().Enabled());
  // The rest of the second, then the change back: after it nothing is due and the timer stops.
  for (int I = 0; I < 80 && View->Timer().Enabled(); ++I) {
    // Each turn jumps to the moment the timer is next due. The limit of 80 turns keeps a timer
    // that never stops from hanging the test.
    Backend->Advance(View->Timer().Interval());
    App->ProcessMessages();
  }
  EXPECT_FALSE(View->Timer().Enabled());
  B = Paint();
  // Without a freeze the set element gives the fill back when it ends.
  EXPECT_TRUE(PixelNear(At(*B, 50, 50), Red, 2));
  // One second of delay and one of blue make 2; had the pause counted, the time would be near 7.
  EXPECT_NEAR(View->Player().GetTime(), 2.0, 0.05);
}

TEST_F(SvgViewTest, AHiddenViewPausesAndItsNextPaintResumes) {
  View->Lines().SetText(R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">
      <rect width="10" height="10"><animate attributeName="x" values="0;10" dur="5s"/></rect></svg>)");
  Paint();
  ASSERT_TRUE(View->Timer().Enabled());
  View->Hide();
  // The clock moves and messages run before the check, so the pause is expected by then and not
  // from Hide itself.
  Backend->Advance(20);
  App->ProcessMessages();
  EXPECT_FALSE(View->Timer().Enabled()) << "hidden: paused";
  View->Show();
  Paint();
  EXPECT_TRUE(View->Timer().Enabled());
}

// ---- a real window ----

class SvgViewWindowTest : public TGtkWindowTest {};

TEST_F(SvgViewWindowTest, TheViewShowsTheProgramIconAndItsTimerStopsWhenNothingIsDue) {
  auto* Form = App->CreateForm<TForm>();
  Form->SetBounds(40, 40, 300, 220);
  Form->SetCaption("About");
  Form->SetColor(clWhite);
  auto* Icon = new TBriselSvgView(Form);
  Icon->SetBounds(10, 10, 128, 128);
  Icon->SetParent(Form);
  Icon->LoadFromResource("MAIN_ICON");
  auto* Pulse = new TBriselSvgView(Form);
  Pulse->SetBounds(150, 10, 128, 128);
  Pulse->SetParent(Form);
  Pulse->SetColorCheckers(clSilver);
  // The circle goes in before the closing tag, so it is painted over the icon. The animation runs
  // once for 0.4 s and freezes at its last value.
  Pulse->Lines().SetText(std::string(ResourceData("MAIN_ICON")).insert(
      std::string(ResourceData("MAIN_ICON")).rfind("</svg>"),
      R"(<circle cx="32" cy="32" r="6" fill="#FFB000"><animate attributeName="r" values="6;20;6" dur="0.4s" fill="freeze"/></circle>)"));
  Form->ShowForm();
  // Parsing happens at a paint, so the loop runs until both views have been drawn.
  ASSERT_TRUE(PumpUntil([&] { return Icon->Parsed() && Pulse->Parsed(); }));
  EXPECT_FALSE(Icon->Timer().Enabled()) << "a still icon runs no timer";
  EXPECT_TRUE(Pulse->Timer().Enabled());
  EXPECT_TRUE(PumpUntil([&] { return !Pulse->Timer().Enabled(); })) << "the pulse ends and its timer stops";
  Settle();
  GdkPixbuf* Shot = Screenshot("hostwatch-svgview.png");
  // The pixel checks below read the picture, so the test has to stop here if there is none.
  ASSERT_NE(Shot, nullptr);
  // The picture is probed in screen coordinates, so each probe is an offset from the view's origin
  // on the screen.
  const TPoint I = Icon->ClientToScreen(TPoint{});
  // The icon's blue rounded square and the white trace line across it, scaled by 2.
  const TRgba Top = ScreenPixel(Shot, TPoint{I.X + 64, I.Y + 16});
  EXPECT_LT(Top.R, 80);
  EXPECT_GT(Top.B, 170);
  const TRgba Corner = ScreenPixel(Shot, TPoint{I.X + 2, I.Y + 2});
  EXPECT_GT(Brightness(Corner), 230) << "outside the rounded corner";
  EXPECT_GT(Ink(Shot, TRect{I.X + 20, I.Y + 30, I.X + 108, I.Y + 100}, TRgba{40, 110, 200, 255}), 200)
      << "the white trace";
  const TPoint P = Pulse->ClientToScreen(TPoint{});
  // The pulse is frozen at its last radius, 6: orange at its centre, the icon's blue 18 units below.
  const TRgba Centre = ScreenPixel(Shot, TPoint{P.X + 64, P.Y + 64});
  EXPECT_GT(Centre.R, 200);
  EXPECT_LT(Centre.B, 80);
  const TRgba Below = ScreenPixel(Shot, TPoint{P.X + 64, P.Y + 100});
  // The probe lies 36 px below the centre. The frozen radius of 6 units reaches 12 px, but the
  // peak of 20 would reach 40, so an animation frozen halfway would show orange here.
  EXPECT_LT(Below.R, 80);
  EXPECT_GT(Below.B, 150);
  g_object_unref(Shot);
}

}  // namespace
