// html_tree FILE: parses an HTML file with BriselParseHtml and prints its tree in the html5lib
// tree-construction test format, followed by the document mode. "-" reads standard input.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "brisel/source/htmlview/Brisel.HtmlParser.h"
#include "support/HtmlTreeText.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: html_tree FILE   (\"-\" reads standard input)\n");
    return 2;
  }
  const std::string Path = argv[1];
  std::string Html;
  if (Path == "-") {
    Html.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::ifstream In(Path, std::ios::binary);
    if (!In) {
      std::fprintf(stderr, "html_tree: cannot open '%s'\n", Path.c_str());
      return 1;
    }
    std::ostringstream Buffer;
    Buffer << In.rdbuf();
    Html = Buffer.str();
  }
  const auto Root = BriselParseHtml(std::move(Html));
  std::fputs(BriselHtmlTreeText(*Root).c_str(), stdout);
  static const char* const Modes[] = {"no-quirks", "quirks", "limited-quirks"};
  std::printf("#mode %s\n", Modes[int(Root->DocumentMode)]);
  return 0;
}
