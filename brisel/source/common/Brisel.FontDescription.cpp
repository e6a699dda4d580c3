#include "brisel/source/common/Brisel.FontDescription.h"

#include <charconv>

namespace {

// Colour as upper-case hexadecimal R, G, B and, unless fully transparent, A.
std::string ColorText(const TBriselWebColor& C) {
  static const char Digits[] = "0123456789ABCDEF";
  std::string S;
  for (uint8_t V : {C.R, C.G, C.B}) {
    S += Digits[V >> 4];
    S += Digits[V & 15];
  }
  if (C.A != 0) {
    S += Digits[C.A >> 4];
    S += Digits[C.A & 15];
  }
  return S;
}

std::string FloatText(float V) {
  char Buf[32];
  const auto R = std::to_chars(Buf, Buf + sizeof Buf, V, std::chars_format::general);
  return std::string(Buf, R.ptr);
}

}  // namespace

void TBriselFontDescription::Init() {
  const TBriselCssLength Thickness = DecorationThickness;
  *this = TBriselFontDescription{};
  DecorationThickness = Thickness;
}

std::string TBriselFontDescription::Hash() const {
  return Family + ":sz=" + FloatText(Size) + ":st=" + std::to_string(Style) +
         ":va=" + std::to_string(Variant) + ":w=" + std::to_string(Weight) +
         ":ephs=" + EmphasisStyle + ":ephc=" + ColorText(EmphasisColor) +
         ":ephp=" + std::to_string(EmphasisPosition);
}
