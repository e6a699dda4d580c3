// The settings dialog on a real X server (Xvfb): every page shown in turn and kept as a
// screenshot in the temporary folder; the colour buttons show their colours in their swatches,
// the alert conditions' columns leave room for their captions, the number fields' refusal shows
// in red under its field, and the whole dialog fits the work area.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <string>

#include "app/Common.ColorSchemes.h"
#include "app/GUI.Settings.h"
#include "core/Core.HostManager.h"
#include "core/Core.Settings.h"
#include "core/Core.Storage.h"
#include "core/Core.TagManager.h"
#include "platform/widgets/Widgets.ComCtrls.h"
#include "platform/widgets/Widgets.ExtCtrls.h"
#include "platform/widgets/Widgets.StdCtrls.h"
#include "support/CoreSingletons.h"
#include "support/GtkWindowTest.h"
#include "support/TempHome.h"

namespace {

// Each test gets its own fixture object, and so its own temporary home; the base class supplies
// the application, the event pumping and the screenshots. The tests store settings first, then
// open the dialog, let pending events settle and compare screen pixels with control positions
// turned into screen coordinates.
class SettingsWindowTest : public TGtkWindowTest {
 protected:
  // The base class takes down its part while the settings and tag singletons still exist. They are
  // freed next, and Home goes last, with the fixture object.
  void TearDown() override {
    TGtkWindowTest::TearDown();
    FreeCoreSingletons();
  }
  TTempHome Home;
};

TEST_F(SettingsWindowTest, EveryPageShowsOnScreen) {
  // Stored before the dialog is built, so that it opens with these values; the swatch check
  // further down expects the Ocean scheme and this loss colour.
  Settings().SetString("COLOR_SCHEME", "Ocean");
  Settings().SetColor("LOSS_COLOR", static_cast<int32_t>(RGBToColor(0xD0, 0x10, 0xC0)));
  Settings().SetBoolean("ALERT_LAT_ENABLED", true);
  TagManager().AddTag("Lab", RGBToColor(0x1A, 0x73, 0xE8), "", "");
  TagManager().AddTag("Office", RGBToColor(0xE0, 0x1B, 0x24), "", "");
  TfmSettings Dialog(nullptr);
  Dialog.ShowForm();
  ASSERT_TRUE(PumpUntil([&] { return Dialog.IsVisible(); }));
  Settle();

  const TRect Work = App->Screen().WorkAreaNear(TPoint{Dialog.Left(), Dialog.Top()});
  EXPECT_LE(Dialog.Width(), Work.Width());
  EXPECT_LE(Dialog.Height(), Work.Height());

  // Must stay in page order: the loop index picks the page and is also compared with TSettingsPage
  // values.
  const char* Names[] = {"general", "thresholds", "alerts", "appearance", "tags"};
  for (int32_t Page = 0; Page < 5; ++Page) {
    SCOPED_TRACE(Names[Page]);
    Dialog.Pages().SetActivePageIndex(Page);
    // Typed before Settle, so the refusal of 99999 is already drawn when the screenshot is taken.
    if (Page == static_cast<int32_t>(TSettingsPage::spAlerts)) Dialog.LatencyMs().Edit->SetText("99999");
    Settle();
    const std::string File = std::string("hostwatch-settings-") + Names[Page] + ".png";
    // The pixbuf belongs to the test and is released at the end of each pass.
    GdkPixbuf* Shot = Screenshot(File.c_str());
    ASSERT_NE(Shot, nullptr);
    SCOPED_TRACE("screenshot " + ScreenshotPath(File.c_str()));
    if (Page == static_cast<int32_t>(TSettingsPage::spAlerts)) {
      const TLabel& Error = *Dialog.LatencyMs().Error;
      ASSERT_TRUE(Error.IsVisible());
      const TPoint O = Error.ClientToScreen(TPoint{0, 0});
      // The tolerance of 60 also admits glyph edges blended with the background; more than 10 such
      // pixels count as visible text.
      EXPECT_GT(CountNear(Shot, TRect{O.X, O.Y, O.X + Error.Width(), O.Y + Error.Height()},
                          HwTestSupport::TRgba{0xE0, 0x1B, 0x24, 255}, 60),
                10)
          << "the refusal in red under its field";
      for (const TNumberField* F : {&Dialog.LatencyPct(), &Dialog.LatencySecs(), &Dialog.LatencyMs()}) {
        const TPoint E = F->Edit->ClientToScreen(TPoint{0, 0});
        // The rectangle is drawn in by 2 pixels at the sides and 4 at top and bottom, so that the
        // edit's frame is not counted as ink.
        EXPECT_GT(Ink(Shot, TRect{E.X + 2, E.Y + 4, E.X + F->Edit->Width() - 2, E.Y + F->Edit->Height() - 4},
                      Rgba(clWindow)),
                  5)
            << F->Edit->Name() << " shows its number";
        // A caption may reach past the left edge of its up-down by a quarter of the edit's width
        // at most. With a caption from 100 to 180 and an edit 60 wide, the up-down must start at
        // 165 or later.
        EXPECT_GE(F->UpDown->Left(), F->Caption->Left() + F->Caption->Width() - F->Edit->Width() / 4)
            << "a caption ends over its own column";
      }
    }
    if (Page == static_cast<int32_t>(TSettingsPage::spAppearance)) {
      const TColor Want[] = {FindColorScheme("Ocean")->Latency, RGBToColor(0xD0, 0x10, 0xC0)};
      for (int32_t I = 1; I <= 2; ++I) {
        // Entry 0 of Want belongs to button 0 and entry 1 to button 2; button 1 is not checked.
        const TColorButton& B = Dialog.ColorButton(I == 1 ? 0 : 2);
        const TPoint O = B.ClientToScreen(TPoint{0, 0});
        const TColor C = Want[I - 1];
        // Only the leftmost 30 pixels of the button are searched, so the colour has to appear at
        // the swatch's end.
        EXPECT_GT(CountNear(Shot, TRect{O.X, O.Y, O.X + 30, O.Y + B.Height()},
                            HwTestSupport::TRgba{Red(C), Green(C), Blue(C), 255}, 8),
                  100)
            << B.Name() << " shows its colour in the swatch";
      }
    }
    g_object_unref(Shot);
  }

  // The groups on a page take the page's colour, in the light and in the dark theme.
  Dialog.Pages().SetActivePageIndex(static_cast<int32_t>(TSettingsPage::spGeneral));
  for (const bool Dark : {false, true}) {
    SCOPED_TRACE(Dark ? "dark" : "light");
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", Dark, nullptr);
    // The theme change arrives through the event loop, so wait until the window colour is on the
    // expected side of 128 before taking the picture.
    ASSERT_TRUE(PumpUntil([Dark] { return (Brightness(Rgba(clWindow)) < 128) == Dark; }));
    Settle();
    GdkPixbuf* Shot = Screenshot(Dark ? "hostwatch-settings-general-dark.png" : nullptr);
    ASSERT_NE(Shot, nullptr);
    const TControl& Box = Dialog.StartWithSystemBox();
    const TControl& Group = *Box.Parent();
    // Box.Top() is relative to the group, its parent, so the point lies level with the check box
    // and 8 pixels from the group's right edge, away from the box's caption.
    const TPoint Empty = Group.ClientToScreen(TPoint{Group.Width() - 8, Box.Top() + Box.Height() / 2});
    EXPECT_TRUE(Near(ScreenPixel(Shot, Empty), Rgba(clWindow), 12)) << "an empty spot of the Startup group";
    const TPoint Page = Dialog.Pages().ClientToScreen(TPoint{Dialog.Pages().Width() - 8, Dialog.Pages().Height() - 8});
    EXPECT_TRUE(Near(ScreenPixel(Shot, Page), ScreenPixel(Shot, Empty), 12)) << "the page around it";
    g_object_unref(Shot);
  }
  Dialog.HideForm();
}

TEST_F(SettingsWindowTest, OpensOnTheRequestedPage) {
  // The native notebook turns to the first page it is given; the dialog stays on the one asked.
  for (const TSettingsPage Page : {TSettingsPage::spAlerts, TSettingsPage::spTags}) {
    int32_t Shown = -1;
    // Registered before the call because ShowSettingsDialog returns only once the dialog is
    // closed. The handler runs inside that modal loop, notes the page and ends the dialog; the
    // mrNone test keeps it from acting on one already closing. Shown stays -1 if no visible dialog
    // is found.
    App->AddIdleHandler(this, [&Shown] {
      for (int32_t I = 0; I < Application->Screen().FormCount(); ++I)
        if (auto* D = dynamic_cast<TfmSettings*>(Application->Screen().Forms(I));
            D != nullptr && D->IsVisible() && D->ModalResult == mrNone) {
          Shown = D->Pages().ActivePageIndex();
          D->ModalResult = mrCancel;
        }
    });
    EXPECT_FALSE(ShowSettingsDialog(nullptr, Page));
    // The handler holds a reference to this pass's Shown, so it must be gone before the variable
    // is.
    App->RemoveIdleHandlers(this);
    EXPECT_EQ(Shown, static_cast<int32_t>(Page));
  }
}

}  // namespace
