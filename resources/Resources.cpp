/*
 * Finds embedded data by a linear scan ending at the nameless entry.
 */
#include "resources/Resources.h"

std::string_view HwFindResource(std::string_view Name) {
  for (const THwResource* R = GHwResources; R->Name; ++R)
    if (Name == R->Name) return {reinterpret_cast<const char*>(R->Data), R->Size};
  return {};
}
