// Fuzzes the font naming-table reader: any bytes give a well-formed UTF-8 name no longer than
// one 64 KiB string can decode to, read within the data (the sanitizers see every overrun).
// Inputs are copied to a buffer of exactly their size so a read one byte past the end is caught.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "brisel/source/common/Brisel.Utf8.h"
#include "brisel/source/htmlview/Brisel.FontFace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::vector<uint8_t> Copy(Data, Data + Size);
  const std::string Name = BriselGetTtfFamilyName(Copy.data(), Copy.size());
  if (Name.size() > 3 * 65535) std::abort();
  if (BriselSanitizeUtf8(Name) != Name) std::abort();
  if (Size < 12 && !Name.empty()) std::abort();
  return 0;
}
