// TfmMain (fmMain): the program's one long-lived window and the owner of what the user interface
// keeps alive: the host table and its view helper, the tool bar, menus and actions, the status
// line and the two timers. Its creation loads the tags and hosts and starts monitoring; the
// 1-second refresh tick brings the snapshot list up to date and refreshes the table and the
// status line; the 60-second flush tick stores the statistics; closing stops monitoring, writes
// the statistics and ends the program.
//
// The window keeps one snapshot list of every host, brought up to date in place each tick
// (THostManager::RefreshSnapshot), so a tick costs what changed, not every host's whole history;
// the table is handed the filtered rows of that list. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/GUI.DetailPanel.h"
#include "app/GUI.RouteView.h"
#include "app/GUI.Settings.h"
#include "app/GUI.StatusLine.h"
#include "app/GUI.TableView.h"
#include "app/GUI.TilesView.h"
#include "app/Program.h"
#include "core/Common.Types.h"
#include "app/GUI.AlertActions.h"
#include "core/Core.AlertEngine.h"
#include "core/Core.HostManager.h"
#include "core/Core.Snapshot.h"
#include "platform/widgets/Widgets.Forms.h"

class TAction;
class TBriselTagBar;
class TTransferCommands;
class THost;
class TActionList;
class TEdit;
class TImageList;
class TLabel;
class TMainMenu;
class TMenuItem;
class TPageControl;
class TPanel;
class TPopupMenu;
class TSplitter;
class TStateSwitch;
class TTabSheet;
class TTimer;
class TToolBar;
class TTrayIcon;
class TOnlineUpdate;
namespace FormHtmlView {
class TBriselHtmlView;
}

class TfmMain : public TForm {
 public:
  explicit TfmMain(TComponent* AOwner);
  ~TfmMain() override;

  // Refills the table and the tiles from the current snapshot list (filtered by the status
  // group and the tags) and hands the detail panel the selection again.
  void RefreshTableView();
  // Shows the selected host of the visible view in the detail panel.
  void UpdateDetailPanel();
  // The views by page: 0 table, 1 tiles, 2 route.
  void SwitchToView(int32_t Page);
  int32_t CurrentView() const;
  void SetTileSize(int32_t Size);
  void SetDetailPanelVisible(bool Visible);
  bool DetailPanelVisible() const { return FDetailVisible; }
  // Rebuilds the status line from the host counts and the alert state; nothing while the window
  // is hidden, and the view re-renders only when the markup or its body style changed.
  void UpdateStatusBar();
  // Shows only the hosts of Group, or all hosts again when Group is the filter already.
  void ToggleStatusGroup(TStatusGroup Group);
  TStatusGroup StatusGroupFilter() const { return FStatusGroup; }
  // Rebuilds the alert configuration from the settings.
  void ReadAlertConfig();
  // The settings dialog on Page; after OK the graph colours and the tag filter bars follow the
  // new settings. The alert configuration and the status line are read again in every case.
  void ShowSettings(TSettingsPage Page);
  // The alert check of one refresh tick over every host's snapshot.
  void CheckStatusChanges();
  // Forgets every host's alert state (after a configuration import).
  void ResetAlerts() { FAlerts.Engine().Reset(); }
  TAlertRunner& Alerts() { return FAlerts; }
  // A later launch handed its arguments over: show the window and bring it to the front.
  void HandleSecondInstance(TAppInstance* Sender, const TParamList& Params);
  // The selected host of the view on screen (on the route page the table's, else the tiles'), valid
  // until the next refresh; null when none.
  THostSnapshot* GetCurrentSelectedSnapshot() const;
  TIntegerList GetCurrentSelectedIds() const;
  bool HasSelectedHosts() const { return GetCurrentSelectedSnapshot() != nullptr; }
  // Exactly one host selected: the single-host commands (edit, duplicate) apply.
  // The enabling rules ask at every update: the table's count of selected rows answers without
  // listing thousands of them.
  bool HasOneSelectedHost() const;
  // A real quit: monitoring stops and the program ends. While a dialog runs, the dialogs are cancelled first and the quit follows.
  void Quit();
  void ModalChanged();
  // Finishes a bulk change of hosts (removal, pause, resume, tags) on a worker thread while this
  // thread keeps running the event loop, so the window repaints and its timers tick; the caption
  // shows how far the rows have got. Host commands are disabled and closing the window waits
  // until it is done. A failing write is reported after the loop returns, as an exception.
  void RunHostBatch(THostBatch Batch);
  // The same for any work (RunHostBatch runs a batch's Finish through it): Work runs on a worker
  // thread while this thread runs the event loop, and the caption shows the percentage of its
  // reports formatted with ProgressFormat (one %d), 0 until the first. Work's failure is raised
  // again here once the loop returns. Without an application, or while other work runs, Work
  // runs on this thread.
  void RunInBackground(const std::function<void(const THostProgress& Progress)>& Work,
                       const std::string& ProgressFormat);
  // Refreshes the views for a prepared batch that changed hosts, and passes it on.
  THostBatch ShowHostBatch(THostBatch Batch);
  bool BatchRunning() const { return FBatchRunning; }
  // Called on the main thread after each progress report of a running batch (tests watch the
  // loop through it).
  std::function<void(int32_t Done, int32_t Total)> OnBatchProgress;
  // Pauses every host, or resumes them all when every host is paused already (also when there
  // are none); PauseAllCaption then names the next step: "Resume All" after pausing, "Pause
  // All" after resuming (translated), for the menu-bar icon's menu item.
  void pmiTrayPauseAllClick();
  const std::string& PauseAllCaption() const { return FPauseAllCaption; }
  // The menu-bar icon, when minimising to it or starting minimised is set and a tray host runs;
  // its menu shows the window, pauses or resumes every host, or quits.
  void CreateTrayIcon();
  void UpdateTrayIcon();
  // Shows the window, brings it to the front and restores it when minimised.
  void pmiTrayShowClick();
  // The icon (null when there is none) and its menu.
  TTrayIcon* TrayIcon() const { return FTrayIcon; }
  TPopupMenu& TrayMenu() const { return *pmTray; }
  TAction& PauseAllAction() const { return *acPauseAll; }
  // The update check and its two commands.
  TOnlineUpdate& OnlineUpdate() const { return *FUpdate; }
  TAction& CheckForUpdatesAction() const { return *acCheckForUpdates; }
  TAction& AutoUpdateAction() const { return *acAutoUpdate; }
  // Fills the table's tag filter bar with every tag, the given ids checked, and shows it only
  // when there is a tag.
  void PopulateFilterTagBar(TBriselTagBar* Bar, const TIntegerList& Checked);
  // Refills the filter bar from the host manager's tag filter.
  void RefreshFilterTagBars();
  // The tags no host carries, in the tag manager's order.
  TIntegerList UnusedTagIds() const;
  // Deletes the tags no host carries once the user agrees (the filter bar's context menu).
  void RemoveUnusedTags();

  void tmRefreshTimer(TComponent* Sender);
  void FlushTimerTimer(TComponent* Sender);

  // For tests and the benchmark.
  TTableViewHelper& TableView() const { return *FTableView; }
  TTilesViewHelper& TilesView() const { return *FTilesView; }
  TDetailPanelHelper& DetailPanel() const { return *FDetailPanel; }
  TRouteViewHelper& RouteView() const { return *FRouteView; }
  TAction& ViewRouteAction() const { return *acViewRoute; }
  TAction& HostTraceAction() const { return *acHostTrace; }
  TPanel& DetailHost() const { return *pnDetail; }
  TStateSwitch& TileSizeSwitch() const { return *swTileSize; }
  TEdit& TilesFilterEdit() const { return *FTilesFilter; }
  TAction& ViewTableAction() const { return *acViewTable; }
  TAction& ViewTilesAction() const { return *acViewTiles; }
  TAction& ShowDetailAction() const { return *acShowDetailPanel; }
  CommonTree::TArborlineStringTree& HostTree() const { return *FHostTree; }
  const THostSnapshotList& Snapshots() const { return FSnapshots; }
  // The status line's last shown markup followed by its body style.
  const std::string& StatusText() const { return FLastStatus; }
  FormHtmlView::TBriselHtmlView& StatusView() const { return *hvStatus; }
  // How often the status line's document was loaded.
  int32_t StatusRenders() const { return FStatusRenders; }
  TTimer& RefreshTimer() const { return *tmRefresh; }
  TTimer& FlushTimer() const { return *FFlushTimer; }
  // The File menu's import and export commands and recent configuration files.
  TTransferCommands& Transfer() const { return *FTransfer; }
  TAction& HostEditAction() const { return *acHostEdit; }
  TAction& HostPauseAction() const { return *acHostPause; }
  TAction& HostResumeAction() const { return *acHostResume; }
  TAction& HostRemoveAction() const { return *acHostRemove; }
  TAction& HostDuplicateAction() const { return *acHostDuplicate; }
  TAction& HostTagsAction() const { return *acHostTags; }
  TAction& AddHostAction() const { return *acAddHost; }
  TAction& LegendAction() const { return *acLegend; }
  TAction& AboutAction() const { return *acAbout; }
  TAction& SettingsAction() const { return *acSettings; }
  TAction& HelpOnlineAction() const { return *acHelpOnline; }
  // The Help menu's "Language" item: one radio item per language of the table.
  TMenuItem& LanguageMenu() const { return *mmiLanguage; }
  // Refills the Language menu from the table's languages, the current one checked. The
  // language names are shown as the table gives them, in no other language.
  void BuildLanguageMenu();
  // Makes Name the interface language and stores it for the next start; after asking, restarts
  // the program (its ordinary shutdown first) or keeps running with the menu showing Name.
  void LanguageMenuItemClick(std::string Name);
  TPopupMenu& HostMenu() const { return *pmHost; }
  TPopupMenu& TagFilterMenu() const { return *pmTagFilter; }
  TMainMenu& MainMenu() const { return *mmMain; }
  TToolBar& ToolBar() const { return *tbMain; }
  TBriselTagBar& TableFilterTagBar() const { return *tgTableFilter; }
  TEdit& TableFilterEdit() const { return *FTableFilter; }

 protected:
  void DoShow() override;

 private:
  // Starts the ping threads from the loop, a batch at a time, until all have started.
  void StartMoreThreads();
  void BuildImages();
  // The status and action images, drawn in the desktop's current text colour.
  void LoadIcons();
  void ThemeChanged();
  void BuildActions();
  void BuildMenus();
  void BuildToolBar();
  void BuildTablePage();
  void BuildTilesPage();
  void BuildDetailPanel();
  void acHostTraceExecute();
  // A press on the host table: the right button selects the row under it first.
  void TreeMouseDown(TMouseButton Button, int32_t X, int32_t Y);
  void FormCloseQuery(bool& CanClose);
  void FormClose(TCloseAction& Action);
  void TableFilterChange();
  void BuildStatusLine();
  void hvStatusAnchorClick(const std::string& Url);
  void SetHostsPaused(bool Paused);
  // Whether closing only hides the window: it lives in the menu bar and no real quit was asked.
  bool HidesOnClose() const;
  void CreateOnlineUpdate();
  void acAddHostExecute();
  void acHostEditExecute();
  void acHostDuplicateExecute();
  void acHostRemoveExecute();
  void acHostTagsExecute();
  // Brings an open legend to the front, or opens one (modeless).
  void acLegendExecute();
  // A tag of a filter bar was checked or unchecked: the filter follows the bar, the other
  // bar (when there is one) checks the tag of the same name alike.
  void HandleFilterTagChecked(TBriselTagBar* Bar, TBriselTagBar* Other, int32_t TagId, bool Checked);
  // The table's sort column and direction and its column widths, kept in the settings from one
  // run to the next like the window's size.
  void LoadTableLayout();
  void SaveTableLayout();
  // Gives the table the text it shows when no row is left: which filter, if any, emptied it.
  void UpdateEmptyMessage(bool TagFilterActive);
  // Whether a host selected in the view on screen is paused (Paused) or running (not Paused).
  bool SelectionHolds(bool Paused) const;
  // The live host of the selected row, looked up under the host lock (null when it vanished).
  THost* FindSelectedHost() const;

  // Components owned by the window (freed with it).
  TImageList* ilMain = nullptr;
  TImageList* ilStatus = nullptr;
  TActionList* alMain = nullptr;
  TAction* acSettings = nullptr;
  TAction* acExit = nullptr;
  TAction* acViewTable = nullptr;
  TAction* acViewTiles = nullptr;
  TAction* acViewRoute = nullptr;
  TAction* acHostTrace = nullptr;
  TAction* acShowDetailPanel = nullptr;
  TAction* acTileSizes[3] = {};
  TAction* acRefresh = nullptr;
  TAction* acHostPause = nullptr;
  TAction* acHostResume = nullptr;
  TAction* acAddHost = nullptr;
  TAction* acHostEdit = nullptr;
  TAction* acHostDuplicate = nullptr;
  TAction* acHostRemove = nullptr;
  TAction* acHostTags = nullptr;
  TAction* acLegend = nullptr;
  TAction* acTestNotification = nullptr;
  TAction* acAbout = nullptr;
  TAction* acPauseAll = nullptr;
  TAction* acCheckForUpdates = nullptr;
  TAction* acAutoUpdate = nullptr;
  TAction* acHelpOnline = nullptr;
  TMenuItem* mmiLanguage = nullptr;
  std::string FShownLanguage;  // the language the window's texts are in
  TMainMenu* mmMain = nullptr;
  TPopupMenu* pmTray = nullptr;
  TTrayIcon* FTrayIcon = nullptr;
  std::unique_ptr<TOnlineUpdate> FUpdate;
  TPopupMenu* pmHost = nullptr;
  TPopupMenu* pmTagFilter = nullptr;  // the filter bar's: removes tags no host carries
  TToolBar* tbMain = nullptr;
  TPanel* pnMain = nullptr;
  TPageControl* nbViews = nullptr;
  TTabSheet* pgTable = nullptr;
  TTabSheet* pgTiles = nullptr;
  TTabSheet* pgRoute = nullptr;
  TSplitter* spDetail = nullptr;
  TPanel* pnDetail = nullptr;
  TStateSwitch* swTileSize = nullptr;
  TEdit* FTilesFilter = nullptr;
  TBriselTagBar* tgTilesFilter = nullptr;
  FormHtmlView::TBriselHtmlView* hvStatus = nullptr;
  TTimer* tmRefresh = nullptr;
  TTimer* FFlushTimer = nullptr;
  TTimer* FThreadStarter = nullptr;
  TEdit* FTableFilter = nullptr;
  TBriselTagBar* tgTableFilter = nullptr;
  bool FTagBarGuard = false;  // set while one filter bar mirrors a check onto the other
  std::string FPauseAllCaption;
  CommonTree::TArborlineStringTree* FHostTree = nullptr;

  bool FQuitting = false;
  bool FQuitPending = false;  // a quit waits for the modal dialogs it cancelled
  bool FBatchRunning = false;
  bool FCloseAfterBatch = false;  // the window was asked to close while a batch ran
  TStatusGroup FStatusGroup = TStatusGroup::sgAll;
  std::string FLastStatus;
  int32_t FStatusWidth = -1;  // the status line's width when FLastStatus was shown
  int32_t FStatusRenders = 0;
  TStatusLineIcons FStatusIcons;
  TAlertRunner FAlerts;
  THostSnapshotList FSnapshots;  // every host, display order; brought up to date each tick
  std::unique_ptr<TTableViewHelper> FTableView;
  std::unique_ptr<TTilesViewHelper> FTilesView;
  std::unique_ptr<TRouteViewHelper> FRouteView;
  std::unique_ptr<TDetailPanelHelper> FDetailPanel;
  bool FDetailVisible = true;
  int32_t FTileSize = 1;
  std::unique_ptr<TTransferCommands> FTransfer;
};

// The global main window (null when there is none).
extern TfmMain* fmMain;

// Creates the main window on App for the program body (TProgramOptions::CreateMainWindow).
TMainWindow CreateMainWindow(TApplication& App);
