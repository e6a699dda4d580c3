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
// H[9]), rounding so that the limb ends centred around zero. The limb is a template argument
// so that every carry chain compiles to straight-line code with constant shifts.
template <int I>
inline void Carry(int64_t* H) {
  constexpr int W = LimbWidth(I);
  const int64_t C = (H[I] + (int64_t{1} << (W - 1))) >> W;
  if constexpr (I == 9)
    H[0] += C * 19;
  else
    H[I + 1] += C;
  H[I] -= C * (int64_t{1} << W);
}

template <int... Order>
inline void CarryChain(int64_t* H) {
  (Carry<Order>(H), ...);
}

inline void CalcMulCarry(TFieldElement& Out, int64_t* H) {
  CarryChain<0, 4, 1, 5, 2, 6, 3, 7, 4, 8, 9, 0>(H);
  for (int I = 0; I < 10; ++I) Out[I] = static_cast<int32_t>(H[I]);
}

// The 100 limb products land in limb (i + j) mod 10; those that wrap past 2^255 are
// multiplied by 19, and two odd limbs are doubled because their weights sum to one bit more
// than the weight of the limb they land in.
void MulFE(TFieldElement& Out, const TFieldElement& F32, const TFieldElement& G32) {
  int64_t F[10], F2[10], G[10], G19[10], H[10];
  for (int I = 0; I < 10; ++I) {
    F[I] = F32[I];
    F2[I] = 2 * int64_t{F32[I]};
    G[I] = G32[I];
    G19[I] = 19 * int64_t{G32[I]};
  }
  H[0] = F[0] * G[0] + F2[1] * G19[9] + F[2] * G19[8] + F2[3] * G19[7] + F[4] * G19[6] + F2[5] * G19[5] + F[6] * G19[4] + F2[7] * G19[3] + F[8] * G19[2] + F2[9] * G19[1];
  H[1] = F[0] * G[1] + F[1] * G[0] + F[2] * G19[9] + F[3] * G19[8] + F[4] * G19[7] + F[5] * G19[6] + F[6] * G19[5] + F[7] * G19[4] + F[8] * G19[3] + F[9] * G19[2];
  H[2] = F[0] * G[2] + F2[1] * G[1] + F[2] * G[0] + F2[3] * G19[9] + F[4] * G19[8] + F2[5] * G19[7] + F[6] * G19[6] + F2[7] * G19[5] + F[8] * G19[4] + F2[9] * G19[3];
  H[3] = F[0] * G[3] + F[1] * G[2] + F[2] * G[1] + F[3] * G[0] + F[4] * G19[9] + F[5] * G19[8] + F[6] * G19[7] + F[7] * G19[6] + F[8] * G19[5] + F[9] * G19[4];
  H[4] = F[0] * G[4] + F2[1] * G[3] + F[2] * G[2] + F2[3] * G[1] + F[4] * G[0] + F2[5] * G19[9] + F[6] * G19[8] + F2[7] * G19[7] + F[8] * G19[6] + F2[9] * G19[5];
  H[5] = F[0] * G[5] + F[1] * G[4] + F[2] * G[3] + F[3] * G[2] + F[4] * G[1] + F[5] * G[0] + F[6] * G19[9] + F[7] * G19[8] + F[8] * G19[7] + F[9] * G19[6];
  H[6] = F[0] * G[6] + F2[1] * G[5] + F[2] * G[4] + F2[3] * G[3] + F[4] * G[2] + F2[5] * G[1] + F[6] * G[0] + F2[7] * G19[9] + F[8] * G19[8] + F2[9] * G19[7];
  H[7] = F[0] * G[7] + F[1] * G[6] + F[2] * G[5] + F[3] * G[4] + F[4] * G[3] + F[5] * G[2] + F[6] * G[1] + F[7] * G[0] + F[8] * G19[9] + F[9] * G19[8];
  H[8] = F[0] * G[8] + F2[1] * G[7] + F[2] * G[6] + F2[3] * G[5] + F[4] * G[4] + F2[5] * G[3] + F[6] * G[2] + F2[7] * G[1] + F[8] * G[0] + F2[9] * G19[9];
  H[9] = F[0] * G[9] + F[1] * G[8] + F[2] * G[7] + F[3] * G[6] + F[4] * G[5] + F[5] * G[4] + F[6] * G[3] + F[7] * G[2] + F[8] * G[1] + F[9] * G[0];
  CalcMulCarry(Out, H);
}

// The same sums with each cross product formed once and doubled.
void SqrFE(TFieldElement& Out, const TFieldElement& F32) {
  int64_t F[10], H[10];
  int64_t F2[10];
  int64_t F4[10];
  int64_t F19[10];
  int64_t F38[10];
  int64_t F76[10];
  for (int I = 0; I < 10; ++I) {
    F[I] = F32[I];
    F2[I] = 2 * F[I];
    F4[I] = 4 * F[I];
    F19[I] = 19 * F[I];
    F38[I] = 38 * F[I];
    F76[I] = 76 * F[I];
  }
  H[0] = F[0] * F[0] + F[1] * F76[9] + F[2] * F38[8] + F[3] * F76[7] + F[4] * F38[6] + F[5] * F38[5];
  H[1] = F[0] * F2[1] + F[2] * F38[9] + F[3] * F38[8] + F[4] * F38[7] + F[5] * F38[6];
  H[2] = F[0] * F2[2] + F[1] * F2[1] + F[3] * F76[9] + F[4] * F38[8] + F[5] * F76[7] + F[6] * F19[6];
  H[3] = F[0] * F2[3] + F[1] * F2[2] + F[4] * F38[9] + F[5] * F38[8] + F[6] * F38[7];
  H[4] = F[0] * F2[4] + F[1] * F4[3] + F[2] * F[2] + F[5] * F76[9] + F[6] * F38[8] + F[7] * F38[7];
  H[5] = F[0] * F2[5] + F[1] * F2[4] + F[2] * F2[3] + F[6] * F38[9] + F[7] * F38[8];
  H[6] = F[0] * F2[6] + F[1] * F4[5] + F[2] * F2[4] + F[3] * F2[3] + F[7] * F76[9] + F[8] * F19[8];
  H[7] = F[0] * F2[7] + F[1] * F2[6] + F[2] * F2[5] + F[3] * F2[4] + F[8] * F38[9];
  H[8] = F[0] * F2[8] + F[1] * F4[7] + F[2] * F2[6] + F[3] * F4[5] + F[4] * F[4] + F[9] * F38[9];
  H[9] = F[0] * F2[9] + F[1] * F2[8] + F[2] * F2[7] + F[3] * F2[6] + F[4] * F2[5];
  CalcMulCarry(Out, H);
}

void Mul121666FE(TFieldElement& Out, const TFieldElement& F) {
  int64_t H[10];
  for (int I = 0; I < 10; ++I) H[I] = int64_t{F[I]} * 121666;
  CarryChain<9, 1, 3, 5, 7, 0, 2, 4, 6, 8>(H);
  for (int I = 0; I < 10; ++I) Out[I] = static_cast<int32_t>(H[I]);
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
  CarryChain<9, 1, 3, 5, 7, 0, 2, 4, 6, 8>(H);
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

// The helpers above leave products and inversion temporaries in their stack frames; the
// ladder overwrites that stack once before returning rather than after every product.
void ScrubStack() { SecureScrubStack<8192>(); }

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
  ScrubStack();
}
