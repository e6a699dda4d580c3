/*
 * Starts child processes with posix_spawn and finds the path for starting the program's own image
 * again. Both SpawnDetached overloads go through Spawn, which builds the argument array, limits
 * what the child inherits and hands its process id to a TChildReaper thread. That thread blocks in
 * waitpid, so the caller never waits for the child.
 */
#include "platform/system/System.Process.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/Base.Thread.h"

extern char** environ;

namespace {

// Waits for one child so that it does not linger as a zombie; frees itself.
class TChildReaper : public TThread {
 public:
  explicit TChildReaper(pid_t Pid) : TThread(TThreadStart::tsSuspended), FPid(Pid) {
    FreeOnTerminate = true;
  }

 protected:
  void Execute() override {
    int Status = 0;
    // Only an interrupted wait is repeated; another error ends the thread. The exit status is
    // dropped.
    while (::waitpid(FPid, &Status, 0) < 0 && errno == EINTR) {
    }
  }

 private:
  pid_t FPid;
};

}  // namespace

namespace {

bool Spawn(const std::string& Program, const std::vector<std::string>& Argv, char* const* Env, std::string& Error) {
  if (Argv.empty()) {
    Error = "cannot start '" + Program + "': no arguments";
    return false;
  }
  std::vector<char*> Args;
  Args.reserve(Argv.size() + 1);
  // The array borrows the strings of Argv, which must stay unchanged until posix_spawn returns.
  for (const std::string& A : Argv) Args.push_back(const_cast<char*>(A.c_str()));
  Args.push_back(nullptr);

  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addclosefrom_np(&Actions, 3);
  posix_spawnattr_t Attr;
  posix_spawnattr_init(&Attr);
  // The child starts with default signal handling and an empty signal mask.
  sigset_t Default, Empty;
  sigfillset(&Default);
  sigemptyset(&Empty);
  // Ignored signals stay ignored across exec, so without this the child would inherit them from
  // this process.
  posix_spawnattr_setsigdefault(&Attr, &Default);
  posix_spawnattr_setsigmask(&Attr, &Empty);
  posix_spawnattr_setflags(&Attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t Pid = 0;
  const int Rc = ::posix_spawn(&Pid, Program.c_str(), &Actions, &Attr, Args.data(), Env);
  posix_spawnattr_destroy(&Attr);
  posix_spawn_file_actions_destroy(&Actions);
  if (Rc != 0) {
    // posix_spawn returns the error number itself, so errno is not used here.
    Error = "cannot start '" + Program + "': " + std::strerror(Rc);
    return false;
  }
  auto* Reaper = new TChildReaper(Pid);
  try {
    Reaper->Start();
  } catch (...) {
    // Without a reaper the child still runs; it is reaped when this process ends.
    delete Reaper;
  }
  return true;
}

}  // namespace

bool SpawnDetached(const std::string& Program, const std::vector<std::string>& Argv, std::string& Error) {
  return Spawn(Program, Argv, environ, Error);
}

bool SpawnDetached(const std::string& Program, const std::vector<std::string>& Argv,
                   const std::vector<std::string>& Environment, std::string& Error) {
  std::vector<char*> Env;
  Env.reserve(Environment.size() + 1);
  for (const std::string& E : Environment) Env.push_back(const_cast<char*>(E.c_str()));
  // The null entry ends the list; an empty Environment therefore gives the child no variables at
  // all.
  Env.push_back(nullptr);
  return Spawn(Program, Argv, Env.data(), Error);
}

std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> Out;
  // environ itself can be null, for instance after clearenv.
  for (char** E = environ; E != nullptr && *E != nullptr; ++E) Out.emplace_back(*E);
  return Out;
}

std::string OwnImagePathOf(const std::string& Linked) {
  struct stat Running {}, File {};
  // Device and inode together identify a file. A new file put at the same path has another inode,
  // so the link is returned instead.
  if (Linked.empty() || ::stat("/proc/self/exe", &Running) != 0 || ::stat(Linked.c_str(), &File) != 0 ||
      Running.st_dev != File.st_dev || Running.st_ino != File.st_ino)
    return "/proc/self/exe";
  return Linked;
}

std::string OwnImagePath() {
  std::error_code Ec;
  const auto Linked = std::filesystem::read_symlink("/proc/self/exe", Ec);
  return OwnImagePathOf(Ec ? std::string() : Linked.string());
}
