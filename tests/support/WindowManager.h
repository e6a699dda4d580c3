// A window manager (openbox) on the test's own X server, for tests of what only a window manager
// does: maximising, minimising, resizing by its frame. It changes where windows land, so such a
// test runs as a child of the test program (RunUnderWindowManager) with an X server of its own,
// and the other tests keep a server without one.
#pragma once

#include <fcntl.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/ChildRun.h"
#include "support/TempHome.h"

// From GDK's X11 back end; declared here because its header brings Xlib's macros (Status, Time,
// None, ...) into every test that includes this one.
extern "C" const char* gdk_x11_screen_get_window_manager_name(GdkScreen* Screen);

namespace HwTestSupport {

inline constexpr const char* WINDOW_MANAGER_MODE = "window-manager";

// Runs this test program again for the tests GtestFilter selects, HW_CHILD_TEST_MODE set to
// "window-manager": each starts its own X server and openbox there. Returns the child's exit code.
inline int RunUnderWindowManager(TTempHome& Home, const std::string& GtestFilter) {
  Home.Set("HW_CHILD_TEST_MODE", std::string(WINDOW_MANAGER_MODE));
  return RunChild({TestProgramPath(), "--gtest_filter=" + GtestFilter});
}

// openbox on the current display for as long as it lives; Started once it manages the screen.
class TWindowManager {
 public:
  // Starts openbox and pumps (Pump: one round of the caller's loop) until GDK sees it, at most
  // 10 s.
  explicit TWindowManager(const std::function<void()>& Pump) {
    if (!ProgramOnPath("openbox")) return;
    std::vector<char*> Args{const_cast<char*>("openbox"), const_cast<char*>("--sm-disable"), nullptr};
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
    const int Rc = ::posix_spawnp(&FPid, "openbox", &Actions, nullptr, Args.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    if (Rc != 0) {
      FPid = 0;
      return;
    }
    // openbox names itself before it manages windows, and a window shown while it starts stays
    // unmanaged (and unmapped): it is ready once it has framed a probe window (it sets the
    // frame's extents on it). A probe it missed is replaced by a new one every half second.
    GdkScreen* Screen = gdk_screen_get_default();
    GtkWidget* Probe = nullptr;
    gint64 ProbeShown = 0;
    const gint64 Deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while (g_get_monotonic_time() < Deadline) {
      const char* Name = gdk_x11_screen_get_window_manager_name(Screen);
      if (Name != nullptr && std::string(Name) != "unknown" &&
          (Probe == nullptr || g_get_monotonic_time() - ProbeShown > G_USEC_PER_SEC / 2)) {
        if (Probe != nullptr) gtk_widget_destroy(Probe);
        Probe = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(Probe), 10, 10);
        gtk_widget_show(Probe);
        ProbeShown = g_get_monotonic_time();
      }
      GdkWindow* Window = Probe != nullptr ? gtk_widget_get_window(Probe) : nullptr;
      if (Window != nullptr && Framed(Window)) {
        FStarted = true;
        break;
      }
      Pump();
    }
    if (Probe != nullptr) gtk_widget_destroy(Probe);
  }
  ~TWindowManager() {
    if (FPid <= 0) return;
    ::kill(FPid, SIGTERM);
    int ExitStatus = 0;
    ::waitpid(FPid, &ExitStatus, 0);
  }
  TWindowManager(const TWindowManager&) = delete;
  TWindowManager& operator=(const TWindowManager&) = delete;

  bool Started() const { return FStarted; }

 private:
  static bool Framed(GdkWindow* Window) {
    GdkAtom Type;
    gint Format = 0, Length = 0;
    guchar* Data = nullptr;
    const bool Found = gdk_property_get(Window, gdk_atom_intern_static_string("_NET_FRAME_EXTENTS"), GDK_NONE, 0, 4,
                                        FALSE, &Type, &Format, &Length, &Data) &&
                       Length > 0;
    g_free(Data);
    return Found;
  }

  pid_t FPid = 0;
  bool FStarted = false;
};

}  // namespace HwTestSupport
