// Poly1305 in radix 2^64: the accumulator record and one block's step, shared by the cipher
// and by the native routine that absorbs blocks between ChaCha20's vector rounds, where the
// scalar multiplier is otherwise idle. A block costs six products instead of the twenty-five
// of 26-bit limbs. Clamping leaves r1 divisible by 4, so r1·2^128 ≡ (5·r1 / 4) mod p.
#pragma once

#include <cstdint>

struct TVarrowCryptoPoly64 {
  uint64_t H0 = 0, H1 = 0, H2 = 0;  // h: two words and the few bits above them
  uint64_t R0 = 0, R1 = 0, S1 = 0;  // r, and r1 + r1 / 4
};

// h := (h + m + HiBit·2^128)·r mod 2^130 - 5 for one block m = M1·2^64 + M0. h leaves
// partly reduced: H2 below 5.
inline __attribute__((always_inline)) void VarrowCryptoPoly64Step(uint64_t& H0, uint64_t& H1, uint64_t& H2,
                                                                  uint64_t R0, uint64_t R1, uint64_t S1,
                                                                  uint64_t M0, uint64_t M1, uint64_t HiBit) {
  using u128 = unsigned __int128;
  u128 T = u128{H0} + M0;
  H0 = static_cast<uint64_t>(T);
  T = u128{H1} + M1 + static_cast<uint64_t>(T >> 64);
  H1 = static_cast<uint64_t>(T);
  H2 += HiBit + static_cast<uint64_t>(T >> 64);
  // h below 2^132, r0 and 5·r1/4 below 2^61: the sums stay below 2^127.
  const u128 D0 = u128{H0} * R0 + u128{H1} * S1;
  u128 D1 = u128{H0} * R1 + u128{H1} * R0 + u128{H2} * S1;
  uint64_t D2 = H2 * R0;
  H0 = static_cast<uint64_t>(D0);
  D1 += static_cast<uint64_t>(D0 >> 64);
  H1 = static_cast<uint64_t>(D1);
  D2 += static_cast<uint64_t>(D1 >> 64);
  // Bits from 2^130 up come back as 5 times their value (below 2^64 for D2 below 2^63.7).
  const uint64_t Fold = (D2 & ~uint64_t{3}) + (D2 >> 2);
  H2 = D2 & 3;
  T = u128{H0} + Fold;
  H0 = static_cast<uint64_t>(T);
  T = u128{H1} + static_cast<uint64_t>(T >> 64);
  H1 = static_cast<uint64_t>(T);
  H2 += static_cast<uint64_t>(T >> 64);
}
