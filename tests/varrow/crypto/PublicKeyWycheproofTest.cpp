// The Wycheproof vectors for X25519, ECDH on P-256/384/521 (raw points and SubjectPublicKeyInfo
// keys), ECDSA verification (DER) and RSA PKCS#1 v1.5 and PSS signature verification. Valid
// cases must give the expected result, invalid ones must be refused; "acceptable" cases may go
// either way and are counted apart. Every file of the suite folder is read; files of other
// algorithms are left to their own tests.
//
// Deliberate differences (counted, not failures):
// - ECDH and ECDSA keys are accepted only as uncompressed points and SubjectPublicKeyInfo only
//   with a named curve: the suite marks compressed points and explicit curve parameters as
//   "acceptable", and this system refuses them.
// - PSS files whose MGF1 hash differs from the message hash are skipped: TLS uses the same
//   hash for both.
// P-256 ECDSA cases also run through the big-integer curve classes (the wNAF verifier) besides
// the fast verifier the facade uses, and the two must agree (the other curves' big-integer
// path is covered by round trips in the curve tests: under the sanitizers it is slow).
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <optional>

#include "CryptoTestUtil.h"
#include "varrow/crypto/Varrow.Crypto.EcCryptography.h"
#include "varrow/crypto/Varrow.Crypto.Support.h"
#include "varrow/crypto/Varrow.Crypto.h"
#include "support/SuiteData.h"

using namespace cryptotest;
namespace fs = std::filesystem;

namespace {

struct TCounts {
  int Passed = 0, Failed = 0, Acceptable = 0, Skipped = 0;
};

std::optional<TVarrowCryptoCurve> CurveOf(const std::string& Name) {
  if (Name == "secp256r1") return TVarrowCryptoCurve::ccP256;
  if (Name == "secp384r1") return TVarrowCryptoCurve::ccP384;
  if (Name == "secp521r1") return TVarrowCryptoCurve::ccP521;
  return std::nullopt;
}

int SizeOf(TVarrowCryptoCurve C) { return C == TVarrowCryptoCurve::ccP256 ? 32 : C == TVarrowCryptoCurve::ccP384 ? 48 : 66; }

std::optional<TVarrowCryptoHashKind> HashOf(const std::string& Name) {
  if (Name == "SHA-1") return TVarrowCryptoHashKind::hkSha1;
  if (Name == "SHA-224") return TVarrowCryptoHashKind::hkSha224;
  if (Name == "SHA-256") return TVarrowCryptoHashKind::hkSha256;
  if (Name == "SHA-384") return TVarrowCryptoHashKind::hkSha384;
  if (Name == "SHA-512") return TVarrowCryptoHashKind::hkSha512;
  return std::nullopt;
}

// A strict reader of SEQUENCE { SEQUENCE { OID ecPublicKey, OID namedCurve }, BIT STRING }:
// the point when every element is well formed and the curve is the expected one.
std::optional<Bytes> SpkiPoint(const Bytes& Der, TVarrowCryptoCurve Curve) {
  size_t Pos = 0;
  auto Element = [&](uint8_t Tag, size_t End, size_t& ContentEnd) -> bool {
    if (Pos + 2 > End || Der[Pos] != Tag) return false;
    size_t Length = Der[Pos + 1];
    Pos += 2;
    if (Length >= 0x80) {
      const size_t Count = Length & 0x7F;
      if (Count < 1 || Count > 2 || Pos + Count > End || Der[Pos] == 0) return false;
      Length = 0;
      for (size_t I = 0; I < Count; ++I) Length = Length << 8 | Der[Pos++];
      if (Length < 128) return false;
    }
    if (Length > End - Pos) return false;
    ContentEnd = Pos + Length;
    return true;
  };
  static const Bytes EcOid = Hex("2a8648ce3d0201");
  const Bytes CurveOid = Hex(Curve == TVarrowCryptoCurve::ccP256 ? "2a8648ce3d030107"
                             : Curve == TVarrowCryptoCurve::ccP384 ? "2b81040022"
                                                                   : "2b81040023");
  size_t OuterEnd = 0, AlgEnd = 0, OidEnd = 0, BitEnd = 0;
  if (!Element(0x30, Der.size(), OuterEnd) || OuterEnd != Der.size()) return std::nullopt;
  if (!Element(0x30, OuterEnd, AlgEnd)) return std::nullopt;
  if (!Element(0x06, AlgEnd, OidEnd) || Bytes(Der.begin() + Pos, Der.begin() + OidEnd) != EcOid) return std::nullopt;
  Pos = OidEnd;
  if (!Element(0x06, AlgEnd, OidEnd) || OidEnd != AlgEnd || Bytes(Der.begin() + Pos, Der.begin() + OidEnd) != CurveOid)
    return std::nullopt;
  Pos = OidEnd;
  if (!Element(0x03, OuterEnd, BitEnd) || BitEnd != OuterEnd || Pos == BitEnd || Der[Pos] != 0) return std::nullopt;
  return Bytes(Der.begin() + Pos + 1, Der.begin() + BitEnd);
}

// The private key as exactly Size bytes, or nothing when its value does not fit.
std::optional<Bytes> FixedSize(Bytes Key, int Size) {
  while (!Key.empty() && Key.front() == 0 && static_cast<int>(Key.size()) > Size) Key.erase(Key.begin());
  if (static_cast<int>(Key.size()) > Size) return std::nullopt;
  Key.insert(Key.begin(), static_cast<size_t>(Size) - Key.size(), 0);
  return Key;
}

// true: the operation accepted the case (and gave the expected output, where there is one).
bool RunX25519(const TJson& Test) {
  try {
    const TBytes Shared = VarrowCryptoX25519SharedSecret(Hex(Test["private"].Text), Hex(Test["public"].Text));
    return ToHex(Shared) == Test["shared"].Text;
  } catch (const EVarrowCryptoError&) {
    return false;
  }
}

bool RunEcdh(const TJson& Test, TVarrowCryptoCurve Curve, bool Spki) {
  std::optional<Bytes> Point = Hex(Test["public"].Text);
  if (Spki) Point = SpkiPoint(*Point, Curve);
  const auto Key = FixedSize(Hex(Test["private"].Text), SizeOf(Curve));
  if (!Point || !Key) return false;
  try {
    return ToHex(VarrowCryptoEcSharedSecret(Curve, *Key, *Point)) == Test["shared"].Text;
  } catch (const EVarrowCryptoError&) {
    return false;
  }
}

// The big-integer classes' verdict; a product at infinity or any other error counts as refusal.
bool VerifyWithCurveClasses(TVarrowCryptoCurve Curve, const TBytes& Digest, const Bytes& Sig, const Bytes& Key) {
  const TVarrowCryptoECParameters Params = VarrowCryptoCurveParameters(Curve);
  auto Ec = Params.CryptographyClass(Params);
  try {
    const auto Point = Ec->DecodePointFromOctetString(Key, 0, static_cast<int64_t>(Key.size()));
    return Ec->VerifyHash(Digest, Sig, Point.get());
  } catch (const EVarrowCryptoError&) {
    return false;
  }
}

bool RunEcdsa(const TJson& Group, const TJson& Test, TVarrowCryptoCurve Curve, TVarrowCryptoHashKind Hash,
              bool& ClassesAgree) {
  const Bytes Key = Hex(Group["publicKey"]["uncompressed"].Text);
  const Bytes Sig = Hex(Test["sig"].Text);
  const TBytes Digest = VarrowCryptoHash(Hash, Hex(Test["msg"].Text));
  const bool Fast = VarrowCryptoEcdsaVerify(Curve, Digest, Sig, Key);
  if (Curve == TVarrowCryptoCurve::ccP256) ClassesAgree = VerifyWithCurveClasses(Curve, Digest, Sig, Key) == Fast;
  return Fast;
}

bool RunRsa(const TJson& Group, const TJson& Test, TVarrowCryptoHashKind Hash, bool Pss) {
  const Bytes N = Hex(Group["publicKey"]["modulus"].Text), E = Hex(Group["publicKey"]["publicExponent"].Text);
  const TBytes Digest = VarrowCryptoHash(Hash, Hex(Test["msg"].Text));
  const int Salt = Pss ? static_cast<int>(Group["sLen"].Number) : -1;
  return VarrowCryptoRsaVerify(Hash, Pss, Digest, Hex(Test["sig"].Text), N, E, Salt);
}

}  // namespace

// One test per group of files (by name), so that the groups run side by side and each stays
// well inside the per-test time limit under the sanitizers.
class PublicKeyWycheproof : public testing::TestWithParam<const char*> {};

TEST_P(PublicKeyWycheproof, ValidAcceptedInvalidRejected) {
  const fs::path Folder = SuiteFolder();
  if (!fs::is_directory(Folder)) HW_MISSING_SUITE("Wycheproof vectors not found in " << Folder);
  const std::string Prefix = GetParam();
  TCounts Total;
  int FilesRun = 0;
  for (const fs::path& File : SuiteFiles(Folder)) {
    if (File.filename().string().rfind(Prefix, 0) != 0) continue;
    const TJson Doc = TJsonReader(ReadTextFile(File)).Parse();
    const std::string Schema = Doc["schema"].Text;
    const bool IsX25519 = Schema == "xdh_comp_schema_v1.json";
    const bool IsEcdhPoint = Schema == "ecdh_ecpoint_test_schema_v1.json";
    const bool IsEcdhSpki = Schema == "ecdh_test_schema_v1.json";
    const bool IsEcdsa = Schema == "ecdsa_verify_schema_v1.json";
    const bool IsPkcs1 = Schema == "rsassa_pkcs1_verify_schema_v1.json";
    const bool IsPss = Schema == "rsassa_pss_verify_schema_v1.json";
    if (!IsX25519 && !IsEcdhPoint && !IsEcdhSpki && !IsEcdsa && !IsPkcs1 && !IsPss) continue;
    TCounts Counts;
    for (const TJson& Group : Doc["testGroups"].Items) {
      const auto Curve = CurveOf(IsEcdsa ? Group["publicKey"]["curve"].Text : Group["curve"].Text);
      const auto Hash = HashOf(Group["sha"].Text);
      const bool Supported = IsX25519 || ((IsEcdhPoint || IsEcdhSpki) && Curve) || (IsEcdsa && Curve && Hash) ||
                             (IsPkcs1 && Hash) || (IsPss && Hash && Group["mgfSha"].Text == Group["sha"].Text);
      for (const TJson& Test : Group["tests"].Items) {
        if (!Supported) {
          ++Counts.Skipped;
          continue;
        }
        SCOPED_TRACE(File.filename().string() + " tcId " + std::to_string(static_cast<int>(Test["tcId"].Number)));
        bool Agree = true;
        bool Accepted = false;
        if (IsX25519) Accepted = RunX25519(Test);
        if (IsEcdhPoint || IsEcdhSpki) Accepted = RunEcdh(Test, *Curve, IsEcdhSpki);
        if (IsEcdsa) Accepted = RunEcdsa(Group, Test, *Curve, *Hash, Agree);
        if (IsPkcs1 || IsPss) Accepted = RunRsa(Group, Test, *Hash, IsPss);
        EXPECT_TRUE(Agree) << "the big-integer verifier disagrees";
        const std::string& Result = Test["result"].Text;
        if (Result == "acceptable") {
          ++Counts.Acceptable;
          continue;
        }
        const bool Ok = Accepted == (Result == "valid");
        EXPECT_TRUE(Ok) << Result << ": " << Test["comment"].Text;
        ++(Ok ? Counts.Passed : Counts.Failed);
      }
    }
    std::cout << File.filename().string() << ": passed " << Counts.Passed << ", failed " << Counts.Failed
              << ", acceptable " << Counts.Acceptable << ", skipped " << Counts.Skipped << "\n";
    Total.Passed += Counts.Passed;
    Total.Failed += Counts.Failed;
    Total.Acceptable += Counts.Acceptable;
    Total.Skipped += Counts.Skipped;
    ++FilesRun;
  }
  std::cout << "total over " << FilesRun << " files: passed " << Total.Passed << ", failed " << Total.Failed
            << ", acceptable " << Total.Acceptable << ", skipped " << Total.Skipped << "\n";
  EXPECT_GT(FilesRun, 0);
}

INSTANTIATE_TEST_SUITE_P(Files, PublicKeyWycheproof,
                         testing::Values("x25519_", "ecdh_secp256r1", "ecdh_secp384r1", "ecdh_secp521r1",
                                         "ecdsa_secp256r1", "ecdsa_secp384r1", "ecdsa_secp521r1",
                                         "rsa_pss_", "rsa_signature_"),
                         [](const auto& Info) {
                           std::string Name = Info.param;
                           while (!Name.empty() && Name.back() == '_') Name.pop_back();
                           return Name;
                         });
