// Fuzzes the whole page path: any bytes, taken as a page with its own style sheet, are parsed,
// styled, laid out at a wide, a narrow and a zero width, and drawn into an off-screen canvas,
// without crashing, hanging or leaking. The layout must give a finite page size.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.NativeContainer.h"
#include "tests/support/PinFonts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  // One container for every input: making a cairo surface and a font map per input would be
  // most of the time spent.
  static const std::unique_ptr<TBriselNativeContainer> Container =
      TBriselNativeContainer::CreateOffscreen(320, 240, TBriselWebColor::Create(255, 255, 255, 255));
  const std::string Page(reinterpret_cast<const char*>(Data), Size);
  const std::unique_ptr<TBriselDocument> Doc = TBriselDocument::CreateFromString(Page, Container.get(), "", "");
  if (!Doc) return 0;
  for (const float Width : {320.0f, 37.0f, 0.0f}) {
    const float Used = Doc->Render(Width);
    if (!std::isfinite(Used)) std::abort();
    Doc->Draw(0, 0, 0, nullptr);
  }
  return 0;
}
