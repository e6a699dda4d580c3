// Fuzzes the image and gradient parser: the first byte picks one of the six gradient functions,
// the rest of the input becomes its arguments, and the whole input is also read as an image
// value of its own. Nothing may crash, and a parsed gradient stays within the stop bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "brisel/source/htmlview/Brisel.CssParser.h"
#include "brisel/source/htmlview/Brisel.CssValues.h"
#include "brisel/source/htmlview/Brisel.Gradient.h"

namespace {

void ReadImages(std::string_view Text) {
  const TBriselCssTokenList Values = BriselCssNormalizeStr(Text, cssNormComponentize | cssNormRemoveWhitespace);
  for (const auto& Token : Values) {
    const auto Image = BriselParseBgImage(Token.get());
    if (Image && Image->Gradient && Image->Gradient->Stops.size() > BriselGradientMaxStops) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static constexpr std::string_view Functions[] = {"linear-gradient(",        "repeating-linear-gradient(",
                                                   "radial-gradient(",        "repeating-radial-gradient(",
                                                   "conic-gradient(",         "repeating-conic-gradient("};
  const std::string_view Text(reinterpret_cast<const char*>(Data), Size);
  ReadImages(Text);
  if (Size == 0) return 0;
  std::string Wrapped(Functions[Data[0] % 6]);
  Wrapped.append(Text.substr(1));
  Wrapped += ')';
  ReadImages(Wrapped);
  return 0;
}
