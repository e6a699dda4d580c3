// TGtkWindowTest: a fixture for tests on a real X server (the shared Xvfb): a GTK application with
// a heartbeat timer that keeps its loop waking, bounded pumping, and screenshots of the screen
// read back from the server. Skips cleanly when Xvfb is not installed.
#pragma once

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/system/System.Clock.h"
#include "platform/widgets/Widgets.Forms.h"
#include "platform/widgets/Widgets.Gtk.h"
#include "platform/widgets/Widgets.Timers.h"
#include "support/Pixels.h"
#include "support/Xvfb.h"

class TGtkWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!SharedXvfb().Started()) GTEST_SKIP() << SharedXvfb().Error();
    App = std::make_unique<TApplication>();
    App->Initialize(std::make_unique<TGtkBackend>());
    Heartbeat = new TTimer(App.get());
    Heartbeat->SetInterval(20);
    Heartbeat->SetOnTimer([](TComponent*) {});
  }
  // For tests of the program's default window (1000 px wide, kept within the work area): asks
  // for a screen that holds it, then sets up. The X server of a process starts with its first
  // window test (under ctest each test runs in a process of its own), so a run that started it
  // smaller skips.
  void SetUpOnScreenOfDefaultWindow() {
    setenv("HW_TEST_SCREEN", "1600x1000", 0);
    TGtkWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (App->Screen().PrimaryWorkArea().Width() < 1000)
      GTEST_SKIP() << "this process started its X server with a screen narrower than the default window";
  }

  // A test that switched the shared X server's GTK settings to the dark theme leaves them light
  // for the next one. Its windows leave the screen now: their destruction is only queued for the
  // X server, and a next test that runs no loop (or a program it starts) must not find them.
  void TearDown() override {
    if (App) g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
    App.reset();
    if (GdkDisplay* Display = gdk_display_get_default()) gdk_display_sync(Display);
  }

  // Pumps the loop until Done, at most 10 s.
  template <class F>
  bool PumpUntil(F Done) {
    const uint64_t Deadline = GetTickCount64() + 10000;
    while (!Done()) {
      if (GetTickCount64() > Deadline) return false;
      App->HandleMessage();
    }
    return true;
  }

  // Lets the X server and GTK settle: a few rounds of the loop.
  void Settle() {
    const uint64_t Until = GetTickCount64() + 150;
    while (GetTickCount64() < Until) App->HandleMessage();
  }

  // The screen's pixels as RGB (GdkPixbuf rows), saved as Name in the temporary folder when Name
  // is given; nullptr when the server cannot be read. The caller unrefs it.
  static GdkPixbuf* Screenshot(const char* Name = nullptr) {
    GdkWindow* Root = gdk_get_default_root_window();
    GdkPixbuf* Shot = gdk_pixbuf_get_from_window(Root, 0, 0, gdk_window_get_width(Root), gdk_window_get_height(Root));
    if (Shot && Name) gdk_pixbuf_save(Shot, ScreenshotPath(Name).c_str(), "png", nullptr, nullptr);
    return Shot;
  }
  static std::string ScreenshotPath(const char* Name) { return (std::filesystem::temp_directory_path() / Name).string(); }

  static HwTestSupport::TRgba ScreenPixel(GdkPixbuf* Shot, TPoint P) {
    const guchar* Px = gdk_pixbuf_get_pixels(Shot) + P.Y * gdk_pixbuf_get_rowstride(Shot) +
                       P.X * gdk_pixbuf_get_n_channels(Shot);
    return HwTestSupport::TRgba{Px[0], Px[1], Px[2], 255};
  }

  // Every channel within Tolerance (cheap: probed areas are large).
  static bool Near(const HwTestSupport::TRgba& A, const HwTestSupport::TRgba& B, int Tolerance) {
    return std::abs(A.R - B.R) <= Tolerance && std::abs(A.G - B.G) <= Tolerance && std::abs(A.B - B.B) <= Tolerance;
  }
  // How many pixels of the screen rectangle R are Near Want.
  static int CountNear(GdkPixbuf* Shot, const TRect& R, const HwTestSupport::TRgba& Want, int Tolerance) {
    int Count = 0;
    for (int Y = R.Top; Y < R.Bottom; ++Y)
      for (int X = R.Left; X < R.Right; ++X)
        if (Near(ScreenPixel(Shot, TPoint{X, Y}), Want, Tolerance)) ++Count;
    return Count;
  }
  static int Brightness(const HwTestSupport::TRgba& P) { return (P.R * 299 + P.G * 587 + P.B * 114) / 1000; }

  // Pixels in the screen rectangle R whose brightness differs from Background's by more than 80
  // (text, lines).
  static int Ink(GdkPixbuf* Shot, const TRect& R, const HwTestSupport::TRgba& Background) {
    int Count = 0;
    for (int Y = R.Top; Y < R.Bottom; ++Y)
      for (int X = R.Left; X < R.Right; ++X)
        if (std::abs(Brightness(ScreenPixel(Shot, TPoint{X, Y})) - Brightness(Background)) > 80) ++Count;
    return Count;
  }

  static HwTestSupport::TRgba Rgba(TColor C) {
    const TColor V = ColorToRGB(C);
    return HwTestSupport::TRgba{Red(V), Green(V), Blue(V), 255};
  }

  std::unique_ptr<TApplication> App;
  TTimer* Heartbeat = nullptr;
};
