// Processor detection, routine selection and the native routines themselves: each native
// routine against the portable code, including on seeded random inputs of every length
// from 0 to 1024 bytes.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "CryptoTestUtil.h"
#include "base/Base.SecureBytes.h"
#include "varrow/crypto/Varrow.Crypto.Native.h"
#include "varrow/crypto/Varrow.Crypto.Buffer.h"
#include "varrow/crypto/Varrow.Crypto.Cipher.h"
#include "varrow/crypto/Varrow.Crypto.Hash.h"
#include "varrow/crypto/Varrow.Crypto.Hmac.h"

using namespace cryptotest;

namespace {

// ---------------------------------------------------------------------------------------
// Detection against a made-up processor.

struct TFakeCpu {
  uint32_t MaxLeaf = 0;
  uint32_t L1Ecx = 0, L1Edx = 0, L7Ebx = 0, L7Ecx = 0;
  uint64_t Xcr0 = 0;
  int XgetbvCalls = 0;
};
TFakeCpu Fake;

TVarrowCryptoCpuidResult FakeCpuid(uint32_t Leaf, uint32_t) {
  TVarrowCryptoCpuidResult R;
  if (Leaf == 0) R.EAX = Fake.MaxLeaf;
  if (Leaf == 1 && Fake.MaxLeaf >= 1) {
    R.ECX = Fake.L1Ecx;
    R.EDX = Fake.L1Edx;
  }
  if (Leaf == 7 && Fake.MaxLeaf >= 7) {
    R.EBX = Fake.L7Ebx;
    R.ECX = Fake.L7Ecx;
  }
  return R;
}

uint64_t FakeXgetbv(uint32_t) {
  ++Fake.XgetbvCalls;
  return Fake.Xcr0;
}

constexpr uint32_t Bit(int N) { return 1u << N; }
constexpr uint32_t L1All = Bit(9) | Bit(19) | Bit(25) | Bit(1) | Bit(27) | Bit(28);  // + OSXSAVE, AVX
constexpr uint32_t L7All = Bit(29) | Bit(5) | Bit(8) | Bit(19) | Bit(3);

TEST(DetectX86, FlagsFromLeavesAndXcr0) {
  const struct {
    TFakeCpu Cpu;
    const char* Why;
    bool Sse2, Aes, Sha, Avx2, Bmi1, Bmi2, Vaes, Avx512;
  } Rows[] = {
      {{7, L1All, Bit(26), L7All | Bit(16) | Bit(21), Bit(9) | Bit(10), 0xE6}, "everything", true, true, true, true, true, true, true, true},
      {{7, L1All, Bit(26), L7All | Bit(16) | Bit(21), 0, 6}, "OS saves YMM but not ZMM state: no AVX-512", true, true, true, true, true, true, false, false},
      {{7, L1All, Bit(26), L7All, 0, 2}, "OS saves XMM but not YMM state: no AVX2", true, true, true, false, true, true, false, false},
      {{7, L1All & ~Bit(27), Bit(26), L7All, 0, 6}, "no OSXSAVE: XGETBV not asked, no AVX2", true, true, true, false, true, true, false, false},
      {{6, L1All, Bit(26), L7All, 0, 6}, "highest leaf below 7: no leaf-7 flags", true, true, false, false, false, false, false, false},
      {{0, L1All, Bit(26), L7All, 0, 6}, "highest leaf 0: nothing", false, false, false, false, false, false, false, false},
      {{7, L1All, Bit(26), L7All & ~Bit(3), 0, 6}, "BMI1 is leaf 7 EBX bit 3", true, true, true, true, false, true, false, false},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    Fake = Row.Cpu;
    const TVarrowCryptoCpuFeatures F = DetectX86(&FakeCpuid, &FakeXgetbv);
    EXPECT_EQ(F.SSE2, Row.Sse2);
    EXPECT_EQ(F.AESNI, Row.Aes);
    EXPECT_EQ(F.SHA, Row.Sha);
    EXPECT_EQ(F.AVX2, Row.Avx2);
    EXPECT_EQ(F.BMI1, Row.Bmi1);
    EXPECT_EQ(F.BMI2, Row.Bmi2);
    EXPECT_EQ(F.VAES, Row.Vaes);
    EXPECT_EQ(F.AVX512F, Row.Avx512);
    EXPECT_EQ(F.AVX512IFMA, Row.Avx512) << "IFMA is leaf 7 EBX bit 21 and needs ZMM state";
    if ((Row.Cpu.L1Ecx & Bit(27)) == 0) {
      EXPECT_EQ(Fake.XgetbvCalls, 0);
    }
    for (bool R : F.Reserved) EXPECT_FALSE(R);
  }
}

// ---------------------------------------------------------------------------------------
// Selection.

TVarrowCryptoCpuFeatures Without(bool TVarrowCryptoCpuFeatures::*Flag) {
  TVarrowCryptoCpuFeatures F = VarrowCryptoAllFeatures();
  F.*Flag = false;
  return F;
}

TEST(Selection, Sha512NeedsAvx2Bmi1AndBmi2) {
  const TVarrowCryptoCpuFeatures Cpu = VarrowCryptoCpuFeatures();
  if (!(Cpu.AVX2 && Cpu.BMI1 && Cpu.BMI2)) GTEST_SKIP() << "this processor has no native SHA-512 routine";
  {
    TPathScope All(VarrowCryptoAllFeatures());
    EXPECT_NE(VarrowCryptoSelectSha512(), nullptr);
  }
  for (auto Flag : {&TVarrowCryptoCpuFeatures::BMI1, &TVarrowCryptoCpuFeatures::BMI2, &TVarrowCryptoCpuFeatures::AVX2}) {
    TPathScope Scope(Without(Flag));
    EXPECT_EQ(VarrowCryptoSelectSha512(), nullptr);
    // The hash still works, on the portable code.
    EXPECT_EQ(ToHex(THash_SHA2_512::Create()->ComputeHash(Ascii("abc"))).substr(0, 16), "ddaf35a193617aba");
  }
}

TEST(Selection, ShaExtensionsNeedSsse3AndSse41) {
  if (!VarrowCryptoCpuFeatures().SHA) GTEST_SKIP() << "no SHA extensions here";
  for (auto Flag : {&TVarrowCryptoCpuFeatures::SSE41, &TVarrowCryptoCpuFeatures::SSSE3, &TVarrowCryptoCpuFeatures::SHA}) {
    TPathScope Scope(Without(Flag));
    EXPECT_EQ(VarrowCryptoSelectSha1(), nullptr);
    EXPECT_EQ(VarrowCryptoSelectSha256(), nullptr);
  }
}

TEST(Selection, ChachaLanesFollowTheBackEnd) {
  const TVarrowCryptoCpuFeatures Cpu = VarrowCryptoCpuFeatures();
  int Lanes = -1;
  if (Cpu.AVX512F) {
    TPathScope Scope(TPath::Native);
    EXPECT_NE(VarrowCryptoSelectChachaBulk(Lanes), nullptr);
    EXPECT_EQ(Lanes, 16);
    EXPECT_EQ(VarrowCryptoPoly1305Select(), Cpu.AVX512IFMA ? 3 : 2);
  }
  if (Cpu.AVX512F) {
    TPathScope Scope(TPath::Avx512);
    EXPECT_NE(VarrowCryptoSelectChachaBulk(Lanes), nullptr);
    EXPECT_EQ(Lanes, 16);
    EXPECT_EQ(VarrowCryptoPoly1305Select(), 2) << "Poly1305 without IFMA stays on AVX2";
  }
  if (Cpu.AVX2) {
    TPathScope Scope(TPath::Avx2);
    EXPECT_NE(VarrowCryptoSelectChachaBulk(Lanes), nullptr);
    EXPECT_EQ(Lanes, 8);
    EXPECT_EQ(VarrowCryptoPoly1305Select(), 2);
  }
  if (Cpu.SSE2) {
    TPathScope Scope(TPath::Sse2);
    EXPECT_NE(VarrowCryptoSelectChachaBulk(Lanes), nullptr);
    EXPECT_EQ(Lanes, 4);
    EXPECT_EQ(VarrowCryptoPoly1305Select(), 1);
  }
  TPathScope Scope(TPath::Portable);
  EXPECT_EQ(VarrowCryptoSelectChachaBulk(Lanes), nullptr);
  EXPECT_EQ(Lanes, 0);
  EXPECT_EQ(VarrowCryptoSelectChachaBlock(), nullptr);
  EXPECT_EQ(VarrowCryptoSelectAesEncrypt(), nullptr);
  EXPECT_EQ(VarrowCryptoSelectGhash(), nullptr);
  EXPECT_EQ(VarrowCryptoPoly1305Select(), 0);
}

TEST(Poly1305Bulk, AbsorbsWholeGroupsOnly) {
  if (!VarrowCryptoCpuFeatures().AVX2) GTEST_SKIP() << "needs AVX2";
  TVarrowCryptoPoly1305State State{};
  State.R[0] = 1;
  alignas(32) uint32_t Table[VarrowCryptoPoly1305TableWords];
  const Bytes Data(100, 1);
  VarrowCryptoPoly1305Prepare(State, Table, 1);
  EXPECT_EQ(VarrowCryptoPoly1305Bulk(State, Table, Data.data(), 31, 1), 0u);
  EXPECT_EQ(VarrowCryptoPoly1305Bulk(State, Table, Data.data(), 100, 1), 96u);
  VarrowCryptoPoly1305Prepare(State, Table, 2);
  EXPECT_EQ(VarrowCryptoPoly1305Bulk(State, Table, Data.data(), 100, 2), 64u);
  EXPECT_EQ(VarrowCryptoPoly1305Bulk(State, Table, Data.data(), 100, 0), 0u);
  if (VarrowCryptoCpuFeatures().AVX512F && VarrowCryptoCpuFeatures().AVX512IFMA) {
    const Bytes Long(300, 1);
    VarrowCryptoPoly1305Prepare(State, Table, 3);
    EXPECT_EQ(VarrowCryptoPoly1305Bulk(State, Table, Long.data(), 127, 3), 0u);
    EXPECT_EQ(VarrowCryptoPoly1305Bulk(State, Table, Long.data(), 300, 3), 256u);
  }
}

// h mod 2^130 - 5 from 26-bit limbs that may run over (the native routines leave h partly
// reduced, each in its own way).
std::array<uint64_t, 5> Poly1305Reduced(const uint32_t* In) {
  std::array<uint64_t, 5> H;
  for (int I = 0; I < 5; ++I) H[I] = In[I];
  for (int Pass = 0; Pass < 3; ++Pass) {
    for (int I = 0; I < 4; ++I) {
      H[I + 1] += H[I] >> 26;
      H[I] &= 0x3FFFFFF;
    }
    H[0] += (H[4] >> 26) * 5;
    H[4] &= 0x3FFFFFF;
  }
  std::array<uint64_t, 5> G = H;
  G[0] += 5;
  for (int I = 0; I < 4; ++I) {
    G[I + 1] += G[I] >> 26;
    G[I] &= 0x3FFFFFF;
  }
  if ((G[4] >> 26) == 0) return H;
  G[4] &= 0x3FFFFFF;
  return G;
}

// The IFMA routine against the AVX2 one on the values that stress the carries: the largest
// clamped r, an accumulator at or over 2^130, blocks of all ones; lengths of one group, of
// two and three (each of the two accumulators takes one, the first maybe two), of several,
// and of several plus one.
TEST(Poly1305Bulk, IfmaMatchesAvx2OnExtremeValues) {
  const TVarrowCryptoCpuFeatures Cpu = VarrowCryptoCpuFeatures();
  if (!(Cpu.AVX2 && Cpu.AVX512F && Cpu.AVX512IFMA)) GTEST_SKIP() << "needs AVX2 and AVX-512 IFMA";
  const uint32_t MaxR[5] = {0x3FFFFFF, 0x3FFFF03, 0x3FFC0FF, 0x3F03FFF, 0x00FFFFF};  // r = 0x0ffffffc0ffffffc0ffffffc0fffffff
  const uint32_t SmallR[5] = {1, 0, 0, 0, 0};
  const uint32_t BigH[5] = {0x3FFFFFF + 4, 0x3FFFFFF, 0x3FFFFFF, 0x3FFFFFF, 0x3FFFFFF + 2};  // above 2^130
  const uint32_t LowH[5] = {0xFFFFFB, 0, 0, 0, 0};
  TRandomBytes Rng(11);
  const Bytes Ones(1152, 0xFF), Random = Rng.Take(1152);
  for (const uint32_t* R : {MaxR, SmallR})
    for (const uint32_t* H : {BigH, LowH})
      for (const Bytes* Data : {&Ones, &Random})
        for (size_t Length : {128u, 256u, 384u, 1024u, 1152u}) {
          SCOPED_TRACE(testing::Message() << "r " << R[0] << " h " << H[0] << " length " << Length);
          std::array<uint64_t, 5> Result[2];
          for (int Backend : {2, 3}) {
            TVarrowCryptoPoly1305State State{};
            std::memcpy(State.R, R, sizeof(State.R));
            std::memcpy(State.H, H, sizeof(State.H));
            alignas(64) uint32_t Table[VarrowCryptoPoly1305TableWords] = {};
            VarrowCryptoPoly1305Prepare(State, Table, Backend);
            ASSERT_EQ(VarrowCryptoPoly1305Bulk(State, Table, Data->data(), Length, Backend), Length);
            Result[Backend - 2] = Poly1305Reduced(State.H);
          }
          EXPECT_EQ(Result[0], Result[1]);
        }
}

// Both ways of raising r (four-lane products with AVX2, scalar products without) fill the
// rows with the same powers, each as five limbs whatever carries it still holds.
TEST(Poly1305Prepare, TableRowsHoldThePowers) {
  const uint32_t R[5] = {0x1234567, 0x2345678, 0x0345678, 0x1456789, 0x0056789};
  const uint32_t MaxR[5] = {0x3FFFFFF, 0x3FFFF03, 0x3FFC0FF, 0x3F03FFF, 0x00FFFFF};
  for (TPath Path : {TPath::Avx2, TPath::Sse2})
    for (const uint32_t* Base : {R, MaxR}) {
      SCOPED_TRACE(testing::Message() << PathName(Path) << ", r limb 0 " << Base[0]);
      TPathScope Scope(Path);
      TVarrowCryptoPoly1305State State{};
      std::memcpy(State.R, Base, sizeof(State.R));
      alignas(32) uint32_t Table[VarrowCryptoPoly1305TableWords];
      VarrowCryptoPoly1305Prepare(State, Table, 2);
      // Powers[k] = r^k.
      uint32_t Powers[9][5];
      std::memcpy(Powers[1], Base, sizeof(Powers[1]));
      for (int K = 2; K <= 8; ++K) Poly1305Multiply(Powers[K], Powers[K - 1], Base);
      // The power in word W of a set, read back from its five limb rows.
      const auto Word = [&](int Set, int W) {
        uint32_t Limbs[5];
        for (int Row = 0; Row < 5; ++Row) Limbs[Row] = Table[72 * Set + 8 * Row + W];
        return Poly1305Reduced(Limbs);
      };
      const int First[8] = {8, 8, 8, 7, 8, 6, 8, 5}, Second[8] = {8, 4, 8, 3, 8, 2, 8, 1};
      for (int W = 0; W < 8; ++W) {
        EXPECT_EQ(Word(0, W), Poly1305Reduced(Powers[First[W]])) << "first set, word " << W;
        EXPECT_EQ(Word(1, W), Poly1305Reduced(Powers[Second[W]])) << "second set, word " << W;
      }
      for (int Set = 0; Set < 2; ++Set)
        for (int J = 0; J < 4; ++J)
          for (int W = 0; W < 8; ++W)
            EXPECT_EQ(Table[72 * Set + 8 * (5 + J) + W], Table[72 * Set + 8 * (J + 1) + W] * 5)
                << "set " << Set << ", row " << 5 + J << ", word " << W;
      for (int I = 0; I < 4; ++I) EXPECT_EQ(State.S[I], Base[I + 1] * 5);
    }
}

// ---------------------------------------------------------------------------------------
// The native routines against the portable code.

uint32_t RfcState[16] = {0x61707865, 0x3320646E, 0x79622D32, 0x6B206574, 0x03020100, 0x07060504, 0x0b0a0908, 0x0f0e0d0c,
                         0x13121110, 0x17161514, 0x1b1a1918, 0x1f1e1d1c, 0x00000001, 0x09000000, 0x4a000000, 0x00000000};

// The block routine computes from the state alone, so a caller that hands it an output
// block without a copy of the state (or with stale keystream) still gets the right block.
TEST(NativeChacha, BlockIgnoresWhatTheOutputHeld) {
  if (!VarrowCryptoCpuFeatures().SSE2) GTEST_SKIP() << "needs SSE2";
  TPathScope Scope(TPath::Native);
  const TVarrowCryptoChachaBlockFunction Block = VarrowCryptoSelectChachaBlock();
  ASSERT_NE(Block, nullptr);
  uint32_t Expected[16];
  ChachaBlockPortable(Expected, RfcState);
  const struct {
    uint32_t Fill;
    bool CopyState;
    const char* Why;
  } Rows[] = {{0, true, "pre-filled with the state"}, {0, false, "zeros"}, {0xDEADBEEF, false, "garbage"}};
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    uint32_t Out[16];
    for (auto& W : Out) W = Row.Fill;
    if (Row.CopyState) std::memcpy(Out, RfcState, sizeof(Out));
    ASSERT_TRUE(Block(Out, RfcState));
    EXPECT_EQ(0, std::memcmp(Out, Expected, sizeof(Out)));
  }
}

TEST(NativeChacha, BulkLanesWrapTheCounterAndLeaveTheStateAlone) {
  for (TPath P : {TPath::Sse2, TPath::Avx2, TPath::Native}) {
    SCOPED_TRACE(PathName(P));
    TPathScope Scope(P);
    int Lanes = 0;
    const TVarrowCryptoChachaBulkFunction Bulk = VarrowCryptoSelectChachaBulk(Lanes);
    if (Bulk == nullptr) continue;
    uint32_t State[16];
    std::memcpy(State, RfcState, sizeof(State));
    State[12] = 0xFFFFFFFE;
    const size_t Blocks = 2 * static_cast<size_t>(Lanes);
    TRandomBytes Rng(77);
    const Bytes Plain = Rng.Take(64 * Blocks);
    Bytes Data = Plain;
    ASSERT_TRUE(Bulk(Data.data(), State, Blocks));
    EXPECT_EQ(State[12], 0xFFFFFFFEu) << "the caller advances the counter";
    EXPECT_EQ(State[13], RfcState[13]);
    uint32_t Copy[16];
    std::memcpy(Copy, State, sizeof(Copy));
    for (size_t B = 0; B < Blocks; ++B) {
      Copy[12] = static_cast<uint32_t>(0xFFFFFFFEu + B);
      uint32_t Key[16];
      ChachaBlockPortable(Key, Copy);
      const auto* K = reinterpret_cast<const uint8_t*>(Key);
      for (int I = 0; I < 64; ++I) ASSERT_EQ(Data[64 * B + I], Plain[64 * B + I] ^ K[I]) << "block " << B;
    }
  }
}

// The radix 2^64 Poly1305 steps of the native routines against the portable step, block by
// block: random keys and blocks, and the corners of the carry chains (every clamped bit of r
// set, blocks of all ones, h at its largest partly reduced value).
std::vector<TVarrowCryptoPoly64> Poly64Corners(TRandomBytes& Rng) {
  const auto Make = [](uint64_t R0, uint64_t R1, uint64_t H0, uint64_t H1, uint64_t H2) {
    TVarrowCryptoPoly64 P;
    P.R0 = R0 & 0x0FFFFFFC0FFFFFFFULL;
    P.R1 = R1 & 0x0FFFFFFC0FFFFFFCULL;
    P.S1 = P.R1 + (P.R1 >> 2);
    P.H0 = H0;
    P.H1 = H1;
    P.H2 = H2;
    return P;
  };
  const uint64_t Ones = ~uint64_t{0};
  std::vector<TVarrowCryptoPoly64> Out = {Make(Ones, Ones, Ones, Ones, 4), Make(Ones, Ones, 0, 0, 0),
                                          Make(1, 0, Ones, Ones, 4), Make(0, 4, Ones, Ones, 3)};
  for (int I = 0; I < 4; ++I) {
    const Bytes W = Rng.Take(40);
    uint64_t V[5];
    std::memcpy(V, W.data(), sizeof(V));
    Out.push_back(Make(V[0], V[1], V[2], V[3], V[4] % 5));
  }
  return Out;
}

Bytes Poly64Blocks(TRandomBytes& Rng, size_t Blocks) {
  Bytes Data = Rng.Take(16 * Blocks);
  // A few runs of all ones, where every carry in the sum with h propagates.
  for (size_t B = 0; B < Blocks; B += 3) std::fill(Data.begin() + 16 * B, Data.begin() + 16 * B + 16, 0xFF);
  return Data;
}

void PortablePoly64(TVarrowCryptoPoly64& P, const uint8_t* Data, size_t Blocks) {
  for (size_t B = 0; B < Blocks; ++B) {
    uint64_t M0, M1;
    std::memcpy(&M0, Data + 16 * B, 8);
    std::memcpy(&M1, Data + 16 * B + 8, 8);
    VarrowCryptoPoly64Step(P.H0, P.H1, P.H2, P.R0, P.R1, P.S1, M0, M1, 1);
  }
}

std::string Poly64Text(const TVarrowCryptoPoly64& P) {
  return ToHex(Bytes(reinterpret_cast<const uint8_t*>(&P), reinterpret_cast<const uint8_t*>(&P) + sizeof(P)));
}

TEST(NativePoly1305, MulxBlocksMatchThePortableStep) {
  TPathScope Scope(TPath::Native);
  const TVarrowCryptoPoly64BlocksFunction Blocks = VarrowCryptoSelectPoly64Blocks();
  if (Blocks == nullptr) GTEST_SKIP() << "needs BMI2";
  TRandomBytes Rng(64);
  for (const TVarrowCryptoPoly64& Start : Poly64Corners(Rng)) {
    for (size_t Count : {1u, 2u, 7u, 40u}) {
      SCOPED_TRACE(Poly64Text(Start) + " over " + std::to_string(Count));
      const Bytes Data = Poly64Blocks(Rng, Count);
      TVarrowCryptoPoly64 Native = Start, Portable = Start;
      ASSERT_TRUE(Blocks(Native, Data.data(), Count));
      PortablePoly64(Portable, Data.data(), Count);
      EXPECT_EQ(Poly64Text(Native), Poly64Text(Portable));
    }
  }
}

// The eight-lane keystream with the MAC riding along: the data as the bulk routine leaves it,
// and the accumulator as the portable step leaves it after the 32 blocks per group at Mac,
// for a MAC of each group's own bytes before they change (decryption) and of the group
// written just before (encryption).
TEST(NativeChacha, MacRidingAlongMatchesBulkAndPortableStep) {
  TPathScope Scope(TPath::Avx2);
  int Lanes = 0;
  const TVarrowCryptoChachaMacFunction Mac = VarrowCryptoSelectChachaMac(Lanes);
  if (Mac == nullptr) GTEST_SKIP() << "needs AVX2 and BMI2";
  ASSERT_EQ(Lanes, 8);
  const TVarrowCryptoChachaBulkFunction Bulk = VarrowCryptoSelectChachaBulkOf(8);
  ASSERT_NE(Bulk, nullptr);
  TRandomBytes Rng(88);
  uint32_t State[16];
  std::memcpy(State, RfcState, sizeof(State));
  State[12] = 0xFFFFFFF9;  // the lanes' counters wrap inside the first group
  for (const TVarrowCryptoPoly64& Start : Poly64Corners(Rng)) {
    for (size_t Groups : {1u, 3u}) {
      for (bool OwnGroup : {true, false}) {
        SCOPED_TRACE(Poly64Text(Start) + ", groups " + std::to_string(Groups) + (OwnGroup ? ", own" : ", before"));
        // One group of bytes in front for the MAC of the group before the first.
        const Bytes Plain = Poly64Blocks(Rng, 32 * (Groups + 1));
        Bytes Data = Plain, Expected = Plain;
        ASSERT_TRUE(Bulk(Expected.data() + 512, State, 8 * Groups));
        TVarrowCryptoPoly64 Portable = Start;
        // What each group's MAC reads when its turn comes: its own bytes before the keystream,
        // or the bytes the group before it wrote (the first of them as given).
        for (size_t G = 0; G < Groups; ++G)
          PortablePoly64(Portable, (OwnGroup ? Plain.data() + 512 : Expected.data()) + 512 * G, 32);
        TVarrowCryptoPoly64 Native = Start;
        ASSERT_TRUE(Mac(Data.data() + 512, State, 8 * Groups, Data.data() + (OwnGroup ? 512 : 0), Native));
        EXPECT_EQ(ToHex(Data), ToHex(Expected));
        EXPECT_EQ(Poly64Text(Native), Poly64Text(Portable));
      }
    }
  }
  TVarrowCryptoPoly64 Any;
  Bytes Data(512);
  EXPECT_FALSE(Mac(Data.data(), State, 4, Data.data(), Any)) << "whole groups only";
  EXPECT_FALSE(Mac(Data.data(), State, 0, Data.data(), Any));
}

TEST(NativeHash, CompressionsMatchPortableForEveryBlockCount) {
  TRandomBytes Rng(512);
  const Bytes Data = Rng.Take(128 * 5);
  for (uint32_t Count : {0u, 1u, 2u, 3u, 5u}) {
    SCOPED_TRACE(Count);
    TPathScope Scope(TPath::Native);
    if (auto F = VarrowCryptoSelectSha1()) {
      uint32_t A[5] = {1, 2, 3, 4, 5}, B[5] = {1, 2, 3, 4, 5};
      ASSERT_TRUE(F(A, Data.data(), Count));
      Sha1CompressPortable(B, Data.data(), Count);
      EXPECT_EQ(0, std::memcmp(A, B, sizeof(A))) << "SHA-1";
    }
    if (auto F = VarrowCryptoSelectSha256()) {
      uint32_t A[8] = {1, 2, 3, 4, 5, 6, 7, 8}, B[8] = {1, 2, 3, 4, 5, 6, 7, 8};
      ASSERT_TRUE(F(A, Data.data(), Count));
      Sha256CompressPortable(B, Data.data(), Count);
      EXPECT_EQ(0, std::memcmp(A, B, sizeof(A))) << "SHA-256";
    }
    if (auto F = VarrowCryptoSelectSha512()) {
      uint64_t A[8] = {1, 2, 3, 4, 5, 6, 7, 8}, B[8] = {1, 2, 3, 4, 5, 6, 7, 8};
      ASSERT_TRUE(F(A, Data.data(), Count));
      Sha512CompressPortable(B, Data.data(), Count);
      EXPECT_EQ(0, std::memcmp(A, B, sizeof(A))) << "SHA-512";
    }
  }
}

// GCM's GHASH key for the all-zero AES-128 key (SP 800-38D test case 1) multiplied by
// itself through the kernel equals the portable GCM result (read back through AES-GCM).
TEST(NativeGhash, HardwareMultiplyMatchesPortable) {
  TRandomBytes Rng(3);
  for (int I = 0; I < 200; ++I) {
    const Bytes X = Rng.Take(16), H = Rng.Take(16);
    Bytes A = X, B = X;
    {
      TPathScope Scope(TPath::Native);
      const TVarrowCryptoGhashFunction G = VarrowCryptoSelectGhash();
      if (G == nullptr) GTEST_SKIP() << "no PCLMULQDQ here";
      ASSERT_TRUE(G(A.data(), H.data()));
      const TVarrowCryptoGhashBlocksFunction Blocks = VarrowCryptoSelectGhashBlocks();
      ASSERT_NE(Blocks, nullptr);
      // One block through the multi-block routine: (0 ^ X)·H.
      Bytes Powers(128, 0), Zero(16, 0);
      std::memcpy(Powers.data(), H.data(), 16);
      ASSERT_TRUE(Blocks(Zero.data(), Powers.data(), X.data(), 1));
      EXPECT_EQ(ToHex(Zero), ToHex(A));
    }
    // Portable reference: a kernel made of plain carry-less multiplication.
    const auto PortableKernel = [](TVarrowCryptoGhashPartialArgs* Args) -> int32_t {
      uint64_t Out[4] = {};
      const uint64_t Xw[2] = {Args->X[1], Args->X[0]}, Hw[2] = {Args->H[1], Args->H[0]};
      for (int I = 0; I < 128; ++I)
        if ((Xw[I / 64] >> (I % 64)) & 1)
          for (int J = 0; J < 128; ++J)
            if ((Hw[J / 64] >> (J % 64)) & 1) Out[(I + J) / 64] ^= 1ULL << ((I + J) % 64);
      std::memcpy(Args->Out, Out, sizeof(Out));
      return 0;
    };
    ASSERT_TRUE(GhashKernel(B.data(), H.data(), PortableKernel));
    ASSERT_EQ(ToHex(A), ToHex(B));
  }
}

// The short-stream routine writes exactly the blocks asked for, each lane with its own
// counter wrapping in 32 bits, and never touches the bytes after them.
TEST(NativeChacha, StreamWritesOneToFourBlocksAcrossTheCounterWrap) {
  for (TPath P : {TPath::Sse2, TPath::Avx2, TPath::Avx512}) {
    SCOPED_TRACE(PathName(P));
    TPathScope Scope(P);
    const TVarrowCryptoChachaStreamFunction Stream = VarrowCryptoSelectChachaStream();
    if (Stream == nullptr) continue;
    uint32_t State[16];
    std::memcpy(State, RfcState, sizeof(State));
    State[12] = 0xFFFFFFFE;
    for (size_t Blocks = 1; Blocks <= 4; ++Blocks) {
      SCOPED_TRACE(Blocks);
      Bytes Out(64 * 5, 0xA5);
      ASSERT_TRUE(Stream(Out.data(), State, Blocks));
      EXPECT_EQ(State[12], 0xFFFFFFFEu);
      for (size_t B = 0; B < Blocks; ++B) {
        uint32_t Copy[16], Key[16];
        std::memcpy(Copy, State, sizeof(Copy));
        Copy[12] = static_cast<uint32_t>(0xFFFFFFFEu + B);
        ChachaBlockPortable(Key, Copy);
        EXPECT_EQ(0, std::memcmp(Out.data() + 64 * B, Key, 64)) << "block " << B;
      }
      for (size_t I = 64 * Blocks; I < Out.size(); ++I) ASSERT_EQ(Out[I], 0xA5) << "byte " << I;
    }
    EXPECT_FALSE(Stream(nullptr, State, 0));
    EXPECT_FALSE(Stream(nullptr, State, 5));
  }
}

// ---------------------------------------------------------------------------------------
// What the ChaCha20 routines leave on the stack: nothing of the key or the keystream.

// How far below the caller the routines' frames are looked for.
constexpr size_t StackLook = 65536;

// Calls Routine, then copies the StackLook bytes below this frame, where the routine's frames
// lay, before any other call can write there. Not instrumented: the copy reads memory no
// object owns.
template <typename TArgs>
__attribute__((noinline, no_sanitize_address)) void CallAndCopyStackBelow(int32_t (*Routine)(TArgs*), TArgs* Args,
                                                                         uint8_t* Copy) {
  volatile uint8_t Marker = 0;
  Routine(Args);
  const auto* Below = reinterpret_cast<const volatile uint8_t*>(reinterpret_cast<uintptr_t>(&Marker) - StackLook);
  for (size_t I = 0; I < StackLook; ++I) Copy[I] = Below[I];
}

// Zeroes twice StackLook bytes below this frame, so that what earlier calls left there cannot
// count for the next routine. It starts below the red zone, where a leaf function's own
// variables may live.
__attribute__((noinline, no_sanitize_address)) void ClearStackBelow() {
  uintptr_t Sp;
  __asm__ volatile("mov %%rsp, %0" : "=r"(Sp));
  auto* Below = reinterpret_cast<volatile uint8_t*>(Sp - 256 - 2 * StackLook);
  for (size_t I = 0; I < 2 * StackLook; ++I) Below[I] = 0;
}

// The 16-byte pieces that would betray the key: each key word over a 128-bit lane (a broadcast
// register), the key's rows, and the keystream both in block order and across lanes (word i of
// four consecutive blocks, as the bulk routines hold it).
std::vector<Bytes> ChachaSecrets(const uint32_t* State, const Bytes& Keystream) {
  std::vector<Bytes> Pieces;
  const auto Piece = [&](const uint32_t (&Words)[4]) {
    Pieces.emplace_back(reinterpret_cast<const uint8_t*>(Words), reinterpret_cast<const uint8_t*>(Words) + 16);
  };
  for (int I = 4; I < 12; ++I) Piece({State[I], State[I], State[I], State[I]});
  Piece({State[4], State[5], State[6], State[7]});
  Piece({State[8], State[9], State[10], State[11]});
  const size_t Blocks = Keystream.size() / 64;
  const auto Word = [&](size_t Block, size_t I) {
    uint32_t W;
    std::memcpy(&W, Keystream.data() + 64 * Block + 4 * I, 4);
    return W;
  };
  for (size_t B = 0; B < Blocks; ++B)
    for (size_t Q = 0; Q < 4; ++Q) Piece({Word(B, 4 * Q), Word(B, 4 * Q + 1), Word(B, 4 * Q + 2), Word(B, 4 * Q + 3)});
  for (size_t B = 0; B + 4 <= Blocks; B += 4)
    for (size_t I = 0; I < 16; ++I) Piece({Word(B, I), Word(B + 1, I), Word(B + 2, I), Word(B + 3, I)});
  return Pieces;
}

// Where in Stack the first of Secrets lies, as a text; empty when none does.
std::string FindSecret(const Bytes& Stack, const std::vector<Bytes>& Secrets) {
  for (size_t At = 0; At + 16 <= Stack.size(); ++At)
    for (size_t K = 0; K < Secrets.size(); ++K)
      if (std::memcmp(Stack.data() + At, Secrets[K].data(), 16) == 0)
        return "piece " + std::to_string(K) + " at " + std::to_string(Stack.size() - At) + " bytes below the caller";
  return {};
}

TEST(NativeChacha, RoutinesLeaveNoKeyOrKeystreamOnTheStack) {
  const TVarrowCryptoCpuFeatures Cpu = VarrowCryptoCpuFeatures();
  TRandomBytes Rng(4242);
  const Bytes Key = Rng.Take(32);
  std::vector<uint32_t> State(RfcState, RfcState + 16);
  std::memcpy(State.data() + 4, Key.data(), 32);
  State[12] = 7;
  Bytes Stack(StackLook);
  // Each row runs the routine over zeros, so what it writes is the keystream itself.
  const struct {
    const char* Name;
    bool Available;
    size_t Blocks;  // of keystream written
    std::function<void(Bytes& Out)> Run;
    bool Lead = false;  // the first block written is the lead block (counter - 1)
  } Rows[] = {
      {"block (SSE2)", Cpu.SSE2, 1,
       [&](Bytes& Out) {
         TVarrowCryptoChachaBlockArgs A{reinterpret_cast<uint32_t*>(Out.data()), State.data()};
         CallAndCopyStackBelow(varrow_crypto_chacha20_block, &A, Stack.data());
       }},
      {"bulk SSE2", Cpu.SSE2, 4,
       [&](Bytes& Out) {
         TVarrowCryptoChachaBulkArgs A{Out.data(), State.data(), 1};
         CallAndCopyStackBelow(varrow_crypto_chacha20_sse2, &A, Stack.data());
       }},
      {"bulk AVX2", Cpu.AVX2, 8,
       [&](Bytes& Out) {
         TVarrowCryptoChachaBulkArgs A{Out.data(), State.data(), 1};
         CallAndCopyStackBelow(varrow_crypto_chacha20_avx2, &A, Stack.data());
       }},
      {"stream AVX2", Cpu.AVX2, 4,
       [&](Bytes& Out) {
         TVarrowCryptoChachaStreamArgs A{Out.data(), State.data(), 4};
         CallAndCopyStackBelow(varrow_crypto_chacha20_stream_avx2, &A, Stack.data());
       }},
      {"stream AVX-512", Cpu.AVX512F, 4,
       [&](Bytes& Out) {
         TVarrowCryptoChachaStreamArgs A{Out.data(), State.data(), 4};
         CallAndCopyStackBelow(varrow_crypto_chacha20_stream_avx512, &A, Stack.data());
       }},
      {"bulk AVX-512", Cpu.AVX512F, 16,
       [&](Bytes& Out) {
         TVarrowCryptoChachaBulkArgs A{Out.data(), State.data(), 1};
         CallAndCopyStackBelow(varrow_crypto_chacha20_avx512, &A, Stack.data());
       }},
      {"bulk AVX-512 with the lead block", Cpu.AVX512F, 17,
       [&](Bytes& Out) {
         // The lead block (counter - 1) first, then the sixteen lanes.
         TVarrowCryptoChachaLeadArgs A{Out.data() + 64, State.data(), 1, Out.data()};
         CallAndCopyStackBelow(varrow_crypto_chacha20_avx512_lead, &A, Stack.data());
       },
       true},
      {"bulk AVX2 with the MAC riding along", Cpu.AVX2 && Cpu.BMI2, 8,
       [&](Bytes& Out) {
         TVarrowCryptoPoly64 Poly;
         Poly.R0 = 0x0FFFFFFC0FFFFFFFULL;
         TVarrowCryptoChachaMacArgs A{Out.data(), State.data(), 1, Out.data(), &Poly};
         CallAndCopyStackBelow(varrow_crypto_chacha20_poly1305_avx2, &A, Stack.data());
       }},
      {"bulk AVX2 with the lead block", Cpu.AVX2, 9,
       [&](Bytes& Out) {
         TVarrowCryptoChachaLeadArgs A{Out.data() + 64, State.data(), 1, Out.data()};
         CallAndCopyStackBelow(varrow_crypto_chacha20_avx2_lead, &A, Stack.data());
       },
       true},
  };
  int Ran = 0;
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    if (!Row.Available) continue;
    ++Ran;
    Bytes Out(64 * Row.Blocks, 0);
    // A first call binds the functions the routine imports (the sanitizers' runtime in this
    // build): the dynamic linker saves every vector register on the stack while it does, which
    // no routine can reach. The second call is the one looked at.
    Row.Run(Out);
    std::fill(Out.begin(), Out.end(), 0);
    // What an earlier row (or the test's own reference computation) left must not count for
    // this one.
    ClearStackBelow();
    Row.Run(Out);
    // The routine computed the keystream (the lead row's starts one block earlier).
    uint32_t Copy[16], Block[16];
    std::memcpy(Copy, State.data(), sizeof(Copy));
    Copy[12] = State[12] - (Row.Lead ? 1 : 0);
    ChachaBlockPortable(Block, Copy);
    ASSERT_EQ(0, std::memcmp(Out.data(), Block, 64));
    uint32_t Start[16];
    std::memcpy(Start, State.data(), sizeof(Start));
    const Bytes Lanes = Row.Lead ? Bytes(Out.begin() + 64, Out.end()) : Out;
    std::vector<Bytes> Secrets = ChachaSecrets(Start, Lanes);
    if (Row.Lead) {
      for (const Bytes& Piece : ChachaSecrets(Start, Bytes(Out.begin(), Out.begin() + 64))) Secrets.push_back(Piece);
    }
    EXPECT_EQ(FindSecret(Stack, Secrets), "");
  }
  if (Ran == 0) GTEST_SKIP() << "no native ChaCha20 routine runs on this processor";
}

// The AVX2 routines that raise r to its powers leave none of them on the stack: neither the
// table's rows nor the four-lane limbs they multiplied, nor r spread over the lanes. The
// powers routine writes the table out; the block routine given no table raises the same rows
// in its own frame.
TEST(Poly1305Prepare, PowersLeaveNothingOnTheStack) {
  if (!VarrowCryptoCpuFeatures().AVX2) GTEST_SKIP() << "needs AVX2";
  const uint32_t R[5] = {0x1234567, 0x2345678, 0x0345678, 0x1456789, 0x0056789};
  alignas(32) uint32_t Table[VarrowCryptoPoly1305TableWords] = {};
  TVarrowCryptoPoly1305PowersArgs Powers{R, Table};
  ASSERT_EQ(varrow_crypto_poly1305_powers_avx2(&Powers), 0);
  std::vector<Bytes> Secrets;
  const auto Piece = [&](const uint32_t (&Words)[4]) {
    Secrets.emplace_back(reinterpret_cast<const uint8_t*>(Words), reinterpret_cast<const uint8_t*>(Words) + 16);
  };
  for (int I = 0; I < 5; ++I) Piece({R[I], 0, R[I], 0});
  for (int Set = 0; Set < 2; ++Set)
    for (int Row = 0; Row < 9; ++Row) {
      const uint32_t* W = Table + 72 * Set + 8 * Row;
      Piece({W[0], W[1], W[2], W[3]});
      Piece({W[4], W[5], W[6], W[7]});
      // The powers' limbs as the routine held them: one 64-bit lane per power.
      if (Row < 5) {
        Piece({W[1], 0, W[3], 0});
        Piece({W[5], 0, W[7], 0});
      }
    }
  TVarrowCryptoPoly1305State State{};
  std::memcpy(State.R, R, sizeof(R));
  TRandomBytes Rng(77);
  const Bytes Data = Rng.Take(256);
  const struct {
    const char* Name;
    std::function<void(uint8_t* Stack)> Run;
  } Rows[] = {
      {"powers routine", [&](uint8_t* Stack) { CallAndCopyStackBelow(varrow_crypto_poly1305_powers_avx2, &Powers, Stack); }},
      {"block routine without a table",
       [&](uint8_t* Stack) {
         TVarrowCryptoPoly1305Args Args{reinterpret_cast<uint32_t*>(&State), nullptr, Data.data(), Data.size(), 1};
         CallAndCopyStackBelow(varrow_crypto_poly1305_avx2, &Args, Stack);
       }},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    Bytes Stack(StackLook);
    Row.Run(Stack.data());
    ClearStackBelow();
    Row.Run(Stack.data());
    EXPECT_EQ(FindSecret(Stack, Secrets), "");
  }
}

// ---------------------------------------------------------------------------------------
// Native equals portable on seeded random inputs of every length 0..1024.

constexpr size_t MaxLength = 1024;

Bytes RunHash(THashAlgorithmClass Class, const Bytes& Data) {
  auto H = Class();
  auto D = H->ComputeHash(Data);
  return Bytes(D.begin(), D.end());
}

TEST(NativeEqualsPortable, HashesAndHmacEveryLength) {
  const THashAlgorithmClass Classes[] = {&THash_MD5::Create, &THash_SHA1::Create, &THash_SHA2_224::Create,
                                         &THash_SHA2_256::Create, &THash_SHA2_384::Create, &THash_SHA2_512::Create};
  TRandomBytes Rng(1);
  const Bytes All = Rng.Take(MaxLength), Key = Rng.Take(40);
  for (auto Class : Classes) {
    for (size_t Len = 0; Len <= MaxLength; ++Len) {
      const Bytes M(All.begin(), All.begin() + Len);
      Bytes A, B, MacA, MacB;
      {
        TPathScope Scope(TPath::Portable);
        A = RunHash(Class, M);
        MacB = [&] { THMAC Mac(Class, Key); auto D = Mac.ComputeHash(M); return Bytes(D.begin(), D.end()); }();
      }
      {
        TPathScope Scope(TPath::Native);
        B = RunHash(Class, M);
        MacA = [&] { THMAC Mac(Class, Key); auto D = Mac.ComputeHash(M); return Bytes(D.begin(), D.end()); }();
      }
      ASSERT_EQ(ToHex(A), ToHex(B)) << "length " << Len;
      ASSERT_EQ(ToHex(MacA), ToHex(MacB)) << "HMAC length " << Len;
    }
  }
}

// Seals Plain with an AEAD cipher (ciphertext then tag), opens it again with the same cipher
// object and checks the round trip.
template <typename TCipherClass>
Bytes AeadSeal(const Bytes& Key, const Bytes& IV, const Bytes& AAD, const Bytes& Plain) {
  auto C = TCipherClass::Create();
  C->SetMode(TCipherMode::cmGCM);
  C->SetKey(Key);
  C->SetIV(IV.data(), IV.size());
  C->SetAAD(AAD);
  Bytes Out(Plain.size());
  C->EncodeBuffer(Plain.data(), Plain.size(), Out.data());
  const TBytes Tag = C->GetAEADTag();
  Out.insert(Out.end(), Tag.begin(), Tag.end());
  C->SetIV(IV.data(), IV.size());
  C->SetReceivedTag(std::span<const uint8_t>(Out).subspan(Plain.size()));
  Bytes Back(Plain.size());
  C->DecodeBuffer(Out.data(), Plain.size(), Back.data());
  EXPECT_EQ(Back, Plain);
  return Out;
}

TEST(NativeEqualsPortable, AesGcmEveryLength) {
  TRandomBytes Rng(2);
  const Bytes All = Rng.Take(MaxLength);
  for (size_t Len = 0; Len <= MaxLength; ++Len) {
    const Bytes Key = Rng.Take(Len % 2 == 0 ? 16 : 32), IV = Rng.Take(12), AAD = Rng.Take(Len % 37);
    const Bytes M(All.begin(), All.begin() + Len);
    Bytes A, B;
    {
      TPathScope Scope(TPath::Portable);
      A = AeadSeal<TCipher_Rijndael>(Key, IV, AAD, M);
    }
    {
      TPathScope Scope(TPath::Native);
      B = AeadSeal<TCipher_Rijndael>(Key, IV, AAD, M);
    }
    ASSERT_EQ(ToHex(A), ToHex(B)) << "length " << Len;
  }
}

TEST(NativeEqualsPortable, AesCbcAndCtrEveryLength) {
  TRandomBytes Rng(4);
  const Bytes All = Rng.Take(MaxLength), Key = Rng.Take(24), IV = Rng.Take(16);
  for (size_t Len = 0; Len <= MaxLength; ++Len) {
    const Bytes M(All.begin(), All.begin() + Len);
    Bytes Results[2][2];
    for (int P = 0; P < 2; ++P) {
      TPathScope Scope(P == 0 ? TPath::Portable : TPath::Native);
      for (TCipherMode Mode : {TCipherMode::cmCBC, TCipherMode::cmCTR}) {
        if (Mode == TCipherMode::cmCBC && Len % 16 != 0) continue;
        auto C = TCipher_Rijndael::Create();
        C->SetMode(Mode);
        C->SetKey(Key);
        C->SetIV(IV.data(), IV.size());
        Bytes Out(Len);
        C->EncodeBuffer(M.data(), Len, Out.data());
        C->SetIV(IV.data(), IV.size());
        Bytes Back(Len);
        C->DecodeBuffer(Out.data(), Len, Back.data());
        ASSERT_EQ(Back, M);
        Results[P][Mode == TCipherMode::cmCTR] = Out;
      }
    }
    ASSERT_EQ(ToHex(Results[0][0]), ToHex(Results[1][0])) << "CBC length " << Len;
    ASSERT_EQ(ToHex(Results[0][1]), ToHex(Results[1][1])) << "CTR length " << Len;
  }
}

// Every length up to one sixteen-lane group plus one block minus a byte, so that each lane
// width (16, 8, 4), the short-stream tail and a partial last block meet every remainder, and
// short messages take their data blocks from the key block's call; then a few of several
// groups, where the key block rides along with the first group only (sixteen lanes from 1 KiB
// on, eight from 512 bytes on), and long ones that run many groups of each width.
TEST(NativeEqualsPortable, ChachaPoly1305EveryLengthOnEachBackEnd) {
  constexpr size_t ChachaMaxLength = 16 * 64 + 63;
  std::vector<size_t> Lengths;
  for (size_t Len = 0; Len <= ChachaMaxLength; ++Len) Lengths.push_back(Len);
  for (size_t Len : {2048, 2048 + 64 * 9 + 5, 3 * 1024 + 1, 4096 + 17, 65536}) Lengths.push_back(Len);
  TRandomBytes Rng(3);
  const Bytes All = Rng.Take(Lengths.back());
  for (size_t Len : Lengths) {
    // Every fifth message has an AAD long enough for the vector Poly1305.
    const Bytes Key = Rng.Take(32), IV = Rng.Take(12), AAD = Rng.Take(Len % 70 + (Len % 5 == 0 ? 256 : 0));
    const Bytes M(All.begin(), All.begin() + Len);
    const TPath Paths[5] = {TPath::Portable, TPath::Sse2, TPath::Avx2, TPath::Avx512, TPath::Native};
    Bytes Out[5];
    for (int P = 0; P < 5; ++P) {
      TPathScope Scope(Paths[P]);
      Out[P] = AeadSeal<TCipher_Chacha20Poly1305>(Key, IV, AAD, M);
    }
    for (int P = 1; P < 5; ++P) ASSERT_EQ(ToHex(Out[0]), ToHex(Out[P])) << PathName(Paths[P]) << ", length " << Len;
  }
}

// ---------------------------------------------------------------------------------------

TEST(TVarrowCryptoBuffer, BlockCopyChecksBothRanges) {
  std::vector<uint32_t> Src = {0x04030201, 0x08070605}, Dst(2, 0);
  TVarrowCryptoBuffer::BlockCopy(Src, 1, Dst, 0, 7);  // offset + count == size
  EXPECT_EQ(Dst[0], 0x05040302u);
  TVarrowCryptoBuffer::BlockCopy(Src, 8, Dst, 8, 0);
  const struct {
    int64_t SrcOff, DstOff, Count;
    const char* Message;
  } Rows[] = {
      {1, 0, 8, "Source buffer range is out of bounds"},
      {0, 1, 8, "Destination buffer range is out of bounds"},
      {-1, 0, 1, "Source buffer range is out of bounds"},
      {0, 0, -1, "Source buffer range is out of bounds"},
      {9, 0, 0, "Source buffer range is out of bounds"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Message);
    try {
      TVarrowCryptoBuffer::BlockCopy(Src, Row.SrcOff, Dst, Row.DstOff, Row.Count);
      FAIL() << "copied";
    } catch (const std::out_of_range& E) {
      EXPECT_STREQ(E.what(), Row.Message);
    }
  }
}

TEST(CpuFeatures, ReportWhatThisProcessorOffers) {
  const TVarrowCryptoCpuFeatures F = VarrowCryptoCpuFeatures();
  std::cout << "processor: SSE2 " << F.SSE2 << " SSSE3 " << F.SSSE3 << " SSE4.1 " << F.SSE41 << " AES-NI " << F.AESNI
            << " PCLMULQDQ " << F.PCLMULQDQ << " SHA " << F.SHA << " AVX2 " << F.AVX2 << " BMI1 " << F.BMI1 << " BMI2 "
            << F.BMI2 << " AVX-512F " << F.AVX512F << " AVX-512 IFMA " << F.AVX512IFMA << "\n";
  EXPECT_EQ(VarrowCryptoCpuFeatures(), F) << "detected once, stable";
}

// A native routine that this processor family lacks stops the program, naming itself, rather
// than answer 0 (success) with nothing computed.
TEST(NativeUnavailable, StopsAndNamesTheRoutine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(VarrowCryptoNativeUnavailable("varrow_crypto_aes_ctr32"),
               "varrow_crypto_aes_ctr32 called on a processor without its instructions");
}

TEST(SecureWipe, ClearsExactlyTheBytesAsked) {
  std::array<uint8_t, 8> Secret{1, 2, 3, 4, 5, 6, 7, 8};
  SecureWipe(Secret.data() + 2, 4);
  EXPECT_EQ(Secret, (std::array<uint8_t, 8>{1, 2, 0, 0, 0, 0, 7, 8}));
  SecureWipe(nullptr, 0);  // nothing to wipe
  SecureScrubStack<256>();
}

}  // namespace
