// Server certificate verification against chains that `openssl` makes in a temporary folder:
// RSA, RSA-PSS and ECDSA (P-256/384/521) issuers, intermediates, and every way a chain can be
// wrong (unknown root, missing or wrong intermediate, leaf used as a CA, path length, key
// usage, unsupported critical extension, MD5 and SHA-1 signatures, tampered signature, validity
// period of the leaf, an intermediate and a root, RSA keys under 2048 bits, names). Times are given explicitly, relative to each leaf's own validity period.
// The trust anchors of the real entry point come from SSL_CERT_FILE / SSL_CERT_DIR. Malformed
// DER (truncations, bit flips) must give bad_certificate, never a crash.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/system/System.TrustStore.h"
#include "support/ChildRun.h"
#include "support/TempHome.h"
#include "varrow/tls/Varrow.Tls.Certificate.h"
#include "varrow/tls/Varrow.Tls.Types.h"
#include "varrow/tls/Varrow.Tls.Verify.h"
#include "varrow/tls/TlsTestUtil.h"
#include "support/SuiteData.h"

namespace {

using tlstest::RaisesTls;

// Makes every certificate the tests use, one openssl run each. Keys are EC where the key type
// does not matter, since RSA key generation is slow.
constexpr const char* MakeChains = R"SH(
set -e
cat > ext.cnf <<'EOF'
[req]
distinguished_name = dn
prompt = no
[dn]
CN = unused
[root]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[ca]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
[ca_pathlen0]
basicConstraints = critical,CA:TRUE,pathlen:0
keyUsage = critical,keyCertSign,cRLSign
[ca_no_certsign]
basicConstraints = critical,CA:TRUE
keyUsage = critical,digitalSignature
[ca_no_constraints]
keyUsage = keyCertSign
[ca_name_constraints]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign
nameConstraints = critical,permitted;DNS:example.test
[leaf]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:www.example.test,DNS:*.wild.example.test,IP:127.0.0.1,IP:::1,email:ops@example.test
[leaf_critical]
basicConstraints = CA:FALSE
subjectAltName = DNS:www.example.test
1.3.6.1.4.1.55555.1 = critical,DER:05:00
[leaf_noncritical]
basicConstraints = CA:FALSE
subjectAltName = DNS:www.example.test
1.3.6.1.4.1.55555.1 = DER:05:00
[leaf_no_san]
basicConstraints = CA:FALSE
EOF
serial() { printf '0x%04x%04x%04x' $RANDOM $RANDOM $RANDOM; }
root() {  # name key-options digest
  openssl req -x509 -new -config ext.cnf -extensions root $2 -nodes -keyout "$1.key" \
    -subj "/CN=Test $1" -days 3650 "-$3" -set_serial "$(serial)" -out "$1.pem" 2>/dev/null
}
sign() {  # name issuer extensions days key-options [signing options...]
  local name=$1 issuer=$2 ext=$3 days=$4 key=$5; shift 5
  openssl req -x509 -new -config ext.cnf -extensions "$ext" $key -nodes -keyout "$name.key" -subj "/CN=$name" \
    -CA "$issuer.pem" -CAkey "$issuer.key" -set_serial "$(serial)" -days "$days" -out "$name.pem" "$@" 2>/dev/null
}
EC="-newkey ec -pkeyopt ec_paramgen_curve:P-256"
root rsaroot "-newkey rsa:2048" sha256
root ec256root "$EC" sha256
root ec384root "-newkey ec -pkeyopt ec_paramgen_curve:P-384" sha384
root ec521root "-newkey ec -pkeyopt ec_paramgen_curve:P-521" sha512
root otherroot "$EC" sha256
sign inter rsaroot ca 3000 "-newkey rsa:2048" -sha256
sign leaf inter leaf 30 "$EC" -sha256
sign leafdirect rsaroot leaf 30 "$EC" -sha384
sign leafpss rsaroot leaf 30 "$EC" -sha256 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32
sign leafpsssha1 rsaroot leaf 30 "$EC" -sha1 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:20
sign leafmd5 rsaroot leaf 30 "$EC" -md5
sign leafsha1 rsaroot leaf 30 "$EC" -sha1
sign leaf256 ec256root leaf 30 "$EC" -sha256
sign leaf384 ec384root leaf 30 "$EC" -sha384
sign leaf521 ec521root leaf 30 "$EC" -sha512
sign leafother otherroot leaf 30 "$EC" -sha256
sign child leaf leaf 30 "$EC" -sha256
sign pl0 rsaroot ca_pathlen0 3000 "$EC" -sha256
sign pl0inter pl0 ca 3000 "$EC" -sha256
sign leafpl pl0inter leaf 30 "$EC" -sha256
sign leafpl0 pl0 leaf 30 "$EC" -sha256
sign nocs rsaroot ca_no_certsign 3000 "$EC" -sha256
sign leafnocs nocs leaf 30 "$EC" -sha256
sign nobc rsaroot ca_no_constraints 3000 "$EC" -sha256
sign leafnobc nobc leaf 30 "$EC" -sha256
sign nc rsaroot ca_name_constraints 3000 "$EC" -sha256
sign leafnc nc leaf 30 "$EC" -sha256
sign leafcrit rsaroot leaf_critical 30 "$EC" -sha256
sign leafnoncrit rsaroot leaf_noncritical 30 "$EC" -sha256
sign leafnosan rsaroot leaf_no_san 30 "$EC" -sha256
root rsa1024root "-newkey rsa:1024" sha256
sign leafweakroot rsa1024root leaf 30 "$EC" -sha256
sign inter1024 rsaroot ca 3000 "-newkey rsa:1024" -sha256
sign leafweakinter inter1024 leaf 30 "$EC" -sha256
sign leafrsa1024 rsaroot leaf 30 "-newkey rsa:1024" -sha256
sign shortinter rsaroot ca 1 "$EC" -sha256
sign leafshortinter shortinter leaf 30 "$EC" -sha256
# A root whose validity starts after the leaf it issued: the leaf is signed with the root's key,
# then the root certificate is made again, a little later, for the same key and name.
root lateroot "$EC" sha256
sign leaflateroot lateroot leaf 30 "$EC" -sha256
sleep 2
openssl req -x509 -new -config ext.cnf -extensions root -key lateroot.key -subj "/CN=Test lateroot" -days 3650 \
  -sha256 -set_serial "$(serial)" -out lateroot.pem 2>/dev/null
mkdir hashed
cp rsaroot.pem "hashed/$(openssl x509 -in rsaroot.pem -noout -subject_hash).0"
cp inter.pem hashed/README
)SH";

// The default-made end iterator makes this read to the end of the stream. A file that cannot be
// opened reads as empty, so the caller sees no bytes and no error.
std::vector<uint8_t> ReadFile(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(In), {});
}

// One openssl run makes all certificates for the whole suite, and the tests share them through
// static members. Tests must treat that state as read-only: Der and Chain hand out copies, so a
// test may change bytes in its own copy without touching the next test.
class CertificateVerifyTest : public ::testing::Test {
 protected:
  // Each early return leaves FReady false, and SetUp then reports the missing certificates before
  // each test. Nothing is asserted here, so a machine without openssl or bash gets that one
  // message instead of a row of failed lookups.
  static void SetUpTestSuite() {
    if (!ProgramOnPath("openssl") || !ProgramOnPath("bash")) return;
    // The folder has to outlive this function: the trust anchor test later points SSL_CERT_FILE
    // and SSL_CERT_DIR at files inside it. TearDownTestSuite deletes it.
    FFolder = new TTempHome();
    // The script uses relative file names throughout, hence the cd before it. Its "set -e" ends
    // the run at the first openssl command that fails, which shows up here as a non-zero exit
    // code.
    const int Rc = RunChild({"bash", "-c", "cd '" + FFolder->Root() + "' && " + MakeChains});
    if (Rc != 0) return;
    for (const auto& Entry : std::filesystem::directory_iterator(FFolder->Root())) {
      // The script also leaves .key files, ext.cnf and the folder "hashed" behind. The iterator
      // does not descend, so the copies in "hashed" are not counted.
      if (Entry.path().extension() != ".pem") continue;
      const std::vector<uint8_t> Pem = ReadFile(Entry.path().string());
      const std::string_view Text(reinterpret_cast<const char*>(Pem.data()), Pem.size());
      auto Der = ReadPemCertificates(Text, nullptr);
      // The file name without its extension becomes the key, so "sign leafpl ..." in the script is
      // Der("leafpl") in a test. A file that does not hold exactly one certificate is left out and
      // makes the count below fall short.
      if (Der.size() == 1) FDer[Entry.path().stem().string()] = Der[0];
    }
    // The script makes 7 roots and 32 signed certificates, 39 in all; lateroot is made twice under
    // one name and counts once. Adding or removing a certificate in the script means changing this
    // number, or every test of the fixture finds the suite not ready.
    FReady = FDer.size() == 39;
  }
  // Deleting is fine also when no folder was made, since the pointer is then still null.
  static void TearDownTestSuite() {
    delete FFolder;
    FFolder = nullptr;
    FDer.clear();
  }
  void SetUp() override {
    if (!FReady) HW_MISSING_SUITE("openssl could not make the test certificates");
  }

  // A name the script did not make throws std::out_of_range from at(), so a misspelled name fails
  // the test instead of giving empty bytes. The copy turns the plain vector into the TBytes the
  // verifier takes.
  static TBytes Der(const std::string& Name) {
    const auto& Plain = FDer.at(Name);
    return TBytes(Plain.begin(), Plain.end());
  }
  // The order of the names is kept, and it matters for the first one: that is the server's own
  // certificate. The rest are helpers for building the path.
  static std::vector<TBytes> Chain(std::initializer_list<const char*> Names) {
    std::vector<TBytes> Result;
    for (const char* Name : Names) Result.push_back(Der(Name));
    return Result;
  }
  // Anchors are passed as plain byte vectors, the type FDer holds, so no conversion is needed
  // here.
  static TVarrowTlsTrustAnchors Anchors(std::initializer_list<const char*> Names) {
    std::vector<std::vector<uint8_t>> List;
    for (const char* Name : Names) List.push_back(FDer.at(Name));
    return TVarrowTlsTrustAnchors(List);
  }
  // A moment inside the leaf's validity period (an hour after it starts).
  static int64_t InsideLeaf(const std::string& Name) { return TVarrowTlsCertificate::Parse(Der(Name))->NotBefore + 3600; }

  static TTempHome* FFolder;
  // Maps a certificate's file stem to its DER bytes.
  static std::map<std::string, std::vector<uint8_t>> FDer;
  static bool FReady;
};

TTempHome* CertificateVerifyTest::FFolder = nullptr;
std::map<std::string, std::vector<uint8_t>> CertificateVerifyTest::FDer;
bool CertificateVerifyTest::FReady = false;

// Compares parsed fields with what the script's extension sections ask for, so a change to [leaf],
// [ca], [ca_pathlen0], [leaf_critical] or [ca_name_constraints] must be matched here.
TEST_F(CertificateVerifyTest, ReadsTheFieldsTheChecksNeed) {
  const auto Leaf = TVarrowTlsCertificate::Parse(Der("leaf"));
  EXPECT_EQ(Leaf->Version, 3);
  EXPECT_EQ(Leaf->CommonName, "leaf");
  // Validity times are in seconds: "-days 30" gives 30 * 86400 = 2592000.
  EXPECT_EQ(Leaf->NotAfter - Leaf->NotBefore, 30 * 86400);
  // This is sha256WithRSAEncryption. The algorithm follows the issuer's RSA key, not the leaf's
  // own key, which is EC as checked further down.
  EXPECT_EQ(Leaf->SignatureAlgorithm, "1.2.840.113549.1.1.11");
  EXPECT_TRUE(Leaf->HasBasicConstraints);
  EXPECT_FALSE(Leaf->IsCa);
  EXPECT_TRUE(Leaf->HasKeyUsage);
  // Bit n of the key usage extension is kept as 1 << n, so keyEncipherment, bit 2, is the value 4.
  // Equality also proves that no other usage bit was read.
  EXPECT_EQ(Leaf->KeyUsage, VarrowTlsKeyUsageDigitalSignature | (1u << 2));
  // The section also lists an email address, which must not turn up among the DNS names.
  EXPECT_EQ(Leaf->DnsNames, (std::vector<std::string>{"www.example.test", "*.wild.example.test"}));
  ASSERT_EQ(Leaf->IpAddresses.size(), 2u);
  EXPECT_EQ(Leaf->IpAddresses[0], (TBytes{127, 0, 0, 1}));
  // The second address is ::1, kept in its 16-byte binary form; an IPv4 address has 4 bytes.
  EXPECT_EQ(Leaf->IpAddresses[1].size(), 16u);
  EXPECT_TRUE(Leaf->UnsupportedCriticalExtensions.empty());
  ASSERT_TRUE(Leaf->PublicKey);
  EXPECT_EQ(Leaf->PublicKey->Kind, TVarrowTlsPeerKeyKind::pkEc);

  const auto Intermediate = TVarrowTlsCertificate::Parse(Der("inter"));
  EXPECT_TRUE(Intermediate->IsCa);
  // -1 stands for "no path length given" and must stay distinct from 0, which pl0 carries below
  // and which forbids any intermediate under it.
  EXPECT_EQ(Intermediate->PathLenConstraint, -1);
  EXPECT_EQ(Intermediate->KeyUsage & VarrowTlsKeyUsageKeyCertSign, VarrowTlsKeyUsageKeyCertSign);
  // The issuer and subject names are what link a certificate to the one above it, so both must be
  // read into comparable forms.
  EXPECT_EQ(Leaf->Issuer, Intermediate->Subject);
  EXPECT_EQ(TVarrowTlsCertificate::Parse(Der("pl0"))->PathLenConstraint, 0);
  EXPECT_EQ(TVarrowTlsCertificate::Parse(Der("leafcrit"))->UnsupportedCriticalExtensions,
            std::vector<std::string>{"1.3.6.1.4.1.55555.1"});
  EXPECT_EQ(TVarrowTlsCertificate::Parse(Der("nc"))->UnsupportedCriticalExtensions,
            std::vector<std::string>{"2.5.29.30"});
}

// One row per chain. The arrays behind the Chain lists live as long as the table they are written
// in, so a row must not be copied out and used after the table is gone.
struct TChainCase {
  const char* Why;
  std::initializer_list<const char*> Chain;
  const char* ServerName;
  // With InsideLeaf as the base, 31 days gives 3600 + 2678400 = 2682000 seconds after the start,
  // past the leaf's 2592000. Minus 2 days gives 169200 seconds before the start.
  int64_t Offset;  // seconds after the moment inside the leaf's validity
  // The values are TLS alert codes: 42 bad_certificate, 45 certificate_expired (also used for "not
  // yet valid"), 46 certificate_unknown (here a name that does not match) and 48 unknown_ca.
  uint8_t Alert;   // 0: accepted
  const char* Text;
};

TEST_F(CertificateVerifyTest, ChainsAreAcceptedOrRefusedWithTheRightAlert) {
  constexpr int64_t Day = 86400;
  // Neighbouring rows often differ in one point. In {leafpl, pl0inter, pl0}, pl0inter is one
  // intermediate below pl0, which allows 0, so the chain is refused; {leafpl0, pl0} has none there
  // and passes. In {leaf, pl0}, pl0 itself leads to a trusted root, but leaf names "inter" as its
  // issuer, so the path cannot be built and the alert is 48.
  const TChainCase Cases[] = {
      {"RSA root, RSA intermediate, P-256 leaf", {"leaf", "inter"}, "www.example.test", 0, 0, ""},
      {"the root sent along is fine", {"leaf", "inter", "rsaroot"}, "www.example.test", 0, 0, ""},
      {"intermediates in any order", {"leaf", "rsaroot", "inter"}, "www.example.test", 0, 0, ""},
      {"unrelated extra certificates are ignored", {"leaf", "leaf256", "inter", "otherroot"}, "www.example.test", 0,
       0, ""},
      {"issued by the root directly, SHA-384", {"leafdirect"}, "www.example.test", 0, 0, ""},
      {"RSA-PSS signature", {"leafpss"}, "www.example.test", 0, 0, ""},
      {"P-256 root", {"leaf256"}, "www.example.test", 0, 0, ""},
      {"P-384 root", {"leaf384"}, "www.example.test", 0, 0, ""},
      {"P-521 root", {"leaf521"}, "www.example.test", 0, 0, ""},
      {"path length 0 with the leaf right below", {"leafpl0", "pl0"}, "www.example.test", 0, 0, ""},
      {"unknown non-critical extension", {"leafnoncrit"}, "www.example.test", 0, 0, ""},
      {"unknown root", {"leafother"}, "www.example.test", 0, 48, "Unknown certificate authority 'Test otherroot' (issuer of 'leafother')"},
      {"intermediate missing", {"leaf"}, "www.example.test", 0, 48,
       "Unknown certificate authority 'inter' (issuer of 'leaf')"},
      {"wrong intermediate", {"leaf", "pl0"}, "www.example.test", 0, 48, ""},
      {"intermediate reached, its root missing", {"leafpl", "pl0inter"}, "www.example.test", 0, 48,
       "Unknown certificate authority 'pl0' (issuer of 'pl0inter')"},
      {"leaf used as a CA", {"child", "leaf", "inter"}, "www.example.test", 0, 42,
       "Certificate 'leaf' is not a CA certificate but issued 'child'"},
      {"issuer without basic constraints", {"leafnobc", "nobc"}, "www.example.test", 0, 42,
       "Certificate 'nobc' is not a CA certificate but issued 'leafnobc'"},
      {"issuer without keyCertSign", {"leafnocs", "nocs"}, "www.example.test", 0, 42,
       "Certificate 'nocs' may not sign certificates (key usage)"},
      {"path length exceeded", {"leafpl", "pl0inter", "pl0"}, "www.example.test", 0, 42,
       "Certificate 'pl0' allows 0 intermediate certificates below it, the chain has 1"},
      {"unknown critical extension on the leaf", {"leafcrit"}, "www.example.test", 0, 42,
       "Certificate 'leafcrit' has the unsupported critical extension 1.3.6.1.4.1.55555.1"},
      {"name constraints are not supported", {"leafnc", "nc"}, "www.example.test", 0, 42,
       "Certificate 'nc' has the unsupported critical extension 2.5.29.30"},
      {"MD5 signature", {"leafmd5"}, "www.example.test", 0, 42,
       "Certificate 'leafmd5' is signed with MD5, which is refused"},
      {"SHA-1 signature", {"leafsha1"}, "www.example.test", 0, 42,
       "Certificate 'leafsha1' is signed with SHA-1, which is refused"},
      {"RSA-PSS over SHA-1", {"leafpsssha1"}, "www.example.test", 0, 42,
       "Certificate 'leafpsssha1' has unsupported RSA-PSS parameters: SHA-1 digest"},
      {"leaf expired", {"leaf", "inter"}, "www.example.test", 31 * Day, 45, ""},
      {"leaf not yet valid", {"leaf", "inter"}, "www.example.test", -2 * Day, 45, ""},
      {"wrong name", {"leaf", "inter"}, "other.example.test", 0, 46,
       "Server certificate 'leaf' is not valid for 'other.example.test'"},
      {"no subject alternative names", {"leafnosan"}, "leafnosan", 0, 46, ""},
      {"empty name", {"leaf", "inter"}, "", 0, 46, ""},
      {"IPv4 address", {"leaf", "inter"}, "127.0.0.1", 0, 0, ""},
      {"IPv6 address", {"leaf", "inter"}, "0:0::1", 0, 0, ""},
      {"other address", {"leaf", "inter"}, "127.0.0.2", 0, 46, ""},
  };
  // otherroot is left out on purpose: the "unknown root" row depends on it. rsaroot also anchors
  // most of the refused chains, so their refusal comes from the fault under test and not from a
  // missing root.
  const TVarrowTlsTrustAnchors Trusted = Anchors({"rsaroot", "ec256root", "ec384root", "ec521root"});
  // An anchor that fails to parse is dropped without an exception, which would later look like an
  // unknown authority. The count shows such a loss here.
  EXPECT_EQ(Trusted.Certificates.size(), 4u);
  for (const TChainCase& Case : Cases) {
    SCOPED_TRACE(Case.Why);
    const std::vector<TBytes> Certificates = Chain(Case.Chain);
    // The script makes issuers before the leaves they sign, so a moment one hour into the leaf's
    // period is also inside the period of the issuers used in this table.
    const int64_t Now = InsideLeaf(*Case.Chain.begin()) + Case.Offset;
    // The lambda refers to variables of this loop round, so it must be called before the round
    // ends.
    const auto Call = [&] { VarrowTlsVerifyServerCertificates(Certificates, Case.ServerName, Trusted, Now); };
    if (Case.Alert == 0) {
      EXPECT_NO_THROW(Call());
    } else {
      EXPECT_TRUE(RaisesTls(Call, Case.Alert, Case.Text));
    }
  }
}

TEST_F(CertificateVerifyTest, RsaKeysUnder2048BitsAreRefusedAnywhereInThePath) {
  // The 1024-bit root is trusted here, so its row can fail only on the key size and not with alert
  // 48.
  const TVarrowTlsTrustAnchors Trusted = Anchors({"rsaroot", "rsa1024root"});
  const struct {
    const char* Why;
    std::initializer_list<const char*> Chain;
    const char* Text;
  } Rows[] = {
      {"root", {"leafweakroot"},
       "The key of issuer 'Test rsa1024root' cannot be used: RSA key of 1024 bits is too small: at least 2048 bits "
       "are required"},
      {"intermediate", {"leafweakinter", "inter1024"},
       "The key of issuer 'inter1024' cannot be used: RSA key of 1024 bits is too small: at least 2048 bits are "
       "required"},
      {"server certificate", {"leafrsa1024"},
       "The key of server certificate 'leafrsa1024' cannot be used: RSA key of 1024 bits is too small: at least 2048 "
       "bits are required"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    const std::vector<TBytes> Certificates = Chain(Row.Chain);
    const int64_t Now = InsideLeaf(*Row.Chain.begin());
    EXPECT_TRUE(RaisesTls([&] { VarrowTlsVerifyServerCertificates(Certificates, "www.example.test", Trusted, Now); },
                          42, Row.Text));
  }
}

// The validity period of every certificate of the path counts, not only the leaf's.
TEST_F(CertificateVerifyTest, ExpiredIntermediatesAndRootsNotYetValidAreRefused) {
  constexpr int64_t Day = 86400;
  // Builds the time text expected in the error message, since the certificates' times depend on
  // when the script ran. gmtime_r keeps it independent of the local time zone. A four-digit year
  // gives 23 characters, which fit the buffer with the closing zero.
  const auto Utc = [](int64_t Seconds) {
    const time_t Time = static_cast<time_t>(Seconds);
    struct tm Parts {};
    gmtime_r(&Time, &Parts);
    char Buffer[32];
    strftime(Buffer, sizeof Buffer, "%Y-%m-%d %H:%M:%S UTC", &Parts);
    return std::string(Buffer);
  };
  // The certificates are parsed to read their exact limits, from which the rows below take their
  // moments.
  const auto Inter = TVarrowTlsCertificate::Parse(Der("shortinter"));
  const auto Root = TVarrowTlsCertificate::Parse(Der("lateroot"));
  const auto LeafOfLateRoot = TVarrowTlsCertificate::Parse(Der("leaflateroot"));
  // The script sleeps 2 seconds before it makes the root again with the same key and name. The
  // leaf's signature therefore still verifies, and only the root's start date lies later. Without
  // that gap the third row would have no moment at which the leaf is valid and the root is not.
  ASSERT_LT(LeafOfLateRoot->NotBefore, Root->NotBefore) << "the root must start after its leaf";
  // shortinter lasts 1 day and its leaf 30, so a day after the intermediate's end the leaf is
  // still valid. The last row uses the root's NotBefore itself as the time, which fixes that the
  // first second of the period counts as valid.
  const struct {
    const char* Why;
    std::initializer_list<const char*> Chain;
    int64_t Now;
    std::string Text;  // empty: accepted
  } Rows[] = {
      {"intermediate still valid", {"leafshortinter", "shortinter"}, Inter->NotAfter - 60, ""},
      {"intermediate expired, leaf valid", {"leafshortinter", "shortinter"}, Inter->NotAfter + Day,
       "Certificate 'shortinter' expired on " + Utc(Inter->NotAfter)},
      {"root not yet valid, leaf valid", {"leaflateroot"}, LeafOfLateRoot->NotBefore,
       "Certificate 'Test lateroot' is not valid before " + Utc(Root->NotBefore)},
      {"root valid by then", {"leaflateroot"}, Root->NotBefore, ""},
  };
  const TVarrowTlsTrustAnchors Trusted = Anchors({"rsaroot", "lateroot"});
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    const std::vector<TBytes> Certificates = Chain(Row.Chain);
    const auto Call = [&] { VarrowTlsVerifyServerCertificates(Certificates, "www.example.test", Trusted, Row.Now); };
    if (Row.Text.empty()) {
      EXPECT_NO_THROW(Call());
    } else {
      // Alert 45 covers both directions, expired and not yet valid; the text tells them apart and
      // names the certificate at fault.
      EXPECT_TRUE(RaisesTls(Call, 45, Row.Text));
    }
  }
}

TEST_F(CertificateVerifyTest, ATamperedSignatureIsRefused) {
  const TVarrowTlsTrustAnchors Trusted = Anchors({"rsaroot"});
  const int64_t Now = InsideLeaf("leaf");
  std::vector<TBytes> Certificates = Chain({"leaf", "inter"});
  // A reference, so the change below lands in the chain that is verified.
  TBytes& Intermediate = Certificates[1];
  // rsaroot's 2048-bit key makes a signature of 256 bytes at the end of the certificate, so the
  // tenth byte from the end is well inside it. No DER tag or length changes, the certificate still
  // parses, and the refusal has to come from the signature check.
  Intermediate[Intermediate.size() - 10] ^= 0x01;  // inside the signature value
  EXPECT_TRUE(RaisesTls([&] { VarrowTlsVerifyServerCertificates(Certificates, "www.example.test", Trusted, Now); }, 42,
                        "The signature of certificate 'inter' does not verify with the key of 'Test rsaroot'"));
}

// The two-argument form takes neither anchors nor a time. The calls give different results as the
// variables change, so the anchors must not be kept from one call to the next.
TEST_F(CertificateVerifyTest, TrustAnchorsComeFromSslCertFileAndDir) {
  TTempHome Env;
  const std::vector<TBytes> Certificates = Chain({"leaf", "inter"});
  // SSL_CERT_DIR is cleared first, so that the file alone decides the outcome of the next two
  // calls.
  Env.Set("SSL_CERT_DIR", std::nullopt);
  Env.Set("SSL_CERT_FILE", FFolder->Path("rsaroot.pem"));
  EXPECT_NO_THROW(VarrowTlsVerifyServerCertificates(Certificates, "www.example.test"));
  Env.Set("SSL_CERT_FILE", FFolder->Path("otherroot.pem"));
  EXPECT_TRUE(RaisesTls([&] { VarrowTlsVerifyServerCertificates(Certificates, "www.example.test"); }, 48));
  Env.Set("SSL_CERT_FILE", std::nullopt);
  // The variable is a list separated by colons, and a folder that does not exist must not stop the
  // search in the next one. "hashed" holds rsaroot under its subject hash with the ending ".0",
  // the layout OpenSSL uses for certificate folders.
  Env.Set("SSL_CERT_DIR", Env.Path("missing") + ":" + FFolder->Path("hashed"));
  EXPECT_NO_THROW(VarrowTlsVerifyServerCertificates(Certificates, "www.example.test"));
  // With no anchors at all the alert is still 48, but the text says so instead of naming an
  // unknown authority.
  Env.Set("SSL_CERT_DIR", Env.Path("missing"));
  EXPECT_TRUE(RaisesTls([&] { VarrowTlsVerifyServerCertificates(Certificates, "www.example.test"); }, 48,
                        "No trusted root certificates are available"));
}

TEST_F(CertificateVerifyTest, MalformedCertificatesAreRefusedWithoutACrash) {
  const TVarrowTlsTrustAnchors Trusted = Anchors({"rsaroot"});
  const int64_t Now = InsideLeaf("leaf");
  const TBytes Leaf = Der("leaf");
  int Refused = 0, Accepted = 0;
  // Verifies one changed leaf beside an intact intermediate and counts the outcome. Another
  // exception type than EVarrowTlsError is not caught here and fails the test.
  const auto Try = [&](const TBytes& Candidate) {
    try {
      VarrowTlsVerifyServerCertificates({Candidate, Der("inter")}, "www.example.test", Trusted, Now);
      ++Accepted;
      // ADD_FAILURE does not stop the test, so one run lists each change that slipped through.
      ADD_FAILURE() << "accepted a changed certificate: " << Candidate.size() << " of " << Leaf.size() << " bytes, "
                    << [&] {
                         // Names the first byte that differs within the shared length; if there is
                         // none, the candidate is a shortened copy.
                         for (size_t I = 0; I < std::min(Candidate.size(), Leaf.size()); ++I)
                           if (Candidate[I] != Leaf[I]) return "byte " + std::to_string(I) + " differs";
                         return std::string("a prefix");
                       }();
    } catch (const EVarrowTlsError& E) {
      ++Refused;
      // A flip may hit the structure, a name, a date or the signature, so the alert depends on the
      // place. Any of the four certificate alerts will do, but no other.
      EXPECT_TRUE(E.Alert == 42 || E.Alert == 48 || E.Alert == 46 || E.Alert == 45) << E.what();
    }
  };
  // Runs from the empty input up to one byte short of the whole leaf.
  for (size_t Length = 0; Length < Leaf.size(); ++Length) Try(TBytes(Leaf.begin(), Leaf.begin() + Length));
  for (size_t Index = 0; Index < Leaf.size(); ++Index) {
    TBytes Flipped = Leaf;
    // Flips one bit per byte and moves through the bit positions: byte 0 gets mask 0x01, byte 7
    // gets 0x80, byte 8 gets 0x01 again, byte 10 gets 0x04. This covers each position without
    // eight runs per byte.
    Flipped[Index] ^= static_cast<uint8_t>(1u << (Index % 8));
    Try(Flipped);
  }
  // Every truncation fails; a flipped bit may only pass where DER leaves room (none in a
  // signed certificate, since the signature covers every byte but its own encoding).
  EXPECT_EQ(Accepted, 0);
  // One truncation and one flip for each byte of the leaf make 2 * size tries. The exact count
  // proves that neither loop was cut short.
  EXPECT_EQ(Refused, static_cast<int>(2 * Leaf.size()));
  // The unused-bits count of the signature lies outside the signed part: the leaf ends with
  // 03 82 01 01, that count, and the 256 bytes of its RSA-2048 issuer's signature.
  const size_t UnusedBits = Leaf.size() - 257;
  // Guards the offset: the length bytes 01 01 mean 257, the count byte plus 256 signature bytes,
  // so the tag 0x03 lies 4 bytes before the count. With another issuer key size these checks stop
  // the test before it changes the wrong byte.
  ASSERT_EQ(Leaf[UnusedBits - 4], 0x03);
  ASSERT_EQ(Leaf[UnusedBits], 0x00);
  TBytes Unused = Leaf;
  Unused[UnusedBits] = 0x01;
  Unused.back() &= 0xFE;  // the unused bit must be zero for the reader to take the count
  EXPECT_TRUE(RaisesTls(
      [&] { VarrowTlsVerifyServerCertificates({Unused, Der("inter")}, "www.example.test", Trusted, Now); }, 42,
      "Server certificate 1: Malformed certificate: the signature has unused bits"));
  // An empty SEQUENCE is well-formed DER but no certificate. The position in the message counts
  // from 1.
  EXPECT_TRUE(RaisesTls([&] { VarrowTlsVerifyServerCertificates({TBytes{0x30, 0x00}}, "x", Trusted, Now); }, 42,
                        "Server certificate 1: Malformed certificate: not a DER X.509 certificate"));
  // Every certificate sent must parse, also one the path does not need.
  EXPECT_TRUE(RaisesTls(
      [&] { VarrowTlsVerifyServerCertificates({Leaf, Der("inter"), TBytes{1, 2}}, "www.example.test", Trusted, Now); },
      42, "Server certificate 3: Malformed certificate: not a DER X.509 certificate"));
  EXPECT_TRUE(RaisesTls([&] { VarrowTlsVerifyServerCertificates({}, "x", Trusted, Now); }, 42,
                        "Server sent no certificate"));
  // Just 65 certificates are tried, so this shows that a limit exists below that number but not
  // where it lies.
  EXPECT_TRUE(RaisesTls([&] { VarrowTlsVerifyServerCertificates(std::vector<TBytes>(65, Leaf), "x", Trusted, Now); },
                        42, "Too many server certificates"));
  // An anchor that does not parse is left out; the others still count.
  const std::vector<std::vector<uint8_t>> Mixed{{0x30, 0x03, 0x02, 0x01, 0x00}, FDer.at("rsaroot")};
  // The first entry is a SEQUENCE holding the INTEGER 0: sound DER, but not a certificate. It must
  // be counted in Skipped and must not throw, so that one bad entry in a system store does not
  // take away all trust.
  const TVarrowTlsTrustAnchors Some(Mixed);
  EXPECT_EQ(Some.Skipped, 1);
  EXPECT_EQ(Some.Certificates.size(), 1u);
}

}  // namespace

// Name checks on a certificate that carries only the names under test.
TEST(CertificateNameTest, MatchesRfc6125) {
  // Filled by hand and not parsed, so the name check runs without any of the chain checks.
  TVarrowTlsCertificate Cert;
  // The patterns cover letter case, a normal wildcard, a wildcard right above a top-level name
  // ("*.test", which must match nothing), a wildcard inside a label ("f*", likewise) and a name
  // stored with a closing dot.
  Cert.DnsNames = {"www.Example.test", "*.wild.example.test", "*.test", "f*.part.example.test", "trailing.example.test."};
  Cert.IpAddresses = {TBytes{192, 0, 2, 1}, TBytes{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
  const struct {
    const char* Name;
    bool Matches;
  } Cases[] = {
      {"www.example.test", true},       {"WWW.EXAMPLE.TEST", true},        {"www.example.test.", true},
      {"example.test", false},          {"a.wild.example.test", true},     {"A-1.Wild.Example.Test", true},
      {"wild.example.test", false},     {"a.b.wild.example.test", false},  {".wild.example.test", false},
      {"*.wild.example.test", false},   {"x.test", false},                 {"foo.part.example.test", false},
      {"trailing.example.test", true},  {"192.0.2.1", true},               {"192.0.2.01", true},
      {"192.0.2.2", false},             {"2001:db8::1", true},             {"2001:DB8:0::0:1", true},
      {"2001:db8::2", false},           {"", false},                       {"www.example.test..", false},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EXPECT_EQ(VarrowTlsCertificateMatchesName(Cert, Case.Name), Case.Matches);
  }
  // An address literal never matches a dNSName, even one that reads the same.
  TVarrowTlsCertificate Dns;
  Dns.DnsNames = {"127.0.0.1"};
  EXPECT_FALSE(VarrowTlsCertificateMatchesName(Dns, "127.0.0.1"));
}

TEST(CertificateTimeTest, ReadsUtcAndGeneralizedTime) {
  const auto Bytes = [](std::string_view Text) { return std::vector<uint8_t>(Text.begin(), Text.end()); };
  const struct {
    const char* Text;
    // Picks the format: false for UTCTime with a two-digit year (13 characters with the Z), true
    // for GeneralizedTime with four digits (15 characters).
    bool Generalized;
    bool Ok;
    int64_t Seconds;
  } Cases[] = {
      {"700101000000Z", false, true, 0},
      {"491231235959Z", false, true, 2524607999},
      {"500101000000Z", false, true, -631152000},
      {"20000229120000Z", true, true, 951825600},
      {"99991231235959Z", true, true, 253402300799},
      {"19000229000000Z", true, false, 0},
      {"700101000000", false, false, 0},
      {"701301000000Z", false, false, 0},
      {"700101240000Z", false, false, 0},
      {"7001010000+0Z", false, false, 0},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Text);
    int64_t Seconds = 0;
    const auto Text = Bytes(Case.Text);
    EXPECT_EQ(VarrowTlsParseCertificateTime(Text, Case.Generalized, Seconds), Case.Ok);
    // The output value is compared just for accepted texts; the 0 in the refused rows is a filler,
    // not an expected result.
    if (Case.Ok) {
      EXPECT_EQ(Seconds, Case.Seconds);
    }
  }
}
