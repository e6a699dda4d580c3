// Built-in resources (translation table, icons, window layouts) embedded at build time from
// resources/data/. Each is found by its path relative to that folder, e.g. "LANGUAGES.ini".
#pragma once

#include <cstddef>
#include <string_view>

struct THwResource {
  const char* Name;
  const unsigned char* Data;  // NUL-terminated for convenience; Size excludes the NUL
  std::size_t Size;
};

// Last entry has Name == nullptr.
extern const THwResource GHwResources[];

// The resource's bytes, or an empty view when no resource has that name.
std::string_view HwFindResource(std::string_view Name);
