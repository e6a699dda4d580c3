// TVarrowTlsPeerKey: the server's public key taken from its certificate (RSA, or ECDSA on
// P-256/384/521 in uncompressed form) and what the TLS client does with it: checking the
// server's handshake signatures by SignatureScheme or by the TLS 1.0/1.1 digests, and
// encrypting the premaster secret for RSA key transport. Reading the key establishes nothing
// about the certificate itself; callers use it only for a certificate they have validated.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "varrow/crypto/Varrow.Crypto.h"
#include "varrow/tls/Varrow.Tls.Types.h"

enum class TVarrowTlsPeerKeyKind : uint8_t { pkNone = 0, pkRsa = 1, pkEc = 2 };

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
  // key; errors of the ASN.1 reader pass unchanged.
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
