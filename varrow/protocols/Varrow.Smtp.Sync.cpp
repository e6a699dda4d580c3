/*
 * Runs an SMTP session: connect, greeting, optional TLS, authentication, then messages over the
 * same connection. Commands leave through WriteBytes, and ReadReply feeds what the transport
 * delivers to the parser until a reply is complete; that reply is kept as LastReply, from which
 * later steps and errors are built. Connect comes first; Send then calls Authenticate, which calls
 * StartTls. BeginOperation sets a deadline shared by the reads and writes that follow. Failures
 * while connecting or starting TLS go through AbortConnection, which clears the session state
 * together, while a failed Send first tries to keep the connection with RSET.
 */
#include "varrow/protocols/Varrow.Smtp.Sync.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "base/Base.SecureBytes.h"
#include "platform/system/System.Clock.h"
#include "varrow/Varrow.Sys.h"

namespace {

// Also the most one Read can return, so the count fits the int32_t that the parser's Feed takes.
constexpr std::size_t READ_BUFFER_SIZE = 16384;
// Answers to 334 challenges in one AUTH exchange before the client gives up.
constexpr int32_t MAX_AUTH_RESPONSES = 4;

// Used when Port is 0. Both STARTTLS modes begin in plain text on 587; on 465 the TLS handshake
// comes before the greeting.
uint16_t DefaultPort(TVarrowSmtpSecurity Security) {
  switch (Security) {
    case TVarrowSmtpSecurity::smsStartTls:
    case TVarrowSmtpSecurity::smsStartTlsRequired: return 587;
    case TVarrowSmtpSecurity::smsImplicitTls: return 465;
    default: return 25;
  }
}

// An empty list accepts any code, which leaves the decision to the caller.
bool ReplyAllowed(int32_t Code, std::initializer_list<int32_t> Accepted) {
  return Accepted.size() == 0 || std::find(Accepted.begin(), Accepted.end(), Code) != Accepted.end();
}

// Applied to RCPT replies; MAIL and the final "." need exactly 250.
bool IsAccepted(int32_t Code) { return Code >= 250 && Code <= 252; }

// 127.0.0.0/8, ::1 and IPv4-mapped 127.x: the connection never leaves this machine.
bool IsLoopbackAddress(const std::string& Address) {
  in_addr V4{};
  if (inet_pton(AF_INET, Address.c_str(), &V4) == 1) return (ntohl(V4.s_addr) >> 24) == 127;
  in6_addr V6{};
  if (inet_pton(AF_INET6, Address.c_str(), &V6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&V6)) return true;
  // A mapped address keeps its IPv4 octets in bytes 12 to 15, so byte 12 is the first one: 127 for
  // ::ffff:127.0.0.1.
  return IN6_IS_ADDR_V4MAPPED(&V6) && V6.s6_addr[12] == 127;
}

// A failed lookup and a blank name both end in "localhost", so the greeting command always has an
// argument.
std::string DefaultHeloName() {
  std::string Name;
  if (VarrowGetHostName(Name) != TVarrowIoStatus::iosOk) return "localhost";
  const std::string_view Trimmed = VarrowHttpTrim(Name);
  return Trimmed.empty() ? "localhost" : std::string(Trimmed);
}

// Outer blanks and line breaks removed; the lines of a multi-line reply joined by blanks.
std::string OneLine(const std::string& Text) {
  // Trimming comes first, so the line feed GetText puts after the last line does not turn into a
  // trailing blank: "No such\nuser\n" gives "No such user".
  std::string Result(VarrowHttpTrim(Text));
  std::replace(Result.begin(), Result.end(), '\n', ' ');
  return Result;
}

// Wraps a TLS transport over Inner; argument errors of the TLS layer become EVarrowException.
std::unique_ptr<TVarrowStreamTransport> WrapTls(std::unique_ptr<TVarrowStreamTransport> Inner, const std::string& Name) {
  // Inner is already moved out of the caller's Transport. If this throws, the plain transport is
  // gone too, and the caller has to abort the session.
  try {
    return std::make_unique<TVarrowTlsTransport>(std::move(Inner), Name);
  } catch (const EVarrowException&) {
    // Passed on unchanged, so its own type and code survive; the handler below would replace them
    // with a plain exception of code 0.
    throw;
  } catch (const std::exception& E) {
    throw EVarrowException(std::string("TLS: ") + E.what(), 0);
  }
}

}  // namespace

TVarrowSmtpClient::TVarrowSmtpClient() : FReadBuffer(READ_BUFFER_SIZE) {}

// Disconnect sends QUIT if the session is still active, so destruction can wait for a server
// reply. The password is overwritten before its string releases the memory.
TVarrowSmtpClient::~TVarrowSmtpClient() {
  Disconnect();
  SecureWipe(Password.data(), Password.size());
}

bool TVarrowSmtpClient::Active() const { return Transport && Transport->Active(); }

bool TVarrowSmtpClient::Secure() const { return Transport && Transport->Secure(); }

// ---- Time limits ----------------------------------------------------------------------------

void TVarrowSmtpClient::BeginOperation() {
  // A deadline of 0 means no total limit. With the tick count at 10000 and TotalTimeout 30000 the
  // deadline is 40000, and it holds for all steps until the next BeginOperation.
  FDeadline = TotalTimeout > 0 ? GetTickCount64() + static_cast<uint64_t>(TotalTimeout) : 0;
}

// Gives the milliseconds left, or 0 for no limit. A spent deadline throws instead of returning 0,
// so the two cannot be confused.
int32_t TVarrowSmtpClient::RemainingBudget() {
  if (FDeadline == 0) return 0;
  const uint64_t Now = GetTickCount64();
  if (Now >= FDeadline) throw EVarrowTimeoutError("SMTP operation exceeded its total timeout", 0);
  return static_cast<int32_t>(std::min<uint64_t>(FDeadline - Now, 2147483647u));
}

void TVarrowSmtpClient::ArmTimeout() {
  if (!Transport) return;
  if (FDeadline == 0) {
    Transport->SetTimeout(Timeout);
    return;
  }
  const int32_t Remaining = RemainingBudget();
  // The smaller limit wins, and a Timeout of 0 adds none: Timeout 60000 with 12000 left arms
  // 12000. It must be armed anew before each transfer because the remainder shrinks.
  Transport->SetTimeout(Timeout > 0 ? std::min(Timeout, Remaining) : Remaining);
}

// ---- Replies and commands -------------------------------------------------------------------

void TVarrowSmtpClient::SetLastReply(std::unique_ptr<TVarrowSmtpReply> Reply) { LastReply = std::move(Reply); }

std::unique_ptr<TVarrowSmtpReply> TVarrowSmtpClient::ReadReply() {
  // A reply the parser refuses leaves no way to tell where the next one starts: the connection
  // is dropped, so nothing the server sends after it is taken for the answer to a later command.
  const auto Parse = [this](auto Step) {
    try {
      return Step();
    } catch (const EVarrowException&) {
      AbortConnection();
      throw;
    }
  };
  for (;;) {
    // Buffered bytes are tried before the transport. One read may bring several pipelined replies,
    // and waiting for more input while one is already here could block until the timeout.
    if (auto Reply = Parse([this] { return Parser.TryTake(); })) return Reply;
    if (!Active()) throw EVarrowDisconnected("SMTP connection is not active", 0);
    ArmTimeout();
    const uint64_t Count = Transport->Read(FReadBuffer.data(), FReadBuffer.size());
    // A count of 0 is the end of the stream; any partial reply in the parser is dropped with the
    // connection.
    if (Count == 0) {
      AbortConnection();
      throw EVarrowDisconnected("SMTP server closed before completing its reply", 0);
    }
    Parse([this, Count] { Parser.Feed(FReadBuffer.data(), static_cast<int32_t>(Count)); });
  }
}

void TVarrowSmtpClient::CheckReply(const TVarrowSmtpReply& Reply, std::initializer_list<int32_t> Accepted) {
  // 421 means the server is closing the session, so it is handled before the accepted list and
  // throws even where any code is accepted. AbortConnection leaves LastReply alone, so Reply stays
  // valid for the message.
  if (Reply.Code == 421) {
    AbortConnection();
    throw EVarrowSmtpError(Reply.Code, Reply.GetText());
  }
  if (!ReplyAllowed(Reply.Code, Accepted)) throw EVarrowSmtpError(Reply.Code, Reply.GetText());
}

void TVarrowSmtpClient::WriteBytes(const TVarrowBytes& Bytes) {
  if (!Active()) throw EVarrowDisconnected("SMTP connection is not active", 0);
  if (Bytes.empty()) return;
  ArmTimeout();
  Transport->Write(Bytes.data(), Bytes.size());
}

// Takes the next reply without sending anything, for commands already written as a batch. Of the
// complete replies only 421 throws; the caller judges the other codes.
int32_t TVarrowSmtpClient::ReadAnyReply() {
  SetLastReply(ReadReply());
  CheckReply(*LastReply, {});
  return LastReply->Code;
}

int32_t TVarrowSmtpClient::SendCmd(std::string_view Line, std::initializer_list<int32_t> Accepted) {
  // VarrowSmtpCommand raises on a line break before anything is written, so one call sends one
  // command and the replies stay in step with the commands.
  WriteBytes(VarrowSmtpCommand(Line));
  // Stored before the check, so ReplyCode and ReplyText still describe the refused reply after
  // CheckReply throws.
  SetLastReply(ReadReply());
  CheckReply(*LastReply, Accepted);
  return LastReply->Code;
}

// TryAuthenticate uses this as the text of a 334 challenge; without a reply it is empty.
std::string TVarrowSmtpClient::FirstReplyLine() const {
  if (!LastReply || LastReply->Lines.empty()) return std::string();
  return std::string(VarrowHttpTrim(LastReply->Lines.front()));
}

// Old capabilities go first, so none learned before TLS outlives the new greeting. Any EHLO answer
// other than 250 leads to HELO, except 421, which throws. After HELO the list stays empty, so
// STARTTLS, AUTH and PIPELINING count as not offered.
void TVarrowSmtpClient::SendHello() {
  Capabilities.Clear();
  std::string Name(VarrowHttpTrim(HeloName));
  if (Name.empty()) Name = DefaultHeloName();
  if (UseEhlo && SendCmd("EHLO " + Name, {}) == 250) {
    Capabilities.AssignReply(*LastReply);
    return;
  }
  SendCmd("HELO " + Name, {250});
}

// Closes without QUIT. LastReply and RejectedRecipients are kept, so callers can still report what
// went wrong.
void TVarrowSmtpClient::AbortConnection() {
  Transport.reset();
  Parser.Reset();
  Capabilities.Clear();
  FAuthenticated = false;
  FPeerLoopback = false;
}

// ---- Connection -----------------------------------------------------------------------------

void TVarrowSmtpClient::Connect() {
  if (Active()) throw EVarrowException("SMTP client is already connected", 0);
  // A transport that is no longer active may leave parser bytes and capabilities behind, which
  // must not leak into the new session.
  if (Transport) AbortConnection();
  const std::string TheHost(VarrowHttpTrim(Host));
  if (TheHost.empty()) throw EVarrowException("SMTP host name is empty", 0);
  BeginOperation();
  const uint16_t ThePort = Port != 0 ? Port : DefaultPort(Security);
  std::unique_ptr<TVarrowTcpSocket> Socket;
  try {
    Socket = std::make_unique<TVarrowTcpSocket>();
    Socket->SetTimeout(Timeout);
    Socket->SetConnectTimeout(ConnectTimeout);
    if (FDeadline != 0) {
      const int32_t Budget = RemainingBudget();
      // The total limit also caps the connect: ConnectTimeout 20000 with about 15000 left becomes
      // about 15000, and a ConnectTimeout of 0 takes the whole remainder.
      if (ConnectTimeout == 0 || Budget < ConnectTimeout) Socket->SetConnectTimeout(Budget);
    }
    Socket->Connect(TheHost, ThePort);
    // Has to be read before the socket moves into the transport. It tests the address of the
    // connected endpoint, not the host name the caller gave.
    const bool Loopback = IsLoopbackAddress(Socket->Endpoint.Address);
    Transport = std::make_unique<TVarrowSocketTransport>(std::move(Socket));
    FPeerLoopback = Loopback;
    // With implicit TLS the handshake precedes the server's 220, so it must finish before the
    // first ReadReply. It does not pass through ReadReply or WriteBytes, hence its own ArmTimeout.
    if (Security == TVarrowSmtpSecurity::smsImplicitTls) {
      Transport = WrapTls(std::move(Transport), TheHost);
      ArmTimeout();
      static_cast<TVarrowTlsTransport&>(*Transport).Handshake();
    }
    SetLastReply(ReadReply());
    CheckReply(*LastReply, {220});
    SendHello();
    FAuthenticated = false;
  } catch (...) {
    Socket.reset();
    AbortConnection();
    throw;
  }
}

// Does nothing when the link is already encrypted or the mode does not ask for STARTTLS. With
// smsStartTls, a missing offer or a refusal leaves the session in plain text, and
// NeedCredentialsSafe later decides whether a password may be sent. With smsStartTlsRequired both
// end the connection.
void TVarrowSmtpClient::StartTls() {
  if (Secure() || Security == TVarrowSmtpSecurity::smsNone || Security == TVarrowSmtpSecurity::smsImplicitTls) return;
  const bool Required = Security == TVarrowSmtpSecurity::smsStartTlsRequired;
  if (!Capabilities.Has("STARTTLS")) {
    if (!Required) return;
    AbortConnection();
    throw EVarrowException("SMTP server does not advertise required STARTTLS", 0);
  }
  const int32_t Code = SendCmd("STARTTLS", {});
  if (Code != 220) {
    if (!Required) return;
    const std::string Text = ReplyText();
    AbortConnection();
    throw EVarrowSmtpError(Code, Text);
  }
  // Anything the server sent after its 220 arrived unprotected and could be taken for a reply
  // of the secured session (STARTTLS command injection).
  if (Parser.GetBuffered() > 0) {
    AbortConnection();
    throw EVarrowException("SMTP server sent plaintext after accepting STARTTLS", 0);
  }
  try {
    Transport = WrapTls(std::move(Transport), std::string(VarrowHttpTrim(Host)));
    ArmTimeout();
    static_cast<TVarrowTlsTransport&>(*Transport).Handshake();
    // The greeting is repeated because the server may offer other capabilities under TLS, such as
    // AUTH mechanisms it held back before.
    SendHello();
  } catch (...) {
    AbortConnection();
    throw;
  }
}

// Must run before the first AUTH command. Plain text passes only if the peer is loopback and
// TrustLoopbackPlaintext is set. The two messages separate encryption switched off by the settings
// from encryption the server did not provide.
void TVarrowSmtpClient::NeedCredentialsSafe() {
  if (Secure() || (FPeerLoopback && TrustLoopbackPlaintext)) return;
  if (Security == TVarrowSmtpSecurity::smsNone)
    throw EVarrowException(
        "SMTP credentials are not sent without encryption: plain SMTP with a password is allowed only to "
        "this machine; use STARTTLS or TLS",
        0);
  throw EVarrowException("SMTP server did not start TLS: credentials are not sent over an unencrypted connection", 0);
}

// Returns true or throws. FAuthenticated means this step is finished, not that a password was
// sent: it is also set without credentials or with samNone.
bool TVarrowSmtpClient::Authenticate() {
  if (!Active()) throw EVarrowDisconnected("SMTP client is not connected", 0);
  // Started before the early return, so each Send on an authenticated connection gets a fresh
  // total time limit.
  BeginOperation();
  if (FAuthenticated) return true;
  StartTls();
  if ((UserName.empty() && Password.empty()) || AuthMechanism == TVarrowSmtpAuthMechanism::samNone) {
    FAuthenticated = true;
    return true;
  }
  if (AuthMechanism != TVarrowSmtpAuthMechanism::samAutomatic) {
    // A mechanism asked for by name is not replaced by another; samNone as the result ends the
    // attempt.
    const TVarrowSmtpAuthMechanism M = VarrowSmtpChooseAuth(Capabilities, AllowedAuthMechanisms, AuthMechanism);
    if (M == TVarrowSmtpAuthMechanism::samNone)
      throw EVarrowException("requested SMTP AUTH mechanism is not advertised", 0);
    NeedCredentialsSafe();
    if (!TryAuthenticate(M)) {
      if (LastReply) throw EVarrowSmtpError(LastReply->Code, LastReply->GetText());
      throw EVarrowException("SMTP authentication failed", 0);
    }
    FAuthenticated = true;
    return true;
  }
  bool Tried = false;
  int32_t RememberedCode = 0;
  std::string RememberedText;
  for (TVarrowSmtpAuthMechanism M : VarrowSmtpAutomaticAuthPreference) {
    if (!AllowedAuthMechanisms.Contains(M) || !Capabilities.HasAuth(M)) continue;
    // Checked once, after the filter above, so a server with no usable mechanism is reported as
    // such and not as an encryption problem.
    if (!Tried) NeedCredentialsSafe();
    Tried = true;
    if (TryAuthenticate(M)) {
      FAuthenticated = true;
      break;
    }
    // The first refusal is the one reported, unless LOGIN or PLAIN later gets 535. If CRAM-MD5
    // gets 504 and PLAIN then gets 535, the error carries 535.
    if (RememberedCode == 0) {
      RememberedCode = ReplyCode();
      RememberedText = ReplyText();
    }
    if (!Active()) break;
    // A refused LOGIN or PLAIN refused the credentials themselves; a CRAM refusal may only mean
    // the server keeps no usable secret for it, so the next mechanism still gets its turn.
    if (ReplyCode() == 535 && (M == TVarrowSmtpAuthMechanism::samLogin || M == TVarrowSmtpAuthMechanism::samPlain)) {
      RememberedCode = ReplyCode();
      RememberedText = ReplyText();
      break;
    }
  }
  if (!FAuthenticated) {
    if (!Tried) throw EVarrowException("SMTP server advertises no supported authentication mechanism", 0);
    throw EVarrowSmtpError(RememberedCode, RememberedText);
  }
  return true;
}

// True only on 235; any other final code gives false, and connection errors pass through as
// exceptions. PLAIN and XOAUTH2 send their data in the AUTH line itself, while the others wait for
// a 334.
bool TVarrowSmtpClient::TryAuthenticate(TVarrowSmtpAuthMechanism Mechanism) {
  const std::string Initial = VarrowSmtpAuthInitial(Mechanism, UserName, Password);
  std::string Line = "AUTH " + VarrowSmtpAuthName(Mechanism);
  if (!Initial.empty()) Line += " " + Initial;
  int32_t Code = SendCmd(Line, {});
  SecureWipe(Line.data(), Line.size());
  if (Code == 235) return true;
  // At most four answers, steps 0 to 3; if the server replies 334 to the last one too, the result
  // is false.
  for (int32_t Step = 0; Code == 334 && Step < MAX_AUTH_RESPONSES; ++Step) {
    std::string Response;
    try {
      Response = VarrowSmtpAuthChallenge(Mechanism, Step, FirstReplyLine(), UserName, Password);
    } catch (...) {
      try {
        // "*" cancels the exchange, so the server stops waiting for an answer. An error from the
        // cancel is swallowed, and the throw below passes on the original one.
        SendCmd("*", {});
      } catch (const std::exception&) {
      }
      throw;
    }
    Code = SendCmd(Response, {});
    SecureWipe(Response.data(), Response.size());
    if (Code == 235) return true;
  }
  return false;
}

// ---- Transfer -------------------------------------------------------------------------------

void TVarrowSmtpClient::Send(const TVarrowMailMessage& Message) {
  if (!Active()) throw EVarrowDisconnected("SMTP client is not connected", 0);
  Authenticate();
  std::vector<std::string> Recipients;
  // Recipients, sender and the complete message are prepared before MAIL, so an invalid address
  // fails while the server has no transaction open and no RSET is needed.
  Message.AddRecipients(Recipients);
  if (Recipients.empty()) throw EVarrowException("mail message has no recipients", 0);
  const std::string From = Message.EnvelopeFrom();
  const TVarrowBytes Data = Message.BuildData();
  // The list covers one send. After a partial delivery that succeeded, it tells the caller who was
  // refused.
  RejectedRecipients.clear();
  try {
    if (UsePipelining && Capabilities.Has("PIPELINING"))
      SendPipelined(From, Recipients, Data);
    else
      SendSequential(From, Recipients, Data);
  } catch (...) {
    ResetAfterError();
    throw;
  }
}

void TVarrowSmtpClient::SendSequential(const std::string& From, const std::vector<std::string>& Recipients,
                                       const TVarrowBytes& Data) {
  SendCmd("MAIL FROM:<" + From + ">", {250});
  int32_t RememberedCode = 0;
  std::string RememberedText;
  bool AnyAccepted = false;
  for (const std::string& Recipient : Recipients) {
    const int32_t Code = SendCmd("RCPT TO:<" + Recipient + ">", {});
    if (IsAccepted(Code)) {
      AnyAccepted = true;
      continue;
    }
    // An entry is the recipient, "=", the code and the text on one line, ending for instance in
    // "=550 No such user".
    RejectedRecipients.push_back(Recipient + "=" + std::to_string(Code) + " " + OneLine(ReplyText()));
    if (RememberedCode == 0) {
      RememberedCode = Code;
      RememberedText = ReplyText();
    }
    // Without partial delivery the first refusal stops the send before DATA, so nobody gets the
    // message.
    if (!AllowPartialDelivery) throw EVarrowSmtpError(Code, Recipient + ": " + ReplyText());
  }
  // Send guarantees at least one recipient, so if none was accepted a refusal has been remembered.
  if (!AnyAccepted) throw EVarrowSmtpError(RememberedCode, RememberedText);
  SendCmd("DATA", {354});
  // The stuffed data ends with CR LF, so the "." that follows stands on a line of its own. A text
  // line ".x" travels as "..x" and cannot end the message early.
  WriteBytes(VarrowSmtpDotStuff(Data));
  SendCmd(".", {250});
}

void TVarrowSmtpClient::SendPipelined(const std::string& From, const std::vector<std::string>& Recipients,
                                      const TVarrowBytes& Data) {
  // The whole envelope goes out in one write, and the replies come back in the same order: three
  // recipients make five replies, for MAIL, each RCPT and DATA. DATA has to be last because the
  // message may follow only after a 354.
  TVarrowBytes Batch = VarrowSmtpCommand("MAIL FROM:<" + From + ">");
  for (const std::string& Recipient : Recipients) {
    const TVarrowBytes Command = VarrowSmtpCommand("RCPT TO:<" + Recipient + ">");
    Batch.insert(Batch.end(), Command.begin(), Command.end());
  }
  const TVarrowBytes DataCommand = VarrowSmtpCommand("DATA");
  Batch.insert(Batch.end(), DataCommand.begin(), DataCommand.end());
  WriteBytes(Batch);

  int32_t RememberedCode = 0;
  std::string RememberedText;
  const auto Remember = [&](int32_t Code, const std::string& Text) {
    // Only the first refusal counts; later ones are often just its consequence, such as RCPT
    // refused after a failed MAIL.
    if (RememberedCode != 0) return;
    RememberedCode = Code;
    RememberedText = Text;
  };
  const bool MailOk = ReadAnyReply() == 250;
  if (!MailOk) Remember(ReplyCode(), ReplyText());
  bool AnyAccepted = false;
  bool AnyRefused = false;
  // All replies are read even after a refusal; one left unread would be taken for the answer to a
  // later command.
  for (const std::string& Recipient : Recipients) {
    const int32_t Code = ReadAnyReply();
    if (IsAccepted(Code)) {
      AnyAccepted = true;
      continue;
    }
    AnyRefused = true;
    RejectedRecipients.push_back(Recipient + "=" + std::to_string(Code) + " " + OneLine(ReplyText()));
    Remember(Code, Recipient + ": " + ReplyText());
  }
  const bool DataOk = ReadAnyReply() == 354;
  // Two recipients accepted and one refused pass only with AllowPartialDelivery; with none
  // accepted the envelope fails in either case.
  const bool EnvelopeOk = MailOk && AnyAccepted && (!AnyRefused || AllowPartialDelivery);
  bool FinalOk = false;
  if (DataOk) {
    // The server waits for a message it must not get: only dropping the connection stops it
    // from taking whatever comes next as the message.
    if (!EnvelopeOk) {
      AbortConnection();
      throw EVarrowSmtpError(RememberedCode, RememberedText);
    }
    WriteBytes(VarrowSmtpDotStuff(Data));
    FinalOk = SendCmd(".", {}) == 250;
    if (!FinalOk) Remember(ReplyCode(), ReplyText());
  } else {
    Remember(ReplyCode(), ReplyText());
  }
  // Each way to fail has called Remember by now, so the error carries the code of a real reply.
  if (!EnvelopeOk || !DataOk || !FinalOk) throw EVarrowSmtpError(RememberedCode, RememberedText);
}

// RSET discards the sender and recipients, so the connection can carry another message. Its reply
// replaces LastReply; the refusal that ended the send remains in the exception Send rethrows. If
// RSET itself fails, the state of the session is unknown and the connection is dropped.
void TVarrowSmtpClient::ResetAfterError() {
  if (!Active() || ReplyCode() == 421) return;
  try {
    SendCmd("RSET", {});
  } catch (const std::exception&) {
    AbortConnection();
  }
}

void TVarrowSmtpClient::Disconnect() {
  if (Active()) {
    try {
      // A new deadline, since one already spent by the last operation would stop QUIT from being
      // sent. Errors are ignored because the connection is dropped either way.
      BeginOperation();
      SendCmd("QUIT", {221});
    } catch (const std::exception&) {
    }
  }
  AbortConnection();
}
