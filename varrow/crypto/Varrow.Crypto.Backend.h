// Varrow.Crypto.Backend: hands out the native routines the processor allows (a function
// or null; null means the caller uses its portable code) and does the work around the
// native kernels: the GCM reduction, the Poly1305 power tables and the bulk driver.
// The selection is a pure function of the processor's feature record, copied once per
// process; tests may narrow that copy to force each path.
#pragma once

#include <cstddef>
#include <cstdint>

#include "varrow/crypto/Varrow.Crypto.Cpu.h"
#include "varrow/crypto/Varrow.Crypto.Native.h"

// Every routine answers true when it did the work; false sends the caller down its
// portable path for this call.
using TVarrowCryptoAesBlockFunction = bool (*)(uint8_t* Block, const uint8_t* RoundKeys, int Rounds);
using TVarrowCryptoGhashFunction = bool (*)(uint8_t* X, const uint8_t* H);
using TVarrowCryptoHashFunction = bool (*)(void* State, const uint8_t* Data, size_t Blocks);
// Block: 16 words out (its contents on entry do not matter); State: 16 words.
using TVarrowCryptoChachaBlockFunction = bool (*)(uint32_t* Block, const uint32_t* State);
// XORs Blocks keystream blocks from State's counter into Data; State is not changed.
using TVarrowCryptoChachaBulkFunction = bool (*)(uint8_t* Data, const uint32_t* State, size_t Blocks);
// Writes Blocks (1 to 4) raw keystream blocks from State's counter to Out; State is not changed.
using TVarrowCryptoChachaStreamFunction = bool (*)(uint8_t* Out, const uint32_t* State, size_t Blocks);
// As the bulk function over a multiple of its lane count of blocks (at least one group), and
// also writes the raw keystream block before the first one (counter State[12] - 1) to Lead
// (64 bytes).
using TVarrowCryptoChachaLeadFunction = bool (*)(uint8_t* Data, const uint32_t* State, size_t Blocks, uint8_t* Lead);
// As the bulk function over a multiple of its lane count of blocks, while the radix 2^64
// Poly1305 accumulator absorbs 8 · 64 bytes at Mac per group of lanes (see
// TVarrowCryptoChachaMacArgs for where Mac may lie).
using TVarrowCryptoChachaMacFunction = bool (*)(uint8_t* Data, const uint32_t* State, size_t Blocks,
                                                const uint8_t* Mac, TVarrowCryptoPoly64& Poly);
using TVarrowCryptoKernelFunction = int32_t (*)(TVarrowCryptoGhashPartialArgs* Args);
// GCM counter-mode keystream over whole blocks from Counter (inc32 between blocks).
using TVarrowCryptoAesCtrFunction = bool (*)(uint8_t* Data, size_t Blocks, const uint8_t* RoundKeys,
                                             int Rounds, const uint8_t* Counter);
// GHASH of whole blocks into X with the table H^1..H^8 (VarrowCryptoGhashPowers).
using TVarrowCryptoGhashBlocksFunction = bool (*)(uint8_t* X, const uint8_t* HPowers,
                                                  const uint8_t* Data, size_t Blocks);

// 0 = portable code, 1 = SSE2, 2 = AVX2, 3 = AVX-512 (Poly1305: AVX-512 with IFMA).
using TVarrowCryptoChachaBackend = int;
using TVarrowCryptoPoly1305Backend = int;

// The Poly1305 record shared with the cipher: r as five 26-bit limbs, 5·r1..5·r4, the
// accumulator h as five 26-bit limbs, four zero words.
struct TVarrowCryptoPoly1305State {
  uint32_t R[5];
  uint32_t S[4];
  uint32_t H[5];
  uint32_t Zero[4];
};
static_assert(sizeof(TVarrowCryptoPoly1305State) == 72);

// Powers of r for the native Poly1305 (576 bytes). Within a set of nine rows, row i < 5
// holds limb i of each word's power and row 5 + j holds 5 times row j + 1; the even words
// carry the power of the parallel steps, the odd words the powers that finish the lanes.
// SSE2: one set of four-word rows for (r^2, r^2, r^2, r). AVX2: two sets of eight-word rows,
// (r^8, r^8, r^8, r^7, r^8, r^6, r^8, r^5) and (r^8, r^4, r^8, r^3, r^8, r^2, r^8, r), one
// per accumulator. The AVX-512 IFMA routine uses no table.
inline constexpr size_t VarrowCryptoPoly1305TableWords = 144;

bool VarrowCryptoAesAvailable();
bool VarrowCryptoGhashAvailable();
bool VarrowCryptoSha1Available();
bool VarrowCryptoSha256Available();
bool VarrowCryptoSha512Available();
TVarrowCryptoChachaBackend VarrowCryptoChacha20Select();
bool VarrowCryptoChacha20Available();
TVarrowCryptoPoly1305Backend VarrowCryptoPoly1305Select();

TVarrowCryptoAesBlockFunction VarrowCryptoSelectAesEncrypt();
TVarrowCryptoAesBlockFunction VarrowCryptoSelectAesDecrypt();
TVarrowCryptoGhashFunction VarrowCryptoSelectGhash();
TVarrowCryptoHashFunction VarrowCryptoSelectSha1();
TVarrowCryptoHashFunction VarrowCryptoSelectSha256();
TVarrowCryptoHashFunction VarrowCryptoSelectSha512();
TVarrowCryptoChachaBlockFunction VarrowCryptoSelectChachaBlock();
// Lanes becomes 16 (AVX-512), 8 (AVX2), 4 (SSE2) or 0 (none); callers pass multiples of
// Lanes blocks.
TVarrowCryptoChachaBulkFunction VarrowCryptoSelectChachaBulk(int& Lanes);
// The bulk routine of exactly Lanes (16, 8 or 4) lanes, or null when this processor has none:
// a caller runs the widest over whole groups and the narrower ones over what is left.
TVarrowCryptoChachaBulkFunction VarrowCryptoSelectChachaBulkOf(int Lanes);
// Up to four keystream blocks in one call (four-block rows with AVX-512, two-block rows with
// AVX2, four lanes with SSE2).
TVarrowCryptoChachaStreamFunction VarrowCryptoSelectChachaStream();
// Sixteen lanes (AVX-512 with AVX2) or eight (AVX2) plus the lead block, or null; Lanes
// becomes 16, 8 or 0.
TVarrowCryptoChachaLeadFunction VarrowCryptoSelectChachaLead(int& Lanes);
// Eight lanes with the MAC riding along where the ChaCha20 path is AVX2, or null (the AVX-512
// path leaves the MAC to its IFMA routine, which keeps pace with sixteen lanes); Lanes becomes
// 8 or 0.
TVarrowCryptoChachaMacFunction VarrowCryptoSelectChachaMac(int& Lanes);
// Multi-block AES-GCM helpers: AES-NI with SSE4.1, and PCLMULQDQ with SSSE3.
TVarrowCryptoAesCtrFunction VarrowCryptoSelectAesCtr32();
TVarrowCryptoGhashBlocksFunction VarrowCryptoSelectGhashBlocks();

// X := X·H in GF(2^128) as GCM defines it, with Kernel giving the 256-bit carry-less
// product of X and H read as big-endian numbers; false (X unchanged) when Kernel fails.
bool GhashKernel(uint8_t* X, const uint8_t* H, TVarrowCryptoKernelFunction Kernel);

// Out := A·B mod 2^130 - 5, all in five 26-bit limbs.
void Poly1305Multiply(uint32_t* Out, const uint32_t* A, const uint32_t* B);
// Writes 5·r1..5·r4 into the record and the powers the backend needs into Table
// (VarrowCryptoPoly1305TableWords words; left zero for backend 0; not touched for backend 3).
void VarrowCryptoPoly1305Prepare(TVarrowCryptoPoly1305State& State, uint32_t* Table,
                                 TVarrowCryptoPoly1305Backend Backend);
// Absorbs the longest prefix of Data that is a multiple of 32 (backend 1), 64 (backend 2) or
// 128 (backend 3) bytes as full Poly1305 blocks into State.H; answers the bytes absorbed (0
// otherwise). Backends 2 and 3 take a null Table for a key used once: they raise r to its
// powers themselves (AVX2 on its own stack frame, which it wipes; IFMA in registers) and read
// only r and h of the record. Backend 1 needs the table.
size_t VarrowCryptoPoly1305Bulk(TVarrowCryptoPoly1305State& State, const uint32_t* Table,
                                const uint8_t* Data, size_t Length, TVarrowCryptoPoly1305Backend Backend);

// Whole blocks into a radix 2^64 Poly1305 accumulator with MULX where the processor has BMI2,
// else null (the caller's portable step does the same).
using TVarrowCryptoPoly64BlocksFunction = bool (*)(TVarrowCryptoPoly64& Poly, const uint8_t* Data, size_t Blocks);
TVarrowCryptoPoly64BlocksFunction VarrowCryptoSelectPoly64Blocks();

// The backend's copy of the feature record.
TVarrowCryptoCpuFeatures VarrowCryptoBackendFeatures();
// Test only: the backend's record becomes the detected one narrowed to Allowed, so a test
// can force the portable path or one native back end. Objects already created keep the
// routines they chose. Call it while no other thread uses the cryptography.
void VarrowCryptoRestrictFeatures(const TVarrowCryptoCpuFeatures& Allowed);
// A record with every flag set (no restriction).
TVarrowCryptoCpuFeatures VarrowCryptoAllFeatures();
