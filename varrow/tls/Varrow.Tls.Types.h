// What every layer of the TLS client shares. So far: the TLS error, which carries the alert
// code the client reports it with.
#pragma once

#include <cstdint>
#include <string>

#include "base/Base.Exception.h"

class EVarrowTlsError : public Exception {
 public:
  EVarrowTlsError(const std::string& Message, uint8_t AlertCode) : Exception(Message), Alert(AlertCode) {}

  // The TLS AlertDescription sent for this failure.
  uint8_t Alert;
};
