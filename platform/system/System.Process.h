// Starting programs by argument vector, never through a shell: the child gets a copy of the
// environment, inherits no descriptor beyond standard input, output and error, and is not
// waited for (a small thread reaps it when it ends).
#pragma once

#include <string>
#include <vector>

// Starts Program (a path, not searched in PATH) with Argv (Argv[0] included). False with Error
// set when the child could not be started.
bool SpawnDetached(const std::string& Program, const std::vector<std::string>& Argv,
                   std::string& Error);
// The same with Environment ("NAME=value" entries) as the child's whole environment.
bool SpawnDetached(const std::string& Program, const std::vector<std::string>& Argv,
                   const std::vector<std::string>& Environment, std::string& Error);
// This process's environment, entry by entry in the order the system keeps it.
std::vector<std::string> CurrentEnvironment();
// The path to start this program's own image again: its file while that file still holds the
// running image, so that the new process keeps the program's name in process lists (a process
// started as /proc/self/exe is named "exe"); /proc/self/exe when the file was replaced or
// removed meanwhile, as that link still names the running image.
std::string OwnImagePath();
// The same decision for a given file: Linked when it is the running image, else /proc/self/exe.
std::string OwnImagePathOf(const std::string& Linked);
