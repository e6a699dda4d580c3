// Word arithmetic shared by the constant-time multi-word code (the NIST curves and the secret
// modular exponentiation): masks the optimiser cannot turn into branches, and one word of a
// multi-word sum or difference with its carry or borrow.
#pragma once

#include <cstdint>

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

namespace VarrowWords {

using u128 = unsigned __int128;

// Hides a mask from the optimiser so that selections built on it stay arithmetic and cannot be
// turned into branches.
inline uint64_t ValueBarrier(uint64_t V) {
  __asm__("" : "+r"(V));
  return V;
}

// All ones when V is zero, else zero.
inline uint64_t ZeroMask(uint64_t V) { return ValueBarrier(((V | (0 - V)) >> 63) - 1); }

// One word of a multi-word sum or difference with the carry or borrow (0 or 1) in and out.
// On x86-64 these are the add-with-carry and subtract-with-borrow instructions, which GCC
// chains through the carry flag; the u128 form leaves it extra moves for every word.
inline uint64_t AddWithCarry(uint64_t& Out, uint64_t A, uint64_t B, uint64_t Carry) {
#if defined(__x86_64__)
  unsigned long long S;
  const uint64_t C = _addcarry_u64(static_cast<unsigned char>(Carry), A, B, &S);
  Out = S;
  return C;
#else
  const u128 Sum = u128{A} + B + Carry;
  Out = static_cast<uint64_t>(Sum);
  return static_cast<uint64_t>(Sum >> 64);
#endif
}

inline uint64_t SubtractWithBorrow(uint64_t& Out, uint64_t A, uint64_t B, uint64_t Borrow) {
#if defined(__x86_64__)
  unsigned long long D;
  const uint64_t C = _subborrow_u64(static_cast<unsigned char>(Borrow), A, B, &D);
  Out = D;
  return C;
#else
  const u128 D = u128{A} - B - Borrow;
  Out = static_cast<uint64_t>(D);
  return static_cast<uint64_t>(D >> 64) & 1;
#endif
}

}  // namespace VarrowWords
