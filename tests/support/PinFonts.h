// Include once per test executable that measures or draws text: before the first font lookup
// it points fontconfig at tests/data/fonts/fonts.conf, which lists only DejaVu.
#pragma once

#include <cstdlib>

namespace HwTestSupport {
inline const bool FontsPinned = [] {
  setenv("FONTCONFIG_FILE", HW_SOURCE_DIR "/tests/data/fonts/fonts.conf", 1);
  return true;
}();
}  // namespace HwTestSupport
