#include "app/GUI.Main.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <charconv>
#include <unordered_set>
#include <exception>
#include <memory>

#include "app/Common.ColorSchemes.h"
#include "app/GUI.AboutForm.h"
#include "app/GUI.AddHost.h"
#include "app/GUI.BulkTags.h"
#include "app/GUI.FormHtmlView.h"
#include "app/General.OnlineUpdate.h"
#include "app/GUI.HostImport.h"
#include "app/GUI.Legend.h"
#include "app/GUI.MessageBox.h"
#include "app/Graphics.StateSwitch.h"
#include "app/GUI.TagBarHelpers.h"
#include "app/GUI.Translate.h"
#include "base/Base.Format.h"
#include "brisel/source/paintbox/Brisel.Bitmap.LCL.h"
#include "brisel/source/tagbar/Brisel.TagBar.h"
#include "core/Common.Lang.h"
#include "core/Core.Host.h"
#include "core/Core.HostManager.h"
#include "core/Core.Settings.h"
#include "core/Core.Storage.h"
#include "core/Core.TagManager.h"
#include "core/General.Email.h"
#include "platform/desktop/TrayIcon.Linux.h"
#include "core/OSUtil.h"
#include "platform/system/System.Clock.h"
#include "platform/system/System.Dispatcher.h"
#include "platform/widgets/Widgets.ActnList.h"
#include "platform/widgets/Widgets.ComCtrls.h"
#include "platform/widgets/Widgets.ExtCtrls.h"
#include "platform/widgets/Widgets.ImgList.h"
#include "platform/widgets/Widgets.Menus.h"
#include "platform/widgets/Widgets.StdCtrls.h"
#include "platform/widgets/Widgets.Timers.h"
#include "resources/Resources.h"

TfmMain* fmMain = nullptr;

namespace {

constexpr int32_t MIN_WIDTH = 600;
constexpr int32_t MIN_HEIGHT = 400;
// The detail panel's height where the screen has room for it.
constexpr int32_t DETAIL_HEIGHT = 200;
constexpr uint32_t FLUSH_INTERVAL_MS = 60000;
// Ping threads start in batches, the first this long after the window's creation, the next ones
// a frame apart at least.
constexpr uint32_t FIRST_THREADS_AFTER_MS = 100;
constexpr uint32_t THREAD_START_INTERVAL_MS = 15;

// Status images of the table, by image index: online, degraded, offline, no data, (unused),
// paused.
constexpr const char* STATUS_ICONS[] = {"status-online", "status-degraded", "status-offline",
                                        "status-all",    "status-all",      "status-paused"};

// An icon of the program's resources at Size logical pixels, in one resolution per device scale
// the desktop uses (1x and 2x). Drawing in currentColor takes Ink.
void AddIcon(TImageList& List, const std::string& Name, int32_t Size, TColor Ink) {
  std::string Svg(HwFindResource("icons/" + Name + ".svg"));
  const std::string Color = ColorToHtml(ColorToRGB(Ink));
  for (size_t At = Svg.find("currentColor"); At != std::string::npos; At = Svg.find("currentColor", At))
    Svg.replace(At, 12, Color);
  int32_t Index = -1;
  for (int32_t Scale : {1, 2}) {
    std::unique_ptr<TBitmap> Image = BriselSvgToLCL(Svg, Size * Scale, Size * Scale);
    if (Image == nullptr || Image->Empty()) {
      // A missing or unreadable icon keeps its index (the indexes are fixed): an empty square.
      TBitmap Blank;
      Blank.LoadFromRawImage(Size * Scale, Size * Scale,
                             std::vector<uint8_t>(static_cast<size_t>(Size * Scale * Size * Scale * 4), 0));
      Image = std::make_unique<TBitmap>(std::move(Blank));
    }
    if (Index < 0)
      Index = List.Add(*Image);
    else
      List.AddResolution(Index, *Image);
  }
}

// A panel without bevel, aligned in Parent; Size is its height (top, bottom) when given.
TPanel* NewPanel(TComponent* Owner, TWinControl* Parent, TAlign Align, int32_t Size) {
  auto* P = new TPanel(Owner);
  P->SetParent(Parent);
  P->BevelOuter = TPanelBevel::bvNone;
  P->SetAlign(Align);
  if (Size > 0) P->SetHeight(Size);
  return P;
}

// Where the update check asks for the newest version's number, and the page it offers for the
// download; the settings UPDATE_URL and UPDATE_DOWNLOAD_URL replace them.
constexpr const char* UPDATE_VERSION_URL = "https://www.quentara.com/products/utilset/hostwatch/version.txt";
constexpr const char* UPDATE_DOWNLOAD_URL = "https://www.quentara.com/";
// The online manual, opened in the desktop's browser by Help > Online Help.
constexpr const char* HELP_ADDRESS = "https://www.quentara.com/hostwatch/help";

// The colour the tool bar icons are drawn in, for telling a theme change.
TColor ToolBarInk() { return ColorToRGB(clBtnText); }

}  // namespace

TfmMain::TfmMain(TComponent* AOwner) : TForm(AOwner) {
  fmMain = this;
  SetCaption("Hostwatch");
  SetConstraints(TSizeConstraints{Scale96ToForm(MIN_WIDTH), Scale96ToForm(MIN_HEIGHT), 0, 0});
  EmailSender().SetSenderName("Hostwatch");
  EmailSender().SetHourlyLimit(12);
  TSettingsManager& S = Settings();
  // The stored size (at 96 dots per inch) within the work area of the screen the window opens
  // on: a size from a configuration of elsewhere or a damaged file (2147483647) would ask the
  // toolkit for a window it cannot make.
  const TRect Area = Application != nullptr ? Application->Screen().WorkAreaNear(TPoint{Left(), Top()})
                                            : TRect{0, 0, 1024, 768};
  const int32_t MaxW = std::max(Area.Width() * 96 / PixelsPerInch(), MIN_WIDTH);
  const int32_t MaxH = std::max(Area.Height() * 96 / PixelsPerInch(), MIN_HEIGHT);
  const int32_t W = std::clamp(S.GetInteger("WINDOW_WIDTH", 1000), MIN_WIDTH, MaxW);
  const int32_t H = std::clamp(S.GetInteger("WINDOW_HEIGHT", 680), MIN_HEIGHT, MaxH);
  SetBounds(Left(), Top(), Scale96ToForm(W), Scale96ToForm(H));
  // Maximised once the window exists, so that its normal size is the stored one.
  if (S.GetBoolean("WINDOW_MAXIMIZED", false) && Application != nullptr)
    Application->QueueAsyncCall(this, [this] { SetWindowState(TWindowState::wsMaximized); });
  FQuitting = false;
  FShownLanguage = Lang().CurrLang();
  FDetailVisible = S.GetBoolean("DETAIL_PANEL_VISIBLE", true);
  FTileSize = std::clamp(S.GetInteger("TILE_SIZE", 1), 0, 2);

  BuildImages();
  ReadAlertConfig();
  FStatusIcons = LoadStatusLineIcons();
  CreateOnlineUpdate();
  // The database opens here at the latest (the settings above usually opened it already).
  DB();
  BuildActions();
  BuildMenus();
  BuildToolBar();
  BuildTablePage();
  BuildTilesPage();
  BuildDetailPanel();

  TagManager().LoadFromDB();
  HostManager().LoadFromDB();
  // The ping threads start a batch at a time from the loop, so with thousands of hosts the window
  // shows and paints long before they have all started.
  HostManager().StartPingingInSteps();
  StartMoreThreads();
  RefreshFilterTagBars();
  FPauseAllCaption = T("Pause All");

  FFlushTimer = new TTimer(this);
  FFlushTimer->SetInterval(FLUSH_INTERVAL_MS);
  FFlushTimer->SetOnTimer([this](TComponent* Sender) { FlushTimerTimer(Sender); });
  FFlushTimer->SetEnabled(true);
  tmRefresh->SetEnabled(true);

  nbViews->SetActivePageIndex(0);
  RefreshTableView();
  UpdateStatusBar();
  CreateTrayIcon();

  if (Application != nullptr) {
    Application->AddThemeHandler(this, [this] { ThemeChanged(); });
    Application->AddModalHandler(this, [this] { ModalChanged(); });
  }
  OnCloseQuery = [this](TComponent*, bool& CanClose) { FormCloseQuery(CanClose); };
  OnClose = [this](TComponent*, TCloseAction& Action) { FormClose(Action); };
}

TfmMain::~TfmMain() {
  MarkDestroying();
  // A check still running finishes on its own; its outcome is dropped.
  FUpdate.reset();
  HostManager().SetThreadStartObserver(nullptr);
  HostManager().StopPinging();
  if (Application != nullptr) {
    Application->RemoveAsyncCalls(this);
    Application->RemoveThemeHandlers(this);
    Application->RemoveModalHandlers(this);
  }
  // The helpers detach their handlers from the controls, which the window frees after this;
  // the tree's selection changes while it goes must not reach the window either.
  FHostTree->OnChange = nullptr;
  // The pages go with the window, and the one shown after another has gone gets laid out anew:
  // its filter row must not reach back into this window then.
  FTableFilter->Parent()->OnResize = nullptr;
  FTilesFilter->Parent()->OnResize = nullptr;
  FDetailPanel.reset();
  FRouteView.reset();
  FTilesView.reset();
  FTableView.reset();
  if (fmMain == this) fmMain = nullptr;
}

void TfmMain::BuildImages() {
  ilStatus = new TImageList(this);
  ilStatus->SetSize(16, 16);
  ilMain = new TImageList(this);
  ilMain->SetSize(24, 24);
  LoadIcons();
}

void TfmMain::LoadIcons() {
  ilStatus->Clear();
  for (const char* Name : STATUS_ICONS) AddIcon(*ilStatus, Name, 16, clBtnText);
  ilMain->Clear();
  for (const char* Name : {"view-table", "refresh", "pause", "resume", "add-host", "view-tiles", "status-monitoring",
                           "view-route", "settings"})
    AddIcon(*ilMain, Name, 24, ToolBarInk());
  ilMain->Tag = static_cast<intptr_t>(ToolBarInk());
}

void TfmMain::BuildActions() {
  alMain = new TActionList(this);
  alMain->SetImages(ilMain);
  auto Make = [this](const char* Caption, const char* Hint, int Key, int32_t Image) {
    auto* A = new TAction(this);
    A->SetActionList(alMain);
    A->SetCaption(TranslatedText(*A, TTextSlot::tsCaption, Caption));
    if (*Hint != 0) A->SetHint(TranslatedText(*A, TTextSlot::tsHint, Hint));
    A->SetShortCut(static_cast<TShortCut>(Key));
    A->SetImageIndex(Image);
    return A;
  };
  acSettings = Make("Settings", "Open settings", scCtrl | VK_OEM_COMMA, 8);
  acSettings->OnExecute = [this](TComponent*) { ShowSettings(TSettingsPage::spGeneral); };
  acExit = Make("Exit", "", scCtrl | 'Q', -1);
  acExit->OnExecute = [this](TComponent*) { Quit(); };
  acViewTable = Make("Table", "Table view", scCtrl | '1', 0);
  acViewTable->AutoCheck = true;
  acViewTable->GroupIndex = 1;
  acViewTable->SetChecked(true);
  acViewTable->OnExecute = [this](TComponent*) { SwitchToView(0); };
  acViewTable->OnUpdate = [this](TComponent*) { acViewTable->SetChecked(CurrentView() == 0); };
  acViewTiles = Make("Tiles", "Tile view", scCtrl | '2', 5);
  acViewTiles->AutoCheck = true;
  acViewTiles->GroupIndex = 1;
  acViewTiles->OnExecute = [this](TComponent*) { SwitchToView(1); };
  acViewTiles->OnUpdate = [this](TComponent*) { acViewTiles->SetChecked(CurrentView() == 1); };
  acViewRoute = Make("Route", "Route view", scCtrl | '3', 7);
  acViewRoute->AutoCheck = true;
  acViewRoute->GroupIndex = 1;
  acViewRoute->OnExecute = [this](TComponent*) {
    SwitchToView(2);
    FRouteView->FocusCombo();
  };
  acViewRoute->OnUpdate = [this](TComponent*) { acViewRoute->SetChecked(CurrentView() == 2); };
  acHostTrace = Make("Trace Route", "", scNone, -1);
  acHostTrace->OnExecute = [this](TComponent*) { acHostTraceExecute(); };
  acHostTrace->OnUpdate = [this](TComponent*) { acHostTrace->SetEnabled(HasOneSelectedHost()); };
  acShowDetailPanel = Make("Charts", "", scCtrl | 'D', 6);
  acShowDetailPanel->AutoCheck = true;
  acShowDetailPanel->SetChecked(FDetailVisible);
  acShowDetailPanel->OnExecute = [this](TComponent*) { SetDetailPanelVisible(!FDetailVisible); };
  acShowDetailPanel->OnUpdate = [this](TComponent*) { acShowDetailPanel->SetChecked(FDetailVisible); };
  const char* SizeNames[] = {"Small", "Medium", "Large"};
  for (int32_t Size = 0; Size < 3; ++Size) {
    TAction* A = Make(SizeNames[Size], "", scNone, -1);
    A->AutoCheck = true;
    A->GroupIndex = 2;
    // The menu's choice lasts for this run; the switch on the tiles page stores it.
    A->OnExecute = [this, Size](TComponent*) { SetTileSize(Size); };
    A->OnUpdate = [this, Size, A](TComponent*) { A->SetChecked(FTileSize == Size); };
    acTileSizes[Size] = A;
  }
  acRefresh = Make("Refresh", "", VK_F5, 1);
  acRefresh->OnExecute = [this](TComponent*) {
    RefreshTableView();
    UpdateStatusBar();
    if (CurrentView() == 2) FRouteView->Retrace();
  };
  // Pausing applies to a selection that holds a running host, resuming to one that holds a
  // paused host.
  acHostPause = Make("Pause Monitoring", "", scCtrl | 'P', 2);
  acHostPause->OnExecute = [this](TComponent*) { SetHostsPaused(true); };
  acHostPause->OnUpdate = [this](TComponent*) { acHostPause->SetEnabled(SelectionHolds(false) && !FBatchRunning); };
  acHostResume = Make("Resume Monitoring", "", scCtrl | 'R', 3);
  acHostResume->OnExecute = [this](TComponent*) { SetHostsPaused(false); };
  acHostResume->OnUpdate = [this](TComponent*) { acHostResume->SetEnabled(SelectionHolds(true) && !FBatchRunning); };
  // The tool button names the command as the File menu and the empty table do.
  acAddHost = Make("Add Host", "Add a new host to monitor", scCtrl | 'N', 4);
  acAddHost->OnExecute = [this](TComponent*) { acAddHostExecute(); };
  auto SingleUpdate = [this](TAction* A) { A->OnUpdate = [this, A](TComponent*) { A->SetEnabled(HasOneSelectedHost()); }; };
  acHostEdit = Make("Edit...", "", scCtrl | 'E', -1);
  acHostEdit->OnExecute = [this](TComponent*) { acHostEditExecute(); };
  SingleUpdate(acHostEdit);
  acHostDuplicate = Make("Duplicate", "", scCtrl | scShift | 'D', -1);
  acHostDuplicate->OnExecute = [this](TComponent*) { acHostDuplicateExecute(); };
  SingleUpdate(acHostDuplicate);
  acHostRemove = Make("Remove", "", VK_DELETE, -1);
  acHostRemove->OnExecute = [this](TComponent*) { acHostRemoveExecute(); };
  acHostRemove->OnUpdate = [this](TComponent*) { acHostRemove->SetEnabled(HasSelectedHosts() && !FBatchRunning); };
  acHostTags = Make("Tags", "", scCtrl | 'T', -1);
  acHostTags->OnExecute = [this](TComponent*) { acHostTagsExecute(); };
  acHostTags->OnUpdate = [this](TComponent*) { acHostTags->SetEnabled(HasSelectedHosts() && !FBatchRunning); };
  acLegend = Make("Legend", "", scNone, -1);
  acLegend->OnExecute = [this](TComponent*) { acLegendExecute(); };
  acAbout = Make("About Hostwatch", "", scNone, -1);
  acAbout->OnExecute = [this](TComponent*) { ShowAboutBox(this); };
  acPauseAll = Make("Pause All", "", scNone, -1);
  acPauseAll->OnExecute = [this](TComponent*) { pmiTrayPauseAllClick(); };
  acPauseAll->OnUpdate = [this](TComponent*) { acPauseAll->SetEnabled(!FBatchRunning); };
  acCheckForUpdates = Make("Check for Updates", "", scNone, -1);
  acCheckForUpdates->OnExecute = [this](TComponent*) { FUpdate->CheckNow(false); };
  acAutoUpdate = Make("Check Automatically", "", scNone, -1);
  acAutoUpdate->AutoCheck = true;
  acAutoUpdate->SetChecked(FUpdate->AutoCheck);
  acAutoUpdate->OnExecute = [this](TComponent*) {
    FUpdate->AutoCheck = acAutoUpdate->Checked();
    Settings().SetBoolean("AUTO_UPDATE", FUpdate->AutoCheck);
    Settings().Flush();
  };
  acHelpOnline = Make("Online Help", "", VK_F1, -1);
  acHelpOnline->OnExecute = [](TComponent*) { GOSUtil().OpenURL(HELP_ADDRESS); };
  // No menu entry: a check of the alert popup from the keyboard.
  acTestNotification = Make("Test", "", scCtrl | scShift | scAlt | 'N', -1);
  acTestNotification->OnExecute = [](TComponent*) { TAlertRunner::ShowTestNotification(); };
  TTransferWindow Transfer;
  Transfer.Owner = this;
  Transfer.RefreshHosts = [this] {
    RefreshTableView();
    UpdateStatusBar();
  };
  Transfer.RefreshTagBars = [this] { RefreshFilterTagBars(); };
  Transfer.ResetAlerts = [this] { ResetAlerts(); };
  Transfer.EnableTimers = [this](bool Enabled) {
    tmRefresh->SetEnabled(Enabled);
    FFlushTimer->SetEnabled(Enabled);
  };
  Transfer.RunInBackground = [this](const std::function<void(const THostProgress&)>& Work,
                                    const std::string& ProgressFormat) { RunInBackground(Work, ProgressFormat); };
  Transfer.StopRouteTrace = [this] { RouteView().StopTrace(); };
  Transfer.ResetRouteView = [this] {
    RouteView().ShowNoSelection();
    RouteView().RefreshHostList();
  };
  FTransfer = std::make_unique<TTransferCommands>(std::move(Transfer), *alMain);
}

void TfmMain::BuildMenus() {
  // English: the item's own caption, "-" for a separator.
  auto Add = [this](TMenuItem& Parent, TBasicAction* Action, const char* English = nullptr) {
    auto* Item = new TMenuItem(this);
    if (Action != nullptr) Item->SetAction(Action);
    if (English != nullptr) Item->SetCaption(TranslatedText(*Item, TTextSlot::tsCaption, English));
    Parent.Add(Item);
    return Item;
  };
  mmMain = new TMainMenu(this);
  TMenuItem* File = Add(mmMain->Items(), nullptr, "File");
  Add(*File, acAddHost, "Add Host...");
  Add(*File, FTransfer->acAddSampleHosts);
  Add(*File, FTransfer->acImportHosts);
  Add(*File, nullptr, "-");
  Add(*File, FTransfer->acExportConfig);
  // The recent configuration files follow the import item.
  FTransfer->BindRecentFiles(Add(*File, FTransfer->acImportConfig));
  Add(*File, nullptr, "-");
  Add(*File, acSettings, "Settings...");
  Add(*File, nullptr, "-");
  Add(*File, acExit);
  TMenuItem* View = Add(mmMain->Items(), nullptr, "View");
  for (TAction* A : {acViewTable, acViewTiles, acViewRoute}) {
    TMenuItem* Item = Add(*View, A);
    Item->SetRadioItem(true);
    Item->GroupIndex = 1;
  }
  Add(*View, nullptr, "-");
  Add(*View, acShowDetailPanel);
  Add(*View, nullptr, "-");
  TMenuItem* Sizes = Add(*View, nullptr, "Tile Size");
  for (TAction* A : acTileSizes) {
    TMenuItem* Item = Add(*Sizes, A);
    Item->SetRadioItem(true);
    Item->GroupIndex = 2;
  }
  Add(*View, nullptr, "-");
  Add(*View, acRefresh);
  Add(*View, nullptr, "-");
  Add(*View, acLegend);
  TMenuItem* Help = Add(mmMain->Items(), nullptr, "Help");
  Add(*Help, acHelpOnline);
  Add(*Help, acAbout);
  Add(*Help, nullptr, "-");
  Add(*Help, acCheckForUpdates);
  Add(*Help, acAutoUpdate);
  Add(*Help, nullptr, "-");
  // Filled with the languages when the window first shows. Its caption stays English in every
  // language, so that whoever cannot read the current one still finds the way back.
  mmiLanguage = Add(*Help, nullptr);
  mmiLanguage->SetCaption("Language");
  SetMenu(mmMain);

  pmTray = new TPopupMenu(this);
  Add(pmTray->Items(), nullptr, "Show Hostwatch")->OnClick = [this](TComponent*) { pmiTrayShowClick(); };
  Add(pmTray->Items(), nullptr, "-");
  Add(pmTray->Items(), acPauseAll)->SetName("pmiTrayPauseAll");
  Add(pmTray->Items(), nullptr, "-");
  // A real quit, also while the window lives in the menu bar.
  Add(pmTray->Items(), acExit);

  pmHost = new TPopupMenu(this);
  Add(pmHost->Items(), acHostPause);
  Add(pmHost->Items(), acHostResume);
  Add(pmHost->Items(), nullptr, "-");
  Add(pmHost->Items(), acHostTrace);
  Add(pmHost->Items(), nullptr, "-");
  Add(pmHost->Items(), acHostEdit);
  Add(pmHost->Items(), acHostDuplicate);
  Add(pmHost->Items(), nullptr, "-");
  Add(pmHost->Items(), acHostTags);
  Add(pmHost->Items(), nullptr, "-");
  Add(pmHost->Items(), acHostRemove);
}

void TfmMain::BuildToolBar() {
  tbMain = new TToolBar(this);
  tbMain->SetParent(this);
  tbMain->SetImages(ilMain);
  tbMain->SetImagesWidth(24);
  tbMain->SetShowCaptions(true);
  // GTK's tool buttons pad their icon and caption more than the 60 x 48 of the layout allows.
  tbMain->SetButtonSize(Scale96ToForm(64), Scale96ToForm(60));
  tbMain->EdgeBorders = TEdgeBorders{TEdgeBorder::ebBottom};
  auto* AddHost = new TToolButton(this);
  AddHost->SetName("tbtAddHost");
  AddHost->SetParent(tbMain);
  AddHost->SetAction(acAddHost);
  auto* Separator = new TToolButton(this);
  Separator->SetParent(tbMain);
  Separator->SetStyle(TToolButtonStyle::tbsSeparator);
  auto* ViewTable = new TToolButton(this);
  ViewTable->SetName("tbtViewTable");
  ViewTable->SetParent(tbMain);
  ViewTable->SetStyle(TToolButtonStyle::tbsCheck);
  ViewTable->SetGrouped(true);
  ViewTable->SetAction(acViewTable);
  ViewTable->SetDown(true);
  auto* ViewTiles = new TToolButton(this);
  ViewTiles->SetName("tbtViewTiles");
  ViewTiles->SetParent(tbMain);
  ViewTiles->SetStyle(TToolButtonStyle::tbsCheck);
  ViewTiles->SetGrouped(true);
  ViewTiles->SetAction(acViewTiles);
  auto* ViewRoute = new TToolButton(this);
  ViewRoute->SetName("tbtViewRoute");
  ViewRoute->SetParent(tbMain);
  ViewRoute->SetStyle(TToolButtonStyle::tbsCheck);
  ViewRoute->SetGrouped(true);
  ViewRoute->SetAction(acViewRoute);
  auto* Separator2 = new TToolButton(this);
  Separator2->SetParent(tbMain);
  Separator2->SetStyle(TToolButtonStyle::tbsSeparator);
  auto* ShowDetail = new TToolButton(this);
  ShowDetail->SetName("tbtShowDetail");
  ShowDetail->SetParent(tbMain);
  ShowDetail->SetStyle(TToolButtonStyle::tbsCheck);
  ShowDetail->SetAction(acShowDetailPanel);
  ShowDetail->SetDown(FDetailVisible);
  auto* Separator3 = new TToolButton(this);
  Separator3->SetParent(tbMain);
  Separator3->SetStyle(TToolButtonStyle::tbsSeparator);
  auto* SettingsButton = new TToolButton(this);
  SettingsButton->SetName("tbtSettings");
  SettingsButton->SetParent(tbMain);
  SettingsButton->SetAction(acSettings);
  tbMain->ButtonsChanged();
}

void TfmMain::BuildStatusLine() {
  hvStatus = new FormHtmlView::TBriselHtmlView(this);
  hvStatus->SetName("hvStatus");
  hvStatus->SetParent(this);
  hvStatus->SetAlign(TAlign::alBottom);
  hvStatus->SetHeight(Scale96ToForm(30));
  hvStatus->OnAnchorClick = [this](TComponent*, TBriselElement*, const std::string& Url) { hvStatusAnchorClick(Url); };
  // A new width may wrap the line differently: the height follows the content.
  hvStatus->OnResize = [this](TComponent*) {
    hvStatus->Fit();
    // A new width may need the alert text shortened, or give it back its room.
    if (hvStatus->ClientWidth() != FStatusWidth) UpdateStatusBar();
  };
}

void TfmMain::BuildTablePage() {
  BuildStatusLine();

  pnMain = NewPanel(this, this, TAlign::alClient, 0);
  // The detail panel and its splitter take the bottom edge before the views fill the rest.
  pnDetail = NewPanel(this, pnMain, TAlign::alBottom, Scale96ToForm(DETAIL_HEIGHT));
  pnDetail->SetName("pnDetail");
  spDetail = new TSplitter(this);
  spDetail->SetParent(pnMain);
  spDetail->SetAlign(TAlign::alBottom);
  spDetail->SetHeight(Scale96ToForm(5));
  spDetail->SetTop(pnDetail->Top() - 1);
  nbViews = new TPageControl(this);
  nbViews->SetParent(pnMain);
  nbViews->SetShowTabs(false);
  nbViews->SetAlign(TAlign::alClient);
  pgTable = new TTabSheet(this);
  pgTable->SetPageControl(nbViews);

  TPanel* Filter = NewPanel(this, pgTable, TAlign::alTop, Scale96ToForm(40));
  FTableFilter = new TEdit(this);
  FTableFilter->SetName("edTableFilter");
  FTableFilter->SetParent(Filter);
  FTableFilter->SetBounds(Scale96ToForm(8), Scale96ToForm(8), Scale96ToForm(250), FTableFilter->Height());
  FTableFilter->SetTextHint(TranslatedText(*FTableFilter, TTextSlot::tsTextHint, "Quick filter"));
  FTableFilter->OnChange = [this](TComponent*) { TableFilterChange(); };
  tgTableFilter = new TBriselTagBar(this);
  tgTableFilter->SetName("tgTableFilter");
  tgTableFilter->SetParent(Filter);
  SetUpTagPicker(*tgTableFilter, TBriselTagBarScrollMode::smHorizontal, false);
  // Without a frame the bar is part of the panel: it takes the panel's colour, not a field's.
  tgTableFilter->SetColor(clForm);
  // The bar takes the rest of the filter row, whatever the window's width: placed now, as the
  // panel may have its width already, and again whenever it changes.
  const auto PlaceFilterBar = [this, Filter] {
    const int32_t BarLeft = FTableFilter->Left() + FTableFilter->Width() + Scale96ToForm(12);
    tgTableFilter->SetBounds(BarLeft, Scale96ToForm(4), std::max(Scale96ToForm(100), Filter->Width() - BarLeft - Scale96ToForm(8)),
                             Scale96ToForm(32));
  };
  Filter->OnResize = [PlaceFilterBar](TComponent*) { PlaceFilterBar(); };
  PlaceFilterBar();
  tgTableFilter->SetVisible(false);
  pmTagFilter = new TPopupMenu(this);
  auto* RemoveUnused = new TMenuItem(this);
  RemoveUnused->SetCaption(TranslatedText(*RemoveUnused, TTextSlot::tsCaption, "Remove Unused Tags"));
  RemoveUnused->OnClick = [this](TComponent*) { RemoveUnusedTags(); };
  pmTagFilter->Items().Add(RemoveUnused);
  pmTagFilter->OnPopup = [this, RemoveUnused](TComponent*) { RemoveUnused->SetEnabled(!UnusedTagIds().empty()); };
  tgTableFilter->SetPopupMenu(pmTagFilter);
  tgTableFilter->OnTagChecked = [this](TBriselTagBarCore*, int32_t ID, bool Checked) {
    HandleFilterTagChecked(tgTableFilter, nullptr, ID, Checked);
  };

  FHostTree = new CommonTree::TArborlineStringTree(this);
  FHostTree->SetName("vstHosts");
  FHostTree->SetParent(pgTable);
  FHostTree->SetAlign(TAlign::alClient);
  // The table fills the window from edge to edge, as a main list does in GTK: no frame of its own.
  FHostTree->BorderStyle = bsNone;
  FHostTree->SetPopupMenu(pmHost);
  FHostTree->TabStop = true;
  // The window opens with the keyboard in the table; Tab goes from the views to the detail panel.
  nbViews->TabOrder = 0;
  pnDetail->TabOrder = 1;
  SetActiveControl(FHostTree);
  FHostTree->OnDblClick = [this](TComponent*) {
    if (HasSelectedHosts()) acHostEdit->Execute();
  };
  // Return opens the selected host as a double click does.
  FHostTree->OnKeyDown = [this](TComponent*, uint16_t& Key, TShiftState Shift) {
    if (Key != VK_RETURN || !Shift.Empty()) return;
    Key = 0;
    acHostEdit->Update();
    if (acHostEdit->Enabled()) acHostEdit->Execute();
  };
  FHostTree->OnChange = [this](TBaseVirtualTree*, PVirtualNode) { UpdateDetailPanel(); };
  FHostTree->OnMouseDown = [this](TComponent*, TMouseButton Button, TShiftState, int32_t X, int32_t Y) {
    TreeMouseDown(Button, X, Y);
  };
  FTableView = std::make_unique<TTableViewHelper>(FHostTree, ilStatus);
  LoadTableLayout();

  tmRefresh = new TTimer(this);
  tmRefresh->SetEnabled(false);
  tmRefresh->SetInterval(1000);
  tmRefresh->SetOnTimer([this](TComponent* Sender) { tmRefreshTimer(Sender); });
}

void TfmMain::BuildTilesPage() {
  pgTiles = new TTabSheet(this);
  pgTiles->SetPageControl(nbViews);
  TPanel* Filter = NewPanel(this, pgTiles, TAlign::alTop, Scale96ToForm(40));
  FTilesFilter = new TEdit(this);
  FTilesFilter->SetName("edTilesFilter");
  FTilesFilter->SetParent(Filter);
  FTilesFilter->SetBounds(Scale96ToForm(8), Scale96ToForm(8), Scale96ToForm(250), FTilesFilter->Height());
  FTilesFilter->SetTextHint(TranslatedText(*FTilesFilter, TTextSlot::tsTextHint, "Quick filter"));
  FTilesFilter->OnChange = [this](TComponent*) { FTilesView->SetFilter(FTilesFilter->Text()); };
  swTileSize = new TStateSwitch(this);
  swTileSize->SetName("swTileSize");
  swTileSize->SetParent(Filter);
  swTileSize->SetBorderWidth(1);
  swTileSize->SetBorderColor(clWindowFrame);
  swTileSize->TabStop = true;
  for (const char* Name : {"Small", "Medium", "Large"})
    swTileSize->Items().Add(TranslatedText(*swTileSize, TTextSlot::tsItem, Name, swTileSize->Items().Count()));
  swTileSize->SetItemIndex(FTileSize);
  swTileSize->OnClick = [this](TComponent*) {
    SetTileSize(swTileSize->ItemIndex());
    Settings().SetInteger("TILE_SIZE", FTileSize);
    Settings().Flush();
  };
  tgTilesFilter = new TBriselTagBar(this);
  tgTilesFilter->SetName("tgTilesFilter");
  tgTilesFilter->SetParent(Filter);
  SetUpTagPicker(*tgTilesFilter, TBriselTagBarScrollMode::smHorizontal, false);
  tgTilesFilter->SetColor(clForm);
  const auto PlaceFilterRow = [this, Filter] {
    const int32_t SwitchW = std::max(Scale96ToForm(320), swTileSize->FittingWidth()), SwitchH = Scale96ToForm(24);
    const int32_t SwitchLeft = std::max(FTilesFilter->Left() + FTilesFilter->Width() + Scale96ToForm(12),
                                        Filter->Width() - Scale96ToForm(8) - SwitchW);
    swTileSize->SetBounds(SwitchLeft, (Filter->Height() - SwitchH) / 2, SwitchW, SwitchH);
    const int32_t BarLeft = FTilesFilter->Left() + FTilesFilter->Width() + Scale96ToForm(12);
    tgTilesFilter->SetBounds(BarLeft, Scale96ToForm(4), std::max(Scale96ToForm(40), SwitchLeft - BarLeft - Scale96ToForm(8)),
                             Scale96ToForm(32));
  };
  Filter->OnResize = [PlaceFilterRow](TComponent*) { PlaceFilterRow(); };
  swTileSize->OnItemsChange = [PlaceFilterRow](TComponent*) { PlaceFilterRow(); };
  PlaceFilterRow();
  tgTilesFilter->SetVisible(false);
  tgTilesFilter->OnTagChecked = [this](TBriselTagBarCore*, int32_t ID, bool Checked) {
    HandleFilterTagChecked(tgTilesFilter, tgTableFilter, ID, Checked);
  };
  // The table's bar mirrors its checks onto this one from now on.
  tgTableFilter->OnTagChecked = [this](TBriselTagBarCore*, int32_t ID, bool Checked) {
    HandleFilterTagChecked(tgTableFilter, tgTilesFilter, ID, Checked);
  };
  FTilesView = std::make_unique<TTilesViewHelper>(pgTiles, pmHost);
  FTilesView->OnSelectionChanged = [this](TComponent*) { UpdateDetailPanel(); };
  FTilesView->SetTileSize(static_cast<TTileSize>(FTileSize));
}

void TfmMain::BuildDetailPanel() {
  pgRoute = new TTabSheet(this);
  pgRoute->SetPageControl(nbViews);
  FRouteView = std::make_unique<TRouteViewHelper>(pgRoute, ilStatus);
  FDetailPanel = std::make_unique<TDetailPanelHelper>(pnDetail);
  // The panel takes a fifth of a screen 1000 high. A shorter screen (in logical pixels: a doubled
  // screen of 1600 x 1000 is one of 800 x 500) would leave the views a few rows under a panel of
  // that height: there it keeps the same share of the screen, down to what its header, its heat
  // strip and its graph's smallest height need.
  const TRect Work = Application != nullptr
                         ? Application->Screen().WorkAreaNear(TPoint{Left() + Width() / 2, Top() + Height() / 2})
                         : TRect{0, 0, 1024, 768};
  const TBriselPaintBox& Graph = FDetailPanel->GraphBox();
  const int32_t Least = pnDetail->Height() - Graph.Height() + Graph.Constraints().MinHeight;
  pnDetail->SetHeight(std::clamp(Work.Height() / 5, Least, Scale96ToForm(DETAIL_HEIGHT)));
  pnDetail->SetVisible(FDetailVisible);
  spDetail->SetVisible(FDetailVisible);
}

int32_t TfmMain::CurrentView() const { return nbViews->ActivePageIndex(); }

void TfmMain::TreeMouseDown(TMouseButton Button, int32_t X, int32_t Y) {
  // The host menu opens on the release and acts on the selection: a right press on a row outside
  // it makes that row the selection, one inside it keeps the selection as it is.
  if (Button != TMouseButton::mbRight) return;
  THitInfo Hit;
  FHostTree->GetHitTestInfoAt(X, Y, true, Hit);
  if (Hit.HitNode == nullptr || FHostTree->Selected(Hit.HitNode)) return;
  FHostTree->ClearSelection();
  FHostTree->AddToSelection(Hit.HitNode);
  FHostTree->SetFocusedNode(Hit.HitNode);
}

void TfmMain::SwitchToView(int32_t Page) {
  if (CurrentView() == 2 && Page != 2) FRouteView->StopTrace();
  nbViews->SetActivePageIndex(Page);
  // The route view has the whole page: no detail panel there.
  pnDetail->SetVisible(Page != 2 && FDetailVisible);
  spDetail->SetVisible(Page != 2 && FDetailVisible);
  if (Page == 2) {
    FRouteView->RefreshHostList();
    if (FRouteView->CurrentHostId < 0 && !FRouteView->Tracing()) FRouteView->ShowNoSelection();
    return;
  }
  UpdateDetailPanel();
  // The keys go on working in the view just shown.
  if (IsVisible()) {
    if (Page == 0 && FHostTree->CanFocus()) FHostTree->SetFocus();
    if (Page == 1 && FTilesView->Box().CanFocus()) FTilesView->Box().SetFocus();
  }
}

void TfmMain::SetTileSize(int32_t Size) {
  FTileSize = std::clamp(Size, 0, 2);
  FTilesView->SetTileSize(static_cast<TTileSize>(FTileSize));
  if (swTileSize->ItemIndex() != FTileSize) swTileSize->SetItemIndex(FTileSize);
}

void TfmMain::SetDetailPanelVisible(bool Visible) {
  FDetailVisible = Visible;
  // The splitter stays just above the panel it resizes.
  if (Visible) pnDetail->SetVisible(true);
  spDetail->SetVisible(Visible);
  if (Visible) spDetail->SetTop(pnDetail->Top() - 1);
  if (!Visible) pnDetail->SetVisible(false);
  UpdateDetailPanel();
}

void TfmMain::UpdateDetailPanel() {
  if (FDetailPanel == nullptr) return;
  FDetailPanel->UpdateFromSnapshot(GetCurrentSelectedSnapshot());
}

void TfmMain::acHostTraceExecute() {
  const THostSnapshot* S = GetCurrentSelectedSnapshot();
  if (S == nullptr) return;
  const std::string Address = S->Address, Resolved = S->ResolvedAddress;
  const int32_t Id = S->Id;
  FRouteView->SelectHost(Id);
  FRouteView->CurrentHostId = Id;
  SwitchToView(2);
  FRouteView->StartTrace(Address, Resolved);
}

void TfmMain::ThemeChanged() {
  // The icons are drawn in the theme's text colour: a switch between light and dark redraws them.
  if (static_cast<TColor>(ilMain->Tag) == ToolBarInk()) return;
  LoadIcons();
  tbMain->ButtonsChanged();
  FHostTree->Invalidate();
}

void TfmMain::tmRefreshTimer(TComponent*) {
  HostManager().ReviveScheduler();
  RefreshTableView();
  CheckStatusChanges();
  UpdateStatusBar();
}

// On the statistics worker: at 10,000 hosts a flush takes a good part of a second and an hour's
// purge several, which the window's loop must not wait for.
void TfmMain::FlushTimerTimer(TComponent*) { HostManager().FlushAndPurgeInBackground(); }

void TfmMain::RefreshTableView() {
  // The detail panel's snapshot may be one that the refresh frees (a removed host).
  if (FDetailPanel != nullptr) FDetailPanel->InvalidateSnapshot();
  HostManager().RefreshSnapshot(FSnapshots);
  const TIntegerList FilterTags = HostManager().GetFilterTags();
  UpdateEmptyMessage(!FilterTags.empty());
  THostSnapshotRefs Rows;
  Rows.reserve(FSnapshots.size());
  const auto PassesTagFilter = [&FilterTags](const THostSnapshot& S) {
    return FilterTags.empty() || std::any_of(S.TagIds.begin(), S.TagIds.end(), [&FilterTags](int32_t Id) {
             return std::find(FilterTags.begin(), FilterTags.end(), Id) != FilterTags.end();
           });
  };
  for (const auto& S : FSnapshots) {
    if (!PassesTagFilter(*S)) continue;
    const TStatusGroup Group = StatusGroupOf(S->Status, S->Paused || !S->Enabled);
    // A host without a status yet is listed under every group.
    if (FStatusGroup == TStatusGroup::sgAll || Group == FStatusGroup || Group == TStatusGroup::sgAll)
      Rows.push_back(S.get());
  }
  if (FTilesView != nullptr) FTilesView->UpdateFromSnapshots(Rows);
  FTableView->UpdateFromSnapshots(std::move(Rows));
  if (!FTableFilter->Text().empty()) FHostTree->SetFilter(FTableFilter->Text());
  // The panel forgot its snapshot above: every refresh hands it the selection again, so no
  // command that refreshes leaves it blank until the next tick.
  UpdateDetailPanel();
}

void TfmMain::UpdateEmptyMessage(bool TagFilterActive) {
  // The filter that emptied the table says so; the quick filter applies last, to the rows the
  // others left.
  const char* Message = "No hosts configured. Click Add Host to add one.";
  if (!FSnapshots.empty()) {
    if (FStatusGroup != TStatusGroup::sgAll)
      Message = "No hosts have this status.";
    else if (TagFilterActive)
      Message = "No hosts match the selected tags.";
    else if (!FTableFilter->Text().empty())
      Message = "No hosts match the quick filter.";
  }
  FTableView->SetEmptyMessage(T(Message));
  if (FTilesView != nullptr) FTilesView->SetEmptyMessage(T(Message));
}

void TfmMain::ReadAlertConfig() { FAlerts.ReadConfig(); }

void TfmMain::CheckStatusChanges() {
  if (FSnapshots.empty()) return;
  FAlerts.Check(FSnapshots);
}

void TfmMain::UpdateStatusBar() {
  if (!IsVisible()) return;
  TStatusCounts Counts;
  HostManager().GetStatusCounts(Counts);
  // The chip tells whether hosts are being pinged at all: it counts every host, also those a
  // tag filter hides from the counts.
  TStatusCounts Everything;
  for (const auto& S : FSnapshots) {
    ++Everything[TStatusGroup::sgAll];
    if (S->Paused || !S->Enabled) ++Everything[TStatusGroup::sgPaused];
  }
  const TDateTime Time = FAlerts.Clock();
  TAlertLineState Alert;
  Alert.Enabled = TAlertEngine::AlertingEnabled(FAlerts.Config());
  Alert.HoldEnd = FAlerts.Engine().CooldownEnd(Time, FAlerts.Config());
  Alert.LastAlert = FAlerts.Engine().LastAlertTime();
  Alert.Failure = FAlerts.DeliveryFailure();
  const std::string AlertText = StatusAlertText(Alert, Time);
  const std::string ProbesStopped = HostManager().GetSchedulerFailure();
  const std::string Markup =
      StatusLineMarkup(Counts, Everything, FStatusGroup, FStatusIcons, Alert, AlertText, ProbesStopped);
  std::string Key = Markup + hvStatus->BodyCSS();
  if (Key == FLastStatus && hvStatus->ClientWidth() == FStatusWidth) return;
  FLastStatus = std::move(Key);
  FStatusWidth = hvStatus->ClientWidth();
  ++FStatusRenders;
  ShowStatusLine(*hvStatus, AlertText, StatusAlertTime(Alert, Time), [&](std::string_view Shown) {
    return StatusLineMarkup(Counts, Everything, FStatusGroup, FStatusIcons, Alert, Shown, ProbesStopped);
  });
}

void TfmMain::hvStatusAnchorClick(const std::string& Url) {
  TStatusGroup Group = TStatusGroup::sgAll;
  // Both run after the click handler has returned: they reload the view that raised the click.
  switch (ParseStatusLink(Url, Group)) {
    case TStatusLinkKind::slkGroup:
      if (Application != nullptr) Application->QueueAsyncCall(this, [this, Group] { ToggleStatusGroup(Group); });
      break;
    case TStatusLinkKind::slkAlerts:
      if (Application != nullptr)
        Application->QueueAsyncCall(this, [this] { ShowSettings(TSettingsPage::spAlerts); });
      break;
    case TStatusLinkKind::slkNone:
      break;
  }
}

void TfmMain::ShowSettings(TSettingsPage Page) {
  if (ShowSettingsDialog(this, Page)) {
    const std::unique_ptr<TGraphColorScheme> Scheme = GetSavedColorScheme();
    FTableView->UpdateColorScheme(Scheme.get());
    FTilesView->UpdateColorScheme(Scheme.get());
    FRouteView->UpdateColorScheme(Scheme.get());
    if (FDetailPanel != nullptr) FDetailPanel->UpdateColorScheme(Scheme.get());
    SetTileSize(std::clamp(Settings().GetInteger("TILE_SIZE", 1), 0, 2));
    RefreshFilterTagBars();
    RefreshTableView();
    if (Settings().GetBoolean("MINIMISE_TO_TRAY", false) || Settings().GetBoolean("START_MINIMISED", false)) {
      CreateTrayIcon();
    } else if (FTrayIcon != nullptr) {
      FTrayIcon->SetVisible(false);
      if (!Visible()) pmiTrayShowClick();
    }
  }
  // Cancel too: the alert action dialogs' test buttons may have changed what alerts can do.
  ReadAlertConfig();
  UpdateStatusBar();
}

void TfmMain::ToggleStatusGroup(TStatusGroup Group) {
  FStatusGroup = FStatusGroup == Group ? TStatusGroup::sgAll : Group;
  RefreshTableView();
  UpdateStatusBar();
}

void TfmMain::DoShow() {
  TForm::DoShow();
  if (mmiLanguage->Count() == 0) BuildLanguageMenu();
  // The language changed while the window was built: its texts follow now.
  if (FShownLanguage != Lang().CurrLang()) {
    TranslateComponents(*this, FShownLanguage, mmiLanguage);
    FShownLanguage = Lang().CurrLang();
    tbMain->ButtonsChanged();
    RefreshTableView();
  }
  UpdateStatusBar();
}

void TfmMain::BuildLanguageMenu() {
  mmiLanguage->Clear();
  std::vector<std::string> Names;
  Lang().GetLanguages(Names);
  for (const std::string& Name : Names) {
    auto* Item = new TMenuItem(this);
    Item->SetCaption(Name);
    Item->SetRadioItem(true);
    Item->SetChecked(Name == Lang().CurrLang());
    Item->OnClick = [this, Name](TComponent*) { LanguageMenuItemClick(Name); };
    mmiLanguage->Add(Item);
  }
}

void TfmMain::LanguageMenuItemClick(std::string Name) {
  if (Name == Lang().CurrLang()) return;
  Lang().SetCurrLang(Name);
  LocalSettings().SetString("General", "Language", Name);
  if (Confirm(T("Your changes will take effect after a restart. Restart now?"), "")) {
    // The program body quits as usual and starts the new instance once the database is closed.
    GOSUtil().RestartApplication();
    return;
  }
  // The items stay (the clicked one is running this): only the check moves to the new language.
  for (int32_t I = 0; I < mmiLanguage->Count(); ++I)
    mmiLanguage->Items(I)->SetChecked(mmiLanguage->Items(I)->Caption() == Lang().CurrLang());
}

THostSnapshot* TfmMain::GetCurrentSelectedSnapshot() const {
  if (CurrentView() == 1) return FTilesView->GetSelectedSnapshot();
  if (CurrentView() == 0 || FTableView->GetSelectedSnapshot() != nullptr) return FTableView->GetSelectedSnapshot();
  return FTilesView->GetSelectedSnapshot();
}

bool TfmMain::HasOneSelectedHost() const {
  if (CurrentView() == 0) return FHostTree->SelectedCount() == 1 && FTableView->GetSelectedSnapshot() != nullptr;
  return GetCurrentSelectedIds().size() == 1;
}

TIntegerList TfmMain::GetCurrentSelectedIds() const {
  if (CurrentView() == 1) return FTilesView->GetSelectedIds();
  if (CurrentView() == 2) return {};
  return FTableView->GetSelectedIds();
}

void TfmMain::StartMoreThreads() {
  if (Application == nullptr) {
    while (HostManager().StartMoreThreads()) {
    }
    return;
  }
  // One batch per tick of a timer, the first once the window had time to show: the loop then
  // stays idle at least as long as a batch took, so the desktop's paints come through while the
  // threads start (its paints wait while work of the loop's own is due).
  FThreadStarter = new TTimer(this);
  FThreadStarter->SetInterval(FIRST_THREADS_AFTER_MS);
  FThreadStarter->SetOnTimer([this](TComponent*) {
    const uint64_t Start = GetTickCount64();
    if (!HostManager().StartMoreThreads()) {
      FThreadStarter->SetEnabled(false);
      return;
    }
    const uint64_t Took = GetTickCount64() - Start;
    FThreadStarter->SetInterval(static_cast<uint32_t>(std::max<uint64_t>(THREAD_START_INTERVAL_MS, Took)));
  });
  FThreadStarter->SetEnabled(true);
  // Hosts resumed or added later start their threads the same way: thousands started in one
  // go would keep the loop busy for hundreds of milliseconds.
  HostManager().SetThreadStartObserver([this] {
    if (FThreadStarter->Enabled()) return;
    FThreadStarter->SetInterval(THREAD_START_INTERVAL_MS);
    FThreadStarter->SetEnabled(true);
  });
}

void TfmMain::SetHostsPaused(bool Paused) {
  if (FBatchRunning) return;
  const TIntegerList Ids = GetCurrentSelectedIds();
  if (Ids.empty()) return;
  RunHostBatch(ShowHostBatch(HostManager().PrepareSetHostsPaused(Ids, Paused)));
}

THostBatch TfmMain::ShowHostBatch(THostBatch Batch) {
  // The flags are in memory already: the table shows them before the threads are awaited and
  // the rows written.
  if (Batch.Count() > 0) RefreshTableView();
  return Batch;
}

bool TfmMain::SelectionHolds(bool Paused) const {
  switch (CurrentView()) {
    case 0:
      for (PVirtualNode Node = FHostTree->GetFirstSelected(); Node != nullptr; Node = FHostTree->GetNextSelected(Node))
        if (const THostSnapshot* S = FTableView->GetSnapshot(Node); S != nullptr && S->Paused == Paused) return true;
      return false;
    case 1: {
      const THostSnapshot* S = FTilesView->GetSelectedSnapshot();
      return S != nullptr && S->Paused == Paused;
    }
    default:
      // The route page shows no host selection: the host commands have nothing to act on.
      return false;
  }
}

void TfmMain::RunHostBatch(THostBatch Batch) {
  if (Batch.Count() == 0) {
    Batch.Finish();
    return;
  }
  RunInBackground([&Batch](const THostProgress& Progress) { Batch.Finish(Progress); }, T("Saving changes: %d%%"));
}

void TfmMain::RunInBackground(const std::function<void(const THostProgress& Progress)>& Work,
                              const std::string& ProgressFormat) {
  // Without a loop, or inside one already running work, the work runs here and now.
  if (Application == nullptr || FBatchRunning) {
    Work({});
    return;
  }
  // What the worker and the loop share; queued calls hold it, so one still queued when the loop
  // has returned finds it alive (and is dropped before it runs).
  struct TShared {
    std::atomic<bool> Done{false};
    std::exception_ptr Failure;
  };
  class TWorkThread : public TThread {
   public:
    TWorkThread(const std::function<void(const THostProgress&)>& Work, std::shared_ptr<TShared> Shared,
                THostProgress Progress)
        : FWork(Work), FShared(std::move(Shared)), FProgress(std::move(Progress)) {}

   protected:
    void Execute() override {
      try {
        FWork(FProgress);
      } catch (...) {
        FShared->Failure = std::current_exception();
      }
      const std::shared_ptr<TShared> Shared = FShared;
      MainDispatcher().Queue(Shared.get(), [Shared] { Shared->Done.store(true); });
    }

   private:
    const std::function<void(const THostProgress&)>& FWork;  // outlives the thread: awaited below
    std::shared_ptr<TShared> FShared;
    THostProgress FProgress;
  };

  auto Shared = std::make_shared<TShared>();
  const std::string Title = Caption();
  const auto ShowPercent = [this, Title, ProgressFormat](int32_t Percent) {
    SetCaption(Title + " - " + Format(ProgressFormat, {Percent}));
  };
  auto Progress = [this, Shared, ShowPercent](int32_t Done, int32_t Total) {
    MainDispatcher().Queue(Shared.get(), [this, Shared, ShowPercent, Done, Total] {
      if (Shared->Done.load()) return;
      ShowPercent(Total > 0 ? static_cast<int32_t>(int64_t{Done} * 100 / Total) : 100);
      if (OnBatchProgress) OnBatchProgress(Done, Total);
    });
  };
  FBatchRunning = true;
  const TCursor OldCursor = Application->Screen().Cursor();
  Application->Screen().SetCursor(crHourGlass);
  // The caption tells at once that work runs, before its first report.
  ShowPercent(0);
  TWorkThread Worker(Work, Shared, std::move(Progress));
  Worker.Start();
  while (!Shared->Done.load()) Application->HandleMessage();
  Worker.WaitFor();
  MainDispatcher().RemoveQueued(Shared.get());
  Application->Screen().SetCursor(OldCursor);
  SetCaption(Title);
  FBatchRunning = false;
  if (FCloseAfterBatch) {
    FCloseAfterBatch = false;
    Application->QueueAsyncCall(this, [this] { Close(); });
  }
  if (Shared->Failure) std::rethrow_exception(Shared->Failure);
}

THost* TfmMain::FindSelectedHost() const {
  const THostSnapshot* Selected = GetCurrentSelectedSnapshot();
  if (Selected == nullptr) return nullptr;
  THostLockGuard Guard(HostManager());
  return HostManager().FindById(Selected->Id);
}

void TfmMain::acAddHostExecute() {
  if (ShowAddHostDialog(this) == nullptr) return;
  RefreshTableView();
  UpdateStatusBar();
}

void TfmMain::acHostEditExecute() {
  THost* Host = FindSelectedHost();
  if (Host == nullptr || !ShowEditHostDialog(this, Host)) return;
  RefreshTableView();
  UpdateStatusBar();
}

void TfmMain::acHostDuplicateExecute() {
  THost* Host = FindSelectedHost();
  if (Host == nullptr) return;
  ShowDuplicateHostDialog(this, Host);
  RefreshTableView();
  UpdateStatusBar();
}

void TfmMain::acHostRemoveExecute() {
  if (FBatchRunning) return;
  const TIntegerList Ids = GetCurrentSelectedIds();
  if (Ids.empty()) return;
  const int32_t Count = static_cast<int32_t>(Ids.size());
  std::string Question;
  if (Count > 1) {
    Question = Lang().PluralFmt("Remove %d selected host?", "Remove %d selected hosts?", Count);
  } else {
    // One host is named, as the table shows it.
    THostLockGuard Guard(HostManager());
    const THost* Host = HostManager().FindById(Ids.front());
    if (Host == nullptr) return;
    Question = Format(T("Remove the host \"%s\"?"), {Host->DisplayName.empty() ? Host->Address : Host->DisplayName});
  }
  if (!Confirm(Question, T("Remove Host"))) return;
  // The hosts leave the list at once; their rows go in one transaction while the window runs.
  THostBatch Batch = HostManager().PrepareRemoveHosts(Ids);
  for (int32_t Id : Ids) FAlerts.Engine().RemoveHost(Id);
  RefreshTableView();
  UpdateStatusBar();
  RunHostBatch(std::move(Batch));
  RefreshTableView();
  UpdateStatusBar();
}

void TfmMain::acHostTagsExecute() {
  if (FBatchRunning) return;
  const TIntegerList Ids = GetCurrentSelectedIds();
  if (Ids.empty()) return;
  TBulkTagMode Mode = TBulkTagMode::btmAdd;
  TIntegerList Tags;
  if (!ShowBulkTagsDialog(this, static_cast<int32_t>(Ids.size()), Mode, Tags) || Tags.empty()) return;
  int32_t Skipped = 0;
  RunHostBatch(Mode == TBulkTagMode::btmRemove ? HostManager().PrepareRemoveTags(Ids, Tags)
                                               : HostManager().PrepareAddTags(Ids, Tags, Skipped));
  RefreshTableView();
  RefreshFilterTagBars();
  if (Skipped > 0)
    ShowInformation(Lang().PluralFmt("Some tags were not added: %d host already has the most tags allowed.",
                                     "Some tags were not added: %d hosts already have the most tags allowed.", Skipped),
                    T("Tags"));
}

void TfmMain::acLegendExecute() {
  if (Application != nullptr)
    for (int32_t I = 0; I < Application->Screen().FormCount(); ++I)
      if (auto* Open = dynamic_cast<TfmLegend*>(Application->Screen().Forms(I)); Open != nullptr && Open->IsVisible()) {
        Open->ShowForm();
        return;
      }
  auto* Legend = new TfmLegend(this, ilStatus);
  Legend->ShowForm();
}

void TfmMain::pmiTrayPauseAllClick() {
  if (FBatchRunning) return;
  THostManager& M = HostManager();
  bool AllPaused = true;
  TIntegerList Ids;
  {
    THostLockGuard Guard(M);
    for (int32_t I = 0; I < M.GetCount(); ++I) {
      AllPaused = AllPaused && M.GetHost(I)->Paused;
      Ids.push_back(M.GetHost(I)->Id);
    }
  }
  FPauseAllCaption = TranslatedText(*acPauseAll, TTextSlot::tsCaption, AllPaused ? "Pause All" : "Resume All");
  acPauseAll->SetCaption(FPauseAllCaption);
  if (FTrayIcon != nullptr) FTrayIcon->MenuChanged();
  RunHostBatch(ShowHostBatch(M.PrepareSetHostsPaused(Ids, !AllPaused)));
}

void TfmMain::pmiTrayShowClick() {
  ShowForm();
  if (WindowState() == TWindowState::wsMinimized) SetWindowState(TWindowState::wsNormal);
}

void TfmMain::CreateOnlineUpdate() {
  TSettingsManager& S = Settings();
  FUpdate = std::make_unique<TOnlineUpdate>(S.GetString("UPDATE_URL", UPDATE_VERSION_URL),
                                            S.GetString("UPDATE_DOWNLOAD_URL", UPDATE_DOWNLOAD_URL));
  FUpdate->AutoCheck = S.GetBoolean("AUTO_UPDATE", true);
  FUpdate->LastCheck = S.GetInteger("UPDATE_CHECKED", 0);
  FUpdate->OnChecked = [](TOnlineUpdate& Sender) {
    Settings().SetInteger("UPDATE_CHECKED", Sender.LastCheck);
    Settings().Flush();
  };
  // The automatic check once the loop runs.
  if (Application != nullptr) Application->QueueAsyncCall(this, [this] { FUpdate->CheckAuto(); });
}

void TfmMain::CreateTrayIcon() {
  if (FTrayIcon != nullptr) {
    FTrayIcon->SetVisible(true);
    return;
  }
  if (!Settings().GetBoolean("MINIMISE_TO_TRAY", false) && !Settings().GetBoolean("START_MINIMISED", false)) return;
  if (!TTrayIcon::GetSupported()) return;
  FTrayIcon = new TTrayIcon(this);
  FTrayIcon->SetPopupMenu(pmTray);
  FTrayIcon->SetVisible(true);
  UpdateTrayIcon();
}

void TfmMain::UpdateTrayIcon() {
  if (FTrayIcon == nullptr) return;
  // Drawn in black; the tray host tints or inverts it for its panel.
  std::string Svg(HwFindResource("icons/tray.svg"));
  for (size_t At = Svg.find("currentColor"); At != std::string::npos; At = Svg.find("currentColor", At))
    Svg.replace(At, 12, "#000000");
  FTrayIcon->SetIconSvg(Svg);
}

bool TfmMain::HidesOnClose() const {
  return FTrayIcon != nullptr && FTrayIcon->Visible() && !FQuitting && Settings().GetBoolean("MINIMISE_TO_TRAY", false);
}

void TfmMain::PopulateFilterTagBar(TBriselTagBar* Bar, const TIntegerList& Checked) {
  if (Bar == nullptr) return;
  PopulateTagBar(*Bar, &Checked);
  Bar->SetVisible(Bar->TagCount() > 0);
}

void TfmMain::RefreshFilterTagBars() {
  const TIntegerList Filter = HostManager().GetFilterTags();
  PopulateFilterTagBar(tgTableFilter, Filter);
  PopulateFilterTagBar(tgTilesFilter, Filter);
  HostManager().SetFilterTags(Filter);
}

TIntegerList TfmMain::UnusedTagIds() const {
  std::unordered_set<int32_t> Used;
  {
    THostLockGuard Guard(HostManager());
    for (int32_t I = 0; I < HostManager().GetCount(); ++I)
      Used.insert(HostManager().GetHost(I)->TagIds.begin(), HostManager().GetHost(I)->TagIds.end());
  }
  TIntegerList Unused;
  for (const auto& Tag : TagManager().GetSnapshot())
    if (!Used.contains(Tag->Id)) Unused.push_back(Tag->Id);
  return Unused;
}

void TfmMain::RemoveUnusedTags() {
  const TIntegerList Unused = UnusedTagIds();
  if (Unused.empty()) return;
  std::string Names;
  for (int32_t Id : Unused)
    if (const TTag* Tag = TagManager().FindById(Id)) Names += (Names.empty() ? "" : ", ") + Tag->Name;
  if (!Confirm(Format(T("Remove the tags that no host carries: %s?"), {Names}), T("Remove Unused Tags"))) return;
  for (int32_t Id : Unused) TagManager().DeleteTag(Id);
  // A filter on a removed tag would hide every host.
  TIntegerList Filter = HostManager().GetFilterTags();
  std::erase_if(Filter, [&Unused](int32_t Id) { return std::find(Unused.begin(), Unused.end(), Id) != Unused.end(); });
  HostManager().SetFilterTags(Filter);
  RefreshFilterTagBars();
  RefreshTableView();
  UpdateStatusBar();
}

void TfmMain::HandleFilterTagChecked(TBriselTagBar* Bar, TBriselTagBar* Other, int32_t TagId, bool Checked) {
  if (FTagBarGuard) return;
  HostManager().SetFilterTags(GetCheckedDbTagIds(*Bar));
  TBriselTagDef Tag;
  if (Other != nullptr && Bar->FindTag(TagId, Tag)) {
    FTagBarGuard = true;
    try {
      for (int32_t I = 0; I < Other->TagCount(); ++I)
        if (CompareTextAscii(Other->GetTag(I).Text, Tag.Text) == 0) {
          Other->CheckTag(Other->GetTag(I).ID, Checked);
          break;
        }
    } catch (...) {
      FTagBarGuard = false;
      throw;
    }
    FTagBarGuard = false;
  }
  RefreshTableView();
}

void TfmMain::TableFilterChange() {
  UpdateEmptyMessage(!HostManager().GetFilterTags().empty());
  FHostTree->SetFilter(FTableFilter->Text());
}

void TfmMain::Quit() {
  if (Application != nullptr && Application->InModal()) {
    // A dialog runs in a loop nested inside some handler of this window: closing now would stop
    // monitoring and free the window under it. Cancel the dialogs; the quit follows once the
    // last of them has returned.
    FQuitPending = true;
    for (TCustomForm* Form : Application->ModalForms()) Form->ModalResult = mrCancel;
    return;
  }
  FQuitting = true;
  Close();
}

void TfmMain::ModalChanged() {
  if (!FQuitPending || Application->InModal()) return;
  FQuitPending = false;
  // From the loop, once the handler that ran the dialog has returned.
  Application->QueueAsyncCall(this, [this] { Quit(); });
}

void TfmMain::HandleSecondInstance(TAppInstance*, const TParamList&) {
  ShowForm();
  if (WindowState() == TWindowState::wsMinimized) SetWindowState(TWindowState::wsNormal);
}

void TfmMain::FormCloseQuery(bool& CanClose) {
  if (Application != nullptr && Application->InModal()) {
    CanClose = false;
    Quit();
    return;
  }
  // The loop of a running bulk change lives in this window's handler: the window closes once
  // it has returned.
  if (FBatchRunning) {
    FCloseAfterBatch = true;
    CanClose = false;
    return;
  }
  // Living in the menu bar, the window only hides: monitoring goes on, and so does the loop,
  // which a closing main window would end.
  if (HidesOnClose()) {
    CanClose = false;
    HideForm();
    return;
  }
  CanClose = true;
  FRouteView->StopTrace();
  // Without a menu-bar icon closing always ends the program.
  tmRefresh->SetEnabled(false);
  FFlushTimer->SetEnabled(false);
  // The worker's flush in progress ends first; then the last counts are written here.
  HostManager().StopStatsWorker();
  HostManager().FlushStats();
  HostManager().StopPinging();
}

void TfmMain::LoadTableLayout() {
  TSettingsManager& S = Settings();
  // Widths at 96 dots per inch, one per column in column order, as SaveTableLayout wrote them; a
  // list of another length (from another version) is left alone.
  const std::string Widths = S.GetString("TABLE_COLUMN_WIDTHS", "");
  TVirtualTreeColumns& Columns = FHostTree->Header().Columns();
  std::vector<int32_t> Values;
  for (size_t Start = 0; !Widths.empty() && Start <= Widths.size();) {
    const size_t Comma = std::min(Widths.find(',', Start), Widths.size());
    int32_t V = 0;
    const auto [End, Error] = std::from_chars(Widths.data() + Start, Widths.data() + Comma, V);
    if (Error != std::errc{} || End != Widths.data() + Comma || V <= 0) {
      Values.clear();
      break;
    }
    Values.push_back(V);
    Start = Comma + 1;
  }
  if (static_cast<int32_t>(Values.size()) == Columns.Count())
    for (int32_t C = 0; C < Columns.Count(); ++C)
      Columns.GetItem(C)->SetWidth(FHostTree->Scale96ToFont(std::min(Values[static_cast<size_t>(C)], 4000)));
  FTableView->SetSort(S.GetInteger("TABLE_SORT_COLUMN", -1), S.GetBoolean("TABLE_SORT_DESCENDING", false));
}

void TfmMain::SaveTableLayout() {
  TSettingsManager& S = Settings();
  const TVirtualTreeColumns& Columns = FHostTree->Header().Columns();
  std::string Widths;
  for (int32_t C = 0; C < Columns.Count(); ++C) {
    if (C > 0) Widths += ',';
    Widths += std::to_string(Columns.GetItem(C)->Width() * 96 / FHostTree->Scale96ToFont(96));
  }
  S.SetString("TABLE_COLUMN_WIDTHS", Widths);
  S.SetInteger("TABLE_SORT_COLUMN", FTableView->SortColumn());
  S.SetBoolean("TABLE_SORT_DESCENDING", FTableView->SortDescending());
}

void TfmMain::FormClose(TCloseAction& Action) {
  TSettingsManager& S = Settings();
  SaveTableLayout();
  S.SetBoolean("DETAIL_PANEL_VISIBLE", FDetailVisible);
  S.SetBoolean("WINDOW_MAXIMIZED", WindowState() == TWindowState::wsMaximized);
  // The normal size, also of a window closed maximised or minimised: it is the size it gets back.
  const TRect Normal = RestoredBounds();
  S.SetInteger("WINDOW_WIDTH", Normal.Width() * 96 / PixelsPerInch());
  S.SetInteger("WINDOW_HEIGHT", Normal.Height() * 96 / PixelsPerInch());
  Action = TCloseAction::caFree;
}

TMainWindow CreateMainWindow(TApplication& App) {
  TfmMain* Form = App.CreateForm<TfmMain>();
  // Starting minimised without a menu-bar icon to bring the window back: it shows minimised.
  if (!App.ShowMainForm && Form->TrayIcon() == nullptr) {
    App.ShowMainForm = true;
    Form->SetWindowState(TWindowState::wsMinimized);
  }
  TMainWindow W;
  W.Form = Form;
  W.HandleSecondInstance = [Form](TAppInstance* Sender, const TParamList& Params) {
    if (fmMain == Form) Form->HandleSecondInstance(Sender, Params);
  };
  W.Quit = [Form] {
    if (fmMain == Form) Form->Quit();
  };
  return W;
}
