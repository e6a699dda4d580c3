/*
 * Runs the client side of TLS 1.0 to 1.3 as a state machine without I/O of its own: the caller
 * passes received bytes to ProcessInput and fetches bytes to send with TakeOutgoing.
 * StartHandshake must come first and queues the ClientHello. Input is cut into records, decrypted
 * once read keys exist and sorted by content type; handshake bytes are regrouped into messages
 * that must fit FHandshakeStep. The ServerHello fixes FVersion and FCipherInfo and splits the path
 * into a TLS 1.3 and a legacy branch. Both end in tcsEstablished, after which Write and
 * ReadAppData carry data. Handlers throw on bad input, and ProcessInput turns that into tcsFailed
 * and an alert.
 */
#include "varrow/tls/Varrow.Tls.h"

#include <algorithm>
#include <cstring>

#include "base/Base.Format.h"
#include "varrow/crypto/Varrow.Crypto.Support.h"
#include "varrow/tls/Varrow.Tls.Messages.h"
#include "varrow/tls/Varrow.Tls.Verify.h"

namespace {

using enum TVarrowTlsClientState;
using enum TVarrowTlsHandshakeStep;
using enum TVarrowTlsVersion;
using enum TVarrowTlsKeyExchange;

// Below ProcessInput the exception becomes the failed state and Alert goes to the peer. Thrown
// straight from a caller-facing method such as Write, it only reports misuse and leaves the
// connection state as it was.
[[noreturn]] void Fail(const std::string& Message, uint8_t Alert) { throw EVarrowTlsError(Message, Alert); }

// Bytes that may wait before they form complete records. A record takes at most 5 + 18432 = 18437
// bytes, so 227 of the largest size fit.
constexpr int32_t MaxInputQueue = 4194304;
// 16384 + 2048, the largest protected fragment TLS 1.2 permits. TLS 1.3 allows less expansion, but
// this one limit also has to serve while the version is still unknown.
constexpr int32_t MaxRecordFragment = 18432;
constexpr int64_t MaxHandshakeBuffer = 16777219;  // one 2^24 - 1 byte message and its header
// Decrypted data the caller has not read yet. Going over it fails the connection, so a caller must
// keep draining ReadAppData while it feeds input.
constexpr int64_t MaxAppDataQueue = 16777216;
constexpr int32_t MaxPlaintextFragment = 16384;
constexpr size_t MaxServerCertificates = 64;
// Counts the bytes of the whole chain together, not of one certificate.
constexpr size_t MaxCertificateBytes = 4194304;
constexpr size_t MaxExtensions = 64;
constexpr int MaxKeyShareDraws = 128;

constexpr uint8_t ContentChangeCipherSpec = 20;

// Handshake message types.
enum : uint8_t {
  HsHelloRequest = 0,
  HsClientHello = 1,
  HsServerHello = 2,
  HsNewSessionTicket = 4,
  HsEncryptedExtensions = 8,
  HsCertificate = 11,
  HsServerKeyExchange = 12,
  HsCertificateRequest = 13,
  HsServerHelloDone = 14,
  HsCertificateVerify = 15,
  HsClientKeyExchange = 16,
  HsFinished = 20,
  HsKeyUpdate = 24,
};

// Extension types.
enum : uint16_t {
  ExtServerName = 0x0000,
  ExtSupportedGroups = 0x000A,
  ExtEcPointFormats = 0x000B,
  ExtSignatureAlgorithms = 0x000D,
  ExtExtendedMasterSecret = 0x0017,
  ExtSupportedVersions = 0x002B,
  ExtCookie = 0x002C,
  ExtKeyShare = 0x0033,
  ExtRenegotiationInfo = 0xFF01,
};

// Sent in this order, which is the client's order of preference. The last entry, 0x00FF, is the
// renegotiation signalling value and not a cipher. The server's choice is checked through
// VarrowTlsCipherInfo and not against this list, so the two must be changed together.
constexpr uint16_t OfferedSuites[] = {
    0x1301, 0x1303, 0x1302, 0xC02F, 0xC02B, 0xCCA8, 0xCCA9, 0xC030, 0xC02C, 0x009E, 0x009F, 0x009C,
    0x009D, 0xC027, 0xC028, 0xC013, 0xC014, 0xC012, 0xC023, 0xC024, 0xC009, 0xC00A, 0xC008, 0x0067,
    0x006B, 0x0033, 0x0039, 0x0016, 0x003C, 0x003D, 0x002F, 0x0035, 0x000A, 0x00FF,
};
// Must name the same groups as IsSupportedGroup. The ClientHello carries a key share for one group
// only, X25519 at first; the other two come into use through a HelloRetryRequest or a legacy ECDHE
// ServerKeyExchange.
constexpr uint16_t OfferedGroups[] = {VarrowTlsGroupX25519, VarrowTlsGroupSecp256r1, VarrowTlsGroupSecp384r1};
constexpr uint16_t OfferedSignatureSchemes[] = {0x0804, 0x0403, 0x0805, 0x0503, 0x0806, 0x0603,
                                                0x0401, 0x0501, 0x0601, 0x0203, 0x0201};
// Newest first. A server that knows this extension picks from it; an older one ignores it and goes
// by the 0x0303 in the ClientHello body.
constexpr uint16_t OfferedVersions[] = {0x0304, 0x0303, 0x0302, 0x0301};

// SHA-256 of "HelloRetryRequest": the random of a HelloRetryRequest (RFC 8446 4.1.3).
constexpr uint8_t HelloRetryRandom[32] = {0xCF, 0x21, 0xAD, 0x74, 0xE5, 0x9A, 0x61, 0x11, 0xBE, 0x1D, 0x8C,
                                          0x02, 0x1E, 0x65, 0xB8, 0x91, 0xC2, 0xA2, 0x11, 0x16, 0x7A, 0xBB,
                                          0x8C, 0x5E, 0x07, 0x9E, 0x09, 0xE2, 0xC8, 0xA8, 0x33, 0x9C};
// "DOWNGRD": a TLS 1.3 server that negotiates an older version ends its random with this and
// 01 (TLS 1.2) or 00 (older).
constexpr uint8_t DowngradePrefix[7] = {0x44, 0x4F, 0x57, 0x4E, 0x47, 0x52, 0x44};

// Guards each place where the server names a group: a retry request and a legacy
// ServerKeyExchange. A group offered but absent here would be refused when the server picks it.
bool IsSupportedGroup(uint16_t Group) {
  return Group == VarrowTlsGroupX25519 || Group == VarrowTlsGroupSecp256r1 || Group == VarrowTlsGroupSecp384r1;
}

// Every group other than P-384 maps to P-256, X25519 included, so callers have to branch off
// X25519 before they call this.
TVarrowCryptoCurve CurveOfGroup(uint16_t Group) {
  return Group == VarrowTlsGroupSecp384r1 ? TVarrowCryptoCurve::ccP384 : TVarrowCryptoCurve::ccP256;
}

// The server name as sent: 1 to 253 bytes, ASCII without NUL; nothing is converted.
TBytes HostBytes(std::string_view Name) {
  if (Name.empty() || Name.size() > 253) Fail("TLS server name has an invalid length", taInternalError);
  TBytes Out;
  Out.reserve(Name.size());
  for (char C : Name) {
    const auto Byte = static_cast<uint8_t>(C);
    if (Byte == 0 || Byte >= 0x80) Fail("TLS server name must be an ASCII DNS name", taInternalError);
    Out.push_back(Byte);
  }
  return Out;
}

bool IsHelloRetryRandom(std::span<const uint8_t> Random) {
  return Random.size() == 32 && std::memcmp(Random.data(), HelloRetryRandom, 32) == 0;
}

bool HasDowngradeMarker(std::span<const uint8_t> Random) {
  // The marker fills bytes 24 to 30 and byte 31 tells the variant, so a random ending in 44 4F 57
  // 4E 47 52 44 01 matches, and the same with a last byte of 02 does not.
  if (Random.size() != 32 || std::memcmp(Random.data() + 24, DowngradePrefix, 7) != 0) return false;
  return Random[31] == 0x01 || Random[31] == 0x00;
}

// Records an extension type of one extension block: at most 64, each at most once.
void MarkExtension(std::vector<uint16_t>& Seen, uint16_t Type) {
  // Tested before the search, so the linear scan below covers at most 64 entries however many
  // extensions a peer packs into a block.
  if (Seen.size() >= MaxExtensions) Fail("Too many TLS extensions", taDecodeError);
  if (std::find(Seen.begin(), Seen.end(), Type) != Seen.end()) Fail("Duplicate TLS extension", taIllegalParameter);
  Seen.push_back(Type);
}

// An extension is its type, a 16-bit length and the data. The empty extended-master-secret
// extension, for example, goes out as 00 17 00 00.
void AddExtension(TVarrowTlsWriter& Writer, uint16_t Type, std::span<const uint8_t> Data) {
  Writer.AddWord(Type);
  Writer.AddVector16(Data);
}

// Checks the framing of an extension block whose contents are ignored.
void ParseExtensionBlock(std::span<const uint8_t> Block) {
  TVarrowTlsReader Reader(Block);
  std::vector<uint16_t> Seen;
  while (Reader.GetRemaining() > 0) {
    const uint16_t Type = Reader.ReadWord();
    Reader.ReadVector16();
    MarkExtension(Seen, Type);
  }
}

// A reader over the body of a handshake message (after its 4-byte header).
TVarrowTlsReader BodyReader(const TBytes& Message) {
  // The subtraction cannot go below zero: ProcessHandshakeMessages hands on whole messages of 4 +
  // Length bytes, so the header is present even when the body is empty.
  return TVarrowTlsReader(Message, 4, static_cast<int64_t>(Message.size()) - 4);
}

// A 16-bit list of even length with at least one entry, and nothing after it.
bool ReadsNonEmptyWordList(std::span<const uint8_t> Data) {
  TVarrowTlsReader Reader(Data);
  const TBytes List = Reader.ReadVector16();
  Reader.RequireEnd();
  // 00 02 04 03 passes as one entry. 00 00 fails as empty, and a list of three bytes fails because
  // it would cut an entry in half.
  return !List.empty() && List.size() % 2 == 0;
}

// Returns the bare entries without a length. The caller adds it, because the width differs: suites
// and groups take a 16-bit length, supported versions an 8-bit one.
TBytes WordList(std::span<const uint16_t> Words) {
  TVarrowTlsWriter Writer;
  for (uint16_t W : Words) Writer.AddWord(W);
  return Writer.Finish();
}

// False for tvNone as well as for TLS 1.3, so before the ServerHello a connection does not count
// as legacy.
bool IsLegacyVersion(TVarrowTlsVersion Version) { return Version == tvTls10 || Version == tvTls11 || Version == tvTls12; }

// 1 < Value < P - 1 for a Diffie-Hellman generator or public value.
bool IsDhPublicValue(std::span<const uint8_t> Value, std::span<const uint8_t> Prime) {
  const TBytes V = NormalizeUnsigned(Value);
  TBytes PMinus1 = NormalizeUnsigned(Prime);
  // Subtracts one from the big-endian number, borrowing from the end: a zero byte wraps to FF and
  // the borrow moves left, so 01 00 becomes 00 FF. The caller admits only odd primes, where the
  // last byte is not zero and the loop stops at once.
  for (size_t I = PMinus1.size(); I-- > 0;) {
    if (PMinus1[I]-- != 0) break;
  }
  const bool AtLeastTwo = V.size() >= 2 || (V.size() == 1 && V[0] >= 2);
  // With P = 23 the accepted values are 2 to 21. Values 0, 1 and P - 1 are refused because their
  // powers take at most two values, which would make the shared secret predictable.
  return AtLeastTwo && UnsignedLessThan(V, PMinus1);
}

}  // namespace

bool VarrowTlsIsAddressLiteral(std::string_view Text) {
  // Only scratch space for the parser; the parsed address is dropped. A colon cannot occur in a
  // DNS name, so any text with one counts as an IPv6 literal without further parsing.
  uint8_t Address[4];
  return Text.find(':') != std::string_view::npos || VarrowTlsParseIpv4Literal(Text, Address);
}

std::unique_ptr<TVarrowTlsClient> VarrowTlsCreateClient(std::string_view ServerName) {
  return std::make_unique<TVarrowTlsClient>(ServerName);
}

// ---- object and caller interface ----

TVarrowTlsClient::TVarrowTlsClient(std::string_view ServerName) : FServerName(ServerName) {}

TVarrowTlsClient::~TVarrowTlsClient() {
  ClearSecrets();
  ClearPeerCertificates();
  VarrowTlsClearBytes(FClientRandom);
  VarrowTlsClearBytes(FServerRandom);
  VarrowTlsClearBytes(FSessionId);
  VarrowTlsClearBytes(FKeySharePublic);
  VarrowTlsClearBytes(FCookie);
}

// Allowed once per object: a failure also leaves tcsIdle, so a client that failed here cannot be
// started again. Unlike ProcessInput, this method rethrows to the caller and drops the outgoing
// queue, since nothing has been sent that an alert could answer.
void TVarrowTlsClient::StartHandshake() {
  if (FState != tcsIdle) Fail("TLS handshake has already been started", taInternalError);
  try {
    FClientRandom = VarrowCryptoRandomBytes(32);
    // No session is being resumed. The random value is there for TLS 1.3, where the server must
    // echo it and ProcessServerHello compares the two.
    FSessionId = VarrowCryptoRandomBytes(32);
    // A guess at the group the server will take. If it holds, TLS 1.3 needs no extra round trip;
    // if not, the server asks for another group with a HelloRetryRequest.
    GenerateKeyShare(VarrowTlsGroupX25519);
    const TBytes Hello = BuildClientHello();
    // The transcript takes the handshake message without its record header, byte for byte as
    // queued. Any difference between the two would make the signature and Finished checks fail
    // later.
    FTranscript.Add(Hello);
    QueueHandshake(Hello, false);
    FState = tcsHandshaking;
    FHandshakeStep = hsWaitServerHello;
  } catch (const std::exception& E) {
    FFailureMessage = E.what();
    FState = tcsFailed;
    FHandshakeStep = hsNone;
    ClearSecrets();
    VarrowTlsClearBytes(FClientRandom);
    VarrowTlsClearBytes(FSessionId);
    VarrowTlsClearBytes(FKeySharePublic);
    FTranscript.Clear();
    FOutgoingQueue.Clear();
    throw;
  }
}

// Misuse by the caller throws, while faults in the peer's data are returned as tprFailed.
// tprProgress means that at least one complete record was handled; three bytes of a record header
// alone give tprNeedMore and stay queued for the next call.
TVarrowTlsProcessResult TVarrowTlsClient::ProcessInput(std::span<const uint8_t> Buffer, int64_t Offset, int64_t Count) {
  if (!VarrowTlsRangeFits(Buffer.size(), Offset, Count)) Fail("TLS input range is out of bounds", taInternalError);
  if (FState == tcsFailed) return TVarrowTlsProcessResult::tprFailed;
  if (FState == tcsIdle) Fail("Start the TLS handshake before input", taInternalError);
  // Compared by subtraction, because the queue never holds more than the limit, while adding a
  // very large Count to the queue size could overflow.
  if (Count > MaxInputQueue - FInputQueue.Count()) {
    SetFailure("TLS input queue is full", taRecordOverflow, true);
    return TVarrowTlsProcessResult::tprFailed;
  }
  int32_t Processed = 0;
  try {
    FInputQueue.Append(Buffer, Offset, Count);
    ProcessRecords(Processed);
  } catch (const EVarrowTlsError& E) {
    SetFailure(E.what(), E.Alert, true);
  } catch (const EVarrowCryptoError& E) {
    // Only EVarrowTlsError carries an alert of its own. Crypto errors that no handler has
    // translated, and all other exceptions, reach the peer as internal_error.
    SetFailure(std::string("TLS crypto failure: ") + E.what(), taInternalError, true);
  } catch (const std::exception& E) {
    SetFailure(std::string("TLS internal failure: ") + E.what(), taInternalError, true);
  }
  // The state is tested instead of a flag set by the handlers above, because a fatal alert from
  // the peer sets tcsFailed without any exception.
  if (FState == tcsFailed) return TVarrowTlsProcessResult::tprFailed;
  return Processed > 0 ? TVarrowTlsProcessResult::tprProgress : TVarrowTlsProcessResult::tprNeedMore;
}

// Still worth calling after a failure: SetFailure leaves this queue alone, so the alert it queued
// can be sent before the connection is dropped.
int32_t TVarrowTlsClient::TakeOutgoing(std::span<uint8_t> Buffer, int64_t Offset, int64_t Count) {
  return FOutgoingQueue.Take(Buffer, Offset, Count);
}

// Data received before an orderly close stays readable afterwards, while a failure empties the
// queue.
int32_t TVarrowTlsClient::ReadAppData(std::span<uint8_t> Buffer, int64_t Offset, int64_t Count) {
  return FAppDataQueue.Take(Buffer, Offset, Count);
}

// Seals the whole range and queues it, so the return value equals Count and there are no partial
// writes. A Count of zero produces no record.
int32_t TVarrowTlsClient::Write(std::span<const uint8_t> Buffer, int64_t Offset, int64_t Count) {
  if (!VarrowTlsRangeFits(Buffer.size(), Offset, Count)) Fail("TLS plaintext range is out of bounds", taInternalError);
  if (FState != tcsEstablished || FCloseSent) Fail("TLS application-data writes are closed", taInternalError);
  int64_t Position = Offset;
  const int64_t End = Offset + Count;
  // TLS 1.0 CBC chains the IV from the previous record, so an attacker who sees it can choose
  // a plaintext block against it (BEAST); a first record of one byte moves all chosen data
  // behind a MAC the attacker cannot predict.
  if (FVersion == tvTls10 && FCipherInfo.IsCbc && Count > 1) {
    QueueBytes(FWriteProtection->Seal(VarrowTlsContentApplicationData, Buffer.subspan(static_cast<size_t>(Position), 1)));
    ++Position;
  }
  // 20000 bytes become records of 16384 and 3616 bytes, or of 1, 16384 and 3615 bytes when the
  // split above applied.
  while (Position < End) {
    const int64_t Length = std::min<int64_t>(MaxPlaintextFragment, End - Position);
    QueueBytes(FWriteProtection->Seal(VarrowTlsContentApplicationData,
                                      Buffer.subspan(static_cast<size_t>(Position), static_cast<size_t>(Length))));
    Position += Length;
  }
  return static_cast<int32_t>(Count);
}

// A repeated call does nothing. Before the start, or after a close or failure, there is nobody to
// tell, so only the flag is set. Otherwise close_notify is queued and the state stays tcsClosing
// until the peer's own close_notify arrives.
void TVarrowTlsClient::SendClose() {
  if (FCloseSent) return;
  if (FState == tcsIdle || FState == tcsClosed || FState == tcsFailed) {
    FCloseSent = true;
    return;
  }
  QueueAlert(1, taCloseNotify);
  FCloseSent = true;
  // FPeerClosed is already set when ProcessAlert calls this to answer the peer's close, and then
  // both directions are finished.
  FState = FPeerClosed ? tcsClosed : tcsClosing;
}

TBytes TVarrowTlsClient::PeerCertificate(int32_t Index) const {
  if (Index < 0 || Index >= PeerCertificateCount()) Fail("TLS peer-certificate index is out of bounds", taInternalError);
  return FPeerCertificates[static_cast<size_t>(Index)];
}

// ---- records and content ----

void TVarrowTlsClient::ProcessRecords(int32_t& Processed) {
  while (FInputQueue.Count() >= 5) {
    const uint8_t Type = FInputQueue.Peek(0);
    const uint16_t RecordVersion = static_cast<uint16_t>(FInputQueue.Peek(1) << 8 | FInputQueue.Peek(2));
    // The header is type, version and length: 17 03 03 00 1A announces 26 bytes, so nothing is
    // processed until 31 bytes are queued.
    const int32_t Length = FInputQueue.Peek(3) << 8 | FInputQueue.Peek(4);
    // Checked as soon as the header is in, so an oversized record fails at once and its body is
    // never waited for.
    if (Length > MaxRecordFragment) Fail("TLS record is too large", taRecordOverflow);
    if (FInputQueue.Count() < 5 + Length) return;
    // The record is opened where it lies in the queue; discarding it afterwards wipes the
    // plaintext it became.
    ProcessRecord(Type, RecordVersion, FInputQueue.Window(5, Length));
    ++Processed;
    // A fatal alert from the peer fails the client without raising, and that clears the queue.
    if (FState == tcsFailed) return;
    FInputQueue.Discard(5 + Length);
  }
}

void TVarrowTlsClient::ProcessRecord(uint8_t Type, uint16_t RecordVersion, std::span<uint8_t> Fragment) {
  // 0x0304 is outside the range on purpose: TLS 1.3 records carry 0x0303 as well, and the true
  // version is settled only in the ServerHello.
  if (RecordVersion < 0x0301 || RecordVersion > 0x0303) Fail("Unsupported TLS record version", taProtocolVersion);
  // Handled before decryption because TLS 1.3 peers send this record in the clear even when read
  // keys are installed. In legacy versions the same record type really switches keys and must go
  // on to ProcessContent.
  if (Type == ContentChangeCipherSpec && FState == tcsHandshaking && (FVersion == tvNone || FVersion == tvTls13)) {
    // The middlebox-compatibility record of TLS 1.3 peers: ignored, never decrypted.
    if (RecordVersion != 0x0303) Fail("Invalid TLS ChangeCipherSpec version", taProtocolVersion);
    if (Fragment.size() != 1 || Fragment[0] != 0x01) Fail("Unexpected TLS ChangeCipherSpec", taUnexpectedMessage);
    return;
  }
  if (Type == ContentChangeCipherSpec && IsLegacyVersion(FVersion) && RecordVersion != VarrowTlsVersionCode(FVersion))
    Fail("Invalid TLS ChangeCipherSpec version", taProtocolVersion);
  // Without read keys the fragment is plain. A legacy ChangeCipherSpec passes through here and
  // installs them, so the very next record is already decrypted.
  if (!FReadProtection) {
    ProcessContent(Type, Fragment);
    return;
  }
  uint8_t InnerType = 0;
  // In TLS 1.3 the true content type is inside the encrypted part. An outer type of 23 may hold a
  // handshake message, so dispatch must use InnerType and not Type.
  const std::span<uint8_t> Plaintext = FReadProtection->OpenInPlace(Type, RecordVersion, Fragment, InnerType);
  ProcessContent(InnerType, Plaintext);
}

void TVarrowTlsClient::ProcessContent(uint8_t Type, std::span<const uint8_t> Data) {
  switch (Type) {
    case ContentChangeCipherSpec:
      if (!IsLegacyVersion(FVersion)) Fail("Unexpected TLS ChangeCipherSpec", taUnexpectedMessage);
      ProcessTls12ChangeCipherSpec(Data);
      return;
    case VarrowTlsContentAlert:
      ProcessAlert(Data);
      return;
    case VarrowTlsContentHandshake:
      // Checked before appending, so the buffer stays bounded. The limit still lets one message of
      // the greatest length a 24-bit field can state arrive in pieces.
      if (FHandshakeBuffer.Count() + static_cast<int64_t>(Data.size()) > MaxHandshakeBuffer)
        Fail("TLS handshake buffer is too large", taDecodeError);
      FHandshakeBuffer.Append(Data);
      ProcessHandshakeMessages();
      return;
    case VarrowTlsContentApplicationData:
      // tcsEstablished is set only after the server's Finished has been verified, so data from a
      // peer not yet authenticated does not reach the caller.
      if (FState != tcsEstablished) Fail("Application data before TLS handshake", taUnexpectedMessage);
      if (FAppDataQueue.Count() + static_cast<int64_t>(Data.size()) > MaxAppDataQueue)
        Fail("TLS application-data queue is full", taInternalError);
      FAppDataQueue.Append(Data);
      return;
    default:
      Fail("Unknown TLS record content type", taUnexpectedMessage);
  }
}

void TVarrowTlsClient::ProcessHandshakeMessages() {
  while (FHandshakeBuffer.Count() >= 4) {
    // Messages and records do not line up: one record may hold several messages, and one message
    // may span several records. The header 02 00 00 4C gives a length of 76, so the loop waits for
    // 80 bytes.
    const int32_t Length =
        FHandshakeBuffer.Peek(1) << 16 | FHandshakeBuffer.Peek(2) << 8 | FHandshakeBuffer.Peek(3);
    if (FHandshakeBuffer.Count() < 4 + Length) return;
    const TBytes Message = FHandshakeBuffer.CopyRange(0, 4 + Length);
    // Discarded before the message is handled, so that handlers which test for an empty buffer see
    // only what follows their own message.
    FHandshakeBuffer.Discard(4 + Length);
    ProcessHandshakeMessage(Message);
  }
}

// Picks the handler by step, version and completion, in that order. Each handler sets the next
// step itself, and only after its message has passed, so a message out of turn is refused and does
// not change the step.
void TVarrowTlsClient::ProcessHandshakeMessage(const TBytes& Message) {
  const uint8_t Type = Message[0];
  auto Expect = [&](uint8_t Wanted, const char* Otherwise) {
    if (Type != Wanted) Fail(Otherwise, taUnexpectedMessage);
  };
  // Comes before the version tests because FVersion is still tvNone for the first ServerHello, and
  // already tvTls13 for the one that follows a HelloRetryRequest.
  if (FHandshakeStep == hsWaitServerHello) {
    Expect(HsServerHello, "Expected TLS ServerHello");
    ProcessServerHello(Message);
    return;
  }
  if (IsLegacyVersion(FVersion)) {
    ProcessTls12Handshake(Message);
    return;
  }
  if (FVersion == tvNone) Fail("TLS version is not negotiated", taUnexpectedMessage);
  // Once the handshake is complete the step is hsDone, which the switch below would refuse, yet
  // tickets and key updates may still arrive.
  if (FHandshakeComplete) {
    ProcessTls13PostHandshake(Message);
    return;
  }
  switch (FHandshakeStep) {
    case hsWaitEncryptedExtensions:
      Expect(HsEncryptedExtensions, "Expected TLS EncryptedExtensions");
      ProcessTls13EncryptedExtensions(Message);
      return;
    case hsWaitCertificateOrRequest:
      // The request moves the step on to hsWaitCertificate, so a second request in the same
      // handshake is refused.
      if (Type == HsCertificateRequest) {
        ProcessTls13CertificateRequest(Message);
        return;
      }
      Expect(HsCertificate, "Expected TLS Certificate");
      ProcessTls13Certificate(Message);
      return;
    case hsWaitCertificate:
      Expect(HsCertificate, "Expected TLS Certificate");
      ProcessTls13Certificate(Message);
      return;
    case hsWaitCertificateVerify:
      Expect(HsCertificateVerify, "Expected TLS CertificateVerify");
      ProcessTls13CertificateVerify(Message);
      return;
    case hsWaitFinished:
      Expect(HsFinished, "Expected TLS Finished");
      ProcessTls13Finished(Message);
      return;
    default:
      Fail("Unexpected TLS handshake message", taUnexpectedMessage);
  }
}

void TVarrowTlsClient::ProcessAlert(std::span<const uint8_t> Data) {
  if (Data.size() != 2) Fail("Malformed TLS alert", taDecodeError);
  const uint8_t Level = Data[0];
  const uint8_t Description = Data[1];
  if (Description == taCloseNotify) {
    // Set before SendClose so that the answer ends in tcsClosed. The assignment after it covers
    // the case where this side had sent its close_notify earlier.
    FPeerClosed = true;
    if (!FCloseSent) SendClose();
    FState = tcsClosed;
    return;
  }
  // Both levels are accepted here, and both end the connection: a warning other than close_notify
  // is treated like a fatal alert.
  if (Level != 1 && Level != 2) Fail("Malformed TLS alert level", taDecodeError);
  // The code alone means nothing to a reader; the registered name says what the server refused.
  std::string Message = Format("Peer sent TLS alert %d", {static_cast<int>(Description)});
  if (const std::string_view Name = VarrowTlsAlertName(Description); !Name.empty())
    Message += " (" + std::string(Name) + ")";
  // No alert goes back, since the peer has already given up. FFailureAlert then holds the peer's
  // code and not one chosen by this client.
  SetFailure(Message, Description, false);
}

void TVarrowTlsClient::QueueBytes(std::span<const uint8_t> Bytes) { FOutgoingQueue.Append(Bytes); }

// Only queues; callers add the message to the transcript themselves. The unencrypted path serves
// the ClientHellos: the first goes out in a record marked 0x0301 for the sake of old servers, the
// one after a retry in 0x0303.
void TVarrowTlsClient::QueueHandshake(std::span<const uint8_t> Message, bool Encrypted) {
  if (Encrypted) {
    if (!FWriteProtection) Fail("TLS write keys are not installed", taInternalError);
    QueueBytes(FWriteProtection->Seal(VarrowTlsContentHandshake, Message));
    return;
  }
  QueueBytes(VarrowTlsBuildPlainRecord(VarrowTlsContentHandshake, Message, FRetryReceived ? 0x0303 : 0x0301));
}

// Sealed as soon as write keys exist, because from then on the peer expects protected records.
// Before a version is negotiated, the plain record is marked 0x0303.
void TVarrowTlsClient::QueueAlert(uint8_t Level, uint8_t Description) {
  const uint8_t Body[2] = {Level, Description};
  if (FWriteProtection) {
    QueueBytes(FWriteProtection->Seal(VarrowTlsContentAlert, Body));
    return;
  }
  const uint16_t RecordVersion = IsLegacyVersion(FVersion) ? VarrowTlsVersionCode(FVersion) : 0x0303;
  QueueBytes(VarrowTlsBuildPlainRecord(VarrowTlsContentAlert, Body, RecordVersion));
}

// The first failure wins, and later calls change nothing. The alert must be queued before the
// secrets and protection objects go, since sealing it needs FWriteProtection. The outgoing queue
// is kept for TakeOutgoing; input, transcript and unread application data are dropped.
void TVarrowTlsClient::SetFailure(const std::string& Message, uint8_t Alert, bool SendAlert) {
  if (FState == tcsFailed) return;
  FFailureMessage = Message;
  FFailureAlert = Alert;
  if (SendAlert) {
    try {
      QueueAlert(2, Alert);
    } catch (const std::exception&) {
      // The failure itself is what the caller must see; a lost alert only shortens the goodbye.
    }
  }
  FState = tcsFailed;
  FHandshakeStep = hsNone;
  FPeerClosed = true;
  FCloseSent = true;
  FInputQueue.Clear();
  FHandshakeBuffer.Clear();
  FAppDataQueue.Clear();
  FTranscript.Clear();
  ClearSecrets();
  FReadProtection.reset();
  FWriteProtection.reset();
}

// Failure and destruction both rely on this list, so a new field that holds key material has to be
// added here. FKeySharePublic is not in it and is wiped separately where needed.
void TVarrowTlsClient::ClearSecrets() {
  for (TBytes* Secret : {&FKeySharePrivate, &FClientHandshakeSecret, &FServerHandshakeSecret, &FMasterSecret,
                         &FClientTrafficSecret, &FServerTrafficSecret, &FServerShare, &FDhPrime, &FDhGenerator,
                         &FPendingServerKey, &FPendingServerIv, &FPendingServerMacKey})
    VarrowTlsClearBytes(*Secret);
}

void TVarrowTlsClient::ClearPeerCertificates() {
  for (TBytes& Certificate : FPeerCertificates) VarrowTlsClearBytes(Certificate);
  FPeerCertificates.clear();
  // The key was taken from the first certificate, so it must not outlive the chain it belongs to.
  FPeerKey.reset();
}

// ---- ClientHello and ServerHello ----

void TVarrowTlsClient::GenerateKeyShare(uint16_t Group) {
  if (!IsSupportedGroup(Group)) Fail("Unsupported TLS key-share group", taIllegalParameter);
  // A retry or a legacy ECDHE group brings a second call, so the previous pair is wiped before the
  // fields are filled again.
  VarrowTlsClearBytes(FKeySharePrivate);
  VarrowTlsClearBytes(FKeySharePublic);
  FKeyShareGroup = Group;
  if (Group == VarrowTlsGroupX25519) {
    FKeySharePrivate = VarrowCryptoRandomBytes(32);
    // X25519 adjusts the private bits itself, so any 32 random bytes will do and no redraw loop is
    // needed as for the NIST curves.
    FKeySharePublic = VarrowCryptoX25519PublicKey(FKeySharePrivate);
    return;
  }
  // A random value outside 1..n-1 is refused by the facade; drawing again is the standard
  // rejection sampling, and 128 refusals in a row mean the random source is broken.
  const int64_t Size = Group == VarrowTlsGroupSecp384r1 ? 48 : 32;
  for (int Draw = 0; Draw < MaxKeyShareDraws; ++Draw) {
    FKeySharePrivate = VarrowCryptoRandomBytes(Size);
    try {
      FKeySharePublic = VarrowCryptoEcPublicKey(CurveOfGroup(Group), FKeySharePrivate);
      return;
    } catch (const EVarrowCryptoError&) {
      VarrowTlsClearBytes(FKeySharePublic);
      VarrowTlsClearBytes(FKeySharePrivate);
    }
  }
  Fail("Unable to generate a TLS key share", taInternalError);
}

// Called again after a HelloRetryRequest. The second hello has to repeat the first apart from key
// share and cookie, which is why random and session ID are read from fields and not drawn here.
TBytes TVarrowTlsClient::BuildClientHello() {
  // The server-name extension may not carry address literals. The flag is kept because a server
  // may acknowledge the name only if it was sent.
  FServerNameSent = !FServerName.empty() && !VarrowTlsIsAddressLiteral(FServerName);

  TVarrowTlsWriter Extensions;
  if (FServerNameSent) {
    TVarrowTlsWriter Entry;
    Entry.AddByte(0);  // host_name
    Entry.AddVector16(HostBytes(FServerName));
    // Three lengths are nested here. A 9-byte name gives a 12-byte entry (type, 16-bit length,
    // name), a list length of 12 and an extension length of 14.
    TVarrowTlsWriter List;
    List.AddVector16(Entry.Finish());
    AddExtension(Extensions, ExtServerName, List.Finish());
  }
  // One writer serves all the extensions below, which relies on Finish leaving it empty for the
  // next one.
  TVarrowTlsWriter Data;
  Data.AddVector16(WordList(OfferedGroups));
  AddExtension(Extensions, ExtSupportedGroups, Data.Finish());
  const uint8_t Uncompressed[] = {0};
  Data.AddVector8(Uncompressed);
  AddExtension(Extensions, ExtEcPointFormats, Data.Finish());
  Data.AddVector16(WordList(OfferedSignatureSchemes));
  AddExtension(Extensions, ExtSignatureAlgorithms, Data.Finish());
  AddExtension(Extensions, ExtExtendedMasterSecret, {});
  // An empty value marks a first handshake and goes out as FF 01 00 01 00. ProcessServerHello
  // accepts only an empty value in return.
  Data.AddVector8({});
  AddExtension(Extensions, ExtRenegotiationInfo, Data.Finish());
  Data.AddVector8(WordList(OfferedVersions));
  AddExtension(Extensions, ExtSupportedVersions, Data.Finish());
  // Set only by a HelloRetryRequest that carried a cookie, which the second hello must return
  // unchanged.
  if (!FCookie.empty()) {
    Data.AddVector16(FCookie);
    AddExtension(Extensions, ExtCookie, Data.Finish());
  }
  TVarrowTlsWriter Share;
  Share.AddWord(FKeyShareGroup);
  Share.AddVector16(FKeySharePublic);
  Data.AddVector16(Share.Finish());
  AddExtension(Extensions, ExtKeyShare, Data.Finish());

  TVarrowTlsWriter Body;
  // The version field stops at TLS 1.2 for compatibility; TLS 1.3 is offered only through the
  // supported-versions extension.
  Body.AddWord(0x0303);
  Body.AddBytes(FClientRandom);
  Body.AddVector8(FSessionId);
  Body.AddVector16(WordList(OfferedSuites));
  Body.AddVector8(Uncompressed);
  Body.AddVector16(Extensions.Finish());
  return VarrowTlsBuildHandshake(HsClientHello, Body.Finish());
}

// Works in two passes: the extensions are first parsed and noted, then judged. They may come in
// any order and which ones are allowed depends on the version, which is known only after the whole
// block has been read.
void TVarrowTlsClient::ProcessServerHello(const TBytes& Message) {
  TVarrowTlsReader Reader = BodyReader(Message);
  const uint16_t LegacyVersion = Reader.ReadWord();
  if (LegacyVersion < 0x0301 || LegacyVersion > 0x0303) Fail("Invalid TLS ServerHello version", taProtocolVersion);
  const TBytes Random = Reader.ReadBytes(32);
  // A HelloRetryRequest has the message type of a ServerHello, and only this fixed random tells
  // them apart.
  const bool Retry = IsHelloRetryRandom(Random);
  const TBytes SessionId = Reader.ReadVector8();
  const uint16_t Suite = Reader.ReadWord();
  if (Reader.ReadByte() != 0) Fail("TLS compression is unsupported", taIllegalParameter);
  TBytes ExtensionBlock;
  // Older servers may leave out the whole extension block. The empty block then skips the loop and
  // leaves all flags false.
  if (Reader.GetRemaining() > 0) ExtensionBlock = Reader.ReadVector16();
  Reader.RequireEnd();

  bool HasServerName = false, HasPointFormats = false, HasEms = false, HasVersions = false, HasCookie = false,
       HasKeyShare = false, HasRenegotiation = false;
  uint16_t SelectedVersion = 0;
  TBytes Cookie, KeyShare;
  std::vector<uint16_t> Seen;
  TVarrowTlsReader Extensions(ExtensionBlock);
  while (Extensions.GetRemaining() > 0) {
    const uint16_t Type = Extensions.ReadWord();
    const TBytes Data = Extensions.ReadVector16();
    MarkExtension(Seen, Type);
    TVarrowTlsReader Ext(Data);
    switch (Type) {
      case ExtServerName:
        if (!Data.empty()) Fail("Malformed server-name response", taDecodeError);
        HasServerName = true;
        break;
      case ExtEcPointFormats: {
        const TBytes Formats = Ext.ReadVector8();
        Ext.RequireEnd();
        if (std::find(Formats.begin(), Formats.end(), 0) == Formats.end())
          Fail("Unsupported EC point format", taIllegalParameter);
        HasPointFormats = true;
        break;
      }
      case ExtExtendedMasterSecret:
        if (!Data.empty()) Fail("Malformed extended-master-secret extension", taDecodeError);
        HasEms = true;
        break;
      case ExtSupportedVersions:
        SelectedVersion = Ext.ReadWord();
        Ext.RequireEnd();
        HasVersions = true;
        break;
      case ExtCookie:
        Cookie = Ext.ReadVector16();
        Ext.RequireEnd();
        if (Cookie.empty()) Fail("Empty TLS retry cookie", taIllegalParameter);
        HasCookie = true;
        break;
      case ExtKeyShare:
        // Kept raw for now, because its shape depends on the message: a retry names only a 2-byte
        // group, a real ServerHello adds the server's public key.
        KeyShare = Data;
        HasKeyShare = true;
        break;
      case ExtRenegotiationInfo: {
        const TBytes Renegotiation = Ext.ReadVector8();
        Ext.RequireEnd();
        if (!Renegotiation.empty()) Fail("TLS renegotiation is unsupported", taHandshakeFailure);
        HasRenegotiation = true;
        break;
      }
      default:
        Fail("Unsolicited TLS ServerHello extension", taUnsupportedExtension);
    }
  }

  if (!HasVersions) {
    if (Retry) Fail("HelloRetryRequest has no TLS version", taMissingExtension);
    // A server that asked for a second ClientHello has chosen TLS 1.3 (RFC 8446 4.1.4).
    if (FRetryReceived) Fail("Unsupported selected TLS version", taProtocolVersion);
    // The range check at the top leaves three values, so the last branch is reached only for
    // 0x0301.
    FVersion = LegacyVersion == 0x0303 ? tvTls12 : LegacyVersion == 0x0302 ? tvTls11 : tvTls10;
  } else {
    // Only TLS 1.3 may be chosen through this extension; a server that wants an older version has
    // to leave the extension out.
    if (SelectedVersion != 0x0304 || LegacyVersion != 0x0303) Fail("Unsupported selected TLS version", taProtocolVersion);
    FVersion = tvTls13;
  }
  // The version must be settled first because the lookup takes it together with the suite. The
  // filled FCipherInfo governs hash, key lengths and key exchange for the rest of the connection.
  if (!VarrowTlsCipherInfo(Suite, FVersion, FCipherInfo)) Fail("Server selected an unoffered cipher", taIllegalParameter);

  if (FVersion != tvTls13) {
    if (SessionId.size() > 32) Fail("TLS session ID is too long", taIllegalParameter);
    if (HasKeyShare || HasCookie) Fail("Invalid legacy ServerHello extension", taUnsupportedExtension);
    if (HasServerName && !FServerNameSent) Fail("Unsolicited server-name response", taUnsupportedExtension);
    // This client offers TLS 1.3. A server that supports it and still answers with the marker saw
    // a different offer, so the hello was changed on the way.
    if (HasDowngradeMarker(Random)) Fail("TLS downgrade marker received", taIllegalParameter);
    FExtendedMasterSecret = HasEms;
    FServerRandom = Random;
    FTranscript.Add(Message);
    FHandshakeStep = hsWaitLegacyCertificate;
    return;
  }

  if (!VarrowTlsConstantTimeEqual(SessionId, FSessionId)) Fail("TLS 1.3 session ID was not echoed", taIllegalParameter);
  if (!HasKeyShare) Fail("TLS ServerHello has no key share", taMissingExtension);
  // In TLS 1.3 a server-name reply belongs in EncryptedExtensions, and the other three have no
  // place in any server message.
  if (HasEms || HasRenegotiation || HasServerName || HasPointFormats)
    Fail("Invalid TLS 1.3 ServerHello extension", taUnsupportedExtension);
  TVarrowTlsReader ShareReader(KeyShare);
  const uint16_t Group = ShareReader.ReadWord();
  TBytes ServerShare;
  if (!Retry) ServerShare = ShareReader.ReadVector16();
  ShareReader.RequireEnd();

  if (Retry) {
    ProcessHelloRetryRequest(Message, Group, std::move(Cookie));
    return;
  }
  if (HasCookie) Fail("Cookie in final TLS ServerHello", taUnsupportedExtension);
  // The transcript was already rebuilt with the hash of the suite named in the retry, so the final
  // ServerHello has to keep that suite.
  if (FRetryReceived && Suite != FRetrySuite) Fail("TLS retry changed cipher suite", taIllegalParameter);
  if (Group != FKeyShareGroup) Fail("Server selected the wrong key share", taIllegalParameter);
  // Keys change right after this message. Bytes left in the buffer came under the old protection
  // and would otherwise be joined to messages that must arrive under the new keys. The other
  // empty-buffer checks have the same reason.
  if (FHandshakeBuffer.Count() != 0) Fail("Handshake data follows TLS ServerHello", taUnexpectedMessage);
  FServerRandom = Random;
  // Must come before the key derivation below, whose digest covers the messages up to and
  // including this ServerHello.
  FTranscript.Add(Message);

  TBytes Shared;
  if (Group == VarrowTlsGroupX25519 && ServerShare.size() != 32)
    Fail("Invalid X25519 server key share", taIllegalParameter);
  try {
    Shared = Group == VarrowTlsGroupX25519
                 ? VarrowCryptoX25519SharedSecret(FKeySharePrivate, ServerShare)
                 : VarrowCryptoEcSharedSecret(CurveOfGroup(Group), FKeySharePrivate, ServerShare);
  } catch (const EVarrowCryptoError&) {
    // Translated here because the fault lies in the peer's share; left alone, ProcessInput would
    // report it as internal_error.
    Fail("Invalid TLS server key share", taIllegalParameter);
  }
  FExchangeGroup = Group;
  DeriveTls13HandshakeKeys(Shared);
  VarrowTlsClearBytes(Shared);
  VarrowTlsClearBytes(FKeySharePrivate);
  FHandshakeStep = hsWaitEncryptedExtensions;
}

void TVarrowTlsClient::ProcessHelloRetryRequest(const TBytes& Message, uint16_t Group, TBytes&& Cookie) {
  if (FHandshakeBuffer.Count() != 0) Fail("Handshake data follows TLS HelloRetryRequest", taUnexpectedMessage);
  if (FRetryReceived) Fail("Second TLS HelloRetryRequest", taUnexpectedMessage);
  // A retry for the group already sent would change nothing, so TLS 1.3 requires the client to
  // refuse it.
  if (!IsSupportedGroup(Group) || Group == FKeyShareGroup) Fail("Invalid TLS retry key-share group", taIllegalParameter);
  // TLS 1.3 replaces the first ClientHello in the transcript by its hash, and the hash to use is
  // known only now. The order must then be the retry message, followed by the new hello.
  FTranscript.ResetForHelloRetry(FCipherInfo.Hash);
  FTranscript.Add(Message);
  FRetryReceived = true;
  FRetrySuite = FCipherInfo.Suite;
  FCookie = std::move(Cookie);
  // Sets the group and public key that BuildClientHello reads, so it has to come first. The step
  // stays hsWaitServerHello, and the real ServerHello takes the same path again.
  GenerateKeyShare(Group);
  const TBytes Hello = BuildClientHello();
  FTranscript.Add(Hello);
  QueueHandshake(Hello, false);
}

// ---- server certificates ----

void TVarrowTlsClient::ReadCertificateList(std::span<const uint8_t> List, bool Tls13) {
  // Leaves at least one certificate on success, which AcceptServerCertificates relies on when it
  // takes index 0. The two formats differ only in the extension block that TLS 1.3 puts after each
  // certificate.
  ClearPeerCertificates();
  TVarrowTlsReader Reader(List);
  size_t Total = 0;
  while (Reader.GetRemaining() > 0) {
    TBytes Certificate = Reader.ReadVector24();
    if (Certificate.empty()) Fail("Empty server certificate", taBadCertificate);
    if (Tls13) ParseExtensionBlock(Reader.ReadVector16());
    // The list grows by one per round, so equality is enough: the 65th certificate is refused
    // before it is stored.
    if (FPeerCertificates.size() == MaxServerCertificates) Fail("Too many server certificates", taBadCertificate);
    Total += Certificate.size();
    if (Total > MaxCertificateBytes) Fail("Server certificate chain is too large", taBadCertificate);
    FPeerCertificates.push_back(std::move(Certificate));
  }
  if (FPeerCertificates.empty()) Fail("Server sent no certificate", taBadCertificate);
}

void TVarrowTlsClient::AcceptServerCertificates() {
  // Outside the try block so that its own alert, such as unknown_ca, gets through unchanged. The
  // key is extracted only from a chain that passed. That the server holds the private key is
  // proved later, by the signature or Finished checks.
  VarrowTlsVerifyServerCertificates(FPeerCertificates, FServerName);
  try {
    FPeerKey = TVarrowTlsPeerKey::FromCertificate(FPeerCertificates[0]);
  } catch (const std::exception& E) {
    Fail(std::string("Invalid server certificate: ") + E.what(), taBadCertificate);
  }
}

// ---- TLS 1.3 ----

std::unique_ptr<TVarrowTlsRecordProtection> TVarrowTlsClient::Tls13Protection(std::span<const uint8_t> Secret) const {
  // Key and IV both come from one traffic secret. The MAC key is empty because the TLS 1.3 ciphers
  // authenticate the data themselves.
  const TVarrowCryptoHashKind H = FCipherInfo.Hash;
  const TBytes Key = VarrowTls13ExpandLabel(H, Secret, "key", {}, FCipherInfo.KeyLength);
  const TBytes Iv = VarrowTls13ExpandLabel(H, Secret, "iv", {}, FCipherInfo.IvLength);
  return std::make_unique<TVarrowTlsRecordProtection>(tvTls13, FCipherInfo, Key, Iv, TBytes());
}

// Runs the TLS 1.3 key schedule: an early secret from zeros, the handshake secret from the key
// exchange, then the master secret, each salted with a value derived from the one before. Both
// directions are encrypted with handshake keys when it returns.
void TVarrowTlsClient::DeriveTls13HandshakeKeys(std::span<const uint8_t> SharedSecret) {
  const TVarrowCryptoHashKind H = FCipherInfo.Hash;
  // Zeros stand in where the schedule expects a pre-shared key, since this client uses none.
  const TBytes Zeros(static_cast<size_t>(VarrowTlsHashSize(H)), 0);
  const TBytes EmptyHash = VarrowCryptoHash(H, std::span<const uint8_t>());
  const TBytes Early = VarrowCryptoHkdfExtract(H, Zeros, Zeros);
  const TBytes Derived = VarrowTls13DeriveSecret(H, Early, "derived", EmptyHash);
  TBytes HandshakeSecret = VarrowCryptoHkdfExtract(H, Derived, SharedSecret);
  const TBytes Th = FTranscript.Digest(H);
  FClientHandshakeSecret = VarrowTls13DeriveSecret(H, HandshakeSecret, "c hs traffic", Th);
  FServerHandshakeSecret = VarrowTls13DeriveSecret(H, HandshakeSecret, "s hs traffic", Th);
  const TBytes Derived2 = VarrowTls13DeriveSecret(H, HandshakeSecret, "derived", EmptyHash);
  VarrowTlsClearBytes(HandshakeSecret);
  // Computed early, so that HandshakeSecret can be wiped now; it is used once the server's
  // Finished has been verified.
  FMasterSecret = VarrowCryptoHkdfExtract(H, Derived2, Zeros);
  FWriteProtection = Tls13Protection(FClientHandshakeSecret);
  FReadProtection = Tls13Protection(FServerHandshakeSecret);
}

void TVarrowTlsClient::ProcessTls13EncryptedExtensions(const TBytes& Message) {
  TVarrowTlsReader Reader = BodyReader(Message);
  const TBytes Block = Reader.ReadVector16();
  Reader.RequireEnd();
  TVarrowTlsReader Extensions(Block);
  std::vector<uint16_t> Seen;
  while (Extensions.GetRemaining() > 0) {
    const uint16_t Type = Extensions.ReadWord();
    const TBytes Data = Extensions.ReadVector16();
    MarkExtension(Seen, Type);
    if (Type == ExtServerName) {
      if (!FServerNameSent || !Data.empty()) Fail("Invalid server-name response", taUnsupportedExtension);
    } else if (Type == ExtSupportedGroups) {
      // Only the form is checked. The list is the server's hint for later connections and has no
      // effect on this one.
      if (!ReadsNonEmptyWordList(Data)) Fail("Malformed supported-groups response", taDecodeError);
    } else {
      Fail("Unsolicited encrypted extension", taUnsupportedExtension);
    }
  }
  FTranscript.Add(Message);
  FHandshakeStep = hsWaitCertificateOrRequest;
}

void TVarrowTlsClient::ProcessTls13CertificateRequest(const TBytes& Message) {
  TVarrowTlsReader Reader = BodyReader(Message);
  // The context is used only for requests after the handshake, so it must be empty here.
  if (!Reader.ReadVector8().empty()) Fail("Invalid handshake certificate context", taIllegalParameter);
  const TBytes Block = Reader.ReadVector16();
  Reader.RequireEnd();
  TVarrowTlsReader Extensions(Block);
  std::vector<uint16_t> Seen;
  bool HasSignatureAlgorithms = false;
  while (Extensions.GetRemaining() > 0) {
    const uint16_t Type = Extensions.ReadWord();
    const TBytes Data = Extensions.ReadVector16();
    MarkExtension(Seen, Type);
    // Other extensions are passed over without error, unlike in EncryptedExtensions, because a
    // server may put requests here that the client need not know.
    if (Type == ExtSignatureAlgorithms) {
      if (!ReadsNonEmptyWordList(Data)) Fail("Malformed certificate-request signature algorithms", taDecodeError);
      HasSignatureAlgorithms = true;
    }
  }
  if (!HasSignatureAlgorithms) Fail("CertificateRequest has no signature algorithms", taMissingExtension);
  FTranscript.Add(Message);
  FCertificateRequested = true;
  FHandshakeStep = hsWaitCertificate;
}

void TVarrowTlsClient::ProcessTls13Certificate(const TBytes& Message) {
  ClearPeerCertificates();
  TVarrowTlsReader Reader = BodyReader(Message);
  if (!Reader.ReadVector8().empty()) Fail("Invalid server certificate context", taIllegalParameter);
  const TBytes List = Reader.ReadVector24();
  Reader.RequireEnd();
  ReadCertificateList(List, true);
  AcceptServerCertificates();
  // Added only after the chain is accepted, and before the step changes: the signature in
  // CertificateVerify covers the transcript up to this message.
  FTranscript.Add(Message);
  FHandshakeStep = hsWaitCertificateVerify;
}

void TVarrowTlsClient::ProcessTls13CertificateVerify(const TBytes& Message) {
  TVarrowTlsReader Reader = BodyReader(Message);
  const uint16_t Scheme = Reader.ReadWord();
  const TBytes Signature = Reader.ReadVector16();
  Reader.RequireEnd();
  if (Signature.empty()) Fail("Empty TLS CertificateVerify signature", taDecodeError);
  static constexpr std::string_view Context = "TLS 1.3, server CertificateVerify";
  // The signed content is 64 spaces, the 33-byte context text, a zero byte and the transcript
  // hash: 130 bytes with SHA-256. The fixed prefix keeps a signature made for another purpose from
  // being used here.
  TBytes Content(64, 0x20);
  Content.insert(Content.end(), Context.begin(), Context.end());
  Content.push_back(0);
  const TBytes Th = FTranscript.Digest(FCipherInfo.Hash);
  Content.insert(Content.end(), Th.begin(), Th.end());
  if (!FPeerKey->Verify(Scheme, Content, Signature, true)) Fail("TLS CertificateVerify failed", taDecryptError);
  // Added after the check, because the signature cannot cover the message that carries it.
  FTranscript.Add(Message);
  FHandshakeStep = hsWaitFinished;
}

void TVarrowTlsClient::ProcessTls13Finished(const TBytes& Message) {
  const TVarrowCryptoHashKind H = FCipherInfo.Hash;
  const std::span<const uint8_t> VerifyData = std::span<const uint8_t>(Message).subspan(4);
  if (static_cast<int>(VerifyData.size()) != VarrowTlsHashSize(H)) Fail("Invalid TLS Finished size", taDecodeError);
  if (FHandshakeBuffer.Count() != 0) Fail("Handshake data follows TLS Finished", taUnexpectedMessage);
  // The digest covers everything before this Finished, so it must be taken before the message is
  // added.
  const TBytes Expected = VarrowTls13Finished(H, FServerHandshakeSecret, FTranscript.Digest(H));
  if (!VarrowTlsConstantTimeEqual(Expected, VerifyData)) Fail("TLS Finished verification failed", taDecryptError);
  FTranscript.Add(Message);
  // The application secrets cover the transcript up to the server's Finished and no further. They
  // have to be derived before the next call adds the client's own messages.
  DeriveTls13ApplicationKeys();
  SendTls13ClientFlight();
}

void TVarrowTlsClient::DeriveTls13ApplicationKeys() {
  const TVarrowCryptoHashKind H = FCipherInfo.Hash;
  const TBytes Th = FTranscript.Digest(H);
  FClientTrafficSecret = VarrowTls13DeriveSecret(H, FMasterSecret, "c ap traffic", Th);
  FServerTrafficSecret = VarrowTls13DeriveSecret(H, FMasterSecret, "s ap traffic", Th);
  // Only reading switches here. The client's last messages must still go out under the handshake
  // keys, so writing switches in SendTls13ClientFlight.
  FReadProtection = Tls13Protection(FServerTrafficSecret);
}

void TVarrowTlsClient::SendTls13ClientFlight() {
  const TVarrowCryptoHashKind H = FCipherInfo.Hash;
  if (FCertificateRequested) {
    // One zero byte for the empty context and three for an empty certificate list: the client has
    // no certificate to offer, but a request must be answered.
    const uint8_t Empty[4] = {0, 0, 0, 0};
    const TBytes Certificate = VarrowTlsBuildHandshake(HsCertificate, Empty);
    FTranscript.Add(Certificate);
    QueueHandshake(Certificate, true);
  }
  // The digest includes the empty Certificate when one was sent, so that message must already be
  // in the transcript.
  const TBytes Finished =
      VarrowTlsBuildHandshake(HsFinished, VarrowTls13Finished(H, FClientHandshakeSecret, FTranscript.Digest(H)));
  FTranscript.Add(Finished);
  QueueHandshake(Finished, true);
  // Switched only after Finished has been sealed with the handshake key. Application data and
  // later alerts use the new key.
  FWriteProtection = Tls13Protection(FClientTrafficSecret);
  VarrowTlsClearBytes(FClientHandshakeSecret);
  VarrowTlsClearBytes(FServerHandshakeSecret);
  VarrowTlsClearBytes(FMasterSecret);
  FTranscript.Clear();
  FHandshakeStep = hsDone;
  FHandshakeComplete = true;
  FState = tcsEstablished;
}

void TVarrowTlsClient::ProcessTls13PostHandshake(const TBytes& Message) {
  TVarrowTlsReader Reader = BodyReader(Message);
  switch (Message[0]) {
    // Tickets are checked for form and dropped, as this client does not resume sessions.
    case HsNewSessionTicket: {
      Reader.ReadUInt32();  // lifetime
      Reader.ReadUInt32();  // age_add
      TBytes Nonce = Reader.ReadVector8();
      VarrowTlsClearBytes(Nonce);
      if (Reader.ReadVector16().empty()) Fail("Empty TLS session ticket", taDecodeError);
      ParseExtensionBlock(Reader.ReadVector16());
      Reader.RequireEnd();
      return;
    }
    case HsKeyUpdate: {
      const uint8_t Request = Reader.ReadByte();
      Reader.RequireEnd();
      if (Request > 1) Fail("Invalid TLS KeyUpdate request", taIllegalParameter);
      // The peer's next record already uses its new key, so the read side moves on before any
      // reply is considered.
      UpdateTls13TrafficSecret(FServerTrafficSecret, FReadProtection);
      // After close_notify nothing more may be sent, so a requested update goes unanswered.
      if (Request == 1 && !FCloseSent) SendTls13KeyUpdate();
      return;
    }
    default:
      Fail("Unsupported post-handshake message", taUnexpectedMessage);
  }
}

void TVarrowTlsClient::UpdateTls13TrafficSecret(TBytes& Secret,
                                                std::unique_ptr<TVarrowTlsRecordProtection>& Protection) {
  const TVarrowCryptoHashKind H = FCipherInfo.Hash;
  // The next secret is derived from the current one, which is wiped only after that. The step
  // cannot be reversed, so a later secret does not reveal traffic of earlier ones.
  TBytes Next = VarrowTls13ExpandLabel(H, Secret, "traffic upd", {}, VarrowTlsHashSize(H));
  Protection = Tls13Protection(Next);
  VarrowTlsClearBytes(Secret);
  Secret = std::move(Next);
}

void TVarrowTlsClient::SendTls13KeyUpdate() {
  // Zero asks for no update in return; a request here would make both sides answer each other
  // without end.
  const uint8_t NotRequested[1] = {0};
  // The announcement itself must go out under the old key; the switch follows on the next line.
  QueueHandshake(VarrowTlsBuildHandshake(HsKeyUpdate, NotRequested), true);
  UpdateTls13TrafficSecret(FClientTrafficSecret, FWriteProtection);
}

// ---- TLS 1.0 to 1.2 ----

TBytes TVarrowTlsClient::LegacyPrf(std::span<const uint8_t> Secret, std::string_view Label,
                                   std::span<const uint8_t> Seed, int64_t Length) const {
  // TLS 1.2 uses the hash of the suite. The older versions have a fixed MD5 and SHA-1
  // construction, so no hash is passed.
  if (FVersion == tvTls12) return VarrowTls12Prf(FCipherInfo.Hash, Secret, Label, Seed, Length);
  return VarrowTls11Prf(Secret, Label, Seed, Length);
}

TBytes TVarrowTlsClient::LegacyTranscriptDigest() const {
  if (FVersion == tvTls12) return FTranscript.Digest(FCipherInfo.Hash);
  return FTranscript.DigestLegacy();
}

void TVarrowTlsClient::ProcessTls12Handshake(const TBytes& Message) {
  const uint8_t Type = Message[0];
  if (FHandshakeComplete) {
    // A HelloRequest has no body, hence exactly 4 bytes. It is declined with a warning and the
    // connection goes on, while any other handshake message at this point fails it.
    if (Type != HsHelloRequest || Message.size() != 4) Fail("TLS renegotiation is unsupported", taUnexpectedMessage);
    if (!FCloseSent) QueueAlert(1, taNoRenegotiation);
    return;
  }
  auto Expect = [&](uint8_t Wanted, const char* Otherwise) {
    if (Type != Wanted) Fail(Otherwise, taUnexpectedMessage);
  };
  switch (FHandshakeStep) {
    case hsWaitLegacyCertificate:
      Expect(HsCertificate, "Expected TLS Certificate");
      ProcessTls12Certificate(Message);
      return;
    case hsWaitServerKeyExchange:
      Expect(HsServerKeyExchange, "Expected TLS ServerKeyExchange");
      ProcessTls12ServerKeyExchange(Message);
      return;
    case hsWaitServerHelloDone:
      // The step is left unchanged, because ServerHelloDone must still follow. A repeated request
      // is caught by FCertificateRequested in the handler.
      if (Type == HsCertificateRequest) {
        ProcessTls12CertificateRequest(Message);
        return;
      }
      Expect(HsServerHelloDone, "Expected TLS ServerHelloDone");
      ProcessTls12ServerHelloDone(Message);
      return;
    case hsWaitLegacyFinished:
      Expect(HsFinished, "Expected TLS Finished");
      ProcessTls12Finished(Message);
      return;
    // Also catches a Finished that comes before ChangeCipherSpec: hsWaitChangeCipherSpec has no
    // case here, so an unencrypted Finished cannot be accepted.
    default:
      Fail("Unexpected legacy TLS handshake message", taUnexpectedMessage);
  }
}

void TVarrowTlsClient::ProcessTls12Certificate(const TBytes& Message) {
  TVarrowTlsReader Reader = BodyReader(Message);
  const TBytes List = Reader.ReadVector24();
  Reader.RequireEnd();
  ReadCertificateList(List, false);
  AcceptServerCertificates();
  // Compares the two enumerations by number, so their values must agree. A suite with ECDSA
  // authentication, for example, is refused when the certificate holds an RSA key.
  if (static_cast<uint8_t>(FPeerKey->Kind) != FCipherInfo.Authentication)
    Fail("Certificate key does not match the selected cipher suite", taIllegalParameter);
  FTranscript.Add(Message);
  // With plain RSA key exchange the certificate key encrypts the premaster secret, so the server
  // has no ServerKeyExchange to send.
  FHandshakeStep = FCipherInfo.KeyExchange == tkxRsa ? hsWaitServerHelloDone : hsWaitServerKeyExchange;
}

void TVarrowTlsClient::ProcessTls12ServerKeyExchange(const TBytes& Message) {
  TVarrowTlsReader Reader = BodyReader(Message);
  // The signature covers the raw parameter bytes, so their start and end are noted as offsets into
  // Message. For X25519 that is 36 bytes: curve type, group, point length and a 32-byte point.
  const int32_t ParamsStart = Reader.Position();
  uint16_t Group = 0;
  TBytes Point, Prime, Generator, ServerPublic;
  if (FCipherInfo.KeyExchange == tkxEcdhe) {
    if (Reader.ReadByte() != 3) Fail("Unsupported TLS ECDHE curve type", taIllegalParameter);
    Group = Reader.ReadWord();
    if (!IsSupportedGroup(Group)) Fail("Unsupported TLS ECDHE group", taIllegalParameter);
    Point = Reader.ReadVector8();
    if (Group == VarrowTlsGroupX25519 && Point.size() != 32) Fail("Invalid X25519 server key share", taIllegalParameter);
    // 65 is the 0x04 prefix and two 32-byte coordinates; the P-384 form below is 1 + 2 * 48 = 97.
    // Only uncompressed points were offered.
    if (Group == VarrowTlsGroupSecp256r1 && (Point.size() != 65 || Point[0] != 0x04))
      Fail("Invalid P-256 server key share", taIllegalParameter);
    if (Group == VarrowTlsGroupSecp384r1 && (Point.size() != 97 || Point[0] != 0x04))
      Fail("Invalid P-384 server key share", taIllegalParameter);
  } else {
    Prime = NormalizeUnsigned(Reader.ReadVector16());
    Generator = NormalizeUnsigned(Reader.ReadVector16());
    ServerPublic = NormalizeUnsigned(Reader.ReadVector16());
    // Admits moduli of 1024 to 8192 bits, give or take the leading byte. The upper limit bounds
    // the cost of the exponentiations, and an even number cannot be such a prime.
    if (Prime.size() < 128 || Prime.size() > 1024 || (Prime.back() & 1) == 0)
      Fail("Unsupported TLS DHE modulus", taIllegalParameter);
    if (!IsDhPublicValue(Generator, Prime)) Fail("Invalid TLS DHE generator", taIllegalParameter);
    if (!IsDhPublicValue(ServerPublic, Prime)) Fail("Invalid TLS DHE server share", taIllegalParameter);
  }
  const int32_t ParamsEnd = Reader.Position();
  uint16_t Scheme = 0;
  if (FVersion == tvTls12) Scheme = Reader.ReadWord();
  const TBytes Signature = Reader.ReadVector16();
  Reader.RequireEnd();
  if (Signature.empty()) Fail("Empty ServerKeyExchange signature", taDecodeError);

  // Both randoms stand before the parameters, client first, which ties the signature to this
  // connection and keeps parameters from another one from being accepted.
  TBytes Content = JoinBytes(FClientRandom, FServerRandom);
  Content.insert(Content.end(), Message.begin() + ParamsStart, Message.begin() + ParamsEnd);
  const bool Valid = FVersion == tvTls12 ? FPeerKey->Verify(Scheme, Content, Signature, false)
                                         : FPeerKey->VerifyLegacy(Content, Signature);
  if (!Valid) Fail("TLS ServerKeyExchange signature failed", taDecryptError);

  if (FCipherInfo.KeyExchange == tkxEcdhe) {
    // The X25519 pair from the ClientHello is reused if the server took that group; otherwise a
    // fresh pair is made. This happens only after the signature is verified.
    if (Group != FKeyShareGroup) GenerateKeyShare(Group);
    FExchangeGroup = Group;
    FServerShare = std::move(Point);
  } else {
    // The curve pair has no use with DHE; the secret exponent is drawn later, in
    // ComputeClientKeyExchange.
    VarrowTlsClearBytes(FKeySharePrivate);
    VarrowTlsClearBytes(FKeySharePublic);
    FServerShare = std::move(ServerPublic);
    FDhPrime = std::move(Prime);
    FDhGenerator = std::move(Generator);
  }
  FTranscript.Add(Message);
  FHandshakeStep = hsWaitServerHelloDone;
}

// Only the fact of the request is kept. The lists are checked for form and dropped, since the
// client answers with an empty certificate list whatever they say.
void TVarrowTlsClient::ProcessTls12CertificateRequest(const TBytes& Message) {
  if (FCertificateRequested) Fail("Duplicate TLS CertificateRequest", taUnexpectedMessage);
  TVarrowTlsReader Reader = BodyReader(Message);
  const TBytes Types = Reader.ReadVector8();
  TBytes Algorithms;
  if (FVersion == tvTls12) Algorithms = Reader.ReadVector16();
  const TBytes Authorities = Reader.ReadVector16();
  Reader.RequireEnd();
  if (Types.empty()) Fail("Empty TLS certificate-type list", taDecodeError);
  if (FVersion == tvTls12 && (Algorithms.empty() || Algorithms.size() % 2 != 0))
    Fail("Malformed TLS signature-algorithm list", taDecodeError);
  TVarrowTlsReader Names(Authorities);
  while (Names.GetRemaining() > 0) Names.ReadVector16();
  FTranscript.Add(Message);
  FCertificateRequested = true;
}

void TVarrowTlsClient::ProcessTls12ServerHelloDone(const TBytes& Message) {
  BodyReader(Message).RequireEnd();
  if (FHandshakeBuffer.Count() != 0) Fail("Handshake data follows TLS ServerHelloDone", taUnexpectedMessage);
  FTranscript.Add(Message);
  SendTls12ClientFlight();
}

// The ClientKeyExchange body for the suite's key exchange; Premaster receives the premaster
// secret. The key-share and Diffie-Hellman values are wiped afterwards by the caller.
TBytes TVarrowTlsClient::ComputeClientKeyExchange(TBytes& Premaster) {
  TVarrowTlsWriter Body;
  try {
    switch (FCipherInfo.KeyExchange) {
      case tkxEcdhe:
        Premaster = FKeyShareGroup == VarrowTlsGroupX25519
                        ? VarrowCryptoX25519SharedSecret(FKeySharePrivate, FServerShare)
                        : VarrowCryptoEcSharedSecret(CurveOfGroup(FKeyShareGroup), FKeySharePrivate, FServerShare);
        Body.AddVector8(FKeySharePublic);
        break;
      case tkxDhe: {
        TBytes Exponent;
        do {
          // Drawn again if all zero, since that exponent would give the public value 1.
          Exponent = VarrowCryptoRandomBytes(32);
        } while (IsAllZero(Exponent));
        const TBytes Yc = NormalizeUnsigned(VarrowCryptoBigEndianSecretModPow(FDhGenerator, Exponent, FDhPrime));
        // TLS up to 1.2 strips leading zero bytes from a Diffie-Hellman secret before it becomes
        // the premaster. The ECDHE result above keeps its full length, so the two must not be
        // treated alike.
        Premaster = NormalizeUnsigned(VarrowCryptoBigEndianSecretModPow(FServerShare, Exponent, FDhPrime));
        VarrowTlsClearBytes(Exponent);
        if (Premaster.empty()) Fail("Invalid TLS DHE shared secret", taIllegalParameter);
        Body.AddVector16(Yc);
        break;
      }
      default:
        Premaster = VarrowCryptoRandomBytes(48);
        // The highest version the ClientHello offered below TLS 1.3, whatever was negotiated,
        // so a server can spot a version rollback.
        Premaster[0] = 0x03;
        Premaster[1] = 0x03;
        Body.AddVector16(FPeerKey->EncryptPkcs1V15(Premaster));
        break;
    }
  } catch (const EVarrowCryptoError&) {
    Fail("Invalid TLS server key share", taIllegalParameter);
  }
  return Body.Finish();
}

// Builds every message before it queues any, so a failure on the way leaves no half-sent flight.
// The transcript is extended message by message as they are built, because the master secret and
// Finished depend on how far it has come.
void TVarrowTlsClient::SendTls12ClientFlight() {
  const uint16_t RecordVersion = VarrowTlsVersionCode(FVersion);
  TBytes CertificateRecord;
  if (FCertificateRequested) {
    const uint8_t EmptyList[3] = {0, 0, 0};
    const TBytes Certificate = VarrowTlsBuildHandshake(HsCertificate, EmptyList);
    FTranscript.Add(Certificate);
    CertificateRecord = VarrowTlsBuildPlainRecord(VarrowTlsContentHandshake, Certificate, RecordVersion);
  }

  TBytes Premaster;
  const TBytes KeyExchange = VarrowTlsBuildHandshake(HsClientKeyExchange, ComputeClientKeyExchange(Premaster));
  // Has to precede the master secret: the extended form hashes the transcript up to and including
  // this message.
  FTranscript.Add(KeyExchange);
  const TBytes KeyExchangeRecord = VarrowTlsBuildPlainRecord(VarrowTlsContentHandshake, KeyExchange, RecordVersion);
  for (TBytes* Value : {&FKeySharePrivate, &FKeySharePublic, &FServerShare, &FDhPrime, &FDhGenerator})
    VarrowTlsClearBytes(*Value);

  if (FExtendedMasterSecret)
    FMasterSecret = LegacyPrf(Premaster, "extended master secret", LegacyTranscriptDigest(), 48);
  else
    FMasterSecret = LegacyPrf(Premaster, "master secret", JoinBytes(FClientRandom, FServerRandom), 48);
  VarrowTlsClearBytes(Premaster);

  const int32_t Mac = FCipherInfo.MacLength, Key = FCipherInfo.KeyLength, Iv = FCipherInfo.IvLength;
  // The seed has the server random first, the reverse of the master secret. With lengths of 20, 16
  // and 16 for MAC, key and IV, the block is 2 * 52 = 104 bytes.
  TBytes Block = LegacyPrf(FMasterSecret, "key expansion", JoinBytes(FServerRandom, FClientRandom),
                           2 * (Mac + Key + Iv));
  int32_t At = 0;
  // Cuts the block front to back, so the order of the calls below is fixed by the protocol. In the
  // 104-byte example the MAC keys start at 0 and 20, the keys at 40 and 56, the IVs at 72 and 88.
  // A zero length gives an empty piece.
  auto Take = [&](int32_t Count) {
    TBytes Piece = CopyByteRange(Block, At, Count);
    At += Count;
    return Piece;
  };
  TBytes ClientMac = Take(Mac);
  // The server's half waits in the pending fields until its ChangeCipherSpec arrives; until then
  // its records are still plain.
  FPendingServerMacKey = Take(Mac);
  TBytes ClientKey = Take(Key);
  FPendingServerKey = Take(Key);
  TBytes ClientIv = Take(Iv);
  FPendingServerIv = Take(Iv);
  VarrowTlsClearBytes(Block);
  auto Write = std::make_unique<TVarrowTlsRecordProtection>(FVersion, FCipherInfo, ClientKey, ClientIv, ClientMac);
  VarrowTlsClearBytes(ClientMac);
  VarrowTlsClearBytes(ClientKey);
  VarrowTlsClearBytes(ClientIv);

  const uint8_t ChangeCipherSpec[1] = {0x01};
  // Sent in the clear under its own content type. It is not a handshake message, so it does not
  // enter the transcript.
  const TBytes ChangeCipherSpecRecord = VarrowTlsBuildPlainRecord(ContentChangeCipherSpec, ChangeCipherSpec, RecordVersion);
  const TBytes Finished =
      VarrowTlsBuildHandshake(HsFinished, LegacyPrf(FMasterSecret, "client finished", LegacyTranscriptDigest(), 12));
  const TBytes FinishedRecord = Write->Seal(VarrowTlsContentHandshake, Finished);
  // The server's Finished covers the client's, so this must be added before that one is checked.
  FTranscript.Add(Finished);

  // Empty when no certificate was requested, and then nothing is queued. The order matters:
  // ChangeCipherSpec must directly precede the first sealed record.
  QueueBytes(CertificateRecord);
  QueueBytes(KeyExchangeRecord);
  QueueBytes(ChangeCipherSpecRecord);
  QueueBytes(FinishedRecord);
  // Installed only once the flight is queued, so an alert for a failure further up goes out
  // unencrypted, as the server still expects.
  FWriteProtection = std::move(Write);
  FHandshakeStep = hsWaitChangeCipherSpec;
}

void TVarrowTlsClient::ProcessTls12ChangeCipherSpec(std::span<const uint8_t> Data) {
  // Accepted only once, after the client's flight and on a message boundary. A part of a message
  // left in the buffer would otherwise be completed with bytes received under the new keys.
  if (FHandshakeStep != hsWaitChangeCipherSpec || FReadProtection || Data.size() != 1 || Data[0] != 0x01 ||
      FHandshakeBuffer.Count() != 0)
    Fail("Unexpected TLS ChangeCipherSpec", taUnexpectedMessage);
  FReadProtection = std::make_unique<TVarrowTlsRecordProtection>(FVersion, FCipherInfo, FPendingServerKey,
                                                                 FPendingServerIv, FPendingServerMacKey);
  VarrowTlsClearBytes(FPendingServerKey);
  VarrowTlsClearBytes(FPendingServerIv);
  VarrowTlsClearBytes(FPendingServerMacKey);
  FHandshakeStep = hsWaitLegacyFinished;
}

void TVarrowTlsClient::ProcessTls12Finished(const TBytes& Message) {
  const std::span<const uint8_t> VerifyData = std::span<const uint8_t>(Message).subspan(4);
  if (VerifyData.size() != 12) Fail("Invalid TLS Finished size", taDecodeError);
  if (FHandshakeBuffer.Count() != 0) Fail("Handshake data follows TLS Finished", taUnexpectedMessage);
  // Covers the transcript up to the client's Finished. The server's own message is therefore added
  // only after the comparison.
  const TBytes Expected = LegacyPrf(FMasterSecret, "server finished", LegacyTranscriptDigest(), 12);
  if (!VarrowTlsConstantTimeEqual(Expected, VerifyData)) Fail("TLS Finished verification failed", taDecryptError);
  FTranscript.Add(Message);
  // The record keys were expanded earlier and no session is resumed, so nothing needs the master
  // secret any more.
  VarrowTlsClearBytes(FMasterSecret);
  FTranscript.Clear();
  FHandshakeStep = hsDone;
  FHandshakeComplete = true;
  FState = tcsEstablished;
}
