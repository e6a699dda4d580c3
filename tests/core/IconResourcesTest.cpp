// The program's own SVG icons (resources/data/icons): each loads as an SVG image on the cairo
// canvas and draws something at 16, 24 and 64 pixels, all of it inside its box, in the host's
// current colour where it uses one. HOSTWATCH_ICON_DUMP=<folder> writes contact sheets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/Base.Streams.h"

#include "brisel/source/common/Brisel.Canvas.CG.h"
#include "brisel/source/common/Brisel.SvgRenderer.Canvas.h"
#include "resources/Resources.h"

namespace {

constexpr const char* IconNames[] = {
    "status-all", "status-online", "status-degraded", "status-offline", "status-paused",
    "monitoring-active", "monitoring-stopped", "alert-on", "alert-off", "add-host", "edit", "remove", "pause",
    "resume", "settings", "view-table", "view-tiles", "view-route", "trace-route", "refresh", "tray", "hostwatch"};

TEST(IconResources, EveryIconDrawsInsideItsBoxAtEverySize) {
  constexpr int32_t Margin = 4;
  for (const char* Name : IconNames) {
    SCOPED_TRACE(Name);
    const std::string_view Svg = HwFindResource(std::string("icons/") + Name + ".svg");
    ASSERT_FALSE(Svg.empty());
    for (const int32_t Size : {16, 24, 64}) {
      SCOPED_TRACE(Size);
      for (const bool Dark : {false, true}) {
        TBriselCGCanvas Canvas;
        const int32_t Full = Size + 2 * Margin;
        Canvas.BeginOffscreen(Full, Full, TBriselWebColor::Create(0, 0, 0, 0));
        const uint64_t Image = Canvas.LoadSVGFromData(Svg.data(), static_cast<int32_t>(Svg.size()));
        ASSERT_NE(Image, 0u);
        TBriselSvgCanvasRenderer* R = Canvas.ImageSvgRenderer(Image);
        ASSERT_NE(R, nullptr);
        // The tool-bar glyphs draw in the colour the host sets: dark text on light, light on dark.
        R->SetCurrentColor(Dark ? TBriselWebColor::Create(230, 230, 230, 255) : TBriselWebColor::Create(40, 40, 40, 255));
        Canvas.DrawImage(Image, Margin, Margin, static_cast<float>(Size), static_cast<float>(Size));
        uint8_t* Pixels = nullptr;
        int32_t W = 0, H = 0, Stride = 0;
        ASSERT_TRUE(Canvas.LockOffscreenPixels(Pixels, W, H, Stride));
        int64_t Covered = 0, Solid = 0, Outside = 0;
        for (int32_t Y = 0; Y < H; ++Y)
          for (int32_t X = 0; X < W; ++X) {
            const uint8_t A = Pixels[static_cast<size_t>(Y) * Stride + static_cast<size_t>(X) * 4 + 3];
            if (A == 0) continue;
            const bool Inside = X >= Margin && Y >= Margin && X < Margin + Size && Y < Margin + Size;
            (Inside ? Covered : Outside) += 1;
            Solid += Inside && A >= 250;
          }
        Canvas.UnlockOffscreenPixels(Pixels);
        EXPECT_GT(Covered * 20, int64_t{Size} * Size) << "at least 5 % of the box is drawn";
        EXPECT_EQ(Outside, 0) << "nothing is drawn outside the box";
        // Crisp: strokes and fills reach full coverage, not only smeared edges (at 16 px the
        // 2-unit strokes of the 24-unit glyphs are 1.33 px wide, so full coverage is rarer there).
        EXPECT_GE(Solid * 100, int64_t{Size} * Size) << "at least 1 % of the box is fully covered";
        Canvas.FreeImage(Image);
      }
    }
  }
}

// With HOSTWATCH_ICON_DUMP set: one sheet per size, every icon on a light row and a dark row,
// enlarged pixel for pixel so that the small sizes can be judged.
TEST(IconResources, DumpSheets) {
  const char* DumpEnv = std::getenv("HOSTWATCH_ICON_DUMP");
  if (!DumpEnv) GTEST_SKIP() << "HOSTWATCH_ICON_DUMP not set";
  constexpr int32_t Count = sizeof(IconNames) / sizeof(IconNames[0]);
  for (const int32_t Size : {16, 24, 64}) {
    const int32_t Cell = Size + 8, Zoom = Size < 64 ? 4 : 1;
    TBriselCGCanvas Canvas;
    Canvas.BeginOffscreen(Cell * Count, Cell * 2, TBriselWebColor::White());
    Canvas.FillRect(0, static_cast<float>(Cell), static_cast<float>(Cell * Count), static_cast<float>(Cell),
                    TBriselWebColor::Create(32, 33, 36, 255));
    for (int32_t I = 0; I < Count; ++I) {
      const std::string_view Svg = HwFindResource(std::string("icons/") + IconNames[I] + ".svg");
      for (const bool Dark : {false, true}) {
        const uint64_t Image = Canvas.LoadSVGFromData(Svg.data(), static_cast<int32_t>(Svg.size()));
        Canvas.ImageSvgRenderer(Image)->SetCurrentColor(Dark ? TBriselWebColor::Create(230, 230, 230, 255)
                                                             : TBriselWebColor::Create(40, 40, 40, 255));
        Canvas.DrawImage(Image, static_cast<float>(I * Cell + 4), static_cast<float>((Dark ? Cell : 0) + 4),
                         static_cast<float>(Size), static_cast<float>(Size));
        Canvas.FreeImage(Image);
      }
    }
    uint8_t* Pixels = nullptr;
    int32_t W = 0, H = 0, Stride = 0;
    ASSERT_TRUE(Canvas.LockOffscreenPixels(Pixels, W, H, Stride));
    std::vector<uint8_t> Big(static_cast<size_t>(W) * Zoom * H * Zoom * 4);
    for (int32_t Y = 0; Y < H * Zoom; ++Y)
      for (int32_t X = 0; X < W * Zoom; ++X)
        for (int C = 0; C < 4; ++C)
          Big[(static_cast<size_t>(Y) * W * Zoom + X) * 4 + C] =
              Pixels[static_cast<size_t>(Y / Zoom) * Stride + static_cast<size_t>(X / Zoom) * 4 + C];
    Canvas.UnlockOffscreenPixels(Pixels);
    TFileStream Out(std::string(DumpEnv) + "/sheet-" + std::to_string(Size) + ".png", TFileMode::fmCreate);
    TBriselCanvas::WritePNGStream(Out, Big.data(), W * Zoom, H * Zoom, W * Zoom * 4);
  }
}

}  // namespace
