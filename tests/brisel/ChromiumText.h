// Numbers and keywords printed as Chromium's getComputedStyle prints them, for the tests that
// compare the engine with values recorded from Chromium.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brisel/source/common/Brisel.Utils.h"

// At most six significant digits, no trailing zeros.
inline std::string ChromiumNumber(double V) {
  char Buf[32];
  const auto R = std::to_chars(Buf, Buf + sizeof Buf, V == 0 ? 0.0 : V, std::chars_format::general, 6);
  return std::string(Buf, R.ptr);
}

// The keyword at Index of a ";"-separated keyword list; "?" outside the list.
inline std::string ChromiumKeywordAt(std::string_view List, int32_t Index) {
  std::vector<std::string> Items;
  BriselSplitString(List, Items, ";", "", "");
  return Index >= 0 && static_cast<size_t>(Index) < Items.size() ? Items[static_cast<size_t>(Index)] : "?";
}
