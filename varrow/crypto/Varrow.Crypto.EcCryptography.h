// Elliptic curves y^2 = x^3 + a x + b over a prime field on the big integers: Jacobian points,
// addition and doubling, width-5 signed-window (wNAF) scalar multiplication, affine
// conversion, octet-string encoding and ECDSA verification with a strict DER parser. None of
// it is constant time: it serves public values only (keys, signatures, digests). Signing is
// handed to the constant-time NIST-curve unit.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "varrow/crypto/Varrow.Crypto.BigInteger.h"
#include "varrow/crypto/Varrow.Crypto.Types.h"

class TVarrowCryptoCustomECCryptography;
struct TVarrowCryptoECParameters;

// Creates the curve object a parameter record names (the record's "virtual constructor").
using TVarrowCryptoECCryptographyClass =
    std::unique_ptr<TVarrowCryptoCustomECCryptography> (*)(const TVarrowCryptoECParameters& Parameters);

struct TVarrowCryptoECParameters {
  int32_t CurveId = 0;  // 1 P-256, 2 P-384, 3 P-521
  TVarrowCryptoECCryptographyClass CryptographyClass = nullptr;
  int32_t Size = 0;  // coordinate size in bytes
  std::string P, A, B, X, Y, N;  // upper-case hexadecimal
};

class TVarrowCryptoCustomECPoint {
 public:
  virtual ~TVarrowCryptoCustomECPoint() = default;
  virtual const char* ClassName() const = 0;
  virtual void Assign(const TVarrowCryptoCustomECPoint* Source) = 0;
  virtual bool Equals(const TVarrowCryptoCustomECPoint* Other) const = 0;
};

// Jacobian point: affine x = X/Z^2, y = Y/Z^3 (mod p); Z = 0 is the point at infinity.
class TVarrowCryptoECPointBI : public TVarrowCryptoCustomECPoint {
 public:
  const char* ClassName() const override { return "TVarrowCryptoECPointBI"; }
  // Copies each number the source has; "Cannot assign %s to %s" for another class.
  void Assign(const TVarrowCryptoCustomECPoint* Source) override;
  // Same representation: every number this point has equals the other's.
  bool Equals(const TVarrowCryptoCustomECPoint* Other) const override;

  std::unique_ptr<TBigInteger> X, Y, Z;
};

class TVarrowCryptoCustomECCryptography {
 public:
  TVarrowCryptoCustomECCryptography() = default;
  explicit TVarrowCryptoCustomECCryptography(const TVarrowCryptoECParameters& Parameters)
      : FFromParameters(true), FSize(Parameters.Size) {}
  virtual ~TVarrowCryptoCustomECCryptography() = default;

  virtual const char* ClassName() const = 0;
  virtual int32_t GetBitCount() const = 0;
  virtual void Assign(const TVarrowCryptoCustomECCryptography* Source);
  virtual bool Equals(const TVarrowCryptoCustomECCryptography* Other) const = 0;
  virtual std::unique_ptr<TVarrowCryptoCustomECPoint> MulPoint(const TVarrowCryptoCustomECPoint* Point,
                                                               const TBigInteger* K) = 0;
  virtual std::unique_ptr<TVarrowCryptoCustomECPoint> DecodePointFromOctetString(std::span<const uint8_t> Bytes,
                                                                                 int64_t Offset, int64_t Count) = 0;
  virtual TBytes EncodePointToOctetString(const TVarrowCryptoCustomECPoint* Point) = 0;
  virtual std::unique_ptr<TBigInteger> GeneratePrivateKey() = 0;
  virtual void SignHash(TBytes& Signature, std::span<const uint8_t> Digest, const TBigInteger* PrivateKey) = 0;
  virtual bool VerifyHash(std::span<const uint8_t> Digest, std::span<const uint8_t> Signature,
                          const TVarrowCryptoCustomECPoint* PublicKey) = 0;

  bool FromParameters() const { return FFromParameters; }
  int32_t Size() const { return FSize; }

 protected:
  bool FFromParameters = false;
  int32_t FSize = 0;
};

class TVarrowCryptoECCryptographyBI : public TVarrowCryptoCustomECCryptography {
 public:
  TVarrowCryptoECCryptographyBI() = default;
  // p, a, b, n and G from the record's text; then Prepare (done by the concrete class).
  explicit TVarrowCryptoECCryptographyBI(const TVarrowCryptoECParameters& Parameters);

  int32_t GetBitCount() const override;
  void Assign(const TVarrowCryptoCustomECCryptography* Source) override;
  bool Equals(const TVarrowCryptoCustomECCryptography* Other) const override;
  // k * Point, affine; Point must be affine (Z = 1). sePointAtInfinity for a product at
  // infinity, seInvalidInputArgs for a wrong point or a missing k.
  std::unique_ptr<TVarrowCryptoCustomECPoint> MulPoint(const TVarrowCryptoCustomECPoint* Point,
                                                       const TBigInteger* K) override;
  // The single byte 00 (infinity) or 04 || X || Y of an on-curve point; anything else raises
  // seInvalidEcPointFormat.
  std::unique_ptr<TVarrowCryptoCustomECPoint> DecodePointFromOctetString(std::span<const uint8_t> Bytes,
                                                                         int64_t Offset, int64_t Count) override;
  TBytes EncodePointToOctetString(const TVarrowCryptoCustomECPoint* Point) override;
  std::unique_ptr<TBigInteger> GeneratePrivateKey() override;
  void SignHash(TBytes& Signature, std::span<const uint8_t> Digest, const TBigInteger* PrivateKey) override;
  bool VerifyHash(std::span<const uint8_t> Digest, std::span<const uint8_t> Signature,
                  const TVarrowCryptoCustomECPoint* PublicKey) override;

  virtual void Invert(TVarrowCryptoECPointBI& Point) = 0;
  virtual void AddPoints(const TVarrowCryptoECPointBI& P, const TVarrowCryptoECPointBI& Q, TVarrowCryptoECPointBI& R) = 0;
  virtual void DblPoint(const TVarrowCryptoECPointBI& P, TVarrowCryptoECPointBI& R) = 0;
  virtual void ToAffineCoord(TVarrowCryptoECPointBI& Point) = 0;
  virtual bool NeedConvertToAffineCoordOnPrecomp() const { return false; }
  virtual bool IsPointBelongTo(const TVarrowCryptoECPointBI* Point) = 0;
  virtual void Prepare() = 0;

  void SetToInfinity(TVarrowCryptoECPointBI& Point);
  void ClonePoint(const TVarrowCryptoECPointBI& Source, TVarrowCryptoECPointBI& Target);

  std::unique_ptr<TBigInteger> P, A, B, N;
  std::unique_ptr<TVarrowCryptoECPointBI> G;
};

class TVarrowCryptoECCryptographyFp : public TVarrowCryptoECCryptographyBI {
 public:
  TVarrowCryptoECCryptographyFp() = default;
  explicit TVarrowCryptoECCryptographyFp(const TVarrowCryptoECParameters& Parameters);
  static std::unique_ptr<TVarrowCryptoCustomECCryptography> Create(const TVarrowCryptoECParameters& Parameters);

  const char* ClassName() const override { return "TVarrowCryptoECCryptographyFp"; }
  void Invert(TVarrowCryptoECPointBI& Point) override;
  void AddPoints(const TVarrowCryptoECPointBI& P, const TVarrowCryptoECPointBI& Q, TVarrowCryptoECPointBI& R) override;
  void DblPoint(const TVarrowCryptoECPointBI& P, TVarrowCryptoECPointBI& R) override;
  void ToAffineCoord(TVarrowCryptoECPointBI& Point) override;
  bool IsPointBelongTo(const TVarrowCryptoECPointBI* Point) override;
  void Prepare() override;
};

// The width-5 non-adjacent form of K, least significant digit first: odd digits of magnitude
// at most 15, separated by at least four zeros except near the top.
TIntArr Compute_wNAF(const TBigInteger& K);

// Strict DER ECDSA-Sig-Value: SEQUENCE { INTEGER r, INTEGER s } with definite minimal lengths,
// positive minimally encoded integers and nothing after it. R and S receive the integers'
// content without a leading 00; both are cleared when the result is false.
bool ParseStrictEcdsaSignature(std::span<const uint8_t> Signature, TBytes& R, TBytes& S);
