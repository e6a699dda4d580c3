// @font-face rules: the family, weight, style and sources one rule declares. The style sheet
// hands each rule's block to BriselParseFontFaceRule and appends the entry to the document's
// registry; choosing, fetching and installing fonts belong to the container.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "brisel/source/htmlview/Brisel.CssTokenizer.h"

struct TBriselFontFaceSrc {
  std::string Url;     // as written (not resolved)
  std::string Format;  // lower-cased format() hint, or empty
};

class TBriselFontFaceEntry {
 public:
  std::string Family;
  int32_t Weight = 400;  // 1 to 1000
  bool Italic = false;   // italic or oblique
  std::vector<TBriselFontFaceSrc> Sources;
  std::string BaseUrl;
};

using TBriselFontFaceList = std::vector<std::unique_ptr<TBriselFontFaceEntry>>;

// The entry a font-face block declares, or none when it names no family or no source.
std::unique_ptr<TBriselFontFaceEntry> BriselParseFontFaceRule(TBriselCssTokens Tokens, std::string_view BaseUrl);
