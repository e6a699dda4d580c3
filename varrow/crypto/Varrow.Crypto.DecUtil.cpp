/*
 * Byte-order conversion, XOR and comparison over raw buffers whose sizes the caller must
 * guarantee. Multi-byte values pass through memcpy and a local, so no pointer needs alignment. The
 * swaps are unconditional, so the stores come out big-endian only on a little-endian host.
 */
#include "varrow/crypto/Varrow.Crypto.DecUtil.h"

#include <cstring>

void SwapIntegerBuffer(const void* Source, void* Destination, size_t Count) {
  const auto* S = static_cast<const uint8_t*>(Source);
  auto* D = static_cast<uint8_t*>(Destination);
  for (size_t I = 0; I < Count; ++I) {
    uint32_t W;
    std::memcpy(&W, S + 4 * I, 4);
    W = SwapInteger(W);
    std::memcpy(D + 4 * I, &W, 4);
  }
}

void SwapInt64Buffer(const void* Source, void* Destination, size_t Count) {
  const auto* S = static_cast<const uint8_t*>(Source);
  auto* D = static_cast<uint8_t*>(Destination);
  // Count is in 8-byte words, so 2 covers 16 bytes; each is loaded whole before its store, which
  // allows in-place use.
  for (size_t I = 0; I < Count; ++I) {
    uint64_t W;
    std::memcpy(&W, S + 8 * I, 8);
    W = SwapInt64(W);
    std::memcpy(D + 8 * I, &W, 8);
  }
}

void XorBuffers(void* Destination, size_t WordIndex, const void* Source, size_t Length) {
  if (Destination == nullptr) return;
  // The word offset applies to the destination only; Source is read from its start.
  auto* D = static_cast<uint8_t*>(Destination) + 4 * WordIndex;
  const auto* S = static_cast<const uint8_t*>(Source);
  size_t I = 0;
  // A Length of 15 takes one 8-byte step, one 4-byte step and three single bytes.
  for (; I + 8 <= Length; I += 8) {
    uint64_t A, B;
    std::memcpy(&A, D + I, 8);
    std::memcpy(&B, S + I, 8);
    A ^= B;
    std::memcpy(D + I, &A, 8);
  }
  for (; I + 4 <= Length; I += 4) {
    uint32_t A, B;
    std::memcpy(&A, D + I, 4);
    std::memcpy(&B, S + I, 4);
    A ^= B;
    std::memcpy(D + I, &A, 4);
  }
  for (; I < Length; ++I) D[I] ^= S[I];
}

uint8_t TimingSafeMemCompare(const void* A, const void* B, size_t Length) {
  // Volatile reads keep the compiler from stopping once Diff is nonzero.
  const volatile uint8_t* PA = static_cast<const volatile uint8_t*>(A);
  const volatile uint8_t* PB = static_cast<const volatile uint8_t*>(B);
  uint8_t Diff = 0;
  // OR never clears a bit, so a mismatch anywhere survives to the end; a Length of 0 returns 0,
  // meaning equal.
  for (size_t I = 0; I < Length; ++I) Diff |= static_cast<uint8_t>(PA[I] ^ PB[I]);
  return Diff;
}

void PutIntBE(uint32_t Value, uint8_t* Buffer, size_t Position) {
  // 0x01020304 is stored as 01 02 03 04, starting at byte Position.
  Value = SwapInteger(Value);
  std::memcpy(Buffer + Position, &Value, 4);
}

void PutUInt64BE(uint64_t Value, uint8_t* Buffer, size_t Position) {
  Value = SwapInt64(Value);
  std::memcpy(Buffer + Position, &Value, 8);
}
