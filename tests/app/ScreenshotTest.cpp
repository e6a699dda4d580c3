// Renders the graphs and the switch in a light and a dark look to PNG files for people to look
// at. Runs only when HW_SCREENSHOT_DIR names a folder.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdlib>

#include "app/Common.ColorSchemes.h"
#include "app/GUI.Graphs.h"
#include "app/Graphics.StateSwitch.h"
#include "base/Base.DateTime.h"
#include "brisel/source/common/Brisel.Canvas.CG.h"
#include "brisel/source/common/Brisel.Engine.h"
#include "brisel/source/paintbox/Brisel.Bitmap.LCL.h"
#include "brisel/source/paintbox/Brisel.DrawingCanvas.h"
#include "platform/graphics/Graphics.Context.h"
#include "platform/widgets/Widgets.Forms.h"
#include "platform/widgets/Widgets.Headless.h"
#include "support/PinFonts.h"

namespace {

// Paints fixed, made-up data through the real renderers and controls and saves the result as PNG
// files; beyond the files being written, little is asserted. ShotFolder decides whether anything
// runs, as an empty result skips the test. The graphs are drawn on a bitmap once for each of two
// colour schemes, and the switch is painted by a headless form once for each of two palettes. The
// palettes go through the shared system colours, which are set back to the light ones at the end.
std::string ShotFolder() {
  const char* Dir = std::getenv("HW_SCREENSHOT_DIR");
  return Dir != nullptr ? Dir : "";
}

void DrawGraphs(TBriselDrawingCanvas& D, const TGraphColorScheme& Scheme) {
  const TDateTime T1 = EncodeDate(2024, 3, 5) + EncodeTime(10, 5, 0, 0);
  // A TDateTime counts days, so 5.0 / 1440 is five minutes and the graph runs from 10:00 to 10:05.
  // The loop adds one value a second, 301 with both ends, and -1 marks a lost ping: a gap of four
  // at 120 to 123 and a single one at 200.
  const TDateTime T0 = T1 - 5.0 / 1440;
  TIntegerList Values;
  TDateTimeList Times;
  for (int I = 0; I <= 300; ++I) {
    const bool Lost = (I >= 120 && I < 124) || I == 200;
    Values.push_back(Lost ? -1 : 20 + static_cast<int>(15 * std::sin(I / 9.0)) + (I % 37 == 0 ? 60 : 0));
    Times.push_back(T0 + I / 86400.0);
  }
  TLatencyGraphRenderer G;
  G.Scheme = &Scheme;
  G.Draw(D, TRect{0, 0, 640, 260}, Values, Times, T0, T1, 0);
  // Index 150 lies 150 seconds after 10:00:00, which is the 10:02:30 of the label.
  G.DrawCrosshair(D, Values[150], "10:02:30  24 ms", true, Times[150], T0, T1);

  THeatStripRenderer H;
  H.Scheme = &Scheme;
  THeatCells Cells;
  for (int I = 0; I < 24; ++I)
    Cells.push_back(I == 7 ? THeatCell() : THeatCell(static_cast<TConnectionQuality>(I % 5)));
  H.Draw(D, TRect{56, 266, 610, 280}, &Cells);

  TSparklineRenderer S;
  S.Scheme = &Scheme;
  // Fills from y 290 down to 340, the bitmap's lower edge, before the sparkline, dots and quality
  // cells are drawn over it.
  D.SetFill(BriselColor(Scheme.Back, 255));
  D.FillRect(0, 290, 640, 50);
  S.DrawCell(D, TRect{10, 295, 170, 335}, Values, 1);
  DrawStatusDot(D, THostStatus::hsOnline, 190, 305, 20);
  DrawStatusDot(D, THostStatus::hsDegraded, 215, 305, 20);
  DrawStatusDot(D, THostStatus::hsOffline, 240, 305, 20);
  DrawQualityCell(D, TRect{270, 295, 400, 335}, 3, 1);
  DrawQualityCell(D, TRect{400, 295, 640, 335}, 5, 2);
}

TEST(Screenshots, GraphsAndSwitchLightAndDark) {
  const std::string Dir = ShotFolder();
  if (Dir.empty()) GTEST_SKIP() << "set HW_SCREENSHOT_DIR to write the pictures";
  for (const char* Name : {"Frost", "Sunset"}) {
    auto Bitmap = TGraphicsBitmap::Create(640, 340);
    {
      // The block ends the drawing objects before the bitmap is flushed and written. Within it,
      // Bind and Unbind stay between BeginPaint and EndPaint.
      TGraphicsContext Context(*Bitmap);
      auto Canvas = BriselNewCanvas();
      Canvas->BeginPaint(BriselDCFromContext(&Context));
      TBriselDrawingCanvas D;
      D.Bind(Canvas.get(), 640, 340, 1);
      DrawGraphs(D, *FindColorScheme(Name));
      D.Unbind();
      Canvas->EndPaint();
    }
    Bitmap->Flush();
    ASSERT_EQ(cairo_surface_write_to_png(Bitmap->NativeSurface(), (Dir + "/graphs-" + Name + ".png").c_str()),
              CAIRO_STATUS_SUCCESS);
  }

  const TThemePalette Dark{RGBToColor(0x35, 0x35, 0x35), RGBToColor(0xEE, 0xEE, 0xEC), RGBToColor(0x2D, 0x2D, 0x2D),
                           clWhite,  RGBToColor(0x15, 0x53, 0x9E), clWhite, RGBToColor(0x1B, 0x1B, 0x1B),
                           RGBToColor(0x91, 0x91, 0x90), RGBToColor(0x20, 0x20, 0x20), clWhite};
  for (const auto& [Name, Palette] : {std::pair{"light", DefaultLightPalette()}, std::pair{"dark", Dark}}) {
    // The colours are set before the form and its switches are created, so these start out with
    // the palette of this round.
    SetSystemColors(SystemColorsFromPalette(Palette));
    auto App = std::make_unique<TApplication>();
    App->Initialize(std::make_unique<THeadlessBackend>());
    TForm* Form = App->CreateForm<TForm>();
    Form->SetBounds(0, 0, 300, 100);
    Form->SetColor(clForm);
    int Y = 8;
    // The enabled switch sits at y 8 and the disabled one at 54; with a height of 36 the second
    // ends at 90, inside the form's 100.
    for (bool Enabled : {true, false}) {
      auto* Switch = new TStateSwitch(Form);
      Switch->SetParent(Form);
      Switch->SetBounds(10, Y, 280, 36);
      for (const char* S : {"5 min", "1 hour", "24 hours", "7 days"}) Switch->Items().Add(S);
      Switch->SetItemIndex(1);
      Switch->SetEnabled(Enabled);
      Y += 46;
    }
    auto Bitmap = Form->PaintToBitmap(2);
    ASSERT_NE(Bitmap, nullptr);
    // The window's own background is the desktop's to paint: lay the controls over it here.
    auto Shot = TGraphicsBitmap::Create(Bitmap->Width(), Bitmap->Height());
    cairo_t* Cr = cairo_create(Shot->NativeSurface());
    const TColor Back = ColorToRGB(clForm);
    // Cairo takes colour parts from 0 to 1, hence the division by 255.
    cairo_set_source_rgb(Cr, Red(Back) / 255.0, Green(Back) / 255.0, Blue(Back) / 255.0);
    cairo_paint(Cr);
    cairo_set_source_surface(Cr, Bitmap->NativeSurface(), 0, 0);
    cairo_paint(Cr);
    cairo_destroy(Cr);
    ASSERT_EQ(cairo_surface_write_to_png(Shot->NativeSurface(), (Dir + "/switch-" + Name + ".png").c_str()),
              CAIRO_STATUS_SUCCESS);
  }
  // The system colours are shared by the whole process, so tests that run later would otherwise
  // draw with the dark palette.
  SetSystemColors(SystemColorsFromPalette(DefaultLightPalette()));
}

}  // namespace
