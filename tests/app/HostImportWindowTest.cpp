// Importing hosts through the main window's menu on a real X server (Xvfb started here):
// xdotool opens the File menu with F10 and chooses "Import Hosts...", types the path of a text
// file of loopback addresses into the desktop's file dialog and confirms the report; the hosts
// then show in the table. Screenshots of the file dialog in the light and the dark theme are
// kept in the temporary folder.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/BoxAnswers.h"
#include "app/GUI.Main.h"
#include "core/Core.HostManager.h"
#include "core/Core.Settings.h"
#include "core/Core.Storage.h"
#include "core/Core.TagManager.h"
#include "support/ChildRun.h"
#include "support/CoreSingletons.h"
#include "support/GtkWindowTest.h"
#include "support/TempHome.h"

namespace {

// The visible top-level window titled Title whose type is Type (a GType test), or null.
GtkWindow* VisibleWindow(const std::string& Title, GType Type) {
  GtkWindow* Found = nullptr;
  GList* Windows = gtk_window_list_toplevels();
  for (GList* L = Windows; L != nullptr; L = L->next) {
    GtkWindow* W = GTK_WINDOW(L->data);
    const char* T = gtk_window_get_title(W);
    if (G_TYPE_CHECK_INSTANCE_TYPE(W, Type) && gtk_widget_get_mapped(GTK_WIDGET(W)) && T != nullptr && Title == T)
      Found = W;
  }
  g_list_free(Windows);
  return Found;
}

class HostImportWindowTest : public TGtkWindowTest {
 protected:
  // The import's report is answered by a key in the real box.
  HwTestSupport::TRealBoxes RealBoxes;
  void TearDown() override {
    TGtkWindowTest::TearDown();
    FreeCoreSingletons();
  }

  static void Xdotool(const std::string& Command) {
    ASSERT_EQ(RunChild({"sh", "-c", "xdotool " + Command}), 0) << Command;
  }

  std::vector<std::string> TableAddresses() {
    std::vector<std::string> Out;
    CommonTree::TArborlineStringTree& Tree = fmMain->HostTree();
    for (PVirtualNode N = Tree.GetFirst(); N != nullptr; N = Tree.GetNext(N))
      Out.push_back(Tree.GetText(N, TTableViewHelper::colAddress));
    return Out;
  }

  TTempHome Home;
};

TEST_F(HostImportWindowTest, ImportsLoopbackHostsFromATextFileThroughTheMenu) {
  if (!ProgramOnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  const std::string File = Home.Root() + "/loopback-hosts.txt";
  std::ofstream(File) << "# loopback hosts\nAddress,Name\n127.0.0.21,first loopback\n127.0.0.22,second\n::1 # six\n";
  Settings().SetInteger("WINDOW_WIDTH", 780);
  Settings().SetInteger("WINDOW_HEIGHT", 520);
  const TMainWindow Window = CreateMainWindow(*App);
  Window.Form->ShowForm();
  Settle();

  // Steps run from a GLib timeout inside the dialogs' own loops (which run GLib's sources, not
  // the widget layer's timers), each once its window is up.
  int Stage = 0;
  int Ticks = 0;
  int ChooserTicks = 0;
  std::function<void()> Step = [&] {
    // A dialog that never shows what is awaited is closed, so the test fails instead of hanging.
    if (++Ticks % 100 == 0 && Stage < 2) Xdotool("key Escape");
    if (Stage == 0) {
      // Once up, the chooser gets a second to fill and paint itself.
      GtkWindow* Chooser = VisibleWindow("Import Hosts", GTK_TYPE_FILE_CHOOSER_DIALOG);
      if (Chooser == nullptr) return;
      // The desktop's chooser remembers a size larger than the test screen: fit it in.
      if (ChooserTicks == 0) {
        gtk_window_resize(Chooser, 640, 420);
        gtk_window_move(Chooser, 40, 40);
      }
      if (++ChooserTicks < 5) return;
      Stage = 1;
      for (const bool Dark : {false, true}) {
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", Dark, nullptr);
        Settle();
        GdkPixbuf* Shot = Screenshot(Dark ? "hostwatch-importhosts-dark.png" : "hostwatch-importhosts-light.png");
        ASSERT_NE(Shot, nullptr);
        g_object_unref(Shot);
      }
      g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
      Settle();
      // Without a window manager the dialog takes the keyboard focus itself; a typed "/" opens
      // the chooser's location field.
      gdk_window_focus(gtk_widget_get_window(GTK_WIDGET(Chooser)), GDK_CURRENT_TIME);
      Settle();
      Xdotool("type /");
      Settle();
      Xdotool("type --delay 20 '" + File.substr(1) + "'");
      Settle();
      Xdotool("key Return");
    } else if (Stage == 1) {
      const auto* Box = dynamic_cast<TfmBox*>(App->Screen().ActiveForm());
      if (Box == nullptr || !Box->IsVisible() || Box->Caption() != "Import Hosts") return;
      Stage = 2;
      GdkPixbuf* Shot = Screenshot("hostwatch-importhosts-report.png");
      if (Shot != nullptr) g_object_unref(Shot);
      Xdotool("search --sync --onlyvisible --name '^Import Hosts$' windowfocus --sync key Return");
    }
  };
  struct TSourceGuard {
    guint Id;
    ~TSourceGuard() { g_source_remove(Id); }
  } Driver{g_timeout_add(
      200,
      +[](gpointer Data) -> gboolean {
        (*static_cast<std::function<void()>*>(Data))();
        return G_SOURCE_CONTINUE;
      },
      &Step)};

  // F10 opens the File menu; its third item is "Import Hosts...".
  Xdotool("search --sync --onlyvisible --name '^Hostwatch$' windowfocus --sync key F10");
  Settle();
  for (int I = 0; I < 3; ++I) {
    Xdotool("key Down");
    Settle();
  }
  Xdotool("key Return");
  ASSERT_TRUE(PumpUntil([&] { return Stage == 2 && TableAddresses().size() == 3; }))
      << "stage " << Stage << ", " << TableAddresses().size() << " rows";
  EXPECT_EQ(TableAddresses(), (std::vector<std::string>{"127.0.0.21", "127.0.0.22", "::1"}));
  {
    THostLockGuard Guard(HostManager());
    ASSERT_NE(HostManager().FindByAddress("127.0.0.21"), nullptr);
    EXPECT_EQ(HostManager().FindByAddress("127.0.0.21")->DisplayName, "first loopback");
    EXPECT_EQ(HostManager().FindByAddress("::1")->DisplayName, "six");
  }
  Window.Quit();
  ASSERT_TRUE(PumpUntil([] { return fmMain == nullptr; }));
}

}  // namespace
