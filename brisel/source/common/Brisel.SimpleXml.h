// The forgiving XML reader of the SVG engine: text to a tree of element and text nodes. It
// never rejects a document; it recovers at every step (mismatched end tags close the current
// element, unterminated constructs run to the end) and returns whatever tree it built, or no
// document when there is no root element. Namespace prefixes are dropped from every name.
// ExpandDoctypeEntities is the separate pre-pass that expands internal-subset entities.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

enum class TDOMNodeKind : uint8_t { nkElement = 0, nkText = 1 };

// A node owns its children (FirstChild .. LastChild through NextSibling); siblings and the
// parent are plain back pointers. The tree lives and dies with its document.
class TDOMNode {
 public:
  explicit TDOMNode(TDOMNodeKind Kind) : NodeKind(Kind) {}
  virtual ~TDOMNode();
  TDOMNode(const TDOMNode&) = delete;
  TDOMNode& operator=(const TDOMNode&) = delete;

  TDOMNodeKind NodeKind;
  std::string Text;  // character data of a text node; empty for elements
  TDOMNode* FirstChild = nullptr;
  TDOMNode* LastChild = nullptr;
  TDOMNode* NextSibling = nullptr;
  TDOMNode* PreviousSibling = nullptr;
  TDOMNode* ParentNode = nullptr;

  // Takes ownership of Node and links it as the new last child. Node must not have a parent.
  void AppendChild(std::unique_ptr<TDOMNode> Node);
  bool IsElement() const { return NodeKind == TDOMNodeKind::nkElement; }
};

class TDOMElement : public TDOMNode {
 public:
  explicit TDOMElement(std::string Tag) : TDOMNode(TDOMNodeKind::nkElement), TagName(std::move(Tag)) {}

  std::string TagName;                  // local name, ASCII lower case
  std::vector<std::string> AttrNames;   // local names as written, document order, duplicates kept
  std::vector<std::string> AttrValues;  // parallel to AttrNames

  // The value of the first attribute named exactly Name; empty when there is none (an absent
  // attribute and an empty one read the same).
  const std::string& GetAttribute(std::string_view Name) const;
};

// The root element is not linked as a child: the document has no children and the root has no
// parent.
class TXMLDocument : public TDOMNode {
 public:
  TXMLDocument() : TDOMNode(TDOMNodeKind::nkElement) {}
  std::unique_ptr<TDOMElement> DocumentElement;
};

// Elements whose content is parsed, counting the root as 1: the 257th level keeps its attributes
// but its content is skipped, which bounds the reader's recursion.
inline constexpr int32_t XmlMaxDepth = 256;
// Bytes that entity values may add to a document (and at least one unit per reference, so
// empty values are bounded too).
inline constexpr int64_t XmlEntityBudget = 0x100000;

// Parses UTF-8 text (invalid sequences become U+FFFD; an encoding declaration is ignored).
// Null when the text holds no root element.
std::unique_ptr<TXMLDocument> BriselParseXml(std::string_view Text);

// Work done by one ExpandDoctypeEntities call, for callers that want to see it stay linear.
struct TXmlEntityExpansionStats {
  int64_t BytesScanned = 0;     // bytes of the document and of entity values read
  int64_t References = 0;       // references expanded
  bool BudgetExhausted = false; // expansion stopped early; later references stay as written
};

// Expands the general entities of the DOCTYPE internal subset in the text after it, in place.
// DocStart is the offset of "<!DOCTYPE", DocEnd the offset of the ">" ending it (the text's
// length when there is none). Values are inserted raw (markup in them is parsed later); a
// reference inside a value is expanded only by an entity declared after that value's own, so
// nothing can loop. Every reference costs the value's length, at least 1, from XmlEntityBudget;
// when the budget would go negative, that and every later reference stays as written. One pass
// over the text: the work is linear in the input plus the (bounded) output.
void ExpandDoctypeEntities(std::string& Text, int32_t DocStart, int32_t DocEnd,
                           TXmlEntityExpansionStats* Stats = nullptr);
