// TTransferCommands: the main window's File menu commands that bring hosts or a whole
// configuration in or write it out: "Add Sample Hosts", "Import Hosts...", "Export
// Configuration..." and "Import Configuration...", with the recent configuration files listed
// after the last one (TMRUFiles, kept in the per-machine INI file). The parsing and database
// work is in core (Core.HostImport, Core.ConfigTransfer); this unit asks for files, confirms,
// stops and restarts monitoring around a configuration import and reports. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct THostImportResult;
class TAction;
class TActionList;
class TComponent;
class TMenuItem;
class TMRUFiles;

// What the commands need of the window that holds them, and nothing more: the window depends on
// the commands, never the other way round.
struct TTransferWindow {
  // Owns the actions and the recent-files list; the file dialogs open over it.
  TComponent* Owner = nullptr;
  // Rebuild the host table and the status line from the host list.
  std::function<void()> RefreshHosts;
  // Refill both tag filter bars from the tag list.
  std::function<void()> RefreshTagBars;
  // Make the alert engine forget everything it held about the former hosts.
  std::function<void()> ResetAlerts;
  // Switch the refresh and flush ticks off (false) and on again (true).
  std::function<void(bool Enabled)> EnableTimers;
  // Run Work off the loop's thread while the loop keeps running (the window answers), the window
  // showing the progress Work reports (done of total) as a percentage formatted with
  // ProgressFormat (one %d); returns when Work has ended and raises what it raised. Empty: Work
  // runs on the calling thread.
  std::function<void(const std::function<void(const std::function<void(int32_t Done, int32_t Total)>& Progress)>& Work,
                     const std::string& ProgressFormat)>
      RunInBackground;
  // End a route trace that runs (its host may not survive a configuration import).
  std::function<void()> StopRouteTrace;
  // Empty the route view and list the hosts as they are now in its host box.
  std::function<void()> ResetRouteView;
};

// The report of a host import: hosts imported and tags created (or that nothing was new), then
// how many lines were skipped, because a host already has the address or because no address
// remained of the line.
std::string HostImportReport(const THostImportResult& Result, int32_t WithoutAddress);

class TTransferCommands {
 public:
  // Creates the four actions in List, owned by Window.Owner.
  TTransferCommands(TTransferWindow Window, TActionList& List);
  TTransferCommands(const TTransferCommands&) = delete;
  TTransferCommands& operator=(const TTransferCommands&) = delete;

  // Puts the recent-files items after Anchor (the import command's item) and fills them from
  // the INI file.
  void BindRecentFiles(TMenuItem* Anchor);

  void acImportHostsExecute();
  void acAddSampleHostsExecute();
  void acExportConfigExecute();
  void acImportConfigExecute();
  // Replaces the configuration with the file and reports the outcome; monitoring and the
  // timers are stopped meanwhile and always restarted.
  void ImportConfigFromFile(const std::string& FileName);
  void MRUConfigClick(TComponent* Sender, const std::string& FileName);
  // The recent files from / to the per-machine INI file.
  void LoadMRU();
  void SaveMRU();

  TAction* acAddSampleHosts = nullptr;
  TAction* acImportHosts = nullptr;
  TAction* acExportConfig = nullptr;
  TAction* acImportConfig = nullptr;
  TMRUFiles& RecentFiles() const { return *FRecent; }

 private:
  // Work through the window's RunInBackground, or here when it has none.
  void RunOffLoop(const std::function<void(const std::function<void(int32_t Done, int32_t Total)>& Progress)>& Work,
                  const std::string& ProgressFormat);

  TTransferWindow FWindow;
  TMRUFiles* FRecent = nullptr;  // owned by the window
};
