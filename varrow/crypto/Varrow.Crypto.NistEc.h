// The NIST curves P-256, P-384 and P-521 for everything that touches a secret scalar: the
// ECDHE public key, the ECDH shared secret and ECDSA signing. Field elements are fixed arrays
// of 64-bit words in Montgomery form; every choice that depends on a secret is made with
// masks, scalar multiplication scans its table of multiples in full for every window, and the
// routines wipe what they held (and the stack their helpers used) before returning.
// Verification (public values only) reuses the same fast field with variable-time control.
#pragma once

#include <cstdint>
#include <span>

#include "varrow/crypto/Varrow.Crypto.Types.h"

enum class TVarrowCryptoNistCurve : uint8_t { ncP256 = 0, ncP384 = 1, ncP521 = 2 };

// Size of a coordinate or scalar in bytes: 32, 48 or 66.
int VarrowCryptoNistSize(TVarrowCryptoNistCurve Curve);

// 04 || X || Y of d*G. The private key must be exactly the curve's size and in 1 .. n-1.
TBytes VarrowCryptoNistPublicKey(TVarrowCryptoNistCurve Curve, std::span<const uint8_t> PrivateKey);
// The x-coordinate of d*Q (size bytes, leading zeros kept). Q must be uncompressed, inside
// the field and on the curve.
TBytes VarrowCryptoNistSharedSecret(TVarrowCryptoNistCurve Curve, std::span<const uint8_t> PrivateKey,
                                    std::span<const uint8_t> PeerPublicKey);
// A DER ECDSA signature of Digest with a fresh random nonce for every call.
TBytes VarrowCryptoNistEcdsaSign(TVarrowCryptoNistCurve Curve, std::span<const uint8_t> Digest,
                                 std::span<const uint8_t> PrivateKey);
// ECDSA verification of a strict DER signature against an uncompressed public key. False for
// a malformed or out-of-range signature, an invalid key, or a mismatch; never raises for them.
bool VarrowCryptoNistEcdsaVerify(TVarrowCryptoNistCurve Curve, std::span<const uint8_t> Digest,
                                 std::span<const uint8_t> Signature, std::span<const uint8_t> PublicKey);

// Internal steps, exposed for the tests.
// The Montgomery product A*B/2^256 mod p for the P-256 prime p (A and B below p) by each of its
// forms: the carry-flag assembly (x86-64; the portable form elsewhere), the portable
// specialised form and the generic word-serial product.
enum class TVarrowCryptoNistProduct : uint8_t { npCarryFlag, npPortable, npGeneric };
void VarrowCryptoNistP256Product(TVarrowCryptoNistProduct Kind, uint64_t (&R)[4], const uint64_t (&A)[4],
                                 const uint64_t (&B)[4]);
// The width-5 NAF digits (least significant first) of the value held in the curve's words of a
// field element of nine words; the words above the curve's are ignored whatever they hold.
// Returns the digit count.
int VarrowCryptoNistWnaf(TVarrowCryptoNistCurve Curve, const uint64_t (&Element)[9], int8_t (&Digits)[577]);
