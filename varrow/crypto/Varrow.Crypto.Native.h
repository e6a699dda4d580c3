// The native x86-64 routines behind the hashes and ciphers: AES rounds with AES-NI, the
// GHASH carry-less product with PCLMULQDQ, SHA-1 and SHA-256 with the SHA extensions,
// SHA-512 with AVX2 and BMI1/BMI2, ChaCha20 with SSE2, AVX2 and AVX-512, Poly1305 with SSE2,
// AVX2 and AVX-512 IFMA, and the two feature queries. Each takes one argument record and
// answers 0; each computes exactly what its published algorithm defines. Callers go through
// Varrow.Crypto.Backend, which calls a routine only when the processor has its instructions;
// the portable code beside every caller gives identical results.
// Memory operands may be unaligned. No routine keeps state between calls.
#pragma once

#include <cstdint>

#include "varrow/crypto/Varrow.Crypto.Poly64.h"

struct TVarrowCryptoCpuidArgs {
  uint32_t Leaf, Subleaf;      // in
  uint32_t EAX, EBX, ECX, EDX;  // out
};
struct TVarrowCryptoXgetbvArgs {
  uint32_t Index;      // in (0 = XCR0)
  uint32_t Low, High;  // out
};
struct TVarrowCryptoAesBlockArgs {
  uint8_t* Block;             // 16 bytes, transformed in place
  const uint8_t* RoundKeys;   // Rounds + 1 keys of 16 bytes, in the order of use
  uint32_t Rounds;            // 10, 12 or 14
};
// CTR keystream over whole blocks: counter blocks Counter, inc32(Counter), ... (the last
// four bytes a big-endian number wrapping on its own) XORed into the data.
struct TVarrowCryptoAesCtrArgs {
  uint8_t* Data;
  const uint8_t* RoundKeys;
  const uint8_t* Counter;  // 16 bytes, not changed
  uint32_t Rounds;
  uint32_t Blocks;
};
struct TVarrowCryptoGhashPartialArgs {
  const uint64_t* X;  // (high 64 bits, low 64 bits)
  const uint64_t* H;  // likewise
  uint64_t* Out;      // 256-bit carry-less product, least significant word first
};
// GHASH over whole blocks: X := (...((X ^ D1)·H ^ D2)·H ...)·H, aggregated with H^1..H^8.
struct TVarrowCryptoGhashBlocksArgs {
  uint8_t* X;              // 16 bytes, GCM byte order, in and out
  const uint8_t* HPowers;  // H^1 .. H^8, 16 bytes each, GCM byte order
  const uint8_t* Data;
  uint64_t Blocks;
};
struct TVarrowCryptoChachaBlockArgs {
  uint32_t* Block;        // 16 words out: one keystream block
  const uint32_t* State;  // 16 words
};
struct TVarrowCryptoChachaBulkArgs {
  uint8_t* Data;          // XORed in place
  const uint32_t* State;  // 16 words, not changed; lanes use State[12] + lane
  uint32_t Groups;        // groups of 4 (SSE2), 8 (AVX2) or 16 (AVX-512) blocks
};
// As the bulk record, plus the raw keystream block just before the first lane (counter
// State[12] - 1), computed alongside the first group: the Poly1305 key block of a message.
struct TVarrowCryptoChachaLeadArgs {
  uint8_t* Data;          // XORed in place
  const uint32_t* State;  // 16 words, not changed; lanes use State[12] + lane
  uint32_t Groups;        // groups of 16 (AVX-512) or 8 (AVX2) blocks, at least 1
  uint8_t* Lead;          // 64 bytes out
};
// As the bulk record for groups of eight lanes, plus a radix 2^64 Poly1305 accumulator that
// absorbs 32 blocks of 16 bytes (each with the 2^128 bit) while each group's rounds run:
// group g reads Mac + 512·g before it writes Data + 512·g, so Mac may be Data itself (the
// MAC of ciphertext before the keystream replaces it) or lie 512 bytes before it (the MAC of
// the group the call wrote just before).
struct TVarrowCryptoChachaMacArgs {
  uint8_t* Data;             // XORed in place
  const uint32_t* State;     // 16 words, not changed; lanes use State[12] + lane
  uint32_t Groups;           // groups of 8 blocks
  const uint8_t* Mac;        // 512 · Groups bytes
  TVarrowCryptoPoly64* Poly;  // h in and out, r read
};
// Raw keystream of 1 to 4 consecutive blocks (counters State[12] + 0 .. Blocks - 1, 32-bit
// wrap-around) written to Out, for short messages, tails and the Poly1305 key block.
struct TVarrowCryptoChachaStreamArgs {
  uint8_t* Out;           // Blocks * 64 bytes
  const uint32_t* State;  // 16 words, not changed
  uint32_t Blocks;        // 1 to 4
};
struct TVarrowCryptoPoly1305Args {
  uint32_t* State;        // r limbs, 5·r1..5·r4, h limbs (26 bits each), four zero words
  const uint32_t* Table;  // the power table of Varrow.Crypto.Backend; AVX2: null raises it on the stack
  const uint8_t* Data;
  uint64_t Length;        // multiple of 32 (SSE2), 64 (AVX2) or 128 (AVX-512 IFMA)
  uint32_t Flag;          // always 1: every block carries the 2^128 bit
};
// Whole 16-byte blocks (each with the 2^128 bit) into a radix 2^64 accumulator.
struct TVarrowCryptoPoly64BlocksArgs {
  TVarrowCryptoPoly64* Poly;  // h in and out, r read
  const uint8_t* Data;
  uint64_t Blocks;
};
// The AVX2 power table of Varrow.Crypto.Backend raised from r in four-lane vectors.
struct TVarrowCryptoPoly1305PowersArgs {
  const uint32_t* R;  // five 26-bit limbs
  uint32_t* Table;    // VarrowCryptoPoly1305TableWords words out
};
struct TVarrowCryptoHashArgs {
  void* State;  // chaining words in the hash class's layout
  const uint8_t* Data;
  uint32_t Blocks;
};

extern "C" {
int32_t varrow_crypto_cpuid(TVarrowCryptoCpuidArgs* Args);
int32_t varrow_crypto_xgetbv(TVarrowCryptoXgetbvArgs* Args);
int32_t varrow_crypto_aes_encrypt_block(TVarrowCryptoAesBlockArgs* Args);
int32_t varrow_crypto_aes_decrypt_block(TVarrowCryptoAesBlockArgs* Args);
int32_t varrow_crypto_aes_ctr32(TVarrowCryptoAesCtrArgs* Args);
int32_t varrow_crypto_ghash_partial(TVarrowCryptoGhashPartialArgs* Args);
int32_t varrow_crypto_ghash_blocks(TVarrowCryptoGhashBlocksArgs* Args);
// The keystream block is computed from State alone: whatever Block holds on entry is ignored.
int32_t varrow_crypto_chacha20_block(TVarrowCryptoChachaBlockArgs* Args);
int32_t varrow_crypto_chacha20_sse2(TVarrowCryptoChachaBulkArgs* Args);
int32_t varrow_crypto_chacha20_avx2(TVarrowCryptoChachaBulkArgs* Args);
int32_t varrow_crypto_chacha20_avx512(TVarrowCryptoChachaBulkArgs* Args);
int32_t varrow_crypto_chacha20_avx512_lead(TVarrowCryptoChachaLeadArgs* Args);
int32_t varrow_crypto_chacha20_avx2_lead(TVarrowCryptoChachaLeadArgs* Args);
int32_t varrow_crypto_chacha20_stream_avx2(TVarrowCryptoChachaStreamArgs* Args);
// Eight lanes with the MAC riding along on the scalar multiplier (MULX: BMI2 besides AVX2).
int32_t varrow_crypto_chacha20_poly1305_avx2(TVarrowCryptoChachaMacArgs* Args);
// The same in one pass of 512-bit rows (four blocks per row) with AVX-512F.
int32_t varrow_crypto_chacha20_stream_avx512(TVarrowCryptoChachaStreamArgs* Args);
int32_t varrow_crypto_poly1305_sse2(TVarrowCryptoPoly1305Args* Args);
// Without a table it raises r to its powers in its own frame and wipes that frame.
int32_t varrow_crypto_poly1305_avx2(TVarrowCryptoPoly1305Args* Args);
// Leaves nothing of r or its powers on the stack; the caller wipes the table.
int32_t varrow_crypto_poly1305_powers_avx2(TVarrowCryptoPoly1305PowersArgs* Args);
// One block after another in MULX products (BMI2): the scalar form for runs too short for the
// vector routines to pay for their powers of r.
int32_t varrow_crypto_poly1305_mulx(TVarrowCryptoPoly64BlocksArgs* Args);
// Eight lanes in limbs of 44 bits with AVX-512 IFMA; byte count a multiple of 128.
int32_t varrow_crypto_poly1305_avx512ifma(TVarrowCryptoPoly1305Args* Args);
int32_t varrow_crypto_sha1_compress(TVarrowCryptoHashArgs* Args);
int32_t varrow_crypto_sha256_compress(TVarrowCryptoHashArgs* Args);
int32_t varrow_crypto_sha512_compress(TVarrowCryptoHashArgs* Args);
}

// What a routine does where this processor family has no native code for it (the backend never
// selects it there): a call is a programming error, so it names the routine on stderr and
// stops the program rather than answer 0, which reads as success with nothing computed.
[[noreturn]] void VarrowCryptoNativeUnavailable(const char* Routine);
