/*
 * Runs AES, DES, triple DES and ChaCha20-Poly1305 behind one cipher interface. Init turns the key
 * into round keys or, for ChaCha20, into the state block FVector. AES and ChaCha20 try the native
 * routines picked in Init and drop to portable code when a pointer is null or a routine returns
 * false. In the step-by-step authenticated path PrepareAAD starts the MAC and absorbs FAAD,
 * CalcAAD absorbs further data, and EmitAAD adds the lengths and completes FTag. ProcessGcm of
 * ChaCha20-Poly1305 instead handles a whole message with a MAC state on its own stack.
 */
#include "varrow/crypto/Varrow.Crypto.Cipher.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "base/Base.SecureBytes.h"
#include "varrow/crypto/Varrow.Crypto.DecUtil.h"
#include "varrow/crypto/Varrow.Crypto.Poly64.h"
#include "varrow/crypto/Varrow.Crypto.Support.h"

namespace {

// memcpy permits an unaligned P. The bytes are taken in host order, so the value is little-endian
// on a little-endian host; Load64BE swaps for that reason.
inline uint32_t Load32LE(const uint8_t* P) {
  uint32_t V;
  std::memcpy(&V, P, 4);
  return V;
}
inline void Store32LE(uint8_t* P, uint32_t V) { std::memcpy(P, &V, 4); }
inline uint64_t Load64BE(const uint8_t* P) {
  uint64_t V;
  std::memcpy(&V, P, 8);
  return SwapInt64(V);
}

// ---------------------------------------------------------------------------------------
// AES without lookup tables: eight bytes at a time in a 64-bit word, every GF(2^8)
// multiplication a fixed eight-step shift-and-reduce with 11B, the S-box inversion x^254.

constexpr uint64_t Lsb8 = 0x0101010101010101ULL;

// Doubles eight field elements at once. The FE mask drops the bit each byte would receive from its
// lower neighbour, and a byte whose top bit was set is reduced with 1B: 0x57 gives 0xAE, 0x80
// gives 0x1B.
inline uint64_t XTime8(uint64_t A) { return ((A << 1) & 0xFEFEFEFEFEFEFEFEULL) ^ (((A >> 7) & Lsb8) * 0x1B); }

uint64_t AesGfMultiply(uint64_t A, uint64_t B) {
  uint64_t R = 0;
  for (int I = 0; I < 8; ++I) {
    R ^= A & (((B >> I) & Lsb8) * 0xFF);
    A = XTime8(A);
  }
  return R;
}

// Exponents add up along the chain 2, 3, 6, 12, 15, 30, 60, 120, 240, 252, 254. As x^255 = 1 for a
// nonzero x, x^254 is its inverse; zero stays zero, which the S-box needs.
uint64_t AesInverse(uint64_t X) {
  const uint64_t X2 = AesGfMultiply(X, X);
  const uint64_t X3 = AesGfMultiply(X2, X);
  const uint64_t X6 = AesGfMultiply(X3, X3);
  const uint64_t X12 = AesGfMultiply(X6, X6);
  const uint64_t X15 = AesGfMultiply(X12, X3);
  const uint64_t X30 = AesGfMultiply(X15, X15);
  const uint64_t X60 = AesGfMultiply(X30, X30);
  const uint64_t X120 = AesGfMultiply(X60, X60);
  const uint64_t X240 = AesGfMultiply(X120, X120);
  const uint64_t X252 = AesGfMultiply(X240, X12);
  return AesGfMultiply(X252, X2);
}

template <int N>
inline uint64_t RotlBytes(uint64_t X) {
  // High keeps the bits that stay inside their byte, Low those that wrap round. For N = 1 the
  // masks are FE and 01 in each byte, so 0x80 becomes 0x01.
  constexpr uint64_t High = Lsb8 * ((0xFFu << N) & 0xFF);
  constexpr uint64_t Low = Lsb8 * ((1u << N) - 1);
  return ((X << N) & High) | ((X >> (8 - N)) & Low);
}

// Inversion followed by the affine step of the S-box. Byte 00 inverts to 00 and gives 63; byte 01
// inverts to 01, the rotations XOR to 1F, and 1F ^ 63 gives 7C.
inline uint64_t SubBytes8(uint64_t X) {
  const uint64_t I = AesInverse(X);
  return I ^ RotlBytes<1>(I) ^ RotlBytes<2>(I) ^ RotlBytes<3>(I) ^ RotlBytes<4>(I) ^ (Lsb8 * 0x63);
}

// Undoes SubBytes8 in the opposite order, the affine step first and then the inversion. For 63 the
// rotations are C6, 1B and D8, which XOR to 05; the constant makes that 00, whose inverse is 00.
inline uint64_t InvSubBytes8(uint64_t X) {
  return AesInverse(RotlBytes<1>(X) ^ RotlBytes<3>(X) ^ RotlBytes<6>(X) ^ (Lsb8 * 0x05));
}

inline uint32_t XTime32(uint32_t A) { return ((A << 1) & 0xFEFEFEFEu) ^ (((A >> 7) & 0x01010101u) * 0x1B); }
// N must lie in 1..31, because a shift by 32 is undefined.
inline uint32_t Rotr32(uint32_t X, int N) { return (X >> N) | (X << (32 - N)); }

// A column is a little-endian word with row 0 in the low byte, so rotating right by 8 puts the
// next row under each byte. Row 0 becomes 2(a0 ^ a1) ^ a1 ^ a2 ^ a3, which is the required 2, 3,
// 1, 1 combination.
inline uint32_t MixColumn(uint32_t A) {
  const uint32_t R1 = Rotr32(A, 8);
  return XTime32(A ^ R1) ^ R1 ^ Rotr32(A, 16) ^ Rotr32(A, 24);
}

// Multiplying by 5, 0, 4, 0 first turns the forward matrix into the inverse one. The coefficient
// of a0 in row 0, for example, becomes 2·5 ^ 1·4 = 0E.
inline uint32_t InvMixColumn(uint32_t A) { return MixColumn(A ^ XTime32(XTime32(A ^ Rotr32(A, 16)))); }

struct TAesState {
  uint8_t S[16];
};

void SubBytes(uint8_t* S, bool Inverse) {
  // The bytes are independent lanes, so the two halves can be loaded in host order without a swap.
  for (int H = 0; H < 2; ++H) {
    uint64_t W;
    std::memcpy(&W, S + 8 * H, 8);
    W = Inverse ? InvSubBytes8(W) : SubBytes8(W);
    std::memcpy(S + 8 * H, &W, 8);
  }
}

// The state is stored by columns, row R of column C at 4C + R. Forward, row R moves left by R
// columns, so T[1] comes from S[5]; the inverse sends S[1] back to T[5]. The copy T is needed
// because the moves form cycles.
void ShiftRows(uint8_t* S, bool Inverse) {
  uint8_t T[16];
  for (int C = 0; C < 4; ++C)
    for (int R = 0; R < 4; ++R) {
      if (Inverse)
        T[4 * ((C + R) & 3) + R] = S[4 * C + R];
      else
        T[4 * C + R] = S[4 * ((C + R) & 3) + R];
    }
  std::memcpy(S, T, 16);
  SecureWipe(T, sizeof(T));
}

void MixColumns(uint8_t* S, bool Inverse) {
  for (int C = 0; C < 4; ++C) Store32LE(S + 4 * C, Inverse ? InvMixColumn(Load32LE(S + 4 * C)) : MixColumn(Load32LE(S + 4 * C)));
}

void AddRoundKey(uint8_t* S, const uint8_t* K) {
  for (int I = 0; I < 16; ++I) S[I] ^= K[I];
}

// RoundKeys holds Rounds + 1 keys of 16 bytes, the last at offset 160 for 10 rounds. The final
// round leaves out MixColumns, hence its place outside the loop. The work is done on a stack copy
// that is wiped before returning.
void AesEncryptPortable(uint8_t* Block, const uint8_t* RoundKeys, int Rounds) {
  uint8_t S[16];
  std::memcpy(S, Block, 16);
  AddRoundKey(S, RoundKeys);
  for (int Round = 1; Round < Rounds; ++Round) {
    SubBytes(S, false);
    ShiftRows(S, false);
    MixColumns(S, false);
    AddRoundKey(S, RoundKeys + 16 * Round);
  }
  SubBytes(S, false);
  ShiftRows(S, false);
  AddRoundKey(S, RoundKeys + 16 * Rounds);
  std::memcpy(Block, S, 16);
  SecureWipe(S, sizeof(S));
}

// Walks the encryption schedule backwards. Each round key is added before the inverse MixColumns,
// so the keys are used as expanded; the native routine needs the transformed set in
// FDecryptionKeys instead.
void AesDecryptPortable(uint8_t* Block, const uint8_t* RoundKeys, int Rounds) {
  uint8_t S[16];
  std::memcpy(S, Block, 16);
  AddRoundKey(S, RoundKeys + 16 * Rounds);
  for (int Round = Rounds - 1; Round >= 1; --Round) {
    ShiftRows(S, true);
    SubBytes(S, true);
    AddRoundKey(S, RoundKeys + 16 * Round);
    MixColumns(S, true);
  }
  ShiftRows(S, true);
  SubBytes(S, true);
  AddRoundKey(S, RoundKeys);
  std::memcpy(Block, S, 16);
  SecureWipe(S, sizeof(S));
}

uint32_t SubWord(uint32_t W) {
  // Only the low four bytes matter: the upper four are zero, become 63 and are cut off by the
  // cast.
  uint64_t X = W;
  X = SubBytes8(X);
  return static_cast<uint32_t>(X);
}

// Out needs 16 * (Rounds + 1) bytes: 176 for a 16-byte key with 10 rounds, 240 for a 32-byte key
// with 14. The first Nk words are the key itself, and each later word is the word Nk places back
// XORed with Temp.
void AesExpandKey(std::span<const uint8_t> Key, int Rounds, uint8_t* Out) {
  const int Nk = static_cast<int>(Key.size() / 4);
  const int Total = 4 * (Rounds + 1);
  std::memcpy(Out, Key.data(), Key.size());
  uint8_t Rcon = 1;
  uint32_t Temp = 0;
  for (int I = Nk; I < Total; ++I) {
    Temp = Load32LE(Out + 4 * (I - 1));
    if (I % Nk == 0) {
      // With the first byte lowest in the word, a right rotation by 8 is the one-byte left
      // rotation of the standard, and Rcon lands on the first byte.
      Temp = SubWord(Rotr32(Temp, 8)) ^ Rcon;
      // Doubling in GF(2^8): 01, 02 and so on up to 80, then 1B and 36. The cast drops the ninth
      // bit.
      Rcon = static_cast<uint8_t>((Rcon << 1) ^ ((Rcon >> 7) * 0x1B));
    } else if (Nk > 6 && I % Nk == 4) {
      // A 32-byte key (Nk = 8) takes an extra substitution halfway through each group of eight
      // words, without rotation or Rcon.
      Temp = SubWord(Temp);
    }
    Store32LE(Out + 4 * I, Load32LE(Out + 4 * (I - Nk)) ^ Temp);
  }
  SecureWipe(&Temp, sizeof(Temp));
}

// X := X·H by the bitwise algorithm of SP 800-38D, masks instead of branches.
void GhashMultiplyPortable(uint8_t* X, const uint8_t* H) {
  uint64_t Zh = 0, Zl = 0;
  uint64_t Vh = Load64BE(H), Vl = Load64BE(H + 8);
  const uint64_t Xh = Load64BE(X), Xl = Load64BE(X + 8);
  for (int I = 0; I < 128; ++I) {
    // GCM numbers bits from the top of byte 0, so the scan of X begins at bit 63 of the high word.
    const uint64_t Bit = I < 64 ? (Xh >> (63 - I)) & 1 : (Xl >> (127 - I)) & 1;
    const uint64_t Mask = 0 - Bit;
    Zh ^= Vh & Mask;
    Zl ^= Vl & Mask;
    // The bit about to leave Vl stands for x^128 after the shift. It is folded back by XORing E1
    // into the top byte, under a mask so that timing does not depend on it.
    const uint64_t Out = 0 - (Vl & 1);
    Vl = (Vl >> 1) | (Vh << 63);
    Vh = (Vh >> 1) ^ (0xE100000000000000ULL & Out);
  }
  PutUInt64BE(Zh, X, 0);
  PutUInt64BE(Zl, X, 8);
  SecureWipe(&Zh, sizeof(Zh));
  SecureWipe(&Zl, sizeof(Zl));
  SecureWipe(&Vh, sizeof(Vh));
  SecureWipe(&Vl, sizeof(Vl));
}

// The last four bytes form a big-endian counter that wraps from FFFFFFFF to 0 with no carry into
// byte 11, which holds part of the GCM vector.
void Inc32(uint8_t* Counter) {
  uint32_t C;
  std::memcpy(&C, Counter + 12, 4);
  C = SwapInteger(SwapInteger(C) + 1);
  std::memcpy(Counter + 12, &C, 4);
}

// Has the effect of N calls of Inc32, modulo 2^32.
void Add32(uint8_t* Counter, uint32_t N) {
  uint32_t C;
  std::memcpy(&C, Counter + 12, 4);
  C = SwapInteger(SwapInteger(C) + N);
  std::memcpy(Counter + 12, &C, 4);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// TCipher_Rijndael

std::unique_ptr<TCipher_Rijndael> TCipher_Rijndael::Create() {
  std::unique_ptr<TCipher_Rijndael> Cipher(new TCipher_Rijndael());
  // Runs after the constructors have finished, so a virtual call made from it reaches this class.
  Cipher->AfterConstruction();
  return Cipher;
}

TCipher_Rijndael::~TCipher_Rijndael() { WipeAead(); }

void TCipher_Rijndael::WipeAead() {
  for (TBytes* B : {&FDecryptionKeys, &FAccumulator, &FH, &FHPowers})
    if (!B->empty()) SecureWipe(B->data(), B->size());
}

// 240 bytes hold the 15 round keys of the longest schedule. Key sizes are in bits: 128 to 256 in
// steps of 64.
void TCipher_Rijndael::GetContext(int& BufSize, int& UserSize, TKeySizes& KeySizes) {
  BufSize = 16;
  UserSize = 240;
  KeySizes = {128, 256, 64};
}

void TCipher_Rijndael::Init(std::span<const uint8_t> Key, const uint8_t* IV) {
  InitBegin(Key.size());
  WipeAead();
  // Key bytes to rounds: 16 gives 10, 24 gives 12, 32 gives 14. FRounds must be set before the
  // expansion and before any Encode.
  FRounds = Key.size() == 16 ? 10 : Key.size() == 24 ? 12 : 14;
  AesExpandKey(Key, FRounds, FUser.data());
  FEncryptBlock = VarrowCryptoSelectAesEncrypt();
  FDecryptBlock = VarrowCryptoSelectAesDecrypt();
  FGhash = VarrowCryptoSelectGhash();
  FCtr = VarrowCryptoSelectAesCtr32();
  // The multi-block routine is taken only beside a native single-block one; InitAEAD builds its
  // table of powers through MultiplyH.
  FGhashBlocks = FGhash != nullptr ? VarrowCryptoSelectGhashBlocks() : nullptr;
  FDecryptionKeys.assign(240, 0);
  if (FDecryptBlock != nullptr) {
    // FIPS 197 5.3.5: last round key first, the middle keys through InvMixColumns, the first last.
    const uint8_t* K = FUser.data();
    uint8_t* D = FDecryptionKeys.data();
    std::memcpy(D, K + 16 * FRounds, 16);
    for (int R = 1; R < FRounds; ++R) {
      // With 10 rounds, slot 1 takes round key 9 and slot 9 round key 1.
      std::memcpy(D + 16 * R, K + 16 * (FRounds - R), 16);
      // InvMixColumns is linear, so transforming the key here lets a routine add it after that
      // step rather than before it.
      MixColumns(D + 16 * R, true);
    }
    std::memcpy(D + 16 * FRounds, K, 16);
  }
  InitEnd(IV);
}

void TCipher_Rijndael::Encode(uint8_t* Block) {
  // The fallback reads Block again, so a native routine that returns false must have left it
  // unchanged.
  if (FEncryptBlock != nullptr && FEncryptBlock(Block, FUser.data(), FRounds)) return;
  AesEncryptPortable(Block, FUser.data(), FRounds);
}

void TCipher_Rijndael::Decode(uint8_t* Block) {
  // The two paths use different keys: the native one the reordered set in FDecryptionKeys, the
  // portable one the encryption schedule in FUser. Mixing them up gives wrong plaintext.
  if (FDecryptBlock != nullptr && FDecryptBlock(Block, FDecryptionKeys.data(), FRounds)) return;
  AesDecryptPortable(Block, FUser.data(), FRounds);
}

// In GCM mode a vector must be exactly 12 bytes and is checked before anything changes. The block
// becomes those bytes followed by the counter 1, the value PrepareAAD encrypts for the tag. Other
// modes follow the base class.
void TCipher_Rijndael::SetIV(const uint8_t* Buffer, size_t Length) {
  if (FMode == TCipherMode::cmGCM) {
    if (Length != 12 || Buffer == nullptr) throw EVarrowCryptoError("The initialization vector is invalid");
    std::memcpy(FVector.data(), Buffer, 12);
    static constexpr uint8_t One[4] = {0, 0, 0, 1};
    std::memcpy(FVector.data() + 12, One, 4);
    FFeedback = FVector;
    return;
  }
  TSymmetricAlgorithm::SetIV(Buffer, Length);
}

// GCM steps just the last 32 bits; the other modes leave the increment to the base class.
void TCipher_Rijndael::IncBlockCounter() {
  if (FMode == TCipherMode::cmGCM)
    Inc32(FVector.data());
  else
    TSymmetricAlgorithm::IncBlockCounter();
}

// X := X·H in place, for one 16-byte block. Both routines must agree on the GCM bit order, since
// either may serve any call.
void TCipher_Rijndael::MultiplyH(uint8_t* X) {
  if (FGhash != nullptr && FGhash(X, FH.data())) return;
  GhashMultiplyPortable(X, FH.data());
}

// Derives what depends on the key alone. The hash key H is the encryption of a zero block, so the
// key has to be set first.
void TCipher_Rijndael::InitAEAD() {
  if (!FInitialized) throw EVarrowCryptoError::CreateFmt("%s is not initialized; set its key first", {ClassName()});
  FAccumulator.assign(16, 0);
  FH.assign(16, 0);
  Encode(FH.data());
  FHPowers.assign(16 * 8, 0);
  if (FGhashBlocks != nullptr) {
    std::memcpy(FHPowers.data(), FH.data(), 16);
    for (int I = 1; I < 8; ++I) {
      std::memcpy(FHPowers.data() + 16 * I, FHPowers.data() + 16 * (I - 1), 16);
      MultiplyH(FHPowers.data() + 16 * I);
    }
  }
}

void TCipher_Rijndael::PrepareAAD() {
  if (FAccumulator.size() != 16) InitAEAD();
  // The encrypted starting block waits in FTag until EmitAAD XORs the hash into it. FVector must
  // still hold its initial counter here, so this has to precede the data.
  std::memcpy(FTag.data(), FVector.data(), 16);
  Encode(FTag.data());
  // Each message hashes from zero; a value left by the previous one would spoil the tag.
  std::fill(FAccumulator.begin(), FAccumulator.end(), 0);
  if (!FAAD.empty()) CalcAAD(FAAD.data(), FAAD.size());
}

// Absorbs data into the GHASH accumulator. A short last block counts as padded with zeros, because
// XorBuffers touches just its N bytes. Of 20 bytes, 16 go in whole and 4 change the first four
// accumulator bytes before the multiplication. A length that is no multiple of 16 is therefore
// allowed only at the end of the associated data or of the ciphertext.
void TCipher_Rijndael::CalcAAD(const uint8_t* Data, size_t Length) {
  size_t Whole = Length / 16;
  // If the routine declines, Data and Length are unchanged and the loop below takes all the
  // blocks.
  if (Whole > 0 && FGhashBlocks != nullptr && FGhashBlocks(FAccumulator.data(), FHPowers.data(), Data, Whole)) {
    Data += Whole * 16;
    Length -= Whole * 16;
  }
  while (Length > 0) {
    const size_t N = std::min<size_t>(16, Length);
    XorBuffers(FAccumulator.data(), 0, Data, N);
    MultiplyH(FAccumulator.data());
    Data += N;
    Length -= N;
  }
}

// TotalLength is in bytes, while the closing block holds both lengths in bits, big-endian: 20
// bytes of associated data are written as 160. The XOR into FTag may happen once per PrepareAAD,
// as a second one would alter the finished tag.
void TCipher_Rijndael::EmitAAD(uint64_t TotalLength) {
  uint8_t Lengths[16];
  PutUInt64BE(static_cast<uint64_t>(FAAD.size()) * 8, Lengths, 0);
  PutUInt64BE(TotalLength * 8, Lengths, 8);
  CalcAAD(Lengths, 16);
  XorBuffers(FTag.data(), 0, FAccumulator.data(), 16);
}

size_t TCipher_Rijndael::CtrBulkBlockCount(size_t Blocks) {
  if (FCtr == nullptr || Blocks == 0) return 0;
  // The GCM counter wraps at 32 bits just as the native one does, so no run is too long for it.
  if (FMode == TCipherMode::cmGCM) return Blocks;
  // Counter mode increments the whole block: the native routine's 32-bit counter gives
  // the same counters only while the low word does not wrap.
  uint32_t Low;
  std::memcpy(&Low, FVector.data() + 12, 4);
  Low = SwapInteger(Low);
  // With the first block on Low itself, FFFFFFFE and 2 blocks use FFFFFFFE and FFFFFFFF and pass;
  // 3 blocks would wrap, and the result is 0.
  return static_cast<uint64_t>(Low) + Blocks <= 0x100000000ULL ? Blocks : 0;
}

// XORs whole blocks with the keystream. With IncrementFirst the counter steps before each block
// and ends on the last one used, otherwise it ends on the next unused one; in both cases it moves
// by Blocks.
void TCipher_Rijndael::CtrTransformBulk(uint8_t* Data, size_t Blocks, bool IncrementFirst) {
  uint8_t Counter[16];
  // The native routine works on a copy, so FVector still has the starting value if it returns
  // false.
  std::memcpy(Counter, FVector.data(), 16);
  if (IncrementFirst) Inc32(Counter);
  if (FCtr != nullptr && FCtr(Data, Blocks, FUser.data(), FRounds, Counter)) {
    if (FMode == TCipherMode::cmGCM) {
      Add32(FVector.data(), static_cast<uint32_t>(Blocks));
    } else {
      // The whole-block counter: the addition carries on past the low word.
      uint64_t Carry = Blocks;
      // Adds from the last byte upward and stops when no carry is left. With bytes 14 and 15 at 00
      // FF and 3 blocks, FF + 3 = 102 stores 02 and carries 1, giving 01 02.
      for (size_t I = 16; I-- > 0 && Carry != 0;) {
        Carry += FVector[I];
        FVector[I] = static_cast<uint8_t>(Carry);
        Carry >>= 8;
      }
    }
  } else {
    for (size_t I = 0; I < Blocks; ++I) {
      if (IncrementFirst) IncBlockCounter();
      std::memcpy(FBuffer.data(), FVector.data(), 16);
      Encode(FBuffer.data());
      XorBuffers(Data + 16 * I, 0, FBuffer.data(), 16);
      if (!IncrementFirst) IncBlockCounter();
    }
  }
  SecureWipe(Counter, sizeof(Counter));
}

// ---------------------------------------------------------------------------------------
// DES and triple DES

namespace {

// The DES tables number bits from 1 at the most significant end, which is how Permute reads them.
constexpr uint8_t DesIP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                               62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                               57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                               61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
// Widens 32 bits to 48 by using the edge bits of each group of four twice.
constexpr uint8_t DesE[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
                              12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
                              22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};
constexpr uint8_t DesP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                              2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
// Leaves out bits 8, 16 and so on to 64, the parity bits, so key parity is neither checked nor
// used.
constexpr uint8_t DesPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr uint8_t DesPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// The shifts add up to 28, which brings both key halves back to their start after round 16.
constexpr uint8_t DesShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
// Each S-box is four rows of 16 laid end to end, indexed as Row * 16 + Col.
constexpr uint8_t DesS[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7, 0, 15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5,  3,  8,  4,  1,  14, 8,  13, 6, 2, 11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0, 5,  10, 3,  13, 4, 7,  15, 2,
     8,  14, 12, 0,  1,  10, 6,  9,  11, 5, 0,  14, 7,  11, 10, 4,  13, 1, 5,  8,  12, 6,
     9,  3,  2,  15, 13, 8,  10, 1,  3,  15, 4,  2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6,  3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,  13, 7,  0,  9,  3,  4,
     6,  10, 2,  8,  5,  14, 12, 11, 15, 1,  13, 6,  4,  9,  8,  15, 3,  0,  11, 1,  2,  12,
     5,  10, 14, 7,  1,  10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3,  0,  6,  9,  10, 1,  2,  8,  5,  11, 12, 4,  15, 13, 8,  11, 5,  6,  15,
     0,  3,  4,  7,  2,  12, 1,  10, 14, 9,  10, 6,  9,  0,  12, 11, 7,  13, 15, 1,  3,  14,
     5,  2,  8,  4,  3,  15, 0,  6,  10, 1,  13, 8,  9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0, 14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5,  0,  15, 10, 3,  9,  8,  6,  4,  2,  1,  11, 10, 13, 7, 8,  15, 9,  12, 5,
     6,  3,  0,  14, 11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11, 10, 15, 4,  2,  7,  12,
     9,  5,  6,  1,  13, 14, 0,  11, 3,  8,  9,  14, 15, 5,  2,  8,  12, 3,  7,  0,  4,  10,
     1,  13, 11, 6,  4,  3,  2,  12, 9,  5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0,  8,  13, 3,  12, 9,  7,  5,  10, 6,  1,  13, 0,  11, 7,  4,  9,
     1,  10, 14, 3,  5,  12, 2,  15, 8,  6,  1,  4,  11, 13, 12, 3,  7,  14, 10, 15, 6,  8,
     0,  5,  9,  2,  6,  11, 13, 8,  1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4,  6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,  1,  15, 13, 8,  10, 3,
     7,  4,  12, 5,  6,  11, 0,  14, 9,  2,  7,  11, 4,  1,  9,  12, 14, 2,  0,  6,  10, 13,
     15, 3,  5,  8,  2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11}};

// Output bit j (most significant first) is input bit Table[j] (1 = most significant of InBits).
uint64_t Permute(uint64_t In, const uint8_t* Table, int Count, int InBits) {
  uint64_t Out = 0;
  // The first entry of DesIP is 58: with 64 input bits the shift is 64 - 58 = 6, and that bit ends
  // up at the top of Out.
  for (int J = 0; J < Count; ++J) Out = Out << 1 | ((In >> (InBits - Table[J])) & 1);
  return Out;
}

// Sixteen 48-bit subkeys as two 24-bit words each (S-boxes 1-4, S-boxes 5-8), in round
// order or reversed.
void DesMakeKey(const uint8_t* Key, uint32_t* Schedule, bool Reverse) {
  const uint64_t K = Load64BE(Key);
  const uint64_t Pc1 = Permute(K, DesPC1, 56, 64);
  // The two 28-bit halves rotate separately; the masks keep them from running into each other.
  uint32_t C = static_cast<uint32_t>(Pc1 >> 28) & 0xFFFFFFF, D = static_cast<uint32_t>(Pc1) & 0xFFFFFFF;
  for (int Round = 0; Round < 16; ++Round) {
    for (int S = 0; S < DesShifts[Round]; ++S) {
      C = ((C << 1) | (C >> 27)) & 0xFFFFFFF;
      D = ((D << 1) | (D >> 27)) & 0xFFFFFFF;
    }
    const uint64_t Sub = Permute(static_cast<uint64_t>(C) << 28 | D, DesPC2, 48, 56);
    // In reverse order the key of round 0 goes to slot 15, so DesFunc decrypts with the same
    // forward walk. A schedule fills 32 words.
    const int Slot = Reverse ? 15 - Round : Round;
    Schedule[2 * Slot] = static_cast<uint32_t>(Sub >> 24);
    Schedule[2 * Slot + 1] = static_cast<uint32_t>(Sub & 0xFFFFFF);
  }
  C = D = 0;
}

// The DES round function: expand R to 48 bits, mix in the subkey, replace each six bits by four
// through an S-box, then permute.
uint32_t DesF(uint32_t R, const uint32_t* Sub) {
  const uint64_t X = Permute(R, DesE, 48, 32) ^ (static_cast<uint64_t>(Sub[0]) << 24 | Sub[1]);
  uint32_t Out = 0;
  for (int S = 0; S < 8; ++S) {
    // S = 0 takes the top six bits. The outer two choose the row and the inner four the column:
    // 011011 gives row 1, column 13, and the first S-box holds 5 there.
    const uint32_t Six = static_cast<uint32_t>(X >> (42 - 6 * S)) & 0x3F;
    const uint32_t Row = (Six >> 4 & 2) | (Six & 1);
    const uint32_t Col = (Six >> 1) & 0xF;
    Out = Out << 4 | DesS[S][Row * 16 + Col];
  }
  return static_cast<uint32_t>(Permute(Out, DesP, 32, 32));
}

// DES with its initial and final permutations under one schedule.
void DesFunc(uint8_t* Block, const uint32_t* Schedule) {
  static const auto FP = [] {
    std::array<uint8_t, 64> T{};
    // The final permutation is the inverse of DesIP, worked out once on first use. DesIP[0] = 58
    // sets T[57] = 1, so output bit 58 comes from input bit 1.
    for (int I = 0; I < 64; ++I) T[DesIP[I] - 1] = static_cast<uint8_t>(I + 1);
    return T;
  }();
  const uint64_t X = Permute(Load64BE(Block), DesIP, 64, 64);
  uint32_t L = static_cast<uint32_t>(X >> 32), R = static_cast<uint32_t>(X);
  for (int Round = 0; Round < 16; ++Round) {
    const uint32_t T = R;
    R = L ^ DesF(R, Schedule + 2 * Round);
    L = T;
  }
  // R goes in front because the last round's swap is not part of DES. With this order, running the
  // reversed schedule restores the block.
  const uint64_t Out = Permute(static_cast<uint64_t>(R) << 32 | L, FP.data(), 64, 64);
  PutUInt64BE(Out, Block, 0);
  L = R = 0;
}

// Views the key buffer as words. A schedule is 32 words or 128 bytes, so + 32 steps to the next
// one.
uint32_t* Schedules(TBytes& User) { return reinterpret_cast<uint32_t*>(User.data()); }

}  // namespace

std::unique_ptr<TCipher_1DES> TCipher_1DES::Create() {
  std::unique_ptr<TCipher_1DES> Cipher(new TCipher_1DES());
  Cipher->AfterConstruction();
  return Cipher;
}

// 256 bytes hold two schedules of 128 bytes, the encrypting one and the decrypting one.
void TCipher_1DES::GetContext(int& BufSize, int& UserSize, TKeySizes& KeySizes) {
  BufSize = 8;
  UserSize = 256;
  KeySizes = {64, 64, 0};
}

void TCipher_1DES::Init(std::span<const uint8_t> Key, const uint8_t* IV) {
  InitBegin(Key.size());
  // Words 0 to 31 serve Encode, words 32 to 63 the same subkeys in reverse serve Decode.
  DesMakeKey(Key.data(), Schedules(FUser), false);
  DesMakeKey(Key.data(), Schedules(FUser) + 32, true);
  InitEnd(IV);
}

void TCipher_1DES::Encode(uint8_t* Block) { DesFunc(Block, Schedules(FUser)); }
void TCipher_1DES::Decode(uint8_t* Block) { DesFunc(Block, Schedules(FUser) + 32); }

std::unique_ptr<TCipher_3DES> TCipher_3DES::Create() {
  std::unique_ptr<TCipher_3DES> Cipher(new TCipher_3DES());
  Cipher->AfterConstruction();
  return Cipher;
}

// 768 bytes hold six schedules of 128: three for Encode, then three for Decode. Keys are 16 or 24
// bytes.
void TCipher_3DES::GetContext(int& BufSize, int& UserSize, TKeySizes& KeySizes) {
  BufSize = 8;
  UserSize = 768;
  KeySizes = {128, 192, 64};
}

void TCipher_3DES::Init(std::span<const uint8_t> Key, const uint8_t* IV) {
  InitBegin(Key.size());
  const uint8_t* K1 = Key.data();
  const uint8_t* K2 = Key.data() + 8;
  const uint8_t* K3 = Key.size() == 24 ? Key.data() + 16 : K1;  // keying option 2: K3 = K1
  uint32_t* S = Schedules(FUser);
  // The order is encrypt with K1, decrypt with K2, encrypt with K3, and then its mirror image for
  // Decode. With three equal keys the first two steps cancel and the result is single DES.
  DesMakeKey(K1, S, false);
  DesMakeKey(K2, S + 32, true);
  DesMakeKey(K3, S + 64, false);
  DesMakeKey(K3, S + 96, true);
  DesMakeKey(K2, S + 128, false);
  DesMakeKey(K1, S + 160, true);
  InitEnd(IV);
}

void TCipher_3DES::Encode(uint8_t* Block) {
  const uint32_t* S = Schedules(FUser);
  DesFunc(Block, S);
  DesFunc(Block, S + 32);
  DesFunc(Block, S + 64);
}

// Undoes Encode from its last step back: K3 reversed, K2 forward, K1 reversed, as Init laid them
// out from word 96.
void TCipher_3DES::Decode(uint8_t* Block) {
  const uint32_t* S = Schedules(FUser);
  DesFunc(Block, S + 96);
  DesFunc(Block, S + 128);
  DesFunc(Block, S + 160);
}

// ---------------------------------------------------------------------------------------
// ChaCha20-Poly1305

// The radix 2^64 accumulator with s, which the tag adds.
struct TPoly64 : TVarrowCryptoPoly64 {
  uint64_t Pad0 = 0, Pad1 = 0;
};

namespace {

inline uint32_t Rotl32(uint32_t X, int N) { return (X << N) | (X >> (32 - N)); }

// Each argument is a variable that the macro evaluates and assigns several times. The last
// semicolon belongs to the macro, so its uses carry none.
#define HW_CHACHA_QR(A, B, C, D) \
  A += B; D = Rotl32(D ^ A, 16); \
  C += D; B = Rotl32(B ^ C, 12); \
  A += B; D = Rotl32(D ^ A, 8);  \
  C += D; B = Rotl32(B ^ C, 7);

// The low 26 bits, the width of one limb.
constexpr uint32_t Limb = 0x3FFFFFF;

// h := (h + block + hibit·2^128)·r mod 2^130 - 5 over whole 16-byte blocks.
inline void Poly64Blocks(TPoly64& P, const uint8_t* M, size_t Blocks, uint64_t HiBit) {
  // Nothing read or written back without a block: h was stored a word at a time just before,
  // and the compiler would copy it as a wider load that cannot take those stores forwarded.
  if (Blocks == 0) return;
  uint64_t H0 = P.H0, H1 = P.H1, H2 = P.H2;
  for (; Blocks > 0; --Blocks, M += 16) {
    uint64_t M0, M1;
    std::memcpy(&M0, M, 8);
    std::memcpy(&M1, M + 8, 8);
    VarrowCryptoPoly64Step(H0, H1, H2, P.R0, P.R1, P.S1, M0, M1, HiBit);
  }
  P.H0 = H0;
  P.H1 = H1;
  P.H2 = H2;
}

// The first N bytes at P (0 to 8) as a little-endian word, zero above; no byte past them is
// read. Loads of the pieces' own widths, so that no load waits on smaller stores to forward.
inline uint64_t LoadUpTo8(const uint8_t* P, size_t N) {
  uint64_t V = 0;
  if (N == 8) {
    std::memcpy(&V, P, 8);
    return V;
  }
  // The pieces come in the order 4, 2, 1. For N = 7 they cover bytes 0-3, 4-5 and 6, the last
  // shifted by 48 bits.
  size_t At = 0;
  if (N & 4) {
    uint32_t W;
    std::memcpy(&W, P, 4);
    V = W;
    At = 4;
  }
  if (N & 2) {
    uint16_t W;
    std::memcpy(&W, P + At, 2);
    V |= uint64_t{W} << (8 * At);
    At += 2;
  }
  if (N & 1) V |= uint64_t{P[At]} << (8 * At);
  return V;
}

// r clamped from the first 16 bytes of the one-time key, s from the last 16; h zero.
inline void Poly64Start(TPoly64& P, const uint8_t* OneTimeKey) {
  std::memcpy(&P.R0, OneTimeKey, 8);
  std::memcpy(&P.R1, OneTimeKey + 8, 8);
  std::memcpy(&P.Pad0, OneTimeKey + 16, 8);
  std::memcpy(&P.Pad1, OneTimeKey + 24, 8);
  P.H0 = P.H1 = P.H2 = 0;
  // Clears the top four bits of key bytes 3, 7, 11 and 15 and the low two bits of bytes 4, 8 and
  // 12. The step function relies on these gaps to keep its products from overflowing.
  P.R0 &= 0x0FFFFFFC0FFFFFFFULL;
  P.R1 &= 0x0FFFFFFC0FFFFFFCULL;
  // This is 5/4 of R1, exact because the clamp made R1 a multiple of 4, so it must follow the
  // clamp. It folds products at 2^128 and above back down, since 2^130 is 5 modulo p.
  P.S1 = P.R1 + (P.R1 >> 2);
}

// Data as the AEAD feeds it: whole blocks, then a partial last block padded with zeros (it
// still carries the 2^128 bit). The MAC reads only the associated data and the ciphertext,
// which are public, so the partial block is read straight into words and nothing is wiped.
inline void Poly64Padded(TPoly64& P, const uint8_t* Data, size_t Length) {
  const size_t Whole = Length / 16, Rest = Length % 16;
  Poly64Blocks(P, Data, Whole, 1);
  if (Rest != 0) {
    const uint8_t* Last = Data + Whole * 16;
    // With Rest = 11, M0 takes eight bytes and M1 the other three.
    const uint64_t M0 = LoadUpTo8(Last, Rest < 8 ? Rest : 8);
    const uint64_t M1 = Rest > 8 ? LoadUpTo8(Last + 8, Rest - 8) : 0;
    VarrowCryptoPoly64Step(P.H0, P.H1, P.H2, P.R0, P.R1, P.S1, M0, M1, 1);
  }
}

// The lengths block, then (h mod p) + s mod 2^128 into Tag. h is below 5·2^128 < 2p, so one
// subtraction of p, chosen by a mask, reduces it fully: h >= p exactly when h + 5 reaches 2^130.
inline void Poly64Finish(TPoly64& P, uint64_t AadLength, uint64_t DataLength, uint8_t* Tag) {
  using u128 = unsigned __int128;
  VarrowCryptoPoly64Step(P.H0, P.H1, P.H2, P.R0, P.R1, P.S1, AadLength, DataLength, 1);
  u128 T = u128{P.H0} + 5;
  const uint64_t G0 = static_cast<uint64_t>(T);
  T = u128{P.H1} + static_cast<uint64_t>(T >> 64);
  const uint64_t G1 = static_cast<uint64_t>(T);
  const uint64_t G2 = P.H2 + static_cast<uint64_t>(T >> 64);
  // G2 is at most 5, so G2 >> 2 is 0 or 1 and the mask is all zeros or all ones.
  const uint64_t Mask = uint64_t{0} - (G2 >> 2);  // all ones when h >= p
  const uint64_t H0 = (P.H0 & ~Mask) | (G0 & Mask);
  const uint64_t H1 = (P.H1 & ~Mask) | (G1 & Mask);
  T = u128{H0} + P.Pad0;
  // The top part of h and the last carry are dropped, because the tag is taken modulo 2^128.
  const uint64_t Out[2] = {static_cast<uint64_t>(T), H1 + P.Pad1 + static_cast<uint64_t>(T >> 64)};
  std::memcpy(Tag, Out, 16);
}

// Between the limb record the vector routines share (26-bit limbs) and radix 2^64.
inline void Poly64FromLimbs(TPoly64& W, const TVarrowCryptoPoly1305State& P) {
  // Limbs begin at bits 0, 26, 52, 78 and 104. Limb 2 straddles the words: 12 bits go to the first
  // and 14 to the second, where limbs 3 and 4 then start at bits 14 and 40.
  W.R0 = uint64_t{P.R[0]} | uint64_t{P.R[1]} << 26 | uint64_t{P.R[2]} << 52;
  W.R1 = uint64_t{P.R[2]} >> 12 | uint64_t{P.R[3]} << 14 | uint64_t{P.R[4]} << 40;
  W.S1 = W.R1 + (W.R1 >> 2);
  // The limbs carried first, so that each lies in its own 26 bits (the top one may hold more).
  uint32_t L0 = P.H[0], L1 = P.H[1], L2 = P.H[2], L3 = P.H[3], L4 = P.H[4];
  L1 += L0 >> 26; L0 &= Limb;
  L2 += L1 >> 26; L1 &= Limb;
  L3 += L2 >> 26; L2 &= Limb;
  L4 += L3 >> 26; L3 &= Limb;
  W.H0 = uint64_t{L0} | uint64_t{L1} << 26 | uint64_t{L2} << 52;
  W.H1 = uint64_t{L2} >> 12 | uint64_t{L3} << 14 | uint64_t{L4} << 40;
  W.H2 = L4 >> 24;
}

inline void Poly64ToLimbs(const TPoly64& W, TVarrowCryptoPoly1305State& P) {
  P.R[0] = static_cast<uint32_t>(W.R0) & Limb;
  P.R[1] = static_cast<uint32_t>(W.R0 >> 26) & Limb;
  P.R[2] = static_cast<uint32_t>(W.R0 >> 52 | W.R1 << 12) & Limb;
  P.R[3] = static_cast<uint32_t>(W.R1 >> 14) & Limb;
  // Needs no mask: the clamp keeps R1 below 2^60, so at most 20 bits remain.
  P.R[4] = static_cast<uint32_t>(W.R1 >> 40);
  // Bits from 2^130 up folded in again: the first limb may end a little above 26 bits, as
  // the vector routines leave it too.
  uint32_t L0 = static_cast<uint32_t>(W.H0) & Limb;
  uint32_t L1 = static_cast<uint32_t>(W.H0 >> 26) & Limb;
  const uint32_t L2 = static_cast<uint32_t>(W.H0 >> 52 | W.H1 << 12) & Limb;
  const uint32_t L3 = static_cast<uint32_t>(W.H1 >> 14) & Limb;
  // H2 = 5 sets bits 24 and 26 of L4. Bit 26 stands for 2^130 and returns as 5 in L0; bit 24
  // stays.
  uint32_t L4 = static_cast<uint32_t>(W.H1 >> 40 | W.H2 << 24);
  L0 += (L4 >> 26) * 5; L4 &= Limb;
  L1 += L0 >> 26; L0 &= Limb;
  P.H[0] = L0; P.H[1] = L1; P.H[2] = L2; P.H[3] = L3; P.H[4] = L4;
}

// The limb record's accumulator over whole blocks in radix 2^64, for the scalar remainder
// beside the vector routines.
void Poly1305Blocks(TVarrowCryptoPoly1305State& P, const uint8_t* M, size_t Blocks, uint32_t HiBit) {
  if (Blocks == 0) return;
  TPoly64 W;
  Poly64FromLimbs(W, P);
  Poly64Blocks(W, M, Blocks, HiBit);
  Poly64ToLimbs(W, P);
}

}  // namespace

void ChachaBlockPortable(uint32_t* Out, const uint32_t* State) {
  uint32_t X[16];
  std::memcpy(X, State, sizeof(X));
  // Ten passes make the 20 rounds of ChaCha20, each pass four column quarter rounds and then four
  // diagonal ones.
  for (int Round = 0; Round < 10; ++Round) {
    HW_CHACHA_QR(X[0], X[4], X[8], X[12])
    HW_CHACHA_QR(X[1], X[5], X[9], X[13])
    HW_CHACHA_QR(X[2], X[6], X[10], X[14])
    HW_CHACHA_QR(X[3], X[7], X[11], X[15])
    HW_CHACHA_QR(X[0], X[5], X[10], X[15])
    HW_CHACHA_QR(X[1], X[6], X[11], X[12])
    HW_CHACHA_QR(X[2], X[7], X[8], X[13])
    HW_CHACHA_QR(X[3], X[4], X[9], X[14])
  }
  // Without adding the input back, the rounds could be run in reverse from the output to the key.
  for (int I = 0; I < 16; ++I) Out[I] = X[I] + State[I];
  SecureWipe(X, sizeof(X));
}

#undef HW_CHACHA_QR

std::unique_ptr<TCipher_Chacha20Poly1305> TCipher_Chacha20Poly1305::Create() {
  std::unique_ptr<TCipher_Chacha20Poly1305> Cipher(new TCipher_Chacha20Poly1305());
  Cipher->AfterConstruction();
  return Cipher;
}

TCipher_Chacha20Poly1305::~TCipher_Chacha20Poly1305() { WipePoly(); }

void TCipher_Chacha20Poly1305::WipePoly() {
  // StartPoly writes just the R limbs and relies on this wipe to set the accumulator to zero.
  SecureWipe(&FPoly, sizeof(FPoly));
  SecureWipe(FPolyS, sizeof(FPolyS));
  // The IFMA back end keeps its powers of r in registers and writes no table.
  if (FPolyTableReady && FPolyBackend != 3) SecureWipe(FPolyTable, sizeof(FPolyTable));
  FPolyTableReady = false;
}

void TCipher_Chacha20Poly1305::GetContext(int& BufSize, int& UserSize, TKeySizes& KeySizes) {
  BufSize = 64;
  UserSize = 64;
  KeySizes = {256, 256, 0};
}

void TCipher_Chacha20Poly1305::Init(std::span<const uint8_t> Key, const uint8_t* /*IV*/) {
  InitBegin(Key.size());
  WipePoly();
  FBlock = VarrowCryptoSelectChachaBlock();
  // The slots must match the order of Widths in XorKeystream: 16, 8, then 4 blocks.
  FBulkOf[0] = VarrowCryptoSelectChachaBulkOf(16);
  FBulkOf[1] = VarrowCryptoSelectChachaBulkOf(8);
  FBulkOf[2] = VarrowCryptoSelectChachaBulkOf(4);
  FStream = VarrowCryptoSelectChachaStream();
  FLead = VarrowCryptoSelectChachaLead(FLeadLanes);
  FMac = VarrowCryptoSelectChachaMac(FMacLanes);
  FPoly64Blocks = VarrowCryptoSelectPoly64Blocks();
  FPolyBackend = VarrowCryptoPoly1305Select();
  static constexpr uint32_t Sigma[4] = {0x61707865, 0x3320646E, 0x79622D32, 0x6B206574};
  // Layout of the 64 state bytes: constants at 0-15, key at 16-47, block counter at 48-51, nonce
  // at 52-63. SetIV writes the last two.
  for (int I = 0; I < 4; ++I) Store32LE(FVector.data() + 4 * I, Sigma[I]);
  std::memcpy(FVector.data() + 16, Key.data(), 32);
  // The state is the IV block itself: nothing to copy or encrypt.
  InitEnd(FVector.data());
}

// Takes a 12-byte nonce, restarts the block counter at 0 and keeps a copy of the whole state in
// FFeedback. An invalid vector is rejected before the state changes.
void TCipher_Chacha20Poly1305::SetIV(const uint8_t* Buffer, size_t Length) {
  if (Length != 12 || Buffer == nullptr) throw EVarrowCryptoError("The initialization vector is invalid");
  SetBlockCounter(0);
  std::memcpy(FVector.data() + 52, Buffer, 12);
  FFeedback = FVector;
}

uint32_t TCipher_Chacha20Poly1305::BlockCounter() const { return Load32LE(FVector.data() + 48); }
void TCipher_Chacha20Poly1305::SetBlockCounter(uint32_t Value) { Store32LE(FVector.data() + 48, Value); }
// Wraps from FFFFFFFF to 0 without reaching the nonce bytes behind it.
void TCipher_Chacha20Poly1305::IncBlockCounter() { SetBlockCounter(BlockCounter() + 1); }

// Overwrites Block with the keystream of the current state; its former content is not read and the
// counter does not move. Callers XOR the result themselves.
void TCipher_Chacha20Poly1305::Encode(uint8_t* Block) {
  uint32_t State[16], Out[16];
  std::memcpy(State, FVector.data(), 64);
  if (FBlock == nullptr || !FBlock(Out, State)) ChachaBlockPortable(Out, State);
  std::memcpy(Block, Out, 64);
  SecureWipe(State, sizeof(State));
  SecureWipe(Out, sizeof(Out));
}

// Writes the keystream of Blocks consecutive counters from State[12] on. State itself is not
// changed, so the caller advances the counter.
void TCipher_Chacha20Poly1305::StreamBlocks(uint8_t* Out, const uint32_t* State, size_t Blocks) const {
  if (FStream != nullptr && FStream(Out, State, Blocks)) return;
  uint32_t Counted[16], Block[16];
  std::memcpy(Counted, State, sizeof(Counted));
  for (size_t I = 0; I < Blocks; ++I, ++Counted[12]) {
    if (FBlock == nullptr || !FBlock(Block, Counted)) ChachaBlockPortable(Block, Counted);
    std::memcpy(Out + 64 * I, Block, 64);
  }
  SecureWipe(Counted, sizeof(Counted));
  SecureWipe(Block, sizeof(Block));
}

// XORs Data with the keystream from State on and moves State[12] past the blocks used. Of 1500
// bytes the 16-block routine takes 1024, the 8-block one nothing, the 4-block one 256, and the
// loop the last 220 with four blocks.
void TCipher_Chacha20Poly1305::XorKeystream(uint8_t* Data, size_t Length, uint32_t* State) const {
  static constexpr size_t Widths[3] = {16, 8, 4};
  for (int W = 0; W < 3; ++W) {
    const size_t Blocks = Length / 64 / Widths[W] * Widths[W];
    // A missing or declining routine leaves Data and State as they are, so the next narrower width
    // takes over the same blocks.
    if (Blocks == 0 || FBulkOf[W] == nullptr || !FBulkOf[W](Data, State, Blocks)) continue;
    Data += 64 * Blocks;
    Length -= 64 * Blocks;
    State[12] += static_cast<uint32_t>(Blocks);
  }
  if (Length == 0) return;
  alignas(64) uint8_t Stream[256];
  while (Length > 0) {
    const size_t Bytes = std::min(Length, sizeof(Stream));
    // Rounded up, so the unused tail of a last partial block is thrown away. A message may
    // therefore have a partial length in its final call only.
    const size_t Blocks = (Bytes + 63) / 64;
    StreamBlocks(Stream, State, Blocks);
    XorBuffers(Data, 0, Stream, Bytes);
    Data += Bytes;
    Length -= Bytes;
    State[12] += static_cast<uint32_t>(Blocks);
  }
  SecureWipe(Stream, sizeof(Stream));
}

// Every whole block goes to the keystream routines; only a partial last block of counter
// mode comes back through Encode.
size_t TCipher_Chacha20Poly1305::CtrBulkBlockCount(size_t Blocks) { return Blocks; }

void TCipher_Chacha20Poly1305::CtrTransformBulk(uint8_t* Data, size_t Blocks, bool IncrementFirst) {
  uint32_t State[16];
  std::memcpy(State, FVector.data(), 64);
  if (IncrementFirst) ++State[12];
  XorKeystream(Data, 64 * Blocks, State);
  SecureWipe(State, sizeof(State));
  // XorKeystream advanced just the local copy. Adding Blocks leaves the counter on the last block
  // used with IncrementFirst, otherwise on the next one.
  SetBlockCounter(BlockCounter() + static_cast<uint32_t>(Blocks));
}

void TCipher_Chacha20Poly1305::StartPoly(const uint8_t* OneTimeKey) {
  uint32_t R[4];
  static constexpr uint32_t Clamp[4] = {0x0FFFFFFF, 0x0FFFFFFC, 0x0FFFFFFC, 0x0FFFFFFC};
  for (int I = 0; I < 4; ++I) R[I] = Load32LE(OneTimeKey + 4 * I) & Clamp[I];
  // Has to come before the limbs are written, as it erases FPoly, and it also marks the table of
  // the previous r as unusable.
  WipePoly();
  FPoly.R[0] = R[0] & Limb;
  // Limb 1 joins the top 6 bits of the first word and the low 20 of the second; the other limbs
  // straddle their words in the same way.
  FPoly.R[1] = (R[0] >> 26 | R[1] << 6) & Limb;
  FPoly.R[2] = (R[1] >> 20 | R[2] << 12) & Limb;
  FPoly.R[3] = (R[2] >> 14 | R[3] << 18) & Limb;
  FPoly.R[4] = R[3] >> 8;
  for (int I = 0; I < 4; ++I) FPolyS[I] = Load32LE(OneTimeKey + 16 + 4 * I);
  SecureWipe(R, sizeof(R));
  // Needs the complete R, so it comes last. The MAC is then ready for the ciphertext.
  if (!FAAD.empty()) CalcAAD(FAAD.data(), FAAD.size());
}

// The one-time MAC key is the first 32 bytes of keystream block 0. Encode does not advance the
// counter, so it stays 0 and block 1 is the first free for data.
void TCipher_Chacha20Poly1305::PrepareAAD() {
  SetBlockCounter(0);
  uint8_t Key[64];
  Encode(Key);
  StartPoly(Key);
  SecureWipe(Key, sizeof(Key));
}

// Encrypts or decrypts a whole message in place and writes the computed tag to FTag; comparing it
// on decryption is left to the caller. Length selects the path, and all paths take the MAC key
// from block 0 and data keystream from block 1 on, so the result is the same.
void TCipher_Chacha20Poly1305::ProcessGcm(uint8_t* Data, size_t Length, bool Encrypting) {
  if (Length <= ShortMessage) {
    CryptShort(Data, Length, Encrypting);
  } else if (FLead == nullptr || Length < 64 * static_cast<size_t>(FLeadLanes) ||
             !CryptWithLead(Data, Length, Encrypting)) {
    CryptWithKeyBlock(Data, Length, Encrypting);
  }
  // Leaves the counter on the last data block: 100 bytes give 2, an empty message 0.
  SetBlockCounter(static_cast<uint32_t>((Length + 63) / 64));
}

void TCipher_Chacha20Poly1305::CryptShort(uint8_t* Data, size_t Length, bool Encrypting) {
  // Everything secret in one record, wiped by one call at the end.
  struct TScratch {
    uint32_t State[16];
    TPoly64 Poly;
    alignas(64) uint8_t Stream[64 + ShortMessage];
  } S;
  std::memcpy(S.State, FVector.data(), 64);
  S.State[12] = 0;
  // Block 0 for the MAC key and the rest for data: 100 bytes need 1 + 2 blocks, and the data
  // keystream starts at byte 64 of Stream.
  const size_t Blocks = 1 + (Length + 63) / 64;
  StreamBlocks(S.Stream, S.State, Blocks);
  StartMessageMac(S.Poly, S.Stream);
  // Poly1305 reads ciphertext, so decryption runs the MAC before the XOR and encryption after it.
  if (!Encrypting) MacMessage(S.Poly, Data, Length);
  if (Length > 0) XorBuffers(Data, 0, S.Stream + 64, Length);
  if (Encrypting) MacMessage(S.Poly, Data, Length);
  Poly64Finish(S.Poly, FAAD.size(), Length, FTag.data());
  // The record up to the end of the keystream used.
  SecureWipe(&S, static_cast<size_t>(S.Stream + 64 * Blocks - reinterpret_cast<uint8_t*>(&S)));
}

// Lets one native call make the key block and the keystream of the first group together. Returns
// false when the lanes do not fit or the call declines; Data must then be unchanged, as the caller
// starts again by another path.
bool TCipher_Chacha20Poly1305::CryptWithLead(uint8_t* Data, size_t Length, bool Encrypting) {
  // Decryption runs its first group over zeros: Poly1305 must read the ciphertext before the
  // keystream replaces it. The buffer holds a group of the widest lanes.
  alignas(64) uint8_t Group[64 * 16];
  const size_t GroupBytes = 64 * static_cast<size_t>(FLeadLanes);
  if (GroupBytes == 0 || GroupBytes > sizeof(Group)) return false;
  // Everything secret but the decryption's group in one record, wiped by one call at the end.
  struct TScratch {
    alignas(64) uint8_t Key[64];
    uint32_t State[16];
    TPoly64 Poly;
  } S;
  std::memcpy(S.State, FVector.data(), 64);
  // Data starts at counter 1. The lead call hands back the MAC key block separately in Key.
  S.State[12] = 1;
  const size_t Groups = Length / GroupBytes;
  const bool Riding = FMac != nullptr && FMacLanes == FLeadLanes;
  // Without the MAC riding along, encryption runs every whole group in the lead call.
  const size_t Lead = Encrypting && !Riding ? Groups * GroupBytes : GroupBytes;
  if (!Encrypting) std::memset(Group, 0, GroupBytes);
  const bool Ok = FLead(Encrypting ? Data : Group, S.State, Lead / 64, S.Key);
  if (Ok) {
    StartMessageMac(S.Poly, S.Key);
    S.State[12] += static_cast<uint32_t>(Lead / 64);
    size_t Done = Lead, Maced = 0;  // bytes through the keystream, through the MAC
    if (!Encrypting) {
      // When the MAC rides along it needs just the first group here; otherwise the whole
      // ciphertext is read now, before any of it is overwritten.
      Maced = Riding ? GroupBytes : Length;
      MacMessage(S.Poly, Data, Maced);
      XorBuffers(Data, 0, Group, GroupBytes);
    }
    if (Riding && Groups > 1) {
      const size_t More = (Groups - 1) * GroupBytes;
      // On encryption the MAC runs one group behind, over ciphertext already written. With
      // 512-byte groups and 1600 bytes, the lead call encrypts 0-511, this call encrypts 512-1535
      // while reading 0-1023, and 64 bytes remain to encrypt and 576 to authenticate.
      if (FMac(Data + Done, S.State, More / 64, Encrypting ? Data + Done - GroupBytes : Data + Done, S.Poly)) {
        S.State[12] += static_cast<uint32_t>(More / 64);
        Done += More;
        Maced += More;
      }
    }
    // The rest of the ciphertext has to be read before XorKeystream turns it into plaintext.
    if (!Encrypting && Maced < Length) {
      MacMessage(S.Poly, Data + Maced, Length - Maced);
      Maced = Length;
    }
    if (Length > Done) XorKeystream(Data + Done, Length - Done, S.State);
    // On encryption this covers what the MAC has not reached. Maced is a multiple of 64 until
    // here, so zero padding can occur only at the true end of the message.
    if (Maced < Length) MacMessage(S.Poly, Data + Maced, Length - Maced);
    Poly64Finish(S.Poly, FAAD.size(), Length, FTag.data());
  }
  SecureWipe(&S, sizeof(S));
  if (!Encrypting) SecureWipe(Group, GroupBytes);
  return Ok;
}

void TCipher_Chacha20Poly1305::CryptWithKeyBlock(uint8_t* Data, size_t Length, bool Encrypting) {
  uint32_t State[16];
  std::memcpy(State, FVector.data(), 64);
  State[12] = 0;
  // Up to three data blocks share the call that makes the key block (counter 0).
  alignas(64) uint8_t First[256];
  // Up to 192 bytes fit beside the key block: 150 bytes need 1 + 3 blocks, the full 256 bytes of
  // First.
  const bool Short = Length <= sizeof(First) - 64;
  const size_t FirstBlocks = Short ? 1 + (Length + 63) / 64 : 1;
  StreamBlocks(First, State, FirstBlocks);
  TPoly64 Poly;
  StartMessageMac(Poly, First);
  if (!Encrypting) MacMessage(Poly, Data, Length);
  if (Short) {
    if (Length > 0) XorBuffers(Data, 0, First + 64, Length);
  } else {
    // Block 0 was spent on the MAC key, so a longer message takes its keystream from counter 1.
    State[12] = 1;
    XorKeystream(Data, Length, State);
  }
  if (Encrypting) MacMessage(Poly, Data, Length);
  Poly64Finish(Poly, FAAD.size(), Length, FTag.data());
  SecureWipe(&Poly, sizeof(Poly));
  SecureWipe(First, 64 * FirstBlocks);
  SecureWipe(State, sizeof(State));
}

// The associated data is absorbed as a section of its own, padded to 16 bytes, so the message
// starts on a block boundary.
void TCipher_Chacha20Poly1305::StartMessageMac(TPoly64& Poly, const uint8_t* OneTimeKey) {
  Poly64Start(Poly, OneTimeKey);
  if (!FAAD.empty()) MacMessage(Poly, FAAD.data(), FAAD.size());
}

void TCipher_Chacha20Poly1305::MacMessage(TPoly64& Poly, const uint8_t* Data, size_t Length) {
  // Below this the scalar code finishes before the vector routine would have started: the
  // AVX2 routine raises eight powers of r in four-lane products first, which outlasts some
  // forty scalar MULX blocks.
  const size_t VectorMinimum = FPolyBackend == 2 && FPoly64Blocks != nullptr ? 768 : 256;
  if (FPolyBackend != 0 && Length >= VectorMinimum) {
    TVarrowCryptoPoly1305State Limbs{};
    // The vector routines keep h and r in 26-bit limbs, so the state is converted before the call
    // and h is converted back after it.
    Poly64ToLimbs(Poly, Limbs);
    // The powers of r belong to this message alone. The AVX2 and IFMA routines raise them
    // themselves (on a stack frame they wipe, or in registers); the SSE2 one reads a table
    // built here and wiped below.
    const bool OwnTable = FPolyBackend == 1;
    if (OwnTable) VarrowCryptoPoly1305Prepare(Limbs, FPolyTable, FPolyBackend);
    // Done counts the bytes absorbed; the scalar code below continues from there.
    const size_t Done =
        VarrowCryptoPoly1305Bulk(Limbs, OwnTable ? FPolyTable : nullptr, Data, Length, FPolyBackend);
    Poly64FromLimbs(Poly, Limbs);
    SecureWipe(&Limbs, sizeof(Limbs));
    if (OwnTable) SecureWipe(FPolyTable, sizeof(FPolyTable));
    Data += Done;
    Length -= Done;
  }
  const size_t Whole = Length / 16;
  if (Whole > 0 && FPoly64Blocks != nullptr && FPoly64Blocks(Poly, Data, Whole)) {
    Data += 16 * Whole;
    Length -= 16 * Whole;
  }
  // Gets at most 15 bytes if the native block routine ran, otherwise all that is left.
  Poly64Padded(Poly, Data, Length);
}

void TCipher_Chacha20Poly1305::CalcAAD(const uint8_t* Data, size_t Length) {
  // Below this the scalar code finishes before the power table would be built.
  constexpr size_t VectorMinimum = 256;
  if (FPolyBackend != 0 && Length >= VectorMinimum) {
    // One table serves all calls of a message. StartPoly clears the flag through WipePoly, so a
    // new r never meets the powers of an old one.
    if (!FPolyTableReady) {
      VarrowCryptoPoly1305Prepare(FPoly, FPolyTable, FPolyBackend);
      FPolyTableReady = true;
    }
    const size_t Done = VarrowCryptoPoly1305Bulk(FPoly, FPolyTable, Data, Length, FPolyBackend);
    Data += Done;
    Length -= Done;
  }
  const size_t Whole = Length / 16;
  Poly1305Blocks(FPoly, Data, Whole, 1);
  if (Length % 16 != 0) {
    // The AEAD pads a partial last block with zeros; it still carries the 2^128 bit.
    uint8_t Last[16] = {};
    std::memcpy(Last, Data + Whole * 16, Length % 16);
    // Because of the padding, a length that is no multiple of 16 may come only at the end of a
    // section, as in MacMessage.
    Poly1305Blocks(FPoly, Last, 1, 1);
    SecureWipe(Last, sizeof(Last));
  }
}

void TCipher_Chacha20Poly1305::EmitAAD(uint64_t TotalLength) {
  uint8_t Lengths[16];
  const uint64_t AadLength = FAAD.size();
  // Both lengths are in bytes and little-endian here, unlike the big-endian bit counts of GCM.
  std::memcpy(Lengths, &AadLength, 8);
  std::memcpy(Lengths + 8, &TotalLength, 8);
  Poly1305Blocks(FPoly, Lengths, 1, 1);
  // Full carry, then h - p selected by a mask when h >= p.
  uint32_t H0 = FPoly.H[0], H1 = FPoly.H[1], H2 = FPoly.H[2], H3 = FPoly.H[3], H4 = FPoly.H[4];
  uint32_t C;
  C = H1 >> 26; H1 &= Limb; H2 += C;
  C = H2 >> 26; H2 &= Limb; H3 += C;
  C = H3 >> 26; H3 &= Limb; H4 += C;
  // A carry out of the top limb stands for 2^130 and comes back as 5 at the bottom.
  C = H4 >> 26; H4 &= Limb; H0 += C * 5;
  C = H0 >> 26; H0 &= Limb; H1 += C;
  uint32_t G0 = H0 + 5; C = G0 >> 26; G0 &= Limb;
  uint32_t G1 = H1 + C; C = G1 >> 26; G1 &= Limb;
  uint32_t G2 = H2 + C; C = G2 >> 26; G2 &= Limb;
  uint32_t G3 = H3 + C; C = G3 >> 26; G3 &= Limb;
  // G is h + 5 - 2^130, that is h - p. If h is below p this borrows, bit 31 is set and the mask
  // becomes 0. For h = p the added 5 carries through all limbs, G is 0 and the mask is all ones.
  uint32_t G4 = H4 + C - (1u << 26);
  uint32_t Mask = (G4 >> 31) - 1;  // all ones when h >= p
  G0 &= Mask; G1 &= Mask; G2 &= Mask; G3 &= Mask; G4 &= Mask;
  Mask = ~Mask;
  H0 = (H0 & Mask) | G0;
  H1 = (H1 & Mask) | G1;
  H2 = (H2 & Mask) | G2;
  H3 = (H3 & Mask) | G3;
  H4 = (H4 & Mask) | G4;
  // Packs five 26-bit limbs into four 32-bit words; W0 takes all of H0 and the low 6 bits of H1.
  // Bits from 2^128 up fall away.
  const uint32_t W0 = H0 | H1 << 26;
  const uint32_t W1 = H1 >> 6 | H2 << 20;
  const uint32_t W2 = H2 >> 12 | H3 << 14;
  const uint32_t W3 = H3 >> 18 | H4 << 8;
  // Adds s word by word, with the carry in the upper half of F. The carry out of the last word is
  // dropped, as the sum is modulo 2^128.
  uint64_t F = uint64_t(W0) + FPolyS[0];
  Store32LE(FTag.data(), static_cast<uint32_t>(F));
  F = uint64_t(W1) + FPolyS[1] + (F >> 32);
  Store32LE(FTag.data() + 4, static_cast<uint32_t>(F));
  F = uint64_t(W2) + FPolyS[2] + (F >> 32);
  Store32LE(FTag.data() + 8, static_cast<uint32_t>(F));
  F = uint64_t(W3) + FPolyS[3] + (F >> 32);
  Store32LE(FTag.data() + 12, static_cast<uint32_t>(F));
  // The MAC key serves one message. After this wipe PrepareAAD has to run before the next CalcAAD
  // or EmitAAD.
  WipePoly();
}
