// The menu-bar icon on a private session bus: without a tray host it is not offered (the window
// then closes for good, and starting minimised shows it minimised); with a StatusNotifier
// watcher started by the test the item registers, its exported menu holds "Show Hostwatch",
// "Pause All" and "Exit", and choosing "Pause All" there pauses every host, after which the
// item reads "Resume All"; the close button then only hides the window, and "Exit" ends it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/BoxAnswers.h"
#include "app/GUI.Main.h"
#include "app/GUI.Settings.h"
#include "core/Core.Host.h"
#include "core/Core.HostManager.h"
#include "core/Core.Settings.h"
#include "core/Core.Storage.h"
#include "core/Core.TagManager.h"
#include "platform/desktop/TrayIcon.Linux.h"
#include "platform/widgets/Widgets.ActnList.h"
#include "platform/widgets/Widgets.Menus.h"
#include "platform/widgets/Widgets.StdCtrls.h"
#include "support/ChildRun.h"
#include "support/CoreSingletons.h"
#include "support/GtkWindowTest.h"
#include "support/TempHome.h"
#include "varrow/tls/TlsPeers.h"

namespace {

// A StatusNotifier watcher in python3 (GIO): takes the watcher's name, accepts items, prints
// each item's title, status and menu labels ("MENU a|-|b"), the labels again whenever they
// change, and clicks the menu entry named on its command line once (printing "CLICKED").
const char* const WATCHER_SCRIPT = R"PY(
import sys
from gi.repository import Gio, GLib
XML = """<node><interface name="org.kde.StatusNotifierWatcher">
<method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
<method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
<property name="RegisteredStatusNotifierItems" type="as" access="read"/>
<property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
<property name="ProtocolVersion" type="i" access="read"/>
<signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
<signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
<signal name="StatusNotifierHostRegistered"/>
</interface></node>"""
click = sys.argv[1]
items, state = [], {"clicked": False, "labels": None}

def out(*a):
    print(*a, flush=True)

def layout(conn, name, menu):
    reply = conn.call_sync(name, menu, "com.canonical.dbusmenu", "GetLayout", GLib.Variant("(iias)", (0, -1, [])),
                           None, Gio.DBusCallFlags.NONE, 2000, None)
    entries = []
    for child in reply.unpack()[1][2]:
        ident, props, _ = child
        entries.append((ident, "-" if props.get("type") == "separator" else props.get("label", ""),
                        props.get("visible", True)))
    return entries

def watch(conn, name, path):
    try:
        props = conn.call_sync(name, path, "org.freedesktop.DBus.Properties", "GetAll",
                               GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)), None,
                               Gio.DBusCallFlags.NONE, 2000, None).unpack()[0]
        if state["labels"] is None:
            out("ITEM title=%s status=%s" % (props.get("Title"), props.get("Status")))
            out("ICON " + props.get("IconName", ""))
        entries = [e for e in layout(conn, name, props["Menu"]) if e[2]]
        labels = "|".join(e[1] for e in entries)
        if labels != state["labels"]:
            state["labels"] = labels
            out("MENU " + labels)
        if not state["clicked"]:
            for ident, label, _ in entries:
                if label == click:
                    conn.call_sync(name, props["Menu"], "com.canonical.dbusmenu", "Event",
                                   GLib.Variant("(isvu)", (ident, "clicked", GLib.Variant("i", 0), 0)), None,
                                   Gio.DBusCallFlags.NONE, 2000, None)
                    state["clicked"] = True
                    out("CLICKED")
    except Exception as e:
        out("ERROR", e)
    return True

def method_call(conn, sender, path, iface, method, params, invocation):
    if method == "RegisterStatusNotifierItem":
        service = params.unpack()[0]
        name, obj = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
        items.append(name + obj)
        invocation.return_value(None)
        out("REGISTERED")
        GLib.timeout_add(100, watch, conn, name, obj)
    else:
        invocation.return_value(None)

def get_property(conn, sender, path, iface, prop):
    return {"RegisteredStatusNotifierItems": GLib.Variant("as", items),
            "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
            "ProtocolVersion": GLib.Variant("i", 0)}[prop]

def bus_acquired(conn, name):
    info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
    conn.register_object("/StatusNotifierWatcher", info, method_call, get_property, None)

Gio.bus_own_name(Gio.BusType.SESSION, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE, bus_acquired,
                 lambda c, n: out("READY"), lambda c, n: out("LOST"))
GLib.MainLoop().run()
)PY";

class TrayIconTest : public TGtkWindowTest {
 protected:
  void SetUp() override {
    TGtkWindowTest::SetUp();
    if (IsSkipped()) return;
    if (!ProgramOnPath("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
    // A session bus of this test's own.
    const std::string Socket = Home.Path("bus");
    ASSERT_TRUE(Bus.Start({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
                           "--address=unix:path=" + Socket},
                          Home.Path("bus.log"), "unix:path="))
        << Bus.LogText();
    Home.Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + Socket);
  }
  void TearDown() override {
    Watcher.Stop();
    TGtkWindowTest::TearDown();
    HostManager().StopPinging();
    FreeCoreSingletons();
    Bus.Stop();
  }

  // The system's python3, which has the GObject bindings (python3-gi).
  static bool HasGi() { return RunChild({"/usr/bin/python3", "-c", "from gi.repository import Gio"}) == 0; }
  bool StartWatcher(const std::string& Click) {
    const std::string Script = Home.Path("watcher.py");
    std::ofstream(Script) << WATCHER_SCRIPT;
    return Watcher.Start({"/usr/bin/python3", Script, Click}, Home.Path("watcher.log"), "READY");
  }
  bool WatcherSaid(const std::string& Line) const { return Watcher.LogText().find(Line + "\n") != std::string::npos; }

  // Three hosts, the second paused.
  void AddHosts() {
    THostManager& M = HostManager();
    M.Add("127.0.0.1", "one");
    THost* P = M.Add("127.0.0.2", "two");
    {
      THostLockGuard Guard(M);
      P->Paused = true;
      M.Update(*P);
    }
    M.Add("127.0.0.3", "three");
  }
  static bool AllPaused(bool Paused) {
    THostLockGuard Guard(HostManager());
    for (int32_t I = 0; I < HostManager().GetCount(); ++I)
      if (HostManager().GetHost(I)->Paused != Paused) return false;
    return true;
  }

  TTempHome Home;
  tlspeer::TServer Bus, Watcher;
  HwTestSupport::TBoxAnswers Boxes;
};

TEST_F(TrayIconTest, WithoutATrayHostThereIsNoIconAndClosingEndsTheProgram) {
  EXPECT_FALSE(TTrayIcon::GetSupported()) << "a bus without a watcher";
  Settings().SetBoolean("MINIMISE_TO_TRAY", true);
  Settings().SetBoolean("START_MINIMISED", true);
  Settings().Flush();
  App->ShowMainForm = false;
  CreateMainWindow(*App);
  EXPECT_EQ(fmMain->TrayIcon(), nullptr);
  EXPECT_TRUE(App->ShowMainForm) << "starting minimised without an icon still shows the window";
  EXPECT_EQ(fmMain->WindowState(), TWindowState::wsMinimized);
  fmMain->ShowForm();
  fmMain->Close();
  ASSERT_TRUE(PumpUntil([] { return fmMain == nullptr; })) << "the close button ends the program";
}

TEST_F(TrayIconTest, TheItemRegistersAndItsPauseAllPausesEveryHost) {
  if (!HasGi()) GTEST_SKIP() << "python3-gi is not installed";
  AddHosts();
  ASSERT_TRUE(StartWatcher("Pause All")) << Watcher.LogText();
  EXPECT_TRUE(TTrayIcon::GetSupported());
  Settings().SetBoolean("MINIMISE_TO_TRAY", true);
  Settings().SetBoolean("AUTO_UPDATE", false);
  Settings().Flush();
  CreateMainWindow(*App).Form->ShowForm();
  ASSERT_NE(fmMain->TrayIcon(), nullptr);
  EXPECT_TRUE(fmMain->TrayIcon()->Visible());

  ASSERT_TRUE(PumpUntil([&] { return WatcherSaid("CLICKED"); })) << Watcher.LogText();
  EXPECT_TRUE(WatcherSaid("ITEM title=Hostwatch status=Active")) << Watcher.LogText();
  EXPECT_TRUE(WatcherSaid("MENU Show Hostwatch|-|Pause All|-|Exit")) << Watcher.LogText();
  // The picture: the program's tray icon drawn in black, in a file the host reads.
  const std::string Log = Watcher.LogText();
  const size_t Icon = Log.find("ICON ");
  ASSERT_NE(Icon, std::string::npos) << Log;
  const std::string IconFile = Log.substr(Icon + 5, Log.find('\n', Icon) - Icon - 5);
  const std::string Svg = tlspeer::ReadText(IconFile);
  EXPECT_NE(Svg.find("<svg"), std::string::npos) << IconFile;
  EXPECT_NE(Svg.find("stroke=\"#000000\""), std::string::npos) << Svg;
  // The settings dialog offers hiding to the menu bar now.
  {
    TfmSettings Dialog(nullptr);
    EXPECT_TRUE(Dialog.MinimiseToTrayBox().Enabled());
  }
  ASSERT_TRUE(PumpUntil([] { return AllPaused(true) && !fmMain->BatchRunning(); })) << "every host is paused";
  EXPECT_EQ(fmMain->PauseAllCaption(), "Resume All");
  ASSERT_TRUE(PumpUntil([&] { return WatcherSaid("MENU Show Hostwatch|-|Resume All|-|Exit"); })) << Watcher.LogText();

  // The same item again resumes them all.
  fmMain->PauseAllAction().Execute();
  ASSERT_TRUE(PumpUntil([] { return AllPaused(false) && !fmMain->BatchRunning(); })) << "every host runs again";
  EXPECT_EQ(fmMain->PauseAllCaption(), "Pause All");

  // Living in the menu bar, the close button only hides the window; monitoring goes on.
  fmMain->Close();
  ASSERT_TRUE(PumpUntil([] { return !fmMain->Visible(); }));
  Settle();
  ASSERT_NE(fmMain, nullptr);
  EXPECT_FALSE(App->Terminated()) << "the event loop goes on";
  EXPECT_TRUE(fmMain->RefreshTimer().Enabled());
  // Turning minimising to the menu bar off in the settings takes the icon away and brings the
  // hidden window back; turning it on again shows the icon.
  for (const bool On : {false, true}) {
    SCOPED_TRACE(On ? "on again" : "off");
    App->QueueAsyncCall(nullptr, [this, On] {
      for (int32_t I = 0; I < App->Screen().FormCount(); ++I)
        if (auto* D = dynamic_cast<TfmSettings*>(App->Screen().Forms(I))) {
          D->MinimiseToTrayBox().SetChecked(On);
          D->OKButton().Click();
        }
    });
    fmMain->ShowSettings(TSettingsPage::spGeneral);
    EXPECT_EQ(Settings().GetBoolean("MINIMISE_TO_TRAY", !On), On);
    ASSERT_NE(fmMain->TrayIcon(), nullptr);
    EXPECT_EQ(fmMain->TrayIcon()->Visible(), On);
    EXPECT_TRUE(fmMain->Visible());
  }
  fmMain->Close();
  ASSERT_TRUE(PumpUntil([] { return !fmMain->Visible(); }));
  EXPECT_FALSE(App->Terminated());
  // "Show Hostwatch" brings it back; "Exit" ends the program.
  fmMain->TrayMenu().Items().Items(0)->Click();
  EXPECT_TRUE(fmMain->Visible());
  fmMain->TrayMenu().Items().Items(4)->Click();
  ASSERT_TRUE(PumpUntil([] { return fmMain == nullptr; }));
}

}  // namespace
