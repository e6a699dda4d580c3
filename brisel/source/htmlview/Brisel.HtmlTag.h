// TBriselHtmlTag: the element class of every HTML element and the base of the concrete element
// classes. It keeps the element's attributes with an index of its class names and its id, the
// dynamic pseudo-classes (hover, active, focus, ...) that the mouse handlers switch, and it
// matches CSS selectors against itself and its neighbours in the tree. Like every element it is
// owned by the document's registry; its children are linked, not owned. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "brisel/source/htmlview/Brisel.Element.h"
#include "brisel/source/htmlview/Brisel.Style.h"

class TBriselContainer;

class TBriselHtmlTag : public TBriselElement {
 public:
  explicit TBriselHtmlTag(TBriselDocument* Document);
  ~TBriselHtmlTag() override;

  void SelectAll(const TBriselCssSelector& Selector, TBriselElementList& List) override;
  // The child's parent becomes this element; false for no child.
  bool AppendChild(TBriselElement* Child) override;
  // AppendChild when Before is none; false when Before is not a child.
  bool InsertBefore(TBriselElement* Child, TBriselElement* Before) override;
  // False unless this element is the child's parent.
  bool RemoveChild(TBriselElement* Child) override;
  void ClearRecursive() override;
  int32_t GetId() const override { return FId; }
  int32_t GetTag() const override { return FTag; }
  std::string GetTagName() const override;
  void SetTagName(std::string_view Name) override;
  void SetData(std::string_view Text) override;
  // Stores the value under the name as given; class and id (any case) also refresh the indexes,
  // lower-cased in quirks mode.
  void SetAttr(std::string_view Name, std::string_view Value) override;
  std::string GetAttr(std::string_view Name, std::string_view Default) const override;
  uint32_t Select(const TBriselCssSelectorList& Selectors, bool ApplyPseudo) override;
  uint32_t SelectSel(const TBriselCssSelector& Selector, bool ApplyPseudo) override;
  uint32_t SelectCompound(const TBriselCompoundSelector& Compound, bool ApplyPseudo) override;
  TBriselElement* FindAncestor(const TBriselCssSelector& Selector, bool ApplyPseudo, bool* PseudoFlag) override;
  TBriselElement* FindAdjacentSibling(const TBriselElement* Element, const TBriselCssSelector& Selector,
                                      bool ApplyPseudo, bool* PseudoFlag) override;
  TBriselElement* FindSibling(const TBriselElement* Element, const TBriselCssSelector& Selector, bool ApplyPseudo,
                              bool* PseudoFlag) override;
  // Switching focus switches focus-within on the element and all its ancestors with it.
  bool SetPseudoClass(int32_t PseudoClassId, bool On) override;
  bool IsWhiteSpace() const override { return false; }
  bool IsBody() const override { return false; }
  bool IsBreak() const override { return false; }
  bool IsReplaced() const override { return false; }
  // hover on the element and its ancestors.
  bool OnMouseOver() override;
  // hover and active off on the element and its ancestors.
  bool OnMouseLeave() override;
  // active on the element and its ancestors.
  bool OnLButtonDown() override;
  // active off on the element and its ancestors, then OnClick when IsClick.
  bool OnLButtonUp(bool IsClick) override;
  // The container may consume the click; otherwise it bubbles to the parent, never into the root.
  void OnClick() override;
  bool IsNthChild(const TBriselElement* Element, int32_t A, int32_t B, bool OfType,
                  const TBriselCssSelectorList* Selectors) override;
  bool IsNthLastChild(const TBriselElement* Element, int32_t A, int32_t B, bool OfType,
                      const TBriselCssSelectorList* Selectors) override;
  bool IsOnlyChild(const TBriselElement* Element, bool OfType) override;
  std::string DumpGetName() const override;

  // An anonymous element styled by StyleText, whose parent link is Parent (it is not added to
  // Parent's children); the caller registers it with the document.
  static std::unique_ptr<TBriselHtmlTag> CreateAnonymous(TBriselElement* Parent, std::string_view StyleText);

  TBriselDocumentMode GetDocumentMode() const;
  TBriselContainer* GetDocContainer() const;
  bool HasAttr(std::string_view Name) const { return FAttributes.contains(Name); }
  // button, fieldset, input, optgroup, option, select, textarea.
  bool IsDisableableType() const;
  // Disabled itself, or inside a disabled fieldset and not inside that fieldset's first legend.
  bool IsEffectivelyDisabled() const;
  // :lang() tests the document's language, not the element's own lang attribute.
  bool MatchDocLang(std::string_view Language) const;
  // No children but comments, generated elements and text runs without text.
  bool IsEmptyForSelector();
  // The index of a child, -1 when it is none; walking the siblings in order costs constant time
  // per step.
  int32_t ChildIndex(const TBriselElement* Child);
  uint32_t SelectPseudoClass(const TBriselAttrSelector& Test);
  uint32_t SelectAttribute(const TBriselAttrSelector& Test) const;

  const std::vector<std::string>& ClassNames() const { return FClassNames; }
  const std::vector<int32_t>& ClassIds() const { return FClassIds; }  // ascending
  const std::vector<int32_t>& PseudoClasses() const { return FPseudoClasses; }
  bool HasPseudoClass(int32_t Id) const;

 protected:
  int32_t FTag = -1;
  int32_t FId = -1;
  std::vector<std::string> FClassNames;  // in attribute order, duplicates kept
  std::vector<int32_t> FClassIds;        // interned class names, ascending
  TBriselStyle FStyle;                   // the declared values the cascade collects
  std::map<std::string, std::string, std::less<>> FAttributes;
  std::vector<int32_t> FPseudoClasses;  // dynamic pseudo-classes that are on, no duplicates
  // Counter bookkeeping of the cascade; absent until needed.
  std::unique_ptr<TBriselCounterMap> FCounterIncrements;
  std::unique_ptr<TBriselCounterMap> FCounterResets;
  std::unique_ptr<TBriselCounterMap> FSavedCounterResets;
  bool FCounterRestyle = false;
  int32_t FChildIndexCache = 0;

 private:
  // Sets or clears a pseudo-class on this element and every ancestor; true when any changed.
  bool SetPseudoClassUpwards(int32_t PseudoClassId, bool On);
  // Whether a sibling counts for :nth-child/:nth-of-type; text runs and generated elements never do.
  bool CountsForNth(TBriselElement* Child, const TBriselElement* Element, bool OfType,
                    const TBriselCssSelectorList* Selectors);
};

// Integer list helpers of the selector matching.
bool ListContainsInt(const std::vector<int32_t>& List, int32_t Value);
bool ListContainsIntSorted(const std::vector<int32_t>& List, int32_t Value);  // List ascending
void SortIntVector(std::vector<int32_t>& List);
