#include "varrow/crypto/Varrow.Crypto.NistEc.h"

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

#include "base/Base.SecureBytes.h"
#include "varrow/crypto/Varrow.Crypto.EcCryptography.h"
#include "varrow/crypto/Varrow.Crypto.Rng.h"
#include "varrow/crypto/Varrow.Crypto.Support.h"
#include "varrow/crypto/Varrow.Crypto.Words.h"

namespace {

using VarrowWords::AddWithCarry;
using VarrowWords::SubtractWithBorrow;
using VarrowWords::u128;
using VarrowWords::ValueBarrier;
using VarrowWords::ZeroMask;

constexpr int MaxWords = 9;  // 576 bits: room for P-521

// Least significant word first; a curve uses its first N words, the rest stay zero.
struct TFieldElement {
  uint64_t W[MaxWords];
};

struct TProjectivePoint {
  TFieldElement X, Y, Z;
};

// The stack below the caller held field products, tables and points of the helpers it called;
// the public routines overwrite it before they return.
void ScrubStack() { SecureScrubStack<32768>(); }

struct TStackScrub {
  ~TStackScrub() { ScrubStack(); }
};

// A modulus with its Montgomery constants: MontFactor = -M^-1 mod 2^64, One = R mod M and
// R2 = R^2 mod M for R = 2^(64 N).
struct TModulus {
  TFieldElement M{}, One{}, R2{};
  uint64_t MontFactor = 0;
  int Bits = 0;
};

struct TCurveParameters {
  int WordCount = 0;
  int Size = 0;
  TModulus P, N;
  TFieldElement B{}, Gx{}, Gy{};  // Montgomery form modulo p
};

template <int N>
inline uint64_t FieldAddRaw(TFieldElement& R, const TFieldElement& A, const TFieldElement& B) {
  uint64_t Carry = 0;
#pragma GCC unroll 9
  for (int I = 0; I < N; ++I) Carry = AddWithCarry(R.W[I], A.W[I], B.W[I], Carry);
  return Carry;
}

template <int N>
inline uint64_t FieldSubtractRaw(TFieldElement& R, const TFieldElement& A, const TFieldElement& B) {
  uint64_t Borrow = 0;
#pragma GCC unroll 9
  for (int I = 0; I < N; ++I) Borrow = SubtractWithBorrow(R.W[I], A.W[I], B.W[I], Borrow);
  return Borrow;
}

// B where Mask is all ones, A where it is zero.
template <int N>
inline void FieldSelect(TFieldElement& R, const TFieldElement& A, const TFieldElement& B, uint64_t Mask) {
#pragma GCC unroll 9
  for (int I = 0; I < N; ++I) R.W[I] = A.W[I] ^ ((A.W[I] ^ B.W[I]) & Mask);
}

template <int N>
inline uint64_t FieldZeroMask(const TFieldElement& A) {
  uint64_t Or = 0;
  for (int I = 0; I < N; ++I) Or |= A.W[I];
  return ZeroMask(Or);
}

template <int N>
inline uint64_t FieldEqualMask(const TFieldElement& A, const TFieldElement& B) {
  uint64_t Or = 0;
  for (int I = 0; I < N; ++I) Or |= A.W[I] ^ B.W[I];
  return ZeroMask(Or);
}

template <int N>
inline void FieldAdd(TFieldElement& R, const TFieldElement& A, const TFieldElement& B, const TModulus& Mod) {
  TFieldElement S, T;
  const uint64_t Carry = FieldAddRaw<N>(S, A, B);
  const uint64_t Borrow = FieldSubtractRaw<N>(T, S, Mod.M);
  // T is the result when the sum overflowed or did not go below M.
  FieldSelect<N>(R, S, T, ValueBarrier(0 - (Carry | (Borrow ^ 1))));
}

template <int N>
inline void FieldSubtract(TFieldElement& R, const TFieldElement& A, const TFieldElement& B, const TModulus& Mod) {
  TFieldElement T;
  const uint64_t Mask = ValueBarrier(0 - FieldSubtractRaw<N>(T, A, B));
  uint64_t Carry = 0;
#pragma GCC unroll 9
  for (int I = 0; I < N; ++I) Carry = AddWithCarry(R.W[I], T.W[I], Mod.M.W[I] & Mask, Carry);
}

// Montgomery product modulo the P-256 prime p = 2^256 - 2^224 + 2^192 + 2^96 - 1 with R = 2^256.
// -p^-1 mod 2^64 is 1, so the quotient word is the low word itself; the lowest word of p is all
// ones (adding q p0 to the low word q leaves 0 and carries q) and the third is zero, so each
// reduction step needs two products instead of four. The words live in locals, not an array.
// Two forms compute the same five-word sum below 2p: a portable one and, on x86-64, one in
// assembly; both end in P256ReduceOnce.
constexpr uint64_t P256P0 = ~uint64_t{0}, P256P1 = 0x00000000FFFFFFFF, P256P3 = 0xFFFFFFFF00000001;

// R := T - p when T (five words, below 2p) is not below p, else T; chosen by a mask.
inline void P256ReduceOnce(TFieldElement& R, uint64_t T0, uint64_t T1, uint64_t T2, uint64_t T3, uint64_t T4) {
  uint64_t V0, V1, V2, V3;
  uint64_t Borrow = SubtractWithBorrow(V0, T0, P256P0, 0);
  Borrow = SubtractWithBorrow(V1, T1, P256P1, Borrow);
  Borrow = SubtractWithBorrow(V2, T2, 0, Borrow);
  Borrow = SubtractWithBorrow(V3, T3, P256P3, Borrow);
  const uint64_t Mask = ValueBarrier(0 - (T4 | (Borrow ^ 1)));
  R.W[0] = T0 ^ ((T0 ^ V0) & Mask);
  R.W[1] = T1 ^ ((T1 ^ V1) & Mask);
  R.W[2] = T2 ^ ((T2 ^ V2) & Mask);
  R.W[3] = T3 ^ ((T3 ^ V3) & Mask);
}

inline void P256MultiplyPortable(TFieldElement& R, const TFieldElement& A, const TFieldElement& B) {
  constexpr uint64_t P1 = P256P1, P3 = P256P3;
  uint64_t T0 = 0, T1 = 0, T2 = 0, T3 = 0, T4 = 0;
  const uint64_t A0 = A.W[0], A1 = A.W[1], A2 = A.W[2], A3 = A.W[3];
  for (int I = 0; I < 4; ++I) {
    const uint64_t Bi = B.W[I];
    u128 C = u128{A0} * Bi + T0;
    T0 = static_cast<uint64_t>(C);
    C = (C >> 64) + u128{A1} * Bi + T1;
    T1 = static_cast<uint64_t>(C);
    C = (C >> 64) + u128{A2} * Bi + T2;
    T2 = static_cast<uint64_t>(C);
    C = (C >> 64) + u128{A3} * Bi + T3;
    T3 = static_cast<uint64_t>(C);
    C = (C >> 64) + T4;
    T4 = static_cast<uint64_t>(C);
    const uint64_t T5 = static_cast<uint64_t>(C >> 64);
    // Add q p with q = T0 and shift one word down.
    const uint64_t Q = T0;
    C = u128{Q} * P1 + T1 + Q;
    T0 = static_cast<uint64_t>(C);
    C = (C >> 64) + T2;
    T1 = static_cast<uint64_t>(C);
    C = (C >> 64) + u128{Q} * P3 + T3;
    T2 = static_cast<uint64_t>(C);
    C = (C >> 64) + T4;
    T3 = static_cast<uint64_t>(C);
    T4 = T5 + static_cast<uint64_t>(C >> 64);
  }
  P256ReduceOnce(R, T0, T1, T2, T3, T4);
}

#if defined(__x86_64__)
inline void P256MultiplyCarryFlag(TFieldElement& R, const TFieldElement& A, const TFieldElement& B) {
  uint64_t T0 = 0, T1 = 0, T2 = 0, T3 = 0, T4 = 0;
  // GCC keeps the carries of 128-bit sums in extra registers and zeroes them again for every
  // word, which doubles the instruction count; this writes the same word-serial steps with the
  // carry flag. The five running words rotate through six registers, one place per row.
  static constexpr uint64_t P3Word = P256P3;
  uint64_t T5 = 0, Carry, Rax, Rdx;
  __asm__(
      "movq 0(%[a]), %%rax\n\t"
      "mulq 0(%[b])\n\t"
      "addq %%rax, %[t0]\n\t"
      "adcq $0, %%rdx\n\t"
      "movq %%rdx, %[c]\n\t"
      "movq 8(%[a]), %%rax\n\t"
      "mulq 0(%[b])\n\t"
      "addq %[c], %[t1]\n\t"
      "adcq $0, %%rdx\n\t"
      "addq %%rax, %[t1]\n\t"
      "adcq $0, %%rdx\n\t"
      "movq %%rdx, %[c]\n\t"
      "movq 16(%[a]), %%rax\n\t"
      "mulq 0(%[b])\n\t"
      "addq %[c], %[t2]\n\t"
      "adcq $0, %%rdx\n\t"
      "addq %%rax, %[t2]\n\t"
      "adcq $0, %%rdx\n\t"
      "movq %%rdx, %[c]\n\t"
      "movq 24(%[a]), %%rax\n\t"
      "mulq 0(%[b])\n\t"
      "addq %[c], %[t3]\n\t"
      "adcq $0, %%rdx\n\t"
      "addq %%rax, %[t3]\n\t"
      "adcq $0, %%rdx\n\t"
      "xorq %[t5], %[t5]\n\t"
      "addq %%rdx, %[t4]\n\t"
      "adcq $0, %[t5]\n\t"
      "movq %[t0], %%rax\n\t"
      "shlq $32, %%rax\n\t"
      "movq %[t0], %%rdx\n\t"
      "shrq $32, %%rdx\n\t"
      "addq %%rax, %[t1]\n\t"
      "adcq %%rdx, %[t2]\n\t"
      "adcq $0, %[t3]\n\t"
      "adcq $0, %[t4]\n\t"
      "adcq $0, %[t5]\n\t"
      "movq %[t0], %%rax\n\t"
      "mulq %[p3]\n\t"
      "addq %%rax, %[t3]\n\t"
      "adcq %%rdx, %[t4]\n\t"
      "adcq $0, %[t5]\n\t"
      "movq 0(%[a]), %%rax\n\t"
      "mulq 8(%[b])\n\t"
      "addq %%rax, %[t1]\n\t"
      "adcq $0, %%rdx\n\t"
      "movq %%rdx, %[c]\n\t"
      "movq 8(%[a]), %%rax\n\t"
      "mulq 8(%[b])\n\t"
      "addq %[c], %[t2]\n\t"
      "adcq $0, %%rdx\n\t"
      "addq %%rax, %[t2]\n\t"
      "adcq $0, %%rdx\n\t"
      "movq %%rdx, %[c]\n\t"
      "movq 16(%[a]), %%rax\n\t"
      "mulq 8(%[b])\n\t"
      "addq %[c], %[t3]\n\t"
      "adcq $0, %%rdx\n\t"
      "addq %%rax, %[t3]\n\t"
      "adcq $0, %%rdx\n\t"
      "movq %%rdx, %[c]\n\t"
      "movq 24(%[a]), %%rax\n\t"
      "mulq 8(%[b])\n\t"
      "addq %[c], %[t4]\n\t"
      "adcq $0, %%rdx\n\t"
      "addq %%rax, %[t4]\n\t"
      "adcq $0, %%rdx\n\t"
      "xorq %[t0], %[t0]\n\t"
      "addq %%rdx, %[t5]\n\t"
      "adcq $0, %[t0]\n\t"
      "movq %[t1], %%rax\n\t"
      "shlq $32, %%rax\n\t"
      "movq %[t1], %%rdx\n\t"
      "shrq $32, %%rdx\n\t"
      "addq %%rax, %[t2]\n\t"
      "adcq %%rdx, %[t3]\n\t"
      "adcq $0, %[t4]\n\t"
      "adcq $0, %[t5]\n\t"
      "adcq $0, %[t0]\n\t"
      "movq %[t1], %%rax\n\t"
      "mulq %[p3]\n\t"
      "addq %%rax, %[t4]\n\t"
      "adcq %%rdx, %[t5]\n\t"
      "adcq $0, %[t0]\n\t"
      "movq 0(%[a]), %%rax\n\t"
      "mulq 16(%[b])\n\t"
      "addq %%rax, %[t2]\n\t"
      "adcq $0, %%rdx\n\t"
      "movq %%rdx, %[c]\n\t"
      "movq 8(%[a]), %%rax\n\t"
      "mulq 16(%[b])\n\t"
      "addq %[c], %[t3]\n\t"
      "adcq $0, %%rdx\n\t"
      "addq %%rax, %[t3]\n\t"
      "adcq $0, %%rdx\n\t"
      "movq %%rdx, %[c]\n\t"
      "movq 16(%[a]), %%rax\n\t"
      "mulq 16(%[b])\n\t"
      "addq %[c], %[t4]\n\t"
      "adcq $0, %%rdx\n\t"
      "addq %%rax, %[t4]\n\t"
      "adcq $0, %%rdx\n\t"
      "movq %%rdx, %[c]\n\t"
      "movq 24(%[a]), %%rax\n\t"
      "mulq 16(%[b])\n\t"
      "addq %[c], %[t5]\n\t"
      "adcq $0, %%rdx\n\t"
      "addq %%rax, %[t5]\n\t"
      "adcq $0, %%rdx\n\t"
      "xorq %[t1], %[t1]\n\t"
      "addq %%rdx, %[t0]\n\t"
      "adcq $0, %[t1]\n\t"
      "movq %[t2], %%rax\n\t"
      "shlq $32, %%rax\n\t"
      "movq %[t2], %%rdx\n\t"
      "shrq $32, %%rdx\n\t"
      "addq %%rax, %[t3]\n\t"
      "adcq %%rdx, %[t4]\n\t"
      "adcq $0, %[t5]\n\t"
      "adcq $0, %[t0]\n\t"
      "adcq $0, %[t1]\n\t"
      "movq %[t2], %%rax\n\t"
      "mulq %[p3]\n\t"
      "addq %%rax, %[t5]\n\t"
      "adcq %%rdx, %[t0]\n\t"
      "adcq $0, %[t1]\n\t"
      "movq 0(%[a]), %%rax\n\t"
      "mulq 24(%[b])\n\t"
      "addq %%rax, %[t3]\n\t"
      "adcq $0, %%rdx\n\t"
      "movq %%rdx, %[c]\n\t"
      "movq 8(%[a]), %%rax\n\t"
      "mulq 24(%[b])\n\t"
      "addq %[c], %[t4]\n\t"
      "adcq $0, %%rdx\n\t"
      "addq %%rax, %[t4]\n\t"
      "adcq $0, %%rdx\n\t"
      "movq %%rdx, %[c]\n\t"
      "movq 16(%[a]), %%rax\n\t"
      "mulq 24(%[b])\n\t"
      "addq %[c], %[t5]\n\t"
      "adcq $0, %%rdx\n\t"
      "addq %%rax, %[t5]\n\t"
      "adcq $0, %%rdx\n\t"
      "movq %%rdx, %[c]\n\t"
      "movq 24(%[a]), %%rax\n\t"
      "mulq 24(%[b])\n\t"
      "addq %[c], %[t0]\n\t"
      "adcq $0, %%rdx\n\t"
      "addq %%rax, %[t0]\n\t"
      "adcq $0, %%rdx\n\t"
      "xorq %[t2], %[t2]\n\t"
      "addq %%rdx, %[t1]\n\t"
      "adcq $0, %[t2]\n\t"
      "movq %[t3], %%rax\n\t"
      "shlq $32, %%rax\n\t"
      "movq %[t3], %%rdx\n\t"
      "shrq $32, %%rdx\n\t"
      "addq %%rax, %[t4]\n\t"
      "adcq %%rdx, %[t5]\n\t"
      "adcq $0, %[t0]\n\t"
      "adcq $0, %[t1]\n\t"
      "adcq $0, %[t2]\n\t"
      "movq %[t3], %%rax\n\t"
      "mulq %[p3]\n\t"
      "addq %%rax, %[t0]\n\t"
      "adcq %%rdx, %[t1]\n\t"
      "adcq $0, %[t2]\n\t"
      : [t0] "+&r"(T0), [t1] "+&r"(T1), [t2] "+&r"(T2), [t3] "+&r"(T3), [t4] "+&r"(T4), [t5] "+&r"(T5),
        [c] "=&r"(Carry), "=&a"(Rax), "=&d"(Rdx)
      : [a] "r"(A.W), [b] "r"(B.W), [p3] "m"(P3Word), "m"(A.W), "m"(B.W)
      : "cc");
  // After four rows the words sit four registers on.
  const uint64_t W0 = T4, W1 = T5, W2 = T0, W3 = T1, W4 = T2;
  T0 = W0;
  T1 = W1;
  T2 = W2;
  T3 = W3;
  T4 = W4;
  P256ReduceOnce(R, T0, T1, T2, T3, T4);
}
#endif

inline void P256Multiply(TFieldElement& R, const TFieldElement& A, const TFieldElement& B) {
#if defined(__x86_64__)
  P256MultiplyCarryFlag(R, A, B);
#else
  P256MultiplyPortable(R, A, B);
#endif
}

// Montgomery product A*B/R mod M, word-serial (coarsely integrated operand scanning), with a
// masked final subtraction.
template <int N>
inline void FieldMultiplyGeneric(TFieldElement& R, const TFieldElement& A, const TFieldElement& B, const TModulus& Mod) {
  uint64_t T[N + 2] = {};
  for (int I = 0; I < N; ++I) {
    u128 C = 0;
    for (int J = 0; J < N; ++J) {
      C += u128{A.W[J]} * B.W[I] + T[J];
      T[J] = static_cast<uint64_t>(C);
      C >>= 64;
    }
    C += T[N];
    T[N] = static_cast<uint64_t>(C);
    T[N + 1] = static_cast<uint64_t>(C >> 64);
    const uint64_t Q = T[0] * Mod.MontFactor;
    C = u128{Q} * Mod.M.W[0] + T[0];
    C >>= 64;
    for (int J = 1; J < N; ++J) {
      C += u128{Q} * Mod.M.W[J] + T[J];
      T[J - 1] = static_cast<uint64_t>(C);
      C >>= 64;
    }
    C += T[N];
    T[N - 1] = static_cast<uint64_t>(C);
    T[N] = T[N + 1] + static_cast<uint64_t>(C >> 64);
  }
  TFieldElement U, V;
  for (int I = 0; I < N; ++I) U.W[I] = T[I];
  const uint64_t Borrow = FieldSubtractRaw<N>(V, U, Mod.M);
  FieldSelect<N>(R, U, V, ValueBarrier(0 - (T[N] | (Borrow ^ 1))));
}

// The P-256 prime (the only 4-word modulus whose Montgomery factor is 1) takes the specialised
// product; the branch is on the public modulus.
template <int N>
inline void FieldMultiply(TFieldElement& R, const TFieldElement& A, const TFieldElement& B, const TModulus& Mod) {
  if constexpr (N == 4) {
    if (Mod.MontFactor == 1) {
      P256Multiply(R, A, B);
      return;
    }
  }
  FieldMultiplyGeneric<N>(R, A, B, Mod);
}

template <int N>
inline void FieldSquare(TFieldElement& R, const TFieldElement& A, const TModulus& Mod) {
  FieldMultiply<N>(R, A, A, Mod);
}

template <int N>
void FieldToMontgomery(TFieldElement& R, const TFieldElement& A, const TModulus& Mod) {
  FieldMultiply<N>(R, A, Mod.R2, Mod);
}

template <int N>
void FieldFromMontgomery(TFieldElement& R, const TFieldElement& A, const TModulus& Mod) {
  TFieldElement Plain1{};
  Plain1.W[0] = 1;
  FieldMultiply<N>(R, A, Plain1, Mod);
}

// A^(M-2) in Montgomery form. The exponent is public, so a fixed 4-bit window indexes the
// table by its digits; the time does not depend on A.
template <int N>
void FieldInverse(TFieldElement& R, const TFieldElement& A, const TModulus& Mod) {
  TFieldElement E, Two{};
  Two.W[0] = 2;
  FieldSubtractRaw<N>(E, Mod.M, Two);
  TFieldElement Table[16];
  Table[0] = Mod.One;
  Table[1] = A;
  for (int I = 2; I < 16; ++I) FieldMultiply<N>(Table[I], Table[I - 1], A, Mod);
  TFieldElement Acc = Mod.One;
  for (int Nibble = N * 16 - 1; Nibble >= 0; --Nibble) {
    for (int K = 0; K < 4; ++K) FieldSquare<N>(Acc, Acc, Mod);
    const unsigned Digit = static_cast<unsigned>(E.W[Nibble / 16] >> (4 * (Nibble % 16))) & 15;
    FieldMultiply<N>(Acc, Acc, Table[Digit], Mod);
  }
  R = Acc;
  SecureWipe(Table, sizeof(Table));
  SecureWipe(&Acc, sizeof(Acc));
}

void FieldFromBytes(TFieldElement& R, const uint8_t* Bytes, int Count) {
  R = TFieldElement{};
  for (int I = 0; I < Count; ++I) {
    const int Pos = Count - 1 - I;  // byte I from the least significant end
    R.W[Pos / 8] |= uint64_t{Bytes[I]} << (8 * (Pos % 8));
  }
}

void FieldToBytes(uint8_t* Out, const TFieldElement& A, int Count) {
  for (int I = 0; I < Count; ++I) {
    const int Pos = Count - 1 - I;
    Out[I] = static_cast<uint8_t>(A.W[Pos / 8] >> (8 * (Pos % 8)));
  }
}

template <int N>
bool FieldLessThan(const TFieldElement& A, const TFieldElement& B) {
  TFieldElement T;
  return FieldSubtractRaw<N>(T, A, B) != 0;
}

// A - M when A >= M, else A (A below 2M).
template <int N>
void ReduceOnce(TFieldElement& R, const TFieldElement& A, const TModulus& Mod) {
  TFieldElement T;
  const uint64_t Borrow = FieldSubtractRaw<N>(T, A, Mod.M);
  FieldSelect<N>(R, T, A, ValueBarrier(0 - Borrow));
}

int FieldBitLength(const TFieldElement& A, int Words) {
  for (int I = Words - 1; I >= 0; --I)
    if (A.W[I] != 0) return 64 * I + 64 - __builtin_clzll(A.W[I]);
  return 0;
}

uint64_t CalculateMontgomeryFactor(uint64_t W) {
  if ((W & 1) == 0) throw EVarrowCryptoError("Montgomery modulus must be odd");
  uint64_t X = 1;
  for (int I = 0; I < 6; ++I) X *= 2 - W * X;
  return 0 - X;
}

int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  throw EVarrowCryptoError("Invalid hexadecimal curve parameter");
}

TFieldElement FieldFromHex(std::string_view Hex) {
  if (Hex.size() % 2 != 0) throw EVarrowCryptoError("Curve parameters must contain complete bytes");
  std::vector<uint8_t> Bytes(Hex.size() / 2);
  for (size_t I = 0; I < Bytes.size(); ++I)
    Bytes[I] = static_cast<uint8_t>(HexDigit(Hex[2 * I]) << 4 | HexDigit(Hex[2 * I + 1]));
  TFieldElement R;
  FieldFromBytes(R, Bytes.data(), static_cast<int>(Bytes.size()));
  return R;
}

template <int N>
TModulus PrepareModulus(const TFieldElement& M) {
  TModulus Mod;
  Mod.M = M;
  Mod.MontFactor = CalculateMontgomeryFactor(M.W[0]);
  Mod.Bits = FieldBitLength(M, N);
  // 2^(64 N) and 2^(128 N) modulo M by modular doublings of 1.
  TFieldElement X{};
  X.W[0] = 1;
  for (int I = 0; I < 128 * N; ++I) {
    FieldAdd<N>(X, X, X, Mod);
    if (I == 64 * N - 1) Mod.One = X;
  }
  Mod.R2 = X;
  return Mod;
}

struct TCurveText {
  const char *P, *N, *B, *Gx, *Gy;
};

constexpr TCurveText CurveTexts[] = {
    {"FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF",
     "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551",
     "5AC635D8AA3A93E7B3EBBD55769886BC651D06B0CC53B0F63BCE3C3E27D2604B",
     "6B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296",
     "4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5"},
    {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFF0000000000000000FFFFFFFF",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFC7634D81F4372DDF581A0DB248B0A77AECEC196ACCC52973",
     "B3312FA7E23EE7E4988E056BE3F82D19181D9C6EFE8141120314088F5013875AC656398D8A2ED19D2A85C8EDD3EC2AEF",
     "AA87CA22BE8B05378EB1C71EF320AD746E1D3B628BA79B9859F741E082542A385502F25DBF55296C3A545E3872760AB7",
     "3617DE4A96262C6F5D9E98BF9292DC29F8F41DBD289A147CE9DA3113B5F0B8C00A60B1CE1D7E819D7A431D7C90EA0E5F"},
    {"01FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
     "01FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFA51868783BF2F966B7FCC0148F709A5D03BB5C9B8899C47AEBB6FB71E91386409",
     "0051953EB9618E1C9A1F929A21A0B68540EEA2DA725B99B315F3B8B489918EF109E156193951EC7E937B1652C0BD3BB1BF073573DF883D2C34F1EF451FD46B503F00",
     "00C6858E06B70404E9CD9E3ECB662395B4429C648139053FB521F828AF606B4D3DBAA14B5E77EFE75928FE1DC127A2FFA8DE3348B3C1856A429BF97E7E31C2E5BD66",
     "011839296A789A3BC0045C8A5FB42C7D1BD998F54449579B446817AFBD17273E662C97EE72995EF42640C550B9013FAD0761353C7086A272C24088BE94769FD16650"},
};

template <int N>
TCurveParameters PrepareCurve(const TCurveText& Text, int Size) {
  TCurveParameters C;
  C.WordCount = N;
  C.Size = Size;
  C.P = PrepareModulus<N>(FieldFromHex(Text.P));
  C.N = PrepareModulus<N>(FieldFromHex(Text.N));
  FieldToMontgomery<N>(C.B, FieldFromHex(Text.B), C.P);
  FieldToMontgomery<N>(C.Gx, FieldFromHex(Text.Gx), C.P);
  FieldToMontgomery<N>(C.Gy, FieldFromHex(Text.Gy), C.P);
  return C;
}

// Jacobian doubling for a = -3. Z = 0 stays at infinity.
template <int N>
void PointDouble(TProjectivePoint& R, const TProjectivePoint& P, const TModulus& Mod) {
  struct {
    TFieldElement Delta, Gamma, Beta, Alpha, T1, T2, X3, Y3, Z3;
  } T;
  FieldSquare<N>(T.Delta, P.Z, Mod);
  FieldSquare<N>(T.Gamma, P.Y, Mod);
  FieldMultiply<N>(T.Beta, P.X, T.Gamma, Mod);
  FieldSubtract<N>(T.T1, P.X, T.Delta, Mod);
  FieldAdd<N>(T.T2, P.X, T.Delta, Mod);
  FieldMultiply<N>(T.Alpha, T.T1, T.T2, Mod);
  FieldAdd<N>(T.T1, T.Alpha, T.Alpha, Mod);
  FieldAdd<N>(T.Alpha, T.T1, T.Alpha, Mod);
  // X3 = alpha^2 - 8 beta
  FieldSquare<N>(T.X3, T.Alpha, Mod);
  FieldAdd<N>(T.T1, T.Beta, T.Beta, Mod);
  FieldAdd<N>(T.T1, T.T1, T.T1, Mod);  // 4 beta
  FieldAdd<N>(T.T2, T.T1, T.T1, Mod);  // 8 beta
  FieldSubtract<N>(T.X3, T.X3, T.T2, Mod);
  // Z3 = (Y + Z)^2 - gamma - delta
  FieldAdd<N>(T.Z3, P.Y, P.Z, Mod);
  FieldSquare<N>(T.Z3, T.Z3, Mod);
  FieldSubtract<N>(T.Z3, T.Z3, T.Gamma, Mod);
  FieldSubtract<N>(T.Z3, T.Z3, T.Delta, Mod);
  // Y3 = alpha (4 beta - X3) - 8 gamma^2
  FieldSubtract<N>(T.T1, T.T1, T.X3, Mod);
  FieldMultiply<N>(T.Y3, T.Alpha, T.T1, Mod);
  FieldSquare<N>(T.T2, T.Gamma, Mod);
  FieldAdd<N>(T.T2, T.T2, T.T2, Mod);
  FieldAdd<N>(T.T2, T.T2, T.T2, Mod);
  FieldAdd<N>(T.T2, T.T2, T.T2, Mod);
  FieldSubtract<N>(T.Y3, T.Y3, T.T2, Mod);
  R.X = T.X3;
  R.Y = T.Y3;
  R.Z = T.Z3;
}

template <int N>
void PointSelect(TProjectivePoint& R, const TProjectivePoint& A, const TProjectivePoint& B, uint64_t Mask) {
  FieldSelect<N>(R.X, A.X, B.X, Mask);
  FieldSelect<N>(R.Y, A.Y, B.Y, Mask);
  FieldSelect<N>(R.Z, A.Z, B.Z, Mask);
}

template <int N>
TProjectivePoint Infinity(const TModulus& Mod) {
  TProjectivePoint R{};
  R.Y = Mod.One;
  return R;
}

// The sum's X3 = r^2 - H^3 - 2 V and Y3 = r (V - X3) - S1 H^3, where both additions meet.
template <int N>
void AddFinishXY(TProjectivePoint& Sum, const TFieldElement& Rr, const TFieldElement& HHH, const TFieldElement& V,
                 const TFieldElement& S1, const TModulus& Mod) {
  TFieldElement T;
  FieldSquare<N>(Sum.X, Rr, Mod);
  FieldSubtract<N>(Sum.X, Sum.X, HHH, Mod);
  FieldSubtract<N>(Sum.X, Sum.X, V, Mod);
  FieldSubtract<N>(Sum.X, Sum.X, V, Mod);
  FieldSubtract<N>(T, V, Sum.X, Mod);
  FieldMultiply<N>(Sum.Y, Rr, T, Mod);
  FieldMultiply<N>(T, S1, HHH, Mod);
  FieldSubtract<N>(Sum.Y, Sum.Y, T, Mod);
}

// An input at infinity makes the sum the other input; chosen by masks, not branches.
template <int N>
void SelectInfiniteInputs(TProjectivePoint& Sum, const TProjectivePoint& P1, const TProjectivePoint& P2) {
  PointSelect<N>(Sum, Sum, P2, FieldZeroMask<N>(P1.Z));
  PointSelect<N>(Sum, Sum, P1, FieldZeroMask<N>(P2.Z));
}

// Jacobian addition that is correct for every pair of inputs (equal points, opposite points,
// either at infinity) and takes the same path for all of them: the special cases are chosen
// by masks. TDoubling::dbSkip leaves out the doubling for equal inputs where the caller's
// structure rules them out (a window ladder over a scalar below n never adds a point to
// itself); dbAlways computes it on every call.
enum class TDoubling { dbAlways, dbSkip };

template <int N, TDoubling Doubling = TDoubling::dbAlways>
void PointAdd(TProjectivePoint& R, const TProjectivePoint& P1, const TProjectivePoint& P2, const TModulus& Mod) {
  struct {
    TFieldElement Z1Z1, Z2Z2, U1, U2, S1, S2, H, Rr, HH, HHH, V, T;
    TProjectivePoint Sum, D;
  } T;
  FieldSquare<N>(T.Z1Z1, P1.Z, Mod);
  FieldSquare<N>(T.Z2Z2, P2.Z, Mod);
  FieldMultiply<N>(T.U1, P1.X, T.Z2Z2, Mod);
  FieldMultiply<N>(T.U2, P2.X, T.Z1Z1, Mod);
  FieldMultiply<N>(T.T, P2.Z, T.Z2Z2, Mod);
  FieldMultiply<N>(T.S1, P1.Y, T.T, Mod);
  FieldMultiply<N>(T.T, P1.Z, T.Z1Z1, Mod);
  FieldMultiply<N>(T.S2, P2.Y, T.T, Mod);
  FieldSubtract<N>(T.H, T.U2, T.U1, Mod);
  FieldSubtract<N>(T.Rr, T.S2, T.S1, Mod);
  FieldSquare<N>(T.HH, T.H, Mod);
  FieldMultiply<N>(T.HHH, T.H, T.HH, Mod);
  FieldMultiply<N>(T.V, T.U1, T.HH, Mod);
  AddFinishXY<N>(T.Sum, T.Rr, T.HHH, T.V, T.S1, Mod);
  // Z3 = Z1 Z2 H
  FieldMultiply<N>(T.T, P1.Z, P2.Z, Mod);
  FieldMultiply<N>(T.Sum.Z, T.T, T.H, Mod);
  if constexpr (Doubling == TDoubling::dbAlways) PointDouble<N>(T.D, P1, Mod);

  const uint64_t HZero = FieldZeroMask<N>(T.H);
  const uint64_t Same = HZero & FieldZeroMask<N>(T.Rr);
  const uint64_t Opposite = HZero & ~Same;
  PointSelect<N>(T.Sum, T.Sum, Infinity<N>(Mod), Opposite);
  if constexpr (Doubling == TDoubling::dbAlways) PointSelect<N>(T.Sum, T.Sum, T.D, Same);
  SelectInfiniteInputs<N>(T.Sum, P1, P2);
  R = T.Sum;
}

// P1 + P2 for P2 affine (Z2 = one) or at infinity (Z2 = 0), as the base table's entries are:
// eleven products instead of sixteen. Opposite points and either input at infinity are chosen
// by masks; equal inputs give Z = 0 as in PointAdd with dbSkip, so callers rule them out or
// look at them (PointAddPublic).
template <int N>
void PointAddMixed(TProjectivePoint& R, const TProjectivePoint& P1, const TProjectivePoint& P2, const TModulus& Mod) {
  struct {
    TFieldElement Z1Z1, U2, S2, H, Rr, HH, HHH, V, T;
    TProjectivePoint Sum;
  } T;
  FieldSquare<N>(T.Z1Z1, P1.Z, Mod);
  FieldMultiply<N>(T.U2, P2.X, T.Z1Z1, Mod);
  FieldMultiply<N>(T.T, P1.Z, T.Z1Z1, Mod);
  FieldMultiply<N>(T.S2, P2.Y, T.T, Mod);
  FieldSubtract<N>(T.H, T.U2, P1.X, Mod);
  FieldSubtract<N>(T.Rr, T.S2, P1.Y, Mod);
  FieldSquare<N>(T.HH, T.H, Mod);
  FieldMultiply<N>(T.HHH, T.H, T.HH, Mod);
  FieldMultiply<N>(T.V, P1.X, T.HH, Mod);
  AddFinishXY<N>(T.Sum, T.Rr, T.HHH, T.V, P1.Y, Mod);
  // Z3 = Z1 H
  FieldMultiply<N>(T.Sum.Z, P1.Z, T.H, Mod);

  const uint64_t HZero = FieldZeroMask<N>(T.H);
  const uint64_t Opposite = HZero & ~FieldZeroMask<N>(T.Rr);
  PointSelect<N>(T.Sum, T.Sum, Infinity<N>(Mod), Opposite);
  SelectInfiniteInputs<N>(T.Sum, P1, P2);
  R = T.Sum;
}

enum class TAddend { adJacobian, adAffine };

// Variable-time addition for public points only (verification). The complete addition without
// its doubling covers every case but equal inputs, which give Z = 0 there; that rare case is
// told apart from opposite inputs by comparing the points and then doubled. adAffine: P2 is
// affine or at infinity (a base-table entry) and the mixed addition serves.
template <int N, TAddend Addend = TAddend::adJacobian>
void PointAddPublic(TProjectivePoint& R, const TProjectivePoint& P1, const TProjectivePoint& P2, const TModulus& Mod) {
  const bool Finite1 = FieldZeroMask<N>(P1.Z) == 0, Finite2 = FieldZeroMask<N>(P2.Z) == 0;
  TProjectivePoint Sum;
  if constexpr (Addend == TAddend::adAffine)
    PointAddMixed<N>(Sum, P1, P2, Mod);
  else
    PointAdd<N, TDoubling::dbSkip>(Sum, P1, P2, Mod);
  if (Finite1 && Finite2 && FieldZeroMask<N>(Sum.Z) != 0) {
    // X1 Z2^2 = X2 Z1^2 here (H = 0); the points are equal when also Y1 Z2^3 = Y2 Z1^3.
    TFieldElement Z1Z1, Z2Z2, L, Rt;
    FieldSquare<N>(Z1Z1, P1.Z, Mod);
    FieldSquare<N>(Z2Z2, P2.Z, Mod);
    FieldMultiply<N>(Z1Z1, Z1Z1, P1.Z, Mod);
    FieldMultiply<N>(Z2Z2, Z2Z2, P2.Z, Mod);
    FieldMultiply<N>(L, P1.Y, Z2Z2, Mod);
    FieldMultiply<N>(Rt, P2.Y, Z1Z1, Mod);
    if (FieldEqualMask<N>(L, Rt) != 0) {
      PointDouble<N>(R, P1, Mod);
      return;
    }
  }
  R = Sum;
}

// Digit Index (0 = least significant) of a big-endian scalar of Size bytes, 4 bits wide.
inline unsigned ScalarNibble(const uint8_t* Scalar, int Size, int Index) {
  return (Scalar[Size - 1 - Index / 2] >> (4 * (Index & 1))) & 15;
}

// R := the entry Digit of Table (entry 0 being the point at infinity when Table has 15
// entries for digits 1..15). Every entry is read; the digit only shapes the masks.
template <int N>
void TableLookup(TProjectivePoint& R, const TProjectivePoint* Table, unsigned Digit, const TModulus& Mod) {
  R = Infinity<N>(Mod);
  for (unsigned I = 1; I < 16; ++I) PointSelect<N>(R, R, Table[I - 1], ZeroMask(uint64_t{I ^ Digit}));
}

// Scalar * P with fixed 4-bit windows: 4 doublings and one complete addition per window, the
// added multiple taken from a full table scan. The work is the same for every scalar.
template <int N>
void ScalarMultiply(TProjectivePoint& R, const TProjectivePoint& P, const uint8_t* Scalar, int Size,
                    const TModulus& Mod) {
  struct {
    TProjectivePoint Table[15];
    TProjectivePoint Acc, Entry;
  } T;
  T.Table[0] = P;
  PointDouble<N>(T.Table[1], P, Mod);
  // (I - 1) P and P differ for I >= 2 (P has order n), so no doubling is needed in these sums.
  for (int I = 2; I < 15; ++I) PointAdd<N, TDoubling::dbSkip>(T.Table[I], T.Table[I - 1], P, Mod);
  T.Acc = Infinity<N>(Mod);
  for (int Index = 2 * Size - 1; Index >= 0; --Index) {
    for (int K = 0; K < 4; ++K) PointDouble<N>(T.Acc, T.Acc, Mod);
    TableLookup<N>(T.Entry, T.Table, ScalarNibble(Scalar, Size, Index), Mod);
    // Acc = 16 k' P and Entry = d P with d < 16 and k' below n / 16: never equal but at 0.
    PointAdd<N, TDoubling::dbSkip>(T.Acc, T.Acc, T.Entry, Mod);
  }
  R = T.Acc;
  SecureWipe(&T, sizeof(T));
}

// d*j*16^w*G for every window w and digit j = 1..15, so a multiple of G needs one table scan
// and one mixed addition per window and no doubling. The entries are affine (Z = one). Built
// once per curve; holds public points only.
struct TBaseTable {
  std::vector<TProjectivePoint> Entries;  // window-major, 15 per window
};

// Makes every (finite) point affine with one inversion: the inverse of the product of all Z
// is unwound into each Z's inverse by the prefix products.
template <int N>
void PointsToAffine(std::vector<TProjectivePoint>& Points, const TModulus& Mod) {
  std::vector<TFieldElement> Prefix(Points.size());
  TFieldElement Acc = Mod.One, Inv, ZInv, ZInv2;
  for (size_t I = 0; I < Points.size(); ++I) {
    FieldMultiply<N>(Acc, Acc, Points[I].Z, Mod);
    Prefix[I] = Acc;
  }
  FieldInverse<N>(Inv, Acc, Mod);
  for (size_t I = Points.size(); I-- > 0;) {
    if (I > 0) {
      FieldMultiply<N>(ZInv, Inv, Prefix[I - 1], Mod);
      FieldMultiply<N>(Inv, Inv, Points[I].Z, Mod);
    } else {
      ZInv = Inv;
    }
    FieldSquare<N>(ZInv2, ZInv, Mod);
    FieldMultiply<N>(Points[I].X, Points[I].X, ZInv2, Mod);
    FieldMultiply<N>(ZInv2, ZInv2, ZInv, Mod);
    FieldMultiply<N>(Points[I].Y, Points[I].Y, ZInv2, Mod);
    Points[I].Z = Mod.One;
  }
}

template <int N>
TBaseTable BuildBaseTable(const TCurveParameters& C) {
  TBaseTable Table;
  const int Windows = 2 * C.Size;
  Table.Entries.resize(static_cast<size_t>(Windows) * 15);
  TProjectivePoint Base{C.Gx, C.Gy, C.P.One};
  for (int W = 0; W < Windows; ++W) {
    TProjectivePoint* Row = &Table.Entries[static_cast<size_t>(W) * 15];
    Row[0] = Base;
    PointDouble<N>(Row[1], Base, C.P);
    for (int I = 2; I < 15; ++I) PointAdd<N, TDoubling::dbSkip>(Row[I], Row[I - 1], Base, C.P);
    PointDouble<N>(Base, Row[7], C.P);  // 16 * Base
  }
  PointsToAffine<N>(Table.Entries, C.P);
  return Table;
}

template <int N>
void BaseMultiply(TProjectivePoint& R, const TCurveParameters& C, const TBaseTable& Table, const uint8_t* Scalar) {
  struct {
    TProjectivePoint Acc, Entry;
  } T;
  T.Acc = Infinity<N>(C.P);
  for (int W = 0; W < 2 * C.Size; ++W) {
    TableLookup<N>(T.Entry, &Table.Entries[static_cast<size_t>(W) * 15], ScalarNibble(Scalar, C.Size, W), C.P);
    // Acc is a multiple of G below 16^W and Entry d 16^W G: equal only when both are 0.
    PointAddMixed<N>(T.Acc, T.Acc, T.Entry, C.P);
  }
  R = T.Acc;
  SecureWipe(&T, sizeof(T));
}

// u1 G from the base table in variable time (u1 is public): each window's entry is read
// directly and zero digits add nothing.
template <int N>
void BaseMultiplyPublic(TProjectivePoint& R, const TCurveParameters& C, const TBaseTable& Table, const uint8_t* Scalar) {
  R = Infinity<N>(C.P);
  for (int W = 0; W < 2 * C.Size; ++W) {
    const unsigned Digit = ScalarNibble(Scalar, C.Size, W);
    if (Digit != 0) PointAddPublic<N, TAddend::adAffine>(R, R, Table.Entries[static_cast<size_t>(W) * 15 + Digit - 1], C.P);
  }
}

// Width-5 non-adjacent form of the N-word value K (public): digits odd in -15..15 or zero, any
// nonzero digit followed by at least four zeros. Returns the digit count (at most 64 N + 1).
// Only the curve's N words are read: the words above them are not kept zero by the field code.
template <int N>
int PublicWnaf(int8_t* Digits, const TFieldElement& Value) {
  uint64_t K[N];
  for (int I = 0; I < N; ++I) K[I] = Value.W[I];
  auto NonZero = [&K] {
    uint64_t Or = 0;
    for (int I = 0; I < N; ++I) Or |= K[I];
    return Or != 0;
  };
  int Count = 0;
  while (NonZero()) {
    int Digit = 0;
    if ((K[0] & 1) != 0) {
      Digit = static_cast<int>(K[0] & 31);
      if (Digit >= 16) Digit -= 32;
      // K -= Digit: the low five bits become zero. K + 15 stays below 2^(64 N) since K < n.
      if (Digit > 0) {
        uint64_t Borrow = static_cast<uint64_t>(Digit);
        for (int I = 0; I < N && Borrow != 0; ++I) {
          const uint64_t Old = K[I];
          K[I] = Old - Borrow;
          Borrow = K[I] > Old ? 1 : 0;
        }
      } else {
        uint64_t Carry = static_cast<uint64_t>(-Digit);
        for (int I = 0; I < N && Carry != 0; ++I) {
          K[I] += Carry;
          Carry = K[I] < Carry ? 1 : 0;
        }
      }
    }
    Digits[Count++] = static_cast<int8_t>(Digit);
    for (int I = 0; I < N; ++I) K[I] = (K[I] >> 1) | (I + 1 < N ? K[I + 1] << 63 : 0);
  }
  return Count;
}

// u2 Q in variable time (u2 and Q are public): width-5 NAF over the odd multiples Q .. 15 Q,
// one doubling per digit and one addition per nonzero digit.
template <int N>
void ScalarMultiplyPublic(TProjectivePoint& R, const TProjectivePoint& P, const TFieldElement& K, const TModulus& Mod) {
  TProjectivePoint Odd[8], Twice;
  Odd[0] = P;
  PointDouble<N>(Twice, P, Mod);
  for (int I = 1; I < 8; ++I) PointAddPublic<N>(Odd[I], Odd[I - 1], Twice, Mod);
  int8_t Digits[MaxWords * 64 + 1];
  const int Count = PublicWnaf<N>(Digits, K);
  R = Infinity<N>(Mod);
  const TFieldElement Zero{};
  for (int I = Count - 1; I >= 0; --I) {
    PointDouble<N>(R, R, Mod);
    const int Digit = Digits[I];
    if (Digit == 0) continue;
    TProjectivePoint Entry = Odd[(Digit < 0 ? -Digit : Digit) / 2];
    if (Digit < 0) FieldSubtract<N>(Entry.Y, Zero, Entry.Y, Mod);
    PointAddPublic<N>(R, R, Entry, Mod);
  }
}

template <int N>
void PointToAffine(TFieldElement& X, TFieldElement& Y, const TProjectivePoint& P, const TModulus& Mod) {
  struct {
    TFieldElement Zi, Zi2, Zi3;
  } T;
  FieldInverse<N>(T.Zi, P.Z, Mod);
  FieldSquare<N>(T.Zi2, T.Zi, Mod);
  FieldMultiply<N>(T.Zi3, T.Zi2, T.Zi, Mod);
  FieldMultiply<N>(X, P.X, T.Zi2, Mod);
  FieldMultiply<N>(Y, P.Y, T.Zi3, Mod);
  SecureWipe(&T, sizeof(T));
}

// Y^2 = X^3 - 3 X + b for affine Montgomery coordinates.
template <int N>
bool PointIsOnCurve(const TProjectivePoint& P, const TCurveParameters& C) {
  TFieldElement L, R, T;
  FieldSquare<N>(L, P.Y, C.P);
  FieldSquare<N>(R, P.X, C.P);
  FieldMultiply<N>(R, R, P.X, C.P);
  FieldAdd<N>(T, P.X, P.X, C.P);
  FieldAdd<N>(T, T, P.X, C.P);
  FieldSubtract<N>(R, R, T, C.P);
  FieldAdd<N>(R, R, C.B, C.P);
  return FieldEqualMask<N>(L, R) != 0;
}

// The prepared parameters of the curve with N words (4: P-256, 6: P-384, 9: P-521), built
// once; they hold public constants only.
template <int N>
const TCurveParameters& LoadCurve() {
  constexpr int Index = N == 4 ? 0 : N == 6 ? 1 : 2;
  static const TCurveParameters C = PrepareCurve<N>(CurveTexts[Index], Index == 0 ? 32 : Index == 1 ? 48 : 66);
  return C;
}

template <int N>
const TBaseTable& BaseTable(const TCurveParameters& C) {
  static const TBaseTable Table = BuildBaseTable<N>(C);
  return Table;
}

void CheckPrivateKey(const TCurveParameters& C, std::span<const uint8_t> Key, TFieldElement& D) {
  if (Key.size() != static_cast<size_t>(C.Size))
    throw EVarrowCryptoError(VarrowCryptoFormat("EC private key must be %d bytes", {std::to_string(C.Size)}));
  FieldFromBytes(D, Key.data(), C.Size);
  TFieldElement T;
  uint64_t Borrow = 0, Or = 0;
  for (int I = 0; I < C.WordCount; ++I) {
    const u128 Diff = u128{D.W[I]} - C.N.M.W[I] - Borrow;
    T.W[I] = static_cast<uint64_t>(Diff);
    Borrow = static_cast<uint64_t>(Diff >> 64) & 1;
    Or |= D.W[I];
  }
  SecureWipe(&T, sizeof(T));
  // One branch on the combined verdict: a refused key is discarded anyway.
  if ((ZeroMask(Or) | (0 - (Borrow ^ 1))) != 0) {
    SecureWipe(&D, sizeof(D));
    throw EVarrowCryptoError("EC private key is outside the valid range");
  }
}

template <int N>
TProjectivePoint DecodePeerPublicKey(const TCurveParameters& C, std::span<const uint8_t> Peer) {
  if (Peer.size() != static_cast<size_t>(2 * C.Size + 1) || Peer[0] != 4)
    throw EVarrowCryptoError("EC public key must be an uncompressed point");
  TFieldElement X, Y;
  FieldFromBytes(X, Peer.data() + 1, C.Size);
  FieldFromBytes(Y, Peer.data() + 1 + C.Size, C.Size);
  if (!FieldLessThan<N>(X, C.P.M) || !FieldLessThan<N>(Y, C.P.M))
    throw EVarrowCryptoError("EC public key coordinates are outside the field");
  TProjectivePoint Q;
  FieldToMontgomery<N>(Q.X, X, C.P);
  FieldToMontgomery<N>(Q.Y, Y, C.P);
  Q.Z = C.P.One;
  SecureWipe(&X, sizeof(X));
  SecureWipe(&Y, sizeof(Y));
  if (!PointIsOnCurve<N>(Q, C)) throw EVarrowCryptoError("EC public key is not on the selected curve");
  return Q;
}

// The leftmost bits of the digest, as many as n has: keep at most size bytes, then shift right
// once by the surplus bits; finally reduce once modulo n.
template <int N>
void DigestToScalar(TFieldElement& E, const TCurveParameters& C, std::span<const uint8_t> Digest) {
  const int Count = std::min(static_cast<int>(Digest.size()), C.Size);
  FieldFromBytes(E, Digest.data(), Count);
  const int Shift = 8 * Count - C.N.Bits;
  if (Shift > 0) {
    for (int I = 0; I < N; ++I) E.W[I] = (E.W[I] >> Shift) | (I + 1 < N ? E.W[I + 1] << (64 - Shift) : 0);
  }
  ReduceOnce<N>(E, E, C.N);
}

TBytes EncodeDerInteger(const TFieldElement& V, int Size) {
  TBytes Buffer(static_cast<size_t>(Size));
  FieldToBytes(Buffer.data(), V, Size);
  size_t Start = 0;
  while (Start + 1 < Buffer.size() && Buffer[Start] == 0) ++Start;
  TBytes Out;
  if ((Buffer[Start] & 0x80) != 0) Out.push_back(0);
  Out.insert(Out.end(), Buffer.begin() + static_cast<std::ptrdiff_t>(Start), Buffer.end());
  return Out;
}

TBytes EncodeEcdsaSignature(const TFieldElement& R, const TFieldElement& S, int Size) {
  const TBytes Rb = EncodeDerInteger(R, Size), Sb = EncodeDerInteger(S, Size);
  const size_t L = Rb.size() + Sb.size() + 4;
  TBytes Out{0x30};
  if (L >= 128) Out.push_back(0x81);
  Out.push_back(static_cast<uint8_t>(L));
  Out.push_back(0x02);
  Out.push_back(static_cast<uint8_t>(Rb.size()));
  Out.insert(Out.end(), Rb.begin(), Rb.end());
  Out.push_back(0x02);
  Out.push_back(static_cast<uint8_t>(Sb.size()));
  Out.insert(Out.end(), Sb.begin(), Sb.end());
  return Out;
}

// The affine x-coordinate of P out of Montgomery form, as Size big-endian bytes.
template <int N>
TBytes AffineXBytes(const TProjectivePoint& P, const TCurveParameters& C) {
  TFieldElement X, Y;
  PointToAffine<N>(X, Y, P, C.P);
  FieldFromMontgomery<N>(X, X, C.P);
  TBytes Out(static_cast<size_t>(C.Size));
  FieldToBytes(Out.data(), X, C.Size);
  SecureWipe(&X, sizeof(X));
  SecureWipe(&Y, sizeof(Y));
  return Out;
}

template <int N>
TBytes PublicKeyImpl(const TCurveParameters& C, std::span<const uint8_t> PrivateKey) {
  TStackScrub Scrub;
  struct {
    TFieldElement D, X, Y;
    TProjectivePoint R;
    uint8_t Scalar[72];
  } T;
  struct TWipeOnExit {
    void* P;
    size_t Size;
    ~TWipeOnExit() { SecureWipe(P, Size); }
  } Guard{&T, sizeof(T)};
  CheckPrivateKey(C, PrivateKey, T.D);
  FieldToBytes(T.Scalar, T.D, C.Size);
  BaseMultiply<N>(T.R, C, BaseTable<N>(C), T.Scalar);
  if (FieldZeroMask<N>(T.R.Z) != 0) throw EVarrowCryptoError("EC public-key derivation produced the point at infinity");
  PointToAffine<N>(T.X, T.Y, T.R, C.P);
  FieldFromMontgomery<N>(T.X, T.X, C.P);
  FieldFromMontgomery<N>(T.Y, T.Y, C.P);
  TBytes Out(static_cast<size_t>(2 * C.Size + 1));
  Out[0] = 4;
  FieldToBytes(Out.data() + 1, T.X, C.Size);
  FieldToBytes(Out.data() + 1 + C.Size, T.Y, C.Size);
  return Out;
}

template <int N>
TBytes SharedSecretImpl(const TCurveParameters& C, std::span<const uint8_t> PrivateKey, std::span<const uint8_t> Peer) {
  TStackScrub Scrub;
  struct {
    TFieldElement D;
    TProjectivePoint Q, R;
    uint8_t Scalar[72];
  } T;
  struct TWipeOnExit {
    void* P;
    size_t Size;
    ~TWipeOnExit() { SecureWipe(P, Size); }
  } Guard{&T, sizeof(T)};
  CheckPrivateKey(C, PrivateKey, T.D);
  T.Q = DecodePeerPublicKey<N>(C, Peer);
  FieldToBytes(T.Scalar, T.D, C.Size);
  ScalarMultiply<N>(T.R, T.Q, T.Scalar, C.Size, C.P);
  if (FieldZeroMask<N>(T.R.Z) != 0) throw EVarrowCryptoError("ECDH produced the point at infinity");
  return AffineXBytes<N>(T.R, C);
}

template <int N>
TBytes SignImpl(const TCurveParameters& C, std::span<const uint8_t> Digest, std::span<const uint8_t> PrivateKey) {
  TStackScrub Scrub;
  struct {
    TFieldElement D, E, K, Rv, S, Tv, Kinv, X;
    TProjectivePoint R;
    uint8_t Nonce[72];
  } T;
  struct TWipeOnExit {
    void* P;
    size_t Size;
    ~TWipeOnExit() { SecureWipe(P, Size); }
  } Guard{&T, sizeof(T)};
  CheckPrivateKey(C, PrivateKey, T.D);
  DigestToScalar<N>(T.E, C, Digest);
  FieldToMontgomery<N>(T.D, T.D, C.N);
  FieldToMontgomery<N>(T.E, T.E, C.N);
  const TBaseTable& Table = BaseTable<N>(C);
  const uint8_t TopMask = static_cast<uint8_t>(0xFF >> (8 * C.Size - C.N.Bits));
  for (int Attempt = 0; Attempt < 128; ++Attempt) {
    VarrowCryptoFillRandom(T.Nonce, C.Size);
    T.Nonce[0] &= TopMask;
    FieldFromBytes(T.K, T.Nonce, C.Size);
    // Rejected nonces are thrown away, so branching on them reveals nothing kept.
    if (FieldZeroMask<N>(T.K) != 0 || !FieldLessThan<N>(T.K, C.N.M)) continue;
    BaseMultiply<N>(T.R, C, Table, T.Nonce);
    TFieldElement Y;
    PointToAffine<N>(T.X, Y, T.R, C.P);
    SecureWipe(&Y, sizeof(Y));
    FieldFromMontgomery<N>(T.X, T.X, C.P);
    ReduceOnce<N>(T.Rv, T.X, C.N);
    if (FieldZeroMask<N>(T.Rv) != 0) continue;
    // s = k^-1 (e + r d) mod n, all in Montgomery form modulo n.
    FieldToMontgomery<N>(T.K, T.K, C.N);
    FieldToMontgomery<N>(T.Tv, T.Rv, C.N);
    FieldMultiply<N>(T.Tv, T.Tv, T.D, C.N);
    FieldAdd<N>(T.Tv, T.Tv, T.E, C.N);
    FieldInverse<N>(T.Kinv, T.K, C.N);
    FieldMultiply<N>(T.S, T.Kinv, T.Tv, C.N);
    FieldFromMontgomery<N>(T.S, T.S, C.N);
    if (FieldZeroMask<N>(T.S) != 0) continue;
    return EncodeEcdsaSignature(T.Rv, T.S, C.Size);
  }
  throw EVarrowCryptoError("Unable to generate an ECDSA nonce");
}

// Loads a big-endian integer of up to Size bytes; false when it is longer or outside 1..n-1.
template <int N>
bool LoadSignatureScalar(TFieldElement& V, const TBytes& Bytes, const TCurveParameters& C) {
  size_t Start = 0;
  while (Start < Bytes.size() && Bytes[Start] == 0) ++Start;
  const size_t Count = Bytes.size() - Start;
  if (Count == 0 || Count > static_cast<size_t>(C.Size)) return false;
  FieldFromBytes(V, Bytes.data() + Start, static_cast<int>(Count));
  return FieldLessThan<N>(V, C.N.M);
}

template <int N>
bool VerifyImpl(const TCurveParameters& C, std::span<const uint8_t> Digest, std::span<const uint8_t> Signature,
                std::span<const uint8_t> PublicKey) {
  TBytes RBytes, SBytes;
  if (!ParseStrictEcdsaSignature(Signature, RBytes, SBytes)) return false;
  TFieldElement R, S, E, W, U1, U2;
  if (!LoadSignatureScalar<N>(R, RBytes, C) || !LoadSignatureScalar<N>(S, SBytes, C)) return false;
  TProjectivePoint Q;
  try {
    Q = DecodePeerPublicKey<N>(C, PublicKey);
  } catch (const EVarrowCryptoError&) {
    return false;
  }
  DigestToScalar<N>(E, C, Digest);
  // w = s^-1, u1 = e w, u2 = r w (mod n). u1 may be 0: then u1 G is the point at infinity
  // and the sum is u2 Q, which the public addition handles.
  FieldToMontgomery<N>(S, S, C.N);
  FieldInverse<N>(W, S, C.N);
  FieldToMontgomery<N>(U1, E, C.N);
  FieldMultiply<N>(U1, U1, W, C.N);
  FieldFromMontgomery<N>(U1, U1, C.N);
  FieldToMontgomery<N>(U2, R, C.N);
  FieldMultiply<N>(U2, U2, W, C.N);
  FieldFromMontgomery<N>(U2, U2, C.N);
  // Everything here is public, so the variable-time multiplications serve.
  uint8_t B1[72];
  FieldToBytes(B1, U1, C.Size);
  TProjectivePoint P1, P2;
  BaseMultiplyPublic<N>(P1, C, BaseTable<N>(C), B1);
  ScalarMultiplyPublic<N>(P2, Q, U2, C.P);
  PointAddPublic<N>(P1, P1, P2, C.P);
  if (FieldZeroMask<N>(P1.Z) != 0) return false;
  // x = X / Z^2 is below p, so x mod n = r when x = r or x = r + n (possible only while
  // r + n < p). Each is checked as X = x Z^2, which needs no inversion.
  TFieldElement Z2, Candidate, Scaled;
  FieldSquare<N>(Z2, P1.Z, C.P);
  for (int Attempt = 0; Attempt < 2; ++Attempt) {
    if (Attempt == 1 && (FieldAddRaw<N>(R, R, C.N.M) != 0 || !FieldLessThan<N>(R, C.P.M))) return false;
    FieldToMontgomery<N>(Candidate, R, C.P);
    FieldMultiply<N>(Scaled, Candidate, Z2, C.P);
    if (FieldEqualMask<N>(Scaled, P1.X) != 0) return true;
  }
  return false;
}

// Dispatches to the implementation for the curve's word count.
template <typename TFunction>
auto WithCurve(TVarrowCryptoNistCurve Curve, TFunction&& F) {
  switch (Curve) {
    case TVarrowCryptoNistCurve::ncP256: return F(std::integral_constant<int, 4>{}, LoadCurve<4>());
    case TVarrowCryptoNistCurve::ncP384: return F(std::integral_constant<int, 6>{}, LoadCurve<6>());
    case TVarrowCryptoNistCurve::ncP521: return F(std::integral_constant<int, 9>{}, LoadCurve<9>());
  }
  throw EVarrowCryptoError("Unsupported NIST elliptic curve");
}

}  // namespace

int VarrowCryptoNistSize(TVarrowCryptoNistCurve Curve) {
  switch (Curve) {
    case TVarrowCryptoNistCurve::ncP256: return 32;
    case TVarrowCryptoNistCurve::ncP384: return 48;
    case TVarrowCryptoNistCurve::ncP521: return 66;
  }
  throw EVarrowCryptoError("Unsupported NIST elliptic curve");
}

TBytes VarrowCryptoNistPublicKey(TVarrowCryptoNistCurve Curve, std::span<const uint8_t> PrivateKey) {
  return WithCurve(Curve, [&](auto N, const TCurveParameters& C) { return PublicKeyImpl<N()>(C, PrivateKey); });
}

TBytes VarrowCryptoNistSharedSecret(TVarrowCryptoNistCurve Curve, std::span<const uint8_t> PrivateKey,
                                    std::span<const uint8_t> PeerPublicKey) {
  return WithCurve(Curve, [&](auto N, const TCurveParameters& C) {
    return SharedSecretImpl<N()>(C, PrivateKey, PeerPublicKey);
  });
}

TBytes VarrowCryptoNistEcdsaSign(TVarrowCryptoNistCurve Curve, std::span<const uint8_t> Digest,
                                 std::span<const uint8_t> PrivateKey) {
  return WithCurve(Curve, [&](auto N, const TCurveParameters& C) { return SignImpl<N()>(C, Digest, PrivateKey); });
}

bool VarrowCryptoNistEcdsaVerify(TVarrowCryptoNistCurve Curve, std::span<const uint8_t> Digest,
                                 std::span<const uint8_t> Signature, std::span<const uint8_t> PublicKey) {
  return WithCurve(Curve, [&](auto N, const TCurveParameters& C) {
    return VerifyImpl<N()>(C, Digest, Signature, PublicKey);
  });
}

void VarrowCryptoNistP256Product(TVarrowCryptoNistProduct Kind, uint64_t (&R)[4], const uint64_t (&A)[4],
                                 const uint64_t (&B)[4]) {
  TFieldElement X{}, Y{}, Z{};
  std::memcpy(X.W, A, sizeof(A));
  std::memcpy(Y.W, B, sizeof(B));
  switch (Kind) {
    case TVarrowCryptoNistProduct::npCarryFlag: P256Multiply(Z, X, Y); break;
    case TVarrowCryptoNistProduct::npPortable: P256MultiplyPortable(Z, X, Y); break;
    case TVarrowCryptoNistProduct::npGeneric: FieldMultiplyGeneric<4>(Z, X, Y, LoadCurve<4>().P); break;
  }
  std::memcpy(R, Z.W, sizeof(R));
}

int VarrowCryptoNistWnaf(TVarrowCryptoNistCurve Curve, const uint64_t (&Element)[9], int8_t (&Digits)[577]) {
  static_assert(MaxWords == 9 && MaxWords * 64 + 1 == 577, "the exposed element is the field code's own");
  TFieldElement K;
  std::memcpy(K.W, Element, sizeof(K.W));
  return WithCurve(Curve, [&](auto N, const TCurveParameters&) { return PublicWnaf<N()>(Digits, K); });
}
