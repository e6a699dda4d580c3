// Public suites and outside tools the tests need: on a developer's machine a missing one skips
// its test (a partial run stays useful), but under CI it fails the run with its name, so a green
// CI run proves every suite was read and every tool was there.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

// CI is set (by .ci/run, and by the usual CI services) to anything but empty, "0" or "false".
inline bool SuitesRequired() {
  const char* Value = std::getenv("CI");
  if (Value == nullptr) return false;
  const std::string_view Text = Value;
  return !Text.empty() && Text != "0" && Text != "false";
}

// In a test body or SetUp: skips, or under CI fails, with Message (a stream expression naming
// the suite or tool and where it was looked for). Returns from the function either way.
#define HW_MISSING_SUITE(Message)                                                                \
  do {                                                                                            \
    if (SuitesRequired()) GTEST_FAIL() << "required under CI but missing: " << Message;          \
    GTEST_SKIP() << Message;                                                                      \
  } while (0)
