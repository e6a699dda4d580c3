// TBriselFontDescription: a font request of the rendering library; its Hash text is the key
// under which a canvas keeps one shared font per description.
#pragma once

#include <cstdint>
#include <string>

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
