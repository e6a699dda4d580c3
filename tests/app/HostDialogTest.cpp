// The host dialog: its input checks as a table; the dialog on a real X server (Xvfb) driven by
// xdotool through the main window: a loopback host (127.0.0.5) is added through the dialog with
// Ctrl+N and gets live results, is edited, paused, resumed and removed after the confirmation;
// screenshots of the dialog in the light and the dark theme are kept in the temporary folder.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "app/GUI.AddHost.h"
#include "app/GUI.Main.h"
#include "brisel/source/tagbar/Brisel.TagBar.h"
#include "core/Core.Host.h"
#include "core/Core.HostManager.h"
#include "core/Core.Settings.h"
#include "core/Core.Storage.h"
#include "core/Core.TagManager.h"
#include "platform/widgets/Widgets.ActnList.h"
#include "platform/widgets/Widgets.ExtCtrls.h"
#include "platform/widgets/Widgets.Spin.h"
#include "platform/widgets/Widgets.StdCtrls.h"
#include "support/ChildRun.h"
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
      {"[::1]", false, 50, 200, 500, THostInputField::hfNone, "", "any text without blanks is left to the resolver"},
      {"  host.example.test\t\n", false, 50, 200, 500, THostInputField::hfNone, "", "outer blanks are trimmed"},
      {"", false, 50, 200, 500, THostInputField::hfAddress, "Please enter an address or hostname.", "empty"},
      {" \t\r\n", false, 50, 200, 500, THostInputField::hfAddress, "Please enter an address or hostname.",
       "only blanks and control characters"},
      {"two words", false, 50, 200, 500, THostInputField::hfAddress, "Address cannot contain spaces.", "inner space"},
      {"a\tb", false, 50, 200, 500, THostInputField::hfNone, "", "an inner tab is not looked for"},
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
    const THostInputError E = ValidateHostInput(R.Address, R.Custom, R.Good, R.Degraded, R.Critical);
    EXPECT_EQ(E.Field, R.Field);
    EXPECT_EQ(E.Message, R.Message);
  }
  EXPECT_EQ(TrimHostText("\x01 a b\x1f "), "a b");
}

bool IcmpAllowed() {
  const int Fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
  if (Fd < 0) return false;
  ::close(Fd);
  return true;
}

class HostDialogTest : public TGtkWindowTest {
 protected:
  void TearDown() override {
    if (App) g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
    TGtkWindowTest::TearDown();
    FreeTagManager();
    FreeHostManager();
    FreeSettings();
    FreeLocalSettings();
    FreeDB();
  }

  // The open host dialog, or null.
  TfmAddHost* Dialog() {
    for (int32_t I = 0; I < App->Screen().FormCount(); ++I)
      if (auto* D = dynamic_cast<TfmAddHost*>(App->Screen().Forms(I)); D != nullptr && D->IsVisible()) return D;
    return nullptr;
  }

  // Keys for the window titled Title, through the X server.
  static void Keys(const std::string& Title, const std::string& Command) {
    ASSERT_EQ(RunChild({"sh", "-c",
                        "w=$(xdotool search --sync --onlyvisible --name '^" + Title +
                            "$' | head -n1) && xdotool windowfocus --sync \"$w\" && xdotool " + Command}),
              0)
        << Command;
  }

  // Runs Start (a command that shows a dialog and returns when it is closed), and Step from
  // inside the dialog's modal loop; Step must close the dialog.
  // Ready, when given, tells that the dialog is up.
  void WhileModal(const std::function<void()>& Start, const std::function<void()>& Step,
                  const std::function<bool()>& Ready = {}) {
    bool Ran = false;
    auto* Driver = new TTimer(App.get());
    Driver->SetInterval(200);
    Driver->SetOnTimer([&](TComponent*) {
      if (Ran || (Ready && !Ready())) return;
      Ran = true;
      Step();
    });
    Driver->SetEnabled(true);
    Start();
    EXPECT_TRUE(PumpUntil([&] { return Ran; }));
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

TEST_F(HostDialogTest, AddsEditsPausesResumesAndRemovesAHostThroughTheDialog) {
  if (!IcmpAllowed()) GTEST_SKIP() << "ICMP datagram sockets are not allowed here; run tools/test.sh";
  if (!ProgramOnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  TagManager().AddTag("lab", clGreen, "", "");
  TagManager().AddTag("router", clBlue, "", "");
  Settings().SetInteger("WINDOW_WIDTH", 780);
  Settings().SetInteger("WINDOW_HEIGHT", 520);
  const TMainWindow Window = CreateMainWindow(*App);
  Window.Form->ShowForm();
  Settle();

  // Add: Ctrl+N in the main window opens the dialog; the address is typed with outer blanks,
  // a screenshot is taken in each theme, Return confirms.
  WhileModal([&] {
    Keys("Hostwatch", "key --clearmodifiers ctrl+n");
    PumpUntil([&] { return Find("127.0.0.5") != nullptr; });
  }, [&] {
    TfmAddHost* D = Dialog();
    ASSERT_NE(D, nullptr);
    EXPECT_EQ(D->Caption(), "Add Host");
    EXPECT_FALSE(D->OKButton().Enabled()) << "nothing typed yet";
    Keys("Add Host", "type --delay 20 '  127.0.0.5 '");
    Keys("Add Host", "key Tab");
    Keys("Add Host", "type --delay 20 'fifth loopback'");
    ASSERT_TRUE(PumpUntil([&] { return D->DisplayNameEdit().Text() == "fifth loopback"; }));
    EXPECT_TRUE(D->OKButton().Enabled());
    D->TagBar().CheckTag(D->TagBar().GetTag(0).ID, true);
    D->UseCustomSettingsBox().SetChecked(true);
    for (const bool Dark : {false, true}) {
      g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", Dark, nullptr);
      Settle();
      GdkPixbuf* Shot = Screenshot(Dark ? "hostwatch-hostdialog-dark.png" : "hostwatch-hostdialog-light.png");
      ASSERT_NE(Shot, nullptr);
      g_object_unref(Shot);
    }
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
    Keys("Add Host", "key Return");
  }, [&] { return Dialog() != nullptr; });
  ASSERT_NE(Find("127.0.0.5"), nullptr) << "the host was not added";
  const int32_t Id = Find("127.0.0.5")->Id;
  ASSERT_TRUE(PumpUntil([&] {
    const THostSnapshot* S = Find("127.0.0.5");
    return S != nullptr && S->Status == THostStatus::hsOnline && S->LastLatency >= 0;
  })) << "no live results for the new host";
  {
    THostLockGuard Guard(HostManager());
    THost* Host = HostManager().FindById(Id);
    ASSERT_NE(Host, nullptr);
    EXPECT_EQ(Host->Address, "127.0.0.5") << "stored without the outer blanks";
    EXPECT_EQ(Host->DisplayName, "fifth loopback");
    EXPECT_TRUE(Host->UseCustomSettings);
    EXPECT_EQ(Host->ThresholdGood, 50);
    EXPECT_EQ(Host->TagIds, (TIntegerList{TagManager().FindByName("lab")->Id}));
  }

  // Edit: the dialog opens filled and says Save; the name changes and the thresholds go off.
  SelectOnlyRow();
  fmMain->HostEditAction().Update();
  ASSERT_TRUE(fmMain->HostEditAction().Enabled());
  WhileModal([&] { fmMain->HostEditAction().Execute(); }, [&] {
    TfmAddHost* D = Dialog();
    ASSERT_NE(D, nullptr);
    EXPECT_EQ(D->Caption(), "Edit Host");
    EXPECT_EQ(D->AddressEdit().Text(), "127.0.0.5");
    EXPECT_TRUE(D->OKButton().Enabled());
    EXPECT_EQ(D->OKButton().Caption(), "Save");
    EXPECT_TRUE(D->UseCustomSettingsBox().Checked());
    D->UseCustomSettingsBox().SetChecked(false);
    EXPECT_FALSE(D->ThresholdGoodEdit().Enabled());
    D->DisplayNameEdit().SetText("renamed");
    Keys("Edit Host", "key Return");
  });
  {
    THostLockGuard Guard(HostManager());
    THost* Host = HostManager().FindById(Id);
    ASSERT_NE(Host, nullptr);
    EXPECT_EQ(Host->DisplayName, "renamed");
    EXPECT_FALSE(Host->UseCustomSettings);
    EXPECT_EQ(Host->ThresholdGood, 0);
  }

  // Pause and resume.
  SelectOnlyRow();
  fmMain->HostPauseAction().Execute();
  ASSERT_TRUE(PumpUntil([&] { return Find("127.0.0.5")->Paused; }));
  SelectOnlyRow();
  fmMain->HostResumeAction().Execute();
  ASSERT_TRUE(PumpUntil([&] { return !Find("127.0.0.5")->Paused; }));

  // Remove asks first: Escape keeps the host, Return (Yes, the default) removes it.
  SelectOnlyRow();
  fmMain->HostTree().SetFocus();
  WhileModal([&] { fmMain->HostRemoveAction().Execute(); }, [&] { Keys("Remove Host", "key Escape"); });
  EXPECT_NE(Find("127.0.0.5"), nullptr) << "answered No";
  SelectOnlyRow();
  WhileModal([&] { fmMain->HostRemoveAction().Execute(); }, [&] { Keys("Remove Host", "key Return"); });
  EXPECT_EQ(Find("127.0.0.5"), nullptr) << "answered Yes";
  {
    THostLockGuard Guard(HostManager());
    EXPECT_EQ(HostManager().FindById(Id), nullptr);
  }
  Window.Quit();
  ASSERT_TRUE(PumpUntil([] { return fmMain == nullptr; }));
}

}  // namespace
