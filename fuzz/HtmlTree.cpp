// Fuzzes the HTML parser: any bytes give a tree whose links are consistent (every child points
// back at its parent), whose text nodes are non-empty and of the right kind, whose root holds
// comments and one html element, and whose depth stays near the parser's depth limit. The href
// attributes found are resolved against a base URL on the way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brisel/source/common/Brisel.Url.h"
#include "brisel/source/htmlview/Brisel.HtmlParser.h"

namespace {

bool AllWhitespace(std::string_view S) {
  for (const char C : S)
    if (C != ' ' && C != '\t' && C != '\n' && C != '\r' && C != '\f') return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const auto Root = BriselParseHtml(std::string(reinterpret_cast<const char*>(Data), Size));
  if (!Root || Root->NodeType != TBriselHtmlNodeType::ntDocument) std::abort();
  int HtmlElements = 0;
  for (const auto& C : Root->Children) {
    if (C->NodeType == TBriselHtmlNodeType::ntElement) ++HtmlElements;
    else if (C->NodeType != TBriselHtmlNodeType::ntComment) std::abort();
  }
  if (HtmlElements != 1) std::abort();
  const TBriselUrl Base = TBriselUrl::Create("s://h/a/b?q");
  std::vector<std::pair<const TBriselHtmlNode*, int>> Pending{{Root.get(), 0}};
  while (!Pending.empty()) {
    const auto [N, Depth] = Pending.back();
    Pending.pop_back();
    if (Depth > 2 * int(BriselHtmlMaxOpenElementsHard)) std::abort();
    switch (N->NodeType) {
      case TBriselHtmlNodeType::ntText:
        if (N->Text.empty() || AllWhitespace(N->Text)) std::abort();
        break;
      case TBriselHtmlNodeType::ntWhitespace:
        if (N->Text.empty() || !AllWhitespace(N->Text)) std::abort();
        break;
      case TBriselHtmlNodeType::ntElement:
        if (N->TagName.empty()) std::abort();
        if (N->HasAttribute("href"))
          (void)BriselResolveUrl(Base, TBriselUrl::Create(TBriselUrl::Decode(N->GetAttribute("href"))));
        break;
      default: break;
    }
    for (const auto& C : N->Children) {
      if (C->Parent != N) std::abort();
      Pending.push_back({C, Depth + 1});
    }
  }
  return 0;
}
