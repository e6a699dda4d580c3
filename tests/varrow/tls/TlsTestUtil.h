// Helpers of the TLS tests: expecting an EVarrowTlsError with a given text and alert.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "varrow/crypto/CryptoTestUtil.h"
#include "varrow/tls/Varrow.Tls.Types.h"

namespace tlstest {

using cryptotest::Hex;
using cryptotest::ToHex;

inline TBytes SecureHex(std::string_view Text) {
  const auto Plain = Hex(Text);
  return TBytes(Plain.begin(), Plain.end());
}

// Runs Call and checks that it raises EVarrowTlsError with Alert (and Message, when given).
inline ::testing::AssertionResult RaisesTls(const std::function<void()>& Call, uint8_t Alert,
                                            const std::string& Message = {}) {
  try {
    Call();
  } catch (const EVarrowTlsError& E) {
    if (E.Alert != Alert)
      return ::testing::AssertionFailure() << "alert " << int(E.Alert) << " (" << E.what() << "), expected " << int(Alert);
    if (!Message.empty() && Message != E.what())
      return ::testing::AssertionFailure() << "message '" << E.what() << "', expected '" << Message << "'";
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "no EVarrowTlsError raised";
}

}  // namespace tlstest
