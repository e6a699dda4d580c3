/*
 * Verifies ECDSA signatures and does the point arithmetic behind them, with signing passed on to
 * VarrowCryptoNistEcdsaSign. VerifyHash parses r and s, derives two scalars and combines two
 * MulPoint results. MulPoint recodes its scalar with Compute_wNAF, walks the digits through
 * DblPoint and AddPoints, and finishes in ToAffineCoord. The formulas share the modulus P, which
 * Prepare must have set up beforehand. Points own their coordinates through pointers that may be
 * null, and Z is tested for zero or absence before X and Y are read. Malformed signatures give
 * false, while unusable points or arguments raise.
 */
#include "varrow/crypto/Varrow.Crypto.EcCryptography.h"

#include "varrow/crypto/Varrow.Crypto.NistEc.h"
#include "varrow/crypto/Varrow.Crypto.Support.h"

namespace {

using TCode = TVarrowCryptoErrorCode;

// Deep copy, since each point and curve owns its numbers; an absent number stays absent.
std::unique_ptr<TBigInteger> Copy(const std::unique_ptr<TBigInteger>& V) {
  return V ? std::make_unique<TBigInteger>(*V) : nullptr;
}

std::unique_ptr<TBigInteger> Big(TBigInteger&& V) { return std::make_unique<TBigInteger>(std::move(V)); }

bool IsZeroOrAbsent(const std::unique_ptr<TBigInteger>& V) { return !V || V->IsZero(); }

// Gives null both for a null pointer and for a point of another class, so callers need one test
// for the two cases.
const TVarrowCryptoECPointBI* AsPointBI(const TVarrowCryptoCustomECPoint* Point) {
  return dynamic_cast<const TVarrowCryptoECPointBI*>(Point);
}

// Length of a DER element at Pos: short form, or one or two length bytes (no leading zero, at
// least 128); advances Pos past the length.
bool ReadLength(std::span<const uint8_t> Der, size_t& Pos, size_t& Length) {
  if (Pos >= Der.size()) return false;
  const uint8_t First = Der[Pos++];
  if (First < 0x80) {
    Length = First;
    return true;
  }
  const size_t Count = First & 0x7F;
  // The order matters: the size test guards the read of Der[Pos]. A first byte of 80 (indefinite
  // length) gives Count 0 and is refused.
  if (Count < 1 || Count > 2 || Der.size() - Pos < Count || Der[Pos] == 0) return false;
  Length = 0;
  for (size_t I = 0; I < Count; ++I) Length = Length << 8 | Der[Pos++];
  // Below 128 the short form was required: 81 80 reads as 128, 81 7F is refused.
  return Length >= 128;
}

// Reads one INTEGER at Pos and moves Pos behind it. After a failure Pos may already have advanced,
// so the caller has to give up the whole parse.
bool ReadPositiveInteger(std::span<const uint8_t> Der, size_t& Pos, TBytes& Out) {
  if (Pos >= Der.size() || Der[Pos++] != 0x02) return false;
  size_t Length = 0;
  if (!ReadLength(Der, Pos, Length) || Length < 1 || Der.size() - Pos < Length) return false;
  const uint8_t* Content = Der.data() + Pos;
  // A set top bit marks a negative number in DER.
  if ((Content[0] & 0x80) != 0) return false;
  // A leading 00 is allowed only where it keeps the next byte from looking negative: 00 80 passes
  // and yields 80, 00 7F is refused. A lone 00 passes as zero, which VerifyHash rejects later.
  if (Length > 1 && Content[0] == 0 && (Content[1] & 0x80) == 0) return false;
  const size_t Skip = (Length > 1 && Content[0] == 0) ? 1 : 0;
  Out.assign(Content + Skip, Content + Length);
  Pos += Length;
  return true;
}

}  // namespace

bool ParseStrictEcdsaSignature(std::span<const uint8_t> Signature, TBytes& R, TBytes& S) {
  R.clear();
  S.clear();
  size_t Pos = 1, Length = 0;
  // Evaluated left to right, each step using the Pos left by the one before. The first length
  // comparison refuses bytes after the SEQUENCE, the last one bytes after s inside it.
  const bool Ok = Signature.size() > 1 && Signature[0] == 0x30 && ReadLength(Signature, Pos, Length) &&
                  Signature.size() - Pos == Length && ReadPositiveInteger(Signature, Pos, R) &&
                  ReadPositiveInteger(Signature, Pos, S) && Pos == Signature.size();
  if (!Ok) {
    // R may already be filled when reading S fails.
    R.clear();
    S.clear();
  }
  return Ok;
}

// Slides a five-bit window up from bit 0, turning an odd window into one digit and an even one
// into 0. 49 (110001 in binary) starts with window 17, gives -15 and carries 32 upwards, and ends
// as -15, 0, 0, 0, 0, 0, 1, that is 64 - 15. The sign of K is applied to each digit; zero gives an
// empty list.
TIntArr Compute_wNAF(const TBigInteger& K) {
  constexpr int32_t Bit = 16, Next = 32, Mask = 31;
  const bool Negative = K.IsNegative();
  const TBigInteger Abs = Negative ? K.Negate() : K;
  const int32_t Sign = Negative ? -1 : 1;
  const int32_t Len = Abs.BitCount();
  // One digit more than K has bits, because a negative digit can carry past the top: the six-bit
  // 49 needs seven.
  TIntArr Digits(static_cast<size_t>(Len) + 1);
  int32_t Window = static_cast<int32_t>(Abs.IntValue() & Mask);
  int32_t J = 0;
  while (true) {
    if (Window == 0 && J + 5 >= Len) break;
    int32_t Digit = 0;
    if ((Window & 1) != 0) {
      if ((Window & Bit) != 0) {
        // With no bits left above the window, a positive digit is taken and 16 stays behind, so no
        // carry lengthens the result. 31 becomes 15, 0, 0, 0, 1 (15 + 16).
        Digit = (J + 5 >= Len) ? (Window & 15) : Window - Next;
      } else {
        Digit = Window;
      }
      // What remains must be 0, 16 or the carry 32; then the low four bits are clear and the next
      // digits are zero.
      const int32_t Rest = Window - Digit;
      if ((Digit & 1) == 0 || Digit <= -16 || Digit >= 16 || (Rest != 0 && Rest != 16 && Rest != 32))
        throw EVarrowCryptoError(TCode::seWnafFailure);
      Window -= Digit;
    }
    if (J > Len) throw EVarrowCryptoError(TCode::seWnafFailure);
    Digits[static_cast<size_t>(J)] = Sign * Digit;
    ++J;
    // J was just advanced, so bit J + 4 is the one entering at the top of the window.
    Window = Window / 2 + (Abs.GetBit(J + 4) != 0 ? Bit : 0);
    if (Window > Next) throw EVarrowCryptoError(TCode::seWnafFailure);
  }
  Digits.resize(static_cast<size_t>(J));
  return Digits;
}

// A null source leaves the point unchanged, while a number absent in the source becomes absent
// here.
void TVarrowCryptoECPointBI::Assign(const TVarrowCryptoCustomECPoint* Source) {
  if (Source == nullptr) return;
  const auto* Other = AsPointBI(Source);
  if (Other == nullptr)
    throw EVarrowCryptoError(VarrowCryptoFormat("Cannot assign %s to %s", {Source->ClassName(), ClassName()}));
  X = Copy(Other->X);
  Y = Copy(Other->Y);
  Z = Copy(Other->Z);
}

bool TVarrowCryptoECPointBI::Equals(const TVarrowCryptoCustomECPoint* Other) const {
  const auto* O = AsPointBI(Other);
  if (O == nullptr) return false;
  auto Same = [](const std::unique_ptr<TBigInteger>& A, const std::unique_ptr<TBigInteger>& B) {
    // A number absent in A is not compared, so the result can differ when the two points change
    // places. Equal affine points with different Z also compare unequal; AddPoints catches that
    // case itself.
    return !A || (B && A->Equal(*B));
  };
  return Same(X, O->X) && Same(Y, O->Y) && Same(Z, O->Z);
}

void TVarrowCryptoCustomECCryptography::Assign(const TVarrowCryptoCustomECCryptography* Source) {
  if (Source == nullptr) return;
  // The exact class is required, not just a common base; the derived Assign relies on this for its
  // static_cast.
  if (typeid(*Source) != typeid(*this))
    throw EVarrowCryptoError(VarrowCryptoFormat("Cannot assign %s to %s", {Source->ClassName(), ClassName()}));
  FFromParameters = Source->FFromParameters;
  FSize = Source->FSize;
}

TVarrowCryptoECCryptographyBI::TVarrowCryptoECCryptographyBI(const TVarrowCryptoECParameters& Parameters)
    : TVarrowCryptoCustomECCryptography(Parameters) {
  P = std::make_unique<TBigInteger>(Parameters.P, 16);
  A = std::make_unique<TBigInteger>(Parameters.A, 16);
  B = std::make_unique<TBigInteger>(Parameters.B, 16);
  N = std::make_unique<TBigInteger>(Parameters.N, 16);
  G = std::make_unique<TVarrowCryptoECPointBI>();
  G->X = std::make_unique<TBigInteger>(Parameters.X, 16);
  G->Y = std::make_unique<TBigInteger>(Parameters.Y, 16);
  // Z = 1 marks G as affine, which MulPoint demands of its input.
  G->Z = std::make_unique<TBigInteger>(1);
}

int32_t TVarrowCryptoECCryptographyBI::GetBitCount() const { return P ? P->BitCount() : 0; }

void TVarrowCryptoECCryptographyBI::Assign(const TVarrowCryptoCustomECCryptography* Source) {
  TVarrowCryptoCustomECCryptography::Assign(Source);
  if (Source == nullptr) return;
  // Valid because the base Assign has raised for a source of another class.
  const auto& S = static_cast<const TVarrowCryptoECCryptographyBI&>(*Source);
  P = Copy(S.P);
  A = Copy(S.A);
  B = Copy(S.B);
  N = Copy(S.N);
  G.reset();
  if (S.G) {
    G = std::make_unique<TVarrowCryptoECPointBI>();
    G->Assign(S.G.get());
  }
  // P is a new object now, so it is prepared again; a source without P makes
  // TVarrowCryptoECCryptographyFp raise here.
  Prepare();
}

// Absent numbers match only absent numbers, but G must exist on both sides, so curves built by the
// default constructor never compare equal.
bool TVarrowCryptoECCryptographyBI::Equals(const TVarrowCryptoCustomECCryptography* Other) const {
  if (Other == nullptr || typeid(*Other) != typeid(*this) || Other->Size() != FSize) return false;
  const auto& O = static_cast<const TVarrowCryptoECCryptographyBI&>(*Other);
  auto Same = [](const std::unique_ptr<TBigInteger>& X, const std::unique_ptr<TBigInteger>& Y) {
    return (!X && !Y) || (X && Y && X->Equal(*Y));
  };
  return Same(P, O.P) && Same(A, O.A) && Same(B, O.B) && Same(N, O.N) && G && O.G && G->Equals(O.G.get());
}

std::unique_ptr<TBigInteger> TVarrowCryptoECCryptographyBI::GeneratePrivateKey() {
  throw EVarrowCryptoError("Use the Varrow.Crypto facade to generate NIST EC keys");
}

// X and Y keep their old values or stay absent, so they mean nothing while Z is 0.
void TVarrowCryptoECCryptographyBI::SetToInfinity(TVarrowCryptoECPointBI& Point) {
  Point.Z = std::make_unique<TBigInteger>(0);
}

void TVarrowCryptoECCryptographyBI::ClonePoint(const TVarrowCryptoECPointBI& Source, TVarrowCryptoECPointBI& Target) {
  if (&Source == &Target) return;
  Target.X = Copy(Source.X);
  Target.Y = Copy(Source.Y);
  Target.Z = Copy(Source.Z);
}

// Left-to-right multiplication with a table of odd multiples, which stay Jacobian. A zero k, or a
// product at infinity, passes through the loop and raises in the final ToAffineCoord.
std::unique_ptr<TVarrowCryptoCustomECPoint> TVarrowCryptoECCryptographyBI::MulPoint(
    const TVarrowCryptoCustomECPoint* Point, const TBigInteger* K) {
  const auto* Base = AsPointBI(Point);
  if (Base == nullptr || K == nullptr || !Base->Z || !Base->Z->IsOne()) throw EVarrowCryptoError(TCode::seInvalidInputArgs);
  const TIntArr Digits = Compute_wNAF(*K);
  // The odd multiples 1, 3, ..., 15 of the point.
  TVarrowCryptoECPointBI Table[8];
  ClonePoint(*Base, Table[0]);
  TVarrowCryptoECPointBI Twice;
  DblPoint(Table[0], Twice);
  for (int I = 1; I < 8; ++I) AddPoints(Twice, Table[I - 1], Table[I]);
  auto R = std::make_unique<TVarrowCryptoECPointBI>();
  // Infinity means that no nonzero digit has been met yet. Negated means that R holds the negative
  // of the true sum.
  bool Infinity = true, Negated = false;
  for (size_t Index = Digits.size(); Index-- > 0;) {
    if (!Infinity) DblPoint(*R, *R);
    const int32_t Digit = Digits[Index];
    if (Digit == 0) continue;
    // The accumulator is negated when the digit's sign changes instead of keeping a table of
    // negated points.
    if ((Digit < 0) != Negated) {
      // For 49 the top digit 1 is doubled six times to 64P. Digit -15 flips it to -64P, adding 15P
      // gives -49P, and the flip after the loop gives 49P.
      if (!Infinity) Invert(*R);
      Negated = !Negated;
    }
    // Maps the odd magnitudes 1, 3, ..., 15 to table entries 0 to 7.
    const int M = (Digit < 0 ? -Digit : Digit) / 2;
    if (Infinity) {
      ClonePoint(Table[M], *R);
      Infinity = false;
    } else {
      AddPoints(Table[M], *R, *R);
    }
  }
  if (Infinity)
    SetToInfinity(*R);
  else if (Negated)
    Invert(*R);
  ToAffineCoord(*R);
  return R;
}

std::unique_ptr<TVarrowCryptoCustomECPoint> TVarrowCryptoECCryptographyBI::DecodePointFromOctetString(
    std::span<const uint8_t> Bytes, int64_t Offset, int64_t Count) {
  // Count is compared with the bytes left after Offset, so no sum of the two can overflow.
  if (Offset < 0 || Count < 0 || Offset > static_cast<int64_t>(Bytes.size()) ||
      Count > static_cast<int64_t>(Bytes.size()) - Offset)
    throw EVarrowCryptoError(TCode::seInvalidEcPointFormat);
  const auto Data = Bytes.subspan(static_cast<size_t>(Offset), static_cast<size_t>(Count));
  auto Point = std::make_unique<TVarrowCryptoECPointBI>();
  if (Count == 1 && Data[0] == 0) {
    Point->X = std::make_unique<TBigInteger>(0);
    Point->Y = std::make_unique<TBigInteger>(0);
    Point->Z = std::make_unique<TBigInteger>(0);
    return Point;
  }
  // With 32-byte coordinates this means 65 bytes, with 66-byte ones 133.
  if (Count != 2 * static_cast<int64_t>(FSize) + 1 || Data[0] != 4) throw EVarrowCryptoError(TCode::seInvalidEcPointFormat);
  const size_t Size = static_cast<size_t>(FSize);
  Point->X = std::make_unique<TBigInteger>(Data.subspan(1, Size));
  Point->Y = std::make_unique<TBigInteger>(Data.subspan(1 + Size, Size));
  Point->Z = std::make_unique<TBigInteger>(Point->X->IsZero() && Point->Y->IsZero() ? 0 : 1);
  // Coordinates of p or more are refused although they would reduce to valid ones, which keeps one
  // encoding per point. The curve test looks at X and Y only.
  if (Point->X->GreaterOrEqual(*P) || Point->Y->GreaterOrEqual(*P) || !IsPointBelongTo(Point.get()))
    throw EVarrowCryptoError(TCode::seInvalidEcPointFormat);
  return Point;
}

TBytes TVarrowCryptoECCryptographyBI::EncodePointToOctetString(const TVarrowCryptoCustomECPoint* Point) {
  const auto* Pt = AsPointBI(Point);
  if (Pt == nullptr) throw EVarrowCryptoError(TCode::seInvalidInputArgs);
  // Tested before X and Y are touched, since a point at infinity may lack them. Otherwise both are
  // written as stored, without dividing by Z, so the point must already be affine.
  if (IsZeroOrAbsent(Pt->Z)) return TBytes{0};
  TBytes Out{4};
  const TBytes X = Pt->X->GetBytes(FSize), Y = Pt->Y->GetBytes(FSize);
  Out.insert(Out.end(), X.begin(), X.end());
  Out.insert(Out.end(), Y.begin(), Y.end());
  return Out;
}

void TVarrowCryptoECCryptographyBI::SignHash(TBytes& Signature, std::span<const uint8_t> Digest,
                                             const TBigInteger* PrivateKey) {
  if (PrivateKey == nullptr) throw EVarrowCryptoError(TCode::seInvalidInputArgs);
  TVarrowCryptoNistCurve Curve;
  // Only the coordinate size selects the curve; A, B, N and G of this object are not consulted.
  switch (FSize) {
    case 32: Curve = TVarrowCryptoNistCurve::ncP256; break;
    case 48: Curve = TVarrowCryptoNistCurve::ncP384; break;
    case 66: Curve = TVarrowCryptoNistCurve::ncP521; break;
    default: throw EVarrowCryptoError("Unsupported ECDSA curve size");
  }
  // A TBytes wipes itself on release, also when signing raises.
  const TBytes Key = PrivateKey->GetBytes(FSize);
  Signature = VarrowCryptoNistEcdsaSign(Curve, Digest, Key);
}

bool TVarrowCryptoECCryptographyBI::VerifyHash(std::span<const uint8_t> Digest, std::span<const uint8_t> Signature,
                                               const TVarrowCryptoCustomECPoint* PublicKey) {
  // Digest bytes beyond the coordinate size are ignored. With a 521-bit n, a 66-byte digest then
  // has 528 - 521 = 7 surplus bits, while a 64-byte one is not shifted.
  const int32_t Count = std::min(static_cast<int32_t>(Digest.size()), FSize);
  TBigInteger E(Digest, 0, Count);
  // Keep the leftmost bits of the digest, as many as n has: one shift by the surplus.
  const int32_t Surplus = 8 * Count - N->BitCount();
  if (Surplus > 0) E = E.Shr_(Surplus);
  TBytes RBytes, SBytes;
  if (!ParseStrictEcdsaSignature(Signature, RBytes, SBytes)) return false;
  const TBigInteger R(RBytes), S(SBytes);
  // Both must lie in 1 to n - 1, and zero must be gone before S is inverted. These checks come
  // before the key is used, so a bad signature returns false even where a bad key would raise in
  // MulPoint.
  if (R.IsZero() || S.IsZero() || R.GreaterOrEqual(*N) || S.GreaterOrEqual(*N)) return false;
  const TBigInteger W = S.ModInverse(*N);
  const TBigInteger U1 = E.Mul(W).Mod_(*N);
  const TBigInteger U2 = R.Mul(W).Mod_(*N);
  std::unique_ptr<TVarrowCryptoCustomECPoint> Sum;
  if (U1.IsZero()) {
    // u1 G is the point at infinity, so the sum is u2 Q (u2 is not 0: r and w are not).
    Sum = MulPoint(PublicKey, &U2);
  } else {
    const auto P1 = MulPoint(G.get(), &U1);
    const auto P2 = MulPoint(PublicKey, &U2);
    auto RPoint = std::make_unique<TVarrowCryptoECPointBI>();
    AddPoints(*AsPointBI(P1.get()), *AsPointBI(P2.get()), *RPoint);
    // A sum at infinity means an invalid signature; ToAffineCoord would raise instead of returning
    // false.
    if (IsZeroOrAbsent(RPoint->Z)) return false;
    Sum = std::move(RPoint);
  }
  auto& RPoint = const_cast<TVarrowCryptoECPointBI&>(*AsPointBI(Sum.get()));
  ToAffineCoord(RPoint);
  // x is reduced modulo p, not n, so it may be n or more: an x of n + 5 has to match r = 5.
  return RPoint.X->Mod_(*N).Equal(R);
}

TVarrowCryptoECCryptographyFp::TVarrowCryptoECCryptographyFp(const TVarrowCryptoECParameters& Parameters)
    : TVarrowCryptoECCryptographyBI(Parameters) {
  // Called here because the base constructor cannot reach this class's override: virtual calls do
  // not dispatch to a derived class still under construction.
  Prepare();
}

std::unique_ptr<TVarrowCryptoCustomECCryptography> TVarrowCryptoECCryptographyFp::Create(
    const TVarrowCryptoECParameters& Parameters) {
  return std::make_unique<TVarrowCryptoECCryptographyFp>(Parameters);
}

// Works on the object P points to, so code that replaces P must call this again before using the
// formulas.
void TVarrowCryptoECCryptographyFp::Prepare() {
  if (!P) throw EVarrowCryptoError(TCode::seEcNotInitialized);
  P->PrepareForBarrettReduction();
}

void TVarrowCryptoECCryptographyFp::Invert(TVarrowCryptoECPointBI& Point) {
  // Y = 0 is its own negative, and p - 0 would leave the range below p.
  if (!IsZeroOrAbsent(Point.Y) && !IsZeroOrAbsent(Point.Z)) Point.Y = Big(P->Minus(*Point.Y));
}

namespace {

// Helpers of the prime-field formulas: products through the Barrett constant of p, sums and
// differences brought back into [0, p).
struct TFp {
  const TBigInteger& P;
  TBigInteger Mul(const TBigInteger& A, const TBigInteger& B) const { return A.ModMul(B, P); }
  // Only negative results are corrected, so A must already be below p for the result to be.
  TBigInteger Sub(const TBigInteger& A, const TBigInteger& B) const {
    TBigInteger D = A.Minus(B);
    while (D.IsNegative()) D = D.Add(P);
    return D;
  }
  TBigInteger Reduce(const TBigInteger& A) const { return A.Mod_(P); }
};

}  // namespace

// Computes M = 3X^2 + aZ^4, S = 4XY^2, X3 = M^2 - 2S, Y3 = M(S - X3) - 8Y^4 and Z3 = 2YZ. On y^2 =
// x^3 + 2x + 2 modulo 17, (5, 1, 1) gives M = 9, S = 3 and (7, 7, 2), which is (6, 3) in affine
// form. Y = 0 gives Z3 = 0, infinity, without a special case.
void TVarrowCryptoECCryptographyFp::DblPoint(const TVarrowCryptoECPointBI& Pt, TVarrowCryptoECPointBI& R) {
  if (IsZeroOrAbsent(Pt.Z)) {
    SetToInfinity(R);
    return;
  }
  const TFp F{*P};
  const TBigInteger &X = *Pt.X, &Y = *Pt.Y, &Z = *Pt.Z;
  const bool ZIsOne = Z.IsOne();
  TBigInteger M = F.Mul(X, X).Mul(3);
  if (ZIsOne) {
    M = F.Reduce(M.Add(*A));
  } else {
    const TBigInteger Z2 = F.Mul(Z, Z);
    M = F.Reduce(M.Add(F.Mul(*A, F.Mul(Z2, Z2))));
  }
  TBigInteger Z3 = ZIsOne ? F.Reduce(Y.Mul(2)) : F.Reduce(F.Mul(Y, Z).Mul(2));
  const TBigInteger Y2 = F.Mul(Y, Y);
  const TBigInteger S = F.Reduce(F.Mul(X, Y2).Mul(4));
  const TBigInteger X3 = F.Sub(F.Mul(M, M), F.Reduce(S.Mul(2)));
  const TBigInteger T = F.Reduce(F.Mul(Y2, Y2).Mul(8));
  const TBigInteger Y3 = F.Sub(F.Mul(M, F.Sub(S, X3)), T);
  // Stored last because R may be Pt itself, and these assignments free the numbers X, Y and Z
  // refer to.
  R.X = Big(TBigInteger(X3));
  R.Y = Big(TBigInteger(Y3));
  R.Z = Big(std::move(Z3));
}

void TVarrowCryptoECCryptographyFp::AddPoints(const TVarrowCryptoECPointBI& Pp, const TVarrowCryptoECPointBI& Q,
                                              TVarrowCryptoECPointBI& R) {
  if (&Pp == &Q || Pp.Equals(&Q)) {
    DblPoint(Pp, R);
    return;
  }
  if (IsZeroOrAbsent(Pp.Z)) {
    ClonePoint(Q, R);
    return;
  }
  if (IsZeroOrAbsent(Q.Z)) {
    ClonePoint(Pp, R);
    return;
  }
  const TFp F{*P};
  const bool PZOne = Pp.Z->IsOne(), QZOne = Q.Z->IsOne();
  // Each point is scaled by the other's Z so that both share a denominator; a Z of 1 saves the
  // products.
  TBigInteger U1 = *Pp.X, S1 = *Pp.Y, U2 = *Q.X, S2 = *Q.Y;
  if (!QZOne) {
    const TBigInteger Z2 = F.Mul(*Q.Z, *Q.Z);
    U1 = F.Mul(U1, Z2);
    S1 = F.Mul(S1, F.Mul(Z2, *Q.Z));
  }
  if (!PZOne) {
    const TBigInteger Z2 = F.Mul(*Pp.Z, *Pp.Z);
    U2 = F.Mul(U2, Z2);
    S2 = F.Mul(S2, F.Mul(Z2, *Pp.Z));
  }
  const TBigInteger W = F.Sub(U1, U2);
  const TBigInteger Rr = F.Sub(S1, S2);
  // Equal x leaves two cases: opposite points, whose sum is infinity, or one point in two
  // representations. The general formula would give Z3 = 0 for the latter, hence the doubling.
  if (W.IsZero()) {
    if (!Rr.IsZero())
      SetToInfinity(R);
    else
      DblPoint(Pp, R);
    return;
  }
  const TBigInteger T = U1.Add(U2);
  const TBigInteger M = S1.Add(S2);
  TBigInteger Z3;
  if (PZOne && QZOne)
    Z3 = W;
  else if (PZOne)
    Z3 = F.Mul(*Q.Z, W);
  else if (QZOne)
    Z3 = F.Mul(*Pp.Z, W);
  else
    Z3 = F.Mul(F.Mul(*Pp.Z, *Q.Z), W);
  const TBigInteger W2 = F.Mul(W, W);
  const TBigInteger TW2 = F.Mul(T, W2);
  const TBigInteger X3 = F.Sub(F.Mul(Rr, Rr), TW2);
  const TBigInteger V = F.Sub(TW2, F.Reduce(X3.Mul(2)));
  TBigInteger Y3 = F.Sub(F.Mul(V, Rr), F.Mul(M, F.Mul(W2, W)));
  // Halving modulo the odd p: adding p makes an odd value even without changing its residue.
  // Modulo 17, adding (7, 7, 2) and (5, 1, 1) reaches Y3 = 7, which becomes 24 and then 12.
  if (Y3.IsOdd()) Y3 = Y3.Add(*P);
  R.X = Big(TBigInteger(X3));
  R.Y = Big(Y3.Shr_(1));
  R.Z = Big(std::move(Z3));
}

void TVarrowCryptoECCryptographyFp::ToAffineCoord(TVarrowCryptoECPointBI& Point) {
  if (IsZeroOrAbsent(Point.Z)) throw EVarrowCryptoError(TCode::sePointAtInfinity);
  if (Point.Z->IsOne()) return;
  const TFp F{*P};
  // One inversion serves both coordinates. For (7, 7, 2) modulo 17 the inverse of 2 is 9 and its
  // square 13, giving x = 91 mod 17 = 6 and y = 3.
  const TBigInteger Zi = Point.Z->ModInverse(*P);
  const TBigInteger Zi2 = F.Mul(Zi, Zi);
  Point.X = Big(F.Mul(*Point.X, Zi2));
  Point.Y = Big(F.Mul(*Point.Y, F.Mul(Zi2, Zi)));
  Point.Z = std::make_unique<TBigInteger>(1);
}

// Z is ignored, so X and Y must be affine. A missing point or coordinate gives false, a missing
// curve constant raises.
bool TVarrowCryptoECCryptographyFp::IsPointBelongTo(const TVarrowCryptoECPointBI* Point) {
  if (!P || !A || !B) throw EVarrowCryptoError("The EC curve is not initialized");
  if (Point == nullptr || !Point->X || !Point->Y) return false;
  const TFp F{*P};
  const TBigInteger& X = *Point->X;
  const TBigInteger Right = F.Reduce(F.Mul(F.Mul(X, X), X).Add(F.Mul(*A, X)).Add(*B));
  return Right.Equal(F.Mul(*Point->Y, *Point->Y));
}
