// The program's dialogs as the window manager sees them (openbox on an X server of the test's own,
// in a child run of this program): the message box, settings, legend, alert action dialogs, host
// dialog and about box are dialog windows (_NET_WM_WINDOW_TYPE_DIALOG) kept above the window they
// were opened from (WM_TRANSIENT_FOR), and ask for a minimum size (WM_NORMAL_HINTS) that is their
// content's, so that openbox does not shrink them below it; the fixed-size ones ask for the same
// maximum and get neither a maximise button nor a resize frame.
// A message box opened from the settings stays above the settings.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/BoxAnswers.h"
#include "app/GUI.AboutForm.h"
#include "app/GUI.AddHost.h"
#include "app/GUI.EmailSettings.h"
#include "app/GUI.ExecSettings.h"
#include "app/GUI.Legend.h"
#include "app/GUI.MessageBox.h"
#include "app/GUI.Settings.h"
#include "app/GUI.SoundSettings.h"
#include "core/Core.Settings.h"
#include "platform/widgets/Widgets.Gtk.h"
#include "platform/widgets/Widgets.Input.h"
#include "support/ChildRun.h"
#include "support/CoreSingletons.h"
#include "support/GtkWindowTest.h"
#include "support/TempHome.h"
#include "support/WindowManager.h"

// From GDK's X11 back end (its header brings Xlib's macros).
extern "C" unsigned long gdk_x11_window_get_xid(GdkWindow* Window);

namespace {

// The X window of a form's top-level window, or null.
GdkWindow* WindowOf(const TCustomForm& Form) {
  GtkWidget* W = NativeWidget(Form);
  return W != nullptr ? gtk_widget_get_window(gtk_widget_get_toplevel(W)) : nullptr;
}

// A 32-bit property of Window as the X server holds it (atoms as their names).
std::vector<long> Longs(GdkWindow* Window, const char* Name) {
  GdkAtom Type;
  gint Format = 0, Length = 0;
  guchar* Data = nullptr;
  std::vector<long> Out;
  if (gdk_property_get(Window, gdk_atom_intern(Name, FALSE), GDK_NONE, 0, 64, FALSE, &Type, &Format, &Length, &Data) &&
      Format == 32)
    Out.assign(reinterpret_cast<long*>(Data), reinterpret_cast<long*>(Data) + Length / sizeof(long));
  g_free(Data);
  return Out;
}

std::vector<std::string> Atoms(GdkWindow* Window, const char* Name) {
  GdkAtom Type;
  gint Format = 0, Length = 0;
  guchar* Data = nullptr;
  std::vector<std::string> Out;
  if (gdk_property_get(Window, gdk_atom_intern(Name, FALSE), gdk_atom_intern_static_string("ATOM"), 0, 64, FALSE, &Type,
                       &Format, &Length, &Data))
    for (gint I = 0; I < Length / static_cast<gint>(sizeof(GdkAtom)); ++I) {
      gchar* A = gdk_atom_name(reinterpret_cast<GdkAtom*>(Data)[I]);
      Out.emplace_back(A);
      g_free(A);
    }
  g_free(Data);
  return Out;
}

bool Has(const std::vector<std::string>& List, const char* Item) {
  return std::find(List.begin(), List.end(), Item) != List.end();
}

class DialogWindowsTest : public TGtkWindowTest {
 protected:
  void TearDown() override {
    TGtkWindowTest::TearDown();
    FreeCoreSingletons();
  }

  // In the parent: runs the current test again as a child under a window manager. True when
  // this is the child, which goes on with the test.
  bool InChild() {
    if (ChildTestMode(HwTestSupport::WINDOW_MANAGER_MODE)) return true;
    if (!ProgramOnPath("openbox") || !ProgramOnPath("xdotool")) {
      Skip = "openbox or xdotool is not installed";
      return false;
    }
    const ::testing::TestInfo* Info = ::testing::UnitTest::GetInstance()->current_test_info();
    EXPECT_EQ(HwTestSupport::RunUnderWindowManager(Home, std::string(Info->test_suite_name()) + "." + Info->name()), 0)
        << "the child run under the window manager failed";
    return false;
  }

  // Checks Dialog, shown and managed by openbox, against what a dialog above Parent asks of
  // the window manager, keeps a screenshot named after Name in the temporary folder, and then
  // tries to shrink the dialog through the window manager.
  void CheckDialog(TCustomForm& Dialog, TCustomForm& Parent, bool Fixed, const std::string& Name) {
    GdkWindow* W = nullptr;
    // openbox lists the actions it allows once it manages the window.
    ASSERT_TRUE(PumpUntil([&] { return (W = WindowOf(Dialog)) != nullptr && !Atoms(W, "_NET_WM_ALLOWED_ACTIONS").empty(); }))
        << "not managed";
    Settle();
    std::string File = "hostwatch-dialog-" + Name + ".png";
    std::replace(File.begin(), File.end(), ' ', '-');
    if (GdkPixbuf* Shot = Screenshot(File.c_str())) g_object_unref(Shot);
    EXPECT_EQ(Atoms(W, "_NET_WM_WINDOW_TYPE"), std::vector<std::string>{"_NET_WM_WINDOW_TYPE_DIALOG"});
    const std::vector<long> Transient = Longs(W, "WM_TRANSIENT_FOR");
    ASSERT_EQ(Transient.size(), 1u) << "transient for no window";
    EXPECT_EQ(static_cast<unsigned long>(Transient[0]), gdk_x11_window_get_xid(WindowOf(Parent))) << "above its parent";

    // WM_SIZE_HINTS: flags, 4 obsolete fields, minimum width and height, maximum width and height.
    const std::vector<long> Hints = Longs(W, "WM_NORMAL_HINTS");
    ASSERT_GE(Hints.size(), 9u);
    constexpr long P_MIN_SIZE = 1 << 4, P_MAX_SIZE = 1 << 5;
    const TSizeConstraints& C = Dialog.Constraints();
    EXPECT_GT(C.MinWidth, 100);
    EXPECT_GT(C.MinHeight, 50);
    EXPECT_TRUE(Hints[0] & P_MIN_SIZE) << "no minimum size";
    EXPECT_EQ(Hints[5], C.MinWidth);
    EXPECT_EQ(Hints[6], C.MinHeight);
    const std::vector<std::string> Allowed = Atoms(W, "_NET_WM_ALLOWED_ACTIONS");
    EXPECT_TRUE(Has(Allowed, "_NET_WM_ACTION_CLOSE"));
    if (Fixed) {
      EXPECT_TRUE(Hints[0] & P_MAX_SIZE) << "no maximum size";
      EXPECT_EQ(Hints[7], C.MaxWidth);
      EXPECT_EQ(Hints[8], C.MaxHeight);
      EXPECT_FALSE(Has(Allowed, "_NET_WM_ACTION_MAXIMIZE_HORZ"));
      EXPECT_FALSE(Has(Allowed, "_NET_WM_ACTION_RESIZE"));
    }

    // The window manager keeps the size at the minimum when asked for less.
    const std::string Xid = std::to_string(gdk_x11_window_get_xid(W));
    ASSERT_EQ(RunChild({"xdotool", "windowsize", Xid, "40", "30"}), 0);
    Settle();
    Settle();
    EXPECT_GE(gdk_window_get_width(W), C.MinWidth);
    EXPECT_GE(gdk_window_get_height(W), C.MinHeight);
    EXPECT_GE(Dialog.Width(), C.MinWidth);
    EXPECT_GE(Dialog.Height(), C.MinHeight);
  }

  // Runs Open, which shows a dialog modally; once it is on screen Check runs on it and Escape
  // closes it.
  void WhileModal(const std::function<void()>& Open, const std::function<void(TCustomForm&)>& Check) {
    const size_t Depth = App->ModalForms().size() + 1;
    bool Queued = false;
    App->AddModalHandler(this, [&] {
      if (Queued || App->ModalForms().size() != Depth) return;
      Queued = true;
      TCustomForm* Dialog = App->ModalForms().back();
      App->QueueAsyncCall(Dialog, [this, Dialog, &Check] {
        Check(*Dialog);
        Dialog->DialogKey(VK_ESCAPE, {});
        // A dialog without a cancel button of its own.
        if (Dialog->ModalResult == mrNone) Dialog->ModalResult = mrCancel;
      });
    });
    Open();
    App->RemoveModalHandlers(this);
    EXPECT_TRUE(Queued) << "no dialog ran";
  }

  TTempHome Home;
  std::string Skip;
};

TEST_F(DialogWindowsTest, DialogsAreDialogsAboveTheirParentAndNoSmallerThanTheirContent) {
  if (!InChild()) {
    if (!Skip.empty()) GTEST_SKIP() << Skip;
    return;
  }
  HwTestSupport::TWindowManager Wm([this] { App->HandleMessage(); });
  ASSERT_TRUE(Wm.Started()) << "openbox did not start";
  HwTestSupport::TRealBoxes RealBoxes;
  Settings();
  auto* Parent = App->CreateForm<TForm>();
  Parent->SetCaption("Hostwatch");
  Parent->SetBounds(20, 20, 900, 700);
  Parent->ShowForm();
  ASSERT_TRUE(PumpUntil([&] { return WindowOf(*Parent) != nullptr && gdk_window_is_viewable(WindowOf(*Parent)); }));
  Settle();

  struct TCase {
    const char* Name;
    std::function<void()> Open;
    bool Fixed;
  };
  std::string Program, Args, Sound, Recipients;
  TEmailSettings Email;
  const std::vector<TCase> Cases = {
      {"message box", [] { ShowInformation("Dialog test", ""); }, true},
      {"settings", [&] { ShowSettingsDialog(Parent, TSettingsPage::spGeneral); }, true},
      {"program dialog", [&] { ShowExecSettingsDialog(Parent, Program, Args); }, false},
      {"sound dialog", [&] { ShowSoundSettingsDialog(Parent, Sound); }, false},
      {"e-mail dialog", [&] { ShowEmailSettingsDialog(Parent, Email, Recipients); }, true},
      {"host dialog", [&] { ShowAddHostDialog(Parent); }, true},
      {"about box", [&] { ShowAboutBox(Parent); }, true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    WhileModal(Case.Open, [&](TCustomForm& Dialog) {
      CheckDialog(Dialog, *Parent, Case.Fixed, Case.Name);
      if (std::string(Case.Name) == "settings") {
        // A box asked from the settings stays above the settings.
        SCOPED_TRACE("message box over the settings");
        WhileModal([] { ShowWarning("Nested dialog test", ""); },
                   [&](TCustomForm& Box) { CheckDialog(Box, Dialog, true, "box over settings"); });
      }
    });
  }

  // The legend is modeless.
  auto* Legend = new TfmLegend(Parent, nullptr);
  Legend->ShowForm();
  {
    SCOPED_TRACE("legend");
    CheckDialog(*Legend, *Parent, true, "legend");
  }
  Legend->Close();
  Settle();
}

}  // namespace
