// The tiles view, the detail panel and the route view in the main window on a real X server,
// with loopback hosts monitored live. Driven through the X server with xdotool: Ctrl+2 shows the
// tiles and the arrows move between them (the detail panel follows the selection); the tiles at
// each size in the light and the dark theme; the detail panel's crosshair under the pointer, a
// drag into the past and a double click back to live, Ctrl+wheel zooming out, and the hour window
// drawn from the minute rows the flush wrote; Ctrl+3 shows the route view, where a typed address
// and Return trace the route. Screenshots are kept in the temporary folder and probed.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <sys/socket.h>
#include <unistd.h>

#include <netinet/in.h>
#include <string>
#include <vector>

#include "app/Common.ColorSchemes.h"
#include "app/GUI.Main.h"
#include "app/Graphics.StateSwitch.h"
#include "brisel/source/paintbox/Brisel.Bitmap.LCL.h"
#include "brisel/source/paintbox/Brisel.PaintBox.h"
#include "core/Core.Host.h"
#include "core/Core.HostManager.h"
#include "core/Core.RouteTracer.h"
#include "core/Core.Settings.h"
#include "core/Core.Storage.h"
#include "core/Core.TagManager.h"
#include "platform/system/System.Clock.h"
#include "platform/widgets/Widgets.ExtCtrls.h"
#include "platform/widgets/Widgets.StdCtrls.h"
#include "support/ChildRun.h"
#include "support/CoreSingletons.h"
#include "support/GtkWindowTest.h"
#include "support/TempHome.h"

namespace {

using HwTestSupport::TRgba;

bool IcmpAllowed() {
  const int Fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
  if (Fd < 0) return false;
  ::close(Fd);
  return true;
}

class ViewsWindowTest : public TGtkWindowTest {
 protected:
  void TearDown() override {
    TGtkWindowTest::TearDown();
    FreeCoreSingletons();
    FreeColorSchemes();
  }
  void Pump(uint64_t Ms) {
    const uint64_t Until = GetTickCount64() + Ms;
    while (GetTickCount64() < Until) App->HandleMessage();
  }
  void NextTick() {
    Pump(1100);
    Settle();
  }
  void Key(const std::string& Keys) {
    ASSERT_EQ(RunChild({"xdotool", "key", "--clearmodifiers", Keys}), 0);
    Pump(100);
  }
  void MoveTo(TPoint P) {
    ASSERT_EQ(RunChild({"xdotool", "mousemove", std::to_string(P.X), std::to_string(P.Y)}), 0);
    Pump(60);
  }
  static TRect OnScreen(const TControl& C, const TRect& R) {
    const TPoint O = C.ClientToScreen(TPoint{0, 0});
    return TRect{O.X + R.Left, O.Y + R.Top, O.X + R.Right, O.Y + R.Bottom};
  }
  static TRgba Rgba(TBriselWebColor C) { return TRgba{C.R, C.G, C.B, 255}; }

  TTempHome Home;
};

TEST_F(ViewsWindowTest, TilesDetailPanelAndRouteByKeyboardAndMouse) {
  if (!IcmpAllowed()) GTEST_SKIP() << "ICMP datagram sockets are not allowed here; run tools/test.sh";
  if (!ProgramOnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  THostManager& M = HostManager();
  const int32_t First = M.Add("127.0.0.1", "loopback v4")->Id;
  M.Add("127.0.0.2", "");
  M.Add("127.0.0.3", "");
  Settings().SetInteger("WINDOW_WIDTH", 780);
  Settings().SetInteger("WINDOW_HEIGHT", 560);
  const TMainWindow Window = CreateMainWindow(*App);
  ASSERT_NE(Window.Form, nullptr);
  Window.Form->ShowForm();
  ASSERT_TRUE(PumpUntil([] {
    int Ready = 0;
    for (const auto& S : fmMain->Snapshots()) Ready += S->Status == THostStatus::hsOnline && S->Latencies.size() >= 3;
    return Ready == 3;
  })) << "the loopback hosts never came online";
  NextTick();
  EXPECT_TRUE(fmMain->DetailPanelVisible());
  EXPECT_EQ(fmMain->DetailPanel().HostLabel().Caption(), "No host selected");

  // Keys reach the window under the pointer.
  const TRect Client = OnScreen(*fmMain, fmMain->ClientRect());
  MoveTo(TPoint{Client.Left + Client.Width() / 2, Client.Top + 150});
  Key("ctrl+2");
  ASSERT_TRUE(PumpUntil([] { return fmMain->CurrentView() == 1; })) << "Ctrl+2 did not show the tiles";
  TTilesViewHelper& Tiles = fmMain->TilesView();
  ASSERT_TRUE(PumpUntil([&] { return Tiles.Box().Focused(); })) << "the tiles did not take the keys";
  Key("Right");
  ASSERT_TRUE(PumpUntil([&] { return Tiles.SelectedTile() == 0; }));
  Key("Right");
  Key("Left");
  ASSERT_TRUE(PumpUntil([&] { return Tiles.SelectedTile() == 0; }));
  TDetailPanelHelper& Detail = fmMain->DetailPanel();
  ASSERT_TRUE(PumpUntil([&] { return Detail.Snapshot() != nullptr && Detail.Snapshot()->Id == First; }))
      << "the detail panel follows the selected tile";
  EXPECT_EQ(Detail.HostLabel().Caption(), "loopback v4 (127.0.0.1)");
  Key("ctrl+d");
  ASSERT_TRUE(PumpUntil([] { return !fmMain->DetailPanelVisible() && !fmMain->DetailHost().Visible(); }));
  Key("ctrl+d");
  ASSERT_TRUE(PumpUntil([] { return fmMain->DetailPanelVisible() && fmMain->DetailHost().Visible(); }));
  NextTick();

  // Tiles at each size in both themes (the views take the scheme of the theme, as after the
  // settings dialog).
  for (const bool Dark : {false, true}) {
    if (Dark) {
      g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
      ASSERT_TRUE(PumpUntil([] { return ColorBrightness(clWindow) < 128; }));
      Tiles.UpdateColorScheme(nullptr);
      Detail.UpdateColorScheme(nullptr);
    }
    const std::unique_ptr<TGraphColorScheme> Scheme = GetSavedColorScheme();
    EXPECT_EQ(Dark, Scheme->Back == FindColorScheme("Sunset")->Back);
    for (int32_t Size = 0; Size < 3; ++Size) {
      fmMain->SetTileSize(Size);
      EXPECT_EQ(fmMain->TileSizeSwitch().ItemIndex(), Size);
      NextTick();
      const std::string Name = std::string("hostwatch-tiles-") + (Dark ? "dark-" : "light-") + std::to_string(Size) + ".png";
      GdkPixbuf* Shot = Screenshot(Name.c_str());
      ASSERT_NE(Shot, nullptr);
      SCOPED_TRACE("screenshot " + ScreenshotPath(Name.c_str()));
      for (int32_t I = 0; I < 3; ++I) {
        const TRect R = OnScreen(Tiles.Box(), Tiles.Box().TileRect(I));
        const TTileColors Want = GetStatusColors(Tiles.TileSnapshot(I)->Status, false, *Scheme, 1.0);
        EXPECT_TRUE(HwTestSupport::PixelNear(ScreenPixel(Shot, TPoint{R.Left + 10, R.Bottom - 12}), Rgba(Want.Fill), 4))
            << "tile " << I << " body";
        // The name in the scheme's text colour: ink in the header band.
        EXPECT_GT(CountNear(Shot, TRect{R.Left + 24, R.Top + 8, R.Right - 10, R.Top + 26}, Rgba(BriselColor(Scheme->Text, 255)),
                            60),
                  5)
            << "tile " << I << " name";
      }
      const TRect R0 = OnScreen(Tiles.Box(), Tiles.Box().TileRect(0));
      EXPECT_GT(CountNear(Shot, TRect{R0.Left, R0.Top, R0.Right, R0.Top + 4}, Rgba(BriselColor(clHighlight, 255)), 40), 30)
          << "the selection ring";
      g_object_unref(Shot);
    }
  }

  // The detail panel over live data.
  TBriselPaintBox& Graph = Detail.GraphBox();
  const TRect GraphRect = OnScreen(Graph, Graph.ClientRect());
  const TRect Plot = OnScreen(Graph, Detail.LatencyRenderer().PlotRect);
  {
    GdkPixbuf* Shot = Screenshot("hostwatch-detail-live.png");
    ASSERT_NE(Shot, nullptr);
    // Loopback answers in 0 ms, so the line lies on the plot's bottom edge (the line itself is
    // probed by the headless tests); the strip's newest minute is green.
    const TRect Strip = OnScreen(Detail.HeatBox(), Detail.HeatBox().ClientRect());
    EXPECT_GT(CountNear(Shot, Strip, TRgba{0x63, 0xBE, 0x1E, 255}, 20), 100)
        << "the strip's newest cell, screenshot " << ScreenshotPath("hostwatch-detail-live.png");
    g_object_unref(Shot);
  }
  // The crosshair follows the pointer.
  const TPoint Middle{(Plot.Left + Plot.Right) / 2, (Plot.Top + Plot.Bottom) / 2};
  Pump(700);
  // Into the graph, then within it: the crossing first, then a motion inside.
  MoveTo(TPoint{Middle.X - 10, Middle.Y});
  MoveTo(Middle);
  EXPECT_TRUE(PumpUntil([&] { return Detail.CrosshairVisible(); })) << "no crosshair under the pointer";
  Settle();
  {
    GdkPixbuf* Shot = Screenshot("hostwatch-detail-crosshair.png");
    ASSERT_NE(Shot, nullptr);
    const std::unique_ptr<TGraphColorScheme> Scheme = GetSavedColorScheme();
    EXPECT_GT(CountNear(Shot, TRect{Plot.Left, Plot.Top, Plot.Right, Plot.Top + 24}, Rgba(BriselColor(Scheme->Text, 255)), 60),
              10)
        << "the read-out box, screenshot " << ScreenshotPath("hostwatch-detail-crosshair.png");
    g_object_unref(Shot);
  }
  // A drag to the right shows earlier times and leaves live; a double click goes back.
  ASSERT_EQ(RunChild({"xdotool", "mousedown", "1"}), 0);
  for (int Step = 1; Step <= 6; ++Step) MoveTo(TPoint{Middle.X + Step * 20, Middle.Y});
  ASSERT_EQ(RunChild({"xdotool", "mouseup", "1"}), 0);
  ASSERT_TRUE(PumpUntil([&] { return !Detail.Live(); })) << "the drag did not pan";
  EXPECT_LT(Detail.WindowEnd(), Now() - 10 * OneSecond);
  EXPECT_NE(Detail.ResolutionLabel().Caption().find(" - "), std::string::npos);
  // The resolution label leads back to live, and so does a double click on the graph.
  const TRect Resolution = OnScreen(Detail.ResolutionLabel(), Detail.ResolutionLabel().ClientRect());
  Pump(700);
  ASSERT_EQ(RunChild({"xdotool", "mousemove", std::to_string((Resolution.Left + Resolution.Right) / 2),
                      std::to_string((Resolution.Top + Resolution.Bottom) / 2), "click", "1"}),
            0);
  ASSERT_TRUE(PumpUntil([&] { return Detail.Live(); })) << "the resolution label did not go back to live";
  MoveTo(TPoint{Middle.X - 10, Middle.Y});
  MoveTo(Middle);
  ASSERT_EQ(RunChild({"xdotool", "mousedown", "1"}), 0);
  for (int Step = 1; Step <= 6; ++Step) MoveTo(TPoint{Middle.X + Step * 20, Middle.Y});
  ASSERT_EQ(RunChild({"xdotool", "mouseup", "1"}), 0);
  ASSERT_TRUE(PumpUntil([&] { return !Detail.Live(); })) << "the second drag did not pan";
  Pump(700);
  ASSERT_EQ(RunChild({"xdotool", "click", "--repeat", "2", "--delay", "60", "1"}), 0);
  ASSERT_TRUE(PumpUntil([&] { return Detail.Live(); })) << "the double click did not go back to live";
  // Ctrl+wheel down zooms out one range.
  ASSERT_EQ(RunChild({"xdotool", "keydown", "ctrl", "click", "5", "keyup", "ctrl"}), 0);
  ASSERT_TRUE(PumpUntil([&] { return Detail.TimeRange() == TTimeRange::tr30Min; })) << "Ctrl+wheel did not zoom out";
  EXPECT_EQ(Detail.TimeRangeSwitch().ItemIndex(), 1);

  // The flush writes minute rows; the hour window draws them before the live samples.
  M.FlushStats();
  const TRect Band = OnScreen(Detail.TimeRangeSwitch(), Detail.TimeRangeSwitch().BandRects().at(2));
  Pump(700);
  ASSERT_EQ(RunChild({"xdotool", "mousemove", std::to_string((Band.Left + Band.Right) / 2),
                      std::to_string((Band.Top + Band.Bottom) / 2), "click", "1"}),
            0);
  ASSERT_TRUE(PumpUntil([&] { return Detail.TimeRange() == TTimeRange::tr1Hour; })) << "the switch click";
  EXPECT_EQ(Detail.CacheTier(), TDataTier::dtMinute);
  EXPECT_FALSE(Detail.Cache().Empty()) << "the minute row of this run";
  EXPECT_EQ(Detail.ResolutionLabel().Caption(), "1 min");
  NextTick();
  Screenshot("hostwatch-detail-hour.png");
  (void)GraphRect;

  // The route view: typed address and Return.
  MoveTo(TPoint{Client.Left + Client.Width() / 2, Client.Top + 150});
  Key("ctrl+3");
  ASSERT_TRUE(PumpUntil([] { return fmMain->CurrentView() == 2; })) << "Ctrl+3 did not show the route view";
  EXPECT_FALSE(fmMain->DetailHost().Visible()) << "no detail panel on the route page";
  TRouteViewHelper& Route = fmMain->RouteView();
  ASSERT_TRUE(PumpUntil([&] { return Route.HostBox().Focused(); })) << "the host box did not take the keys";
  ASSERT_EQ(RunChild({"xdotool", "type", "--delay", "20", "127.0.0.2"}), 0);
  Key("Return");
  ASSERT_TRUE(PumpUntil([&] { return Route.Route() != nullptr && !Route.Route()->Hops.empty(); }))
      << "no route arrived";
  EXPECT_EQ(Route.CurrentHostId, -1) << "a typed address";
  EXPECT_EQ(Route.GoodThreshold(), 50);
  const TRouteHopSnapshot& Hop = *Route.Route()->Hops[0];
  EXPECT_EQ(Hop.Address, "127.0.0.2");
  NextTick();
  PVirtualNode Row = Route.Tree().GetFirst();
  ASSERT_NE(Row, nullptr);
  EXPECT_EQ(Route.Tree().GetText(Row, TRouteViewHelper::colHop), "1");
  EXPECT_EQ(Route.Tree().GetText(Row, TRouteViewHelper::colAddress), "127.0.0.2");
  Screenshot("hostwatch-route.png");
  Key("ctrl+1");
  ASSERT_TRUE(PumpUntil([] { return fmMain->CurrentView() == 0; }));
  EXPECT_FALSE(Route.Tracing()) << "leaving the route view stops the trace";
  EXPECT_TRUE(fmMain->DetailHost().Visible());

  Window.Form->Close();
  ASSERT_TRUE(PumpUntil([] { return fmMain == nullptr; }));
}

}  // namespace
