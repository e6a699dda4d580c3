// TBriselElement: the base of every node of a document's element tree (HTML elements, text runs,
// comments, the generated ::before and ::after elements). It holds the parent link, the children
// in order (not owned: the document's element registry owns every element), the computed-style
// record (shared with the elements whose computed style is equal), the render items made for it
// (not owned), the selectors that matched it in the last cascade and the CSS counters it carries.
// Its virtual operations have neutral bodies here; the HTML element class and the concrete
// element classes override them. The non-virtual part answers layout's questions about the
// computed display, keeps CSS counters and decides whether a pseudo-class change needs a
// restyle. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brisel/source/common/Brisel.Types.h"
#include "brisel/source/htmlview/Brisel.CssProperties.h"
#include "brisel/source/htmlview/Brisel.CssSelector.h"
#include "platform/widgets/Widgets.Controls.h"

class TBriselBackground;
class TBriselDocument;
class TBriselElement;
class TBriselRenderItem;
class TBriselStyle;
class TBriselStylesheet;

using TBriselElementList = std::vector<TBriselElement*>;  // never owns its elements
// Counter name id (a TBriselStringId value) to the counter's value.
using TBriselCounterMap = std::unordered_map<int32_t, int32_t>;

// Match flags of Select, SelectSel and SelectCompound.
enum : uint32_t {
  bmfMatched = 1,         // set on every match
  bmfPseudoSkipped = 2,   // matched only because pseudo-class tests were skipped
  bmfPseudoBefore = 16,   // the rule is for the element's ::before element
  bmfPseudoAfter = 32,    // the rule is for the element's ::after element
};

// Makes a generated ::before (Before true) or ::after element for a document, registered with
// the document (which owns it), or none. Installed at start-up by the generated-content unit;
// while it is empty no ::before or ::after element is ever created.
using TBriselCreateBeforeAfterFunc = TBriselElement* (*)(TBriselDocument* Document, bool Before);
inline TBriselCreateBeforeAfterFunc BriselCreateBeforeAfterFunc = nullptr;

// The render items made for one element, in creation order; not owned. An element has none or
// one almost always (an inline box cut around blocks has more), and a page has one element for
// every word and space, so the list is one word: none, the one box itself, or a tagged pointer
// to a list of its own once a second box comes.
class TBriselRenderList {
 public:
  TBriselRenderList() = default;
  ~TBriselRenderList() { clear(); }
  TBriselRenderList(const TBriselRenderList&) = delete;
  TBriselRenderList& operator=(const TBriselRenderList&) = delete;

  bool empty() const { return FBits == 0; }
  size_t size() const { return IsList() ? List()->size() : (FBits != 0 ? 1 : 0); }
  TBriselRenderItem* operator[](size_t Index) const { return IsList() ? (*List())[Index] : One(); }
  TBriselRenderItem* front() const { return IsList() ? List()->front() : One(); }
  void push_back(TBriselRenderItem* Item);
  void clear();

 private:
  static constexpr uintptr_t kListTag = 1;  // boxes and lists are aligned: bit 0 is free
  bool IsList() const { return (FBits & kListTag) != 0; }
  TBriselRenderItem* One() const { return reinterpret_cast<TBriselRenderItem*>(FBits); }
  std::vector<TBriselRenderItem*>* List() const {
    return reinterpret_cast<std::vector<TBriselRenderItem*>*>(FBits & ~kListTag);
  }

  uintptr_t FBits = 0;  // 0, a box, or an owned list with kListTag set
};

class TBriselElement {
 public:
  explicit TBriselElement(TBriselDocument* Document);
  virtual ~TBriselElement();
  TBriselElement(const TBriselElement&) = delete;
  TBriselElement& operator=(const TBriselElement&) = delete;

  // --- virtual operations; the base bodies are neutral ---
  // Appends this element to List when Selector matches it, then visits the children.
  virtual void SelectAll(const TBriselCssSelector& Selector, TBriselElementList& List);
  // Tree editing links the child to this element; none of them unlinks it from an old parent.
  virtual bool AppendChild(TBriselElement* Child);
  virtual bool InsertBefore(TBriselElement* Child, TBriselElement* Before);
  virtual bool RemoveChild(TBriselElement* Child);
  // Unregisters (and so frees) every child with its subtree and empties the child list.
  virtual void ClearRecursive();
  virtual int32_t GetId() const;   // interned id attribute, -1 for none
  virtual int32_t GetTag() const;  // tag id, -1 for none
  virtual std::string GetTagName() const;
  virtual void SetTagName(std::string_view Name);
  virtual void SetData(std::string_view Text);
  virtual void SetAttr(std::string_view Name, std::string_view Value);
  virtual std::string GetAttr(std::string_view Name, std::string_view Default) const;
  virtual void ApplyStylesheet(const TBriselStylesheet& Sheet);
  virtual void RefreshStyles();
  virtual void ComputeStyles(bool Recursive);
  virtual uint32_t Select(const TBriselCssSelectorList& Selectors, bool ApplyPseudo);
  virtual uint32_t SelectSel(const TBriselCssSelector& Selector, bool ApplyPseudo);
  virtual uint32_t SelectCompound(const TBriselCompoundSelector& Compound, bool ApplyPseudo);
  // PseudoFlag, when given, receives whether the found element matched only by skipping
  // pseudo-class tests.
  virtual TBriselElement* FindAncestor(const TBriselCssSelector& Selector, bool ApplyPseudo, bool* PseudoFlag);
  // True when Element is found walking up from this element's parent.
  virtual bool IsAncestor(const TBriselElement* Element) const;
  // Called on the parent, with the child as Element.
  virtual TBriselElement* FindAdjacentSibling(const TBriselElement* Element, const TBriselCssSelector& Selector,
                                              bool ApplyPseudo, bool* PseudoFlag);
  virtual TBriselElement* FindSibling(const TBriselElement* Element, const TBriselCssSelector& Selector,
                                      bool ApplyPseudo, bool* PseudoFlag);
  // True when the element's pseudo-class state changed.
  virtual bool SetPseudoClass(int32_t PseudoClassId, bool On);
  virtual bool IsWhiteSpace() const;
  virtual bool IsSpace() const;
  virtual bool IsComment() const;
  virtual bool IsBody() const;
  virtual bool IsBreak() const;
  virtual bool KeepsWith(const TBriselElement* Element) const;
  virtual bool IsText() const;
  virtual bool IsReplaced() const;
  // The mouse handlers answer whether a pseudo-class changed (a restyle check is due).
  virtual bool OnMouseOver();
  virtual bool OnMouseLeave();
  virtual bool OnLButtonDown();
  virtual bool OnLButtonUp(bool IsClick);
  virtual bool OnLButtonDblClick();  // handled
  virtual void OnClick();
  virtual void OnFocus();
  virtual void OnBlur();
  virtual bool OnKeyDown(uint16_t Key, TShiftState Shift);  // handled
  virtual bool OnUtf8KeyPress(std::string_view Text);       // handled
  virtual bool IsFocusable() const;
  virtual bool OnMouseDrag(float X, float Y);  // handled
  virtual bool OnMouseWheel(int32_t Delta);    // handled
  // The computed cursor name.
  virtual std::string CursorForPoint(float X, float Y);
  // Appends the element's text to Text.
  virtual void GetText(std::string& Text);
  virtual std::string GetDisplayText();
  virtual std::string GetTextContent();
  virtual void SetTextContent(std::string_view Text);
  // Takes the attributes of the subtree in and adds its presentational hints, element by
  // element in document order: TakeAttributes runs once in an element's life, so calling this
  // again (a rebuild of the cascade) only adds the hints again.
  virtual void ParseAttributes();
  // The one-time setup from the element's own attributes: state such as a text field's value
  // or a check box's checked state, style sheets handed to the document. Never called twice.
  virtual void TakeAttributes();
  // Adds the element's own presentational hints to its declared values, and does nothing else:
  // every restyle calls it again at the hints' place in the cascade.
  virtual void AddPresentationalHints();
  // Leaves Size alone unless the element has an intrinsic size.
  virtual void GetContentSize(TBriselSize& Size, float AvailableWidth);
  virtual void AddStyle(const TBriselStyle& Style);
  // Clip is none for an unclipped paint; Item is the render item being painted.
  virtual void Draw(uint64_t Surface, float X, float Y, const TBriselPosition* Clip, TBriselRenderItem* Item);
  virtual void DrawBackground(uint64_t Surface, float X, float Y, const TBriselPosition* Clip,
                              TBriselRenderItem* Item);
  // Called on the parent: is Element the an+b-th child (of its type, or among the children
  // that match Selectors when a non-empty list is given)?
  virtual bool IsNthChild(const TBriselElement* Element, int32_t A, int32_t B, bool OfType,
                          const TBriselCssSelectorList* Selectors);
  virtual bool IsNthLastChild(const TBriselElement* Element, int32_t A, int32_t B, bool OfType,
                              const TBriselCssSelectorList* Selectors);
  virtual bool IsOnlyChild(const TBriselElement* Element, bool OfType);
  virtual TBriselBackground* GetBackground(bool OwnOnly);
  virtual void ClearRenders();
  virtual void ResetStyle();
  // Called on the parent: whether it keeps Child from being displayed at all.
  virtual bool HidesChild(const TBriselElement* Child) const;
  virtual std::string DumpGetName() const;

  // --- declared values for the compute pass ---
  // Each getter returns the declared value when it has the getter's kind; otherwise, when the
  // property is inherited (Inherited) or declared inherit and there is a parent, the parent's
  // computed value read through Field; otherwise Default. The base class declares nothing, so
  // it only inherits or answers Default.
  virtual int32_t GetPropertyInt(int32_t PropId, bool Inherited, int32_t Default,
                                 const TBriselCssField<int32_t>& Field) const;
  virtual TBriselCssLength GetPropertyLength(int32_t PropId, bool Inherited, const TBriselCssLength& Default,
                                             const TBriselCssField<TBriselCssLength>& Field) const;
  virtual TBriselWebColor GetPropertyColor(int32_t PropId, bool Inherited, TBriselWebColor Default,
                                           const TBriselCssField<TBriselWebColor>& Field) const;
  virtual std::string GetPropertyString(int32_t PropId, bool Inherited, std::string_view Default,
                                        const TBriselCssField<std::string>& Field) const;
  virtual float GetPropertyFloat(int32_t PropId, bool Inherited, float Default,
                                 const TBriselCssField<float>& Field) const;
  // The declared length list (owned by the declared style; the caller copies it) or Default.
  // Lists never inherit.
  virtual const std::vector<TBriselCssLength>* GetPropertyLengthVector(
      int32_t PropId, const std::vector<TBriselCssLength>* Default) const;
  // The same for a declared integer list (keyword indexes), size list and token list (image
  // tokens kept unparsed): the declared list itself, or Default. They never inherit either.
  virtual const std::vector<int32_t>* GetPropertyIntVector(int32_t PropId,
                                                           const std::vector<int32_t>* Default) const;
  virtual const std::vector<TBriselCssSize>* GetPropertySizeVector(
      int32_t PropId, const std::vector<TBriselCssSize>* Default) const;
  virtual const TBriselCssTokenList* GetPropertyTokenVector(int32_t PropId, const TBriselCssTokenList* Default) const;

  // The box of this element and of its subtree, chosen by the computed display, with ParentItem
  // as its parent box; none for display none (the children are then not visited either).
  virtual std::unique_ptr<TBriselRenderItem> CreateRenderItem(TBriselRenderItem* ParentItem);

  // --- accessors ---
  const TBriselCssProperties& Css() const { return *FCss; }
  // The record to change: the element's own copy when it shared one (see TBriselCssRecordRef).
  TBriselCssProperties& CssW() { return FCss.Write(); }
  const TBriselCssRecordRef& CssRecord() const { return FCss; }
  TBriselElement* Parent() const { return FParent; }
  void SetParent(TBriselElement* Value) { FParent = Value; }
  TBriselDocument* GetDocument() const { return FDocument; }
  const TBriselElementList& Children() const { return FChildren; }
  bool Anonymous() const { return FAnonymous; }
  // The selectors of the last cascade; none before the first one.
  const std::vector<TBriselUsedSelector>* UsedStyles() const { return FUsedStyles.get(); }

  // --- display predicates over the computed style ---
  bool InNormalFlow() const;
  bool IsInline() const;
  bool IsInlineBox() const;
  bool IsBlockBox() const;
  bool IsPositioned() const;
  bool IsFloat() const;
  bool IsBlockFormattingContext() const;
  bool IsRoot() const { return FParent == nullptr; }
  bool IsTableSkip() const;

  // A new generated element placed first (::before) or last (::after), or none when no factory
  // is installed or it makes none.
  TBriselElement* AddPseudoBefore() { return AddBeforeAfter(true); }
  TBriselElement* AddPseudoAfter() { return AddBeforeAfter(false); }

  // The generated ::before and ::after elements carry the tag ids bsid__tag_before/_after.
  bool IsGeneratedElement() const;
  // Text runs compute to display inline-text.
  bool IsTextRun() const { return FCss->Display == cdInlineText; }

  void AddRender(TBriselRenderItem* Item) { FRenders.push_back(Item); }
  TBriselRenderItem* GetRenderItem() const { return FRenders.empty() ? nullptr : FRenders.front(); }
  const TBriselRenderList& Renders() const { return FRenders; }

  // --- CSS counters ---
  // The counter in scope here: on an ancestor-or-self, or on a preceding sibling of one. False
  // (Owner none, Value 0) when no counter of that name is in scope.
  bool FindCounter(int32_t NameId, TBriselElement*& Owner, int32_t& Value);
  // Adds By to the counter in scope, or starts one (on the parent) set to By.
  void IncrementCounter(int32_t NameId, int32_t By);
  // Starts the counter on this element.
  void ResetCounter(int32_t NameId, int32_t Value);
  // counter(name, style)
  std::string GetCounterValue(std::string_view Name, std::string_view StyleName);
  // counters(name, separator[, style])
  std::string GetCountersValue(const std::vector<std::string>& Args);
  void ClearCounterValues() { FCounterValues.reset(); }
  // The counters instantiated on this element; none when it holds none.
  const TBriselCounterMap* CounterValues() const { return FCounterValues.get(); }

  // --- re-styling after a pseudo-class change ---
  void ClearUsedStyles() { FUsedStyles.reset(); }
  // Whether some recorded selector would now apply differently.
  bool RequiresStylesUpdate();
  // Restyles every element of the subtree that needs it; true when any did. Positions is
  // passed down unchanged.
  bool FindStylesChanges(std::vector<TBriselPosition>& Positions);

 protected:
  TBriselElement* AddBeforeAfter(bool Before);
  TBriselCounterMap& OwnCounters();

  TBriselElement* FParent = nullptr;
  TBriselDocument* const FDocument;
  TBriselElementList FChildren;
  TBriselCssRecordRef FCss;  // possibly shared with elements of equal style
  TBriselRenderList FRenders;
  std::unique_ptr<std::vector<TBriselUsedSelector>> FUsedStyles;
  std::unique_ptr<TBriselCounterMap> FCounterValues;
  // The flags share the last byte, whose padding the fields of a derived class fill (a text
  // piece's size and break classes): every word of a page is one.
  bool FAnonymous : 1 = false;
  bool FAttributesTaken : 1 = false;  // TakeAttributes has run

  friend class TBriselDocument;  // the registry drops a freed element from its parent's list
};

// A counter value in a list-style-type (case-sensitive keyword); decimal for an empty or
// unknown style name.
std::string FormatCounterValue(int32_t Value, std::string_view StyleName);
// The nearest preceding sibling of Element whose own counters hold NameId, with its value;
// none (Value 0) when there is none.
TBriselElement* PrecedingCounterSibling(const TBriselElement* Element, int32_t NameId, int32_t& Value);
