// ASCII letter case: the one folding and comparison of letter case for protocol words, SQL
// names, host addresses, URI schemes and keywords. Only A-Z and a-z fold; every other byte,
// UTF-8 included, stands for itself, so the result never depends on the locale.
#pragma once

#include <cstddef>
#include <string_view>

constexpr char AsciiToLower(char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C + ('a' - 'A')) : C; }
constexpr char AsciiToUpper(char C) { return C >= 'a' && C <= 'z' ? static_cast<char>(C - ('a' - 'A')) : C; }

// Whether A and B are equal ignoring ASCII letter case.
constexpr bool AsciiSameText(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (std::size_t I = 0; I < A.size(); ++I)
    if (AsciiToLower(A[I]) != AsciiToLower(B[I])) return false;
  return true;
}
