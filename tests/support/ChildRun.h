// Running this test program (or a tool) again as a child, for tests whose library keeps
// process-wide state that must start fresh (libsecret's bus connection, for one).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TempHome.h"

extern char** environ;

// Whether Program is an executable in one of PATH's folders.
inline bool ProgramOnPath(const std::string& Program) {
  const char* Path = std::getenv("PATH");
  const std::string Dirs = Path != nullptr ? Path : "/usr/bin:/bin";
  std::size_t Pos = 0;
  for (;;) {
    const std::size_t End = Dirs.find(':', Pos);
    const std::string Dir = Dirs.substr(Pos, End == std::string::npos ? std::string::npos : End - Pos);
    if (!Dir.empty() && ::access((Dir + "/" + Program).c_str(), X_OK) == 0) return true;
    if (End == std::string::npos) return false;
    Pos = End + 1;
  }
}

// Runs Argv (Argv[0] looked up in PATH) with the current environment and waits for it;
// returns its exit code, or -1 when it could not start or did not exit normally.
inline int RunChild(const std::vector<std::string>& Argv) {
  std::vector<char*> Args;
  for (const auto& A : Argv) Args.push_back(const_cast<char*>(A.c_str()));
  Args.push_back(nullptr);
  pid_t Pid = 0;
  if (::posix_spawnp(&Pid, Args[0], nullptr, nullptr, Args.data(), environ) != 0) return -1;
  int Status = 0;
  while (::waitpid(Pid, &Status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

// As RunChild, with the child's stdout and stderr written to the file OutputPath.
inline int RunChildWithOutput(const std::vector<std::string>& Argv, const std::string& OutputPath) {
  std::vector<char*> Args;
  for (const auto& A : Argv) Args.push_back(const_cast<char*>(A.c_str()));
  Args.push_back(nullptr);
  posix_spawn_file_actions_t Actions;
  ::posix_spawn_file_actions_init(&Actions);
  ::posix_spawn_file_actions_addopen(&Actions, 1, OutputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::posix_spawn_file_actions_adddup2(&Actions, 1, 2);
  pid_t Pid = 0;
  const int Rc = ::posix_spawnp(&Pid, Args[0], &Actions, nullptr, Args.data(), environ);
  ::posix_spawn_file_actions_destroy(&Actions);
  if (Rc != 0) return -1;
  int Status = 0;
  while (::waitpid(Pid, &Status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

inline std::string TestProgramPath() {
  return std::filesystem::read_symlink("/proc/self/exe").string();
}

// Whether this run is the child started for Mode (environment HW_CHILD_TEST_MODE).
inline bool ChildTestMode(const char* Mode) {
  const char* V = std::getenv("HW_CHILD_TEST_MODE");
  return V != nullptr && std::string(V) == Mode;
}


// Whether a private session bus with gnome-keyring can be started here.
inline bool PrivateKeyringAvailable() {
  return ProgramOnPath("dbus-run-session") && ProgramOnPath("gnome-keyring-daemon");
}

// Runs this test program again, with the tests GtestFilter selects, on a private session bus
// (dbus-run-session) where gnome-keyring-daemon has created and unlocked a login keyring with a
// known password; the keyring files live under Home. HW_CHILD_TEST_MODE is "keyring" there.
inline int RunWithPrivateKeyring(TTempHome& Home, const std::string& GtestFilter) {
  Home.Set("XDG_DATA_HOME", Home.Home() + "/.local/share");
  Home.Set("XDG_RUNTIME_DIR", Home.Path("run"));
  std::filesystem::create_directories(Home.Path("run"));
  std::filesystem::permissions(Home.Path("run"), std::filesystem::perms::owner_all);
  Home.Set("DISPLAY", std::nullopt);
  Home.Set("WAYLAND_DISPLAY", std::nullopt);
  Home.Set("HW_CHILD_TEST_MODE", std::string("keyring"));
  Home.Set("HW_KEYRING_PASSWORD", std::string("hw-test-keyring-password"));
  const std::string Script =
      "printf %s \"$HW_KEYRING_PASSWORD\" | gnome-keyring-daemon --unlock --components=secrets "
      ">/dev/null || exit 3; exec \"$0\" \"$1\"";
  return RunChild({"dbus-run-session", "--", "sh", "-c", Script, TestProgramPath(),
                   "--gtest_filter=" + GtestFilter});
}

// Runs this test program again with a session bus address where nothing listens, so no Secret
// Service answers. HW_CHILD_TEST_MODE is "none" there.
inline int RunWithoutSecretService(TTempHome& Home, const std::string& GtestFilter) {
  Home.Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + Home.Path("no-bus-here"));
  Home.Set("DISPLAY", std::nullopt);
  Home.Set("WAYLAND_DISPLAY", std::nullopt);
  Home.Set("HW_CHILD_TEST_MODE", std::string("none"));
  return RunChild({TestProgramPath(), "--gtest_filter=" + GtestFilter});
}
