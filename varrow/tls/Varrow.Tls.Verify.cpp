/*
 * Decides whether a server's certificate list proves the identity of the host the client wanted.
 * The list is parsed, a depth-first search links the first certificate to a trust anchor by
 * matching names and verifying signatures, and a path that reaches an anchor is then checked for
 * dates, CA rights, path length and critical extensions. Last come the leaf's own key and the
 * server name. Failures inside the search are passed as values, so that one bad candidate does not
 * stop it; the public entry points report the final result by throwing EVarrowTlsError with the
 * alert to send. The parsed system anchors are shared between calls behind a mutex.
 */
#include "varrow/tls/Varrow.Tls.Verify.h"

#include <arpa/inet.h>

#include <algorithm>
#include <ctime>
#include <mutex>
#include <optional>

#include "base/Base.Ascii.h"
#include "base/Base.Format.h"
#include "platform/system/System.TrustStore.h"
#include "varrow/crypto/Varrow.Crypto.Asn1.h"
#include "varrow/crypto/Varrow.Crypto.Support.h"
#include "varrow/crypto/Varrow.Crypto.h"
#include "varrow/tls/Varrow.Tls.Types.h"

namespace {

using TCertificate = TVarrowTlsCertificate;

// A server may send at most this many certificates (the handshake enforces it too).
constexpr size_t MaxSentCertificates = 64;
// Path search bounds: a path never gets longer than this, and a server that sends many
// certificates with the same names cannot make the search try more signatures than this.
constexpr size_t MaxPathLength = 12;
// Counts for one whole search, over sent certificates and anchors together, not for each path.
constexpr int SignatureBudget = 96;

// ---- Signature algorithms ------------------------------------------------------------------

enum class TSignatureKind : uint8_t { skRsaPkcs1, skRsaPss, skEcdsa };

// How to verify one signature OID. RSA-PSS has no row in the table below, because its OID does not
// name the digest; that comes from the parameters.
struct TSignatureAlgorithm {
  const char* Oid;
  TSignatureKind Kind;
  TVarrowCryptoHashKind Hash;
};

// An OID that is neither here, nor in WeakAlgorithms, nor RSA-PSS ends as "unsupported signature
// algorithm" in CheckSignature.
constexpr TSignatureAlgorithm SignatureAlgorithms[] = {
    {"1.2.840.113549.1.1.14", TSignatureKind::skRsaPkcs1, TVarrowCryptoHashKind::hkSha224},
    {"1.2.840.113549.1.1.11", TSignatureKind::skRsaPkcs1, TVarrowCryptoHashKind::hkSha256},
    {"1.2.840.113549.1.1.12", TSignatureKind::skRsaPkcs1, TVarrowCryptoHashKind::hkSha384},
    {"1.2.840.113549.1.1.13", TSignatureKind::skRsaPkcs1, TVarrowCryptoHashKind::hkSha512},
    {"1.2.840.10045.4.3.1", TSignatureKind::skEcdsa, TVarrowCryptoHashKind::hkSha224},
    {"1.2.840.10045.4.3.2", TSignatureKind::skEcdsa, TVarrowCryptoHashKind::hkSha256},
    {"1.2.840.10045.4.3.3", TSignatureKind::skEcdsa, TVarrowCryptoHashKind::hkSha384},
    {"1.2.840.10045.4.3.4", TSignatureKind::skEcdsa, TVarrowCryptoHashKind::hkSha512},
};

constexpr const char* OidRsaPss = "1.2.840.113549.1.1.10";
constexpr const char* OidMgf1 = "1.2.840.113549.1.1.8";
// Kept so that SHA-1 in PSS parameters is refused by name instead of as an unknown OID.
constexpr const char* OidSha1 = "1.3.14.3.2.26";

// Signatures over digests that admit practical collisions: a forged certificate could carry
// a real CA's signature.
struct TWeakAlgorithm {
  const char* Oid;
  const char* Digest;
};
// Looked up before the usable algorithms, so the error names the digest that caused the refusal.
constexpr TWeakAlgorithm WeakAlgorithms[] = {
    {"1.2.840.113549.1.1.2", "MD2"},  {"1.2.840.113549.1.1.3", "MD4"}, {"1.2.840.113549.1.1.4", "MD5"},
    {"1.2.840.113549.1.1.5", "SHA-1"}, {"1.3.14.3.2.29", "SHA-1"},     {"1.2.840.10045.4.1", "SHA-1"},
    {"1.2.840.10040.4.3", "SHA-1"},
};

struct THashOid {
  const char* Oid;
  TVarrowCryptoHashKind Hash;
  const char* Name;
};
// The digests accepted inside RSA-PSS parameters; the matching row also supplies the hash for
// verification.
constexpr THashOid HashOids[] = {
    {"2.16.840.1.101.3.4.2.4", TVarrowCryptoHashKind::hkSha224, "SHA-224"},
    {"2.16.840.1.101.3.4.2.1", TVarrowCryptoHashKind::hkSha256, "SHA-256"},
    {"2.16.840.1.101.3.4.2.2", TVarrowCryptoHashKind::hkSha384, "SHA-384"},
    {"2.16.840.1.101.3.4.2.3", TVarrowCryptoHashKind::hkSha512, "SHA-512"},
};

EVarrowTlsError BadCertificate(const std::string& Text) { return EVarrowTlsError(Text, taBadCertificate); }

std::string Quoted(const TCertificate& Cert) { return "'" + Cert.DisplayName() + "'"; }

// The RSASSA-PSS parameters of a signature: hash, MGF1 with the same hash, salt length,
// trailer 1 (RFC 4055). SHA-1, the default hash, is refused like SHA-1 signatures.
void ReadPssParameters(const TCertificate& Cert, TVarrowCryptoHashKind& Hash, int& SaltLength) {
  // Builds the error but does not throw it; each use must write "throw Refuse(...)". The result is
  // an EVarrowTlsError, so the handler for EVarrowCryptoError at the end lets it through
  // unchanged.
  const auto Refuse = [&](const std::string& Why) {
    return BadCertificate(Format("Certificate %s has unsupported RSA-PSS parameters: %s", {Quoted(Cert), Why}));
  };
  // Without parameters the digest is unknown, so there is nothing to verify with.
  if (Cert.SignatureParameters.empty()) throw Refuse("none given");
  TVarrowCryptoASN1Compiler Reader;
  try {
    if (!Reader.Parse(TVarrowCryptoASN1Description::asn1_RSASSA_PSS_PARAMS_DESC, Cert.SignatureParameters))
      throw Refuse("malformed");
    const TVarrowCryptoLexemInfo* HashOid = Reader.GetValueByName("PssHashOid");
    const TVarrowCryptoLexemInfo* MgfOid = Reader.GetValueByName("PssMaskGenOid");
    const TVarrowCryptoLexemInfo* MgfHashOid = Reader.GetValueByName("PssMaskHashOid");
    const TVarrowCryptoLexemInfo* Salt = Reader.GetValueByName("PssSaltLength");
    const TVarrowCryptoLexemInfo* Trailer = Reader.GetValueByName("PssTrailerField");
    // A field left out of the encoding reads as null and stands for its RFC 4055 default, which
    // for the digest is SHA-1.
    if (HashOid->GetIsNull()) throw Refuse("SHA-1 digest");
    const std::string HashText = HashOid->GetAsOID();
    const auto Found = std::find_if(std::begin(HashOids), std::end(HashOids),
                                    [&](const THashOid& H) { return HashText == H.Oid; });
    if (HashText == OidSha1) throw Refuse("SHA-1 digest");
    if (Found == std::end(HashOids)) throw Refuse("digest " + HashText);
    // An absent mask field is refused too: its default is MGF1 with SHA-1, which cannot equal the
    // SHA-2 digest found above.
    if (MgfOid->GetIsNull() || MgfOid->GetAsOID() != OidMgf1 || MgfHashOid->GetIsNull() ||
        MgfHashOid->GetAsOID() != HashText)
      throw Refuse("mask generation other than MGF1 with the same digest");
    Hash = Found->Hash;
    // 20 is the RFC 4055 default, used when the salt field is absent.
    SaltLength = 20;
    if (!Salt->GetIsNull()) {
      const TBytes Value = Salt->GetAsBigInteger();
      // Two bytes at most keep the value within 65535, so the shifts below cannot overflow an int.
      if (Value.size() > 2) throw Refuse("salt length");
      SaltLength = 0;
      // Big-endian: the single byte 0x20 gives 32, the bytes 0x01 0x00 give 256.
      for (const uint8_t B : Value) SaltLength = SaltLength << 8 | B;
    }
    if (!Trailer->GetIsNull()) {
      const TBytes Value = Trailer->GetAsBigInteger();
      if (Value.size() != 1 || Value[0] != 1) throw Refuse("trailer field");
    }
  } catch (const EVarrowCryptoError& E) {
    // Turns a decoding error into the type CheckSignature catches, so bad parameters reject this
    // one link and the search goes on.
    throw Refuse(E.Message());
  }
}

// Checks Child's signature with Issuer's key; nullopt when it verifies.
std::optional<EVarrowTlsError> CheckSignature(const TCertificate& Child, const TCertificate& Issuer) {
  try {
    // Applies to the child of each link. An anchor is never the child, so the algorithm of its own
    // signature does not matter here.
    for (const TWeakAlgorithm& Weak : WeakAlgorithms)
      if (Child.SignatureAlgorithm == Weak.Oid)
        return BadCertificate(Format("Certificate %s is signed with %s, which is refused", {Quoted(Child), Weak.Digest}));
    // Both branches below set Kind and Hash or leave the function. SaltLength stays -1 unless the
    // signature is RSA-PSS.
    TSignatureKind Kind;
    TVarrowCryptoHashKind Hash;
    int SaltLength = -1;
    if (Child.SignatureAlgorithm == OidRsaPss) {
      Kind = TSignatureKind::skRsaPss;
      ReadPssParameters(Child, Hash, SaltLength);
    } else {
      const auto Found = std::find_if(std::begin(SignatureAlgorithms), std::end(SignatureAlgorithms),
                                      [&](const TSignatureAlgorithm& A) { return Child.SignatureAlgorithm == A.Oid; });
      if (Found == std::end(SignatureAlgorithms))
        return BadCertificate(Format("Certificate %s uses the unsupported signature algorithm %s",
                                     {Quoted(Child), Child.SignatureAlgorithm}));
      Kind = Found->Kind;
      Hash = Found->Hash;
    }
    // The issuer was parsed but its key was not usable; KeyError carries the reason into the
    // message.
    if (!Issuer.PublicKey)
      return BadCertificate(Format("The key of issuer %s cannot be used: %s", {Quoted(Issuer), Issuer.KeyError}));
    const TVarrowTlsPeerKey& Key = *Issuer.PublicKey;
    const bool WantsRsa = Kind != TSignatureKind::skEcdsa;
    // True when exactly one side is RSA, for example an ECDSA signature OID with an RSA issuer
    // key. Past this test the key fields read below belong to the right kind.
    if (WantsRsa != (Key.Kind == TVarrowTlsPeerKeyKind::pkRsa))
      return BadCertificate(Format("Certificate %s is signed with an algorithm that does not fit the key of %s",
                                   {Quoted(Child), Quoted(Issuer)}));
    const TBytes Digest = VarrowCryptoHash(Hash, Child.ToBeSigned);
    bool Valid = false;
    // A signature or key value that the crypto code rejects by throwing counts as a signature that
    // does not verify.
    try {
      Valid = WantsRsa ? VarrowCryptoRsaVerify(Hash, Kind == TSignatureKind::skRsaPss, Digest, Child.Signature,
                                               Key.Modulus, Key.Exponent, SaltLength)
                       : VarrowCryptoEcdsaVerify(Key.Curve, Digest, Child.Signature, Key.Point);
    } catch (const EVarrowCryptoError&) {
      Valid = false;
    }
    if (!Valid)
      return BadCertificate(Format("The signature of certificate %s does not verify with the key of %s",
                                   {Quoted(Child), Quoted(Issuer)}));
    return std::nullopt;
  } catch (const EVarrowTlsError& E) {
    // ReadPssParameters throws, while the callers expect a value; here the two meet.
    return E;
  }
}

// Text for error messages: 0 gives "1970-01-01 00:00:00 UTC". A time whose year does not fit
// struct tm gives "?". gmtime_r writes to the local Parts, so threads do not share a buffer.
std::string UtcText(int64_t Seconds) {
  const time_t Time = static_cast<time_t>(Seconds);
  struct tm Parts {};
  if (gmtime_r(&Time, &Parts) == nullptr) return "?";
  char Buffer[32];
  strftime(Buffer, sizeof Buffer, "%Y-%m-%d %H:%M:%S UTC", &Parts);
  return Buffer;
}

// The checks of a complete path (leaf first, trust anchor last) that do not involve signatures;
// nullopt when it passes.
std::optional<EVarrowTlsError> CheckPath(const std::vector<const TCertificate*>& Path, int64_t Now) {
  // Both limits are inclusive, and the anchor is checked like the others. "Not yet valid" is sent
  // with the same alert as "expired".
  for (const TCertificate* Cert : Path) {
    if (Now < Cert->NotBefore)
      return EVarrowTlsError(Format("Certificate %s is not valid before %s", {Quoted(*Cert), UtcText(Cert->NotBefore)}),
                             taCertificateExpired);
    if (Now > Cert->NotAfter)
      return EVarrowTlsError(Format("Certificate %s expired on %s", {Quoted(*Cert), UtcText(Cert->NotAfter)}),
                             taCertificateExpired);
  }
  // Intermediates below the issuer at Index that count against its path length: the
  // certificates between it and the leaf, except self-issued ones (RFC 5280 4.2.1.9).
  int32_t Below = 0;
  // Starts at 1 because the leaf issues nothing on this path and need not be a CA.
  for (size_t Index = 1; Index < Path.size(); ++Index) {
    const TCertificate& Issuer = *Path[Index];
    if (!Issuer.HasBasicConstraints || !Issuer.IsCa)
      return BadCertificate(Format("Certificate %s is not a CA certificate but issued %s",
                                   {Quoted(Issuer), Quoted(*Path[Index - 1])}));
    // A certificate without the key usage extension is not restricted by it.
    if (Issuer.HasKeyUsage && (Issuer.KeyUsage & VarrowTlsKeyUsageKeyCertSign) == 0)
      return BadCertificate(Format("Certificate %s may not sign certificates (key usage)", {Quoted(Issuer)}));
    // A negative constraint means no limit. For leaf, A, B, root, Below is 0 at A, 1 at B and 2 at
    // the root, so a constraint of 0 passes on A but fails on B.
    if (Issuer.PathLenConstraint >= 0 && Below > Issuer.PathLenConstraint)
      return BadCertificate(Format("Certificate %s allows %d intermediate certificates below it, the chain has %d",
                                   {Quoted(Issuer), Issuer.PathLenConstraint, Below}));
    // Counted after the test, so an issuer does not count itself, only those above it do.
    if (!Issuer.IsSelfIssued()) ++Below;
  }
  for (const TCertificate* Cert : Path)
    if (!Cert->UnsupportedCriticalExtensions.empty())
      return BadCertificate(Format("Certificate %s has the unsupported critical extension %s",
                                   {Quoted(*Cert), Cert->UnsupportedCriticalExtensions.front()}));
  return std::nullopt;
}

// Depth-first path building: from the last certificate of Path, first to a trust anchor that
// issued it, then through each sent certificate that did. The first failure met on the way is
// kept, so a chain that nearly works reports why it does not.
class TPathBuilder {
 public:
  // Keeps references to Sent and Anchors and raw pointers into them; both must outlive the
  // builder.
  TPathBuilder(const std::vector<std::unique_ptr<TCertificate>>& Sent, const TVarrowTlsTrustAnchors& Anchors,
               int64_t Now)
      : FSent(Sent), FAnchors(Anchors), FNow(Now) {}

  // Needs at least one sent certificate, the first being the leaf. Meant for one call per builder:
  // the budget, Failure and the deepest length are not reset.
  bool Build() {
    FPath.assign(1, FSent.front().get());
    Deepest = FPath.back();
    return Extend();
  }

  // May be set even though Build returned true, from a branch that was given up; it explains the
  // result only after false.
  std::optional<EVarrowTlsError> Failure;
  // The end of the longest partial path: its issuer is the authority that was not found.
  const TCertificate* Deepest = nullptr;

 private:
  // Tries to complete FPath from its last certificate. On true FPath holds the full path, anchor
  // last; on false it is as it was on entry, which the loops of the calling level rely on.
  bool Extend() {
    const TCertificate& Current = *FPath.back();
    for (const auto& Anchor : FAnchors.Certificates) {
      // Names are compared first, so a certificate with another subject costs no budget.
      if (Anchor->Subject != Current.Issuer || !Spend()) continue;
      if (!Accept(Current, *Anchor)) continue;
      FPath.push_back(Anchor.get());
      // The whole path can be judged only now that its anchor is known. A failure here drops this
      // anchor alone; other anchors and longer paths are still tried.
      auto PathFailure = CheckPath(FPath, FNow);
      if (!PathFailure) return true;
      Remember(std::move(*PathFailure));
      FPath.pop_back();
    }
    // Tested after the anchors, so it limits the sent certificates: with 12 of them on the path,
    // an anchor may still close it.
    if (FPath.size() >= MaxPathLength) return false;
    // Index 0 is the leaf, which is already on the path.
    for (size_t Index = 1; Index < FSent.size(); ++Index) {
      const TCertificate* Candidate = FSent[Index].get();
      if (Candidate->Subject != Current.Issuer) continue;
      // Stops loops, such as two CAs that signed each other. It compares pointers, so a
      // certificate sent twice counts as two; the length limit and the budget bound that case.
      if (std::find(FPath.begin(), FPath.end(), Candidate) != FPath.end()) continue;
      if (!Spend() || !Accept(Current, *Candidate)) continue;
      FPath.push_back(Candidate);
      // Strictly longer, so among partial paths of equal length the first one found stays in
      // Deepest.
      if (FPath.size() > FDeepestLength) {
        FDeepestLength = FPath.size();
        Deepest = Candidate;
      }
      if (Extend()) return true;
      FPath.pop_back();
    }
    return false;
  }

  // Returns true 96 times, then false. After that the search still unwinds through its loops but
  // checks no more signatures.
  bool Spend() { return FBudget-- > 0; }

  bool Accept(const TCertificate& Child, const TCertificate& Issuer) {
    auto SignatureFailure = CheckSignature(Child, Issuer);
    if (!SignatureFailure) return true;
    Remember(std::move(*SignatureFailure));
    return false;
  }

  // Later failures are dropped; the first is the one reported.
  void Remember(EVarrowTlsError&& E) {
    if (!Failure) Failure.emplace(std::move(E));
  }

  const std::vector<std::unique_ptr<TCertificate>>& FSent;
  const TVarrowTlsTrustAnchors& FAnchors;
  const int64_t FNow;
  // Leaf first; the pointers are not owned.
  std::vector<const TCertificate*> FPath;
  size_t FDeepestLength = 1;
  int FBudget = SignatureBudget;
};

// ---- Names ---------------------------------------------------------------------------------

std::string_view WithoutTrailingDot(std::string_view Name) {
  // Removes one dot at most: "example.com." becomes "example.com".
  if (!Name.empty() && Name.back() == '.') Name.remove_suffix(1);
  return Name;
}

// One dNSName against a host name (both without a trailing dot). "*" as the whole left-most
// label stands for exactly one non-empty label, and only above at least two more labels, so
// "*.com" names no host.
bool DnsNameMatches(std::string_view Pattern, std::string_view Host) {
  Pattern = WithoutTrailingDot(Pattern);
  if (Pattern.empty()) return false;
  if (Pattern.size() >= 2 && Pattern[0] == '*' && Pattern[1] == '.') {
    const std::string_view Rest = Pattern.substr(2);
    if (Rest.empty() || Rest.find('*') != std::string_view::npos || Rest.find('.') == std::string_view::npos)
      return false;
    const size_t Dot = Host.find('.');
    if (Dot == 0 || Dot == std::string_view::npos) return false;
    return AsciiSameText(Rest, Host.substr(Dot + 1));
  }
  // Refuses a wildcard in other places, such as "w*.example.com" or "*" alone.
  if (Pattern.find('*') != std::string_view::npos) return false;
  return AsciiSameText(Pattern, Host);
}

}  // namespace

// An address is looked up only among the certificate's IP addresses and a host name only among its
// DNS names; the subject's name plays no part.
bool VarrowTlsCertificateMatchesName(const TVarrowTlsCertificate& Certificate, const std::string& ServerName) {
  if (ServerName.empty()) return false;
  // An address literal as the client tells them apart: a colon (IPv6) or a dotted quad.
  uint8_t V4[4];
  const bool IsIpv4 = VarrowTlsParseIpv4Literal(ServerName, V4);
  if (IsIpv4 || ServerName.find(':') != std::string::npos) {
    TBytes Address;
    if (IsIpv4) {
      Address.assign(std::begin(V4), std::end(V4));
    } else {
      uint8_t V6[16];
      // Text with a colon that is not a plain IPv6 address, such as "[::1]" with its brackets,
      // matches nothing.
      if (inet_pton(AF_INET6, ServerName.c_str(), V6) != 1) return false;
      Address.assign(std::begin(V6), std::end(V6));
    }
    // Compares length as well as content, so a 4-byte IPv4 address does not match its 16-byte
    // IPv6-mapped form.
    return std::find(Certificate.IpAddresses.begin(), Certificate.IpAddresses.end(), Address) !=
           Certificate.IpAddresses.end();
  }
  const std::string_view Host = WithoutTrailingDot(ServerName);
  // A host name never holds a wildcard or an empty label; such a name must not match a pattern.
  if (Host.empty() || Host.find('*') != std::string_view::npos || Host.find("..") != std::string_view::npos ||
      Host.front() == '.')
    return false;
  return std::any_of(Certificate.DnsNames.begin(), Certificate.DnsNames.end(),
                     [&](const std::string& Pattern) { return DnsNameMatches(Pattern, Host); });
}

// A root that cannot be parsed is counted and left out, so one odd entry does not make the others
// unusable.
TVarrowTlsTrustAnchors::TVarrowTlsTrustAnchors(std::span<const std::vector<uint8_t>> DerCertificates) {
  for (const auto& Der : DerCertificates) {
    try {
      Certificates.push_back(TVarrowTlsCertificate::Parse(Der));
    } catch (const Exception&) {
      ++Skipped;
    }
  }
}

// Parses the system store again only when SystemTrustStore returns a different object. Callers
// share the result, and a set already handed out stays alive while they hold it.
std::shared_ptr<const TVarrowTlsTrustAnchors> VarrowTlsSystemTrustAnchors() {
  static std::mutex Lock;  // guards Store and Parsed
  static std::shared_ptr<const TTrustStore> Store;
  static std::shared_ptr<const TVarrowTlsTrustAnchors> Parsed;
  std::shared_ptr<const TTrustStore> Current = SystemTrustStore();
  const std::lock_guard<std::mutex> Guard(Lock);
  // Comparing pointers is enough because Store keeps the old object alive, so a new store cannot
  // get the same address.
  if (Current != Store) {
    // Parsed is set before Store: if building it throws, Store still holds the old pointer and the
    // next call tries again.
    Parsed = std::make_shared<const TVarrowTlsTrustAnchors>(Current->Certificates);
    Store = std::move(Current);
  }
  return Parsed;
}

void VarrowTlsVerifyServerCertificates(const std::vector<TBytes>& Certificates, const std::string& ServerName) {
  // The local shared pointer keeps the anchors alive during the check, even if another thread
  // replaces the cached set.
  const auto Anchors = VarrowTlsSystemTrustAnchors();
  VarrowTlsVerifyServerCertificates(Certificates, ServerName, *Anchors, static_cast<int64_t>(time(nullptr)));
}

// Returns normally only when every check passed. The chain is judged before the name, so a server
// with both problems gets the chain error.
void VarrowTlsVerifyServerCertificates(const std::vector<TBytes>& Certificates, const std::string& ServerName,
                                       const TVarrowTlsTrustAnchors& Anchors, int64_t UnixTime) {
  if (Certificates.empty()) throw BadCertificate("Server sent no certificate");
  if (Certificates.size() > MaxSentCertificates) throw BadCertificate("Too many server certificates");
  std::vector<std::unique_ptr<TCertificate>> Sent;
  // Each sent certificate must parse, even one the path would not need. Messages count from 1, so
  // the leaf is "Server certificate 1".
  for (size_t Index = 0; Index < Certificates.size(); ++Index) {
    try {
      Sent.push_back(TCertificate::Parse(Certificates[Index]));
    } catch (const EVarrowTlsError& E) {
      throw BadCertificate(Format("Server certificate %d: %s", {Index + 1, E.Message()}));
    }
  }
  TPathBuilder Builder(Sent, Anchors, UnixTime);
  if (!Builder.Build()) {
    // A recorded failure means some issuer was found but rejected, which says more than "unknown
    // authority". Without one, no link was rejected and the issuer of Deepest is what is missing.
    if (Builder.Failure) throw *Builder.Failure;
    if (Anchors.Certificates.empty())
      throw EVarrowTlsError("No trusted root certificates are available", taUnknownCa);
    throw EVarrowTlsError(Format("Unknown certificate authority '%s' (issuer of %s)",
                                 {Builder.Deepest->IssuerDisplayName(), Quoted(*Builder.Deepest)}),
                          taUnknownCa);
  }
  // The leaf's key signs the handshake: one that cannot be used (too small, unsupported) fails
  // the chain here, with the reason, rather than later without it.
  if (!Sent.front()->PublicKey)
    throw BadCertificate(Format("The key of server certificate %s cannot be used: %s",
                                {Quoted(*Sent.front()), Sent.front()->KeyError}));
  // The match below would fail on an empty name too; this test gives that case its own message.
  if (ServerName.empty())
    throw EVarrowTlsError("The server certificate cannot be checked without a server name", taCertificateUnknown);
  if (!VarrowTlsCertificateMatchesName(*Sent.front(), ServerName))
    throw EVarrowTlsError(Format("Server certificate %s is not valid for '%s'", {Quoted(*Sent.front()), ServerName}),
                          taCertificateUnknown);
}
