// The NIST-curve field code below the public routines: the P-256 Montgomery product in each of
// its forms against a big-integer reference, the width-5 NAF of verification on elements whose
// words above the curve's hold junk, and verifications built to hit the special cases of the
// variable-time path (u2 = n - 30, u1 G = u2 Q, u1 G = -u2 Q) on a stack left full of ones.
#include <gtest/gtest.h>

#include <cstring>

#include "CryptoTestUtil.h"
#include "varrow/crypto/Varrow.Crypto.BigInteger.h"
#include "varrow/crypto/Varrow.Crypto.NistEc.h"
#include "varrow/crypto/Varrow.Crypto.h"

using namespace cryptotest;

namespace {

using TWords = uint64_t[4];

TBigInteger Big(const std::string& HexText) { return TBigInteger(HexText, 16); }

TBigInteger FromWords(const uint64_t* W, int Count) {
  std::string Text;
  for (int I = Count - 1; I >= 0; --I) {
    char Word[17];
    std::snprintf(Word, sizeof(Word), "%016llx", static_cast<unsigned long long>(W[I]));
    Text += Word;
  }
  return Big(Text);
}

void ToWords(const TBigInteger& V, uint64_t* W, int Count) {
  const TBytes B = V.GetBytes(8 * Count);
  for (int I = 0; I < Count; ++I) {
    W[I] = 0;
    for (int K = 0; K < 8; ++K) W[I] |= uint64_t{B[static_cast<size_t>(8 * (Count - 1 - I) + 7 - K)]} << (8 * K);
  }
}

const TBigInteger& P256() {
  static const TBigInteger P = Big(VarrowCryptoCurveParameters(TVarrowCryptoCurve::ccP256).P);
  return P;
}

// Overwrites a good stretch of the stack below the caller with ones, so a routine called next
// that reads a word it never wrote sees ones rather than the zeros a fresh stack holds.
__attribute__((noinline)) void FillStackWithOnes() {
  volatile uint8_t Area[65536];
  for (size_t I = 0; I < sizeof(Area); ++I) Area[I] = 0xFF;
}

Bytes DerInteger(const TBigInteger& V) {
  TBytes B = V.GetBytes(-1);
  size_t Start = 0;
  while (Start + 1 < B.size() && B[Start] == 0) ++Start;
  Bytes Out(B.begin() + static_cast<std::ptrdiff_t>(Start), B.end());
  if ((Out[0] & 0x80) != 0) Out.insert(Out.begin(), 0);
  return Out;
}

Bytes DerSignature(const TBigInteger& R, const TBigInteger& S) {
  const Bytes Rb = DerInteger(R), Sb = DerInteger(S);
  Bytes Out{0x30, static_cast<uint8_t>(Rb.size() + Sb.size() + 4), 0x02, static_cast<uint8_t>(Rb.size())};
  Out.insert(Out.end(), Rb.begin(), Rb.end());
  Out.push_back(0x02);
  Out.push_back(static_cast<uint8_t>(Sb.size()));
  Out.insert(Out.end(), Sb.begin(), Sb.end());
  return Out;
}

}  // namespace

// The three forms of the P-256 product agree with a*b/2^256 mod p over edge values (0, 1, p-1,
// words of all ones, R mod p) and random ones. Inputs at or above p are outside the contract:
// there the forms still agree with each other and stay congruent to the reference.
TEST(NistEcInternals, P256ProductFormsAgreeWithReference) {
  const TBigInteger& P = P256();
  const TBigInteger RInverse = TBigInteger(1).Shl_(256).ModInverse(P);
  std::vector<TBigInteger> Values = {
      TBigInteger(0), TBigInteger(1), TBigInteger(2), P.Minus(TBigInteger(1)), P.Minus(TBigInteger(2)),
      TBigInteger(1).Shl_(255), TBigInteger(1).Shl_(256).Mod_(P), P.Shr_(1),
      Big("00000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"),
      Big("FFFFFFFF00000000FFFFFFFFFFFFFFFFFFFFFFFF000000000000000000000000"),
      Big("FFFFFFFF00000000FFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFFFFFFFFFF")};
  TRandomBytes Random(31);
  for (int I = 0; I < 300; ++I) Values.push_back(TBigInteger(Random.Take(32)).Mod_(P));
  const TBigInteger AtOrAbove[] = {P, P.Add(TBigInteger(1)), Big("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF")};
  auto Check = [&](const TBigInteger& A, const TBigInteger& B, bool Reduced) {
    TWords Aw, Bw, Carry, Portable, Generic;
    ToWords(A, Aw, 4);
    ToWords(B, Bw, 4);
    VarrowCryptoNistP256Product(TVarrowCryptoNistProduct::npCarryFlag, Carry, Aw, Bw);
    VarrowCryptoNistP256Product(TVarrowCryptoNistProduct::npPortable, Portable, Aw, Bw);
    VarrowCryptoNistP256Product(TVarrowCryptoNistProduct::npGeneric, Generic, Aw, Bw);
    const TBigInteger Expected = A.Mul(B).Mul(RInverse).Mod_(P);
    const TBigInteger Got = FromWords(Carry, 4);
    SCOPED_TRACE(ToHex(A.GetBytes(32)) + " * " + ToHex(B.GetBytes(32)));
    EXPECT_EQ(std::memcmp(Carry, Portable, sizeof(TWords)), 0);
    EXPECT_EQ(std::memcmp(Carry, Generic, sizeof(TWords)), 0);
    if (Reduced)
      EXPECT_TRUE(Got.Equal(Expected));
    else
      EXPECT_TRUE(Got.Mod_(P).Equal(Expected));
  };
  for (size_t I = 0; I < 11; ++I)
    for (size_t J = 0; J < Values.size(); ++J) Check(Values[I], Values[J], true);
  for (size_t I = 11; I + 1 < Values.size(); I += 2) Check(Values[I], Values[I + 1], true);
  for (const TBigInteger& A : AtOrAbove)
    for (size_t J = 0; J < 11; ++J) Check(A, Values[J], false);
}

// The digits rebuild the value of the curve's words alone, are odd and at most 15 in size, and
// stand at least five places apart, whatever the element's higher words hold.
TEST(NistEcInternals, WnafReadsOnlyTheCurvesWords) {
  struct TRow {
    TVarrowCryptoCurve Curve;
    TVarrowCryptoNistCurve Nist;
    int Words;
    int64_t BelowOrder;  // the value is n minus this, or this itself when negative
  } Rows[] = {
      {TVarrowCryptoCurve::ccP256, TVarrowCryptoNistCurve::ncP256, 4, 30},
      {TVarrowCryptoCurve::ccP256, TVarrowCryptoNistCurve::ncP256, 4, 1},
      {TVarrowCryptoCurve::ccP256, TVarrowCryptoNistCurve::ncP256, 4, -31},
      {TVarrowCryptoCurve::ccP256, TVarrowCryptoNistCurve::ncP256, 4, -1},
      {TVarrowCryptoCurve::ccP384, TVarrowCryptoNistCurve::ncP384, 6, 30},
      {TVarrowCryptoCurve::ccP384, TVarrowCryptoNistCurve::ncP384, 6, -47},
      {TVarrowCryptoCurve::ccP521, TVarrowCryptoNistCurve::ncP521, 9, 30},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(std::to_string(Row.Words) + " words, " + std::to_string(Row.BelowOrder));
    const TBigInteger N = Big(VarrowCryptoCurveParameters(Row.Curve).N);
    const TBigInteger Value = Row.BelowOrder < 0 ? TBigInteger(-Row.BelowOrder) : N.Minus(TBigInteger(Row.BelowOrder));
    uint64_t Element[9];
    std::memset(Element, 0xFF, sizeof(Element));
    ToWords(Value, Element, Row.Words);
    int8_t Digits[577];
    const int Count = VarrowCryptoNistWnaf(Row.Nist, Element, Digits);
    ASSERT_LE(Count, 64 * Row.Words + 1);
    TBigInteger Rebuilt(0);
    int LastNonZero = 1000;
    for (int I = Count - 1; I >= 0; --I) {
      Rebuilt = Rebuilt.Shl_(1).Add(TBigInteger(Digits[I]));
      if (Digits[I] == 0) continue;
      EXPECT_EQ(Digits[I] & 1, 1);
      EXPECT_LE(std::abs(Digits[I]), 15);
      EXPECT_GE(LastNonZero - I, 5);
      LastNonZero = I;
    }
    EXPECT_TRUE(Rebuilt.Equal(Value)) << ToHex(Rebuilt.GetBytes(8 * Row.Words));
  }
}

// Signatures built so that u1 and u2 take chosen values: with k = u1 + u2 d, R = k G,
// r = R.x mod n, s = r / u2 and e = u1 s (the digest). u2 = n - 30 is Wycheproof's "edge case
// for u2"; u1 = u2 d makes the final sum a doubling; u1 = -u2 d puts it at infinity (never valid).
TEST(NistEcInternals, VerificationEdgesOfTheVariableTimePath) {
  const TVarrowCryptoCurve C = TVarrowCryptoCurve::ccP256;
  const TVarrowCryptoECParameters Params = VarrowCryptoCurveParameters(C);
  const TBigInteger N = Big(Params.N);
  const TBigInteger D = Big("3F1B2C4D5E6F708192A3B4C5D6E7F8091A2B3C4D5E6F708192A3B4C5D6E7F809");
  const TBytes Q = VarrowCryptoEcPublicKey(C, D.GetBytes(32));
  struct TRow {
    TBigInteger U1, U2;
    bool Valid;
    const char* Why;
  } Rows[] = {
      {Big("5A17C3E9B2D4F60817293A4B5C6D7E8F90A1B2C3D4E5F60718293A4B5C6D7E8F"), N.Minus(TBigInteger(30)), true,
       "u2 = n - 30"},
      {TBigInteger(12345), N.Minus(TBigInteger(1)), true, "u2 = n - 1"},
      {N.Minus(TBigInteger(30)).Mul(D).Mod_(N), N.Minus(TBigInteger(30)), true, "u1 G = u2 Q: the sum doubles"},
      {TBigInteger(7).Mul(D).Mod_(N), TBigInteger(7), true, "u1 G = u2 Q with small scalars"},
      {N.Minus(TBigInteger(7).Mul(D).Mod_(N)), TBigInteger(7), false, "u1 G = -u2 Q: the sum is at infinity"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    const TBigInteger K = Row.U1.Add(Row.U2.Mul(D).Mod_(N)).Mod_(N);
    TBigInteger R = Row.U2, S(1), E = Row.U1;  // at infinity: u2 = r, u1 = e when s = 1
    if (!K.IsZero()) {
      const TBytes Point = VarrowCryptoEcPublicKey(C, K.GetBytes(32));
      R = TBigInteger(std::span<const uint8_t>(Point).subspan(1, 32)).Mod_(N);
      S = R.Mul(Row.U2.ModInverse(N)).Mod_(N);
      E = Row.U1.Mul(S).Mod_(N);
    }
    const TBytes Digest = E.GetBytes(32);
    const Bytes Signature = DerSignature(R, S);
    FillStackWithOnes();
    EXPECT_EQ(VarrowCryptoEcdsaVerify(C, Digest, Signature, Q), Row.Valid);
    auto Ec = Params.CryptographyClass(Params);
    const auto Point = Ec->DecodePointFromOctetString(Q, 0, static_cast<int64_t>(Q.size()));
    EXPECT_EQ(Ec->VerifyHash(Digest, Signature, Point.get()), Row.Valid);
  }
}
