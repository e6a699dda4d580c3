// TVarrowTlsClient: a TLS 1.0 to 1.3 client that performs no input or output of its own. The
// caller feeds it the bytes received from the server (ProcessInput), sends what TakeOutgoing
// hands out, protects application data with Write and reads decrypted data with ReadAppData.
// It owns the whole connection state: record framing, the handshake of every version, the
// server's certificates and key, and all secrets, which are wiped as soon as they are spent.
//
// Every failure of received data or of the handshake makes the client failed: a fatal alert is
// queued for the server, FailureMessage and FailureAlert say why, and the state stays
// tcsFailed. Only misuse by the caller is raised (EVarrowTlsError, alert 80).
// No lock: one thread at a time drives a client.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "varrow/tls/Varrow.Tls.Keys.h"
#include "varrow/tls/Varrow.Tls.RecordLayer.h"
#include "varrow/tls/Varrow.Tls.Types.h"

class TVarrowTlsWriter;

// tcsIdle -> tcsHandshaking                         [StartHandshake]
// tcsHandshaking -> tcsEstablished                  [SendTls13ClientFlight, ProcessTls12Finished]
// tcsHandshaking, tcsEstablished -> tcsClosing      [SendClose] (tcsClosed once the peer closed)
// tcsHandshaking .. tcsClosing -> tcsClosed         [ProcessAlert: close_notify]
// any state but tcsIdle -> tcsFailed                [SetFailure]; tcsFailed is final
enum class TVarrowTlsClientState : uint8_t { tcsIdle, tcsHandshaking, tcsEstablished, tcsClosing, tcsClosed, tcsFailed };

// TLS 1.3: hsWaitServerHello -> hsWaitEncryptedExtensions -> hsWaitCertificateOrRequest
//   -> (CertificateRequest) hsWaitCertificate -> hsWaitCertificateVerify -> hsWaitFinished -> hsDone
// TLS 1.0-1.2: hsWaitServerHello -> hsWaitLegacyCertificate -> (ECDHE, DHE) hsWaitServerKeyExchange
//   -> hsWaitServerHelloDone -> hsWaitChangeCipherSpec -> hsWaitLegacyFinished -> hsDone
enum class TVarrowTlsHandshakeStep : uint8_t {
  hsNone,
  hsWaitServerHello,
  hsWaitEncryptedExtensions,
  hsWaitCertificateOrRequest,
  hsWaitCertificate,
  hsWaitCertificateVerify,
  hsWaitFinished,
  hsWaitLegacyCertificate,
  hsWaitServerKeyExchange,
  hsWaitServerHelloDone,
  hsWaitChangeCipherSpec,
  hsWaitLegacyFinished,
  hsDone,
};

enum class TVarrowTlsProcessResult : uint8_t {
  tprProgress,  // at least one whole record was processed
  tprNeedMore,  // no complete record yet
  tprFailed,    // the client is failed
};

// Named groups of the key exchange.
enum : uint16_t {
  VarrowTlsGroupSecp256r1 = 0x0017,
  VarrowTlsGroupSecp384r1 = 0x0018,
  VarrowTlsGroupX25519 = 0x001D,
};

class TVarrowTlsClient {
 public:
  explicit TVarrowTlsClient(std::string_view ServerName);
  ~TVarrowTlsClient();
  TVarrowTlsClient(const TVarrowTlsClient&) = delete;
  TVarrowTlsClient& operator=(const TVarrowTlsClient&) = delete;

  // Once, in tcsIdle: queues the ClientHello. A failure (a server name that cannot be sent,
  // no random bytes) leaves the client failed with nothing queued and is raised.
  void StartHandshake();
  // Appends received bytes and processes every complete record. Errors in the data never
  // escape: they fail the client and give tprFailed.
  TVarrowTlsProcessResult ProcessInput(std::span<const uint8_t> Buffer, int64_t Offset, int64_t Count);
  TVarrowTlsProcessResult ProcessInput(std::span<const uint8_t> Buffer) {
    return ProcessInput(Buffer, 0, static_cast<int64_t>(Buffer.size()));
  }
  // Moves up to Count bytes that must be sent into Buffer[Offset...]; works in every state, so
  // the fatal alert of a failure can still be sent.
  int32_t TakeOutgoing(std::span<uint8_t> Buffer, int64_t Offset, int64_t Count);
  // Protects application data into records of at most 16384 bytes; returns Count. Only while
  // established and before SendClose.
  int32_t Write(std::span<const uint8_t> Buffer, int64_t Offset, int64_t Count);
  int32_t Write(std::span<const uint8_t> Buffer) { return Write(Buffer, 0, static_cast<int64_t>(Buffer.size())); }
  // Moves up to Count decrypted bytes into Buffer[Offset...].
  int32_t ReadAppData(std::span<uint8_t> Buffer, int64_t Offset, int64_t Count);
  // Queues close_notify once; afterwards Write is refused.
  void SendClose();
  // A copy of the DER bytes of certificate Index as the server sent it (0 = leaf).
  TBytes PeerCertificate(int32_t Index) const;

  TVarrowTlsClientState State() const { return FState; }
  TVarrowTlsHandshakeStep HandshakeStep() const { return FHandshakeStep; }
  TVarrowTlsVersion Version() const { return FVersion; }
  // The selected suite (0 before the ServerHello).
  uint16_t CipherSuite() const { return FCipherInfo.Suite; }
  // The group of the ECDHE or TLS 1.3 key exchange (0 before it is known, and for DHE and RSA).
  uint16_t KeyExchangeGroup() const { return FExchangeGroup; }
  bool ExtendedMasterSecret() const { return FExtendedMasterSecret; }
  bool RetryReceived() const { return FRetryReceived; }
  bool PeerClosed() const { return FPeerClosed; }
  bool CloseSent() const { return FCloseSent; }
  bool HandshakeComplete() const { return FHandshakeComplete; }
  bool IsHandshaking() const { return FState == TVarrowTlsClientState::tcsHandshaking; }
  const std::string& FailureMessage() const { return FFailureMessage; }
  uint8_t FailureAlert() const { return FFailureAlert; }
  const std::string& ServerName() const { return FServerName; }
  int32_t PendingOutgoing() const { return FOutgoingQueue.Count(); }
  int32_t PendingAppData() const { return FAppDataQueue.Count(); }
  int32_t PeerCertificateCount() const { return static_cast<int32_t>(FPeerCertificates.size()); }

 private:
  friend struct TVarrowTlsClientTestAccess;

  // Records and content.
  void ProcessRecords(int32_t& Processed);
  void ProcessRecord(uint8_t Type, uint16_t RecordVersion, std::span<uint8_t> Fragment);
  void ProcessContent(uint8_t Type, std::span<const uint8_t> Data);
  void ProcessHandshakeMessages();
  void ProcessHandshakeMessage(const TBytes& Message);
  void ProcessAlert(std::span<const uint8_t> Data);
  void QueueBytes(std::span<const uint8_t> Bytes);
  void QueueHandshake(std::span<const uint8_t> Message, bool Encrypted);
  void QueueAlert(uint8_t Level, uint8_t Description);
  void SetFailure(const std::string& Message, uint8_t Alert, bool SendAlert);
  void ClearSecrets();
  void ClearPeerCertificates();

  // Hellos.
  TBytes BuildClientHello();
  void GenerateKeyShare(uint16_t Group);
  void ProcessServerHello(const TBytes& Message);
  void ProcessHelloRetryRequest(const TBytes& Message, uint16_t Group, TBytes&& Cookie);

  // Server certificates, shared by every version: reads the list, verifies the chain for
  // ServerName and takes the leaf's key.
  void ReadCertificateList(std::span<const uint8_t> List, bool Tls13);
  void AcceptServerCertificates();

  // TLS 1.3.
  std::unique_ptr<TVarrowTlsRecordProtection> Tls13Protection(std::span<const uint8_t> Secret) const;
  void DeriveTls13HandshakeKeys(std::span<const uint8_t> SharedSecret);
  void ProcessTls13EncryptedExtensions(const TBytes& Message);
  void ProcessTls13CertificateRequest(const TBytes& Message);
  void ProcessTls13Certificate(const TBytes& Message);
  void ProcessTls13CertificateVerify(const TBytes& Message);
  void ProcessTls13Finished(const TBytes& Message);
  void DeriveTls13ApplicationKeys();
  void SendTls13ClientFlight();
  void ProcessTls13PostHandshake(const TBytes& Message);
  void UpdateTls13TrafficSecret(TBytes& Secret, std::unique_ptr<TVarrowTlsRecordProtection>& Protection);
  void SendTls13KeyUpdate();

  // TLS 1.0 to 1.2.
  void ProcessTls12Handshake(const TBytes& Message);
  void ProcessTls12Certificate(const TBytes& Message);
  void ProcessTls12ServerKeyExchange(const TBytes& Message);
  void ProcessTls12CertificateRequest(const TBytes& Message);
  void ProcessTls12ServerHelloDone(const TBytes& Message);
  void SendTls12ClientFlight();
  void ProcessTls12ChangeCipherSpec(std::span<const uint8_t> Data);
  void ProcessTls12Finished(const TBytes& Message);
  TBytes LegacyPrf(std::span<const uint8_t> Secret, std::string_view Label, std::span<const uint8_t> Seed,
                   int64_t Length) const;
  TBytes LegacyTranscriptDigest() const;
  TBytes ComputeClientKeyExchange(TBytes& Premaster);

  std::string FServerName;
  TVarrowTlsClientState FState = TVarrowTlsClientState::tcsIdle;
  TVarrowTlsHandshakeStep FHandshakeStep = TVarrowTlsHandshakeStep::hsNone;
  TVarrowTlsVersion FVersion = TVarrowTlsVersion::tvNone;
  TVarrowTlsCipherInfo FCipherInfo;
  uint16_t FRetrySuite = 0;
  bool FRetryReceived = false;
  bool FServerNameSent = false;
  bool FExtendedMasterSecret = false;
  bool FCertificateRequested = false;
  bool FPeerClosed = false;
  bool FCloseSent = false;
  bool FHandshakeComplete = false;
  std::string FFailureMessage;
  uint8_t FFailureAlert = 0;
  uint16_t FExchangeGroup = 0;

  TVarrowTlsByteQueue FInputQueue;
  TVarrowTlsByteQueue FHandshakeBuffer;
  TVarrowTlsByteQueue FOutgoingQueue;
  TVarrowTlsByteQueue FAppDataQueue;
  TVarrowTlsTranscript FTranscript;
  std::unique_ptr<TVarrowTlsRecordProtection> FReadProtection;
  std::unique_ptr<TVarrowTlsRecordProtection> FWriteProtection;

  TBytes FClientRandom;
  TBytes FServerRandom;
  TBytes FSessionId;
  uint16_t FKeyShareGroup = 0;
  TBytes FKeySharePrivate;  // secret
  TBytes FKeySharePublic;
  TBytes FCookie;

  // Secrets of the key schedules.
  TBytes FClientHandshakeSecret;
  TBytes FServerHandshakeSecret;
  TBytes FMasterSecret;
  TBytes FClientTrafficSecret;
  TBytes FServerTrafficSecret;
  TBytes FServerShare;
  TBytes FDhPrime;
  TBytes FDhGenerator;
  TBytes FPendingServerKey;
  TBytes FPendingServerIv;
  TBytes FPendingServerMacKey;

  std::vector<TBytes> FPeerCertificates;  // DER as received, leaf first
  std::unique_ptr<TVarrowTlsPeerKey> FPeerKey;
};

std::unique_ptr<TVarrowTlsClient> VarrowTlsCreateClient(std::string_view ServerName);

// True for an IPv6 literal (any text with a colon) or a dotted-quad IPv4 literal: four groups
// of one to three digits, each at most 255. Such names are not sent as server_name.
bool VarrowTlsIsAddressLiteral(std::string_view Text);
