// The monotonic clock: milliseconds (and fractional milliseconds for round-trip times) from
// CLOCK_MONOTONIC. Never goes back, unaffected by wall-clock changes.
#pragma once

#include <cstdint>

// Marks "no deadline" in the asynchronous engine and the monitor's tick arithmetic.
inline constexpr uint64_t NO_DEADLINE = ~uint64_t{0};

// Whole milliseconds since an arbitrary start (boot).
uint64_t GetTickCount64();
// The same clock in fractional milliseconds (nanosecond resolution).
double GetTickCountMsF();
