// TBriselHtmlTag: the element class of every HTML element and the base of the concrete element
// classes. It keeps the element's attributes with an index of its class names and its id, the
// dynamic pseudo-classes (hover, active, focus, ...) that the mouse handlers switch, and it
// matches CSS selectors against itself and its neighbours in the tree. It is the element side
// of the cascade: it merges matching rules, its presentational hints and its style attribute
// into its declared values, keeps the generated ::before and ::after elements and the CSS
// counters in step with them, and hands the declared values to the compute pass. Like every
// element it is owned by the document's registry; its children are linked, not owned. Main
// thread only.
//
// Cascade order of one element's declared values, each stage beating the earlier ones at equal
// importance: user-agent rules, presentational hints, author rules, user rules, the style
// attribute. A restyle keeps that order: it re-applies the recorded rules around the element's
// own hints and never repeats the one-time attribute setup.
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
class TBriselStylesheet;

class TBriselHtmlTag : public TBriselElement, public TBriselCustomPropertySource {
 public:
  // The width of the text-decoration lines of a computed style: its text-decoration-thickness
  // in whole pixels (1 to 64), or 1 px for auto and from-font.
  static float DecorationLineWidth(const TBriselCssProperties& Css, const TBriselDocument* Document);
  // The text-decoration lines of a computed style from X1 to X2 over a line box whose top is
  // Top: underline, overline and line-through in the decoration colour, style and width.
  static void DrawDecorationSegment(TBriselContainer& Container, uint64_t Surface, const TBriselCssProperties& Css,
                                    const TBriselDocument* Document, float X1, float X2, float Top);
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
  // The text of every child in order (text as written, comments included).
  void GetText(std::string& Text) override;
  // Replaces the children (freed with their subtrees) by one text node holding Text, registered
  // with the document; an empty text, or no document, leaves no child.
  void SetTextContent(std::string_view Text) override;
  // No intrinsic size: 0 high, and as wide as AvailableWidth for a block, else 0 wide.
  void GetContentSize(TBriselSize& Size, float AvailableWidth) override;

  // --- drawing ---
  // The background, borders and outline for Item, then a list item's marker (clipped to the
  // content box when the overflow is not visible). (X, Y) is the origin Item's Pos is relative
  // to; a Clip that the border box does not meet draws nothing (the root paints anyway).
  void Draw(uint64_t Surface, float X, float Y, const TBriselPosition* Clip, TBriselRenderItem* Item) override;
  // Where Item's content box is painted when the box is drawn at (X, Y): moved, rounded to whole
  // pixels. False when it is empty or misses the clip rectangle (when one is given).
  static bool PaintedContentBox(const TBriselRenderItem& Item, float X, float Y, const TBriselPosition* Clip,
                                TBriselPosition& Content);
  // For controls that draw their own face unless the author styled one: a border style of its
  // own (dotted or later) or border-left-style declared for it; a visible background colour or
  // background-color declared for it.
  bool HasCustomBorder() const;
  bool HasCustomBackground() const;
  // Background layers, borders and outline; an inline box (or table row) split over lines paints
  // each piece, with the left edge on the first piece only and the right edge on the last, and
  // draws its text-decoration lines around replaced content.
  void DrawBackground(uint64_t Surface, float X, float Y, const TBriselPosition* Clip,
                      TBriselRenderItem* Item) override;
  // OwnOnly: the element's own background, none when it paints nothing. Otherwise the one
  // painting uses: the root paints the body's background when it has none of its own, and such
  // a body then paints none.
  TBriselBackground* GetBackground(bool OwnOnly) override;
  // The marker of a list item whose content box on the surface is Pos: a bullet through the
  // container, or the counter text with a full stop right-aligned in the marker box.
  void DrawListMarker(uint64_t Surface, const TBriselPosition& Pos, TBriselRenderItem* Item);
  // The counter text of Index in the element's list-style type, without the full stop.
  std::string GetListMarkerText(int32_t Index) const;
  // The room an inside marker takes at the start of the first line: a counter's text with its
  // full stop and a space in the element's font, or a bullet and a gap of an em; the font size
  // without a container, a font or text.
  float InsideMarkerWidth() const;

  // --- cascade ---
  // Merges the rules of Sheet that match this element and then visits the children that are not
  // text runs. With the sheet's index only the selectors filed under the element's tag, classes
  // and id and the universal ones are tried, in cascade order; without it every selector in the
  // sheet's order. Every matching selector is recorded in the used styles, applied or not.
  void ApplyStylesheet(const TBriselStylesheet& Sheet) override;
  // Re-cascades the subtree after a pseudo-class change from the recorded selectors, children
  // first: recorded rules and the element's own hints in their cascade order, counters adjusted
  // by their differences. Creates and removes no generated element.
  void RefreshStyles() override;
  // Merges the style attribute last, substitutes var() references, computes the record; then
  // the children when Recursive.
  void ComputeStyles(bool Recursive) override;
  // Records where the hints stand among the used selectors, then takes the attributes and adds
  // the hints of the subtree. Element classes override TakeAttributes and AddPresentationalHints.
  void ParseAttributes() final;
  // Merges Style into the declared values and applies its counter properties.
  void AddStyle(const TBriselStyle& Style) override;
  // Empties the declared values and the counter bookkeeping.
  void ResetStyle() override;
  // Style merged into a generated element; nothing when Generated is none.
  static void RestyleBeforeAfter(TBriselElement* Generated, const TBriselStyle& Style);
  // The generated ::before element (the first child, when it is one) or ::after element (the
  // last child); when there is none and Create is set, a new one. A generated element never
  // gets generated elements of its own.
  TBriselElement* GetElementBefore(bool Create);
  TBriselElement* GetElementAfter(bool Create);

  // --- counters of the cascade ---
  // The counter-reset and counter-increment declarations of one rule (not the merged values):
  // names with an optional integer (0 for a reset, 1 for an increment). Resets are recorded and,
  // outside a restyle, applied; increments add up and are applied at once.
  void HandleCounterProperties(const TBriselStyle& Style);
  // Undoes this element's increments and, unless a restyle is already running, starts one:
  // the recorded resets are kept aside for EndCounterRestyle.
  void BeginCounterRestyle();
  // Ends a restyle: applies only what changed between the old and the new resets.
  void EndCounterRestyle();
  bool CounterRestyleRunning() const { return FCounterRestyle; }
  // The counter bookkeeping of the cascade; none until a rule needs it.
  const TBriselCounterMap* CounterIncrements() const { return FCounterIncrements.get(); }
  const TBriselCounterMap* CounterResets() const { return FCounterResets.get(); }

  // --- presentational hints ---
  // Attribute values are trimmed of HTML whitespace. A leading run of digits, as a 32-bit value.
  static bool ParseNonNegativeInteger(std::string_view Text, int32_t& Value);
  // A leading run of digits and dots, a percentage when the text ends in "%"; never negative.
  static bool ParseDimensionValue(std::string_view Text, float& Value, bool& IsPercent);
  // ParseDimensionValue, and not 0.
  static bool ParseNonZeroDimensionValue(std::string_view Text, float& Value, bool& IsPercent);
  // A non-negative integer as that many px; nothing for text without leading digits.
  void MapToPixelLengthProperty(int32_t PropId, std::string_view Text);
  // The same, Default px for text without leading digits: the property is always set.
  void MapToPixelLengthPropertyWithDefault(int32_t PropId, std::string_view Text, int32_t Default);
  // A dimension as px or a percentage; nothing when it does not parse.
  void MapToDimensionProperty(int32_t PropId, std::string_view Text);
  // The same, but 0 sets nothing.
  void MapToDimensionPropertyIgnoreZero(int32_t PropId, std::string_view Text);
  // The align attribute as text-align: center, left and right (any case) as their -webkit-
  // forms, anything else as written.
  void MapAlignToTextAlign(std::string_view Text);

  // --- declared values for the compute pass ---
  int32_t GetPropertyInt(int32_t PropId, bool Inherited, int32_t Default,
                         const TBriselCssField<int32_t>& Field) const override;
  TBriselCssLength GetPropertyLength(int32_t PropId, bool Inherited, const TBriselCssLength& Default,
                                     const TBriselCssField<TBriselCssLength>& Field) const override;
  TBriselWebColor GetPropertyColor(int32_t PropId, bool Inherited, TBriselWebColor Default,
                                   const TBriselCssField<TBriselWebColor>& Field) const override;
  std::string GetPropertyString(int32_t PropId, bool Inherited, std::string_view Default,
                                const TBriselCssField<std::string>& Field) const override;
  float GetPropertyFloat(int32_t PropId, bool Inherited, float Default,
                         const TBriselCssField<float>& Field) const override;
  const std::vector<TBriselCssLength>* GetPropertyLengthVector(
      int32_t PropId, const std::vector<TBriselCssLength>* Default) const override;
  const std::vector<int32_t>* GetPropertyIntVector(int32_t PropId,
                                                   const std::vector<int32_t>* Default) const override;
  const std::vector<TBriselCssSize>* GetPropertySizeVector(
      int32_t PropId, const std::vector<TBriselCssSize>* Default) const override;
  const TBriselCssTokenList* GetPropertyTokenVector(int32_t PropId, const TBriselCssTokenList* Default) const override;
  // Custom properties always inherit: GetCustomProperty (TBriselCustomPropertySource) reads the
  // element's own token list, else the nearest HTML ancestor's.
  const TBriselStyle& CascadedStyle() const override { return *FStyle; }
  const TBriselCustomPropertySource* CustomPropertyParent() const override;
  const TBriselStyle& DeclaredStyle() const { return *FStyle; }
  // An anonymous element styled by StyleText, whose parent link is Parent (it is not added to
  // Parent's children); the caller registers it with the document.
  static std::unique_ptr<TBriselHtmlTag> CreateAnonymous(TBriselElement* Parent, std::string_view StyleText);

  TBriselDocumentMode GetDocumentMode() const;
  TBriselContainer* GetDocContainer() const;
  bool HasAttr(std::string_view Name) const { return FAttributes.contains(Name); }
  // Every attribute by name, as set.
  const std::map<std::string, std::string, std::less<>>& AttributeMap() const { return FAttributes; }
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
  TBriselStyleRef FStyle;                // the declared values the cascade collects, maybe shared
  std::map<std::string, std::string, std::less<>> FAttributes;
  std::vector<int32_t> FPseudoClasses;  // dynamic pseudo-classes that are on, no duplicates
  // Counter bookkeeping of the cascade; absent until needed.
  std::unique_ptr<TBriselCounterMap> FCounterIncrements;
  std::unique_ptr<TBriselCounterMap> FCounterResets;
  std::unique_ptr<TBriselCounterMap> FSavedCounterResets;
  bool FCounterRestyle = false;
  int32_t FChildIndexCache = 0;
  // How many used selectors the last full cascade had recorded when the hints were added; -1
  // when no hints were added since the last ResetStyle.
  int32_t FHintsAt = -1;

 private:
  // The pieces of an inline box (or table row) split over lines.
  void DrawInlineBackground(uint64_t Surface, float X, float Y, const TBriselPosition* Clip, TBriselRenderItem* Item);
  // The underline, overline and line-through of one piece (its content box on the surface).
  void DrawDecorationLines(uint64_t Surface, float X, float Y, const TBriselPosition& Piece, TBriselRenderItem* Item);
  void ApplyCandidate(TBriselCssSelector& Selector);
  // The element a pseudo-element rule matched with Flags styles: this element's generated one
  // (created when Create is set), or this element itself when it is the generated element and
  // the rule is a bare ::before / ::after.
  TBriselElement* PseudoElementTarget(const TBriselCssSelector& Selector, uint32_t Flags, bool Create);
  // Re-applies one recorded selector in a restyle.
  void ReapplyUsed(TBriselUsedSelector& Used);
  // One hint token stored as a normal declaration without base URL.
  void AddHintToken(int32_t PropId, std::unique_ptr<TBriselCssToken> Token);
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
