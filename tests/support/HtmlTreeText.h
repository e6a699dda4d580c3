// Writes a parsed HTML tree in the html5lib tree-construction test format ("| " lines, two spaces
// per level, attributes sorted by name under their element, template children under "content").
// Shared by the tree-construction conformance test and the html_tree tool, so both print alike.
#pragma once

#include <string>

class TBriselHtmlNode;

// Every node below Root (Root itself is not written), one entry per node, each ending in "\n".
// Our tree has no doctype node, so no "<!DOCTYPE" line is written.
std::string BriselHtmlTreeText(const TBriselHtmlNode& Root);
