// Word rotation, byte swapping, buffer XOR, comparison without early exit and big-endian
// stores shared by the hashes and ciphers. All work on caller memory and never allocate.
#pragma once

#include <cstddef>
#include <cstdint>

inline uint32_t Rol(uint32_t Value, uint32_t Shift) {
  Shift &= 31;
  return (Value << Shift) | (Value >> ((32 - Shift) & 31));
}
inline uint32_t SwapInteger(uint32_t Value) { return __builtin_bswap32(Value); }
inline uint64_t SwapInt64(uint64_t Value) { return __builtin_bswap64(Value); }

// Destination[i] = SwapInteger(Source[i]); the two may be the same buffer.
void SwapIntegerBuffer(const void* Source, void* Destination, size_t Count);
void SwapInt64Buffer(const void* Source, void* Destination, size_t Count);

// XORs Length bytes of Source into Destination starting at byte 4 * WordIndex: whole
// 32-bit words first, then the remaining bytes one by one. A null destination does nothing.
void XorBuffers(void* Destination, size_t WordIndex, const void* Source, size_t Length);

// OR of (A[i] XOR B[i]) over all bytes; 0 means equal. Reads every byte, no early exit.
uint8_t TimingSafeMemCompare(const void* A, const void* B, size_t Length);

void PutIntBE(uint32_t Value, uint8_t* Buffer, size_t Position);
void PutUInt64BE(uint64_t Value, uint8_t* Buffer, size_t Position);
