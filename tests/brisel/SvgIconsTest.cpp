// The program's built-in icons drawn through the SVG canvas renderer at the sizes the program
// uses: each one must put clear ink inside its box and nothing outside it.
// HOSTWATCH_ICON_DUMP=<folder> also writes icons-light.png and icons-dark.png there: every icon
// at every size, on white with black as the current colour and on a dark grey with white.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "brisel/source/common/Brisel.Canvas.CG.h"
#include "brisel/source/common/Brisel.SvgRenderer.Canvas.h"
#include "resources/Resources.h"

namespace {

// Each name is turned into the resource path "icons/<name>.svg", and its position here is also its
// column on the dumped sheets.
constexpr const char* IconNames[] = {
    "status-all", "status-online", "status-degraded", "status-offline", "status-paused",
    "monitoring-active", "monitoring-stopped", "alert-on", "alert-off", "add-host", "edit", "remove", "pause",
    "resume", "settings", "view-table", "view-tiles", "view-route", "trace-route", "refresh", "tray", "hostwatch"};
// The dump below relies on there being three sizes with 64 as the largest: its cells are 64 + 2 *
// 4 = 72 pixels wide and it has one row per size.
constexpr int32_t Sizes[] = {16, 24, 64};
constexpr int32_t Margin = 4;

// The ASSERT leaves only this helper, so after a parse failure the caller carries on with whatever
// is on the canvas.
void DrawIcon(TBriselCanvas& Canvas, std::string_view Svg, const TBriselWebColor& Current, float X, float Y,
              float Size) {
  TBriselSvgCanvasRenderer R(&Canvas);
  float W = 0, H = 0;
  ASSERT_TRUE(R.ParseSVG(Svg, W, H));
  R.SetCurrentColor(Current);
  R.RenderToRect(X, Y, Size, Size);
}

TEST(SvgIcons, EveryIconDrawsInsideItsBoxAtEverySize) {
  for (const char* Name : IconNames) {
    const std::string_view Svg = HwFindResource(std::string("icons/") + Name + ".svg");
    ASSERT_FALSE(Svg.empty()) << Name;
    for (const int32_t Size : Sizes) {
      SCOPED_TRACE(std::string(Name) + " at " + std::to_string(Size));
      TBriselCGCanvas Canvas;
      // The margin is a ring of transparent pixels that shows up spills: size 16 gives a 24 by 24
      // canvas with the icon on pixels 4 to 19.
      const int32_t Full = Size + 2 * Margin;
      Canvas.BeginOffscreen(Full, Full, TBriselWebColor::Transparent());
      DrawIcon(Canvas, Svg, TBriselWebColor::Black(), Margin, Margin, static_cast<float>(Size));
      uint8_t* Pixels = nullptr;
      int32_t PW = 0, PH = 0, Stride = 0;
      ASSERT_TRUE(Canvas.LockOffscreenPixels(Pixels, PW, PH, Stride));
      int32_t Inked = 0, Solid = 0, Outside = 0;
      for (int32_t Y = 0; Y < PH; ++Y)
        for (int32_t X = 0; X < PW; ++X) {
          // Alpha is the fourth byte of a pixel. Rows are stepped by Stride, which may be larger
          // than PW * 4.
          const uint8_t A = Pixels[static_cast<size_t>(Y) * static_cast<size_t>(Stride) + static_cast<size_t>(X) * 4 + 3];
          const bool Inside = X >= Margin && X < Margin + Size && Y >= Margin && Y < Margin + Size;
          if (!Inside) {
            // Even the faintest anti-aliased edge counts as a spill.
            Outside += A != 0;
            continue;
          }
          // Solid pixels are inked ones too, as 250 lies above 128.
          Inked += A >= 128;
          Solid += A >= 250;
        }
      Canvas.UnlockOffscreenPixels(Pixels);
      Canvas.EndOffscreen();
      EXPECT_EQ(Outside, 0) << "ink outside the box";
      // Integer arithmetic avoids rounding: at size 16 the box has 256 pixels, so 13 inked ones
      // are needed (1300 >= 1280).
      EXPECT_GE(Inked * 100, Size * Size * 5) << "at least 5 % of the box is inked";
      // Crisp: strokes and fills reach full coverage somewhere, not only smeared edges.
      EXPECT_GE(Solid * 100, Size * Size * 1) << "at least 2 % of the box is fully covered";
    }
  }
  // The EXPECT checks above do not end the test, so the sheets are still written when an icon
  // fails one of them.
  const char* Dump = std::getenv("HOSTWATCH_ICON_DUMP");
  if (!Dump || !*Dump) return;
  struct TTheme {
    const char* File;
    TBriselWebColor Background, Current;
  } Themes[] = {{"icons-light.png", TBriselWebColor::White(), TBriselWebColor::Black()},
                {"icons-dark.png", TBriselWebColor::Create(32, 33, 36, 255), TBriselWebColor::Create(232, 234, 237, 255)}};
  const int32_t Cell = 64 + 2 * Margin;
  const int32_t Count = static_cast<int32_t>(std::size(IconNames));
  for (const TTheme& T : Themes) {
    TBriselCGCanvas Canvas;
    Canvas.BeginOffscreen(Count * Cell, 3 * Cell, T.Background);
    // Icons run across and sizes run down; a small icon sits at the top left of its cell.
    for (int32_t I = 0; I < Count; ++I)
      for (int32_t S = 0; S < 3; ++S)
        DrawIcon(Canvas, HwFindResource(std::string("icons/") + IconNames[I] + ".svg"), T.Current,
                 static_cast<float>(I * Cell + Margin), static_cast<float>(S * Cell + Margin),
                 static_cast<float>(Sizes[S]));
    Canvas.SaveAsPNG(std::string(Dump) + "/" + T.File);
    Canvas.EndOffscreen();
  }
}

}  // namespace
