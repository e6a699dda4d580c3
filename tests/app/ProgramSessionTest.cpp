// The program as a user drives it under a window manager: hosts imported through the file
// chooser (a path typed and Enter), the configuration exported, the window maximised by a double
// click on its title bar, Ctrl+Q. GTK must have nothing to complain about on the way: no warning
// or critical in what the program writes to its standard error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/Core.Settings.h"
#include "support/ChildRun.h"
#include "support/CoreSingletons.h"
#include "support/GtkWindowTest.h"
#include "support/TempHome.h"
#include "support/WindowManager.h"

namespace {

// Drives the program started as "$EXE" with the hosts file "$HOSTS"; writes the configuration
// to "$EXPORT". Every wait is bounded; a step that fails names itself and ends the script.
constexpr const char* SESSION_SCRIPT = R"SH(
# A failed step names itself and the program's windows on screen.
fail() {
  echo "session: $1" >&2
  for w in $(xdotool search --all --onlyvisible --pid "$pid" --name . 2>/dev/null); do
    echo "  window $w: $(xdotool getwindowname "$w")" >&2
  done
  kill "$pid" 2>/dev/null
  exit 1
}
# Waits (at most 60 s: the sanitizer build is slow) for a visible window of the program titled
# $1; prints its id.
window() {
  for _ in $(seq 600); do
    w=$(xdotool search --all --onlyvisible --pid "$pid" --name "^$1\$" 2>/dev/null | tail -n1)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.1
  done
  return 1
}
step() { echo "$(date +%T.%N | cut -c1-12) $1"; }
"$EXE" 2>"$ERRORS" &
pid=$!
main=$(window Hostwatch) || fail "the window never appeared"
xdotool windowactivate --sync "$main" || fail "the window took no focus"
step "shown"
sleep 1

# File > Import Hosts: the path typed into the chooser's location field, then Enter.
xdotool key --clearmodifiers alt+f && sleep 0.5 && xdotool key i
chooser=$(window "Import Hosts") || fail "no import chooser"
# The path typed into the chooser's location field, then Enter; tried again when a busy machine
# lost the keys (the chooser is still open after a while).
titled() { xdotool search --all --onlyvisible --pid "$pid" --name "^$1\$" 2>/dev/null; }
for _ in 1 2 3; do
  sleep 1.5
  xdotool windowactivate --sync "$chooser" 2>/dev/null || break
  xdotool key --clearmodifiers ctrl+l && sleep 0.5
  xdotool type --delay 20 "$HOSTS" && sleep 0.5 && xdotool key Return
  for _ in $(seq 200); do titled "Import Hosts" | grep -qx "$chooser" || break; sleep 0.1; done
  titled "Import Hosts" | grep -qx "$chooser" || break
done
titled "Import Hosts" | grep -qx "$chooser" && fail "the import chooser stayed"
box=$(window "Import Hosts") || fail "no import report"
xdotool windowactivate --sync "$box" && sleep 0.5 && xdotool key Return
for _ in $(seq 200); do [ -z "$(titled "Import Hosts")" ] && break; sleep 0.1; done
[ -z "$(titled "Import Hosts")" ] || fail "the import report stayed"
step "import done"

# File > Export Configuration: the full path typed over the suggested name, then Enter.
xdotool windowactivate --sync "$main"
xdotool key --clearmodifiers alt+f && sleep 0.5 && xdotool key e
window "Export Configuration" >/dev/null || fail "no export chooser"
sleep 1.5
xdotool key --clearmodifiers ctrl+a && xdotool type --delay 20 "$EXPORT" && sleep 0.3 && xdotool key Return
for _ in $(seq 200); do [ -s "$EXPORT" ] && break; sleep 0.1; done
[ -s "$EXPORT" ] || fail "nothing exported"
step "exported"
# A report of the export, where there is one, is answered.
sleep 1
box=$(xdotool search --all --onlyvisible --pid "$pid" --name "^Export" 2>/dev/null | tail -n1)
[ -n "$box" ] && xdotool windowactivate --sync "$box" && xdotool key Return

# Maximised by a double click on the middle of the title bar (openbox frames the window).
xdotool windowactivate --sync "$main"
for _ in 1 2 3; do
  X=$(xwininfo -id "$main" | sed -n 's/.*Absolute upper-left X: *//p')
  Y=$(xwininfo -id "$main" | sed -n 's/.*Absolute upper-left Y: *//p')
  WIDTH=$(xwininfo -id "$main" | sed -n 's/.*Width: *//p')
  top=$(xprop -id "$main" _NET_FRAME_EXTENTS | sed -n 's/.*= *[0-9]*, *[0-9]*, *\([0-9]*\),.*/\1/p')
  x=$((X + WIDTH / 2)); y=$((Y - ${top:-20} / 2))
  step "title bar at $x,$y"
  xdotool mousemove "$x" "$y" && sleep 0.3 && xdotool click --repeat 2 --delay 100 1
  sleep 1
  xprop -id "$main" _NET_WM_STATE | grep -q MAXIMIZED_HORZ && break
done
xprop -id "$main" _NET_WM_STATE | grep -q MAXIMIZED_HORZ || fail "the title bar did not maximise the window"
step "maximised"
sleep 1

xdotool windowactivate --sync "$main" && xdotool key --clearmodifiers ctrl+q
for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "Ctrl+Q did not end the program"
wait "$pid" || fail "the program ended with an error"
exit 0
)SH";

// Holds the temporary home that both the test and the program it starts work in. The paths and
// switches reach the script through environment variables set on it.
class ProgramSessionTest : public TGtkWindowTest {
 protected:
  // The base class tears down its part first, and the core singletons are freed only after that.
  void TearDown() override {
    TGtkWindowTest::TearDown();
    FreeCoreSingletons();
  }
  TTempHome Home;
};

// The test runs in two processes. The first looks for the tools and starts this same test again
// under a window manager; the second, in child mode, prepares files and environment, runs the
// script against the real program and then reads the program's error log.
TEST_F(ProgramSessionTest, ImportExportMaximiseAndQuitLogNoGtkWarning) {
  // Only the outer process enters this branch. It ends with the return below, so the session is
  // not run a second time outside the window manager.
  if (!ChildTestMode(HwTestSupport::WINDOW_MANAGER_MODE)) {
    if (!ProgramOnPath("openbox")) GTEST_SKIP() << "openbox is not installed";
    if (!ProgramOnPath("xdotool") || !ProgramOnPath("xprop") || !ProgramOnPath("xwininfo"))
      GTEST_SKIP() << "xdotool, xprop or xwininfo is not installed";
    // The name must match this test's suite and name exactly, because it selects what the child
    // process runs; renaming the test means changing it here too.
    EXPECT_EQ(HwTestSupport::RunUnderWindowManager(Home, "ProgramSessionTest.ImportExportMaximiseAndQuitLogNoGtkWarning"),
              0);
    return;
  }
  HwTestSupport::TWindowManager Wm([this] { App->HandleMessage(); });
  // Without a window manager the script could neither activate windows nor find a title bar to
  // double-click, so the test stops here.
  ASSERT_TRUE(Wm.Started()) << "openbox did not start";
  // The program checks for updates at start-up unless told not to; it must ask no server.
  Settings().SetBoolean("AUTO_UPDATE", false);
  // The program is a separate process and sees only what is stored, so the setting has to be
  // written out before it starts.
  Settings().Flush();
  // Drops this process's own copies of the settings and other core objects before the program
  // works on the same home.
  FreeCoreSingletons();
  std::filesystem::create_directories(Home.Path("run"));
  // The runtime directory must be accessible to its owner alone; owner_all replaces the mode with
  // 0700, whatever the umask had left.
  std::filesystem::permissions(Home.Path("run"), std::filesystem::perms::owner_all);
  Home.Set("XDG_RUNTIME_DIR", Home.Path("run"));
  const char* Asan = std::getenv("ASAN_OPTIONS");
  // The option is appended, so settings already in the environment stay in force and this later
  // one wins. Leaks reported at exit would otherwise give the program a failing exit status, which
  // the script's final wait treats as an error.
  Home.Set("ASAN_OPTIONS", std::string(Asan != nullptr ? Asan : "") + ":detect_leaks=0");
  {
    std::ofstream Hosts(Home.Path("hosts.txt"));
    for (int I = 1; I <= 100; ++I) Hosts << "127.5.0." << I << "\n";
  }
  // Without a session bus the chooser's settings go to memory, not to a dconf it cannot reach.
  Home.Set("GSETTINGS_BACKEND", std::string("memory"));
  // The script refers to these four values as quoted variables, so a path with blanks stays one
  // word and nothing has to be pasted into the script text.
  Home.Set("EXE", std::string(HW_HOSTWATCH_EXE));
  Home.Set("HOSTS", Home.Path("hosts.txt"));
  Home.Set("EXPORT", Home.Path("exported.db"));
  Home.Set("ERRORS", Home.Path("errors.txt"));
  // The lambda runs only when the comparison fails; it then adds the script's step log, whose last
  // line shows how far the session came. The check is not fatal, so the error log below is
  // examined even after a failed session.
  EXPECT_EQ(RunChildWithOutput({"sh", "-c", SESSION_SCRIPT}, Home.Path("session.txt")), 0) << [&] {
    std::ifstream F(Home.Path("session.txt"));
    std::stringstream S;
    S << F.rdbuf();
    return S.str();
  }();
  // The script sends the program's standard error to this file, apart from its own messages, so
  // only the program's output is searched.
  std::ifstream Errors(Home.Path("errors.txt"));
  // Complaints collects each matching line in full. GLib puts the domain before the level, as in
  // "Gtk-WARNING **", so the search text starts at the hyphen and finds the message whichever
  // library logged it.
  std::string Line, Complaints;
  while (std::getline(Errors, Line))
    if (Line.find("-WARNING **") != std::string::npos || Line.find("-CRITICAL **") != std::string::npos)
      Complaints += Line + "\n";
  // Comparing with an empty string instead of counting makes a failure print the complaints
  // themselves.
  EXPECT_EQ(Complaints, "") << "the program logged GTK complaints";
}

}  // namespace
