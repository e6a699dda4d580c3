// The peer key from certificates made by `openssl req` in a temporary folder: RSA and EC keys
// are read and refused as they should be, and signatures made by openssl verify by scheme
// (PKCS#1 v1.5, PSS with a digest-long salt, ECDSA) with the TLS 1.3 restrictions.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "varrow/crypto/Varrow.Crypto.h"
#include "varrow/tls/Varrow.Tls.Keys.h"

// Uses the openssl command-line tool as an independent judge of TVarrowTlsPeerKey. The fixture
// gives a test its own folder, makes a key and a self-signed certificate there, and signs one
// fixed content file with that key. The tests parse the DER with FromCertificate, then pass those
// signatures to Verify, or compare the text and alert of the exception a refusal throws. Key files
// are found again by name, so a certificate must be made before Sign is called for it. A tool that
// fails shows up as empty Bytes.
extern char** environ;

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Takes Args by value because posix_spawnp wants mutable char pointers: Argv points into these
// strings, which must outlive the call. True means the tool was started, ended by itself and
// returned 0; death by a signal counts as failure.
bool RunTool(std::vector<std::string> Args) {
  std::vector<char*> Argv;
  for (auto& A : Args) Argv.push_back(A.data());
  Argv.push_back(nullptr);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t Pid = 0;
  const int Rc = posix_spawnp(&Pid, Argv[0], &Actions, nullptr, Argv.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  int Status = 0;
  // The short circuit keeps waitpid from running with an unset Pid when the spawn failed. On
  // success waitpid also reaps the child.
  return Rc == 0 && waitpid(Pid, &Status, 0) == Pid && WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
}

// A missing file gives an empty vector rather than an error, because the iterator of an unopened
// stream is already at its end.
Bytes ReadFile(const fs::path& P) {
  std::ifstream In(P, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(In), {});
}

class PeerKey : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of one another's folders.
    FDir = fs::temp_directory_path() / ("hw-peerkey-" + std::to_string(getpid()));
    fs::create_directories(FDir);
    // The temporary stream is closed at the end of the statement, so the content is on disk before
    // openssl reads it.
    std::ofstream(Path("content")) << "signed handshake content";
  }
  void TearDown() override { fs::remove_all(FDir); }
  std::string Path(const std::string& Name) const { return (FDir / Name).string(); }

  // A self-signed DER certificate for a key made with the given genpkey options.
  Bytes MakeCertificate(const std::string& Name, std::vector<std::string> KeyOptions) {
    // The key stays in the folder as Name.key, where Sign and the decryption step look for it.
    std::vector<std::string> Gen = {"openssl", "genpkey", "-out", Path(Name + ".key")};
    Gen.insert(Gen.end(), KeyOptions.begin(), KeyOptions.end());
    if (!RunTool(Gen)) return {};
    if (!RunTool({"openssl", "req", "-new", "-x509", "-key", Path(Name + ".key"), "-subj", "/CN=test", "-days", "1",
              "-outform", "DER", "-out", Path(Name + ".der")}))
      return {};
    return ReadFile(Path(Name + ".der"));
  }

  // Options go in before the content path because `openssl dgst` takes its input files last. The
  // signature file is overwritten by the next call, so its bytes are returned at once.
  Bytes Sign(const std::string& Name, const std::string& Digest, std::vector<std::string> Options = {}) {
    std::vector<std::string> Args = {"openssl", "dgst", "-" + Digest, "-sign", Path(Name + ".key"), "-out", Path("sig")};
    Args.insert(Args.end(), Options.begin(), Options.end());
    Args.push_back(Path("content"));
    return RunTool(Args) ? ReadFile(Path("sig")) : Bytes{};
  }

  Bytes Content() const { return ReadFile(Path("content")); }

  // Joins the text and the alert, as in "Unsupported EC certificate curve (42)", so one comparison
  // covers both. An accepted certificate gives an empty string; other exception types pass through
  // and fail the test.
  std::string ErrorOf(const Bytes& Cert) {
    try {
      TVarrowTlsPeerKey::FromCertificate(Cert);
    } catch (const EVarrowTlsError& E) {
      return std::string(E.what()) + " (" + std::to_string(E.Alert) + ")";
    }
    return "";
  }

  fs::path FDir;
};

TEST_F(PeerKey, RsaKeyVerifiesPkcs1AndPssAndEncrypts) {
  const Bytes Cert = MakeCertificate("rsa", {"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048"});
  ASSERT_FALSE(Cert.empty()) << "openssl could not make the certificate";
  const auto Key = TVarrowTlsPeerKey::FromCertificate(Cert);
  EXPECT_EQ(Key->Kind, TVarrowTlsPeerKeyKind::pkRsa);
  // 2048 / 8 = 256 bytes: the zero byte that DER puts before a modulus with its top bit set must
  // be gone.
  EXPECT_EQ(Key->Modulus.size(), 256u);
  EXPECT_EQ(Key->Exponent, (TBytes{1, 0, 1}));
  const Bytes Pkcs1 = Sign("rsa", "sha256");
  EXPECT_TRUE(Key->Verify(0x0401, Content(), Pkcs1, false));
  EXPECT_FALSE(Key->Verify(0x0401, Content(), Pkcs1, true)) << "PKCS#1 v1.5 is not allowed in TLS 1.3";
  // The signature is sound, as the check under 0x0401 showed, so these two refusals come from the
  // scheme: 0x0501 asks for SHA-384 and 0x0807 is not an RSA scheme.
  EXPECT_FALSE(Key->Verify(0x0501, Content(), Pkcs1, false));
  EXPECT_FALSE(Key->Verify(0x0807, Content(), Pkcs1, false));
  const Bytes Pss = Sign("rsa", "sha256", {"-sigopt", "rsa_padding_mode:pss", "-sigopt", "rsa_pss_saltlen:32"});
  EXPECT_TRUE(Key->Verify(0x0804, Content(), Pss, true));
  const Bytes Pss20 = Sign("rsa", "sha256", {"-sigopt", "rsa_padding_mode:pss", "-sigopt", "rsa_pss_saltlen:20"});
  EXPECT_FALSE(Key->Verify(0x0804, Content(), Pss20, true)) << "the salt must be as long as the digest";
  Bytes Changed = Content();
  // One flipped bit in the content, with the signature that passed above, shows that the content
  // is really hashed.
  Changed[0] ^= 1;
  EXPECT_FALSE(Key->Verify(0x0804, Changed, Pss, true));
  // RSA key transport: 48 bytes under a 2048-bit key give 256 bytes that openssl decrypts.
  const Bytes Secret(48, 0x42);
  const TBytes Cipher = Key->EncryptPkcs1V15(Secret);
  ASSERT_EQ(Cipher.size(), 256u);
  std::ofstream(Path("ct"), std::ios::binary).write(reinterpret_cast<const char*>(Cipher.data()), 256);
  ASSERT_TRUE(RunTool({"openssl", "pkeyutl", "-decrypt", "-inkey", Path("rsa.key"), "-in", Path("ct"), "-out", Path("pt")}));
  EXPECT_EQ(ReadFile(Path("pt")), Secret);
  try {
    // For a 256-byte modulus the limit is 256 - 11 = 245 bytes, so 246 is the first length
    // refused. The padding needs those 11 bytes.
    Key->EncryptPkcs1V15(Bytes(246, 1));
    ADD_FAILURE() << "a plaintext over k - 11 bytes must be refused";
  } catch (const EVarrowTlsError& E) {
    EXPECT_STREQ(E.what(), "RSA key-exchange plaintext is too long");
    EXPECT_EQ(E.Alert, 80);
  }
}

TEST_F(PeerKey, EcKeysVerifyEcdsaWithCurveBindingInTls13) {
  const Bytes Cert = MakeCertificate("ec384", {"-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-384"});
  ASSERT_FALSE(Cert.empty());
  const auto Key = TVarrowTlsPeerKey::FromCertificate(Cert);
  EXPECT_EQ(Key->Kind, TVarrowTlsPeerKeyKind::pkEc);
  EXPECT_EQ(Key->Curve, TVarrowCryptoCurve::ccP384);
  // An uncompressed P-384 point is 1 + 48 + 48 = 97 bytes: the form byte, then both coordinates.
  EXPECT_EQ(Key->Point.size(), 97u);
  const Bytes Sig256 = Sign("ec384", "sha256"), Sig384 = Sign("ec384", "sha384"), Sig1 = Sign("ec384", "sha1");
  EXPECT_TRUE(Key->Verify(0x0503, Content(), Sig384, true));
  EXPECT_FALSE(Key->Verify(0x0403, Content(), Sig256, true)) << "0403 is bound to P-256 in TLS 1.3";
  // Before TLS 1.3 the scheme names a hash and ECDSA but no curve, so the signature refused one
  // line earlier is valid here.
  EXPECT_TRUE(Key->Verify(0x0403, Content(), Sig256, false));
  // VerifyLegacy gets no scheme. The signature it must accept is made over SHA-1, the ECDSA hash
  // of TLS before 1.2.
  EXPECT_TRUE(Key->VerifyLegacy(Content(), Sig1));
  EXPECT_FALSE(Key->Verify(0x0401, Content(), Sig256, false)) << "an RSA scheme does not fit an EC key";
  try {
    // Eight bytes would fit under an RSA key, so the refusal is due to the key kind, and its alert
    // is 47 instead of the 80 for a plaintext that is too long.
    Key->EncryptPkcs1V15(Bytes(8, 1));
    ADD_FAILURE();
  } catch (const EVarrowTlsError& E) {
    EXPECT_EQ(E.Alert, 47);
  }
}

TEST_F(PeerKey, UnsupportedKeysAreRefused) {
  EXPECT_EQ(ErrorOf(MakeCertificate("ed", {"-algorithm", "ED25519"})), "Unsupported certificate public-key algorithm (42)");
  EXPECT_EQ(ErrorOf(MakeCertificate("k1", {"-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:secp256k1"})),
            "Unsupported EC certificate curve (42)");
  const Bytes Cert = MakeCertificate("ec256", {"-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256"});
  ASSERT_FALSE(Cert.empty());
  // The 65-byte point sits at the end of the SubjectPublicKeyInfo; a certificate with its
  // first byte changed from 04 is refused as compressed.
  Bytes Point(Cert.begin(), Cert.end());
  // The unchanged certificate is parsed first to learn the point's bytes, which then locate it
  // inside the DER copy.
  const auto Key = TVarrowTlsPeerKey::FromCertificate(Cert);
  const auto At = std::search(Point.begin(), Point.end(), Key->Point.begin(), Key->Point.end());
  ASSERT_NE(At, Point.end());
  *At = 0x06;
  // Changing one byte in place leaves the DER lengths valid, so parsing still reaches the check of
  // the point's form.
  EXPECT_EQ(ErrorOf(Point), "Compressed EC certificate key is unsupported (42)");
}

TEST_F(PeerKey, RsaKeysUnder2048BitsAreRefusedNamingTheirSize) {
  // 2047 is the telling row: such a modulus also fills 256 bytes, so the size must be counted in
  // bits to refuse it and accept 2048.
  const struct {
    int Bits;
    const char* Error;
  } Rows[] = {
      {512, "RSA key of 512 bits is too small: at least 2048 bits are required (42)"},
      {1024, "RSA key of 1024 bits is too small: at least 2048 bits are required (42)"},
      {2047, "RSA key of 2047 bits is too small: at least 2048 bits are required (42)"},
      {2048, ""},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Bits);
    const std::string Name = "rsa" + std::to_string(Row.Bits);
    const Bytes Cert =
        MakeCertificate(Name, {"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:" + std::to_string(Row.Bits)});
    ASSERT_FALSE(Cert.empty()) << "openssl could not make the certificate";
    EXPECT_EQ(ErrorOf(Cert), Row.Error);
  }
}

}  // namespace
