/*
 * Implements signed integers of arbitrary size for public-key arithmetic, stored as little-endian
 * 32-bit limbs: LimbCount value limbs followed by one sign limb, zero or all ones. Public methods
 * view their operands through TMagnitude, run the unsigned limb helpers into a fresh array and
 * hand that array to FromMagnitude, which restores the stored form. ModPow picks between two
 * reductions: TMontgomery for odd moduli of at least two limbs, Barrett for the rest.
 * BarrettReduction, and ModMul built on it, need PrepareForBarrettReduction to have run on the
 * modulus object first. ClearLongWords wipes limb arrays before it frees them.
 */
#include "varrow/crypto/Varrow.Crypto.BigInteger.h"

#include <string.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "base/Base.SecureBytes.h"
#include "varrow/crypto/Varrow.Crypto.Buffer.h"
#include "varrow/crypto/Varrow.Crypto.Support.h"

// The arithmetic works on magnitudes: a negative operand is turned into its absolute value
// (a temporary array), the unsigned limb routines below compute the result's magnitude, and
// FromMagnitude writes it back in the two's-complement form with its sign limb. Non-negative
// operands are read in place, so the common case of public-key arithmetic allocates only
// its results.

namespace {

using TCode = TVarrowCryptoErrorCode;

[[noreturn]] void Fail(TCode Code) { throw EVarrowCryptoError(Code); }

// The count without zero top limbs, at least 1 when N >= 1.
int32_t Trimmed(const uint32_t* A, int32_t N) {
  while (N > 1 && A[N - 1] == 0) --N;
  // Callers rely on zero being the single limb 0: IsZero, CompareMagnitude and the loop in
  // ToString test for that form. With N = 0 nothing is read and 0 comes back, which FromMagnitude
  // raises to 1.
  return N;
}

// Both trimmed.
int CompareMagnitude(const uint32_t* A, int32_t NA, const uint32_t* B, int32_t NB) {
  // Without zero top limbs the longer operand is the larger one, so an untrimmed input would give
  // a wrong order here.
  if (NA != NB) return NA < NB ? -1 : 1;
  for (int32_t I = NA - 1; I >= 0; --I)
    if (A[I] != B[I]) return A[I] < B[I] ? -1 : 1;
  return 0;
}

// Out has room for max(NA, NB) + 1 limbs; returns the trimmed count.
int32_t AddMagnitude(const uint32_t* A, int32_t NA, const uint32_t* B, int32_t NB, uint32_t* Out) {
  // The longer operand goes first, so the second loop has just its tail and the carry left to
  // handle.
  if (NA < NB) {
    std::swap(A, B);
    std::swap(NA, NB);
  }
  uint64_t Carry = 0;
  int32_t I = 0;
  for (; I < NB; ++I) {
    Carry += uint64_t{A[I]} + B[I];
    Out[I] = static_cast<uint32_t>(Carry);
    Carry >>= 32;
  }
  for (; I < NA; ++I) {
    Carry += A[I];
    Out[I] = static_cast<uint32_t>(Carry);
    Carry >>= 32;
  }
  // Written even when the carry is 0, so Out needs NA + 1 limbs in every case. {0xFFFFFFFF} + {1}
  // gives {0, 1}.
  Out[NA] = static_cast<uint32_t>(Carry);
  return Trimmed(Out, NA + 1);
}

// A >= B; Out has room for NA limbs (may be A itself); returns the trimmed count.
int32_t SubtractMagnitude(const uint32_t* A, int32_t NA, const uint32_t* B, int32_t NB, uint32_t* Out) {
  int64_t Borrow = 0;
  int32_t I = 0;
  for (; I < NB; ++I) {
    // T lies between -2^32 and 2^32 - 1; its low 32 bits are the result limb and its sign is the
    // next borrow. For 0 - 1 the limb becomes 0xFFFFFFFF with a borrow of 1.
    const int64_t T = int64_t{A[I]} - B[I] - Borrow;
    Out[I] = static_cast<uint32_t>(T);
    Borrow = T < 0 ? 1 : 0;
  }
  for (; I < NA; ++I) {
    const int64_t T = int64_t{A[I]} - Borrow;
    Out[I] = static_cast<uint32_t>(T);
    Borrow = T < 0 ? 1 : 0;
  }
  return Trimmed(Out, NA);
}

// Schoolbook product: Out (NA + NB words) = A * B, with Wide holding a word product plus
// two words.
template <typename Word, typename Wide>
void MultiplyWords(const Word* A, size_t NA, const Word* B, size_t NB, Word* Out) {
  // The accumulator cannot overflow: with n-bit words, (2^n - 1)^2 plus two more words of at most
  // 2^n - 1 is exactly 2^(2n) - 1, the largest value Wide can hold.
  constexpr int Bits = 8 * sizeof(Word);
  std::fill(Out, Out + NA + NB, Word{0});
  for (size_t I = 0; I < NA; ++I) {
    const Wide Digit = A[I];
    // Skipping a zero digit is right only because Out was cleared first: Row[NB] then keeps its 0.
    if (Digit == 0) continue;
    Wide Carry = 0;
    Word* Row = Out + I;
    for (size_t J = 0; J < NB; ++J) {
      Carry += Digit * B[J] + Row[J];
      Row[J] = static_cast<Word>(Carry);
      Carry >>= Bits;
    }
    // Earlier rows ended one word lower, so this word is still 0 and the carry can be stored
    // instead of added.
    Row[NB] = static_cast<Word>(Carry);
  }
}

// Out (NA + NB limbs, not overlapping the inputs) = A * B. Operands of a few limbs take the
// 32-bit loop; longer ones are paired into 64-bit words (limbs are little-endian, so two
// neighbouring limbs are one word).
void MultiplyMagnitude(const uint32_t* A, int32_t NA, const uint32_t* B, int32_t NB, uint32_t* Out) {
  if (NA >= 8 && NB >= 8) {
    // An odd limb count is rounded up and the spare half word stays zero from the vector's fill: 9
    // limbs take 5 words, the last one half used.
    const size_t WA = (static_cast<size_t>(NA) + 1) / 2, WB = (static_cast<size_t>(NB) + 1) / 2;
    std::vector<uint64_t> Words(2 * (WA + WB), 0);
    uint64_t* WordsA = Words.data();
    uint64_t* WordsB = WordsA + WA;
    uint64_t* Product = WordsB + WB;
    std::memcpy(WordsA, A, static_cast<size_t>(NA) * 4);
    std::memcpy(WordsB, B, static_cast<size_t>(NB) * 4);
    MultiplyWords<uint64_t, unsigned __int128>(WordsA, WA, WordsB, WB, Product);
    // The product fits NA + NB limbs; any padding word beyond is zero.
    std::memcpy(Out, Product, static_cast<size_t>(NA + NB) * 4);
    // The buffer holds copies of both factors and the product, so it is wiped before the vector
    // releases it.
    SecureWipe(Words.data(), Words.size() * sizeof(uint64_t));
    return;
  }
  MultiplyWords<uint32_t, uint64_t>(A, static_cast<size_t>(NA), B, static_cast<size_t>(NB), Out);
}

// Long division (Knuth's algorithm D with normalisation): U (NU limbs) by V (NV trimmed
// limbs, V[NV - 1] != 0, NU >= NV). Q receives NU - NV + 1 limbs, R receives NV limbs.
void DivideMagnitude(const uint32_t* U, int32_t NU, const uint32_t* V, int32_t NV, uint32_t* Q, uint32_t* R) {
  // The general path below reads the divisor's second limb, so a one-limb divisor needs this
  // branch. Rest stays below D, hence each partial quotient fits 32 bits.
  if (NV == 1) {
    const uint64_t D = V[0];
    uint64_t Rest = 0;
    for (int32_t I = NU - 1; I >= 0; --I) {
      const uint64_t Cur = Rest << 32 | U[I];
      Q[I] = static_cast<uint32_t>(Cur / D);
      Rest = Cur % D;
    }
    R[0] = static_cast<uint32_t>(Rest);
    return;
  }
  // Shifts the divisor until its top bit is set, which keeps the quotient guess below close to the
  // true digit. The dividend is shifted by the same amount, so the quotient is unchanged and the
  // remainder is shifted back at the end. A top limb of 1 gives a shift of 31.
  const int Shift = __builtin_clz(V[NV - 1]);
  TLongWordArr Vn(static_cast<size_t>(NV)), Un(static_cast<size_t>(NU) + 1);
  // A shift of 0 is handled apart because moving a 32-bit limb by 32 bits is undefined in C++.
  for (int32_t I = NV - 1; I > 0; --I)
    Vn[I] = Shift == 0 ? V[I] : (V[I] << Shift | V[I - 1] >> (32 - Shift));
  Vn[0] = V[0] << Shift;
  // The bits pushed out of the dividend's top limb land in an extra limb, which is why Un is one
  // limb longer than U.
  Un[NU] = Shift == 0 ? 0 : U[NU - 1] >> (32 - Shift);
  for (int32_t I = NU - 1; I > 0; --I)
    Un[I] = Shift == 0 ? U[I] : (U[I] << Shift | U[I - 1] >> (32 - Shift));
  Un[0] = U[0] << Shift;

  const uint64_t D1 = Vn[NV - 1], D2 = Vn[NV - 2];
  constexpr uint64_t Base = uint64_t{1} << 32;
  for (int32_t J = NU - NV; J >= 0; --J) {
    // The guess divides the two top limbs of the current remainder by the divisor's top limb. It
    // may be too large but not too small, so the steps after it only ever lower it.
    const uint64_t Top = uint64_t{Un[J + NV]} << 32 | Un[J + NV - 1];
    uint64_t QHat = Top / D1, RHat = Top % D1;
    // Checking against the divisor's second limb removes most wrong guesses. Once RHat reaches
    // 2^32 the test can no longer succeed, and the shift of RHat would overflow, so the loop
    // stops.
    while (QHat >= Base || QHat * D2 > (RHat << 32 | Un[J + NV - 2])) {
      --QHat;
      RHat += D1;
      if (RHat >= Base) break;
    }
    // Un[J..J+NV] -= QHat * Vn; add back once when that went below zero.
    int64_t Borrow = 0;
    // Two separate values run along the limbs: Carry is the high half of the product, Borrow comes
    // from the subtraction.
    uint64_t Carry = 0;
    for (int32_t I = 0; I < NV; ++I) {
      const uint64_t P = QHat * Vn[I] + Carry;
      Carry = P >> 32;
      const int64_t T = int64_t{Un[I + J]} - Borrow - static_cast<int64_t>(P & 0xFFFFFFFFu);
      Un[I + J] = static_cast<uint32_t>(T);
      Borrow = T < 0 ? 1 : 0;
    }
    const int64_t T = int64_t{Un[J + NV]} - Borrow - static_cast<int64_t>(Carry);
    Un[J + NV] = static_cast<uint32_t>(T);
    // A negative top limb means QHat was still one too large. Adding the divisor back once repairs
    // the remainder, and the final carry cancels the borrow left in the top limb.
    if (T < 0) {
      --QHat;
      uint64_t C = 0;
      for (int32_t I = 0; I < NV; ++I) {
        C += uint64_t{Un[I + J]} + Vn[I];
        Un[I + J] = static_cast<uint32_t>(C);
        C >>= 32;
      }
      Un[J + NV] += static_cast<uint32_t>(C);
    }
    Q[J] = static_cast<uint32_t>(QHat);
  }
  // Undoes the normalising shift. Reading Un[I + 1] is in range because Un has NU + 1 limbs and NU
  // >= NV.
  for (int32_t I = 0; I < NV; ++I)
    R[I] = Shift == 0 ? Un[I] : (Un[I] >> Shift | Un[I + 1] << (32 - Shift));
  ClearLongWords(Vn);
  ClearLongWords(Un);
}

// A number's absolute value as limbs: read in place for a non-negative number, computed
// into Own for a negative one.
class TMagnitude {
 public:
  explicit TMagnitude(const TBigInteger& X) {
    // A moved-from number has no limbs; it is presented as a one-limb zero so that callers need no
    // special case.
    if (X.LimbCount <= 0 || X.Limbs.empty()) {
      FData = &FZero;
      FCount = 1;
      return;
    }
    if (!X.IsNegative()) {
      FData = X.Limbs.data();
      FCount = Trimmed(FData, X.LimbCount);
      return;
    }
    // Negates the two's complement by inverting the limbs and adding 1. The extra limb takes the
    // final carry: -2^32 is stored as limb 0 with an all-ones sign limb, and its magnitude comes
    // out as {0, 1}.
    Negative = true;
    const int32_t K = X.LimbCount;
    FOwn.resize(static_cast<size_t>(K) + 1);
    uint64_t Carry = 1;
    for (int32_t I = 0; I < K; ++I) {
      Carry += static_cast<uint32_t>(~X.Limbs[I]);
      FOwn[I] = static_cast<uint32_t>(Carry);
      Carry >>= 32;
    }
    FOwn[K] = static_cast<uint32_t>(Carry);
    FData = FOwn.data();
    FCount = Trimmed(FData, K + 1);
  }
  ~TMagnitude() { ClearLongWords(FOwn); }
  // FData may point at this object's own FZero or FOwn, so a member-wise copy would point into the
  // source object. For a non-negative number it points into the TBigInteger itself, which must
  // therefore outlive this view and stay unchanged.
  TMagnitude(const TMagnitude&) = delete;
  TMagnitude& operator=(const TMagnitude&) = delete;

  const uint32_t* Data() const { return FData; }
  int32_t Count() const { return FCount; }
  bool IsZero() const { return FCount == 1 && FData[0] == 0; }
  bool Negative = false;

 private:
  const uint32_t* FData = nullptr;
  int32_t FCount = 0;
  TLongWordArr FOwn;
  uint32_t FZero = 0;
};

// Builds a number from a magnitude in Words[0..Count) (Words may be longer) and a sign.
TBigInteger FromMagnitude(TLongWordArr&& Words, int32_t Count, bool Negative) {
  // Takes over the caller's array, trims it and sizes it to Count + 1 limbs, the last being the
  // sign limb. Zero is forced to be non-negative, so callers may pass a sign computed from the
  // operands without checking for a zero result.
  TBigInteger R;
  Count = std::max<int32_t>(1, Trimmed(Words.data(), Count));
  if (Words.size() < static_cast<size_t>(Count) + 1) Words.resize(static_cast<size_t>(Count) + 1);
  if (Count == 1 && Words[0] == 0) Negative = false;
  if (!Negative) {
    std::fill(Words.begin() + Count, Words.end(), 0u);
  } else {
    // Same inversion as in TMagnitude, now from magnitude to stored form. For the magnitude {0, 1}
    // of -2^32 the limbs become {0, 0xFFFFFFFF}; the top one repeats the sign limb and is dropped,
    // leaving {0} plus the sign.
    uint64_t Carry = 1;
    for (int32_t I = 0; I < Count; ++I) {
      Carry += static_cast<uint32_t>(~Words[I]);
      Words[I] = static_cast<uint32_t>(Carry);
      Carry >>= 32;
    }
    // A top limb of all ones is implied by the sign limb.
    while (Count > 1 && Words[Count - 1] == 0xFFFFFFFFu) --Count;
    std::fill(Words.begin() + Count, Words.end(), 0xFFFFFFFFu);
  }
  Words.resize(static_cast<size_t>(Count) + 1);
  R.Limbs = std::move(Words);
  R.LimbCount = Count;
  return R;
}

// Copies the limbs first, for callers whose magnitude still belongs to another number.
TBigInteger FromMagnitude(const uint32_t* Data, int32_t Count, bool Negative) {
  return FromMagnitude(TLongWordArr(Data, Data + Count), Count, Negative);
}

// Add and Minus both end here; subtraction just flips the sign of B. 3 - (-5) has B negative and
// flipped, so the signs agree and the magnitudes add to 8. For 5 - 8 the signs differ, the smaller
// magnitude is taken from the larger, and the larger one's sign gives -3.
TBigInteger AddSigned(const TMagnitude& A, const TMagnitude& B, bool NegateB) {
  const bool SignB = B.Negative != NegateB;
  TLongWordArr Out(static_cast<size_t>(std::max(A.Count(), B.Count())) + 2);
  if (A.Negative == SignB) {
    const int32_t N = AddMagnitude(A.Data(), A.Count(), B.Data(), B.Count(), Out.data());
    return FromMagnitude(std::move(Out), N, A.Negative);
  }
  const int Order = CompareMagnitude(A.Data(), A.Count(), B.Data(), B.Count());
  // Equal magnitudes with opposite signs cancel, so the result is a plain zero.
  if (Order == 0) return TBigInteger(0);
  const int32_t N = Order > 0 ? SubtractMagnitude(A.Data(), A.Count(), B.Data(), B.Count(), Out.data())
                              : SubtractMagnitude(B.Data(), B.Count(), A.Data(), A.Count(), Out.data());
  return FromMagnitude(std::move(Out), N, Order > 0 ? A.Negative : SignB);
}

// Quotient and remainder of magnitudes; a zero divisor raises.
void DivideMagnitudes(const TMagnitude& A, const TMagnitude& B, TLongWordArr& Q, int32_t& NQ,
                      TLongWordArr& R, int32_t& NR) {
  if (B.IsZero()) Fail(TCode::seInvalidInputArgs);
  // DivideMagnitude requires a dividend with at least as many limbs as the divisor. A smaller
  // dividend is answered directly: quotient 0, remainder the dividend itself.
  if (CompareMagnitude(A.Data(), A.Count(), B.Data(), B.Count()) < 0) {
    Q.assign(2, 0);
    NQ = 1;
    R.assign(A.Data(), A.Data() + A.Count());
    R.push_back(0);
    NR = A.Count();
    return;
  }
  NQ = A.Count() - B.Count() + 1;
  NR = B.Count();
  // One limb more than the result needs, which leaves room for the sign limb FromMagnitude adds.
  Q.assign(static_cast<size_t>(NQ) + 1, 0);
  R.assign(static_cast<size_t>(NR) + 1, 0);
  DivideMagnitude(A.Data(), A.Count(), B.Data(), B.Count(), Q.data(), R.data());
}

// Expects upper-case letters. Other characters give 99, above the largest radix of 36, so the
// caller's range check rejects them.
int DigitValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'Z') return C - 'A' + 10;
  return 99;
}

// Montgomery arithmetic on 64-bit words for odd moduli, used by ModPow: a product or a
// square (the square forms each cross product once) followed by word-by-word reduction.
// Public values only; nothing here is constant time.
class TMontgomery {
 public:
  explicit TMontgomery(const TBigInteger& Modulus) {
    const int32_t Limbs = Trimmed(Modulus.Limbs.data(), Modulus.LimbCount);
    FWords = (Limbs + 1) / 2;
    FN = ToWords(Modulus);
    // Finds the inverse of the modulus's low word modulo 2^64 by Newton steps. For an odd word the
    // start value 1 is right in its lowest bit, and each step doubles the number of right bits: 2,
    // 4, 8, 16, 32, 64 after six. An even modulus has no such inverse.
    uint64_t X = 1;
    for (int I = 0; I < 6; ++I) X *= 2 - FN[0] * X;
    // The negated inverse is what lets Reduce clear the lowest word by adding a multiple of N.
    FFactor = 0 - X;
    // R^2 mod N with R = 2^(64 · FWords). Multiplying a value by it and reducing leaves value · R
    // mod N, the Montgomery form.
    FR2 = ToWords(TBigInteger(1).Shl_(128 * FWords).Mod_(Modulus));
    FProduct.assign(static_cast<size_t>(2 * FWords + 1), 0);
  }

  // Pairs limbs into words and pads with zeros to the modulus width. Limbs beyond that width are
  // ignored and the sign limb is not read, so the value must be non-negative and already fit.
  std::vector<uint64_t> ToWords(const TBigInteger& V) const {
    std::vector<uint64_t> W(static_cast<size_t>(FWords), 0);
    const int32_t Count = std::min<int32_t>(V.LimbCount, 2 * FWords);
    for (int32_t I = 0; I < Count; ++I) W[static_cast<size_t>(I / 2)] |= uint64_t{V.Limbs[static_cast<size_t>(I)]} << (32 * (I % 2));
    return W;
  }

  // Writes the words as big-endian bytes, the order the byte constructor reads; that constructor
  // also drops the leading zeros.
  TBigInteger FromWords(const std::vector<uint64_t>& W) const {
    std::vector<uint8_t> Bytes(static_cast<size_t>(8 * FWords));
    for (int32_t I = 0; I < 8 * FWords; ++I)
      Bytes[Bytes.size() - 1 - static_cast<size_t>(I)] = static_cast<uint8_t>(W[static_cast<size_t>(I / 8)] >> (8 * (I % 8)));
    return TBigInteger(std::span<const uint8_t>(Bytes));
  }

  // The product is built in FProduct and R is written only at the end of Reduce, so R may be A or
  // B. As FProduct is shared, one TMontgomery cannot serve two threads at once.
  void Multiply(uint64_t* R, const uint64_t* A, const uint64_t* B) {
    uint64_t* T = FProduct.data();
    const int K = FWords;
    std::fill(T, T + 2 * K + 1, 0);
    for (int I = 0; I < K; ++I) {
      unsigned __int128 C = 0;
      const uint64_t Ai = A[I];
      for (int J = 0; J < K; ++J) {
        C += static_cast<unsigned __int128>(Ai) * B[J] + T[I + J];
        T[I + J] = static_cast<uint64_t>(C);
        C >>= 64;
      }
      T[I + K] = static_cast<uint64_t>(C);
    }
    Reduce(R);
  }

  // Sums the products A[I] · A[J] for I < J, doubles that sum, then adds the squares A[I]^2 on the
  // even word positions. For two words a0, a1 this is 2·a0·a1 in the middle plus a0^2 and a1^2.
  void Square(uint64_t* R, const uint64_t* A) {
    uint64_t* T = FProduct.data();
    const int K = FWords;
    std::fill(T, T + 2 * K + 1, 0);
    for (int I = 0; I < K; ++I) {
      unsigned __int128 C = 0;
      const uint64_t Ai = A[I];
      for (int J = I + 1; J < K; ++J) {
        C += static_cast<unsigned __int128>(Ai) * A[J] + T[I + J];
        T[I + J] = static_cast<uint64_t>(C);
        C >>= 64;
      }
      T[I + K] = static_cast<uint64_t>(C);
    }
    // Runs from the top down so that each word still finds its lower neighbour unshifted. No bit
    // is lost at the top, because the doubled sum is no larger than the full square.
    for (int I = 2 * K - 1; I > 0; --I) T[I] = T[I] << 1 | T[I - 1] >> 63;
    T[0] <<= 1;
    unsigned __int128 C = 0;
    for (int I = 0; I < K; ++I) {
      C += static_cast<unsigned __int128>(A[I]) * A[I] + T[2 * I];
      T[2 * I] = static_cast<uint64_t>(C);
      C >>= 64;
      C += T[2 * I + 1];
      T[2 * I + 1] = static_cast<uint64_t>(C);
      C >>= 64;
    }
    Reduce(R);
  }

  int Words() const { return FWords; }
  const std::vector<uint64_t>& R2() const { return FR2; }

 private:
  // R := T / 2^(64 K) mod N for the 2K-word value T in FProduct.
  void Reduce(uint64_t* R) {
    uint64_t* T = FProduct.data();
    const int K = FWords;
    uint64_t Top = 0;
    for (int I = 0; I < K; ++I) {
      const uint64_t Q = T[I] * FFactor;
      unsigned __int128 C = 0;
      for (int J = 0; J < K; ++J) {
        C += static_cast<unsigned __int128>(Q) * FN[static_cast<size_t>(J)] + T[I + J];
        T[I + J] = static_cast<uint64_t>(C);
        C >>= 64;
      }
      // Top carries an overflow of this word into the next round, which adds it one word higher.
      const unsigned __int128 S = static_cast<unsigned __int128>(T[I + K]) + static_cast<uint64_t>(C) + Top;
      T[I + K] = static_cast<uint64_t>(S);
      Top = static_cast<uint64_t>(S >> 64);
    }
    // The value T[K..2K) + Top 2^(64 K) is below 2N: subtract N once when it is not below N.
    bool Subtract = Top != 0;
    // Compares from the most significant word down. Equal values leave Subtract true, so a result
    // of exactly N becomes 0.
    if (!Subtract) {
      Subtract = true;
      for (int I = K - 1; I >= 0; --I)
        if (T[K + I] != FN[static_cast<size_t>(I)]) {
          Subtract = T[K + I] > FN[static_cast<size_t>(I)];
          break;
        }
    }
    // The loop runs in both cases, subtracting 0 when N is not needed, and so also serves as the
    // copy into R.
    uint64_t Borrow = 0;
    for (int I = 0; I < K; ++I) {
      const uint64_t N = Subtract ? FN[static_cast<size_t>(I)] : 0;
      const unsigned __int128 D = static_cast<unsigned __int128>(T[K + I]) - N - Borrow;
      R[I] = static_cast<uint64_t>(D);
      Borrow = static_cast<uint64_t>(D >> 64) & 1;
    }
  }

  int FWords = 0;
  uint64_t FFactor = 0;
  std::vector<uint64_t> FN, FR2, FProduct;
};

// Base^Exponent mod N for an odd N through Montgomery form: left to right, single bits for
// short exponents (such as 65537), 5-bit windows over a table of 32 powers otherwise.
TBigInteger MontgomeryModPow(const TBigInteger& Base, const TBigInteger& Exponent, const TBigInteger& N) {
  // N must be odd, at least two limbs long in ModPow's use, and Base already reduced modulo N. X
  // becomes the base and Acc the number 1, both in Montgomery form; with an exponent of 0 no loop
  // step runs and the result is 1.
  TMontgomery M(N);
  const size_t K = static_cast<size_t>(M.Words());
  std::vector<uint64_t> X = M.ToWords(Base), One(K, 0), Acc(K);
  One[0] = 1;
  M.Multiply(X.data(), X.data(), M.R2().data());
  M.Multiply(Acc.data(), One.data(), M.R2().data());
  const int32_t Bits = Exponent.BitCount();
  // Each bit costs a square, each set bit one more product. 65537 has 17 bits, two of them set: 17
  // squares and 2 products, with no table to build.
  if (Bits <= 64) {
    for (int32_t Bit = Bits - 1; Bit >= 0; --Bit) {
      M.Square(Acc.data(), Acc.data());
      if (Exponent.GetBit(Bit) != 0) M.Multiply(Acc.data(), Acc.data(), X.data());
    }
  } else {
    std::vector<std::vector<uint64_t>> Table(32, std::vector<uint64_t>(K));
    Table[0] = Acc;
    for (size_t I = 1; I < 32; ++I) M.Multiply(Table[I].data(), Table[I - 1].data(), X.data());
    // Rounds up, so 2048 bits make 410 windows. The top window may reach past the exponent's last
    // bit; GetBit answers 0 there.
    const int32_t Windows = (Bits + 4) / 5;
    for (int32_t W = Windows - 1; W >= 0; --W) {
      for (int S = 0; S < 5; ++S) M.Square(Acc.data(), Acc.data());
      unsigned Digit = 0;
      for (int B = 4; B >= 0; --B) Digit = Digit << 1 | static_cast<unsigned>(Exponent.GetBit(5 * W + B));
      if (Digit != 0) M.Multiply(Acc.data(), Acc.data(), Table[Digit].data());
    }
  }
  // Multiplying by a plain 1 runs one more reduction, which removes the factor R and leaves the
  // ordinary value.
  M.Multiply(Acc.data(), Acc.data(), One.data());
  return M.FromWords(Acc);
}

}  // namespace

void ClearLongWords(TLongWordArr& Words) {
  // The wipe has to come before clear and shrink_to_fit, while the array still covers its
  // contents.
  if (!Words.empty()) SecureWipe(Words.data(), Words.size() * sizeof(uint32_t));
  Words.clear();
  Words.shrink_to_fit();
}

// ---- Construction -------------------------------------------------------------------------

TBigInteger::TBigInteger(int64_t Value, bool AsUnsigned) {
  // Negating in unsigned arithmetic keeps the smallest int64_t valid: its magnitude is 2^63. With
  // AsUnsigned the bit pattern is taken as it stands, so -1 becomes 2^64 - 1.
  const bool Negative = Value < 0 && !AsUnsigned;
  const uint64_t Magnitude = Negative ? uint64_t{0} - static_cast<uint64_t>(Value) : static_cast<uint64_t>(Value);
  TLongWordArr Words{static_cast<uint32_t>(Magnitude), static_cast<uint32_t>(Magnitude >> 32), 0};
  *this = FromMagnitude(std::move(Words), 2, Negative);
}

TBigInteger::TBigInteger(const TBigInteger& Source) : Limbs(Source.Limbs), LimbCount(Source.LimbCount) {}

TBigInteger::TBigInteger(TBigInteger&& Source) noexcept
    : Limbs(std::move(Source.Limbs)), LimbCount(Source.LimbCount) {
  // The source ends with no limbs and a count of 0, a state that IsZero, BitCount and TMagnitude
  // treat as zero.
  Source.LimbCount = 0;
  Source.Limbs.clear();
}

TBigInteger::TBigInteger(std::string_view Text, int32_t Radix) {
  while (!Text.empty() && static_cast<unsigned char>(Text.front()) < 33) Text.remove_prefix(1);
  while (!Text.empty() && static_cast<unsigned char>(Text.back()) < 33) Text.remove_suffix(1);
  // Blanks and control characters at both ends are already gone here. An empty text or a lone
  // minus sign is refused, and so is a negative zero such as "-0", after the digits are read.
  if (Radix < 2 || Radix > 36) Fail(TCode::seInvalidIntegerRadix);
  if (Text.empty() || Text == "-") Fail(TCode::seInvalidInputArgs);
  const bool Negative = Text.front() == '-';
  if (Negative) Text.remove_prefix(1);
  // Each digit: Words = Words * Radix + digit, on a growing magnitude.
  TLongWordArr Words(Text.size() / 4 + 2, 0);
  int32_t Count = 1;
  for (char C : Text) {
    const int Digit = DigitValue(static_cast<char>(std::toupper(static_cast<unsigned char>(C))));
    if (Digit >= Radix) Fail(TCode::seInvalidInputArgs);
    // The digit starts as the carry of a multiplication by Radix. "2F" in radix 16 goes 2, then 2
    // · 16 + 15 = 47. A carry left at the top adds a limb.
    uint64_t Carry = static_cast<uint64_t>(Digit);
    for (int32_t I = 0; I < Count; ++I) {
      Carry += uint64_t{Words[I]} * static_cast<uint32_t>(Radix);
      Words[I] = static_cast<uint32_t>(Carry);
      Carry >>= 32;
    }
    if (Carry != 0) {
      if (static_cast<size_t>(Count) >= Words.size()) Words.push_back(0);
      Words[Count++] = static_cast<uint32_t>(Carry);
    }
  }
  if (Negative && Trimmed(Words.data(), Count) == 1 && Words[0] == 0) Fail(TCode::seNegativeUnderflow);
  *this = FromMagnitude(std::move(Words), Count, Negative);
}

TBigInteger::TBigInteger(std::span<const uint8_t> Bytes)
    : TBigInteger(Bytes, 0, static_cast<int32_t>(std::min<size_t>(Bytes.size(), INT32_MAX))) {}

TBigInteger::TBigInteger(std::span<const uint8_t> Bytes, int32_t Offset, int32_t Count) {
  const int64_t Size = static_cast<int64_t>(Bytes.size());
  // Comparing Count with Size - Offset avoids adding the two arguments, whose sum could overflow
  // int32_t.
  if (Offset < 0 || Count < 0 || Offset > Size || Count > Size - Offset) Fail(TCode::seInvalidInputArgs);
  LimbCount = std::max<int32_t>(1, (Count + 3) / 4);
  Limbs.assign(static_cast<size_t>(LimbCount) + 1, 0);
  const uint8_t* P = Bytes.data() + Offset;
  // The bytes are big-endian, so a byte's distance from the end selects its limb and position. 01
  // 02 03 04 05 gives the limbs 0x02030405 and 0x01. An empty range gives a single zero limb.
  for (int32_t I = 0; I < Count; ++I) {
    const int32_t FromEnd = Count - 1 - I;
    Limbs[FromEnd / 4] |= uint32_t{P[I]} << (8 * (FromEnd % 4));
  }
  Truncate();
}

TBigInteger::~TBigInteger() { ClearLongWords(Limbs); }

TBigInteger& TBigInteger::operator=(const TBigInteger& Source) {
  Assign(Source);
  return *this;
}

TBigInteger& TBigInteger::operator=(TBigInteger&& Source) noexcept {
  // Moving a number onto itself must do nothing, since the next step wipes the target's limbs.
  if (this != &Source) {
    ClearLongWords(Limbs);
    Limbs = std::move(Source.Limbs);
    LimbCount = Source.LimbCount;
    Source.Limbs.clear();
    Source.LimbCount = 0;
  }
  return *this;
}

void TBigInteger::Assign(const TBigInteger& Source) {
  // Self-assignment has to leave early: wiping the target would destroy the source.
  if (this == &Source) return;
  ClearLongWords(Limbs);
  Limbs.resize(Source.Limbs.size());
  TVarrowCryptoBuffer::BlockCopy(Source.Limbs, 0, Limbs, 0, static_cast<int64_t>(Source.Limbs.size()) * 4);
  LimbCount = Source.LimbCount;
}

void TBigInteger::SetToZero() {
  ClearLongWords(Limbs);
  Limbs.assign(2, 0);
  LimbCount = 1;
}

void TBigInteger::Truncate() {
  // For a negative number a top limb of 0 carries value, as in -2^32, so trimming is limited to
  // non-negative ones. The sign limb stays right, because the dropped limb is itself 0.
  if (IsNegative()) return;
  while (LimbCount > 1 && Limbs[LimbCount - 1] == 0) --LimbCount;
}

// ---- Queries ------------------------------------------------------------------------------

bool TBigInteger::IsZero() const {
  return LimbCount <= 0 || Limbs.empty() || (LimbCount == 1 && Limbs[0] == 0 && !IsNegative());
}

bool TBigInteger::IsOne() const { return LimbCount == 1 && Limbs[0] == 1 && !IsNegative(); }

int TBigInteger::GetBit(int32_t Index) const {
  // A negative index turns into a very large unsigned one and falls outside the limbs. For a
  // negative number the bits are those of the two's complement, and positions past LimbCount
  // answer 0 instead of the sign.
  const uint32_t Bit = static_cast<uint32_t>(Index);
  const uint32_t Limb = Bit / 32;
  if (Limb >= static_cast<uint32_t>(std::max(LimbCount, 0)) || Limb >= Limbs.size()) return 0;
  return static_cast<int>(Limbs[Limb] >> (Bit % 32) & 1);
}

int32_t TBigInteger::BitCount() const {
  if (LimbCount <= 0 || Limbs.empty()) return 0;
  // Position of the highest set bit plus one: 0x1FF gives 9 and zero gives 0. Negative numbers
  // raise, and GetBytes inherits that because it calls this first.
  if (IsNegative()) Fail(TCode::seNegativeUnderflow);
  const int32_t K = Trimmed(Limbs.data(), LimbCount);
  if (Limbs[K - 1] == 0) return 0;
  return 32 * (K - 1) + (32 - __builtin_clz(Limbs[K - 1]));
}

TBytes TBigInteger::GetBytes(int32_t Length) const {
  if (Length <= 0 && Length != -1) Fail(TCode::seInvalidInputArgs);
  const int32_t Bits = BitCount();
  // Zero still takes one byte. A Length of -1 asks for the shortest form; a longer Length pads
  // with zeros in front, so 0x010203 in 4 bytes is 00 01 02 03. A Length too short for the value
  // raises instead of cutting it.
  const int32_t N = Bits == 0 ? 1 : (Bits + 7) / 8;
  if (Length == -1) Length = N;
  if (Length < N && Bits != 0) Fail(TCode::seInvalidInputArgs);
  TBytes Out(static_cast<size_t>(Length), 0);
  for (int32_t I = 0; I < N && Bits != 0; ++I)
    Out[static_cast<size_t>(Length - 1 - I)] = static_cast<uint8_t>(Limbs[I / 4] >> (8 * (I % 4)));
  return Out;
}

bool TBigInteger::Equal(const TBigInteger* Other) const {
  return Other != nullptr && Compare(*Other) == 0;
}

int TBigInteger::Compare(const TBigInteger& Other) const {
  const bool NA = IsNegative(), NB = Other.IsNegative();
  // Different signs settle the order. With two negative numbers the larger magnitude is the
  // smaller value, so the result is reversed.
  if (NA != NB) return NA ? -1 : 1;
  const TMagnitude A(*this), B(Other);
  const int Order = CompareMagnitude(A.Data(), A.Count(), B.Data(), B.Count());
  return NA ? -Order : Order;
}

// ---- Addition, multiplication, shifts -----------------------------------------------------

TBigInteger TBigInteger::Add(const TBigInteger& Other) const {
  return AddSigned(TMagnitude(*this), TMagnitude(Other), false);
}

TBigInteger TBigInteger::Minus(const TBigInteger& Other) const {
  return AddSigned(TMagnitude(*this), TMagnitude(Other), true);
}

TBigInteger TBigInteger::Negate() const {
  const TMagnitude A(*this);
  return FromMagnitude(A.Data(), A.Count(), !A.Negative);
}

TBigInteger TBigInteger::Mul(const TBigInteger& Other) const {
  const TMagnitude A(*this), B(Other);
  TLongWordArr Out(static_cast<size_t>(A.Count() + B.Count()) + 1);
  MultiplyMagnitude(A.Data(), A.Count(), B.Data(), B.Count(), Out.data());
  // The sign is negative when exactly one factor is; FromMagnitude clears it again for a zero
  // product. The extra limb in Out leaves room for the sign limb.
  return FromMagnitude(std::move(Out), A.Count() + B.Count(), A.Negative != B.Negative);
}

TBigInteger TBigInteger::Mul(int64_t Value) const { return Mul(TBigInteger(Value)); }

// Shifts the buffer in place, growing it as needed, and answers the trimmed count. A shift of 0 or
// less just trims.
int32_t TBigInteger::ShiftLeft(TLongWordArr& Buffer, int32_t LimbCount, int32_t Bits) {
  LimbCount = std::min<int32_t>(LimbCount, static_cast<int32_t>(Buffer.size()));
  if (LimbCount <= 0) return LimbCount;
  LimbCount = Trimmed(Buffer.data(), LimbCount);
  if (Bits <= 0) return LimbCount;
  const int32_t WordShift = Bits / 32, BitShift = Bits % 32;
  const size_t Needed = static_cast<size_t>(LimbCount + WordShift) + 1;
  if (Buffer.size() < Needed) Buffer.resize(Needed, 0);
  // The loop ORs high bits into this limb before anything assigns it, so it must start at 0.
  Buffer[LimbCount + WordShift] = 0;
  // Goes from the top limb down because targets lie at or above their sources. Shifting {1} by 33
  // has WordShift 1 and BitShift 1 and yields {0, 2}.
  for (int32_t I = LimbCount - 1; I >= 0; --I) {
    const uint32_t V = Buffer[I];
    if (BitShift != 0) Buffer[I + WordShift + 1] |= V >> (32 - BitShift);
    Buffer[I + WordShift] = V << BitShift;
  }
  std::fill(Buffer.begin(), Buffer.begin() + WordShift, 0u);
  const int32_t Count = LimbCount + WordShift + 1;
  return Trimmed(Buffer.data(), Count);
}

// Works over the whole buffer, not a given count, and walks upwards since each source lies at or
// above its target. Shifts past the end leave all limbs zero.
int32_t TBigInteger::ShiftRight(TLongWordArr& Buffer, int32_t Bits) {
  const int32_t Size = static_cast<int32_t>(Buffer.size());
  if (Size == 0) return 0;
  if (Bits > 0) {
    const int32_t WordShift = std::min(Bits / 32, Size), BitShift = Bits % 32;
    for (int32_t I = 0; I < Size; ++I) {
      const int32_t From = I + WordShift;
      uint32_t V = From < Size ? Buffer[From] >> BitShift : 0;
      if (BitShift != 0 && From + 1 < Size) V |= Buffer[From + 1] << (32 - BitShift);
      Buffer[I] = V;
    }
  }
  return Trimmed(Buffer.data(), Size);
}

TBigInteger TBigInteger::Shl_(int32_t Bits) const {
  const TMagnitude A(*this);
  TLongWordArr Words(A.Data(), A.Data() + A.Count());
  const int32_t Count = ShiftLeft(Words, A.Count(), Bits);
  return FromMagnitude(std::move(Words), Count, A.Negative);
}

TBigInteger TBigInteger::Shr_(int32_t Bits) const {
  const TMagnitude A(*this);
  TLongWordArr Words(A.Data(), A.Data() + A.Count());
  bool LostBits = false;
  // Only a negative value needs the lost bits: -5 shifted by 1 has magnitude 2 with a 1 dropped,
  // which rounds up to 3 and gives -3.
  if (A.Negative && Bits > 0) {
    // Floor division of a negative value: the magnitude rounds up when bits fall off.
    for (int32_t I = 0; I < A.Count() && !LostBits; ++I) {
      const int64_t Low = int64_t{I} * 32;
      if (Low >= Bits) break;
      const uint32_t Mask = Bits - Low >= 32 ? 0xFFFFFFFFu : (uint32_t{1} << (Bits - Low)) - 1;
      LostBits = (A.Data()[I] & Mask) != 0;
    }
  }
  int32_t Count = ShiftRight(Words, Bits);
  if (LostBits) {
    // AddMagnitude writes one limb beyond Count even without a carry, so the array needs that
    // room.
    Words.push_back(0);
    uint32_t One = 1;
    Count = AddMagnitude(Words.data(), Count, &One, 1, Words.data());
  }
  return FromMagnitude(std::move(Words), Count, A.Negative);
}

// ---- Division and modular arithmetic ------------------------------------------------------

void TBigInteger::SingleByteDivide(const TBigInteger& Dividend, const TBigInteger& Divisor,
                                   TBigInteger& Quotient, TBigInteger& Remainder) {
  // The one-limb divisor already has its own branch in DivideMagnitude, so both entry points share
  // one implementation.
  MultiByteDivide(Dividend, Divisor, Quotient, Remainder);
}

void TBigInteger::MultiByteDivide(const TBigInteger& Dividend, const TBigInteger& Divisor,
                                  TBigInteger& Quotient, TBigInteger& Remainder) {
  // Divides absolute values and ignores both signs, so quotient and remainder come out
  // non-negative. The outputs are assigned after the division is finished, when the operands are
  // no longer read.
  const TMagnitude A(Dividend), B(Divisor);
  TLongWordArr Q, R;
  int32_t NQ = 0, NR = 0;
  DivideMagnitudes(A, B, Q, NQ, R, NR);
  Quotient = FromMagnitude(std::move(Q), NQ, false);
  Remainder = FromMagnitude(std::move(R), NR, false);
}

TBigInteger TBigInteger::Div_(const TBigInteger& Other) const {
  const TMagnitude A(*this), B(Other);
  TLongWordArr Q, R;
  int32_t NQ = 0, NR = 0;
  DivideMagnitudes(A, B, Q, NQ, R, NR);
  ClearLongWords(R);
  // Rounds towards zero: -7 / 3 gives -2. Mod_ answers 2 for the same operands, so the two do not
  // recombine to the dividend when it is negative.
  return FromMagnitude(std::move(Q), NQ, A.Negative != B.Negative);
}

TBigInteger TBigInteger::Mod_(const TBigInteger& Modulus) const {
  const TMagnitude A(*this), M(Modulus);
  TLongWordArr Q, R;
  int32_t NQ = 0, NR = 0;
  DivideMagnitudes(A, M, Q, NQ, R, NR);
  ClearLongWords(Q);
  NR = Trimmed(R.data(), NR);
  // Keeps the result in 0..|Modulus| - 1. For -7 mod 3 the magnitudes leave 1, and 3 - 1 = 2 is
  // returned; a zero remainder must stay 0 and not become the modulus.
  if (A.Negative && !(NR == 1 && R[0] == 0)) {
    TLongWordArr Out(static_cast<size_t>(M.Count()) + 1);
    const int32_t N = SubtractMagnitude(M.Data(), M.Count(), R.data(), NR, Out.data());
    ClearLongWords(R);
    return FromMagnitude(std::move(Out), N, false);
  }
  return FromMagnitude(std::move(R), NR, false);
}

TBigInteger TBigInteger::ModInverse(const TBigInteger& Modulus) const {
  const TBigInteger M = Modulus.IsNegative() ? Modulus.Negate() : Modulus;
  if (M.IsZero()) Fail(TCode::seInvalidInputArgs);
  if (M.IsOne()) return TBigInteger(0);
  // Extended Euclid on (M, self mod M), keeping only the coefficient of self, modulo M.
  TBigInteger A = M, B = Mod_(M);
  // Throughout the loop P0 · self equals A and P1 · self equals B modulo M. For 3 modulo 7 the
  // pairs (A, P0) run (7, 0), (3, 1), (1, 5), and 3 · 5 = 15 leaves 1.
  TBigInteger P0(0), P1(1);
  while (!B.IsZero()) {
    TBigInteger Q, R;
    MultiByteDivide(A, B, Q, R);
    TBigInteger P = P0.Minus(P1.Mul(Q)).Mod_(M);
    P0 = std::move(P1);
    P1 = std::move(P);
    A = std::move(B);
    B = std::move(R);
  }
  // A is now the greatest common divisor; an inverse exists only when it is 1. A value divisible
  // by M skips the loop and fails here too.
  if (!A.IsOne()) Fail(TCode::seValueHasNoInverse);
  return P0;
}

void TBigInteger::PrepareForBarrettReduction() const {
  // The acquire load pairs with the release store at the end, so a thread that sees the flag set
  // also sees the finished FBarrettMu. The second test under the lock stops a waiting thread from
  // computing it again.
  if (FBarrettReady.load(std::memory_order_acquire)) return;
  const std::lock_guard<std::mutex> Guard(FLock);
  if (FBarrettReady.load(std::memory_order_relaxed)) return;
  if (IsNegativeOrZero()) Fail(TCode::seInvalidInputArgs);
  const int32_t K = Trimmed(Limbs.data(), LimbCount);
  // Builds 2^(64 K) directly: a single 1 in limb 2K with a zero sign limb above it. Its quotient
  // by the modulus is the constant that BarrettReduction multiplies by.
  TBigInteger Power;
  Power.Limbs.assign(static_cast<size_t>(2 * K) + 2, 0);
  Power.Limbs[2 * K] = 1;
  Power.LimbCount = 2 * K + 1;
  FBarrettMu = std::make_unique<TBigInteger>(Power.Div_(*this));
  FBarrettReady.store(true, std::memory_order_release);
}

TBigInteger TBigInteger::BarrettReduction(const TBigInteger& Modulus) const {
  if (!Modulus.FBarrettReady.load(std::memory_order_acquire)) Fail(TCode::seInvalidInputArgs);
  const TMagnitude X(*this);
  const uint32_t* N = Modulus.Limbs.data();
  const int32_t K = Trimmed(N, Modulus.LimbCount);
  // The precomputed constant covers inputs of up to 2K limbs; longer or negative ones go through
  // the ordinary division. An input with fewer limbs than the modulus is already reduced.
  if (X.Negative || X.Count() > 2 * K) return Mod_(Modulus);
  if (X.Count() < K) return TBigInteger(*this);
  const TBigInteger& Mu = *Modulus.FBarrettMu;
  const int32_t NMu = Trimmed(Mu.Limbs.data(), Mu.LimbCount);

  // q3 = floor(floor(x / b^(k-1)) * mu / b^(k+1)).
  const int32_t NQ1 = X.Count() - (K - 1);
  TLongWordArr Q2(static_cast<size_t>(NQ1 + NMu));
  MultiplyMagnitude(X.Data() + (K - 1), NQ1, Mu.Limbs.data(), NMu, Q2.data());
  // Dropping the low K + 1 limbs of the product gives an estimate of the quotient that can be
  // slightly too small but not too large.
  const int32_t NQ3 = std::max<int32_t>(0, NQ1 + NMu - (K + 1));
  const uint32_t* Q3 = Q2.data() + (K + 1);

  // r = (x mod b^(k+1)) - (q3 * n mod b^(k+1)), modulo b^(k+1).
  TLongWordArr R(static_cast<size_t>(K) + 2, 0);
  std::copy(X.Data(), X.Data() + std::min(X.Count(), K + 1), R.begin());
  // Working on K + 1 limbs is enough, because the true difference is below 3n and fits there;
  // borrows beyond the last limb cancel out.
  for (int32_t I = 0; I < NQ3 && I <= K; ++I) {
    const uint64_t Digit = Q3[I];
    if (Digit == 0) continue;
    // Subtract Digit * n * b^I, truncated to k + 1 limbs.
    uint64_t Carry = 0;
    int64_t Borrow = 0;
    for (int32_t J = 0; I + J <= K; ++J) {
      const uint64_t P = (J < K ? Digit * N[J] : 0) + Carry;
      Carry = P >> 32;
      const int64_t T = int64_t{R[I + J]} - static_cast<int64_t>(P & 0xFFFFFFFFu) - Borrow;
      R[I + J] = static_cast<uint32_t>(T);
      Borrow = T < 0 ? 1 : 0;
    }
  }
  R[K + 1] = 0;
  // The estimate is at most two short, so the loop below subtracts the modulus no more than twice.
  int32_t NR = Trimmed(R.data(), K + 1);
  while (CompareMagnitude(R.data(), NR, N, K) >= 0) NR = SubtractMagnitude(R.data(), NR, N, K, R.data());
  ClearLongWords(Q2);
  return FromMagnitude(std::move(R), NR, false);
}

TBigInteger TBigInteger::ModMul(const TBigInteger& Other, const TBigInteger& Modulus) const {
  // Raises when Modulus has not been prepared, since BarrettReduction checks for that.
  return Mul(Other).BarrettReduction(Modulus);
}

TBigInteger TBigInteger::ModPow(const TBigInteger& Exponent, const TBigInteger& Modulus) const {
  if (Exponent.IsNegative() || IsNegative()) Fail(TCode::seNegativeExponent);
  // Holds the absolute value of a negative modulus for the reference N below, so a positive
  // modulus is used without a copy.
  const TBigInteger Negated = Modulus.IsNegative() ? Modulus.Negate() : TBigInteger();
  const TBigInteger& N = Modulus.IsNegative() ? Negated : Modulus;
  if (N.IsZero()) Fail(TCode::seInvalidInputArgs);
  // Odd moduli of two limbs or more (RSA, DH) take the Montgomery route.
  if (N.IsOdd() && Trimmed(N.Limbs.data(), N.LimbCount) >= 2) return MontgomeryModPow(Mod_(N), Exponent, N);
  N.PrepareForBarrettReduction();
  const int32_t NCount = Trimmed(N.Limbs.data(), N.LimbCount);
  // A product with fewer limbs than N is already below it and is passed on unchanged.
  const auto Reduce = [&](TBigInteger&& Product) {
    return Trimmed(Product.Limbs.data(), Product.LimbCount) < NCount ? std::move(Product)
                                                                       : Product.BarrettReduction(N);
  };
  // Right to left: square t for every bit up to the highest set one, multiply it in where
  // a bit is set; stop early once the running square is 1.
  const int32_t TotalBits = Exponent.BitCount();
  TBigInteger T = Mod_(N);
  // Reducing the starting 1 makes a modulus of 1 give 0, also for an exponent of 0.
  TBigInteger Result = TBigInteger(1).Mod_(N);
  for (int32_t Bit = 0; Bit < TotalBits; ++Bit) {
    if (Exponent.GetBit(Bit) != 0) Result = Reduce(Result.Mul(T));
    if (Bit + 1 == TotalBits) break;
    T = Reduce(T.Mul(T));
    // Once the square is 1 the remaining factors are all 1. For 3^5 mod 8 the result is 3 after
    // bit 0, the square 9 mod 8 is 1, and 3 is the answer (243 = 30 · 8 + 3).
    if (T.IsOne()) break;
  }
  return Result;
}

std::string TBigInteger::ToString(int32_t Radix) const {
  static constexpr char Digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  if (Radix < 2 || Radix > 36) Fail(TCode::seInvalidIntegerRadix);
  const TMagnitude A(*this);
  if (A.IsZero()) return "0";
  // Divide by the largest power of the radix that fits a limb, then split each chunk.
  uint32_t Chunk = static_cast<uint32_t>(Radix);
  int ChunkDigits = 1;
  while (uint64_t{Chunk} * static_cast<uint32_t>(Radix) <= 0xFFFFFFFFu) {
    Chunk *= static_cast<uint32_t>(Radix);
    ++ChunkDigits;
  }
  TLongWordArr Words(A.Data(), A.Data() + A.Count());
  int32_t Count = A.Count();
  std::string Reversed;
  while (Count > 1 || Words[0] != 0) {
    uint64_t Rest = 0;
    for (int32_t I = Count - 1; I >= 0; --I) {
      const uint64_t Cur = Rest << 32 | Words[I];
      Words[I] = static_cast<uint32_t>(Cur / Chunk);
      Rest = Cur % Chunk;
    }
    Count = Trimmed(Words.data(), Count);
    const bool Last = Count == 1 && Words[0] == 0;
    // Inner chunks are written at full width with their zeros, the last one stops at its highest
    // digit. 5000000007 leaves 7 first, written as 7 and eight zeros, then 5; reversed, that reads
    // 5000000007.
    for (int I = 0; I < ChunkDigits && (!Last || Rest != 0); ++I) {
      Reversed += Digits[Rest % static_cast<uint32_t>(Radix)];
      Rest /= static_cast<uint32_t>(Radix);
    }
  }
  ClearLongWords(Words);
  if (A.Negative) Reversed += '-';
  return std::string(Reversed.rbegin(), Reversed.rend());
}
