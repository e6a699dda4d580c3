// X25519 (RFC 7748): Diffie-Hellman on Curve25519 with ten signed 32-bit limbs in radix
// 2^25.5, a Montgomery ladder with masked swaps and a fixed inversion chain, so the time
// depends on neither input. Every secret intermediate is wiped before returning.
#pragma once

#include <array>
#include <cstdint>

using T32Bytes = std::array<uint8_t, 32>;

// Output := X25519(Scalar, U), canonical (below p, bit 255 clear). Accepts any inputs and
// never fails; a u-coordinate of small order yields 32 zero bytes, which the caller must
// refuse. Output may alias either input.
void VarrowCryptoX25519(T32Bytes& Output, const T32Bytes& Scalar, const T32Bytes& U);
