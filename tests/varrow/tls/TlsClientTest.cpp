// The TLS client against a scripted server: the ClientHello it sends, record framing, alerts
// and misuse, every check of the ServerHello and HelloRetryRequest, and the TLS 1.3 and TLS 1.2
// flights with the failures the protocol demands (a wrong message gets the right alert and text).
#include <gtest/gtest.h>

#include "TlsPeers.h"
#include "TlsScriptedServer.h"
#include "TlsTestUtil.h"

namespace {

using namespace tlsscript;
using enum TVarrowTlsClientState;
using enum TVarrowTlsHandshakeStep;
using enum TVarrowTlsProcessResult;

// Plays the server by hand, so that the bytes reaching the client can be chosen one by one. A
// TScript pairs a client with the server's view of the connection: Start yields the parsed
// ClientHello, the Build and Send methods make the answers, Feed hands over raw records and
// TakeOutgoing removes what the client queued. Failure tests bend an otherwise valid exchange and
// check the result code, the alert and its text. Order matters throughout, since later flights
// depend on the transcript and keys left by earlier ones; the fixtures bring a connection to the
// stage under test.
TBytes Alert(uint8_t Level, uint8_t Description) { return Record(21, 0x0303, TBytes{Level, Description}); }

// ---- ClientHello ----

TEST(TlsClientHello, OffersEveryVersionSuiteGroupAndSchemeInOrder) {
  TScript S("example.test");
  // Start must come first: it runs the client's StartHandshake and fills S.Hello, which the checks
  // below read.
  S.Start();
  EXPECT_EQ(S.Hello.RecordVersion, 0x0301);
  EXPECT_EQ(S.Hello.Random.size(), 32u);
  // A full 32-byte session ID is sent even though no session is resumed. A TLS 1.3 server has to
  // echo it, which the ServerHello tests rely on.
  EXPECT_EQ(S.Hello.SessionId.size(), 32u);
  // The order is the client's preference, so a moved entry is a change of behaviour. The TLS 1.3
  // suites lead; the closing 0x00FF only signals renegotiation support and must not be selected by
  // a server.
  const std::vector<uint16_t> Suites = {0x1301, 0x1303, 0x1302, 0xC02F, 0xC02B, 0xCCA8, 0xCCA9, 0xC030, 0xC02C,
                                        0x009E, 0x009F, 0x009C, 0x009D, 0xC027, 0xC028, 0xC013, 0xC014, 0xC012,
                                        0xC023, 0xC024, 0xC009, 0xC00A, 0xC008, 0x0067, 0x006B, 0x0033, 0x0039,
                                        0x0016, 0x003C, 0x003D, 0x002F, 0x0035, 0x000A, 0x00FF};
  EXPECT_EQ(S.Hello.Suites, Suites);
  EXPECT_EQ(S.Hello.ExtensionOrder, (std::vector<uint16_t>{0x0000, 0x000A, 0x000B, 0x000D, 0x0017, 0xFF01, 0x002B, 0x0033}));
  // Nested lengths: 000f is the list (1 + 2 + 12 = 15 bytes), 00 the host-name type, 000c the 12
  // bytes of "example.test".
  EXPECT_EQ(tlstest::ToHex(S.Hello.Extensions[0x0000]), "000f00000c6578616d706c652e74657374");
  // 0006 is the length of three two-byte groups. 001d is X25519, the group for which the hello
  // also carries a key share.
  EXPECT_EQ(tlstest::ToHex(S.Hello.Extensions[0x000A]), "0006001d00170018");
  EXPECT_EQ(tlstest::ToHex(S.Hello.Extensions[0x000B]), "0100");
  // 0016 is 22 bytes, hence eleven schemes in order of preference.
  EXPECT_EQ(tlstest::ToHex(S.Hello.Extensions[0x000D]), "001608040403080505030806060304010501060102030201");
  EXPECT_TRUE(S.Hello.Extensions[0x0017].empty());
  EXPECT_EQ(tlstest::ToHex(S.Hello.Extensions[0xFF01]), "00");
  // A one-byte length of 8, then four versions from TLS 1.3 (0304) down to TLS 1.0 (0301).
  EXPECT_EQ(tlstest::ToHex(S.Hello.Extensions[0x002B]), "080304030303020301");
  EXPECT_EQ(S.Hello.ShareGroup, VarrowTlsGroupX25519);
  EXPECT_EQ(S.Hello.Share.size(), 32u);
  EXPECT_EQ(S.Client.State(), tcsHandshaking);
  EXPECT_EQ(S.Client.HandshakeStep(), hsWaitServerHello);
}

TEST(TlsClientHello, ServerNameOnlyForDnsNames) {
  // Address literals and the empty name send no server_name. The last three rows look like
  // addresses but are none: 256 does not fit an octet, and 1.2.3 and 1.2.3.4.5 have the wrong
  // number of parts, so they are sent as names.
  const struct {
    const char* Name;
    bool Sent;
  } Rows[] = {{"host.example", true}, {"192.0.2.1", false}, {"::1", false}, {"", false},
              {"256.1.1.1", true},    {"1.2.3", true},       {"1.2.3.4.5", true}};
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    TScript S(Row.Name);
    S.Start();
    EXPECT_EQ(S.Hello.Extensions.count(0x0000), Row.Sent ? 1u : 0u);
  }
}

TEST(TlsClientHello, BadServerNameFailsBeforeAnythingIsQueued) {
  // The second name needs its explicit length of 3; built from the literal alone it would end at
  // the zero byte and be the valid name "a".
  for (const std::string& Name : {std::string("h\xC3\xA9llo.example"), std::string("a\0b", 3)}) {
    TVarrowTlsClient Client(Name);
    EXPECT_TRUE(tlstest::RaisesTls([&] { Client.StartHandshake(); }, 80, "TLS server name must be an ASCII DNS name"));
    // The client ends up failed although nothing was sent: no hello has gone out, so there is no
    // peer to send an alert to.
    EXPECT_EQ(Client.State(), tcsFailed);
    EXPECT_EQ(Client.PendingOutgoing(), 0);
  }
  // These letters pass the ASCII check, so it is the length that refuses the name, with a text of
  // its own.
  TVarrowTlsClient Long(std::string(254, 'a'));
  EXPECT_TRUE(tlstest::RaisesTls([&] { Long.StartHandshake(); }, 80, "TLS server name has an invalid length"));
}

TEST(TlsClientHello, MisuseIsRaisedAndChangesNothing) {
  TVarrowTlsClient Client("localhost");
  const TBytes Some(10, 0);
  // Misuse by the caller raises alert code 80 from the call itself. Unlike a protocol error it
  // must leave the connection usable, which the state check at the end confirms.
  EXPECT_TRUE(tlstest::RaisesTls([&] { Client.ProcessInput(Some); }, 80, "Start the TLS handshake before input"));
  EXPECT_TRUE(tlstest::RaisesTls([&] { Client.Write(Some); }, 80, "TLS application-data writes are closed"));
  EXPECT_TRUE(tlstest::RaisesTls([&] { Client.PeerCertificate(0); }, 80, "TLS peer-certificate index is out of bounds"));
  Client.StartHandshake();
  EXPECT_TRUE(tlstest::RaisesTls([&] { Client.StartHandshake(); }, 80, "TLS handshake has already been started"));
  // The range starts at 5 and runs for 6 bytes, ending at 11 in a buffer of 10: one byte too far.
  EXPECT_TRUE(tlstest::RaisesTls([&] { Client.ProcessInput(Some, 5, 6); }, 80, "TLS input range is out of bounds"));
  EXPECT_TRUE(tlstest::RaisesTls([&] { Client.Write(Some); }, 80, "TLS application-data writes are closed"));
  EXPECT_EQ(Client.State(), tcsHandshaking);
}

// ---- records and alerts ----

TEST(TlsClientRecords, RecordsAreFramedAcrossCalls) {
  TScript S;
  S.Start();
  TServerHello H = S.Tls13Hello();
  const TBytes Message = S.BuildServerHello(H);
  // The ServerHello split over two handshake records, the first header split over calls.
  const TBytes Stream = Cat({Record(22, 0x0303, std::span(Message).first(10)), Record(22, 0x0303, std::span(Message).subspan(10))});
  // Four bytes are one short of a record header, so the client can't yet know the record's length.
  EXPECT_EQ(S.Feed(std::span(Stream).first(4)), tprNeedMore);
  // The first record is 5 + 10 = 15 bytes long, and these 11 bytes complete it. That counts as
  // progress, but the ServerHello inside is still partial, so the handshake step must not move.
  EXPECT_EQ(S.Feed(std::span(Stream).subspan(4, 11)), tprProgress);
  EXPECT_EQ(S.Client.HandshakeStep(), hsWaitServerHello);
  EXPECT_EQ(S.Feed(std::span(Stream).subspan(15)), tprProgress);
  EXPECT_EQ(S.Client.HandshakeStep(), hsWaitEncryptedExtensions);
  EXPECT_EQ(S.Client.Version(), TVarrowTlsVersion::tvTls13);
}

TEST(TlsClientRecords, CompatibilityChangeCipherSpecIsIgnored) {
  TScript S;
  S.Start();
  // TLS 1.3 servers may send this record for the sake of middleboxes. It changes no state, but its
  // record version must still be 0x0303, as the next record shows.
  EXPECT_EQ(S.Feed(Record(20, 0x0303, TBytes{1})), tprProgress);
  EXPECT_EQ(S.Client.State(), tcsHandshaking);
  EXPECT_EQ(S.Feed(Record(20, 0x0301, TBytes{1})), tprFailed);
  EXPECT_TRUE(S.FailedWith(70, "Invalid TLS ChangeCipherSpec version"));
}

TEST(TlsClientRecords, BrokenRecordsFailWithTheirAlert) {
  // The oversized row is a bare header: 0x4801 is 18433, one more than 16384 + 2048. It must be
  // refused from the length alone, without waiting for a body. The last row is a well-formed
  // message that comes at the wrong time.
  const struct {
    const char* Why;
    TBytes Input;
    uint8_t Alert;
    const char* Message;
  } Rows[] = {
      {"record version", Record(22, 0x0300, TBytes{1}), 70, "Unsupported TLS record version"},
      {"oversized record", TBytes{22, 3, 3, 0x48, 0x01}, 22, "TLS record is too large"},
      {"content type", Record(24, 0x0303, TBytes{1}), 10, "Unknown TLS record content type"},
      {"early data", Record(23, 0x0303, TBytes{1}), 10, "Application data before TLS handshake"},
      {"alert size", Record(21, 0x0303, TBytes{2, 40, 0}), 50, "Malformed TLS alert"},
      {"alert level", Record(21, 0x0303, TBytes{3, 40}), 50, "Malformed TLS alert level"},
      {"other message", Record(22, 0x0303, Handshake(11, TBytes{})), 10, "Expected TLS ServerHello"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    TScript S;
    S.Start();
    EXPECT_EQ(S.Feed(Row.Input), tprFailed);
    EXPECT_TRUE(S.FailedWith(Row.Alert, Row.Message));
    // The fatal alert goes out in plaintext before keys exist.
    EXPECT_EQ(tlstest::ToHex(S.TakeOutgoing()), tlstest::ToHex(Record(21, 0x0303, TBytes{2, Row.Alert})));
    // Failure is final: more input gives the same result instead of being parsed.
    EXPECT_EQ(S.Feed(Row.Input), tprFailed);
  }
}

TEST(TlsClientRecords, InputQueueIsBounded) {
  TScript S;
  S.Start();
  // One byte over 4 MiB (4194304). Zero bytes are no valid record either, so the expected text
  // shows that the queue size is checked before anything is parsed.
  const TBytes Big(4194305, 0);
  EXPECT_EQ(S.Feed(Big), tprFailed);
  EXPECT_TRUE(S.FailedWith(22, "TLS input queue is full"));
}

TEST(TlsClientRecords, PeerAlertEndsTheConnectionWithoutAnswer) {
  // The first row is a warning, yet it ends the connection like the fatal ones. The alert the
  // client reports is the peer's own code.
  const struct {
    uint8_t Level;
    uint8_t Description;
    const char* Text;
  } Rows[] = {
      {1, 90, "Peer sent TLS alert 90 (user_canceled)"},
      {2, 40, "Peer sent TLS alert 40 (handshake_failure)"},
      {2, 48, "Peer sent TLS alert 48 (unknown_ca)"},
      {2, 21, "Peer sent TLS alert 21 (decryption_failed)"},
      {2, 120, "Peer sent TLS alert 120 (no_application_protocol)"},
      {2, 200, "Peer sent TLS alert 200"},  // no version defines 200: the code alone
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Text);
    TScript S;
    S.Start();
    EXPECT_EQ(S.Feed(Alert(Row.Level, Row.Description)), tprFailed);
    EXPECT_TRUE(S.FailedWith(Row.Description, Row.Text)) << S.Client.FailureMessage();
    // An alert is not answered with an alert, so nothing may be queued.
    EXPECT_EQ(S.Client.PendingOutgoing(), 0);
  }
}

TEST(TlsClientRecords, CloseNotifyIsAnsweredOnce) {
  TScript S;
  S.Start();
  // close_notify is the exception among alerts: the connection closes in order instead of failing,
  // and the client replies with its own close_notify.
  EXPECT_EQ(S.Feed(Alert(1, 0)), tprProgress);
  EXPECT_EQ(S.Client.State(), tcsClosed);
  EXPECT_TRUE(S.Client.PeerClosed());
  EXPECT_TRUE(S.Client.CloseSent());
  EXPECT_EQ(tlstest::ToHex(S.TakeOutgoing()), tlstest::ToHex(Alert(1, 0)));
  // The close has already gone out with the answer, so asking again must queue nothing.
  S.Client.SendClose();
  EXPECT_EQ(S.Client.PendingOutgoing(), 0);
}

TEST(TlsClientRecords, HandshakeBufferIsBounded) {
  TScript S;
  S.Start();
  // A ServerHello announcing 2^24 - 1 bytes is buffered while it grows...
  const TBytes Header = {2, 0xFF, 0xFF, 0xFF};
  // The four bytes are a whole message header, so the client knows the announced length and still
  // accepts the start.
  EXPECT_EQ(S.Feed(Record(22, 0x0303, Header)), tprProgress);
  EXPECT_EQ(S.Client.State(), tcsHandshaking);
  // ...and a record past the limit ends it.
  const TBytes Chunk(16384, 0);
  TBytes Stream;
  // 200 records of 16389 bytes make 3277800 bytes, which stays below the 4 MiB input queue. A
  // single feed therefore can't fail with the queue's error instead of the handshake buffer's.
  for (int I = 0; I < 200; ++I) Stream = Cat({Stream, Record(22, 0x0303, Chunk)});
  // Six feeds carry 19660800 bytes of content, more than the 16777215 announced, so the loop is
  // long enough for the limit to act. It stops as soon as the client leaves the handshake.
  for (int I = 0; I < 6 && S.Client.State() == tcsHandshaking; ++I) S.Feed(Stream);
  EXPECT_TRUE(S.FailedWith(50, "TLS handshake buffer is too large"));
}

// ---- ServerHello and HelloRetryRequest ----

struct THelloCase {
  const char* Why;
  std::function<void(TServerHello&, TScript&)> Change;
  uint8_t Alert;
  const char* Message;
  const char* Name = "localhost";
};

// Builds a server random that ends in the marker TLS 1.3 defines for servers that could speak a
// newer version. Last is 1 when TLS 1.2 was chosen and 0 for anything older.
TBytes Downgrade(uint8_t Last) {
  TBytes R(32, 0x11);
  const uint8_t Marker[8] = {0x44, 0x4F, 0x57, 0x4E, 0x47, 0x52, 0x44, Last};
  // The marker takes the last 8 of the 32 bytes, from index 24 on; the filler before it has no
  // meaning.
  std::copy(Marker, Marker + 8, R.begin() + 24);
  return R;
}

// A TLS 1.2 ServerHello for an ECDHE-RSA suite without extensions.
void MakeTls12(TServerHello& H, TScript&) {
  // Clearing the extensions also removes the one that selects TLS 1.3, so the legacy version field
  // decides the version.
  H.Suite = 0xC02F;
  H.Extensions.clear();
}

TEST(TlsServerHello, RefusesWhatTheClientCannotAccept) {
  // The changes rely on how Tls13Hello lays out its extensions: index 0 selects the version and
  // index 1, the last, holds the key share. So pop_back removes the share, and setting byte 1 of
  // its data to 0x17 changes the group. The "legacy key share" row must copy the share before
  // MakeTls12 clears the list. In the "zero x25519" row the length is right, but an all-zero
  // public value leads to an all-zero shared secret.
  const THelloCase Rows[] = {
      {"version", [](TServerHello& H, TScript&) { H.LegacyVersion = 0x0300; }, 70, "Invalid TLS ServerHello version"},
      {"compression", [](TServerHello& H, TScript&) { H.Compression = 1; }, 47, "TLS compression is unsupported"},
      {"duplicate", [](TServerHello& H, TScript&) { H.Extensions.push_back(H.Extensions[0]); }, 47, "Duplicate TLS extension"},
      {"alpn", [](TServerHello& H, TScript&) { H.Extensions.push_back({16, Vec16(Vec8(TBytes{'h', '2'}))}); }, 110, "Unsolicited TLS ServerHello extension"},
      {"selected 1.2", [](TServerHello& H, TScript&) { H.Extensions[0].second = Word(0x0303); }, 70, "Unsupported selected TLS version"},
      {"1.3 with legacy 0x0301", [](TServerHello& H, TScript&) { H.LegacyVersion = 0x0301; }, 70, "Unsupported selected TLS version"},
      {"1.2 suite in 1.3", [](TServerHello& H, TScript&) { H.Suite = 0xC02F; }, 47, "Server selected an unoffered cipher"},
      {"1.3 suite in 1.2", [](TServerHello& H, TScript& S) { MakeTls12(H, S); H.Suite = 0x1301; }, 47, "Server selected an unoffered cipher"},
      {"renegotiation suite", [](TServerHello& H, TScript& S) { MakeTls12(H, S); H.Suite = 0x00FF; }, 47, "Server selected an unoffered cipher"},
      {"downgrade to 1.2", [](TServerHello& H, TScript& S) { MakeTls12(H, S); H.Random = Downgrade(1); }, 47, "TLS downgrade marker received"},
      {"downgrade to 1.1", [](TServerHello& H, TScript& S) { MakeTls12(H, S); H.LegacyVersion = 0x0302; H.Suite = 0xC013; H.Random = Downgrade(0); }, 47, "TLS downgrade marker received"},
      {"legacy key share", [](TServerHello& H, TScript& S) { auto Share = H.Extensions[1]; MakeTls12(H, S); H.Extensions.push_back(Share); }, 110, "Invalid legacy ServerHello extension"},
      {"legacy session id", [](TServerHello& H, TScript& S) { MakeTls12(H, S); H.EchoSession = false; H.SessionId = TBytes(33, 1); }, 47, "TLS session ID is too long"},
      {"legacy server_name unsent", [](TServerHello& H, TScript& S) { MakeTls12(H, S); H.Extensions.push_back({0, {}}); }, 110, "Unsolicited server-name response", "127.0.0.1"},
      {"server_name with data", [](TServerHello& H, TScript& S) { MakeTls12(H, S); H.Extensions.push_back({0, TBytes{0}}); }, 50, "Malformed server-name response"},
      {"point formats", [](TServerHello& H, TScript& S) { MakeTls12(H, S); H.Extensions.push_back({0x000B, Vec8(TBytes{1})}); }, 47, "Unsupported EC point format"},
      {"ems with data", [](TServerHello& H, TScript& S) { MakeTls12(H, S); H.Extensions.push_back({0x0017, TBytes{0}}); }, 50, "Malformed extended-master-secret extension"},
      {"renegotiation", [](TServerHello& H, TScript& S) { MakeTls12(H, S); H.Extensions.push_back({0xFF01, Vec8(TBytes{1, 2})}); }, 40, "TLS renegotiation is unsupported"},
      {"session not echoed", [](TServerHello& H, TScript&) { H.EchoSession = false; }, 47, "TLS 1.3 session ID was not echoed"},
      {"no key share", [](TServerHello& H, TScript&) { H.Extensions.pop_back(); }, 109, "TLS ServerHello has no key share"},
      {"1.3 with ems", [](TServerHello& H, TScript&) { H.Extensions.push_back({0x0017, {}}); }, 110, "Invalid TLS 1.3 ServerHello extension"},
      {"wrong group", [](TServerHello& H, TScript&) { H.Extensions[1].second[1] = 0x17; }, 47, "Server selected the wrong key share"},
      {"short x25519", [](TServerHello& H, TScript&) { H.Extensions[1].second = Cat({Word(0x1D), Vec16(TBytes(31, 9))}); }, 47, "Invalid X25519 server key share"},
      {"zero x25519", [](TServerHello& H, TScript&) { H.Extensions[1].second = Cat({Word(0x1D), Vec16(TBytes(32, 0))}); }, 47, "Invalid TLS server key share"},
      {"cookie", [](TServerHello& H, TScript&) { H.Extensions.push_back({0x002C, Vec16(TBytes{1})}); }, 110, "Cookie in final TLS ServerHello"},
      {"empty cookie", [](TServerHello& H, TScript&) { H.Extensions.push_back({0x002C, Vec16(TBytes{})}); }, 47, "Empty TLS retry cookie"},
      {"retry without versions", [](TServerHello& H, TScript& S) { MakeTls12(H, S); H.Random = TBytes(HelloRetryRandom, HelloRetryRandom + 32); }, 109, "HelloRetryRequest has no TLS version"},
      {"retry for x25519", [](TServerHello& H, TScript&) { H.Random = TBytes(HelloRetryRandom, HelloRetryRandom + 32); H.Extensions[1].second = Word(0x001D); }, 47, "Invalid TLS retry key-share group"},
      {"retry for unknown group", [](TServerHello& H, TScript&) { H.Random = TBytes(HelloRetryRandom, HelloRetryRandom + 32); H.Extensions[1].second = Word(0x0019); }, 47, "Invalid TLS retry key-share group"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    // A new script for every row, because a client that has failed accepts nothing more. The name
    // must be set before Start, which builds the hello from it.
    TScript S(Row.Name);
    S.Start();
    TServerHello H = S.Tls13Hello();
    // The change is made after the valid hello is built and before it is encoded, so the bytes
    // sent differ from a good ServerHello in what the row describes.
    Row.Change(H, S);
    EXPECT_EQ(S.Feed(Record(22, 0x0303, S.BuildServerHello(H))), tprFailed);
    EXPECT_TRUE(S.FailedWith(Row.Alert, Row.Message));
  }
}

TEST(TlsServerHello, AcceptsPlainTls12AndDowngradeBytesUnderTls13) {
  TScript S;
  S.Start();
  TServerHello H;
  MakeTls12(H, S);
  // TLS 1.2 lets a ServerHello end without an extension block. With no extension there is no
  // extended master secret either, hence the last check on this client.
  H.NoExtensionBlock = true;
  EXPECT_EQ(S.Feed(Record(22, 0x0303, S.BuildServerHello(H))), tprProgress);
  EXPECT_EQ(S.Client.Version(), TVarrowTlsVersion::tvTls12);
  EXPECT_EQ(S.Client.HandshakeStep(), hsWaitLegacyCertificate);
  EXPECT_FALSE(S.Client.ExtendedMasterSecret());

  TScript T;
  T.Start();
  TServerHello H13 = T.Tls13Hello();
  // The marker matters when an older version was negotiated. Here TLS 1.3 itself was chosen, so
  // the same bytes must be taken as an ordinary random.
  H13.Random = Downgrade(1);
  EXPECT_EQ(T.SendTls13ServerHello(H13), tprProgress);
  EXPECT_EQ(T.Client.HandshakeStep(), hsWaitEncryptedExtensions);
}

TEST(TlsServerHello, DataAfterServerHelloIsRefused) {
  TScript S;
  S.Start();
  const TBytes Message = S.BuildServerHello(S.Tls13Hello());
  // Keys change right after the ServerHello. A message behind it in the same plaintext record
  // would escape encryption, so it is refused even though EncryptedExtensions is the type that
  // comes next.
  EXPECT_EQ(S.Feed(Record(22, 0x0303, Cat({Message, Handshake(8, Word(0))}))), tprFailed);
  EXPECT_TRUE(S.FailedWith(10, "Handshake data follows TLS ServerHello"));
}

TEST(TlsHelloRetry, SecondHelloCarriesCookieAndNewShare) {
  TScript S;
  S.Start();
  TServerHello Retry = S.Tls13Hello();
  Retry.Random = TBytes(HelloRetryRandom, HelloRetryRandom + 32);
  // In a retry the key share extension is just the two-byte group the server wants, without a key.
  // The cookie has to come back unchanged.
  Retry.Extensions = {{0x002B, Word(0x0304)}, {0x0033, Word(VarrowTlsGroupSecp256r1)}, {0x002C, Vec16(TBytes{7, 7, 7})}};
  const TBytes RetryMessage = S.BuildServerHello(Retry);
  EXPECT_EQ(S.Feed(Record(22, 0x0303, RetryMessage)), tprProgress);
  EXPECT_TRUE(S.Client.RetryReceived());
  // The first hello is copied before S.Hello is overwritten, so that the random and session ID can
  // be compared: a retry must not change them.
  const TClientHello First = S.Hello;
  S.Hello = ParseClientHello(S.TakeOutgoing());
  // The first hello went out with record version 0x0301; after the retry it is 0x0303.
  EXPECT_EQ(S.Hello.RecordVersion, 0x0303);
  EXPECT_EQ(S.Hello.Random, First.Random);
  EXPECT_EQ(S.Hello.SessionId, First.SessionId);
  EXPECT_EQ(S.Hello.ShareGroup, VarrowTlsGroupSecp256r1);
  // An uncompressed P-256 point is 1 + 32 + 32 = 65 bytes.
  EXPECT_EQ(S.Hello.Share.size(), 65u);
  EXPECT_EQ(tlstest::ToHex(S.Hello.Extensions[0x002C]), "0003070707");
  // The order of the first hello is kept, with the cookie (0x002C) put in before the key share.
  EXPECT_EQ(S.Hello.ExtensionOrder, (std::vector<uint16_t>{0x0000, 0x000A, 0x000B, 0x000D, 0x0017, 0xFF01, 0x002B, 0x002C, 0x0033}));

  // The transcript restarts from the hash of the first ClientHello.
  S.Transcript.ResetForHelloRetry(TVarrowCryptoHashKind::hkSha256);
  // The script must hash the same messages in the same order as the client: the digest standing
  // for the first hello, the retry, then the second hello. Any difference would give other
  // handshake keys, and the encrypted message further down would not open.
  S.Transcript.Add(RetryMessage);
  S.Transcript.Add(S.Hello.Message);
  EXPECT_EQ(S.SendTls13ServerHello(S.Tls13Hello()), tprProgress);
  EXPECT_EQ(S.Client.KeyExchangeGroup(), VarrowTlsGroupSecp256r1);
  // Readable EncryptedExtensions prove that both sides derived the same handshake keys.
  EXPECT_EQ(S.SendEncrypted({Handshake(8, Word(0))}), tprProgress);
  EXPECT_EQ(S.Client.HandshakeStep(), hsWaitCertificateOrRequest);
}

TEST(TlsHelloRetry, OnlyOneRetryAndTheSuiteStays) {
  // Brings a script past one retry that asks for P-384 and leaves the client's second hello in
  // S.Hello. The retry is returned so that a test can alter it and send it again.
  auto Retried = [](TScript& S) {
    S.Start();
    TServerHello Retry = S.Tls13Hello();
    Retry.Random = TBytes(HelloRetryRandom, HelloRetryRandom + 32);
    Retry.Extensions = {{0x002B, Word(0x0304)}, {0x0033, Word(VarrowTlsGroupSecp384r1)}};
    S.Feed(Record(22, 0x0303, S.BuildServerHello(Retry)));
    S.Hello = ParseClientHello(S.TakeOutgoing());
    return Retry;
  };
  TScript S;
  TServerHello Retry = Retried(S);
  // P-256 was offered and differs from the group already requested, so a fresh retry could ask for
  // it. It is refused because a retry has already been used.
  Retry.Extensions[1].second = Word(VarrowTlsGroupSecp256r1);
  EXPECT_EQ(S.Feed(Record(22, 0x0303, S.BuildServerHello(Retry))), tprFailed);
  EXPECT_TRUE(S.FailedWith(10, "Second TLS HelloRetryRequest"));

  TScript T;
  Retried(T);
  // The retry was answered under the suite it named. The final ServerHello now picks 0x1303, which
  // was offered but is a different one.
  EXPECT_EQ(T.Feed(Record(22, 0x0303, T.BuildServerHello(T.Tls13Hello(0x1303)))), tprFailed);
  EXPECT_TRUE(T.FailedWith(47, "TLS retry changed cipher suite"));

  TScript U;
  Retried(U);
  // The retry has already settled on TLS 1.3, so a TLS 1.2 ServerHello, which is acceptable as a
  // first answer, now fails on the version.
  TServerHello Legacy;
  MakeTls12(Legacy, U);
  EXPECT_EQ(U.Feed(Record(22, 0x0303, U.BuildServerHello(Legacy))), tprFailed);
  EXPECT_TRUE(U.FailedWith(70, "Unsupported selected TLS version"));
}

// ---- TLS 1.3 encrypted flight ----

class Tls13Flight : public ::testing::Test {
 protected:
  // Leaves the client waiting for EncryptedExtensions, with handshake keys on both sides. An
  // assertion that fails here keeps the test body from running on a half-built connection.
  void SetUp() override {
    S.Start();
    ASSERT_EQ(S.SendTls13ServerHello(S.Tls13Hello()), tprProgress);
  }
  TScript S;
};

TEST_F(Tls13Flight, EncryptedExtensionsAreChecked) {
  // In the "odd groups" row the list is 3 bytes long, which can't be a whole number of two-byte
  // groups. The "duplicate" row repeats an entry that is valid by itself.
  const struct {
    const char* Why;
    TExtensions Extensions;
    uint8_t Alert;
    const char* Message;
  } Rows[] = {
      {"alpn", {{16, Vec16(Vec8(TBytes{'h', '2'}))}}, 110, "Unsolicited encrypted extension"},
      {"server_name with data", {{0, TBytes{0}}}, 110, "Invalid server-name response"},
      {"empty groups", {{10, Vec16(TBytes{})}}, 50, "Malformed supported-groups response"},
      {"odd groups", {{10, Vec16(TBytes{0, 0x1D, 0})}}, 50, "Malformed supported-groups response"},
      {"duplicate", {{10, Vec16(Word(0x1D))}, {10, Vec16(Word(0x1D))}}, 47, "Duplicate TLS extension"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    TScript T;
    T.Start();
    T.SendTls13ServerHello(T.Tls13Hello());
    EXPECT_EQ(T.SendEncrypted({Handshake(8, ExtensionBlock(Row.Extensions))}), tprFailed);
    EXPECT_TRUE(T.FailedWith(Row.Alert, Row.Message));
    // The alert is sealed with the handshake keys.
    const auto Records = TScript::OpenAll(*T.Read, T.TakeOutgoing());
    // Having one record also shows that the client sent nothing else between its hello and the
    // alert.
    ASSERT_EQ(Records.size(), 1u);
    EXPECT_EQ(Records[0].first, 21);
    EXPECT_EQ(tlstest::ToHex(Records[0].second), tlstest::ToHex(TBytes{2, Row.Alert}));
  }
  // An empty server_name answers the one the client sent; groups are only noted.
  EXPECT_EQ(S.SendEncrypted({Handshake(8, ExtensionBlock({{0, {}}, {10, Vec16(Word(0x17))}}))}), tprProgress);
  EXPECT_EQ(S.Client.HandshakeStep(), hsWaitCertificateOrRequest);
}

TEST_F(Tls13Flight, CertificateRequestNeedsSignatureAlgorithms) {
  S.SendEncrypted({Handshake(8, Word(0))});
  // The request carries certificate_authorities (0x002F) but not signature_algorithms, which TLS
  // 1.3 makes mandatory here.
  EXPECT_EQ(S.SendEncrypted({Handshake(13, Cat({Vec8({}), ExtensionBlock({{0x002F, Vec16(TBytes{})}})}))}), tprFailed);
  EXPECT_TRUE(S.FailedWith(109, "CertificateRequest has no signature algorithms"));

  TScript T;
  T.Start();
  T.SendTls13ServerHello(T.Tls13Hello());
  T.SendEncrypted({Handshake(8, Word(0))});
  TExtensions Many = {{13, Vec16(Word(0x0403))}};
  // Adds 64 distinct types (0x1000 to 0x103F) to the valid signature_algorithms, 65 in all.
  // Because the types differ and the mandatory one is present, only the count can be at fault.
  for (uint16_t Type = 0x1000; Type < 0x1040; ++Type) Many.push_back({Type, {}});
  T.SendEncrypted({Handshake(13, Cat({Vec8({}), ExtensionBlock(Many)}))});
  EXPECT_TRUE(T.FailedWith(50, "Too many TLS extensions"));
}

TEST_F(Tls13Flight, CertificateListsAreBounded) {
  // A body is a context, then a list of entries, each a certificate with its extensions. The
  // "trailing" row has an empty list too, yet reports the extra byte: the message is checked to
  // its end before the missing certificate is noticed.
  const struct {
    const char* Why;
    TBytes Body;
    uint8_t Alert;
    const char* Message;
  } Rows[] = {
      {"context", Cat({Vec8(TBytes{1}), Vec24({})}), 47, "Invalid server certificate context"},
      {"empty list", Cat({Vec8({}), Vec24({})}), 42, "Server sent no certificate"},
      {"empty entry", Cat({Vec8({}), Vec24(Cat({Vec24({}), Vec16({})}))}), 42, "Empty server certificate"},
      {"trailing", Cat({Vec8({}), Vec24({}), TBytes{0}}), 50, "Trailing data in TLS message"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    TScript T;
    T.Start();
    T.SendTls13ServerHello(T.Tls13Hello());
    T.SendEncrypted({Handshake(8, Word(0))});
    T.SendEncrypted({Handshake(11, Row.Body)});
    EXPECT_TRUE(T.FailedWith(Row.Alert, Row.Message));
  }
  // Builds a Certificate message with Count entries of Size filler bytes. The lengths are right
  // throughout, so that the limits, and not the framing, decide.
  auto ListOf = [](size_t Count, size_t Size) {
    TBytes List;
    for (size_t I = 0; I < Count; ++I) List = Cat({List, Vec24(TBytes(Size, 0x30)), Vec16({})});
    return Handshake(11, Cat({Vec8({}), Vec24(List)}));
  };
  // Takes a fresh client past EncryptedExtensions, then cuts the message into pieces of 16000
  // bytes, below the 16384 a record may carry. It seals them itself because one handshake message
  // has to span many records.
  auto Send = [](TScript& T, const TBytes& Message) {
    T.Start();
    T.SendTls13ServerHello(T.Tls13Hello());
    T.SendEncrypted({Handshake(8, Word(0))});
    for (size_t At = 0; At < Message.size(); At += 16000)
      T.Feed(T.Write->Seal(22, std::span(Message).subspan(At, std::min<size_t>(16000, Message.size() - At))));
  };
  TScript Many;
  Send(Many, ListOf(65, 8));
  EXPECT_TRUE(Many.FailedWith(42, "Too many server certificates"));
  TScript Large;
  // Five entries stay well under the count limit, so these 5000000 bytes run into the limit on the
  // total size.
  Send(Large, ListOf(5, 1000000));
  EXPECT_TRUE(Large.FailedWith(42, "Server certificate chain is too large"));
  TScript Enough;  // 64 entries pass the count and reach the verification, which refuses junk
  Send(Enough, ListOf(64, 8));
  EXPECT_EQ(Enough.Client.State(), tcsFailed);
  // Junk certificates must still fail, so the test can merely demand that the reason is not the
  // count.
  EXPECT_NE(Enough.Client.FailureMessage(), "Too many server certificates");
}

TEST_F(Tls13Flight, OutOfOrderMessagesAreUnexpected) {
  // The certificate list is empty and would be refused as well; the expected text shows that the
  // order of messages is checked before their content.
  EXPECT_EQ(S.SendEncrypted({Handshake(11, Cat({Vec8({}), Vec24({})}))}), tprFailed);
  EXPECT_TRUE(S.FailedWith(10, "Expected TLS EncryptedExtensions"));
}

// A full TLS 1.3 handshake with a certificate of the test PKI (P-256 leaf for "localhost").
class Tls13Established : public ::testing::Test {
 protected:
  // Loads the leaf certificate with its private scalar, since the script has to sign as the
  // server, and stops where EncryptedExtensions is due. A P-256 scalar is 32 bytes.
  void SetUp() override {
    tlspeer::TTestPki& Pki = tlspeer::TTestPki::Shared();
    ASSERT_TRUE(Pki.Ready());
    const auto Der = Pki.Der("ec256");
    Certificate = TBytes(Der.begin(), Der.end());
    const auto Scalar = Pki.Ec256Scalar("ec256");
    Key = TBytes(Scalar.begin(), Scalar.end());
    ASSERT_EQ(Key.size(), 32u);
    S.Start();
    ASSERT_EQ(S.SendTls13ServerHello(S.Tls13Hello()), tprProgress);
  }

  // An empty context and a single entry without extensions.
  TBytes CertificateMessage() const { return Handshake(11, Cat({Vec8({}), Vec24(Cat({Vec24(Certificate), Vec16({})}))})); }

  // Signs the transcript as it stands at the call, so it must be called after the Certificate
  // message was sent and before anything else is. Scheme is just the label written into the
  // message: the signature is made with P-256 and SHA-256 whatever it says, which lets a test send
  // a label that does not fit.
  TBytes CertificateVerify(uint16_t Scheme) const {
    // The signed content is 64 spaces, the 33-byte label, a zero byte and the 32-byte digest, 130
    // bytes together. TLS 1.3 fixes this layout, and one byte of difference makes the signature
    // fail.
    TBytes Content(64, 0x20);
    const std::string Label = "TLS 1.3, server CertificateVerify";
    Content.insert(Content.end(), Label.begin(), Label.end());
    Content.push_back(0);
    const TBytes Th = S.Transcript.Digest(TVarrowCryptoHashKind::hkSha256);
    Content.insert(Content.end(), Th.begin(), Th.end());
    const TBytes Signature =
        VarrowCryptoEcdsaSign(TVarrowCryptoCurve::ccP256, VarrowCryptoHash(TVarrowCryptoHashKind::hkSha256, Content), Key);
    return Handshake(15, Cat({Word(Scheme), Vec16(Signature)}));
  }

  // Everything up to the server Finished, optionally with a CertificateRequest.
  void ServerFlight(bool RequestCertificate) {
    S.SendEncrypted({Handshake(8, Word(0))});
    // A request is allowed between EncryptedExtensions and Certificate, so it can't be moved
    // further down.
    if (RequestCertificate) S.SendEncrypted({Handshake(13, Cat({Vec8({}), ExtensionBlock({{13, Vec16(Word(0x0403))}})}))});
    S.SendEncrypted({CertificateMessage()});
    // Checking the step here separates a refused certificate chain from a refused signature, and
    // prints the client's own reason.
    ASSERT_EQ(S.Client.HandshakeStep(), hsWaitCertificateVerify) << S.Client.FailureMessage();
    S.SendEncrypted({CertificateVerify(0x0403)});
    ASSERT_EQ(S.Client.HandshakeStep(), hsWaitFinished) << S.Client.FailureMessage();
  }

  TBytes Certificate, Key;
  TScript S;
};

TEST_F(Tls13Established, CompletesAndForgetsHandshakeSecrets) {
  ServerFlight(true);
  const TBytes Finished = S.ServerFinished();
  ASSERT_EQ(S.SendEncrypted({Finished}), tprProgress);
  // The traffic secrets depend on the transcript up to the server Finished, so they are installed
  // after it was sent and before the client's answer is added.
  S.InstallTrafficKeys();
  EXPECT_EQ(S.Client.State(), tcsEstablished);
  EXPECT_TRUE(S.Client.HandshakeComplete());
  EXPECT_EQ(S.Client.PeerCertificateCount(), 1);
  EXPECT_EQ(S.Client.PeerCertificate(0), Certificate);
  // Once the handshake is complete, neither the stored messages nor the handshake secrets may
  // remain in the client.
  EXPECT_EQ(TVarrowTlsClientTestAccess::Transcript(S.Client).UsedLength(), 0);
  EXPECT_FALSE(TVarrowTlsClientTestAccess::HoldsHandshakeSecrets(S.Client));

  // The client's flight: an empty Certificate, then its Finished, under the handshake keys.
  const auto Flight = TScript::OpenAll(*S.Read, S.TakeOutgoing());
  ASSERT_EQ(Flight.size(), 2u);
  // Type 0b, a length of 4, an empty context and an empty list. The client has no certificate, but
  // a request must still be answered.
  EXPECT_EQ(tlstest::ToHex(Flight[0].second), "0b00000400000000");
  // The client's Finished also covers its Certificate, so that message must enter the script's
  // transcript before the expected value is computed.
  S.Transcript.Add(Flight[0].second);
  EXPECT_EQ(tlstest::ToHex(Flight[1].second),
            tlstest::ToHex(Handshake(20, VarrowTls13Finished(TVarrowCryptoHashKind::hkSha256, S.ClientHs,
                                                             S.Transcript.Digest(TVarrowCryptoHashKind::hkSha256)))));

  // Application data both ways under the traffic keys.
  auto ClientWrite = S.Keys(S.ClientTraffic);
  // Both key objects are kept for the following records because they count them: the record number
  // goes into the nonce, and a new object would start again at zero.
  auto ServerWrite = S.Keys(S.ServerTraffic);
  const std::string Request = "ping";
  S.Client.Write(std::span(reinterpret_cast<const uint8_t*>(Request.data()), Request.size()));
  const auto Sent = TScript::OpenAll(*ClientWrite, S.TakeOutgoing());
  ASSERT_EQ(Sent.size(), 1u);
  EXPECT_EQ(std::string(Sent[0].second.begin(), Sent[0].second.end()), "ping");
  const TBytes Reply = {'p', 'o', 'n', 'g'};
  EXPECT_EQ(S.Feed(ServerWrite->Seal(23, Reply)), tprProgress);
  EXPECT_EQ(S.Client.PendingAppData(), 4);

  // A later NewSessionTicket is read and dropped; a KeyUpdate asking for ours is answered
  // under the old keys, and both directions move to new keys.
  const TBytes Ticket = Handshake(4, Cat({TBytes{0, 0, 0, 60, 1, 2, 3, 4}, Vec8(TBytes{0}), Vec16(TBytes{9, 9}), Vec16({})}));
  EXPECT_EQ(S.Feed(ServerWrite->Seal(22, Ticket)), tprProgress);
  // Request value 1 asks the client to change its sending keys as well.
  EXPECT_EQ(S.Feed(ServerWrite->Seal(22, Handshake(24, TBytes{1}))), tprProgress);
  const auto Update = TScript::OpenAll(*ClientWrite, S.TakeOutgoing());
  ASSERT_EQ(Update.size(), 1u);
  // Type 0x18, a length of 1, and value 0: the client changes its keys without asking for another
  // update, otherwise the two sides would answer each other forever.
  EXPECT_EQ(tlstest::ToHex(Update[0].second), "1800000100");
  // Each next secret is derived from the current one of the same direction, so both sides can move
  // on without exchanging anything more.
  const TBytes NextServer = VarrowTls13ExpandLabel(TVarrowCryptoHashKind::hkSha256, S.ServerTraffic, "traffic upd", {}, 32);
  const TBytes NextClient = VarrowTls13ExpandLabel(TVarrowCryptoHashKind::hkSha256, S.ClientTraffic, "traffic upd", {}, 32);
  auto UpdatedServerWrite = S.Keys(NextServer);
  EXPECT_EQ(S.Feed(UpdatedServerWrite->Seal(23, Reply)), tprProgress);
  // Two replies of four bytes are waiting: data received under the old keys stays readable after
  // the change.
  EXPECT_EQ(S.Client.PendingAppData(), 8);
  S.Client.Write(std::span(reinterpret_cast<const uint8_t*>(Request.data()), Request.size()));
  // A new key object is right at this point, since record numbers start again at zero with new
  // keys.
  EXPECT_EQ(TScript::OpenAll(*S.Keys(NextClient), S.TakeOutgoing()).size(), 1u);
  // The request field may be 0 or 1. The record is sealed with the current keys, so the value 2 is
  // what gets refused.
  EXPECT_EQ(S.Feed(UpdatedServerWrite->Seal(22, Handshake(24, TBytes{2}))), tprFailed);
  EXPECT_TRUE(S.FailedWith(47, "Invalid TLS KeyUpdate request"));
}

TEST_F(Tls13Established, CloseNotifyKeepsQueuedDataReadable) {
  ServerFlight(false);
  ASSERT_EQ(S.SendEncrypted({S.ServerFinished()}), tprProgress);
  S.InstallTrafficKeys();
  // Discards the client's Finished, so that the next output holds nothing but the answer to the
  // close.
  S.TakeOutgoing();
  auto ServerWrite = S.Keys(S.ServerTraffic);
  const TBytes Data = {'b', 'y', 'e'};
  // Data and close_notify arrive in one call, so the client must store the data before it acts on
  // the close.
  EXPECT_EQ(S.Feed(Cat({ServerWrite->Seal(23, Data), ServerWrite->Seal(21, TBytes{1, 0})})), tprProgress);
  EXPECT_EQ(S.Client.State(), tcsClosed);
  EXPECT_TRUE(S.Client.PeerClosed());
  const auto Answer = TScript::OpenAll(*S.Keys(S.ClientTraffic), S.TakeOutgoing());
  ASSERT_EQ(Answer.size(), 1u);
  EXPECT_EQ(tlstest::ToHex(Answer[0].second), "0100");
  TBytes Read(8);
  // The buffer has room for 8, but just the 3 stored bytes are returned, and that after the
  // connection has closed.
  EXPECT_EQ(S.Client.ReadAppData(Read, 0, 8), 3);
  EXPECT_TRUE(tlstest::RaisesTls([&] { S.Client.Write(Data); }, 80, "TLS application-data writes are closed"));
}

// Records are opened where they lie in the input queue: full-size records that straddle reads
// of any size come out whole and in order, and a fatal alert in the middle of a batch ends the
// connection without the records around it being read.
TEST_F(Tls13Established, ProtectedRecordsStraddlingReadsComeOutWhole) {
  ServerFlight(false);
  ASSERT_EQ(S.SendEncrypted({S.ServerFinished()}), tprProgress);
  S.InstallTrafficKeys();
  S.TakeOutgoing();
  auto ServerWrite = S.Keys(S.ServerTraffic);
  TBytes Sent;
  TBytes Stream;
  for (int I = 0; I < 3; ++I) {
    // Lengths of 16384, 15384 and 14384 bytes: the first is the largest a record may carry, and
    // the differing sizes put the later record borders at uneven places.
    TBytes Data(16384 - 1000 * I);
    // The values depend on the position and on the record number, so lost, shifted or swapped
    // bytes would show in the comparison.
    for (size_t J = 0; J < Data.size(); ++J) Data[J] = static_cast<uint8_t>(J * 7 + I);
    Sent.insert(Sent.end(), Data.begin(), Data.end());
    Stream = Cat({Stream, ServerWrite->Seal(23, Data)});
  }
  // The cuts fall around the 5-byte header, then near the end of the first record (5 + 16384 + 1 +
  // 16 = 16406 bytes without padding), inside later records, and one byte before the end of the
  // stream.
  const size_t Cuts[] = {1, 4, 5, 6, 16400, 16401, 20000, 33000, Stream.size() - 1, Stream.size()};
  size_t At = 0;
  for (const size_t Cut : Cuts) {
    // A cut may or may not complete a record, so both "need more" and "progress" are fine.
    ASSERT_NE(S.Feed(std::span(Stream).subspan(At, Cut - At)), tprFailed) << S.Client.FailureMessage();
    At = Cut;
  }
  ASSERT_EQ(S.Client.PendingAppData(), static_cast<int32_t>(Sent.size()));
  TBytes Read(Sent.size());
  EXPECT_EQ(S.Client.ReadAppData(Read, 0, static_cast<int64_t>(Read.size())), static_cast<int32_t>(Sent.size()));
  EXPECT_TRUE(Read == Sent);

  const TBytes Data = {'a', 'b'};
  EXPECT_EQ(S.Feed(Cat({ServerWrite->Seal(23, Data), ServerWrite->Seal(21, TBytes{2, 40}), ServerWrite->Seal(23, Data)})),
            tprFailed);
  EXPECT_TRUE(S.FailedWith(40, "Peer sent TLS alert 40 (handshake_failure)")) << S.Client.FailureMessage();
  // Even the two bytes sealed before the alert are not offered to the reader. This differs from
  // close_notify, after which data already received can be read.
  EXPECT_EQ(S.Client.PendingAppData(), 0);
}

TEST_F(Tls13Established, SignatureAndFinishedAreChecked) {
  S.SendEncrypted({Handshake(8, Word(0))});
  S.SendEncrypted({CertificateMessage()});
  ASSERT_EQ(S.Client.HandshakeStep(), hsWaitCertificateVerify) << S.Client.FailureMessage();
  // PKCS#1 v1.5 is not allowed in TLS 1.3 (and does not fit an EC key).
  S.SendEncrypted({CertificateVerify(0x0401)});
  // The signature itself is sound, so the label 0x0401 alone causes the failure.
  EXPECT_TRUE(S.FailedWith(51, "TLS CertificateVerify failed"));
}

TEST_F(Tls13Established, NothingMayFollowTheServerFinished) {
  ServerFlight(false);
  const TBytes Ticket = Handshake(4, Cat({TBytes(8, 0), Vec8({}), Vec16(TBytes{9}), Vec16({})}));
  // Finished is correct, and so would the ticket be a moment later. Both go into one call because
  // the server's keys change after Finished, and a message still under the old keys must be
  // refused.
  EXPECT_EQ(S.SendEncrypted({S.ServerFinished(), Ticket}), tprFailed);
  EXPECT_TRUE(S.FailedWith(10, "Handshake data follows TLS Finished"));
}

TEST_F(Tls13Established, WrongFinishedFails) {
  ServerFlight(false);
  TBytes Finished = S.ServerFinished();
  // Flips one bit of the verify data; type and length stay valid, so the comparison itself has to
  // fail.
  Finished.back() ^= 1;
  EXPECT_EQ(S.SendEncrypted({Finished}), tprFailed);
  EXPECT_TRUE(S.FailedWith(51, "TLS Finished verification failed"));
}

}  // namespace

// ---- TLS 1.0 to 1.2 ----

class LegacyHandshake : public ::testing::Test {
 protected:
  void SetUp() override {
    tlspeer::TTestPki& Pki = tlspeer::TTestPki::Shared();
    ASSERT_TRUE(Pki.Ready());
    const auto Ec = Pki.Der("ec256");
    EcCertificate = TBytes(Ec.begin(), Ec.end());
    // No private key is loaded for the RSA certificate: the tests that present it are refused
    // before a valid RSA signature would be needed.
    const auto Rsa = Pki.Der("rsa");
    RsaCertificate = TBytes(Rsa.begin(), Rsa.end());
    const auto Scalar = Pki.Ec256Scalar("ec256");
    EcKey = TBytes(Scalar.begin(), Scalar.end());
    ASSERT_EQ(EcKey.size(), 32u);
  }

  // ServerHello, Certificate, ServerKeyExchange and ServerHelloDone of an ECDHE_ECDSA suite.
  void ServerFlight(TScript& S, uint16_t Version, uint16_t Suite, bool Ems = true) {
    // The key exchange is signed over both randoms, so the two hellos must come first. Afterwards
    // the client has queued its own flight and waits for the server's ChangeCipherSpec.
    S.Start();
    ASSERT_EQ(S.SendLegacyServerHello(Version, Suite, Ems), tprProgress);
    ASSERT_EQ(S.SendPlain({TScript::LegacyCertificate(EcCertificate), S.EcdheKeyExchange(EcKey), Handshake(14, {})}),
              tprProgress)
        << S.Client.FailureMessage();
  }

  TBytes EcCertificate, RsaCertificate, EcKey;
};

TEST_F(LegacyHandshake, CompletesAndSplitsApplicationData) {
  // Write cuts 40000 bytes into 16384 + 16384 + 7232. In TLS 1.0 a CBC record uses the end of the
  // previous one as its IV, which an observer can see in advance; sending one byte first makes the
  // IV for the rest unpredictable, so the row reads 1 + 16384 + 16384 + 7231. From TLS 1.1 on,
  // records carry their own IV and need no split.
  const struct {
    uint16_t Version;
    uint16_t Suite;
    std::vector<size_t> Records;
  } Rows[] = {
      {0x0303, 0xC02B, {16384, 16384, 7232}},
      {0x0303, 0xCCA9, {16384, 16384, 7232}},
      {0x0302, 0xC009, {16384, 16384, 7232}},
      {0x0301, 0xC009, {1, 16384, 16384, 7231}},  // TLS 1.0 CBC: the first record carries one byte
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Suite);
    SCOPED_TRACE(Row.Version);
    TScript S;
    ServerFlight(S, Row.Version, Row.Suite);
    // The argument must match the choice made in ServerFlight, since the script derives its master
    // secret accordingly.
    ASSERT_TRUE(S.FinishLegacyHandshake(true));
    EXPECT_TRUE(S.Client.ExtendedMasterSecret());
    EXPECT_EQ(S.ClientPublic, S.Hello.Share) << "x25519 reuses the ClientHello's key share";
    EXPECT_EQ(TVarrowTlsClientTestAccess::Transcript(S.Client).UsedLength(), 0);
    const TBytes Data(40000, 0x61);
    EXPECT_EQ(S.Client.Write(Data), 40000);
    std::vector<size_t> Sizes;
    for (const auto& [Type, Plain] : TScript::OpenAll(*S.Read, S.TakeOutgoing())) {
      EXPECT_EQ(Type, 23);
      Sizes.push_back(Plain.size());
    }
    EXPECT_EQ(Sizes, Row.Records);
    // Renegotiation is declined with a warning and the connection carries on.
    EXPECT_EQ(S.Feed(S.Write->Seal(22, Handshake(0, {}))), tprProgress);
    // The same S.Read object opens this record and the data before it, because it keeps count of
    // the records it has opened.
    const auto Declined = TScript::OpenAll(*S.Read, S.TakeOutgoing());
    ASSERT_EQ(Declined.size(), 1u);
    EXPECT_EQ(Declined[0].first, 21);
    // Level 1 is a warning and 0x64 is 100, no_renegotiation.
    EXPECT_EQ(tlstest::ToHex(Declined[0].second), "0164");
    EXPECT_EQ(S.Client.State(), tcsEstablished);
    const TBytes Reply = {'o', 'k'};
    EXPECT_EQ(S.Feed(S.Write->Seal(23, Reply)), tprProgress);
    EXPECT_EQ(S.Client.PendingAppData(), 2);
  }
}

TEST_F(LegacyHandshake, WithoutExtendedMasterSecretTheRandomsAreUsed) {
  TScript S;
  // Extended master secret is turned off in the ServerHello, so client and script must both fall
  // back to deriving the secret from the two randoms. Finished would not verify if one of them did
  // otherwise.
  ServerFlight(S, 0x0303, 0xC02B, false);
  EXPECT_TRUE(S.FinishLegacyHandshake(false));
  EXPECT_FALSE(S.Client.ExtendedMasterSecret());
}

TEST_F(LegacyHandshake, ClientFlightIsQueuedInOnePiece) {
  TScript S;
  ServerFlight(S, 0x0303, 0xC02B);
  const TBytes Flight = S.TakeOutgoing();
  // ClientKeyExchange (4 + 1 + 32 bytes), ChangeCipherSpec, then the sealed Finished.
  EXPECT_EQ(tlstest::ToHex(std::span(Flight).first(10)), "16030300251000002120");
  // The first record takes 5 + 37 = 42 bytes, so ChangeCipherSpec starts at 42 and, being 6 bytes
  // long, ends at 48 where the Finished record begins.
  EXPECT_EQ(tlstest::ToHex(std::span(Flight).subspan(42, 6)), "140303000101");
  EXPECT_EQ(Flight[48], 22);
  // After those 48 bytes come a 5-byte header, the 8-byte explicit nonce of AES-GCM, 16 bytes of
  // Finished (4 header, 12 verify data) and a 16-byte tag: 93 in total.
  EXPECT_EQ(Flight.size(), 48u + 5 + 8 + 16 + 16);
}

TEST_F(LegacyHandshake, MessagesOutOfPlaceFail) {
  // Messages is a function and not ready bytes, because the key exchange signs the randoms of the
  // script it is sent through and so can't be built before that script has started.
  struct TRow {
    const char* Why;
    uint16_t Suite;
    std::function<TBytes(TScript&)> Messages;
    uint8_t Alert;
    const char* Message;
  };
  // The messages ahead of the faulty one are valid, so the client reaches the step named in the
  // text. HelloRequest is refused here during the handshake, whereas an established connection
  // answers it with a warning.
  const TRow Rows[] = {
      {"key exchange for RSA transport", 0x002F,
       [&](TScript& S) { return Cat({TScript::LegacyCertificate(RsaCertificate), S.EcdheKeyExchange(EcKey)}); }, 10,
       "Expected TLS ServerHelloDone"},
      {"EC key for an RSA suite", 0xC02F, [&](TScript&) { return TScript::LegacyCertificate(EcCertificate); }, 47,
       "Certificate key does not match the selected cipher suite"},
      {"HelloRequest during the handshake", 0xC02B, [&](TScript&) { return Handshake(0, {}); }, 10,
       "Expected TLS Certificate"},
      {"ServerHelloDone before the key exchange", 0xC02B,
       [&](TScript&) { return Cat({TScript::LegacyCertificate(EcCertificate), Handshake(14, {})}); }, 10,
       "Expected TLS ServerKeyExchange"},
      {"two CertificateRequests", 0xC02B,
       [&](TScript& S) {
         const TBytes Request = Handshake(13, Cat({Vec8(TBytes{1}), Vec16(Word(0x0403)), Vec16({})}));
         return Cat({TScript::LegacyCertificate(EcCertificate), S.EcdheKeyExchange(EcKey), Request, Request});
       },
       10, "Duplicate TLS CertificateRequest"},
      {"empty certificate types", 0xC02B,
       [&](TScript& S) {
         return Cat({TScript::LegacyCertificate(EcCertificate), S.EcdheKeyExchange(EcKey),
                     Handshake(13, Cat({Vec8({}), Vec16(Word(0x0403)), Vec16({})}))});
       },
       50, "Empty TLS certificate-type list"},
      {"data after ServerHelloDone", 0xC02B,
       [&](TScript& S) {
         return Cat({TScript::LegacyCertificate(EcCertificate), S.EcdheKeyExchange(EcKey), Handshake(14, {}),
                     Handshake(14, {})});
       },
       10, "Handshake data follows TLS ServerHelloDone"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    TScript S;
    S.Start();
    // The suite decides which messages are due: with 0x002F the client expects no key exchange
    // from the server, with 0xC02B it requires one.
    S.SendLegacyServerHello(0x0303, Row.Suite);
    S.Feed(Record(22, 0x0303, Row.Messages(S)));
    EXPECT_TRUE(S.FailedWith(Row.Alert, Row.Message));
  }
  TScript S;
  S.Start();
  S.SendLegacyServerHello(0x0303, 0xC02B);
  // ChangeCipherSpec is ignored while the version is open, but once TLS 1.2 is chosen it switches
  // keys, and at this point none have been agreed.
  EXPECT_EQ(S.Feed(Record(20, 0x0303, TBytes{1})), tprFailed);
  EXPECT_TRUE(S.FailedWith(10, "Unexpected TLS ChangeCipherSpec"));
}

TEST_F(LegacyHandshake, KeyExchangeParametersAreChecked) {
  // A well-formed DER pair of two ones: it can be parsed but does not match the signed data. Rows
  // that expect a parameter error therefore also show that the parameters are checked before the
  // signature.
  const TBytes Signature = Vec16(TBytes{0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01});
  auto Ecdhe = [&](TBytes Params) { return Handshake(12, Cat({Params, Word(0x0403), Signature})); };
  // The leading 3 stands for a named curve, followed by the group and the point with a one-byte
  // length.
  auto Point = [](uint16_t Group, TBytes P) { return Cat({TBytes{3}, Word(Group), Vec8(P)}); };
  TBytes Prime(128, 0xFF);  // odd, 1024 bits
  TBytes PrimeMinus1 = Prime;
  PrimeMinus1.back() = 0xFE;
  auto Dhe = [&](const TBytes& P, const TBytes& G, const TBytes& Ys, const TBytes& Sig) {
    return Handshake(12, Cat({Vec16(P), Vec16(G), Vec16(Ys), Word(0x0401), Sig}));
  };
  // 127 bytes is one below the 128 that the other rows use.
  TBytes Short(127, 0xFF);
  TBytes Even = Prime;
  Even.back() = 0xFE;
  TBytes TopClear = Prime;
  TopClear[0] = 0x7F;
  // The "group" row gives 133 bytes (1 + 66 + 66), the right size for that curve, so the group
  // itself is refused. Generator 1 is written with a leading zero byte to show that values are
  // compared, not lengths. The values 1 and p - 1 are refused because their powers take at most
  // two values, which would make the shared secret guessable.
  const struct {
    const char* Why;
    bool Dh;
    TBytes Message;
    uint8_t Alert;
    const char* Text;
  } Rows[] = {
      {"curve type", false, Ecdhe(Cat({TBytes{1}, Word(0x1D), Vec8(TBytes(32, 9))})), 47, "Unsupported TLS ECDHE curve type"},
      {"group", false, Ecdhe(Point(0x0019, TBytes(133, 4))), 47, "Unsupported TLS ECDHE group"},
      {"x25519 size", false, Ecdhe(Point(0x001D, TBytes(31, 9))), 47, "Invalid X25519 server key share"},
      {"P-256 size", false, Ecdhe(Point(0x0017, TBytes(64, 4))), 47, "Invalid P-256 server key share"},
      {"P-384 compressed", false, Ecdhe(Point(0x0018, Cat({TBytes{2}, TBytes(96, 1)}))), 47, "Invalid P-384 server key share"},
      {"empty signature", false, Handshake(12, Cat({Point(0x001D, TBytes(32, 9)), Word(0x0403), Vec16({})})), 50, "Empty ServerKeyExchange signature"},
      {"bad signature", false, Ecdhe(Point(0x001D, TBytes(32, 9))), 51, "TLS ServerKeyExchange signature failed"},
      {"prime of 127 bytes", true, Dhe(Short, TBytes{2}, TBytes{5}, Signature), 47, "Unsupported TLS DHE modulus"},
      {"even prime", true, Dhe(Even, TBytes{2}, TBytes{5}, Signature), 47, "Unsupported TLS DHE modulus"},
      {"generator 1", true, Dhe(Prime, TBytes{0, 1}, TBytes{5}, Signature), 47, "Invalid TLS DHE generator"},
      {"generator p - 1", true, Dhe(Prime, PrimeMinus1, TBytes{5}, Signature), 47, "Invalid TLS DHE generator"},
      {"share 1", true, Dhe(Prime, TBytes{2}, TBytes{1}, Signature), 47, "Invalid TLS DHE server share"},
      // 128 bytes with the top bit clear is a usable size; only the signature is wrong.
      {"prime with top bit clear", true, Dhe(TopClear, TBytes{2}, TBytes{5}, Signature), 51, "TLS ServerKeyExchange signature failed"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    TScript S;
    S.Start();
    // Suite and certificate are picked together: DHE with the RSA certificate, ECDHE with the EC
    // one. A mixed pair would already fail at the certificate and not reach the parameters.
    S.SendLegacyServerHello(0x0303, Row.Dh ? 0x009E : 0xC02B);
    S.Feed(Record(22, 0x0303, Cat({TScript::LegacyCertificate(Row.Dh ? RsaCertificate : EcCertificate), Row.Message})));
    EXPECT_TRUE(S.FailedWith(Row.Alert, Row.Text));
  }
}

TEST_F(LegacyHandshake, NistGroupGetsAFreshKeyShare) {
  TScript S;
  S.Start();
  S.SendLegacyServerHello(0x0303, 0xC02B);
  // A fixed scalar is enough, as the test ends before the server would have to derive any keys.
  const TBytes ServerKey(32, 0x05);
  const TBytes Params = Cat({TBytes{3}, Word(0x0017), Vec8(VarrowCryptoEcPublicKey(TVarrowCryptoCurve::ccP256, ServerKey))});
  // The signature covers the client random, the server random and the parameters in that order. It
  // is made here because S.ServerRandom has to be that of the ServerHello already sent.
  const TBytes Signature = VarrowCryptoEcdsaSign(
      TVarrowCryptoCurve::ccP256, VarrowCryptoHash(TVarrowCryptoHashKind::hkSha256, Cat({S.Hello.Random, S.ServerRandom, Params})),
      EcKey);
  S.SendPlain({TScript::LegacyCertificate(EcCertificate), Handshake(12, Cat({Params, Word(0x0403), Vec16(Signature)})),
               Handshake(14, {})});
  // Reaching this step means the signature was accepted and the client has queued its answer.
  ASSERT_EQ(S.Client.HandshakeStep(), hsWaitChangeCipherSpec) << S.Client.FailureMessage();
  EXPECT_EQ(S.Client.KeyExchangeGroup(), VarrowTlsGroupSecp256r1);
  const TBytes Flight = S.TakeOutgoing();
  // Record header, handshake header, then the 65-byte uncompressed point.
  EXPECT_EQ(Flight[9], 65);
  // The client's hello held a share for X25519 alone, so this P-256 point had to be made after the
  // server named its group. Index 10 follows 5 + 4 header bytes and the length byte; 0x04 marks
  // the uncompressed form.
  EXPECT_EQ(Flight[10], 0x04);
}
