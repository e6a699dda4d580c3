// TBriselDocument: one HTML page. Its element registry owns every element of the page, parsed or
// created later (generated content, anonymous table wrappers); an element's parent never owns
// it. The registry keeps registration order, which is document order for the parsed page, and
// it is the only way an element leaves the document: unregistering frees the element with its
// subtree after every reference the document holds to them has been dropped.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brisel/source/common/Brisel.CssLength.h"
#include "brisel/source/common/Brisel.Types.h"
#include "brisel/source/htmlview/Brisel.CssSelector.h"

class TBriselContainer;
class TBriselElement;
class TBriselRenderItem;

class TBriselDocument {
 public:
  // Container may be none; the document never frees it.
  explicit TBriselDocument(TBriselContainer* Container);
  ~TBriselDocument();
  TBriselDocument(const TBriselDocument&) = delete;
  TBriselDocument& operator=(const TBriselDocument&) = delete;

  // Appends the element to the registry, which owns it from then on; returns it.
  TBriselElement* RegisterElement(std::unique_ptr<TBriselElement> Element);
  // Removes the element and its whole subtree from the document and frees the registered ones;
  // the element is also dropped from its parent's child list. An element that is not
  // registered is forgotten and its registered descendants freed; the caller still owns it.
  void UnregisterElement(TBriselElement* Element);
  // Drops every reference the document holds to the element, without freeing it.
  void ForgetElement(TBriselElement* Element);
  // The first registered element, not a generated one, with that id attribute; in quirks mode
  // the id is compared lower-cased, as the parser stores it.
  TBriselElement* GetElementById(std::string_view Id) const;
  // GetElementById, else the first registered element, not a generated one, whose name
  // attribute equals Name exactly.
  TBriselElement* FindAnchorTarget(std::string_view Name) const;
  // Whether the document language (the root's lang attribute) matches the language range:
  // en matches en and en-US but not eng; en-US does not match en. ASCII case is ignored.
  bool MatchLang(std::string_view Lang) const;

  TBriselElement* Root() const { return FRoot; }
  TBriselContainer* Container() const { return FContainer; }
  TBriselDocumentMode Mode() const { return FMode; }
  const std::vector<std::unique_ptr<TBriselElement>>& Elements() const { return FElements; }

  // --- lengths and the render tree, for layout ---
  // A CSS length in pixels: percentages of Base, font-relative units by Metrics, rem by the
  // root's font size (16 without a root), viewport units by FMediaFeatures; keywords give 0.
  float ToPixels(const TBriselCssLength& Length, const TBriselFontMetrics& Metrics, float Base) const;
  // The root box; none before the render tree is built.
  TBriselRenderItem* RootRender() const { return FRootRender.get(); }
  // Records the screen area of a fixed box (the list is cleared before each positioned layout).
  void AddFixedBox(const TBriselPosition& Box) { FFixedBoxes.push_back(Box); }
  TBriselMediaFeatures FMediaFeatures;
  std::unique_ptr<TBriselRenderItem> FRootRender;
  std::vector<TBriselPosition> FFixedBoxes;

  // Text runs, spaces, comments and anonymous wrappers (no tag) and ::before / ::after.
  static bool IsGenerated(const TBriselElement* Element);

  // The fields below are set by the tree builder, input dispatch and text selection.
  TBriselElement* FRoot = nullptr;
  TBriselContainer* const FContainer;
  TBriselDocumentMode FMode = TBriselDocumentMode::dmNoQuirks;
  // References that must never dangle: ForgetElement clears them.
  TBriselElement* FOverElement = nullptr;
  TBriselElement* FDownElement = nullptr;
  TBriselElement* FFocusedElement = nullptr;
  TBriselElement* FSelStart = nullptr;
  TBriselElement* FSelEnd = nullptr;
  TBriselElement* FWordAnchor = nullptr;
  TBriselElement* FTitle = nullptr;
  std::unordered_map<const TBriselElement*, bool> FSelected;  // the selected text elements

 private:
  std::vector<std::unique_ptr<TBriselElement>> FElements;
};
