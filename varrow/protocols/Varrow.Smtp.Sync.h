// TVarrowSmtpClient submits mail over one SMTP connection on the caller's thread: Connect opens
// (plain, or TLS from the first byte) and greets; Authenticate upgrades with STARTTLS when the
// security mode asks for it and runs AUTH; Send transfers one message with MAIL, RCPT and DATA
// (pipelined when asked and offered); Disconnect says QUIT. Every failure raises an
// EVarrowException (an EVarrowSmtpError for a refused reply); a 421 reply drops the connection,
// and so does a reply the parser refuses (its framing is lost).
//
// Credentials travel only over an encrypted connection, or to a server on this machine
// (loopback): a plain connection to any other server gets no AUTH, whatever the security mode.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "varrow/Varrow.Transport.Sync.h"
#include "varrow/protocols/Varrow.Smtp.Protocol.h"

enum class TVarrowSmtpSecurity : uint8_t {
  smsNone = 0,              // port 25; STARTTLS never tried
  smsStartTls = 1,          // port 587; STARTTLS when offered and accepted, else plain
  smsStartTlsRequired = 2,  // port 587; STARTTLS must be offered and accepted
  smsImplicitTls = 3,       // port 465; TLS before the greeting
};

class TVarrowSmtpClient {
 public:
  TVarrowSmtpClient();
  // Disconnects; the password is wiped.
  ~TVarrowSmtpClient();
  TVarrowSmtpClient(const TVarrowSmtpClient&) = delete;
  TVarrowSmtpClient& operator=(const TVarrowSmtpClient&) = delete;

  void Connect();
  // True, or raises.
  bool Authenticate();
  void Send(const TVarrowMailMessage& Message);
  // QUIT when active, then drops the connection; never raises.
  void Disconnect();

  bool Active() const;
  bool Secure() const;
  int32_t ReplyCode() const { return LastReply ? LastReply->Code : 0; }
  std::string ReplyText() const { return LastReply ? LastReply->GetText() : std::string(); }

  std::string Host;
  uint16_t Port = 0;  // 0: the default port of Security
  TVarrowSmtpSecurity Security = TVarrowSmtpSecurity::smsNone;
  int32_t Timeout = 10000;         // ms, each read or write
  int32_t ConnectTimeout = 10000;  // ms, each address
  int32_t TotalTimeout = 0;        // ms, each whole operation; 0 none
  std::string HeloName;
  std::string UserName;
  std::string Password;
  bool UseEhlo = true;
  bool UsePipelining = false;
  bool AllowPartialDelivery = false;
  TVarrowSmtpAuthMechanisms AllowedAuthMechanisms = VarrowSmtpDefaultAuthMechanisms;
  TVarrowSmtpAuthMechanism AuthMechanism = TVarrowSmtpAuthMechanism::samAutomatic;
  // Whether a server reached over loopback counts as this machine, which may receive
  // credentials without TLS. Tests clear it to stand in for a remote server.
  bool TrustLoopbackPlaintext = true;

  std::unique_ptr<TVarrowStreamTransport> Transport;
  TVarrowSmtpReplyParser Parser;
  TVarrowSmtpCapabilities Capabilities;
  std::unique_ptr<TVarrowSmtpReply> LastReply;
  // One per refused recipient of the last Send: "<recipient>=<code> <text>".
  std::vector<std::string> RejectedRecipients;

 private:
  void BeginOperation();
  int32_t RemainingBudget();
  void ArmTimeout();
  void SetLastReply(std::unique_ptr<TVarrowSmtpReply> Reply);
  std::unique_ptr<TVarrowSmtpReply> ReadReply();
  void CheckReply(const TVarrowSmtpReply& Reply, std::initializer_list<int32_t> Accepted);
  void WriteBytes(const TVarrowBytes& Bytes);
  int32_t SendCmd(std::string_view Line, std::initializer_list<int32_t> Accepted);
  // Reads one reply into LastReply, refusing only 421.
  int32_t ReadAnyReply();
  void SendHello();
  void AbortConnection();
  void StartTls();
  void NeedCredentialsSafe();
  bool TryAuthenticate(TVarrowSmtpAuthMechanism Mechanism);
  void ResetAfterError();
  void SendSequential(const std::string& From, const std::vector<std::string>& Recipients, const TVarrowBytes& Data);
  void SendPipelined(const std::string& From, const std::vector<std::string>& Recipients, const TVarrowBytes& Data);
  std::string FirstReplyLine() const;

  TVarrowBytes FReadBuffer;
  bool FAuthenticated = false;
  // The connected peer is a loopback address.
  bool FPeerLoopback = false;
  uint64_t FDeadline = 0;
};
