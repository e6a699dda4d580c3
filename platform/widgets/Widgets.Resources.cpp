#include "platform/widgets/Widgets.Resources.h"

#include "resources/Resources.h"

std::string_view ResourceData(std::string_view Name, uint16_t Type) {
  if (Type != RT_RCDATA || Name.empty()) return {};
  return HwFindResource(Name);
}

bool ResourceExists(std::string_view Name, uint16_t Type) {
  if (Type != RT_RCDATA || Name.empty()) return false;
  for (const THwResource* R = GHwResources; R->Name != nullptr; ++R)
    if (Name == R->Name) return true;
  return false;
}

std::unique_ptr<TStream> CreateResourceStream(std::string_view Name, uint16_t Type) {
  if (!ResourceExists(Name, Type)) return nullptr;
  const std::string_view Data = ResourceData(Name, Type);
  return std::make_unique<TReadOnlyMemoryStream>(Data.data(), static_cast<int64_t>(Data.size()));
}
