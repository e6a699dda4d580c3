// The program body: what runs before the main window exists and after it is gone. It starts
// the modules in their fixed order (the single-instance guard first: a second instance hands
// its arguments over and ends before any window, setting or database is touched), creates the
// main window through the one seam below, runs the event loop and shuts the modules down in
// reverse order. A restart (new interface language) runs that same shutdown and only then
// starts the new instance, so the two never share the database.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/AppInstance.h"

class TApplication;
class TCustomForm;
class TWidgetBackend;

// What the main window gives the program body.
struct TMainWindow {
  // Owned by the application (created with Application.CreateForm); null: none was made.
  TCustomForm* Form = nullptr;
  // Brings the window forward when a later launch hands its arguments over.
  TSecondInstanceEvent HandleSecondInstance;
  // The window's own quit (timers stopped, statistics flushed, window freed); without one the
  // event loop is simply ended.
  std::function<void()> Quit;
};

// The main window's unit provides this; empty until the main window exists.
using TMainWindowFactory = std::function<TMainWindow(TApplication& App)>;

struct TProgramOptions {
  TMainWindowFactory CreateMainWindow;
  // The widget back end; empty means GTK on the user's display.
  std::function<std::unique_ptr<TWidgetBackend>()> CreateBackend;
  // Starts the new instance of a restart (Argv[0] is the program path); empty means
  // SpawnDetached of /proc/self/exe.
  std::function<bool(const std::vector<std::string>& Argv)> Relaunch;
};

// The whole program; Args are the command line as given (Args[0] the program). Returns the
// exit code.
int HostwatchMain(const std::vector<std::string>& Args, TProgramOptions Options);

// Asks for a restart: the ordinary quit runs, and the new instance (with "-restart") starts
// once everything is shut down. Main thread, while the program runs.
void RequestRestart();
