/*
 * Collects raw handshake messages, turns their hashes into TLS secrets, and applies the server's
 * certificate key to signatures and key exchange. Messages go in through Add; a Digest over them
 * is the transcript hash that the TLS 1.3 functions take, and those all funnel into
 * VarrowTls13ExpandLabel. The TLS 1.0/1.1 PRF is two runs of the TLS 1.2 loop XORed together. A
 * peer key is filled once by FromCertificate, after which its const methods pick the RSA or EC
 * path by Kind. Checking a signature answers false when the crypto library raises its error, while
 * derivations and encryption throw.
 */
#include "varrow/tls/Varrow.Tls.Keys.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/Base.Format.h"
#include "varrow/crypto/Varrow.Crypto.Support.h"
#include "varrow/tls/Varrow.Tls.Messages.h"

namespace {

// Being noreturn lets VarrowTlsHashSize end in a call to this without returning a value after its
// switch.
[[noreturn]] void Fail(const char* Message, uint8_t Alert = taInternalError) { throw EVarrowTlsError(Message, Alert); }

constexpr int64_t MaxTranscript = 33554432;
constexpr int64_t ExactGrowthAbove = 16777216;
constexpr uint8_t MessageHashType = 254;

TBytes AsciiBytes(std::string_view Text) {
  TBytes Out;
  Out.reserve(Text.size());
  for (char C : Text) {
    // The cast matters where char is signed: a byte such as 0xC3 would otherwise compare as
    // negative and pass the test.
    if (static_cast<unsigned char>(C) >= 128) Fail("TLS label is not ASCII");
    Out.push_back(static_cast<uint8_t>(C));
  }
  return Out;
}

}  // namespace

// ---- TVarrowTlsTranscript ----

void TVarrowTlsTranscript::Add(std::span<const uint8_t> Message) {
  // Both length checks and Reserve come before the copy and the change of FUsed, so a throw from
  // them leaves the recorded messages as they were. Example: 01 00 00 02 AA BB declares 2, and 2 +
  // 4 matches its 6 bytes; a seventh byte would be refused.
  if (Message.size() <= 3) Fail("Truncated TLS handshake header", taDecodeError);
  const size_t Declared = static_cast<size_t>(Message[1]) << 16 | static_cast<size_t>(Message[2]) << 8 | Message[3];
  if (Declared + 4 != Message.size()) Fail("Invalid TLS handshake message length", taDecodeError);
  Reserve(static_cast<int64_t>(Message.size()));
  std::memcpy(FBytes.data() + FUsed, Message.data(), Message.size());
  FUsed += static_cast<int32_t>(Message.size());
}

void TVarrowTlsTranscript::Reserve(int64_t Count) {
  // The cap also keeps FUsed and Capacity() well inside int32_t.
  if (Count < 0 || FUsed + Count > MaxTranscript) Fail("TLS handshake transcript is too large", taDecodeError);
  const int64_t Needed = FUsed + Count;
  if (Capacity() >= Needed) return;
  // The size of FBytes serves as the capacity, so bytes past FUsed are slack. Anything that hashes
  // must go through Bytes(), which stops at FUsed.
  FBytes.resize(static_cast<size_t>(VarrowTlsGrowCapacity(Capacity(), 1024, Needed, ExactGrowthAbove)));
}

TBytes TVarrowTlsTranscript::Digest(TVarrowCryptoHashKind Hash) const { return VarrowCryptoHash(Hash, Bytes()); }

// MD5 comes first; VerifyLegacy joins its two digests in the same order.
TBytes TVarrowTlsTranscript::DigestLegacy() const {
  return JoinBytes(VarrowCryptoHash(TVarrowCryptoHashKind::hkMd5, Bytes()),
                   VarrowCryptoHash(TVarrowCryptoHashKind::hkSha1, Bytes()));
}

void TVarrowTlsTranscript::ResetForHelloRetry(TVarrowCryptoHashKind Hash) {
  // The digest has to be taken before Clear wipes the messages it covers. Adding the replacement
  // through Add gives it the usual header check; with SHA-256 the transcript then holds 4 + 32 =
  // 36 bytes.
  TBytes D = Digest(Hash);
  TBytes M = VarrowTlsBuildHandshake(MessageHashType, D);
  Clear();
  Add(M);
  VarrowTlsClearBytes(D);
  VarrowTlsClearBytes(M);
}

void TVarrowTlsTranscript::Clear() {
  VarrowTlsClearBytes(FBytes);
  FUsed = 0;
}

// ---- derivations ----

int VarrowTlsHashSize(TVarrowCryptoHashKind Hash) {
  switch (Hash) {
    case TVarrowCryptoHashKind::hkMd5: return 16;
    case TVarrowCryptoHashKind::hkSha1: return 20;
    case TVarrowCryptoHashKind::hkSha224: return 28;
    case TVarrowCryptoHashKind::hkSha256: return 32;
    case TVarrowCryptoHashKind::hkSha384: return 48;
    case TVarrowCryptoHashKind::hkSha512: return 64;
  }
  Fail("Unsupported TLS hash");
}

TBytes VarrowTls13ExpandLabel(TVarrowCryptoHashKind Hash, std::span<const uint8_t> Secret, std::string_view Label,
                              std::span<const uint8_t> Context, int64_t Length) {
  // Length is written as a 16-bit word, hence this range. The next check is the tighter one for
  // large values, because HKDF yields at most 255 hash blocks: 8160 bytes for SHA-256 and 16320
  // for SHA-512.
  if (Length < 0 || Length > 65535) Fail("TLS 1.3 HKDF output size is out of range");
  if (Length > 255 * static_cast<int64_t>(VarrowTlsHashSize(Hash))) Fail("TLS 1.3 HKDF output is too long");
  if (Context.size() >= 256) Fail("TLS 1.3 HKDF context is too long");
  // The limit of 255 bytes applies to the label with its prefix, since both share a single length
  // byte.
  TBytes FullLabel = AsciiBytes(std::string("tls13 ").append(Label));
  if (FullLabel.size() >= 256) Fail("TLS 1.3 HKDF label is too long");
  TVarrowTlsWriter Writer;
  // The order and widths are fixed by the protocol, and both peers must encode them identically.
  // For "finished" with SHA-256 and no context the result is 00 20, 0E, the 14 characters of
  // "tls13 finished", then 00: 18 bytes. The empty context still writes its zero length.
  Writer.AddWord(static_cast<uint16_t>(Length));
  Writer.AddVector8(FullLabel);
  Writer.AddVector8(Context);
  TBytes HkdfLabel = Writer.Finish();
  TBytes Out = VarrowCryptoHkdfExpand(Hash, Secret, HkdfLabel, Length);
  VarrowTlsClearBytes(FullLabel);
  VarrowTlsClearBytes(HkdfLabel);
  return Out;
}

TBytes VarrowTls13DeriveSecret(TVarrowCryptoHashKind Hash, std::span<const uint8_t> Secret, std::string_view Label,
                               std::span<const uint8_t> TranscriptHash) {
  const size_t Size = static_cast<size_t>(VarrowTlsHashSize(Hash));
  // Both inputs must be exactly one hash long, which catches a secret or transcript digest made
  // with a different-sized hash, or raw messages passed in place of their digest.
  if (Secret.size() != Size) Fail("TLS 1.3 secret has the wrong size");
  if (TranscriptHash.size() != Size) Fail("TLS 1.3 transcript hash has the wrong size");
  return VarrowTls13ExpandLabel(Hash, Secret, Label, TranscriptHash, static_cast<int64_t>(Size));
}

TBytes VarrowTls13Finished(TVarrowCryptoHashKind Hash, std::span<const uint8_t> BaseKey,
                           std::span<const uint8_t> TranscriptHash) {
  const size_t Size = static_cast<size_t>(VarrowTlsHashSize(Hash));
  if (BaseKey.size() != Size) Fail("TLS 1.3 traffic secret has the wrong size");
  if (TranscriptHash.size() != Size) Fail("TLS 1.3 transcript hash has the wrong size");
  // The traffic secret is not used as the MAC key directly: a separate key is expanded from it
  // with an empty context, and that key authenticates the transcript hash.
  TBytes FinishedKey = VarrowTls13ExpandLabel(Hash, BaseKey, "finished", {}, static_cast<int64_t>(Size));
  TBytes Out = VarrowCryptoHmac(Hash, FinishedKey, TranscriptHash);
  VarrowTlsClearBytes(FinishedKey);
  return Out;
}

// Builds the output from blocks HMAC(A(i) || Label || Seed), where A(1) is the HMAC of Label ||
// Seed and each later A is the HMAC of the one before. One Mac object serves throughout, so each
// Final must leave it ready for a new message under the same key. A Length of 0 skips the loop and
// returns an empty array.
TBytes VarrowTls12Prf(TVarrowCryptoHashKind Hash, std::span<const uint8_t> Secret, std::string_view Label,
                      std::span<const uint8_t> Seed, int64_t Length) {
  if (Length < 0) Fail("Negative TLS PRF output size");
  TBytes LabelBytes = AsciiBytes(Label);
  TBytes L = JoinBytes(LabelBytes, Seed);
  TBytes Out;
  Out.reserve(static_cast<size_t>(Length));
  TVarrowCryptoHmac Mac(Hash, Secret);
  Mac.Update(L);
  TBytes A = Mac.Final();
  while (static_cast<int64_t>(Out.size()) < Length) {
    Mac.Update(A);
    Mac.Update(L);
    TBytes Block = Mac.Final();
    // The last block is cut to fit. For 48 bytes with SHA-256 the first round takes 32 and the
    // second 16.
    const size_t Take = std::min(Block.size(), static_cast<size_t>(Length) - Out.size());
    Out.insert(Out.end(), Block.begin(), Block.begin() + static_cast<std::ptrdiff_t>(Take));
    // A may advance only now, because the block above needed its current value.
    Mac.Update(A);
    TBytes Next = Mac.Final();
    A.swap(Next);
  }
  // TBytes wipes A, L, the label and every block as they go out of scope.
  return Out;
}

TBytes VarrowTls11Prf(std::span<const uint8_t> Secret, std::string_view Label, std::span<const uint8_t> Seed,
                      int64_t Length) {
  if (Length < 0) Fail("Negative TLS PRF output size");
  // Rounding up makes the halves overlap for odd lengths: 5 bytes give Half = 3, so S1 is bytes 0
  // to 2 and S2 is bytes 2 to 4. A 48-byte secret splits cleanly into 24 and 24.
  const size_t Half = (Secret.size() + 1) / 2;
  const auto S1 = Secret.first(Half), S2 = Secret.last(Half);
  TBytes Md5Stream = VarrowTls12Prf(TVarrowCryptoHashKind::hkMd5, S1, Label, Seed, Length);
  TBytes Sha1Stream = VarrowTls12Prf(TVarrowCryptoHashKind::hkSha1, S2, Label, Seed, Length);
  // Both streams are exactly Length bytes despite the different digest sizes, so one index fits
  // both.
  for (size_t I = 0; I < Md5Stream.size(); ++I) Md5Stream[I] ^= Sha1Stream[I];
  return Md5Stream;
}

namespace {

constexpr uint8_t AlertBadCertificate = 42;
constexpr uint8_t AlertIllegalParameter = 47;
constexpr uint8_t AlertInternalError = 80;

// A shorter array is smaller; equal lengths compare from the front.
bool BigEndianLessThan(std::span<const uint8_t> A, std::span<const uint8_t> B) {
  if (A.size() != B.size()) return A.size() < B.size();
  return std::lexicographical_compare(A.begin(), A.end(), B.begin(), B.end());
}

}  // namespace

// The algorithm OID selects how the subject key is read: as a nested DER structure for RSA, as a
// raw curve point for EC. Kind is set only after the checks of its branch have passed, and each
// refusal throws, so no partly filled key is returned.
std::unique_ptr<TVarrowTlsPeerKey> TVarrowTlsPeerKey::FromCertificate(std::span<const uint8_t> Certificate) {
  const TVarrowCryptoAsn1Document Doc(TVarrowCryptoAsn1Format::afCertificate, Certificate);
  const std::string Algorithm = Doc.ReadOid("PublicKeyAlgorithm");
  const TBytes SubjectKey = Doc.ReadBytes("SubjectPublicKey");
  auto Key = std::make_unique<TVarrowTlsPeerKey>();
  if (Algorithm == "1.2.840.113549.1.1.1") {
    const TVarrowCryptoAsn1Document Rsa(TVarrowCryptoAsn1Format::afRsaPublicKey, SubjectKey);
    Key->Modulus = Rsa.ReadUnsignedInteger("PubMod");
    Key->Exponent = Rsa.ReadUnsignedInteger("PubExp");
    const TBytes& N = Key->Modulus;
    const TBytes& E = Key->Exponent;
    // The modulus must be odd, at most 1024 bytes (8192 bits) and free of a leading zero, which
    // the bit count below and the length comparison in VerifyLegacy rely on. The exponent must be
    // odd, at most 8 bytes and not the single byte 1, which would make the RSA operation the
    // identity.
    const bool Usable = !N.empty() && N.size() <= 1024 && N[0] != 0 && (N.back() & 1) != 0 && !E.empty() &&
                        E.size() <= 8 && (E.back() & 1) != 0 && !(E.size() == 1 && E[0] == 1);
    if (!Usable) throw EVarrowTlsError("Unsupported RSA certificate public key", AlertBadCertificate);
    // Keys below 2048 bits can be factored with means within reach today; no public authority
    // issues them any more, so such a key means an outdated or forged chain.
    const size_t Bits = N.size() * 8 - static_cast<size_t>(std::countl_zero(N[0]));
    // Bits counts from the highest set bit, not whole bytes: 256 bytes starting with 0x7F are 2047
    // bits and refused, starting with 0x80 they are 2048 and accepted.
    if (Bits < MIN_RSA_KEY_BITS)
      throw EVarrowTlsError(Format("RSA key of %d bits is too small: at least %d bits are required",
                                   {static_cast<int>(Bits), static_cast<int>(MIN_RSA_KEY_BITS)}),
                            AlertBadCertificate);
    Key->Kind = TVarrowTlsPeerKeyKind::pkRsa;
    return Key;
  }
  if (Algorithm == "1.2.840.10045.2.1") {
    const std::string CurveOid = Doc.ReadOid("PublicKeyParameters");
    size_t Length = 0;
    const char* Invalid = nullptr;
    if (CurveOid == "1.2.840.10045.3.1.7") {
      Key->Curve = TVarrowCryptoCurve::ccP256;
      // One format byte plus two coordinates: 1 + 2 * 32 here, 1 + 2 * 48 = 97 for P-384 and 1 + 2
      // * 66 = 133 for P-521, whose 521 bits need 66 bytes.
      Length = 65;
      Invalid = "Invalid P-256 certificate public key";
    } else if (CurveOid == "1.3.132.0.34") {
      Key->Curve = TVarrowCryptoCurve::ccP384;
      Length = 97;
      Invalid = "Invalid P-384 certificate public key";
    } else if (CurveOid == "1.3.132.0.35") {
      Key->Curve = TVarrowCryptoCurve::ccP521;
      Length = 133;
      Invalid = "Invalid P-521 certificate public key";
    } else {
      throw EVarrowTlsError("Unsupported EC certificate curve", AlertBadCertificate);
    }
    if (SubjectKey.size() != Length) throw EVarrowTlsError(Invalid, AlertBadCertificate);
    // The length check above guarantees that a first byte exists; 4 marks the uncompressed form.
    if (SubjectKey[0] != 4) throw EVarrowTlsError("Compressed EC certificate key is unsupported", AlertBadCertificate);
    Key->Point = SubjectKey;
    Key->Kind = TVarrowTlsPeerKeyKind::pkEc;
    return Key;
  }
  throw EVarrowTlsError("Unsupported certificate public-key algorithm", AlertBadCertificate);
}

bool TVarrowTlsPeerKey::SignatureInfo(uint16_t Scheme, TVarrowTlsSignatureInfo& Info) {
  using H = TVarrowCryptoHashKind;
  using K = TVarrowTlsPeerKeyKind;
  using C = TVarrowCryptoCurve;
  struct TRow {
    uint16_t Scheme;
    TVarrowTlsSignatureInfo Info;
  };
  // Columns after the scheme: key kind, hash, curve, PSS padding, allowed in TLS 1.3. The curve in
  // RSA rows is only a filler, as Verify compares it for EC keys alone. An unknown scheme leaves
  // Info untouched.
  static const TRow Rows[] = {
      {0x0201, {K::pkRsa, H::hkSha1, C::ccP256, false, false}},
      {0x0203, {K::pkEc, H::hkSha1, C::ccP256, false, false}},
      {0x0401, {K::pkRsa, H::hkSha256, C::ccP256, false, false}},
      {0x0403, {K::pkEc, H::hkSha256, C::ccP256, false, true}},
      {0x0501, {K::pkRsa, H::hkSha384, C::ccP256, false, false}},
      {0x0503, {K::pkEc, H::hkSha384, C::ccP384, false, true}},
      {0x0601, {K::pkRsa, H::hkSha512, C::ccP256, false, false}},
      {0x0603, {K::pkEc, H::hkSha512, C::ccP521, false, true}},
      {0x0804, {K::pkRsa, H::hkSha256, C::ccP256, true, true}},
      {0x0805, {K::pkRsa, H::hkSha384, C::ccP256, true, true}},
      {0x0806, {K::pkRsa, H::hkSha512, C::ccP256, true, true}},
  };
  for (const TRow& Row : Rows)
    if (Row.Scheme == Scheme) {
      Info = Row.Info;
      return true;
    }
  return false;
}

bool TVarrowTlsPeerKey::Verify(uint16_t Scheme, std::span<const uint8_t> Content, std::span<const uint8_t> Signature,
                               bool Tls13) const {
  TVarrowTlsSignatureInfo Info;
  if (!SignatureInfo(Scheme, Info) || Info.KeyKind != Kind) return false;
  // Only TLS 1.3 ties an ECDSA scheme to a curve. A P-384 key with scheme 0x0403 is refused here
  // when Tls13 is set, but otherwise goes on to be verified with SHA-256.
  if (Tls13 && (!Info.Tls13Allowed || (Kind == TVarrowTlsPeerKeyKind::pkEc && Info.Curve != Curve))) return false;
  try {
    const TBytes Digest = VarrowCryptoHash(Info.Hash, Content);
    if (Kind == TVarrowTlsPeerKeyKind::pkRsa)
      // TLS requires the PSS salt to be as long as the digest.
      return VarrowCryptoRsaVerify(Info.Hash, Info.Pss, Digest, Signature, Modulus, Exponent,
                                   Info.Pss ? static_cast<int>(Digest.size()) : -1);
    // Uses the key's own curve rather than the one in the table, since before TLS 1.3 the two may
    // differ.
    return VarrowCryptoEcdsaVerify(Curve, Digest, Signature, Point);
  } catch (const EVarrowCryptoError&) {
    return false;
  }
}

bool TVarrowTlsPeerKey::VerifyLegacy(std::span<const uint8_t> Content, std::span<const uint8_t> Signature) const {
  try {
    if (Kind == TVarrowTlsPeerKeyKind::pkEc)
      return VarrowCryptoEcdsaVerify(Curve, VarrowCryptoHash(TVarrowCryptoHashKind::hkSha1, Content), Signature, Point);
    if (Kind != TVarrowTlsPeerKeyKind::pkRsa) return false;
    // An RSA signature must be as long as the modulus and numerically below it. With equal lengths
    // the byte-wise comparison is a numeric one.
    if (Signature.size() != Modulus.size() || !BigEndianLessThan(Signature, Modulus)) return false;
    TBytes Data = VarrowCryptoHash(TVarrowCryptoHashKind::hkMd5, Content);
    const TBytes Sha1 = VarrowCryptoHash(TVarrowCryptoHashKind::hkSha1, Content);
    Data.insert(Data.end(), Sha1.begin(), Sha1.end());
    const TBytes EM = VarrowCryptoBigEndianPublicModPow(Signature, Exponent, Modulus);
    // The 11 covers 00 01, at least eight FF bytes and the 00 separator, so with the 36 digest
    // bytes the block needs 47 or more.
    if (EM.size() != Modulus.size() || EM.size() < Data.size() + 11 || EM[0] != 0 || EM[1] != 1) return false;
    size_t Pos = 2;
    while (Pos < EM.size() && EM[Pos] == 0xFF) ++Pos;
    // Pos - 2 is the number of FF bytes. A 256-byte modulus gives 256 - 3 - 36 = 217 of them in a
    // well-formed block.
    if (Pos - 2 < 8 || Pos >= EM.size() || EM[Pos] != 0) return false;
    const auto Rest = std::span<const uint8_t>(EM).subspan(Pos + 1);
    // The digests must fill the rest exactly; accepting extra bytes after them would let malformed
    // padding pass as a signature.
    return Rest.size() == Data.size() && std::equal(Rest.begin(), Rest.end(), Data.begin());
  } catch (const EVarrowCryptoError&) {
    return false;
  }
}

TBytes TVarrowTlsPeerKey::EncryptPkcs1V15(std::span<const uint8_t> Plaintext) const {
  if (Kind != TVarrowTlsPeerKeyKind::pkRsa)
    throw EVarrowTlsError("RSA key exchange requires an RSA key", AlertIllegalParameter);
  const size_t K = Modulus.size();
  // Reserves room for 00 02, eight or more padding bytes and the 00 separator.
  if (Plaintext.size() + 11 > K) throw EVarrowTlsError("RSA key-exchange plaintext is too long", AlertInternalError);
  // Padding fills whatever is left: a 48-byte plaintext under a 256-byte modulus gets 256 - 48 - 3
  // = 205 bytes.
  TBytes PS = VarrowCryptoRandomBytes(static_cast<int64_t>(K - Plaintext.size() - 3));
  // Zero bytes are redrawn until nonzero, because the receiver takes the first zero after the
  // header as the end of the padding.
  for (uint8_t& B : PS)
    while (B == 0) VarrowCryptoRandomBytes(std::span<uint8_t>(&B, 1));
  TBytes EM{0x00, 0x02};
  EM.insert(EM.end(), PS.begin(), PS.end());
  EM.push_back(0x00);
  EM.insert(EM.end(), Plaintext.begin(), Plaintext.end());
  try {
    return VarrowCryptoBigEndianPublicModPow(EM, Exponent, Modulus);
  } catch (const EVarrowCryptoError& E) {
    throw EVarrowTlsError(std::string("RSA key exchange failed: ") + E.what(), AlertInternalError);
  }
}
