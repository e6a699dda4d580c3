// The HTML status line, legend and about box in the program's window on a real X server (Xvfb):
// a loopback host and two paused ones; the line shows the counts per group with their icons;
// clicks on a group link (xdotool) show only that group, a second click all hosts again; equal
// ticks render the line once; screenshots in light and dark are checked by probes; the alert
// link opens the settings on their Alerts page. The legend
// opens from its command, explains the symbols and closes with Escape; the about box shows the
// version and the feedback text and closes with Return.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/Common.ColorSchemes.h"
#include "app/GUI.AboutForm.h"
#include "app/GUI.FormHtmlView.h"
#include "app/GUI.Legend.h"
#include "app/GUI.Main.h"
#include "app/GUI.Settings.h"
#include "app/GUI.StatusLine.h"
#include "app/LongestStatusLine.h"
#include "base/Base.Format.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.Element.h"
#include "core/Common.Lang.h"
#include "core/Core.Host.h"
#include "core/Core.HostManager.h"
#include "core/Core.Settings.h"
#include "core/Core.Storage.h"
#include "core/Core.TagManager.h"
#include "platform/widgets/Widgets.ActnList.h"
#include "platform/widgets/Widgets.ComCtrls.h"
#include "platform/widgets/Widgets.StdCtrls.h"
#include "support/ChildRun.h"
#include "support/CoreSingletons.h"
#include "support/GtkWindowTest.h"
#include "support/TempHome.h"

namespace {

using HwTestSupport::TRgba;

class StatusLineWindowTest : public TGtkWindowTest {
 protected:
  void SetUp() override { SetUpOnScreenOfDefaultWindow(); }
  void TearDown() override {
    TGtkWindowTest::TearDown();
    FreeCoreSingletons();
    FreeColorSchemes();
  }

  static bool IcmpAllowed() {
    const int Fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
    if (Fd < 0) return false;
    ::close(Fd);
    return true;
  }

  // The screen rectangle of the status line's element whose href is Href.
  static TRect LinkOnScreen(const std::string& Href) {
    FormHtmlView::TBriselHtmlView& View = fmMain->StatusView();
    TBriselDocument* Doc = View.GetDocument();
    if (Doc == nullptr) return {};
    for (const auto& E : Doc->Elements())
      if (E->GetAttr("href", "") == Href) {
        const TBriselPosition P = TBriselHtmlViewCore::ElementDocBounds(E.get());
        const TPoint O = View.ClientToScreen(TPoint{0, 0});
        return TRect::Bounds(O.X + static_cast<int32_t>(P.X), O.Y + static_cast<int32_t>(P.Y),
                             static_cast<int32_t>(P.Width), static_cast<int32_t>(P.Height));
      }
    return {};
  }

  void Click(const TRect& R) {
    // Clicks in a quick row would make a double click.
    const uint64_t Until = GetTickCount64() + 600;
    while (GetTickCount64() < Until) App->HandleMessage();
    ASSERT_EQ(RunChild({"xdotool", "mousemove", std::to_string(R.Left + R.Width() / 2),
                        std::to_string(R.Top + R.Height() / 2), "click", "1"}),
              0);
  }

  TTempHome Home;
};

TEST_F(StatusLineWindowTest, GroupLinksFilterTheTableAndTheLineRendersOnlyOnChange) {
  if (!IcmpAllowed()) GTEST_SKIP() << "ICMP datagram sockets are not allowed here; run tools/test.sh";
  if (!ProgramOnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  THostManager& M = HostManager();
  M.Add("127.0.0.1", "loopback");
  for (const char* Address : {"127.0.0.5", "127.0.0.6"}) {
    THost* H = M.Add(Address, "");
    THostLockGuard Guard(M);
    H->Paused = true;
    M.Update(*H);
  }
  Settings().SetInteger("WINDOW_WIDTH", 780);
  Settings().SetInteger("WINDOW_HEIGHT", 520);
  const TMainWindow Window = CreateMainWindow(*App);
  Window.Form->ShowForm();
  const std::string Online = Format(Lang().GetItemName("Online: %d"), {1});
  ASSERT_TRUE(PumpUntil([&] { return fmMain->StatusText().find(Online) != std::string::npos; })) << fmMain->StatusText();
  Settle();
  const std::string& Text = fmMain->StatusText();
  EXPECT_NE(Text.find("<span class=\"chip live\">"), std::string::npos);
  EXPECT_NE(Text.find(Format(Lang().GetItemName("Paused: %d"), {2})), std::string::npos);
  EXPECT_NE(Text.find("class=\"item offline zero\""), std::string::npos);
  EXPECT_GE(fmMain->StatusView().Height(), 24) << "fitted to one line of links";

  // Equal counts and alert state: the document is loaded once.
  const int32_t Renders = fmMain->StatusRenders();
  fmMain->UpdateStatusBar();
  fmMain->UpdateStatusBar();
  EXPECT_EQ(fmMain->StatusRenders(), Renders);

  for (const bool Dark : {false, true}) {
    SCOPED_TRACE(Dark ? "dark" : "light");
    if (Dark) {
      g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
      ASSERT_TRUE(PumpUntil([] { return DarkTheme(); }));
      ASSERT_TRUE(PumpUntil([&] { return fmMain->StatusView().ColorScheme() == TBriselColorScheme::bcsDark; }))
          << "a new body style renders the line again";
      Settle();
    }
    GdkPixbuf* Shot = Screenshot(Dark ? "hostwatch-status-dark.png" : "hostwatch-status-light.png");
    ASSERT_NE(Shot, nullptr);
    const TRect Paused = LinkOnScreen("hw:paused");
    ASSERT_FALSE(Paused.IsEmpty());
    EXPECT_GT(CountNear(Shot, Paused, TRgba{0x80, 0x87, 0x91, 255}, 30), 30) << "the grey paused icon";
    const TRect OnlineLink = LinkOnScreen("hw:online");
    EXPECT_GT(CountNear(Shot, OnlineLink, TRgba{0x2E, 0x9E, 0x5B, 255}, 30), 30) << "the green online icon";
    const TPoint L = fmMain->StatusView().ClientToScreen(TPoint{0, 0});
    const TRgba Chip = Dark ? TRgba{0x46, 0x7a, 0x00, 255} : TRgba{0x3f, 0x7f, 0x00, 255};
    EXPECT_GT(CountNear(Shot, TRect{L.X, L.Y, L.X + 150, L.Y + fmMain->StatusView().Height()}, Chip, 12), 100)
        << "the live chip in the scheme's good fill";
    g_object_unref(Shot);
  }

  // A click on the paused group shows the paused hosts only; a second click all of them.
  Click(LinkOnScreen("hw:paused"));
  ASSERT_TRUE(PumpUntil([] { return fmMain->StatusGroupFilter() == TStatusGroup::sgPaused; }));
  EXPECT_EQ(fmMain->HostTree().RootNodeCount(), 2u);
  ASSERT_TRUE(PumpUntil([] { return fmMain->StatusText().find("class=\"item paused on\"") != std::string::npos; }));
  Click(LinkOnScreen("hw:paused"));
  ASSERT_TRUE(PumpUntil([] { return fmMain->StatusGroupFilter() == TStatusGroup::sgAll; }));
  EXPECT_EQ(fmMain->HostTree().RootNodeCount(), 3u);
  Click(LinkOnScreen("hw:online"));
  ASSERT_TRUE(PumpUntil([] { return fmMain->StatusGroupFilter() == TStatusGroup::sgOnline; }));
  EXPECT_EQ(fmMain->HostTree().RootNodeCount(), 1u);
  // The alert link opens the settings on their Alerts page (closed here by the loop's idle
  // step, which runs in the dialog's modal loop too) and leaves the group filter alone.
  int32_t SettingsPage = -1;
  App->AddIdleHandler(this, [&SettingsPage] {
    for (int32_t I = 0; I < Application->Screen().FormCount(); ++I)
      if (auto* D = dynamic_cast<TfmSettings*>(Application->Screen().Forms(I));
          D != nullptr && D->IsVisible() && D->ModalResult == mrNone) {
        SettingsPage = D->Pages().ActivePageIndex();
        D->ModalResult = mrCancel;
      }
  });
  Click(LinkOnScreen("hw:alerts"));
  ASSERT_TRUE(PumpUntil([&] { return SettingsPage >= 0; }));
  App->RemoveIdleHandlers(this);
  EXPECT_EQ(SettingsPage, static_cast<int32_t>(TSettingsPage::spAlerts));
  EXPECT_EQ(fmMain->StatusGroupFilter(), TStatusGroup::sgOnline);

  Window.Quit();
  ASSERT_TRUE(PumpUntil([] { return fmMain == nullptr; }));
}

// At the default width of 1000 pixels the line stays one line in German and Greek with the
// longest alert text ("held until" another day): the alert text gives way in its middle, keeps
// its time while the line has room for it (in German), and ends inside the view; in English it
// shows whole. The group links keep their texts.
TEST_F(StatusLineWindowTest, TheLineStaysOneLineAndTheAlertTextGivesWay) {
  // A link's text after its icon's white space.
  const auto LastLine = [](const std::string& Text) { return Text.substr(Text.find_last_of('\n') + 1); };
  const TMainWindow Window = CreateMainWindow(*App);
  Window.Form->ShowForm();
  ASSERT_TRUE(PumpUntil([] { return fmMain->IsVisible(); }));
  Settle();
  // The window's own ticks would show its own line again.
  fmMain->RefreshTimer().SetEnabled(false);
  FormHtmlView::TBriselHtmlView& View = fmMain->StatusView();
  ASSERT_EQ(View.Width(), 1000);
  const int32_t OneLine = View.Height();
  const TStatusLineIcons Icons = LoadStatusLineIcons();
  const TLongestStatusLine Line;
  const TAlertLineState& Held = Line.Held;
  const TDateTime Now = Line.Now;
  for (const char* Language : {"English", "German", "Greek"}) {
    SCOPED_TRACE(Language);
    Lang().SetCurrLang(Language);
    const std::string Whole = StatusAlertText(Held, Now);
    Line.Show(View, Icons);
    Settle();
    EXPECT_EQ(View.Height(), OneLine) << "the line wrapped";
    ASSERT_NE(View.GetDocument(), nullptr);
    EXPECT_LE(StatusLineOverflow(*View.GetDocument()), 0);
    std::string Shown;
    for (const auto& E : View.GetDocument()->Elements())
      if (E->GetAttr("href", "") == "hw:alerts") Shown = LastLine(E->GetTextContent());
    if (std::string(Language) == "English") {
      EXPECT_EQ(Shown, Whole);
    } else {
      EXPECT_NE(Shown, Whole) << "the German and Greek texts do not fit beside 9000 online hosts";
      EXPECT_NE(Shown.find("\u2026"), std::string::npos) << Shown;
      if (std::string(Language) == "German") {
        EXPECT_NE(Shown.find(StatusAlertTime(Held, Now)), std::string::npos) << "the time stays whole: " << Shown;
      }
    }
    const TRect Link = LinkOnScreen("hw:alerts");
    const TPoint O = View.ClientToScreen(TPoint{0, 0});
    EXPECT_LE(Link.Right, O.X + View.Width()) << "the alert link ends inside the line";
    for (const auto& E : View.GetDocument()->Elements())
      if (E->GetAttr("href", "") == "hw:online") {
        EXPECT_EQ(LastLine(E->GetTextContent()), Format(Lang().GetItemName("Online: %d"), {9000}));
      }
  }
  Lang().SetCurrLang("English");
}

TEST_F(StatusLineWindowTest, LegendAndAboutBoxShowAndClose) {
  if (!ProgramOnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  const TMainWindow Window = CreateMainWindow(*App);
  Window.Form->ShowForm();
  Settle();

  auto FindLegend = []() -> TfmLegend* {
    for (int32_t I = 0; I < Application->Screen().FormCount(); ++I)
      if (auto* L = dynamic_cast<TfmLegend*>(Application->Screen().Forms(I))) return L;
    return nullptr;
  };
  fmMain->LegendAction().Execute();
  TfmLegend* Legend = FindLegend();
  ASSERT_NE(Legend, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return Legend->IsVisible(); }));
  Settle();
  fmMain->LegendAction().Execute();
  EXPECT_EQ(FindLegend(), Legend) << "a second Legend brings the open one forward";
  EXPECT_GT(Legend->LegendView().Height(), 200) << "fitted to three groups of entries";
  EXPECT_GE(Legend->ClientHeight(), Legend->LegendView().Height() + 2 * Legend->Scale96ToForm(18) - 1);
  GdkPixbuf* Shot = Screenshot("hostwatch-legend.png");
  ASSERT_NE(Shot, nullptr);
  const TPoint O = Legend->LegendView().ClientToScreen(TPoint{0, 0});
  const TRect Area = TRect::Bounds(O.X, O.Y, Legend->LegendView().Width(), Legend->LegendView().Height());
  EXPECT_GT(CountNear(Shot, Area, TRgba{0x63, 0xBE, 0x1E, 255}, 20), 60) << "the green swatch and quality bars";
  EXPECT_GT(CountNear(Shot, Area, TRgba{0x2E, 0x9E, 0x5B, 255}, 30), 20) << "the online icon from the image list";
  g_object_unref(Shot);
  ASSERT_EQ(RunChild({"xdotool", "key", "--clearmodifiers", "Escape"}), 0);
  ASSERT_TRUE(PumpUntil([&] { return FindLegend() == nullptr; })) << "Escape closes and frees the legend";

  // The about box is modal: it is checked and closed from inside its loop.
  bool Checked = false;
  App->QueueAsyncCall(nullptr, [&] {
    TfmAbout* About = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
      for (int32_t I = 0; I < Application->Screen().FormCount(); ++I)
        if (auto* A = dynamic_cast<TfmAbout*>(Application->Screen().Forms(I)); A != nullptr && A->IsVisible()) About = A;
      return About != nullptr;
    }));
    Settle();
    EXPECT_EQ(About->VersionLabel().Caption(), Lang().GetItemName("Version") + " " + ProductVersion());
    EXPECT_FALSE(ProductVersion().empty());
    EXPECT_LE(About->FeedbackView().Top() + About->FeedbackView().Height(), About->OKButton().Top())
        << "the feedback text stays above the button";
    GdkPixbuf* AboutShot = Screenshot("hostwatch-about.png");
    ASSERT_NE(AboutShot, nullptr);
    const TPoint F = About->FeedbackView().ClientToScreen(TPoint{0, 0});
    int Ink = 0;
    const TRgba Back = ScreenPixel(AboutShot, TPoint{F.X + About->FeedbackView().Width() - 2, F.Y + 1});
    for (int Y = F.Y; Y < F.Y + About->FeedbackView().Height(); ++Y)
      for (int X = F.X; X < F.X + About->FeedbackView().Width(); ++X)
        if (!Near(ScreenPixel(AboutShot, TPoint{X, Y}), Back, 60)) ++Ink;
    EXPECT_GT(Ink, 300) << "the feedback text is drawn";
    g_object_unref(AboutShot);
    Checked = true;
    RunChild({"xdotool", "key", "--clearmodifiers", "Return"});
  });
  fmMain->AboutAction().Execute();
  EXPECT_TRUE(Checked);

  Window.Quit();
  ASSERT_TRUE(PumpUntil([] { return fmMain == nullptr; }));
}

}  // namespace
