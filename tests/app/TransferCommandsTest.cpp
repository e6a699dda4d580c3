// The File menu's import and export commands on the main window, display-free: the file dialogs
// and message boxes answer through the headless back end. Hosts come from a text file and from
// a loopback sample table; the configuration goes out and comes back, a file that is not a
// database shows "Import Error" and leaves monitoring running on the previous hosts; the
// recent-files list follows every export and import, drops a file that is gone and is read back
// by the next window.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/BoxAnswers.h"
#include "app/GUI.HostImport.h"
#include "app/GUI.Main.h"
#include "app/General.MRUFiles.h"
#include "app/HostRows.h"
#include "brisel/source/tagbar/Brisel.TagBar.h"
#include "core/Core.HostImport.h"
#include "core/Core.HostManager.h"
#include "core/Core.RouteTracer.h"
#include "core/Core.Settings.h"
#include "core/Core.Storage.h"
#include "core/Core.TagManager.h"
#include "core/General.SQLiteDB.h"
#include "platform/widgets/Widgets.ActnList.h"
#include "platform/widgets/Widgets.Headless.h"
#include "platform/widgets/Widgets.Menus.h"
#include "platform/widgets/Widgets.StdCtrls.h"
#include "platform/widgets/Widgets.Timers.h"
#include "support/CoreSingletons.h"
#include "support/TempHome.h"

namespace {

constexpr TSampleHost LOOPBACK_SAMPLES[] = {{"127.0.0.1", "Sample one"}, {"127.0.0.2", "Sample two"}};

class TransferCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FPreviousSamples = SetSampleHosts(LOOPBACK_SAMPLES);
    StartWindow();
  }
  void TearDown() override {
    CloseWindow();
    FreeCoreSingletons();
    SetSampleHosts(FPreviousSamples);
  }

  void StartWindow() {
    auto B = std::make_unique<THeadlessBackend>();
    Backend = B.get();
    App = std::make_unique<TApplication>();
    App->Initialize(std::move(B));
    Backend->FileDialogHandler = [this](TFileDialogRequest& R) {
      Dialogs.push_back(R.Title);
      if (NextFile.empty()) return false;
      R.FileName = NextFile;
      return true;
    };
    Window = CreateMainWindow(*App).Form;
  }
  void CloseWindow() {
    App.reset();
    HostManager().StopPinging();
  }

  std::vector<std::string> Addresses() {
    std::vector<std::string> Out;
    for (const auto& S : fmMain->Snapshots()) Out.push_back(S->Address);
    return Out;
  }
  std::string Path(const std::string& Name) const { return Home.Root() + "/" + Name; }
  TTransferCommands& Commands() { return fmMain->Transfer(); }

  TTempHome Home;
  std::span<const TSampleHost> FPreviousSamples;
  std::unique_ptr<TApplication> App;
  THeadlessBackend* Backend = nullptr;
  TCustomForm* Window = nullptr;
  std::string NextFile;
  // Yes (the first button) or No.
  int32_t Answer = mrYes;
  HwTestSupport::TBoxAnswers Answers{[this](const TBoxSpec&) { return Answer == mrYes ? 0 : 1; }};
  std::vector<std::string> Dialogs;
  std::vector<std::string>& Boxes = Answers.Shown;
};

TEST_F(TransferCommandsTest, ImportsHostsAndSampleHosts) {
  std::ofstream(Path("hosts.csv")) << "Address,Name,Tags\n127.0.0.5,five,lab|eu\n::1,six,lab\n# done\n";
  NextFile = Path("hosts.csv");
  Commands().acImportHosts->Execute();
  EXPECT_EQ(Dialogs.back(), "Import Hosts");
  EXPECT_EQ(Boxes.back(), "Import Hosts: Imported 2 hosts. Created 2 new tags.");
  EXPECT_EQ(Addresses(), (std::vector<std::string>{"127.0.0.5", "::1"})) << "the table is refreshed";
  Commands().acImportHosts->Execute();
  EXPECT_EQ(Boxes.back(), "Import Hosts: No new hosts were found in the file.\n\nLines skipped: 2\n"
                          "Already in the list: 2");

  NextFile.clear();
  const size_t Shown = Boxes.size();
  Commands().acImportHosts->Execute();
  EXPECT_EQ(Boxes.size(), Shown) << "a cancelled dialog ends the command";

  NextFile = Path("missing.csv");
  Commands().acImportHosts->Execute();
  EXPECT_NE(Boxes.back().find("Import Hosts: cannot open"), std::string::npos) << Boxes.back();

  Answer = mrNo;
  Commands().acAddSampleHosts->Execute();
  EXPECT_EQ(Addresses().size(), 2u) << "answered No";
  Answer = mrYes;
  Boxes.clear();
  Commands().acAddSampleHosts->Execute();
  EXPECT_EQ(Boxes, (std::vector<std::string>{"Add Sample Hosts: This will add a set of well-known hosts from around "
                                             "the world for monitoring. Continue?"}))
      << "the question only; nothing is reported";
  EXPECT_EQ(Addresses(), (std::vector<std::string>{"127.0.0.5", "::1", "127.0.0.1", "127.0.0.2"}));
}

// A large host file is read and its rows written while the window's loop runs: the caption shows
// how far the import has got at every report, each made while it still runs, and the hosts join
// the table once written. A write the database refuses half-way leaves no host behind, neither
// in the table nor in the database, and the caption as it was.
TEST_F(TransferCommandsTest, ALargeImportShowsItsProgressWhileTheLoopRuns) {
  constexpr int32_t COUNT = 1500;
  {
    std::ofstream File(Path("many.txt"));
    for (int32_t I = 0; I < COUNT; ++I) File << "127.4." << I / 250 << "." << I % 250 + 1 << ",host " << I << "\n";
  }
  NextFile = Path("many.txt");
  const auto RowsInDatabase = [] {
    THostwatchDB& Db = DB();
    TDBLockGuard Lock(Db);
    Db.OpenQuery("SELECT COUNT(*) FROM HOST");
    const int32_t Rows = Db.Next() ? Db.GetFieldAsInt(0) : -1;
    Db.FreeQuery();
    return Rows;
  };
  int32_t Reports = 0, ReportsWhileRunning = 0, ReportsShown = 0;
  fmMain->OnBatchProgress = [&](int32_t Done, int32_t Total) {
    ++Reports;
    if (fmMain->BatchRunning()) ++ReportsWhileRunning;
    const std::string Percent = std::to_string(int64_t{Done} * 100 / Total) + "%";
    if (fmMain->Caption() == "Hostwatch - Importing hosts: " + Percent) ++ReportsShown;
  };

  {
    THostwatchDB& Db = DB();
    TDBLockGuard Lock(Db);
    Db.ExecSQL("CREATE TRIGGER REFUSE BEFORE INSERT ON HOST WHEN NEW.ADDRESS = '127.4.4.1' "
               "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }
  Commands().acImportHosts->Execute();
  EXPECT_NE(Boxes.back().find("Import Hosts: "), std::string::npos) << Boxes.back();
  EXPECT_NE(Boxes.back().find("refused"), std::string::npos) << Boxes.back();
  EXPECT_TRUE(Addresses().empty());
  EXPECT_EQ(HostManager().GetCount(), 0);
  EXPECT_EQ(RowsInDatabase(), 0);
  EXPECT_EQ(fmMain->Caption(), "Hostwatch");
  {
    THostwatchDB& Db = DB();
    TDBLockGuard Lock(Db);
    Db.ExecSQL("DROP TRIGGER REFUSE");
  }

  Reports = ReportsWhileRunning = ReportsShown = 0;
  Commands().acImportHosts->Execute();
  EXPECT_EQ(Boxes.back(), "Import Hosts: Imported 1500 hosts.");
  EXPECT_GE(Reports, 2);
  EXPECT_EQ(ReportsWhileRunning, Reports) << "the loop ran while the rows were written";
  EXPECT_EQ(ReportsShown, Reports) << "the caption showed every report";
  EXPECT_EQ(Addresses().size(), static_cast<size_t>(COUNT));
  EXPECT_EQ(RowsInDatabase(), COUNT);
  EXPECT_EQ(fmMain->Caption(), "Hostwatch") << "the progress left the caption";
}

std::vector<std::string> BarTexts(const TBriselTagBar& Bar) {
  std::vector<std::string> Out;
  for (int32_t I = 0; I < Bar.TagCount(); ++I) Out.push_back(Bar.GetTag(I).Text);
  return Out;
}

// The tags a host file brings show in the filter bar at once; the report says how many lines
// brought no host and why.
TEST_F(TransferCommandsTest, ImportedTagsShowInTheFilterBarAndTheReportCountsSkippedLines) {
  TBriselTagBar& Bar = fmMain->TableFilterTagBar();
  EXPECT_FALSE(Bar.Visible()) << "no tags yet";
  std::ofstream(Path("hosts.csv")) << "Address,Name,Tags\n127.0.0.5,five,lab|eu\n127.0.0.5,again\n"
                                      "http:///path,nothing\n::1,six\n";
  NextFile = Path("hosts.csv");
  Commands().acImportHosts->Execute();
  EXPECT_EQ(Boxes.back(), "Import Hosts: Imported 2 hosts. Created 2 new tags.\n\nLines skipped: 2\n"
                          "Already in the list: 1\nWithout an address: 1");
  EXPECT_EQ(BarTexts(Bar), (std::vector<std::string>{"lab", "eu"}));
  EXPECT_TRUE(Bar.Visible());
  Commands().acImportHosts->Execute();
  EXPECT_EQ(Boxes.back(), "Import Hosts: No new hosts were found in the file.\n\nLines skipped: 4\n"
                          "Already in the list: 3\nWithout an address: 1");
}

// A configuration brings its own tags: the filter bar shows them, none checked.
TEST_F(TransferCommandsTest, AnImportedConfigurationFillsTheFilterBarWithItsTags) {
  const int32_t Lab = TagManager().AddTag("lab", clGreen, "", "")->Id;
  HostManager().SaveHostTags(HostManager().Add("127.0.0.1", "")->Id, {Lab});
  NextFile = Path("saved.db");
  Commands().acExportConfig->Execute();
  TagManager().DeleteTag(Lab);
  fmMain->RefreshFilterTagBars();
  TBriselTagBar& Bar = fmMain->TableFilterTagBar();
  ASSERT_EQ(Bar.TagCount(), 0);
  Commands().acImportConfig->Execute();
  EXPECT_EQ(Boxes.back(), "Import: Configuration imported successfully.");
  EXPECT_EQ(BarTexts(Bar), (std::vector<std::string>{"lab"}));
  EXPECT_TRUE(Bar.Visible());
  EXPECT_TRUE(Bar.GetCheckedIDs().empty());
}

// A configuration imported while a route is traced ends the trace: the route view shows its empty
// state, and its host box lists the imported hosts, none chosen.
TEST_F(TransferCommandsTest, ImportingAConfigurationEndsTheRouteTrace) {
  HostManager().Add("127.0.0.1", "kept");
  NextFile = Path("saved.db");
  Commands().acExportConfig->Execute();
  const int32_t Gone = HostManager().Add("127.0.0.2", "gone")->Id;
  fmMain->RefreshTableView();
  ASSERT_TRUE(StartTraceOfHost(Gone));
  TRouteViewHelper& Route = fmMain->RouteView();
  auto Hops = std::make_unique<TRouteSnapshot>();
  Hops->Hops.push_back(std::make_unique<TRouteHopSnapshot>());
  Hops->Hops.back()->Hop = 1;
  Hops->Hops.back()->Address = "127.0.0.2";
  Route.OnTracerUpdate(Route.Tracer(), std::move(Hops));
  ASSERT_EQ(Route.Tree().RootNodeCount(), 1u);
  ASSERT_EQ(Route.HostBox().Items().Count(), 2);

  Commands().acImportConfig->Execute();
  EXPECT_EQ(Boxes.back(), "Import: Configuration imported successfully.");
  EXPECT_FALSE(Route.Tracing()) << "the trace ended";
  EXPECT_EQ(Route.Route(), nullptr);
  EXPECT_EQ(Route.Tree().RootNodeCount(), 0u) << "the hops are gone";
  EXPECT_EQ(Route.CurrentHostId, -1);
  EXPECT_EQ(Route.HostBox().ItemIndex(), -1);
  EXPECT_EQ(Route.HostBox().Text(), "") << "the name of the traced host, which is gone, goes from the field";
  ASSERT_EQ(Route.HostBox().Items().Count(), 1) << "the host box lists the imported hosts";
  EXPECT_EQ(Route.HostBox().Items()[0], "kept");
}

TEST_F(TransferCommandsTest, ExportsAndImportsTheConfigurationWithRecentFiles) {
  HostManager().Add("127.0.0.1", "kept");
  fmMain->RefreshTableView();
  NextFile = Path("saved");
  Commands().acExportConfig->Execute();
  const std::string Saved = Path("saved.db");
  struct stat St {};
  ASSERT_EQ(::stat(Saved.c_str(), &St), 0) << "the default extension is added";
  EXPECT_EQ(St.st_mode & 0777, 0600u);
  EXPECT_EQ(Commands().RecentFiles().Files(), (std::vector<std::string>{Saved}));
  EXPECT_TRUE(Boxes.empty()) << "success is not reported";

  // A file that is not a database: the error box, the hosts as they were, monitoring running.
  HostManager().Add("127.0.0.2", "added later");
  std::ofstream(Path("notes.db")) << "not a database at all";
  NextFile = Path("notes.db");
  Commands().acImportConfig->Execute();
  ASSERT_EQ(Boxes.size(), 2u);
  EXPECT_EQ(Boxes[0], "Import: This will replace the current configuration with the imported one. Continue?");
  EXPECT_EQ(Boxes[1].rfind("Import Error: ", 0), 0u) << Boxes[1];
  EXPECT_EQ(Addresses(), (std::vector<std::string>{"127.0.0.1", "127.0.0.2"}));
  EXPECT_TRUE(HostManager().GetPinging());
  EXPECT_TRUE(fmMain->RefreshTimer().Enabled());
  EXPECT_TRUE(fmMain->FlushTimer().Enabled());
  EXPECT_EQ(Commands().RecentFiles().Files().size(), 1u) << "a failed import is not remembered";

  // The saved file replaces the configuration.
  Boxes.clear();
  NextFile = Saved;
  Commands().acImportConfig->Execute();
  EXPECT_EQ(Boxes.back(), "Import: Configuration imported successfully.");
  EXPECT_EQ(Addresses(), (std::vector<std::string>{"127.0.0.1"}));
  EXPECT_TRUE(HostManager().GetPinging());

  // Recent files: the list is stored, and a file that went away is dropped when chosen.
  NextFile = Path("second.db");
  Commands().acExportConfig->Execute();
  EXPECT_EQ(Commands().RecentFiles().Files(), (std::vector<std::string>{Path("second.db"), Saved}));
  ASSERT_EQ(::unlink(Path("second.db").c_str()), 0);
  Boxes.clear();
  Commands().MRUConfigClick(nullptr, Path("second.db"));
  EXPECT_EQ(Boxes, (std::vector<std::string>{"Import: The selected file no longer exists."}));
  EXPECT_EQ(Commands().RecentFiles().Files(), (std::vector<std::string>{Saved}));
  EXPECT_EQ(LocalSettings().GetMRUList(), (std::vector<std::string>{Saved}));

  // Choosing a recent file asks first, then imports it.
  HostManager().Add("127.0.0.3", "");
  Answer = mrNo;
  Commands().MRUConfigClick(nullptr, Saved);
  EXPECT_EQ(HostManager().GetCount(), 2);
  Answer = mrYes;
  Commands().MRUConfigClick(nullptr, Saved);
  EXPECT_EQ(Addresses(), (std::vector<std::string>{"127.0.0.1"}));

  // The next window reads the list back into the File menu, after the import item.
  NextFile = Path("third.db");
  Commands().acExportConfig->Execute();
  CloseWindow();
  StartWindow();
  EXPECT_EQ(Commands().RecentFiles().Files(), (std::vector<std::string>{Path("third.db"), Saved}));
  const TMenuItem* Anchor = Commands().RecentFiles().MenuItem();
  ASSERT_NE(Anchor, nullptr);
  EXPECT_EQ(Anchor->Action(), Commands().acImportConfig);
  const TMenuItem* FileMenu = Anchor->Parent();
  const int32_t At = FileMenu->IndexOf(Anchor);
  EXPECT_EQ(FileMenu->Items(At + 1)->Caption(), "-");
  EXPECT_EQ(FileMenu->Items(At + 2)->Caption(), "&1 third.db");
  EXPECT_EQ(FileMenu->Items(At + 3)->Caption(), "&2 saved.db");
}

}  // namespace
