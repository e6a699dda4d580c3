// TAutoStart (AutoStart()): whether the program starts when the user logs in. The desktop's
// session manager starts every XDG autostart entry, a desktop entry file in
// $XDG_CONFIG_HOME/autostart (default ~/.config/autostart); the program counts as a login item
// while at least one entry there launches this executable. Nothing of it is kept elsewhere.
// Main thread only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/OSUtil.h"

// The file name our entry gets in the autostart folder (a number is added when another program
// or another copy of this one holds it).
inline constexpr std::string_view AUTOSTART_ENTRY_NAME = "hostwatch";

class TAutoStart {
 public:
  // Entries are compared with Executable; empty means the running program (/proc/self/exe).
  explicit TAutoStart(std::string Executable = {});

  // True when an entry of the autostart folder launches the executable and is not switched
  // off (Hidden=true, or GNOME's X-GNOME-Autostart-enabled=false). Every failure (no folder,
  // an unreadable file) reads as "not enabled".
  bool GetEnabled() const;
  // Does nothing when Value equals GetEnabled. True: writes a new entry (atomically, mode 0644;
  // the folder is made with mode 0700 when missing); raises EOSError "Cannot add application
  // to login items" when that fails. False: removes every entry that launches the executable,
  // duplicates and switched-off ones too; raises "Cannot access login items list" when the
  // folder cannot be read and "Cannot remove application from login items" when a removal
  // fails (the entries removed before it stay removed).
  void SetEnabled(bool Value);

  // The executable entries are compared with, and the folder they live in.
  const std::string& Executable() const { return FExecutable; }
  static std::string Folder();

 private:
  // The entries of the folder that launch the executable, enabled or not, sorted by name.
  std::vector<std::string> FindOwnEntries(bool EnabledOnly) const;
  std::string FExecutable;
};

// The Exec value that runs Program with no arguments, quoted and escaped as desktop entries
// require (reserved characters quoted, "%" doubled, backslashes escaped for the string level).
std::string DesktopExecValue(std::string_view Program);
// The program an Exec value runs (its first argument with quoting and escapes undone); empty
// when the value is empty or its quoting is broken.
std::string DesktopExecProgram(std::string_view Exec);

// The process-wide instance (created on the first call).
TAutoStart& AutoStart();
