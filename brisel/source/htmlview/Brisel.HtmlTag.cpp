/*
 * Implements an HTML element: it keeps attributes, children and pseudo-class state, matches itself
 * against selectors, gathers declared style, and paints backgrounds, borders, decoration lines and
 * list markers. Style moves in stages: ApplyStylesheet records matching rules in FUsedStyles and
 * merges those in force into FStyle, ParseAttributes adds attribute hints and notes their place in
 * that record, and ComputeStyles turns FStyle into FCss, which drawing reads. RefreshStyles
 * replays the record instead of searching the sheets again, so it builds on what the first two
 * stages left behind. Counter changes are taken back and made again around such a replay.
 */
#include "brisel/source/htmlview/Brisel.HtmlTag.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <unordered_map>
#include <utility>

#include "brisel/source/common/Brisel.NumCvt.h"
#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/common/Brisel.Utils.h"
#include "brisel/source/htmlview/Brisel.Background.h"
#include "brisel/source/htmlview/Brisel.Container.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.ElText.h"
#include "brisel/source/htmlview/Brisel.MediaQuery.h"
#include "brisel/source/htmlview/Brisel.RenderItem.h"
#include "brisel/source/htmlview/Brisel.Stylesheet.h"

namespace {

// A collapsed border is drawn whole, centred on its grid line: the box holds only its half
// (Item.Borders). A cell's painted rectangle reaches half a border past its border box on each
// side; the table's outer lines end at its border box. Each side the box draws is the full
// shared width in the box's own style; a side the box has no border on is left to its neighbour.
void CollapsedBorderPaint(const TBriselRenderItem& Item, TBriselBorders& B, TBriselPosition& Rect) {
  const bool Table = Item.Element && (Item.Element->Css().Display == cdTable ||
                                      Item.Element->Css().Display == cdInlineTable);
  const TBriselMargins& Half = Item.Borders;
  if (!Table) Rect.AddMargins(Half);
  // The width from the style decides only whether the side is drawn; the width used comes from the
  // layout. A style width of 1 with a half of 1.5 is drawn 3 wide, and a side of width 0 stays 0.
  for (auto [Side, Width] : {std::pair{&B.Left, Half.Left}, {&B.Right, Half.Right}, {&B.Top, Half.Top},
                             {&B.Bottom, Half.Bottom}})
    if (Side->Width > 0) Side->Width = 2 * Width;
}

constexpr std::string_view HtmlSpaces = " \n\r\t\f";

// Empty pieces are erased, so leading, trailing or doubled spaces add no entry: "  a  b " gives a
// and b. Callers may thus treat each piece as a real word.
std::vector<std::string> SplitAtSpaces(std::string_view Value) {
  std::vector<std::string> Pieces;
  BriselSplitString(Value, Pieces, HtmlSpaces, "", "\"");
  std::erase_if(Pieces, [](const std::string& S) { return S.empty(); });
  return Pieces;
}

// Matching a selector of several descendant or sibling steps tries each ancestor (or earlier
// sibling) for a step, and every try searches again from there for the steps to its left: over a
// chain of n elements a selector of k such steps would cost n to the power k. Neither the tree
// nor any element's state changes while one match runs, so each element's result for a selector
// (a step and everything left of it) is decided once per outermost search and remembered.
class TMatchMemo {
 public:
  // One memo per thread: the depth count and the results are used without a lock, so they must not
  // be shared between threads.
  static TMatchMemo& Get() {
    thread_local TMatchMemo Memo;
    return Memo;
  }
  // The result of E->SelectSel(Selector, ApplyPseudo), remembered while a search runs.
  uint32_t Select(TBriselElement* E, const TBriselCssSelector& Selector, bool ApplyPseudo) {
    // A single compound is decided without searching: nothing to remember.
    if (!Selector.Left) return E->SelectSel(Selector, ApplyPseudo);
    // The key holds bare addresses, which is sound only because the results are dropped when the
    // outermost search ends; an address could belong to another element later. ApplyPseudo belongs
    // to the key because the same pair can give different flags with and without pseudo-class
    // tests.
    const TKey Key{E, &Selector, ApplyPseudo};
    if (const auto It = FResults.find(Key); It != FResults.end()) return It->second;
    const uint32_t Result = E->SelectSel(Selector, ApplyPseudo);
    // The SelectSel call just before can come back here for other elements and add entries of its
    // own, so the result goes in by a fresh insertion and not through the iterator of the earlier
    // lookup.
    FResults.emplace(Key, Result);
    return Result;
  }

  // One search (an ancestor or sibling walk); the results are forgotten when the outermost ends.
  class [[nodiscard]] TSearch {
   public:
    TSearch() : FMemo(Get()) { ++FMemo.FDepth; }
    // A selector with several descendant or sibling steps opens a search inside a search. Only the
    // last one to close clears the results, so the inner walks share what the outer one has
    // already found.
    ~TSearch() {
      if (--FMemo.FDepth == 0 && !FMemo.FResults.empty()) FMemo.FResults.clear();
    }
    // A copy would lower the depth a second time for a single increment and clear the results
    // while an outer search still needs them.
    TSearch(const TSearch&) = delete;
    TSearch& operator=(const TSearch&) = delete;
    TMatchMemo& Memo() const { return FMemo; }

   private:
    TMatchMemo& FMemo;
  };

 private:
  struct TKey {
    const TBriselElement* Element;
    const TBriselCssSelector* Selector;
    bool ApplyPseudo;
    bool operator==(const TKey&) const = default;
  };
  struct THashKey {
    // The selector's hash is multiplied by a large odd constant before the xor, so that two
    // pointers with similar bits do not cancel each other out; ApplyPseudo then flips the lowest
    // bit.
    size_t operator()(const TKey& K) const {
      const size_t A = std::hash<const void*>()(K.Element);
      const size_t B = std::hash<const void*>()(K.Selector);
      return A ^ (B * 0x9E3779B97F4A7C15ull) ^ static_cast<size_t>(K.ApplyPseudo);
    }
  };
  // The number of TSearch objects alive on this thread. FResults may be relied on only while it is
  // above zero.
  int32_t FDepth = 0;
  std::unordered_map<TKey, uint32_t, THashKey> FResults;
};

}  // namespace

// A plain scan for lists kept in no special order, such as FPseudoClasses, which grows in the
// order the states are set.
bool ListContainsInt(const std::vector<int32_t>& List, int32_t Value) {
  return std::find(List.begin(), List.end(), Value) != List.end();
}

// The list must be in ascending order, or the binary search can miss a value that is there.
// SetAttr sorts FClassIds for this reason.
bool ListContainsIntSorted(const std::vector<int32_t>& List, int32_t Value) {
  return std::binary_search(List.begin(), List.end(), Value);
}

void SortIntVector(std::vector<int32_t>& List) { std::sort(List.begin(), List.end()); }

TBriselHtmlTag::TBriselHtmlTag(TBriselDocument* Document) : TBriselElement(Document) {}

TBriselHtmlTag::~TBriselHtmlTag() = default;

// --- tree editing ---

bool TBriselHtmlTag::AppendChild(TBriselElement* Child) {
  // Only the child's parent pointer and this list change. A former parent's list is not touched,
  // so a child that moves has to be taken out there first. The list holds plain pointers and does
  // not own the elements.
  if (!Child) return false;
  Child->SetParent(this);
  FChildren.push_back(Child);
  return true;
}

// A null Before means the end of the list. When Before is not a child here the call returns false
// with nothing changed, because the parent is set only after the search has succeeded.
bool TBriselHtmlTag::InsertBefore(TBriselElement* Child, TBriselElement* Before) {
  if (!Child) return false;
  if (!Before) return AppendChild(Child);
  const auto It = std::find(FChildren.begin(), FChildren.end(), Before);
  if (It == FChildren.end()) return false;
  Child->SetParent(this);
  FChildren.insert(It, Child);
  return true;
}

// Unlinks the child without destroying it. A child whose parent is another element is refused, so
// its links stay as they are.
bool TBriselHtmlTag::RemoveChild(TBriselElement* Child) {
  if (!Child || Child->Parent() != this) return false;
  Child->SetParent(nullptr);
  std::erase(FChildren, Child);
  return true;
}

void TBriselHtmlTag::ClearRecursive() {
  // Taken out first: unregistering a child also drops it from its parent's list.
  const TBriselElementList Children = std::move(FChildren);
  // Makes the list plainly empty instead of leaning on the state a move leaves behind; the
  // unregistering below may search it.
  FChildren.clear();
  if (!FDocument) return;
  for (auto It = Children.rbegin(); It != Children.rend(); ++It) FDocument->UnregisterElement(*It);
}

// --- names and attributes ---

std::string TBriselHtmlTag::GetTagName() const { return BriselStr(FTag); }

void TBriselHtmlTag::SetTagName(std::string_view Name) { FTag = BriselId(Name); }

// An element has no character data of its own, so the text is dropped; its text lives in child
// text elements, as SetTextContent shows.
void TBriselHtmlTag::SetData(std::string_view) {}

// An element without a document counts as being in no-quirks mode, so SetAttr keeps the case of
// its class names and id.
TBriselDocumentMode TBriselHtmlTag::GetDocumentMode() const {
  return FDocument ? FDocument->Mode() : TBriselDocumentMode::dmNoQuirks;
}

TBriselContainer* TBriselHtmlTag::GetDocContainer() const { return FDocument ? FDocument->Container() : nullptr; }

// Stores the attribute and, for class and id, refreshes the derived ids that selectors compare.
// Those ids are computed only here, so a change that went around this method would leave matching
// on old values. GetAttr still returns the text as given, since lower-casing touches only the
// derived form.
void TBriselHtmlTag::SetAttr(std::string_view Name, std::string_view Value) {
  FAttributes.insert_or_assign(std::string(Name), std::string(Value));
  const std::string LowerName = BriselLowerCase(std::string(Name));
  if (LowerName != "class" && LowerName != "id") return;
  // Quirks mode compares class names and ids without case; the selectors are lower-cased too.
  const std::string Text =
      GetDocumentMode() == TBriselDocumentMode::dmQuirks ? BriselLowerCase(std::string(Value)) : std::string(Value);
  // The whole value is one id and is not split: "a b" gives a single id containing a space.
  if (LowerName == "id") {
    FId = BriselIdCS(Text);
    return;
  }
  FClassNames = SplitAtSpaces(Text);
  // Rebuilt from nothing, so classes missing from the new value no longer match.
  FClassIds.clear();
  for (const std::string& Class : FClassNames) FClassIds.push_back(BriselIdCS(Class));
  // The order is needed by the binary searches in SelectCompound and IsUnindexedCandidate. It also
  // puts repeated classes side by side, which ApplyStylesheet uses to skip them: "b a b" keeps
  // three entries, the two for b adjacent.
  SortIntVector(FClassIds);
}

// Default is for an absent attribute only; one that is present but empty gives an empty string.
std::string TBriselHtmlTag::GetAttr(std::string_view Name, std::string_view Default) const {
  const auto It = FAttributes.find(Name);
  return It != FAttributes.end() ? It->second : std::string(Default);
}

std::string TBriselHtmlTag::DumpGetName() const {
  return FTag == -1 ? std::string("anon [html_tag]") : GetTagName() + " [html_tag]";
}

// --- text and size ---

void TBriselHtmlTag::GetText(std::string& Text) {
  for (size_t I = 0; I < FChildren.size(); ++I) FChildren[I]->GetText(Text);
}

void TBriselHtmlTag::SetTextContent(std::string_view Text) {
  ClearRecursive();
  if (!FDocument) return;
  // Empty text adds no child at all, rather than an empty text element. The document takes
  // ownership through RegisterElement, and the child list gets the plain pointer.
  if (!Text.empty()) AppendChild(FDocument->RegisterElement(std::make_unique<TBriselElText>(Text, FDocument)));
  // The new text takes its style, and selectors such as :empty see the change.
  FDocument->Changed();
}

// A block asks for all the available width; any other display reports no width, and the height is
// 0 in both cases.
void TBriselHtmlTag::GetContentSize(TBriselSize& Size, float AvailableWidth) {
  Size.Height = 0;
  Size.Width = FCss->Display == cdBlock ? AvailableWidth : 0;
}

// --- pseudo-class state ---

bool TBriselHtmlTag::HasPseudoClass(int32_t Id) const { return ListContainsInt(FPseudoClasses, Id); }

// Returns whether the state changed, so a caller can tell whether there is anything to restyle.
// Setting a class that is set, or clearing one that is not, has no effect, which also keeps
// duplicates out of the list.
bool TBriselHtmlTag::SetPseudoClass(int32_t PseudoClassId, bool On) {
  const auto It = std::find(FPseudoClasses.begin(), FPseudoClasses.end(), PseudoClassId);
  if (On == (It != FPseudoClasses.end())) return false;
  if (On)
    FPseudoClasses.push_back(PseudoClassId);
  else
    FPseudoClasses.erase(It);
  // Focus marks the element and all its ancestors as focus-within. The nested calls carry the
  // other id, so they do not come back to this branch.
  if (PseudoClassId == bsid_focus) SetPseudoClassUpwards(bsid_focus_within, On);
  return true;
}

// The walk goes on to the top even after an element that did not change, since an ancestor may
// still differ. The result is true if at least one element on the path changed.
bool TBriselHtmlTag::SetPseudoClassUpwards(int32_t PseudoClassId, bool On) {
  bool Changed = false;
  for (TBriselElement* E = this; E; E = E->Parent())
    if (E->SetPseudoClass(PseudoClassId, On)) Changed = true;
  return Changed;
}

bool TBriselHtmlTag::OnMouseOver() { return SetPseudoClassUpwards(bsid_hover, true); }

bool TBriselHtmlTag::OnMouseLeave() {
  // Both calls are made before their results are combined; joined directly with ||, a change in
  // hover would skip the second call and leave the active state set.
  const bool Hover = SetPseudoClassUpwards(bsid_hover, false);
  const bool Active = SetPseudoClassUpwards(bsid_active, false);
  return Hover || Active;
}

bool TBriselHtmlTag::OnLButtonDown() { return SetPseudoClassUpwards(bsid_active, true); }

bool TBriselHtmlTag::OnLButtonUp(bool IsClick) {
  // The active state is gone before the click is reported, so the container's handler sees the
  // element released. What that handler changes is not part of the returned value.
  const bool Changed = SetPseudoClassUpwards(bsid_active, false);
  if (IsClick) OnClick();
  return Changed;
}

// A click climbs from element to element until the container's OnElementClick returns true or the
// root is reached. The root itself is not reported, and an element that is not the root must have
// a parent.
void TBriselHtmlTag::OnClick() {
  if (IsRoot()) return;
  if (TBriselContainer* Container = GetDocContainer(); Container && Container->OnElementClick(this)) return;
  FParent->OnClick();
}

// --- element state that selectors test ---

bool TBriselHtmlTag::IsDisableableType() const {
  switch (FTag) {
    case bsid_button: case bsid_fieldset: case bsid_input: case bsid_optgroup: case bsid_option: case bsid_select:
    case bsid_textarea:
      return true;
    default:
      return false;
  }
}

bool TBriselHtmlTag::IsEffectivelyDisabled() const {
  if (!IsDisableableType()) return false;
  if (HasAttr("disabled")) return true;
  // OnPath is the child of E through which the walk came up, so at a fieldset it tells which of
  // its children holds this element.
  const TBriselElement* OnPath = this;
  for (const TBriselElement* E = FParent; E; OnPath = E, E = E->Parent()) {
    const auto* Fieldset = dynamic_cast<const TBriselHtmlTag*>(E);
    // The continue still runs the loop's step, so OnPath moves up past ancestors that are no
    // disabled fieldset.
    if (!Fieldset || Fieldset->FTag != bsid_fieldset || !Fieldset->HasAttr("disabled")) continue;
    const auto& Children = Fieldset->Children();
    const auto Legend = std::find_if(Children.begin(), Children.end(),
                                     [](const TBriselElement* C) { return C->GetTag() == bsid_legend; });
    // Content of the fieldset's first legend stays enabled. In a disabled fieldset, an input
    // inside the first legend has OnPath equal to that legend and is let through, while one in a
    // second legend is disabled. Being let through does not end the walk, since a disabled
    // fieldset further out can still apply.
    if (Legend == Children.end() || *Legend != OnPath) return true;
  }
  return false;
}

// The language is asked of the document; the element's own attributes play no part, and without a
// document nothing matches.
bool TBriselHtmlTag::MatchDocLang(std::string_view Language) const {
  return FDocument && FDocument->MatchLang(Language);
}

// Comments and generated elements do not count as content, so adding a ::before does not stop
// :empty from matching. Text counts as soon as it has one character, be it a space.
bool TBriselHtmlTag::IsEmptyForSelector() {
  for (TBriselElement* Child : FChildren) {
    if (Child->IsComment() || Child->IsGeneratedElement()) continue;
    if (!Child->IsTextRun()) return false;
    std::string Text;
    Child->GetText(Text);
    if (!Text.empty()) return false;
  }
  return true;
}

// The cached index is only a hint. It is checked against the list before use, so edits to the
// children cost at most a full search. The next slot is tried first because callers often pass
// children in order. The result is -1 for an element that is not a child.
int32_t TBriselHtmlTag::ChildIndex(const TBriselElement* Child) {
  const int32_t Count = static_cast<int32_t>(FChildren.size());
  if (FChildIndexCache + 1 < Count && FChildren[FChildIndexCache + 1] == Child) return ++FChildIndexCache;
  if (FChildIndexCache < Count && FChildren[FChildIndexCache] == Child) return FChildIndexCache;
  const auto It = std::find(FChildren.begin(), FChildren.end(), Child);
  if (It == FChildren.end()) return -1;
  FChildIndexCache = static_cast<int32_t>(It - FChildren.begin());
  return FChildIndexCache;
}

// --- selector matching ---

uint32_t TBriselHtmlTag::SelectAttribute(const TBriselAttrSelector& Test) const {
  const auto It = FAttributes.find(BriselStr(Test.NameId));
  if (It == FAttributes.end()) return 0;
  // Only the element's value is folded here. Test.Value is compared as it stands, so for a
  // case-insensitive test it must already be lower-case.
  const std::string Value = Test.CaseInsensitive ? BriselLowerCase(It->second) : It->second;
  const std::string_view V = Value;
  const std::string_view E = Test.Value;
  bool Pass = false;
  switch (Test.Op) {
    case 0: Pass = true; break;
    case '=': Pass = V == E; break;
    case '~': {
      // An empty operand matches nothing. The ^, $ and * tests below need the same check, because
      // every string starts with, ends with and contains the empty string.
      if (E.empty()) break;
      const auto Pieces = SplitAtSpaces(V);
      Pass = std::find(Pieces.begin(), Pieces.end(), E) != Pieces.end();
      break;
    }
    // With the operand "en" this takes "en" and "en-US" but not "english". The length is tested
    // before the character after the prefix is read.
    case '|': Pass = V == E || (V.starts_with(E) && V.size() > E.size() && V[E.size()] == '-'); break;
    case '^': Pass = !E.empty() && V.starts_with(E); break;
    case '$': Pass = !E.empty() && V.ends_with(E); break;
    case '*': Pass = !E.empty() && V.find(E) != std::string_view::npos; break;
    default: break;  // negative: a test that never matches
  }
  return Pass ? 1 : 0;
}

uint32_t TBriselHtmlTag::SelectPseudoClass(const TBriselAttrSelector& Test) {
  // Without a parent the tests for a place among siblings all fail, so a parentless element is not
  // even a :first-child.
  TBriselElement* Parent = FParent;
  const int32_t A = Test.A;
  const int32_t B = Test.B;
  const TBriselCssSelectorList* Of = Test.SelectorList.get();
  bool Pass = false;
  switch (Test.NameId) {
    case bsid_only_child: Pass = Parent && Parent->IsOnlyChild(this, false); break;
    case bsid_only_of_type: Pass = Parent && Parent->IsOnlyChild(this, true); break;
    // The pair 0 and 1 stands for 0n+1, which is position 1 alone.
    case bsid_first_child: Pass = Parent && Parent->IsNthChild(this, 0, 1, false, nullptr); break;
    case bsid_first_of_type: Pass = Parent && Parent->IsNthChild(this, 0, 1, true, nullptr); break;
    case bsid_last_child: Pass = Parent && Parent->IsNthLastChild(this, 0, 1, false, nullptr); break;
    case bsid_last_of_type: Pass = Parent && Parent->IsNthLastChild(this, 0, 1, true, nullptr); break;
    // With both A and B zero no position can match, as counting starts at 1, so the children are
    // not walked at all.
    case bsid_nth_child: Pass = (A || B) && Parent && Parent->IsNthChild(this, A, B, false, Of); break;
    case bsid_nth_of_type: Pass = (A || B) && Parent && Parent->IsNthChild(this, A, B, true, nullptr); break;
    case bsid_nth_last_child: Pass = (A || B) && Parent && Parent->IsNthLastChild(this, A, B, false, Of); break;
    case bsid_nth_last_of_type:
      Pass = (A || B) && Parent && Parent->IsNthLastChild(this, A, B, true, nullptr);
      break;
    // The inner list is matched with its pseudo-class tests applied. SelectCompound comes here
    // only when ApplyPseudo is set, so there is no skipped result to pass outwards.
    case bsid_is: Pass = Of && Select(*Of, true) != 0; break;
    // A :not without a list excludes nothing and so matches.
    case bsid_not: Pass = !(Of && Select(*Of, true) != 0); break;
    case bsid_lang: Pass = MatchDocLang(Test.Value); break;
    case bsid_disabled: Pass = IsEffectivelyDisabled(); break;
    case bsid_enabled: Pass = IsDisableableType() && !IsEffectivelyDisabled(); break;
    case bsid_empty: Pass = IsEmptyForSelector(); break;
    // Any other name is looked up among the states set on the element, such as hover, active and
    // focus; a name that was not set simply fails.
    default: Pass = HasPseudoClass(Test.NameId); break;
  }
  return Pass ? 1 : 0;
}

// Returns 0 when a test fails, else bmfMatched with further bits that say which tests were skipped
// and whether the rule is meant for a generated element. Callers must look at those bits before
// they use the rule on the element itself.
uint32_t TBriselHtmlTag::SelectCompound(const TBriselCompoundSelector& Compound, bool ApplyPseudo) {
  if (Compound.TagId != BriselStarId && Compound.TagId != FTag) return 0;
  // A bare universal ::before / ::after styles the generated element itself.
  const bool BarePseudo = Compound.TagId == BriselStarId && Compound.Selectors.size() == 1;
  uint32_t Flags = bmfMatched;
  for (const auto& Test : Compound.Selectors) {
    switch (Test->SelType) {
      case TBriselAttrSelectType::astClass:
        if (!ListContainsIntSorted(FClassIds, Test->NameId)) return 0;
        break;
      case TBriselAttrSelectType::astId:
        if (Test->NameId != FId) return 0;
        break;
      case TBriselAttrSelectType::astAttribute:
        if (!SelectAttribute(*Test)) return 0;
        break;
      case TBriselAttrSelectType::astPseudoClass:
        // The test is noted instead of made, so that ApplyCandidate can record a rule such as
        // a:hover while the state is off. RefreshStyles then finds it in the record when the state
        // comes on.
        if (!ApplyPseudo)
          Flags |= bmfPseudoSkipped;
        else if (!SelectPseudoClass(*Test))
          return 0;
        break;
      case TBriselAttrSelectType::astPseudoElement:
        // The pseudo-element does not narrow the match. For p::before the p itself matches, and
        // the flag tells the caller to send the style to its generated child.
        if (Test->NameId == bsid_after) {
          if (BarePseudo && FTag != bsid__tag_after) return 0;
          Flags |= bmfPseudoAfter;
        } else if (Test->NameId == bsid_before) {
          if (BarePseudo && FTag != bsid__tag_before) return 0;
          Flags |= bmfPseudoBefore;
        } else {
          // Pseudo-elements other than before and after make the whole selector fail, so their
          // rules do not fall on the element itself.
          return 0;
        }
        break;
    }
  }
  return Flags;
}

// Matches from right to left. For "div p.a" Right is p.a, tested on this element, and Left is div,
// looked for where the combinator points. Left may have a left part of its own, in which case the
// element found there repeats the process.
uint32_t TBriselHtmlTag::SelectSel(const TBriselCssSelector& Selector, bool ApplyPseudo) {
  uint32_t Result = SelectCompound(*Selector.Right, ApplyPseudo);
  if (!Result || !Selector.Left) return Result;
  // Every combinator needs a parent, even the sibling ones, since the parent holds the list of
  // siblings.
  if (!FParent) return 0;
  const TBriselCssSelector& Left = *Selector.Left;
  bool Skipped = false;
  switch (Selector.Combinator) {
    case ' ':
      if (!FindAncestor(Left, ApplyPseudo, &Skipped)) return 0;
      break;
    case '+':
      if (!FParent->FindAdjacentSibling(this, Left, ApplyPseudo, &Skipped)) return 0;
      break;
    case '~':
      if (!FParent->FindSibling(this, Left, ApplyPseudo, &Skipped)) return 0;
      break;
    case '>': {
      // Only one element can be the parent, so no search is opened. Its flags are merged into the
      // result, which carries a skipped pseudo-class test along.
      const uint32_t ParentResult = FParent->SelectSel(Left, ApplyPseudo);
      if (!ParentResult) return 0;
      return Result | ParentResult;
    }
    default:
      return 0;
  }
  // The rightmost compound may have had every test made while one further left was skipped; the
  // caller must check the rule again in that case too.
  return Skipped ? Result | bmfPseudoSkipped : Result;
}

// The flags are those of the first selector in list order that matches, not a union over the list.
uint32_t TBriselHtmlTag::Select(const TBriselCssSelectorList& Selectors, bool ApplyPseudo) {
  for (const auto& Selector : Selectors)
    if (const uint32_t Result = SelectSel(*Selector, ApplyPseudo)) return Result;
  return 0;
}

void TBriselHtmlTag::SelectAll(const TBriselCssSelector& Selector, TBriselElementList& List) {
  // The element goes in before its descendants, so the list comes out in document order.
  if (SelectSel(Selector, true)) List.push_back(this);
  for (size_t I = 0; I < FChildren.size(); ++I) FChildren[I]->SelectAll(Selector, List);
}

TBriselElement* TBriselHtmlTag::FindAncestor(const TBriselCssSelector& Selector, bool ApplyPseudo,
                                             bool* PseudoFlag) {
  // Has to live through the whole loop: its destructor may clear the results that the loop reuses.
  const TMatchMemo::TSearch Search;
  for (TBriselElement* E = FParent; E; E = E->Parent()) {
    if (const uint32_t Result = Search.Memo().Select(E, Selector, ApplyPseudo)) {
      // The flag describes the nearest match, although an ancestor further up might match with no
      // test skipped. That is enough, because HoldsWithPseudoClasses then runs the complete match
      // with a search of its own.
      if (PseudoFlag) *PseudoFlag = (Result & bmfPseudoSkipped) != 0;
      return E;
    }
  }
  if (PseudoFlag) *PseudoFlag = false;
  return nullptr;
}

TBriselElement* TBriselHtmlTag::FindAdjacentSibling(const TBriselElement* Element, const TBriselCssSelector& Selector,
                                                    bool ApplyPseudo, bool* PseudoFlag) {
  // Cleared at the start, so each early return of null leaves a definite value for the caller.
  if (PseudoFlag) *PseudoFlag = false;
  if (Element->IsTextRun()) return nullptr;
  // Goes backwards over text runs to the first other sibling, and that one alone decides: for "h1
  // + p" a text between the two is ignored, while any other element between them makes the test
  // fail. If Element is not a child the index is -1 and the loop does not run.
  for (int32_t I = ChildIndex(Element) - 1; I >= 0; --I) {
    TBriselElement* Sibling = FChildren[I];
    if (Sibling->IsTextRun()) continue;
    const uint32_t Result = Sibling->SelectSel(Selector, ApplyPseudo);
    if (!Result) return nullptr;
    if (PseudoFlag) *PseudoFlag = (Result & bmfPseudoSkipped) != 0;
    return Sibling;
  }
  return nullptr;
}

TBriselElement* TBriselHtmlTag::FindSibling(const TBriselElement* Element, const TBriselCssSelector& Selector,
                                            bool ApplyPseudo, bool* PseudoFlag) {
  if (PseudoFlag) *PseudoFlag = false;
  if (Element->IsTextRun()) return nullptr;
  const int32_t Index = ChildIndex(Element);
  const TMatchMemo::TSearch Search;
  // Searches from the first child forwards, so of several matching siblings the earliest is
  // returned, not the nearest. An index of -1 leaves nothing to look at.
  for (int32_t I = 0; I < Index; ++I) {
    TBriselElement* Sibling = FChildren[I];
    if (Sibling->IsTextRun()) continue;
    if (const uint32_t Result = Search.Memo().Select(Sibling, Selector, ApplyPseudo)) {
      if (PseudoFlag) *PseudoFlag = (Result & bmfPseudoSkipped) != 0;
      return Sibling;
    }
  }
  return nullptr;
}

bool TBriselHtmlTag::CountsForNth(TBriselElement* Child, const TBriselElement* Element, bool OfType,
                                  const TBriselCssSelectorList* Selectors) {
  // The of-type forms compare tag ids with the tested element and ignore the list. Otherwise a
  // child counts when there is no list or when it matches one of its selectors.
  if (OfType) return Child->GetTag() == Element->GetTag();
  return !Selectors || Selectors->empty() || Child->Select(*Selectors, true) != 0;
}

namespace {

// Whether position J (counted from 1) is of the form A*n + B for some n >= 0.
bool IsNthPosition(int64_t J, int32_t A, int32_t B) {
  // Handled apart because the remainder below would divide by zero.
  if (A == 0) return J == B;
  // For 2n+1 at position 5 the offset is 4, which has the sign of A and divides by 2, so it
  // matches with n = 2. For -n+3, position 2 has offset -1 and matches, while position 4 has
  // offset 1, the wrong sign, which would need a negative n. Working in 64 bits keeps J - B from
  // overflowing for extreme B.
  const int64_t Offset = J - B;
  return (Offset == 0 || (Offset > 0) == (A > 0)) && Offset % A == 0;
}

}  // namespace

bool TBriselHtmlTag::IsNthChild(const TBriselElement* Element, int32_t A, int32_t B, bool OfType,
                                const TBriselCssSelectorList* Selectors) {
  // J is the position the next counted child will have, so it grows only past children that count.
  int64_t J = 1;
  for (TBriselElement* Child : FChildren) {
    if (Child->IsTextRun() || Child->IsGeneratedElement()) continue;
    const bool Counts = CountsForNth(Child, Element, OfType, Selectors);
    // The element must count itself: with a list such as "2 of .x", an element without that class
    // fails wherever it stands.
    if (Child == Element) return Counts && IsNthPosition(J, A, B);
    if (!Counts) continue;
    ++J;
    // With A zero only position B can match, so once J is past it the rest need not be seen. For
    // :first-child the walk ends after the first counted child.
    if (A == 0 && J > B) return false;
  }
  return false;
}

bool TBriselHtmlTag::IsNthLastChild(const TBriselElement* Element, int32_t A, int32_t B, bool OfType,
                                    const TBriselCssSelectorList* Selectors) {
  // Counts from the last child backwards, so position 1 is the last one that counts; the rules are
  // otherwise those of IsNthChild.
  int64_t J = 1;
  for (auto It = FChildren.rbegin(); It != FChildren.rend(); ++It) {
    TBriselElement* Child = *It;
    if (Child->IsTextRun() || Child->IsGeneratedElement()) continue;
    const bool Counts = CountsForNth(Child, Element, OfType, Selectors);
    if (Child == Element) return Counts && IsNthPosition(J, A, B);
    if (Counts) ++J;
  }
  return false;
}

bool TBriselHtmlTag::IsOnlyChild(const TBriselElement* Element, bool OfType) {
  // Counts the children that compete with Element and stops at the second. Element is expected to
  // be one of them, as it is when SelectPseudoClass asks its own parent.
  int32_t Count = 0;
  for (const TBriselElement* Child : FChildren) {
    if (Child->IsTextRun() || Child->IsGeneratedElement()) continue;
    if (!OfType || Child->GetTag() == Element->GetTag()) ++Count;
    if (Count >= 2) return false;
  }
  return true;
}

// --- cascade ---

namespace {

bool MediaInForce(const TBriselCssSelector& Selector) { return !Selector.Media || Selector.Media->IsUsed(); }

// Whether a selector of a sheet without index can match an element with this tag and classes,
// judged by the rightmost compound's type and first test alone.
bool IsUnindexedCandidate(const TBriselCssSelector& Selector, int32_t Tag, const std::vector<int32_t>& ClassIds) {
  // A cheap filter before the full match. It may let through selectors that SelectSel then
  // refuses, but it must not turn away one that could match.
  const TBriselCompoundSelector& Right = *Selector.Right;
  if (Right.TagId != BriselStarId && Right.TagId != Tag) return false;
  if (Right.Selectors.empty()) return true;
  const TBriselAttrSelector& First = *Right.Selectors.front();
  // A first test of another type says nothing here, so the selector is passed on for the full
  // match.
  return First.SelType != TBriselAttrSelectType::astClass || ListContainsIntSorted(ClassIds, First.NameId);
}

// A bare ::before or ::after: no type selector and nothing but the pseudo-element.
bool IsBarePseudoElement(const TBriselCssSelector& Selector) {
  // Only the number of tests is looked at; callers ask this about selectors whose match carried a
  // pseudo-element flag.
  return Selector.Right->TagId == BriselStarId && Selector.Right->Selectors.size() <= 1;
}

// Whether a match found with pseudo-class tests skipped still holds with them.
bool HoldsWithPseudoClasses(TBriselElement& Element, const TBriselCssSelector& Selector, uint32_t Flags) {
  // The second, complete match is paid for only when the first one skipped something.
  return !(Flags & bmfPseudoSkipped) || Element.SelectSel(Selector, true) != 0;
}

int32_t ClampToInt32(int64_t Value) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(Value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// A whole text as a decimal 32-bit integer with an optional sign; Value is left alone when the
// text is not such a number.
bool ReadInt32(std::string_view Text, int32_t& Value) {
  // std::from_chars accepts a minus sign but no plus sign, so a plus has to be taken off first.
  if (Text.starts_with('+')) Text.remove_prefix(1);
  const char* End = Text.data() + Text.size();
  int32_t Parsed = 0;
  const auto [Ptr, Error] = std::from_chars(Text.data(), End, Parsed);
  // Both a trailing rest and a number out of range are refused: "12px" stops before the end, and
  // "99999999999" reports an error.
  if (Text.empty() || Error != std::errc() || Ptr != End) return false;
  Value = Parsed;
  return true;
}

// The entry of a counter map, or none.
const int32_t* FindCounterEntry(const TBriselCounterMap* Map, int32_t NameId) {
  // The pointer lets callers tell a missing counter from one whose value is 0. It points into the
  // map and is good only while the entry stays there.
  if (!Map) return nullptr;
  const auto It = Map->find(NameId);
  return It == Map->end() ? nullptr : &It->second;
}

// Calls Apply (name id, value) for each name of a counter-reset or counter-increment list, the
// value being the integer after the name or Default.
template <typename TApply>
void ForEachCounter(const std::vector<std::string>& Items, int32_t Default, const TApply& Apply) {
  for (size_t I = 0; I < Items.size(); ++I) {
    const int32_t NameId = BriselId(Items[I]);
    int32_t Value = Default;
    // For the items "a", "2", "b" and a default of 1 the calls are (a, 2) and (b, 1). A number
    // that was read is stepped over; a next item that is not a number leaves Value at the default
    // and is taken as a name in the following round.
    if (I + 1 < Items.size() && ReadInt32(Items[I + 1], Value)) ++I;
    Apply(NameId, Value);
  }
}

}  // namespace

void TBriselHtmlTag::ApplyStylesheet(const TBriselStylesheet& Sheet) {
  if (Sheet.IndexBuilt) {
    std::vector<TBriselCssSelector*> Candidates;
    const auto Take = [&Candidates](const TBriselSelectorRefs* Refs) {
      if (Refs) Candidates.insert(Candidates.end(), Refs->begin(), Refs->end());
    };
    // The index is asked for the tag, each class, the id and the universal rules, so selectors
    // that cannot match are mostly not looked at.
    Take(Sheet.GetCandidatesByTag(FTag));
    // A class written twice is one class: its rules are taken once.
    for (size_t I = 0; I < FClassIds.size(); ++I)
      if (I == 0 || FClassIds[I] != FClassIds[I - 1]) Take(Sheet.GetCandidatesByClass(FClassIds[I]));
    if (FId != -1) Take(Sheet.GetCandidatesById(FId));
    Take(Sheet.GetUniversalCandidates());
    // The candidates arrive bucket by bucket, while AddStyle merges in the order of the calls.
    // Without the sort, the bucket and not the cascade would settle which rule is merged last.
    BriselSortSelectorList(Candidates);
    for (TBriselCssSelector* Selector : Candidates) ApplyCandidate(*Selector);
  } else {
    // Without an index the selectors are applied in the order in which the sheet holds them.
    for (const auto& Selector : Sheet.Selectors)
      if (IsUnindexedCandidate(*Selector, FTag, FClassIds)) ApplyCandidate(*Selector);
  }
  // Shared at once, not after the whole cascade: a long run of alike elements then never holds
  // more than one store of its own at a time.
  if (FDocument) FDocument->ShareDeclaredStyle(FStyle);
  // The children come after the element's own rules, so a generated element that one of those
  // rules has just added is visited as well and can receive the bare ::before or ::after rules.
  for (size_t I = 0; I < FChildren.size(); ++I)
    if (!FChildren[I]->IsTextRun()) FChildren[I]->ApplyStylesheet(Sheet);
}

void TBriselHtmlTag::ApplyCandidate(TBriselCssSelector& Selector) {
  // Matched with pseudo-class tests skipped, so a rule that fails only for its present state still
  // gets past the return below and into the record.
  const uint32_t Flags = SelectSel(Selector, false);
  if (!Flags) return;
  TBriselUsedSelector Used(&Selector, false);
  // The rule takes effect only if its media query applies, it has declarations, and it holds with
  // the pseudo-class tests made.
  if (MediaInForce(Selector) && Selector.Style && HoldsWithPseudoClasses(*this, Selector, Flags)) {
    if (!(Flags & (bmfPseudoBefore | bmfPseudoAfter))) {
      AddStyle(*Selector.Style);
    } else {
      const TBriselPropertyValue& Content = Selector.Style->GetProperty(bsid_content);
      const bool ContentNone = Content.Kind == TBriselPropertyValueKind::pvkString && Content.StrValue == "none";
      // Only a rule such as p::before may bring a generated element into being; a bare one styles
      // an element that exists already.
      const bool MayCreate = !ContentNone && !IsBarePseudoElement(Selector);
      // content none takes this element's generated element away; on the generated element
      // itself (a bare rule) it is merged like any declaration.
      if (TBriselElement* Generated = PseudoElementTarget(Selector, Flags, MayCreate)) {
        if (ContentNone && Generated != this)
          RemoveChild(Generated);
        else
          Generated->AddStyle(*Selector.Style);
      }
    }
    Used.Applied = true;
  }
  // The rule is recorded whether or not it was applied, since a change of media or of hover may
  // bring it into force later. The list is created on first use, so elements that match no rule
  // carry none.
  if (!FUsedStyles) FUsedStyles = std::make_unique<std::vector<TBriselUsedSelector>>();
  FUsedStyles->push_back(Used);
}

TBriselElement* TBriselHtmlTag::PseudoElementTarget(const TBriselCssSelector& Selector, uint32_t Flags, bool Create) {
  // A generated element matches a bare ::before / ::after itself; any other pseudo-element rule
  // that matches it is about elements it cannot have.
  if (IsGeneratedElement()) return IsBarePseudoElement(Selector) ? this : nullptr;
  return (Flags & bmfPseudoAfter) ? GetElementAfter(Create) : GetElementBefore(Create);
}

TBriselElement* TBriselHtmlTag::GetElementBefore(bool Create) {
  // The generated element is known by its place and its tag: ::before is the first child and
  // ::after the last. With Create false the tree is left alone, which restyling relies on, and a
  // generated element does not get generated children of its own.
  if (!FChildren.empty() && FChildren.front()->GetTag() == bsid__tag_before) return FChildren.front();
  return Create && !IsGeneratedElement() ? AddPseudoBefore() : nullptr;
}

TBriselElement* TBriselHtmlTag::GetElementAfter(bool Create) {
  if (!FChildren.empty() && FChildren.back()->GetTag() == bsid__tag_after) return FChildren.back();
  return Create && !IsGeneratedElement() ? AddPseudoAfter() : nullptr;
}

void TBriselHtmlTag::RestyleBeforeAfter(TBriselElement* Generated, const TBriselStyle& Style) {
  // A rule may find no generated element during a restyle; there is then nothing to style.
  if (Generated) Generated->AddStyle(Style);
}

void TBriselHtmlTag::AddStyle(const TBriselStyle& Style) {
  // The store may be shared with other elements through ShareDeclaredStyle, so changes go through
  // Write() and not through the plain read access.
  FStyle.Write().Combine(Style);
  // Counter properties act at once, as each rule is merged, and not in the compute pass.
  // HandleCounterProperties keeps account of them so that a restyle can take them back.
  HandleCounterProperties(Style);
}

// Forgets the declared style and the records of counter changes, but leaves the counter values
// themselves as they are. An FHintsAt of -1 says that the hints have no place yet.
void TBriselHtmlTag::ResetStyle() {
  FStyle.Clear();
  FCounterIncrements.reset();
  FCounterResets.reset();
  FSavedCounterResets.reset();
  FCounterRestyle = false;
  FHintsAt = -1;
}

void TBriselHtmlTag::ParseAttributes() {
  // Remembers how many rules were recorded before the hints. If the first sheet gave 3 rules this
  // is 3, and RefreshStyles puts the hints between the third and the fourth.
  FHintsAt = FUsedStyles ? static_cast<int32_t>(FUsedStyles->size()) : 0;
  // The element's walk, with its store offered for sharing as soon as its own hints are in
  // (as after each style sheet), before the children add theirs.
  if (!FAttributesTaken) {
    // The flag lets TakeAttributes run once, even if the walk is made again.
    FAttributesTaken = true;
    TakeAttributes();
  }
  AddPresentationalHints();
  if (FDocument) FDocument->ShareDeclaredStyle(FStyle);
  for (size_t I = 0; I < FChildren.size(); ++I) FChildren[I]->ParseAttributes();
}

void TBriselHtmlTag::ComputeStyles(bool Recursive) {
  // Read before Compute overwrites it, for the comparison further down.
  const uint8_t OldDisplay = FCss->Display;
  // The style attribute is added after the sheets and the hints, so its declarations are the last
  // to arrive.
  if (const std::string Inline = GetAttr("style", ""); !Inline.empty()) FStyle.Write().Add(Inline, "");
  // Needs the inline declarations in place, as they too may use or define variables, and must come
  // before Compute, which reads the finished values.
  if (FStyle->HasVarValues) FStyle.Write().SubstVars(*this);
  FCss.Write().Compute(*this, FDocument);
  if (FDocument) {
    FDocument->ShareDeclaredStyle(FStyle);
    FDocument->ShareCssRecord(FCss);
  }
  // The boxes were made for the old display: a restyle that shows, hides or changes the kind of
  // box needs the render tree built again before the next layout.
  if (FCss->Display != OldDisplay && FDocument) FDocument->MarkRenderTreeDirty();
  // The children follow after this element is complete, because they inherit from its computed
  // values.
  if (!Recursive) return;
  for (size_t I = 0; I < FChildren.size(); ++I) FChildren[I]->ComputeStyles(true);
}

void TBriselHtmlTag::RefreshStyles() {
  // The children go first because each clears its own style. This element's ::before and ::after
  // rules are replayed further down into its generated children, and a child refreshed after that
  // would wipe them out.
  for (size_t I = 0; I < FChildren.size(); ++I)
    if (!FChildren[I]->IsTextRun()) FChildren[I]->RefreshStyles();
  FStyle.Clear();
  BeginCounterRestyle();
  // An element with no recorded rule still goes through the loop below, for the sake of its hints.
  if (!FUsedStyles) FUsedStyles = std::make_unique<std::vector<TBriselUsedSelector>>();
  // The hints go back where the full cascade put them: after the rules recorded before them
  // (the user-agent sheet's), before the rest. Only this element's own hints: the children
  // have re-cascaded themselves already.
  const size_t Count = FUsedStyles->size();
  // A negative FHintsAt gives Count + 1, an index the loop does not reach, so no hints are added.
  const size_t HintsAt = FHintsAt < 0 ? Count + 1 : std::min(static_cast<size_t>(FHintsAt), Count);
  // One round more than there are rules, so hints that belong after the last rule get their turn.
  // With 5 rules and FHintsAt at 2 the order is rules 0 and 1, the hints, then rules 2, 3 and 4.
  for (size_t I = 0; I <= Count; ++I) {
    if (I == HintsAt) AddPresentationalHints();
    if (I < Count) ReapplyUsed((*FUsedStyles)[I]);
  }
  // A generated child's counter restyle was left open by its own RefreshStyles, because this
  // element's rules could still add counter changes to it. Now they are all in and it can be
  // closed.
  for (TBriselElement* Generated : {GetElementBefore(false), GetElementAfter(false)})
    if (auto* Tag = dynamic_cast<TBriselHtmlTag*>(Generated)) Tag->EndCounterRestyle();
  if (!IsGeneratedElement()) EndCounterRestyle();
}

void TBriselHtmlTag::ReapplyUsed(TBriselUsedSelector& Used) {
  // Cleared first, so the early returns below leave the rule marked as not in force.
  Used.Applied = false;
  const TBriselCssSelector& Selector = *Used.Selector;
  if (!MediaInForce(Selector) || !Selector.Style) return;
  const uint32_t Flags = SelectSel(Selector, false);
  if (!Flags || !HoldsWithPseudoClasses(*this, Selector, Flags)) return;
  if (Flags & (bmfPseudoBefore | bmfPseudoAfter)) {
    // Create is false: a restyle styles a generated element that exists but does not add one.
    RestyleBeforeAfter(PseudoElementTarget(Selector, Flags, false), *Selector.Style);
    return;
  }
  AddStyle(*Selector.Style);
  Used.Applied = true;
}

// --- counters ---

void TBriselHtmlTag::HandleCounterProperties(const TBriselStyle& Style) {
  // Resets are handled before increments, so a rule that resets a counter to 0 and increments it
  // leaves it at 1.
  const TBriselPropertyValue& Resets = Style.GetProperty(bsid_counter_reset);
  if (Resets.Kind == TBriselPropertyValueKind::pvkStringVec) {
    ForEachCounter(Resets.StringVec, 0, [this](int32_t NameId, int32_t Value) {
      if (!FCounterResets) FCounterResets = std::make_unique<TBriselCounterMap>();
      (*FCounterResets)[NameId] = Value;
      // During a restyle the reset is only recorded. Carried out here it would throw away what
      // later elements have added to the counter, so EndCounterRestyle compares the old and new
      // start values first.
      if (!FCounterRestyle) ResetCounter(NameId, Value);
    });
  }
  const TBriselPropertyValue& Increments = Style.GetProperty(bsid_counter_increment);
  if (Increments.Kind == TBriselPropertyValueKind::pvkStringVec) {
    ForEachCounter(Increments.StringVec, 1, [this](int32_t NameId, int32_t Value) {
      if (!FCounterIncrements) FCounterIncrements = std::make_unique<TBriselCounterMap>();
      int32_t& Sum = (*FCounterIncrements)[NameId];
      // Increments from several rules add up, and the sum is what BeginCounterRestyle has to take
      // back. It is formed in 64 bits and clamped, so extreme values stop at the 32-bit limits.
      Sum = ClampToInt32(static_cast<int64_t>(Sum) + Value);
      IncrementCounter(NameId, Value);
    });
  }
}

// Takes this element's increments back out of the counters and sets its old resets aside. The
// replayed rules then build both records anew, and EndCounterRestyle settles the difference.
void TBriselHtmlTag::BeginCounterRestyle() {
  if (FCounterIncrements) {
    for (const auto& [NameId, Value] : *FCounterIncrements)
      IncrementCounter(NameId, ClampToInt32(-static_cast<int64_t>(Value)));
    // The record is dropped once undone; a second call would otherwise subtract the same
    // increments again.
    FCounterIncrements.reset();
  }
  // If a restyle is already open, the resets saved at its start are the ones to compare with and
  // must not be replaced by those of the half-finished replay.
  if (FCounterRestyle) return;
  FCounterRestyle = true;
  FSavedCounterResets = std::move(FCounterResets);
}

void TBriselHtmlTag::EndCounterRestyle() {
  if (!FCounterRestyle) return;
  FCounterRestyle = false;
  if (FCounterResets) {
    for (const auto& [NameId, New] : *FCounterResets) {
      const int32_t* Old = FindCounterEntry(FSavedCounterResets.get(), NameId);
      const int32_t* Current = FindCounterEntry(FCounterValues.get(), NameId);
      // Needs both the former reset and a live counter; if either is missing the reset is treated
      // as a new one below. Example: a start value changed from 1 to 5 while the counter stands at
      // 4 gives 4 + 5 - 1 = 8, which keeps the 3 added since.
      if (Old && Current) {
        // Still reset here: move the counter by the change of its start value, keeping what
        // was added to it since.
        if (*Old != New) ResetCounter(NameId, ClampToInt32(static_cast<int64_t>(*Current) + New - *Old));
        continue;
      }
      // Newly reset here: the reset comes before this element's own increment.
      const int32_t* Own = FindCounterEntry(FCounterIncrements.get(), NameId);
      const int32_t Increment = Own ? *Own : 0;
      // The replay has already counted the increment, before the reset existed. It is taken back,
      // the counter is reset, and the increment is made again on the new counter: a reset to 10
      // with an increment of 2 ends at 12.
      if (Increment != 0) IncrementCounter(NameId, ClampToInt32(-static_cast<int64_t>(Increment)));
      ResetCounter(NameId, New);
      if (Increment != 0) IncrementCounter(NameId, Increment);
    }
  }
  // A counter that was reset here before but is no longer is removed from this element's own
  // values.
  if (FSavedCounterResets && FCounterValues) {
    for (const auto& Saved : *FSavedCounterResets)
      if (!FindCounterEntry(FCounterResets.get(), Saved.first)) FCounterValues->erase(Saved.first);
  }
  FSavedCounterResets.reset();
}

// --- presentational hints ---

namespace {
constexpr std::string_view HintSpaces = " \n\r\t\f";
}  // namespace

// Value counts only when the result is true: on a false result it may hold 0 or a negative number
// that was read and then refused. A number too large for 32 bits is refused as well.
bool TBriselHtmlTag::ParseNonNegativeInteger(std::string_view Text, int32_t& Value) {
  Value = 0;
  const std::string Digits = BriselExtractInteger(BriselTrim(Text, HintSpaces));
  return !Digits.empty() && ReadInt32(Digits, Value) && Value >= 0;
}

bool TBriselHtmlTag::ParseDimensionValue(std::string_view Text, float& Value, bool& IsPercent) {
  Value = 0;
  std::string Trimmed = BriselTrim(Text, HintSpaces);
  // The percent sign is noted and taken off before the number is read: "50%" gives 50 with
  // IsPercent true, and "50" gives 50 with it false.
  IsPercent = !Trimmed.empty() && Trimmed.back() == '%';
  if (IsPercent) Trimmed.pop_back();
  const std::string Number = BriselExtractFloat(Trimmed);
  if (Number.empty()) return false;
  float Parsed = 0;
  const char* End = Number.data() + Number.size();
  const auto [Ptr, Error] = std::from_chars(Number.data(), End, Parsed);
  // Written as a negated comparison so that NaN is refused along with negative numbers.
  if (Error != std::errc() || Ptr != End || !(Parsed >= 0)) return false;
  Value = Parsed;
  return true;
}

// Zero is refused like unreadable text, so a caller adds no hint for it.
bool TBriselHtmlTag::ParseNonZeroDimensionValue(std::string_view Text, float& Value, bool& IsPercent) {
  return ParseDimensionValue(Text, Value, IsPercent) && Value != 0;
}

void TBriselHtmlTag::AddHintToken(int32_t PropId, std::unique_ptr<TBriselCssToken> Token) {
  TBriselCssTokenList Tokens;
  Tokens.push_back(std::move(Token));
  // Written straight into FStyle and not through AddStyle, as a single-token hint has no counter
  // list to act on.
  FStyle.Write().AddProperty(PropId, TBriselCssTokens(Tokens), "", false);
}

namespace {

// One hint value as a token: a px dimension, or a percentage when Percent is set.
std::unique_ptr<TBriselCssToken> HintToken(float Value, bool Percent, TBriselCssNumberType Type) {
  const std::string Unit = Percent ? "%" : "px";
  auto Token = std::make_unique<TBriselCssToken>(Percent ? cssTokPercentage : cssTokDimension, Type,
                                                 Percent ? "" : Unit, Value);
  char Buffer[32];
  // std::to_chars writes the shortest text that reads back as the same float and ignores the
  // locale, so 12.5 becomes "12.5px" with a point everywhere.
  const auto Result = std::to_chars(Buffer, Buffer + sizeof(Buffer), Value);
  Token->Repr = std::string(Buffer, Result.ptr) + Unit;
  return Token;
}

}  // namespace

void TBriselHtmlTag::MapToPixelLengthProperty(int32_t PropId, std::string_view Text) {
  // Text that gives no valid number adds nothing, so whatever was declared before stays in force.
  if (int32_t Value = 0; ParseNonNegativeInteger(Text, Value))
    AddHintToken(PropId, HintToken(static_cast<float>(Value), false, TBriselCssNumberType::cntInteger));
}

// Unlike MapToPixelLengthProperty this adds a declaration in every case; unreadable or negative
// text stands for Default.
void TBriselHtmlTag::MapToPixelLengthPropertyWithDefault(int32_t PropId, std::string_view Text, int32_t Default) {
  int32_t Value = 0;
  if (!ParseNonNegativeInteger(Text, Value)) Value = Default;
  AddHintToken(PropId, HintToken(static_cast<float>(Value), false, TBriselCssNumberType::cntInteger));
}

void TBriselHtmlTag::MapToDimensionProperty(int32_t PropId, std::string_view Text) {
  float Value = 0;
  bool IsPercent = false;
  if (ParseDimensionValue(Text, Value, IsPercent))
    AddHintToken(PropId, HintToken(Value, IsPercent, TBriselCssNumberType::cntNumber));
}

void TBriselHtmlTag::MapToDimensionPropertyIgnoreZero(int32_t PropId, std::string_view Text) {
  float Value = 0;
  bool IsPercent = false;
  if (ParseNonZeroDimensionValue(Text, Value, IsPercent))
    AddHintToken(PropId, HintToken(Value, IsPercent, TBriselCssNumberType::cntNumber));
}

void TBriselHtmlTag::MapAlignToTextAlign(std::string_view Text) {
  std::string Value(Text);
  // "CENTER" becomes "-webkit-center". Any other word is handed on as written and left to the
  // property parser.
  if (BriselEqualI(Text, "center") || BriselEqualI(Text, "left") || BriselEqualI(Text, "right"))
    Value = "-webkit-" + BriselLowerCase(Value);
  FStyle.Write().AddProperty(bsid_text_align, Value, "", false);
}

// --- declared values for the compute pass ---

// Each getter answers the declared value of its kind; anything else goes to the base, which
// inherits when the property inherits or the value is an explicit inherit.
namespace {
bool DeclaredInherit(const TBriselPropertyValue& V) { return V.Kind == TBriselPropertyValueKind::pvkInherit; }
}  // namespace

int32_t TBriselHtmlTag::GetPropertyInt(int32_t PropId, bool Inherited, int32_t Default,
                                       const TBriselCssField<int32_t>& Field) const {
  const TBriselPropertyValue& V = FStyle->GetProperty(PropId);
  if (V.Kind == TBriselPropertyValueKind::pvkInt) return V.IntValue;
  return TBriselElement::GetPropertyInt(PropId, Inherited || DeclaredInherit(V), Default, Field);
}

TBriselCssLength TBriselHtmlTag::GetPropertyLength(int32_t PropId, bool Inherited, const TBriselCssLength& Default,
                                                   const TBriselCssField<TBriselCssLength>& Field) const {
  const TBriselPropertyValue& V = FStyle->GetProperty(PropId);
  if (V.Kind == TBriselPropertyValueKind::pvkLength) return V.LengthValue;
  return TBriselElement::GetPropertyLength(PropId, Inherited || DeclaredInherit(V), Default, Field);
}

TBriselWebColor TBriselHtmlTag::GetPropertyColor(int32_t PropId, bool Inherited, TBriselWebColor Default,
                                                 const TBriselCssField<TBriselWebColor>& Field) const {
  const TBriselPropertyValue& V = FStyle->GetProperty(PropId);
  if (V.Kind == TBriselPropertyValueKind::pvkColor) return V.ColorValue;
  return TBriselElement::GetPropertyColor(PropId, Inherited || DeclaredInherit(V), Default, Field);
}

std::string TBriselHtmlTag::GetPropertyString(int32_t PropId, bool Inherited, std::string_view Default,
                                              const TBriselCssField<std::string>& Field) const {
  const TBriselPropertyValue& V = FStyle->GetProperty(PropId);
  if (V.Kind == TBriselPropertyValueKind::pvkString) return V.StrValue;
  return TBriselElement::GetPropertyString(PropId, Inherited || DeclaredInherit(V), Default, Field);
}

float TBriselHtmlTag::GetPropertyFloat(int32_t PropId, bool Inherited, float Default,
                                       const TBriselCssField<float>& Field) const {
  const TBriselPropertyValue& V = FStyle->GetProperty(PropId);
  if (V.Kind == TBriselPropertyValueKind::pvkFloat) return V.FloatValue;
  return TBriselElement::GetPropertyFloat(PropId, Inherited || DeclaredInherit(V), Default, Field);
}

namespace {
// A declared list of the given kind, else Default; lists never inherit.
template <typename T>
const T* DeclaredList(const TBriselStyle& Style, int32_t PropId, TBriselPropertyValueKind Kind,
                      T TBriselPropertyValue::*List, const T* Default) {
  // The result points into the style's own store or is the Default given, so it should not be kept
  // across a change to FStyle. The member pointer picks the list that belongs to Kind.
  const TBriselPropertyValue& V = Style.GetProperty(PropId);
  return V.Kind == Kind ? &(V.*List) : Default;
}
}  // namespace

const std::vector<TBriselCssLength>* TBriselHtmlTag::GetPropertyLengthVector(
    int32_t PropId, const std::vector<TBriselCssLength>* Default) const {
  return DeclaredList(*FStyle, PropId, TBriselPropertyValueKind::pvkLengthVec, &TBriselPropertyValue::LengthVec,
                      Default);
}

const std::vector<int32_t>* TBriselHtmlTag::GetPropertyIntVector(int32_t PropId,
                                                                 const std::vector<int32_t>* Default) const {
  return DeclaredList(*FStyle, PropId, TBriselPropertyValueKind::pvkIntVec, &TBriselPropertyValue::IntVec, Default);
}

const std::vector<TBriselCssSize>* TBriselHtmlTag::GetPropertySizeVector(
    int32_t PropId, const std::vector<TBriselCssSize>* Default) const {
  return DeclaredList(*FStyle, PropId, TBriselPropertyValueKind::pvkSizeVec, &TBriselPropertyValue::SizeVec, Default);
}

const TBriselCssTokenList* TBriselHtmlTag::GetPropertyTokenVector(int32_t PropId,
                                                                  const TBriselCssTokenList* Default) const {
  return DeclaredList(*FStyle, PropId, TBriselPropertyValueKind::pvkTokenVec, &TBriselPropertyValue::TokenVec,
                      Default);
}

const TBriselCustomPropertySource* TBriselHtmlTag::CustomPropertyParent() const {
  // Null when there is no parent or the parent is not an element of this class, which ends the
  // climb for a custom property.
  return dynamic_cast<const TBriselHtmlTag*>(FParent);
}

std::unique_ptr<TBriselHtmlTag> TBriselHtmlTag::CreateAnonymous(TBriselElement* Parent, std::string_view StyleText) {
  auto Anonymous = std::make_unique<TBriselHtmlTag>(Parent->GetDocument());
  // The text is parsed into a style of its own and merged through AddStyle, so that counter
  // properties in it take effect as they do for a rule.
  TBriselStyle Style;
  Style.Add(StyleText, "");
  Anonymous->AddStyle(Style);
  // Has to come before ComputeStyles, which looks upwards through the parent. Only this pointer is
  // set: the element is not added to Parent's children, and the caller owns it.
  Anonymous->SetParent(Parent);
  Anonymous->ComputeStyles(true);
  return Anonymous;
}

// --- drawing ---

namespace {

// The content box of Item moved by (X, Y).
TBriselPosition ContentBoxAt(const TBriselRenderItem& Item, float X, float Y) {
  TBriselPosition Box = Item.Pos;
  Box.X += X;
  Box.Y += Y;
  return Box;
}

// A list-style-type that shows a number (every type from armenian on) rather than a bullet.
bool IsCounterMarker(uint8_t Type) { return Type > static_cast<uint8_t>(TBriselListStyleType::lstSquare); }

// Whether a child box shares the line of the piece C (strict overlap vertically).
bool ChildOnLine(const TBriselPosition& Child, const TBriselPosition& C) {
  // Boxes that merely touch do not share a line: a child from 10 to 20 is not on a piece that
  // starts at 20.
  return Child.Y < C.Bottom() && Child.Bottom() > C.Y;
}

// The decoration runs of one inline piece: a run ends before each replaced child (an image or a
// control is never underlined) and the next one starts after it.
class TDecorationWalker {
 public:
  TDecorationWalker(const TBriselPosition& Piece, float X, float Y) : FPiece(Piece), FX(X), FY(Y), Start(Piece.X) {}

  // Calls Segment(x1, x2) for each finished run; the last run is left open in Start.
  template <typename TSegment>
  void Walk(const TBriselRenderItem& Item, TSegment&& Segment) {
    const auto& Children = Item.Children;
    for (size_t I = 0; I < Children.size(); ++I) {
      const TBriselRenderItem& Child = *Children[I];
      const TBriselPosition R = ContentBoxAt(Child, FX, FY);
      // Children beside the piece or on another line are passed over, as each piece is walked by
      // itself.
      if (R.Right() <= FPiece.X || R.X >= FPiece.Right() || !ChildOnLine(R, FPiece)) continue;
      if (Child.Element && Child.Element->IsReplaced()) {
        // Closes the run at the replaced child's left edge. The run is empty when the child stands
        // at Start; the caller's Segment drops such runs.
        Segment(Start, R.X);
        // With a piece from 0 to 100, an image from 30 to 50 and the next child at 54, the runs
        // are 0 to 30 and 54 to 100. If the next child overlaps the image, the run starts at the
        // image's right edge instead. With no next child on this line, Start goes to the end of
        // the piece, so nothing more is drawn.
        if (I + 1 < Children.size() && ChildOnLine(ContentBoxAt(*Children[I + 1], FX, FY), FPiece)) {
          const float NextLeft = ContentBoxAt(*Children[I + 1], FX, FY).X;
          Start = NextLeft > R.Right() ? NextLeft : R.Right();
        } else {
          Start = FPiece.Right();
        }
      } else if (Child.Element && Child.Element->Css().Display == cdInline) {
        // The same walker goes into the inline child, so Start carries over and an image nested
        // inside it breaks the line as well.
        Walk(Child, Segment);
      }
    }
  }

 private:
  TBriselPosition FPiece;
  float FX, FY;

 public:
  // Where the open run begins. The caller reads it after Walk to draw the last run up to the end
  // of the piece.
  float Start;
};

}  // namespace

void TBriselHtmlTag::Draw(uint64_t Surface, float X, float Y, const TBriselPosition* Clip, TBriselRenderItem* Item) {
  if (!Item) return;
  const TBriselPosition Box = ContentBoxAt(*Item, X, Y);
  DrawBackground(Surface, X, Y, Clip, Item);
  const TBriselCssProperties& Css = this->Css();
  if (Css.Display != cdListItem) return;
  if (Css.ListStyleType == static_cast<uint8_t>(TBriselListStyleType::lstNone) && Css.ListStyleImage.empty()) return;
  TBriselContainer* Container = GetDocContainer();
  if (!Container) return;
  // With any overflow value but 0 the marker is clipped to the content box, which cuts off the
  // part of an outside marker that lies to the left of it.
  const bool ClipMarker = Css.Overflow != 0;
  if (ClipMarker) {
    TBriselPosition Border = Box;
    Border.AddMargins(Item->Padding);
    Border.AddMargins(Item->Borders);
    TBriselBorderRadiuses Radii = Css.Borders.Radius.CalcPercents(Border.Width, Border.Height);
    // The radii belong to the border box. Taking off the borders and then the padding brings them
    // to the content box that is clipped.
    Radii.SubMargins(Item->Borders);
    Radii.SubMargins(Item->Padding);
    Container->SetClip(Box, Radii);
  }
  DrawListMarker(Surface, Box, Item);
  if (ClipMarker) Container->DelClip();
}

TBriselBackground* TBriselHtmlTag::GetBackground(bool OwnOnly) {
  TBriselBackground* Own = Css().Background && !Css().Background->IsEmpty() ? Css().Background.get() : nullptr;
  // This exit also keeps the root and the body, which ask about each other below, from calling
  // back and forth without end.
  if (OwnOnly) return Own;
  if (!Own) {
    // Only the root looks further: with no background of its own it borrows the one of its first
    // body child.
    if (!IsRoot()) return nullptr;
    for (TBriselElement* Child : FChildren)
      if (Child->IsBody()) return Child->GetBackground(true);
    return nullptr;
  }
  // The root paints a body's background over the whole canvas when it has none of its own.
  if (IsBody() && FParent && !FParent->GetBackground(true)) return nullptr;
  return Own;
}

void TBriselHtmlTag::DrawBackground(uint64_t Surface, float X, float Y, const TBriselPosition* Clip,
                                    TBriselRenderItem* Item) {
  if (!Item) return;
  TBriselContainer* Container = GetDocContainer();
  if (!Container) return;
  const TBriselCssProperties& Css = this->Css();
  // These boxes may be split into several pieces, so they are painted piece by piece.
  if (Css.Display == cdInline || Css.Display == cdTableRow) {
    DrawInlineBackground(Surface, X, Y, Clip, Item);
    return;
  }

  TBriselPosition Box = ContentBoxAt(*Item, X, Y);
  TBriselPosition Border = Box;
  Border.AddMargins(Item->Padding);
  Border.AddMargins(Item->Borders);
  // The root is painted even when its border box lies outside the clip, because its background
  // fills the whole painted area.
  if (Clip && !Border.DoesIntersect(*Clip) && !IsRoot()) return;
  const float Top = Item->GetDrawVerticalOffset();
  const float Bottom = Item->GetDrawBottomOffset();
  // The two offsets cut the painted boxes at top and bottom: with a height of 100, Top 10 and
  // Bottom 5, a box starts 10 lower and is 85 high.
  for (TBriselPosition* P : {&Box, &Border}) {
    P->Y += Top;
    P->Height -= Top + Bottom;
  }

  if (const TBriselBackground* Bg = GetBackground(false)) {
    // Painted from the last layer to the first, so layer 0 ends up on top.
    for (int32_t I = Bg->GetLayersNumber() - 1; I >= 0; --I) {
      TBriselBackgroundLayer Layer;
      if (!Bg->GetLayer(I, *this, Item->Padding, Item->Borders, Layer, Clip, Box)) continue;
      if (IsRoot() && Clip) Layer.BorderBox = Layer.ClipBox = *Clip;  // the root fills the painted area
      Layer.BorderBox.DoRound();
      Layer.ClipBox.DoRound();
      Layer.OriginBox.DoRound();
      // A tile that fits the clip box but overhangs its far edge is pulled back inside it.
      if (Layer.ClipBox.Width >= Layer.OriginBox.Width && Layer.OriginBox.Right() > Layer.ClipBox.Right())
        Layer.OriginBox.X = Layer.ClipBox.Right() - Layer.OriginBox.Width;
      // For example, with the clip box from 0 to 100 and a tile 30 high at 80, Y becomes 70. A
      // tile larger than the clip box is left where it is.
      if (Layer.ClipBox.Height >= Layer.OriginBox.Height && Layer.OriginBox.Bottom() > Layer.ClipBox.Bottom())
        Layer.OriginBox.Y = Layer.ClipBox.Bottom() - Layer.OriginBox.Height;
      Bg->DrawLayer(Surface, I, Layer, Container, Css.Color);
    }
  }

  if (Css.Borders.IsVisible()) {
    // A copy, so that widening it for collapsed borders does not move the outline, which is
    // measured from Border.
    TBriselPosition Painted = Border;
    TBriselBorders B;
    B.InitFromCss(Css.Borders);
    if (Item->BordersCollapsed) CollapsedBorderPaint(*Item, B, Painted);
    TBriselPosition Rounded = Painted;
    Rounded.DoRound();
    // Percentages are resolved against the rounded rectangle that is really drawn, so the corners
    // fit it.
    B.Radius = Css.Borders.Radius.CalcPercents(Rounded.Width, Rounded.Height);
    Container->DrawBorders(Surface, B, Rounded, IsRoot());
  }

  constexpr uint8_t OutlineNone = 0, OutlineHidden = 1;
  const float W = Css.OutlineWidth;
  if (Css.OutlineStyle != OutlineNone && Css.OutlineStyle != OutlineHidden && W > 0) {
    TBriselBorders B;
    const TBriselWebColor Color = Css.OutlineColor.IsCurrentColor ? Css.Color : Css.OutlineColor;
    constexpr uint8_t LastStyle = static_cast<uint8_t>(TBriselBorderStyle::bsOutset);
    // A style number past the last enumerator is held at that one, so the cast gives a known
    // style.
    B.InitUniform(W, static_cast<TBriselBorderStyle>(std::min(Css.OutlineStyle, LastStyle)), Color);
    B.Radius = Css.Borders.Radius.CalcPercents(Border.Width, Border.Height);
    // Only corners that are already rounded grow with the outline; square ones stay square. For a
    // 100 by 50 border box and W = 3 the rectangle below becomes 106 by 56.
    if (B.Radius.HasRadius()) B.Radius.AddMargins(TBriselMargins{W, W, W, W});
    TBriselPosition Outline = TBriselPosition::Create(Border.X - W, Border.Y - W, Border.Width + 2 * W,
                                                      Border.Height + 2 * W);
    Outline.DoRound();
    Container->DrawBorders(Surface, B, Outline, false);
  }
}

void TBriselHtmlTag::DrawInlineBackground(uint64_t Surface, float X, float Y, const TBriselPosition* Clip,
                                          TBriselRenderItem* Item) {
  // DrawBackground has already returned for a missing container, so it is used here without
  // another test.
  TBriselContainer* Container = GetDocContainer();
  const TBriselCssProperties& Css = this->Css();
  const TBriselBackground* Bg = GetBackground(false);
  std::vector<TBriselPosition> Pieces;
  Item->GetInlineBoxes(Pieces);
  // An element whose children are only replaced ones and spaces gets no decoration line.
  const bool HasText = std::any_of(FChildren.begin(), FChildren.end(), [](const TBriselElement* Child) {
    return !Child->IsReplaced() && !Child->IsSpace();
  });

  for (size_t I = 0; I < Pieces.size(); ++I) {
    TBriselPosition Border = Pieces[I];
    Border.X += X;
    Border.Y += Y;
    if (Clip && !Border.DoesIntersect(*Clip)) continue;
    // The pieces come as border boxes; the content box that layers and decoration lines start from
    // is what remains inside borders and padding.
    TBriselPosition Content = Border;
    Content.SubMargins(Item->Borders);
    Content.SubMargins(Item->Padding);

    // The box's left edge shows on its first piece only, its right edge on its last.
    TBriselBorders PieceBorders;
    PieceBorders.InitFromCss(Css.Borders);
    PieceBorders.Radius = Css.Borders.Radius.CalcPercents(Border.Width, Border.Height);
    if (I > 0) {
      PieceBorders.Left.Init();
      PieceBorders.Radius.TopLeftX = PieceBorders.Radius.TopLeftY = 0;
      PieceBorders.Radius.BottomLeftX = PieceBorders.Radius.BottomLeftY = 0;
    }
    // With three pieces the middle one passes both tests and keeps only its top and bottom
    // borders, with four square corners.
    if (I + 1 < Pieces.size()) {
      PieceBorders.Right.Init();
      PieceBorders.Radius.TopRightX = PieceBorders.Radius.TopRightY = 0;
      PieceBorders.Radius.BottomRightX = PieceBorders.Radius.BottomRightY = 0;
    }

    if (Bg)
      for (int32_t L = Bg->GetLayersNumber() - 1; L >= 0; --L) {
        TBriselBackgroundLayer Layer;
        // No clip is handed on, as the piece has already been tested against it.
        if (!Bg->GetLayer(L, *this, Item->Padding, Item->Borders, Layer, nullptr, Content)) continue;
        // The layer takes the piece's radii, so the background is square where the box continues
        // in another piece.
        Layer.BorderRadius = PieceBorders.Radius;
        Layer.BorderBox.DoRound();
        Layer.ClipBox.DoRound();
        Layer.OriginBox.DoRound();
        Bg->DrawLayer(Surface, L, Layer, Container, Css.Color);
      }

    if (PieceBorders.IsVisible()) {
      TBriselPosition Rounded = Border;
      Rounded.DoRound();
      Container->DrawBorders(Surface, PieceBorders, Rounded, false);
    }

    // Drawn last, so the lines lie over the background of their own piece.
    if (HasText && Css.TextDecorationLine != 0) DrawDecorationLines(Surface, X, Y, Content, Item);
  }
}

float TBriselHtmlTag::DecorationLineWidth(const TBriselCssProperties& Css, const TBriselDocument* Document) {
  if (!Document || Css.TextDecorationThickness.IsPredefined()) return 1;
  // A percentage is of the font size.
  const float Pixels = Document->ToPixels(Css.TextDecorationThickness, Css.FontMetrics, Css.GetFontSize());
  constexpr float MaxWidth = 64;
  // Gives whole pixels from 1 to 64: 0.3 becomes 1 and 2.5 becomes 3. The finite test comes first
  // because std::clamp would let NaN through.
  return std::isfinite(Pixels) ? std::clamp(std::round(Pixels), 1.0f, MaxWidth) : 1;
}

void TBriselHtmlTag::DrawDecorationSegment(TBriselContainer& Container, uint64_t Surface,
                                           const TBriselCssProperties& Css, const TBriselDocument* Document, float X1,
                                           float X2, float Top) {
  const TBriselWebColor Color = Css.TextDecorationColor.IsCurrentColor ? Css.Color : Css.TextDecorationColor;
  constexpr uint8_t LastStyle = static_cast<uint8_t>(TBriselTextDecorationStyle::tdsWavy);
  const auto Style = static_cast<TBriselTextDecorationStyle>(std::min(Css.TextDecorationStyle, LastStyle));
  const TBriselFontMetrics& Metrics = Css.FontMetrics;
  const float Width = DecorationLineWidth(Css, Document);
  // The kinds are bits and can be combined: a value of 3 draws both an underline and an overline.
  constexpr int32_t Underline = 1, Overline = 2, LineThrough = 4;
  const auto Line = [&](float LineY) { Container.DrawLine(Surface, X1, LineY, X2, LineY, Color, Width, Style); };
  // A thicker underline grows downwards, away from the text, and an overline upwards.
  if (Css.TextDecorationLine & Underline) Line(Top + Metrics.Ascent + 2 + (Width - 1) / 2);
  // The line is given by its middle, so half the extra thickness is added or taken off: at width 3
  // the underline moves from Ascent + 2 to Ascent + 3 below Top, and the overline to 1 above Top.
  if (Css.TextDecorationLine & Overline) Line(Top - (Width - 1) / 2);
  // Runs half an x-height above the baseline, whatever its thickness: with an ascent of 12 and an
  // x-height of 8 that is 8 below Top.
  if (Css.TextDecorationLine & LineThrough) Line(Top + Metrics.Ascent - Metrics.XHeight * 0.5f);
}

void TBriselHtmlTag::DrawDecorationLines(uint64_t Surface, float X, float Y, const TBriselPosition& Piece,
                                         TBriselRenderItem* Item) {
  TBriselContainer* Container = GetDocContainer();
  const TBriselCssProperties& Css = this->Css();
  const auto Segment = [&](float X1, float X2) {
    // Empty and reversed runs are dropped here, so the walker need not check for them.
    if (X1 < X2) DrawDecorationSegment(*Container, Surface, Css, GetDocument(), X1, X2, Piece.Y);
  };
  TDecorationWalker Walker(Piece, X, Y);
  Walker.Walk(*Item, Segment);
  // Closes the run that Walk leaves open. Without a replaced child it is the only one and covers
  // the whole piece.
  Segment(Walker.Start, Piece.Right());
}

void TBriselHtmlTag::DrawListMarker(uint64_t Surface, const TBriselPosition& Pos, TBriselRenderItem* Item) {
  TBriselContainer* Container = GetDocContainer();
  if (!Container || !Item) return;
  const TBriselCssProperties& Css = this->Css();
  const float FontSize = Css.GetFontSize();
  TBriselListMarker Marker;
  Marker.Image = Css.ListStyleImage;
  if (!Marker.Image.empty()) Marker.BaseUrl = Css.ListStyleImageBaseUrl;
  Marker.MarkerType = Css.ListStyleType;
  Marker.Color = Css.Color;
  Marker.Font = Css.Font;
  Marker.Pos.X = Pos.X;
  Marker.Pos.Width = FontSize / 3.0f;
  TBriselSize ImageSize;
  // ImageSize matters only if both sides come back non-zero; until then the marker keeps its plain
  // size.
  if (!Marker.Image.empty()) Container->GetImageSize(Marker.Image, Marker.BaseUrl, ImageSize);

  const bool Counter = IsCounterMarker(Css.ListStyleType);
  if (Counter) {
    // Pos is the content box while the baseline is measured from the item's outer top edge, so
    // margin, border and padding are taken off first. Less the ascent, this is the top of text
    // that stands on the first line's baseline.
    const float Baseline = Pos.Y - (Item->Margins.Top + Item->Borders.Top + Item->Padding.Top) +
                           Item->GetFirstBaseline();
    Marker.Pos.Y = Baseline - Css.FontMetrics.Ascent;
    Marker.Pos.Height = Css.FontMetrics.Height;
    const std::string Index = GetAttr("list_index", "0");
    int32_t Value = 0;
    const auto [End, Error] = std::from_chars(Index.data(), Index.data() + Index.size(), Value);
    // The attribute must be a whole number from start to end; anything else counts as 0.
    Marker.Index = Error == std::errc{} && End == Index.data() + Index.size() ? Value : 0;
  } else {
    Marker.Pos.Height = FontSize / 3.0f;
    // Centres the bullet in the first line: a line height of 20 and a font size of 18 give a
    // bullet 6 high that starts 7 below the top of the content box.
    Marker.Pos.Y = Pos.Y + Css.LineHeightPx * 0.5f - Marker.Pos.Height * 0.5f;
    Marker.Index = -1;
  }

  if (ImageSize.Width != 0 && ImageSize.Height != 0) {
    // An image that would reach below the content box is moved up until it ends at its bottom
    // edge.
    if (Marker.Pos.Y + ImageSize.Height > Pos.Bottom()) Marker.Pos.Y = Pos.Bottom() - ImageSize.Height;
    // A wider image grows to the left, so its right edge stays where the bullet's was: 16 px in
    // place of 6 moves X back by 10.
    if (ImageSize.Width > Marker.Pos.Width) Marker.Pos.X -= ImageSize.Width - Marker.Pos.Width;
    Marker.Pos.Width = ImageSize.Width;
    Marker.Pos.Height = ImageSize.Height;
  }

  constexpr uint8_t Outside = 1;
  if (Css.ListStylePosition == Outside) {
    if (!Counter) {
      Marker.Pos.X -= FontSize;
    } else if (Marker.Font) {
      const float Space = Container->TextWidth(" ", Marker.Font);
      // The marker becomes a box one space wide that ends one space before the content. The text
      // is later aligned to its right edge, so this sets the gap between the number and the
      // content.
      Marker.Pos.X = Pos.X - 2 * Space;
      Marker.Pos.Width = Space;
    } else {
      Marker.Pos.Width = 0;
    }
  }

  if (!Counter) {
    Container->DrawListMarker(Surface, Marker);
    return;
  }
  std::string Text = GetListMarkerText(Marker.Index);
  // Types or values without a text are handed to the container to draw, just like bullets.
  if (Text.empty()) {
    Container->DrawListMarker(Surface, Marker);
    return;
  }
  if (!Marker.Font) return;
  Text += '.';
  const float Width = Container->TextWidth(Text, Marker.Font);
  // Aligned to the right edge of the marker box, so the dots of "9." and "10." stand below one
  // another.
  TBriselPosition TextBox =
      TBriselPosition::Create(Marker.Pos.Right() - Width, Marker.Pos.Y, Width, Marker.Pos.Height);
  TextBox.DoRound();
  Container->DrawText(Surface, Text, Marker.Font, Marker.Color, TextBox);
}

float TBriselHtmlTag::InsideMarkerWidth() const {
  const TBriselCssProperties& Css = this->Css();
  TBriselContainer* Container = GetDocContainer();
  // Without a container or a font nothing can be measured, and for an image the width is not
  // looked up; one font size stands in for each of these.
  if (!Container || !Css.Font || !Css.ListStyleImage.empty()) return Css.GetFontSize();
  std::string Text;
  if (IsCounterMarker(Css.ListStyleType)) {
    const std::string Index = GetAttr("list_index", "0");
    int32_t Value = 0;
    const auto [End, Error] = std::from_chars(Index.data(), Index.data() + Index.size(), Value);
    Text = GetListMarkerText(Error == std::errc{} && End == Index.data() + Index.size() ? Value : 0);
    if (Text.empty()) return Css.GetFontSize();
    // The space after the dot is the gap before the content. DrawListMarker adds only the dot, as
    // it sets the gap by position.
    Text += ". ";
    return Container->TextWidth(Text, Css.Font);
  }
  // A bullet is a third of the whole-pixel ascent across (at least 2 px of it its own side
  // bearings), then a gap of one em less a pixel before the text.
  const int32_t Ascent = static_cast<int32_t>(std::clamp(std::nearbyint(Css.FontMetrics.Ascent), 0.0f, 1.0e6f));
  // An ascent of 12 gives 12 * 2 / 3 = 8, then (8 + 1) / 2 = 4 in whole numbers, plus 2 is 6. With
  // a font size of 16 the method returns 6 - 1 + 16 = 21.
  const int32_t Bullet = (Ascent * 2 / 3 + 1) / 2 + 2;
  return static_cast<float>(Bullet) - 1 + Css.GetFontSize();
}

std::string TBriselHtmlTag::GetListMarkerText(int32_t Index) const {
  return BriselFormatListCounter(Index, static_cast<TBriselListStyleType>(Css().ListStyleType));
}

bool TBriselHtmlTag::HasCustomBorder() const {
  // The left side stands for all four. A declared left style counts whatever it says, so even a
  // border that was switched off on purpose is custom.
  return FCss->Borders.Left.Style >= TBriselBorderStyle::bsDotted ||
         FStyle->GetProperty(bsid_border_left_style).Kind != TBriselPropertyValueKind::pvkInvalid;
}

bool TBriselHtmlTag::HasCustomBackground() const {
  // As with the border, a declared colour counts even if it is fully transparent.
  return (FCss->Background && FCss->Background->Color.A > 0) ||
         FStyle->GetProperty(bsid_background_color).Kind != TBriselPropertyValueKind::pvkInvalid;
}

bool TBriselHtmlTag::PaintedContentBox(const TBriselRenderItem& Item, float X, float Y, const TBriselPosition* Clip,
                                       TBriselPosition& Content) {
  Content = Item.Pos;
  Content.X += X;
  Content.Y += Y;
  // Rounded before the tests, so they judge the same whole-pixel box that the caller goes on to
  // paint. Content is filled in even when the result is false.
  Content.DoRound();
  if (Clip && !Content.DoesIntersect(*Clip)) return false;
  // An empty box is reported as nothing to paint, also when no clip is given.
  return Content.Width > 0 && Content.Height > 0;
}
