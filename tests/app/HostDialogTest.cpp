// The host dialog: its input checks as a table; the dialogs on a real X server (Xvfb) driven by
// xdotool through the main window: a loopback host (127.0.0.5) is added through the host dialog
// with Ctrl+N and a TCP probe (added in the probe editor) against a port the test listens on,
// gets live ping and probe results, is edited, tagged in the bulk tag dialog, paused, resumed
// and removed after the confirmation. Screenshots of each dialog in the light and the dark theme
// are kept in the temporary folder.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/BoxAnswers.h"
#include "app/GUI.AddHost.h"
#include "app/GUI.BulkTags.h"
#include "app/GUI.HostChecks.h"
#include "app/GUI.Main.h"
#include "app/Graphics.StateSwitch.h"
#include "brisel/source/tagbar/Brisel.TagBar.h"
#include "core/Core.Host.h"
#include "core/Core.HostManager.h"
#include "core/Core.Settings.h"
#include "core/Core.Storage.h"
#include "core/Core.TagManager.h"
#include "platform/widgets/Widgets.ActnList.h"
#include "platform/widgets/Widgets.ComCtrls.h"
#include "platform/widgets/Widgets.Menus.h"
#include "platform/widgets/Widgets.ExtCtrls.h"
#include "platform/widgets/Widgets.Spin.h"
#include "platform/widgets/Widgets.StdCtrls.h"
#include "support/ChildRun.h"
#include "support/CoreSingletons.h"
#include "support/GtkWindowTest.h"
#include "support/TempHome.h"

namespace {

TEST(HostInputTest, ChecksAddressAndThresholdsInOrder) {
  struct TRow {
    const char* Address;
    bool Custom;
    int32_t Good, Degraded, Critical;
    THostInputField Field;
    const char* Message;
    const char* Why;
  };
  const TRow Rows[] = {
      {"127.0.0.5", false, 50, 200, 500, THostInputField::hfNone, "", "an IPv4 literal"},
      {"::1", false, 50, 200, 500, THostInputField::hfNone, "", "an IPv6 literal"},
      {"fe80::1%lo", false, 50, 200, 500, THostInputField::hfNone, "", "an IPv6 literal with a zone"},
      {"[::1]", false, 50, 200, 500, THostInputField::hfAddress, "The address is not a valid IP address or host name.",
       "brackets belong to URLs, not to addresses"},
      {"  host.example.test\t\n", false, 50, 200, 500, THostInputField::hfNone, "", "outer blanks are trimmed"},
      {"", false, 50, 200, 500, THostInputField::hfAddress, "Please enter an address or hostname.", "empty"},
      {" \t\r\n", false, 50, 200, 500, THostInputField::hfAddress, "Please enter an address or hostname.",
       "only blanks and control characters"},
      {"two words", false, 50, 200, 500, THostInputField::hfAddress, "Address cannot contain spaces.", "inner space"},
      {"a\tb", false, 50, 200, 500, THostInputField::hfAddress, "The address is not a valid IP address or host name.",
       "an inner tab"},
      {"", true, 200, 200, 500, THostInputField::hfAddress, "Please enter an address or hostname.",
       "the address is checked before the thresholds"},
      {"127.0.0.5", true, 200, 200, 500, THostInputField::hfThresholdGood,
       "Good threshold must be less than Degraded threshold.", "good equal to degraded"},
      {"127.0.0.5", true, 300, 200, 500, THostInputField::hfThresholdGood,
       "Good threshold must be less than Degraded threshold.", "good above degraded"},
      {"127.0.0.5", true, 50, 500, 500, THostInputField::hfThresholdDegraded,
       "Degraded threshold must be less than Critical threshold.", "degraded equal to critical"},
      {"127.0.0.5", true, 600, 500, 400, THostInputField::hfThresholdGood,
       "Good threshold must be less than Degraded threshold.", "the first failure is reported"},
      {"127.0.0.5", false, 200, 200, 100, THostInputField::hfNone, "", "thresholds are not checked while off"},
      {"127.0.0.5", true, 1, 2, 10000, THostInputField::hfNone, "", "the range's ends"},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Why);
    const THostInputError E = ValidateHostInput(R.Address, "", R.Custom, R.Good, R.Degraded, R.Critical);
    EXPECT_EQ(E.Field, R.Field);
    EXPECT_EQ(E.Message, R.Message);
  }
  EXPECT_EQ(TrimHostText("\x01 a b\x1f "), "a b");
}

// The dialog refuses what the host import refuses.
TEST(HostInputTest, AddressAndNameFollowTheImportRules) {
  const std::string Label63(63, 'a'), Long253 = Label63 + "." + Label63 + "." + Label63 + "." + std::string(61, 'b');
  const std::string Name256(256, 'n');
  const struct {
    std::string Address;
    std::string Name;
    THostInputField Field;
    const char* Message;
    const char* Why;
  } Rows[] = {
      {"host-1.example.test", "", THostInputField::hfNone, "", "a host name"},
      {"host_1.example.test.", "", THostInputField::hfNone, "", "an underscore and a final dot"},
      {Long253, Name256, THostInputField::hfNone, "", "the longest address and name"},
      {Long253 + "b", "", THostInputField::hfAddress, "The address is too long (at most 253 characters).",
       "254 bytes"},
      {"-c", "", THostInputField::hfAddress, "The address is not a valid IP address or host name.",
       "what reads as an option"},
      {"999.1.1.1", "", THostInputField::hfAddress, "The address is not a valid IP address or host name.",
       "a mistyped IPv4 address"},
      {"h\xC3\xB4te.test", "", THostInputField::hfAddress, "The address is not a valid IP address or host name.",
       "letters beyond ASCII"},
      {"a..b", "", THostInputField::hfAddress, "The address is not a valid IP address or host name.",
       "an empty label"},
      {"127.0.0.5", Name256 + "n", THostInputField::hfDisplayName,
       "The display name is too long (at most 256 characters).", "a name of 257 characters"},
  };
  for (const auto& R : Rows) {
    SCOPED_TRACE(R.Why);
    const THostInputError E = ValidateHostInput(R.Address, R.Name, false, 50, 200, 500);
    EXPECT_EQ(E.Field, R.Field);
    EXPECT_EQ(E.Message, R.Message);
  }
}

bool IcmpAllowed() {
  const int Fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
  if (Fd < 0) return false;
  ::close(Fd);
  return true;
}

class HostDialogTest : public TGtkWindowTest {
 protected:
  // The remove confirmation is answered by keys in the real box.
  HwTestSupport::TRealBoxes RealBoxes;
  void TearDown() override {
    TGtkWindowTest::TearDown();
    FreeCoreSingletons();
  }

  // The open dialog of type F, or null.
  template <class F = TfmAddHost>
  F* Dialog() {
    for (int32_t I = 0; I < App->Screen().FormCount(); ++I)
      if (auto* D = dynamic_cast<F*>(App->Screen().Forms(I)); D != nullptr && D->IsVisible()) return D;
    return nullptr;
  }

  // Keys for the window titled Title, through the X server.
  static void Keys(const std::string& Title, const std::string& Command) {
    // Bounded: a window that never shows fails the step instead of hanging the test.
    ASSERT_EQ(RunChild({"timeout", "20", "sh", "-c",
                        "w=$(xdotool search --sync --onlyvisible --name '^" + Title +
                            "$' | head -n1) && xdotool windowfocus --sync \"$w\" && xdotool " + Command}),
              0)
        << Command;
  }
  // Keys to whatever holds the keyboard (an open pop-up menu).
  static void RawKeys(const std::string& Command) {
    ASSERT_EQ(RunChild({"timeout", "20", "sh", "-c", "xdotool " + Command}), 0) << Command;
  }

  // A screenshot of the dialog in the light and in the dark theme; back in the light one after.
  // Field, a control we paint ourselves, must show the theme's field colour near its right end.
  void ShootBothThemes(const std::string& Name, TCustomForm& Dialog, const TControl& Field) {
    for (const bool Dark : {false, true}) {
      g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", Dark, nullptr);
      ASSERT_TRUE(PumpUntil([Dark] { return (ColorBrightness(clWindow) < 128) == Dark; }));
      Settle();
      const std::string File = "hostwatch-" + Name + (Dark ? "-dark.png" : "-light.png");
      GdkPixbuf* Shot = Screenshot(File.c_str());
      ASSERT_NE(Shot, nullptr);
      SCOPED_TRACE("screenshot " + ScreenshotPath(File.c_str()));
      const TPoint O = Dialog.ClientToScreen(TPoint{0, 0});
      EXPECT_GT(CountBrightness(Shot, TRect{O.X, O.Y, O.X + Dialog.Width(), O.Y + Dialog.Height()}, Dark), 1000)
          << "the dialog follows the theme";
      const TPoint F = Field.ClientToScreen(TPoint{Field.Width() - 8, Field.Height() - 8});
      EXPECT_TRUE(HwTestSupport::PixelNear(ScreenPixel(Shot, F), Rgba(clWindow), 24))
          << Field.Name() << " on the theme's field colour";
      if (const auto* Bar = dynamic_cast<const TBriselTagBar*>(&Field); Bar != nullptr && Bar->ShowBorder()) {
        const TPoint Top = Bar->ClientToScreen(TPoint{Bar->Width() / 2, 0});
        EXPECT_TRUE(HwTestSupport::PixelNear(ScreenPixel(Shot, Top), Rgba(clWindowFrame), 8))
            << "the tag bar framed like the text fields";
      }
      if (Dark) {
        // The window's commands are greyed while the dialog runs: the icon is drawn in the theme's
        // greyed ink, lighter than the dark bar but not white.
        EXPECT_GT(LightPixels(Shot, fmMain->ToolBar(), TRect{8, 4, 56, 32}, 110), 30)
            << "the main window's Add icon follows the theme at once";
      }
      g_object_unref(Shot);
    }
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
    ASSERT_TRUE(PumpUntil([] { return ColorBrightness(clWindow) >= 128; }));
  }

  // The x of the first column of text in a one-line field, from its left edge (past its frame);
  // -1 when it shows none.
  static int32_t FirstInkX(GdkPixbuf* Shot, const TControl& Field) {
    const TPoint O = Field.ClientToScreen(TPoint{0, 0});
    const int Mid = O.Y + Field.Height() / 2;
    const HwTestSupport::TRgba Back = ScreenPixel(Shot, TPoint{O.X + Field.Width() - 6, Mid});
    for (int X = 4; X < Field.Width() - 6; ++X)
      for (int Y = Mid - 5; Y <= Mid + 5; ++Y)
        if (std::abs(Brightness(ScreenPixel(Shot, TPoint{O.X + X, Y})) - Brightness(Back)) > 80) return X;
    return -1;
  }

  // Pixels of R that are dark (brightness below 90) when Dark, else light (above 200).
  static int CountBrightness(GdkPixbuf* Shot, const TRect& R, bool Dark) {
    int Count = 0;
    for (int Y = R.Top; Y < R.Bottom; ++Y)
      for (int X = R.Left; X < R.Right; ++X) {
        const int B = Brightness(ScreenPixel(Shot, TPoint{X, Y}));
        if (Dark ? B < 90 : B > 200) ++Count;
      }
    return Count;
  }

  // How many pixels of the control's screen area are lighter than Threshold.
  static int LightPixels(GdkPixbuf* Shot, const TControl& C, const TRect& Part, int Threshold = 180) {
    const TPoint O = C.ClientToScreen(TPoint{0, 0});
    int Count = 0;
    for (int Y = O.Y + Part.Top; Y < O.Y + Part.Bottom; ++Y)
      for (int X = O.X + Part.Left; X < O.X + Part.Right; ++X)
        if (Brightness(ScreenPixel(Shot, TPoint{X, Y})) > Threshold) ++Count;
    return Count;
  }

  // The message box on the screen, or null.
  TCustomForm* OpenMessageBox() const {
    for (int32_t I = 0; I < App->Screen().FormCount(); ++I)
      if (TCustomForm* F = App->Screen().Forms(I); F->Name() == "fmDialog" && F->IsVisible()) return F;
    return nullptr;
  }

  // Cancels every open dialog over the main window and closes an open message box, so that a
  // failed step ends its modal loop instead of waiting for a user.
  void CloseDialogs() {
    for (int32_t I = 0; I < App->Screen().FormCount(); ++I)
      if (TCustomForm* F = App->Screen().Forms(I); F != fmMain && F->IsVisible()) F->ModalResult = mrCancel;
  }
  bool DialogOpen() {
    for (int32_t I = 0; I < App->Screen().FormCount(); ++I)
      if (TCustomForm* F = App->Screen().Forms(I); F != fmMain && F->IsVisible()) return true;
    return false;
  }

  // Runs Start (a command that shows a dialog and returns when it is closed), and Step from
  // inside the dialog's modal loop; Step must close the dialog.
  // Ready, when given, tells that the dialog is up. A step that fails, a dialog that never comes
  // up, or one still open 10 s after its step is a fatal failure, and the dialog is closed so
  // that Start returns instead of waiting for a user.
  void WhileModal(const std::function<void()>& Start, const std::function<void()>& Step,
                  const std::function<bool()>& Ready = {}) {
    bool Stepping = false, Ran = false, GaveUp = false;
    const uint64_t ReadyBy = GetTickCount64() + 10000;
    uint64_t ClosedBy = 0;
    auto* Driver = new TTimer(App.get());
    Driver->SetInterval(200);
    Driver->SetOnTimer([&](TComponent*) {
      if (GaveUp || Stepping) return;
      const auto GiveUp = [&](const char* Why) {
        GaveUp = true;
        CloseDialogs();
        GTEST_FAIL() << Why;
      };
      if (Ran) {
        if (GetTickCount64() >= ClosedBy && DialogOpen()) GiveUp("the dialog was still open 10 s after its step");
        return;
      }
      if (Ready && !Ready()) {
        if (GetTickCount64() >= ReadyBy) GiveUp("the dialog did not come up");
        return;
      }
      Stepping = true;
      Step();
      Stepping = false;
      Ran = true;
      ClosedBy = GetTickCount64() + 10000;
      if (HasFatalFailure()) GiveUp("the step failed");
    });
    Driver->SetEnabled(true);
    Start();
    EXPECT_TRUE(PumpUntil([&] { return Ran || GaveUp; }));
    delete Driver;
  }

  THostSnapshot* Find(const std::string& Address) {
    for (const auto& S : fmMain->Snapshots())
      if (S->Address == Address) return S.get();
    return nullptr;
  }

  void SelectOnlyRow() {
    CommonTree::TArborlineStringTree& Tree = fmMain->HostTree();
    Tree.ClearSelection();
    Tree.SetSelected(Tree.GetFirst(), true);
    Tree.SetFocusedNode(Tree.GetFirst());
  }

  TTempHome Home;
};

// A TCP port on Address that accepts connections: the kernel completes the handshake from the
// backlog, nobody needs to accept. Closed with the object.
class TLoopbackListener {
 public:
  explicit TLoopbackListener(const char* Address) {
    FFd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    ::inet_pton(AF_INET, Address, &A.sin_addr);
    socklen_t Len = sizeof(A);
    if (FFd < 0 || ::bind(FFd, reinterpret_cast<sockaddr*>(&A), sizeof(A)) != 0 || ::listen(FFd, 16) != 0 ||
        ::getsockname(FFd, reinterpret_cast<sockaddr*>(&A), &Len) != 0)
      return;
    FPort = ntohs(A.sin_port);
  }
  ~TLoopbackListener() {
    if (FFd >= 0) ::close(FFd);
  }
  int32_t Port() const { return FPort; }

 private:
  int FFd = -1;
  int32_t FPort = 0;
};

TEST_F(HostDialogTest, AddsWithAProbeEditsTagsPausesResumesAndRemovesAHostThroughTheDialogs) {
  if (!IcmpAllowed()) GTEST_SKIP() << "ICMP datagram sockets are not allowed here; run tools/test.sh";
  if (!ProgramOnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  const TLoopbackListener Listener("127.0.0.5");
  ASSERT_GT(Listener.Port(), 0);
  const std::string Port = std::to_string(Listener.Port());
  TagManager().AddTag("lab", clGreen, "", "");
  TagManager().AddTag("router", clBlue, "", "");
  Settings().SetInteger("WINDOW_WIDTH", 780);
  Settings().SetInteger("WINDOW_HEIGHT", 520);
  const TMainWindow Window = CreateMainWindow(*App);
  Window.Form->ShowForm();
  Settle();
  EXPECT_TRUE(fmMain->TableFilterTagBar().Visible()) << "two tags to filter by";

  // Add: Ctrl+N in the main window opens the dialog; the address is typed, Alt+D moves to the
  // display name; Alt+P opens the probe editor, where Alt+A's menu adds a
  // TCP probe whose port is typed; Return confirms each dialog.
  ASSERT_NO_FATAL_FAILURE(WhileModal([&] {
    Keys("Hostwatch", "key --clearmodifiers ctrl+n");
    PumpUntil([&] { return Find("127.0.0.5") != nullptr; });
  }, [&] {
    TfmAddHost* D = Dialog();
    ASSERT_NE(D, nullptr);
    EXPECT_EQ(D->Caption(), "Add Host");
    EXPECT_FALSE(D->OKButton().Enabled()) << "nothing typed yet";
    Keys("Add Host", "type --delay 20 '127.0.0.5'");
    Keys("Add Host", "key alt+d");
    ASSERT_TRUE(PumpUntil([&] { return D->ActiveControl() == &D->DisplayNameEdit(); })) << "Alt+D: the display name";
    Keys("Add Host", "type --delay 20 'fifth loopback'");
    ASSERT_TRUE(PumpUntil([&] { return D->DisplayNameEdit().Text() == "fifth loopback"; }));
    EXPECT_TRUE(D->OKButton().Enabled());
    D->TagBar().CheckTag(D->TagBar().GetTag(0).ID, true);
    D->UseCustomSettingsBox().SetChecked(true);
    ShootBothThemes("hostdialog", *D, D->TagBar());
    {
      // The two text fields line up, and so do their texts. On a slow machine the fields may not
      // have repainted since the theme switch yet: the screen is read again until both show ink.
      EXPECT_EQ(D->AddressEdit().Left(), D->DisplayNameEdit().Left());
      EXPECT_EQ(D->AddressEdit().Width(), D->DisplayNameEdit().Width());
      int32_t AddressText = -1, NameText = -1;
      PumpUntil([&] {
        GdkPixbuf* Shot = Screenshot();
        if (Shot == nullptr) return false;
        AddressText = FirstInkX(Shot, D->AddressEdit());
        NameText = FirstInkX(Shot, D->DisplayNameEdit());
        g_object_unref(Shot);
        return AddressText > 0 && NameText > 0;
      });
      EXPECT_GT(AddressText, 0);
      EXPECT_GT(NameText, 0);
      // Within the glyphs' own side bearings ("1" starts a pixel further in than "f").
      EXPECT_LE(std::abs(AddressText - NameText), 2) << "the texts start at the same x: " << AddressText << " and " << NameText;
    }

    bool EditorRan = false;
    WhileModal([&] {
      Keys("Add Host", "key alt+p");
      PumpUntil([&] { return EditorRan && Dialog<TfmHostChecks>() == nullptr; });
    }, [&] {
      EditorRan = true;
      TfmHostChecks* E = Dialog<TfmHostChecks>();
      ASSERT_NE(E, nullptr);
      const std::string Title = "Probes - 127.0.0.5";
      EXPECT_EQ(E->Caption(), Title);
      Keys(Title, "key alt+a");
      // The button presses itself for a moment before it clicks: wait for the menu's grab.
      ASSERT_TRUE(PumpUntil([] {
        GtkWidget* Grab = gtk_grab_get_current();
        return Grab != nullptr && GTK_IS_MENU(Grab);
      })) << "Alt+A opens the Add menu";
      // Opened from the keyboard, the menu comes up with its first entry highlighted.
      ASSERT_TRUE(PumpUntil([] {
        GtkWidget* Grab = gtk_grab_get_current();
        return Grab != nullptr && GTK_IS_MENU(Grab) && gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(Grab)) != nullptr;
      })) << "the first entry is highlighted";
      RawKeys("key Return");
      ASSERT_TRUE(PumpUntil([&] { return E->Working().GetCount() == 1; })) << "the Add menu's TCP entry";
      ASSERT_TRUE(PumpUntil([&] { return E->ActiveControl() == &E->TcpPortEdit(); }))
          << (E->ActiveControl() != nullptr ? E->ActiveControl()->Name() : "nothing") << " has the focus";
      Keys(Title, "key ctrl+a");
      Keys(Title, "type --delay 20 '" + Port + "'");
      Keys(Title, "key Tab");
      ASSERT_TRUE(PumpUntil([&] { return E->Working().Items[0]->Port == Listener.Port(); }));
      EXPECT_EQ(E->CellText(0, 1), "127.0.0.5:" + Port);
      ShootBothThemes("probeeditor", *E, E->List());
      Keys(Title, "key shift+Tab");
      ASSERT_TRUE(PumpUntil([&] { return E->ActiveControl() == &E->TcpPortEdit(); }));
      Keys(Title, "key Return");
    }, [&] { return Dialog<TfmHostChecks>() != nullptr; });
    EXPECT_TRUE(EditorRan);
    EXPECT_EQ(D->ChecksButton().Caption(), "&Probes (1)");
    Keys("Add Host", "key alt+t");
    ASSERT_TRUE(PumpUntil([&] { return D->ActiveControl() == &D->AddressEdit(); })) << "Alt+T: the address";
    Keys("Add Host", "key Return");
  }, [&] { return Dialog() != nullptr; }));
  ASSERT_NE(Find("127.0.0.5"), nullptr) << "the host was not added";
  const int32_t Id = Find("127.0.0.5")->Id;
  ASSERT_TRUE(PumpUntil([&] {
    const THostSnapshot* S = Find("127.0.0.5");
    return S != nullptr && S->Status == THostStatus::hsOnline && S->LastLatency >= 0 && S->CheckSummary.OkCount == 1;
  })) << "no live ping and probe results for the new host";
  {
    THostLockGuard Guard(HostManager());
    THost* Host = HostManager().FindById(Id);
    ASSERT_NE(Host, nullptr);
    EXPECT_EQ(Host->Address, "127.0.0.5");
    EXPECT_EQ(Host->DisplayName, "fifth loopback");
    EXPECT_TRUE(Host->UseCustomSettings);
    EXPECT_EQ(Host->ThresholdGood, 50);
    EXPECT_EQ(Host->TagIds, (TIntegerList{TagManager().FindByName("lab")->Id}));
    ASSERT_EQ(Host->Checks.GetCount(), 1);
    EXPECT_EQ(Host->Checks.Items[0]->Kind, TCheckKind::ckTcp);
    EXPECT_EQ(Host->Checks.Items[0]->Port, Listener.Port());
  }

  // The tool bar's icons follow a switch to the dark theme: light strokes on the dark bar. The
  // filter tag bar stands right of the quick filter, on the same colour as the tool bar.
  {
    TToolBar& Bar = fmMain->ToolBar();
    const TRect Icon{8, 4, 56, 32};
    const TBriselTagBar& Tags = fmMain->TableFilterTagBar();
    EXPECT_GE(Tags.Left(), fmMain->TableFilterEdit().BoundsRect().Right) << "the tags leave the quick filter free";
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    ASSERT_TRUE(PumpUntil([] { return ColorBrightness(clBtnFace) < 128; }));
    int Light = 0;
    EXPECT_TRUE(PumpUntil([&] {
      GdkPixbuf* Shot = Screenshot("hostwatch-toolbar-dark.png");
      Light = Shot != nullptr ? LightPixels(Shot, Bar, Icon) : 0;
      if (Shot != nullptr) g_object_unref(Shot);
      Settle();
      return Light > 30;
    })) << "the Add icon in the dark theme: " << Light << " light pixels";
    GdkPixbuf* Shot = Screenshot("hostwatch-toolbar-dark.png");
    ASSERT_NE(Shot, nullptr);
    const auto TagsBack = ScreenPixel(Shot, Tags.ClientToScreen(TPoint{Tags.Width() - 4, Tags.Height() / 2}));
    const auto BarBack = ScreenPixel(Shot, Bar.ClientToScreen(TPoint{Bar.Width() - 8, Bar.Height() / 2}));
    EXPECT_TRUE(HwTestSupport::PixelNear(TagsBack, BarBack, 4))
        << "tag bar " << int(TagsBack.R) << "," << int(TagsBack.G) << "," << int(TagsBack.B) << " vs tool bar "
        << int(BarBack.R) << "," << int(BarBack.G) << "," << int(BarBack.B);
    g_object_unref(Shot);
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
    ASSERT_TRUE(PumpUntil([] { return ColorBrightness(clWindow) >= 128; }));
  }

  // Edit: the dialog opens filled and says Save; the name changes and the thresholds go off.
  SelectOnlyRow();
  fmMain->HostEditAction().Update();
  ASSERT_TRUE(fmMain->HostEditAction().Enabled());
  ASSERT_NO_FATAL_FAILURE(WhileModal([&] { fmMain->HostEditAction().Execute(); }, [&] {
    TfmAddHost* D = Dialog();
    ASSERT_NE(D, nullptr);
    EXPECT_EQ(D->Caption(), "Edit Host");
    EXPECT_EQ(D->AddressEdit().Text(), "127.0.0.5");
    EXPECT_TRUE(D->OKButton().Enabled());
    EXPECT_EQ(D->OKButton().Caption(), "Save");
    EXPECT_EQ(D->ChecksButton().Caption(), "&Probes (1)") << "the host's probe";
    EXPECT_TRUE(D->UseCustomSettingsBox().Checked());
    D->UseCustomSettingsBox().SetChecked(false);
    EXPECT_FALSE(D->ThresholdGoodEdit().Enabled());
    D->DisplayNameEdit().SetText("renamed");
    // The address typed again with outer blanks: stored without them.
    Keys("Edit Host", "key alt+t ctrl+a");
    Keys("Edit Host", "type --delay 20 '  127.0.0.5 '");
    ASSERT_TRUE(PumpUntil([&] { return D->AddressEdit().Text() == "  127.0.0.5 "; })) << D->AddressEdit().Text();
    Keys("Edit Host", "key Return");
  }));
  {
    THostLockGuard Guard(HostManager());
    THost* Host = HostManager().FindById(Id);
    ASSERT_NE(Host, nullptr);
    EXPECT_EQ(Host->Address, "127.0.0.5") << "stored without the outer blanks";
    EXPECT_EQ(Host->DisplayName, "renamed");
    EXPECT_FALSE(Host->UseCustomSettings);
    EXPECT_EQ(Host->ThresholdGood, 0);
  }

  // Tags: the bulk dialog adds "router" to the selected host.
  SelectOnlyRow();
  fmMain->HostTagsAction().Update();
  ASSERT_TRUE(fmMain->HostTagsAction().Enabled());
  ASSERT_NO_FATAL_FAILURE(WhileModal([&] { fmMain->HostTagsAction().Execute(); }, [&] {
    TfmBulkTags* B = Dialog<TfmBulkTags>();
    ASSERT_NE(B, nullptr);
    EXPECT_EQ(B->SummaryLabel().Caption(), "Add 0 tags to 1 host");
    // Alt+O: the operation switch, worked by the keys: Right chooses Remove, Space goes round
    // to Add.
    Keys("Tags", "key alt+o");
    ASSERT_TRUE(PumpUntil([&] { return B->ActiveControl() == &B->ModeSwitch(); })) << "Alt+O: the switch";
    Keys("Tags", "key Right");
    ASSERT_TRUE(PumpUntil([&] { return B->GetMode() == TBulkTagMode::btmRemove; })) << "Right: Remove";
    EXPECT_EQ(B->SummaryLabel().Caption(), "Remove 0 tags from 1 host");
    {
      // The focused switch shows a dotted ring inside the chosen segment.
      TStateSwitch& Switch = B->ModeSwitch();
      Settle();
      GdkPixbuf* Shot = Screenshot("hostwatch-bulkswitch-focus.png");
      ASSERT_NE(Shot, nullptr);
      ASSERT_EQ(Switch.BandRects().size(), 2u);
      const TRect Band = Switch.BandRects()[1];
      int Ring = 0;
      for (int X = Band.Left + 4; X < Band.Right - 4; ++X)
        Ring += HwTestSupport::PixelNear(ScreenPixel(Shot, Switch.ClientToScreen(TPoint{X, Band.Top + 3})),
                                         Rgba(clHighlightText), 60);
      EXPECT_GT(Ring, 10) << "the focus ring, see " << ScreenshotPath("hostwatch-bulkswitch-focus.png");
      g_object_unref(Shot);
    }
    Keys("Tags", "key space");
    ASSERT_TRUE(PumpUntil([&] { return B->GetMode() == TBulkTagMode::btmAdd; })) << "Space: Add again";
    // Alt+T: the tags; Right moves to the first tag, again to "router", Space checks it.
    Keys("Tags", "key alt+t");
    ASSERT_TRUE(PumpUntil([&] { return B->ActiveControl() == &B->TagBar(); }));
    Keys("Tags", "key Right Right space");
    ASSERT_TRUE(PumpUntil([&] { return B->SummaryLabel().Caption() == "Add 1 tag to 1 host"; }))
        << B->SummaryLabel().Caption();
    ShootBothThemes("bulktags", *B, B->TagBar());
    // Return on the tag bar toggles its tag, as on any focused toggle: Tab to the OK button.
    Keys("Tags", "key Tab Tab");
    ASSERT_TRUE(PumpUntil([&] { return B->ActiveControl() == &B->OKButton(); }));
    Keys("Tags", "key Return");
  }, [&] { return Dialog<TfmBulkTags>() != nullptr; }));
  {
    THostLockGuard Guard(HostManager());
    EXPECT_EQ(HostManager().FindById(Id)->TagIds,
              (TIntegerList{TagManager().FindByName("lab")->Id, TagManager().FindByName("router")->Id}));
  }

  // Pause and resume.
  SelectOnlyRow();
  fmMain->HostPauseAction().Execute();
  ASSERT_TRUE(PumpUntil([&] { return Find("127.0.0.5")->Paused; }));
  SelectOnlyRow();
  fmMain->HostResumeAction().Execute();
  ASSERT_TRUE(PumpUntil([&] { return !Find("127.0.0.5")->Paused; }));
  // Pause All pauses every host; with all paused it resumes them all.
  fmMain->pmiTrayPauseAllClick();
  EXPECT_TRUE(Find("127.0.0.5")->Paused);
  EXPECT_EQ(fmMain->PauseAllCaption(), "Resume All");
  fmMain->pmiTrayPauseAllClick();
  EXPECT_FALSE(Find("127.0.0.5")->Paused);
  EXPECT_EQ(fmMain->PauseAllCaption(), "Pause All");

  // Remove asks first: Escape keeps the host, Return (Yes, the default) removes it.
  SelectOnlyRow();
  fmMain->HostTree().SetFocus();
  const auto BoxIsUp = [this] { return OpenMessageBox() != nullptr; };
  ASSERT_NO_FATAL_FAILURE(
      WhileModal([&] { fmMain->HostRemoveAction().Execute(); }, [&] { Keys("Remove Host", "key Escape"); }, BoxIsUp));
  EXPECT_NE(Find("127.0.0.5"), nullptr) << "answered No";
  SelectOnlyRow();
  ASSERT_NO_FATAL_FAILURE(
      WhileModal([&] { fmMain->HostRemoveAction().Execute(); }, [&] { Keys("Remove Host", "key Return"); }, BoxIsUp));
  EXPECT_EQ(Find("127.0.0.5"), nullptr) << "answered Yes";
  {
    THostLockGuard Guard(HostManager());
    EXPECT_EQ(HostManager().FindById(Id), nullptr);
  }
  Window.Quit();
  ASSERT_TRUE(PumpUntil([] { return fmMain == nullptr; }));
}

// The field captions of every dialog: right-aligned, ending 12 pixels before their field (16 with
// the colour square of a threshold row), their text centred on the field's first row.
TEST_F(HostDialogTest, EveryDialogAlignsItsFieldCaptionsAlike) {
  TfmAddHost Host(nullptr);
  Host.UseCustomSettingsBox().SetChecked(true);
  TfmHostChecks Probes(nullptr);
  THostChecks Http;
  Http.AddNew(TCheckKind::ckHttp);
  Probes.SetContext(Http, "127.0.0.9");
  Probes.SelectIndex(0);
  TfmBulkTags Bulk(nullptr);
  for (TCustomForm* Form : std::initializer_list<TCustomForm*>{&Host, &Probes, &Bulk}) {
    SCOPED_TRACE(Form->Caption());
    int Captions = 0;
    std::function<void(TWinControl&)> Walk = [&](TWinControl& Parent) {
      for (int32_t I = 0; I < Parent.ControlCount(); ++I) {
        TControl* C = Parent.Controls(I);
        if (auto* W = dynamic_cast<TWinControl*>(C)) Walk(*W);
        const auto* L = dynamic_cast<const TLabel*>(C);
        if (L == nullptr || L->FocusControl() == nullptr) continue;
        ++Captions;
        SCOPED_TRACE(L->Caption());
        const TControl& Field = *L->FocusControl();
        const TPoint Caption = L->ClientToScreen(TPoint{0, 0}), At = Field.ClientToScreen(TPoint{0, 0});
        EXPECT_EQ(L->Alignment(), TAlignment::taRightJustify);
        EXPECT_EQ(L->Layout(), TTextLayout::tlCenter);
        const int32_t Gap = At.X - (Caption.X + L->Width());
        EXPECT_TRUE(Gap == Form->Scale96ToForm(12) || Gap == Form->Scale96ToForm(16)) << "gap " << Gap;
        const int32_t Row = std::min(Field.Height(), Form->Scale96ToForm(36));
        EXPECT_LE(std::abs((Caption.Y + L->Height() / 2) - (At.Y + Row / 2)), Form->Scale96ToForm(2))
            << "centred on the field's first row";
      }
    };
    Walk(*Form);
    EXPECT_GE(Captions, 2);
  }
}

// Every dialog over the main window in the light and the dark theme, written to the folder
// HW_SCREENSHOT_DIR names, for people to look at; skipped without it.
TEST_F(HostDialogTest, DialogsInBothThemesForPeopleToLookAt) {
  const char* Dir = std::getenv("HW_SCREENSHOT_DIR");
  if (Dir == nullptr) GTEST_SKIP() << "set HW_SCREENSHOT_DIR to write the pictures";
  TagManager().AddTag("lab", clGreen, "", "");
  TagManager().AddTag("router", clBlue, "", "");
  TagManager().AddTag("backup", RGBToColor(0xC0, 0x60, 0x00), "", "");
  Settings().SetInteger("WINDOW_WIDTH", 780);
  Settings().SetInteger("WINDOW_HEIGHT", 520);
  const TMainWindow Window = CreateMainWindow(*App);
  Window.Form->ShowForm();
  Settle();
  const auto Shoot = [&](const std::string& Name, TCustomForm& Dialog) {
    Dialog.ShowForm();
    for (const bool Dark : {false, true}) {
      g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", Dark, nullptr);
      ASSERT_TRUE(PumpUntil([Dark] { return (ColorBrightness(clWindow) < 128) == Dark; }));
      Settle();
      GdkPixbuf* Shot = Screenshot();
      ASSERT_NE(Shot, nullptr);
      const std::string File = std::string(Dir) + "/" + Name + (Dark ? "-dark.png" : "-light.png");
      EXPECT_TRUE(gdk_pixbuf_save(Shot, File.c_str(), "png", nullptr, nullptr)) << File;
      g_object_unref(Shot);
    }
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
    ASSERT_TRUE(PumpUntil([] { return ColorBrightness(clWindow) >= 128; }));
    if (&Dialog != Window.Form) Dialog.HideForm();
  };
  Shoot("main", *Window.Form);
  {
    TfmAddHost D(fmMain);
    Shoot("hostdialog-empty", D);
  }
  {
    TfmHostChecks E(fmMain);
    E.SetContext(THostChecks(), "");
    Shoot("probeeditor-empty", E);
  }
  {
    THostChecks Probes;
    Probes.AddNew(TCheckKind::ckTcp)->Port = 22;
    THostCheck* Http = Probes.AddNew(TCheckKind::ckHttp);
    Http->Path = "/health";
    Http->ExpectedText = "ok";
    TfmHostChecks E(fmMain);
    E.SetContext(Probes, "127.0.0.9");
    E.SelectIndex(1);
    Shoot("probeeditor-http", E);
  }
  {
    TfmBulkTags B(fmMain);
    B.SetHostCount(3);
    Shoot("bulktags", B);
  }
  Window.Quit();
  ASSERT_TRUE(PumpUntil([] { return fmMain == nullptr; }));
}

}  // namespace
