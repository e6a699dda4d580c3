#include "varrow/crypto/Varrow.Crypto.SecretModPow.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

#include "base/Base.SecureBytes.h"
#include "varrow/crypto/Varrow.Crypto.Backend.h"
#include "varrow/crypto/Varrow.Crypto.Support.h"
#include "varrow/crypto/Varrow.Crypto.Words.h"

namespace {

using VarrowWords::AddWithCarry;
using VarrowWords::SubtractWithBorrow;
using VarrowWords::u128;
using VarrowWords::ValueBarrier;
using VarrowWords::ZeroMask;
using TLimbs = std::vector<uint64_t, TWipingAllocator<uint64_t>>;

constexpr int WindowBits = 5;
constexpr size_t TableEntries = size_t{1} << WindowBits;

// T[0 .. Len) += A·B[0 .. Len); answers the word carried out above T[Len - 1].
using TMulAddRow = uint64_t (*)(uint64_t* T, const uint64_t* B, size_t Len, uint64_t A);

uint64_t MulAddRowPortable(uint64_t* T, const uint64_t* B, size_t Len, uint64_t A) {
  uint64_t C = 0;
  for (size_t J = 0; J < Len; ++J) {
    const u128 P = u128{A} * B[J] + T[J] + C;
    T[J] = static_cast<uint64_t>(P);
    C = static_cast<uint64_t>(P >> 64);
  }
  return C;
}

#if defined(__x86_64__)
// The same row with MULX, ADCX and ADOX. The low halves of the products take the high half
// of the product before through the carry flag (ADCX) and the word of T through the overflow
// flag (ADOX): two carry chains that do not wait for each other, about one cycle per word
// where a single chain through 128-bit sums needs two. LEA and JRCXZ step the loops without
// touching either flag.
__attribute__((target("bmi2,adx"))) uint64_t MulAddRowAdx(uint64_t* T, const uint64_t* B, size_t Len, uint64_t A) {
  uint64_t Pending, Lo, Hi, Groups = Len / 4;
  __asm__(
      "xorl %k[pending], %k[pending]\n\t"
      "jrcxz 2f\n"
      "1:\n\t"
      "mulxq 0(%[b]), %[lo], %[hi]\n\t"
      "adcxq %[pending], %[lo]\n\t"
      "adoxq 0(%[t]), %[lo]\n\t"
      "movq %[lo], 0(%[t])\n\t"
      "mulxq 8(%[b]), %[lo], %[pending]\n\t"
      "adcxq %[hi], %[lo]\n\t"
      "adoxq 8(%[t]), %[lo]\n\t"
      "movq %[lo], 8(%[t])\n\t"
      "mulxq 16(%[b]), %[lo], %[hi]\n\t"
      "adcxq %[pending], %[lo]\n\t"
      "adoxq 16(%[t]), %[lo]\n\t"
      "movq %[lo], 16(%[t])\n\t"
      "mulxq 24(%[b]), %[lo], %[pending]\n\t"
      "adcxq %[hi], %[lo]\n\t"
      "adoxq 24(%[t]), %[lo]\n\t"
      "movq %[lo], 24(%[t])\n\t"
      "leaq 32(%[b]), %[b]\n\t"
      "leaq 32(%[t]), %[t]\n\t"
      "leaq -1(%%rcx), %%rcx\n\t"
      "jrcxz 2f\n\t"
      "jmp 1b\n"
      "2:\n\t"
      "movq %[rest], %%rcx\n\t"
      "jrcxz 4f\n"
      "3:\n\t"
      "mulxq 0(%[b]), %[lo], %[hi]\n\t"
      "adcxq %[pending], %[lo]\n\t"
      "adoxq 0(%[t]), %[lo]\n\t"
      "movq %[lo], 0(%[t])\n\t"
      "movq %[hi], %[pending]\n\t"
      "leaq 8(%[b]), %[b]\n\t"
      "leaq 8(%[t]), %[t]\n\t"
      "leaq -1(%%rcx), %%rcx\n\t"
      "jrcxz 4f\n\t"
      "jmp 3b\n"
      "4:\n\t"
      "movl $0, %k[lo]\n\t"
      "adcxq %[lo], %[pending]\n\t"
      "adoxq %[lo], %[pending]\n\t"
      : [pending] "=&r"(Pending), [lo] "=&r"(Lo), [hi] "=&r"(Hi), [b] "+r"(B), [t] "+r"(T), "+c"(Groups)
      : "d"(A), [rest] "r"(Len % 4)
      : "cc", "memory");
  return Pending;
}
#endif

// The row routine this processor allows.
TMulAddRow SelectMulAddRow() {
#if defined(__x86_64__)
  const TVarrowCryptoCpuFeatures F = VarrowCryptoBackendFeatures();
  if (F.BMI2 && F.ADX) return &MulAddRowAdx;
#endif
  return &MulAddRowPortable;
}

// An odd modulus of N limbs with Factor = -M^-1 mod 2^64, the scratch its products use and the
// row routine they run on.
struct TMontgomery {
  const uint64_t* M;
  size_t N;
  uint64_t Factor;
  uint64_t* Wide;   // 2N words: the double-width product being reduced
  uint64_t* Spare;  // N words: the candidate difference of the final subtraction
  TMulAddRow Row;
};

uint64_t MontgomeryFactor(uint64_t M0) {
  uint64_t X = 1;
  for (int I = 0; I < 6; ++I) X *= 2 - M0 * X;  // each step doubles the correct low bits of M0^-1
  return 0 - X;
}

// R := A - M when Carry is set or A >= M, else A; A + Carry·2^(64N) must be below 2M.
void SubtractModulusOnce(uint64_t* R, const uint64_t* A, uint64_t Carry, const TMontgomery& Mod) {
  uint64_t Borrow = 0;
  for (size_t I = 0; I < Mod.N; ++I) Borrow = SubtractWithBorrow(Mod.Spare[I], A[I], Mod.M[I], Borrow);
  const uint64_t KeepA = ValueBarrier(0 - (Borrow & (Carry ^ 1)));
  for (size_t I = 0; I < Mod.N; ++I) R[I] = Mod.Spare[I] ^ ((Mod.Spare[I] ^ A[I]) & KeepA);
}

// R := Wide / 2^(64N) mod M for Wide (2N words) below M·2^(64N), one word of the quotient per
// row (Montgomery reduction); Wide is overwritten.
void Reduce(uint64_t* R, const TMontgomery& Mod) {
  uint64_t* T = Mod.Wide;
  const size_t N = Mod.N;
  uint64_t Top = 0;  // the carry out of the row before, owed to the word above it
  for (size_t I = 0; I < N; ++I) {
    const uint64_t C = Mod.Row(T + I, Mod.M, N, T[I] * Mod.Factor);
    Top = AddWithCarry(T[I + N], T[I + N], C, Top);
  }
  SubtractModulusOnce(R, T + N, Top, Mod);
}

// R := A·B / 2^(64N) mod M; R may be A or B.
void MontgomeryMultiply(uint64_t* R, const uint64_t* A, const uint64_t* B, const TMontgomery& Mod) {
  uint64_t* T = Mod.Wide;
  const size_t N = Mod.N;
  std::fill(T, T + N, 0);
  for (size_t I = 0; I < N; ++I) T[I + N] = Mod.Row(T + I, B, N, A[I]);
  Reduce(R, Mod);
}

// R := A² / 2^(64N) mod M; R may be A. The products of distinct limbs are formed once and
// doubled, so a square costs about three quarters of a product.
void MontgomerySquare(uint64_t* R, const uint64_t* A, const TMontgomery& Mod) {
  uint64_t* T = Mod.Wide;
  const size_t N = Mod.N;
  std::fill(T, T + 2 * N, 0);
  // Row I adds A[I]·A[I+1 ..] from word 2I + 1 on; its carry lands on the untouched word I + N.
  for (size_t I = 0; I + 1 < N; ++I) T[I + N] = Mod.Row(T + 2 * I + 1, A + I + 1, N - I - 1, A[I]);
  // Twice the cross products (below 2^(128N - 1), so the doubling cannot overflow) plus the
  // squares of the limbs on the diagonal.
  uint64_t Shifted = 0, Carry = 0;
  for (size_t I = 0; I < N; ++I) {
    const u128 Sq = u128{A[I]} * A[I];
    const uint64_t Lo = T[2 * I], Hi = T[2 * I + 1];
    const uint64_t Lo2 = Lo << 1 | Shifted, Hi2 = Hi << 1 | Lo >> 63;
    Shifted = Hi >> 63;
    Carry = AddWithCarry(T[2 * I], Lo2, static_cast<uint64_t>(Sq), Carry);
    Carry = AddWithCarry(T[2 * I + 1], Hi2, static_cast<uint64_t>(Sq >> 64), Carry);
  }
  Reduce(R, Mod);
}

// X := 2X mod M for X below M.
void DoubleModulo(uint64_t* X, const TMontgomery& Mod) {
  uint64_t Out = 0;
  for (size_t I = 0; I < Mod.N; ++I) {
    const uint64_t Next = X[I] >> 63;
    X[I] = X[I] << 1 | Out;
    Out = Next;
  }
  SubtractModulusOnce(X, X, Out, Mod);
}

// Width bits of the big-endian exponent from bit Low up (bit 0 the least significant).
unsigned ExponentDigit(std::span<const uint8_t> Exponent, size_t Low, int Width) {
  unsigned Digit = 0;
  for (int B = 0; B < Width; ++B) {
    const size_t Bit = Low + static_cast<size_t>(B);
    Digit |= static_cast<unsigned>(Exponent[Exponent.size() - 1 - Bit / 8] >> (Bit % 8) & 1) << B;
  }
  return Digit;
}

// R := Table[Digit]. Every entry is read in full; the digit only shapes the masks.
void TableLookup(uint64_t* R, const uint64_t* Table, unsigned Digit, size_t N) {
  std::fill(R, R + N, 0);
  for (size_t E = 0; E < TableEntries; ++E) {
    const uint64_t Mask = ZeroMask(E ^ Digit);
    const uint64_t* Entry = Table + E * N;
    for (size_t I = 0; I < N; ++I) R[I] |= Entry[I] & Mask;
  }
}

void BytesToLimbs(uint64_t* Limbs, std::span<const uint8_t> Bytes) {
  for (size_t I = 0; I < Bytes.size(); ++I) {
    const size_t Pos = Bytes.size() - 1 - I;
    Limbs[Pos / 8] |= uint64_t{Bytes[I]} << (8 * (Pos % 8));
  }
}

}  // namespace

TBytes VarrowCryptoSecretModPow(std::span<const uint8_t> Base, std::span<const uint8_t> Exponent,
                                std::span<const uint8_t> Modulus) {
  const size_t Words32 = (Modulus.size() + 3) / 4;
  if (Words32 == 0) throw EVarrowCryptoError("Modulus must not be empty");
  if (Base.size() > 4 * Words32 || Exponent.size() > 4 * Words32)
    throw EVarrowCryptoError("Integer is wider than the modulus");
  const size_t N = (Modulus.size() + 7) / 8;
  // Storage, in this order: M, B (the base, then its Montgomery form), Acc, Sel, Spare (N words
  // each), Wide (2N), the table (TableEntries · N).
  TLimbs Store((7 + TableEntries) * N, 0);
  uint64_t* M = Store.data();
  uint64_t* B = M + N;
  uint64_t* Acc = B + N;
  uint64_t* Sel = Acc + N;
  uint64_t* Spare = Sel + N;
  uint64_t* Wide = Spare + N;
  uint64_t* Table = Wide + 2 * N;
  BytesToLimbs(M, Modulus);
  BytesToLimbs(B, Base);
  uint64_t Borrow = 0;
  for (size_t I = 0; I < N; ++I) Borrow = SubtractWithBorrow(Spare[I], B[I], M[I], Borrow);
  if (Borrow == 0) throw EVarrowCryptoError("Base must be smaller than the modulus");
  if ((M[0] & 1) == 0) throw EVarrowCryptoError("Modulus must be odd");
  TBytes Out(Modulus.size(), 0);
  // The modulus is public: its length and top bit steer the set-up. Modulo 1 everything is 0.
  size_t TopWord = N - 1;
  while (TopWord > 0 && M[TopWord] == 0) --TopWord;
  const size_t Bits = 64 * TopWord + 64 - static_cast<size_t>(__builtin_clzll(M[TopWord]));
  if (Bits == 1) return Out;
  const TMontgomery Mod{M, N, MontgomeryFactor(M[0]), Wide, Spare, SelectMulAddRow()};

  // R = 2^(64N). One := R mod M, by doubling 2^(Bits-1) (below M) up to R; then Table[1] holds
  // 2^64·R mod M, the Montgomery form of 2^64, whose N-th power is R² mod M (the constant
  // that brings numbers into Montgomery form).
  uint64_t* One = Table;
  One[(Bits - 1) / 64] = uint64_t{1} << ((Bits - 1) % 64);
  for (size_t I = Bits - 1; I < 64 * N; ++I) DoubleModulo(One, Mod);
  uint64_t* R2 = Acc;
  std::copy(One, One + N, R2);
  for (int I = 0; I < 64; ++I) DoubleModulo(R2, Mod);
  std::copy(R2, R2 + N, Sel);  // Sel: 2^64 in Montgomery form
  for (int Bit = 62 - __builtin_clzll(N); Bit >= 0; --Bit) {
    MontgomerySquare(R2, R2, Mod);
    if ((N >> Bit) & 1) MontgomeryMultiply(R2, R2, Sel, Mod);
  }
  MontgomeryMultiply(B, B, R2, Mod);

  // Table[k] = B^k in Montgomery form, k = 0 .. 31.
  std::copy(B, B + N, Table + N);
  for (size_t K = 2; K < TableEntries; ++K) {
    uint64_t* Entry = Table + K * N;
    if (K % 2 == 0)
      MontgomerySquare(Entry, Table + K / 2 * N, Mod);
    else
      MontgomeryMultiply(Entry, Table + (K - 1) * N, B, Mod);
  }

  // Left to right over every bit of the exponent's bytes, leading zeros included: the top
  // window takes what is left over from whole windows.
  const size_t ExponentBits = 8 * Exponent.size();
  size_t Low = ExponentBits - ExponentBits % WindowBits;
  if (Low == ExponentBits && Low > 0) Low -= WindowBits;
  TableLookup(Acc, Table, ExponentBits == 0 ? 0 : ExponentDigit(Exponent, Low, static_cast<int>(ExponentBits - Low)), N);
  while (Low > 0) {
    Low -= WindowBits;
    for (int K = 0; K < WindowBits; ++K) MontgomerySquare(Acc, Acc, Mod);
    TableLookup(Sel, Table, ExponentDigit(Exponent, Low, WindowBits), N);
    MontgomeryMultiply(Acc, Acc, Sel, Mod);
  }

  // Out of Montgomery form: reduce Acc as a double-width number.
  std::fill(Wide, Wide + 2 * N, 0);
  std::copy(Acc, Acc + N, Wide);
  Reduce(Acc, Mod);
  for (size_t I = 0; I < Out.size(); ++I) {
    const size_t Pos = Out.size() - 1 - I;
    Out[I] = static_cast<uint8_t>(Acc[Pos / 8] >> (8 * (Pos % 8)));
  }
  return Out;
}
