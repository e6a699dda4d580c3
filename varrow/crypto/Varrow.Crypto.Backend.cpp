/*
 * Picks native cipher, hash and authenticator routines to suit the processor, and wraps them as
 * ordinary C++ functions. The selectors read one process-wide feature record and return a function
 * pointer, or null when a needed instruction set is off, so their callers must test the result. A
 * wrapper packs its arguments into a structure, calls the native routine and turns status 0 into
 * true. GHASH and Poly1305 also have plain C++ arithmetic here, for reducing products and raising
 * the key to its powers. For Poly1305, the prepare step must run before the bulk step, with the
 * same table and backend number.
 */
#include "varrow/crypto/Varrow.Crypto.Backend.h"

#include <cstring>

#include "base/Base.SecureBytes.h"

namespace {

// The record is filled on first use and handed out by reference, so a restriction written through
// it changes every later query. Its fields are plain values: restrict them while no other thread
// is selecting.
TVarrowCryptoCpuFeatures& Features() {
  static TVarrowCryptoCpuFeatures F = VarrowCryptoCpuFeatures();
  return F;
}

bool AesEncryptHardware(uint8_t* Block, const uint8_t* RoundKeys, int Rounds) {
  TVarrowCryptoAesBlockArgs Args{Block, RoundKeys, static_cast<uint32_t>(Rounds)};
  return varrow_crypto_aes_encrypt_block(&Args) == 0;
}

bool AesDecryptHardware(uint8_t* Block, const uint8_t* RoundKeys, int Rounds) {
  TVarrowCryptoAesBlockArgs Args{Block, RoundKeys, static_cast<uint32_t>(Rounds)};
  return varrow_crypto_aes_decrypt_block(&Args) == 0;
}

bool AesCtr32Hardware(uint8_t* Data, size_t Blocks, const uint8_t* RoundKeys, int Rounds,
                      const uint8_t* Counter) {
  // The native routine counts blocks in 32 bits, as GCM's own counter does.
  if (Blocks > UINT32_MAX) return false;
  // The casts would drop high bits, so larger runs are refused above: 2^32 + 1 blocks would
  // otherwise arrive as 1.
  TVarrowCryptoAesCtrArgs Args{Data, RoundKeys, Counter, static_cast<uint32_t>(Rounds),
                               static_cast<uint32_t>(Blocks)};
  return varrow_crypto_aes_ctr32(&Args) == 0;
}

// The native part delivers only the unreduced carry-less product; GhashKernel does the byte order,
// the reduction and the wiping.
bool GhashHardware(uint8_t* X, const uint8_t* H) { return GhashKernel(X, H, &varrow_crypto_ghash_partial); }

bool GhashBlocksHardware(uint8_t* X, const uint8_t* HPowers, const uint8_t* Data, size_t Blocks) {
  TVarrowCryptoGhashBlocksArgs Args{X, HPowers, Data, Blocks};
  return varrow_crypto_ghash_blocks(&Args) == 0;
}

bool Sha1Hardware(void* State, const uint8_t* Data, size_t Blocks) {
  // The count is narrowed before it is checked, but the && below stops at a count over 32 bits, so
  // a truncated one never reaches the routine. The SHA-256 and SHA-512 wrappers rely on the same
  // order.
  TVarrowCryptoHashArgs Args{State, Data, static_cast<uint32_t>(Blocks)};
  return Blocks <= UINT32_MAX && varrow_crypto_sha1_compress(&Args) == 0;
}

bool Sha256Hardware(void* State, const uint8_t* Data, size_t Blocks) {
  TVarrowCryptoHashArgs Args{State, Data, static_cast<uint32_t>(Blocks)};
  return Blocks <= UINT32_MAX && varrow_crypto_sha256_compress(&Args) == 0;
}

bool Sha512Hardware(void* State, const uint8_t* Data, size_t Blocks) {
  TVarrowCryptoHashArgs Args{State, Data, static_cast<uint32_t>(Blocks)};
  return Blocks <= UINT32_MAX && varrow_crypto_sha512_compress(&Args) == 0;
}

bool ChachaBlockHardware(uint32_t* Block, const uint32_t* State) {
  TVarrowCryptoChachaBlockArgs Args{Block, State};
  return varrow_crypto_chacha20_block(&Args) == 0;
}

// Blocks must be a multiple of 4, since the routine is given whole four-block groups: 12 blocks
// become 3 groups, and a remainder would be dropped by the division. The 16-lane and 8-lane
// versions below have the same rule for their widths.
bool ChachaSse2BulkHardware(uint8_t* Data, const uint32_t* State, size_t Blocks) {
  if (Blocks / 4 > UINT32_MAX) return false;
  TVarrowCryptoChachaBulkArgs Args{Data, State, static_cast<uint32_t>(Blocks / 4)};
  return varrow_crypto_chacha20_sse2(&Args) == 0;
}

bool ChachaAvx512BulkHardware(uint8_t* Data, const uint32_t* State, size_t Blocks) {
  if (Blocks / 16 > UINT32_MAX) return false;
  TVarrowCryptoChachaBulkArgs Args{Data, State, static_cast<uint32_t>(Blocks / 16)};
  return varrow_crypto_chacha20_avx512(&Args) == 0;
}

bool ChachaAvx2BulkHardware(uint8_t* Data, const uint32_t* State, size_t Blocks) {
  if (Blocks / 8 > UINT32_MAX) return false;
  TVarrowCryptoChachaBulkArgs Args{Data, State, static_cast<uint32_t>(Blocks / 8)};
  return varrow_crypto_chacha20_avx2(&Args) == 0;
}

// The lead routine of Lanes lanes over whole groups (at least one).
template <size_t Lanes, int32_t (*Routine)(TVarrowCryptoChachaLeadArgs*)>
bool ChachaLeadHardware(uint8_t* Data, const uint32_t* State, size_t Blocks, uint8_t* Lead) {
  // Unlike the bulk wrappers, this one refuses partial groups: with 8 lanes, 24 blocks pass as 3
  // groups, while 20 or 0 return false before anything is called.
  if (Blocks < Lanes || Blocks % Lanes != 0 || Blocks / Lanes > UINT32_MAX) return false;
  TVarrowCryptoChachaLeadArgs Args{Data, State, static_cast<uint32_t>(Blocks / Lanes), Lead};
  return Routine(&Args) == 0;
}

bool ChachaMacAvx2Hardware(uint8_t* Data, const uint32_t* State, size_t Blocks, const uint8_t* Mac,
                           TVarrowCryptoPoly64& Poly) {
  if (Blocks == 0 || Blocks % 8 != 0 || Blocks / 8 > UINT32_MAX) return false;
  TVarrowCryptoChachaMacArgs Args{Data, State, static_cast<uint32_t>(Blocks / 8), Mac, &Poly};
  return varrow_crypto_chacha20_poly1305_avx2(&Args) == 0;
}

bool Poly64BlocksMulx(TVarrowCryptoPoly64& Poly, const uint8_t* Data, size_t Blocks) {
  TVarrowCryptoPoly64BlocksArgs Args{&Poly, Data, Blocks};
  return varrow_crypto_poly1305_mulx(&Args) == 0;
}

// Serves short runs of one to four blocks; any other count returns false without touching Out.
bool ChachaAvx2StreamHardware(uint8_t* Out, const uint32_t* State, size_t Blocks) {
  if (Blocks == 0 || Blocks > 4) return false;
  TVarrowCryptoChachaStreamArgs Args{Out, State, static_cast<uint32_t>(Blocks)};
  return varrow_crypto_chacha20_stream_avx2(&Args) == 0;
}

bool ChachaAvx512StreamHardware(uint8_t* Out, const uint32_t* State, size_t Blocks) {
  if (Blocks == 0 || Blocks > 4) return false;
  TVarrowCryptoChachaStreamArgs Args{Out, State, static_cast<uint32_t>(Blocks)};
  return varrow_crypto_chacha20_stream_avx512(&Args) == 0;
}

// One block alone by the single-block routine; more by one four-lane group over zeros.
bool ChachaSse2StreamHardware(uint8_t* Out, const uint32_t* State, size_t Blocks) {
  if (Blocks == 0 || Blocks > 4) return false;
  if (Blocks == 1) return ChachaBlockHardware(reinterpret_cast<uint32_t*>(Out), State);
  // Encrypting zeros leaves the bare keystream. The group routine always writes 256 bytes, so it
  // works in a local buffer and Out receives just what was asked for, 192 bytes for 3 blocks. The
  // buffer is wiped because it still holds keystream, including blocks the caller never sees.
  alignas(64) uint8_t Group[256] = {};
  const bool Ok = ChachaSse2BulkHardware(Group, State, 4);
  if (Ok) std::memcpy(Out, Group, 64 * Blocks);
  SecureWipe(Group, sizeof(Group));
  return Ok;
}

// The low 26 bits, the size of one Poly1305 limb: five limbs make 130 bits.
constexpr uint32_t Limb26 = 0x3FFFFFF;

}  // namespace

TVarrowCryptoCpuFeatures VarrowCryptoBackendFeatures() { return Features(); }

// Masks a fresh query of the processor, not the current record. A flag the processor lacks can
// therefore never be switched on, and a later call with a wider set restores what an earlier one
// removed. Function pointers already handed out are not affected.
void VarrowCryptoRestrictFeatures(const TVarrowCryptoCpuFeatures& Allowed) {
  const TVarrowCryptoCpuFeatures D = VarrowCryptoCpuFeatures();
  TVarrowCryptoCpuFeatures& F = Features();
  F.SSE2 = D.SSE2 && Allowed.SSE2;
  F.SSSE3 = D.SSSE3 && Allowed.SSSE3;
  F.SSE41 = D.SSE41 && Allowed.SSE41;
  F.AESNI = D.AESNI && Allowed.AESNI;
  F.PCLMULQDQ = D.PCLMULQDQ && Allowed.PCLMULQDQ;
  F.SHA = D.SHA && Allowed.SHA;
  F.AVX2 = D.AVX2 && Allowed.AVX2;
  F.VAES = D.VAES && Allowed.VAES;
  F.VPCLMULQDQ = D.VPCLMULQDQ && Allowed.VPCLMULQDQ;
  F.BMI2 = D.BMI2 && Allowed.BMI2;
  F.ADX = D.ADX && Allowed.ADX;
  F.BMI1 = D.BMI1 && Allowed.BMI1;
  F.AVX512F = D.AVX512F && Allowed.AVX512F;
  F.AVX512IFMA = D.AVX512IFMA && Allowed.AVX512IFMA;
}

// Sets the same fourteen flags that the restriction masks, whatever the processor has. Passing the
// result there lifts earlier restrictions; it is no statement of what can be run.
TVarrowCryptoCpuFeatures VarrowCryptoAllFeatures() {
  TVarrowCryptoCpuFeatures F;
  F.SSE2 = F.SSSE3 = F.SSE41 = F.AESNI = F.PCLMULQDQ = F.SHA = F.AVX2 = true;
  F.VAES = F.VPCLMULQDQ = F.BMI2 = F.ADX = F.BMI1 = F.AVX512F = F.AVX512IFMA = true;
  return F;
}

bool VarrowCryptoAesAvailable() { return Features().AESNI; }
bool VarrowCryptoGhashAvailable() { return Features().PCLMULQDQ; }
// The SHA flag alone is not enough: turning off SSSE3 or SSE41 disables SHA-1 and SHA-256 as well.
bool VarrowCryptoSha1Available() { return Features().SHA && Features().SSSE3 && Features().SSE41; }
bool VarrowCryptoSha256Available() { return Features().SHA && Features().SSSE3 && Features().SSE41; }
// The SHA-512 routine uses RORX (BMI2) and ANDN (BMI1) besides AVX2.
bool VarrowCryptoSha512Available() { return Features().AVX2 && Features().BMI1 && Features().BMI2; }

// Tests the widest set first. The numbers stand for 16 lanes (3), 8 lanes (2), 4 lanes (1) and no
// native routine (0), as the bulk selector maps them.
TVarrowCryptoChachaBackend VarrowCryptoChacha20Select() {
  if (Features().AVX512F) return 3;
  if (Features().AVX2) return 2;
  if (Features().SSE2) return 1;
  return 0;
}
bool VarrowCryptoChacha20Available() { return VarrowCryptoChacha20Select() != 0; }
// Numbered like the ChaCha20 choice but made separately: with AVX512F and AVX2 but no AVX512IFMA,
// ChaCha20 gets 3 and Poly1305 gets 2.
TVarrowCryptoPoly1305Backend VarrowCryptoPoly1305Select() {
  if (Features().AVX512F && Features().AVX512IFMA) return 3;
  if (Features().AVX2) return 2;
  if (Features().SSE2) return 1;
  return 0;
}

TVarrowCryptoAesBlockFunction VarrowCryptoSelectAesEncrypt() {
  return VarrowCryptoAesAvailable() ? &AesEncryptHardware : nullptr;
}
TVarrowCryptoAesBlockFunction VarrowCryptoSelectAesDecrypt() {
  return VarrowCryptoAesAvailable() ? &AesDecryptHardware : nullptr;
}
TVarrowCryptoGhashFunction VarrowCryptoSelectGhash() {
  return VarrowCryptoGhashAvailable() ? &GhashHardware : nullptr;
}
TVarrowCryptoHashFunction VarrowCryptoSelectSha1() { return VarrowCryptoSha1Available() ? &Sha1Hardware : nullptr; }
TVarrowCryptoHashFunction VarrowCryptoSelectSha256() {
  return VarrowCryptoSha256Available() ? &Sha256Hardware : nullptr;
}
TVarrowCryptoHashFunction VarrowCryptoSelectSha512() {
  return VarrowCryptoSha512Available() ? &Sha512Hardware : nullptr;
}
TVarrowCryptoChachaBlockFunction VarrowCryptoSelectChachaBlock() {
  return VarrowCryptoChacha20Available() ? &ChachaBlockHardware : nullptr;
}
// Lanes tells the caller the group size its block counts must be a multiple of; it is 0 together
// with a null result.
TVarrowCryptoChachaBulkFunction VarrowCryptoSelectChachaBulk(int& Lanes) {
  switch (VarrowCryptoChacha20Select()) {
    case 3: Lanes = 16; return &ChachaAvx512BulkHardware;
    case 2: Lanes = 8; return &ChachaAvx2BulkHardware;
    case 1: Lanes = 4; return &ChachaSse2BulkHardware;
    default: Lanes = 0; return nullptr;
  }
}
// Asks for one exact width instead of the widest, so the 4-lane routine can be had even where the
// selector above would give 16 lanes.
TVarrowCryptoChachaBulkFunction VarrowCryptoSelectChachaBulkOf(int Lanes) {
  switch (Lanes) {
    case 16: return Features().AVX512F ? &ChachaAvx512BulkHardware : nullptr;
    case 8: return Features().AVX2 ? &ChachaAvx2BulkHardware : nullptr;
    case 4: return Features().SSE2 ? &ChachaSse2BulkHardware : nullptr;
    default: return nullptr;
  }
}
TVarrowCryptoChachaStreamFunction VarrowCryptoSelectChachaStream() {
  if (Features().AVX512F) return &ChachaAvx512StreamHardware;
  if (Features().AVX2) return &ChachaAvx2StreamHardware;
  return Features().SSE2 ? &ChachaSse2StreamHardware : nullptr;
}
// The 16-lane form needs AVX2 besides AVX512F. With AVX512F alone the result is null, although the
// bulk selector still offers 16 lanes.
TVarrowCryptoChachaLeadFunction VarrowCryptoSelectChachaLead(int& Lanes) {
  if (Features().AVX512F && Features().AVX2) {
    Lanes = 16;
    return &ChachaLeadHardware<16, varrow_crypto_chacha20_avx512_lead>;
  }
  if (Features().AVX2) {
    Lanes = 8;
    return &ChachaLeadHardware<8, varrow_crypto_chacha20_avx2_lead>;
  }
  Lanes = 0;
  return nullptr;
}
// Offered only when AVX2 is the chosen ChaCha20 backend: a processor with AVX512F gets null here
// even if it has AVX2 and BMI2.
TVarrowCryptoChachaMacFunction VarrowCryptoSelectChachaMac(int& Lanes) {
  if (VarrowCryptoChacha20Select() == 2 && Features().BMI2) {
    Lanes = 8;
    return &ChachaMacAvx2Hardware;
  }
  Lanes = 0;
  return nullptr;
}
TVarrowCryptoPoly64BlocksFunction VarrowCryptoSelectPoly64Blocks() {
  return Features().BMI2 ? &Poly64BlocksMulx : nullptr;
}
// Counter mode also needs SSE41, which the single-block selectors do not ask for, so either can be
// available without the other.
TVarrowCryptoAesCtrFunction VarrowCryptoSelectAesCtr32() {
  return Features().AESNI && Features().SSE41 ? &AesCtr32Hardware : nullptr;
}
TVarrowCryptoGhashBlocksFunction VarrowCryptoSelectGhashBlocks() {
  return Features().PCLMULQDQ && Features().SSSE3 ? &GhashBlocksHardware : nullptr;
}

// Replaces X by X times H in the field of GCM. Both are read as big-endian words, high word first,
// while the product in P has its lowest word first. If the kernel fails, X keeps its old value and
// the caller can compute the step another way.
bool GhashKernel(uint8_t* X, const uint8_t* H, TVarrowCryptoKernelFunction Kernel) {
  const auto ReadBE = [](const uint8_t* P) {
    uint64_t V = 0;
    for (int I = 0; I < 8; ++I) V = V << 8 | P[I];
    return V;
  };
  uint64_t XW[2] = {ReadBE(X), ReadBE(X + 8)};
  uint64_t HW[2] = {ReadBE(H), ReadBE(H + 8)};
  uint64_t P[4] = {};
  TVarrowCryptoGhashPartialArgs Args{XW, HW, P};
  const bool Ok = Kernel(&Args) == 0;
  if (Ok) {
    // The product is bit-reflected: one bit left, then fold the low half into the high half.
    P[3] = P[3] << 1 | P[2] >> 63;
    // Going from the top word down lets each word take the top bit of a neighbour not yet shifted.
    // The shift is needed because two reflected 128-bit factors give only 255 bits: 80 00... times
    // itself (one times one) sets bit 126 of the upper half, and the shift moves it to 127, giving
    // 80 00... again.
    P[2] = P[2] << 1 | P[1] >> 63;
    P[1] = P[1] << 1 | P[0] >> 63;
    P[0] <<= 1;
    const uint64_t X0 = P[0];
    // Reduction by x^128 + x^7 + x^2 + x + 1. Right shifts by 1, 2 and 7 would push bits out of
    // the lowest word; they are folded into D first, by the matching left shifts 63, 62 and 57. Lo
    // and Hi are then the pair D:X0 combined with its own three shifts.
    const uint64_t D = P[1] ^ (X0 << 63) ^ (X0 << 62) ^ (X0 << 57);
    const uint64_t Lo = X0 ^ (X0 >> 1 | D << 63) ^ (X0 >> 2 | D << 62) ^ (X0 >> 7 | D << 57);
    const uint64_t Hi = D ^ (D >> 1) ^ (D >> 2) ^ (D >> 7);
    const uint64_t R[2] = {P[3] ^ Hi, P[2] ^ Lo};
    for (int W = 0; W < 2; ++W)
      for (int I = 0; I < 8; ++I) X[8 * W + I] = static_cast<uint8_t>(R[W] >> (56 - 8 * I));
  }
  // These copies hold the hash key and values derived from it, so they are wiped on failure too.
  SecureWipe(XW, sizeof(XW));
  SecureWipe(HW, sizeof(HW));
  SecureWipe(P, sizeof(P));
  return Ok;
}

// Multiplies modulo 2^130 - 5 in five 26-bit limbs. A product of limbs whose indexes add up to 5
// or more has passed 2^130, which equals 5 here, hence the factors S1 to S4. The largest sum is
// about 21 * 2^52, well within 64 bits. Out may be A or B, as it is written last.
void Poly1305Multiply(uint32_t* Out, const uint32_t* A, const uint32_t* B) {
  const uint64_t S1 = B[1] * 5ULL, S2 = B[2] * 5ULL, S3 = B[3] * 5ULL, S4 = B[4] * 5ULL;
  uint64_t D0 = uint64_t(A[0]) * B[0] + A[1] * S4 + A[2] * S3 + A[3] * S2 + A[4] * S1;
  uint64_t D1 = uint64_t(A[0]) * B[1] + uint64_t(A[1]) * B[0] + A[2] * S4 + A[3] * S3 + A[4] * S2;
  uint64_t D2 = uint64_t(A[0]) * B[2] + uint64_t(A[1]) * B[1] + uint64_t(A[2]) * B[0] + A[3] * S4 + A[4] * S3;
  uint64_t D3 = uint64_t(A[0]) * B[3] + uint64_t(A[1]) * B[2] + uint64_t(A[2]) * B[1] + uint64_t(A[3]) * B[0] + A[4] * S4;
  uint64_t D4 = uint64_t(A[0]) * B[4] + uint64_t(A[1]) * B[3] + uint64_t(A[2]) * B[2] + uint64_t(A[3]) * B[1] +
                uint64_t(A[4]) * B[0];
  D1 += D0 >> 26; D0 &= Limb26;
  D2 += D1 >> 26; D1 &= Limb26;
  D3 += D2 >> 26; D2 &= Limb26;
  D4 += D3 >> 26; D3 &= Limb26;
  // The carry out of the top limb returns to the bottom one times 5: a carry of 3 adds 15. The
  // last carry can leave limb 1 slightly above 26 bits, so the result is fit for further products
  // but not fully reduced.
  D0 += (D4 >> 26) * 5; D4 &= Limb26;
  D1 += D0 >> 26; D0 &= Limb26;
  Out[0] = static_cast<uint32_t>(D0);
  Out[1] = static_cast<uint32_t>(D1);
  Out[2] = static_cast<uint32_t>(D2);
  Out[3] = static_cast<uint32_t>(D3);
  Out[4] = static_cast<uint32_t>(D4);
}

// Builds the key powers that the bulk routine of the same backend reads. State.R must be set
// beforehand; State.S gets five times limbs 1 to 4 for every backend. Table is not touched for
// backend 3.
void VarrowCryptoPoly1305Prepare(TVarrowCryptoPoly1305State& State, uint32_t* Table,
                                 TVarrowCryptoPoly1305Backend Backend) {
  for (int I = 0; I < 4; ++I) State.S[I] = State.R[I + 1] * 5;
  // The IFMA routine raises r to its powers itself, in registers.
  if (Backend == 3) return;
  // With AVX2 at hand, four-lane products raise r to r^8 in three rounds (the scalar code
  // below is for a processor without it).
  if (Backend == 2 && Features().AVX2) {
    TVarrowCryptoPoly1305PowersArgs Args{State.R, Table};
    varrow_crypto_poly1305_powers_avx2(&Args);
    return;
  }
  // The AVX2 sets fill every word of the table; the others leave the rest zero.
  if (Backend != 2) std::memset(Table, 0, VarrowCryptoPoly1305TableWords * 4);
  uint32_t R2[5], R3[5], R4[5], R5[5], R6[5], R7[5], R8[5];
  const uint32_t* R = State.R;
  // Row i of a set holds limb i of each word's power; rows 5..8 are 5 times rows 1..4.
  const auto FillSet = [](uint32_t* Set, const uint32_t* const* Powers, int Words) {
    // A set is nine rows of Words entries. With 8 words, limb 2 of word 3 is at 8 * 2 + 3 = 19,
    // and five times its limb 1 is at 8 * 5 + 3 = 43. Limbs near 26 bits times 5 still fit in 32.
    for (int Row = 0; Row < 5; ++Row)
      for (int W = 0; W < Words; ++W) Set[Words * Row + W] = Powers[W][Row];
    for (int J = 0; J < 4; ++J)
      for (int W = 0; W < Words; ++W) Set[Words * (5 + J) + W] = Set[Words * (J + 1) + W] * 5;
  };
  if (Backend == 1) {
    Poly1305Multiply(R2, R, R);
    const uint32_t* Powers[4] = {R2, R2, R2, R};
    FillSet(Table, Powers, 4);
  } else if (Backend == 2) {
    Poly1305Multiply(R2, R, R);
    Poly1305Multiply(R3, R2, R);
    Poly1305Multiply(R4, R2, R2);
    Poly1305Multiply(R5, R4, R);
    Poly1305Multiply(R6, R4, R2);
    Poly1305Multiply(R7, R4, R3);
    Poly1305Multiply(R8, R4, R4);
    // Across both sets the even words are all r^8, and the odd words run from r^8 down to r. In a
    // run of blocks the earliest needs the highest power and the last needs r itself, so this
    // order must stay as it is.
    const uint32_t* First[8] = {R8, R8, R8, R7, R8, R6, R8, R5};
    const uint32_t* Second[8] = {R8, R4, R8, R3, R8, R2, R8, R};
    FillSet(Table, First, 8);
    // The second set starts after nine rows of 8 words, at 72.
    FillSet(Table + 72, Second, 8);
  }
  // The powers are derived from the secret r, so the copies on the stack are wiped; the table
  // remains for the caller to look after.
  for (uint32_t* P : {R2, R3, R4, R5, R6, R7, R8}) SecureWipe(P, 5 * sizeof(uint32_t));
}

// Absorbs as many whole groups as the backend takes and returns the number of bytes consumed; the
// caller must process the rest. For 100 bytes, backend 1 takes 96, backend 2 takes 64 and backend
// 3 takes none.
size_t VarrowCryptoPoly1305Bulk(TVarrowCryptoPoly1305State& State, const uint32_t* Table,
                                const uint8_t* Data, size_t Length, TVarrowCryptoPoly1305Backend Backend) {
  size_t Take = 0;
  // The native routines see the state as bare 32-bit words, so its field order and sizes must not
  // change without them.
  TVarrowCryptoPoly1305Args Args{reinterpret_cast<uint32_t*>(&State), Table, Data, 0, 1};
  // Stays -1 when the backend is unknown, its features have been switched off since it was chosen,
  // or there is less than one group; the result is then 0, just as after a failed call.
  int32_t Status = -1;
  if (Backend == 1 && Features().SSE2 && Table != nullptr) {
    Take = Length / 32 * 32;
    Args.Length = Take;
    if (Take > 0) Status = varrow_crypto_poly1305_sse2(&Args);
  } else if (Backend == 2 && Features().AVX2) {
    Take = Length / 64 * 64;
    Args.Length = Take;
    if (Take > 0) Status = varrow_crypto_poly1305_avx2(&Args);
  } else if (Backend == 3 && Features().AVX512F && Features().AVX512IFMA) {
    Take = Length / 128 * 128;
    Args.Length = Take;
    if (Take > 0) Status = varrow_crypto_poly1305_avx512ifma(&Args);
  }
  return Status == 0 ? Take : 0;
}
