#include "core/Core.PingResult.h"

// Builds a ping outcome, stamped when constructed, after the echo.
TPingResult::TPingResult(int32_t Latency, bool Success, int32_t TTL)
    : Timestamp(Now()), Latency(Latency), Success(Success), TTL(TTL) {}
