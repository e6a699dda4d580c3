// TBriselElBefore and TBriselElAfter: the ::before and ::after pseudo-elements, real elements of
// the tree placed first and last among their originating element's children. The cascade hands
// them the declarations of their rules; the content value becomes child nodes: text and space
// runs for strings, attribute values and counters, image elements for url(). The pseudo-element
// is registered with the document; its generated children are not: it owns them. Children
// replaced by new content are kept (retired) until the document's next render-tree rebuild,
// because boxes of the old tree may still point to them; unchanged content keeps its nodes and
// so its boxes. This unit installs the element base's factory for generated elements when the
// program starts. Main thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "brisel/source/htmlview/Brisel.HtmlTag.h"

class TBriselElBeforeAfterBase : public TBriselHtmlTag {
 public:
  TBriselElBeforeAfterBase(TBriselDocument* Document, bool IsBefore);
  ~TBriselElBeforeAfterBase() override;

  // Merges the style like any element, then regenerates the children from its content value
  // when that yields something whose nodes differ from the current ones. Content that yields
  // nothing (none, normal, the quote keywords, no content declaration) keeps what is there.
  void AddStyle(const TBriselStyle& Style) override;
  // The generated children too: the document's registry does not reach them.
  void ClearRenders() override;

  // Frees the retired children; the document calls it once the boxes built from them are gone.
  void FlushRetired();
  // Identifies the current children: the text of text nodes, 0x01 src 0x01 for images.
  std::string ContentSignature();
  // Appends one text node per run of non-white-space bytes and one space node per white-space
  // byte (blank, tab, line feed, carriage return, form feed).
  void AddText(std::string_view Text);
  // attr(), counter(), counters() and url(); any other function adds nothing.
  void AddFunction(std::string_view Name, std::string_view Arguments);

  const std::string& ContentText() const { return FContentText; }
  size_t RetiredCount() const { return FRetired.size(); }

 private:
  // Takes ownership of a new generated child and appends it.
  void AppendGenerated(std::unique_ptr<TBriselElement> Child);

  std::string FContentText;  // the content value the current children came from
  // The generated children, in child order; FChildren links the same elements.
  std::vector<std::unique_ptr<TBriselElement>> FGenerated;
  // Children replaced by newer content, kept alive until FlushRetired.
  std::vector<std::unique_ptr<TBriselElement>> FRetired;
};

class TBriselElBefore : public TBriselElBeforeAfterBase {
 public:
  explicit TBriselElBefore(TBriselDocument* Document) : TBriselElBeforeAfterBase(Document, true) {}
};

class TBriselElAfter : public TBriselElBeforeAfterBase {
 public:
  explicit TBriselElAfter(TBriselDocument* Document) : TBriselElBeforeAfterBase(Document, false) {}
};

// The UTF-8 text of the code point in the hexadecimal digits; U+FFFD for digits that do not
// parse, 0, a surrogate or a value above U+10FFFF.
std::string ConvertEscape(std::string_view HexDigits);
// Reads the body of a CSS string that starts at the 0-based byte Pos (just after the opening
// Quote) and returns its value with escapes resolved; Pos is left after the closing quote, or
// at the end of the text when the string is not closed.
std::string ReadCssString(std::string_view Text, size_t& Pos, char Quote);
// A new registered ::before (IsBefore) or ::after element of the document; none without one.
TBriselElement* CreateBeforeAfter(TBriselDocument* Document, bool IsBefore);
