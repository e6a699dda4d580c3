// Alerts from end to end, on a real X server inside the test's own network namespace: hosts on
// addresses the test adds to the loopback device come online; taking one address away makes its
// pings fail, and the loss alert shows the popup, plays the sound (recorded through the desktop
// launcher), runs a script as the alert program (it writes down its arguments and environment)
// and mails a scripted SMTP server over STARTTLS. A second host lost during the cooling-off
// period raises nothing until the period ends; then it is reported, alone.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/GUI.AlertActions.h"
#include "app/GUI.Main.h"
#include "app/GUI.Notification.h"
#include "base/Base.DateTime.h"
#include "core/Core.HostManager.h"
#include "core/Core.Settings.h"
#include "core/Core.Storage.h"
#include "core/Core.TagManager.h"
#include "core/OSUtil.Linux.h"
#include "platform/desktop/Desktop.Launcher.h"
#include "platform/system/System.Clock.h"
#include "platform/widgets/Widgets.StdCtrls.h"
#include "support/ChildRun.h"
#include "support/CoreSingletons.h"
#include "support/GtkWindowTest.h"
#include "support/TempHome.h"
#include "varrow/SmtpPeers.h"

namespace {

// Records what would have been played; opens and starts nothing.
class TSoundRecorder : public TDesktopLauncher {
 public:
  explicit TSoundRecorder(std::shared_ptr<std::vector<std::string>> Played) : FPlayed(std::move(Played)) {}
  bool PlaySoundFile(const std::string& Path) override {
    FPlayed->push_back(Path);
    return true;
  }
  bool OpenUri(const std::string&) override { return false; }
  bool Spawn(const std::string&, const std::vector<std::string>&, std::string& Error) override {
    Error = "not in this test";
    return false;
  }

 private:
  std::shared_ptr<std::vector<std::string>> FPlayed;
};

bool IcmpAllowed() {
  const int Fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
  if (Fd < 0) return false;
  ::close(Fd);
  return true;
}

bool Ip(const std::string& Verb, const std::string& Address) {
  return RunChild({"ip", "addr", Verb, Address + "/32", "dev", "lo"}) == 0;
}

// The text of a parsed message's first part (the server writes it as hex).
std::string MailBody(const std::multimap<std::string, std::string>& Mail) {
  const std::string Part = smtppeer::TSmtpServer::One(Mail, "part");
  const std::string Hex = Part.substr(Part.rfind(';') + 1);
  std::string Text;
  for (size_t I = 0; I + 1 < Hex.size(); I += 2) Text.push_back(static_cast<char>(std::stoi(Hex.substr(I, 2), nullptr, 16)));
  return Text;
}

std::string ReadAll(const std::string& Path) {
  std::stringstream S;
  S << std::ifstream(Path).rdbuf();
  return S.str();
}

class AlertEndToEndTest : public TGtkWindowTest {
 protected:
  void TearDown() override {
    TGtkWindowTest::TearDown();
    if (FOS != nullptr && FOldLauncher) FOS->ReplaceLauncher(std::move(FOldLauncher));
    for (const std::string& A : FAdded) Ip("del", A);
    FreeCoreSingletons();
  }

  bool AddAddress(const std::string& A) {
    if (!Ip("add", A)) return false;
    FAdded.push_back(A);
    return true;
  }

  TTempHome Home;
  std::vector<std::string> FAdded;
  TPlatformOSUtil* FOS = nullptr;
  std::unique_ptr<TDesktopLauncher> FOldLauncher;
};

TEST_F(AlertEndToEndTest, ALostHostAlertsEveryWayAndTheCoolingOffHoldsTheNextUntilItEnds) {
  if (!IcmpAllowed()) GTEST_SKIP() << "ICMP datagram sockets are not allowed here; run tools/test.sh";
  if (!AddAddress("10.97.0.1") || !AddAddress("10.97.0.2"))
    GTEST_SKIP() << "addresses cannot be added to the loopback device (not in a network namespace of the test's own)";
  smtppeer::TSmtpServer Smtp;
  if (!Smtp.Start()) GTEST_SKIP() << "the scripted mail server needs python3-aiosmtpd and openssl";

  // The alert program: its arguments and HOSTWATCH_ variables, one file per run.
  const std::string Runs = Home.Root() + "/runs";
  std::filesystem::create_directory(Runs);
  const std::string Script = Home.Root() + "/on-alert.sh";
  std::ofstream(Script) << "#!/bin/sh\n"
                           "n=$(ls '" << Runs << "' | wc -l)\n"
                           "{ for a in \"$@\"; do echo \"arg=$a\"; done\n"
                           "  env | grep -E '^HOSTWATCH_(COUNT|HOSTS|KIND)=' | sort; } > '" << Runs << "/tmp'\n"
                           "mv '" << Runs << "/tmp' '" << Runs << "/run-'$((n+1))\n";
  ::chmod(Script.c_str(), 0755);
  const std::string Sound = Home.Root() + "/alert.wav";
  std::ofstream(Sound) << std::string("RIFF\x24\0\0\0WAVEfmt ", 16);

  TSettingsManager& S = Settings();
  S.SetInteger("PING_INTERVAL", 1000);
  S.SetInteger("TIMEOUT", 1000);
  S.SetBoolean("ALERT_LOSS_ENABLED", true);
  S.SetInteger("ALERT_LOSS_PCT", 10);
  // A window longer than the cooling-off period: the held loss is still in it when the period ends.
  S.SetInteger("ALERT_LOSS_SECS", 3600);
  S.SetInteger("ALERT_COOLDOWN_MINS", 1);
  S.SetBoolean("ALERT_DESKTOP", true);
  S.SetString("ALERT_SOUND_FILE", Sound);
  S.SetBoolean("ALERT_EXEC", true);
  S.SetString("EXEC_PROGRAM", Script);
  S.SetString("EXEC_ARGS", "--from hostwatch 'two words'");
  S.SetBoolean("ALERT_EMAIL", true);
  S.SetBoolean("EMAIL_USE_CLOUD", false);
  S.SetString("EMAIL_SMTP_HOST", "127.0.0.1");
  S.SetInteger("EMAIL_SMTP_PORT", Smtp.Ports.StartTls);
  S.SetInteger("EMAIL_SMTP_TYPE", 1);
  S.SetString("EMAIL_USER", smtppeer::USER);
  S.SetString(TSettingsManager::EMAIL_PASS, smtppeer::PASSWORD);
  S.SetString("EMAIL_TO", "ops@example.test");
  HostManager().Add("10.97.0.1", "alpha");
  HostManager().Add("10.97.0.2", "beta");
  HostManager().Add("127.0.0.1", "gamma");

  const TMainWindow Window = CreateMainWindow(*App);
  Window.Form->ShowForm();
  auto* OS = dynamic_cast<TPlatformOSUtil*>(&GOSUtil());
  ASSERT_NE(OS, nullptr);
  auto Played = std::make_shared<std::vector<std::string>>();
  FOS = OS;
  FOldLauncher = OS->ReplaceLauncher(std::make_unique<TSoundRecorder>(Played));

  auto Online = [&] {
    int Ready = 0;
    for (const auto& Snap : fmMain->Snapshots())
      if (Snap->Status == THostStatus::hsOnline && Snap->Latencies.size() >= 4) ++Ready;
    return Ready == 3;
  };
  ASSERT_TRUE(PumpUntil(Online)) << "the hosts never came online";
  EXPECT_EQ(TfmNotification::Active(), nullptr) << "no alert while every host answers";

  // alpha goes away: every action runs once.
  ASSERT_TRUE(Ip("del", "10.97.0.1"));
  ASSERT_TRUE(PumpUntil([&] {
    return TfmNotification::Active() != nullptr && std::filesystem::exists(Runs + "/run-1") && Smtp.MessageCount() == 1;
  })) << "the alert did not run every action; mail server log:\n"
      << Smtp.Log();
  TfmNotification* Popup = TfmNotification::Active();
  EXPECT_EQ(Popup->MessageLabel().Caption(), "alpha: packet loss");
  EXPECT_EQ(Popup->DotColor(), NOTIFY_LOSS_COLOR);
  EXPECT_EQ(App->Screen().ActiveForm(), fmMain) << "the popup took the focus";
  Settle();
  // On screen: a window at the top right of the work area with the loss dot's red in it.
  GdkPixbuf* Shot = Screenshot("alert-popup.png");
  ASSERT_NE(Shot, nullptr);
  const TRect PopupRect{Popup->Left(), Popup->Top(), Popup->Left() + Popup->Width(), Popup->Top() + Popup->Height()};
  EXPECT_GE(PopupRect.Right, gdk_pixbuf_get_width(Shot) - 40);
  EXPECT_LE(PopupRect.Top, 40);
  EXPECT_GT(CountNear(Shot, PopupRect, Rgba(NOTIFY_LOSS_COLOR), 40), 20) << "no loss dot on screen";
  g_object_unref(Shot);

  EXPECT_EQ(*Played, (std::vector<std::string>{Sound}));
  EXPECT_EQ(ReadAll(Runs + "/run-1"),
            "arg=--from\narg=hostwatch\narg=two words\n"
            "HOSTWATCH_COUNT=1\nHOSTWATCH_HOSTS=alpha\nHOSTWATCH_KIND=loss\n");
  const auto Mail = Smtp.Message(1);
  EXPECT_EQ(Smtp.One(Mail, "rcpt"), "ops@example.test");
  EXPECT_EQ(Smtp.One(Mail, "tls"), "True") << "the mail was not sent over STARTTLS";
  EXPECT_EQ(Smtp.One(Mail, "Subject"), "Hostwatch: 1 host");
  EXPECT_NE(MailBody(Mail).find("alpha - Packet loss"), std::string::npos) << MailBody(Mail);
  Popup->AnyClick();
  App->ProcessMessages();

  // beta goes away within the cooling-off period: nothing is raised.
  ASSERT_TRUE(Ip("del", "10.97.0.2"));
  auto BetaFailed = [&] {
    for (const auto& Snap : fmMain->Snapshots())
      if (Snap->Address == "10.97.0.2" && !Snap->Latencies.empty() && Snap->Latencies.back() < 0) return true;
    return false;
  };
  ASSERT_TRUE(PumpUntil(BetaFailed));
  for (int I = 0; I < 3; ++I) {
    const uint64_t Until = GetTickCount64() + 1000;
    while (GetTickCount64() < Until) App->HandleMessage();
  }
  EXPECT_EQ(TfmNotification::Active(), nullptr) << "an alert within the cooling-off period";
  EXPECT_FALSE(std::filesystem::exists(Runs + "/run-2"));
  EXPECT_EQ(Smtp.MessageCount(), 1);
  EXPECT_EQ(Played->size(), 1u);
  EXPECT_NE(fmMain->StatusText().find("hw:alerts"), std::string::npos);

  // The period ends (the runner's clock moves on past it): beta, and only beta, is reported.
  fmMain->Alerts().Clock = [] { return Now() + 61.0 / SecsPerDay; };
  ASSERT_TRUE(PumpUntil([&] {
    return TfmNotification::Active() != nullptr && std::filesystem::exists(Runs + "/run-2") && Smtp.MessageCount() == 2;
  })) << "the held problem was not reported when the period ended";
  EXPECT_EQ(TfmNotification::Active()->MessageLabel().Caption(), "beta: packet loss");
  EXPECT_NE(ReadAll(Runs + "/run-2").find("HOSTWATCH_HOSTS=beta\n"), std::string::npos);
  EXPECT_NE(MailBody(Smtp.Message(2)).find("beta - Packet loss"), std::string::npos);
  EXPECT_EQ(MailBody(Smtp.Message(2)).find("alpha"), std::string::npos) << "alpha was reported again";
  EXPECT_EQ(Played->size(), 2u);

  Window.Quit();
  ASSERT_TRUE(PumpUntil([] { return fmMain == nullptr; }));
}

}  // namespace
