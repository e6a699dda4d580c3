// The SMTP client against the scripted aiosmtpd server on 127.0.0.1 (SmtpPeers.h): STARTTLS,
// TLS from the first byte, every AUTH mechanism, pipelining, refusals (535, 550, 421), the
// STARTTLS-injection refusal, a certificate that fails verification, and the rule that no
// credentials travel without encryption to a server that is not on this machine. Each message
// the server accepts is parsed there with Python's email package.
#include <gtest/gtest.h>

#include "support/ExceptionText.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "LoopbackServer.h"
#include "SmtpPeers.h"
#include "varrow/protocols/Varrow.Smtp.Sync.h"

namespace {

using M = TVarrowSmtpAuthMechanism;
using S = TVarrowSmtpSecurity;
using smtppeer::TSmtpServer;

class SmtpClient : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FServer.Start()) << "the scripted SMTP server did not start (python3-aiosmtpd missing?)";
  }

  std::unique_ptr<TVarrowSmtpClient> Client(uint16_t Port, S Security, const std::string& Helo = "client.test") {
    auto C = std::make_unique<TVarrowSmtpClient>();
    C->Host = "localhost";
    C->Port = Port;
    C->Security = Security;
    C->HeloName = Helo;
    C->TotalTimeout = 10000;
    return C;
  }

  // The server logs some events only after the client has gone: wait for them, bounded.
  bool WaitForEvent(const std::string& Line) {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < Deadline) {
      if (FServer.HasEvent(Line)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  TSmtpServer FServer;
};

TVarrowMailMessage SimpleMessage(const std::string& To) {
  TVarrowMailMessage Msg;
  Msg.From.Address = smtppeer::USER;
  Msg.To.SetAsString(To);
  Msg.Subject = "probe";
  Msg.Text = "hello";
  return Msg;
}

TEST_F(SmtpClient, StartTlsThenEveryMechanismAuthenticates) {
  struct TRow {
    M Mechanism;
    const char* Secret;
    const char* Event;
  };
  const std::vector<TRow> Rows = {
      {M::samCramSha1, smtppeer::PASSWORD, "AUTH CRAM-SHA1 ok tls=True"},
      {M::samCramMd5, smtppeer::PASSWORD, "AUTH CRAM-MD5 ok tls=True"},
      {M::samLogin, smtppeer::PASSWORD, "AUTH LOGIN ok tls=True"},
      {M::samPlain, smtppeer::PASSWORD, "AUTH PLAIN ok tls=True"},
      {M::samXOAuth2, smtppeer::TOKEN, "AUTH XOAUTH2 ok tls=True"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Event);
    auto C = Client(FServer.Ports.StartTls, S::smsStartTlsRequired);
    C->UserName = smtppeer::USER;
    C->Password = Row.Secret;
    C->AuthMechanism = Row.Mechanism;
    C->Connect();
    EXPECT_FALSE(C->Secure());
    EXPECT_FALSE(C->Capabilities.Has("AUTH")) << "this server offers AUTH only after STARTTLS";
    ASSERT_NO_THROW(C->Authenticate()) << C->ReplyText();
    EXPECT_TRUE(C->Secure());
    EXPECT_TRUE(C->Capabilities.Has("AUTH")) << "the capabilities come from the EHLO after TLS";
    EXPECT_FALSE(C->Capabilities.Has("STARTTLS"));
    EXPECT_TRUE(FServer.HasEvent(Row.Event));
    C->Send(SimpleMessage("bob@x.test"));
    C->Disconnect();
    EXPECT_FALSE(C->Active());
  }
  // Automatic: CRAM-SHA1 leads the order.
  auto C = Client(FServer.Ports.StartTls, S::smsStartTlsRequired, "auto.test");
  C->UserName = smtppeer::USER;
  C->Password = smtppeer::PASSWORD;
  C->Connect();
  C->Authenticate();
  EXPECT_EQ(FServer.Events().back(), "AUTH CRAM-SHA1 ok tls=True");
  EXPECT_TRUE(FServer.HasEvent("EHLO auto.test tls=False"));
  EXPECT_TRUE(FServer.HasEvent("EHLO auto.test tls=True"));
}

TEST_F(SmtpClient, RefusedCredentialsAndTheAutomaticOrder) {
  // LOGIN refused with 535: the credentials themselves failed, PLAIN is not tried.
  auto C = Client(FServer.Ports.StartTls, S::smsStartTlsRequired, "mechs-LOGIN.PLAIN");
  C->UserName = smtppeer::USER;
  C->Password = "wrong";
  C->Connect();
  try {
    C->Authenticate();
    FAIL() << "wrong password accepted";
  } catch (const EVarrowSmtpError& E) {
    EXPECT_EQ(E.ReplyCode(), 535);
    EXPECT_STREQ(E.what(), "SMTP 535: 5.7.8 Authentication credentials invalid");
  }
  EXPECT_TRUE(FServer.HasEvent("AUTH LOGIN refused tls=True"));
  EXPECT_FALSE(FServer.HasEvent("AUTH PLAIN refused tls=True"));
  EXPECT_EQ(std::string(FServer.Log()).find("wrong"), std::string::npos);
  C->Disconnect();

  // A refused CRAM moves on to the next mechanism.
  C = Client(FServer.Ports.StartTls, S::smsStartTlsRequired, "mechs-CRAM-MD5.PLAIN.cramfail");
  C->UserName = smtppeer::USER;
  C->Password = smtppeer::PASSWORD;
  C->Connect();
  EXPECT_NO_THROW(C->Authenticate());
  EXPECT_TRUE(FServer.HasEvent("AUTH CRAM-MD5 refused tls=True"));
  EXPECT_TRUE(FServer.HasEvent("AUTH PLAIN ok tls=True"));
  C->Disconnect();

  // A requested mechanism the server does not offer, and no offered mechanism at all.
  C = Client(FServer.Ports.StartTls, S::smsStartTlsRequired, "mechs-PLAIN");
  C->UserName = smtppeer::USER;
  C->Password = smtppeer::PASSWORD;
  C->AuthMechanism = M::samCramMd5;
  C->Connect();
  EXPECT_EQ(ExceptionText([&] { C->Authenticate(); }), "requested SMTP AUTH mechanism is not advertised");
  C->Disconnect();
  C = Client(FServer.Ports.StartTls, S::smsStartTlsRequired, "mechs-NTLM");
  C->UserName = smtppeer::USER;
  C->Password = smtppeer::PASSWORD;
  C->Connect();
  EXPECT_EQ(ExceptionText([&] { C->Authenticate(); }), "SMTP server advertises no supported authentication mechanism");
}

TEST_F(SmtpClient, ImplicitTlsPipelinedMessageParsesInPython) {
  auto C = Client(FServer.Ports.Implicit, S::smsImplicitTls);
  C->UserName = smtppeer::USER;
  C->Password = smtppeer::PASSWORD;
  C->UsePipelining = true;
  C->AllowPartialDelivery = true;
  C->Connect();
  EXPECT_TRUE(C->Secure()) << "TLS before the greeting";
  C->Authenticate();

  TVarrowMailMessage Msg;
  Msg.From.Name = "Hostwätch \"alerts\"";
  Msg.From.Address = smtppeer::USER;
  Msg.To.SetAsString("Ops Team <ops@x.test>, refuse@x.test");
  Msg.Cc.SetAsString("\"Doe, Jane\" <jane@x.test>");
  Msg.Bcc.SetAsString("hidden@x.test");
  Msg.Subject = "Ünreachable: 3 hosts — " + std::string(80, 's');
  const std::string Body = ".starts with a dot\n..two dots\nline with trailing blank \n" + std::string(200, 'L') +
                           "\nUTF-8: Grüße, 日本\n.";
  Msg.Text = Body;
  const std::string Binary("\x00\x01\xFF\xFE\r\n.\r\nend", 13);
  TVarrowMailAttachment& Bin = Msg.Attachments.Add();
  Bin.FileName = "dump.bin";
  Bin.SetData(RawBytes(Binary));
  TVarrowMailAttachment& Csv = Msg.Attachments.Add();
  Csv.FileName = "hosts.csv";
  Csv.ContentType = "text/csv";
  Csv.Disposition = "inline";
  Csv.ContentId = "<csv@x.test>";
  Csv.SetData(RawBytes(std::string(3000, 'c')));
  C->Send(Msg);
  ASSERT_EQ(C->RejectedRecipients.size(), 1u);
  EXPECT_EQ(C->RejectedRecipients[0], "refuse@x.test=550 5.1.1 no such user here");
  EXPECT_TRUE(FServer.HasEvent("MAIL alice@example.test pipelined=True"));
  C->Disconnect();

  const auto Parsed = FServer.Message(1);
  using smtppeer::TSmtpServer;
  EXPECT_EQ(TSmtpServer::One(Parsed, "tls"), "True");
  EXPECT_EQ(TSmtpServer::One(Parsed, "defects"), "0");
  EXPECT_EQ(TSmtpServer::One(Parsed, "rcpt"), "ops@x.test,jane@x.test,hidden@x.test");
  EXPECT_EQ(TSmtpServer::One(Parsed, "header_names"),
            "Date,From,To,Cc,Subject,Message-ID,MIME-Version,Content-Type");
  EXPECT_EQ(TSmtpServer::One(Parsed, "From"), "\"Hostwätch \\\"alerts\\\"\" <alice@example.test>");
  EXPECT_EQ(TSmtpServer::One(Parsed, "To"), "Ops Team <ops@x.test>, refuse@x.test");
  EXPECT_EQ(TSmtpServer::One(Parsed, "Cc"), "\"Doe, Jane\" <jane@x.test>");
  EXPECT_EQ(TSmtpServer::One(Parsed, "Subject"), Msg.Subject);
  EXPECT_EQ(TSmtpServer::One(Parsed, "MIME-Version"), "1.0");
  EXPECT_EQ(TSmtpServer::One(Parsed, "multipart"), "multipart/mixed");
  // Line breaks arrive as CR LF; the one before a boundary belongs to the boundary.
  std::string Expected = Body;
  for (std::size_t P = 0; (P = Expected.find('\n', P)) != std::string::npos; P += 2) Expected.replace(P, 1, "\r\n");
  EXPECT_EQ(TSmtpServer::All(Parsed, "part"),
            (std::vector<std::string>{"text/plain;utf-8;;;" + smtppeer::Hex(Expected),
                                      "application/octet-stream;;dump.bin;attachment;" + smtppeer::Hex(Binary),
                                      "text/csv;;hosts.csv;inline;" + smtppeer::Hex(std::string(3000, 'c'))}));
}

TEST_F(SmtpClient, RefusedRecipientsResetOrDropTheTransfer) {
  // One at a time: the refusal names the recipient, RSET follows and the connection serves on.
  auto C = Client(FServer.Ports.StartTls, S::smsStartTlsRequired);
  C->Connect();
  try {
    C->Send(SimpleMessage("bob@x.test, refuse@x.test"));
    FAIL() << "a refused recipient was ignored";
  } catch (const EVarrowSmtpError& E) {
    EXPECT_EQ(E.ReplyCode(), 550);
    EXPECT_STREQ(E.what(), "SMTP 550: refuse@x.test: 5.1.1 no such user here");
  }
  EXPECT_TRUE(FServer.HasEvent("RSET"));
  EXPECT_TRUE(C->Active());
  C->Send(SimpleMessage("bob@x.test"));
  EXPECT_EQ(FServer.MessageCount(), 1);

  // Pipelined: the server already waits for the message after 354, so the connection is dropped.
  C->UsePipelining = true;
  EXPECT_EQ(ExceptionText([&] { C->Send(SimpleMessage("refuse@x.test, bob@x.test")); }),
            "SMTP 550: refuse@x.test: 5.1.1 no such user here");
  EXPECT_FALSE(C->Active());
  EXPECT_EQ(FServer.MessageCount(), 1);

  // 421 to RCPT ends the connection at once, without RSET.
  C = Client(FServer.Ports.StartTls, S::smsStartTlsRequired);
  C->Connect();
  const std::size_t EventsBefore = FServer.Events().size();
  try {
    C->Send(SimpleMessage("closing@x.test"));
    FAIL() << "421 ignored";
  } catch (const EVarrowSmtpError& E) {
    EXPECT_EQ(E.ReplyCode(), 421);
  }
  EXPECT_FALSE(C->Active());
  EXPECT_EQ(C->ReplyCode(), 421);
  const auto Events = FServer.Events();
  EXPECT_EQ(std::count(Events.begin() + static_cast<std::ptrdiff_t>(EventsBefore), Events.end(), "RSET"), 0);
  EXPECT_EQ(ExceptionText([&] { C->Send(SimpleMessage("bob@x.test")); }), "SMTP client is not connected");
  EXPECT_NO_THROW(C->Disconnect());
}

TEST_F(SmtpClient, StartTlsInjectionAndBadCertificatesAreRefused) {
  auto C = Client(FServer.Ports.Inject, S::smsStartTls);
  C->UserName = smtppeer::USER;
  C->Password = smtppeer::PASSWORD;
  C->Connect();
  EXPECT_EQ(ExceptionText([&] { C->Authenticate(); }), "SMTP server sent plaintext after accepting STARTTLS");
  EXPECT_FALSE(C->Active());
  EXPECT_TRUE(WaitForEvent("INJECT STARTTLS then=0")) << "nothing may follow the refused STARTTLS";

  for (S Security : {S::smsStartTls, S::smsStartTlsRequired}) {
    C = Client(FServer.Ports.BadCert, Security);
    C->UserName = smtppeer::USER;
    C->Password = smtppeer::PASSWORD;
    C->Connect();
    const std::string Error = ExceptionText([&] { C->Authenticate(); });
    EXPECT_NE(Error.find("TLS"), std::string::npos) << Error;
    EXPECT_FALSE(C->Active());
  }
  for (const std::string& Event : FServer.Events()) EXPECT_EQ(Event.rfind("AUTH", 0), std::string::npos) << Event;
}

TEST_F(SmtpClient, CredentialsNeverTravelUnencryptedToAnotherMachine) {
  // Required STARTTLS against a server without it: no connection is left.
  auto C = Client(FServer.Ports.Plain, S::smsStartTlsRequired);
  C->Connect();
  EXPECT_EQ(ExceptionText([&] { C->Authenticate(); }), "SMTP server does not advertise required STARTTLS");
  EXPECT_FALSE(C->Active());

  // Optional STARTTLS and plain SMTP, with the server standing in for a remote one.
  struct TRow {
    S Security;
    std::string Error;
  };
  const std::vector<TRow> Rows = {
      {S::smsStartTls, "SMTP server did not start TLS: credentials are not sent over an unencrypted connection"},
      {S::smsNone,
       "SMTP credentials are not sent without encryption: plain SMTP with a password is allowed only to this machine; "
       "use STARTTLS or TLS"},
  };
  for (const TRow& Row : Rows) {
    C = Client(FServer.Ports.Plain, Row.Security);
    C->TrustLoopbackPlaintext = false;
    C->UserName = smtppeer::USER;
    C->Password = smtppeer::PASSWORD;
    C->Connect();
    EXPECT_EQ(ExceptionText([&] { C->Send(SimpleMessage("bob@x.test")); }), Row.Error);
    C->Disconnect();
  }
  for (const std::string& Event : FServer.Events()) EXPECT_EQ(Event.rfind("AUTH", 0), std::string::npos) << Event;

  // Without credentials the same servers take mail; on loopback the password may go in clear.
  C = Client(FServer.Ports.Plain, S::smsStartTls);
  C->TrustLoopbackPlaintext = false;
  C->Connect();
  C->Send(SimpleMessage("bob@x.test"));
  C->Disconnect();
  C = Client(FServer.Ports.Plain, S::smsNone, "mechs-PLAIN");
  C->Host = "127.0.0.1";
  C->UserName = smtppeer::USER;
  C->Password = smtppeer::PASSWORD;
  C->Connect();
  C->Send(SimpleMessage("bob@x.test"));
  EXPECT_TRUE(FServer.HasEvent("AUTH PLAIN ok tls=False"));
  EXPECT_EQ(TSmtpServer::One(FServer.Message(2), "tls"), "False");

  // A server that has vanished: Disconnect returns quietly.
  FServer.Stop();
  EXPECT_NO_THROW(C->Disconnect());
  EXPECT_FALSE(C->Active());
}

TEST_F(SmtpClient, OldAndSilentServers) {
  // EHLO refused: HELO follows and no capability is known, so there is nothing to log in with.
  auto C = Client(FServer.Ports.Helo, S::smsNone);
  C->Connect();
  EXPECT_EQ(C->ReplyCode(), 250);
  EXPECT_TRUE(C->Capabilities.Lines.empty());
  EXPECT_TRUE(FServer.HasEvent("OLD HELO client.test"));
  C->UserName = smtppeer::USER;
  C->Password = smtppeer::PASSWORD;
  EXPECT_EQ(ExceptionText([&] { C->Authenticate(); }), "SMTP server advertises no supported authentication mechanism");
  C->Disconnect();
  EXPECT_TRUE(WaitForEvent("OLD QUIT"));

  // A server that never greets: the time limit ends the wait and no connection is left.
  TScriptedServer Silent([](TServerConnection& Connection) { Connection.WaitForPeerClose(); });
  C = Client(Silent.Port(), S::smsNone);
  C->Host = "127.0.0.1";
  C->Timeout = 300;
  EXPECT_THROW(C->Connect(), EVarrowTimeoutError);
  EXPECT_FALSE(C->Active());
  EXPECT_EQ(ExceptionText([&] { C->Send(SimpleMessage("bob@x.test")); }), "SMTP client is not connected");
  C->Host = " ";
  EXPECT_EQ(ExceptionText([&] { C->Connect(); }), "SMTP host name is empty");
}

// A server whose answer to AUTH breaks the reply framing and then sends an acceptance: the
// client must drop the connection at the broken reply, so that a second attempt cannot take the
// acceptance as its answer and count itself logged in.
TEST_F(SmtpClient, ABrokenReplyDropsTheConnection) {
  struct TRow {
    std::string Answer;
    std::string Error;
    const char* Why;
  };
  std::string TooManyLines;
  for (int I = 0; I < 257; ++I) TooManyLines += "334-x\r\n";
  const TRow Rows[] = {
      {"garbage\r\n", "SMTP reply has an invalid code", "no code"},
      {"334:x\r\n", "SMTP reply has an invalid separator", "a bad separator"},
      {TooManyLines, "SMTP reply has too many lines", "257 lines"},
      {"334 " + std::string(9000, 'a') + "\r\n", "SMTP reply line is too long", "a line of 9004 bytes"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    TScriptedServer Server([&](TServerConnection& Connection) {
      Connection.Write("220 mx.test\r\n250-mx.test\r\n250 AUTH LOGIN\r\n" + Row.Answer + "235 2.7.0 accepted\r\n");
      Connection.WaitForPeerClose();
    });
    auto C = Client(Server.Port(), S::smsNone);
    C->Host = "127.0.0.1";
    C->UserName = smtppeer::USER;
    C->Password = smtppeer::PASSWORD;
    C->Connect();
    EXPECT_EQ(ExceptionText([&] { C->Authenticate(); }), Row.Error);
    EXPECT_FALSE(C->Active());
    EXPECT_EQ(ExceptionText([&] { C->Authenticate(); }), "SMTP client is not connected");
  }
}

}  // namespace
