// The handshake transcript and the key derivations of TLS 1.0 to 1.3. The transcript keeps the
// raw handshake messages instead of running hashes, so hashing can start before the suite (and
// with it the hash) is known, and any digest the protocol asks for can be produced: the
// suite's hash, MD5 || SHA-1 for TLS 1.0/1.1, and the HelloRetryRequest replacement.
// Malformed messages fail with alert 50, misuse of the derivations with alert 80.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "varrow/crypto/Varrow.Crypto.h"
#include "varrow/tls/Varrow.Tls.Types.h"

class TVarrowTlsTranscript {
 public:
  TVarrowTlsTranscript() = default;
  ~TVarrowTlsTranscript() { Clear(); }
  TVarrowTlsTranscript(const TVarrowTlsTranscript&) = delete;
  TVarrowTlsTranscript& operator=(const TVarrowTlsTranscript&) = delete;

  // One whole handshake message (type, 24-bit length, body); its length field must match.
  // At most 32 MiB in total. A failure leaves the transcript unchanged.
  void Add(std::span<const uint8_t> Message);
  TBytes Digest(TVarrowCryptoHashKind Hash) const;
  // MD5 of all bytes followed by SHA-1 of all bytes (36 bytes), for TLS 1.0 and 1.1.
  TBytes DigestLegacy() const;
  // Replaces the messages so far by the synthetic message_hash message (type 254).
  void ResetForHelloRetry(TVarrowCryptoHashKind Hash);
  void Clear();
  void Reserve(int64_t Count);

  int32_t UsedLength() const { return FUsed; }
  int32_t Capacity() const { return static_cast<int32_t>(FBytes.size()); }
  std::span<const uint8_t> Bytes() const { return std::span<const uint8_t>(FBytes.data(), static_cast<size_t>(FUsed)); }

 private:
  TBytes FBytes;
  int32_t FUsed = 0;
};

int VarrowTlsHashSize(TVarrowCryptoHashKind Hash);
// HKDF-Expand-Label of RFC 8446 7.1; Label is given without the "tls13 " prefix.
TBytes VarrowTls13ExpandLabel(TVarrowCryptoHashKind Hash, std::span<const uint8_t> Secret, std::string_view Label,
                              std::span<const uint8_t> Context, int64_t Length);
// Derive-Secret: takes the transcript hash, not the messages.
TBytes VarrowTls13DeriveSecret(TVarrowCryptoHashKind Hash, std::span<const uint8_t> Secret, std::string_view Label,
                               std::span<const uint8_t> TranscriptHash);
// The Finished verify_data for a traffic secret and the transcript hash.
TBytes VarrowTls13Finished(TVarrowCryptoHashKind Hash, std::span<const uint8_t> BaseKey,
                           std::span<const uint8_t> TranscriptHash);
// P_hash of RFC 5246 5 over Label || Seed.
TBytes VarrowTls12Prf(TVarrowCryptoHashKind Hash, std::span<const uint8_t> Secret, std::string_view Label,
                      std::span<const uint8_t> Seed, int64_t Length);
// The PRF of TLS 1.0 and 1.1: P_MD5 over the first half of the secret XOR P_SHA1 over the
// second (halves share the middle byte of an odd-length secret).
TBytes VarrowTls11Prf(std::span<const uint8_t> Secret, std::string_view Label, std::span<const uint8_t> Seed,
                      int64_t Length);

// TVarrowTlsPeerKey: the server's public key taken from its certificate (RSA, or ECDSA on
// P-256/384/521 in uncompressed form) and what the TLS client does with it: checking the
// server's handshake signatures by SignatureScheme or by the TLS 1.0/1.1 digests, and
// encrypting the premaster secret for RSA key transport. Reading the key establishes nothing
// about the certificate itself; callers use it only for a certificate they have validated.
enum class TVarrowTlsPeerKeyKind : uint8_t { pkNone = 0, pkRsa = 1, pkEc = 2 };

// The smallest RSA modulus a certificate key may have.
inline constexpr size_t MIN_RSA_KEY_BITS = 2048;

struct TVarrowTlsSignatureInfo {
  TVarrowTlsPeerKeyKind KeyKind = TVarrowTlsPeerKeyKind::pkNone;
  TVarrowCryptoHashKind Hash = TVarrowCryptoHashKind::hkSha256;
  TVarrowCryptoCurve Curve = TVarrowCryptoCurve::ccP256;  // binding in TLS 1.3 (ECDSA only)
  bool Pss = false;
  bool Tls13Allowed = false;
};

class TVarrowTlsPeerKey {
 public:
  // The key of a DER certificate. EVarrowTlsError (alert 42) for an unsupported or malformed
  // key and for an RSA key under MIN_RSA_KEY_BITS (the text names its size); errors of the
  // ASN.1 reader pass unchanged.
  static std::unique_ptr<TVarrowTlsPeerKey> FromCertificate(std::span<const uint8_t> Certificate);

  // A signature by SignatureScheme over Content; false for a bad signature, an unsupported
  // scheme or one that does not fit the key (or, with Tls13, is not allowed in TLS 1.3 or is
  // bound to another curve).
  bool Verify(uint16_t Scheme, std::span<const uint8_t> Content, std::span<const uint8_t> Signature, bool Tls13) const;
  // TLS 1.0/1.1: RSA over MD5 || SHA-1 without DigestInfo, ECDSA over SHA-1.
  bool VerifyLegacy(std::span<const uint8_t> Content, std::span<const uint8_t> Signature) const;
  // RSAES-PKCS1-v1_5: k bytes. Alert 47 for a key that is not RSA, 80 for a plaintext over
  // k - 11 bytes or a failed exponentiation.
  TBytes EncryptPkcs1V15(std::span<const uint8_t> Plaintext) const;

  TVarrowTlsPeerKeyKind Kind = TVarrowTlsPeerKeyKind::pkNone;
  TVarrowCryptoCurve Curve = TVarrowCryptoCurve::ccP256;
  TBytes Modulus;   // unsigned big-endian, no leading zeros
  TBytes Exponent;  // unsigned big-endian
  TBytes Point;     // 04 || X || Y

 private:
  static bool SignatureInfo(uint16_t Scheme, TVarrowTlsSignatureInfo& Info);
};
