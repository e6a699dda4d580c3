#include "varrow/crypto/Varrow.Crypto.Ec25519.h"

#include "base/Base.SecureBytes.h"

namespace {

// Ten limbs f0..f9; limb i weighs 2^ceil(25.5 i). Limbs are signed and may carry a bit or two
// of slack between carry passes.
using TFieldElement = std::array<int32_t, 10>;

constexpr int LimbWidth(int I) { return (I & 1) != 0 ? 25 : 26; }

void InitFE0(TFieldElement& H) { H.fill(0); }
void InitFE1(TFieldElement& H) {
  H.fill(0);
  H[0] = 1;
}

void AddFE(TFieldElement& H, const TFieldElement& F, const TFieldElement& G) {
  for (int I = 0; I < 10; ++I) H[I] = F[I] + G[I];
}

void SubFE(TFieldElement& H, const TFieldElement& F, const TFieldElement& G) {
  for (int I = 0; I < 10; ++I) H[I] = F[I] - G[I];
}

// Moves the part of H[I] above its limb width into H[I + 1] (or, times 19, into H[0] from
// H[9]), rounding so that the limb ends centred around zero.
inline void Carry(int64_t* H, int I) {
  const int W = LimbWidth(I);
  const int64_t C = (H[I] + (int64_t{1} << (W - 1))) >> W;
  if (I == 9)
    H[0] += C * 19;
  else
    H[I + 1] += C;
  H[I] -= C * (int64_t{1} << W);
}

void CalcMulCarry(TFieldElement& Out, int64_t* H) {
  static constexpr int Order[] = {0, 4, 1, 5, 2, 6, 3, 7, 4, 8, 9, 0};
  for (int I : Order) Carry(H, I);
  for (int I = 0; I < 10; ++I) Out[I] = static_cast<int32_t>(H[I]);
}

// The 100 limb products land in limb (i + j) mod 10; those that wrap past 2^255 are
// multiplied by 19, and two odd limbs are doubled because their weights sum to one bit more
// than the weight of the limb they land in.
void MulFE(TFieldElement& Out, const TFieldElement& F, const TFieldElement& G) {
  int64_t H[10] = {};
#pragma GCC unroll 10
  for (int I = 0; I < 10; ++I) {
#pragma GCC unroll 10
    for (int J = 0; J < 10; ++J) {
      const int64_t Fi = ((I & J & 1) != 0) ? 2 * int64_t{F[I]} : int64_t{F[I]};
      const int64_t Gj = (I + J >= 10) ? 19 * int64_t{G[J]} : int64_t{G[J]};
      H[(I + J) % 10] += Fi * Gj;
    }
  }
  CalcMulCarry(Out, H);
  SecureWipe(H, sizeof(H));
}

void SqrFE(TFieldElement& Out, const TFieldElement& F) {
  int64_t H[10] = {};
#pragma GCC unroll 10
  for (int I = 0; I < 10; ++I) {
#pragma GCC unroll 10
    for (int J = I; J < 10; ++J) {
      int64_t Factor = (I == J) ? 1 : 2;
      if ((I & J & 1) != 0) Factor *= 2;
      if (I + J >= 10) Factor *= 19;
      H[(I + J) % 10] += Factor * int64_t{F[I]} * int64_t{F[J]};
    }
  }
  CalcMulCarry(Out, H);
  SecureWipe(H, sizeof(H));
}

void Mul121666FE(TFieldElement& Out, const TFieldElement& F) {
  int64_t H[10];
  for (int I = 0; I < 10; ++I) H[I] = int64_t{F[I]} * 121666;
  static constexpr int Order[] = {9, 1, 3, 5, 7, 0, 2, 4, 6, 8};
  for (int I : Order) Carry(H, I);
  for (int I = 0; I < 10; ++I) Out[I] = static_cast<int32_t>(H[I]);
  SecureWipe(H, sizeof(H));
}

void SqrTimes(TFieldElement& Out, const TFieldElement& F, int Times) {
  SqrFE(Out, F);
  for (int I = 1; I < Times; ++I) SqrFE(Out, Out);
}

// z^(p - 2) by the fixed addition chain for 2^255 - 21.
void InvertFE(TFieldElement& Out, const TFieldElement& Z) {
  TFieldElement T0, T1, T2, T3;
  SqrFE(T0, Z);
  SqrTimes(T1, T0, 2);
  MulFE(T1, Z, T1);
  MulFE(T0, T0, T1);
  SqrFE(T2, T0);
  MulFE(T1, T1, T2);
  SqrTimes(T2, T1, 5);
  MulFE(T1, T2, T1);
  SqrTimes(T2, T1, 10);
  MulFE(T2, T2, T1);
  SqrTimes(T3, T2, 20);
  MulFE(T2, T3, T2);
  SqrTimes(T2, T2, 10);
  MulFE(T1, T2, T1);
  SqrTimes(T2, T1, 50);
  MulFE(T2, T2, T1);
  SqrTimes(T3, T2, 100);
  MulFE(T2, T3, T2);
  SqrTimes(T2, T2, 50);
  MulFE(T1, T2, T1);
  SqrTimes(T1, T1, 5);
  MulFE(Out, T1, T0);
  SecureWipe(T0.data(), sizeof(T0));
  SecureWipe(T1.data(), sizeof(T1));
  SecureWipe(T2.data(), sizeof(T2));
  SecureWipe(T3.data(), sizeof(T3));
}

// Exchanges F and G when Bit is 1. The mask passes through an empty asm so the compiler
// cannot see that it is all-zero or all-one and turn the exchange into a branch.
void SwapFE(TFieldElement& F, TFieldElement& G, uint32_t Bit) {
  int32_t Mask = -static_cast<int32_t>(Bit);
  __asm__("" : "+r"(Mask));
  for (int I = 0; I < 10; ++I) {
    const int32_t X = Mask & (F[I] ^ G[I]);
    F[I] ^= X;
    G[I] ^= X;
  }
}

int64_t Load3(const uint8_t* In, int Index) {
  return int64_t{In[Index]} | int64_t{In[Index + 1]} << 8 | int64_t{In[Index + 2]} << 16;
}

int64_t Load4(const uint8_t* In, int Index) { return Load3(In, Index) | int64_t{In[Index + 3]} << 24; }

void BytesToFieldElement(TFieldElement& Out, const uint8_t* S) {
  int64_t H[10] = {Load4(S, 0),
                   Load3(S, 4) << 6,
                   Load3(S, 7) << 5,
                   Load3(S, 10) << 3,
                   Load3(S, 13) << 2,
                   Load4(S, 16),
                   Load3(S, 20) << 7,
                   Load3(S, 23) << 5,
                   Load3(S, 26) << 4,
                   (Load3(S, 29) & 0x7FFFFF) << 2};
  static constexpr int Order[] = {9, 1, 3, 5, 7, 0, 2, 4, 6, 8};
  for (int I : Order) Carry(H, I);
  for (int I = 0; I < 10; ++I) Out[I] = static_cast<int32_t>(H[I]);
  SecureWipe(H, sizeof(H));
}

// Reduces fully into [0, p) and packs the 255 bits little-endian.
void FieldElementToBytes(uint8_t* S, const TFieldElement& F) {
  int64_t H[10];
  for (int I = 0; I < 10; ++I) H[I] = F[I];
  // Q becomes floor(value / p), 0 or 1, from the value + 19 rounded at each limb.
  int64_t Q = (19 * H[9] + (int64_t{1} << 24)) >> 25;
  for (int I = 0; I < 10; ++I) Q = (H[I] + Q) >> LimbWidth(I);
  H[0] += 19 * Q;
  for (int I = 0; I < 10; ++I) {
    const int W = LimbWidth(I);
    const int64_t C = H[I] >> W;
    if (I < 9) H[I + 1] += C;
    H[I] -= C * (int64_t{1} << W);
  }
  for (int I = 0; I < 32; ++I) S[I] = 0;
  int Bit = 0;
  for (int I = 0; I < 10; ++I) {
    const uint64_t V = static_cast<uint64_t>(H[I]) << (Bit % 8);
    for (int K = 0; K < 5 && Bit / 8 + K < 32; ++K) S[Bit / 8 + K] |= static_cast<uint8_t>(V >> (8 * K));
    Bit += LimbWidth(I);
  }
  SecureWipe(H, sizeof(H));
}

}  // namespace

void VarrowCryptoX25519(T32Bytes& Output, const T32Bytes& Scalar, const T32Bytes& U) {
  T32Bytes E = Scalar;
  E[0] &= 248;
  E[31] &= 127;
  E[31] |= 64;
  TFieldElement X1, X2, Z2, X3, Z3, Tmp0, Tmp1;
  BytesToFieldElement(X1, U.data());
  InitFE1(X2);
  InitFE0(Z2);
  X3 = X1;
  InitFE1(Z3);
  uint32_t Swap = 0, B = 0;
  for (int Pos = 254; Pos >= 0; --Pos) {
    B = (E[static_cast<size_t>(Pos / 8)] >> (Pos & 7)) & 1;
    Swap ^= B;
    SwapFE(X2, X3, Swap);
    SwapFE(Z2, Z3, Swap);
    Swap = B;
    SubFE(Tmp0, X3, Z3);
    SubFE(Tmp1, X2, Z2);
    AddFE(X2, X2, Z2);
    AddFE(Z2, X3, Z3);
    MulFE(Z3, Tmp0, X2);
    MulFE(Z2, Z2, Tmp1);
    SqrFE(Tmp0, Tmp1);
    SqrFE(Tmp1, X2);
    AddFE(X3, Z3, Z2);
    SubFE(Z2, Z3, Z2);
    MulFE(X2, Tmp1, Tmp0);
    SubFE(Tmp1, Tmp1, Tmp0);
    SqrFE(Z2, Z2);
    Mul121666FE(Z3, Tmp1);
    SqrFE(X3, X3);
    AddFE(Tmp0, Tmp0, Z3);
    MulFE(Z3, X1, Z2);
    MulFE(Z2, Tmp1, Tmp0);
  }
  SwapFE(X2, X3, Swap);
  SwapFE(Z2, Z3, Swap);
  InvertFE(Z2, Z2);
  MulFE(X2, X2, Z2);
  FieldElementToBytes(Output.data(), X2);
  for (TFieldElement* F : {&X1, &X2, &Z2, &X3, &Z3, &Tmp0, &Tmp1}) SecureWipe(F->data(), sizeof(*F));
  SecureWipe(E.data(), E.size());
  SecureWipe(&Swap, sizeof(Swap));
  SecureWipe(&B, sizeof(B));
}
