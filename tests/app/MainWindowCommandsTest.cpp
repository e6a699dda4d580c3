// The main window's host commands without a display: every host command reachable from the
// keyboard (shortcuts, Return, the Menu key and Shift+F10 on the table), menus whose items all
// carry access keys, Pause and Resume enabled by what the selection holds, the table's empty
// texts naming the filter that emptied it, the status chip under a tag filter, the remove
// question naming its host, unused tags leaving the filter bar, the table's sort and column
// widths kept from one run to the next, and the failures the status line reports.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/BoxAnswers.h"
#include "app/Common.ColorSchemes.h"
#include "app/GUI.AlertActions.h"
#include "app/HostRows.h"
#include "app/GUI.Main.h"
#include "app/GUI.Settings.h"
#include "brisel/source/tagbar/Brisel.TagBar.h"
#include "core/Common.Lang.h"
#include "core/Common.Thread.h"
#include "core/Core.Host.h"
#include "core/Core.HostManager.h"
#include "core/Core.Settings.h"
#include "core/Core.Storage.h"
#include "core/Core.TagManager.h"
#include "platform/system/System.Clock.h"
#include "platform/widgets/Widgets.ActnList.h"
#include "platform/widgets/Widgets.ComCtrls.h"
#include "platform/widgets/Widgets.Headless.h"
#include "platform/widgets/Widgets.ImgList.h"
#include "platform/widgets/Widgets.Menus.h"
#include "platform/widgets/Widgets.StdCtrls.h"
#include "support/CoreSingletons.h"
#include "support/TempHome.h"

namespace {

using enum TShiftStateEnum;

class MainWindowCommandsTest : public ::testing::Test {
 protected:
  // Three hosts in the database before the window loads them: a running one named "web", a
  // paused one without a name and a running one named "third".
  void SetUp() override {
    THostManager& M = HostManager();
    Running = M.Add("127.0.0.1", "web")->Id;
    THost* P = M.Add("127.0.0.2", "");
    {
      THostLockGuard Guard(M);
      P->Paused = true;
      M.Update(*P);
    }
    Paused = P->Id;
    Third = M.Add("127.0.0.3", "third")->Id;
    StartWindow();
  }
  void TearDown() override {
    App.reset();
    HostManager().StopPinging();
    FreeCoreSingletons();
    FreeColorSchemes();
  }

  void StartWindow() {
    auto B = std::make_unique<THeadlessBackend>();
    Backend = B.get();
    App = std::make_unique<TApplication>();
    App->Initialize(std::move(B));
    Window = CreateMainWindow(*App).Form;
    Window->ShowForm();
  }

  CommonTree::TArborlineStringTree& Tree() { return fmMain->HostTree(); }
  // Selects exactly the rows of Ids, the first of them focused.
  void Select(const std::vector<int32_t>& Ids) {
    Tree().ClearSelection();
    for (int32_t Id : Ids)
      if (const PVirtualNode N = HostRow(Id); N != nullptr) {
        Tree().AddToSelection(N);
        if (Id == Ids.front()) Tree().SetFocusedNode(N);
      }
  }
  bool Enabled(TAction& A) {
    A.Update();
    return A.Enabled();
  }
  // Selects the tile of host Id as a click would (none for -1).
  void SelectTile(int32_t Id) {
    TTilesViewHelper& Tiles = fmMain->TilesView();
    int32_t Index = -1;
    for (int32_t I = 0; I < Tiles.ShownCount(); ++I)
      if (Tiles.TileSnapshot(I)->Id == Id) Index = I;
    Tiles.TileClick(Index);
  }

  TTempHome Home;
  std::unique_ptr<TApplication> App;
  THeadlessBackend* Backend = nullptr;
  TCustomForm* Window = nullptr;
  int32_t Running = 0, Paused = 0, Third = 0;
};

// Each host command runs from a key while the table has the focus; the Menu key and Shift+F10
// open the host menu, not the table's copy menu.
TEST_F(MainWindowCommandsTest, EveryHostCommandIsReachableFromTheKeyboard) {
  struct TCase {
    const char* Name;
    TAction& Action;
    uint16_t Key;
    TShiftState Shift;
    int32_t Selected;
  } Cases[] = {
      {"Ctrl+E edits", fmMain->HostEditAction(), 'E', {ssCtrl}, Running},
      {"Return edits", fmMain->HostEditAction(), VK_RETURN, {}, Running},
      {"Ctrl+Shift+D duplicates", fmMain->HostDuplicateAction(), 'D', {ssCtrl, ssShift}, Running},
      {"Ctrl+P pauses", fmMain->HostPauseAction(), 'P', {ssCtrl}, Running},
      {"Ctrl+R resumes", fmMain->HostResumeAction(), 'R', {ssCtrl}, Paused},
      {"Ctrl+T edits tags", fmMain->HostTagsAction(), 'T', {ssCtrl}, Running},
      {"Delete removes", fmMain->HostRemoveAction(), VK_DELETE, {}, Running},
  };
  for (TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    int Runs = 0;
    const TNotifyEvent Saved = C.Action.OnExecute;
    C.Action.OnExecute = [&Runs](TComponent*) { ++Runs; };
    Select({C.Selected});
    uint16_t Key = C.Key;
    Tree().DispatchKeyDown(Key, C.Shift);
    EXPECT_EQ(Runs, 1);
    C.Action.OnExecute = Saved;
  }

  Select({Running});
  for (const auto& [Key, Shift] : {std::pair<uint16_t, TShiftState>{VK_APPS, {}}, {VK_F1 + 9, {ssShift}}}) {
    SCOPED_TRACE(Key);
    Backend->LastPopup = nullptr;
    uint16_t K = Key;
    Tree().DispatchKeyDown(K, Shift);
    EXPECT_EQ(Backend->LastPopup, &fmMain->HostMenu().Items()) << "the host menu";
  }
}

// Every item of the menu bar, its menus and the host menu has an access key of its own within
// its menu.
TEST_F(MainWindowCommandsTest, EveryMenuItemHasItsOwnAccessKey) {
  std::function<void(const TMenuItem&)> Check = [&](const TMenuItem& Menu) {
    std::vector<std::string> Keys;
    for (int32_t I = 0; I < Menu.Count(); ++I) {
      const TMenuItem& Item = *Menu.Items(I);
      if (Item.IsLine()) continue;
      const std::string Shown = AccessKeyCaption(Item);
      SCOPED_TRACE(Shown);
      const size_t Mark = Shown.find('&');
      ASSERT_NE(Mark, std::string::npos) << "no access key";
      std::string Key = Shown.substr(Mark + 1, 1);
      Key[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(Key[0])));
      EXPECT_EQ(std::count(Keys.begin(), Keys.end(), Key), 0) << "the key of another item";
      Keys.push_back(Key);
      // The languages outnumber the letters; they are listed by their own names.
      if (Item.Count() > 0 && &Item != &fmMain->LanguageMenu()) Check(Item);
    }
  };
  Check(fmMain->MainMenu().Items());
  Check(fmMain->HostMenu().Items());
  EXPECT_EQ(AccessKeyCaption(*fmMain->MainMenu().Items().Items(0)), "&" + T("File"));
}

TEST_F(MainWindowCommandsTest, PauseAndResumeFollowWhatTheSelectionHolds) {
  struct TCase {
    std::vector<int32_t> Selected;
    bool Pause, Resume;
    const char* Why;
  } Cases[] = {
      {{}, false, false, "nothing selected"},
      {{Running}, true, false, "a running host"},
      {{Paused}, false, true, "a paused host"},
      {{Running, Paused}, true, true, "one of each"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    Select(C.Selected);
    EXPECT_EQ(Enabled(fmMain->HostPauseAction()), C.Pause);
    EXPECT_EQ(Enabled(fmMain->HostResumeAction()), C.Resume);
  }
}

// Pause and Resume follow the selection of the view on screen: on the tiles page the selected
// tile, whatever the hidden table holds; on the route page no host is selected.
TEST_F(MainWindowCommandsTest, PauseAndResumeFollowTheViewOnScreen) {
  struct TCase {
    int32_t Page;
    std::vector<int32_t> InTable;
    int32_t Tile;
    bool Pause, Resume;
    const char* Why;
  } Cases[] = {
      {1, {Paused}, Running, true, false, "a running tile, a paused row in the table"},
      {1, {Running}, Paused, false, true, "a paused tile, a running row in the table"},
      {1, {Running, Paused}, -1, false, false, "no tile selected"},
      {2, {Running, Paused}, Running, false, false, "the route page"},
      {0, {Paused}, Running, false, true, "back on the table"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    fmMain->SwitchToView(1);
    Select(C.InTable);
    SelectTile(C.Tile);
    fmMain->SwitchToView(C.Page);
    EXPECT_EQ(Enabled(fmMain->HostPauseAction()), C.Pause);
    EXPECT_EQ(Enabled(fmMain->HostResumeAction()), C.Resume);
  }
  // Run on the tiles page, Pause acts on the tile's host, not on the table's row.
  fmMain->SwitchToView(1);
  Select({Third});
  SelectTile(Running);
  ASSERT_TRUE(fmMain->HostPauseAction().Execute());
  EXPECT_TRUE(HostManager().FindById(Running)->Paused);
  EXPECT_FALSE(HostManager().FindById(Third)->Paused);
}

// A right press on a row outside the selection makes that row the selection before the host menu
// opens on the release, so the menu's items act on it; a right press inside a selection of
// several keeps them all. The menu shows the items' states of that moment.
TEST_F(MainWindowCommandsTest, ARightClickSelectsTheRowTheHostMenuActsOn) {
  const auto RightClick = [&](int32_t Id) {
    const TRect R = Tree().GetDisplayRect(HostRow(Id), TTableViewHelper::colName, false);
    const int32_t Y = R.Top + R.Height() / 2;
    Backend->LastPopup = nullptr;
    Tree().DispatchMouseDown(TMouseButton::mbRight, {}, R.Left + 10, Y);
    Tree().DispatchMouseUp(TMouseButton::mbRight, {}, R.Left + 10, Y);
  };
  const auto SelectedIds = [this] {
    TIntegerList Ids = fmMain->GetCurrentSelectedIds();
    std::sort(Ids.begin(), Ids.end());
    return Ids;
  };
  struct TCase {
    std::vector<int32_t> Before;
    int32_t Clicked;
    TIntegerList After;
    const char* Why;
  } Cases[] = {
      {{}, Paused, {Paused}, "nothing selected before"},
      {{Running}, Third, {Third}, "another row selected before"},
      {{Running, Third}, Third, {Running, Third}, "inside a selection of two"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    Select(C.Before);
    // The actions were last brought up to date with the selection before the click.
    for (TAction* A : {&fmMain->HostPauseAction(), &fmMain->HostResumeAction(), &fmMain->HostEditAction()}) A->Update();
    RightClick(C.Clicked);
    EXPECT_EQ(Backend->LastPopup, &fmMain->HostMenu().Items()) << "the host menu";
    EXPECT_EQ(SelectedIds(), C.After);
    EXPECT_TRUE(C.After.size() > 1 || Tree().FocusedNode() == HostRow(C.Clicked)) << "the clicked row has the focus";
    const bool One = C.After.size() == 1;
    EXPECT_EQ(fmMain->HostEditAction().Enabled(), One) << "Edit as the menu shows it";
    EXPECT_EQ(fmMain->HostResumeAction().Enabled(), C.Clicked == Paused) << "Resume as the menu shows it";
  }
}

// Settings closed with OK gives every view the new colour scheme, the route view too.
TEST_F(MainWindowCommandsTest, SettingsOKGivesEveryViewTheNewColours) {
  const TGraphColorScheme& Ocean = *FindColorScheme("Ocean");
  ASSERT_NE(fmMain->RouteView().ColorScheme().Latency, Ocean.Latency);
  App->QueueAsyncCall(nullptr, [this] {
    for (int32_t I = 0; I < App->Screen().FormCount(); ++I)
      if (auto* D = dynamic_cast<TfmSettings*>(App->Screen().Forms(I))) {
        D->ColorSchemeBox().NativeItemSelected(D->ColorSchemeBox().Items().IndexOf("Ocean"));
        D->OKButton().Click();
      }
  });
  fmMain->ShowSettings(TSettingsPage::spGeneral);
  ASSERT_EQ(Settings().GetString("COLOR_SCHEME", ""), "Ocean");
  const TGraphColorScheme& Route = fmMain->RouteView().ColorScheme();
  EXPECT_EQ(Route.Latency, Ocean.Latency);
  EXPECT_EQ(Route.Back, Ocean.Back);
  EXPECT_EQ(Route.Text, Ocean.Text);
}

// The tool bar: Add; the three views; Charts; Settings, each group apart, each button with its
// action's caption, hint and icon.
TEST_F(MainWindowCommandsTest, TheToolBarEndsWithSettings) {
  TToolBar& Bar = fmMain->ToolBar();
  struct TButton {
    const char* Name;
    TAction* Action;
  } const Expected[] = {
      {"tbtAddHost", &fmMain->AddHostAction()},     {"", nullptr},
      {"tbtViewTable", &fmMain->ViewTableAction()}, {"tbtViewTiles", &fmMain->ViewTilesAction()},
      {"tbtViewRoute", &fmMain->ViewRouteAction()}, {"", nullptr},
      {"tbtShowDetail", &fmMain->ShowDetailAction()}, {"", nullptr},
      {"tbtSettings", &fmMain->SettingsAction()},
  };
  ASSERT_EQ(Bar.ButtonCount(), static_cast<int32_t>(std::size(Expected)));
  for (int32_t I = 0; I < Bar.ButtonCount(); ++I) {
    const TToolButton& B = *Bar.Buttons(I);
    const TButton& E = Expected[I];
    SCOPED_TRACE(I);
    if (E.Action == nullptr) {
      EXPECT_EQ(B.Style(), TToolButtonStyle::tbsSeparator);
      continue;
    }
    EXPECT_EQ(B.Name(), E.Name);
    EXPECT_EQ(B.Action(), E.Action);
    EXPECT_EQ(B.Caption(), E.Action->Caption());
    EXPECT_EQ(B.Hint, E.Action->Hint());
    ASSERT_GE(B.ImageIndex(), 0) << "an icon";
    ASSERT_LT(B.ImageIndex(), Bar.Images()->Count());
  }
  const TToolButton& Settings = *Bar.Buttons(Bar.ButtonCount() - 1);
  EXPECT_EQ(Settings.Caption(), T("Settings"));
  EXPECT_EQ(Settings.Hint, T("Open settings"));
  // Its icon is its own.
  for (int32_t I = 0; I + 1 < Bar.ButtonCount(); ++I) EXPECT_NE(Bar.Buttons(I)->ImageIndex(), Settings.ImageIndex());
  int Opened = 0;
  App->QueueAsyncCall(nullptr, [this, &Opened] {
    for (int32_t I = 0; I < App->Screen().FormCount(); ++I)
      if (auto* D = dynamic_cast<TfmSettings*>(App->Screen().Forms(I))) {
        ++Opened;
        D->ModalResult = mrCancel;
      }
  });
  Bar.Buttons(Bar.ButtonCount() - 1)->Click();
  EXPECT_EQ(Opened, 1) << "the button opens the settings";
}

// The empty table says which filter emptied it; the chip still tells that hosts are pinged.
TEST_F(MainWindowCommandsTest, AnEmptiedTableNamesItsFilterAndTheChipStillShowsMonitoring) {
  const int32_t Spare = TagManager().AddTag("spare", clGreen, "", "")->Id;
  HostManager().SetFilterTags({Spare});
  fmMain->RefreshTableView();
  fmMain->UpdateStatusBar();
  EXPECT_EQ(Tree().RootNodeCount(), 0u);
  EXPECT_EQ(Tree().EmptyListMessage(), T("No hosts match the selected tags."));
  EXPECT_EQ(fmMain->StatusText().find(">" + T("Idle") + "<"), std::string::npos) << fmMain->StatusText();
  EXPECT_NE(fmMain->StatusText().find("chip live"), std::string::npos) << "two hosts are pinged";

  HostManager().SetFilterTags({});
  fmMain->RefreshTableView();
  fmMain->TableFilterEdit().SetText("no such host");
  EXPECT_EQ(Tree().RootNodeCount(), 3u);
  EXPECT_EQ(Tree().GetFirstVisible(), nullptr) << "every row filtered out";
  EXPECT_EQ(Tree().EmptyListMessage(), T("No hosts match the quick filter."));
  fmMain->RefreshTableView();
  EXPECT_EQ(Tree().EmptyListMessage(), T("No hosts match the quick filter.")) << "and after a refresh";
  fmMain->TableFilterEdit().SetText("");
  EXPECT_EQ(Tree().EmptyListMessage(), T("No hosts configured. Click Add Host to add one."));
}

// Every command of the main window's menus is an action of its action list, with its caption
// and shortcut, reached from the main menu or the host menu, and does its work when run from
// there: a table of the commands, each with what it changes.
TEST_F(MainWindowCommandsTest, EveryMenuCommandRunsFromTheActionList) {
  std::map<const TBasicAction*, std::string> InMenu;
  std::function<void(const TMenuItem&, const std::string&)> Collect = [&](const TMenuItem& Menu, const std::string& Path) {
    for (int32_t I = 0; I < Menu.Count(); ++I) {
      const TMenuItem& Item = *Menu.Items(I);
      if (Item.Action() != nullptr) InMenu[Item.Action()] = Path;
      Collect(Item, Path + "/" + Item.Caption());
    }
  };
  Collect(fmMain->MainMenu().Items(), "menu");
  Collect(fmMain->HostMenu().Items(), "host menu");
  std::map<std::string, TAction*> ByCaption;
  for (int I = 0; I < fmMain->ComponentCount(); ++I)
    if (auto* A = dynamic_cast<TAction*>(fmMain->Components(I))) ByCaption[A->Caption()] = A;

  HwTestSupport::TBoxAnswers Boxes;  // every question answered No
  auto ShowsTiles = [](TTileSize Size) { return fmMain->TilesView().TileSize() == Size; };
  struct TCase {
    const char* Caption;
    TShortCut Key;
    const char* Menu;
    std::function<void()> Before;
    std::function<bool()> Done;
  } Cases[] = {
      {"Tiles", scCtrl | '2', "menu/View", {}, [] { return fmMain->CurrentView() == 1; }},
      {"Route", scCtrl | '3', "menu/View", {}, [] { return fmMain->CurrentView() == 2; }},
      {"Table", scCtrl | '1', "menu/View", {}, [] { return fmMain->CurrentView() == 0; }},
      {"Charts", scCtrl | 'D', "menu/View", {}, [] { return !fmMain->DetailPanelVisible(); }},
      {"Charts", scCtrl | 'D', "menu/View", {}, [] { return fmMain->DetailPanelVisible(); }},
      {"Large", scNone, "menu/View/Tile Size", {}, [&] { return ShowsTiles(TTileSize::tsLarge); }},
      {"Small", scNone, "menu/View/Tile Size", {}, [&] { return ShowsTiles(TTileSize::tsSmall); }},
      {"Medium", scNone, "menu/View/Tile Size", {}, [&] { return ShowsTiles(TTileSize::tsMedium); }},
      {"Refresh", VK_F5, "menu/View", [] { HostManager().Add("127.0.0.4", "fourth"); },
       [this] { return Tree().RootNodeCount() == 4; }},
      {"Pause Monitoring", scCtrl | 'P', "host menu", [this] { Select({Running}); },
       [this] { return HostManager().FindById(Running)->Paused; }},
      {"Resume Monitoring", scCtrl | 'R', "host menu", [this] { Select({Running}); },
       [this] { return !HostManager().FindById(Running)->Paused; }},
      {"Remove", VK_DELETE, "host menu", [this] { Select({Third}); },
       [&Boxes] { return Boxes.Shown.size() == 1 && HostManager().GetCount() == 4; }},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Caption);
    ASSERT_TRUE(ByCaption.contains(T(C.Caption))) << "no action";
    TAction& A = *ByCaption[T(C.Caption)];
    EXPECT_EQ(A.ShortCut(), C.Key);
    EXPECT_TRUE(InMenu.contains(&A) && InMenu[&A].starts_with(C.Menu)) << InMenu[&A];
    if (C.Before) C.Before();
    EXPECT_TRUE(A.Execute()) << "disabled";
    EXPECT_TRUE(C.Done());
  }
  // The commands that open a window or leave the program: in a menu, with their shortcuts.
  for (const auto& [Caption, Key] : std::vector<std::pair<const char*, TShortCut>>{
           {"Add Host", scCtrl | 'N'}, {"Add Sample Hosts", scNone}, {"Import Hosts...", scNone},
           {"Export Configuration...", scNone}, {"Import Configuration...", scNone}, {"Settings", scCtrl | VK_OEM_COMMA},
           {"Exit", scCtrl | 'Q'}, {"Legend", scNone}, {"Online Help", VK_F1}, {"About Hostwatch", scNone},
           {"Trace Route", scNone}, {"Edit...", scCtrl | 'E'}, {"Duplicate", scCtrl | scShift | 'D'},
           {"Tags", scCtrl | 'T'}}) {
    SCOPED_TRACE(Caption);
    ASSERT_TRUE(ByCaption.contains(T(Caption))) << "no action";
    EXPECT_EQ(ByCaption[T(Caption)]->ShortCut(), Key);
    EXPECT_TRUE(InMenu.contains(ByCaption[T(Caption)])) << "in no menu";
  }
}

// The tool button reads as the empty table names it.
// A thread that fails as soon as it runs, standing in for a probe scheduler that keeps failing.
class TBrokenScheduler : public TWaitableThread {
 public:
  ~TBrokenScheduler() override { TerminateAndWait(); }

 protected:
  void ProtectedExecute() override { throw std::runtime_error("event poll failed"); }
};

// The status line shows what failed where the user looks: probes that stopped for good after the
// chip, an alert whose program did not start in the alert link.
TEST_F(MainWindowCommandsTest, TheStatusLineShowsStoppedProbesAndAnAlertThatDidNotGoOut) {
  const auto Tick = [] {
    fmMain->tmRefreshTimer(nullptr);
    return fmMain->StatusText();
  };
  EXPECT_EQ(Tick().find("Probes stopped"), std::string::npos);
  EXPECT_EQ(Tick().find("item end offline"), std::string::npos);

  int Made = 0;
  HostManager().StopPinging();
  HostManager().SetSchedulerFactory([&Made]() -> std::unique_ptr<TWaitableThread> {
    ++Made;
    return std::make_unique<TBrokenScheduler>();
  });
  HostManager().StartPinging();
  const uint64_t Until = GetTickCount64() + 20000;
  while (Tick().find("Probes stopped") == std::string::npos && GetTickCount64() < Until) ::usleep(10000);
  EXPECT_NE(fmMain->StatusText().find("<span>Probes stopped: event poll failed</span>"), std::string::npos)
      << fmMain->StatusText();
  EXPECT_EQ(Made, 2) << "replaced once, then reported";

  Settings().SetString("EXEC_PROGRAM", Home.Root() + "/gone.sh");
  TAlertActions Exec;
  Exec.Exec = true;
  fmMain->Alerts().RunActions(Exec, {{"web", TStatusChangeKind::sckPacketLoss, ""}});
  EXPECT_NE(Tick().find("<a class=\"item end offline\" href=\"hw:alerts\">"), std::string::npos)
      << fmMain->StatusText();
  EXPECT_NE(fmMain->StatusText().find("<span>Alert program not started: cannot start '"), std::string::npos)
      << fmMain->StatusText();
}

TEST_F(MainWindowCommandsTest, TheAddButtonReadsAsTheEmptyTableNamesIt) {
  const std::string Empty = T("No hosts configured. Click Add Host to add one.");
  const std::string Caption = fmMain->AddHostAction().Caption();
  EXPECT_EQ(Caption, T("Add Host"));
  EXPECT_NE(Empty.find(Caption), std::string::npos) << Empty;
}

TEST_F(MainWindowCommandsTest, TheRemoveQuestionNamesTheHostOrCountsThem) {
  HwTestSupport::TBoxAnswers Answers;  // No: nothing is removed
  Select({Running});
  fmMain->HostRemoveAction().Execute();
  Select({Paused});
  fmMain->HostRemoveAction().Execute();
  Select({Running, Paused, Third});
  fmMain->HostRemoveAction().Execute();
  EXPECT_EQ(Answers.Shown, (std::vector<std::string>{"Remove Host: Remove the host \"web\"?",
                                                     "Remove Host: Remove the host \"127.0.0.2\"?",
                                                     "Remove Host: Remove 3 selected hosts?"}));
  EXPECT_EQ(HostManager().GetCount(), 3);
}

// Tags no host carries leave the filter bar from its context menu, after a question naming them;
// a filter on one of them goes with it.
TEST_F(MainWindowCommandsTest, UnusedTagsLeaveTheFilterBar) {
  const int32_t Lab = TagManager().AddTag("lab", clGreen, "", "")->Id;
  const int32_t Old = TagManager().AddTag("old", clRed, "", "")->Id;
  const int32_t Gone = TagManager().AddTag("gone", clBlue, "", "")->Id;
  HostManager().SaveHostTags(Running, {Lab});
  HostManager().SetFilterTags({Old});
  fmMain->RefreshFilterTagBars();
  TBriselTagBar& Bar = fmMain->TableFilterTagBar();
  ASSERT_EQ(Bar.TagCount(), 3);
  EXPECT_EQ(Bar.PopupMenu(), &fmMain->TagFilterMenu());
  EXPECT_EQ(fmMain->UnusedTagIds(), (TIntegerList{Old, Gone}));

  TMenuItem& Remove = *fmMain->TagFilterMenu().Items().Items(0);
  fmMain->TagFilterMenu().Popup(0, 0);
  EXPECT_TRUE(Remove.Enabled());
  {
    HwTestSupport::TBoxAnswers No;
    Remove.Click();
    EXPECT_EQ(No.Shown, (std::vector<std::string>{"Remove Unused Tags: Remove the tags that no host carries: old, gone?"}));
    EXPECT_EQ(Bar.TagCount(), 3) << "answered No";
  }
  HwTestSupport::TBoxAnswers Yes([](const TBoxSpec&) { return 0; });
  Remove.Click();
  ASSERT_EQ(Bar.TagCount(), 1);
  EXPECT_EQ(Bar.GetTag(0).Text, "lab");
  EXPECT_EQ(TagManager().FindById(Old), nullptr);
  EXPECT_TRUE(HostManager().GetFilterTags().empty()) << "the filter on a removed tag is gone";
  EXPECT_EQ(Tree().RootNodeCount(), 3u);
  fmMain->TagFilterMenu().Popup(0, 0);
  EXPECT_FALSE(Remove.Enabled()) << "nothing left to remove";
}

// A stored window size is kept within the work area of the screen the window opens on, and
// never below the window's least size.
TEST_F(MainWindowCommandsTest, TheStoredSizeFitsTheWorkArea) {
  const struct {
    int32_t Width, Height;
    TRect Area;
    int32_t WantWidth, WantHeight;
    const char* Why;
  } Rows[] = {
      {2147483647, 2147483647, {0, 0, 1280, 800}, 1280, 800, "the largest integer"},
      {5000, 700, {100, 50, 1000, 750}, 900, 700, "wider than the work area"},
      {780, 520, {0, 0, 1280, 800}, 780, 520, "a size that fits"},
      {-1, 0, {0, 0, 1280, 800}, 600, 400, "the least size"},
      {2000, 2000, {0, 0, 300, 200}, 600, 400, "a work area smaller than the least size"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    Window->Close();
    App.reset();
    HostManager().StopPinging();
    Settings().SetInteger("WINDOW_WIDTH", Row.Width);
    Settings().SetInteger("WINDOW_HEIGHT", Row.Height);
    auto B = std::make_unique<THeadlessBackend>();
    B->ScreenWorkArea = Row.Area;
    Backend = B.get();
    App = std::make_unique<TApplication>();
    App->Initialize(std::move(B));
    Window = CreateMainWindow(*App).Form;
    Window->ShowForm();
    EXPECT_EQ(Window->Width(), Row.WantWidth);
    EXPECT_EQ(Window->Height(), Row.WantHeight);
  }
}

// The sort column and direction and the column widths come back in the next run.
TEST_F(MainWindowCommandsTest, SortAndColumnWidthsOutliveARestart) {
  TVTHeaderHitInfo Hit;
  Hit.Column = TTableViewHelper::colLatency;
  fmMain->TableView().TreeHeaderClick(&Tree().Header(), Hit);
  fmMain->TableView().TreeHeaderClick(&Tree().Header(), Hit);
  ASSERT_TRUE(fmMain->TableView().SortDescending());
  TVirtualTreeColumns& Columns = Tree().Header().Columns();
  Columns.GetItem(TTableViewHelper::colAddress)->SetWidth(Columns.GetItem(TTableViewHelper::colAddress)->Width() + 60);
  Tree().ResizeColumns();
  std::vector<int32_t> Widths;
  for (int32_t C = 0; C < Columns.Count(); ++C) Widths.push_back(Columns.GetItem(C)->Width());

  Window->Close();
  App.reset();
  HostManager().StopPinging();
  StartWindow();
  EXPECT_EQ(fmMain->TableView().SortColumn(), TTableViewHelper::colLatency);
  EXPECT_TRUE(fmMain->TableView().SortDescending());
  EXPECT_EQ(Tree().Header().SortColumn(), TTableViewHelper::colLatency);
  EXPECT_EQ(Tree().DragMode, dmManual) << "sorted rows are not dragged";
  std::vector<int32_t> Now;
  for (int32_t C = 0; C < Tree().Header().Columns().Count(); ++C)
    Now.push_back(Tree().Header().Columns().GetItem(C)->Width());
  EXPECT_EQ(Now, Widths);

  // A stored list that does not fit the columns is left alone.
  Window->Close();
  App.reset();
  HostManager().StopPinging();
  Settings().SetString("TABLE_COLUMN_WIDTHS", "10,x");
  Settings().SetInteger("TABLE_SORT_COLUMN", TTableViewHelper::colHistory);
  StartWindow();
  EXPECT_EQ(fmMain->TableView().SortColumn(), -1) << "History does not sort";
  EXPECT_GT(Tree().Header().Columns().GetItem(TTableViewHelper::colName)->Width(), 10);
}

}  // namespace
