// The error codes of the cryptography and their English messages, indexed by code.
// The codes are used chiefly by the big-integer, elliptic-curve and ASN.1 code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

enum class TVarrowCryptoErrorCode : uint8_t {
  seInternalError = 0,
  seInvalidInputArgs = 1,
  seNegativeUnderflow = 2,
  sePositiveOverflow = 3,
  seValueHasNoInverse = 4,
  seInvalidIntegerRadix = 5,
  seNegativeExponent = 6,
  seWnafFailure = 7,
  sePointAtInfinity = 8,
  seEcNotInitialized = 9,
  seInvalidEcPointFormat = 10,
  seInvalidEllipticCurveParameters = 11,
  seUnsupportedPreHashType = 12,
  seInvalidDataFormat = 13,
  seCannotConvert = 14,
  seChoiceElementNotDefined = 15,
  seDataTypeAlreadySet = 16,
  seElementNotFound = 17,
};

inline constexpr int VarrowCryptoErrorCodeCount = 18;

extern const std::array<const char*, VarrowCryptoErrorCodeCount> VarrowCryptoErrorMessages;

// The message of a code; codes outside the table give the internal-error text.
const char* VarrowCryptoErrorMessage(TVarrowCryptoErrorCode Code);
