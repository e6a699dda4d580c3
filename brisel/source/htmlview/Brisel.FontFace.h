// @font-face rules: the family, weight, style and sources one rule declares, and the registry
// of every rule a document's style sheets declare. The style sheet hands each rule's block to
// BriselParseFontFaceRule and appends the entry to the registry's Entries; choosing, fetching
// and installing fonts belong to the container, which records the outcome in the entry and
// names an installed font with BriselGetTtfFamilyName.
#pragma once

#include <cstddef>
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
  std::vector<TBriselFontFaceSrc> Sources;  // in declaration order
  std::string StyleBaseUrl;                 // of the style sheet that declared the rule
  // Kept by the container: a source was installed / every source failed, the installed font
  // (a canvas handle, 0 for none) and the family name read from the installed data.
  bool Installed = false;
  bool Failed = false;
  uint64_t FontHandle = 0;
  std::string InstalledFamily;
};

using TBriselFontFaceList = std::vector<std::unique_ptr<TBriselFontFaceEntry>>;

// The document's @font-face rules in parse order (all its style sheets). It has no lookup of its
// own: the container scans Entries.
class TBriselFontFaceRegistry {
 public:
  TBriselFontFaceList Entries;
};

// The entry a font-face block declares, or none when it names no family or no source. Unknown
// descriptors are ignored; a later declaration of a descriptor replaces an earlier one.
std::unique_ptr<TBriselFontFaceEntry> BriselParseFontFaceRule(TBriselCssTokens Tokens, std::string_view BaseUrl);
// Appends the url() sources of a src value, each with its format() hint; local() and other
// parts are passed over.
void ParseSrcDescriptor(TBriselCssTokens Value, std::vector<TBriselFontFaceSrc>& Sources);
// S without one pair of matching outer quotes (' or "); otherwise S unchanged.
std::string UnquoteStr(std::string_view S);

// The family name (name id 1) of TrueType / OpenType data, as UTF-8: the first Windows Unicode
// BMP record, else the first Macintosh Roman one; empty when there is none. Every offset and
// length is checked against Size: truncated or hostile data gives the empty text (or the
// Macintosh name found before the damage) and never reads outside Data.
std::string BriselGetTtfFamilyName(const void* Data, size_t Size);
