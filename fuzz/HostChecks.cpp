// EXTRA_CHECKS text from the database: any bytes must load without a crash, and what a load
// keeps must save to a text that loads back to the same list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/Core.HostCheck.h"

// The build instruments only the fuzz target itself, so the reader and the JSON parser are
// compiled into it here to give libFuzzer their coverage; the linker then takes these
// definitions instead of the library's.
#include "core/Core.HostCheck.cpp"    // NOLINT(bugprone-suspicious-include)
#include "core/XmlJson.Json.cpp"      // NOLINT(bugprone-suspicious-include)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  THostChecks Checks;
  Checks.LoadFromJSON(std::string_view(reinterpret_cast<const char*>(Data), Size));
  const std::string Saved = Checks.SaveToJSON();
  THostChecks Again;
  Again.LoadFromJSON(Saved);
  if (Again.SaveToJSON() != Saved) std::abort();
  if (Again.GetCount() != Checks.GetCount()) std::abort();
  // Without probes or unknown entries nothing is stored, so interval and next id start afresh.
  if (!Saved.empty() && (Again.NextId != Checks.NextId || Again.Interval != Checks.Interval)) std::abort();
  for (int32_t I = 0; I < Checks.GetCount(); ++I)
    if (!Again.Items[I]->ConfigEquals(*Checks.Items[I]) || Again.Items[I]->Id != Checks.Items[I]->Id) std::abort();
  return 0;
}
