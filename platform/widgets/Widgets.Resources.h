// The program's built-in resources by name: raw data (the classic RT_RCDATA type) embedded at
// build time from resources/data/, found by their path there ("icons/tray.svg") or by a classic
// resource name ("MAIN_ICON", the program's icon). The bytes stay valid for the life of the
// program.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/Base.Exception.h"
#include "base/Base.Streams.h"

inline constexpr uint16_t RT_RCDATA = 10;

// A resource asked for by name that the program does not have.
class EResNotFound : public Exception {
 public:
  using Exception::Exception;
};

// Whether a resource of that name and type exists.
bool ResourceExists(std::string_view Name, uint16_t Type = RT_RCDATA);
// The resource's bytes, or an empty view.
std::string_view ResourceData(std::string_view Name, uint16_t Type = RT_RCDATA);
// A read-only stream over the resource; null when there is none.
std::unique_ptr<TStream> CreateResourceStream(std::string_view Name, uint16_t Type = RT_RCDATA);
