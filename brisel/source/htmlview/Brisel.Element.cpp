/*
 * Supplies the behaviour that document-tree elements share and derived classes refine: neutral
 * answers for what a bare element cannot do, layout questions answered from the computed style,
 * and recursive walks over parent and children. Styles come first, since an undeclared inherited
 * property is read from the parent's computed style and CreateRenderItem picks a box class by the
 * computed display. Counters sit in small maps on the elements and are found by searching outwards
 * through earlier siblings and ancestors. After a state change, FindStylesChanges compares
 * selector matches with what was applied and restyles the elements that differ, parents before
 * children.
 */
#include "brisel/source/htmlview/Brisel.Element.h"

#include <algorithm>
#include <cassert>
#include <limits>

#include "brisel/source/common/Brisel.NumCvt.h"
#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/common/Brisel.Utils.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.MediaQuery.h"
#include "brisel/source/htmlview/Brisel.RenderBlock.h"
#include "brisel/source/htmlview/Brisel.RenderFlex.h"
#include "brisel/source/htmlview/Brisel.RenderInline.h"
#include "brisel/source/htmlview/Brisel.RenderTable.h"

namespace {

// Counters saturate instead of wrapping, so a page cannot make an increment overflow.
int32_t AddSaturated(int32_t A, int32_t B) {
  // The sum is formed in 64 bits, where two 32-bit values cannot overflow, and clamped afterwards:
  // 2147483647 plus 1 stays 2147483647.
  const int64_t Sum = static_cast<int64_t>(A) + B;
  return static_cast<int32_t>(std::clamp<int64_t>(Sum, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Value is written only on success. Callers that report a value after a miss must therefore zero
// it themselves, as PrecedingCounterSibling and FindCounter do.
bool HoldsCounter(const TBriselElement* Element, int32_t NameId, int32_t& Value) {
  const TBriselCounterMap* Map = Element->CounterValues();
  if (!Map) return false;
  const auto It = Map->find(NameId);
  if (It == Map->end()) return false;
  Value = It->second;
  return true;
}

// FormatCounterValue casts a name's position in this list straight to TBriselListStyleType, so the
// order here has to follow the enumeration. A name inserted in the middle shifts the meaning of
// the names after it.
constexpr std::string_view ListStyleTypes =
    "none;circle;disc;square;armenian;cjk-ideographic;decimal;decimal-leading-zero;georgian;hebrew;hiragana;"
    "hiragana-iroha;katakana;katakana-iroha;lower-alpha;lower-greek;lower-latin;lower-roman;upper-alpha;"
    "upper-latin;upper-roman";

}  // namespace

TBriselElement::TBriselElement(TBriselDocument* Document)
    : FDocument(Document) {}

TBriselElement::~TBriselElement() = default;

// FBits holds one of three states: 0 for empty, a plain item pointer for a single item, or a
// vector pointer with kListTag set. A lone item thus needs no allocation, and the tag bit must be
// clear in every item address or the item would be taken for a vector.
void TBriselRenderList::push_back(TBriselRenderItem* Item) {
  assert((reinterpret_cast<uintptr_t>(Item) & kListTag) == 0 && "render items are aligned");
  if (FBits == 0) {
    FBits = reinterpret_cast<uintptr_t>(Item);
  } else if (!IsList()) {
    // The second item moves the list to a heap vector, the earlier item first, so insertion order
    // survives the change of form.
    auto* Items = new std::vector<TBriselRenderItem*>{One(), Item};
    FBits = reinterpret_cast<uintptr_t>(Items) | kListTag;
  } else {
    List()->push_back(Item);
  }
}

// Frees the vector but not the render items, which the list only points to. The delete has to
// precede the reset, because FBits holds the sole pointer to the vector.
void TBriselRenderList::clear() {
  if (IsList()) delete List();
  FBits = 0;
}

// --- neutral virtual bodies ---

void TBriselElement::SelectAll(const TBriselCssSelector&, TBriselElementList&) {}
bool TBriselElement::AppendChild(TBriselElement*) { return false; }
bool TBriselElement::InsertBefore(TBriselElement*, TBriselElement*) { return false; }
bool TBriselElement::RemoveChild(TBriselElement*) { return false; }
void TBriselElement::ClearRecursive() {}
int32_t TBriselElement::GetId() const { return -1; }
int32_t TBriselElement::GetTag() const { return -1; }
std::string TBriselElement::GetTagName() const { return {}; }
void TBriselElement::SetTagName(std::string_view) {}
void TBriselElement::SetData(std::string_view) {}
void TBriselElement::SetAttr(std::string_view, std::string_view) {}
// Handing back the caller's default makes an attribute look absent on an element that stores none.
std::string TBriselElement::GetAttr(std::string_view, std::string_view Default) const { return std::string(Default); }
void TBriselElement::ApplyStylesheet(const TBriselStylesheet&) {}
void TBriselElement::RefreshStyles() {}
void TBriselElement::ComputeStyles(bool) {}
uint32_t TBriselElement::Select(const TBriselCssSelectorList&, bool) { return 0; }
uint32_t TBriselElement::SelectSel(const TBriselCssSelector&, bool) { return 0; }
uint32_t TBriselElement::SelectCompound(const TBriselCompoundSelector&, bool) { return 0; }

// The flag is cleared even though nothing is found, so a caller that reuses one variable for
// several searches does not read an earlier answer. The two sibling searches below do the same.
TBriselElement* TBriselElement::FindAncestor(const TBriselCssSelector&, bool, bool* PseudoFlag) {
  if (PseudoFlag) *PseudoFlag = false;
  return nullptr;
}

// True when the argument lies above this element. The walk starts at the parent, so an element is
// not its own ancestor, and a null argument gives false.
bool TBriselElement::IsAncestor(const TBriselElement* Element) const {
  for (const TBriselElement* E = FParent; E; E = E->FParent)
    if (E == Element) return true;
  return false;
}

TBriselElement* TBriselElement::FindAdjacentSibling(const TBriselElement*, const TBriselCssSelector&, bool,
                                                    bool* PseudoFlag) {
  if (PseudoFlag) *PseudoFlag = false;
  return nullptr;
}

TBriselElement* TBriselElement::FindSibling(const TBriselElement*, const TBriselCssSelector&, bool,
                                            bool* PseudoFlag) {
  if (PseudoFlag) *PseudoFlag = false;
  return nullptr;
}

bool TBriselElement::SetPseudoClass(int32_t, bool) { return false; }
bool TBriselElement::IsWhiteSpace() const { return false; }
bool TBriselElement::IsSpace() const { return false; }
bool TBriselElement::IsComment() const { return false; }
bool TBriselElement::IsBody() const { return false; }
bool TBriselElement::IsBreak() const { return false; }
bool TBriselElement::KeepsWith(const TBriselElement*) const { return false; }
bool TBriselElement::IsText() const { return false; }
bool TBriselElement::IsReplaced() const { return false; }
bool TBriselElement::OnMouseOver() { return false; }
bool TBriselElement::OnMouseLeave() { return false; }
bool TBriselElement::OnLButtonDown() { return false; }
bool TBriselElement::OnLButtonUp(bool) { return false; }
bool TBriselElement::OnLButtonDblClick() { return false; }
void TBriselElement::OnClick() {}
void TBriselElement::OnFocus() {}
void TBriselElement::OnBlur() {}
bool TBriselElement::OnKeyDown(uint16_t, TShiftState) { return false; }
bool TBriselElement::OnUtf8KeyPress(std::string_view) { return false; }
bool TBriselElement::IsFocusable() const { return false; }
bool TBriselElement::OnMouseDrag(float, float) { return false; }
bool TBriselElement::OnMouseWheel(int32_t) { return false; }
std::string TBriselElement::CursorForPoint(float, float) { return FCss->Cursor; }
void TBriselElement::GetText(std::string&) {}
std::string TBriselElement::GetDisplayText() { return {}; }

std::string TBriselElement::GetTextContent() {
  std::string Text;
  GetText(Text);
  return Text;
}

void TBriselElement::SetTextContent(std::string_view) {}
// May run repeatedly on the same tree: attributes are taken once per element, while the
// presentational hints are added on each call, before the children are visited.
void TBriselElement::ParseAttributes() {
  if (!FAttributesTaken) {
    // Set before the call, so a nested ParseAttributes on the same element does not take the
    // attributes twice.
    FAttributesTaken = true;
    TakeAttributes();
  }
  AddPresentationalHints();
  for (size_t I = 0; I < FChildren.size(); ++I) FChildren[I]->ParseAttributes();
}

void TBriselElement::TakeAttributes() {}
void TBriselElement::AddPresentationalHints() {}
void TBriselElement::GetContentSize(TBriselSize&, float) {}
void TBriselElement::AddStyle(const TBriselStyle&) {}
void TBriselElement::Draw(uint64_t, float, float, const TBriselPosition*, TBriselRenderItem*) {}
void TBriselElement::DrawBackground(uint64_t, float, float, const TBriselPosition*, TBriselRenderItem*) {}

bool TBriselElement::IsNthChild(const TBriselElement*, int32_t, int32_t, bool, const TBriselCssSelectorList*) {
  return false;
}

bool TBriselElement::IsNthLastChild(const TBriselElement*, int32_t, int32_t, bool, const TBriselCssSelectorList*) {
  return false;
}

bool TBriselElement::IsOnlyChild(const TBriselElement*, bool) { return false; }
TBriselBackground* TBriselElement::GetBackground(bool) { return nullptr; }
void TBriselElement::ClearRenders() { FRenders.clear(); }
void TBriselElement::ResetStyle() {}

namespace {
// The value of an undeclared property: the parent's when it inherits, else the default.
template <typename T, typename D>
T Undeclared(const TBriselElement& Element, bool Inherited, const D& Default, const TBriselCssField<T>& Field) {
  // The root has no parent, so even an inherited property falls back to the default there.
  // Elsewhere the parent's style is read as it stands, which means a parent must be computed
  // before its children.
  if (Inherited && Element.Parent() != nullptr) return Field(Element.Parent()->Css());
  // The explicit conversion lets D differ from T: GetPropertyString passes a string_view and
  // returns a string.
  return T(Default);
}
}  // namespace

// The property id is ignored, here and in the getters below, because this level knows no
// declarations: each property counts as undeclared, and Field merely picks the member to read from
// the parent's style.
int32_t TBriselElement::GetPropertyInt(int32_t, bool Inherited, int32_t Default,
                                       const TBriselCssField<int32_t>& Field) const {
  return Undeclared(*this, Inherited, Default, Field);
}
TBriselCssLength TBriselElement::GetPropertyLength(int32_t, bool Inherited, const TBriselCssLength& Default,
                                                   const TBriselCssField<TBriselCssLength>& Field) const {
  return Undeclared(*this, Inherited, Default, Field);
}
TBriselWebColor TBriselElement::GetPropertyColor(int32_t, bool Inherited, TBriselWebColor Default,
                                                 const TBriselCssField<TBriselWebColor>& Field) const {
  return Undeclared(*this, Inherited, Default, Field);
}
std::string TBriselElement::GetPropertyString(int32_t, bool Inherited, std::string_view Default,
                                              const TBriselCssField<std::string>& Field) const {
  return Undeclared(*this, Inherited, Default, Field);
}
float TBriselElement::GetPropertyFloat(int32_t, bool Inherited, float Default,
                                       const TBriselCssField<float>& Field) const {
  return Undeclared(*this, Inherited, Default, Field);
}
// Returns the caller's own pointer, without a copy and without inheritance, so the result is valid
// only as long as the default passed in. The other vector getters behave alike.
const std::vector<TBriselCssLength>* TBriselElement::GetPropertyLengthVector(
    int32_t, const std::vector<TBriselCssLength>* Default) const {
  return Default;
}
const std::vector<int32_t>* TBriselElement::GetPropertyIntVector(int32_t,
                                                                 const std::vector<int32_t>* Default) const {
  return Default;
}
const std::vector<TBriselCssSize>* TBriselElement::GetPropertySizeVector(
    int32_t, const std::vector<TBriselCssSize>* Default) const {
  return Default;
}
const TBriselCssTokenList* TBriselElement::GetPropertyTokenVector(int32_t, const TBriselCssTokenList* Default) const {
  return Default;
}
bool TBriselElement::HidesChild(const TBriselElement*) const { return false; }
std::string TBriselElement::DumpGetName() const { return "element"; }

// --- display predicates ---

bool TBriselElement::InNormalFlow() const {
  // Float is not tested, so a floated element still counts as in flow; callers that care must ask
  // IsFloat as well.
  return FCss->Display != cdNone && FCss->Position != cpAbsolute && FCss->Position != cpFixed;
}

bool TBriselElement::IsInline() const {
  switch (FCss->Display) {
    case cdInline: case cdInlineBlock: case cdInlineTable: case cdInlineText: case cdInlineFlex: case cdInlineGrid:
      return true;
    default:
      return false;
  }
}

// The subset of IsInline that leaves out cdInline and cdInlineText.
bool TBriselElement::IsInlineBox() const {
  switch (FCss->Display) {
    case cdInlineBlock: case cdInlineTable: case cdInlineFlex: case cdInlineGrid:
      return true;
    default:
      return false;
  }
}

// Table parts belong neither here nor to IsInline: for a cdTableCell both return false, so one is
// not the negation of the other.
bool TBriselElement::IsBlockBox() const {
  switch (FCss->Display) {
    case cdBlock: case cdListItem: case cdTable: case cdFlex: case cdGrid: case cdFlowRoot:
      return true;
    default:
      return false;
  }
}

bool TBriselElement::IsPositioned() const { return FCss->Position != cpStatic; }

bool TBriselElement::IsFloat() const { return FCss->Float != static_cast<uint8_t>(TBriselElementFloat::efNone); }

bool TBriselElement::IsBlockFormattingContext() const {
  const uint8_t Display = FCss->Display;
  // A plain block directly inside a flex or grid container qualifies through its parent's display
  // alone. The parent is checked for null first because the root has none.
  if (Display == cdBlock && FParent) {
    const uint8_t Outer = FParent->FCss->Display;
    if (Outer == cdFlex || Outer == cdInlineFlex || Outer == cdGrid || Outer == cdInlineGrid) return true;
  }
  switch (Display) {
    case cdInlineBlock: case cdTableCaption: case cdTableCell: case cdFlex: case cdInlineFlex: case cdGrid:
    case cdInlineGrid: case cdFlowRoot:
      return true;
    default:
      break;
  }
  // Reached when the display does not decide it; then being the root, floating, absolute or fixed
  // positioning, or a nonzero Overflow is enough.
  return IsRoot() || IsFloat() || FCss->Position == cpAbsolute || FCss->Position == cpFixed ||
         FCss->Overflow != 0;
}

bool TBriselElement::IsTableSkip() const { return IsSpace() || IsComment() || FCss->Display == cdNone; }

// --- render tree ---

std::unique_ptr<TBriselRenderItem> TBriselElement::CreateRenderItem(TBriselRenderItem* ParentItem) {
  std::unique_ptr<TBriselRenderItem> Item;
  switch (FCss->Display) {
    // Returns before the children are visited, so the whole subtree gets no render items.
    case cdNone: return nullptr;
    case cdInline: case cdInlineText: Item = std::make_unique<TBriselRenderInline>(this); break;
    case cdTable: case cdInlineTable: Item = std::make_unique<TBriselRenderTable>(this); break;
    case cdTableColumn: case cdTableColumnGroup: case cdTableFooterGroup: case cdTableHeaderGroup:
    case cdTableRowGroup:
      Item = std::make_unique<TBriselRenderTablePart>(this);
      break;
    case cdTableRow: Item = std::make_unique<TBriselRenderTableRow>(this); break;
    case cdFlex: case cdInlineFlex: Item = std::make_unique<TBriselRenderFlex>(this); break;
    case cdGrid: case cdInlineGrid: Item = BriselCreateRenderBlock(BriselRenderGridClass, this); break;
    // Table cells, captions, list items and flow roots end up here together with ordinary blocks.
    default: Item = std::make_unique<TBriselRenderBlock>(this); break;
  }
  // Table boxes are listed for the document's table repair, which wraps misplaced ones.
  const uint8_t Display = FCss->Display;
  // The range test relies on the table displays being contiguous in the enumeration, from cdTable
  // to cdTableRowGroup; cdInlineTable lies outside and is tested by itself. The document receives
  // a raw pointer, while ownership stays with the returned unique_ptr.
  if (FDocument && (Display == cdInlineTable || (Display >= cdTable && Display <= cdTableRowGroup)))
    FDocument->AddTabular(Item.get());
  // Linked before the children are built, so a child's CreateRenderItem can already walk up from
  // the item it is given.
  Item->Parent = ParentItem;
  // Children that yield null are left out. The loop iterates FChildren directly, so an override of
  // CreateRenderItem must not alter its parent's child list.
  for (TBriselElement* Child : FChildren)
    if (std::unique_ptr<TBriselRenderItem> ChildItem = Child->CreateRenderItem(Item.get()))
      Item->AddChild(std::move(ChildItem));
  return Item;
}

// --- generated elements ---

bool TBriselElement::IsGeneratedElement() const {
  const int32_t Tag = GetTag();
  return Tag == bsid__tag_before || Tag == bsid__tag_after;
}

// Returns null when no factory is installed or the factory makes nothing, so callers must test the
// result.
TBriselElement* TBriselElement::AddBeforeAfter(bool Before) {
  if (!BriselCreateBeforeAfterFunc) return nullptr;
  TBriselElement* Generated = BriselCreateBeforeAfterFunc(FDocument, Before);
  if (!Generated) return nullptr;
  // front() needs a non-empty list; for a childless element, appending puts the generated element
  // in the same first place.
  if (Before && !FChildren.empty())
    InsertBefore(Generated, FChildren.front());
  else
    AppendChild(Generated);
  return Generated;
}

// --- counters ---

TBriselCounterMap& TBriselElement::OwnCounters() {
  // The map is created on first use, so elements without counters carry just a null pointer, which
  // HoldsCounter tests for.
  if (!FCounterValues) FCounterValues = std::make_unique<TBriselCounterMap>();
  return *FCounterValues;
}

// Finds the nearest earlier sibling that holds the counter itself; descendants of siblings are not
// searched. With siblings holding 1, 4 and none, the third gets the second sibling and 4. Without
// a hit the result is null and Value 0.
TBriselElement* PrecedingCounterSibling(const TBriselElement* Element, int32_t NameId, int32_t& Value) {
  Value = 0;
  const TBriselElement* Parent = Element->Parent();
  if (!Parent) return nullptr;
  const TBriselElementList& Siblings = Parent->Children();
  auto It = std::find(Siblings.rbegin(), Siblings.rend(), Element);
  // Covers an element whose parent does not list it; the increment below would otherwise step
  // beyond the end.
  if (It == Siblings.rend()) return nullptr;
  for (++It; It != Siblings.rend(); ++It)
    if (HoldsCounter(*It, NameId, Value)) return *It;
  return nullptr;
}

// At each level the element itself is asked first, then its earlier siblings from nearest to
// farthest, and only then the parent. The closest counter therefore hides outer ones of the same
// name.
bool TBriselElement::FindCounter(int32_t NameId, TBriselElement*& Owner, int32_t& Value) {
  for (TBriselElement* E = this; E; E = E->FParent) {
    if (HoldsCounter(E, NameId, Value)) {
      Owner = E;
      return true;
    }
    if (TBriselElement* Sibling = PrecedingCounterSibling(E, NameId, Value)) {
      Owner = Sibling;
      return true;
    }
  }
  Owner = nullptr;
  Value = 0;
  return false;
}

void TBriselElement::IncrementCounter(int32_t NameId, int32_t By) {
  TBriselElement* Owner = nullptr;
  int32_t Value = 0;
  if (FindCounter(NameId, Owner, Value)) {
    // The new value goes to the element where the counter was found, not to the one that
    // increments, so later elements that reach the same owner see the running total.
    Owner->OwnCounters()[NameId] = AddSaturated(Value, By);
    return;
  }
  // A counter nobody reset is started where its siblings and their descendants will find it.
  TBriselElement* Target = this;
  // A generated element first stands in for its parent, then the target moves up one level. For a
  // first h2 in body, or its before element, the counter is put on body with By, say 1; the second
  // h2 finds it there and makes it 2. A root without a parent keeps the counter itself.
  if (IsGeneratedElement() && FParent) Target = FParent;
  if (Target->FParent) Target = Target->FParent;
  Target->OwnCounters()[NameId] = By;
}

// Creates or overwrites the counter on this element alone. One of the same name further out keeps
// its value and is merely hidden from this element and its descendants.
void TBriselElement::ResetCounter(int32_t NameId, int32_t Value) { OwnCounters()[NameId] = Value; }

std::string FormatCounterValue(int32_t Value, std::string_view StyleName) {
  const int32_t Index = BriselValueIndex(StyleName, ListStyleTypes, -1);
  // A style name not in the list falls back to plain decimal digits.
  if (Index < 0) return std::to_string(Value);
  return BriselFormatListCounter(Value, static_cast<TBriselListStyleType>(Index));
}

// Counter names are interned when a counter is reset or incremented, so a name that is not in the
// vocabulary has no counter anywhere; looking it up must not grow the vocabulary.
std::string TBriselElement::GetCounterValue(std::string_view Name, std::string_view StyleName) {
  TBriselElement* Owner = nullptr;
  int32_t Value = 0;
  // An unknown name leaves Value at 0, the same result FindCounter gives for a miss, so both cases
  // print a formatted zero.
  if (const int32_t NameId = BriselFindId(Name); NameId >= 0) FindCounter(NameId, Owner, Value);
  return FormatCounterValue(Value, StyleName);
}

std::string TBriselElement::GetCountersValue(const std::vector<std::string>& Args) {
  // The counter name and the separator are both required; the style is optional.
  if (Args.size() < 2) return {};
  const int32_t NameId = BriselFindId(Args[0]);
  // Only quotes are trimmed, so spaces inside them survive: a quoted ". " keeps its trailing
  // blank.
  const std::string Separator = BriselTrim(Args[1], "\"'");
  const std::string Style = Args.size() > 2 ? BriselTrim(Args[2], " \n\r\t\f") : std::string();
  std::vector<std::string> Values;  // innermost first
  // An unknown name starts the loop at null, which leaves Values empty and leads to the single
  // zero below.
  for (const TBriselElement* E = NameId >= 0 ? this : nullptr; E; E = E->FParent) {
    int32_t Value = 0;
    // Gives at most one value per level: the sibling search runs only if the element itself has no
    // counter, so an own value is not joined by that of an earlier sibling.
    if (HoldsCounter(E, NameId, Value) || PrecedingCounterSibling(E, NameId, Value))
      Values.push_back(FormatCounterValue(Value, Style));
  }
  if (Values.empty()) return FormatCounterValue(0, Style);
  std::string Result;
  // Values were gathered from the inside out and are joined in reverse: 3 and then 1, with the
  // separator ".", give "1.3".
  for (auto It = Values.rbegin(); It != Values.rend(); ++It) {
    if (!Result.empty()) Result += Separator;
    Result += *It;
  }
  return Result;
}

// --- re-styling ---

bool TBriselElement::RequiresStylesUpdate() {
  // With no recorded selectors there is nothing whose match could have changed.
  if (!FUsedStyles) return false;
  for (const TBriselUsedSelector& Used : *FUsedStyles) {
    const TBriselCssSelector& Selector = *Used.Selector;
    // A selector whose media query is not in use is passed over, whatever its Applied flag says.
    if (Selector.Media && !Selector.Media->IsUsed()) continue;
    const uint32_t Result = SelectSel(Selector, true);
    // A restyle is due when an applied selector no longer matches, or when one not applied now
    // gives exactly bmfMatched. A nonzero result other than bmfMatched does not trigger one for a
    // selector that was not applied.
    if ((Result == 0 && Used.Applied) || (Result == bmfMatched && !Used.Applied)) return true;
  }
  return false;
}

bool TBriselElement::FindStylesChanges(std::vector<TBriselPosition>& Positions) {
  // Ends the walk at a text run, so neither its selectors nor any children are examined.
  if (IsTextRun()) return false;
  bool Changed = false;
  if (RequiresStylesUpdate()) {
    // The order matters: matches are refreshed before the style is computed from them, and both
    // happen before the children are visited, since those may inherit from the result. A child its
    // parent hides gets display none in place of the computation.
    RefreshStyles();
    if (FParent && FParent->HidesChild(this))
      FCss.Write().Display = cdNone;
    else
      ComputeStyles(true);
    Changed = true;
  }
  // Indexed, not iterated: an override's restyle may change the child list.
  for (size_t I = 0; I < FChildren.size(); ++I)
    if (FChildren[I]->FindStylesChanges(Positions)) Changed = true;
  // True if this element or anything visited below it was restyled. The children are visited even
  // after a change is known, because each may need its own update; Positions is only handed down
  // and gains nothing here.
  return Changed;
}
