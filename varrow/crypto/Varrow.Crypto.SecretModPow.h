// Base^exponent mod an odd modulus for a secret exponent: the finite-field Diffie-Hellman
// shares of TLS. 64-bit limbs in Montgomery form and fixed 5-bit windows whose table entry is
// read by a masked scan of the whole table, so the operations and memory accesses depend only
// on the byte lengths of the modulus and of the exponent, never on the values. Every
// intermediate lives in wiping storage.
#pragma once

#include <cstdint>
#include <span>

#include "varrow/crypto/Varrow.Crypto.Types.h"

// The power as big-endian bytes of exactly the modulus length. With s = ceil(modulus length / 4):
// raises EVarrowCryptoError "Modulus must not be empty" for an empty modulus, "Integer is wider
// than the modulus" when the base or the exponent is longer than 4·s bytes, "Base must be
// smaller than the modulus" and "Modulus must be odd", checked in that order. An empty or
// all-zero exponent gives 1 mod the modulus.
TBytes VarrowCryptoSecretModPow(std::span<const uint8_t> Base, std::span<const uint8_t> Exponent,
                                std::span<const uint8_t> Modulus);
