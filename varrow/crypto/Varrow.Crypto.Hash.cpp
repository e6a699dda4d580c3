/*
 * Computes MD5, SHA-1 and SHA-2 digests incrementally. Initialize loads the starting state,
 * HashCore gathers input into blocks and compresses full ones, and HashFinal pads the rest and
 * returns the digest bytes. The state is updated in place throughout, so Initialize must come
 * first and again before a new message. The SHA classes try a selected compression function and
 * fall back to the portable one, while MD5 goes straight to its portable routine.
 */
#include "varrow/crypto/Varrow.Crypto.Hash.h"

#include <algorithm>
#include <cstring>

#include "base/Base.SecureBytes.h"
#include "varrow/crypto/Varrow.Crypto.DecUtil.h"
#include "varrow/crypto/Varrow.Crypto.ShaConstants.h"

namespace {

// Copying allows unaligned input. The bytes are taken in host order, so the name holds on a
// little-endian machine, as do the swaps built on it.
inline uint32_t Load32LE(const uint8_t* P) {
  uint32_t V;
  std::memcpy(&V, P, 4);
  return V;
}
inline uint32_t Load32BE(const uint8_t* P) { return SwapInteger(Load32LE(P)); }
inline uint64_t Load64BE(const uint8_t* P) {
  uint64_t V;
  std::memcpy(&V, P, 8);
  return SwapInt64(V);
}
// N must be 1 to 31, because a shift by the full width is undefined; the callers pass constants
// within range.
inline uint32_t Rotl32(uint32_t X, int N) { return (X << N) | (X >> (32 - N)); }
inline uint32_t Rotr32(uint32_t X, int N) { return (X >> N) | (X << (32 - N)); }
inline uint64_t Rotr64(uint64_t X, int N) { return (X >> N) | (X << (64 - N)); }

constexpr uint32_t Md5Initial[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
constexpr uint32_t Sha1Initial[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
// These words are the low halves of the SHA-384 words below, and those of SHA-256 are the high
// halves of the SHA-512 words.
constexpr uint32_t Sha224Initial[8] = {0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
                                       0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};
constexpr uint32_t Sha256Initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
constexpr uint64_t Sha384Initial[8] = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17,
                                       0x152fecd8f70e5939, 0x67332667ffc00b31, 0x8eb44a8768581511,
                                       0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};
constexpr uint64_t Sha512Initial[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                       0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                       0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};

}  // namespace

// ---------------------------------------------------------------------------------------
// Portable compressions

void Md5CompressPortable(uint32_t* State, const uint8_t* Blocks, size_t Count) {
  // One pass per 64-byte block, each starting from the state the previous one left; a Count of 0
  // changes nothing.
  for (; Count > 0; --Count, Blocks += 64) {
    uint32_t X[16];
    for (int I = 0; I < 16; ++I) X[I] = Load32LE(Blocks + 4 * I);
    uint32_t A = State[0], B = State[1], C = State[2], D = State[3];
// Expands to two bare statements, so it cannot be the body of an unbraced if or loop. Callers
// rotate the order of A to D from step to step instead of moving values between the variables.
#define HW_MD5_STEP(F, a, b, c, d, x, s, ac) \
  a += F(b, c, d) + (x) + (ac);             \
  a = Rotl32(a, s) + b;
// Takes the bit of y where x is 1 and that of z where x is 0, with one operation fewer than the
// textbook form. The next macro is the same choice with z as the selector.
#define HW_MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define HW_MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define HW_MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define HW_MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
    // Four rounds of sixteen steps, each round using every message word once: in order, then at
    // index 5i + 1, 3i + 5 and 7i, all modulo 16. The second round thus starts with words 1, 6,
    // 11, 0.
    HW_MD5_STEP(HW_MD5_F, A, B, C, D, X[0], 7, 0xd76aa478)
    HW_MD5_STEP(HW_MD5_F, D, A, B, C, X[1], 12, 0xe8c7b756)
    HW_MD5_STEP(HW_MD5_F, C, D, A, B, X[2], 17, 0x242070db)
    HW_MD5_STEP(HW_MD5_F, B, C, D, A, X[3], 22, 0xc1bdceee)
    HW_MD5_STEP(HW_MD5_F, A, B, C, D, X[4], 7, 0xf57c0faf)
    HW_MD5_STEP(HW_MD5_F, D, A, B, C, X[5], 12, 0x4787c62a)
    HW_MD5_STEP(HW_MD5_F, C, D, A, B, X[6], 17, 0xa8304613)
    HW_MD5_STEP(HW_MD5_F, B, C, D, A, X[7], 22, 0xfd469501)
    HW_MD5_STEP(HW_MD5_F, A, B, C, D, X[8], 7, 0x698098d8)
    HW_MD5_STEP(HW_MD5_F, D, A, B, C, X[9], 12, 0x8b44f7af)
    HW_MD5_STEP(HW_MD5_F, C, D, A, B, X[10], 17, 0xffff5bb1)
    HW_MD5_STEP(HW_MD5_F, B, C, D, A, X[11], 22, 0x895cd7be)
    HW_MD5_STEP(HW_MD5_F, A, B, C, D, X[12], 7, 0x6b901122)
    HW_MD5_STEP(HW_MD5_F, D, A, B, C, X[13], 12, 0xfd987193)
    HW_MD5_STEP(HW_MD5_F, C, D, A, B, X[14], 17, 0xa679438e)
    HW_MD5_STEP(HW_MD5_F, B, C, D, A, X[15], 22, 0x49b40821)
    HW_MD5_STEP(HW_MD5_G, A, B, C, D, X[1], 5, 0xf61e2562)
    HW_MD5_STEP(HW_MD5_G, D, A, B, C, X[6], 9, 0xc040b340)
    HW_MD5_STEP(HW_MD5_G, C, D, A, B, X[11], 14, 0x265e5a51)
    HW_MD5_STEP(HW_MD5_G, B, C, D, A, X[0], 20, 0xe9b6c7aa)
    HW_MD5_STEP(HW_MD5_G, A, B, C, D, X[5], 5, 0xd62f105d)
    HW_MD5_STEP(HW_MD5_G, D, A, B, C, X[10], 9, 0x02441453)
    HW_MD5_STEP(HW_MD5_G, C, D, A, B, X[15], 14, 0xd8a1e681)
    HW_MD5_STEP(HW_MD5_G, B, C, D, A, X[4], 20, 0xe7d3fbc8)
    HW_MD5_STEP(HW_MD5_G, A, B, C, D, X[9], 5, 0x21e1cde6)
    HW_MD5_STEP(HW_MD5_G, D, A, B, C, X[14], 9, 0xc33707d6)
    HW_MD5_STEP(HW_MD5_G, C, D, A, B, X[3], 14, 0xf4d50d87)
    HW_MD5_STEP(HW_MD5_G, B, C, D, A, X[8], 20, 0x455a14ed)
    HW_MD5_STEP(HW_MD5_G, A, B, C, D, X[13], 5, 0xa9e3e905)
    HW_MD5_STEP(HW_MD5_G, D, A, B, C, X[2], 9, 0xfcefa3f8)
    HW_MD5_STEP(HW_MD5_G, C, D, A, B, X[7], 14, 0x676f02d9)
    HW_MD5_STEP(HW_MD5_G, B, C, D, A, X[12], 20, 0x8d2a4c8a)
    HW_MD5_STEP(HW_MD5_H, A, B, C, D, X[5], 4, 0xfffa3942)
    HW_MD5_STEP(HW_MD5_H, D, A, B, C, X[8], 11, 0x8771f681)
    HW_MD5_STEP(HW_MD5_H, C, D, A, B, X[11], 16, 0x6d9d6122)
    HW_MD5_STEP(HW_MD5_H, B, C, D, A, X[14], 23, 0xfde5380c)
    HW_MD5_STEP(HW_MD5_H, A, B, C, D, X[1], 4, 0xa4beea44)
    HW_MD5_STEP(HW_MD5_H, D, A, B, C, X[4], 11, 0x4bdecfa9)
    HW_MD5_STEP(HW_MD5_H, C, D, A, B, X[7], 16, 0xf6bb4b60)
    HW_MD5_STEP(HW_MD5_H, B, C, D, A, X[10], 23, 0xbebfbc70)
    HW_MD5_STEP(HW_MD5_H, A, B, C, D, X[13], 4, 0x289b7ec6)
    HW_MD5_STEP(HW_MD5_H, D, A, B, C, X[0], 11, 0xeaa127fa)
    HW_MD5_STEP(HW_MD5_H, C, D, A, B, X[3], 16, 0xd4ef3085)
    HW_MD5_STEP(HW_MD5_H, B, C, D, A, X[6], 23, 0x04881d05)
    HW_MD5_STEP(HW_MD5_H, A, B, C, D, X[9], 4, 0xd9d4d039)
    HW_MD5_STEP(HW_MD5_H, D, A, B, C, X[12], 11, 0xe6db99e5)
    HW_MD5_STEP(HW_MD5_H, C, D, A, B, X[15], 16, 0x1fa27cf8)
    HW_MD5_STEP(HW_MD5_H, B, C, D, A, X[2], 23, 0xc4ac5665)
    HW_MD5_STEP(HW_MD5_I, A, B, C, D, X[0], 6, 0xf4292244)
    HW_MD5_STEP(HW_MD5_I, D, A, B, C, X[7], 10, 0x432aff97)
    HW_MD5_STEP(HW_MD5_I, C, D, A, B, X[14], 15, 0xab9423a7)
    HW_MD5_STEP(HW_MD5_I, B, C, D, A, X[5], 21, 0xfc93a039)
    HW_MD5_STEP(HW_MD5_I, A, B, C, D, X[12], 6, 0x655b59c3)
    HW_MD5_STEP(HW_MD5_I, D, A, B, C, X[3], 10, 0x8f0ccc92)
    HW_MD5_STEP(HW_MD5_I, C, D, A, B, X[10], 15, 0xffeff47d)
    HW_MD5_STEP(HW_MD5_I, B, C, D, A, X[1], 21, 0x85845dd1)
    HW_MD5_STEP(HW_MD5_I, A, B, C, D, X[8], 6, 0x6fa87e4f)
    HW_MD5_STEP(HW_MD5_I, D, A, B, C, X[15], 10, 0xfe2ce6e0)
    HW_MD5_STEP(HW_MD5_I, C, D, A, B, X[6], 15, 0xa3014314)
    HW_MD5_STEP(HW_MD5_I, B, C, D, A, X[13], 21, 0x4e0811a1)
    HW_MD5_STEP(HW_MD5_I, A, B, C, D, X[4], 6, 0xf7537e82)
    HW_MD5_STEP(HW_MD5_I, D, A, B, C, X[11], 10, 0xbd3af235)
    HW_MD5_STEP(HW_MD5_I, C, D, A, B, X[2], 15, 0x2ad7d2bb)
    HW_MD5_STEP(HW_MD5_I, B, C, D, A, X[9], 21, 0xeb86d391)
#undef HW_MD5_STEP
#undef HW_MD5_F
#undef HW_MD5_G
#undef HW_MD5_H
#undef HW_MD5_I
    State[0] += A;
    State[1] += B;
    State[2] += C;
    State[3] += D;
    // X is a readable copy of the message block, so it is wiped after each block.
    SecureWipe(X, sizeof(X));
  }
}

void Sha1CompressPortable(uint32_t* State, const uint8_t* Blocks, size_t Count) {
  for (; Count > 0; --Count, Blocks += 64) {
    uint32_t W[80];
    for (int I = 0; I < 16; ++I) W[I] = Load32BE(Blocks + 4 * I);
    // Stretches 16 message words to 80, each from the words 3, 8, 14 and 16 places back; W[16]
    // uses W[13], W[8], W[2] and W[0].
    for (int I = 16; I < 80; ++I) W[I] = Rotl32(W[I - 3] ^ W[I - 8] ^ W[I - 14] ^ W[I - 16], 1);
    uint32_t A = State[0], B = State[1], C = State[2], D = State[3], E = State[4];
    for (int I = 0; I < 80; ++I) {
      uint32_t F, K;
      if (I < 20) {
        // Chooses C where B is 1 and D where it is 0.
        F = D ^ (B & (C ^ D));
        K = 0x5A827999;
      } else if (I < 40) {
        F = B ^ C ^ D;
        K = 0x6ED9EBA1;
      } else if (I < 60) {
        // Majority of the three bits: 1, 1, 0 gives 1 and 1, 0, 0 gives 0.
        F = (B & C) | (D & (B | C));
        K = 0x8F1BBCDC;
      } else {
        F = B ^ C ^ D;
        K = 0xCA62C1D6;
      }
      // Computed before the shift below, which overwrites the values it needs. The shift runs from
      // E back to A so that each variable is read before it is replaced.
      const uint32_t T = Rotl32(A, 5) + F + E + K + W[I];
      E = D;
      D = C;
      C = Rotl32(B, 30);
      B = A;
      A = T;
    }
    // Adding the incoming state keeps the rounds from being simply run backwards, and chains this
    // block to the ones before.
    State[0] += A;
    State[1] += B;
    State[2] += C;
    State[3] += D;
    State[4] += E;
    SecureWipe(W, sizeof(W));
  }
}

void Sha256CompressPortable(uint32_t* State, const uint8_t* Blocks, size_t Count) {
  for (; Count > 0; --Count, Blocks += 64) {
    uint32_t W[64];
    for (int I = 0; I < 16; ++I) W[I] = Load32BE(Blocks + 4 * I);
    // Extends the 16 message words to 64; the smallest look-back is 2, so the words have to be
    // produced in order.
    for (int I = 16; I < 64; ++I) {
      const uint32_t S0 = Rotr32(W[I - 15], 7) ^ Rotr32(W[I - 15], 18) ^ (W[I - 15] >> 3);
      const uint32_t S1 = Rotr32(W[I - 2], 17) ^ Rotr32(W[I - 2], 19) ^ (W[I - 2] >> 10);
      W[I] = W[I - 16] + S0 + W[I - 7] + S1;
    }
    uint32_t A = State[0], B = State[1], C = State[2], D = State[3];
    uint32_t E = State[4], F = State[5], G = State[6], H = State[7];
    for (int I = 0; I < 64; ++I) {
      // T1 mixes H, E to G, the round constant and the message word, and T2 mixes A to C. T1
      // enters the state twice, in the new E and the new A, and T2 only in A.
      const uint32_t T1 = H + (Rotr32(E, 6) ^ Rotr32(E, 11) ^ Rotr32(E, 25)) + (G ^ (E & (F ^ G))) +
                          Sha256K[I] + W[I];
      const uint32_t T2 = (Rotr32(A, 2) ^ Rotr32(A, 13) ^ Rotr32(A, 22)) + ((A & B) | (C & (A | B)));
      // Order matters: H to B take their neighbours' old values, and E needs D before D is
      // replaced.
      H = G;
      G = F;
      F = E;
      E = D + T1;
      D = C;
      C = B;
      B = A;
      A = T1 + T2;
    }
    State[0] += A;
    State[1] += B;
    State[2] += C;
    State[3] += D;
    State[4] += E;
    State[5] += F;
    State[6] += G;
    State[7] += H;
    SecureWipe(W, sizeof(W));
  }
}

void Sha512CompressPortable(uint64_t* State, const uint8_t* Blocks, size_t Count) {
  // Same structure as the SHA-256 compression, with 64-bit words, 128-byte blocks, 80 rounds and
  // other rotation counts.
  for (; Count > 0; --Count, Blocks += 128) {
    uint64_t W[80];
    for (int I = 0; I < 16; ++I) W[I] = Load64BE(Blocks + 8 * I);
    for (int I = 16; I < 80; ++I) {
      const uint64_t S0 = Rotr64(W[I - 15], 1) ^ Rotr64(W[I - 15], 8) ^ (W[I - 15] >> 7);
      const uint64_t S1 = Rotr64(W[I - 2], 19) ^ Rotr64(W[I - 2], 61) ^ (W[I - 2] >> 6);
      W[I] = W[I - 16] + S0 + W[I - 7] + S1;
    }
    uint64_t A = State[0], B = State[1], C = State[2], D = State[3];
    uint64_t E = State[4], F = State[5], G = State[6], H = State[7];
    for (int I = 0; I < 80; ++I) {
      const uint64_t T1 = H + (Rotr64(E, 14) ^ Rotr64(E, 18) ^ Rotr64(E, 41)) + (G ^ (E & (F ^ G))) +
                          Sha512K[I] + W[I];
      const uint64_t T2 = (Rotr64(A, 28) ^ Rotr64(A, 34) ^ Rotr64(A, 39)) + ((A & B) | (C & (A | B)));
      H = G;
      G = F;
      F = E;
      E = D + T1;
      D = C;
      C = B;
      B = A;
      A = T1 + T2;
    }
    State[0] += A;
    State[1] += B;
    State[2] += C;
    State[3] += D;
    State[4] += E;
    State[5] += F;
    State[6] += G;
    State[7] += H;
    SecureWipe(W, sizeof(W));
  }
}

// ---------------------------------------------------------------------------------------
// THash_MDBase

THash_MDBase::~THash_MDBase() {
  // The buffer may still hold message bytes and the digest the result, so neither outlives the
  // object.
  SecureWipe(FBuffer, sizeof(FBuffer));
  SecureWipe(FDigest, sizeof(FDigest));
  SecureWipe(&FCount, sizeof(FCount));
}

// Words is 4 for MD5, 5 for SHA-1 and 8 for SHA-224 and SHA-256. Wiping first keeps the unused
// words of FDigest free of an earlier state.
void THash_MDBase::ResetState(const uint32_t* Initial, int Words) {
  SecureWipe(FBuffer, sizeof(FBuffer));
  SecureWipe(FDigest, sizeof(FDigest));
  FCount = 0;
  std::memcpy(FDigest, Initial, 4 * static_cast<size_t>(Words));
}

// The fill level of the buffer is derived from FCount, so there is no second counter to keep in
// step. Feeding 70 bytes compresses 64 and buffers 6; another 70 takes 58 to complete that block
// and buffers the last 12.
void THash_MDBase::HashCore(const uint8_t* Data, size_t Count) {
  if (Data == nullptr || Count == 0) return;
  size_t Filled = FCount % 64;
  FCount += Count;
  if (Filled > 0) {
    const size_t Take = std::min(Count, 64 - Filled);
    std::memcpy(FBuffer + Filled, Data, Take);
    Data += Take;
    Count -= Take;
    // The block is still incomplete, and all the input has gone into the buffer.
    if (Filled + Take < 64) return;
    Transform(FBuffer);
  }
  if (Count >= 64) {
    // Whole blocks are compressed straight from the caller's memory, without passing through
    // FBuffer.
    TransformBlocks(Data, Count / 64);
    Data += Count / 64 * 64;
    Count %= 64;
  }
  // The buffer holds nothing pending here, so the tail starts at its beginning.
  if (Count > 0) std::memcpy(FBuffer, Data, Count);
}

// Default for classes that supply only Transform. A class that builds Transform on TransformBlocks
// must override this one, or the two would call each other without end.
void THash_MDBase::TransformBlocks(const uint8_t* Blocks, size_t Count) {
  for (size_t I = 0; I < Count; ++I) Transform(Blocks + 64 * I);
}

// Pads with 80, zeros and the bit length, then compresses. HashCore leaves no full block behind,
// so the first byte fits. 55 message bytes leave exactly the 8 bytes the length needs; 56 leave 7,
// which forces an extra block.
void THash_MDBase::Done() {
  size_t Pos = FCount % 64;
  FBuffer[Pos++] = 0x80;
  if (64 - Pos < 8) {
    std::memset(FBuffer + Pos, 0, 64 - Pos);
    Transform(FBuffer);
    Pos = 0;
  }
  std::memset(FBuffer + Pos, 0, 56 - Pos);
  // The length counts message bits without padding: 3 bytes give 24.
  const uint64_t Bits = FCount * 8;
  if (BigEndian()) {
    PutUInt64BE(Bits, FBuffer, 56);
  } else {
    std::memcpy(FBuffer + 56, &Bits, 8);  // low word first, each little-endian
  }
  Transform(FBuffer);
  // Turns the words into output byte order. All eight are swapped even if the digest is shorter;
  // HashFinal copies only what it needs.
  if (BigEndian()) SwapIntegerBuffer(FDigest, FDigest, 8);
}

TBytes THash_MDBase::HashFinal() {
  Done();
  const auto* P = reinterpret_cast<const uint8_t*>(FDigest);
  // The size decides how much of the state is returned, which is how SHA-224 drops the eighth
  // word.
  return TBytes(P, P + GetHashSize());
}

// ---------------------------------------------------------------------------------------

void THash_MD5::Initialize() { ResetState(Md5Initial, 4); }
void THash_MD5::Transform(const uint8_t* Block) { Md5CompressPortable(FDigest, Block, 1); }
void THash_MD5::TransformBlocks(const uint8_t* Blocks, size_t Count) {
  Md5CompressPortable(FDigest, Blocks, Count);
}

void THash_SHA::Transform(const uint8_t* Block) { TransformBlocks(Block, 1); }

void THash_SHA::TransformBlocks(const uint8_t* Blocks, size_t Count) {
  // A selected function that returns false must leave FDigest untouched, because the portable code
  // then processes all Count blocks from that state.
  if (FHashFunction != nullptr && FHashFunction(FDigest, Blocks, Count)) return;
  Compress(Blocks, Count);
}

void THash_SHA1::Initialize() {
  ResetState(Sha1Initial, 5);
  FHashFunction = VarrowCryptoSelectSha1();
}
void THash_SHA1::Compress(const uint8_t* Blocks, size_t Count) { Sha1CompressPortable(FDigest, Blocks, Count); }

void THash_SHA2_256::Initialize() {
  ResetState(Sha256Initial, 8);
  FHashFunction = VarrowCryptoSelectSha256();
}
void THash_SHA2_256::Compress(const uint8_t* Blocks, size_t Count) {
  Sha256CompressPortable(FDigest, Blocks, Count);
}

void THash_SHA2_224::Initialize() {
  // SHA-224 starts from its own constants but shares the SHA-256 compression function.
  ResetState(Sha224Initial, 8);
  FHashFunction = VarrowCryptoSelectSha256();
}

// ---------------------------------------------------------------------------------------
// THash_SHA2_512

THash_SHA2_512::~THash_SHA2_512() {
  SecureWipe(FBuffer, sizeof(FBuffer));
  SecureWipe(FDigest, sizeof(FDigest));
  SecureWipe(&FCount, sizeof(FCount));
}

void THash_SHA2_512::ResetState(const uint64_t* Initial) {
  SecureWipe(FBuffer, sizeof(FBuffer));
  FCount = 0;
  // Overwrites the complete digest array, so no earlier state remains and a separate wipe is not
  // needed.
  std::memcpy(FDigest, Initial, sizeof(FDigest));
  FHashFunction = VarrowCryptoSelectSha512();
}

void THash_SHA2_512::Initialize() { ResetState(Sha512Initial); }
void THash_SHA2_384::Initialize() { ResetState(Sha384Initial); }

void THash_SHA2_512::TransformBlocks(const uint8_t* Blocks, size_t Count) {
  if (FHashFunction != nullptr && FHashFunction(FDigest, Blocks, Count)) return;
  Sha512CompressPortable(FDigest, Blocks, Count);
}

// Works like THash_MDBase::HashCore with 128-byte blocks; after 130 bytes, one block is compressed
// and 2 bytes wait in the buffer.
void THash_SHA2_512::HashCore(const uint8_t* Data, size_t Count) {
  if (Data == nullptr || Count == 0) return;
  size_t Filled = FCount % 128;
  FCount += Count;
  if (Filled > 0) {
    const size_t Take = std::min(Count, 128 - Filled);
    std::memcpy(FBuffer + Filled, Data, Take);
    Data += Take;
    Count -= Take;
    if (Filled + Take < 128) return;
    TransformBlocks(FBuffer, 1);
  }
  if (Count >= 128) {
    TransformBlocks(Data, Count / 128);
    Data += Count / 128 * 128;
    Count %= 128;
  }
  if (Count > 0) std::memcpy(FBuffer, Data, Count);
}

TBytes THash_SHA2_512::HashFinal() {
  size_t Pos = FCount % 128;
  FBuffer[Pos++] = 0x80;
  // The length field takes 16 bytes: 111 message bytes still fit in one block with the padding,
  // 112 need a second.
  if (128 - Pos < 16) {
    std::memset(FBuffer + Pos, 0, 128 - Pos);
    TransformBlocks(FBuffer, 1);
    Pos = 0;
  }
  // Zeros up to offset 120 also clear the upper eight bytes of the length field.
  std::memset(FBuffer + Pos, 0, 120 - Pos);
  // The 128-bit length field: its upper half is zero, byte counts fit in 61 bits.
  PutUInt64BE(FCount * 8, FBuffer, 120);
  TransformBlocks(FBuffer, 1);
  // Swaps the state in place, so hashing cannot continue from it.
  SwapInt64Buffer(FDigest, FDigest, 8);
  const auto* P = reinterpret_cast<const uint8_t*>(FDigest);
  // SHA-384 takes the first 48 of the 64 state bytes.
  return TBytes(P, P + GetHashSize());
}
