// Alert mail: the SMTP host setting, the hourly limit, delivery through the user's SMTP server
// and through the mail relay (a JSON POST), and the mail threads with their bounded shutdown.
// Every server is on 127.0.0.1: the scripted aiosmtpd server and its https relay (SmtpPeers.h).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "core/General.Email.h"
#include "platform/system/System.Dispatcher.h"
#include "varrow/LoopbackServer.h"
#include "varrow/SmtpPeers.h"

namespace {

using smtppeer::TSmtpServer;

// The setter takes text after a colon as a port only when the rest can't be an IPv6 address. That
// means one colon in the whole text, or a colon after a closing bracket. Brackets are stripped
// from the stored host.
TEST(EmailSettings, SetSmtpHostSplitsOnlyAnUnambiguousPort) {
  struct TRow {
    std::string Value;
    std::string Host;
    int32_t Port;
    const char* Why;
  };
  const std::vector<TRow> Rows = {
      {"mail.example.test:2525", "mail.example.test", 2525, "host and port"},
      {"mail.example.test:", "mail.example.test", 0, "a colon alone: the default of the mode"},
      {"mail.example.test:abc", "mail.example.test", 0, "not a number"},
      {"mail.example.test", "mail.example.test", 99, "no port: left as it was"},
      {"[2001:db8::1]:465", "2001:db8::1", 465, "bracketed IPv6 with port"},
      {"[::1]", "::1", 99, "bracketed IPv6 without port"},
      {"2001:db8::25", "2001:db8::25", 99, "several colons: a bare IPv6 address, kept whole"},
      {"fe80::1:25", "fe80::1:25", 99, "the last group is no port"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    TEmailSettings S;
    // 99 stands for a port set earlier: a row that expects 99 shows the setter left it alone,
    // while one that expects 0 shows a colon without a usable number overwrote it.
    S.SmtpPort = 99;
    S.SetSmtpHost(Row.Value);
    EXPECT_EQ(S.SmtpHost, Row.Host);
    EXPECT_EQ(S.SmtpPort, Row.Port);
  }
  const TEmailSettings Defaults;
  EXPECT_TRUE(Defaults.UseCloud);
  EXPECT_EQ(Defaults.SmtpType, 1) << "STARTTLS, required, unless the user chooses otherwise";
  TEmailAttachmentList List;
  // The result depends on the whole list. Empty gives null, a lone HTML attachment (type matched
  // without regard to case) gives a pointer, and a second attachment gives null again.
  EXPECT_EQ(List.GetSingleInline(), nullptr);
  List.Add() = {{'<', 'p', '>'}, "a.html", "TEXT/HTML"};
  EXPECT_NE(List.GetSingleInline(), nullptr);
  List.Add() = {{'x'}, "b.txt", "text/plain"};
  EXPECT_EQ(List.GetSingleInline(), nullptr);
  // Two bytes are 16 bits, which fill three Base64 characters and leave one place for padding.
  EXPECT_EQ(TCustomEmailSender::EncodeBytesBase64({'a', 'b'}), "YWI=");
  EXPECT_EQ(TCustomEmailSender::EncodeBytesBase64({}), "");
}

class EmailDelivery : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a server
  // that isn't there.
  void SetUp() override {
    ASSERT_TRUE(FServer.Start()) << "the scripted SMTP server did not start (python3-aiosmtpd missing?)";
  }

  // The path is a parameter so that a test can aim at one the relay refuses while the rest stays
  // valid.
  TEmailSettings Relay(const std::string& Path = "/common/sendmail") {
    TEmailSettings S;
    S.UseCloud = true;
    S.RelayUrl = "https://localhost:" + std::to_string(FServer.Ports.Relay) + Path;
    S.RelaySenderAddress = "noreply@relay.test";
    return S;
  }
  // Type 0 is plain SMTP, 1 is STARTTLS and 2 is TLS from the first byte. User and password stay
  // unset, so a test that wants a login adds both.
  TEmailSettings Smtp(int32_t Port, uint8_t Type) {
    TEmailSettings S;
    S.UseCloud = false;
    S.SmtpHost = "localhost";
    S.SmtpPort = Port;
    S.SmtpType = Type;
    return S;
  }
  // Send takes ownership of the message, so each attempt needs a new one.
  static std::unique_ptr<TEmailMessage> Message(const std::string& Recipients, const std::string& Text = "body") {
    auto M = std::make_unique<TEmailMessage>();
    M->Subject = "Hostwatch: 2 hosts";
    M->Text = Text;
    M->Recipients = Recipients;
    return M;
  }

  // GoogleTest builds a new fixture for each test, so message and relay body numbers start again
  // at 1.
  TSmtpServer FServer;
};

TEST_F(EmailDelivery, RelayPostsCompactJsonAndReportsRefusals) {
  TEmailSender Sender;
  Sender.SetSenderName("Hostwatch");
  std::string Error;
  // For the relay only commas separate recipients. The blank between two commas becomes an entry
  // with an empty address, and the pair joined by a semicolon stays one entry.
  auto Msg = Message("a@x.test, ,b@x.test; c@x.test", "line \"one\"\ttab");
  TEmailAttachment& Att = Msg->Attachments.Add();
  // The leading zero byte shows that content is carried by length, not as zero-terminated text: 00
  // 01 02 encodes to AAEC and 7A to eg==.
  Att = {{0, 1, 2, 'z'}, "dump.bin", "application/octet-stream"};
  // An attachment without content is left out of the JSON, so the expected body lists only
  // dump.bin.
  Msg->Attachments.Add() = {{}, "empty.txt", "text/plain"};
  ASSERT_TRUE(Sender.Send(Relay(), std::move(Msg), Error)) << Error;
  EXPECT_EQ(Error, "");
  EXPECT_TRUE(FServer.HasEvent("RELAY /common/sendmail application/json"));
  // The body is compared as one string, so member order, escaping and the absence of spaces all
  // count.
  EXPECT_EQ(FServer.RelayBody(1),
            R"({"from":{"email":"noreply@relay.test","name":"Hostwatch"},)"
            R"("personalizations":[{"to":[{"email":"a@x.test"},{"email":""},{"email":"b@x.test; c@x.test"}],)"
            R"("subject":"Hostwatch: 2 hosts"}],"content":[{"type":"text/plain","value":"line \"one\"\ttab"}],)"
            R"("attachments":[{"content":"AAECeg==","filename":"dump.bin","type":"application/octet-stream",)"
            R"("disposition":"attachment"}]})");

  // One HTML attachment is the content itself; nothing is attached.
  Msg = Message("a@x.test");
  // A name on the message wins over the one given to the sender.
  Msg->SenderName = "Custom";
  Msg->Attachments.Add() = {{'<', 'b', '>'}, "x.html", "TEXT/HTML"};
  ASSERT_TRUE(Sender.Send(Relay(), std::move(Msg), Error)) << Error;
  EXPECT_EQ(FServer.RelayBody(2),
            R"({"from":{"email":"noreply@relay.test","name":"Custom"},)"
            R"("personalizations":[{"to":[{"email":"a@x.test"}],"subject":"Hostwatch: 2 hosts"}],)"
            R"("content":[{"type":"TEXT/HTML","value":"<b>"}]})");

  EXPECT_FALSE(Sender.Send(Relay("/common/other"), Message("a@x.test"), Error));
  EXPECT_EQ(Error, "400 Bad Request: bad");

  // The message never travels in clear, and a bad URL reaches nobody.
  TEmailSettings Plain = Relay();
  // Only the scheme differs from the working URL, so nothing but the missing https can cause the
  // refusal.
  Plain.RelayUrl = "http://localhost:" + std::to_string(FServer.Ports.Relay) + "/common/sendmail";
  EXPECT_FALSE(Sender.Send(Plain, Message("a@x.test"), Error));
  EXPECT_EQ(Error, "The mail relay URL is not an https URL: " + Plain.RelayUrl);
  // The three events are the two accepted posts and the one answered with 400; the http URL added
  // none.
  EXPECT_EQ(FServer.Events().size(), 3u);
}

TEST_F(EmailDelivery, HourlyLimitCountsEveryAttemptPerClockHour) {
  TEmailSender Sender;
  Sender.SetHourlyLimit(12);
  TDateTime Clock = EncodeDateTime(2025, 3, 10, 14, 0, 5, 0);
  // The clock is captured by reference, so assigning to it moves the sender's time without any
  // waiting.
  Sender.SetClock([&] { return Clock; });
  TEmailSettings Unreachable = Relay();
  Unreachable.RelayUrl = "not a url";  // refused before any connection, and still counted
  std::string Error;
  for (int I = 0; I < 12; ++I) {
    EXPECT_FALSE(Sender.Send(Unreachable, Message("a@x.test"), Error));
    EXPECT_NE(Error.find("not an https URL"), std::string::npos) << Error;
  }
  Clock = EncodeDateTime(2025, 3, 10, 14, 59, 59, 0);
  // These settings would deliver, so the failure can come only from the limit used up by the
  // twelve failed attempts.
  EXPECT_FALSE(Sender.Send(Relay(), Message("a@x.test"), Error));
  EXPECT_EQ(Error, "Too many emails sent per hour (12 max)");
  EXPECT_FALSE(FServer.HasEvent("RELAY /common/sendmail application/json")) << "the refused send reached the relay";

  // One second later a new clock hour begins. A sliding window of 60 minutes would still refuse
  // here, because the twelve attempts were made at 14:00:05.
  Clock = EncodeDateTime(2025, 3, 10, 15, 0, 0, 0);
  EXPECT_TRUE(Sender.Send(Relay(), Message("a@x.test"), Error)) << Error;
  // One delivery and eleven failures make twelve, so the next attempt is the first over the limit.
  for (int I = 0; I < 11; ++I) Sender.Send(Unreachable, Message("a@x.test"), Error);
  EXPECT_FALSE(Sender.Send(Unreachable, Message("a@x.test"), Error));
  EXPECT_EQ(Error, "Too many emails sent per hour (12 max)");
  // The date must take part in the comparison: by the hour number alone, 15 would look like the
  // hour already used up.
  Clock = EncodeDateTime(2025, 3, 11, 15, 0, 0, 0);  // the same hour of the next day
  EXPECT_FALSE(Sender.Send(Unreachable, Message("a@x.test"), Error));
  EXPECT_NE(Error.find("not an https URL"), std::string::npos) << Error;

  // Zero switches the limit off. Checking the last error is enough, since a limit once reached
  // would still hold at the twentieth send.
  Sender.SetHourlyLimit(0);
  for (int I = 0; I < 20; ++I) Sender.Send(Unreachable, Message("a@x.test"), Error);
  EXPECT_NE(Error.find("not an https URL"), std::string::npos) << Error;
}

TEST_F(EmailDelivery, SmtpDeliveryThroughEachSecurityMode) {
  TEmailSender Sender;
  Sender.SetSenderName("Hostwatch");
  std::string Error;

  // STARTTLS (the default mode), no user: the first recipient is the author.
  ASSERT_TRUE(Sender.Send(Smtp(FServer.Ports.StartTls, 1), Message("ops@x.test; other@x.test"), Error)) << Error;
  auto Parsed = FServer.Message(1);
  EXPECT_EQ(TSmtpServer::One(Parsed, "mail_from"), "ops@x.test");
  // SMTP recipients are split at the semicolon, unlike those in the relay's JSON.
  EXPECT_EQ(TSmtpServer::One(Parsed, "rcpt"), "ops@x.test,other@x.test");
  EXPECT_EQ(TSmtpServer::One(Parsed, "tls"), "True");
  EXPECT_EQ(TSmtpServer::One(Parsed, "From"), "Hostwatch <ops@x.test>");
  EXPECT_EQ(TSmtpServer::One(Parsed, "Subject"), "Hostwatch: 2 hosts");

  // TLS from the first byte with a user: the user is the author; one HTML attachment is the body.
  TEmailSettings Tls = Smtp(FServer.Ports.Implicit, 2);
  Tls.UserName = smtppeer::USER;
  Tls.Password = smtppeer::PASSWORD;
  auto Msg = Message("ops@x.test");
  Msg->Attachments.Add() = {{'<', 'p', '>', 'h', 'i'}, "alert.html", "TEXT/HTML"};
  ASSERT_TRUE(Sender.Send(Tls, std::move(Msg), Error)) << Error;
  Parsed = FServer.Message(2);
  EXPECT_EQ(TSmtpServer::One(Parsed, "mail_from"), smtppeer::USER);
  // A part reads as type, charset, file name, disposition and content in hex. As the only body the
  // text gains a closing line break. In the multipart message below it shows none, since the break
  // before a boundary belongs to the boundary.
  EXPECT_EQ(TSmtpServer::All(Parsed, "part"), std::vector<std::string>{"text/html;utf-8;;;" + smtppeer::Hex("<p>hi\r\n")});
  EXPECT_TRUE(FServer.HasEvent("AUTH CRAM-SHA1 ok tls=True"));

  // Attachments beside the text; empty ones are left out.
  Msg = Message("ops@x.test", "text part");
  Msg->Attachments.Add() = {{'a', ',', 'b'}, "hosts.csv", "text/csv"};
  Msg->Attachments.Add() = {{}, "empty.bin", ""};
  ASSERT_TRUE(Sender.Send(Tls, std::move(Msg), Error)) << Error;
  EXPECT_EQ(TSmtpServer::All(FServer.Message(3), "part"),
            (std::vector<std::string>{"text/plain;utf-8;;;" + smtppeer::Hex("text part"),
                                      "text/csv;;hosts.csv;attachment;" + smtppeer::Hex("a,b")}));

  // Plain SMTP with a password goes only to this machine: here it does.
  TEmailSettings Plain = Smtp(FServer.Ports.Plain, 0);
  Plain.SmtpHost = "127.0.0.1";
  Plain.UserName = smtppeer::USER;
  Plain.Password = smtppeer::PASSWORD;
  ASSERT_TRUE(Sender.Send(Plain, Message("ops@x.test"), Error)) << Error;

  struct TRow {
    TEmailSettings Settings;
    std::string Error;
  };
  TEmailSettings BadPort = Smtp(70000, 2);
  // Mode 1 aimed at the plain port must fail, not carry on unencrypted.
  TEmailSettings NoStartTls = Smtp(FServer.Ports.Plain, 1);
  // Copied from settings that just delivered, so the password is the only difference.
  TEmailSettings WrongPassword = Tls;
  WrongPassword.Password = "not it";
  TEmailSettings NoHost = Smtp(FServer.Ports.Plain, 0);
  NoHost.SmtpHost = "";
  const std::vector<TRow> Rows = {
      {BadPort, "Invalid SMTP port: 70000"},
      {NoStartTls, "SMTP server does not advertise required STARTTLS"},
      {WrongPassword, "SMTP 535: 5.7.8 Authentication credentials invalid"},
      {NoHost, "SMTP host name is empty"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Error);
    EXPECT_FALSE(Sender.Send(Row.Settings, Message("ops@x.test"), Error));
    EXPECT_EQ(Error, Row.Error);
  }
  // Four deliveries succeeded above: one by STARTTLS, two by implicit TLS and one in plain. The
  // failing rows must add none.
  EXPECT_EQ(FServer.MessageCount(), 4);
  EXPECT_EQ(FServer.Log().find(smtppeer::PASSWORD), std::string::npos);
}

TEST_F(EmailDelivery, MailThreadsReportOnTheMainThreadAndShutDownBounded) {
  // Declared outside both blocks so that it outlives the senders whose threads report through it.
  TPumpedDispatcher Dispatcher;
  SetMainDispatcher(&Dispatcher);
  {
    TEmailSender Sender;
    bool Called = false;
    bool Outcome = false;
    std::string Text = "<unset>";
    int Marker = 0;
    Sender.SendAsync(Relay(), Message("a@x.test"), [&](bool Success, const std::string& ErrorText, void* Data) {
      EXPECT_TRUE(IsMainThread());
      EXPECT_EQ(Data, &Marker);
      Called = true;
      Outcome = Success;
      Text = ErrorText;
    }, &Marker);
    // The callback runs inside this call, on the test's own thread, so the captured variables need
    // no lock. The round count keeps a lost callback from hanging the test.
    for (int I = 0; I < 200 && !Called; ++I) Dispatcher.WaitAndProcess(100);
    ASSERT_TRUE(Called);
    EXPECT_TRUE(Outcome);
    EXPECT_EQ(Text, "");

    // Shut down while a message is in flight: the thread is joined, its callback never runs.
    bool Late = false;
    Sender.SendAsync(Relay(), Message("b@x.test"), [&](bool, const std::string&, void*) { Late = true; }, nullptr);
    EXPECT_TRUE(Sender.Shutdown(TEmailSender::SHUTDOWN_WAIT_MS));
    EXPECT_EQ(Sender.RunningCount(), 0u);
    // Runs whatever was queued before the thread was joined, so the next check shows that the
    // callback was dropped and not merely still waiting.
    Dispatcher.ProcessPending();
    EXPECT_FALSE(Late);
    Sender.SendAsync(Relay(), Message("c@x.test"), [&](bool, const std::string&, void*) { Late = true; }, nullptr);
    EXPECT_EQ(Sender.RunningCount(), 0u) << "no thread starts after shutdown";
  }
  {
    // A server that never greets: the wait ends at its bound and the thread is left to its own
    // time limits, touching nothing of the sender.
    TScriptedServer Silent([](TServerConnection& C) { C.WaitForPeerClose(); });
    // Declared after the silent server, so it is destroyed first, while the connection is still
    // open.
    TEmailSender Sender;
    TEmailSettings S = Smtp(Silent.Port(), 0);
    S.SmtpHost = "127.0.0.1";
    bool Called = false;
    Sender.SendAsync(S, Message("a@x.test"), [&](bool, const std::string&, void*) { Called = true; }, nullptr);
    // False means that the thread was still running when the wait ran out.
    EXPECT_FALSE(Sender.Shutdown(200));
    EXPECT_FALSE(Called);
  }
  // The dispatcher is a local variable, so the global pointer to it must be cleared before the
  // test returns.
  SetMainDispatcher(nullptr);
}

}  // namespace
