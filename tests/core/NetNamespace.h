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

}  // namespace hwtest
