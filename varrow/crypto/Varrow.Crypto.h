// The one interface through which the rest of the system uses cryptography: hash, HMAC and
// cipher objects chosen by enumeration, authenticated sealing, HKDF (RFC 5869), AES-CFB128,
// random bytes, named-field access to DER documents, and the public-key operations (X25519,
// ECDH and ECDSA on the NIST curves, RSA signature checks, modular exponentiation). Every argument is checked with a
// fixed message; every failure is an EVarrowCryptoError, except that Open reports a failed
// tag by its result. Buffers that held keys, plaintext of failed decryptions or HKDF
// intermediates are wiped before release. Objects are single-threaded; routines re-entrant.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "varrow/crypto/Varrow.Crypto.EcCryptography.h"
#include "varrow/crypto/Varrow.Crypto.Types.h"

class THashAlgorithm;
class THMAC;
class TSymmetricAlgorithm;
class TVarrowCryptoASN1Compiler;

enum class TVarrowCryptoHashKind : uint8_t { hkMd5, hkSha1, hkSha224, hkSha256, hkSha384, hkSha512 };
enum class TVarrowCryptoCipherAlgorithm : uint8_t { caAes, caDes, caTripleDes, caChaCha20Poly1305 };
enum class TVarrowCryptoCipherMode : uint8_t { vcmEcb, vcmCbc, vcmCtr, vcmCfb128, vcmAead };
enum class TVarrowCryptoAsn1Format : uint8_t {
  afCertificate,
  afEcdsaSignature,
  afRsaPublicKey,
  afRsaPrivateKey,
  afRsaPssParameters,
};

// Raises "Buffer range is out of bounds" unless [Offset, Offset + Count) lies in a buffer of
// Size bytes.
void VarrowCryptoCheckRange(size_t Size, int64_t Offset, int64_t Count);
// Negative sizes, a null pointer with a positive size and sizes of 2^31 or more raise.
void VarrowCryptoCheckPointer(const void* Pointer, int64_t Size);

class TVarrowCryptoHash {
 public:
  explicit TVarrowCryptoHash(TVarrowCryptoHashKind Kind);
  ~TVarrowCryptoHash();
  TVarrowCryptoHash(const TVarrowCryptoHash&) = delete;
  TVarrowCryptoHash& operator=(const TVarrowCryptoHash&) = delete;

  int DigestSize() const;
  void Update(std::span<const uint8_t> Bytes);
  void Update(std::span<const uint8_t> Bytes, int64_t Offset, int64_t Count);
  void Update(const void* Pointer, int64_t Length);
  // The digest of the message so far; the object then starts a new message.
  TBytes Final();
  TVarrowCryptoHashKind Kind() const { return FKind; }

 private:
  TVarrowCryptoHashKind FKind;
  std::unique_ptr<THashAlgorithm> FHash;
};

class TVarrowCryptoHmac {
 public:
  TVarrowCryptoHmac(TVarrowCryptoHashKind Kind, std::span<const uint8_t> Key);
  ~TVarrowCryptoHmac();
  TVarrowCryptoHmac(const TVarrowCryptoHmac&) = delete;
  TVarrowCryptoHmac& operator=(const TVarrowCryptoHmac&) = delete;

  int DigestSize() const;
  // Starts a new message with the same key.
  void Reset();
  void Update(std::span<const uint8_t> Bytes);
  void Update(std::span<const uint8_t> Bytes, int64_t Offset, int64_t Count);
  void Update(const void* Pointer, int64_t Length);
  // The MAC of the message so far; the object then starts a new message with the same key.
  TBytes Final();

 private:
  TVarrowCryptoHashKind FKind;
  std::unique_ptr<THMAC> FHmac;
};

class TVarrowCryptoCipher {
 public:
  // Checks the combination, then sets the mode and the key (key-size errors pass on).
  TVarrowCryptoCipher(TVarrowCryptoCipherAlgorithm Algorithm, TVarrowCryptoCipherMode Mode,
                      std::span<const uint8_t> Key);
  ~TVarrowCryptoCipher();
  TVarrowCryptoCipher(const TVarrowCryptoCipher&) = delete;
  TVarrowCryptoCipher& operator=(const TVarrowCryptoCipher&) = delete;

  int BlockSize() const;
  // ECB takes no IV; AEAD a 12-byte nonce; every other mode one block.
  void CheckIV(std::span<const uint8_t> IV) const;
  // Each call starts from the IV it is given; no chaining state carries over.
  TBytes Encrypt(std::span<const uint8_t> Data, std::span<const uint8_t> IV);
  TBytes Decrypt(std::span<const uint8_t> Data, std::span<const uint8_t> IV);
  // AEAD only: ciphertext and 16-byte tag.
  void Seal(std::span<const uint8_t> Plaintext, std::span<const uint8_t> Nonce,
            std::span<const uint8_t> AssociatedData, TBytes& Ciphertext, TBytes& Tag);
  // AEAD only: false (and no plaintext) when the tag does not match or is not 16 bytes.
  bool Open(std::span<const uint8_t> Ciphertext, std::span<const uint8_t> Nonce,
            std::span<const uint8_t> AssociatedData, std::span<const uint8_t> Tag, TBytes& Plaintext);
  // AEAD only: Open without a copy, the ciphertext in Data becoming the plaintext. On false
  // Data has been wiped: unauthenticated plaintext is never left behind.
  bool OpenInPlace(std::span<uint8_t> Data, std::span<const uint8_t> Nonce, std::span<const uint8_t> AssociatedData,
                   std::span<const uint8_t> Tag);

 private:
  TBytes Transform(std::span<const uint8_t> Data, std::span<const uint8_t> IV, bool Encrypting);
  TBytes TransformCfb(std::span<const uint8_t> Data, std::span<const uint8_t> IV, bool Encrypting);
  void RequireAead() const;

  TVarrowCryptoCipherAlgorithm FAlgorithm;
  TVarrowCryptoCipherMode FMode;
  std::unique_ptr<TSymmetricAlgorithm> FCipher;
};

TBytes VarrowCryptoHash(TVarrowCryptoHashKind Kind, std::span<const uint8_t> Bytes);
TBytes VarrowCryptoHash(TVarrowCryptoHashKind Kind, const void* Pointer, int64_t Length);
TBytes VarrowCryptoHmac(TVarrowCryptoHashKind Kind, std::span<const uint8_t> Key, std::span<const uint8_t> Data);
// HKDF-Extract: HMAC(salt, material); an empty salt is the all-zero default salt.
TBytes VarrowCryptoHkdfExtract(TVarrowCryptoHashKind Kind, std::span<const uint8_t> Salt,
                               std::span<const uint8_t> InputKeyingMaterial);
// HKDF-Expand: Length bytes (0 to 255 digests).
TBytes VarrowCryptoHkdfExpand(TVarrowCryptoHashKind Kind, std::span<const uint8_t> PseudoRandomKey,
                              std::span<const uint8_t> Info, int64_t Length);
// Fills the whole array from the system's entropy.
void VarrowCryptoRandomBytes(std::span<uint8_t> Bytes);
// A new array of Count random bytes; "Random byte count must not be negative" for Count < 0.
TBytes VarrowCryptoRandomBytes(int64_t Count);

// A DER document parsed against one of the built-in descriptions, read by element name.
class TVarrowCryptoAsn1Document {
 public:
  // "The ASN.1 document is malformed" when the bytes do not match the format.
  TVarrowCryptoAsn1Document(TVarrowCryptoAsn1Format Format, std::span<const uint8_t> Der);
  ~TVarrowCryptoAsn1Document();
  TVarrowCryptoAsn1Document(const TVarrowCryptoAsn1Document&) = delete;
  TVarrowCryptoAsn1Document& operator=(const TVarrowCryptoAsn1Document&) = delete;

  // The content (a BIT STRING without its unused-bits octet); empty for an absent element.
  TBytes ReadBytes(std::string_view Name) const;
  // An INTEGER as unsigned big-endian bytes without leading zeros (zero is one 00 byte).
  TBytes ReadUnsignedInteger(std::string_view Name) const;
  // An OBJECT IDENTIFIER in dotted decimal.
  std::string ReadOid(std::string_view Name) const;

 private:
  const class TVarrowCryptoLexemInfo& Element(std::string_view Name) const;
  std::unique_ptr<TVarrowCryptoASN1Compiler> FReader;
};

// Public-key operations. Key agreement raises EVarrowCryptoError for invalid keys; the
// verification routines answer false for a bad signature and raise only for misuse.
enum class TVarrowCryptoCurve : uint8_t { ccP256, ccP384, ccP521 };

// X25519 (RFC 7748). Keys must be 32 bytes ("X25519 private key must be 32 bytes", ...); an
// all-zero shared secret (a small-order peer point) raises "X25519 produced an all-zero secret".
TBytes VarrowCryptoX25519PublicKey(std::span<const uint8_t> PrivateKey);
TBytes VarrowCryptoX25519SharedSecret(std::span<const uint8_t> PrivateKey, std::span<const uint8_t> PeerPublicKey);

// NIST curves: private keys are exactly the coordinate size (32, 48, 66 bytes) and in 1..n-1;
// public keys are uncompressed points 04 || X || Y; the shared secret is X (coordinate size).
TBytes VarrowCryptoEcPublicKey(TVarrowCryptoCurve Curve, std::span<const uint8_t> PrivateKey);
TBytes VarrowCryptoEcSharedSecret(TVarrowCryptoCurve Curve, std::span<const uint8_t> PrivateKey,
                                  std::span<const uint8_t> PeerPublicKey);
// A DER ECDSA signature with a fresh random nonce.
TBytes VarrowCryptoEcdsaSign(TVarrowCryptoCurve Curve, std::span<const uint8_t> Digest,
                             std::span<const uint8_t> PrivateKey);
// Strict DER signature, r and s in 1..n-1, digest cut to the bit length of n. A public key
// that is not a valid uncompressed point on the curve gives false.
bool VarrowCryptoEcdsaVerify(TVarrowCryptoCurve Curve, std::span<const uint8_t> Digest,
                             std::span<const uint8_t> Signature, std::span<const uint8_t> PublicKey);
// The published domain parameters of the curve, for the big-integer curve classes.
TVarrowCryptoECParameters VarrowCryptoCurveParameters(TVarrowCryptoCurve Curve);

// RSASSA-PKCS1-v1_5 or RSASSA-PSS (MGF1 with the same hash, trailer BC) verification of Digest.
// SaltLength -1 means the digest length (PSS only).
bool VarrowCryptoRsaVerify(TVarrowCryptoHashKind Hash, bool Pss, std::span<const uint8_t> Digest,
                           std::span<const uint8_t> Signature, std::span<const uint8_t> Modulus,
                           std::span<const uint8_t> Exponent, int SaltLength);
// Base^Exponent mod Modulus on unsigned big-endian bytes, left-padded to the modulus length.
// The public form may take any time; the secret form's time depends only on the lengths of the
// modulus and of the exponent, as given (the modulus must be odd and the base below it).
TBytes VarrowCryptoBigEndianPublicModPow(std::span<const uint8_t> Base, std::span<const uint8_t> Exponent,
                                         std::span<const uint8_t> Modulus);
TBytes VarrowCryptoBigEndianSecretModPow(std::span<const uint8_t> Base, std::span<const uint8_t> Exponent,
                                         std::span<const uint8_t> Modulus);
// The hash's digest length: 16, 20, 28, 32, 48 or 64.
int VarrowCryptoHashOutputSize(TVarrowCryptoHashKind Hash);
