// Public-key operations per second beside `openssl speed` measured in the same run:
// X25519 and P-256 ECDH (one shared secret), ECDSA P-256 sign and verify (SHA-256 digest),
// RSA-2048 verify (PKCS#1 v1.5, e = 65537) and one finite-field Diffie-Hellman exponentiation in
// the ffdhe2048 group (ours with the 32-byte secret exponent the TLS client draws, OpenSSL's
// `ffdh2048` derive with the private key it generates for that group). Both sides are rated per
// CPU second (as `openssl speed` rates itself). Ours and OpenSSL run back to back, twice, and
// the better of each is kept, since other work may share the cores. Target: >= 0.3 for each,
// >= 0.5 for the ffdhe2048 exponentiation.
// The RSA key and signature come from `openssl genpkey` / `openssl dgst -sign` in a temporary
// folder.
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "BenchProcess.h"
#include "varrow/crypto/Varrow.Crypto.h"

namespace {

using TBytesVec = std::vector<uint8_t>;

// The CPU time this process has used, in seconds. `openssl speed` divides by its user CPU time
// unless given -elapsed, so ours is measured the same way: on a machine shared with other work
// a wall clock would charge us for the time others hold the core and not OpenSSL.
double ProcessSeconds() {
  timespec T{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &T);
  return static_cast<double>(T.tv_sec) + static_cast<double>(T.tv_nsec) * 1e-9;
}

// Operations per CPU second of F over about a second of CPU time.
double OpsPerSecond(const std::function<void()>& F) {
  F();
  long Count = 0;
  const double Start = ProcessSeconds();
  double Elapsed = 0;
  do {
    for (int I = 0; I < 8; ++I) F();
    Count += 8;
    Elapsed = ProcessSeconds() - Start;
  } while (Elapsed < 1.0);
  return static_cast<double>(Count) / Elapsed;
}

// "rsa 2048 bits 0.000331s 0.000022s 3017.6 44500.0", " 256 bits ecdsa (nistp256) ... sign/s verify/s",
// " 256 bits ecdh (nistp256) ... op/s", " 253 bits ecdh (X25519) ... op/s".
std::map<std::string, double> OpenSslRates() {
  const std::string Out =
      RunCapture({"openssl", "speed", "-seconds", "1", "ecdhx25519", "ecdhp256", "ecdsap256", "rsa2048", "ffdh2048"});
  std::map<std::string, double> Rates;
  std::istringstream Lines(Out);
  std::string Line;
  auto LastNumbers = [](const std::string& L) {
    std::istringstream In(L);
    std::vector<std::string> Words{std::istream_iterator<std::string>(In), {}};
    std::vector<double> Numbers;
    for (const std::string& W : Words) Numbers.push_back(std::atof(W.c_str()));
    return Numbers;
  };
  while (std::getline(Lines, Line)) {
    const auto N = LastNumbers(Line);
    if (N.size() < 2) continue;
    if (Line.rfind("rsa 2048 bits", 0) == 0) Rates["RSA-2048 verify"] = N.back();
    if (Line.find("ecdsa (nistp256)") != std::string::npos) {
      Rates["ECDSA P-256 sign"] = N[N.size() - 2];
      Rates["ECDSA P-256 verify"] = N.back();
    }
    if (Line.find("ecdh (nistp256)") != std::string::npos) Rates["P-256 ECDH"] = N.back();
    if (Line.find("ecdh (X25519)") != std::string::npos) Rates["X25519"] = N.back();
    if (Line.find("2048 bits ffdh") != std::string::npos) Rates["FFDHE-2048 exponent"] = N.back();
  }
  return Rates;
}

TBytesVec ReadFile(const std::filesystem::path& P) {
  std::ifstream In(P, std::ios::binary);
  return TBytesVec(std::istreambuf_iterator<char>(In), {});
}

TBytesVec FromHex(const std::string& Text) {
  TBytesVec Out;
  for (size_t I = 0; I + 1 < Text.size(); I += 2) Out.push_back(static_cast<uint8_t>(std::stoi(Text.substr(I, 2), nullptr, 16)));
  return Out;
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  const fs::path Dir = fs::temp_directory_path() / ("hw-pkspeed-" + std::to_string(getpid()));
  fs::create_directories(Dir);
  const std::string Key = (Dir / "key.pem").string(), Msg = (Dir / "msg").string(), Sig = (Dir / "sig").string();
  std::ofstream(Msg) << "benchmark message";
  RunCapture({"openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", Key});
  RunCapture({"openssl", "dgst", "-sha256", "-sign", Key, "-out", Sig, Msg});
  std::string ModText = RunCapture({"openssl", "rsa", "-in", Key, "-noout", "-modulus"});
  ModText = ModText.substr(ModText.find('=') + 1);
  ModText.erase(ModText.find_last_not_of("\n") + 1);
  const TBytesVec Modulus = FromHex(ModText), Exponent{1, 0, 1}, RsaSig = ReadFile(Sig);
  const TBytes RsaDigest = VarrowCryptoHash(TVarrowCryptoHashKind::hkSha256, ReadFile(Msg));
  fs::remove_all(Dir);
  if (!VarrowCryptoRsaVerify(TVarrowCryptoHashKind::hkSha256, false, RsaDigest, RsaSig, Modulus, Exponent, -1)) {
    std::fprintf(stderr, "RSA reference signature does not verify\n");
    return 1;
  }

  const TBytes XPriv = VarrowCryptoRandomBytes(32), XPeer = VarrowCryptoX25519PublicKey(VarrowCryptoRandomBytes(32));
  TBytes EcPriv = VarrowCryptoRandomBytes(32);
  EcPriv[0] &= 0x7F;
  const TBytes EcPub = VarrowCryptoEcPublicKey(TVarrowCryptoCurve::ccP256, EcPriv);
  TBytes PeerPriv = VarrowCryptoRandomBytes(32);
  PeerPriv[0] &= 0x7F;
  const TBytes EcPeer = VarrowCryptoEcPublicKey(TVarrowCryptoCurve::ccP256, PeerPriv);
  const TBytes Digest = VarrowCryptoHash(TVarrowCryptoHashKind::hkSha256, RsaDigest);
  const TBytes EcSig = VarrowCryptoEcdsaSign(TVarrowCryptoCurve::ccP256, Digest, EcPriv);

  // The 2048-bit group of RFC 7919; the peer's share is some power of the generator 2 below p.
  const TBytesVec DhPrime = FromHex(
      "FFFFFFFFFFFFFFFFADF85458A2BB4A9AAFDC5620273D3CF1D8B9C583CE2D3695A9E13641146433FBCC939DCE249B3EF97D2FE363630C75D8"
      "F681B202AEC4617AD3DF1ED5D5FD65612433F51F5F066ED0856365553DED1AF3B557135E7F57C935984F0C70E0E68B77E2A689DAF3EFE872"
      "1DF158A136ADE73530ACCA4F483A797ABC0AB182B324FB61D108A94BB2C8E3FBB96ADAB760D7F4681D4F42A3DE394DF4AE56EDE76372BB19"
      "0B07A7C8EE0A6D709E02FCE1CDF7E2ECC03404CD28342F619172FE9CE98583FF8E4F1232EEF28183C3FE3B1B4C6FAD733BB5FCBC2EC22005"
      "C58EF1837D1683B2C6F34A26C1B2EFFA886B423861285C97FFFFFFFFFFFFFFFF");
  const TBytes DhExponent = VarrowCryptoRandomBytes(32);
  const TBytes DhPeer = VarrowCryptoBigEndianSecretModPow(TBytesVec{2}, VarrowCryptoRandomBytes(32), DhPrime);

  const std::vector<std::pair<std::string, std::function<void()>>> Ours = {
      {"X25519", [&] { VarrowCryptoX25519SharedSecret(XPriv, XPeer); }},
      {"P-256 ECDH", [&] { VarrowCryptoEcSharedSecret(TVarrowCryptoCurve::ccP256, EcPriv, EcPeer); }},
      {"ECDSA P-256 sign", [&] { VarrowCryptoEcdsaSign(TVarrowCryptoCurve::ccP256, Digest, EcPriv); }},
      {"ECDSA P-256 verify", [&] { VarrowCryptoEcdsaVerify(TVarrowCryptoCurve::ccP256, Digest, EcSig, EcPub); }},
      {"RSA-2048 verify",
       [&] { VarrowCryptoRsaVerify(TVarrowCryptoHashKind::hkSha256, false, RsaDigest, RsaSig, Modulus, Exponent, -1); }},
      {"FFDHE-2048 exponent", [&] { VarrowCryptoBigEndianSecretModPow(DhPeer, DhExponent, DhPrime); }},
  };
  std::map<std::string, double> Best, BestRef;
  for (int Round = 1; Round <= 2; ++Round) {
    for (const auto& [Name, F] : Ours) {
      const double Rate = OpsPerSecond(F);
      std::printf("round %d  ours     %-20s %10.1f op/s\n", Round, Name.c_str(), Rate);
      Best[Name] = std::max(Best[Name], Rate);
    }
    for (const auto& [Name, Rate] : OpenSslRates()) {
      std::printf("round %d  openssl  %-20s %10.1f op/s\n", Round, Name.c_str(), Rate);
      BestRef[Name] = std::max(BestRef[Name], Rate);
    }
  }
  std::printf("\n%-20s %12s %12s %8s %8s\n", "operation", "ours op/s", "openssl", "ratio", "target");
  bool AllMet = true;
  for (const auto& [Name, F] : Ours) {
    const double Ratio = BestRef[Name] > 0 ? Best[Name] / BestRef[Name] : 0;
    const double Target = Name == "FFDHE-2048 exponent" ? 0.5 : 0.3;
    AllMet = AllMet && Ratio >= Target;
    std::printf("%-20s %12.1f %12.1f %8.2f %8.2f%s\n", Name.c_str(), Best[Name], BestRef[Name], Ratio, Target,
                Ratio >= Target ? "" : "  (below target)");
  }
  return AllMet ? 0 : 2;
}
