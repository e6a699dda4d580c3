/*
 * Holds the fixed error texts and turns an error code into one by using the code's number as the
 * table index.
 */
#include "varrow/crypto/Varrow.Crypto.Consts.h"

// Entries are matched to codes by position alone, so they must keep the enum's order. An entry too
// few still compiles and leaves a null pointer at the end.
const std::array<const char*, VarrowCryptoErrorCodeCount> VarrowCryptoErrorMessages = {
    "An internal cryptographic operation failed",
    "One or more input arguments are invalid",
    "Integer underflow produced a negative value",
    "Integer overflow produced a positive value",
    "The integer has no modular inverse",
    "Radix must be in the range 2..36",
    "Exponent must not be negative",
    "Failed to compute the width-w non-adjacent form",
    "The elliptic-curve point is at infinity",
    "Elliptic-curve cryptography is not initialized",
    "The elliptic-curve point has an invalid format",
    "The elliptic-curve parameters are invalid",
    "The requested pre-hash type is not supported",
    "The input data has an invalid format",
    "Value cannot be converted to the requested data type",
    "The ASN.1 choice element is not defined",
    "The data type is already set",
    "ASN.1 element was not found",
};

const char* VarrowCryptoErrorMessage(TVarrowCryptoErrorCode Code) {
  // The enum's base type is uint8_t, so the index is never negative and one upper bound check is
  // enough: 17 gives the last text, 18 falls back to entry 0.
  const auto Index = static_cast<size_t>(Code);
  return Index < VarrowCryptoErrorMessages.size() ? VarrowCryptoErrorMessages[Index]
                                                   : VarrowCryptoErrorMessages[0];
}
