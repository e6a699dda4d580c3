// EVarrowCryptoError: every failure of the cryptography, with its error code;
// EVarrowCryptoAuthenticationError: an authentication tag that does not match, so that
// callers can tell a forged or damaged message from other failures.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "base/Base.Exception.h"
#include "varrow/crypto/Varrow.Crypto.Consts.h"

class EVarrowCryptoError : public Exception {
 public:
  // The message as given, code seInternalError.
  explicit EVarrowCryptoError(const std::string& Message,
                              TVarrowCryptoErrorCode Code = TVarrowCryptoErrorCode::seInternalError)
      : Exception(Message), ErrorCode(Code) {}
  // The message of the code's table entry.
  explicit EVarrowCryptoError(TVarrowCryptoErrorCode Code)
      : Exception(VarrowCryptoErrorMessage(Code)), ErrorCode(Code) {}

  // The format with each %s or %d replaced by the next argument text, in order ("%%" is a
  // percent sign).
  static EVarrowCryptoError CreateFmt(
      std::string_view Format, std::initializer_list<std::string> Args,
      TVarrowCryptoErrorCode Code = TVarrowCryptoErrorCode::seInternalError);

  TVarrowCryptoErrorCode ErrorCode;
};

class EVarrowCryptoAuthenticationError : public EVarrowCryptoError {
 public:
  using EVarrowCryptoError::EVarrowCryptoError;
};

// printf-like substitution of %s and %d by argument texts, shared by the crypto errors.
std::string VarrowCryptoFormat(std::string_view Format, std::initializer_list<std::string> Args);
