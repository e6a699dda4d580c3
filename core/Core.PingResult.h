// TPingResult: one echo outcome as the ping thread hands it to the host manager. The host keeps
// the values of its newest results (Core.Host); the object itself is freed once they are taken.
#pragma once

#include <cstdint>

#include "base/Base.DateTime.h"

class TPingResult {
 public:
  // Stamps Timestamp with the current local time.
  TPingResult(int32_t Latency, bool Success, int32_t TTL);
  // The same with a given time stamp (results read back or made by tests).
  TPingResult(TDateTime Timestamp, int32_t Latency, bool Success, int32_t TTL)
      : Timestamp(Timestamp), Latency(Latency), Success(Success), TTL(TTL) {}

  TDateTime Timestamp = 0;  // local wall-clock time
  int32_t Latency = -1;     // round trip in whole ms; -1 without a reply or an address
  bool Success = false;     // an echo reply arrived
  int32_t TTL = 0;          // time-to-live or hop limit of the reply; 0 when none
};
