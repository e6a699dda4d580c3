// X25519 (RFC 7748 vectors), the NIST curves (key checks, agreement, signing against both
// verifiers), the strict ECDSA signature parser, wNAF digits, the big-integer point arithmetic
// and the modular exponentiations.
#include <gtest/gtest.h>

#include "CryptoTestUtil.h"
#include "varrow/crypto/Varrow.Crypto.BigInteger.h"
#include "varrow/crypto/Varrow.Crypto.Ec25519.h"
#include "varrow/crypto/Varrow.Crypto.EcCryptography.h"
#include "varrow/crypto/Varrow.Crypto.Support.h"
#include "varrow/crypto/Varrow.Crypto.h"

using namespace cryptotest;

namespace {

// Keeps the byte order of the text, which for X25519 values is little-endian. Text of fewer than
// 32 bytes leaves zeros at the end; longer text must not be passed, as the copy is bounded by its
// source alone.
T32Bytes Fixed(const std::string& HexText) {
  T32Bytes Out{};
  const Bytes B = Hex(HexText);
  std::copy(B.begin(), B.end(), Out.begin());
  return Out;
}

// Gives the message of the library error, or an empty string when nothing was thrown. A comparison
// with a non-empty message therefore also proves that the call failed. Exceptions of other types
// pass through.
std::string ErrorOf(const std::function<void()>& F) {
  try {
    F();
  } catch (const EVarrowCryptoError& E) {
    return E.what();
  }
  return "";
}

constexpr TVarrowCryptoCurve AllCurves[] = {TVarrowCryptoCurve::ccP256, TVarrowCryptoCurve::ccP384,
                                            TVarrowCryptoCurve::ccP521};

// Bytes of one coordinate or private key. P-521 needs 66, since 65 bytes hold just 520 bits.
int SizeOf(TVarrowCryptoCurve C) { return C == TVarrowCryptoCurve::ccP256 ? 32 : C == TVarrowCryptoCurve::ccP384 ? 48 : 66; }

// Big-endian and padded to the key size. Delta 1 gives n - 1, the largest valid private key, and
// delta 0 gives n itself, the first one too large.
Bytes OrderMinus(TVarrowCryptoCurve C, int64_t Delta) {
  const TBigInteger N(VarrowCryptoCurveParameters(C).N, 16);
  const TBytes B = N.Minus(TBigInteger(Delta)).GetBytes(SizeOf(C));
  return Bytes(B.begin(), B.end());
}

// The second verification path: it decodes the public key into a point object and calls VerifyHash
// of the curve class, where VarrowCryptoEcdsaVerify takes the encoded key directly. Tests ask both
// and expect the same answer.
bool VerifyWithCurveClasses(TVarrowCryptoCurve Curve, std::span<const uint8_t> Digest, std::span<const uint8_t> Sig,
                            std::span<const uint8_t> Key) {
  const TVarrowCryptoECParameters Params = VarrowCryptoCurveParameters(Curve);
  auto Ec = Params.CryptographyClass(Params);
  const auto Point = Ec->DecodePointFromOctetString(Key, 0, static_cast<int64_t>(Key.size()));
  return Ec->VerifyHash(Digest, Sig, Point.get());
}

}  // namespace

TEST(X25519, Rfc7748Vectors) {
  struct TRow {
    const char *Scalar, *U, *Out;
  } Rows[] = {
      {"a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
       "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
       "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
      {"4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
       "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493",
       "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"},
  };
  // The second row's u ends in 93, so its bit 255 is set. The expected output is reached only if
  // that bit is masked off.
  for (const TRow& R : Rows) {
    T32Bytes Out;
    VarrowCryptoX25519(Out, Fixed(R.Scalar), Fixed(R.U));
    EXPECT_EQ(ToHex(Out), R.Out);
  }
  // Iterated: k, u := X25519(k, u), k starting as the base point 9.
  T32Bytes K = Fixed("0900000000000000000000000000000000000000000000000000000000000000"), U = K;
  for (int I = 1; I <= 1000; ++I) {
    // A separate output buffer keeps K and U intact during the call. Afterwards U must take the
    // old K before K is overwritten, or both would hold the new value.
    T32Bytes Next;
    VarrowCryptoX25519(Next, K, U);
    U = K;
    K = Next;
    // The result after one round is checked as well, which tells a wrong single multiplication
    // from an error that shows up later in the chain.
    if (I == 1) {
      EXPECT_EQ(ToHex(K), "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079");
    }
  }
  EXPECT_EQ(ToHex(K), "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51");
}

TEST(X25519, DiffieHellmanAndFacadeChecks) {
  const Bytes AlicePriv = Hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  const Bytes BobPriv = Hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
  const TBytes AlicePub = VarrowCryptoX25519PublicKey(AlicePriv), BobPub = VarrowCryptoX25519PublicKey(BobPriv);
  EXPECT_EQ(ToHex(AlicePub), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  EXPECT_EQ(ToHex(BobPub), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  // Each side combines its own private key with the other's public key. Both must arrive at the
  // same published secret, since a(bG) = b(aG).
  const TBytes S1 = VarrowCryptoX25519SharedSecret(AlicePriv, BobPub), S2 = VarrowCryptoX25519SharedSecret(BobPriv, AlicePub);
  EXPECT_EQ(ToHex(S1), "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
  EXPECT_EQ(S1, S2);
  // An all-zero public key leads to an all-zero secret whatever the private key is, so this call
  // must throw. The plain VarrowCryptoX25519 has no such check and returns the zeros, as the u = p
  // case below shows.
  EXPECT_EQ(ErrorOf([&] { VarrowCryptoX25519SharedSecret(AlicePriv, Bytes(32, 0)); }), "X25519 produced an all-zero secret");
  EXPECT_EQ(ErrorOf([&] { VarrowCryptoX25519PublicKey(Bytes(31, 1)); }), "X25519 private key must be 32 bytes");
  EXPECT_EQ(ErrorOf([&] { VarrowCryptoX25519SharedSecret(AlicePriv, Bytes(33, 1)); }), "X25519 public key must be 32 bytes");
  // Bit 255 of u is ignored; u = p (non-canonical zero) gives zero; clamped bits do not matter.
  T32Bytes Scalar = Fixed(ToHex(AlicePriv)), U = Fixed(ToHex(BobPub)), A, B;
  VarrowCryptoX25519(A, Scalar, U);
  // Values are little-endian, so the top bit of byte 31 is bit 255. U keeps this bit for the last
  // call of the test.
  U[31] |= 0x80;
  VarrowCryptoX25519(B, Scalar, U);
  EXPECT_EQ(A, B);
  // This is p = 2^255 - 19 in little-endian order: ed first, 7f last.
  VarrowCryptoX25519(A, Scalar, Fixed("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"));
  EXPECT_EQ(A, T32Bytes{});
  // Flips exactly the bits that clamping overwrites: the low three of byte 0 and the top two of
  // byte 31. The effective scalar is unchanged, so the result must still equal B.
  Scalar[0] ^= 7;
  Scalar[31] ^= 0xC0;
  VarrowCryptoX25519(A, Scalar, U);
  EXPECT_EQ(A, B);
}

TEST(NistEc, PrivateKeyChecksAndBasePoint) {
  for (TVarrowCryptoCurve C : AllCurves) {
    SCOPED_TRACE(SizeOf(C));
    const TVarrowCryptoECParameters P = VarrowCryptoCurveParameters(C);
    // The private key 1, big-endian. Its public key is 1 times G, so it must equal the base point
    // in the curve's parameters.
    Bytes One(static_cast<size_t>(SizeOf(C)), 0);
    One.back() = 1;
    const std::string G = "04" + ToHex(TBigInteger(P.X, 16).GetBytes(SizeOf(C))) + ToHex(TBigInteger(P.Y, 16).GetBytes(SizeOf(C)));
    EXPECT_EQ(ToHex(VarrowCryptoEcPublicKey(C, One)), G);
    // n - 1 gives -G: same x, y = p - Gy.
    const TBigInteger NegY = TBigInteger(P.P, 16).Minus(TBigInteger(P.Y, 16));
    // The prefix taken from G is the two digits of 04 plus two digits for each byte of x, 66
    // characters on P-256. Only y changes under negation.
    EXPECT_EQ(ToHex(VarrowCryptoEcPublicKey(C, OrderMinus(C, 1))),
              G.substr(0, 2 + 2 * SizeOf(C)) + ToHex(NegY.GetBytes(SizeOf(C))));
    // Zero and n are the two values just outside the valid range 1 to n - 1.
    for (const Bytes& Bad : {Bytes(One.size(), 0), OrderMinus(C, 0)})
      EXPECT_EQ(ErrorOf([&] { VarrowCryptoEcPublicKey(C, Bad); }), "EC private key is outside the valid range");
    // One byte short. The message names the size and not the range, so the length is tested on its
    // own.
    EXPECT_EQ(ErrorOf([&] { VarrowCryptoEcPublicKey(C, Bytes(One.size() - 1, 1)); }),
              "EC private key must be " + std::to_string(SizeOf(C)) + " bytes");
  }
  // A P-521 key whose top byte is above 01 exceeds n.
  Bytes Big(66, 0xFF);
  // The order of P-521 starts with byte 01, so a first byte of 02 is the smallest that puts the
  // key above it.
  Big[0] = 0x02;
  EXPECT_EQ(ErrorOf([&] { VarrowCryptoEcPublicKey(TVarrowCryptoCurve::ccP521, Big); }), "EC private key is outside the valid range");
}

TEST(NistEc, SharedSecretsAgreeAndPeerKeysAreChecked) {
  // The fixed seed makes the keys the same on every run, so a failure can be repeated.
  TRandomBytes Random(5);
  for (TVarrowCryptoCurve C : AllCurves) {
    const size_t Size = static_cast<size_t>(SizeOf(C));
    Bytes A = Random.Take(Size), B = Random.Take(Size);
    A[0] = B[0] = 0x01;  // below n on every curve
    const TBytes PubA = VarrowCryptoEcPublicKey(C, A), PubB = VarrowCryptoEcPublicKey(C, B);
    const TBytes S = VarrowCryptoEcSharedSecret(C, A, PubB);
    EXPECT_EQ(S, VarrowCryptoEcSharedSecret(C, B, PubA));
    // The secret has the full width of a coordinate, 66 bytes on P-521, so leading zeros must not
    // be dropped.
    EXPECT_EQ(S.size(), Size);
    Bytes Peer(PubB.begin(), PubB.end());
    // Each row breaks one rule and leaves the others intact: y is missing, the prefix is 02 at
    // full length, x equals p, and the lowest bit of y is flipped. The last keeps format and range
    // but leaves the curve, as a given x has only two matching values of y.
    struct TCase {
      Bytes Key;
      const char* Error;
    } Cases[] = {
        {Bytes(Peer.begin(), Peer.begin() + 1 + static_cast<std::ptrdiff_t>(Size)), "EC public key must be an uncompressed point"},
        {[&] { Bytes K = Peer; K[0] = 2; return K; }(), "EC public key must be an uncompressed point"},
        {[&] { Bytes K = Peer; const TBytes P = TBigInteger(VarrowCryptoCurveParameters(C).P, 16).GetBytes(static_cast<int32_t>(Size));
               std::copy(P.begin(), P.end(), K.begin() + 1); return K; }(), "EC public key coordinates are outside the field"},
        {[&] { Bytes K = Peer; K.back() ^= 1; return K; }(), "EC public key is not on the selected curve"},
    };
    for (const TCase& Case : Cases) EXPECT_EQ(ErrorOf([&] { VarrowCryptoEcSharedSecret(C, A, Case.Key); }), Case.Error);
  }
}

// Signing against both verifiers, for every curve and digest length, including a 66-byte
// digest on P-521 (cut by one shift of 7 bits) and a zero digest (u1 = 0: the sum is u2 Q).
TEST(NistEc, SignaturesVerifyOnBothPaths) {
  TRandomBytes Random(9);
  for (TVarrowCryptoCurve C : AllCurves) {
    Bytes Key = Random.Take(static_cast<size_t>(SizeOf(C)));
    // Puts the random key into the range 1 to n - 1 on every curve; without it a random P-521 key
    // would nearly always be refused.
    Key[0] = 0x01;
    const TBytes Pub = VarrowCryptoEcPublicKey(C, Key);
    for (size_t Length : {20, 32, 48, 64, 66}) {
      SCOPED_TRACE(std::to_string(SizeOf(C)) + "/" + std::to_string(Length));
      const Bytes Digest = Random.Take(Length);
      const TBytes Sig = VarrowCryptoEcdsaSign(C, Digest, Key);
      EXPECT_TRUE(VarrowCryptoEcdsaVerify(C, Digest, Sig, Pub));
      // In this loop the curve classes are asked on P-384 for the 48-byte digest only, and on the
      // other two curves for every length.
      if (C != TVarrowCryptoCurve::ccP384 || Length == 48) {
        EXPECT_TRUE(VerifyWithCurveClasses(C, Digest, Sig, Pub));
      }
      Bytes Changed = Digest;
      // A digest longer than n keeps its leftmost bits, so a change must be made at the front to
      // count for all lengths. On P-256 a change in the last byte of a 48-byte digest would be cut
      // off.
      Changed[0] ^= 0x80;
      EXPECT_FALSE(VarrowCryptoEcdsaVerify(C, Changed, Sig, Pub));
      Bytes BadSig(Sig.begin(), Sig.end());
      // The signature ends with the bytes of s, so this changes the value of s and leaves the DER
      // structure intact. The refusal thus comes from the arithmetic and not from the parser.
      BadSig[BadSig.size() - 3] ^= 1;
      EXPECT_FALSE(VarrowCryptoEcdsaVerify(C, Digest, BadSig, Pub));
      if (C == TVarrowCryptoCurve::ccP521 && Length == 66) {
        Changed = Digest;
        // 66 bytes are 528 bits, 7 more than the 521 of n. Flipping just those 7 leaves the same
        // number to verify, so the signature must still hold.
        Changed.back() ^= 0x7F;  // the 7 bits beyond the bit length of n
        EXPECT_TRUE(VarrowCryptoEcdsaVerify(C, Changed, Sig, Pub));
        EXPECT_TRUE(VerifyWithCurveClasses(C, Changed, Sig, Pub));
        // Two integers of about 66 bytes and their headers come to more than 127 bytes, so the
        // sequence length needs the long form: 81 followed by one length byte.
        EXPECT_EQ(Sig[1], 0x81);
      }
    }
    const Bytes Zero(32, 0);
    const TBytes Sig = VarrowCryptoEcdsaSign(C, Zero, Key);
    EXPECT_TRUE(VarrowCryptoEcdsaVerify(C, Zero, Sig, Pub));
    EXPECT_TRUE(VerifyWithCurveClasses(C, Zero, Sig, Pub));
    // A single 00 byte is the encoding of the point at infinity. As a public key it must give
    // false, not an exception.
    EXPECT_FALSE(VarrowCryptoEcdsaVerify(C, Zero, Sig, Bytes{0}));
  }
}

TEST(NistEc, StrictSignatureParser) {
  // In the minimal row 30 06 announces six bytes, namely two integers of the form 02 01 xx. The
  // other rows each vary one encoding rule: 00 80 needs its leading zero because 80 alone would be
  // negative, while in 00 01 the zero is surplus and must be refused.
  struct TRow {
    const char* Der;
    bool Ok;
    const char* Why;
  } Rows[] = {
      {"3006020101020102", true, "minimal"},
      {"30060201000201ff", false, "negative s"},
      {"3007020200800201 01", true, "leading 00 before a high bit"},
      {"30070202000102 0101", false, "superfluous leading 00"},
      {"308106020101020102", false, "long form below 128"},
      {"30820006020101020102", false, "long form with a leading zero"},
      {"3080020101020102 0000", false, "indefinite length"},
      {"300602010102010200", false, "trailing byte"},
      {"30050200020102", false, "empty integer"},
      {"3003020101", false, "missing s"},
      {"30", false, "one byte"},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Why);
    std::string Text = R.Der;
    // Some rows hold a space for reading, which Hex would throw on.
    Text.erase(std::remove(Text.begin(), Text.end(), ' '), Text.end());
    TBytes A, B;
    EXPECT_EQ(ParseStrictEcdsaSignature(Hex(Text), A, B), R.Ok);
    // A failed parse must leave both outputs empty, even where r was well formed as in the
    // "missing s" row, so a caller cannot pick up half a signature.
    if (!R.Ok) {
      EXPECT_TRUE(A.empty() && B.empty());
    }
  }
}

TEST(EcCryptography, WnafDigitsAndPointArithmetic) {
  // Digits come lowest first, and zero has none. 31 is 15 + 1 * 2^4, so the 1 stands at index 4;
  // 47 is 15 + 1 * 2^5, with the 1 at index 5.
  EXPECT_EQ(Compute_wNAF(TBigInteger(0)), TIntArr{});
  EXPECT_EQ(Compute_wNAF(TBigInteger(1)), TIntArr{1});
  EXPECT_EQ(Compute_wNAF(TBigInteger(31)), (TIntArr{15, 0, 0, 0, 1}));
  EXPECT_EQ(Compute_wNAF(TBigInteger(47)), (TIntArr{15, 0, 0, 0, 0, 1}));
  const TVarrowCryptoECParameters Params = VarrowCryptoCurveParameters(TVarrowCryptoCurve::ccP256);
  auto Base = Params.CryptographyClass(Params);
  // The cast reaches the point operations of the derived class. Base owns the object and must live
  // as long as Ec is used.
  auto& Ec = static_cast<TVarrowCryptoECCryptographyFp&>(*Base);
  const TBigInteger N(Params.N, 16);
  // Like ErrorOf, but for error codes. A call that does not throw gives seInternalError, which
  // none of the checks below expects, so a missing exception fails them.
  auto Code = [&](const std::function<void()>& F) {
    try {
      F();
    } catch (const EVarrowCryptoError& E) {
      return E.ErrorCode;
    }
    return TVarrowCryptoErrorCode::seInternalError;
  };
  // n times G is the point at infinity, which has no affine form, so MulPoint reports it as an
  // error. The factor 0 must end the same way.
  EXPECT_EQ(Code([&] { Ec.MulPoint(Ec.G.get(), &N); }), TVarrowCryptoErrorCode::sePointAtInfinity);
  const TBigInteger Zero(0), One(1);
  EXPECT_EQ(Code([&] { Ec.MulPoint(Ec.G.get(), &Zero); }), TVarrowCryptoErrorCode::sePointAtInfinity);
  EXPECT_TRUE(Ec.MulPoint(Ec.G.get(), &One)->Equals(Ec.G.get()));
  // P + P equals 2P; P + (-P) is the point at infinity.
  TVarrowCryptoECPointBI Sum, Twice, Neg;
  // The chord formula for adding two points divides by the difference of their x values, which is
  // zero here. AddPoints has to notice equal operands and double instead.
  Ec.AddPoints(*Ec.G, *Ec.G, Sum);
  Ec.DblPoint(*Ec.G, Twice);
  EXPECT_TRUE(Sum.Equals(&Twice));
  // Invert changes its argument in place, so it works on a clone. Negating Ec.G itself would spoil
  // every later check.
  Ec.ClonePoint(*Ec.G, Neg);
  Ec.Invert(Neg);
  Ec.AddPoints(*Ec.G, Neg, Sum);
  // Z = 0 marks the point at infinity. Converting such a point to affine coordinates must fail, as
  // that would mean inverting zero.
  EXPECT_TRUE(Sum.Z->IsZero());
  EXPECT_EQ(Code([&] { Ec.ToAffineCoord(Sum); }), TVarrowCryptoErrorCode::sePointAtInfinity);
  // Twice comes straight from DblPoint and has not been through ToAffineCoord; MulPoint must
  // refuse it as input even for the factor 1.
  EXPECT_EQ(Code([&] { Ec.MulPoint(&Twice, &One); }), TVarrowCryptoErrorCode::seInvalidInputArgs);
  // Octet strings: 00 is infinity, compressed forms and X = p are refused, 04 || X || Y round-trips.
  const TBytes Encoded = Ec.EncodePointToOctetString(Ec.G.get());
  // One prefix byte and two coordinates of 32 bytes each.
  EXPECT_EQ(Encoded.size(), 65u);
  EXPECT_TRUE(Ec.DecodePointFromOctetString(Encoded, 0, 65)->Equals(Ec.G.get()));
  EXPECT_EQ(Ec.EncodePointToOctetString(Ec.DecodePointFromOctetString(Bytes{0}, 0, 1).get()), TBytes{0});
  // Prefix 02 and x alone, the right length for a compressed point, so the refusal is about the
  // form and not about a damaged length.
  Bytes Compressed(Encoded.begin(), Encoded.begin() + 33);
  Compressed[0] = 2;
  EXPECT_EQ(Code([&] { Ec.DecodePointFromOctetString(Compressed, 0, 33); }), TVarrowCryptoErrorCode::seInvalidEcPointFormat);
  // Replaces x by p, which is zero modulo p but not a reduced coordinate. The decoder must refuse
  // it instead of reducing it.
  Bytes XIsP(Encoded.begin(), Encoded.end());
  const TBytes P = Ec.P->GetBytes(32);
  std::copy(P.begin(), P.end(), XIsP.begin() + 1);
  EXPECT_EQ(Code([&] { Ec.DecodePointFromOctetString(XIsP, 0, 65); }), TVarrowCryptoErrorCode::seInvalidEcPointFormat);
}

TEST(ModPow, MontgomeryPublicAndConstantTimeSecretAgree) {
  TRandomBytes Random(3);
  // 257 is no multiple of the word size, so its top word is only partly filled.
  for (size_t Length : {8, 64, 128, 256, 257}) {
    Bytes N = Random.Take(Length), Base = Random.Take(Length), E = Random.Take(Length / 2 + 1);
    // The top bit gives the modulus its full width, and the low bit makes it odd, which Montgomery
    // arithmetic requires. Clearing the top bit of the base then guarantees that it is below the
    // modulus.
    N[0] |= 0x80;
    N.back() |= 1;
    Base[0] &= 0x7F;
    const TBytes Fast = VarrowCryptoBigEndianPublicModPow(Base, E, N);
    EXPECT_EQ(Fast, VarrowCryptoBigEndianSecretModPow(Base, E, N));
    // The division-based reference: square-and-multiply with Mod_.
    const TBigInteger BN(N), BB(Base), BE(E);
    // Works through the exponent from its lowest bit: at step I, X holds the base raised to 2^I,
    // and R collects the powers whose bit is set. Exponent 5, binary 101, thus multiplies X^1 and
    // X^4.
    TBigInteger R(1), X = BB;
    for (int32_t I = 0; I < BE.BitCount(); ++I) {
      if (BE.GetBit(I) != 0) R = R.Mul(X).Mod_(BN);
      X = X.Mul(X).Mod_(BN);
    }
    // The result is as wide as the modulus, with leading zeros kept.
    EXPECT_EQ(Fast, R.GetBytes(static_cast<int32_t>(Length)));
  }
  // Braces give the byte values themselves, so Bytes{7} is the number 7 in one byte and Bytes{} is
  // empty; Bytes(5, 1) further down is five bytes of 1.
  EXPECT_EQ(ErrorOf([] { VarrowCryptoBigEndianSecretModPow(Bytes{2}, Bytes{}, Bytes{7}); }), "Secret exponent must not be empty");
  EXPECT_EQ(ErrorOf([] { VarrowCryptoBigEndianSecretModPow(Bytes{9}, Bytes{3}, Bytes{7}); }), "Base must be smaller than the modulus");
  EXPECT_EQ(ErrorOf([] { VarrowCryptoBigEndianSecretModPow(Bytes{2}, Bytes{3}, Bytes{8}); }), "Modulus must be odd");
  EXPECT_EQ(ErrorOf([] { VarrowCryptoBigEndianPublicModPow(Bytes{2}, Bytes{}, Bytes{8}); }), "Exponent and modulus must not be empty");
}

namespace {

// The 2048-bit group of RFC 7919 (generator 2), the group TLS servers offer most for DHE.
const char* const Ffdhe2048Prime =
    "FFFFFFFFFFFFFFFFADF85458A2BB4A9AAFDC5620273D3CF1D8B9C583CE2D3695A9E13641146433FBCC939DCE249B3EF97D2FE363630C75D8"
    "F681B202AEC4617AD3DF1ED5D5FD65612433F51F5F066ED0856365553DED1AF3B557135E7F57C935984F0C70E0E68B77E2A689DAF3EFE872"
    "1DF158A136ADE73530ACCA4F483A797ABC0AB182B324FB61D108A94BB2C8E3FBB96ADAB760D7F4681D4F42A3DE394DF4AE56EDE76372BB19"
    "0B07A7C8EE0A6D709E02FCE1CDF7E2ECC03404CD28342F619172FE9CE98583FF8E4F1232EEF28183C3FE3B1B4C6FAD733BB5FCBC2EC22005"
    "C58EF1837D1683B2C6F34A26C1B2EFFA886B423861285C97FFFFFFFFFFFFFFFF";

// Square-and-multiply with the big integers' division: slow, plainly right.
TBytes ReferenceModPow(const Bytes& Base, const Bytes& Exponent, const Bytes& Modulus) {
  const TBigInteger N(Modulus), E(Exponent);
  // One is reduced too, so that an exponent of zero gives 0 and not 1 when the modulus is 1. X
  // starts unreduced, but every product is reduced at once.
  TBigInteger R = TBigInteger(1).Mod_(N), X(Base);
  for (int32_t I = 0; I < E.BitCount(); ++I) {
    if (E.GetBit(I) != 0) R = R.Mul(X).Mod_(N);
    X = X.Mul(X).Mod_(N);
  }
  return R.GetBytes(static_cast<int32_t>(Modulus.size()));
}

// Subtracts from the last byte towards the front, passing a borrow on as the next delta: 01 00
// minus 1 gives FF with a borrow, then 00, so 00 FF. The width stays the same, and V must be at
// least Delta or the result wraps round.
Bytes MinusSmall(Bytes V, uint8_t Delta) {
  for (size_t I = V.size(); I-- > 0 && Delta != 0;) {
    const bool Borrow = V[I] < Delta;
    V[I] = static_cast<uint8_t>(V[I] - Delta);
    Delta = Borrow ? 1 : 0;
  }
  return V;
}

}  // namespace

// The secret exponentiation against the reference on edge bases (0, 1, 2, m - 1) and exponents
// (zero, one, all ones as wide as the modulus, m - 1, zero bytes in front) for moduli of every
// shape the limb code meets: one word, a partial top word, a top word with a single bit, leading
// zero bytes, the 2048-bit DHE group; on the portable rows and on the processor's own
// (MULX/ADX where it has them).
TEST(ModPow, SecretPowerMatchesReferenceOnEdgeInputs) {
  TRandomBytes Random(11);
  struct TModulus {
    Bytes M;
    const char* Why;
  };
  std::vector<TModulus> Moduli = {
      {Hex("17"), "23: one byte"},
      {Hex("03"), "3: two bits"},
      {Hex("FFFFFFFFFFFFFFC5"), "2^64 - 59: one full word"},
      {Hex("010000000000000000000000000000000D"), "17 bytes, a single bit in the top word"},
      {Hex("0000C0000000000000000000000000000000000000000000000001"), "leading zero bytes"},
      {Hex(Ffdhe2048Prime), "ffdhe2048 prime"},
  };
  // 64 bytes fill whole words, while 129 leave a single byte in the top word.
  for (size_t Length : {64u, 129u}) {
    Bytes M = Random.Take(Length);
    M[0] |= 0x80;
    M.back() |= 1;
    Moduli.push_back({M, "random odd modulus, top bit set"});
  }
  for (const TModulus& Mod : Moduli) {
    SCOPED_TRACE(Mod.Why);
    const Bytes& M = Mod.M;
    // The modulus length rounded up to whole 4-byte units, which is the widest exponent accepted
    // here: 1 byte becomes 4, and 17 become 20.
    const size_t Wide = (M.size() + 3) / 4 * 4;
    // Random below the modulus: zero up to and including its first non-zero byte.
    Bytes RandomBase = Random.Take(M.size());
    // With the first non-zero byte of the modulus set to zero in the base, the base is smaller
    // whatever its remaining bytes are. For a one-byte modulus this leaves the base 0.
    for (size_t I = 0; I < M.size(); ++I) {
      RandomBase[I] = 0;
      if (M[I] != 0) break;
    }
    // Every base must be below every modulus, which is why 2 is the largest fixed one: the
    // smallest modulus in the list is 3. The short bases also check that the widths of base and
    // modulus may differ.
    const Bytes Bases[] = {Bytes{0}, Bytes{1}, Bytes{2}, MinusSmall(M, 1), RandomBase};
    // Bytes{0} and the 32 zero bytes are the same number at different lengths and must both give
    // 1. The last entry puts 12 zero bytes before 20 random ones.
    const Bytes Exponents[] = {Bytes{0}, Bytes(32, 0), Bytes{1}, Bytes{2}, Bytes(Wide, 0xFF), MinusSmall(M, 1),
                               Random.Take(32), [&] { Bytes E = Random.Take(20); E.insert(E.begin(), 12, 0); return E; }()};
    for (const Bytes& B : Bases)
      for (const Bytes& E : Exponents) {
        // Goes by length and not by value, so for the one-byte moduli even the 32 zero bytes are
        // left out.
        if (E.size() > Wide) continue;  // refused, as checked below
        SCOPED_TRACE("base " + ToHex(B) + " exponent " + ToHex(E));
        const TBytes Expected = ReferenceModPow(B, E, M);
        for (TPath Path : {TPath::Portable, TPath::Native}) {
          // One scope for each path, closed before the next opens, since closing a scope restores
          // all features.
          TPathScope Scope(Path);
          EXPECT_EQ(VarrowCryptoBigEndianSecretModPow(B, E, M), Expected) << PathName(Path);
        }
      }
  }
  // Known answers: Fermat for the prime group, and an ffdhe2048 key pair made by OpenSSL
  // (public key = 2^private mod p).
  const Bytes P = Hex(Ffdhe2048Prime), Two{2};
  TBytes One(P.size(), 0);
  One.back() = 1;
  // By Fermat's theorem a^(p - 1) is 1 modulo a prime p for any a that p does not divide. The
  // 200-byte base is shorter than the 256-byte prime, so it needs no reduction.
  EXPECT_EQ(VarrowCryptoBigEndianSecretModPow(Random.Take(200), MinusSmall(P, 1), P), One);
  EXPECT_EQ(ToHex(VarrowCryptoBigEndianSecretModPow(Two, Hex("cde8e9c3800663b47cdd151c05dc61bd519542851bbcccc0f1045015"), P)),
            "930eb8fcab1ad9b365b36801941dcd672f778efa74b40b3535fe50ba21db3563fe6ad3098ee64d271b00c3263935f21348cbb418b6db"
            "cb0abb989b1b45c27e14b87bb8ad8e3ac5775a74b1f82c4d4cbc5647d1f4030ef4b5c68d0c471162e1625f66b582d530df69e91f44e4"
            "665ce66f311f25769ba9ed3f5aed75a9b5dcc227403eb4f31ac47fef2eb40af3f451a98cf66c3b8f74f244baefccf03e8cb1ae38e0df"
            "b4f35ea69799073af9f207e54162b2bd7340dc8b3aaf0d150a8f01a0b6d724096bf41caad56cff72f211189699e8525bde2cd406e3c4"
            "d981f3047e6135b86b648c2ba3dc1343362c39eba7728c59303e2d27dc7e96a43a2f00e9d39a053f");
  // Modulo 1 every power is 0; an exponent wider than the modulus is refused.
  EXPECT_EQ(VarrowCryptoBigEndianSecretModPow(Bytes{0}, Bytes{5}, Bytes{1}), TBytes{0});
  // A one-byte modulus allows four exponent bytes, so five are one too many.
  EXPECT_EQ(ErrorOf([] { VarrowCryptoBigEndianSecretModPow(Bytes{2}, Bytes(5, 1), Bytes{7}); }),
            "Integer is wider than the modulus");
  EXPECT_EQ(ErrorOf([] { VarrowCryptoBigEndianSecretModPow(Bytes{2}, Bytes{3}, Bytes{}); }), "Modulus must not be empty");
  // 5^3 = 125 = 5 * 23 + 10, hence 0A.
  EXPECT_EQ(VarrowCryptoBigEndianSecretModPow(Bytes{5}, Bytes{3}, Bytes{23}), TBytes{0x0A});
}
