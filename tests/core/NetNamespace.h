// Runs a piece of a test in a child process inside a fresh network namespace: only its own
// loopback (down until the child brings it up) and whatever links the child makes exist there,
// and unprivileged ICMP sockets are closed (ping_group_range "1 0") until the child opens them.
// Without root the child first enters a new user namespace with itself mapped to root.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

namespace hwtest {

inline bool WriteProcFile(const char* Path, const std::string& Text) {
  const int Fd = open(Path, O_WRONLY | O_CLOEXEC);
  if (Fd < 0) return false;
  const bool Ok = write(Fd, Text.data(), Text.size()) == static_cast<ssize_t>(Text.size());
  close(Fd);
  return Ok;
}

// Moves the calling (single-threaded) process into a new network namespace.
inline bool EnterFreshNetNamespace() {
  if (unshare(CLONE_NEWNET) == 0) return true;
  const uid_t Uid = getuid();
  const gid_t Gid = getgid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
  WriteProcFile("/proc/self/setgroups", "deny");
  return WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(Uid) + " 1") &&
         WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(Gid) + " 1");
}

// Opens unprivileged ICMP sockets for the caller's group in its namespace.
inline bool OpenPingGroupRange() {
  const std::string Gid = std::to_string(getgid());
  return WriteProcFile("/proc/sys/net/ipv4/ping_group_range", Gid + " " + Gid);
}

// Runs Body in a forked child inside a fresh network namespace and returns the text it
// produced; nullopt when no namespace could be made here (the caller skips).
inline std::optional<std::string> RunInFreshNetNamespace(const std::function<std::string()>& Body) {
  int Pipe[2];
  if (pipe2(Pipe, O_CLOEXEC) != 0) return std::nullopt;
  std::fflush(nullptr);
  const pid_t Child = fork();
  if (Child < 0) return std::nullopt;
  if (Child == 0) {
    close(Pipe[0]);
    std::string Text = EnterFreshNetNamespace() ? "ok\n" + Body() : std::string("no-namespace\n");
    size_t Done = 0;
    while (Done < Text.size()) {
      const ssize_t N = write(Pipe[1], Text.data() + Done, Text.size() - Done);
      if (N <= 0) break;
      Done += static_cast<size_t>(N);
    }
    _exit(0);
  }
  close(Pipe[1]);
  std::string Text;
  char Buffer[4096];
  for (;;) {
    const ssize_t N = read(Pipe[0], Buffer, sizeof(Buffer));
    if (N <= 0) break;
    Text.append(Buffer, static_cast<size_t>(N));
  }
  close(Pipe[0]);
  int Status = 0;
  waitpid(Child, &Status, 0);
  if (Text.rfind("ok\n", 0) != 0) return std::nullopt;
  return Text.substr(3);
}

// Runs a shell command with its output discarded; true when it succeeded.
inline bool RunQuiet(const std::string& Command) {
  return std::system((Command + " >/dev/null 2>&1").c_str()) == 0;
}

// A child in its own network namespace. It tells the parent it is there ('r'), waits for a
// byte, runs Configure once its links have arrived and answers 'k' (or 'f'), then lives until
// the parent closes its pipe.
struct TNamespaceChild {
  pid_t Pid = -1;
  int ToChild = -1;
  int FromChild = -1;

  bool Start(const std::string& Configure) {
    int Down[2], Up[2];
    if (pipe(Down) != 0) return false;
    if (pipe(Up) != 0) {
      close(Down[0]);
      close(Down[1]);
      return false;
    }
    Pid = fork();
    if (Pid == 0) {
      close(Down[1]);
      close(Up[0]);
      char Byte = 'f';
      if (unshare(CLONE_NEWNET) == 0) {
        Byte = 'r';
        if (write(Up[1], &Byte, 1) != 1) _exit(1);
        if (read(Down[0], &Byte, 1) == 1) {
          Byte = RunQuiet(Configure) ? 'k' : 'f';
          if (write(Up[1], &Byte, 1) != 1) _exit(1);
        }
        while (read(Down[0], &Byte, 1) > 0) {
        }
      } else if (write(Up[1], &Byte, 1) != 1) {
        _exit(1);
      }
      _exit(0);
    }
    close(Down[0]);
    close(Up[1]);
    ToChild = Down[1];
    FromChild = Up[0];
    char Byte = 0;
    return Pid > 0 && read(FromChild, &Byte, 1) == 1 && Byte == 'r';
  }
  bool Configure() {
    char Byte = 'c';
    return write(ToChild, &Byte, 1) == 1 && read(FromChild, &Byte, 1) == 1 && Byte == 'k';
  }
  ~TNamespaceChild() {
    if (ToChild >= 0) close(ToChild);
    if (Pid > 0) waitpid(Pid, nullptr, 0);
    if (FromChild >= 0) close(FromChild);
  }
};

}  // namespace hwtest
