// html_layout FILE WIDTH [HEIGHT]: parses and styles an HTML file as the view does, lays it out
// for a view WIDTH pixels wide and HEIGHT high (default 600) and prints the border box of every
// element that has one as a JSON object per line, in document order and document coordinates.
// "-" reads standard input.
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "support/LayoutDump.h"
#include "support/ReadInput.h"

// fontconfig keeps allocations of its own that no caller can free; in the sanitizer build they
// would fail the tool at exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

bool ParseSize(std::string_view Text, float& Value) {
  const auto R = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  return R.ec == std::errc() && R.ptr == Text.data() + Text.size() && Value > 0 && Value <= 100000;
}

}  // namespace

int main(int argc, char** argv) {
  float Width = 0;
  float Height = 600;
  if ((argc != 3 && argc != 4) || !ParseSize(argv[2], Width) || (argc == 4 && !ParseSize(argv[3], Height))) {
    std::fprintf(stderr, "usage: html_layout FILE WIDTH [HEIGHT]   (\"-\" reads standard input; sizes in px)\n");
    return 2;
  }
  std::string Html;
  if (!ReadToolInput(argv[1], "html_layout", Html)) return 1;
  for (const TLayoutBox& Box : LayoutHtmlBoxes(Html, Width, Height)) std::printf("%s\n", LayoutBoxJson(Box).c_str());
  return 0;
}
