// The update check against a loopback HTTPS server: same and different versions (letter case
// and blank lines ignored, an older server version counts too), the failures and what a
// requested or an automatic check shows for each, the seven-day rule, a request while an
// automatic check runs, and the main window's check at start-up, whose address comes from the
// settings (the maker's address is never asked, not even refused by a lookup).
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "NetworkGuard.h"
#include "UrlPeers.h"
#include "app/BoxAnswers.h"
#include "app/GUI.Main.h"
#include "app/General.OnlineUpdate.h"
#include "base/Base.Format.h"
#include "core/Common.Lang.h"
#include "core/Core.HostManager.h"
#include "core/Core.Settings.h"
#include "core/Core.Storage.h"
#include "core/Core.TagManager.h"
#include "platform/system/System.Clock.h"
#include "platform/system/System.Dispatcher.h"
#include "platform/widgets/Widgets.ActnList.h"
#include "platform/widgets/Widgets.Headless.h"
#include "support/CoreSingletons.h"
#include "support/TempHome.h"

namespace {

// A fixed day number stands in for the clock, so the seven-day arithmetic gives the same result
// whenever the tests run.
constexpr int32_t TODAY = 46000;

// Runs TOnlineUpdate without any window: its callbacks append to the vectors below, and a test
// reads them after pumping the dispatcher. One server serves the whole suite, while the dispatcher
// and the recorded results are new for each test.
class OnlineUpdateTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Home = new TTempHome();
    // A proxy from the environment would take the requests away from the loopback server, so the
    // variables are removed before the server or any check starts.
    for (const char* Proxy : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) Home->Set(Proxy, std::nullopt);
    Server = new urlpeer::TUrlServer();
    Ready = Server->Start(Home->Root());
  }
  static void TearDownTestSuite() {
    // The server was started on a directory of Home, so it is deleted before that directory's
    // owner.
    delete Server;
    delete Home;
  }
  void SetUp() override {
    // Ready is false when the server did not start; each test is then skipped instead of failing
    // on transport errors.
    if (!Ready) GTEST_SKIP() << "python3 or openssl could not start the loopback HTTPS server";
    MarkMainThread();
    SetMainDispatcher(&Dispatcher);
  }
  // The workers hand their outcome to the dispatcher as their last step: none may be left when
  // it goes.
  void TearDown() override {
    // Waits up to 400 × 50 ms = 20 s for the worker threads. Dispatcher is a member of the fixture
    // and is destroyed after this method, so a worker still running could hand its outcome to a
    // dead object.
    for (int I = 0; I < 400 && TOnlineUpdate::RunningWorkers() > 0; ++I) ::usleep(50000);
    EXPECT_EQ(TOnlineUpdate::RunningWorkers(), 0);
    SetMainDispatcher(nullptr);
  }

  // An update check on Path of the server, for local version Local, recording what it shows.
  std::unique_ptr<TOnlineUpdate> Make(const std::string& Path, const std::string& Local = "1.4.0") {
    auto U = std::make_unique<TOnlineUpdate>(Server->Url(Path), "https://127.0.0.1:1/download");
    // Local is captured by value, because the callback is called after Make has returned and its
    // parameter is gone.
    U->LocalVersion = [Local] { return Local; };
    U->Today = [] { return TODAY; };
    // The kind becomes a text prefix, so one string comparison checks both the kind and the
    // wording, as in "error: " followed by the message.
    U->OnMessage = [this](TUpdateMessageKind Kind, const std::string& Text) {
      Messages.push_back((Kind == TUpdateMessageKind::umkError ? "error: " : "info: ") + Text);
      return true;
    };
    U->OnUpdateFound = [this](const std::string& L, const std::string& R) {
      Offers.push_back(L + " -> " + R);
      return false;
    };
    // Outcomes is what WaitForOutcomes counts. The vectors grow across checks, so a test that runs
    // several must clear them itself or it would count an earlier result.
    U->OnOutcome = [this](TUpdateOutcome O, const std::string& Detail) {
      Outcomes.push_back(O);
      LastDetail = Detail;
    };
    return U;
  }
  // Pumps the dispatcher until N outcomes arrived, at most 20 s.
  bool WaitForOutcomes(size_t N) {
    // Outcomes can only grow while the dispatcher is pumped here, on the main thread, which is why
    // a plain vector without a lock is enough.
    for (int I = 0; I < 400 && Outcomes.size() < N; ++I) Dispatcher.WaitAndProcess(50);
    return Outcomes.size() >= N;
  }

  TPumpedDispatcher Dispatcher;
  std::vector<std::string> Messages, Offers;
  std::vector<TUpdateOutcome> Outcomes;
  std::string LastDetail;

  // Static, because SetUpTestSuite runs without a fixture object. MainWindowUpdateTest inherits
  // the same functions, so its suite makes and deletes a home and a server of its own through
  // these pointers.
  static inline TTempHome* Home = nullptr;
  static inline urlpeer::TUrlServer* Server = nullptr;
  static inline bool Ready = false;
};

// Runs a table of server answers, each one as a requested and as an automatic check. The outcome,
// detail and offer must be the same both ways; only the messages differ, since an automatic check
// keeps quiet about failures and equal versions.
TEST_F(OnlineUpdateTest, EachOutcomeIsReportedAsARequestedOrAnAutomaticCheckShowsIt) {
  const std::string Same = "info: " + T("No new version is available at this time. You are using the latest version.");
  const std::string NoRemote = "error: " + T("Unable to get version information from the server");
  const std::string NoLocal = "error: " + T("Unable to read local version information");
  struct TCase {
    std::string File;   // the version file's content; "-" serves none
    std::string Path;   // the address on the server, when not the file
    std::string Local;  // the program's version
    TUpdateOutcome Outcome;
    std::string Offer;
    std::string Message;  // what a requested check shows ("" for nothing); an automatic one shows none
    std::string Detail;
    const char* Why;
  } Cases[] = {
      {"1.4.0\n", "", "1.4.0", TUpdateOutcome::uoSame, "", Same, "", "the same version"},
      {"\r\n  1.4.0-BETA \n\n", "", "1.4.0-beta", TUpdateOutcome::uoSame, "", Same, "", "letter case and blank lines do not count"},
      {"1.5.0", "", "1.4.0", TUpdateOutcome::uoDifferent, "1.4.0 -> 1.5.0", "", "", "a newer version is offered"},
      {"1.3.9\n", "", "1.4.0", TUpdateOutcome::uoDifferent, "1.4.0 -> 1.3.9", "", "", "any difference counts, an older one too"},
      {"1.4.00", "", "1.4.0", TUpdateOutcome::uoDifferent, "1.4.0 -> 1.4.00", "", "", "texts of other lengths differ"},
      {"", "", "1.4.0", TUpdateOutcome::uoNoRemote, "", NoRemote, "empty answer", "an empty body"},
      {" \n\t\n", "", "1.4.0", TUpdateOutcome::uoNoRemote, "", NoRemote, "empty answer", "a body of blanks only"},
      {"-", "/status/404", "1.4.0", TUpdateOutcome::uoNoRemote, "", NoRemote, "HTTP 404", "HTTP 404"},
      {"-", "/status/503", "1.4.0", TUpdateOutcome::uoNoRemote, "", NoRemote, "HTTP 503", "HTTP 503"},
      {"-", "/status/301", "1.4.0", TUpdateOutcome::uoNoRemote, "", NoRemote, "HTTP 301", "a redirect without a place"},
      {"-", "/to-plain", "1.4.0", TUpdateOutcome::uoNoRemote, "", NoRemote, "transport error", "a redirect to plain http"},
      {"1.4.0", "", "", TUpdateOutcome::uoNoLocal, "", NoLocal, "", "no local version"},
  };
  for (const TCase& Case : Cases) {
    for (const bool Silent : {false, true}) {
      SCOPED_TRACE(std::string(Case.Why) + (Silent ? ", automatic" : ", requested"));
      // A case with "-" leaves the earlier file in place, which does no harm because its Path
      // points elsewhere on the server.
      if (Case.File != "-") Server->Put("version.txt", Case.File);
      Messages.clear();
      Offers.clear();
      Outcomes.clear();
      auto U = Make(Case.Path.empty() ? "/files/version.txt" : Case.Path, Case.Local);
      U->CheckNow(Silent);
      // The check must still be running here: its outcome travels through the dispatcher, which
      // nobody has pumped since CheckNow.
      EXPECT_TRUE(U->Checking());
      ASSERT_TRUE(WaitForOutcomes(1));
      EXPECT_FALSE(U->Checking());
      EXPECT_EQ(Outcomes[0], Case.Outcome);
      // Compares only the start of the detail, so "transport error" may be followed by the
      // particular cause. An empty Detail matches any text, because find returns 0 for it.
      EXPECT_EQ(LastDetail.find(Case.Detail), 0u) << LastDetail;
      EXPECT_EQ(Offers, Case.Offer.empty() ? std::vector<std::string>{} : std::vector<std::string>{Case.Offer})
          << "an update found is offered also after an automatic check";
      // For example, the HTTP 404 case expects one error when requested and an empty list when
      // automatic.
      const std::vector<std::string> Shown = Silent || Case.Message.empty() ? std::vector<std::string>{}
                                                                          : std::vector<std::string>{Case.Message};
      EXPECT_EQ(Messages, Shown);
      EXPECT_EQ(U->LastCheck, TODAY) << "every completed check counts, a failed one too";
    }
  }
}

// The days since the last check must exceed seven. With TODAY at 46000, a check on 45993 is 7 days
// old and starts nothing, one on 45992 is 8 days old and starts. A last check of 0 is 46000 days
// back and starts too, while 46003 gives -3 and does not.
TEST_F(OnlineUpdateTest, AutomaticChecksWaitMoreThanSevenWholeDays) {
  Server->Put("version.txt", "1.4.0");
  struct TCase {
    bool Auto;
    int32_t LastCheck;
    bool Starts;
    const char* Why;
  } Cases[] = {
      {true, TODAY - 7, false, "seven days ago"},
      {true, TODAY - 8, true, "eight days ago"},
      {true, 0, true, "never"},
      {true, TODAY + 3, false, "a date ahead of today"},
      {false, 0, false, "automatic checks off"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Why);
    Outcomes.clear();
    auto U = Make("/files/version.txt");
    U->AutoCheck = Case.Auto;
    U->LastCheck = Case.LastCheck;
    // No real day is -1, so the comparison below fails if OnChecked was never called.
    int32_t Stored = -1;
    // Reads LastCheck from the sender, so it also proves that the new day is set before the owner
    // is told.
    U->OnChecked = [&Stored](TOnlineUpdate& Sender) { Stored = Sender.LastCheck; };
    U->CheckAuto();
    EXPECT_EQ(U->Checking(), Case.Starts);
    // With no check running there is no outcome to wait for; waiting would only use up the 20 s.
    if (!Case.Starts) continue;
    ASSERT_TRUE(WaitForOutcomes(1));
    EXPECT_EQ(Stored, TODAY) << "the owner stores the day of the check";
    EXPECT_TRUE(Messages.empty()) << "an automatic check of the same version says nothing";
  }
}

TEST_F(OnlineUpdateTest, ARequestWhileAnAutomaticCheckRunsReportsThatCheck) {
  Server->Put("version.txt", "1.4.0");
  auto U = Make("/files/version.txt");
  U->AutoCheck = true;
  U->CheckAuto();
  ASSERT_TRUE(U->Checking());
  // The automatic check alone would show nothing for equal versions. This request has to attach
  // itself to the running check and make it report, which gives one outcome and one message.
  U->CheckNow(false);
  ASSERT_TRUE(WaitForOutcomes(1));
  // Give a second request, had one gone out, the time to arrive.
  for (int I = 0; I < 10; ++I) Dispatcher.WaitAndProcess(20);
  EXPECT_EQ(Outcomes.size(), 1u) << "no second request";
  EXPECT_EQ(Messages.size(), 1u) << "the running check reports its result";
}

// The main window's check: its address is the setting UPDATE_URL, its day UPDATE_CHECKED, and
// "Check for Updates" and "Check Automatically" drive it.
class MainWindowUpdateTest : public OnlineUpdateTest {
 protected:
  // The order matters: the workers end first, while the window and its update object still exist,
  // then the application goes, then pinging stops before the singletons it uses are freed. The
  // base class comes last because it takes the dispatcher away.
  void TearDown() override {
    for (int I = 0; I < 400 && TOnlineUpdate::RunningWorkers() > 0; ++I) ::usleep(50000);
    App.reset();
    HostManager().StopPinging();
    FreeCoreSingletons();
    OnlineUpdateTest::TearDown();
  }
  // Showing the window can start the automatic check, so settings, box answers and the refused
  // list must be prepared before this call.
  void StartWindow() {
    App = std::make_unique<TApplication>();
    App->Initialize(std::make_unique<THeadlessBackend>());
    CreateMainWindow(*App).Form->ShowForm();
  }
  // Handles window messages and the calls that workers queued for the main thread in turn, since a
  // finished check needs the second and its box may need the first. Done is tested before the
  // deadline of 20 s, so a condition met in the last round still counts.
  bool PumpUntil(const std::function<bool()>& Done) {
    const uint64_t Deadline = GetTickCount64() + 20000;
    while (!Done()) {
      if (GetTickCount64() > Deadline) return false;
      App->ProcessMessages();
      MainDispatcher().ServeSynchronized();
      ::usleep(10000);
    }
    return true;
  }
  std::unique_ptr<TApplication> App;
};

TEST_F(MainWindowUpdateTest, TheStartUpCheckAsksTheAddressOfTheSettingsAndOffersTheNewVersion) {
  TTempHome Config;
  // LocalVersion is not replaced in this test, so the program's real version is compared; 99.0 is
  // there to differ from it.
  Server->Put("version.txt", "99.0\n");
  // The address must be stored before StartWindow; otherwise the start-up check would go to the
  // default one.
  Settings().SetString("UPDATE_URL", Server->Url("/files/version.txt"));
  Settings().Flush();
  HwTestSupport::ClearRefusedUrls();
  // Set up before the window, so that an offer made during start-up is already caught and does not
  // open a real box.
  HwTestSupport::TBoxAnswers Boxes;
  StartWindow();
  ASSERT_TRUE(PumpUntil([&] { return !Boxes.Specs.empty(); })) << "no offer came";
  const std::string Offer = HwTestSupport::BoxPlainText(Boxes.Specs[0].Text);
  EXPECT_NE(Offer.find(Format(T("New version of %s is available!"), {"Hostwatch"})), std::string::npos) << Offer;
  EXPECT_NE(Offer.find("99.0"), std::string::npos) << Offer;
  // The window uses the real clock here, not TODAY, so only a lower bound can be checked. The
  // default of 0 makes a missing entry fail.
  EXPECT_GT(Settings().GetInteger("UPDATE_CHECKED", 0), 40000) << "the day of the check is stored";
  EXPECT_TRUE(HwTestSupport::RefusedUrls().empty()) << HwTestSupport::RefusedUrls().front();
}

TEST_F(MainWindowUpdateTest, CheckForUpdatesReportsTheSameVersionAndErrors) {
  TTempHome Config;
  // With automatic checks off, the boxes counted below can only come from the action the test
  // executes.
  Settings().SetBoolean("AUTO_UPDATE", false);
  Settings().Flush();
  struct TCase {
    std::string Path;
    std::string Text;
    const char* Why;
  } Cases[] = {
      {"/files/version.txt", "No new version is available at this time. You are using the latest version.",
       "the same version"},
      {"/status/404", "Unable to get version information from the server", "HTTP 404"},
  };
  StartWindow();
  EXPECT_FALSE(fmMain->AutoUpdateAction().Checked());
  TOnlineUpdate& Update = fmMain->OnlineUpdate();
  // Pins the local version to the text served below, so the first case compares 1.0 with 1.0 and
  // reports no new version.
  Update.LocalVersion = [] { return std::string("1.0"); };
  Server->Put("version.txt", "1.0");
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Why);
    // The same update object serves both cases; each request must therefore pick up the address as
    // it is now, not as it was at start-up.
    Update.VersionURL = Server->Url(Case.Path);
    // A new recorder per case starts with empty lists, so the count of one box below applies to
    // this request alone.
    HwTestSupport::TBoxAnswers Boxes;
    fmMain->CheckForUpdatesAction().Execute();
    ASSERT_TRUE(PumpUntil([&] { return !Boxes.Specs.empty(); })) << "nothing was shown";
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_NE(Boxes.Shown[0].find(T(Case.Text.c_str())), std::string::npos) << Boxes.Shown[0];
  }
}

TEST_F(MainWindowUpdateTest, CheckAutomaticallyIsStoredAndTheDefaultAddressIsNeverAsked) {
  TTempHome Config;
  // Checked before: the window runs no automatic check and a request goes to the default address.
  Settings().SetInteger("UPDATE_CHECKED", 0);
  // This keeps start-up quiet, so the single refused address expected at the end belongs to the
  // request made by hand.
  Settings().SetBoolean("AUTO_UPDATE", false);
  Settings().Flush();
  HwTestSupport::ClearRefusedUrls();
  HwTestSupport::TBoxAnswers Boxes;
  StartWindow();
  EXPECT_FALSE(fmMain->AutoUpdateAction().Checked());
  // Executing the action switches the option from off to on, and the stored setting must follow at
  // once, without closing the window.
  fmMain->AutoUpdateAction().Execute();
  EXPECT_TRUE(fmMain->AutoUpdateAction().Checked());
  EXPECT_TRUE(Settings().GetBoolean("AUTO_UPDATE", false));
  fmMain->CheckForUpdatesAction().Execute();
  // The refused request comes back as an ordinary failure, so the user sees the same error as for
  // an HTTP 404.
  ASSERT_TRUE(PumpUntil([&] { return !Boxes.Specs.empty(); }));
  EXPECT_NE(Boxes.Shown[0].find(T("Unable to get version information from the server")), std::string::npos);
  // The guard of this test program refused the request before any lookup: the maker's address.
  ASSERT_EQ(HwTestSupport::RefusedUrls().size(), 1u);
  // Only the beginning is compared, up to "ver=", because what follows depends on the program's
  // version.
  EXPECT_EQ(HwTestSupport::RefusedUrls()[0].rfind("https://www.quentara.com/products/utilset/hostwatch/version.txt?ver=", 0), 0u)
      << HwTestSupport::RefusedUrls()[0];
}

}  // namespace
