// A private X server for GUI tests: Xvfb started by the test itself (so it lives in the test's
// network namespace), on a display number it picks itself (-displayfd), with DISPLAY pointed at
// it for this process. Stopped when the object goes. Tests that need it skip cleanly when Xvfb
// is not installed.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/ChildRun.h"

class TXvfb {
 public:
  // Starts a server with one screen of Width × Height × 24 bits; Started() tells whether it runs.
  TXvfb(int Width = 800, int Height = 600) {
    if (!ProgramOnPath("Xvfb")) {
      FError = "Xvfb is not installed";
      return;
    }
    int Pipe[2];
    if (::pipe(Pipe) != 0) {
      FError = "pipe failed";
      return;
    }
    ::fcntl(Pipe[0], F_SETFD, FD_CLOEXEC);
    const std::vector<std::string> Argv = {"Xvfb", "-displayfd", std::to_string(Pipe[1]), "-screen", "0",
                                           std::to_string(Width) + "x" + std::to_string(Height) + "x24",
                                           "-nolisten", "tcp", "-noreset", "-nocursor"};
    std::vector<char*> Args;
    for (const auto& A : Argv) Args.push_back(const_cast<char*>(A.c_str()));
    Args.push_back(nullptr);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    // Xvfb's own chatter stays out of the test output.
    posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
    const int Spawned = ::posix_spawnp(&FPid, "Xvfb", &Actions, nullptr, Args.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    ::close(Pipe[1]);
    if (Spawned != 0) {
      ::close(Pipe[0]);
      FPid = 0;
      FError = "cannot start Xvfb";
      return;
    }
    // The server writes its display number once it accepts connections.
    std::string Number;
    pollfd P{Pipe[0], POLLIN, 0};
    while (::poll(&P, 1, 20000) > 0) {
      char C = 0;
      if (::read(Pipe[0], &C, 1) != 1 || C == '\n') break;
      Number += C;
    }
    ::close(Pipe[0]);
    if (Number.empty()) {
      FError = "Xvfb did not report a display";
      return;
    }
    FDisplay = ":" + Number;
    ::setenv("DISPLAY", FDisplay.c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    // No session bus and no accessibility bus: GTK must not wait for either. Without an address
    // GLib would autolaunch a bus bound to this display; that bus dies with the server at exit and
    // GLib then ends the process with SIGTERM, so an address that is never there is set instead.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/hostwatch-test-session-bus", 0);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::setenv("GDK_BACKEND", "x11", 1);
    // GTK's built-in input method (dead keys and compose sequences without any daemon): no input
    // method the desktop may run takes the tests' keys.
    ::setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
    ::unsetenv("XMODIFIERS");
  }

  ~TXvfb() {
    if (FPid <= 0) return;
    ::kill(FPid, SIGTERM);
    int Status = 0;
    while (::waitpid(FPid, &Status, 0) < 0 && errno == EINTR) {
    }
  }

  TXvfb(const TXvfb&) = delete;
  TXvfb& operator=(const TXvfb&) = delete;

  bool Started() const { return !FDisplay.empty(); }
  const std::string& Display() const { return FDisplay; }
  const std::string& Error() const { return FError; }

 private:
  pid_t FPid = 0;
  std::string FDisplay;
  std::string FError;
};

// One server for the whole test program: GTK opens its display once per process, so every GUI
// test of a run shares it. Stopped at exit. Its screen is 800 x 600, or the size HW_TEST_SCREEN
// gives as "WIDTHxHEIGHT" (a child run that needs a larger screen sets it).
inline TXvfb& SharedXvfb() {
  static TXvfb Server = [] {
    int Width = 800, Height = 600;
    if (const char* Size = std::getenv("HW_TEST_SCREEN"); Size != nullptr) std::sscanf(Size, "%dx%d", &Width, &Height);
    return TXvfb(Width, Height);
  }();
  return Server;
}
