/*
 * Looks embedded resources up in a table built into the program: a classic name is first turned
 * into its file path, and only RT_RCDATA with a non-empty name can match.
 */
#include "platform/widgets/Widgets.Resources.h"

#include "resources/Resources.h"

namespace {

// Classic resource names of files under resources/data/.
std::string_view ResourceFile(std::string_view Name) {
  if (Name == "MAIN_ICON") return "icons/hostwatch.svg";
  return Name;
}

}  // namespace

std::string_view ResourceData(std::string_view Name, uint16_t Type) {
  if (Type != RT_RCDATA || Name.empty()) return {};
  return HwFindResource(ResourceFile(Name));
}

bool ResourceExists(std::string_view Name, uint16_t Type) {
  if (Type != RT_RCDATA || Name.empty()) return false;
  Name = ResourceFile(Name);
  for (const THwResource* R = GHwResources; R->Name != nullptr; ++R)
    if (Name == R->Name) return true;
  return false;
}

std::unique_ptr<TStream> CreateResourceStream(std::string_view Name, uint16_t Type) {
  // Tested by existence and not by an empty view, so a resource of zero bytes still gets a stream.
  if (!ResourceExists(Name, Type)) return nullptr;
  const std::string_view Data = ResourceData(Name, Type);
  return std::make_unique<TReadOnlyMemoryStream>(Data.data(), static_cast<int64_t>(Data.size()));
}
