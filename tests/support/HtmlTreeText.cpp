/*
 * Walks the parsed tree depth first and gathers the text in one string: WriteNode turns a node
 * into entries and calls itself for the children, and WriteLine alone adds the prefix, indent and
 * newline.
 */
#include "support/HtmlTreeText.h"

#include <algorithm>
#include <vector>

#include "brisel/source/htmlview/Brisel.HtmlParser.h"

namespace {

// Depth 2 puts four spaces after the "| ". A newline inside Text is kept as it is, so one entry
// can span several lines.
void WriteLine(std::string& Out, int Depth, const std::string& Text) {
  Out += "| ";
  Out.append(size_t(Depth) * 2, ' ');
  Out += Text;
  Out += '\n';
}

void WriteNode(std::string& Out, const TBriselHtmlNode& Node, int Depth) {
  using enum TBriselHtmlNodeType;
  switch (Node.NodeType) {
    case ntText:
    case ntWhitespace: WriteLine(Out, Depth, "\"" + std::string(Node.Text) + "\""); return;
    case ntComment: WriteLine(Out, Depth, "<!-- " + std::string(Node.Text) + " -->"); return;
    // A document node gets no entry of its own, so its children stay at its depth.
    case ntDocument:
      for (const auto& Child : Node.Children) WriteNode(Out, *Child, Depth);
      return;
    case ntElement: break;
  }
  const char* Prefix = Node.Namespace == TBriselHtmlNamespace::nsSvg      ? "svg "
                       : Node.Namespace == TBriselHtmlNamespace::nsMathML ? "math "
                                                                          : "";
  WriteLine(Out, Depth, "<" + std::string(Prefix) + std::string(Node.TagName) + ">");
  // Sorting pointers leaves the node's own attribute order untouched.
  std::vector<const TBriselHtmlAttribute*> Sorted;
  for (const TBriselHtmlAttribute& A : Node.Attributes) Sorted.push_back(&A);
  std::sort(Sorted.begin(), Sorted.end(), [](auto* A, auto* B) { return A->Name < B->Name; });
  for (const TBriselHtmlAttribute* A : Sorted)
    WriteLine(Out, Depth + 1, std::string(A->Name) + "=\"" + std::string(A->Value) + "\"");
  // For an HTML template at depth 1, "content" goes at depth 2 and the children at depth 3; an SVG
  // element of that name gets no such entry.
  int ChildDepth = Depth + 1;
  if (Node.Namespace == TBriselHtmlNamespace::nsHtml && Node.TagName == "template") {
    WriteLine(Out, Depth + 1, "content");
    ChildDepth = Depth + 2;
  }
  for (const auto& Child : Node.Children) WriteNode(Out, *Child, ChildDepth);
}

}  // namespace

std::string BriselHtmlTreeText(const TBriselHtmlNode& Root) {
  std::string Out;
  for (const auto& Child : Root.Children) WriteNode(Out, *Child, 0);
  return Out;
}
