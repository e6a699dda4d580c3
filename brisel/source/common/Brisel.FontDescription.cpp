#include "brisel/source/common/Brisel.FontDescription.h"

#include <charconv>

namespace {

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
         ":ephs=" + EmphasisStyle + ":ephc=" + EmphasisColor.ToString() +
         ":ephp=" + std::to_string(EmphasisPosition);
}
