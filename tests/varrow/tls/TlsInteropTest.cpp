// Our TLS client (through the tls_connect tool) against openssl s_server and gnutls-serv on
// 127.0.0.1, with certificates of a test CA made by openssl: every version, every suite, the
// three groups (HelloRetryRequest where the server wants another group), RSA, ECDSA and
// RSA-PSS-signed certificates and a chain with an intermediate. Each connection exchanges
// data, and the records both sides sent are opened again with the secrets from the server's
// key log, which shows that the client derived exactly the server's secrets. Certificates the
// verification must refuse end the handshake with the matching alert.
#include <gtest/gtest.h>

#include <sstream>

#include "TlsPeers.h"
#include "varrow/tls/Varrow.Tls.Keys.h"
#include "varrow/tls/Varrow.Tls.RecordLayer.h"
#include "support/SuiteData.h"

namespace {

using namespace tlspeer;
using enum TVarrowTlsVersion;

// Selects the command line in StartServer, the word that shows the server is listening, and how
// the key log path is passed: an option for openssl, an environment variable for gnutls-serv.
enum class TPeer : uint8_t { OpenSsl, GnuTls };

// One row of Cases. The rows are positional aggregates, so inserting or moving a field shifts the
// values of the rows. Fields left out at the end take the defaults here, and a row that sets
// UseChain has to spell out each field before it, as Tls13Intermediate does with false, nullptr, 0
// and "localhost".
struct TInteropCase {
  const char* Name;
  TPeer Peer;
  // Each element is one argument of the server's command line, so an option and its value take
  // two. For gnutls only element 0 is read, with at(), which throws if the row gives none.
  std::vector<std::string> Options;  // openssl s_server options, or the gnutls priority string
  const char* Cert;                  // server certificate (and key) of the test PKI
  // With nullptr the test compares the alert and stops, so Suite, Group, Retry and Ems of such a
  // row have no effect.
  const char* Version;               // expected "TLS 1.3" ...; nullptr for a refused handshake
  // The two-byte suite number of the TLS registry. It is compared with the tool's output and also
  // selects the hash and key sizes used to open the captured records.
  uint16_t Suite = 0;
  // Stays "none" for RSA key transport and also for DHE, where the server sends its own
  // Diffie-Hellman parameters instead of naming a group.
  const char* Group = "none";
  // True where the server accepts only a group for which the first ClientHello brought no key
  // share. Tls13P256Retry, for example, allows only P-256, so the handshake goes through a
  // HelloRetryRequest and ends with secp256r1.
  bool Retry = false;
  const char* Ems = nullptr;  // "yes" or "no" where it matters
  // TLS alert numbers: 42 is bad_certificate, 45 certificate_expired, 46 certificate_unknown and
  // 48 unknown_ca. A certificate that is not yet valid is also expected to give 45.
  int Alert = 0;              // the alert of a refused handshake
  const char* ServerName = "localhost";
  bool UseChain = false;      // send the certificate's .chain file
};

std::string HexOf(std::span<const uint8_t> B) {
  static const char* Digits = "0123456789abcdef";
  std::string Out;
  for (uint8_t V : B) {
    Out += Digits[V >> 4];
    Out += Digits[V & 15];
  }
  return Out;
}

// Splits each line at its first space only, so "received HTTP/1.0 200 ok" gives the key "received"
// and the value "HTTP/1.0 200 ok". Lines without a space are dropped, and a repeated key keeps its
// last value.
std::map<std::string, std::string> ParseToolOutput(const std::string& Text) {
  std::map<std::string, std::string> Out;
  std::istringstream In(Text);
  std::string Line;
  while (std::getline(In, Line)) {
    const size_t Space = Line.find(' ');
    if (Space != std::string::npos) Out[Line.substr(0, Space)] = Line.substr(Space + 1);
  }
  return Out;
}

// Opens one direction's protected records in order: with the handshake keys until the
// Finished message has gone by, then with the traffic keys. Application data is collected.
struct TDirectionCheck {
  // Open is given no sequence number, so the object has to count records itself. Every protected
  // record of the direction must therefore pass through it once and in order, or the later ones
  // fail to open.
  std::unique_ptr<TVarrowTlsRecordProtection> Handshake;
  // Set only for TLS 1.3. Earlier versions protect the whole direction with one set of keys, held
  // in Handshake, and leave this null.
  std::unique_ptr<TVarrowTlsRecordProtection> Traffic;
  bool Tls13 = true;
  int Opened = 0;
  // Each direction has its own flag, because client and server change keys after their own
  // Finished. Once set it stays set, and Run stops collecting handshake messages.
  bool SawFinished = false;
  Bytes AppData;

  ::testing::AssertionResult Run(const std::vector<TWireRecord>& Records) {
    Bytes Messages;
    bool Protected = false;
    for (size_t I = 0; I < Records.size(); ++I) {
      const TWireRecord& R = Records[I];
      if (Tls13 && R.Type != 23) continue;  // hellos and the compatibility ChangeCipherSpec
      // The ChangeCipherSpec record itself is skipped too, as it is sent in the clear. The first
      // record opened is the one after it, which carries sequence number 0 under the new keys.
      if (!Tls13 && !Protected) {
        Protected = R.Type == 20;  // everything after ChangeCipherSpec is protected
        continue;
      }
      // Chosen before the record is opened, so the record that carries Finished still uses the
      // handshake keys and the next one is the first to use the traffic keys. The Tls13 test keeps
      // older versions from reaching the null Traffic pointer.
      TVarrowTlsRecordProtection& P = SawFinished && Tls13 ? *Traffic : *Handshake;
      // Receives the real content type. Under TLS 1.3 the outer type of a protected record is 23
      // even for handshake messages, so the checks below must use this value and not R.Type.
      uint8_t Inner = 0;
      TBytes Plain;
      // Turns the exception into a failed assertion that names the record. The index counts all
      // records of the direction, including the clear ones skipped above.
      try {
        P.Open(R.Type, R.Version, R.Fragment, Inner, Plain);
      } catch (const std::exception& E) {
        return ::testing::AssertionFailure() << "record " << I << " does not open with the logged secret: " << E.what();
      }
      ++Opened;
      if (Inner == 23) AppData.insert(AppData.end(), Plain.begin(), Plain.end());
      if (Inner == 22 && !SawFinished) {
        // Handshake messages do not follow record borders: one record may hold several, and one
        // message may span several records. The bytes are therefore joined over the records, and
        // the scan starts again from the front each time.
        Messages.insert(Messages.end(), Plain.begin(), Plain.end());
        size_t At = 0;
        while (At + 4 <= Messages.size()) {
          // A handshake header is one type byte and a 24-bit big-endian length. For 14 00 00 20
          // the length is 32 and the message takes 36 bytes; if fewer have arrived, the loop stops
          // and waits for the next record.
          const size_t Length = static_cast<size_t>(Messages[At + 1] << 16 | Messages[At + 2] << 8 | Messages[At + 3]);
          if (At + 4 + Length > Messages.size()) break;
          // 20 is the handshake type of Finished here, not the record type of ChangeCipherSpec,
          // which has the same number.
          SawFinished = SawFinished || Messages[At] == 20;
          At += 4 + Length;
        }
      }
    }
    // Without this check a capture that holds no protected records, or breaks off early, would
    // pass with nothing verified.
    if (!SawFinished) return ::testing::AssertionFailure() << "no Finished was opened";
    return ::testing::AssertionSuccess();
  }
};

std::unique_ptr<TVarrowTlsRecordProtection> Tls13Keys(const TVarrowTlsCipherInfo& Info, const TBytes& Secret) {
  const TBytes Key = VarrowTls13ExpandLabel(Info.Hash, Secret, "key", {}, Info.KeyLength);
  const TBytes Iv = VarrowTls13ExpandLabel(Info.Hash, Secret, "iv", {}, Info.IvLength);
  return std::make_unique<TVarrowTlsRecordProtection>(tvTls13, Info, Key, Iv, TBytes());
}

// The secrets in the server's key log open every protected record of both directions, and the
// client's first application data is the request the tool sent.
::testing::AssertionResult RecordsMatchKeyLog(const fs::path& Wire, const std::string& KeyLog, TVarrowTlsVersion Version,
                                              uint16_t Suite, const std::string& Request) {
  // The tool received this path through --wire. The .c2s file is read as the client's records and
  // the .s2c file as the server's.
  const auto Sent = SplitRecords(ReadFile(Wire.string() + ".c2s"));
  const auto Received = SplitRecords(ReadFile(Wire.string() + ".s2c"));
  if (Sent.empty() || Received.empty()) return ::testing::AssertionFailure() << "no records captured";
  // Skips the 4-byte handshake header and the 2-byte version in front of the 32-byte random, so
  // the fragment must hold at least 38 bytes. The span points into the record and is valid only
  // while Sent or Received lives.
  const auto Randoms = [](const TWireRecord& Hello) { return std::span<const uint8_t>(Hello.Fragment).subspan(6, 32); };
  const std::string ClientRandom = HexOf(Randoms(Sent[0]));
  // The client random identifies the connection in the key log. The first ClientHello is enough
  // after a retry as well, since the second one must repeat the same random.
  const auto Secrets = KeyLogFor(KeyLog, ClientRandom);
  TVarrowTlsCipherInfo Info;
  if (!VarrowTlsCipherInfo(Suite, Version, Info)) return ::testing::AssertionFailure() << "unknown suite";

  TDirectionCheck Client, Server;
  if (Version == tvTls13) {
    // All four labels are checked first so that a missing one is reported by name; the at() calls
    // below would throw instead.
    for (const char* Label : {"CLIENT_HANDSHAKE_TRAFFIC_SECRET", "SERVER_HANDSHAKE_TRAFFIC_SECRET",
                              "CLIENT_TRAFFIC_SECRET_0", "SERVER_TRAFFIC_SECRET_0"})
      if (!Secrets.count(Label)) return ::testing::AssertionFailure() << "key log has no " << Label;
    Client.Handshake = Tls13Keys(Info, Secrets.at("CLIENT_HANDSHAKE_TRAFFIC_SECRET"));
    Client.Traffic = Tls13Keys(Info, Secrets.at("CLIENT_TRAFFIC_SECRET_0"));
    Server.Handshake = Tls13Keys(Info, Secrets.at("SERVER_HANDSHAKE_TRAFFIC_SECRET"));
    Server.Traffic = Tls13Keys(Info, Secrets.at("SERVER_TRAFFIC_SECRET_0"));
  } else {
    if (!Secrets.count("CLIENT_RANDOM")) return ::testing::AssertionFailure() << "key log has no CLIENT_RANDOM";
    // Before TLS 1.3 the key log has one line for each connection, and the value after the client
    // random is the master secret, not a traffic secret.
    const TBytes& Master = Secrets.at("CLIENT_RANDOM");
    const auto ServerRandom = Randoms(Received[0]);
    const auto ClientRandomBytes = Randoms(Sent[0]);
    // Key expansion puts the server random first, the reverse of the order used for the master
    // secret. Swapping them gives other keys, and no record would open.
    TBytes Seed(ServerRandom.begin(), ServerRandom.end());
    Seed.insert(Seed.end(), ClientRandomBytes.begin(), ClientRandomBytes.end());
    // Both directions need a MAC key, a key and an IV. TLS 1.0 with AES128-SHA takes 2 * (20 + 16
    // + 16) = 104 bytes; an AEAD suite has no MAC key and adds 0 for it.
    const int32_t Length = 2 * (Info.MacLength + Info.KeyLength + Info.IvLength);
    // TLS 1.2 runs the PRF with the suite's hash. The older versions have one fixed MD5 and SHA-1
    // construction, so that call takes no hash.
    const TBytes Block = Version == tvTls12 ? VarrowTls12Prf(Info.Hash, Master, "key expansion", Seed, Length)
                                            : VarrowTls11Prf(Master, "key expansion", Seed, Length);
    size_t At = 0;
    auto Take = [&](int32_t N) {
      TBytes Piece(Block.begin() + static_cast<long>(At), Block.begin() + static_cast<long>(At + N));
      At += static_cast<size_t>(N);
      return Piece;
    };
    // The key block is laid out as both MAC keys, both keys, then both IVs, with the client's
    // first in each pair. Take moves forward through the block, so the order of these calls
    // decides which bytes each value gets. In the 104-byte example the pieces start at 0, 20, 40,
    // 56, 72 and 88.
    const TBytes ClientMac = Take(Info.MacLength), ServerMac = Take(Info.MacLength);
    const TBytes ClientKey = Take(Info.KeyLength), ServerKey = Take(Info.KeyLength);
    const TBytes ClientIv = Take(Info.IvLength), ServerIv = Take(Info.IvLength);
    Client.Handshake = std::make_unique<TVarrowTlsRecordProtection>(Version, Info, ClientKey, ClientIv, ClientMac);
    Server.Handshake = std::make_unique<TVarrowTlsRecordProtection>(Version, Info, ServerKey, ServerIv, ServerMac);
    // Needed before Run: with the default of true, it would skip the protected handshake records
    // and then use the Traffic pointer, which is null here.
    Client.Tls13 = Server.Tls13 = false;
  }
  if (auto R = Client.Run(Sent); !R) return R << " (client records)";
  if (auto R = Server.Run(Received); !R) return R << " (server records)";
  if (Server.AppData.empty()) return ::testing::AssertionFailure() << "the server's data was not captured";
  // rfind with position 0 tests for a prefix. AppData joins the records, so a request that the
  // client split over several still matches.
  if (std::string(Client.AppData.begin(), Client.AppData.end()).rfind(Request, 0) != 0)
    return ::testing::AssertionFailure() << "the client's application data is not the request";
  return ::testing::AssertionSuccess();
}

// Gives each case its own directory and server process, while the certificates come from one
// shared test PKI. StartServer needs the directory that SetUp makes.
class TlsInterop : public ::testing::TestWithParam<TInteropCase> {
 protected:
  void SetUp() override {
    for (const char* Tool : {"openssl", "gnutls-serv"})
      if (!ProgramOnPath(Tool)) HW_MISSING_SUITE(Tool << " is not installed");
    ASSERT_TRUE(TTestPki::Shared().Ready()) << "the test PKI could not be made";
    // mkdtemp writes the final name over the X characters, so it needs a writable string. FDir is
    // set only after it succeeded, and an empty FDir tells TearDown that there is nothing to
    // remove.
    std::string Template = (fs::temp_directory_path() / "hw-tlsinterop-XXXXXX").string();
    ASSERT_NE(mkdtemp(Template.data()), nullptr);
    FDir = Template;
  }
  void TearDown() override {
    // Comes before the removal because the server's log and key log are in that directory. It also
    // runs when the test has already stopped the server or when none was started.
    FServer.Stop();
    std::error_code Ec;
    if (!FDir.empty()) fs::remove_all(FDir, Ec);
  }

  // Starts the case's server on a free port; returns the port or 0.
  uint16_t StartServer(const TInteropCase& C) {
    TTestPki& Pki = TTestPki::Shared();
    if (!Pki.Make(C.Cert)) {
      ADD_FAILURE() << "openssl could not make the certificate " << C.Cert;
      return 0;
    }
    // gnutls-serv takes leaf and intermediate from one file, while openssl gets the leaf here and
    // the rest through -cert_chain below. BrokenChain serves the same "chained" certificate
    // without UseChain, so the client cannot build a path and answers with alert 48.
    const std::string CertFile = C.UseChain && C.Peer == TPeer::GnuTls ? Pki.Chain(C.Cert) : Pki.Cert(C.Cert);
    // Another process can take the free port before the server binds it, so a failed start is
    // tried again with a new port.
    for (int Attempt = 0; Attempt < 3; ++Attempt) {
      const uint16_t Port = FreeLoopbackPort();
      std::vector<std::string> Args;
      std::string Ready;
      if (C.Peer == TPeer::OpenSsl) {
        // -www makes s_server answer a GET with a status page, which provides the "HTTP/1.0 200"
        // reply the test looks for.
        Args = {"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(Port), "-cert", CertFile,
                "-key", Pki.Key(C.Cert), "-www", "-keylogfile", KeyLog().string()};
        if (C.UseChain) Args.insert(Args.end(), {"-cert_chain", Pki.Extra(C.Cert)});
        Args.insert(Args.end(), C.Options.begin(), C.Options.end());
        Ready = "ACCEPT";
      } else {
        const std::string DhParams = (FDir / "dh.pem").string();
        // A 2048-bit group: the 3072-bit default costs the sanitizer build seconds per handshake, and
        // on a loaded machine the connection was lost before the handshake ended.
        tlspeer::Run({"certtool", "--get-dh-params", "--sec-param=medium", "--outfile", DhParams});
        Args = {"gnutls-serv", "-p", std::to_string(Port), "--http", "--x509certfile", CertFile,
                "--x509keyfile", Pki.Key(C.Cert), "--dhparams", DhParams, "--priority", C.Options.at(0)};
        Ready = "IPv4";
        // gnutls takes the key log path from this variable, which the child process inherits. It
        // is set in the test process itself, so it is removed right after the start, whether that
        // worked or not, to keep later programs from inheriting it.
        setenv("SSLKEYLOGFILE", KeyLog().c_str(), 1);
      }
      const bool Started = FServer.Start(Args, FDir / "server.log", Ready);
      unsetenv("SSLKEYLOGFILE");
      if (Started) return Port;
    }
    ADD_FAILURE() << "the server did not start: " << FServer.LogText();
    return 0;
  }

  fs::path KeyLog() const { return FDir / "keylog.txt"; }

  fs::path FDir;
  TServer FServer;
};

// Runs the tool once against the case's server, compares what it reports with the row, then checks
// the captured records against the key log.
TEST_P(TlsInterop, HandshakeAndData) {
  const TInteropCase& C = GetParam();
  const uint16_t Port = StartServer(C);
  ASSERT_NE(Port, 0);
  // Holds real CR and LF bytes, while the tool is passed the same text with backslash escapes.
  // Both must be changed together, because the decrypted request is compared with this string.
  const std::string Request = "GET / HTTP/1.0\r\n\r\n";
  const fs::path Output = FDir / "tool.out";
  const bool Ok = tlspeer::Run({HW_TLS_CONNECT_EXE, "127.0.0.1", std::to_string(Port), "--name", C.ServerName, "--send",
                       "GET / HTTP/1.0\\r\\n\\r\\n", "--bytes", "12", "--wire", (FDir / "wire").string()},
                      Output.string());
  const std::string Text = ReadText(Output);
  // Reading a key the tool did not print yields an empty string, so a missing line shows up below
  // as a mismatch and not as a crash.
  auto Out = ParseToolOutput(Text);
  // A refused handshake yields no application data to check, so the case ends once the exit status
  // and the alert have been compared.
  if (C.Version == nullptr) {
    EXPECT_FALSE(Ok) << Text;
    EXPECT_EQ(Out["alert"], std::to_string(C.Alert)) << Text;
    return;
  }
  ASSERT_TRUE(Ok) << Text << "\nserver: " << FServer.LogText();
  EXPECT_EQ(Out["version"], C.Version);
  // Room for "0x", four digits and the terminator, 7 bytes in all. The digits are upper case and
  // padded, so 0x9E becomes "0x009E", the form the tool's output must have.
  char Suite[8];
  std::snprintf(Suite, sizeof Suite, "0x%04X", C.Suite);
  EXPECT_EQ(Out["suite"], Suite);
  EXPECT_EQ(Out["group"], C.Group);
  EXPECT_EQ(Out["retry"], C.Retry ? "yes" : "no");
  if (C.Ems != nullptr) {
    EXPECT_EQ(Out["ems"], C.Ems);
  }
  // The leaf and the one intermediate.
  if (C.UseChain) {
    EXPECT_EQ(Out["certificates"], "2");
  }
  EXPECT_EQ(Out["received"].rfind("HTTP/1.0 200", 0), 0u) << Text;
  // A string that matches none of the three ends up as TLS 1.0, so a new version needs its own
  // branch here.
  const TVarrowTlsVersion Version = std::string(C.Version) == "TLS 1.3"   ? tvTls13
                                    : std::string(C.Version) == "TLS 1.2" ? tvTls12
                                    : std::string(C.Version) == "TLS 1.1" ? tvTls11
                                                                          : tvTls10;
  FServer.Stop();  // flushes the key log
  EXPECT_TRUE(RecordsMatchKeyLog(FDir / "wire", ReadText(KeyLog()), Version, C.Suite, Request));
}

std::vector<std::string> Ossl(std::initializer_list<std::string> Options) { return Options; }

// Each row becomes one test with its own server. The suite, group and retry values are what the
// client and this server configuration should agree on, so a change in the client's order of
// preference can require new values in rows that leave the server a choice.
const TInteropCase Cases[] = {
    // TLS 1.3 with openssl: each suite, each group (another group than x25519 needs a retry).
    {"Tls13Aes128", TPeer::OpenSsl, Ossl({"-tls1_3", "-ciphersuites", "TLS_AES_128_GCM_SHA256"}), "rsa", "TLS 1.3", 0x1301, "x25519"},
    {"Tls13Aes256", TPeer::OpenSsl, Ossl({"-tls1_3", "-ciphersuites", "TLS_AES_256_GCM_SHA384"}), "rsa", "TLS 1.3", 0x1302, "x25519"},
    {"Tls13ChaCha", TPeer::OpenSsl, Ossl({"-tls1_3", "-ciphersuites", "TLS_CHACHA20_POLY1305_SHA256"}), "rsa", "TLS 1.3", 0x1303, "x25519"},
    {"Tls13P256Retry", TPeer::OpenSsl, Ossl({"-tls1_3", "-groups", "P-256"}), "rsa", "TLS 1.3", 0x1301, "secp256r1", true},
    {"Tls13P384Retry", TPeer::OpenSsl, Ossl({"-tls1_3", "-groups", "P-384"}), "rsa", "TLS 1.3", 0x1301, "secp384r1", true},
    {"Tls13Ecdsa256", TPeer::OpenSsl, Ossl({"-tls1_3"}), "ec256", "TLS 1.3", 0x1301, "x25519"},
    {"Tls13Ecdsa384", TPeer::OpenSsl, Ossl({"-tls1_3"}), "ec384", "TLS 1.3", 0x1301, "x25519"},
    {"Tls13Ecdsa521", TPeer::OpenSsl, Ossl({"-tls1_3"}), "ec521", "TLS 1.3", 0x1301, "x25519"},
    {"Tls13PssSignedCert", TPeer::OpenSsl, Ossl({"-tls1_3"}), "pss", "TLS 1.3", 0x1301, "x25519"},
    {"Tls13Intermediate", TPeer::OpenSsl, Ossl({"-tls1_3"}), "chained", "TLS 1.3", 0x1301, "x25519", false, nullptr, 0, "localhost", true},
    // TLS 1.2 with openssl: ECDHE with RSA and ECDSA, DHE, RSA key transport; GCM, ChaCha20, CBC.
    // (Before TLS 1.3 an ECDSA certificate's curve must be one of the offered groups, so the
    // P-521 certificate is only served under TLS 1.3.)
    {"Tls12EcdheRsaAes128Gcm", TPeer::OpenSsl, Ossl({"-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256"}), "rsa", "TLS 1.2", 0xC02F, "x25519", false, "yes"},
    {"Tls12EcdheRsaAes256Gcm", TPeer::OpenSsl, Ossl({"-tls1_2", "-cipher", "ECDHE-RSA-AES256-GCM-SHA384"}), "rsa", "TLS 1.2", 0xC030, "x25519"},
    {"Tls12EcdheRsaChaCha", TPeer::OpenSsl, Ossl({"-tls1_2", "-cipher", "ECDHE-RSA-CHACHA20-POLY1305"}), "rsa", "TLS 1.2", 0xCCA8, "x25519"},
    {"Tls12EcdheRsaP256", TPeer::OpenSsl, Ossl({"-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256", "-groups", "P-256"}), "rsa", "TLS 1.2", 0xC02F, "secp256r1"},
    {"Tls12EcdheRsaP384", TPeer::OpenSsl, Ossl({"-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256", "-groups", "P-384"}), "rsa", "TLS 1.2", 0xC02F, "secp384r1"},
    {"Tls12EcdheEcdsaAes128Gcm", TPeer::OpenSsl, Ossl({"-tls1_2", "-cipher", "ECDHE-ECDSA-AES128-GCM-SHA256"}), "ec256", "TLS 1.2", 0xC02B, "x25519"},
    {"Tls12EcdheEcdsaAes256Gcm", TPeer::OpenSsl, Ossl({"-tls1_2", "-cipher", "ECDHE-ECDSA-AES256-GCM-SHA384"}), "ec384", "TLS 1.2", 0xC02C, "x25519"},
    {"Tls12EcdheEcdsaChaCha", TPeer::OpenSsl, Ossl({"-tls1_2", "-cipher", "ECDHE-ECDSA-CHACHA20-POLY1305"}), "ec256", "TLS 1.2", 0xCCA9, "x25519"},
    {"Tls12DheAes128Gcm", TPeer::OpenSsl, Ossl({"-tls1_2", "-cipher", "DHE-RSA-AES128-GCM-SHA256"}), "rsa", "TLS 1.2", 0x009E, "none"},
    {"Tls12DheAes256Gcm", TPeer::OpenSsl, Ossl({"-tls1_2", "-cipher", "DHE-RSA-AES256-GCM-SHA384"}), "rsa", "TLS 1.2", 0x009F, "none"},
    {"Tls12RsaAes128Gcm", TPeer::OpenSsl, Ossl({"-tls1_2", "-cipher", "AES128-GCM-SHA256"}), "rsa", "TLS 1.2", 0x009C, "none"},
    {"Tls12RsaAes256Gcm", TPeer::OpenSsl, Ossl({"-tls1_2", "-cipher", "AES256-GCM-SHA384"}), "rsa", "TLS 1.2", 0x009D, "none"},
    {"Tls12EcdheEcdsaAes128Sha256", TPeer::OpenSsl, Ossl({"-tls1_2", "-cipher", "ECDHE-ECDSA-AES128-SHA256"}), "ec256", "TLS 1.2", 0xC023, "x25519"},
    {"Tls12EcdheEcdsaAes256Sha384", TPeer::OpenSsl, Ossl({"-tls1_2", "-cipher", "ECDHE-ECDSA-AES256-SHA384"}), "ec256", "TLS 1.2", 0xC024, "x25519"},
    {"Tls12EcdheRsaAes128Sha256", TPeer::OpenSsl, Ossl({"-tls1_2", "-cipher", "ECDHE-RSA-AES128-SHA256"}), "rsa", "TLS 1.2", 0xC027, "x25519"},
    {"Tls12EcdheRsaAes256Sha384", TPeer::OpenSsl, Ossl({"-tls1_2", "-cipher", "ECDHE-RSA-AES256-SHA384"}), "rsa", "TLS 1.2", 0xC028, "x25519"},
    {"Tls12RsaAes128Sha256", TPeer::OpenSsl, Ossl({"-tls1_2", "-cipher", "AES128-SHA256"}), "rsa", "TLS 1.2", 0x003C, "none"},
    {"Tls12RsaAes256Sha256", TPeer::OpenSsl, Ossl({"-tls1_2", "-cipher", "AES256-SHA256"}), "rsa", "TLS 1.2", 0x003D, "none"},
    {"Tls12DheAes128Sha256", TPeer::OpenSsl, Ossl({"-tls1_2", "-cipher", "DHE-RSA-AES128-SHA256"}), "rsa", "TLS 1.2", 0x0067, "none"},
    {"Tls12DheAes256Sha256", TPeer::OpenSsl, Ossl({"-tls1_2", "-cipher", "DHE-RSA-AES256-SHA256"}), "rsa", "TLS 1.2", 0x006B, "none"},
    {"Tls12EcdheEcdsaAes128Sha", TPeer::OpenSsl, Ossl({"-tls1_2", "-cipher", "ECDHE-ECDSA-AES128-SHA"}), "ec256", "TLS 1.2", 0xC009, "x25519"},
    {"Tls12EcdheEcdsaAes256Sha", TPeer::OpenSsl, Ossl({"-tls1_2", "-cipher", "ECDHE-ECDSA-AES256-SHA"}), "ec256", "TLS 1.2", 0xC00A, "x25519"},
    {"Tls12EcdheRsaAes128Sha", TPeer::OpenSsl, Ossl({"-tls1_2", "-cipher", "ECDHE-RSA-AES128-SHA"}), "rsa", "TLS 1.2", 0xC013, "x25519"},
    {"Tls12EcdheRsaAes256Sha", TPeer::OpenSsl, Ossl({"-tls1_2", "-cipher", "ECDHE-RSA-AES256-SHA"}), "rsa", "TLS 1.2", 0xC014, "x25519"},
    {"Tls12DheAes128Sha", TPeer::OpenSsl, Ossl({"-tls1_2", "-cipher", "DHE-RSA-AES128-SHA"}), "rsa", "TLS 1.2", 0x0033, "none"},
    {"Tls12DheAes256Sha", TPeer::OpenSsl, Ossl({"-tls1_2", "-cipher", "DHE-RSA-AES256-SHA"}), "rsa", "TLS 1.2", 0x0039, "none"},
    {"Tls12RsaAes128Sha", TPeer::OpenSsl, Ossl({"-tls1_2", "-cipher", "AES128-SHA"}), "rsa", "TLS 1.2", 0x002F, "none"},
    {"Tls12RsaAes256Sha", TPeer::OpenSsl, Ossl({"-tls1_2", "-cipher", "AES256-SHA"}), "rsa", "TLS 1.2", 0x0035, "none"},
    {"Tls12Intermediate", TPeer::OpenSsl, Ossl({"-tls1_2"}), "chained", "TLS 1.2", 0xC02F, "x25519", false, nullptr, 0, "localhost", true},
    // TLS 1.1 and 1.0 with openssl at security level 0.
    {"Tls11EcdheRsa", TPeer::OpenSsl, Ossl({"-tls1_1", "-cipher", "ECDHE-RSA-AES128-SHA:@SECLEVEL=0"}), "rsa", "TLS 1.1", 0xC013, "x25519"},
    {"Tls11Dhe", TPeer::OpenSsl, Ossl({"-tls1_1", "-cipher", "DHE-RSA-AES256-SHA:@SECLEVEL=0"}), "rsa", "TLS 1.1", 0x0039, "none"},
    {"Tls10EcdheEcdsa", TPeer::OpenSsl, Ossl({"-tls1", "-cipher", "ECDHE-ECDSA-AES256-SHA:@SECLEVEL=0"}), "ec256", "TLS 1.0", 0xC00A, "x25519"},
    {"Tls10Rsa", TPeer::OpenSsl, Ossl({"-tls1", "-cipher", "AES128-SHA:@SECLEVEL=0"}), "rsa", "TLS 1.0", 0x002F, "none"},
    {"Tls10Dhe", TPeer::OpenSsl, Ossl({"-tls1", "-cipher", "DHE-RSA-AES128-SHA:@SECLEVEL=0"}), "rsa", "TLS 1.0", 0x0033, "none"},
    // gnutls-serv: TLS 1.3, TLS 1.2 with and without extended master secret, and 3DES.
    {"GnuTls13", TPeer::GnuTls, {"NORMAL:-VERS-ALL:+VERS-TLS1.3"}, "rsa", "TLS 1.3", 0x1301, "x25519"},
    {"GnuTls13ChaCha", TPeer::GnuTls, {"NORMAL:-VERS-ALL:+VERS-TLS1.3:-CIPHER-ALL:+CHACHA20-POLY1305"}, "ec256", "TLS 1.3", 0x1303, "x25519"},
    {"GnuTls13Intermediate", TPeer::GnuTls, {"NORMAL:-VERS-ALL:+VERS-TLS1.3"}, "chained", "TLS 1.3", 0x1301, "x25519", false, nullptr, 0, "localhost", true},
    {"GnuTls13P384Retry", TPeer::GnuTls, {"NORMAL:-VERS-ALL:+VERS-TLS1.3:-GROUP-ALL:+GROUP-SECP384R1"}, "rsa", "TLS 1.3", 0x1301, "secp384r1", true},
    {"GnuTls12Ems", TPeer::GnuTls, {"NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+ECDHE-RSA"}, "rsa", "TLS 1.2", 0xC02F, "x25519", false, "yes"},
    {"GnuTls12NoEms", TPeer::GnuTls, {"NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+ECDHE-RSA:%NO_SESSION_HASH"}, "rsa", "TLS 1.2", 0xC02F, "x25519", false, "no"},
    {"GnuTls12EcdheRsa3Des", TPeer::GnuTls, {"NORMAL:-VERS-ALL:+VERS-TLS1.2:-CIPHER-ALL:+3DES-CBC:-KX-ALL:+ECDHE-RSA"}, "rsa", "TLS 1.2", 0xC012, "x25519"},
    {"GnuTls12EcdheEcdsa3Des", TPeer::GnuTls, {"NORMAL:-VERS-ALL:+VERS-TLS1.2:-CIPHER-ALL:+3DES-CBC:-KX-ALL:+ECDHE-ECDSA"}, "ec256", "TLS 1.2", 0xC008, "x25519"},
    {"GnuTls12Dhe3Des", TPeer::GnuTls, {"NORMAL:-VERS-ALL:+VERS-TLS1.2:-CIPHER-ALL:+3DES-CBC:-KX-ALL:+DHE-RSA"}, "rsa", "TLS 1.2", 0x0016, "none"},
    {"GnuTls12Rsa3Des", TPeer::GnuTls, {"NORMAL:-VERS-ALL:+VERS-TLS1.2:-CIPHER-ALL:+3DES-CBC:-KX-ALL:+RSA"}, "rsa", "TLS 1.2", 0x000A, "none"},
    {"GnuTls10Rsa3Des", TPeer::GnuTls, {"NORMAL:-VERS-ALL:+VERS-TLS1.0:-CIPHER-ALL:+3DES-CBC:-KX-ALL:+RSA"}, "rsa", "TLS 1.0", 0x000A, "none"},
    // Certificates the verification refuses.
    {"Expired", TPeer::OpenSsl, {}, "expired", nullptr, 0, "none", false, nullptr, 45},
    {"NotYetValid", TPeer::OpenSsl, {}, "notyet", nullptr, 0, "none", false, nullptr, 45},
    {"WrongName", TPeer::OpenSsl, {}, "wrongname", nullptr, 0, "none", false, nullptr, 46},
    {"WrongServerName", TPeer::OpenSsl, {}, "rsa", nullptr, 0, "none", false, nullptr, 46, "another.localhost"},
    {"UnknownCa", TPeer::OpenSsl, {}, "unknownca", nullptr, 0, "none", false, nullptr, 48},
    {"BrokenChain", TPeer::OpenSsl, {}, "chained", nullptr, 0, "none", false, nullptr, 48},
    {"LeafUsedAsCa", TPeer::OpenSsl, {}, "leafca", nullptr, 0, "none", false, nullptr, 42, "localhost", true},
    {"Md5Signed", TPeer::OpenSsl, Ossl({"-cipher", "DEFAULT:@SECLEVEL=0"}), "md5", nullptr, 0, "none", false, nullptr, 42},
};

// The row's name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Peers, TlsInterop, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<TInteropCase>& Info) { return std::string(Info.param.Name); });

}  // namespace
