// The program's built-in resources by name: raw data (the classic RT_RCDATA type) embedded at
// build time from resources/data/. The bytes stay valid for the life of the program.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/Base.Streams.h"

inline constexpr uint16_t RT_RCDATA = 10;

// Whether a resource of that name and type exists.
bool ResourceExists(std::string_view Name, uint16_t Type = RT_RCDATA);
// The resource's bytes, or an empty view.
std::string_view ResourceData(std::string_view Name, uint16_t Type = RT_RCDATA);
// A read-only stream over the resource; null when there is none.
std::unique_ptr<TStream> CreateResourceStream(std::string_view Name, uint16_t Type = RT_RCDATA);
