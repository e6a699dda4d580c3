// TBriselFontDescription: a font request of the rendering library; its Hash text is the key
// under which a canvas keeps one shared font per description. Also the resolution of CSS
// font-family lists to a usable family: generic CSS names become fontconfig's aliases, and
// the macOS family names that settings and documents written for that system carry
// (Helvetica, Times, Menlo, ...) stand for the same aliases here. Resolution has no state and
// runs on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "brisel/source/common/Brisel.CssLength.h"
#include "brisel/source/common/Brisel.WebColor.h"

enum class TBriselTextDecorationStyle : uint8_t { tdsSolid, tdsDouble, tdsDotted, tdsDashed, tdsWavy };

struct TBriselFontDescription {
  std::string Family;  // a CSS font-family list
  float Size = 0;      // CSS pixels
  uint8_t Style = 0;   // 1 italic
  uint8_t Variant = 0;  // 1 small caps
  int32_t Weight = 400;
  int32_t DecorationLine = 0;
  TBriselCssLength DecorationThickness;
  TBriselTextDecorationStyle DecorationStyle = TBriselTextDecorationStyle::tdsSolid;
  TBriselWebColor DecorationColor{0, 0, 0, 255, true};
  std::string EmphasisStyle;
  TBriselWebColor EmphasisColor{0, 0, 0, 255, true};
  int32_t EmphasisPosition = 0;

  // Defaults; DecorationThickness is left as it is.
  void Init();
  // Family:sz=..:st=..:va=..:w=..:ephs=..:ephc=..:ephp=.. (decorations are not part of it).
  std::string Hash() const;
};

// Answers whether a font family of that name can be used.
using TBriselFontCheckFunc = std::function<bool(const std::string& Name)>;

// The family every resolution falls back to.
inline constexpr const char* BriselFallbackFontFamily = "sans-serif";

// Generic CSS families (compared ignoring ASCII case) to fontconfig's aliases: monospace,
// sans-serif, serif, cursive, fantasy, and system-ui for system-ui, -apple-system and
// BlinkMacSystemFont. Any other name comes back unchanged, in its own case.
std::string MapGenericFamily(std::string_view Name);
// The alias that stands for a family of another platform: the macOS families Helvetica,
// Helvetica Neue, Times, Menlo, Apple Chancery, Papyrus and .AppleSystemUIFont map to the
// fontconfig alias of their kind; any other name gives the empty string.
std::string MapLegacyAlias(std::string_view Name);
// The first usable family of a CSS family list (split at every comma, trimmed, one level of
// quotes removed); "sans-serif" when none is usable.
std::string BriselResolveFontFamily(std::string_view List, const TBriselFontCheckFunc& Check);
// True when the first name of the list is the generic monospace, quoted or not.
bool BriselFontFamilyIsMonospace(std::string_view List);
