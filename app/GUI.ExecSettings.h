// The alert program: its dialog (program path, argument line, Test) and the routine that starts
// it. The program is started from an argument vector, never through a shell, with this
// process's environment plus HOSTWATCH_HOSTS, HOSTWATCH_KIND and HOSTWATCH_COUNT, and inherits no
// descriptor but standard input, output and error. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TComponent;

// An argument line split as the alert program gets it: blanks, tabs and line breaks separate;
// a double- or single-quoted stretch keeps its separators; an argument that begins and ends with
// the same quote loses those two quotes; no empty arguments.
std::vector<std::string> SplitArguments(std::string_view Line);
// EXEC_PROGRAM is set.
bool ExecConfigured();
// The host list as the alert program gets it: whole names from the front, as many as one
// environment variable can hold (an outage of thousands of hosts names more than that). The
// program's count still gives every host, so it can tell that names are missing.
std::string FitAlertHostList(const std::string& Hosts);
// Starts Program with Args; true when it started. False with the reason in Error (naming the
// program) when it could not be started; nothing is started when the program is empty or no
// such file exists.
bool RunAlertProgram(const std::string& Program, const std::string& Args, const std::string& Hosts,
                     const std::string& Kind, int32_t Count, std::string& Error);
// Edits the program path and argument line; true with the new values on OK (not checked).
bool ShowExecSettingsDialog(TComponent* Owner, std::string& Program, std::string& Args);
