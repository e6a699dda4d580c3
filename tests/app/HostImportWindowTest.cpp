// Importing through the main window's menu on a real X server (Xvfb started here): xdotool opens
// the File menu with F10 and chooses "Import Hosts...", types the path of a text file of loopback
// addresses into the desktop's file dialog and confirms the report; the hosts then show in the
// table. Screenshots of the file dialog in the light and the dark theme are kept in the
// temporary folder. A configuration imported the same way while a route is traced ends the trace
// and leaves the route view's host box empty, listing the imported hosts.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/BoxAnswers.h"
#include "app/GUI.Main.h"
#include "app/GUI.RouteView.h"
#include "app/HostRows.h"
#include "core/Core.ConfigTransfer.h"
#include "core/Core.HostManager.h"
#include "core/Core.Settings.h"
#include "core/Core.Storage.h"
#include "core/Core.TagManager.h"
#include "platform/widgets/Widgets.ActnList.h"
#include "platform/widgets/Widgets.Gtk.h"
#include "platform/widgets/Widgets.StdCtrls.h"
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
  // The import's question and report are answered by keys in the real boxes.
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

  // As a user: F10 opens the File menu, Down Item times and Return choose its Item-th entry; the
  // path File is typed into the file dialog titled Chooser; the message boxes titled Title that
  // follow, with Buttons[N] buttons the Nth, are answered with Return, one after the other. With
  // Shots, screenshots of the dialog in the light and the dark theme and of the last box are kept
  // under that name. True once Done holds after every step; false when a step never came.
  template <class F>
  bool ImportThroughTheMenu(int Item, const std::string& Chooser, const std::string& File, const std::string& Title,
                            const std::vector<size_t>& Buttons, const std::string& Shots, F Done) {
    // Steps run from a GLib timeout inside the dialogs' own loops (which run GLib's sources, not
    // the widget layer's timers), each once its window is up.
    size_t Stage = 0;  // 0 the dialog, then N + 1 awaits the Nth box
    int Ticks = 0;
    int ChooserTicks = 0;
    const size_t Last = Buttons.size() + 1;
    std::function<void()> Step = [&] {
      // A window that never shows what is awaited is closed, so the test fails instead of hanging.
      if (++Ticks % 100 == 0 && Stage < Last) Xdotool("key Escape");
      if (Stage == 0) {
        // Once up, the dialog gets a second to fill and paint itself.
        GtkWindow* Dialog = VisibleWindow(Chooser, GTK_TYPE_FILE_CHOOSER_DIALOG);
        if (Dialog == nullptr) return;
        // The desktop's dialog remembers a size larger than the test screen: fit it in.
        if (ChooserTicks == 0) {
          gtk_window_resize(Dialog, 640, 420);
          gtk_window_move(Dialog, 40, 40);
        }
        if (++ChooserTicks < 5) return;
        Stage = 1;
        for (const bool Dark : {false, true}) {
          if (Shots.empty()) break;
          g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", Dark, nullptr);
          Settle();
          GdkPixbuf* Shot = Screenshot((Shots + (Dark ? "-dark.png" : "-light.png")).c_str());
          ASSERT_NE(Shot, nullptr);
          g_object_unref(Shot);
        }
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
        Settle();
        // Without a window manager the dialog takes the keyboard focus itself; a typed "/" opens
        // its location field.
        gdk_window_focus(gtk_widget_get_window(GTK_WIDGET(Dialog)), GDK_CURRENT_TIME);
        Settle();
        Xdotool("type /");
        Settle();
        Xdotool("type --delay 20 '" + File.substr(1) + "'");
        Settle();
        Xdotool("key Return");
        return;
      }
      if (Stage >= Last) return;
      // A box is told from the one before by its buttons: the next may be up before a tick sees
      // the one before gone.
      const auto* Box = dynamic_cast<TfmBox*>(App->Screen().ActiveForm());
      if (Box == nullptr || !Box->IsVisible() || Box->Caption() != Title ||
          Box->ChoiceButtons().size() != Buttons[Stage - 1])
        return;
      ++Stage;
      if (Stage == Last && !Shots.empty()) {
        GdkPixbuf* Shot = Screenshot((Shots + "-report.png").c_str());
        if (Shot != nullptr) g_object_unref(Shot);
      }
      Xdotool("search --sync --onlyvisible --name '^" + Title + "$' windowfocus --sync key Return");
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

    Xdotool("search --sync --onlyvisible --name '^Hostwatch$' windowfocus --sync key F10");
    Settle();
    for (int I = 0; I < Item; ++I) {
      Xdotool("key Down");
      Settle();
    }
    Xdotool("key Return");
    const bool Ended = PumpUntil([&] { return Stage == Last && Done(); });
    if (!Ended) ADD_FAILURE() << "stage " << Stage << " of " << Last;
    return Ended;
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

  // "Import Hosts..." is the File menu's third entry; its report is one box.
  ASSERT_TRUE(ImportThroughTheMenu(3, "Import Hosts", File, "Import Hosts", {1}, "hostwatch-importhosts",
                                   [&] { return TableAddresses().size() == 3; }))
      << TableAddresses().size() << " rows";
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

// A configuration imported through the menu while a host's route is traced: the trace ends, the
// hop list empties, and the host box lists the imported hosts with nothing in its field, where
// the traced host's name showed (that host is gone; Return would have traced its name).
TEST_F(HostImportWindowTest, AConfigurationImportedDuringATraceEmptiesTheRouteView) {
  if (!ProgramOnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  HostManager().Add("127.0.0.21", "kept");
  const std::string File = Home.Root() + "/kept.db";
  ExportConfiguration(DB(), File);
  const int32_t Gone = HostManager().Add("127.0.0.22", "gone")->Id;
  Settings().SetInteger("WINDOW_WIDTH", 780);
  Settings().SetInteger("WINDOW_HEIGHT", 520);
  const TMainWindow Window = CreateMainWindow(*App);
  Window.Form->ShowForm();
  ASSERT_TRUE(PumpUntil([] { return fmMain->HostTree().RootNodeCount() == 2; }));
  ASSERT_TRUE(StartTraceOfHost(Gone));
  TRouteViewHelper& Route = fmMain->RouteView();
  Settle();
  GtkWidget* Field = NativeWidget(Route.HostBox());
  ASSERT_TRUE(GTK_IS_ENTRY(Field));
  ASSERT_STREQ(gtk_entry_get_text(GTK_ENTRY(Field)), "gone");

  // "Import Configuration..." is the File menu's fifth entry; a question (No, Yes) and a report
  // (OK) follow.
  ASSERT_TRUE(ImportThroughTheMenu(5, "Import Configuration", File, "Import", {2, 1}, "",
                                   [&] { return Route.HostBox().Items().Count() == 1; }));
  EXPECT_FALSE(Route.Tracing()) << "the trace ended";
  EXPECT_EQ(Route.Tree().RootNodeCount(), 0u) << "the hops are gone";
  EXPECT_EQ(Route.HostBox().Items()[0], "kept") << "the host box lists the imported hosts";
  EXPECT_EQ(Route.HostBox().ItemIndex(), -1);
  Settle();
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(Field)), "") << "the field still names the host that is gone";
  Window.Quit();
  ASSERT_TRUE(PumpUntil([] { return fmMain == nullptr; }));
}

}  // namespace
