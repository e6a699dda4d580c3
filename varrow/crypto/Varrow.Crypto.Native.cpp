#include "varrow/crypto/Varrow.Crypto.Native.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/Base.SecureBytes.h"
#include "varrow/crypto/Varrow.Crypto.ShaConstants.h"

#if defined(__x86_64__)

#include <cpuid.h>
#include <immintrin.h>

// Each routine carries the instruction sets it uses in a target attribute, so the rest of
// the program is built for the baseline processor and these run only where the backend
// found the instructions.
#define HW_TARGET(Sets) __attribute__((target(Sets)))
// Helpers must be inlined into their routine: a call would spill every vector register.
#define HW_INLINE inline __attribute__((always_inline))

// The routines were declared extern "C" in the header, which gives these definitions C linkage.

int32_t varrow_crypto_cpuid(TVarrowCryptoCpuidArgs* Args) {
  unsigned A = 0, B = 0, C = 0, D = 0;
  __cpuid_count(Args->Leaf, Args->Subleaf, A, B, C, D);
  Args->EAX = A;
  Args->EBX = B;
  Args->ECX = C;
  Args->EDX = D;
  return 0;
}

HW_TARGET("xsave")
int32_t varrow_crypto_xgetbv(TVarrowCryptoXgetbvArgs* Args) {
  const unsigned long long V = _xgetbv(Args->Index);
  Args->Low = static_cast<uint32_t>(V);
  Args->High = static_cast<uint32_t>(V >> 32);
  return 0;
}

// ---------------------------------------------------------------------------------------
// AES

HW_TARGET("aes,sse2")
int32_t varrow_crypto_aes_encrypt_block(TVarrowCryptoAesBlockArgs* Args) {
  const auto* K = reinterpret_cast<const __m128i*>(Args->RoundKeys);
  __m128i B = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Args->Block));
  B = _mm_xor_si128(B, _mm_loadu_si128(K));
  for (uint32_t R = 1; R < Args->Rounds; ++R) B = _mm_aesenc_si128(B, _mm_loadu_si128(K + R));
  B = _mm_aesenclast_si128(B, _mm_loadu_si128(K + Args->Rounds));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Args->Block), B);
  return 0;
}

HW_TARGET("aes,sse2")
int32_t varrow_crypto_aes_decrypt_block(TVarrowCryptoAesBlockArgs* Args) {
  const auto* K = reinterpret_cast<const __m128i*>(Args->RoundKeys);
  __m128i B = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Args->Block));
  B = _mm_xor_si128(B, _mm_loadu_si128(K));
  for (uint32_t R = 1; R < Args->Rounds; ++R) B = _mm_aesdec_si128(B, _mm_loadu_si128(K + R));
  B = _mm_aesdeclast_si128(B, _mm_loadu_si128(K + Args->Rounds));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Args->Block), B);
  return 0;
}

namespace {

HW_TARGET("aes,sse4.1")
HW_INLINE __m128i CounterBlock(__m128i Base, uint32_t Counter) {
  return _mm_insert_epi32(Base, static_cast<int>(__builtin_bswap32(Counter)), 3);
}

}  // namespace

// Eight blocks in flight hide the latency of the AES round instruction.
HW_TARGET("aes,sse4.1")
int32_t varrow_crypto_aes_ctr32(TVarrowCryptoAesCtrArgs* Args) {
  const uint32_t Rounds = Args->Rounds;
  __m128i K[15];
  for (uint32_t R = 0; R <= Rounds; ++R)
    K[R] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Args->RoundKeys) + R);
  const __m128i Base = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Args->Counter));
  uint32_t Counter = __builtin_bswap32(static_cast<uint32_t>(_mm_extract_epi32(Base, 3)));
  uint8_t* D = Args->Data;
  uint32_t N = Args->Blocks;
  while (N >= 8) {
    __m128i B[8];
#pragma GCC unroll 8
    for (int I = 0; I < 8; ++I) B[I] = _mm_xor_si128(CounterBlock(Base, Counter + I), K[0]);
    for (uint32_t R = 1; R < Rounds; ++R) {
#pragma GCC unroll 8
      for (int I = 0; I < 8; ++I) B[I] = _mm_aesenc_si128(B[I], K[R]);
    }
#pragma GCC unroll 8
    for (int I = 0; I < 8; ++I) {
      B[I] = _mm_aesenclast_si128(B[I], K[Rounds]);
      auto* P = reinterpret_cast<__m128i*>(D + 16 * I);
      _mm_storeu_si128(P, _mm_xor_si128(_mm_loadu_si128(P), B[I]));
    }
    Counter += 8;
    D += 128;
    N -= 8;
  }
  for (; N > 0; --N) {
    __m128i B = _mm_xor_si128(CounterBlock(Base, Counter), K[0]);
    for (uint32_t R = 1; R < Rounds; ++R) B = _mm_aesenc_si128(B, K[R]);
    B = _mm_aesenclast_si128(B, K[Rounds]);
    auto* P = reinterpret_cast<__m128i*>(D);
    _mm_storeu_si128(P, _mm_xor_si128(_mm_loadu_si128(P), B));
    ++Counter;
    D += 16;
  }
  SecureWipe(K, sizeof(K));
  return 0;
}

// ---------------------------------------------------------------------------------------
// GHASH

HW_TARGET("pclmul,sse2")
int32_t varrow_crypto_ghash_partial(TVarrowCryptoGhashPartialArgs* Args) {
  const __m128i X = _mm_set_epi64x(static_cast<long long>(Args->X[0]), static_cast<long long>(Args->X[1]));
  const __m128i H = _mm_set_epi64x(static_cast<long long>(Args->H[0]), static_cast<long long>(Args->H[1]));
  const __m128i Lo = _mm_clmulepi64_si128(X, H, 0x00);
  const __m128i Hi = _mm_clmulepi64_si128(X, H, 0x11);
  const __m128i Mid = _mm_xor_si128(_mm_clmulepi64_si128(X, H, 0x01), _mm_clmulepi64_si128(X, H, 0x10));
  uint64_t L[2], M[2], U[2];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(L), Lo);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(M), Mid);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(U), Hi);
  Args->Out[0] = L[0];
  Args->Out[1] = L[1] ^ M[0];
  Args->Out[2] = U[0] ^ M[1];
  Args->Out[3] = U[1];
  return 0;
}

namespace {

// Shift the 256-bit product [Hi:Lo] left by one bit (GCM's bit-reflected order) and
// reduce it modulo x^128 + x^7 + x^2 + x + 1.
HW_TARGET("pclmul,ssse3")
HW_INLINE __m128i GhashReduce(__m128i Lo, __m128i Mid, __m128i Hi) {
  __m128i T3 = _mm_xor_si128(Lo, _mm_slli_si128(Mid, 8));
  __m128i T6 = _mm_xor_si128(Hi, _mm_srli_si128(Mid, 8));
  __m128i T7 = _mm_srli_epi32(T3, 31);
  __m128i T8 = _mm_srli_epi32(T6, 31);
  T3 = _mm_slli_epi32(T3, 1);
  T6 = _mm_slli_epi32(T6, 1);
  __m128i T9 = _mm_srli_si128(T7, 12);
  T8 = _mm_slli_si128(T8, 4);
  T7 = _mm_slli_si128(T7, 4);
  T3 = _mm_or_si128(T3, T7);
  T6 = _mm_or_si128(_mm_or_si128(T6, T8), T9);
  T7 = _mm_xor_si128(_mm_xor_si128(_mm_slli_epi32(T3, 31), _mm_slli_epi32(T3, 30)), _mm_slli_epi32(T3, 25));
  T8 = _mm_srli_si128(T7, 4);
  T7 = _mm_slli_si128(T7, 12);
  T3 = _mm_xor_si128(T3, T7);
  __m128i T2 = _mm_xor_si128(_mm_xor_si128(_mm_srli_epi32(T3, 1), _mm_srli_epi32(T3, 2)), _mm_srli_epi32(T3, 7));
  T2 = _mm_xor_si128(T2, T8);
  T3 = _mm_xor_si128(T3, T2);
  return _mm_xor_si128(T6, T3);
}

HW_TARGET("ssse3")
HW_INLINE __m128i LoadSwapped(const uint8_t* P, __m128i Swap) {
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(P)), Swap);
}

}  // namespace

HW_TARGET("pclmul,ssse3")
int32_t varrow_crypto_ghash_blocks(TVarrowCryptoGhashBlocksArgs* Args) {
  const __m128i Swap = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  __m128i Hp[8];
  for (int I = 0; I < 8; ++I) Hp[I] = LoadSwapped(Args->HPowers + 16 * I, Swap);
  __m128i X = LoadSwapped(Args->X, Swap);
  const uint8_t* D = Args->Data;
  uint64_t N = Args->Blocks;
  while (N >= 8) {
    __m128i Lo = _mm_setzero_si128(), Mid = _mm_setzero_si128(), Hi = _mm_setzero_si128();
#pragma GCC unroll 8
    for (int I = 0; I < 8; ++I) {
      __m128i B = LoadSwapped(D + 16 * I, Swap);
      if (I == 0) B = _mm_xor_si128(B, X);
      const __m128i H = Hp[7 - I];
      Lo = _mm_xor_si128(Lo, _mm_clmulepi64_si128(B, H, 0x00));
      Hi = _mm_xor_si128(Hi, _mm_clmulepi64_si128(B, H, 0x11));
      Mid = _mm_xor_si128(Mid, _mm_xor_si128(_mm_clmulepi64_si128(B, H, 0x01), _mm_clmulepi64_si128(B, H, 0x10)));
    }
    X = GhashReduce(Lo, Mid, Hi);
    D += 128;
    N -= 8;
  }
  for (; N > 0; --N, D += 16) {
    const __m128i B = _mm_xor_si128(LoadSwapped(D, Swap), X);
    const __m128i H = Hp[0];
    X = GhashReduce(_mm_clmulepi64_si128(B, H, 0x00),
                    _mm_xor_si128(_mm_clmulepi64_si128(B, H, 0x01), _mm_clmulepi64_si128(B, H, 0x10)),
                    _mm_clmulepi64_si128(B, H, 0x11));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Args->X), _mm_shuffle_epi8(X, Swap));
  SecureWipe(Hp, sizeof(Hp));
  return 0;
}

// ---------------------------------------------------------------------------------------
// ChaCha20
//
// Every routine's work runs in a frame of its own (a ...Work function that answers its stack
// pointer), and the routine zeroes that frame once it has returned: whatever the compiler
// spilled there (the state, the rounds' words, the keystream) would otherwise stay behind the
// stack pointer until something else happened to overwrite it. Wiping named arrays alone
// cannot reach spill slots. The workers call no imported function while they hold key
// material: binding one (the dynamic linker's first call) saves every vector register below
// the stack pointer, out of the zeroed range.

namespace {

// The stack pointer at the place this is inlined into.
HW_INLINE uintptr_t StackPointer() {
  uintptr_t P;
  __asm__ volatile("mov %%rsp, %0" : "=r"(P));
  return P;
}

// Below a worker's stack pointer: the frames of its own calls (the wipes) and the red zone.
constexpr uintptr_t WORKER_STACK_SLACK = 512;

// Zeroes the stack from WorkerStack - WORKER_STACK_SLACK up to the caller's stack pointer: the
// frame of a worker that has returned. No call is made meanwhile, so nothing is pushed into
// the range while it is cleared.
HW_INLINE void ZeroWorkerStack(uintptr_t WorkerStack) {
  const uintptr_t Low = WorkerStack - WORKER_STACK_SLACK;
  const uintptr_t High = StackPointer();
  if (Low >= High) return;
  void* At = reinterpret_cast<void*>(Low);
  uintptr_t Count = High - Low;
  __asm__ volatile("rep stosb" : "+D"(At), "+c"(Count) : "a"(0) : "memory");
}

// The same with 64-byte stores, for the AVX-512 routines, whose frames run to kilobytes: a
// string store of that length is microcoded and holds back the instructions after it. The
// range grows down to a 64-byte boundary (dead stack as well); the last store may overlap the
// one before it. The loop is written in assembly so that the compiler can neither turn it into
// a call nor drop a store.
HW_TARGET("avx512f")
HW_INLINE void ZeroWorkerStack512(uintptr_t WorkerStack) {
  uintptr_t At = (WorkerStack - WORKER_STACK_SLACK) & ~uintptr_t{63};
  const uintptr_t High = StackPointer();
  if (At >= High || High - At < 64) return;
  const uintptr_t Last = High - 64;
  __asm__ volatile(
      "vpxord %%zmm16, %%zmm16, %%zmm16\n\t"
      "1:\n\t"
      "vmovdqa64 %%zmm16, (%0)\n\t"
      "add $64, %0\n\t"
      "cmp %1, %0\n\t"
      "jb 1b\n\t"
      "vmovdqu64 %%zmm16, (%1)"
      : "+r"(At)
      : "r"(Last)
      : "xmm16", "memory", "cc");
}

// The same with 32-byte stores, for the AVX2 routines: a short string store still pays the
// microcode's start-up, which on some processors costs as much as a short message's rounds.
HW_TARGET("avx2")
HW_INLINE void ZeroWorkerStack256(uintptr_t WorkerStack) {
  uintptr_t At = (WorkerStack - WORKER_STACK_SLACK) & ~uintptr_t{31};
  const uintptr_t High = StackPointer();
  if (At >= High || High - At < 32) return;
  const uintptr_t Last = High - 32;
  __asm__ volatile(
      "vpxor %%xmm15, %%xmm15, %%xmm15\n\t"
      "1:\n\t"
      "vmovdqa %%ymm15, (%0)\n\t"
      "add $32, %0\n\t"
      "cmp %1, %0\n\t"
      "jb 1b\n\t"
      "vmovdqu %%ymm15, (%1)\n\t"
      "vzeroupper"
      : "+r"(At)
      : "r"(Last)
      // vzeroupper clears the upper halves of every vector register.
      : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11",
        "xmm12", "xmm13", "xmm14", "xmm15", "memory", "cc");
}

template <int N>
HW_TARGET("sse2")
HW_INLINE __m128i Rotl(__m128i X) {
  return _mm_or_si128(_mm_slli_epi32(X, N), _mm_srli_epi32(X, 32 - N));
}

template <int N>
HW_TARGET("avx2")
HW_INLINE __m256i Rotl(__m256i X) {
  return _mm256_or_si256(_mm256_slli_epi32(X, N), _mm256_srli_epi32(X, 32 - N));
}

HW_TARGET("sse2")
HW_INLINE void QuarterRound(__m128i& A, __m128i& B, __m128i& C, __m128i& D) {
  A = _mm_add_epi32(A, B); D = Rotl<16>(_mm_xor_si128(D, A));
  C = _mm_add_epi32(C, D); B = Rotl<12>(_mm_xor_si128(B, C));
  A = _mm_add_epi32(A, B); D = Rotl<8>(_mm_xor_si128(D, A));
  C = _mm_add_epi32(C, D); B = Rotl<7>(_mm_xor_si128(B, C));
}

HW_TARGET("sse2")
HW_INLINE void XorBlock16(uint8_t* P, __m128i V) {
  auto* Q = reinterpret_cast<__m128i*>(P);
  _mm_storeu_si128(Q, _mm_xor_si128(_mm_loadu_si128(Q), V));
}

}  // namespace

// One block from the state: rows in four registers, the diagonal round by rotating rows.
// Rows 0, 2 and 3 turn (by -1, +1 and +2 words) and row 1 stays: row 1 comes out of a quarter
// round last, and the next one starts by adding it, so a shuffle of row 1 would lengthen the
// dependency chain that bounds a single block; the other rows are ready early and turn in
// the meantime. The short-stream and lead-block row forms do the same.
HW_TARGET("sse2")
static __attribute__((noinline)) uintptr_t ChachaBlockWork(TVarrowCryptoChachaBlockArgs* Args) {
  const auto* S = reinterpret_cast<const __m128i*>(Args->State);
  const __m128i S0 = _mm_loadu_si128(S), S1 = _mm_loadu_si128(S + 1);
  const __m128i S2 = _mm_loadu_si128(S + 2), S3 = _mm_loadu_si128(S + 3);
  __m128i X0 = S0, X1 = S1, X2 = S2, X3 = S3;
#pragma GCC unroll 10
  for (int Round = 0; Round < 10; ++Round) {
    QuarterRound(X0, X1, X2, X3);
    X0 = _mm_shuffle_epi32(X0, 0x93);
    X2 = _mm_shuffle_epi32(X2, 0x39);
    X3 = _mm_shuffle_epi32(X3, 0x4E);
    QuarterRound(X0, X1, X2, X3);
    X0 = _mm_shuffle_epi32(X0, 0x39);
    X2 = _mm_shuffle_epi32(X2, 0x93);
    X3 = _mm_shuffle_epi32(X3, 0x4E);
  }
  auto* B = reinterpret_cast<__m128i*>(Args->Block);
  _mm_storeu_si128(B, _mm_add_epi32(X0, S0));
  _mm_storeu_si128(B + 1, _mm_add_epi32(X1, S1));
  _mm_storeu_si128(B + 2, _mm_add_epi32(X2, S2));
  _mm_storeu_si128(B + 3, _mm_add_epi32(X3, S3));
  return StackPointer();
}

HW_TARGET("sse2")
int32_t varrow_crypto_chacha20_block(TVarrowCryptoChachaBlockArgs* Args) {
  ZeroWorkerStack(ChachaBlockWork(Args));
  return 0;
}

// Four lanes: register i holds word i of four consecutive blocks.
HW_TARGET("sse2")
static __attribute__((noinline)) uintptr_t ChachaSse2Work(TVarrowCryptoChachaBulkArgs* Args) {
  __m128i S[16];
  for (int I = 0; I < 16; ++I) S[I] = _mm_set1_epi32(static_cast<int>(Args->State[I]));
  __m128i Counter = _mm_add_epi32(S[12], _mm_set_epi32(3, 2, 1, 0));
  uint8_t* D = Args->Data;
  for (uint32_t G = 0; G < Args->Groups; ++G, D += 256) {
    __m128i V[16];
    for (int I = 0; I < 16; ++I) V[I] = S[I];
    V[12] = Counter;
#pragma GCC unroll 10
    for (int Round = 0; Round < 10; ++Round) {
      QuarterRound(V[0], V[4], V[8], V[12]);
      QuarterRound(V[1], V[5], V[9], V[13]);
      QuarterRound(V[2], V[6], V[10], V[14]);
      QuarterRound(V[3], V[7], V[11], V[15]);
      QuarterRound(V[0], V[5], V[10], V[15]);
      QuarterRound(V[1], V[6], V[11], V[12]);
      QuarterRound(V[2], V[7], V[8], V[13]);
      QuarterRound(V[3], V[4], V[9], V[14]);
    }
    for (int I = 0; I < 16; ++I) V[I] = _mm_add_epi32(V[I], I == 12 ? Counter : S[I]);
#pragma GCC unroll 4
    for (int Q = 0; Q < 4; ++Q) {
      const __m128i T0 = _mm_unpacklo_epi32(V[4 * Q], V[4 * Q + 1]);
      const __m128i T1 = _mm_unpacklo_epi32(V[4 * Q + 2], V[4 * Q + 3]);
      const __m128i T2 = _mm_unpackhi_epi32(V[4 * Q], V[4 * Q + 1]);
      const __m128i T3 = _mm_unpackhi_epi32(V[4 * Q + 2], V[4 * Q + 3]);
      XorBlock16(D + 0 * 64 + 16 * Q, _mm_unpacklo_epi64(T0, T1));
      XorBlock16(D + 1 * 64 + 16 * Q, _mm_unpackhi_epi64(T0, T1));
      XorBlock16(D + 2 * 64 + 16 * Q, _mm_unpacklo_epi64(T2, T3));
      XorBlock16(D + 3 * 64 + 16 * Q, _mm_unpackhi_epi64(T2, T3));
    }
    Counter = _mm_add_epi32(Counter, _mm_set1_epi32(4));
  }
  return StackPointer();
}

HW_TARGET("sse2")
int32_t varrow_crypto_chacha20_sse2(TVarrowCryptoChachaBulkArgs* Args) {
  ZeroWorkerStack(ChachaSse2Work(Args));
  return 0;
}

namespace {

HW_TARGET("avx2")
HW_INLINE void QuarterRound8(__m256i& A, __m256i& B, __m256i& C, __m256i& D, __m256i Rot16, __m256i Rot8) {
  A = _mm256_add_epi32(A, B); D = _mm256_shuffle_epi8(_mm256_xor_si256(D, A), Rot16);
  C = _mm256_add_epi32(C, D); B = Rotl<12>(_mm256_xor_si256(B, C));
  A = _mm256_add_epi32(A, B); D = _mm256_shuffle_epi8(_mm256_xor_si256(D, A), Rot8);
  C = _mm256_add_epi32(C, D); B = Rotl<7>(_mm256_xor_si256(B, C));
}

HW_TARGET("avx2")
HW_INLINE void XorBlock32(uint8_t* P, __m256i V) {
  auto* Q = reinterpret_cast<__m256i*>(P);
  _mm256_storeu_si256(Q, _mm256_xor_si256(_mm256_loadu_si256(Q), V));
}

// Byte shuffles that turn each 32-bit word left by 16 and by 8 bits.
HW_TARGET("avx2")
HW_INLINE __m256i ChachaRot16() {
  return _mm256_set_epi8(13, 12, 15, 14, 9, 8, 11, 10, 5, 4, 7, 6, 1, 0, 3, 2,
                         13, 12, 15, 14, 9, 8, 11, 10, 5, 4, 7, 6, 1, 0, 3, 2);
}
HW_TARGET("avx2")
HW_INLINE __m256i ChachaRot8() {
  return _mm256_set_epi8(14, 13, 12, 15, 10, 9, 8, 11, 6, 5, 4, 7, 2, 1, 0, 3,
                         14, 13, 12, 15, 10, 9, 8, 11, 6, 5, 4, 7, 2, 1, 0, 3);
}

// One quarter round of blocks in row form (one block per 128-bit half), then rows 0, 2 and 3
// turned into the diagonal round's places or back out of them (row 1 stays, see ChachaBlockWork).
template <bool IntoDiagonal>
HW_TARGET("avx2")
HW_INLINE void ChachaRowRound(__m256i (&X)[4], __m256i Rot16, __m256i Rot8) {
  QuarterRound8(X[0], X[1], X[2], X[3], Rot16, Rot8);
  X[0] = _mm256_shuffle_epi32(X[0], IntoDiagonal ? 0x93 : 0x39);
  X[2] = _mm256_shuffle_epi32(X[2], IntoDiagonal ? 0x39 : 0x93);
  X[3] = _mm256_shuffle_epi32(X[3], 0x4E);
}

// The rows of the lead block (counter State[12] - 1) in both halves: Start keeps them for
// the final addition, Lead runs through the rounds.
HW_TARGET("avx2")
HW_INLINE void ChachaLeadStart(const uint32_t* State, __m256i (&Start)[4], __m256i (&Lead)[4]) {
  const auto* Rows = reinterpret_cast<const __m128i*>(State);
#pragma GCC unroll 4
  for (int R = 0; R < 4; ++R) Start[R] = _mm256_broadcastsi128_si256(_mm_loadu_si128(Rows + R));
  Start[3] = _mm256_add_epi32(Start[3], _mm256_set_epi32(0, 0, 0, 0, 0, 0, 0, -1));
#pragma GCC unroll 4
  for (int R = 0; R < 4; ++R) Lead[R] = Start[R];
}

}  // namespace

namespace {

HW_TARGET("avx2")
HW_INLINE void ChachaBroadcast8(__m256i (&S)[16], __m256i& Counter, const uint32_t* State) {
#pragma GCC unroll 16
  for (int I = 0; I < 16; ++I) S[I] = _mm256_set1_epi32(static_cast<int>(State[I]));
  Counter = _mm256_add_epi32(S[12], _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0));
}

// One group of eight lanes; after the rounds each 128-bit half holds blocks 0-3 and 4-7
// respectively. With a lead, one more block in row form (two blocks per 256-bit row, only the
// low one kept) runs through the same rounds: the eight lanes' rounds are bound by throughput,
// so its short dependency chain costs far less beside them than a pass of its own would.
// Rider(Slot) runs at 40 slots spread over the rounds, four per double round (see TMacRider).
template <bool WithLead, typename TRider>
HW_TARGET("avx2")
HW_INLINE void ChachaGroup8(uint8_t* D, const __m256i (&S)[16], __m256i Counter, __m256i (&Lead)[4],
                            TRider& Rider) {
  const __m256i Rot16 = ChachaRot16(), Rot8 = ChachaRot8();
  __m256i V[16];
#pragma GCC unroll 16
  for (int I = 0; I < 16; ++I) V[I] = S[I];
  V[12] = Counter;
#pragma GCC unroll 10
  for (int Round = 0; Round < 10; ++Round) {
    QuarterRound8(V[0], V[4], V[8], V[12], Rot16, Rot8);
    Rider(4 * Round);
    QuarterRound8(V[1], V[5], V[9], V[13], Rot16, Rot8);
    if constexpr (WithLead) ChachaRowRound<true>(Lead, Rot16, Rot8);
    QuarterRound8(V[2], V[6], V[10], V[14], Rot16, Rot8);
    Rider(4 * Round + 1);
    QuarterRound8(V[3], V[7], V[11], V[15], Rot16, Rot8);
    QuarterRound8(V[0], V[5], V[10], V[15], Rot16, Rot8);
    Rider(4 * Round + 2);
    QuarterRound8(V[1], V[6], V[11], V[12], Rot16, Rot8);
    if constexpr (WithLead) ChachaRowRound<false>(Lead, Rot16, Rot8);
    QuarterRound8(V[2], V[7], V[8], V[13], Rot16, Rot8);
    Rider(4 * Round + 3);
    QuarterRound8(V[3], V[4], V[9], V[14], Rot16, Rot8);
  }
#pragma GCC unroll 16
  for (int I = 0; I < 16; ++I) V[I] = _mm256_add_epi32(V[I], I == 12 ? Counter : S[I]);
  // O[Q][B]: words 4Q..4Q+3 of block B (low half) and of block B + 4 (high half).
  __m256i O[4][4];
#pragma GCC unroll 4
  for (int Q = 0; Q < 4; ++Q) {
    const __m256i T0 = _mm256_unpacklo_epi32(V[4 * Q], V[4 * Q + 1]);
    const __m256i T1 = _mm256_unpacklo_epi32(V[4 * Q + 2], V[4 * Q + 3]);
    const __m256i T2 = _mm256_unpackhi_epi32(V[4 * Q], V[4 * Q + 1]);
    const __m256i T3 = _mm256_unpackhi_epi32(V[4 * Q + 2], V[4 * Q + 3]);
    O[Q][0] = _mm256_unpacklo_epi64(T0, T1);
    O[Q][1] = _mm256_unpackhi_epi64(T0, T1);
    O[Q][2] = _mm256_unpacklo_epi64(T2, T3);
    O[Q][3] = _mm256_unpackhi_epi64(T2, T3);
  }
#pragma GCC unroll 4
  for (int B = 0; B < 4; ++B) {
    XorBlock32(D + 64 * B, _mm256_permute2x128_si256(O[0][B], O[1][B], 0x20));
    XorBlock32(D + 64 * B + 32, _mm256_permute2x128_si256(O[2][B], O[3][B], 0x20));
    XorBlock32(D + 64 * (B + 4), _mm256_permute2x128_si256(O[0][B], O[1][B], 0x31));
    XorBlock32(D + 64 * (B + 4) + 32, _mm256_permute2x128_si256(O[2][B], O[3][B], 0x31));
  }
}

// No work between the rounds.
struct TNoRider {
  HW_INLINE void operator()(int) {}
  HW_INLINE void NextGroup() {}
};

// One block of VarrowCryptoPoly64Step (with the 2^128 bit) in MULX products and carry chains,
// r and 5·r1/4 read from the record: the accumulator and the temporaries take nine
// general-purpose registers, so none of them is spilled between the vector rounds around it.
// MULX is BMI2: the backend selects its callers only where the processor has it.
HW_INLINE void Poly64BlockMulx(uint64_t& H0, uint64_t& H1, uint64_t& H2, const TVarrowCryptoPoly64& R,
                               const uint8_t* M) {
  uint64_t T0, T1, T2, T3, T4;
  __asm__(
      "addq 0(%[m]), %[h0]\n\t"
      "adcq 8(%[m]), %[h1]\n\t"
      "adcq $1, %[h2]\n\t"
      "movq %[h0], %%rdx\n\t"
      "mulxq %[r0], %[t0], %[t1]\n\t"  // h0·r0
      "mulxq %[r1], %[h0], %[t2]\n\t"  // h0·r1
      "movq %[h1], %%rdx\n\t"
      "mulxq %[s1], %[t3], %[t4]\n\t"  // h1·s1: d0 = h0·r0 + h1·s1 in t1:t0
      "addq %[t3], %[t0]\n\t"
      "adcq %[t4], %[t1]\n\t"
      "mulxq %[r0], %[t3], %[t4]\n\t"  // h1·r0
      "addq %[t3], %[h0]\n\t"
      "adcq %[t4], %[t2]\n\t"
      "movq %[h2], %[t3]\n\t"
      "imulq %[s1], %[t3]\n\t"  // h2·s1 and h2·r0 fit in a word (h2 below 8)
      "imulq %[r0], %[h2]\n\t"
      "addq %[t3], %[h0]\n\t"
      "adcq $0, %[t2]\n\t"
      "addq %[t1], %[h0]\n\t"  // d1 = h0·r1 + h1·r0 + h2·s1 + d0's high word in t2:h0
      "adcq %[h2], %[t2]\n\t"  // d2 = d1's high word + h2·r0
      "movq %[h0], %[h1]\n\t"
      "movq %[t0], %[h0]\n\t"
      "movq %[t2], %[h2]\n\t"
      "andq $3, %[h2]\n\t"
      "movq %[t2], %[t3]\n\t"
      "andq $-4, %[t2]\n\t"
      "shrq $2, %[t3]\n\t"
      "addq %[t3], %[t2]\n\t"  // bits from 2^130 up, times 5
      "addq %[t2], %[h0]\n\t"
      "adcq $0, %[h1]\n\t"
      "adcq $0, %[h2]"
      : [h0] "+&r"(H0), [h1] "+&r"(H1), [h2] "+&r"(H2), [t0] "=&r"(T0), [t1] "=&r"(T1), [t2] "=&r"(T2),
        [t3] "=&r"(T3), [t4] "=&r"(T4)
      : [m] "r"(M), [r0] "m"(R.R0), [r1] "m"(R.R1), [s1] "m"(R.S1)
      : "rdx", "cc");
}

// The radix 2^64 Poly1305 accumulator riding along a group's rounds: 32 blocks over the 40
// slots, none in every fifth slot, so that the scalar chain (about a dozen cycles a block)
// is spread over the whole group. Mac points at the group's 512 bytes.
struct TMacRider {
  uint64_t H0, H1, H2;
  const TVarrowCryptoPoly64& R;
  const uint8_t* Mac;
  HW_INLINE void operator()(int Slot) {
    if (Slot % 5 != 4) Poly64BlockMulx(H0, H1, H2, R, Mac + 16 * (Slot - Slot / 5));
  }
  HW_INLINE void NextGroup() { Mac += 512; }
};

// Groups without a lead block; the counters advance by 8 per group.
template <typename TRider = TNoRider>
HW_TARGET("avx2")
HW_INLINE void ChachaGroups8(uint8_t* D, const __m256i (&S)[16], __m256i Counter, uint32_t Groups,
                             TRider&& Rider = TNoRider()) {
  __m256i Unused[4];
  for (uint32_t G = 0; G < Groups; ++G, D += 512, Rider.NextGroup()) {
    ChachaGroup8<false>(D, S, Counter, Unused, Rider);
    Counter = _mm256_add_epi32(Counter, _mm256_set1_epi32(8));
  }
}

}  // namespace

HW_TARGET("avx2")
static __attribute__((noinline)) uintptr_t ChachaAvx2Work(TVarrowCryptoChachaBulkArgs* Args) {
  __m256i S[16], Counter;
  ChachaBroadcast8(S, Counter, Args->State);
  ChachaGroups8(Args->Data, S, Counter, Args->Groups);
  _mm256_zeroupper();
  return StackPointer();
}

HW_TARGET("avx2")
int32_t varrow_crypto_chacha20_avx2(TVarrowCryptoChachaBulkArgs* Args) {
  ZeroWorkerStack256(ChachaAvx2Work(Args));
  return 0;
}

namespace {

// Rows of two blocks (one per 128-bit half) through the twenty rounds, one or two independent
// register sets at once: the second set fills the gaps in the first one's dependency chain.
template <int Sets>
HW_TARGET("avx2")
HW_INLINE void ChachaRows2(__m256i (&X)[2][4]) {
  const __m256i Rot16 = ChachaRot16(), Rot8 = ChachaRot8();
#pragma GCC unroll 10
  for (int Round = 0; Round < 10; ++Round) {
#pragma GCC unroll 2
    for (int K = 0; K < Sets; ++K) ChachaRowRound<true>(X[K], Rot16, Rot8);
#pragma GCC unroll 2
    for (int K = 0; K < Sets; ++K) ChachaRowRound<false>(X[K], Rot16, Rot8);
  }
}

// Adds the state to the rows of one set and stores its first Count (1 or 2) blocks: block k
// is half k of each of the four rows.
HW_TARGET("avx2")
HW_INLINE void ChachaStoreRows2(__m256i* P, const __m256i (&X)[4], const __m256i (&S)[4], uint32_t Count) {
  const __m256i R0 = _mm256_add_epi32(X[0], S[0]), R1 = _mm256_add_epi32(X[1], S[1]);
  const __m256i R2 = _mm256_add_epi32(X[2], S[2]), R3 = _mm256_add_epi32(X[3], S[3]);
  _mm256_storeu_si256(P, _mm256_permute2x128_si256(R0, R1, 0x20));
  _mm256_storeu_si256(P + 1, _mm256_permute2x128_si256(R2, R3, 0x20));
  if (Count < 2) return;
  _mm256_storeu_si256(P + 2, _mm256_permute2x128_si256(R0, R1, 0x31));
  _mm256_storeu_si256(P + 3, _mm256_permute2x128_si256(R2, R3, 0x31));
}

}  // namespace

// Up to four blocks in row order: each 256-bit register holds one row of two blocks, so one
// or two blocks cost one pass through the rounds and three or four cost two interleaved
// passes, little more. Short messages, tails and the Poly1305 key block use it. The key
// words stay in registers: the caller owns (and wipes) the state they came from.
HW_TARGET("avx2")
static __attribute__((noinline)) uintptr_t ChachaStreamAvx2Work(TVarrowCryptoChachaStreamArgs* Args) {
  const auto* Rows = reinterpret_cast<const __m128i*>(Args->State);
  const uint32_t Blocks = Args->Blocks < 4 ? Args->Blocks : 4;
  __m256i S[2][4];
#pragma GCC unroll 4
  for (int R = 0; R < 4; ++R) S[0][R] = S[1][R] = _mm256_broadcastsi128_si256(_mm_loadu_si128(Rows + R));
  // Word 12 (the first of row 3) is the counter: + 0 / + 1 in the first set, + 2 / + 3 in the second.
  S[0][3] = _mm256_add_epi32(S[0][3], _mm256_set_epi32(0, 0, 0, 1, 0, 0, 0, 0));
  S[1][3] = _mm256_add_epi32(S[1][3], _mm256_set_epi32(0, 0, 0, 3, 0, 0, 0, 2));
  __m256i X[2][4];
  for (int K = 0; K < 2; ++K)
#pragma GCC unroll 4
    for (int R = 0; R < 4; ++R) X[K][R] = S[K][R];
  if (Blocks <= 2)
    ChachaRows2<1>(X);
  else
    ChachaRows2<2>(X);
  auto* P = reinterpret_cast<__m256i*>(Args->Out);
  ChachaStoreRows2(P, X[0], S[0], Blocks < 2 ? Blocks : 2);
  if (Blocks > 2) ChachaStoreRows2(P + 4, X[1], S[1], Blocks - 2);
  _mm256_zeroupper();
  return StackPointer();
}

HW_TARGET("avx2")
int32_t varrow_crypto_chacha20_stream_avx2(TVarrowCryptoChachaStreamArgs* Args) {
  ZeroWorkerStack256(ChachaStreamAvx2Work(Args));
  return 0;
}

// The first group carries the lead block (counter State[12] - 1) alongside its eight lanes.
HW_TARGET("avx2")
static __attribute__((noinline)) uintptr_t ChachaAvx2LeadWork(TVarrowCryptoChachaLeadArgs* Args) {
  if (Args->Groups == 0) return StackPointer();
  __m256i S[16], Counter;
  ChachaBroadcast8(S, Counter, Args->State);
  __m256i Start[4], Lead[4];
  ChachaLeadStart(Args->State, Start, Lead);
  TNoRider Rider;
  ChachaGroup8<true>(Args->Data, S, Counter, Lead, Rider);
  ChachaStoreRows2(reinterpret_cast<__m256i*>(Args->Lead), Lead, Start, 1);
  ChachaGroups8(Args->Data + 512, S, _mm256_add_epi32(Counter, _mm256_set1_epi32(8)), Args->Groups - 1);
  _mm256_zeroupper();
  return StackPointer();
}

HW_TARGET("avx2")
int32_t varrow_crypto_chacha20_avx2_lead(TVarrowCryptoChachaLeadArgs* Args) {
  ZeroWorkerStack256(ChachaAvx2LeadWork(Args));
  return 0;
}

// Each group's rounds carry the MAC of 512 bytes. The accumulator and r stay in
// general-purpose registers; the caller owns (and wipes) the record they came from.
// The accumulator stays in registers; r is read from the caller's record, which the caller
// owns and wipes, and no temporary goes to the stack.
int32_t varrow_crypto_poly1305_mulx(TVarrowCryptoPoly64BlocksArgs* Args) {
  TVarrowCryptoPoly64& P = *Args->Poly;
  uint64_t H0 = P.H0, H1 = P.H1, H2 = P.H2;
  const uint8_t* M = Args->Data;
  for (uint64_t N = Args->Blocks; N > 0; --N, M += 16) Poly64BlockMulx(H0, H1, H2, P, M);
  P.H0 = H0;
  P.H1 = H1;
  P.H2 = H2;
  return 0;
}

HW_TARGET("avx2")
static __attribute__((noinline)) uintptr_t ChachaPolyAvx2Work(TVarrowCryptoChachaMacArgs* Args) {
  __m256i S[16], Counter;
  ChachaBroadcast8(S, Counter, Args->State);
  TVarrowCryptoPoly64& P = *Args->Poly;
  TMacRider Rider{P.H0, P.H1, P.H2, P, Args->Mac};
  ChachaGroups8(Args->Data, S, Counter, Args->Groups, Rider);
  P.H0 = Rider.H0;
  P.H1 = Rider.H1;
  P.H2 = Rider.H2;
  _mm256_zeroupper();
  return StackPointer();
}

HW_TARGET("avx2")
int32_t varrow_crypto_chacha20_poly1305_avx2(TVarrowCryptoChachaMacArgs* Args) {
  ZeroWorkerStack256(ChachaPolyAvx2Work(Args));
  return 0;
}

// GCC 12 warns falsely about the undefined pass-through operand inside the AVX-512
// intrinsics' headers once they are inlined here (as "may be" or, for the broadcast and the
// rotation, as "is used uninitialized").
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
namespace {

// One quarter round of blocks in row form in 512-bit registers (one block per 128-bit quarter),
// every rotation one instruction, then rows 0, 2 and 3 turned into the diagonal round's places
// or back out of them (row 1 stays, see ChachaBlockWork).
template <bool IntoDiagonal>
HW_TARGET("avx512f")
HW_INLINE void ChachaRowRound512(__m512i (&X)[4]) {
  X[0] = _mm512_add_epi32(X[0], X[1]); X[3] = _mm512_rol_epi32(_mm512_xor_si512(X[3], X[0]), 16);
  X[2] = _mm512_add_epi32(X[2], X[3]); X[1] = _mm512_rol_epi32(_mm512_xor_si512(X[1], X[2]), 12);
  X[0] = _mm512_add_epi32(X[0], X[1]); X[3] = _mm512_rol_epi32(_mm512_xor_si512(X[3], X[0]), 8);
  X[2] = _mm512_add_epi32(X[2], X[3]); X[1] = _mm512_rol_epi32(_mm512_xor_si512(X[1], X[2]), 7);
  X[0] = _mm512_shuffle_epi32(X[0], IntoDiagonal ? _MM_PERM_CBAD : _MM_PERM_ADCB);
  X[2] = _mm512_shuffle_epi32(X[2], IntoDiagonal ? _MM_PERM_ADCB : _MM_PERM_CBAD);
  X[3] = _mm512_shuffle_epi32(X[3], _MM_PERM_BADC);
}

// One group of sixteen lanes in 512-bit registers: 32 registers hold the whole state without
// spilling, and every rotation is one instruction. The four 128-bit quarters of a register end
// up holding blocks B, B + 4, B + 8 and B + 12. With a lead, one more block in row form (in
// the low quarter of 512-bit rows, whose single-instruction rotations shorten its chain) runs
// through the same rounds: its short dependency chain fills gaps in the sixteen lanes'
// schedule, so it costs little beside them.
template <bool WithLead>
HW_TARGET("avx512f")
HW_INLINE void ChachaGroup16(uint8_t* D, const __m512i (&S)[16], __m512i Counter, __m512i (&Lead)[4]) {
  __m512i V[16];
#pragma GCC unroll 16
  for (int I = 0; I < 16; ++I) V[I] = S[I];
  V[12] = Counter;
#define HW_QR16(A, B, C, Dd)                                                   \
  V[A] = _mm512_add_epi32(V[A], V[B]); V[Dd] = _mm512_rol_epi32(_mm512_xor_si512(V[Dd], V[A]), 16); \
  V[C] = _mm512_add_epi32(V[C], V[Dd]); V[B] = _mm512_rol_epi32(_mm512_xor_si512(V[B], V[C]), 12);  \
  V[A] = _mm512_add_epi32(V[A], V[B]); V[Dd] = _mm512_rol_epi32(_mm512_xor_si512(V[Dd], V[A]), 8);  \
  V[C] = _mm512_add_epi32(V[C], V[Dd]); V[B] = _mm512_rol_epi32(_mm512_xor_si512(V[B], V[C]), 7);
#pragma GCC unroll 10
  for (int Round = 0; Round < 10; ++Round) {
    HW_QR16(0, 4, 8, 12) HW_QR16(1, 5, 9, 13)
    if constexpr (WithLead) ChachaRowRound512<true>(Lead);
    HW_QR16(2, 6, 10, 14) HW_QR16(3, 7, 11, 15)
    HW_QR16(0, 5, 10, 15) HW_QR16(1, 6, 11, 12)
    if constexpr (WithLead) ChachaRowRound512<false>(Lead);
    HW_QR16(2, 7, 8, 13) HW_QR16(3, 4, 9, 14)
  }
#undef HW_QR16
#pragma GCC unroll 16
  for (int I = 0; I < 16; ++I) V[I] = _mm512_add_epi32(V[I], I == 12 ? Counter : S[I]);
  __m512i O[4][4];
#pragma GCC unroll 4
  for (int Q = 0; Q < 4; ++Q) {
    const __m512i T0 = _mm512_unpacklo_epi32(V[4 * Q], V[4 * Q + 1]);
    const __m512i T1 = _mm512_unpacklo_epi32(V[4 * Q + 2], V[4 * Q + 3]);
    const __m512i T2 = _mm512_unpackhi_epi32(V[4 * Q], V[4 * Q + 1]);
    const __m512i T3 = _mm512_unpackhi_epi32(V[4 * Q + 2], V[4 * Q + 3]);
    O[Q][0] = _mm512_unpacklo_epi64(T0, T1);
    O[Q][1] = _mm512_unpackhi_epi64(T0, T1);
    O[Q][2] = _mm512_unpacklo_epi64(T2, T3);
    O[Q][3] = _mm512_unpackhi_epi64(T2, T3);
  }
#pragma GCC unroll 4
  for (int B = 0; B < 4; ++B) {
    const __m512i Lo01 = _mm512_shuffle_i32x4(O[0][B], O[1][B], 0x44);
    const __m512i Lo23 = _mm512_shuffle_i32x4(O[2][B], O[3][B], 0x44);
    const __m512i Hi01 = _mm512_shuffle_i32x4(O[0][B], O[1][B], 0xEE);
    const __m512i Hi23 = _mm512_shuffle_i32x4(O[2][B], O[3][B], 0xEE);
    const __m512i Blocks[4] = {_mm512_shuffle_i32x4(Lo01, Lo23, 0x88), _mm512_shuffle_i32x4(Lo01, Lo23, 0xDD),
                               _mm512_shuffle_i32x4(Hi01, Hi23, 0x88), _mm512_shuffle_i32x4(Hi01, Hi23, 0xDD)};
#pragma GCC unroll 4
    for (int K = 0; K < 4; ++K) {
      void* P = D + 64 * (B + 4 * K);
      _mm512_storeu_si512(P, _mm512_xor_si512(_mm512_loadu_si512(P), Blocks[K]));
    }
  }
}

// The groups after the first; the counters advance by 16 per group.
HW_TARGET("avx512f")
HW_INLINE void ChachaGroups16(uint8_t* D, const __m512i (&S)[16], __m512i Counter, uint32_t Groups) {
  __m512i Unused[4];
  for (uint32_t G = 0; G < Groups; ++G, D += 1024) {
    ChachaGroup16<false>(D, S, Counter, Unused);
    Counter = _mm512_add_epi32(Counter, _mm512_set1_epi32(16));
  }
}

HW_TARGET("avx512f")
HW_INLINE void ChachaBroadcast16(__m512i (&S)[16], __m512i& Counter, const uint32_t* State) {
#pragma GCC unroll 16
  for (int I = 0; I < 16; ++I) S[I] = _mm512_set1_epi32(static_cast<int>(State[I]));
  Counter = _mm512_add_epi32(S[12], _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
}

}  // namespace

HW_TARGET("avx512f")
static __attribute__((noinline)) uintptr_t ChachaAvx512Work(TVarrowCryptoChachaBulkArgs* Args) {
  __m512i S[16], Counter;
  ChachaBroadcast16(S, Counter, Args->State);
  ChachaGroups16(Args->Data, S, Counter, Args->Groups);
  _mm256_zeroupper();
  return StackPointer();
}

HW_TARGET("avx512f")
int32_t varrow_crypto_chacha20_avx512(TVarrowCryptoChachaBulkArgs* Args) {
  ZeroWorkerStack512(ChachaAvx512Work(Args));
  return 0;
}

// The first group carries the lead block (counter State[12] - 1) alongside its sixteen lanes.
HW_TARGET("avx512f")
static __attribute__((noinline)) uintptr_t ChachaAvx512LeadWork(TVarrowCryptoChachaLeadArgs* Args) {
  if (Args->Groups == 0) return StackPointer();
  __m512i S[16], Counter;
  ChachaBroadcast16(S, Counter, Args->State);
  // The lead block's rows (counter State[12] - 1) in each quarter; only the low one is kept.
  const auto* Rows = reinterpret_cast<const __m128i*>(Args->State);
  __m512i Lead[4];
#pragma GCC unroll 4
  for (int R = 0; R < 4; ++R) Lead[R] = _mm512_broadcast_i32x4(_mm_loadu_si128(Rows + R));
  Lead[3] = _mm512_add_epi32(Lead[3], _mm512_set_epi32(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1));
  const __m512i Start3 = Lead[3];
  ChachaGroup16<true>(Args->Data, S, Counter, Lead);
  auto* Out = reinterpret_cast<__m128i*>(Args->Lead);
#pragma GCC unroll 4
  for (int R = 0; R < 4; ++R)
    _mm_storeu_si128(Out + R, _mm_add_epi32(_mm512_castsi512_si128(Lead[R]),
                                            R == 3 ? _mm512_castsi512_si128(Start3) : _mm_loadu_si128(Rows + R)));
  ChachaGroups16(Args->Data + 1024, S, _mm512_add_epi32(Counter, _mm512_set1_epi32(16)), Args->Groups - 1);
  _mm256_zeroupper();
  return StackPointer();
}

HW_TARGET("avx512f")
int32_t varrow_crypto_chacha20_avx512_lead(TVarrowCryptoChachaLeadArgs* Args) {
  ZeroWorkerStack512(ChachaAvx512LeadWork(Args));
  return 0;
}

// Up to four blocks in one pass: each 512-bit register holds one row of four blocks (one per
// 128-bit quarter) and every rotation is one instruction, so the rounds' dependency chain is
// shorter than in the AVX2 row form, which also needs a second pass for a third block. Short
// messages, tails and the Poly1305 key block use it. The key words stay in registers: the
// caller owns (and wipes) the state they came from.
HW_TARGET("avx512f")
static __attribute__((noinline)) uintptr_t ChachaStreamAvx512Work(TVarrowCryptoChachaStreamArgs* Args) {
  const auto* Rows = reinterpret_cast<const __m128i*>(Args->State);
  const uint32_t Blocks = Args->Blocks < 4 ? Args->Blocks : 4;
  __m512i S[4];
#pragma GCC unroll 4
  for (int R = 0; R < 4; ++R) S[R] = _mm512_broadcast_i32x4(_mm_loadu_si128(Rows + R));
  // Word 12 (the first of row 3) is the counter: + 0 .. + 3 in the four quarters.
  S[3] = _mm512_add_epi32(S[3], _mm512_set_epi32(0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0));
  __m512i A = S[0], B = S[1], C = S[2], D = S[3];
#define HW_QR4(A, B, C, D)                                                                 \
  A = _mm512_add_epi32(A, B); D = _mm512_rol_epi32(_mm512_xor_si512(D, A), 16);            \
  C = _mm512_add_epi32(C, D); B = _mm512_rol_epi32(_mm512_xor_si512(B, C), 12);            \
  A = _mm512_add_epi32(A, B); D = _mm512_rol_epi32(_mm512_xor_si512(D, A), 8);             \
  C = _mm512_add_epi32(C, D); B = _mm512_rol_epi32(_mm512_xor_si512(B, C), 7);
#pragma GCC unroll 10
  for (int Round = 0; Round < 10; ++Round) {
    HW_QR4(A, B, C, D)
    A = _mm512_shuffle_epi32(A, _MM_PERM_CBAD);
    C = _mm512_shuffle_epi32(C, _MM_PERM_ADCB);
    D = _mm512_shuffle_epi32(D, _MM_PERM_BADC);
    HW_QR4(A, B, C, D)
    A = _mm512_shuffle_epi32(A, _MM_PERM_ADCB);
    C = _mm512_shuffle_epi32(C, _MM_PERM_CBAD);
    D = _mm512_shuffle_epi32(D, _MM_PERM_BADC);
  }
#undef HW_QR4
  A = _mm512_add_epi32(A, S[0]);
  B = _mm512_add_epi32(B, S[1]);
  C = _mm512_add_epi32(C, S[2]);
  D = _mm512_add_epi32(D, S[3]);
  // Block k is quarter k of the four rows: a 4 x 4 transposition of 128-bit quarters.
  const __m512i AB01 = _mm512_shuffle_i32x4(A, B, 0x44), CD01 = _mm512_shuffle_i32x4(C, D, 0x44);
  const __m512i AB23 = _mm512_shuffle_i32x4(A, B, 0xEE), CD23 = _mm512_shuffle_i32x4(C, D, 0xEE);
  const __m512i Out[4] = {_mm512_shuffle_i32x4(AB01, CD01, 0x88), _mm512_shuffle_i32x4(AB01, CD01, 0xDD),
                          _mm512_shuffle_i32x4(AB23, CD23, 0x88), _mm512_shuffle_i32x4(AB23, CD23, 0xDD)};
  for (uint32_t K = 0; K < Blocks; ++K) _mm512_storeu_si512(Args->Out + 64 * K, Out[K]);
  _mm256_zeroupper();
  return StackPointer();
}

HW_TARGET("avx512f")
int32_t varrow_crypto_chacha20_stream_avx512(TVarrowCryptoChachaStreamArgs* Args) {
  ZeroWorkerStack512(ChachaStreamAvx512Work(Args));
  return 0;
}

#pragma GCC diagnostic pop

// ---------------------------------------------------------------------------------------
// Poly1305: h lives in 26-bit limbs spread over the lanes; each step multiplies every lane
// by r^lanes and adds the next blocks, the last step multiplies lane k by r^(lanes - k).

namespace {

constexpr int PolyR = 0, PolyH = 9;

HW_TARGET("avx2")
HW_INLINE void PolyMul4(__m256i (&A)[5], const __m256i (&R)[9]) {
  // R[0..4]: limbs of the power, R[5..8]: 5 times limbs 1..4.
  const __m256i D0 = _mm256_add_epi64(
      _mm256_add_epi64(_mm256_add_epi64(_mm256_mul_epu32(A[0], R[0]), _mm256_mul_epu32(A[1], R[8])),
                       _mm256_add_epi64(_mm256_mul_epu32(A[2], R[7]), _mm256_mul_epu32(A[3], R[6]))),
      _mm256_mul_epu32(A[4], R[5]));
  const __m256i D1 = _mm256_add_epi64(
      _mm256_add_epi64(_mm256_add_epi64(_mm256_mul_epu32(A[0], R[1]), _mm256_mul_epu32(A[1], R[0])),
                       _mm256_add_epi64(_mm256_mul_epu32(A[2], R[8]), _mm256_mul_epu32(A[3], R[7]))),
      _mm256_mul_epu32(A[4], R[6]));
  const __m256i D2 = _mm256_add_epi64(
      _mm256_add_epi64(_mm256_add_epi64(_mm256_mul_epu32(A[0], R[2]), _mm256_mul_epu32(A[1], R[1])),
                       _mm256_add_epi64(_mm256_mul_epu32(A[2], R[0]), _mm256_mul_epu32(A[3], R[8]))),
      _mm256_mul_epu32(A[4], R[7]));
  const __m256i D3 = _mm256_add_epi64(
      _mm256_add_epi64(_mm256_add_epi64(_mm256_mul_epu32(A[0], R[3]), _mm256_mul_epu32(A[1], R[2])),
                       _mm256_add_epi64(_mm256_mul_epu32(A[2], R[1]), _mm256_mul_epu32(A[3], R[0]))),
      _mm256_mul_epu32(A[4], R[8]));
  const __m256i D4 = _mm256_add_epi64(
      _mm256_add_epi64(_mm256_add_epi64(_mm256_mul_epu32(A[0], R[4]), _mm256_mul_epu32(A[1], R[3])),
                       _mm256_add_epi64(_mm256_mul_epu32(A[2], R[2]), _mm256_mul_epu32(A[3], R[1]))),
      _mm256_mul_epu32(A[4], R[0]));
  const __m256i M = _mm256_set1_epi64x(0x3FFFFFF);
  __m256i H0 = D0, H1 = D1, H2 = D2, H3 = D3, H4 = D4, C;
  C = _mm256_srli_epi64(H0, 26); H0 = _mm256_and_si256(H0, M); H1 = _mm256_add_epi64(H1, C);
  C = _mm256_srli_epi64(H3, 26); H3 = _mm256_and_si256(H3, M); H4 = _mm256_add_epi64(H4, C);
  C = _mm256_srli_epi64(H1, 26); H1 = _mm256_and_si256(H1, M); H2 = _mm256_add_epi64(H2, C);
  C = _mm256_srli_epi64(H4, 26); H4 = _mm256_and_si256(H4, M);
  H0 = _mm256_add_epi64(H0, _mm256_add_epi64(C, _mm256_slli_epi64(C, 2)));
  C = _mm256_srli_epi64(H2, 26); H2 = _mm256_and_si256(H2, M); H3 = _mm256_add_epi64(H3, C);
  C = _mm256_srli_epi64(H0, 26); H0 = _mm256_and_si256(H0, M); H1 = _mm256_add_epi64(H1, C);
  C = _mm256_srli_epi64(H3, 26); H3 = _mm256_and_si256(H3, M); H4 = _mm256_add_epi64(H4, C);
  A[0] = H0; A[1] = H1; A[2] = H2; A[3] = H3; A[4] = H4;
}

// Four 16-byte blocks as limbs, lane k = block k, each with the 2^128 bit.
HW_TARGET("avx2")
HW_INLINE void PolyLoad4(const uint8_t* P, __m256i (&M)[5]) {
  const __m256i A = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P));
  const __m256i B = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P + 32));
  const __m256i Lo = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(A, B), 0xD8);
  const __m256i Hi = _mm256_permute4x64_epi64(_mm256_unpackhi_epi64(A, B), 0xD8);
  const __m256i Mask = _mm256_set1_epi64x(0x3FFFFFF);
  M[0] = _mm256_and_si256(Lo, Mask);
  M[1] = _mm256_and_si256(_mm256_srli_epi64(Lo, 26), Mask);
  M[2] = _mm256_and_si256(_mm256_or_si256(_mm256_srli_epi64(Lo, 52), _mm256_slli_epi64(Hi, 12)), Mask);
  M[3] = _mm256_and_si256(_mm256_srli_epi64(Hi, 14), Mask);
  M[4] = _mm256_or_si256(_mm256_srli_epi64(Hi, 40), _mm256_set1_epi64x(1 << 24));
}

// Sums the lanes of each limb and carries into 26-bit limbs (h below 2^130 + small).
HW_INLINE void PolyStoreSum(uint32_t* State, const uint64_t (&Sum)[5]) {
  uint64_t H[5] = {Sum[0], Sum[1], Sum[2], Sum[3], Sum[4]};
  uint64_t C;
  C = H[0] >> 26; H[0] &= 0x3FFFFFF; H[1] += C;
  C = H[1] >> 26; H[1] &= 0x3FFFFFF; H[2] += C;
  C = H[2] >> 26; H[2] &= 0x3FFFFFF; H[3] += C;
  C = H[3] >> 26; H[3] &= 0x3FFFFFF; H[4] += C;
  C = H[4] >> 26; H[4] &= 0x3FFFFFF; H[0] += C * 5;
  C = H[0] >> 26; H[0] &= 0x3FFFFFF; H[1] += C;
  for (int I = 0; I < 5; ++I) State[PolyH + I] = static_cast<uint32_t>(H[I]);
}

HW_TARGET("sse2")
HW_INLINE __m128i Mul(__m128i X, __m128i Y) { return _mm_mul_epu32(X, Y); }
HW_TARGET("sse2")
HW_INLINE __m128i Add(__m128i X, __m128i Y) { return _mm_add_epi64(X, Y); }

HW_TARGET("sse2")
HW_INLINE void PolyMul2(__m128i (&A)[5], const __m128i (&R)[9]) {
  const __m128i D0 = Add(Add(Add(Mul(A[0], R[0]), Mul(A[1], R[8])), Add(Mul(A[2], R[7]), Mul(A[3], R[6]))), Mul(A[4], R[5]));
  const __m128i D1 = Add(Add(Add(Mul(A[0], R[1]), Mul(A[1], R[0])), Add(Mul(A[2], R[8]), Mul(A[3], R[7]))), Mul(A[4], R[6]));
  const __m128i D2 = Add(Add(Add(Mul(A[0], R[2]), Mul(A[1], R[1])), Add(Mul(A[2], R[0]), Mul(A[3], R[8]))), Mul(A[4], R[7]));
  const __m128i D3 = Add(Add(Add(Mul(A[0], R[3]), Mul(A[1], R[2])), Add(Mul(A[2], R[1]), Mul(A[3], R[0]))), Mul(A[4], R[8]));
  const __m128i D4 = Add(Add(Add(Mul(A[0], R[4]), Mul(A[1], R[3])), Add(Mul(A[2], R[2]), Mul(A[3], R[1]))), Mul(A[4], R[0]));
  const __m128i M = _mm_set1_epi64x(0x3FFFFFF);
  __m128i H0 = D0, H1 = D1, H2 = D2, H3 = D3, H4 = D4, C;
  C = _mm_srli_epi64(H0, 26); H0 = _mm_and_si128(H0, M); H1 = Add(H1, C);
  C = _mm_srli_epi64(H3, 26); H3 = _mm_and_si128(H3, M); H4 = Add(H4, C);
  C = _mm_srli_epi64(H1, 26); H1 = _mm_and_si128(H1, M); H2 = Add(H2, C);
  C = _mm_srli_epi64(H4, 26); H4 = _mm_and_si128(H4, M); H0 = Add(H0, Add(C, _mm_slli_epi64(C, 2)));
  C = _mm_srli_epi64(H2, 26); H2 = _mm_and_si128(H2, M); H3 = Add(H3, C);
  C = _mm_srli_epi64(H0, 26); H0 = _mm_and_si128(H0, M); H1 = Add(H1, C);
  C = _mm_srli_epi64(H3, 26); H3 = _mm_and_si128(H3, M); H4 = Add(H4, C);
  A[0] = H0; A[1] = H1; A[2] = H2; A[3] = H3; A[4] = H4;
}

HW_TARGET("sse2")
HW_INLINE void PolyLoad2(const uint8_t* P, __m128i (&M)[5]) {
  const __m128i A = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P));
  const __m128i B = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + 16));
  const __m128i Lo = _mm_unpacklo_epi64(A, B);
  const __m128i Hi = _mm_unpackhi_epi64(A, B);
  const __m128i Mask = _mm_set1_epi64x(0x3FFFFFF);
  M[0] = _mm_and_si128(Lo, Mask);
  M[1] = _mm_and_si128(_mm_srli_epi64(Lo, 26), Mask);
  M[2] = _mm_and_si128(_mm_or_si128(_mm_srli_epi64(Lo, 52), _mm_slli_epi64(Hi, 12)), Mask);
  M[3] = _mm_and_si128(_mm_srli_epi64(Hi, 14), Mask);
  M[4] = _mm_or_si128(_mm_srli_epi64(Hi, 40), _mm_set1_epi64x(1 << 24));
}

}  // namespace

namespace {

// Multiplies each lane by its finishing power (the odd words of the rows) and adds the
// lanes into Sum.
HW_TARGET("avx2")
HW_INLINE void PolyFinish4(__m256i (&A)[5], const __m256i* Rows, uint64_t (&Sum)[5]) {
  __m256i Finish[9];
  for (int I = 0; I < 9; ++I) Finish[I] = _mm256_srli_epi64(_mm256_loadu_si256(Rows + I), 32);
  PolyMul4(A, Finish);
  for (int I = 0; I < 5; ++I) {
    const __m128i S = _mm_add_epi64(_mm256_castsi256_si128(A[I]), _mm256_extracti128_si256(A[I], 1));
    Sum[I] += static_cast<uint64_t>(_mm_cvtsi128_si64(S)) + static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(S, S)));
  }
}

}  // namespace

namespace {

// V as a multiplier for PolyMul4: its limbs, then 5 times limbs 1..4.
HW_TARGET("avx2")
HW_INLINE void PolyMultiplier4(const __m256i (&V)[5], __m256i (&R)[9]) {
#pragma GCC unroll 5
  for (int I = 0; I < 5; ++I) R[I] = V[I];
#pragma GCC unroll 4
  for (int J = 0; J < 4; ++J) R[5 + J] = _mm256_add_epi64(_mm256_slli_epi64(V[J + 1], 2), V[J + 1]);
}

// Writes one set of nine rows: limb i of (Step, P lane k) in words 2k and 2k + 1 of row i,
// then the rows of limbs 1..4 times 5.
HW_TARGET("avx2")
HW_INLINE void PolyStoreSet(__m256i* Rows, const __m256i (&Step)[5], const __m256i (&P)[5]) {
  __m256i Row[5];
#pragma GCC unroll 5
  for (int I = 0; I < 5; ++I) {
    Row[I] = _mm256_or_si256(Step[I], _mm256_slli_epi64(P[I], 32));
    _mm256_storeu_si256(Rows + I, Row[I]);
  }
#pragma GCC unroll 4
  for (int J = 0; J < 4; ++J)
    _mm256_storeu_si256(Rows + 5 + J, _mm256_add_epi32(_mm256_slli_epi32(Row[J + 1], 2), Row[J + 1]));
}

// Three rounds of four-lane multiplication: (r^2, r^2, r^2, r), then (r^4, r^3, r^2, r), then
// those times r^4. Replaces seven scalar products in 26-bit limbs. R32: r as five 26-bit limbs;
// Rows: the two sets of nine rows of the AVX2 power table.
HW_TARGET("avx2")
HW_INLINE void PolyRaisePowers4(const uint32_t* R32, __m256i* Rows) {
  __m256i R[5], One[5], A[5], M[5], Mult[9];
#pragma GCC unroll 5
  for (int I = 0; I < 5; ++I) {
    R[I] = _mm256_set1_epi64x(R32[I]);
    One[I] = _mm256_set1_epi64x(I == 0 ? 1 : 0);
    A[I] = R[I];
    M[I] = _mm256_blend_epi32(R[I], One[I], 0xC0);  // r, r, r, 1
  }
  PolyMultiplier4(M, Mult);
  PolyMul4(A, Mult);
#pragma GCC unroll 5
  for (int I = 0; I < 5; ++I) {
    // r^2 (lane 0 of A), r, 1, 1
    M[I] = _mm256_blend_epi32(_mm256_permute4x64_epi64(A[I], 0x00), R[I], 0x0C);
    M[I] = _mm256_blend_epi32(M[I], One[I], 0xF0);
  }
  PolyMultiplier4(M, Mult);
  PolyMul4(A, Mult);
  __m256i Low[5], High[5], Step[5];
#pragma GCC unroll 5
  for (int I = 0; I < 5; ++I) {
    Low[I] = High[I] = A[I];
    M[I] = _mm256_permute4x64_epi64(A[I], 0x00);  // r^4
  }
  PolyMultiplier4(M, Mult);
  PolyMul4(High, Mult);
#pragma GCC unroll 5
  for (int I = 0; I < 5; ++I) Step[I] = _mm256_permute4x64_epi64(High[I], 0x00);  // r^8
  PolyStoreSet(Rows, Step, High);
  PolyStoreSet(Rows + 9, Step, Low);
}

}  // namespace

HW_TARGET("avx2")
static __attribute__((noinline)) uintptr_t PolyPowersAvx2Work(TVarrowCryptoPoly1305PowersArgs* Args) {
  PolyRaisePowers4(Args->R, reinterpret_cast<__m256i*>(Args->Table));
  _mm256_zeroupper();
  return StackPointer();
}

HW_TARGET("avx2")
int32_t varrow_crypto_poly1305_powers_avx2(TVarrowCryptoPoly1305PowersArgs* Args) {
  ZeroWorkerStack256(PolyPowersAvx2Work(Args));
  return 0;
}

// Two accumulators of four lanes each take alternate 64-byte chunks, so that two
// independent multiplication chains overlap; both step by r^8. A last odd chunk is
// absorbed alone with the powers r^4 .. r of the second row set. Without a table the powers
// are raised into this frame, which the caller wipes.
HW_TARGET("avx2")
static __attribute__((noinline)) uintptr_t PolyAvx2Work(TVarrowCryptoPoly1305Args* Args) {
  uint64_t N = Args->Length / 64;
  uint32_t* State = Args->State;
  alignas(32) __m256i OwnRows[18];
  const __m256i* Rows = reinterpret_cast<const __m256i*>(Args->Table);
  if (Rows == nullptr) {
    PolyRaisePowers4(State + PolyR, OwnRows);
    Rows = OwnRows;
  }
  const uint8_t* D = Args->Data;
  __m256i A[5], B[5];
  if (N >= 2) {
    __m256i Step[9];
    for (int I = 0; I < 9; ++I) Step[I] = _mm256_loadu_si256(Rows + I);
    PolyLoad4(D, A);
    PolyLoad4(D + 64, B);
    for (int I = 0; I < 5; ++I) A[I] = _mm256_add_epi64(A[I], _mm256_set_epi64x(0, 0, 0, State[PolyH + I]));
    for (N -= 2, D += 128; N >= 2; N -= 2, D += 128) {
      PolyMul4(A, Step);
      PolyMul4(B, Step);
      __m256i M[5];
      PolyLoad4(D, M);
#pragma GCC unroll 5
      for (int I = 0; I < 5; ++I) A[I] = _mm256_add_epi64(A[I], M[I]);
      PolyLoad4(D + 64, M);
#pragma GCC unroll 5
      for (int I = 0; I < 5; ++I) B[I] = _mm256_add_epi64(B[I], M[I]);
    }
    uint64_t Sum[5] = {};
    PolyFinish4(A, Rows, Sum);
    PolyFinish4(B, Rows + 9, Sum);
    PolyStoreSum(State, Sum);
  }
  if (N == 1) {
    PolyLoad4(D, A);
    for (int I = 0; I < 5; ++I) A[I] = _mm256_add_epi64(A[I], _mm256_set_epi64x(0, 0, 0, State[PolyH + I]));
    uint64_t Sum[5] = {};
    PolyFinish4(A, Rows + 9, Sum);
    PolyStoreSum(State, Sum);
  }
  _mm256_zeroupper();
  return StackPointer();
}

HW_TARGET("avx2")
int32_t varrow_crypto_poly1305_avx2(TVarrowCryptoPoly1305Args* Args) {
  if (Args->Length / 64 == 0) return 0;
  ZeroWorkerStack256(PolyAvx2Work(Args));
  return 0;
}

// The same false warning as for the AVX-512 ChaCha20 above.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace {

constexpr uint64_t PolyMask44 = (uint64_t(1) << 44) - 1, PolyMask42 = (uint64_t(1) << 42) - 1;

// H[0]·A + H[1]·B + H[2]·C, the low (or high) 52 bits of each product.
template <bool High>
HW_TARGET("avx512f,avx512ifma")
HW_INLINE __m512i PolyDot3(const __m512i (&H)[3], __m512i A, __m512i B, __m512i C) {
  const __m512i Z = _mm512_setzero_si512();
  if constexpr (High)
    return _mm512_add_epi64(_mm512_madd52hi_epu64(_mm512_madd52hi_epu64(Z, H[0], A), H[1], B),
                            _mm512_madd52hi_epu64(Z, H[2], C));
  else
    return _mm512_add_epi64(_mm512_madd52lo_epu64(_mm512_madd52lo_epu64(Z, H[0], A), H[1], B),
                            _mm512_madd52lo_epu64(Z, H[2], C));
}

// H := H·R mod 2^130 - 5 in each of eight lanes, limbs of 44, 44 and 42 bits. R[0..2] are the
// power's limbs, R[3] and R[4] 20 times limbs 1 and 2 (2^132 = 20 modulo p). Each 52x52-bit
// product splits into its low and high 52 bits; a high half belongs 8 bits above the next
// limb (52 = 44 + 8), and the one above limb 2 folds back to limb 0 times 20.
HW_TARGET("avx512f,avx512ifma")
HW_INLINE void PolyMul8(__m512i (&H)[3], const __m512i (&R)[5]) {
  // Each sum of three products as a chain of two plus one alone, added: a shorter path
  // through the multiplier's latency.
  const __m512i L0 = PolyDot3<false>(H, R[0], R[4], R[3]), U0 = PolyDot3<true>(H, R[0], R[4], R[3]);
  const __m512i L1 = PolyDot3<false>(H, R[1], R[0], R[4]), U1 = PolyDot3<true>(H, R[1], R[0], R[4]);
  const __m512i L2 = PolyDot3<false>(H, R[2], R[1], R[0]), U2 = PolyDot3<true>(H, R[2], R[1], R[0]);
  // 20 · 2^8 = 2^12 + 2^10.
  __m512i T0 = _mm512_add_epi64(L0, _mm512_add_epi64(_mm512_slli_epi64(U2, 12), _mm512_slli_epi64(U2, 10)));
  __m512i T1 = _mm512_add_epi64(L1, _mm512_slli_epi64(U0, 8));
  __m512i T2 = _mm512_add_epi64(L2, _mm512_slli_epi64(U1, 8));
  const __m512i M44 = _mm512_set1_epi64(static_cast<long long>(PolyMask44));
  const __m512i M42 = _mm512_set1_epi64(static_cast<long long>(PolyMask42));
  // One carry out of each limb, side by side: the limbs end a few bits over 44, 44 and 42
  // bits, far below the 52 bits the multiplier reads.
  const __m512i C0 = _mm512_srli_epi64(T0, 44), C1 = _mm512_srli_epi64(T1, 44), C2 = _mm512_srli_epi64(T2, 42);
  T0 = _mm512_add_epi64(_mm512_and_si512(T0, M44), _mm512_add_epi64(C2, _mm512_slli_epi64(C2, 2)));
  T1 = _mm512_add_epi64(_mm512_and_si512(T1, M44), C0);
  T2 = _mm512_add_epi64(_mm512_and_si512(T2, M42), C1);
  H[0] = T0; H[1] = T1; H[2] = T2;
}

// Eight 16-byte blocks as limbs, lane k = block k, each with the 2^128 bit (2^40 in limb 2).
HW_TARGET("avx512f")
HW_INLINE void PolyLoad8(const uint8_t* P, __m512i (&M)[3]) {
  const __m512i A = _mm512_loadu_si512(P);
  const __m512i B = _mm512_loadu_si512(P + 64);
  const __m512i Lo = _mm512_permutex2var_epi64(A, _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14), B);
  const __m512i Hi = _mm512_permutex2var_epi64(A, _mm512_setr_epi64(1, 3, 5, 7, 9, 11, 13, 15), B);
  const __m512i M44 = _mm512_set1_epi64(static_cast<long long>(PolyMask44));
  M[0] = _mm512_and_si512(Lo, M44);
  M[1] = _mm512_and_si512(_mm512_or_si512(_mm512_srli_epi64(Lo, 44), _mm512_slli_epi64(Hi, 20)), M44);
  M[2] = _mm512_or_si512(_mm512_srli_epi64(Hi, 24), _mm512_set1_epi64(int64_t(1) << 40));
}

// R as a multiplier for PolyMul8: its limbs, then 20 times limbs 1 and 2.
HW_TARGET("avx512f")
HW_INLINE void PolyMultiplier(const __m512i (&V)[3], __m512i (&R)[5]) {
  R[0] = V[0];
  R[1] = V[1];
  R[2] = V[2];
  R[3] = _mm512_add_epi64(_mm512_slli_epi64(V[1], 4), _mm512_slli_epi64(V[1], 2));
  R[4] = _mm512_add_epi64(_mm512_slli_epi64(V[2], 4), _mm512_slli_epi64(V[2], 2));
}

// The limbs of A and B lane by lane, B's lanes permuted by Index and replaced by 1 where
// Keep has no bit; A := A·B.
HW_TARGET("avx512f,avx512ifma")
HW_INLINE void PolyMulPermuted(__m512i (&A)[3], const __m512i (&B)[3], __m512i Index, __mmask8 Keep) {
  const __m512i One[3] = {_mm512_set1_epi64(1), _mm512_setzero_si512(), _mm512_setzero_si512()};
  __m512i V[3], R[5];
#pragma GCC unroll 5
  for (int I = 0; I < 3; ++I) V[I] = _mm512_mask_blend_epi64(Keep, One[I], _mm512_permutexvar_epi64(Index, B[I]));
  PolyMultiplier(V, R);
  PolyMul8(A, R);
}

// The powers of r from the state record (26-bit limbs) as multipliers, lane k holding
// r^(8 - k), in three rounds of multiplication: r^2 in lanes 0-6; then r^4, r^3, r^2, r in
// each half; then the low half times r^4.
HW_TARGET("avx512f,avx512ifma")
HW_INLINE void PolyPowers8(const uint32_t* State, __m512i (&Powers)[5]) {
  uint64_t W = State[PolyR] + (uint64_t(State[PolyR + 1]) << 26);
  __m512i P[3], Q[3];
  P[0] = _mm512_set1_epi64(static_cast<long long>(W & PolyMask44));
  W = (W >> 44) + (uint64_t(State[PolyR + 2]) << 8) + (uint64_t(State[PolyR + 3]) << 34);
  P[1] = _mm512_set1_epi64(static_cast<long long>(W & PolyMask44));
  P[2] = _mm512_set1_epi64(static_cast<long long>((W >> 44) + (uint64_t(State[PolyR + 4]) << 16)));
  const __m512i Same = _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7);
#pragma GCC unroll 5
  for (int I = 0; I < 3; ++I) Q[I] = P[I];
  PolyMulPermuted(P, Q, Same, 0x7F);  // r^2 x 7, r
#pragma GCC unroll 5
  for (int I = 0; I < 3; ++I) Q[I] = P[I];
#pragma GCC unroll 5
  for (int I = 0; I < 3; ++I) P[I] = _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 0, 0, 7, 0, 0, 0, 7), P[I]);
  PolyMulPermuted(P, Q, _mm512_setr_epi64(0, 7, 0, 0, 0, 7, 0, 0), 0x33);  // r^4, r^3, r^2, r twice
#pragma GCC unroll 5
  for (int I = 0; I < 3; ++I) Q[I] = P[I];
  PolyMulPermuted(P, Q, _mm512_setzero_si512(), 0x0F);  // the low half times r^4
  PolyMultiplier(P, Powers);
}

// Zeroes every vector register: the accumulator and the powers of r live only in registers
// (nothing of them is spilled to the stack), so this is where they are wiped.
HW_TARGET("avx512f")
HW_INLINE void ClearZmmRegisters() {
  __asm__ volatile(
      "vzeroall\n\t"
      "vpxord %%zmm16, %%zmm16, %%zmm16\n\t vpxord %%zmm17, %%zmm17, %%zmm17\n\t"
      "vpxord %%zmm18, %%zmm18, %%zmm18\n\t vpxord %%zmm19, %%zmm19, %%zmm19\n\t"
      "vpxord %%zmm20, %%zmm20, %%zmm20\n\t vpxord %%zmm21, %%zmm21, %%zmm21\n\t"
      "vpxord %%zmm22, %%zmm22, %%zmm22\n\t vpxord %%zmm23, %%zmm23, %%zmm23\n\t"
      "vpxord %%zmm24, %%zmm24, %%zmm24\n\t vpxord %%zmm25, %%zmm25, %%zmm25\n\t"
      "vpxord %%zmm26, %%zmm26, %%zmm26\n\t vpxord %%zmm27, %%zmm27, %%zmm27\n\t"
      "vpxord %%zmm28, %%zmm28, %%zmm28\n\t vpxord %%zmm29, %%zmm29, %%zmm29\n\t"
      "vpxord %%zmm30, %%zmm30, %%zmm30\n\t vpxord %%zmm31, %%zmm31, %%zmm31"
      ::: "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11",
      "xmm12", "xmm13", "xmm14", "xmm15", "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22",
      "xmm23", "xmm24", "xmm25", "xmm26", "xmm27", "xmm28", "xmm29", "xmm30", "xmm31");
}

}  // namespace

// Two accumulators of eight lanes take alternate 128-byte chunks and step by r^16, so that two
// multiplication chains overlap and each is half as long; the last steps multiply lane k by
// r^(8 - k) in the accumulator that took the last chunk and by r^(16 - k) in the other. A
// single chunk takes one accumulator and r^(8 - k). The powers are raised here from r in the
// state record (no table); h comes in and goes out as 26-bit limbs.
HW_TARGET("avx512f,avx512ifma")
int32_t varrow_crypto_poly1305_avx512ifma(TVarrowCryptoPoly1305Args* Args) {
  const uint64_t N = Args->Length / 128;
  if (N == 0) return 0;
  uint32_t* State = Args->State;
  {
    __m512i Finish[5];
    PolyPowers8(State, Finish);
    // h from five 26-bit limbs into 44, 44 and 42 bits (the top limb may run over).
    uint64_t W = State[PolyH] + (uint64_t(State[PolyH + 1]) << 26);
    const uint64_t H0 = W & PolyMask44;
    W = (W >> 44) + (uint64_t(State[PolyH + 2]) << 8) + (uint64_t(State[PolyH + 3]) << 34);
    const uint64_t H1 = W & PolyMask44;
    const uint64_t H2 = (W >> 44) + (uint64_t(State[PolyH + 4]) << 16);
    const uint8_t* D = Args->Data;
    __m512i A[3], M[3];
    PolyLoad8(D, A);
    A[0] = _mm512_add_epi64(A[0], _mm512_zextsi128_si512(_mm_cvtsi64_si128(static_cast<long long>(H0))));
    A[1] = _mm512_add_epi64(A[1], _mm512_zextsi128_si512(_mm_cvtsi64_si128(static_cast<long long>(H1))));
    A[2] = _mm512_add_epi64(A[2], _mm512_zextsi128_si512(_mm_cvtsi64_si128(static_cast<long long>(H2))));
    if (N == 1) {
      PolyMul8(A, Finish);
    } else {
      // r^(16 - k) in lane k: the powers times r^8 (lane 0); r^16 is its lane 0.
      __m512i Step8[5], Far[3], Finish16[5], Step16[5];
#pragma GCC unroll 5
      for (int I = 0; I < 5; ++I) Step8[I] = _mm512_broadcastq_epi64(_mm512_castsi512_si128(Finish[I]));
#pragma GCC unroll 3
      for (int I = 0; I < 3; ++I) Far[I] = Finish[I];
      PolyMul8(Far, Step8);
      PolyMultiplier(Far, Finish16);
#pragma GCC unroll 5
      for (int I = 0; I < 5; ++I) Step16[I] = _mm512_broadcastq_epi64(_mm512_castsi512_si128(Finish16[I]));
      __m512i B[3];
      PolyLoad8(D + 128, B);
      uint64_t K = 2;
      for (D += 256; K + 2 <= N; K += 2, D += 256) {
        PolyMul8(A, Step16);
        PolyMul8(B, Step16);
        PolyLoad8(D, M);
#pragma GCC unroll 3
        for (int I = 0; I < 3; ++I) A[I] = _mm512_add_epi64(A[I], M[I]);
        PolyLoad8(D + 128, M);
#pragma GCC unroll 3
        for (int I = 0; I < 3; ++I) B[I] = _mm512_add_epi64(B[I], M[I]);
      }
      const bool OddChunk = K < N;
      if (OddChunk) {
        PolyMul8(A, Step16);
        PolyLoad8(D, M);
#pragma GCC unroll 3
        for (int I = 0; I < 3; ++I) A[I] = _mm512_add_epi64(A[I], M[I]);
      }
      PolyMul8(A, OddChunk ? Finish : Finish16);
      PolyMul8(B, OddChunk ? Finish16 : Finish);
#pragma GCC unroll 3
      for (int I = 0; I < 3; ++I) A[I] = _mm512_add_epi64(A[I], B[I]);
    }
    // The lane sums stay below 2^50; regroup them into 26-bit limbs and carry.
    const uint64_t S0 = static_cast<uint64_t>(_mm512_reduce_add_epi64(A[0]));
    const uint64_t S1 = static_cast<uint64_t>(_mm512_reduce_add_epi64(A[1]));
    const uint64_t S2 = static_cast<uint64_t>(_mm512_reduce_add_epi64(A[2]));
    uint64_t Sum[5] = {S0 & 0x3FFFFFF, (S0 >> 26) + ((S1 & 0xFF) << 18), (S1 >> 8) & 0x3FFFFFF,
                       (S1 >> 34) + ((S2 & 0xFFFF) << 10), S2 >> 16};
    PolyStoreSum(State, Sum);
    SecureWipe(Sum, sizeof(Sum));
  }
  ClearZmmRegisters();
  return 0;
}

#pragma GCC diagnostic pop

HW_TARGET("sse2")
int32_t varrow_crypto_poly1305_sse2(TVarrowCryptoPoly1305Args* Args) {
  uint64_t N = Args->Length / 32;
  if (N == 0) return 0;
  uint32_t* State = Args->State;
  __m128i Step[9], Finish[9];
  for (int I = 0; I < 9; ++I) {
    Step[I] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Args->Table + 4 * I));
    Finish[I] = _mm_srli_epi64(Step[I], 32);
  }
  const uint8_t* D = Args->Data;
  __m128i A[5];
  PolyLoad2(D, A);
  for (int I = 0; I < 5; ++I) A[I] = _mm_add_epi64(A[I], _mm_set_epi64x(0, State[PolyH + I]));
  for (--N, D += 32; N > 0; --N, D += 32) {
    PolyMul2(A, Step);
    __m128i M[5];
    PolyLoad2(D, M);
#pragma GCC unroll 5
    for (int I = 0; I < 5; ++I) A[I] = _mm_add_epi64(A[I], M[I]);
  }
  PolyMul2(A, Finish);
  uint64_t Sum[5];
  for (int I = 0; I < 5; ++I)
    Sum[I] = static_cast<uint64_t>(_mm_cvtsi128_si64(A[I])) +
             static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(A[I], A[I])));
  PolyStoreSum(State, Sum);
  SecureWipe(Step, sizeof(Step));
  SecureWipe(Finish, sizeof(Finish));
  SecureWipe(A, sizeof(A));
  SecureWipe(Sum, sizeof(Sum));
  return 0;
}

// ---------------------------------------------------------------------------------------
// SHA-1 and SHA-256 with the SHA extensions

HW_TARGET("sha,ssse3,sse4.1")
int32_t varrow_crypto_sha1_compress(TVarrowCryptoHashArgs* Args) {
  auto* State = static_cast<uint32_t*>(Args->State);
  const __m128i Mask = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  __m128i Abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(State)), 0x1B);
  __m128i E0 = _mm_set_epi32(static_cast<int>(State[4]), 0, 0, 0);
  const uint8_t* D = Args->Data;
  for (uint32_t Block = 0; Block < Args->Blocks; ++Block, D += 64) {
    const __m128i AbcdSave = Abcd, ESave = E0;
    __m128i M[4];
    __m128i E1 = _mm_setzero_si128();
    // Twenty groups of four rounds; the E inputs alternate between E0 and E1.
#pragma GCC unroll 20
    for (int G = 0; G < 20; ++G) {
      __m128i& EIn = (G & 1) ? E1 : E0;
      __m128i& ENext = (G & 1) ? E0 : E1;
      if (G < 4) M[G] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(D + 16 * G)), Mask);
      if (G == 0)
        EIn = _mm_add_epi32(EIn, M[0]);
      else
        EIn = _mm_sha1nexte_epu32(EIn, M[G & 3]);
      ENext = Abcd;
      if (G >= 3 && G <= 18) M[(G + 1) & 3] = _mm_sha1msg2_epu32(M[(G + 1) & 3], M[G & 3]);
      switch (G / 5) {
        case 0: Abcd = _mm_sha1rnds4_epu32(Abcd, EIn, 0); break;
        case 1: Abcd = _mm_sha1rnds4_epu32(Abcd, EIn, 1); break;
        case 2: Abcd = _mm_sha1rnds4_epu32(Abcd, EIn, 2); break;
        default: Abcd = _mm_sha1rnds4_epu32(Abcd, EIn, 3); break;
      }
      if (G >= 1 && G <= 16) M[(G - 1) & 3] = _mm_sha1msg1_epu32(M[(G - 1) & 3], M[G & 3]);
      if (G >= 2 && G <= 17) M[(G - 2) & 3] = _mm_xor_si128(M[(G - 2) & 3], M[G & 3]);
    }
    E0 = _mm_sha1nexte_epu32(E0, ESave);
    Abcd = _mm_add_epi32(Abcd, AbcdSave);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(State), _mm_shuffle_epi32(Abcd, 0x1B));
  State[4] = static_cast<uint32_t>(_mm_extract_epi32(E0, 3));
  return 0;
}


HW_TARGET("sha,ssse3,sse4.1")
int32_t varrow_crypto_sha256_compress(TVarrowCryptoHashArgs* Args) {
  auto* State = static_cast<uint32_t*>(Args->State);
  const __m128i Mask = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  __m128i Tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(State)), 0xB1);
  __m128i State1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(State + 4)), 0x1B);
  __m128i State0 = _mm_alignr_epi8(Tmp, State1, 8);  // ABEF
  State1 = _mm_blend_epi16(State1, Tmp, 0xF0);       // CDGH
  const uint8_t* D = Args->Data;
  for (uint32_t Block = 0; Block < Args->Blocks; ++Block, D += 64) {
    const __m128i AbefSave = State0, CdghSave = State1;
    __m128i M[4];
#pragma GCC unroll 16
    for (int G = 0; G < 16; ++G) {
      if (G < 4) M[G] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(D + 16 * G)), Mask);
      __m128i Msg = _mm_add_epi32(M[G & 3], _mm_load_si128(reinterpret_cast<const __m128i*>(Sha256K + 4 * G)));
      State1 = _mm_sha256rnds2_epu32(State1, State0, Msg);
      if (G >= 3 && G <= 14) {
        const __m128i T = _mm_alignr_epi8(M[G & 3], M[(G - 1) & 3], 4);
        M[(G + 1) & 3] = _mm_sha256msg2_epu32(_mm_add_epi32(M[(G + 1) & 3], T), M[G & 3]);
      }
      Msg = _mm_shuffle_epi32(Msg, 0x0E);
      State0 = _mm_sha256rnds2_epu32(State0, State1, Msg);
      if (G >= 1 && G <= 12) M[(G - 1) & 3] = _mm_sha256msg1_epu32(M[(G - 1) & 3], M[G & 3]);
    }
    State0 = _mm_add_epi32(State0, AbefSave);
    State1 = _mm_add_epi32(State1, CdghSave);
  }
  Tmp = _mm_shuffle_epi32(State0, 0x1B);     // FEBA
  State1 = _mm_shuffle_epi32(State1, 0xB1);  // DCHG
  _mm_storeu_si128(reinterpret_cast<__m128i*>(State), _mm_blend_epi16(Tmp, State1, 0xF0));         // DCBA
  _mm_storeu_si128(reinterpret_cast<__m128i*>(State + 4), _mm_alignr_epi8(State1, Tmp, 8));  // HGFE
  return 0;
}

// ---------------------------------------------------------------------------------------
// SHA-512: the message schedule of two blocks at once in 256-bit vectors (one block per
// 128-bit half, two words per half), the rounds in scalar code with RORX and ANDN. The last
// sixteen words of the schedule stay in eight vector registers; only the words with their
// round constants added go to memory, where the rounds read them.

namespace {

template <int N>
HW_TARGET("avx2")
HW_INLINE __m256i Rotr64(__m256i X) {
  return _mm256_or_si256(_mm256_srli_epi64(X, N), _mm256_slli_epi64(X, 64 - N));
}

template <int N>
HW_TARGET("bmi,bmi2")
HW_INLINE uint64_t Ror(uint64_t X) {
  return (X >> N) | (X << (64 - N));
}

// WK[j] holds words 2j and 2j + 1 of block A in its low half and of block B in its high
// half, each plus its round constant.
using TSha512WK = uint64_t[40][4];

HW_TARGET("avx2")
HW_INLINE void Sha512StoreWK(TSha512WK& WK, int J, __m256i W) {
  const __m256i K = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(Sha512K + 2 * J)));
  _mm256_store_si256(reinterpret_cast<__m256i*>(WK[J]), _mm256_add_epi64(W, K));
}

// Pair J < 8: read from the two blocks, byte-swapped from big-endian.
HW_TARGET("avx2")
HW_INLINE __m256i Sha512LoadPair(int J, const uint8_t* BlockA, const uint8_t* BlockB) {
  const __m256i Swap = _mm256_set_epi8(8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7,
                                       8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7);
  const __m128i A = _mm_loadu_si128(reinterpret_cast<const __m128i*>(BlockA + 16 * J));
  const __m128i B = _mm_loadu_si128(reinterpret_cast<const __m128i*>(BlockB + 16 * J));
  return _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(A), B, 1), Swap);
}

// The pair after X0..X7 (pairs J - 8 .. J - 1, words t - 16 .. t - 1):
// W[t] = s1(W[t-2]) + W[t-7] + s0(W[t-15]) + W[t-16] for t = 2J, 2J + 1.
HW_TARGET("avx2")
HW_INLINE __m256i Sha512NextPair(__m256i X0, __m256i X1, __m256i X4, __m256i X5, __m256i X7) {
  const __m256i W15 = _mm256_alignr_epi8(X1, X0, 8);
  const __m256i W7 = _mm256_alignr_epi8(X5, X4, 8);
  // A rotation by eight bits moves whole bytes: one shuffle instead of two shifts and an or.
  const __m256i Rot8 = _mm256_set_epi8(8, 15, 14, 13, 12, 11, 10, 9, 0, 7, 6, 5, 4, 3, 2, 1,
                                       8, 15, 14, 13, 12, 11, 10, 9, 0, 7, 6, 5, 4, 3, 2, 1);
  const __m256i S1 = _mm256_xor_si256(_mm256_xor_si256(Rotr64<19>(X7), Rotr64<61>(X7)), _mm256_srli_epi64(X7, 6));
  const __m256i S0 = _mm256_xor_si256(_mm256_xor_si256(Rotr64<1>(W15), _mm256_shuffle_epi8(W15, Rot8)),
                                      _mm256_srli_epi64(W15, 7));
  return _mm256_add_epi64(_mm256_add_epi64(S1, W7), _mm256_add_epi64(S0, X0));
}

// One round: T1 = h + w + Ch(e, f, g) + S1(e); d += T1; h = T1 + S0(a) + Maj(a, b, c).
// Maj(a, b, c) = ((a ^ b) & (b ^ c)) ^ b, where b ^ c is the previous round's a ^ b.
#define HW_SHA512_ROUND(A, B, C, D, E, F, G, H, WKt)                                         \
  do {                                                                                       \
    H += (WKt) + ((E & F) ^ (~E & G)) + (Ror<14>(E) ^ Ror<18>(E) ^ Ror<41>(E));               \
    D += H;                                                                                  \
    const uint64_t AB = A ^ B;                                                               \
    H += (Ror<28>(A) ^ Ror<34>(A) ^ Ror<39>(A)) + ((AB & BC) ^ B);                            \
    BC = AB;                                                                                 \
  } while (0)

// Sixteen rounds from WK, whose rows are four words apart; STEP0..STEP7 run after every two.
#define HW_SHA512_ROUNDS16(WK, STEP0, STEP1, STEP2, STEP3, STEP4, STEP5, STEP6, STEP7) \
  do {                                                                                 \
    HW_SHA512_ROUND(A, B, C, Dd, E, F, G, H, (WK)[0]);                                 \
    HW_SHA512_ROUND(H, A, B, C, Dd, E, F, G, (WK)[1]);                                 \
    STEP0;                                                                             \
    HW_SHA512_ROUND(G, H, A, B, C, Dd, E, F, (WK)[4]);                                 \
    HW_SHA512_ROUND(F, G, H, A, B, C, Dd, E, (WK)[5]);                                 \
    STEP1;                                                                             \
    HW_SHA512_ROUND(E, F, G, H, A, B, C, Dd, (WK)[8]);                                 \
    HW_SHA512_ROUND(Dd, E, F, G, H, A, B, C, (WK)[9]);                                 \
    STEP2;                                                                             \
    HW_SHA512_ROUND(C, Dd, E, F, G, H, A, B, (WK)[12]);                                \
    HW_SHA512_ROUND(B, C, Dd, E, F, G, H, A, (WK)[13]);                                \
    STEP3;                                                                             \
    HW_SHA512_ROUND(A, B, C, Dd, E, F, G, H, (WK)[16]);                                \
    HW_SHA512_ROUND(H, A, B, C, Dd, E, F, G, (WK)[17]);                                \
    STEP4;                                                                             \
    HW_SHA512_ROUND(G, H, A, B, C, Dd, E, F, (WK)[20]);                                \
    HW_SHA512_ROUND(F, G, H, A, B, C, Dd, E, (WK)[21]);                                \
    STEP5;                                                                             \
    HW_SHA512_ROUND(E, F, G, H, A, B, C, Dd, (WK)[24]);                                \
    HW_SHA512_ROUND(Dd, E, F, G, H, A, B, C, (WK)[25]);                                \
    STEP6;                                                                             \
    HW_SHA512_ROUND(C, Dd, E, F, G, H, A, B, (WK)[28]);                                \
    HW_SHA512_ROUND(B, C, Dd, E, F, G, H, A, (WK)[29]);                                \
    STEP7;                                                                             \
  } while (0)

// Schedules pair J from the registers holding pairs J - 8 .. J - 1 into the first of them.
#define HW_SHA512_STEP(X0, X1, X4, X5, X7, J)     \
  do {                                          \
    X0 = Sha512NextPair(X0, X1, X4, X5, X7);    \
    Sha512StoreWK(WK, J, X0);                   \
  } while (0)

}  // namespace

// Two blocks at a time: the schedule of both is computed while the first block's rounds
// run (the vector unit and the scalar unit work side by side), then the second block's
// rounds read the rest of what was stored.
HW_TARGET("avx2,bmi,bmi2")
int32_t varrow_crypto_sha512_compress(TVarrowCryptoHashArgs* Args) {
  auto* State = static_cast<uint64_t*>(Args->State);
  const uint32_t Blocks = Args->Blocks;
  if (Blocks == 0) return 0;
  alignas(64) TSha512WK WK;
  alignas(64) static constexpr uint8_t Spare[128] = {};  // the second lane's input when one block remains
  uint64_t Sa = State[0], Sb = State[1], Sc = State[2], Sd = State[3];
  uint64_t Se = State[4], Sf = State[5], Sg = State[6], Sh = State[7];
  for (uint32_t Done = 0; Done < Blocks; Done += 2) {
    const uint8_t* BlockA = Args->Data + 128 * static_cast<size_t>(Done);
    const bool Two = Done + 1 < Blocks;
    const uint8_t* BlockB = Two ? BlockA + 128 : Spare;
    __m256i X0 = Sha512LoadPair(0, BlockA, BlockB), X1 = Sha512LoadPair(1, BlockA, BlockB);
    __m256i X2 = Sha512LoadPair(2, BlockA, BlockB), X3 = Sha512LoadPair(3, BlockA, BlockB);
    __m256i X4 = Sha512LoadPair(4, BlockA, BlockB), X5 = Sha512LoadPair(5, BlockA, BlockB);
    __m256i X6 = Sha512LoadPair(6, BlockA, BlockB), X7 = Sha512LoadPair(7, BlockA, BlockB);
    Sha512StoreWK(WK, 0, X0); Sha512StoreWK(WK, 1, X1); Sha512StoreWK(WK, 2, X2); Sha512StoreWK(WK, 3, X3);
    Sha512StoreWK(WK, 4, X4); Sha512StoreWK(WK, 5, X5); Sha512StoreWK(WK, 6, X6); Sha512StoreWK(WK, 7, X7);
    // Block A: rounds 0..63 with the schedule of pairs 8..39 beside them, then 64..79.
    uint64_t A = Sa, B = Sb, C = Sc, Dd = Sd, E = Se, F = Sf, G = Sg, H = Sh;
    uint64_t BC = B ^ C;
    for (int J = 8; J < 40; J += 8) {
      const uint64_t* P = &WK[J - 8][0];
      HW_SHA512_ROUNDS16(P, HW_SHA512_STEP(X0, X1, X4, X5, X7, J),
                         HW_SHA512_STEP(X1, X2, X5, X6, X0, J + 1),
                         HW_SHA512_STEP(X2, X3, X6, X7, X1, J + 2),
                         HW_SHA512_STEP(X3, X4, X7, X0, X2, J + 3),
                         HW_SHA512_STEP(X4, X5, X0, X1, X3, J + 4),
                         HW_SHA512_STEP(X5, X6, X1, X2, X4, J + 5),
                         HW_SHA512_STEP(X6, X7, X2, X3, X5, J + 6),
                         HW_SHA512_STEP(X7, X0, X3, X4, X6, J + 7));
    }
    HW_SHA512_ROUNDS16(&WK[32][0], , , , , , , , );
    Sa += A; Sb += B; Sc += C; Sd += Dd; Se += E; Sf += F; Sg += G; Sh += H;
    if (!Two) break;
    // Block B: the high halves.
    A = Sa, B = Sb, C = Sc, Dd = Sd, E = Se, F = Sf, G = Sg, H = Sh;
    BC = B ^ C;
    for (int J = 0; J < 40; J += 8) HW_SHA512_ROUNDS16(&WK[J][2], , , , , , , , );
    Sa += A; Sb += B; Sc += C; Sd += Dd; Se += E; Sf += F; Sg += G; Sh += H;
  }
  State[0] = Sa; State[1] = Sb; State[2] = Sc; State[3] = Sd;
  State[4] = Se; State[5] = Sf; State[6] = Sg; State[7] = Sh;
  SecureWipe(WK, sizeof(WK));
  _mm256_zeroupper();
  return 0;
}

#undef HW_SHA512_STEP
#undef HW_SHA512_ROUNDS16
#undef HW_SHA512_ROUND

#else  // not x86-64: the feature record stays empty and no routine is ever selected; a call
       // to one stops the program.

#define HW_UNAVAILABLE(Routine, Args) \
  int32_t Routine(Args*) { VarrowCryptoNativeUnavailable(#Routine); }

extern "C" {
int32_t varrow_crypto_cpuid(TVarrowCryptoCpuidArgs* Args) {
  Args->EAX = Args->EBX = Args->ECX = Args->EDX = 0;
  return 0;
}
int32_t varrow_crypto_xgetbv(TVarrowCryptoXgetbvArgs* Args) {
  Args->Low = Args->High = 0;
  return 0;
}
HW_UNAVAILABLE(varrow_crypto_aes_encrypt_block, TVarrowCryptoAesBlockArgs)
HW_UNAVAILABLE(varrow_crypto_aes_decrypt_block, TVarrowCryptoAesBlockArgs)
HW_UNAVAILABLE(varrow_crypto_aes_ctr32, TVarrowCryptoAesCtrArgs)
HW_UNAVAILABLE(varrow_crypto_ghash_partial, TVarrowCryptoGhashPartialArgs)
HW_UNAVAILABLE(varrow_crypto_ghash_blocks, TVarrowCryptoGhashBlocksArgs)
HW_UNAVAILABLE(varrow_crypto_chacha20_block, TVarrowCryptoChachaBlockArgs)
HW_UNAVAILABLE(varrow_crypto_chacha20_sse2, TVarrowCryptoChachaBulkArgs)
HW_UNAVAILABLE(varrow_crypto_chacha20_avx2, TVarrowCryptoChachaBulkArgs)
HW_UNAVAILABLE(varrow_crypto_chacha20_avx512, TVarrowCryptoChachaBulkArgs)
HW_UNAVAILABLE(varrow_crypto_chacha20_avx512_lead, TVarrowCryptoChachaLeadArgs)
HW_UNAVAILABLE(varrow_crypto_chacha20_avx2_lead, TVarrowCryptoChachaLeadArgs)
HW_UNAVAILABLE(varrow_crypto_chacha20_stream_avx2, TVarrowCryptoChachaStreamArgs)
HW_UNAVAILABLE(varrow_crypto_chacha20_poly1305_avx2, TVarrowCryptoChachaMacArgs)
HW_UNAVAILABLE(varrow_crypto_poly1305_mulx, TVarrowCryptoPoly64BlocksArgs)
HW_UNAVAILABLE(varrow_crypto_chacha20_stream_avx512, TVarrowCryptoChachaStreamArgs)
HW_UNAVAILABLE(varrow_crypto_poly1305_sse2, TVarrowCryptoPoly1305Args)
HW_UNAVAILABLE(varrow_crypto_poly1305_avx2, TVarrowCryptoPoly1305Args)
HW_UNAVAILABLE(varrow_crypto_poly1305_powers_avx2, TVarrowCryptoPoly1305PowersArgs)
HW_UNAVAILABLE(varrow_crypto_poly1305_avx512ifma, TVarrowCryptoPoly1305Args)
HW_UNAVAILABLE(varrow_crypto_sha1_compress, TVarrowCryptoHashArgs)
HW_UNAVAILABLE(varrow_crypto_sha256_compress, TVarrowCryptoHashArgs)
HW_UNAVAILABLE(varrow_crypto_sha512_compress, TVarrowCryptoHashArgs)
}
#undef HW_UNAVAILABLE

#endif

void VarrowCryptoNativeUnavailable(const char* Routine) {
  std::fprintf(stderr, "%s called on a processor without its instructions\n", Routine);
  std::abort();
}
