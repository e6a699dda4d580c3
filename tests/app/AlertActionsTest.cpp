// The alert pieces on the headless back end: the popup's lines, dot, size, place and life; the
// alert program's argument splitting, environment and descriptors; the values the actions hand
// on (distinct hosts, kind, e-mail body); the e-mail settings kept and checked by the dialog;
// the titles of the alert dialogs' file choosers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/BoxAnswers.h"
#include "app/GUI.AlertActions.h"
#include "app/GUI.EmailSettings.h"
#include "app/GUI.ExecSettings.h"
#include "app/GUI.Notification.h"
#include "app/GUI.SoundSettings.h"
#include "core/Common.Lang.h"
#include "core/Common.Types.h"
#include "core/Core.Settings.h"
#include "core/Core.Storage.h"
#include "platform/system/System.Clock.h"
#include "platform/widgets/Widgets.Spin.h"
#include "platform/widgets/Widgets.StdCtrls.h"
#include "support/HeadlessApp.h"
#include "support/TempHome.h"

namespace {

using K = TStatusChangeKind;

// The third field stays empty here, so a case that needs a probe's detail writes its list out by
// hand, as Probe does below.
TStatusChangeList Changes(std::initializer_list<std::pair<const char*, K>> Items) {
  TStatusChangeList Out;
  for (const auto& [Name, Kind] : Items) Out.push_back({Name, Kind, ""});
  return Out;
}

class AlertActionsTest : public THeadlessAppTest {
 protected:
  void SetUp() override { StartApp(800, 600); }
  void TearDown() override {
    // The base class tears down first, so the settings and the database are freed after it has
    // finished with the application.
    THeadlessAppTest::TearDown();
    FreeSettings();
    FreeLocalSettings();
    FreeDB();
  }
  // As a member it exists before SetUp starts the application and lasts until TearDown is over.
  TTempHome Home;
};

// A single host leads its line with its name, several lead with their count. The last row passes
// the kinds in the order probe, loss, latency, so the order of the lines comes from the kind and
// not from the list; within a kind the list's order stays.
TEST_F(AlertActionsTest, PopupLinesNameUpToThreeHostsPerKindInOrder) {
  struct TRow {
    const char* Name;
    TStatusChangeList List;
    std::string Text;
  };
  TStatusChangeList Probe{{"db", K::sckCheckFailed, "tcp 5432 refused"}};
  TStatusChangeList BareProbe{{"db", K::sckCheckFailed, ""}};
  const TRow Rows[] = {
      {"one latency host", Changes({{"A", K::sckHighLatency}}), "A: high latency\n"},
      {"five loss hosts",
       Changes({{"A", K::sckPacketLoss}, {"B", K::sckPacketLoss}, {"C", K::sckPacketLoss}, {"D", K::sckPacketLoss},
                {"E", K::sckPacketLoss}}),
       "5 hosts: packet loss: A, B, C... and 2 more\n"},
      {"a probe with its detail", Probe, "db: tcp 5432 refused\n"},
      {"a probe without detail", BareProbe, "db: probe failed\n"},
      {"all kinds, latency first",
       Changes({{"P", K::sckCheckFailed}, {"L", K::sckPacketLoss}, {"H", K::sckHighLatency}, {"H2", K::sckHighLatency}}),
       "2 hosts: high latency: H, H2\nL: packet loss\nP: probe failed\n"},
  };
  for (const TRow& R : Rows) EXPECT_EQ(NotificationText(R.List), R.Text) << R.Name;
}

// Fewer names per kind when the popup must be shorter, the rest counted; a name or a probe detail
// of kilobytes is cut to NOTIFY_MAX_NAME_CHARS characters, whole UTF-8 sequences, before any
// label sees it.
TEST_F(AlertActionsTest, PopupLinesNameFewerHostsOnRequestAndBoundLongNames) {
  // The latency host comes last in the list but first in the text. Its line names it even when
  // MaxNames is 0, because the limit applies to the lines that count several hosts: with 1, five
  // loss hosts give one name and 5 - 1 = 4 more.
  const TStatusChangeList Five =
      Changes({{"A", K::sckPacketLoss}, {"B", K::sckPacketLoss}, {"C", K::sckPacketLoss}, {"D", K::sckPacketLoss},
               {"E", K::sckPacketLoss}, {"H", K::sckHighLatency}});
  struct TRow {
    int32_t MaxNames;
    std::string Text;
  } Rows[] = {
      {3, "H: high latency\n5 hosts: packet loss: A, B, C... and 2 more\n"},
      {1, "H: high latency\n5 hosts: packet loss: A... and 4 more\n"},
      {0, "H: high latency\n5 hosts: packet loss: ... and 5 more\n"},
  };
  for (const TRow& R : Rows) EXPECT_EQ(NotificationText(Five, R.MaxNames), R.Text) << R.MaxNames;

  const std::string Huge(64 * 1024, 'h');
  const std::string Greek = "\u03b1\u03b2\u03b3";  // two bytes a letter
  std::string LongGreek;
  // 30 times three letters makes 90 letters in 180 bytes, which is over the limit counted either
  // way; the size checked below tells a cut by letters from a cut by bytes.
  for (int I = 0; I < 30; ++I) LongGreek += Greek;
  const std::string Text =
      NotificationText({{Huge, K::sckHighLatency, ""}, {LongGreek, K::sckCheckFailed, std::string(5000, 'd')}});
  const std::string WantName = std::string(NOTIFY_MAX_NAME_CHARS, 'h') + "\u2026";
  EXPECT_EQ(Text.substr(0, Text.find(':')), WantName);
  // The latency host has the first line, so the Greek name starts after the first line break.
  const std::string Second = Text.substr(Text.find('\n') + 1);
  const std::string GreekName = Second.substr(0, Second.find(':'));
  EXPECT_EQ(GreekName.size(), NOTIFY_MAX_NAME_CHARS * 2 + 3) << "64 letters of two bytes and the ellipsis";
  EXPECT_TRUE(GreekName.ends_with("\u2026"));
  // The probe's 5000-byte detail alone would break this bound if it reached the text whole.
  EXPECT_LT(Text.size(), 600u);
  EXPECT_EQ(BoundedText("short", 64), "short");
  // The limit counts the characters kept; the ellipsis comes on top, so a limit of 3 gives four
  // characters.
  EXPECT_EQ(BoundedText("abcdef", 3), "abc\u2026");
}

// The popup takes the height of its whole wrapped text and its margin below; on a short screen
// it names fewer hosts per line so that it still fits, and says how many more there are.
TEST_F(AlertActionsTest, PopupTakesTheHeightOfItsTextWithinTheScreen) {
  Backend->ScreenWorkArea = TRect{0, 0, 1280, 800};
  Form->ShowForm();
  TStatusChangeList Many;
  // 27 hosts for each of three kinds, 81 changes in all, far more than the lines can name.
  for (const K Kind : {K::sckHighLatency, K::sckPacketLoss, K::sckCheckFailed})
    for (int I = 0; I < 27; ++I)
      Many.push_back({"server-" + std::to_string(I) + ".branch-office.example.com", Kind, ""});
  TfmNotification::ShowNotification(Many);
  TfmNotification* Popup = TfmNotification::Active();
  ASSERT_NE(Popup, nullptr);
  const TLabel& Message = Popup->MessageLabel();
  int32_t W = 0, H = 0;
  // GetPreferredSize cannot be called through the const reference that MessageLabel returns, hence
  // the cast.
  const_cast<TLabel&>(Message).GetPreferredSize(W, H);
  EXPECT_EQ(Message.Height(), H) << "the label takes its wrapped text's height";
  EXPECT_GT(H, 6 * 15) << "three kinds of three long names wrap to many lines";
  EXPECT_EQ(Popup->Height(), Message.Top() + Message.Height() + 12) << "the whole text and its margin";
  // The dot in the search text matters: "server-2." is the third name of a kind, while
  // "server-20." and its followers do not match.
  EXPECT_NE(Message.Caption().find("server-2.branch"), std::string::npos) << "three names a kind";
  const int32_t Tall = Popup->Height();

  // The same list now gets a work area 20 pixels shorter than the first popup, so that popup's
  // text cannot fit and names have to go.
  Backend->ScreenWorkArea = TRect{0, 0, 1280, Tall - 20};
  TfmNotification::ShowNotification(Many);
  // Fetched again because the second call replaces the popup; the earlier pointer must not be used
  // after it.
  Popup = TfmNotification::Active();
  ASSERT_NE(Popup, nullptr);
  EXPECT_LE(Popup->Height(), Tall - 20 - 16) << "within the work area and its gaps";
  EXPECT_EQ(Popup->Height(), Popup->MessageLabel().Top() + Popup->MessageLabel().Height() + 12);
  EXPECT_EQ(Popup->MessageLabel().Caption().find("server-2.branch"), std::string::npos) << "fewer names";
  EXPECT_NE(Popup->MessageLabel().Caption().find("27 hosts: packet loss:"), std::string::npos) << "the count stays";
  EXPECT_NE(Popup->MessageLabel().Caption().find("more"), std::string::npos) << "the rest counted";
  Popup->AnyClick();
  App->ProcessMessages();
}

TEST_F(AlertActionsTest, PopupShowsAtTheTopRightWithoutFocusAndClosesAfterFiveSeconds) {
  // The work area starts at 30 instead of 0, so a popup placed from the top of the screen would
  // fail: its top is expected at 30 + 8 = 38 and its right edge at 1280 - 8 = 1272.
  Backend->ScreenWorkArea = TRect{0, 30, 1280, 800};
  Form->ShowForm();
  TfmNotification::ShowNotification({});
  EXPECT_EQ(TfmNotification::Active(), nullptr) << "an empty list shows nothing";

  TfmNotification::ShowNotification(Changes({{"A", K::sckHighLatency}}));
  TfmNotification* First = TfmNotification::Active();
  ASSERT_NE(First, nullptr);
  EXPECT_TRUE(First->IsVisible());
  EXPECT_EQ(App->Screen().ActiveForm(), Form) << "the popup takes no focus";
  EXPECT_EQ(First->DotColor(), NOTIFY_LATENCY_COLOR);
  EXPECT_EQ(First->TitleLabel().Caption(), "Host Status Change");
  EXPECT_EQ(First->Left() + First->Width(), 1280 - 8);
  EXPECT_EQ(First->Top(), 30 + 8);
  // The height for a single line of text; the longer alert below is compared with it.
  EXPECT_EQ(First->Height(), 80);
  EXPECT_EQ(First->FormKind, TFormKind::fkNotification);

  // A newer alert replaces it; a long text makes it taller.
  TStatusChangeList Many;
  for (int I = 0; I < 3; ++I)
    Many.push_back({"a-host-with-a-rather-long-name-" + std::to_string(I) + ".example.com", K::sckPacketLoss, ""});
  Many.push_back({"x", K::sckHighLatency, ""});
  Many.push_back({"y", K::sckCheckFailed, ""});
  TfmNotification::ShowNotification(Many);
  TfmNotification* Second = TfmNotification::Active();
  ASSERT_NE(Second, nullptr);
  // The list holds all three kinds at once, and the dot takes the colour of loss.
  EXPECT_EQ(Second->DotColor(), NOTIFY_LOSS_COLOR);
  EXPECT_GT(Second->Height(), 80);
  EXPECT_EQ(Second->Top(), 38) << "it grows downwards";

  // Time is moved by hand through the back end, so the test does not wait. It goes one second at a
  // time with the messages processed in between, so that each tick is handled before the next
  // falls due.
  for (int I = 0; I < 4; ++I) {
    Backend->Advance(1000);
    App->ProcessMessages();
  }
  EXPECT_EQ(TfmNotification::Active(), Second) << "still open after four seconds";
  Backend->Advance(1000);
  App->ProcessMessages();
  App->ProcessMessages();
  EXPECT_EQ(TfmNotification::Active(), nullptr) << "closed on the fifth tick";

  TfmNotification::ShowNotification(Changes({{"A", K::sckHighLatency}}));
  ASSERT_NE(TfmNotification::Active(), nullptr);
  TfmNotification::Active()->AnyClick();
  EXPECT_EQ(TfmNotification::Active(), nullptr) << "a click closes it";
  App->ProcessMessages();
}

// Quotes of either sort hold blanks together, but they are removed only where they enclose the
// whole argument: in pre"a b"post they stay. The other sort of quote inside a pair is plain text,
// and an empty pair gives no argument at all.
TEST_F(AlertActionsTest, ArgumentLinesSplitAsTheProgramGetsThem) {
  struct TRow {
    const char* Line;
    std::vector<std::string> Args;
  };
  const TRow Rows[] = {
      {"", {}},
      {"  \t\r\n ", {}},
      {"one \"two words\" 'three words' four", {"one", "two words", "three words", "four"}},
      {"pre\"a b\"post", {"pre\"a b\"post"}},
      {"  lead   trail  ", {"lead", "trail"}},
      {"\"\" '' x", {"x"}},
      // A quote that never closes stays: the argument does not end with it.
      {"\"unterminated quote", {"\"unterminated quote"}},
      {"'it\"s'", {"it\"s"}},
      {"-c 'rm -rf /'", {"-c", "rm -rf /"}},
  };
  for (const TRow& R : Rows) EXPECT_EQ(SplitArguments(R.Line), R.Args) << R.Line;
}

TEST_F(AlertActionsTest, TheAlertProgramGetsItsArgumentsEnvironmentAndNoDescriptorOfOurs) {
  const std::string Out = Home.Root() + "/out.txt";
  const std::string Script = Home.Root() + "/alert.sh";
  // The script writes to a temporary name and renames it at the end, so the wait below, which
  // looks for the final name, cannot read half a file. The unnamed stream closes at the end of
  // this statement, which makes the script complete before it is run.
  std::ofstream(Script) << "#!/bin/sh\n"
                           "{ for a in \"$@\"; do echo \"arg=$a\"; done\n"
                           "  echo \"hosts=$HOSTWATCH_HOSTS\"; echo \"kind=$HOSTWATCH_KIND\"; echo \"count=$HOSTWATCH_COUNT\"\n"
                           "  env | grep -c '^HOSTWATCH_KIND=' | sed 's/^/vars=/'\n"
                           "  ls -l /proc/$$/fd | grep -c marker | sed 's/^/marker=/'; } > \"$OUT\".tmp\n"
                           "mv \"$OUT\".tmp \"$OUT\"\n";
  ::chmod(Script.c_str(), 0755);
  ::setenv("OUT", Out.c_str(), 1);
  // A descriptor of ours left open across exec on purpose: the program must not get it.
  const std::string Marker = Home.Root() + "/marker";
  std::ofstream(Marker) << "x";
  // Opened without O_CLOEXEC, so a plain fork and exec would hand it on. The script would then see
  // the marker's path among the link targets in /proc/$$/fd and count it.
  const int Leaky = ::open(Marker.c_str(), O_RDONLY);
  ASSERT_GE(Leaky, 0);
  // An inherited variable of the same name is replaced, not doubled.
  ::setenv("HOSTWATCH_KIND", "stale", 1);
  std::string Error;
  // Success means that the program was started, not that it has finished, so its output has to be
  // waited for.
  ASSERT_TRUE(RunAlertProgram(Script, "--host \"two words\" 'x y'", "web, Db", "mixed", 2, Error)) << Error;
  EXPECT_EQ(Error, "");
  // Ten seconds at most; if the file never appears, the comparison of the text fails instead of
  // the test hanging.
  const uint64_t Until = GetTickCount64() + 10000;
  while (!std::filesystem::exists(Out) && GetTickCount64() < Until) ::usleep(20000);
  ::unsetenv("HOSTWATCH_KIND");
  ::close(Leaky);
  std::stringstream Text;
  Text << std::ifstream(Out).rdbuf();
  // vars counts the HOSTWATCH_KIND entries in the program's environment: 2 would mean that the
  // stale value was still there beside the new one.
  EXPECT_EQ(Text.str(),
            "arg=--host\narg=two words\narg=x y\nhosts=web, Db\nkind=mixed\ncount=2\nvars=1\nmarker=0\n");
}

// An outage of 10,000 hosts names more hosts than one environment variable may hold: the program
// still starts, with whole names from the front of the list and the full count.
TEST_F(AlertActionsTest, TheAlertProgramStartsWhenAnOutageNamesMoreHostsThanAVariableHolds) {
  // Numbers from 10000 up keep five digits, so each name has 24 characters and, with its
  // separator, takes 26: 10000 * 26 - 2 = 259998 bytes, about twice what one variable may hold.
  std::string Hosts;
  for (int I = 0; I < 10000; ++I)
    Hosts += (I > 0 ? ", server-" : "server-") + std::to_string(10000 + I) + ".example.net";
  ASSERT_GT(Hosts.size(), 200000u);
  const std::string Fitted = FitAlertHostList(Hosts);
  // Linux limits a single environment string to 128 KiB, counting the name, the equals sign and
  // the closing NUL. That takes 17 bytes here and leaves 131072 - 17 = 131055 for the list.
  EXPECT_LE(Fitted.size() + std::string("HOSTWATCH_HOSTS=").size() + 1, size_t{128 * 1024});
  EXPECT_GT(Fitted.size(), size_t{120 * 1024}) << "the list is cut near the limit, not far before it";
  // Comparing with the separator added proves that the cut falls right after a name: a list ending
  // in "server-1" would be followed by a digit, not by a comma.
  EXPECT_EQ(Hosts.compare(0, Fitted.size() + 2, Fitted + ", "), 0) << "a prefix of whole names";
  EXPECT_EQ(FitAlertHostList("web, db"), "web, db");

  const std::string Out = Home.Root() + "/many.txt";
  const std::string Script = Home.Root() + "/many.sh";
  // The script reports the length of the list and not its text, which is enough to compare with
  // the fitted list.
  std::ofstream(Script) << "#!/bin/sh\n"
                           "{ echo \"count=$HOSTWATCH_COUNT\"; echo \"bytes=${#HOSTWATCH_HOSTS}\"; } > \"$OUT\".tmp\n"
                           "mv \"$OUT\".tmp \"$OUT\"\n";
  ::chmod(Script.c_str(), 0755);
  ::setenv("OUT", Out.c_str(), 1);
  std::string Error;
  // The whole list goes in, so the cut has to happen inside the call; the count is passed on its
  // own and does not shrink with the list.
  ASSERT_TRUE(RunAlertProgram(Script, "", Hosts, "loss", 10000, Error)) << Error;
  const uint64_t Until = GetTickCount64() + 10000;
  while (!std::filesystem::exists(Out) && GetTickCount64() < Until) ::usleep(20000);
  std::stringstream Text;
  Text << std::ifstream(Out).rdbuf();
  EXPECT_EQ(Text.str(), "count=10000\nbytes=" + std::to_string(Fitted.size()) + "\n");
}

// A program that cannot start says why, naming itself; the program dialog's Test box gives
// that reason after its own sentence.
TEST_F(AlertActionsTest, AProgramThatCannotStartSaysWhy) {
  const std::string Plain = Home.Root() + "/not-executable.sh";
  // The first line is a valid one, so the missing execute permission is what stops this file from
  // starting.
  std::ofstream(Plain) << "#!/bin/sh\n";
  ::chmod(Plain.c_str(), 0644);
  const std::string Missing = Home.Root() + "/missing.sh";
  struct TRow {
    std::string Program, Reason;
  };
  // Executing a directory fails with the same error as a file without execute permission, so these
  // two rows share their reason. The empty name is the one case whose reason is not a system
  // error.
  const TRow Rows[] = {
      {Missing, "cannot start '" + Missing + "': No such file or directory"},
      {Plain, "cannot start '" + Plain + "': Permission denied"},
      {Home.Root(), "cannot start '" + Home.Root() + "': Permission denied"},
      {"", "no program is set"},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Program);
    // Filled beforehand to show that a failure replaces the old text and does not add to it.
    std::string Error = "stale";
    EXPECT_FALSE(RunAlertProgram(R.Program, "", "a", "loss", 1, Error));
    EXPECT_EQ(Error, R.Reason);

    HwTestSupport::TBoxAnswers Boxes;
    std::string Program = R.Program, Args;
    // Queued before the dialog opens, because ShowExecSettingsDialog returns only once the dialog
    // is closed. The call runs from the dialog's own modal loop, finds the dialog by its name,
    // presses Test and then ends it through ModalResult.
    App->QueueAsyncCall(this, [this] {
      for (int32_t I = 0; I < App->Screen().FormCount(); ++I) {
        TCustomForm* Dialog = App->Screen().Forms(I);
        if (Dialog->Name() != "fmExecSettings") continue;
        dynamic_cast<TButton&>(*Dialog->FindComponent("btTest")).Click();
        Dialog->ModalResult = mrCancel;
      }
    });
    EXPECT_FALSE(ShowExecSettingsDialog(nullptr, Program, Args));
    // Comparing the whole list also proves that one press of Test shows exactly one box.
    EXPECT_EQ(Boxes.Shown, std::vector<std::string>{": Could not start the program.\n" + R.Reason});
  }
}

// A real alert whose program does not start or whose e-mail is not sent leaves its reason for the
// status line, until an alert goes out in full.
TEST_F(AlertActionsTest, AnAlertThatDidNotGoOutKeepsItsReasonUntilOneGoesOutInFull) {
  const std::string Missing = Home.Root() + "/gone.sh";
  // The runner takes the program from the settings at each run, which is why changing EXEC_PROGRAM
  // further down is enough for the same Runner to start another one.
  Settings().SetString("EXEC_PROGRAM", Missing);
  Settings().SetString("EXEC_ARGS", "");
  TAlertRunner Runner;
  const TStatusChangeList Lost = Changes({{"web", K::sckPacketLoss}});
  // The test relies on the flags it does not set being off: Popup below could not clear the
  // failure if it also ran the missing program.
  TAlertActions Exec;
  Exec.Exec = true;
  Runner.RunActions(Exec, Lost);
  const std::string NotStarted = "Alert program not started: cannot start '" + Missing + "': No such file or directory";
  EXPECT_EQ(Runner.DeliveryFailure(), NotStarted);
  Runner.RunActions(Exec, {});
  EXPECT_EQ(Runner.DeliveryFailure(), NotStarted) << "no alert, no news";
  TAlertActions Popup;
  Popup.Notify = true;
  Runner.RunActions(Popup, Lost);
  EXPECT_EQ(Runner.DeliveryFailure(), "") << "the popup alone went out in full";
  TfmNotification::Active()->AnyClick();
  App->ProcessMessages();

  // The mail server refuses the connection: the reason arrives once the mail thread ends.
  const int Listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(Listener, 0);
  // The port stays zero, so bind picks a free one and getsockname reads back which. As the socket
  // never listens, a connection to that port is refused quickly instead of waiting for a timeout.
  sockaddr_in Addr{};
  Addr.sin_family = AF_INET;
  Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t Len = sizeof(Addr);
  ASSERT_EQ(::bind(Listener, reinterpret_cast<sockaddr*>(&Addr), sizeof(Addr)), 0);
  ASSERT_EQ(::getsockname(Listener, reinterpret_cast<sockaddr*>(&Addr), &Len), 0);
  ::close(Listener);  // bound, then closed: nothing listens on the port
  TEmailSettings Mail;
  Mail.UseCloud = false;
  Mail.SmtpHost = "127.0.0.1";
  Mail.SmtpPort = ntohs(Addr.sin_port);
  Mail.SmtpType = 0;
  SaveEmailSettings(Mail, "ops@example.test");
  TAlertActions Both;
  Both.Exec = true;
  Both.Email = true;
  // The two failures arrive at different times: the program's is known when this call returns, the
  // mail's comes later from its thread and is joined to it.
  Runner.RunActions(Both, Lost);
  EXPECT_EQ(Runner.DeliveryFailure(), NotStarted) << "the program's failure shows at once";
  const auto MailFailed = [&] { return Runner.DeliveryFailure().find("Alert email not sent: ") != std::string::npos; };
  const uint64_t Until = GetTickCount64() + 30000;
  // The messages have to be processed while waiting, because the result of the mail reaches the
  // runner through the application's loop.
  while (!MailFailed() && GetTickCount64() < Until) {
    App->ProcessMessages();
    ::usleep(10000);
  }
  ASSERT_TRUE(MailFailed()) << Runner.DeliveryFailure();
  // rfind with position 0 tests for a prefix: the program's reason comes first, then a semicolon,
  // then the mail's.
  EXPECT_EQ(Runner.DeliveryFailure().rfind(NotStarted + "; Alert email not sent: ", 0), 0u) << Runner.DeliveryFailure();

  // The program starts again; the alert is clean only once its mail has gone, and this one fails.
  Settings().SetString("EXEC_PROGRAM", "/bin/true");
  Runner.RunActions(Both, Lost);
  EXPECT_NE(Runner.DeliveryFailure(), "") << "the mail is still under way";
  const uint64_t Again = GetTickCount64() + 30000;
  // Waits for the old text to go, not for a mail failure to appear: the text of the previous alert
  // already contains one, so MailFailed would be true at once.
  while (Runner.DeliveryFailure().starts_with(NotStarted) && GetTickCount64() < Again) {
    App->ProcessMessages();
    ::usleep(10000);
  }
  // The mail's reason now stands at the front, so the program's reason from the previous alert is
  // gone.
  EXPECT_EQ(Runner.DeliveryFailure().rfind("Alert email not sent: ", 0), 0u) << Runner.DeliveryFailure();
  // This alert asks for the program alone, so no mail result is awaited and the text is empty as
  // soon as the call returns.
  Runner.RunActions(Exec, Lost);
  EXPECT_EQ(Runner.DeliveryFailure(), "") << "the program started: this alert went out in full";
}

TEST_F(AlertActionsTest, ActionValuesNameEachHostOnceWithTheKindAndOneMailLinePerChange) {
  TStatusChangeList L{{"Web", K::sckHighLatency, ""}, {"web", K::sckPacketLoss, ""}, {"db", K::sckCheckFailed, ""},
                      {"mq", K::sckCheckFailed, "http 8080 timed out"}};
  // Hosts are compared without regard to case and keep their first spelling, so "web" disappears
  // into "Web". The mail body does not merge them: it has a line for each change, with the name as
  // that change spells it.
  EXPECT_EQ(DistinctAlertHosts(L), (std::vector<std::string>{"Web", "db", "mq"}));
  EXPECT_EQ(AlertKindText(L), "mixed");
  // A probe's detail takes the place of the words "Probe failed", as the lines for db and mq show.
  EXPECT_EQ(AlertEmailBody(L), "Web - High latency\nweb - Packet loss\ndb - Probe failed\nmq - http 8080 timed out\n");
  struct TRow {
    TStatusChangeList List;
    const char* Kind;
  };
  // The kind depends on the changes and not on the hosts: in the last row a single host with two
  // kinds already counts as mixed. An empty list has an empty kind.
  const TRow Kinds[] = {{{}, ""},
                        {Changes({{"a", K::sckHighLatency}, {"b", K::sckHighLatency}}), "latency"},
                        {Changes({{"a", K::sckPacketLoss}}), "loss"},
                        {Changes({{"a", K::sckCheckFailed}}), "check"},
                        {Changes({{"a", K::sckHighLatency}, {"a", K::sckPacketLoss}}), "mixed"}};
  for (const TRow& R : Kinds) EXPECT_EQ(AlertKindText(R.List), R.Kind);
}

TEST_F(AlertActionsTest, EmailSettingsAreKeptAndTheDialogRefusesWhatCannotBeDelivered) {
  // Stored port 0 opens as 587; a port typed after the host sets both.
  Settings().SetInteger("EMAIL_SMTP_PORT", 0);
  // With the relay off, the host and the port decide whether mail can be sent, which the first
  // half of the test needs.
  Settings().SetBoolean("EMAIL_USE_CLOUD", false);
  std::string To;
  TEmailSettings Stored = LoadEmailSettings(To);
  TfmEmailSettings Dialog(Form);
  Dialog.Load(Stored, To);
  EXPECT_EQ(Dialog.PortEdit().Value(), 587);
  EXPECT_FALSE(Dialog.OKButton().Enabled()) << "no host, no recipient";
  // The port stays part of the host's text until CollectSettings splits it off; 2525 then wins
  // over the 587 in the port field.
  Dialog.HostEdit().SetText("mail.example.test:2525");
  Dialog.ToEdit().SetText("ops@example.test");
  EXPECT_TRUE(Dialog.OKButton().Enabled());
  EXPECT_TRUE(Dialog.TestButton().Enabled());
  const TEmailSettings Collected = Dialog.CollectSettings();
  EXPECT_EQ(Collected.SmtpHost, "mail.example.test");
  EXPECT_EQ(Collected.SmtpPort, 2525);
  SaveEmailSettings(Collected, Dialog.Recipients());
  EXPECT_EQ(Settings().GetString("EMAIL_SMTP_HOST", ""), "mail.example.test");
  EXPECT_EQ(Settings().GetInteger("EMAIL_SMTP_PORT", 0), 2525);
  // Reads what SaveEmailSettings has just stored, so it also shows that the saved values are
  // complete.
  EXPECT_TRUE(EmailConfigured());

  // The relay with a recipient without "@": neither OK nor Test.
  Dialog.UseCloudBox().SetChecked(true);
  EXPECT_FALSE(Dialog.HostEdit().Enabled());
  // The host typed earlier is still in its field, so the recipient is the one thing that can
  // disable the buttons here.
  Dialog.ToEdit().SetText("nobody");
  EXPECT_FALSE(Dialog.OKButton().Enabled());
  EXPECT_FALSE(Dialog.TestButton().Enabled());

  struct TRow {
    bool Cloud;
    const char* Host;
    const char* To;
    bool Deliverable;
  };
  // The relay needs a recipient with "@" and no host; direct delivery needs both a host and a
  // recipient.
  const TRow Rows[] = {{true, "", "a@b", true},
                       {true, "", "ab", false},
                       {false, "", "a@b", false},
                       {false, "smtp.x", "a@b", true},
                       {false, "smtp.x", "", false}};
  for (const TRow& R : Rows) {
    TEmailSettings E;
    E.UseCloud = R.Cloud;
    E.SmtpHost = R.Host;
    EXPECT_EQ(EmailDeliverable(E, R.To), R.Deliverable) << R.Host << " " << R.To;
  }
}

TEST_F(AlertActionsTest, TheTestPopupShowsTwoLatencyHostsAndOneLossHost) {
  // An empty list shows nothing, so the popup examined below can only come from the test call.
  TfmNotification::ShowNotification({});
  TAlertRunner::ShowTestNotification();
  ASSERT_NE(TfmNotification::Active(), nullptr);
  EXPECT_EQ(TfmNotification::Active()->MessageLabel().Caption(),
            "2 hosts: high latency: server1.example.com, server3.example.com\nserver2.example.com: packet loss");
  TfmNotification::Active()->AnyClick();
  App->ProcessMessages();
}

}  // namespace

namespace {

// The program and sound dialogs' file choosers take their fields' captions as titles, without
// the colon, however the language writes it.
TEST_F(AlertActionsTest, FileChoosersAreTitledWithoutTheCaptionsColon) {
  std::vector<std::string> Titles;
  // Returning false answers as if the user had cancelled, so no file is chosen and the title is
  // all that the test takes from the request.
  Backend->FileDialogHandler = [&Titles](TFileDialogRequest& Request) {
    Titles.push_back(Request.Title);
    return false;
  };
  struct TRow {
    const char* Language;
    bool Program;
    const char* Title;
  } Rows[] = {
      {"English", true, "Program"},        {"English", false, "Sound file"},
      {"French", true, "Programme"},       {"French", false, "Fichier son"},
      {"Japanese", true, "プログラム"},    {"Chinese (Simplified)", true, "程序"},
      {"Chinese (Simplified)", false, "声音文件"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(std::string(Row.Language) + (Row.Program ? " program" : " sound"));
    Lang().SetCurrLang(Row.Language);
    Titles.clear();
    const std::string Browse = Row.Program ? "feProgramBrowse" : "feFileBrowse";
    // The handler can also run while no modal form is open, hence the check. It queues the click
    // instead of making it, so that the dialog's loop is running by then.
    App->AddModalHandler(this, [&] {
      if (!App->InModal()) return;
      TCustomForm* Dialog = App->ModalForms().back();
      App->QueueAsyncCall(Dialog, [Dialog, &Browse] {
        // If the button is not found, no title is recorded, and the size check after the dialog
        // reports it.
        if (auto* B = dynamic_cast<TButton*>(Dialog->FindComponent(Browse))) B->Click();
        Dialog->ModalResult = mrCancel;
      });
    });
    std::string File, Args;
    if (Row.Program)
      ShowExecSettingsDialog(Form, File, Args);
    else
      ShowSoundSettingsDialog(Form, File);
    // Removed before the checks, because the handler refers to variables of this pass of the loop
    // and a failed ASSERT leaves the test at once.
    App->RemoveModalHandlers(this);
    ASSERT_EQ(Titles.size(), 1u) << "no file chooser";
    EXPECT_EQ(Titles[0], Row.Title);
  }
  // The language outlasts the dialogs, so it is put back for whatever runs next.
  Lang().SetCurrLang("English");
}

}  // namespace
