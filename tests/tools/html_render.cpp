// html_render FILE WIDTH HEIGHT OUT.png: parses, styles and lays an HTML file out as the view
// does, for a view WIDTH by HEIGHT pixels, paints it on a white off-screen canvas and writes the
// viewport (scroll 0, one CSS pixel per pixel) as a PNG. "-" reads standard input.
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "support/ReadInput.h"
#include "support/RenderDump.h"

// fontconfig keeps allocations of its own that no caller can free; in the sanitizer build they
// would fail the tool at exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

bool ParseSize(std::string_view Text, int32_t& Value) {
  const auto R = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  return R.ec == std::errc() && R.ptr == Text.data() + Text.size() && Value > 0 && Value <= 8192;
}

}  // namespace

int main(int argc, char** argv) {
  int32_t Width = 0, Height = 0;
  if (argc != 5 || !ParseSize(argv[2], Width) || !ParseSize(argv[3], Height)) {
    std::fprintf(stderr, "usage: html_render FILE WIDTH HEIGHT OUT.png   (\"-\" reads standard input; "
                         "sizes in px, at most 8192)\n");
    return 2;
  }
  std::string Html;
  if (!ReadToolInput(argv[1], "html_render", Html)) return 1;
  const TRenderedPage Page = RenderHtmlPage(Html, Width, Height);
  if (!WriteRenderedPng(Page, argv[4])) {
    std::fprintf(stderr, "html_render: cannot write '%s'\n", argv[4]);
    return 1;
  }
  return 0;
}
