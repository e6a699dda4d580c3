// Content sniffing shared by the SVG back end and the HTML view: whether a text or a buffer is
// an SVG document (its first tag, after an optional byte order mark, blanks, processing
// instructions, comments and a DOCTYPE, begins with "<svg" in any letter case).
#pragma once

#include <cstdint>
#include <string_view>

bool BriselIsLikelySvg(std::string_view Text);
// BriselIsLikelySvg of the first 4096 bytes at most; false for a null buffer or Size <= 0.
bool BriselDataLooksLikeSvg(const void* Data, int32_t Size);
