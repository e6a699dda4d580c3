// html_tree FILE: parses an HTML file with BriselParseHtml and prints its tree in the html5lib
// tree-construction test format, followed by the document mode. "-" reads standard input.
#include <cstdio>
#include <string>

#include "brisel/source/htmlview/Brisel.HtmlParser.h"
#include "support/HtmlTreeText.h"
#include "support/ReadInput.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: html_tree FILE   (\"-\" reads standard input)\n");
    return 2;
  }
  std::string Html;
  if (!ReadToolInput(argv[1], "html_tree", Html)) return 1;
  const auto Root = BriselParseHtml(std::move(Html));
  std::fputs(BriselHtmlTreeText(*Root).c_str(), stdout);
  static const char* const Modes[] = {"no-quirks", "quirks", "limited-quirks"};
  std::printf("#mode %s\n", Modes[int(Root->DocumentMode)]);
  return 0;
}
