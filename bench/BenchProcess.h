// RunCapture: runs a reference program (no shell) and returns its standard output, for
// benchmarks that print a ratio against a tool measured in the same run.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

inline std::string RunCapture(std::vector<std::string> Args) {
  int Pipe[2];
  if (pipe(Pipe) != 0) return {};
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_adddup2(&Actions, Pipe[1], 1);
  posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&Actions, Pipe[0]);
  std::vector<char*> Argv;
  for (auto& A : Args) Argv.push_back(A.data());
  Argv.push_back(nullptr);
  pid_t Pid = 0;
  const int Rc = posix_spawnp(&Pid, Argv[0], &Actions, nullptr, Argv.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  close(Pipe[1]);
  std::string Out;
  if (Rc == 0) {
    char Buf[4096];
    ssize_t N;
    while ((N = read(Pipe[0], Buf, sizeof(Buf))) > 0) Out.append(Buf, static_cast<size_t>(N));
    int Status = 0;
    waitpid(Pid, &Status, 0);
  }
  close(Pipe[0]);
  return Out;
}

