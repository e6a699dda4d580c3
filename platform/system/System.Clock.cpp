/*
 * Joins the clock's seconds and nanoseconds into milliseconds: 2 s and 1999999 ns give 2001 whole,
 * or 2001.999999 fractional.
 */
#include "platform/system/System.Clock.h"

#include <time.h>

uint64_t GetTickCount64() {
  timespec Ts;
  clock_gettime(CLOCK_MONOTONIC, &Ts);
  return static_cast<uint64_t>(Ts.tv_sec) * 1000u + static_cast<uint64_t>(Ts.tv_nsec) / 1000000u;
}

double GetTickCountMsF() {
  timespec Ts;
  clock_gettime(CLOCK_MONOTONIC, &Ts);
  return static_cast<double>(Ts.tv_sec) * 1000.0 + static_cast<double>(Ts.tv_nsec) / 1e6;
}
