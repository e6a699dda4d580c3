// The main window on a real X server (Xvfb started here), with a temporary data folder holding
// loopback hosts (127.0.0.1, ::1, 127.0.0.2) and one paused host: after a few ticks the table
// shows them with live status, latency, loss, jitter, sparkline and quality; a click on a column
// header (xdotool, through the X server) sorts by it; screenshots in the light and the dark
// theme are checked by probes and kept in the temporary folder; closing writes the statistics.
// The program itself runs once more as a child: it opens its window, a second launch hands its
// arguments over and ends, and Ctrl+Q ends it with the statistics stored.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <cstdlib>
#include <netinet/in.h>
#include <string>
#include <vector>

#include "app/Common.ColorSchemes.h"
#include "app/GUI.DetailPanel.h"
#include "app/GUI.FormHtmlView.h"
#include "app/Graphics.StateSwitch.h"
#include "app/GUI.Main.h"
#include "platform/widgets/Widgets.ActnList.h"
#include "app/BoxAnswers.h"
#include "base/Base.DateTime.h"
#include "brisel/source/paintbox/Brisel.PaintBox.h"
#include "base/Base.Format.h"
#include "core/Common.Lang.h"
#include "core/Core.Host.h"
#include "core/Core.HostManager.h"
#include "core/Core.Settings.h"
#include "core/Core.Storage.h"
#include "core/Core.TagManager.h"
#include "platform/system/System.Clock.h"
#include "platform/widgets/Widgets.ActnList.h"
#include "platform/widgets/Widgets.ComCtrls.h"
#include "platform/widgets/Widgets.ExtCtrls.h"
#include "platform/widgets/Widgets.StdCtrls.h"
#include "platform/widgets/Widgets.Timers.h"
#include "support/ChildRun.h"
#include "support/CoreSingletons.h"
#include "support/DatabaseHolder.h"
#include "support/GtkWindowTest.h"
#include "support/TempHome.h"
#include "support/WindowManager.h"

namespace {

using HwTestSupport::TRgba;

bool IcmpAllowed(int Family) {
  const int Fd = ::socket(Family, SOCK_DGRAM, Family == AF_INET6 ? int{IPPROTO_ICMPV6} : int{IPPROTO_ICMP});
  if (Fd < 0) return false;
  ::close(Fd);
  return true;
}

// The engine's singletons go before the temporary folder that holds their database.
void FreeEngine() {
  FreeCoreSingletons();
}

// Three loopback hosts and a paused one in a fresh database; their ids.
std::vector<int32_t> AddLoopbackHosts() {
  std::vector<int32_t> Ids;
  THostManager& M = HostManager();
  Ids.push_back(M.Add("127.0.0.1", "loopback v4")->Id);
  Ids.push_back(M.Add("::1", "")->Id);
  Ids.push_back(M.Add("127.0.0.2", "")->Id);
  THost* Paused = M.Add("127.0.0.3", "paused host");
  {
    THostLockGuard Guard(M);
    Paused->Paused = true;
    M.Update(*Paused);
  }
  Ids.push_back(Paused->Id);
  return Ids;
}

bool HasMinuteRows(int32_t HostId) {
  TIntegerList L, Min, Max;
  TDateTimeList T;
  TDoubleList Loss;
  return HostManager().GetMinuteStats(HostId, 0, Now() + 1, L, T, Loss, Min, Max);
}

class MainWindowTest : public TGtkWindowTest {
 protected:
  // Pixels of screen rectangle R within Tolerance of Want.
  static int CountNear(GdkPixbuf* Shot, const TRect& R, const TRgba& Want, int Tolerance) {
    int Count = 0;
    for (int Y = R.Top; Y < R.Bottom; ++Y)
      for (int X = R.Left; X < R.Right; ++X)
        if (HwTestSupport::PixelNear(ScreenPixel(Shot, TPoint{X, Y}), Want, Tolerance)) ++Count;
    return Count;
  }

  void TearDown() override {
    TGtkWindowTest::TearDown();
    FreeEngine();
    FreeColorSchemes();
  }

  // The screen rectangle of a cell of the row at display position Row.
  TRect CellOnScreen(int Row, TColumnIndex Column) {
    CommonTree::TArborlineStringTree& Tree = fmMain->HostTree();
    const TPoint O = Tree.ClientToScreen(TPoint{0, 0});
    PVirtualNode Node = Tree.GetFirst();
    for (int I = 0; I < Row; ++I) Node = Tree.GetNext(Node);
    const TRect R = Tree.GetDisplayRect(Node, Column, false);
    return TRect{O.X + R.Left, O.Y + R.Top, O.X + R.Right, O.Y + R.Bottom};
  }

  // Clicks the middle of a column's header through the X server.
  void ClickHeader(TColumnIndex Column) {
    CommonTree::TArborlineStringTree& Tree = fmMain->HostTree();
    const TPoint O = Tree.ClientToScreen(TPoint{0, 0});
    TVirtualTreeColumn* C = Tree.Header().Columns().GetItem(Column);
    const int X = O.X + C->GetLeft() + C->Width() / 2, Y = O.Y + Tree.Header().Height() / 2;
    // Clicks in a quick row would make a double click.
    const uint64_t Until = GetTickCount64() + 700;
    while (GetTickCount64() < Until) App->HandleMessage();
    ASSERT_EQ(RunChild({"xdotool", "mousemove", std::to_string(X), std::to_string(Y), "click", "1"}), 0);
  }

  void ShowManyHosts(int32_t Count, int32_t Pinged, int32_t Selected);
  TMainWindow Window;

  std::vector<std::string> Names() {
    std::vector<std::string> Out;
    CommonTree::TArborlineStringTree& Tree = fmMain->HostTree();
    for (PVirtualNode N = Tree.GetFirst(); N != nullptr; N = Tree.GetNext(N))
      Out.push_back(Tree.GetText(N, TTableViewHelper::colName));
    return Out;
  }

  // Waits for the next refresh tick's repaint.
  void NextTick() {
    const uint64_t Until = GetTickCount64() + 1100;
    while (GetTickCount64() < Until) App->HandleMessage();
    Settle();
  }

  TTempHome Home;
};

TEST_F(MainWindowTest, ShowsLoopbackHostsLiveSortsByHeaderAndStoresStatisticsOnClose) {
  if (!IcmpAllowed(AF_INET) || !IcmpAllowed(AF_INET6))
    GTEST_SKIP() << "ICMP datagram sockets are not allowed here (net.ipv4.ping_group_range); run tools/test.sh";
  if (!ProgramOnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  const std::vector<int32_t> Ids = AddLoopbackHosts();
  Settings().SetInteger("WINDOW_WIDTH", 780);
  Settings().SetInteger("WINDOW_HEIGHT", 520);

  const TMainWindow Window = CreateMainWindow(*App);
  ASSERT_NE(Window.Form, nullptr);
  ASSERT_EQ(fmMain, Window.Form);
  Window.Form->ShowForm();
  TTableViewHelper& View = fmMain->TableView();

  // Live values: every loopback host online with a latency, a loss and at least two samples.
  auto Live = [&] {
    int Ready = 0;
    for (const auto& S : fmMain->Snapshots())
      if (!S->Paused && S->Status == THostStatus::hsOnline && S->LastLatency >= 0 && S->Latencies.size() >= 3) ++Ready;
    return Ready == 3;
  };
  ASSERT_TRUE(PumpUntil(Live)) << "the loopback hosts never came online";
  NextTick();
  ASSERT_EQ(fmMain->HostTree().RootNodeCount(), 4u);

  CommonTree::TArborlineStringTree& Tree = fmMain->HostTree();
  for (PVirtualNode N = Tree.GetFirst(); N != nullptr; N = Tree.GetNext(N)) {
    const THostSnapshot* S = View.GetSnapshot(N);
    ASSERT_NE(S, nullptr);
    SCOPED_TRACE(S->Address);
    bool Ghosted = false;
    int32_t Image = -1;
    View.TreeGetImageIndex(&Tree, N, ikNormal, TTableViewHelper::colName, Ghosted, Image);
    EXPECT_EQ(Tree.GetText(N, TTableViewHelper::colLatency), FormatLatency(S->LastLatency));
    EXPECT_EQ(Tree.GetText(N, TTableViewHelper::colJitter), S->Jitter > 0 ? FormatLatency(S->Jitter) : "-");
    if (S->Paused) {
      EXPECT_EQ(Image, 5);
      EXPECT_EQ(Tree.GetText(N, TTableViewHelper::colLatency), FormatLatency(-1)) << "a paused host has no reply";
      continue;
    }
    EXPECT_EQ(Image, 0) << "online";
    EXPECT_NE(Tree.GetText(N, TTableViewHelper::colLatency), FormatLatency(-1));
    EXPECT_EQ(Tree.GetText(N, TTableViewHelper::colLoss), "0%");
    EXPECT_EQ(S->Quality, TConnectionQuality::cqExcellent);
  }
  EXPECT_NE(fmMain->StatusText().find(Format(Lang().GetItemName("Online: %d"), {3})), std::string::npos)
      << fmMain->StatusText();
  EXPECT_NE(fmMain->StatusText().find(Format(Lang().GetItemName("Paused: %d"), {1})), std::string::npos);

  // Screenshots in both themes: the status icon, the sparkline, the quality meter, the header.
  for (const bool Dark : {false, true}) {
    SCOPED_TRACE(Dark ? "dark theme" : "light theme");
    if (Dark) {
      g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
      ASSERT_TRUE(PumpUntil([] { return ColorBrightness(clWindow) < 128; }));
      NextTick();
    }
    const std::string Name = Dark ? "hostwatch-main-dark.png" : "hostwatch-main-light.png";
    GdkPixbuf* Shot = Screenshot(Name.c_str());
    ASSERT_NE(Shot, nullptr);
    SCOPED_TRACE("screenshot " + ScreenshotPath(Name.c_str()));
    const TRect NameCell = CellOnScreen(0, TTableViewHelper::colName);
    EXPECT_GT(CountNear(Shot, TRect{NameCell.Left, NameCell.Top, NameCell.Left + 30, NameCell.Bottom},
                        TRgba{0x2E, 0x9E, 0x5B, 255}, 40),
              20)
        << "the green status icon of an online host";
    const TRect History = CellOnScreen(0, TTableViewHelper::colHistory);
    const TRgba Latency = Rgba(GetSavedColorScheme()->Latency);
    EXPECT_GT(CountNear(Shot, History, Latency, 60), 20) << "the sparkline in the latency colour";
    const TRect Quality = CellOnScreen(0, TTableViewHelper::colQuality);
    EXPECT_GT(CountNear(Shot, Quality, TRgba{0x22, 0xC5, 0x5E, 255}, 30), 30) << "all five bars of excellent";
    const TRgba Window = Rgba(clWindow);
    EXPECT_TRUE(HwTestSupport::PixelNear(ScreenPixel(Shot, TPoint{History.Right - 2, History.Top + 1}), Window, 8))
        << "rows on the window colour";
    const TPoint O = Tree.ClientToScreen(TPoint{0, 0});
    EXPECT_GT(Ink(Shot, TRect{O.X + 4, O.Y + 2, O.X + 80, O.Y + Tree.Header().Height() - 2}, Rgba(clBtnFace)), 15)
        << "a readable header caption";
    const TPoint L = fmMain->StatusView().ClientToScreen(TPoint{0, 0});
    EXPECT_GT(Ink(Shot, TRect{L.X, L.Y, L.X + 300, L.Y + fmMain->StatusView().Height()}, Rgba(clForm)), 40)
        << "a readable status line";
    g_object_unref(Shot);
  }

  // Sorting by the Name header: ascending, then descending, then the stored order again.
  ClickHeader(TTableViewHelper::colName);
  ASSERT_TRUE(PumpUntil([&] { return View.SortColumn() == TTableViewHelper::colName; }));
  EXPECT_EQ(Names(), (std::vector<std::string>{"127.0.0.2", "::1", "loopback v4", "paused host"}));
  ClickHeader(TTableViewHelper::colName);
  ASSERT_TRUE(PumpUntil([&] { return View.SortDescending(); }));
  NextTick();
  EXPECT_EQ(Names(), (std::vector<std::string>{"paused host", "loopback v4", "::1", "127.0.0.2"}))
      << "the order holds across a refresh";
  ClickHeader(TTableViewHelper::colName);
  ASSERT_TRUE(PumpUntil([&] { return View.SortColumn() == -1; }));
  EXPECT_EQ(Names(), (std::vector<std::string>{"loopback v4", "::1", "127.0.0.2", "paused host"}));

  // A click selects a host; the selection outlives the next refresh.
  {
    const TRect Row = CellOnScreen(1, TTableViewHelper::colAddress);
    const uint64_t Until = GetTickCount64() + 700;
    while (GetTickCount64() < Until) App->HandleMessage();
    ASSERT_EQ(RunChild({"xdotool", "mousemove", std::to_string(Row.Left + 10), std::to_string(Row.Top + Row.Height() / 2),
                        "click", "1"}),
              0);
    ASSERT_TRUE(PumpUntil([&] { return !fmMain->GetCurrentSelectedIds().empty(); })) << "the click selected nothing";
    EXPECT_EQ(fmMain->GetCurrentSelectedIds(), (TIntegerList{Ids[1]}));
    NextTick();
    EXPECT_EQ(fmMain->GetCurrentSelectedIds(), (TIntegerList{Ids[1]}));
    EXPECT_TRUE(fmMain->HasSelectedHosts());
  }

  // Closing stops monitoring and writes the statistics.
  EXPECT_FALSE(HasMinuteRows(Ids[0])) << "nothing is stored before the first flush";
  Window.Form->Close();
  ASSERT_TRUE(PumpUntil([] { return fmMain == nullptr; })) << "the window was not freed";
  EXPECT_FALSE(HostManager().GetPinging());
  for (size_t I = 0; I < 3; ++I) EXPECT_TRUE(HasMinuteRows(Ids[I])) << "host " << I;
  EXPECT_EQ(Settings().GetInteger("WINDOW_WIDTH", 0), 780);
}

// The window over Count loopback hosts, the first Pinged of them pinged (the others paused), with
// the first Selected rows of the table selected; its ping threads have started.
void MainWindowTest::ShowManyHosts(int32_t Count, int32_t Pinged, int32_t Selected) {
  THostManager& M = HostManager();
  std::vector<TNewHost> New;
  for (int32_t I = 0; I < Count; ++I) New.push_back({"127.1." + std::to_string(I / 200) + "." + std::to_string(I % 200 + 1), "", {}});
  ASSERT_EQ(M.AddHosts(New), Count);
  TIntegerList Quiet;
  for (int32_t I = Pinged; I < Count; ++I) Quiet.push_back(M.GetHost(I)->Id);
  M.SetHostsPaused(Quiet, true);
  Window = CreateMainWindow(*App);
  Window.Form->ShowForm();
  CommonTree::TArborlineStringTree& Tree = fmMain->HostTree();
  ASSERT_TRUE(PumpUntil([&] { return Tree.RootNodeCount() == static_cast<uint32_t>(Count); }));
  ASSERT_TRUE(PumpUntil([&] { return M.GetThreadCount() == Pinged; })) << "the ping threads start from the loop";
  int32_t Rows = 0;
  for (PVirtualNode N = Tree.GetFirst(); N != nullptr && Rows < Selected; N = Tree.GetNext(N), ++Rows)
    Tree.SetSelected(N, true);
  ASSERT_EQ(fmMain->GetCurrentSelectedIds().size(), static_cast<size_t>(Selected));
}

// Removing many selected hosts: they leave the table at once, their ping threads end and their
// rows go in one transaction, while the window's loop keeps running (it runs every progress
// report, each while the batch is still going) instead of one sync of the file per host.
TEST_F(MainWindowTest, RemovingManySelectedHostsCommitsOnceWhileTheLoopRuns) {
  constexpr int32_t COUNT = 2000, PINGED = 100, REMOVED = 1000;
  THostManager& M = HostManager();
  ASSERT_NO_FATAL_FAILURE(ShowManyHosts(COUNT, PINGED, REMOVED));
  CommonTree::TArborlineStringTree& Tree = fmMain->HostTree();

  HwTestSupport::TBoxAnswers Yes([](const TBoxSpec&) { return 0; });
  int32_t Reports = 0, ReportsWhileRunning = 0;
  fmMain->OnBatchProgress = [&](int32_t, int32_t) {
    ++Reports;
    if (fmMain->BatchRunning()) ++ReportsWhileRunning;
  };
  const uint64_t Before = DB().CommitCount();
  ASSERT_TRUE(fmMain->HostRemoveAction().Execute());
  EXPECT_EQ(DB().CommitCount() - Before, 1u) << "one transaction, not one per host";
  EXPECT_GE(Reports, 2);
  EXPECT_EQ(ReportsWhileRunning, Reports) << "the loop ran while the rows were written";
  EXPECT_FALSE(fmMain->BatchRunning());
  EXPECT_EQ(M.GetCount(), COUNT - REMOVED);
  EXPECT_EQ(M.GetThreadCount(), 0) << "the pinged hosts were among the removed";
  EXPECT_EQ(Tree.RootNodeCount(), static_cast<uint32_t>(COUNT - REMOVED));
  {
    THostwatchDB& Db = DB();
    TDBLockGuard Lock(Db);
    Db.OpenQuery("SELECT COUNT(*) FROM HOST");
    ASSERT_TRUE(Db.Next());
    EXPECT_EQ(Db.GetFieldAsInt(0), COUNT - REMOVED);
    Db.FreeQuery();
  }
  EXPECT_EQ(fmMain->Caption(), "Hostwatch") << "the progress left the caption";
  Window.Quit();
  ASSERT_TRUE(PumpUntil([] { return fmMain == nullptr; }));
}

// Pausing many selected hosts: the table shows them paused before their ping threads are awaited
// and their rows written (every progress report of the write finds them paused on screen), the
// threads end and the flags go in one transaction.
TEST_F(MainWindowTest, PausedHostsShowPausedWhileTheirRowsAreWritten) {
  constexpr int32_t COUNT = 2000, PINGED = 1000;
  THostManager& M = HostManager();
  ASSERT_NO_FATAL_FAILURE(ShowManyHosts(COUNT, PINGED, PINGED));
  const TIntegerList Chosen = fmMain->GetCurrentSelectedIds();
  const auto PausedOnScreen = [&] {
    int32_t Paused = 0;
    for (const auto& S : fmMain->Snapshots())
      if (S->Paused && std::find(Chosen.begin(), Chosen.end(), S->Id) != Chosen.end()) ++Paused;
    return Paused;
  };
  EXPECT_EQ(PausedOnScreen(), 0);
  int32_t Reports = 0, ReportsShowingAll = 0;
  fmMain->OnBatchProgress = [&](int32_t, int32_t) {
    ++Reports;
    if (PausedOnScreen() == PINGED) ++ReportsShowingAll;
  };
  // Only the command refreshes the table meanwhile.
  fmMain->RefreshTimer().SetEnabled(false);
  const uint64_t Before = DB().CommitCount();
  ASSERT_TRUE(fmMain->HostPauseAction().Execute());
  EXPECT_EQ(DB().CommitCount() - Before, 1u) << "one transaction, not one per host";
  EXPECT_GE(Reports, 2);
  EXPECT_EQ(ReportsShowingAll, Reports) << "the table showed the change before the rows were written";
  EXPECT_EQ(M.GetThreadCount(), 0);
  EXPECT_EQ(PausedOnScreen(), PINGED);
  Window.Quit();
  ASSERT_TRUE(PumpUntil([] { return fmMain == nullptr; }));
}

// Under a window manager (in a child run with an X server of its own): maximised, the window lays
// the tool bar, the table and the status line out for the new size at once; closed maximised it
// is stored as maximised with its normal size, and it opens maximised again.
TEST_F(MainWindowTest, MaximisedWindowLaysOutIsStoredAndOpensMaximisedAgain) {
  if (!ChildTestMode(HwTestSupport::WINDOW_MANAGER_MODE)) {
    if (!ProgramOnPath("openbox")) GTEST_SKIP() << "openbox is not installed";
    EXPECT_EQ(HwTestSupport::RunUnderWindowManager(
                  Home, "MainWindowTest.MaximisedWindowLaysOutIsStoredAndOpensMaximisedAgain"),
              0);
    return;
  }
  HwTestSupport::TWindowManager Wm([this] { App->HandleMessage(); });
  ASSERT_TRUE(Wm.Started()) << "openbox did not start";
  AddLoopbackHosts();
  Settings().SetInteger("WINDOW_WIDTH", 700);
  Settings().SetInteger("WINDOW_HEIGHT", 480);
  // The window's own layout (the native placement is the widget layer's test): the bars and the
  // table span the width, the status line sits on the bottom edge.
  const auto LaidOutFor = [](TfmMain& F) {
    const int32_t W = F.ClientWidth();
    return F.ToolBar().Width() == W && F.StatusView().Width() == W && F.HostTree().Width() == W &&
           F.StatusView().Top() + F.StatusView().Height() == F.ClientHeight();
  };
  {
    const TMainWindow Window = CreateMainWindow(*App);
    Window.Form->ShowForm();
    ASSERT_TRUE(PumpUntil([&] { return fmMain->Width() == 700; }));
    Settle();
    EXPECT_EQ(fmMain->WindowState(), TWindowState::wsNormal);
    fmMain->SetWindowState(TWindowState::wsMaximized);
    ASSERT_TRUE(PumpUntil([&] { return fmMain->Width() > 700 && fmMain->WindowState() == TWindowState::wsMaximized; }));
    Settle();
    EXPECT_TRUE(LaidOutFor(*fmMain)) << "tool bar, table and status line span the maximised window";
    // Kept for a look, in both themes: the whole screen is the maximised window.
    for (const bool Dark : {false, true}) {
      if (Dark) {
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
        ASSERT_TRUE(PumpUntil([] { return ColorBrightness(clWindow) < 128; }));
        NextTick();
      }
      GdkPixbuf* Shot = Screenshot(Dark ? "hostwatch-main-maximised-dark.png" : "hostwatch-main-maximised-light.png");
      ASSERT_NE(Shot, nullptr);
      g_object_unref(Shot);
    }
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
    Window.Quit();
    ASSERT_TRUE(PumpUntil([] { return fmMain == nullptr; }));
  }
  EXPECT_TRUE(Settings().GetBoolean("WINDOW_MAXIMIZED", false));
  EXPECT_EQ(Settings().GetInteger("WINDOW_WIDTH", 0), 700) << "the normal size, not the maximised one";
  EXPECT_EQ(Settings().GetInteger("WINDOW_HEIGHT", 0), 480);

  const TMainWindow Window = CreateMainWindow(*App);
  Window.Form->ShowForm();
  ASSERT_TRUE(PumpUntil([&] { return fmMain->Width() > 700 && fmMain->WindowState() == TWindowState::wsMaximized; }))
      << "opens maximised again";
  Settle();
  EXPECT_TRUE(LaidOutFor(*fmMain));
  EXPECT_EQ(fmMain->RestoredBounds().Width(), 700);
  fmMain->SetWindowState(TWindowState::wsNormal);
  ASSERT_TRUE(PumpUntil([&] { return fmMain->Width() == 700 && fmMain->WindowState() == TWindowState::wsNormal; }))
      << "restores to the stored size";
  Settle();
  EXPECT_TRUE(LaidOutFor(*fmMain));
  Window.Quit();
  ASSERT_TRUE(PumpUntil([] { return fmMain == nullptr; }));
  EXPECT_FALSE(Settings().GetBoolean("WINDOW_MAXIMIZED", true));
}

// On a doubled screen (GDK_SCALE=2, a 1600 x 1000 screen of 800 x 500 logical pixels; a child
// run with an X server of that size and a window manager) the maximised window keeps the share of
// the screen its detail panel takes at scale 1, down to what the panel's header, heat strip and
// smallest graph need, and the table keeps room for its rows. The screenshot is kept in the
// temporary folder.
TEST_F(MainWindowTest, OnADoubledScreenTheDetailPanelKeepsItsShareOfTheScreen) {
  if (!ChildTestMode(HwTestSupport::WINDOW_MANAGER_MODE)) {
    if (!ProgramOnPath("openbox")) GTEST_SKIP() << "openbox is not installed";
    Home.Set("GDK_SCALE", std::string("2"));
    Home.Set("HW_TEST_SCREEN", std::string("1600x1000"));
    EXPECT_EQ(HwTestSupport::RunUnderWindowManager(Home, "MainWindowTest.OnADoubledScreenTheDetailPanelKeepsItsShareOfTheScreen"),
              0);
    return;
  }
  HwTestSupport::TWindowManager Wm([this] { App->HandleMessage(); });
  ASSERT_TRUE(Wm.Started()) << "openbox did not start";
  for (int I = 1; I <= 30; ++I) HostManager().Add("127.0.0." + std::to_string(I), "loopback " + std::to_string(I));
  Settings().SetBoolean("WINDOW_MAXIMIZED", true);
  const TMainWindow Window = CreateMainWindow(*App);
  Window.Form->ShowForm();
  ASSERT_TRUE(PumpUntil([] { return fmMain->WindowState() == TWindowState::wsMaximized && fmMain->Width() > 700; }));
  NextTick();
  ASSERT_EQ(fmMain->GetCanvasScaleFactor(), 2.0f) << "GDK_SCALE=2 makes device pixels twice the logical ones";
  const TRect Work = App->Screen().WorkAreaNear(TPoint{fmMain->Left() + 10, fmMain->Top() + 10});
  ASSERT_LE(Work.Height(), 500);
  GdkPixbuf* Shot = Screenshot("hostwatch-main-scale2.png");
  ASSERT_NE(Shot, nullptr);
  g_object_unref(Shot);

  // A fifth of the screen, as the 200-pixel panel takes of a screen 1000 high at scale 1, unless
  // the panel's content needs more.
  const TDetailPanelHelper& Detail = fmMain->DetailPanel();
  const int32_t Least = fmMain->DetailHost().Height() - Detail.GraphBox().Height() + Detail.GraphBox().Constraints().MinHeight;
  EXPECT_LE(fmMain->DetailHost().Height(), std::max(Work.Height() / 5, Least));
  EXPECT_EQ(Detail.GraphBox().Height(), Detail.GraphBox().Constraints().MinHeight);
  // The table below its header shows five rows at least.
  CommonTree::TArborlineStringTree& Tree = fmMain->HostTree();
  const int32_t Rows = (Tree.ClientHeight() - Tree.Header().Height()) / static_cast<int32_t>(Tree.DefaultNodeHeight());
  EXPECT_GE(Rows, 5) << "table " << Tree.ClientHeight() << " high, detail panel " << fmMain->DetailHost().Height()
                     << ", status line " << fmMain->StatusView().Height();
  Window.Quit();
  ASSERT_TRUE(PumpUntil([] { return fmMain == nullptr; }));
}

TEST_F(MainWindowTest, AnEmptyDatabaseShowsTheEmptyMessageAndIdle) {
  const TMainWindow Window = CreateMainWindow(*App);
  Window.Form->ShowForm();
  Settle();
  EXPECT_EQ(fmMain->HostTree().RootNodeCount(), 0u);
  EXPECT_EQ(fmMain->HostTree().EmptyListMessage(),
            Lang().GetItemName("No hosts configured. Click Add Host to add one."));
  EXPECT_NE(fmMain->StatusText().find("<span class=\"chip\">" + Lang().GetItemName("Idle") + "</span>"), std::string::npos)
      << fmMain->StatusText();
  Window.Quit();
  ASSERT_TRUE(PumpUntil([] { return fmMain == nullptr; }));
}

// The flush tick leaves the disk to the statistics worker: it returns while another thread holds
// the database (as a long write or purge would), the worker writes the counts once the database
// is free, and closing the window writes the counts that came after.
TEST_F(MainWindowTest, TheFlushTickNeverWaitsForTheDatabase) {
  // Paused: no ping thread, the test feeds the samples.
  THost* Host = HostManager().Add("127.0.0.1", "");
  {
    THostLockGuard Guard(HostManager());
    Host->Paused = true;
    HostManager().Update(*Host);
  }
  const int32_t Id = Host->Id;
  const TMainWindow Window = CreateMainWindow(*App);
  Window.Form->ShowForm();
  Settle();
  auto Feed = [Id] {
    THostLockGuard Guard(HostManager());
    HostManager().FindById(Id)->AddPingResult(std::make_unique<TPingResult>(Now(), 5, true, 64));
  };
  auto Samples = [Id] {
    THostwatchDB& Db = DB();
    TDBLockGuard Lock(Db);
    Db.FetchTable("SELECT COALESCE(SUM(SAMPLE_COUNT), 0) FROM PING_STATS_MINUTE WHERE HOST_ID = " + std::to_string(Id));
    return Db.GetResultSet(1);
  };
  Feed();
  bool ReturnedWhileHeld = false;
  {
    TDatabaseHolder Holder;
    fmMain->FlushTimer().OnTimer()(nullptr);
    ReturnedWhileHeld = Holder.Holding();
  }
  EXPECT_TRUE(ReturnedWhileHeld) << "the tick waited for the database";
  HostManager().AwaitStatsWorker();
  EXPECT_EQ(Samples(), "1");

  Feed();
  Window.Quit();
  ASSERT_TRUE(PumpUntil([] { return fmMain == nullptr; }));
  EXPECT_EQ(Samples(), "2") << "the counts after the last tick are written on the way out";
}

// A quit asked for while a dialog runs (the second instance's or the menu-bar icon's Quit) must
// not stop monitoring and free the window under the handler that opened the dialog: the dialog is
// cancelled and the quit follows once that handler has returned. Meanwhile the window's commands
// are blocked (greyed and not run by their shortcuts).
TEST_F(MainWindowTest, AQuitWhileADialogRunsCancelsTheDialogAndEndsTheProgramAfterwards) {
  const TMainWindow Window = CreateMainWindow(*App);
  Window.Form->ShowForm();
  Settle();
  TfmMain* Main = fmMain;
  auto* Dialog = App->CreateForm<TForm>();
  Dialog->SetBounds(100, 100, 300, 200);
  bool BlockedDuringDialog = false, PingingAfterDialog = false, WindowAfterDialog = false;
  TModalResult Result = mrNone;
  App->QueueAsyncCall(Main, [&] {
    App->QueueAsyncCall(Dialog, [&] {
      BlockedDuringDialog = !Main->AddHostAction().Enabled() && !Main->AboutAction().Execute();
      Window.Quit();
      // The window's own close button asks the same.
      Main->Close();
    });
    Result = Dialog->ShowModal();
    PingingAfterDialog = HostManager().GetPinging();
    WindowAfterDialog = fmMain == Main;
  });
  ASSERT_TRUE(PumpUntil([] { return fmMain == nullptr; })) << "the quit never followed";
  EXPECT_TRUE(BlockedDuringDialog);
  EXPECT_EQ(Result, mrCancel);
  EXPECT_TRUE(PingingAfterDialog) << "monitoring stopped under the dialog";
  EXPECT_TRUE(WindowAfterDialog) << "the window went under the dialog";
  EXPECT_FALSE(HostManager().GetPinging());
}

// Alt+F through the X server opens the File menu: the menu bar's items carry access keys.
TEST_F(MainWindowTest, AltFOpensTheFileMenu) {
  if (!ProgramOnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  const TMainWindow Window = CreateMainWindow(*App);
  Window.Form->ShowForm();
  Settle();
  fmMain->HostTree().SetFocus();
  Settle();
  // The open menu holds the grab; its item is the one it drops from.
  const auto OpenMenuLabel = []() -> std::string {
    GtkWidget* Grab = gtk_grab_get_current();
    if (Grab == nullptr || !GTK_IS_MENU(Grab)) return "";
    GtkWidget* Item = gtk_menu_get_attach_widget(GTK_MENU(Grab));
    const char* Label = Item != nullptr && GTK_IS_MENU_ITEM(Item) ? gtk_menu_item_get_label(GTK_MENU_ITEM(Item)) : nullptr;
    return Label != nullptr ? Label : "";
  };
  ASSERT_EQ(RunChild({"sh", "-c", "xdotool search --sync --onlyvisible --name '^Hostwatch$' windowfocus --sync key alt+f"}), 0);
  ASSERT_TRUE(PumpUntil([&] { return !OpenMenuLabel().empty(); })) << "no menu opened";
  EXPECT_EQ(OpenMenuLabel(), "_" + Lang().GetItemName("File"));
  ASSERT_EQ(RunChild({"xdotool", "key", "Escape"}), 0);
  ASSERT_TRUE(PumpUntil([&] { return OpenMenuLabel().empty(); }));
  Window.Quit();
  ASSERT_TRUE(PumpUntil([] { return fmMain == nullptr; }));
}

// The window opens with the keyboard in the table, and Tab through the X server walks the quick
// filter, the table, the detail panel's range switch and its graph, each taking the real focus,
// and comes round to the table again: no stop in between swallows it.
TEST_F(MainWindowTest, TheKeyboardStartsInTheTableAndTabWalksEveryStop) {
  if (!ProgramOnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  const TMainWindow Window = CreateMainWindow(*App);
  Window.Form->ShowForm();
  Settle();
  const std::vector<std::pair<std::string, TWinControl*>> Stops{
      {"filter", &fmMain->TableFilterEdit()},
      {"table", &fmMain->HostTree()},
      {"range", &fmMain->DetailPanel().TimeRangeSwitch()},
      {"graph", &fmMain->DetailPanel().GraphBox()},
  };
  const auto Focused = [&]() -> std::string {
    for (const auto& [Name, Control] : Stops)
      if (gtk_widget_has_focus(NativeWidget(*Control))) return Name;
    return "";
  };
  ASSERT_TRUE(PumpUntil([&] { return Focused() == "table"; })) << "the window opens with the focus in the table";
  ASSERT_EQ(RunChild({"sh", "-c", "xdotool search --sync --onlyvisible --name '^Hostwatch$' windowfocus --sync"}), 0);
  std::vector<std::string> Walk;
  for (int I = 0; I < 10 && (Walk.empty() || Walk.back() != "table"); ++I) {
    const std::string Before = Focused();
    ASSERT_EQ(RunChild({"xdotool", "key", "Tab"}), 0);
    PumpUntil([&] { return Focused() != Before; });
    Settle();
    if (const std::string Now = Focused(); !Now.empty() && (Walk.empty() || Walk.back() != Now)) Walk.push_back(Now);
  }
  EXPECT_EQ(Walk, (std::vector<std::string>{"range", "graph", "filter", "table"}));
  Window.Quit();
  ASSERT_TRUE(PumpUntil([] { return fmMain == nullptr; }));
}

// The pointer resting on a probe cell too narrow for its text shows the whole text as a
// tooltip, as on the real screen.
TEST_F(MainWindowTest, ACutOffProbeCellShowsATooltipUnderThePointer) {
  if (!ProgramOnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  THostManager& M = HostManager();
  THost* Host = M.Add("127.0.0.1", "probed");
  {
    THostLockGuard Guard(M);
    Host->Checks.AddNew(TCheckKind::ckTcp)->Port = 9;
    Host->Checks.AddNew(TCheckKind::ckTcp)->Port = 10;
    M.Update(*Host);
  }
  Settings().SetInteger("WINDOW_WIDTH", 780);
  Settings().SetInteger("WINDOW_HEIGHT", 520);
  const TMainWindow Window = CreateMainWindow(*App);
  Window.Form->ShowForm();
  CommonTree::TArborlineStringTree& Tree = fmMain->HostTree();
  TVirtualTreeColumn* Probes = Tree.Header().Columns().GetItem(TTableViewHelper::colProbes);
  ASSERT_TRUE(PumpUntil([&] { return Tree.RootNodeCount() == 1 && Probes->Visible(); }));
  // Both probes answered (refused): the cell holds their summary.
  ASSERT_TRUE(PumpUntil([&] { return Tree.GetText(Tree.GetFirst(), TTableViewHelper::colProbes).size() > 2; }));
  Probes->SetWidth(Probes->MinWidth());
  NextTick();
  const std::string Text = Tree.GetText(Tree.GetFirst(), TTableViewHelper::colProbes);
  const TRect Cell = CellOnScreen(0, TTableViewHelper::colProbes);
  // The tooltip window GTK shows, with its text.
  const auto TooltipShown = [] {
    bool Shown = false;
    GList* Windows = gtk_window_list_toplevels();
    for (GList* L = Windows; L != nullptr; L = L->next)
      Shown = Shown || (g_strcmp0(G_OBJECT_TYPE_NAME(L->data), "GtkTooltipWindow") == 0 &&
                        gtk_widget_get_mapped(GTK_WIDGET(L->data)));
    g_list_free(Windows);
    return Shown;
  };
  const int X = (Cell.Left + Cell.Right) / 2, Y = (Cell.Top + Cell.Bottom) / 2;
  ASSERT_EQ(RunChild({"xdotool", "mousemove", std::to_string(X - 30), std::to_string(Y)}), 0);
  Settle();
  ASSERT_EQ(RunChild({"xdotool", "mousemove", std::to_string(X), std::to_string(Y)}), 0);
  EXPECT_TRUE(PumpUntil(TooltipShown)) << "no tooltip over \"" << Text << "\"";
  // A click hides it (and selects the row); resting on the cell again shows it again.
  const uint64_t Until = GetTickCount64() + 700;
  while (GetTickCount64() < Until) App->HandleMessage();
  ASSERT_EQ(RunChild({"xdotool", "click", "1"}), 0);
  ASSERT_TRUE(PumpUntil([&] { return !TooltipShown(); }));
  ASSERT_TRUE(PumpUntil([&] { return Tree.Selected(Tree.GetFirst()); }));
  ASSERT_EQ(RunChild({"xdotool", "mousemove", std::to_string(X + 3), std::to_string(Y + 1)}), 0);
  EXPECT_TRUE(PumpUntil(TooltipShown)) << "no tooltip after a click on the cell";
  Window.Quit();
  ASSERT_TRUE(PumpUntil([] { return fmMain == nullptr; }));
}

// A row dragged with the mouse through the X server (click to select it, press, moves in
// steps, release) lands
// where it was dropped: the table shows the new order at once, it holds across a refresh, and
// it is the hosts' stored order. The drop mark shows during the drag (screenshot).
TEST_F(MainWindowTest, DraggingARowMovesTheHostAndStoresTheNewOrder) {
  if (!ProgramOnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  THostManager& M = HostManager();
  int Last = 10;
  for (const char* Name : {"alpha", "bravo", "charlie", "delta"}) {
    THost* H = M.Add("127.0.0." + std::to_string(++Last), Name);
    THostLockGuard Guard(M);
    H->Paused = true;
    M.Update(*H);
  }
  Settings().SetInteger("WINDOW_WIDTH", 780);
  Settings().SetInteger("WINDOW_HEIGHT", 520);
  const TMainWindow Window = CreateMainWindow(*App);
  ASSERT_NE(Window.Form, nullptr);
  Window.Form->ShowForm();
  CommonTree::TArborlineStringTree& Tree = fmMain->HostTree();
  ASSERT_TRUE(PumpUntil([&] { return Tree.RootNodeCount() == 4; }));
  NextTick();
  ASSERT_EQ(Names(), (std::vector<std::string>{"alpha", "bravo", "charlie", "delta"}));

  // From the right end of alpha's address cell to the lower half of charlie's: past the text,
  // so the drop mark tells above from below.
  const TRect From = CellOnScreen(0, TTableViewHelper::colAddress);
  const TRect To = CellOnScreen(2, TTableViewHelper::colAddress);
  const int X = From.Right - 6, Y0 = (From.Top + From.Bottom) / 2, Y1 = To.Bottom - To.Height() / 4;
  auto Pump = [&](uint64_t Ms) {
    const uint64_t Until = GetTickCount64() + Ms;
    while (GetTickCount64() < Until) App->HandleMessage();
  };
  // A press on a selected row drags it (on an unselected one it would start a rubber band).
  Pump(700);  // no double click with an earlier press
  ASSERT_EQ(RunChild({"xdotool", "mousemove", std::to_string(X), std::to_string(Y0), "click", "1"}), 0);
  ASSERT_TRUE(PumpUntil([&] { return Tree.Selected(Tree.GetFirst()); })) << "the click selected nothing";
  Pump(700);
  ASSERT_EQ(RunChild({"xdotool", "mousedown", "1"}), 0);
  ASSERT_TRUE(PumpUntil([&] { return Tree.TreeStates().Contains(tsDragPending); })) << "the press started no drag";
  for (int Step = 1; Step <= 8; ++Step) {
    ASSERT_EQ(RunChild({"xdotool", "mousemove", std::to_string(X), std::to_string(Y0 + (Y1 - Y0) * Step / 8)}), 0);
    Pump(40);
  }
  PVirtualNode Charlie = Tree.GetNext(Tree.GetNext(Tree.GetFirst()));
  ASSERT_TRUE(PumpUntil([&] { return Tree.DropTargetNode() == Charlie && Tree.LastDropMode() == dmBelow; }))
      << "the drag never reached charlie's lower half";
  Settle();
  GdkPixbuf* Shot = Screenshot("hostwatch-drag-dropmark.png");
  ASSERT_NE(Shot, nullptr);
  {
    SCOPED_TRACE("screenshot " + ScreenshotPath("hostwatch-drag-dropmark.png"));
    // The mark lies along charlie's bottom edge across the row.
    const TRect Row = CellOnScreen(2, TTableViewHelper::colName);
    const TRgba Mark = Rgba(Tree.Colors().DropMarkColor());
    EXPECT_GT(CountNear(Shot, TRect{Row.Left + 20, Row.Bottom - 3, Row.Left + 300, Row.Bottom}, Mark, 40), 200)
        << "the drop mark below charlie";
    EXPECT_LT(CountNear(Shot, TRect{Row.Left + 20, Row.Top, Row.Left + 300, Row.Top + 3}, Mark, 40), 20)
        << "and none above it";
    g_object_unref(Shot);
  }
  ASSERT_EQ(RunChild({"xdotool", "mouseup", "1"}), 0);
  const std::vector<std::string> Moved{"bravo", "charlie", "alpha", "delta"};
  ASSERT_TRUE(PumpUntil([&] { return Names() == Moved; })) << "the drop moved nothing";
  EXPECT_FALSE(Tree.TreeStates().Contains(tsDragging));
  EXPECT_FALSE(Tree.TreeStates().Contains(tsLeftButtonDown));
  EXPECT_EQ(Tree.DropTargetNode(), nullptr);
  NextTick();
  EXPECT_EQ(Names(), Moved) << "the order holds across a refresh";

  std::vector<std::string> Stored;
  for (int32_t I = 0; I < M.GetCount(); ++I) Stored.push_back(M.GetHost(I)->DisplayName);
  EXPECT_EQ(Stored, Moved) << "the hosts' order";
  std::vector<std::string> Saved;
  {
    THostwatchDB& Db = DB();
    TDBLockGuard Lock(Db);
    TQueryGuard Query(Db);
    Db.OpenQuery("SELECT DISPLAY_NAME FROM HOST ORDER BY SORT_ORDER");
    while (Db.Next()) Saved.push_back(Db.GetFieldAsString(0));
  }
  EXPECT_EQ(Saved, Moved) << "the order stored in the database";
}

// The program as the user starts it: its window appears, a second launch hands over and ends,
// and Ctrl+Q ends it with the statistics of its hosts stored.
TEST_F(MainWindowTest, TheProgramRunsHandsOverAndStoresStatisticsOnQuit) {
  if (!IcmpAllowed(AF_INET)) GTEST_SKIP() << "ICMP datagram sockets are not allowed here; run tools/test.sh";
  if (!ProgramOnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  const int32_t Id = HostManager().Add("127.0.0.1", "")->Id;
  // The program checks for updates at start-up unless told not to; it must ask no server.
  Settings().SetBoolean("AUTO_UPDATE", false);
  Settings().Flush();
  FreeEngine();

  // A channel of its own, so no other instance of the program on this machine answers it.
  std::filesystem::create_directories(Home.Path("run"));
  std::filesystem::permissions(Home.Path("run"), std::filesystem::perms::owner_all);
  Home.Set("XDG_RUNTIME_DIR", Home.Path("run"));
  // GTK keeps allocations to the end of a process; the exit code must tell the program's own
  // result (this test program checks leaks of the window's code in process).
  const char* Asan = std::getenv("ASAN_OPTIONS");
  Home.Set("ASAN_OPTIONS", std::string(Asan != nullptr ? Asan : "") + ":detect_leaks=0");
  const std::string Exe = HW_HOSTWATCH_EXE;
  std::vector<char*> Args{const_cast<char*>(Exe.c_str()), nullptr};
  pid_t Pid = 0;
  ASSERT_EQ(::posix_spawn(&Pid, Exe.c_str(), nullptr, nullptr, Args.data(), environ), 0);
  struct TReap {
    pid_t Pid;
    ~TReap() {
      if (Pid <= 0) return;
      ::kill(Pid, SIGKILL);
      ::waitpid(Pid, nullptr, 0);
    }
  } Reap{Pid};

  // The program's own window, found by its process: the shared X server may show other windows
  // of the same title.
  const std::string Window = "--onlyvisible --pid " + std::to_string(Pid) + " --name '^Hostwatch$'";
  ASSERT_EQ(RunChild({"sh", "-c", "timeout 20 xdotool search --sync " + Window + " >/dev/null"}), 0)
      << "the window never appeared";
  EXPECT_EQ(RunChild({"timeout", "20", Exe, "--show"}), 0) << "the second launch hands over and ends";
  int Status = 0;
  EXPECT_EQ(::waitpid(Pid, &Status, WNOHANG), 0) << "the first instance runs on";

  // A few ticks of pinging, then Ctrl+Q in the focused window.
  const uint64_t Until = GetTickCount64() + 2500;
  while (GetTickCount64() < Until) ::usleep(50000);
  ASSERT_EQ(RunChild({"sh", "-c",
                      "w=$(xdotool search " + Window + " | head -n1) && timeout 20 xdotool windowfocus --sync \"$w\" && "
                      "xdotool key --clearmodifiers ctrl+q"}),
            0);
  const uint64_t Deadline = GetTickCount64() + 20000;
  pid_t Done = 0;
  while ((Done = ::waitpid(Pid, &Status, WNOHANG)) == 0 && GetTickCount64() < Deadline) ::usleep(50000);
  ASSERT_EQ(Done, Pid) << "Ctrl+Q did not end the program";
  Reap.Pid = 0;
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
  EXPECT_TRUE(HasMinuteRows(Id)) << "the statistics were written on the way out";
}

}  // namespace
