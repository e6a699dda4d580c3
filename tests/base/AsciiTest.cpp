/*
 * Checks that AsciiSameText ignores the case of A to Z and nothing else, and that both case
 * functions can be evaluated at compile time.
 */
#include <gtest/gtest.h>

#include "base/Base.Ascii.h"

TEST(AsciiSameText, FoldsOnlyAsciiLetters) {
  const struct {
    const char* A;
    const char* B;
    bool Same;
    const char* Why;
  } Rows[] = {
      {"Example.COM", "example.com", true, "letters fold both ways"},
      {"", "", true, "empty"},
      {"abc", "abcd", false, "lengths differ"},
      {"@[\\]^_", "`{|}~\x7f", false, "neighbours of the letter ranges are not letters"},
      {"\xc3\x84", "\xc3\xa4", false, "UTF-8 letters stand for themselves"},
      {"ZZ9", "zz9", true, "digits unchanged"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    EXPECT_EQ(AsciiSameText(Row.A, Row.B), Row.Same);
  }
  // '[' comes directly after 'Z', so it catches a letter range that runs one too far.
  static_assert(AsciiToLower('Q') == 'q' && AsciiToUpper('q') == 'Q' && AsciiToLower('[') == '[');
}
